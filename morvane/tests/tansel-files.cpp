// Files and archives through the copier and the stripper: archives copied
// member by member in order with the symbol index rebuilt, members of the
// same name, a member that fails, member names that would lead out of the
// temporary directory; and outputs put in place only when complete, in
// place or beside, through links, with their permissions and dates.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "morvane/tests/tansel-support.h"
#include "testing/devices.h"
#include "testing/elf-mutation.h"

namespace tansel_test {
namespace {

std::vector<std::string> members_of(const std::string &archive) {
  return lines_of(tool(path_of("llvm-ar"), {"t", archive}));
}

std::string armap_of(const std::string &archive) {
  RunResult r = tesk_testing::run(path_of("llvm-nm"), {"--print-armap", archive});
  const std::size_t end = r.out.find("\n\n");
  return r.out.substr(0, end);
}

// No temporary file or directory is left in DIR.
void expect_no_temporaries(const std::string &dir) {
  for (const std::string &f : files_in(dir)) EXPECT_NE(f.rfind("st", 0), 0u) << "left behind: " << f;
}

struct Library {
  ScratchDir dir;
  std::string a = mips_object(dir, "alpha", unit_source);
  std::string b = mips_object(dir, "a_rather_long_member_name", program_source);
  std::string lib = archive(dir, "lib.a", {a, b});
};

TEST(TanselFiles, ArchivesKeepTheirMembersInOrderWithTheirIndex) {
  Library l;
  const std::string out = l.dir.file("out.a");
  RunResult r = copy({l.lib, out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(without_arch_warning(r.err), "");
  EXPECT_EQ(members_of(out), members_of(l.lib));
  EXPECT_EQ(armap_of(out), armap_of(l.lib));
  expect_no_temporaries(l.dir.path());

  // The stripper works on every member in place.
  r = strip({"--strip-debug", l.lib});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(members_of(l.lib), (std::vector<std::string>{"alpha.o", "a_rather_long_member_name.o"}));
  RunResult x = tesk_testing::run(path_of("llvm-ar"), {"x", l.lib}, [&] {
    RunOptions o;
    o.cwd = l.dir.path();
    return o;
  }());
  ASSERT_EQ(x.status, 0) << x.err;
  const ReadObj ro = readobj(l.dir.file("alpha.o"));
  ASSERT_TRUE(ro.ok) << ro.error;
  for (const std::string &s : section_names(ro)) EXPECT_FALSE(is_debug_name(s)) << s;
  expect_no_temporaries(l.dir.path());
}

TEST(TanselFiles, MembersOfTheSameNameAreAllCopied) {
  ScratchDir dir;
  std::filesystem::create_directories(dir.file("one"));
  std::filesystem::create_directories(dir.file("two"));
  const std::string first = i386_object(dir, "one/same", "int first_one = 1;\n");
  const std::string second = i386_object(dir, "two/same", "int second_one = 2;\n");
  const std::string lib = dir.file("lib.a");
  tool(path_of("llvm-ar"), {"qcD", lib, first, second});
  ASSERT_EQ(members_of(lib), (std::vector<std::string>{"same.o", "same.o"}));
  const std::string out = dir.file("out.a");
  RunResult r = copy({lib, out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(members_of(out), (std::vector<std::string>{"same.o", "same.o"}));
  const std::string map = armap_of(out);
  EXPECT_TRUE(contains(map, "first_one")) << map;
  EXPECT_TRUE(contains(map, "second_one")) << map;
  EXPECT_LT(map.find("first_one"), map.find("second_one"));
  expect_no_temporaries(dir.path());
}

TEST(TanselFiles, AFailingMemberLeavesTheArchiveUnchanged) {
  Library l;
  const std::string text = l.dir.write("notes.txt", "just some words\n");
  tool(path_of("llvm-ar"), {"qD", l.lib, text});
  const std::string saved = read_bytes(l.lib);
  for (const auto &args : {std::vector<std::string>{"-g", l.lib}, std::vector<std::string>{"-s", "-o", l.dir.file("out.a"), l.lib}}) {
    RunResult r = strip(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(ended_cleanly(r));
    EXPECT_EQ(r.err, stripper() + ": " + l.lib + "(notes.txt): File format not recognized\n");
    EXPECT_EQ(read_bytes(l.lib), saved);
    EXPECT_FALSE(std::filesystem::exists(l.dir.file("out.a")));
    expect_no_temporaries(l.dir.path());
  }
}

// An archive holding one member under NAME, written into the header's
// 16-byte name field ended by a slash.
std::string archive_with_member(const std::string &name, const std::string &bytes) {
  std::string field = name + "/";
  field.resize(16, ' ');
  char header[61];
  std::snprintf(header, sizeof header, "%s%-12s%-6s%-6s%-8s%-10zu`\n", field.c_str(), "0", "0", "0", "644",
                bytes.size());
  std::string a = "!<arch>\n";
  a += std::string(header, 60);
  a += bytes;
  if (a.size() % 2) a += '\n';
  return a;
}

TEST(TanselFiles, MemberNamesNeverLeadOutOfTheTemporaryDirectory) {
  ScratchDir dir;
  const std::string object = read_bytes(i386_object(dir, "obj", "int value = 1;\n"));
  std::filesystem::create_directories(dir.file("deep/er"));
  for (const std::string &name : {std::string("../up.o"), std::string(".."), std::string("sub/x.o")}) {
    const std::string lib = dir.write("deep/er/lib.a", archive_with_member(name, object));
    const std::string out = dir.file("deep/er/out.a");
    RunResult r = copy({lib, out});
    EXPECT_TRUE(ended_cleanly(r)) << name;
    EXPECT_EQ(r.status, 0) << name << r.err;
    // Nothing was written or removed outside the directory of the output.
    EXPECT_EQ(files_in(dir.file("deep")), (std::vector<std::string>{"er"})) << name;
    EXPECT_FALSE(std::filesystem::exists(dir.file("deep/up.o"))) << name;
    std::vector<std::string> here = files_in(dir.file("deep/er"));
    EXPECT_EQ(here, (std::vector<std::string>{"lib.a", "out.a"})) << name;
    std::filesystem::remove(out);
  }
}

TEST(TanselFiles, OutputsReplaceTheirFileOnlyWhenComplete) {
  ScratchDir dir;
  const std::string in = i386_object(dir, "unit");
  const std::string expected_dir = dir.file("out.o");
  std::filesystem::create_directories(expected_dir);
  std::filesystem::create_directories(dir.file("out.o/inside"));
  // A directory is refused before anything is made: it stays, and the
  // failure is the status.
  RunResult r = copy({in, expected_dir});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(without_arch_warning(r.err), copier() + ": " + expected_dir + ": cannot write: Is a directory\n");
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("out.o/inside")));
  expect_no_temporaries(dir.path());

  // The same file under another name is still copied in place, through a
  // temporary: the result is what a copy to a new name gives.
  const std::string fresh = dir.file("fresh.o");
  ASSERT_EQ(copy({in, fresh}).status, 0);
  RunOptions here;
  here.cwd = dir.path();
  r = copy({"unit.o", "./unit.o"}, here);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_bytes(in), read_bytes(fresh));
  r = strip({"-g", "-o", "./unit.o", "unit.o"}, here);
  ASSERT_EQ(r.status, 0) << r.err;
  expect_no_temporaries(dir.path());
}

TEST(TanselFiles, LinksPermissionsAndDates) {
  ScratchDir dir;
  const std::string in = mips_object(dir, "unit", unit_source);
  const std::string link = dir.file("link.o");
  std::filesystem::create_symlink("unit.o", link);
  ::chmod(in.c_str(), 0640);
  struct utimbuf old_times = {1000000000, 1000000000};
  ASSERT_EQ(::utime(in.c_str(), &old_times), 0);

  // Stripping through a link replaces the file it leads to and keeps the
  // link; the file keeps its permissions and, with -p, its dates.
  RunResult r = strip({"-p", "-g", link});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(mode_of(in), 0640u);
  struct stat st;
  ASSERT_EQ(::stat(in.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1000000000);
  for (const std::string &s : section_names(readobj(in))) EXPECT_FALSE(is_debug_name(s)) << s;

  // A copy with -p has the input's dates; without, it is new.
  const std::string dated = dir.file("dated.o"), undated = dir.file("undated.o");
  ASSERT_EQ(copy({"-p", in, dated}).status, 0);
  ASSERT_EQ(copy({in, undated}).status, 0);
  ASSERT_EQ(::stat(dated.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1000000000);
  ASSERT_EQ(::stat(undated.c_str(), &st), 0);
  EXPECT_GT(st.st_mtime, 1000000000);

  // Stripping in place through a link that leads nowhere is refused, and
  // nothing is made for it.
  const std::string dangling = dir.file("dangling.o");
  std::filesystem::create_symlink("missing/nothing.o", dangling);
  r = strip({"-g", dangling});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, stripper() + ": " + dangling + ": cannot follow the link: ")) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
  EXPECT_TRUE(std::filesystem::is_symlink(dangling));
  expect_no_temporaries(dir.path());

  // A null device takes an output as it is.
  const std::string null = tesk_testing::make_device(dir.file("null"), tesk_testing::Device::null);
  ASSERT_NE(null, "");
  r = copy({in, null});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(::stat(null.c_str(), &st) == 0 && S_ISCHR(st.st_mode));
}

// A named output is never written through a link: the link itself is
// replaced, whatever it leads to, unless that is a device, which is written
// as it is.  A FIFO or socket is refused and stays, with nothing made.
TEST(TanselFiles, NamedOutputReplacesALinkAndRefusesAFifo) {
  ScratchDir dir;
  const std::string in = mips_object(dir, "unit", unit_source);
  dir.write("target.o", "link target");
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  for (bool stripping : {true, false}) {
    SCOPED_TRACE(stripping ? "strip" : "copy");
    auto run_to = [&](const std::string &out) { return stripping ? strip({"-g", "-o", out, in}) : copy({in, out}); };
    for (const char *leads_to : {"target.o", "missing/nothing.o", "fifo"}) {
      SCOPED_TRACE(leads_to);
      const std::string link = dir.file("link.o");
      std::filesystem::remove(link);
      std::filesystem::create_symlink(leads_to, link);
      RunResult r = run_to(link);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_FALSE(std::filesystem::is_symlink(link));
      EXPECT_EQ(read_bytes(link).substr(0, 4), "\x7f" "ELF");
    }
    EXPECT_EQ(read_bytes(dir.file("target.o")), "link target");
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));

    const std::string to_null = dir.file("null.o");
    std::filesystem::remove(to_null);
    std::filesystem::remove(dir.file("null"));
    ASSERT_NE(tesk_testing::make_device(dir.file("null"), tesk_testing::Device::null), "");
    std::filesystem::create_symlink("null", to_null);
    RunResult r = run_to(to_null);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(to_null));

    r = run_to(dir.file("fifo"));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, dir.file("fifo") + ": cannot write: not a regular file")) << r.err;
    EXPECT_TRUE(std::filesystem::is_fifo(dir.file("fifo")));
    expect_no_temporaries(dir.path());
  }
}

TEST(TanselFiles, AFileOfSeveralHardLinksIsReplacedUnderOneName) {
  ScratchDir dir;
  const std::string in = mips_object(dir, "unit", unit_source);
  const std::string other = dir.file("other.o");
  ASSERT_EQ(::link(in.c_str(), other.c_str()), 0);
  const std::string before = read_bytes(in);
  RunResult r = strip({"-g", in});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, in + ": replaced under this name only; its 1 other hard links keep the old contents"))
      << r.err;
  EXPECT_EQ(read_bytes(other), before);
  EXPECT_NE(read_bytes(in), before);
}

TEST(TanselFiles, SectionLargerThanTheFileIsRefusedBeforeAnyRoomIsMade) {
  // A header claiming 4 GiB of a few hundred bytes: refused at once, with
  // no room made for it and no temporary of that size.
  ScratchDir dir;
  const std::string in = mips_object(dir, "unit", unit_source);
  std::string bytes = read_bytes(in);
  const std::vector<elf_mutation::Section> headers = elf_mutation::sections_of(bytes);
  ASSERT_FALSE(headers.empty());
  elf_mutation::Fields fields{bytes, false};
  const elf_mutation::Section &names = headers.at(fields.get(50, 2));
  bool found = false;
  for (const elf_mutation::Section &h : headers)
    if (bytes.compare(names.offset + fields.get(h.header, 4), 6, std::string(".text\0", 6)) == 0) {
      fields.put(h.header + 20, 4, 0xf0000000u);
      found = true;
    }
  ASSERT_TRUE(found);
  const std::string bad = dir.write("bad.o", bytes);
  for (bool stripping : {true, false}) {
    const std::string out = dir.file("out.o");
    RunResult r = stripping ? strip({"-o", out, bad}) : copy({bad, out});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(contains(r.err, "bad.o: section `.text': error in size: File truncated")) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.o")));
    expect_no_temporaries(dir.path());
  }
}

// A content section whose name gives no section it describes cannot be
// written: it is named, the strip fails, the input stays as it was and no
// output or temporary is left, in place or to a new name.
TEST(TanselFiles, ASectionDescribingNoSectionIsRefused) {
  ScratchDir dir;
  const std::string in = mips_object(dir, "described",
                                     "__attribute__((section(\".MIPS.content\"))) const int described = 1;\n"
                                     "int use(void) { return described; }\n");
  const std::string before = read_bytes(in);
  for (bool in_place : {false, true}) {
    const std::string out = in_place ? in : dir.file("out.o");
    RunResult r = in_place ? strip({in}) : strip({"-o", out, in});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, out + ": section .MIPS.content: the name does not say which section it describes\n"))
        << r.err;
    EXPECT_FALSE(contains(r.err, "assertion")) << r.err;
    EXPECT_EQ(read_bytes(in), before);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.o")));
    expect_no_temporaries(dir.path());
  }
}

// An input another process cuts short while it is copied (here just after
// it is mapped) is named, and the copy's temporary goes with the run, to a
// new name or in place.
TEST(TanselFiles, AnInputCutShortLeavesNoTemporary) {
  ScratchDir dir;
  // Large enough to be mapped rather than read whole.
  const std::string source = "char block[200000] = {1};\nint first(void) { return block[7]; }\n";
  const std::string mips = mips_object(dir, "mips-big", source);
  const std::string i386 = i386_object(dir, "i386-big", source);
  for (bool stripping : {true, false})
    for (bool in_place : {false, true}) {
      SCOPED_TRACE(std::string(stripping ? "strip" : "copy") + (in_place ? ", in place" : ", to a new name"));
      const std::string in = dir.file("in.o"), out = dir.file("out.o");
      std::filesystem::copy_file(stripping ? mips : i386, in, std::filesystem::copy_options::overwrite_existing);
      std::vector<std::string> args;
      if (stripping)
        args = in_place ? std::vector<std::string>{"-g", in} : std::vector<std::string>{"-g", "-o", out, in};
      else
        args = in_place ? std::vector<std::string>{in} : std::vector<std::string>{in, out};
      RunOptions cutting;
      cutting.env = {{"LD_PRELOAD", TESK_CUT_INPUT}, {"TESK_CUT_FILE", in}, {"TESK_CUT_SIZE", "4096"},
                     {"TESK_CUT_AT", "map"}};
      RunResult r = stripping ? strip(args, cutting) : copy(args, cutting);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(without_arch_warning(r.err),
                (stripping ? stripper() : copier()) + ": " + in + ": file truncated while it was being read\n");
      EXPECT_FALSE(std::filesystem::exists(out));
      expect_no_temporaries(dir.path());
    }
}

TEST(TanselFiles, InterruptedCopyLeavesNoTemporary) {
  // The output's temporary is made before the input is opened; an input
  // that is a pipe nobody writes holds the copy there.
  ScratchDir dir;
  const std::string held = dir.file("held.o");
  ASSERT_EQ(::mkfifo(held.c_str(), 0600), 0);
  ::signal(SIGINT, SIG_DFL);
  for (const std::string &program : {stripper(), copier()})
    for (int sig : {SIGINT, SIGTERM}) {
      const std::vector<std::string> args =
          program == stripper() ? std::vector<std::string>{"-o", dir.file("out.o"), held}
                                : std::vector<std::string>{held, dir.file("out.o")};
      tesk_testing::Child c = tesk_testing::spawn(program, args);
      ASSERT_GT(c.pid, 0);
      auto pending = [&] {
        for (const std::string &f : files_in(dir.path()))
          if (f.rfind("st", 0) == 0) return true;
        return false;
      };
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!pending() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_TRUE(pending()) << program;
      ::kill(c.pid, sig);
      int status = 0;
      ASSERT_EQ(::waitpid(c.pid, &status, 0), c.pid);
      for (int fd : {c.in, c.out, c.err}) ::close(fd);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << program << " " << status;
      expect_no_temporaries(dir.path());
      EXPECT_FALSE(std::filesystem::exists(dir.file("out.o")));
    }
}

}  // namespace
}  // namespace tansel_test
