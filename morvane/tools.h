// Routines every object tool shares: diagnostics under the program's name,
// the library's messages for a failed call, the default target, the lists of
// targets and architectures, the formats report, archive member lines,
// temporary files next to a given file, address parsing, the version banner
// and the demangling wrapper.
#pragma once

#include <sys/types.h>

#include <cstdarg>
#include <cstdio>

#include "jorb/jorb.h"

// The name every diagnostic starts with; each program stores the name it was
// started under here before any other work.
extern const char *tool_program_name;

// The tool collection's release and the address for bug reports.
extern const char *const tool_version_string;
extern const char *const tool_bug_report_address;

// The tools' message catalogue text domain.
inline constexpr const char *tool_text_domain = "morvane";

// A text of the tools passed through their message catalogue.
const char *tool_text(const char *message) __attribute__((format_arg(1)));

// Start-up shared by every object tool: the locale, the message catalogue
// under LOCALE_DIR, the program name (also for the out-of-memory message) and
// the library's own program name.
void tool_start(const char *argv0, const char *locale_dir);

// "program: NAME: library message" (or without the name) on stderr.
void tool_report_jorb_error(const char *name);
[[noreturn]] void tool_fail_jorb_error(const char *name);
void tool_vreport(const char *format, std::va_list args) __attribute__((format(printf, 1, 0)));
[[noreturn]] void tool_fail(const char *format, ...) __attribute__((format(printf, 1, 2)));
void tool_warn(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Makes TARGET_NAME (the build's configured target) the library's default;
// failure is fatal.
void tool_set_default_target(const char *target_name);
void tool_print_format_candidates(char **names);
void tool_print_target_names(const char *name, std::FILE *stream);
void tool_print_arch_names(const char *name, std::FILE *stream);
const char *tool_endian_text(int code);
// The -i report; 0 when every probe worked, 1 otherwise.
int tool_print_format_info();

// The archive member line: with VERBOSE and a readable member header, mode,
// owner, size and date first; the member's name in every case.
void tool_print_member_line(std::FILE *stream, jorb *member, bool verbose);
// The same line for the member NAME, with STATUS (when set) its header's.
void tool_print_member_fields(std::FILE *stream, const char *name, const struct stat *status);
// Ten characters, type letter then three rwx triplets; no terminator.
void tool_mode_text(unsigned long mode, char *buffer);
char tool_mode_type_letter(unsigned long mode);

// A new, empty file in the directory of PATH, created exclusively (with
// MODE under the umask) so no other process can claim the name between
// choosing and using it.  Returns its name (the caller frees it and removes
// the file) and puts in *FD its descriptor, open for reading and writing:
// write the output through it (jorb_fdopenw) and never reopen the name,
// which someone who can write to the directory could have replaced by a
// link.  NULL with errno set, and *FD -1, when no such file could be made.
char *tool_temp_name_near(const char *path, int *fd, mode_t mode = 0600);

// The file that replacing the output NAME must put in place: NAME itself,
// or, when NAME is a symbolic link, the file it finally leads to, so the
// link keeps standing and the file it names is updated.  A new string the
// caller frees; NULL with errno set when the link leads nowhere.
char *tool_output_target(const char *name);

// A number in the library's address width, with C radix prefixes; anything
// after it is fatal.
jorb_vma tool_parse_address(const char *text, const char *option_name);

// ADDRESS as HANDLE's addresses are held: a 32-bit file whose addresses are
// sign-extended into the wider address type (MIPS ELF32) holds 0x80001000 as
// 0xffffffff80001000, so a user's 32-bit form is widened the same way.
// Anything else comes back unchanged.
jorb_vma tool_file_address(jorb *handle, jorb_vma address);

// The version banner for WORD; ends the program with status 0.
[[noreturn]] void tool_show_version(const char *word);

// NAME demangled for printing; a new string the caller frees.
char *tool_demangle(jorb *handle, const char *name);

// What a deliverable is built with, defined in its own folder beside its
// main: the library's target vectors and the configured default target.
extern const jorb_target_config tool_target_config;
extern const char *const tool_default_target;
