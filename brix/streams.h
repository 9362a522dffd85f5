// Output streams: a small record of operations with private data, so one
// printing routine can write to the console, a file, a growing memory buffer
// or two streams at once.  Every kind-specific operation checks the kind's
// tag before touching the private data.
#pragma once

#include <cstdio>
#include <string>

struct ui_file_object;

using ui_file_flush_fn = void (*)(ui_file_object *stream);
using ui_file_write_fn = void (*)(ui_file_object *stream, const char *bytes, long length);
using ui_file_fputs_fn = void (*)(const char *text, ui_file_object *stream);
using ui_file_read_fn = long (*)(ui_file_object *stream, char *buffer, long length);
using ui_file_delete_fn = void (*)(ui_file_object *stream);
using ui_file_isatty_fn = int (*)(ui_file_object *stream);
using ui_file_rewind_fn = void (*)(ui_file_object *stream);
// Receives the whole contents of a stream, in one or more pieces.
using ui_file_writer_fn = void (*)(void *destination, const char *bytes, long length);
using ui_file_put_fn = void (*)(ui_file_object *stream, ui_file_writer_fn writer,
                                void *destination);

struct ui_file_object {
  int *magic;
  ui_file_flush_fn flush;
  ui_file_write_fn write;
  ui_file_fputs_fn fputs;
  ui_file_read_fn read;
  ui_file_delete_fn delete_op;
  ui_file_isatty_fn isatty;
  ui_file_rewind_fn rewind;
  ui_file_put_fn put;
  void *data;
};

// The standard streams, created at start-up.
extern ui_file_object *brix_stdout;
extern ui_file_object *brix_stderr;
extern ui_file_object *brix_stdin;
extern ui_file_object *brix_stdlog;
extern ui_file_object *brix_stdtarg;
extern ui_file_object *brix_stdtargerr;
extern ui_file_object *brix_stdtargin;

ui_file_object *stream_new();
void stream_delete(ui_file_object *stream);
void *ui_file_data(ui_file_object *stream);

void stream_set_flush(ui_file_object *stream, ui_file_flush_fn fn);
void stream_set_write(ui_file_object *stream, ui_file_write_fn fn);
void stream_set_fputs(ui_file_object *stream, ui_file_fputs_fn fn);
void stream_set_read(ui_file_object *stream, ui_file_read_fn fn);
void stream_set_isatty(ui_file_object *stream, ui_file_isatty_fn fn);
void stream_set_rewind(ui_file_object *stream, ui_file_rewind_fn fn);
void stream_set_put(ui_file_object *stream, ui_file_put_fn fn);
void stream_set_data(ui_file_object *stream, void *data, ui_file_delete_fn delete_fn);

void stream_flush(ui_file_object *stream);
void stream_write_bytes(ui_file_object *stream, const char *bytes, long length);
void stream_puts_raw(const char *text, ui_file_object *stream);
long stream_read_bytes(ui_file_object *stream, char *buffer, long length);
int stream_isatty(ui_file_object *stream);
void stream_rewind(ui_file_object *stream);
void stream_put(ui_file_object *stream, ui_file_writer_fn writer, void *destination);

// A new NUL-terminated copy (from checked_alloc) of everything the stream
// holds, and its length.
char *stream_contents_copy(ui_file_object *stream, long *length);
// The same as a C++ string.
std::string stream_contents(ui_file_object *stream);

ui_file_object *open_memory_stream();
// A stream over an open file that is left open on delete.
ui_file_object *stream_over_file(std::FILE *file);
// A stream over an open file that is closed on delete.
ui_file_object *stream_over_owned_file(std::FILE *file);
// Opens NAME with MODE; NULL when that fails.  The file closes on delete.
ui_file_object *stream_open_file(const char *name, const char *mode);
// The runtime file under a stdio stream, or NULL for other kinds.
std::FILE *stream_stdio_file(ui_file_object *stream);
ui_file_object *tee_file_new(ui_file_object *one, int close_one, ui_file_object *two,
                             int close_two);
