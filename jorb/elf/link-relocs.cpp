// Input sections and output relocations of the ELF final link: each input
// once (its local symbols, references to discarded sections, the back end's
// relocation of its sections, the relocations kept in the output), the
// sizing of output relocation sections, the late fixing of global symbol
// indices, relocations made by the linker script, and the ordering of
// dynamic relocations with the relative ones first.
#include "jorb/elf/elf-link.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool is_defined_state(jorb_link_hash_type t) { return t == jorb_link_hash_defined || t == jorb_link_hash_defweak; }

// r_info holds the symbol index above the relocation type, split at bit 32 in 64-bit ELF and at
// bit 8 in 32-bit ELF. A 32-bit r_info of 0x503 is symbol 5, type 3; r_type_mask keeps the type
// half.
unsigned int r_sym_shift(const elf_size_info *sz) { return sz->arch_size == 64 ? 32 : 8; }
std::uint64_t r_type_mask(const elf_size_info *sz) { return sz->arch_size == 64 ? 0xffffffffu : 0xffu; }

// Appends the records of one input relocation header, already rewritten for the output by
// elf_link_input_jorb, to the output section. That section can have two headers with different
// record sizes; the entry size picks the header, and with it the count that serves as the append
// position. An input whose record size matches neither is refused.
bool elf_link_output_relocs(jorb *output, asection *input_section, Elf_Internal_Shdr *input_rel_hdr,
                            Elf_Internal_Rela *internal_relocs) {
  asection *o = input_section->output_section;
  jorb_elf_section_data *esdo = elf_section_data(o);
  const elf_size_info *sz = get_elf_backend_data(output)->s;
  Elf_Internal_Shdr *output_rel_hdr;
  unsigned int *count;
  if (elf_rel_header(esdo).sh_entsize == input_rel_hdr->sh_entsize) {
    output_rel_hdr = esdo->rel_hdr;
    count = &esdo->rel_count;
  } else if (esdo->rel_hdr2 != nullptr && esdo->rel_hdr2->sh_entsize == input_rel_hdr->sh_entsize) {
    output_rel_hdr = esdo->rel_hdr2;
    count = &esdo->rel_count2;
  } else {
    (*_jorb_error_handler)(JORB_TEXT("%s: relocation size mismatch in %s section %s"), jorb_get_filename(output),
                           jorb_archive_filename(input_section->owner), input_section->name);
    jorb_set_error(jorb_error_wrong_object_format);
    return false;
  }
  void (*swap_out)(jorb *, const Elf_Internal_Rela *, jorb_byte *);
  if (input_rel_hdr->sh_entsize == sz->sizeof_rel)
    swap_out = sz->swap_reloc_out;
  else if (input_rel_hdr->sh_entsize == sz->sizeof_rela)
    swap_out = sz->swap_reloca_out;
  else
    JORB_FAIL();
  // N counts external records, while the pointer steps over internal ones: 72 bytes of 24-byte
  // records are 3 records, which take 9 internal entries where one record holds three.
  const jorb_size_type n = input_rel_hdr->sh_size / input_rel_hdr->sh_entsize;
  for (jorb_size_type k = 0; k < n; k++, internal_relocs += sz->int_rels_per_ext_rel) {
    // The count is the next free slot: with a count of 5 and 24-byte records, this one fills bytes
    // 120 to 143. elf_link_size_reloc_section read the same count as a total to size the buffer,
    // so it must be back at zero before the first record is appended, or the check below fails at
    // once.
    jorb_size_type at = static_cast<jorb_size_type>(*count) * output_rel_hdr->sh_entsize;
    if (output_rel_hdr->contents == nullptr || at + output_rel_hdr->sh_entsize > output_rel_hdr->sh_size) {
      jorb_set_error(jorb_error_bad_value);
      return false;
    }
    swap_out(output, internal_relocs, output_rel_hdr->contents + at);
    ++*count;
  }
  return true;
}

}  // namespace

// How many bytes a run aims for. elf_link_relocated_in_windows also derives its threshold from it:
// at 262144, a section needs a _raw_size of at least 1048580 before runs are considered.
std::size_t elf_link_window_bytes = 256 * 1024;

// Whether section O of the input is relocated in runs (elf_link_window_bytes).
bool elf_link_relocated_in_windows(const elf_final_link_info *finfo, const asection *o, bool emit_relocs) {
  const elf_backend_data *bed = get_elf_backend_data(finfo->output_jorb);
  // Runs are written straight to their place in the output, so the section must keep its size,
  // need no writer of its own kind and have no contents in memory yet. Kept relocations rule runs
  // out too, because the code that rewrites them works on the whole table after the section is
  // relocated.
  return bed->elf_backend_relocate_window != nullptr && !emit_relocs && !finfo->info->relocateable &&
         elf_section_data(o)->this_hdr.contents == nullptr && (o->flags & SEC_RELOC) != 0 && o->reloc_count != 0 &&
         (o->flags & SEC_EXCLUDE) == 0 && o->sec_info_type == ELF_INFO_TYPE_NONE &&
         (o->_cooked_size == 0 || o->_cooked_size == o->_raw_size) && o->output_section != nullptr &&
         !jorb_is_abs_section(o->output_section) && o->_raw_size / 4 > elf_link_window_bytes;
}

namespace {

// Relocates and writes section O run by run through the start of the final
// link's buffer, so only a run's worth of it is ever touched.  The pass sees
// each run as the section's relocations and the buffer placed so that the
// run's offsets fall on its bytes.
// FIRST is where the back end ends the first run.
bool relocate_in_windows(elf_final_link_info *finfo, jorb *input, asection *o, Elf_Internal_Rela *relocs,
                         std::size_t nrel, std::size_t first, Elf_Internal_Sym *isymbuf) {
  jorb *output = finfo->output_jorb;
  const elf_backend_data *bed = get_elf_backend_data(output);
  const jorb_size_type size = o->_raw_size;
  const unsigned int all = o->reloc_count;
  bool ok = true;
  for (std::size_t i = 0; ok && i < nrel;) {
    // The back end answers with the index of the relocation that begins the next run. An answer
    // that makes no progress or lies past the table becomes NREL, so the loop ends.
    std::size_t j = i == 0 ? first : (*bed->elf_backend_relocate_window)(input, o, relocs, nrel, i, elf_link_window_bytes);
    if (j <= i || j > nrel) j = nrel;
    // Each run starts where the last one ended.
    const jorb_vma lo = i == 0 ? 0 : relocs[i].r_offset;
    // Bytes without relocations belong to the run before them. If the second run's first
    // relocation is at 0x40010, the first run covers 0 up to 0x40010 and the second begins there;
    // the last run reaches the end of the section, so no byte is left unwritten.
    jorb_vma hi = j == nrel ? size : relocs[j].r_offset;
    if (hi < lo || hi > size) {
      j = nrel;  // not as the back end promised: the rest in one run
      hi = size;
    }
    jorb_byte *buf = finfo->contents;
    if (hi > lo && !jorb_get_section_contents(input, o, buf, static_cast<file_ptr>(lo), hi - lo)) return false;
    // The back end finds the number of relocations in the section itself, so the count is narrowed
    // for the call and put back straight after it, whether or not the call succeeded.
    o->reloc_count = static_cast<unsigned int>(j - i);
    // Shifted back by LO so that section offsets index the buffer: with LO 0x40000, offset 0x40010
    // falls on buf + 0x10. The sum is done on integers because the result usually points outside
    // the buffer; it may be used just for offsets within this run.
    jorb_byte *at = reinterpret_cast<jorb_byte *>(reinterpret_cast<std::uintptr_t>(buf) - lo);
    ok = (*bed->elf_backend_relocate_section)(output, finfo->info, input, o, at, relocs + i, isymbuf,
                                              finfo->sections);
    o->reloc_count = all;
    // The run has to go out now, because the next one is read over the same buffer.
    if (ok && hi > lo)
      ok = jorb_set_section_contents(output, o->output_section, buf, static_cast<file_ptr>(o->output_offset + lo),
                                     hi - lo);
    i = j;
  }
  return ok;
}

}  // namespace

// Stabs and exception frame sections have writers and offset maps of their own, so
// elf_link_input_jorb does not check their references to discarded sections. The back end can
// exempt further sections through its hook.
jorb_boolean elf_section_ignore_discarded_relocs(asection *sec) {
  if (sec->sec_info_type == ELF_INFO_TYPE_STABS || sec->sec_info_type == ELF_INFO_TYPE_EH_FRAME) return true;
  const elf_backend_data *bed = get_elf_backend_data(sec->owner);
  return bed->elf_backend_ignore_discarded_relocs != nullptr && (*bed->elf_backend_ignore_discarded_relocs)(sec);
}

void elf_report_local_symbol_in_no_section(jorb *input, const asection *o, unsigned long symndx, const char *name) {
  // A symbol without a name is shown by its index, such as #7, so the message still points at
  // something that can be found in the input.
  const std::string shown = name != nullptr && *name != '\0' ? name : "#" + std::to_string(symndx);
  (*_jorb_error_handler)(JORB_TEXT("%s: %s: relocation against local symbol `%s', which lies in no output section"),
                         jorb_archive_filename(input), o->name, shown.c_str());
  jorb_set_error(jorb_error_bad_value);
}

// Runs before the back end relocates O, and either blanks a reference into a discarded section or
// reports it through undefined_symbol. SECTIONS must already hold the sections of this input's
// local symbols; under bad_symtab a null entry there marks a global symbol among the locals, which
// is looked up in the hash table instead. False comes back only when the callback declines to go
// on.
jorb_boolean elf_link_check_discarded_references(jorb_link_info *info, jorb *input, asection *o, Elf_Internal_Rela *rel,
                                                 Elf_Internal_Rela *relend, asection **sections) {
  const elf_size_info *sz = get_elf_backend_data(input)->s;
  elf_obj_tdata *it = elf_tdata(input);
  const elf_local_count lc = elf_local_symbol_count(input);
  const std::size_t locsymcount = lc.locsymcount, extsymoff = lc.extsymoff;
  const unsigned int shift = r_sym_shift(sz);
  elf_link_hash_entry **sym_hashes = it->sym_hashes;
  const std::size_t nsyms = static_cast<std::size_t>(it->symtab_hdr.sh_size / sz->sizeof_sym);
  auto global_entry = [&](std::size_t r_symndx) -> elf_link_hash_entry * {
    // Hash entries begin at extsymoff: with extsymoff 10, symbol 12 is sym_hashes[2]. An index
    // outside the table yields null, and the loop below passes over that relocation.
    if (sym_hashes == nullptr || r_symndx < extsymoff || r_symndx >= nsyms) return nullptr;
    return sym_hashes[r_symndx - extsymoff];
  };
  auto is_discarded_global = [&](elf_link_hash_entry *h) {
    h = elf_follow(h);
    return h != nullptr && is_defined_state(h->root.type) && elf_discarded_section(h->root.u.def.section);
  };
  for (Elf_Internal_Rela *r = rel; r < relend; r++) {
    // The table slot is requested sixteen relocations ahead and the entry it points to eight
    // ahead, so the slot should have arrived by the time its pointer is needed. This affects speed
    // alone, and the bounds tests keep it inside the relocation array.
    if (r + 16 < relend) {
      elf_prefetch_reloc_slot(sym_hashes, extsymoff, nsyms, r + 16, shift);
      if (const std::size_t ahead = static_cast<std::size_t>(r[16].r_info >> shift);
          it->bad_symtab && ahead < locsymcount)
        __builtin_prefetch(&sections[ahead]);
    }
    if (r + 8 < relend) elf_prefetch_reloc_entry(sym_hashes, extsymoff, nsyms, r + 8, shift);
    std::size_t r_symndx = static_cast<std::size_t>(r->r_info >> shift);
    if (r_symndx >= locsymcount || (it->bad_symtab && sections[r_symndx] == nullptr)) {
      elf_link_hash_entry *h = global_entry(r_symndx);
      if (h == nullptr || !is_discarded_global(h)) continue;
      // Debugging data may describe code that was dropped, so the reference is erased without a
      // report. The whole record is cleared, r_offset included; after a record with a higher
      // offset this breaks the sorted order, and elf_link_input_jorb then relocates the section in
      // one piece instead of in runs.
      if ((o->flags & SEC_DEBUGGING) != 0) {
        JORB_ASSERT(r_symndx != 0);
        std::memset(r, 0, sizeof *r);
      } else if (!(*info->callbacks->undefined_symbol)(info, elf_follow(h)->root.root.string, input, o, r->r_offset,
                                                       true)) {
        return false;
      }
    } else {
      asection *sec = sections[r_symndx];
      if (sec == nullptr || !elf_discarded_section(sec)) continue;
      // Here the type and offset survive, while the symbol and addend become zero: a 64-bit r_info
      // of 0x700000001 turns into 0x1. Link-once sections get this as well as debugging ones,
      // since another copy of the dropped code is expected to stand in the output.
      if ((o->flags & SEC_DEBUGGING) != 0 || (sec->flags & SEC_LINK_ONCE) != 0) {
        JORB_ASSERT(r_symndx != 0);
        r->r_info = r->r_info & r_type_mask(sz);
        r->r_addend = 0;
      } else {
        // A local symbol may have no useful name, so the report names the discarded section
        // instead.
        std::string msg = std::string("local symbols in discarded section ") + sec->name;
        if (!(*info->callbacks->undefined_symbol)(info, msg.c_str(), input, o, r->r_offset, true)) return false;
      }
    }
  }
  return true;
}

// Finds the section a symbol lies in from its st_shndx. Ordinary indices lie on both sides of the
// reserved range, hence the two-sided test. Inside the range, absolute and common have sections to
// return; other reserved values give null, which callers take as no section.
asection *elf_link_local_section(jorb *output, jorb *input, Elf_Internal_Sym *isym) {
  if (isym->st_shndx == SHN_UNDEF) return &jorb_und_section;
  if (isym->st_shndx < SHN_LORESERVE || isym->st_shndx > SHN_HIRESERVE) {
    asection *isec = jorb_section_from_elf_index(input, isym->st_shndx);
    // Merging moves strings and constants, so the symbol's value is mapped to the new place, and
    // isec may change with it. The new value is stored in the caller's symbol, and a second call
    // on that symbol would map an already mapped offset. Section symbols are left alone because
    // the spot they refer to depends on each relocation's addend.
    if (isec != nullptr && ELF_ST_TYPE(isym->st_info) != STT_SECTION && isec->sec_info_type == ELF_INFO_TYPE_MERGE)
      isym->st_value = _jorb_merged_section_offset(output, &isec, elf_section_data(isec)->sec_info, isym->st_value, 0);
    return isec;
  }
  if (isym->st_shndx == SHN_ABS) return &jorb_abs_section;
  if (isym->st_shndx == SHN_COMMON) return &jorb_com_section;
  return nullptr;
}

// Fills SECTIONS by the same rules as the symbol loop of elf_link_input_jorb, without putting
// symbols out. SYMS has to be writable and not yet mapped, since elf_link_local_section may change
// st_value.
void elf_link_local_sections(jorb *output, jorb *input, Elf_Internal_Sym *syms, std::size_t count,
                             asection **sections) {
  const bool bad_symtab = elf_tdata(input)->bad_symtab;
  for (std::size_t i = 0; i < count; i++) {
    Elf_Internal_Sym *isym = &syms[i];
    sections[i] =
        bad_symtab && ELF_ST_BIND(isym->st_info) != STB_LOCAL ? nullptr : elf_link_local_section(output, input, isym);
  }
}

// Picks where the symbols will be read from without converting them: the table already held in
// memory, or else the raw bytes of the file. The flag usable is set here just for the second case;
// callers of copy() need one of the two sources unless COUNT is zero.
elf_local_syms_source elf_link_local_syms_source(jorb *input, std::size_t count) {
  elf_local_syms_source from;
  const Elf_Internal_Shdr &hdr = elf_tdata(input)->symtab_hdr;
  if (hdr.contents != nullptr) {
    from.kept = reinterpret_cast<const Elf_Internal_Sym *>(hdr.contents);
  } else if (count != 0) {
    const elf_size_info *sz = get_elf_backend_data(input)->s;
    // Dividing the table size keeps the product in the next line from exceeding it: with 24-byte
    // symbols and a table of 240 bytes, counts up to 10 pass. A larger count leaves mapped null.
    if (count <= hdr.sh_size / sz->sizeof_sym)
      from.mapped = _jorb_peek_region(input, hdr.sh_offset, count * sz->sizeof_sym);
    from.usable = from.mapped != nullptr;
  }
  return from;
}

// OUT must have room for COUNT symbols. It receives a copy even when the table is in memory, so a
// later change to st_value, such as the mapping for merged sections, does not reach the kept
// table.
void elf_local_syms_source::copy(jorb *input, std::size_t count, Elf_Internal_Sym *out) const {
  if (kept != nullptr) {
    std::copy(kept, kept + count, out);
    return;
  }
  const elf_size_info *sz = get_elf_backend_data(input)->s;
  for (std::size_t i = 0; i < count; i++) sz->swap_symbol_in(input, mapped + i * sz->sizeof_sym, nullptr, &out[i]);
}

// Decides whether a local symbol goes to the output, and if so fills OSYM with its output section
// index and value. The answer none is an ordinary omission, failed is an error, and OSYM is
// complete only with out. Tests that need no name come first, which spares the string lookup for
// symbols already ruled out.
elf_local_out elf_link_local_output(const elf_final_link_info *finfo, jorb *input, std::size_t i,
                                    const Elf_Internal_Sym *isym, asection *isec, Elf_Internal_Sym *osym,
                                    const char **name) {
  jorb *output = finfo->output_jorb;
  const jorb_link_info *info = finfo->info;
  if (i == 0) return elf_local_out::none;
  if (ELF_ST_TYPE(isym->st_info) == STT_SECTION) return elf_local_out::none;
  if (info->strip == strip_all || info->discard == discard_all) return elf_local_out::none;
  if (isec == nullptr) return elf_local_out::none;
  // Leaves out symbols whose section is not part of the output: unmarked sections with contents
  // and, in a final link, excluded ones. Undefined, absolute and common symbols pass by this test,
  // as their sections are shared placeholders with no such marks.
  if (isym->st_shndx != SHN_UNDEF && (isym->st_shndx < SHN_LORESERVE || isym->st_shndx > SHN_HIRESERVE) &&
      ((!isec->linker_mark && (isec->flags & SEC_HAS_CONTENTS) != 0) ||
       (!info->relocateable && (isec->flags & SEC_EXCLUDE) != 0)))
    return elf_local_out::none;
  *name = jorb_elf_string_from_elf_section(input, elf_tdata(input)->symtab_hdr.sh_link, isym->st_name);
  if (*name == nullptr) return elf_local_out::failed;
  if (info->strip == strip_some && jorb_hash_lookup(info->keep_hash, *name, false, false) == nullptr)
    return elf_local_out::none;
  // Local labels go under discard_l wherever they are. Under discard_sec_merge they go just when
  // they lie in a mergeable section of a final link, where merging may have moved the data they
  // mark.
  if ((*input->xvec->_jorb_is_local_label_name)(input, *name) &&
      (info->discard == discard_l ||
       (info->discard == discard_sec_merge && !info->relocateable && (isec->flags & SEC_MERGE) != 0)))
    return elf_local_out::none;
  if (isec->output_section == nullptr) return elf_local_out::none;
  *osym = *isym;
  int idx = _jorb_elf_section_from_jorb_section(output, isec->output_section);
  if (idx == -1) return elf_local_out::failed;
  osym->st_shndx = static_cast<unsigned int>(idx);
  // The value changes from input section to output section terms, and in a final link to an
  // address: 0x10 in a section placed at 0x200 of an output section at 0x401000 becomes 0x401210,
  // while relocatable output keeps 0x210.
  osym->st_value += isec->output_offset;
  if (!info->relocateable) {
    osym->st_value += isec->output_section->vma;
    elf_link_settle_tls_symbol(finfo, osym, isec->output_section);
  }
  return elf_local_out::out;
}

// An empty section still counts when it has relocations, so that these are processed. Sections
// made by the linker are left out, so the section loop of elf_link_input_jorb does not touch their
// contents.
bool elf_link_input_section_written(const asection *o) {
  return o->linker_mark && (o->flags & SEC_HAS_CONTENTS) != 0 && (o->_raw_size != 0 || (o->flags & SEC_RELOC) != 0) &&
         (o->flags & SEC_LINKER_CREATED) == 0;
}

namespace {

// Whether the usual writing of input section O writes nothing: it is
// excluded, or goes to no output section.
bool written_nowhere(const asection *o) {
  return (o->flags & SEC_EXCLUDE) != 0 || o->output_section == nullptr || jorb_is_abs_section(o->output_section);
}

}  // namespace

jorb_size_type elf_link_input_written_size(const asection *o) {
  // A _cooked_size of zero means no separate size was set: raw 100 with cooked 0 gives 100, raw
  // 100 with cooked 120 gives 120.
  return o->_cooked_size != 0 ? o->_cooked_size : o->_raw_size;
}

// Foretells which way elf_link_write_input_section will go without writing, so the two must change
// together. A back end that has a write hook but no way to ask about a section counts as special
// for every section, because its hook might take it.
elf_input_write elf_link_input_write_kind(const elf_final_link_info *finfo, const asection *o) {
  const elf_backend_data *bed = get_elf_backend_data(finfo->output_jorb);
  if (bed->elf_backend_write_section != nullptr &&
      (bed->elf_backend_writes_section == nullptr || (*bed->elf_backend_writes_section)(o)))
    return elf_input_write::special;
  switch (o->sec_info_type) {
    case ELF_INFO_TYPE_STABS:
    case ELF_INFO_TYPE_MERGE:
    case ELF_INFO_TYPE_EH_FRAME: return elf_input_write::special;
    default: break;
  }
  return written_nowhere(o) ? elf_input_write::none : elf_input_write::plain;
}

// The back end's hook is asked first, and true from it means the section is already written.
// CONTENTS holds the relocated bytes, though a merged section is written from its merge data and
// ignores them. LENT says the bytes came from elf_link_prepared_contents.
bool elf_link_write_input_section(elf_final_link_info *finfo, jorb *input, asection *o, jorb_byte *contents,
                                  bool lent) {
  jorb *output = finfo->output_jorb;
  jorb_link_info *info = finfo->info;
  const elf_backend_data *bed = get_elf_backend_data(output);
  if (bed->elf_backend_write_section != nullptr && (*bed->elf_backend_write_section)(output, o, contents)) return true;
  switch (o->sec_info_type) {
    case ELF_INFO_TYPE_STABS:
      return _jorb_write_section_stabs(output, &elf_hash_table(info)->stab_info, o, &elf_section_data(o)->sec_info,
                                       contents);
    case ELF_INFO_TYPE_MERGE:
      return _jorb_write_merged_section(output, o, elf_section_data(o)->sec_info);
    case ELF_INFO_TYPE_EH_FRAME:
      return _jorb_elf_write_section_eh_frame(output, info, o, contents);
    default: {
      if (written_nowhere(o)) return true;
      const jorb_size_type sec_size = elf_link_input_written_size(o);
      // Lending is an attempt: if it is declined, the same bytes are written in the ordinary way
      // below.
      if (lent && elf_link_prepared_lend(finfo->prepared, input, o, sec_size)) return true;
      return jorb_set_section_contents(output, o->output_section, contents, static_cast<file_ptr>(o->output_offset),
                                       sec_size);
    }
  }
}

// Takes one input through the link. Local symbols come first, because they fill finfo->indices and
// finfo->sections, which the discarded check, the back end and the rewriting of kept relocations
// all look up by input symbol index. Each section is then read, relocated and written in turn. The
// finfo buffers are reused, so what they hold is good for this input, and the contents buffer for
// one section, at a time.
jorb_boolean elf_link_input_jorb(elf_final_link_info *finfo, jorb *input) {
  if ((input->flags & DYNAMIC) != 0) return true;
  if (jorb_boolean ok; elf_link_plans_replay(finfo, input, &ok)) return ok;
  // What the planned inputs before it gathered goes out before its own.
  if (!elf_link_pass_flush(finfo)) return false;
  jorb *output = finfo->output_jorb;
  jorb_link_info *info = finfo->info;
  const elf_backend_data *bed = get_elf_backend_data(output);
  // An input of the other byte order was never checked by this back end
  // (its relocations made no GOT or dynamic entries); relocating it would
  // read every field backwards.
  if (input->xvec->byteorder != output->xvec->byteorder && input->xvec->byteorder != JORB_ENDIAN_UNKNOWN &&
      output->xvec->byteorder != JORB_ENDIAN_UNKNOWN) {
    (*_jorb_error_handler)(JORB_TEXT("%s: not linked: its byte order is not the output's"),
                           jorb_archive_filename(input));
    jorb_set_error(jorb_error_wrong_format);
    return false;
  }
  const elf_size_info *sz = bed->s;
  // Relocations stay in the output for a relocatable link, on request, or because the back end has
  // an emitter of its own.
  const bool emit_relocs = info->relocateable || info->emitrelocations || bed->elf_backend_emit_relocs != nullptr;
  elf_obj_tdata *it = elf_tdata(input);
  Elf_Internal_Shdr *symtab_hdr = &it->symtab_hdr;
  const elf_local_count lc = elf_local_symbol_count(input);
  const std::size_t locsymcount = lc.locsymcount, extsymoff = lc.extsymoff;
  const unsigned int shift = r_sym_shift(sz);
  elf_link_hash_entry **sym_hashes = it->sym_hashes;
  const std::size_t nsyms = static_cast<std::size_t>(symtab_hdr->sh_size / sz->sizeof_sym);
  // The entry of a global symbol index, or NULL for an index the table lacks.
  auto global_entry = [&](std::size_t r_symndx) -> elf_link_hash_entry * {
    if (sym_hashes == nullptr || r_symndx < extsymoff || r_symndx >= nsyms) return nullptr;
    return sym_hashes[r_symndx - extsymoff];
  };

  // The workers are done with this input before the pass touches it.
  elf_link_prepare_wait(finfo->prepared, input);
  // The function returns from many places, so a destructor gives the prepared data back. It runs
  // after the last use of that data on each of those paths.
  struct release_guard {
    elf_final_link_info *finfo;
    jorb *input;
    ~release_guard() { elf_link_prepare_release(finfo->prepared, input); }
  } release{finfo, input};

  // 2. The local symbols.
  Elf_Internal_Sym *isymbuf = reinterpret_cast<Elf_Internal_Sym *>(symtab_hdr->contents);
  // A table already in memory is used in place; otherwise the symbols go to the shared buffer.
  // Either way the loop below may change st_value for merged sections, and symbols put out late,
  // while relocations are rewritten, rely on the changed value.
  if (isymbuf == nullptr && locsymcount != 0) {
    isymbuf = jorb_elf_get_elf_syms(input, symtab_hdr, locsymcount, 0, finfo->internal_syms, finfo->external_syms,
                                    finfo->locsym_shndx);
    if (isymbuf == nullptr) return false;
  }

  // 3.
  for (std::size_t i = 0; i < locsymcount; i++) {
    elf_prefetch_local_sections(input, isymbuf, i, locsymcount);
    Elf_Internal_Sym *isym = &isymbuf[i];
    long *pindex = &finfo->indices[i];
    asection **ppsection = &finfo->sections[i];
    *pindex = -1;
    // The null section is what later tells a global symbol at a low index apart from a true local
    // one.
    if (it->bad_symtab && ELF_ST_BIND(isym->st_info) != STB_LOCAL) {
      *ppsection = nullptr;
      continue;
    }
    asection *isec = elf_link_local_section(output, input, isym);
    *ppsection = isec;
    Elf_Internal_Sym osym;
    const char *name = nullptr;
    const elf_local_out out = elf_link_local_output(finfo, input, i, isym, isec, &osym, &name);
    if (out == elf_local_out::failed) return false;
    // An index of -1 stays behind here. It is not final: a kept relocation that names the symbol
    // can still bring it into the output further down.
    if (out == elf_local_out::none) continue;
    *pindex = jorb_get_symcount(output);
    if (!elf_link_output_sym(finfo, name, &osym, isec)) return false;
  }

  // 4. The sections.
  for (asection *o = input->sections; o != nullptr; o = o->next) {
    if (!elf_link_input_section_written(o)) continue;
    // The contents buffer is sized only for what the files can hold.
    if (elf_section_data(o)->this_hdr.contents == nullptr && !_jorb_link_section_in_file(input, o)) return false;
    // These bytes are already relocated, so writing them is the one step left.
    if (jorb_byte *ready = elf_link_prepared_contents(finfo->prepared, input, o)) {
      if (!elf_link_write_input_section(finfo, input, o, ready, true)) return false;
      continue;
    }

    jorb_byte *contents = elf_section_data(o)->this_hdr.contents;
    const bool windowed = elf_link_relocated_in_windows(finfo, o, emit_relocs);
    // For a section that may go in runs the read is put off and contents stays null; if runs turn
    // out not to fit, the whole section is read further down, before the back end is called.
    if (contents == nullptr && !windowed) {
      contents = finfo->contents;
      if (o->_raw_size != 0 && !jorb_get_section_contents(input, o, contents, 0, o->_raw_size)) return false;
      // A section that grew reads zeros beyond its input bytes.
      if (o->_cooked_size > o->_raw_size)
        std::memset(contents + o->_raw_size, 0, static_cast<std::size_t>(o->_cooked_size - o->_raw_size));
    }

    if ((o->flags & SEC_RELOC) != 0 && o->reloc_count != 0) {
      Elf_Internal_Rela *internal_relocs =
          elf_link_read_relocs(input, o, finfo->external_relocs, finfo->internal_relocs, false);
      if (internal_relocs == nullptr) return false;
      const std::size_t nrel = static_cast<std::size_t>(o->reloc_count) * sz->int_rels_per_ext_rel;
      Elf_Internal_Rela *rel = internal_relocs, *relend = internal_relocs + nrel;

      // Comes before relocation because it clears records in place that the back end would
      // otherwise resolve. A relocatable link skips it, and references to discarded sections are
      // then dealt with where the kept relocations are rewritten.
      if (!info->relocateable && !elf_section_ignore_discarded_relocs(o) &&
          !elf_link_check_discarded_references(info, input, o, rel, relend, finfo->sections))
        return false;

      if (windowed) {
        // Runs need the relocations in the order of their offsets, so each
        // run's bytes follow the last run's; a section the back end keeps in
        // one run goes the usual way (its write_section hook included).
        const bool sorted = std::is_sorted(internal_relocs, internal_relocs + nrel,
                                           [](const Elf_Internal_Rela &a, const Elf_Internal_Rela &b) {
                                             return a.r_offset < b.r_offset;
                                           });
        // Unsorted relocations give NREL, and the back end may answer 0 or NREL itself. None of
        // these describes a first run that leaves something for a second, so the section is then
        // handled whole.
        const std::size_t first =
            sorted ? (*bed->elf_backend_relocate_window)(input, o, internal_relocs, nrel, 0, elf_link_window_bytes)
                   : nrel;
        if (first != 0 && first < nrel) {
          if (!relocate_in_windows(finfo, input, o, internal_relocs, nrel, first, isymbuf)) return false;
          continue;  // written
        }
        contents = finfo->contents;
        if (!jorb_get_section_contents(input, o, contents, 0, o->_raw_size)) return false;
      }
      if (!(*bed->elf_backend_relocate_section)(output, info, input, o, contents, internal_relocs, isymbuf,
                                                finfo->sections))
        return false;

      // Rewrites the relocations in place from input to output offsets and symbol indices. It has
      // to follow relocate_section, which still needs the input's indices to find symbols and
      // sections.
      if (emit_relocs) {
        jorb_elf_section_data *esdo = elf_section_data(o->output_section);
        jorb_elf_section_data *esdi = elf_section_data(o);
        const bool rela_normal = bed->rela_normal && elf_rel_header(esdi).sh_entsize == sz->sizeof_rela;
        // rel_hashes runs parallel to the output records, so the next slot is the number already
        // put out under both headers. It is taken before the records are appended below, since
        // appending raises those counts.
        elf_link_hash_entry **rel_hash = esdo->rel_hashes + esdo->rel_count + esdo->rel_count2;
        // Dropped relocations borrow this offset. It follows the last one kept, so blanked records
        // do not upset the order of offsets, and starts at the section's own place in case the
        // first record is dropped.
        jorb_vma last_offset = o->output_offset;
        if (!info->relocateable) last_offset += o->output_section->vma;
        unsigned int k = 0;
        for (Elf_Internal_Rela *irela = rel; irela < relend; irela++) {
          // One external record may hold several internal ones; the one
          // that names a global symbol decides the record's entry.
          if (k == 0) *rel_hash = nullptr;
          // Sections whose contents were edited need their offsets mapped; for exception frames
          // and stabs the more specific lookup replaces this first answer.
          jorb_vma off = _jorb_elf_section_offset(output, info, o, irela->r_offset);
          if (o->sec_info_type == ELF_INFO_TYPE_EH_FRAME)
            off = _jorb_elf_eh_frame_section_offset(output, o, irela->r_offset);
          else if (o->sec_info_type == ELF_INFO_TYPE_STABS)
            off = _jorb_stab_section_offset(output, &elf_hash_table(info)->stab_info, o,
                                            &elf_section_data(o)->sec_info, irela->r_offset);
          // The two highest values, -1 and -2, are markers and not offsets: no relocation is
          // wanted at that place. The record cannot simply be left out, since the output size and
          // slots were fixed earlier, so it stays with symbol 0 and type 0.
          if (off >= static_cast<jorb_vma>(-2)) {
            irela->r_offset = last_offset;
            irela->r_info = 0;
            irela->r_addend = 0;
          } else {
            irela->r_offset = off + o->output_offset;
            // Relocatable output counts r_offset from the start of the section, other output uses
            // addresses: offset 0x20 in an input placed at 0x100 gives 0x120, or 0x400120 with the
            // section at 0x400000.
            if (!info->relocateable) irela->r_offset += o->output_section->vma;
            last_offset = irela->r_offset;
            std::size_t r_symndx = static_cast<std::size_t>(irela->r_info >> shift);
            std::uint64_t r_type = irela->r_info & r_type_mask(sz);
            if (r_symndx != 0) {
              if (r_symndx >= locsymcount || (it->bad_symtab && finfo->sections[r_symndx] == nullptr)) {
                elf_link_hash_entry *rh = elf_follow(global_entry(r_symndx));
                if (rh == nullptr) {
                  jorb_set_error(jorb_error_bad_value);
                  return false;
                }
                // Global symbols must not have their output indices yet. The -2 marks this one as
                // needed by a kept relocation; the record carries index 0 for now, and the entry
                // saved in the slot lets elf_link_adjust_relocs fill in the real index.
                JORB_ASSERT(rh->indx < 0);
                rh->indx = -2;
                *rel_hash = rh;
                r_symndx = 0;
              } else {
                Elf_Internal_Sym *isym = &isymbuf[r_symndx];
                asection *sec = finfo->sections[r_symndx];
                if (ELF_ST_TYPE(isym->st_info) == STT_SECTION) {
                  // An absolute or discarded section has no section symbol in the output to refer
                  // to, so symbol 0 takes its place.
                  if (sec != nullptr && (jorb_is_abs_section(sec) || elf_discarded_section(sec))) {
                    r_symndx = 0;
                  } else if (sec == nullptr || sec->owner == nullptr) {
                    jorb_set_error(jorb_error_bad_value);
                    return false;
                  } else {
                    // target_index is the index of the output section's own symbol, which
                    // therefore has to be set before inputs are linked.
                    r_symndx = static_cast<std::size_t>(sec->output_section->target_index);
                    JORB_ASSERT(r_symndx != 0);
                    // The reference now counts from the output section, so the input section's
                    // position moves into the addend: 8 in a section placed at 0x100 becomes
                    // 0x108. Back ends without rela_normal, and REL records, which have no addend
                    // field, are left as they are.
                    if (rela_normal) irela->r_addend += sec->output_offset;
                  }
                } else {
                  // The symbol was left out of the output earlier, but a kept relocation names it,
                  // so it is put out now with the same adjustments as in elf_link_local_output.
                  // With strip_all there is no symbol table to add it to, which makes this an
                  // error.
                  if (finfo->indices[r_symndx] == -1) {
                    if (info->strip == strip_all) {
                      jorb_set_error(jorb_error_invalid_operation);
                      return false;
                    }
                    const char *name = jorb_elf_string_from_elf_section(input, symtab_hdr->sh_link, isym->st_name);
                    if (name == nullptr) return false;
                    if (sec == nullptr || sec->output_section == nullptr) {
                      elf_report_local_symbol_in_no_section(input, o, r_symndx, name);
                      return false;
                    }
                    Elf_Internal_Sym osym = *isym;
                    int idx = _jorb_elf_section_from_jorb_section(output, sec->output_section);
                    if (idx == -1) return false;
                    osym.st_shndx = static_cast<unsigned int>(idx);
                    osym.st_value += sec->output_offset;
                    if (!info->relocateable) {
                      osym.st_value += sec->output_section->vma;
                      elf_link_settle_tls_symbol(finfo, &osym, sec->output_section);
                    }
                    // The index is taken before the symbol goes out, because the current count is
                    // the number it will get. Storing it lets later relocations of this input
                    // share the one symbol.
                    finfo->indices[r_symndx] = jorb_get_symcount(output);
                    if (!elf_link_output_sym(finfo, name, &osym, sec)) return false;
                  }
                  r_symndx = static_cast<std::size_t>(finfo->indices[r_symndx]);
                }
              }
            }
            // Puts the two halves together again: output symbol 3 with type 2 is 0x300000002 in
            // 64-bit ELF and 0x302 in 32-bit ELF.
            irela->r_info = (static_cast<std::uint64_t>(r_symndx) << shift) | r_type;
          }
          if (++k == sz->int_rels_per_ext_rel) {
            k = 0;
            ++rel_hash;
          }
        }

        Elf_Internal_Shdr *input_rel_hdr = esdi->rel_hdr;
        bool (*emit)(jorb *, asection *, Elf_Internal_Shdr *, Elf_Internal_Rela *) = elf_link_output_relocs;
        bool ok = true;
        std::size_t first = 0;
        if (input_rel_hdr != nullptr && input_rel_hdr->sh_size != 0) {
          // The back end's emitter is used when it is the sole reason for keeping relocations; a
          // relocatable link or an explicit request gets the ordinary records.
          if (bed->elf_backend_emit_relocs != nullptr && !info->relocateable && !info->emitrelocations)
            ok = (*bed->elf_backend_emit_relocs)(output, o, input_rel_hdr, internal_relocs);
          else
            ok = emit(output, o, input_rel_hdr, internal_relocs);
          // The internal array holds the second header's entries right after the first's. With 96
          // bytes of 24-byte records and one entry per record, the second part begins at entry 4;
          // without a first header it begins at 0.
          first = static_cast<std::size_t>(input_rel_hdr->sh_size / input_rel_hdr->sh_entsize) * sz->int_rels_per_ext_rel;
        }
        if (!ok) return false;
        Elf_Internal_Shdr *input_rel_hdr2 = esdi->rel_hdr2;
        if (input_rel_hdr2 != nullptr && input_rel_hdr2->sh_size != 0) {
          if (bed->elf_backend_emit_relocs != nullptr && !info->relocateable && !info->emitrelocations)
            ok = (*bed->elf_backend_emit_relocs)(output, o, input_rel_hdr2, internal_relocs + first);
          else
            ok = emit(output, o, input_rel_hdr2, internal_relocs + first);
          if (!ok) return false;
        }
      }
    }

    // CONTENTS may be the shared buffer, which the next section overwrites, so the bytes are
    // written before the loop moves on and are not offered for lending.
    if (!elf_link_write_input_section(finfo, input, o, contents, false)) return false;
  }
  return true;
}

// Turns the number of counted relocations into a section size and a zeroed buffer, which the
// append steps then fill. It is called for one header at a time, and sh_entsize must be set by
// then. An empty header succeeds with null contents.
jorb_boolean elf_link_size_reloc_section(jorb *output, Elf_Internal_Shdr *rel_hdr, asection *o) {
  jorb_elf_section_data *esdo = elf_section_data(o);
  unsigned int count = rel_hdr == esdo->rel_hdr ? esdo->rel_count : esdo->rel_count2;
  rel_hdr->sh_size = rel_hdr->sh_entsize * count;
  rel_hdr->contents = nullptr;
  if (rel_hdr->sh_size != 0) {
    rel_hdr->contents = static_cast<jorb_byte *>(jorb_zalloc(output, rel_hdr->sh_size));
    if (rel_hdr->contents == nullptr) return false;
  }
  // Both headers of a section share this table, so the first call makes it and a second leaves it.
  // It is zeroed because a null slot means the record needs no late symbol index: with a
  // reloc_count of 10 and a count of 6, it gets 10 null slots.
  if (esdo->rel_hashes == nullptr) {
    unsigned int n = std::max(o->reloc_count, count);
    if (n != 0) {
      esdo->rel_hashes = static_cast<elf_link_hash_entry **>(jorb_zmalloc(n * sizeof(elf_link_hash_entry *)));
      if (esdo->rel_hashes == nullptr) return false;
    }
  }
  return true;
}

// Runs once global symbols have their output indices, and replaces the symbol half of records
// whose slot in REL_HASH names an entry. A 64-bit r_info of 0x1 whose symbol ended up at index 42
// becomes 0x2a00000001. Null slots mark records that were final when written. REL_HASH must point
// at the slot of this header's first record.
void elf_link_adjust_relocs(jorb *output, Elf_Internal_Shdr *rel_hdr, unsigned int count,
                            elf_link_hash_entry **rel_hash) {
  if (rel_hash == nullptr || rel_hdr->contents == nullptr) return;
  const elf_size_info *sz = get_elf_backend_data(output)->s;
  void (*swap_in)(jorb *, const jorb_byte *, Elf_Internal_Rela *);
  void (*swap_out)(jorb *, const Elf_Internal_Rela *, jorb_byte *);
  if (rel_hdr->sh_entsize == sz->sizeof_rel) {
    swap_in = sz->swap_reloc_in;
    swap_out = sz->swap_reloc_out;
  } else if (rel_hdr->sh_entsize == sz->sizeof_rela) {
    swap_in = sz->swap_reloca_in;
    swap_out = sz->swap_reloca_out;
  } else {
    JORB_FAIL();
  }
  // Guards the fixed array of three entries that swap_in fills below.
  if (sz->int_rels_per_ext_rel > 3) JORB_FAIL();
  const unsigned int shift = r_sym_shift(sz);
  jorb_byte *erel = rel_hdr->contents;
  for (unsigned int i = 0; i < count; i++, rel_hash++, erel += rel_hdr->sh_entsize) {
    if (*rel_hash == nullptr) continue;
    // A negative index here, such as the -2 set when the relocation was kept, would mean the
    // symbol was not put out, and shifting it into r_info would name a symbol that does not exist.
    JORB_ASSERT((*rel_hash)->indx >= 0);
    // One external record may hold several internal ones (MIPS64 holds three).
    Elf_Internal_Rela irela[3];
    swap_in(output, erel, irela);
    for (unsigned int j = 0; j < sz->int_rels_per_ext_rel; j++)
      irela[j].r_info =
          (static_cast<std::uint64_t>((*rel_hash)->indx) << shift) | (irela[j].r_info & r_type_mask(sz));
    swap_out(output, irela, erel);
  }
}

// Adds one relocation that is asked for directly and comes from no input section, against either a
// section or a named symbol. It appends at the same count as elf_link_output_relocs, so its record
// must have been included when the relocation section was sized.
jorb_boolean elf_reloc_link_order(jorb *output, jorb_link_info *info, asection *output_section,
                                  jorb_link_order *link_order) {
  const reloc_howto_type *howto = jorb_reloc_type_lookup(output, link_order->u.reloc.p->reloc);
  if (howto == nullptr) {
    jorb_set_error(jorb_error_bad_value);
    return false;
  }
  const elf_size_info *sz = get_elf_backend_data(output)->s;
  jorb_elf_section_data *esdo = elf_section_data(output_section);
  jorb_vma addend = link_order->u.reloc.p->addend;
  elf_link_hash_entry **rel_hash_ptr = esdo->rel_hashes + esdo->rel_count + esdo->rel_count2;
  long indx;
  if (link_order->type == jorb_section_reloc_link_order) {
    indx = link_order->u.reloc.p->u.section->target_index;
    JORB_ASSERT(indx != 0);
    *rel_hash_ptr = nullptr;
  } else {
    const char *name = link_order->u.reloc.p->u.name;
    elf_link_hash_entry *h =
        elf_entry(jorb_wrapped_link_hash_lookup(output, info, name, false, false, true));
    // A defined symbol is expressed through its output section, so the index is known now and the
    // slot stays null. One that exists but is undefined is marked with -2 and saved in the slot,
    // to be settled by elf_link_adjust_relocs.
    if (h != nullptr && is_defined_state(h->root.type)) {
      asection *section = h->root.u.def.section;
      indx = section->output_section->target_index;
      *rel_hash_ptr = nullptr;
      addend += section->output_section->vma + section->output_offset;
    } else if (h != nullptr) {
      h->indx = -2;
      *rel_hash_ptr = h;
      indx = 0;
    } else {
      // The name is unknown to the link. If the callback lets the link continue, the relocation
      // refers to symbol 0.
      if (!(*info->callbacks->unattached_reloc)(info, name, nullptr, nullptr, 0)) return false;
      indx = 0;
    }
  }

  // Such relocation types keep the addend in the section's bytes, so the field is built in a
  // zeroed scratch buffer and written at the relocation's offset. A zero addend skips this.
  if (howto->partial_inplace && addend != 0) {
    jorb_size_type size = jorb_get_reloc_size(howto);
    // Asking for at least one byte means a null result can be read as lack of memory, even when
    // the field size is zero.
    auto *buf = static_cast<jorb_byte *>(jorb_zmalloc(size != 0 ? size : 1));
    if (buf == nullptr) return false;
    jorb_reloc_status_type rstat = _jorb_relocate_contents(howto, output, addend, buf);
    // Overflow is reported through the callback and ends the link step only if that returns false;
    // otherwise the field is written as computed.
    if (rstat == jorb_reloc_overflow) {
      const char *sym_name = link_order->type == jorb_section_reloc_link_order
                                 ? link_order->u.reloc.p->u.section->name
                                 : link_order->u.reloc.p->u.name;
      if (!(*info->callbacks->reloc_overflow)(info, sym_name, howto->name, addend, nullptr, nullptr, 0)) {
        std::free(buf);
        return false;
      }
    } else if (rstat != jorb_reloc_ok) {
      JORB_FAIL();
    }
    jorb_boolean ok = jorb_set_section_contents(output, output_section, buf, static_cast<file_ptr>(link_order->offset), size);
    std::free(buf);
    if (!ok) return false;
  }

  jorb_vma offset = link_order->offset;
  if (!info->relocateable) offset += output_section->vma;
  Elf_Internal_Rela irel[3]{};
  // Where one record holds several internal entries they share the offset, while the first alone
  // carries the symbol and type; the others stay zero.
  for (unsigned int i = 0; i < sz->int_rels_per_ext_rel && i < 3; i++) irel[i].r_offset = offset;
  irel[0].r_info = (static_cast<std::uint64_t>(indx) << r_sym_shift(sz)) | howto->type;
  Elf_Internal_Shdr *rel_hdr = esdo->rel_hdr;
  jorb_size_type at = rel_hdr != nullptr ? static_cast<jorb_size_type>(esdo->rel_count) * rel_hdr->sh_entsize : 0;
  if (rel_hdr == nullptr || rel_hdr->contents == nullptr || at + rel_hdr->sh_entsize > rel_hdr->sh_size) {
    jorb_set_error(jorb_error_bad_value);
    return false;
  }
  // REL records have no field for the addend, so it is set just for the RELA form.
  if (rel_hdr->sh_type == SHT_REL) {
    sz->swap_reloc_out(output, irel, rel_hdr->contents + at);
  } else {
    irel[0].r_addend = addend;
    sz->swap_reloca_out(output, irel, rel_hdr->contents + at);
  }
  // Raised after the record is stored, because it moves both the next record position and the next
  // slot in rel_hashes.
  ++esdo->rel_count;
  return true;
}

// Sorts the dynamic relocations in the linker's own sections: reads them into one array, sorts
// twice and writes them back over the same places, so it must run before those contents go to the
// output file. Returns how many relative relocations stand at the front. Zero can mean that
// nothing was sorted, with PSEC untouched, or that there were no relative ones, with PSEC set.
std::size_t elf_link_sort_relocs(jorb *output, jorb_link_info *info, asection **psec) {
  const elf_backend_data *bed = get_elf_backend_data(output);
  const elf_size_info *sz = bed->s;
  asection *reldyn = jorb_get_section_by_name(output, ".rela.dyn");
  jorb_size_type ext_size;
  void (*swap_in)(jorb *, const jorb_byte *, Elf_Internal_Rela *);
  void (*swap_out)(jorb *, const Elf_Internal_Rela *, jorb_byte *);
  if (reldyn == nullptr || reldyn->_raw_size == 0) {
    reldyn = jorb_get_section_by_name(output, ".rel.dyn");
    if (reldyn == nullptr || reldyn->_raw_size == 0) return 0;
    ext_size = sz->sizeof_rel;
    swap_in = sz->swap_reloc_in;
    swap_out = sz->swap_reloc_out;
  } else {
    ext_size = sz->sizeof_rela;
    swap_in = sz->swap_reloca_in;
    swap_out = sz->swap_reloca_out;
  }
  jorb *dynobj = elf_hash_table(info)->dynobj;
  jorb_size_type size = 0;
  for (asection *o = dynobj->sections; o != nullptr; o = o->next)
    if ((o->flags & (SEC_HAS_CONTENTS | SEC_LINKER_CREATED)) == (SEC_HAS_CONTENTS | SEC_LINKER_CREATED) &&
        o->output_section == reldyn)
      size += o->_raw_size;
  // The linker's sections must account for the whole output section. If it holds 240 bytes and
  // they add up to 216, some records cannot be reached from here, and the order is left as it was.
  if (size != reldyn->_raw_size) return 0;
  const std::size_t count = static_cast<std::size_t>(reldyn->_raw_size / ext_size);
  const unsigned int per = sz->int_rels_per_ext_rel;

  struct sort_rela {
    jorb_vma offset;
    elf_reloc_type_class type;
    Elf_Internal_Rela rela[3];
  };
  std::vector<sort_rela> rels;
  try {
    // Sorting is an improvement and not a need, so running out of memory gives a warning and
    // leaves the relocations valid in their old order.
    rels.resize(count);
  } catch (const std::bad_alloc &) {
    (*info->callbacks->warning)(info, JORB_TEXT("Not enough memory to sort relocations"), nullptr, output, nullptr, 0);
    return 0;
  }
  auto type_class = [&](const Elf_Internal_Rela *r) {
    return bed->elf_backend_reloc_type_class != nullptr ? (*bed->elf_backend_reloc_type_class)(r)
                                                        : reloc_class_normal;
  };
  // Every record of the linker's sections that go into the output section.
  auto each_record = [&](auto &&fn) {
    for (asection *o = dynobj->sections; o != nullptr; o = o->next) {
      if ((o->flags & (SEC_HAS_CONTENTS | SEC_LINKER_CREATED)) != (SEC_HAS_CONTENTS | SEC_LINKER_CREATED) ||
          o->output_section != reldyn || o->contents == nullptr)
        continue;
      // Records are numbered by their place in the output section: with 24-byte records, a section
      // at output offset 48 begins at number 2.
      std::size_t base = static_cast<std::size_t>(o->output_offset / ext_size);
      for (jorb_size_type p = 0; p + ext_size <= o->_raw_size; p += ext_size) {
        std::size_t k = base + static_cast<std::size_t>(p / ext_size);
        if (k >= count) break;
        fn(k, o->contents + p);
      }
    }
  };
  each_record([&](std::size_t k, jorb_byte *at) {
    Elf_Internal_Rela tmp[3]{};
    swap_in(output, at, tmp);
    for (unsigned int x = 0; x < per && x < 3; x++) rels[k].rela[x] = tmp[x];
    rels[k].type = type_class(&rels[k].rela[0]);
  });
  const unsigned int shift = r_sym_shift(sz);
  auto sym_of = [&](const sort_rela &r) { return r.rela[0].r_info >> shift; };
  // First sort: relative relocations go to the front, the rest are gathered by symbol and then
  // ordered by offset. Neighbouring relocations against one symbol let a dynamic loader reuse its
  // last symbol lookup.
  std::sort(rels.begin(), rels.end(), [&](const sort_rela &a, const sort_rela &b) {
    bool ra = a.type == reloc_class_relative, rb = b.type == reloc_class_relative;
    if (ra != rb) return ra;
    if (sym_of(a) != sym_of(b)) return sym_of(a) < sym_of(b);
    return a.rela[0].r_offset < b.rela[0].r_offset;
  });
  std::size_t ret = 0;
  while (ret < count && rels[ret].type == reloc_class_relative) ++ret;
  // Gives the members of a symbol's group the group's lowest offset as a common key; the first
  // member has it, thanks to the sort above. If symbol 5 has offsets 0x30 and 0x90 and symbol 2
  // has 0x40, the keys are 0x30, 0x30 and 0x40, and the next sort yields 0x30, 0x90, 0x40.
  for (std::size_t i = ret; i < count;) {
    std::size_t j = i;
    jorb_vma first = rels[i].rela[0].r_offset;
    while (j < count && sym_of(rels[j]) == sym_of(rels[i])) rels[j++].offset = first;
    i = j;
  }
  // Among equal keys, ordinary relocations come first, then PLT ones, then copy relocations.
  auto class_order = [](elf_reloc_type_class t) { return t == reloc_class_copy ? 2 : t == reloc_class_plt ? 1 : 0; };
  // Starts past the relative ones, whose order is final. Groups now follow each other by their
  // lowest offset, which keeps each symbol's relocations together while memory is visited roughly
  // in ascending order.
  std::sort(rels.begin() + static_cast<std::ptrdiff_t>(ret), rels.end(), [&](const sort_rela &a, const sort_rela &b) {
    if (a.offset != b.offset) return a.offset < b.offset;
    if (class_order(a.type) != class_order(b.type)) return class_order(a.type) < class_order(b.type);
    return a.rela[0].r_offset < b.rela[0].r_offset;
  });
  // The same walk visits the same places, so sorted record K lands in output position K. A record
  // can end up in a different linker section than the one it was read from, so after this a
  // position within one of those sections no longer identifies a relocation.
  each_record([&](std::size_t k, jorb_byte *at) { swap_out(output, rels[k].rela, at); });
  *psec = reldyn;
  return ret;
}
