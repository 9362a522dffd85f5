// What the debugging-information tests share: feeding stab entries to the
// reader, printing a store to a string, collecting what goes to stderr, and
// a writer that records every callback it gets.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "morvane/debug.h"

namespace debug_test {

// Collects what the code under test writes to stderr while it lives.
class CaptureStderr {
 public:
  CaptureStderr() {
    // DEBUG_TEST_STDERR=1 lets the messages through, to see why a run died.
    if (std::getenv("DEBUG_TEST_STDERR") != nullptr) return;
    std::fflush(stderr);
    file_ = std::tmpfile();
    saved_ = ::dup(2);
    ::dup2(::fileno(file_), 2);
  }
  ~CaptureStderr() { finish(); }
  std::string finish() {
    if (file_ != nullptr) {
      std::fflush(stderr);
      ::dup2(saved_, 2);
      ::close(saved_);
      std::rewind(file_);
      char buf[4096];
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) text_.append(buf, n);
      std::fclose(file_);
      file_ = nullptr;
    }
    return text_;
  }

 private:
  std::FILE *file_ = nullptr;
  int saved_ = -1;
  std::string text_;
};

struct Stab {
  int type;
  int desc;
  jorb_vma value;
  const char *string;
};

// A store read from ENTRIES (as from sections when SECTIONS holds), or NULL
// when the reader failed; its messages in *ERRORS when given.
inline debug_store *read_stabs(const std::vector<Stab> &entries, std::string *errors = nullptr, bool sections = true) {
  CaptureStderr capture;
  debug_store *store = debug_create();
  stab_read_state *state = stab_reader_begin(store, nullptr, sections, nullptr, 0);
  bool ok = true;
  for (const Stab &s : entries)
    if (!stab_reader_entry(store, state, s.type, s.desc, s.value, s.string)) {
      ok = false;
      break;
    }
  if (ok)
    ok = stab_reader_finish(store, state);
  else
    stab_reader_abandon(state);
  std::string err = capture.finish();
  if (errors != nullptr) *errors = err;
  if (!ok) {
    debug_destroy(store);
    return nullptr;
  }
  return store;
}

// The printer's text for STORE; "<print failed>" appended when it fails.
inline std::string print(debug_store *store, std::string *errors = nullptr) {
  char *buf = nullptr;
  std::size_t len = 0;
  std::FILE *f = ::open_memstream(&buf, &len);
  bool ok;
  {
    CaptureStderr capture;
    ok = debug_print_text(f, store);
    if (errors != nullptr) *errors = capture.finish();
  }
  std::fclose(f);
  std::string out(buf, len);
  std::free(buf);
  if (!ok) out += "<print failed>";
  return out;
}

// Reads ENTRIES, prints the store and frees it; the text, or "<read failed>"
// with the messages.
inline std::string stabs_text(const std::vector<Stab> &entries, std::string *errors = nullptr) {
  std::string err;
  debug_store *store = read_stabs(entries, &err);
  if (errors != nullptr) *errors = err;
  if (store == nullptr) return "<read failed>";
  std::string out = print(store);
  debug_destroy(store);
  return out;
}

}  // namespace debug_test
