// ECOFF data in links and lookups: the inputs' ".mdebug" tables combined
// into the output's (shared header files, one string table, mapped file
// indices, externals, alignment, the run-time procedure table), relocatable
// links linked again, malformed tables refused, and the file, function and
// line of addresses from packed line numbers and from stabs.
#include "jorb/mips/mips-link.h"
#include "jorb/mips/tests/link-support.h"
#include "jorb/mips/tests/mdebug-link.h"

namespace {

using namespace mdebug_test;
using mips_link_test::Linker;
using mips_link_test::Options;

// ---------------------------------------------------------------------------
// Lookups in tables held in memory.

struct Answer {
  // What a lookup gave, copied into strings so it outlasts the buffers the library points into. A
  // null file or function name becomes "", so the tests can compare without null checks.
  bool found;
  std::string file, function;
  unsigned line;
};

// Runs one lookup over tables in memory. With the section at address 0, the offset passed in is
// the address itself. The cache belongs to m, so a second call on the same m may be answered from
// what the first one left there.
Answer locate(InMemory &m, int cls, jorb_vma addr) {
  const char *file = nullptr, *fn = nullptr;
  unsigned line = 0;
  m.text.vma = 0;
  bool ok = _jorb_ecoff_locate_line(m.handle, &m.text, addr, &m.d, swap_of(cls), &m.cache, &file, &fn, &line);
  return {ok, file != nullptr ? file : "", fn != nullptr ? fn : "", line};
}

// One file of one procedure "f" at 0x400000 whose lines start at 30: four
// instructions of line 30, four of 32 (0x23: +2, 4 instructions), one of 16
// (0x80 0xff 0xf0: -16, 1 instruction).
Tables one_procedure(bool prof) {
  // The file symbol is number 0 and "f" number 1, which is what the procedure's symbol index 1
  // refers to. A profiled procedure is recorded at 0x10 instead of 0, while the file still starts
  // at 0x400000.
  Tables t;
  SourceFile a;
  a.name = "a.c";
  a.adr = 0x400000;
  a.syms = {{"a.c", symr(stFile, scText, 0x400000)}, {"f", symr(stProc, scText, 0x400000)}};
  a.procs = {pdr(prof ? 0x10 : 0, 1, 30, 0, prof)};
  // In a one-byte entry the high four bits are the signed line change and the low four the
  // instruction count less one, so 0x03 is no change for 4 instructions. A high half of 8 means
  // the change follows in two bytes, high byte first.
  a.lines = {0x03, 0x23, 0x80, 0xff, 0xf0};
  // Instructions covered by the packed entries: 4 + 4 + 1.
  a.cline = 9;
  t.files.push_back(a);
  return t;
}

TEST(EcoffLines, PackedLineNumbers) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big);
    InMemory m(one_procedure(false), big, 32);
    struct Case {
      jorb_vma addr;
      unsigned line;
    } cases[] = {{0x400000, 30}, {0x40000c, 30}, {0x400010, 32}, {0x40001c, 32}, {0x400020, 16}};
    for (const Case &c : cases) {
      SCOPED_TRACE(c.addr);
      Answer a = locate(m, 32, c.addr);
      ASSERT_TRUE(a.found);
      EXPECT_EQ(a.file, "a.c");
      EXPECT_EQ(a.function, "f");
      EXPECT_EQ(a.line, c.line);
    }
  }
}

// A lookup remembers the address range its answer holds for, so that later addresses on the same
// line need no decoding.
TEST(EcoffLines, CacheCoversTheRestOfALine) {
  InMemory m(one_procedure(false), false, 32);
  ASSERT_TRUE(locate(m, 32, 0x400014).found);
  EXPECT_EQ(m.cache.cache.start, 0x400014u);
  EXPECT_EQ(m.cache.cache.stop, 0x400020u);
  // Answered from the cache: the tables are not read again.
  m.d.line = nullptr;
  // 0x40001c lies inside the cached range; with the line bytes gone, 32 can come from nowhere but
  // the cache.
  EXPECT_EQ(locate(m, 32, 0x40001c).line, 32u);
}

TEST(EcoffLines, ProfiledProcedureStartsSixteenBytesEarly) {
  // The 32-bit record has no bit fields, so this is the 64-bit form.
  InMemory m(one_procedure(true), false, 64);
  Answer a = locate(m, 64, 0x400000);
  ASSERT_TRUE(a.found);
  EXPECT_EQ(a.function, "f");
  EXPECT_EQ(a.line, 30u);
  // The procedure is recorded at this address, yet it holds the fifth instruction: the packed
  // lines count from 0x400000, so the first run of four is already used up.
  EXPECT_EQ(locate(m, 64, 0x400010).line, 32u);
}

TEST(EcoffLines, AddressesOutsideTheFiles) {
  Tables t = one_procedure(false);
  // The copy keeps the procedure and the line bytes of a.c; changing the names and the base
  // address is enough to tell which file answered.
  SourceFile b = t.files[0];
  b.name = "b.c";
  b.adr = 0x500000;
  b.syms[0].name = "b.c";
  b.syms[1] = {"g", symr(stProc, scText, 0x500000)};
  t.files.push_back(b);
  InMemory m(t, false, 32);
  // Four bytes below the lowest file's address, so no file can claim it.
  EXPECT_FALSE(locate(m, 32, 0x3ffffc).found);
  Answer a = locate(m, 32, 0x400004);
  EXPECT_EQ(a.file, "a.c");
  // Beyond the last file's base: the last file answers.
  a = locate(m, 32, 0x700000);
  ASSERT_TRUE(a.found);
  EXPECT_EQ(a.file, "b.c");
  EXPECT_EQ(a.function, "g");
}

// A file with no name has its procedures named through the external symbols: the symbol index then
// counts in that table, not in the file's own symbols.
TEST(EcoffLines, FileWithoutNameNamesTheExternal) {
  Tables t = one_procedure(false);
  t.files[0].name.clear();
  t.files[0].syms[0].name = "";
  t.externals = {{"ext_f", extr(stProc, scText, 0x400000, 0)}, {"g", extr(stProc, scText, 0, 0)}};
  // Index 0 tells the two tables apart: local symbol 0 has an empty name, external 0 is "ext_f".
  t.files[0].procs[0].isym = 0;
  InMemory m(t, false, 32);
  Answer a = locate(m, 32, 0x400000);
  ASSERT_TRUE(a.found);
  EXPECT_EQ(a.file, "");
  EXPECT_EQ(a.function, "ext_f");
}

// A file whose debugging data is stabs carried in the symbol table, announced by the "@stabs"
// symbol at index 1. Line numbers sit in the label symbols, whose last argument is the line, and
// there are no packed line bytes. The second source name is a parameter so that both a relative
// and an absolute one can be tried.
Tables stabs_file(const char *second_so) {
  Tables t;
  SourceFile f;
  f.name = "x.c";
  f.adr = 0x400000;
  f.syms = {{"x.c", symr(stFile, scText, 0x400000)},
            {"@stabs", symr(stNil, scNil, 0)},
            {"/src/dir/", stab(ecoff_N_SO, 0x400000)},
            {second_so, stab(ecoff_N_SO, 0x400000)},
            {"main:F1", stab(ecoff_N_FUN, 0x400000)},
            {"", symr(stLabel, scText, 0x400000, 7)},
            {"", symr(stLabel, scText, 0x400008, 9)},
            {"inc.h", stab(ecoff_N_SOL, 0x400010)},
            {"", symr(stLabel, scText, 0x400010, 3)},
            {"other:f1", stab(ecoff_N_FUN, 0x400100)},
            {"", symr(stLabel, scText, 0x400100, 20)}};
  // Symbol 4 is "main:F1", counting "x.c" as 0. This is the one procedure descriptor, so "other"
  // can be found through its stab alone.
  f.procs = {pdr(0, 4, 7, 0)};
  t.files.push_back(f);
  return t;
}

TEST(EcoffLines, Stabs) {
  InMemory m(stabs_file("x.c"), false, 32);
  Answer a = locate(m, 32, 0x40000c);
  ASSERT_TRUE(a.found);
  EXPECT_EQ(a.file, "/src/dir/x.c");
  EXPECT_EQ(a.function, "main");
  EXPECT_EQ(a.line, 9u);
  // A line under an included file reports that file.
  a = locate(m, 32, 0x400010);
  EXPECT_EQ(a.file, "/src/dir/inc.h");
  EXPECT_EQ(a.line, 3u);
  a = locate(m, 32, 0x400104);
  EXPECT_EQ(a.function, "other");
  EXPECT_EQ(a.line, 20u);

  // An absolute second name replaces the directory instead of being appended to it.
  InMemory abs(stabs_file("/abs/y.c"), false, 32);
  a = locate(abs, 32, 0x400000);
  EXPECT_EQ(a.file, "/abs/y.c");
  EXPECT_EQ(a.line, 7u);
}

// Bad indices inside a procedure cost only the details they lead to. The file is still found, the
// name comes back empty, and the line falls back to the procedure's first line, 30.
TEST(EcoffLines, TableIndicesOutsideTheTablesGiveNoNames) {
  Tables t = one_procedure(false);
  // The file has two symbols and five line bytes, so 40 and 1000 both point well past the ends.
  t.files[0].procs[0].isym = 40;
  t.files[0].procs[0].cbLineOffset = 1000;
  InMemory m(t, false, 32);
  Answer a = locate(m, 32, 0x400000);
  ASSERT_TRUE(a.found);
  EXPECT_EQ(a.function, "");
  EXPECT_EQ(a.line, 30u);
}

// ---------------------------------------------------------------------------
// Links.

class EcoffLink : public ::testing::Test {
 protected:
  void SetUp() override { use_mips_vectors(); }

  // Opens a linked file and reads its ".mdebug".
  struct Output {
    // Owned by this struct and closed by its destructor; it stays null when the file could not be
    // opened, and then nothing is closed.
    jorb *j = nullptr;
    ecoff_debug_info d{};
    std::vector<FDR> fdrs;
    const ecoff_debug_swap *swap = nullptr;
    ~Output() {
      if (j != nullptr) jorb_close(j);
    }
    // The tables are kept in the file's own record layout and byte order, so entry i is found by
    // the external record size and converted on each call. The index is not checked against the
    // table.
    SYMR sym(long i) {
      SYMR s;
      swap->swap_sym_in(j, static_cast<jorb_byte *>(d.external_sym) + i * swap->external_sym_size, &s);
      return s;
    }
    EXTR ext(long i) {
      EXTR e;
      swap->swap_ext_in(j, static_cast<jorb_byte *>(d.external_ext) + i * swap->external_ext_size, &e);
      return e;
    }
    RFDT rfd(long i) {
      RFDT r;
      swap->swap_rfd_in(j, static_cast<jorb_byte *>(d.external_rfd) + i * swap->external_rfd_size, &r);
      return r;
    }
    // Names of externals live in their own string table, apart from the one that local symbols and
    // files use.
    std::string name_of_external(long i) { return d.ssext + ext(i).asym.iss; }
    // Returns the index of the first external with this name, or -1, so callers check for a result
    // of at least 0 before using it.
    long external(const std::string &name) {
      for (long i = 0; i < d.symbolic_header.iextMax; i++)
        if (name_of_external(i) == name) return i;
      return -1;
    }
    // Takes an absolute address and turns it into an offset in .text, which is what the library's
    // lookup expects.
    Answer line_of(jorb_vma addr) {
      asection *text = jorb_get_section_by_name(j, ".text");
      const char *file = nullptr, *fn = nullptr;
      unsigned line = 0;
      bool ok = jorb_find_nearest_line(j, text, nullptr, addr - text->vma, &file, &fn, &line);
      return {ok, file != nullptr ? file : "", fn != nullptr ? fn : "", line};
    }
  };

  // A fatal assertion in here ends this helper alone, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop the test as well.
  void read(const std::string &path, Output *o) {
    o->j = open_as(path);
    ASSERT_NE(o->j, nullptr);
    asection *md = jorb_get_section_by_name(o->j, ".mdebug");
    ASSERT_NE(md, nullptr);
    // Taken from the opened file's backend, so the same accessors serve outputs of either byte
    // order.
    o->swap = get_elf_backend_data(o->j)->elf_backend_ecoff_debug_swap;
    ASSERT_TRUE(_jorb_mips_elf_read_ecoff_info(o->j, md, &o->d));
    o->fdrs.resize(static_cast<std::size_t>(o->d.symbolic_header.ifdMax));
    for (std::size_t i = 0; i < o->fdrs.size(); i++)
      o->swap->swap_fdr_in(o->j, static_cast<jorb_byte *>(o->d.external_fdr) + i * o->swap->external_fdr_size,
                           &o->fdrs[i]);
  }

  // Keeps the linker's messages in log_ for the caller's failure text; each link replaces those of
  // the one before.
  bool link(const std::vector<std::string> &inputs, const std::string &out, Options opt = {}) {
    Linker l(opt);
    bool ok = l.link(inputs, out);
    log_ = l.log_text();
    return ok;
  }

  // A header file both inputs include: no lines, mergeable, 12 symbols and
  // 7 auxiliary entries.
  static SourceFile header_file() {
    SourceFile h;
    h.name = "h.h";
    // Marks the file as one that may be shared: two inputs carrying an identical copy give one
    // copy in a final or relocatable link.
    h.merge = true;
    h.syms.push_back({"h.h", symr(stFile, scText, 0)});
    for (int i = 1; i < 12; i++) h.syms.push_back({"t" + std::to_string(i), symr(stTypedef, scInfo, 0)});
    h.caux = 7;
    return h;
  }

  // a.o: __start and f in "a.c"; b.o: g in "b.c"; both include "h.h" and
  // have a static "counter".
  void make_inputs(bool big) {
    Tables a;
    SourceFile ac;
    ac.name = "a.c";
    ac.syms = {{"a.c", symr(stFile, scText, 0)},
               {"__start", symr(stProc, scText, 0)},
               {"f", symr(stProc, scText, 0x20)},
               {"counter", symr(stStatic, scData, 0)}};
    ac.procs = {pdr(0, 1, 1, 0), pdr(0x20, 2, 10, 1)};
    ac.lines = {0x07, 0x13};  // __start: 8 instructions of line 1; f: +1, 4 instructions
    ac.cline = 12;
    // File numbers in an input's symbols go through this map; here it is the identity, 0 for the
    // file itself and 1 for the header.
    ac.rfds = {0, 1};
    a.files = {ac, header_file()};
    a.externals = {{"__start", extr(stProc, scText, 0, 0)}, {"f", extr(stProc, scText, 0x20, 0)}};
    // Sixteen instructions make 64 bytes of .text, which is where b.o's code lands in a link. The
    // byte order is part of the file name so that both variants fit in one directory.
    a_ = mdebug_object(dir_, big ? "a-b.o" : "a.o", big, 16, {{"__start", 0}, {"f", 0x20}}, a);

    Tables b;
    SourceFile bc;
    bc.name = "b.c";
    bc.syms = {{"b.c", symr(stFile, scText, 0)},
               {"g", symr(stProc, scText, 0)},
               {"counter", symr(stStatic, scData, 0)}};
    bc.procs = {pdr(0, 1, 5, 0)};
    bc.lines = {0x03, 0x21};
    bc.cline = 6;
    bc.rfds = {0, 1};
    b.files = {bc, header_file()};
    b.externals = {{"g", extr(stProc, scText, 0, 0)}};
    b_ = mdebug_object(dir_, big ? "b-b.o" : "b.o", big, 8, {{"g", 0}}, b);
  }

  ScratchDir dir_;
  std::string a_, b_, log_;
};

TEST_F(EcoffLink, InputsCombine) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big);
    make_inputs(big);
    const std::string out = dir_.file(big ? "prog-b" : "prog");
    ASSERT_TRUE(link({a_, b_}, out)) << log_;
    Output o;
    ASSERT_NO_FATAL_FAILURE(read(out, &o));
    const HDRR &h = o.d.symbolic_header;

    // The shared header file is written once: a.c, h.h, b.c.
    ASSERT_EQ(h.ifdMax, 3);
    EXPECT_STREQ(o.d.ss + o.fdrs[1].rss, "h.h");
    EXPECT_EQ(o.fdrs[1].caux, 7);
    // Seven and not fourteen: the header's auxiliary entries are also copied once.
    EXPECT_EQ(h.iauxMax, 7);
    // Symbols of a.c, h.h and b.c in that order, so b.c's begin at index 16.
    EXPECT_EQ(h.isymMax, 4 + 12 + 3);
    // Each input's relative file map: its own file, then the header.
    ASSERT_EQ(h.crfd, 2 + 2 + 2 + 2);
    // Entries 0 to 3 come from a.o and 4 to 7 from b.o. Within b.o's share the identity block
    // comes first, which puts b.c's own map at 6.
    EXPECT_EQ(o.fdrs[2].rfdBase, 6);
    // The map now holds output file numbers: b.o's file 0 became file 2, and its header became
    // file 1, the copy that a.o brought in.
    EXPECT_EQ(o.rfd(6), 2);
    EXPECT_EQ(o.rfd(7), 1);
    EXPECT_EQ(o.rfd(4), 2);  // b's identity block
    EXPECT_EQ(o.rfd(5), 1);

    // One string table: it starts with NUL and each name is there once.
    EXPECT_EQ(o.d.ss[0], '\0');
    const SYMR counter_a = o.sym(3), counter_b = o.sym(16 + 2);
    EXPECT_STREQ(o.d.ss + counter_a.iss, "counter");
    // Equal offsets, not just equal text, show that the two names share one string.
    EXPECT_EQ(counter_a.iss, counter_b.iss);
    // In a final link string offsets count from the start of the whole table, so the per-file base
    // is 0.
    EXPECT_EQ(o.fdrs[0].issBase, 0);

    // Addresses moved with the code.
    asection *text = jorb_get_section_by_name(o.j, ".text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(o.fdrs[0].adr, text->vma);
    EXPECT_EQ(o.sym(2).value, text->vma + 0x20);
    EXPECT_EQ(o.fdrs[2].adr, text->vma + 64);  // b.o's .text follows a.o's 64 bytes

    // Externals: the section symbols first, then the link's globals with
    // their files mapped.
    EXPECT_EQ(o.name_of_external(0), ".text");
    EXPECT_EQ(o.ext(0).asym.st, stLocal);
    EXPECT_EQ(o.ext(0).asym.value, text->vma);
    const long g = o.external("g");
    ASSERT_GE(g, 0);
    // The input said file 0, counted within b.o; in the output that file is number 2.
    EXPECT_EQ(o.ext(g).ifd, 2);
    EXPECT_EQ(o.ext(g).asym.sc, scText);
    EXPECT_EQ(o.ext(g).asym.value, text->vma + 64);
    const long f = o.external("f");
    ASSERT_GE(f, 0);
    EXPECT_EQ(o.ext(f).ifd, 0);

    // The linked program's lines.
    Answer ans = o.line_of(text->vma + 0x24);
    ASSERT_TRUE(ans.found);
    EXPECT_EQ(ans.file, "a.c");
    EXPECT_EQ(ans.function, "f");
    EXPECT_EQ(ans.line, 11u);
    ans = o.line_of(text->vma + 64 + 16);
    EXPECT_EQ(ans.file, "b.c");
    EXPECT_EQ(ans.function, "g");
    EXPECT_EQ(ans.line, 7u);
  }
}

// Linking in two steps must lose nothing: the partial output has to be a valid input whose tables
// give the same counts and the same answers as linking the inputs at once.
TEST_F(EcoffLink, RelocatableLinkLinkedAgainEqualsDirectLink) {
  make_inputs(false);
  const std::string part = dir_.file("part.o"), twice = dir_.file("twice"), direct = dir_.file("direct");
  Options r;
  r.relocatable = true;
  ASSERT_TRUE(link({a_, b_}, part, r)) << log_;
  {
    // The inner block closes the partial file before it is used as an input.
    Output p;
    ASSERT_NO_FATAL_FAILURE(read(part, &p));
    // Strings stay per file in a relocatable link.
    EXPECT_EQ(p.d.symbolic_header.ifdMax, 3);
    // With strings kept per file, b.c's start after those of the files before it, and its string
    // offsets count from this base.
    EXPECT_NE(p.fdrs[2].issBase, 0);
  }
  ASSERT_TRUE(link({part}, twice)) << log_;
  ASSERT_TRUE(link({a_, b_}, direct)) << log_;
  Output t, d;
  ASSERT_NO_FATAL_FAILURE(read(twice, &t));
  ASSERT_NO_FATAL_FAILURE(read(direct, &d));
  EXPECT_EQ(t.d.symbolic_header.ifdMax, d.d.symbolic_header.ifdMax);
  EXPECT_EQ(t.d.symbolic_header.isymMax, d.d.symbolic_header.isymMax);
  EXPECT_EQ(t.d.symbolic_header.issMax, d.d.symbolic_header.issMax);
  asection *text = jorb_get_section_by_name(d.j, ".text");
  for (jorb_vma off : {0x0, 0x24, 0x40, 0x50}) {
    SCOPED_TRACE(off);
    Answer x = t.line_of(text->vma + off), y = d.line_of(text->vma + off);
    EXPECT_TRUE(x.found);
    EXPECT_EQ(x.file, y.file);
    EXPECT_EQ(x.function, y.function);
    EXPECT_EQ(x.line, y.line);
  }
}

TEST_F(EcoffLink, StringsArePaddedToTheAlignment) {
  // NUL, "a.c" and "abcd": 10 bytes, written as 12.
  Tables t;
  SourceFile a;
  a.name = "a.c";
  a.syms = {{"a.c", symr(stFile, scText, 0)}, {"abcd", symr(stProc, scText, 0)}};
  a.procs = {pdr(0, 1, 1, 0)};
  a.lines = {0x03};
  t.files = {a};
  std::string in = mdebug_object(dir_, "s.o", false, 4, {{"__start", 0}}, t);
  const std::string out = dir_.file("s");
  ASSERT_TRUE(link({in}, out)) << log_;
  Output o;
  ASSERT_NO_FATAL_FAILURE(read(out, &o));
  const HDRR &h = o.d.symbolic_header;
  EXPECT_EQ(h.issMax, 12);
  // The external strings follow at once, so their offset has to count the padding too; using the
  // unpadded 10 would misplace every later table.
  EXPECT_EQ(h.cbSsExtOffset, h.cbSsOffset + 12);
  // The length is given because the text contains NULs. "a.c" is there once although both the file
  // and its first symbol use it.
  EXPECT_EQ(std::string(o.d.ss, 12), std::string("\0a.c\0abcd\0\0\0", 12));
  // The line bytes are padded too (one byte written as four).
  EXPECT_EQ(h.cbLine, 4u);
}

TEST_F(EcoffLink, SharedObjectGetsTheProcedureTable) {
  make_inputs(false);
  const std::string out = dir_.file("lib.so");
  Options opt;
  opt.shared = true;
  ASSERT_TRUE(link({a_, b_}, out, opt)) << log_;
  Output o;
  ASSERT_NO_FATAL_FAILURE(read(out, &o));
  asection *rt = jorb_get_section_by_name(o.j, ".rtproc");
  ASSERT_NE(rt, nullptr);
  std::vector<jorb_byte> c = contents_of(o.j, rt);
  // Three procedures between the zero entry and the end marker, then the
  // names; 16-byte multiple.
  const std::size_t table = 5 * MIPS_RPDR_SIZE;
  ASSERT_GE(c.size(), table);
  EXPECT_EQ(c.size() % 16, 0u);
  EXPECT_EQ(std::vector<jorb_byte>(c.begin(), c.begin() + 40), std::vector<jorb_byte>(40, 0));
  // Entry 4 is the end marker, recognised by a first word of all ones.
  EXPECT_EQ(jorb_getl32(c.data() + 4 * MIPS_RPDR_SIZE), 0xffffffffu);
  const char *strings = reinterpret_cast<const char *>(c.data() + table);
  // The name area opens with the text for procedures that have no name, so a name offset of 0
  // leads to it.
  EXPECT_STREQ(strings, "static procedure (no name)");
  // Procedure 2 is f: its address and name.
  const jorb_byte *f = c.data() + 2 * MIPS_RPDR_SIZE;
  asection *text = jorb_get_section_by_name(o.j, ".text");
  EXPECT_EQ(jorb_getl32(f), text->vma + 0x20);
  EXPECT_EQ(jorb_getl32(f + 4), 0x80000000u);
  // The word at byte 28 of an entry is the offset of its name within the name area.
  EXPECT_STREQ(strings + jorb_getl32(f + 28), "f");
}

// A clang object (DWARF, no ".mdebug") linked with an ".mdebug" one: its
// globals become the output's ECOFF externals with no file, and its
// addresses are answered from DWARF as llvm-symbolizer answers them, while
// the other input's still come from ".mdebug".
TEST_F(EcoffLink, ClangObjectBesideMdebugObject) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big);
    make_inputs(big);
    const std::string c = dir_.write("c.c", "int clang_fn(int x) {\n  int y = x * 3;\n  return y + 1;\n}\n");
    const std::string co = dir_.file(big ? "c-b.o" : "c.o");
    std::string why;
    ASSERT_TRUE(compile(big ? "mips-elf" : "mipsel-elf", c, co,
                        {"-march=mips32", "-fno-pic", "-mno-abicalls", "-O1", "-g", "-gdwarf-2",
                         "-fno-asynchronous-unwind-tables"},
                        &why))
        << why;
    const std::string out = dir_.file(big ? "mixed-b" : "mixed");
    ASSERT_TRUE(link({a_, co}, out)) << log_;
    Output o;
    ASSERT_NO_FATAL_FAILURE(read(out, &o));
    // The expected address is read from the symbol table by a separate reader, so the external's
    // value is not checked against the library's own reading.
    ReadObj ro = readobj(out);
    ASSERT_TRUE(ro.ok) << ro.error;
    jorb_vma fn = 0;
    for (const RoSymbol &sym : ro.symbols)
      if (sym.name == "clang_fn") fn = sym.value;
    ASSERT_NE(fn, 0u);

    const long e = o.external("clang_fn");
    ASSERT_GE(e, 0);
    // No ECOFF file describes this function, and -1 says so; 0 would wrongly tie it to a.c.
    EXPECT_EQ(o.ext(e).ifd, -1);
    EXPECT_EQ(o.ext(e).asym.value, fn);
    EXPECT_EQ(o.ext(e).asym.sc, scText);

    // The second instruction of clang_fn, by llvm-symbolizer and by us.
    char addr[32];
    std::snprintf(addr, sizeof addr, "0x%lx", static_cast<unsigned long>(fn + 4));
    tesk_testing::RunResult sym = tesk_testing::run(find_tool("llvm-symbolizer"), {"--obj=" + out, addr});
    ASSERT_EQ(sym.status, 0) << sym.err;
    Answer ans = o.line_of(fn + 4);
    ASSERT_TRUE(ans.found);
    EXPECT_EQ(ans.function, "clang_fn");
    // The tool prints the function on one line and file:line:column on the next, so the line
    // number stands between the first and second colons.
    const std::size_t colon = sym.out.find(':');
    ASSERT_NE(colon, std::string::npos) << sym.out;
    const std::string want_line = sym.out.substr(colon + 1, sym.out.find(':', colon + 1) - colon - 1);
    EXPECT_EQ(std::to_string(ans.line), want_line) << sym.out;
    EXPECT_NE(sym.out.find(ans.file), std::string::npos) << sym.out << " vs " << ans.file;
    EXPECT_EQ(sym.out.substr(0, sym.out.find('\n')), "clang_fn");

    asection *text = jorb_get_section_by_name(o.j, ".text");
    ASSERT_NE(text, nullptr);
    // a.o is first in the link, so f is still 0x20 into .text.
    ans = o.line_of(text->vma + 0x24);
    EXPECT_EQ(ans.file, "a.c");
    EXPECT_EQ(ans.function, "f");
    EXPECT_EQ(ans.line, 11u);
  }
}

// Each case breaks one rule of an otherwise valid table. The link has to fail with a message
// naming the input and the file descriptor, and must not get as far as an internal assertion.
TEST_F(EcoffLink, MalformedTablesAreRefusedByName) {
  struct Case {
    const char *what;
    // A plain function pointer is enough because none of the lambdas captures anything. Edits
    // through edit_fdr change the descriptor itself, so its counts stop matching the tables around
    // it.
    void (*edit)(Tables &);
  } cases[] = {
      {"symbols past the table", [](Tables &t) { t.edit_fdr = [](int, FDR &f) { f.csym = 100; }; }},
      {"lines past the table", [](Tables &t) { t.edit_fdr = [](int, FDR &f) { f.cbLine = 0x1000; }; }},
      {"procedures past the table", [](Tables &t) { t.edit_fdr = [](int, FDR &f) { f.ipdFirst = 7; }; }},
      {"file name past the strings", [](Tables &t) { t.edit_fdr = [](int, FDR &f) { f.rss = 5000; }; }},
      {"auxiliary entries past the table", [](Tables &t) { t.edit_fdr = [](int, FDR &f) { f.caux = 3; }; }},
      // Only external symbols are common.
      {"a local common symbol", [](Tables &t) { t.files[0].syms.push_back({"c", symr(stGlobal, scCommon, 4)}); }},
  };
  // Gives each case its own input and output names; it advances after the output name is made, so
  // the two share a number.
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Tables t = one_procedure(false);
    t.files[0].syms.push_back({"__start", symr(stProc, scText, 0)});
    c.edit(t);
    std::string in = mdebug_object(dir_, "bad" + std::to_string(n) + ".o", false, 4, {{"__start", 0}}, t);
    const std::string out = dir_.file("bad" + std::to_string(n++));
    CollectMessages collect;
    EXPECT_FALSE(link({in}, out));
    EXPECT_NE(messages().find("malformed .mdebug data (file descriptor 0)"), std::string::npos) << messages();
    EXPECT_NE(messages().find(in), std::string::npos);
    EXPECT_EQ(messages().find("assertion"), std::string::npos) << messages();
  }
  // A relative file entry naming a file past the table.
  Tables t = one_procedure(false);
  t.files[0].syms.push_back({"__start", symr(stProc, scText, 0)});
  // The table has one file, number 0. The message then names the file number that was asked for,
  // 5.
  t.files[0].rfds = {5};
  std::string in = mdebug_object(dir_, "rfd.o", false, 4, {{"__start", 0}}, t);
  CollectMessages collect;
  EXPECT_FALSE(link({in}, dir_.file("rfd")));
  EXPECT_NE(messages().find("malformed .mdebug data (file descriptor 5)"), std::string::npos) << messages();
  EXPECT_EQ(messages().find("assertion"), std::string::npos) << messages();
}

// ---------------------------------------------------------------------------
// Tables held in memory written out (as the assembler does).

TEST(EcoffWrite, TablesInMemoryRoundTrip) {
  use_mips_vectors();
  ScratchDir dir;
  const std::string path = dir.file("w.o");
  jorb *out = jorb_openw(path.c_str(), "elf32-littlemips");
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(jorb_set_format(out, jorb_object));
  ASSERT_TRUE(jorb_set_arch_mach(out, jorb_arch_mips, 0));
  asection *text = jorb_make_section(out, ".text");
  asection *md = jorb_make_section(out, ".mdebug");
  ASSERT_TRUE(jorb_set_section_flags(out, text, SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_HAS_CONTENTS));
  ASSERT_TRUE(jorb_set_section_flags(out, md, SEC_HAS_CONTENTS | SEC_DEBUGGING));
  text->_raw_size = 16;

  const ecoff_debug_swap *swap = &mips_elf32_ecoff_debug_swap;
  ecoff_debug_info d{};
  HDRR &h = d.symbolic_header;
  jorb_byte lines[] = {0x03, 0x21, 0x10};
  // The array's size includes the terminator the compiler adds, which is what ends "f".
  char ss[] = "\0x.c\0f";  // 7 bytes
  d.line = lines;
  h.cbLine = sizeof lines;
  d.ss = ss;
  h.issMax = sizeof ss;
  std::vector<jorb_byte> fdr(swap->external_fdr_size);
  FDR f{};
  // Offset 1 skips the leading NUL and gives "x.c".
  f.rss = 1;
  f.cbSs = sizeof ss;
  f.cbLine = sizeof lines;
  // The writer takes file descriptors in their external form, so the record is converted before it
  // is handed over.
  swap->swap_fdr_out(out, &f, fdr.data());
  d.external_fdr = fdr.data();
  h.ifdMax = 1;
  EXTR e = extr(stProc, scText, 4, 0);
  // Adding an external grows the external string and symbol tables on the heap, unlike the other
  // tables here, which belong to this function. That is why these two are freed after writing.
  ASSERT_TRUE(jorb_ecoff_debug_add_one_external(out, &d, swap, "fn", &e));
  ASSERT_TRUE(jorb_ecoff_debug_add_one_external(out, &d, swap, "data_item", &e));

  // The size is settled before any contents are written, and the section's file position is read
  // only after that.
  md->_raw_size = jorb_ecoff_debug_byte_size(out, &d, swap);
  // After the header come 3 line bytes as 4, 7 string bytes as 8, and 13 bytes of external names
  // ("fn" is 3 with its NUL, "data_item" 10) as 16, then one file descriptor and two externals.
  EXPECT_EQ(md->_raw_size, swap->external_hdr_size + 4 + 8 + 16 + swap->external_fdr_size + 2 * swap->external_ext_size);
  // The counts stay as given; only the written header is aligned.
  EXPECT_EQ(h.issMax, 7);
  jorb_byte code[16] = {};
  ASSERT_TRUE(jorb_set_section_contents(out, text, code, 0, 16));
  ASSERT_TRUE(jorb_ecoff_debug_write_to_file(out, &d, swap, md->filepos));
  std::free(d.ssext);
  std::free(d.external_ext);
  // The output must be closed before the file is opened for reading below.
  ASSERT_TRUE(jorb_close(out));

  jorb *in = open_as(path);
  ASSERT_NE(in, nullptr);
  Closer close{in};
  ecoff_debug_info r;
  ASSERT_TRUE(_jorb_mips_elf_read_ecoff_info(in, jorb_get_section_by_name(in, ".mdebug"), &r));
  // The test leaves the magic number at zero in its own header, so finding it here shows the
  // library filled it in.
  EXPECT_EQ(r.symbolic_header.magic, swap->sym_magic);
  EXPECT_EQ(r.symbolic_header.cbLine, 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(r.line), 4), std::string("\x03\x21\x10\0", 4));
  EXPECT_EQ(r.symbolic_header.issMax, 8);
  EXPECT_EQ(std::string(r.ss, 8), std::string("\0x.c\0f\0\0", 8));
  EXPECT_EQ(r.symbolic_header.issExtMax, 16);
  EXPECT_STREQ(r.ssext + 3, "data_item");
  ASSERT_EQ(r.symbolic_header.iextMax, 2);
  EXTR back;
  swap->swap_ext_in(in, static_cast<jorb_byte *>(r.external_ext) + swap->external_ext_size, &back);
  // "fn" and its NUL take bytes 0 to 2, so the second name starts at 3.
  EXPECT_EQ(back.asym.iss, 3);
  EXPECT_EQ(back.asym.value, 4u);
  EXPECT_EQ(back.ifd, 0);
}

}  // namespace
