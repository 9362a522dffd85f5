// The ECOFF symbolic tables laid out in one buffer at the end of assembly:
// line numbers, procedure descriptors, local symbols, auxiliary entries,
// local strings and file descriptors, in the external record forms of the
// output's swap record.  External symbols and their strings are added by
// the library when the ELF layer writes ".mdebug".
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "zask/ecoff.h"

namespace zask {

using namespace ecoff;

namespace {

// Each ECOFF external record handed to the ELF layer, by library symbol.
std::unordered_map<asymbol *, EXTR *> externals;

// Collects the finished bytes, with byte order and record sizes taken from swap and handle. Tables
// are addressed by offset from the start of bytes, because growth can move the storage.
struct output {
  std::vector<char> bytes;
  const ecoff_debug_swap *swap;
  jorb *handle;
  bool big;

  std::size_t offset() const { return bytes.size(); }
  // Appends n zero bytes and returns where they begin. The pointer holds only until the next call
  // that grows the buffer, so anything revisited later is kept as an offset, as out_offset is.
  char *room(std::size_t n) {
    std::size_t at = bytes.size();
    // The buffer grows by at least a page, as the tables are appended piecewise.
    if (bytes.capacity() < at + n) bytes.reserve(std::max(at + n, bytes.capacity() + page_size));
    bytes.resize(at + n);
    return bytes.data() + at;
  }
  // Pads with zero bytes to the next multiple of debug_align: with 8, a buffer of 13 bytes gains
  // 3. An alignment of 0 or 1 adds nothing, which also keeps the remainder from dividing by zero.
  void align() {
    std::size_t a = swap->debug_align;
    if (a > 1 && bytes.size() % a != 0) room(a - bytes.size() % a);
  }
};

// Undefined, common and other special sections count as address 0, so symbol_address then yields
// the bare symbol value.
valueT section_address(asection *s) {
  if (s == nullptr || !section_is_normal(s)) return 0;
  return s->vma;
}

valueT symbol_address(asm_symbol *s) { return symbol_value_get(s) + section_address(symbol_section_of(s)); }

// Lines are relative to their section, as the relocatable output has every section at 0.
valueT line_address(const line_entry &l) { return l.frag->address + l.offset; }

// The low byte of a stab's index field carries its type. Symbols matching here get a value without
// the section address in emit_symbols and are kept away from classify.
bool is_bracket_stab(const ecoff_symbol_record &e) {
  if (!ecoff_is_stab(e.ext.asym)) return false;
  unsigned type = e.ext.asym.index & 0xff;
  return type == 0xc0 || type == 0xe0;
}

// Appends the packed form of "line moves by delta, then count instructions follow". The low four
// bits hold count minus one, the high four the delta. Delta 3 with count 20 gives 0x3f for 16
// instructions, then 0x03 for the remaining 4.
void encode_line(std::vector<char> &out, long delta, long count) {
  while (delta != 0) {
    long c = count > 0 ? count - 1 : 0;
    unsigned char b;
    if (c <= 15) {
      b = static_cast<unsigned char>(c);
      count = 0;
    } else {
      b = 15;
      count = c - 15;
    }
    // The nibble stops at -7 because -8 would be the bit pattern 8, which marks the long form
    // below.
    if (delta >= -7 && delta <= 7) {
      out.push_back(static_cast<char>(b | (static_cast<unsigned>(delta) & 0xf) << 4));
      delta = 0;
    } else {
      // Long form: 0x80 plus the count bits, then the delta as 16 bits, high byte first whatever
      // the target order. Delta 100 with count 2 gives 0x81 0x00 0x64. A larger delta is clamped
      // and the rest goes round the loop again.
      long d = delta < -0x8000 ? -0x8000 : delta > 0x7fff ? 0x7fff : delta;
      out.push_back(static_cast<char>(b | 0x80));
      out.push_back(static_cast<char>((static_cast<unsigned long>(d) >> 8) & 0xff));
      out.push_back(static_cast<char>(static_cast<unsigned long>(d) & 0xff));
      delta -= d;
    }
  }
  // Instructions beyond the first 16 go out with a zero delta, up to 16 to a byte.
  while (count > 0) {
    long c = count - 1;
    if (c > 15) {
      out.push_back(15);
      count -= 16;
    } else {
      out.push_back(static_cast<char>(c));
      count = 0;
    }
  }
}

// Turns the line entries into packed bytes and fills the line fields of the file and procedure
// descriptors on the way. It must run before emit_procedures and emit_files, which write those
// descriptors out.
void build_lines(output &o, HDRR *h) {
  std::vector<line_entry> entries(lines.begin(), lines.end());
  if (debug_output_kind != DEBUG_ECOFF && !entries.empty() && first_proc != nullptr &&
      first_proc->sym != nullptr && first_proc->sym->sym != nullptr && symbol_address(first_proc->sym->sym) != 0)
    entries.insert(entries.begin(), line_entry{entries[0].file, entries[0].proc, &zero_address_frag, 0, 0});
  std::size_t start = o.offset();
  // Packed separately from the output, so that its size is an offset from the start of the line
  // table, as the file descriptors need. Procedure offsets are relative to their file's part.
  std::vector<char> bytes;
  ecoff_file_record *last_file = nullptr;
  procedure *last_proc = nullptr;
  long running = 0, last_line = 0;
  bool have_previous = false;
  h->ilineMax = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const line_entry &e = entries[i];
    // The last entry has no successor to measure against and counts as one instruction.
    long count = 1;
    if (i + 1 < entries.size()) {
      valueT here = line_address(e), next = line_address(entries[i + 1]);
      // An entry with no code before the next one is dropped, so of several at one address the
      // last wins. Skipping comes before the file and procedure checks, so a dropped entry starts
      // neither.
      if (next <= here) continue;
      // Instructions are four bytes: entries at 0x10 and 0x1c are 3 apart.
      count = static_cast<long>((next - here) / 4);
    }
    if (e.file != last_file || e.proc != last_proc) {
      // lnHigh is the line of the procedure's last encoded entry, which need not be its largest
      // line.
      if (last_proc != nullptr) last_proc->pdr.lnHigh = static_cast<std::int32_t>(last_line);
      if (e.file != last_file) {
        if (last_file != nullptr) {
          last_file->fdr.cbLine = bytes.size() - last_file->fdr.cbLineOffset;
          last_file->fdr.cline = static_cast<std::int32_t>(running + count);
          h->ilineMax += static_cast<std::int32_t>(running + count);
          running = 0;
        }
        e.file->fdr.ilineBase = last_file != nullptr ? last_file->fdr.ilineBase + last_file->fdr.cline : 0;
        e.file->fdr.cbLineOffset = bytes.size();
      }
      if (e.proc != last_proc && e.proc != nullptr) {
        e.proc->pdr.lnLow = static_cast<std::int32_t>(e.line);
        e.proc->pdr.cbLineOffset = bytes.size() - e.file->fdr.cbLineOffset;
        e.proc->pdr.iline = static_cast<std::int32_t>(running);
      }
      last_file = e.file;
      last_proc = e.proc;
      // The first entry of a procedure is encoded with delta 0, since lnLow already gives its line
      // and decoding starts from there.
      have_previous = false;
    }
    encode_line(bytes, have_previous ? e.line - last_line : 0, count);
    running += count;
    last_line = e.line;
    have_previous = true;
  }
  // The loop closes a procedure or file only when another begins, so the last ones are closed
  // here.
  if (last_proc != nullptr) last_proc->pdr.lnHigh = static_cast<std::int32_t>(last_line);
  if (last_file != nullptr) {
    last_file->fdr.cbLine = bytes.size() - last_file->fdr.cbLineOffset;
    last_file->fdr.cline = static_cast<std::int32_t>(running);
    h->ilineMax += static_cast<std::int32_t>(running);
  }
  if (!bytes.empty()) std::memcpy(o.room(bytes.size()), bytes.data(), bytes.size());
  o.align();
  h->cbLineOffset = start;
  h->cbLine = o.offset() - start;
}

// Storage class and symbol type from where an undescribed symbol ended up.
void classify(ecoff_symbol_record &e, unsigned gp_size) {
  // Called while both type and class are still nil. The type depends on visibility and section,
  // the class on where the symbol lives; the undefined and common tests precede the section tests,
  // and an unrecognised section falls back to scData.
  asm_symbol *s = e.sym;
  asection *sec = symbol_section_of(s);
  bool stab = ecoff_is_stab(e.ext.asym);
  bool undefined = !symbol_is_defined(s);
  SYMR &r = e.ext.asym;
  if (!stab && (S_IS_EXTERNAL(s) || symbol_is_weak(s) || undefined))
    r.st = symbol_is_function(s) ? stProc : stGlobal;
  else if (sec == text_section)
    r.st = stLabel;
  else
    r.st = stStatic;
  if (undefined) {
    valueT size = symbol_format_data_of(s)->ecoff_external_size;
    // Sizes from 1 to gp_size select the small class, and the size replaces the value. With
    // gp_size 8, a 4-byte symbol becomes scSUndefined with value 4, while a size of 0 means
    // unknown and stays scUndefined.
    if (size != 0 && size <= gp_size) {
      r.sc = scSUndefined;
      r.value = size;
    } else {
      r.sc = scUndefined;
    }
    if (size != 0) elf_symbol_size_set(s, size);
  } else if (symbol_is_common(s)) {
    valueT size = symbol_value_get(s);
    r.sc = size > 0 && size <= gp_size ? scSCommon : scCommon;
  } else if (sec == text_section) {
    r.sc = scText;
  } else if (sec == data_section) {
    r.sc = scData;
  } else if (std::strcmp(sec->name, ".rdata") == 0 || std::strcmp(sec->name, ".rodata") == 0) {
    r.sc = scRData;
  } else if (std::strcmp(sec->name, ".sdata") == 0) {
    r.sc = scSData;
  } else if (sec == bss_section) {
    r.sc = scBss;
  } else if (std::strcmp(sec->name, ".sbss") == 0) {
    r.sc = scSBss;
  } else if (sec == &jorb_abs_section) {
    r.sc = scAbs;
  } else {
    r.sc = scData;
  }
}

// Also used to write a record a second time over its old bytes, so out_offset must already point
// at reserved room.
void write_symbol(output &o, ecoff_symbol_record &e) {
  (*o.swap->swap_sym_out)(o.handle, &e.ext.asym, o.bytes.data() + e.out_offset);
}

// Settles value, type, class and name of each symbol and writes those that belong in the local
// table. It also fills in aux words, strings and procedure fields, so those tables have to be
// emitted afterwards. Symbol indexes count from 0 in each file, with isymBase giving the file's
// start.
void emit_symbols(output &o, HDRR *h) {
  unsigned gp_size = jorb_get_gp_size(o.handle);
  std::size_t start = o.offset();
  long total = 0;
  for (ecoff_file_record &f : files) {
    f.fdr.isymBase = static_cast<std::int32_t>(total);
    long count = 0;
    for (ecoff_symbol_record &e : f.symbols) {
      SYMR &r = e.ext.asym;
      bool stab = ecoff_is_stab(r);
      bool external_only = false;
      if (e.sym != nullptr) {
        asm_symbol *s = e.sym;
        // A text block's value is its distance from the start of the enclosing procedure, not an
        // address.
        if (r.st == stBlock && r.sc == scText) {
          asm_symbol *start_sym = e.proc != nullptr && e.proc->sym != nullptr ? e.proc->sym->sym : nullptr;
          if (start_sym != nullptr) {
            if (symbol_section_of(start_sym) != symbol_section_of(s))
              msg_warning(".begin/.bend in different segments");
            r.value = symbol_value_get(s) - symbol_value_get(start_sym);
          }
        } else if (is_bracket_stab(e)) {
          r.value = symbol_value_get(s) + static_cast<valueT>(e.addend);
        } else {
          r.value = symbol_address(s) + static_cast<valueT>(e.addend);
        }
        e.ext.weakext = symbol_is_weak(s) ? 1 : 0;
        if (r.st == stProc && symbol_is_defined(s) && !S_IS_EXTERNAL(s) && !symbol_is_weak(s)) r.st = stStaticProc;
        // Follows the value assignment because classify may replace the value with a size.
        if (r.st == stNil && r.sc == scNil && !is_bracket_stab(e)) classify(e, gp_size);
        bool outside = S_IS_EXTERNAL(s) || symbol_is_weak(s) || !symbol_is_defined(s);
        // Such symbols get no local record, index or offset here; common symbols are kept out even
        // when they are stabs or belong to a procedure.
        external_only = (outside && e.proc == nullptr && r.st != stNil && !stab) || symbol_is_common(s);
        if (!external_only && r.st != stEnd) {
          const char *name = e.name != nullptr ? e.name : symbol_name_of(s);
          // Names containing the character with code 1 are not added to the strings. End symbols
          // are left out above because they take the string index of their opening symbol.
          if (name != nullptr && std::strchr(name, 1) == nullptr)
            r.iss = static_cast<std::int32_t>(ecoff_add_string(&f, name));
        }
      }
      if (external_only) continue;
      // Block ends and the blocks they close.
      if (r.st == stEnd && e.begin != nullptr) {
        ecoff_symbol_record *b = e.begin;
        // An end points back to its beginning, and the beginning points just past the end. A block
        // opened at index 4 and closed at 9 gives the end index 4 and the beginning 10. The
        // beginning is already in the buffer, so it is written again; indexes are cut to 20 bits.
        r.index = static_cast<unsigned>(b->out_index) & 0xfffff;
        if (r.sc != scInfo) r.iss = b->ext.asym.iss;
        if ((b->ext.asym.st == stFile || b->ext.asym.st == stBlock) && b->out_offset >= 0) {
          b->ext.asym.index = static_cast<unsigned>(count + 1) & 0xfffff;
          write_symbol(o, *b);
        }
        // For symbols with an end_aux entry, the index past the end goes into that aux word
        // instead, which is still unwritten at this point.
        if (b->end_aux >= 0)
          b->file->aux[static_cast<std::size_t>(b->end_aux)].word = static_cast<std::uint32_t>(count + 1);
        asm_symbol *bs = b->sym;
        if ((b->ext.asym.st == stProc || b->ext.asym.st == stStaticProc) && bs != nullptr && e.sym != nullptr) {
          valueT size = symbol_value_get(e.sym) - symbol_value_get(bs);
          // Procedure sizes are rounded up to even, so 7 becomes 8; the ELF symbol gets the same
          // size.
          if (size & 1) ++size;
          r.value = size;
          elf_symbol_size_set(bs, size);
        } else if (b->ext.asym.st == stBlock && r.sc == scText && e.sym != nullptr && e.proc != nullptr &&
                   e.proc->sym != nullptr && e.proc->sym->sym != nullptr) {
          r.value = symbol_value_get(e.sym) - symbol_value_get(e.proc->sym->sym);
        }
      }
      // References made before this symbol was known reserved two aux words each; its index and
      // file number are now known and fill them.
      for (forward_ref *ref = e.forward; ref != nullptr; ref = ref->next) {
        ref->file->aux[static_cast<std::size_t>(ref->rndx_aux)].word = static_cast<std::uint32_t>(count);
        ref->file->aux[static_cast<std::size_t>(ref->ifd_aux)].word = static_cast<std::uint32_t>(f.index);
      }
      e.out_index = count;
      e.out_offset = static_cast<long>(o.offset());
      o.room(o.swap->external_sym_size);
      write_symbol(o, e);
      if (e.proc != nullptr && e.proc->sym == &e) e.proc->pdr.isym = static_cast<std::int32_t>(count);
      // Past this point the changes reach only the external record, as the local bytes are already
      // written. The procedure's index therefore becomes its own local symbol number in the
      // external record alone.
      if (e.sym != nullptr && symbol_format_data_of(e.sym)->ecoff_symbol == &e) {
        e.ext.ifd = f.index;
        if (r.st == stProc || r.st == stStaticProc) r.index = static_cast<unsigned>(count) & 0xfffff;
        if (S_IS_EXTERNAL(e.sym) || symbol_is_weak(e.sym)) f.fdr.fMerge = 0;
      }
      ++count;
    }
    f.fdr.csym = static_cast<std::int32_t>(count);
    total += count;
  }
  o.align();
  h->cbSymOffset = start;
  h->isymMax = static_cast<std::int32_t>(total);
}

// Writes into the room reserved at "at" before the symbols, because pdr.isym is known only after
// emit_symbols. The files together must hold no more than proc_count procedures, or the writes
// would run into the symbol table.
void emit_procedures(output &o, std::size_t at, HDRR *h) {
  long index = 0;
  for (ecoff_file_record &f : files) {
    f.fdr.ipdFirst = static_cast<std::uint16_t>(index);
    f.fdr.cpd = static_cast<std::int16_t>(f.procs.size());
    bool first = true;
    for (procedure &p : f.procs) {
      valueT address = p.sym != nullptr && p.sym->sym != nullptr ? symbol_address(p.sym->sym) : 0;
      // The file's address is that of its first procedure, and procedures are stored relative to
      // it: 0x100 and 0x140 give a file address of 0x100 and procedure addresses 0 and 0x40.
      if (first) f.fdr.adr = address;
      first = false;
      p.pdr.adr = address - f.fdr.adr;
      std::size_t where = at + static_cast<std::size_t>(index) * o.swap->external_pdr_size;
      (*o.swap->swap_pdr_out)(o.handle, &p.pdr, o.bytes.data() + where);
      ++index;
    }
  }
  h->ipdMax = static_cast<std::int32_t>(index);
}

// Writes four bytes per entry in the target's byte order. The kind decides how the word is taken
// apart, as bit fields sit differently in big and little endian records.
void emit_aux(output &o, HDRR *h) {
  std::size_t start = o.offset();
  long total = 0;
  for (ecoff_file_record &f : files) {
    f.fdr.iauxBase = static_cast<std::int32_t>(total);
    f.fdr.caux = static_cast<std::int32_t>(f.aux.size());
    f.fdr.fBigendian = o.big ? 1 : 0;
    for (const aux_entry &a : f.aux) {
      char *p = o.room(4);
      if (a.kind == aux_tir) {
        TIR t{};
        // The word packs the flags in bits 0 and 1, the basic type in bits 2 to 7, then tq4 and
        // tq5 below tq0 to tq3. For example 0x00010018 gives bt 6 and tq0 1.
        std::uint32_t w = a.word;
        t.fBitfield = w & 1;
        t.continued = (w >> 1) & 1;
        t.bt = (w >> 2) & 0x3f;
        t.tq4 = (w >> 8) & 0xf;
        t.tq5 = (w >> 12) & 0xf;
        t.tq0 = (w >> 16) & 0xf;
        t.tq1 = (w >> 20) & 0xf;
        t.tq2 = (w >> 24) & 0xf;
        t.tq3 = (w >> 28) & 0xf;
        (*o.swap->swap_tir_out)(o.big, &t, p);
      } else if (a.kind == aux_rndx) {
        RNDXR r{};
        r.rfd = a.rfd & 0xfff;
        r.index = a.word & 0xfffff;
        (*o.swap->swap_rndx_out)(o.big, &r, p);
      } else {
        (o.big ? number_to_chars_bigendian : number_to_chars_littleendian)(p, a.word, 4);
      }
    }
    total += static_cast<long>(f.aux.size());
  }
  o.align();
  h->cbAuxOffset = start;
  h->iauxMax = static_cast<std::int32_t>(total);
}

// Joins the files' string tables; each symbol's iss stays relative to its own file, and issBase
// locates that file's part.
void emit_strings(output &o, HDRR *h) {
  std::size_t start = o.offset();
  long total = 0;
  for (ecoff_file_record &f : files) {
    f.fdr.issBase = static_cast<std::int32_t>(total);
    f.fdr.cbSs = f.strings.size();
    if (!f.strings.empty()) std::memcpy(o.room(f.strings.size()), f.strings.data(), f.strings.size());
    total += static_cast<long>(f.strings.size());
  }
  o.align();
  h->cbSsOffset = start;
  // Unlike cbSs, this total includes the alignment padding.
  h->issMax = static_cast<std::int32_t>(o.offset() - start);
}

// Comes last among the tables, since the earlier steps fill in the base and count fields of these
// descriptors.
void emit_files(output &o, HDRR *h) {
  std::size_t start = o.offset();
  for (ecoff_file_record &f : files) {
    char *p = o.room(o.swap->external_fdr_size);
    (*o.swap->swap_fdr_out)(o.handle, &f.fdr, p);
  }
  o.align();
  h->cbFdOffset = start;
  h->ifdMax = static_cast<std::int32_t>(files.size());
}

// Has to run after emit_symbols, because blanking a defined, non-external symbol overwrites the
// same record its local entry was written from. The map keeps pointers into the symbol records, so
// those must stay alive until ecoff_tables_reset.
void set_externals() {
  for (asm_symbol *s = symbol_chain_head; s != nullptr; s = s->next) {
    ecoff_symbol_record *e = s->obj.ecoff_symbol;
    if (e == nullptr) continue;
    if (symbol_is_defined(s) && !S_IS_EXTERNAL(s) && !symbol_is_weak(s)) {
      e->ext.asym.value = 0;
      e->ext.asym.st = stNil;
      e->ext.asym.sc = scNil;
      e->ext.asym.index = indexNil;
    }
    externals[s->bsym] = &e->ext;
  }
}

}  // namespace

// Returns false and leaves out untouched for a symbol that had no ECOFF record when the tables
// were built.
bool ecoff_external_of(asymbol *sym, EXTR *out) {
  auto it = externals.find(sym);
  if (it == externals.end()) return false;
  *out = *it->second;
  return true;
}

// Completes the symbol lists, lays out the tables and fills h with their offsets from the buffer
// start. The buffer comes from malloc and passes to the caller, with its size as the return value.
jorb_size_type ecoff_build_tables(HDRR *h, char **buffer, const ecoff_debug_swap *swap) {
  if (files.empty()) ecoff_add_file(nullptr, true);
  ecoff_close_outer_tag_blocks();

  // Symbols nothing described yet, in the file they were made in.
  ecoff_file_record *saved_file = cur_file;
  procedure *saved_proc = cur_proc;
  cur_proc = nullptr;
  for (asm_symbol *s = symbol_chain_head; s != nullptr; s = s->next) {
    elf_symbol_data &d = s->obj;
    if (d.ecoff_file == nullptr || d.ecoff_symbol != nullptr || symbol_is_section_symbol(s)) continue;
    cur_file = d.ecoff_file;
    // Nil type and class make emit_symbols run classify on the symbol, once its final section is
    // known.
    ecoff_add_symbol(nullptr, stNil, scNil, s, 0, symbol_value_get(s), indexNil);
  }
  // Scopes left open.
  bool warned = false;
  for (ecoff_file_record &f : files) {
    cur_file = &f;
    // Unwinds until only the file's own scope remains. The warning comes once for the whole run,
    // and not for files marked fake.
    while (f.scopes.size() > 1 || (!f.scopes.empty() && f.scopes.back().st != stFile)) {
      if (!warned && !f.fake) {
        msg_warning("missing .end or .bend at end of file");
        warned = true;
      }
      f.scopes.pop_back();
      --f.nested_scopes;
    }
    // An end symbol is then added to close the file scope itself.
    if (!f.scopes.empty()) ecoff_add_symbol(nullptr, stEnd, scText, nullptr, 0, 0, 0);
  }
  cur_file = saved_file;
  cur_proc = saved_proc;

  output o;
  o.swap = swap;
  o.handle = output_handle;
  o.big = big_endian_target != 0;
  o.bytes.reserve(page_size);
  *h = HDRR{};
  h->vstamp = ECOFF_VERSION_STAMP;
  build_lines(o, h);
  std::size_t pdr_at = o.offset();
  // Only space is set aside here; emit_procedures fills it once the symbol indexes exist.
  o.room(static_cast<std::size_t>(proc_count) * swap->external_pdr_size);
  o.align();
  h->cbPdOffset = pdr_at;
  emit_symbols(o, h);
  emit_procedures(o, pdr_at, h);
  emit_aux(o, h);
  emit_strings(o, h);
  emit_files(o, h);
  set_externals();

  // At least one byte is requested, so a null result can only mean failure.
  auto *copy = static_cast<char *>(std::malloc(o.bytes.empty() ? 1 : o.bytes.size()));
  if (copy == nullptr) msg_fatal("out of memory laying out the ECOFF tables");
  if (!o.bytes.empty()) std::memcpy(copy, o.bytes.data(), o.bytes.size());
  *buffer = copy;
  return o.bytes.size();
}

// Drops the record pointers, which must not be used once the symbol records are gone.
void ecoff_tables_reset() { externals.clear(); }

}  // namespace zask
