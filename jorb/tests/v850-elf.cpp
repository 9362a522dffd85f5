// The elf32-v850 vector: its constants and the family's list, recognition
// of V850 objects (and their refusal by the generic vectors), the machine
// from the header flags, merging and printing the flags, the data-area
// common sections and their symbols, local labels, and written objects read
// back with their relocations.
#include "jorb/tests/v850-support.h"

#include <memory>

namespace {

using namespace v850_test;

// Every handle that open() recognises is recorded in handles_ and closed by TearDown, so a test
// may stop at a failed ASSERT or simply return without closing it. A handle taken straight from
// open_memory() is not recorded, and the test that takes one has to close it itself.
class V850Elf : public ::testing::Test {
 protected:
  void SetUp() override { use_v850_vectors(); }
  // Handles are closed newest first. In MergingFlags the output is recorded before its inputs, so
  // it is closed after all of them.
  void TearDown() override {
    for (auto h = handles_.rbegin(); h != handles_.rend(); ++h) jorb_close(*h);
  }

  // A recognised handle on the bytes, or null.
  jorb *open(const Bytes &bytes, const char *target = nullptr) {
    jorb *h = open_memory(bytes, target);
    if (h == nullptr) return nullptr;
    // A handle that fails recognition is closed here and never reaches handles_, so it is closed
    // once and the caller sees only null. Tests that need to inspect a failed recognition
    // therefore use open_memory() directly.
    if (!jorb_check_format(h, jorb_object)) {
      jorb_close(h);
      return nullptr;
    }
    handles_.push_back(h);
    return h;
  }

  std::vector<jorb *> handles_;
};

TEST_F(V850Elf, VectorConstantsAndFamilyList) {
  const jorb_target &v = jorb_elf32_v850_vec;
  EXPECT_STREQ(v.name, "elf32-v850");
  EXPECT_EQ(v.flavour, jorb_target_elf_flavour);
  EXPECT_EQ(v.byteorder, JORB_ENDIAN_LITTLE);
  EXPECT_EQ(v.header_byteorder, JORB_ENDIAN_LITTLE);
  EXPECT_EQ(v.object_flags, 0x1ffu);
  EXPECT_EQ(v.section_flags, 0xe20d027fu);
  EXPECT_EQ(v.symbol_leading_char, '_');
  EXPECT_EQ(v.ar_pad_char, '/');
  EXPECT_EQ(v.ar_max_namelen, 15);
  EXPECT_EQ(v.alternative_target, nullptr);
  EXPECT_EQ(v.reloc_type_lookup, v850_lookup_howto);

  const auto *back = static_cast<const elf_backend_data *>(v.backend_data);
  EXPECT_EQ(back->arch, jorb_arch_v850);
  // Two machine numbers are accepted, and RecognitionAndMachine opens a file with each. Written
  // files carry the first one, 87, which the raw header check further down reads back.
  EXPECT_EQ(back->elf_machine_code, 87);
  EXPECT_EQ(back->elf_machine_alt1, 0x9080);
  EXPECT_EQ(back->maxpagesize, 0x1000u);
  EXPECT_TRUE(back->may_use_rela_p && back->default_use_rela_p && back->rela_normal);
  EXPECT_FALSE(back->may_use_rel_p);
  EXPECT_TRUE(back->can_gc_sections);

  std::vector<std::string> names;
  // The list has no count: it ends at a null pointer, and the loop would run off its end without
  // one.
  for (const jorb_target *const *t = jorb_v850_family_vectors; *t != nullptr; ++t) names.push_back((*t)->name);
  // Comparing whole vectors pins the order as well as the membership, so adding, dropping or
  // moving a target fails here.
  EXPECT_EQ(names, (std::vector<std::string>{"elf32-v850", "elf32-little", "elf32-big", "srec", "symbolsrec",
                                             "tekhex", "binary", "ihex"}));
  EXPECT_EQ(jorb_v850_default_vector, &jorb_elf32_v850_vec);
  EXPECT_EQ(find_target("v850-nec-elf"), &jorb_elf32_v850_vec);
  EXPECT_EQ(find_target("v850e-nec-elf"), &jorb_elf32_v850_vec);
}

// The top four bits of the header flags choose the machine. Field 1 gives v850e, while field 2
// falls back to plain v850 instead of being refused. The low bits play no part: 0x10000007 is
// v850e just as 0x10000000 is.
TEST_F(V850Elf, RecognitionAndMachine) {
  struct Case {
    std::uint16_t machine;
    std::uint32_t flags;
    unsigned long mach;
  } cases[] = {
      {EM_V850, 0, jorb_mach_v850},
      {EM_V850, 0x10000000, jorb_mach_v850e},
      {EM_V850, 0x20000000, jorb_mach_v850},
      {EM_V850, 0x10000007, jorb_mach_v850e},
      {EM_V850_ALT, 0x10000000, jorb_mach_v850e},
  };
  for (const Case &c : cases) {
    jorb *h = open(v850_object(c.flags, Bytes(16, 0), c.machine).bytes());
    ASSERT_NE(h, nullptr) << c.machine;
    EXPECT_EQ(h->xvec, &jorb_elf32_v850_vec);
    EXPECT_EQ(jorb_get_arch(h), jorb_arch_v850);
    EXPECT_EQ(jorb_get_mach(h), c.mach) << std::hex << c.flags;
    // Recognition must keep the flags word whole, low bits and unhandled architecture fields
    // included; 0x20000000 stays 0x20000000 although the machine became plain v850.
    EXPECT_EQ(elf_elfheader(h)->e_flags, c.flags);
  }
}

// A machine a back end of the list claims is not the generic vectors'; one
// no back end claims is.
TEST_F(V850Elf, GenericVectorsGiveWayToTheBackEnd) {
  const Bytes v850 = v850_object().bytes();
  jorb *named = open_memory(v850, "elf32-little");
  ASSERT_NE(named, nullptr);
  // The slot is called directly, not through jorb_check_format, because that would go on to search
  // the other vectors and hide the generic vector's own refusal.
  EXPECT_EQ(jorb_elf32_little_generic_vec._jorb_check_format[jorb_object](named), nullptr);
  EXPECT_EQ(jorb_get_error(), jorb_error_wrong_format);
  // Asked for by name, the generic vector fails and the search finds the
  // V850 one.
  ASSERT_TRUE(jorb_check_format(named, jorb_object));
  // A successful search replaces the handle's vector, so the name given at opening does not bind
  // the result.
  EXPECT_EQ(named->xvec, &jorb_elf32_v850_vec);
  jorb_close(named);

  // EM_M32R belongs to no back end in this family's list, so the little-endian generic vector may
  // keep the file. This is the counterpart that shows the refusal above depends on the machine
  // number.
  jorb *other = open(v850_object(0, Bytes(16, 0), EM_M32R).bytes());
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->xvec, &jorb_elf32_little_generic_vec);

  // A big-endian file of the V850's machine is no V850 object, and the
  // generic big vector leaves it too.
  ElfFile big = v850_object();
  big.big = true;
  jorb *b = open_memory(big.bytes());
  ASSERT_NE(b, nullptr);
  // This handle is expected to stay unrecognised, which open() would report only as null. It is
  // used raw so that a wrong match can print the name of the vector that took it, and it is closed
  // by hand below.
  EXPECT_FALSE(jorb_check_format(b, jorb_object)) << b->xvec->name;
  jorb_close(b);
}

TEST_F(V850Elf, RelocationsReadFromAFile) {
  ElfFile f = v850_object();
  // Symbol index 0 is ELF's null symbol, so the section symbol is 1 and "target" is 2. The
  // trailing 2 is the index of the first global symbol, and the relocations below use the same
  // numbering.
  unsigned symtab = f.add_symtab({{"", 0, 0, 0, STT_SECTION, 0, 1}, {"target", 0x20, 4, STB_GLOBAL, STT_FUNC, 0, 1}},
                                 2);
  f.add_relocs(".rela.text", true, symtab, 1,
               {{0, 2, R_V850_22_PCREL, 0x10},
                {4, 2, R_V850_HI16_S, -4},
                {6, 2, R_V850_LO16, 0x7fff},
                {8, 1, R_V850_LONGCALL, 0},
                {12, 2, 99, 5}});
  // The collector has to exist before the file is opened and its relocations are read; otherwise
  // the final check for silence would miss messages from those steps.
  CollectMessages m;
  jorb *h = open(f.bytes());
  ASSERT_NE(h, nullptr);
  asection *text = jorb_get_section_by_name(h, ".text");
  ASSERT_NE(text, nullptr);
  // The upper bounds are in bytes, so they are divided by the pointer size to get the number of
  // slots. The relocation array below is sized the same way.
  std::vector<asymbol *> syms(static_cast<std::size_t>(jorb_get_symtab_upper_bound(h)) / sizeof(asymbol *));
  ASSERT_GE(jorb_canonicalize_symtab(h, syms.data()), 0);
  std::vector<arelent *> rels(static_cast<std::size_t>(jorb_get_reloc_upper_bound(h, text)) / sizeof(arelent *));
  // All five relocations are counted, the one of unknown type 99 included: an unknown type must
  // neither fail the read nor shorten the list.
  ASSERT_EQ(jorb_canonicalize_reloc(h, text, rels.data(), syms.data()), 5);

  struct Want {
    const char *name;
    unsigned type;
    jorb_vma address;
    jorb_vma addend;
  } want[] = {{"R_V850_22_PCREL", R_V850_22_PCREL, 0, 0x10},
              {"R_V850_HI16_S", R_V850_HI16_S, 4, static_cast<jorb_vma>(-4)},
              {"R_V850_LO16", R_V850_LO16, 6, 0x7fff},
              {"R_V850_LONGCALL", R_V850_LONGCALL, 8, 0}};
  // Only the first four have a row in v850_howto_table. The descriptions are compared by address,
  // so the reader must hand out the table's own entries and not equal copies. The addend -4 must
  // come back sign-extended to the full width of jorb_vma.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_STREQ(rels[i]->howto->name, want[i].name);
    EXPECT_EQ(rels[i]->howto, &v850_howto_table[want[i].type]);
    EXPECT_EQ(rels[i]->address, want[i].address);
    EXPECT_EQ(rels[i]->addend, want[i].addend);
  }
  // An unknown type keeps its number without reaching past the table,
  // quietly: a link reports it where it would apply it.
  EXPECT_EQ(rels[4]->howto->type, 99u);
  EXPECT_STREQ(rels[4]->howto->name, "UNKNOWN");
  EXPECT_TRUE(m.messages().empty());
}

TEST_F(V850Elf, PrintedFlags) {
  // The number is printed in hexadecimal without a prefix, and the name follows the architecture
  // field alone: 0x3 sets only low bits, so it still reads as v850.
  for (auto [flags, text] : {std::pair<std::uint32_t, const char *>{0x10000000, "private flags = 10000000: v850e architecture\n"},
                            {0x3, "private flags = 3: v850 architecture\n"}}) {
    jorb *h = open(v850_object(flags).bytes());
    ASSERT_NE(h, nullptr);
    char *buf = nullptr;
    std::size_t len = 0;
    std::FILE *out = open_memstream(&buf, &len);
    EXPECT_TRUE(jorb_print_private_jorb_data(h, out));
    // The memory stream settles buf and len only when it is flushed or closed, so the close comes
    // before the string is built. The buffer then belongs to the caller and is released with free.
    std::fclose(out);
    std::string printed(buf, len);
    std::free(buf);
    EXPECT_EQ(printed, text);
  }
}

TEST_F(V850Elf, MergingFlags) {
  ScratchDir dir;
  CollectMessages m;
  jorb *out = jorb_openw(dir.file("out.o").c_str(), "elf32-v850");
  ASSERT_NE(out, nullptr);
  // The output joins handles_ before any input does, so the reverse walk in TearDown closes it
  // last.
  handles_.push_back(out);
  ASSERT_TRUE(jorb_set_format(out, jorb_object));
  ASSERT_TRUE(jorb_set_arch_mach(out, jorb_arch_v850, jorb_mach_v850));

  // Plain v850 inputs leave the output's flags unset.
  jorb *v850 = open(v850_object(0).bytes());
  // The merge is called through the output's vector, as a link would do for each input. Success
  // with flags_init still false means a zero architecture field leaves the choice open for a later
  // input.
  ASSERT_TRUE(out->xvec->_jorb_merge_private_jorb_data(v850, out));
  EXPECT_FALSE(elf_tdata(out)->flags_init);

  // The first v850e input sets them and the output's machine.
  jorb *v850e = open(v850_object(0x10000000).bytes());
  ASSERT_TRUE(out->xvec->_jorb_merge_private_jorb_data(v850e, out));
  EXPECT_TRUE(elf_tdata(out)->flags_init);
  // The input's whole flags word is taken over, and the output's machine moves from v850 to v850e
  // with it, although the machine was set explicitly above.
  EXPECT_EQ(elf_elfheader(out)->e_flags, 0x10000000u);
  EXPECT_EQ(jorb_get_mach(out), jorb_mach_v850e);

  // A v850 input after that, and the same flags again, say nothing.
  ASSERT_TRUE(out->xvec->_jorb_merge_private_jorb_data(v850, out));
  ASSERT_TRUE(out->xvec->_jorb_merge_private_jorb_data(v850e, out));
  EXPECT_TRUE(m.messages().empty());

  // Another non-zero architecture field is a mismatch, reported and let go.
  jorb *other = open(v850_object(0x20000000).bytes());
  // The merge returns true despite the mismatch, so a caller cannot detect it from the result;
  // only the message tells. The output keeps the flags it already had, 0x10000000, and not those
  // of the odd input.
  EXPECT_TRUE(out->xvec->_jorb_merge_private_jorb_data(other, out));
  ASSERT_EQ(m.messages().size(), 1u);
  EXPECT_EQ(m.messages()[0], "v850.o: Architecture mismatch with previous modules");
  EXPECT_EQ(elf_elfheader(out)->e_flags, 0x10000000u);

  // Setting the flags directly marks them initialised.
  ASSERT_TRUE(out->xvec->_jorb_set_private_flags(out, 0x10000000));
  // The count is still the one from the mismatch: setting the value the output already holds adds
  // no message.
  EXPECT_EQ(m.messages().size(), 1u);
  // The differing value raises the message count but is stored all the same, as the last check
  // shows. The assertion reports and does not block.
  ASSERT_TRUE(out->xvec->_jorb_set_private_flags(out, 0x10000001));
  EXPECT_EQ(m.messages().size(), 2u);  // a second, different setting is an assertion
  EXPECT_EQ(elf_elfheader(out)->e_flags, 0x10000001u);
}

TEST_F(V850Elf, LocalLabels) {
  jorb *h = open(v850_object().bytes());
  ASSERT_NE(h, nullptr);
  // Three prefixes make a name local: ".L", ".." and "_.L_". A bare ".L" is enough, with nothing
  // after it.
  for (const char *name : {".L1", "..x", "_.L_3", ".L"}) EXPECT_TRUE(h->xvec->_jorb_is_local_label_name(h, name)) << name;
  // These are near misses. "_.L" lacks the closing underscore, ".l1" has the wrong case, and "."
  // and "" end before a prefix can be complete, so the test must not read beyond the end of the
  // name.
  for (const char *name : {"L1", "_L1", "_.L", ".l1", "_main", ".", ""}) EXPECT_FALSE(h->xvec->_jorb_is_local_label_name(h, name)) << name;
}

// Sections of the three special types are commons; symbols in them, or in
// the three special indices, live in the pseudo sections with their size as
// their value.
TEST_F(V850Elf, DataAreaCommons) {
  ElfFile f = v850_object();
  Sec sc{".scommon", SHT_V850_SCOMMON, SHF_ALLOC | SHF_WRITE};
  sc.data = Bytes(8, 0);
  unsigned scommon = f.add(sc);
  Sec zc{".zcommon", SHT_V850_ZCOMMON, SHF_ALLOC | SHF_WRITE};
  zc.data = Bytes(4, 0);
  unsigned zcommon = f.add(zc);
  // Symbols placed in a real common section and symbols using a special index are mixed on
  // purpose, since both must end in the same pseudo sections. The value 4 beside a non-zero size
  // shows which field is used: "tiny" has value 4 and size 12 and must read back as 12.
  f.add_symtab({{"in_scommon_section", 0, 8, STB_GLOBAL, STT_OBJECT, 0, scommon},
                {"tiny", 4, 12, STB_GLOBAL, STT_OBJECT, 0, SHN_V850_TCOMMON},
                {"small", 4, 6, STB_GLOBAL, STT_OBJECT, 0, SHN_V850_SCOMMON},
                {"zero", 4, 2, STB_GLOBAL, STT_OBJECT, 0, SHN_V850_ZCOMMON},
                {"in_zcommon_section", 0, 3, STB_GLOBAL, STT_OBJECT, 0, zcommon},
                {"plain", 2, 0, STB_GLOBAL, STT_FUNC, 0, 1}},
               1);
  jorb *h = open(f.bytes());
  ASSERT_NE(h, nullptr);
  EXPECT_NE(jorb_get_section_by_name(h, ".scommon")->flags & SEC_IS_COMMON, 0u);
  EXPECT_NE(jorb_get_section_by_name(h, ".zcommon")->flags & SEC_IS_COMMON, 0u);
  EXPECT_EQ(jorb_get_section_by_name(h, ".text")->flags & SEC_IS_COMMON, 0u);

  std::vector<asymbol *> syms(static_cast<std::size_t>(jorb_get_symtab_upper_bound(h)) / sizeof(asymbol *));
  // Six symbols were added and six are returned, so the null symbol of the file is not part of the
  // canonical table and syms[0] is the first real one.
  ASSERT_EQ(jorb_canonicalize_symtab(h, syms.data()), 6);
  struct Want {
    const char *name;
    asection *section;
    jorb_vma value;
  } want[] = {{"in_scommon_section", &v850_scommon_section, 8}, {"tiny", &v850_tcommon_section, 12},
              {"small", &v850_scommon_section, 6},              {"zero", &v850_zcommon_section, 2},
              {"in_zcommon_section", &v850_zcommon_section, 3}};
  // The sections are compared by address, because the pseudo sections are single shared objects
  // that do not belong to this handle. Symbols of any file in the same data area lead to the same
  // one.
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_STREQ(syms[i]->name, want[i].name);
    EXPECT_EQ(syms[i]->section, want[i].section) << want[i].name;
    EXPECT_EQ(syms[i]->value, want[i].value) << want[i].name;
  }
  // The control case: a symbol in an ordinary section keeps its file value, 2, and is not given
  // its size, which is 0.
  EXPECT_STREQ(syms[5]->section->name, ".text");
  EXPECT_EQ(syms[5]->value, 2u);
  EXPECT_EQ(v850_scommon_section.flags, 0x8041u);
  EXPECT_EQ(v850_tcommon_section.flags, 0x8000u);
  EXPECT_EQ(v850_zcommon_section.output_section, &v850_zcommon_section);
  EXPECT_EQ(v850_tcommon_section.symbol->section, &v850_tcommon_section);
}

// Little-endian fields of a written file.
std::uint32_t le(const Bytes &b, std::size_t at, unsigned n) {
  std::uint32_t v = 0;
  // The bytes are taken from the highest address down, so the last one read is the lowest: 57 00
  // gives 0x00, then 0x0057, which is 87. The checked at() turns a wrong offset in the file into a
  // test failure instead of a read past the end.
  for (unsigned i = n; i-- > 0;) v = (v << 8) | b.at(at + i);
  return v;
}

TEST_F(V850Elf, WrittenObjectsCarryMachineSectionTypesAndRelocations) {
  ScratchDir dir;
  const std::string path = dir.file("written.o");
  {
    jorb *out = jorb_openw(path.c_str(), "elf32-v850");
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(jorb_set_format(out, jorb_object));
    ASSERT_TRUE(jorb_set_file_flags(out, HAS_RELOC | HAS_SYMS));
    // The machine set here is the only source of the architecture field that the raw header check
    // expects, 0x10000000.
    ASSERT_TRUE(jorb_set_arch_mach(out, jorb_arch_v850, jorb_mach_v850e));
    asection *text = jorb_make_section(out, ".text");
    jorb_set_section_flags(out, text, SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_READONLY | SEC_HAS_CONTENTS | SEC_RELOC);
    jorb_set_section_size(out, text, 16);
    // The section gets ordinary flags and nothing that marks it as common. Its name alone must
    // lead the writer to the type SHT_V850_TCOMMON.
    asection *tcom = jorb_make_section(out, ".tcommon");
    jorb_set_section_flags(out, tcom, SEC_ALLOC | SEC_HAS_CONTENTS);
    jorb_set_section_size(out, tcom, 4);

    asymbol *fn = jorb_make_empty_symbol(out);
    fn->name = "callee";
    fn->section = &jorb_und_section;
    asymbol *var = jorb_make_empty_symbol(out);
    var->name = "zvar";
    var->section = &v850_zcommon_section;
    // For a common symbol the value is its size, here four bytes, matching what DataAreaCommons
    // reads.
    var->value = 4;
    var->flags = SYM_GLOBAL;
    // The array ends with a null pointer, and the count of 2 passed to jorb_set_symtab leaves it
    // out.
    std::vector<asymbol *> syms{fn, var, nullptr};
    ASSERT_TRUE(jorb_set_symtab(out, syms.data(), 2));

    struct Rel {
      jorb_reloc_code_real_type code;
      jorb_size_type address;
      jorb_vma addend;
      int sym;
    } want[] = {{JORB_RELOC_V850_22_PCREL, 0, 0, 0},
                {JORB_RELOC_HI16_S, 4, 0x1234, 1},
                {JORB_RELOC_LO16, 6, 0x1234, 1},
                {JORB_RELOC_V850_ZDA_16_16_SPLIT_OFFSET, 8, static_cast<jorb_vma>(-2), 1},
                {JORB_RELOC_32_PCREL, 12, 0, 0}};
    std::vector<arelent> entries;
    for (const Rel &r : want) entries.push_back({&syms[static_cast<std::size_t>(r.sym)], r.address, r.addend,
                                                 jorb_reloc_type_lookup(out, r.code)});
    // Pointers are taken only after entries is complete, since a push_back could move its storage
    // and leave earlier pointers dangling. Each entry also points at a slot of syms, which for the
    // same reason must not grow any more.
    std::vector<arelent *> ptrs;
    for (arelent &e : entries) ptrs.push_back(&e);
    jorb_set_reloc(out, text, ptrs.data(), static_cast<unsigned>(ptrs.size()));
    const Bytes code(16, 0x5a);
    ASSERT_TRUE(jorb_set_section_contents(out, text, code.data(), 0, 16));
    const Bytes zero(4, 0);
    ASSERT_TRUE(jorb_set_section_contents(out, tcom, zero.data(), 0, 4));
    // Closing has to succeed before the path is read back below, because it completes the file.
    ASSERT_TRUE(jorb_close(out));
  }

  // The raw file: machine, architecture field, the .tcommon type and the
  // symbol's special index.
  const Bytes raw = read_file(path);
  // An ELF32 header is 52 bytes long, so this check makes every header field read below lie inside
  // the file.
  ASSERT_GE(raw.size(), 52u);
  EXPECT_EQ(le(raw, 18, 2), 87u);
  EXPECT_EQ(le(raw, 36, 4) & 0xf0000000u, 0x10000000u);
  // Section headers are 40 bytes each. The header at index shstrndx describes the section name
  // strings, and its field at 16 is their file offset.
  const std::uint32_t shoff = le(raw, 32, 4), shnum = le(raw, 48, 2), shstrndx = le(raw, 50, 2);
  const std::uint32_t names = le(raw, shoff + shstrndx * 40 + 16, 4);
  std::uint32_t tcom_type = 0, symtab_at = 0, symtab_size = 0, strtab_at = 0;
  // Index 0 is the reserved null section. In each header the type is at 4, the offset at 16 and
  // the size at 20. The link at 24 of a symbol table is the index of its string table, which is
  // why that number goes through the header table again.
  for (std::uint32_t i = 1; i < shnum; ++i) {
    const std::size_t h = shoff + i * 40;
    const std::string name(reinterpret_cast<const char *>(raw.data() + names + le(raw, h, 4)));
    if (name == ".tcommon") tcom_type = le(raw, h + 4, 4);
    if (le(raw, h + 4, 4) == SHT_SYMTAB) {
      symtab_at = le(raw, h + 16, 4);
      symtab_size = le(raw, h + 20, 4);
      strtab_at = le(raw, shoff + le(raw, h + 24, 4) * 40 + 16, 4);
    }
  }
  EXPECT_EQ(tcom_type, SHT_V850_TCOMMON);
  ASSERT_NE(symtab_at, 0u);
  bool found = false;
  // Symbol entries are 16 bytes, with the name offset first and the section index in the last two
  // bytes, at 14.
  for (std::uint32_t at = symtab_at; at < symtab_at + symtab_size; at += 16) {
    const std::string name(reinterpret_cast<const char *>(raw.data() + strtab_at + le(raw, at, 4)));
    if (name != "zvar") continue;
    found = true;
    EXPECT_EQ(le(raw, at + 14, 2), SHN_V850_ZCOMMON);
  }
  EXPECT_TRUE(found);

  // Read back through the library.
  jorb *in = open(raw);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(jorb_get_mach(in), jorb_mach_v850e);
  asection *text = jorb_get_section_by_name(in, ".text");
  std::vector<asymbol *> syms(static_cast<std::size_t>(jorb_get_symtab_upper_bound(in)) / sizeof(asymbol *));
  ASSERT_GE(jorb_canonicalize_symtab(in, syms.data()), 0);
  std::vector<arelent *> rels(static_cast<std::size_t>(jorb_get_reloc_upper_bound(in, text)) / sizeof(arelent *));
  ASSERT_EQ(jorb_canonicalize_reloc(in, text, rels.data(), syms.data()), 5);
  const unsigned types[] = {R_V850_22_PCREL, R_V850_HI16_S, R_V850_LO16, R_V850_ZDA_16_16_SPLIT_OFFSET,
                            R_V850_REL32};
  // The addends come back in full, -2 included. They travel in the relocation entries, not in the
  // section, whose bytes were all set to 0x5a.
  const jorb_vma addends[] = {0, 0x1234, 0x1234, static_cast<jorb_vma>(-2), 0};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(rels[i]->howto->type, types[i]) << i;
    EXPECT_EQ(rels[i]->addend, addends[i]) << i;
  }
  // Checking the symbol behind a relocation proves that its index was renumbered to fit the
  // written table, not just that its type survived.
  EXPECT_STREQ((*rels[1]->sym_ptr_ptr)->name, "zvar");
  EXPECT_EQ((*rels[1]->sym_ptr_ptr)->section, &v850_zcommon_section);
  // SEC_IS_COMMON was never set on the output section, so the reader must have derived it from the
  // section type stored in the file.
  EXPECT_NE(jorb_get_section_by_name(in, ".tcommon")->flags & SEC_IS_COMMON, 0u);
}

}  // namespace
