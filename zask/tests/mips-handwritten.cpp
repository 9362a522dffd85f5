// Hand-written MIPS sources in the shapes of a board's start-up and C
// library assembly (reset and exception entry, VR4300 cache code, VR5000
// interrupt support, strcmp, memset): they lean on the omitted-operand
// forms (addu $9,-1, andi $8,3, sll $2,3 ...), and each assembles and links
// to the bytes llvm-mc and lld give it, in both byte orders.
#include "zask/tests/mips-support.h"

namespace mips_test {
namespace {

// The text is assembled and linked here, not run. The name becomes part of a test's name, so it
// must be unique and made of letters, digits and underscores; the entry must be a symbol the text
// declares with .globl, since the linker script hands it to ENTRY.
struct Source {
  const char *name;
  const char *entry;
  const char *text;
};

// Its undefined symbols (_gp, __stack_top, __bss_start, _end, board_main, default_handler) all get
// their values from script(), so a new one here needs a definition there. Under noreorder the
// instruction after each branch or jump is its delay slot and runs before the target does:
// board_main gets its zero argument that way. The shift pair in the exception entry rounds down to
// eight: a $sp of 0x800ffffc less 0x28 is 0x800fffd4, which becomes 0x800fffd0. This is the one
// source with a .data section.
const char *const entry_source = R"(# Board start-up: the reset entry clears .bss, sets up the stack and the
# global pointer, calls the C entry and traps at its return; the general
# exception entry saves the temporaries on a small stack of its own.
	.text
	.align	2
	.globl	_start
	.ent	_start
_start:
	.set	noreorder
	mfc0	$8,$12			# status: kernel mode, interrupts off
	li	$9,~1
	and	$8,$9
	ori	$8,0x0400
	mtc0	$8,$12
	mtc0	$0,$13			# cause
	la	$gp,_gp
	la	$sp,__stack_top
	subu	$sp,24
	la	$8,__bss_start
	la	$9,_end
	subu	$9,$8
	srl	$9,2
	beqz	$9,2f
	nop
1:	sw	$0,0($8)
	addu	$9,-1
	bnez	$9,1b
	addiu	$8,4
2:	jal	board_main
	move	$4,$0
	move	$16,$2
3:	break	0
	b	3b
	nop
	.set	reorder
	.end	_start

	.globl	exception_entry
	.ent	exception_entry
exception_entry:
	.set	noreorder
	.set	noat
	move	$26,$sp
	subu	$26,0x28
	srl	$26,3			# doubleword aligned
	sll	$26,3
	sw	$1,0($26)
	sw	$2,4($26)
	sw	$3,8($26)
	sw	$31,12($26)
	mfc0	$27,$13			# cause
	nop
	and	$27,0x3c		# the exception code, a word index
	la	$2,handlers
	addu	$2,$27
	lw	$2,0($2)
	xor	$27,$27
	jalr	$2
	move	$4,$26
	lw	$1,0($26)
	lw	$2,4($26)
	lw	$3,8($26)
	lw	$31,12($26)
	eret				# back to the interrupted pc
	nop
	.set	at
	.set	reorder
	.end	exception_entry

	.data
	.align	2
handlers:
	.word	default_handler, default_handler, default_handler, default_handler
	.space	28*4
)";

// A cache size is 4096 shifted left by a three-bit Config field: a Config of 0x440 has 2 in the IC
// field and 1 in the DC field, which gives 16384 and 8192 bytes. The second store sits in the
// delay slot of the return. The flush loops test at the bottom, so they touch one line even for a
// size of zero.
const char *const vr4300_source = R"(# VR4300 cache maintenance: the cache sizes from the Config register and
# index operations over both caches.
	.text
	.align	2
	.set	noreorder
	.globl	get_cache_sizes
	.ent	get_cache_sizes
get_cache_sizes:
	mfc0	$8,$16			# config
	nop
	srl	$9,$8,9			# IC field
	andi	$9,7
	addiu	$10,$0,4096
	sllv	$9,$10,$9
	sw	$9,0($4)
	srl	$9,$8,6			# DC field
	andi	$9,7
	sllv	$9,$10,$9
	jr	$31
	sw	$9,4($4)
	.end	get_cache_sizes

	.globl	flush_caches
	.ent	flush_caches
flush_caches:
	lui	$8,0x8000		# kseg0
	addu	$9,$8,$4		# instruction cache size
1:	cache	0,0($8)			# index invalidate, instruction
	addiu	$8,32
	sltu	$2,$8,$9
	bnez	$2,1b
	nop
	lui	$8,0x8000
	addu	$9,$8,$5		# data cache size
2:	cache	1,0($8)			# index writeback invalidate, data
	addiu	$8,16
	sltu	$2,$8,$9
	bnez	$2,2b
	nop
	jr	$31
	nop
	.end	flush_caches

	.globl	set_kseg0_mode
	.ent	set_kseg0_mode
set_kseg0_mode:
	mfc0	$8,$16
	li	$9,~7
	and	$8,$9
	andi	$4,7
	or	$8,$4
	mtc0	$8,$16
	nop
	nop
	jr	$31
	nop
	.end	set_kseg0_mode

	.globl	read_count
	.ent	read_count
read_count:
	mfc0	$2,$9
	jr	$31
	nop
	.end	read_count
	.set	reorder
)";

// The mask argument moves up to bits 8 to 15, so 0x80 becomes 0x8000 in the status register.
// disable_interrupts returns the earlier enable bit, cut out in the delay slot of its return. The
// final "xor $2,$2" is the omitted-operand form with a register, and makes the result zero.
const char *const vr5xxx_source = R"(# VR5000-family support: the status bits for the 64-bit kernel mode, the
# timer compare register and an interrupt mask.
	.text
	.align	2
	.set	noreorder
	.globl	enable_interrupts
	.ent	enable_interrupts
enable_interrupts:
	mfc0	$8,$12
	sll	$4,8
	andi	$4,0xff00
	or	$8,$4
	ori	$8,1
	mtc0	$8,$12
	nop
	jr	$31
	nop
	.end	enable_interrupts

	.globl	disable_interrupts
	.ent	disable_interrupts
disable_interrupts:
	mfc0	$2,$12
	li	$9,~1
	and	$8,$2,$9
	mtc0	$8,$12
	nop
	nop
	jr	$31
	andi	$2,1
	.end	disable_interrupts

	.globl	set_timer
	.ent	set_timer
set_timer:
	mfc0	$8,$9			# count
	addu	$8,$4
	mtc0	$8,$11			# compare
	jr	$31
	nop
	.end	set_timer

	.globl	cause_code
	.ent	cause_code
cause_code:
	mfc0	$2,$13
	srl	$2,2
	jr	$31
	andi	$2,0x1f
	.end	cause_code

	.globl	spin
	.ent	spin
spin:
	beqz	$4,2f
	nop
1:	addiu	$4,-1
	bgtz	$4,1b
	nop
2:	jr	$31
	xor	$2,$2
	.end	spin
	.set	reorder
)";

// The delay slot of the first beqz has already advanced $4 by 2 when the second pair is loaded,
// while $5 moves later: hence offset -1 from $4 but 1 from $5. The result is the difference of the
// deciding bytes: "ab" against "ac" gives 0x62 - 0x63 = -1.
const char *const strcmp_source = R"(# strcmp: byte by byte, the loop unrolled twice.
	.text
	.align	2
	.globl	strcmp
	.ent	strcmp
strcmp:
	.frame	$sp,0,$31
	.set	noreorder
1:	lbu	$8,0($4)
	lbu	$9,0($5)
	beqz	$8,2f
	addiu	$4,2
	bne	$8,$9,3f
	lbu	$10,-1($4)
	lbu	$11,1($5)
	beqz	$10,4f
	addiu	$5,2
	beq	$10,$11,1b
	nop
	jr	$31
	subu	$2,$10,$11
2:	jr	$31
	subu	$2,$8,$9
3:	jr	$31
	subu	$2,$8,$9
4:	jr	$31
	subu	$2,$10,$11
	.set	reorder
	.end	strcmp
)";

// Lengths under 8 go straight to the byte loop, so the up to three alignment bytes can't exceed
// the count. For an address ending in 1 and a length of 23: three single bytes leave 20, then one
// block of 16, one word and no tail.
const char *const memset_source = R"(# memset: bytes up to a word boundary, the byte spread over a word, whole
# words four at a time, then the bytes left.
	.text
	.align	2
	.globl	memset
	.ent	memset
memset:
	.frame	$sp,0,$31
	.set	noreorder
	move	$2,$4			# the result is the destination
	sltu	$8,$6,8
	bnez	$8,5f			# short: bytes only
	andi	$5,0xff
	sll	$8,$5,8
	or	$5,$8
	sll	$8,$5,16
	or	$5,$8			# the byte in all four lanes
	andi	$8,$4,3
	beqz	$8,2f
	addiu	$9,$0,4
	subu	$8,$9,$8		# bytes to the boundary
	subu	$6,$8
1:	sb	$5,0($4)
	addu	$8,-1
	bnez	$8,1b
	addiu	$4,1
2:	srl	$8,$6,4			# blocks of four words
	beqz	$8,4f
	andi	$6,15
3:	sw	$5,0($4)
	sw	$5,4($4)
	sw	$5,8($4)
	sw	$5,12($4)
	addiu	$8,-1
	bnez	$8,3b
	addiu	$4,16
4:	srl	$8,$6,2
	beqz	$8,5f
	andi	$6,3
6:	sw	$5,0($4)
	addiu	$8,-1
	bnez	$8,6b
	addiu	$4,4
5:	beqz	$6,8f
	nop
7:	sb	$5,0($4)
	addiu	$6,-1
	bnez	$6,7b
	addiu	$4,1
8:	jr	$31
	nop
	.set	reorder
	.end	memset
)";

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Source; otherwise a parameter is printed as raw bytes.
void PrintTo(const Source &s, std::ostream *os) { *os << s.name; }

const Source sources[] = {
    {"entry", "_start", entry_source},
    {"vr4300", "get_cache_sizes", vr4300_source},
    {"vr5xxx", "enable_interrupts", vr5xxx_source},
    {"strcmp", "strcmp", strcmp_source},
    {"memset", "memset", memset_source},
};

// The addresses every source links at, and the symbols the start-up code
// takes from the board's script.
std::string script(const std::string &entry) {
  // _gp lies 0x7ff0 above the start of .data, within reach of a signed 16-bit offset. board_main
  // is in the same 256 MB region as .text, as the jal to it requires.
  return "ENTRY(" + entry + ")\n"
         "SECTIONS\n{\n"
         "  .text 0x80020000 : { *(.text) }\n"
         "  .data 0x80040000 : { *(.data) }\n"
         "  _gp = 0x80047ff0;\n"
         "  .bss 0x80050000 : { __bss_start = .; *(.bss) *(COMMON) _end = .; }\n"
         "  __stack_top = 0x80100000;\n"
         "  board_main = 0x80030000;\n"
         "  default_handler = 0x80030100;\n"
         "}\n";
}

// A section absent from both files passes, absent from one fails. A fatal assertion leaves only
// this helper, so the caller still goes on to its next section.
void compare_section(const elf_file &ours, const elf_file &llvm, const std::string &name) {
  const elf_section *a = ours.find(name), *b = llvm.find(name);
  ASSERT_EQ(a == nullptr, b == nullptr) << name;
  if (a == nullptr) return;
  ASSERT_EQ(a->data.size(), b->data.size()) << name;
  // Adding on the left keeps the bound right for an empty section, where size() - 4 would wrap
  // around.
  for (std::size_t at = 0; at + 4 <= a->data.size(); at += 4) {
    std::uint32_t x = ours.word(a->data, at), y = llvm.word(b->data, at);
    // Only .text may differ, and only in word pairs that move_divergence accepts; .data must match
    // exactly.
    if (x == y || (name == ".text" && move_divergence(x, y))) continue;
    ADD_FAILURE() << name << "+0x" << std::hex << at << ": ours " << x << ", llvm-mc and lld " << y;
  }
}

class Handwritten : public ::testing::TestWithParam<std::tuple<Source, bool>> {};

// Linked images are compared rather than objects, so the relocated address fields are checked too.
TEST_P(Handwritten, AssemblesAndLinksToLlvmsBytes) {
  const Source &src = std::get<0>(GetParam());
  const bool big = std::get<1>(GetParam());
  ScratchDir dir;
  Assembled ours = assemble(dir, src.text, {"-march=vr4300", "-32", big ? "-EB" : "-EL"}, "ours");
  ASSERT_EQ(ours.result.status, 0) << ours.result.err;
  // A warning fails the test even when the status is 0.
  EXPECT_EQ(ours.result.err, "");
  Assembled llvm = assemble_llvm(dir, src.text, big ? "mips" : "mipsel", "mips3");
  ASSERT_EQ(llvm.result.status, 0) << llvm.result.err;

  // Both linkers read this one script, so equal addresses are expected in both images.
  std::string ld = dir.write("board.ld", script(src.entry));
  RunResult a = run(std::string(TESK_BIN_DIR) + "/mips-kelm",
                    {big ? "-EB" : "-EL", "-T", ld, "-o", dir.file("ours.x"), ours.object});
  ASSERT_EQ(a.status, 0) << a.err;
  RunResult b = run(tool("ld.lld"), {"-T", ld, "-o", dir.file("llvm.x"), llvm.object});
  ASSERT_EQ(b.status, 0) << b.err;
  elf_file x = read_elf(dir.file("ours.x")), y = read_elf(dir.file("llvm.x"));
  ASSERT_TRUE(x.ok && y.ok);
  compare_section(x, y, ".text");
  compare_section(x, y, ".data");
}

// Five sources in two byte orders make ten tests, with names such as
// Sources/Handwritten.AssemblesAndLinksToLlvmsBytes/entry_big.
INSTANTIATE_TEST_SUITE_P(Sources, Handwritten, ::testing::Combine(::testing::ValuesIn(sources), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<Source, bool>> &info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_big" : "_little");
                         });

// Each omitted-operand form alone: the register before the immediate is
// the source as well, as llvm-mc reads it.
TEST(Handwritten, OmittedSourceRegisterAsLlvmReadsIt) {
  const char *const lines[] = {"addu $9,-1",  "addiu $9,-1", "subu $26,0x28", "and $26,0x3c", "andi $8,3",
                               "ori $4,1",    "xor $27,1",   "sll $2,3",      "srl $9,6",     "sra $3,31",
                               "addu $4,$5",  "or $8,$9",    "subu $2,$3",
                               "addiu $sp,-32", "sltu $2,5",     "xori $7,0xff", "dsll $2,3"};
  std::string source = "\t.set noreorder\n";
  for (const char *line : lines) source += std::string("\t") + line + "\n";
  ScratchDir dir;
  Assembled ours = assemble(dir, source, {"-march=vr4300"});
  ASSERT_EQ(ours.result.status, 0) << ours.result.err;
  Assembled llvm = assemble_llvm(dir, source, "mipsel", "mips3");
  ASSERT_EQ(llvm.result.status, 0) << llvm.result.err;
  elf_file a = read_elf(ours.object), b = read_elf(llvm.object);
  ASSERT_TRUE(a.ok && b.ok);
  const elf_section *x = a.find(".text"), *y = b.find(".text");
  ASSERT_TRUE(x != nullptr && y != nullptr);
  // The 17 lines need 68 bytes; a longer section, such as one padded at its end, is accepted.
  ASSERT_GE(y->data.size(), 4 * std::size(lines));
  ASSERT_GE(x->data.size(), 4 * std::size(lines));
  for (std::size_t i = 0; i < std::size(lines); ++i)
    EXPECT_EQ(a.word(x->data, 4 * i), b.word(y->data, 4 * i)) << lines[i];
}

// A register at the end of the letters is not an omitted one: the text
// left over is refused, not read past the table.
TEST(Handwritten, ExtraOperandsAreRefused) {
  ScratchDir dir;
  Assembled r = assemble(dir, "\tnot $2,$3,$4\n\tneg $2,$3,$4\n\t.set mips16\n\tneg $2,$3,$4\n", {});
  EXPECT_EQ(r.result.status, 1);
  for (const char *text : {"t.s:1: Error: illegal operands `not $2,$3,$4'", "t.s:2: Error: illegal operands `neg $2,$3,$4'",
                           "t.s:4: Error: illegal operands `neg $2,$3,$4'"})
    EXPECT_NE(r.result.err.find(text), std::string::npos) << text << "\n" << r.result.err;
}

}  // namespace
}  // namespace mips_test
