// A relocatable m68k object with DWARF 2 and a ".stab" whose values are
// relocated against the functions: both readers go through the relocator
// on one handle.
#pragma once

#include <string>

#include "brix/readers/tests/fixture.h"

namespace readers_test {

// The program of the reader tests, compiled to assembly in DIR with a stab
// section appended and assembled; the object's path.
inline std::string dwarf_with_relocated_stabs(const tesk_testing::ScratchDir &dir) {
  dir.write("defs.h", "#define DEFVAL 3\n");
  dir.write("both.c", program_source);
  tesk_testing::RunOptions in_dir;
  in_dir.cwd = dir.path();
  auto compiled = tesk_testing::run("/usr/bin/env",
                                    {"clang", "--target=m68k-elf", "-gdwarf-2", "-O0",
                                     "-fno-asynchronous-unwind-tables", "-S", "both.c", "-o", "both.s"},
                                    in_dir);
  EXPECT_EQ(compiled.status, 0) << compiled.err;
  std::string assembly = tesk_testing::read_file(dir.file("both.s"));
  assembly +=
      "\t.section .stab,\"\",@progbits\n"
      "\t.long 1\n\t.byte 0,0\n\t.short 4\n\t.long 18\n"
      "\t.long 1\n\t.byte 0x64,0\n\t.short 0\n\t.long main\n"
      "\t.long 8\n\t.byte 0x24,0\n\t.short 0\n\t.long main\n"
      "\t.long 0\n\t.byte 0x44,0\n\t.short 22\n\t.long 0\n"
      "\t.long 0\n\t.byte 0x24,0\n\t.short 0\n\t.long add\n"
      "\t.section .stabstr,\"\",@progbits\n"
      "\t.asciz \"\"\n\t.asciz \"both.c\"\n\t.asciz \"main:F1\"\n\t.asciz \"int:t1=r1;0;-1;\"\n";
  std::string source = dir.write("both-stabs.s", assembly);
  std::string object = dir.file("both-stabs.o");
  auto assembled = tesk_testing::run("/usr/bin/env", {"llvm-mc", "-triple=m68k-unknown-elf",
                                                      "-filetype=obj", source, "-o", object});
  EXPECT_EQ(assembled.status, 0) << assembled.err;
  return object;
}

}  // namespace readers_test
