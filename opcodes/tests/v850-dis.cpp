// The V850 printer: every instruction format and operand kind on both
// processors, branch targets through the address callbacks, the 48-bit and
// 64-bit forms with immediates after the word, and short or unreadable
// buffers.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "jorb/tests/v850-support.h"
#include "opcodes/tests/dis-capture.h"
#include "opcodes/v850.h"

namespace {

using opcodes_test::Capture;

constexpr unsigned long V850 = jorb_mach_v850;
constexpr unsigned long V850E = jorb_mach_v850e;

// A V850 context over little-endian bytes, recording read failures.
struct V850Capture : Capture {
  std::vector<std::pair<int, jorb_vma>> errors;
  std::set<jorb_vma> symbol_addresses;
  bool all_addresses_have_symbols = true;

  explicit V850Capture(unsigned long machine) : Capture(JORB_ENDIAN_LITTLE, machine) {
    ctx.arch_number = jorb_arch_v850;
    ctx.read_error_fn = record_error;
    ctx.symbol_at_fn = symbol_at;
  }

  static void record_error(int status, jorb_vma address, disasm_context *c) {
    auto *self = static_cast<V850Capture *>(static_cast<Capture *>(c->caller_data));
    self->errors.emplace_back(status, address);
    dis_report_memory_error(status, address, c);
  }

  static int symbol_at(jorb_vma address, disasm_context *c) {
    auto *self = static_cast<V850Capture *>(static_cast<Capture *>(c->caller_data));
    return self->all_addresses_have_symbols || self->symbol_addresses.count(address) != 0;
  }

  void set_bytes(jorb_vma base, const std::vector<jorb_byte> &b) {
    bytes = b;
    attach(base);
  }

  int print(jorb_vma address) {
    text.clear();
    targets.clear();
    errors.clear();
    return v850_print_insn(address, &ctx);
  }
};

// Little-endian bytes of a 16-bit or 32-bit instruction word followed by
// extra bytes.
std::vector<jorb_byte> insn16(std::uint16_t h, std::vector<jorb_byte> extra = {}) {
  std::vector<jorb_byte> b{static_cast<jorb_byte>(h), static_cast<jorb_byte>(h >> 8)};
  b.insert(b.end(), extra.begin(), extra.end());
  return b;
}

std::vector<jorb_byte> insn32(std::uint32_t w, std::vector<jorb_byte> extra = {}) {
  std::vector<jorb_byte> b;
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<jorb_byte>(w >> (8 * i)));
  b.insert(b.end(), extra.begin(), extra.end());
  return b;
}

struct Case {
  const char *what;
  std::vector<jorb_byte> bytes;
  unsigned long machine;
  const char *text;
  int length;
};

void run_cases(const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    V850Capture cap(c.machine);
    cap.set_bytes(0x1000, c.bytes);
    int len = cap.print(0x1000);
    EXPECT_EQ(cap.text, c.text) << c.what;
    EXPECT_EQ(len, c.length) << c.what;
    EXPECT_TRUE(cap.errors.empty()) << c.what;
  }
}

TEST(V850Dis, RegisterAndImmediateForms) {
  run_cases({
      {"reg-reg mov", insn16(0x1001), V850, "mov\tr1, r2", 2},
      {"reg-reg add", insn16(0x31c5), V850E, "add\tr5, r6", 2},
      {"named registers", insn16(0xf81e), V850, "mov\tep, lp", 2},
      {"register names sp gp ep", insn16(0x19c4), V850, "add\tgp, sp", 2},
      {"imm5 positive", insn16(0x3205), V850, "mov\t5, r6", 2},
      {"imm5 negative", insn16(0x321f), V850, "mov\t-1, r6", 2},
      {"imm5 add", insn16(0x3a50), V850, "add\t-16, r7", 2},
      {"unsigned shift count", insn16(0x0adf), V850, "shl\t31, r1", 2},
      {"nop", insn16(0x0000), V850, "nop\t", 2},
      {"breakpoint is a halfword", insn16(0xffff, {0x11, 0x22}), V850E, "breakpoint\t", 2},
      {"imm16 signed", insn32(0xffff1601), V850, "addi\t-1, r1, r2", 4},
      {"imm16 unsigned", insn32(0x80002e40), V850, "movhi\t32768, r0, r5", 4},
      {"ori", insn32(0xffff1681), V850, "ori\t65535, r1, r2", 4},
      {"reg shift", insn32(0x00c017e1), V850, "shl\tr1, r2", 4},
      {"trap vector", insn32(0x010007ff), V850, "trap\t31", 4},
      {"setf condition", insn32(0x00002fea), V850, "setf\tnz, r5", 4},
      {"setf c/l", insn32(0x000027e1), V850, "setf\tc/l, gp", 4},
      {"sasf on v850e", insn32(0x02000fef), V850E, "sasf\tgt, r1", 4},
      {"sasf unknown to v850", insn32(0x02000fef), V850, ".long\t0x02000fef", 4},
      {"ldsr", insn32(0x00202fe5), V850, "ldsr\tr5, psw", 4},
      {"stsr", insn32(0x00400ff4), V850, "stsr\tctbp, r1", 4},
      {"stsr numbered", insn32(0x00400ff5), V850, "stsr\tsr21, r1", 4},
      {"di", insn32(0x016007e0), V850, "di\t", 4},
      {"ei", insn32(0x016087e0), V850, "ei\t", 4},
      {"halt", insn32(0x012007e0), V850E, "halt\t", 4},
      {"reti", insn32(0x014007e0), V850, "reti\t", 4},
  });
}

TEST(V850Dis, V850eOnlyForms) {
  run_cases({
      {"zxb", insn16(0x0085), V850E, "zxb\tr5", 2},
      {"zxb bits are satsubr on v850", insn16(0x0085), V850, "satsubr\tr5, r0", 2},
      {"switch before divh on v850e", insn16(0x0040), V850E, "switch\t[r0]", 2},
      {"divh on v850", insn16(0x0040), V850, "divh\tr0, r0", 2},
      {"callt before mov to r0", insn16(0x0205), V850E, "callt\t5", 2},
      {"mov to r0 on v850", insn16(0x0205), V850, "mov\t5, r0", 2},
      {"callt index", insn16(0x023f), V850E, "callt\t63", 2},
      {"ctret", insn32(0x014407e0), V850E, "ctret\t", 4},
      {"bsh", insn32(0x33422fe0), V850E, "bsh\tr5, r6", 4},
      {"hsw", insn32(0x33442fe0), V850E, "hsw\tr5, r6", 4},
      {"cmov registers", insn32(0x1b2417e1), V850E, "cmov\tz, r1, r2, sp", 4},
      {"cmov immediate", insn32(0x1b1417ff), V850E, "cmov\tnz, -1, r2, sp", 4},
      {"mul registers", insn32(0x1a2017e1), V850E, "mul\tr1, r2, sp", 4},
      {"mul imm9", insn32(0x1a7c17ff), V850E, "mul\t-1, r2, sp", 4},
      {"mulu imm9", insn32(0x1a7e17ff), V850E, "mulu\t511, r2, sp", 4},
      {"div", insn32(0x1ac017e1), V850E, "div\tr1, r2, sp", 4},
      {"divhu", insn32(0x1a8217e1), V850E, "divhu\tr1, r2, sp", 4},
      {"set1 by register", insn32(0x00e017e1), V850E, "set1\tr2, r1", 4},
  });
}

TEST(V850Dis, MemoryForms) {
  run_cases({
      {"jmp", insn16(0x0065), V850, "jmp\t[r5]", 2},
      {"sld.b", insn16(0xa30a), V850, "sld.b\t10[ep],r20", 2},
      {"sld.b v850e row", insn16(0xa30a), V850E, "sld.b\t10[ep],r20", 2},
      {"sld.h", insn16(0x0c0a), V850E, "sld.h\t20[ep],r1", 2},
      {"sld.w", insn16(0x1d04), V850, "sld.w\t8[ep],sp", 2},
      {"sst.w", insn16(0x1d05), V850, "sst.w\tsp, 8[ep]", 2},
      {"sst.b", insn16(0x13ff), V850, "sst.b\tr2, 127[ep]", 2},
      {"sst.h", insn16(0x14ff), V850, "sst.h\tr2, 254[ep]", 2},
      {"sld.bu", insn16(0x286f), V850E, "sld.bu\t15[ep],r5", 2},
      {"sld.bu unknown to v850", insn16(0x286f), V850, ".short\t0x286f", 2},
      {"sld.hu", insn16(0x307f), V850E, "sld.hu\t30[ep],r6", 2},
      {"ld.w", insn32(0x00053725), V850, "ld.w\t4[r5],r6", 4},
      {"ld.h negative", insn32(0xfffe1721), V850, "ld.h\t-2[r1],r2", 4},
      {"ld.b", insn32(0x80002703), V850, "ld.b\t-32768[sp],gp", 4},
      {"st.w", insn32(0x00053765), V850, "st.w\tr6, 4[r5]", 4},
      {"st.b", insn32(0xffff0f42), V850, "st.b\tr1, -1[r2]", 4},
      {"ld.bu odd", insn32(0x000317a1), V850E, "ld.bu\t3[r1],r2", 4},
      {"ld.bu unknown to v850", insn32(0x000317a1), V850, ".long\t0x000317a1", 4},
      {"ld.hu", insn32(0x000317e1), V850E, "ld.hu\t2[r1],r2", 4},
      {"set1 bit", insn32(0x000a1fc5), V850, "set1\t3, 10[r5]", 4},
      {"tst1 bit", insn32(0xfffcffc1), V850, "tst1\t7, -4[r1]", 4},
  });
}

// List {r20 - r24, r29}: r20-r23 in bits 27-24, r24 in bit 31, r29 in 22.
constexpr std::uint32_t LIST = 0x8f400000;

TEST(V850Dis, PrepareAndDispose) {
  run_cases({
      {"prepare sp", insn32(LIST | 0x00030786), V850E, "prepare\t{r20 - r24, r29}, 3, sp", 4},
      {"prepare imm16", insn32(LIST | 0x000b0786, {0x34, 0x12}), V850E, "prepare\t{r20 - r24, r29}, 3, 0x1234", 6},
      {"prepare high imm16", insn32(LIST | 0x00130786, {0x34, 0x12}), V850E,
       "prepare\t{r20 - r24, r29}, 3, 0x12340000", 6},
      {"prepare imm32", insn32(LIST | 0x001b0786, {0x78, 0x56, 0x34, 0x12}), V850E,
       "prepare\t{r20 - r24, r29}, 3, 0x12345678", 8},
      {"prepare alone", insn32(LIST | 0x00010786), V850E, "prepare\t{r20 - r24, r29}, 3", 4},
      {"list of ep only", insn32(0x00010781), V850E, "prepare\t{ep}, 0", 4},
      {"empty list", insn32(0x00010780), V850E, "prepare\t{}, 0", 4},
      {"run of two", insn32(0x0c010780), V850E, "prepare\t{r20 - r21}, 0", 4},
      {"separate registers", insn32(0x88210780), V850E, "prepare\t{r20, r24, lp}, 0", 4},
      {"every register", insn32(0xffe107bf), V850E, "prepare\t{r20 - lp}, 31", 4},
      {"dispose r0", insn32(LIST | 0x00200646), V850E, "dispose\t3, {r20 - r24, r29, lp}, r0", 4},
      {"dispose lp", insn32(LIST | 0x003f0646), V850E, "dispose\t3, {r20 - r24, r29, lp}, lp", 4},
      {"dispose bits on v850", insn32(LIST | 0x00200646), V850, "movhi\t36704, r6, r0", 4},
      {"mov imm32", insn16(0x0625, {0x78, 0x56, 0x34, 0x12}), V850E, "mov\t0x12345678, r5", 6},
      {"mov imm32 to r0", insn16(0x0620, {0x78, 0x56, 0x34, 0x12}), V850E, "mov\t0x12345678, r0", 6},
      {"short movea on v850", insn16(0x0625, {0x78, 0x56, 0x34, 0x12}), V850, "movea\t0, r5, r0", 2},
  });
}

TEST(V850Dis, UnknownWords) {
  run_cases({
      {"32-bit unknown", insn32(0x123407e0), V850E, ".long\t0x123407e0", 4},
      {"32-bit unknown v850", insn32(0x123407e0), V850, ".long\t0x123407e0", 4},
      {"machine 0 is the v850", insn16(0x286f), 0, ".short\t0x286f", 2},
  });
}

TEST(V850Dis, BranchTargetsGoThroughTheAddressPrinter) {
  V850Capture cap(V850);
  cap.symbols[0x1000] = "start";
  struct Branch {
    std::vector<jorb_byte> bytes;
    jorb_vma address;
    const char *text;
    jorb_vma target;
    int length;
  } cases[] = {
      {insn16(0x0d82), 0x1000, "be\t0x1010 <start+0x10>", 0x1010, 2},
      {insn16(0xfdf5), 0x1000, "br\t0xffe", 0xffe, 2},
      // bc and bz print as bl and be, the first rows of their codes.
      {insn16(0x0d81), 0x1000, "bl\t0x1010 <start+0x10>", 0x1010, 2},
      {insn16(0x058f), 0x1000, "bgt\t0x1000 <start>", 0x1000, 2},
      {insn16(0x058d), 0x1000, "bsa\t0x1000 <start>", 0x1000, 2},
      {insn32(0x01000780), 0x1000, "jr\t0x1100 <start+0x100>", 0x1100, 4},
      {insn32(0xfffcffbf), 0x2000, "jarl\t0x1ffc <start+0xffc>, lp", 0x1ffc, 4},
      {insn32(0x00000780 | 0x20), 0x300000, "jr\t0x100000 <start+0xff000>", 0x100000, 4},
  };
  for (const Branch &b : cases) {
    cap.set_bytes(b.address, b.bytes);
    EXPECT_EQ(cap.print(b.address), b.length);
    EXPECT_EQ(cap.text, b.text);
    ASSERT_EQ(cap.targets.size(), 1u);
    EXPECT_EQ(cap.targets[0], b.target);
  }
}

// A jump whose target has bits 24-31 set goes to the 24-bit alias when only
// that has a symbol; a nine-bit branch never does.
TEST(V850Dis, JumpTargetsFallBackToTheirLowAlias) {
  V850Capture cap(V850);
  cap.all_addresses_have_symbols = false;
  cap.symbol_addresses = {0x10};
  cap.set_bytes(0x10000000, insn32(0x00100780));
  EXPECT_EQ(cap.print(0x10000000), 4);
  ASSERT_EQ(cap.targets.size(), 1u);
  EXPECT_EQ(cap.targets[0], 0x10u);

  cap.symbol_addresses = {0x10000010, 0x10};
  cap.print(0x10000000);
  EXPECT_EQ(cap.targets[0], 0x10000010u);

  cap.symbol_addresses = {};
  cap.print(0x10000000);
  EXPECT_EQ(cap.targets[0], 0x10000010u);

  cap.symbol_addresses = {0x10};
  cap.set_bytes(0x10000000, insn16(0x0d85));  // br +0x10
  cap.print(0x10000000);
  EXPECT_EQ(cap.targets[0], 0x10000010u);
}

TEST(V850Dis, UnreadableBytes) {
  V850Capture cap(V850E);
  cap.set_bytes(0x1000, {});
  EXPECT_EQ(cap.print(0x1000), -1);
  ASSERT_EQ(cap.errors.size(), 1u);
  EXPECT_EQ(cap.errors[0].second, 0x1000u);

  cap.set_bytes(0x1000, {0x00});
  EXPECT_EQ(cap.print(0x1000), -1);

  // The second halfword of a 32-bit word is missing: the failed read is the
  // whole word's, from the instruction's address, and nothing is printed.
  cap.set_bytes(0x1000, insn16(0x0780));
  EXPECT_EQ(cap.print(0x1000), -1);
  ASSERT_EQ(cap.errors.size(), 1u);
  EXPECT_EQ(cap.errors[0].first, DISASM_READ_OUT_OF_BOUNDS);
  EXPECT_EQ(cap.errors[0].second, 0x1000u);
  EXPECT_EQ(cap.text, "Address 0x1000 is out of bounds.\n");

  // A missing immediate: reported at its own address, skipped, and the
  // rest of the instruction printed with the length of the word alone.
  cap.set_bytes(0x1000, insn16(0x0625, {0x78, 0x56}));
  EXPECT_EQ(cap.print(0x1000), 2);
  ASSERT_EQ(cap.errors.size(), 1u);
  EXPECT_EQ(cap.errors[0].second, 0x1002u);
  EXPECT_EQ(cap.text, "mov\tAddress 0x1002 is out of bounds.\n, r5");

  cap.set_bytes(0x1000, insn32(LIST | 0x000b0786, {0x34}));
  EXPECT_EQ(cap.print(0x1000), 4);
  ASSERT_EQ(cap.errors.size(), 1u);
  EXPECT_EQ(cap.errors[0].second, 0x1004u);
}

TEST(V850Dis, DecodeTakesAWordAlreadyRead) {
  V850Capture cap(V850E);
  // A short word is cut to its halfword.
  EXPECT_EQ(v850_decode_insn(0x1000, &cap.ctx, 0xabcd1001), 2);
  EXPECT_EQ(cap.text, "mov\tr1, r2");
  cap.text.clear();
  EXPECT_EQ(v850_decode_insn(0x1000, &cap.ctx, 0x00053725), 4);
  EXPECT_EQ(cap.text, "ld.w\t4[r5],r6");
}

TEST(V850Dis, ChooserPicksThePrinterForEitherMachine) {
  for (const jorb_arch_info *arch = jorb_v850_arch; arch != nullptr; arch = arch->next) {
    jorb_target target{};
    target.byteorder = JORB_ENDIAN_LITTLE;
    jorb handle{};
    handle.xvec = &target;
    handle.arch_info = arch;
    EXPECT_EQ(choose_disassembler(&handle), v850_print_insn) << arch->printable_name;
  }
}

// What the object dumper does: a V850E object recognised by the family's
// vectors gets the printer, whose machine comes from the file.
TEST(V850Dis, CodeOfARecognisedObject) {
  v850_test::use_v850_vectors();
  std::vector<jorb_byte> code = insn16(0x0625, {0x78, 0x56, 0x34, 0x12});
  for (jorb_byte b : insn32(0x00053725)) code.push_back(b);
  for (jorb_byte b : insn16(0x0040)) code.push_back(b);
  jorb *ajorb = v850_test::open_memory(v850_test::v850_object(0x10000000, code).bytes());
  ASSERT_NE(ajorb, nullptr);
  ASSERT_TRUE(jorb_check_format(ajorb, jorb_object));
  ASSERT_EQ(choose_disassembler(ajorb), v850_print_insn);
  asection *text = jorb_get_section_by_name(ajorb, ".text");
  ASSERT_NE(text, nullptr);
  std::vector<jorb_byte> bytes(text->_raw_size);
  ASSERT_TRUE(jorb_get_section_contents(ajorb, text, bytes.data(), 0, text->_raw_size));

  V850Capture cap(jorb_get_mach(ajorb));
  cap.set_bytes(0, bytes);
  std::vector<std::string> lines;
  for (jorb_vma pc = 0; pc < bytes.size();) {
    int len = choose_disassembler(ajorb)(pc, &cap.ctx);
    ASSERT_GT(len, 0);
    lines.push_back(cap.text);
    cap.text.clear();
    pc += static_cast<jorb_vma>(len);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"mov\t0x12345678, r5", "ld.w\t4[r5],r6", "switch\t[r0]"}));
  jorb_close(ajorb);
}

}  // namespace
