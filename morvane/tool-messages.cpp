// Start-up and diagnostics shared by the object tools: every message names
// the program first, and the library's own messages name it too.
#include <libintl.h>

#include <clocale>
#include <cstdlib>

#include "libtesk/version.h"
#include "libtesk/xmalloc.h"
#include "morvane/tools.h"

// Sets up the locale, the catalogue and the program name, then writes diagnostics that start with
// that name. tool_start has to run first, since the reporters read the name it stores. The fatal
// variants print through the plain reporters and then exit with status 1.
const char *tool_program_name = "";
const char *const tool_version_string = jorb_version_string;
const char *const tool_bug_report_address = TESK_BUG_REPORTS;

const char *tool_text(const char *message) { return dgettext(tool_text_domain, message); }

// Only character handling and messages follow the user's locale; number formatting stays in the
// "C" locale. The argv0 pointer is stored, not copied, so its text must outlive every later
// message.
void tool_start(const char *argv0, const char *locale_dir) {
  std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_MESSAGES, "");
  bindtextdomain(tool_text_domain, locale_dir);
  textdomain(tool_text_domain);
  tool_program_name = argv0 != nullptr ? argv0 : "";
  libtesk::xmalloc_set_program_name(tool_program_name);
  jorb_set_error_program_name(tool_program_name);
}

// The library's error is read before the flush, so call this before another library call can
// replace that error.
void tool_report_jorb_error(const char *name) {
  const char *message = jorb_errmsg(jorb_get_error());
  // Standard output may hold the start of this file's dump; it goes first.
  std::fflush(stdout);
  if (name == nullptr)
    std::fprintf(stderr, "%s: %s\n", tool_program_name, message);
  else
    std::fprintf(stderr, "%s: %s: %s\n", tool_program_name, name, message);
}

void tool_fail_jorb_error(const char *name) {
  tool_report_jorb_error(name);
  libtesk::xexit(1);
}

// Uses up ARGS; the caller still owns the va_end and must not read from the list again.
void tool_vreport(const char *format, std::va_list args) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: ", tool_program_name);
  std::vfprintf(stderr, format, args);
  std::putc('\n', stderr);
}

void tool_fail(const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  tool_vreport(format, args);
  va_end(args);
  libtesk::xexit(1);
}

void tool_warn(const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  tool_vreport(format, args);
  va_end(args);
}

void tool_show_version(const char *word) {
  std::printf("Zunt %s %s\n", word, tool_version_string);
  std::fputs(tool_text(TESK_COPYRIGHT "\n"
                       "This program is free software; you may redistribute it under the terms of\n"
                       "its licence.  This program has absolutely no warranty.\n"),
             stdout);
  libtesk::xexit(0);
}
