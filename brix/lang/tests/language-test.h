// What the languages' tests share: a fixture that makes a language current
// and runs commands in it, the text a printer writes, and m68k-brix
// sessions on qemu-m68k against a program linked by the m68k test linker.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "brix/tests/harness.h"
#include "brix/values/language.h"
#include "brix/values/values.h"
#include "testing/qemu-board.h"
#include "testing/run.h"

namespace lang_test {

// What a command wrote: its output, or "error: " and the message.
inline std::string outcome(brix_test::Console &console, int caught) {
  std::string out = console.out();
  std::string err = console.err();
  value_chain_free_all();
  return caught != 0 ? "error: " + err : out + err;
}

// Runs LINE as a command.
inline std::string run(brix_test::Console &console, const std::string &line) {
  return outcome(console, brix_test::dispatch_with_input(line.c_str(), ""));
}

// Runs LINE from a command buffer in which LEFTOVER, what a longer line
// left there, follows LINE's terminating NUL.
inline std::string run_over_leftover(brix_test::Console &console, const std::string &line,
                                     const std::string &leftover) {
  std::string buffer = line + '\0' + leftover;
  return outcome(console, brix_test::run_caught([&] { dispatch_command(buffer.data(), 0); }));
}

inline std::string command(const std::string &line) {
  brix_test::Console console;
  return run(console, line);
}

// What PRINT writes on a memory stream.
template <typename Print>
std::string printed_by(Print print) {
  ui_file_object *stream = open_memory_stream();
  print(stream);
  std::string text = stream_contents(stream);
  stream_delete(stream);
  return text;
}

// Each test runs with LANGUAGE current, and "auto" after it.
class LanguageTest : public ::testing::Test {
 protected:
  explicit LanguageTest(const char *language) : language_(language) {}
  void SetUp() override {
    brix_test::initialise_debugger_once();
    command("set language " + language_);
  }
  void TearDown() override { command("set language auto"); }

  static std::string run(brix_test::Console &console, const std::string &line) {
    return lang_test::run(console, line);
  }

 private:
  std::string language_;
};

struct test_field {
  const char *name;
  type_node *type;
  int bitpos;
};

// A structure (or, with CODE, a class template) of LENGTH bytes with
// FIELDS, on the permanent store.
inline type_node *test_struct(const char *name, unsigned length, std::vector<test_field> fields,
                              int code = TYPE_CODE_STRUCT) {
  type_node *type = type_allocate(nullptr);
  type->core->code = code;
  type->core->name = type->core->tagname = name;
  type->length = length;
  auto *entries = static_cast<type_field_entry *>(type_owner_alloc(nullptr, fields.size() * sizeof(type_field_entry)));
  for (std::size_t i = 0; i < fields.size(); i++) {
    entries[i].name = fields[i].name;
    entries[i].type = fields[i].type;
    entries[i].loc.bitpos = fields[i].bitpos;
  }
  type->core->fields = entries;
  type->core->nfields = short(fields.size());
  return type;
}

inline type_node *test_int() {
  static type_node *type = type_create_basic(TYPE_CODE_INT, 4, 0, "int", nullptr);
  return type;
}

// A structure {int a; int z;} whose second member the reader marked as
// optimized out (or of zero length), and the bytes of one with a = 1.
inline type_node *struct_with_ignored_member() {
  static type_node *type;
  if (type != nullptr)
    return type;
  type = test_struct("pair", 8, {{"a", test_int(), 0}, {"z", test_int(), 32}});
  type_alloc_cxx_part(type);
  static unsigned char ignored[1] = {0x2}, no_bits[1] = {0};
  type_cxx(type)->ignore_field_bits = ignored;
  type_cxx(type)->private_field_bits = type_cxx(type)->protected_field_bits = no_bits;
  return type;
}
inline const char ignored_member_bytes[8] = {0, 0, 0, 1, 0, 0, 0, 2};

// How the current language prints a value of TYPE from BYTES.
inline std::string value_text(type_node *type, const char *bytes) {
  return printed_by([&](ui_file_object *stream) {
    current_language->val_print(type, bytes, 0, 0, stream, 0, 0, 0, 0);
  });
}

// The board programs' way out: the exit system call.
inline const char *const board_exit_source = R"(
long sys3(long n, long a, long b, long c) {
  register long d0 asm("d0") = n; register long d1 asm("d1") = a;
  register long d2 asm("d2") = b; register long d3 asm("d3") = c;
  asm volatile(".short 0x4e40" : "+r"(d0) : "r"(d1), "r"(d2), "r"(d3) : "memory");
  return d0;
}
)";

// The number of the line of SOURCE that holds TEXT.
inline std::string line_holding(const std::string &source, const char *text) {
  std::size_t at = source.find(text);
  EXPECT_NE(at, std::string::npos) << text;
  return std::to_string(1 + std::count(source.begin(), source.begin() + long(at), '\n'));
}

// Every number in hex becomes 0x…, and the thread's process number goes.
inline std::string masked(const std::string &text) {
  std::string out = std::regex_replace(text, std::regex("0x[0-9a-f]+"), "0x…");
  return std::regex_replace(out, std::regex(R"(\[New Thread [0-9]+\])"), "[New Thread N]");
}

// A program of one source file (its name says its language) linked for the
// board, and scripts run on it by m68k-brix under qemu-m68k.
class BoardProgram {
 public:
  BoardProgram(const char *linker, const std::string &file, const std::string &source,
               const std::vector<std::string> &flags = {"-g", "-gdwarf-2"}) {
    std::string message;
    path_ = tesk_testing::link_m68k_program(linker, dir_.path(), "program", {{file, source}},
                                            &message, flags);
    EXPECT_FALSE(path_.empty()) << message;
  }

  bool linked() const { return !path_.empty(); }
  std::string dir() const { return dir_.path(); }

  // SCRIPT after "target remote".
  tesk_testing::RunResult session(const std::string &script) {
    tesk_testing::QemuBoard board(path_, dir_.path());
    EXPECT_TRUE(board.ready());
    tesk_testing::RunOptions opts;
    opts.unset = {"COLUMNS", "LINES", "BRIXHISTFILE"};
    std::string file = dir_.write("script", "target remote " + board.device() + "\n" + script);
    return tesk_testing::run(tesk_testing::bin("m68k-brix"), {"-batch", "-nx", "-x", file, path_},
                             opts);
  }

 private:
  tesk_testing::ScratchDir dir_;
  std::string path_;
};

}  // namespace lang_test
