// Sample kernel images for the checker's tests: a C file with the kernel's
// nine object tables, compiled by clang and linked by lld, and the
// structure-information file that describes them.
#pragma once

#include "testing/run.h"

#include <cstdlib>
#include <string>

namespace chk_test {

// Runs COMMAND with the shell; whether it succeeded (what it printed is dropped).
inline bool shell(const std::string &command) { return tesk_testing::run("/bin/sh", {"-c", command}).status == 0; }

// The tables, as C initialisers; each test changes what it needs.  The
// default kernel is correct in every block.
struct Kernel {
  std::string tmax_tsk = "2", tinib = "{{0x2, 0, task1, 1, 1024, 0}, {0x1, 0, task1, 16, 512, 0}}";
  std::string tmax_sem = "1", seminib = "{{1, 0, 5}}";
  std::string tmax_flg = "1", flginib = "{{0x1, 0}}";
  std::string tmax_dtq = "0", dtqinib = "{{0, 0, 0}}";
  std::string tmax_mbx = "1", mbxinib = "{{0, 3, 0, 0}}";
  std::string tmax_mpf = "1", mpfinib = "{{0, 16, 0, 0}}";
  std::string tmax_cyc = "1", cycinib = "{{0x2, 0, task1, 10, 0}}";
  std::string tnum_inh = "1", inhinib = "{{3, 0, task1}}";
  std::string tnum_exc = "1", excinib = "{{14, 0, task1}}";
  // How the semaphore table is stored: "const" puts it among the read-only
  // data, "" with zeros in zero-initialised memory, and a section
  // attribute alone in a section of its own.
  std::string sem_storage = "const";

  std::string source() const {
    std::string s = R"(typedef unsigned int ATR;
typedef struct task_initialization_block { ATR tskatr; void *exinf; void (*task)(void); unsigned int ipriority; unsigned int stksz; void *stk; } TINIB;
typedef struct semaphore_initialization_block { ATR sematr; unsigned int isemcnt; unsigned int maxsem; } SEMINIB;
typedef struct eventflag_initialization_block { ATR flgatr; unsigned int iflgptn; } FLGINIB;
typedef struct dataqueue_initialization_block { ATR dtqatr; unsigned int dtqcnt; void *dtq; } DTQINIB;
typedef struct mailbox_initialization_block { ATR mbxatr; unsigned short maxmpri; short pad; void *mprihd; } MBXINIB;
typedef struct fixed_memorypool_initialization_block { ATR mpfatr; unsigned int blksz; void *mpf; void *limit; } MPFINIB;
typedef struct cyclic_handler_initialization_block { ATR cycatr; void *exinf; void (*cychdr)(void); unsigned int cyctim; unsigned int cycphs; } CYCINIB;
typedef struct interrupt_handler_initialization_block { unsigned int inhno; ATR inhatr; void (*inthdr)(void); } INHINIB;
typedef struct exception_handler_initialization_block { unsigned int excno; ATR excatr; void (*exchdr)(void); } EXCINIB;
void task1(void) {}
void _start(void) {}
)";
    auto table = [&](const char *type, const char *count_name, const std::string &count, const char *table_name,
                     const std::string &init, const std::string &storage) {
      s += "const int " + std::string(count_name) + " = " + count + ";\n";
      s += storage + " " + type + " " + table_name + "[] = " + init + ";\n";
    };
    table("TINIB", "_kernel_tmax_tskid", tmax_tsk, "_kernel_tinib_table", tinib, "const");
    table("SEMINIB", "_kernel_tmax_semid", tmax_sem, "_kernel_seminib_table", seminib, sem_storage);
    table("FLGINIB", "_kernel_tmax_flgid", tmax_flg, "_kernel_flginib_table", flginib, "const");
    table("DTQINIB", "_kernel_tmax_dtqid", tmax_dtq, "_kernel_dtqinib_table", dtqinib, "const");
    table("MBXINIB", "_kernel_tmax_mbxid", tmax_mbx, "_kernel_mbxinib_table", mbxinib, "const");
    table("MPFINIB", "_kernel_tmax_mpfid", tmax_mpf, "_kernel_mpfinib_table", mpfinib, "const");
    table("CYCINIB", "_kernel_tmax_cycid", tmax_cyc, "_kernel_cycinib_table", cycinib, "const");
    table("INHINIB", "_kernel_tnum_inhno", tnum_inh, "_kernel_inhinib_table", inhinib, "const");
    table("EXCINIB", "_kernel_tnum_excno", tnum_exc, "_kernel_excinib_table", excinib, "const");
    return s;
  }
};

// The structure-information file of the tables above, as the kernel's
// build would write it.
inline std::string structure_info() {
  return "s_kernel_tmax_tskid,4,0\n"
         "s_kernel_tinib_table,24,0\n"
         "stask_initialization_block::tskatr,4,0\n"
         "stask_initialization_block::ipriority,4,12\n"
         "sTMAX_TPRI,16,0\n"
         "sTMIN_TPRI,1,0\n"
         "s_kernel_tmax_semid,4,0\n"
         "s_kernel_seminib_table,12,0\n"
         "ssemaphore_initialization_block::sematr,4,0\n"
         "ssemaphore_initialization_block::isemcnt,4,4\n"
         "ssemaphore_initialization_block::maxsem,4,8\n"
         "s_kernel_tmax_flgid,4,0\n"
         "s_kernel_flginib_table,8,0\n"
         "seventflag_initialization_block::flgatr,4,0\n"
         "s_kernel_tmax_dtqid,4,0\n"
         "s_kernel_dtqinib_table,12,0\n"
         "sdataqueue_initialization_block::dtqatr,4,0\n"
         "s_kernel_tmax_mbxid,4,0\n"
         "s_kernel_mbxinib_table,12,0\n"
         "smailbox_initialization_block::mbxatr,4,0\n"
         "smailbox_initialization_block::maxmpri,2,4\n"
         "s_kernel_tmax_mpfid,4,0\n"
         "s_kernel_mpfinib_table,16,0\n"
         "sfixed_memorypool_initialization_block::mpfatr,4,0\n"
         "s_kernel_tmax_cycid,4,0\n"
         "s_kernel_cycinib_table,20,0\n"
         "scyclic_handler_initialization_block::cycatr,4,0\n"
         "s_kernel_tnum_inhno,4,0\n"
         "s_kernel_inhinib_table,12,0\n"
         "sinterrupt_handler_initialization_block::inhatr,4,4\n"
         "s_kernel_tnum_excno,4,0\n"
         "s_kernel_excinib_table,12,0\n"
         "sexception_handler_initialization_block::excatr,4,4\n"
         "dtask_1,MAIN_TASK\n"
         "dtask_2,IDLE_TASK\n"
         "dsemaphore_1,SEM1\n"
         "dinterrupt_0,INH_TIMER\n";
}

// How the image is made.
struct Build {
  std::string target = "i386-elf";  // clang's target; "mips-elf" gives a big-endian image
  std::string link_flags;           // more lld options
  // The project's own linker making an i386 COFF image instead (clang's
  // "i386-pc-win32" objects, laid out by a script).
  std::string coff_linker;
};

// Builds `name`.elf (and `name`.chk beside it) in `dir`; false when the
// compiler or the linker fails.
inline bool build_kernel(const tesk_testing::ScratchDir &dir, const Kernel &k, const std::string &name,
                         const Build &b = {}) {
  const bool mips = b.target.rfind("mips", 0) == 0;
  const bool coff = !b.coff_linker.empty();
  std::string source = k.source();
  if (coff) {
    // The COFF compiler puts the '_' in front of every C name itself.
    for (std::size_t at; (at = source.find("_kernel_")) != std::string::npos;) source.erase(at, 1);
    source.replace(source.find("void _start"), 11, "void start");
  }
  const std::string src = dir.write(name + ".c", source);
  const std::string obj = dir.file(name + ".o");
  const std::string cflags =
      std::string(" -fno-asynchronous-unwind-tables") + (mips ? " -march=mips32 -mno-abicalls -fno-pic" : "");
  if (coff) {
    if (!shell("clang --target=i386-pc-win32 -fno-asynchronous-unwind-tables -O1 -c -o " + obj + " " + src))
      return false;
    dir.write(name + ".ld", "SECTIONS { .text 0x1000 : { *(.text) } .rdata 0x4000 : { *(.rdata) }\n"
                            "  .data 0x8000 : { *(.data) } .bss 0xc000 : { *(.bss) *(COMMON) } }\n");
    if (!shell(b.coff_linker + " --oformat coff-i386 -e _start -T " + dir.file(name + ".ld") + " -o " +
               dir.file(name + ".elf") + " " + obj))
      return false;
    dir.write(name + ".chk", structure_info());
    return true;
  }
  if (!shell("clang --target=" + b.target + cflags + " -O1 -c -o " + obj + " " + src)) return false;
  const std::string emulation = mips ? "elf32btsmip" : "elf_i386";
  if (!shell("ld.lld -m " + emulation + " -static -e _start " + b.link_flags + " -o " + dir.file(name + ".elf") +
             " " + obj))
    return false;
  dir.write(name + ".chk", structure_info());
  return true;
}

inline const char *const banner = "--- Kaimon/Rinzo Configuration Checker (ver 2.0) ---\n";
inline const char *const failed_en = "Program failed in its process by following reason.\n  ";
inline const char *const failed_ja = "プログラムは致命的なエラーにより中断されました.\n  ";
inline const char *const parsing_en = "\nFatal error occured during command line parsing.\n";
inline const char *const parsing_ja = "\nコマンドラインオプションの解析中に致命的なエラーが見つかりました\n";
inline const char *const checker_help_en =
    "\nConfiguration checker - option\n  -m, --module=filename : Specify the load module (essential option)\n"
    "  -cs, --script=filename  : Specify the checker script file\n";
inline const char *const global_help_en =
    "\nGlobal option\n"
    "  -lj, --japanese         : Use Japanese as display language\n"
    "  -le, --english          : Use English as display language(default)\n"
    "  -v, --verbose           : Display verbose messages\n"
    "  -nl, --nologo           : Do not display the boot banner\n"
    "  -ext, --extension       : Enable extensions\n"
    "  -no-ext, --no-extension : Restrict use of extensions (Override -ext)\n\n";
inline const char *const architecture_en = "  Target architecture : elf32-i386\n";
inline const char *const architecture_ja = "  ターゲットアーキテクチャ : elf32-i386\n";
inline const char *const no_error_en = "No error found in current configuration\n";
inline const char *const no_error_ja = "構成に異常はありませんでした\n";

}  // namespace chk_test
