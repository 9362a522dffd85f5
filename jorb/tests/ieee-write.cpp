// Writing IEEE-695 modules: the encodings, each part's records, the
// directory, modules read back and written again byte for byte, and the
// debug parts of chained inputs copied with their sections moved.
#include "ieee-support.h"

#include <cstring>
#include <functional>
#include <map>

using namespace ieee_test;

namespace {

// Builds IEEE-695 modules in memory through the library and compares the result with records
// spelled out as byte lists. A test gets an empty output from new_module, adds sections, symbols
// and relocations, then written() completes it, hands back its bytes and closes it; tests that
// expect a failure call jorb_make_readable themselves and look at the error. Bytes are also read
// back with open_module, and copy_module writes such a module again. The fixture replaces a clock
// shared by the whole program, so the time stamp in the output is the same on each run.
class IeeeWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    use_brix_vectors();
    saved_clock = ieee_time_source;
    // The stamp is part of the bytes compared: 2001 is expected as 0x07 0xd1, and the copy in the
    // round trip must carry the same second as its source.
    ieee_time_source = fixed_time;
  }
  void TearDown() override { ieee_time_source = saved_clock; }
  std::time_t (*saved_clock)() = nullptr;
};

// Returns null only when the memory output can't be made. Machine 0 makes the header say "68020".
// EXEC_P turns the output from relocatable to absolute: sections get addresses, and symbol values
// become plain numbers in place of section expressions.
jorb *new_module(const char *name, bool executable = false) {
  jorb *j = memory_output(&jorb_ieee_vec, name);
  if (j == nullptr) return nullptr;
  jorb_set_arch_mach(j, jorb_arch_m68k, 0);
  if (executable) jorb_set_file_flags(j, EXEC_P);
  return j;
}

// Stores the pointer to the name and makes no copy, so the string must live until the module is
// written. The value is an offset in sec: ExecutableModules gives 0 in a section at 0x1000 and
// expects 0x1000 in the file.
asymbol *symbol(jorb *j, const char *name, asection *sec, jorb_vma value, flagword flags) {
  asymbol *s = jorb_make_empty_symbol(j);
  s->name = name;
  s->section = sec;
  s->value = value;
  s->flags = flags;
  return s;
}

// Consumes j: the bytes are copied out before the close, and the caller must not touch j again. A
// failed write marks the test as failed but does not stop it.
std::string written(jorb *j) {
  EXPECT_TRUE(jorb_make_readable(j));
  std::string out = memory_bytes(j);
  jorb_close(j);
  return out;
}

// Finds the needle at any position, so it suits records whose offset doesn't matter. Both strings
// carry a length, which lets zero bytes inside them count.
bool contains(const std::string &hay, const std::string &needle) { return hay.find(needle) != std::string::npos; }

TEST_F(IeeeWrite, HeaderDirectoryAndSimpleSections) {
  jorb *j = new_module("simple");
  ASSERT_NE(j, nullptr);
  std::string text;
  for (int i = 0; i < 16; i++) text += static_cast<char>(i + 1);
  asection *t = add_section(j, ".text", 0, text, SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_CODE);
  asection *b = add_section(j, ".bss", 0, "", SEC_ALLOC | SEC_LOAD | SEC_DATA, 1000);
  ASSERT_TRUE(t && b && fill_section(j, t, text));
  const std::string out = written(j);

  // 1 + 6 + 7 + 3 = 17 bytes. Eight directory entries of 8 bytes follow, so the first part starts
  // at 17 + 64 = 81.
  const std::string head = "\xe0" + nm("68020") + nm("simple") + bytes({0xec, 8, 4});
  ASSERT_EQ(out.substr(0, head.size()), head);
  std::map<unsigned, std::uint32_t> part;
  for (unsigned i = 0; i < 8; i++) {
    const std::string e = out.substr(head.size() + 8 * i, 8);
    ASSERT_EQ(e.substr(0, 4), bytes({0xe2, 0xd7, static_cast<int>(i), 0x84})) << i;
    std::uint32_t v = 0;
    // The cast stops sign extension: where char is signed, a byte of 0x80 or more would otherwise
    // set the high bits of v.
    for (int k = 4; k < 8; k++) v = (v << 8) | static_cast<unsigned char>(e[k]);
    part[i] = v;
  }
  EXPECT_EQ(part[0], head.size() + 64);
  EXPECT_EQ(out[part[1] - 1], '\x02');  // relocatable
  EXPECT_EQ(part[3], 0u);
  EXPECT_EQ(part[4], 0u);
  EXPECT_EQ(static_cast<unsigned char>(out[part[7]]), 0xe1u);
  EXPECT_EQ(out.size(), part[7] + 1);
  // The time stamp after the environment part.
  EXPECT_EQ(out.substr(part[1] + 15, 11), bytes({0xf1, 0xce, 0x21, 0, 0x32, 0x82, 0x07, 0xd1, 2, 3, 4}));

  EXPECT_EQ(out.substr(part[2], 14), "\xe6\x01\xc3\xd0" + nm(".text") + bytes({0xe7, 1, 1, 0xe2}));
  EXPECT_TRUE(contains(out, "\xe6\x02\xc3\xc4" + nm(".bss")));
  EXPECT_TRUE(contains(out, bytes({0xe2, 0xd3, 2, 0x82, 0x03, 0xe8})));
  // Contents without relocations in one record; zeros as one repeat.
  EXPECT_EQ(out.substr(part[5], 7 + 18), bytes({0xe5, 1, 0xe2, 0xd0, 1, 0xd2, 1}) + bytes({0xed, 16}) + text);
  // The 7 bytes of section set-up and 18 of data put the second section at 25. Its 1000 zeros
  // (0x03e8) take a repeat count and one byte, though no contents were given.
  EXPECT_EQ(out.substr(part[5] + 25, 14), bytes({0xe5, 2, 0xe2, 0xd0, 2, 0xd2, 2, 0xf7, 0x82, 0x03, 0xe8, 0xed, 1, 0}));
}

TEST_F(IeeeWrite, NumbersAndNames) {
  jorb *j = new_module("names");
  asection *t = add_section(j, ".text", 0, std::string(4, '\0'), SEC_ALLOC | SEC_LOAD | SEC_CODE);
  // 300 is 0x012c and needs the two-byte length after 0xdf; 65535 is the largest length that form
  // can hold.
  const std::string n300(300, 'a'), n65535(65535, 'b');
  asymbol *list[] = {symbol(j, n300.c_str(), t, 200, SYM_GLOBAL), symbol(j, n65535.c_str(), t, 0x12345, SYM_GLOBAL),
                     symbol(j, "small", t, 127, SYM_GLOBAL), nullptr};
  ASSERT_TRUE(jorb_set_symtab(j, list, 3));
  const std::string out = written(j);
  EXPECT_TRUE(contains(out, bytes({0xe8, 0x22, 0xdf, 0x01, 0x2c}) + n300));
  EXPECT_TRUE(contains(out, bytes({0xe8, 0x23, 0xdf, 0xff, 0xff}) + n65535));
  // Values as expressions of their section: 200, 0x12345, 127.
  EXPECT_TRUE(contains(out, bytes({0xe2, 0xc9, 0x22, 0x81, 0xc8, 0xd2, 1, 0xa5})));
  EXPECT_TRUE(contains(out, bytes({0xe2, 0xc9, 0x23, 0x83, 0x01, 0x23, 0x45, 0xd2, 1, 0xa5})));
  // 127 is the last value that stands as one byte without a length prefix; 200 above needs 0x81
  // first.
  EXPECT_TRUE(contains(out, bytes({0xe2, 0xc9, 0x24, 0x7f, 0xd2, 1, 0xa5})));
  EXPECT_TRUE(contains(out, bytes({0xf1, 0xc9, 0x24, 15, 19, 1})));

  jorb *k = new_module("long");
  asection *u = add_section(k, ".text", 0, std::string(4, '\0'), SEC_ALLOC | SEC_LOAD | SEC_CODE);
  const std::string n65536(65536, 'c');
  asymbol *one[] = {symbol(k, n65536.c_str(), u, 0, SYM_GLOBAL), nullptr};
  ASSERT_TRUE(jorb_set_symtab(k, one, 1));
  CollectMessages collect;
  // Called directly, since written() would count the expected failure against the test.
  EXPECT_FALSE(jorb_make_readable(k));
  EXPECT_EQ(jorb_get_error(), jorb_error_invalid_operation);
  EXPECT_TRUE(contains(messages(), "long: string too long (65536 chars, max 65535)"));
  jorb_close_all_done(k);
}

// A relocatable module with relocations, symbols and a debugging section.
jorb *relocatable_module(const char *name, asymbol ***keep) {
  jorb *j = new_module(name);
  std::string code = bytes({0x4e, 0x71, 0x12, 0x34, 0, 0, 0, 8, 0x4e, 0x75});
  code.resize(16, '\0');
  asection *t = add_section(j, ".text", 0, code, SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_CODE | SEC_RELOC);
  asection *d = add_section(j, ".data", 0, std::string(8, '\0'), SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_DATA);
  const std::string dbg = bytes({0xf8, 1, 0x84, 0, 0, 0, 9, 1, 'x', 0xf9});
  asection *g = add_section(j, ".debug", 0, dbg, SEC_DEBUGGING | SEC_HAS_CONTENTS);
  t->alignment_power = 1;
  // Allocated on the module and not as a local: the symbol table and two of the relocations point
  // into this array after the function returns.
  auto **list = static_cast<asymbol **>(jorb_alloc(j, 4 * sizeof(asymbol *)));
  list[0] = symbol(j, "main", t, 0, SYM_GLOBAL);
  list[1] = symbol(j, "ext", &jorb_und_section, 0, SYM_NO_FLAGS);
  list[2] = symbol(j, "buf", &jorb_com_section, 64, SYM_GLOBAL);
  list[3] = nullptr;
  EXPECT_TRUE(jorb_set_symtab(j, list, 3));
  auto *r = static_cast<arelent *>(jorb_alloc(j, 3 * sizeof(arelent)));
  auto **rp = static_cast<arelent **>(jorb_alloc(j, 3 * sizeof(arelent *)));
  r[0] = {&list[1], 2, 0, &ieee_howto_table[1]};  // abs16 to ext; the field's 0x1234 joins the addend
  r[1] = {jorb_section_symbol_ptr_ptr(d), 4, 2, &ieee_howto_table[0]};  // abs32 to .data + 2 + 8
  r[2] = {&list[2], 12, 0, &ieee_howto_table[0]};  // abs32 to the common
  for (int i = 0; i < 3; i++) rp[i] = &r[i];
  jorb_set_reloc(j, t, rp, 3);
  EXPECT_TRUE(fill_section(j, t, code));
  EXPECT_TRUE(fill_section(j, g, dbg));
  jorb_set_start_address(j, 0x400);
  *keep = list;
  return j;
}

// Copies a module read from `in` into a new one through the library.
std::string copy_module(jorb *in, const char *name) {
  jorb *out = new_module(name);
  jorb_set_arch_mach(out, jorb_get_arch(in), jorb_get_mach(in));
  jorb_set_start_address(out, jorb_get_start_address(in));
  // The three special sections are shared objects outside in->sections, so they map to themselves;
  // without them the lookup for an undefined or common symbol would yield null.
  std::map<asection *, asection *> secs = {{&jorb_abs_section, &jorb_abs_section},
                                           {&jorb_und_section, &jorb_und_section},
                                           {&jorb_com_section, &jorb_com_section}};
  for (asection *s = in->sections; s != nullptr; s = s->next) {
    asection *o = jorb_make_section(out, s->name);
    o->flags = s->flags;
    o->vma = s->vma;
    o->lma = s->lma;
    o->_raw_size = o->_cooked_size = s->_raw_size;
    o->alignment_power = s->alignment_power;
    secs[s] = o;
  }
  std::vector<asymbol *> isyms = symbols_of(in);
  auto **osyms = static_cast<asymbol **>(jorb_alloc(out, (isyms.size() + 1) * sizeof(asymbol *)));
  for (std::size_t i = 0; i < isyms.size(); i++)
    osyms[i] = symbol(out, isyms[i]->name, secs[isyms[i]->section], isyms[i]->value, isyms[i]->flags);
  osyms[isyms.size()] = nullptr;
  jorb_set_symtab(out, osyms, static_cast<unsigned int>(isyms.size()));
  // Appended before data() is taken for the relocations, because growth may move the array, and
  // they are mapped back by their position in it.
  isyms.push_back(nullptr);
  for (asection *s = in->sections; s != nullptr; s = s->next) {
    std::vector<arelent *> rels = relocs_of(in, s, isyms.data());
    if (!rels.empty()) {
      auto *r = static_cast<arelent *>(jorb_alloc(out, rels.size() * sizeof(arelent)));
      auto **rp = static_cast<arelent **>(jorb_alloc(out, rels.size() * sizeof(arelent *)));
      for (std::size_t i = 0; i < rels.size(); i++) {
        r[i] = *rels[i];
        // A relocation points either into isyms or at a section's own symbol. std::less orders
        // unrelated pointers, which the built-in comparison does not promise.
        const bool in_table = std::less_equal<>()(isyms.data(), rels[i]->sym_ptr_ptr) &&
                              std::less<>()(rels[i]->sym_ptr_ptr, isyms.data() + isyms.size());
        r[i].sym_ptr_ptr = in_table ? osyms + (rels[i]->sym_ptr_ptr - isyms.data())
                                    : jorb_section_symbol_ptr_ptr(secs[(*rels[i]->sym_ptr_ptr)->section]);
        rp[i] = &r[i];
      }
      jorb_set_reloc(out, secs[s], rp, static_cast<unsigned int>(rels.size()));
    }
    std::string c = contents_of(in, s);
    if (!c.empty()) EXPECT_TRUE(fill_section(out, secs[s], c));
  }
  return written(out);
}

TEST_F(IeeeWrite, RelocationsSymbolsAndTheRoundTrip) {
  asymbol **list;
  const std::string out = written(relocatable_module("round", &list));
  // The 16-bit field is followed by its size: addresses have 4 MAUs.
  EXPECT_TRUE(contains(out, bytes({0xe4, 2, 0x4e, 0x71, 0xbe, 0x82, 0x12, 0x34, 0xd8, 0x0b, 0xa5, 2, 0xbf})));
  // 10 is the addend 2 plus the 8 held in the field. Four literal bytes follow, offsets 8 to 11,
  // then the reference to the common at 12.
  EXPECT_TRUE(contains(out, bytes({0xbe, 0x0a, 0xd2, 2, 0xa5, 0xbf, 4, 0x4e, 0x75, 0, 0, 0xbe, 0xd8, 0x0c, 0xbf})));
  EXPECT_TRUE(contains(out, "\xe9\x0b" + nm("ext")));
  EXPECT_TRUE(contains(out, "\xe9\x0c" + nm("buf") + bytes({0xf4, 0x0c, 0x40})));
  EXPECT_TRUE(contains(out, bytes({0xe2, 0xc7, 0xbe, 0x82, 0x04, 0x00, 0xbf, 0xe1})));
  EXPECT_TRUE(contains(out, bytes({0xf8, 1, 0x84, 0, 0, 0, 9, 1, 'x', 0xf9})));

  jorb *in = open_module(out, "round");
  ASSERT_NE(in, nullptr);
  // Public indexes are written from 34 and read from 32: two empty slots.
  std::vector<asymbol *> syms = symbols_of(in);
  ASSERT_EQ(syms.size(), 5u);
  EXPECT_STREQ(syms[0]->name, " ieee empty");
  EXPECT_STREQ(syms[2]->name, "main");
  EXPECT_STREQ(syms[2]->section->name, ".text");
  EXPECT_STREQ(syms[3]->name, "ext");
  EXPECT_STREQ(syms[4]->name, "buf");
  EXPECT_EQ(syms[4]->value, 64u);
  syms.push_back(nullptr);
  asection *t = jorb_get_section_by_name(in, ".text");
  std::vector<arelent *> rels = relocs_of(in, t, syms.data());
  ASSERT_EQ(rels.size(), 3u);
  EXPECT_STREQ(rels[0]->howto->name, "abs16");
  EXPECT_STREQ((*rels[0]->sym_ptr_ptr)->name, "ext");
  EXPECT_EQ(rels[0]->addend, 0x1234u);
  EXPECT_EQ(*rels[1]->sym_ptr_ptr, jorb_section_symbol(jorb_get_section_by_name(in, ".data")));
  EXPECT_EQ(rels[1]->addend, 10u);
  EXPECT_STREQ((*rels[2]->sym_ptr_ptr)->name, "buf");
  // The 0x1234 went into the expression when written, so the field reads back as zero and the
  // value shows up in the addend.
  EXPECT_EQ(contents_of(in, t).substr(0, 4), bytes({0x4e, 0x71, 0, 0}));
  EXPECT_EQ(jorb_get_start_address(in), 0x400u);

  // Written again from what was read, the module is the same to the byte.
  EXPECT_EQ(copy_module(in, "round"), out);
  jorb_close(in);
}

TEST_F(IeeeWrite, ExecutableModules) {
  jorb *j = new_module("exec", true);
  asection *t = add_section(j, ".text", 0x1000, std::string(4, '\x4e'), SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_CODE);
  t->lma = 0x1000;
  asection *r = add_section(j, ".rom", 0x8000, std::string(2, '\1'), SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_ROM);
  // Kept apart from the vma 0x8000 to show that the data is placed at the load address: 0x90 0x00
  // is expected below.
  r->lma = 0x9000;
  asymbol *list[] = {symbol(j, "start", t, 0, SYM_GLOBAL), symbol(j, "abs", &jorb_abs_section, 0x55, SYM_GLOBAL),
                     nullptr};
  ASSERT_TRUE(jorb_set_symtab(j, list, 2));
  ASSERT_TRUE(fill_section(j, t, std::string(4, '\x4e')) && fill_section(j, r, std::string(2, '\1')));
  const std::string out = written(j);
  EXPECT_TRUE(contains(out, "\xe6\x01\xc1\xd3\xd0" + nm(".text")));
  EXPECT_TRUE(contains(out, "\xe6\x02\xc1\xd3\xd2" + nm(".rom")));
  EXPECT_TRUE(contains(out, bytes({0xe2, 0xcc, 1, 0x82, 0x10, 0x00})));
  EXPECT_TRUE(contains(out, bytes({0xe2, 0xc9, 0x22, 0x82, 0x10, 0x00})));
  // The 0xe5 is the first byte of the data part, which shows that 0x55 stands alone with no
  // section term.
  EXPECT_TRUE(contains(out, bytes({0xe2, 0xc9, 0x23, 0x55, 0xe5})));
  EXPECT_TRUE(contains(out, bytes({0xe5, 2, 0xe2, 0xd0, 2, 0x82, 0x90, 0x00, 0xed, 2, 1, 1})));

  jorb *in = open_module(out, "exec");
  ASSERT_NE(in, nullptr);
  std::vector<asymbol *> syms = symbols_of(in);
  ASSERT_EQ(syms.size(), 4u);
  // A linked module's values fall in their sections.
  EXPECT_STREQ(syms[2]->section->name, ".text");
  EXPECT_EQ(syms[2]->value, 0u);
  EXPECT_TRUE(jorb_is_abs_section(syms[3]->section));
  jorb_close(in);
}

TEST_F(IeeeWrite, DebugPartsOfChainedInputsMoveTheirSections) {
  Module m = two_sections(bytes({0xe5, 1, 0xed, 1, 0}));
  m.parts[4] = bytes({0xf8, 1, 0x84, 0, 0, 0, 0, 3, 'm', 'o', 'd', 0xf8, 6, 0x84, 0, 0, 0, 0, 1, 'f', 5, 7, 0xd2,
                      1, 0xf9, 0x10, 0xd2, 1, 0xa5, 0xf9});
  jorb *in = open_module(m.build(), "in");
  ASSERT_NE(in, nullptr);
  asection place{};
  // Only lma is set, so the section reference 0xd2 1 must come out as 0x2000 + 0x10 = 0x2010.
  place.lma = 0x2000;
  jorb_get_section_by_name(in, ".text")->output_section = &place;
  jorb_get_section_by_name(in, ".text")->output_offset = 0x10;

  jorb *out = new_module("out");
  add_section(out, ".debug", 0, "zz", SEC_DEBUGGING | SEC_HAS_CONTENTS);
  ASSERT_TRUE(ieee_chain_input(out, in));
  const std::string text = written(out);
  std::uint32_t w4 = 0, w5 = 0;
  for (unsigned i : {4u, 5u}) {
    std::size_t at = 14 + 8 * i + 4;  // after e0, "68020", "out" and ec 08 04
    std::uint32_t v = 0;
    for (int k = 0; k < 4; k++) v = (v << 8) | static_cast<unsigned char>(text[at + k]);
    (i == 4 ? w4 : w5) = v;
  }
  ASSERT_NE(w4, 0u);
  // Section references are folded into numbers: 0x2010 for the first, 0x10 + 0x2010 = 0x2020 for
  // the second. The block sizes, zero in the input, are filled in as 0x13 and 0x1f.
  EXPECT_EQ(text.substr(w4, w5 - w4),
            bytes({0xf8, 1, 0x84, 0, 0, 0, 0x1f, 3, 'm', 'o', 'd', 0xf8, 6, 0x84, 0, 0, 0, 0x13, 1, 'f', 5, 7, 0x82,
                   0x20, 0x10, 0xf9, 0x82, 0x20, 0x20, 0xf9}));
  EXPECT_FALSE(contains(text, "zz"));
  // The chain holds a pointer to in, so in may be closed only after out has been written.
  jorb_close(in);

  // Records the copier does not know fail the write.
  Module odd = two_sections();
  odd.parts[4] = bytes({0xf8, 7, 0, 1, 'q', 0xf9});
  in = open_module(odd.build(), "odd");
  ASSERT_NE(in, nullptr);
  out = new_module("out");
  ASSERT_TRUE(ieee_chain_input(out, in));
  EXPECT_FALSE(jorb_make_readable(out));
  jorb_close_all_done(out);
  jorb_close(in);
}

}  // namespace
