// The target stack: the vectors pushed by layer, the flat copy
// `target_current` with the defaults of the slots nobody provides, the
// registry of target kinds behind the "target" command, the memory transfers
// that walk the stack and the memory regions, and "info target", "monitor"
// and the target settings.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "brix/cleanups.h"
#include "brix/cli/builtins.h"
#include "brix/cli/command-table.h"
#include "brix/cli/help.h"
#include "brix/cli/settings.h"
#include "brix/command-loop.h"
#include "brix/infrun/infrun.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/remote/memattr.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"

// Commands and the rest of the debugger call through the flat vector `target_current`, so a caller
// never has to ask which pushed vector provides an operation. Pushing or removing a vector edits
// the linked stack and then rebuilds the flat copy: the highest vector that fills a slot wins, and
// whatever is still empty gets a default that fails, does nothing or gives a fixed answer. Memory
// requests are cut at region boundaries, go through the data cache or straight to the targets, and
// fall from vector to vector until one moves some bytes. `targets_register_commands` has to run
// early, because it pushes the dummy target at the bottom of the stack and creates the data cache.
const process_thread_id no_thread_id = {0, 0, 0};
const process_thread_id any_thread_id = {-1, 0, 0};
// All zeros means that there is no process; `inferior_process_exists` tests for exactly that, and
// `inferior_mourn_generic` puts the value back.
process_thread_id inferior_id = {0, 0, 0};

// All three fields must match. There is no wildcard handling: `any_thread_id` equals only another
// {-1, 0, 0}, so callers that accept any thread have to test for it themselves.
int ptid_equal(process_thread_id a, process_thread_id b) {
  return a.pid == b.pid && a.lwp == b.lwp && a.tid == b.tid;
}

// Read at the end of `target_stack_push`: non-zero installs the debug wrappers over the freshly
// rebuilt flat copy.
int target_debug_level;
// Affects reads only; `target_memory_transfer_once` ignores it for writes.
int trust_readonly_sections;

namespace {

// Nodes are allocated by push and freed by push or remove. The vector is only pointed to, never
// freed here, so it must outlive its place on the stack.
struct stack_node {
  stack_node *next;
  target_vector *vector;
};

// Ordered by falling layer with at most one vector per layer; `target_stack_push` keeps both
// rules.
stack_node *stack_head;
// Growable array of the registered kinds, whether or not they are on the stack. Their slots are
// raw and may be null, unlike those of `target_current`.
target_vector **kinds;
int kind_count, kind_capacity;
command_element *target_list;
// Null until `targets_register_commands` creates it; regions marked as cached send their transfers
// through it.
dcache_record *target_dcache;

// Never returns, which is why defaults with a result, such as `refuse_pid`, need no return
// statement.
[[noreturn]] void refuse_here() {
  report_error(_("You can't do that when your target is `%s'"), target_current.short_name);
}

// The defaults, one per shape of slot.
void refuse_open(char *, int) { refuse_here(); }
void refuse_load(char *, int) { refuse_here(); }
int refuse_pid(int) { refuse_here(); }
// `handle_monitor` compares the slot with this function's address to see that no target offers the
// operation, so it must stay a function of its own.
void refuse_rcmd(char *, ui_file_object *) { refuse_here(); }
void refuse_async(void (*)(int, void *), void *) { refuse_here(); }
void refuse_disconnect(char *, int) { refuse_here(); }

// Defaults for operations that make sense only with a live process: they raise the error instead
// of pretending to have worked.
void no_process_resume(process_thread_id, int, int) { target_no_process_error(); }
process_thread_id no_process_wait(process_thread_id, target_wait_status *) {
  target_no_process_error();
}
void no_process_regnum(int) { target_no_process_error(); }
void no_process_void() { target_no_process_error(); }

void nothing_int(int) {}
void nothing_args(char *, int) {}
void nothing_wait(process_thread_id, int) {}
void nothing_vector(target_vector *) {}
// Also serves as a marker: `target_has_terminal_ours` compares against its address, so the
// `terminal_ours` slot must keep this very function as its default.
void nothing_void() {}
void nothing_ptid(process_thread_id) {}
int follow_fork_nothing(int) { return 0; }

// Zero means that no bytes were moved, which lets the caller try the next vector. EIO stays in
// errno for `region_step` to report if nobody else does better.
int xfer_nothing(jorb_vma, jorb_byte *, int, int, mem_attrib *, target_vector *) {
  errno = EIO;
  return 0;
}

// The architecture is looked up at each call, so the default follows a change of
// `current_brixarch` without a rebuild of the flat copy.
int insert_breakpoint_default(jorb_vma address, char *shadow) {
  return brixarch_memory_insert_breakpoint(current_brixarch, address, shadow);
}
int remove_breakpoint_default(jorb_vma address, char *shadow) {
  return brixarch_memory_remove_breakpoint(current_brixarch, address, shadow);
}

int zero_hw_breakpoint(int, int, int) { return 0; }
// Serves the yes-or-no slots `can_run`, `stopped_by_watchpoint`, `async_capable` and
// `async_active`, where zero is "no".
int zero_void() { return 0; }
jorb_vma zero_address() { return 0; }
int zero_exited(int, int, int *) { return 0; }
int zero_ptid(process_thread_id) { return 0; }
char *zero_extra(thread_entry *) { return nullptr; }
char *zero_exec_file(int) { return nullptr; }
int one_lookup(char *, jorb_vma *) { return 1; }
int one_void() { return 1; }
int minus_one_breakpoint(jorb_vma, char *) { return -1; }
int minus_one_watchpoint(jorb_vma, int, int) { return -1; }

// An architecture that leaves the old register size unset (m68k does)
// would have no hardware watchpoints at all: its pointer size stands in.
int region_ok_default(int length) {
  int size = brixarch_deprecated_register_size(current_brixarch);
  if (size == 0)
    size = brixarch_ptr_bit(current_brixarch) / 8;
  // With a register size of 0 and 32-bit pointers the limit is 32 / 8 = 4 bytes: a length of 4 is
  // accepted, 8 is refused.
  return length <= size ? 1 : 0;
}

void terminal_info_default(char *, int) { puts_paged(_("No saved terminal information.\n")); }

void attach_default_slot(char *arguments, int from_terminal) {
  target_kill_or_refuse();
  target_current.attach(arguments, from_terminal);
}

void create_inferior_default_slot(char *exec_file, char *arguments, char **environment) {
  target_kill_or_refuse();
  target_current.create_inferior(exec_file, arguments, environment);
}

// Picks the more useful of two errors: without a process that is the thing to complain about,
// otherwise it is the missing run-time support.
[[noreturn]] void no_runtime_support() {
  if (ptid_equal(inferior_id, no_thread_id))
    target_no_process_error();
  report_error(_("No run-time support for this"));
}
source_location *exception_enable_default(int, int) { no_runtime_support(); }
exception_event_record *exception_event_default() { no_runtime_support(); }

// The dummy target's own operations.
char *dummy_thread_id_to_text(process_thread_id ptid) {
  static char buffer[64];
  std::snprintf(buffer, sizeof buffer, "process %d", ptid.pid);
  return buffer;
}
[[noreturn]] void no_target() { report_error(_("No target.")); }
void dummy_spare() { no_target(); }
char *dummy_core_notes(jorb *, int *) { no_target(); }
int dummy_query(int, char *, char *, int *) { return 0; }

// The bottom of the stack. It supplies slots that have no default, such as `thread_id_to_text` and
// `query`, and its attach and run look for a registered kind that can start a process. The magic
// number is needed for `target_stack_push` to accept it.
target_vector dummy_target = [] {
  target_vector t{};
  t.short_name = "None";
  t.long_name = "None";
  t.doc = "";
  t.attach = target_default_attach;
  t.create_inferior = target_default_run;
  t.thread_id_to_text = dummy_thread_id_to_text;
  t.query = dummy_query;
  t.layer = DUMMY_LAYER;
  t.spare_operation = dummy_spare;
  t.core_file_notes = dummy_core_notes;
  t.magic = TARGET_MAGIC;
  return t;
}();

// Leaves a slot that is already set alone. Both parameters share the type T, so a default whose
// signature differs from the slot's does not compile.
template <class T>
void fill(T &slot, T value) {
  if (slot == nullptr)
    slot = value;
}

void handle_target_prefix(char *, int) {
  print_paged(_("Argument required (target name).  Try `help target'\n"));
}

void handle_info_target(char *, int) {
  if (main_objfile != nullptr)
    print_paged(_("Symbols from \"%s\".\n"), main_objfile->name);
  int previous_owns_all = 0;
  bool printed = false;
  // From the top down, the same order in which memory requests try the vectors.
  for (stack_node *node = stack_head; node != nullptr; node = node->next) {
    target_vector *t = node->vector;
    if (!t->memory_present || t->layer <= DUMMY_LAYER)
      continue;
    // Printed before a target that lies under one owning all memory, because transfers stop at the
    // owner and do not reach this one.
    if (printed && previous_owns_all)
      print_paged(_("\tWhile running this, BRIX does not access memory from...\n"));
    print_paged("%s:\n", t->long_name);
    if (t->files_info != nullptr)
      t->files_info(t);
    previous_owns_all = t->owns_all_memory;
    printed = true;
  }
}

void handle_monitor(char *command, int) {
  target_vector *slots = &target_current;
  // With the debug wrappers active the flat slot holds a wrapper, never `refuse_rcmd` itself, so
  // the function underneath has to be looked up in `target_traced`.
  if (slots->rcmd == refuse_rcmd || (target_debug_wrappers_active && target_traced.rcmd == refuse_rcmd))
    report_error(_("\"monitor\" command not supported by this target.\n"));
  slots->rcmd(command, brix_stdtarg);
}

// A piece of a transfer inside one memory region; EIO when the region
// refuses the direction.
int region_step(jorb_vma address, jorb_byte *buffer, int length, int write, int *error) {
  memory_region *region = mem_region_at(address);
  int piece = length;
  // An upper bound of 0 means that the region has no end to cut at. Otherwise, with hi 0x2000,
  // address 0x1ff0 and length 0x40, the piece becomes 0x10 bytes. Comparing with the distance to
  // hi avoids adding address and length, a sum that could wrap.
  if (region->hi != 0 && region->hi > address && jorb_vma(piece) > region->hi - address)
    piece = int(region->hi - address);
  // Mode 1 refuses writes and mode 2 refuses reads. The check comes before the cache, so cached
  // data cannot get round the region's mode.
  if ((write && region->attrib.mode == 1) || (!write && region->attrib.mode == 2)) {
    *error = EIO;
    return -1;
  }
  int moved;
  if (region->attrib.cache)
    moved = dcache_transfer(target_dcache, address, buffer, piece, write);
  else
    moved = target_memory_transfer_once(address, buffer, piece, write, &region->attrib);
  // A transfer may fail without setting errno; EIO stands in, because an *error of 0 would read as
  // success.
  if (moved <= 0) {
    *error = errno != 0 ? errno : EIO;
    return -1;
  }
  *error = 0;
  return moved;
}

// Repeats `region_step` until everything has moved, so a request may span several regions or
// targets. Returns 0 or an errno value; a length of zero or less succeeds without touching
// anything. Pieces written before a failure stay written.
int whole_transfer(jorb_vma address, jorb_byte *buffer, int length, int write) {
  while (length > 0) {
    int error;
    int moved = region_step(address, buffer, length, write, &error);
    if (moved < 0) {
      // Only the part not yet read is cleared, as buffer and length have advanced: if a read of
      // 100 bytes fails after 60, the last 40 become zero and the first 60 keep their data.
      if (!write)
        std::memset(buffer, 0, std::size_t(length));
      return error;
    }
    address += jorb_vma(moved);
    buffer += moved;
    length -= moved;
  }
  return 0;
}

}  // namespace

// Usable before the dummy target is pushed: the front end asks for the
// terminal before any module has started.
target_vector target_current = [] {
  target_vector t{};
  t.short_name = t.long_name = "None";
  target_slots_default_fill(&t);
  return t;
}();

[[noreturn]] void target_no_process_error() {
  report_error(_("You can't do that without a process to debug."));
}

// Touches only null slots, so it must run after the real vectors have been merged. Some slots,
// among them `thread_id_to_text`, `query` and `thread_local_address`, get no default here and stay
// null unless a vector sets them.
void target_slots_default_fill(target_vector *t) {
  fill(t->open, refuse_open);
  fill(t->close, nothing_int);
  fill(t->attach, attach_default_slot);
  fill(t->post_attach, nothing_int);
  fill(t->detach, nothing_args);
  fill(t->disconnect, refuse_disconnect);
  fill(t->resume, no_process_resume);
  fill(t->wait, no_process_wait);
  fill(t->post_wait, nothing_wait);
  // Fetching registers without a provider is silently ignored, whereas storing them raises the
  // no-process error.
  fill(t->fetch_registers, nothing_int);
  fill(t->store_registers, no_process_regnum);
  fill(t->prepare_to_store, no_process_void);
  fill(t->xfer_memory, xfer_nothing);
  fill(t->files_info, nothing_vector);
  fill(t->insert_breakpoint, insert_breakpoint_default);
  fill(t->remove_breakpoint, remove_breakpoint_default);
  fill(t->can_use_hw_breakpoint, zero_hw_breakpoint);
  fill(t->insert_hw_breakpoint, minus_one_breakpoint);
  fill(t->remove_hw_breakpoint, minus_one_breakpoint);
  fill(t->remove_watchpoint, minus_one_watchpoint);
  fill(t->insert_watchpoint, minus_one_watchpoint);
  fill(t->stopped_by_watchpoint, zero_void);
  fill(t->stopped_data_address, zero_address);
  fill(t->region_size_ok_for_hw_watchpoint, region_ok_default);
  fill(t->terminal_init, nothing_void);
  fill(t->terminal_inferior, nothing_void);
  fill(t->terminal_ours_for_output, nothing_void);
  fill(t->terminal_ours, nothing_void);
  fill(t->terminal_save_ours, nothing_void);
  fill(t->terminal_info, terminal_info_default);
  fill(t->kill, no_process_void);
  fill(t->load, refuse_load);
  fill(t->lookup_symbol, one_lookup);
  fill(t->create_inferior, create_inferior_default_slot);
  fill(t->post_startup_inferior, nothing_ptid);
  fill(t->acknowledge_created_inferior, nothing_int);
  fill(t->insert_fork_catchpoint, refuse_pid);
  fill(t->remove_fork_catchpoint, refuse_pid);
  fill(t->insert_vfork_catchpoint, refuse_pid);
  fill(t->remove_vfork_catchpoint, refuse_pid);
  fill(t->follow_fork, follow_fork_nothing);
  fill(t->insert_exec_catchpoint, refuse_pid);
  fill(t->remove_exec_catchpoint, refuse_pid);
  fill(t->reported_exec_events_per_exec_call, one_void);
  fill(t->has_exited, zero_exited);
  fill(t->mourn_inferior, no_process_void);
  fill(t->can_run, zero_void);
  fill(t->notice_signals, nothing_ptid);
  fill(t->thread_alive, zero_ptid);
  fill(t->find_new_threads, nothing_void);
  fill(t->thread_extra_text, zero_extra);
  fill(t->stop, nothing_void);
  fill(t->rcmd, refuse_rcmd);
  fill(t->exception_event_enable, exception_enable_default);
  fill(t->get_current_exception_event, exception_event_default);
  fill(t->pid_to_exec_file, zero_exec_file);
  fill(t->async_capable, zero_void);
  fill(t->async_active, zero_void);
  fill(t->async_set, refuse_async);
}

// Recomputes the flat copy from the stack, and must follow each change to the stack. If the top
// vector leaves `load` null and the one below sets it, the flat copy takes the lower one's.
void target_current_rebuild() {
  // The copy is about to hold plain slots again, so the wrappers no longer sit in it;
  // `target_stack_push` puts them back if debugging is on.
  target_debug_wrappers_active = 0;
  // INHERIT writes only to empty fields, so without this reset the slots of a removed vector would
  // survive.
  target_current = target_vector{};
  target_vector &c = target_current;
  for (stack_node *node = stack_head; node != nullptr; node = node->next) {
    const target_vector &t = *node->vector;
// The first non-zero value from the top wins, for data as well as functions. A higher vector
// therefore cannot switch off a flag such as `memory_present` that a lower one sets. A new member
// of `target_vector` needs an entry in this list, or it never reaches `target_current`.
#define INHERIT(field) \
  if (!c.field)        \
    c.field = t.field;
    INHERIT(short_name) INHERIT(long_name) INHERIT(doc) INHERIT(open) INHERIT(close)
    INHERIT(attach) INHERIT(post_attach) INHERIT(detach) INHERIT(disconnect) INHERIT(resume)
    INHERIT(wait) INHERIT(post_wait) INHERIT(fetch_registers) INHERIT(store_registers)
    INHERIT(prepare_to_store) INHERIT(xfer_memory) INHERIT(files_info)
    INHERIT(insert_breakpoint) INHERIT(remove_breakpoint) INHERIT(can_use_hw_breakpoint)
    INHERIT(insert_hw_breakpoint) INHERIT(remove_hw_breakpoint) INHERIT(remove_watchpoint)
    INHERIT(insert_watchpoint) INHERIT(stopped_by_watchpoint) INHERIT(continuable_watchpoints)
    INHERIT(stopped_data_address) INHERIT(region_size_ok_for_hw_watchpoint)
    INHERIT(terminal_init) INHERIT(terminal_inferior) INHERIT(terminal_ours_for_output)
    INHERIT(terminal_ours) INHERIT(terminal_save_ours) INHERIT(terminal_info) INHERIT(kill)
    INHERIT(load) INHERIT(lookup_symbol) INHERIT(create_inferior) INHERIT(post_startup_inferior)
    INHERIT(acknowledge_created_inferior) INHERIT(insert_fork_catchpoint)
    INHERIT(remove_fork_catchpoint) INHERIT(insert_vfork_catchpoint)
    INHERIT(remove_vfork_catchpoint) INHERIT(follow_fork) INHERIT(insert_exec_catchpoint)
    INHERIT(remove_exec_catchpoint) INHERIT(reported_exec_events_per_exec_call)
    INHERIT(has_exited) INHERIT(mourn_inferior) INHERIT(can_run) INHERIT(notice_signals)
    INHERIT(thread_alive) INHERIT(find_new_threads) INHERIT(thread_id_to_text)
    INHERIT(thread_extra_text) INHERIT(stop) INHERIT(query) INHERIT(rcmd)
    INHERIT(exception_event_enable) INHERIT(get_current_exception_event)
    INHERIT(pid_to_exec_file) INHERIT(owns_all_memory) INHERIT(memory_present)
    INHERIT(stack_present) INHERIT(registers_present) INHERIT(execution_present)
    INHERIT(thread_control_present) INHERIT(section_table) INHERIT(section_table_end)
    INHERIT(async_capable) INHERIT(async_active) INHERIT(async_set) INHERIT(async_allowed)
    INHERIT(spare_operation) INHERIT(core_file_notes) INHERIT(thread_local_address)
    INHERIT(magic)
#undef INHERIT
  }
  // The layer is the top vector's: a sum of "set" flags would mean nothing.
  if (stack_head != nullptr && stack_head->vector->layer > DUMMY_LAYER)
    c.layer = stack_head->vector->layer;
  // Has to come after the walk: a default filled in earlier would look like a provided slot and
  // hide the lower vectors.
  target_slots_default_fill(&c);
}

// Keeps the pointer, so the vector must live as long as the program uses the command.
// `short_name`, `open` and `doc` are handed over now and have to be set before the call.
void target_kind_register(target_vector *vector) {
  // Room grows from 0 to 10, then 20, 40 and so on.
  if (kind_count == kind_capacity) {
    kind_capacity = kind_capacity == 0 ? 10 : kind_capacity * 2;
    kinds = static_cast<target_vector **>(
        checked_realloc(kinds, std::size_t(kind_capacity) * sizeof *kinds));
  }
  kinds[kind_count++] = vector;
  // True for the first kind only: the prefix command is created once, just before the first
  // subcommand goes into `target_list`.
  if (kind_count == 1)
    register_prefix_command(
        "target", class_running, handle_target_prefix,
        "Connect to a target machine or process.\n"
        "The first argument is the type or protocol of the target machine.\n"
        "Remaining arguments are interpreted by the target protocol.  For more\n"
        "information on the arguments for a particular protocol, type\n"
        "`help target ' followed by the protocol name.",
        &target_list, "target ", 0, &top_list);
  register_command(vector->short_name, no_class, vector->open, vector->doc, &target_list);
}


// Puts the vector in its layer's place, replacing and closing any vector already there. Returns 0
// if it became the top and 1 if something lies above it. With layers 4, 2 and 1 on the stack,
// pushing another layer 2 closes the old one, leaves the 4 on top and returns 1.
int target_stack_push(target_vector *vector) {
  if (vector->magic != TARGET_MAGIC) {
    stream_print_raw(brix_stderr, "Magic number of %s target struct wrong\n", vector->short_name);
    report_internal_error(__FILE_NAME__, __LINE__, "failed internal consistency check");
  }
  // Points at the link to change rather than at a node, so insertion at the head needs no special
  // case and the return value can tell whether the head was the link changed.
  stack_node **place = &stack_head;
  while (*place != nullptr && (*place)->vector->layer > vector->layer)
    place = &(*place)->next;
  while (*place != nullptr && (*place)->vector->layer == vector->layer) {
    stack_node *old = *place;
    // Vectors on the stack are raw and may leave `close` null; only the flat copy has the default.
    if (old->vector->close != nullptr)
      old->vector->close(0);
    *place = old->next;
    checked_free(old);
  }
  auto *node = static_cast<stack_node *>(checked_alloc(sizeof(stack_node)));
  node->vector = vector;
  node->next = *place;
  *place = node;
  target_current_rebuild();
  if (target_debug_level != 0)
    target_debug_wrappers_install();
  return place != &stack_head ? 1 : 0;
}

// Returns 1 if the vector was on the stack and 0 if not. Its close runs first, while the vector is
// still linked and the flat copy still carries its slots.
int target_stack_remove(target_vector *vector) {
  if (vector->close != nullptr)
    vector->close(0);
  for (stack_node **place = &stack_head; *place != nullptr; place = &(*place)->next) {
    if ((*place)->vector != vector)
      continue;
    // The node is unlinked before it is freed, and the loop ends here because `place` must not
    // step on through freed memory.
    stack_node *old = *place;
    *place = old->next;
    checked_free(old);
    target_current_rebuild();
    return 1;
  }
  return 0;
}

// Only a vector above `DUMMY_LAYER` can be popped. With nothing but the dummy left, the call ends
// in an internal error, so callers must know that a real target is there.
void pop_target() {
  target_current.close(0);
  if (stack_head != nullptr && stack_head->vector->layer > DUMMY_LAYER &&
      target_stack_remove(stack_head->vector))
    return;
  stream_print_raw(brix_stderr, "pop_target couldn't find target %s\n", target_current.short_name);
  report_internal_error(__FILE_NAME__, __LINE__, "failed internal consistency check");
}

// Null both when the vector is the lowest and when it is not on the stack at all.
target_vector *target_below(target_vector *vector) {
  for (stack_node *node = stack_head; node != nullptr; node = node->next)
    if (node->vector == vector)
      return node->next != nullptr ? node->next->vector : nullptr;
  return nullptr;
}

target_vector *target_stack_top() { return stack_head != nullptr ? stack_head->vector : nullptr; }

// Returns the previous value so that a caller can put it back afterwards.
int target_async_allow_set(int flag) {
  int previous = target_current.async_allowed;
  target_current.async_allowed = flag;
  return previous;
}

// Gives a kind only if exactly one says it can run a program: none or two or more yield null,
// since there would be no telling which was meant.
target_vector *target_find_runnable_or_null(const char *) {
  target_vector *found = nullptr;
  int count = 0;
  for (int i = 0; i < kind_count; i++)
    if (kinds[i]->can_run != nullptr && kinds[i]->can_run()) {
      found = kinds[i];
      count++;
    }
  return count == 1 ? found : nullptr;
}

target_vector *target_find_runnable(const char *verb) {
  target_vector *found = target_find_runnable_or_null(verb);
  if (found == nullptr)
    report_error(_("Don't know how to %s.  Try \"help target\"."), verb);
  return found;
}

// Calls the slot of the kind it found, not the one in `target_current`: with only the dummy
// pushed, the flat slot is this very function and the call would never end.
void target_default_attach(char *arguments, int from_terminal) {
  target_find_runnable("attach")->attach(arguments, from_terminal);
}

void target_default_run(char *exec_file, char *arguments, char **environment) {
  target_find_runnable("run")->create_inferior(exec_file, arguments, environment);
}

// As with runnable kinds, the answer is null unless exactly one kind sits at `CORE_LAYER`.
target_vector *target_core_kind() {
  target_vector *found = nullptr;
  int count = 0;
  for (int i = 0; i < kind_count; i++)
    if (kinds[i]->layer == CORE_LAYER) {
      found = kinds[i];
      count++;
    }
  return count == 1 ? found : nullptr;
}

// Returns only if a program was running, the user agreed to kill it and it is gone; each other
// outcome raises an error.
void target_kill_or_refuse() {
  if (!target_current.execution_present)
    refuse_here();
  print_paged(_("You are already running a program:\n"));
  target_current.files_info(&target_current);
  if (!ask_yes_no(_("Kill it? ")))
    report_error(_("Program not killed."));
  target_current.kill();
  // Reads the flat copy again: the flag goes away only when the kill has led to a rebuild without
  // a vector that has execution.
  if (target_current.execution_present)
    report_error(_("Killing the program did not help."));
}

// Clears the way for a new target. Unlike `target_kill_or_refuse` it accepts that nothing is
// running, and it asks only when the command came from the terminal.
void target_kill_before_open(int from_terminal) {
  suppress_command_repeat();
  if (!target_current.execution_present)
    return;
  if (from_terminal && !ask_yes_no(_("A program is being debugged already.  Kill it? ")))
    report_error(_("Program not killed."));
  target_current.kill();
  // A kill that leaves the target in place is no error here; the top vector is popped instead.
  if (target_current.execution_present)
    pop_target();
}

void target_detach_current(char *arguments, int from_terminal) {
  target_current.detach(arguments, from_terminal);
}

void target_disconnect_current(char *arguments, int from_terminal) {
  target_current.disconnect(arguments, from_terminal);
}

void target_load_program(char *arguments, int from_terminal) {
  // Blocks cached before the load would otherwise still be returned for memory that the load has
  // replaced.
  dcache_clear(target_dcache);
  target_current.load(arguments, from_terminal);
}

void inferior_mourn_generic() {
  // Cleared first, so whatever the later steps call already sees that there is no process.
  inferior_id = no_thread_id;
  attach_flag = 0;
  breakpoints_reset_for_run(2);
  // Calls left inside the program that is gone are over too.
  dummy_frame_discard_all();
  register_cache_invalidate_all();
  exec_file_reopen_if_changed();
  frame_cache_reinitialise();
  // Hit counts are always shown, so the ignore counts stay.
  if (detach_hook != nullptr)
    detach_hook();
}

// One attempt at a transfer: returns the bytes moved, possibly fewer than length, 0 for a length
// of 0, or -1 if no target could help. It knows nothing of regions or the cache; `region_step`
// deals with those beforehand.
int target_memory_transfer_once(jorb_vma address, void *buffer, int length, int write,
                                mem_attrib *attrib) {
  if (length == 0)
    return 0;
  // Lets `region_step` tell an error set by this transfer from a stale one.
  errno = 0;
  auto *bytes = static_cast<jorb_byte *>(buffer);
  if (!write && trust_readonly_sections) {
    for (section_table_entry *e = target_current.section_table;
         e != nullptr && e < target_current.section_table_end; e++)
      if (address >= e->start && address < e->end &&
          (e->section->flags & SEC_READONLY) != 0)
        return section_transfer(address, bytes, length, 0, attrib, &target_current);
  }
  int moved = target_current.xfer_memory(address, bytes, length, write, attrib, &target_current);
  if (moved > 0)
    return moved;
  // The flat slot moved nothing, so each vector with memory is now tried through its own slot,
  // with itself as the last argument.
  for (stack_node *node = stack_head; node != nullptr; node = node->next) {
    target_vector *t = node->vector;
    if (!t->memory_present)
      continue;
    if (t->xfer_memory != nullptr) {
      moved = t->xfer_memory(address, bytes, length, write, attrib, t);
      if (moved > 0)
        return moved;
    }
    // An owner of all memory hides the vectors below it: if its transfer fails, an executable
    // further down is not asked and the result is -1.
    if (t->owns_all_memory)
      break;
  }
  return -1;
}

// All or nothing for the caller: 0 when the whole length was read, otherwise an errno value with
// the unread rest of the buffer zeroed.
int target_memory_read(jorb_vma address, void *buffer, int length) {
  return whole_transfer(address, static_cast<jorb_byte *>(buffer), length, 0);
}

int target_memory_write(jorb_vma address, const void *buffer, int length) {
  return whole_transfer(address, const_cast<jorb_byte *>(static_cast<const jorb_byte *>(buffer)),
                        length, 1);
}

// May stop early, for example at the end of a region. Returns the count moved, or -1 with the
// reason in *error; the caller continues from there.
int target_memory_read_partial(jorb_vma address, void *buffer, int length, int *error) {
  return region_step(address, static_cast<jorb_byte *>(buffer), length, 0, error);
}

int target_memory_write_partial(jorb_vma address, const void *buffer, int length, int *error) {
  return region_step(address, const_cast<jorb_byte *>(static_cast<const jorb_byte *>(buffer)),
                     length, 1, error);
}

// Reads up to and including a zero byte, or `max_length` bytes, and returns the count with the
// terminator included. *text receives an allocated buffer that the caller must free, even on
// error, when it holds what was read so far. Without a zero byte in the count the text is not
// terminated.
int target_memory_read_string(jorb_vma address, char **text, int max_length, int *error) {
  int capacity = 4, used = 0;
  char *buffer = static_cast<char *>(checked_alloc(std::size_t(capacity)));
  *error = 0;
  while (max_length > 0) {
    jorb_byte word[4];
    // Reads go by aligned words. From 0x1003 the first round reads the word at 0x1000 and uses
    // only its last byte (offset 3, piece 1); the next starts at 0x1004 and can use all four.
    jorb_vma aligned = address & ~jorb_vma(3);
    int offset = int(address - aligned);
    int piece = 4 - offset;
    if (piece > max_length)
      piece = max_length;
    const jorb_byte *from;
    int status = target_memory_read(aligned, word, 4);
    if (status == 0) {
      from = word + offset;
    } else {
      // The word may reach into memory that cannot be read although the wanted byte can, so one
      // byte is tried alone before giving up.
      piece = 1;
      status = target_memory_read(address, word, 1);
      if (status != 0) {
        *error = status;
        break;
      }
      from = word;
    }
    if (used + piece > capacity) {
      // Capacity doubles from 4: with 4 bytes used and a piece of 4, it grows to 8.
      while (used + piece > capacity)
        capacity *= 2;
      buffer = static_cast<char *>(checked_realloc(buffer, std::size_t(capacity)));
    }
    bool ended = false;
    for (int i = 0; i < piece; i++) {
      buffer[used++] = char(from[i]);
      max_length--;
      if (from[i] == 0) {
        ended = true;
        break;
      }
    }
    if (ended)
      break;
    address += jorb_vma(piece);
  }
  *text = buffer;
  return used;
}

// These answers come from the flat copy, so they are true as soon as one vector on the stack sets
// the flag.
int target_has_memory() { return target_current.memory_present; }
int target_has_stack() { return target_current.stack_present; }
int target_has_registers() { return target_current.registers_present; }
int target_has_execution() { return target_current.execution_present; }
int target_can_async() { return target_current.async_capable(); }
// Whether a pushed target gives the terminal back itself: the default does
// nothing, and then an interrupt cannot have been delivered to the program.
int target_has_terminal_ours() {
  // The wrappers replace the slot as well, so with them active the default has to be looked for in
  // `target_traced`.
  return target_current.terminal_ours != nullptr && target_current.terminal_ours != nothing_void &&
         !(target_debug_wrappers_active && target_traced.terminal_ours == nothing_void);
}
void target_terminal_ours() { target_current.terminal_ours(); }
void target_terminal_ours_for_output() { target_current.terminal_ours_for_output(); }
void target_terminal_inferior() { target_current.terminal_inferior(); }
int inferior_process_exists() { return !ptid_equal(inferior_id, no_thread_id); }

void targets_register_commands() {
  // Comes first so that the slots only the dummy provides are in `target_current` before a command
  // can run.
  target_stack_push(&dummy_target);
  register_info_command("target", handle_info_target,
                        "Names of targets and files being debugged.\n"
                        "Shows the entire stack of targets currently in use (including the "
                        "exec-file,\ncore-file, and process, if any), as well as the symbol file "
                        "name.");
  register_info_command("files", handle_info_target,
                        "Names of targets and files being debugged.\n"
                        "Shows the entire stack of targets currently in use (including the "
                        "exec-file,\ncore-file, and process, if any), as well as the symbol file "
                        "name.");
  register_setting_pair("target", class_internals, var_plain_integer, &target_debug_level,
                        "Set target debugging.\nWhen non-zero, target debugging is enabled.",
                        "Show target debugging.\nWhen non-zero, target debugging is enabled.",
                        nullptr, nullptr, &set_debug_list, &show_debug_list);
  register_boolean_setting(
      "trust-readonly-sections", class_support, &trust_readonly_sections,
      "Set mode for reading from readonly sections.\n"
      "When this mode is on, memory reads from readonly sections (such as .text)\n"
      "will be read from the object file instead of from the target.  This will\n"
      "result in significant performance improvement for remote targets.",
      "Show mode for reading from readonly sections.\n", nullptr, nullptr, &set_list, &show_list);
  register_top_command("monitor", class_obscure, handle_monitor,
                       "Send a command to the remote monitor (remote targets only).");
  // Must exist before the first transfer in a cached region, since `region_step` hands the pointer
  // on unchecked.
  target_dcache = dcache_new();
}
