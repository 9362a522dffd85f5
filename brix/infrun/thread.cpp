// The inferior's threads as the target reports them, each holding its
// stepping state while another thread is current, and the thread commands.
#include <cctype>
#include <cstdlib>
#include <string>

#include "brix/catchers.h"
#include "brix/cleanups.h"
#include "brix/cli/command-table.h"
#include "brix/command-loop.h"
#include "brix/infrun/infrun.h"
#include "brix/intl.h"
#include "brix/output-builder.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/startup.h"
#include "brix/modules.h"

// Keeps a singly linked list of the inferior's threads, numbers them for the user, and makes one
// of them current for the thread commands. Entries are added at the head, looked up by number or
// by ptid, and marked dead when the target no longer reports them alive. Commands that visit
// several threads go through thread_switch, which replaces inferior_id and the cached frames and
// registers, and they must bring the original thread back afterwards. The stepping state of a
// thread that is not current rests in its entry, copied in and out by thread_state_save and
// thread_state_load.
thread_entry *thread_list_head;

namespace {

// Rises with each added thread and falls back to 0 only in thread_list_clear, so a deleted
// thread's number is not reused in between: after deleting 3 of 1 to 3, the next thread is 4.
int highest_thread_number;
command_element *thread_list;
command_element *thread_apply_list;

// Deletes the step-resume breakpoint along with the entry. Any other holder of that pointer is
// left dangling, which is why step_resume_bp_delete clears the entries before it deletes. The
// caller must already have unlinked the entry or be discarding the whole list.
void free_entry(thread_entry *t) {
  if (t->step_resume_bp != nullptr)
    breakpoint_delete(t->step_resume_bp);
  checked_free(t->private_data);
  checked_free(t);
}

// Cleanup action queued by thread_restore_cleanup. It prints the source line only if the current
// thread really changed, and it owns the heap copy of the ptid, which it frees either way.
void switch_back(void *argument) {
  auto *ptid = static_cast<process_thread_id *>(argument);
  if (!ptid_equal(*ptid, inferior_id)) {
    thread_switch(*ptid);
    stack_frame_print_guarded(get_selected_frame(), 0, PRINT_SOURCE_LINE);
  }
  checked_free(ptid);
}

void handle_info_threads(char *, int) {
  frame_node *selected = get_selected_frame();
  // The level is remembered instead of the frame because thread_switch flushes the frame cache,
  // after which the old frame pointer must not be used.
  int level = selected != nullptr ? frame_level_of(selected) : -1;
  threads_drop_dead();
  target_current.find_new_threads();
  process_thread_id current = inferior_id;
  for (thread_entry *t = thread_list_head; t != nullptr; t = t->next) {
    print_paged("%s", ptid_equal(t->ptid, current) ? "* " : "  ");
    print_paged("%d %s", t->num, target_current.thread_id_to_text(t->ptid));
    if (char *extra = target_current.thread_extra_text(t))
      print_paged(" (%s)", extra);
    puts_paged("  ");
    thread_switch(t->ptid);
    stack_frame_print_guarded(get_selected_frame(), -1, PRINT_LOCATION);
  }
  // Switching back selects the innermost frame, so the user's frame has to be found again by
  // walking outwards from it.
  thread_switch(current);
  frame_node *f = frame_current_innermost();
  int count = level;
  if (f != nullptr && count > 0)
    f = frame_walk_relative(f, &count);
  // frame_walk_relative reduces count by the steps it managed. A selected level of 2 is restored
  // when count ends at 0; anything left over means the stack no longer reaches that far.
  if (f == nullptr || count != 0) {
    report_warning("%s", _("Couldn't restore frame in current thread, at frame 0"));
    stack_frame_print_guarded(get_selected_frame(), -1, PRINT_LOCATION);
  } else {
    selected_frame_set(f);
  }
  stack_frame_show_hook(get_selected_frame());
}

// Shared by the thread command and thread_select_guarded, both of which run it under
// catch_exceptions. The number is checked for existence and life before the switch, so a refused
// request leaves the current thread as it was.
int select_thread_body(ui_out_builder *, void *argument) {
  const char *text = static_cast<const char *>(argument);
  int number = int(eval_text_as_integer(text));
  thread_entry *t = thread_find_by_number(number);
  if (t == nullptr)
    report_error(_("Thread ID %d not known."), number);
  if (!thread_entry_alive(t))
    report_error(_("Thread ID %d has terminated.\n"), number);
  thread_switch(t->ptid);
  selected_thread_changed_event(number);
  uiout_put_text(uiout, "[Switching to thread ");
  uiout_put_int_field(uiout, "new-thread-id", number);
  uiout_put_text(uiout, " (");
  uiout_put_text(uiout, target_current.thread_id_to_text(inferior_id));
  uiout_put_text(uiout, ")]");
  stack_frame_print_guarded(get_selected_frame(), frame_level_of(get_selected_frame()),
                            PRINT_SOURCE_AND_LOCATION);
  return 0;
}

void handle_thread(char *arguments, int) {
  if (arguments == nullptr) {
    if (!target_has_stack())
      report_error(_("No stack."));
    print_paged(_("[Current thread is %d (%s)]\n"), thread_number_of(inferior_id),
                target_current.thread_id_to_text(inferior_id));
    return;
  }
  // Errors from the selection are caught here and do not unwind into the command's caller.
  catch_exceptions(uiout, select_thread_body, arguments, nullptr, RETURN_MASK_ALL);
}

void handle_thread_apply_all(char *command, int from_terminal) {
  if (command == nullptr || *command == '\0')
    report_error(_("Please specify a command following the thread ID list"));
  // Queued before the first switch so that the original thread comes back even if a command raises
  // an error partway through.
  thread_restore_cleanup(inferior_id);
  target_current.find_new_threads();
  std::string copy = command;
  for (thread_entry *t = thread_list_head; t != nullptr; t = t->next) {
    if (!thread_entry_alive(t))
      continue;
    thread_switch(t->ptid);
    print_paged(_("\nThread %d (%s):\n"), t->num, target_current.thread_id_to_text(inferior_id));
    // Each thread gets a fresh line, because dispatch_command takes a writable buffer and may
    // change it.
    std::string line = copy;
    dispatch_command(line.data(), from_terminal);
  }
}

void handle_thread_apply(char *arguments, int from_terminal) {
  if (arguments == nullptr || *arguments == '\0')
    report_error(_("Please specify a thread ID list"));
  char *command = arguments;
  // The first letter separates the thread list from the command: "1 3-5 bt" splits into "1 3-5 "
  // and "bt".
  while (*command != '\0' && !std::isalpha(static_cast<unsigned char>(*command)))
    command++;
  if (*command == '\0')
    report_error(_("Please specify a command following the thread ID list"));
  thread_restore_cleanup(inferior_id);
  // List and command are copied because the commands run below may reuse the buffer that arguments
  // points into.
  std::string copy = command;
  std::string list(arguments, command);
  const char *p = list.c_str();
  while (*p != '\0') {
    char *end = nullptr;
    long start = std::strtol(p, &end, 10);
    if (end == p)
      report_error(_("Error parsing %s"), p);
    p = end;
    // Skipping trailing blanks lets the loop end at the NUL; otherwise strtol would find no digits
    // in them and the list would be refused.
    while (*p == ' ' || *p == '\t')
      p++;
    // A single number is treated as a range of one, so "4" runs from 4 to 4. A range whose end is
    // below its start selects nothing.
    long stop = start;
    if (*p == '-') {
      p++;
      stop = std::strtol(p, &end, 10);
      if (end == p)
        report_error(_("Error parsing %s"), p);
      p = end;
      while (*p == ' ' || *p == '\t')
        p++;
    }
    for (long n = start; n <= stop; n++) {
      // Ranges and commands can take long, so an interrupt is honoured before each thread.
      if (quit_request_flag)
        raise_quit();
      // A number outside those given out names no thread: one warning
      // covers each end of the range beyond them, which may reach as far
      // as a long goes.
      if (n < 1 || n > highest_thread_number) {
        report_warning(_("Unknown thread %ld."), n);
        // Larger numbers are unknown too, so the range ends here. This also keeps n++ from
        // overflowing when stop is the largest long.
        if (n > highest_thread_number)
          break;
        // The loop's increment turns this into 1, the lowest number ever given. For "0-2" there is
        // one warning for 0, then threads 1 and 2 are handled.
        n = 0;
        continue;
      }
      thread_entry *t = thread_find_by_number(int(n));
      if (t == nullptr) {
        report_warning(_("Unknown thread %ld."), n);
        continue;
      }
      if (!thread_entry_alive(t)) {
        report_warning(_("Thread %ld has terminated."), n);
        continue;
      }
      thread_switch(t->ptid);
      print_paged(_("\nThread %d (%s):\n"), t->num, target_current.thread_id_to_text(inferior_id));
      std::string line = copy;
      dispatch_command(line.data(), from_terminal);
    }
  }
}

}  // namespace

// Frees all entries with their step-resume breakpoints and restarts numbering, so the next thread
// added is number 1.
void thread_list_clear() {
  for (thread_entry *t = thread_list_head, *next; t != nullptr; t = next) {
    next = t->next;
    free_entry(t);
  }
  thread_list_head = nullptr;
  highest_thread_number = 0;
}

// The entry starts zeroed, so it has no step-resume breakpoint or private data for free_entry to
// release. Duplicates are not checked for: adding a ptid twice makes two entries, and lookups by
// ptid find the newer one.
thread_entry *thread_list_add(process_thread_id ptid) {
  auto *t = static_cast<thread_entry *>(checked_calloc(1, sizeof(thread_entry)));
  t->ptid = ptid;
  t->num = ++highest_thread_number;
  t->next = thread_list_head;
  thread_list_head = t;
  return t;
}

void thread_list_delete(process_thread_id ptid) {
  // Walking the links rather than the entries lets the head be removed like any other entry. Only
  // the first match goes, and an unknown ptid changes nothing.
  for (thread_entry **link = &thread_list_head; *link != nullptr; link = &(*link)->next)
    if (ptid_equal((*link)->ptid, ptid)) {
      thread_entry *t = *link;
      *link = t->next;
      free_entry(t);
      return;
    }
}

thread_entry *thread_find_by_number(int number) {
  for (thread_entry *t = thread_list_head; t != nullptr; t = t->next)
    if (t->num == number)
      return t;
  return nullptr;
}

thread_entry *thread_find_by_id(process_thread_id ptid) {
  for (thread_entry *t = thread_list_head; t != nullptr; t = t->next)
    if (ptid_equal(t->ptid, ptid))
      return t;
  return nullptr;
}

// Stops at the first entry for which the function returns nonzero and returns that entry; null
// means the whole list was visited.
thread_entry *thread_for_each(int (*function)(thread_entry *t, void *data), void *data) {
  for (thread_entry *t = thread_list_head; t != nullptr; t = t->next)
    if (function(t, data))
      return t;
  return nullptr;
}

int thread_number_valid(int number) { return thread_find_by_number(number) != nullptr; }

// Returns 0 for an unknown thread, which cannot be mistaken for a real one because numbering
// starts at 1.
int thread_number_of(process_thread_id ptid) {
  thread_entry *t = thread_find_by_id(ptid);
  return t != nullptr ? t->num : 0;
}

// Returns any_thread_id for an unknown number, and equally for a listed thread that
// thread_entry_alive has marked dead.
process_thread_id thread_id_of_number(int number) {
  thread_entry *t = thread_find_by_number(number);
  return t != nullptr ? t->ptid : any_thread_id;
}

int thread_list_contains(process_thread_id ptid) { return thread_find_by_id(ptid) != nullptr; }

// Copies pointers, not breakpoints, so afterwards the entry and the caller's state name the same
// step-resume breakpoint. An unlisted ptid is ignored.
void thread_state_save(process_thread_id ptid, const thread_step_state *s) {
  thread_entry *t = thread_find_by_id(ptid);
  if (t == nullptr)
    return;
  t->resume_pc = s->resume_pc;
  t->step_resume_bp = s->step_resume_bp;
  t->sigtramp_bp = s->sigtramp_bp;
  t->step_lo = s->step_lo;
  t->step_hi = s->step_hi;
  t->step_frame = s->step_frame;
  t->step_stack_pointer = s->step_stack_pointer;
  t->step_line = s->step_line;
  t->step_symtab = s->step_symtab;
  t->expect_trap = s->expect_trap;
  t->in_longjmp = s->in_longjmp;
  t->step_once_more = s->step_once_more;
  t->solib_catch_stepping = s->solib_catch_stepping;
  t->solib_catch_status = s->solib_catch_status;
  t->in_sigtramp_step = s->in_sigtramp_step;
}

// Leaves *s untouched when the thread is not listed, so the caller keeps its previous values. The
// initialiser is positional: its order must follow the member order of thread_step_state.
void thread_state_load(process_thread_id ptid, thread_step_state *s) {
  thread_entry *t = thread_find_by_id(ptid);
  if (t == nullptr)
    return;
  *s = {t->resume_pc,   t->step_resume_bp, t->sigtramp_bp,     t->step_lo,
        t->step_hi,     t->step_frame,     t->step_stack_pointer, t->step_line,
        t->step_symtab, t->expect_trap,    t->in_longjmp,      t->step_once_more,
        t->solib_catch_stepping, t->solib_catch_status, t->in_sigtramp_step};
}

// Clears the caller's pointer and each entry's copy before deleting, so a later free_entry does
// not delete the same breakpoint again.
void step_resume_bp_delete(breakpoint_entry **variable) {
  breakpoint_entry *b = *variable;
  if (b == nullptr)
    return;
  *variable = nullptr;
  for (thread_entry *t = thread_list_head; t != nullptr; t = t->next)
    if (t->step_resume_bp == b)
      t->step_resume_bp = nullptr;
  breakpoint_delete(b);
}

// Has a side effect: a thread the target calls dead loses its ptid to any_thread_id. The entry
// stays listed under its number, so commands can say that it has terminated, but its old ptid no
// longer finds it.
int thread_entry_alive(thread_entry *t) {
  if (t->ptid.pid == -1)
    return 0;
  if (!target_current.thread_alive(t->ptid)) {
    t->ptid = any_thread_id;
    return 0;
  }
  return 1;
}

void threads_drop_dead() {
  // The successor is read first because the entry may be freed. By then a dead entry carries
  // any_thread_id, and deleting by that ptid hits this entry since earlier dead ones are already
  // gone.
  for (thread_entry *t = thread_list_head, *next; t != nullptr; t = next) {
    next = t->next;
    if (!thread_entry_alive(t))
      thread_list_delete(t->ptid);
  }
}

// Does nothing for the current thread, which preserves its selected frame. Otherwise the order
// matters: inferior_id changes first and the caches are dropped before the pc and frames are read,
// or they would still describe the old thread. Stepping state is not moved here; that is left to
// thread_state_save and thread_state_load.
void thread_switch(process_thread_id ptid) {
  if (ptid_equal(ptid, inferior_id))
    return;
  inferior_id = ptid;
  flush_cached_frames();
  register_cache_invalidate_all();
  halt_pc = current_pc_read();
  selected_frame_set(frame_current_innermost());
}

// The ptid is copied to the heap because the cleanup runs after this call has returned;
// switch_back frees it.
void thread_restore_cleanup(process_thread_id ptid) {
  auto *saved = static_cast<process_thread_id *>(checked_alloc(sizeof(process_thread_id)));
  *saved = ptid;
  push_cleanup(switch_back, saved);
}

int thread_ids_list_guarded(ui_out_builder *builder) {
  return catch_exceptions(
      builder,
      [](ui_out_builder *b, void *) {
        threads_drop_dead();
        target_current.find_new_threads();
        cleanup_entry *mark = uiout_open_tuple_with_cleanup(b, "thread-ids");
        int count = 0;
        for (thread_entry *t = thread_list_head; t != nullptr; t = t->next, count++)
          uiout_put_int_field(b, "thread-id", t->num);
        // Closes the tuple before the count is written, so number-of-threads stands beside
        // thread-ids and not inside it.
        run_cleanups_to(mark);
        uiout_put_int_field(b, "number-of-threads", count);
        return 0;
      },
      nullptr, nullptr, RETURN_MASK_ALL);
}

int thread_select_guarded(ui_out_builder *builder, char *thread_text) {
  return catch_exceptions(builder, select_thread_body, thread_text, nullptr, RETURN_MASK_ALL);
}

// The lists nest: apply is entered in thread_list and all in thread_apply_list, which makes
// "thread apply all" reachable word by word.
void thread_register_commands() {
  register_info_command("threads", handle_info_threads, "IDs of currently known threads.");
  register_prefix_command("thread", class_running, handle_thread,
                          "Use this command to switch between threads.\n"
                          "The new thread ID must be currently known.",
                          &thread_list, "thread ", 1, &top_list);
  register_prefix_command("apply", class_running, handle_thread_apply,
                          "Apply a command to a list of threads.", &thread_apply_list,
                          "thread apply ", 1, &thread_list);
  register_command("all", class_running, handle_thread_apply_all, "Apply a command to all threads.",
                   &thread_apply_list);
  if (!xdb_compat_enabled)
    register_top_alias("t", "thread", class_running, 1);
}
