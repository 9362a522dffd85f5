// Runs of the MIPS assembler one after another in one process: whatever the
// first run did and however it ended, the next gives the object a run in a
// process of its own gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jorb/jorb.h"
#include "jorb/mips/mips.h"
#include "testing/run.h"
#include "zask/config/mips/mips.h"
#include "zask/tests/in-process.h"

namespace {

using tesk_testing::ScratchDir;

const jorb_arch_info *const architectures[] = {jorb_mips_arch, nullptr};
const jorb_target_config config{jorb_mips_family_vectors, jorb_mips_default_vector, nullptr,
                                jorb_mips_family_triplets, architectures};

// Sections, symbols, a macro, numbered labels, an ECOFF procedure and
// line information: what a run leaves the most of.
const char *const source =
    "\t.file 1 \"t.c\"\n"
    "\t.text\n"
    "\t.globl f\n"
    "\t.ent f\n"
    "f:\t.frame $sp,8,$31\n"
    "\t.loc 1 3\n"
    "\t.macro twice r\n"
    "\taddu \\r,\\r,\\r\n"
    "\t.endm\n"
    "\ttwice $4\n"
    "1:\tla $2,table\n"
    "\tbeq $2,$3,1b\n"
    "\tjal g\n"
    "\tjr $31\n"
    "\t.end f\n"
    "\t.data\n"
    "table:\t.word 1, 2, f\n"
    "\t.section .rodata\n"
    "\t.asciz \"x\"\n"
    "\t.comm buf, 16\n";

struct first_run {
  const char *what;
  std::vector<std::string> options;
  std::string text;  // the first run's source; its include file is inc.s
};

void PrintTo(const first_run &r, std::ostream *os) { *os << r.what; }

std::string bytes_of(const std::string &path) { return tesk_testing::read_file(path); }

class InProcessRuns : public ::testing::TestWithParam<first_run> {
 protected:
  static void SetUpTestSuite() { jorb_set_target_config(&config); }
};

TEST_P(InProcessRuns, NextRunGivesTheObjectOfAFreshProcess) {
  const first_run &first = GetParam();
  ScratchDir dir;
  const std::string src = dir.write("t.s", source);
  const std::string fresh = dir.file("fresh.o"), again = dir.file("again.o");
  tesk_testing::RunResult r = tesk_testing::run(std::string(TESK_BIN_DIR) + "/mips-as", {"-mdebug", "-o", fresh, src});
  ASSERT_EQ(r.status, 0) << r.err;

  dir.write("inc.s", "\t.section .other\nx:\t.word 5\n\t.macro m\n\t.abort\n\t.endm\n\tm\n");
  std::vector<std::string> args = {"mips-as"};
  args.insert(args.end(), first.options.begin(), first.options.end());
  args.insert(args.end(), {"-I", dir.path(), "-o", dir.file("first.o"), dir.write("first.s", first.text)});
  std::FILE *sink = std::tmpfile();
  zask_test::run_in_process(&zask::mips_target, args, sink);
  std::fclose(sink);

  zask_test::run_in_process(&zask::mips_target, {"mips-as", "-mdebug", "-o", again, src});
  EXPECT_EQ(bytes_of(again), bytes_of(fresh)) << first.what;
}

INSTANTIATE_TEST_SUITE_P(
    FirstRuns, InProcessRuns,
    ::testing::Values(first_run{"the same source", {"-mdebug"}, source},
                      first_run{"other options and symbols of the same names",
                                {"-EB", "-mips3", "-KPIC", "--gstabs", "-L"},
                                "\t.data\nf:\t.word 9\ntable:\t.dword 1\n\t.text\n\tli $2,1\n"},
                      first_run{"an error", {}, "\t.text\n\tbogus $2\n\t.word undefined_thing+\n"},
                      first_run{"a fatal error inside an include file's macro",
                                {"-g"},
                                "\t.text\n\t.macro twice r\n\tnop\n\t.endm\n\t.ent f\nf:\tnop\n"
                                "\t.include \"inc.s\"\n\tnop\n"},
                      // The expansion being entered is in no one's hands when the run ends.
                      first_run{"a fatal error entering a macro expansion",
                                {},
                                "\t.macro m\n\tm\n\t.endm\n\tm\n"},
                      // The version texts are the run's to let go (a leak fails the test at exit).
                      first_run{"versioned symbols",
                                {},
                                "\t.text\nv1:\tnop\n\t.symver v1,v@VERS_1\n\t.symver w,w@@VERS_2\n"
                                "\tjal w\n"},
                      first_run{"a size expression, then a fatal error", {}, "\t.text\nq:\tnop\n\t.size q, e - q\n\t.abort\ne:\n"},
                      first_run{"a fatal error inside a conditional and a repeat",
                                {"-a"},
                                "\t.if 1\n\t.rept 3\n\t.pushsection .x\n\t.abort\n\t.endr\n\t.endif\n"},
                      // These names are the library's shared sections, which outlive a run.
                      first_run{"statements in the common and indirect sections",
                                {},
                                "\t.section *COM*\n\t.word 1\n\t.section *IND*\n\t.word 2\n"}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

}  // namespace
