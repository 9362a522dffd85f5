// The dummy frames of inferior calls: the registers saved before each call
// and where its call frame lives, newest first; the unwinder that
// recognises a call frame by its pc and unwinds through the saved
// registers; and the maintenance command that prints the stack.
#include <cerrno>

#include "brix/cleanups.h"
#include "brix/cli/command-table.h"
#include "brix/infrun/infrun.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/modules.h"

// Keeps one record per inferior call on a list headed by dummy_frame_stack and linked through
// older, and unwinds out of the call's frame with the registers saved in it. dummy_frame_push must
// run first, because dummy_frame_top_set and dummy_frame_code_range_set fill in whatever record is
// then at the head. Lookups match a pc against the record's code range and a stack address against
// its top, fp or sp. The sniffers choose dummy_unwinder, whose two functions share the matching
// record through the frame's cache slot.
dummy_frame_record *dummy_frame_stack;

namespace {

// The cache slot receives the matching record, not the id, so that dummy_prev_register can reach
// the saved registers through it. It stays null when no record matches, and the next call then
// searches again.
void dummy_this_id(frame_node *next_frame, void **cache, frame_id *id) {
  if (*cache != nullptr) {
    *id = static_cast<dummy_frame_record *>(*cache)->id;
    return;
  }
  brixarch *arch = current_brixarch;
  if (brixarch_unwind_dummy_id_p(arch)) {
    *id = brixarch_unwind_dummy_id(arch, next_frame);
  } else if (frame_level_of(next_frame) < 0) {
    *id = frame_id_make(deprecated_read_fp(), current_pc_read());
  } else {
    report_internal_warning(__FILE_NAME__, __LINE__, "Missing unwind_dummy_id architecture method");
    *id = null_frame_id;
    return;
  }
  *cache = dummy_frame_find(id->code, id->stack);
}

void dummy_prev_register(frame_node *next_frame, void **cache, int regnum, int *optimized, int *lval,
                         jorb_vma *address, int *realnum, void *buffer) {
  frame_id id;
  // Called for its side effect of filling *cache; the id itself is not used here.
  dummy_this_id(next_frame, cache, &id);
  auto *dummy = static_cast<dummy_frame_record *>(*cache);
  if (dummy == nullptr)
    report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.",
                          "dummy_frame_prev_register", "dummy != NULL");
  *optimized = 0;
  *lval = 0;
  *address = 0;
  *realnum = -1;
  // A null buffer asks only where the value lives. The answer is the same for each register: not
  // optimized out, and in neither memory nor a real register, since the value exists only in the
  // saved copy.
  if (buffer != nullptr)
    regcache_cooked_read(dummy->saved_regs, regnum, buffer);
}

const frame_unwinder dummy_unwinder = {DUMMY_FRAME, dummy_this_id, dummy_prev_register};

// Decides by pc alone: the architecture's own test is used when it has one, with zeros for the
// stack arguments, and otherwise the code ranges of the records.
const frame_unwinder *dummy_sniffer(jorb_vma pc) {
  brixarch *arch = current_brixarch;
  bool inside = brixarch_deprecated_pc_in_call_dummy_p(arch)
                    ? brixarch_deprecated_pc_in_call_dummy(arch, pc, 0, 0) != 0
                    : dummy_frame_contains_pc(pc) != 0;
  return inside ? &dummy_unwinder : nullptr;
}

// A call returning to the program's entry point has its code range there,
// where the program itself also runs: a pc in the range is a call frame
// only when a call's record has the frame's stack address too.
const frame_unwinder *dummy_frame_sniffer_of(frame_node *next_frame) {
  const frame_unwinder *unwinder = dummy_sniffer(frame_pc_unwind(next_frame));
  brixarch *arch = current_brixarch;
  // Without an architecture method for the id there is no stack address to check, so the answer by
  // pc stands.
  if (unwinder == nullptr || !brixarch_unwind_dummy_id_p(arch))
    return unwinder;
  frame_id id = brixarch_unwind_dummy_id(arch, next_frame);
  return dummy_frame_find(id.code, id.stack) != nullptr ? unwinder : nullptr;
}

// The caller must have unlinked the record already. The register cache goes first because the only
// pointer to it used here is inside the record.
void free_record(dummy_frame_record *d) {
  regcache_release(d->saved_regs);
  checked_free(d);
}

void handle_print_dummy_frames(char *arguments, int) {
  ui_file_object *stream = brix_stdout;
  // The empty clean-up serves as a mark: running back to it closes the file if one was opened and
  // leaves brix_stdout alone.
  cleanup_entry *mark = push_cleanup(null_cleanup, nullptr);
  if (arguments != nullptr) {
    stream = stream_open_file(arguments, "w");
    if (stream == nullptr)
      raise_errno_error("maintenance print dummy-frames");
    push_cleanup_delete_stream(stream);
  }
  for (dummy_frame_record *d = dummy_frame_stack; d != nullptr; d = d->older) {
    print_host_pointer(d, stream);
    stream_print_paged(stream, ":");
    stream_print_paged(stream, " pc=0x%s", hex_padded(d->pc, 4));
    stream_print_paged(stream, " fp=0x%s", hex_padded(d->fp, 4));
    stream_print_paged(stream, " sp=0x%s", hex_padded(d->sp, 4));
    stream_print_paged(stream, " top=0x%s", hex_padded(d->top, 4));
    stream_print_paged(stream, " id=");
    frame_id_fprint(stream, d->id);
    stream_print_paged(stream, " call_lo=0x%s", hex_padded(d->call_lo, 4));
    stream_print_paged(stream, " call_hi=0x%s", hex_padded(d->call_hi, 4));
    stream_print_paged(stream, "\n");
  }
  run_cleanups_to(mark);
}

}  // namespace

namespace {

// A record belongs to a frame that has been left when it is inner than the
// innermost frame.  A frame without an id (at a program's first
// instructions) has no base to compare: the stack pointers are compared.
bool record_is_stale(const dummy_frame_record *d, jorb_vma fp, jorb_vma sp) {
  brixarch *arch = current_brixarch;
  // On a stack that grows down, inner means a lower address: a record with fp 0x7f00 is stale once
  // the innermost frame is at 0x8000.
  if (d->fp != 0 && fp != 0)
    return brixarch_inner_than(arch, d->fp, fp);
  return brixarch_inner_than(arch, d->sp, sp);
}

}  // namespace

// Must run before the call changes any registers, since it copies the current ones. Stale records
// are dropped from the head first, and the loop stops at the first one still in use.
void dummy_frame_push() {
  brixarch *arch = current_brixarch;
  frame_id innermost = get_frame_id(frame_current_innermost());
  jorb_vma fp = innermost.stack;
  jorb_vma sp = read_sp();
  while (dummy_frame_stack != nullptr && record_is_stale(dummy_frame_stack, fp, sp)) {
    dummy_frame_record *stale = dummy_frame_stack;
    dummy_frame_stack = stale->older;
    free_record(stale);
  }
  // The zeroed memory matters: call_lo and call_hi are both 0, an empty range that no pc falls in,
  // so the record cannot be found until dummy_frame_code_range_set has run.
  auto *d = static_cast<dummy_frame_record *>(checked_calloc(1, sizeof(dummy_frame_record)));
  d->saved_regs = regcache_xmalloc(arch);
  regcache_cpy(d->saved_regs, current_regcache);
  d->pc = current_pc_read();
  d->sp = sp;
  d->fp = fp;
  // Zero means not set, and makes dummy_frame_find compare fp and sp instead.
  d->top = 0;
  d->id = innermost;
  d->older = dummy_frame_stack;
  dummy_frame_stack = d;
}

// The list must not be empty; the head is used without a test.
void dummy_frame_top_set(jorb_vma sp) { dummy_frame_stack->top = sp; }

void dummy_frame_code_range_set(jorb_vma lo, jorb_vma hi) {
  dummy_frame_stack->call_lo = lo;
  dummy_frame_stack->call_hi = hi;
}

// The range is half open: with call_lo 0x1000 and call_hi 0x1004, pc 0x1003 matches and 0x1004
// does not. Nested calls may share one range, so the stack address tells them apart. Once top is
// set it alone is compared; before that either fp or sp will do.
dummy_frame_record *dummy_frame_find(jorb_vma pc, jorb_vma stack_address) {
  for (dummy_frame_record *d = dummy_frame_stack; d != nullptr; d = d->older) {
    if (pc < d->call_lo || pc >= d->call_hi)
      continue;
    if (d->top != 0 ? d->top == stack_address : (d->fp == stack_address || d->sp == stack_address))
      return d;
  }
  return nullptr;
}

// The register cache still belongs to the record, and the pointer is dead once the record is
// discarded.
regcache *dummy_frame_regcache(jorb_vma pc, jorb_vma stack_address) {
  dummy_frame_record *d = dummy_frame_find(pc, stack_address);
  return d != nullptr ? d->saved_regs : nullptr;
}

dummy_frame_record *dummy_frame_of(frame_node *frame) {
  if (frame == nullptr || get_frame_type(frame) != DUMMY_FRAME)
    return nullptr;
  frame_id id = get_frame_id(frame);
  return dummy_frame_find(id.code, id.stack);
}

// Walking the links rather than the records lets the head and a middle record be removed in the
// same way. A record that is not on the list is left untouched.
void dummy_frame_discard(dummy_frame_record *record) {
  for (dummy_frame_record **link = &dummy_frame_stack; *link != nullptr; link = &(*link)->older)
    if (*link == record) {
      *link = record->older;
      free_record(record);
      return;
    }
}

void dummy_frame_discard_all() {
  while (dummy_frame_stack != nullptr)
    dummy_frame_discard(dummy_frame_stack);
}

// Ignores the stack address, so a hit does not prove that the frame at pc is a call frame;
// dummy_frame_sniffer_of makes the closer check.
int dummy_frame_contains_pc(jorb_vma pc) {
  for (dummy_frame_record *d = dummy_frame_stack; d != nullptr; d = d->older)
    if (pc >= d->call_lo && pc < d->call_hi)
      return 1;
  return 0;
}

void dummy_frame_register_commands() {
  dummy_frame_pc_sniffer = dummy_sniffer;
  dummy_frame_sniffer = dummy_frame_sniffer_of;
  register_command("dummy-frames", class_internals, handle_print_dummy_frames,
                   "Print the contents of the internal dummy-frame stack.",
                   &maintenance_print_list);
}
