// Symbols and relocations read from hand-built files: two relocation tables
// for one section, executable addresses, bad symbol indices, foreign
// relocations, the symbol-table questions and nearest-function lookup.
#include "jorb/elf/tests/elf-builder.h"
#include "jorb/elf/tests/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace elf_test;

namespace {

// The last argument, true here and false in FOREIGN32, is where the two 32-bit descriptions differ
// in meaning. It decides whether the addend already leaves out the field's own address, and it
// makes validation adjust the addend when one is swapped for the other.
const reloc_howto_type pcrel32 = JORB_HOWTO(7, 0, 2, 32, true, 0, complain_overflow_signed, nullptr, "PC32", false,
                                            0, 0xffffffff, true);
const reloc_howto_type foreign_pcrel32 = JORB_HOWTO(1, 0, 2, 32, true, 0, complain_overflow_signed, nullptr,
                                                    "FOREIGN32", false, 0, 0xffffffff, false);
// A 20-bit field has no counterpart in lookup, so validating an entry with this description has to
// fail.
const reloc_howto_type foreign_pcrel20 = JORB_HOWTO(2, 0, 2, 20, true, 0, complain_overflow_signed, nullptr,
                                                    "FOREIGN20", false, 0, 0xfffff, true);

// Answers one code and gives null for the rest, so a relocation can be translated only if it comes
// down to a 32-bit pc-relative one.
const reloc_howto_type *lookup(jorb *, jorb_reloc_code_real_type code) {
  return code == JORB_RELOC_32_PCREL ? &pcrel32 : nullptr;
}

// Built in a constexpr function so that the object below can be constant-initialised. Fields not
// set here stay zero or null through the empty braces, which leaves the optional hooks unset.
constexpr elf_backend_data make_plain_backend() {
  elf_backend_data b{};
  b.maxpagesize = 1;
  b.elf_info_to_howto = elf_generic_info_to_howto;
  b.s = &_jorb_elf32_size_info;
  b.may_use_rela_p = 1;
  b.default_use_rela_p = 1;
  return b;
}
// The vector below holds this object's address, so it needs static storage; constinit rules out
// any dependence on start-up order.
constinit const elf_backend_data plain_backend = make_plain_backend();

// Takes the usual 32-bit little-endian vector and replaces a single hook. The other entries stay
// as jorb_elf_target fills them, so a test using this vector differs only in how relocation codes
// are looked up.
constexpr jorb_target with_lookup() {
  jorb_target t = jorb_elf_target<32>("elf32-little-lookup", JORB_ENDIAN_LITTLE, &plain_backend, nullptr, nullptr);
  t.reloc_type_lookup = lookup;
  return t;
}
constinit const jorb_target lookup_vec = with_lookup();
// The list ends at the null entry, so a new vector must go before it. A test reaches lookup_vec by
// its name, elf32-little-lookup.
const jorb_target *const vectors[] = {&jorb_elf32_little_generic_vec, &jorb_elf32_big_generic_vec,
                                      &jorb_elf64_little_generic_vec, &jorb_elf64_big_generic_vec, &lookup_vec,
                                      nullptr};

// Gives each test the vector list above and a scratch directory for the files it builds. Closers
// declared in a test body run before the fixture's members are destroyed, so handles are closed
// while the directory object still exists.
class SymbolsAndRelocs : public ::testing::Test {
 protected:
  // Runs before each test, since other tests in the same program may have installed another vector
  // list. The configuration is static because the library gets its address and goes on using it
  // after this function returns.
  void SetUp() override {
    static const jorb_target_config config{vectors, nullptr, nullptr, nullptr, architectures};
    jorb_set_target_config(&config);
    jorb_init();
  }
  // Writes the bytes to a new file and opens it as an object of any vector in the list. The result
  // is null when the file is not recognised; otherwise the caller must close it.
  jorb *open(const Bytes &b) {
    paths.push_back(dir.write("f" + std::to_string(paths.size()), as_string(b)));
    return open_as(paths.back());
  }
  tesk_testing::ScratchDir dir;
  // Its size also numbers the next file, so entries must only be added: with two paths held, the
  // next file is f2. Removing one would let a later file overwrite one that may still be mapped.
  std::vector<std::string> paths;
};

// An ARM file of the class and type with one zeroed .text of SIZE bytes.
ElfFile with_text(int cls, std::uint16_t type, std::uint64_t text_addr, std::size_t size) {
  ElfFile f;
  f.cls = cls;
  f.type = type;
  f.machine = EM_ARM;
  Sec text{".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, text_addr};
  text.data = Bytes(size, 0);
  // Being added first makes .text section 1, the index that the symbols and relocation tables
  // built on top of this file use.
  f.add(text);
  return f;
}

// .text with one REL table of three entries and one RELA table of two.
ElfFile two_tables(int cls, std::uint16_t type, std::uint64_t text_addr) {
  // Five 4-byte fields, at 0 to 16, fit in the 32 bytes.
  ElfFile f = with_text(cls, type, text_addr, 32);
  // File index 0 is the null entry, so the section symbol is 1, start is 2 and other is 3. The
  // closing 2 is the index of the first global and must change if a local is added.
  unsigned symtab = f.add_symtab({{"", 0, 0, STB_LOCAL, STT_SECTION, 0, 1},
                                  {"start", text_addr + 4, 0, STB_GLOBAL, STT_FUNC, 0, 1},
                                  {"other", 0, 0, STB_GLOBAL, STT_NOTYPE, 0, 0}},
                                 2);
  // Each record gives address, symbol index, type and, for RELA, addend. Types run from 1 to 5
  // across both tables, so a test can tell from the type alone which record an entry came from.
  // Both tables name section 1 as their target.
  f.add_relocs(".rel.text", false, symtab, 1, {{text_addr + 0, 2, 1}, {text_addr + 4, 3, 2}, {text_addr + 8, 1, 3}});
  f.add_relocs(".rela.text", true, symtab, 1, {{text_addr + 12, 2, 4, -4}, {text_addr + 16, 0, 5, 99}});
  return f;
}

TEST_F(SymbolsAndRelocs, TwoTablesForOneSection) {
  for (int cls : {32, 64}) {
    SCOPED_TRACE(cls);
    jorb *a = open(two_tables(cls, ET_REL, 0).bytes());
    ASSERT_NE(a, nullptr);
    Closer close{a};
    asection *text = jorb_get_section_by_name(a, ".text");
    // The count is the sum over both tables, 3 + 2.
    ASSERT_EQ(text->reloc_count, 5u);
    ASSERT_NE(elf_section_data(text)->rel_hdr2, nullptr);
    // The entries' sym_ptr_ptr fields point into this array, so it has to outlive them and must
    // not be resized while they are in use.
    std::vector<asymbol *> syms = symbols_of(a);
    std::vector<arelent *> rel = relocs_of(a, text, syms.data());
    ASSERT_EQ(rel.size(), 5u);
    const unsigned types[] = {1, 2, 3, 4, 5};
    // A REL record has no addend field, so its three entries read as 0. The -4 is compared in the
    // unsigned address type, where it wraps to the top of the range.
    const jorb_vma addends[] = {0, 0, 0, static_cast<jorb_vma>(-4), 99};
    for (int i = 0; i < 5; i++) {
      EXPECT_EQ(rel[i]->address, static_cast<jorb_size_type>(4 * i)) << i;
      EXPECT_EQ(rel[i]->howto->type, types[i]) << i;
      EXPECT_EQ(rel[i]->addend, addends[i]) << i;
    }
    // A section symbol stands for its section; index 0 for no symbol.
    EXPECT_EQ(*rel[0]->sym_ptr_ptr, syms[1]);
    // The symbol list leaves out the file's null entry, so file index 3 is found at syms[2].
    EXPECT_EQ(*rel[1]->sym_ptr_ptr, syms[2]);
    EXPECT_EQ(*rel[2]->sym_ptr_ptr, jorb_section_symbol(text));
    EXPECT_EQ(*rel[4]->sym_ptr_ptr, jorb_abs_symbol);
  }
}

// A caller done with a section's relocations gives the cached entries back
// when nothing was allocated on the handle after them; the next reading
// makes them again, the same.  Anything allocated later keeps them.
TEST_F(SymbolsAndRelocs, RelocationCacheIsGivenBackOnlyWhenLast) {
  ElfFile f;
  f.cls = 32;
  f.machine = EM_ARM;
  Sec text{".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 0};
  // Room for 256 fields of 4 bytes.
  text.data = Bytes(1024, 0);
  f.add(text);
  unsigned symtab = f.add_symtab({{"", 0, 0, STB_LOCAL, STT_SECTION, 0, 1},
                                  {"start", 4, 0, STB_GLOBAL, STT_FUNC, 0, 1}},
                                 2);
  std::vector<Rel> rels;
  // Symbols alternate between 1 and 2 and types cycle through 1 to 5. Record 255, for instance,
  // has address 1020, symbol 2 and type 1.
  for (std::uint32_t i = 0; i < 256; i++) rels.push_back({4u * i, 1 + i % 2, 1 + i % 5});
  f.add_relocs(".rel.text", false, symtab, 1, rels);
  jorb *a = open(f.bytes());
  ASSERT_NE(a, nullptr);
  Closer close{a};
  asection *sec = jorb_get_section_by_name(a, ".text");
  // Read before the relocations, so that nothing the symbols need on the handle is allocated after
  // the relocation cache.
  std::vector<asymbol *> syms = symbols_of(a);
  // Copies values out instead of keeping the arelent pointers, because those point into the cache
  // and are no longer valid once it is released.
  auto read = [&] {
    std::vector<std::pair<jorb_size_type, unsigned>> seen;
    for (arelent *r : relocs_of(a, sec, syms.data())) seen.emplace_back(r->address, r->howto->type);
    return seen;
  };
  const auto first = read();
  ASSERT_EQ(first.size(), 256u);
  // The vectors used so far live on the ordinary heap, not on the handle, so the cache is still
  // the handle's last allocation and can go.
  jorb_release_reloc_cache(a, sec);
  EXPECT_EQ(sec->relocation, nullptr);
  EXPECT_EQ(read(), first);

  // This block now follows the cache. The string in it, 11 bytes with its NUL, shows whether the
  // second release disturbed memory handed out later.
  auto *later = static_cast<char *>(jorb_alloc(a, 16));
  ASSERT_NE(later, nullptr);
  std::strcpy(later, "still here");
  jorb_release_reloc_cache(a, sec);
  EXPECT_NE(sec->relocation, nullptr);
  EXPECT_STREQ(later, "still here");
  // Holds whether the entries come from the kept cache or are made again.
  EXPECT_EQ(read(), first);
}

// Reading a window of records at a time gives the entries of the whole
// reading, whatever the windows, across the two tables of one section and
// across the pieces a big table is read in, mapped or streamed, with
// symbols from both ends of the table; the address-order check sees one
// record out of place.
TEST_F(SymbolsAndRelocs, WindowsGiveTheEntriesOfTheWholeReading) {
  for (int cls : {32, 64}) {
    for (std::uint16_t type : {std::uint16_t{ET_REL}, std::uint16_t{ET_EXEC}}) {
      // An executable's records hold full addresses and an object's hold section offsets. With
      // both kinds, the windowed reading has to make the same adjustment as the whole reading.
      const std::uint64_t base = type == ET_EXEC ? 0x10000 : 0;
      // The size covers both address ranges used below: REL fields reach 0x464c and RELA fields
      // run from 0x10000 to 0x14e1c. Keeping RELA above REL is what lets the two tables together
      // pass the address-order check.
      ElfFile f = with_text(cls, type, base, 0x20000);
      std::vector<Sym> symbols = {{"", 0, 0, STB_LOCAL, STT_SECTION, 0, 1}};
      for (int i = 0; i < 300; i++)
        symbols.push_back({"s" + std::to_string(i), base + 4u * i, 0, STB_GLOBAL, STT_FUNC, 0, 1});
      unsigned symtab = f.add_symtab(symbols, 2);
      const std::uint32_t last = static_cast<std::uint32_t>(symbols.size()) - 1;
      // REL symbol indices cycle through last, 1 and 0, so the first three entries show a named
      // symbol, the section symbol and no symbol.
      std::vector<Rel> rel, rela;
      // Two records at one address, the first against the last symbol.
      for (std::uint32_t i = 0; i < 9000; i++)
        rel.push_back({base + 4u * (i / 2), i % 3 == 0 ? last : i % 3 == 1 ? 1u : 0u, 1 + i % 7});
      // i is unsigned, so -i wraps in 32 bits: record 1 carries 0xffffffff, not a 64-bit -1.
      for (std::uint32_t i = 0; i < 5000; i++) rela.push_back({base + 0x10000 + 4u * i, 1 + i % last, 9, -i});
      f.add_relocs(".rel.text", false, symtab, 1, rel);
      f.add_relocs(".rela.text", true, symtab, 1, rela);
      const Bytes bytes = f.bytes();
      // Written once and opened twice below, so the mapped and streamed readings see identical
      // bytes.
      paths.push_back(dir.write("w" + std::to_string(paths.size()), as_string(bytes)));
      for (bool stream : {false, true}) {
        SCOPED_TRACE(std::to_string(cls) + (type == ET_EXEC ? " exec" : " rel") + (stream ? " stream" : " mapped"));
        jorb *a = stream ? jorb_openstreamr(paths.back().c_str(), nullptr, std::fopen(paths.back().c_str(), "rb"))
                         : jorb_openr(paths.back().c_str(), nullptr);
        ASSERT_NE(a, nullptr);
        Closer close{a};
        ASSERT_TRUE(jorb_check_format(a, jorb_object));
        asection *sec = jorb_get_section_by_name(a, ".text");
        std::vector<asymbol *> syms = symbols_of(a);
        // Holds copies of the entries, so the comparison does not depend on how long the handle
        // keeps its cache.
        std::vector<arelent> whole;
        for (arelent *r : relocs_of(a, sec, syms.data())) whole.push_back(*r);
        ASSERT_EQ(whole.size(), 14000u);
        unsigned per = 0;
        // Counts file records over both tables, 9000 + 5000. The second result is the number of
        // records behind one entry; at 1, window positions and entry positions agree.
        ASSERT_EQ(jorb_get_reloc_window_records(a, sec, &per), 14000);
        EXPECT_EQ(per, 1u);
        // Equal addresses count as ordered: REL records 0 and 1 are both at the base.
        EXPECT_TRUE(jorb_reloc_window_in_address_order(a, sec));
        // The sizes hit different edges. 7 and 4096 give a window that straddles the join at
        // record 9000, 9000 ends exactly on it, 20000 asks for more than there is, and 1 goes
        // record by record.
        for (jorb_size_type window : {1u, 7u, 4096u, 9000u, 20000u}) {
          SCOPED_TRACE(window);
          // The storage is reused by each window, so its entries are copied to got before the next
          // call overwrites them.
          std::vector<arelent> got, storage(window);
          for (jorb_size_type first = 0; first < 14000; first += window) {
            long made = jorb_canonicalize_reloc_window(a, sec, first, window, storage.data(), syms.data());
            // The last window may be short: with 4096 it starts at 12288 and yields 1712 entries.
            ASSERT_EQ(made, static_cast<long>(std::min<jorb_size_type>(window, 14000 - first)));
            got.insert(got.end(), storage.begin(), storage.begin() + made);
          }
          ASSERT_EQ(got.size(), whole.size());
          for (std::size_t i = 0; i < whole.size(); i++) {
            ASSERT_EQ(got[i].address, whole[i].address) << i;
            ASSERT_EQ(got[i].addend, whole[i].addend) << i;
            ASSERT_EQ(got[i].howto, whole[i].howto) << i;
            // Compares the pointers themselves, which works only because both readings were given
            // the same syms array.
            ASSERT_EQ(got[i].sym_ptr_ptr, whole[i].sym_ptr_ptr) << i;
          }
          // File index i is syms[i - 1], so record 0, which names index 300, gives syms[299].
          EXPECT_EQ(*got[0].sym_ptr_ptr, syms[last - 1]);
          EXPECT_EQ(*got[1].sym_ptr_ptr, jorb_section_symbol(sec));
          EXPECT_EQ(*got[2].sym_ptr_ptr, jorb_abs_symbol);
        }
        // Starting exactly at the end is a valid request that yields nothing, so the null storage
        // is not written to.
        EXPECT_EQ(jorb_canonicalize_reloc_window(a, sec, 14000, 5, nullptr, syms.data()), 0);
      }
      // One RELA record moved below the one before it.
      Bytes moved = bytes;
      // The size of a RELA record in each class.
      const std::size_t entsize = cls == 32 ? 12 : 24;
      // The address is the record's first field, 4 or 8 bytes wide. Record 3000 now has offset
      // 11960 within the RELA range, below the 11996 of record 2999.
      put_at(moved, f.offsets[5] + 3000 * entsize, base + 0x10000 + 4u * 2990, cls / 8, false);
      jorb *a = open(moved);
      ASSERT_NE(a, nullptr);
      Closer close{a};
      EXPECT_FALSE(jorb_reloc_window_in_address_order(a, jorb_get_section_by_name(a, ".text")));
    }
  }
}

// A file opened by name is mapped and its tables read in place; one given as
// a stream is read into memory.  Both read the same, and a string table that
// does not end in NUL is still cut at its end.
TEST_F(SymbolsAndRelocs, MappedAndStreamedFilesReadAlike) {
  struct Case {
    bool final_nul;
    const char *last_name;
  };
  // The string table is 13 bytes with its final NUL at 12. Overwriting that byte makes the second
  // name run from 7 to the table's end, six characters, so the reader has to stop at the section's
  // size and not at whatever byte follows in the file.
  for (Case c : {Case{true, "other"}, Case{false, "otherX"}}) {
    ElfFile f = two_tables(32, ET_REL, 0);
    Bytes b = f.bytes();
    // .strtab is "\0start\0other\0", section 3.
    if (!c.final_nul) b.at(f.offsets[3] + 12) = 'X';
    paths.push_back(dir.write("f" + std::to_string(paths.size()), as_string(b)));
    for (bool stream : {false, true}) {
      SCOPED_TRACE(std::string(c.last_name) + (stream ? " stream" : " mapped"));
      jorb *a = stream ? jorb_openstreamr(paths.back().c_str(), nullptr, std::fopen(paths.back().c_str(), "rb"))
                       : jorb_openr(paths.back().c_str(), nullptr);
      ASSERT_NE(a, nullptr);
      Closer close{a};
      ASSERT_TRUE(jorb_check_format(a, jorb_object));
      // Confirms that the two ways of opening really take different paths; otherwise the
      // comparison would prove nothing.
      EXPECT_EQ(jorb_mapping_of(a) != nullptr, !stream);
      std::vector<asymbol *> syms = symbols_of(a);
      // Three symbols and the terminating NULL that symbols_of keeps.
      ASSERT_EQ(syms.size(), 4u);
      EXPECT_STREQ(syms[1]->name, "start");
      EXPECT_STREQ(syms[2]->name, c.last_name);
      asection *text = jorb_get_section_by_name(a, ".text");
      std::vector<arelent *> rel = relocs_of(a, text, syms.data());
      ASSERT_EQ(rel.size(), 5u);
      // With no buffers passed and no request to keep the result, the array belongs to the caller,
      // hence the free below.
      Elf_Internal_Rela *internal = elf_link_read_relocs(a, text, nullptr, nullptr, false);
      ASSERT_NE(internal, nullptr);
      for (unsigned i = 0; i < 5; i++) {
        EXPECT_EQ(rel[i]->address, 4u * i) << i;
        EXPECT_EQ(internal[i].r_offset, 4u * i) << i;
        // In ELF32 the low 8 bits of r_info are the type and the rest is the symbol index; the
        // mask would not suit ELF64.
        EXPECT_EQ(internal[i].r_info & 0xff, i + 1) << i;
      }
      std::free(internal);
    }
  }
}

TEST_F(SymbolsAndRelocs, ExecutableAddressesAreSectionRelative) {
  ElfFile f = two_tables(32, ET_EXEC, 0x401000);
  // sections[0] is .text, as this list has no null section. The file offset matches the address
  // modulo the 0x1000 alignment given in the segment.
  f.sections[0].offset = 0x1000;
  f.phdrs.push_back({PT_LOAD, PF_R | PF_X, 0x1000, 0x401000, 0x401000, 32, 32, 0x1000});
  jorb *a = open(f.bytes());
  ASSERT_NE(a, nullptr);
  Closer close{a};
  asection *text = jorb_get_section_by_name(a, ".text");
  std::vector<asymbol *> syms = symbols_of(a);
  // start is at 0x401004 in the file; taking off the section's 0x401000 leaves 4.
  EXPECT_EQ(syms[1]->value, 4u);
  std::vector<arelent *> rel = relocs_of(a, text, syms.data());
  ASSERT_EQ(rel.size(), 5u);
  EXPECT_EQ(rel[2]->address, 8u);
}

TEST_F(SymbolsAndRelocs, SymbolIndexPastTheTable) {
  CollectMessages quiet;
  ElfFile f = two_tables(32, ET_REL, 0);
  Bytes b = f.bytes();
  // The second REL record names symbol 40.
  std::size_t rel_at = f.offsets[4];
  // Skips one 8-byte REL record and the 4-byte address of the next to reach its r_info. The type
  // stays 2 and only the symbol changes, to 40, where the highest valid index is 3.
  put_at(b, rel_at + 8 + 4, (40u << 8) | 2, 4, false);
  jorb *a = open(b);
  ASSERT_NE(a, nullptr);
  Closer close{a};
  std::vector<asymbol *> syms = symbols_of(a);
  std::vector<arelent *> rel = relocs_of(a, jorb_get_section_by_name(a, ".text"), syms.data());
  // A bad index does not fail the reading: the entry is kept against the absolute symbol and the
  // problem is reported, counting records from 0.
  ASSERT_EQ(rel.size(), 5u);
  EXPECT_EQ(*rel[1]->sym_ptr_ptr, jorb_abs_symbol);
  EXPECT_NE(messages().find("(.text): relocation 1 has invalid symbol index 40"), std::string::npos) << messages();
}

TEST_F(SymbolsAndRelocs, ForeignRelocationsMapBySize) {
  CollectMessages quiet;
  jorb *a = open(two_tables(32, ET_REL, 0).bytes());
  ASSERT_NE(a, nullptr);
  Closer close{a};
  std::string out_path = dir.file("out.o");
  // Named explicitly, since the translation uses the output vector's lookup and only this vector
  // has the one defined above.
  jorb *o = jorb_openw(out_path.c_str(), "elf32-little-lookup");
  ASSERT_NE(o, nullptr);
  Closer close_o{o};
  ASSERT_TRUE(jorb_set_format(o, jorb_object));
  std::vector<asymbol *> syms = symbols_of(a);
  arelent r{&syms[1], 0x10, 0x40, &foreign_pcrel32};
  // Validation rewrites the entry in place. The addend gains the field's address, 0x40 + 0x10.
  ASSERT_TRUE(_jorb_elf_validate_reloc(o, &r));
  EXPECT_EQ(r.howto, &pcrel32);
  EXPECT_EQ(r.addend, 0x50u);  // the new description counts from the field
  arelent bad{&syms[1], 0x10, 0, &foreign_pcrel20};
  EXPECT_FALSE(_jorb_elf_validate_reloc(o, &bad));
  EXPECT_EQ(jorb_get_error(), jorb_error_bad_value);
  EXPECT_NE(messages().find("unsupported relocation type FOREIGN20"), std::string::npos) << messages();
}

TEST_F(SymbolsAndRelocs, SymbolTableQuestions) {
  ElfFile f;
  f.machine = EM_ARM;
  // No symbols beyond the null entry, so the first global would be index 1.
  f.add_symtab({}, 1);
  jorb *a = open(f.bytes());
  ASSERT_NE(a, nullptr);
  Closer close{a};
  // Even an empty table needs room for the terminating NULL, which is why none has one element.
  EXPECT_EQ(jorb_get_symtab_upper_bound(a), static_cast<long>(sizeof(asymbol *)));
  asymbol *none[1];
  EXPECT_EQ(jorb_canonicalize_symtab(a, none), 0);
  EXPECT_EQ(none[0], nullptr);
  // A missing dynamic table is an error, unlike an empty ordinary one.
  EXPECT_EQ(jorb_get_dynamic_symtab_upper_bound(a), -1);
  EXPECT_EQ(jorb_get_error(), jorb_error_invalid_operation);

  for (const char *local : {".L12", "..x", "_.L_1"}) EXPECT_TRUE(_jorb_elf_is_local_label_name(a, local)) << local;
  // Case and the leading dot both matter: neither .l1 nor _L1 counts as local.
  for (const char *global : {".l1", "_L1", "main"}) EXPECT_FALSE(_jorb_elf_is_local_label_name(a, global)) << global;
}

TEST_F(SymbolsAndRelocs, NearestFunctionFromTheSymbols) {
  ElfFile f;
  f.machine = EM_ARM;
  Sec text{".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR};
  text.data = Bytes(64, 0);
  f.add(text);
  // data_here starts closer to offset 44 than second does, but it is an object, so the search has
  // to pass over it.
  f.add_symtab({{"file.c", 0, 0, STB_LOCAL, STT_FILE, 0, SHN_ABS},
                {"first", 0, 16, STB_GLOBAL, STT_FUNC, 0, 1},
                {"second", 32, 16, STB_GLOBAL, STT_FUNC, 0, 1},
                {"data_here", 40, 4, STB_GLOBAL, STT_OBJECT, 0, 1}},
               2);
  jorb *a = open(f.bytes());
  ASSERT_NE(a, nullptr);
  Closer close{a};
  std::vector<asymbol *> syms = symbols_of(a);
  asection *t = jorb_get_section_by_name(a, ".text");
  const char *file = nullptr, *fn = nullptr;
  // Starts nonzero so that the later check for 0 proves the call wrote it.
  unsigned line = 7;
  ASSERT_TRUE(jorb_find_nearest_line(a, t, syms.data(), 44, &file, &fn, &line));
  EXPECT_STREQ(fn, "second");
  EXPECT_STREQ(file, "file.c");  // the file symbol before it, in the absolute section
  EXPECT_EQ(line, 0u);
  // 31 lies past the end of first, which covers 0 to 15, and before second at 32. The nearest
  // function at or below the offset is chosen even when its size does not reach that far.
  ASSERT_TRUE(jorb_find_nearest_line(a, t, syms.data(), 31, &file, &fn, &line));
  EXPECT_STREQ(fn, "first");
  // Without symbols there is nothing to search, and the call reports that it found nothing.
  EXPECT_FALSE(jorb_find_nearest_line(a, t, nullptr, 4, &file, &fn, &line));
}

TEST_F(SymbolsAndRelocs, GenericVectorsRefuseToLinkRelocations) {
  CollectMessages quiet;
  jorb *a = open(two_tables(32, ET_REL, 0).bytes());
  ASSERT_NE(a, nullptr);
  Closer close{a};
  // The link information is null, so the refusal must come before anything reads it. The 40 in the
  // message is EM_ARM.
  EXPECT_FALSE(a->xvec->_jorb_link_add_symbols(a, nullptr));
  EXPECT_EQ(jorb_get_error(), jorb_error_wrong_format);
  EXPECT_NE(messages().find(": Relocations in generic ELF (EM: 40)"), std::string::npos) << messages();
}

// An input with no relocations is added to a link through the library's
// generic link table.
TEST_F(SymbolsAndRelocs, DataOnlyInputsJoinALink) {
  ElfFile f;
  f.machine = EM_ARM;
  Sec data{".data", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE};
  data.data = Bytes(8, 1);
  f.add(data);
  // table is defined in section 1, .data, while missing has section 0 and so is only a reference.
  f.add_symtab({{"table", 0, 8, STB_GLOBAL, STT_OBJECT, 0, 1}, {"missing", 0, 0, STB_GLOBAL, STT_NOTYPE, 0, 0}}, 1);
  jorb *a = open(f.bytes());
  ASSERT_NE(a, nullptr);
  Closer close{a};
  std::string out_path = dir.file("linked");
  jorb *o = jorb_openw(out_path.c_str(), "elf32-little");
  ASSERT_NE(o, nullptr);
  ASSERT_TRUE(jorb_set_format(o, jorb_object));

  // The initialisers are positional and must follow the member order of jorb_link_callbacks. Each
  // one returns true, so no callback stops the link.
  static const jorb_link_callbacks callbacks = {
      [](jorb_link_info *, jorb *, const char *) -> jorb_boolean { return true; },
      [](jorb_link_info *, const char *, jorb *, asection *, jorb_vma, jorb *, asection *, jorb_vma)
          -> jorb_boolean { return true; },
      [](jorb_link_info *, const char *, jorb *, jorb_link_hash_type, jorb_vma, jorb *, jorb_link_hash_type,
         jorb_vma) -> jorb_boolean { return true; },
      [](jorb_link_info *, jorb_link_hash_entry *, jorb_reloc_code_real_type, jorb *, asection *, jorb_vma)
          -> jorb_boolean { return true; },
      [](jorb_link_info *, jorb_boolean, const char *, jorb *, asection *, jorb_vma) -> jorb_boolean {
        return true;
      },
      [](jorb_link_info *, const char *, const char *, jorb *, asection *, jorb_vma) -> jorb_boolean {
        return true;
      },
      [](jorb_link_info *, const char *, jorb *, asection *, jorb_vma, jorb_boolean) -> jorb_boolean {
        return true;
      },
      [](jorb_link_info *, const char *, const char *, jorb_vma, jorb *, asection *, jorb_vma) -> jorb_boolean {
        return true;
      },
      [](jorb_link_info *, const char *, jorb *, asection *, jorb_vma) -> jorb_boolean { return true; },
      [](jorb_link_info *, const char *, jorb *, asection *, jorb_vma) -> jorb_boolean { return true; },
      [](jorb_link_info *, const char *, jorb *, asection *, jorb_vma) -> jorb_boolean { return true; },
  };
  jorb_link_info info{};
  info.callbacks = &callbacks;
  // The table is made by the output's vector and has to be freed through the same vector, before
  // the output handle is closed.
  info.hash = o->xvec->_jorb_link_hash_table_create(o);
  ASSERT_NE(info.hash, nullptr);
  info.input_jorbs = a;
  EXPECT_TRUE(a->xvec->_jorb_link_add_symbols(a, &info));
  // The three false arguments keep the lookup from creating an entry, so a non-null result shows
  // that adding the input put the name there.
  jorb_link_hash_entry *table = jorb_link_hash_lookup(info.hash, "table", false, false, false);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->type, jorb_link_hash_defined);
  jorb_link_hash_entry *missing = jorb_link_hash_lookup(info.hash, "missing", false, false, false);
  ASSERT_NE(missing, nullptr);
  // An unresolved reference is recorded and is not a failure at this stage.
  EXPECT_EQ(missing->type, jorb_link_hash_undefined);
  o->xvec->_jorb_link_hash_table_free(info.hash);
  // Closes the output without writing it, as only the link table was of interest.
  jorb_close_all_done(o);
}

TEST_F(SymbolsAndRelocs, OutputSymbolsMustBeInTheOutput) {
  CollectMessages quiet;
  jorb *a = open(two_tables(32, ET_REL, 0).bytes());
  ASSERT_NE(a, nullptr);
  Closer close{a};
  std::string out_path = dir.file("out2.o");
  jorb *o = jorb_openw(out_path.c_str(), "elf32-little");
  ASSERT_NE(o, nullptr);
  ASSERT_TRUE(jorb_set_format(o, jorb_object));
  // A symbol of an input section that was never given an output section.
  std::vector<asymbol *> syms = symbols_of(a);
  // The array and the input handle must both last until the close, because the symbols are used
  // when the file is written. The count passed on leaves out the terminating null.
  std::vector<asymbol *> out = {syms[1], nullptr};
  ASSERT_TRUE(jorb_set_symtab(o, out.data(), 1));
  // Writing happens during the close, so the missing output section shows up here and not when the
  // symbols are set.
  EXPECT_FALSE(jorb_close(o));
  jorb_close_all_done(o);  // a failed write leaves the handle to the caller
  EXPECT_NE(messages().find("Unable to find equivalent output section for symbol 'start' from section '.text'"),
            std::string::npos)
      << messages();
}

}  // namespace
