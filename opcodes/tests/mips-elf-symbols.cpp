// Names and instruction set taken from the file of the context's first
// symbol: new-ABI register names for ELF64 and n32 files, MIPS16 code for a
// symbol whose other byte marks it.
#include <gtest/gtest.h>

#include "jorb/elf/elf.h"
#include "opcodes/tests/dis-capture.h"

namespace {

using opcodes_test::Capture;

struct ElfFile {
  jorb_target target{};
  elf_obj_tdata tdata{};
  jorb handle{};
  elf_symbol_type symbol{};
  asymbol *table[1];

  ElfFile(unsigned char elf_class, std::uint32_t flags, unsigned char other) {
    target.flavour = jorb_target_elf_flavour;
    target.byteorder = JORB_ENDIAN_LITTLE;
    handle.xvec = &target;
    handle.tdata = &tdata;
    tdata.elf_header[0].e_ident[EI_CLASS] = elf_class;
    tdata.elf_header[0].e_flags = flags;
    symbol.symbol.the_jorb = &handle;
    symbol.symbol.name = "f";
    symbol.internal_elf_sym.st_other = other;
    table[0] = &symbol.symbol;
  }

  void attach(Capture &cap) {
    cap.ctx.file_flavour = jorb_target_elf_flavour;
    cap.ctx.symbol_table = table;
    cap.ctx.symbol_count = 1;
  }
};

TEST(MipsElfSymbols, NewAbiNamesForElf64AndN32) {
  struct Case {
    unsigned char elf_class;
    std::uint32_t flags;
    const char *text;
  };
  const Case cases[] = {
      {ELFCLASS32, 0x00000000, "addu\tt0,t0,t1"},
      {ELFCLASS32, 0x00000020, "addu\ta4,a4,a5"},
      {ELFCLASS64, 0x00000000, "addu\ta4,a4,a5"},
  };
  for (const Case &c : cases) {
    ElfFile file(c.elf_class, c.flags, 0);
    Capture cap;
    file.attach(cap);
    cap.set_words(0, {0x01094021});
    cap.one(0);
    EXPECT_EQ(cap.text, c.text);
  }
  // An option still wins over the file.
  ElfFile file(ELFCLASS64, 0, 0);
  Capture cap;
  file.attach(cap);
  cap.ctx.printer_options = "gpr-names=32";
  cap.set_words(0, {0x01094021});
  cap.one(0);
  EXPECT_EQ(cap.text, "addu\tt0,t0,t1");
}

TEST(MipsElfSymbols, Mips16SymbolSelectsMips16) {
  ElfFile file(ELFCLASS32, 0, 0xF0);
  Capture cap;
  file.attach(cap);
  cap.set_halfwords(0x400000, {0x6500, 0x6500});
  EXPECT_EQ(cap.one(0x400000), 2);
  EXPECT_EQ(cap.text, "nop");
  // Without the mark, or without ELF flavour, the same bytes are one word.
  file.symbol.internal_elf_sym.st_other = 0;
  EXPECT_EQ(cap.one(0x400000), 4);
  EXPECT_EQ(cap.text, "daddiu\tzero,t0,25856");
  file.symbol.internal_elf_sym.st_other = 0xF0;
  cap.ctx.file_flavour = jorb_target_unknown_flavour;
  EXPECT_EQ(cap.one(0x400000), 4);
}

// A first symbol of a non-ELF file tells nothing.
TEST(MipsElfSymbols, NonElfSymbolIsIgnored) {
  ElfFile file(ELFCLASS64, 0x20, 0xF0);
  file.target.flavour = jorb_target_srec_flavour;
  Capture cap;
  file.attach(cap);
  cap.set_words(0, {0x01094021});
  EXPECT_EQ(cap.one(0), 4);
  EXPECT_EQ(cap.text, "addu\tt0,t0,t1");
}

}  // namespace
