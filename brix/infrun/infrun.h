// Execution control: the event hooks and the observers through which
// modules learn of breakpoint, tracepoint, architecture, target, frame and
// thread changes without the changing module knowing them.
#pragma once

// One table of notification functions is current; an entry may be NULL.
struct event_hook_table {
  void (*breakpoint_create)(int number);
  void (*breakpoint_delete)(int number);
  void (*breakpoint_modify)(int number);
  void (*tracepoint_create)(int number);
  void (*tracepoint_delete)(int number);
  void (*tracepoint_modify)(int number);
  void (*architecture_changed)();
  void (*target_changed)();
  void (*selected_frame_level_changed)(int level);
  void (*selected_thread_changed)(int thread);
};

// The "debug event" level: non-zero traces every notification.
extern int event_debug_level;

void breakpoint_create_event(int number);
void breakpoint_delete_event(int number);
void breakpoint_modify_event(int number);
void tracepoint_create_event(int number);
void tracepoint_delete_event(int number);
void tracepoint_modify_event(int number);
void architecture_changed_event();
void target_changed_event();
void selected_frame_level_changed_event(int level);
void selected_thread_changed_event(int thread);

// Makes TABLE current (NULL: the queueing table) and returns the previous one.
event_hook_table *event_hooks_install(event_hook_table *table);
void event_hooks_clear();
void event_queue_deliver(event_hook_table *table);
// Events queued by the queueing table and not delivered yet.
int event_queue_length();

struct bpstat_record;
struct observer;
using normal_stop_notify_fn = void (*)(bpstat_record *status);
observer *observer_attach_normal_stop(normal_stop_notify_fn notify);
void observer_detach_normal_stop(observer *o);
void observer_notify_normal_stop(bpstat_record *status);

void events_register_commands();
