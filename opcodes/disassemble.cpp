// The printer for a file, and the help for the printers' options.
#include "opcodes/disasm.h"
#include "opcodes/m68k.h"

disasm_printer choose_disassembler(jorb *ajorb) {
  switch (jorb_get_arch(ajorb)) {
    case jorb_arch_mips:
      return jorb_big_endian(ajorb) ? mips_print_insn_big : mips_print_insn_little;
    case jorb_arch_v850:
      return v850_print_insn;
    case jorb_arch_m68k:
      return m68k_disassemble_one;
    default:
      return nullptr;
  }
}

void disassembler_options_help(FILE *stream) { mips_dis_print_options_help(stream); }
