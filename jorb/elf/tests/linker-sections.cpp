// Linker-created pointer sections and local dynamic symbols, used as a back
// end's relocation scan and relocation pass use them: the slots asked for
// per symbol and addend, the words and relative relocations written, and
// the numbering of section, local and global dynamic symbols.
#include "jorb/elf/elf-link.h"
#include "jorb/elf/tests/elf-builder.h"
#include "jorb/elf/tests/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using namespace elf_test;

namespace {

const jorb_target *const vectors[] = {&jorb_elf32_little_generic_vec, nullptr};

constexpr flagword pointer_flags = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_IN_MEMORY | SEC_LINKER_CREATED;
constexpr unsigned relative_type = 22;

std::uint32_t get32(const jorb_byte *p) {
  return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

// An input with locals in .data and in .drop (a section the link discards)
// and the globals a shared link makes dynamic; an output to link it into.
class LinkerSections : public ::testing::Test {
 protected:
  void SetUp() override {
    static const jorb_target_config config{vectors, nullptr, nullptr, nullptr, nullptr};
    jorb_set_target_config(&config);
    jorb_init();
    ElfFile f;
    Sec data{".data", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE};
    data.data = Bytes(16, 0);
    const unsigned data_index = f.add(data);
    Sec drop{".drop", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE};
    drop.data = Bytes(4, 0);
    const unsigned drop_index = f.add(drop);
    f.add_symtab({{"first", 0, 4, STB_LOCAL, STT_OBJECT, 0, data_index},
                  {"second", 8, 4, STB_LOCAL, STT_OBJECT, 0, data_index},
                  {"dropped", 0, 4, STB_LOCAL, STT_OBJECT, 0, drop_index},
                  {"g", 4, 4, STB_GLOBAL, STT_OBJECT, 0, data_index}},
                 4);
    input_ = open_as(dir_.write("in.o", as_string(f.bytes())));
    ASSERT_NE(input_, nullptr);
    output_ = jorb_openw(dir_.file("out").c_str(), "elf32-little");
    ASSERT_NE(output_, nullptr);
    ASSERT_TRUE(jorb_set_format(output_, jorb_object));
    // The table a back end with a relocation pass of its own links through.
    info_.hash = _jorb_elf_link_hash_table_create(output_);
    ASSERT_NE(info_.hash, nullptr);
    info_.input_jorbs = input_;
    info_.shared = 1;
  }
  void TearDown() override {
    if (info_.hash != nullptr) _jorb_elf_link_hash_table_free(info_.hash);
    if (output_ != nullptr) {
      output_->format = jorb_unknown;
      jorb_close_all_done(output_);
    }
    if (input_ != nullptr) jorb_close(input_);
  }

  elf_link_hash_entry *global(const char *name) {
    return elf_link_hash_lookup(elf_hash_table(&info_), name, true, false, false);
  }
  static Elf_Internal_Rela reloc(unsigned long symbol, jorb_vma addend) {
    Elf_Internal_Rela r{};
    r.r_info = static_cast<std::uint64_t>(symbol) << 8;
    r.r_addend = addend;
    return r;
  }

  tesk_testing::ScratchDir dir_;
  jorb *input_ = nullptr;
  jorb *output_ = nullptr;
  jorb_link_info info_{};
};

elf_linker_section small_data_defaults() {
  elf_linker_section d{};
  d.name = ".sdata";
  d.rel_name = ".rela.sdata";
  d.bss_name = ".sbss";
  d.sym_name = "_SDA_BASE_";
  d.sym_offset = 0x8000;
  d.which = LINKER_SECTION_SDATA;
  d.alignment = 2;
  d.flags = pointer_flags;
  return d;
}

TEST_F(LinkerSections, PointerSlotsPerSymbolAndAddend) {
  const elf_linker_section defaults = small_data_defaults();
  elf_linker_section *ls = _jorb_elf_create_linker_section(input_, &info_, LINKER_SECTION_SDATA, &defaults);
  ASSERT_NE(ls, nullptr);
  EXPECT_EQ(_jorb_elf_create_linker_section(input_, &info_, LINKER_SECTION_SDATA, &defaults), ls);
  ASSERT_NE(ls->section, nullptr);
  EXPECT_EQ(ls->section->flags, pointer_flags);
  // The base symbol: in the section at its offset, an object, not made
  // dynamically defined for a small-data kind.
  ASSERT_NE(ls->sym_hash, nullptr);
  EXPECT_EQ(ls->sym_hash->root.type, jorb_link_hash_defined);
  EXPECT_EQ(ls->sym_hash->root.u.def.section, ls->section);
  EXPECT_EQ(ls->sym_hash->root.u.def.value, 0x8000u);
  EXPECT_EQ(ls->sym_hash->type, STT_OBJECT);
  EXPECT_EQ(ls->sym_hash->elf_link_hash_flags & ELF_LINK_HASH_DEF_DYNAMIC, 0);
  ASSERT_TRUE(_jorb_elf_make_linker_section_rela(input_, ls, 2));
  ASSERT_NE(ls->rel_section, nullptr);

  elf_link_hash_entry *g = global("g");
  const Elf_Internal_Rela g0 = reloc(4, 0), g4 = reloc(4, 4), local = reloc(2, 0);
  ASSERT_TRUE(jorb_elf32_create_pointer_linker_section(input_, &info_, ls, g, &g0));
  ASSERT_TRUE(jorb_elf32_create_pointer_linker_section(input_, &info_, ls, g, &g0));
  EXPECT_EQ(ls->section->_raw_size, 4u) << "one slot for one symbol and addend";
  ASSERT_TRUE(jorb_elf32_create_pointer_linker_section(input_, &info_, ls, g, &g4));
  EXPECT_EQ(ls->section->_raw_size, 8u) << "another addend, another slot";
  EXPECT_NE(g->dynindx, -1);
  ASSERT_TRUE(jorb_elf32_create_pointer_linker_section(input_, &info_, ls, nullptr, &local));
  EXPECT_EQ(ls->section->_raw_size, 12u);
  // A relocation for each global slot and one relative relocation for the
  // local's in a shared output.
  EXPECT_EQ(ls->rel_section->_raw_size, 3u * 12);

  // The relocation pass: the output places the section at 0x1000 + 0x10.
  asection *out = jorb_make_section(output_, ".sdata");
  ASSERT_NE(out, nullptr);
  out->vma = 0x1000;
  ls->section->output_section = out;
  ls->section->output_offset = 0x10;
  std::vector<jorb_byte> words(12, 0xee), relocs(36, 0);
  ls->section->contents = words.data();
  ls->rel_section->contents = relocs.data();
  // Without dynamic sections the global's slots hold their addresses.
  EXPECT_EQ(jorb_elf32_finish_pointer_linker_section(output_, input_, &info_, ls, g, 0x2000, &g4, relative_type),
            jorb_vma{0x10} + 4 - 0x8000 - 4);
  EXPECT_EQ(get32(words.data() + 4), 0x2004u);
  EXPECT_EQ(words[0], 0xee) << "the other slot is written when its relocation is";
  EXPECT_EQ(jorb_elf32_finish_pointer_linker_section(output_, input_, &info_, ls, nullptr, 0x3000, &local,
                                                     relative_type),
            jorb_vma{0x10} + 8 - 0x8000);
  EXPECT_EQ(get32(words.data() + 8), 0x3000u);
  // The local's relative relocation names the slot's output address.
  EXPECT_EQ(get32(relocs.data()), 0x1000u + 0x10 + 8);
  EXPECT_EQ(get32(relocs.data() + 4), relative_type);
  EXPECT_EQ(get32(relocs.data() + 8), 0u);
  // Written once: a second request leaves the word alone.
  words[8] = 0;
  jorb_elf32_finish_pointer_linker_section(output_, input_, &info_, ls, nullptr, 0x3000, &local, relative_type);
  EXPECT_EQ(words[8], 0);
  ls->section->contents = nullptr;
  ls->rel_section->contents = nullptr;
}

// Each kind's record is kept in the dynamic object's slot of that kind; a
// link on the generic table, which has no dynamic object, gets none.
TEST_F(LinkerSections, RecordsAreKeptByKind) {
  const elf_linker_section defaults = small_data_defaults();
  elf_linker_section *ls = _jorb_elf_create_linker_section(input_, &info_, LINKER_SECTION_SDATA, &defaults);
  ASSERT_NE(ls, nullptr);
  EXPECT_EQ(elf_tdata(input_)->linker_section[LINKER_SECTION_SDATA], ls);
  EXPECT_EQ(elf_tdata(input_)->linker_section[LINKER_SECTION_SDATA2], nullptr);

  jorb_link_info generic{};
  generic.hash = _jorb_generic_link_hash_table_create(output_);
  ASSERT_NE(generic.hash, nullptr);
  EXPECT_EQ(_jorb_elf_create_linker_section(input_, &generic, LINKER_SECTION_SDATA2, &defaults), nullptr);
  EXPECT_EQ(jorb_get_error(), jorb_error_wrong_format);
  _jorb_generic_link_hash_table_free(generic.hash);
}

TEST_F(LinkerSections, AHoleBeyondItsLimitIsRefused) {
  CollectMessages quiet;
  elf_linker_section defaults = small_data_defaults();
  defaults.hole_size = 0x100;
  defaults.max_hole_offset = 0;
  // Something already in the section puts the hole past its limit.
  asection *existing = jorb_make_section(input_, ".sdata");
  ASSERT_NE(existing, nullptr);
  ASSERT_TRUE(jorb_set_section_flags(input_, existing, pointer_flags));
  existing->_raw_size = 8;
  EXPECT_EQ(_jorb_elf_create_linker_section(input_, &info_, LINKER_SECTION_SDATA, &defaults), nullptr);
  EXPECT_EQ(jorb_get_error(), jorb_error_bad_value);
  EXPECT_NE(messages().find(": Section .sdata is too large to add hole of 256 bytes"), std::string::npos)
      << messages();
}

TEST_F(LinkerSections, LocalDynamicSymbolsAreNumberedAfterTheSections) {
  // The link sent .drop nowhere; .data went to the output.
  asection *data = jorb_get_section_by_name(input_, ".data");
  asection *drop = jorb_get_section_by_name(input_, ".drop");
  ASSERT_TRUE(data != nullptr && drop != nullptr);
  for (const char *name : {".text", ".data", ".bss"}) ASSERT_NE(jorb_make_section(output_, name), nullptr);
  data->output_section = jorb_get_section_by_name(output_, ".data");
  drop->output_section = &jorb_abs_section;

  EXPECT_EQ(elf_link_record_local_dynamic_symbol(&info_, input_, 1), 1);
  EXPECT_EQ(elf_link_record_local_dynamic_symbol(&info_, input_, 2), 1);
  EXPECT_EQ(elf_link_record_local_dynamic_symbol(&info_, input_, 1), 1) << "recorded once";
  EXPECT_EQ(elf_link_record_local_dynamic_symbol(&info_, input_, 3), 2) << "its section is discarded";
  for (const char *name : {"g1", "g2", "g3", "g4"}) ASSERT_TRUE(_jorb_elf_link_record_dynamic_symbol(&info_, global(name)));

  EXPECT_EQ(_jorb_elf_link_renumber_dynsyms(output_, &info_), 10u);
  int n = 1;
  for (asection *s = output_->sections; s != nullptr; s = s->next) EXPECT_EQ(elf_section_data(s)->dynindx, n++);
  // The most recently recorded local comes first.
  EXPECT_EQ(_jorb_elf_link_lookup_local_dynindx(&info_, input_, 2), 4);
  EXPECT_EQ(_jorb_elf_link_lookup_local_dynindx(&info_, input_, 1), 5);
  EXPECT_EQ(_jorb_elf_link_lookup_local_dynindx(&info_, input_, 3), -1);
  std::vector<long> globals;
  for (const char *name : {"g1", "g2", "g3", "g4"}) globals.push_back(global(name)->dynindx);
  std::sort(globals.begin(), globals.end());
  EXPECT_EQ(globals, (std::vector<long>{6, 7, 8, 9}));
  // A recorded local is local, whatever its binding was.
  const elf_link_local_dynamic_entry *e = elf_hash_table(&info_)->dynlocal;
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(ELF_ST_BIND(e->isym.st_info), STB_LOCAL);
  EXPECT_EQ(ELF_ST_TYPE(e->isym.st_info), STT_OBJECT);
}

TEST_F(LinkerSections, NothingDynamicInAProgramCountsNothing) {
  info_.shared = 0;
  for (const char *name : {".text", ".data"}) ASSERT_NE(jorb_make_section(output_, name), nullptr);
  EXPECT_EQ(_jorb_elf_link_renumber_dynsyms(output_, &info_), 0u);
}

}  // namespace
