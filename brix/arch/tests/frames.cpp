// The register cache, frames and the m68k unwinders over a simulated board:
// fetches made once per stop, writes of unchanged bytes not sent, snapshots,
// prologue analysis, a three-frame chain with saved registers, the
// backtrace limit, builtin registers, register groups and return values.
#include <gtest/gtest.h>

#include <string>

#include "brix/arch/arch.h"
#include "brix/arch/tests/board.h"
#include "brix/infrun/infrun.h"
#include "brix/symtab/tests/fixture.h"
#include "brix/tests/harness.h"
#include "brix/values/values.h"

namespace {

using brix_test::Board;
using brix_test::Console;
using brix_test::run_caught;

// Drives the register cache, the prologue scanner and the unwinder against a Board whose memory
// and registers each test lays out by hand. The Registers tests look at single reads, writes and
// layouts, using the board's counters to see what reached the target. The Frames tests add minimal
// symbols for three small functions and a matching stack, so that each unwound value can be traced
// to one stored word. Boards are local to a test or loop pass, and their destruction detaches them
// from the debugger.
enum { D0 = 0, D1 = 1, D2 = 2, A2 = 10, FP = 14, SP = 15, PS = 16, PC = 17 };

class Registers : public ::testing::Test {
 protected:
  void SetUp() override { brix_test::initialise_debugger_once(); }
};

TEST_F(Registers, FetchedOnceUntilInvalidatedOrTheThreadChanges) {
  Console console;
  Board board;
  board.attach();
  board.set_register(D2, 0x12345678);
  unsigned char buf[MAX_REGISTER_SIZE];
  regcache_raw_read(current_regcache, D2, buf);
  regcache_raw_read(current_regcache, D2, buf);
  // Two reads but one fetch: the second is answered from the cache.
  EXPECT_EQ(board.fetches(D2), 1);
  EXPECT_EQ(bytes_to_unsigned(buf, 4), 0x12345678u);
  register_cache_invalidate_all();
  regcache_raw_read(current_regcache, D2, buf);
  EXPECT_EQ(board.fetches(D2), 2);
  // Changing the thread in inferior_id is enough to make the cached value stale, with no explicit
  // invalidation.
  inferior_id = {42, 7, 0};
  regcache_raw_read(current_regcache, D2, buf);
  EXPECT_EQ(board.fetches(D2), 3) << "another thread";
  EXPECT_EQ(register_read_as_integer(D2), 0x12345678u);
}

TEST_F(Registers, UnchangedWritesAreNotSent) {
  Console console;
  Board board;
  board.attach();
  board.set_register(D1, 5);
  unsigned char five[4] = {0, 0, 0, 5}, six[4] = {0, 0, 0, 6};
  // The board already holds 5, but the cache has not read the register and cannot know that, so
  // the write goes out.
  regcache_raw_write(current_regcache, D1, five);
  EXPECT_EQ(board.stores(D1), 1) << "not valid yet: sent";
  regcache_raw_write(current_regcache, D1, five);
  EXPECT_EQ(board.stores(D1), 1) << "the same bytes: nothing sent";
  regcache_raw_write(current_regcache, D1, six);
  EXPECT_EQ(board.stores(D1), 2);
  EXPECT_EQ(board.get_register(D1), 6u);
  // The pc travels through the same cache and arrives in register 17 on the board.
  current_pc_write(0x1234);
  EXPECT_EQ(board.get_register(PC), 0x1234u);
  EXPECT_EQ(current_pc_read(), 0x1234u);
}

TEST_F(Registers, SnapshotsAndTheirAssertions) {
  Console console;
  Board board;
  board.attach();
  board.set_register(D0, 0xaa);
  board.set_register(PS, 0x2700);
  regcache *snapshot = regcache_xmalloc(current_brixarch);
  unsigned char buf[MAX_REGISTER_SIZE];
  regcache_raw_read(snapshot, D0, buf);
  // The board holds 0xaa by now, so the zero shows that a snapshot does not go to the target for a
  // value it lacks.
  EXPECT_EQ(bytes_to_unsigned(buf, 4), 0u) << "a snapshot never received it";
  // Copying from the live cache brings the value over, and the snapshot keeps refusing writes
  // afterwards.
  regcache_cpy(snapshot, current_regcache);
  regcache_raw_read(snapshot, D0, buf);
  EXPECT_EQ(bytes_to_unsigned(buf, 4), 0xaau);
  EXPECT_EQ(run_caught([&] { regcache_raw_write(snapshot, D0, buf); }), RETURN_ERROR);
  EXPECT_NE(console.err().find("Assertion `!regcache->readonly_p' failed."), std::string::npos);
  // The duplicate carries the saved values along; PS was never read from the snapshot before this.
  regcache *other = regcache_dup_no_passthrough(snapshot);
  regcache_raw_read(other, PS, buf);
  EXPECT_EQ(bytes_to_unsigned(buf, 4), 0x2700u);
  regcache_release(other);
  regcache_release(snapshot);
  EXPECT_EQ(run_caught([] { regcache_cpy(current_regcache, current_regcache); }), RETURN_ERROR);
  EXPECT_NE(console.err().find("Assertion `src != dst' failed."), std::string::npos);
}

TEST_F(Registers, LayoutDumpAndGroups) {
  Console console;
  regcache_dump(current_regcache, console.out_stream(), 0);
  std::string dump = console.out();
  EXPECT_EQ(dump.substr(0, dump.find('\n') + 1),
            " Name         Nr  Rel Offset    Size  Type            \n");
  // The columns give fp0 number 18, offset 72 after eighteen 4-byte registers, and size 12.
  EXPECT_NE(dump.find(" fp0          18   18     72      12  _m68881_ext     \n"),
            std::string::npos)
      << dump;
  EXPECT_EQ(dump.find("Inconsistent"), std::string::npos);
  reggroup_table_print(current_brixarch, console.out_stream());
  // The dump does not appear again in this exact comparison, because console.out() was already
  // called once and gives only the text written since.
  EXPECT_EQ(console.out(),
            " Group      Type      \n general    user      \n float      user      \n"
            " system     user      \n vector     user      \n all        user      \n"
            " save       internal  \n restore    internal  \n");
  EXPECT_TRUE(register_group_membership_default(current_brixarch, 18, float_reggroup));
  EXPECT_FALSE(register_group_membership_default(current_brixarch, 18, general_reggroup));
  EXPECT_TRUE(register_group_membership_default(current_brixarch, D0, save_reggroup));
  EXPECT_FALSE(register_group_membership_default(current_brixarch, D0, system_reggroup));
}

TEST_F(Registers, BuiltinRegisterNumbersFollowTheArchitecture) {
  int count = brixarch_num_regs(current_brixarch) + brixarch_num_pseudo_regs(current_brixarch);
  // pc was registered second, so its position is 1; sp is third and is found below at count + 2.
  EXPECT_EQ(builtin_register_lookup("pc", 2), count + 1);
  EXPECT_EQ(builtin_register_lookup("p", 1), -1);
  // A length of -1 stands for the whole string, while the next call passes the length itself.
  EXPECT_EQ(frame_map_name_to_regnum("pc", -1), PC) << "the architecture's own register first";
  EXPECT_EQ(frame_map_name_to_regnum("ps", 2), PS);
  EXPECT_STREQ(frame_regnum_to_name(count + 2), "sp");
  EXPECT_EQ(frame_regnum_to_name(-1), nullptr);
}

// No board is needed, because value_of_fp rejects the null frame before it asks for a register.
TEST_F(Registers, NoFrameForFpAndPc) {
  Console console;
  int fp = builtin_register_lookup("fp", 2);
  EXPECT_EQ(run_caught([&] { value_of_builtin_reg(fp, nullptr); }), RETURN_ERROR);
  EXPECT_EQ(console.err(), "No frame selected.\n");
}

TEST_F(Registers, ReturnValuesInD0D1AndD2) {
  Console console;
  Board board;
  board.attach();
  board.set_register(D0, 0x11223344);
  board.set_register(D1, 0x55667788);
  board.set_register(D2, 0x99aabbcc);
  type_node *six = type_create_basic(TYPE_CODE_INT, 6, 0, "six", nullptr);
  unsigned char buf[12];
  brixarch_extract_return_value(current_brixarch, six, current_regcache, buf);
  // The value is right-aligned across two registers: 0x3344 from d0, then all of d1.
  EXPECT_EQ(bytes_to_unsigned(buf, 6), 0x334455667788u) << "2 from d0's low half, 4 from d1";
  type_node *twelve = type_create_basic(TYPE_CODE_FLT, 12, 0, "long double", nullptr);
  brixarch_extract_return_value(current_brixarch, twelve, current_regcache, buf);
  EXPECT_EQ(bytes_to_unsigned(buf + 8, 4), 0x99aabbccu) << "a 12-byte value ends in d2";
  unsigned char in[2] = {0xbe, 0xef};
  type_node *two = type_create_basic(TYPE_CODE_INT, 2, 0, "two", nullptr);
  brixarch_store_return_value(current_brixarch, two, current_regcache, in);
  // Only the low two bytes of d0 change; the upper half, 0x1122, stays as it was.
  EXPECT_EQ(board.get_register(D0), 0x1122beefu);
}

// One instruction sequence, as 16-bit words, and the number of bytes the scanner should skip from
// its start.
struct PrologueCase {
  const char *what;
  std::vector<unsigned> words;
  int end_offset;  // from the start
};

TEST_F(Registers, PrologueAnalysis) {
  // The offset is the length of the set-up code. In the first case two instructions of 4 bytes
  // each give 8, and the word after them is not part of the prologue. An offset of 0 means the
  // scanner must stay at the function's start.
  const PrologueCase cases[] = {
      {"link.w #-8; movem.l %d2/%a2,-(%sp)", {0x4E56, 0xFFF8, 0x48E7, 0x2020, 0x4E71}, 8},
      {"link.w #0; adda.l #-4000,%sp", {0x4E56, 0x0000, 0xDFFC, 0xFFFF, 0xF060, 0x4E71}, 10},
      {"subq.l #8,%sp alone", {0x518F, 0x4E71}, 2},
      {"no frame set-up", {0x4E71, 0x4E75}, 0},
      {"clang: move.l %fp,-(%sp); movea.l %sp,%fp; suba.l #16; movem.l (d16,%fp)",
       {0x2F0E, 0x2C4F, 0x9FFC, 0x0000, 0x0010, 0x48EE, 0x001C, 0xFFF4, 0x4E71}, 16},
      {"clang leaf: move.l %fp,-(%sp); movea.l %sp,%fp", {0x2F0E, 0x2C4F, 0x2200}, 4},
  };
  Console console;
  for (const PrologueCase &c : cases) {
    // A new board for each case, so words left by a longer sequence cannot follow a shorter one.
    Board board;
    board.attach();
    jorb_vma address = 0x4000;
    for (unsigned w : c.words) {
      board.poke16(address, w);
      address += 2;
    }
    EXPECT_EQ(brixarch_skip_prologue(current_brixarch, 0x4000), 0x4000u + jorb_vma(c.end_offset))
        << c.what;
  }
}

// Three functions with minimal symbols: fa at 0x1000 (link.w #0), fb at
// 0x1010 (clang's set-up saving d2 at -12 from the frame pointer) and fc at
// 0x1020 (link.w #-8 saving d2 and a2 with a pre-decrementing movem).
class Frames : public symtab_test::SymtabTest {
 protected:
  void SetUp() override {
    SymtabTest::SetUp();
    file_ = symtab_test::main_objfile_with_text(0x1000,
                                                {{"fa", 0x1000}, {"fb", 0x1010}, {"fc", 0x1020}});
  }
  void TearDown() override {
    // Runs even when an assertion cut the test short, so the global object file and the lowered
    // limit do not leak into the next test.
    main_objfile = nullptr;
    backtrace_limit = ~0u;
    SymtabTest::TearDown();
  }
  // Each frame keeps the caller's frame pointer at its own frame pointer and the return address 4
  // bytes above it. The pcs used all lie past the set-up code of their function, so the registers
  // it saves are already on the stack.
  void build(Board &board) {
    board.poke(0x1000, {0x4E, 0x56, 0x00, 0x00, 0x4E, 0x71, 0x4E, 0x71});
    board.poke(0x1010, {0x2F, 0x0E, 0x2C, 0x4F, 0x48, 0xEE, 0x00, 0x04, 0xFF, 0xF4, 0x4E, 0x71});
    board.poke(0x1020, {0x4E, 0x56, 0xFF, 0xF8, 0x48, 0xE7, 0x20, 0x20, 0x4E, 0x71});
    // fc's frame at 0x7f00, fb's at 0x7f40, fa's at 0x7f80.
    board.poke32(0x7f00, 0x7f40);
    board.poke32(0x7f04, 0x101a);      // into fb
    // fc reserves 8 bytes below 0x7f00, reaching 0x7ef8. The pre-decrementing save then puts a2 at
    // 0x7ef4 and d2 at 0x7ef0.
    board.poke32(0x7ef4, 0xa2a2a2a2);  // a2 saved by fc
    board.poke32(0x7ef0, 0xd2d2d2d2);  // d2 saved by fc
    board.poke32(0x7f40, 0x7f80);
    board.poke32(0x7f44, 0x1006);      // into fa
    // 12 bytes below fb's frame pointer: 0x7f40 - 12 = 0x7f34.
    board.poke32(0x7f34, 0x0000d2b0);  // d2 saved by fb
    board.poke32(0x7f80, 0);
    board.poke32(0x7f84, 0);  // the outermost caller
    board.set_register(PC, 0x1028);
    board.set_register(FP, 0x7f00);
    board.set_register(SP, 0x7ee0);
    board.set_register(D2, 0x2);
    // Attaching comes last, so the caches are dropped after every value is in place.
    board.attach();
  }
  objfile *file_ = nullptr;
};

// Reads a register as it stood in the given frame, taking only the first 4 bytes, which suits the
// integer registers but not the 12-byte ones.
std::uint64_t reg_in(frame_node *frame, int regnum) {
  unsigned char buf[MAX_REGISTER_SIZE];
  frame_read_register(frame, regnum, buf);
  return bytes_to_unsigned(buf, 4);
}

TEST_F(Frames, ThreeFramesWithTheirSavedRegisters) {
  Console console;
  Board board;
  build(board);
  frame_node *f0 = frame_current_innermost();
  ASSERT_EQ(frame_level_of(f0), 0);
  EXPECT_EQ(get_frame_pc(f0), 0x1028u);
  EXPECT_EQ(frame_function_start(f0), 0x1020u);
  // The identifier's stack address is the frame pointer plus 8, just past the saved frame pointer
  // and return address.
  EXPECT_EQ(get_frame_id(f0).stack, 0x7f08u);
  EXPECT_EQ(frame_base_address_of(f0), 0x7f00u);
  frame_node *f1 = get_prev_frame(f0);
  ASSERT_NE(f1, nullptr);
  EXPECT_EQ(get_frame_pc(f1), 0x101au);
  EXPECT_EQ(frame_function_start(f1), 0x1010u);
  EXPECT_EQ(reg_in(f1, D2), 0xd2d2d2d2u) << "saved by fc";
  EXPECT_EQ(reg_in(f1, A2), 0xa2a2a2a2u);
  // The same 0x7f08: returning from fc pops both words, so that is where its caller's stack
  // pointer ends up.
  EXPECT_EQ(reg_in(f1, SP), 0x7f08u) << "fc's caller's stack pointer";
  EXPECT_EQ(reg_in(f1, FP), 0x7f40u);
  frame_node *f2 = get_prev_frame(f1);
  ASSERT_NE(f2, nullptr);
  EXPECT_EQ(get_frame_pc(f2), 0x1006u);
  EXPECT_EQ(reg_in(f2, D2), 0xd2b0u) << "saved by fb at -12 from its frame pointer";
  EXPECT_EQ(get_frame_id(f2).stack, 0x7f88u);
  EXPECT_EQ(get_prev_frame(f2), nullptr) << "the caller's pc is 0";
  // The end of the chain must be remembered as an answer, not only found once.
  EXPECT_EQ(get_prev_frame(f2), nullptr) << "asked again";
  // The lookup must give back the same node, not an equal copy.
  EXPECT_EQ(frame_lookup_by_id(get_frame_id(f1)), f1);
  EXPECT_EQ(innermost_frame_in_block(nullptr), nullptr);
  const char *name = nullptr;
  jorb_vma start = 0, end = 0;
  EXPECT_EQ(pc_partial_function_lookup(0x1012, &name, &start, &end), 1);
  EXPECT_STREQ(name, "fb");
  EXPECT_EQ(start, 0x1010u);
  EXPECT_EQ(end, 0x1020u) << "the next minimal symbol";
}

TEST_F(Frames, BacktraceLimitAndCorruptStacks) {
  Console console;
  Board board;
  build(board);
  backtrace_limit = 1;
  // The limit is compared with the level of the frame being extended: levels 0 and 1 may be
  // extended under a limit of 1, level 2 may not.
  frame_node *f1 = get_prev_frame(frame_current_innermost());
  ASSERT_NE(f1, nullptr);
  frame_node *f2 = get_prev_frame(f1);
  ASSERT_NE(f2, nullptr) << "the level-1 frame may be extended";
  EXPECT_EQ(run_caught([&] { get_prev_frame(f2); }), RETURN_ERROR);
  EXPECT_EQ(console.err(), "Backtrace limit of 1 exceeded\n");
  backtrace_limit = ~0u;
  // fb's frame pointing back at fc's: the outer frame is inner.
  board.poke32(0x7f00, 0x7e00);
  // The registers have not changed, but the frames built from the old stack word must go.
  flush_cached_frames();
  f1 = get_prev_frame(frame_current_innermost());
  ASSERT_NE(f1, nullptr);
  // fc's identifier has stack address 0x7f08, while fb's is now 0x7e00 + 8 = 0x7e08. An outer
  // frame must not lie lower, so the walk stops at fb.
  EXPECT_EQ(run_caught([&] { get_prev_frame(f1); }), RETURN_ERROR);
  EXPECT_EQ(console.err(), "Previous frame inner to this frame (corrupt stack?)\n");
}

TEST_F(Frames, IdsCompareWithTheCodeAsAWildcard) {
  // A code address of 0 matches any other, but a stack address of 0 matches nothing, not even an
  // identical identifier. Inner means the lower stack address, as with 4 against 8.
  EXPECT_TRUE(frame_id_eq(frame_id_make(8, 0), frame_id_make(8, 0x100)));
  EXPECT_FALSE(frame_id_eq(frame_id_make(0, 0x100), frame_id_make(0, 0x100)));
  EXPECT_FALSE(frame_id_eq(frame_id_make(8, 0x200), frame_id_make(8, 0x100)));
  EXPECT_TRUE(frame_id_inner(frame_id_make(4, 0), frame_id_make(8, 0)));
}

TEST_F(Frames, DisassemblyNamesTheFunctionOfEachAddress) {
  Console console;
  Board board;
  build(board);
  // The count of 3 ends the listing, well before the end address. The instructions take 4, 2 and 2
  // bytes, which gives the offsets +0, +4 and +6.
  disassembly_emit_range(console.builder(), nullptr, 0, 0, 3, 0x1000, 0x1100);
  EXPECT_EQ(console.out(),
            "0x00001000 <fa+0>:\tlinkw %fp,#0\n0x00001004 <fa+4>:\tnop\n"
            "0x00001006 <fa+6>:\tnop\n");
  // Returns the instruction's length in bytes.
  EXPECT_EQ(disassemble_one_insn(0x1010, console.out_stream()), 2);
  EXPECT_EQ(console.out(), "movel %fp,%sp@-");
  // Nothing was stored at 0x9000, so the board's read fails at its first byte and the error names
  // that address.
  EXPECT_EQ(run_caught([&] { disassemble_one_insn(0x9000, console.out_stream()); }),
            RETURN_ERROR);
  EXPECT_EQ(console.err(), "Cannot access memory at address 0x9000\n");
}

}  // namespace
