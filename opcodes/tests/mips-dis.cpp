// 32-bit MIPS disassembly: words to exact text under each architecture
// choice and name option, branch targets through the address callback, and
// the instruction information a client reads back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "opcodes/mips.h"
#include "opcodes/tests/dis-capture.h"

namespace {

using opcodes_test::Capture;

// One row ties a word to the exact text it must print. A null `options` means no option string is
// set, and `pc` is both where the word is placed and where decoding starts, so branch targets
// depend on it.
struct Case {
  unsigned long machine;
  const char *options;
  jorb_vma pc;
  std::uint32_t word;
  const char *text;
};

// Runs each row in a Capture of its own, so that options, bytes and text from one row cannot reach
// the next. The checks are EXPECT, not ASSERT, so a failing row does not stop the rows after it,
// and control always comes back to the caller.
void run_cases(const Case *cases, size_t n, jorb_endian order) {
  for (size_t i = 0; i < n; ++i) {
    const Case &c = cases[i];
    Capture cap(order, c.machine);
    cap.ctx.printer_options = c.options;
    cap.set_words(c.pc, {c.word});
    // The return value is the number of bytes consumed. It is 4 even for a word that fits no
    // instruction and prints as plain hex, such as 0x70821020 under r3000.
    EXPECT_EQ(cap.one(c.pc), 4) << c.text;
    // `std::hex` stays in force on the message, so `std::dec` has to come before the machine
    // number.
    EXPECT_EQ(cap.text, c.text) << "word 0x" << std::hex << c.word << " machine " << std::dec
                                << c.machine << " options " << (c.options ? c.options : "");
  }
}

// `dflt` is machine number 0, which names no particular architecture. It still accepts 64-bit
// instructions: 0xDFA40008 prints as `ld` under it, but as a bare word under `r3000`.
constexpr unsigned long dflt = 0, r3000 = jorb_mach_mips3000, r4000 = jorb_mach_mips4000;
constexpr unsigned long mips5 = jorb_mach_mips5, mips32 = jorb_mach_mipsisa32;
constexpr unsigned long mips32r2 = jorb_mach_mipsisa32r2, mips64 = jorb_mach_mipsisa64;
constexpr unsigned long sb1 = jorb_mach_mips_sb1, vr5400 = jorb_mach_mips5400;
constexpr unsigned long vr5500 = jorb_mach_mips5500, r10000 = jorb_mach_mips10000;

// The same word is often listed under two machines, because the machine decides which table rows
// may fit.
TEST(MipsDis, IntegerAndAliases) {
  // Some operands are computed from their fields. `ext` stores the size less one: 0x7C883900 holds
  // 7 and 4, printed as position 0x4 and size 0x8. `ins` stores the last bit instead: 0x7C885904
  // holds 11 and 4, so the size is 11 - 4 + 1 = 8. Immediates differ in sign as well: 0xFFE0 in
  // `addiu` prints as -32, while 0xFFFF in the 0x3404FFFF form of `li` stays 0xffff.
  const Case cases[] = {
      {dflt, nullptr, 0, 0x00000000, "nop"},
      {dflt, nullptr, 0, 0x03E00008, "jr\tra"},
      // ssnop needs MIPS32 or the VR5500; otherwise the word is an sll.
      {dflt, nullptr, 0, 0x00000040, "sll\tzero,zero,0x1"},
      {mips32, nullptr, 0, 0x00000040, "ssnop"},
      {vr5500, nullptr, 0, 0x00000040, "ssnop"},
      {mips32r2, nullptr, 0, 0x000000C0, "ehb"},
      // daddu of register 0 is move from MIPS III on, and no instruction
      // before it.
      {dflt, nullptr, 0, 0x0000002D, "move\tzero,zero"},
      {r3000, nullptr, 0, 0x0000002D, "0x2d"},
      {r3000, nullptr, 0, 0x00801025, "move\tv0,a0"},
      {dflt, nullptr, 0, 0x00851021, "addu\tv0,a0,a1"},
      {dflt, nullptr, 0, 0x00851025, "or\tv0,a0,a1"},
      {dflt, nullptr, 0, 0x00801027, "nor\tv0,a0,zero"},
      {dflt, nullptr, 0, 0x00051022, "neg\tv0,a1"},
      {dflt, nullptr, 0, 0x27BDFFE0, "addiu\tsp,sp,-32"},
      {dflt, nullptr, 0, 0x2404FFFF, "li\ta0,-1"},
      {dflt, nullptr, 0, 0x3404FFFF, "li\ta0,0xffff"},
      {dflt, nullptr, 0, 0x3C1C0001, "lui\tgp,0x1"},
      {dflt, nullptr, 0, 0x30A4FF00, "andi\ta0,a1,0xff00"},
      {dflt, nullptr, 0, 0x00041080, "sll\tv0,a0,0x2"},
      {dflt, nullptr, 0, 0x00A41004, "sllv\tv0,a0,a1"},
      {dflt, nullptr, 0, 0x0085001A, "div\tzero,a0,a1"},
      {dflt, nullptr, 0, 0x00001012, "mflo\tv0"},
      {dflt, nullptr, 0, 0x8FBF0010, "lw\tra,16(sp)"},
      {dflt, nullptr, 0, 0xAFA4FFF8, "sw\ta0,-8(sp)"},
      {dflt, nullptr, 0, 0xDFA40008, "ld\ta0,8(sp)"},
      {r3000, nullptr, 0, 0xDFA40008, "0xdfa40008"},
      {dflt, nullptr, 0, 0x0000000C, "syscall"},
      {dflt, nullptr, 0, 0x0000014C, "syscall\t0x5"},
      {dflt, nullptr, 0, 0x0000000D, "break"},
      {dflt, nullptr, 0, 0x0007000D, "break\t0x7"},
      {dflt, nullptr, 0, 0x000700CD, "break\t0x7,0x3"},
      {dflt, nullptr, 0, 0x00850034, "teq\ta0,a1"},
      {dflt, nullptr, 0, 0x008501F4, "teq\ta0,a1,0x7"},
      {dflt, nullptr, 0, 0x0000000F, "sync"},
      {dflt, nullptr, 0, 0x42000018, "eret"},
      {dflt, nullptr, 0, 0x42000002, "tlbwi"},
      {dflt, nullptr, 0, 0xBC910004, "cache\t0x11,4(a0)"},
      // MIPS32-only instructions are words under r3000; clz with different
      // rd and rt names both.
      {r3000, nullptr, 0, 0x70821020, "0x70821020"},
      {mips32, nullptr, 0, 0x70821020, "clz\tv0,a0"},
      {mips32, nullptr, 0, 0x70831020, "clz\tv0 or v1,a0"},
      {mips32, nullptr, 0, 0x70851002, "mul\tv0,a0,a1"},
      {mips32, nullptr, 0, 0x70850000, "madd\ta0,a1"},
      {mips32, nullptr, 0, 0xCC810008, "pref\t0x1,8(a0)"},
      {mips32r2, nullptr, 0, 0x7C883900, "ext\tt0,a0,0x4,0x8"},
      {mips32r2, nullptr, 0, 0x7C885904, "ins\tt0,a0,0x4,0x8"},
      {mips32r2, nullptr, 0, 0x7C041420, "seb\tv0,a0"},
      {mips32r2, nullptr, 0, 0x7C0410A0, "wsbh\tv0,a0"},
      {mips32r2, nullptr, 0, 0x00241082, "ror\tv0,a0,0x2"},
      {mips32r2, nullptr, 0, 0x41606000, "di"},
      {mips32r2, nullptr, 0, 0x41626020, "ei\tv0"},
      {mips32r2, nullptr, 0, 0x7C08103B, "rdhwr\tt0,hwr_cc"},
      {mips32r2, "hwr-names=numeric", 0, 0x7C08103B, "rdhwr\tt0,$2"},
      {mips32, nullptr, 0, 0x42000020, "wait"},
      {mips32, nullptr, 0, 0x420A80A0, "wait\t0x2a02"},
      {mips32, nullptr, 0, 0x7000003F, "sdbbp"},
      {mips64, nullptr, 0, 0x70821024, "dclz\tv0,a0"},
      {r10000, nullptr, 0, 0x4008C801, "mfpc\tt0,0"},
      // The 64-bit shifts by 32 and more print the 32 forms.
      {dflt, nullptr, 0, 0x0004103C, "dsll32\tv0,a0,0x0"},
  };
  // The count is taken from the array itself, so a new row is run without any other change.
  run_cases(cases, sizeof cases / sizeof cases[0], JORB_ENDIAN_LITTLE);
}

// Registers print by number unless the machine or an option supplies a name table. A coprocessor 0
// register is looked up together with its select value: on `sb1`, register 27 is c0_cacheerr_i
// with select 0 and c0_cacheerr_d with select 1.
TEST(MipsDis, FloatingPointAndCoprocessors) {
  // In 0x46241232 bits 8 to 10 hold 2, which gives $fcc2. Where that form is not available, the
  // low 25 bits are printed whole as 0x241232. A register and select pair without a name falls
  // back to numbers, as in `$16,5`. For `bc0f` at address 0 the target is 0 + 4 + 3 * 4 = 0x10.
  const Case cases[] = {
      {dflt, nullptr, 0, 0x46020800, "add.s\t$f0,$f1,$f2"},
      {dflt, "fpr-names=32", 0, 0x46020800, "add.s\tfv0,fv0f,fv1"},
      {dflt, "fpr-names=n32", 0, 0x46020840, "add.s\tft14,ft14,fv1"},
      {dflt, "fpr-names=64", 0, 0x46206845, "abs.d\tft12,fa1"},
      {dflt, nullptr, 0, 0x46202106, "mov.d\t$f4,$f4"},
      {dflt, nullptr, 0, 0x46802021, "cvt.d.w\t$f0,$f4"},
      {dflt, nullptr, 0, 0x46241032, "c.eq.d\t$f2,$f4"},
      {mips5, nullptr, 0, 0x46241232, "c.eq.d\t$fcc2,$f2,$f4"},
      // Without MIPS IV the condition-code form does not exist and the word is
      // a bare coprocessor operation.
      {r4000, nullptr, 0, 0x46241232, "c1\t0x241232"},
      {dflt, nullptr, 0, 0x44822000, "mtc1\tv0,$f4"},
      {dflt, nullptr, 0, 0x44022000, "mfc1\tv0,$f4"},
      {dflt, nullptr, 0, 0x4442F800, "cfc1\tv0,$31"},
      {dflt, nullptr, 0, 0xC7A40010, "lwc1\t$f4,16(sp)"},
      {dflt, nullptr, 0, 0xF7A40010, "sdc1\t$f4,16(sp)"},
      {mips5, nullptr, 0, 0x4C850001, "ldxc1\t$f0,a1(a0)"},
      {mips5, nullptr, 0, 0x4C4311A0, "madd.s\t$f6,$f2,$f2,$f3"},
      {mips5, nullptr, 0, 0x46C41080, "add.ps\t$f2,$f2,$f4"},
      {mips5, nullptr, 0, 0x00882001, "movf\ta0,a0,$fcc2"},
      {mips5, nullptr, 0, 0x46290811, "movt.d\t$f0,$f1,$fcc2"},
      {mips64, nullptr, 0, 0x46C41098, "addr.ps\t$f2,$f2,$f4"},
      {mips64, nullptr, 0, 0x46241072, "cabs.eq.d\t$fcc0,$f2,$f4"},
      // Coprocessor 0: names come from the machine's choice or the options.
      {dflt, nullptr, 0, 0x40086000, "mfc0\tt0,$12"},
      {mips32, nullptr, 0, 0x40086000, "mfc0\tt0,c0_status"},
      {mips32, nullptr, 0, 0x40088001, "mfc0\tt0,c0_config1"},
      {mips32, nullptr, 0, 0x40088005, "mfc0\tt0,$16,5"},
      {mips32r2, nullptr, 0, 0x40893800, "mtc0\tt1,c0_hwrena"},
      {mips32r2, nullptr, 0, 0x40886001, "mtc0\tt0,c0_intctl"},
      {sb1, nullptr, 0, 0x4008D800, "mfc0\tt0,c0_cacheerr_i"},
      {sb1, nullptr, 0, 0x4008B000, "mfc0\tt0,$22"},
      {sb1, nullptr, 0, 0x4008D801, "mfc0\tt0,c0_cacheerr_d"},
      {dflt, "cp0-names=mips32", 0, 0x40086000, "mfc0\tt0,c0_status"},
      {dflt, nullptr, 0, 0x48026800, "mfc2\tv0,$13"},
      {dflt, nullptr, 0, 0x4A123456, "c2\t0x123456"},
      {dflt, nullptr, 0, 0x41000003, "bc0f\t0x10"},
  };
  run_cases(cases, sizeof cases / sizeof cases[0], JORB_ENDIAN_LITTLE);
}

// `reg-names` reaches several register kinds at once, whereas `gpr-names`, `fpr-names` and
// `cp0-names` each change one. A value that only suits some kinds leaves the others alone:
// `reg-names=mips32` names c0_status but keeps t0.
TEST(MipsDis, RegisterNameOptions) {
  // The word 0x01094021 uses registers 8 and 9, where the naming schemes disagree: they are t0 and
  // t1 under `32`, but a4 and a5 under `n32`. In the long option string only the last piece is
  // valid, so numeric names in the result prove that the broken pieces before it did not stop the
  // parsing.
  const Case cases[] = {
      {dflt, "reg-names=numeric", 0, 0x00851021, "addu\t$2,$4,$5"},
      {mips32, "reg-names=numeric", 0, 0x40086000, "mfc0\t$8,$12"},
      {dflt, "gpr-names=n32", 0, 0x01094021, "addu\ta4,a4,a5"},
      {dflt, "gpr-names=64", 0, 0x01A97021, "addu\tt2,t1,a5"},
      {dflt, "gpr-names=32", 0, 0x01094021, "addu\tt0,t0,t1"},
      {dflt, "reg-names=mips32", 0, 0x40086000, "mfc0\tt0,c0_status"},
      // Options override the machine's names, select table included.
      {mips32, "cp0-names=numeric", 0, 0x40086000, "mfc0\tt0,$12"},
      {mips32r2, "reg-names=numeric", 0, 0x40886001, "mtc0\t$8,$12,1"},
      {mips32r2, "cp0-names=sb1", 0, 0x4008D800, "mfc0\tt0,c0_cacheerr_i"},
      {dflt, "reg-names=64", 0, 0x46006845, "abs.s\tft12,fa1"},
      // Pieces are separated by commas; malformed or unknown ones are
      // ignored, and a later piece overrides an earlier one.
      {dflt, ",,gpr-names=,=numeric,foo=bar,gpr-names=numericx,gpr-names=numeric", 0, 0x00851021,
       "addu\t$2,$4,$5"},
      {dflt, "gpr-names=numeric,gpr-names=32", 0, 0x00851021, "addu\tv0,a0,a1"},
      {dflt, "gpr-names", 0, 0x00851021, "addu\tv0,a0,a1"},
  };
  run_cases(cases, sizeof cases / sizeof cases[0], JORB_ENDIAN_LITTLE);
}

// The same operation has vector, element and immediate forms, told apart by bits 21 to 25, and the
// machine decides which of them exist.
TEST(MipsDis, MediaExtensions) {
  // In 0x7943104B bits 21 to 25 hold 10; the lowest bit is 0 for the `.ob` form and the rest gives
  // element 5. In 0x7923104B they hold 9, binary 01001: the two low bits 01 mark `.qh` and the
  // rest gives element 2.
  const Case cases[] = {
      {sb1, nullptr, 0, 0x7AC3104B, "add.ob\t$v1,$v2,$v3"},
      {sb1, nullptr, 0, 0x7943104B, "add.ob\t$v1,$v2,$v3[5]"},
      {sb1, nullptr, 0, 0x7BC3104B, "add.ob\t$v1,$v2,0x3"},
      // The quarter-halfword forms belong to MDMX, which SB-1 lacks.
      {sb1, nullptr, 0, 0x7923104B, "0x7923104b"},
      {mips64, nullptr, 0, 0x7923104B, "add.qh\t$v1,$v2,$v3[2]"},
      {vr5400, nullptr, 0, 0x48C4104B, "add.ob\t$f1,$f2,$f4[3]"},
      {vr5400, nullptr, 0, 0x4AC4104B, "add.ob\t$f1,$f2,$f4"},
      {vr5400, nullptr, 0, 0x00851158, "macc\tv0,a0,a1"},
  };
  run_cases(cases, sizeof cases / sizeof cases[0], JORB_ENDIAN_LITTLE);
}

// The words and texts also appear in the little-endian tests, so a failure here alone points to
// the byte order of the read and not to the table.
TEST(MipsDis, BigEndianWords) {
  const Case cases[] = {
      {dflt, nullptr, 0, 0x03E00008, "jr\tra"},
      {dflt, nullptr, 0, 0x8FBF0010, "lw\tra,16(sp)"},
  };
  run_cases(cases, sizeof cases / sizeof cases[0], JORB_ENDIAN_BIG);
}

// Branch and jump targets go to the address callback, symbolically when the
// client knows a symbol; the context reports kind, delay slots and target.
TEST(MipsDis, TargetsAndInstructionInformation) {
  // Adds to the text what the context must report after decoding, so that printed and
  // machine-readable results are checked against each other.
  struct Target {
    unsigned long machine;
    jorb_vma pc;
    std::uint32_t word;
    const char *text;
    disasm_insn_kind kind;
    int delay;
    // Zero where the instruction has no target known from the word itself, which includes `jalr`,
    // whose destination is in a register.
    jorb_vma target;
  };
  // Branches count words from the following instruction: 0x5080FFFE holds -2, so 0x80001004 - 8 =
  // 0x80000FFC. Jumps replace the low 28 bits of the address instead: 0x0C000040 holds 0x40,
  // shifted left by two to 0x100, which with the top four bits of the pc gives 0x80000100.
  const Target cases[] = {
      {dflt, 0x80001000, 0x0C000040, "jal\t0x80000100 <main>", disasm_jsr, 1, 0x80000100},
      {r3000, 0x80001000, 0x74000041, "jalx\t0x80000104 <main+0x4>", disasm_jsr, 1, 0x80000104},
      {dflt, 0x80001000, 0x08000400, "j\t0x80001000 <loop>", disasm_branch, 1, 0x80001000},
      {dflt, 0x80001000, 0x1000FFFF, "b\t0x80001000 <loop>", disasm_branch, 1, 0x80001000},
      {dflt, 0x80001000, 0x10850003, "beq\ta0,a1,0x80001010 <loop+0x10>", disasm_condbranch, 1,
       0x80001010},
      {dflt, 0x80001000, 0x5080FFFE, "beqzl\ta0,0x80000ffc <main+0xefc>", disasm_condbranch, 1,
       0x80000FFC},
      {dflt, 0x80001000, 0x04110002, "bal\t0x8000100c <loop+0xc>", disasm_jsr, 1, 0x8000100C},
      {dflt, 0x80001000, 0x04900002, "bltzal\ta0,0x8000100c <loop+0xc>", disasm_condjsr, 1,
       0x8000100C},
      {dflt, 0x80001000, 0x0320F809, "jalr\tt9", disasm_branch, 1, 0},
      {dflt, 0x80001000, 0x8C820004, "lw\tv0,4(a0)", disasm_dref, 0, 0},
      {dflt, 0x80001000, 0xA0820004, "sb\tv0,4(a0)", disasm_dref, 0, 0},
      {dflt, 0x80001000, 0x00851021, "addu\tv0,a0,a1", disasm_nonbranch, 0, 0},
      {r3000, 0x80001000, 0x70821020, "0x70821020", disasm_noninsn, 0, 0},
  };
  for (const Target &c : cases) {
    Capture cap(JORB_ENDIAN_LITTLE, c.machine);
    // A target prints relative to the nearest symbol at or below it. 0x80000FFC lies just under
    // `loop`, so it is shown as main+0xefc and not as a negative offset.
    cap.symbols = {{0x80000100, "main"}, {0x80001000, "loop"}};
    cap.set_words(c.pc, {c.word});
    EXPECT_EQ(cap.one(c.pc), 4);
    EXPECT_EQ(cap.text, c.text);
    // The information counts as set for every row, including the word that is no instruction; that
    // row is marked by its kind instead.
    EXPECT_EQ(cap.ctx.insn_info_set, 1) << c.text;
    EXPECT_EQ(cap.ctx.insn_kind, c.kind) << c.text;
    EXPECT_EQ(cap.ctx.delay_slots, c.delay) << c.text;
    EXPECT_EQ(cap.ctx.target_address, c.target) << c.text;
    EXPECT_EQ(cap.ctx.chunk_bytes, 4);
    EXPECT_EQ(cap.ctx.display_byte_order, JORB_ENDIAN_LITTLE);
  }
}

// A 64-bit address keeps its high half in branch targets (the 64-bit build's
// addresses only).
#if JORB_ARCH_SIZE == 64
TEST(MipsDis, SixtyFourBitAddresses) {
  // No symbols are given here, so the target appears as a bare number with all its digits.
  Capture cap(JORB_ENDIAN_LITTLE, mips64);
  // The high half is all ones, the sign-extended form of a 32-bit address. The offset of -1 word
  // leads back to the pc itself, so losing the high half would show at once in the text.
  const jorb_vma pc = static_cast<jorb_vma>(0xFFFFFFFF80001000ull);
  cap.set_words(pc, {0x1000FFFF});
  cap.one(pc);
  EXPECT_EQ(cap.text, "b\t0xffffffff80001000");
}
#endif

// A failed read returns -1 and the text is then the memory error message instead of an
// instruction.
TEST(MipsDis, UnreadableMemoryIsReported) {
  Capture cap(JORB_ENDIAN_LITTLE);
  // One word makes the readable window 0x1000 to 0x1003.
  cap.set_words(0x1000, {0x00000000});
  EXPECT_EQ(cap.one(0x1004), -1);
  EXPECT_EQ(cap.text, "Address 0x1004 is out of bounds.\n");
  // Part of a word inside the window is still a failed read.
  EXPECT_EQ(cap.one(0x1002), -1);
  // The address reported is the start of the instruction, 0x1002, and not 0x1004, the first byte
  // that cannot be read. The text holds this message alone, so each call to `one` starts with
  // empty text.
  EXPECT_EQ(cap.text, "Address 0x1002 is out of bounds.\n");
}

// A program may put its own table in place; the lookup follows it, and
// letters the printer does not know end the operands with a message.
TEST(MipsDis, ReplacedTableAndInternalErrors) {
  // The columns are name, operands, match, mask, flags and membership. `m1` is a macro whose mask
  // column holds a macro number, 3. Taken as a bit mask it would fit 0x00040000, since that word
  // has its two low bits clear; expecting `ok` there shows that the lookup passes over macros.
  static const mips_opcode_entry table[] = {
      {"m1", "t,I", 0, 3, MIPS_INSN_MACRO, 1},
      {"bad1", "t,+", 0x00000001, 0xFFFFFFFF, 0, 1},
      {"bad2", "+Z", 0x00000002, 0xFFFFFFFF, 0, 1},
      {"bad3", "d,A", 0x00000003, 0xFFFFFFFF, 0, 1},
      {"ok", "t", 0x00000000, 0xFFE0FFFF, 0, 1},
  };
  // The table pointer and the row count are globals seen by every later lookup in the process, so
  // both are kept for putting back.
  const mips_opcode_entry *saved = mips_opcodes;
  const int saved_count = mips_num_opcodes;
  // Pointer and count belong together: a count larger than the five rows would send the lookup
  // past the end of the table.
  mips_opcodes = table;
  mips_num_opcodes = 5;
  // Operands ahead of the bad letter are still printed, so `bad1` shows `zero,` before its
  // message. The last row is an ordinary `addu` word, which prints as hex because this table has
  // no row for it.
  const Case cases[] = {
      {dflt, nullptr, 0, 0x00000001, "bad1\tzero,# internal error, incomplete extension sequence (+)"},
      {dflt, nullptr, 0, 0x00000002, "bad2\t# internal error, undefined extension sequence (+Z)"},
      {dflt, nullptr, 0, 0x00000003, "bad3\tzero,# internal error, undefined modifier(A)"},
      {dflt, nullptr, 0, 0x00040000, "ok\ta0"},
      {dflt, nullptr, 0, 0x00851021, "0x851021"},
  };
  // A fatal check between the swap and the restore would return early and leave the small table in
  // place.
  run_cases(cases, sizeof cases / sizeof cases[0], JORB_ENDIAN_LITTLE);
  mips_opcodes = saved;
  mips_num_opcodes = saved_count;
  // The word that was plain hex a moment ago is `addu` again, so nothing the lookup derived from
  // the replaced table may outlive the swap.
  Capture cap(JORB_ENDIAN_LITTLE);
  cap.set_words(0, {0x00851021});
  cap.one(0);
  EXPECT_EQ(cap.text, "addu\tv0,a0,a1");
}

// Checks the beginning, two passages and the end of the help text; the wording between them is
// free to change.
TEST(MipsDis, OptionHelp) {
  char *buf = nullptr;
  size_t len = 0;
  // The stream writes to memory that the C library allocates and grows, and it stores the address
  // and length in `buf` and `len`.
  FILE *f = open_memstream(&buf, &len);
  mips_dis_print_options_help(f);
  // Closing flushes the stream and brings `buf` and `len` up to date, so it must come before they
  // are read.
  std::fclose(f);
  std::string help(buf, len);
  // The buffer belongs to the caller once the stream is closed. The string above has its own copy.
  std::free(buf);
  // `rfind` with position 0 can only match at the very start, so this is a prefix test.
  EXPECT_EQ(help.rfind("\nThe following MIPS specific disassembler options are supported for use\n"
                       "with the -M switch (multiple options should be separated by commas):\n",
                       0),
            0u);
  // The blank before the first newline is part of the expected text.
  EXPECT_NE(help.find("  hwr-names=ARCH           Print HWR names according to specified \n"
                      "\t\t\t   architecture.\n"),
            std::string::npos);
  EXPECT_NE(help.find("supported for \"ABI\":\n    numeric 32 n32 64\n"), std::string::npos);
  const char *arch_tail =
      "supported for \"ARCH\":\n    numeric r3000 r3900 r4000 r4010 vr4100 vr4111 vr4120 r4300 "
      "r4400 r4600 r4650 r5000 vr5400 vr5500 r6000 r8000 r10000 r12000 mips5 mips32 mips32r2 "
      "mips64 sb1\n\n";
  // This has to be fatal: with a shorter text the subtraction below would wrap around and `substr`
  // would throw.
  ASSERT_GE(help.size(), std::strlen(arch_tail));
  EXPECT_EQ(help.substr(help.size() - std::strlen(arch_tail)), arch_tail);
}

}  // namespace
