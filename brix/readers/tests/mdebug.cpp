// The ECOFF symbolic-data reader on tables built in memory with the
// library's swap routines (this build has no ECOFF object vector): the
// first pass's minimal and partial symbols, the second pass's blocks,
// types, procedures and compressed lines, stabs embedded in the local
// symbols, and damaged counts and indexes that must stay inside the tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "brix/infrun/tests/cpu-board.h"
#include "brix/readers/mdebug.h"
#include "brix/targets.h"
#include "jorb/m68k/m68k.h"
#include "brix/reporting.h"
#include "brix/readers/tests/fixture.h"

namespace {

enum : unsigned { btInt = 6, btStruct = 12, btChar = 2 };

// One file's records as they are written.
struct file_tables {
  std::string name;
  std::vector<SYMR> syms;
  std::vector<std::string> sym_names;
  std::vector<std::uint32_t> aux;  // already in the file's byte order (big)
  std::vector<PDR> procs;
  std::vector<unsigned char> lines;
  int cline = 0;
  unsigned lang = 0;
};

struct mdebug_image {
  std::vector<file_tables> files;
  std::vector<EXTR> externals;
  std::vector<std::string> external_names;

  // The buffers the debug info points into.
  std::vector<unsigned char> ext_syms, ext_fdrs, ext_pdrs, ext_exts, lines;
  std::vector<AUXU> aux;
  std::string ss, ssext;
  ecoff_debug_info info{};

  static std::uint32_t tir(unsigned bt, unsigned tq0 = 0, unsigned tq1 = 0) {
    TIR t{};
    t.bt = bt;
    t.tq0 = tq0;
    t.tq1 = tq1;
    std::uint32_t out;
    mips_elf32_ecoff_debug_swap.swap_tir_out(1, &t, &out);
    return out;
  }
  static std::uint32_t rndx(unsigned rfd, unsigned index) {
    RNDXR r{};
    r.rfd = rfd;
    r.index = index;
    std::uint32_t out;
    mips_elf32_ecoff_debug_swap.swap_rndx_out(1, &r, &out);
    return out;
  }
  static std::uint32_t word(std::uint32_t v) {
    unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                          static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    std::uint32_t out;
    std::memcpy(&out, b, 4);
    return out;
  }

  void build(jorb *handle) {
    const ecoff_debug_swap &s = mips_elf32_ecoff_debug_swap;
    HDRR &h = info.symbolic_header;
    h = HDRR{};
    ss.clear();
    ext_syms.clear();
    ext_fdrs.clear();
    ext_pdrs.clear();
    lines.clear();
    aux.clear();
    long isym = 0, ipd = 0, iaux = 0, iline = 0;
    for (file_tables &f : files) {
      FDR fdr{};
      fdr.issBase = int(ss.size());
      std::string strings(1, '\0');
      fdr.rss = int(strings.size());
      strings += f.name + '\0';
      std::vector<SYMR> syms = f.syms;
      for (std::size_t i = 0; i < syms.size(); ++i) {
        syms[i].iss = f.sym_names[i].empty() ? 0 : int(strings.size());
        if (!f.sym_names[i].empty())
          strings += f.sym_names[i] + '\0';
      }
      ss += strings;
      fdr.cbSs = strings.size();
      fdr.isymBase = int(isym);
      fdr.csym = int(syms.size());
      for (const SYMR &r : syms) {
        std::size_t at = ext_syms.size();
        ext_syms.resize(at + s.external_sym_size);
        s.swap_sym_out(handle, &r, &ext_syms[at]);
      }
      isym += long(syms.size());
      fdr.iauxBase = int(iaux);
      fdr.caux = int(f.aux.size());
      for (std::uint32_t a : f.aux) {
        AUXU u;
        std::memcpy(&u, &a, 4);
        aux.push_back(u);
      }
      iaux += long(f.aux.size());
      fdr.ipdFirst = std::uint16_t(ipd);
      fdr.cpd = std::int16_t(f.procs.size());
      for (const PDR &p : f.procs) {
        std::size_t at = ext_pdrs.size();
        ext_pdrs.resize(at + s.external_pdr_size);
        s.swap_pdr_out(handle, &p, &ext_pdrs[at]);
      }
      ipd += long(f.procs.size());
      fdr.ilineBase = int(iline);
      fdr.cline = f.cline;
      iline += f.cline;
      fdr.cbLineOffset = lines.size();
      fdr.cbLine = f.lines.size();
      lines.insert(lines.end(), f.lines.begin(), f.lines.end());
      fdr.lang = f.lang;
      fdr.fBigendian = 1;
      fdr.adr = 0;
      std::size_t at = ext_fdrs.size();
      ext_fdrs.resize(at + s.external_fdr_size);
      s.swap_fdr_out(handle, &fdr, &ext_fdrs[at]);
    }
    ssext.assign(1, '\0');
    ext_exts.clear();
    for (std::size_t i = 0; i < externals.size(); ++i) {
      EXTR e = externals[i];
      e.asym.iss = int(ssext.size());
      ssext += external_names[i] + '\0';
      std::size_t at = ext_exts.size();
      ext_exts.resize(at + s.external_ext_size);
      s.swap_ext_out(handle, &e, &ext_exts[at]);
    }
    h.magic = s.sym_magic;
    h.ilineMax = int(iline);
    h.cbLine = lines.size();
    h.ipdMax = int(ipd);
    h.isymMax = int(isym);
    h.iauxMax = int(iaux);
    h.issMax = int(ss.size());
    h.issExtMax = int(ssext.size());
    h.ifdMax = int(files.size());
    h.iextMax = int(externals.size());
    info.line = lines.data();
    info.external_pdr = ext_pdrs.data();
    info.external_sym = ext_syms.data();
    info.external_aux = aux.data();
    info.ss = ss.data();
    info.ssext = ssext.data();
    info.external_fdr = ext_fdrs.data();
    info.external_ext = ext_exts.data();
    info.fdr = nullptr;
  }
};

SYMR sym(unsigned st, unsigned sc, std::uint32_t value, unsigned index = indexNil) {
  SYMR r{};
  r.st = st;
  r.sc = sc;
  r.value = value;
  r.index = index;
  return r;
}

// prog.c: main(argc) with its braces and an inner block holding j, a
// struct point {x, y}, a typedef of it, a static counter, lines 10, 11, 9
// (a -2 escape) and 12; the externals main and origin (a struct point).
mdebug_image program() {
  mdebug_image m;
  file_tables f;
  f.name = "prog.c";
  f.aux = {
      mdebug_image::word(10),             // 0: main's end: the symbol after its stEnd
      mdebug_image::tir(btInt),           // 1: main returns int
      mdebug_image::tir(btInt),           // 2: int
      mdebug_image::tir(btStruct),        // 3: struct point
      mdebug_image::rndx(0, 1),           // 4: ... the record at 1... set below
  };
  auto add = [&](const char *name, SYMR r) {
    f.syms.push_back(r);
    f.sym_names.push_back(name);
  };
  add("prog.c", sym(stFile, scText, 0, 16));
  add("main", sym(stProc, scText, 0, 0));          // 1
  add("argc", sym(stParam, scAbs, 8, 2));          // 2
  add("", sym(stBlock, scText, 0));                // 3: the function's braces
  add("i", sym(stLocal, scAbs, std::uint32_t(-4), 2));
  add("", sym(stBlock, scText, 4));                // 5: an inner block
  add("j", sym(stLocal, scAbs, std::uint32_t(-8), 2));
  add("", sym(stEnd, scText, 12));                 // 7: ends the inner block
  add("", sym(stEnd, scText, 0));                  // 8: ends the braces
  add("main", sym(stEnd, scText, 16));             // 9: ends main
  add("counter", sym(stStatic, scData, 0x100, 2)); // 10
  add("point", sym(stBlock, scInfo, 8, 15));       // 11
  add("x", sym(stMember, scInfo, 0, 2));
  add("y", sym(stMember, scInfo, 32, 2));
  add("point", sym(stEnd, scInfo, 0));             // 14
  add("pt", sym(stTypedef, scInfo, 0, 3));         // 15
  f.aux[4] = mdebug_image::rndx(0, 11);
  PDR p{};
  p.adr = 0;
  p.isym = 1;
  p.iline = 0;
  p.lnLow = 10;
  p.lnHigh = 12;
  p.cbLineOffset = 0;
  f.procs.push_back(p);
  f.lines = {0x00, 0x10, 0x80, 0xff, 0xfe, 0x30};
  f.cline = 4;
  m.files.push_back(f);
  EXTR main_ext{};
  main_ext.ifd = 0;
  main_ext.asym = sym(stProc, scText, 0, 0);
  EXTR origin{};
  origin.ifd = 0;
  origin.asym = sym(stGlobal, scData, 0x200, 3);
  EXTR common{};
  common.ifd = 0;
  common.asym = sym(stGlobal, scCommon, 4);
  m.externals = {main_ext, origin, common};
  m.external_names = {"main", "origin", "shared"};
  return m;
}

class Mdebug : public readers_test::ReaderTest {
 protected:
  tesk_testing::ScratchDir dir;
  std::string object;  // the handle keeps its name
  objfile *file = nullptr;
  mdebug_image image;

  void SetUp() override {
    ReaderTest::SetUp();
    object = readers_test::compile(dir, "host.c", "int host;\n");
    open_objfile();
  }
  // The objfile the tables are read into, on the host object's handle.
  void open_objfile() {
    jorb *h = jorb_openr(object.c_str(), nullptr);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(jorb_check_format(h, jorb_object));
    file = objfile_create(h, 0);
    file->section_offset_count = int(h->section_count);
    file->section_offsets = static_cast<jorb_vma *>(
        libtesk::obstack_alloc(&file->psymbol_obstack, sizeof(jorb_vma) * h->section_count));
    std::memset(file->section_offsets, 0, sizeof(jorb_vma) * h->section_count);
    objfile_init_section_indices(file);
  }
  void TearDown() override {
    release_reader_data();
    ReaderTest::TearDown();
  }
  // No handler owns this objfile: free what the stabs reader keeps.
  void release_reader_data() {
    if (file != nullptr && file->reader_private != nullptr) {
      stabs_free_objfile_info(file);
      checked_free(file->reader_private);
      file->reader_private = nullptr;
    }
  }
  void read(mdebug_image m) {
    image = std::move(m);
    image.build(file->handle);
    brix_test::Console console;
    ASSERT_EQ(brix_test::run_caught([&] {
                msymbol_reader_begin();
                mdebug_build_partial_symtabs(file, &mips_elf32_ecoff_debug_swap, &image.info);
                msymbol_install(file);
              }),
              0)
        << console.err();
  }
  symbol *lookup(const char *name, int domain = DOMAIN_VAR) {
    return symtab_lookup_symbol(name, nullptr, domain, nullptr, nullptr);
  }
};

TEST_F(Mdebug, FirstPassMinimalAndPartialSymbols) {
  read(program());
  msymbol *m = msymbol_lookup_by_name("main", nullptr, file);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->type, msym_text);
  msymbol *origin = msymbol_lookup_by_name("origin", nullptr, file);
  ASSERT_NE(origin, nullptr);
  EXPECT_EQ(origin->type, msym_data);
  // A common symbol's value is a size: no minimal symbol.
  EXPECT_EQ(msymbol_lookup_by_name("shared", nullptr, file), nullptr);
  partial_symtab *pst = psymtab_find_by_filename("prog.c");
  ASSERT_NE(pst, nullptr);
  EXPECT_EQ(pst->text_high, 16u);
  EXPECT_NE(psymtab_lookup_symbol(pst, "main", nullptr, 1, DOMAIN_VAR), nullptr);
  EXPECT_NE(psymtab_lookup_symbol(pst, "origin", nullptr, 1, DOMAIN_VAR), nullptr);
  EXPECT_NE(psymtab_lookup_symbol(pst, "counter", nullptr, 0, DOMAIN_VAR), nullptr);
  EXPECT_NE(psymtab_lookup_symbol(pst, "point", nullptr, 0, DOMAIN_STRUCT), nullptr);
  EXPECT_NE(psymtab_lookup_symbol(pst, "pt", nullptr, 0, DOMAIN_VAR), nullptr);
  EXPECT_EQ(psymtab_lookup_symbol(pst, "argc", nullptr, 0, DOMAIN_VAR), nullptr);
}

TEST_F(Mdebug, SecondPassBlocksTypesAndLines) {
  read(program());
  symbol *main_fn = lookup("main");
  ASSERT_NE(main_fn, nullptr);
  ASSERT_EQ(main_fn->addr_class, LOC_BLOCK);
  block *b = main_fn->ginfo.value.block;
  EXPECT_EQ(b->start, 0u);
  EXPECT_EQ(b->end, 16u);
  EXPECT_EQ(type_code_of(type_target_of(main_fn->type)), TYPE_CODE_INT);
  symbol *argc = block_find_symbol(b, "argc", nullptr, DOMAIN_VAR);
  ASSERT_NE(argc, nullptr);
  EXPECT_EQ(argc->addr_class, LOC_ARG);
  // The braces share the function's block; the inner block is its own.
  EXPECT_NE(block_find_symbol(b, "i", nullptr, DOMAIN_VAR), nullptr);
  symtab *table = symtab_find_by_filename("prog.c");
  ASSERT_NE(table, nullptr);
  EXPECT_STREQ(table->debugformat, "ECOFF");
  ASSERT_EQ(table->blockvector->count, 4);
  block *inner = table->blockvector->blocks[3];
  EXPECT_EQ(inner->superblock, b);
  EXPECT_EQ(inner->start, 4u);
  EXPECT_EQ(inner->end, 12u);
  symbol *j = block_find_symbol(inner, "j", nullptr, DOMAIN_VAR);
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(j->ginfo.value.ivalue, -8);

  symbol *point = lookup("point", DOMAIN_STRUCT);
  ASSERT_NE(point, nullptr);
  ASSERT_EQ(type_code_of(point->type), TYPE_CODE_STRUCT);
  ASSERT_EQ(point->type->core->nfields, 2);
  EXPECT_EQ(point->type->core->fields[1].loc.bitpos, 32);
  // The typedef and the global share the struct through the cross
  // reference.
  symbol *pt = lookup("pt");
  ASSERT_NE(pt, nullptr);
  EXPECT_EQ(pt->type, point->type);
  symbol *origin = lookup("origin");
  ASSERT_NE(origin, nullptr);
  EXPECT_EQ(origin->type, point->type);
  EXPECT_EQ(origin->ginfo.value.address, 0x200u);

  // Line bytes 0x00, 0x10, 0x80 0xff 0xfe (back by 2), 0x30.
  ASSERT_NE(table->linetable, nullptr);
  ASSERT_EQ(table->linetable->count, 4);
  EXPECT_EQ(table->linetable->items[0].line, 10);
  EXPECT_EQ(table->linetable->items[1].line, 11);
  EXPECT_EQ(table->linetable->items[1].pc, 4u);
  EXPECT_EQ(table->linetable->items[2].line, 9);
  EXPECT_EQ(table->linetable->items[3].line, 12);
}

TEST_F(Mdebug, StabsInEcoffGoToTheStabsReader) {
  mdebug_image m;
  file_tables f;
  f.name = "s.c";
  auto add = [&](const char *name, SYMR r) {
    f.syms.push_back(r);
    f.sym_names.push_back(name);
  };
  auto stab = [&](const char *text, unsigned type, std::uint32_t value) {
    add(text, sym(stNil, scInfo, value, MDEBUG_STAB_MARK + type));
  };
  add("s.c", sym(stFile, scText, 0));
  add("@stabs", sym(stNil, scInfo, 0));
  stab("s.c", 0x64, 0);
  stab("int:t1=r1;-2147483648;2147483647;", 0x80, 0);
  // A string continued over two symbols.
  stab("shade:T2=eDARK:0,\\", 0x80, 0);
  stab("LIGHT:1,;", 0x80, 0);
  stab("helper:F1", 0x24, 0x20);
  add("", sym(stLabel, scText, 0x20, 30));
  stab("", 0x24, 8);
  stab("", 0x64, 0x28);
  m.files.push_back(f);
  read(m);
  partial_symtab *pst = psymtab_find_by_filename("s.c");
  ASSERT_NE(pst, nullptr);
  EXPECT_NE(psymtab_lookup_symbol(pst, "helper", nullptr, 1, DOMAIN_VAR), nullptr);
  EXPECT_NE(psymtab_lookup_symbol(pst, "LIGHT", nullptr, 0, DOMAIN_VAR), nullptr);
  symbol *helper = lookup("helper");
  ASSERT_NE(helper, nullptr);
  EXPECT_EQ(helper->addr_class, LOC_BLOCK);
  EXPECT_EQ(line_at_pc(0x20, 0).line, 30);
}

TEST_F(Mdebug, DamagedCountsAndIndexesStayInsideTheTables) {
  struct Case {
    const char *what;
    void (*damage)(mdebug_image &);
  } cases[] = {
      {"string offset past the strings", [](mdebug_image &m) { m.files[0].syms[4].index = 2; m.info.symbolic_header.issMax = 3; }},
      {"aux index past the aux table", [](mdebug_image &m) { m.info.symbolic_header.iauxMax = 2; }},
      {"symbol count past the table", [](mdebug_image &m) { m.info.symbolic_header.isymMax = 5; }},
      {"procedure count past the table", [](mdebug_image &m) { m.info.symbolic_header.ipdMax = 0; }},
      {"line bytes past the table", [](mdebug_image &m) { m.info.symbolic_header.cbLine = 2; }},
      {"external file index out of range", [](mdebug_image &m) { m.info.symbolic_header.iextMax = 3; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    mdebug_image m = program();
    m.build(file->handle);
    image = m;
    image.build(file->handle);
    c.damage(image);
    brix_test::Console console;
    EXPECT_EQ(brix_test::run_caught([&] {
                msymbol_reader_begin();
                mdebug_build_partial_symtabs(file, &mips_elf32_ecoff_debug_swap, &image.info);
                msymbol_install(file);
                for (partial_symtab *p = file->psymtabs; p != nullptr; p = p->next)
                  if (!p->readin)
                    psymtab_expand(p);
              }),
              0)
        << console.err();
    file->psymtabs = nullptr;
  }
}

TEST_F(Mdebug, MutatedTablesStayInsideTheirBounds) {
  unsigned seed = 777;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int round = 0; round < 200; ++round) {
    // Each round reads its tables into an objfile of its own.
    release_reader_data();
    readers_test::destroy_all();
    open_objfile();
    image = program();
    image.build(file->handle);
    std::vector<std::pair<unsigned char *, std::size_t>> buffers = {
        {image.ext_syms.data(), image.ext_syms.size()},
        {image.ext_fdrs.data(), image.ext_fdrs.size()},
        {image.ext_pdrs.data(), image.ext_pdrs.size()},
        {image.ext_exts.data(), image.ext_exts.size()},
        {reinterpret_cast<unsigned char *>(image.aux.data()), image.aux.size() * sizeof(AUXU)},
        {image.lines.data(), image.lines.size()},
    };
    int changes = 1 + int(next() % 6);
    for (int k = 0; k < changes; ++k) {
      auto &[data, size] = buffers[next() % buffers.size()];
      if (size > 0)
        data[next() % size] = static_cast<unsigned char>(next());
    }
    brix_test::Console console;
    brix_test::run_caught([&] {
      msymbol_reader_begin();
      mdebug_build_partial_symtabs(file, &mips_elf32_ecoff_debug_swap, &image.info);
      msymbol_install(file);
      for (partial_symtab *p = file->psymtabs; p != nullptr; p = p->next)
        if (!p->readin)
          psymtab_expand(p);
    });
    // What was read, listed, printed and dumped: messages at most.
    const std::string lines[] = {"info functions", "info variables", "info types", "ptype main",
                                 "ptype origin", "whatis pt", "ptype struct point",
                                 "print sizeof(origin)", "info scope main",
                                 "maint print symbols " + dir.file("dump.txt")};
    for (const std::string &line : lines) {
      brix_test::dispatch_with_input(line.c_str(), "");
      std::string said = console.out() + console.err();
      ASSERT_EQ(said.find("internal-error"), std::string::npos) << round << ": " << line << "\n" << said;
    }
  }
}

// The tables of an image laid out as a big-endian MIPS ECOFF executable
// with one .text section: file header, optional header, section header,
// code, then the symbolic header the file header points at and each table
// at the offset the header gives.
std::string ecoff_file(mdebug_image &m, jorb *handle) {
  const ecoff_debug_swap &sw = mips_elf32_ecoff_debug_swap;
  std::string out;
  auto u16 = [&](unsigned v) { out += char(v >> 8); out += char(v); };
  auto u32 = [&](std::uint32_t v) { u16(v >> 16); u16(v & 0xffff); };
  constexpr std::uint32_t text_at = 20 + 56 + 40, text_size = 32, symptr = text_at + text_size;
  u16(0x160); u16(1); u32(0); u32(symptr); u32(std::uint32_t(sw.external_hdr_size)); u16(56); u16(0);
  u16(0x107); u16(0); u32(text_size); u32(0); u32(0); u32(0x4);  // entry 4, in main
  out.append(56 - 20, '\0');
  out += std::string(".text\0\0\0", 8);
  u32(0); u32(0); u32(text_size); u32(text_at); u32(0); u32(0); u16(0); u16(0); u32(0x20);
  out.append(text_size, '\0');
  HDRR h = m.info.symbolic_header;
  std::string tables;
  auto place = [&](const void *data, std::size_t size) {
    jorb_vma at = jorb_vma(symptr + sw.external_hdr_size + tables.size());
    tables.append(static_cast<const char *>(data), size);
    while (tables.size() % 4 != 0) tables += '\0';
    return at;
  };
  h.cbLineOffset = place(m.lines.data(), m.lines.size());
  h.cbPdOffset = place(m.ext_pdrs.data(), m.ext_pdrs.size());
  h.cbSymOffset = place(m.ext_syms.data(), m.ext_syms.size());
  h.cbAuxOffset = place(m.aux.data(), m.aux.size() * sizeof(AUXU));
  h.cbSsOffset = place(m.ss.data(), m.ss.size());
  h.cbSsExtOffset = place(m.ssext.data(), m.ssext.size());
  h.cbFdOffset = place(m.ext_fdrs.data(), m.ext_fdrs.size());
  h.cbExtOffset = place(m.ext_exts.data(), m.ext_exts.size());
  std::string header(sw.external_hdr_size, '\0');
  sw.swap_hdr_out(handle, &h, header.data());
  return out + header + tables;
}

// The handler of ECOFF files reads a whole file through the object-file
// library: its symbolic data, the minimal and partial symbols built from
// it and the full symbols of a unit.
TEST_F(Mdebug, EcoffFilesAreReadThroughTheirHandler) {
  image = program();
  image.build(file->handle);
  std::string path = dir.write("prog.ecoff", ecoff_file(image, file->handle));
  std::string truncated = dir.write("short.ecoff", ecoff_file(image, file->handle).substr(0, 200));
  static const jorb_target *const vectors[] = {&jorb_ecoff_big_mips_vec, &jorb_elf32_m68k_vec, nullptr};
  static const jorb_target_config config = {vectors, &jorb_elf32_m68k_vec, nullptr, nullptr, nullptr};
  jorb_set_target_config(&config);
  brix_test::Console console;
  EXPECT_EQ(brix_test::run_caught([&] { symbol_file_load_main(path.c_str(), 0); }), 0) << console.err();
  ASSERT_NE(objfile_list, nullptr);
  objfile *ecoff = nullptr;
  for (objfile *o = objfile_list; o != nullptr; o = o->next)
    if (std::string(o->name) == path)
      ecoff = o;
  ASSERT_NE(ecoff, nullptr);
  EXPECT_EQ(ecoff->handle->xvec, &jorb_ecoff_big_mips_vec);
  msymbol *m = msymbol_lookup_by_name("main", nullptr, ecoff);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->type, msym_text);
  partial_symtab *pst = psymtab_find_by_filename("prog.c");
  ASSERT_NE(pst, nullptr);
  symbol *main_fn = lookup("main");
  ASSERT_NE(main_fn, nullptr);
  EXPECT_EQ(main_fn->addr_class, LOC_BLOCK);
  // The entry point lies in main: the entry file runs from main to the
  // next minimal symbol.
  EXPECT_EQ(ecoff->entry_file_start, 0u);

  // Symbolic data cut off in the middle fails the load with the library's
  // reason.
  EXPECT_NE(brix_test::run_caught([&] { symbol_file_load_main(truncated.c_str(), 0); }), 0);
  EXPECT_NE(console.err().find("Error reading symbol table: "), std::string::npos) << console.err();
  brix_install_targets();
}

// calls.c over the simulated board's program (cpu-board.h): square(v) at
// its add, apply(fn) at its sum, which answers the word at 8(fp), fn: a
// pointer to a function returning int, and fp, a static pointer of that
// type.
mdebug_image calls_program() {
  mdebug_image m;
  file_tables f;
  f.name = "calls.c";
  f.aux = {
      mdebug_image::word(4),                               // 0: square's end
      mdebug_image::tir(btInt),                            // 1: square returns int
      mdebug_image::tir(btInt),                            // 2: int
      mdebug_image::word(7),                               // 3: apply's end
      mdebug_image::tir(btInt),                            // 4: apply returns int
      mdebug_image::tir(btInt, /*tqProc*/ 2, /*tqPtr*/ 1),  // 5: int (*)()
  };
  auto add = [&](const char *name, SYMR r) {
    f.syms.push_back(r);
    f.sym_names.push_back(name);
  };
  add("calls.c", sym(stFile, scText, 0x1020, 8));
  add("square", sym(stProc, scText, 0x1020, 0));  // 1
  add("v", sym(stParam, scAbs, 8, 2));
  add("square", sym(stEnd, scText, 16));          // 3
  add("apply", sym(stProc, scText, 0x1040, 3));   // 4
  add("fn", sym(stParam, scAbs, 8, 5));
  add("apply", sym(stEnd, scText, 16));           // 6
  add("fp", sym(stStatic, scData, 0x3000, 5));    // 7
  for (auto [isym, address] : {std::pair{1, 0x1020}, std::pair{4, 0x1040}}) {
    PDR p{};
    p.adr = address;
    p.isym = isym;
    f.procs.push_back(p);
  }
  m.files.push_back(f);
  EXTR square{};
  square.asym = sym(stProc, scText, 0x1020, 0);
  EXTR apply{};
  apply.asym = sym(stProc, scText, 0x1040, 3);
  m.externals = {square, apply};
  m.external_names = {"square", "apply"};
  return m;
}

// Code of an ECOFF unit (compiler mark 0) takes a function argument only
// from a pointer variable: a function named as the argument is refused
// before the program runs, and the same call through the variable runs.
TEST_F(Mdebug, ACallRefusesAFunctionNamedForAFunctionPointer) {
  read(calls_program());
  brix_test::CpuBoard board;
  board.load_test_program();
  board.poke32(0x3000, 0x1020);
  main_objfile = file;
  file->entry_address = 0x1050;  // the calls return there
  brix_test::Console console;
  brix_test::dispatch_with_input("print apply(square)", "");
  EXPECT_EQ(console.err(), "You cannot use function <square> as argument. \n"
                           "You must use a pointer to function type variable. Command ignored.\n");
  EXPECT_TRUE(board.resumes().empty());
  brix_test::dispatch_with_input("print apply(fp)", "");
  EXPECT_EQ(console.err(), "");
  EXPECT_EQ(console.out(), "$1 = 4128\n");
  EXPECT_FALSE(board.resumes().empty());
  stop_status_clear(&halt_status_chain);
  thread_list_clear();
  main_objfile = nullptr;
}

}  // namespace
