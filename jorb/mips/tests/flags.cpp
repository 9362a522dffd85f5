// The MIPS header flags: architecture bits of each machine, the machine
// extension order, merging the flags of a link's inputs with their messages,
// setting and printing them.
#include "jorb/mips/tests/support.h"

#include <cstdio>
#include <deque>

namespace {

using namespace mips_test;

class Flags : public ::testing::Test {
 protected:
  void SetUp() override { use_mips_vectors(); }
  void TearDown() override {
    // Closes in the reverse order of opening. This runs before the fixture's members are
    // destroyed, so the names in names_ still exist while the handles are closed.
    for (auto h = handles_.rbegin(); h != handles_.rend(); ++h) jorb_close(*h);
  }

  // A handle with the flags and machine given and a .text of `text_size`.
  jorb *handle(std::uint32_t flags, unsigned long mach, const char *target = "elf32-littlemips",
               jorb_size_type text_size = 4) {
    // A handle keeps the name it was opened with.
    names_.push_back(dir_.file("h" + std::to_string(handles_.size()) + ".o"));
    jorb *h = jorb_openw(names_.back().c_str(), target);
    // The expectations here do not stop the function, because the fatal ASSERT forms of the test
    // library need a function that returns void.
    EXPECT_NE(h, nullptr);
    EXPECT_TRUE(jorb_set_format(h, jorb_object));
    EXPECT_TRUE(jorb_set_arch_mach(h, jorb_arch_mips, mach));
    // Stored straight into the header, not through _jorb_set_private_flags, so flags_init is not
    // touched. An output made with this function alone still counts as one that has seen no input.
    elf_elfheader(h)->e_flags = flags;
    asection *text = jorb_make_section(h, ".text");
    // The default of 4 bytes matters: an input whose .text is empty is taken to have no code, and
    // its flags are then left out of the merge.
    jorb_set_section_size(h, text, text_size);
    handles_.push_back(h);
    return h;
  }
  // An output that has taken its first input already.
  jorb *output(std::uint32_t flags, unsigned long mach, const char *target = "elf32-littlemips") {
    jorb *o = handle(flags, mach, target);
    // Makes the next merge compare and combine flags. Without it the output would simply take over
    // the flags of the first input.
    elf_tdata(o)->flags_init = true;
    return o;
  }

  static std::string printed(jorb *h) {
    char *buf = nullptr;
    std::size_t len = 0;
    std::FILE *f = open_memstream(&buf, &len);
    jorb_print_private_jorb_data(h, f);
    // The memory stream sets buf and len when it is flushed or closed, so the string must be built
    // after this call. The buffer comes from malloc and is freed by hand once it has been copied.
    std::fclose(f);
    std::string s(buf, len);
    std::free(buf);
    return s;
  }

  ScratchDir dir_;
  // A deque does not move its elements when one is added at the end. The handles use the
  // characters returned by c_str(), and a growing vector could move a short string together with
  // its characters.
  std::deque<std::string> names_;
  std::vector<jorb *> handles_;
};

TEST_F(Flags, ArchitectureBitsOfEachMachine) {
  struct Case {
    unsigned long mach;
    std::uint32_t bits;
  } cases[] = {
      {3000, 0},          {3900, 0x00810000}, {6000, 0x10000000}, {4000, 0x20000000}, {4300, 0x20000000},
      {4400, 0x20000000}, {4600, 0x20000000}, {4010, 0x20820000}, {4100, 0x20830000}, {4111, 0x20880000},
      {4120, 0x20870000}, {4650, 0x20850000}, {5000, 0x30000000}, {8000, 0x30000000}, {10000, 0x30000000},
      {12000, 0x30000000}, {5400, 0x30910000}, {5500, 0x30980000}, {5, 0x40000000},   {32, 0x50000000},
      {64, 0x60000000},   {33, 0x70000000},   {12310201, 0x608a0000}, {16, 0},
  };
  jorb *h = handle(0, 3000);
  for (const Case &c : cases) {
    ASSERT_TRUE(jorb_set_arch_mach(h, jorb_arch_mips, c.mach)) << c.mach;
    // Starts from 0xf0ff1107, with all bits of both machine fields set, so any that are not
    // cleared show up in the result. The low bits must pass through: machine 4100 gives 0x20830000
    // | 0x1107 = 0x20831107, and machine 3000, which has no bits, gives 0x1107.
    elf_elfheader(h)->e_flags = 0x00ff0000 | 0xf0000000 | 0x1107;  // old machine bits go
    mips_set_arch_flags(h);
    EXPECT_EQ(elf_elfheader(h)->e_flags, c.bits | 0x1107) << c.mach;
  }
}

TEST_F(Flags, MachineExtensions) {
  // A machine extends itself and any machine found by following the chain of predecessors, so
  // 12310201 extends 3000 over several steps. The relation has a direction, as 4100 and 4111 show,
  // and branches such as 4111 and 4120 do not extend each other.
  struct Case {
    unsigned long base, extension;
    bool extends;
  } cases[] = {
      {3000, 12310201, true}, {4100, 4111, true}, {4111, 4100, false}, {4000, 4000, true},
      {6000, 33, true},       {32, 33, true},     {33, 32, false},     {8000, 5500, true},
      {4111, 4120, false},    {5000, 64, false},  {4000, 3900, false}, {3000, 3900, true},
  };
  for (const Case &c : cases) EXPECT_EQ(mips_mach_extends(c.base, c.extension), c.extends) << c.base << " " << c.extension;
  // One sign of 32-bit code is enough: the mode flag, a 32-bit ABI, or a 32-bit architecture. Here
  // the mode flag decides although the architecture is a 64-bit one. The two false cases at the
  // end have a 64-bit architecture with an ABI that uses 64-bit registers.
  EXPECT_TRUE(mips_flags_are_32bit(EF_MIPS_32BITMODE | E_MIPS_ARCH_64));
  EXPECT_TRUE(mips_flags_are_32bit(E_MIPS_ABI_EABI32 | E_MIPS_ARCH_3));
  EXPECT_TRUE(mips_flags_are_32bit(E_MIPS_ARCH_32R2));
  EXPECT_TRUE(mips_flags_are_32bit(E_MIPS_ARCH_2));
  EXPECT_FALSE(mips_flags_are_32bit(E_MIPS_ARCH_3 | EF_MIPS_ABI2));
  EXPECT_FALSE(mips_flags_are_32bit(E_MIPS_ABI_O64 | E_MIPS_ARCH_4));
}

TEST_F(Flags, FirstInputSetsTheOutputAndReorderingMergesSilently) {
  CollectMessages m;
  jorb *out = handle(0, 0);
  // With the default record and flags_init unset, the output has no machine of its own yet, so the
  // first merge can give it both flags and machine 32.
  jorb_set_arch_info(out, &jorb_mips_arch[0]);  // the family's default record
  jorb *first = handle(0x50001005, 32);
  ASSERT_TRUE(out->xvec->_jorb_merge_private_jorb_data(first, out));
  EXPECT_TRUE(elf_tdata(out)->flags_init);
  EXPECT_EQ(elf_elfheader(out)->e_flags, 0x50001005u);
  EXPECT_EQ(jorb_get_mach(out), 32u);
  // Differs from the first input in bit 0 alone. The bit stays set in the output and no message is
  // given.
  jorb *second = handle(0x50001004, 32);
  ASSERT_TRUE(out->xvec->_jorb_merge_private_jorb_data(second, out));
  EXPECT_EQ(elf_elfheader(out)->e_flags, 0x50001005u);
  EXPECT_EQ(messages(), "");
}

TEST_F(Flags, AnEmptyInputContributesNothing) {
  CollectMessages m;
  jorb *out = output(0x00001000, 3000);
  // Machine and PIC flag both conflict with the output, so the merge stays silent just because the
  // input is skipped. The .reginfo section added next has a size but holds no code or data, and
  // must not make the input count as filled.
  jorb *empty = handle(0x60000000 | EF_MIPS_PIC, 64, "elf32-littlemips", 0);
  jorb_make_section(empty, ".reginfo")->_raw_size = 24;
  EXPECT_TRUE(out->xvec->_jorb_merge_private_jorb_data(empty, out));
  EXPECT_EQ(messages(), "");
  EXPECT_EQ(elf_elfheader(out)->e_flags, 0x00001000u);
}

TEST_F(Flags, ALaterArchitectureRaisesTheOutput) {
  CollectMessages m;
  jorb *out = output(0x00001000, 3000);
  // Machine 4000 extends 3000, so the output takes over the architecture bits and the machine.
  jorb *r4000 = handle(0x20001000, 4000);
  ASSERT_TRUE(out->xvec->_jorb_merge_private_jorb_data(r4000, out));
  EXPECT_EQ(elf_elfheader(out)->e_flags, 0x20001000u);
  EXPECT_EQ(jorb_get_mach(out), 4000u);
  // The opposite order: the output already extends this input's machine, so nothing is lowered.
  // The result does not depend on which of the two comes first.
  jorb *r3000 = handle(0x00001000, 3000);
  ASSERT_TRUE(out->xvec->_jorb_merge_private_jorb_data(r3000, out));
  EXPECT_EQ(elf_elfheader(out)->e_flags, 0x20001000u);
  EXPECT_EQ(jorb_get_mach(out), 4000u);
  EXPECT_EQ(messages(), "");
  // The ABI of an input that is 32-bit only because of it comes along.
  jorb *plain = output(0x00000000, 3000);
  jorb *o32_r4000 = handle(0x20001000, 4000);
  ASSERT_TRUE(plain->xvec->_jorb_merge_private_jorb_data(o32_r4000, plain));
  EXPECT_EQ(elf_elfheader(plain)->e_flags, 0x20001000u);
}

// One pair of output and input with the full text expected from merging them. Each message starts
// with %, which stands for the input's file name, as that is not known until the handle exists.
struct Incompatible {
  const char *what;
  std::uint32_t out_flags;
  unsigned long out_mach;
  std::uint32_t in_flags;
  unsigned long in_mach;
  // An empty list means that the merge has to succeed, since the test derives the expected result
  // from it.
  std::vector<std::string> messages;
};

TEST_F(Flags, IncompatibleInputsAreReportedOneByOne) {
  // In the N32 case the last message shows 0x20 against 0x0, not the full words 0x20000020 and
  // 0x1000: architecture and ABI have their own checks, and their bits are taken out before the
  // remaining ones are compared. The last case differs in bit 0x8 alone, which is ignored.
  const Incompatible cases[] = {
      {"VR4120 after VR4111", 0x20881000, 4111, 0x20871000, 4120,
       {"%: linking mips:4120 module with previous mips:4111 modules"}},
      {"N32 MIPS III after O32 MIPS I", 0x00001000, 3000, 0x20000020, 4000,
       {"%: linking 32-bit code with 64-bit code",
        "%: uses different e_flags (0x20) fields than previous modules (0x0)"}},
      {"two ABIs", 0x00001000, 3000, 0x00003000, 3000,
       {"%: ABI mismatch: linking EABI32 module with previous O32 modules"}},
      {"a large GOT only", 0x00001000, 3000, 0x00001008, 3000, {}},
  };
  for (const Incompatible &c : cases) {
    SCOPED_TRACE(c.what);
    CollectMessages m;
    jorb *out = output(c.out_flags, c.out_mach);
    jorb *in = handle(c.in_flags, c.in_mach);
    // Cleared for each case, so the bad value error checked at the end must come from this merge
    // and not from an earlier one.
    jorb_set_error(jorb_error_no_error);
    bool ok = out->xvec->_jorb_merge_private_jorb_data(in, out);
    EXPECT_EQ(ok, c.messages.empty());
    std::string want;
    // The loop variable is a copy, so replacing its first character, the %, leaves the table
    // unchanged.
    for (std::string line : c.messages) want += line.replace(0, 1, jorb_get_filename(in)) + "\n";
    // Compares the whole text, so an extra message or a different order fails as well as a missing
    // one.
    EXPECT_EQ(messages(), want);
    if (!ok) EXPECT_EQ(jorb_get_error(), jorb_error_bad_value);
  }
}

// PIC start files go with non-PIC abicalls code (the output is not PIC);
// code outside the abicalls convention only draws a warning.
TEST_F(Flags, PicAndAbicallsMergeWithAWarningAtMost) {
  // Bit 0x2 marks PIC and bit 0x4 the abicalls convention. PIC stays just when both sides have it,
  // while abicalls stays when either has it: 0x1006 merged with 0x1000 gives 0x1004. The warning
  // appears when one side has neither bit, and the merge still succeeds.
  struct Case {
    const char *what;
    std::uint32_t out_flags, in_flags, merged;
    bool warning;
  } cases[] = {
      {"non-PIC abicalls after PIC", 0x50001007, 0x50001005, 0x50001005, false},
      {"PIC after non-PIC abicalls", 0x50001005, 0x50001007, 0x50001005, false},
      {"PIC after PIC", 0x50001006, 0x50001006, 0x50001006, false},
      {"plain after PIC", 0x00001006, 0x00001000, 0x00001004, true},
      {"PIC after plain", 0x00001000, 0x00001006, 0x00001004, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    CollectMessages m;
    jorb *out = output(c.out_flags, 32);
    jorb *in = handle(c.in_flags, 32);
    EXPECT_TRUE(out->xvec->_jorb_merge_private_jorb_data(in, out));
    EXPECT_EQ(elf_elfheader(out)->e_flags, c.merged);
    EXPECT_EQ(messages(), c.warning ? std::string(jorb_get_filename(in)) +
                                          ": warning: linking abicalls files with non-abicalls files\n"
                                    : std::string());
  }
}

TEST_F(Flags, ExtensionsJoinTheOutput) {
  CollectMessages m;
  jorb *out = output(0x00001000, 3000);
  // Bit 0x04000000 marks the use of MIPS16 code. Such extension bits are added to the output
  // instead of being compared, so one input that uses them is enough to set them.
  jorb *m16 = handle(0x04001000, 3000);
  ASSERT_TRUE(out->xvec->_jorb_merge_private_jorb_data(m16, out));
  EXPECT_EQ(elf_elfheader(out)->e_flags, 0x04001000u);
  EXPECT_EQ(messages(), "");
}

TEST_F(Flags, ByteOrderAndVectorMustMatch) {
  {
    CollectMessages m;
    jorb *out = output(0x1000, 3000);
    jorb *big = handle(0x1000, 3000, "elf32-bigmips");
    EXPECT_FALSE(out->xvec->_jorb_merge_private_jorb_data(big, out));
    // Searches for the text instead of comparing all of it, so further messages may accompany this
    // one.
    EXPECT_NE(messages().find(std::string(jorb_get_filename(big)) +
                              ": endianness incompatible with that of the selected emulation"),
              std::string::npos);
  }
  {
    CollectMessages m;
    jorb *out = output(0x1000, 3000);
    // The byte order agrees here and just the vector differs, so this is the single message
    // expected.
    jorb *wide = handle(0x60000000, 64, "elf64-littlemips");
    EXPECT_FALSE(out->xvec->_jorb_merge_private_jorb_data(wide, out));
    EXPECT_EQ(messages(),
              std::string(jorb_get_filename(wide)) + ": ABI is incompatible with that of the selected emulation\n");
  }
}

TEST_F(Flags, SettingFlagsDirectly) {
  jorb *h = handle(0, 3000);
  // The first call stores the flags and marks them as set, which is what the two later calls are
  // measured against.
  EXPECT_TRUE(h->xvec->_jorb_set_private_flags(h, 0x50001000));
  EXPECT_TRUE(elf_tdata(h)->flags_init);
  EXPECT_EQ(elf_elfheader(h)->e_flags, 0x50001000u);
  CollectMessages m;
  EXPECT_TRUE(h->xvec->_jorb_set_private_flags(h, 0x50001000));
  EXPECT_EQ(messages(), "");
  // Changing flags that are already set is reported as an assertion message, but the call still
  // returns true. A caller cannot learn of the conflict from the result.
  EXPECT_TRUE(h->xvec->_jorb_set_private_flags(h, 0x1000));
  EXPECT_NE(messages().find("assertion"), std::string::npos);
}

TEST_F(Flags, PrintedFlags) {
  // With no ABI bits the text depends on the target: the 64-bit vector implies abi=64, the 32-bit
  // one prints that none is set. The mode text follows bit 0x100 alone, so 0x70000000 prints "not
  // 32bitmode" although mips_flags_are_32bit() holds for its architecture.
  struct Case {
    std::uint32_t flags;
    const char *target;
    const char *text;
  } cases[] = {
      {0x50001105, "elf32-littlemips", "private flags = 50001105: [abi=O32] [mips32] [32bitmode]\n"},
      {0x00000000, "elf32-littlemips", "private flags = 0: [no abi set] [mips1] [not 32bitmode]\n"},
      {0x00000000, "elf64-littlemips", "private flags = 0: [abi=64] [mips1] [not 32bitmode]\n"},
      {0x20000020, "elf32-bigmips", "private flags = 20000020: [abi=N32] [mips3] [not 32bitmode]\n"},
      {0x10002000, "elf32-littlemips", "private flags = 10002000: [abi=O64] [mips2] [not 32bitmode]\n"},
      {0x30003000, "elf32-littlemips", "private flags = 30003000: [abi=EABI32] [mips4] [not 32bitmode]\n"},
      {0x40004000, "elf64-bigmips", "private flags = 40004000: [abi=EABI64] [mips5] [not 32bitmode]\n"},
      {0x60005000, "elf32-littlemips", "private flags = 60005000: [abi unknown] [mips64] [not 32bitmode]\n"},
      {0x70000000, "elf32-littlemips", "private flags = 70000000: [no abi set] [mips32r2] [not 32bitmode]\n"},
      {0x8c000100, "elf32-littlemips",
       "private flags = 8c000100: [no abi set] [unknown ISA] [mdmx] [mips16] [32bitmode]\n"},
  };
  for (const Case &c : cases) {
    // Every handle has machine 3000, while the table expects names from mips1 to mips64, so the
    // architecture printed must come from the flags and not from the machine.
    jorb *h = handle(c.flags, 3000, c.target);
    EXPECT_EQ(printed(h), c.text);
  }
}

}  // namespace
