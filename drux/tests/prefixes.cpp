// Search prefixes, program lookup, path translation and multilibs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "drux/tests/harness.h"

using drux_test::TestDriver;

namespace {

// The stream is a temporary, so the file is closed before chmod. The lookup tests search with X_OK
// and need the execute bits.
void make_program(const std::string &path) {
  std::ofstream(path) << "#!/bin/sh\n";
  chmod(path.c_str(), 0755);
}

// Calls mkdir for each leading part and then for the whole path, which is why i runs up to
// path.size(): "/a/b" makes "/a" at i = 2 and "/a/b" at i = 4. Results are ignored, so parents
// that already exist do no harm.
std::string mkdirs(const std::string &path) {
  std::string cur;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || (path[i] == '/' && i > 0)) mkdir(path.substr(0, i).c_str(), 0755);
  }
  return path;
}

}  // namespace

TEST(DruxPrefixes, SplitDirectories) {
  struct Case {
    const char *path;
    std::vector<std::string> parts;
  } cases[] = {
      {"/work/x/bin/drux", {"/", "work/", "x/", "bin/", "drux"}},
      {"/opt/tesk/bin/", {"/", "opt/", "tesk/", "bin/"}},
      {"a//b/", {"a//", "b/"}},
      {"name", {"name"}},
      {"", {}},
  };
  // Each part keeps its trailing slashes, so joining the parts gives back the input.
  for (const Case &c : cases) EXPECT_EQ(drux::path_split_directories(c.path), c.parts) << c.path;
}

TEST(DruxPrefixes, RelocationToTheProgramsLocation) {
  TestDriver t;
  const std::string bin = "/opt/tesk/bin/", exec = "/opt/tesk/lib/drux-lib/";
  // bin and exec share "/", "opt/" and "tesk/". The one directory left of bin gives one "../", and
  // the rest of exec follows it.
  EXPECT_EQ(t.d.prefix_relocate_to_program("/home/u/tools/bin/m68k-drux", bin, exec),
            "/home/u/tools/bin/../lib/drux-lib/");
  // An empty result means no relocation: here the program already sits in bin, and in the next
  // call bin and exec have no leading directory in common.
  EXPECT_EQ(t.d.prefix_relocate_to_program("/opt/tesk/bin/m68k-drux", bin, exec), "");
  EXPECT_EQ(t.d.prefix_relocate_to_program("/x/m68k-drux", "bin/", "lib/"), "");
}

TEST(DruxPrefixes, PathTranslationThroughKeys) {
  setenv("DRUX_EXEC_PREFIX", "/root/a/lib/drux-lib/", 1);
  setenv("DRUX_ROOT", "/moved", 1);
  setenv("LOOP_ROOT", "@LOOP", 1);
  TestDriver t;
  // A result of -1 means that start neither finished the job, which gives 0, nor failed, which
  // gives 1.
  ASSERT_EQ(t.start({}), -1);
  unsetenv("DRUX_EXEC_PREFIX");
  EXPECT_EQ(t.d.standard_prefix, "/root/a");
  // The exec prefix was added under the key and so follows DRUX_ROOT.
  EXPECT_EQ(t.d.exec_prefixes.prefixes.at(0).prefix, "/moved/lib/drux-lib/");
  EXPECT_EQ(t.d.prefix_update_path("/root/a/x/", "MORVANE"), "/root/a/x/");
  // With the named variable unset, the standard prefix /root/a gives way to /opt/tesk.
  EXPECT_EQ(t.d.prefix_update_path("/root/a/x/", "$HOME_NOT_SET_HERE"), "/opt/tesk/x/");
  // A path outside the standard prefix comes back untouched, although DRUX_ROOT is set.
  EXPECT_EQ(t.d.prefix_update_path("/other/x\\y/", "DRUX"), "/other/x\\y/");
  // A key whose value names itself stops instead of looping.
  EXPECT_EQ(t.d.prefix_translate_name("@LOOP/z"), "@LOOP/z");
  unsetenv("DRUX_ROOT");
  unsetenv("LOOP_ROOT");
}

TEST(DruxPrefixes, SearchListsAndDashB) {
  setenv("DRUX_EXEC_PREFIX", "/e/lib/drux-lib/", 1);
  // The empty piece between the colons stands for the current directory and is expected as "./".
  // "/cp1" gains its missing final slash, as "first" does.
  setenv("COMPILER_PATH", "/cp1::/cp2/", 1);
  setenv("LIBRARY_PATH", "/ignored", 1);
  TestDriver t;
  EXPECT_EQ(t.run_all({"-print-search-dirs", "-Bfirst", "-B", "/x/stage2/"}), 0);
  unsetenv("DRUX_EXEC_PREFIX");
  unsetenv("COMPILER_PATH");
  unsetenv("LIBRARY_PATH");
  const std::string m = "m68k-unknown-elf/1.0/";
  // Most prefixes are listed with the machine and version suffix first and then bare, but some
  // built-in ones have no bare form. Duplicates are kept, and /ignored from LIBRARY_PATH must not
  // turn up.
  EXPECT_EQ(t.out.text(),
            "install: /opt/tesk/lib/drux-lib/" + m + "\n"
            "programs: =first/" + m + ":first/:/x/stage2/" + m + ":/x/stage2/:/e/lib/drux-lib/" + m +
                ":/e/lib/drux-lib/:/cp1/" + m + ":/cp1/:./" + m + ":./:/cp2/" + m + ":/cp2/:"
                "/opt/tesk/lib/drux-lib/" + m + ":/opt/tesk/lib/drux-lib/" + m +
                ":/opt/tesk/lib/drux-lib/m68k-unknown-elf/:/usr/lib/drux/" + m +
                ":/usr/lib/drux/m68k-unknown-elf/:/e/lib/drux-lib/" + m + "../../../../m68k-unknown-elf/bin/" + m +
                ":/e/lib/drux-lib/" + m + "../../../../m68k-unknown-elf/bin/:/opt/tesk/lib/drux-lib/" + m +
                "../../../../m68k-unknown-elf/bin/" + m + ":/opt/tesk/lib/drux-lib/" + m +
                "../../../../m68k-unknown-elf/bin/\n"
            "libraries: =first/" + m + ":first/:/x/stage2/" + m + ":/x/stage2/:/e/lib/drux-lib/" + m +
                ":/e/lib/drux-lib/:/opt/tesk/lib/drux-lib/" + m + ":/usr/lib/drux/" + m +
                ":/e/lib/drux-lib/" + m + "../../../../m68k-unknown-elf/lib/" + m +
                ":/e/lib/drux-lib/" + m + "../../../../m68k-unknown-elf/lib/:/opt/tesk/lib/drux-lib/" + m +
                "../../../../m68k-unknown-elf/lib/" + m + ":/opt/tesk/lib/drux-lib/" + m +
                "../../../../m68k-unknown-elf/lib/:/e/lib/drux-lib/" + m + "../../../" + m +
                ":/e/lib/drux-lib/" + m + "../../../\n");
  std::vector<std::string> includes;
  for (auto &p : t.d.include_prefixes.prefixes) includes.push_back(p.prefix);
  // The -B and COMPILER_PATH directories add include subdirectories, the exec prefix none.
  // "/x/stage2/" also puts its parent's include directory before its own.
  EXPECT_EQ(includes, (std::vector<std::string>{"first/include", "/x/include", "/x/stage2/include",
                                                "/cp1/include", "./include", "/cp2/include"}));
}

TEST(DruxPrefixes, ProgramLookupWithMachineSuffixes) {
  std::string root = drux_test::test_tmpdir() + "/lookup";
  mkdirs(root + "/m68k-unknown-elf/1.0");
  mkdirs(root + "/dir");
  make_program(root + "/m68k-unknown-elf/1.0/both");
  make_program(root + "/both");
  make_program(root + "/plain");
  std::ofstream(root + "/noexec") << "";
  // Directories normally carry execute permission, so an access check alone would accept this one.
  // The lookup must still reject it.
  mkdirs(root + "/adir");
  TestDriver t;
  ASSERT_EQ(t.start({"-B" + root}), -1);
  // Both copies are executable, so the suffixed directory is shown to be tried first. "plain" then
  // tests the fallback to the bare prefix.
  EXPECT_EQ(t.d.find_program_file(t.d.exec_prefixes, "both", X_OK, false),
            root + "/m68k-unknown-elf/1.0/both");
  EXPECT_EQ(t.d.find_program_file(t.d.exec_prefixes, "plain", X_OK, false), root + "/plain");
  EXPECT_EQ(t.d.find_program_file(t.d.exec_prefixes, "noexec", X_OK, false), "");
  EXPECT_EQ(t.d.find_program_file(t.d.exec_prefixes, "noexec", R_OK, false), root + "/noexec");
  EXPECT_EQ(t.d.find_program_file(t.d.exec_prefixes, "adir", X_OK, false), "");
  EXPECT_EQ(t.d.find_program_file(t.d.exec_prefixes, (root + "/plain").c_str(), X_OK, false), root + "/plain");

  // Candidate paths are grown as needed, however long the prefix.
  std::string deep = root;
  while (deep.size() < 3000) deep += "/a-rather-long-directory-name";
  // Each step of the loop adds 29 characters and the last one passes 3000, so the path stays below
  // the usual Linux limit of 4096 and can still be created.
  mkdirs(deep);
  make_program(deep + "/plain");
  TestDriver t2;
  ASSERT_EQ(t2.start({"-B" + deep}), -1);
  EXPECT_EQ(t2.d.find_program_file(t2.d.exec_prefixes, "plain", X_OK, false), deep + "/plain");
}

TEST(DruxMultilib, DirectoryChoice) {
  struct Case {
    std::vector<std::string> args;
    const char *directory;
  } cases[] = {
      {{}, "."},
      {{"-m68000"}, "m68000"},
      {{"-mc68000"}, "m68000"},
      {{"-m68881"}, "."},
      {{"-m68020"}, "."},
      {{"-m5200"}, "m5200"},
      {{"-m68332"}, "mcpu32"},
      {{"-msoft-float"}, "msoft-float"},
      // m68020 is a default, so its condition holds in the soft-float entry.
      {{"-m68020", "-msoft-float"}, "msoft-float"},
      {{"-m68000", "-m68881"}, "m68000"},
  };
  for (const Case &c : cases) {
    TestDriver t;
    auto args = c.args;
    args.push_back("-print-multi-directory");
    EXPECT_EQ(t.run_all(args), 0);
    EXPECT_EQ(t.out.text(), std::string(c.directory) + "\n") << c.args.size();
  }
  TestDriver v(drux::v850_target);
  EXPECT_EQ(v.start({"-mv850e"}), -1);
  // No directory is chosen for this target, so code that reads multilib_dir must expect null.
  EXPECT_EQ(v.d.multilib_dir, nullptr);
}

TEST(DruxMultilib, PrintedTable) {
  TestDriver t;
  EXPECT_EQ(t.start({}), -1);
  t.d.multilib_print_info();
  // Each line gives a directory and, after "@", the switch that selects it. The default directory
  // has no switch.
  EXPECT_EQ(t.out.text(),
            ".;\n"
            "m68000;@m68000\n"
            "m5200;@m5200\n"
            "mcpu32;@mcpu32\n"
            "m68040;@m68040\n"
            "m68060;@m68060\n"
            "msoft-float;@msoft-float\n");
  TestDriver v(drux::v850_target);
  EXPECT_EQ(v.start({}), -1);
  v.d.multilib_print_info();
  EXPECT_EQ(v.out.text(), ".;\n");
}
