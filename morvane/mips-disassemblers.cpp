// The MIPS-family dumper's printers: the opcode library's chooser, and the
// MIPS printer's options.
#include "morvane/dumper.h"

disasm_printer dumper_choose_disassembler(jorb *handle) { return choose_disassembler(handle); }

void dumper_disassembler_options_help(std::FILE *stream) { disassembler_options_help(stream); }
