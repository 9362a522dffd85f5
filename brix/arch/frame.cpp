// Frames: the chain that starts at the sentinel (standing for the register
// cache) and grows outward one caller at a time, only when asked; frame
// identities, the selected frame, registers read and written through the
// frames, popping a frame, the backtrace settings and the frame trace.
#include <cstring>

#include "brix/catchers.h"
#include "brix/cleanups.h"
#include "brix/cli/builtins.h"
#include "brix/cli/command-table.h"
#include "brix/cli/help.h"
#include "brix/cli/settings.h"
#include "brix/infrun/infrun.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"
#include "brix/values/values.h"
#include "libtesk/obstack.h"

// One link of the chain: level -1 is the sentinel, 0 the innermost frame, and each caller is one
// higher. What unwinding learns about a caller is kept in the inner frame, so a frame's own pc and
// function start are in next->caller_pc and next->caller_func_start. Frames of the chain live on
// frame_obstack and go together at a flush.
struct frame_node {
  int level;
  int type;
  // Save address of each register, indexed by register number, zero where the frame saved nothing;
  // for the legacy unwinder the stack pointer's entry is a value instead.
  jorb_vma *saved_regs;
  void *arch_extra;
  void *arch_context;
  // The unwinder's private data, passed by address so that it can be created on the first call.
  void *unwind_cache;
  const frame_unwinder *unwind;
  // A separate flag marks the cached answer, because zero is itself a possible pc; the function
  // start below has its own for the same reason.
  int caller_pc_known;
  jorb_vma caller_pc;
  jorb_vma caller_func_start;
  int caller_func_known;
  int id_known;
  frame_id id;
  const frame_base_record *frame_base_methods;
  // Used by the frame_base_methods unless they belong to the frame's own unwinder, in which case
  // unwind_cache is shared.
  void *frame_base_cache;
  frame_node *next;
  // Set once get_prev_frame has tried, so a null prev then means there is no caller, rather than
  // that nobody has asked.
  int prev_computed;
  frame_node *prev;
};

const frame_id null_frame_id = {0, 0};
frame_node *deprecated_selected_frame;
int frame_debug;
int backtrace_past_main;
// All bits set is above any level an int can hold, so by default no backtrace is cut short.
unsigned backtrace_limit = ~0u;
void (*selected_frame_changed_hook)(int level);

namespace {

// Holds the frames with their unwind caches and saved-register tables. flush_cached_frames frees
// it whole, so no pointer into it may be kept across a flush.
libtesk::obstack frame_obstack;
frame_node *innermost_frame;
// Counts the flushes, so that code that caught an error can tell whether
// the frames it holds went with the cache.
unsigned flush_count;
command_element *set_backtrace_list;
command_element *show_backtrace_list;

#define frame_check(cond, text)                                                           \
  ((cond) ? (void)0                                                                       \
          : report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.", \
                                  __func__, text))

void trace(const char *format, ...) __attribute__((format(printf, 1, 2)));
void trace(const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  stream_vprint_raw(brix_stdlog, format, args);
  va_end(args);
}

const char *frame_type_name(int type) {
  switch (type) {
    case UNKNOWN_FRAME: return "UNKNOWN_FRAME";
    case NORMAL_FRAME: return "NORMAL_FRAME";
    case DUMMY_FRAME: return "DUMMY_FRAME";
    case SIGTRAMP_FRAME: return "SIGTRAMP_FRAME";
    default: return "<unknown type>";
  }
}

// Prints only what is already known and never unwinds, so tracing leaves the frames' state alone.
// The pc and function start come from f->next, which must be set.
void print_frame_trace(frame_node *f) {
  if (f == nullptr) {
    trace("<NULL frame>");
    return;
  }
  trace("{level=%d,type=%s,unwind=", f->level, frame_type_name(f->type));
  if (f->unwind != nullptr)
    print_host_pointer(f->unwind, brix_stdlog);
  else
    trace("<unknown>");
  trace(",pc=");
  if (f->next->caller_pc_known)
    trace("0x%s", address_hex_unpadded(f->next->caller_pc));
  else
    trace("<unknown>");
  trace(",id=");
  if (f->id_known)
    frame_id_fprint(brix_stdlog, f->id);
  else
    trace("<unknown>");
  trace(",func=");
  if (f->next->caller_func_known)
    trace("0x%s", address_hex_unpadded(f->next->caller_func_start));
  else
    trace("<unknown>");
  trace("}");
}

frame_node *frame_alloc() {
  auto *f = static_cast<frame_node *>(frame_obstack_zalloc(sizeof(frame_node)));
  return f;
}

// The legacy fallback has type UNKNOWN_FRAME and so fails the check: on this path a sniffer must
// claim the frame.
void find_unwinder(frame_node *frame) {
  if (frame->unwind != nullptr)
    return;
  frame->unwind = frame_unwinder_lookup(frame->next);
  frame_check(frame->unwind->type != UNKNOWN_FRAME, "frame->unwind->type != UNKNOWN_FRAME");
  frame->type = frame->unwind->type;
}

// Any one of the old hooks, or the lack of a dummy id method, sends the whole architecture through
// frame_prev_legacy.
bool legacy_frame_p(brixarch *arch) {
  return brixarch_deprecated_init_frame_pc_p(arch) ||
         brixarch_deprecated_init_frame_pc_first_p(arch) ||
         brixarch_deprecated_init_extra_frame_info_p(arch) ||
         brixarch_deprecated_frame_chain_p(arch) || !brixarch_unwind_dummy_id_p(arch);
}

// Builds self's caller at once, id included, where the newer path leaves type and id until they
// are asked for. Returns null when the chain ends, and links self->prev only after the caller's id
// or stack address has been accepted.
frame_node *frame_prev_legacy(frame_node *self) {
  brixarch *arch = current_brixarch;
  frame_node *prev = frame_alloc();
  prev->level = self->level + 1;
  prev->next = self;
  prev->type = UNKNOWN_FRAME;
  // get_frame_id refuses to compute an id on these architectures, so the id is filled in below by
  // hand.
  prev->id_known = 1;
  // The caller of the sentinel is the innermost frame. There is no chain to follow: its id comes
  // from the frame pointer and pc, or from the dummy id method for a dummy frame.
  if (self->level == -1) {
    jorb_vma pc = frame_pc_unwind(self);
    if (pc == 0) {
      if (frame_debug)
        trace(" // unwound legacy PC zero }\n");
      return nullptr;
    }
    prev->unwind = frame_unwinder_lookup(self);
    prev->type = prev->unwind->type != UNKNOWN_FRAME ? prev->unwind->type
                                                     : legacy_frame_type_from_pc(pc);
    if (prev->type == DUMMY_FRAME && brixarch_unwind_dummy_id_p(arch))
      prev->id = brixarch_unwind_dummy_id(arch, self);
    else
      prev->id = frame_id_make(deprecated_read_fp(), current_pc_read());
    if (!frame_id_p(prev->id)) {
      if (frame_debug)
        trace(" // unwound legacy ID invalid }\n");
      return nullptr;
    }
    self->prev = prev;
    if (brixarch_deprecated_init_extra_frame_info_p(arch))
      brixarch_deprecated_init_extra_frame_info(arch, 0, prev);
    // The pc moves while a function runs but its start does not, so using the start keeps the id
    // the same from step to step.
    if (prev->type == NORMAL_FRAME)
      prev->id.code = pc_function_start(get_frame_pc(prev));
    if (frame_debug)
      trace(" } // legacy innermost frame\n");
    return prev;
  }
  // Only the innermost frame is asked whether it lacks a frame of its own. If it does, it shares
  // its caller's stack address, which is taken as it is, without the chain check.
  int fromleaf = self->level == 0 ? brixarch_frameless_function_invocation(arch, self) : 0;
  jorb_vma address;
  if (fromleaf) {
    address = frame_stack_address(self);
  } else {
    if (brixarch_deprecated_frame_chain_p(arch)) {
      address = brixarch_deprecated_frame_chain(arch, self);
    } else {
      prev->unwind = frame_unwinder_lookup(self->next);
      prev->type = prev->unwind->type;
      prev->unwind->this_id(self, &prev->unwind_cache, &prev->id);
      address = prev->id.stack;
    }
    if (!legacy_frame_chain_valid_p(address, self)) {
      if (frame_debug)
        trace(" // legacy frame chain invalid }\n");
      return nullptr;
    }
  }
  if (address == 0) {
    if (frame_debug)
      trace(" // legacy frame chain NULL }\n");
    return nullptr;
  }
  // The link has to exist before the hooks run: legacy_saved_regs_prev_register reaches the frame
  // through self->prev and raises an internal error without it.
  self->prev = prev;
  deprecated_update_frame_base_hack(prev, address);
  if (brixarch_deprecated_init_frame_pc_first_p(arch))
    deprecated_update_frame_pc_hack(prev, brixarch_deprecated_init_frame_pc_first(arch, fromleaf, prev));
  if (brixarch_deprecated_init_extra_frame_info_p(arch))
    brixarch_deprecated_init_extra_frame_info(arch, fromleaf, prev);
  if (brixarch_deprecated_init_frame_pc_p(arch))
    deprecated_update_frame_pc_hack(prev, brixarch_deprecated_init_frame_pc(arch, fromleaf, prev));
  // A caller with the same stack address and pc as self would repeat without end, so it is
  // unlinked and freed and the chain stops here.
  if (frame_stack_address(prev) == frame_stack_address(self) &&
      get_frame_pc(prev) == get_frame_pc(self)) {
    self->prev = nullptr;
    libtesk::obstack_free(&frame_obstack, prev);
    if (frame_debug)
      trace(" // legacy this.id == prev.id }\n");
    return nullptr;
  }
  if (prev->unwind == nullptr)
    prev->unwind = frame_unwinder_lookup(self);
  if (prev->unwind->type != UNKNOWN_FRAME) {
    prev->type = prev->unwind->type;
    if (frame_debug)
      trace(" } // legacy with unwound type\n");
  } else {
    // The unwinder did not know the type, so it is judged from the pc. If neither test matches,
    // the type stays UNKNOWN_FRAME, which get_frame_type reports as NORMAL_FRAME.
    jorb_vma pc = get_frame_pc(prev);
    const char *name = nullptr;
    pc_partial_function_lookup(pc, &name, nullptr, nullptr);
    bool in_dummy =
        brixarch_deprecated_use_generic_dummy_frames(arch) &&
        (brixarch_deprecated_pc_in_call_dummy_p(arch)
             ? brixarch_deprecated_pc_in_call_dummy(arch, pc, 0, 0)
             : (dummy_frame_pc_sniffer != nullptr && dummy_frame_pc_sniffer(pc) != nullptr));
    if (in_dummy)
      prev->type = DUMMY_FRAME;
    else if (brixarch_pc_in_sigtramp(arch, pc, name))
      prev->type = SIGTRAMP_FRAME;
    if (frame_debug)
      trace(" } // legacy with confused type\n");
  }
  if (prev->type == NORMAL_FRAME)
    prev->id.code = pc_function_start(get_frame_pc(prev));
  return prev;
}

struct unwind_request {
  frame_node *sentinel;
  frame_node *result;
};

int unwind_innermost(void *argument) {
  auto *r = static_cast<unwind_request *>(argument);
  r->result = get_prev_frame(r->sentinel);
  // A nonzero result tells frame_current_innermost that no error cut the call short.
  return 1;
}

void frame_obstack_init() { libtesk::obstack_init(&frame_obstack); }

void handle_set_backtrace(char *, int) {
  print_command_list_help(set_backtrace_list, "set backtrace ", all_commands, brix_stdout);
}
void handle_show_backtrace(char *, int from_terminal) {
  show_settings_list(show_backtrace_list, from_terminal, "");
}

}  // namespace

// The clearing matters: zero and null are the not-yet-known state of frame fields, save addresses
// and unwind caches. The storage is gone at the next flush at the latest.
void *frame_obstack_zalloc(std::size_t size) {
  void *p = libtesk::obstack_alloc(&frame_obstack, size);
  std::memset(p, 0, size);
  return p;
}

frame_id frame_id_make(jorb_vma stack, jorb_vma code) { return {stack, code}; }

// Only the stack part decides: {0x7f80, 0} is a valid id and {0, 0x400} is not.
int frame_id_p(frame_id id) {
  int p = id.stack != 0;
  if (frame_debug) {
    trace("{ frame_id_p (l=");
    frame_id_fprint(brix_stdlog, id);
    trace(") -> %d }\n", p);
  }
  return p;
}

// A zero code matches any code, so {0x7f80, 0} equals both {0x7f80, 0x400} and {0x7f80, 0x500},
// which differ from each other. An id with a zero stack equals nothing, not even itself.
int frame_id_eq(frame_id l, frame_id r) {
  int eq = l.stack != 0 && r.stack != 0 && l.stack == r.stack &&
           (l.code == 0 || r.code == 0 || l.code == r.code);
  if (frame_debug) {
    trace("{ frame_id_eq (l=");
    frame_id_fprint(brix_stdlog, l);
    trace(",r=");
    frame_id_fprint(brix_stdlog, r);
    trace(") -> %d }\n", eq);
  }
  return eq;
}

// Compares the stack parts alone; if either is zero the answer is 0.
int frame_id_inner(frame_id l, frame_id r) {
  int inner = l.stack != 0 && r.stack != 0 && brixarch_inner_than(current_brixarch, l.stack, r.stack);
  if (frame_debug) {
    trace("{ frame_id_inner (l=");
    frame_id_fprint(brix_stdlog, l);
    trace(",r=");
    frame_id_fprint(brix_stdlog, r);
    trace(") -> %d }\n", inner);
  }
  return inner;
}

void frame_id_fprint(ui_file_object *stream, frame_id id) {
  stream_print_raw(stream, "{stack=0x%s,code=0x%s}", address_hex_unpadded(id.stack),
                   address_hex_unpadded(id.code));
}

frame_node *frame_lookup_by_id(frame_id id) {
  if (!frame_id_p(id))
    return nullptr;
  for (frame_node *f = get_prev_frame(nullptr); f != nullptr; f = get_prev_frame(f)) {
    frame_id this_id = get_frame_id(f);
    if (frame_id_eq(id, this_id))
      return f;
    // Frames are visited from the innermost outward, so once the wanted id is inner to the current
    // one, no later frame can match.
    if (frame_id_inner(id, this_id))
      return nullptr;
  }
  return nullptr;
}

// The sentinel stands inside the innermost frame and turns the register cache into something to
// unwind from. Its unwinder is set here, so no sniffer is asked about it.
frame_node *create_sentinel_frame(regcache *cache) {
  frame_node *f = frame_alloc();
  f->level = -1;
  f->type = NORMAL_FRAME;
  f->unwind = &sentinel_frame_unwinder;
  f->unwind_cache = sentinel_frame_cache_new(cache);
  // Pointing at itself lets code that passes on or reads frame->next treat the sentinel like any
  // other frame.
  f->next = f;
  f->id_known = 1;
  f->id = null_frame_id;
  if (frame_debug) {
    trace("{ create_sentinel_frame (...) -> ");
    print_frame_trace(f);
    trace(" }\n");
  }
  return f;
}

// Raises an error without registers, stack or memory. Otherwise it returns the cached frame, the
// newly unwound one, or the sentinel itself when unwinding gives nothing.
frame_node *frame_current_innermost() {
  if (!target_has_registers())
    report_error(_("No registers."));
  if (!target_has_stack())
    report_error(_("No stack."));
  if (!target_has_memory())
    report_error(_("No memory."));
  if (innermost_frame != nullptr)
    return innermost_frame;
  unwind_request r = {create_sentinel_frame(current_regcache), nullptr};
  // If the failed unwinding also flushed the frames, the sentinel in r went with them;
  // frames_kept_or_error then passes the error on instead of letting it be used.
  unsigned generation = frame_cache_generation();
  int unwound = call_catching_errors(unwind_innermost, &r, nullptr, RETURN_MASK_ERROR);
  if (!unwound)
    frames_kept_or_error(generation);
  if (unwound && r.result != nullptr)
    innermost_frame = r.result;
  else
    innermost_frame = r.sentinel;
  return innermost_frame;
}

// Returns the caller of self, or the innermost frame for null. On the newer path a new frame gets
// only its level and links; its unwinder, type and id are found when first asked for. A null
// result for a given frame means the backtrace ends there.
frame_node *get_prev_frame(frame_node *self) {
  if (frame_debug) {
    trace("{ get_prev_frame (this_frame=");
    if (self != nullptr)
      trace("%d", self->level);
    else
      trace("<NULL>");
    trace(") ");
  }
  if (self == nullptr) {
    // After a flush the innermost frame is built again on demand.
    if (innermost_frame == nullptr && target_has_registers() && target_has_stack() &&
        target_has_memory())
      frame_current_innermost();
    if (frame_debug) {
      trace("-> ");
      print_frame_trace(innermost_frame);
      trace(" }\n");
    }
    return innermost_frame;
  }
  // The stops and the limit are tested before the cached link, so a change of either setting takes
  // effect without a flush. The sentinel, at level -1, is exempt: frame 0 has to be reachable even
  // inside main.
  if (self->level >= 0 && !backtrace_past_main && pc_in_main_function(get_frame_pc(self))) {
    if (frame_debug)
      trace("-> NULL // inside main func }\n");
    return nullptr;
  }
  // Beyond the entry function lies what the loader left on the stack (the
  // argument count where a return address would be), never a caller.
  if (self->level >= 0 && !backtrace_past_main && pc_in_entry_function(frame_pc_in_block(self))) {
    if (frame_debug)
      trace("-> NULL // inside entry func }\n");
    return nullptr;
  }
  if (self->level >= 0 && unsigned(self->level) > backtrace_limit)
    report_error(_("Backtrace limit of %d exceeded"), int(backtrace_limit));
  if (self->prev_computed) {
    if (frame_debug) {
      trace("-> ");
      print_frame_trace(self->prev);
      trace(" // cached \n");
    }
    return self->prev;
  }
  // Set before the work is done, so from here on a null return or an error leaves a null prev as
  // the cached answer for later calls.
  self->prev_computed = 1;
  if (legacy_frame_p(current_brixarch)) {
    frame_node *prev = frame_prev_legacy(self);
    if (frame_debug && prev != nullptr) {
      trace("-> ");
      print_frame_trace(prev);
      trace(" }\n");
    }
    return prev;
  }
  if (self->level >= 0 && !frame_id_p(get_frame_id(self))) {
    if (frame_debug)
      trace("-> NULL // this ID is NULL }\n");
    return nullptr;
  }
  // Frame 0 is left out because its next frame is the sentinel, whose id is null. Callers must lie
  // outward, so an id inner or equal to the next frame's points to a damaged stack, and following
  // it could loop.
  if (self->level > 0) {
    frame_id this_id = get_frame_id(self);
    frame_id next_id = get_frame_id(self->next);
    if (frame_id_inner(this_id, next_id))
      report_error(_("Previous frame inner to this frame (corrupt stack?)"));
    if (frame_id_eq(this_id, next_id))
      report_error(_("Previous frame identical to this frame (corrupt stack?)"));
  }
  frame_node *prev = frame_alloc();
  prev->level = self->level + 1;
  // A zero pc marks the end of the chain; prev is then never linked, and its storage waits for the
  // next flush.
  if (frame_pc_unwind(self) == 0) {
    if (frame_debug)
      trace("-> NULL // unwound PC zero }\n");
    return nullptr;
  }
  self->prev = prev;
  prev->next = self;
  if (frame_debug) {
    trace("-> ");
    print_frame_trace(prev);
    trace(" }\n");
  }
  return prev;
}

// Hides the sentinel: the innermost frame has null as its next. frame_next_raw_of does not hide
// it.
frame_node *frame_next_of(frame_node *frame) { return frame->level > 0 ? frame->next : nullptr; }

// Makes a frame outside the chain, at level 0 on a sentinel of its own, from a given stack address
// and pc.
frame_node *create_new_frame(jorb_vma stack, jorb_vma pc) {
  if (frame_debug)
    trace("{ create_new_frame (addr=0x%s, pc=0x%s) ", address_hex_unpadded(stack),
          address_hex_unpadded(pc));
  frame_node *f = frame_alloc();
  f->next = create_sentinel_frame(current_regcache);
  // The unwinder lookup and get_frame_pc read the pc from the sentinel, so it must be in place
  // before either is used.
  f->next->caller_pc = pc;
  f->next->caller_pc_known = 1;
  f->unwind = frame_unwinder_lookup(f->next);
  f->type = f->unwind->type != UNKNOWN_FRAME ? f->unwind->type : legacy_frame_type_from_pc(pc);
  f->id_known = 1;
  f->id = frame_id_make(stack, 0);
  if (brixarch_deprecated_init_extra_frame_info_p(current_brixarch))
    brixarch_deprecated_init_extra_frame_info(current_brixarch, 0, f);
  if (frame_debug) {
    trace("-> ");
    print_frame_trace(f);
    trace(" }\n");
  }
  return f;
}

unsigned frame_cache_generation() { return flush_count; }

void frames_kept_or_error(unsigned generation) {
  if (generation != flush_count)
    unwind_to_catcher(RETURN_ERROR);
}

// Needed whenever the registers change underneath the frames. Frame pointers obtained earlier from
// the chain are invalid afterwards; to find the same frame again, keep its frame_id and give it to
// frame_lookup_by_id.
void flush_cached_frames() {
  flush_count++;
  // Freeing with null releases the obstack's whole storage, so it must be initialised again before
  // the next frame is allocated.
  libtesk::obstack_free(&frame_obstack, nullptr);
  libtesk::obstack_init(&frame_obstack);
  innermost_frame = nullptr;
  selected_frame_set(nullptr);
  annotation_emit_frames_invalid();
  if (frame_debug)
    trace("{ flush_cached_frames () }\n");
}

void frame_cache_reinitialise() {
  flush_cached_frames();
  if (!ptid_equal(inferior_id, no_thread_id))
    selected_frame_set(frame_current_innermost());
}

frame_node *get_selected_frame() {
  if (deprecated_selected_frame == nullptr)
    selected_frame_set(frame_current_innermost());
  frame_check(deprecated_selected_frame != nullptr, "deprecated_selected_frame != NULL");
  return deprecated_selected_frame;
}

// Returns null where get_selected_frame would raise an error for missing registers, stack or
// memory.
frame_node *selected_frame_if_live() {
  if (target_has_registers() && target_has_stack() && target_has_memory())
    return get_selected_frame();
  return nullptr;
}

void selected_frame_set(frame_node *frame) {
  deprecated_selected_frame = frame;
  if (selected_frame_changed_hook != nullptr)
    selected_frame_changed_hook(frame_level_of(frame));
  if (frame == nullptr)
    return;
  symtab *s = symtab_at_pc(get_frame_pc(frame));
  // The language follows the frame only in automatic mode, and a source file of unknown language
  // leaves the current one in place.
  if (s != nullptr && s->language != current_language->lang_number &&
      s->language != language_unknown && language_choice == LANGUAGE_CHOICE_AUTO)
    language_select(s->language);
}

frame_id get_frame_id(frame_node *frame) {
  if (frame == nullptr)
    return null_frame_id;
  // The id is computed once, by the unwinder, from the next inner frame. Frames built by
  // frame_prev_legacy do not get here, since they are made with id_known set.
  if (!frame->id_known) {
    frame_check(!legacy_frame_p(current_brixarch), "!legacy_frame_p (current_brixarch)");
    if (frame_debug)
      trace("{ get_frame_id (fi=%d) ", frame->level);
    find_unwinder(frame);
    frame->unwind->this_id(frame->next, &frame->unwind_cache, &frame->id);
    frame->id_known = 1;
    if (frame_debug) {
      trace("-> ");
      frame_id_fprint(brix_stdlog, frame->id);
      trace(" }\n");
    }
  }
  return frame->id;
}

int get_frame_type(frame_node *frame) {
  brixarch *arch = current_brixarch;
  // Without generic dummy frames a dummy is recognised by its pc, ahead of whatever type is
  // stored.
  if (!brixarch_deprecated_use_generic_dummy_frames(arch) &&
      brixarch_deprecated_pc_in_call_dummy_p(arch) && frame->level >= 0 &&
      brixarch_deprecated_pc_in_call_dummy(arch, get_frame_pc(frame), 0, 0))
    return DUMMY_FRAME;
  if (!legacy_frame_p(arch) && frame->unwind == nullptr)
    find_unwinder(frame);
  return frame->type != UNKNOWN_FRAME ? frame->type : NORMAL_FRAME;
}

jorb_vma get_frame_pc(frame_node *frame) {
  frame_check(frame->next != nullptr, "frame->next != NULL");
  return frame_pc_unwind(frame->next);
}

// Gives the pc of self's caller and stores it in self. For the sentinel that is the pc of frame 0,
// read from the registers if the architecture has no unwind hook.
jorb_vma frame_pc_unwind(frame_node *self) {
  if (!self->caller_pc_known) {
    brixarch *arch = current_brixarch;
    jorb_vma pc;
    if (brixarch_unwind_pc_p(arch))
      pc = brixarch_unwind_pc(arch, self);
    else if (self->level < 0)
      pc = current_pc_read();
    else if (brixarch_deprecated_frame_saved_pc_p(arch))
      pc = brixarch_deprecated_frame_saved_pc(arch, self);
    else
      report_internal_error(__FILE_NAME__, __LINE__, "No brixarch_unwind_pc method");
    self->caller_pc = pc;
    self->caller_pc_known = 1;
    if (frame_debug)
      trace("{ frame_pc_unwind (this_frame=%d) -> 0x%s }\n", self->level, address_hex_unpadded(pc));
  }
  return self->caller_pc;
}

// The address is first moved back into the calling block, so a call at the very end of a function
// is not credited to the function after it. A result of 0, for no known function, is cached as
// well.
jorb_vma frame_func_unwind(frame_node *self) {
  if (!self->caller_func_known) {
    self->caller_func_known = 1;
    self->caller_func_start = pc_function_start(caller_address_in_block(self));
    if (frame_debug)
      trace("{ frame_func_unwind (fi=%d) -> 0x%s }\n", self->level,
            address_hex_unpadded(self->caller_func_start));
  }
  return self->caller_func_start;
}

jorb_vma frame_function_start(frame_node *frame) { return frame_func_unwind(frame->next); }

// Subtracts only when frame is an ordinary one, entered by a call. The level test keeps the
// sentinel out, since its type is NORMAL_FRAME too but the pc of frame 0 is exact.
jorb_vma caller_address_in_block(frame_node *frame) {
  jorb_vma pc = frame_pc_unwind(frame);
  // A caller's pc is a return address, which may lie past the calling block.
  if (frame->level >= 0 && get_frame_type(frame) == NORMAL_FRAME)
    pc--;
  return pc;
}

jorb_vma frame_address_in_block_of(frame_node *frame) { return caller_address_in_block(frame->next); }

int frame_pc_is_return_address(frame_node *frame) {
  return frame->level > 0 && get_frame_type(frame->next) == NORMAL_FRAME;
}

source_location frame_source_location(frame_node *frame) {
  return line_at_pc(get_frame_pc(frame), frame_pc_is_return_address(frame));
}

jorb_vma frame_stack_address(frame_node *frame) { return get_frame_id(frame).stack; }

namespace {
jorb_vma frame_base_part(frame_node *frame, int which) {
  if (get_frame_type(frame) != NORMAL_FRAME)
    return 0;
  if (frame->frame_base_methods == nullptr)
    frame->frame_base_methods = frame_base_lookup(frame->next);
  const frame_base_record *b = frame->frame_base_methods;
  if (frame->unwind == nullptr)
    find_unwinder(frame);
  // A base record that belongs to the frame's unwinder works on the same private data. Any other
  // record gets its own cache, since it could not make sense of the unwinder's.
  void **cache = b->unwind == frame->unwind ? &frame->unwind_cache : &frame->frame_base_cache;
  switch (which) {
    case 0: return b->this_base(frame->next, cache);
    case 1: return b->this_locals(frame->next, cache);
    default: return b->this_args(frame->next, cache);
  }
}
}  // namespace

jorb_vma frame_base_address_of(frame_node *frame) { return frame_base_part(frame, 0); }
jorb_vma frame_locals_address_of(frame_node *frame) { return frame_base_part(frame, 1); }
jorb_vma frame_args_address_of(frame_node *frame) { return frame_base_part(frame, 2); }

int frame_level_of(frame_node *frame) { return frame != nullptr ? frame->level : -1; }
brixarch *frame_architecture_of(frame_node *) { return current_brixarch; }

// Gives the stack pointer of frame's caller: by the unwind hook, for the sentinel by reading it
// directly, else by unwinding the stack pointer register.
jorb_vma frame_stack_pointer_unwind(frame_node *frame) {
  brixarch *arch = current_brixarch;
  if (brixarch_unwind_sp_p(arch))
    return brixarch_unwind_sp(arch, frame);
  if (frame->level < 0 && brixarch_read_sp_p(arch))
    return brixarch_read_sp(arch);
  if (brixarch_sp_regnum(arch) >= 0)
    return jorb_vma(frame_caller_register_unsigned(frame, brixarch_sp_regnum(arch)));
  report_internal_error(__FILE_NAME__, __LINE__, "Missing unwind SP method");
}

// Tells where the register value of frame's caller is kept and, if buffer is set, fetches it. The
// four location outputs are required. An unwinder may pass the request to the next inner frame, so
// it can run all the way to the sentinel.
void frame_register_unwind(frame_node *frame, int regnum, int *optimized, int *lval,
                           jorb_vma *address, int *realnum, void *buffer) {
  frame_check(optimized != nullptr, "optimizedp != NULL");
  frame_check(lval != nullptr, "lvalp != NULL");
  frame_check(address != nullptr, "addrp != NULL");
  frame_check(realnum != nullptr, "realnump != NULL");
  frame_check(frame != nullptr, "frame != NULL");
  if (frame->unwind == nullptr)
    find_unwinder(frame);
  frame->unwind->prev_register(frame->next, &frame->unwind_cache, regnum, optimized, lval, address,
                               realnum, buffer);
  if (frame_debug) {
    const char *name = frame_regnum_to_name(regnum);
    trace("{ frame_register_unwind (frame=%d,regnum=\"%s\",...) ", frame->level,
          name != nullptr ? name : "");
    trace("->");
    trace(" *optimizedp=%d", *optimized);
    trace(" *lvalp=%d", *lval);
    trace(" *addrp=0x%s", address_hex_unpadded(*address));
    trace(" *bufferp=");
    if (buffer == nullptr) {
      trace("<NULL>");
    } else {
      trace("[");
      int size = regnum >= 0 && regnum < brixarch_num_regs(current_brixarch) +
                                             brixarch_num_pseudo_regs(current_brixarch)
                     ? register_size(current_brixarch, regnum)
                     : 0;
      for (int i = 0; i < size; i++)
        trace("%02x", static_cast<unsigned char *>(buffer)[i]);
      trace("]");
    }
    trace(" }\n");
  }
}

// Asks for frame's own register, which means unwinding from the next inner frame.
void frame_register(frame_node *frame, int regnum, int *optimized, int *lval, jorb_vma *address,
                    int *realnum, void *buffer) {
  brixarch *arch = current_brixarch;
  if (brixarch_deprecated_get_saved_register_p(arch)) {
    brixarch_deprecated_get_saved_register(arch, static_cast<char *>(buffer), optimized, address,
                                           frame, regnum, lval);
    if (*lval == REG_LVAL_REGISTER) {
      // The old hook identifies a register by its offset, so the number is found by comparing
      // offsets; a value that is not in a register gets realnum -1.
      int count = brixarch_num_regs(arch) + brixarch_num_pseudo_regs(arch);
      for (int i = 0; i < count; i++)
        if (jorb_vma(register_offset_hack(arch, i)) == *address) {
          *realnum = i;
          return;
        }
      report_internal_error(__FILE_NAME__, __LINE__,
                            "Failed to compute the register number corresponding to 0x%s",
                            format_unsigned_decimal(*address));
    }
    *realnum = -1;
    return;
  }
  frame_check(frame != nullptr && frame->next != nullptr, "frame != NULL && frame->next != NULL");
  frame_register_unwind(frame->next, regnum, optimized, lval, address, realnum, buffer);
}

// Drops the location and the optimized flag; callers that need them use frame_register_unwind.
void frame_caller_register(frame_node *frame, int regnum, void *buffer) {
  int optimized, lval, realnum;
  jorb_vma address;
  frame_register_unwind(frame, regnum, &optimized, &lval, &address, &realnum, buffer);
}

// A frame's own registers are the caller registers of the next inner frame, and the other
// functions named own take the same step.
void frame_own_register(frame_node *frame, int regnum, void *buffer) {
  frame_caller_register(frame->next, regnum, buffer);
}

void frame_read_register(frame_node *frame, int regnum, void *buffer) {
  frame_check(frame != nullptr && frame->next != nullptr, "frame != NULL && frame->next != NULL");
  frame_caller_register(frame->next, regnum, buffer);
}

std::int64_t frame_caller_register_signed(frame_node *frame, int regnum) {
  unsigned char buf[MAX_REGISTER_SIZE];
  frame_caller_register(frame, regnum, buf);
  return bytes_to_signed(buf, brixarch_deprecated_register_virtual_size(current_brixarch, regnum));
}

std::uint64_t frame_caller_register_unsigned(frame_node *frame, int regnum) {
  unsigned char buf[MAX_REGISTER_SIZE];
  frame_caller_register(frame, regnum, buf);
  return bytes_to_unsigned(buf, brixarch_deprecated_register_virtual_size(current_brixarch, regnum));
}

std::int64_t frame_own_register_signed(frame_node *frame, int regnum) {
  return frame_caller_register_signed(frame->next, regnum);
}

std::uint64_t frame_own_register_unsigned(frame_node *frame, int regnum) {
  return frame_caller_register_unsigned(frame->next, regnum);
}

void frame_caller_register_unsigned_to(frame_node *frame, int regnum, std::uint64_t *value) {
  *value = frame_caller_register_unsigned(frame, regnum);
}

void frame_own_register_unsigned_to(frame_node *frame, int regnum, std::uint64_t *value) {
  *value = frame_own_register_unsigned(frame, regnum);
}

// First asks where the register lives, with no buffer, then writes there. For an outer frame that
// can be a save slot in memory; if no inner frame saved it, it is the live register realnum. A
// location of neither kind, like the legacy unwinder's stack pointer, is an error.
void frame_register_store(frame_node *frame, int regnum, const void *buffer) {
  int optimized, lval, realnum;
  jorb_vma address;
  frame_register(frame, regnum, &optimized, &lval, &address, &realnum, nullptr);
  if (optimized)
    report_error(_("Attempt to assign to a value that was optimized out."));
  if (lval == REG_LVAL_MEMORY) {
    memory_write_or_error(address, buffer, register_size(current_brixarch, regnum));
  } else if (lval == REG_LVAL_REGISTER) {
    regcache_cooked_write(current_regcache, realnum, buffer);
  } else {
    report_error(_("Attempt to assign to an unmodifiable value."));
  }
}

// The result is nonzero only if the register's cache state is not negative and the value was not
// optimized out; the buffer is handed over before either is tested.
int frame_register_to_buffer(frame_node *frame, int regnum, void *buffer) {
  int optimized, lval, realnum;
  jorb_vma address;
  frame_register(frame, regnum, &optimized, &lval, &address, &realnum, buffer);
  return register_cache_state(regnum) >= 0 && !optimized;
}

// A negative length means name ends in a null byte. Lengths are compared as well as characters,
// because two characters alone would let "r1" match a register called "r10". Architecture
// registers come first; built-in names have numbers from count upward, and a negative result means
// no match.
int frame_map_name_to_regnum(const char *name, int length) {
  brixarch *arch = current_brixarch;
  if (length < 0)
    length = int(std::strlen(name));
  int count = brixarch_num_regs(arch) + brixarch_num_pseudo_regs(arch);
  for (int i = 0; i < count; i++) {
    const char *r = brixarch_register_name(arch, i);
    if (r != nullptr && r[0] != '\0' && int(std::strlen(r)) == length &&
        std::strncmp(r, name, std::size_t(length)) == 0)
      return i;
  }
  int i = builtin_register_lookup(name, length);
  if (i >= 0)
    frame_check(i >= count, "i >= NUM_REGS + NUM_PSEUDO_REGS");
  return i;
}

const char *frame_regnum_to_name(int regnum) {
  brixarch *arch = current_brixarch;
  if (regnum < 0)
    return nullptr;
  int count = brixarch_num_regs(arch) + brixarch_num_pseudo_regs(arch);
  if (regnum < count)
    return brixarch_register_name(arch, regnum);
  return builtin_register_name(regnum);
}

namespace {
int caller_register_for_save(void *frame, int regnum, void *buf) {
  frame_caller_register(static_cast<frame_node *>(frame), regnum, buf);
  return 1;
}
}  // namespace

void frame_pop_to_caller(frame_node *frame) {
  brixarch *arch = current_brixarch;
  if (brixarch_deprecated_pop_frame_p(arch)) {
    brixarch_deprecated_pop_frame(arch);
  } else {
    // The caller's registers are collected in a scratch cache first. Unwinding reads
    // current_regcache through the sentinel, so writing into it one register at a time would alter
    // values still to be read.
    regcache *scratch = regcache_xmalloc(arch);
    cleanup_entry *mark = regcache_release_cleanup(scratch);
    regcache_save(scratch, caller_register_for_save, frame);
    regcache_cpy(current_regcache, scratch);
    run_cleanups_to(mark);
  }
  // The registers have changed, so the cached frames are out of date; the frame passed in is gone
  // after this if it came from the chain.
  flush_cached_frames();
}

jorb_vma *get_frame_saved_regs(frame_node *frame) { return frame->saved_regs; }

// The zeroed table reads as nothing saved until the architecture fills it in.
void frame_saved_regs_alloc(frame_node *frame) {
  brixarch *arch = current_brixarch;
  std::size_t count = std::size_t(brixarch_num_regs(arch) + brixarch_num_pseudo_regs(arch));
  frame->saved_regs = static_cast<jorb_vma *>(frame_obstack_zalloc(count * sizeof(jorb_vma)));
}

void frame_saved_regs_set(frame_node *frame, jorb_vma *saved_regs) { frame->saved_regs = saved_regs; }
void *frame_arch_extra_of(frame_node *frame) { return frame->arch_extra; }
void *frame_arch_extra_alloc(frame_node *frame, std::size_t size) {
  frame->arch_extra = frame_obstack_zalloc(size);
  return frame->arch_extra;
}
void frame_arch_extra_set(frame_node *frame, void *extra) { frame->arch_extra = extra; }
void *frame_arch_context_of(frame_node *frame) { return frame->arch_context; }
void frame_arch_context_set(frame_node *frame, void *context) { frame->arch_context = context; }
void frame_type_set(frame_node *frame, int type) { frame->type = type; }
void frame_next_set(frame_node *frame, frame_node *next) { frame->next = next; }
void frame_prev_set(frame_node *frame, frame_node *prev) { frame->prev = prev; }
frame_node *frame_next_raw_of(frame_node *frame) { return frame->next; }
frame_node *frame_prev_raw_of(frame_node *frame) { return frame->prev; }

// Writes the pc into the next inner frame, where get_frame_pc looks for it, so the frame must have
// its next set.
void deprecated_update_frame_pc_hack(frame_node *frame, jorb_vma pc) {
  if (frame_debug)
    trace("{ deprecated_update_frame_pc_hack (frame=%d,pc=0x%s) }\n", frame->level,
          address_hex_unpadded(pc));
  frame->next->caller_pc = pc;
  frame->next->caller_pc_known = 1;
}

// Changes only the stack part and does not set id_known, so get_frame_id would still compute an id
// over it in a frame whose id is not yet known. Legacy frames have the flag set already.
void deprecated_update_frame_base_hack(frame_node *frame, jorb_vma base) {
  if (frame_debug)
    trace("{ deprecated_update_frame_base_hack (frame=%d,base=0x%s) }\n", frame->level,
          address_hex_unpadded(base));
  frame->id.stack = base;
}

// Comes from the heap, so a flush leaves it alone and the caller has to free it. Its next is null,
// and get_frame_pc fails its check until frame_next_set has been called.
frame_node *frame_node_alloc_detached() {
  auto *f = static_cast<frame_node *>(checked_calloc(1, sizeof(frame_node)));
  f->id_known = 1;
  return f;
}

// Both sizes are in bytes, and a size of zero or less leaves the field null. Each block gets its
// cleanup right after allocation, so an error later on still frees what was made.
frame_node *frame_node_alloc_with_cleanups(int saved_regs_size, int extra_size) {
  frame_node *f = frame_node_alloc_detached();
  push_cleanup(free_block_cleanup, f);
  if (saved_regs_size > 0) {
    f->saved_regs = static_cast<jorb_vma *>(checked_calloc(1, std::size_t(saved_regs_size)));
    push_cleanup(free_block_cleanup, f->saved_regs);
  }
  if (extra_size > 0) {
    f->arch_extra = checked_calloc(1, std::size_t(extra_size));
    push_cleanup(free_block_cleanup, f->arch_extra);
  }
  return f;
}

void frame_memory_read(frame_node *, jorb_vma address, void *buffer, int length) {
  memory_read_or_error(address, buffer, length);
}
std::int64_t frame_memory_read_signed(frame_node *, jorb_vma address, int length) {
  return memory_read_signed(address, length);
}
std::uint64_t frame_memory_read_unsigned(frame_node *, jorb_vma address, int length) {
  return memory_read_unsigned(address, length);
}

// The trampoline test receives a null name when no function covers the pc.
int legacy_frame_type_from_pc(jorb_vma pc) {
  brixarch *arch = current_brixarch;
  if (brixarch_deprecated_use_generic_dummy_frames(arch) &&
      brixarch_deprecated_pc_in_call_dummy(arch, pc, 0, 0))
    return DUMMY_FRAME;
  const char *name = nullptr;
  pc_partial_function_lookup(pc, &name, nullptr, nullptr);
  if (brixarch_pc_in_sigtramp(arch, pc, name))
    return SIGTRAMP_FRAME;
  return NORMAL_FRAME;
}

// The obstack is set up first, since every frame of the chain is allocated from it.
void frame_module_init() {
  frame_obstack_init();
  register_prefix_command("backtrace", class_internals, handle_set_backtrace,
                          "Set backtrace specific variables.\n"
                          "Configure backtrace variables such as the backtrace limit",
                          &set_backtrace_list, "set backtrace ", 0, &set_list);
  register_prefix_command("backtrace", class_internals, handle_show_backtrace,
                          "Show backtrace specific variables\n"
                          "Show backtrace variables such as the backtrace limit",
                          &show_backtrace_list, "show backtrace ", 0, &show_list);
  register_boolean_setting(
      "past-main", class_obscure, &backtrace_past_main,
      "Set whether backtraces should continue past \"main\".\n"
      "Normally the caller of \"main\" is not of interest, so BRIX will terminate\n"
      "the backtrace at \"main\".  Set this variable if you need to see the rest\n"
      "of the stack trace.",
      "Show whether backtraces should continue past \"main\".\n"
      "Normally the caller of \"main\" is not of interest, so BRIX will terminate\n"
      "the backtrace at \"main\".  Set this variable if you need to see the rest\n"
      "of the stack trace.",
      nullptr, nullptr, &set_backtrace_list, &show_backtrace_list);
  register_unsigned_setting("limit", class_obscure, &backtrace_limit,
                            "Set an upper bound on the number of backtrace levels.\n"
                            "No more than the specified number of frames can be displayed or "
                            "examined.\nZero is unlimited.",
                            "Show the upper bound on the number of backtrace levels.", nullptr,
                            nullptr, &set_backtrace_list, &show_backtrace_list);
  register_setting_pair("frame", class_internals, var_plain_integer, &frame_debug,
                        "Set frame debugging.\n"
                        "When non-zero, frame specific internal debugging is enabled.",
                        "Show frame debugging.\n"
                        "When non-zero, frame specific internal debugging is enabled.",
                        nullptr, nullptr, &set_debug_list, &show_debug_list);
}
