// Messages of the driver and the message catalogue.
#include <libintl.h>

#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstring>
#include <string>

#include "drux/driver.h"

namespace drux {

const char *gettext_text(const char *msgid) { return ::gettext(msgid); }

void driver_init_messages(const char *locale_dir) {
  std::setlocale(LC_ALL, "");
  ::bindtextdomain("drux", locale_dir);
  ::textdomain("drux");
}

namespace {

// "program: message\n" with the message translated and formatted.
std::string message_line(const char *program, const char *fmt, std::va_list ap) {
  std::string line = std::string(program) + ": ";
  char *text = nullptr;
  if (vasprintf(&text, gettext_text(fmt), ap) >= 0 && text) {
    line += text;
    std::free(text);
  }
  line += '\n';
  return line;
}

}  // namespace

void Driver::driver_error(const char *fmt, ...) {
  std::va_list ap;
  va_start(ap, fmt);
  std::string line = message_line(programname, fmt, ap);
  va_end(ap);
  std::fputs(line.c_str(), err);
}

void Driver::driver_fatal(const char *fmt, ...) {
  std::va_list ap;
  va_start(ap, fmt);
  std::string line = message_line(programname, fmt, ap);
  va_end(ap);
  std::fputs(line.c_str(), err);
  std::fflush(err);
  temp_delete_all();
  throw driver_exit{1};
}

void Driver::driver_notice(const char *fmt, ...) {
  std::va_list ap;
  va_start(ap, fmt);
  std::vfprintf(err, gettext_text(fmt), ap);
  va_end(ap);
}

void Driver::driver_file_error(const char *name) { driver_error("%s: %s", name, xstrerror(errno)); }

void Driver::driver_fatal_file_error(const char *name) {
  int e = errno;
  driver_fatal("%s: %s", name, xstrerror(e));
}

void Driver::driver_fatal_pexecute(const char *fmt, const char *arg) {
  int e = errno;
  std::string msg;
  if (arg) {
    char *text = nullptr;
    if (asprintf(&text, gettext_text(fmt), arg) >= 0 && text) {
      msg = text;
      std::free(text);
    }
  } else {
    msg = gettext_text(fmt);
  }
  driver_fatal("%s: %s", msg.c_str(), xstrerror(e));
}

void Driver::malformed_spec(const char *what, const char *text) {
  driver_fatal(gettext_text("malformed spec (%s): %s"), what, text);
}

}  // namespace drux
