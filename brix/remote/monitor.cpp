// The ROM-monitor engine's target operations: a monitor_ops record made a
// debugger target that opens the line and greets the monitor, runs and
// stops the program, reads and writes registers and memory, sets
// breakpoints and downloads programs, each as a text dialogue.
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "brix/arch/arch.h"
#include "brix/cli/builtins.h"
#include "brix/infrun/infrun.h"
#include "brix/infrun/run-control.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/remote/dsrec.h"
#include "brix/remote/monitor.h"
#include "brix/remote/remote.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/values/values.h"
#include "libtesk/regex.h"

using namespace libtesk;

// Turns a monitor_ops record into a working debugger target. Opening compiles the record's
// patterns, brings the monitor to its prompt and pushes the target; afterwards each operation
// sends a command, checks the echo and reads the reply up to a delimiter, terminator or prompt.
// Resume sends its command without waiting for a prompt, because the wait operation reads up to
// the next one and then fetches the registers. The open line, the current record, the compiled
// patterns and the breakpoint slots are shared by the operations, so only one monitor can be in
// use at a time.
target_vector monitor_base_ops;

namespace {

// The monitor has no processes, so the program gets this made-up number as its identity when the
// target is opened.
constexpr int MONITOR_PROCESS_ID = 42000;
constexpr int RESPONSE_BUFFER = 2048;
constexpr int MEMORY_RESPONSE_BUFFER = 512;
constexpr int RCMD_BUFFER = 1000;

std::string device_name;
// Breakpoint slots, 0 meaning free; as many as the monitor's max_breakpoints.
std::vector<jorb_vma> breakpoint_table;
// Set when a program is started and cleared by the first resume, which then sends "run" to
// monitors that want it.
bool first_run;

struct compiled_pattern {
  regex_pattern_buffer buffer{};
  bool compiled = false;
};
// These belong to the monitor opened last; monitor_open compiles all four again from its record.
compiled_pattern register_pattern, getmem_delim_pattern, setmem_delim_pattern,
    setreg_delim_pattern;

void trace(const char *format, ...) __attribute__((format(printf, 1, 2)));
void trace(const char *format, ...) {
  if (!monitor_debug)
    return;
  std::va_list args;
  va_start(args, format);
  stream_vprint_raw(brix_stdlog, format, args);
  va_end(args);
}

void compile(compiled_pattern &p, const char *text) {
  // A pattern left from an earlier monitor has to be released first, or its memory would be lost.
  if (p.compiled) {
    regex_posix_free(&p.buffer);
    p.buffer = regex_pattern_buffer{};
    p.compiled = false;
  }
  if (text == nullptr)
    return;
  // Raises an error on a bad pattern, so the flag below is set only for a buffer that can be
  // searched.
  compile_pattern(text, &p.buffer, nullptr);
  p.compiled = true;
}

// The match of P in TEXT: false when there is none; else the end of the
// whole match, and the groups in REGS when given.
bool search(compiled_pattern &p, const char *text, int length, int start, int *end,
            regex_registers *regs) {
  // The regex library allocates the group arrays. When the caller wants no groups they are freed
  // here; otherwise the caller has to free them after its last search.
  regex_registers own{};
  regex_registers *r = regs != nullptr ? regs : &own;
  int at = regex_search(&p.buffer, text, length, start, length - start, r);
  bool found = at >= 0 && r->num_regs > 0;
  if (found)
    *end = r->end[0];
  if (regs == nullptr) {
    std::free(own.start);
    std::free(own.end);
  }
  return found;
}

// The cap keeps the digit and byte arrays in this code, sized by MAX_REGISTER_SIZE, from being
// overrun.
int raw_size(int regnum) {
  int size = brixarch_deprecated_register_raw_size(current_brixarch, regnum);
  return size > MAX_REGISTER_SIZE ? MAX_REGISTER_SIZE : size;
}

// Applied when breakpoints are inserted and also when they are removed, so that both look for the
// same address in the table.
jorb_vma mask_address(jorb_vma address) {
  if ((current_monitor->flags & MONF_MASK_ADDRESS_BITS) != 0)
    return brixarch_addr_bits_remove(current_brixarch, address);
  return address;
}

// A hook takes precedence over a name table. Null, like an empty name, marks a register that the
// monitor does not know, and callers have to test for it before sending a command.
const char *register_name_of(int regnum) {
  if (current_monitor->register_name_hook != nullptr)
    return current_monitor->register_name_hook(regnum);
  if (current_monitor->register_names != nullptr)
    return current_monitor->register_names[regnum];
  return nullptr;
}

void expect(const char *text) { monitor_wait_for_text(text, nullptr, 0); }
void expect_prompt() { monitor_wait_for_prompt(nullptr, 0); }

// --- Waiting for the program ---------------------------------------------------------

using signal_handler = void (*)(int);
// A signal handler gets no argument beyond the signal number, so the handler to fall back on is
// kept here for monitor_interrupt_twice.
signal_handler handler_before_wait;

void monitor_interrupt(int);

void monitor_interrupt_query() {
  // The question needs the terminal, which the running program holds; it is handed back only when
  // the user chooses to go on.
  target_terminal_ours();
  if (ask_yes_no(_("Interrupted while waiting for the program.\nGive up (and stop debugging "
                   "it)? "))) {
    target_current.mourn_inferior();
    raise_quit();
  }
  target_terminal_inferior();
}

// While the question is open the handler from before the wait is in force, so a further interrupt
// does not ask again. When the user goes on, the next interrupt is treated as a first one.
void monitor_interrupt_twice(int) {
  std::signal(SIGINT, handler_before_wait);
  monitor_interrupt_query();
  std::signal(SIGINT, monitor_interrupt);
}

// The first interrupt only asks the monitor to stop the program, and the wait continues until the
// prompt arrives. The handler is changed before that, so that a second interrupt, when the monitor
// does not react, reaches the question.
void monitor_interrupt(int) {
  std::signal(SIGINT, monitor_interrupt_twice);
  if (monitor_debug || remote_debug)
    stream_puts_raw("monitor_interrupt called\n", brix_stdlog);
  target_current.stop();
}

// The running program's state for one wait: no read time-out and the
// monitor's interrupt handler, both put back however the wait ends.
struct running_program {
  running_program() : timeout(monitor_timeout) {
    // The program may run for any length of time before the prompt comes back, so reads must not
    // time out.
    monitor_timeout = -1;
    handler_before_wait = std::signal(SIGINT, monitor_interrupt);
    saved = handler_before_wait;
  }
  ~running_program() {
    // A destructor does this because the wait may end in an error or a quit as well as in a
    // prompt.
    std::signal(SIGINT, saved);
    monitor_timeout = timeout;
  }
  int timeout;
  signal_handler saved;
};

// Collects the stop response and shows the program's own output, which
// the monitor marks with the character code 15.
void default_wait_filter(char *buffer, int size, int *length) {
  int got;
  // A response that fills the buffer gives -1. It is reported, and reading starts again at the
  // front of the buffer, so what remains at the end is the last stretch up to the prompt.
  do {
    got = monitor_wait_for_prompt(buffer, size);
    if (got <= 0)
      stream_print_raw(brix_stderr, "monitor_wait:  excessive response from monitor: %s.",
                       buffer);
  } while (got < 0);
  *length = got;
  if (monitor_debug || remote_debug || (current_monitor->flags & MONF_SHOW_PROGRAM_OUTPUT) != 0) {
    // A marker applies to the one character after it, which is why the loop stops one short of the
    // end and steps over the character it has written.
    for (int i = 0; i + 1 < got; i++)
      if (buffer[i] == '\017') {
        stream_write_bytes(brix_stdout, buffer + i + 1, 1);
        i++;
      }
    stream_flush(brix_stdout);
  }
}

// --- Registers ---------------------------------------------------------------------------

void monitor_fetch_register(int regnum) {
  const char *name = register_name_of(regnum);
  trace("MON fetchreg %d '%s'\n", regnum, name != nullptr ? name : "(null name)");
  if (name == nullptr || *name == '\0') {
    trace("No register known for %d\n", regnum);
    // A register without a name is supplied as zeros, so a fetch of all registers does not stop at
    // it.
    unsigned char zeros[MAX_REGISTER_SIZE] = {};
    register_supply_value(regnum, zeros);
    return;
  }
  // The reply is taken apart in a fixed order: echo, delimiter, optional 0x, digits, terminator,
  // leave command, prompt. Steps whose text is null in the record are left out.
  const monitor_regrw_cmds &getreg = current_monitor->getreg;
  monitor_command_echoed(getreg.cmd, {name});
  if (getreg.resp_delim != nullptr) {
    trace("EXP getreg.resp_delim\n");
    expect(getreg.resp_delim);
    // Such monitors show two registers in one reply, the even one first. The value of register 5
    // therefore follows the second delimiter, after that of register 4.
    if ((current_monitor->flags & MONF_REGISTERS_IN_PAIRS) != 0 && regnum % 2 == 1 &&
        regnum < 32) {
      trace("EXP getreg.resp_delim\n");
      expect(getreg.resp_delim);
    }
  }
  if ((current_monitor->flags & MONF_VALUES_HEX_PREFIXED) != 0) {
    int c = monitor_next_char(monitor_timeout);
    while (c == ' ')
      c = monitor_next_char(monitor_timeout);
    if (c != '0' || monitor_next_char(monitor_timeout) != 'x')
      report_error(_("Bad value returned from monitor while fetching register %x."), regnum);
  }
  char value[2 * MAX_REGISTER_SIZE + 1];
  int digits = 0;
  // Two digits a byte, so a 4-byte register takes at most eight. Spaces between digits are
  // skipped, and the first other character ends the value early.
  while (digits < 2 * raw_size(regnum)) {
    int c = monitor_next_char(monitor_timeout);
    while (c == ' ')
      c = monitor_next_char(monitor_timeout);
    if (!std::isxdigit(c))
      break;
    value[digits++] = char(c);
  }
  value[digits] = '\0';
  trace("REGVAL '%s'\n", value);
  if (getreg.term != nullptr) {
    trace("EXP getreg.term\n");
    expect(getreg.term);
  }
  if (getreg.leave_cmd != nullptr) {
    trace("EMIT getreg.term.cmd\n");
    monitor_command_echoed("%s", {getreg.leave_cmd});
  }
  // With a terminator and no leave command the terminator already closes the reply. Waiting for a
  // prompt as well would wait for a second one.
  if (getreg.term == nullptr || getreg.leave_cmd != nullptr)
    expect_prompt();
  // Raises an error when no digit at all was read.
  monitor_supply_register(regnum, value);
}

void monitor_store_register(int regnum) {
  const char *name = register_name_of(regnum);
  if (name == nullptr || *name == '\0') {
    trace("MON Cannot store unknown register\n");
    return;
  }
  int size = raw_size(regnum);
  unsigned char bytes[MAX_REGISTER_SIZE];
  register_collect_bytes(regnum, bytes);
  std::uint64_t value = bytes_to_unsigned(bytes, size);
  trace("MON storeg %d %s\n", regnum, hex_padded(value, size));
  const monitor_regrw_cmds &setreg = current_monitor->setreg;
  int flags = current_monitor->flags;
  // The command's arguments differ by monitor: value then name, name alone, or name then value.
  // With the name alone, the value is sent later, as the answer to the monitor's question.
  if ((flags & MONF_SETREG_VALUE_BEFORE_NAME) != 0)
    monitor_command_echoed(setreg.cmd, {value, name});
  else if ((flags & MONF_SETREG_PROMPTS_VALUE) != 0)
    monitor_command_echoed(setreg.cmd, {name});
  else
    monitor_command_echoed(setreg.cmd, {name, value});
  if (setreg.resp_delim != nullptr) {
    trace("EXP setreg.resp_delim\n");
    monitor_wait_for_pattern(&setreg_delim_pattern.buffer, nullptr, 0);
    if ((flags & MONF_SETREG_PROMPTS_VALUE) != 0)
      monitor_command_echoed("%A\r", {value});
  }
  if (setreg.term != nullptr) {
    trace("EXP setreg.term\n");
    expect(setreg.term);
    if ((flags & MONF_SETREG_PROMPTS_VALUE) != 0)
      monitor_command_echoed("%A\r", {value});
  }
  expect_prompt();
  if (setreg.leave_cmd != nullptr) {
    trace("EXP setreg_termcmd\n");
    monitor_command_echoed("%s", {setreg.leave_cmd});
    expect_prompt();
  }
}

// --- Memory ------------------------------------------------------------------------------

int monitor_write_memory(jorb_vma address, const jorb_byte *bytes, int length) {
  trace("MON write %d %s\n", length, hex_padded(address, 8));
  address = mask_address(address);
  const monitor_memrw_cmds &setmem = current_monitor->setmem;
  int flags = current_monitor->flags;
  if (current_monitor->fill_cmd != nullptr) {
    int zeros = 0;
    while (zeros < length && bytes[zeros] == 0)
      zeros++;
    // Only a run of more than four zeros at the start goes through the fill command, since up to
    // four can be written by a single 32-bit command. Eight zeros at 0x1000 are sent with the end
    // address 0x1007 or with the count 8, depending on the flag, and only those eight are reported
    // as written.
    if (zeros > 4) {
      trace("MON FILL %d\n", zeros);
      if ((flags & MONF_FILL_GIVES_END_ADDRESS) != 0)
        monitor_command_echoed(current_monitor->fill_cmd,
                               {address, address + jorb_vma(zeros) - 1, std::uint64_t(0)});
      else
        monitor_command_echoed(current_monitor->fill_cmd,
                               {address, std::uint64_t(zeros), std::uint64_t(0)});
      expect_prompt();
      return zeros;
    }
  }
  int size;
  const char *command;
  // Alignment, remaining length and the commands available decide the size. Six bytes at 0x1002 go
  // out as two, if there is a 16-bit command, and the rest, now at 0x1004, can use four.
  if (address % 4 == 0 && length >= 4 && setmem.cmd32 != nullptr) {
    size = 4;
    command = setmem.cmd32;
  } else if (address % 2 == 0 && length >= 2 && setmem.cmd16 != nullptr) {
    size = 2;
    command = setmem.cmd16;
  } else {
    size = 1;
    command = setmem.cmd8;
  }
  std::uint64_t value = bytes_to_unsigned(bytes, size);
  if (size == 4) {
    std::uint32_t host;
    std::memcpy(&host, bytes, 4);
    trace("Hostval(%08x) val(%08x)\n", host, unsigned(value));
  }
  // Three ways to send the value: a full command with no echo to wait for, an address followed by
  // the value once the monitor asks, or both in one command.
  if ((flags & MONF_SETMEM_WITHOUT_ECHO) != 0) {
    monitor_command_no_echo(command, {address, value});
  } else if ((flags & MONF_SETMEM_PROMPTS_VALUE) != 0) {
    monitor_command_echoed(command, {address});
    if (setmem.resp_delim != nullptr) {
      trace("EXP setmem.resp_delim");
      monitor_wait_for_pattern(&setmem_delim_pattern.buffer, nullptr, 0);
      monitor_command_echoed("%x\r", {value});
    }
    if (setmem.term != nullptr) {
      trace("EXP setmem.term");
      expect(setmem.term);
      monitor_command_echoed("%x\r", {value});
    }
    if (setmem.leave_cmd != nullptr)
      monitor_command_echoed("%s", {setmem.leave_cmd});
  } else {
    monitor_command_echoed(command, {address, value});
  }
  expect_prompt();
  return size;
}

// Eight bytes as one number, written without its leading zero bytes.
std::string hex_without_leading_zero_bytes(std::uint64_t value) {
  // Without this case the loop would drop all eight bytes of a zero and send an empty line.
  if (value == 0)
    return "0";
  std::string text;
  bool leading = true;
  for (int shift = 56; shift >= 0; shift -= 8) {
    unsigned byte = unsigned(value >> shift) & 0xFF;
    // Whole bytes are dropped, not single digits: 0x102 is written as 0102.
    if (leading && byte == 0)
      continue;
    leading = false;
    char two[3];
    std::snprintf(two, sizeof two, "%02x", byte);
    text += two;
  }
  return text;
}

// Ends the entry mode that monitor_block_write starts. The text comes from the record's getreg
// commands, so a monitor with block writes has to set it there.
void leave_sub_mode() {
  monitor_command_echoed("%s", {current_monitor->getreg.leave_cmd});
  expect_prompt();
}

int monitor_block_write(jorb_vma address, const jorb_byte *bytes, int length) {
  const monitor_memrw_cmds &setmem = current_monitor->setmem;
  if (length == 0)
    return 0;
  // The 64-bit form needs at least 16 bytes, as eight alone do not pass the test and go byte by
  // byte. Either way one command opens the entry mode, each value is a line answered by a prompt,
  // and the mode is left at the end.
  if (length > 8 && length % 8 == 0 && setmem.cmd64 != nullptr) {
    monitor_command_echoed(setmem.cmd64, {address});
    expect_prompt();
    int written = 0;
    for (; length - written >= 8; written += 8) {
      std::uint64_t quad = 0;
      // Taken from the last byte to the first, so the byte at the lowest address ends up lowest in
      // the number: 01 02 03 04 05 06 07 08 is sent as 0807060504030201.
      for (int i = 7; i >= 0; i--)
        quad = quad << 8 | bytes[written + i];
      monitor_command_echoed("%s\r", {hex_without_leading_zero_bytes(quad).c_str()});
      expect_prompt();
    }
    leave_sub_mode();
    return written;
  }
  monitor_command_echoed(setmem.cmd8, {address});
  expect_prompt();
  for (int i = 0; i < length; i++) {
    monitor_command_echoed("%x\r", {std::uint64_t(bytes[i])});
    expect_prompt();
  }
  leave_sub_mode();
  return length;
}

// Reads one item of 4, 2 or 1 bytes and returns its size, so a longer read takes several calls. An
// odd address or a single remaining byte forces the byte command, as does a missing 16-bit
// command.
int monitor_read_memory_single(jorb_vma address, jorb_byte *buffer, int length) {
  trace("MON read single\n");
  const monitor_memrw_cmds &getmem = current_monitor->getmem;
  int size;
  const char *command;
  if (address % 4 == 0 && length >= 4 && getmem.cmd32 != nullptr) {
    size = 4;
    command = getmem.cmd32;
  } else if (address % 2 == 1 || length < 2) {
    size = 1;
    command = getmem.cmd8;
  } else if (getmem.cmd16 != nullptr) {
    size = 2;
    command = getmem.cmd16;
  } else {
    size = 1;
    command = getmem.cmd8;
  }
  const char *function = "monitor_read_memory_single";
  monitor_command_echoed(command, {address});
  if (getmem.resp_delim != nullptr) {
    trace("EXP getmem.resp_delim\n");
    monitor_wait_for_pattern(&getmem_delim_pattern.buffer, nullptr, 0);
  }
  if ((current_monitor->flags & MONF_VALUES_HEX_PREFIXED) != 0) {
    int c = monitor_next_char(monitor_timeout);
    while (c == ' ')
      c = monitor_next_char(monitor_timeout);
    if (c != '0')
      monitor_response_error(function, "bad response from monitor", address, 0, nullptr, c);
    c = monitor_next_char(monitor_timeout);
    if (c != 'x')
      monitor_response_error(function, "bad response from monitor", address, 0, nullptr, c);
  }
  // Room for the eight digits of a 32-bit item and the final null.
  char digits[9];
  for (int i = 0; i < 2 * size; i++) {
    int c = monitor_next_char(monitor_timeout);
    while (c == ' ')
      c = monitor_next_char(monitor_timeout);
    if (!std::isxdigit(c)) {
      // Ends the string at the bad character, so that the error can show the digits that came
      // before it.
      digits[i] = '\0';
      monitor_response_error(function, "bad response from monitor", address, i, digits, c);
    }
    digits[i] = char(c);
  }
  digits[2 * size] = '\0';
  // As with registers, a terminator without a leave command closes the reply and no prompt is
  // awaited.
  if (getmem.term != nullptr) {
    expect(getmem.term);
    if (getmem.leave_cmd != nullptr) {
      monitor_command_echoed("%s", {getmem.leave_cmd});
      expect_prompt();
    }
  } else {
    expect_prompt();
  }
  char *end;
  std::uint64_t value = std::strtoull(digits, &end, 16);
  if (value == 0 && end == digits)
    monitor_response_error(function, "bad value from monitor", address, 0, digits, 0);
  unsigned_to_bytes(buffer, size, value);
  return size;
}

// Reads at most 16 bytes, all from one row of a dump, and returns how many it stored. The caller
// has to come again for the rest, as monitor_insert_breakpoint does.
int monitor_read_memory(jorb_vma address, jorb_byte *buffer, int length) {
  if (length <= 0) {
    trace("Zero length call to monitor_read_memory\n");
    return 0;
  }
  trace("MON read block ta(%s) ha(%lx) %d\n", hex_padded(address, 8),
        static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(buffer)), length);
  address = mask_address(address);
  int flags = current_monitor->flags;
  if ((flags & MONF_READ_ONE_ITEM) != 0)
    return monitor_read_memory_single(address, buffer, length);
  if (length > 16)
    length = 16;
  jorb_vma dump_address =
      (flags & MONF_DUMP_FROM_EXACT_ADDRESS) != 0 ? address : address & ~jorb_vma(15);
  // A row ends at a multiple of 16, so a read that would cross one is shortened: 16 bytes from
  // 0x100C become 4.
  if ((address & ~jorb_vma(15)) != ((address + jorb_vma(length) - 1) & ~jorb_vma(15)))
    length = int(16 - (address & 15));
  const monitor_memrw_cmds &getmem = current_monitor->getmem;
  // The end address sent is the one after the last byte. Monitors that dump whole rows get only
  // the row's start, and the others get the address and a length.
  if ((flags & MONF_DUMP_GIVES_END_ADDRESS) != 0)
    monitor_command_echoed(getmem.cmd8, {address, address + jorb_vma(length)});
  else if ((flags & MONF_DUMP_FROM_16_BOUNDARY) != 0)
    monitor_command_echoed(getmem.cmd8, {dump_address});
  else
    monitor_command_echoed(getmem.cmd8, {address, std::uint64_t(length)});

  const char *function = "monitor_read_memory";
  char answer[MEMORY_RESPONSE_BUFFER];
  answer[0] = '\0';
  int got;
  if (getmem.term != nullptr) {
    got = monitor_wait_for_text(getmem.term, answer, sizeof answer);
    // A count of -1 means that the reply did not fit in the 512 bytes of the buffer.
    if (got <= 0)
      monitor_response_error(function, "excessive response from monitor", address, got, answer,
                             0);
    if (getmem.leave_cmd != nullptr) {
      // Written directly, with no wait for an echo; the wait for the prompt reads past the echo if
      // there is one.
      monitor_line_write(getmem.leave_cmd, int(std::strlen(getmem.leave_cmd)));
      expect_prompt();
    }
  } else {
    got = monitor_wait_for_prompt(answer, sizeof answer);
    if (got <= 0)
      monitor_response_error(function, "excessive response from monitor", address, got, answer,
                             0);
  }
  const char *p = answer;
  if (getmem.resp_delim != nullptr) {
    trace("MON getmem.resp_delim %s\n", getmem.resp_delim);
    int end;
    // The row starts with an address whose digits would pass for data, so scanning begins after
    // the first delimiter.
    if (!search(getmem_delim_pattern, answer, got, 0, &end, nullptr))
      monitor_response_error(function, "bad response from monitor", address, got, answer, 0);
    p = answer + end;
  }
  trace("MON scanning  %d ,%lx '%s'\n", length, static_cast<unsigned long>(address), p);
  if ((flags & MONF_DUMP_FROM_16_BOUNDARY) != 0) {
    int stored = 0;
    while (*p != '\0' && *p != '\n' && *p != '\r' && stored < length) {
      if (std::isxdigit(static_cast<unsigned char>(*p))) {
        // The dump began at the row's start, so bytes in front of the wanted address are counted
        // but not stored: for 0x1004 the first four pairs only move dump_address on from 0x1000.
        if (dump_address >= address) {
          int byte = monitor_hex_digit(p[0]) * 16 + monitor_hex_digit(p[1]);
          buffer[stored++] = jorb_byte(byte);
          if (monitor_debug || remote_debug)
            stream_print_raw(brix_stdlog, "[%02x]", byte);
        }
        dump_address++;
        // A lone digit at the end is not read past.
        p += p[1] != '\0' ? 2 : 1;
      } else {
        p++;
      }
    }
    if (stored == 0)
      report_error(_("Failed to read via monitor"));
    if (monitor_debug || remote_debug)
      stream_print_raw(brix_stdlog, "\n");
    return stored;
  }
  trace("MON scanning bytes\n");
  // Here the values must be separated, because strtoull takes all adjoining digits as one number,
  // of which the low byte is kept. Reaching the end of the line before LENGTH values have been
  // found is an error.
  for (int i = 0; i < length; i++) {
    while (!std::isxdigit(static_cast<unsigned char>(*p))) {
      if (*p == '\0' || *p == '\n' || *p == '\r')
        monitor_response_error(function, "badly terminated response from monitor", address, got,
                               answer, 0);
      p++;
    }
    char *end;
    std::uint64_t value = std::strtoull(p, &end, 16);
    if (value == 0 && end == p)
      monitor_response_error(function, "bad value from monitor", address, got, answer, 0);
    buffer[i] = jorb_byte(value);
    p = end;
  }
  return length;
}

// --- The program -------------------------------------------------------------------------

int monitor_await_record_ack() {
  int flags = current_monitor->flags;
  if ((flags & MONF_ACK_IS_PLUS) != 0)
    return monitor_next_char(monitor_timeout) == '+';
  if ((flags & MONF_ACK_IS_SPINNER) != 0) {
    for (int i = 0; i < 4; i++)
      if (serial_readchar(monitor_line, 1) < 0)
        return 0;
  }
  return 1;
}

}  // namespace

// --- Operations ------------------------------------------------------------------------

int monitor_hex_digit(int c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  report_error(_("Invalid hex digit %d"), c);
}

void monitor_open(char *arguments, monitor_ops *mon, int from_terminal) {
  // Checked before any other field is used, as it tells whether the record was filled in at all.
  if (mon->magic != MONITOR_OPS_MAGIC)
    report_error(_("Magic number of monitor_ops struct wrong."));
  const char *name = mon->target->short_name;
  if (arguments == nullptr)
    report_error(_("Use `target %s DEVICE-NAME' to use a serial port, or \n`target %s "
                   "HOST-NAME:PORT-NUMBER' to use a network connection."),
                 name, name);
  target_kill_before_open(from_terminal);
  // Compiled before the line is opened: a bad pattern raises its error while there is no
  // connection to undo.
  compile(register_pattern, mon->regdump_pattern);
  compile(getmem_delim_pattern, mon->getmem.resp_delim);
  compile(setmem_delim_pattern, mon->setmem.resp_delim);
  compile(setreg_delim_pattern, mon->setreg.resp_delim);
  // The same target may still be on the stack from an earlier open and must not be there twice.
  target_stack_remove(mon->target);
  device_name = arguments;
  monitor_line = serial_open(device_name.c_str());
  if (monitor_line == nullptr)
    raise_errno_error(device_name.c_str());
  // Until the target is pushed nothing else would close the line.
  struct line_guard {
    ~line_guard() {
      // Covers the errors that may be raised during the greeting below, such as a time-out while
      // waiting for a prompt.
      if (armed)
        monitor_close(0);
    }
    bool armed = true;
  } guard;
  if (serial_baud_rate != -1 && serial_set_baud_rate(monitor_line, serial_baud_rate) != 0)
    raise_errno_error(device_name.c_str());
  serial_go_raw(monitor_line);
  serial_flush_input(monitor_line);
  serial_set_stop_bits(monitor_line, mon->serial_stop_bits);
  // Needed before the first exchange, since sending a stop, folding newlines and waiting for a
  // prompt all consult the current record.
  current_monitor = mon;
  monitor_reset_folding();
  bool echo = (mon->flags & MONF_OPEN_WITHOUT_ECHO) == 0;
  // A program may still be running on the board, and the monitor takes commands only once it is
  // back at its prompt.
  if (mon->stop_cmd != nullptr) {
    monitor_stop();
    if (echo) {
      trace("EXP Open echo\n");
      expect_prompt();
    }
  }
  for (const char *const *command = mon->init_cmds; command != nullptr && *command != nullptr;
       command++) {
    if (echo)
      monitor_command_echoed("%s", {*command});
    else
      monitor_command_no_echo("%s", {*command});
    expect_prompt();
  }
  serial_flush_input(monitor_line);
  breakpoint_table.clear();
  if (mon->set_break != nullptr) {
    // The default is written into the record itself, so later opens and the error for too many
    // breakpoints see the same number.
    if (mon->max_breakpoints == 0)
      mon->max_breakpoints = 8;
    breakpoint_table.assign(std::size_t(mon->max_breakpoints), 0);
  }
  // The monitor may still hold breakpoints from an earlier session. Clearing them makes it agree
  // with the table, which has just been emptied.
  if (mon->clear_all_cmd != nullptr) {
    monitor_command_echoed("%s", {mon->clear_all_cmd});
    expect_prompt();
  }
  if (from_terminal)
    print_paged(_("Remote target %s connected to %s\n"), name, device_name.c_str());
  // From the push on, the target's own close operation closes the line, and closing it here as
  // well would do so twice.
  guard.armed = false;
  target_stack_push(mon->target);
  inferior_id = ptid_from_pid(MONITOR_PROCESS_ID);
  // An empty line makes the monitor print a fresh prompt. It is not read here, because
  // monitor_wait reads up to a prompt and would otherwise wait for one that does not come.
  monitor_command_echoed("%s", {mon->line_end});
  remote_start_sequence();
}

void monitor_close(int) {
  if (monitor_line != nullptr)
    serial_close(monitor_line);
  // Null marks the line as closed: a second close does nothing to it, and monitor_rcmd refuses to
  // run.
  monitor_line = nullptr;
  breakpoint_table.clear();
}

void monitor_detach(char *, int from_terminal) {
  pop_target();
  if (from_terminal)
    print_paged(_("Ending remote %s debugging\n"), target_current.short_name);
}

// Sends the command and reads its echo, but not a prompt: the prompt appears when the program
// stops, and monitor_wait looks for it. On the first resume after a start, a monitor with the run
// flag gets "run" even if a step was asked for.
void monitor_resume(process_thread_id, int step, int) {
  trace("MON resume\n");
  if ((current_monitor->flags & MONF_RUN_ON_FIRST_RESUME) != 0 && first_run) {
    first_run = false;
    monitor_command_echoed("run\r");
    return;
  }
  first_run = false;
  if (step)
    monitor_command_echoed("%s", {current_monitor->step_cmd});
  else if (current_monitor->continue_cmd_hook != nullptr)
    current_monitor->continue_cmd_hook();
  else
    monitor_command_echoed("%s", {current_monitor->continue_cmd});
}

process_thread_id monitor_wait(process_thread_id, target_wait_status *status) {
  status->kind = TARGET_WAITKIND_EXITED;
  status->value = 0;
  trace("MON wait\n");
  {
    // The block ends before the registers are read, so that this dialogue has the normal time-out
    // and interrupt handler again.
    running_program running;
    char buffer[RESPONSE_BUFFER];
    buffer[0] = '\0';
    int length = 0;
    if (current_monitor->wait_filter_hook != nullptr)
      current_monitor->wait_filter_hook(buffer, sizeof buffer, &length, status);
    else
      default_wait_filter(buffer, sizeof buffer, &length);
  }
  trace("Wait fetching registers after stop\n");
  monitor_read_all_registers();
  // Set last, so it replaces the initial state and anything a filter hook stored: every completed
  // wait reports a stop with value 5.
  status->kind = TARGET_WAITKIND_STOPPED;
  status->value = 5;
  return inferior_id;
}

void monitor_read_all_registers() {
  if (current_monitor->dump_regs_hook != nullptr) {
    current_monitor->dump_regs_hook();
    return;
  }
  if (current_monitor->dump_regs_cmd == nullptr)
    report_internal_error(__FILE_NAME__, __LINE__, "failed internal consistency check");
  monitor_command_echoed("%s", {current_monitor->dump_regs_cmd});
  char buffer[RESPONSE_BUFFER];
  // A dump too long for the buffer gives -1, and monitor_scan_register_dump then supplies nothing.
  int length = monitor_wait_for_prompt(buffer, sizeof buffer);
  monitor_scan_register_dump(buffer, length);
}

// Walks the dump match by match and hands groups 1 and 2, name and value, to the monitor's hook.
// From "PC   =00001000 SR   =2700" the m68k hook gets PC with 00001000 and then SR with 2700. The
// texts point into the dump and are not ended by a null, hence the lengths.
void monitor_scan_register_dump(const char *text, int length) {
  trace("MON Parsing  register dump\n");
  if (length <= 0 || !register_pattern.compiled || current_monitor->supply_register_hook == nullptr)
    return;
  int at = 0;
  // Used again by each search in the loop and freed once after it.
  regex_registers regs{};
  int end;
  while (at < length && search(register_pattern, text, length, at, &end, &regs)) {
    if (regs.num_regs < 3 || regs.start[1] < 0 || regs.start[2] < 0)
      break;
    current_monitor->supply_register_hook(text + regs.start[1], regs.end[1] - regs.start[1],
                                          text + regs.start[2], regs.end[2] - regs.start[2]);
    // An empty match would find itself again.
    at = end > at ? end : at + 1;
  }
  std::free(regs.start);
  std::free(regs.end);
}

void monitor_fetch_registers(int regnum) {
  trace("MON fetchregs\n");
  // A monitor without a command for single registers can only dump them all, so a request for one
  // register fills every register that the dump shows.
  if (current_monitor->getreg.cmd == nullptr) {
    monitor_read_all_registers();
    return;
  }
  // A negative number asks for all registers, which costs one dialogue each.
  if (regnum >= 0) {
    monitor_fetch_register(regnum);
    return;
  }
  for (int n = 0; n < brixarch_num_regs(current_brixarch); n++)
    monitor_fetch_register(n);
}

void monitor_store_registers(int regnum) {
  if (regnum >= 0) {
    monitor_store_register(regnum);
    return;
  }
  for (int n = 0; n < brixarch_num_regs(current_brixarch); n++)
    monitor_store_register(n);
}

// Spaces are skipped, so "0000 1234" is read as 0x1234. A newline ends the value and moves the
// result to the end of the text; at another character the result points to it.
const char *monitor_supply_register(int regnum, const char *text) {
  std::uint64_t value = 0;
  const char *p = text;
  while (*p != '\0') {
    if (*p == '\r' || *p == '\n') {
      p += std::strlen(p);
      break;
    }
    if (std::isspace(static_cast<unsigned char>(*p))) {
      p++;
      continue;
    }
    if (!std::isxdigit(static_cast<unsigned char>(*p)) && *p != 'x')
      break;
    value = value << 4 | std::uint64_t(monitor_hex_digit(*p++));
  }
  trace("Supplying Register %d %s\n", regnum, text);
  // A zero is accepted if something was read for it; only a text that yields nothing is an error.
  if (value == 0 && p == text)
    report_error(_("monitor_supply_register (%d):  bad value from monitor: %s."), regnum, text);
  unsigned char bytes[MAX_REGISTER_SIZE] = {};
  unsigned_to_bytes(bytes, raw_size(regnum), value);
  register_supply_value(regnum, bytes);
  return p;
}

// Returns the number of bytes moved, which is often less than LENGTH: a dump read stops after 16,
// and a write outside block mode is one item or one fill.
int monitor_xfer_memory(jorb_vma address, jorb_byte *buffer, int length, int write, mem_attrib *,
                        target_vector *) {
  if (!write)
    return monitor_read_memory(address, buffer, length);
  if ((current_monitor->flags & MONF_BLOCK_WRITES) != 0)
    return monitor_block_write(address, buffer, length);
  return monitor_write_memory(address, buffer, length);
}

void monitor_files_info(target_vector *) {
  print_paged(_("\tAttached to %s at %d baud.\n"), device_name.c_str(), serial_baud_rate);
}

int monitor_insert_breakpoint(jorb_vma address, char *shadow) {
  trace("MON inst bkpt %s\n", hex_unpadded(address, 8));
  if (current_monitor->set_break == nullptr)
    report_error(_("No set_break defined for this monitor"));
  address = mask_address(address);
  jorb_vma at = address;
  int length = 0;
  // Only the length is used. It says how many bytes of the original code have to be saved in
  // SHADOW, while the monitor plants the breakpoint itself.
  brixarch_breakpoint_from_pc(current_brixarch, &at, &length);
  for (jorb_vma &slot : breakpoint_table) {
    if (slot != 0)
      continue;
    // The position in the table matters as well as the address, since some monitors clear a
    // breakpoint by its slot number.
    slot = address;
    // A read stops at a 16-byte boundary: the rest comes in a second one.
    for (int done = 0; done < length;) {
      int got = monitor_read_memory(address + jorb_vma(done),
                                    reinterpret_cast<jorb_byte *>(shadow) + done, length - done);
      if (got <= 0)
        break;
      done += got;
    }
    // Sent after the memory has been read, so that SHADOW holds the program's bytes and not the
    // monitor's breakpoint.
    monitor_command_echoed(current_monitor->set_break, {address});
    expect_prompt();
    return 0;
  }
  report_error(_("Too many breakpoints (> %d) for monitor."), current_monitor->max_breakpoints);
}

int monitor_remove_breakpoint(jorb_vma address, char *) {
  trace("MON rmbkpt %s\n", hex_unpadded(address, 8));
  if (current_monitor->clr_break == nullptr)
    report_error(_("No clr_break defined for this monitor"));
  address = mask_address(address);
  for (std::size_t i = 0; i < breakpoint_table.size(); i++) {
    if (breakpoint_table[i] != address)
      continue;
    breakpoint_table[i] = 0;
    int flags = current_monitor->flags;
    // For slot 2 of the table this sends the address, 3 when the monitor counts from 1, or 2 when
    // it counts from 0. The slot is already free by then.
    if ((flags & MONF_CLEAR_BREAK_GIVES_ADDRESS) != 0)
      monitor_command_echoed(current_monitor->clr_break, {address});
    else if ((flags & MONF_CLEAR_BREAK_SLOT_FROM_1) != 0)
      monitor_command_echoed(current_monitor->clr_break, {std::uint64_t(i + 1)});
    else
      monitor_command_echoed(current_monitor->clr_break, {std::uint64_t(i)});
    expect_prompt();
    return 0;
  }
  stream_print_raw(brix_stderr, _("Can't find breakpoint associated with 0x%s\n"),
                   hex_unpadded(address, 8));
  return 1;
}

void monitor_load(char *arguments, int from_terminal) {
  (void)from_terminal;
  trace("MON load\n");
  if (current_monitor->load_hook != nullptr) {
    current_monitor->load_hook(monitor_line, arguments, monitor_hashmark);
  } else {
    // "FILE 0xOFFSET", or the whole argument a file name.
    std::string file = arguments != nullptr ? arguments : "";
    jorb_vma offset = 0;
    std::size_t space = file.find(' ');
    // "prog.srec 0x1000" loads prog.srec with the offset 0x1000. When the first space is not
    // followed by 0x and at least one digit, the argument stays whole, so a name such as "my
    // prog.srec" works.
    if (space != std::string::npos && file.compare(space + 1, 2, "0x") == 0) {
      const char *digits = file.c_str() + space + 3;
      char *end;
      unsigned long long value = std::strtoull(digits, &end, 16);
      if (end != digits) {
        offset = jorb_vma(value);
        file.resize(space);
      }
    }
    monitor_command_echoed("%s", {current_monitor->load_cmd});
    // The monitor has to announce that it is ready; records sent before that could be lost.
    if (current_monitor->load_response != nullptr)
      expect(current_monitor->load_response);
    bool acks = (current_monitor->flags & MONF_ACK_EACH_RECORD) != 0;
    srec_download(monitor_line, file.c_str(), offset, 32, SREC_ANY_SIZE, monitor_hashmark,
                  acks ? monitor_await_record_ack : nullptr);
    expect_prompt();
  }
  // A program file's start address becomes the program counter, so that a continue after the load
  // begins there.
  if (exec_jorb != nullptr)
    current_pc_write(jorb_get_start_address(exec_jorb));
}

// The program is already on the board, so starting it only means resuming at the start address, or
// passing -1 when no program file gives one. The flag has to be set before inferior_proceed, which
// may lead to the first resume.
void monitor_create_inferior(char *, char *arguments, char **) {
  if (arguments != nullptr && *arguments != '\0')
    report_error(_("Args are not supported by the monitor."));
  first_run = true;
  proceed_status_clear();
  inferior_proceed(exec_jorb != nullptr ? jorb_get_start_address(exec_jorb) : jorb_vma(-1), 0, 0);
}

void monitor_mourn_inferior() {
  target_stack_remove(current_monitor->target);
  inferior_mourn_generic();
}

void monitor_stop() {
  trace("MON stop\n");
  if ((current_monitor->flags & MONF_BREAK_BEFORE_STOP) != 0)
    serial_send_break(monitor_line);
  // No echo is awaited, because the program may be running and the prompt that follows is read by
  // whoever is waiting.
  if (current_monitor->stop_cmd != nullptr)
    monitor_command_no_echo("%s", {current_monitor->stop_cmd});
}

void monitor_rcmd(char *command, ui_file_object *output) {
  if (monitor_line == nullptr)
    report_error(_("monitor target not open."));
  // The user's text is an argument and not the template, so percent signs in it are sent
  // unchanged.
  monitor_command_echoed("%s\r", {command != nullptr ? command : ""});
  char buffer[RCMD_BUFFER];
  buffer[0] = '\0';
  monitor_wait_for_prompt(buffer, sizeof buffer);
  stream_puts_raw(buffer, output);
}

void monitor_init_target(target_vector *destination) {
  // The shared vector is filled on the first call only; its magic number, set last, marks it as
  // done. Each monitor then gets a full copy, which replaces everything in the destination.
  if (monitor_base_ops.magic != TARGET_MAGIC) {
    target_vector &t = monitor_base_ops;
    t.close = monitor_close;
    t.detach = monitor_detach;
    t.resume = monitor_resume;
    t.wait = monitor_wait;
    t.fetch_registers = monitor_fetch_registers;
    t.store_registers = monitor_store_registers;
    t.prepare_to_store = [] {};
    t.xfer_memory = monitor_xfer_memory;
    t.files_info = monitor_files_info;
    t.insert_breakpoint = monitor_insert_breakpoint;
    t.remove_breakpoint = monitor_remove_breakpoint;
    // There is no process to end, so killing leaves the board as it is.
    t.kill = [] {};
    t.load = monitor_load;
    t.create_inferior = monitor_create_inferior;
    t.mourn_inferior = monitor_mourn_inferior;
    t.stop = monitor_stop;
    t.rcmd = monitor_rcmd;
    t.layer = PROCESS_LAYER;
    t.owns_all_memory = t.memory_present = t.stack_present = t.registers_present =
        t.execution_present = 1;
    t.magic = TARGET_MAGIC;
  }
  *destination = monitor_base_ops;
}
