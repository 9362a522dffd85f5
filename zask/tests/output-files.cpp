// The object, listing and dependency files: written beside their names
// and put in place only when the run succeeds, never through a link.  A
// failed run removes an old object; an interrupted one leaves the name as
// it was; neither leaves a temporary behind.  A name that is neither a file
// nor a device is refused; a listing or dependency file that cannot be
// written fails the run.
#include <csignal>
#include <filesystem>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/devices.h"
#include "zask/tests/core-support.h"

namespace core_test {
namespace {

namespace fs = std::filesystem;
using tesk_testing::Device;
using tesk_testing::make_device;

// The names in DIR, sorted, one per line.
std::string listing_of(const ScratchDir &dir) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string &n : names) out += n + "\n";
  return out;
}

RunResult assemble_to(const Assembler &as, const ScratchDir &dir, const std::string &source,
                      std::vector<std::string> args) {
  dir.write("t.s", source);
  args.push_back(dir.file("t.s"));
  RunOptions opts;
  opts.cwd = dir.path();
  return run(as.path(), args, opts);
}

class OutputFiles : public ::testing::TestWithParam<Assembler> {};

// An old object must not pass for the result of a failed run: a file or a
// link at the name goes (the link, never what it leads to), whether the run
// ends with errors or a fatal error; a device, or a link to one, stays.
TEST_P(OutputFiles, AFailedRunRemovesAnOldObjectOrLink) {
  const struct {
    const char *why;
    const char *source;
  } failures[] = {
      {"an error", "\t.data\n\t.no_such_directive 1\n"},
      {"a fatal error", "\t.data\n\t.abort\n"},
  };
  for (const auto &f : failures) {
    SCOPED_TRACE(f.why);
    ScratchDir dir;
    dir.write("old.o", "old object");
    dir.write("target", "link target");
    fs::create_symlink("target", dir.file("link.o"));
    ASSERT_NE(make_device(dir.file("null"), Device::null), "");
    fs::create_symlink("null", dir.file("null.o"));
    for (const char *name : {"old.o", "link.o", "null.o", "null"}) {
      SCOPED_TRACE(name);
      RunResult r = assemble_to(GetParam(), dir, f.source, {"-o", dir.file(name)});
      expect_clean_end(r, name);
      EXPECT_EQ(r.status, 1);
    }
    EXPECT_EQ(tesk_testing::read_file(dir.file("target")), "link target");
    EXPECT_TRUE(fs::is_symlink(dir.file("null.o")));
    struct stat st;
    ASSERT_EQ(::stat(dir.file("null").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(listing_of(dir), "null\nnull.o\nt.s\ntarget\n");
  }
}

// A source that cannot be read (a directory) is a failed run: no object
// appears, and an old one goes as after any other failure.
TEST_P(OutputFiles, ASourceThatIsADirectoryFailsTheRun) {
  ScratchDir dir;
  fs::create_directory(dir.file("adir"));
  RunOptions opts;
  opts.cwd = dir.path();
  RunResult fresh = run(GetParam().path(), {"adir"}, opts);
  expect_clean_end(fresh, "default output");
  EXPECT_EQ(fresh.status, 1);
  EXPECT_EQ(fresh.err, "adir: Assembler messages:\nadir:0: Can't read from adir: Is a directory\n");
  EXPECT_EQ(listing_of(dir), "adir\n");

  dir.write("old.o", "old object");
  RunResult old = run(GetParam().path(), {"-o", "old.o", "adir"}, opts);
  expect_clean_end(old, "old output");
  EXPECT_EQ(old.status, 1);
  EXPECT_EQ(listing_of(dir), "adir\n");
}

TEST_P(OutputFiles, ASuccessfulRunReplacesALinkNotItsTarget) {
  ScratchDir dir;
  dir.write("target", "link target");
  fs::create_symlink("target", dir.file("link.o"));
  RunResult r = assemble_to(GetParam(), dir, "\t.data\n\t.byte 1\n", {"-o", dir.file("link.o")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::is_symlink(dir.file("link.o")));
  EXPECT_EQ(tesk_testing::read_file(dir.file("link.o")).substr(0, 4), "\x7f" "ELF");
  EXPECT_EQ(tesk_testing::read_file(dir.file("target")), "link target");
  EXPECT_EQ(listing_of(dir), "link.o\nt.s\ntarget\n");
}

// A character device is written where it is; other names that are not
// files are refused and stay.
TEST_P(OutputFiles, DevicesFifosAndDirectories) {
  ScratchDir dir;
  ASSERT_NE(make_device(dir.file("null"), Device::null), "");
  RunResult null = assemble_to(GetParam(), dir, "\t.data\n\t.byte 1\n", {"-o", dir.file("null")});
  EXPECT_EQ(null.status, 0) << null.err;
  struct stat st;
  ASSERT_EQ(::stat(dir.file("null").c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  RunResult fifo = assemble_to(GetParam(), dir, "\t.data\n\t.byte 1\n", {"-o", dir.file("fifo")});
  expect_clean_end(fifo, "fifo");
  EXPECT_EQ(fifo.status, 1);
  EXPECT_NE(fifo.err.find("not a regular file"), std::string::npos) << fifo.err;
  ASSERT_EQ(::stat(dir.file("fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  fs::create_directory(dir.file("d.o"));
  RunResult d = assemble_to(GetParam(), dir, "\t.data\n\t.byte 1\n", {"-o", dir.file("d.o")});
  expect_clean_end(d, "directory");
  EXPECT_EQ(d.status, 1);
  EXPECT_NE(d.err.find("can't create"), std::string::npos) << d.err;
  EXPECT_TRUE(fs::is_directory(dir.file("d.o")));
  EXPECT_EQ(listing_of(dir), "d.o\nfifo\nnull\nt.s\n");
}

// The listing and the dependency file go through the same safe output,
// and a failure to write either fails the run.
TEST_P(OutputFiles, ListingAndDependencyFiles) {
  ScratchDir dir;
  dir.write("target", "link target");
  fs::create_symlink("target", dir.file("list.txt"));
  fs::create_symlink("target", dir.file("t.d"));
  RunResult ok = assemble_to(GetParam(), dir, "\t.data\n\t.byte 1\n",
                             {"-o", dir.file("t.o"), "-al=" + dir.file("list.txt"), "--MD", dir.file("t.d")});
  ASSERT_EQ(ok.status, 0) << ok.err;
  EXPECT_FALSE(fs::is_symlink(dir.file("list.txt")));
  EXPECT_FALSE(fs::is_symlink(dir.file("t.d")));
  EXPECT_NE(tesk_testing::read_file(dir.file("list.txt")).find(".byte 1"), std::string::npos);
  EXPECT_NE(tesk_testing::read_file(dir.file("t.d")).find("t.o:"), std::string::npos);
  EXPECT_EQ(tesk_testing::read_file(dir.file("target")), "link target");
  EXPECT_EQ(listing_of(dir), "list.txt\nt.d\nt.o\nt.s\ntarget\n");

  const std::string full = make_device(dir.file("full"), Device::full);
  ASSERT_NE(full, "");
  RunResult listing = assemble_to(GetParam(), dir, "\t.data\n\t.byte 1\n", {"-o", dir.file("u.o"), "-al=" + full});
  expect_clean_end(listing, "listing on a full device");
  EXPECT_EQ(listing.status, 1);
  EXPECT_NE(listing.err.find("Error: error closing list file"), std::string::npos) << listing.err;

  RunResult depend = assemble_to(GetParam(), dir, "\t.data\n\t.byte 1\n", {"-o", dir.file("v.o"), "--MD", full});
  expect_clean_end(depend, "dependency file on a full device");
  EXPECT_EQ(depend.status, 1);
  EXPECT_NE(depend.err.find("Error: can't close `" + full + "'"), std::string::npos) << depend.err;

  RunResult nodir = assemble_to(GetParam(), dir, "\t.data\n\t.byte 1\n",
                                {"-o", dir.file("w.o"), "--MD", dir.file("no/such/dir/t.d")});
  EXPECT_EQ(nodir.status, 1);
  EXPECT_NE(nodir.err.find("Error: can't open `"), std::string::npos) << nodir.err;
}

// Interrupted while it waits for its input (a FIFO nobody writes), the
// assembler removes the temporary it made for the object and leaves the
// old object.
TEST_P(OutputFiles, AnInterruptedRunLeavesNothingBehind) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    ScratchDir dir;
    dir.write("t.o", "old object");
    ASSERT_EQ(::mkfifo(dir.file("in.s").c_str(), 0600), 0);
    RunOptions opts;
    opts.cwd = dir.path();
    tesk_testing::Child c = tesk_testing::spawn(GetParam().path(), {"-o", dir.file("t.o"), dir.file("in.s")}, opts);
    ASSERT_GT(c.pid, 0);
    // The temporary appears before the input is opened.
    bool seen = false;
    for (int i = 0; i < 3000 && !seen; ++i) {
      for (const auto &e : fs::directory_iterator(dir.path()))
        if (e.path().filename().string().rfind(".zask", 0) == 0) seen = true;
      if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(seen);
    ::kill(c.pid, sig);
    int status = 0;
    ASSERT_EQ(::waitpid(c.pid, &status, 0), c.pid);
    for (int fd : {c.in, c.out, c.err})
      if (fd >= 0) ::close(fd);
    EXPECT_TRUE(WIFSIGNALED(status));
    if (WIFSIGNALED(status)) EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(tesk_testing::read_file(dir.file("t.o")), "old object");
    EXPECT_EQ(listing_of(dir), "in.s\nt.o\n");
  }
}

// A source another process cuts short or writes on while the assembler
// reads it (here just after its first block) fails the run with the file's
// name: neither version of it is assembled, and no object is left.
TEST_P(OutputFiles, ASourceChangingSizeWhileReadIsAnError) {
  std::string source = "\t.data\n";
  for (int i = 0; i < 20000; ++i) source += "\t.byte " + std::to_string(i % 100) + "\n";
  const struct {
    std::size_t size;
    const char *what;
  } changes[] = {
      {1000, "file truncated while it was being read"},
      {source.size() + 4096, "file changed size while it was being read"},
  };
  for (const auto &c : changes) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.write("t.o", "old object");
    const std::string src = dir.write("t.s", source);
    RunOptions opts;
    opts.cwd = dir.path();
    opts.env = {{"LD_PRELOAD", TESK_CUT_INPUT}, {"TESK_CUT_FILE", src}, {"TESK_CUT_SIZE", std::to_string(c.size)},
                {"TESK_CUT_AT", "read"}};
    RunResult r = run(GetParam().path(), {"-o", dir.file("t.o"), src}, opts);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error: " + src + ": " + c.what + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(listing_of(dir), "t.s\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Assemblers, OutputFiles, ::testing::ValuesIn(assemblers), test_name);

}  // namespace
}  // namespace core_test
