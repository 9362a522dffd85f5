// The splitting of a command-line string into words, and the copying and
// freeing of argument vectors.
#include "libtesk/argv.h"

#include <cstdlib>
#include <cstring>

namespace libtesk {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

char *copy_of(const char *s, std::size_t n) {
  char *p = static_cast<char *>(std::malloc(n + 1));
  if (p) {
    std::memcpy(p, s, n);
    p[n] = '\0';
  }
  return p;
}

// A vector under construction, always NULL-terminated so that a failure
// part way can hand it to free_argv_vector.
class VectorBuilder {
public:
  bool add(char *word) {
    if (!word)
      return false;
    if (count_ + 1 >= room_) {
      std::size_t room = room_ ? room_ * 2 : 8;
      auto *grown = static_cast<char **>(std::realloc(vec_, room * sizeof(char *)));
      if (!grown) {
        std::free(word);
        return false;
      }
      vec_ = grown;
      room_ = room;
    }
    vec_[count_++] = word;
    vec_[count_] = nullptr;
    return true;
  }
  char **release() {
    char **v = vec_;
    vec_ = nullptr;
    return v;
  }
  ~VectorBuilder() { free_argv_vector(vec_); }

private:
  char **vec_ = nullptr;
  std::size_t count_ = 0, room_ = 0;
};

}  // namespace

char **split_into_argv(const char *string) {
  if (!string)
    return nullptr;
  std::size_t length = std::strlen(string);
  char *scratch = static_cast<char *>(std::malloc(length + 1));
  if (!scratch)
    return nullptr;

  VectorBuilder out;
  bool ok = true;
  bool in_single = false, in_double = false;
  const char *p = string;
  do {
    while (is_blank(*p))
      ++p;
    std::size_t n = 0;
    // Quote state runs on from word to word: an unclosed quote takes the
    // rest of the string.
    while (*p && (in_single || in_double || !is_blank(*p))) {
      char c = *p++;
      if (c == '\\') {
        if (*p)
          scratch[n++] = *p++;
      } else if (c == '\'' && !in_double) {
        in_single = !in_single;
      } else if (c == '"' && !in_single) {
        in_double = !in_double;
      } else {
        scratch[n++] = c;
      }
    }
    ok = out.add(copy_of(scratch, n));
    while (is_blank(*p))
      ++p;
  } while (ok && *p);

  std::free(scratch);
  return ok ? out.release() : nullptr;
}

char **dup_argv(char *const *vector) {
  if (!vector)
    return nullptr;
  VectorBuilder out;
  for (; *vector; ++vector)
    if (!out.add(copy_of(*vector, std::strlen(*vector))))
      return nullptr;
  // An empty vector still gets its terminating NULL.
  if (char **v = out.release())
    return v;
  auto *empty = static_cast<char **>(std::malloc(sizeof(char *)));
  if (empty)
    *empty = nullptr;
  return empty;
}

void free_argv_vector(char **vector) {
  if (!vector)
    return;
  for (char **p = vector; *p; ++p)
    std::free(*p);
  std::free(vector);
}

}  // namespace libtesk
