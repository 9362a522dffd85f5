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
inline std::string assemble_stabs(const tesk_testing::TempDir &dir, const std::string &name,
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

}  // namespace readers_test
