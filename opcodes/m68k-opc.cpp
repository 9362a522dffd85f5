// The m68k, CPU32 and ColdFire opcode table, in mnemonic groups.
//
// Operand pairs are a kind letter and a place letter.  Effective-address
// kinds record which addressing modes an operand allows; the printer decodes
// them all alike:
//   '*' any mode               '~' alterable memory     '%' alterable
//   ';' data                   '@' data, not immediate  '!' control
//   '&' alterable control      '$' data alterable       '?' alterable control
//                                                           or data register
//   '/' control or data reg    '|' memory                '<' control or
//   '>' control or predecrement                              postincrement
//   'q' ColdFire data          'v' ColdFire data alterable
// Places: 's' first word bits 0-5, 'd' the move destination (bits 6-11),
// 'b' 'w' 'l' 'f' 'F' 'x' 'p' an effective address in bits 0-5 whose
// immediate has that size (byte, word, long, single, double, extended,
// packed); the register places are those the printer documents.
#include "opcodes/m68k.h"

namespace {

// The masks built here fill the last field of each table row and say which processors have the
// instruction. They are combined as sets, with | to add parts and & ~ to remove them, so the
// results hold only while each m68k_cpu value has bits that no other shares. If two overlapped,
// taking m000 out of m000up would take out part of the other as well. The coprocessors m881 and
// m851 are members of their own: a 68020 gets floating-point rows through m881 beside it, not
// through m020. Rows for the 5407 alone, such as mov3ql and satsl, name cf5407 directly.
constexpr std::uint32_t m000 = m68k_cpu::m68000, m010 = m68k_cpu::m68010,
                        m020 = m68k_cpu::m68020, m030 = m68k_cpu::m68030,
                        m040 = m68k_cpu::m68040, m060 = m68k_cpu::m68060,
                        m881 = m68k_cpu::m68881, m851 = m68k_cpu::m68851,
                        c32 = m68k_cpu::cpu32, cf5407 = m68k_cpu::mcf5407;
// The root of the classic masks. m010up and m020up are made from it by removing members, and cl,
// cl010, cl020 and all are made from those, so a processor added here spreads to every one of them
// and to the rows that use them. It does not reach fpu, fpu040 or mmu, which list their members by
// hand and must be extended separately. CPU32 and the ColdFire parts are kept out: CPU32 joins in
// the masks whose names begin with cl, and ColdFire only in all or where a row adds it.
constexpr std::uint32_t m000up = m000 | m010 | m020 | m030 | m040 | m060;
// A step towards the masks below rather than one that rows name: m020up takes m010 out of it and
// cl010 adds CPU32 to it. It holds m010, m020, m030, m040 and m060. Because it is found by
// subtraction, a processor put into m000up lands here too, whether or not it has the 68010's
// additions, so a part that behaves like the 68000 must also be removed on this line.
constexpr std::uint32_t m010up = m000up & ~m000;
// Despite the name this holds two processors, the 68000 and the 68010. It is the exact remainder
// of cl once cl020 is taken away, so a pair of rows, one with each mask, covers the classic family
// and CPU32 with no processor in both. The cmpi and tst groups rely on that split. For cmpib the
// first word 0x0C3A has mode 7, register 2, a place relative to the program counter: kind '@'
// under cl020 allows it, while kind '$' under this mask does not, since that place cannot be
// altered.
constexpr std::uint32_t m000only = m000 | m010;  // before the 68020's wider addressing
// Holds m020, m030, m040 and m060, and leaves CPU32 out, which is its whole difference from cl020.
// Choose between the two by asking whether CPU32 has the instruction. The bit fields, cas, cas2,
// pack and unpk use this mask, so they are not offered for CPU32, while chk2, cmp2, the long
// multiplies and divides and extbl use cl020 and are. Swapping one mask for the other changes
// nothing for the 68020 and its successors, so a mistake shows only when CPU32 code is read.
constexpr std::uint32_t m020up = m010up & ~m010;
// All four ColdFire parts. They share no processor with cl, so an instruction whose operands
// differ between the families can have one row for each, with the same match value, and the two
// never apply to the same part. Sometimes only the operand kind changes, as in clrb with "$s" and
// "vs". Sometimes the mask narrows too: negl compares 0xFFC0 of its first word for cl but 0xFFF8
// for mcf, which forces mode bits 3-5 to zero and so leaves only a data register. Thus 0x4490, an
// indirect place, fits the first row and not the second.
constexpr std::uint32_t mcf = m68k_cpu::mcf5200 | m68k_cpu::mcf5206e | m68k_cpu::mcf5307 | cf5407;
// ColdFire parts with the divide and multiply-accumulate units.
constexpr std::uint32_t mcf_div = mcf & ~m68k_cpu::mcf5200;
// Equal to mcf_div for now, so a change to that mask carries over unless this line gets its own
// expression. The mac and msac rows and the moves of the unit's registers use it. First-word bit 8
// is clear in mac and msac and set in those moves, and bit 7 tells a mac with a load from one
// without. Shifts come in row pairs: the plain row needs bits 9 and 10 of the second word clear,
// the "Mh" row needs bit 9 set and leaves bit 10 free. A field of 0x0400, bit 10 alone, therefore
// matches neither.
constexpr std::uint32_t mcf_mac = mcf_div;
// The mask to use when an instruction exists on the 68000 and on all that followed it, CPU32
// included, but not on ColdFire or not with the same operands there. Where ColdFire has a narrower
// form, a second row under mcf or cf5407 stands nearby; where there is no such row, as for exg,
// movepw and the decrement-and-branch group, the table offers the instruction to no ColdFire part.
// When editing a row under this mask, look for that partner, because the two repeat the same match
// value and have to be changed together.
constexpr std::uint32_t cl = m000up | c32;     // the classic family and CPU32
// The classic family, CPU32 and the four ColdFire parts, but neither m881 nor m851, so it does not
// mean every bit of m68k_cpu. A row may use it only if both families take the same operand kinds;
// otherwise it has to be split into cl and mcf rows, as moveml is, with "<sLw" for one and "&sLw"
// for the other. SHIFT takes two masks for this reason: asl passes cl and all, so its byte, word
// and memory forms stay classic while its long register forms reach ColdFire. The rotates pass cl
// twice and reach it in no size.
constexpr std::uint32_t all = cl | mcf;
// Holds m020, m030, m040, m060 and CPU32, the part of cl that m000only leaves. Rows add ColdFire
// parts to it where those share the encoding: extbl adds mcf, and the long branches add only
// cf5407. For a long branch the low byte of the first word is 0xFF, so bral is 0x60FF with all
// sixteen bits compared. The short row compares only the high byte and fits 0x60FF as well, which
// is how a processor outside this mask and cf5407 still has a row for that word, as a short branch
// with displacement byte 0xFF.
constexpr std::uint32_t cl020 = m020up | c32;  // 68020 on, and CPU32
// Marks what the 68010 added and later parts kept, with CPU32: bkpt, rtd, moves, both directions
// of movec, and the move from the condition codes. The last shows what the mask does. First word
// 0x42C0 lies beside clr, whose sizes are 0x4200, 0x4240 and 0x4280, and no clr row matches it, so
// under m000 the word has no row at all. ColdFire is added row by row: movec to a control
// register, 0x4E7B, has cl010 | mcf, while the read, 0x4E7A, has cl010 alone.
constexpr std::uint32_t cl010 = m010up | c32;
// The 68881 coprocessor and the two processors listed as having the same instructions themselves.
// m020, m030 and CPU32 are absent and get these rows only when m881 is selected too. The rows
// serve any coprocessor number, since their first-word masks begin 0xF1 and skip bits 9-11: 0xF200
// and 0xFA00, numbers 1 and 5, both reduce to 0xF000 and find the same faddx row when the second
// word is 0x0022. Most operand strings then start with "Ii" or "Id", the pair that carries the
// number to the printer.
constexpr std::uint32_t fpu = m881 | m040 | m060;
// Wider in use than the rounding forms: the cinv and cpush cache rows, move16 and the 0xF5xx
// pflush rows carry it as well, so changing its members affects all of these. ptestr and ptestw at
// 0xF5xx name m040 alone, and plpar and plpaw name m060 alone. For the rounding forms the opmode
// is the plain one with 0x40 added for single and 0x44 for double: fadd 0x22 gives fsadd 0x62 and
// fdadd 0x66. Square root breaks that pattern, with 0x04 plain but 0x41 and 0x45 rounded, so do
// not derive an opmode without checking it.
constexpr std::uint32_t fpu040 = m040 | m060;  // single- and double-rounding forms
// The 68851 coprocessor and the 68030's built-in unit, for rows that are identical on both. The
// 68040 and 68060 do not belong here: their pflush, ptest and plpa rows have other first words,
// 0xF5xx, and other masks. Where the two units differ, a row is split into m851 and m030 versions.
// With an immediate function code, ploadr compares 0xFFF0 of the second word for the 68851 and
// 0xFFF8 for the 68030, so 0x2218, code 8, fits the first and fails the second, because bit 3 must
// be clear there.
constexpr std::uint32_t mmu = m851 | m030;

// Condition codes of the integer unit, in the order of the branch groups.
#define BCC_CONDS(X) \
  X(hi, 0x2) X(ls, 0x3) X(cc, 0x4) X(cs, 0x5) X(ne, 0x6) X(eq, 0x7) X(vc, 0x8) X(vs, 0x9) \
  X(pl, 0xA) X(mi, 0xB) X(ge, 0xC) X(lt, 0xD) X(gt, 0xE) X(le, 0xF)
// All sixteen, in alphabetical order (decrement-and-branch, set, trap).
#define ALL_CONDS(X) \
  X(cc, 0x4) X(cs, 0x5) X(eq, 0x7) X(f, 0x1) X(ge, 0xC) X(gt, 0xE) X(hi, 0x2) X(le, 0xF) \
  X(ls, 0x3) X(lt, 0xD) X(mi, 0xB) X(ne, 0x6) X(pl, 0xA) X(t, 0x0) X(vc, 0x8) X(vs, 0x9)
// Floating-point predicates, alphabetical.
#define FP_CONDS(X) \
  X(eq, 0x01) X(f, 0x00) X(ge, 0x13) X(gl, 0x16) X(gle, 0x17) X(gt, 0x12) X(le, 0x15) \
  X(lt, 0x14) X(ne, 0x0E) X(nge, 0x1C) X(ngl, 0x19) X(ngle, 0x18) X(ngt, 0x1D) X(nle, 0x1A) \
  X(nlt, 0x1B) X(oge, 0x03) X(ogl, 0x06) X(ogt, 0x02) X(ole, 0x05) X(olt, 0x04) X(or, 0x07) \
  X(seq, 0x11) X(sf, 0x10) X(sne, 0x1E) X(st, 0x1F) X(t, 0x0F) X(ueq, 0x09) X(uge, 0x0B) \
  X(ugt, 0x0A) X(ule, 0x0D) X(ult, 0x0C) X(un, 0x08)
// Memory-management unit conditions, alphabetical.
#define MMU_CONDS(X) \
  X(ac, 0x7) X(as, 0x6) X(bc, 0x1) X(bs, 0x0) X(cc, 0xF) X(cs, 0xE) X(gc, 0xD) X(gs, 0xC) \
  X(ic, 0xB) X(is, 0xA) X(lc, 0x3) X(ls, 0x2) X(sc, 0x5) X(ss, 0x4) X(wc, 0x9) X(ws, 0x8)

// Floating-point operations with a source operand of each format and a
// destination register.  The second word is 0 R/M 0 format register opmode.
#define FP_FORMS(name, op, cpu)                                           \
  {name "b", 0xF0005800u | (op), 0xF1C0FC7Fu, "Ii;bF7", cpu},            \
  {name "d", 0xF0005400u | (op), 0xF1C0FC7Fu, "Ii;FF7", cpu},            \
  {name "l", 0xF0004000u | (op), 0xF1C0FC7Fu, "Ii;lF7", cpu},            \
  {name "p", 0xF0004C00u | (op), 0xF1C0FC7Fu, "Ii;pF7", cpu},            \
  {name "s", 0xF0004400u | (op), 0xF1C0FC7Fu, "Ii;fF7", cpu},            \
  {name "w", 0xF0005000u | (op), 0xF1C0FC7Fu, "Ii;wF7", cpu},            \
  {name "x", 0xF0000000u | (op), 0xF1C0E07Fu, "IiF8F7", cpu},            \
  {name "x", 0xF0004800u | (op), 0xF1C0FC7Fu, "Ii;xF7", cpu}
// A one-operand operation also takes one register as source and destination.
#define FP_MONADIC(name, op, cpu) \
  FP_FORMS(name, op, cpu), {name "x", 0xF0000000u | (op), 0xF1C0E07Fu, "IiFt", cpu}
// Eight rows, one fewer than FP_MONADIC, which repeats the register form with "Ft" to name a
// single register. A two-operand operation must not have that row, because its destination is also
// an input and both registers have to be shown even when they are equal. For fadd, opmode 0x22,
// the byte row matches 0xF0005822 and the register row 0xF0000022; the latter's mask 0xE07F frees
// bits 10-12 for the source and bits 7-9 for the destination. The name must be a string literal,
// since the size letter is joined to it, and the user supplies the comma after the last row.
#define FP_DYADIC(name, op, cpu) FP_FORMS(name, op, cpu)
// The rounding moves have the forms in another order.
#define FP_ROUNDED_MOVE(name, op)                                        \
  {name "b", 0xF0005800u | (op), 0xF1C0FC7Fu, "Ii;bF7", fpu040},         \
  {name "d", 0xF0005400u | (op), 0xF1C0FC7Fu, "Ii;FF7", fpu040},         \
  {name "l", 0xF0004000u | (op), 0xF1C0FC7Fu, "Ii;lF7", fpu040},         \
  {name "s", 0xF0004400u | (op), 0xF1C0FC7Fu, "Ii;fF7", fpu040},         \
  {name "w", 0xF0005000u | (op), 0xF1C0FC7Fu, "Ii;wF7", fpu040},         \
  {name "x", 0xF0000000u | (op), 0xF1C0E07Fu, "IiF8F7", fpu040},         \
  {name "x", 0xF0004800u | (op), 0xF1C0FC7Fu, "Ii;xF7", fpu040},         \
  {name "p", 0xF0004C00u | (op), 0xF1C0FC7Fu, "Ii;pF7", fpu040}

// Shifts and rotates: count or register to a data register in each size,
// and the one-bit word form on memory.
#define SHIFT(name, reg_form, mem_form, cpu, cpu_long)                               \
  {name "b", 0xE0000000u | ((reg_form) << 16), 0xF1F80000u, "QdDs", cpu},           \
  {name "b", 0xE0200000u | ((reg_form) << 16), 0xF1F80000u, "DdDs", cpu},           \
  {name "w", 0xE0400000u | ((reg_form) << 16), 0xF1F80000u, "QdDs", cpu},           \
  {name "w", 0xE0600000u | ((reg_form) << 16), 0xF1F80000u, "DdDs", cpu},           \
  {name "w", 0xE0C00000u | ((mem_form) << 16), 0xFFC00000u, "~s", cpu},             \
  {name "l", 0xE0800000u | ((reg_form) << 16), 0xF1F80000u, "QdDs", cpu_long},      \
  {name "l", 0xE0A00000u | ((reg_form) << 16), 0xF1F80000u, "DdDs", cpu_long}

// Moves a value into the first instruction word, the high half of match and mask. Use it when a
// condition sits in the first word and a plain (v) when it sits in the second. So beq has W1(0x7
// << 8), which is 0x07000000 and gives 0x6700, and fbne has W1(0x0E), giving 0xF08E, but fdbne
// puts 0x0E straight into the low half as 0xF048000E. Leaving it out would set bits of the wrong
// word. The cast comes before the shift so that a word with bit 15 set does not overflow a signed
// int.
#define W1(word) (static_cast<std::uint32_t>(word) << 16)

}  // namespace

// Each row holds the mnemonic, the bits to find, the bits to compare, the operand pairs and the
// processors. The first instruction word is the high half; a zero low half in the mask leaves the
// second word to the operands. For example 0x5280 under mask 0xF1C0 leaves 0x5080, addql, with the
// quick value 1 in bits 9-11 and %d0 in bits 0-5. Rows overlap: 0xD101 passes both addb's mask
// 0xF1C0 and addxb's 0xF1F8, but only addxb allows two data registers. Keep the order of rows with
// equal match and mask, since the earlier one gives the name.
const m68k_opcode_entry m68k_opcode_table[] = {
    {"abcd", 0xC1000000, 0xF1F80000, "DsDd", cl},
    {"abcd", 0xC1080000, 0xF1F80000, "-s-d", cl},

    {"addaw", 0xD0C00000, 0xF1C00000, "*wAd", cl},
    {"addal", 0xD1C00000, 0xF1C00000, "*lAd", all},

    {"addib", 0x06000000, 0xFFC00000, "#b$s", cl},
    {"addiw", 0x06400000, 0xFFC00000, "#w$s", cl},
    {"addil", 0x06800000, 0xFFC00000, "#l$s", cl},
    {"addil", 0x06800000, 0xFFC00000, "#lDs", mcf},

    {"addqb", 0x50000000, 0xF1C00000, "Qd$s", cl},
    {"addqw", 0x50400000, 0xF1C00000, "Qd%s", cl},
    {"addql", 0x50800000, 0xF1C00000, "Qd%s", all},

    // The sized forms also stand for the quick, immediate and address
    // register instructions; those groups come first and so name them.
    {"addb", 0x50000000, 0xF1C00000, "Qd$s", cl},
    {"addb", 0x06000000, 0xFFC00000, "#b$s", cl},
    {"addb", 0xD0000000, 0xF1C00000, ";bDd", cl},
    {"addb", 0xD1000000, 0xF1C00000, "Dd~s", cl},
    {"addw", 0x50400000, 0xF1C00000, "Qd%s", cl},
    {"addw", 0xD0C00000, 0xF1C00000, "*wAd", cl},
    {"addw", 0x06400000, 0xFFC00000, "#w$s", cl},
    {"addw", 0xD0400000, 0xF1C00000, "*wDd", cl},
    {"addw", 0xD1400000, 0xF1C00000, "Dd~s", cl},
    {"addl", 0x50800000, 0xF1C00000, "Qd%s", all},
    {"addl", 0x06800000, 0xFFC00000, "#l$s", cl},
    {"addl", 0x06800000, 0xFFC00000, "#lDs", mcf},
    {"addl", 0xD1C00000, 0xF1C00000, "*lAd", all},
    {"addl", 0xD0800000, 0xF1C00000, "*lDd", all},
    {"addl", 0xD1800000, 0xF1C00000, "Dd~s", all},

    {"addxb", 0xD1000000, 0xF1F80000, "DsDd", cl},
    {"addxb", 0xD1080000, 0xF1F80000, "-s-d", cl},
    {"addxw", 0xD1400000, 0xF1F80000, "DsDd", cl},
    {"addxw", 0xD1480000, 0xF1F80000, "-s-d", cl},
    {"addxl", 0xD1800000, 0xF1F80000, "DsDd", all},
    {"addxl", 0xD1880000, 0xF1F80000, "-s-d", cl},

    {"andib", 0x02000000, 0xFFC00000, "#b$s", cl},
    {"andib", 0x023C0000, 0xFFFF0000, "#bCs", cl},
    {"andiw", 0x02400000, 0xFFC00000, "#w$s", cl},
    {"andiw", 0x027C0000, 0xFFFF0000, "#wSs", cl},
    {"andil", 0x02800000, 0xFFC00000, "#l$s", cl},
    {"andil", 0x02800000, 0xFFF80000, "#lDs", mcf},
    {"andi", 0x023C0000, 0xFFFF0000, "#bCs", cl},
    {"andi", 0x027C0000, 0xFFFF0000, "#wSs", cl},

    {"andb", 0x02000000, 0xFFC00000, "#b$s", cl},
    {"andb", 0x023C0000, 0xFFFF0000, "#bCs", cl},
    {"andb", 0xC0000000, 0xF1C00000, ";bDd", cl},
    {"andb", 0xC1000000, 0xF1C00000, "Dd~s", cl},
    {"andw", 0x02400000, 0xFFC00000, "#w$s", cl},
    {"andw", 0x027C0000, 0xFFFF0000, "#wSs", cl},
    {"andw", 0xC0400000, 0xF1C00000, ";wDd", cl},
    {"andw", 0xC1400000, 0xF1C00000, "Dd~s", cl},
    {"andl", 0x02800000, 0xFFC00000, "#l$s", cl},
    {"andl", 0x02800000, 0xFFF80000, "#lDs", mcf},
    {"andl", 0xC0800000, 0xF1C00000, ";lDd", cl},
    {"andl", 0xC0800000, 0xF1C00000, "qlDd", mcf},
    {"andl", 0xC1800000, 0xF1C00000, "Dd~s", all},
    {"and", 0x023C0000, 0xFFFF0000, "#bCs", cl},
    {"and", 0x027C0000, 0xFFFF0000, "#wSs", cl},

    SHIFT("asl", 0x0100, 0x0100, cl, all),
    SHIFT("asr", 0x0000, 0x0000, cl, all),

#define B_WORD(c, v) {"b" #c "w", 0x60000000u | W1((v) << 8), 0xFFFF0000, "BW", all},
    BCC_CONDS(B_WORD)
#undef B_WORD
#define B_LONG(c, v) {"b" #c "l", 0x60FF0000u | W1((v) << 8), 0xFFFF0000, "BL", cl020 | cf5407},
    BCC_CONDS(B_LONG)
#undef B_LONG
#define B_SHORT(c, v) {"b" #c "s", 0x60000000u | W1((v) << 8), 0xFF000000, "BB", all},
    BCC_CONDS(B_SHORT)
#undef B_SHORT
#define J_ANY(c, v) {"j" #c, 0x60000000u | W1((v) << 8), 0xFF000000, "Bg", all},
    BCC_CONDS(J_ANY)
#undef J_ANY

    // ColdFire bit operations reach only the ColdFire data places.
    {"bchg", 0x01400000, 0xF1C00000, "Dd$s", cl},
    {"bchg", 0x08400000, 0xFFC00000, "#b$s", cl},
    {"bchg", 0x01400000, 0xF1C00000, "Ddvs", mcf},
    {"bchg", 0x08400000, 0xFFC00000, "#bqs", mcf},
    {"bclr", 0x01800000, 0xF1C00000, "Dd$s", cl},
    {"bclr", 0x08800000, 0xFFC00000, "#b$s", cl},
    {"bclr", 0x01800000, 0xF1C00000, "Ddvs", mcf},
    {"bclr", 0x08800000, 0xFFC00000, "#bqs", mcf},

    // Bit fields: the extension word holds Do, the offset, Dw and the width.
    {"bfchg", 0xEAC00000, 0xFFC0F000, "?sO2O3", m020up},
    {"bfclr", 0xECC00000, 0xFFC0F000, "?sO2O3", m020up},
    {"bfexts", 0xEBC00000, 0xFFC08000, "/sO2O3D1", m020up},
    {"bfextu", 0xE9C00000, 0xFFC08000, "/sO2O3D1", m020up},
    {"bfffo", 0xEDC00000, 0xFFC08000, "/sO2O3D1", m020up},
    {"bfins", 0xEFC00000, 0xFFC08000, "D1?sO2O3", m020up},
    {"bfset", 0xEEC00000, 0xFFC0F000, "?sO2O3", m020up},
    {"bftst", 0xE8C00000, 0xFFC0F000, "/sO2O3", m020up},

    {"bgnd", 0x4AFA0000, 0xFFFF0000, "", c32},
    {"bkpt", 0x48480000, 0xFFF80000, "Qs", cl010},

    {"braw", 0x60000000, 0xFFFF0000, "BW", all},
    {"bral", 0x60FF0000, 0xFFFF0000, "BL", cl020 | cf5407},
    {"bras", 0x60000000, 0xFF000000, "BB", all},

    {"bset", 0x01C00000, 0xF1C00000, "Dd$s", cl},
    {"bset", 0x08C00000, 0xFFC00000, "#b$s", cl},
    {"bset", 0x01C00000, 0xF1C00000, "Ddvs", mcf},
    {"bset", 0x08C00000, 0xFFC00000, "#bqs", mcf},

    {"bsrw", 0x61000000, 0xFFFF0000, "BW", all},
    {"bsrl", 0x61FF0000, 0xFFFF0000, "BL", cl020 | cf5407},
    {"bsrs", 0x61000000, 0xFF000000, "BB", all},

    {"btst", 0x01000000, 0xF1C00000, "Dd;b", cl},
    {"btst", 0x08000000, 0xFFC00000, "#b@s", cl},
    {"btst", 0x01000000, 0xF1C00000, "Ddqb", mcf},
    {"btst", 0x08000000, 0xFFC00000, "#bqs", mcf},

    {"callm", 0x06C00000, 0xFFC00000, "#b!s", m020},

    // Compare and swap two operands: Dc1, Dc2, Du1, Du2, Rn1, Rn2.
    {"cas2w", 0x0CFC0000, 0xFFFF0E38, "D3D6D2D5r1r4", m020up},
    {"cas2l", 0x0EFC0000, 0xFFFF0E38, "D3D6D2D5r1r4", m020up},
    {"casb", 0x0AC00000, 0xFFC0FE38, "D3D2~s", m020up},
    {"casw", 0x0CC00000, 0xFFC0FE38, "D3D2~s", m020up},
    {"casl", 0x0EC00000, 0xFFC0FE38, "D3D2~s", m020up},

    {"chk2b", 0x00C00800, 0xFFC00FFF, "!sR1", cl020},
    {"chk2w", 0x02C00800, 0xFFC00FFF, "!sR1", cl020},
    {"chk2l", 0x04C00800, 0xFFC00FFF, "!sR1", cl020},
    {"chkl", 0x41000000, 0xF1C00000, ";lDd", cl020},
    {"chkw", 0x41800000, 0xF1C00000, ";wDd", cl},

    // Caches: the cache field is bits 6-7.
    {"cinva", 0xF4180000, 0xFF3F0000, "ce", fpu040},
    {"cinvl", 0xF4080000, 0xFF380000, "ceas", fpu040},
    {"cinvp", 0xF4100000, 0xFF380000, "ceas", fpu040},
    {"cpusha", 0xF4380000, 0xFF3F0000, "ce", fpu040},
    {"cpushl", 0xF4280000, 0xFF380000, "ceas", fpu040},
    {"cpushl", 0xF4280000, 0xFF380000, "ceas", mcf},
    {"cpushp", 0xF4300000, 0xFF380000, "ceas", fpu040},

    {"clrb", 0x42000000, 0xFFC00000, "$s", cl},
    {"clrb", 0x42000000, 0xFFC00000, "vs", mcf},
    {"clrw", 0x42400000, 0xFFC00000, "$s", cl},
    {"clrw", 0x42400000, 0xFFC00000, "vs", mcf},
    {"clrl", 0x42800000, 0xFFC00000, "$s", cl},
    {"clrl", 0x42800000, 0xFFC00000, "vs", mcf},

    {"cmp2b", 0x00C00000, 0xFFC00FFF, "!sR1", cl020},
    {"cmp2w", 0x02C00000, 0xFFC00FFF, "!sR1", cl020},
    {"cmp2l", 0x04C00000, 0xFFC00FFF, "!sR1", cl020},

    {"cmpaw", 0xB0C00000, 0xF1C00000, "*wAd", cl},
    {"cmpaw", 0xB0C00000, 0xF1C00000, "*wAd", cf5407},
    {"cmpal", 0xB1C00000, 0xF1C00000, "*lAd", all},

    {"cmpib", 0x0C000000, 0xFFC00000, "#b@s", cl020},
    {"cmpib", 0x0C000000, 0xFFC00000, "#b$s", m000only},
    {"cmpib", 0x0C000000, 0xFFF80000, "#bDs", cf5407},
    {"cmpiw", 0x0C400000, 0xFFC00000, "#w@s", cl020},
    {"cmpiw", 0x0C400000, 0xFFC00000, "#w$s", m000only},
    {"cmpiw", 0x0C400000, 0xFFF80000, "#wDs", cf5407},
    {"cmpil", 0x0C800000, 0xFFC00000, "#l@s", cl020},
    {"cmpil", 0x0C800000, 0xFFC00000, "#l$s", m000only},
    {"cmpil", 0x0C800000, 0xFFF80000, "#lDs", mcf},

    {"cmpmb", 0xB1080000, 0xF1F80000, "+s+d", cl},
    {"cmpmw", 0xB1480000, 0xF1F80000, "+s+d", cl},
    {"cmpml", 0xB1880000, 0xF1F80000, "+s+d", cl},

    {"cmpb", 0x0C000000, 0xFFC00000, "#b@s", cl},
    {"cmpb", 0x0C000000, 0xFFF80000, "#bDs", cf5407},
    {"cmpb", 0xB1080000, 0xF1F80000, "+s+d", cl},
    {"cmpb", 0xB0000000, 0xF1C00000, ";bDd", cl},
    {"cmpb", 0xB0000000, 0xF1C00000, "qbDd", cf5407},
    {"cmpw", 0x0C400000, 0xFFC00000, "#w@s", cl},
    {"cmpw", 0x0C400000, 0xFFF80000, "#wDs", cf5407},
    {"cmpw", 0xB0C00000, 0xF1C00000, "*wAd", cl},
    {"cmpw", 0xB1480000, 0xF1F80000, "+s+d", cl},
    {"cmpw", 0xB0400000, 0xF1C00000, "*wDd", cl | cf5407},
    {"cmpl", 0x0C800000, 0xFFC00000, "#l@s", cl},
    {"cmpl", 0x0C800000, 0xFFF80000, "#lDs", mcf},
    {"cmpl", 0xB1C00000, 0xF1C00000, "*lAd", all},
    {"cmpl", 0xB1880000, 0xF1F80000, "+s+d", cl},
    {"cmpl", 0xB0800000, 0xF1C00000, "*lDd", all},

#define DBCC(c, v) {"db" #c, 0x50C80000u | W1((v) << 8), 0xFFF80000, "DsBw", cl},
    ALL_CONDS(DBCC)
#undef DBCC

    // Long division: the second word holds Dq, signedness, size and Dr.
    {"divsw", 0x81C00000, 0xF1C00000, ";wDd", cl},
    {"divsw", 0x81C00000, 0xF1C00000, "qwDd", mcf_div},
    {"divsl", 0x4C400C00, 0xFFC08FF8, ";lD3D1", cl020},
    {"divsl", 0x4C400800, 0xFFC08FF8, ";lDD", cl020},
    {"divsl", 0x4C400800, 0xFFC08FF8, "qsDD", mcf_div},
    {"divsll", 0x4C400800, 0xFFC08FF8, ";lD3D1", cl020},
    {"divuw", 0x80C00000, 0xF1C00000, ";wDd", cl},
    {"divuw", 0x80C00000, 0xF1C00000, "qwDd", mcf_div},
    {"divul", 0x4C400400, 0xFFC08FF8, ";lD3D1", cl020},
    {"divul", 0x4C400000, 0xFFC08FF8, ";lDD", cl020},
    {"divul", 0x4C400000, 0xFFC08FF8, "qsDD", mcf_div},
    {"divull", 0x4C400000, 0xFFC08FF8, ";lD3D1", cl020},

    {"eorib", 0x0A000000, 0xFFC00000, "#b$s", cl},
    {"eorib", 0x0A3C0000, 0xFFFF0000, "#bCs", cl},
    {"eoriw", 0x0A400000, 0xFFC00000, "#w$s", cl},
    {"eoriw", 0x0A7C0000, 0xFFFF0000, "#wSs", cl},
    {"eoril", 0x0A800000, 0xFFC00000, "#l$s", cl},
    {"eoril", 0x0A800000, 0xFFF80000, "#lDs", mcf},
    {"eori", 0x0A3C0000, 0xFFFF0000, "#bCs", cl},
    {"eori", 0x0A7C0000, 0xFFFF0000, "#wSs", cl},

    {"eorb", 0x0A000000, 0xFFC00000, "#b$s", cl},
    {"eorb", 0x0A3C0000, 0xFFFF0000, "#bCs", cl},
    {"eorb", 0xB1000000, 0xF1C00000, "Dd$s", cl},
    {"eorw", 0x0A400000, 0xFFC00000, "#w$s", cl},
    {"eorw", 0x0A7C0000, 0xFFFF0000, "#wSs", cl},
    {"eorw", 0xB1400000, 0xF1C00000, "Dd$s", cl},
    {"eorl", 0x0A800000, 0xFFC00000, "#l$s", cl},
    {"eorl", 0x0A800000, 0xFFF80000, "#lDs", mcf},
    {"eorl", 0xB1800000, 0xF1C00000, "Dd$s", cl},
    {"eorl", 0xB1800000, 0xF1C00000, "Ddvs", mcf},
    {"eor", 0x0A3C0000, 0xFFFF0000, "#bCs", cl},
    {"eor", 0x0A7C0000, 0xFFFF0000, "#wSs", cl},

    {"exg", 0xC1400000, 0xF1F80000, "DdDs", cl},
    {"exg", 0xC1480000, 0xF1F80000, "AdAs", cl},
    {"exg", 0xC1880000, 0xF1F80000, "DdAs", cl},

    {"extw", 0x48800000, 0xFFF80000, "Ds", all},
    {"extl", 0x48C00000, 0xFFF80000, "Ds", all},
    {"extbl", 0x49C00000, 0xFFF80000, "Ds", cl020 | mcf},

    // Floating point.  The coprocessor id (first word bits 9-11) is left out
    // of the masks and printed when it is not 1.
    FP_MONADIC("fabs", 0x18, fpu),
    FP_MONADIC("fsabs", 0x58, fpu040),
    FP_MONADIC("fdabs", 0x5C, fpu040),
    FP_MONADIC("facos", 0x1C, fpu),
    FP_DYADIC("fadd", 0x22, fpu),
    FP_DYADIC("fsadd", 0x62, fpu040),
    FP_DYADIC("fdadd", 0x66, fpu040),
    FP_MONADIC("fasin", 0x0C, fpu),
    FP_MONADIC("fatan", 0x0A, fpu),
    FP_MONADIC("fatanh", 0x0D, fpu),

#define FBCC(c, v) {"fb" #c, 0xF0800000u | W1(v), 0xF1BF0000, "IdBc", fpu},
    FP_CONDS(FBCC)
#undef FBCC
#define FBCC_LONG(c, v) {"fb" #c "l", 0xF0C00000u | W1(v), 0xF1FF0000, "IdBC", fpu},
    FP_CONDS(FBCC_LONG)
#undef FBCC_LONG
#define FJCC(c, v) {"fj" #c, 0xF0800000u | W1(v), 0xF1BF0000, "IdBc", fpu},
    FP_CONDS(FJCC)
#undef FJCC

    FP_DYADIC("fcmp", 0x38, fpu),
    FP_MONADIC("fcos", 0x1D, fpu),
    FP_MONADIC("fcosh", 0x19, fpu),

#define FDBCC(c, v) {"fdb" #c, 0xF0480000u | (v), 0xF1F8FFFF, "IiDsBw", fpu},
    FP_CONDS(FDBCC)
#undef FDBCC

    FP_DYADIC("fdiv", 0x20, fpu),
    FP_DYADIC("fsdiv", 0x60, fpu040),
    FP_DYADIC("fddiv", 0x64, fpu040),
    FP_MONADIC("fetox", 0x10, fpu),
    FP_MONADIC("fetoxm1", 0x08, fpu),
    FP_MONADIC("fgetexp", 0x1E, fpu),
    FP_MONADIC("fgetman", 0x1F, fpu),
    FP_MONADIC("fint", 0x01, fpu),
    FP_MONADIC("fintrz", 0x03, fpu),
    FP_MONADIC("flog10", 0x15, fpu),
    FP_MONADIC("flog2", 0x16, fpu),
    FP_MONADIC("flogn", 0x14, fpu),
    FP_MONADIC("flognp1", 0x06, fpu),
    FP_DYADIC("fmod", 0x21, fpu),

    // Moves in (second word 010 format register 0000000) and out (011
    // format register k-factor).
    {"fmoveb", 0xF0005800, 0xF1C0FC7F, "Ii;bF7", fpu},
    {"fmoveb", 0xF0007800, 0xF1C0FC7F, "IiF7$s", fpu},
    {"fmoved", 0xF0005400, 0xF1C0FC7F, "Ii;FF7", fpu},
    {"fmoved", 0xF0007400, 0xF1C0FC7F, "IiF7~s", fpu},
    {"fmovel", 0xF0004000, 0xF1C0FC7F, "Ii;lF7", fpu},
    {"fmovel", 0xF0006000, 0xF1C0FC7F, "IiF7$s", fpu},
    // One control register; several are moved by fmoveml.  %fpiar also
    // takes an address register, %fpcr and %fpsr only data.
    {"fmovel", 0xF0009000, 0xF1C0FFFF, "Ii;ls8", fpu},
    {"fmovel", 0xF0008800, 0xF1C0FFFF, "Ii;ls8", fpu},
    {"fmovel", 0xF0008400, 0xF1C0FFFF, "Ii*ls8", fpu},
    {"fmovel", 0xF000B000, 0xF1C0FFFF, "Iis8$s", fpu},
    {"fmovel", 0xF000A800, 0xF1C0FFFF, "Iis8$s", fpu},
    {"fmovel", 0xF000A400, 0xF1C0FFFF, "Iis8%s", fpu},
    {"fmovel", 0xF0008000, 0xF1C0E3FF, "Ii*ls8", fpu},
    {"fmovel", 0xF000A000, 0xF1C0E3FF, "Iis8%s", fpu},
    {"fmovep", 0xF0004C00, 0xF1C0FC7F, "Ii;pF7", fpu},
    {"fmovep", 0xF0006C00, 0xF1C0FC00, "IiF7~skC", fpu},
    {"fmovep", 0xF0007C00, 0xF1C0FC0F, "IiF7~skk", fpu},
    {"fmoves", 0xF0004400, 0xF1C0FC7F, "Ii;fF7", fpu},
    {"fmoves", 0xF0006400, 0xF1C0FC7F, "IiF7$s", fpu},
    {"fmovew", 0xF0005000, 0xF1C0FC7F, "Ii;wF7", fpu},
    {"fmovew", 0xF0007000, 0xF1C0FC7F, "IiF7$s", fpu},
    {"fmovex", 0xF0000000, 0xF1C0E07F, "IiF8F7", fpu},
    {"fmovex", 0xF0004800, 0xF1C0FC7F, "Ii;xF7", fpu},
    {"fmovex", 0xF0006800, 0xF1C0FC7F, "IiF7~s", fpu},
    FP_ROUNDED_MOVE("fsmove", 0x40),
    FP_ROUNDED_MOVE("fdmove", 0x44),
    {"fmovecrx", 0xF0005C00, 0xF1FFFC00, "Ii#CF7", fpu},

    // Several data registers: a static list (bits 0-7) or one in a data
    // register (bits 4-6).  The list names %fp0 in bit 0 for predecrement
    // and in bit 7 otherwise.
    {"fmovemx", 0xF020E000, 0xF1F8FF00, "IiL3-s", fpu},
    {"fmovemx", 0xF020E800, 0xF1F8FF8F, "IiDk-s", fpu},
    {"fmovemx", 0xF000F000, 0xF1C0FF00, "Iil3&s", fpu},
    {"fmovemx", 0xF000F800, 0xF1C0FF8F, "IiDk&s", fpu},
    {"fmovemx", 0xF018D000, 0xF1F8FF00, "Ii+sl3", fpu},
    {"fmovemx", 0xF018D800, 0xF1F8FF8F, "Ii+sDk", fpu},
    {"fmovemx", 0xF000D000, 0xF1C0FF00, "Ii&sl3", fpu},
    {"fmovemx", 0xF000D800, 0xF1C0FF8F, "Ii&sDk", fpu},
    {"fmoveml", 0xF0009000, 0xF1C0FFFF, "Ii;ls8", fpu},
    {"fmoveml", 0xF0008800, 0xF1C0FFFF, "Ii;ls8", fpu},
    {"fmoveml", 0xF0008400, 0xF1C0FFFF, "Ii*ls8", fpu},
    {"fmoveml", 0xF000B000, 0xF1C0FFFF, "Iis8$s", fpu},
    {"fmoveml", 0xF000A800, 0xF1C0FFFF, "Iis8$s", fpu},
    {"fmoveml", 0xF000A400, 0xF1C0FFFF, "Iis8%s", fpu},
    {"fmoveml", 0xF0008000, 0xF1C0E3FF, "Ii*lL8", fpu},
    {"fmoveml", 0xF000A000, 0xF1C0E3FF, "IiL8%s", fpu},
    {"fmovem", 0xF020E000, 0xF1F8FF00, "IiL3-s", fpu},
    {"fmovem", 0xF020E800, 0xF1F8FF8F, "IiDk-s", fpu},
    {"fmovem", 0xF000F000, 0xF1C0FF00, "Iil3&s", fpu},
    {"fmovem", 0xF000F800, 0xF1C0FF8F, "IiDk&s", fpu},
    {"fmovem", 0xF018D000, 0xF1F8FF00, "Ii+sl3", fpu},
    {"fmovem", 0xF018D800, 0xF1F8FF8F, "Ii+sDk", fpu},
    {"fmovem", 0xF000D000, 0xF1C0FF00, "Ii&sl3", fpu},
    {"fmovem", 0xF000D800, 0xF1C0FF8F, "Ii&sDk", fpu},
    {"fmovem", 0xF0009000, 0xF1C0FFFF, "Ii;ls8", fpu},
    {"fmovem", 0xF0008800, 0xF1C0FFFF, "Ii;ls8", fpu},
    {"fmovem", 0xF0008400, 0xF1C0FFFF, "Ii*ls8", fpu},
    {"fmovem", 0xF000B000, 0xF1C0FFFF, "Iis8$s", fpu},
    {"fmovem", 0xF000A800, 0xF1C0FFFF, "Iis8$s", fpu},
    {"fmovem", 0xF000A400, 0xF1C0FFFF, "Iis8%s", fpu},
    {"fmovem", 0xF0008000, 0xF1C0E3FF, "Ii*lL8", fpu},
    {"fmovem", 0xF000A000, 0xF1C0E3FF, "IiL8%s", fpu},

    FP_DYADIC("fmul", 0x23, fpu),
    FP_DYADIC("fsmul", 0x63, fpu040),
    FP_DYADIC("fdmul", 0x67, fpu040),
    FP_MONADIC("fneg", 0x1A, fpu),
    FP_MONADIC("fsneg", 0x5A, fpu040),
    FP_MONADIC("fdneg", 0x5E, fpu040),
    {"fnop", 0xF2800000, 0xFFFFFFFF, "", fpu},
    {"fnop", 0xF0800000, 0xF1FFFFFF, "Ii", fpu},
    FP_DYADIC("frem", 0x25, fpu),
    {"frestore", 0xF1400000, 0xF1C00000, "Id<s", fpu},
    {"fsave", 0xF1000000, 0xF1C00000, "Id>s", fpu},
    FP_DYADIC("fscale", 0x26, fpu),

#define FSCC(c, v) {"fs" #c, 0xF0400000u | (v), 0xF1C0FFFF, "Ii$s", fpu},
    FP_CONDS(FSCC)
#undef FSCC

    FP_DYADIC("fsgldiv", 0x24, fpu),
    FP_DYADIC("fsglmul", 0x27, fpu),
    FP_MONADIC("fsin", 0x0E, fpu),
    // Sine and cosine: source, cosine register (bits 0-2), sine register.
    {"fsincosb", 0xF0005830, 0xF1C0FC78, "Ii;bF3F7", fpu},
    {"fsincosd", 0xF0005430, 0xF1C0FC78, "Ii;FF3F7", fpu},
    {"fsincosl", 0xF0004030, 0xF1C0FC78, "Ii;lF3F7", fpu},
    {"fsincosp", 0xF0004C30, 0xF1C0FC78, "Ii;pF3F7", fpu},
    {"fsincoss", 0xF0004430, 0xF1C0FC78, "Ii;fF3F7", fpu},
    {"fsincosw", 0xF0005030, 0xF1C0FC78, "Ii;wF3F7", fpu},
    {"fsincosx", 0xF0000030, 0xF1C0E078, "IiF8F3F7", fpu},
    {"fsincosx", 0xF0004830, 0xF1C0FC78, "Ii;xF3F7", fpu},
    FP_MONADIC("fsinh", 0x02, fpu),
    FP_MONADIC("fsqrt", 0x04, fpu),
    FP_MONADIC("fssqrt", 0x41, fpu040),
    FP_MONADIC("fdsqrt", 0x45, fpu040),
    FP_DYADIC("fsub", 0x28, fpu),
    FP_DYADIC("fssub", 0x68, fpu040),
    FP_DYADIC("fdsub", 0x6C, fpu040),
    FP_MONADIC("ftan", 0x0F, fpu),
    FP_MONADIC("ftanh", 0x09, fpu),
    FP_MONADIC("ftentox", 0x12, fpu),

    // The operand-less traps have a row of their own for coprocessor 1, so
    // that no blank follows their mnemonic there.
#define FTRAPCC(c, v) {"ftrap" #c, 0xF27C0000u | (v), 0xFFFFFFFF, "", fpu}, \
                      {"ftrap" #c, 0xF07C0000u | (v), 0xF1FFFFFF, "Ii", fpu},
    FP_CONDS(FTRAPCC)
#undef FTRAPCC
#define FTRAPCC_WORD(c, v) {"ftrap" #c "w", 0xF07A0000u | (v), 0xF1FFFFFF, "Ii^w", fpu},
    FP_CONDS(FTRAPCC_WORD)
#undef FTRAPCC_WORD
#define FTRAPCC_LONG(c, v) {"ftrap" #c "l", 0xF07B0000u | (v), 0xF1FFFFFF, "Ii^l", fpu},
    FP_CONDS(FTRAPCC_LONG)
#undef FTRAPCC_LONG

    {"ftstb", 0xF000583A, 0xF1C0FC7F, "Ii;b", fpu},
    {"ftstd", 0xF000543A, 0xF1C0FC7F, "Ii;F", fpu},
    {"ftstl", 0xF000403A, 0xF1C0FC7F, "Ii;l", fpu},
    {"ftstp", 0xF0004C3A, 0xF1C0FC7F, "Ii;p", fpu},
    {"ftsts", 0xF000443A, 0xF1C0FC7F, "Ii;f", fpu},
    {"ftstw", 0xF000503A, 0xF1C0FC7F, "Ii;w", fpu},
    {"ftstx", 0xF000003A, 0xF1C0E07F, "IiF8", fpu},
    {"ftstx", 0xF000483A, 0xF1C0FC7F, "Ii;x", fpu},
    FP_MONADIC("ftwotox", 0x11, fpu),

    {"halt", 0x4AC80000, 0xFFFF0000, "", mcf},
    {"illegal", 0x4AFC0000, 0xFFFF0000, "", all},

    {"jmp", 0x4EC00000, 0xFFC00000, "!s", all},
    // Jumps of any reach.
    {"jra", 0x60000000, 0xFF000000, "Bg", all},
    {"jra", 0x4EC00000, 0xFFC00000, "!s", all},
    {"jsr", 0x4E800000, 0xFFC00000, "!s", all},
    {"jbsr", 0x61000000, 0xFF000000, "Bg", all},
    {"jbsr", 0x4E800000, 0xFFC00000, "!s", all},

    {"lea", 0x41C00000, 0xF1C00000, "!sAd", all},
    {"lpstop", 0xF80001C0, 0xFFFFFFFF, "#w", c32 | m060},

    {"linkw", 0x4E500000, 0xFFF80000, "As#W", all},
    {"linkl", 0x48080000, 0xFFF80000, "As#l", cl020},
    {"link", 0x4E500000, 0xFFF80000, "As#W", all},
    {"link", 0x48080000, 0xFFF80000, "As#l", cl020},

    SHIFT("lsl", 0x0108, 0x0300, cl, all),
    SHIFT("lsr", 0x0008, 0x0200, cl, all),

    // Multiply-accumulate.  Without a load the first word holds Rx (bits
    // 9-11 and 6) and Ry (bits 0-3); with one it holds Rw and the source
    // address, and the second word Rx (bits 12-15) and Ry (bits 0-3).  The
    // second word has the size (bit 11), the shift (bits 9-10), subtraction
    // (bit 8), the halves of Rx and Ry (bits 7 and 6) and the mask (bit 5).
    {"macw", 0xA0000000, 0xF1B0FF3F, "uMum", mcf_mac},
    {"macw", 0xA0000200, 0xF1B0FB3F, "uMumMh", mcf_mac},
    {"macw", 0xA0800000, 0xF1800F30, "uNuo~sRn", mcf_mac},
    {"macw", 0xA0800200, 0xF1800B30, "uNuoMh~sRn", mcf_mac},
    {"macmw", 0xA0800020, 0xF1800F30, "uNuo~sRn", mcf_mac},
    {"macmw", 0xA0800220, 0xF1800B30, "uNuoMh~sRn", mcf_mac},
    {"macl", 0xA0000800, 0xF1B0FF3F, "RMRm", mcf_mac},
    {"macl", 0xA0000A00, 0xF1B0FB3F, "RMRmMh", mcf_mac},
    {"macl", 0xA0800800, 0xF1800F30, "RNRo~sRn", mcf_mac},
    {"macl", 0xA0800A00, 0xF1800B30, "RNRoMh~sRn", mcf_mac},
    {"macml", 0xA0800820, 0xF1800F30, "RNRo~sRn", mcf_mac},
    {"macml", 0xA0800A20, 0xF1800B30, "RNRoMh~sRn", mcf_mac},

    {"moveal", 0x20400000, 0xF1C00000, "*lAd", all},
    {"moveaw", 0x30400000, 0xF1C00000, "*wAd", all},

    {"movec", 0x4E7B0000, 0xFFFF0000, "R1Jj", cl010 | mcf},
    {"movec", 0x4E7A0000, 0xFFFF0000, "JjR1", cl010},

    // Register lists: bit 0 names %d0, except with predecrement, where the
    // order is reversed.
    // The mask may also be written as a number.
    {"movemw", 0x48800000, 0xFFC00000, "Lw&s", cl},
    {"movemw", 0x48A00000, 0xFFF80000, "lw-s", cl},
    {"movemw", 0x4C800000, 0xFFC00000, "<sLw", cl},
    {"movemw", 0x48800000, 0xFFC00000, "#w&s", cl},
    {"movemw", 0x48A00000, 0xFFF80000, "#w-s", cl},
    {"movemw", 0x4C800000, 0xFFC00000, "<s#w", cl},
    {"moveml", 0x48C00000, 0xFFC00000, "Lw&s", cl},
    {"moveml", 0x48E00000, 0xFFF80000, "lw-s", cl},
    {"moveml", 0x4CC00000, 0xFFC00000, "<sLw", cl},
    {"moveml", 0x48C00000, 0xFFC00000, "#w&s", cl},
    {"moveml", 0x48E00000, 0xFFF80000, "#w-s", cl},
    {"moveml", 0x4CC00000, 0xFFC00000, "<s#w", cl},
    {"moveml", 0x48C00000, 0xFFC00000, "Lw&s", mcf},
    {"moveml", 0x4CC00000, 0xFFC00000, "&sLw", mcf},
    {"moveml", 0x48C00000, 0xFFC00000, "#w&s", mcf},
    {"moveml", 0x4CC00000, 0xFFC00000, "&s#w", mcf},

    {"movepw", 0x01080000, 0xF1F80000, "dsDd", cl},
    {"movepw", 0x01880000, 0xF1F80000, "Ddds", cl},
    {"movepl", 0x01480000, 0xF1F80000, "dsDd", cl},
    {"movepl", 0x01C80000, 0xF1F80000, "Ddds", cl},

    {"moveq", 0x70000000, 0xF1000000, "MsDd", all},
    {"moveq", 0x70000000, 0xF1000000, "#BDd", all},

    // ColdFire moves write only data-alterable places, and its status
    // register moves take only a data register or an immediate.
    {"moveb", 0x10000000, 0xF0000000, ";b$d", cl},
    {"moveb", 0x10000000, 0xF0000000, ";bvd", mcf},
    {"movew", 0x30400000, 0xF1C00000, "*wAd", all},
    {"movew", 0x30000000, 0xF0000000, "*w%d", cl},
    {"movew", 0x30000000, 0xF0000000, "*wvd", mcf},
    {"movew", 0x40C00000, 0xFFC00000, "Ss$s", cl},
    {"movew", 0x40C00000, 0xFFF80000, "SsDs", mcf},
    {"movew", 0x42C00000, 0xFFC00000, "Cs$s", cl010},
    {"movew", 0x42C00000, 0xFFF80000, "CsDs", mcf},
    {"movew", 0x44C00000, 0xFFC00000, ";wCs", cl},
    {"movew", 0x44C00000, 0xFFF80000, "DsCs", mcf},
    {"movew", 0x44FC0000, 0xFFFF0000, "#wCs", mcf},
    {"movew", 0x46C00000, 0xFFC00000, ";wSs", cl},
    {"movew", 0x46C00000, 0xFFF80000, "DsSs", mcf},
    {"movew", 0x46FC0000, 0xFFFF0000, "#wSs", mcf},
    {"movel", 0x70000000, 0xF1000000, "MsDd", all},
    {"movel", 0x20400000, 0xF1C00000, "*lAd", all},
    {"movel", 0x20000000, 0xF0000000, "*l%d", cl},
    {"movel", 0x20000000, 0xF0000000, "*lvd", mcf},
    {"movel", 0x4E600000, 0xFFF80000, "AsUs", cl},
    {"movel", 0x4E680000, 0xFFF80000, "UsAs", cl},
    // The multiply-accumulate unit's registers.
    {"movel", 0xA1000000, 0xFFC00000, "*sEs", mcf_mac},
    {"movel", 0xA1800000, 0xFFF00000, "EsRs", mcf_mac},
    {"movel", 0xA9000000, 0xFFC00000, "*sGs", mcf_mac},
    {"movel", 0xA9800000, 0xFFF00000, "GsRs", mcf_mac},
    {"movel", 0xAD000000, 0xFFC00000, "*sHs", mcf_mac},
    {"movel", 0xAD800000, 0xFFF00000, "HsRs", mcf_mac},
    {"movel", 0xA9C00000, 0xFFFF0000, "GsCs", mcf_mac},
    {"move", 0x30400000, 0xF1C00000, "*wAd", all},
    {"move", 0x30000000, 0xF0000000, "*w%d", cl},
    {"move", 0x30000000, 0xF0000000, "*wvd", mcf},
    {"move", 0x40C00000, 0xFFC00000, "Ss$s", cl},
    {"move", 0x40C00000, 0xFFF80000, "SsDs", mcf},
    {"move", 0x42C00000, 0xFFC00000, "Cs$s", cl010},
    {"move", 0x42C00000, 0xFFF80000, "CsDs", mcf},
    {"move", 0x44C00000, 0xFFC00000, ";wCs", cl},
    {"move", 0x44C00000, 0xFFF80000, "DsCs", mcf},
    {"move", 0x44FC0000, 0xFFFF0000, "#wCs", mcf},
    {"move", 0x46C00000, 0xFFC00000, ";wSs", cl},
    {"move", 0x46C00000, 0xFFF80000, "DsSs", mcf},
    {"move", 0x46FC0000, 0xFFFF0000, "#wSs", mcf},
    {"move", 0x4E600000, 0xFFF80000, "AsUs", cl},
    {"move", 0x4E680000, 0xFFF80000, "UsAs", cl},

    // The three-bit immediate of mov3q stands for -1 when 0; the quick
    // operand cannot show that, so only the values 1 to 7 have rows.
    {"mov3ql", 0xA3400000, 0xFFC00000, "Qd$s", cf5407},
    {"mov3ql", 0xA5400000, 0xFFC00000, "Qd$s", cf5407},
    {"mov3ql", 0xA7400000, 0xFFC00000, "Qd$s", cf5407},
    {"mov3ql", 0xA9400000, 0xFFC00000, "Qd$s", cf5407},
    {"mov3ql", 0xAB400000, 0xFFC00000, "Qd$s", cf5407},
    {"mov3ql", 0xAD400000, 0xFFC00000, "Qd$s", cf5407},
    {"mov3ql", 0xAF400000, 0xFFC00000, "Qd$s", cf5407},
    {"mvsb", 0x71000000, 0xF1C00000, "*bDd", cf5407},
    {"mvsw", 0x71400000, 0xF1C00000, "*wDd", cf5407},
    {"mvzb", 0x71800000, 0xF1C00000, "*bDd", cf5407},
    {"mvzw", 0x71C00000, 0xF1C00000, "*wDd", cf5407},

    {"movesb", 0x0E000000, 0xFFC00FFF, "~sR1", cl010},
    {"movesb", 0x0E000800, 0xFFC00FFF, "R1~s", cl010},
    {"movesw", 0x0E400000, 0xFFC00FFF, "~sR1", cl010},
    {"movesw", 0x0E400800, 0xFFC00FFF, "R1~s", cl010},
    {"movesl", 0x0E800000, 0xFFC00FFF, "~sR1", cl010},
    {"movesl", 0x0E800800, 0xFFC00FFF, "R1~s", cl010},

    {"move16", 0xF6208000, 0xFFF88FFF, "+s+1", fpu040},
    {"move16", 0xF6000000, 0xFFF80000, "+s_L", fpu040},
    {"move16", 0xF6080000, 0xFFF80000, "_L+s", fpu040},
    {"move16", 0xF6100000, 0xFFF80000, "as_L", fpu040},
    {"move16", 0xF6180000, 0xFFF80000, "_Las", fpu040},

    {"msacw", 0xA0000100, 0xF1B0FF3F, "uMum", mcf_mac},
    {"msacw", 0xA0000300, 0xF1B0FB3F, "uMumMh", mcf_mac},
    {"msacw", 0xA0800100, 0xF1800F30, "uNuo~sRn", mcf_mac},
    {"msacw", 0xA0800300, 0xF1800B30, "uNuoMh~sRn", mcf_mac},
    {"msacmw", 0xA0800120, 0xF1800F30, "uNuo~sRn", mcf_mac},
    {"msacmw", 0xA0800320, 0xF1800B30, "uNuoMh~sRn", mcf_mac},
    {"msacl", 0xA0000900, 0xF1B0FF3F, "RMRm", mcf_mac},
    {"msacl", 0xA0000B00, 0xF1B0FB3F, "RMRmMh", mcf_mac},
    {"msacl", 0xA0800900, 0xF1800F30, "RNRo~sRn", mcf_mac},
    {"msacl", 0xA0800B00, 0xF1800B30, "RNRoMh~sRn", mcf_mac},
    {"msacml", 0xA0800920, 0xF1800F30, "RNRo~sRn", mcf_mac},
    {"msacml", 0xA0800B20, 0xF1800B30, "RNRoMh~sRn", mcf_mac},

    {"mulsw", 0xC1C00000, 0xF1C00000, ";wDd", cl},
    {"mulsw", 0xC1C00000, 0xF1C00000, "qwDd", mcf},
    {"mulsl", 0x4C000800, 0xFFC08FFF, ";lD1", cl020},
    {"mulsl", 0x4C000800, 0xFFC08FFF, "qsD1", mcf},
    {"mulsl", 0x4C000C00, 0xFFC08FF8, ";lD3D1", cl020},
    {"muluw", 0xC0C00000, 0xF1C00000, ";wDd", cl},
    {"muluw", 0xC0C00000, 0xF1C00000, "qwDd", mcf},
    {"mulul", 0x4C000000, 0xFFC08FFF, ";lD1", cl020},
    {"mulul", 0x4C000000, 0xFFC08FFF, "qsD1", mcf},
    {"mulul", 0x4C000400, 0xFFC08FF8, ";lD3D1", cl020},

    {"nbcd", 0x48000000, 0xFFC00000, "$s", cl},
    {"negb", 0x44000000, 0xFFC00000, "$s", cl},
    {"negw", 0x44400000, 0xFFC00000, "$s", cl},
    {"negl", 0x44800000, 0xFFC00000, "$s", cl},
    {"negl", 0x44800000, 0xFFF80000, "Ds", mcf},
    {"negxb", 0x40000000, 0xFFC00000, "$s", cl},
    {"negxw", 0x40400000, 0xFFC00000, "$s", cl},
    {"negxl", 0x40800000, 0xFFC00000, "$s", cl},
    {"negxl", 0x40800000, 0xFFF80000, "Ds", mcf},
    {"nop", 0x4E710000, 0xFFFF0000, "", all},
    {"notb", 0x46000000, 0xFFC00000, "$s", cl},
    {"notw", 0x46400000, 0xFFC00000, "$s", cl},
    {"notl", 0x46800000, 0xFFC00000, "$s", cl},
    {"notl", 0x46800000, 0xFFF80000, "Ds", mcf},

    {"orib", 0x00000000, 0xFFC00000, "#b$s", cl},
    {"orib", 0x003C0000, 0xFFFF0000, "#bCs", cl},
    {"oriw", 0x00400000, 0xFFC00000, "#w$s", cl},
    {"oriw", 0x007C0000, 0xFFFF0000, "#wSs", cl},
    {"oril", 0x00800000, 0xFFC00000, "#l$s", cl},
    {"oril", 0x00800000, 0xFFF80000, "#lDs", mcf},
    {"ori", 0x003C0000, 0xFFFF0000, "#bCs", cl},
    {"ori", 0x007C0000, 0xFFFF0000, "#wSs", cl},

    {"orb", 0x00000000, 0xFFC00000, "#b$s", cl},
    {"orb", 0x003C0000, 0xFFFF0000, "#bCs", cl},
    {"orb", 0x80000000, 0xF1C00000, ";bDd", cl},
    {"orb", 0x81000000, 0xF1C00000, "Dd~s", cl},
    {"orw", 0x00400000, 0xFFC00000, "#w$s", cl},
    {"orw", 0x007C0000, 0xFFFF0000, "#wSs", cl},
    {"orw", 0x80400000, 0xF1C00000, ";wDd", cl},
    {"orw", 0x81400000, 0xF1C00000, "Dd~s", cl},
    {"orl", 0x00800000, 0xFFC00000, "#l$s", cl},
    {"orl", 0x00800000, 0xFFF80000, "#lDs", mcf},
    {"orl", 0x80800000, 0xF1C00000, ";lDd", cl},
    {"orl", 0x80800000, 0xF1C00000, "qlDd", mcf},
    {"orl", 0x81800000, 0xF1C00000, "Dd~s", all},
    {"or", 0x003C0000, 0xFFFF0000, "#bCs", cl},
    {"or", 0x007C0000, 0xFFFF0000, "#wSs", cl},

    {"pack", 0x81400000, 0xF1F80000, "DsDd#w", m020up},
    {"pack", 0x81480000, 0xF1F80000, "-s-d#w", m020up},

    // The memory-management unit: coprocessor 0.
#define PBCC(c, v) {"pb" #c, 0xF0800000u | W1(v), 0xFFBF0000, "Bc", m851}, \
                   {"pb" #c "w", 0xF0800000u | W1(v), 0xFFFF0000, "BW", m851},
    MMU_CONDS(PBCC)
#undef PBCC
#define PDBCC(c, v) {"pdb" #c, 0xF0480000u | (v), 0xFFF8FFFF, "DsBw", m851},
    MMU_CONDS(PDBCC)
#undef PDBCC

    {"pea", 0x48400000, 0xFFC00000, "!s", all},

    // Function codes (second word bits 0-4): %sfc or %dfc, a data register,
    // or an immediate.
    {"pflusha", 0xF0002400, 0xFFFFFFFF, "", mmu},
    {"pflusha", 0xF5180000, 0xFFFF0000, "", fpu040},
    // The 68030's function codes and flush masks have three bits, the
    // 68851's four.
    {"pflush", 0xF0003000, 0xFFFFFE18, "fjT9", m851},
    {"pflush", 0xF0003008, 0xFFFFFE18, "DjT9", m851},
    {"pflush", 0xF0003010, 0xFFFFFE10, "TjT9", m851},
    {"pflush", 0xF0003800, 0xFFC0FE18, "fjT9&s", m851},
    {"pflush", 0xF0003808, 0xFFC0FE18, "DjT9&s", m851},
    {"pflush", 0xF0003810, 0xFFC0FE10, "TjT9&s", m851},
    {"pflush", 0xF0003000, 0xFFFFFF18, "fjT9", m030},
    {"pflush", 0xF0003008, 0xFFFFFF18, "DjT9", m030},
    {"pflush", 0xF0003010, 0xFFFFFF18, "TjT9", m030},
    {"pflush", 0xF0003800, 0xFFC0FF18, "fjT9&s", m030},
    {"pflush", 0xF0003808, 0xFFC0FF18, "DjT9&s", m030},
    {"pflush", 0xF0003810, 0xFFC0FF18, "TjT9&s", m030},
    {"pflush", 0xF5080000, 0xFFF80000, "as", fpu040},
    {"pflushan", 0xF5100000, 0xFFFF0000, "", fpu040},
    {"pflushn", 0xF5000000, 0xFFF80000, "as", fpu040},
    {"pflushr", 0xF000A000, 0xFFC0FFFF, "|s", m851},
    {"pflushs", 0xF0003400, 0xFFFFFE18, "fjT9", m851},
    {"pflushs", 0xF0003408, 0xFFFFFE18, "DjT9", m851},
    {"pflushs", 0xF0003410, 0xFFFFFE10, "TjT9", m851},
    {"pflushs", 0xF0003C00, 0xFFC0FE18, "fjT9&s", m851},
    {"pflushs", 0xF0003C08, 0xFFC0FE18, "DjT9&s", m851},
    {"pflushs", 0xF0003C10, 0xFFC0FE10, "TjT9&s", m851},
    {"ploadr", 0xF0002200, 0xFFC0FFF8, "fj&s", mmu},
    {"ploadr", 0xF0002208, 0xFFC0FFF8, "Dj&s", mmu},
    {"ploadr", 0xF0002210, 0xFFC0FFF0, "Tj&s", m851},
    {"ploadr", 0xF0002210, 0xFFC0FFF8, "Tj&s", m030},
    {"ploadw", 0xF0002000, 0xFFC0FFF8, "fj&s", mmu},
    {"ploadw", 0xF0002008, 0xFFC0FFF8, "Dj&s", mmu},
    {"ploadw", 0xF0002010, 0xFFC0FFF0, "Tj&s", m851},
    {"ploadw", 0xF0002010, 0xFFC0FFF8, "Tj&s", m030},
    {"plpar", 0xF5C80000, 0xFFF80000, "as", m060},
    {"plpaw", 0xF5880000, 0xFFF80000, "as", m060},

    // Register moves: bits 10-14 of the second word name the register, bit
    // 9 gives the direction, bit 8 (68030) leaves the translation cache.
    // One row per register and direction; the kind tells the register's
    // size: '1' the 32-bit %tc, '0' the 64-bit root pointers, '2' the
    // 8-bit %cal, %val and %scc, '3' the 16-bit %ac, 'Y' %psr (the 68030's
    // %mmusr), 'Z' %pcsr, 'X' the breakpoint registers, 'W' the 68030's
    // transparent translation registers.
    {"pmove", 0xF0004000, 0xFFC0FFFF, "*s18", mmu},
    {"pmove", 0xF0004200, 0xFFC0FFFF, "18%s", mmu},
    {"pmove", 0xF0004400, 0xFFC0FFFF, "*s08", m851},
    {"pmove", 0xF0004600, 0xFFC0FFFF, "08%s", m851},
    {"pmove", 0xF0004800, 0xFFC0FFFF, "*s08", mmu},
    {"pmove", 0xF0004A00, 0xFFC0FFFF, "08%s", mmu},
    {"pmove", 0xF0004C00, 0xFFC0FFFF, "*s08", mmu},
    {"pmove", 0xF0004E00, 0xFFC0FFFF, "08%s", mmu},
    {"pmove", 0xF0005000, 0xFFC0FFFF, "*s28", m851},
    {"pmove", 0xF0005200, 0xFFC0FFFF, "28%s", m851},
    {"pmove", 0xF0005400, 0xFFC0FFFF, "*s28", m851},
    {"pmove", 0xF0005600, 0xFFC0FFFF, "28%s", m851},
    {"pmove", 0xF0005800, 0xFFC0FFFF, "*s28", m851},
    {"pmove", 0xF0005A00, 0xFFC0FFFF, "28%s", m851},
    {"pmove", 0xF0005C00, 0xFFC0FFFF, "*s38", m851},
    {"pmove", 0xF0005E00, 0xFFC0FFFF, "38%s", m851},
    {"pmove", 0xF0006000, 0xFFC0FFFF, "*sY8", mmu},
    {"pmove", 0xF0006200, 0xFFC0FFFF, "Y8%s", mmu},
    {"pmove", 0xF0006400, 0xFFC0FFFF, "*sZ8", m851},
    {"pmove", 0xF0006600, 0xFFC0FFFF, "Z8%s", m851},
    {"pmove", 0xF0007000, 0xFFC0FFE3, "*sX8", m851},
    {"pmove", 0xF0007200, 0xFFC0FFE3, "X8%s", m851},
    {"pmove", 0xF0007400, 0xFFC0FFE3, "*sX8", m851},
    {"pmove", 0xF0007600, 0xFFC0FFE3, "X8%s", m851},
    {"pmove", 0xF0000800, 0xFFC0FFFF, "*sW8", m030},
    {"pmove", 0xF0000A00, 0xFFC0FFFF, "W8%s", m030},
    {"pmove", 0xF0000C00, 0xFFC0FFFF, "*sW8", m030},
    {"pmove", 0xF0000E00, 0xFFC0FFFF, "W8%s", m030},
    // Moves into a register that leave the address translation cache.
    {"pmovefd", 0xF0004100, 0xFFC0FFFF, "*s18", m030},
    {"pmovefd", 0xF0004900, 0xFFC0FFFF, "*s08", m030},
    {"pmovefd", 0xF0004D00, 0xFFC0FFFF, "*s08", m030},
    {"pmovefd", 0xF0000900, 0xFFC0FFFF, "*sW8", m030},
    {"pmovefd", 0xF0000D00, 0xFFC0FFFF, "*sW8", m030},

    {"prestore", 0xF1400000, 0xFFC00000, "<s", m851},
    {"psave", 0xF1000000, 0xFFC00000, ">s", m851},
#define PSCC(c, v) {"ps" #c, 0xF0400000u | (v), 0xFFC0FFFF, "$s", m851},
    MMU_CONDS(PSCC)
#undef PSCC

    // Tests: function code, address, level (bits 10-12) and, with bit 8,
    // the address register that receives the descriptor's address.
    {"ptestr", 0xF0008200, 0xFFC0E3F8, "fj&s#8", mmu},
    {"ptestr", 0xF0008208, 0xFFC0E3F8, "Dj&s#8", mmu},
    {"ptestr", 0xF0008210, 0xFFC0E3F0, "Tj&s#8", m851},
    {"ptestr", 0xF0008210, 0xFFC0E3F8, "Tj&s#8", m030},
    {"ptestr", 0xF0008300, 0xFFC0E318, "fj&s#8A9", mmu},
    {"ptestr", 0xF0008308, 0xFFC0E318, "Dj&s#8A9", mmu},
    {"ptestr", 0xF0008310, 0xFFC0E310, "Tj&s#8A9", m851},
    {"ptestr", 0xF0008310, 0xFFC0E318, "Tj&s#8A9", m030},
    {"ptestr", 0xF5680000, 0xFFF80000, "as", m040},
    {"ptestw", 0xF0008000, 0xFFC0E3F8, "fj&s#8", mmu},
    {"ptestw", 0xF0008008, 0xFFC0E3F8, "Dj&s#8", mmu},
    {"ptestw", 0xF0008010, 0xFFC0E3F0, "Tj&s#8", m851},
    {"ptestw", 0xF0008010, 0xFFC0E3F8, "Tj&s#8", m030},
    {"ptestw", 0xF0008100, 0xFFC0E318, "fj&s#8A9", mmu},
    {"ptestw", 0xF0008108, 0xFFC0E318, "Dj&s#8A9", mmu},
    {"ptestw", 0xF0008110, 0xFFC0E310, "Tj&s#8A9", m851},
    {"ptestw", 0xF0008110, 0xFFC0E318, "Tj&s#8A9", m030},
    {"ptestw", 0xF5480000, 0xFFF80000, "as", m040},

#define PTRAPCC(c, v) {"ptrap" #c "w", 0xF07A0000u | (v), 0xFFFFFFFF, "^w", m851}, \
                      {"ptrap" #c "l", 0xF07B0000u | (v), 0xFFFFFFFF, "^l", m851}, \
                      {"ptrap" #c, 0xF07C0000u | (v), 0xFFFFFFFF, "", m851},
    MMU_CONDS(PTRAPCC)
#undef PTRAPCC

    {"pulse", 0x4ACC0000, 0xFFFF0000, "", mcf},
    {"pvalid", 0xF0002800, 0xFFC0FFFF, "Vs&s", m851},
    {"pvalid", 0xF0002C00, 0xFFC0FFF8, "A3&s", m851},

    {"remsl", 0x4C400800, 0xFFC08FF8, "qsD3D1", mcf_div},
    {"remul", 0x4C400000, 0xFFC08FF8, "qsD3D1", mcf_div},
    {"reset", 0x4E700000, 0xFFFF0000, "", cl},

    SHIFT("rol", 0x0118, 0x0700, cl, cl),
    SHIFT("ror", 0x0018, 0x0600, cl, cl),
    SHIFT("roxl", 0x0110, 0x0500, cl, cl),
    SHIFT("roxr", 0x0010, 0x0400, cl, cl),

    {"rtd", 0x4E740000, 0xFFFF0000, "#w", cl010},
    {"rte", 0x4E730000, 0xFFFF0000, "", all},
    {"rtm", 0x06C00000, 0xFFF00000, "Rs", m020},
    {"rtr", 0x4E770000, 0xFFFF0000, "", cl},
    {"rts", 0x4E750000, 0xFFFF0000, "", all},
    {"satsl", 0x4C800000, 0xFFF80000, "Ds", cf5407},
    {"sbcd", 0x81000000, 0xF1F80000, "DsDd", cl},
    {"sbcd", 0x81080000, 0xF1F80000, "-s-d", cl},

// ColdFire sets only a data register.
#define SCC(c, v) {"s" #c, 0x50C00000u | W1((v) << 8), 0xFFC00000, "$s", cl}, \
                  {"s" #c, 0x50C00000u | W1((v) << 8), 0xFFF80000, "Ds", mcf},
    ALL_CONDS(SCC)
#undef SCC

    {"stop", 0x4E720000, 0xFFFF0000, "#w", all},

    {"subal", 0x91C00000, 0xF1C00000, "*lAd", all},
    {"subaw", 0x90C00000, 0xF1C00000, "*wAd", cl},
    {"subib", 0x04000000, 0xFFC00000, "#b$s", cl},
    {"subiw", 0x04400000, 0xFFC00000, "#w$s", cl},
    {"subil", 0x04800000, 0xFFC00000, "#l$s", cl},
    {"subil", 0x04800000, 0xFFF80000, "#lDs", mcf},
    {"subqb", 0x51000000, 0xF1C00000, "Qd$s", cl},
    {"subqw", 0x51400000, 0xF1C00000, "Qd%s", cl},
    {"subql", 0x51800000, 0xF1C00000, "Qd%s", all},
    {"subb", 0x51000000, 0xF1C00000, "Qd$s", cl},
    {"subb", 0x04000000, 0xFFC00000, "#b$s", cl},
    {"subb", 0x90000000, 0xF1C00000, ";bDd", cl},
    {"subb", 0x91000000, 0xF1C00000, "Dd~s", cl},
    {"subw", 0x51400000, 0xF1C00000, "Qd%s", cl},
    {"subw", 0x90C00000, 0xF1C00000, "*wAd", cl},
    {"subw", 0x04400000, 0xFFC00000, "#w$s", cl},
    {"subw", 0x90400000, 0xF1C00000, "*wDd", cl},
    {"subw", 0x91400000, 0xF1C00000, "Dd~s", cl},
    {"subl", 0x51800000, 0xF1C00000, "Qd%s", all},
    {"subl", 0x04800000, 0xFFC00000, "#l$s", cl},
    {"subl", 0x04800000, 0xFFF80000, "#lDs", mcf},
    {"subl", 0x91C00000, 0xF1C00000, "*lAd", all},
    {"subl", 0x90800000, 0xF1C00000, "*lDd", all},
    {"subl", 0x91800000, 0xF1C00000, "Dd~s", all},
    {"subxb", 0x91000000, 0xF1F80000, "DsDd", cl},
    {"subxb", 0x91080000, 0xF1F80000, "-s-d", cl},
    {"subxw", 0x91400000, 0xF1F80000, "DsDd", cl},
    {"subxw", 0x91480000, 0xF1F80000, "-s-d", cl},
    {"subxl", 0x91800000, 0xF1F80000, "DsDd", all},
    {"subxl", 0x91880000, 0xF1F80000, "-s-d", cl},

    {"swap", 0x48400000, 0xFFF80000, "Ds", all},
    // Switch-table headers of other compilers: an illegal instruction and
    // a count.
    {"swbeg", 0x4AFC0000, 0xFFFF0000, "#w", all},
    {"swbegl", 0x4AFC0000, 0xFFFF0000, "#l", all},
    // The ColdFire tests and sets only memory.
    {"tas", 0x4AC00000, 0xFFC00000, "$s", cl},
    {"tas", 0x4AC00000, 0xFFC00000, "~s", cf5407},

    // Table lookup and interpolation: the second word holds Dx, signedness
    // (bit 11), no rounding (bit 10), a table in memory (bit 8) and the size.
    {"tblsb", 0xF8000900, 0xFFC08FFF, "!sD1", c32},
    {"tblsb", 0xF8000800, 0xFFF88FF8, "DsD3D1", c32},
    {"tblsw", 0xF8000940, 0xFFC08FFF, "!sD1", c32},
    {"tblsw", 0xF8000840, 0xFFF88FF8, "DsD3D1", c32},
    {"tblsl", 0xF8000980, 0xFFC08FFF, "!sD1", c32},
    {"tblsl", 0xF8000880, 0xFFF88FF8, "DsD3D1", c32},
    {"tblsnb", 0xF8000D00, 0xFFC08FFF, "!sD1", c32},
    {"tblsnb", 0xF8000C00, 0xFFF88FF8, "DsD3D1", c32},
    {"tblsnw", 0xF8000D40, 0xFFC08FFF, "!sD1", c32},
    {"tblsnw", 0xF8000C40, 0xFFF88FF8, "DsD3D1", c32},
    {"tblsnl", 0xF8000D80, 0xFFC08FFF, "!sD1", c32},
    {"tblsnl", 0xF8000C80, 0xFFF88FF8, "DsD3D1", c32},
    {"tblub", 0xF8000100, 0xFFC08FFF, "!sD1", c32},
    {"tblub", 0xF8000000, 0xFFF88FF8, "DsD3D1", c32},
    {"tbluw", 0xF8000140, 0xFFC08FFF, "!sD1", c32},
    {"tbluw", 0xF8000040, 0xFFF88FF8, "DsD3D1", c32},
    {"tblul", 0xF8000180, 0xFFC08FFF, "!sD1", c32},
    {"tblul", 0xF8000080, 0xFFF88FF8, "DsD3D1", c32},
    {"tblunb", 0xF8000500, 0xFFC08FFF, "!sD1", c32},
    {"tblunb", 0xF8000400, 0xFFF88FF8, "DsD3D1", c32},
    {"tblunw", 0xF8000540, 0xFFC08FFF, "!sD1", c32},
    {"tblunw", 0xF8000440, 0xFFF88FF8, "DsD3D1", c32},
    {"tblunl", 0xF8000580, 0xFFC08FFF, "!sD1", c32},
    {"tblunl", 0xF8000480, 0xFFF88FF8, "DsD3D1", c32},

    {"trap", 0x4E400000, 0xFFF00000, "Ts", all},
// ColdFire has only the never-trapping forms.
#define TRAP_CPU(v) ((v) == 1 ? cl020 | mcf : cl020)
#define TRAPCC(c, v) {"trap" #c, 0x50FC0000u | W1((v) << 8), 0xFFFF0000, "", TRAP_CPU(v)},
    ALL_CONDS(TRAPCC)
#undef TRAPCC
#define TRAPCC_WORD(c, v) \
  {"trap" #c "w", 0x50FA0000u | W1((v) << 8), 0xFFFF0000, "#w", TRAP_CPU(v)},
    ALL_CONDS(TRAPCC_WORD)
#undef TRAPCC_WORD
#define TRAPCC_LONG(c, v) \
  {"trap" #c "l", 0x50FB0000u | W1((v) << 8), 0xFFFF0000, "#l", TRAP_CPU(v)},
    ALL_CONDS(TRAPCC_LONG)
#undef TRAPCC_LONG
#undef TRAP_CPU
    {"trapv", 0x4E760000, 0xFFFF0000, "", cl},

    // The 68000 and 68010 test only data-alterable places; that row comes
    // last, since a place it refuses refuses the whole instruction.
    {"tstb", 0x4A000000, 0xFFC00000, "*b", cl020},
    {"tstb", 0x4A000000, 0xFFC00000, "qb", mcf},
    {"tstb", 0x4A000000, 0xFFC00000, "$s", m000only},
    {"tstw", 0x4A400000, 0xFFC00000, "*w", cl020},
    {"tstw", 0x4A400000, 0xFFC00000, "qw", mcf},
    {"tstw", 0x4A400000, 0xFFC00000, "$s", m000only},
    {"tstl", 0x4A800000, 0xFFC00000, "*l", cl020},
    {"tstl", 0x4A800000, 0xFFC00000, "ql", mcf},
    {"tstl", 0x4A800000, 0xFFC00000, "$s", m000only},
    {"unlk", 0x4E580000, 0xFFF80000, "As", all},
    {"unpk", 0x81800000, 0xF1F80000, "DsDd#w", m020up},
    {"unpk", 0x81880000, 0xF1F80000, "-s-d#w", m020up},

    // ColdFire debug module.
    {"wddatab", 0xFB000000, 0xFFC00000, "~s", mcf},
    {"wddataw", 0xFB400000, 0xFFC00000, "~s", mcf},
    {"wddatal", 0xFB800000, 0xFFC00000, "~s", mcf},
    {"wdebug", 0xFBC00003, 0xFFC0FFFF, "~s", mcf},
};

// Computed from the array itself, so it stays right when rows are added, which counting source
// lines would not: one SHIFT line makes 7 rows, FP_MONADIC 9, FP_CONDS(FTRAPCC) 64 and
// ALL_CONDS(SCC) 32. It has to follow the table in this file, because sizeof needs the array's
// full bound. The table ends with the wdebug row and no end marker, so a search must stop at this
// count. The value is a constant expression, set before any constructor runs. Being const at
// namespace scope, it is visible to other files only if an extern declaration comes before it.
const std::uint32_t m68k_opcode_count = sizeof m68k_opcode_table / sizeof m68k_opcode_table[0];
