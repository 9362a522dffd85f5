// Paged and wrapped output, and the text helpers the debugger's modules
// share.  Text written to brix_stdout through the paged routines is counted
// in lines and columns: long lines break at the last wrap point with an
// indent, and after a screenful the user is asked to continue.  Everything
// else goes straight to its stream.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

struct ui_file_object;
struct language_definition;

extern unsigned screen_height_lines;  // all ones: unlimited
extern unsigned chars_per_line;       // all ones: unlimited
extern unsigned page_lines_used;
extern unsigned line_chars_used;
extern unsigned wrap_start_column;  // 0: no wrap point
extern int paging_enabled;
extern int demangle_enabled;
extern int sevenbit_strings;
extern int asm_demangle;

inline constexpr unsigned UNLIMITED_UNSIGNED = ~0u;

void stream_puts_maybe_paged(const char *text, ui_file_object *stream, int filter);

void stream_puts_paged(const char *text, ui_file_object *stream);
void stream_print_paged(ui_file_object *stream, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
void stream_vprint_paged(ui_file_object *stream, const char *format, std::va_list args);
void stream_put_char_paged(int c, ui_file_object *stream);
void puts_paged(const char *text);
void print_paged(const char *format, ...) __attribute__((format(printf, 1, 2)));
void vprint_paged(const char *format, std::va_list args);
void put_char_paged(int c);

void stream_print_raw(ui_file_object *stream, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
void stream_vprint_raw(ui_file_object *stream, const char *format, std::va_list args);
void stream_put_char_raw(int c, ui_file_object *stream);
void puts_raw(const char *text);
void print_raw(const char *format, ...) __attribute__((format(printf, 1, 2)));
void vprint_raw(const char *format, std::va_list args);
void put_char_raw(int c);

void stream_print_indented(int count, ui_file_object *stream, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void print_indented(int count, const char *format, ...) __attribute__((format(printf, 2, 3)));
void stream_put_spaces_paged(int count, ui_file_object *stream);
void stream_put_spaces_raw(int count, ui_file_object *stream);
void print_symbol_name_paged(ui_file_object *stream, const char *name,
                             const language_definition *language, int argument_mode);

void mark_wrap_point(const char *indent);
void start_fresh_line();
void reset_page_counts();
void ask_to_continue_paging();
void measure_screen();
void resize_wrap_buffer();
// Writes the text held after the last wrap point and forgets the wrap
// point, so that what a command printed is all out when it ends.
void wrap_buffer_flush();
void puts_filtered_tabular(const char *string, int width, int right);
void register_paging_settings();

const char *spaces_string(int count);
void stream_put_escaped_string_paged(const char *string, int quote, ui_file_object *stream);
void stream_put_escaped_string_raw(const char *string, int quote, ui_file_object *stream);
void stream_put_escaped_bytes_raw(const char *bytes, int count, int quote, ui_file_object *stream);
// The escaped form of one byte, as the escaped printers write it.
std::string escaped_char_text(int c, int quote);
int parse_escape_sequence(const char **cursor);
void print_debug_escaped(const char *prefix, const char *string, const char *suffix);

const char *hex_padded(std::uint64_t value, int size);
const char *hex_unpadded(std::uint64_t value, int size);
const char *address_hex_padded(std::uint64_t address);
const char *address_hex_unpadded(std::uint64_t address);
int address_hex_width();
const char *address_hex_string(std::uint64_t address);
const char *address_hex_string_unpadded(std::uint64_t address);
const char *format_unsigned_decimal(std::uint64_t value);
const char *format_signed_decimal(std::int64_t value);
std::uint64_t text_to_address(const char *text);

int names_equal_ignoring_spaces(const char *a, const char *b);
int compare_names_ignoring_spaces(const char *a, const char *b);
int strings_equal(const char *a, const char *b);
int is_prefix_of(const char *a, const char *b);
char *canonical_path(const char *name);
char *full_path_of(const char *name);
unsigned long debug_link_crc32(unsigned long crc, const unsigned char *bytes, std::size_t count);
void print_host_pointer(const void *pointer, ui_file_object *stream);
