// Register-name sets, CP0 select tables and the ABI and architecture choices
// of the MIPS disassembler.
#pragma once

#include <cstdint>

struct mips_cp0sel_name {
  unsigned int cp0reg;
  unsigned int sel;
  const char *name;
};

struct mips_abi_choice {
  const char *name;
  const char *const *gpr_names;
  const char *const *fpr_names;
};

struct mips_arch_choice {
  const char *name;
  bool by_machine;          // may be chosen by the context's machine number
  unsigned long machine;
  unsigned long processor;
  std::uint32_t isa;        // membership bits of every level it includes
  const char *const *cp0_names;
  const mips_cp0sel_name *cp0sel_names;
  unsigned int cp0sel_count;
  const char *const *hwr_names;
};

extern const char *const mips_gpr_names_numeric[32];
extern const char *const mips_gpr_names_oldabi[32];
extern const char *const mips_gpr_names_newabi[32];
extern const char *const mips_fpr_names_numeric[32];
extern const char *const (&mips_cp0_names_numeric)[32];
extern const char *const (&mips_hwr_names_numeric)[32];
extern const char *const mips16_reg_names[8];

extern const mips_abi_choice mips_abi_choices[];
extern const int mips_abi_choice_count;
extern const mips_arch_choice mips_arch_choices[];
extern const int mips_arch_choice_count;

// Processor numbers that have processor-only instructions.
inline constexpr unsigned long MIPS_CPU_SB1 = 12310201;
