// The m68k printer: encodings and the text and length they give, by
// addressing mode, by processor and by instruction family; reads and their
// failures; and the decoding rules over small tables of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "opcodes/tests/m68k-capture.h"

namespace {

using m68k_test::Capture;

// One decoding and what it must give. The words may outnumber what the decoder consumes: {0x0C40,
// 0x0005} with length 2 says that the row was refused and the second word left alone. A refused
// word is expected as its value in octal with a leading zero, so 0x0C40 becomes "06100".
struct Case {
  std::vector<std::uint16_t> words;
  const char *text;
  // In bytes, not words, and counted from the start of the instruction. An instruction of one
  // opcode word and two extension words gives 6.
  int length;
};

// Each case is placed at 0x1000, where the symbol "start" begins.
void check(unsigned long machine, const std::vector<Case> &cases) {
  // Each case gets a Capture of its own, so text, recorded reads and error counts can't leak from
  // one case into the next. The checks are EXPECT rather than ASSERT, so a failing case doesn't
  // hide the ones after it.
  for (const Case &c : cases) {
    Capture cap(machine);
    // The symbol must be in place before the decoding, because the address text is built while the
    // instruction is printed. With it, a target of 0x1012 comes out as "0x1012 <start+0x12>".
    cap.symbols[0x1000] = "start";
    const int len = cap.words(0x1000, c.words);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(cap.text, c.text);
    EXPECT_EQ(len, c.length);
    // The words given must be enough. A row that asks for an extension word the case doesn't
    // supply shows up here, even where text and length happen to agree.
    EXPECT_EQ(cap.read_errors, 0);
  }
}

// Branch displacements count from the word after the opcode. 0x6000 0x0010 at 0x1000 gives 0x1000
// + 2 + 0x10 = 0x1012, and the byte 0xFE in 0x60FE is -2, which leads back to 0x1000. A zero count
// field in addq means eight, hence "#8" for 0x5088. A control register code without a name is
// printed in decimal: 0xC04 is 3076.
TEST(M68kDis, PlainInstructions) {
  // The register list of moveml is read in two directions. Before a predecrement the highest bit
  // is %d0, so 0xF0C0 is %d0-%d3/%a0-%a1; elsewhere bit 0 is %d0, and the same list is 0x030F.
  // Ranges run on from data into address registers, so 0x81FF prints as %d0-%a0/%sp, and an empty
  // list prints as #0.
  check(0, {
               {{0x4E71}, "nop", 2},
               {{0x4E75}, "rts", 2},
               {{0x7001}, "moveq #1,%d0", 2},
               {{0x70FF}, "moveq #-1,%d0", 2},
               {{0x4E56, 0xFFF8}, "linkw %fp,#-8", 4},
               {{0x4808, 0xFFFF, 0xFFF0}, "linkl %a0,#-16", 6},
               {{0x6000, 0x0010}, "braw 0x1012 <start+0x12>", 4},
               {{0x60FE}, "bras 0x1000 <start>", 2},
               {{0x60FF, 0x0000, 0x0010}, "bral 0x1012 <start+0x12>", 6},
               {{0x6702}, "beqs 0x1004 <start+0x4>", 2},
               {{0x51C8, 0xFFFE}, "dbf %d0,0x1000 <start>", 4},
               {{0x2F2E, 0x0008}, "movel %fp@(8),%sp@-", 4},
               {{0x4E7B, 0x0801}, "movec %d0,%vbr", 4},
               {{0x4E7A, 0x1806}, "movec %urp,%d1", 4},
               {{0x4E7A, 0x0C04}, "movec 3076,%d0", 4},
               {{0xFFFF}, "0177777", 2},
               {{0x0680, 0x0000, 0x0005}, "addil #5,%d0", 6},
               {{0x5280}, "addql #1,%d0", 2},
               {{0x5088}, "addql #8,%a0", 2},
               {{0xD380}, "addxl %d0,%d1", 2},
               {{0xD389}, "addxl %a1@-,%a1@-", 2},
               {{0xE588}, "lsll #2,%d0", 2},
               {{0xE1B9}, "roll %d0,%d1", 2},
               {{0xE7D0}, "rolw %a0@", 2},
               {{0x48E7, 0xF0C0}, "moveml %d0-%d3/%a0-%a1,%sp@-", 4},
               {{0x4CDF, 0x030F}, "moveml %sp@+,%d0-%d3/%a0-%a1", 4},
               {{0x48D0, 0x0000}, "moveml #0,%a0@", 4},
               {{0x48D0, 0x81FF}, "moveml %d0-%a0/%sp,%a0@", 4},
               {{0x0148, 0x0004}, "movepl %a0@(4),%d0", 4},
               {{0x01C9, 0xFFFE}, "movepl %d0,%a1@(-2)", 4},
               {{0xC141}, "exg %d0,%d1", 2},
               {{0x4840}, "swap %d0", 2},
               {{0x4848}, "bkpt #0", 2},
               {{0x4E4F}, "trap #15", 2},
               {{0x57C0}, "seq %d0", 2},
               {{0x023C, 0x00FE}, "andib #-2,%ccr", 4},
               {{0x46FC, 0x2700}, "movew #9984,%sr", 4},
               {{0x40C0}, "movew %sr,%d0", 2},
               {{0x4E60}, "movel %a0,%usp", 2},
               {{0x4AFC}, "illegal", 2},
               {{0x4E74, 0x0004}, "rtd #4", 4},
               {{0x8340, 0x0005}, "pack %d0,%d1,#5", 4},
               {{0x838A, 0xFFFF}, "unpk %a2@-,%a1@-,#-1", 4},
               {{0x0108, 0x0010}, "movepw %a0@(16),%d0", 4},
               {{0x4E40}, "trap #0", 2},
               {{0x54FA, 0x0001}, "trapccw #1", 4},
               {{0x51FC}, "trapf", 2},
           });
}

// Every mode of a source operand, and the extension words it takes.
TEST(M68kDis, AddressingModes) {
  // Bit 8 of the index word picks the format. Without it, 0xA2FE is brief: %a2, word size, scale
  // 2, displacement -2 printed as fffffffe. With it, 0x9B33 is full: a long base displacement and
  // a long outer one follow, so the length is 2 + 2 + 4 + 4 = 12. Source extension words come
  // before those of the destination, and two full operands of ten bytes each give the 22-byte
  // case.
  check(
      0,
      {
          {{0x2001}, "movel %d1,%d0", 2},
          {{0x2009}, "movel %a1,%d0", 2},
          {{0x2010}, "movel %a0@,%d0", 2},
          {{0x2018}, "movel %a0@+,%d0", 2},
          {{0x2020}, "movel %a0@-,%d0", 2},
          {{0x2028, 0xFFFE}, "movel %a0@(-2),%d0", 4},
          // Brief index words: size, scale, negative displacement.
          {{0x2030, 0x1804}, "movel %a0@(00000004,%d1:l),%d0", 4},
          {{0x2030, 0xA2FE}, "movel %a0@(fffffffe,%a2:w:2),%d0", 4},
          {{0x2030, 0x7E00}, "movel %a0@(00000000,%d7:l:8),%d0", 4},
          // Full index words: base and index suppressed, base and outer
          // displacements of each size, pre- and postindexed.
          {{0x2030, 0x0180}, "movel @(00000000,%d0:w),%d0", 4},
          {{0x2030, 0x01E0, 0x0008}, "movel @(00000008),%d0", 6},
          {{0x2030, 0x0920, 0x0010}, "movel %a0@(00000010,%d0:l),%d0", 6},
          {{0x2030, 0x9B33, 0x1234, 0x5678, 0x0000, 0x0004},
           "movel %a0@(12345678,%a1:l:2)@(00000004),%d0",
           12},
          {{0x2030, 0x9B37, 0x0000, 0x0010, 0x0000, 0x0020},
           "movel %a0@(00000010)@(00000020,%a1:l:2),%d0",
           12},
          {{0x2030, 0x0171, 0x0000, 0x0010}, "movel %a0@(00000010)@(00000000),%d0", 8},
          {{0x2030, 0x0112, 0x0010}, "movel %a0@(00000000,%d0:w)@(00000010),%d0", 6},
          // Absolute short (sign-extended) and long.
          {{0x2038, 0x8000}, "movel 0xffff8000 <start+0xffff7000>,%d0", 4},
          {{0x2039, 0x0001, 0x0000}, "movel 0x10000 <start+0xf000>,%d0", 6},
          // Relative to the extension word's address.
          {{0x203A, 0xFFFE}, "movel %pc@(0x1000 <start>),%d0", 4},
          {{0x41FA, 0x000A}, "lea %pc@(0x100c <start+0xc>),%a0", 4},
          {{0x203B, 0x0804}, "movel %pc@(0x1006 <start+0x6>,%d0:l),%d0", 4},
          {{0x203B, 0x01A0, 0x0010}, "movel %zpc@(00000010,%d0:w),%d0", 6},
          {{0x203B, 0x01E2, 0x0010, 0x0004}, "movel %zpc@(00000010)@(00000004),%d0", 8},
          {{0x203B, 0x0926, 0x0010, 0x0000},
           "movel %pc@(0x1012 <start+0x12>)@(00000000,%d0:l),%d0",
           8},
          {{0x4EFB, 0x0004}, "jmp %pc@(0x1006 <start+0x6>,%d0:w)", 4},
          // Immediates of each size.
          {{0x103C, 0x00FF}, "moveb #-1,%d0", 4},
          {{0x303C, 0x8000}, "movew #-32768,%d0", 4},
          {{0x203C, 0x1234, 0x5678}, "movel #305419896,%d0", 6},
          {{0xF23C, 0x4400, 0x3F80, 0x0000}, "fmoves #1,%fp0", 8},
          {{0xF23C, 0x5400, 0xC004, 0x0000, 0x0000, 0x0000}, "fmoved #-2.5,%fp0", 12},
          {{0xF23C, 0x4800, 0x3FFF, 0x0000, 0xC000, 0x0000, 0x0000, 0x0000},
           "fmovex #1.5,%fp0",
           16},
          {{0xF23C, 0x4800, 0x7FFF, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000},
           "fmovex #inf,%fp0",
           16},
          {{0xF23C, 0x4C00, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000}, "fmovep #0,%fp0", 16},
          // Destinations, and both operands with extension words.
          {{0x20BC, 0x0000, 0x0005}, "movel #5,%a0@", 6},
          {{0x21BC, 0x0000, 0x0005, 0x0010}, "movel #5,%a0@(00000010,%d0:w)", 8},
          {{0x23FC, 0x0000, 0x0005, 0x0001, 0x0000}, "movel #5,0x10000 <start+0xf000>", 10},
          {{0x21B0, 0x0133, 0x0000, 0x0001, 0x0000, 0x0002, 0x0133, 0x0000, 0x0003, 0x0000, 0x0004},
           "movel %a0@(00000001,%d0:w)@(00000002),%a0@(00000003,%d0:w)@(00000004)",
           22},
          // Modes 7.5 to 7.7 are no operand: the word in octal.
          {{0x203D}, "020075", 2},
          {{0x203F}, "020077", 2},
          // An immediate where the instruction takes none.
          {{0x4ABC, 0x0000, 0x0000}, "tstl #0", 6},
      });
}

// One Capture serves three decodings here. Text and targets are cleared before each, while the
// symbol stays, so the second can still name "table". The first target is the extension word's
// address plus the displacement: 0x1FF2 + 0xE = 0x2000.
TEST(M68kDis, PcRelativeTargetsGoThroughTheAddressPrinter) {
  Capture cap;
  cap.symbols[0x2000] = "table";
  cap.words(0x1FF0, {0x41FA, 0x000E});
  EXPECT_EQ(cap.text, "lea %pc@(0x2000 <table>),%a0");
  // Comparing the whole vector also proves that the address went through the callback exactly
  // once, not merely that the right digits were printed.
  EXPECT_EQ(cap.targets, std::vector<jorb_vma>{0x2000});
  cap.words(0x1FF0, {0x6100, 0x0020});
  EXPECT_EQ(cap.text, "bsrw 0x2012 <table+0x12>");
  // The sum wraps within 32 bits.
  cap.words(0xFFFFFFF0, {0x6100, 0x0020});
  // 0xFFFFFFF0 + 2 + 0x20 is 0x100000012, which must be cut to 0x12. An address type wider than 32
  // bits would otherwise keep the carry.
  EXPECT_EQ(cap.targets, std::vector<jorb_vma>{0x12});
}

// One instruction word under each processor choice.
// The rows each processor family has of its own: what the ColdFire lacks,
// the 68000's tests, the memory-management unit's registers one by one,
// the floating-point control registers, and a floating-point coprocessor
// at another id.
TEST(M68kDis, EachFamilysOwnRows) {
  // Several entries come in pairs with the same operation and a different operand mode, one
  // accepted and one refused: 0x57C0 is seq on %d0, while 0x57D0, the same on %a0@, falls back to
  // octal. Loosening the mask of a ColdFire row would turn the octal lines into instructions.
  check(jorb_mach_mcf5200, {
                               {{0x57C0}, "seq %d0", 2},
                               {{0x57D0}, "053720", 2},  // only into a data register
                               {{0x4480}, "negl %d0", 2},
                               {{0x4490}, "042220", 2},
                               {{0x46C0}, "movew %d0,%sr", 2},
                               {{0x46FC, 0x2700}, "movew #9984,%sr", 4},
                               {{0x46D0}, "043320", 2},
                               {{0x42C0}, "movew %ccr,%d0", 2},
                               {{0x42D0}, "041320", 2},
                               {{0x0150}, "bchg %d0,%a0@", 2},
                               {{0x4290}, "clrl %a0@", 2},
                               {{0xB2C8}, "0131310", 2},  // cmpa.w is the 5407's
                               {{0x0C40, 0x0005}, "06100", 2},
                           });
  // 0xB2C8 and 0x0C40 are the words refused just above for the 5200. Together the two lists pin
  // down which processor each row belongs to, so keep them in step.
  check(jorb_mach_mcf5407, {
                               {{0xB2C8}, "cmpaw %a0,%a1", 2},
                               {{0x0C40, 0x0005}, "cmpiw #5,%d0", 4},
                               {{0x4AD0}, "tas %a0@", 2},
                           });
  // Addressing modes an instruction does not allow are still printed as
  // what they encode.
  check(jorb_mach_m68000, {
                              {{0x4A90}, "tstl %a0@", 2},
                              {{0x4ABA, 0x0008}, "tstl %pc@(0x100a <start+0xa>)", 4},
                              {{0x0C50, 0x0005}, "cmpiw #5,%a0@", 4},
                          });
  // The coprocessor id sits in bits 11 to 9 of the first word: 0xF27C holds 1 and prints a bare
  // "ftrapeq", 0xF47C holds 2 and is labelled. The blank after "(cpid=2)" is part of the expected
  // text even where no operand follows. In 0xB800, bits 12 to 10 are 110, two registers, which
  // makes the name fmoveml instead of fmovel.
  check(jorb_mach_m68020, {
                              {{0x4ABA, 0x0008}, "tstl %pc@(0x100a <start+0xa>)", 4},
                              {{0x4A48}, "tstw %a0", 2},
                              {{0x0C7A, 0x0005, 0x0010}, "cmpiw #5,%pc@(0x1014 <start+0x14>)", 6},
                              {{0xF208, 0xA400}, "fmovel %fpiar,%a0", 4},
                              {{0xF200, 0x9000}, "fmovel %d0,%fpcr", 4},
                              {{0xF210, 0xB800}, "fmoveml %fpsr/%fpcr,%a0@", 4},
                              {{0xF220, 0xE810}, "fmovemx %d1,%a0@-", 4},
                              {{0xF47C, 0x0001}, "ftrapeq (cpid=2) ", 4},
                              {{0xF27C, 0x0001}, "ftrapeq", 4},
                              {{0xF480, 0x0000}, "fnop (cpid=2) ", 4},
                          });
  // The two pflush words differ in bit 3 alone. 0x3893 carries function code 3, which the narrower
  // 68030 row can hold; 0x389B carries 11, which needs a fourth bit and so is left to the 68851
  // row. In both, bits 7 to 5 give the mask, #4.
  check(jorb_mach_m68030, {
                              {{0xF010, 0x4200}, "pmove %tc,%a0@", 4},
                              {{0xF010, 0x4C00}, "pmove %a0@,%crp", 4},
                              {{0xF010, 0x0800}, "pmove %a0@,%tt0", 4},
                              {{0xF010, 0x4D00}, "pmovefd %a0@,%crp", 4},
                              {{0xF010, 0x6200}, "pmove %psr,%a0@", 4},
                              {{0xF010, 0x3893}, "pflush #3,#4,%a0@", 4},
                              // The 68851 rows stay in reach for a 68030 with one.
                              {{0xF010, 0x389B}, "pflush #11,#4,%a0@", 4},
                              {{0xF010, 0x5000}, "pmove %a0@,%cal", 4},
                              {{0xF010, 0x720C}, "pmove %bad3,%a0@", 4},
                              {{0xF010, 0x6600}, "pmove %pcsr,%a0@", 4},
                          });
}

// The same words recur under different processors on purpose, since the meaning of a word changes
// with the level. 0x49C0 is lea up to the 68010 and extbl from the 68020; 0xF418 is a coprocessor
// faddx on the 68020 and cinva on the 68040. A change to one row's processor set should be checked
// against all the lists here.
TEST(M68kDis, ProcessorLevels) {
  // On the 68000 a displacement byte of 0xFF is plainly -1, so 0x60FF branches to 0x1002 - 1 =
  // 0x1001 and takes two bytes. Where long branches exist, as in PlainInstructions, the same byte
  // announces a 32-bit displacement.
  check(jorb_mach_m68000, {
                              {{0x60FF, 0x0000}, "bras 0x1001 <start+0x1>", 2},
                              {{0x4E7B, 0x0801}, "047173", 2},
                              {{0x49C0}, "lea %d0,%a4", 2},
                              {{0x4E74, 0x0004}, "047164", 2},
                              {{0x42C0}, "041300", 2},
                              {{0xF200, 0x0422}, "faddx %fp1,%fp0", 4},
                              {{0xF000, 0x4000}, "pmove %d0,%tc", 4},
                          });
  check(jorb_mach_m68010, {
                              {{0x4E74, 0x0004}, "rtd #4", 4},
                              {{0x42C0}, "movew %ccr,%d0", 2},
                              {{0x4E7A, 0x0801}, "movec %vbr,%d0", 4},
                              {{0x49C0}, "lea %d0,%a4", 2},
                          });
  // The second word of a long multiply or divide holds one register in bits 14 to 12, another in
  // bits 2 to 0, and the sign in bit 11. 0x1801 is therefore signed with %d1 in both places, and
  // both are printed although they are equal.
  check(jorb_mach_m68020, {
                              {{0x49C0}, "extbl %d0", 2},
                              {{0x4C40, 0x1801}, "divsll %d0,%d1,%d1", 4},
                              {{0x4C00, 0x1C02}, "mulsl %d0,%d2,%d1", 4},
                              {{0x06D0, 0x0003}, "callm #3,%a0@", 4},
                              {{0x06C8}, "rtm %a0", 2},
                              {{0xF418, 0x0022}, "faddx (cpid=2) %fp0,%fp0", 4},
                          });
  check(jorb_mach_m68030, {
                              {{0x06D0, 0x0003}, "03320", 2},
                              {{0xF000, 0x4100}, "pmovefd %d0,%tc", 4},
                              {{0xF000, 0x0800}, "pmove %d0,%tt0", 4},
                              {{0xF000, 0x0E00}, "pmove %tt1,%d0", 4},
                          });
  // Bits 7 and 6 of the cache instructions choose the cache: 00 in 0xF418 is nc, 01 in 0xF449 is
  // dc, 11 in 0xF4F8 is bc. Bit 5 separates cpush from cinv. 0xF5C8 is refused here and accepted
  // as plpar in the 68060 list that follows.
  check(jorb_mach_m68040, {
                              {{0xF418}, "cinva nc", 2},
                              {{0xF4F8}, "cpusha bc", 2},
                              {{0xF449}, "cinvl dc,%a1@", 2},
                              {{0xF469}, "cpushl dc,%a1@", 2},
                              {{0xF548}, "ptestw %a0@", 2},
                              {{0xF620, 0x9000}, "move16 %a0@+,%a1@+", 4},
                              {{0xF608, 0x0001, 0x0000}, "move16 0x10000 <start+0xf000>,%a0@+", 6},
                              {{0xF200, 0x0462}, "fsaddx %fp1,%fp0", 4},
                              {{0xF5C8}, "0172710", 2},
                          });
  check(jorb_mach_m68060, {
                              {{0xF5C8}, "plpar %a0@", 2},
                              {{0xF588}, "plpaw %a0@", 2},
                              {{0xF800, 0x01C0, 0x0005}, "lpstop #5", 6},
                          });
  // CPU32 (like an unknown machine) takes every processor's rows.
  check(jorb_mach_cpu32, {
                             {{0x4AFA}, "bgnd", 2},
                             {{0xF800, 0x0940}, "tblsw %d0,%d0", 4},
                             {{0xF801, 0x0C40}, "tblsnw %d1,%d0,%d0", 4},
                             {{0xF800, 0x01C0, 0x0005}, "lpstop #5", 6},
                             {{0x4AC8}, "halt", 2},
                         });
  // Only one direction of movec exists for this ColdFire: 0x4E7B, to the control register,
  // decodes, and 0x4E7A, from it, does not. The divide word 0x4C40 is refused as well, in contrast
  // with the 5206e below.
  check(jorb_mach_mcf5200, {
                               {{0x4E7A, 0x0801}, "047172", 2},
                               {{0x4E7B, 0x1801}, "movec %d1,%vbr", 4},
                               {{0x0690, 0x0000, 0x0005}, "addil #5,%d0", 6},
                               {{0x0290, 0x0000, 0x0005}, "01220", 2},
                               {{0xA188}, "0120610", 2},
                               {{0x4AC8}, "halt", 2},
                               {{0x4ACC}, "pulse", 2},
                               {{0x4C40, 0x1801}, "046100", 2},
                               {{0xFBC0, 0x0003}, "wdebug %d0", 4},
                           });
  // 0x4C40 0x1801, which is divsll on the 68020, reads as remsl here. In the second word of mac,
  // bits 6 and 7 choose the upper halves, bits 10 and 9 the shift, bit 11 long operands and bit 8
  // the subtracting form. So 0x0640 is %d1u with ">>", and 0x02C0 is both upper halves with "<<".
  // With a memory operand, bit 5 adds the "m" of macmw.
  check(jorb_mach_mcf5206e, {
                                {{0x4C40, 0x1801}, "remsl %d0,%d1,%d1", 4},
                                {{0x4C40, 0x1002}, "remul %d0,%d2,%d1", 4},
                                {{0xA188}, "movel %acc,%a0", 2},
                                {{0xA900}, "movel %d0,%macsr", 2},
                                {{0xA9C0}, "movel %macsr,%ccr", 2},
                                {{0xAD80}, "movel %mask,%d0", 2},
                                {{0xA241, 0x0000}, "macw %d1l,%a1l", 4},
                                {{0xA241, 0x0640}, "macw %d1u,%a1l,>>", 4},
                                {{0xA241, 0x02C0}, "macw %d1u,%a1u,<<", 4},
                                {{0xA241, 0x0800}, "macl %d1,%a1", 4},
                                {{0xA241, 0x0100}, "msacw %d1l,%a1l", 4},
                                {{0xA290, 0xB2C3}, "macw %d3u,%a3u,<<,%a0@,%d1", 4},
                                {{0xA290, 0xB0A3}, "macmw %d3l,%a3u,%a0@,%d1", 4},
                                {{0xA2D8, 0x3903}, "msacl %d3,%d3,%a0@+,%a1", 4},
                                {{0x7140}, "070500", 2},
                            });
  // 0x7140 is mvsw here, and the 5206e list expects octal for it. The value of mov3ql comes from
  // bits 11 to 9 of the word: 001 in 0xA340 gives #1, and 111 in 0xAF50 gives #7.
  check(jorb_mach_mcf5407, {
                               {{0xA340}, "mov3ql #1,%d0", 2},
                               {{0xAF50}, "mov3ql #7,%a0@", 2},
                               {{0xA140}, "0120500", 2},
                               {{0x7182}, "mvzb %d2,%d0", 2},
                               {{0x7140}, "mvsw %d0,%d0", 2},
                               {{0x4C83}, "satsl %d3", 2},
                               {{0x0C00, 0x0012}, "cmpib #18,%d0", 4},
                               {{0x60FF, 0x0000, 0x0010}, "bral 0x1012 <start+0x12>", 6},
                           });
}

// Offset and width of a bit field are each a number or a register, by a flag bit. 0x1148 has both
// flags clear: offset 5, width 8, result in %d1. 0x08A3 has both set, so the same fields name %d2
// and %d3. For cas2l each extension word supplies one half of every operand pair: 0x0042 gives
// %d2, %d1 and @(%d0), and 0xC142 gives %d2, %d5 and %a4@.
TEST(M68kDis, BitFieldsAndCompareAndSwap) {
  check(jorb_mach_m68020, {
                              {{0xE9C0, 0x1148}, "bfextu %d0,5,8,%d1", 4},
                              {{0xEBD0, 0x08A3}, "bfexts %a0@,%d2,%d3,%d0", 4},
                              {{0xEFD0, 0x0922}, "bfins %d0,%a0@,%d4,%d2", 4},
                              {{0xE8E8, 0x0000, 0x0010}, "bftst %a0@(16),0,0", 6},
                              {{0xEAC0, 0x07DF}, "bfchg %d0,31,31", 4},
                              {{0xEDC0, 0x7020}, "bfffo %d0,0,%d0,%d7", 4},
                              {{0x0AD0, 0x0081}, "casb %d1,%d2,%a0@", 4},
                              {{0x0EFC, 0x0042, 0xC142}, "cas2l %d2,%d2,%d1,%d5,@(%d0),%a4@", 6},
                              {{0x02D0, 0x8800}, "chk2w %a0@,%a0", 4},
                              {{0x04D0, 0x1000}, "cmp2l %a0@,%d1", 4},
                              {{0x4C40, 0x1C02}, "divsl %d0,%d2,%d1", 4},
                              {{0x4C40, 0x1401}, "divul %d0,%d1,%d1", 4},
                              {{0x4C40, 0x1001}, "divull %d0,%d1,%d1", 4},
                              {{0x4C00, 0x1000}, "mulul %d0,%d1", 4},
                              {{0x0E50, 0x9800}, "movesw %a1,%a0@", 4},
                          });
}

// Register lists of fmovemx also reverse for a predecrement: 0xE003 has bit 0 as %fp0, while
// 0xD0C0 has bit 7 as %fp0, and both mean %fp0-%fp1. The factor of fmovep is a signed seven-bit
// number, so 0x7E is 126 - 128 = -2. The displacement of fdbeq counts from its own word, the
// third: 0x1004 - 4 = 0x1000.
TEST(M68kDis, FloatingPoint) {
  check(0, {
               {{0xF200, 0x0422}, "faddx %fp1,%fp0", 4},
               {{0xF228, 0x4822, 0x0010}, "faddx %a0@(16),%fp0", 6},
               {{0xF200, 0x4022}, "faddl %d0,%fp0", 4},
               {{0xF200, 0x0018}, "fabsx %fp0,%fp0", 4},
               {{0xF200, 0x0038}, "fcmpx %fp0,%fp0", 4},
               {{0xF210, 0x503A}, "ftstw %a0@", 4},
               {{0xF228, 0x4831, 0x0010}, "fsincosx %a0@(16),%fp1,%fp0", 6},
               {{0xF200, 0x5C30}, "fmovecrx #48,%fp0", 4},
               {{0xF210, 0x6C03}, "fmovep %fp0,%a0@{#3}", 4},
               {{0xF210, 0x6C7E}, "fmovep %fp0,%a0@{#-2}", 4},
               {{0xF210, 0x7C20}, "fmovep %fp0,%a0@{%d2}", 4},
               {{0xF200, 0xA800}, "fmovel %fpsr,%d0", 4},
               {{0xF23C, 0x9000, 0x0000, 0x0010}, "fmovel #16,%fpcr", 8},
               {{0xF200, 0x8C00}, "fmoveml %d0,%fpiar/%fpsr", 4},
               {{0xF200, 0xBC00}, "fmoveml %fpiar/%fpsr/%fpcr,%d0", 4},
               {{0xF227, 0xE003}, "fmovemx %fp0-%fp1,%sp@-", 4},
               {{0xF21F, 0xD0C0}, "fmovemx %sp@+,%fp0-%fp1", 4},
               {{0xF210, 0xF081}, "fmovemx %fp0/%fp7,%a0@", 4},
               {{0xF210, 0xF830}, "fmovemx %d3,%a0@", 4},
               {{0xF200, 0x0058}, "fsabsx %fp0,%fp0", 4},
               {{0xF200, 0x0445}, "fdsqrtx %fp1,%fp0", 4},
               {{0xF281, 0x0010}, "fbeq 0x1012 <start+0x12>", 4},
               {{0xF2C1, 0x0000, 0x0010}, "fbeql 0x1012 <start+0x12>", 6},
               {{0xF280, 0x0000}, "fnop", 4},
               {{0xF248, 0x0001, 0xFFFC}, "fdbeq %d0,0x1000 <start>", 6},
               {{0xF250, 0x0012}, "fsgt %a0@", 4},
               {{0xF27C, 0x0001}, "ftrapeq", 4},
               {{0xF27A, 0x000E, 0x0005}, "ftrapnew #5", 6},
               {{0xF27B, 0x000E, 0x0001, 0x0000}, "ftrapnel #65536", 8},
               {{0xF310}, "fsave %a0@", 2},
               {{0xF35F}, "frestore %sp@+", 2},
               // Other coprocessor ids are named.
               {{0xF400, 0x0022}, "faddx (cpid=2) %fp0,%fp0", 4},
               {{0xF481, 0x0010}, "fbeq (cpid=2) 0x1012 <start+0x12>", 4},
           });
}

// A function code takes the low five bits of the second word: 0 is %sfc, 1 is %dfc, 01 and a
// register number is a data register, and a leading 1 is an immediate. Thus 0x300B gives %d3 and
// 0x3815 gives #5. A value outside these forms, as in 0x8002, is printed as "<function code 2>"
// and the instruction is kept.
TEST(M68kDis, MemoryManagementUnit) {
  check(0, {
               {{0xF010, 0x4200}, "pmove %tc,%a0@", 4},
               {{0xF000, 0x4C00}, "pmove %d0,%crp", 4},
               {{0xF000, 0x6000}, "pmove %d0,%psr", 4},
               {{0xF000, 0x6600}, "pmove %pcsr,%d0", 4},
               {{0xF000, 0x720C}, "pmove %bad3,%d0", 4},
               {{0xF000, 0x7600}, "pmove %bac0,%d0", 4},
               {{0xF000, 0x2400}, "pflusha", 4},
               {{0xF000, 0x30E1}, "pflush %dfc,#7", 4},
               {{0xF000, 0x300B}, "pflush %d3,#0", 4},
               {{0xF010, 0x3815}, "pflush #5,#0,%a0@", 4},
               {{0xF010, 0x2201}, "ploadr %dfc,%a0@", 4},
               {{0xF010, 0x8308}, "ptestr %d0,%a0@,#0,%a0", 4},
               {{0xF010, 0x9C00}, "ptestw %sfc,%a0@,#7", 4},
               {{0xF010, 0x8002}, "ptestw <function code 2>,%a0@,#0", 4},
               {{0xF010, 0x2800}, "pvalid %val,%a0@", 4},
               {{0xF010, 0x2C01}, "pvalid %a1,%a0@", 4},
               {{0xF088, 0x0010}, "pbwsw 0x1012 <start+0x12>", 4},
               {{0xF0C8, 0x0000, 0x0010}, "pbws 0x1012 <start+0x12>", 6},
               {{0xF048, 0x0001, 0xFFFC}, "pdbbc %d0,0x1000 <start>", 6},
               {{0xF050, 0x0004}, "psss %a0@", 4},
               {{0xF07A, 0x0001, 0x0010}, "ptrapbcw #16", 6},
               {{0xF07C, 0x0003}, "ptraplc", 4},
               {{0xF110}, "psave %a0@", 2},
               {{0xF000, 0xA000}, "pflushr %d0", 4},
           });
}

TEST(M68kDis, ControlRegisterNamesAndLists) {
  struct Named {
    // The low twelve bits of the second word of movec. The top four name the general register, and
    // the 9 put there by the loop is %a1.
    std::uint16_t code;
    const char *name;
  };
  const Named names[] = {{0x000, "%sfc"},   {0x001, "%dfc"},  {0x002, "%cacr"}, {0x003, "%tc"},
                         {0x004, "%itt0"},  {0x005, "%itt1"}, {0x006, "%dtt0"}, {0x007, "%dtt1"},
                         {0x008, "%buscr"}, {0x800, "%usp"},  {0x801, "%vbr"},  {0x802, "%caar"},
                         {0x803, "%msp"},   {0x804, "%isp"},  {0x805, "%mmusr"}, {0x806, "%urp"},
                         {0x807, "%srp"},   {0x808, "%pcr"}};
  // Machine 0 is used so that registers belonging to different processors can be tried in a single
  // list.
  for (const Named &n : names) {
    Capture cap;
    // The cast is required: the OR yields an int, and narrowing it inside braces would not
    // compile. For %vbr the word becomes 0x9000 | 0x801 = 0x9801.
    cap.words(0x100, {0x4E7B, static_cast<std::uint16_t>(0x9000 | n.code)});
    EXPECT_EQ(cap.text, std::string("movec %a1,") + n.name);
  }
  // Indexed by the three-bit register field: bit 0 is %fpiar, bit 1 %fpsr, bit 2 %fpcr. The empty
  // entry only keeps the index equal to the field.
  const char *sets[] = {"",       "%fpiar",       "%fpsr",       "%fpiar/%fpsr",
                        "%fpcr",  "%fpiar/%fpcr", "%fpsr/%fpcr", "%fpiar/%fpsr/%fpcr"};
  // Starts at 1, so a field that selects no register is left out.
  for (unsigned regs = 1; regs < 8; ++regs) {
    Capture cap;
    // The shift binds tighter than the OR, so the field lands in bits 12 to 10. For regs = 6 the
    // word is 0xA000 | 0x1800 = 0xB800.
    cap.words(0x100, {0xF210, static_cast<std::uint16_t>(0xA000 | regs << 10)});
    // The test is zero just when a single bit is set: 4 & 3 is 0 and gives fmovel, 6 & 5 is 4 and
    // gives fmoveml.
    const char *mnemonic = (regs & (regs - 1)) ? "fmoveml " : "fmovel ";
    EXPECT_EQ(cap.text, std::string(mnemonic) + sets[regs] + ",%a0@");
  }
}

// Each decoded instruction reports whether it may pass control elsewhere
// than to the next one; a word that decodes to nothing is no instruction.
TEST(M68kDis, InstructionClasses) {
  struct KindCase {
    std::vector<std::uint16_t> words;
    disasm_insn_kind kind;
  };
  // Near neighbours are listed to catch a classification made from too few bits: 0x51F9 is sf with
  // an absolute address, and 0x51FC, three higher, is trapf. Likewise 0xF280 0x0000 has the shape
  // of a floating-point branch but must count as an ordinary instruction.
  const KindCase cases[] = {
      {{0x4E71}, disasm_nonbranch},                  // nop
      {{0x2F2E, 0x0008}, disasm_nonbranch},          // movel %fp@(8),%sp@-
      {{0x57C0}, disasm_nonbranch},                  // seq %d0
      {{0x51F9, 0x0000, 0x1000}, disasm_nonbranch},  // sf absolute, not a trap
      {{0x41FA, 0x0010}, disasm_nonbranch},          // lea, beside chk
      {{0xF280, 0x0000}, disasm_nonbranch},          // fnop
      {{0xF200, 0x0422}, disasm_nonbranch},          // faddx
      {{0x60FE}, disasm_branch},                     // bras
      {{0x60FF, 0x0000, 0x0010}, disasm_branch},     // bral
      {{0x4ED0}, disasm_branch},                     // jmp %a0@
      {{0x4E75}, disasm_branch},                     // rts
      {{0x4E73}, disasm_branch},                     // rte
      {{0x4E74, 0x0004}, disasm_branch},             // rtd
      {{0x4E77}, disasm_branch},                     // rtr
      {{0x4AFC}, disasm_branch},                     // illegal
      {{0x6702}, disasm_condbranch},                 // beqs
      {{0x51C8, 0xFFFE}, disasm_condbranch},         // dbf
      {{0xF281, 0x0010}, disasm_condbranch},         // fbeq
      {{0xF248, 0x0001, 0xFFFC}, disasm_condbranch}, // fdbeq
      {{0x6100, 0x0010}, disasm_jsr},                // bsrw
      {{0x4E90}, disasm_jsr},                        // jsr %a0@
      {{0x4E4F}, disasm_jsr},                        // trap #15
      {{0x4848}, disasm_jsr},                        // bkpt
      {{0x4E76}, disasm_condjsr},                    // trapv
      {{0x51FC}, disasm_condjsr},                    // trapf
      {{0xF27C, 0x0001}, disasm_condjsr},            // ftrapeq
      {{0x4181}, disasm_condjsr},                    // chkw %d1,%d0
      {{0xFFFF}, disasm_noninsn},
  };
  for (const KindCase &c : cases) {
    Capture cap;
    // Cleared before the decoding, so that the 1 checked below can only have been set by it.
    cap.ctx.insn_info_set = 0;
    const int length = cap.words(0x1000, c.words);
    // These cases carry no expected text, so the decoded text labels a failure. For that reason
    // the trace comes after the decoding.
    SCOPED_TRACE(cap.text);
    // Unlike in Case, the words here must be consumed to the last one. A row added to this list
    // has to give exactly the words of its instruction.
    EXPECT_EQ(length, int(2 * c.words.size()));
    EXPECT_EQ(cap.ctx.insn_info_set, 1);
    EXPECT_EQ(cap.ctx.insn_kind, c.kind);
  }
  // A failed read reports nothing.
  Capture cap;
  // 0x4E56 is linkw, whose displacement word is absent, so the row is found but can't be
  // completed.
  cap.set_halfwords(0x300, {0x4E56});
  EXPECT_EQ(cap.one(0x300), -1);
  EXPECT_EQ(cap.ctx.insn_info_set, 0);
}

TEST(M68kDis, ContextFieldsForTheHexListing) {
  Capture cap;
  int sentinel = 0;
  // Only the address of the sentinel matters; its value is not looked at. A distinct non-null
  // pointer shows that the caller's own value is put back, which a null start could not tell from
  // a plain reset.
  cap.ctx.printer_state = &sentinel;
  cap.words(0x100, {0x4E71});
  EXPECT_EQ(cap.ctx.line_bytes, 6);
  EXPECT_EQ(cap.ctx.chunk_bytes, 2);
  EXPECT_EQ(cap.ctx.display_byte_order, JORB_ENDIAN_BIG);
  // Nothing is left pointing at the printer's state once it has returned.
  EXPECT_EQ(cap.ctx.printer_state, &sentinel);
}

// Bytes are read once each, in order, and only as far as the instruction
// needs; a failed read ends the instruction with -1.
TEST(M68kDis, ReadsAndTheirFailures) {
  Capture cap;
  // The trailing 0x4E71 is readable but belongs to the next instruction, at 0x206. ASSERT is used
  // because the list of reads means little if the length is wrong.
  ASSERT_EQ(cap.words(0x200, {0x2039, 0x0001, 0x0000, 0x4E71}), 6);
  using Read = std::pair<jorb_vma, unsigned>;
  // Matching a row and printing its operands may both need the second word, yet 0x202 must appear
  // once. The list records attempts in order, so a repeated, merged or extra read would all show.
  EXPECT_EQ(cap.reads, (std::vector<Read>{{0x200, 2}, {0x202, 2}, {0x204, 2}}));

  // The second word is missing.
  cap.set_halfwords(0x300, {0x4E56});
  EXPECT_EQ(cap.one(0x300), -1);
  EXPECT_EQ(cap.read_errors, 1);
  // The address reported is that of the missing word, not of the instruction.
  EXPECT_EQ(cap.error_address, 0x302u);
  // An extension word is missing.
  cap.set_halfwords(0x300, {0x2039, 0x0001});
  EXPECT_EQ(cap.one(0x300), -1);
  // The high half of the address at 0x302 is present and the low half is not. Capture::one resets
  // the error count but not error_address, so it matters that this expected value differs from the
  // 0x302 before it: a stale address would not pass.
  EXPECT_EQ(cap.error_address, 0x304u);
  // Nothing is readable.
  cap.bytes.clear();
  cap.attach(0x300);
  EXPECT_EQ(cap.one(0x300), -1);
  EXPECT_EQ(cap.error_address, 0x300u);
  // One odd byte.
  cap.bytes = {0x4E};
  cap.attach(0x300);
  EXPECT_EQ(cap.one(0x300), -1);
  // A one-word instruction at the end needs no more.
  cap.set_halfwords(0x300, {0x4E75});
  // Nothing follows the two bytes, so looking ahead for a second word while choosing a row would
  // fail here.
  EXPECT_EQ(cap.one(0x300), 2);
  EXPECT_EQ(cap.text, "rts");
  // Nor when a two-word row of another processor has the same first word:
  // rows for other processors read nothing.
  Capture coldfire(jorb_mach_mcf5407);
  EXPECT_EQ(coldfire.words(0x300, {0x4C83}), 2);
  EXPECT_EQ(coldfire.text, "satsl %d3");
  // Length and text alone would not reveal a needless read at 0x302 that was tried and ignored;
  // the count does.
  EXPECT_EQ(coldfire.read_errors, 0);
}

// The selection rules, over tables made for them.
int decode(const std::vector<m68k_opcode_entry> &table, const std::vector<std::uint16_t> &words,
           std::string &text, unsigned long machine = 0) {
  // Wraps one decoding over a table given by the test. The table needs to outlive just this call,
  // so callers may pass a braced list. The text is copied out because the Capture ends with the
  // function, and the result is the decoder's length.
  Capture cap(machine);
  cap.set_halfwords(0x1000, words);
  const int len = m68k_test::disassemble_with_table(
      table.data(), static_cast<std::uint32_t>(table.size()), 0x1000, &cap.ctx);
  text = cap.text;
  return len;
}

// Rows are compared with the first two words taken as one 32-bit value, the first word in the high
// half. The rows differ in name or operand letter, so the printed text tells which one was chosen.
TEST(M68kDis, GreatestMaskWinsAndTheEarlierOnEqualMasks) {
  std::string text;
  const std::vector<m68k_opcode_entry> rows = {
      {"wide", 0x40000000, 0xF0000000, "Ds", m68k_cpu::all},
      {"first", 0x4E000000, 0xFF000000, "Ds", m68k_cpu::all},
      {"second", 0x4E000000, 0xFF000000, "As", m68k_cpu::all},
      {"other", 0x4E000000, 0xFF000000, "Ds", m68k_cpu::m68020},
  };
  // Four rows match 0x4E01. "wide" stands first but has the smaller mask, and "first" beats the
  // others of equal mask by its position.
  EXPECT_EQ(decode(rows, {0x4E01}, text), 2);
  EXPECT_EQ(text, "first %d1");
  EXPECT_EQ(decode(rows, {0x4101}, text), 2);
  EXPECT_EQ(text, "wide %d1");
  // 0x5101 has neither the top digit 4 nor the byte 0x4E, so no row matches and the word is
  // printed in octal.
  EXPECT_EQ(decode(rows, {0x5101}, text), 2);
  EXPECT_EQ(text, "050401");
  // A row for another processor does not count.
  const std::vector<m68k_opcode_entry> other = {rows[3], rows[0]};
  // "other" has the greater mask and stands first, yet it is passed over for the 68000. The
  // processor is thus decided before masks are compared, and the 68020 run below gets the opposite
  // answer from the same table.
  decode(other, {0x4E01}, text, jorb_mach_m68000);
  EXPECT_EQ(text, "wide %d1");
  decode(other, {0x4E01}, text, jorb_mach_m68020);
  EXPECT_EQ(text, "other %d1");
}

TEST(M68kDis, RefusedForms) {
  std::string text;
  // One register written for two fields, or one floating-point register
  // for source and destination: the rows are skipped.
  const std::vector<m68k_opcode_entry> division = {
      {"divul", 0x4C400000, 0xFFFF8FF8, ";lDD", m68k_cpu::all},
      {"divull", 0x4C400000, 0xFFC08FF8, ";lD3D1", m68k_cpu::all},
  };
  // Both rows match these words, and 0xFFFF8FF8 is the greater mask, so divul would win by the
  // ordinary rule. It is refused because its operands write one register for two fields, and the
  // broader divull prints both.
  decode(division, {0x4C40, 0x1001}, text);
  EXPECT_EQ(text, "divull %d0,%d1,%d1");
  const std::vector<m68k_opcode_entry> fabs = {
      {"fabsx", 0xF0000018, 0xF1FFE07F, "IiFt", m68k_cpu::all},
      {"fabsx", 0xF0000018, 0xF1C0E07F, "IiF8F7", m68k_cpu::all},
  };
  // The second word 0x0418 has source field 1 and destination field 0. The row with the single
  // operand would have to drop one of them; the two-operand row shows %fp1 and %fp0.
  decode(fabs, {0xF200, 0x0418}, text);
  EXPECT_EQ(text, "fabsx %fp1,%fp0");
  // A single control-register move naming two registers.
  const std::vector<m68k_opcode_entry> control = {
      {"fmovel", 0xF000A000, 0xF1C0E3FF, "Iis8%s", m68k_cpu::all},
      {"fmoveml", 0xF000A000, 0xF1C0E3FF, "IiL8%s", m68k_cpu::all},
  };
  // These rows share match and mask, so order favours fmovel. It is refused only when the field
  // names more than one register: 0xB800 holds 110 and goes on to fmoveml, while 0xB000 holds 100
  // and stays with fmovel.
  decode(control, {0xF200, 0xB800}, text);
  EXPECT_EQ(text, "fmoveml %fpsr/%fpcr,%d0");
  decode(control, {0xF200, 0xB000}, text);
  EXPECT_EQ(text, "fmovel %fpcr,%d0");
}

// A bad row gives a message with its name and operand string, then the word in octal as if nothing
// had matched. No mnemonic or half-printed operand comes before the message, and the length is 2,
// so a listing can go on with the next word.
TEST(M68kDis, TableErrorsAreReportedAndTheWordPrinted) {
  std::string text;
  EXPECT_EQ(decode({{"odd", 0x4E000000, 0xFF000000, "=s", m68k_cpu::all}}, {0x4E01}, text), 2);
  EXPECT_EQ(text, "<internal error in opcode table: odd =s>\n047001");
  EXPECT_EQ(decode({{"odd", 0x4E000000, 0xFF000000, "D?", m68k_cpu::all}}, {0x4E01}, text), 2);
  EXPECT_EQ(text, "<internal error in opcode table: odd D?>\n047001");
  // The second word is supplied so that a failed read can't be the reason for the result. It is
  // not counted in the length, since the row is dropped.
  EXPECT_EQ(decode({{"odd", 0x4E000000, 0xFF000000, "#B", m68k_cpu::all}}, {0x4E01, 0}, text), 2);
  EXPECT_EQ(text, "<internal error in opcode table: odd #B>\n047001");
}

// Operands that would take more than the longest instruction's 22 bytes do
// not run past the fetch buffer: the word is printed in octal.
TEST(M68kDis, OperandsBeyondTheLongestInstructionAreRefused) {
  std::string text;
  // The three operands take their mode from the same bits of the first word, 0x30, so each reads
  // an index word and its displacements of its own. Together they need 2 + 3 * 10 = 32 bytes.
  const std::vector<m68k_opcode_entry> three = {
      {"three", 0x4E000000, 0xFF000000, "*s*s*s", m68k_cpu::all}};
  // Each operand is the same full-format address of ten bytes.
  const std::vector<std::uint16_t> words = {0x4E30, 0x0133, 0, 1, 0, 2, 0x0133, 0, 3, 0, 4,
                                            0x0133, 0, 5, 0, 6, 0, 0};
  // The 18 words given are 36 bytes, more than the 32 needed, so it is the limit that refuses the
  // row and not a lack of data.
  EXPECT_EQ(decode(three, words, text), 2);
  EXPECT_EQ(text, "047060");
  const std::vector<m68k_opcode_entry> two = {
      {"two", 0x4E000000, 0xFF000000, "*s*s", m68k_cpu::all}};
  // Two operands come to 2 + 10 + 10 = 22 bytes, exactly the limit, which must still be accepted.
  // The pair of checks holds the bound from both sides.
  EXPECT_EQ(decode(two, words, text), 22);
  EXPECT_EQ(text, "two %a0@(00000001,%d0:w)@(00000002),%a0@(00000003,%d0:w)@(00000004)");
}

}  // namespace
