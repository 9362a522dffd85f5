// "set logging" and its settings: the log file opened, and the debugger's
// output streams pointed at it or at a tee of it and the screen.
#include "brix/cli/logging.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "brix/cli/command-table.h"
#include "brix/cli/completion.h"
#include "brix/cli/settings.h"
#include "brix/intl.h"
#include "brix/output-builder.h"
#include "brix/output-file.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "libtesk/tempfile.h"

// Switches logging on and off. Turning it on opens the log file, wraps it in a stream or in a tee
// with the screen, saves the four standard streams and points all four at the new one; turning it
// off deletes that stream and puts the saved ones back. A non-NULL saved_log_name marks logging as
// active, and the on, off and show handlers test it. The overwrite and redirect settings are read
// when logging starts, so a change made meanwhile counts from the next start. A failed open is
// explained through errno, which raise_log_file_error reads.
int logging_overwrite;
int logging_redirect;
char *logging_filename;

namespace {

command_element *set_logging_list;
command_element *show_logging_list;

// The file being logged to, or NULL when not logging.
char *saved_log_name;
// The standard streams as they stood before logging began; NULL while not logging.
ui_file_object *saved_output;
ui_file_object *saved_error;
ui_file_object *saved_log;
ui_file_object *saved_target;
// The stream logging put in place of the standard ones.
ui_file_object *saved_log_stream;

// Makes an empty file under a temporary name and renames it over NAME. rename replaces a link
// itself, not its target, and a failure before it leaves NAME as it was.
std::FILE *create_replacing(const char *name) {
  std::string dir = ".";
  // The temporary goes in NAME's own directory, since rename cannot cross file systems.
  // "logs/a.txt" gives "logs", "a.txt" gives ".", and "/a.txt" keeps its one slash through the
  // added 1.
  if (const char *slash = std::strrchr(name, '/'))
    dir.assign(name, std::size_t(slash - name + (slash == name)));
  std::string templ = dir + "/.brixlogXXXXXX";
  int fd = mkstemp_with_suffix(templ.data(), 0);
  if (fd < 0)
    return nullptr;
  // The mask can only be read by setting it, so it is put back at once. With a mask of 022 the
  // file gets mode 0644, as an ordinary create would give.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  if (::rename(templ.c_str(), name) != 0) {
    // close and unlink may change errno, and the caller reports rename's.
    int saved = errno;
    ::close(fd);
    ::unlink(templ.c_str());
    errno = saved;
    return nullptr;
  }
  return ::fdopen(fd, "w");
}

void handle_set_logging(char *, int) {
  puts_raw(_("\"set logging\" lets you log output to a file.\n"));
  puts_raw(_("Usage: set logging on [FILENAME]\n"));
  puts_raw(_("       set logging off\n"));
  puts_raw(_("       set logging file FILENAME\n"));
  puts_raw(_("       set logging overwrite [on|off]\n"));
  puts_raw(_("       set logging redirect [on|off]\n"));
}

void handle_show_logging(char *, int) {
  if (saved_log_name != nullptr)
    print_raw(_("Currently logging to \"%s\".\n"), saved_log_name);
  // While logging, the future name is shown only if it was changed since the log was opened;
  // strcmp is not reached when saved_log_name is NULL.
  if (saved_log_name == nullptr || std::strcmp(logging_filename, saved_log_name) != 0)
    print_raw(_("Future logs will be written to %s.\n"), logging_filename);
  puts_raw(logging_overwrite ? _("Logs will overwrite the log file.\n")
                             : _("Logs will be appended to the log file.\n"));
  puts_raw(logging_redirect ? _("Output will be sent only to the log file.\n")
                            : _("Output will be logged and displayed.\n"));
}

void handle_set_logging_on(char *arguments, int from_tty) {
  if (arguments != nullptr && *arguments != '\0') {
    checked_free(logging_filename);
    // Stored before the check below, so a name given while already logging becomes the one for the
    // next log.
    logging_filename = pool_copy_string(nullptr, arguments);
  }
  if (saved_log_name != nullptr) {
    print_raw(_("Already logging to %s.\n"), saved_log_name);
    return;
  }
  // Checked before the open, because an overwriting open replaces the file at once.
  output_refuse_loaded_file(logging_filename);
  std::FILE *file = open_log_file(logging_filename, logging_overwrite != 0);
  if (file == nullptr)
    raise_log_file_error("set logging");
  ui_file_object *output = stream_over_owned_file(file);
  if (!logging_redirect) {
    // The tee must be built while brix_stdout is still the screen's stream. The message is printed
    // before the switch too, so it does not go through the new stream.
    output = tee_file_new(brix_stdout, 0, output, 1);
    if (from_tty)
      print_raw(_("Copying output to %s.\n"), logging_filename);
  } else if (from_tty) {
    print_raw(_("Redirecting output to %s.\n"), logging_filename);
  }
  // A copy of its own, since logging_filename may be freed and changed while this log is open.
  saved_log_name = pool_copy_string(nullptr, logging_filename);
  saved_output = brix_stdout;
  saved_error = brix_stderr;
  saved_log = brix_stdlog;
  saved_target = brix_stdtarg;
  // All four names share one stream, so turning logging off deletes it just once.
  brix_stdout = brix_stderr = brix_stdlog = brix_stdtarg = output;
  saved_log_stream = output;
  if (uiout_redirect(uiout, output) < 0)
    report_warning(_("Current output protocol does not support redirection"));
}

void handle_set_logging_off(char *, int from_tty) {
  if (saved_log_name == nullptr)
    return;
  stream_flush(saved_log_stream);
  stream_delete(saved_log_stream);
  saved_log_stream = nullptr;
  brix_stdout = saved_output;
  brix_stderr = saved_error;
  brix_stdlog = saved_log;
  brix_stdtarg = saved_target;
  saved_output = saved_error = saved_log = saved_target = nullptr;
  uiout_redirect(uiout, nullptr);
  // Printed after the streams are back, so it is not sent to the closed log, and before the name
  // it needs is freed.
  if (from_tty)
    print_raw(_("Done logging to %s.\n"), saved_log_name);
  checked_free(saved_log_name);
  saved_log_name = nullptr;
}

}  // namespace

bool is_logging_stream(const ui_file_object *stream) {
  return saved_log_name != nullptr && stream != nullptr && stream == saved_log_stream;
}

std::FILE *open_log_file(const char *name, bool overwrite) {
  struct stat info;
  // lstat sees a link itself, not its target. An absent file is made by create_replacing when
  // overwriting, and by the open with O_CREAT below when appending.
  bool exists = ::lstat(name, &info) == 0;
  // A link is replaced by a log of its own, as an overwritten file is: what
  // it points to is never written.
  if (exists ? S_ISLNK(info.st_mode) || (overwrite && S_ISREG(info.st_mode)) : overwrite)
    return create_replacing(name);
  // A terminal or the null device takes the log where it is; a pipe, a
  // socket or a block device takes none.
  if (exists && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) || S_ISBLK(info.st_mode))) {
    // A zero errno tells raise_log_file_error that the kind of file was refused, not that a call
    // failed.
    errno = 0;
    return nullptr;
  }
  // Not blocking, so that a pipe put there since is refused, not waited on.
  int fd = ::open(name, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                  0666);
  if (fd < 0)
    return nullptr;
  // The descriptor is checked again because NAME may have changed between lstat and open.
  struct stat opened;
  if (::fstat(fd, &opened) != 0 || !(S_ISREG(opened.st_mode) || S_ISCHR(opened.st_mode))) {
    ::close(fd);
    errno = 0;
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Blocking mode is back by now, so later writes wait for a slow terminal.
  std::FILE *file = ::fdopen(fd, "a");
  if (file == nullptr) {
    int saved = errno;
    ::close(fd);
    errno = saved;
  }
  return file;
}

// Must be called straight after the failed open, before another call can change errno.
void raise_log_file_error(const char *text) {
  if (errno == 0)
    report_error(_("%s: not a regular file."), text);
  raise_errno_error(text);
}

void init_logging_module() {
  // Allocated, not a literal, because a later "set logging on" or "set logging file" frees it.
  logging_filename = pool_copy_string(nullptr, "brix.txt");
  register_prefix_command("logging", class_support, handle_set_logging, "Set logging options",
                          &set_logging_list, "set logging ", 0, &set_list);
  register_prefix_command("logging", class_support, handle_show_logging, "Show logging options",
                          &show_logging_list, "show logging ", 0, &show_list);
  register_boolean_setting("overwrite", class_support, &logging_overwrite,
                           "Set whether logging overwrites or appends to the log file.\n",
                           "Show whether logging overwrites or appends to the log file.\n",
                           nullptr, nullptr, &set_logging_list, &show_logging_list);
  register_boolean_setting(
      "redirect", class_support, &logging_redirect,
      "Set the logging output mode.\nIf redirect is off, output will go to both the screen and "
      "the log file.\nIf redirect is on, output will go only to the log file.",
      "Show the logging output mode.\nIf redirect is off, output will go to both the screen and "
      "the log file.\nIf redirect is on, output will go only to the log file.",
      nullptr, nullptr, &set_logging_list, &show_logging_list);
  // The full form of registration is used because it hands back the set element, which the
  // completer is attached to.
  command_element *set_file = nullptr;
  command_element *show_file = nullptr;
  register_setting_pair_full("file", class_support, var_file_name, &logging_filename,
                             "Set the current logfile.", "Show the current logfile.", nullptr,
                             nullptr, &set_logging_list, &show_logging_list, &set_file, &show_file);
  attach_command_completer(set_file, complete_filename);
  register_command("on", class_support, handle_set_logging_on, "Enable logging.",
                   &set_logging_list);
  register_command("off", class_support, handle_set_logging_off, "Disable logging.",
                   &set_logging_list);
}
