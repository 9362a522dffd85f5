// Freestanding MIPS Linux-ABI programs for the link tests: a start-up file
// in assembly, several C files and an archive of library objects, compiled
// by clang at test time; running them under QEMU; and what lld makes of the
// same inputs at the same addresses.
#pragma once

#include "jorb/elf/tests/readobj.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace mips_programs {

using namespace elf_test;
using tesk_testing::ScratchDir;

inline const char *const crt0_s = R"(
	.text
	.globl __start
	.globl _start
	.ent __start
__start:
_start:
	.set noreorder
	lui $28, %hi(_gp)
	addiu $28, $28, %lo(_gp)
	jal main
	nop
	move $4, $2
	li $2, 4001
	syscall
	.end __start
)";

inline const char *const sys_c = R"(
static long sys3(long n, long a, long b, long c) {
  register long v0 asm("$2") = n; register long a0 asm("$4") = a;
  register long a1 asm("$5") = b; register long a2 asm("$6") = c;
  register long a3 asm("$7");
  asm volatile("syscall" : "+r"(v0), "=r"(a3) : "r"(a0), "r"(a1), "r"(a2)
               : "memory", "$1", "$3", "$8", "$9", "$10", "$11", "$12", "$13", "$14", "$15", "$24", "$25", "hi", "lo");
  return v0;
}
long write(int fd, const void *p, unsigned long n) { return sys3(4004, fd, (long)p, n); }
)";

inline const char *const main_c = R"(
long write(int, const void *, unsigned long);
extern int counter;
int add(int, int);
const char *name(int);
void put_num(long);
static char buf[64];
int table[4] = {1, 2, 3, 4};
int (*op)(int, int) = add;
static short small_data = 7;
int main(void) {
  int s = 0;
  for (int i = 0; i < 4; i++) s = op(s, table[i]);
  counter += s;
  const char *n = name(counter);
  int k = 0;
  while (n[k]) { buf[k] = n[k]; k++; }
  buf[k++] = '\n';
  write(1, buf, k);
  put_num(counter * 1000 + small_data);
  return counter == 10 ? 0 : 3;
}
)";

inline const char *const lib_add_c = "int counter;\nint add(int a, int b) { return a + b; }\n";
inline const char *const lib_name_c = R"(
static const char *const names[] = {"zero", "ten", "other"};
const char *name(int x) { return names[x == 10 ? 1 : x == 0 ? 0 : 2]; }
)";
inline const char *const lib_num_c = R"(
long write(int, const void *, unsigned long);
void put_num(long v) {
  char t[24]; int i = 23; t[i--] = '\n';
  if (v == 0) t[i--] = '0';
  while (v > 0) { t[i--] = (char)('0' + v % 10); v /= 10; }
  write(1, t + i + 1, 23 - i);
}
int unused_function(int x) { return x * 3; }
)";

inline std::string hex_of(std::uint64_t v) {
  char b[32];
  std::snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(v));
  return b;
}

struct Built {
  std::vector<std::string> objects;  // the program's own objects
  std::string archive;               // the library objects
};

inline bool tool_run(const std::string &tool, const std::vector<std::string> &args, std::string *why) {
  tesk_testing::RunResult r = tesk_testing::run(find_tool(tool), args);
  if (r.status != 0 && why != nullptr) *why = r.err;
  return r.status == 0;
}

inline std::vector<std::string> base_flags(const std::string &target) {
  return {"--target=" + target, "-march=mips32", "-fno-pic", "-mno-abicalls", "-O1", "-ffreestanding",
          "-fno-builtin", "-fno-asynchronous-unwind-tables", "-fno-addrsig"};
}

// Compiles the program for TARGET in DIR; EXTRA flags go to every C file.
inline Built build(const ScratchDir &dir, const std::string &target, const std::vector<std::string> &extra = {}) {
  Built b;
  std::vector<std::string> flags = base_flags(target);
  flags.insert(flags.end(), extra.begin(), extra.end());
  auto cc = [&](const std::string &name, const char *src, std::vector<std::string> more) {
    std::string in = dir.write(name, src);
    std::string out = dir.file(name + ".o");
    std::vector<std::string> args = flags;
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), {"-c", "-o", out, in});
    std::string why;
    EXPECT_TRUE(tool_run("clang", args, &why)) << name << ": " << why;
    return out;
  };
  b.objects.push_back(cc("crt0.S", crt0_s, {}));
  b.objects.push_back(cc("sys.c", sys_c, {}));
  b.objects.push_back(cc("main.c", main_c, {}));
  std::vector<std::string> lib = {cc("add.c", lib_add_c, {"-mno-gpopt"}), cc("name.c", lib_name_c, {"-mno-gpopt"}),
                                  cc("num.c", lib_num_c, {"-mno-gpopt", "-ffunction-sections"})};
  b.archive = dir.file("libsmall.a");
  std::vector<std::string> ar = {"rcs", b.archive};
  ar.insert(ar.end(), lib.begin(), lib.end());
  std::string why;
  EXPECT_TRUE(tool_run("llvm-ar", ar, &why)) << why;
  return b;
}

inline std::vector<std::string> all_inputs(const Built &b) {
  std::vector<std::string> v = b.objects;
  v.push_back(b.archive);
  return v;
}

inline tesk_testing::RunResult run_qemu(const std::string &emulator, const std::string &program) {
  return tesk_testing::run(find_tool(emulator), {program});
}

// An lld script that puts every output section of OURS at the same address.
inline std::string same_layout_script(const ReadObj &ours) {
  std::string s = "ENTRY(__start)\nSECTIONS {\n";
  bool gp = false;
  for (const RoSection &x : ours.sections) {
    if ((x.flags & 2) == 0 || x.name.empty()) continue;
    if (!gp && (x.name == ".got" || x.name == ".sdata")) {
      s += "  . = 0x" + hex_of(x.address) + ";\n  _gp = ALIGN(16) + 0x7ff0;\n";
      gp = true;
    }
    // Gaps are filled with zeros, as ours are.
    s += "  " + x.name + " 0x" + hex_of(x.address) + " : { *(" + x.name + " " + x.name + ".*) } =0\n";
  }
  // lld makes a GOT of its own even when nothing uses it.
  if (!gp) s += "  _gp = ALIGN(16) + 0x7ff0;\n";
  s += "  .got : { *(.got) }\n";
  s += "  /DISCARD/ : { *(.MIPS.abiflags) *(.comment) *(.pdr) *(.gnu.attributes) }\n}\n";
  return s;
}

inline std::string section_bytes(const std::string &file, const RoSection &s) {
  std::ifstream in(file, std::ios::binary);
  std::string data(s.size, '\0');
  in.seekg(static_cast<std::streamoff>(s.offset));
  in.read(data.data(), static_cast<std::streamsize>(s.size));
  return data;
}

inline const RoSection *find_section(const ReadObj &ro, const std::string &name) {
  for (const RoSection &s : ro.sections)
    if (s.name == name) return &s;
  return nullptr;
}

// Every loaded section of A with contents is in B at the same address
// with the same bytes.
inline void expect_same_loaded_sections(const std::string &a, const std::string &b) {
  ReadObj ra = readobj(a), rb = readobj(b);
  ASSERT_TRUE(ra.ok && rb.ok);
  for (const RoSection &s : ra.sections) {
    if ((s.flags & 2) == 0 || s.type == 8 /* NOBITS */) continue;
    const RoSection *t = find_section(rb, s.name);
    ASSERT_NE(t, nullptr) << s.name;
    EXPECT_EQ(t->address, s.address) << s.name;
    EXPECT_TRUE(section_bytes(a, s) == section_bytes(b, *t)) << s.name << " differs";
  }
}

// Every loaded section of OURS with contents is in THEIRS at the same
// address with the same bytes, and every global symbol both have has one
// value; returns the number of symbols compared.
inline std::size_t expect_same_image(const std::string &ours, const ReadObj &ro, const std::string &theirs,
                                     const ReadObj &lro) {
  for (const RoSection &s : ro.sections) {
    // The register-information and ABI records are merged by each linker
    // its own way.
    if ((s.flags & 2) == 0 || s.type == 8 /* NOBITS */ || s.size == 0 || s.name == ".reginfo" ||
        s.name == ".MIPS.options" || s.name == ".MIPS.abiflags")
      continue;
    const RoSection *t = find_section(lro, s.name);
    if (t == nullptr) {
      ADD_FAILURE() << s.name << " missing";
      continue;
    }
    EXPECT_EQ(t->address, s.address) << s.name;
    EXPECT_EQ(t->size, s.size) << s.name;
    EXPECT_TRUE(section_bytes(ours, s) == section_bytes(theirs, *t)) << s.name << " differs";
  }
  std::map<std::string, std::uint64_t> lsyms;
  for (const RoSymbol &s : lro.symbols)
    if (s.binding == 1) lsyms[s.name] = s.value;
  std::size_t compared = 0;
  for (const RoSymbol &s : ro.symbols)
    if (s.binding == 1 && lsyms.count(s.name) != 0) {
      EXPECT_EQ(s.value, lsyms[s.name]) << s.name;
      compared++;
    }
  EXPECT_EQ(ro.entry, lro.entry);
  return compared;
}

}  // namespace mips_programs
