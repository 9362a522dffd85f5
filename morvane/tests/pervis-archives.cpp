// Archives: dumped member by member under one "In archive" line, with
// member lines for -a; a bad member is reported and the walk goes on.
#include "morvane/tests/pervis-support.h"

namespace pervis_test {
namespace {

// Packs freshly compiled MIPS objects into archives, runs pervis on them and checks what comes
// back in the RunResult. Each test fills its own ScratchDir first, since the input must exist
// before the run. compile_c and archive return paths, and the archive's full path is expected in
// the heading line, while a member is expected under its bare name, such as alpha.o. The last two
// tests go to the edges: an archive with no member, and one whose end is cut off.
TEST(PervisArchives, ArchiveMembersAreDumpedInTurn) {
  ScratchDir dir;
  std::string a = compile_c(dir, "alpha", small_c_source, "mipsel-elf");
  std::string b = compile_c(dir, "beta", "int beta(void) { return 7; }\n", "mipsel-elf");
  std::string lib = archive(dir, "lib.a", {a, b});
  RunResult r = pervis({"-f", lib});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> l = lines_of(r.out);
  ASSERT_GE(l.size(), 3u);
  EXPECT_EQ(l[0], "In archive " + lib + ":");
  int in_archive = 0, headers = 0;
  for (const std::string &line : l) {
    if (line.rfind("In archive", 0) == 0) in_archive++;
    // One count is per archive and the other per member: lib.a with alpha.o and beta.o has to give
    // 1 and 2.
    if (contains(line, ":     file format ")) headers++;
  }
  EXPECT_EQ(in_archive, 1);
  EXPECT_EQ(headers, 2);
  EXPECT_TRUE(contains(r.out, "\nalpha.o:     file format elf32-")) << r.out;
  EXPECT_TRUE(contains(r.out, "\nbeta.o:     file format elf32-")) << r.out;
  EXPECT_LT(r.out.find("alpha.o:"), r.out.find("beta.o:"));
}

TEST(PervisArchives, BadArchiveMemberIsReportedAndTheNextOneDumped) {
  ScratchDir dir;
  std::string a = compile_c(dir, "alpha", small_c_source, "mipsel-elf");
  std::string junk = dir.write("junk.txt", "not an object\n");
  std::string b = compile_c(dir, "beta", "int beta(void) { return 7; }\n", "mipsel-elf");
  // The junk member lies between two good ones, so a walk that stopped at it would lose beta.o.
  std::string lib = archive(dir, "mixed.a", {a, junk, b});
  RunResult r = pervis({"-h", lib});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, pervis_path() + ": junk.txt: File format not recognized\n");
  EXPECT_TRUE(contains(r.out, "\nalpha.o:     file format "));
  EXPECT_TRUE(contains(r.out, "\nbeta.o:     file format "));
}

TEST(PervisArchives, MemberLines) {
  ScratchDir dir;
  std::string a = compile_c(dir, "alpha", small_c_source, "mipsel-elf");
  std::string lib = archive(dir, "lib.a", {a});
  const std::size_t size = read_bytes(a).size();

  // llvm-ar's deterministic members: owner 0/0, mode 644, time 0.
  RunResult r = pervis({"-a", lib});
  EXPECT_EQ(r.status, 0) << r.err;
  char line[128];
  // %6zu right-aligns the size in six columns: 940 bytes would print as three blanks and 940.
  std::snprintf(line, sizeof line, "rw-r--r-- 0/0 %6zu Jan  1 00:00 1970 alpha.o\n", size);
  EXPECT_TEXT("In archive " + lib + ":\n\nalpha.o:     file format elf32-littlemips\n" + line + "\n", r.out);

  // A file outside an archive has no member header: its name alone.
  RunResult plain = pervis({"--archive-headers", a});
  EXPECT_TEXT("\n" + a + ":     file format elf32-littlemips\n" + a + "\n\n", plain.out);
}

TEST(PervisArchives, EmptyArchive) {
  ScratchDir dir;
  write_bytes(dir.file("empty.a"), "!<arch>\n");
  RunResult r = pervis({"-f", dir.file("empty.a")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "In archive " + dir.file("empty.a") + ":\n");
}

TEST(PervisArchives, TruncatedArchiveMember) {
  ScratchDir dir;
  std::string a = compile_c(dir, "alpha", small_c_source, "mipsel-elf");
  std::string lib = archive(dir, "lib.a", {a, a});
  std::string bytes = read_bytes(lib);
  // The archive has to be longer than 300 bytes: the unsigned subtraction would otherwise wrap,
  // and substr would return all of it, uncut.
  write_bytes(dir.file("cut.a"), bytes.substr(0, bytes.size() - 300));
  RunResult r = pervis({"-h", "-t", dir.file("cut.a")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.signal, 0);
  EXPECT_FALSE(r.err.empty());
}

}  // namespace
}  // namespace pervis_test
