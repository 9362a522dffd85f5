// Moving along the frame chain and describing frames: frame
// specifications, frame, select-frame, up, down and their silent forms,
// return, info frame, info locals and info args, info catch.
#include <cstring>
#include <string>
#include <vector>

#include "brix/cleanups.h"
#include "brix/cli/command-table.h"
#include "brix/infrun/infrun.h"
#include "brix/intl.h"
#include "brix/output-builder.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/startup.h"
#include "brix/streams.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"
#include "brix/values/language.h"

namespace {

// Implements the commands that select, describe and leave stack frames. They share one piece of
// state, the selected frame: up, down, frame and func change it, and info locals, info args and
// info catch read it. frame_walk_relative does the stepping along the chain, both for up and down
// and for frame_spec_parse, which turns a typed level or address into a frame. The return command
// pops frames and then goes through the frame command to select the new innermost one.
// stack_commands_register connects the handlers to their command names.
[[noreturn]] void no_stack() { report_error(_("No stack.")); }

void select_and_announce(frame_node *frame) {
  // The old level has to be read before the selection changes. With nothing selected it counts as
  // -1, so selecting frame 0 is then announced as a change from -1 to 0.
  int before = get_selected_frame() != nullptr ? frame_level_of(get_selected_frame()) : -1;
  selected_frame_set(frame);
  int after = frame_level_of(frame);
  if (after != before)
    selected_frame_level_changed_event(after);
}

void up_or_down(char *count_text, int direction, bool print) {
  if (!target_has_stack() || get_selected_frame() == nullptr)
    no_stack();
  // The direction is multiplied into the count, so "down 2" walks -2 and "up -1" moves one frame
  // inward, just as "down" does.
  int count = count_text != nullptr ? int(eval_text_as_integer(count_text)) * direction : direction;
  int left = count;
  frame_node *frame = frame_walk_relative(get_selected_frame(), &left);
  // What is left over is an error just for a plain up or down. With an explicit count the walk
  // stops at the end of the chain and selects that frame, so "up 100" in a chain of five frames
  // lands on the outermost one.
  if (left != 0 && count_text == nullptr)
    report_error(direction > 0 ? _("Initial frame selected; you cannot go up.")
                               : _("Bottom (i.e., innermost) frame selected; you cannot go down."));
  selected_frame_set(frame);
  selected_frame_level_changed_event(frame_level_of(frame));
  if (print)
    stack_frame_print_guarded(frame, frame_level_of(frame), PRINT_SOURCE_AND_LOCATION);
}

void handle_up(char *arguments, int) { up_or_down(arguments, 1, true); }
void handle_up_silently(char *arguments, int) { up_or_down(arguments, 1, false); }
void handle_down(char *arguments, int) { up_or_down(arguments, -1, true); }
void handle_down_silently(char *arguments, int) { up_or_down(arguments, -1, false); }

const char *symbol_print_name_of(symbol *sym) {
  // The demangled name is used when demangling is switched on and the symbol has one.
  // function_name_of differs in that it doesn't look at the switch.
  return demangle_enabled && sym->ginfo.demangled_name != nullptr ? sym->ginfo.demangled_name
                                                                  : sym->ginfo.name;
}

const char *function_name_of(frame_node *frame) {
  symbol *function = frame_function_symbol(frame);
  if (function != nullptr)
    return function->ginfo.demangled_name != nullptr ? function->ginfo.demangled_name
                                                     : function->ginfo.name;
  // Without a full symbol the name comes from the minimal symbol found for the pc. The result is
  // null when that fails too, so callers have to test it before printing.
  msymbol *m = msymbol_at_pc(get_frame_pc(frame));
  return m != nullptr ? m->ginfo.name : nullptr;
}

void handle_info_stack(char *arguments, int from_terminal) {
  backtrace_command_parse(arguments, from_terminal);
}

void handle_print_selected(char *, int) {
  if (!target_has_stack() || get_selected_frame() == nullptr)
    no_stack();
  frame_node *f = get_selected_frame();
  stack_frame_print_guarded(f, frame_level_of(f), PRINT_LOCATION);
}

void handle_xdb_full_backtrace(char *arguments, int from_terminal) {
  backtrace_print(arguments, 1, from_terminal);
}

}  // namespace

// Positive counts walk outward to callers, negative ones inward. The count is updated in place and
// reaches 0 when the whole distance was covered; otherwise it holds the rest. Asking for 5 with
// three outer frames available returns the outermost frame and leaves 2. The returned frame is the
// last one reached, not null.
frame_node *frame_walk_relative(frame_node *frame, int *count) {
  while (*count > 0) {
    frame_node *prev = get_prev_frame(frame);
    if (prev == nullptr)
      break;
    frame = prev;
    --*count;
  }
  while (*count < 0) {
    frame_node *next = frame_next_of(frame);
    if (next == nullptr)
      break;
    frame = next;
    ++*count;
  }
  return frame;
}

int selected_frame_language() {
  frame_node *frame = selected_frame_if_live();
  if (frame == nullptr)
    return language_unknown;
  symtab *s = symtab_at_pc(get_frame_pc(frame));
  return s != nullptr ? s->language : language_unknown;
}

frame_node *frame_spec_parse(char *text) {
  std::vector<std::string> words = split_words(text, " ");
  if (words.size() > 5)
    report_error(_("Too many args in frame specification"));
  std::vector<std::int64_t> values;
  for (const std::string &w : words)
    values.push_back(eval_text_as_integer(w.c_str()));
  // An empty specification means the selected frame, which is how "info frame" and "frame" work
  // without an argument.
  if (words.empty()) {
    frame_node *selected = get_selected_frame();
    if (selected == nullptr)
      report_error(_("No selected frame."));
    return selected;
  }
  if (words.size() > 1)
    report_error(_("Too many args in frame specification"));
  frame_node *innermost = frame_current_innermost();
  // The number is tried as a level first, counted from the innermost frame, and as a frame address
  // after that. In a chain of five frames, 2 is reached and returned, while a larger number such
  // as 0x7ff0 runs off the end, leaves a remainder and falls through to the address search.
  int left = int(values[0]);
  frame_node *frame = frame_walk_relative(innermost, &left);
  if (left == 0)
    return frame;
  jorb_vma address = jorb_vma(values[0]);
  for (frame_node *f = innermost; f != nullptr; f = get_prev_frame(f)) {
    if (frame_stack_address(f) != address)
      continue;
    // Neighbouring frames can share one stack address. The search goes on through such a run and
    // returns its outermost frame: if levels 1, 2 and 3 have the address, level 3 is the answer.
    frame_node *outer = f;
    for (frame_node *p = get_prev_frame(outer); p != nullptr && frame_stack_address(p) == address;
         p = get_prev_frame(p))
      outer = p;
    return outer;
  }
  // No frame in the chain has this address, so a frame is made from it with a pc of 0. This lets
  // the user look at a stack position that the unwinder didn't reach.
  return create_new_frame(address, 0);
}

void frame_command_select(char *spec, int) {
  if (!target_has_stack())
    no_stack();
  select_and_announce(frame_spec_parse(spec));
}

void frame_command(char *spec, int from_user) {
  frame_command_select(spec, from_user);
  frame_node *f = get_selected_frame();
  stack_frame_print_guarded(f, frame_level_of(f), PRINT_SOURCE_AND_LOCATION);
}

void current_frame_print_command(char *arguments, int from_user) {
  handle_print_selected(arguments, from_user);
}

// Prepares everything that can be refused first, then pops, then stores the return value. The
// value, its conversion and the confirmation all come before the first pop, so an error or a "no"
// leaves the program's stack as it was.
void frame_return_command(char *expression, int from_user) {
  frame_node *selected = get_selected_frame();
  if (selected == nullptr)
    report_error(_("No selected frame."));
  symbol *function = frame_function_symbol(selected);
  // The stack address and pc are noted down now because the frame objects can't be relied on once
  // popping starts. The loop further down uses the pair to recognise the selected frame.
  jorb_vma stack = frame_stack_address(selected);
  jorb_vma pc = get_frame_pc(selected);
  value_record *value = nullptr;
  if (expression != nullptr) {
    value = eval_text(expression);
    // The target type of a function type is its return type. Without a function symbol or a known
    // type, the value is converted to int.
    type_node *type = function != nullptr && function->type != nullptr
                          ? type_target_of(function->type)
                          : nullptr;
    value = value_convert_to_type(type != nullptr ? type : builtin_type_int, value);
    // A lazy value has not been read from the program yet. It may live in a frame that is about to
    // go, so its contents are fetched while that frame still exists.
    if (value->lazy)
      value_fetch_contents(value);
    // Refused before a frame is popped, so that nothing has changed.
    value_check_storable_as_return(value);
  }
  if (from_user) {
    const char *name = function != nullptr ? (function->ginfo.demangled_name != nullptr
                                                   ? function->ginfo.demangled_name
                                                   : function->ginfo.name)
                                           : nullptr;
    bool yes = name != nullptr ? ask_yes_no(_("Make %s return now? "), name)
                               : ask_yes_no("%s", _("Make selected stack frame return now? "));
    if (!yes)
      report_error(_("Not confirmed."));
  }
  // Pop no more frames than the chain held when the command began: a frame
  // that is never matched must not pop the whole stack or loop.
  int depth = 0;
  // Counts the frames from the innermost through the selected one. With level 2 selected the
  // result is 3, for levels 0, 1 and 2.
  for (frame_node *f = frame_current_innermost(); f != nullptr && depth <= frame_level_of(selected);
       f = get_prev_frame(f))
    depth++;
  for (int popped = 0; popped < depth; popped++) {
    frame_node *innermost = frame_current_innermost();
    // The innermost frame is fetched afresh in each round because the pop changes the chain, and
    // the comparison is made before the pop for the same reason. Both parts matter: recursive
    // calls can stop at the same pc, and neighbouring frames can share a stack address.
    bool matched = frame_stack_address(innermost) == stack && get_frame_pc(innermost) == pc;
    frame_pop_to_caller(innermost);
    if (matched)
      break;
  }
  // Stored after the pops, because popping a frame restores the caller's registers and would
  // overwrite a return value placed earlier.
  if (value != nullptr)
    value_store_as_return(value);
  frame_node *innermost = frame_current_innermost();
  // If the pops ended in a call dummy, the artificial frame for a function called from the
  // debugger, that frame is popped as well.
  if (innermost != nullptr &&
      brixarch_deprecated_pc_in_call_dummy(current_brixarch, current_pc_read(), read_sp(),
                                           frame_stack_address(innermost)))
    frame_pop_to_caller(innermost);
  // A writable array, since the frame commands take a non-const char pointer. Level 0 is selected
  // again because the previously selected frame is gone; the frame is printed just for a user's
  // command.
  char zero[] = "0";
  if (from_user)
    frame_command(zero, 1);
  else
    frame_command_select(zero, 0);
}

void frame_info(char *spec, int from_user) {
  (void)from_user;
  if (!target_has_stack())
    no_stack();
  frame_node *frame = frame_spec_parse(spec);
  if (frame == nullptr)
    report_error(_("Invalid frame specified."));
  int pc_regnum = brixarch_pc_regnum(current_brixarch);
  const char *pc_name = pc_regnum >= 0 ? brixarch_register_name(current_brixarch, pc_regnum) : "pc";
  const char *name = function_name_of(frame);
  int level = frame_level_of(frame);
  // The level is shown when the selected frame is described by default. A typed specification, or
  // a frame with a negative level, gets the heading without a number.
  if (spec == nullptr && level >= 0)
    print_paged(_("Stack level %d, frame at "), level);
  else
    print_paged("%s", _("Stack frame at "));
  print_paged("%s", address_hex_string_unpadded(frame_stack_address(frame)));
  print_paged(":\n %s = ", pc_name);
  print_paged("%s", address_hex_string_unpadded(get_frame_pc(frame)));
  mark_wrap_point("   ");
  if (name != nullptr)
    print_paged(" in %s", name);
  mark_wrap_point("   ");
  source_location sal = frame_source_location(frame);
  if (sal.symtab != nullptr)
    print_paged(" (%s:%d)", sal.symtab->filename, sal.line);
  puts_paged("; ");
  mark_wrap_point("    ");
  print_paged(_("saved %s "), pc_name);
  print_paged("%s", address_hex_string_unpadded(frame_pc_unwind(frame)));
  puts_paged("\n");
  if (brixarch_frameless_function_invocation(current_brixarch, frame))
    puts_paged(" (FRAMELESS),");
  frame_node *prev = get_prev_frame(frame);
  // Level 0 has no inner neighbour, and a frame with a negative level isn't asked for one.
  frame_node *next = level > 0 ? frame_next_of(frame) : nullptr;
  if (prev != nullptr)
    print_paged(_(" called by frame at %s"), address_hex_string_unpadded(frame_stack_address(prev)));
  if (next != nullptr && prev != nullptr)
    puts_paged(",");
  mark_wrap_point("   ");
  if (next != nullptr)
    print_paged(_(" caller of frame at %s"), address_hex_string_unpadded(frame_stack_address(next)));
  if (next != nullptr || prev != nullptr)
    puts_paged("\n");
  symtab *table = symtab_at_pc(get_frame_pc(frame));
  if (table != nullptr)
    print_paged(_(" source language %s.\n"), language_name_of(table->language));
  jorb_vma args = frame_args_address_of(frame);
  if (args == 0) {
    puts_paged(_(" Arglist at unknown address.\n"));
  } else {
    print_paged(" Arglist at %s,", address_hex_string_unpadded(args));
    // The count stays -1 when the architecture can't tell how many arguments there are, and it is
    // passed on to frame_args_print in that form.
    int count = -1;
    if (brixarch_frame_num_args_p(current_brixarch)) {
      count = brixarch_frame_num_args(current_brixarch, frame);
      brix_assert(count >= 0);
      if (count == 0)
        puts_paged(" no args.");
      else if (count == 1)
        puts_paged(" 1 arg: ");
      else
        print_paged(" %d args: ", count);
    } else {
      puts_paged(" args: ");
    }
    frame_args_print(frame_function_symbol(frame), frame, count, brix_stdout);
    puts_paged("\n");
  }
  jorb_vma locals = frame_locals_address_of(frame);
  if (locals == 0)
    puts_paged(_(" Locals at unknown address,"));
  else
    print_paged(" Locals at %s,", address_hex_string_unpadded(locals));
  // The "Locals at" text above ends in a comma without a newline. The flag records that the line
  // is still open; each of the three stack pointer messages closes it and clears the flag.
  bool pending_newline = true;
  int sp_regnum = brixarch_sp_regnum(current_brixarch);
  if (sp_regnum >= 0) {
    int optimized = 0, lval = 0, realnum = -1;
    jorb_vma address = 0;
    unsigned char buffer[16] = {};
    frame_register_unwind(frame, sp_regnum, &optimized, &lval, &address, &realnum, buffer);
    // The three cases follow what the unwinder reports for the previous stack pointer: with lval 0
    // the value itself is in the buffer, with 1 it is saved in memory at address, and with 2 it is
    // held in register realnum.
    if (!optimized && lval == 0) {
      int size = register_size(current_brixarch, sp_regnum);
      std::uint64_t v = 0;
      // Puts the first byte in the most significant place and reads at most eight. The bytes 00 01
      // 20 40 give 0x12040.
      for (int i = 0; i < size && i < 8; i++)
        v = (v << 8) | buffer[i];
      print_paged(_(" Previous frame's sp is %s\n"), address_hex_string_unpadded(v));
      pending_newline = false;
    } else if (!optimized && lval == 1) {
      print_paged(_(" Previous frame's sp at %s\n"), address_hex_string_unpadded(address));
      pending_newline = false;
    } else if (!optimized && lval == 2) {
      print_paged(_(" Previous frame's sp in %s\n"),
                  brixarch_register_name(current_brixarch, realnum));
      pending_newline = false;
    }
  }
  int total = brixarch_num_regs(current_brixarch) + brixarch_num_pseudo_regs(current_brixarch);
  int saved = 0;
  for (int r = 0; r < total; r++) {
    // The stack pointer has had its own line above, so it is left out of the list of saved
    // registers.
    if (r == sp_regnum)
      continue;
    int optimized = 0, lval = 0, realnum = -1;
    jorb_vma address = 0;
    unsigned char buffer[16] = {};
    frame_register_unwind(frame, r, &optimized, &lval, &address, &realnum, buffer);
    // Just registers saved in memory are listed. One that is optimized out, known by value or
    // still held in another register has no save address to show.
    if (optimized || lval != 1)
      continue;
    puts_paged(saved == 0 ? " Saved registers:\n " : ",");
    mark_wrap_point(" ");
    print_paged(" %s at %s", brixarch_register_name(current_brixarch, r),
                address_hex_string_unpadded(address));
    saved++;
  }
  // Ends the register list, or the "Locals at" line if nothing after it did. When the stack
  // pointer line was printed and no register is saved, the output is already complete.
  if (saved > 0 || pending_newline)
    puts_paged("\n");
}

// Walks from the innermost block at the frame's pc outward, so a variable that shadows another is
// printed before the one it hides. "No locals." appears just when the whole walk printed nothing.
void frame_locals_print(frame_node *frame, int tabs, ui_file_object *stream) {
  jorb_vma address = 0;
  const block *b = frame_block_lookup(frame, &address);
  if (b == nullptr) {
    stream_print_paged(stream, "%s", _("No symbol table info available.\n"));
    return;
  }
  bool printed = false;
  // The block and its superblocks up to the function's own.
  for (; b != nullptr; b = b->superblock) {
    dict_iterator it;
    for (symbol *sym = dict_iterator_begin(b->symbol_dict, &it); sym != nullptr;
         sym = dict_iterator_advance(&it)) {
      int c = sym->addr_class;
      // These storage classes count as locals here. Symbols of other classes, among them types,
      // labels and arguments passed on the stack, are skipped.
      if (c != LOC_STATIC && c != LOC_REGISTER && c != LOC_LOCAL && c != LOC_BASEREG &&
          c != LOC_COMPUTED)
        continue;
      for (int t = 0; t < tabs; t++)
        stream_print_paged(stream, "\t");
      stream_print_paged(stream, "%s = ", symbol_print_name_of(sym));
      print_symbol_value(sym, frame, stream);
      stream_print_paged(stream, "\n");
      printed = true;
    }
    // Tested after the block's symbols are printed, so the function's outermost block is included,
    // while the file-level blocks around it are not.
    if (b->function != nullptr)
      break;
  }
  if (!printed)
    stream_print_paged(stream, "%s", _("No locals.\n"));
}

void frame_locals_show(char *, int) {
  frame_node *frame = get_selected_frame();
  if (frame == nullptr)
    report_error(_("No frame selected."));
  frame_locals_print(frame, 0, brix_stdout);
}

void frame_arg_vars_print(frame_node *frame, ui_file_object *stream) {
  symbol *function = frame_function_symbol(frame);
  if (function == nullptr) {
    stream_print_paged(stream, "%s", _("No symbol table info available.\n"));
    return;
  }
  const block *b = function->ginfo.value.block;
  bool printed = false;
  dict_iterator it;
  for (symbol *sym = dict_iterator_begin(b->symbol_dict, &it); sym != nullptr;
       sym = dict_iterator_advance(&it)) {
    if (!address_class_is_argument(sym->addr_class))
      continue;
    stream_print_paged(stream, "%s = ", symbol_print_name_of(sym));
    // An argument may also have a local entry; that one holds the value.
    symbol *live = block_find_symbol(b, sym->ginfo.name, nullptr, DOMAIN_VAR);
    print_symbol_value(live != nullptr ? live : sym, frame, stream);
    stream_print_paged(stream, "\n");
    printed = true;
  }
  if (!printed)
    stream_print_paged(stream, "%s", _("No arguments.\n"));
}

void frame_args_show(char *, int) {
  frame_node *frame = get_selected_frame();
  if (frame == nullptr)
    report_error(_("No frame selected."));
  frame_arg_vars_print(frame, brix_stdout);
}

// Arguments come first. With no frame selected the first call raises the error, so the second one
// isn't reached.
void frame_args_and_locals_show(char *arguments, int from_user) {
  frame_args_show(arguments, from_user);
  frame_locals_show(arguments, from_user);
}

namespace {

// The label symbols of B: name, address and line; a label named "default"
// is listed once and ends the listing.  True when one was listed.
bool print_block_labels(const block *b, bool *have_default, ui_file_object *stream) {
  bool printed = false;
  dict_iterator it;
  for (symbol *sym = dict_iterator_begin(b->symbol_dict, &it); sym != nullptr;
       sym = dict_iterator_advance(&it)) {
    if (std::strcmp(sym->ginfo.name, "default") == 0) {
      if (*have_default)
        continue;
      *have_default = true;
    }
    if (sym->addr_class != LOC_LABEL)
      continue;
    jorb_vma address = sym->ginfo.value.address;
    source_location where = line_at_pc(address, 0);
    stream_puts_paged(symbol_print_name_of(sym), stream);
    if (print_address_setting) {
      stream_puts_paged(" ", stream);
      print_address_as_hex(address, 1, stream);
    }
    stream_print_paged(stream, " in file %s, line %d\n",
                       where.symtab != nullptr ? where.symtab->filename : "??", where.line);
    printed = true;
  }
  return printed;
}

// The labels of the blocks nested in the frame's blocks that the pc has
// not yet passed, up to the function's own block.
void print_frame_labels(frame_node *frame, ui_file_object *stream) {
  const block *b = block_at_pc(frame_pc_in_block(frame));
  if (b == nullptr) {
    stream_print_paged(stream, "%s", _("No symbol table info available.\n"));
    return;
  }
  int index = 0;
  blockvector *bv = blockvector_at_pc(b->end - 4, &index);
  if (bv == nullptr)
    report_error(_("blockvector blotch"));
  // One flag per block of this blockvector. Outer blocks span the inner ones already handled, so
  // without the flags the same labels would be listed again at each step outward. The indexes stay
  // valid because every round checks that the blockvector is still the same.
  std::vector<char> printed_blocks(std::size_t(bv->count), 0);
  jorb_vma pc = get_frame_pc(frame);
  bool printed = false, have_default = false;
  while (b != nullptr) {
    jorb_vma end = b->end - 4;
    if (blockvector_at_pc(end, &index) != bv)
      report_error(_("blockvector blotch"));
    if (bv->blocks[index] != b)
      report_error(_("blockvector botch"));
    // The scan relies on nested blocks following their enclosing block in the vector. Suppose the
    // pc is 0x120 and this block's end less 4 is 0x1fc: a nested block ending at 0x110 is skipped
    // as passed, one ending at 0x180 is listed, and one ending at 0x300 stops the scan.
    int i = index + 1;
    while (i < bv->count && bv->blocks[i]->end < pc)
      i++;
    for (; i < bv->count && bv->blocks[i]->end < end; i++) {
      if (printed_blocks[std::size_t(i)])
        continue;
      // The call has to stand on the left of the or. With printed first, a true value would
      // short-circuit and the labels of later blocks would not be printed.
      printed = print_block_labels(bv->blocks[i], &have_default, stream) || printed;
      printed_blocks[std::size_t(i)] = 1;
    }
    // Once a default label has been met, the blocks further out are not searched.
    if (have_default)
      return;
    if (b->function != nullptr)
      break;
    b = b->superblock;
  }
  if (!printed)
    stream_print_paged(stream, "%s", _("No catches.\n"));
}

}  // namespace

void info_catch_command(char *, int) {
  // A target that keeps its own exception-catch records answers with them.
  if (target_current.exception_event_enable(1, 1) != nullptr) {
    print_paged("%s", _("Info catch not supported with this target/compiler combination.\n"));
    return;
  }
  frame_node *frame = get_selected_frame();
  if (frame == nullptr)
    report_error(_("No frame selected."));
  print_frame_labels(frame, brix_stdout);
}

void func_frame_select_command(char *arguments, int) {
  if (arguments == nullptr)
    return;
  location_list found = decode_location_string(arguments, 1);
  // The cleanup owns the location array from here on. Both ways out below run it by returning to
  // the mark.
  cleanup_entry *mark = push_cleanup(free_block_cleanup, found.items);
  std::vector<std::pair<jorb_vma, jorb_vma>> ranges;
  for (int i = 0; i < found.count; i++) {
    jorb_vma lo = 0, hi = 0;
    // Locations whose pc lies in no known function are dropped. If none remain, the search below
    // matches nothing and the "not within" message is printed.
    if (pc_partial_function_lookup(found.items[i].pc, nullptr, &lo, &hi))
      ranges.emplace_back(lo, hi);
  }
  // Starts at the innermost frame, so for a recursive function the most recent call is selected.
  // The ranges are half-open: with 0x100 to 0x140, a pc of 0x13f matches and 0x140 does not.
  for (frame_node *f = frame_current_innermost(); f != nullptr; f = get_prev_frame(f)) {
    jorb_vma pc = get_frame_pc(f);
    for (auto [lo, hi] : ranges)
      if (pc >= lo && pc < hi) {
        // If the matching frame is already selected, the command ends without printing it again.
        if (f != get_selected_frame())
          frame_select_and_print(f);
        run_cleanups_to(mark);
        return;
      }
  }
  print_paged(_("'%s' not within current stack frame.\n"), arguments);
  run_cleanups_to(mark);
}

void stack_commands_register() {
  register_top_command("return", class_stack, frame_return_command,
                       "Make selected stack frame return to its caller.\n"
                       "Control remains in the debugger, but when you continue\n"
                       "execution will resume in the frame above the one now selected.\n"
                       "If an argument is given, it is an expression for the value to return.");
  register_top_command("up", class_stack, handle_up,
                       "Select and print stack frame that called this one.\n"
                       "An argument says how many frames up to go.");
  register_top_command("up-silently", class_support, handle_up_silently,
                       "Same as the `up' command, but does not print anything.\n"
                       "This is useful in command scripts.");
  register_top_command("down", class_stack, handle_down,
                       "Select and print stack frame called by this one.\n"
                       "An argument says how many frames down to go.");
  // "do" and "dow" are prefixes of both "down" and "down-silently"; the aliases bind them to
  // "down".
  register_top_alias("do", "down", class_stack, 1);
  register_top_alias("dow", "down", class_stack, 1);
  register_top_command("down-silently", class_support, handle_down_silently,
                       "Same as the `down' command, but does not print anything.\n"
                       "This is useful in command scripts.");
  register_top_command("frame", class_stack, frame_command,
                       "Select and print a stack frame.\n"
                       "With no argument, print the selected stack frame.  (See also \"info frame\").\n"
                       "An argument specifies the frame to select.\n"
                       "It can be a stack frame number or the address of the frame.\n"
                       "With argument, nothing is printed if input is coming from\n"
                       "a command file or a user-defined command.");
  register_top_alias("f", "frame", class_stack, 1);
  register_top_command("select-frame", class_stack, frame_command_select,
                       "Select a stack frame without printing anything.\n"
                       "An argument specifies the frame to select.\n"
                       "It can be a stack frame number or the address of the frame.\n");
  register_info_command("stack", handle_info_stack, "Backtrace of the stack, or innermost COUNT frames.");
  register_info_alias("s", "stack", 1);
  register_info_command("frame", frame_info, "All about selected stack frame, or frame at ADDR.");
  register_info_alias("f", "frame", 1);
  register_info_command("locals", frame_locals_show, "Local variables of current stack frame.");
  register_info_command("args", frame_args_show, "Argument variables of current stack frame.");
  register_info_command("catch", info_catch_command,
                        "Exceptions that can be caught in the current stack frame.");
  // The switch is read once, at registration, so it must be set before this function runs;
  // changing it later neither adds nor removes these commands. The same goes for
  // dbx_compat_enabled below.
  if (xdb_compat_enabled) {
    register_top_command("L", class_stack, current_frame_print_command,
                         "Print the current stack frame.\n");
    register_top_alias("V", "frame", class_stack, 1);
    register_top_alias("t", "backtrace", class_stack, 1);
    register_top_command("T", class_stack, handle_xdb_full_backtrace,
                         "Print backtrace of all stack frames, or innermost COUNT frames \n"
                         "and the values of the local variables.\n"
                         "With a negative argument, print outermost -COUNT frames.\n"
                         "Usage: T <count>\n");
    register_top_command("l", class_status, frame_args_and_locals_show,
                         "Argument and local variables of current stack frame.");
  }
  if (dbx_compat_enabled)
    register_top_command("func", class_stack, func_frame_select_command,
                         "Select the stack frame that contains <func>.\nUsage: func <name>\n");
}
