// The debugger's reporting routines: errors unwind to the innermost catcher,
// quits likewise with their own reason, warnings only print, internal
// problems ask whether to go on; yes-or-no questions; checked allocation
// whose failure is an internal error.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <vector>

struct ui_file_object;

// Printed before an error, a quit or a warning message; NULL for nothing.
extern const char *error_prefix;
extern const char *quit_prefix;
extern const char *warning_prefix;

// How an internal problem is handled: the values of the three-valued
// setting kind (0 yes, 1 no, 2 ask).
enum { PROBLEM_YES = 0, PROBLEM_NO = 1, PROBLEM_ASK = 2 };
struct internal_problem {
  const char *name;
  int should_quit;
  int should_dump_core;
};
extern internal_problem internal_error_problem;
extern internal_problem internal_warning_problem;

// Answers every question when set (the machine interface answers yes).
extern int (*query_hook)(const char *format, std::va_list args);

// Holds the text of the most recent error message; made at start-up.
extern ui_file_object *last_error_stream;
void create_last_error_stream();

[[noreturn]] void report_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void report_error_va(const char *format, std::va_list args);
[[noreturn]] void report_error_from_stream(ui_file_object *stream);
// A new copy (checked_alloc) of the last error's text.
char *report_last_error_text();

void report_warning(const char *format, ...) __attribute__((format(printf, 1, 2)));
void report_warning_va(const char *format, std::va_list args);

[[noreturn]] void report_internal_error(const char *file, int line, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
[[noreturn]] void report_internal_error_va(const char *file, int line, const char *format,
                                           std::va_list args);
void report_internal_warning(const char *file, int line, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void report_internal_warning_va(const char *file, int line, const char *format,
                                std::va_list args);

#define brix_assert(expr)                                                                 \
  ((expr) ? (void)0                                                                       \
          : report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.", \
                                  __func__, #expr))

[[noreturn]] void raise_quit();
// The plain interrupt handler.  It only records the request: the code that
// reads lines or loops for long tests the flag and quits from there.
void request_quit(int signal_number);

int ask_yes_no(const char *format, ...) __attribute__((format(printf, 1, 2)));

const char *errno_text(int error_number);
[[noreturn]] void raise_errno_error(const char *text);
void print_system_error(const char *text, int error_number);

void *checked_alloc(std::size_t size);
void *checked_realloc(void *block, std::size_t size);
void *checked_calloc(std::size_t count, std::size_t size);
void checked_free(void *block);
void *pool_alloc_checked(void *pool, std::size_t size);
void *pool_realloc_checked(void *pool, void *block, std::size_t size);
void *pool_calloc_checked(void *pool, std::size_t count, std::size_t size);
void pool_free_checked(void *pool, void *block);
[[noreturn]] void report_out_of_memory(long size);

void alloc_printf(char **result, const char *format, ...) __attribute__((format(printf, 2, 3)));
void alloc_vprintf(char **result, const char *format, std::va_list args);
// The formatted text as a string (through alloc_vprintf).
std::string format_text_va(const char *format, std::va_list args);
char *copy_string_n(const char *text, std::size_t length);
char *pool_copy_string_n(void *pool, const char *text, std::size_t length);
char *pool_copy_string(void *pool, const char *text);

// The words of TEXT (none for a null pointer) that runs of the characters
// of BLANKS separate.
inline constexpr const char *blanks_and_tabs = " \t";
// What isspace takes for white space in the C locale.
inline constexpr const char *white_space = " \t\n\v\f\r";
std::vector<std::string> split_words(const char *text, const char *blanks = blanks_and_tabs);

// Reads until COUNT bytes are in; the count, the number read before end of
// file, or the negative result of a failed read.
long read_all_bytes(int descriptor, char *buffer, long count);
