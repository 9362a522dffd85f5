// The remote targets besides "remote": "extended-remote" (the stub can
// restart the program), "async" and "extended-async" (driven by the event
// loop), and "cisco" (a network console on which the board's console and
// the protocol take turns), with their registration.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "brix/catchers.h"
#include "brix/cli/builtins.h"
#include "brix/console-input.h"
#include "brix/event-loop.h"
#include "brix/intl.h"
#include "brix/output-builder.h"
#include "brix/pager.h"
#include "brix/remote/remote-internal.h"
#include "brix/reporting.h"
#include "brix/startup.h"
#include "brix/streams.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"

// Builds four further remote targets by copying the table filled for "remote" and replacing chosen
// entries. The async pair shares one client callback for line events and turns SIGINT into records
// that the event loop acts on, while async_terminal_ours tells which side has the console. The
// cisco wait first relays the console, then asks for the stop status and hands over to the
// ordinary wait. Relocation packets met while decoding a stop reply come back here to shift the
// main symbol file. remote_variants_register has to run before any of these tables is used, since
// it fills them.
target_vector extended_remote_target;
target_vector remote_async_target;
target_vector extended_async_target;
target_vector remote_cisco_target;

namespace {

// Nonzero while the debugger has the terminal. The two terminal functions below return early when
// it already holds the value they would set, so repeated calls do not swap the handlers twice.
int async_terminal_ours = 1;
// The client told of activity on the line. Both values are stored before the line callback is
// installed and stay as they were when async is switched off.
void (*async_client_callback)(int event_kind, void *context);
void *async_client_context;

// --- "remote" and "extended-remote" ---------------------------------------------

void remote_target_open(char *name, int from_terminal) {
  remote_open_common(name, from_terminal, &remote_target, 0, 0);
}

void extended_remote_open(char *name, int from_terminal) {
  // The third argument makes remote_open_common send "!" and read its reply once the start-up has
  // succeeded.
  remote_open_common(name, from_terminal, &extended_remote_target, 1, 0);
}

void remote_async_open(char *name, int from_terminal) {
  // The last argument keeps wait_forever_enabled at 0 during the start-up and resets the terminal
  // state first.
  remote_open_common(name, from_terminal, &remote_async_target, 0, 1);
}

void extended_async_open(char *name, int from_terminal) {
  remote_open_common(name, from_terminal, &extended_async_target, 1, 1);
}

// The program's end or a kill leaves the stub connected, to run again.
void extended_remote_mourn() {}

// No reply is read between the two packets. The answer to "?" is read and dropped here, so that it
// is not taken for the stop reply of the resume that follows.
void remote_extended_restart() {
  remote_buffer buffer;
  remote_send_text("R0");
  remote_send_text("?");
  remote_receive(buffer.data, buffer.size);
}

// The parameters are ignored: the stub restarts the program it already has, so a file, arguments
// or environment given by the user have no effect. Breakpoints come out before the restart and go
// back after it, so that the insertions reach the restarted program.
void remote_extended_create_inferior(char *, char *, char **) {
  breakpoints_remove_all();
  remote_extended_restart();
  breakpoints_insert_all();
  proceed_status_clear();
  inferior_proceed(jorb_vma(-1), 0, 0);
}

// Tells whether the line could be driven by the event loop, where remote_is_async tells whether it
// is now. Both consult target_current, so they answer for the target in use and not for a
// particular table.
int remote_can_async() {
  return target_current.async_allowed && serial_can_async(remote_descriptor);
}

int remote_is_async() { return target_current.async_allowed && serial_is_async(remote_descriptor); }

// The line and its context are ignored; the client and its own context come from the statics that
// remote_async stored.
void remote_async_line_event(serial_line *, void *) {
  async_client_callback(INF_REG_EVENT, async_client_context);
}

void remote_async(void (*callback)(int event_kind, void *context), void *context) {
  if (!target_current.async_allowed)
    report_internal_error(__FILE_NAME__, __LINE__, "Calling remote_async when async is masked");
  // The client is stored before serial_async is called, so that the first line event already finds
  // it. A null callback takes the line off the event loop, after which remote_async_line_event no
  // longer uses the old values.
  if (callback != nullptr) {
    async_client_callback = callback;
    async_client_context = context;
    serial_async(remote_descriptor, remote_async_line_event, nullptr);
  } else {
    serial_async(remote_descriptor, nullptr, nullptr);
  }
}

// The same sequence as remote_extended_create_inferior, except that the line is handed to the
// event loop before the restart packets go out.
void remote_extended_create_inferior_async(char *, char *, char **) {
  breakpoints_remove_all();
  if (event_loop_enabled && target_can_async())
    target_current.async_set(inferior_event_dispatch, nullptr);
  remote_extended_restart();
  breakpoints_insert_all();
  proceed_status_clear();
  inferior_proceed(jorb_vma(-1), 0, 0);
}

// --- The asynchronous variants ---------------------------------------------------

// The signal handlers only mark these records; their actions run from the
// event loop, where stopping the board or asking the user is safe.
async_signal_handler *interrupt_record;
// Marked by the second SIGINT, as interrupt_record is by the first. Either may be null, so the
// handlers test before marking.
async_signal_handler *interrupt_twice_record;

// Runs from the event loop and not in signal context. For the async targets the stop entry is
// remote_stop, which sends a break or the byte 3.
void remote_interrupt_event(void *) {
  if (remote_debug)
    stream_puts_raw("remote_interrupt called\n", brix_stdlog);
  target_current.stop();
}

void async_interrupt_again(int) {
  // A third SIGINT goes to request_quit, the way out if the event loop does not get round to the
  // marked records.
  std::signal(SIGINT, request_quit);
  if (interrupt_twice_record != nullptr)
    mark_signal_handler_ready(interrupt_twice_record);
}

// First step of a ladder: this SIGINT marks the stop request and arms async_interrupt_again for
// the next one. The ladder starts again when install_async_interrupt is called.
void async_interrupt(int) {
  std::signal(SIGINT, async_interrupt_again);
  if (interrupt_record != nullptr)
    mark_signal_handler_ready(interrupt_record);
}

// Existing records are reused, because remote_interrupt_twice calls this again while they may
// still exist. The signal is set last, so that both records are there when the handler first runs.
void install_async_interrupt() {
  if (interrupt_record == nullptr)
    interrupt_record = async_signal_handler_create(remote_interrupt_event, nullptr);
  if (interrupt_twice_record == nullptr)
    interrupt_twice_record = async_signal_handler_create(inferior_quit_event, nullptr);
  std::signal(SIGINT, async_interrupt);
}

void remove_async_interrupt() {
  // SIGINT is redirected before the records are deleted; in the other order a signal could mark a
  // record that is going away.
  install_interrupt_handler();
  if (interrupt_record != nullptr)
    async_signal_handler_delete(&interrupt_record);
  if (interrupt_twice_record != nullptr)
    async_signal_handler_delete(&interrupt_twice_record);
}

// The resume packet goes out before the line is handed to the event loop. target_running_async is
// set just when the line really is asynchronous, so a line that cannot be leaves the caller with
// an ordinary blocking wait.
void remote_target_resume_async(process_thread_id ptid, int step, int signal) {
  remote_target_resume(ptid, step, signal);
  if (event_loop_enabled && target_can_async())
    target_current.async_set(inferior_event_dispatch, nullptr);
  if (target_current.async_active())
    target_running_async = 1;
}

// Differs from remote_target_wait in three ways: SIGINT is swapped just when the line is not
// asynchronous, the watchpoint flag is cleared once before the loop, and the receive follows
// wait_forever_enabled, which remote_open_common holds at 0 while an async connection starts.
process_thread_id remote_target_wait_async(process_thread_id, target_wait_status *status) {
  status->kind = TARGET_WAITKIND_EXITED;
  status->value = 0;
  int thread = -1;
  remote_buffer buffer;
  watchpoint_hit_flag = 0;
  for (;;) {
    // Taken once per pass, so that the handler is put back exactly when this pass replaced it,
    // even if the line's state changes during the receive.
    bool swap = !target_current.async_active();
    using handler = void (*)(int);
    handler before = swap ? std::signal(SIGINT, remote_interrupt) : nullptr;
    int failed;
    // The earlier handler has to go back on an exception too; otherwise remote_interrupt would
    // keep SIGINT after the wait was abandoned.
    try {
      failed = remote_receive_packet(buffer.data, buffer.size, wait_forever_enabled);
    } catch (...) {
      if (swap)
        std::signal(SIGINT, before);
      throw;
    }
    if (swap)
      std::signal(SIGINT, before);
    if (failed)
      report_error(_("No valid reply from the remote target."));
    // Zero means the packet was dealt with but the program has not stopped, as after console
    // output or a file request, so the next packet is read.
    if (remote_stop_reply(buffer.data, status, &thread))
      break;
  }
  // -1 means that no reply named a thread, and the current one is kept.
  return thread != -1 ? ptid_from_pid(thread) : inferior_id;
}

// While the program runs in the foreground, typed input is left unwatched and Ctrl-C goes to the
// async handlers. Background execution leaves the terminal with the debugger, hence the early
// return.
void remote_terminal_inferior_async() {
  if (!synchronous_execution_flag || !async_terminal_ours)
    return;
  unwatch_console_input();
  async_terminal_ours = 0;
  install_async_interrupt();
}

void remote_terminal_ours_async() {
  if (!synchronous_execution_flag || async_terminal_ours)
    return;
  remove_async_interrupt();
  watch_console_input();
  async_terminal_ours = 1;
}

// The line leaves the event loop first, so that its events do not reach the client while the
// target is being killed.
void remote_target_kill_async() {
  if (target_current.async_active())
    serial_async(remote_descriptor, nullptr, nullptr);
  remote_target_kill();
}

// Names its own table, because remote_target_mourn would look for remote_target, which is not the
// one pushed by this open.
void remote_target_mourn_async() {
  target_stack_remove(&remote_async_target);
  inferior_mourn_generic();
}

// --- The cisco variant -------------------------------------------------------------

enum passthrough_result { ENTER_DEBUG, DISCONNECT_TELNET };

void write_stdout(const char *bytes, long length) {
  stream_write_bytes(brix_stdout, bytes, length);
}

// The console passthrough: the board's console output is shown and the
// user's lines are sent until the stub or the user switches to the
// protocol.
passthrough_result minitelnet() {
  // Holds the last text read from the user, kept after sending so that the board's echo of it can
  // be recognised.
  char typed[400];
  long typed_length = 0;
  // -1 when no echo is expected; otherwise the index in typed of the next character the board
  // should echo.
  long echo = -1;
  // Bars held back, since four in a row are the stub's switch to the protocol. The count outlives
  // the inner loop, so a marker split over two arrivals is still found.
  int pipes = 0;
  int interrupts = 0;
  bool console_open = true;
  for (;;) {
    for (;;) {
      int c = remote_readchar(0);
      if (c < 0)
        break;
      if (c == '|') {
        // "a||b" shows "a", holds two bars and writes them before "b"; "||||" returns at the
        // fourth bar and shows none.
        if (++pipes == 4)
          return ENTER_DEBUG;
        continue;
      }
      for (; pipes > 0; pipes--)
        write_stdout("|", 1);
      if (c == '\r')
        continue;
      if (echo != -1) {
        // For typed "ls" and Enter, the array holds "ls\r" and echo is 0. If the board sends
        // "ls\r\n", the letters bring echo to 2, the '\r' is dropped above, and the '\n' matches
        // the stored '\r' below and ends the echo, with nothing shown.
        if (echo < typed_length && c == typed[echo]) {
          echo++;
          continue;
        }
        if (c == '\n' && echo < typed_length && typed[echo] == '\r') {
          echo = -1;
          continue;
        }
        // The text swallowed so far was not an echo after all, so it is written first: with "ls\r"
        // sent and "lx" received, "l" appears and then "x".
        write_stdout(typed, echo);
        echo = -1;
      }
      char ch = char(c);
      write_stdout(&ch, 1);
    }
    // The poll below may block without limit, so a prompt that lacks a newline has to be shown
    // now.
    stream_flush(brix_stdout);

    // A console at its end is no longer watched: the line alone decides.
    pollfd fds[2] = {{serial_fd(remote_descriptor), POLLIN, 0}, {0, POLLIN, 0}};
    // A signal ends the poll with EINTR, which is let through so that the quit flag is looked at
    // next.
    int n = ::poll(fds, console_open ? 2 : 1, -1);
    if (n < 0 && errno != EINTR)
      report_error(_("Communications error on select %d"), errno);

    if (quit_request_flag) {
      // Odd interrupts go straight to the board and even ones ask the user first. Declining sends
      // that interrupt to the board as well, and typed input starts the count afresh.
      if (++interrupts % 2 == 0 && ask_yes_no(_("Interrupt BRIX? "))) {
        puts_raw(_("Interrupted by user.\n"));
        raise_quit();
      }
      quit_request_flag = 0;
      if (remote_break)
        serial_send_break(remote_descriptor);
      else
        serial_write(remote_descriptor, "\003", 1);
      continue;
    }
    if (n > 0 && console_open && (fds[1].revents & (POLLIN | POLLHUP))) {
      interrupts = 0;
      echo = 0;
      ssize_t got = ::read(0, typed, 399);
      if (got < 0) {
        stream_print_raw(brix_stderr, "readtty: read failed: %s\n", errno_text(errno));
        return DISCONNECT_TELNET;
      }
      typed_length = got;
      if (got == 0) {
        console_open = false;
        continue;
      }
      // A backslash before the newline sends the text without a line end: "abc", backslash,
      // newline is five bytes read and three sent. Otherwise the newline becomes a carriage
      // return.
      if (typed_length >= 2 && typed[typed_length - 1] == '\n' && typed[typed_length - 2] == '\\')
        typed_length -= 2;
      else if (typed[typed_length - 1] == '\n')
        typed[typed_length - 1] = '\r';
      // A line of just "~" is the user's switch to the protocol and is not sent; "~x" goes to the
      // board like other text.
      if (typed[0] == '~' && (typed_length == 1 || (typed_length == 2 && typed[1] == '\r')))
        return ENTER_DEBUG;
      if (serial_write(remote_descriptor, typed, int(typed_length)) != 0)
        raise_errno_error("readtty: write failed");
    }
  }
}

int cisco_start_caught(ui_out_builder *, void *) {
  remote_start_sequence();
  return 0;
}

// The name is checked before the current target is killed, so a bare command leaves the present
// session alone. The target is pushed after the line has opened, so a failed open leaves none
// behind.
void remote_cisco_open(char *name, int from_terminal) {
  if (name == nullptr || *name == '\0')
    report_error(_("To open a remote debug connection, you need to specify what \ndevice is "
                   "attached to the remote system (e.g. host:port)."));
  wait_forever_enabled = 1;
  target_kill_before_open(from_terminal);
  target_stack_remove(&remote_cisco_target);
  remote_line_open(name);
  // Unlike remote_open_common, which leaves the line's speed alone when none is set, this open
  // fills in a rate that remote_line_prepare then applies.
  if (serial_baud_rate <= 0)
    serial_baud_rate = 9600;
  remote_line_prepare(name, from_terminal);
  remote_cisco_mode = 1;
  target_stack_push(&remote_cisco_target);
  remote_connection_reset();
  int caught = catch_exceptions(uiout, cisco_start_caught, nullptr,
                                _("Couldn't establish connection to remote target\n"),
                                RETURN_MASK_ALL);
  if (caught < 0) {
    // The start-up may have removed the target before failing; popping without this test would
    // take off some other target.
    if (target_stack_top() == &remote_cisco_target)
      pop_target();
    unwind_to_catcher(caught);
  }
}

void remote_cisco_close(int quitting) {
  remote_cisco_mode = 0;
  remote_close_line(quitting);
}

void remote_cisco_mourn() {
  target_stack_remove(&remote_cisco_target);
  inferior_mourn_generic();
}

// Stop reports are not decoded during the passthrough, so "?" asks the stub for its state and the
// ordinary wait reads the answer.
process_thread_id remote_cisco_wait(process_thread_id ptid, target_wait_status *status) {
  if (minitelnet() != ENTER_DEBUG)
    report_error(_("Debugging session terminated by protocol error"));
  remote_send_text("?");
  return remote_target_wait(ptid, status);
}

// The length test keeps the pointer within name when suffix is the longer one. A match means the
// whole tail, so both ".data" and ".rodata" end with "data".
bool name_ends_with(const char *name, const char *suffix) {
  std::size_t n = std::strlen(name), s = std::strlen(suffix);
  return n >= s && std::strcmp(name + n - s, suffix) == 0;
}

// Turns addresses reported by the board into offsets from those in the file. With _start at 0x1000
// and text reported at 0x3000, the text offset is 0x2000. Without _start or an executable it
// returns -1 and leaves the outputs unset.
int remote_cisco_section_offsets(jorb_vma text_addr, jorb_vma data_addr, jorb_vma bss_addr,
                                 jorb_vma *text_offset, jorb_vma *data_offset,
                                 jorb_vma *bss_offset) {
  msymbol *start = msymbol_lookup_by_name("_start", nullptr, nullptr);
  if (start == nullptr || exec_jorb == nullptr)
    return -1;
  jorb_vma text_base = start->ginfo.value.address;
  // Zero stands for no section found yet; the loop keeps the lowest address among the matching
  // sections.
  jorb_vma data_base = 0, bss_base = 0;
  for (asection *s = exec_jorb->sections; s != nullptr; s = s->next) {
    if (name_ends_with(s->name, "data") && (data_base == 0 || data_base > s->vma))
      data_base = s->vma;
    else if (name_ends_with(s->name, "bss") && (bss_base == 0 || bss_base > s->vma))
      bss_base = s->vma;
  }
  *text_offset = text_addr - text_base;
  *data_offset = data_addr - data_base;
  *bss_offset = bss_addr - bss_base;
  if (remote_debug) {
    char a[20], b[20], c[20];
    hex_number_text_width(a, text_addr, 8);
    hex_number_text_width(b, data_addr, 8);
    hex_number_text_width(c, bss_addr, 8);
    stream_print_raw(brix_stdlog, "VMA:          text = 0x%s data = 0x%s bss = 0x%s\n", a, b, c);
    hex_number_text_width(a, *text_offset, 8);
    hex_number_text_width(b, *data_offset, 8);
    hex_number_text_width(c, *bss_offset, 8);
    stream_print_raw(brix_stdlog, "Reloc offset: text = 0x%s data = 0x%s bss = 0x%s\n", a, b, c);
  }
  return 0;
}

void remote_cisco_objfile_relocate(jorb_vma text_offset, jorb_vma data_offset,
                                   jorb_vma bss_offset) {
  objfile *file = main_objfile;
  if (file->sect_index_text < 0)
    report_internal_error(__FILE_NAME__, __LINE__, "sect_index_text not initialized");
  if (file->sect_index_data < 0)
    report_internal_error(__FILE_NAME__, __LINE__, "sect_index_data not initialized");
  // Starts from a copy of the present offsets, so sections other than these three keep theirs.
  // Text and data must have an index, while a file without bss is accepted.
  std::vector<jorb_vma> offsets(file->section_offsets,
                                file->section_offsets + file->section_offset_count);
  offsets[std::size_t(file->sect_index_text)] = text_offset;
  offsets[std::size_t(file->sect_index_data)] = data_offset;
  if (file->sect_index_bss >= 0)
    offsets[std::size_t(file->sect_index_bss)] = bss_offset;
  objfile_apply_offsets(file, offsets.data());
  exec_sections_offset(text_offset, data_offset, bss_offset);
}

}  // namespace

// remote_open_common sets this to 1 for each async connection, since an earlier one may have ended
// with the terminal still given to the program.
void remote_async_terminal_ours_set(int ours) { async_terminal_ours = ours; }

// If the user declines to give up, the query returns and the handlers are installed again, so the
// next Ctrl-C begins with a plain stop request.
void remote_interrupt_twice() {
  if (remote_debug)
    stream_puts_raw("remote_interrupt_twice called\n", brix_stdlog);
  if (target_executing()) {
    remote_interrupt_query();
    install_async_interrupt();
  }
}

// The fields are three hexadecimal addresses for text, data and bss, with semicolons between them.
// For the reply "N053000;5000;7000", fields begins at "3000", after the letter and two signal
// digits.
void remote_cisco_relocation(const char *reply, const char *fields) {
  if (main_objfile == nullptr) {
    report_warning(_("Relocation packet received with no symbol file.  Packet Dropped"));
    return;
  }
  jorb_vma values[3] = {};
  const char *p = fields;
  for (int i = 0; i < 3; i++) {
    char *end;
    values[i] = jorb_vma(std::strtoull(p, &end, 16));
    if (end == p || (i < 2 && *end != ';'))
      report_warning(_("Malformed relocation packet: Packet '%s'"), reply);
    p = *end == ';' ? end + 1 : end;
  }
  jorb_vma text, data, bss;
  if (remote_cisco_section_offsets(values[0], values[1], values[2], &text, &data, &bss) != 0)
    return;
  // Three zero offsets mean the symbols already match the board, and the relocation is skipped.
  if (text != 0 || data != 0 || bss != 0)
    remote_cisco_objfile_relocate(text, data, bss);
}

// Each copy takes the entries its source has at that moment, so the order matters:
// "extended-async" has to be copied after the async entries are set. A later change to
// remote_target would not reach the others.
void remote_variants_register() {
  remote_target = target_vector{};
  remote_target_fill(&remote_target);
  remote_target.short_name = "remote";
  remote_target.long_name = "Remote serial target in brix-specific protocol";
  remote_target.doc =
      "Use a remote computer via a serial line, using a brix-specific protocol.\nSpecify the "
      "serial device it is connected to\n(e.g. /dev/ttyS0, /dev/ttya, COM1, etc.).";
  remote_target.open = remote_target_open;

  extended_remote_target = remote_target;
  extended_remote_target.short_name = "extended-remote";
  extended_remote_target.long_name = "Extended remote serial target in brix-specific protocol";
  extended_remote_target.doc =
      "Use a remote computer via a serial line, using a brix-specific protocol.\nSpecify the "
      "serial device it is connected to (e.g. /dev/ttya).";
  extended_remote_target.open = extended_remote_open;
  // remote_target_fill sets no create_inferior, so among the synchronous tables this is the one
  // that can restart the program.
  extended_remote_target.create_inferior = remote_extended_create_inferior;
  extended_remote_target.mourn_inferior = extended_remote_mourn;

  remote_async_target = remote_target;
  remote_async_target.short_name = "async";
  remote_async_target.long_name =
      "Remote serial target in async version of the brix-specific protocol";
  remote_async_target.doc = extended_remote_target.doc;
  remote_async_target.open = remote_async_open;
  remote_async_target.resume = remote_target_resume_async;
  remote_async_target.wait = remote_target_wait_async;
  remote_async_target.terminal_inferior = remote_terminal_inferior_async;
  remote_async_target.terminal_ours = remote_terminal_ours_async;
  remote_async_target.kill = remote_target_kill_async;
  remote_async_target.mourn_inferior = remote_target_mourn_async;
  remote_async_target.async_capable = remote_can_async;
  remote_async_target.async_active = remote_is_async;
  remote_async_target.async_set = remote_async;
  // Without this, remote_can_async and remote_is_async answer 0 and remote_async reports an
  // internal error.
  remote_async_target.async_allowed = 1;

  extended_async_target = remote_async_target;
  extended_async_target.short_name = "extended-async";
  extended_async_target.long_name = "Extended remote serial target in async brix-specific protocol";
  extended_async_target.doc =
      "Use a remote computer via a serial line, using an async brix-specific protocol.\nSpecify "
      "the serial device it is connected to (e.g. /dev/ttya).";
  extended_async_target.open = extended_async_open;
  extended_async_target.create_inferior = remote_extended_create_inferior_async;
  // Replaces the copied remote_target_mourn_async, which would take remote_async_target off the
  // stack and end the session.
  extended_async_target.mourn_inferior = extended_remote_mourn;

  remote_cisco_target = remote_target;
  remote_cisco_target.short_name = "cisco";
  remote_cisco_target.long_name = "Remote serial target in cisco-specific protocol";
  remote_cisco_target.doc =
      "Use a remote machine via TCP, using a cisco-specific protocol.\nSpecify the serial device "
      "it is connected to (e.g. host:2020).";
  remote_cisco_target.open = remote_cisco_open;
  remote_cisco_target.close = remote_cisco_close;
  remote_cisco_target.wait = remote_cisco_wait;
  remote_cisco_target.mourn_inferior = remote_cisco_mourn;
  // Takes away entries copied from "remote"; during the passthrough, minitelnet sends the user's
  // interrupts itself.
  remote_cisco_target.stop = nullptr;
  remote_cisco_target.query = nullptr;
  remote_cisco_target.rcmd = nullptr;
  remote_cisco_target.thread_control_present = 0;

  for (target_vector *t : {&remote_target, &extended_remote_target, &remote_async_target,
                           &extended_async_target, &remote_cisco_target})
    target_kind_register(t);
}
