// Checked allocation: allocators that never hand back NULL.  When memory runs
// out they print one message naming the program and the size, run the exit
// hook and end the program with status 1.
#pragma once

#include <cstddef>

namespace libtesk {

// The program name shown in the out-of-memory message.  The pointer is kept,
// not the text, so the caller keeps the string alive.  Empty until set.
extern const char *name;

// Run once by xexit before the program ends; NULL unless a program sets it.
extern void (*_xexit_cleanup)();

void xmalloc_set_program_name(const char *program_name);

// The words before the size in the out-of-memory message; the compiler
// drivers say "Cannot allocate" where every other program says "out of
// memory allocating".  The pointer is kept, not the text.
void xmalloc_set_failure_words(const char *words);

// Prints "out of memory allocating SIZE bytes" (or the words set above) and
// ends the program.
[[noreturn]] void xmalloc_failed(unsigned long size);

void *xmalloc(std::size_t size);
void *xcalloc(std::size_t count, std::size_t size);
void *xrealloc(void *old, std::size_t size);

// A checked copy of a NUL-terminated string.
char *xstrcopy(const char *s);

// Runs the exit hook, then ends the program with STATUS, or throws
// exit_request when a caller asked for that.
[[noreturn]] void xexit(int status);

// What xexit throws instead of ending the process, for code that runs a
// program's routines in process (a fuzz target, a test) and must go on after
// one of their fatal errors.  The message was printed and the exit hook run.
struct exit_request {
  int status;
};
void xexit_throws(bool on);

}  // namespace libtesk
