// The V850-family dumper's printers: the V850 printer, whichever machine, and
// nothing for any other architecture.  That printer takes no -M options, so
// the usage lists none.
#include "morvane/dumper.h"

disasm_printer dumper_choose_disassembler(jorb *handle) {
  return jorb_get_arch(handle) == jorb_arch_v850 ? v850_print_insn : nullptr;
}

void dumper_disassembler_options_help(std::FILE *) {}
