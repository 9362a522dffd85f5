// The line layer: a registry of line interfaces, open lines shared by
// device name with a reference count, the line log that records every
// character read and written, and the debug trace.
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "brix/cleanups.h"
#include "brix/cli/builtins.h"
#include "brix/cli/command-table.h"
#include "brix/cli/help.h"
#include "brix/cli/logging.h"
#include "brix/cli/settings.h"
#include "brix/intl.h"
#include "brix/output-file.h"
#include "brix/pager.h"
#include "brix/remote/remote.h"
#include "brix/reporting.h"
#include "brix/streams.h"

int serial_baud_rate = -1;
int serial_debug_level;
// Null or empty means no log. serial_open reads it only when it makes a new line, so a change
// shows at the next such open.
char *serial_logfile;

namespace {

const char log_base_hex[] = "hex";
const char log_base_octal[] = "octal";
const char log_base_ascii[] = "ascii";
const char *const log_base_words[] = {log_base_hex, log_base_octal, log_base_ascii, nullptr};

serial_interface *interface_list;
serial_line *open_lines;
serial_line *last_opened;
ui_file_object *log_stream;
// The record type the log (and the debug trace) is in; 0 after it closed.
int current_record_type;
// The line whose event handler runs, and whether the handler closed it:
// its memory then waits for the handler's return.
serial_line *dispatching;
bool dispatching_closed;

command_element *set_serial_list;
command_element *show_serial_list;

serial_line *new_line(serial_interface *interface) {
  auto *line = static_cast<serial_line *>(checked_calloc(1, sizeof(serial_line)));
  line->fd = -1;
  line->interface = interface;
  line->bufcnt = 0;
  line->bufp = line->buf;
  line->async_state = 0;
  return line;
}

// p walks the links rather than the lines, so removing the first line needs no special case.
void unlink_line(serial_line *line) {
  for (serial_line **p = &open_lines; *p != nullptr; p = &(*p)->next)
    if (*p == line) {
      *p = line->next;
      return;
    }
}

void close_log() {
  if (log_stream == nullptr)
    return;
  stream_puts_raw("\nEnd of log\n", log_stream);
  // No record has type 0, so whatever is logged next starts with a fresh label.
  current_record_type = 0;
  stream_delete(log_stream);
  log_stream = nullptr;
}

// Gives up one reference; the line is taken down with the last one. The log does not wait for that
// and ends at the first close of any line. With really_close false the interface's close is
// skipped, so the descriptor stays open for its owner.
void close_line(serial_line *line, bool really_close) {
  if (line == nullptr)
    return;
  last_opened = nullptr;
  close_log();
  line->refcnt--;
  if (line->refcnt > 0)
    return;
  // Events must stop before the device closes: the tcp line removes its file handler by line->fd,
  // which net_close resets to -1.
  if (line->async_handler != nullptr)
    serial_async(line, nullptr, nullptr);
  if (really_close)
    line->interface->close(line);
  checked_free(line->name);
  line->name = nullptr;
  unlink_line(line);
  if (line == dispatching) {
    dispatching_closed = true;
    return;
  }
  checked_free(line);
}

void handle_set_serial(char *, int) {
  puts_raw(_("\"set serial\" must be followed by the name of a command.\n"));
  print_command_list_help(set_serial_list, "set serial ", all_commands, brix_stdout);
}

void handle_show_serial(char *, int from_tty) { show_settings_list(show_serial_list, from_tty, ""); }

}  // namespace

const char *serial_logbase = log_base_ascii;

void serial_interface_register(serial_interface *interface) {
  interface->next = interface_list;
  interface_list = interface;
}

serial_interface *serial_interface_lookup(const char *name) {
  for (serial_interface *i = interface_list; i != nullptr; i = i->next)
    if (std::strcmp(i->name, name) == 0)
      return i;
  return nullptr;
}

serial_line *serial_open(const char *name) {
  // A second open of the same name shares the line and only raises refcnt, so each successful open
  // needs its own close. Lines made from a descriptor have no name and are passed over.
  for (serial_line *line = open_lines; line != nullptr; line = line->next)
    if (line->name != nullptr && std::strcmp(line->name, name) == 0) {
      line->refcnt++;
      return line;
    }
  const char *device = name;
  // The form of the name picks the interface: "host:2345" is tcp, "lpt1" parallel, "|stub" a pipe
  // that gets "stub" as its device, and "/dev/ttyS0" falls through to hardwire. If that interface
  // is not registered, the open returns null.
  const char *kind;
  if (std::strcmp(name, "pc") == 0) {
    kind = "pc";
  } else if (std::strchr(name, ':') != nullptr) {
    kind = "tcp";
  } else if (std::strncmp(name, "lpt", 3) == 0) {
    kind = "parallel";
  } else if (name[0] == '|') {
    kind = "pipe";
    device = name + 1;
  } else {
    kind = "hardwire";
  }
  serial_interface *interface = serial_interface_lookup(kind);
  if (interface == nullptr)
    return nullptr;
  // The log must not replace what is being debugged; refused before the
  // board is reached.
  if (serial_logfile != nullptr && *serial_logfile != '\0')
    output_refuse_loaded_file(serial_logfile);
  serial_line *line = new_line(interface);
  // The interface's open may raise (a device name it cannot read).
  cleanup_entry *mark = push_cleanup(free_block_cleanup, line);
  int status = interface->open(line, device);
  drop_cleanups_to(mark);
  if (status != 0) {
    checked_free(line);
    return nullptr;
  }
  // The full name is kept, with any leading '|', because the search above compares it with what
  // the caller passes. The copy belongs to the line and close_line frees it.
  line->name = pool_copy_string(nullptr, name);
  line->refcnt = 1;
  line->next = open_lines;
  open_lines = line;
  last_opened = line;
  if (serial_logfile != nullptr && *serial_logfile != '\0') {
    // Made afresh beside the name, never written through a link there.
    std::FILE *file = open_log_file(serial_logfile, true);
    ui_file_object *stream = file != nullptr ? stream_over_owned_file(file) : nullptr;
    if (stream == nullptr) {
      // A caller that sees the error has no line to close.
      int error = errno;
      // Undoes the whole open: the line leaves the list, the device is closed and a running log
      // ends. This may change errno, hence the saved copy.
      serial_close(line);
      errno = error;
      raise_log_file_error(serial_logfile);
    }
    if (log_stream != nullptr)
      stream_delete(log_stream);
    log_stream = stream;
  }
  return line;
}

// Shares a line already open on that descriptor, whatever its name; otherwise wraps the descriptor
// in a hardwire line without calling the interface's open. Such a line has no name and starts no
// log.
serial_line *serial_open_descriptor(int descriptor) {
  for (serial_line *line = open_lines; line != nullptr; line = line->next)
    if (line->fd == descriptor) {
      line->refcnt++;
      return line;
    }
  serial_interface *interface = serial_interface_lookup("hardwire");
  if (interface == nullptr)
    return nullptr;
  serial_line *line = new_line(interface);
  line->fd = descriptor;
  line->refcnt = 1;
  line->next = open_lines;
  open_lines = line;
  last_opened = line;
  return line;
}

void serial_close(serial_line *line) { close_line(line, true); }
void serial_release_descriptor(serial_line *line) { close_line(line, false); }

// Puts consecutive characters of one record type on one line. In ascii base, sending "$g#67" and
// reading "+" gives "w $g#67" and below it "r +". In the other bases a space precedes each
// character, so the sent packet reads 24 67 23 36 37 in hex.
void serial_log_char(ui_file_object *stream, int record_type, int c, int timeout) {
  if (record_type != current_record_type) {
    stream_print_raw(stream, "\n%c ", record_type);
    current_record_type = record_type;
  }
  if (std::strcmp(serial_logbase, log_base_ascii) != 0)
    stream_put_char_raw(' ', stream);
  // The special codes must be picked out before the mask below: SERIAL_ERROR would become 0xff and
  // SERIAL_BREAK, 1235, would become 0xd3, both ordinary characters.
  switch (c) {
    case SERIAL_TIMEOUT:
      stream_print_raw(stream, "<Timeout: %d seconds>", timeout);
      return;
    case SERIAL_ERROR:
      // c only says that a read failed; the reason is whatever errno holds at this moment.
      stream_print_raw(stream, "<Error: %s>", errno_text(errno));
      return;
    case SERIAL_EOF:
      stream_puts_raw("<Eof>", stream);
      return;
    case SERIAL_BREAK:
      stream_puts_raw("<Break>", stream);
      return;
    default:
      break;
  }
  c &= 0xff;
  if (std::strcmp(serial_logbase, log_base_hex) == 0) {
    stream_print_raw(stream, "%02x", c);
    return;
  }
  if (std::strcmp(serial_logbase, log_base_octal) == 0) {
    stream_print_raw(stream, "%03o", c);
    return;
  }
  // Doubling the backslash keeps the escapes unambiguous: a logged \n is a line feed, while a real
  // backslash followed by n reads \\n. Unprintable characters without a name come out in hex, 3 as
  // \x03.
  switch (c) {
    case '\\': stream_puts_raw("\\\\", stream); return;
    case '\b': stream_puts_raw("\\b", stream); return;
    case '\f': stream_puts_raw("\\f", stream); return;
    case '\n': stream_puts_raw("\\n", stream); return;
    case '\r': stream_puts_raw("\\r", stream); return;
    case '\t': stream_puts_raw("\\t", stream); return;
    case '\v': stream_puts_raw("\\v", stream); return;
    default:
      if (std::isprint(c))
        stream_put_char_raw(c, stream);
      else
        stream_print_raw(stream, "\\x%02x", c);
  }
}

int serial_readchar(serial_line *line, int timeout) {
  if (line == nullptr)
    return 0;
  int c = line->interface->readchar(line, timeout);
  if (log_stream != nullptr) {
    serial_log_char(log_stream, 'r', c, timeout);
    // Flushed after each character, so the log is up to date even if the session dies.
    stream_flush(log_stream);
  }
  if (serial_debug_p(line)) {
    stream_puts_raw("[", brix_stdlog);
    serial_log_char(brix_stdlog, 'r', c, timeout);
    stream_puts_raw("]", brix_stdlog);
    stream_flush(brix_stdlog);
  }
  return c;
}

int serial_write(serial_line *line, const char *bytes, int length) {
  if (line == nullptr)
    return 0;
  if (log_stream != nullptr) {
    // The mask matters where char is signed: byte 0xff would arrive as -1 and be logged as
    // SERIAL_ERROR.
    for (int i = 0; i < length; i++)
      serial_log_char(log_stream, 'w', bytes[i] & 0xff, 0);
    stream_flush(log_stream);
  }
  return line->interface->write(line, bytes, length);
}

// Formats into a heap block, so the text has no fixed limit. Its length comes from strlen, so a
// null character ends what is sent.
void serial_printf(serial_line *line, const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  char *text = nullptr;
  alloc_vprintf(&text, format, args);
  va_end(args);
  serial_write(line, text, int(std::strlen(text)));
  checked_free(text);
}

// This and the pass-through calls below accept a null line: they do nothing and return 0 or null.
int serial_flush_output(serial_line *line) {
  return line == nullptr ? 0 : line->interface->flush_output(line);
}

int serial_flush_input(serial_line *line) {
  return line == nullptr ? 0 : line->interface->flush_input(line);
}

int serial_send_break(serial_line *line) {
  if (line == nullptr)
    return 0;
  if (log_stream != nullptr)
    serial_log_char(log_stream, 'w', SERIAL_BREAK, 0);
  return line->interface->send_break(line);
}

void serial_go_raw(serial_line *line) {
  if (line != nullptr)
    line->interface->go_raw(line);
}

serial_tty_state *serial_tty_state_get(serial_line *line) {
  return line == nullptr ? nullptr : line->interface->get_tty_state(line);
}

int serial_tty_state_set(serial_line *line, serial_tty_state *state) {
  return line == nullptr ? 0 : line->interface->set_tty_state(line, state);
}

void serial_tty_state_print(serial_line *line, serial_tty_state *state, ui_file_object *stream) {
  if (line != nullptr)
    line->interface->print_tty_state(line, state, stream);
}

int serial_tty_state_set_noflush(serial_line *line, serial_tty_state *new_state,
                                 serial_tty_state *old_state) {
  return line == nullptr ? 0 : line->interface->noflush_set_tty_state(line, new_state, old_state);
}

int serial_set_baud_rate(serial_line *line, int rate) {
  return line == nullptr ? 0 : line->interface->setbaudrate(line, rate);
}

int serial_set_stop_bits(serial_line *line, int count) {
  return line == nullptr ? 0 : line->interface->setstopbits(line, count);
}

int serial_wait_output_drained(serial_line *line) {
  return line == nullptr ? 0 : line->interface->drain_output(line);
}

int serial_can_async(serial_line *line) {
  return line != nullptr && line->interface->async != nullptr;
}

int serial_is_async(serial_line *line) {
  return serial_can_async(line) && line->async_handler != nullptr;
}

// Needs a handler to be set. While it runs, line is marked as dispatching, so a close from inside
// the handler sets the flag instead of freeing the memory. After a false result the caller must
// not touch line.
bool serial_run_async_handler(serial_line *line) {
  struct restore {
    serial_line *line;
    bool closed;
    // Runs after the return value has been computed from the flag. It frees a line that its own
    // handler closed, then restores the outer pair, so that a dispatch for another line from
    // inside a handler does not lose the outer one's state.
    ~restore() {
      if (dispatching_closed)
        checked_free(dispatching);
      dispatching = line;
      dispatching_closed = closed;
    }
  } outer{dispatching, dispatching_closed};
  dispatching = line;
  dispatching_closed = false;
  line->async_handler(line, line->async_context);
  return !dispatching_closed;
}

// A null handler switches events off. Replacing one handler by another only swaps the pointers;
// the interface is told just when events go on or off.
void serial_async(serial_line *line, serial_event_fn handler, void *context) {
  if (line == nullptr)
    return;
  bool changed = (handler != nullptr) != (line->async_handler != nullptr);
  // Stored before the interface is told, because socket_async calls reschedule, which does nothing
  // while serial_is_async sees no handler.
  line->async_handler = handler;
  line->async_context = context;
  if (changed && line->interface->async != nullptr)
    line->interface->async(line, handler != nullptr);
}

// Unlike the calls above, this needs a line with a valid descriptor; a negative one is an internal
// error, not a result.
int serial_fd(serial_line *line) {
  if (line->fd < 0)
    report_internal_error(__FILE_NAME__, __LINE__, "serial: FD not valid");
  return line->fd;
}

void serial_debug(serial_line *line, int flag) {
  if (line != nullptr)
    line->debug_p = flag;
}

int serial_debug_p(serial_line *line) {
  return (line != nullptr && line->debug_p) || serial_debug_level != 0;
}

void serial_log_user_command(const char *text) {
  if (log_stream == nullptr)
    return;
  // A command starts a record of its own even after another command, and its text goes in as it
  // stands, whatever the log base. Setting the type gives the next read or write its own label.
  current_record_type = 'c';
  stream_puts_raw("\nc ", log_stream);
  stream_puts_raw(text, log_stream);
  stream_flush(log_stream);
}

void serial_register_commands() {
  register_prefix_command("serial", class_internals, handle_set_serial,
                          "Set default serial/parallel port configuration.", &set_serial_list,
                          "set serial ", 0, &set_list);
  register_prefix_command("serial", class_internals, handle_show_serial,
                          "Show default serial/parallel port configuration.", &show_serial_list,
                          "show serial ", 0, &show_list);
  // Added to set_list itself, not under the serial prefix, so the command is "set remotelogfile".
  command_element *c = register_set_command(
      "remotelogfile", no_class, var_file_name, &serial_logfile,
      "Set filename for remote session recording.\nThis file is used to record the remote "
      "session for future playback\nby brixserver.",
      &set_list);
  add_show_from_set(c, &show_list);
  // serial_log_char looks at the base for each character, so a new base takes effect in the middle
  // of a log.
  c = register_set_enum_command("remotelogbase", no_class, log_base_words, &serial_logbase,
                                "Set numerical base for remote session logging", &set_list);
  add_show_from_set(c, &show_list);
  register_set_and_show("serial", class_internals, var_plain_integer, &serial_debug_level,
                        "Set serial debugging.\nWhen non-zero, serial port debugging is enabled.",
                        &set_debug_list, &show_debug_list);
}
