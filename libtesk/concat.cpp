// The joining of NULL-terminated lists of strings into new or given buffers,
// and formatting into a new buffer.
#include "libtesk/concat.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libtesk/xmalloc.h"

namespace libtesk {

char *libtesk_concat_ptr = nullptr;

namespace {

std::size_t list_length(const char *first, std::va_list args) {
  std::size_t total = 0;
  for (const char *s = first; s; s = va_arg(args, const char *))
    total += std::strlen(s);
  return total;
}

char *list_copy(char *dst, const char *first, std::va_list args) {
  char *end = dst;
  for (const char *s = first; s; s = va_arg(args, const char *)) {
    std::size_t len = std::strlen(s);
    std::memcpy(end, s, len);
    end += len;
  }
  *end = '\0';
  return dst;
}

char *list_join(const char *first, std::va_list args) {
  std::va_list again;
  va_copy(again, args);
  char *result = static_cast<char *>(xmalloc(list_length(first, args) + 1));
  list_copy(result, first, again);
  va_end(again);
  return result;
}

}  // namespace

std::size_t concat_length(const char *first, ...) {
  std::va_list args;
  va_start(args, first);
  std::size_t total = list_length(first, args);
  va_end(args);
  return total;
}

char *concat_copy(char *dst, const char *first, ...) {
  std::va_list args;
  va_start(args, first);
  list_copy(dst, first, args);
  va_end(args);
  return dst;
}

char *concat_copy2(const char *first, ...) {
  std::va_list args;
  va_start(args, first);
  list_copy(libtesk_concat_ptr, first, args);
  va_end(args);
  return libtesk_concat_ptr;
}

char *concat(const char *first, ...) {
  std::va_list args;
  va_start(args, first);
  char *result = list_join(first, args);
  va_end(args);
  return result;
}

char *reconcat(char *old, const char *first, ...) {
  std::va_list args;
  va_start(args, first);
  char *result = list_join(first, args);
  va_end(args);
  std::free(old);
  return result;
}

int vasprintf(char **result, const char *format, std::va_list args) {
  // Measure by formatting once without a buffer: guessing the size from the
  // format goes wrong as soon as an argument is wider than four bytes.
  std::va_list measure;
  va_copy(measure, args);
  int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  char *buffer = length < 0 ? nullptr : static_cast<char *>(std::malloc(std::size_t(length) + 1));
  if (!buffer) {
    *result = nullptr;
    return 0;
  }
  std::vsnprintf(buffer, std::size_t(length) + 1, format, args);
  *result = buffer;
  return length;
}

}  // namespace libtesk
