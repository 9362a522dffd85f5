// ECOFF debugging output: the bookkeeping that stays in use without ECOFF
// debugging (the sizes given by .extern).
#include "zask/as.h"

namespace zask {

int ecoff_debugging_seen = 0;

void ecoff_s_extern(int) {
  char *name = input_pointer;
  char c = scan_symbol_end();
  asm_symbol *sym = symbol_lookup_or_create(name);
  *input_pointer = c;
  skip_blank();
  valueT size = 0;
  if (!at_end_of_statement()) {
    if (*input_pointer == ',') {
      ++input_pointer;
      skip_blank();
    }
    size = static_cast<valueT>(read_absolute_value());
  }
  symbol_format_data_of(sym)->ecoff_external_size = size;
  symbol_make_global(sym);
  expect_end_of_statement();
}

}  // namespace zask
