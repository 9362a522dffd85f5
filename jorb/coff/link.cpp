// The COFF linker's symbols and final link: the link hash table with the
// native type, class and aux entries of each global, adding the symbols of
// objects and archive members, and the final-link driver that lays out the
// output, hands every input to the per-input pass, writes the global
// symbols, the relocations of a relocatable link and the string table.
#include "jorb/coff/libcoff.h"
#include "jorb/merge.h"

#include <cstring>
#include <memory>
#include <vector>

// ---------------------------------------------------------------------------
// Hash tables.

jorb_hash_entry *_jorb_coff_link_hash_newfunc(jorb_hash_entry *entry, jorb_hash_table *table, const char *string) {
  // A caller with a larger entry type allocates it first and passes it in, so only a null entry is
  // allocated here, at the size of the COFF entry rather than the generic one.
  if (entry == nullptr) {
    entry = static_cast<jorb_hash_entry *>(jorb_hash_allocate(table, sizeof(coff_link_hash_entry)));
    if (entry == nullptr) return nullptr;
  }
  entry = _jorb_link_hash_newfunc(entry, table, string);
  if (entry == nullptr) return nullptr;
  auto *h = reinterpret_cast<coff_link_hash_entry *>(entry);
  // The index doubles as a state: -1 means not written, -2 means a relocation is waiting for the
  // symbol, and zero or more is its index in the output symbol table.
  h->indx = -1;
  // T_NULL together with C_NULL marks an entry that no COFF symbol has described yet;
  // coff_link_add_symbols tests for that pair.
  h->type = T_NULL;
  h->sclass = C_NULL;
  h->numaux = 0;
  h->auxjorb = nullptr;
  h->aux = nullptr;
  h->coff_link_hash_flags = 0;
  return entry;
}

jorb_boolean _jorb_coff_link_hash_table_init(coff_link_hash_table *table, jorb *ajorb,
                                             jorb_hash_newfunc_type newfunc) {
  // Null until some input has stabs to merge. The final link tests this to decide whether there
  // are merged stab strings to write.
  table->stab_info = nullptr;
  return _jorb_link_hash_table_init(&table->root, ajorb, newfunc);
}

jorb_link_hash_table *_jorb_coff_link_hash_table_create(jorb *ajorb) {
  // Freed by the generic routine, which takes the table at its root.
  auto *ret = static_cast<coff_link_hash_table *>(jorb_malloc(sizeof(coff_link_hash_table)));
  if (ret == nullptr) return nullptr;
  // Until this succeeds nobody else holds the table, so a failure is undone by freeing the bare
  // allocation.
  if (!_jorb_coff_link_hash_table_init(ret, ajorb, _jorb_coff_link_hash_newfunc)) {
    std::free(ret);
    return nullptr;
  }
  return &ret->root;
}

jorb_hash_entry *_jorb_coff_debug_merge_hash_newfunc(jorb_hash_entry *entry, jorb_hash_table *table,
                                                     const char *string) {
  if (entry == nullptr) {
    entry = static_cast<jorb_hash_entry *>(jorb_hash_allocate(table, sizeof(coff_debug_merge_hash_entry)));
    if (entry == nullptr) return nullptr;
  }
  entry = jorb_hash_newfunc(entry, table, string);
  if (entry == nullptr) return nullptr;
  // An empty list: no debug type has been recorded under this name yet.
  reinterpret_cast<coff_debug_merge_hash_entry *>(entry)->types = nullptr;
  return entry;
}

// ---------------------------------------------------------------------------
// Adding symbols.

namespace {

// The raw symbol entry at index I of an input whose table is loaded.
const jorb_byte *raw_entry(jorb *ajorb, long i) {
  // The index counts raw slots, aux entries included. With 18-byte entries, slot 3 starts at byte
  // 54. The widening comes before the multiplication so that the product is not formed in a
  // narrower type. The table must already be loaded.
  return coff_data(ajorb)->external_syms + static_cast<std::size_t>(i) * coff_backend_info(ajorb)->_jorb_symesz;
}

// An aux count that runs past the table is a damaged input.
bool aux_in_table(jorb *ajorb, long i, int numaux) {
  // The right side is the number of slots after the symbol. In a table of 10, the symbol at index
  // 8 has one slot behind it, so one aux entry passes and two are refused. The loops that step by
  // 1 + numaux rely on this to stay inside the table.
  if (numaux <= coff_data(ajorb)->raw_syment_count - i - 1) return true;
  (*_jorb_error_handler)(JORB_TEXT("%s: symbol %ld has auxiliary entries past the end of the symbol table"),
                         jorb_archive_filename(ajorb), i);
  jorb_set_error(jorb_error_bad_value);
  return false;
}

// Keeps an input's raw symbols loaded for the length of one pass and
// releases them afterwards unless told to keep them.
struct raw_symbols {
  jorb *ajorb;
  jorb_boolean saved_keep;
  // The old flag is saved rather than assumed false, so an input whose symbols were already being
  // kept stays that way. The destructor restores the flag on each return path; freeing the table
  // is left to the callers.
  explicit raw_symbols(jorb *j) : ajorb(j), saved_keep(coff_data(j)->keep_syms) { coff_data(j)->keep_syms = true; }
  ~raw_symbols() { coff_data(ajorb)->keep_syms = saved_keep; }
  // A copy would restore the flag a second time, possibly while another holder still needs it set.
  raw_symbols(const raw_symbols &) = delete;
  raw_symbols &operator=(const raw_symbols &) = delete;
};

// Walks the raw symbol table, enters the non-local symbols in the link hash table and records
// native COFF details on their entries. The raw symbols must be loaded first, as both callers do.
// A false return can leave earlier symbols of this input already entered.
jorb_boolean coff_link_add_symbols(jorb *ajorb, jorb_link_info *info) {
  coff_tdata *coff = coff_data(ajorb);
  const jorb_coff_backend_data *bd = coff_backend_info(ajorb);
  raw_symbols keep(ajorb);
  // When memory is not kept, the input's symbols are freed after this pass, so names pointing into
  // them have to be copied.
  const jorb_boolean default_copy = !info->keep_memory;

  const long symcount = coff->raw_syment_count;
  // An input without symbols is a success and leaves sym_hashes untouched.
  if (symcount <= 0) return true;
  auto bytes = jorb_checked_mul<jorb_size_type>(static_cast<jorb_size_type>(symcount), sizeof(coff_link_hash_entry *));
  if (!bytes) {
    jorb_set_error(jorb_error_no_memory);
    return false;
  }
  // One pointer per raw slot, so a raw symbol index can be used directly. The zeroed memory leaves
  // null in the slots of local symbols and aux entries.
  auto **sym_hash = static_cast<coff_link_hash_entry **>(jorb_zalloc(ajorb, *bytes));
  if (sym_hash == nullptr) return false;
  coff->sym_hashes = sym_hash;
  // Aux entries are fetched with raw_entry, which steps by the symbol size, so the walk is valid
  // only if both kinds of entry have the same size.
  JORB_ASSERT(bd->_jorb_symesz == bd->_jorb_auxesz);
  if (bd->_jorb_symesz != bd->_jorb_auxesz) return false;

  // The native fields are touched only when the hash table's creator has the flavour of this
  // input; a table made by another flavour need not have room for them.
  const bool same_flavour = info->hash->creator->flavour == ajorb->xvec->flavour;
  for (long i = 0; i < symcount;) {
    internal_syment sym;
    bd->_jorb_coff_swap_sym_in(ajorb, raw_entry(ajorb, i), &sym);
    const int numaux = sym.n_numaux;
    if (!aux_in_table(ajorb, i, numaux)) return false;
    const coff_symbol_classification classification = bd->_jorb_coff_classify_symbol(ajorb, &sym);
    if (classification != COFF_SYMBOL_LOCAL) {
      // A name that fills all SYMNMLEN bytes of the entry has no terminator, hence the extra byte.
      // Because this buffer ends with the iteration, a name held in it is copied even when memory
      // is kept.
      char buf[SYMNMLEN + 1];
      const char *name = _jorb_coff_internal_syment_name(ajorb, &sym, buf);
      if (name == nullptr) return false;
      // A name held in the entry itself lives in BUF.
      const jorb_boolean copy =
          default_copy || sym._n._n_n._n_zeroes != 0 || sym._n._n_n._n_offset == 0;
      jorb_vma value = sym.n_value;
      flagword flags = SYM_NO_FLAGS;
      asection *section = nullptr;
      switch (classification) {
        case COFF_SYMBOL_GLOBAL:
          flags = SYM_EXPORT | SYM_GLOBAL;
          section = coff_section_from_jorb_index(ajorb, sym.n_scnum);
          // Hash entries hold section-relative values. Outside PE the file stores an address, so
          // 0x1010 in a section at 0x1000 becomes 0x10; a PE value is taken as it stands.
          if (!coff->pe) value -= section->vma;
          break;
        case COFF_SYMBOL_UNDEFINED:
          section = &jorb_und_section;
          break;
        case COFF_SYMBOL_COMMON:
          // For a common symbol, n_value is passed on unchanged; it is the size, not an address.
          flags = SYM_GLOBAL;
          section = &jorb_com_section;
          break;
        case COFF_SYMBOL_PE_SECTION:
          flags = SYM_SECTION_SYM | SYM_GLOBAL;
          section = coff_section_from_jorb_index(ajorb, sym.n_scnum);
          break;
        default:
          // Locals were filtered out above, so reaching this means a classification the switch
          // does not know.
          _jorb_abort(__FILE__, __LINE__, __func__);
      }
      // This replaces the flags chosen above instead of adding to them, so a weak symbol is no
      // longer passed as a plain global, whichever section it was given.
      if (sym.n_sclass == C_WEAKEXT) flags = SYM_WEAK;

      jorb_link_hash_entry *added = nullptr;
      if (!bd->_jorb_coff_link_add_one_symbol(info, ajorb, name, flags, section, value, nullptr, copy, false,
                                              &added))
        return false;
      auto *h = reinterpret_cast<coff_link_hash_entry *>(added);
      // Stored at the raw index of the symbol itself. For a symbol at index 4 with one aux entry,
      // slot 4 is filled, slot 5 stays null and the walk goes on at 6.
      sym_hash[i] = h;

      // Caps the alignment of a common symbol at the target's default for sections. With a default
      // power of 2, a symbol given power 4 (16 bytes) is brought down to 4 bytes.
      if (section == &jorb_com_section && h->root.type == jorb_link_hash_common &&
          h->root.u.c.p->alignment_power > bd->_jorb_coff_default_section_alignment_power)
        h->root.u.c.p->alignment_power = bd->_jorb_coff_default_section_alignment_power;

      // The native details of the entry come from the symbol that defines
      // it best: the first one, one defined in a section, or a sized one
      // while the entry is still undefined.
      if (same_flavour &&
          ((h->sclass == C_NULL && h->type == T_NULL) || sym.n_scnum != 0 ||
           (sym.n_value != 0 && h->root.type != jorb_link_hash_defined && h->root.type != jorb_link_hash_defweak))) {
        h->sclass = sym.n_sclass;
        // A symbol without type information never erases a type learned from another input.
        if (sym.n_type != T_NULL) {
          // The mask selects the base type; the remaining bits say how it is derived, such as
          // pointer or function. Two types agree if they are equal, or if the derivations match
          // and one base is missing. With a mask of 0xf, 0x20 and 0x24 give no warning, while 0x24
          // and 0x25 do.
          const unsigned btmask = coff->local_n_btmask;
          if (h->type != T_NULL && h->type != sym.n_type &&
              !((h->type & ~btmask) == (sym.n_type & ~btmask) &&
                ((h->type & btmask) == T_NULL || (sym.n_type & btmask) == T_NULL)))
            (*_jorb_error_handler)(JORB_TEXT("Warning: type of symbol `%s' changed from %d to %d in %s"), name,
                                   h->type, sym.n_type, jorb_archive_filename(ajorb));
          // Prefers the more complete type: 0x24 replaces a stored 0x20, but 0x20 does not replace
          // a stored 0x24, because its base part is empty.
          if ((sym.n_type & btmask) != T_NULL || h->type == T_NULL) h->type = sym.n_type;
        }
        // The input is remembered along with the aux entries, since their contents come from its
        // symbol table.
        h->auxjorb = ajorb;
        h->numaux = static_cast<signed char>(numaux);
        if (numaux != 0) {
          // Taken from the hash table's own memory, so the decoded entries outlive the raw symbols
          // of the input, which may be freed right after this pass.
          auto *alloc = static_cast<internal_auxent *>(
              jorb_hash_allocate(&info->hash->table, static_cast<unsigned int>(numaux * sizeof(internal_auxent))));
          if (alloc == nullptr) return false;
          // An aux entry has no tag of its own. The type and class of the symbol it follows, and
          // its position, tell the swap routine how to read it.
          for (int k = 0; k < numaux; k++)
            bd->_jorb_coff_swap_aux_in(ajorb, raw_entry(ajorb, i + 1 + k), sym.n_type, sym.n_sclass, k, numaux,
                                       &alloc[k]);
          h->aux = alloc;
        } else {
          // Drops aux entries left by an earlier symbol, keeping the pointer in step with the
          // count of zero just stored.
          h->aux = nullptr;
        }
      }
    }
    // Steps over the aux entries, which would otherwise be read as symbols.
    i += 1 + numaux;
  }

  // Stabs of a final link are merged across the inputs.
  if (!info->relocateable && !info->traditional_format && same_flavour && info->strip != strip_all &&
      info->strip != strip_debugger) {
    asection *stab = jorb_get_section_by_name(ajorb, ".stab");
    asection *stabstr = jorb_get_section_by_name(ajorb, ".stabstr");
    if (stab != nullptr && stabstr != nullptr) {
      coff_section_tdata *secdata = coff_section_data(stab);
      // The section's COFF data may not exist yet. It is allocated zeroed on the input, so its
      // stab_info starts out null.
      if (secdata == nullptr) {
        secdata = static_cast<coff_section_tdata *>(jorb_zalloc(ajorb, sizeof(coff_section_tdata)));
        if (secdata == nullptr) return false;
        stab->used_by_jorb = secdata;
      }
      // The first stab_info belongs to the hash table and is shared by the inputs, which is what
      // lets duplicates be found across them; the second holds the result for this one section.
      if (!_jorb_link_section_stabs(ajorb, &coff_hash_table(info)->stab_info, stab, stabstr, &secdata->stab_info))
        return false;
    }
  }
  return true;
}

jorb_boolean coff_link_add_object_symbols(jorb *ajorb, jorb_link_info *info) {
  // Loading comes first because the pass reads the raw table directly.
  if (!_jorb_coff_get_external_symbols(ajorb)) return false;
  const jorb_boolean ok = coff_link_add_symbols(ajorb, info);
  // Runs whether or not the pass succeeded, so a failed input does not keep its symbols when
  // memory is to be released. With keep_memory they stay loaded for later passes.
  if (!info->keep_memory && !_jorb_coff_free_symbols(ajorb)) return false;
  return ok;
}

// Decides whether an archive member is needed, without entering any of its symbols. It stops at
// the first definition that satisfies an undefined reference; reaching the end returns true with
// *pneeded still false, as that is not an error.
jorb_boolean coff_link_check_ar_symbols(jorb *ajorb, jorb_link_info *info, jorb_boolean *pneeded) {
  *pneeded = false;
  const jorb_coff_backend_data *bd = coff_backend_info(ajorb);
  const long symcount = coff_data(ajorb)->raw_syment_count;
  for (long i = 0; i < symcount;) {
    internal_syment sym;
    bd->_jorb_coff_swap_sym_in(ajorb, raw_entry(ajorb, i), &sym);
    if (!aux_in_table(ajorb, i, sym.n_numaux)) return false;
    const coff_symbol_classification c = bd->_jorb_coff_classify_symbol(ajorb, &sym);
    // Only a symbol the member itself provides can satisfy a reference; its own undefined symbols
    // are no reason to load it.
    if (c == COFF_SYMBOL_GLOBAL || c == COFF_SYMBOL_COMMON) {
      char buf[SYMNMLEN + 1];
      const char *name = _jorb_coff_internal_syment_name(ajorb, &sym, buf);
      if (name == nullptr) return false;
      // The lookup must not create an entry, since a member that is merely examined should leave
      // no trace in the table. Null means the link has not seen the name.
      jorb_link_hash_entry *h = jorb_link_hash_lookup(info->hash, name, false, false, true);
      // With auto-import, a member that provides __imp_foo also serves a plain reference to foo.
      // The six characters skipped are the length of the prefix.
      if (h == nullptr && info->pei386_auto_import && std::strncmp(name, "__imp_", 6) == 0)
        h = jorb_link_hash_lookup(info->hash, name + 6, false, false, true);
      // Only an undefined symbol pulls the member in; a common one does not.
      if (h != nullptr && h->type == jorb_link_hash_undefined) {
        // The callback is told before the member is marked as needed; if it refuses, the link
        // fails instead of passing over the member.
        if (!info->callbacks->add_archive_element(info, ajorb, name)) return false;
        *pneeded = true;
        return true;
      }
    }
    i += 1 + sym.n_numaux;
  }
  return true;
}

// Called back by the generic archive walk for a candidate member. It loads the symbols, checks
// them and, if the member is needed, adds them in the same visit, so the raw table is read only
// once.
jorb_boolean coff_link_check_archive_element(jorb *ajorb, jorb_link_info *info, jorb_boolean *pneeded) {
  if (!_jorb_coff_get_external_symbols(ajorb)) return false;
  if (!coff_link_check_ar_symbols(ajorb, info, pneeded)) {
    _jorb_coff_free_symbols(ajorb);
    return false;
  }
  if (*pneeded && !coff_link_add_symbols(ajorb, info)) return false;
  // Symbols stay loaded only for a member that was taken in a link that keeps memory; a rejected
  // member has no further use for them.
  if ((!info->keep_memory || !*pneeded) && !_jorb_coff_free_symbols(ajorb)) return false;
  return true;
}

}  // namespace

jorb_boolean _jorb_coff_link_add_symbols(jorb *ajorb, jorb_link_info *info) {
  // An archive is not read symbol by symbol here: the generic walk selects members and hands them
  // to coff_link_check_archive_element.
  switch (ajorb->format) {
    case jorb_object:
      return coff_link_add_object_symbols(ajorb, info);
    case jorb_archive:
      return _jorb_generic_link_add_archive_symbols(ajorb, info, coff_link_check_archive_element);
    default:
      jorb_set_error(jorb_error_wrong_format);
      return false;
  }
}

// ---------------------------------------------------------------------------
// The final link.

jorb_boolean coff_link_output_has_begun(jorb *ajorb, coff_final_link_info *) { return ajorb->output_has_begun; }

// Default for the hook that runs after all link orders and before the global symbols; a target
// without extra work reports success.
jorb_boolean coff_final_link_postscript(jorb *, coff_final_link_info *) { return true; }

namespace {

// The buffers and tables of one final link, released however it ends.
struct final_link_state {
  // Holds plain pointers into the vectors below, so these must not be resized once the pointers
  // have been taken.
  coff_final_link_info finfo{};
  std::vector<internal_syment> internal_syms;
  std::vector<asection *> sec_ptrs;
  std::vector<long> sym_indices;
  std::vector<jorb_byte> outsyms, linenos, contents, external_relocs;
  std::vector<internal_reloc> internal_relocs;
  // Highest valid index of section_info, not its length: the array has one more element because
  // target indices start at 1.
  unsigned int section_count = 0;

  ~final_link_state() {
    if (finfo.strtab != nullptr) _jorb_stringtab_free(finfo.strtab);
    // The final link frees this table early on success, and the flag keeps it from being freed
    // twice.
    if (finfo.debug_merge_live) jorb_hash_table_free(&finfo.debug_merge);
    if (finfo.section_info != nullptr) {
      // The bound is inclusive to match the extra element. Slots of sections without relocations
      // hold null, which free accepts.
      for (unsigned int i = 0; i <= section_count; i++) {
        std::free(finfo.section_info[i].relocs);
        std::free(finfo.section_info[i].rel_hashes);
      }
      std::free(finfo.section_info);
    }
  }
};

bool write_at(jorb *ajorb, file_ptr pos, const void *data, jorb_size_type size) {
  // A short write counts as a failure, the same as a failed seek.
  return jorb_seek(ajorb, pos, SEEK_SET) == 0 && jorb_bwrite(data, size, ajorb) == size;
}

}  // namespace

// The order of the phases matters. Relocations and line numbers are counted first, because their
// sizes fix where the symbol table starts. Inputs come before the globals, as they may write or
// request some of them. Relocation records come after the globals, whose indices are unknown until
// then, and the string table is last, once the names have been collected.
jorb_boolean _jorb_coff_final_link(jorb *ajorb, jorb_link_info *info) {
  const jorb_coff_backend_data *bd = coff_backend_info(ajorb);
  const jorb_size_type symesz = bd->_jorb_symesz;
  coff_tdata *out = coff_data(ajorb);

  final_link_state st;
  coff_final_link_info &finfo = st.finfo;
  finfo.info = info;
  finfo.output_jorb = ajorb;
  // Minus one means that no C_FILE symbol has been written yet; zero would be a valid index.
  finfo.last_file_index = -1;
  finfo.last_bf_index = -1;

  out->link_info = info;
  finfo.strtab = _jorb_stringtab_init();
  if (finfo.strtab == nullptr) return false;
  // On failure debug_merge_live is still false, so the destructor leaves the uninitialised table
  // alone and frees just the string table.
  if (!jorb_hash_table_init(&finfo.debug_merge, _jorb_coff_debug_merge_hash_newfunc)) return false;
  finfo.debug_merge_live = true;

  // The section headers' places are fixed before anything is written.
  if (!ajorb->output_has_begun && !bd->_jorb_coff_compute_section_file_positions(ajorb)) return false;

  // Count the relocations and line numbers each output section gets, and
  // find the largest input section.
  jorb_size_type max_contents_size = 0, max_lineno_count = 0, max_reloc_count = 0;
  // Line numbers survive only when nothing is stripped or when stripping is limited to selected
  // symbols.
  const bool keep_lines = info->strip == strip_none || info->strip == strip_some;
  file_ptr rel_filepos = out->relocbase;
  for (asection *o = ajorb->sections; o != nullptr; o = o->next) {
    // Counts are rebuilt from the link orders, so values left from earlier must not be added in.
    o->reloc_count = 0;
    if (o->extras != nullptr) o->extras->lineno_count = 0;
    for (jorb_link_order *p = o->link_order_head; p != nullptr; p = p->next) {
      if (p->type == jorb_indirect_link_order) {
        asection *sec = p->u.indirect.section;
        // Buffers are sized by the inputs' sections, which must be there.
        if ((sec->flags & SEC_HAS_CONTENTS) != 0 && sec->_raw_size != 0 && jorb_family_coff(sec->owner) &&
            !_jorb_region_in_file(sec->owner, sec->filepos, sec->_raw_size))
          return false;
        sec->linker_mark = true;
        const unsigned int lines = jorb_section_lineno_count(sec);
        // The extras record is requested only when there are lines to count, so sections without
        // line numbers do not acquire one.
        if (keep_lines && lines != 0) {
          jorb_section_extras *out_lines = jorb_section_extras_of(o);
          if (out_lines == nullptr) return false;
          out_lines->lineno_count += lines;
        }
        // Input relocations are copied out only by a relocatable link. The maximum below is
        // tracked for both kinds, since a final link still has to read the records to apply them.
        if (info->relocateable) o->reloc_count += sec->reloc_count;
        if (sec->_raw_size > max_contents_size) max_contents_size = sec->_raw_size;
        if (lines > max_lineno_count) max_lineno_count = lines;
        if (sec->reloc_count > max_reloc_count) max_reloc_count = sec->reloc_count;
      } else if (info->relocateable &&
                 (p->type == jorb_section_reloc_link_order || p->type == jorb_symbol_reloc_link_order)) {
        // A relocation asked for by a link order takes one record in the output section, beside
        // those copied from inputs.
        ++o->reloc_count;
      }
    }
    if (o->reloc_count == 0) {
      o->rel_filepos = 0;
    } else {
      // Sections with relocations get consecutive areas. With 10-byte records, three relocations
      // starting at 1000 put the next section's area at 1030.
      o->flags |= SEC_RELOC;
      o->rel_filepos = rel_filepos;
      rel_filepos += static_cast<file_ptr>(o->reloc_count * bd->_jorb_relsz);
    }
  }

  if (info->relocateable) {
    // Set before the allocation so that the destructor's loop bound agrees with the array; if the
    // allocation fails, the null pointer keeps that loop from running.
    st.section_count = ajorb->section_count;
    finfo.section_info = static_cast<coff_link_section_info *>(
        std::calloc(static_cast<std::size_t>(ajorb->section_count) + 1, sizeof(coff_link_section_info)));
    if (finfo.section_info == nullptr) {
      jorb_set_error(jorb_error_no_memory);
      return false;
    }
  }

  // Line numbers follow the relocations, the symbol table the line numbers.
  file_ptr line_filepos = rel_filepos;
  for (asection *o = ajorb->sections; o != nullptr; o = o->next) {
    if (jorb_section_lineno_count(o) == 0) {
      if (o->extras != nullptr) o->extras->line_filepos = 0;
    } else {
      o->extras->line_filepos = line_filepos;
      line_filepos += static_cast<file_ptr>(o->extras->lineno_count * bd->_jorb_linesz);
    }
    if (o->reloc_count != 0) {
      JORB_ASSERT(info->relocateable);
      // target_index is used to index section_info, so it has to lie between 1 and the section
      // count.
      if (!info->relocateable || o->target_index <= 0 ||
          static_cast<unsigned int>(o->target_index) > ajorb->section_count) {
        jorb_set_error(jorb_error_invalid_operation);
        return false;
      }
      coff_link_section_info &si = finfo.section_info[o->target_index];
      // Two parallel arrays sized by the count just made. A null in rel_hashes means the record's
      // symbol index is final; otherwise it names the global whose index is filled in later.
      si.relocs = static_cast<internal_reloc *>(std::calloc(o->reloc_count, sizeof(internal_reloc)));
      si.rel_hashes = static_cast<coff_link_hash_entry **>(std::calloc(o->reloc_count, sizeof(coff_link_hash_entry *)));
      if (si.relocs == nullptr || si.rel_hashes == nullptr) {
        jorb_set_error(jorb_error_no_memory);
        return false;
      }
      // Counted again as they are written.
      o->reloc_count = 0;
    }
    // The line count has served its purpose in the layout and starts again from zero, like the
    // relocation count.
    if (o->extras != nullptr) o->extras->lineno_count = 0;
  }
  // From here a symbol's position is this base plus its index times the entry size.
  out->sym_filepos = line_filepos;

  // The work buffers, sized for the largest input.
  long max_sym_count = 0;
  for (jorb *sub = info->input_jorbs; sub != nullptr; sub = sub->link_next) {
    // A flag left set would make the loop over the link orders skip this input.
    sub->output_has_begun = false;
    if (jorb_get_flavour(sub) == jorb_target_coff_flavour) {
      // The count is the file's: its table must be there before buffers
      // are sized by it.
      const coff_tdata *sc = coff_data(sub);
      const long sz = sc->raw_syment_count;
      // A negative count is rejected first, because converting it to the unsigned size type would
      // turn it into a huge one.
      if (sz < 0 || !_jorb_region_in_file(sub, sc->sym_filepos,
                                          static_cast<jorb_size_type>(sz) * coff_backend_info(sub)->_jorb_symesz))
        return false;
      if (sz > max_sym_count) max_sym_count = sz;
    }
  }
  const auto n_syms = static_cast<std::size_t>(max_sym_count);
  st.internal_syms.assign(n_syms, internal_syment{});
  st.sec_ptrs.assign(n_syms, nullptr);
  // Minus one stands for an input symbol that has no index in the output.
  st.sym_indices.assign(n_syms, -1);
  // The extra entry guarantees room for one symbol even if no COFF input has any; the code that
  // writes globals uses this buffer for single entries.
  st.outsyms.assign((n_syms + 1) * symesz, 0);
  st.linenos.assign(static_cast<std::size_t>(max_lineno_count) * bd->_jorb_linesz, 0);
  st.contents.assign(static_cast<std::size_t>(max_contents_size), 0);
  st.external_relocs.assign(static_cast<std::size_t>(max_reloc_count) * bd->_jorb_relsz, 0);
  // A relocatable link collects its records in section_info instead, so this buffer stays empty
  // and its pointer null.
  if (!info->relocateable) st.internal_relocs.assign(static_cast<std::size_t>(max_reloc_count), internal_reloc{});
  finfo.internal_syms = st.internal_syms.data();
  finfo.sec_ptrs = st.sec_ptrs.data();
  finfo.sym_indices = st.sym_indices.data();
  finfo.outsyms = st.outsyms.data();
  finfo.linenos = st.linenos.data();
  finfo.contents = st.contents.data();
  finfo.external_relocs = st.external_relocs.data();
  finfo.internal_relocs = info->relocateable ? nullptr : st.internal_relocs.data();

  // From now on this is the index of the next output symbol, and it rises as symbols and aux
  // entries are written.
  out->raw_syment_count = 0;
  if (bd->_jorb_coff_start_final_link != nullptr && !bd->_jorb_coff_start_final_link(ajorb, info)) return false;

  for (asection *o = ajorb->sections; o != nullptr; o = o->next) {
    for (jorb_link_order *p = o->link_order_head; p != nullptr; p = p->next) {
      if (p->type == jorb_indirect_link_order && jorb_family_coff(p->u.indirect.section->owner)) {
        jorb *sub = p->u.indirect.section->owner;
        // An input is processed whole at the first of its sections met here. If it supplies both
        // .text and .data, the second link order finds the flag set and does nothing.
        if (!bd->_jorb_coff_link_output_has_begun(sub, &finfo)) {
          if (!_jorb_coff_link_input_jorb(&finfo, sub)) return false;
          sub->output_has_begun = true;
        }
      } else if (p->type == jorb_section_reloc_link_order || p->type == jorb_symbol_reloc_link_order) {
        if (!_jorb_coff_reloc_link_order(ajorb, &finfo, o, p)) return false;
      } else if (!_jorb_default_link_order(ajorb, info, o, p)) {
        return false;
      }
    }
  }

  // Has to run while the debug merge table still exists and before the global symbols take their
  // indices.
  if (!bd->_jorb_coff_final_link_postscript(ajorb, &finfo)) return false;
  jorb_hash_table_free(&finfo.debug_merge);
  finfo.debug_merge_live = false;

  // The last C_FILE symbol names the first global as the next one.
  if (finfo.last_file_index != -1 && static_cast<long>(finfo.last_file.n_value) != out->raw_syment_count) {
    finfo.last_file.n_value = static_cast<jorb_vma>(out->raw_syment_count);
    bd->_jorb_coff_swap_sym_out(ajorb, &finfo.last_file, finfo.outsyms);
    if (!write_at(ajorb, out->sym_filepos + finfo.last_file_index * static_cast<file_ptr>(symesz), finfo.outsyms,
                  symesz))
      return false;
  }

  // The first traversal writes defined externals as statics and gives them an index, so the second
  // passes over them and writes what is left.
  if (info->task_link) {
    finfo.failed = false;
    jorb_link_hash_traverse(info->hash, _jorb_coff_write_task_globals, &finfo);
    if (finfo.failed) return false;
  }
  // The traversal itself reports no result here, so the callbacks signal errors through this flag,
  // and it must be clear beforehand.
  finfo.failed = false;
  jorb_link_hash_traverse(info->hash, _jorb_coff_write_global_sym, &finfo);
  if (finfo.failed) return false;

  if (info->relocateable) {
    std::vector<jorb_byte> buf(bd->_jorb_relsz);
    for (asection *o = ajorb->sections; o != nullptr; o = o->next) {
      if (o->reloc_count == 0) continue;
      coff_link_section_info &si = finfo.section_info[o->target_index];
      // One seek per section is enough, as the records follow each other without gaps.
      if (jorb_seek(ajorb, o->rel_filepos, SEEK_SET) != 0) return false;
      for (unsigned int i = 0; i < o->reloc_count; i++) {
        internal_reloc &r = si.relocs[i];
        // The record was made before its symbol had an index. The globals are written now, so the
        // hash entry supplies the real one in place of the placeholder.
        if (si.rel_hashes[i] != nullptr) {
          JORB_ASSERT(si.rel_hashes[i]->indx >= 0);
          r.r_symndx = static_cast<std::int32_t>(si.rel_hashes[i]->indx);
        }
        bd->_jorb_coff_swap_reloc_out(ajorb, &r, buf.data());
        if (jorb_bwrite(buf.data(), bd->_jorb_relsz, ajorb) != bd->_jorb_relsz) return false;
      }
    }
  }

  if (coff_hash_table(info)->stab_info != nullptr &&
      !_jorb_write_stab_strings(ajorb, &coff_hash_table(info)->stab_info))
    return false;

  // Without symbols nothing refers to the string table, and neither it nor its size word is
  // written.
  if (out->raw_syment_count != 0) {
    jorb_byte size_word[4];
    // The stored size includes the four bytes of the size word itself, so a table with no strings
    // is recorded as 4.
    const jorb_size_type table_size = _jorb_stringtab_size(finfo.strtab) + 4;
    ajorb->xvec->jorb_h_putx32(table_size, size_word);
    // The strings directly follow the last symbol entry. The emit call continues from the position
    // left by this write, so the two must stay together.
    if (!write_at(ajorb, out->sym_filepos + out->raw_syment_count * static_cast<file_ptr>(symesz), size_word, 4) ||
        !_jorb_stringtab_emit(ajorb, finfo.strtab))
      return false;
    out->strings_written = true;
  }

  // The object writer must not write symbols again.
  ajorb->symcount = 0;
  return true;
}

// ---------------------------------------------------------------------------
// Global symbols.

jorb_boolean _jorb_coff_write_global_sym(jorb_link_hash_entry *entry, void *data) {
  // Called for an entry of the hash table during a traversal: true moves on to the next, including
  // when the symbol is skipped, and false stops the walk. Errors also set finfo->failed, which is
  // what the final link checks.
  auto *h = reinterpret_cast<coff_link_hash_entry *>(entry);
  auto *finfo = static_cast<coff_final_link_info *>(data);
  jorb *output_jorb = finfo->output_jorb;
  const jorb_coff_backend_data *bd = coff_backend_info(output_jorb);
  coff_tdata *out = coff_data(output_jorb);

  // A warning entry merely wraps the real symbol, so the work continues on the one it links to.
  if (h->root.type == jorb_link_hash_warning) {
    h = reinterpret_cast<coff_link_hash_entry *>(h->root.u.i.link);
    if (h == nullptr || h->root.type == jorb_link_hash_new) return true;
  }
  // Already in the output, so writing it again would duplicate the symbol and change an index that
  // relocations may have used.
  if (h->indx >= 0) return true;
  // A relocation needs a symbol marked -2, so stripping does not apply to it. Otherwise strip_some
  // keeps just the names found in keep_hash, and a missing keep_hash keeps none.
  if (h->indx != -2 &&
      (finfo->info->strip == strip_all ||
       (finfo->info->strip == strip_some &&
        (finfo->info->keep_hash == nullptr ||
         jorb_hash_lookup(finfo->info->keep_hash, h->root.root.string, false, false) == nullptr))))
    return true;

  internal_syment isym{};
  switch (h->root.type) {
    case jorb_link_hash_undefined:
    case jorb_link_hash_undefweak:
      isym.n_scnum = N_UNDEF;
      isym.n_value = 0;
      break;
    case jorb_link_hash_defined:
    case jorb_link_hash_defweak: {
      asection *sec = h->root.u.def.section->output_section;
      // The absolute section has no header in the output, so its symbols carry the reserved number
      // N_ABS instead of a section index.
      isym.n_scnum = jorb_is_abs_section(sec) ? static_cast<std::int16_t>(N_ABS)
                                              : static_cast<std::int16_t>(sec->target_index);
      // Turns the section-relative value into an output address: value 0x10 in an input section
      // placed 0x200 into an output section at 0x1000 gives 0x1210.
      isym.n_value = h->root.u.def.value + h->root.u.def.section->output_offset + sec->vma;
      break;
    }
    case jorb_link_hash_common:
      // COFF has no section number for commons: an undefined symbol with a nonzero value is a
      // common one, and the value is its size.
      isym.n_scnum = N_UNDEF;
      isym.n_value = h->root.u.c.size;
      break;
    case jorb_link_hash_indirect:
      // An indirect entry is just another name for a symbol that has its own entry, so nothing is
      // written for it.
      return true;
    default:
      _jorb_abort(__FILE__, __LINE__, __func__);
  }

  const char *name = h->root.root.string;
  // A name of exactly SYMNMLEN characters still fits, as the field needs no terminator; strncpy
  // fills shorter ones with zeros.
  if (std::strlen(name) <= SYMNMLEN) {
    std::strncpy(isym._n._n_name, name, SYMNMLEN);
  } else {
    // Hashing lets equal names share one string; the traditional format gives that up.
    const jorb_boolean hash = !finfo->info->traditional_format;
    const jorb_size_type indx = _jorb_stringtab_add(finfo->strtab, name, hash, false);
    if (indx == jorb_vma_all_ones) {
      finfo->failed = true;
      return false;
    }
    // Zero in the first half of the name field marks the second half as a string table offset.
    // Offsets count from the size word, hence the 4: a string at position 0 is recorded as 4.
    isym._n._n_n._n_zeroes = 0;
    isym._n._n_n._n_offset = static_cast<std::intptr_t>(indx + 4);
  }
  isym.n_sclass = h->sclass;
  isym.n_type = h->type;
  // An entry that no COFF symbol described has no storage class, and is written as an ordinary
  // external.
  if (isym.n_sclass == C_NULL) isym.n_sclass = C_EXT;

  // The task-link pass makes the defined externals static; the rest wait.
  if (finfo->global_to_static) {
    // Returning before an index is assigned leaves the symbol for the second traversal.
    if (isym.n_sclass != C_EXT && isym.n_sclass != C_WEAKEXT) return true;
    isym.n_sclass = C_STAT;
  }
  // Once a non-shared final output is made, nothing remains to override a weak definition, so it
  // becomes a plain external. Relocatable and shared outputs keep the weak class.
  if (isym.n_sclass == C_WEAKEXT && !finfo->info->relocateable && !finfo->info->shared) isym.n_sclass = C_EXT;
  isym.n_numaux = static_cast<std::uint8_t>(h->numaux);

  const jorb_size_type symesz = bd->_jorb_symesz;
  bd->_jorb_coff_swap_sym_out(output_jorb, &isym, finfo->outsyms);
  const file_ptr pos = out->sym_filepos + out->raw_syment_count * static_cast<file_ptr>(symesz);
  if (!write_at(output_jorb, pos, finfo->outsyms, symesz)) {
    finfo->failed = true;
    return false;
  }
  // Set only after the write succeeded. From here on relocations can use the index, and later
  // traversals skip the entry.
  h->indx = out->raw_syment_count;
  ++out->raw_syment_count;

  for (int i = 0; i < h->numaux; i++) {
    internal_auxent *auxp = &h->aux[i];
    // The first aux entry of a section symbol describes its output section.
    if (i == 0 && (isym.n_sclass == C_STAT || isym.n_sclass == C_HIDDEN) && isym.n_type == T_NULL &&
        (h->root.type == jorb_link_hash_defined || h->root.type == jorb_link_hash_defweak)) {
      // The input's values are replaced, since they describe one input section and not the
      // combined output section. This relies on the inputs having been processed, so that the
      // counts are final.
      asection *sec = h->root.u.def.section->output_section;
      if (sec != nullptr) {
        auxp->x_scn.x_scnlen.l = static_cast<std::int32_t>(sec->_cooked_size != 0 ? sec->_cooked_size : sec->_raw_size);
        // The count fields assigned below are 16 bits wide. A larger count is reported without
        // stopping the link, and the cast keeps its low bits: 70000 is stored as 4464.
        if (sec->reloc_count > 0xffff && !jorb_is_abs_section(sec))
          (*_jorb_error_handler)(JORB_TEXT("%s: %s: reloc overflow: 0x%lx > 0xffff"),
                                 jorb_get_filename(output_jorb), sec->name, static_cast<unsigned long>(sec->reloc_count));
        const unsigned int lines = jorb_section_lineno_count(sec);
        if (lines > 0xffff && !jorb_is_abs_section(sec))
          (*_jorb_error_handler)(JORB_TEXT("%s: warning: %s: line number overflow: 0x%lx > 0xffff"),
                                 jorb_get_filename(output_jorb), sec->name, static_cast<unsigned long>(lines));
        auxp->x_scn.x_nreloc = static_cast<std::uint16_t>(sec->reloc_count);
        auxp->x_scn.x_nlinno = static_cast<std::uint16_t>(lines);
        auxp->x_scn.x_checksum = 0;
        auxp->x_scn.x_associated = 0;
        auxp->x_scn.x_comdat = 0;
      }
    }
    // No seek is needed, because the file position is already just behind the symbol or the
    // previous aux entry.
    bd->_jorb_coff_swap_aux_out(output_jorb, auxp, isym.n_type, isym.n_sclass, i, isym.n_numaux, finfo->outsyms);
    if (jorb_bwrite(finfo->outsyms, symesz, output_jorb) != symesz) {
      finfo->failed = true;
      return false;
    }
    // Aux entries take up indices too: a symbol at 40 with one aux entry puts the next symbol at
    // 42.
    ++out->raw_syment_count;
  }
  return true;
}

jorb_boolean _jorb_coff_write_task_globals(jorb_link_hash_entry *entry, void *data) {
  auto *h = reinterpret_cast<coff_link_hash_entry *>(entry);
  auto *finfo = static_cast<coff_final_link_info *>(data);
  // Undefined and common symbols have no definition to make static, and are left to the ordinary
  // traversal together with the other kinds.
  if (h->indx >= 0 || (h->root.type != jorb_link_hash_defined && h->root.type != jorb_link_hash_defweak))
    return true;
  // The flag changes how _jorb_coff_write_global_sym behaves, so it is restored after the call;
  // left set, it would turn later externals into statics.
  const jorb_boolean saved = finfo->global_to_static;
  finfo->global_to_static = true;
  const jorb_boolean ret = _jorb_coff_write_global_sym(entry, data);
  finfo->global_to_static = saved;
  return ret;
}

// ---------------------------------------------------------------------------
// Relocations the link script asks for.

jorb_boolean _jorb_coff_reloc_link_order(jorb *output_jorb, coff_final_link_info *finfo, asection *output_section,
                                         jorb_link_order *link_order) {
  const jorb_link_order_reloc *p = link_order->u.reloc.p;
  if (link_order->type == jorb_section_reloc_link_order) {
    // The COFF linker has no form for a relocation against a section.
    (*_jorb_error_handler)(JORB_TEXT("%s: a relocation against section `%s' cannot be written in a COFF link"),
                           jorb_get_filename(output_jorb), p->u.section != nullptr ? p->u.section->name : "");
    jorb_set_error(jorb_error_bad_value);
    return false;
  }
  // The link order names a generic relocation code; the output target must have an equivalent, or
  // the request cannot be met.
  const reloc_howto_type *howto = jorb_reloc_type_lookup(output_jorb, p->reloc);
  if (howto == nullptr) {
    jorb_set_error(jorb_error_bad_value);
    return false;
  }

  // The record built below has no place for an addend, so a nonzero one is stored in the section
  // contents at the relocated spot. A zero addend needs no write.
  if (p->addend != 0) {
    const jorb_size_type size = jorb_get_reloc_size(howto);
    // Starting from zeros, the relocation routine inserts the addend in the field's own layout,
    // and the buffer then holds just that field.
    std::vector<jorb_byte> buf(static_cast<std::size_t>(size), 0);
    const jorb_reloc_status_type rstat = _jorb_relocate_contents(howto, output_jorb, p->addend, buf.data());
    switch (rstat) {
      case jorb_reloc_ok:
        break;
      case jorb_reloc_overflow:
        // The callback decides whether an overflow is fatal; if it returns true, the contents are
        // written anyway.
        if (!finfo->info->callbacks->reloc_overflow(finfo->info, p->u.name, howto->name, p->addend, nullptr,
                                                    nullptr, 0))
          return false;
        break;
      default:
        _jorb_abort(__FILE__, __LINE__, __func__);
    }
    // Link order offsets count target bytes, while section contents are addressed in octets; the
    // two differ on machines whose byte is wider than eight bits.
    const file_ptr loc = static_cast<file_ptr>(link_order->offset * jorb_octets_per_byte(output_jorb));
    if (!jorb_set_section_contents(output_jorb, output_section, buf.data(), loc, size)) return false;
  }

  // Counted here; the writer after the global symbols puts them out.
  coff_link_section_info &si = finfo->section_info[output_section->target_index];
  // reloc_count is the next free slot. The layout phase counted this link order when sizing the
  // arrays, so a slot is reserved for it.
  internal_reloc *irel = si.relocs + output_section->reloc_count;
  coff_link_hash_entry **rel_hash_ptr = si.rel_hashes + output_section->reloc_count;
  *irel = internal_reloc{};
  irel->r_vaddr = output_section->vma + link_order->offset;
  // The wrapped lookup honours symbol wrapping, so the relocation follows the same renaming as
  // other references. It does not create the symbol.
  auto *h = reinterpret_cast<coff_link_hash_entry *>(
      jorb_wrapped_link_hash_lookup(output_jorb, finfo->info, p->u.name, false, false, true));
  if (h != nullptr) {
    // The symbol is already in the output, so the record is complete at once and its rel_hashes
    // slot stays null.
    if (h->indx >= 0) {
      irel->r_symndx = static_cast<std::int32_t>(h->indx);
    } else {
      // Known once the global symbols are written.
      h->indx = -2;
      *rel_hash_ptr = h;
      irel->r_symndx = 0;
    }
  } else {
    // No such symbol exists in the link. If the callback accepts that, the record is still
    // written, with symbol index 0.
    if (!finfo->info->callbacks->unattached_reloc(finfo->info, p->u.name, nullptr, nullptr, 0)) return false;
    irel->r_symndx = 0;
  }
  irel->r_type = static_cast<std::uint16_t>(howto->type);
  // Claims the slot only once the record is filled in; the loop that writes the records runs up to
  // this count.
  ++output_section->reloc_count;
  return true;
}
