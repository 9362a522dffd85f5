// The debugger's expression parsers: the first byte picks the language
// (bits 0-3) and what follows the parse (bit 4: print the expression back,
// bit 5: dump its prefix form, bit 6: evaluate its type); the rest is the
// expression's text.  No program is loaded and no target runs: names the
// text uses are simply not found.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include "brix/tests/harness.h"
#include "fuzz/debugger.h"
#include "brix/values/values.h"

namespace {

const char *const languages[] = {"c",      "c++",     "objective-c", "fortran", "pascal",
                                 "modula-2", "java",  "scheme",      "asm",     "minimal"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  brix_test::initialise_debugger_once();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::uint8_t choice = data[0];
  const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  fuzz::DebuggerConsole console;
  language_select(language_id_by_name(languages[(choice & 0x0f) % std::size(languages)]));
  expr_record *expression = nullptr;
  brix_test::run_caught([&] { expression = expression_parse_all(text.c_str()); });
  if (expression != nullptr) {
    if (choice & 0x10)
      brix_test::run_caught([&] { expression_print(expression, console.out_stream()); });
    if (choice & 0x20)
      brix_test::run_caught([&] { expression_dump_prefix(expression, console.out_stream(), "fuzz"); });
    if (choice & 0x40)
      brix_test::run_caught([&] { expression_evaluate_type(expression); });
    expression_free(expression);
  }
  fuzz::keep_console(console);
  value_chain_free_all();
  return 0;
}
