// The stream kinds (null, memory, stdio, tee) with their tagged private data,
// and the stream calls that dispatch to them.
#include "brix/streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "brix/reporting.h"

ui_file_object *brix_stdout;
ui_file_object *brix_stderr;
ui_file_object *brix_stdin;
ui_file_object *brix_stdlog;
ui_file_object *brix_stdtarg;
ui_file_object *brix_stdtargerr;
ui_file_object *brix_stdtargin;

namespace {

int stream_tag;

void null_flush(ui_file_object *) {}
void null_write(ui_file_object *stream, const char *bytes, long length);
void null_fputs(const char *text, ui_file_object *stream);

// A kind needs only one of write and fputs: each default falls back on the
// other when the kind supplied it.
void null_write(ui_file_object *stream, const char *bytes, long length) {
  if (stream->fputs == null_fputs)
    return;
  char one[2] = {0, 0};
  for (long i = 0; i < length; i++) {
    one[0] = bytes[i];
    stream->fputs(one, stream);
  }
}

void null_fputs(const char *text, ui_file_object *stream) {
  if (stream->write == null_write)
    return;
  stream->write(stream, text, long(std::strlen(text)));
}

long null_read(ui_file_object *, char *, long) {
  errno = EBADF;
  return 0;
}
void null_delete(ui_file_object *) {}
int null_isatty(ui_file_object *) { return 0; }
void null_rewind(ui_file_object *) {}
void null_put(ui_file_object *, ui_file_writer_fn, void *) {}

// --- Memory streams -------------------------------------------------------

int mem_file_tag;

struct mem_file {
  int *magic;
  char *buffer;
  long sizeof_buffer;
  long length_buffer;
};

mem_file *mem_data(ui_file_object *stream, const char *operation) {
  auto *m = static_cast<mem_file *>(ui_file_data(stream));
  if (m->magic != &mem_file_tag)
    report_internal_error(__FILE_NAME__, __LINE__, "%s: bad magic number", operation);
  return m;
}

void mem_file_delete(ui_file_object *stream) {
  mem_file *m = mem_data(stream, "mem_file_delete");
  checked_free(m->buffer);
  checked_free(m);
}

void mem_file_rewind(ui_file_object *stream) { mem_data(stream, "mem_file_rewind")->length_buffer = 0; }

void mem_file_put(ui_file_object *stream, ui_file_writer_fn writer, void *destination) {
  mem_file *m = mem_data(stream, "mem_file_put");
  if (m->length_buffer > 0)
    writer(destination, m->buffer, m->length_buffer);
}

void mem_file_write(ui_file_object *stream, const char *bytes, long length) {
  mem_file *m = mem_data(stream, "mem_file_write");
  if (length <= 0)
    return;
  if (m->buffer == nullptr) {
    m->buffer = static_cast<char *>(checked_alloc(std::size_t(length)));
    std::memcpy(m->buffer, bytes, std::size_t(length));
    m->sizeof_buffer = m->length_buffer = length;
    return;
  }
  long needed = m->length_buffer + length;
  if (needed >= m->sizeof_buffer) {
    // Doubling keeps a text written a piece at a time linear to build.
    m->sizeof_buffer = std::max(needed, 2 * m->sizeof_buffer);
    m->buffer = static_cast<char *>(checked_realloc(m->buffer, std::size_t(m->sizeof_buffer)));
  }
  std::memcpy(m->buffer + m->length_buffer, bytes, std::size_t(length));
  m->length_buffer = needed;
}

// --- Stdio streams ----------------------------------------------------------

int stdio_file_tag;

struct stdio_file {
  int *magic;
  std::FILE *file;
  int close_on_delete;
};

stdio_file *stdio_data(ui_file_object *stream, const char *operation) {
  auto *s = static_cast<stdio_file *>(ui_file_data(stream));
  if (s->magic != &stdio_file_tag)
    report_internal_error(__FILE_NAME__, __LINE__, "%s: bad magic number", operation);
  return s;
}

void stdio_file_delete(ui_file_object *stream) {
  stdio_file *s = stdio_data(stream, "stdio_file_delete");
  if (s->close_on_delete)
    std::fclose(s->file);
  checked_free(s);
}

void stdio_file_flush(ui_file_object *stream) { std::fflush(stdio_data(stream, "stdio_file_flush")->file); }

long stdio_file_read(ui_file_object *stream, char *buffer, long length) {
  stdio_file *s = stdio_data(stream, "stdio_file_read");
  return long(::read(fileno(s->file), buffer, std::size_t(length)));
}

void stdio_file_write(ui_file_object *stream, const char *bytes, long length) {
  stdio_file *s = stdio_data(stream, "stdio_file_write");
  if (length > 0)
    std::fwrite(bytes, std::size_t(length), 1, s->file);
}

void stdio_file_fputs(const char *text, ui_file_object *stream) {
  std::fputs(text, stdio_data(stream, "stdio_file_fputs")->file);
}

int stdio_file_isatty(ui_file_object *stream) {
  return ::isatty(fileno(stdio_data(stream, "stdio_file_isatty")->file));
}

// --- Tee streams --------------------------------------------------------------

int tee_file_tag;

struct tee_file {
  int *magic;
  ui_file_object *one;
  ui_file_object *two;
  int close_one;
  int close_two;
};

tee_file *tee_data(ui_file_object *stream, const char *operation) {
  auto *t = static_cast<tee_file *>(ui_file_data(stream));
  if (t->magic != &tee_file_tag)
    report_internal_error(__FILE_NAME__, __LINE__, "%s: bad magic number", operation);
  return t;
}

void tee_file_delete(ui_file_object *stream) {
  tee_file *t = tee_data(stream, "tee_file_delete");
  if (t->close_one)
    stream_delete(t->one);
  if (t->close_two)
    stream_delete(t->two);
  checked_free(t);
}

void tee_file_flush(ui_file_object *stream) {
  tee_file *t = tee_data(stream, "tee_file_flush");
  stream_flush(t->one);
  stream_flush(t->two);
}

void tee_file_write(ui_file_object *stream, const char *bytes, long length) {
  tee_file *t = tee_data(stream, "tee_file_write");
  stream_write_bytes(t->one, bytes, length);
  stream_write_bytes(t->two, bytes, length);
}

void tee_file_fputs(const char *text, ui_file_object *stream) {
  tee_file *t = tee_data(stream, "tee_file_fputs");
  stream_puts_raw(text, t->one);
  stream_puts_raw(text, t->two);
}

int tee_file_isatty(ui_file_object *stream) {
  tee_data(stream, "tee_file_isatty");
  return 0;
}

struct collector {
  char *text;
  long length;
};

void collect_piece(void *destination, const char *bytes, long length) {
  auto *c = static_cast<collector *>(destination);
  c->text = static_cast<char *>(checked_realloc(c->text, std::size_t(c->length + length + 1)));
  std::memcpy(c->text + c->length, bytes, std::size_t(length));
  c->length += length;
  c->text[c->length] = '\0';
}

}  // namespace

ui_file_object *stream_new() {
  auto *s = static_cast<ui_file_object *>(checked_alloc(sizeof(ui_file_object)));
  s->magic = &stream_tag;
  s->flush = null_flush;
  s->write = null_write;
  s->fputs = null_fputs;
  s->read = null_read;
  s->delete_op = null_delete;
  s->isatty = null_isatty;
  s->rewind = null_rewind;
  s->put = null_put;
  s->data = nullptr;
  return s;
}

void stream_delete(ui_file_object *stream) {
  stream->delete_op(stream);
  checked_free(stream);
}

void *ui_file_data(ui_file_object *stream) {
  if (stream->magic != &stream_tag)
    report_internal_error(__FILE_NAME__, __LINE__, "ui_file_data: bad magic number");
  return stream->data;
}

void stream_set_flush(ui_file_object *stream, ui_file_flush_fn fn) { stream->flush = fn; }
void stream_set_write(ui_file_object *stream, ui_file_write_fn fn) { stream->write = fn; }
void stream_set_fputs(ui_file_object *stream, ui_file_fputs_fn fn) { stream->fputs = fn; }
void stream_set_read(ui_file_object *stream, ui_file_read_fn fn) { stream->read = fn; }
void stream_set_isatty(ui_file_object *stream, ui_file_isatty_fn fn) { stream->isatty = fn; }
void stream_set_rewind(ui_file_object *stream, ui_file_rewind_fn fn) { stream->rewind = fn; }
void stream_set_put(ui_file_object *stream, ui_file_put_fn fn) { stream->put = fn; }
void stream_set_data(ui_file_object *stream, void *data, ui_file_delete_fn delete_fn) {
  stream->data = data;
  stream->delete_op = delete_fn;
}

void stream_flush(ui_file_object *stream) { stream->flush(stream); }
void stream_write_bytes(ui_file_object *stream, const char *bytes, long length) {
  stream->write(stream, bytes, length);
}
void stream_puts_raw(const char *text, ui_file_object *stream) { stream->fputs(text, stream); }
long stream_read_bytes(ui_file_object *stream, char *buffer, long length) {
  return stream->read(stream, buffer, length);
}
int stream_isatty(ui_file_object *stream) { return stream->isatty(stream); }
void stream_rewind(ui_file_object *stream) { stream->rewind(stream); }
void stream_put(ui_file_object *stream, ui_file_writer_fn writer, void *destination) {
  stream->put(stream, writer, destination);
}

char *stream_contents_copy(ui_file_object *stream, long *length) {
  collector c{nullptr, 0};
  stream_put(stream, collect_piece, &c);
  if (c.text == nullptr) {
    c.text = static_cast<char *>(checked_alloc(1));
    c.text[0] = '\0';
  }
  if (length)
    *length = c.length;
  return c.text;
}

std::string stream_contents(ui_file_object *stream) {
  long length = 0;
  char *text = stream_contents_copy(stream, &length);
  std::string result(text, std::size_t(length));
  checked_free(text);
  return result;
}

ui_file_object *open_memory_stream() {
  ui_file_object *s = stream_new();
  auto *m = static_cast<mem_file *>(checked_alloc(sizeof(mem_file)));
  *m = mem_file{&mem_file_tag, nullptr, 0, 0};
  stream_set_data(s, m, mem_file_delete);
  stream_set_rewind(s, mem_file_rewind);
  stream_set_put(s, mem_file_put);
  stream_set_write(s, mem_file_write);
  return s;
}

namespace {
ui_file_object *new_stdio_stream(std::FILE *file, int close_on_delete) {
  ui_file_object *s = stream_new();
  auto *d = static_cast<stdio_file *>(checked_alloc(sizeof(stdio_file)));
  *d = stdio_file{&stdio_file_tag, file, close_on_delete};
  stream_set_data(s, d, stdio_file_delete);
  stream_set_flush(s, stdio_file_flush);
  stream_set_write(s, stdio_file_write);
  stream_set_fputs(s, stdio_file_fputs);
  stream_set_read(s, stdio_file_read);
  stream_set_isatty(s, stdio_file_isatty);
  return s;
}
}  // namespace

ui_file_object *stream_over_file(std::FILE *file) { return new_stdio_stream(file, 0); }

ui_file_object *stream_over_owned_file(std::FILE *file) { return new_stdio_stream(file, 1); }

ui_file_object *stream_open_file(const char *name, const char *mode) {
  std::FILE *f = std::fopen(name, mode);
  if (f == nullptr)
    return nullptr;
  return new_stdio_stream(f, 1);
}

std::FILE *stream_stdio_file(ui_file_object *stream) {
  if (stream == nullptr || stream->magic != &stream_tag || stream->data == nullptr ||
      static_cast<stdio_file *>(stream->data)->magic != &stdio_file_tag)
    return nullptr;
  return static_cast<stdio_file *>(stream->data)->file;
}

ui_file_object *tee_file_new(ui_file_object *one, int close_one, ui_file_object *two,
                             int close_two) {
  ui_file_object *s = stream_new();
  auto *t = static_cast<tee_file *>(checked_alloc(sizeof(tee_file)));
  *t = tee_file{&tee_file_tag, one, two, close_one, close_two};
  stream_set_data(s, t, tee_file_delete);
  stream_set_flush(s, tee_file_flush);
  stream_set_write(s, tee_file_write);
  stream_set_fputs(s, tee_file_fputs);
  stream_set_isatty(s, tee_file_isatty);
  return s;
}
