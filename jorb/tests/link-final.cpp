// The generic final link: S-record, raw-binary and object inputs with an
// archive linked into one S-record image, the output symbol table with the
// strip and discard rules, fill patterns, relocation orders of a
// relocatable link and the failures they report.
#include "link-harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <string>
#include <vector>

namespace {

using link_test::Harness;

// The test object format writing relocations as a relocatable output: two
// relocation descriptions, one applied in place.
const reloc_howto_type howto16 = JORB_HOWTO(1, 0, 1, 16, false, 0, complain_overflow_bitfield, nullptr,
                                            "R_16", true, 0xffff, 0xffff, false);
// Not applied in place: the whole addend stays in the relocation and no overflow is checked,
// whereas howto16 stores it in the section's field and complains when it doesn't fit.
const reloc_howto_type howto32 = JORB_HOWTO(2, 0, 2, 32, false, 0, complain_overflow_dont, nullptr,
                                            "R_32", false, 0, 0xffffffff, false);

// Null for any other code is how the output says it cannot express a relocation;
// RelocationFailures relies on this with JORB_RELOC_8.
const reloc_howto_type *lookup_howto(jorb *, jorb_reloc_code_real_type code) {
  if (code == JORB_RELOC_16) return &howto16;
  if (code == JORB_RELOC_32) return &howto32;
  return nullptr;
}

// A copy of the archive tests' vector, changed before it becomes const. Its generic link slots are
// what final_link() reaches for object outputs.
const jorb_target object_vec = [] {
  jorb_target t = ar_test::coff_ar_vec;
  t.name = "test-link";
  t.reloc_type_lookup = lookup_howto;
  jorb_generic_link_slots(t);
  return t;
}();

// Symbol S-records in archives with a "/" map.
const jorb_target srec_ar_vec = [] {
  jorb_target t = jorb_symbolsrec_vec;
  t.name = "symbolsrec-ar";
  jorb_set_coff_archive_slots(t);
  return t;
}();

const jorb_target *const vectors[] = {&object_vec, &jorb_srec_vec, &jorb_symbolsrec_vec, &srec_ar_vec,
                                      &jorb_binary_vec, nullptr};

// Symbol-S-record text of DATA at LMA with global symbols at given values.
std::string symbolsrec(const char *name, jorb_vma lma, const std::string &data,
                       const std::vector<std::pair<const char *, jorb_vma>> &syms) {
  jorb *j = fmt_test::memory_output(&jorb_symbolsrec_vec, name);
  asection *s = fmt_test::add_section(j, ".data", lma, data);
  EXPECT_TRUE(fmt_test::fill_section(j, s, data));
  s->output_section = s;
  std::vector<asymbol *> table;
  for (const auto &[n, v] : syms) {
    asymbol *sym = jorb_make_empty_symbol(j);
    sym->name = n;
    // Symbols are kept relative to their section: 0x1000 in a section at 0x1000 is stored as 0.
    sym->value = v - lma;
    sym->section = s;
    sym->flags = SYM_GLOBAL;
    table.push_back(sym);
  }
  // The terminator is not part of the count, which is taken from syms. The table stays alive until
  // the text is written.
  table.push_back(nullptr);
  EXPECT_TRUE(jorb_set_symtab(j, table.data(), static_cast<unsigned int>(syms.size())));
  EXPECT_TRUE(jorb_make_readable(j));
  std::string text = fmt_test::memory_bytes(j);
  jorb_close(j);
  return text;
}

// A test object with sections and symbols (section indexes or the special
// values of the format).
std::string object(const std::vector<jorb_test::Section> &sections,
                   const std::vector<jorb_test::Symbol> &symbols) {
  std::vector<jorb_byte> img = jorb_test::build_image(false, sections, symbols);
  return std::string(img.begin(), img.end());
}

std::string names_of(jorb *j) {
  std::vector<std::string> names;
  for (unsigned int i = 0; i < j->symcount; i++)
    names.push_back(j->outsymbols[i]->name ? j->outsymbols[i]->name : "(null)");
  // Sorted so that the expected lists do not depend on the order in which the linker writes
  // symbols.
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string &n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

// Fixture for a link run by hand. A test opens inputs with input(), makes the output with start(),
// feeds symbols to link_, creates sections with output_section(), and lays them out with place()
// and fill() before final_link() runs. Inputs and output belong to the fixture and are closed in
// TearDown. start() overwrites out_ and link_, so a test that links more than once must free both
// first and set them to null, or TearDown would free them again.
class LinkFinal : public ::testing::Test {
 protected:
  void SetUp() override { fmt_test::use_vectors(vectors, &object_vec); }
  void TearDown() override {
    delete link_;
    for (jorb *j : inputs_) jorb_close(j);
    if (out_ != nullptr) jorb_close_all_done(out_);
  }

  // Takes charge of the opened input, so tests must not close it. A target asks for one format by
  // name; without it the bytes decide. Returns null, with the failure recorded, when the input is
  // not recognised.
  jorb *input(const std::string &bytes, const char *name, const char *target = nullptr) {
    jorb *j = fmt_test::recognised(bytes, name, target);
    EXPECT_NE(j, nullptr) << name << ": " << jorb_errmsg(jorb_get_error());
    if (j != nullptr) inputs_.push_back(j);
    return j;
  }
  void start(const jorb_target *vec, const char *name) {
    out_ = fmt_test::memory_output(vec, name);
    ASSERT_NE(out_, nullptr);
    link_ = new Harness(out_);
  }
  asection *output_section(const char *name, jorb_vma vma, jorb_size_type size,
                           flagword flags = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS) {
    asection *s = jorb_make_section(out_, name);
    s->flags = flags;
    s->vma = s->lma = vma;
    s->_raw_size = s->_cooked_size = size;
    return s;
  }
  // Places an input section at OFFSET of OS, as the linker's layout does.
  void place(asection *os, asection *is, jorb_vma offset) {
    // Placement is recorded twice: in the input section, where addresses are worked out from it,
    // and in the link order, which drives the copying of contents. Both must agree on the offset.
    is->output_section = os;
    is->output_offset = offset;
    is->_cooked_size = is->_raw_size;
    jorb_link_order *o = jorb_new_link_order(out_, os);
    ASSERT_NE(o, nullptr);
    o->type = jorb_indirect_link_order;
    o->offset = offset;
    o->size = is->_raw_size;
    o->u.indirect.section = is;
  }
  jorb_link_order *fill(asection *os, jorb_vma offset, jorb_size_type size, const std::string &pattern) {
    jorb_link_order *o = jorb_new_link_order(out_, os);
    o->type = jorb_data_link_order;
    o->offset = offset;
    o->size = size;
    // A list never moves its elements, so the pointer taken next stays valid as further patterns
    // are added; a vector could relocate short strings together with their bytes.
    patterns_.push_back(pattern);
    o->u.data.contents = reinterpret_cast<jorb_byte *>(patterns_.back().data());
    o->u.data.size = static_cast<unsigned int>(pattern.size());
    return o;
  }
  // Goes through the output's vector, so the format given to start() also chooses the linker.
  bool final_link() { return out_->xvec->_jorb_final_link(out_, &link_->info); }

  jorb *out_ = nullptr;
  Harness *link_ = nullptr;
  std::vector<jorb *> inputs_;
  std::list<std::string> patterns_;  // the orders point into them
};

TEST_F(LinkFinal, SrecordBinaryObjectAndArchiveLinkIntoOneImage) {
  start(&jorb_symbolsrec_vec, "image");
  jorb *boot = input(symbolsrec("boot", 0x1000, "BOOT", {{"boot", 0x1000}}), "boot.srec", "symbolsrec");
  jorb *logo = input("LOGO", "logo.bin", "binary");
  // Here needed is a plain undefined symbol and optional a weak one; the archive below defines
  // both.
  jorb *main = input(object({{".text", SEC_HAS_CONTENTS | SEC_LOAD | SEC_ALLOC, 0, {0x4d, 0x41, 0x49, 0x4e}}},
                            {{"main", 0, 0, SYM_GLOBAL},
                             {"needed", 0, jorb_test::SEC_UNDEF, 0},
                             {"optional", 0, jorb_test::SEC_UNDEF, SYM_WEAK}}),
                     "main.o");
  jorb *lib = ar_test::archive_in_memory(link_test::archive_with_map(
      {{"needed.srec", symbolsrec("needed.srec", 0x2000, "NEED", {{"needed", 0x2000}}), {"needed"}},
       {"optional.srec", symbolsrec("optional.srec", 0x3000, "OPTI", {{"optional", 0x3000}}),
        {"optional"}}}),
      "symbolsrec-ar");
  ASSERT_NE(lib, nullptr);
  inputs_.push_back(lib);

  // The archive comes last, when needed is already undefined. A weak reference does not pull in a
  // member, so the log names needed.srec alone.
  for (jorb *j : {boot, logo, main, lib})
    ASSERT_TRUE(link_->add_symbols(j)) << jorb_get_filename(j) << ": " << jorb_errmsg(jorb_get_error());
  EXPECT_EQ(link_->log_text(), "include needed.srec for needed\n");
  ASSERT_EQ(link_->members.size(), 1u);
  jorb *needed = link_->members[0];

  asection *text = output_section(".text", 0x1000, 20);
  place(text, boot->sections, 0);
  place(text, logo->sections, 4);
  place(text, main->sections, 8);
  place(text, needed->sections, 12);
  fill(text, 16, 4, "\xee");
  jorb_set_start_address(out_, 0x1000);
  ASSERT_TRUE(final_link()) << jorb_errmsg(jorb_get_error());
  EXPECT_EQ(out_->outsymbols[out_->symcount], nullptr);
  ASSERT_TRUE(jorb_make_readable(out_));

  // Read back: one section of all the bytes, and the symbols at their
  // final addresses (S-record symbols are absolute).
  jorb *image = fmt_test::recognised(fmt_test::memory_bytes(out_), "image", "symbolsrec");
  ASSERT_NE(image, nullptr);
  inputs_.push_back(image);
  ASSERT_EQ(image->section_count, 1u);
  EXPECT_EQ(image->sections->vma, 0x1000u);
  EXPECT_EQ(fmt_test::contents_of(image, image->sections), "BOOTLOGOMAINNEED\xee\xee\xee\xee");
  std::vector<std::string> syms;
  // main is 0x1000 + 8 from its place in .text, and logo.bin spans 0x1004 to 0x1008. needed keeps
  // 0x2000 although its bytes land at 0x100c, being absolute, and the weak optional, left
  // undefined, ends as 0.
  for (asymbol *s : fmt_test::symbols_of(image)) syms.push_back(std::string(s->name) + "=" + link_test::hex(s->value));
  std::sort(syms.begin(), syms.end());
  EXPECT_EQ(syms, (std::vector<std::string>{"_binary_logo_bin_end=0x1008", "_binary_logo_bin_size=0x4",
                                            "_binary_logo_bin_start=0x1004", "boot=0x1000", "main=0x1008",
                                            "needed=0x2000", "optional=0"}));
}

TEST_F(LinkFinal, FillPatterns) {
  struct Case {
    std::string pattern;
    jorb_size_type size;
    std::string bytes;
  };
  // Ten bytes from a four-byte pattern are two whole copies and its first two bytes; a pattern
  // longer than the order is cut. A zero byte needs the count constructor, as a literal would end
  // up empty.
  const Case cases[] = {{"\xab\xcd\xef\x01", 10, "\xab\xcd\xef\x01\xab\xcd\xef\x01\xab\xcd"},
                        {std::string(1, '\0'), 10, std::string(10, '\0')},
                        {"0123456789AB", 10, "0123456789"},
                        {"", 3, std::string(3, '\0')},
                        {"xy", 0, ""}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bytes);
    start(&jorb_binary_vec, "fill.bin");
    asection *data = output_section(".data", 0, c.size == 0 ? 1 : c.size);
    jorb_link_order *o = fill(data, 0, c.size, c.pattern);
    if (c.pattern.empty()) o->u.data.contents = nullptr;
    ASSERT_TRUE(_jorb_default_link_order(out_, &link_->info, data, o));
    ASSERT_TRUE(jorb_make_readable(out_));
    EXPECT_EQ(fmt_test::memory_bytes(out_).substr(0, c.bytes.size()), c.bytes);
    // start() makes a new pair each round; the nulls keep TearDown from freeing these a second
    // time.
    delete link_;
    link_ = nullptr;
    jorb_close(out_);
    out_ = nullptr;
  }
}

TEST_F(LinkFinal, OutputSymbolArrayGrowsByDoublingAndEndsWithANull) {
  std::vector<jorb_test::Symbol> syms;
  for (int i = 0; i < 300; i++) syms.push_back({"l" + std::to_string(i), 0, jorb_test::SEC_ABS, SYM_LOCAL});
  jorb *in = input(object({}, syms), "many.o");
  start(&object_vec, "out.o");
  link_->add_input(in);
  jorb_size_type alloc = 0;
  ASSERT_TRUE(_jorb_generic_link_output_symbols(out_, in, &link_->info, &alloc));
  EXPECT_EQ(out_->symcount, 300u);
  // Room starts at 124 and doubles to 248 and then 496, the first size that holds 300.
  EXPECT_EQ(alloc, 496u);
  out_->symcount = 0;
  alloc = 0;
  in->outsymbols = nullptr;
  syms.resize(124);

  jorb *small = input(object({}, syms), "small.o");
  ASSERT_TRUE(_jorb_generic_link_output_symbols(out_, small, &link_->info, &alloc));
  EXPECT_EQ(alloc, 124u);
  delete link_;
  link_ = new Harness(out_);
  link_->add_input(small);
  ASSERT_TRUE(final_link());
  EXPECT_EQ(out_->symcount, 124u);
  // 124 symbols would fill the first allocation to its end, so the final link must find room for
  // the terminator at index 124.
  EXPECT_EQ(out_->outsymbols[124], nullptr);
}

// One input with a symbol of every kind the rules tell apart.
class LinkStripDiscard : public LinkFinal {
 protected:
  // Symbols are listed as name, value, section index and flags. .Lm sits in the mergeable section
  // and gone in one that link() does not place.
  jorb *every_kind() {
    constexpr flagword contents = SEC_HAS_CONTENTS | SEC_LOAD | SEC_ALLOC;
    return input(object({{".text", contents, 0, {1, 2, 3, 4}},
                         {".merge", contents | SEC_MERGE, 0, {5, 6}},
                         {".gone", contents, 0, {7}}},
                        {{"g", 0, 0, SYM_GLOBAL},
                         {"loc", 1, 0, SYM_LOCAL},
                         {".L1", 2, 0, SYM_LOCAL},
                         {".Lm", 0, 1, SYM_LOCAL},
                         {"gone", 0, 2, SYM_LOCAL},
                         {"absloc", 9, jorb_test::SEC_ABS, SYM_LOCAL},
                         {"dbg", 3, 0, SYM_DEBUGGING},
                         {"u", 0, jorb_test::SEC_UNDEF, 0}}),
                 "in.o");
  }
  // Places .text at 0 and .merge at 4 of a 6-byte output; .gone gets no output section, so its
  // symbol must be dropped in all the cases tested, even when the keep list names it. keep_hash is
  // set only for a non-empty keep.
  void link(jorb_link_strip strip, jorb_link_discard discard, bool relocatable,
            std::initializer_list<const char *> keep = {}) {
    jorb *in = every_kind();
    start(&object_vec, "out.o");
    link_->info.strip = strip;
    link_->info.discard = discard;
    link_->info.relocateable = relocatable;
    if (keep.size() != 0) link_->info.keep_hash = link_->names(keep);
    ASSERT_TRUE(link_->add_symbols(in));
    asection *text = output_section(".text", 0, 6);
    place(text, in->sections, 0);
    place(text, in->sections->next, 4);
    ASSERT_TRUE(final_link()) << jorb_errmsg(jorb_get_error());
  }
};

TEST_F(LinkStripDiscard, WhichSymbolsAreWritten) {
  struct Case {
    jorb_link_strip strip;
    jorb_link_discard discard;
    bool relocatable;
    std::initializer_list<const char *> keep;
    const char *names;
  };
  // discard_l drops both .L names. discard_sec_merge drops only .Lm, a local in a mergeable
  // section, and not in a relocatable link. discard_all takes the locals, absloc too, and leaves
  // global, undefined and debugging symbols. strip_debugger removes dbg; strip_some writes only
  // kept names, so u goes as well.
  const Case cases[] = {
      {strip_none, discard_none, false, {}, ".L1 .Lm absloc dbg g loc u"},
      {strip_none, discard_l, false, {}, "absloc dbg g loc u"},
      {strip_none, discard_sec_merge, false, {}, ".L1 absloc dbg g loc u"},
      {strip_none, discard_sec_merge, true, {}, ".L1 .Lm absloc dbg g loc u"},
      {strip_none, discard_all, false, {}, "dbg g u"},
      {strip_debugger, discard_none, false, {}, ".L1 .Lm absloc g loc u"},
      {strip_some, discard_none, false, {"g", "loc", "gone"}, "g loc"},
      {strip_all, discard_none, false, {}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.strip << "/" << c.discard << (c.relocatable ? " -r" : ""));
    link(c.strip, c.discard, c.relocatable, c.keep);
    EXPECT_EQ(names_of(out_), c.names);
    // The inputs pile up in inputs_ until TearDown; only the output and the harness are freed per
    // case.
    delete link_;
    link_ = nullptr;
    jorb_close_all_done(out_);
    out_ = nullptr;
  }
}

TEST_F(LinkStripDiscard, GlobalsTakeTheirLinkResultAndFileSymbolsAreMade) {
  link(strip_none, discard_none, false);
  delete link_;
  link_ = nullptr;
  jorb_close_all_done(out_);
  out_ = nullptr;

  // Again with a file symbol for the input, and a definition of "u" from
  // another input that has "g" as a common.
  jorb *other = input(object({{".data", SEC_HAS_CONTENTS | SEC_ALLOC, 0, {0, 0, 0, 0}}},
                             {{"u", 2, 0, SYM_GLOBAL}, {"c", 12, jorb_test::SEC_COM, SYM_GLOBAL}}),
                      "other.o");
  jorb *in = every_kind();
  start(&object_vec, "out.o");
  asection *text = output_section(".text", 0, 10);
  // Asks for a symbol named after each input file with a section placed in text: in.o and other.o.
  link_->info.create_object_symbols_section = text;
  ASSERT_TRUE(link_->add_symbols(in));
  ASSERT_TRUE(link_->add_symbols(other));
  place(text, in->sections, 0);
  place(text, in->sections->next, 4);
  place(text, other->sections, 6);
  ASSERT_TRUE(final_link());
  // discard is left as the harness sets it here, and the result matches the discard_sec_merge row
  // above: .L1 stays, .Lm goes. u appears once, though both inputs mention it.
  EXPECT_EQ(names_of(out_), ".L1 absloc c dbg g in.o loc other.o u");
  for (unsigned int i = 0; i < out_->symcount; i++) {
    asymbol *s = out_->outsymbols[i];
    std::string n = s->name;
    if (n == "u") {
      // The undefined u of in.o takes the section and value of its definition, still relative to
      // the input section.
      EXPECT_EQ(s->section, other->sections);
      EXPECT_EQ(s->value, 2u);
      EXPECT_TRUE(s->flags & SYM_GLOBAL);
    } else if (n == "c") {
      // Nothing allocates the common in this link, so it stays common and its value remains the
      // size, 12.
      EXPECT_TRUE(jorb_is_com_section(s->section));
      EXPECT_EQ(s->value, 12u);
    } else if (n == "in.o") {
      EXPECT_EQ(s->flags, SYM_LOCAL | SYM_FILE);
      EXPECT_EQ(s->section, in->sections);
    }
  }
}

TEST_F(LinkFinal, RelocationOrdersOfARelocatableLink) {
  jorb *in = input(object({{".data", SEC_HAS_CONTENTS | SEC_ALLOC, 0, {0, 0, 0, 0}}}, {{"g", 0, 0, SYM_GLOBAL}}),
                   "in.o");
  start(&object_vec, "out.o");
  link_->info.relocateable = 1;
  ASSERT_TRUE(link_->add_symbols(in));
  asection *data = output_section(".data", 0, 12);
  place(data, in->sections, 0);

  // The orders keep pointers to these, and the output that holds the orders lives on until
  // TearDown, after this body has ended.
  static jorb_link_order_reloc section_reloc, symbol_reloc;
  section_reloc = {JORB_RELOC_16, {}, 0x12345};
  section_reloc.u.section = data;
  symbol_reloc = {JORB_RELOC_32, {}, 0x40};
  symbol_reloc.u.name = "g";
  jorb_link_order *o1 = jorb_new_link_order(out_, data);
  o1->type = jorb_section_reloc_link_order;
  o1->offset = 4;
  o1->size = 2;
  o1->u.reloc.p = &section_reloc;
  jorb_link_order *o2 = jorb_new_link_order(out_, data);
  o2->type = jorb_symbol_reloc_link_order;
  o2->offset = 8;
  o2->size = 4;
  o2->u.reloc.p = &symbol_reloc;
  EXPECT_EQ(_jorb_count_link_order_relocs(data->link_order_head), 2u);

  ASSERT_TRUE(final_link()) << jorb_errmsg(jorb_get_error());
  // 0x12345 needs 17 bits, so R_16 overflows; this is reported through the callback and the link
  // still succeeds.
  EXPECT_EQ(link_->log_text(), "reloc_overflow .data R_16 0x12345 -:-:0\n");
  ASSERT_EQ(data->reloc_count, 2u);
  EXPECT_TRUE(data->flags & SEC_RELOC);
  arelent *r1 = data->orelocation[0];
  EXPECT_EQ(r1->address, 4u);
  EXPECT_EQ(r1->addend, 0u);  // applied in place
  EXPECT_EQ(*r1->sym_ptr_ptr, jorb_section_symbol(data));
  arelent *r2 = data->orelocation[1];
  EXPECT_EQ(r2->howto, &howto32);
  EXPECT_EQ(r2->addend, 0x40u);
  EXPECT_STREQ((*r2->sym_ptr_ptr)->name, "g");
  auto *sd = static_cast<jorb_test::tobj_section_data *>(data->used_by_jorb);
  ASSERT_NE(sd->contents, nullptr);
  // 0x12345 cut to 16 bits is 0x2345, stored low byte first.
  EXPECT_EQ(sd->contents[4], 0x45);  // the field holds the low bits
  EXPECT_EQ(sd->contents[5], 0x23);
}

TEST_F(LinkFinal, RelocationFailures) {
  jorb *in = input(object({{".data", SEC_HAS_CONTENTS | SEC_ALLOC, 0, {0, 0, 0, 0}}}, {}), "in.o");
  start(&object_vec, "out.o");
  link_->info.relocateable = 1;
  link_->info.strip = strip_all;
  ASSERT_TRUE(link_->add_symbols(in));
  asection *data = output_section(".data", 0, 8);
  // Sections are made before anything is written.
  asection *bare = output_section(".bare", 0x100, 4);
  place(data, in->sections, 0);
  static jorb_link_order_reloc gone;
  gone = {JORB_RELOC_32, {}, 0};
  // No input defines this name and strip_all writes no symbols, so the relocation has nothing to
  // attach to.
  gone.u.name = "stripped";
  jorb_link_order *o = jorb_new_link_order(out_, data);
  o->type = jorb_symbol_reloc_link_order;
  o->offset = 4;
  o->size = 4;
  o->u.reloc.p = &gone;
  EXPECT_FALSE(final_link());
  EXPECT_EQ(jorb_get_error(), jorb_error_bad_value);
  EXPECT_EQ(link_->log_text(), "unattached_reloc stripped -:-:0\n");

  // A code the output cannot express.
  gone.reloc = JORB_RELOC_8;
  data->reloc_count = 0;
  // lookup_howto returns null for JORB_RELOC_8, which must surface as a bad value.
  EXPECT_FALSE(_jorb_generic_reloc_link_order(out_, &link_->info, data, o));
  EXPECT_EQ(jorb_get_error(), jorb_error_bad_value);

  // Relocations of one back end cannot go into another's output.
  in->sections->reloc_count = 1;
  // The order below writes to bare, so the input section has to be moved there from data.
  in->sections->output_section = bare;
  in->sections->output_offset = 0;
  jorb_link_order order{};
  order.type = jorb_indirect_link_order;
  order.size = 4;
  order.u.indirect.section = in->sections;
  fmt_test::CollectMessages collect;
  EXPECT_FALSE(default_indirect_link_order(out_, &link_->info, bare, &order, true));
  EXPECT_EQ(jorb_get_error(), jorb_error_wrong_format);
  EXPECT_EQ(fmt_test::messages(), "Attempt to do relocateable link with test-link input and test-link output\n");
  // The input holds no relocations; the count was made up for this check and is undone before
  // TearDown closes the input.
  in->sections->reloc_count = 0;
}

TEST_F(LinkFinal, OrdersFromOtherLinkersFixUpTheInputsSymbols) {
  // The ELF final link copies input sections through the default order,
  // never having run the generic output of symbols.
  jorb *in = input(object({{".data", SEC_HAS_CONTENTS | SEC_ALLOC, 0, {9, 8, 7, 6}}}, {{"g", 0, 0, SYM_GLOBAL},
                                                                                       {"u", 0, jorb_test::SEC_UNDEF, 0}}),
                   "in.o");
  jorb *def = input(object({{".text", SEC_HAS_CONTENTS | SEC_ALLOC, 0, {1}}}, {{"u", 0, 0, SYM_GLOBAL}}), "def.o");
  start(&jorb_binary_vec, "out.bin");
  ASSERT_TRUE(link_->add_symbols(in));
  ASSERT_TRUE(link_->add_symbols(def));
  asection *data = output_section(".data", 0, 4);
  place(data, in->sections, 0);
  // Called without final_link(), so the symbols of in have not been through the generic symbol
  // output; the call itself has to resolve them.
  ASSERT_TRUE(_jorb_default_link_order(out_, &link_->info, data, data->link_order_head));
  ASSERT_TRUE(jorb_make_readable(out_));
  EXPECT_EQ(fmt_test::memory_bytes(out_), "\x09\x08\x07\x06");
  asymbol *u = in->outsymbols[1];
  EXPECT_STREQ(u->name, "u");
  // Resolved to def's own section, even though def was never placed in the output.
  EXPECT_EQ(u->section, def->sections);
}

}  // namespace
