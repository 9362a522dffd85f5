// Stabs-in-ELF fixtures: a table of stab entries written as llvm-mc data
// directives into ".stab" and ".stabstr" of an m68k object, with a little
// code and data for the stabs to describe.
#pragma once

#include <string>
#include <vector>

#include "brix/readers/tests/fixture.h"

namespace readers_test {

struct stab_row {
  std::string text;
  unsigned type;
  int desc;
  long value;
};

// Assembles the stabs (after the per-object header that names the first
// string) with TEXT_BYTES of code and the data symbols of DATA (assembly
// lines placed in ".data") into DIR/NAME.o; the object's path.
inline std::string assemble_stabs(const tesk_testing::ScratchDir &dir, const std::string &name,
                                  const std::vector<stab_row> &rows, int text_bytes = 16,
                                  const std::string &data = "") {
  std::string strings = "\\000";
  std::vector<long> offsets;
  long size = 1;
  for (const stab_row &r : rows) {
    offsets.push_back(r.text.empty() ? 0 : size);
    if (!r.text.empty()) {
      for (char c : r.text) {
        if (c == '"' || c == '\\')
          strings += '\\';
        strings += c;
      }
      strings += "\\000";
      size += long(r.text.size()) + 1;
    }
  }
  std::string s = "\t.text\n";
  for (int i = 0; i < text_bytes / 2; ++i)
    s += "\t.short 0x4e71\n";
  s += "\t.data\n" + data;
  s += "\t.section .stab,\"\",@progbits\n";
  s += "\t.long 1\n\t.byte 0,0\n\t.short " + std::to_string(rows.size()) + "\n\t.long " +
       std::to_string(size) + "\n";
  for (std::size_t i = 0; i < rows.size(); ++i)
    s += "\t.long " + std::to_string(offsets[i]) + "\n\t.byte " + std::to_string(rows[i].type) +
         ",0\n\t.short " + std::to_string(rows[i].desc) + "\n\t.long " +
         std::to_string(rows[i].value) + "\n";
  s += "\t.section .stabstr,\"\",@progbits\n\t.ascii \"" + strings + "\"\n";
  std::string source = dir.write(name + ".s", s);
  std::string object = dir.file(name + ".o");
  auto r = tesk_testing::run("/usr/bin/env",
                             {"llvm-mc", "-triple=m68k-unknown-elf", "-filetype=obj", source, "-o",
                              object});
  EXPECT_EQ(r.status, 0) << r.err;
  return object;
}

// Two source files: prog.c with types, a global, a function with a block,
// and lib.c that includes the header prog.c included and excludes it.
inline const std::vector<stab_row> &stabs_program_rows() {
  static const std::vector<stab_row> rows = {
      {"/work/src/", 0x64, 0, 0},
      {"prog.c", 0x64, 0, 0},
      {"int:t1=r1;-2147483648;2147483647;", 0x80, 0, 0},
      {"defs.h", 0x82, 0, 77},
      {"point:T(1,1)=s8x:1,0,32;y:1,32,32;;", 0x80, 0, 0},
      {"", 0xa2, 0, 0},
      {"color:T3=eRED:0,GREEN:5,BLUE:6,;", 0x80, 0, 0},
      {"origin:G(1,1)", 0x20, 0, 0},
      {"counter:S1", 0x26, 0, 8},
      {"main:F1", 0x24, 0, 0},
      {"argc:p1", 0xa0, 0, 8},
      {"", 0x44, 10, 0},
      {"i:1", 0x80, 0, -4},
      {"", 0xc0, 1, 0},
      {"j:1", 0x80, 0, -8},
      {"", 0xc0, 2, 2},
      {"", 0x44, 11, 2},
      {"", 0x44, 12, 6},
      {"", 0xe0, 2, 8},
      {"", 0xe0, 1, 10},
      {"", 0x24, 0, 10},
      {"", 0x64, 0, 10},
      {"lib.c", 0x64, 0, 10},
      {"defs.h", 0xc2, 0, 77},
      {"helper:f1", 0x24, 0, 10},
      {"", 0x44, 20, 0},
      {"", 0x24, 0, 6},
      {"", 0x64, 0, 16},
  };
  return rows;
}

}  // namespace readers_test
