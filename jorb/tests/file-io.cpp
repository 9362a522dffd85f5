// Reading, writing and seeking on handles: in memory, through the open-file
// cache, and on archive members.
#include "jorb/libjorb.h"
#include "jorb/read-ahead.h"
#include "test-vectors.h"
#include "testing/devices.h"
#include "testing/scratch-dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

class JorbTempFiles : public ::testing::Test {
 protected:
  void SetUp() override { jorb_test::use_test_vectors(); }
  // A file whose bytes are its index repeated.
  const char *make_file(int index, std::size_t size = 64) {
    names_.push_back(scratch_.write("f" + std::to_string(index), std::string(size, static_cast<char>('a' + index))));
    return names_.back().c_str();
  }
  std::string path(const char *name) { return scratch_.file(name); }
  // How many descriptors of this process are open on the test's files, as
  // the system lists them.
  int files_open_here() const {
    int count = 0;
    for (const auto &fd : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
      if (!ec && target.compare(0, dir_.size() + 1, dir_ + "/") == 0) count++;
    }
    return count;
  }
  tesk_testing::ScratchDir scratch_;
  const std::string &dir_ = scratch_.path();
  std::deque<std::string> names_;
};

}  // namespace

TEST(JorbInMemory, ReadPastTheEndIsTruncated) {
  jorb_test::use_test_vectors();
  std::vector<jorb_byte> bytes(20);
  for (int i = 0; i < 20; i++) bytes[i] = static_cast<jorb_byte>(i);
  jorb *j = jorb_test::open_memory(bytes);
  ASSERT_EQ(jorb_seek(j, 15, SEEK_SET), 0);
  jorb_byte buf[10] = {};
  jorb_set_error(jorb_error_no_error);
  EXPECT_EQ(jorb_bread(buf, 10, j), 5u);
  EXPECT_EQ(jorb_get_error(), jorb_error_file_truncated);
  EXPECT_EQ(buf[0], 15);
  EXPECT_EQ(buf[4], 19);
  EXPECT_EQ(jorb_tell(j), 20);
  EXPECT_EQ(jorb_bread(buf, 1, j), 0u);

  // A reading handle cannot seek past its end.
  EXPECT_EQ(jorb_seek(j, 30, SEEK_SET), -1);
  EXPECT_EQ(jorb_get_error(), jorb_error_file_truncated);
  EXPECT_EQ(jorb_tell(j), 20);
  EXPECT_EQ(jorb_seek(j, -5, SEEK_CUR), 0);
  EXPECT_EQ(jorb_tell(j), 15);
  EXPECT_EQ(jorb_seek(j, 0, SEEK_CUR), 0);
  EXPECT_EQ(jorb_flush(j), 0);
  EXPECT_EQ(jorb_get_size(j), 20);
  jorb_close(j);
}

TEST(JorbInMemory, WriteAfterSeekGrowsTheBuffer) {
  jorb_test::use_test_vectors();
  jorb *templ = jorb_test::open_memory({});
  jorb *j = jorb_create("mem", templ);
  jorb_close(templ);
  ASSERT_NE(j, nullptr);
  ASSERT_TRUE(jorb_make_writable(j));
  ASSERT_EQ(jorb_seek(j, 200, SEEK_SET), 0);
  EXPECT_EQ(jorb_bwrite("abc", 3, j), 3u);
  auto *bim = static_cast<jorb_in_memory *>(j->iostream);
  EXPECT_EQ(bim->size, 203u);
  EXPECT_EQ(bim->buffer[0], 0);
  EXPECT_EQ(bim->buffer[199], 0);
  EXPECT_EQ(std::memcmp(bim->buffer + 200, "abc", 3), 0);
  ASSERT_EQ(jorb_seek(j, 0, SEEK_SET), 0);
  EXPECT_EQ(jorb_bwrite("xy", 2, j), 2u);
  EXPECT_EQ(bim->size, 203u);
  jorb_close_all_done(j);
}

TEST_F(JorbTempFiles, CacheKeepsTenOpenAndReopensAtTheOldPosition) {
  // Files read through their streams (a mapped file needs its stream only
  // for its status).
  jorb_map_files = false;
  std::vector<jorb *> handles;
  for (int i = 0; i < 11; i++) {
    jorb *j = jorb_openr(make_file(i), nullptr);
    ASSERT_NE(j, nullptr);
    handles.push_back(j);
  }
  EXPECT_EQ(files_open_here(), 10);
  // The first file was the least recently used: the eleventh open closed it.
  EXPECT_EQ(handles[0]->iostream, nullptr);

  // Touch the second file so the third becomes the least recently used.
  jorb_byte c;
  ASSERT_EQ(jorb_bread(&c, 1, handles[1]), 1u);
  EXPECT_EQ(c, 'b');

  // Reading the first again reopens it where it was and closes the third.
  ASSERT_EQ(jorb_seek(handles[0], 7, SEEK_SET), 0);
  EXPECT_EQ(handles[2]->iostream, nullptr);
  EXPECT_NE(handles[1]->iostream, nullptr);
  ASSERT_EQ(jorb_bread(&c, 1, handles[0]), 1u);
  EXPECT_EQ(c, 'a');
  EXPECT_EQ(jorb_tell(handles[0]), 8);

  // The third file is reopened at the position recorded when it was closed.
  ASSERT_EQ(jorb_seek(handles[2], 30, SEEK_SET), 0);
  EXPECT_EQ(files_open_here(), 10);
  EXPECT_EQ(jorb_tell(handles[2]), 30);
  ASSERT_EQ(jorb_bread(&c, 1, handles[2]), 1u);
  EXPECT_EQ(c, 'c');

  for (jorb *j : handles) EXPECT_TRUE(jorb_close(j));
  EXPECT_EQ(files_open_here(), 0);
  jorb_map_files = true;
}

TEST_F(JorbTempFiles, ClosedFileReopensAtRecordedPosition) {
  std::vector<jorb *> handles;
  jorb *first = jorb_openr(make_file(0), nullptr);
  jorb_byte buf[5];
  ASSERT_EQ(jorb_bread(buf, 5, first), 5u);
  for (int i = 1; i <= 10; i++) handles.push_back(jorb_openr(make_file(i), nullptr));
  ASSERT_EQ(first->iostream, nullptr);
  EXPECT_EQ(first->where, 5u);
  // A read with no seek continues at byte 5 of the reopened file.
  ASSERT_EQ(jorb_bread(buf, 2, first), 2u);
  EXPECT_EQ(jorb_tell(first), 7);
  jorb_close(first);
  for (jorb *j : handles) jorb_close(j);
}

TEST_F(JorbTempFiles, CallerStreamsAreNeverClosedToMakeRoom) {
  std::vector<jorb *> handles;
  for (int i = 0; i < 10; i++) {
    std::FILE *f = std::fopen(make_file(i), "rb");
    handles.push_back(jorb_openstreamr(names_.back().c_str(), nullptr, f));
  }
  // Large, so it is mapped and keeps a stream (a small file is read whole
  // and let go).
  jorb *extra = jorb_openr(make_file(10, 3 * 65536), nullptr);
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(files_open_here(), 11);
  for (jorb *j : handles) EXPECT_NE(j->iostream, nullptr);
  jorb_close(extra);
  for (jorb *j : handles) jorb_close(j);
  EXPECT_EQ(files_open_here(), 0);
}

TEST_F(JorbTempFiles, ShortWriteKeepsTheRealError) {
  const char *name = make_file(0);
  std::FILE *f = std::fopen(name, "rb");
  jorb *j = jorb_openstreamr(name, nullptr, f);
  ASSERT_NE(j, nullptr);
  errno = 0;
  EXPECT_EQ(jorb_bwrite("abcd", 4, j), 0u);
  EXPECT_EQ(jorb_get_error(), jorb_error_system_call);
  EXPECT_EQ(errno, EBADF);
  jorb_close_all_done(j);
}

TEST_F(JorbTempFiles, ShortWriteToFullDeviceIsNoSpace) {
  const std::string full = tesk_testing::make_device(path("full"), tesk_testing::Device::full);
  ASSERT_NE(full, "");
  std::FILE *f = std::fopen(full.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::setvbuf(f, nullptr, _IONBF, 0);
  jorb *j = jorb_openstreamr(full.c_str(), nullptr, f);
  j->direction = write_direction;
  EXPECT_EQ(jorb_bwrite("abcd", 4, j), 0u);
  EXPECT_EQ(jorb_get_error(), jorb_error_system_call);
  EXPECT_EQ(errno, ENOSPC);
  jorb_close_all_done(j);
}

TEST_F(JorbTempFiles, ReadErrorsAndTruncation) {
  jorb *j = jorb_openr(make_file(0, 10), nullptr);
  jorb_byte buf[16];
  jorb_set_error(jorb_error_no_error);
  EXPECT_EQ(jorb_bread(buf, 16, j), 10u);
  EXPECT_EQ(jorb_get_error(), jorb_error_file_truncated);
  EXPECT_EQ(jorb_tell(j), 10);
  struct stat st;
  EXPECT_EQ(jorb_stat(j, &st), 0);
  EXPECT_EQ(st.st_size, 10);
  EXPECT_EQ(jorb_get_size(j), 10);
  EXPECT_GT(jorb_get_mtime(j), 0);
  jorb_close(j);

  jorb_set_error(jorb_error_no_error);
  EXPECT_EQ(jorb_openr((dir_ + "/missing").c_str(), nullptr), nullptr);
  EXPECT_EQ(jorb_get_error(), jorb_error_system_call);
}

TEST_F(JorbTempFiles, ArchiveMemberPositionsAreRelativeToItsOrigin) {
  // Make the bytes distinguishable.
  std::FILE *f = std::fopen(make_file(0, 100), "r+b");
  std::fseek(f, 40, SEEK_SET);
  std::fputs("MEMBER", f);
  std::fclose(f);
  jorb *archive = jorb_openr(names_.back().c_str(), nullptr);
  ASSERT_NE(archive, nullptr);

  jorb *member = _jorb_new_jorb_contained_in(archive);
  ASSERT_NE(member, nullptr);
  member->origin = 40;
  member->filename = "m.o";
  ASSERT_EQ(jorb_seek(member, 0, SEEK_SET), 0);
  jorb_byte buf[6];
  ASSERT_EQ(jorb_bread(buf, 6, member), 6u);
  EXPECT_EQ(std::memcmp(buf, "MEMBER", 6), 0);
  EXPECT_EQ(jorb_tell(member), 6);
  EXPECT_STREQ(jorb_archive_filename(member), (names_.back() + "(m.o)").c_str());
  jorb_close_all_done(member);
  jorb_close(archive);
}

TEST_F(JorbTempFiles, AllocAndReadIsBoundedByTheFile) {
  jorb *j = jorb_openr(make_file(0, 32), nullptr);
  jorb_set_error(jorb_error_no_error);
  EXPECT_EQ(_jorb_alloc_and_read(j, 16, 17), nullptr);
  EXPECT_EQ(jorb_get_error(), jorb_error_file_truncated);
  EXPECT_EQ(_jorb_alloc_and_read(j, 0, jorb_vma_all_ones), nullptr);
  EXPECT_EQ(_jorb_alloc_and_read(j, -1, 1), nullptr);
  jorb_byte *p = _jorb_alloc_and_read(j, 16, 16);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[15], 'a');
  EXPECT_EQ(_jorb_malloc_and_read(j, 30, 3), nullptr);
  jorb_byte *m = _jorb_malloc_and_read(j, 30, 2);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m[1], 'a');
  std::free(m);
  jorb_close(j);
}

TEST_F(JorbTempFiles, MappedFilesGiveRegionsInPlace) {
  jorb *j = jorb_openr(make_file(0, 100), nullptr);
  ASSERT_NE(j, nullptr);
  ASSERT_NE(jorb_mapping_of(j), nullptr);
  std::FILE *f = std::fopen(names_.back().c_str(), "rb");
  jorb *streamed = jorb_openstreamr(names_.back().c_str(), nullptr, f);
  EXPECT_EQ(jorb_mapping_of(streamed), nullptr);
  jorb_close(streamed);

  // A region in place moves the position as a read would; one past the
  // end is refused.
  const jorb_byte *v = _jorb_view_region(j, 90, 10);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v[9], 'a');
  EXPECT_EQ(jorb_tell(j), 100);
  jorb_set_error(jorb_error_no_error);
  EXPECT_EQ(_jorb_view_region(j, 91, 10), nullptr);
  EXPECT_EQ(jorb_get_error(), jorb_error_file_truncated);
  EXPECT_EQ(_jorb_view_region(j, -1, 1), nullptr);
  EXPECT_EQ(_jorb_view_region(j, 0, jorb_vma_all_ones), nullptr);

  // Seeks past the end succeed and the read there is short; before the
  // start they fail.
  jorb_byte buf[8];
  ASSERT_EQ(jorb_seek(j, 200, SEEK_SET), 0);
  EXPECT_EQ(jorb_bread(buf, 1, j), 0u);
  EXPECT_EQ(jorb_get_error(), jorb_error_file_truncated);
  EXPECT_NE(jorb_seek(j, -300, SEEK_CUR), 0);
  ASSERT_EQ(jorb_seek(j, 96, SEEK_SET), 0);
  EXPECT_EQ(jorb_bread(buf, 8, j), 4u);

  // A member's regions count from its origin in the archive's mapping.
  jorb *member = _jorb_new_jorb_contained_in(j);
  member->origin = 40;
  member->filename = "m.o";
  const jorb_byte *m = _jorb_view_region(member, 0, 60);
  EXPECT_EQ(m, v - 50);
  EXPECT_EQ(_jorb_view_region(member, 1, 60), nullptr);
  jorb_close_all_done(member);

  // The cache may close the stream of a mapped file; its reads go on where
  // they were without opening it again.
  ASSERT_EQ(jorb_seek(j, 5, SEEK_SET), 0);
  std::vector<jorb *> others;
  for (int i = 1; i <= 10; i++) others.push_back(jorb_openr(make_file(i), nullptr));
  EXPECT_EQ(j->iostream, nullptr);
  EXPECT_EQ(jorb_bread(buf, 2, j), 2u);
  EXPECT_EQ(jorb_tell(j), 7);
  EXPECT_EQ(j->iostream, nullptr);
  for (jorb *o : others) jorb_close(o);
  jorb_close(j);
}

// A small file is read whole into memory instead of being mapped (cheaper,
// and a file cut short afterwards cannot fault); a larger one is mapped.
// Either way it is read alike, also once the cache has closed its stream.
TEST_F(JorbTempFiles, SmallFilesAreReadWholeLargeOnesMapped) {
  const char *small_name = make_file(0, 100);
  jorb *small = jorb_openr(small_name, nullptr);
  ASSERT_NE(small, nullptr);
  ASSERT_NE(jorb_mapping_of(small), nullptr);
  EXPECT_TRUE(small->map_is_copy);
  EXPECT_EQ(small->io_buffer, nullptr);
  // The small file's descriptor is let go at once; the large one's stays.
  EXPECT_EQ(small->iostream, nullptr);
  EXPECT_EQ(files_open_here(), 0);
  jorb *large = jorb_openr(make_file(1, 3 * 65536), nullptr);
  ASSERT_NE(large, nullptr);
  ASSERT_NE(jorb_mapping_of(large), nullptr);
  EXPECT_FALSE(large->map_is_copy);
  EXPECT_EQ(files_open_here(), 1);

  ASSERT_EQ(::truncate(small_name, 10), 0);
  std::vector<jorb *> others;
  for (int i = 2; i <= 12; i++) others.push_back(jorb_openr(make_file(i), nullptr));
  EXPECT_EQ(small->iostream, nullptr);
  jorb_byte buf[4] = {};
  ASSERT_EQ(jorb_seek(small, 96, SEEK_SET), 0);
  EXPECT_EQ(jorb_bread(buf, 4, small), 4u);
  EXPECT_EQ(buf[3], 'a');
  ASSERT_EQ(jorb_seek(large, 3 * 65536 - 4, SEEK_SET), 0);
  EXPECT_EQ(jorb_bread(buf, 4, large), 4u);
  EXPECT_EQ(buf[3], 'b');
  for (jorb *o : others) jorb_close(o);
  jorb_close(small);
  jorb_close(large);
}

// Files named to the thread reading ahead are opened as without it: each
// small one held whole with no descriptor left open, whether the thread or
// the open came to it first, a large one mapped beside its stream, and a
// name out of the thread's order opened by the caller.
TEST_F(JorbTempFiles, FilesReadAheadAreHeldAsReadByName) {
  constexpr int count = 48;
  std::vector<std::string> names;
  for (int i = 0; i < count; i++) names.push_back(make_file(i, i == 20 ? 3 * 65536 : 100 + i));
  jorb_read_ahead_start(names);
  std::vector<jorb *> handles;
  for (int i = 0; i < count; i++) {
    // One name is opened after the ones that follow it.
    const int k = i == 10 ? 11 : i == 11 ? 10 : i;
    jorb *j = jorb_openr(names[k].c_str(), nullptr);
    ASSERT_NE(j, nullptr) << k;
    handles.push_back(j);
    ASSERT_NE(jorb_mapping_of(j), nullptr) << k;
    EXPECT_EQ(j->map_is_copy, k != 20) << k;
    EXPECT_EQ(j->iostream == nullptr, k != 20) << k;
    EXPECT_TRUE(j->file_identified) << k;
    jorb_byte last = 0;
    const file_ptr size = k == 20 ? 3 * 65536 : 100 + k;
    ASSERT_EQ(jorb_seek(j, size - 1, SEEK_SET), 0);
    ASSERT_EQ(jorb_bread(&last, 1, j), 1u) << k;
    EXPECT_EQ(last, static_cast<jorb_byte>('a' + k)) << k;
  }
  jorb_read_ahead_stop();
  EXPECT_EQ(files_open_here(), 1);
  for (jorb *j : handles) EXPECT_TRUE(jorb_close(j));
  EXPECT_EQ(files_open_here(), 0);
}

// Many files, some passed over, read ahead on several threads that share
// the buffers of a window ten times smaller: each file taken holds its own
// bytes whole, and nothing is left open at the end.
TEST_F(JorbTempFiles, ManyFilesReadAheadSomePassedOverKeepTheirBytes) {
  constexpr int count = 640;
  auto size_of = [](int k) { return static_cast<std::size_t>(50 + k % 200); };
  std::vector<std::string> names;
  for (int i = 0; i < count; i++) names.push_back(make_file(i, size_of(i)));
  jorb_read_ahead_start(names);
  for (int k = 0; k < count; k++) {
    if (k % 9 == 4) continue;
    jorb *j = jorb_openr(names[k].c_str(), nullptr);
    ASSERT_NE(j, nullptr) << k;
    std::vector<jorb_byte> got(size_of(k) + 1);
    ASSERT_EQ(jorb_bread(got.data(), got.size(), j), size_of(k)) << k;
    got.pop_back();
    EXPECT_EQ(got, std::vector<jorb_byte>(size_of(k), static_cast<jorb_byte>('a' + k))) << k;
    EXPECT_TRUE(jorb_close(j));
  }
  jorb_read_ahead_stop();
  EXPECT_EQ(files_open_here(), 0);
}

// An open that comes before any thread has reached its file takes it, and
// the files before it, from the threads; they go on reading ahead in every
// place, those files' places too.  Pipes stand in for slow files: a thread
// opening one waits until the test opens the other end.
TEST_F(JorbTempFiles, FilesOpenedBeforeTheThreadsCameLeaveNoPlaceUnread) {
  // File 69 is in the place of file 5, past the window's first round.
  constexpr int count = 200, pipes = 3, last = 69;
  std::vector<std::string> names;
  for (int i = 0; i < count; i++) {
    if (i < pipes || i == last) {
      names.push_back(path(("p" + std::to_string(i)).c_str()));
      ASSERT_EQ(::mkfifo(names.back().c_str(), 0600), 0);
    } else {
      names.push_back(make_file(i, 100));
    }
  }
  jorb_read_ahead_start(names);
  // Each thread waits at a pipe, or has not begun: file 5 is opened here.
  jorb_read_ahead_file got;
  EXPECT_FALSE(jorb_read_ahead_take(names[5].c_str(), &got));
  // The pipes let the threads go, and stay open so that none waits again.
  std::vector<int> held;
  for (int i = 0; i < pipes; i++) held.push_back(::open(names[i].c_str(), O_RDWR | O_CLOEXEC));
  // The threads read on, through the places of files 3 to 5, to the pipe at
  // 69: its other end opens once a thread is opening it.
  int writer = -1;
  for (int tries = 0; tries < 10000 && writer < 0; tries++) {
    writer = ::open(names[last].c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GE(writer, 0) << "no thread read ahead to file " << last;
  if (writer >= 0) ::close(writer);
  jorb_read_ahead_stop();
  for (int fd : held) ::close(fd);
}

// A handle's arena is made with its first block: the members of a large
// archive that nobody reads cost no arena each.
TEST_F(JorbTempFiles, AHandleArenaComesWithItsFirstBlock) {
  jorb *j = jorb_openr(make_file(0, 100), nullptr);
  ASSERT_NE(j, nullptr);
  jorb *member = _jorb_new_jorb_contained_in(j);
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(member->memory, nullptr);
  void *block = jorb_alloc(member, 24);
  ASSERT_NE(block, nullptr);
  EXPECT_NE(member->memory, nullptr);
  jorb_release(member, block);
  EXPECT_NE(jorb_zalloc(member, 8), nullptr);
  jorb_close_all_done(member);
  jorb_close(j);
}

// A mapped file another process cuts short: reading past its new end names
// the file and ends the program, not a bus error.
TEST_F(JorbTempFiles, MappedFileCutShortIsNamedNotACrash) {
  const char *name = make_file(0, 3 * 65536);
  jorb_set_error_program_name("tool");
  EXPECT_EXIT(
      {
        jorb *j = jorb_openr(name, nullptr);
        if (j == nullptr || jorb_mapping_of(j) == nullptr) std::_Exit(3);
        if (::truncate(name, 16) != 0) std::_Exit(4);
        const jorb_byte *v = _jorb_view_region(j, 0, 3 * 65536);
        volatile jorb_byte last = v != nullptr ? v[3 * 65536 - 1] : 0;
        (void)last;
        std::_Exit(5);
      },
      ::testing::ExitedWithCode(1), "tool: .*/f0: file truncated while it was being read");
  jorb_set_error_program_name(nullptr);
}

// Writes gathered into pieces, on the writer's thread and without it, leave
// the file as writing each in its turn would: runs that go on in several
// places at once, runs that skip a few bytes (written before, after, or
// never, and zeros written there after), bytes written again (inside a piece still being filled, and where
// one run grows into the start of another), jumps past the end, writes
// longer than a piece, the paddings of a section's inputs written after
// them, and a long run of writes at places drawn at random.
TEST_F(JorbTempFiles, WritesGatheredIntoPiecesLandAsWrittenInTurn) {
  for (bool on_a_thread : {true, false}) {
    SCOPED_TRACE(on_a_thread ? "writer thread" : "no writer thread");
    const std::string name = path(on_a_thread ? "behind" : "inline");
    jorb *j = jorb_openw(name.c_str(), "binary");
    ASSERT_NE(j, nullptr);
    std::string model;
    auto put = [&](std::size_t at, const std::string &bytes) {
      ASSERT_EQ(jorb_seek(j, static_cast<file_ptr>(at), SEEK_SET), 0);
      ASSERT_EQ(jorb_bwrite(bytes.data(), bytes.size(), j), bytes.size());
      if (model.size() < at + bytes.size()) model.resize(at + bytes.size(), '\0');
      model.replace(at, bytes.size(), bytes);
    };
    // Written through the stream before the pieces begin.
    put(600100, "before the pieces");
    ASSERT_TRUE(_jorb_write_behind_begin(j, on_a_thread));
    put(600090, "0123456789");
    put(600120, "after");
    // Three runs taking turns, the first growing into the second's start.
    for (int k = 0; k < 40; k++) {
      put(static_cast<std::size_t>(k) * 10, std::string(10, static_cast<char>('a' + k % 26)));
      put(400 + static_cast<std::size_t>(k) * 7, std::string(7, static_cast<char>('A' + k % 26)));
      put(100000 + static_cast<std::size_t>(k) * 3, std::string(3, static_cast<char>('0' + k % 10)));
    }
    put(400, "the first run grows into the second");
    // Skipping bytes written before, then bytes written after.
    put(700000, "skipped");
    put(699990, "0123456789");
    put(700010, "past what was written before");
    put(710000, "ab");
    put(710010, "cd");
    put(710005, "ef");
    // Zeros written where a skip left zeros, over a byte written since,
    // and again.
    put(720000, "ab");
    put(720016, "cd");
    put(720002, std::string(14, '\0'));
    put(720004, "X");
    put(720002, std::string(14, '\0'));
    put(720005, "Y");
    put(720003, std::string(2, '\0'));
    put(395, std::string(20, 'x'));
    put(15, "rewritten");
    put(1u << 20, std::string((1u << 19) + 77, 'L'));
    put((1u << 20) + 1000, "inside the long one");
    // A section's inputs written with a gap after each, the paddings in the
    // gaps later, in order (zeros over zeros), but for one written out of
    // order, one that is not zeros, and a gap written over before its
    // padding.
    const std::size_t gaps = 4u << 20;
    for (std::size_t k = 0; k < 400; k++) put(gaps + k * 16, std::string(4, static_cast<char>('a' + k % 26)));
    put(gaps + 100 * 16 + 4, "over a gap");
    for (std::size_t k = 0; k < 400; k++) {
      if (k == 7) put(gaps + 300 * 16 + 4, std::string(12, '\0'));
      put(gaps + k * 16 + 4, k == 200 ? std::string(12, '#') : std::string(12, '\0'));
    }
    std::uint32_t seed = 12345;
    auto next = [&] {
      seed = seed * 1103515245u + 12345u;
      return seed >> 8;
    };
    // Most writes go on from where one of a few runs stopped; all of them
    // past the writes above.
    std::size_t runs[24] = {};
    for (int k = 0; k < 6000; k++) {
      const std::size_t run = next() % 24, len = 1 + next() % (k % 50 == 0 ? 70000 : 300);
      const std::size_t way = next() % 8;
      const std::size_t at = way == 0 ? next() % 300000 : way == 1 ? runs[run] + next() % 40 : runs[run];
      put((2u << 20) + at, std::string(len, static_cast<char>(' ' + k % 90)));
      runs[run] = (at + len) % 400000;
    }
    ASSERT_TRUE(_jorb_write_behind_end(j));
    jorb_close_all_done(j);
    std::FILE *f = std::fopen(name.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string got;
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) got.append(buf, n);
    std::fclose(f);
    ASSERT_EQ(got.size(), model.size());
    EXPECT_TRUE(got == model);
  }
}
