// Host file operations for a program on the board: the stub's "F" requests
// (open, read, write ... system), performed on the host and answered with
// an "F" reply.  Paths and data travel through target memory.
//
// A board can reach any file the user can, so the file operations work
// only after the user turns them on ("set remote file-io-allowed 1"); until
// then each is refused with ENOSYS, as a host without the service would.
// Even then a path reaches only what lies beneath the directory the
// debugger was started in (EACCES otherwise, see fileio-paths.cpp), and it
// is used exactly as given, never through a shell; every length the
// board sends is bounded before it sizes a buffer (a read or write asks for
// at most 64 KiB, which the program sees as a short transfer, as it may).
// "system" answers to a setting of its own alone, also off until the user
// turns it on (EPERM until then): it runs the board's line with the host's
// command processor, which reaches whatever the user can.  A file the
// debugger has loaded or a command file it is reading is never opened for
// writing or renamed over (EACCES).
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "brix/catchers.h"
#include "brix/cli/builtins.h"
#include "brix/cli/command-table.h"
#include "brix/intl.h"
#include "brix/output-file.h"
#include "brix/output-builder.h"
#include "brix/pager.h"
#include "brix/remote/remote-internal.h"
#include "brix/reporting.h"
#include "brix/streams.h"

extern char **environ;

int remote_fileio_allowed;
int remote_fio_system_call_allowed;

namespace {

// Target error numbers.
enum : int {
  FILEIO_EPERM = 1,
  FILEIO_ENOENT = 2,
  FILEIO_EINTR = 4,
  FILEIO_EIO = 5,
  FILEIO_EBADF = 9,
  FILEIO_EACCES = 13,
  FILEIO_EFAULT = 14,
  FILEIO_EBUSY = 16,
  FILEIO_EEXIST = 17,
  FILEIO_ENODEV = 19,
  FILEIO_ENOTDIR = 20,
  FILEIO_EISDIR = 21,
  FILEIO_EINVAL = 22,
  FILEIO_ENFILE = 23,
  FILEIO_EMFILE = 24,
  FILEIO_EFBIG = 27,
  FILEIO_ENOSPC = 28,
  FILEIO_ESPIPE = 29,
  FILEIO_EROFS = 30,
  FILEIO_ENOSYS = 88,
  FILEIO_ENAMETOOLONG = 91,
  FILEIO_EUNKNOWN = 9999,
};

// Bounds on what the board may ask for in one request.
constexpr long max_transfer = 0x10000;
constexpr long max_path = 4096;
constexpr long console_read_size = 32767;

// Target descriptor map entries besides host descriptors.
constexpr int fd_free = -1;
constexpr int fd_console_in = -2;
constexpr int fd_console_out = -3;

std::vector<int> fd_map;
std::string console_leftover;

volatile std::sig_atomic_t ctrl_c_seen;
volatile std::sig_atomic_t host_call_started;

void fileio_interrupt(int) {
  std::signal(SIGINT, SIG_IGN);
  ctrl_c_seen = 1;
  // Once the host operation has begun it is let finish; the reply then
  // carries the interrupt.  Before that, the request is abandoned at the
  // point the host call would begin (a signal handler cannot unwind).
  std::signal(SIGINT, fileio_interrupt);
}

void begin_host_call() {
  if (ctrl_c_seen)
    unwind_to_catcher(RETURN_QUIT);
  host_call_started = 1;
}

void ensure_map() {
  if (!fd_map.empty())
    return;
  fd_map.assign(10, fd_free);
  fd_map[0] = fd_console_in;
  fd_map[1] = fd_console_out;
  fd_map[2] = fd_console_out;
}

int map_host_fd(int host_fd) {
  ensure_map();
  for (std::size_t i = 0; i < fd_map.size(); i++)
    if (fd_map[i] == fd_free) {
      fd_map[i] = host_fd;
      return int(i);
    }
  std::size_t slot = fd_map.size();
  fd_map.resize(slot + 10, fd_free);
  fd_map[slot] = host_fd;
  return int(slot);
}

// The entry of target descriptor FD, or fd_free when it has none.
int fd_entry(std::int64_t fd) {
  ensure_map();
  if (fd < 0 || std::uint64_t(fd) >= fd_map.size())
    return fd_free;
  return fd_map[std::size_t(fd)];
}

int host_error_to_target(int error) {
  switch (error) {
    case EPERM: return FILEIO_EPERM;
    case ENOENT: return FILEIO_ENOENT;
    case EINTR: return FILEIO_EINTR;
    case EIO: return FILEIO_EIO;
    case EBADF: return FILEIO_EBADF;
    case EACCES: return FILEIO_EACCES;
    case EFAULT: return FILEIO_EFAULT;
    case EBUSY: return FILEIO_EBUSY;
    case EEXIST: return FILEIO_EEXIST;
    case ENODEV: return FILEIO_ENODEV;
    case ENOTDIR: return FILEIO_ENOTDIR;
    case EISDIR: return FILEIO_EISDIR;
    case EINVAL: return FILEIO_EINVAL;
    case ENFILE: return FILEIO_ENFILE;
    case EMFILE: return FILEIO_EMFILE;
    case EFBIG: return FILEIO_EFBIG;
    case ENOSPC: return FILEIO_ENOSPC;
    case ESPIPE: return FILEIO_ESPIPE;
    case EROFS: return FILEIO_EROFS;
    case ENOSYS: return FILEIO_ENOSYS;
    case ENAMETOOLONG: return FILEIO_ENAMETOOLONG;
    default: return FILEIO_EUNKNOWN;
  }
}

int open_flags_to_host(std::int64_t flags) {
  int host = 0;
  switch (flags & 3) {
    case 0: host = O_RDONLY; break;
    case 1: host = O_WRONLY; break;
    default: host = O_RDWR; break;
  }
  if (flags & 0x8)
    host |= O_APPEND;
  if (flags & 0x200)
    host |= O_CREAT;
  if (flags & 0x400)
    host |= O_TRUNC;
  if (flags & 0x800)
    host |= O_EXCL;
  return host | O_CLOEXEC | O_NOCTTY;
}

mode_t mode_to_host(std::int64_t mode) {
  static const struct { int target; mode_t host; } bits[] = {
      {0400, S_IRUSR}, {0200, S_IWUSR}, {0100, S_IXUSR}, {040, S_IRGRP}, {020, S_IWGRP},
      {010, S_IXGRP},  {04, S_IROTH},   {02, S_IWOTH},   {01, S_IXOTH},
  };
  mode_t host = 0;
  for (const auto &b : bits)
    if (mode & b.target)
      host |= b.host;
  return host;
}

std::uint32_t mode_to_target(mode_t mode) {
  std::uint32_t target = 0;
  if (S_ISREG(mode))
    target |= 0100000;
  else if (S_ISDIR(mode))
    target |= 040000;
  else if (S_ISCHR(mode))
    target |= 020000;
  static const struct { mode_t host; std::uint32_t target; } bits[] = {
      {S_IRUSR, 0400}, {S_IWUSR, 0200}, {S_IXUSR, 0100}, {S_IRGRP, 040}, {S_IWGRP, 020},
      {S_IXGRP, 010},  {S_IROTH, 04},   {S_IWOTH, 02},   {S_IXOTH, 01},
  };
  for (const auto &b : bits)
    if (mode & b.host)
      target |= b.target;
  return target;
}

// --- Replies --------------------------------------------------------------------

void fileio_reply(std::int64_t value, int error) {
  std::signal(SIGINT, SIG_IGN);
  std::string text = "F";
  char digits[24];
  if (value < 0) {
    text += '-';
    std::snprintf(digits, sizeof digits, "%llx", static_cast<unsigned long long>(-value));
  } else {
    std::snprintf(digits, sizeof digits, "%llx", static_cast<unsigned long long>(value));
  }
  text += digits;
  if (error != 0 || ctrl_c_seen) {
    if (error != 0 && ctrl_c_seen)
      error = FILEIO_EINTR;
    std::snprintf(digits, sizeof digits, ",%x", unsigned(error));
    text += digits;
    if (ctrl_c_seen)
      text += ",C";
  }
  std::signal(SIGINT, fileio_interrupt);
  remote_send_text(text.c_str());
}

void reply_ioerror() { fileio_reply(-1, FILEIO_EIO); }
void reply_badfd() { fileio_reply(-1, FILEIO_EBADF); }
void reply_ok(std::int64_t value) { fileio_reply(value, 0); }
void reply_errno(std::int64_t value, int host_error) {
  fileio_reply(value, value < 0 ? host_error_to_target(host_error) : 0);
}

// --- Parameters -------------------------------------------------------------------

// The parameter list after the request name; every read fails cleanly
// (false) on malformed text.
struct request_args {
  const char *p;

  // A hexadecimal number with any leading signs, 64 bits at most.
  bool number(std::int64_t &out) {
    bool negative = false;
    while (*p == '+' || *p == '-')
      negative ^= *p++ == '-';
    std::uint64_t value = 0;
    int digits = 0;
    for (int d; (d = hex_digit_or_minus_one(*p)) >= 0; p++) {
      if (value >> 60)
        return false;
      value = value << 4 | std::uint64_t(d);
      digits++;
    }
    if (digits == 0)
      return false;
    out = negative ? -std::int64_t(value) : std::int64_t(value);
    return true;
  }
  bool separator(char c) {
    if (*p != c)
      return false;
    p++;
    return true;
  }
  // An integer parameter: the low 32 bits, signed.
  bool integer(std::int64_t &out, bool last = false) {
    std::int64_t v;
    if (!number(v))
      return false;
    out = std::int32_t(std::uint32_t(std::uint64_t(v)));
    return last ? *p == '\0' : separator(',');
  }
  bool address(std::uint64_t &out, bool last = false) {
    std::int64_t v;
    if (!number(v))
      return false;
    out = std::uint64_t(v);
    return last ? *p == '\0' : separator(',');
  }
  // A buffer parameter: address/length.
  bool buffer(std::uint64_t &address, std::int64_t &length, bool last = false) {
    std::int64_t a;
    if (!number(a) || !separator('/'))
      return false;
    address = std::uint64_t(a);
    return integer(length, last);
  }
};

bool read_target(std::uint64_t address, char *bytes, long length) {
  return length == 0 || remote_read_bytes(jorb_vma(address), bytes, int(length)) == length;
}

// Writes all of BYTES; false on a shortfall.
bool write_target(std::uint64_t address, const char *bytes, long length) {
  long done = 0;
  while (done < length) {
    int n = remote_write_bytes(jorb_vma(address + std::uint64_t(done)), bytes + done,
                               int(length - done));
    if (n <= 0)
      return false;
    done += n;
  }
  return true;
}

// A path from target memory: LENGTH counts the terminating zero.  Returns
// 0, or the target error to reply.
int read_path(std::uint64_t address, std::int64_t length, std::string &path) {
  if (length <= 0)
    return FILEIO_EINVAL;
  if (length > max_path)
    return FILEIO_ENAMETOOLONG;
  std::vector<char> bytes(static_cast<std::size_t>(length));
  if (!read_target(address, bytes.data(), long(length)))
    return FILEIO_EIO;
  path.assign(bytes.data(), strnlen(bytes.data(), bytes.size()));
  return 0;
}

// Neither a regular file nor a directory.  A link there is what a rename
// or unlink works on, never what it leads to, so it counts as a file.
bool is_special(const confined_path &place) {
  struct stat st;
  return ::fstatat(place.directory, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode);
}

// A file the debugger has loaded (the program, a symbol file, the core) or
// a command file it is reading: the board may read it but neither write
// nor replace it, which would destroy what is being debugged or run.
bool is_loaded_file(const struct stat &st) { return loaded_file_with_identity(st) != nullptr; }

// A path from target memory resolved beneath the start directory into
// PLACE: 0, or the target error to reply.
int read_confined_path(std::uint64_t address, std::int64_t length, bool follow_last,
                       confined_path &place) {
  std::string path;
  if (int error = read_path(address, length, path))
    return error;
  if (int error = remote_fileio_confine(path, follow_last, place))
    return host_error_to_target(error);
  return 0;
}

void put_be(unsigned char *at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; i++)
    at[i] = static_cast<unsigned char>(value >> (8 * (bytes - 1 - i)));
}

// --- Requests ------------------------------------------------------------------------

void fileio_open(request_args &a) {
  std::uint64_t address;
  std::int64_t length, flags, mode;
  if (!a.buffer(address, length) || !a.integer(flags) || !a.integer(mode, true))
    return reply_ioerror();
  confined_path place;
  if (int error = read_confined_path(address, length, true, place))
    return fileio_reply(-1, error);
  struct stat st;
  if (::fstatat(place.directory, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
      return fileio_reply(-1, FILEIO_ENODEV);
    if (S_ISDIR(st.st_mode) && (flags & 3) != 0)
      return fileio_reply(-1, FILEIO_EISDIR);
    if (((flags & 3) != 0 || (flags & 0x400) != 0) && is_loaded_file(st))
      return fileio_reply(-1, FILEIO_EACCES);
  }
  begin_host_call();
  // O_NOFOLLOW: a link put in the place after it was resolved fails.
  int fd = ::openat(place.directory, place.name.c_str(), open_flags_to_host(flags) | O_NOFOLLOW,
                    mode_to_host(mode));
  if (fd < 0)
    return reply_errno(-1, errno);
  reply_ok(map_host_fd(fd));
}

void fileio_close(request_args &a) {
  std::int64_t fd;
  if (!a.integer(fd, true))
    return reply_ioerror();
  int entry = fd_entry(fd);
  if (entry == fd_free)
    return reply_badfd();
  begin_host_call();
  int result = 0, error = 0;
  if (entry >= 0 && ::close(entry) != 0) {
    result = -1;
    error = errno;
  }
  fd_map[std::size_t(fd)] = fd_free;
  reply_errno(result, error);
}

void fileio_read(request_args &a) {
  std::int64_t fd, length;
  std::uint64_t address;
  if (!a.integer(fd) || !a.address(address) || !a.integer(length, true))
    return reply_ioerror();
  int entry = fd_entry(fd);
  if (entry == fd_free || entry == fd_console_out)
    return reply_badfd();
  if (length < 0)
    return fileio_reply(-1, FILEIO_EINVAL);
  if (length > max_transfer)
    length = max_transfer;
  std::string data;
  long result;
  if (entry == fd_console_in) {
    if (console_leftover.empty()) {
      std::vector<char> input(static_cast<std::size_t>(console_read_size));
      begin_host_call();
      long got = stream_read_bytes(brix_stdtargin, input.data(), console_read_size);
      if (got <= 0)
        return reply_errno(got < 0 ? -1 : 0, errno);
      console_leftover.assign(input.data(), std::size_t(got));
    }
    data = console_leftover.substr(0, std::size_t(length));
    console_leftover.erase(0, data.size());
    result = long(data.size());
  } else {
    data.resize(std::size_t(length));
    off_t before = ::lseek(entry, 0, SEEK_CUR);
    begin_host_call();
    result = ::read(entry, data.data(), std::size_t(length));
    if (result < 0) {
      int error = errno;
      off_t after = ::lseek(entry, 0, SEEK_CUR);
      if (error == EINTR && before >= 0 && after > before)
        result = long(after - before);
      else
        return reply_errno(-1, error);
    }
    data.resize(std::size_t(result));
  }
  if (!write_target(address, data.data(), result))
    return fileio_reply(-1, FILEIO_EIO);
  reply_ok(result);
}

void fileio_write(request_args &a) {
  std::int64_t fd, length;
  std::uint64_t address;
  if (!a.integer(fd) || !a.address(address) || !a.integer(length, true))
    return reply_ioerror();
  int entry = fd_entry(fd);
  if (entry == fd_free)
    return reply_badfd();
  if (length < 0)
    return fileio_reply(-1, FILEIO_EINVAL);
  if (length > max_transfer)
    length = max_transfer;
  std::vector<char> data(std::size_t(length) + 1);
  if (!read_target(address, data.data(), long(length)))
    return reply_ioerror();
  if (entry == fd_console_in)
    return reply_badfd();
  if (entry == fd_console_out) {
    ui_file_object *stream = fd == 1 ? brix_stdtarg : brix_stdtargerr;
    begin_host_call();
    stream_write_bytes(stream, data.data(), long(length));
    stream_flush(stream);
    return reply_ok(length);
  }
  begin_host_call();
  long written = ::write(entry, data.data(), std::size_t(length));
  if (written < 0 && errno == EACCES)
    errno = EBADF;
  reply_errno(written, errno);
}

void fileio_lseek(request_args &a) {
  std::int64_t fd, offset, origin;
  if (!a.integer(fd) || !a.integer(offset) || !a.integer(origin, true))
    return reply_ioerror();
  int entry = fd_entry(fd);
  if (entry == fd_free)
    return reply_badfd();
  if (entry < 0)
    return fileio_reply(-1, FILEIO_ESPIPE);
  static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (origin < 0 || origin > 2)
    return fileio_reply(-1, FILEIO_EINVAL);
  begin_host_call();
  off_t at = ::lseek(entry, off_t(offset), whence[origin]);
  reply_errno(at, errno);
}

void fileio_rename(request_args &a) {
  std::uint64_t old_address, new_address;
  std::int64_t old_length, new_length;
  if (!a.buffer(old_address, old_length) || !a.buffer(new_address, new_length, true))
    return reply_ioerror();
  confined_path old_place, new_place;
  if (int error = read_confined_path(old_address, old_length, false, old_place))
    return fileio_reply(-1, error);
  if (int error = read_confined_path(new_address, new_length, false, new_place))
    return fileio_reply(-1, error);
  if (is_special(old_place) || is_special(new_place))
    return fileio_reply(-1, FILEIO_EACCES);
  struct stat st;
  if (::fstatat(new_place.directory, new_place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && is_loaded_file(st))
    return fileio_reply(-1, FILEIO_EACCES);
  begin_host_call();
  int result = ::renameat(old_place.directory, old_place.name.c_str(), new_place.directory,
                          new_place.name.c_str());
  int error = errno;
  if (result != 0 && error == ENOTEMPTY)
    error = EEXIST;
  reply_errno(result, error);
}

void fileio_unlink(request_args &a) {
  std::uint64_t address;
  std::int64_t length;
  if (!a.buffer(address, length, true))
    return reply_ioerror();
  confined_path place;
  if (int error = read_confined_path(address, length, false, place))
    return fileio_reply(-1, error);
  if (is_special(place))
    return fileio_reply(-1, FILEIO_ENODEV);
  begin_host_call();
  int result = ::unlinkat(place.directory, place.name.c_str(), 0);
  reply_errno(result, errno);
}

// Writes the 64-byte status record at ADDRESS (when not 0) and replies.
void reply_stat(std::uint64_t address, const struct stat &st, std::uint32_t device) {
  if (address != 0) {
    unsigned char record[64] = {};
    put_be(record + 0, device, 4);
    put_be(record + 4, std::uint64_t(st.st_ino), 4);
    put_be(record + 8, mode_to_target(st.st_mode), 4);
    put_be(record + 12, std::uint64_t(st.st_nlink), 4);
    put_be(record + 16, st.st_uid, 4);
    put_be(record + 20, st.st_gid, 4);
    put_be(record + 24, std::uint64_t(st.st_rdev), 4);
    put_be(record + 28, std::uint64_t(st.st_size), 8);
    put_be(record + 36, std::uint64_t(st.st_blksize), 8);
    put_be(record + 44, std::uint64_t(st.st_blocks), 8);
    put_be(record + 52, std::uint64_t(st.st_atime), 4);
    put_be(record + 56, std::uint64_t(st.st_mtime), 4);
    put_be(record + 60, std::uint64_t(st.st_ctime), 4);
    if (!write_target(address, reinterpret_cast<const char *>(record), sizeof record))
      return fileio_reply(-1, FILEIO_EIO);
  }
  reply_ok(0);
}

void fileio_stat(request_args &a) {
  std::uint64_t path_address, address;
  std::int64_t length;
  if (!a.buffer(path_address, length) || !a.address(address, true))
    return reply_ioerror();
  confined_path place;
  if (int error = read_confined_path(path_address, length, true, place))
    return fileio_reply(-1, error);
  begin_host_call();
  struct stat st;
  if (::fstatat(place.directory, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return reply_errno(-1, errno);
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
    return fileio_reply(-1, FILEIO_EACCES);
  reply_stat(address, st, 0);
}

void fileio_fstat(request_args &a) {
  std::int64_t fd;
  std::uint64_t address;
  if (!a.integer(fd) || !a.address(address, true))
    return reply_ioerror();
  int entry = fd_entry(fd);
  if (entry == fd_free)
    return reply_badfd();
  struct stat st = {};
  if (entry < 0) {
    st.st_mode = S_IFCHR | (entry == fd_console_in ? S_IRUSR : S_IWUSR);
    st.st_nlink = 1;
    std::time_t now = std::time(nullptr);
    st.st_atime = st.st_mtime = st.st_ctime = now == std::time_t(-1) ? 0 : now;
    return reply_stat(address, st, 1);
  }
  begin_host_call();
  if (::fstat(entry, &st) != 0)
    return reply_errno(-1, errno);
  reply_stat(address, st, 0);
}

void fileio_gettimeofday(request_args &a) {
  std::uint64_t address, zone;
  if (!a.address(address) || !a.address(zone, true))
    return reply_ioerror();
  if (zone != 0)
    return fileio_reply(-1, FILEIO_EINVAL);
  begin_host_call();
  timeval now;
  if (::gettimeofday(&now, nullptr) != 0)
    return reply_errno(-1, errno);
  if (address != 0) {
    unsigned char record[12];
    put_be(record, std::uint64_t(now.tv_sec), 4);
    put_be(record + 4, std::uint64_t(now.tv_usec), 8);
    if (!write_target(address, reinterpret_cast<const char *>(record), sizeof record))
      return fileio_reply(-1, FILEIO_EIO);
  }
  reply_ok(0);
}

void fileio_isatty(request_args &a) {
  std::int64_t fd;
  if (!a.integer(fd, true))
    return reply_ioerror();
  int entry = fd_entry(fd);
  reply_ok(entry == fd_console_in || entry == fd_console_out ? 1 : 0);
}

// The host's command processor, as system(3) runs it.
const char *const command_processor = "/bin/sh";

void fileio_system(request_args &a) {
  std::uint64_t address;
  std::int64_t length;
  if (!a.buffer(address, length, true))
    return reply_ioerror();
  if (!remote_fio_system_call_allowed)
    return fileio_reply(-1, FILEIO_EPERM);
  // The length counts the terminating zero: none is system(NULL), which
  // asks whether a command processor is there.
  if (length == 0)
    return reply_ok(::access(command_processor, X_OK) == 0 ? 1 : 0);
  std::string command;
  if (int error = read_path(address, length, command))
    return fileio_reply(-1, error);
  // The line runs where the board's file requests lead: in the start
  // directory, whatever the debugger's own directory is now.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int root = remote_fileio_root_descriptor();
  if (root >= 0)
    posix_spawn_file_actions_addfchdir_np(&actions, root);
  char *argv[] = {const_cast<char *>("sh"), const_cast<char *>("-c"), command.data(), nullptr};
  begin_host_call();
  pid_t child;
  int error = posix_spawn(&child, command_processor, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0)
    return reply_errno(-1, error);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0)
    if (errno != EINTR)
      return reply_errno(-1, errno);
  reply_ok(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
}

struct fileio_operation {
  const char *name;
  void (*handler)(request_args &arguments);
};

const fileio_operation operations[] = {
    {"open", fileio_open},         {"close", fileio_close},
    {"read", fileio_read},         {"write", fileio_write},
    {"lseek", fileio_lseek},       {"rename", fileio_rename},
    {"unlink", fileio_unlink},     {"stat", fileio_stat},
    {"fstat", fileio_fstat},       {"gettimeofday", fileio_gettimeofday},
    {"isatty", fileio_isatty},     {"system", fileio_system},
};

int fileio_dispatch(ui_out_builder *, void *argument) {
  std::signal(SIGINT, fileio_interrupt);
  const char *request = static_cast<const char *>(argument) + 1;  // past the "F"
  const char *comma = std::strchr(request, ',');
  std::size_t name_length = comma != nullptr ? std::size_t(comma - request) : std::strlen(request);
  for (const fileio_operation &op : operations)
    if (std::strlen(op.name) == name_length && std::strncmp(op.name, request, name_length) == 0) {
      request_args arguments{comma != nullptr ? comma + 1 : request + name_length};
      op.handler(arguments);
      return 0;
    }
  // An unknown request is answered like any other failure, without a message.
  unwind_to_catcher(RETURN_ERROR);
}

// --- Settings ---------------------------------------------------------------------------

// The two switches share their argument rules.
struct allowed_setting {
  const char *name;
  int *variable;
  const char *show_text;
};

const allowed_setting system_call_setting = {
    "system-call-allowed", &remote_fio_system_call_allowed,
    "Calling host system(3) call from target is %sallowed\n"};
const allowed_setting file_io_setting = {"file-io-allowed", &remote_fileio_allowed,
                                         "Host file operations for the target are %sallowed\n"};

template <const allowed_setting &setting>
void set_allowed(char *arguments, int) {
  char *end = nullptr;
  long value = arguments != nullptr ? std::strtol(arguments, &end, 10) : 0;
  if (arguments == nullptr || end == arguments || *end != '\0')
    report_error(_("Illegal argument for \"set remote %s\" command"), setting.name);
  *setting.variable = value != 0;
}

template <const allowed_setting &setting>
void show_allowed(char *arguments, int) {
  if (arguments != nullptr && *arguments != '\0')
    report_error(_("Garbage after \"show remote %s\" command: `%s'"), setting.name, arguments);
  print_paged(_(setting.show_text), *setting.variable ? "" : "not ");
}

// Whether TEXT, "F" and the rest, asks for "system".
bool is_system_request(const char *text) {
  return std::strncmp(text, "Fsystem", 7) == 0 && (text[7] == ',' || text[7] == '\0');
}

}  // namespace

void remote_fileio_request(char *text) {
  auto *before = std::signal(SIGINT, SIG_IGN);
  ctrl_c_seen = 0;
  host_call_started = 0;
  int caught = 0;
  if (remote_fileio_allowed || is_system_request(text))
    caught = catch_exceptions(uiout, fileio_dispatch, text, nullptr, RETURN_MASK_ALL);
  else
    caught = RETURN_ERROR;
  if (caught == RETURN_QUIT) {
    // An abandoned request says so by its error alone.
    ctrl_c_seen = 0;
    fileio_reply(-1, FILEIO_EINTR);
  } else if (caught < 0) {
    fileio_reply(-1, FILEIO_ENOSYS);
  }
  std::signal(SIGINT, before);
}

void remote_fileio_reset() {
  for (int &entry : fd_map)
    if (entry >= 0)
      ::close(entry);
  fd_map.clear();
  console_leftover.clear();
}

void remote_fileio_register_commands(command_element **set_remote, command_element **show_remote) {
  // Requests stay beneath the directory the debugger was started in.
  remote_fileio_set_root(".");
  register_command("system-call-allowed", no_class, set_allowed<system_call_setting>,
                   "Set if the host system(3) call is allowed for the target.\n", set_remote);
  register_command("system-call-allowed", no_class, show_allowed<system_call_setting>,
                   "Show if the host system(3) call is allowed for the target.\n", show_remote);
  register_command("file-io-allowed", no_class, set_allowed<file_io_setting>,
                   "Set if the target may open, read, write, rename and remove host files.\n"
                   "Only files beneath the directory the debugger was started in are reached:\n"
                   "an absolute path, or a \"..\" or a symbolic link that leads out of it, is\n"
                   "refused as an access the host does not permit.\n",
                   set_remote);
  register_command("file-io-allowed", no_class, show_allowed<file_io_setting>,
                   "Show if the target may open, read, write, rename and remove host files.\n",
                   show_remote);
}
