// The components' phases and options, and the framework's main routine: exit
// codes, failing bodies and fatal exits, and the files a run leaves.
#include <gtest/gtest.h>

#include <stdexcept>

#include "cfg/base/component.h"
#include "cfg/base/directory.h"
#include "cfg/base/message.h"
#include "cfg/base/multipart-stream.h"
#include "cfg/base/singleton.h"
#include "testing/run.h"

using namespace cfg;

namespace {

// Shared by the Traced components of a test; run() clears it first, so each expected string covers
// one run.
std::string trace;

// Reads the option named like itself, activates itself when it is given and
// records every phase in the trace.
struct Traced : Component {
  Traced(int order, const char *n) : Component(order), name(n) {}
  using Component::body;
  using Component::parseOption;
  void parseOption(Directory &) override {
    trace += name + "p ";
    // The number of values sets the number of activations: "-b 1 2" activates twice, while a bare
    // "-c" has no values and is raised to one by the max below.
    int times = static_cast<int>(getOption(name.c_str()).countValues());
    if (checkOption(name.c_str()))
      for (int i = 0; i < std::max(1, times); ++i) activateComponent(this);
  }
  void body(Directory &) override {
    trace += name + "b ";
    if (failBody) ExceptionMessage("body of %", "body of %") << name << ExceptionMessage::throwException;
  }
  void onFatalExit() override {
    trace += name + "f ";
    // Thrown after the trace entry is made, so the trace shows that the handler was entered even
    // when it fails.
    if (failExit) ExceptionMessage("exit of %", "exit of %") << name << ExceptionMessage::throwException;
  }
  std::string name;
  bool failBody = false;
  bool failExit = false;
};

// The store is one object for the whole process, so options left by an earlier test must be
// cleared before the new ones are parsed.
OptionParameter &storeWith(std::vector<std::string> args) {
  OptionParameter *store = Singleton<OptionParameter>::getInstance();
  store->clear();
  store->parseParameters(args);
  return *store;
}

// A cfg exception ends up as the last trace item, in brackets, which lets one string check both
// the order of the phases and the error. Other exception types pass through to the test.
std::string run(std::vector<std::string> args) {
  trace.clear();
  try {
    Component::executeComponents(storeWith(args));
  } catch (const Exception &e) {
    trace += "[" + e.getDetails() + "]";
  }
  return trace;
}

// Language and message switches are process-wide. Restoring them in a destructor also covers a
// test that leaves early, so later tests compare against English text without extra output.
struct Reset {
  ~Reset() {
    Message::selectLanguage(0);
    VerboseMessage::disable();
    DebugMessage::disable();
  }
};

}  // namespace

TEST(Component, PhasesInOrder) {
  // c is constructed first but parses last, because the order number decides; a and b share the
  // number 2 and keep their construction order.
  Traced c(8, "c"), a(2, "a"), b(2, "b");
  // a is activated before c because it parses first, although "-c" comes first on the command
  // line.
  EXPECT_EQ("ap bp cp ab cb ", run({"-c", "-a"}));  // activation order
  EXPECT_EQ("ap bp cp bb bb ", run({"-b", "1", "2"}));  // activated twice: runs twice
  EXPECT_EQ("ap bp cp ", run({}));
}

TEST(Component, UnknownOptionRunsFatalExitOfActivatedOnly) {
  Reset reset;
  Traced a(2, "a"), b(3, "b");
  // The unknown option is reported after every component has parsed, and before any body runs.
  // Only a was activated, so b gets no fatal exit.
  EXPECT_EQ("ap bp af [Unknown option [-zz] found.]", run({"-a", "-zz"}));
  Message::selectLanguage(1);
  // A bare word is kept under the name "#default", so with no component reading it, it is reported
  // as an unknown option with its value.
  EXPECT_EQ("ap bp [不明なオプションが指定された : -#default \"x\"]", run({"x"}));
}

TEST(Component, FailingBodyStopsLaterOnes) {
  Traced a(1, "a"), b(2, "b"), c(3, "c");
  b.failBody = true;
  // The failing component gets its own fatal exit too, whereas c, activated but not yet started,
  // gets neither body nor fatal exit.
  EXPECT_EQ("ap bp cp ab bb af bf [body of b]", run({"-a", "-b", "-c"}));
}

TEST(Component, FailingFatalExitDoesNotStopTheOthers) {
  Traced a(1, "a"), b(2, "b");
  b.failBody = true;
  a.failExit = true;
  testing::internal::CaptureStderr();
  std::string t = run({"-a", "-b"});
  std::string err = testing::internal::GetCapturedStderr();
  // The error thrown by a's handler goes to standard error; b's handler still runs, and the caller
  // still receives the body's exception.
  EXPECT_EQ("ap bp ab bb af bf [body of b]", t);
  EXPECT_EQ("[Internal error] onFatalExit threw an exception! : exit of a\n", err);
}

TEST(Component, OptionLookups) {
  storeWith({"-s", "a", "--source", "b", "-x=1"});
  // The values of the short and the long spelling are joined; when just one spelling was given, as
  // in the next lookup, its values come back alone.
  EXPECT_EQ("a b", Component::getOption("s", "source").getValues());
  EXPECT_EQ("b", Component::getOption("q", "source").getValues());
  std::string v;
  EXPECT_TRUE(Component::findOption("x", nullptr, &v));
  EXPECT_EQ("1", v);
  EXPECT_FALSE(Component::checkOption("y", "why"));
  // Holds because the lookups above have touched s, source and x, the three options given.
  // Dropping one of those lookups would change the result.
  EXPECT_TRUE(Singleton<OptionParameter>::getInstance()->checkAllUsed());
}

TEST(Component, CommonOptions) {
  Reset reset;
  Component::setBanner("BANNER");
  testing::internal::CaptureStdout();
  run({"-lj", "-le", "-h"});
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(
      "BANNER\n\nGlobal option\n -lj, --japanese : Use Japanese as default language\n"
      " -le, --english  : Use English as default language\n -v,  --verbose  : Verbose Message\n",
      out);
  // With both language options given, English is in force after the run.
  EXPECT_EQ(0u, Message::getLanguage());
  // The banner is static and would otherwise appear in the output of later tests.
  Component::setBanner("");
  testing::internal::CaptureStdout();
  run({"-v"});
  run({"--verbose"});
  // The capture spans both runs, which together print a single newline.
  EXPECT_EQ("\n", testing::internal::GetCapturedStdout());
  EXPECT_TRUE(VerboseMessage::isEnabled());
}

namespace {

struct Writer : Component {
  Writer() : Component(5) {}
  using Component::body;
  using Component::parseOption;
  void parseOption(Directory &) override {
    if (findOption("out", nullptr, &target)) activateComponent(this);
    // Assigned on every run, so the same Writer can fail in one run and succeed in the next.
    fail = checkOption("fail");
  }
  void body(Directory &) override {
    // Held in a member so that the stream outlives the body: the program's shutdown, not the end
    // of this function, decides whether the text reaches the file.
    file = std::make_unique<MultipartStream>(target);
    file->createPart("p") << "written";
    if (fail) ExceptionMessage("failed", "failed") << ExceptionMessage::throwException;
  }
  std::string target;
  bool fail = false;
  std::unique_ptr<MultipartStream> file;
};

// The argv entries point into the strings of args, which is taken by value and therefore lives
// until runProgram returns. The store is cleared because runProgram would otherwise meet the
// previous call's options.
int mainWith(std::vector<std::string> args) {
  std::vector<char *> argv{const_cast<char *>("prog")};
  for (auto &a : args) argv.push_back(a.data());
  Singleton<OptionParameter>::getInstance()->clear();
  return runProgram(static_cast<int>(argv.size()), argv.data());
}

}  // namespace

TEST(RunProgram, ExitCodesReportsAndFiles) {
  Reset reset;
  tesk_testing::ScratchDir dir;
  Writer w;
  testing::internal::CaptureStderr();
  EXPECT_EQ(1, mainWith({"-zz"}));
  EXPECT_EQ("Program failed in its process by following reason.\n  Unknown option [-zz] found.\n",
            testing::internal::GetCapturedStderr());

  testing::internal::CaptureStderr();
  EXPECT_EQ(1, mainWith({"-out", dir.file("f"), "-fail"}));
  EXPECT_EQ("Program failed in its process by following reason.\n  failed\n", testing::internal::GetCapturedStderr());
  // The stream is destroyed before the file is read, so the check also covers anything its
  // destructor might do.
  w.file.reset();
  EXPECT_EQ(std::string::npos, tesk_testing::read_file(dir.file("f")).find("written"));

  testing::internal::CaptureStderr();
  EXPECT_EQ(0, mainWith({"-out", dir.file("f"), "-debug"}));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ("written", tesk_testing::read_file(dir.file("f")));
  EXPECT_NE(std::string::npos, err.find("Component::parseOption start  - (anonymous namespace)::Writer\n"));
  EXPECT_NE(std::string::npos, err.find("Component::body finish - (anonymous namespace)::Writer\n"));
  EXPECT_NE(std::string::npos, err.find("shutdown event - exitcode(0)\n"));
  EXPECT_NE(std::string::npos, err.find("Exit code (0)\n"));

  // The next report is compared as a whole, so the debug lines switched on by "-debug" must stop
  // first.
  DebugMessage::disable();
  testing::internal::CaptureStderr();
  // The language option has taken effect by the time the unknown option is reported, so the report
  // is in Japanese.
  EXPECT_EQ(1, mainWith({"-lj", "-zz"}));
  EXPECT_EQ("プログラムは致命的なエラーにより中断されました.\n  不明なオプションが指定された : -zz\n",
            testing::internal::GetCapturedStderr());
}

TEST(RunProgram, ShutdownFailureGivesExitOne) {
  tesk_testing::ScratchDir dir;
  Writer w;
  testing::internal::CaptureStderr();
  // The parent directory does not exist, so the output cannot be put in place and the run must not
  // end with 0.
  EXPECT_EQ(1, mainWith({"-out", dir.file("no/such/dir/f")}));
  EXPECT_EQ("Program failed in its process by following reason.\n  File could not open [" + dir.file("no/such/dir/f") +
                "]\n",
            testing::internal::GetCapturedStderr());
}

namespace {

// Throws exceptions that are not cfg ones from the option phase, to reach the other handlers of
// runProgram.
struct Thrower : Component {
  Thrower() : Component(3) {}
  using Component::body;
  using Component::parseOption;
  void parseOption(Directory &) override {
    if (checkOption("runtime")) throw std::runtime_error("x");
    if (checkOption("memory")) throw std::bad_alloc();
  }
};

}  // namespace

TEST(RunProgram, OtherExceptions) {
  Thrower t;
  testing::internal::CaptureStderr();
  EXPECT_EQ(1, mainWith({"-runtime"}));
  // A general standard exception gets a fixed text without its what() string "x"; bad_alloc below
  // has a report of its own.
  EXPECT_EQ("Program filed : Unknown Exception Occured\n", testing::internal::GetCapturedStderr());
  testing::internal::CaptureStderr();
  EXPECT_EQ(1, mainWith({"-memory"}));
  EXPECT_EQ("Program failed : bad_alloc (std::bad_alloc)\n", testing::internal::GetCapturedStderr());
}
