// The printer chosen for a handle: by architecture and data byte order.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "opcodes/disasm.h"
#include "opcodes/m68k.h"

namespace {

// Checks which printer function a handle leads to, and that the general options help equals the
// MIPS one. The helper builds a zeroed handle with only architecture and byte order set.
disasm_printer chosen(const jorb_arch_info *arch, jorb_endian order) {
  jorb_target target{};
  target.byteorder = order;
  jorb handle{};
  handle.xvec = &target;
  handle.arch_info = arch;
  return choose_disassembler(&handle);
}

TEST(Chooser, MipsByByteOrder) {
  EXPECT_EQ(chosen(jorb_mips_arch, JORB_ENDIAN_BIG), mips_print_insn_big);
  EXPECT_EQ(chosen(jorb_mips_arch, JORB_ENDIAN_LITTLE), mips_print_insn_little);
  // An unknown byte order falls to the little-endian printer.
  EXPECT_EQ(chosen(jorb_mips_arch, JORB_ENDIAN_UNKNOWN), mips_print_insn_little);
  EXPECT_EQ(chosen(jorb_m68k_arch, JORB_ENDIAN_BIG), m68k_disassemble_one);
}

TEST(Chooser, OptionsHelpIsTheMipsHelp) {
  char *a = nullptr, *b = nullptr;
  size_t na = 0, nb = 0;
  FILE *fa = open_memstream(&a, &na);
  FILE *fb = open_memstream(&b, &nb);
  disassembler_options_help(fa);
  mips_dis_print_options_help(fb);
  // open_memstream guarantees buffer and size only after a flush or close.
  std::fclose(fa);
  std::fclose(fb);
  // Without this, two empty texts would compare equal and pass.
  EXPECT_GT(na, 0u);
  EXPECT_EQ(std::string(a, na), std::string(b, nb));
  std::free(a);
  std::free(b);
}

}  // namespace
