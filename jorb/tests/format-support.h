// Shared by the tests of archives and the simple formats: installing a
// vector list, handles on files and on memory, collecting the library's
// messages, temporary directories and running the LLVM tools.
#pragma once

#include "jorb/jorb.h"
#include "jorb/libjorb.h"
#include "testing/scratch-dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace fmt_test {

inline const jorb_arch_info *const architectures[] = {jorb_mips_arch, jorb_m68k_arch, jorb_i386_arch, nullptr};

// Installs LIST (NULL-terminated) with DEFAULT_VECTOR (NULL: the first).
inline void use_vectors(const jorb_target *const *list, const jorb_target *default_vector = nullptr) {
  static jorb_target_config config;
  config = {list, default_vector, nullptr, nullptr, architectures};
  jorb_set_target_config(&config);
  jorb_init();
}

inline std::string &messages() {
  static std::string m;
  return m;
}
inline void collect_message(const char *format, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  messages() += buf;
  // The default printer ends every message with a newline.
  if (messages().empty() || messages().back() != '\n') messages() += '\n';
}
// Collects the library's messages instead of printing them.
struct CollectMessages {
  jorb_error_handler_type saved;
  CollectMessages() : saved(jorb_set_error_handler(collect_message)) { messages().clear(); }
  ~CollectMessages() { jorb_set_error_handler(saved); }
};

using tesk_testing::ScratchDir;

inline std::string read_file(const std::string &path) {
  std::string out;
  if (std::FILE *f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

inline void write_file(const std::string &path, const std::string &bytes) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

inline std::string find_tool(const std::string &name) {
  const char *path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= p.size();) {
    std::size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string candidate = p.substr(start, end - start) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// Runs a shell command line; its exit status, with what it printed in OUT.
inline int run(const std::string &command, std::string *out = nullptr) {
  std::FILE *p = ::popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return -1;
  std::string text;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  int status = ::pclose(p);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A handle of VEC being written into memory, with object format.
inline jorb *memory_output(const jorb_target *vec, const char *name) {
  jorb *j = _jorb_new_jorb();
  if (j == nullptr) return nullptr;
  j->xvec = vec;
  j->filename = name;
  if (!jorb_make_writable(j) || !jorb_set_format(j, jorb_object)) {
    jorb_close_all_done(j);
    return nullptr;
  }
  return j;
}

// What a memory handle holds.
inline std::string memory_bytes(jorb *j) {
  auto *bim = static_cast<jorb_in_memory *>(j->iostream);
  return bim && bim->buffer ? std::string(reinterpret_cast<char *>(bim->buffer), bim->size) : std::string();
}

// A reading handle on a copy of BYTES, for TARGET (NULL: defaulted).
inline jorb *memory_input(const std::string &bytes, const char *name = "memory", const char *target = nullptr) {
  jorb *j = _jorb_new_jorb();
  if (j == nullptr) return nullptr;
  if (jorb_find_target(target, j) == nullptr) {
    _jorb_delete_jorb(j);
    return nullptr;
  }
  auto *bim = static_cast<jorb_in_memory *>(jorb_malloc(sizeof(jorb_in_memory)));
  bim->size = bytes.size();
  bim->buffer = static_cast<jorb_byte *>(jorb_malloc(bytes.empty() ? 1 : bytes.size()));
  if (!bytes.empty()) std::memcpy(bim->buffer, bytes.data(), bytes.size());
  j->iostream = bim;
  j->flags |= JORB_IN_MEMORY;
  j->direction = read_direction;
  j->filename = name;
  return j;
}

inline asection *add_section(jorb *j, const char *name, jorb_vma vma, const std::string &data,
                             flagword flags = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS, jorb_size_type size = 0) {
  asection *s = jorb_make_section(j, name);
  if (s == nullptr) return nullptr;
  s->flags = flags;
  s->vma = s->lma = vma;
  s->_raw_size = s->_cooked_size = data.empty() ? size : data.size();
  return s;
}

inline bool fill_section(jorb *j, asection *s, const std::string &data) {
  return jorb_set_section_contents(j, s, data.data(), 0, data.size());
}

inline std::string contents_of(jorb *j, asection *s) {
  std::string buf(static_cast<std::size_t>(s->_raw_size), '\0');
  if (!buf.empty() && !jorb_get_section_contents(j, s, buf.data(), 0, buf.size())) return "<unreadable>";
  return buf;
}

inline std::vector<asymbol *> symbols_of(jorb *j) {
  long bound = jorb_get_symtab_upper_bound(j);
  if (bound < 0) return {};
  std::vector<asymbol *> syms(static_cast<std::size_t>(bound) / sizeof(asymbol *) + 1);
  long n = jorb_canonicalize_symtab(j, syms.data());
  if (n < 0) return {};
  syms.resize(static_cast<std::size_t>(n));
  return syms;
}

// Writes one section of DATA at LMA through VEC into memory and returns
// the text; the handle is left readable in *READER when asked for.
inline std::string write_one(const jorb_target *vec, const char *name, jorb_vma lma, const std::string &data,
                             jorb_vma start = 0, jorb **reader = nullptr) {
  jorb *j = memory_output(vec, name);
  EXPECT_NE(j, nullptr);
  if (j == nullptr) return "";
  asection *s = add_section(j, ".data", lma, data);
  EXPECT_TRUE(fill_section(j, s, data));
  jorb_set_start_address(j, start);
  EXPECT_TRUE(jorb_make_readable(j));
  std::string text = memory_bytes(j);
  if (reader)
    *reader = j;
  else
    jorb_close(j);
  return text;
}

// A file the reader must refuse, with the error and messages it gives.
struct BadFile {
  const char *what;
  std::string text;
  jorb_error_type error;
  const char *message;
};

inline void expect_refused(const std::vector<BadFile> &cases);

inline std::string counting_bytes(std::size_t n, unsigned start = 0) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; i++) s[i] = static_cast<char>(start + i);
  return s;
}

// Recognises a memory image as an object of the installed list; the
// handle, or NULL with the error left set.
inline jorb *recognised(const std::string &bytes, const char *name = "memory", const char *target = nullptr) {
  jorb *j = memory_input(bytes, name, target);
  if (j == nullptr) return nullptr;
  if (!jorb_check_format(j, jorb_object)) {
    jorb_error_type e = jorb_get_error();
    jorb_close(j);
    jorb_set_error(e);
    return nullptr;
  }
  return j;
}

inline void expect_refused(const std::vector<BadFile> &cases) {
  for (const BadFile &c : cases) {
    SCOPED_TRACE(c.what);
    CollectMessages collect;
    EXPECT_EQ(recognised(c.text), nullptr);
    EXPECT_EQ(jorb_get_error(), c.error);
    EXPECT_EQ(messages(), c.message);
  }
}

}  // namespace fmt_test
