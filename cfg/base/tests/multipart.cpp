// Output files of named parts: the order of parts, errors, one write per
// file, and staging at shutdown that commits only after success.
#include <gtest/gtest.h>

#include <dirent.h>
#include <cstring>
#include <sys/stat.h>

#include "cfg/base/multipart-stream.h"
#include "testing/run.h"

using cfg::MultipartStream;

namespace {

// Runs F and returns the details of the exception it throws. The text "no exception" makes a
// missing throw visible in the comparison.
std::string details(const std::function<void()> &f) {
  try {
    f();
  } catch (const cfg::Exception &e) {
    return e.getDetails();
  }
  return "no exception";
}

// Counts everything in DIR except the two standard dot entries, so temporary files show up even if
// their names start with a dot.
int entries(const std::string &dir) {
  int n = 0;
  DIR *d = opendir(dir.c_str());
  while (dirent *e = readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ++n;
  closedir(d);
  return n;
}

}  // namespace

TEST(MultipartStream, PartsInListOrder) {
  tesk_testing::ScratchDir dir;
  {
    // There is no call to serialize: the file is written when the stream is destroyed at the end
    // of this block, so it can be read only after that.
    MultipartStream s(dir.file("x.txt"));
    s.createPart("header").createPart("body").createPart("footer");
    s.movePart("body") << "B";
    s.movePart("header") << "H" << 1;
    // -2u is unsigned and wraps around to 4294967294, which is the number expected in the file.
    s.movePart("footer") << std::string("F") << -2u;
  }
  EXPECT_EQ("H1BF4294967294", tesk_testing::read_file(dir.file("x.txt")));
  EXPECT_EQ(1, entries(dir.path()));
}

TEST(MultipartStream, CreatePartBeforeAndAfter) {
  tesk_testing::ScratchDir dir;
  MultipartStream s(dir.file("order"));
  s.createPart("a").createPart("c");
  // A new part goes after the current one, or before it when the second argument is true, and then
  // becomes the current part. The list is now a, b, c, and "2" goes into b.
  s.movePart("c").createPart("b", true) << "2";
  s.movePart("a") << "1";
  s.movePart("c") << "3";
  EXPECT_EQ("The part \"b\" is already created.", details([&] { s.createPart("b"); }));
  s << "!";  // the current part is still c
  // a2 is placed directly after a, ahead of b, which gives a, a2, b, c and the text "1+23!".
  s.movePart("a").createPart("a2") << "+";
  EXPECT_TRUE(s.serialize());
  EXPECT_EQ("1+23!", tesk_testing::read_file(dir.file("order")));
}

TEST(MultipartStream, Errors) {
  MultipartStream s;
  EXPECT_EQ("Invalid operation against an invalid object", details([&] { s << "x"; }));
  EXPECT_EQ("Empty filename should not be allowed.", details([&] { s.setFilename(""); }));
  EXPECT_EQ("Invalid object can not perform the request.", details([&] { s.serialize(); }));
  EXPECT_EQ("Empty identifier was passed as a name of part.", details([&] { s.movePart(""); }));
  EXPECT_EQ("Unknown part [p] specified.", details([&] { s.movePart("p"); }));
  // An empty name throws nothing here but makes the stream invalid. From then on writing, creating
  // and moving all report the invalid stream instead of their own errors.
  s.createPart("");
  EXPECT_EQ("Operation was performed against an invalid stream.", details([&] { s << "x"; }));
  EXPECT_EQ("Operation was performed against an invalid stream.", details([&] { s.createPart("z"); }));
  EXPECT_EQ("Operation was performed against an invalid stream.", details([&] { s.movePart("z"); }));
}

TEST(MultipartStream, SerializeOnceAndOutputSwitch) {
  tesk_testing::ScratchDir dir;
  MultipartStream s(dir.file("once"));
  EXPECT_TRUE(s.serialize());  // no part: an empty file
  EXPECT_EQ("", tesk_testing::read_file(dir.file("once")));
  // A second call finds the file already written and returns false without writing again.
  EXPECT_FALSE(s.serialize());
  {
    // The block also covers destruction: with output disabled, neither serialize nor the
    // destructor may create the file, so it is looked up only afterwards.
    MultipartStream off(dir.file("off"));
    off.createPart("p") << "text";
    off.disableOutput();
    EXPECT_FALSE(off.serialize());
  }
  struct stat st;
  EXPECT_NE(0, stat(dir.file("off").c_str(), &st));
}

TEST(MultipartStream, UnopenableFileIsReportedOnce) {
  tesk_testing::ScratchDir dir;
  MultipartStream s(dir.file("missing/dir/f"));
  s.createPart("p") << "x";
  EXPECT_EQ("File could not open [" + dir.file("missing/dir/f") + "]", details([&] { s.serialize(); }));
  // The failure switches output off, so the destructor does not try the same file again and throw
  // a second time.
  EXPECT_FALSE(s.isOutputEnabled());
  MultipartStream d(dir.path());  // a directory is no file
  EXPECT_EQ("File could not open [" + dir.path() + "]", details([&] { d.serialize(); }));
  EXPECT_EQ(0, entries(dir.path()));
}

TEST(MultipartStream, ShutdownStagesAndOnlySuccessCommits) {
  tesk_testing::ScratchDir dir;
  MultipartStream a(dir.file("a")), b(dir.file("b"));
  a.createPart("p") << "A";
  b.createPart("p") << "B";
  cfg::ShutdownEvent ok;
  // The event reaches both streams without naming them. Each prepares its file under another name,
  // so there are two entries while the target "a" does not exist yet.
  cfg::Event<cfg::ShutdownEvent>::raise(ok);
  // Prepared beside their targets, but not yet in place.
  EXPECT_EQ(2, entries(dir.path()));
  struct stat st;
  EXPECT_NE(0, stat(dir.file("a").c_str(), &st));
  MultipartStream::commitStaged();
  EXPECT_EQ("A", tesk_testing::read_file(dir.file("a")));
  EXPECT_EQ("B", tesk_testing::read_file(dir.file("b")));

  a.movePart("p") << "again";
  cfg::ShutdownEvent failed;
  // A non-zero exit code stands for a failed run. After the discard the committed "A" is
  // unchanged, no extra entry is left, and output is off, so destroying the stream cannot
  // overwrite the file either.
  failed.exitcode = 1;
  cfg::Event<cfg::ShutdownEvent>::raise(failed);
  MultipartStream::discardStaged();
  EXPECT_FALSE(a.isOutputEnabled());
  EXPECT_EQ("A", tesk_testing::read_file(dir.file("a")));
  EXPECT_EQ(2, entries(dir.path()));
}

TEST(SpecialtyFile, OwnedByTheRuntimeObjectTable) {
  auto *table = cfg::Singleton<cfg::RuntimeObjectTable>::getInstance();
  // Construction alone enters the object in the table and deletion takes it out again; the test
  // never adds or removes it.
  auto *f = new cfg::SpecialtyFile;
  EXPECT_EQ(f, table->getInstance<cfg::SpecialtyFile>());
  EXPECT_FALSE(f->isDirty());
  delete f;
  EXPECT_EQ(nullptr, table->getInstance<cfg::SpecialtyFile>());
  // One still there when the table's objects go goes with them.
  struct Watched : cfg::SpecialtyFile {
    explicit Watched(bool *gone) : gone(gone) {}
    ~Watched() override { *gone = true; }
    bool *gone;
  };
  bool gone = false;
  auto *w = new Watched(&gone);
  EXPECT_EQ(w, table->getInstance<Watched>());
  // The table deletes the object itself, so w must not be deleted or used after this call.
  table->deleteInstances();
  EXPECT_TRUE(gone);
}
