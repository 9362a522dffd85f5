// The "remote" target: connecting to a debugging stub and the questions
// asked on the way, resuming, waiting for and decoding stop replies, the
// user's interrupt, and the ways a connection ends.
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "brix/arch/arch.h"
#include "brix/catchers.h"
#include "brix/cli/builtins.h"
#include "brix/intl.h"
#include "brix/output-builder.h"
#include "brix/pager.h"
#include "brix/remote/remote-internal.h"
#include "brix/remote/remote.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/modules.h"
#include "brix/values/values.h"

// Carries a session with a stub from connection to end. An open clears away the old target, opens
// the line, pushes the new target and runs the start-up under a catcher, so that a failure can
// undo the push. A resume records its step and signal, and the wait then reads packets until
// remote_stop_reply reports a stop or an exit, resending without the signal if the stub cannot
// take one. SIGINT is redirected just for the receive: the first asks the board to stop, the
// second asks the user whether to give up. remote_target_fill gathers these functions into the
// table from which the other remote targets are copied.
int wait_forever_enabled = 1;
// Both thread selections go back to -2 on each connection, a value apart from the -1 and 0 used in
// this code, so that a choice made with an earlier stub is not carried over.
int current_general_thread = -2;
int current_continue_thread = -2;
int threadinfo_query_enabled = 1;
int threadextra_query_enabled = 1;
// What the last resume asked for. remote_stop_reply uses both to repeat the resume without its
// signal after an empty reply.
int last_resume_step;
int last_resume_signal;
// Set by an "X" reply and used up by remote_target_kill, which then sends no "k" for a program
// that has already died.
int exit_by_signal_seen;
int watchpoint_hit_flag;
// Meaningful while watchpoint_hit_flag is set; clearing the flag leaves the old address here.
jorb_vma watchpoint_hit_address;
int cisco_kernel_mode;

target_vector remote_target;

// One byte more than the packet size leaves room for the terminating null: a size of 400 gives
// 401. A minimum of 64 matters just when the packet size is below 63. The storage starts zeroed
// and is freed by the destructor, also when a receive throws.
remote_buffer::remote_buffer(long minimum) {
  size = remote_state_current()->remote_packet_size + 1;
  if (size < minimum)
    size = minimum;
  data = static_cast<char *>(checked_calloc(std::size_t(size), 1));
}

remote_buffer::~remote_buffer() { checked_free(data); }

namespace {

using signal_handler = void (*)(int);
// The interrupt handler that was in place when the wait began.
signal_handler handler_before_wait;
// Set at the first "udp:" open and not cleared here, so the warning is given once and not per
// connection.
bool udp_warned;

// While the user is being asked, SIGINT goes to the handler from before the wait. If the answer is
// no, remote_interrupt returns, and the next Ctrl-C asks the board to stop again.
void remote_interrupt_again(int) {
  std::signal(SIGINT, handler_before_wait);
  remote_interrupt_query();
  std::signal(SIGINT, remote_interrupt);
}


// Puts the remote interrupt handler in place for one receive and the one
// found back afterwards, however the receive ends.
struct interrupt_swap {
  interrupt_swap() {
    handler_before_wait = std::signal(SIGINT, remote_interrupt);
    saved = handler_before_wait;
  }
  ~interrupt_swap() { std::signal(SIGINT, saved); }
  // A copy of its own, because handler_before_wait is shared and a wait begun inside another would
  // overwrite it.
  signal_handler saved;
};

int start_connection_caught(ui_out_builder *, void *) {
  remote_start_connection();
  return 0;
}

// Reads a hexadecimal number up to the first character that is not a digit;
// END receives where it stopped.
std::uint64_t read_hex(const char *text, const char **end) {
  // "1f;" gives 1, then 16 + 15 = 31, and stops at the semicolon. With no digit at the start the
  // result is 0 and END equals TEXT, which is how decode_t_fields tells a name from a register
  // number. Beyond sixteen digits the highest are shifted out.
  std::uint64_t value = 0;
  while (*text != '\0') {
    // std::isxdigit needs a value in the unsigned char range; a negative char would be undefined
    // behaviour.
    int c = static_cast<unsigned char>(*text);
    if (!std::isxdigit(c))
      break;
    value = value << 4 | std::uint64_t(hex_digit_value(c));
    text++;
  }
  *end = text;
  return value;
}

// A debugger-side character array: the board's memory is not touched.
void set_kernel_mode_variable(const char *text) {
  int length = int(std::strlen(text));
  // The array holds the characters without a terminating null: "PDEBUG-" has length 7 and the
  // range 0 to 6.
  type_node *range = type_make_range(nullptr, builtin_type_int, 0, length - 1);
  value_record *value = value_allocate(type_make_array(nullptr, builtin_type_char, range));
  std::memcpy(value_contents_raw(value), text, std::size_t(length));
  convenience_var_set(convenience_var_lookup("cisco_kernel_mode"), value);
}

int two_hex_digits(const char *text) {
  // Checked in this order so that an empty text is not read past its null.
  if (text[0] == '\0' || text[1] == '\0')
    report_error(_("Invalid remote reply: %s"), text);
  return hex_digit_value(text[0]) << 4 | hex_digit_value(text[1]);
}

// The signal of a stop reply: the board's number is ours, and one past
// what we number is a signal we do not know (the stop tables end there).
int reply_signal(const char *text) {
  const int signal = two_hex_digits(text);
  return signal < TARGET_SIGNAL_MAGIC ? signal : TARGET_SIGNAL_UNKNOWN;
}

// Whether NAME (LENGTH characters) is a leading part of WORD.
bool prefix_of(const char *name, std::size_t length, const char *word) {
  // A shortened name matches too, so "thr" counts as "thread"; a name longer than the word does
  // not.
  return length <= std::strlen(word) && std::strncmp(name, word, length) == 0;
}

// The fields of a "T" reply after its signal; THREAD receives a named thread.
void decode_t_fields(char *reply, char *p, int *thread) {
  remote_state *rs = remote_state_current();
  // Each pass starts at a field's name and ends after its semicolon. In "T0505:78563412;thread:2;"
  // the first field is register 5 with the bytes 78 56 34 12, and the second sets the thread to 2.
  while (*p != '\0') {
    const char *after = p;
    std::uint64_t number = 0;
    // "awatch" begins with a hexadecimal digit, so without this test it would be read as register
    // number 0xa.
    if (std::strncmp(p, "awatch", 6) != 0)
      number = read_hex(p, &after);
    if (after == p) {
      char *colon = std::strchr(p, ':');
      if (colon == nullptr) {
        report_warning(_("Malformed packet(a) (missing colon): %s\nPacket: '%s'\n"), p, reply);
        // Nothing after such a field can be placed: the rest is dropped.
        return;
      }
      std::size_t length = std::size_t(colon - p);
      if (prefix_of(p, length, "thread")) {
        const char *end;
        *thread = int(std::uint32_t(read_hex(colon + 1, &end)));
        record_current_thread(*thread);
        p = const_cast<char *>(end);
      } else if (prefix_of(p, length, "watch") || prefix_of(p, length, "rwatch") ||
                 prefix_of(p, length, "awatch")) {
        const char *end;
        watchpoint_hit_flag = 1;
        watchpoint_hit_address = jorb_vma(read_hex(colon + 1, &end));
        p = const_cast<char *>(end);
      } else {
        char *semi = std::strchr(colon + 1, ';');
        // An unknown field is skipped up to its semicolon. If it has none, the check at the end of
        // the pass reports the reply as badly formatted.
        p = semi != nullptr ? semi : colon + 1;
      }
    } else {
      // The number on the wire is the stub's own; the entry found gives the debugger's regnum,
      // which is used from here on.
      packet_reg *reg = packet_reg_from_pnum(rs, std::int64_t(number));
      p = const_cast<char *>(after);
      if (*p != ':')
        report_error(_("Malformed packet(b) (missing colon): %s\nPacket: '%s'\n"), p, reply);
      p++;
      if (reg == nullptr) {
        char hex[20];
        hex_number_text(hex, number);
        report_error(_("Remote sent bad register number %s: %s\nPacket: '%s'\n"), hex, p, reply);
      }
      int size = brixarch_deprecated_register_raw_size(current_brixarch, reg->regnum);
      unsigned char value[MAX_REGISTER_SIZE] = {};
      if (size > MAX_REGISTER_SIZE)
        size = MAX_REGISTER_SIZE;
      int got = 0;
      // Stops at a semicolon, at the end of the text or at half a pair. For a four-byte register,
      // "1234;" stores 12 34, warns, and supplies zeros for the other two bytes. Digits beyond the
      // size are left over and fail the semicolon check below.
      for (; got < size && p[0] != '\0' && p[0] != ';' && p[1] != '\0' && p[1] != ';'; got++, p += 2)
        value[got] = static_cast<unsigned char>(hex_digit_value(p[0]) << 4 | hex_digit_value(p[1]));
      if (got < size)
        report_warning(_("Remote reply is too short: %s"), reply);
      register_supply_value(reg->regnum, value);
    }
    // The last field needs its semicolon as well; "T05thread:1" ends in this error.
    if (*p != ';')
      report_error(_("Remote register badly formatted: %s\nhere: %s"), reply, p);
    p++;
  }
}

}  // namespace

void remote_interrupt(int) {
  // Armed before the stop request, so that another Ctrl-C during it already leads to the question.
  std::signal(SIGINT, remote_interrupt_again);
  if (remote_debug)
    stream_puts_raw("remote_interrupt called\n", brix_stdlog);
  target_current.stop();
}

void remote_files_info(target_vector *) { puts_paged(_("Debugging a target over a serial line.\n")); }

// Each pair of digits is one byte: "48690a" writes "Hi" and a newline. A single digit left at the
// end is ignored.
void remote_print_target_output(const char *hex) {
  for (; hex[0] != '\0' && hex[1] != '\0'; hex += 2) {
    char c = char(hex_digit_value(hex[0]) << 4 | hex_digit_value(hex[1]));
    stream_write_bytes(brix_stdtarg, &c, 1);
  }
  stream_flush(brix_stdtarg);
}

void remote_line_open(const char *name) {
  if (!udp_warned && std::strncmp(name, "udp:", 4) == 0) {
    udp_warned = true;
    report_warning(_("The remote protocol may be unreliable over UDP."));
    report_warning(_("Some events may be lost, rendering further debugging impossible."));
  }
  remote_descriptor = serial_open(name);
  if (remote_descriptor == nullptr)
    raise_errno_error(name);
}

void remote_line_prepare(const char *name, int from_terminal) {
  // A rate of -1 leaves the line's speed as it is.
  if (serial_baud_rate != -1 && serial_set_baud_rate(remote_descriptor, serial_baud_rate) != 0) {
    // Closing the line may change errno, which the error message needs.
    int saved = errno;
    remote_close_line(0);
    errno = saved;
    raise_errno_error(name);
  }
  serial_go_raw(remote_descriptor);
  // Bytes that arrived before this connection must not be taken for replies to its first packets.
  serial_flush_input(remote_descriptor);
  if (from_terminal) {
    puts_paged(_("Remote debugging using "));
    puts_paged(name);
    puts_paged("\n");
  }
}

// What was found out about one stub need not hold for the next, so packet support, thread
// selection and the thread queries start afresh.
void remote_connection_reset() {
  packet_configs_reset();
  current_general_thread = current_continue_thread = -2;
  threadinfo_query_enabled = threadextra_query_enabled = 1;
  inferior_id = ptid_from_pid(NULL_PROCESS_ID);
}

// Clearing the descriptor makes a second close harmless, as when an error path and the target's
// own close both come here.
void remote_close_line(int) {
  if (remote_descriptor != nullptr)
    serial_close(remote_descriptor);
  remote_descriptor = nullptr;
}

void remote_open_common(char *name, int from_terminal, target_vector *target, int extended,
                        int async) {
  // Checked before the current target is killed, so that a missing name does not cost the user the
  // running session.
  if (name == nullptr || *name == '\0')
    report_error(_("To open a remote debug connection, you need to specify what\nserial device "
                   "is attached to the remote system\n(e.g. /dev/ttyS0, /dev/ttya, COM1, etc.)."));
  if (!async)
    wait_forever_enabled = 1;
  target_kill_before_open(from_terminal);
  target_stack_remove(target);
  remote_line_open(name);
  remote_line_prepare(name, from_terminal);
  target_stack_push(target);
  remote_connection_reset();
  // With the flag at 0, the waits of the start-up that consult it are not told to wait without
  // limit for a silent stub. It goes back to 1 below whether or not the start-up succeeded.
  if (async) {
    remote_async_terminal_ours_set(1);
    wait_forever_enabled = 0;
  }
  // Quits are caught as well as errors, so that either one takes the half-started target off the
  // stack before unwind_to_catcher carries it on.
  int caught = catch_exceptions(uiout, start_connection_caught, nullptr,
                                _("Couldn't establish connection to remote target\n"),
                                RETURN_MASK_ALL);
  if (async)
    wait_forever_enabled = 1;
  if (caught < 0) {
    // A connection lost during the start-up has mourned the target already.
    if (target_stack_top() == target)
      pop_target();
    unwind_to_catcher(caught);
  }
  if (extended) {
    remote_buffer buffer;
    // Sent once the start-up has succeeded. The reply is read to keep the exchange in step, and
    // its content is not looked at.
    remote_send_text("!");
    remote_receive(buffer.data, buffer.size);
  }
}

// The "+" acknowledges a packet the stub may still be repeating from before. The "?" is sent
// without reading its answer here, so remote_start_sequence has to follow it directly.
void remote_start_connection() {
  immediate_quit_count++;
  serial_write(remote_descriptor, "+", 1);
  remote_set_thread(-1, 0);
  inferior_id = remote_current_thread(inferior_id);
  remote_get_offsets();
  remote_send_text("?");
  immediate_quit_count--;
  remote_start_sequence();
}

void remote_target_resume(process_thread_id ptid, int step, int signal) {
  int pid = ptid_pid_part(ptid);
  // A pid of -1 is passed on as thread 0; other pids go through unchanged.
  remote_set_thread(pid == -1 ? 0 : pid, 0);
  last_resume_step = step;
  last_resume_signal = signal;
  // A step over a range goes out as one packet where the stub allows it. From 0x1000 to 0x1010 it
  // is "e1000,1010", or "E05,1000,1010" with signal 5. If the stub does not accept it, the plain
  // step below is sent instead.
  if (step && step_hi != 0) {
    packet_config *config = signal ? &remote_protocol_E : &remote_protocol_e;
    if (config->support != PACKET_DISABLE) {
      remote_buffer buffer(64);
      char *p = buffer.data;
      *p++ = signal ? 'E' : 'e';
      if (signal) {
        *p++ = char(hex_digit_char(signal >> 4));
        *p++ = char(hex_digit_char(signal));
        *p++ = ',';
      }
      p += hex_number_text(p, step_lo);
      *p++ = ',';
      p += hex_number_text(p, step_hi);
      remote_send_text(buffer.data);
      remote_receive(buffer.data, buffer.size);
      if (packet_ok(buffer.data, config) == PACKET_RESULT_OK)
        return;
    }
  }
  // Room for a letter, two digits and the null: continuing with signal 5 sends "C05". The reply is
  // left unread, since it is the stop reply that the wait collects.
  char packet[4] = {char(step ? 's' : 'c'), '\0', '\0', '\0'};
  if (signal) {
    packet[0] = step ? 'S' : 'C';
    packet[1] = char(hex_digit_char(signal >> 4));
    packet[2] = char(hex_digit_char(signal));
  }
  remote_send_text(packet);
}

// Returns 1 when STATUS describes a stop or an end, and 0 when the caller should go on reading. In
// the replies that carry a signal, its two digits follow the letter, so further fields start at
// index 3.
int remote_stop_reply(char *reply, target_wait_status *status, int *thread) {
  switch (reply[0]) {
    case 'E':
      report_warning(_("Remote failure reply: %s"), reply);
      return 0;
    case 'F':
      remote_fileio_request(reply);
      return 0;
    case 'O':
      remote_print_target_output(reply + 1);
      return 0;
    case 'T':
    case 'S': {
      status->kind = TARGET_WAITKIND_STOPPED;
      status->value = reply_signal(reply + 1);
      if (reply[0] == 'T') {
        decode_t_fields(reply, reply + 3, thread);
        return 1;
      }
      // "S05p1c" is a stop with signal 5 in thread 0x1c, that is 28; a "k" carries no thread and
      // leaves THREAD as it was.
      if (reply[3] == 'p') {
        if (cisco_kernel_mode == 1)
          set_kernel_mode_variable("PDEBUG-");
        cisco_kernel_mode = 0;
        const char *end;
        *thread = int(std::uint32_t(read_hex(reply + 4, &end)));
        record_current_thread(*thread);
      } else if (reply[3] == 'k') {
        if (cisco_kernel_mode == 1)
          set_kernel_mode_variable("KDEBUG-");
        cisco_kernel_mode = 1;
      }
      return 1;
    }
    case 'W':
      status->kind = TARGET_WAITKIND_EXITED;
      // An exit code and not a signal, so the limit that reply_signal applies does not hold here.
      status->value = two_hex_digits(reply + 1);
      return 1;
    case 'X':
      status->kind = TARGET_WAITKIND_SIGNALLED;
      status->value = reply_signal(reply + 1);
      exit_by_signal_seen = 1;
      return 1;
    case 'N':
      status->kind = TARGET_WAITKIND_STOPPED;
      status->value = reply_signal(reply + 1);
      // The stop is reported even when the relocation is dropped for want of a symbol file.
      remote_cisco_relocation(reply, reply + 3);
      return 1;
    case '\0':
      // An empty reply means the stub does not know the packet. If the resume carried a signal, it
      // is repeated without one and the wait goes on. Clearing the signal makes a second empty
      // reply fall through to the warning, so this cannot loop.
      if (last_resume_signal != 0) {
        target_terminal_ours_for_output();
        print_paged(_("Can't send signals to this remote system.  %s not sent.\n"),
                    target_signal_name_of(last_resume_signal));
        last_resume_signal = 0;
        target_terminal_inferior();
        remote_send_text(last_resume_step ? "s" : "c");
        return 0;
      }
      [[fallthrough]];
    default:
      report_warning(_("Invalid remote reply: %s"), reply);
      return 0;
  }
}

process_thread_id remote_target_wait(process_thread_id, target_wait_status *status) {
  status->kind = TARGET_WAITKIND_EXITED;
  status->value = 0;
  int thread = -1;
  remote_buffer buffer;
  for (;;) {
    {
      // The inner block ends the swap before the reply is decoded, so that printing and file
      // requests run under the earlier handler.
      interrupt_swap swap;
      if (remote_receive_packet(buffer.data, buffer.size, 1) != 0)
        report_error(_("No valid reply from the remote target."));
    }
    // Cleared for each packet, so that the flag speaks for the last reply alone.
    watchpoint_hit_flag = 0;
    if (remote_stop_reply(buffer.data, status, &thread))
      break;
  }
  if (thread != -1)
    return ptid_from_pid(thread);
  return inferior_id;
}

void remote_stop() {
  if (remote_debug)
    stream_puts_raw("remote_stop called\n", brix_stdlog);
  if (remote_break)
    serial_send_break(remote_descriptor);
  else
    serial_write(remote_descriptor, "\003", 1);
}

// The target is mourned before the quit is raised, so the command that was waiting does not find
// it still there. The terminal goes back to the program just when the user chooses to go on.
void remote_interrupt_query() {
  target_terminal_ours();
  if (ask_yes_no(_("Interrupted while waiting for the program.\nGive up (and stop debugging it)? "))) {
    target_current.mourn_inferior();
    raise_quit();
  }
  target_terminal_inferior();
}

void remote_target_detach(char *arguments, int from_terminal) {
  if (arguments != nullptr && *arguments != '\0')
    report_error(_("Argument given to \"detach\" when remotely debugging."));
  remote_buffer buffer;
  std::strcpy(buffer.data, "D");
  // Waits for the stub's reply, so that the "D" has been answered before the target is mourned.
  remote_exchange(buffer.data, buffer.size);
  if (target_current.async_active())
    serial_async(remote_descriptor, nullptr, nullptr);
  target_current.mourn_inferior();
  if (from_terminal)
    puts_paged(_("Ending remote debugging.\n"));
}

// Unlike detach, this sends the stub nothing.
void remote_target_disconnect(char *arguments, int from_terminal) {
  if (arguments != nullptr && *arguments != '\0')
    report_error(_("Argument given to \"detach\" when remotely debugging."));
  if (target_current.async_active())
    serial_async(remote_descriptor, nullptr, nullptr);
  target_current.mourn_inferior();
  if (from_terminal)
    puts_paged(_("Ending remote debugging.\n"));
}

void remote_target_kill() {
  if (exit_by_signal_seen) {
    exit_by_signal_seen = 0;
  } else {
    // A dead connection must not stop the kill.
    call_catching_errors([](void *) { return putpkt_text("k"); }, nullptr, "", RETURN_MASK_ERROR);
  }
  target_current.mourn_inferior();
}

void remote_target_mourn() {
  // Removes just the plain table; the variants put their own mourn functions in this entry.
  target_stack_remove(&remote_target);
  inferior_mourn_generic();
}

// Sets the entries the remote targets have in common. open stays null and the names and text are
// not set, so a caller has to supply them before registering the table.
void remote_target_fill(target_vector *t) {
  t->open = nullptr;
  t->close = remote_close_line;
  t->detach = remote_target_detach;
  t->disconnect = remote_target_disconnect;
  t->resume = remote_target_resume;
  t->wait = remote_target_wait;
  t->fetch_registers = remote_fetch_registers;
  t->store_registers = remote_store_registers;
  t->prepare_to_store = remote_prepare_to_store;
  t->xfer_memory = remote_xfer_memory;
  t->files_info = remote_files_info;
  t->load = program_load_generic;
  t->insert_breakpoint = remote_insert_breakpoint;
  t->remove_breakpoint = remote_remove_breakpoint;
  t->can_use_hw_breakpoint = remote_can_use_hw_resources;
  t->insert_hw_breakpoint = remote_insert_hw_breakpoint;
  t->remove_hw_breakpoint = remote_remove_hw_breakpoint;
  t->remove_watchpoint = remote_remove_watchpoint;
  t->insert_watchpoint = remote_insert_watchpoint;
  t->stopped_by_watchpoint = remote_stopped_by_watchpoint;
  t->stopped_data_address = remote_stopped_data_address;
  t->kill = remote_target_kill;
  t->load = program_load_generic;
  t->mourn_inferior = remote_target_mourn;
  t->thread_alive = remote_thread_alive;
  t->find_new_threads = remote_threads_info;
  t->thread_id_to_text = remote_thread_id_to_text;
  t->thread_extra_text = remote_threads_extra_info;
  t->stop = remote_stop;
  t->query = remote_query;
  t->rcmd = remote_rcmd;
  t->layer = PROCESS_LAYER;
  // A connected stub stands for a live program, so the target answers for memory, stack, registers
  // and execution as soon as it is pushed.
  t->owns_all_memory = t->memory_present = t->stack_present = t->registers_present =
      t->execution_present = 1;
  t->thread_control_present = 1;
  t->magic = TARGET_MAGIC;
}
