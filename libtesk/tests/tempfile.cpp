// The temporary directory's choice, and unique temporary files made
// exclusively.
#include "libtesk/tempfile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "libtesk/tests/scratch-dir.h"

namespace {

namespace fs = std::filesystem;

// The order matters: a character's place is its digit in base 62, so a is 0, z is 25, A is 26 and
// 9 is 61. The two conversions below predict real names only while this order matches the
// library's.
constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// The directory choice is made once per process, so each case runs in a
// child process of its own.  CHECK returns an empty string or what is wrong.
void in_child(const std::function<std::string()> &check) {
  // The problem is written to stderr, which has to match the empty pattern, so a failed check
  // shows its text in the test's report.
  EXPECT_EXIT(
      {
        std::string problem = check();
        std::fputs(problem.c_str(), stderr);
        std::_Exit(problem.empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "^$");
}

std::string expect_dir(const std::string &want) {
  std::string got = pick_temp_dir();
  return got == want ? "" : "chose \"" + got + "\", wanted \"" + want + "\"";
}

TEST(TempDirDeath, FirstUsableCandidateWins) {
  ScratchDir a, b, c;
  std::string file = a.path() + "/plain";
  std::ofstream(file) << "x";
  // TMPDIR names nothing, while TMP and TEMP are both usable, so this also shows that TMP comes
  // before TEMP.
  in_child([&] {
    ::setenv("TMPDIR", (a.path() + "/missing").c_str(), 1);
    ::setenv("TMP", b.path().c_str(), 1);
    ::setenv("TEMP", c.path().c_str(), 1);
    return expect_dir(b.path() + "/");
  });
  in_child([&] {
    ::setenv("TMPDIR", file.c_str(), 1);  // not a directory
    ::unsetenv("TMP");
    ::setenv("TEMP", c.path().c_str(), 1);
    return expect_dir(c.path() + "/");
  });
  in_child([&] {
    ::setenv("TMPDIR", (a.path() + "/").c_str(), 1);  // a '/' is added all the same
    return expect_dir(a.path() + "//");
  });
  in_child([&] {
    ::unsetenv("TMPDIR");
    ::unsetenv("TMP");
    ::unsetenv("TEMP");
    // The answer depends on the machine, so the same access test is made here in the expected
    // order: "/var/tmp/" where that folder is usable, and "./" when none of the three is.
    for (const char *d : {"/var/tmp", "/usr/tmp", "/tmp"})
      if (::access(d, R_OK | W_OK | X_OK) == 0)
        return expect_dir(std::string(d) + "/");
    return expect_dir("./");
  });
}

TEST(TempDirDeath, ChoiceIsKeptForTheProcess) {
  ScratchDir a, b;
  in_child([&] {
    ::setenv("TMPDIR", a.path().c_str(), 1);
    const char *first = pick_temp_dir();
    ::setenv("TMPDIR", b.path().c_str(), 1);
    // The pointers are compared, not the text: the second call must hand back the very same string
    // although TMPDIR has changed.
    if (pick_temp_dir() != first)
      return std::string("a new string on the second call");
    return expect_dir(a.path() + "/");
  });
}

TEST(TempDirDeath, UnwritableDirectoryIsSkipped) {
  ScratchDir a, b;
  ::chmod(a.path().c_str(), 0500);
  // Permissions do not bind the super-user: run as it, the choice is made
  // by an unprivileged user, who owns the directory that is to be taken.
  const bool root = ::geteuid() == 0;
  constexpr uid_t nobody = 65534;
  if (root)
    ASSERT_EQ(::chown(b.path().c_str(), nobody, nobody), 0);
  in_child([&] {
    // The group is changed first, since a process that has given up the super-user's id may no
    // longer change its group. This happens in the child, so the parent keeps its rights for
    // cleaning up.
    if (root && (::setgid(nobody) != 0 || ::setuid(nobody) != 0))
      return std::string("cannot become an unprivileged user");
    ::setenv("TMPDIR", a.path().c_str(), 1);
    ::setenv("TMP", b.path().c_str(), 1);
    return expect_dir(b.path() + "/");
  });
  ::chmod(a.path().c_str(), 0700);
}

TEST(TempFileDeath, FilesAreNewDistinctAndPrivate) {
  ScratchDir d;
  in_child([&] {
    ::setenv("TMPDIR", d.path().c_str(), 1);
    ::umask(022);
    // The set holds a repeated name once, so 50 entries at the end mean 50 distinct files.
    std::set<std::string> names;
    for (int i = 0; i < 50; ++i) {
      char *p = make_unique_temp_file(i % 2 ? ".o" : nullptr);
      std::string path = p;
      std::free(p);
      std::string name = path.substr(d.path().size() + 1);
      // Odd rounds ask for a suffix. A name is "cc", six letters and then ".o" or nothing, so 10
      // or 8 characters; searching from index 2, the first character outside the alphabet is the
      // dot at index 8, or there is none.
      if (path.compare(0, d.path().size() + 1, d.path() + "/") != 0 || name.compare(0, 2, "cc") != 0 ||
          name.size() != (i % 2 ? 10u : 8u) ||
          name.find_first_not_of(letters, 2) != (i % 2 ? 8u : std::string::npos))
        return "unexpected name " + path;
      if (i % 2 && name.substr(8) != ".o")
        return "suffix lost in " + path;
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0)
        return "not an empty file: " + path;
      // The mask takes in the set-id and sticky bits as well as the permissions, so none of those
      // may be set either.
      if ((st.st_mode & 07777) != 0600)
        return "mode is not 0600: " + path;
      names.insert(path);
    }
    return names.size() == 50 ? std::string() : std::string("names repeat");
  });
}

TEST(MkstempWithSuffix, RejectsTemplatesWithoutSixXs) {
  // The six X's must stand right before a suffix of the given length. "ccXXXXXX.o" with length 0
  // fails because its last six characters are "XXXX.o", and "XXXXXX.o" with length 3 because only
  // five characters remain.
  struct Case {
    const char *tmpl;
    int suffix_len;
  } cases[] = {{"XXXXX", 0}, {"ccXXXXX.o", 2}, {"ccXXXXXX.o", 0}, {"ccXXXXXY", 0},
               {"XXXXXX.o", 3}, {"XXXXXX", -1}, {"", 0}};
  for (const auto &c : cases) {
    std::string t = c.tmpl;
    EXPECT_EQ(mkstemp_with_suffix(t.data(), c.suffix_len), -1) << c.tmpl;
    // A rejected template is left as it was, unlike one whose file could not be created.
    EXPECT_EQ(t, c.tmpl);
  }
}

// Reads six letters as a base 62 number with the least digit first: "baaaaa" is 1 and "abaaaa" is
// 62.
std::uint64_t letters_value(const std::string &six) {
  std::uint64_t v = 0;
  for (int i = 5; i >= 0; --i)
    v = v * 62 + std::uint64_t(std::strchr(letters, six[std::size_t(i)]) - letters);
  return v;
}

// The inverse of letters_value. Only six digits are kept, so a value of 62^6 or more wraps round.
std::string letters_of(std::uint64_t v) {
  std::string s;
  for (int i = 0; i < 6; ++i, v /= 62)
    s.push_back(letters[v % 62]);
  return s;
}

// The next call starts at the last name's counter plus the process id; a
// file already there is never opened, and the name after it is 7777 further.
TEST(MkstempWithSuffix, TakenNamesAreSkippedNeverReused) {
  ScratchDir d;
  std::string first = d.path() + "/ccXXXXXX.s";
  int fd = mkstemp_with_suffix(first.data(), 2);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // The call wrote the chosen name into the string itself; the offset skips the directory and
  // "/cc".
  std::uint64_t last = letters_value(first.substr(d.path().size() + 3, 6));
  // With a last value of 5000 and process id 100, 5100 is occupied here and the second call must
  // settle on 12877. Another call in this process between the two would spoil the prediction.
  std::uint64_t next = last + std::uint64_t(::getpid());
  std::string taken = d.path() + "/cc" + letters_of(next) + ".s";
  std::ofstream(taken) << "keep me";

  std::string second = d.path() + "/ccXXXXXX.s";
  fd = mkstemp_with_suffix(second.data(), 2);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(second, d.path() + "/cc" + letters_of(next + 7777) + ".s");
  EXPECT_EQ(::write(fd, "new", 3), 3);
  ::close(fd);
  std::ifstream in(taken);
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "keep me");
}

TEST(MkstempWithSuffix, OpensForReadingAndWriting) {
  ScratchDir d;
  std::string t = d.path() + "/ccXXXXXX";
  int fd = mkstemp_with_suffix(t.data(), 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::write(fd, "abc", 3), 3);
  // The write left the offset at 3, so without going back the read would find the end of the file.
  EXPECT_EQ(::lseek(fd, 0, SEEK_SET), 0);
  char buf[4] = {};
  EXPECT_EQ(::read(fd, buf, 3), 3);
  EXPECT_STREQ(buf, "abc");
  ::close(fd);
}

TEST(MkstempWithSuffix, NoNameInAMissingDirectoryEmptiesTheTemplate) {
  ScratchDir d;
  std::string t = d.path() + "/no/such/ccXXXXXX";
  EXPECT_EQ(mkstemp_with_suffix(t.data(), 0), -1);
  // The name is cleared on this failure, so a caller who missed the -1 is left with an empty
  // string and not a plausible path.
  EXPECT_EQ(t[0], '\0');
}

}  // namespace
