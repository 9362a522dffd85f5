// rinzo_chk end to end on kernel images built by clang and lld: a correct
// image, every kind of block error in both languages, verbose output,
// object positions from the definitions file, a big-endian image, and the
// failures of missing or unreadable inputs.
#include "kernel-image.h"

#include "cfg/base/directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace chk_test;
using tesk_testing::RunOptions;
using tesk_testing::RunResult;

namespace {

class Checker : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(build_kernel(dir, Kernel{}, "kernel")); }
  // An i386 image laid out by a script that puts SECTIONS, after all the
  // usual ones, at 0x800000.
  Build high_sections(const std::string &sections) {
    const std::string script = dir.write("high" + std::to_string(++scripts) + ".ld",
                                         "SECTIONS { . = 0x100000; .text : { *(.text*) } .rodata : { *(.rodata*) }\n"
                                         "  .data : { *(.data*) } .bss : { *(.bss*) }\n"
                                         "  . = 0x800000; " + sections + " }\n");
    return Build{"i386-elf", "-T " + script, ""};
  }
  int scripts = 0;
  RunResult check(std::vector<std::string> args) {
    RunOptions o;
    o.cwd = dir.path();
    return tesk_testing::run(tesk_testing::bin("rinzo_chk"), args, o);
  }
  tesk_testing::ScratchDir dir;
};

TEST_F(Checker, CorrectImagePasses) {
  RunResult r = check({"kernel.elf"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TEXT(std::string(architecture_en) + no_error_en, r.out);
  EXPECT_TEXT(banner, r.err);

  r = check({"-lj", "-nl", "--module=kernel.elf"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TEXT(std::string(architecture_ja) + no_error_ja, r.out);
  EXPECT_TEXT("", r.err);

  // The limits themselves pass: priorities at TMIN_TPRI and TMAX_TPRI, an
  // initial count equal to the maximum, task attribute 0x3, a cyclic
  // handler attribute of 0x2 and a 2-byte mailbox priority of 0x7fff.
  Kernel k;
  k.tinib = "{{0x3, 0, task1, 1, 0, 0}, {0x0, 0, task1, 16, 0, 0}}";
  k.seminib = "{{1, 5, 5}}";
  k.cycinib = "{{0x2, 0, task1, 1, 0}}";
  k.mbxinib = "{{0x3, 0x7fff, 0, 0}}";
  ASSERT_TRUE(build_kernel(dir, k, "limits"));
  r = check({"-m", "limits.elf", "-nl"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TEXT(std::string(architecture_en) + no_error_en, r.out);
}

// One kind broken per case; the lines printed and the total, in English
// and in Japanese.
TEST_F(Checker, EveryKindOfBlockError) {
  struct Case {
    const char *what;
    void (*change)(Kernel &);
    const char *out_en, *out_ja;
    int errors;
  };
  const Case cases[] = {
      {"task attribute", [](Kernel &k) { k.tinib = "{{0x4, 0, task1, 1, 0, 0}, {0x3, 0, task1, 2, 0, 0}}"; },
       "    Task : MAIN_TASK (id = 1) \n"
       "      [ Error ] Illegal task attribute (It should be ((TA_HLNG||TA_ASM)|TA_ACT))\n",
       "    タスク : MAIN_TASK (id = 1) \n      [エラー] 不正なタスク属性 ((TA_HLNG||TA_ASM)|TA_ACT)以外\n", 1},
      {"task priority", [](Kernel &k) { k.tinib = "{{0, 0, task1, 0, 0, 0}, {0, 0, task1, 17, 0, 0}}"; },
       "    Task : MAIN_TASK (id = 1) \n      [ Error ] Initial priority is less than minimum priority (1).\n"
       "    Task : IDLE_TASK (id = 2) \n      [ Error ] Initial priority is greater than maximum priority (16).\n",
       "    タスク : MAIN_TASK (id = 1) \n      [エラー] 初期優先度が最低優先度(1)を超えている\n"
       "    タスク : IDLE_TASK (id = 2) \n      [エラー] 初期優先度が最大優先度(16)を超えている\n",
       2},
      {"no tasks", [](Kernel &k) { k.tmax_tsk = "0"; }, "  [Task] : No tasks created\n",
       "  [タスク] : タスクオブジェクトがありません\n", 1},
      {"semaphore", [](Kernel &k) { k.seminib = "{{2, 6, 5}}"; },
       "    Semaphore : SEM1 (id = 1) \n      [ Error ] Illegal attribute (It should be (TA_TFIFO||TA_TPRI)).\n"
       "      [ Error ] Initial count[6] is greater than the maximum count[5] of this semaphore\n",
       "    セマフォ : SEM1 (id = 1) \n      [エラー] (TA_TFIFO||TA_TPRI)以外の属性が指定されている\n"
       "      [エラー] 初期値[6]が最大値[5]を超えている\n",
       2},
      {"event flag", [](Kernel &k) { k.flginib = "{{0xA, 0}}"; },
       "    Event flag : id = 1\n      [ Error ] Illegal attribute value [0xa]\n"
       "      [ Error ] Attribute TA_WMUL is not supported in current version.\n",
       "    イベントフラグ : id = 1\n      [エラー] おかしな属性値 [0xa]\n      [エラー] TA_WMULはサポート外\n", 2},
      {"data queue", [](Kernel &k) { k.tmax_dtq = "1", k.dtqinib = "{{0x2, 0, 0}}"; },
       "    Data queue : id = 1\n      [ Error ] Illegal attribute value [0x2]\n",
       "    データキュー : id = 1\n      [エラー] おかしな属性値 [0x2]\n", 1},
      {"mailbox", [](Kernel &k) { k.mbxinib = "{{0x4, 0xFFFF, 0, 0}}"; },
       "    Mailbox : id = 1\n      [ Error ] Illegal attribute value [0x4]\n"
       "      [ Error ] Priority must not be a negative number.\n",
       "    メールボックス : id = 1\n      [エラー] おかしな属性値 [0x4]\n      [エラー] 優先度が負値\n", 2},
      {"memory pool", [](Kernel &k) { k.mpfinib = "{{0x3, 16, 0, 0}}"; },
       "    Fixed size memory pool : id = 1\n      [ Error ] Illegal attribute value [0x3]\n",
       "    固定長メモリプール : id = 1\n      [エラー] おかしな属性値 [0x3]\n", 1},
      {"cyclic handler", [](Kernel &k) { k.cycinib = "{{0xD, 0, task1, 1, 0}}"; },
       "    Cyclic handler : id = 1\n      [ Error ] Illegal attribute value [0xd]\n"
       "      [ Error ] TA_ASM and TA_PHS are not supported in this kernel.\n",
       "    周期ハンドラ : id = 1\n      [エラー] おかしな属性値 [0xd]\n      [エラー] TA_ASMとTA_PHSはサポート外\n", 2},
      {"cyclic handler, one bit", [](Kernel &k) { k.cycinib = "{{0x5, 0, task1, 1, 0}}"; },
       "    Cyclic handler : id = 1\n      [ Error ] TA_ASM and TA_PHS are not supported in this kernel.\n",
       "    周期ハンドラ : id = 1\n      [エラー] TA_ASMとTA_PHSはサポート外\n", 1},
      {"interrupt handler", [](Kernel &k) { k.tnum_inh = "2", k.inhinib = "{{3, 0, task1}, {4, 2, task1}}"; },
       "    Interrupt handler : id = 1\n      [ Error ] The attribute can take only TA_HLNG\n",
       "    割込みハンドラ : id = 1\n      [エラー] TA_HNLG以外の属性は設定できません\n", 1},
      {"first interrupt handler", [](Kernel &k) { k.inhinib = "{{3, 1, task1}}"; },
       "    Interrupt handler : INH_TIMER (id = 0) \n      [ Error ] The attribute can take only TA_HLNG\n",
       "    割込みハンドラ : INH_TIMER (id = 0) \n      [エラー] TA_HNLG以外の属性は設定できません\n", 1},
      {"exception handler", [](Kernel &k) { k.excinib = "{{14, 1, task1}}"; },
       "    Exception handler : id = 0\n      [ Error ] The attribute can take only TA_HLNG\n",
       "    例外ハンドラ : id = 0\n      [エラー] TA_HNLG以外の属性は設定できません\n", 1},
      // Every kind checked, in their order, whatever the earlier ones found.
      {"several kinds",
       [](Kernel &k) {
         k.tmax_tsk = "0";
         k.flginib = "{{0x2, 0}}";
         k.excinib = "{{14, 8, task1}}";
       },
       "  [Task] : No tasks created\n"
       "    Event flag : id = 1\n      [ Error ] Attribute TA_WMUL is not supported in current version.\n"
       "    Exception handler : id = 0\n      [ Error ] The attribute can take only TA_HLNG\n",
       "  [タスク] : タスクオブジェクトがありません\n"
       "    イベントフラグ : id = 1\n      [エラー] TA_WMULはサポート外\n"
       "    例外ハンドラ : id = 0\n      [エラー] TA_HNLG以外の属性は設定できません\n",
       3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Kernel k;
    c.change(k);
    ASSERT_TRUE(build_kernel(dir, k, "bad"));
    RunResult r = check({"bad.elf", "-nl"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TEXT(architecture_en + std::string(c.out_en), r.out);
    EXPECT_TEXT(failed_en + ("Total " + std::to_string(c.errors)) + " errors found in current configuration.\n\n",
                r.err);
    r = check({"bad.elf", "-nl", "-lj"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TEXT(architecture_ja + std::string(c.out_ja), r.out);
    EXPECT_TEXT(failed_ja + ("全部で" + std::to_string(c.errors)) + "個のエラーが検出されました\n\n", r.err);
  }
}

// Mailbox priorities are signed at the width the structure file gives.
TEST_F(Checker, MailboxPriorityWidth) {
  Kernel k;
  k.mbxinib = "{{0, 0xFFFF, 0, 0}}";
  ASSERT_TRUE(build_kernel(dir, k, "mbx"));
  RunResult r = check({"mbx.elf", "-nl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Priority must not be a negative number."), std::string::npos) << r.out;

  // Read as four bytes the same member holds 0x0000ffff: not negative.
  std::string info = structure_info();
  info.replace(info.find("maxmpri,2,4"), 11, "maxmpri,4,4");
  dir.write("wide.chk", info);
  r = check({"mbx.elf", "-nl", "-cs", "wide.chk"});
  EXPECT_EQ(r.status, 0) << r.out;
}

TEST_F(Checker, VerboseListsEveryObject) {
  RunResult r = check({"kernel.elf", "-nl", "-v"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TEXT(std::string(architecture_en) +
                  "    Task : MAIN_TASK (id = 1) \n    Task : IDLE_TASK (id = 2) \n    Semaphore : SEM1 (id = 1) \n"
                  "    Event flag : id = 1\n    Mailbox : id = 1\n    Fixed size memory pool : id = 1\n"
                  "    Cyclic handler : id = 1\n    Interrupt handler : INH_TIMER (id = 0) \n"
                  "    Exception handler : id = 0\n" +
                  no_error_en,
              r.out);
  // No line for the data queues, of which there are none; the pool and
  // cyclic handler counts end without a newline.
  EXPECT_TEXT("Task object : 2 items\nSemaphore object : 1 items\nEvent flag object : 1 items\n"
              "Mailbox object : 1 items\nFixed size memory pool object : 1 itemsCyclic handler object : 1 items"
              "Interrupt handler object : 1 items\nException handler object : 1 items\n",
              r.err);

  // With verbose output the location line comes once, before the errors.
  Kernel k;
  k.flginib = "{{0xA, 0}}";
  ASSERT_TRUE(build_kernel(dir, k, "bad"));
  r = check({"bad.elf", "-nl", "-lj", "--verbose"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("    イベントフラグ : id = 1\n      [エラー] おかしな属性値 [0xa]\n      [エラー] TA_WMULはサポート外\n"
                       "    メールボックス : id = 1\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("イベントフラグオブジェクト : 1 個\n"), std::string::npos) << r.err;
}

// Positions come from the kernel object definitions file.
TEST_F(Checker, PositionsFromTheDefinitionsFile) {
  cfg::Directory tree;
  *tree.findNode(true, "task/MAIN_TASK/position") = std::string("sample.cfg:12");
  *tree.findNode(true, "semaphore/SEM1/position") = std::string("sample.cfg:20");
  {
    std::ofstream out(dir.file("kernel_obj.dat"), std::ios::binary);
    tree.Store(&out);
  }
  Kernel k;
  k.tinib = "{{0x4, 0, task1, 1, 0, 0}, {0x1, 0, task1, 1, 0, 0}}";
  k.seminib = "{{0, 6, 5}}";
  ASSERT_TRUE(build_kernel(dir, k, "pos"));
  RunResult r = check({"-nl", "-obj", "-m", "pos.elf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TEXT(std::string(architecture_en) +
                  "    Task : MAIN_TASK (id = 1)  at sample.cfg:12\n"
                  "      [ Error ] Illegal task attribute (It should be ((TA_HLNG||TA_ASM)|TA_ACT))\n"
                  "    Semaphore : SEM1 (id = 1)  at sample.cfg:20\n"
                  "      [ Error ] Initial count[6] is greater than the maximum count[5] of this semaphore\n",
              r.out);
  std::rename(dir.file("kernel_obj.dat").c_str(), dir.file("defs.dat").c_str());
  r = check({"-nl", "--load-object=defs.dat", "-m", "pos.elf"});
  EXPECT_NE(r.out.find("(id = 1)  at sample.cfg:20\n"), std::string::npos) << r.out;

  r = check({"kernel.elf", "-nl", "-obj=missing.dat"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TEXT(failed_en + std::string(" Failed to open the file missing.dat for storing object definitions") +
                  parsing_en,
              r.err);
  r = check({"kernel.elf", "-nl", "-lj", "-obj=missing.dat"});
  EXPECT_TEXT(failed_ja + std::string(" オブジェクト情報を格納するためのファイル(missing.dat)が開けません") +
                  parsing_ja,
              r.err);
  // A damaged definitions file is refused with the tree's own message.
  dir.write("bad.dat", std::string("\x03\x00\x00\x00\xff\xff\xff\x7f", 8));
  r = check({"kernel.elf", "-nl", "-obj=bad.dat"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(parsing_en), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

// A big-endian image reads the same values, its bytes swapped.
TEST_F(Checker, BigEndianImage) {
  Kernel k;
  k.seminib = "{{0, 6, 5}}";
  k.mbxinib = "{{0, 0xFFFF, 0, 0}}";
  ASSERT_TRUE(build_kernel(dir, k, "big", Build{"mips-elf", "", ""}));
  RunResult r = check({"big.elf", "-nl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TEXT("  Target architecture : elf32-big\n"
              "    Semaphore : SEM1 (id = 1) \n"
              "      [ Error ] Initial count[6] is greater than the maximum count[5] of this semaphore\n"
              "    Mailbox : id = 1\n"
              "      [ Error ] Priority must not be a negative number.\n",
              r.out);
  EXPECT_TEXT(failed_en + std::string("Total 2 errors found in current configuration.\n\n"), r.err);
}

#ifdef I386_KELM
// An i386 COFF image, made by the project's own COFF linker from clang's
// objects, is read through the COFF vector.
TEST_F(Checker, CoffImage) {
  Build coff;
  coff.coff_linker = I386_KELM;
  ASSERT_TRUE(build_kernel(dir, Kernel{}, "good", coff));
  RunResult r = check({"good.elf", "-nl"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TEXT("  Target architecture : coff-i386\n" + std::string(no_error_en), r.out);

  Kernel k;
  k.seminib = "{{2, 6, 5}}";
  k.excinib = "{{14, 1, task1}}";
  ASSERT_TRUE(build_kernel(dir, k, "bad", coff));
  r = check({"bad.elf", "-nl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TEXT("  Target architecture : coff-i386\n"
              "    Semaphore : SEM1 (id = 1) \n      [ Error ] Illegal attribute (It should be (TA_TFIFO||TA_TPRI)).\n"
              "      [ Error ] Initial count[6] is greater than the maximum count[5] of this semaphore\n"
              "    Exception handler : id = 0\n      [ Error ] The attribute can take only TA_HLNG\n",
              r.out);
  EXPECT_TEXT(failed_en + std::string("Total 3 errors found in current configuration.\n\n"), r.err);
}
#endif

TEST_F(Checker, CommandLine) {
  // No arguments: the help texts, and no check.
  RunResult r = check({});
  EXPECT_EQ(r.status, 0);
  EXPECT_TEXT(checker_help_en, r.out);
  EXPECT_TEXT(std::string(banner) + global_help_en, r.err);
  r = check({"--help", "-lj", "kernel.elf"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("\nコンフィギュレーションチェッカ - オプション\n", 0), 0u) << r.out;
  EXPECT_NE(r.err.find("\n全体のオプション\n"), std::string::npos) << r.err;

  // Only a script: nothing to check.
  r = check({"-cs", "kernel.chk"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TEXT("", r.out);
  EXPECT_TEXT(banner, r.err);

  // The script named explicitly; the module named by -m over a plain
  // argument; the last of two plain arguments.
  dir.write("other.chk", structure_info());
  r = check({"kernel.elf", "-nl", "--script=other.chk"});
  EXPECT_EQ(r.status, 0) << r.err;
  r = check({"nothing.elf", "-m", "kernel.elf", "-nl"});
  EXPECT_EQ(r.status, 0) << r.err;
  r = check({"missing.elf", "kernel.elf", "-nl"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The default script is the module's name up to its last '.'.
  ASSERT_EQ(std::rename(dir.file("kernel.elf").c_str(), dir.file("kernel").c_str()), 0);
  std::remove(dir.file("kernel.chk").c_str());
  r = check({"kernel", "-nl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TEXT(failed_en + std::string("Structure information file(kernel.chk) was not found. \n"), r.err);
  dir.write("kernel.chk", structure_info());
  r = check({"kernel", "-nl"});
  EXPECT_EQ(r.status, 0) << r.err;

  // Options that cannot be.
  for (const char *wrong : {"-=x", "-", "--"}) {
    r = check({"kernel", "-nl", wrong});
    EXPECT_EQ(r.status, 1) << wrong;
    EXPECT_TEXT(failed_en + ("Wrong option [" + std::string(wrong)) + "]" + parsing_en, r.err);
  }
  r = check({"-nl", "-s", "-m", "kernel"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TEXT(failed_en + std::string("Configuration checker can not execute while Configurator executes") +
                  parsing_en,
              r.err);
  r = check({"-nl", "--source", "-lj", "-m", "kernel"});
  EXPECT_TEXT(failed_ja + std::string("コンフィギュレータとチェッカは同時に起動できません") + parsing_ja, r.err);
  // English wins over Japanese.
  r = check({"kernel", "-nl", "-lj", "-le"});
  EXPECT_EQ(r.out.rfind("  Target architecture", 0), 0u);
}

// Every option the checker and its framework know, in its long and short
// forms, is accepted; anything else is refused with the usage text.
TEST_F(Checker, UnknownOptions) {
  const std::vector<std::vector<std::string>> known = {
      {"-m", "kernel.elf", "-nl", "-le", "-v", "-ext", "-no-ext", "-cs", "kernel.chk"},
      {"--module=kernel.elf", "--nologo", "--english", "--verbose", "--extension", "--no-extension",
       "--script=kernel.chk"},
      {"kernel.elf", "--japanese", "-nl", "-D=snap.txt", "--dump=snap2.txt", "-debug", "--debug"},
  };
  for (const auto &args : known) {
    RunResult r = check(args);
    EXPECT_EQ(r.status, 0) << args[0] << "\n" << r.err;
  }
  const std::string usage = std::string(checker_help_en) + global_help_en;
  RunResult r = check({"-bogus"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TEXT("", r.out);
  EXPECT_TEXT(banner + usage + failed_en + "Unknown option [-bogus] found." + parsing_en, r.err);
  // Nothing is checked when the command line is wrong.
  r = check({"kernel.elf", "-nl", "--modul=kernel.elf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TEXT("", r.out);
  EXPECT_TEXT(usage + failed_en + "Unknown option [--modul] found." + parsing_en, r.err);
  r = check({"kernel.elf", "-nl", "-lj", "-x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("\nコンフィギュレーションチェッカ - オプション\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(failed_ja + std::string("不明なオプションが指定された : -x") + parsing_ja), std::string::npos)
      << r.err;
  // The words after an option are its values: a module named after a flag
  // is not checked silently as no module at all.
  struct Misplaced {
    std::vector<std::string> args;
    std::string given;
  };
  for (const Misplaced &m : std::vector<Misplaced>{{{"-nl", "kernel.elf"}, "-nl \"kernel.elf\""},
                                                   {{"--nologo=kernel.elf"}, "--nologo \"kernel.elf\""},
                                                   {{"kernel.elf", "-nl", "-v", "a", "b"}, "-v \"a\" \"b\""}}) {
    r = check(m.args);
    EXPECT_EQ(r.status, 1) << m.given;
    EXPECT_TEXT("", r.out);
    EXPECT_TEXT(usage + failed_en + "Unknown option [" + m.given + "] found." + parsing_en, r.err);
  }
}

// The snapshot of the settings: -debug writes container.txt, -D a file of
// its own, through a temporary beside the file: a link at the name is
// replaced, never written through.  A failed run writes it too, under a
// header that says so.
TEST_F(Checker, SnapshotOfTheSettings) {
  RunResult r = check({"kernel.elf", "-nl", "-debug"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("\n[debug-info] : Parameter\n[Parameter]\n"), std::string::npos) << r.err;
  std::string snap = tesk_testing::read_file(dir.file("container.txt"));
  EXPECT_EQ(snap.rfind("Last configuration was finished successfully\n\n[/]\n", 0), 0u) << snap;
  EXPECT_NE(snap.find("[loadmodule] : STR [kernel.elf]"), std::string::npos) << snap;
  EXPECT_NE(snap.find("[Debug]"), std::string::npos) << snap;

  r = check({"kernel.elf", "-nl", "-D=snap.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(tesk_testing::read_file(dir.file("snap.txt")).find("[kernel.elf]"), std::string::npos);
  r = check({"kernel.elf", "-nl", "--dump", "other.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(tesk_testing::read_file(dir.file("other.txt")).find("[kernel.elf]"), std::string::npos);

  // Links at both names, to a file that must stay as it is.
  const std::string victim = dir.write("victim", "precious\n");
  for (const char *name : {"container.txt", "snap.txt"}) {
    std::remove(dir.file(name).c_str());
    ASSERT_EQ(::symlink(victim.c_str(), dir.file(name).c_str()), 0);
  }
  auto is_link = [&](const char *name) {
    struct stat st;
    return ::lstat(dir.file(name).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  };
  auto files_in_dir = [&] {
    std::string names;
    for (const auto &e : std::filesystem::directory_iterator(dir.path())) names += e.path().filename().string() + " ";
    return names;
  };
  const std::string before = files_in_dir();

  // A failed run writes its snapshot as well, over the links, and leaves
  // no temporary behind.
  r = check({"missing.elf", "-nl", "-debug"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(is_link("container.txt"));
  snap = tesk_testing::read_file(dir.file("container.txt"));
  EXPECT_EQ(snap.rfind("Last configuration failed\n\n[/]\n", 0), 0u) << snap;
  EXPECT_NE(snap.find("[loadmodule] : STR [missing.elf]"), std::string::npos) << snap;
  r = check({"-nl", "-D=snap.txt", "-bogus"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(is_link("snap.txt"));
  snap = tesk_testing::read_file(dir.file("snap.txt"));
  EXPECT_EQ(snap.rfind("Last configuration failed\n\n", 0), 0u) << snap;
  EXPECT_NE(snap.find("[bogus]"), std::string::npos) << snap;
  r = check({"kernel.elf", "-nl", "-D=snap.txt", "-cs", "none.chk"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(tesk_testing::read_file(dir.file("snap.txt")).find("[none.chk]"), std::string::npos);
  EXPECT_EQ(files_in_dir(), before);
  EXPECT_EQ(tesk_testing::read_file(victim), "precious\n");

  for (const char *name : {"container.txt", "snap.txt"}) {
    std::remove(dir.file(name).c_str());
    ASSERT_EQ(::symlink(victim.c_str(), dir.file(name).c_str()), 0);
  }
  // A run that ends well replaces each link by the snapshot.
  r = check({"kernel.elf", "-nl", "-debug"});
  EXPECT_EQ(r.status, 0);
  r = check({"kernel.elf", "-nl", "-D=snap.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(is_link("container.txt"));
  EXPECT_FALSE(is_link("snap.txt"));
  EXPECT_NE(tesk_testing::read_file(dir.file("container.txt")).find("[kernel.elf]"), std::string::npos);
  EXPECT_NE(tesk_testing::read_file(dir.file("snap.txt")).find("[kernel.elf]"), std::string::npos);
  EXPECT_EQ(tesk_testing::read_file(victim), "precious\n");
  EXPECT_EQ(files_in_dir(), before);

  // A name that cannot be written is skipped silently.
  std::filesystem::create_directory(dir.file("adir"));
  r = check({"kernel.elf", "-nl", "-D=adir"});
  EXPECT_EQ(r.status, 0);
  r = check({"kernel.elf", "-nl", "-D=nodir/snap.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("adir")));
}

// A snapshot named like a file the run reads (the image, the structure
// information, the object definitions), by any name, is not written: the
// file stays as it was and the run fails with the one message.
TEST_F(Checker, SnapshotOverAnInputIsRefused) {
  {
    cfg::Directory tree;
    std::ofstream out(dir.file("defs.dat"), std::ios::binary);
    tree.Store(&out);
  }
  std::filesystem::create_hard_link(dir.file("kernel.chk"), dir.file("hard.chk"));
  ASSERT_EQ(::symlink("kernel.elf", dir.file("soft.elf").c_str()), 0);
  const struct {
    std::string snapshot, input;
    std::vector<std::string> args;
  } cases[] = {
      {"kernel.elf", "kernel.elf", {"kernel.elf", "-nl", "-D=kernel.elf"}},
      {"./kernel.elf", "soft.elf", {"-m", "soft.elf", "-cs", "kernel.chk", "-nl", "--dump", "./kernel.elf"}},
      {"hard.chk", "kernel.chk", {"kernel.elf", "-nl", "-D=hard.chk"}},
      {"defs.dat", "defs.dat", {"kernel.elf", "-nl", "--load-object=defs.dat", "-D=defs.dat"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.snapshot);
    const std::string bytes = tesk_testing::read_file(dir.file(c.input));
    RunResult r = check(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("output " + c.snapshot + " is the same file as input " + c.input + "\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(tesk_testing::read_file(dir.file(c.input)), bytes);
  }
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("soft.elf")));
}

// A table at the very start of a section that follows another one without
// a gap is read from its own section, not from the end of the one before.
TEST_F(Checker, TableRightAfterAnotherSection) {
  Kernel k;
  k.sem_storage =
      "__attribute__((section(\".before\"))) const int before_sem[2] = {1, 2};\n"
      "__attribute__((section(\".kernsem\"))) const";
  k.seminib = "{{2, 0, 5}}";
  ASSERT_TRUE(build_kernel(dir, k, "next", high_sections(".before : { *(.before) } .kernsem : { *(.kernsem) }")));
  RunResult r = check({"next.elf", "-nl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("    Semaphore : SEM1 (id = 1) \n"
                       "      [ Error ] Illegal attribute (It should be (TA_TFIFO||TA_TPRI)).\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("Total 1 errors found in current configuration."), std::string::npos) << r.err;
}

// Inputs that cannot be used end the run with a message and status 1.
TEST_F(Checker, InputsThatCannotBeUsed) {
  struct Case {
    const char *what;
    std::vector<std::string> args;
    std::string message;
  };
  dir.write("text.elf", "not an object file\n");
  dir.write("text.chk", structure_info());
  dir.write("x.chk", structure_info() + "x,1,2\n");
  dir.write("empty-line.chk", "\n" + structure_info());
  dir.write("nocount.chk", "s_kernel_tinib_table,24,0\n");
  std::string big = structure_info();
  big.replace(big.find("s_kernel_tmax_tskid,4,0"), 23, "s_kernel_tmax_tskid,8,0");
  dir.write("big.chk", big);
  std::string zero = structure_info();
  zero.replace(zero.find("s_kernel_seminib_table,12,0"), 27, "s_kernel_seminib_table,0,0");
  dir.write("zero.chk", zero);
  const Case cases[] = {
      {"missing module", {"nothing.elf"}, "Load module file(nothing.elf) could not be opened."},
      {"not an object", {"text.elf"}, "Internel error: JORB could not recognize the target file format."},
      {"missing script", {"kernel.elf", "-cs", "none.chk"}, "Structure information file(none.chk) was not found. "},
      {"unknown record", {"kernel.elf", "-cs", "x.chk"}, "Unknown information type identifier found - [x]"},
      {"empty line", {"kernel.elf", "-cs", "empty-line.chk"}, "Unknown information type identifier found - []"},
      {"no count symbol", {"kernel.elf", "-cs", "nocount.chk"},
       "Internal error: Unknown symbol (Probably, Symbol table was stripped)"},
      {"count larger than its buffer", {"kernel.elf", "-cs", "big.chk"},
       "Internal error: Unknown symbol (Probably, Symbol table was stripped)"},
      {"table without block size", {"kernel.elf", "-cs", "zero.chk"},
       "Size of the table _kernel_seminib_table is unknown or zero"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    args.push_back("-nl");
    RunResult r = check(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TEXT(failed_en + c.message + "\n", r.err);
  }
  RunResult r = check({"nothing.elf", "-nl", "-lj"});
  EXPECT_TEXT(failed_ja + std::string("ロードモジュールファイル(nothing.elf)が開けません\n"), r.err);
  r = check({"kernel.elf", "-nl", "-lj", "-cs", "none.chk"});
  EXPECT_TEXT(failed_ja + std::string("構造体情報ファイル(none.chk)が見つかりません \n"), r.err);
  r = check({"text.elf", "-nl", "-lj"});
  EXPECT_TEXT(failed_ja + std::string("内部エラー: JORBはファイルの読み出しに失敗しました\n"), r.err);
}

TEST_F(Checker, ImagesThatCannotBeRead) {
  const std::string unmapped = failed_en + std::string("Internel error: Memory read with unmapped address\n");
  // Stripped: no symbols to find.
  ASSERT_TRUE(build_kernel(dir, Kernel{}, "stripped", Build{"i386-elf", "-s", ""}));
  RunResult r = check({"stripped.elf", "-nl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TEXT(failed_en + std::string("Internal error: Unknown symbol (Probably, Symbol table was stripped)\n"), r.err);
  r = check({"stripped.elf", "-nl", "-lj"});
  EXPECT_TEXT(failed_ja + std::string("内部エラー: 不正なシンボル名 (実行形式がシンボルテーブルを含んでない可能性があります)\n"),
              r.err);

  // A table in zero-initialised memory has no contents to read.
  Kernel bss;
  bss.seminib = "{{0, 0, 0}}";
  bss.sem_storage = " ";
  ASSERT_TRUE(build_kernel(dir, bss, "bss"));
  r = check({"bss.elf", "-nl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TEXT(unmapped, r.err);
  r = check({"bss.elf", "-nl", "-lj"});
  EXPECT_TEXT(failed_ja + std::string("内部エラー; マップされてないアドレスを使ってメモリリードが行われました\n"), r.err);

  // The semaphore table alone in a section after all others, with a count
  // larger than the table.  The blocks are checked one by one: the
  // first block's errors come first; the next block starts at the
  // section's very end, where its first member cannot be read (it counts
  // as 0) and its second lies in no section and ends the run.
  Kernel alone;
  alone.sem_storage = "__attribute__((section(\".kernsem\"))) const";
  alone.seminib = "{{2, 0, 5}}";
  alone.tmax_sem = "3";
  ASSERT_TRUE(build_kernel(dir, alone, "alone", high_sections(".kernsem : { *(.kernsem) }")));
  r = check({"alone.elf", "-nl", "-v"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.ends_with("    Semaphore : SEM1 (id = 1) \n"
                              "      [ Error ] Illegal attribute (It should be (TA_TFIFO||TA_TPRI)).\n"
                              "    Semaphore : id = 2\n"))
      << r.out;
  EXPECT_TRUE(r.err.ends_with(unmapped)) << r.err;
  // With blocks said to be twice as long, the second block starts outside
  // every section: its location line still comes before the run ends.
  std::string wide = structure_info();
  wide.replace(wide.find("s_kernel_seminib_table,12,0"), 27, "s_kernel_seminib_table,24,0");
  dir.write("wide.chk", wide);
  r = check({"alone.elf", "-nl", "-v", "-cs", "wide.chk"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.ends_with("      [ Error ] Illegal attribute (It should be (TA_TFIFO||TA_TPRI)).\n"
                              "    Semaphore : id = 2\n"))
      << r.out;
  EXPECT_TRUE(r.err.ends_with(unmapped)) << r.err;

  // A count far beyond the table ends where memory ends, at once.
  Kernel huge;
  huge.tmax_sem = "0x7fffffff";
  ASSERT_TRUE(build_kernel(dir, huge, "huge"));
  r = check({"huge.elf", "-nl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(r.timed_out);
  EXPECT_TRUE(r.err.ends_with(unmapped)) << r.err;
}

// Sets the size recorded for section `name` of a little-endian ELF32 image.
bool set_section_size(const std::string &path, const std::string &name, std::uint32_t size) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  std::string image((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  auto word = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; i--) v = v << 8 | static_cast<unsigned char>(image.at(at + i));
    return v;
  };
  auto half = [&](std::size_t at) { return word(at) & 0xFFFFu; };
  const std::size_t shoff = word(0x20), shentsize = half(0x2E), shnum = half(0x30), shstrndx = half(0x32);
  const std::size_t strings = word(shoff + shstrndx * shentsize + 0x10);
  for (std::size_t i = 0; i < shnum; i++) {
    const std::size_t header = shoff + i * shentsize;
    if (image.compare(strings + word(header), name.size() + 1, name.c_str(), name.size() + 1) != 0) continue;
    f.clear();
    f.seekp(static_cast<std::streamoff>(header + 0x14));
    const char bytes[4] = {static_cast<char>(size), static_cast<char>(size >> 8), static_cast<char>(size >> 16),
                           static_cast<char>(size >> 24)};
    f.write(bytes, 4);
    return static_cast<bool>(f);
  }
  return false;
}

// A damaged image whose section of tables claims far more bytes than its
// file holds: a count reaching into those bytes ends at the file's end with
// the unmapped-address error, after the blocks the file does hold.
TEST_F(Checker, SectionLargerThanItsFile) {
  for (const char *count : {"0x10000", "0x10000000", "-1"}) {
    SCOPED_TRACE(count);
    Kernel k;
    k.tmax_flg = count;
    k.flginib = "{{0x8, 0}}";
    const std::string name = std::string("long-") + count;
    ASSERT_TRUE(build_kernel(dir, k, name));
    ASSERT_TRUE(set_section_size(dir.file(name + ".elf"), ".rodata", 0x7FFFFFF0u));
    RunResult r = check({name + ".elf", "-nl", "-cs", "kernel.chk"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.timed_out);
    EXPECT_NE(r.out.find("    Event flag : id = 1\n      [ Error ] Illegal attribute value [0x8]\n"), std::string::npos)
        << r.out;
    EXPECT_TRUE(r.err.ends_with(failed_en + std::string("Internel error: Memory read with unmapped address\n")))
        << r.err;
  }
}

// The sample application's kernel, made and checked by the commands the
// README shows: its tables pass, with every object named by the check file
// beside it; a module named after an option is that option's value, so
// nothing is checked.
TEST(SampleKernel, ChecksWithTheReadmeCommands) {
  tesk_testing::ScratchDir dir;
  const std::string sample = std::string(TESK_SOURCE_DIR) + "/cfg/tests/sample/";
  for (const char *name : {"kernel.c", "kernel.chk"}) dir.write(name, tesk_testing::read_file(sample + name));
  ASSERT_TRUE(shell("cd " + dir.path() + " && clang --target=i386-elf -c kernel.c -o kernel.o && " +
                    "ld.lld -m elf_i386 -e _start -o kernel.elf kernel.o"));
  RunOptions o;
  o.cwd = dir.path();
  RunResult r = tesk_testing::run(tesk_testing::bin("rinzo_chk"), {"kernel.elf", "-v"}, o);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string objects = "    Task : MAIN_TASK (id = 1) \n";
  int id = 0;
  for (const char *sem : {"TCP_CEP_LOCK1", "TCP_CEP_SBUF_BUSY1", "TCP_CEP_RBUF_READY1", "TCP_CEP_LOCK2",
                          "TCP_CEP_SBUF_BUSY2", "TCP_CEP_RBUF_READY2", "UDP_CEP_LOCK1", "UDP_CEP_LOCK2"})
    objects += "    Semaphore : SEM_" + std::string(sem) + " (id = " + std::to_string(++id) + ") \n";
  objects += "    Event flag : FLG_TCP_CEP1 (id = 1) \n    Event flag : FLG_TCP_CEP2 (id = 2) \n";
  id = 0;
  for (const char *dtq : {"RCVQ1", "CB_RCVQ1", "RCVQ2", "CB_RCVQ2"})
    objects += "    Data queue : DTQ_UDP_" + std::string(dtq) + " (id = " + std::to_string(++id) + ") \n";
  EXPECT_TEXT(architecture_en + objects + no_error_en, r.out);

  r = tesk_testing::run(tesk_testing::bin("rinzo_chk"), {"-cs", "kernel.chk", "kernel.elf"}, o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TEXT("", r.out);
}

}  // namespace
