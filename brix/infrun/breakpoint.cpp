// Breakpoint records on one chain: numbering, duplicates at one address,
// deletion, the queries of run control and the internal breakpoints; and
// putting them into the target and taking them out again, adjusting them
// when a program starts, ends or runs a new image, and re-resolving them
// when the symbols change.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "brix/catchers.h"
#include "brix/cleanups.h"
#include "brix/cli/user-commands.h"
#include "brix/infrun/infrun.h"
#include "brix/intl.h"
#include "brix/output-builder.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"

// Keeps the breakpoint records of a session and carries them between the chain and the target. A
// record is made, chained and checked for duplicates in one step; breakpoints_insert_all then
// plants the enabled, unmasked ones, and the remove functions take them out by their planted and
// load_planted flags. Of several active records at one address one stays unmasked and stands for
// the rest, so code that changes a record's address or enablement generally runs
// breakpoint_duplicates_check afterwards. Starting a program, loading a new image and changing
// symbols each have a pass that walks the chain and resets, moves or deletes records.
breakpoint_entry *breakpoint_chain;
int breakpoint_count;
int default_breakpoint_valid;
jorb_vma default_breakpoint_address;
symtab *default_breakpoint_symtab;
int default_breakpoint_line;
int overlay_events_enabled;
int executing_breakpoint_commands;
int breakpoint_proceeded;

namespace {

// Counts down, so internal records get -1, -2, -3 and so on and do not collide with positive
// numbers.
int internal_breakpoint_number = -1;

// Indexed directly by the kind's value, so the order of the strings must match the enumeration and
// the table must hold BP_TYPE_COUNT entries.
const char *const type_names[BP_TYPE_COUNT] = {
    "?deleted?",      "breakpoint",     "hw breakpoint",    "until",         "finish",
    "watchpoint",     "hw watchpoint",  "read watchpoint",  "acc watchpoint", "longjmp",
    "longjmp resume", "step resume",    "sigtramp",         "watchpoint scope", "call dummy",
    "shlib events",   "thread events",  "overlay events",   "catch load",    "catch unload",
    "catch fork",     "catch vfork",    "catch exec",       "catch catch",   "catch throw",
};

// A permanent breakpoint counts as active along with an enabled one; a record disabled for any
// reason does not take part in address matching.
bool is_active_state(int state) { return state == bp_enabled || state == bp_permanent; }

// A record in an overlay that is not in its run memory now is not at its
// address.
bool section_unmapped(asection *section) {
  return overlay_mode != OVERLAY_OFF && is_overlay_section(section) &&
         !overlay_section_mapped(section);
}

// Whether the overlay rules of insertion and removal apply to the record.
bool in_overlay(const breakpoint_entry *b) {
  return overlay_mode != OVERLAY_OFF && is_overlay_section(b->code_section);
}


// Does not return: the message is built in a memory stream, which a cleanup owns because
// report_error_from_stream leaves this function by raising the error. breakpoint_delete calls it
// when the record taking over an address cannot be planted.
[[noreturn]] void replacement_insert_failed(breakpoint_entry *b, int error) {
  ui_file_object *stream = open_memory_stream();
  push_cleanup_delete_stream(stream);
  if (b->kind == bp_hardware_breakpoint) {
    stream_print_raw(stream,
                     _("Cannot insert hardware breakpoint %d.\n"
                       "You may have requested too many hardware breakpoints.\n"),
                     b->num);
  } else {
    stream_print_raw(stream, _("Cannot insert breakpoint %d.\n"), b->num);
    stream_print_raw(stream, "%s", _("Error accessing memory address "));
    stream_print_raw(stream, "%s", address_hex_string_unpadded(b->location_pc));
    stream_print_raw(stream, _(": %s.\n"), errno_text(error));
  }
  stream_print_raw(stream, "%s", _("The same program may be running in another process."));
  target_terminal_ours_for_output();
  report_error_from_stream(stream);
}

// Returns 0 on success and an error code otherwise. The target stores what it needs to undo the
// insertion in saved_bytes, so those bytes must stay untouched until remove_at is called.
int insert_at(breakpoint_entry *b) {
  if (b->kind == bp_hardware_breakpoint)
    return target_current.insert_hw_breakpoint(b->location_pc, b->saved_bytes);
  return target_current.insert_breakpoint(b->location_pc, b->saved_bytes);
}

// Chooses by the same test on kind as insert_at, so a record's kind must not change between
// hardware and software while it is planted.
int remove_at(breakpoint_entry *b) {
  if (b->kind == bp_hardware_breakpoint)
    return target_current.remove_hw_breakpoint(b->location_pc, b->saved_bytes);
  return target_current.remove_breakpoint(b->location_pc, b->saved_bytes);
}

bool is_process_catchpoint(int type) {
  return type == bp_catch_fork || type == bp_catch_vfork || type == bp_catch_exec;
}
bool is_exception_catchpoint(int type) { return type == bp_catch_catch || type == bp_catch_throw; }

struct catchpoint_insert_request {
  breakpoint_entry *b;
};

// Runs under catch_exceptions from breakpoints_insert_all, which is why a refusal by the target is
// raised as an error here instead of being returned. Kinds other than fork and vfork fall through
// to exec, so the caller must pass only process catchpoints.
int insert_process_catchpoint(ui_out_builder *, void *argument) {
  breakpoint_entry *b = static_cast<catchpoint_insert_request *>(argument)->b;
  int pid = ptid_pid_part(inferior_id);
  int result = b->kind == bp_catch_fork    ? target_current.insert_fork_catchpoint(pid)
               : b->kind == bp_catch_vfork ? target_current.insert_vfork_catchpoint(pid)
                                           : target_current.insert_exec_catchpoint(pid);
  if (result < 0)
    report_error(_("Cannot insert catchpoint %d."), b->num);
  return 0;
}

struct reset_request {
  breakpoint_entry *b;
};

// Declared early because reset_one_caught, which gives it the signature call_catching_errors
// expects, stands before the definition.
void reset_one(breakpoint_entry *b);

int reset_one_caught(void *argument) {
  reset_one(static_cast<reset_request *>(argument)->b);
  return 0;
}

}  // namespace

// --- The types table ------------------------------------------------------------------

const char *breakpoint_type_name(int type) {
  if (type < 0 || type >= BP_TYPE_COUNT)
    report_internal_error(__FILE_NAME__, __LINE__, "bptypes table does not describe type #%d.",
                          type);
  return type_names[type];
}

// Kinds that answer 0 here are left out of duplicate checking and of replanting after a deletion,
// since their location_pc does not name an instruction to be replaced. Longjmp resume is among
// them even though longjmp_landing_set gives it an address.
int breakpoint_type_has_address(int type) {
  return !(breakpoint_type_is_watchpoint(type) || type == bp_longjmp_resume ||
           is_process_catchpoint(type));
}
// This and the next tests compare ranges of the enumeration, so a new kind placed between the
// bounds changes their answers. The hardware range is the watchpoint range without its first
// member, the software watchpoint.
int breakpoint_type_is_watchpoint(int type) { return type >= bp_watchpoint && type <= bp_access_watchpoint; }
int breakpoint_type_is_hw_watchpoint(int type) {
  return type >= bp_hardware_watchpoint && type <= bp_access_watchpoint;
}
int breakpoint_type_is_catchpoint(int type) { return type >= bp_catch_load && type <= bp_catch_throw; }
int breakpoint_type_is_user_settable(int type) {
  return type == bp_breakpoint || type == bp_hardware_breakpoint ||
         breakpoint_type_is_watchpoint(type) || breakpoint_type_is_catchpoint(type);
}

// --- Records ------------------------------------------------------------------------------

void breakpoint_default_location_set(int valid, jorb_vma address, symtab *table, int line) {
  default_breakpoint_valid = valid;
  default_breakpoint_address = address;
  default_breakpoint_symtab = table;
  default_breakpoint_line = line;
}

// The record starts zeroed, so every field not set here is null or 0, including num, which callers
// assign if they want one. The file name is copied, and breakpoint_delete frees the copy. The
// language and radix in force now are kept so that reset_one can later read the location text
// under the same settings.
breakpoint_entry *breakpoint_entry_new(source_location location, int type) {
  auto *b = static_cast<breakpoint_entry *>(checked_calloc(1, sizeof(breakpoint_entry)));
  b->location_pc = location.pc;
  b->file_name = location.symtab != nullptr && location.symtab->filename != nullptr
                     ? pool_copy_string(nullptr, location.symtab->filename)
                     : nullptr;
  b->code_section = location.section;
  b->stop_frame = null_frame_id;
  b->kind = type;
  // -1 means any thread; breakpoint_matches_thread tests for it.
  b->thread_num = -1;
  b->lang_at_creation = current_language->lang_number;
  b->radix_at_creation = int(input_radix);
  b->source_line = location.line;
  b->enablement = bp_enabled;
  b->after_hit = disp_donttouch;
  breakpoint_chain_append(b);
  // Has to follow the append, because the check finds records through the address index and would
  // otherwise miss this one.
  breakpoint_duplicates_check(b);
  breakpoints_changed_note();
  return b;
}

// Mirrors the counter into the convenience variable, so changing breakpoint_count directly would
// leave $bpnum stale.
void bpnum_counter_set(int number) {
  breakpoint_count = number;
  convenience_var_set_integer("bpnum", builtin_type_int, number);
}

// The location has only an address, with no symbol table or section, so the record has neither a
// file name nor a code section.
breakpoint_entry *internal_breakpoint_make(jorb_vma address, int type) {
  source_location location{};
  location.pc = address;
  breakpoint_entry *b = breakpoint_entry_new(location, type);
  b->num = internal_breakpoint_number--;
  b->after_hit = disp_donttouch;
  return b;
}

// Ties the record to a frame, and to the current thread if the thread list knows it; otherwise it
// stays open to any thread. The number remains 0.
breakpoint_entry *momentary_breakpoint_new(source_location location, frame_id frame, int type) {
  breakpoint_entry *b = breakpoint_entry_new(location, type);
  b->enablement = bp_enabled;
  b->after_hit = disp_donttouch;
  b->stop_frame = frame;
  if (thread_list_contains(inferior_id))
    b->thread_num = thread_number_of(inferior_id);
  return b;
}

// Recomputes masked for the active records at b's address; b itself may already be off the chain,
// as in breakpoint_delete, and then only supplies the address and section. With records 1, 2 and 3
// active at one address, 1 gets masked 0 and 2 and 3 get masked 1. If 1 is disabled and the check
// runs again, 2 becomes the unmasked one. Disabled records are skipped and keep their old flag.
void breakpoint_duplicates_check(breakpoint_entry *b) {
  if (!breakpoint_type_has_address(b->kind))
    return;
  jorb_vma address = b->location_pc;
  int count = 0;
  breakpoint_entry *permanent = nullptr;
  // Sections are compared only while overlay debugging is on, since two overlays can share a run
  // address and must then not mask each other.
  auto matches = [&](breakpoint_entry *p) {
    return is_active_state(p->enablement) && p->location_pc == address &&
           breakpoint_type_has_address(p->kind) &&
           (overlay_mode == OVERLAY_OFF || p->code_section == b->code_section);
  };
  std::vector<breakpoint_entry *> here;
  breakpoints_at_address(address, here);
  for (breakpoint_entry *p : here) {
    if (!matches(p))
      continue;
    if (p->enablement == bp_permanent) {
      // A permanent breakpoint takes precedence over chain order. The flags set so far may be
      // wrong at this point, for instance an earlier ordinary record left unmasked, and the second
      // loop corrects them.
      permanent = p;
      break;
    }
    count++;
    p->masked = count > 1;
  }
  if (permanent == nullptr)
    return;
  permanent->masked = 0;
  // The breakpoint instruction is part of the program itself, so a permanent record has to be
  // marked planted before it reaches this check.
  if (!permanent->planted)
    report_internal_error(__FILE_NAME__, __LINE__,
                          "allegedly permanent breakpoint is not actually inserted");
  for (breakpoint_entry *p : here) {
    if (p == permanent || !matches(p))
      continue;
    if (p->planted)
      report_internal_error(__FILE_NAME__, __LINE__,
                            "another breakpoint was inserted on top of a permanent breakpoint");
    p->masked = 1;
  }
}

// Treats a pc of 0 as not yet resolved and fills it from the line, raising an error if the line
// has no code. The section comes from the enclosing function or, failing that, from the minimal
// symbol at the pc. A location without a symbol table is left unchanged.
void sal_resolve_pc(source_location *location) {
  if (location->pc == 0 && location->symtab != nullptr) {
    jorb_vma pc = 0;
    if (!line_to_pc(location->symtab, location->line, &pc))
      report_error(_("No line %d in file \"%s\"."), location->line,
                   location->symtab->filename != nullptr ? location->symtab->filename : "");
    location->pc = pc;
  }
  if (location->section == nullptr && location->symtab != nullptr) {
    symbol *function = function_symbol_for_pc(location->pc);
    if (function != nullptr)
      location->section = function->ginfo.section_ptr;
    if (location->section == nullptr) {
      msymbol *m = msymbol_at_pc(location->pc);
      if (m != nullptr)
        location->section = m->ginfo.section_ptr;
    }
  }
}

// Parses in the scope of the block at pc, so names resolve as they would when the breakpoint is
// hit. The caller owns the returned expression. Trailing spaces and tabs are accepted, and
// anything else after the expression is an error.
expr_record *breakpoint_condition_parse(const char *text, jorb_vma pc, bool name_garbage) {
  const char *cursor = text;
  expr_record *condition = expression_parse_partial(&cursor, block_at_pc(pc), 0);
  while (*cursor == ' ' || *cursor == '\t')
    cursor++;
  if (*cursor != '\0') {
    // Freed before either error is raised, because report_error does not come back and the
    // expression would be lost.
    expression_free(condition);
    if (name_garbage)
      report_error(_("Garbage %s follows condition"), cursor);
    report_error(_("Junk at end of expression"));
  }
  return condition;
}

breakpoint_entry *breakpoint_find_by_number(int number) {
  for (breakpoint_entry *b = breakpoint_chain; b != nullptr; b = b->chain_next)
    if (b->num == number)
      return b;
  return nullptr;
}

// Works in a fixed order: take the instruction out of the target, unlink the record, let another
// record at the address take over, then free what the record owns. The takeover reads b's address,
// section and kind, so nothing may be freed or cleared before it. Passes over the chain must fetch
// chain_next before calling this.
void breakpoint_delete(breakpoint_entry *b) {
  if (b == nullptr)
    report_error(_("Internal error (attempted to delete a NULL breakpoint)"));
  if (b->kind == bp_none)
    return;
  if (breakpoint_delete_hook != nullptr)
    breakpoint_delete_hook(b);
  breakpoint_delete_event(b->num);
  // Saved first because breakpoint_remove_one rewrites planted, and the takeover below needs to
  // know whether the address held an instruction.
  bool was_planted = b->planted;
  if (b->planted || b->load_planted)
    breakpoint_remove_one(b, 0);
  breakpoint_chain_unlink(b);
  if (is_exception_catchpoint(b->kind) && target_has_execution()) {
    char *prefix = nullptr;
    alloc_printf(&prefix, _("Error in deleting catchpoint %d:\n"), b->num);
    struct request {
      int kind;
    } r = {b->kind == bp_catch_catch ? 1 : 0};
    // Errors are caught here so that a target failing to switch off exception events cannot stop
    // the deletion halfway, with the record unlinked but not freed.
    call_catching_errors(
        [](void *a) {
          target_current.exception_event_enable(static_cast<request *>(a)->kind, 0);
          return 0;
        },
        &r, prefix, RETURN_MASK_ALL);
    checked_free(prefix);
  }
  // With b off the chain, this may unmask a record that b had been hiding. If 1 is deleted and 2
  // and 3 share its address, 2 becomes unmasked and the loop below plants it.
  breakpoint_duplicates_check(b);
  // Removing b took the instruction away from every record sharing the address, so the unmasked
  // survivor must be planted at once or the program could run past it. Hardware watchpoints and
  // process catchpoints place no instruction to hand over.
  if (was_planted && !breakpoint_type_is_hw_watchpoint(b->kind) && !is_process_catchpoint(b->kind)) {
    std::vector<breakpoint_entry *> here;
    breakpoints_at_address(b->location_pc, here);
    for (breakpoint_entry *p : here) {
      if (p->location_pc != b->location_pc || p->code_section != b->code_section ||
          !is_active_state(p->enablement) || p->masked || !breakpoint_type_has_address(p->kind))
        continue;
      if (p->enablement == bp_permanent)
        report_internal_error(__FILE_NAME__, __LINE__,
                              "another breakpoint was inserted on top of a permanent breakpoint");
      int error = insert_at(p);
      if (error != 0)
        replacement_insert_failed(p, error);
      p->planted = 1;
    }
  }
  free_command_list_tree(&b->hit_commands);
  if (b->condition_expr != nullptr)
    expression_free(b->condition_expr);
  if (b->watch_expr != nullptr)
    expression_free(b->watch_expr);
  for (char *text : {b->condition_text, b->location_text, b->watch_text, b->file_name,
                     b->library_filter, b->library_hit, b->exec_program})
    checked_free(text);
  value_free(b->watch_value);
  watched_values_free(b);
  // Stop records may still point at this breakpoint after it is gone. Their pointer is cleared and
  // their saved value released, so later reporting of the stop does not reach freed memory.
  for (bpstat *s = halt_status_chain; s != nullptr; s = s->chain_next)
    if (s->hit_bp == b) {
      s->hit_bp = nullptr;
      value_free(s->prior_value);
      s->prior_value = nullptr;
    }
  if (b == step_resume_bp)
    step_resume_bp = nullptr;
  if (b == sigtramp_bp)
    sigtramp_bp = nullptr;
  b->kind = bp_none;
  checked_free(b);
}

// --- Queries of run control ---------------------------------------------------------

int breakpoint_at_address(const breakpoint_entry *b, jorb_vma address) {
  // Two overlays may share one run address, so an equal address is not enough: a record whose
  // overlay section is not mapped now does not match.
  return b->location_pc == address && !section_unmapped(b->code_section);
}

// Returns 2 for a permanent breakpoint, 1 for an ordinary active one and 0 for none. The walk goes
// on after an ordinary match because a permanent record later in the chain decides the answer.
int breakpoint_kind_at(jorb_vma pc) {
  int kind = 0;
  for (breakpoint_entry *b = breakpoint_chain; b != nullptr; b = b->chain_next) {
    if (!is_active_state(b->enablement) || !breakpoint_at_address(b, pc))
      continue;
    if (b->enablement == bp_permanent)
      return 2;
    kind = 1;
  }
  return kind;
}

// One matching record is enough: if one at pc is limited to thread 2 and another has thread_num
// -1, the answer is 1 for every thread.
int breakpoint_matches_thread(jorb_vma pc, process_thread_id ptid) {
  int thread = thread_number_of(ptid);
  for (breakpoint_entry *b = breakpoint_chain; b != nullptr; b = b->chain_next)
    if (is_active_state(b->enablement) && breakpoint_at_address(b, pc) &&
        (b->thread_num == -1 || b->thread_num == thread))
      return 1;
  return 0;
}

// Matches when the frame is the dummy's and the pc lies in the span ending at the dummy's
// breakpoint, both ends included. With a dummy word size of 24 and a register size of 4 the span
// is 24 / 8 * 4 = 12, so a breakpoint at 0x1000 covers 0xff4 to 0x1000.
int deprecated_frame_in_dummy(frame_node *frame) {
  brix_assert(!brixarch_deprecated_use_generic_dummy_frames(current_brixarch));
  jorb_vma pc = get_frame_pc(frame);
  frame_id id = get_frame_id(frame);
  jorb_vma span = jorb_vma(brixarch_deprecated_sizeof_call_dummy_words(current_brixarch) / 8) *
                  jorb_vma(brixarch_deprecated_register_size(current_brixarch));
  for (breakpoint_entry *b = breakpoint_chain; b != nullptr; b = b->chain_next)
    if (b->kind == bp_call_dummy && frame_id_eq(b->stop_frame, id) && pc >= b->location_pc - span &&
        pc <= b->location_pc)
      return 1;
  return 0;
}

// Only the software kind counts; hardware, read and access watchpoints do not.
int software_watchpoint_active() {
  for (breakpoint_entry *b = breakpoint_chain; b != nullptr; b = b->chain_next)
    if (b->kind == bp_watchpoint && b->enablement == bp_enabled)
      return 1;
  return 0;
}

// --- Internal breakpoints ---------------------------------------------------------------

void longjmp_catcher_new(const char *name) {
  breakpoint_entry *b;
  if (name != nullptr) {
    msymbol *m = msymbol_lookup_text(name, nullptr, nullptr);
    if (m == nullptr)
      return;
    b = internal_breakpoint_make(m->ginfo.value.address, bp_longjmp);
  } else {
    b = internal_breakpoint_make(0, bp_longjmp_resume);
  }
  b->enablement = bp_disabled;
  b->quiet = 1;
  if (name != nullptr)
    b->location_text = pool_copy_string(nullptr, name);
}

// Leaves the resume record disabled, because its landing address is not known until a longjmp is
// caught; longjmp_landing_set enables it then.
void longjmp_catchers_arm() {
  for (breakpoint_entry *b = breakpoint_chain; b != nullptr; b = b->chain_next)
    if (b->kind == bp_longjmp) {
      b->enablement = bp_enabled;
      breakpoint_duplicates_check(b);
    }
}

void longjmp_catchers_disarm() {
  for (breakpoint_entry *b = breakpoint_chain; b != nullptr; b = b->chain_next)
    if (b->kind == bp_longjmp || b->kind == bp_longjmp_resume) {
      b->enablement = bp_disabled;
      // Run after the state changes, so that a user breakpoint hidden behind this catcher at the
      // same address is unmasked.
      breakpoint_duplicates_check(b);
    }
}

void longjmp_landing_set(jorb_vma address, frame_id frame) {
  for (breakpoint_entry *b = breakpoint_chain; b != nullptr; b = b->chain_next)
    if (b->kind == bp_longjmp_resume) {
      // The address must be changed through this call and not by assignment, or the address index
      // would still list the record at its old place.
      breakpoint_location_set(b, address);
      b->enablement = bp_enabled;
      b->stop_frame = frame;
      breakpoint_duplicates_check(b);
      // Stops at the first resume record, since one landing place is pending at a time.
      return;
    }
}

// Does nothing if the program lacks the symbol, in which case overlay_events_enabled keeps its
// value. Otherwise the catcher is active only in automatic overlay mode, and the flag follows it;
// breakpoints_insert_all reads that flag to decide whether load addresses need breakpoints too.
void overlay_event_catcher_new(const char *name) {
  msymbol *m = msymbol_lookup_text(name, nullptr, nullptr);
  if (m == nullptr)
    return;
  breakpoint_entry *b = internal_breakpoint_make(m->ginfo.value.address, bp_overlay_event);
  b->location_text = pool_copy_string(nullptr, name);
  bool automatic = overlay_mode == OVERLAY_AUTO;
  b->enablement = automatic ? bp_enabled : bp_disabled;
  overlay_events_enabled = automatic;
}

void overlay_breakpoints_enable() {
  for (breakpoint_entry *b = breakpoint_chain; b != nullptr; b = b->chain_next)
    if (b->kind == bp_overlay_event) {
      b->enablement = bp_enabled;
      breakpoint_duplicates_check(b);
    }
  overlay_events_enabled = 1;
}

void overlay_breakpoints_disable() {
  for (breakpoint_entry *b = breakpoint_chain; b != nullptr; b = b->chain_next)
    if (b->kind == bp_overlay_event) {
      b->enablement = bp_disabled;
      breakpoint_duplicates_check(b);
    }
  overlay_events_enabled = 0;
}

// Moves a thread-specific record to the current thread's number; a record open to all threads
// stays so.
void breakpoint_thread_refresh(breakpoint_entry *b) {
  if (b->thread_num != -1 && thread_list_contains(inferior_id))
    b->thread_num = thread_number_of(inferior_id);
}

void hit_counts_zero() {
  for (breakpoint_entry *b = breakpoint_chain; b != nullptr; b = b->chain_next)
    b->hits = 0;
}

void skip_counts_zero() {
  for (breakpoint_entry *b = breakpoint_chain; b != nullptr; b = b->chain_next)
    b->skip_count = 0;
}

// --- Inserting and removing -------------------------------------------------------------

int breakpoints_insert_all() {
  ui_file_object *failures = open_memory_stream();
  cleanup_entry *mark = push_cleanup_delete_stream(failures);
  stream_print_raw(failures, "%s", _("Warning:\n"));
  int failure = 0;
  bool hardware_failed = false;
  for (breakpoint_entry *b = breakpoint_chain; b != nullptr; b = b->chain_next) {
    if (b->enablement != bp_enabled)
      continue;
    int result = 0;
    if (breakpoint_type_is_watchpoint(b->kind)) {
      // Refreshed for every enabled watchpoint, including software ones, which have nothing to
      // plant and end here.
      watchpoint_value_refresh(b);
      if (breakpoint_type_is_hw_watchpoint(b->kind) && b->after_hit != disp_del_at_next_stop &&
          !b->planted && !b->masked) {
        result = hw_watchpoint_insert(b, failures);
        if (result != 0) {
          stream_print_raw(failures, _("Could not insert hardware watchpoint %d.\n"), b->num);
          hardware_failed = true;
          result = -1;
        }
      }
    } else if (is_process_catchpoint(b->kind)) {
      if (!b->planted && !b->masked) {
        catchpoint_insert_request r = {b};
        char *prefix = nullptr;
        alloc_printf(&prefix, _("warning: inserting catchpoint %d: "), b->num);
        // A refused catchpoint is disabled with a warning and does not make the whole insertion
        // fail, so the program can still be resumed.
        int ok = catch_exceptions(uiout, insert_process_catchpoint, &r, prefix, RETURN_MASK_ERROR);
        checked_free(prefix);
        if (ok < 0)
          b->enablement = bp_disabled;
        else
          b->planted = 1;
      }
    } else if (is_exception_catchpoint(b->kind)) {
      if (!b->planted && !b->masked)
        exception_catchpoint_insert(b, failures);
    } else if (!b->planted && !b->masked) {
      if (in_overlay(b)) {
        // Without the overlay manager's event breakpoint the copy at the
        // load address carries the breakpoint into run memory.
        if (!overlay_events_enabled) {
          if (b->kind == bp_hardware_breakpoint) {
            report_warning(_("hardware breakpoint %d not supported in overlay!\n"), b->num);
          } else {
            jorb_vma load = overlay_to_load_address(b->location_pc, b->code_section);
            if (b->load_planted) {
              // Still there from an earlier stop: inserting again would
              // save the breakpoint instruction as the original.
            } else if (target_current.insert_breakpoint(load, b->load_saved_bytes) == 0) {
              b->load_planted = 1;
            } else {
              stream_print_raw(failures, _("Overlay breakpoint %d failed: in ROM?"), b->num);
              stream_print_raw(failures, "\n");
            }
          }
        }
        // While the overlay is out of run memory, that address holds other code, and writing a
        // breakpoint there would damage it.
        if (!overlay_section_mapped(b->code_section))
          continue;
      }
      result = insert_at(b);
      if (result == 0) {
        b->planted = 1;
      } else if (b->kind == bp_hardware_breakpoint) {
        hardware_failed = true;
        stream_print_raw(failures, _("Cannot insert hardware breakpoint %d.\n"), b->num);
      } else {
        stream_print_raw(failures, _("Cannot insert breakpoint %d.\n"), b->num);
        stream_print_raw(failures, "%s", _("Error accessing memory address "));
        stream_print_raw(failures, "%s", address_hex_string_unpadded(b->location_pc));
        stream_print_raw(failures, _(": %s.\n"), errno_text(result));
      }
    }
    // The loop keeps the last error code only as a sign of failure; the details are already in the
    // stream.
    if (result != 0)
      failure = result;
  }
  if (failure != 0) {
    if (hardware_failed)
      stream_print_raw(failures, "%s",
                       _("Could not insert hardware breakpoints:\n"
                         "You may have requested too many hardware breakpoints/watchpoints.\n"));
    target_terminal_ours_for_output();
    report_error_from_stream(failures);
  }
  run_cleanups_to(mark);
  return 0;
}

// With how 1 the record is marked as taken out; with 0 planted stays set, which breakpoint_delete
// uses since it is about to free the record. A nonzero result is the target's error and leaves the
// flags for the run address unchanged.
int breakpoint_remove_one(breakpoint_entry *b, int how) {
  if (b->enablement == bp_permanent)
    return 0;
  if (b->kind == bp_none)
    report_warning(_("attempted to remove apparently deleted breakpoint #%d?"), b->num);
  // Decides for catchpoints and hardware watchpoints only. Ordinary breakpoints go by planted
  // instead, so one that was disabled or masked while in the target is still taken out.
  bool live = b->enablement == bp_enabled && !b->masked;
  int result = 0;
  if (breakpoint_type_is_hw_watchpoint(b->kind)) {
    if (live)
      hw_watchpoint_remove(b, how);
    return 0;
  }
  if (is_process_catchpoint(b->kind)) {
    if (!live)
      return 0;
    int pid = ptid_pid_part(inferior_id);
    result = b->kind == bp_catch_fork    ? target_current.remove_fork_catchpoint(pid)
             : b->kind == bp_catch_vfork ? target_current.remove_vfork_catchpoint(pid)
                                         : target_current.remove_exec_catchpoint(pid);
  } else if (is_exception_catchpoint(b->kind)) {
    if (!live)
      return 0;
    result = target_current.remove_breakpoint(b->location_pc, b->saved_bytes);
  } else if (b->kind == bp_watchpoint) {
    return 0;
  } else if (b->load_planted) {
    // Only what was put at the load address is taken away there, whatever
    // the overlay settings have become since.
    if (target_current.remove_breakpoint(overlay_to_load_address(b->location_pc, b->code_section),
                                         b->load_saved_bytes) == 0 &&
        how == 1)
      b->load_planted = 0;
    result = b->planted ? remove_at(b) : 0;
  } else {
    result = b->planted ? remove_at(b) : 0;
  }
  if (result != 0)
    return result;
  b->planted = how == 0;
  return 0;
}

// Stops at the first failure and returns its code, leaving later records planted. Records with
// only a load address copy are included.
int breakpoints_remove_all() {
  for (breakpoint_entry *b = breakpoint_chain; b != nullptr; b = b->chain_next)
    if (b->planted || b->load_planted) {
      int result = breakpoint_remove_one(b, 1);
      if (result != 0)
        return result;
    }
  return 0;
}

// The flags are cleared without touching the target, because the instructions belonged to a
// process that is gone. Clearing them before breakpoint_delete also keeps it from writing old
// bytes into the new process. Watchpoints with a block watch locals of a frame that no longer
// exists and are deleted; the others lose their old value only when context is 0.
void breakpoints_reset_for_run(int context) {
  for (breakpoint_entry *b = breakpoint_chain, *next; b != nullptr; b = next) {
    next = b->chain_next;
    b->planted = 0;
    b->load_planted = 0;
    watched_values_free(b);
    if (b->kind == bp_watchpoint_scope || b->kind == bp_call_dummy) {
      breakpoint_delete(b);
    } else if (breakpoint_type_is_watchpoint(b->kind)) {
      if (b->watch_block != nullptr) {
        breakpoint_delete(b);
      } else if (context == 0) {
        value_free(b->watch_value);
        b->watch_value = nullptr;
      }
    }
  }
}

// The old image and the breakpoints in it have been replaced, so nothing is removed from the
// target. Records with a location text move to address 0 and wait for breakpoints_reset_all to
// resolve them against the new symbols.
void breakpoints_after_new_image() {
  for (breakpoint_entry *b = breakpoint_chain, *next; b != nullptr; b = next) {
    next = b->chain_next;
    b->planted = 0;
    b->load_planted = 0;
    switch (b->kind) {
      case bp_step_resume:
      case bp_through_sigtramp:
      case bp_shlib_event:
      case bp_thread_event:
      case bp_overlay_event:
      case bp_catch_catch:
      case bp_catch_throw:
        breakpoint_delete(b);
        break;
      case bp_catch_fork:
      case bp_catch_vfork:
      case bp_catch_exec:
        breakpoint_location_set(b, 0);
        break;
      case bp_finish:
        break;
      default:
        // Without text there is only an address in the old image, which means nothing in the new
        // one.
        if (b->location_text == nullptr)
          breakpoint_delete(b);
        else
          breakpoint_location_set(b, 0);
    }
  }
  // The loop deleted the old overlay event record, so a new one is made if the symbol can be
  // found.
  overlay_event_catcher_new("_ovly_debug_event");
}

namespace {

// Resolves one record again after a symbol change. Located kinds decode their text anew,
// watchpoints have their own routine, and longjmp and overlay event records are deleted because
// breakpoints_reset_all makes them afresh. It may free b, so callers must not use b afterwards.
void reset_one(breakpoint_entry *b) {
  switch (b->kind) {
    case bp_none:
      report_warning(_("attempted to reset apparently deleted breakpoint #%d?"), b->num);
      return;
    case bp_breakpoint:
    case bp_hardware_breakpoint:
    case bp_catch_load:
    case bp_catch_unload: {
      if (b->location_text == nullptr) {
        breakpoint_delete(b);
        return;
      }
      int saved_state = b->enablement;
      // Disabled while its address is in doubt. If decoding the location or parsing the condition
      // raises an error, control leaves before the state is restored and the breakpoint stays
      // disabled. One disabled for a shared library keeps that state.
      if (saved_state != bp_shlib_disabled)
        b->enablement = bp_disabled;
      int saved_language = language_select(b->lang_at_creation);
      // The radix is not put back here; breakpoints_reset_all restores it after its loop.
      input_radix = unsigned(b->radix_at_creation);
      char *text = b->location_text;
      location_list found = linespec_decode(&text, 1, nullptr, 0, nullptr);
      cleanup_entry *mark = push_cleanup(free_block_cleanup, found.items);
      struct language_back {
        int language;
      } back = {saved_language};
      push_cleanup([](void *a) { language_select(static_cast<language_back *>(a)->language); },
                   &back);
      for (int i = 0; i < found.count; i++) {
        source_location location = found.items[i];
        sal_resolve_pc(&location);
        if (b->condition_text != nullptr) {
          if (b->condition_expr != nullptr)
            expression_free(b->condition_expr);
          // Cleared before parsing, since a parse error would otherwise leave the record pointing
          // at the freed expression.
          b->condition_expr = nullptr;
          b->condition_expr = breakpoint_condition_parse(b->condition_text, location.pc);
        }
        const char *new_file = location.symtab != nullptr ? location.symtab->filename : nullptr;
        bool changed = location.pc != b->location_pc ||
                       (b->file_name != nullptr) != (new_file != nullptr) ||
                       (b->file_name != nullptr && new_file != nullptr &&
                        (std::strcmp(b->file_name, new_file) != 0 ||
                         b->source_line != location.line));
        if (changed) {
          checked_free(b->file_name);
          b->file_name = new_file != nullptr ? pool_copy_string(nullptr, new_file) : nullptr;
          b->source_line = location.line;
          breakpoint_location_set(b, location.pc);
          breakpoint_announce(b);
          breakpoints_changed_note();
        }
        b->code_section = location.section;
        b->enablement = saved_state;
        // Comes after the address, section and enablement are final, because the check reads all
        // three.
        breakpoint_duplicates_check(b);
      }
      run_cleanups_to(mark);
      return;
    }
    case bp_watchpoint:
    case bp_hardware_watchpoint:
    case bp_read_watchpoint:
    case bp_access_watchpoint:
      watchpoint_reset(b);
      return;
    case bp_until:
    case bp_finish:
    case bp_step_resume:
    case bp_watchpoint_scope:
    case bp_call_dummy:
    case bp_shlib_event:
    case bp_thread_event:
    case bp_catch_fork:
    case bp_catch_vfork:
    case bp_catch_exec:
    case bp_catch_catch:
    case bp_catch_throw:
      return;
    case bp_longjmp:
    case bp_longjmp_resume:
    case bp_overlay_event:
      breakpoint_delete(b);
      return;
    default:
      print_paged(_("Deleting unknown breakpoint type %d\n"), b->kind);
      breakpoint_delete(b);
  }
}

}  // namespace

// Each record is reset under its own error catcher, so one that no longer resolves prints its
// message and the rest are still handled. The language and radix are saved around the loop because
// reset_one switches them for each record.
void breakpoints_reset_all() {
  int saved_language = current_language->lang_number;
  unsigned saved_radix = input_radix;
  for (breakpoint_entry *b = breakpoint_chain, *next; b != nullptr; b = next) {
    next = b->chain_next;
    char *prefix = nullptr;
    alloc_printf(&prefix, _("Error in re-setting breakpoint %d:\n"), b->num);
    reset_request r = {b};
    call_catching_errors(reset_one_caught, &r, prefix, RETURN_MASK_ALL);
    checked_free(prefix);
  }
  language_select(saved_language);
  input_radix = saved_radix;
  // The loop deleted the previous catchers, so calling this repeatedly does not pile them up.
  // Names the program lacks are skipped by longjmp_catcher_new, and the null call adds the resume
  // record.
  if (brixarch_get_longjmp_target_p(current_brixarch)) {
    for (const char *name : {"longjmp", "_longjmp", "siglongjmp", "_siglongjmp"})
      longjmp_catcher_new(name);
    longjmp_catcher_new(nullptr);
  }
  overlay_event_catcher_new("_ovly_debug_event");
}

// --- Memory breakpoints -------------------------------------------------------------------

int default_memory_insert_breakpoint(jorb_vma address, char *shadow) {
  int length = 0;
  const unsigned char *bytes = brixarch_breakpoint_from_pc(current_brixarch, &address, &length);
  if (bytes == nullptr)
    report_error(_("Software breakpoints not implemented for this target."));
  int error = target_memory_read(address, shadow, length);
  if (error != 0)
    return error;
  return target_memory_write(address, bytes, length);
}

// Asks the architecture again for the address and length, so it must be given the same address as
// the insertion for the saved bytes to return to the right place. The instruction bytes themselves
// are used only to check that breakpoints are supported.
int default_memory_remove_breakpoint(jorb_vma address, char *shadow) {
  int length = 0;
  const unsigned char *bytes = brixarch_breakpoint_from_pc(current_brixarch, &address, &length);
  if (bytes == nullptr)
    report_error(_("Software breakpoints not implemented for this target."));
  return target_memory_write(address, shadow, length);
}

// Goes through the current architecture, so a platform can supply its own way of planting; shadow
// must then be passed to memory_breakpoint_remove under the same architecture.
int memory_breakpoint_insert(jorb_vma address, char *shadow) {
  return brixarch_memory_insert_breakpoint(current_brixarch, address, shadow);
}

int memory_breakpoint_remove(jorb_vma address, char *shadow) {
  return brixarch_memory_remove_breakpoint(current_brixarch, address, shadow);
}
