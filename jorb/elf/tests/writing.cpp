// Writing ELF files built through the generic interface: section numbering
// and types, the symbol table's order and values, extended section numbers,
// and the segments of executables.
#include "jorb/elf/tests/readobj.h"
#include "jorb/elf/tests/support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace elf_test;

namespace {

// Builds one output file for a test. The library gets raw pointers to the symbol and relocation
// arrays, so the keep_ vectors own those arrays until the Output goes. The destructor body runs
// before the members are destroyed, so a handle closed there still finds its arrays.
struct Output {
  jorb *ajorb = nullptr;
  std::string path;
  std::vector<std::unique_ptr<std::vector<asymbol *>>> keep_syms;
  std::vector<std::unique_ptr<std::vector<arelent *>>> keep_rels;
  std::vector<std::unique_ptr<arelent>> keep_entries;

  // Here align is a power of two, not a byte count: the default 2 asks for 4 bytes, 4 for 16. The
  // load address follows vma.
  asection *section(const char *name, flagword flags, jorb_size_type size, jorb_vma vma = 0,
                    unsigned align = 2) {
    asection *s = jorb_make_section_anyway(ajorb, name);
    jorb_set_section_flags(ajorb, s, flags);
    jorb_set_section_size(ajorb, s, size);
    s->vma = s->lma = vma;
    s->alignment_power = align;
    return s;
  }
  asymbol *symbol(const char *name, asection *sec, jorb_vma value, flagword flags) {
    asymbol *s = jorb_make_empty_symbol(ajorb);
    s->name = name;
    s->section = sec;
    s->value = value;
    s->flags = flags;
    return s;
  }
  // The array gets a null terminator that the count leaves out: five symbols make six entries and
  // a count of 5. The vector sits on the heap, so moving its unique_ptr into keep_syms leaves
  // data() valid.
  void symbols(std::vector<asymbol *> list) {
    auto v = std::make_unique<std::vector<asymbol *>>(std::move(list));
    v->push_back(nullptr);
    jorb_set_symtab(ajorb, v->data(), static_cast<unsigned>(v->size() - 1));
    keep_syms.push_back(std::move(v));
  }
  // Gives the section a single relocation with addend 0. sym points at a slot of the symbol array,
  // not at the symbol itself, so symbols() has to run first and its array has to stay in place.
  void relocation(asection *sec, asymbol **sym, jorb_size_type address, const reloc_howto_type *howto) {
    auto e = std::make_unique<arelent>(arelent{sym, address, 0, howto});
    auto v = std::make_unique<std::vector<arelent *>>(1, e.get());
    sec->flags |= SEC_RELOC;
    jorb_set_reloc(ajorb, sec, v->data(), 1);
    keep_entries.push_back(std::move(e));
    keep_rels.push_back(std::move(v));
  }
  // Writes _raw_size bytes, so the size must be set beforehand. A failed ASSERT_ leaves only this
  // helper; the calling test goes on.
  void fill(asection *s, jorb_byte value) {
    std::vector<jorb_byte> b(static_cast<std::size_t>(s->_raw_size), value);
    ASSERT_TRUE(jorb_set_section_contents(ajorb, s, b.data(), 0, s->_raw_size)) << s->name;
  }
  bool close() {
    bool ok = jorb_close(ajorb);
    if (!ok) jorb_close_all_done(ajorb);  // a failed write leaves the handle to the caller
    // The null handle keeps the destructor from closing a second time.
    ajorb = nullptr;
    return ok;
  }
  // Covers a test that returns early, as a failed ASSERT_ does, before it reaches close().
  ~Output() {
    if (ajorb) jorb_close(ajorb);
  }
};

class Writing : public ::testing::Test {
 protected:
  void SetUp() override { use_test_backends(); }
  // The counter gives each output its own name, so a test can build several in one directory. The
  // fixture, and with it the directory, outlives an Output local to the test body. A flags value
  // of 0 leaves the file flags alone.
  void start(Output &o, const char *target, flagword flags = 0) {
    o.path = dir.file("out-" + std::to_string(counter++));
    o.ajorb = jorb_openw(o.path.c_str(), target);
    ASSERT_NE(o.ajorb, nullptr);
    ASSERT_TRUE(jorb_set_format(o.ajorb, jorb_object));
    if (flags) ASSERT_TRUE(jorb_set_file_flags(o.ajorb, flags));
  }
  tesk_testing::ScratchDir dir;
  int counter = 0;
};

TEST_F(Writing, RelocatableNumberingAndSymbolTable) {
  Output o;
  start(o, "elf32-little", HAS_RELOC | HAS_SYMS);
  asection *text = o.section(".text", SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_READONLY | SEC_HAS_CONTENTS, 8);
  asection *data = o.section(".data", SEC_ALLOC | SEC_LOAD | SEC_DATA | SEC_HAS_CONTENTS, 4);
  o.section(".bss", SEC_ALLOC, 64);
  // The global is created and listed ahead of the local, but ELF wants locals first in the table.
  // The checks below expect "loc" at index 1 and "glob" among the globals.
  asymbol *glob = o.symbol("glob", data, 0, SYM_GLOBAL | SYM_OBJECT);
  asymbol *loc = o.symbol("loc", text, 4, SYM_LOCAL | SYM_FUNCTION);
  asymbol *undef_weak = o.symbol("maybe", &jorb_und_section, 0, SYM_WEAK);
  // For a common symbol the value passed in is its size. In the file the size moves to the size
  // field and the value holds the alignment: 6 bytes give 8, while 24 give 16 and not the next
  // power, 32.
  asymbol *com24 = o.symbol("big_common", &jorb_com_section, 24, 0);
  asymbol *com6 = o.symbol("small_common", &jorb_com_section, 6, 0);
  o.symbols({glob, loc, undef_weak, com24, com6});
  // Refers to the array the library was given, so &syms[0] below is the slot of "glob" that the
  // relocation needs.
  std::vector<asymbol *> &syms = *o.keep_syms.back();
  o.relocation(text, &syms[0], 4, _jorb_elf_placeholder_howto(o.ajorb, 2));
  o.fill(text, 0x90);
  o.fill(data, 0x01);
  ASSERT_TRUE(o.close());

  ReadObj ro = readobj(o.path);
  ASSERT_TRUE(ro.ok) << ro.error;
  EXPECT_EQ(ro.error, "");
  std::vector<std::string> names;
  for (const RoSection &s : ro.sections) names.push_back(s.name);
  // The position in this list is the section number. The relocation section comes right after the
  // section it applies to, which makes .data number 3 and .bss number 4.
  EXPECT_EQ(names, (std::vector<std::string>{"", ".text", ".rela.text", ".data", ".bss", ".shstrtab", ".symtab",
                                             ".strtab"}));
  EXPECT_EQ(ro.shstrndx, 5u);
  EXPECT_EQ(ro.sections[4].type, SHT_NOBITS);
  EXPECT_EQ(ro.sections[5].offset, ro.sections[4].offset);  // .bss takes no file space
  // A relocation section links to its symbol table, number 6, and its info names the section it
  // patches, .text at 1.
  EXPECT_EQ(ro.sections[2].link, 6u);
  EXPECT_EQ(ro.sections[2].info, 1u);

  // "loc" and the three section symbols are local; sh_info says where the
  // globals start.
  ASSERT_EQ(ro.symbols.size(), 9u);
  // The null entry, "loc" and three section symbols fill indexes 0 to 4, so the first global is 5.
  // The four globals after them bring the total to 9.
  EXPECT_EQ(ro.sections[6].info, 5u);
  EXPECT_EQ(ro.symbols[1].name, "loc");
  for (int i = 2; i <= 4; i++) EXPECT_EQ(ro.symbols[i].type, STT_SECTION) << i;
  struct Want {
    const char *name;
    unsigned binding;
    std::uint64_t value, size;
    unsigned section;
  };
  const Want want[] = {
      {"glob", STB_GLOBAL, 0, 0, 3},
      {"maybe", STB_WEAK, 0, 0, SHN_UNDEF},
      {"big_common", STB_GLOBAL, 16, 24, SHN_COMMON},
      {"small_common", STB_GLOBAL, 8, 6, SHN_COMMON},
  };
  for (const Want &w : want) {
    const RoSymbol *s = nullptr;
    for (const RoSymbol &x : ro.symbols)
      if (x.name == w.name) s = &x;
    ASSERT_NE(s, nullptr) << w.name;
    EXPECT_EQ(s->binding, w.binding) << w.name;
    EXPECT_EQ(s->value, w.value) << w.name;
    EXPECT_EQ(s->size, w.size) << w.name;
    EXPECT_EQ(s->section, w.section) << w.name;
  }
  ASSERT_EQ(ro.relocs.size(), 1u);
  ASSERT_EQ(ro.relocs[0].relocs.size(), 1u);
  EXPECT_EQ(ro.relocs[0].relocs[0].symbol, "glob");
  EXPECT_EQ(ro.relocs[0].relocs[0].type, 2u);
  EXPECT_EQ(ro.relocs[0].relocs[0].offset, 4u);
}

// No section type is set here: the writer has to derive each one from the name and flags. Sections
// are numbered from 1 in the order they are made, which the indexes below rely on.
TEST_F(Writing, SectionTypesFromNames) {
  Output o;
  start(o, "elf64-big");
  o.section(".rel.dyn", SEC_HAS_CONTENTS, 16);
  o.section(".rela.dyn", SEC_HAS_CONTENTS, 24);
  o.section(".note.tag", SEC_HAS_CONTENTS, 4);
  o.section(".init_array", SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS, 8);
  o.section(".stabstr", SEC_HAS_CONTENTS, 1);
  o.section(".stab", SEC_HAS_CONTENTS, 12);
  o.section(".tbss", SEC_ALLOC | SEC_THREAD_LOCAL, 8);
  // .tbss has no contents to write and is skipped; it is expected to come out as SHT_NOBITS.
  for (asection *s = o.ajorb->sections; s; s = s->next)
    if (s->flags & SEC_HAS_CONTENTS) o.fill(s, 0);
  ASSERT_TRUE(o.close());
  ReadObj ro = readobj(o.path);
  ASSERT_TRUE(ro.ok) << ro.error;
  // The generic back end writes RELA tables only; .rel.dyn stays data.
  EXPECT_EQ(ro.sections[1].type, SHT_PROGBITS);
  EXPECT_EQ(ro.sections[2].type, SHT_RELA);
  // A 64-bit RELA entry is three 8-byte fields, so the 24 bytes of .rela.dyn hold exactly one.
  EXPECT_EQ(ro.sections[2].entsize, 24u);
  EXPECT_EQ(ro.sections[3].type, SHT_NOTE);
  EXPECT_EQ(ro.sections[4].type, SHT_INIT_ARRAY);
  EXPECT_EQ(ro.sections[5].type, SHT_STRTAB);
  EXPECT_EQ(ro.sections[6].link, 5u);     // .stab names its strings
  EXPECT_NE(ro.sections[6].entsize, 0u);
  EXPECT_EQ(ro.sections[7].type, SHT_NOBITS);
  EXPECT_EQ(ro.sections[7].flags & SHF_TLS, SHF_TLS);
}

// Symbol values are section-relative in memory but virtual addresses in an executable: 0x1000 +
// 0x234 is written as 0x1234.
TEST_F(Writing, ExecutableSymbolsAreAddresses) {
  Output o;
  start(o, "elf32-big", EXEC_P);
  asection *text = o.section(".text", SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_READONLY | SEC_HAS_CONTENTS, 0x400,
                             0x1000);
  o.symbols({o.symbol("inside", text, 0x234, SYM_GLOBAL | SYM_FUNCTION)});
  o.fill(text, 0);
  ASSERT_TRUE(o.close());
  ReadObj ro = readobj(o.path);
  ASSERT_TRUE(ro.ok) << ro.error;
  ASSERT_GE(ro.symbols.size(), 2u);
  // Globals follow the locals, so the only global is the last symbol.
  EXPECT_EQ(ro.symbols.back().name, "inside");
  EXPECT_EQ(ro.symbols.back().value, 0x1234u);

  // Reading it back gives the section-relative value again.
  jorb *a = open_as(o.path);
  ASSERT_NE(a, nullptr);
  Closer close{a};
  std::vector<asymbol *> syms = symbols_of(a);
  ASSERT_FALSE(syms.empty());
  // The list ends with one extra entry after the last symbol, hence the step back by two.
  asymbol *inside = syms[syms.size() - 2];
  EXPECT_STREQ(inside->name, "inside");
  EXPECT_EQ(inside->value, 0x234u);
}

// Demand-paged layout with a 4 KiB page: .data shares the page of .text's
// last byte, or starts a segment of its own on a fresh page.
TEST_F(Writing, SegmentsOfAnExecutable) {
  struct Case {
    jorb_vma data_vma;
    std::size_t loads;
  };
  // .text covers 0x400000 up to 0x401234, exclusive. Data at 0x401234 lies in the page at 0x401000
  // that .text already uses, so one PT_LOAD is expected; data at 0x402000 begins the next page and
  // gets a second.
  for (const Case c : {Case{0x401234, 1}, Case{0x402000, 2}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.data_vma);
    Output o;
    start(o, "elf32-tradlittlemips-test", EXEC_P | D_PAGED);
    jorb_set_arch_mach(o.ajorb, jorb_arch_mips, 0);
    asection *text =
        o.section(".text", SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_READONLY | SEC_HAS_CONTENTS, 0x1234, 0x400000);
    asection *data = o.section(".data", SEC_ALLOC | SEC_LOAD | SEC_DATA | SEC_HAS_CONTENTS, 0x10, c.data_vma);
    o.fill(text, 0);
    o.fill(data, 0);
    ASSERT_TRUE(o.close());
    ReadObj ro = readobj(o.path);
    ASSERT_TRUE(ro.ok) << ro.error;
    std::size_t loads = 0;
    for (const RoPhdr &p : ro.phdrs) {
      if (p.type != PT_LOAD) continue;
      loads++;
      // Files are mapped in whole pages, so offset and address must agree within the page. Data at
      // 0x401234, for instance, needs a file offset ending in 0x234.
      EXPECT_EQ(p.offset % 0x1000, p.vaddr % 0x1000);
      EXPECT_EQ(p.align, 0x1000u);
    }
    EXPECT_EQ(loads, c.loads);
    for (const RoSection &s : ro.sections)
      if (s.flags & SHF_ALLOC) EXPECT_EQ(s.offset % 0x1000, s.address % 0x1000) << s.name;
  }
}

TEST_F(Writing, SegmentOrderWithAnInterpreter) {
  Output o;
  start(o, "elf64-x86-64-test", EXEC_P | D_PAGED | DYNAMIC);
  jorb_set_arch_mach(o.ajorb, jorb_arch_i386, 0);
  flagword ro_data = SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_DATA | SEC_HAS_CONTENTS;
  // The addresses start 0x200 into the page, which leaves room for the headers: 64 bytes of file
  // header and six program headers of 56 make 400, or 0x190.
  asection *interp = o.section(".interp", ro_data, 16, 0x400200, 0);
  asection *note = o.section(".note.abi", ro_data, 16, 0x400210, 2);
  asection *text = o.section(".text", SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_READONLY | SEC_HAS_CONTENTS, 0x40,
                             0x400220, 4);
  // .text ends at 0x400260, and .dynamic sits at the same place in the next page. It is writable,
  // unlike the sections before it, and goes into the second PT_LOAD.
  asection *dyn = o.section(".dynamic", SEC_ALLOC | SEC_LOAD | SEC_DATA | SEC_HAS_CONTENTS, 0x20, 0x401260, 3);
  for (asection *s : {interp, note, text, dyn}) o.fill(s, 0);
  ASSERT_TRUE(o.close());
  ReadObj ro = readobj(o.path);
  ASSERT_TRUE(ro.ok) << ro.error;
  std::vector<std::uint32_t> types;
  for (const RoPhdr &p : ro.phdrs) types.push_back(p.type);
  // The ELF standard wants PT_PHDR and PT_INTERP ahead of the loadable segments, so the order
  // matters here and not just the set of types.
  EXPECT_EQ(types, (std::vector<std::uint32_t>{PT_PHDR, PT_INTERP, PT_LOAD, PT_LOAD, PT_DYNAMIC, PT_NOTE}));
}

// A first section that cannot start where its segment says is reported
// with both addresses in full.
TEST_F(Writing, MisplacedFirstSectionIsReportedWithFullAddresses) {
  // Declared before the Output, so it is destroyed after it and is still in place if the handle is
  // closed by the destructor.
  CollectMessages quiet;
  Output o;
  start(o, "elf64-x86-64-test", EXEC_P | D_PAGED);
  jorb_set_arch_mach(o.ajorb, jorb_arch_i386, 0);
#if JORB_ARCH_SIZE == 64
  // This base needs 45 bits, so an address cut to 32 bits in the message would not match the
  // expected text.
  const jorb_vma base = 0x123450000000;
  const char *expected = "starts at 0x123450002000 whereas the segment starts at 0x123450001010";
#else
  const jorb_vma base = 0x40000000;
  const char *expected = "starts at 0x40002000 whereas the segment starts at 0x40001010";
#endif
  asection *bss = o.section(".bss", SEC_ALLOC, 0x10, base + 0x2000);
  asection *secs[] = {bss};
  // The segment is given a fixed address, base + 0x1010, while its only section lies at base +
  // 0x2000. It includes neither the file header nor the program headers that could account for the
  // gap.
  ASSERT_TRUE(jorb_record_phdr(o.ajorb, PT_LOAD, false, 0, true, base + 0x1010, false, false, 1, secs));
  EXPECT_FALSE(o.close());
  EXPECT_NE(messages().find(std::string("Error: First section in segment (.bss) ") + expected), std::string::npos)
      << messages();
}

TEST_F(Writing, ManySectionsUseTheExtendedNumbering) {
  // More sections than a 16-bit section number can express, and well past 0xff00, where the
  // reserved values begin.
  constexpr unsigned count = 70000;
  Output o;
  start(o, "elf32-big", HAS_SYMS);
  std::vector<std::string> names;
  names.reserve(count);
  // All names exist before the first c_str() is taken. Symbols keep pointers into these strings,
  // so the vector must not grow or change afterwards.
  for (unsigned i = 0; i < count; i++) names.push_back(".s" + std::to_string(i));
  std::vector<asymbol *> syms;
  std::vector<unsigned> owner;  // the section of each symbol, by number
  for (unsigned i = 0; i < count; i++) {
    asection *s = o.section(names[i].c_str(), SEC_HAS_CONTENTS, 1, 0, 0);
    // Picks sections 999, 1999 and so on to 69999, 70 in all. From .s65999 on, the last five have
    // section numbers too large for the symbol's 16-bit field. The + 1 below drops the dot, so
    // .s999 holds "s999".
    if (i % 1000 == 999) {
      syms.push_back(o.symbol(names[i].c_str() + 1, s, 0, SYM_GLOBAL));
      owner.push_back(i);
    }
  }
  o.symbols(syms);
  ASSERT_TRUE(o.close());

  jorb *a = open_as(o.path);
  ASSERT_NE(a, nullptr) << jorb_errmsg(jorb_get_error());
  Closer close{a};
  // The symbol and string tables of the file are not counted among the sections read back.
  EXPECT_EQ(jorb_count_sections(a), count);
  EXPECT_NE(elf_tdata(a)->symtab_shndx_section, 0u);
  // Every section has its section symbol; the globals follow them and find
  // their sections past the reserved range too.
  std::vector<asymbol *> back = symbols_of(a);
  ASSERT_EQ(back.size(), count + syms.size() + 1);
  for (std::size_t i = 0; i < syms.size(); i++) {
    // The 70000 section symbols come first, so global i is at 70000 + i. With 70 globals and the
    // closing entry the list has 70071 elements.
    asymbol *g = back[count + i];
    EXPECT_STREQ(g->name, names[owner[i]].c_str() + 1);
    EXPECT_STREQ(g->section->name, names[owner[i]].c_str()) << i;
  }
}

int impossible_headers(jorb *) { return -1; }

// Fields not set here stay zero or null. Being constexpr, the function lets bad_backend be
// initialized at compile time, before any test or other static object can use it.
constexpr elf_backend_data make_bad_backend() {
  elf_backend_data b{};
  b.maxpagesize = 0x1000;
  b.s = &_jorb_elf32_size_info;
  b.elf_backend_additional_program_headers = impossible_headers;
  return b;
}
constinit const elf_backend_data bad_backend = make_bad_backend();
constinit const jorb_target bad_vec = jorb_elf_target<32>("elf32-bad", JORB_ENDIAN_LITTLE, &bad_backend, nullptr, nullptr);

// A back end that cannot say how many program headers it adds is an
// internal error: the program ends.
TEST(WritingDeath, MinusOneExtraProgramHeadersEndsTheProgram) {
  // The configuration stays installed after this test returns, so the list and the config are
  // static rather than local to the call.
  static const jorb_target *const list[] = {&bad_vec, nullptr};
  static const jorb_target_config config{list, nullptr, nullptr, nullptr, nullptr};
  jorb_set_target_config(&config);
  tesk_testing::ScratchDir dir;
  std::string path = dir.file("x");
  // The statement runs in a child process, so the handle it opens never exists in the test program
  // itself. The pattern is matched against what the child writes to stderr.
  EXPECT_DEATH(
      {
        jorb *a = jorb_openw(path.c_str(), "elf32-bad");
        jorb_set_format(a, jorb_object);
        jorb_set_file_flags(a, EXEC_P);
        jorb_sizeof_headers(a, false);
      },
      "internal error, aborting at .* in get_program_header_size");
}

TEST(CoreNotes, WrittenNotesArePadded) {
  use_generic_vectors();
  tesk_testing::ScratchDir dir;
  std::string path = dir.file("core");
  jorb *a = jorb_openw(path.c_str(), "elf32-little");
  ASSERT_NE(a, nullptr);
  Closer close{a};
  ASSERT_TRUE(jorb_set_format(a, jorb_core));
  int size = 0;
  const char regs[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // A null buffer and size 0 start a new set of notes. Each call returns the buffer to use from
  // then on and updates size to the total so far.
  char *buf = elfcore_write_prfpreg(a, nullptr, &size, regs, 8);
  ASSERT_NE(buf, nullptr);
  // The note header is three 4-byte words, 12 bytes. The name takes 5 and 3 of padding, the
  // registers 8, for a total of 28.
  EXPECT_EQ(size, 12 + 5 + 3 + 8);  // "CORE" and its NUL, padded to 4
  // The explicit length 5 keeps the NUL in the comparison; without it the string would end after
  // "CORE".
  EXPECT_EQ(std::string(buf + 12, 5), std::string("CORE\0", 5));
  // The target is little-endian, so the first byte of each word carries the whole of a small
  // value.
  EXPECT_EQ(buf[0], 5);  // namesz
  EXPECT_EQ(buf[4], 8);  // descsz
  // Appends to the same buffer. A null name adds no name bytes, and the three data bytes count as
  // three: 28 + 12 + 3 = 43.
  buf = elfcore_write_note(a, buf, &size, nullptr, 7, regs, 3);
  EXPECT_EQ(size, 28 + 12 + 3);
  std::free(buf);
}

}  // namespace
