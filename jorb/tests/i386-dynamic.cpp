// The byte-level pieces of i386 dynamic linking: TLS access-model
// transitions, GOT use kinds, thread-pointer offsets, the TLS code
// rewrites (and their refusal at a section's edges), the PLT entries, the
// reserved GOT words and the dynamic tags.
#include "i386-support.h"

#include <algorithm>
#include <cstring>
#include <functional>

using namespace i386_test;
using elf_test::Bytes;

namespace {

// gtest builds a fresh fixture for each TEST_F, so use_i386() has run again before any test body
// starts.
class I386Dynamic : public ::testing::Test {
 protected:
  void SetUp() override { use_i386(); }
};

// A case gives the type found in the input, whether the symbol is local, and the type expected for
// an executable. A local symbol takes GD, IE_32, IE and GOTIE down to LE_32. Without one, GD still
// improves to IE_32, while the initial-exec types stay as they are. LDM becomes LE_32 whatever the
// local flag says, and LDO_32 and the non-TLS R_386_32 pass through unchanged.
TEST_F(I386Dynamic, TlsTransitions) {
  struct Case {
    unsigned type;
    bool local;
    unsigned executable;
  };
  const Case cases[] = {
      {R_386_TLS_GD, true, R_386_TLS_LE_32},      {R_386_TLS_GD, false, R_386_TLS_IE_32},
      {R_386_TLS_IE_32, true, R_386_TLS_LE_32},   {R_386_TLS_IE_32, false, R_386_TLS_IE_32},
      {R_386_TLS_IE, true, R_386_TLS_LE_32},      {R_386_TLS_IE, false, R_386_TLS_IE},
      {R_386_TLS_GOTIE, true, R_386_TLS_LE_32},   {R_386_TLS_GOTIE, false, R_386_TLS_GOTIE},
      {R_386_TLS_LDM, true, R_386_TLS_LE_32},     {R_386_TLS_LDM, false, R_386_TLS_LE_32},
      {R_386_TLS_LDO_32, true, R_386_TLS_LDO_32}, {R_386_32, false, R_386_32},
  };
  // Value-initialised, so the fields other than shared are zero. The loop sets shared before both
  // calls, so no case depends on the one before it.
  jorb_link_info info{};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    info.shared = 0;
    EXPECT_EQ(elf_i386_tls_transition(&info, c.type, c.local), c.executable);
    // A shared object keeps every model.
    info.shared = 1;
    EXPECT_EQ(elf_i386_tls_transition(&info, c.type, c.local), c.type);
  }
}

// The merge follows a ranking. Unknown gives way to the new kind, GD gives way to an IE kind in
// either order, and plain IE gives way to the signed form. The positive and negative forms
// together need both slots. Mixing a normal use with a TLS use of the same symbol is a conflict,
// reported by returning false.
TEST_F(I386Dynamic, GotKindsCombine) {
  struct Case {
    unsigned char old_kind, new_kind;
    bool ok;
    unsigned char merged;
  };
  const Case cases[] = {
      {got_kind_unknown, got_kind_normal, true, got_kind_normal},
      {got_kind_normal, got_kind_normal, true, got_kind_normal},
      {got_kind_tls_ie_pos, got_kind_tls_ie_neg, true, got_kind_tls_ie_both},
      {got_kind_tls_ie, got_kind_tls_ie_pos, true, got_kind_tls_ie_pos},
      {got_kind_tls_gd, got_kind_tls_ie_neg, true, got_kind_tls_ie_neg},
      {got_kind_tls_ie_pos, got_kind_tls_gd, true, got_kind_tls_ie_pos},
      {got_kind_normal, got_kind_tls_gd, false, 0},
      {got_kind_tls_gd, got_kind_normal, false, 0},
      {got_kind_normal, got_kind_tls_ie_pos, false, 0},
      {got_kind_tls_ie_neg, got_kind_normal, false, 0},
  };
  for (const Case &c : cases) {
    // The start value 0xff makes a call that returns true without storing a result show up as a
    // mismatch. After a refusal the output is not looked at.
    unsigned char merged = 0xff;
    EXPECT_EQ(elf_i386_merge_got_kind(c.old_kind, c.new_kind, &merged), c.ok)
        << int(c.old_kind) << " " << int(c.new_kind);
    if (c.ok) EXPECT_EQ(merged, c.merged);
  }
}

TEST_F(I386Dynamic, ThreadPointerOffsets) {
  elf_i386_tls_segment none;
  // With no TLS segment both helpers give 0 instead of computing from empty fields.
  EXPECT_EQ(dtpoff_base(none), 0u);
  EXPECT_EQ(tpoff(none, 0x5000), 0u);
  // 0x13 bytes aligned to 16 round up to 0x20: the block ends at the thread
  // pointer.
  elf_i386_tls_segment seg{true, 0x5000, 0x13, 4};
  EXPECT_EQ(dtpoff_base(seg), 0x5000u);
  // The offset is the distance below the thread pointer: start plus rounded size minus address.
  // 0x5000 + 0x20 - 0x5008 gives 0x18. An address beyond the block wraps in 32 bits: 0x5020 -
  // 0x5030 is -0x10, or 0xfffffff0.
  EXPECT_EQ(tpoff(seg, 0x5000), 0x20u);
  EXPECT_EQ(tpoff(seg, 0x5008), 0x18u);
  EXPECT_EQ(tpoff(seg, 0x5030), 0xfffffff0u);
}

// Each int is cut to its low byte. The call's parentheses also hide the list's commas from the
// preprocessor, so code({...}) can stand inside EXPECT_EQ where a bare braced list would be split
// into several macro arguments.
Bytes code(std::initializer_list<int> bytes) {
  Bytes b;
  for (int v : bytes) b.push_back(static_cast<unsigned char>(v));
  return b;
}

// The offset is that of the four-byte relocated field, not of the instruction's first byte. The
// opcode therefore lies one to three bytes before it, depending on the form.
struct Rewrite {
  const char *what;
  Bytes before;
  jorb_vma offset;
  Bytes after;
};

// Runs a rewrite on a copy, since apply patches in place. Comparing whole vectors also checks the
// length and the bytes after the sequence. The empty message text matters because an unexpected
// opcode is still rewritten with a true result, so only the message would tell.
void expect_rewrites(const std::vector<Rewrite> &cases, const std::function<bool(Bytes &, jorb_vma)> &apply) {
  for (const Rewrite &c : cases) {
    SCOPED_TRACE(c.what);
    CollectMessages quiet;
    Bytes b = c.before;
    EXPECT_TRUE(apply(b, c.offset));
    EXPECT_EQ(b, c.after);
    EXPECT_EQ(messages(), "");
  }
}

// Both source forms start with a leal and end with a five-byte call. The replacement is movl
// %gs:0,%eax in six bytes, then a subl of the offset from %eax, and it must fill exactly the room
// the old code had.
TEST_F(I386Dynamic, GeneralDynamicToLocalExec) {
  // leal x@tlsgd(,%ebx,1),%eax; call ___tls_get_addr@plt
  const Bytes index_form = code({0x8d, 0x04, 0x1d, 0, 0, 0, 0, 0xe8, 0xfc, 0xff, 0xff, 0xff});
  // leal x@tlsgd(%ebx),%eax; call; and the same followed by a nop
  const Bytes plain = code({0x8d, 0x83, 0, 0, 0, 0, 0xe8, 0xfc, 0xff, 0xff, 0xff, 0xc3});
  const Bytes plain_nop = code({0x8d, 0x83, 0, 0, 0, 0, 0xe8, 0xfc, 0xff, 0xff, 0xff, 0x90});
  // The index form has 7 + 5 = 12 bytes, which leaves six for 81 e8 and the immediate. The plain
  // form has only 6 + 5 = 11, so the short opcode 2d is used and the following c3 must survive.
  // When the next byte is a nop it can be absorbed, and the six-byte subl fits again.
  expect_rewrites(
      {
          {"index byte", index_form, 3, code({0x65, 0xa1, 0, 0, 0, 0, 0x81, 0xe8, 0x78, 0x56, 0x34, 0x12})},
          {"no nop: 5-byte subl", plain, 2, code({0x65, 0xa1, 0, 0, 0, 0, 0x2d, 0x78, 0x56, 0x34, 0x12, 0xc3})},
          {"nop: 6-byte subl", plain_nop, 2, code({0x65, 0xa1, 0, 0, 0, 0, 0x81, 0xe8, 0x78, 0x56, 0x34, 0x12})},
      },
      [](Bytes &b, jorb_vma off) { return elf_i386_tls_gd_to_le(b.data(), b.size(), off, true, 0x12345678); });
}

// The second instruction reads a GOT slot through %ebx and takes six bytes, with no five-byte
// alternative. The plain form therefore needs the nop behind its call to reach 12 bytes.
TEST_F(I386Dynamic, GeneralDynamicToInitialExec) {
  const Bytes index_form = code({0x8d, 0x04, 0x1d, 0, 0, 0, 0, 0xe8, 0xfc, 0xff, 0xff, 0xff});
  const Bytes plain_nop = code({0x8d, 0x83, 0, 0, 0, 0, 0xe8, 0xfc, 0xff, 0xff, 0xff, 0x90});
  expect_rewrites(
      {
          // subl 0x10(%ebx),%eax
          {"index byte", index_form, 3, code({0x65, 0xa1, 0, 0, 0, 0, 0x2b, 0x83, 0x10, 0, 0, 0})},
          {"plain", plain_nop, 2, code({0x65, 0xa1, 0, 0, 0, 0, 0x2b, 0x83, 0x10, 0, 0, 0})},
      },
      [](Bytes &b, jorb_vma off) { return elf_i386_tls_gd_to_ie(b.data(), b.size(), off, true, false, 0x10); });
  // The positive-offset slot adds.
  Bytes b = plain_nop;
  // The flag before the slot offset picks the opcode: false gives 2b, a subl, and true gives 03,
  // an addl. The slot's sign and the opcode must agree, or the thread pointer would be moved the
  // wrong way.
  EXPECT_TRUE(elf_i386_tls_gd_to_ie(b.data(), b.size(), 2, true, true, 0x14));
  EXPECT_EQ(b, code({0x65, 0xa1, 0, 0, 0, 0, 0x03, 0x83, 0x14, 0, 0, 0}));
}

// A load from memory becomes an immediate of the same length. The register moves from the middle
// bits of the ModRM byte to its low bits: 0x15 is 00 010 101, register 2 (%edx), and becomes 0xc2,
// 11 000 010. The one-byte opcode a1 has no ModRM byte and turns into b8.
TEST_F(I386Dynamic, InitialExecToLocalExec) {
  expect_rewrites(
      {
          // movl x@indntpoff,%eax -> movl $x,%eax
          {"movl to eax", code({0xa1, 0, 0, 0, 0}), 1, code({0xb8, 0xf0, 0xff, 0xff, 0xff})},
          // movl x@indntpoff,%ecx -> movl $x,%ecx
          {"movl to ecx", code({0x8b, 0x0d, 0, 0, 0, 0}), 2, code({0xc7, 0xc1, 0xf0, 0xff, 0xff, 0xff})},
          // addl x@indntpoff,%edx -> addl $x,%edx
          {"addl", code({0x03, 0x15, 0, 0, 0, 0}), 2, code({0x81, 0xc2, 0xf0, 0xff, 0xff, 0xff})},
      },
      [](Bytes &b, jorb_vma off) { return elf_i386_tls_ie_to_le(b.data(), b.size(), off, 0xfffffff0); });
  // Here the operand is based on %ebx and movl to %eax also has a ModRM byte, so it becomes the
  // six-byte c7 c0, not b8. The operation is kept: 0x8b in the subl has register 1, giving 81 e9,
  // and 0xb3 in the addl has register 6, giving 81 c6.
  expect_rewrites(
      {
          // movl x@gotntpoff(%ebx),%eax -> movl $x,%eax
          {"movl", code({0x8b, 0x83, 0, 0, 0, 0}), 2, code({0xc7, 0xc0, 0x20, 0, 0, 0})},
          // subl x@gottpoff(%ebx),%ecx -> subl $x,%ecx
          {"subl", code({0x2b, 0x8b, 0, 0, 0, 0}), 2, code({0x81, 0xe9, 0x20, 0, 0, 0})},
          // addl x@gotntpoff(%ebx),%esi -> addl $x,%esi
          {"addl", code({0x03, 0xb3, 0, 0, 0, 0}), 2, code({0x81, 0xc6, 0x20, 0, 0, 0})},
      },
      [](Bytes &b, jorb_vma off) { return elf_i386_tls_gotie_to_le(b.data(), b.size(), off, 0x20); });
}

// Only the thread pointer is loaded, in six bytes. The other five of the old eleven are filled
// with a nop and the four-byte leal 0(%esi),%esi, which changes no register.
TEST_F(I386Dynamic, LocalDynamicToLocalExec) {
  Bytes b = code({0x8d, 0x83, 0, 0, 0, 0, 0xe8, 0xfc, 0xff, 0xff, 0xff});
  EXPECT_TRUE(elf_i386_tls_ld_to_le(b.data(), b.size(), 2, true));
  EXPECT_EQ(b, code({0x65, 0xa1, 0, 0, 0, 0, 0x90, 0x8d, 0x74, 0x26, 0}));
}

// Unexpected instructions are reported and rewritten all the same; a
// sequence that would run outside the section is refused untouched.
TEST_F(I386Dynamic, RewritesStayInsideTheSection) {
  {
    CollectMessages collect;
    Bytes b = code({0x90, 0x90, 0, 0, 0, 0, 0x90, 0, 0, 0, 0});
    // Neither the leal nor the call is there, yet the result is true. The buffer ends after 11
    // bytes, so the five-byte subl is written.
    EXPECT_TRUE(elf_i386_tls_gd_to_le(b.data(), b.size(), 2, false, 1));
    EXPECT_NE(messages().find("assertion fail"), std::string::npos);
    EXPECT_EQ(b, code({0x65, 0xa1, 0, 0, 0, 0, 0x2d, 1, 0, 0, 0}));
  }
  // apply takes a pointer and a size instead of a Bytes, so a test can pass a section that is
  // smaller than the buffer around it.
  struct Edge {
    const char *what;
    Bytes bytes;
    jorb_vma offset;
    std::function<bool(jorb_byte *, jorb_size_type, jorb_vma)> apply;
  };
  const Bytes index_form = code({0x8d, 0x04, 0x1d, 0, 0, 0, 0, 0xe8, 0xfc, 0xff, 0xff, 0xff});
  // These wrappers give the rewrites one signature. The value 7 never reaches the buffer, because
  // each edge below must be refused.
  auto gd_le = [](jorb_byte *c, jorb_size_type n, jorb_vma o) { return elf_i386_tls_gd_to_le(c, n, o, true, 7); };
  auto gd_ie = [](jorb_byte *c, jorb_size_type n, jorb_vma o) { return elf_i386_tls_gd_to_ie(c, n, o, true, 0, 7); };
  auto ie_le = [](jorb_byte *c, jorb_size_type n, jorb_vma o) { return elf_i386_tls_ie_to_le(c, n, o, 7); };
  auto gotie = [](jorb_byte *c, jorb_size_type n, jorb_vma o) { return elf_i386_tls_gotie_to_le(c, n, o, 7); };
  auto ld_le = [](jorb_byte *c, jorb_size_type n, jorb_vma o) { return elf_i386_tls_ld_to_le(c, n, o, true); };
  // The edges cover missing bytes before the field and after it. In the second, 04 two bytes
  // before the field marks the index form, whose opcode would lie before the section. The cut-off
  // call has 11 of its 12 bytes. The huge offset is 3 below zero when wrapped, so adding 4 gives
  // 1, and a bounds check written as offset + 4 <= size would let it through.
  const std::vector<Edge> edges = {
      {"GD at the section start", code({0x04, 0, 0, 0, 0, 0xe8, 0, 0, 0, 0, 0}), 1, gd_le},
      {"GD index form one byte in", code({0x04, 0x1d, 0, 0, 0, 0, 0xe8, 0, 0, 0, 0, 0}), 2, gd_le},
      {"GD call cut off", Bytes(index_form.begin(), index_form.end() - 1), 3, gd_le},
      {"GD to IE without room for the nop", code({0x8d, 0x83, 0, 0, 0, 0, 0xe8, 0, 0, 0, 0}), 2, gd_ie},
      {"IE at offset 0", code({0, 0, 0, 0}), 0, ie_le},
      {"IE field cut off", code({0x8b, 0x0d, 0, 0, 0}), 2, ie_le},
      {"IE offset past the end", code({0xa1, 0, 0, 0, 0}), 9, ie_le},
      {"GOTIE one byte in", code({0x83, 0, 0, 0, 0}), 1, gotie},
      {"LD without the call", code({0x8d, 0x83, 0, 0, 0, 0, 0xe8, 0, 0}), 2, ld_le},
      {"huge offset", index_form, ~static_cast<jorb_vma>(0) - 2, gd_le},
  };
  for (const Edge &e : edges) {
    SCOPED_TRACE(e.what);
    CollectMessages collect;
    // Guard bytes on both sides show any write outside the section.
    Bytes buf(e.bytes.size() + 32, 0xee);
    std::copy(e.bytes.begin(), e.bytes.end(), buf.begin() + 16);
    const Bytes saved = buf;
    // Cleared for each edge, so the bad_value seen afterwards was set by this call and not left by
    // an earlier one.
    jorb_set_error(jorb_error_no_error);
    EXPECT_FALSE(e.apply(buf.data() + 16, e.bytes.size(), e.offset));
    EXPECT_EQ(jorb_get_error(), jorb_error_bad_value);
    EXPECT_EQ(buf, saved);
  }
}

TEST_F(I386Dynamic, PltEntries) {
  Bytes plt(48, 0);
  // Entry 0 pushes GOT word 1 and jumps through word 2, so the address bytes are the GOT address
  // plus 4 and plus 8. The last four of its 16 bytes stay zero.
  elf_i386_install_plt0(plt.data(), false, 0x80492000);
  EXPECT_EQ(Bytes(plt.begin(), plt.begin() + 16),
            code({0xff, 0x35, 0x04, 0x20, 0x49, 0x80, 0xff, 0x25, 0x08, 0x20, 0x49, 0x80, 0, 0, 0, 0}));
  // The first symbol's entry follows entry 0, uses word 3 and relocation 0.
  jorb_vma lazy = elf_i386_install_plt_entry(plt.data() + 16, false, 0x8048100, 16, 0x80492000);
  // The returned address is that of the pushl behind the six-byte jmp: 0x8048100 + 16 + 6 =
  // 0x8048116. The final jmp returns to entry 0, counted from its own end at 32, so its
  // displacement is -32, stored as e0 ff ff ff.
  EXPECT_EQ(lazy, 0x8048116u);
  EXPECT_EQ(Bytes(plt.begin() + 16, plt.begin() + 32),
            code({0xff, 0x25, 0x0c, 0x20, 0x49, 0x80, 0x68, 0, 0, 0, 0, 0xe9, 0xe0, 0xff, 0xff, 0xff}));
  // Offset 32 is the second symbol: 32 / 16 - 1 = 1. Its GOT word is 1 + 3 = 4, at byte 0x10, and
  // its relocation lies at 1 * 8 = 8. The jmp ends at 48, hence d0.
  lazy = elf_i386_install_plt_entry(plt.data() + 32, false, 0x8048100, 32, 0x80492000);
  EXPECT_EQ(lazy, 0x8048126u);
  EXPECT_EQ(Bytes(plt.begin() + 32, plt.end()),
            code({0xff, 0x25, 0x10, 0x20, 0x49, 0x80, 0x68, 8, 0, 0, 0, 0xe9, 0xd0, 0xff, 0xff, 0xff}));
  EXPECT_EQ(elf_i386_plt_slot_of(32).got_index, 4u);
  EXPECT_EQ(elf_i386_plt_slot_of(32).reloc_offset, 8u);

  // Position-independent: through %ebx, the GOT word by its offset.
  Bytes pic(32, 0);
  // The GOT address 0x2000 appears nowhere in the result, as %ebx supplies it at run time.
  elf_i386_install_plt0(pic.data(), true, 0x2000);
  EXPECT_EQ(Bytes(pic.begin(), pic.begin() + 16),
            code({0xff, 0xb3, 4, 0, 0, 0, 0xff, 0xa3, 8, 0, 0, 0, 0, 0, 0, 0}));
  elf_i386_install_plt_entry(pic.data() + 16, true, 0x1000, 16, 0x2000);
  EXPECT_EQ(Bytes(pic.begin() + 16, pic.end()),
            code({0xff, 0xa3, 0x0c, 0, 0, 0, 0x68, 0, 0, 0, 0, 0xe9, 0xe0, 0xff, 0xff, 0xff}));

  Bytes got(12, 0xaa);
  // The 0xaa filling shows that words 1 and 2 are really written as zero.
  elf_i386_install_got_header(got.data(), 0x8049f00);
  EXPECT_EQ(got, code({0x00, 0x9f, 0x04, 0x08, 0, 0, 0, 0, 0, 0, 0, 0}));
  Bytes rel(8, 0);
  // The info word is symbol << 8 | type: 2 << 8 | 7 = 0x207.
  elf_i386_put_rel(rel.data(), 0x804a00c, 2, R_386_JUMP_SLOT);
  EXPECT_EQ(rel, code({0x0c, 0xa0, 0x04, 0x08, 0x07, 0x02, 0, 0}));
  // The size counts the terminating NUL, so the path has 18 characters.
  EXPECT_EQ(sizeof ELF_I386_DYNAMIC_INTERPRETER, 19u);
}

TEST_F(I386Dynamic, DynamicTags) {
  jorb *out = memory_output(&jorb_elf32_i386_vec, "out");
  ASSERT_NE(out, nullptr);
  // Builds the section image: for each pair the tag, then the value, as 32-bit words, eight bytes
  // an entry.
  auto table = [](std::vector<std::pair<unsigned, unsigned>> entries) {
    elf_test::Out o{false, {}};
    for (auto [tag, val] : entries) {
      o.u32(tag);
      o.u32(val);
    }
    return o.b;
  };
  struct Case {
    const char *what;
    bool have_rel_plt;
    std::vector<std::pair<unsigned, unsigned>> before, after;
  };
  // DT_RELSZ must not count .rel.plt, so 0x28 - 0x10 leaves 0x18. If DT_REL points at .rel.plt
  // itself, it moves past it: 0x320 + 0x10 = 0x330. Without a .rel.plt both stay, even though the
  // address passed equals DT_REL. Tags such as DT_DEBUG are kept.
  const Case cases[] = {
      {".rel.plt after the others", true,
       {{DT_PLTGOT, 0}, {DT_JMPREL, 0}, {DT_PLTRELSZ, 0}, {DT_REL, 0x300}, {DT_RELSZ, 0x28}, {DT_DEBUG, 0}},
       {{DT_PLTGOT, 0x9000}, {DT_JMPREL, 0x320}, {DT_PLTRELSZ, 0x10}, {DT_REL, 0x300}, {DT_RELSZ, 0x18},
        {DT_DEBUG, 0}}},
      {".rel.plt first", true,
       {{DT_REL, 0x320}, {DT_RELSZ, 0x28}, {DT_NULL, 0}},
       {{DT_REL, 0x330}, {DT_RELSZ, 0x18}, {DT_NULL, 0}}},
      {"no .rel.plt", false,
       {{DT_REL, 0x320}, {DT_RELSZ, 0x28}, {DT_PLTGOT, 1}},
       {{DT_REL, 0x320}, {DT_RELSZ, 0x28}, {DT_PLTGOT, 0x9000}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Bytes dyn = table(c.before);
    // A trailing partial entry is left alone.
    dyn.push_back(0x77);
    // The braces hold the GOT address, whether there is a .rel.plt, and that section's address and
    // size.
    elf_i386_rewrite_dynamic(out, dyn.data(), dyn.size(), {0x9000, c.have_rel_plt, 0x320, 0x10});
    Bytes want = table(c.after);
    want.push_back(0x77);
    EXPECT_EQ(dyn, want);
  }
  jorb_close_all_done(out);
}

}  // namespace
