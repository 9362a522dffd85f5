// Printable names of the generic relocation codes.
#include "jorb/libjorb.h"

namespace {

const char *const reloc_code_names[] = {
    "uninitialized",
#define JORB_RELOC_CODE(suffix) "JORB_RELOC_" #suffix,
#include "jorb/reloc-codes.def"
#undef JORB_RELOC_CODE
    "overflow: JORB_RELOC_UNUSED",
};
static_assert(sizeof reloc_code_names / sizeof reloc_code_names[0] == JORB_RELOC_UNUSED + 1);

}  // namespace

const char *jorb_get_reloc_code_name(jorb_reloc_code_real_type code) {
  auto index = static_cast<unsigned>(code);
  return index <= JORB_RELOC_UNUSED ? reloc_code_names[index] : nullptr;
}
