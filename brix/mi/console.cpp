// Console streams: ordinary output under the machine interface.  Text
// collects until a newline or a flush and then leaves as one record: a
// prefix letter and the text as a protocol string.
#include <cstring>

#include "brix/mi/mi.h"
#include "brix/reporting.h"
#include "brix/streams.h"

namespace {

int mi_console_tag;

struct mi_console_data {
  int *magic;
  ui_file_object *raw;
  ui_file_object *buffer;
  const char *prefix;
  int quote;
};

mi_console_data *console_data(ui_file_object *stream, const char *operation) {
  auto *d = static_cast<mi_console_data *>(ui_file_data(stream));
  if (d == nullptr || d->magic != &mi_console_tag)
    report_internal_error(__FILE_NAME__, __LINE__, "%s: bad magic number", operation);
  return d;
}

void mi_console_file_transform(mi_console_data *d, const char *bytes, long count) {
  if (d == nullptr || d->magic != &mi_console_tag)
    report_internal_error(__FILE_NAME__, __LINE__, "%s: bad magic number",
                          "mi_console_file_transform");
  if (count == 0)
    return;
  stream_puts_raw(d->prefix, d->raw);
  mi_put_quoted(d->raw, bytes, count, d->quote);
  stream_puts_raw("\n", d->raw);
  stream_flush(d->raw);
}

void mi_console_file_flush(ui_file_object *stream) {
  mi_console_data *d = console_data(stream, "mi_console_file_flush");
  std::string text = stream_contents(d->buffer);
  stream_rewind(d->buffer);
  mi_console_file_transform(d, text.data(), long(text.size()));
}

void append(ui_file_object *stream, const char *bytes, long length, const char *operation) {
  mi_console_data *d = console_data(stream, operation);
  stream_write_bytes(d->buffer, bytes, length);
  if (std::memchr(bytes, '\n', std::size_t(length)) != nullptr)
    mi_console_file_flush(stream);
}

void mi_console_file_fputs(const char *text, ui_file_object *stream) {
  append(stream, text, long(std::strlen(text)), "mi_console_file_fputs");
}

// Bytes written in one piece travel like text; without this the base
// stream would hand them over one character at a time.
void mi_console_file_write(ui_file_object *stream, const char *bytes, long length) {
  append(stream, bytes, length, "mi_console_file_fputs");
}

void mi_console_file_delete(ui_file_object *stream) {
  mi_console_data *d = console_data(stream, "mi_console_file_delete");
  stream_delete(d->buffer);
  checked_free(d);
}

}  // namespace

ui_file_object *mi_console_stream_new(ui_file_object *raw, const char *prefix, int quote) {
  ui_file_object *stream = stream_new();
  auto *d = static_cast<mi_console_data *>(checked_alloc(sizeof(mi_console_data)));
  *d = mi_console_data{&mi_console_tag, raw, open_memory_stream(), prefix, quote};
  stream_set_data(stream, d, mi_console_file_delete);
  stream_set_fputs(stream, mi_console_file_fputs);
  stream_set_write(stream, mi_console_file_write);
  stream_set_flush(stream, mi_console_file_flush);
  return stream;
}
