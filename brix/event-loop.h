// The single-threaded event loop of the asynchronous mode: input handlers
// on descriptors (the console, a serial line or socket), timers, and
// asynchronous signal handlers that a real signal handler only marks.  One
// step processes at most one event.
#pragma once

using file_handler_fn = void (*)(int error, void *client_data);
using timer_handler_fn = void (*)(void *client_data);
using async_signal_fn = void (*)(void *client_data);
using event_fn = void (*)(int value);

struct async_signal_handler;

// Processes at most one event, waiting for one when none is queued; 1
// after processing (or trying to), -1 when no input handler is registered.
int event_loop_step(void *ignored);
// POSITION 0 appends at the tail, 1 inserts at the head.
void queue_event(event_fn proc, int value, int position);

void file_handler_add(int fd, file_handler_fn proc, void *client_data);
void file_handler_remove(int fd);

// The id of the new timer, counting from 1.
int event_timer_create(int milliseconds, timer_handler_fn proc, void *client_data);
void event_timer_delete(int id);

async_signal_handler *async_signal_handler_create(async_signal_fn proc, void *client_data);
// Unlinks and frees *HANDLER and sets it to NULL.
void async_signal_handler_delete(async_signal_handler **handler);
// Safe to call from a real signal handler.
void mark_signal_handler_ready(async_signal_handler *handler);
