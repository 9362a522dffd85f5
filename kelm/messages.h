// The message engine: every diagnostic, trace and map-file line of the
// linker is a format with the linker's own escapes, written through one
// formatter.
//
//   %% "%"                    %B object-file handle
//   %C handle, section, offset: source location with "In function" heading
//   %D handle, section, offset: source location      %E library error text
//   %G handle, section, offset: location ending in the function name
//   %F fatal (program ends after the message)        %I input-file record
//   %P program name           %R relocation (arelent *)
//   %S script position        %T symbol name (demangled)
//   %V address, all digits    %v address, no leading zeros
//   %W address right-aligned  %X marks the link failed
//   %d int   %s string   %u unsigned int
//
// Addresses are passed as jorb_vma.
#pragma once

#include <cstdarg>
#include <cstdio>

#include <libintl.h>

#include "jorb/jorb.h"

#define _(text) ::gettext(text)

void link_format_message(std::FILE *stream, const char *format, std::va_list ap);
void link_print_info(const char *format, ...);
void link_print_error(const char *format, ...);
void link_print_map(const char *format, ...);
void link_print_to(std::FILE *stream, const char *format, ...);
void link_map_space();
void link_map_newline();
[[noreturn]] void link_internal_error_at(const char *file, int line);
[[noreturn]] void link_internal_abort_at(const char *file, int line, const char *function);
jorb_boolean link_error_callback(jorb_link_info *info, const char *format, ...);
char *link_demangle_name(const char *name);
// The library's own messages, written through the engine's stream.
void link_library_error_handler(const char *format, ...);

#define link_internal_error() link_internal_error_at(__FILE__, __LINE__)
#define link_internal_abort() link_internal_abort_at(__FILE__, __LINE__, __func__)

// The number of hexadecimal digits of an address in this build.
inline constexpr int ADDRESS_DIGITS = sizeof(jorb_vma) * 2;

// Whether a message formatted through the engine is a warning or an error
// (written to standard error) rather than information or map text; only
// those count under --fatal-warnings.
extern bool messages_fatal_warnings_apply;
