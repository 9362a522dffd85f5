// mips-as --itbl: an instruction-table file adds coprocessor registers and
// instructions; its registers name general registers in ordinary
// instructions, its instructions place their operands where the fields
// say, and a line it cannot parse is reported with its number while the
// rest is read.
#include "zask/tests/mips-support.h"

namespace mips_test {
namespace {

const char *const table = R"(# coprocessor registers and instructions of a board
p2 dreg cpc 3
p0 greg r 010
p0 creg ctl 0x1f

P1 DREG x 1
p1 insn foo 0x10 :25-21 , dreg :20-16
p2 insn bar 0x12 :31-26 , dreg :20-16 , immed :15-0
p3 insn baz 0x13 :31-26 , creg :20-16 , dreg :15-11
)";

TEST(MipsItbl, RegistersAndInstructionsFromTheTable) {
  ScratchDir dir;
  std::string itbl = dir.write("board.itbl", table);
  Assembled r = assemble(dir,
                         "\t.set noreorder\n"
                         "\tfoo $5\n"
                         "\tfoo $cpc\n"
                         "\tbar $3, 0x1234\n"
                         "\tbar $cpc, 77\n"
                         "\tbaz $ctl, $r\n"
                         "\taddu $cpc, $2, $3\n"
                         "\tli $r, 5\n",
                         {"--itbl", itbl});
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  // The table's own messages go to standard output.
  EXPECT_EQ(r.result.out, "line 6: parse error\n");
  elf_file f = read_elf(r.object);
  ASSERT_TRUE(f.ok);
  const elf_section *text = f.find(".text");
  ASSERT_NE(text, nullptr);
  const std::uint32_t want[] = {0x02050000, 0x02030000, 0x48031234, 0x4803004d,
                                0x4c1f4000, 0x00431821, 0x24080005};
  ASSERT_GE(text->data.size(), sizeof want);
  for (std::size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(f.word(text->data, 4 * i), want[i]) << "word " << i;
}

// A missing table, or a device that would be read for ever (zeros).
TEST(MipsItbl, AnUnreadableTableIsFatal) {
  ScratchDir dir;
  for (const std::string &table : {dir.file("missing.itbl"), std::string("/dev/zero")}) {
    SCOPED_TRACE(table);
    Assembled r = assemble(dir, "\tnop\n", {"--itbl", table});
    EXPECT_FALSE(r.result.timed_out);
    EXPECT_EQ(r.result.status, 1);
    EXPECT_NE(r.result.out.find("Can't open processor instruction specification file \"" + table + "\""),
              std::string::npos)
        << r.result.out;
    EXPECT_NE(r.result.err.find("failed to read instruction table"), std::string::npos) << r.result.err;
    EXPECT_FALSE(std::ifstream(r.object).good());
  }
}

}  // namespace
}  // namespace mips_test
