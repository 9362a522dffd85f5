// ECOFF debugging output (-mdebug): the .mdebug tables mips-as writes, read
// back through the object-file library's ECOFF reader (file and procedure
// descriptors, local and external symbols, auxiliary entries, packed line
// numbers), the lines mips-wendle finds in the object and in a program
// linked by mips-kelm, and the directives' messages.
#include "jorb/elf/elf.h"
#include "jorb/mips/ecoff.h"
#include "jorb/mips/mips.h"
#include "zask/tests/mips-support.h"

namespace mips_test {
namespace {

// Assembles short MIPS sources with -mdebug and checks the result by decoding the tables, by
// asking mips-wendle for the lines at given addresses, or by searching the messages. For decoding,
// read_mdebug opens the object and fills an Mdebug, whose accessors then swap single records from
// the target's layout into host structures on demand. The accessors rely on the swap table and
// debug tables that read_mdebug sets, so it has to succeed first. A file descriptor (FDR) holds
// the bases of its own symbols, strings, auxiliary entries and line bytes, and a test adds the
// base to a file-relative index unless the accessor does so. Mdebug closes its handle when
// destroyed, so it is passed by pointer and not copied.
struct Mdebug {
  jorb *j = nullptr;
  ecoff_debug_info d{};
  const ecoff_debug_swap *swap = nullptr;
  std::vector<FDR> fdrs;
  std::vector<PDR> pdrs;
  ~Mdebug() {
    if (j != nullptr) jorb_close(j);
  }
  // The index counts through the whole local symbol table, so callers add the file's isymBase. The
  // record is found by byte offset, because its external size comes from the backend and not from
  // SYMR.
  SYMR sym(long i) const {
    SYMR s;
    swap->swap_sym_in(j, static_cast<jorb_byte *>(d.external_sym) + i * swap->external_sym_size, &s);
    return s;
  }
  EXTR ext(long i) const {
    EXTR e;
    swap->swap_ext_in(j, static_cast<jorb_byte *>(d.external_ext) + i * swap->external_ext_size, &e);
    return e;
  }
  // A failed lookup becomes "?", since building a std::string from a null pointer is undefined;
  // the test then fails on an ordinary name mismatch.
  std::string local_name(const FDR &f, const SYMR &s) const {
    const char *n = ecoff_local_string(&d, f, s.iss);
    return n != nullptr ? n : "?";
  }
  // Linear search that returns the first match. Every record tried is decoded into *out, so after
  // a null return *out holds the last external, not a match; with no externals it is left
  // untouched.
  const EXTR *external(const std::string &name, EXTR *out) const {
    for (long i = 0; i < d.symbolic_header.iextMax; ++i) {
      *out = ext(i);
      // External names are offsets straight into ssext, with no per-file base as local names have.
      if (std::string(d.ssext + out->asym.iss) == name) return out;
    }
    return nullptr;
  }
  // The index is relative to the file's iauxBase. The byte order comes from the descriptor's
  // fBigendian flag and not from the object handle, because auxiliary entries carry the order of
  // their own file.
  TIR tir(const FDR &f, long index) const {
    TIR t;
    swap->swap_tir_in(f.fBigendian, &d.external_aux[f.iauxBase + index], &t);
    return t;
  }
  // Copies the half-open range of cbLine packed bytes starting at cbLineOffset. These are encoded
  // bytes, not one entry per instruction; cline holds the instruction count.
  std::vector<unsigned char> line_bytes(const FDR &f) const {
    return std::vector<unsigned char>(d.line + f.cbLineOffset, d.line + f.cbLineOffset + f.cbLine);
  }
};

// The big argument has to match the -EB or -EL the object was assembled with, as it picks the
// target by name. A failed ASSERT returns from this function only, so callers wrap the call in
// ASSERT_NO_FATAL_FAILURE to stop as well.
void read_mdebug(const std::string &path, Mdebug *m, bool big = false) {
  static const jorb_arch_info *const architectures[] = {jorb_mips_arch, nullptr};
  // Static storage keeps the configuration and its architecture list valid after this function
  // returns.
  static const jorb_target_config config{jorb_mips_family_vectors, jorb_mips_default_vector, nullptr,
                                         jorb_mips_family_triplets, architectures};
  jorb_set_target_config(&config);
  jorb_init();
  // The handle is stored in *m at once, so the destructor closes it even if a later assertion
  // leaves early.
  m->j = jorb_openr(path.c_str(), big ? "elf32-bigmips" : "elf32-littlemips");
  ASSERT_NE(m->j, nullptr) << path << ": " << jorb_errmsg(jorb_get_error());
  ASSERT_TRUE(jorb_check_format(m->j, jorb_object));
  asection *md = jorb_get_section_by_name(m->j, ".mdebug");
  ASSERT_NE(md, nullptr);
  // The backend supplies both the swap routines and the external record sizes; the loops below and
  // the accessors of Mdebug need them.
  m->swap = get_elf_backend_data(m->j)->elf_backend_ecoff_debug_swap;
  ASSERT_TRUE(_jorb_mips_elf_read_ecoff_info(m->j, md, &m->d));
  EXPECT_EQ(m->d.symbolic_header.vstamp, ECOFF_VERSION_STAMP);
  // The symbolic header gives the number of records, so it has to be read before the vectors are
  // sized and filled.
  m->fdrs.resize(static_cast<std::size_t>(m->d.symbolic_header.ifdMax));
  for (std::size_t i = 0; i < m->fdrs.size(); ++i)
    m->swap->swap_fdr_in(m->j, static_cast<jorb_byte *>(m->d.external_fdr) + i * m->swap->external_fdr_size,
                         &m->fdrs[i]);
  m->pdrs.resize(static_cast<std::size_t>(m->d.symbolic_header.ipdMax));
  for (std::size_t i = 0; i < m->pdrs.size(); ++i)
    m->swap->swap_pdr_in(m->j, static_cast<jorb_byte *>(m->d.external_pdr) + i * m->swap->external_pdr_size,
                         &m->pdrs[i]);
}

// With noreorder the instructions stay as written, which fixes the offsets the test expects: f has
// five instructions at 0 to 16, and s has two at 20 and 24. The data part supplies one defined
// global, a small and a large common, and an undefined symbol of known size.
const char *const procedure_source =
    "\t.file 1 \"e.c\"\n"
    "\t.set noreorder\n"
    "\t.text\n"
    "\t.globl f\n"
    "\t.ent f\n"
    "f:\n"
    "\t.frame $sp,24,$31\n"
    "\t.mask 0x80000000,-4\n"
    "\t.loc 1 10\n"
    "\taddiu $sp,$sp,-24\n"
    "\t.loc 1 11\n"
    "\tsw $31,20($sp)\n"
    "\t.loc 1 12\n"
    "\tlw $31,20($sp)\n"
    "\t.loc 1 14\n"
    "\tjr $31\n"
    "\taddiu $sp,$sp,24\n"
    "\t.end f\n"
    "\t.ent s\n"
    "s:\t.loc 1 20\n"
    "\tjr $31\n"
    "\tnop\n"
    "\t.end s\n"
    "\t.data\n"
    "\t.globl g\n"
    "g:\t.word 1\n"
    "\t.comm c,8\n"
    "\t.comm big,64\n"
    "\t.extern x,4\n"
    "\t.word x\n";

TEST(MipsMdebug, ProceduresSymbolsAndExternals) {
  // Both byte orders are run, since the expected values are the same after decoding while the
  // stored bytes differ.
  for (bool big : {false, true}) {
    SCOPED_TRACE(big);
    ScratchDir dir;
    Assembled r = assemble(dir, procedure_source, {"-mdebug", big ? "-EB" : "-EL"});
    ASSERT_EQ(r.result.status, 0) << r.result.err;
    EXPECT_EQ(r.result.err, "");
    Mdebug m;
    ASSERT_NO_FATAL_FAILURE(read_mdebug(r.object, &m, big));
    ASSERT_EQ(m.fdrs.size(), 1u);
    const FDR &f = m.fdrs[0];
    // The file name is found through two offsets: rss is relative to issBase, the start of this
    // file's strings in d.ss.
    EXPECT_STREQ(m.d.ss + f.issBase + f.rss, "e.c");
    EXPECT_EQ(f.fBigendian, big ? 1u : 0u);

    // f: frame, masks and lines; s: static.
    ASSERT_EQ(m.pdrs.size(), 2u);
    const PDR &p = m.pdrs[0];
    EXPECT_EQ(p.framereg, 29);
    EXPECT_EQ(p.frameoffset, 24);
    EXPECT_EQ(p.pcreg, 31);
    // Bit 31 of the mask stands for $31, the one register f saves.
    EXPECT_EQ(p.regmask, 0x80000000u);
    // The offset counts from the top of the frame: 24 - 4 = 20, the slot used by sw $31,20($sp).
    EXPECT_EQ(p.regoffset, -4);
    EXPECT_EQ(p.lnLow, 10);
    EXPECT_EQ(p.lnHigh, 14);
    // The start of s is the size of f: 5 instructions of 4 bytes.
    EXPECT_EQ(m.pdrs[1].adr, 20u);
    EXPECT_EQ(m.pdrs[1].lnLow, 20);

    // Local symbols: the file, each procedure with its end, the file's end.
    struct Want {
      const char *name;
      unsigned st, sc;
      // A procedure's entry holds its address, but its end holds its length: s starts at 20 and
      // its end has 8, for two instructions.
      jorb_vma value;
    } wants[] = {{"e.c", stFile, scText, 0}, {"f", stProc, scText, 0},        {"f", stEnd, scText, 20},
                 {"s", stStaticProc, scText, 20}, {"s", stEnd, scText, 8}, {"e.c", stEnd, scText, 0}};
    ASSERT_EQ(f.csym, 6);
    for (long i = 0; i < 6; ++i) {
      SCOPED_TRACE(i);
      SYMR s = m.sym(f.isymBase + i);
      EXPECT_EQ(m.local_name(f, s), wants[i].name);
      EXPECT_EQ(s.st, wants[i].st);
      EXPECT_EQ(s.sc, wants[i].sc);
      EXPECT_EQ(s.value, wants[i].value);
    }
    // Block ends point back at their starts; starts past their ends.
    EXPECT_EQ(m.sym(f.isymBase + 0).index, 6u);
    EXPECT_EQ(m.sym(f.isymBase + 5).index, 0u);
    EXPECT_EQ(m.sym(f.isymBase + 2).index, 1u);
    // A procedure's index is its aux entry: the end's index + 1, then its type.
    SYMR fs = m.sym(f.isymBase + 1);
    // The auxiliary word is read raw here, without a swap routine, so a big-endian one is reversed
    // by hand; this presumes a little-endian host. The end of f is symbol 2, which gives 3.
    EXPECT_EQ(static_cast<std::uint32_t>(
                  big ? __builtin_bswap32(static_cast<std::uint32_t>(m.d.external_aux[f.iauxBase + fs.index].isym))
                      : m.d.external_aux[f.iauxBase + fs.index].isym),
              3u);

    struct WantExt {
      const char *name;
      unsigned st, sc;
      // For defined symbols this is the address. For the commons it is the size from .comm, and
      // for x the size from .extern.
      jorb_vma value;
    } exts[] = {{"f", stProc, scText, 0},
                {"g", stGlobal, scData, 0},
                {"c", stGlobal, scSCommon, 8},
                {"big", stGlobal, scCommon, 64},
                {"x", stGlobal, scSUndefined, 4},
                {"s", stNil, scNil, 20}};  // a local: no type, its address
    for (const WantExt &w : exts) {
      SCOPED_TRACE(w.name);
      EXTR e;
      ASSERT_NE(m.external(w.name, &e), nullptr);
      EXPECT_EQ(e.asym.st, w.st);
      EXPECT_EQ(e.asym.sc, w.sc);
      EXPECT_EQ(e.asym.value, w.value);
    }
    // The small common is in the small-common section of the ELF symbols.
    elf_file ef = read_elf(r.object);
    for (const elf_symbol &s : ef.symbols)
      if (s.name == "c") EXPECT_EQ(s.shndx, 0xff03u);

    // The project's address-to-line mapper reads the lines back.
    RunResult lines =
        run(std::string(TESK_BIN_DIR) + "/mips-wendle", {"-f", "-e", r.object, "0", "4", "8", "0xc", "0x14"});
    // With -f each address gives two lines, the function and then file:line. Address 0x14 is 20,
    // the first instruction of s.
    EXPECT_EQ(lines.out, "f\ne.c:10\nf\ne.c:11\nf\ne.c:12\nf\ne.c:14\ns\ne.c:20\n");
  }
}

TEST(MipsMdebug, LineNumberPacking) {
  // Deltas of 3 and 100 over two instructions each, then 20 instructions of
  // one line.
  std::string source = "\t.file 1 \"l.c\"\n\t.ent f\nf:\n\t.loc 1 10\n\tnop\n\t.loc 1 13\n\tnop\n\tnop\n"
                       "\t.loc 1 113\n\tnop\n\tnop\n\t.loc 1 113\n";
  for (int i = 0; i < 20; ++i) source += "\tnop\n";
  source += "\t.loc 1 114\n\tnop\n\t.end f\n";
  ScratchDir dir;
  Assembled r = assemble(dir, source, {"-mdebug"});
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  Mdebug m;
  ASSERT_NO_FATAL_FAILURE(read_mdebug(r.object, &m));
  ASSERT_EQ(m.fdrs.size(), 1u);
  // In each byte the high four bits are the line delta and the low four the instruction count less
  // one. So 0x31 is 3 lines on for 2 instructions. A delta of 100 does not fit: 0x81 has the
  // escape value 8 and is followed by 0x0064. The 20 instructions need two bytes, 0x0f for 16 and
  // 0x03 for 4, both with delta 0.
  EXPECT_EQ(m.line_bytes(m.fdrs[0]),
            (std::vector<unsigned char>{0x00, 0x31, 0x81, 0x00, 0x64, 0x0f, 0x03, 0x10}));
  // The runs add up to 1 + 2 + 2 + 20 + 1 = 26 instructions.
  EXPECT_EQ(m.fdrs[0].cline, 26);
  EXPECT_EQ(m.pdrs[0].lnHigh, 114);
}

TEST(MipsMdebug, DescriptionsTypesAndStabs) {
  // The auxiliary entries follow the target's byte order.
  for (bool big : {false, true}) {
    SCOPED_TRACE(big);
    ScratchDir dir;
    Assembled r = assemble(dir,
                           "\t.file 1 \"d.c\"\n"
                           "\t.def x; .scl 2; .etype 0x14; .endef\n"
                           "\t.def st; .scl 10; .etype 8; .esize 8; .endef\n"
                           "\t.def a; .scl 8; .etype 4; .val 4; .endef\n"
                           "\t.def .eos; .scl 102; .tag st; .esize 8; .endef\n"
                           "\t.def p; .scl 2; .etype 8; .tag st; .esize 8; .endef\n"
                           "\t.stabs \"x\",100,0,0,0\n",
                           {"-mdebug", big ? "-EB" : "-EL"});
    ASSERT_EQ(r.result.status, 0) << r.result.err;
    Mdebug m;
    ASSERT_NO_FATAL_FAILURE(read_mdebug(r.object, &m, big));
    ASSERT_GE(m.fdrs.size(), 1u);
    EXPECT_EQ(m.fdrs[0].fBigendian, big ? 1u : 0u);
    const FDR &f = m.fdrs[0];
    std::vector<SYMR> syms;
    for (long i = 0; i < f.csym; ++i) syms.push_back(m.sym(f.isymBase + i));
    // Entry 0 is the file symbol, so the described symbols start at 1; the checks below index up
    // to 7.
    ASSERT_GE(syms.size(), 8u);
    // x: a global pointer to int.
    EXPECT_EQ(m.local_name(f, syms[1]), "x");
    EXPECT_EQ(syms[1].st, stGlobal);
    EXPECT_EQ(syms[1].sc, scUndefined);
    // The .etype 0x14 splits into the basic type 4 (int) in its low four bits and one pointer
    // qualifier above them; ECOFF numbers these types differently, hence 6 below.
    TIR t = m.tir(f, syms[1].index);
    EXPECT_EQ(t.bt, 6u);  // btInt
    EXPECT_EQ(t.tq0, 1u);  // tqPtr
    // The structure: a block of 8 bytes, its member at bit 32, its end.
    EXPECT_EQ(syms[2].st, stBlock);
    EXPECT_EQ(syms[2].value, 8u);
    EXPECT_EQ(syms[3].st, stMember);
    // Member offsets are stored in bits: .val 4 is 4 bytes, or 32 bits.
    EXPECT_EQ(syms[3].value, 32u);
    EXPECT_EQ(syms[4].st, stEnd);
    EXPECT_EQ(syms[4].index, 2u);  // back to the block
    EXPECT_EQ(syms[2].index, 5u);  // past the end
    // p's type names the structure through an RNDX entry filled with its index.
    TIR pt = m.tir(f, syms[5].index);
    EXPECT_EQ(pt.bt, 12u);  // btStruct
    RNDXR rn;
    // The RNDX entry directly follows the type entry, hence the + 1. Its index is file-relative
    // and names symbol 2, the structure's block.
    m.swap->swap_rndx_in(f.fBigendian, &m.d.external_aux[f.iauxBase + syms[5].index + 1], &rn);
    EXPECT_EQ(rn.index, 2u);
    // The stab marker symbol, then the stab.
    EXPECT_EQ(m.local_name(f, syms[6]), "@stabs");
    EXPECT_EQ(syms[6].index, ecoff_stab_marker);
    EXPECT_EQ(m.local_name(f, syms[7]), "x");
    // The low byte 0x64 is the stab type 100 from the directive, added to the base 0x8f300.
    EXPECT_EQ(syms[7].index, 0x8f364u);
  }
}

// A text block inside a procedure counts from the procedure's start; a
// MIPS16 procedure ending 9 bytes after its (odd) start gets the size 10.
TEST(MipsMdebug, BlocksAndMips16Sizes) {
  ScratchDir dir;
  Assembled r = assemble(dir,
                         "\t.file 1 \"b.c\"\n\t.set noreorder\n\t.ent f\nf:\tnop\nlb:\tnop\n\t.begin lb 3\n"
                         "\tnop\nle:\tnop\n\t.bend le 4\n\t.end f\n"
                         "\t.set mips16\n\t.globl m\n\t.ent m\nm:\tnop\n\tnop\n\tnop\n\tnop\n\tnop\n\t.end m\n",
                         {"-mdebug"});
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  Mdebug m;
  ASSERT_NO_FATAL_FAILURE(read_mdebug(r.object, &m));
  ASSERT_EQ(m.fdrs.size(), 1u);
  const FDR &f = m.fdrs[0];
  // b.c, f, the block, its end, f's end, m, m's end, b.c's end.
  ASSERT_EQ(f.csym, 8);
  SYMR block = m.sym(f.isymBase + 2), bend = m.sym(f.isymBase + 3);
  EXPECT_EQ(block.st, stBlock);
  EXPECT_EQ(block.sc, scText);
  // The label lb is the second instruction, 4 bytes after f. The end label le is the fourth, which
  // gives 12 below.
  EXPECT_EQ(block.value, 4u);
  // Symbol 3 ends the block, so the start points to 4, while the end's index leads back to symbol
  // 2.
  EXPECT_EQ(block.index, 4u);
  EXPECT_EQ(bend.st, stEnd);
  EXPECT_EQ(bend.value, 12u);
  EXPECT_EQ(bend.index, 2u);
  SYMR mend = m.sym(f.isymBase + 6);
  EXPECT_EQ(mend.st, stEnd);
  // Five 2-byte instructions make 10 bytes. The ELF size of m, checked below, has to agree.
  EXPECT_EQ(mend.value, 10u);
  for (const elf_symbol &s : read_elf(r.object).symbols)
    if (s.name == "m") EXPECT_EQ(s.size, 10u);
}

// A load-delay nop put before an instruction belongs to the line before it.
TEST(MipsMdebug, HazardNopsStayWithThePreviousLine) {
  ScratchDir dir;
  Assembled r = assemble(dir,
                         "\t.file 1 \"h.c\"\n\t.ent f\nf:\t.loc 1 5\n\tlw $2,0($4)\n\t.loc 1 6\n\taddu $3,$2,$2\n"
                         "\t.loc 1 7\n\tjr $31\n\t.end f\n",
                         {"-mdebug", "-mips1"});
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  RunResult lines = run(std::string(TESK_BIN_DIR) + "/mips-wendle", {"-e", r.object, "0", "4", "8", "0xc"});
  EXPECT_EQ(lines.out, "h.c:5\nh.c:5\nh.c:6\nh.c:7\n");
}

TEST(MipsMdebug, SourceLinesWithoutDirectives) {
  // Hand-written code without .file gets a file named after the input and a
  // line per instruction.
  ScratchDir dir;
  Assembled r = assemble(dir, "\t.globl f\n\t.ent f\nf:\taddu $2,$4,$5\n\n\tjr $31\n\tnop\n\t.end f\n", {"-mdebug"});
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  RunResult lines = run(std::string(TESK_BIN_DIR) + "/mips-wendle", {"-e", r.object, "0", "4"});
  // A substring is searched for because the file name is reported with whatever path the input was
  // given.
  EXPECT_NE(lines.out.find("t.s:3\n"), std::string::npos) << lines.out;
  EXPECT_NE(lines.out.find("t.s:5\n"), std::string::npos) << lines.out;
}

// clang names its .mdebug.abi32 section before its .file: the symbols made
// before that go to a file named after the input, and the procedures stay in
// the real file whatever the assembler's own lines are.
TEST(MipsMdebug, CompilerFileAfterASection) {
  ScratchDir dir;
  Assembled r = assemble(dir,
                         "\t.section .mdebug.abi32,\"\",@progbits\n\t.text\n\t.file \"c.c\"\n\t.globl f\n"
                         "\t.ent f\nf:\n\t.set noreorder\n\taddiu $sp,$sp,-8\n\tjr $31\n\taddiu $sp,$sp,8\n\t.end f\n",
                         {"-mdebug"});
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  EXPECT_EQ(r.result.err, "");
  Mdebug m;
  ASSERT_NO_FATAL_FAILURE(read_mdebug(r.object, &m));
  ASSERT_EQ(m.fdrs.size(), 2u);
  // The expected name is the object's path with its final letter replaced by s, which gives the
  // path of the input.
  EXPECT_EQ(std::string(m.d.ss + m.fdrs[0].issBase + m.fdrs[0].rss), r.object.substr(0, r.object.size() - 1) + "s");
  EXPECT_STREQ(m.d.ss + m.fdrs[1].issBase + m.fdrs[1].rss, "c.c");
  // The only procedure belongs to the second descriptor, even though the first was created
  // earlier.
  EXPECT_EQ(m.fdrs[1].cpd, 1);
  EXPECT_EQ(m.pdrs.size(), 1u);
}

TEST(MipsMdebug, LinkedProgramKeepsLines) {
  ScratchDir dir;
  Assembled r = assemble(dir,
                         "\t.file 1 \"p.c\"\n\t.globl __start\n\t.ent __start\n__start:\n"
                         "\t.loc 1 5\n\tli $2,4001\n\t.loc 1 6\n\tli $4,0\n\t.loc 1 7\n\tsyscall\n\t.end __start\n",
                         {"-mdebug"});
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  std::string prog = dir.file("prog");
  RunResult l = run(std::string(TESK_BIN_DIR) + "/mips-kelm", {"-o", prog, r.object});
  ASSERT_EQ(l.status, 0) << l.err;
  elf_file pf = read_elf(prog);
  ASSERT_TRUE(pf.ok);
  // Zero doubles as the mark for a missing symbol, so the assertion after the loop catches a
  // program without __start.
  std::uint32_t start = 0;
  for (const elf_symbol &s : pf.symbols)
    if (s.name == "__start") start = s.value;
  ASSERT_NE(start, 0u);
  char a[3][16];
  // Linking moves the code, so the addresses are taken from the linked symbol. Each li has a
  // constant that fits one instruction, so the three lines lie at start, start + 4 and start + 8.
  for (int i = 0; i < 3; ++i) std::snprintf(a[i], sizeof a[i], "0x%x", start + 4 * i);
  RunResult lines = run(std::string(TESK_BIN_DIR) + "/mips-wendle", {"-f", "-e", prog, a[0], a[1], a[2]});
  EXPECT_EQ(lines.out, "__start\np.c:5\n__start\np.c:6\n__start\np.c:7\n");
}

TEST(MipsMdebug, DirectiveMessages) {
  struct Case {
    const char *source;
    // Matched as a substring, so further messages are tolerated. Entries without the "t.s:LINE: "
    // prefix leave the reported position unchecked.
    const char *message;
  } cases[] = {
      {"\t.frame $sp,8,$31\n", "t.s:1: Warning: .frame outside of .ent"},
      {"\t.mask 3,4\n", "t.s:1: Warning: .mask outside of .ent"},
      {"\t.fmask 3,4\n", "t.s:1: Warning: .fmask outside of .ent"},
      {"\t.ent f\nf:\t.frame $sp 8\n\t.end f\n", "t.s:2: Warning: bad .frame directive"},
      {"\t.ent f\nf:\t.ent g\n", "t.s:2: Warning: second .ent directive found before .end directive"},
      {"\t.file 1 \"a.c\"\n\t.ent f\nf:\tnop\n", "Warning: missing .end or .bend at end of file"},
      {"\t.loc 1 2\n", "t.s:1: Warning: .loc before .file"},
      {"\t.file 1 \"a.c\"\n\t.data\n\t.loc 1 2\n", "t.s:3: Warning: .loc outside of .text"},
      {"\t.file 1 \"a.c\"\n\t.end f\n", "t.s:2: Warning: .end directive without a preceding .ent directive"},
      {"\t.scl 2\n", "t.s:1: Warning: .scl pseudo-op used outside of .def/.endef; ignored"},
      {"\t.endef\n", "t.s:1: Warning: .endef pseudo-op used before .def; ignored"},
      {"\t.def x; .def y\n", "t.s:1: Warning: .def pseudo-op used inside of .def/.endef; ignored"},
      {"\t.def x; .etype 0x15554; .endef\n", "Warning: the type of x is too complex; it will be simplified"},
      {"\t.def x; .scl 2; .etype 8; .endef\n", "t.s:1: Error: no tag specified for x"},
      {"\t.def x; .val 1+y*2; .endef\n", "t.s:1: Error: .val expression is too copmlex"},
      {"\t.stabd 68,0,1\n", "t.s:1: Error: .stabd is not supported"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source);
    ScratchDir dir;
    Assembled r = assemble(dir, c.source, {"-mdebug"});
    // Only the text is compared, not the exit status, as the table mixes warnings with errors.
    EXPECT_NE(r.result.err.find(c.message), std::string::npos) << r.result.err;
  }
}

}  // namespace
}  // namespace mips_test
