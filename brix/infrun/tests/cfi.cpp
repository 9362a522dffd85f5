// The DWARF call-frame unwinder: the FDE index of a program linked by the
// m68k test linker agrees with llvm-dwarfdump; a hand-made .debug_frame
// unwinds a frame of the simulated board as the prologue analysis does;
// corrupt entries give complaints, never crashes.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "brix/arch/arch.h"
#include "brix/infrun/infrun.h"
#include "brix/infrun/tests/cpu-board.h"
#include "brix/readers/readers.h"
#include "brix/modules.h"
#include "brix/symtab/tests/fixture.h"
#include "brix/tests/harness.h"
#include "testing/run.h"

namespace {

using brix_test::Console;
using brix_test::CpuBoard;
using brix_test::run_caught;

// An object whose only content is a .debug_frame made of BYTES.
std::string object_with_debug_frame(tesk_testing::ScratchDir &dir, const std::vector<unsigned> &bytes) {
  std::string directives = "__asm__(\".section .debug_frame,\\\"\\\",@progbits\\n";
  for (unsigned b : bytes)
    directives += ".byte " + std::to_string(b) + "\\n";
  directives += "\");\n";
  std::string source = dir.write("frame.c", directives);
  std::string object = dir.file("frame.o");
  auto r = tesk_testing::run("/usr/bin/env", {"clang", "--target=m68k-elf", "-c", source, "-o", object});
  EXPECT_EQ(r.status, 0) << r.err;
  return object;
}

// Indexes the .debug_frame of OBJECT into an objfile of its own.  The
// object's name lives as long as the test program: the handle keeps it.
void index_debug_frame(const std::string &object) {
  static std::vector<std::string> names;
  names.push_back(object);
  jorb *handle = jorb_openr(names.back().c_str(), nullptr);
  ASSERT_NE(handle, nullptr);
  ASSERT_TRUE(jorb_check_format(handle, jorb_object));
  asection *s = jorb_get_section_by_name(handle, ".debug_frame");
  ASSERT_NE(s, nullptr);
  objfile *holder = symtab_test::objfile_with_zero_offsets(handle);
  dwarf2_frame_sections = {};
  dwarf2_frame_sections.frame_offset = s->filepos;
  dwarf2_frame_sections.frame_size = jorb_section_size(s);
  dwarf2_frame_sections.frame_section = s;
  cfi_build_objfile_index(holder);
}

// A CIE at offset 0 (code alignment 2, data alignment -4, return address in
// column 17, the pc; CFA = sp + 4, return address at CFA - 4) and an FDE
// for leaf at 0x1030..0x1040: after the link (4 bytes) CFA = fp + 8 with
// the caller's fp at CFA - 8; a remembered state changed at 0x1038 is
// never reached below that.
std::vector<unsigned> leaf_frame_bytes() {
  return {
      0, 0, 0, 16,                  // CIE length
      0xff, 0xff, 0xff, 0xff,       // CIE id
      1, 0,                         // version, augmentation ""
      2, 0x7c, 17,                  // code 2, data -4, return column 17
      0x0c, 15, 4,                  // def_cfa sp, 4
      0x80 | 17, 1,                 // offset pc, 1 * -4
      0, 0,                         // nops
      0, 0, 0, 28,                  // FDE length
      0, 0, 0, 0,                   // CIE pointer
      0, 0, 0x10, 0x30,             // initial location
      0, 0, 0, 0x10,                // address range
      0x42,                         // advance 2 * 2
      0x0c, 14, 8,                  // def_cfa fp, 8
      0x80 | 14, 2,                 // offset fp, 2 * -4
      0x0a,                         // remember_state
      0x42,                         // advance to 0x1038
      0x0c, 15, 4,                  // def_cfa sp, 4
      0x0b, 0, 0, 0, 0,             // restore_state, nops
  };
}

class Cfi : public symtab_test::SymtabTest {
 protected:
  void SetUp() override {
    SymtabTest::SetUp();
    file_ = symtab_test::main_objfile_with_text(0x1000, CpuBoard::test_program_functions());
    board_.load_test_program();
  }
  void TearDown() override {
    main_objfile = nullptr;
    SymtabTest::TearDown();
  }
  CpuBoard board_;
  objfile *file_ = nullptr;
  tesk_testing::ScratchDir dir_;
};

std::uint32_t unwound(frame_node *next, const frame_unwinder *u, void **cache, int regnum,
                      int *lval = nullptr) {
  int optimized = 0, kind = 0, realnum = 0;
  jorb_vma address = 0;
  unsigned char buffer[MAX_REGISTER_SIZE] = {};
  u->prev_register(next, cache, regnum, &optimized, &kind, &address, &realnum, buffer);
  if (lval != nullptr)
    *lval = kind;
  return std::uint32_t(bytes_to_unsigned(buffer, 4));
}

TEST_F(Cfi, AHandMadeFrameUnwindsAsThePrologueAnalysisDoes) {
  Console console;
  index_debug_frame(object_with_debug_frame(dir_, leaf_frame_bytes()));
  brix_test::dispatch_with_input("break *0x1036", "");
  brix_test::dispatch_with_input("continue", "");
  console.out();
  ASSERT_EQ(board_.get_register(CpuBoard::PC), 0x1036u);
  frame_node *innermost = frame_current_innermost();
  frame_node *next = frame_next_raw_of(innermost);
  const frame_unwinder *u = dwarf2_unwinder_sniffer(next);
  ASSERT_NE(u, nullptr);
  void *cache = nullptr;
  frame_id id;
  u->this_id(next, &cache, &id);
  frame_node *caller = get_prev_frame(innermost);
  ASSERT_NE(caller, nullptr);
  EXPECT_EQ(id.stack, frame_stack_address(innermost)) << "the CFA is the frame's stack address";
  EXPECT_EQ(id.code, 0x1030u);
  int kind = 0;
  EXPECT_EQ(unwound(next, u, &cache, CpuBoard::PC, &kind), get_frame_pc(caller));
  EXPECT_EQ(kind, lval_memory);
  EXPECT_EQ(unwound(next, u, &cache, CpuBoard::FP), std::uint32_t(frame_base_address_of(caller)));
  EXPECT_EQ(unwound(next, u, &cache, CpuBoard::SP), board_.get_register(CpuBoard::FP) + 8)
      << "the caller's sp is the CFA";
  EXPECT_EQ(unwound(next, u, &cache, CpuBoard::D0), board_.get_register(CpuBoard::D0))
      << "an unspecified register keeps its value";
  // Outside every FDE there is no CFI frame.
  jorb_vma pc = 0x1020;
  EXPECT_EQ(dwarf2_frame_find_fde(&pc), nullptr);
  pc = 0x103f;
  ASSERT_NE(dwarf2_frame_find_fde(&pc), nullptr);
  EXPECT_EQ(pc, 0x1030u);
}

TEST_F(Cfi, CorruptEntriesGiveComplaintsNotCrashes) {
  Console console;
  complaints_limit = 100;
  struct Case {
    const char *what;
    std::vector<unsigned> bytes;
    const char *complaint;
  } cases[] = {
      {"a CIE of version 3", {0, 0, 0, 12, 0xff, 0xff, 0xff, 0xff, 3, 0, 1, 0x7c, 17, 0, 0, 0},
       "Corrupt data in"},
      {"a length past the section", {0, 0, 1, 0, 0xff, 0xff, 0xff, 0xff, 1, 0}, "Corrupt data in"},
      {"an FDE whose CIE is itself",
       {0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0x10, 0x30, 0, 0, 0, 0x10}, "Corrupt data in"},
      {"an unterminated augmentation", {0, 0, 0, 8, 0xff, 0xff, 0xff, 0xff, 1, 'z', 'R', 'x'},
       "Corrupt data in"},
  };
  for (const Case &c : cases) {
    complaints_reset(symbol_read_complaints, 0, 1);
    EXPECT_EQ(run_caught([&] { index_debug_frame(object_with_debug_frame(dir_, c.bytes)); }), 0)
        << c.what;
    std::string said = console.err() + console.out();
    EXPECT_NE(said.find(c.complaint), std::string::npos) << c.what << ": " << said;
  }
  // A CIE whose length leaves out its last padding byte: the next entry is
  // looked for one byte early and found again after realignment.
  std::vector<unsigned> shifted = leaf_frame_bytes();
  shifted[3] = 15;
  shifted[19] = 0xff;
  complaints_reset(symbol_read_complaints, 0, 1);
  index_debug_frame(object_with_debug_frame(dir_, shifted));
  std::string said = console.err() + console.out();
  EXPECT_NE(said.find("align 4 workaround apparently succeeded"), std::string::npos) << said;
  complaints_limit = 0;
}

TEST_F(Cfi, TheIndexOfALinkedProgramAgreesWithLlvmDwarfdump) {
  Console console;
  std::string message;
  std::string c = dir_.write("prog.c",
                             "int leaf(int x) { return x + 1; }\n"
                             "int mid(int a) { int r = leaf(a * 2); return r + 3; }\n"
                             "void _start(void) { mid(4); for (;;) {} }\n");
  std::string o = dir_.file("prog.o"), prog = dir_.file("prog");
  auto r = tesk_testing::run("/usr/bin/env", {"clang", "--target=m68k-linux", "-O0", "-ffreestanding",
                                              "-fno-pic", "-fasynchronous-unwind-tables", "-g",
                                              "-gdwarf-2", "-c", c, "-o", o});
  ASSERT_EQ(r.status, 0) << r.err;
  auto l = tesk_testing::run(TESK_M68K_KELM, {"-o", prog, o});
  ASSERT_EQ(l.status, 0) << l.err;
  std::string line = "symbol-file " + prog;
  ASSERT_EQ(brix_test::dispatch_with_input(line.c_str(), ""), 0) << console.err();
  ASSERT_NE(main_objfile, nullptr);
  ASSERT_NE(dwarf2_frame_sections.eh_frame_section, nullptr);
  cfi_build_objfile_index(main_objfile);
  auto dump = tesk_testing::run("/usr/bin/env", {"llvm-dwarfdump", "--eh-frame", prog});
  ASSERT_EQ(dump.status, 0) << dump.err;
  std::regex fde(R"(FDE cie=[0-9a-f]+ pc=([0-9a-f]+)\.\.\.([0-9a-f]+))");
  int count = 0;
  for (auto it = std::sregex_iterator(dump.out.begin(), dump.out.end(), fde); it != std::sregex_iterator();
       ++it, count++) {
    jorb_vma lo = std::stoul((*it)[1].str(), nullptr, 16), hi = std::stoul((*it)[2].str(), nullptr, 16);
    for (jorb_vma pc : {lo, hi - 1}) {
      jorb_vma found = pc;
      ASSERT_NE(dwarf2_frame_find_fde(&found), nullptr) << std::hex << pc;
      EXPECT_EQ(found, lo) << std::hex << pc;
    }
  }
  EXPECT_EQ(count, 3) << dump.out;
  brix_test::dispatch_with_input("symbol-file", "y\n");
}

}  // namespace
