// Objects with ".mdebug" data for the ECOFF linking tests: the tables of a
// few source files laid out by hand (independently of the library's writer)
// and put into a MIPS ELF object with code and symbols.
#pragma once

#include "jorb/mips/ecoff.h"
#include "jorb/mips/tests/support.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace mdebug_test {

using namespace mips_test;

struct LocalSym {
  std::string name;
  SYMR r{};  // iss is filled in
};

struct ExternalSym {
  std::string name;
  EXTR r{};  // asym.iss is filled in
};

// One file descriptor's tables.  Procedure addresses count from `adr`;
// their isym counts from the file's first symbol and their cbLineOffset
// from the file's first line byte.
struct SourceFile {
  std::string name;  // empty: no name
  jorb_vma adr = 0;
  std::vector<LocalSym> syms;
  std::vector<PDR> procs;
  Bytes lines;
  int cline = 0;
  int caux = 0;
  bool merge = false;
  std::vector<RFDT> rfds;  // the file's relative file entries
};

struct Tables {
  std::vector<SourceFile> files;
  std::vector<ExternalSym> externals;
  // Applied to the header and each file descriptor before they are written.
  void (*edit_header)(HDRR &) = nullptr;
  void (*edit_fdr)(int index, FDR &) = nullptr;
};

// A handle that only gives the swap routines its byte order.
inline jorb order_handle(bool big, int cls) {
  jorb fake{};
  if (cls == 32)
    fake.xvec = big ? &jorb_elf32_bigmips_vec : &jorb_elf32_littlemips_vec;
  else
    fake.xvec = big ? &jorb_elf64_bigmips_vec : &jorb_elf64_littlemips_vec;
  return fake;
}

inline const ecoff_debug_swap *swap_of(int cls) {
  return cls == 32 ? &mips_elf32_ecoff_debug_swap : &mips_elf64_ecoff_debug_swap;
}

// The ".mdebug" bytes for a section at file offset BASE.
inline Bytes mdebug_bytes(const Tables &t, bool big, jorb_vma base, int cls = 32) {
  const ecoff_debug_swap *swap = swap_of(cls);
  jorb fake = order_handle(big, cls);
  HDRR h{};
  h.magic = swap->sym_magic;
  h.vstamp = ECOFF_VERSION_STAMP;

  Bytes lines, pdrs, syms, aux, ss, ssext, fdrs, rfds, exts;
  std::vector<FDR> fd;
  for (const SourceFile &f : t.files) {
    FDR r{};
    r.adr = f.adr;
    r.issBase = static_cast<std::int32_t>(ss.size());
    std::string strings(1, '\0');
    r.rss = -1;
    if (!f.name.empty()) {
      r.rss = static_cast<std::int32_t>(strings.size());
      strings += f.name + '\0';
    }
    r.isymBase = h.isymMax;
    r.csym = static_cast<std::int32_t>(f.syms.size());
    for (const LocalSym &ls : f.syms) {
      SYMR s = ls.r;
      if (ls.name.empty()) {
        s.iss = 0;
      } else if (ls.name == f.name && r.rss != -1) {
        s.iss = r.rss;
      } else {
        s.iss = static_cast<std::int32_t>(strings.size());
        strings += ls.name + '\0';
      }
      Bytes b(swap->external_sym_size);
      swap->swap_sym_out(&fake, &s, b.data());
      syms.insert(syms.end(), b.begin(), b.end());
    }
    h.isymMax += r.csym;
    r.cbSs = strings.size();
    ss.insert(ss.end(), strings.begin(), strings.end());
    r.ipdFirst = static_cast<std::uint16_t>(h.ipdMax);
    r.cpd = static_cast<std::int16_t>(f.procs.size());
    for (const PDR &p : f.procs) {
      Bytes b(swap->external_pdr_size);
      swap->swap_pdr_out(&fake, &p, b.data());
      pdrs.insert(pdrs.end(), b.begin(), b.end());
    }
    h.ipdMax += r.cpd;
    r.cbLineOffset = lines.size();
    r.cbLine = f.lines.size();
    r.ilineBase = h.ilineMax;
    r.cline = f.cline;
    h.ilineMax += f.cline;
    lines.insert(lines.end(), f.lines.begin(), f.lines.end());
    r.iauxBase = h.iauxMax;
    r.caux = f.caux;
    for (int k = 0; k < f.caux; k++) {
      // Recognisable entries: file number and position.
      Out o{big, {}};
      o.u32(static_cast<std::uint32_t>(0x1000 * fd.size() + static_cast<unsigned>(k)));
      aux.insert(aux.end(), o.b.begin(), o.b.end());
    }
    h.iauxMax += f.caux;
    r.rfdBase = h.crfd;
    r.crfd = static_cast<std::int32_t>(f.rfds.size());
    for (RFDT x : f.rfds) {
      Bytes b(swap->external_rfd_size);
      swap->swap_rfd_out(&fake, &x, b.data());
      rfds.insert(rfds.end(), b.begin(), b.end());
    }
    h.crfd += r.crfd;
    r.fMerge = f.merge;
    r.lang = 1;
    fd.push_back(r);
  }
  for (std::size_t i = 0; i < fd.size(); i++) {
    if (t.edit_fdr != nullptr) t.edit_fdr(static_cast<int>(i), fd[i]);
    Bytes b(swap->external_fdr_size);
    swap->swap_fdr_out(&fake, &fd[i], b.data());
    fdrs.insert(fdrs.end(), b.begin(), b.end());
  }
  h.ifdMax = static_cast<std::int32_t>(fd.size());
  for (const ExternalSym &e : t.externals) {
    EXTR r = e.r;
    r.asym.iss = static_cast<std::int32_t>(ssext.size());
    ssext.insert(ssext.end(), e.name.begin(), e.name.end());
    ssext.push_back(0);
    Bytes b(swap->external_ext_size);
    swap->swap_ext_out(&fake, &r, b.data());
    exts.insert(exts.end(), b.begin(), b.end());
  }
  h.iextMax = static_cast<std::int32_t>(t.externals.size());
  h.cbLine = lines.size();
  h.issMax = static_cast<std::int32_t>(ss.size());
  h.issExtMax = static_cast<std::int32_t>(ssext.size());

  Bytes out(swap->external_hdr_size, 0);
  auto place = [&](const Bytes &table, jorb_vma *offset) {
    while (out.size() % swap->debug_align) out.push_back(0);
    *offset = table.empty() ? 0 : base + out.size();
    out.insert(out.end(), table.begin(), table.end());
  };
  place(lines, &h.cbLineOffset);
  place(pdrs, &h.cbPdOffset);
  place(syms, &h.cbSymOffset);
  place(aux, &h.cbAuxOffset);
  place(ss, &h.cbSsOffset);
  place(ssext, &h.cbSsExtOffset);
  place(fdrs, &h.cbFdOffset);
  place(rfds, &h.cbRfdOffset);
  place(exts, &h.cbExtOffset);
  if (t.edit_header != nullptr) t.edit_header(h);
  swap->swap_hdr_out(&fake, &h, out.data());
  return out;
}

struct Function {
  std::string name;
  jorb_vma offset;  // in .text
};

// An o32 object: CODE_WORDS words of .text (nops), the given global
// functions, and the tables as ".mdebug".
inline std::string mdebug_object(const ScratchDir &dir, const std::string &file, bool big, unsigned code_words,
                                 const std::vector<Function> &functions, const Tables &t) {
  ElfFile f;
  f.cls = 32;
  f.big = big;
  f.machine = EM_MIPS;
  f.flags = 0x1000;
  Sec text{".text", 1, 6};
  text.align = 16;
  text.data.assign(4 * code_words, 0);
  const unsigned text_index = f.add(text);
  Sec md{".mdebug", SHT_MIPS_DEBUG};
  md.align = 4;
  md.data = mdebug_bytes(t, big, 0);
  const unsigned md_index = f.add(md);
  std::vector<Sym> syms{{"", 0, 0, 0, 3, 0, text_index}};
  for (const Function &fn : functions) syms.push_back({fn.name, fn.offset, 8, 1, 2, 0, text_index});
  f.add_symtab(syms, 2);
  f.bytes();
  const jorb_vma base = f.offsets[md_index];
  f.sections[md_index - 1].data = mdebug_bytes(t, big, base);
  return write_file(dir, file, f.bytes());
}

// Tables laid out at offset 0 of BYTES, read in place as the lookup needs
// them (file descriptors swapped in).
struct InMemory {
  Bytes bytes;
  std::vector<FDR> fdrs;
  ecoff_debug_info d{};
  jorb *handle;
  asection text{};
  ecoff_find_line cache{};

  InMemory(const Tables &t, bool big, int cls) : bytes(mdebug_bytes(t, big, 0, cls)), handle(_jorb_new_jorb()) {
    handle->xvec = order_handle(big, cls).xvec;
    const ecoff_debug_swap *swap = swap_of(cls);
    swap->swap_hdr_in(handle, bytes.data(), &d.symbolic_header);
    const HDRR &h = d.symbolic_header;
    auto at = [&](jorb_vma offset) { return offset == 0 ? nullptr : bytes.data() + offset; };
    d.line = at(h.cbLineOffset);
    d.external_pdr = at(h.cbPdOffset);
    d.external_sym = at(h.cbSymOffset);
    d.external_aux = reinterpret_cast<AUXU *>(at(h.cbAuxOffset));
    d.ss = reinterpret_cast<char *>(at(h.cbSsOffset));
    d.ssext = reinterpret_cast<char *>(at(h.cbSsExtOffset));
    d.external_fdr = at(h.cbFdOffset);
    d.external_ext = at(h.cbExtOffset);
    fdrs.resize(static_cast<std::size_t>(h.ifdMax));
    for (std::size_t i = 0; i < fdrs.size(); i++)
      swap->swap_fdr_in(handle, bytes.data() + h.cbFdOffset + i * swap->external_fdr_size, &fdrs[i]);
    d.fdr = fdrs.data();
    text.name = ".text";
  }
  ~InMemory() { _jorb_delete_jorb(handle); }
  InMemory(const InMemory &) = delete;
  InMemory &operator=(const InMemory &) = delete;
};

// Helpers for records.
inline SYMR symr(unsigned st, unsigned sc, jorb_vma value, unsigned index = indexNil) {
  SYMR s{};
  s.st = st;
  s.sc = sc;
  s.value = value;
  s.index = index;
  return s;
}
inline SYMR stab(unsigned type, jorb_vma value) { return symr(stNil, scNil, value, ecoff_stab_marker + type); }

inline PDR pdr(jorb_vma adr, std::int32_t isym, std::int32_t lnLow, jorb_vma cbLineOffset, bool prof = false) {
  PDR p{};
  p.adr = adr;
  p.isym = isym;
  p.lnLow = lnLow;
  p.lnHigh = lnLow + 10;
  p.cbLineOffset = cbLineOffset;
  p.prof = prof;
  p.regmask = 0x80000000u;
  p.framereg = 29;
  p.pcreg = 31;
  return p;
}

inline EXTR extr(unsigned st, unsigned sc, jorb_vma value, std::int32_t ifd) {
  EXTR e{};
  e.ifd = ifd;
  e.asym.st = st;
  e.asym.sc = sc;
  e.asym.value = value;
  e.asym.index = indexNil;
  return e;
}

// The tables of two objects: a.c with __start (lines from 3) and f at 0x20
// (from 10), b.c with g (from 40), each with two line entries.
inline std::pair<Tables, Tables> two_source_files() {
  Tables a, b;
  SourceFile ac;
  ac.name = "a.c";
  ac.syms = {{"a.c", symr(stFile, scText, 0)}, {"__start", symr(stProc, scText, 0)}, {"f", symr(stProc, scText, 0x20)}};
  ac.procs = {pdr(0, 1, 3, 0), pdr(0x20, 2, 10, 1)};
  ac.lines = {0x07, 0x13};
  a.files = {ac};
  SourceFile bc;
  bc.name = "b.c";
  bc.syms = {{"b.c", symr(stFile, scText, 0)}, {"g", symr(stProc, scText, 0)}};
  bc.procs = {pdr(0, 1, 40, 0)};
  bc.lines = {0x01, 0x51};
  b.files = {bc};
  return {a, b};
}

}  // namespace mdebug_test
