// A DWARF 1 fixture: ".debug" entries and a ".line" table written as
// llvm-mc data directives into an m68k object, references computed by the
// assembler from labels.
#pragma once

#include <string>

#include "brix/readers/tests/fixture.h"

namespace readers_test {

// The unit prog.c: a typedef, a self-referencing structure, an
// enumeration, two globals (one an array of char), main with a parameter
// and a lexical block, an opaque structure and a padding entry; lines 10-12
// and an end-of-sequence entry.
inline const char *const dwarf1_unit_source = R"(
	.text
	.rept 8
	.short 0x4e71
	.endr
	.section .debug,"",@progbits
.Ldebug:
.Lcu:	.long .Lcu_e-.Lcu
	.short 0x11
	.short 0x0012
	.long .Lend-.Ldebug
	.short 0x0038
	.asciz "prog.c"
	.short 0x0111
	.long 0
	.short 0x0121
	.long 16
	.short 0x0136
	.long 2
	.short 0x0106
	.long 0
	.short 0x01b8
	.asciz "host:/work/src"
	.short 0x0258
	.asciz "Zunt C 2.95"
.Lcu_e:
.Ltd:	.long .Ltd_e-.Ltd
	.short 0x16
	.short 0x0038
	.asciz "myint"
	.short 0x0055
	.short 7
.Ltd_e:
.Lnode:	.long .Lnode_e-.Lnode
	.short 0x13
	.short 0x0012
	.long .Lcolor-.Ldebug
	.short 0x0038
	.asciz "node"
	.short 0x00b6
	.long 8
.Lnode_e:
.Lm1:	.long .Lm1_e-.Lm1
	.short 0x0d
	.short 0x0038
	.asciz "value"
	.short 0x0055
	.short 7
	.short 0x0023
	.short 5
	.byte 4
	.long 0
.Lm1_e:
.Lm2:	.long .Lm2_e-.Lm2
	.short 0x0d
	.short 0x0038
	.asciz "next"
	.short 0x0083
	.short 5
	.byte 1
	.long .Lnode-.Ldebug
	.short 0x0023
	.short 5
	.byte 4
	.long 4
.Lm2_e:
.Lcolor: .long .Lcolor_e-.Lcolor
	.short 0x04
	.short 0x0038
	.asciz "color"
	.short 0x00b6
	.long 4
	.short 0x00f4
	.long .Lel_e-.Lel
.Lel:	.long 6
	.asciz "BLUE"
	.long 5
	.asciz "GREEN"
	.long 0
	.asciz "RED"
.Lel_e:
.Lcolor_e:
.Lorigin: .long .Lorigin_e-.Lorigin
	.short 0x07
	.short 0x0038
	.asciz "origin"
	.short 0x0072
	.long .Lnode-.Ldebug
	.short 0x0023
	.short 5
	.byte 3
	.long 0x1000
.Lorigin_e:
.Larr:	.long .Larr_e-.Larr
	.short 0x01
	.short 0x00a3
	.short .Lsub_e-.Lsub
.Lsub:	.byte 0
	.short 7
	.long 0
	.long 9
	.byte 8
	.short 0x0055
	.short 1
.Lsub_e:
.Larr_e:
.Lbuf:	.long .Lbuf_e-.Lbuf
	.short 0x07
	.short 0x0038
	.asciz "buf"
	.short 0x0072
	.long .Larr-.Ldebug
	.short 0x0023
	.short 5
	.byte 3
	.long 0x1010
.Lbuf_e:
.Lmain:	.long .Lmain_e-.Lmain
	.short 0x06
	.short 0x0012
	.long .Lopaque-.Ldebug
	.short 0x0038
	.asciz "main"
	.short 0x0055
	.short 7
	.short 0x0111
	.long 0
	.short 0x0121
	.long 16
.Lmain_e:
.Largc:	.long .Largc_e-.Largc
	.short 0x05
	.short 0x0038
	.asciz "argc"
	.short 0x0055
	.short 7
	.short 0x0023
	.short 11
	.byte 2
	.long 14
	.byte 4
	.long 8
	.byte 7
.Largc_e:
.Lblk:	.long .Lblk_e-.Lblk
	.short 0x0b
	.short 0x0012
	.long .Lopaque-.Ldebug
	.short 0x0111
	.long 4
	.short 0x0121
	.long 12
.Lblk_e:
.Li:	.long .Li_e-.Li
	.short 0x0c
	.short 0x0038
	.asciz "i"
	.short 0x0055
	.short 7
	.short 0x0023
	.short 11
	.byte 2
	.long 14
	.byte 4
	.long -4
	.byte 7
.Li_e:
.Lopaque: .long .Lopaque_e-.Lopaque
	.short 0x13
	.short 0x0038
	.asciz "opaque"
.Lopaque_e:
	.long 4
.Lend:
	.section .line,"",@progbits
	.long 48
	.long 0
	.long 10
	.short 0xffff
	.long 0
	.long 11
	.short 0xffff
	.long 4
	.long 12
	.short 0xffff
	.long 8
	.long 0
	.short 0xffff
	.long 16
)";

// Assembles SOURCE into DIR/NAME.o; the object's path.
inline std::string assemble(const tesk_testing::ScratchDir &dir, const std::string &name,
                            const std::string &source) {
  std::string path = dir.write(name + ".s", source);
  std::string object = dir.file(name + ".o");
  auto r = tesk_testing::run("/usr/bin/env", {"llvm-mc", "-triple=m68k-unknown-elf",
                                              "-filetype=obj", path, "-o", object});
  EXPECT_EQ(r.status, 0) << r.err;
  return object;
}

}  // namespace readers_test
