// The event hook tables with their queue, and the observer lists.
#include <cstdlib>

#include "brix/cli/builtins.h"
#include "brix/cli/command-table.h"
#include "brix/cli/settings.h"
#include "brix/infrun/infrun.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"

// Routes debugger events to whichever hook table is installed and keeps a list of observers for
// normal stops. The event functions trace their name when event_debug_level is nonzero, then call
// the matching entry of current_hooks if it is set. While queueing_table is installed, those
// entries append to a linked list, which event_queue_deliver later replays into a table its caller
// supplies. The observers do not use that queue: attaching, detaching and notifying work directly
// on the list in normal_stop_subject.
int event_debug_level;

namespace {

enum event_kind {
  EVENT_BREAKPOINT_CREATE,
  EVENT_BREAKPOINT_DELETE,
  EVENT_BREAKPOINT_MODIFY,
  EVENT_TRACEPOINT_CREATE,
  EVENT_TRACEPOINT_DELETE,
  EVENT_TRACEPOINT_MODIFY,
  EVENT_ARCHITECTURE_CHANGED,
  EVENT_TARGET_CHANGED,
  EVENT_FRAME_LEVEL_CHANGED,
  EVENT_THREAD_CHANGED,
};

// One event waiting for delivery. The two kinds without an argument, architecture and target
// changes, store 0 in it.
struct queued_event {
  event_kind kind;
  queued_event *next;
  int argument;
};

queued_event *pending_head;
// Address of the link the next event goes into: pending_head while the queue is empty, otherwise
// the next field of the last event. Appending therefore has no special case for an empty queue.
queued_event **pending_tail = &pending_head;
// What is left of the batch now being delivered. It outlives the call, so a batch cut short by a
// hook that leaves through an error can still be found and freed.
queued_event *delivering;

// Relies on the zeroed allocation for a null next, which ends the list. Queueing 3 and then 4
// leaves pending_head at 3, linked to 4, so events come out in the order they went in.
void queue(event_kind kind, int argument) {
  auto *e = static_cast<queued_event *>(checked_calloc(1, sizeof(queued_event)));
  e->kind = kind;
  e->argument = argument;
  *pending_tail = e;
  pending_tail = &e->next;
}

event_hook_table null_table;
// The entries are matched by position to the fields of event_hook_table. Swapping two that take an
// int would still compile but would queue the wrong kind.
event_hook_table queueing_table = {
    [](int n) { queue(EVENT_BREAKPOINT_CREATE, n); },
    [](int n) { queue(EVENT_BREAKPOINT_DELETE, n); },
    [](int n) { queue(EVENT_BREAKPOINT_MODIFY, n); },
    [](int n) { queue(EVENT_TRACEPOINT_CREATE, n); },
    [](int n) { queue(EVENT_TRACEPOINT_DELETE, n); },
    [](int n) { queue(EVENT_TRACEPOINT_MODIFY, n); },
    [] { queue(EVENT_ARCHITECTURE_CHANGED, 0); },
    [] { queue(EVENT_TARGET_CHANGED, 0); },
    [](int n) { queue(EVENT_FRAME_LEVEL_CHANGED, n); },
    [](int n) { queue(EVENT_THREAD_CHANGED, n); },
};
// Not null at any time: event_hooks_install replaces a null table by the queueing one. The
// notifying functions rely on this and test only the entry.
event_hook_table *current_hooks = &null_table;

void trace(const char *name) {
  if (event_debug_level)
    stream_print_raw(brix_stdlog, "%s\n", name);
}

// Replays one event into TABLE, which must not be null. An event whose entry is null is dropped,
// just as in a direct notification.
void deliver(event_hook_table *table, const queued_event *e) {
  auto call = [](void (*f)(int), int n) {
    if (f != nullptr)
      f(n);
  };
  switch (e->kind) {
    case EVENT_BREAKPOINT_CREATE: call(table->breakpoint_create, e->argument); break;
    case EVENT_BREAKPOINT_DELETE: call(table->breakpoint_delete, e->argument); break;
    case EVENT_BREAKPOINT_MODIFY: call(table->breakpoint_modify, e->argument); break;
    case EVENT_TRACEPOINT_CREATE: call(table->tracepoint_create, e->argument); break;
    case EVENT_TRACEPOINT_DELETE: call(table->tracepoint_delete, e->argument); break;
    case EVENT_TRACEPOINT_MODIFY: call(table->tracepoint_modify, e->argument); break;
    case EVENT_ARCHITECTURE_CHANGED:
      if (table->architecture_changed != nullptr)
        table->architecture_changed();
      break;
    case EVENT_TARGET_CHANGED:
      if (table->target_changed != nullptr)
        table->target_changed();
      break;
    case EVENT_FRAME_LEVEL_CHANGED: call(table->selected_frame_level_changed, e->argument); break;
    case EVENT_THREAD_CHANGED: call(table->selected_thread_changed, e->argument); break;
  }
}

}  // namespace

// The function's name is turned into the trace text, which gives the same output as __func__ does
// in the two functions below that take no argument.
#define NOTIFY_WITH_ARGUMENT(function, entry)  \
  void function(int argument) {                \
    trace(#function);                          \
    if (current_hooks->entry != nullptr)       \
      current_hooks->entry(argument);          \
  }
NOTIFY_WITH_ARGUMENT(breakpoint_create_event, breakpoint_create)
NOTIFY_WITH_ARGUMENT(breakpoint_delete_event, breakpoint_delete)
NOTIFY_WITH_ARGUMENT(breakpoint_modify_event, breakpoint_modify)
NOTIFY_WITH_ARGUMENT(tracepoint_create_event, tracepoint_create)
NOTIFY_WITH_ARGUMENT(tracepoint_delete_event, tracepoint_delete)
NOTIFY_WITH_ARGUMENT(tracepoint_modify_event, tracepoint_modify)
NOTIFY_WITH_ARGUMENT(selected_frame_level_changed_event, selected_frame_level_changed)
NOTIFY_WITH_ARGUMENT(selected_thread_changed_event, selected_thread_changed)
#undef NOTIFY_WITH_ARGUMENT

void architecture_changed_event() {
  trace(__func__);
  if (current_hooks->architecture_changed != nullptr)
    current_hooks->architecture_changed();
}

void target_changed_event() {
  trace(__func__);
  if (current_hooks->target_changed != nullptr)
    current_hooks->target_changed();
}

// A null TABLE selects queueing. The result can be passed back in later to reinstate the earlier
// table, the built-in ones included, since it is not null.
event_hook_table *event_hooks_install(event_hook_table *table) {
  event_hook_table *previous = current_hooks;
  current_hooks = table != nullptr ? table : &queueing_table;
  return previous;
}

void event_hooks_clear() { current_hooks = &null_table; }

void event_queue_deliver(event_hook_table *table) {
  // Anything still here belongs to a delivery that did not finish. It is freed, not delivered a
  // second time.
  while (delivering != nullptr) {
    queued_event *next = delivering->next;
    checked_free(delivering);
    delivering = next;
  }
  // The whole queue is detached before the first hook runs, so events queued by a hook wait for
  // the next call. The tail has to be reset with the head, or it would point into an event freed
  // below.
  delivering = pending_head;
  pending_head = nullptr;
  pending_tail = &pending_head;
  while (delivering != nullptr) {
    queued_event *e = delivering;
    deliver(table, e);
    // Advanced only after the hook has returned. Until then the event stays at the head of the
    // batch, where the next call can free it.
    delivering = e->next;
    checked_free(e);
  }
}

// --- Observers -------------------------------------------------------------------------

using observer_notify_fn = void (*)(void *data, const void *arguments);

struct observer {
  observer_notify_fn notify;
  void *data;
};

namespace {

struct observer_node {
  observer *item;
  observer_node *next;
};

struct observer_subject {
  observer_node *head;
};

// Puts the new observer at the front, so the latest one attached is notified first. The list owns
// the observer; the returned pointer serves as the handle for subject_detach.
observer *subject_attach(observer_subject *subject, observer_notify_fn notify, void *data) {
  auto *o = static_cast<observer *>(checked_calloc(1, sizeof(observer)));
  o->notify = notify;
  o->data = data;
  auto *node = static_cast<observer_node *>(checked_calloc(1, sizeof(observer_node)));
  node->item = o;
  node->next = subject->head;
  subject->head = node;
  return o;
}

// Walks the links rather than the nodes, so removing the first node needs no separate case. It
// frees the observer too, so O is dead afterwards; one that is not on the list only causes a
// warning.
void subject_detach(observer_subject *subject, observer *o) {
  for (observer_node **p = &subject->head; *p != nullptr; p = &(*p)->next)
    if ((*p)->item == o) {
      observer_node *node = *p;
      *p = node->next;
      checked_free(node->item);
      checked_free(node);
      return;
    }
  report_warning("Failed to detach observer");
}

// An observer attached during the walk goes in front of the current node and is first called at
// the next notification.
void subject_notify(observer_subject *subject, const void *arguments) {
  for (observer_node *node = subject->head; node != nullptr;) {
    observer_node *next = node->next;  // a notify function may detach itself
    node->item->notify(node->item->data, arguments);
    node = next;
  }
}

observer_subject normal_stop_subject;

}  // namespace

// The caller's function pointer itself travels as the observer's data. The small adapter casts it
// back and restores the argument's type, which observer_notify_normal_stop passed on as a plain
// const pointer.
observer *observer_attach_normal_stop(normal_stop_notify_fn notify) {
  return subject_attach(
      &normal_stop_subject,
      [](void *data, const void *arguments) {
        reinterpret_cast<normal_stop_notify_fn>(data)(
            static_cast<bpstat_record *>(const_cast<void *>(arguments)));
      },
      reinterpret_cast<void *>(notify));
}

void observer_detach_normal_stop(observer *o) { subject_detach(&normal_stop_subject, o); }

void observer_notify_normal_stop(bpstat_record *status) {
  subject_notify(&normal_stop_subject, status);
}

// Both spellings of the setting write event_debug_level, so they cannot disagree. The "eventdebug"
// pair is marked deprecated with the "debug event" commands as its replacement.
void events_register_commands() {
  static const char doc[] = "Set event debugging.\nWhen non-zero, event/notify debugging is enabled.";
  command_element *c =
      register_set_command("eventdebug", class_internals, var_plain_integer,
                           &event_debug_level, doc, &set_list);
  deprecate_cmd(c, "set debug event");
  deprecate_cmd(add_show_from_set(c, &show_list), "show debug event");
  register_set_and_show("event", class_internals, var_plain_integer, &event_debug_level,
                        doc, &set_debug_list, &show_debug_list);
}
