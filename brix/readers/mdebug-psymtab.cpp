// The ECOFF symbolic-data reader's first pass: minimal symbols from the
// external symbols, one partial symbol table per file descriptor (native
// ECOFF symbols, or stabs embedded in the local symbols), and the tables'
// dependencies from the relative-file entries.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "brix/cleanups.h"
#include "brix/intl.h"
#include "brix/readers/mdebug.h"
#include "brix/readers/stabs.h"
#include "brix/reporting.h"
#include "brix/modules.h"

// Shared by the accessors below. mdebug_build_partial_symtabs sets handle, swap and info before
// its first lookup, and they stay set after it returns, so the tables read are those of the last
// objfile passed in.
mdebug_tables mdebug;

// --- Bounded access to the tables ---------------------------------------------------

bool mdebug_class_text(unsigned sc) {
  // Wider than the text test in relocate_by_class, which takes just scText and scRConst. A label
  // in scInit or scFini therefore gets the text offset in external_minimal_symbols but keeps its
  // raw value in relocate_by_class.
  return sc == scText || sc == scRConst || sc == scInit || sc == scFini;
}
bool mdebug_class_data(unsigned sc) {
  return sc == scData || sc == scSData || sc == scRData || sc == scPData || sc == scXData;
}
bool mdebug_class_common(unsigned sc) { return sc == scCommon || sc == scSCommon; }
bool mdebug_class_undefined(unsigned sc) { return sc == scUndefined || sc == scSUndefined; }
// The mask drops the low eight bits, where the stab type sits. A stab's index is the mark plus its
// type, and scan_stabs_file gets the type back by subtraction.
bool mdebug_is_stab(const SYMR &sym) { return (sym.index & 0xFFF00) == MDEBUG_STAB_MARK; }

namespace {

// Compares index with limit - base instead of adding base and index, so large values from a
// damaged file can't overflow the sum. With base 90 and limit 100, index 9 passes and index 10
// fails; base == limit admits nothing.
bool in_range(long base, long index, long limit) {
  return base >= 0 && index >= 0 && base <= limit && index < limit - base;
}

// Yields an empty string, not null, for a missing table, an offset outside it, or text with no
// terminating zero before the table ends. Callers can thus pass the result straight to strlen or
// strcmp.
const char *bounded_string(const char *space, long size, long offset) {
  if (space == nullptr || offset < 0 || offset >= size)
    return "";
  if (std::memchr(space + offset, 0, std::size_t(size - offset)) == nullptr)
    return "";
  return space + offset;
}

}  // namespace

const FDR *mdebug_tables::fdr(int index) const {
  if (index < 0 || index >= fdr_count() || info->fdr == nullptr)
    return nullptr;
  return &info->fdr[index];
}

// isym counts from the file's own first symbol and must fit both the file's csym and the whole
// table. The output is cleared first, so after a false return the caller holds zeros and not stale
// data. Loops such as the one in psymbol_enumerators use the false return as their end condition.
bool mdebug_tables::symbol(const FDR &f, long isym, SYMR *out) const {
  std::memset(out, 0, sizeof *out);
  if (isym >= f.csym || !in_range(f.isymBase, isym, header().isymMax) || info->external_sym == nullptr)
    return false;
  swap->swap_sym_in(handle,
                    static_cast<const char *>(info->external_sym) +
                        std::size_t(f.isymBase + isym) * swap->external_sym_size,
                    out);
  return true;
}

// Unlike symbol(), the index here is table-wide, as external symbols are not grouped by file.
// external_minimal_symbols does that grouping.
bool mdebug_tables::external(long index, EXTR *out) const {
  std::memset(out, 0, sizeof *out);
  if (index < 0 || index >= header().iextMax || info->external_ext == nullptr)
    return false;
  swap->swap_ext_in(handle,
                    static_cast<const char *>(info->external_ext) +
                        std::size_t(index) * swap->external_ext_size,
                    out);
  return true;
}

bool mdebug_tables::procedure(const FDR &f, long ipd, PDR *out) const {
  std::memset(out, 0, sizeof *out);
  if (ipd >= f.cpd || !in_range(f.ipdFirst, ipd, header().ipdMax) || info->external_pdr == nullptr)
    return false;
  swap->swap_pdr_in(handle,
                    static_cast<const char *>(info->external_pdr) +
                        std::size_t(f.ipdFirst + ipd) * swap->external_pdr_size,
                    out);
  return true;
}

// Sets *out to 0 on failure. Since 0 is also a legal file number, callers must test the return
// value and not the entry.
bool mdebug_tables::relative_file(const FDR &f, long irfd, RFDT *out) const {
  *out = 0;
  if (!in_range(f.rfdBase, irfd, header().crfd) || info->external_rfd == nullptr)
    return false;
  swap->swap_rfd_in(handle,
                    static_cast<const char *>(info->external_rfd) +
                        std::size_t(f.rfdBase + irfd) * swap->external_rfd_size,
                    out);
  return true;
}

// Returns the entry in its on-disk form, because its byte order belongs to the file (fBigendian)
// and not to the object. The caller has to swap it. The bound checked is that of the whole
// auxiliary table, as no per-file count is consulted.
const AUXU *mdebug_tables::aux(const FDR &f, long iaux) const {
  if (!in_range(f.iauxBase, iaux, header().iauxMax) || info->external_aux == nullptr)
    return nullptr;
  return &info->external_aux[f.iauxBase + iaux];
}

const char *mdebug_tables::local_string(const FDR &f, long iss) const {
  // Both parts are checked for sign before adding: a negative iss with a large issBase could
  // otherwise give an offset inside the table that belongs to another file's strings.
  if (f.issBase < 0 || iss < 0)
    return "";
  return bounded_string(info->ss, header().issMax, long(f.issBase) + iss);
}

const char *mdebug_tables::external_string(long iss) const {
  return bounded_string(info->ssext, header().issExtMax, iss);
}

const char *mdebug_fdr_name(const FDR &f) {
  if (f.rss == -1)
    return "<stripped file>";
  if (f.rss == 0)
    return "<NFY>";
  return mdebug.local_string(f, f.rss);
}

// Translates a file number as seen from file fd into a table-wide one, or -1 if either number is
// out of range.
int mdebug_relative_fdr(int fd, long rf) {
  const FDR *f = mdebug.fdr(fd);
  if (f == nullptr)
    return -1;
  // A zero rfdBase is taken to mean that the file has no map of its own, so rf already is the
  // table-wide number and needs just the range check.
  if (f->rfdBase == 0)
    return rf >= 0 && rf < mdebug.fdr_count() ? int(rf) : -1;
  RFDT entry;
  if (!mdebug.relative_file(*f, rf, &entry))
    return -1;
  return entry >= 0 && entry < mdebug.fdr_count() ? int(entry) : -1;
}

// --- The first pass ----------------------------------------------------------------------

namespace {

// One per file descriptor, plus slot 0 for externals that belong to no file (ifd -1). The file's
// externals are the n_globals entries of partitioned starting at global_first.
struct fdr_slot {
  partial_symtab *pst;
  int n_globals;
  int global_first;
};

// Lives on the stack of mdebug_build_partial_symtabs for one pass and is reached through the scan
// pointer. The language carries over from file to file, so a file whose name tells nothing
// inherits the previous one.
struct scan_state {
  objfile *file;
  bool relocatable;
  bool elf_with_mdebug;
  int language = language_c;
  std::vector<fdr_slot> slots;  // index fd + 1
  std::vector<EXTR> partitioned;
  std::vector<std::string> includes;
  int current_fd;
  // Kept here and not in a local of scan_stabs_file because mdebug_next_stab_text also advances it
  // when it hands out a continuation string.
  long current_isym;
  bool textlow_not_set = true;
  mdebug_pending_type **pending;
};

scan_state *scan;

// A negative index means the objfile lacks that section, and asking for its offset is an internal
// error. Callers that may meet such a file must test the sect_index field first, as the stLabel
// cases do. Without an offset table the result is 0.
jorb_vma offset_of(int index, const char *missing) {
  if (index < 0)
    report_internal_error(__FILE_NAME__, __LINE__, "%s", missing);
  return scan->file->section_offsets != nullptr ? scan->file->section_offsets[index] : 0;
}
jorb_vma text_offset() { return offset_of(scan->file->sect_index_text, "sect_index_text not initialized"); }
jorb_vma data_offset() { return offset_of(scan->file->sect_index_data, "sect_index_data not initialized"); }
jorb_vma bss_offset() { return offset_of(scan->file->sect_index_bss, "Section index is uninitialized"); }

// Reports a missing section as jorb_vma(-1), since 0 is a legitimate offset.
jorb_vma section_named_offset(const char *name) {
  int index = objfile_section_index(scan->file, name);
  if (index < 0)
    return jorb_vma(-1);
  return scan->file->section_offsets != nullptr ? scan->file->section_offsets[index] : 0;
}

void add_psymbol(const char *name, int length, int domain, int addr_class, bool global,
                 std::int64_t value, jorb_vma address) {
  objfile *file = scan->file;
  psymbol_list_add(name, length, domain, addr_class,
                   global ? &file->global_psymbols : &file->static_psymbols, value, address,
                   scan->language, file);
}

// Applies to external symbols only. When an ELF file also has a .mdebug section they add no
// minimal symbols, while the file-local ones found in scan_native_file and scan_stabs_file go to
// msymbol_record_full directly and are recorded in either case.
void record_msymbol(const char *name, jorb_vma address, int type, int section) {
  if (scan->elf_with_mdebug)
    return;
  msymbol_record_full(name, address, type, nullptr, section, nullptr, scan->file);
}

// Groups the externals by file with a counting sort, then records a minimal symbol for each
// defined one. With ifdMax 2 and ifd values -1, 1, 0, 1 the counts are 1, 1, 2, the runs start at
// 0, 1, 2, and partitioned holds 4 entries. Order within a file is kept.
void external_minimal_symbols(const std::vector<EXTR> &all) {
  const HDRR &h = mdebug.header();
  std::vector<int> counts(std::size_t(h.ifdMax) + 1, 0);
  // This filter must accept exactly the symbols that pass the two checks in the second loop. If it
  // counted fewer, one file's run would spill into the next or past the end of partitioned.
  for (const EXTR &e : all)
    if (e.ifd >= -1 && e.ifd < h.ifdMax && e.asym.iss >= 0 && e.asym.iss < h.issExtMax)
      counts[std::size_t(e.ifd + 1)]++;
  int running = 0;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    scan->slots[i].global_first = running;
    running += counts[i];
  }
  scan->partitioned.assign(std::size_t(running), EXTR{});
  for (const EXTR &e : all) {
    if (e.ifd < -1 || e.ifd >= h.ifdMax) {
      report_complaint(symbol_read_complaints, "bad ifd for external symbol: %d (max %ld)", e.ifd,
                       long(h.ifdMax));
      continue;
    }
    if (e.asym.iss < 0 || e.asym.iss >= h.issExtMax) {
      report_complaint(symbol_read_complaints, "bad iss for external symbol: %ld (max %ld)",
                       long(e.asym.iss), long(h.issExtMax));
      continue;
    }
    fdr_slot &slot = scan->slots[std::size_t(e.ifd + 1)];
    // n_globals serves as the fill position during this loop and is left holding the file's count.
    scan->partitioned[std::size_t(slot.global_first + slot.n_globals++)] = e;
    unsigned sc = e.asym.sc;
    // Undefined symbols still keep their place in the partition; they just have no address to
    // record.
    if (mdebug_class_undefined(sc) || sc == scNil)
      continue;
    const char *name = mdebug.external_string(e.asym.iss);
    jorb_vma value = e.asym.value;
    objfile *file = scan->file;
    switch (e.asym.st) {
      case stProc:
        record_msymbol(name, value + text_offset(), msym_text, file->sect_index_text);
        break;
      case stStaticProc:
        record_msymbol(name, value + text_offset(), msym_file_text, file->sect_index_text);
        break;
      case stGlobal:
        if (mdebug_class_common(sc))
          break;
        if (mdebug_class_data(sc))
          record_msymbol(name, value + data_offset(), msym_data, file->sect_index_data);
        else if (sc == scBss)
          record_msymbol(name, value + bss_offset(), msym_bss, file->sect_index_bss);
        else if (sc == scSBss) {
          // Without a .sbss section a global keeps its unadjusted value, whereas a label of the
          // same class, further down, is not recorded at all.
          jorb_vma sbss = section_named_offset(".sbss");
          record_msymbol(name, value + (sbss == jorb_vma(-1) ? 0 : sbss), msym_bss,
                         file->sect_index_bss);
        } else
          record_msymbol(name, value, msym_abs, -1);
        break;
      case stLabel:
        if (mdebug_class_text(sc)) {
          // The index is tested before text_offset() is called, because that call treats a missing
          // section as an internal error. The data and bss branches do the same.
          if (file->sect_index_text >= 0)
            record_msymbol(name, value + text_offset(), msym_file_text, file->sect_index_text);
        } else if (mdebug_class_data(sc)) {
          if (file->sect_index_data >= 0)
            record_msymbol(name, value + data_offset(), msym_file_data, file->sect_index_data);
        } else if (sc == scBss) {
          if (file->sect_index_bss >= 0)
            record_msymbol(name, value + bss_offset(), msym_file_bss, file->sect_index_bss);
        } else if (sc == scSBss) {
          jorb_vma sbss = section_named_offset(".sbss");
          if (sbss != jorb_vma(-1))
            record_msymbol(name, value + sbss, msym_file_bss, file->sect_index_bss);
        } else {
          record_msymbol(name, value, msym_abs, -1);
        }
        break;
      case stLocal:
      case stNil:
        // Names beginning with a dot are passed over silently; other local or nil symbols are
        // handled like an unknown type.
        if (name[0] == '.')
          break;
        [[fallthrough]];
      default:
        report_complaint(symbol_read_complaints, "unknown external symbol %s", name);
        record_msymbol(name, value, msym_unknown, -1);
        break;
    }
  }
}

// An stEnd in text is left alone because its value is a distance from the start of its procedure,
// which grow_text_range adds to an address that is already relocated. Classes not listed here also
// pass through unchanged.
jorb_vma relocate_by_class(unsigned sc, unsigned st, jorb_vma value) {
  if ((sc == scText || sc == scRConst) && st != stEnd)
    return value + text_offset();
  if (mdebug_class_data(sc))
    return value + data_offset();
  if (sc == scBss || sc == scSBss)
    return value + bss_offset();
  return value;
}

// The enumerators of an stEnum (always) or of an stBlock that looks like
// one, as constants.
void psymbol_enumerators(const FDR &f, long isym, const SYMR &block) {
  SYMR next;
  if (!mdebug.symbol(f, isym + 1, &next))
    return;
  // A plain block has to prove itself: its first symbol must be a member, and that member's index
  // or type word must look like an enumerator's. An stEnum goes straight to the loop.
  if (block.st == stBlock) {
    if (next.st != stMember)
      return;
    // These index values settle the matter without an auxiliary entry. Any other index is looked
    // up, and a type word with a qualifier in tq0 rules the block out.
    bool looks_like_enum = next.index == indexNil || (next.index == 0 && block.value == 0);
    if (!looks_like_enum) {
      const AUXU *a = mdebug.aux(f, next.index);
      if (a == nullptr)
        return;
      TIR tir;
      mdebug.swap->swap_tir_in(f.fBigendian, &a->ti, &tir);
      if (!((tir.bt == 0 || tir.bt == 26 || (tir.bt == 14 && block.value == 0)) && tir.tq0 == 0))
        return;
    }
  } else if (block.st != stEnum) {
    return;
  }
  // Stops at the first symbol that is not a member, or when symbol() fails at the end of the
  // file's symbols, so a block with no closing symbol can't run on into the next file.
  for (long i = isym + 1; mdebug.symbol(f, i, &next) && next.st == stMember; ++i) {
    const char *name = mdebug.local_string(f, next.iss);
    add_psymbol(name, int(std::strlen(name)), DOMAIN_VAR, LOC_CONST, false, 0, 0);
  }
}

// The end index of a procedure: the isym of the aux entry at its index.
long procedure_end(const FDR &f, const SYMR &sym, long isym, bool check) {
  // The result is one past the procedure's closing symbol and greater than isym, so a scan that
  // jumps to it moves forward. A missing entry or an end at or before isym gives isym + 1: for a
  // procedure at 10, a stored end of 10 yields 11. The check flag only decides whether this is
  // complained about.
  const AUXU *a = mdebug.aux(f, sym.index);
  if (a == nullptr) {
    if (check)
      report_complaint(symbol_read_complaints, "bad aux index at symbol %s",
                       mdebug.local_string(f, sym.iss));
    return isym + 1;
  }
  // A plain number in the byte order of the file's auxiliary entries.
  const auto *b = reinterpret_cast<const unsigned char *>(a);
  std::uint32_t raw = f.fBigendian ? std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 |
                                         std::uint32_t(b[2]) << 8 | b[3]
                                   : std::uint32_t(b[3]) << 24 | std::uint32_t(b[2]) << 16 |
                                         std::uint32_t(b[1]) << 8 | b[0];
  // Going through a signed 32-bit value turns a stored 0xFFFFFFFF into -1, which the next test
  // rejects, and not into a huge index.
  long end = std::int32_t(raw);
  if (end <= isym) {
    if (check)
      report_complaint(symbol_read_complaints, "bad proc end in aux found from symbol %s",
                       mdebug.local_string(f, sym.iss));
    return isym + 1;
  }
  return end;
}

// Widens the table's range to cover one procedure: address 0x1000 and an end value of 0x40 raise
// text_high to at least 0x1040. When procedure_end fell back to isym + 1, the symbol looked at is
// the procedure itself, not an stEnd, and the range stays as it was.
void grow_text_range(partial_symtab *pst, const FDR &f, long end_index, jorb_vma address) {
  SYMR end;
  if (!mdebug.symbol(f, end_index - 1, &end) || end.st != stEnd)
    return;
  jorb_vma high = address + end.value;
  // A text_low of 0 counts as not yet set. In a relocatable file the low bound is left as the main
  // loop computed it.
  if (!scan->relocatable && (pst->text_low == 0 || pst->text_low > address))
    pst->text_low = address;
  if (high > pst->text_high)
    pst->text_high = high;
}

// Walks the file's top-level symbols. Procedures and blocks carry the index that follows their
// last symbol, and the walk jumps there, so their locals and members are not taken for file-level
// names.
void scan_native_file(const FDR &f, partial_symtab *pst) {
  objfile *file = scan->file;
  long isym = 0;
  while (isym < f.csym) {
    SYMR sym;
    if (!mdebug.symbol(f, isym, &sym))
      break;
    // A nil index normally disqualifies a symbol; file-level statics outside scAbs are the
    // exception and are kept.
    if (mdebug_is_stab(sym) || mdebug_class_undefined(sym.sc) || sym.sc == scNil ||
        (sym.index == indexNil && !(sym.st == stStatic && sym.sc != scAbs))) {
      ++isym;
      continue;
    }
    const char *name = mdebug.local_string(f, sym.iss);
    jorb_vma value = relocate_by_class(sym.sc, sym.st, sym.value);
    switch (sym.st) {
      case stStaticProc:
        msymbol_record_full(name, value, msym_file_text, nullptr, file->sect_index_text, nullptr, file);
        [[fallthrough]];
      case stProc: {
        long end = procedure_end(f, sym, isym, true);
        // A global procedure outside scText gets no partial symbol, and the walk goes on with the
        // very next symbol instead of jumping to its end.
        if (sym.st == stProc && sym.sc != scText) {
          ++isym;
          break;
        }
        // The stProc test selects the list: global procedures go to the global partial symbols,
        // static ones to the static list.
        add_psymbol(name, int(std::strlen(name)), DOMAIN_VAR, LOC_BLOCK, sym.st == stProc, 0, value);
        grow_text_range(pst, f, end, value);
        isym = end;
        break;
      }
      case stStatic:
        if (mdebug_class_data(sym.sc))
          msymbol_record_full(name, value, msym_file_data, nullptr, file->sect_index_data, nullptr, file);
        else
          msymbol_record_full(name, value, msym_file_bss, nullptr, file->sect_index_bss, nullptr, file);
        add_psymbol(name, int(std::strlen(name)), DOMAIN_VAR, LOC_STATIC, false, 0, value);
        ++isym;
        break;
      case stIndirect: case stFile: case stLabel: case stEnd: case stLocal:
        ++isym;
        break;
      case stTypedef:
        if (sym.iss != 0 && !mdebug_is_opaque_forward(f, sym))
          add_psymbol(name, int(std::strlen(name)), DOMAIN_VAR, LOC_TYPEDEF, false, 0, value);
        ++isym;
        break;
      case stConstant:
        add_psymbol(name, int(std::strlen(name)), DOMAIN_VAR, LOC_CONST, false,
                    std::int64_t(sym.value), 0);
        ++isym;
        break;
      case stBlock: case stStruct: case stUnion: case stEnum: {
        // A block whose index is isym + 2 has room for a single symbol between start and end, so
        // it has no members and its tag is not entered. For a struct at 20, index 22 leaves only
        // symbol 21.
        if ((sym.sc == scInfo || mdebug_class_common(sym.sc)) && sym.iss != 0 &&
            long(sym.index) != isym + 2)
          add_psymbol(name, int(std::strlen(name)), DOMAIN_STRUCT, LOC_TYPEDEF, false, 0, 0);
        psymbol_enumerators(f, isym, sym);
        // An index at or before the block itself would send the walk backwards and make it loop,
        // so it moves on by one instead.
        if (long(sym.index) <= isym) {
          report_complaint(symbol_read_complaints, "bad aux index at block symbol %s", name);
          ++isym;
        } else {
          isym = sym.index;
        }
        break;
      }
      default:
        report_complaint(symbol_read_complaints, "unknown local symbol %s", name);
        report_complaint(symbol_read_complaints, "with type %d", int(sym.st));
        ++isym;
        break;
    }
  }
}

// Needs the runs laid out by external_minimal_symbols. The pointer stored in priv refers to the
// vector in scan_state and is valid only until the pass ends; mdebug_build_partial_symtabs then
// redirects it to a lasting copy.
void scan_native_externals(int fd, mdebug_file_private *priv) {
  fdr_slot &slot = scan->slots[std::size_t(fd + 1)];
  priv->externals = scan->partitioned.data() + slot.global_first;
  priv->external_count = slot.n_globals;
  for (int i = 0; i < slot.n_globals; ++i) {
    const EXTR &e = priv->externals[i];
    if (e.ifd != fd)
      report_internal_error(__FILE_NAME__, __LINE__, "failed internal consistency check");
    unsigned sc = e.asym.sc;
    if (mdebug_class_undefined(sc) || sc == scNil)
      continue;
    jorb_vma value = relocate_by_class(sc, e.asym.st, e.asym.value);
    const char *name = mdebug.external_string(e.asym.iss);
    int addr_class;
    switch (e.asym.st) {
      // Procedures are skipped here because scan_native_file enters them from the file's local
      // symbols.
      case stNil:
      case stProc:
      case stStaticProc:
        continue;
      case stLabel:
        addr_class = LOC_LABEL;
        break;
      case stGlobal:
        if (mdebug_class_common(sc))
          continue;
        addr_class = LOC_STATIC;
        break;
      default:
        report_complaint(symbol_read_complaints, "unknown external symbol %s", name);
        addr_class = LOC_STATIC;
        break;
    }
    add_psymbol(name, int(std::strlen(name)), DOMAIN_VAR, addr_class, true, 0, value);
  }
}

// Keeps each included name once and leaves out the unit's own file name. With no unit open, only
// the duplicate check applies.
void add_include(const char *name, partial_symtab *unit) {
  if (unit != nullptr && std::strcmp(name, unit->filename) == 0)
    return;
  for (const std::string &n : scan->includes)
    if (n == name)
      return;
  scan->includes.push_back(name);
}

void scan_stabs_file(const FDR &f, partial_symtab *pst) {
  objfile *file = scan->file;
  partial_symtab *unit = nullptr;
  // Starts at 2 because symbol 1 is the "@stabs" marker that uses_stabs looks for.
  for (scan->current_isym = 2; scan->current_isym < f.csym; ++scan->current_isym) {
    SYMR sym;
    if (!mdebug.symbol(f, scan->current_isym, &sym))
      break;
    // Ordinary symbols are interleaved with the stabs. They supply the text range and the minimal
    // symbols of static functions and data, while the partial symbols come from the stabs.
    if (!mdebug_is_stab(sym)) {
      const char *name = mdebug.local_string(f, sym.iss);
      if (sym.st == stProc || sym.st == stStaticProc) {
        jorb_vma value = sym.value + text_offset();
        if (sym.st == stStaticProc)
          msymbol_record_full(name, value, msym_file_text, nullptr, file->sect_index_text, nullptr,
                              file);
        grow_text_range(pst, f, procedure_end(f, sym, scan->current_isym, false), value);
      } else if (sym.st == stStatic) {
        if (mdebug_class_undefined(sym.sc) || sym.sc == scNil || sym.sc == scAbs)
          continue;
        if (mdebug_class_data(sym.sc))
          msymbol_record_full(name, sym.value + data_offset(), msym_file_data, nullptr,
                              file->sect_index_data, nullptr, file);
        else
          msymbol_record_full(name, sym.value + bss_offset(), msym_file_bss, nullptr,
                              file->sect_index_bss, nullptr, file);
      }
      continue;
    }
    unsigned type = sym.index - MDEBUG_STAB_MARK;
    // A string continued over several symbols is joined first.
    std::string text = mdebug.local_string(f, sym.iss);
    // A trailing backslash means that the text goes on in the next symbol: "ab\" followed by "cd"
    // becomes "abcd". Advancing current_isym here keeps the outer loop from reading the
    // continuation as a stab of its own.
    while (!text.empty() && text.back() == '\\' && scan->current_isym + 1 < f.csym) {
      text.pop_back();
      ++scan->current_isym;
      SYMR more;
      mdebug.symbol(f, scan->current_isym, &more);
      text += mdebug.local_string(f, more.iss);
    }
    const char *name = text.c_str();
    switch (type) {
      case N_SO:
        scan->includes.clear();
        scan->textlow_not_set = false;
        unit = nullptr;
        // A name ending in a slash is a directory and opens no unit, and neither does an empty
        // name. With "/src/" followed by "a.c", unit is set at the second one.
        if (*name != '\0' && name[text.size() - 1] != '/')
          unit = pst;
        break;
      case N_SOL: {
        int language = language_for_filename(name);
        // A name that maps to C does not switch a C++ unit back to C, so a plain header included
        // from C++ code leaves the language alone.
        if (language != language_unknown &&
            !(language == language_c && scan->language == language_cxx))
          scan->language = language;
        add_include(name, unit);
        break;
      }
      case N_RBRAC:
        if (sym.value > pst->text_high)
          pst->text_high = sym.value;
        break;
      case N_GSYM: case N_FUN: case N_STSYM: case N_LCSYM: case N_ROSYM: case N_PC: case N_M2C:
      case N_LSYM: case N_SCOPE: case N_NBSTS: case N_NBLCS: {
        // The text before the colon is the name and the character after it the descriptor:
        // "main:F1" gives length 4 and 'F', a global function. Text without a colon defines
        // nothing here.
        const char *colon = std::strchr(name, ':');
        if (colon == nullptr)
          break;
        int length = int(colon - name);
        switch (colon[1]) {
          case 'S':
            add_psymbol(name, length, DOMAIN_VAR, LOC_STATIC, false, 0, sym.value + data_offset());
            break;
          case 'G':
            add_psymbol(name, length, DOMAIN_VAR, LOC_STATIC, true, 0, sym.value + data_offset());
            break;
          case 'T':
            // An empty or single-blank name marks an unnamed type. No tag is entered for it, but
            // its enumerators still are, since they can be used without the tag.
            if (length >= 2 || (length == 1 && name[0] != ' ')) {
              add_psymbol(name, length, DOMAIN_STRUCT, LOC_TYPEDEF, false, std::int64_t(sym.value), 0);
              // The form "Tt" defines a tag and a type name at once, so "foo:Tt" enters foo in
              // both DOMAIN_STRUCT and DOMAIN_VAR.
              if (colon[2] == 't')
                add_psymbol(name, length, DOMAIN_VAR, LOC_TYPEDEF, false, std::int64_t(sym.value), 0);
            }
            stabs_psymbol_enumerators(colon, file, scan->language);
            break;
          case 't':
            if (length > 0)
              add_psymbol(name, length, DOMAIN_VAR, LOC_TYPEDEF, false, std::int64_t(sym.value), 0);
            stabs_psymbol_enumerators(colon, file, scan->language);
            break;
          case 'c':
            add_psymbol(name, length, DOMAIN_VAR, LOC_CONST, false, std::int64_t(sym.value), 0);
            break;
          case 'f':
          case 'F':
            // The complaint does not stop the function from being entered.
            if (unit == nullptr) {
              std::string copy(name, std::size_t(length));
              report_complaint(symbol_read_complaints,
                               "function `%s' appears to be defined outside of all compilation units",
                               copy.c_str());
            }
            add_psymbol(name, length, DOMAIN_VAR, LOC_BLOCK, colon[1] == 'F', 0,
                        sym.value + text_offset());
            break;
          // These descriptors are accepted without a complaint but yield no partial symbol.
          case 'V': case '(': case '-': case '#': case ':':
          case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8':
          case '9':
            break;
          default:
            report_complaint(symbol_read_complaints, "unknown symbol descriptor `%c'", colon[1]);
            break;
        }
        break;
      }
      default: {
        // Types in this list that have no case above are passed over in silence; others draw a
        // complaint with the type in hexadecimal.
        static const unsigned char known[] = {
            0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31,
            34, 42, 50, 56, 60, 64, 68, 70, 72, 74, 80, 84, 96, 98, 108, 130, 160, 162, 164, 192,
            194, 226, 228, 232, 240, 241, 242, 243, 244, 245, 254};
        bool is_known = false;
        for (unsigned char k : known)
          if (k == type)
            is_known = true;
        if (!is_known) {
          char hex[16];
          std::snprintf(hex, sizeof hex, "%x", type);
          report_complaint(symbol_read_complaints, "unknown symbol type %s", hex);
        }
        break;
      }
    }
  }
}

bool uses_stabs(const FDR &f) {
  SYMR second;
  return f.csym >= 2 && mdebug.symbol(f, 1, &second) &&
         std::strcmp(mdebug.local_string(f, second.iss), "@stabs") == 0;
}

}  // namespace

// Installed as stabs_next_symbol_text, so that the shared stabs code can ask for the next piece of
// a continued string. It steps current_isym before reading, and scan_stabs_file then resumes after
// the pieces used up. With no scan running, or past the last symbol, it returns an empty string.
const char *mdebug_next_stab_text(objfile *) {
  if (scan == nullptr)
    return "";
  const FDR *f = mdebug.fdr(scan->current_fd);
  SYMR sym;
  if (f == nullptr || !mdebug.symbol(*f, ++scan->current_isym, &sym))
    return "";
  return mdebug.local_string(*f, sym.iss);
}

void mdebug_build_partial_symtabs(objfile *file, const ecoff_debug_swap *swap,
                                  ecoff_debug_info *info) {
  mdebug.handle = file->handle;
  mdebug.swap = swap;
  mdebug.info = info;
  stabs_reset_globals();
  buildsym_start_reader();
  dbxread_free_file_header_list();
  dbxread_init_file_header_list();
  stabs_reading.lines_seen = false;
  const HDRR &h = info->symbolic_header;
  // The file descriptors are swapped in once and kept on the objfile's obstack, as the private
  // data of each table goes on pointing at info. If info already has them, they are reused.
  if (info->fdr == nullptr && h.ifdMax > 0) {
    auto *fdrs = static_cast<FDR *>(
        libtesk::obstack_alloc(&file->psymbol_obstack, sizeof(FDR) * std::size_t(h.ifdMax)));
    for (int i = 0; i < h.ifdMax; ++i)
      swap->swap_fdr_in(file->handle,
                        static_cast<const char *>(info->external_fdr) +
                            std::size_t(i) * swap->external_fdr_size,
                        &fdrs[i]);
    info->fdr = fdrs;
  }
  scan_state state;
  scan_state *saved = scan;
  scan = &state;
  // Puts the previous scan pointer back on a return or a C++ exception. Being declared after
  // state, it is destroyed first, so scan does not outlive the object it points to.
  struct restore {
    scan_state *saved;
    ~restore() { scan = saved; }
  } restore_scan{saved};
  state.file = file;
  asection *text = jorb_get_section_by_name(file->handle, ".text");
  state.relocatable = text != nullptr && (text->flags & SEC_RELOC) != 0;
  state.elf_with_mdebug = file->handle->xvec->flavour == jorb_target_elf_flavour &&
                          jorb_get_section_by_name(file->handle, ".mdebug") != nullptr;
  stabs_next_symbol_text = mdebug_next_stab_text;
  // The extra slot is for ifd -1. The slots are zeroed, so a file that gets no table keeps a null
  // pst, which the dependency pass relies on.
  state.slots.assign(std::size_t(std::max(h.ifdMax, 0)) + 1, fdr_slot{});
  // One pointer per file, shared by the private data of every table made in this pass; hence the
  // obstack and not a vector.
  state.pending = static_cast<mdebug_pending_type **>(libtesk::obstack_alloc(
      &file->psymbol_obstack, sizeof(mdebug_pending_type *) * std::size_t(std::max(h.ifdMax, 1))));
  std::memset(state.pending, 0, sizeof(mdebug_pending_type *) * std::size_t(std::max(h.ifdMax, 1)));

  auto new_private = [&](int fd) {
    auto *priv = static_cast<mdebug_file_private *>(
        libtesk::obstack_alloc(&file->psymbol_obstack, sizeof(mdebug_file_private)));
    // Clearing matters: externals stays null for the dummy and for stabs files, and the final loop
    // uses that to tell which tables have a pointer to redirect.
    std::memset(priv, 0, sizeof *priv);
    priv->fdr_index = fd;
    priv->handle = file->handle;
    priv->swap = swap;
    priv->info = info;
    priv->pending = state.pending;
    return priv;
  };
  partial_symtab *dummy = psymtab_new_for_file("", file);
  dummy->section_offsets = file->section_offsets;
  dummy->expand_data = new_private(-1);
  dummy->expand_fn = mdebug_expand_psymtab;
  state.slots[0].pst = dummy;

  std::vector<EXTR> all(std::size_t(std::max(h.iextMax, 0)));
  for (std::size_t i = 0; i < all.size(); ++i)
    mdebug.external(long(i), &all[i]);
  // Has to precede the loop over the files, which reads the runs and counts it stores in the
  // slots.
  external_minimal_symbols(all);

  for (int fd = 0; fd < h.ifdMax; ++fd) {
    const FDR &f = info->fdr[fd];
    state.current_fd = fd;
    if (f.csym == 0)
      continue;
    jorb_vma text_low = 0;
    // Without procedures the low bound stays 0. An adr of 0 gets the text offset only in a
    // relocatable file; otherwise it remains 0, which grow_text_range reads as unset.
    if (f.cpd != 0)
      text_low = f.adr + (state.relocatable || f.adr != 0 ? text_offset() : 0);
    partial_symtab *pst = psymtab_begin_common(file, file->section_offsets, mdebug_fdr_name(f),
                                               text_low, file->global_psymbols.next,
                                               file->static_psymbols.next);
    mdebug_file_private *priv = new_private(fd);
    pst->expand_data = priv;
    pst->expand_fn = mdebug_expand_psymtab;
    int language = f.lang == 10 ? language_cxx : language_for_filename(mdebug_fdr_name(f));
    if (language != language_unknown)
      state.language = language;
    // Saved before the scan, because a file name met among the stabs can change state.language.
    priv->language = state.language;
    pst->text_high = text_low;
    bool stabs = uses_stabs(f);
    compiler_flag = stabs ? 2 : 0;
    if (stabs) {
      scan_stabs_file(f, pst);
    } else {
      scan_native_file(f, pst);
      scan_native_externals(fd, priv);
    }
    // These pointers borrow the strings in state.includes, so that list may be cleared only after
    // the table has been closed.
    std::vector<const char *> names;
    for (const std::string &n : state.includes)
      names.push_back(n.c_str());
    partial_symtab *kept = dbxread_close_psymtab(pst, names.data(), int(names.size()), -1,
                                                 pst->text_high, nullptr, 0, state.textlow_not_set);
    // The close may return null, in which case the slot stays null and other files drop their
    // dependency on this one.
    state.slots[std::size_t(fd + 1)].pst = kept;
    state.includes.clear();
    if (kept == nullptr)
      continue;
    if (file->entry_address >= kept->text_low && file->entry_address < kept->text_high) {
      file->entry_file_start = kept->text_low;
      file->entry_file_end = kept->text_high;
    }
    if (kept->text_low != 0 && (file->flags & OBJFILE_REORDERED) == 0) {
      // Looks for a table that starts at or before this one and ends inside it. 0x1000-0x1800
      // against 0x1400-0x2000 sets the flag; 0x1000-0x3000, which encloses the second range, does
      // not.
      for (partial_symtab *other = file->psymtabs; other != nullptr; other = other->next)
        if (other != kept && other->text_low <= kept->text_low &&
            other->text_high > kept->text_low && other->text_high < kept->text_high) {
          file->flags |= OBJFILE_REORDERED;
          break;
        }
    }
  }

  // A separate pass, because an entry may name a file with a higher number, whose table does not
  // exist until the first loop is done.
  for (int fd = 0; fd < h.ifdMax; ++fd) {
    const FDR &f = info->fdr[fd];
    partial_symtab *pst = state.slots[std::size_t(fd + 1)].pst;
    if (pst == nullptr || f.crfd < 2)
      continue;
    auto **deps = static_cast<partial_symtab **>(
        libtesk::obstack_alloc(&file->psymbol_obstack, sizeof(partial_symtab *) * std::size_t(f.crfd - 1)));
    int count = 0;
    // Entry 0 is not treated as a dependency, so crfd - 1 places are enough. Bad entries, the file
    // itself and files without a table are left out, and dep_count may be smaller than the array.
    for (int r = 1; r < f.crfd; ++r) {
      RFDT entry;
      if (!mdebug.relative_file(f, r, &entry) || entry < 0 || entry >= h.ifdMax) {
        report_complaint(symbol_read_complaints, "bad file number %ld", long(entry));
        continue;
      }
      if (entry == fd || state.slots[std::size_t(entry + 1)].pst == nullptr)
        continue;
      deps[count++] = state.slots[std::size_t(entry + 1)].pst;
    }
    pst->deps = deps;
    pst->dep_count = count;
  }
  // The dummy table is dropped only when it is the sole table and has neither symbols nor
  // dependencies, leaving the objfile with no partial symbol tables.
  if (file->psymtabs == dummy && dummy->next == nullptr && dummy->dep_count == 0 &&
      dummy->global_count == 0 && dummy->static_count == 0)
    file->psymtabs = nullptr;
  // The partitioned externals live as long as the objfile.
  if (!state.partitioned.empty()) {
    auto *kept = static_cast<EXTR *>(libtesk::obstack_alloc(
        &file->psymbol_obstack, sizeof(EXTR) * state.partitioned.size()));
    std::memcpy(kept, state.partitioned.data(), sizeof(EXTR) * state.partitioned.size());
    // Redirects each pointer by its distance from the start of the vector: a run that began at
    // entry 3 now begins at kept + 3. This must happen before state is destroyed on return.
    for (partial_symtab *p = file->psymtabs; p != nullptr; p = p->next) {
      // Tables made by other readers may be on the same list, and expand_data has the type cast to
      // below only when expand_fn is this reader's.
      if (p->expand_fn != mdebug_expand_psymtab)
        continue;
      auto *priv = static_cast<mdebug_file_private *>(p->expand_data);
      if (priv != nullptr && priv->externals != nullptr)
        priv->externals = kept + (priv->externals - state.partitioned.data());
    }
  }
}

void mdebug_build_partial_symtabs_elf(objfile *file, const ecoff_debug_swap *swap,
                                      asection *section) {
  msymbol_reader_begin();
  cleanup_entry *mark = msymbol_discard_cleanup();
  // On the obstack and not the stack, since each table's private data keeps a pointer to it after
  // this function returns.
  auto *info = static_cast<ecoff_debug_info *>(
      libtesk::obstack_alloc(&file->psymbol_obstack, sizeof(ecoff_debug_info)));
  std::memset(info, 0, sizeof *info);
  if (!swap->read_debug_info(file->handle, section, info))
    report_error(_("Error reading ECOFF debugging information: %s"), jorb_errmsg(jorb_get_error()));
  mdebug_build_partial_symtabs(file, swap, info);
  // The minimal symbols must be installed before the cleanups run, because the cleanup registered
  // above discards what has been collected.
  msymbol_install(file);
  run_cleanups_to(mark);
}
