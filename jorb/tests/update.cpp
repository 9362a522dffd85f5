// JorbUpdate: a file opened for both reading and writing, as a debugger
// opens the program it may patch.  Closing it changes exactly the bytes
// written through it, keeps every other byte (symbol and string tables
// included), and a write-back the library cannot do safely is refused with
// the file left as it was.  The program is a little-endian MIPS executable
// made by clang and lld.
#include "format-support.h"
#include "jorb/mips/mips.h"
#include "jorb/simple-formats.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char program_source[] = R"(
int table[4] = {1, 2, 3, 4};
int counter;
int add(int a, int b) { return a + b; }
void __start(void) { counter = add(table[0], table[1]); for (;;) {} }
)";

// The names in DIR, in order.
std::vector<std::string> entries(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = ::opendir(dir.c_str())) {
    while (dirent *e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct stat stat_of(const std::string &path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

class JorbUpdate : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    program_ = new fmt_test::ScratchDir;
    const std::string &dir = program_->path();
    fmt_test::write_file(dir + "/prog.c", program_source);
    std::string out;
    int status = fmt_test::run("cd " + dir + " && clang --target=mipsel-elf -march=mips32 -O1 -c prog.c -o prog.o" +
                                   " && ld.lld -e __start prog.o -o prog",
                               &out);
    if (status != 0) build_error_ = "clang or lld cannot make a mipsel-elf program: " + out;
  }
  static void TearDownTestSuite() {
    delete program_;
    program_ = nullptr;
  }

  void SetUp() override {
    ASSERT_EQ(build_error_, "");
    fmt_test::use_vectors(jorb_mips_family_vectors, jorb_mips_default_vector);
    original_ = fmt_test::read_file(program_->file("prog"));
    ASSERT_GT(original_.size(), 0u);
  }

  // A copy of the program of its own for the test, with mode MODE.
  std::string copy(const std::string &name, mode_t mode = 0755) {
    std::string path = work_.file(name);
    fmt_test::write_file(path, original_);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
  }

  // A handle on PATH opened for update under NAME (PATH itself when empty).
  jorb *open_for_update(const std::string &path, const std::string &name = "") {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    names_.push_back(name.empty() ? path : name);
    jorb *j = jorb_fdopenr(names_.back().c_str(), nullptr, fd);
    EXPECT_NE(j, nullptr);
    if (j == nullptr) return nullptr;
    EXPECT_EQ(j->direction, both_direction);
    EXPECT_TRUE(jorb_check_format(j, jorb_object)) << jorb_errmsg(jorb_get_error());
    return j;
  }

  static fmt_test::ScratchDir *program_;
  static std::string build_error_;
  fmt_test::ScratchDir work_;
  std::string original_;
  std::vector<std::string> names_{};  // the handles keep their names' storage
};

fmt_test::ScratchDir *JorbUpdate::program_ = nullptr;
std::string JorbUpdate::build_error_;

std::string contents(jorb *j, asection *s) {
  std::string bytes(static_cast<std::size_t>(s->_raw_size), '\0');
  EXPECT_TRUE(jorb_get_section_contents(j, s, bytes.data(), 0, s->_raw_size)) << s->name;
  return bytes;
}

long symbol_count(jorb *j) {
  long bound = jorb_get_symtab_upper_bound(j);
  EXPECT_GT(bound, 0);
  std::vector<asymbol *> syms(static_cast<std::size_t>(bound) / sizeof(asymbol *) + 1);
  return jorb_canonicalize_symtab(j, syms.data());
}

TEST_F(JorbUpdate, ClosingChangesOnlyTheBytesWritten) {
  std::string path = copy("prog", 0750);
  jorb *j = open_for_update(path);
  ASSERT_NE(j, nullptr);
  asection *data = jorb_get_section_by_name(j, ".data");
  ASSERT_NE(data, nullptr);
  ASSERT_GE(data->_raw_size, 16u);
  EXPECT_GT(symbol_count(j), 0);

  // Two writes that overlap, and one far from them in the code.
  const std::string first("\x63\x00\x00\x00", 4), second("\x11\x22\x33\x44", 4);
  ASSERT_TRUE(jorb_set_section_contents(j, data, first.data(), 0, 4));
  ASSERT_TRUE(jorb_set_section_contents(j, data, second.data(), 2, 4));
  asection *text = jorb_get_section_by_name(j, ".text");
  ASSERT_NE(text, nullptr);
  const std::string nop(4, '\0');
  ASSERT_TRUE(jorb_set_section_contents(j, text, nop.data(), 8, 4));

  // The handle reads what it will write; the file has not changed yet.
  std::string want_data = original_.substr(static_cast<std::size_t>(data->filepos), 16);
  want_data.replace(0, 2, first.substr(0, 2));
  want_data.replace(2, 4, second);
  EXPECT_EQ(contents(j, data).substr(0, 16), want_data);
  EXPECT_EQ(fmt_test::read_file(path), original_);

  // Its layout stays, and nothing goes past the file's end.
  EXPECT_FALSE(jorb_set_section_size(j, data, data->_raw_size + 4));
  ASSERT_EQ(jorb_seek(j, static_cast<file_ptr>(original_.size() - 2), SEEK_SET), 0);
  EXPECT_EQ(jorb_bwrite(nop.data(), 4, j), 0u);
  EXPECT_EQ(jorb_get_error(), jorb_error_bad_value);

  const auto data_at = static_cast<std::size_t>(data->filepos), text_at = static_cast<std::size_t>(text->filepos);
  ASSERT_TRUE(jorb_close(j)) << jorb_errmsg(jorb_get_error());
  std::string want = original_;
  want.replace(data_at, 6, want_data.substr(0, 6));
  want.replace(text_at + 8, 4, nop);
  std::string now = fmt_test::read_file(path);
  ASSERT_EQ(now.size(), want.size());
  for (std::size_t i = 0; i < want.size(); i++) ASSERT_EQ(now[i], want[i]) << "byte " << i;
  EXPECT_EQ(stat_of(path).st_mode & 07777, 0750u);
  EXPECT_EQ(entries(work_.path()), std::vector<std::string>{"prog"});

  // The file written reads back as the program with its symbols.
  jorb *back = jorb_openr(path.c_str(), nullptr);
  ASSERT_NE(back, nullptr);
  ASSERT_TRUE(jorb_check_format(back, jorb_object));
  EXPECT_GT(symbol_count(back), 0);
  jorb_close(back);
}

// Closing a handle that only read writes nothing: the very file stays,
// byte for byte.
TEST_F(JorbUpdate, ClosingAfterOnlyReadingLeavesTheFile) {
  for (bool update : {true, false}) {
    SCOPED_TRACE(update ? "opened for update" : "opened for reading");
    std::string path = copy(update ? "updated" : "read");
    struct stat before = stat_of(path);
    jorb *j = update ? open_for_update(path) : jorb_openr(path.c_str(), nullptr);
    ASSERT_NE(j, nullptr);
    if (!update) ASSERT_TRUE(jorb_check_format(j, jorb_object));
    for (asection *s = j->sections; s != nullptr; s = s->next)
      if ((s->flags & SEC_HAS_CONTENTS) != 0) contents(j, s);
    EXPECT_GT(symbol_count(j), 0);
    ASSERT_TRUE(jorb_close(j)) << jorb_errmsg(jorb_get_error());
    EXPECT_EQ(fmt_test::read_file(path), original_);
    struct stat after = stat_of(path);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  }
}

// A new file put in the name's place would replace a link or another file;
// the write-back is refused and the handle stays the caller's to let go.
TEST_F(JorbUpdate, RefusedWriteBackLeavesEveryFileAsItWas) {
  struct Case {
    const char *what;
    const char *message;
  } cases[] = {
      {"link", "not written back: it is a symbolic link"},
      {"replaced", "not written back: the name no longer leads to the file opened"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string target = copy(std::string(c.what) + "-target");
    std::string name = work_.file(std::string(c.what) + "-name");
    if (std::string(c.what) == "link") ASSERT_EQ(::symlink(target.c_str(), name.c_str()), 0);
    jorb *j = open_for_update(target, name);
    ASSERT_NE(j, nullptr);
    if (std::string(c.what) == "replaced") fmt_test::write_file(name, "another file");
    asection *data = jorb_get_section_by_name(j, ".data");
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(jorb_set_section_contents(j, data, "\x63\x00\x00\x00", 0, 4));

    fmt_test::CollectMessages messages;
    EXPECT_FALSE(jorb_close(j));
    EXPECT_EQ(jorb_get_error(), jorb_error_invalid_operation);
    EXPECT_EQ(fmt_test::messages(), name + ": " + c.message + "\n");
    EXPECT_TRUE(jorb_close_all_done(j));
    EXPECT_EQ(fmt_test::read_file(target), original_);
    for (const std::string &e : entries(work_.path())) EXPECT_NE(e.rfind(".jorb", 0), 0u) << e;
    if (std::string(c.what) == "link") EXPECT_TRUE(S_ISLNK(stat_of(name).st_mode));
    if (std::string(c.what) == "replaced") EXPECT_EQ(fmt_test::read_file(name), "another file");
  }
}

// S-records hold their bytes as text: a change cannot be made in place, so
// it is refused and the file stays.
TEST_F(JorbUpdate, FormatsNotHoldingContentsAsReadRefuseWrites) {
  static const jorb_target *const list[] = {&jorb_srec_vec, nullptr};
  fmt_test::use_vectors(list);
  std::string path = work_.file("image.srec");
  const std::string text = fmt_test::write_one(&jorb_srec_vec, "image", 0x100, "0123456789abcdef");
  fmt_test::write_file(path, text);
  jorb *j = open_for_update(path);
  ASSERT_NE(j, nullptr);
  ASSERT_NE(j->sections, nullptr);
  EXPECT_FALSE(jorb_set_section_contents(j, j->sections, "zz", 0, 2));
  EXPECT_EQ(jorb_get_error(), jorb_error_invalid_operation);
  EXPECT_TRUE(jorb_close(j));
  EXPECT_EQ(fmt_test::read_file(path), text);
}

}  // namespace
