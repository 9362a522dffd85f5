// Cleanup chains: code that must release something registers a function and
// its argument and gets back a mark; at the normal end of its work it runs
// the chain back to the mark, and an error unwinding past it runs them on
// the way out.  Five chains with different lifetimes, and two lists of
// continuations that finish asynchronous commands later.
#pragma once

struct jorb;
struct ui_file_object;

using cleanup_fn = void (*)(void *argument);

struct cleanup_entry {
  cleanup_entry *next;
  cleanup_fn function;
  void *argument;
};

// The empty mark: running or dropping to it empties the chain.
inline cleanup_entry *const ALL_CLEANUPS = nullptr;

cleanup_entry *push_cleanup(cleanup_fn function, void *argument);
cleanup_entry *push_final_cleanup(cleanup_fn function, void *argument);
cleanup_entry *push_run_cleanup(cleanup_fn function, void *argument);
cleanup_entry *push_execution_cleanup(cleanup_fn function, void *argument);
cleanup_entry *push_execution_error_cleanup(cleanup_fn function, void *argument);

void run_cleanups_to(cleanup_entry *mark);
void run_final_cleanups_to(cleanup_entry *mark);
void run_program_cleanups_to(cleanup_entry *mark);
void run_execution_cleanups_to(cleanup_entry *mark);
void run_execution_error_cleanups_to(cleanup_entry *mark);

void drop_cleanups_to(cleanup_entry *mark);
void drop_final_cleanups_to(cleanup_entry *mark);
void drop_execution_error_cleanups_to(cleanup_entry *mark);

cleanup_entry *save_cleanups();
void restore_cleanups(cleanup_entry *chain);
cleanup_entry *save_final_cleanups();
void restore_final_cleanups(cleanup_entry *chain);

cleanup_entry *push_cleanup_free_argv(char **vector);
cleanup_entry *push_cleanup_jorb_close(jorb *handle);
cleanup_entry *push_cleanup_close_fd(int descriptor);
cleanup_entry *push_cleanup_delete_stream(ui_file_object *stream);
// Frees *(void **) argument and stores NULL there.
void free_current_contents(void *location);
void null_cleanup(void *argument);
// Frees the block given as argument.
void free_block_cleanup(void *block);

using continuation_fn = void (*)(void *argument);
struct continuation_entry {
  continuation_fn function;
  void *argument;
  continuation_entry *next;
};

void push_continuation(continuation_fn function, void *argument);
void run_continuations();
void drop_continuations();
void push_intermediate_continuation(continuation_fn function, void *argument);
void run_intermediate_continuations();
void drop_intermediate_continuations();
