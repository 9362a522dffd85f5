// The COFF linker: i386 COFF objects made by llvm-mc linked into a COFF
// file (final and relocatable) and read back by the library and by
// llvm-readobj, a relocatable output linked again to the same bytes, and
// hand-made objects for the symbol rules: tag merging, the C_FILE chain,
// stripping and discarding, line numbers, archives, types and the
// failures a damaged input must give.
#include "coff-support.h"
#include "link-harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <random>

using namespace coff_test;
using link_test::Harness;

namespace {

// A small linker over the library: inputs are added through their vector,
// sections of the same name are laid end to end in one output section at a
// given address, common symbols are given room after the last ".bss", and
// the output is written through the COFF linker.
class CoffLinker {
 public:
  explicit CoffLinker(bool relocatable = false) {
    out_path_ = dir_.file("out.o");
    out_ = jorb_openw(out_path_.c_str(), "coff-i386");
    EXPECT_NE(out_, nullptr);
    EXPECT_TRUE(jorb_set_format(out_, jorb_object));
    EXPECT_TRUE(jorb_set_arch_mach(out_, jorb_arch_i386, 0));
    harness_ = std::make_unique<Harness>(out_);
    info().relocateable = relocatable;
  }
  ~CoffLinker() {
    harness_.reset();
    if (out_ != nullptr) jorb_close(out_);
    for (jorb *j : opened_) jorb_close(j);
  }
  CoffLinker(const CoffLinker &) = delete;
  CoffLinker &operator=(const CoffLinker &) = delete;

  jorb_link_info &info() { return harness_->info; }
  Harness &harness() { return *harness_; }

  // Adds an object or an archive from its bytes.
  bool add(const std::string &bytes, const std::string &name) {
    // A handle keeps the name it is opened with.
    const std::string &path = paths_.emplace_back(dir_.file(name));
    write_file(path, bytes);
    jorb *j = jorb_openr(path.c_str(), "coff-i386");
    if (j == nullptr) return false;
    opened_.push_back(j);
    const bool archive = jorb_check_format(j, jorb_archive);
    if (!archive && !jorb_check_format(j, jorb_object)) return false;
    if (!archive) harness_->add_input(j);
    return j->xvec->_jorb_link_add_symbols(j, &info());
  }

  // Output sections in this order at these addresses.
  void layout(const std::vector<std::pair<std::string, jorb_vma>> &sections) {
    for (const auto &[name, vma] : sections) {
      // The section keeps the name it is given.
      auto *kept = static_cast<char *>(jorb_alloc(out_, name.size() + 1));
      std::memcpy(kept, name.c_str(), name.size() + 1);
      asection *os = jorb_make_section(out_, kept);
      ASSERT_NE(os, nullptr);
      os->vma = os->lma = vma;
      flagword flags = 0;
      jorb_vma offset = 0;
      for (jorb *in = info().input_jorbs; in != nullptr; in = in->link_next)
        for (asection *is = in->sections; is != nullptr; is = is->next) {
          if (name != is->name) continue;
          const jorb_vma align = static_cast<jorb_vma>(1) << is->alignment_power;
          offset = (offset + align - 1) & ~(align - 1);
          is->output_section = os;
          is->output_offset = offset;
          jorb_link_order *lo = jorb_new_link_order(out_, os);
          ASSERT_NE(lo, nullptr);
          lo->type = jorb_indirect_link_order;
          lo->u.indirect.section = is;
          lo->offset = offset;
          lo->size = is->_raw_size;
          offset += is->_raw_size;
          flags |= is->flags & (SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_CODE | SEC_DATA | SEC_READONLY);
          if (os->alignment_power < is->alignment_power) os->alignment_power = is->alignment_power;
        }
      if (name == ".bss") offset = place_commons(os, offset);
      if (flags == 0) flags = SEC_ALLOC;
      ASSERT_TRUE(jorb_set_section_flags(out_, os, flags));
      ASSERT_TRUE(jorb_set_section_size(out_, os, offset));
    }
    // Whatever else the inputs hold is left out.
    for (jorb *in = info().input_jorbs; in != nullptr; in = in->link_next)
      for (asection *is = in->sections; is != nullptr; is = is->next)
        if (is->output_section == nullptr) is->output_section = &jorb_abs_section;
  }

  // A relocation of the output against a symbol, as a script's data
  // statement with a relocation would give.
  void reloc_order(const char *section, jorb_vma offset, jorb_reloc_code_real_type code, const char *symbol,
                   jorb_vma addend, bool against_section = false) {
    asection *os = jorb_get_section_by_name(out_, section);
    ASSERT_NE(os, nullptr);
    jorb_link_order *lo = jorb_new_link_order(out_, os);
    ASSERT_NE(lo, nullptr);
    lo->type = against_section ? jorb_section_reloc_link_order : jorb_symbol_reloc_link_order;
    lo->offset = offset;
    lo->size = 4;
    auto *r = static_cast<jorb_link_order_reloc *>(jorb_zalloc(out_, sizeof(jorb_link_order_reloc)));
    r->reloc = code;
    r->addend = addend;
    if (against_section)
      r->u.section = os;
    else
      r->u.name = symbol;
    lo->u.reloc.p = r;
  }

  bool link() {
    if (!info().relocateable) out_->flags |= EXEC_P;
    return out_->xvec->_jorb_final_link(out_, &info());
  }

  // Closes the output and returns its bytes.
  std::string finish() {
    // The link's table goes first: its owner is the output's vector.
    log_ = harness_->log_text();
    harness_.reset();
    const bool ok = jorb_close(out_);
    out_ = nullptr;
    EXPECT_TRUE(ok) << jorb_errmsg(jorb_get_error());
    return read_file(out_path_);
  }

  ScratchDir &dir() { return dir_; }
  // The callbacks' log, also after finish.
  std::string log() const { return harness_ != nullptr ? harness_->log_text() : log_; }

 private:
  jorb_vma place_commons(asection *bss, jorb_vma offset) {
    jorb *first = info().input_jorbs;
    if (first == nullptr) return offset;
    struct Walk {
      std::vector<jorb_link_hash_entry *> commons;
    } walk;
    jorb_link_hash_traverse(
        info().hash,
        [](jorb_link_hash_entry *h, void *w) {
          if (h->type == jorb_link_hash_common) static_cast<Walk *>(w)->commons.push_back(h);
          return jorb_boolean(true);
        },
        &walk);
    if (walk.commons.empty()) return offset;
    asection *cs = jorb_make_section_anyway(first, "COMMON");
    cs->flags = SEC_ALLOC;
    cs->output_section = bss;
    cs->output_offset = offset;
    jorb_vma at = 0;
    for (jorb_link_hash_entry *h : walk.commons) {
      const jorb_size_type size = h->u.c.size;
      at = (at + 3) & ~static_cast<jorb_vma>(3);
      h->type = jorb_link_hash_defined;
      h->u.def.section = cs;
      h->u.def.value = at;
      at += size;
    }
    cs->_raw_size = at;
    return offset + at;
  }

  ScratchDir dir_;
  std::string out_path_;
  jorb *out_ = nullptr;
  std::unique_ptr<Harness> harness_;
  std::vector<jorb *> opened_;
  std::list<std::string> paths_;
  std::string log_;
};

class CoffLink : public ::testing::Test {
 protected:
  void SetUp() override { use_coff(); }

  std::string assemble(const std::string &source, const std::string &name) {
    write_file(dir_.file(name + ".s"), source);
    std::string out;
    EXPECT_EQ(run("llvm-mc -filetype=obj -triple=i386-pc-win32 " + dir_.file(name + ".s") + " -o " +
                      dir_.file(name + ".o"),
                  &out),
              0)
        << out;
    return read_file(dir_.file(name + ".o"));
  }

  std::string readobj(const std::string &bytes, const std::string &options) {
    write_file(dir_.file("check.o"), bytes);
    std::string out;
    EXPECT_EQ(run("llvm-readobj " + options + " " + dir_.file("check.o") + " 2>&1", &out), 0) << out;
    return out;
  }

  ScratchDir dir_;
};

const char *const first_source = R"(
  .text
  .globl _main
  .def _main; .scl 2; .type 32; .endef
_main:
  call _f
  movl $_x, %eax
  movl _y, %eax
  movl $_longer_name_here, %ecx
  ret
  .data
_y: .long 5
  .long _main
  .long _f
)";

const char *const second_source = R"(
  .text
  .globl _f
_f: ret
  nop
  .data
  .globl _x
_x: .long 7
  .long _f
  .globl _longer_name_here
_longer_name_here: .long 0x11223344
)";

// Symbol name -> (value, section number, class) as the library reads them.
std::map<std::string, std::tuple<jorb_vma, int, int>> native_symbols(jorb *j) {
  std::map<std::string, std::tuple<jorb_vma, int, int>> out;
  for (asymbol *s : symbols_of(j)) {
    internal_syment ent;
    if (!jorb_coff_get_syment(j, s, &ent)) continue;
    out[s->name] = {s->value + (s->section != nullptr ? s->section->vma : 0), ent.n_scnum, ent.n_sclass};
  }
  return out;
}

TEST_F(CoffLink, TheVectorLinksThroughTheCoffLinker) {
  const jorb_target &t = i386coff_vec;
  EXPECT_EQ(t._jorb_link_hash_table_create, _jorb_coff_link_hash_table_create);
  EXPECT_EQ(t._jorb_link_hash_table_free, _jorb_generic_link_hash_table_free);
  EXPECT_EQ(t._jorb_link_add_symbols, _jorb_coff_link_add_symbols);
  EXPECT_EQ(t._jorb_link_just_syms, _jorb_generic_link_just_syms);
  EXPECT_EQ(t._jorb_final_link, _jorb_coff_final_link);
  EXPECT_EQ(t._jorb_link_split_section, _jorb_generic_link_split_section);
  const jorb_coff_backend_data *bd = static_cast<const jorb_coff_backend_data *>(t.backend_data);
  EXPECT_EQ(bd->_jorb_coff_relocate_section, _jorb_coff_generic_relocate_section);
  EXPECT_EQ(bd->_jorb_coff_link_add_one_symbol, _jorb_generic_link_add_one_symbol);
  EXPECT_EQ(bd->_jorb_coff_link_output_has_begun, coff_link_output_has_begun);
  EXPECT_EQ(bd->_jorb_coff_final_link_postscript, coff_final_link_postscript);
  EXPECT_EQ(bd->_jorb_coff_start_final_link, nullptr);
  EXPECT_EQ(bd->_jorb_coff_adjust_symndx, nullptr);
}

TEST_F(CoffLink, TwoLlvmObjectsFinal) {
  const std::string a = assemble(first_source, "a"), b = assemble(second_source, "b");
  CoffLinker l;
  ASSERT_TRUE(l.add(a, "a.o"));
  ASSERT_TRUE(l.add(b, "b.o"));
  l.layout({{".text", 0x1000}, {".data", 0x2000}, {".bss", 0x3000}});
  ASSERT_TRUE(l.link()) << jorb_errmsg(jorb_get_error()) << l.harness().log_text();
  EXPECT_EQ(l.harness().log_text(), "");
  const std::string out = l.finish();

  jorb *j = open_image(out, "out.o");
  ASSERT_NE(j, nullptr);
  Closer c{j};
  EXPECT_EQ(j->flags & EXEC_P, EXEC_P);
  auto syms = native_symbols(j);
  // Functions and locals stay with their input; the other globals follow
  // all inputs, with the long name in the string table.
  EXPECT_EQ(syms["_main"], std::make_tuple(jorb_vma{0x1000}, 1, C_EXT));
  EXPECT_EQ(syms["_y"], std::make_tuple(jorb_vma{0x2000}, 2, C_STAT));
  EXPECT_EQ(syms["_f"], std::make_tuple(jorb_vma{0x1018}, 1, C_EXT));
  EXPECT_EQ(syms["_x"], std::make_tuple(jorb_vma{0x200c}, 2, C_EXT));
  EXPECT_EQ(syms["_longer_name_here"], std::make_tuple(jorb_vma{0x2014}, 2, C_EXT));

  // Absolute fields get the addresses; a pc-relative one the distance from
  // its section's start, which is what this format's code holds.
  const std::string text = contents_of(j, section_named(j, ".text"));
  ASSERT_GE(text.size(), 0x1au);
  EXPECT_EQ(get32(text, 1), 0x18u);
  EXPECT_EQ(get32(text, 6), 0x200cu);
  EXPECT_EQ(get32(text, 0xb), 0x2000u);
  EXPECT_EQ(get32(text, 0x10), 0x2014u);
  EXPECT_EQ(static_cast<unsigned char>(text[0x18]), 0xc3);
  const std::string data = contents_of(j, section_named(j, ".data"));
  ASSERT_EQ(data.size(), 0x18u);
  EXPECT_EQ(get32(data, 0), 5u);
  EXPECT_EQ(get32(data, 4), 0x1000u);
  EXPECT_EQ(get32(data, 8), 0x1018u);
  EXPECT_EQ(get32(data, 0xc), 7u);
  EXPECT_EQ(get32(data, 0x10), 0x1018u);
  EXPECT_EQ(get32(data, 0x14), 0x11223344u);
  // A final link keeps no relocations.
  for (asection *s = j->sections; s != nullptr; s = s->next) EXPECT_EQ(s->reloc_count, 0u) << s->name;

  const std::string ro = readobj(out, "--symbols --section-data");
  EXPECT_EQ(ro.find("warning"), std::string::npos) << ro;
  EXPECT_NE(ro.find("Name: _longer_name_here\n    Value: 8212"), std::string::npos) << ro;
  EXPECT_NE(ro.find("Name: _main\n    Value: 4096"), std::string::npos) << ro;
}

TEST_F(CoffLink, RelocatableLinkAndLinkingItAgain) {
  const std::string a = assemble(first_source, "a"), b = assemble(second_source, "b");
  std::string partial;
  {
    CoffLinker l(true);
    ASSERT_TRUE(l.add(a, "a.o"));
    ASSERT_TRUE(l.add(b, "b.o"));
    l.layout({{".text", 0}, {".data", 0}, {".bss", 0}});
    ASSERT_TRUE(l.link()) << jorb_errmsg(jorb_get_error());
    partial = l.finish();
  }
  // The relocations are kept, moved with their sections and pointing at
  // the output's symbols, whose indexes llvm-readobj resolves.
  const std::string ro = readobj(partial, "-r --symbols");
  EXPECT_EQ(ro.find("warning"), std::string::npos) << ro;
  const std::string relocs = ro.substr(ro.find("Relocations ["), ro.find("Symbols [") - ro.find("Relocations ["));
  EXPECT_EQ("Relocations [\n"
              "  Section (1) .text {\n"
              "    0x1 IMAGE_REL_I386_REL32 _f (15)\n"
              "    0x6 IMAGE_REL_I386_DIR32 _x (16)\n"
              "    0xB IMAGE_REL_I386_DIR32 _y (7)\n"
              "    0x10 IMAGE_REL_I386_DIR32 _longer_name_here (14)\n"
              "  }\n"
              "  Section (2) .data {\n"
              "    0x4 IMAGE_REL_I386_DIR32 _main (6)\n"
              "    0x8 IMAGE_REL_I386_DIR32 _f (15)\n"
              "    0x10 IMAGE_REL_I386_DIR32 _f (15)\n"
              "  }\n"
              "]\n",
              relocs);

  // Linked again on its own it gives the bytes of the direct link.
  std::string direct, twice;
  {
    CoffLinker l;
    ASSERT_TRUE(l.add(a, "a.o"));
    ASSERT_TRUE(l.add(b, "b.o"));
    l.layout({{".text", 0x1000}, {".data", 0x2000}, {".bss", 0x3000}});
    ASSERT_TRUE(l.link());
    direct = l.finish();
  }
  {
    CoffLinker l;
    ASSERT_TRUE(l.add(partial, "partial.o"));
    l.layout({{".text", 0x1000}, {".data", 0x2000}, {".bss", 0x3000}});
    ASSERT_TRUE(l.link()) << jorb_errmsg(jorb_get_error());
    twice = l.finish();
  }
  jorb *d = open_image(direct, "direct.o"), *t = open_image(twice, "twice.o");
  ASSERT_NE(d, nullptr);
  ASSERT_NE(t, nullptr);
  Closer cd{d}, ct{t};
  for (const char *name : {".text", ".data"})
    EXPECT_EQ(contents_of(d, section_named(d, name)), contents_of(t, section_named(t, name))) << name;
  auto ds = native_symbols(d), ts = native_symbols(t);
  for (const char *name : {"_main", "_f", "_x", "_y", "_longer_name_here"}) EXPECT_EQ(ds[name], ts[name]) << name;
}

// ---------------------------------------------------------------------------
// Hand-made inputs.

// The output's symbol table as raw entries.
struct RawTable {
  std::string file;
  std::uint32_t symptr = 0, count = 0;
  explicit RawTable(std::string f) : file(std::move(f)) {
    symptr = get32(file, 8);
    count = get32(file, 12);
  }
  std::string entry(std::uint32_t i) const { return file.substr(symptr + 18 * i, 18); }
  std::string name(std::uint32_t i) const {
    std::string e = entry(i);
    if (get32(e, 0) != 0) return std::string(e.c_str(), strnlen(e.c_str(), 8));
    return std::string(file.c_str() + symptr + 18 * count + get32(e, 4));
  }
  std::uint32_t value(std::uint32_t i) const { return get32(entry(i), 8); }
  int scnum(std::uint32_t i) const { return static_cast<std::int16_t>(get16(entry(i), 12)); }
  unsigned type(std::uint32_t i) const { return get16(entry(i), 14); }
  unsigned sclass(std::uint32_t i) const { return static_cast<unsigned char>(entry(i)[16]); }
  unsigned numaux(std::uint32_t i) const { return static_cast<unsigned char>(entry(i)[17]); }
  // Index of the symbol NAME, or count when absent.
  std::uint32_t find(const std::string &n, std::uint32_t from = 0) const {
    for (std::uint32_t i = from; i < count; i += 1 + numaux(i))
      if (name(i) == n) return i;
    return count;
  }
  // The name of every symbol entry in order; the globals written from the
  // link's table, which come in its order, sorted.
  std::vector<std::string> names(std::size_t globals = 0) const {
    std::vector<std::string> out;
    for (std::uint32_t i = 0; i < count; i += 1 + numaux(i)) out.push_back(name(i));
    if (globals <= out.size()) std::sort(out.end() - static_cast<long>(globals), out.end());
    return out;
  }
};

constexpr unsigned T_INT = 4, T_STRUCT = 8;

// An input with .text and .data of 8 bytes each, and their section
// symbols when asked.
Image two_sections(bool section_symbols = false) {
  Image im;
  im.sections.emplace_back(".text", STYP_TEXT, 0, std::string(8, '\x90'));
  im.sections.emplace_back(".data", STYP_DATA, 0, std::string(8, '\0'));
  if (section_symbols) {
    im.sym(".text", 0, 1, T_NULL, C_STAT, 1);
    im.aux(Image::aux_section(8, 0, 0));
    im.sym(".data", 0, 2, T_NULL, C_STAT, 1);
    im.aux(Image::aux_section(8, 0, 0));
  }
  return im;
}

// A structure tag with members a and b, then a global variable of that
// structure in .data; the variable's aux entry names the tag.
void add_struct(Image &im, const char *variable) {
  const auto tag = static_cast<std::uint32_t>(im.symbols.size());
  im.sym("_s", 0, N_DEBUG, T_STRUCT, C_STRTAG, 1);
  im.aux(Image::aux_fcn(0, 8, 0, tag + 6));
  im.sym("a", 0, N_ABS, T_INT, C_MOS);
  im.sym("b", 4, N_ABS, T_INT, C_MOS);
  im.sym(".eos", 8, N_ABS, T_NULL, C_EOS, 1);
  im.aux(Image::aux_lnno(0, 8, tag));
  im.sym(variable, 0, 2, T_STRUCT, C_EXT, 1);
  im.aux(Image::aux_lnno(0, 8, tag));
}

TEST_F(CoffLink, SameTagsAreMerged) {
  Image a = two_sections(true), b = two_sections(true);
  add_struct(a, "_v1");
  add_struct(b, "_v2");
  CoffLinker l;
  ASSERT_TRUE(l.add(a.build(), "a.o"));
  ASSERT_TRUE(l.add(b.build(), "b.o"));
  l.layout({{".text", 0x100}, {".data", 0x200}});
  ASSERT_TRUE(l.link()) << jorb_errmsg(jorb_get_error());
  RawTable t(l.finish());
  // One definition; the second variable's tag index names it.
  EXPECT_EQ(t.names(2), (std::vector<std::string>{".text", ".data", "_s", "a", "b", ".eos", ".text", ".data", "_v1",
                                                 "_v2"}));
  const std::uint32_t s = t.find("_s");
  EXPECT_EQ(get32(t.entry(s + 1), 12), t.find(".eos") + 2) << "end index";
  EXPECT_EQ(get32(t.entry(t.find(".eos") + 1), 0), s);
  EXPECT_EQ(get32(t.entry(t.find("_v1") + 1), 0), s);
  EXPECT_EQ(get32(t.entry(t.find("_v2") + 1), 0), s);
  EXPECT_EQ(t.value(t.find("_v2")), 0x208u);

  // A different member list is a definition of its own.
  Image c = two_sections(true);
  add_struct(c, "_v3");
  c.symbols[6][0] = 'z';
  CoffLinker l2;
  ASSERT_TRUE(l2.add(a.build(), "a.o"));
  ASSERT_TRUE(l2.add(c.build(), "c.o"));
  l2.layout({{".text", 0}, {".data", 0}});
  ASSERT_TRUE(l2.link());
  RawTable t2(l2.finish());
  EXPECT_EQ(t2.names(2), (std::vector<std::string>{".text", ".data", "_s", "a", "b", ".eos", ".text", ".data", "_s",
                                                  "z", "b", ".eos", "_v1", "_v3"}));
  EXPECT_EQ(get32(t2.entry(t2.find("_v3") + 1), 0), t2.find("_s", t2.find("_s") + 2));
}

TEST_F(CoffLink, FileSymbolsFormAChain) {
  Image a = two_sections(), b = two_sections();
  a.sym(".file", 0, N_DEBUG, T_NULL, C_FILE, 1);
  a.aux(Image::aux_name("a.c"));
  a.sym("_ga", 0, 2, T_INT, C_EXT);
  b.sym(".file", 0, N_DEBUG, T_NULL, C_FILE, 1);
  b.aux(Image::aux_name("b.c"));
  b.sym("_gb_ninechr", 4, 2, T_INT, C_EXT);
  b.sym("_abcdefg", 0, 1, T_NULL, C_EXT);
  CoffLinker l;
  ASSERT_TRUE(l.add(a.build(), "a.o"));
  ASSERT_TRUE(l.add(b.build(), "b.o"));
  l.layout({{".text", 0}, {".data", 0x40}});
  ASSERT_TRUE(l.link());
  RawTable t(l.finish());
  ASSERT_EQ(t.count, 7u);
  // a.c names b.c, b.c the first global.
  EXPECT_EQ(t.value(0), 2u);
  EXPECT_EQ(t.value(2), 4u);
  EXPECT_EQ(t.entry(1).substr(0, 3), "a.c");
  EXPECT_EQ(t.entry(3).substr(0, 3), "b.c");
  // Eight characters stay in the entry, nine go to the string table.
  const std::uint32_t eight = t.find("_abcdefg"), nine = t.find("_gb_ninechr");
  ASSERT_LT(eight, t.count);
  ASSERT_LT(nine, t.count);
  EXPECT_EQ(t.entry(eight).substr(0, 8), "_abcdefg");
  EXPECT_EQ(get32(t.entry(nine), 0), 0u);
  EXPECT_EQ(get32(t.entry(nine), 4), 4u);
  EXPECT_EQ(t.value(nine), 0x4cu);
}

TEST_F(CoffLink, StrippingAndDiscarding) {
  Image a = two_sections();
  a.sym(".Lloc", 1, 1, T_NULL, C_STAT);
  a.sym(".Lext", 2, 1, T_NULL, C_EXT);
  a.sym("_keep", 3, 1, T_NULL, C_STAT);
  a.sym("_used", 4, 2, T_NULL, C_STAT);
  a.sym("_gone", 5, 2, T_NULL, C_STAT);
  a.sections[0].relocs.push_back({0, 3, 6});
  {
    // Local labels go, a global of the same form stays.
    CoffLinker l;
    l.info().discard = discard_l;
    ASSERT_TRUE(l.add(a.build(), "a.o"));
    l.layout({{".text", 0}, {".data", 0}});
    ASSERT_TRUE(l.link());
    EXPECT_EQ(RawTable(l.finish()).names(), (std::vector<std::string>{"_keep", "_used", "_gone", ".Lext"}));
  }
  {
    // A relocatable link stripping everything keeps what a relocation uses.
    CoffLinker l(true);
    l.info().strip = strip_all;
    ASSERT_TRUE(l.add(a.build(), "a.o"));
    l.layout({{".text", 0}, {".data", 0}});
    ASSERT_TRUE(l.link());
    const std::string out = l.finish();
    RawTable t(out);
    EXPECT_EQ(t.names(), (std::vector<std::string>{"_used"}));
    // The relocation now names it by its new index.
    jorb *j = open_image(out, "out.o");
    ASSERT_NE(j, nullptr);
    Closer c{j};
    std::vector<asymbol *> syms = symbols_of(j);
    std::vector<arelent *> rel = relocs_of(j, section_named(j, ".text"), syms.data());
    ASSERT_EQ(rel.size(), 1u);
    EXPECT_STREQ((*rel[0]->sym_ptr_ptr)->name, "_used");
  }
  {
    // Keeping some names.
    CoffLinker l;
    l.info().strip = strip_some;
    l.info().keep_hash = l.harness().names({"_gone", ".Lext"});
    ASSERT_TRUE(l.add(a.build(), "a.o"));
    l.layout({{".text", 0}, {".data", 0}});
    ASSERT_TRUE(l.link());
    EXPECT_EQ(RawTable(l.finish()).names(), (std::vector<std::string>{"_gone", ".Lext"}));
  }
  {
    // A task link makes the globals static.
    CoffLinker l;
    l.info().task_link = true;
    ASSERT_TRUE(l.add(a.build(), "a.o"));
    l.layout({{".text", 0}, {".data", 0}});
    ASSERT_TRUE(l.link());
    RawTable t(l.finish());
    EXPECT_EQ(t.sclass(t.find(".Lext")), static_cast<unsigned>(C_STAT));
  }
}

TEST_F(CoffLink, LineNumbersOfAStrippedFunction) {
  constexpr unsigned T_FCN_INT = 0x24;
  Image a = two_sections();
  a.sym("_f1", 0, 1, T_FCN_INT, C_STAT, 1);
  a.aux(Image::aux_fcn(0, 4, 0, 0));
  a.sym("_f2", 4, 1, T_FCN_INT, C_STAT, 1);
  a.aux(Image::aux_fcn(0, 4, 0, 0));
  a.sections[0].lines = {{0, 0}, {1, 10}, {2, 11}, {2, 0}, {5, 20}};
  CoffLinker l;
  l.info().strip = strip_some;
  l.info().keep_hash = l.harness().names({"_f2"});
  ASSERT_TRUE(l.add(a.build(), "a.o"));
  l.layout({{".text", 0x400}, {".data", 0x500}});
  ASSERT_TRUE(l.link());
  const std::string out = l.finish();
  RawTable t(out);
  ASSERT_EQ(t.names(), (std::vector<std::string>{"_f2"}));
  // The kept function's entries follow directly, and its aux entry points
  // at the first of them.
  // The first section header follows the file and optional headers.
  const std::uint32_t lnnoptr = get32(out, 20 + 28 + 28);
  ASSERT_EQ(get16(out, 20 + 28 + 34), 2u);
  EXPECT_EQ(get32(out, lnnoptr), 0u) << "function entry: symbol 0";
  EXPECT_EQ(get16(out, lnnoptr + 4), 0u);
  EXPECT_EQ(get32(out, lnnoptr + 6), 0x405u);
  EXPECT_EQ(get16(out, lnnoptr + 10), 20u);
  EXPECT_EQ(get32(t.entry(1), 8), lnnoptr);
}

TEST_F(CoffLink, ArchiveMembers) {
  Image main_obj = two_sections(), defines_x = two_sections(), defines_c = two_sections();
  main_obj.sym("_x", 0, N_UNDEF, T_NULL, C_EXT);
  main_obj.sym("_c", 16, N_UNDEF, T_NULL, C_EXT);
  defines_x.sym("_x", 4, 2, T_INT, C_EXT);
  defines_c.sym("_c", 0, 2, T_INT, C_EXT);
  const std::string archive = link_test::archive_with_map(
      {{"x.o", defines_x.build(), {"_x"}}, {"c.o", defines_c.build(), {"_c"}}});
  CoffLinker l;
  ASSERT_TRUE(l.add(main_obj.build(), "main.o"));
  ASSERT_TRUE(l.add(archive, "lib.a")) << jorb_errmsg(jorb_get_error());
  // An undefined symbol pulls its member in, a common one does not.
  EXPECT_EQ(l.harness().log_text(), "include x.o for _x\n");
  EXPECT_EQ(l.harness().state("_x"), "defined");
  EXPECT_EQ(l.harness().state("_c"), "common");
}

TEST_F(CoffLink, TypeChanges) {
  constexpr unsigned T_FCN_INT = 0x24, T_FCN = 0x20;
  Image ref = two_sections(), same = two_sections(), other = two_sections();
  ref.sym("_fn", 0, N_UNDEF, T_FCN_INT, C_EXT);
  same.sym("_fn", 0, 1, T_FCN, C_EXT);
  other.sym("_fn", 0, 1, T_INT, C_EXT);
  {
    CollectMessages collect;
    CoffLinker l;
    ASSERT_TRUE(l.add(ref.build(), "a.o"));
    ASSERT_TRUE(l.add(same.build(), "b.o"));
    EXPECT_EQ(messages(), "");
    auto *h = reinterpret_cast<coff_link_hash_entry *>(l.harness().lookup("_fn"));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->type, T_FCN_INT);
  }
  CollectMessages collect;
  CoffLinker l;
  ASSERT_TRUE(l.add(ref.build(), "a.o"));
  ASSERT_TRUE(l.add(other.build(), "b.o"));
  EXPECT_EQ(messages(), "Warning: type of symbol `_fn' changed from 36 to 4 in " + l.dir().file("b.o") + "\n");
}

TEST_F(CoffLink, CommonSymbolsAndRelocationOrders) {
  // The contents hold the common's size, which its address replaces.
  Image a = two_sections();
  a.sections[0].data = std::string("\x08\0\0\0\x90\x90\x90\x90", 8);
  a.sym("_com", 8, N_UNDEF, T_NULL, C_EXT);
  a.sections[0].relocs.push_back({0, 0, 6});
  a.sections.emplace_back(".bss", STYP_BSS, 0);
  a.sections.back().size = 4;
  {
    CoffLinker l;
    ASSERT_TRUE(l.add(a.build(), "a.o"));
    l.layout({{".text", 0x100}, {".data", 0x200}, {".bss", 0x300}});
    ASSERT_TRUE(l.link()) << jorb_errmsg(jorb_get_error());
    const std::string out = l.finish();
    RawTable t(out);
    EXPECT_EQ(t.value(t.find("_com")), 0x304u);
    EXPECT_EQ(get32(out, get32(out, 20 + 28 + 20)), 0x304u);
  }
  {
    // A relocation asked for by the script, against a symbol defined later
    // in the table: its index is filled in after the globals.
    CoffLinker l(true);
    ASSERT_TRUE(l.add(a.build(), "a.o"));
    l.layout({{".text", 0}, {".data", 0}, {".bss", 0}});
    l.reloc_order(".data", 4, JORB_RELOC_32, "_com", 0x10);
    ASSERT_TRUE(l.link()) << jorb_errmsg(jorb_get_error());
    const std::string out = l.finish();
    const std::string ro = readobj(out, "-r");
    EXPECT_NE(ro.find("Section (2) .data {\n    0x4 IMAGE_REL_I386_DIR32 _com"), std::string::npos) << ro;
    jorb *j = open_image(out, "out.o");
    ASSERT_NE(j, nullptr);
    Closer c{j};
    EXPECT_EQ(get32(contents_of(j, section_named(j, ".data")), 4), 0x10u);
  }
  {
    // The format has no relocation against a section.
    CollectMessages collect;
    CoffLinker l(true);
    ASSERT_TRUE(l.add(a.build(), "a.o"));
    l.layout({{".text", 0}, {".data", 0}, {".bss", 0}});
    l.reloc_order(".data", 0, JORB_RELOC_32, nullptr, 0, true);
    EXPECT_FALSE(l.link());
    EXPECT_EQ(messages(), l.dir().file("out.o") + ": a relocation against section `.data' cannot be written in a COFF link\n");
  }
}

TEST_F(CoffLink, DamagedInputsFailTheLink) {
  struct Case {
    const char *what;
    void (*damage)(Image &);
    std::string message;
  };
  const Case cases[] = {
      {"symbol index past the table", [](Image &im) { im.sections[0].relocs.push_back({0, 1, 6}); },
       "a.o: illegal symbol index 1 in relocs\n"},
      {"relocation outside its section", [](Image &im) { im.sections[0].relocs.push_back({6, 0, 6}); },
       "a.o: bad reloc address 0x6 in section `.text'\n"},
      {"relocations without contents",
       [](Image &im) {
         im.sections.emplace_back(".bss", STYP_BSS | 0, 0);
         im.sections.back().size = 4;
         im.sections.back().relocs.push_back({0, 0, 6});
       },
       "a.o: relocs in section `.bss', but it has no contents\n"},
      {"tag ending outside the table",
       [](Image &im) {
         im.sym("_t", 0, N_DEBUG, T_STRUCT, C_STRTAG, 1);
         im.aux(Image::aux_fcn(0, 8, 0, 99));
       },
       "a.o: symbol 1: tag definition ends outside the symbol table\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Image im = two_sections();
    im.sym("_g", 0, 1, T_NULL, C_EXT);
    c.damage(im);
    CollectMessages collect;
    CoffLinker l;
    ASSERT_TRUE(l.add(im.build(), "a.o"));
    l.layout({{".text", 0}, {".data", 0}, {".bss", 0}});
    EXPECT_FALSE(l.link());
    std::string m = messages();
    const std::string dir = l.dir().path() + "/";
    for (std::size_t at; (at = m.find(dir)) != std::string::npos;) m.erase(at, dir.size());
    EXPECT_EQ(m, c.message);
  }
  // Aux entries claimed past the table's end refuse the input at once.
  Image im = two_sections();
  im.sym("_g", 0, 1, T_NULL, C_EXT, 3);
  CollectMessages collect;
  CoffLinker l;
  EXPECT_FALSE(l.add(im.build(), "a.o"));
}

// Damaged copies of a real object linked with a good one: the link ends,
// well or with an error, and never reads or writes out of bounds.
TEST_F(CoffLink, Fuzz) {
  const std::string a = assemble(first_source, "a"), b = assemble(second_source, "b");
  std::mt19937 rng(21);
  CollectMessages quiet;
  int linked = 0, refused = 0;
  for (int round = 0; round < 300; round++) {
    std::string bad = a;
    if (round % 5 == 4) {
      bad.resize(std::uniform_int_distribution<std::size_t>(0, bad.size() - 1)(rng));
    } else {
      for (int i = 0; i < 6; i++)
        bad[std::uniform_int_distribution<std::size_t>(0, bad.size() - 1)(rng)] = static_cast<char>(rng());
    }
    CoffLinker l(round % 2 == 1);
    if (!l.add(bad, "bad.o") || !l.add(b, "b.o")) {
      refused++;
      continue;
    }
    l.layout({{".text", 0x1000}, {".data", 0x2000}, {".bss", 0x3000}});
    if (l.link())
      linked++;
    else
      refused++;
  }
  EXPECT_GT(linked, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
