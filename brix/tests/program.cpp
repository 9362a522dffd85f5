// The debugger program with object files: every format its library knows
// is opened and kept, the architecture follows the file, and the settings
// of architectures, byte order and OS ABI work from scripts.
#include <gtest/gtest.h>

#include <string>

#include "testing/run.h"

namespace {

using tesk_testing::run;
using tesk_testing::RunOptions;
using tesk_testing::RunResult;
using tesk_testing::ScratchDir;

// Runs m68k-brix on SCRIPT, which is written to "script" in DIR and passed with -x ahead of ARGS.
// A test may call this again with the same DIR, as the loop below does, because each run has ended
// before the next script is written under that name.
RunResult brix(const ScratchDir &dir, const std::vector<std::string> &args, const std::string &script) {
  RunOptions opts;
  opts.env = {{"HOME", dir.path()}};
  // The caller's terminal size and history file would otherwise leak into the run and could change
  // its output.
  opts.unset = {"COLUMNS", "LINES", "BRIXHISTFILE"};
  opts.cwd = dir.path();
  std::vector<std::string> all = {"-batch", "-nx", "-x", dir.write("script", script)};
  all.insert(all.end(), args.begin(), args.end());
  return run("m68k-brix", all, opts);
}

TEST(Program, RecognisedFilesAreKept) {
  ScratchDir dir;
  std::string source = dir.write("t.c", "int main(void) { return 0; }\n");
  std::string object = dir.file("t.o");
  auto built = run("/usr/bin/env", {"clang", "--target=m68k-elf", "-c", source, "-o", object});
  // Stops the test here, since the loop would otherwise open an object that was not built.
  ASSERT_EQ(built.status, 0) << built.err;
  // S-records are plain text, so this file needs no tool to make. They name no architecture
  // either, so the m68k expected for it below has to come from the debugger itself.
  std::string srec = dir.write("t.srec", "S00600004844521B\nS1060000010203F3\nS9030000FC\n");
  for (const std::string &file : {object, srec}) {
    RunResult r = brix(dir, {file}, "show architecture\n");
    EXPECT_EQ(r.status, 0) << file << r.err;
    // The notice about missing symbols goes to standard output, so a recognised file leaves
    // standard error empty.
    EXPECT_EQ(r.err, "") << file;
    // Neither file carries debugging information, which loading says even
    // in batch mode.
    EXPECT_EQ(r.out,
              "(no debugging symbols found)...The target architecture is set automatically "
              "(currently m68k)\n")
        << file;
  }
  std::string junk = dir.write("junk.bin", "not an object file at all");
  RunResult r = brix(dir, {junk}, "show architecture\n");
  // Only the end of the message is matched, because the scratch directory's path comes before the
  // file name.
  EXPECT_NE(r.err.find("junk.bin\": not in executable format: File format not recognized"),
            std::string::npos)
      << r.err;
}

TEST(Program, ArchitectureSettingsFromAScript) {
  ScratchDir dir;
  RunResult r = brix(dir, {},
                     "show endian\nset endian little\nshow osabi\nset osabi none\nshow osabi\n"
                     "set osabi auto\nset architecture m68k:68020\nshow architecture\n"
                     "set processor auto\nset endian auto\n");
  EXPECT_EQ(r.status, 0) << r.err;
  // Ten commands give eight lines: both "set osabi" commands are silent, while setting the byte
  // order or the architecture also prints the new state. The last two lines show that going back
  // to auto keeps what was chosen last, m68k:68020 and little endian, as the current value.
  EXPECT_EQ(r.out,
            "The target endianness is set automatically (currently big endian)\n"
            "The target is assumed to be little endian\n"
            "The current OS ABI is \"auto\" (currently \"none\").\n"
            "The current OS ABI is \"none\".\n"
            "The target architecture is assumed to be m68k:68020\n"
            "The target architecture is assumed to be m68k:68020\n"
            "The target architecture is set automatically (currently m68k:68020)\n"
            "The target endianness is set automatically (currently little endian)\n");
}

TEST(Program, ArchitectureDebugging) {
  ScratchDir dir;
  RunResult r = brix(dir, {}, "set debug arch 1\nset endian little\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("brixarch_update: info.byte_order 1 (little)\n"), std::string::npos);
  // The match ends at "0x" because the address after it can differ from run to run.
  EXPECT_NE(r.err.find("brixarch_update: New architecture 0x"), std::string::npos);
  EXPECT_NE(r.err.find("brixarch_dump: TARGET_BYTE_ORDER = 1\n"), std::string::npos);
}

}  // namespace
