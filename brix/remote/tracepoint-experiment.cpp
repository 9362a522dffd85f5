// The trace experiment on the board: download and start, stop, status,
// selecting recorded frames and printing what a frame collected.
#include "brix/remote/tracepoint.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "brix/arch/arch.h"
#include "brix/catchers.h"
#include "brix/cli/builtins.h"
#include "brix/cli/command-table.h"
#include "brix/command-loop.h"
#include "brix/infrun/infrun.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/remote/remote-internal.h"
#include "brix/remote/tracepoint-internal.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/symtab/symtab.h"
#include "brix/values/values.h"

// Runs a trace experiment over the remote protocol and then moves through the frames the board
// recorded. tstart_command sends the tracepoint chain with the items actions_encode produces, then
// the read-only sections, then the start request; answers come through trace_get_reply, which
// turns empty and error replies into raised errors. The tfind handlers build a QTFrame request and
// end in tfind_send, which parses the answer, drops cached frames and registers and sets the
// selected numbers. tdump_command reads those numbers and walks the action list again, so a frame
// has to be selected before it has anything to print.
int traceframe_number = -1;
int tracepoint_number = -1;
int trace_running;

namespace {

source_location traceframe_location;

command_element *tfind_list;

// Keeps the number and $trace_frame in step; assigning traceframe_number directly would leave
// scripts reading the old value.
void set_traceframe_number(int n) {
  traceframe_number = n;
  convenience_var_set_integer("trace_frame", builtin_type_int, n);
}
void set_tracepoint_number(int n) {
  tracepoint_number = n;
  convenience_var_set_integer("tracepoint", builtin_type_int, n);
}
// A character array holding TEXT, or a null character pointer for none.
void set_name_variable(const char *name, const char *text) {
  value_record *value;
  if (text != nullptr) {
    // Held by the debugger: nothing is written to the board.
    int length = int(std::strlen(text));
    // The array has as many elements as the text has characters, with no terminating zero: "main"
    // gives the range 0 to 3 and four copied bytes.
    type_node *range = type_make_range(nullptr, builtin_type_int, 0, length - 1);
    value = value_allocate(type_make_array(nullptr, builtin_type_char, range));
    std::memcpy(value_contents_raw(value), text, std::size_t(length));
  } else {
    value = value_from_integer(type_pointer_to(builtin_type_char), 0);
  }
  convenience_var_set(convenience_var_lookup(name), value);
}

// Publishes where the selected frame stopped as $trace_line, $trace_func and $trace_file. With
// clear set the pc is not used, so callers pass 0. A line number that is not positive is published
// as -1.
void set_traceframe_context(jorb_vma pc, bool clear) {
  if (clear)
    source_location_clear(&traceframe_location);
  else
    traceframe_location = line_at_pc(pc, 0);
  symbol *function = clear ? nullptr : function_symbol_for_pc(pc);
  symtab *file = traceframe_location.symtab;
  int line = traceframe_location.line > 0 ? traceframe_location.line : -1;
  convenience_var_set_integer("trace_line", builtin_type_int, line);
  set_name_variable("trace_func", function != nullptr ? symbol_display_name(&function->ginfo)
                                                      : nullptr);
  set_name_variable("trace_file", file != nullptr ? file->filename : nullptr);
}

void check_interrupt() {
  if (quit_request_flag) {
    quit_request_flag = 0;
    raise_quit();
  }
}

void require_remote() {
  if (!current_target_is_remote())
    report_error(_("Trace can only be run on remote targets."));
}

[[noreturn]] void trace_reply_error(const char *reply) {
  // An error reply is 'E', a class digit and details. "E10" reports a bad packet, "E1a" a bad
  // field #10, since the field is read as hexadecimal, and "E2" followed by text an API error. A
  // bare "E1" or "E2" falls through to the generic message.
  if (reply[1] == '1') {
    const char *field = reply + 2;
    if (std::strcmp(field, "0") == 0)
      report_error(_("tracepoint: error in outgoing packet."));
    char *end = nullptr;
    long number = std::strtol(field, &end, 16);
    if (end != field && *end == '\0')
      report_error(_("tracepoint: error in outgoing packet at field #%ld."), number);
  } else if (reply[1] == '2' && reply[2] != '\0') {
    report_error(_("trace API error 0x%s."), reply + 2);
  }
  report_error(_("Target returns error code '%s'."), reply + 1);
}

// The next reply that is not program output.
std::string trace_get_reply() {
  remote_buffer buffer;
  remote_output_repeats output_seen;
  for (;;) {
    check_interrupt();
    remote_receive(buffer.data, buffer.size);
    if (buffer.data[0] == '\0')
      report_error(_("Target does not support this command."));
    if (buffer.data[0] == 'E')
      trace_reply_error(buffer.data);
    // Program output is 'O' followed by hex digits, so "OK" is told apart by its second letter.
    // Output does not answer the request, and the loop goes on waiting for the packet that does.
    if (buffer.data[0] == 'O' && buffer.data[1] != 'K') {
      if (output_seen.fresh(buffer.data))
        remote_print_target_output(buffer.data + 1);
      continue;
    }
    return buffer.data;
  }
}

std::string trace_exchange(const std::string &packet) {
  // Waiting for the answer before returning keeps requests and replies paired.
  remote_send_text(packet.c_str());
  return trace_get_reply();
}

// Called when not null: with 1 after the board has accepted a start, with 0 after it has accepted
// a stop.
void (*trace_start_stop_hook)(int start, int from_tty);
void (*trace_find_hook)(char *arguments, int from_tty);

void tstart_command(char *, int from_tty) {
  // An empty input line would otherwise repeat tstart, sending the whole setup again and starting
  // another run.
  suppress_command_repeat();
  require_remote();
  if (trace_exchange("QTinit") != "OK")
    report_error(_("Target does not support this command."));
  char text[256];
  for (tracepoint *t = tracepoint_chain; t != nullptr; t = t->next) {
    std::string address = address_text(t->address);
    // An enabled tracepoint 1 at 0x1000 without stepping or pass limit gives
    // "QTDP:1:00001000:E:0:0". Numbers are hexadecimal, so tracepoint 10 is sent as a.
    std::snprintf(text, sizeof text, "QTDP:%x:%s:%c:%lx:%x", unsigned(t->number), address.c_str(),
                  t->enabled ? 'E' : 'D', static_cast<unsigned long>(t->stepping_count),
                  unsigned(t->pass_limit));
    std::string packet = text;
    // The trailing '-' announces further packets for the same tracepoint.
    if (t->actions != nullptr)
      packet += '-';
    if (trace_exchange(packet) != "OK")
      report_error(_("Target does not support tracepoints."));
    if (t->actions == nullptr)
      continue;
    std::vector<std::string> main_items, stepping_items;
    actions_encode(t, &main_items, &stepping_items);
    for (std::size_t i = 0; i < main_items.size(); i++) {
      check_interrupt();
      // A continuation packet has a '-' before the number and carries one encoded item, for
      // example "QTDP:-1:00001000:R01".
      std::snprintf(text, sizeof text, "QTDP:-%x:%s:", unsigned(t->number), address.c_str());
      // The last main item still needs its '-' when stepping items follow, because both lists
      // belong to one definition.
      bool more = i + 1 < main_items.size() || !stepping_items.empty();
      if (trace_exchange(text + main_items[i] + (more ? "-" : "")) != "OK")
        report_error(_("Error on target while setting tracepoints."));
    }
    for (std::size_t i = 0; i < stepping_items.size(); i++) {
      check_interrupt();
      // The 'S' goes on the first stepping item alone and marks where the collection for stepped
      // frames begins.
      std::snprintf(text, sizeof text, "QTDP:-%x:%s:%s", unsigned(t->number), address.c_str(),
                    i == 0 ? "S" : "");
      bool more = i + 1 < stepping_items.size();
      if (trace_exchange(text + stepping_items[i] + (more ? "-" : "")) != "OK")
        report_error(_("Error on target while setting tracepoints."));
    }
  }
  if (exec_jorb != nullptr) {
    std::string packet = "QTro";
    bool any = false;
    for (asection *s = exec_jorb->sections; s != nullptr; s = s->next) {
      if ((s->flags & SEC_LOAD) == 0 || (s->flags & SEC_READONLY) == 0)
        continue;
      // A section at 0x8000 of 0x200 bytes adds ":00008000,00008200". A piece is added whole or
      // not at all, so a full buffer does not cut an address in two.
      std::string piece = std::string(":") + address_text(s->vma) + "," +
                          address_text(s->vma + jorb_section_size(s));
      // The list lives in a reply-sized buffer of 2048 characters.
      if (packet.size() + piece.size() >= 2048)
        break;
      packet += piece;
      any = true;
    }
    if (any) {
      remote_send_text(packet.c_str());
      trace_get_reply();
    }
  }
  std::string reply = trace_exchange("QTStart");
  if (reply != "OK")
    report_error(_("Bogus reply from target: %s"), reply.c_str());
  // A new run has no selected frame, so the numbers and the variables derived from them are reset,
  // but not before the board has accepted the start.
  set_traceframe_number(-1);
  set_tracepoint_number(-1);
  set_traceframe_context(0, true);
  trace_running = 1;
  if (trace_start_stop_hook != nullptr)
    trace_start_stop_hook(1, from_tty);
}

void tstop_command(char *, int from_tty) {
  require_remote();
  // trace_running keeps its value unless the board answers OK, since the raised error skips the
  // assignment and the hook.
  std::string reply = trace_exchange("QTStop");
  if (reply != "OK")
    report_error(_("Bogus reply from target: %s"), reply.c_str());
  trace_running = 0;
  if (trace_start_stop_hook != nullptr)
    trace_start_stop_hook(0, from_tty);
}

void tstatus_command(char *, int) {
  require_remote();
  std::string reply = trace_exchange("qTStatus");
  // Testing for both texts keeps an unexpected reply from being taken for "not running".
  if (reply != "T0" && reply != "T1")
    report_error(_("Bogus reply from target: %s"), reply.c_str());
  trace_running = reply == "T1";
}

void tfind_send(const std::string &packet, int from_tty) {
  // The old frame's base and function are read before the request goes out; the frame cache is
  // flushed further down, and old_frame must not be followed after that.
  frame_node *old_frame = deprecated_selected_frame;
  jorb_vma old_base = old_frame != nullptr ? frame_base_address_of(old_frame) : 0;
  symbol *old_function = old_frame != nullptr ? function_symbol_for_pc(get_frame_pc(old_frame)) : nullptr;

  std::string reply = trace_exchange(packet);
  int frame = -1, target_tracepoint = -1;
  const char *p = reply.c_str();
  // Parses replies such as "F5T2", frame 5 recorded at tracepoint 2. A plain "OK" carries no
  // number and leaves both at -1, the state with no frame selected.
  while (*p != '\0') {
    char letter = *p++;
    if (letter == 'F' || letter == 'T') {
      char *end;
      long n = std::strtol(p, &end, 16);
      if (end == p)
        report_error(_("Bogus reply from target: %s"), reply.c_str());
      p = end;
      // Where long is wider than 32 bits, ffffffff parses as 4294967295 and not as -1, so it is
      // mapped by hand.
      if (n == 0xffffffffL)
        n = -1;
      if (letter == 'F') {
        frame = int(n);
        if (frame == -1) {
          if (from_tty)
            report_error(_("Target failed to find requested trace frame."));
          if (verbose_enabled)
            print_paged(_("End of trace buffer.\n"));
          // A script gets no error at the end of the buffer. The selection is dropped through a
          // second request instead, and that call does the bookkeeping, hence the return.
          tfind_send("QTFrame:ffffffff", from_tty);
          return;
        }
      } else {
        target_tracepoint = int(n);
        if (target_tracepoint == -1)
          report_error(_("Target failed to find requested trace frame."));
      }
    } else if (letter == 'O' && *p == 'K' && p[1] == '\0') {
      break;
    } else {
      report_error(_("Bogus reply from target: %s"), reply.c_str());
    }
  }
  // Registers and frames now come from the recorded frame, so what was cached before is stale and
  // has to go before the innermost frame is built.
  flush_cached_frames();
  register_cache_invalidate_all();
  frame_node *innermost = target_has_registers() ? frame_current_innermost() : nullptr;
  selected_frame_set(innermost);
  set_traceframe_number(frame);
  set_tracepoint_number(target_tracepoint);
  if (frame == -1 || innermost == nullptr)
    set_traceframe_context(0, true);
  else
    set_traceframe_context(get_frame_pc(innermost), false);
  if (from_tty && innermost != nullptr) {
    symbol *function = function_symbol_for_pc(get_frame_pc(innermost));
    // The full location is printed when the function or the frame base has changed; within the
    // same activation the source line is enough.
    bool moved = function != old_function || frame_base_address_of(innermost) != old_base;
    stack_frame_print_guarded(innermost, frame_level_of(innermost),
                              moved ? PRINT_SOURCE_AND_LOCATION : PRINT_SOURCE_LINE);
    display_all();
  }
}

void tfind_frame(char *arguments, int from_tty) {
  require_remote();
  if (trace_find_hook != nullptr)
    trace_find_hook(arguments, from_tty);
  int frame;
  if (arguments == nullptr || *arguments == '\0') {
    // From -1 this gives 0, so a first plain tfind asks for the first frame.
    frame = traceframe_number + 1;
  } else if (std::strcmp(arguments, "-") == 0) {
    if (traceframe_number == -1)
      report_error(_("not debugging trace buffer"));
    // At frame 0 a user gets an error, while a script goes on to -1, which is sent as ffffffff and
    // drops the selection.
    if (from_tty && traceframe_number == 0)
      report_error(_("already at start of trace buffer"));
    frame = traceframe_number - 1;
  } else {
    frame = int(eval_text_as_integer(arguments));
  }
  if (frame < -1)
    report_error(_("invalid input (%d is less than zero)"), frame);
  char packet[32];
  std::snprintf(packet, sizeof packet, "QTFrame:%x", unsigned(frame));
  tfind_send(packet, from_tty);
}

void tfind_start(char *, int from_tty) { tfind_frame(const_cast<char *>("0"), from_tty); }
void tfind_none(char *, int from_tty) { tfind_frame(const_cast<char *>("-1"), from_tty); }

void tfind_pc(char *arguments, int from_tty) {
  require_remote();
  jorb_vma pc = arguments == nullptr || *arguments == '\0' ? current_pc_read()
                                                           : eval_text_as_address(arguments);
  tfind_send(std::string("QTFrame:pc:") + address_text(pc), from_tty);
}

void tfind_tracepoint(char *arguments, int from_tty) {
  require_remote();
  int number;
  if (arguments == nullptr || *arguments == '\0') {
    if (tracepoint_number == -1)
      report_error(_("No current tracepoint -- please supply an argument."));
    number = tracepoint_number;
  } else {
    number = int(eval_text_as_integer(arguments));
  }
  char packet[32];
  std::snprintf(packet, sizeof packet, "QTFrame:tdp:%x", unsigned(number));
  tfind_send(packet, from_tty);
}

void tfind_range_or_outside(char *arguments, int from_tty, bool inside) {
  require_remote();
  if (arguments == nullptr || *arguments == '\0') {
    print_paged(inside ? "Usage: tfind range <startaddr>,<endaddr>\n"
                       : "Usage: tfind outside <startaddr>,<endaddr>\n");
    return;
  }
  jorb_vma start, end;
  if (char *comma = std::strchr(arguments, ',')) {
    std::string first(arguments, comma);
    start = eval_text_as_address(first.c_str());
    end = eval_text_as_address(skip_white(comma + 1));
  } else {
    // A single address becomes a pair: 0x100 is sent as 00000100:00000101.
    start = eval_text_as_address(arguments);
    end = start + 1;
  }
  tfind_send(std::string(inside ? "QTFrame:range:" : "QTFrame:outside:") + address_text(start) +
                 ":" + address_text(end),
             from_tty);
}

void tfind_range(char *a, int f) { tfind_range_or_outside(a, f, true); }
void tfind_outside(char *a, int f) { tfind_range_or_outside(a, f, false); }

// The range searched by the last line search: kept for a search without
// line information, which has no range of its own.
jorb_vma line_search_start, line_search_end = jorb_vma(-1);

void tfind_line(char *arguments, int from_tty) {
  require_remote();
  source_location where{};
  if (arguments == nullptr || *arguments == '\0') {
    frame_node *frame = get_selected_frame();
    where = line_at_pc(get_frame_pc(frame), 0);
  } else {
    location_list found = decode_location_string(arguments, 1);
    if (found.count > 0)
      where = found.items[0];
    checked_free(found.items);
  }
  if (where.symtab != nullptr) {
    jorb_vma start = 0, end = 0;
    if (where.line < 1 || !line_pc_range(where, &start, &end))
      report_error(_("Line number %d is out of range for \"%s\".\n"), where.line,
                   where.symtab->filename);
    // An empty range means the line has no code of its own. The line found at that address is
    // tried instead, and the command fails if that one is empty too.
    if (start == end) {
      print_paged(_("Line %d of \"%s\""), where.line, where.symtab->filename);
      mark_wrap_point("  ");
      print_paged(_(" is at address "));
      print_address_with_symbol(start, brix_stdout);
      mark_wrap_point("  ");
      print_paged(_(" but contains no code.\n"));
      where = line_at_pc(start, 0);
      if (where.line <= 0 || !line_pc_range(where, &start, &end) || start == end)
        report_error(_("Cannot find a good line."));
      print_paged(_("Attempting to find line %d instead.\n"), where.line);
    }
    line_search_start = start;
    line_search_end = end;
  } else {
    print_paged(_("TFIND: No line number information available"));
    if (where.pc == 0) {
      print_paged(".\n");
      return;
    }
    print_paged(_(" for address "));
    mark_wrap_point("  ");
    print_address_with_symbol(where.pc, brix_stdout);
    print_paged(_(";\n -- will attempt to find by PC. \n"));
  }
  // With an argument the frame must lie inside the line; without one it must lie outside the
  // current line, which moves on to other traced code. The end is exclusive, so 1 is taken off:
  // 0x100 to 0x110 is sent as 00000100:0000010f.
  bool inside = arguments != nullptr && *arguments != '\0';
  tfind_send(std::string(inside ? "QTFrame:range:" : "QTFrame:outside:") +
                 address_text(line_search_start) + ":" + address_text(line_search_end - 1),
             from_tty);
}

void tdump_command(char *, int from_tty) {
  require_remote();
  if (tracepoint_number == -1) {
    report_warning(_("No current trace frame."));
    return;
  }
  tracepoint *t = tracepoint_chain;
  while (t != nullptr && t->number != tracepoint_number)
    t = t->next;
  if (t == nullptr)
    report_error(_("No known tracepoint matches 'current' tracepoint #%d."), tracepoint_number);
  print_paged(_("Data collected at tracepoint %d, trace frame %d:\n"), tracepoint_number,
              traceframe_number);
  // A frame recorded at the tracepoint's own address holds the main collection. At another pc it
  // came from stepping, so the lines inside the while-stepping block apply.
  bool stepping_frame = current_pc_read() != t->address;
  walk_actions(t, [&](const char *items, bool stepping) {
    if (stepping != stepping_frame)
      return;
    std::string list = items;
    std::size_t at = 0;
    while (at < list.size()) {
      at = list.find_first_not_of(" \t", at);
      if (at == std::string::npos)
        break;
      // Items are split at commas with leading blanks dropped: "$regs, x" gives "$regs" and "x".
      std::size_t comma = list.find(',', at);
      std::string item = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
      at = comma == std::string::npos ? list.size() : comma + 1;
      if (special_item(item.c_str(), "reg")) {
        char command[] = "info registers";
        dispatch_command(command, from_tty);
      } else if (special_item(item.c_str(), "loc")) {
        frame_locals_print(get_selected_frame(), 0, brix_stdout);
      } else if (special_item(item.c_str(), "arg")) {
        frame_arg_vars_print(get_selected_frame(), brix_stdout);
      } else {
        print_paged("%s = ", item.c_str());
        std::string command = "output " + item;
        dispatch_command(command.data(), from_tty);
        print_paged("\n");
      }
    }
  });
}

}  // namespace

int current_target_is_remote() {
  // A target without a name counts as not remote; the null test has to come before strcmp.
  return target_current.short_name != nullptr && std::strcmp(target_current.short_name, "remote") == 0;
}

int traceframe_number_get() { return traceframe_number; }

void trace_register_experiment_commands() {
  register_top_command("tstart", class_tracepoints, tstart_command, "Start trace data collection.");
  register_top_command("tstop", class_tracepoints, tstop_command, "Stop trace data collection.");
  register_top_command("tstatus", class_tracepoints, tstatus_command,
                       "Display the status of the current trace data collection.");
  // The prefix has a handler of its own, so a plain "tfind" runs tfind_frame, while the words
  // registered below in tfind_list have their own handlers.
  register_prefix_command("tfind", class_tracepoints, tfind_frame,
                          "Select a trace frame;\nNo argument means forward by one frame; '-' "
                          "meand backward by one frame.",
                          &tfind_list, "tfind ", 1, &top_list);
  register_command("outside", class_tracepoints, tfind_outside,
                   "Select a trace frame whose PC is outside the given range.\nUsage: tfind "
                   "outside addr1, addr2",
                   &tfind_list);
  register_command("range", class_tracepoints, tfind_range,
                   "Select a trace frame whose PC is in the given range.\nUsage: tfind range "
                   "addr1,addr2",
                   &tfind_list);
  register_command("line", class_tracepoints, tfind_line,
                   "Select a trace frame by source line.\nArgument can be a line number (with "
                   "optional source file), \na function name, or '*' followed by an "
                   "address.\nDefault argument is 'the next source line that was traced'.",
                   &tfind_list);
  register_command("tracepoint", class_tracepoints, tfind_tracepoint,
                   "Select a trace frame by tracepoint number.\nDefault is the tracepoint for "
                   "the current trace frame.",
                   &tfind_list);
  register_command("pc", class_tracepoints, tfind_pc,
                   "Select a trace frame by PC.\nDefault is the current PC, or the PC of the "
                   "current trace frame.",
                   &tfind_list);
  register_command("end", class_tracepoints, tfind_none,
                   "Synonym for 'none'.\nDe-select any trace frame and resume 'live' debugging.",
                   &tfind_list);
  register_command("none", class_tracepoints, tfind_none,
                   "De-select any trace frame and resume 'live' debugging.", &tfind_list);
  register_command("start", class_tracepoints, tfind_start,
                   "Select the first trace frame in the trace buffer.", &tfind_list);
  register_top_command("tdump", class_tracepoints, tdump_command,
                       "Print everything collected at the current tracepoint.");
}
