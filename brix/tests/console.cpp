// The console read through the event loop: the same transcript as the
// plain loop (prompts, continued lines, the annotated prompt pushed and
// popped), and output logging into files written safely.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "testing/devices.h"
#include "testing/run.h"

using tesk_testing::RunResult;
using tesk_testing::ScratchDir;

namespace {

RunResult brix(const std::string &input, const std::vector<std::string> &extra = {},
               const std::string &cwd = "") {
  std::vector<std::string> args = {"-nx", "-q"};
  args.insert(args.end(), extra.begin(), extra.end());
  tesk_testing::RunOptions options;
  options.stdin_text = input;
  options.cwd = cwd;
  return tesk_testing::run(tesk_testing::bin("m68k-brix"), args, options);
}

TEST(Console, EventLoopAndPlainLoopTellTheSameSession) {
  const std::string script =
      "echo a\\n\nset annotate 2\necho b\\n\nset prompt (p) \nset annotate 0\necho c\\n\n"
      "show prompt\necho x \\\ny\\n\nbogus\n\necho end\\n\n";
  const std::string expected =
      "(brix) a\n"
      "(brix) \n\032\032pre-prompt\n(brix) \n\032\032prompt\n\n\032\032post-prompt\nb\n"
      "\n\032\032pre-prompt\n(brix) \n\032\032prompt\n\n\032\032post-prompt\n"
      // The prompt set while annotated survives their removal.
      "\n\032\032pre-prompt\n(p) \n\032\032prompt\n\n\032\032post-prompt\n"
      "(p) c\n(p) Brix's prompt is \"(p) \".\n"
      // A continued line shows an empty prompt and runs as one command.
      "(p) x y\n"
      // An empty line repeats the failed command.
      "(p) (p) (p) end\n(p) ";
  const std::string errors = "Undefined command: \"bogus\".  Try \"help\".\n"
                             "Undefined command: \"bogus\".  Try \"help\".\n";
  RunResult event_loop = brix(script);
  RunResult plain = brix(script, {"--noasync"});
  EXPECT_EQ(event_loop.status, 0);
  EXPECT_EQ(plain.status, 0);
  EXPECT_TEXT(expected, event_loop.out);
  EXPECT_TEXT(expected, plain.out);
  EXPECT_EQ(event_loop.err, errors);
  EXPECT_EQ(plain.err, errors);
}

TEST(Console, EndOfInputOnAPipeQuits) {
  RunResult r = brix("echo one\\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "(brix) one\n(brix) ");
  r = brix("quit 3\necho never\n");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "(brix) ");
}

TEST(Console, AClosedStandardInputEndsTheSession) {
  RunResult r = tesk_testing::run(
      "/bin/sh", {"-c", "exec \"$0\" -nx -q <&-", tesk_testing::bin("m68k-brix")});
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.out, "(brix) error detected on stdin\n");
}

TEST(Console, LoggingCopiesRedirectsAndReports) {
  ScratchDir dir;
  RunResult r = brix(
      "set logging on\necho copied\\n\nset logging on\nset logging off\nset logging off\n"
      "set logging redirect on\nset logging overwrite on\nset logging on other.txt\n"
      "echo hidden\\n\nshow logging\nset logging file third.txt\nshow logging\n"
      "set logging off\nset logging\nshow logging\n",
      {}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TEXT("(brix) Copying output to brix.txt.\n"
              "(brix) copied\n"
              "(brix) Already logging to brix.txt.\n"
              "(brix) Done logging to brix.txt.\n"
              // Off when not logging says nothing.
              "(brix) (brix) (brix) (brix) Redirecting output to other.txt.\n"
              "Done logging to other.txt.\n"
              "(brix) \"set logging\" lets you log output to a file.\n"
              "Usage: set logging on [FILENAME]\n"
              "       set logging off\n"
              "       set logging file FILENAME\n"
              "       set logging overwrite [on|off]\n"
              "       set logging redirect [on|off]\n"
              "(brix) Future logs will be written to third.txt.\n"
              "Logs will overwrite the log file.\n"
              "Output will be sent only to the log file.\n"
              "(brix) ",
              r.out);
  EXPECT_EQ(tesk_testing::read_file(dir.file("brix.txt")),
            "(brix) copied\n(brix) Already logging to brix.txt.\n(brix) ");
  EXPECT_EQ(tesk_testing::read_file(dir.file("other.txt")),
            "(brix) hidden\n"
            "(brix) Currently logging to \"other.txt\".\n"
            "Logs will overwrite the log file.\n"
            "Output will be sent only to the log file.\n"
            "(brix) (brix) Currently logging to \"other.txt\".\n"
            "Future logs will be written to third.txt.\n"
            "Logs will overwrite the log file.\n"
            "Output will be sent only to the log file.\n"
            "(brix) ");
  // Appending adds to what is there; overwriting starts afresh.
  brix("set logging on\necho again\\n\n", {}, dir.path());
  EXPECT_EQ(tesk_testing::read_file(dir.file("brix.txt")),
            "(brix) copied\n(brix) Already logging to brix.txt.\n(brix) (brix) again\n(brix) ");
  brix("set logging overwrite on\nset logging on\necho fresh\\n\n", {}, dir.path());
  EXPECT_EQ(tesk_testing::read_file(dir.file("brix.txt")), "(brix) fresh\n(brix) ");
  // Switching interpreters for one command keeps the log in place.
  brix("set logging on\ninterpreter-exec mi \"-brix-version\"\n"
       "interpreter-exec console \"print 1\"\nprint 2\n",
       {}, dir.path());
  std::string log = tesk_testing::read_file(dir.file("brix.txt"));
  EXPECT_NE(log.find("$1 = 1\n(brix) $2 = 2\n"), std::string::npos) << log;
}

TEST(Console, LogFilesAreNeverWrittenThroughALink) {
  ScratchDir dir;
  std::string target = dir.write("target", "precious\n");
  // Appending or overwriting, a link (dangling or not) is replaced by a new
  // file that holds the log.
  for (const char *mode : {"", "set logging overwrite on\n"}) {
    for (const char *points_to : {"target", "nowhere"}) {
      std::string link = dir.file("log");
      ::unlink(link.c_str());
      ASSERT_EQ(::symlink(points_to, link.c_str()), 0);
      RunResult r = brix(std::string(mode) + "set logging on log\necho x\\n\n", {}, dir.path());
      EXPECT_EQ(r.err, "") << mode << points_to;
      EXPECT_EQ(tesk_testing::read_file(target), "precious\n");
      EXPECT_NE(::access(dir.file("nowhere").c_str(), F_OK), 0);
      struct stat st {};
      ASSERT_EQ(::lstat(link.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode)) << mode << points_to;
      EXPECT_EQ(tesk_testing::read_file(link), "(brix) x\n(brix) ") << mode << points_to;
    }
  }
  // A pipe takes no log (nor does the debugger wait for a reader of it); a
  // character device takes it in place, never replaced by a file.
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
  RunResult r = brix("set logging on pipe\nset logging overwrite on\nset logging on pipe\n", {},
                     dir.path());
  EXPECT_EQ(r.err, "set logging: not a regular file.\nset logging: not a regular file.\n");
  ASSERT_NE(tesk_testing::make_device(dir.file("null"), tesk_testing::Device::null), "");
  r = brix("set logging on null\necho n\\n\n", {}, dir.path());
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "(brix) Copying output to null.\n(brix) n\n(brix) ");
  r = brix("set logging overwrite on\nset logging on null\n", {}, dir.path());
  EXPECT_EQ(r.err, "");
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("null").c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  // An unwritable place is an error naming the command, and logging stays off.
  r = brix("set logging on /nonexistent/dir/log\nshow logging\n");
  EXPECT_EQ(r.err, "set logging: No such file or directory.\n");
  EXPECT_NE(r.out.find("Future logs will be written to /nonexistent/dir/log."), std::string::npos)
      << r.out;
}

}  // namespace
