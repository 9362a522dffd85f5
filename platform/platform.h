// Host services.  Every rule that depends on the host operating system lives
// here, so the rest of the tree never tests for a platform.
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

// Paths on this host: "/" separates directories, ":" separates list entries,
// programs carry no suffix.  A backslash is an ordinary character.
inline constexpr char dir_separator = '/';
inline constexpr char path_list_separator = ':';
inline constexpr const char *exe_suffix = "";

inline bool is_dir_separator(char c) { return c == '/'; }
inline bool is_absolute_path(std::string_view p) { return !p.empty() && p[0] == '/'; }

// The part of PATH after its last directory separator.
std::string_view path_tail(std::string_view path);

// Opens PATH for reading and writing only if it does not exist yet, with
// permissions MODE (before the umask).  Returns the descriptor or -1 with errno.
int open_exclusive(const char *path, unsigned mode = 0600);

// stdio in binary mode with 64-bit offsets.
std::FILE *fopen_binary(const char *path, const char *mode);
int fseek64(std::FILE *f, std::int64_t offset, int whence);
std::int64_t ftell64(std::FILE *f);

// Elapsed time since an arbitrary fixed point, for timers and timeouts.
std::uint64_t monotonic_microseconds();
// Processor time used by this process, for statistics.
std::uint64_t process_microseconds();

// The process id, used to seed temporary names.
unsigned long process_id();

// Which file a name leads to (links followed): two names are the same file
// when their identities are equal, whatever the names look like.
struct file_identity {
  std::uint64_t device = 0, serial = 0;
  bool regular = false;  // an ordinary file, not a device, directory or pipe
  friend bool operator==(const file_identity &, const file_identity &) = default;
};
// False, with errno, when PATH leads to no file.
bool identify_file(const char *path, file_identity *id);
// The file open on FD (standard input, which names no file); false, with
// errno, when FD is not open.
bool identify_descriptor(int fd, file_identity *id);

// Whether PATH names an existing directory we can read, write and search.
bool usable_directory(const char *path);

// The processors this process may run on (its affinity), at least 1.
unsigned int usable_cores();

// For programs that fill tens of megabytes once and keep them to the end (a
// linker): the heap grows once by RESERVE bytes of address space (pages come
// only when touched), advised to use large pages past its first SMALL bytes,
// and blocks up to the allocator's largest come from it, for every thread,
// rather than from fresh mappings.  Small pages made a third of a large
// link's time page faults; a small run, which never reaches the large pages,
// takes no more memory than it touches.  Only advice: where the host cannot,
// nothing changes.
void prefer_large_pages(std::size_t reserve, std::size_t small = 0);

// Faults in the pages of the BYTES at FROM as writes would, writing
// nothing: what another thread stores there meanwhile stays as stored.
void fault_in_pages(void *from, std::size_t bytes);

// Where the heap will grow to next: from its top, BYTES on, within what
// prefer_large_pages reserved (nothing where it reserved nothing).
struct memory_range {
  void *from = nullptr;
  std::size_t bytes = 0;
};
memory_range heap_room_ahead(std::size_t bytes);

// While it lives, threads of its own fault in the heap's fresh pages a
// little (LEAD bytes) ahead of where the heap has grown to, within what
// prefer_large_pages reserved.  The kernel clears each fresh page, and a
// virtual machine's host may have to back it first: on one thread that was
// a tenth of a large link when the pages were warm, a third and more when
// they had gone back to the host.  Nothing is written: a page already there
// is left as it is.  THREADS 0, or no reserve, starts nothing.
class heap_warmer {
 public:
  heap_warmer(unsigned int threads, std::size_t lead);
  ~heap_warmer();
  heap_warmer(const heap_warmer &) = delete;
  heap_warmer &operator=(const heap_warmer &) = delete;
  // Tells the threads to stop, without waiting: each finishes the large
  // page it took.  The pages stay.  The destructor waits for the threads.
  void stop();

  struct state;

 private:
  state *state_ = nullptr;
};

// While it lives, the calling thread holds back the signals that come from
// outside (an interrupt, a termination, a hang-up), so a thread started
// meanwhile inherits that and leaves them to the program's own thread and
// its clean-up handlers.  Faults are not held back: they go to the thread
// that caused them.
class outside_signals_blocked {
 public:
  outside_signals_blocked();
  ~outside_signals_blocked();
  outside_signals_blocked(const outside_signals_blocked &) = delete;
  outside_signals_blocked &operator=(const outside_signals_blocked &) = delete;

 private:
  sigset_t saved_;
};

// Maps the SIZE bytes (not zero) of the regular file open on FD for
// reading, private to this process: the pages are the system's file cache,
// neither copied nor cleared.  Writes through the mapping stay private.
// NULL where the host cannot; the caller then reads the file.
unsigned char *map_file(int fd, std::size_t size);
void unmap_file(unsigned char *data, std::size_t size);
// Reads SIZE bytes at OFFSET of the open file FD into BUFFER without moving
// its position; the count read, short at the end of the file, or -1 with
// errno.
long long read_file_at(int fd, void *buffer, std::size_t size, std::uint64_t offset);

// Gives the memory the heap holds free back to the system (where the C
// library can), so that what a program maps next does not add to its peak.
void release_free_memory();

}  // namespace platform
