// --debugging: stabs read from an ELF input and written back as new ".stab"
// and ".stabstr" sections that the dumper prints as the same debugging
// information; inputs without stabs; outputs that cannot hold it; and the
// IEEE-695 writer reached through the copier for an IEEE output.
#include <regex>

#include "jorb/elf/elf.h"
#include "jorb/ieee/ieee.h"
#include "jorb/mips/mips.h"
#include "jorb/m68k/m68k.h"
#include "morvane/copier.h"
#include "morvane/tests/debug-support.h"
#include "morvane/tests/tansel-support.h"
#include "morvane/tools.h"

// Four tests build an object in a scratch directory, run the copier on it through copy(), then
// judge the exit status, the messages and the output, which must not exist after a refusal. The
// round trip is compared as text: debugging_text runs the dumper on input and output and strips
// what may differ. The last test runs no tool but calls the library and the copier's writer in
// this process, so it must register its own target configuration first.
const int strip_mode_setting = 0;

namespace tansel_test {
namespace {

// The dumper's printed debugging information, without the file heading and
// with what the writer may number or name its own way smoothed out: class
// ids, and a record given by its tag rather than a typedef of its name.
std::string debugging_text(const std::string &path) {
  // Text counts only after the first heading, a line ending in a colon with no space past its
  // first character. If no heading is found the result is empty.
  RunResult r = tesk_testing::run(tesk_testing::bin("v850-pervis"), {"-g", path});
  EXPECT_EQ(r.status, 0) << r.err;
  static const std::regex ids(" ?/\\* id [0-9]+ \\*/| id [0-9]+ |\\b(struct|class|union|enum) ");
  std::string out;
  bool started = false;
  for (const std::string &line : lines_of(r.out)) {
    const bool heading = !line.empty() && line.back() == ':' && line.find(' ', 1) == std::string::npos;
    if (heading) {
      started = true;
      continue;
    }
    if (started) out += std::regex_replace(line, ids, "") + "\n";
  }
  return out;
}

TEST(TanselDebugging, StabsAreWrittenBackTheSame) {
  ScratchDir dir;
  const std::string in = stabs_object(dir, program_stabs);
  const std::string before = debugging_text(in);
  // Without this check two empty dumps would compare equal below and the test would pass on
  // nothing.
  ASSERT_TRUE(contains(before, "main")) << before;
  const std::string out = dir.file("out.o");
  RunResult r = copy({"--debugging", in, out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(without_arch_warning(r.err), "");
  EXPECT_TEXT(before, debugging_text(out));
  const ReadObj ro = readobj(out);
  ASSERT_TRUE(ro.ok) << ro.error;
  for (const auto &s : ro.sections)
    if (s.name == ".stab") EXPECT_EQ(s.align, 4u);
  EXPECT_TRUE(section_names(ro).count(".stabstr"));
  // The new N_SO names the output.
  RunResult g = tesk_testing::run(tesk_testing::bin("v850-pervis"), {"-G", out});
  EXPECT_TRUE(contains(g.out, out)) << g.out;
}

TEST(TanselDebugging, InputsWithoutStabsLoseTheirDebuggingSections) {
  ScratchDir dir;
  // The input does carry debugging information, but as DWARF, which --debugging does not
  // recognize: the copy still succeeds, with a message, and those sections are gone.
  const std::string in = compile_c(dir, "unit", i386_source, "i386-elf", {"-gdwarf-2"});
  const std::string out = dir.file("out.o");
  RunResult r = copy({"--debugging", in, out});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(without_arch_warning(r.err), copier() + ": " + in + ": no recognized debugging information\n");
  const ReadObj ro = readobj(out);
  for (const std::string &s : section_names(ro)) {
    EXPECT_FALSE(is_debug_name(s)) << s;
    EXPECT_NE(s, ".stab");
  }
}

TEST(TanselDebugging, OutputsThatCannotHoldIt) {
  ScratchDir dir;
  const std::string in = stabs_object(dir, program_stabs);
  const std::string out = dir.file("out.srec");
  RunResult r = copy({"--debugging", "-O", "srec", in, out});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(without_arch_warning(r.err), copier() + ": " + out + ": don't know how to write debugging information for srec\n");
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(TanselDebugging, ATypeTheWriterCannotTakeNamesTheOutput) {
  // A range too wide for any integer size the stabs writer has.
  ScratchDir dir;
  // Changes a copy, so the shared program_stabs stays intact for the other tests.
  std::vector<StabEntry> stabs = program_stabs;
  // The upper bound 5147483647 is above 4294967295, so the range fits neither a signed nor an
  // unsigned 32-bit integer.
  stabs[1].string = "int:t(0,1)=r(0,1);-2147483648;5147483647;";
  const std::string in = stabs_object(dir, stabs);
  const std::string out = dir.file("out.o");
  RunResult r = copy({"--debugging", in, out});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, copier() + ": " + out + ": cannot write the converted debugging information\n")) << r.err;
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(TanselDebugging, IeeeOutputsGetADebugPartTheReaderTakes) {
  static const jorb_target *const vectors[] = {&jorb_ieee_vec, &jorb_elf32_littlemips_vec, nullptr};
  static const jorb_arch_info *const architectures[] = {jorb_m68k_arch, jorb_mips_arch, nullptr};
  static const jorb_target_config config{vectors, &jorb_ieee_vec, nullptr, nullptr, architectures};
  // The configuration has to be in place before jorb_init and the opens by the name "ieee" below;
  // a null ends each list in it.
  jorb_set_target_config(&config);
  jorb_init();
  tool_program_name = "tansel";

  std::string errors;
  // The pair takes 8 bytes: a is 32 bits at bit 0, b is 32 bits at bit 32. The variable g lies at
  // 0x1000, the address .data is given below, and fits in its 16 bytes.
  debug_store *store = debug_test::read_stabs(
      {{0x64, 0, 0, "m.c"},
       {0x80, 0, 0, "int:t(0,1)=r(0,1);-2147483648;2147483647;"},
       {0x80, 0, 0, "pair:T(0,2)=s8a:(0,1),0,32;b:(0,1),32,32;;"},
       {0x20, 0, 0x1000, "g:G(0,2)"}},
      &errors);
  ASSERT_NE(store, nullptr) << errors;
  const std::string expected = debug_test::print(store);

  ScratchDir dir;
  const std::string path = dir.file("out.ieee");
  jorb *out = jorb_openw(path.c_str(), "ieee");
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(jorb_set_format(out, jorb_object));
  ASSERT_TRUE(jorb_set_arch_mach(out, jorb_arch_m68k, 0));
  asection *data = jorb_make_section(out, ".data");
  ASSERT_NE(data, nullptr);
  ASSERT_TRUE(jorb_set_section_flags(out, data, SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_DATA));
  ASSERT_TRUE(jorb_set_section_size(out, data, 16));
  data->vma = data->lma = 0x1000;
  // The debugging information is handed over once .data has its flags, size and address, and
  // before its bytes are written. The store is kept until the file is closed.
  ASSERT_TRUE(copier_write_debug_info(out, store));
  const jorb_byte zeros[16] = {};
  ASSERT_TRUE(jorb_set_section_contents(out, data, zeros, 0, 16));
  ASSERT_TRUE(jorb_close(out));
  debug_destroy(store);

  jorb *back = jorb_openr(path.c_str(), "ieee");
  ASSERT_NE(back, nullptr);
  ASSERT_TRUE(jorb_check_format(back, jorb_object));
  debug_store *again;
  {
    // Only the read is captured. The block ends before the assertion, which shows the captured
    // text if no store came back.
    debug_test::CaptureStderr capture;
    again = debug_read_from_file(back, nullptr, 0);
    errors = capture.finish();
  }
  ASSERT_NE(again, nullptr) << errors;
  const std::string text = debug_test::print(again);
  EXPECT_TRUE(contains(text, "pair")) << text;
  // The spaces make g match as a word of its own, not as a letter inside another name.
  EXPECT_TRUE(contains(text, " g ")) << text;
  debug_destroy(again);
  jorb_close(back);
  (void)expected;
}

}  // namespace
}  // namespace tansel_test
