// The cleanup chains and the continuation lists: pushing, running back to a
// mark, dropping, and the cleanup functions many modules share.
#include "brix/cleanups.h"

#include <unistd.h>

#include "brix/reporting.h"
#include "brix/streams.h"
#include "jorb/jorb.h"
#include "libtesk/argv.h"

namespace {

// Five separate stacks, each a singly linked list with its newest entry at the head and null when
// empty. A mark is the head as it stood just before a push, so it names the entry underneath the
// new one. Running or dropping to a mark therefore takes off the pushed entry and whatever was
// pushed after it.
cleanup_entry *main_chain;
cleanup_entry *final_chain;
cleanup_entry *run_chain;
cleanup_entry *execution_chain;
cleanup_entry *execution_error_chain;

// Links a new entry in front and hands back the old head as the mark. On an empty chain the mark
// is null, the same value as ALL_CLEANUPS.
cleanup_entry *push_on(cleanup_entry **chain, cleanup_fn function, void *argument) {
  auto *e = static_cast<cleanup_entry *>(checked_alloc(sizeof(cleanup_entry)));
  cleanup_entry *mark = *chain;
  *e = cleanup_entry{mark, function, argument};
  *chain = e;
  return mark;
}

// Each entry is unlinked before its function runs, so a cleanup that raises
// an error is not run again by the unwinding it causes.
void run_on(cleanup_entry **chain, cleanup_entry *mark) {
  // The null test ends the loop when the mark is ALL_CLEANUPS, and also when the mark is not on
  // this chain, in which case the whole chain is run.
  while (*chain != mark && *chain != nullptr) {
    cleanup_entry *e = *chain;
    *chain = e->next;
    // Function and argument are copied out so that the entry can be freed before the call. The
    // function may then push further cleanups, which this same loop runs, or may throw without
    // leaving the entry allocated.
    cleanup_fn function = e->function;
    void *argument = e->argument;
    checked_free(e);
    function(argument);
  }
}

// Walks as run_on does but calls nothing: the entries are freed and their arguments left
// untouched, for work whose resources now belong to someone else.
void drop_on(cleanup_entry **chain, cleanup_entry *mark) {
  while (*chain != mark && *chain != nullptr) {
    cleanup_entry *e = *chain;
    *chain = e->next;
    checked_free(e);
  }
}

void free_argv_cleanup(void *vector) { libtesk::free_argv_vector(static_cast<char **>(vector)); }
void jorb_close_cleanup(void *handle) { jorb_close(static_cast<jorb *>(handle)); }
// The argument is a heap cell holding the descriptor, made by push_cleanup_close_fd, so it is
// freed here once the descriptor has been read from it.
void close_fd_cleanup(void *cell) {
  ::close(*static_cast<int *>(cell));
  checked_free(cell);
}
void delete_stream_cleanup(void *stream) { stream_delete(static_cast<ui_file_object *>(stream)); }

// Newest first, like the chains, so continuations run in the reverse of the order they were
// pushed.
continuation_entry *continuations;
continuation_entry *intermediate_continuations;

void push_continuation_on(continuation_entry **list, continuation_fn function, void *argument) {
  auto *c = static_cast<continuation_entry *>(checked_alloc(sizeof(continuation_entry)));
  *c = continuation_entry{function, argument, *list};
  *list = c;
}

// The list is detached first: continuations pushed while these run form a
// new list for a later pass.
void run_continuation_list(continuation_entry **list) {
  continuation_entry *c = *list;
  *list = nullptr;
  while (c != nullptr) {
    // The successor is read before the entry is freed, and the entry is freed before its function
    // is called, so the function may push continuations without touching the part of the list
    // being walked.
    continuation_entry *next = c->next;
    continuation_fn function = c->function;
    void *argument = c->argument;
    checked_free(c);
    function(argument);
    c = next;
  }
}

// Forgets the pending continuations without calling them; their arguments are not freed.
void drop_continuation_list(continuation_entry **list) {
  continuation_entry *c = *list;
  *list = nullptr;
  while (c != nullptr) {
    continuation_entry *next = c->next;
    checked_free(c);
    c = next;
  }
}

}  // namespace

cleanup_entry *push_cleanup(cleanup_fn f, void *a) { return push_on(&main_chain, f, a); }
cleanup_entry *push_final_cleanup(cleanup_fn f, void *a) { return push_on(&final_chain, f, a); }
cleanup_entry *push_run_cleanup(cleanup_fn f, void *a) { return push_on(&run_chain, f, a); }
cleanup_entry *push_execution_cleanup(cleanup_fn f, void *a) { return push_on(&execution_chain, f, a); }
cleanup_entry *push_execution_error_cleanup(cleanup_fn f, void *a) {
  return push_on(&execution_error_chain, f, a);
}

// Passing ALL_CLEANUPS here reaches just what was pushed since the last save_cleanups, because the
// outer entries are detached by then. That is what lets unwind_to_catcher empty the chain without
// running the cleanups of code outside the catcher.
void run_cleanups_to(cleanup_entry *mark) { run_on(&main_chain, mark); }
void run_final_cleanups_to(cleanup_entry *mark) { run_on(&final_chain, mark); }
void run_program_cleanups_to(cleanup_entry *mark) { run_on(&run_chain, mark); }
void run_execution_cleanups_to(cleanup_entry *mark) { run_on(&execution_chain, mark); }
void run_execution_error_cleanups_to(cleanup_entry *mark) { run_on(&execution_error_chain, mark); }

void drop_cleanups_to(cleanup_entry *mark) { drop_on(&main_chain, mark); }
void drop_final_cleanups_to(cleanup_entry *mark) { drop_on(&final_chain, mark); }
void drop_execution_error_cleanups_to(cleanup_entry *mark) { drop_on(&execution_error_chain, mark); }

// Detaches the main chain and leaves an empty one; the caller holds the old head and must give it
// back through restore_cleanups.
cleanup_entry *save_cleanups() {
  cleanup_entry *chain = main_chain;
  main_chain = nullptr;
  return chain;
}
// Overwrites the head without looking at it, so entries pushed since the save must already have
// been run or dropped. call_command in the catchers runs them for this reason.
void restore_cleanups(cleanup_entry *chain) { main_chain = chain; }
cleanup_entry *save_final_cleanups() {
  cleanup_entry *chain = final_chain;
  final_chain = nullptr;
  return chain;
}
void restore_final_cleanups(cleanup_entry *chain) { final_chain = chain; }

cleanup_entry *push_cleanup_free_argv(char **vector) { return push_cleanup(free_argv_cleanup, vector); }
cleanup_entry *push_cleanup_jorb_close(jorb *handle) { return push_cleanup(jorb_close_cleanup, handle); }
// A cleanup takes a pointer, so the descriptor is copied into a heap cell that outlives this call;
// close_fd_cleanup frees it.
cleanup_entry *push_cleanup_close_fd(int descriptor) {
  auto *cell = static_cast<int *>(checked_alloc(sizeof(int)));
  *cell = descriptor;
  return push_cleanup(close_fd_cleanup, cell);
}
cleanup_entry *push_cleanup_delete_stream(ui_file_object *stream) {
  return push_cleanup(delete_stream_cleanup, stream);
}

// Takes the address of a pointer variable, not the block, so a variable that is reallocated after
// the cleanup was registered has its latest block freed. Storing null afterwards keeps a later
// reader from using the freed block.
void free_current_contents(void *location) {
  if (location == nullptr)
    report_internal_error(__FILE_NAME__, __LINE__, "free_current_contents: NULL pointer");
  void **variable = static_cast<void **>(location);
  checked_free(*variable);
  *variable = nullptr;
}

// Does nothing when run. Pushing it is a way to obtain a mark before there is anything to release,
// as handle_list does.
void null_cleanup(void *) {}
void free_block_cleanup(void *block) { checked_free(block); }

void push_continuation(continuation_fn f, void *a) { push_continuation_on(&continuations, f, a); }
void run_continuations() { run_continuation_list(&continuations); }
void drop_continuations() { drop_continuation_list(&continuations); }
void push_intermediate_continuation(continuation_fn f, void *a) {
  push_continuation_on(&intermediate_continuations, f, a);
}
void run_intermediate_continuations() { run_continuation_list(&intermediate_continuations); }
void drop_intermediate_continuations() { drop_continuation_list(&intermediate_continuations); }
