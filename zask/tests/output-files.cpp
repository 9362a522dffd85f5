// The object, listing and dependency files: written beside their names
// and put in place only when the run succeeds, never through a link.  A
// failed run removes an old object; an interrupted one leaves the name as
// it was; neither leaves a temporary behind.  A name that is neither a file
// nor a device is refused; a listing or dependency file that cannot be
// written fails the run.
#include <csignal>
#include <filesystem>
#include <thread>

#include <fcntl.h>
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

// A device that never ends (zeros) is refused as a source, named, given
// or included, or on standard input; an empty one is an empty source.  A
// named pipe is read as its writer sends it, included or listed (its text
// kept as it is read).  The listing reads a file again only when it is a
// regular one: a high-level file of zeros, or one that is missing, lists
// as an empty line.
TEST_P(OutputFiles, SourcesThatAreDevicesOrPipes) {
  const std::string as = GetParam().path();
  const std::string refused = "/dev/zero: a device other than a terminal is not read as a source\n";
  const struct {
    const char *what;
    std::string command;  // run by the shell in the scratch folder
    std::string message;  // the error, or empty for a clean run
    const char *data;     // .data of a clean run, as hex
    const char *listed;   // a line of its listing, when it writes one
  } cases[] = {
      {"an included device", "exec " + as + " -o t.o inc.s", "inc.s:1: Error: " + refused, nullptr, nullptr},
      {"a device given as the source", "exec " + as + " -o t.o /dev/zero", "Error: " + refused, nullptr, nullptr},
      {"a device on standard input", "exec " + as + " -o t.o < /dev/zero", "Error: {standard input}: a device",
       nullptr, nullptr},
      {"an empty device", "exec " + as + " -o t.o /dev/null", "", "", nullptr},
      {"an included pipe", "printf '\\t.byte 7\\n' > fifo & exec " + as + " -I. -o t.o fifo-inc.s", "", "0708",
       nullptr},
      {"a listed pipe", "printf '\\t.data\\n\\t.byte 7\\n' > fifo & exec " + as + " -al=t.lst -o t.o fifo", "", "07",
       "   2 0000 07       \t.byte 7\n"},
      {"a high-level file of zeros", "exec " + as + " -ahl=t.lst -o t.o hll.s", "", "07",
       "   0:/dev/zero     **** \n   3              \t\t.stabn 68,0,3,0\n"},
      {"a missing high-level file", "exec " + as + " -ahl=t.lst -o t.o missing.s", "", "07",
       "   0:gone.c        **** \n   3              \t\t.stabn 68,0,3,0\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.write("inc.s", "\t.include \"/dev/zero\"\n");
    dir.write("fifo-inc.s", "\t.data\n\t.include \"fifo\"\n\t.byte 8\n");
    dir.write("hll.s", "\t.stabs \"/dev/zero\",100,0,0,0\n\t.data\n\t.stabn 68,0,3,0\n\t.byte 7\n");
    dir.write("missing.s", "\t.stabs \"gone.c\",100,0,0,0\n\t.data\n\t.stabn 68,0,3,0\n\t.byte 7\n");
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    RunOptions opts;
    opts.cwd = dir.path();
    RunResult r = run("/bin/sh", {"-c", c.command}, opts);
    // A writer still waiting for a reader is let go.
    int fd = ::open(dir.file("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    expect_clean_end(r, c.what);
    if (!c.message.empty()) {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(dir.file("t.o")));
      continue;
    }
    EXPECT_EQ(r.status, 0) << r.err;
    if (r.status != 0) continue;
    EXPECT_EQ(section_hex(dir.file("t.o"), ".data"), c.data);
    if (c.listed != nullptr) {
      const std::string listing = tesk_testing::read_file(dir.file("t.lst"));
      EXPECT_NE(listing.find(c.listed), std::string::npos) << listing;
    }
  }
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
