// One COFF input of a final link: which of its symbols go out, duplicate
// tag definitions merged across inputs, the kept local symbols with their
// aux entries renumbered, the line numbers moved, and every section's
// contents relocated (with its relocations kept for a relocatable link);
// and the generic relocation of a section that COFF back ends use.
#include "jorb/coff/libcoff.h"
#include "jorb/merge.h"

#include <cstring>
#include <vector>

namespace {

// Indexes count auxiliary entries as well as symbols, so i is a raw table position: with 18-byte
// entries, i = 3 gives byte 54. The external symbols must have been read in before the first call.
const jorb_byte *raw_entry(jorb *ajorb, long i) {
  return coff_data(ajorb)->external_syms + static_cast<std::size_t>(i) * coff_backend_info(ajorb)->_jorb_symesz;
}

// The result is false in every case, so a caller can report the entry and fail in one return
// statement.
[[nodiscard]] bool bad_table(jorb *ajorb, const char *what, long i) {
  (*_jorb_error_handler)(JORB_TEXT("%s: symbol %ld: %s"), jorb_archive_filename(ajorb), i, what);
  jorb_set_error(jorb_error_bad_value);
  return false;
}

// A short write counts as failure. The file position of the output is moved, so callers give an
// absolute position each time rather than rely on where the last write ended.
bool write_at(jorb *ajorb, file_ptr pos, const void *data, jorb_size_type size) {
  return jorb_seek(ajorb, pos, SEEK_SET) == 0 && jorb_bwrite(data, size, ajorb) == size;
}

// A target without the hook has no local labels, so discard_l then drops nothing by name.
bool is_local_label(jorb *ajorb, const char *name) {
  return ajorb->xvec->_jorb_is_local_label_name != nullptr && ajorb->xvec->_jorb_is_local_label_name(ajorb, name);
}

// Where the relocations of an input section are read to: the output
// section's list in a relocatable link, else the shared buffer.
internal_reloc *reloc_destination(coff_final_link_info *finfo, asection *o) {
  // The output section's reloc_count is the number of entries already placed, so a count of 5
  // sends this section's first relocation to entry 5. The count moves on only after the section
  // has been fully handled. During marking it stands still, so two sections of one input that
  // share an output section get the same place, and the section pass asks for the relocations
  // again.
  if (!finfo->info->relocateable) return finfo->internal_relocs;
  asection *os = o->output_section;
  return finfo->section_info[os->target_index].relocs + os->reloc_count;
}

// Marks every symbol a relocation of the input uses, so that stripping
// keeps it.
void mark_relocs(coff_final_link_info *finfo, jorb *input_jorb) {
  // An input without symbols has no table indexes to mark.
  if ((input_jorb->flags & HAS_SYMS) == 0) return;
  const long count = coff_data(input_jorb)->raw_syment_count;
  for (asection *a = input_jorb->sections; a != nullptr; a = a->next) {
    if ((a->flags & SEC_RELOC) == 0 || a->reloc_count < 1 || !a->linker_mark) continue;
    if (a->output_section == nullptr || jorb_is_abs_section(a->output_section)) continue;
    internal_reloc *relocs = _jorb_coff_read_internal_relocs(input_jorb, a, false, finfo->external_relocs,
                                                             finfo->info->relocateable, reloc_destination(finfo, a));
    // A failed read does not stop the marking. The section pass reads the same relocations again
    // and fails the link if it gets none.
    if (relocs == nullptr) continue;
    // Indexes outside the table are left for the relocation pass to report.
    for (unsigned int i = 0; i < a->reloc_count; i++)
      if (relocs[i].r_symndx >= 0 && relocs[i].r_symndx < count) finfo->sym_indices[relocs[i].r_symndx] = -1;
  }
}

// Whether a symbol class keeps its value: offsets, registers and tags.
bool value_not_relocated(int sclass) {
  // A class not listed, such as C_STAT or C_EXT, is taken to hold an address, which moves with its
  // section. Adding a class here makes its value go out as it came in.
  switch (sclass) {
    case C_AUTO:
    case C_MOS:
    case C_EOS:
    case C_MOE:
    case C_MOU:
    case C_UNTAG:
    case C_STRTAG:
    case C_ENTAG:
    case C_TPDEF:
    case C_ARG:
    case C_USTATIC:
    case C_REG:
    case C_REGPARM:
    case C_FIELD:
      return true;
    default:
      return false;
  }
}

// This is asked only about absolute symbols when debugging symbols are stripped. Symbols numbered
// N_DEBUG are dropped whatever their class, so the tag classes need no entry here.
bool is_debugging_class(int sclass) {
  switch (sclass) {
    case C_AUTO:
    case C_REG:
    case C_MOS:
    case C_MOE:
    case C_MOU:
    case C_ARG:
    case C_REGPARM:
    case C_FIELD:
    case C_EOS:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Copies one input into the output in a fixed order: choose and number the symbols, fix their aux
// entries, move line numbers, write the symbols, then relocate the sections. The finfo arrays
// internal_syms, sec_ptrs and sym_indices run parallel to the input's raw table and are reused for
// each input, so nothing in them outlasts the call. They need room for every raw entry, aux
// entries included.
jorb_boolean _jorb_coff_link_input_jorb(coff_final_link_info *finfo, jorb *input_jorb) {
  jorb *output_jorb = finfo->output_jorb;
  jorb_link_info *info = finfo->info;
  const jorb_coff_backend_data *ibd = coff_backend_info(input_jorb);
  const jorb_coff_backend_data *obd = coff_backend_info(output_jorb);
  coff_tdata *in = coff_data(input_jorb);
  coff_tdata *out = coff_data(output_jorb);
  const jorb_size_type osymesz = obd->_jorb_symesz;
  const jorb_size_type linesz = ibd->_jorb_linesz;
  // Line numbers are read, changed and packed in one buffer with a single entry size, so input and
  // output must agree on it.
  JORB_ASSERT(linesz == obd->_jorb_linesz);
  if (linesz != obd->_jorb_linesz) return false;

  // This splits output indexes in two. At or above it, an entry belongs to this input and is still
  // in outsyms; below it, an earlier input has already written the entry to the file. With a base
  // of 100, index 103 is slot 3 of outsyms.
  const long syment_base = out->raw_syment_count;
  // Names are to be copied into the string table exactly when the input's symbols are released at
  // the end of this function.
  const jorb_boolean copy = !info->keep_memory;
  const jorb_boolean hash = !info->traditional_format;

  if (!_jorb_coff_get_external_symbols(input_jorb)) return false;
  const long count = in->raw_syment_count;
  coff_link_hash_entry **sym_hashes = in->sym_hashes;
  // A null result means the entry has no global hash entry, either because it is local or an aux
  // slot, or because the input has no hash table at all.
  auto hash_of = [&](long i) { return sym_hashes != nullptr ? sym_hashes[i] : nullptr; };

  // Only a relocatable link keeps relocations that still name symbols, and marking matters only if
  // some symbols may be dropped. When this is false the array holds values from earlier use, which
  // is why the flag is tested before each look at a mark.
  const bool needs_mark = info->relocateable && (info->strip != strip_none || info->discard != discard_none);
  if (needs_mark) {
    std::memset(finfo->sym_indices, 0, static_cast<std::size_t>(count) * sizeof(long));
    mark_relocs(finfo, input_jorb);
  }

  // First pass: decide which symbols go out and write them into outsyms.
  long output_index = syment_base;
  jorb_byte *outsym = finfo->outsyms;
  for (long i = 0; i < count;) {
    internal_syment isym;
    ibd->_jorb_coff_swap_sym_in(input_jorb, raw_entry(input_jorb, i), &isym);
    // The unchanged input form is kept here, because isym is turned into its output form below,
    // while the aux pass and the relocation of sections still need the input's value and section
    // number.
    finfo->internal_syms[i] = isym;
    const int numaux = isym.n_numaux;
    // With 10 entries and i = 8, one aux entry fits and two are refused. The later reads of i + 1
    // and beyond depend on this check.
    if (numaux > count - i - 1) return bad_table(input_jorb, "auxiliary entries run past the symbol table", i);

    const coff_symbol_classification classification = ibd->_jorb_coff_classify_symbol(input_jorb, &isym);
    switch (classification) {
      case COFF_SYMBOL_GLOBAL:
      case COFF_SYMBOL_PE_SECTION:
      case COFF_SYMBOL_LOCAL:
        finfo->sec_ptrs[i] = coff_section_from_jorb_index(input_jorb, isym.n_scnum);
        break;
      case COFF_SYMBOL_COMMON:
        finfo->sec_ptrs[i] = &jorb_com_section;
        break;
      case COFF_SYMBOL_UNDEFINED:
        finfo->sec_ptrs[i] = &jorb_und_section;
        break;
      default:
        _jorb_abort(__FILE__, __LINE__, __func__);
    }

    // The mark has to be read before the next line replaces it. From then on the slot holds the
    // symbol's output index, with -1 for a symbol that is not written.
    const bool dont_skip = needs_mark && finfo->sym_indices[i] != 0;
    finfo->sym_indices[i] = -1;

    bool skip = false, global = false;
    // This is how many input entries the loop steps over: the symbol and its aux entries, or a
    // whole tag definition when a duplicate is dropped.
    long add = 1 + numaux;
    if (info->strip == strip_all && !dont_skip) skip = true;
    if (!skip) {
      switch (classification) {
        case COFF_SYMBOL_GLOBAL:
        case COFF_SYMBOL_COMMON:
        case COFF_SYMBOL_PE_SECTION:
          // Globals go at the end, except functions, which stay in place.
          global = true;
          // The mark is not consulted here, since a relocation against a global finds its index
          // through the hash entry and not through sym_indices.
          if (!coff_isfcn(isym.n_type)) skip = true;
          break;
        case COFF_SYMBOL_UNDEFINED:
          global = true;
          skip = true;
          break;
        case COFF_SYMBOL_LOCAL:
          if (info->discard == discard_all && !dont_skip) skip = true;
          break;
      }
    }

    // The symbol of a section that is not in the output.
    if (!skip && isym.n_sclass == C_STAT && isym.n_type == T_NULL && numaux > 0) {
      // A static symbol of null type with an aux entry describes a section. It goes when its
      // section has no place in the output, even if a relocation uses it.
      asection *os = finfo->sec_ptrs[i]->output_section;
      if (os == nullptr || jorb_is_abs_section(os)) skip = true;
    }

    // A debugging symbol is known by its section number N_DEBUG, or by its class when it is
    // absolute. One that a kept relocation names stays.
    if (!skip && info->strip == strip_debugger && !dont_skip &&
        (isym.n_scnum == N_DEBUG || (isym.n_scnum == N_ABS && is_debugging_class(isym.n_sclass))))
      skip = true;

    // Under strip_some only names found in keep_hash stay, and a null table keeps none. Under
    // discard_l only local labels go, and a global function is never tested as one.
    if (!skip && (info->strip == strip_some || info->discard == discard_l) && !dont_skip) {
      char buf[SYMNMLEN + 1];
      const char *name = _jorb_coff_internal_syment_name(input_jorb, &isym, buf);
      if (name == nullptr) return false;
      if ((info->strip == strip_some &&
           (info->keep_hash == nullptr || jorb_hash_lookup(info->keep_hash, name, false, false) == nullptr)) ||
          (!global && info->discard == discard_l && is_local_label(input_jorb, name)))
        skip = true;
    }

    // A tag defined again as an earlier input defined it is replaced by
    // that definition.
    if (!skip && !info->traditional_format && coff_istag(isym.n_sclass) && numaux == 1) {
      char buf[SYMNMLEN + 1];
      const char *name = _jorb_coff_internal_syment_name(input_jorb, &isym, buf);
      if (name == nullptr) return false;
      // Names made up by compilers count as one name.
      const char lead = input_jorb->xvec->symbol_leading_char;
      // The leading character is passed over only for the test on the next line; an ordinary name
      // is looked up with it still in place.
      const char *n = lead != 0 && *name == lead ? name + 1 : name;
      if (*n == '~' || *n == '.' || *n == '$') name = "";
      auto *mh = reinterpret_cast<coff_debug_merge_hash_entry *>(jorb_hash_lookup(&finfo->debug_merge, name, true, true));
      if (mh == nullptr) return false;

      internal_auxent aux;
      ibd->_jorb_coff_swap_aux_in(input_jorb, raw_entry(input_jorb, i + 1), isym.n_type, isym.n_sclass, 0, numaux, &aux);
      const long end = aux.x_sym.x_fcnary.x_fcn.x_endndx.l;
      // The end index is one past the last entry of the definition. For a tag at 10 its aux entry
      // is 11, so the smallest end accepted is 12, a definition without elements. The bound also
      // keeps the element loop inside the table.
      if (end <= i + 1 || end > count) return bad_table(input_jorb, "tag definition ends outside the symbol table", i);

      // The description is allocated from the input but is linked into finfo->debug_merge, where
      // later inputs compare against it. The input's memory must therefore last as long as that
      // table is used.
      auto *mt = static_cast<coff_debug_merge_type *>(jorb_zalloc(input_jorb, sizeof(coff_debug_merge_type)));
      if (mt == nullptr) return false;
      mt->sclass = isym.n_sclass;
      coff_debug_merge_element **epp = &mt->elements;
      for (long j = i + 2; j < end;) {
        internal_syment esym;
        ibd->_jorb_coff_swap_sym_in(input_jorb, raw_entry(input_jorb, j), &esym);
        if (esym.n_numaux > count - j - 1) return bad_table(input_jorb, "auxiliary entries run past the symbol table", j);
        char elebuf[SYMNMLEN + 1];
        const char *elename = _jorb_coff_internal_syment_name(input_jorb, &esym, elebuf);
        if (elename == nullptr) return false;
        auto *e = static_cast<coff_debug_merge_element *>(jorb_zalloc(input_jorb, sizeof(coff_debug_merge_element)));
        // The name may lie in elebuf, which ends with this pass of the loop, so the element needs
        // its own copy.
        char *namecopy = static_cast<char *>(jorb_alloc(input_jorb, std::strlen(elename) + 1));
        if (e == nullptr || namecopy == nullptr) return false;
        std::strcpy(namecopy, elename);
        e->name = namecopy;
        e->type = esym.n_type;
        e->tagndx = 0;
        // The C_EOS entry keeps a tag index of 0, so the tag its aux entry names plays no part in
        // the comparison.
        if (esym.n_numaux >= 1 && esym.n_type != T_NULL && esym.n_sclass != C_EOS) {
          internal_auxent eleaux;
          ibd->_jorb_coff_swap_aux_in(input_jorb, raw_entry(input_jorb, j + 1), esym.n_type, esym.n_sclass, 0,
                                      esym.n_numaux, &eleaux);
          // Only a tag defined before this one has its output index yet.
          const long indx = eleaux.x_sym.x_tagndx.l;
          // Input indexes differ from one input to the next, so elements are compared by output
          // index. If a tag is entry 4 here and entry 9 in another input, and both came to output
          // index 57, the two elements agree. A reference to this tag itself or to a later one is
          // recorded as 0.
          if (indx > 0 && indx < i) e->tagndx = finfo->sym_indices[indx] < 0 ? 0 : finfo->sym_indices[indx];
        }
        *epp = e;
        // Elements are appended at the tail, because the comparison below walks both lists in step
        // and depends on their order.
        epp = &e->next;
        j += 1 + esym.n_numaux;
      }

      // A type without elements is always written.
      if (mt->elements != nullptr) {
        coff_debug_merge_type *mtl = mh->types;
        for (; mtl != nullptr; mtl = mtl->next) {
          if (mtl->sclass != mt->sclass) continue;
          const coff_debug_merge_element *me = mt->elements, *mel = mtl->elements;
          for (; me != nullptr && mel != nullptr; me = me->next, mel = mel->next)
            if (std::strcmp(me->name, mel->name) != 0 || me->type != mel->type || me->tagndx != mel->tagndx) break;
          // Both lists must end together. An element list a, b does not match a, b, c: the first
          // runs out while the second still has an entry, and the search goes on to the next type.
          if (me == nullptr && mel == nullptr) break;
        }
        // A match that this same input wrote does not count, so the tag is then recorded as a
        // further type. The index stored is the one the symbol gets below, as nothing after this
        // point can skip it.
        if (mtl == nullptr || mtl->indx >= syment_base) {
          mt->indx = output_index;
          mt->next = mh->types;
          mh->types = mt;
        } else {
          // Pointing the dropped tag at the earlier definition redirects every later reference to
          // it. The index is below syment_base, so the aux pass knows this input did not write the
          // symbol. With i = 20 and end = 27, add is 7 and the loop resumes at 27, past all the
          // members.
          finfo->sym_indices[i] = mtl->indx;
          add = end - i;
          skip = true;
        }
      }
    }

    if (!skip) {
      // A long name goes to the output's string table.
      if (isym._n._n_n._n_zeroes == 0 && isym._n._n_n._n_offset != 0) {
        char buf[SYMNMLEN + 1];
        const char *name = _jorb_coff_internal_syment_name(input_jorb, &isym, buf);
        if (name == nullptr) return false;
        const jorb_size_type indx = _jorb_stringtab_add(finfo->strtab, name, hash, copy);
        if (indx == jorb_vma_all_ones) return false;
        // The string table begins with a four-byte length field, and offsets count from its start,
        // so a string added at 0 is known as offset 4.
        isym._n._n_n._n_offset = static_cast<std::intptr_t>(indx + 4);
      }

      if (isym.n_sclass == C_FILE) {
        // Each C_FILE symbol holds the index of the next one.
        if (finfo->last_file_index != -1 && static_cast<long>(finfo->last_file.n_value) != output_index) {
          // The previous file symbol is rewritten only if the index guessed for its successor was
          // wrong. If it is still in outsyms it is changed there; otherwise it is changed in the
          // file.
          finfo->last_file.n_value = static_cast<jorb_vma>(output_index);
          if (finfo->last_file_index >= syment_base) {
            obd->_jorb_coff_swap_sym_out(output_jorb, &finfo->last_file,
                                         finfo->outsyms + (finfo->last_file_index - syment_base) * osymesz);
          } else {
            // The slot at outsym serves as scratch space here, and the symbol being handled
            // overwrites it a little further down. The patch must come before that write.
            obd->_jorb_coff_swap_sym_out(output_jorb, &finfo->last_file, outsym);
            if (!write_at(output_jorb, out->sym_filepos + finfo->last_file_index * static_cast<file_ptr>(osymesz),
                          outsym, osymesz))
              return false;
          }
        }
        finfo->last_file_index = output_index;
        // The copy is kept because its value, the index of the next file symbol, is not known yet.
        finfo->last_file = isym;
      } else if (!value_not_relocated(isym.n_sclass) && isym.n_scnum > 0) {
        asection *sec = finfo->sec_ptrs[i];
        asection *os = sec->output_section;
        if (os == nullptr || jorb_is_abs_section(os)) {
          isym.n_scnum = N_ABS;
        } else {
          isym.n_scnum = static_cast<std::int16_t>(os->target_index);
          // A PE value is an offset in its section, while in other COFF files it includes the
          // section's address. With neither side PE, value 0x120 in a section at 0x100, placed at
          // offset 0x40 of an output section at 0x1000, becomes 0x120 + 0x40 - 0x100 + 0x1000 =
          // 0x1060.
          isym.n_value += sec->output_offset;
          if (!in->pe) isym.n_value -= sec->vma;
          if (!out->pe) isym.n_value += os->vma;
        }
      }

      if (info->task_link && (isym.n_sclass == C_EXT || isym.n_sclass == C_WEAKEXT)) isym.n_sclass = C_STAT;

      obd->_jorb_coff_swap_sym_out(output_jorb, &isym, outsym);
      finfo->sym_indices[i] = output_index;
      if (global) {
        coff_link_hash_entry *h = hash_of(i);
        if (h == nullptr) {
          // Only after earlier errors.
          jorb_set_error(jorb_error_bad_value);
          return false;
        }
        // A nonnegative index tells the section pass that the global is already in the symbol
        // table and can be named in relocations at once.
        h->indx = output_index;
      }
      // Room is left for the aux entries but they are not filled in, since they may refer to
      // symbols whose output index is not yet decided.
      output_index += add;
      outsym += add * osymesz;
    }

    // The entries passed over are no symbols of the output.
    for (long k = 1; k < add; k++) {
      // A relocation that names one of these slots then finds no section. The cleared record also
      // has no aux entries, so the second pass steps through the members of a dropped tag one slot
      // at a time.
      finfo->sec_ptrs[i + k] = nullptr;
      finfo->sym_indices[i + k] = -1;
      finfo->internal_syms[i + k] = internal_syment{};
    }
    i += add;
  }

  // Second pass: the aux entries, now that the output indexes are known.
  const char *strings = nullptr;
  // The second pass visits the written symbols in the same order as the first, and so outsym meets
  // each one at the place where it was put.
  outsym = finfo->outsyms;
  for (long i = 0; i < count;) {
    const internal_syment *isymp = &finfo->internal_syms[i];
    const long add = 1 + isymp->n_numaux;
    const long indx_out = finfo->sym_indices[i];
    coff_link_hash_entry *gh = hash_of(i);
    // Entries this input did not write are passed over, except a global whose hash entry took its
    // aux entries from this input. Those still hold input indexes and can be translated only while
    // this input's sym_indices are in place.
    if ((indx_out < 0 || indx_out < syment_base) && (gh == nullptr || gh->auxjorb != input_jorb)) {
      i += add;
      continue;
    }
    coff_link_hash_entry *h = nullptr;
    if (indx_out < 0) {
      // The entry keeps a global's aux entries; they are updated there.
      h = gh;
      JORB_ASSERT(isymp->n_numaux == 0 || h->numaux == isymp->n_numaux);
      if (isymp->n_numaux != 0 && h->numaux != isymp->n_numaux) {
        i += add;
        continue;
      }
    } else {
      outsym += osymesz;
    }

    for (int a = 0; a < isymp->n_numaux; a++) {
      internal_auxent aux;
      internal_auxent *auxp;
      if (h != nullptr) {
        // The hash entry's copy is changed in place and nothing goes to outsyms for it.
        auxp = &h->aux[a];
      } else {
        ibd->_jorb_coff_swap_aux_in(input_jorb, raw_entry(input_jorb, i + 1 + a), isymp->n_type, isymp->n_sclass, a,
                                    isymp->n_numaux, &aux);
        auxp = &aux;
      }

      if (isymp->n_sclass == C_FILE) {
        if (auxp->x_file.x_n.x_zeroes == 0 && auxp->x_file.x_n.x_offset != 0) {
          JORB_ASSERT(auxp->x_file.x_n.x_offset >= 4);
          if (strings == nullptr) {
            strings = _jorb_coff_read_string_table(input_jorb);
            if (strings == nullptr) return false;
          }
          const std::intptr_t off = auxp->x_file.x_n.x_offset;
          // Offsets below 4 would fall in the length field, and those at or past strings_size lie
          // outside the table.
          if (off < 4 || static_cast<jorb_size_type>(off) >= in->strings_size)
            return bad_table(input_jorb, "file name outside the string table", i);
          const jorb_size_type indx = _jorb_stringtab_add(finfo->strtab, strings + off, hash, copy);
          if (indx == jorb_vma_all_ones) return false;
          auxp->x_file.x_n.x_offset = static_cast<std::intptr_t>(indx + 4);
        }
      } else if (isymp->n_sclass != C_STAT || isymp->n_type != T_NULL) {
        // Only these kinds of symbol carry an end index; for others the same bytes of the aux
        // entry are left alone.
        if (coff_isfcn(isymp->n_type) || coff_istag(isymp->n_sclass) || isymp->n_sclass == C_BLOCK ||
            isymp->n_sclass == C_FCN) {
          long indx = auxp->x_sym.x_fcnary.x_fcn.x_endndx.l;
          // Zero means there is no end. If the end is 30 and entries 30 and 31 were not written,
          // the search stops at 32 and takes its output index. If nothing after it was written,
          // the end becomes output_index, one past this input's last symbol.
          if (indx > 0 && indx < count) {
            // The end moves to the next symbol this input writes.
            while (indx < count && (finfo->sym_indices[indx] < 0 || finfo->sym_indices[indx] < syment_base)) ++indx;
            auxp->x_sym.x_fcnary.x_fcn.x_endndx.l =
                static_cast<std::int32_t>(indx >= count ? output_index : finfo->sym_indices[indx]);
          }
        }
        // Unlike the end index, a tag index below syment_base is kept, because it names the
        // earlier definition that a merged tag was replaced by. A tag that was stripped gives 0.
        const long tag = auxp->x_sym.x_tagndx.l;
        if (tag > 0 && tag < count)
          auxp->x_sym.x_tagndx.l = static_cast<std::int32_t>(finfo->sym_indices[tag] < 0 ? 0 : finfo->sym_indices[tag]);

        // The ".bf" entries are chained through their end index, across
        // inputs too.
        if (a == 0 && h == nullptr && isymp->n_sclass == C_FCN &&
            (isymp->_n._n_n._n_zeroes != 0 || isymp->_n._n_n._n_offset == 0) &&
            std::strncmp(isymp->_n._n_name, ".bf", SYMNMLEN) == 0) {
          if (finfo->last_bf_index != -1) {
            // The previous ".bf" entry now ends at this symbol. As with file symbols, it is
            // patched in outsyms or in the file, with outsym again as scratch space until this aux
            // entry is written over it.
            finfo->last_bf.x_sym.x_fcnary.x_fcn.x_endndx.l = static_cast<std::int32_t>(indx_out);
            if (finfo->last_bf_index >= syment_base) {
              obd->_jorb_coff_swap_aux_out(output_jorb, &finfo->last_bf, isymp->n_type, isymp->n_sclass, 0,
                                           isymp->n_numaux,
                                           finfo->outsyms + (finfo->last_bf_index - syment_base) * osymesz);
            } else {
              obd->_jorb_coff_swap_aux_out(output_jorb, &finfo->last_bf, isymp->n_type, isymp->n_sclass, 0,
                                           isymp->n_numaux, outsym);
              if (!write_at(output_jorb, out->sym_filepos + finfo->last_bf_index * static_cast<file_ptr>(osymesz),
                            outsym, osymesz))
                return false;
            }
          }
          // An entry that already has an end index needs no patch, so the chain is closed.
          // Otherwise its own place is remembered, which is that of the aux entry and not of the
          // symbol: slot 7 with a base of 100 gives 107.
          if (auxp->x_sym.x_fcnary.x_fcn.x_endndx.l != 0) {
            finfo->last_bf_index = -1;
          } else {
            finfo->last_bf = *auxp;
            finfo->last_bf_index = static_cast<long>((outsym - finfo->outsyms) / osymesz) + syment_base;
          }
        }
      }

      if (h == nullptr) {
        obd->_jorb_coff_swap_aux_out(output_jorb, auxp, isymp->n_type, isymp->n_sclass, a, isymp->n_numaux, outsym);
        outsym += osymesz;
      }
    }
    i += add;
  }

  // Line numbers move with their sections; those of a function that is
  // not written go with it.
  if (info->strip == strip_none || info->strip == strip_some) {
    for (asection *o = input_jorb->sections; o != nullptr; o = o->next) {
      asection *os = o->output_section;
      if (jorb_section_lineno_count(o) == 0 || !o->linker_mark || os == nullptr || (os->flags & SEC_HAS_CONTENTS) == 0)
        continue;
      // The output section was given room for them when the lines were counted.
      jorb_section_extras *out_lines = os->extras;
      if (out_lines == nullptr) JORB_FAIL();
      const jorb_size_type amt = o->extras->lineno_count * linesz;
      if (jorb_seek(input_jorb, o->extras->line_filepos, SEEK_SET) != 0 ||
          jorb_bread(finfo->linenos, amt, input_jorb) != amt)
        return false;

      // For an output section at 0x1000, an input offset of 0x40 and an input section at 0x100,
      // this is 0xF40, which takes address 0x120 to 0x1060.
      const jorb_vma offset = os->vma + o->output_offset - o->vma;
      // The kept entries are packed towards the front of the same buffer. The write position never
      // passes the read position, so no entry is overwritten before it has been read.
      jorb_byte *oeline = finfo->linenos;
      bool skipping = false;
      for (jorb_byte *eline = finfo->linenos; eline < finfo->linenos + amt; eline += linesz) {
        internal_lineno iline;
        ibd->_jorb_coff_swap_lineno_in(input_jorb, eline, &iline);
        // A nonzero line number goes with an address. Zero marks the start of a function and goes
        // with a symbol index, and what is decided there about skipping holds for the lines after
        // it until the next such entry.
        if (iline.l_lnno != 0) {
          iline.l_addr.l_paddr += offset;
        } else if (iline.l_addr.l_symndx >= 0 && iline.l_addr.l_symndx < count) {
          const long indx = finfo->sym_indices[iline.l_addr.l_symndx];
          if (indx < 0) {
            // No symbol to attach them to: the function's lines go.
            skipping = true;
          } else {
            // The function's first aux entry, when this input wrote it,
            // points at the entry's place in the output.
            if (indx >= syment_base && indx + 1 < output_index) {
              internal_syment is;
              jorb_byte *symptr = finfo->outsyms + (indx - syment_base) * osymesz;
              obd->_jorb_coff_swap_sym_in(output_jorb, symptr, &is);
              if ((coff_isfcn(is.n_type) || is.n_sclass == C_BLOCK) && is.n_numaux >= 1) {
                internal_auxent ia;
                jorb_byte *auxptr = symptr + osymesz;
                obd->_jorb_coff_swap_aux_in(output_jorb, auxptr, is.n_type, is.n_sclass, 0, is.n_numaux, &ia);
                // The position counts the entries already in the output section as well as those
                // packed so far: a table at 2000 with 10 entries of 6 bytes, and 12 bytes packed,
                // gives 2072. The change is made in outsyms, so this step has to follow the aux
                // pass and precede the writing of the symbols.
                ia.x_sym.x_fcnary.x_fcn.x_lnnoptr = static_cast<jorb_signed_vma>(
                    out_lines->line_filepos + out_lines->lineno_count * linesz + (oeline - finfo->linenos));
                obd->_jorb_coff_swap_aux_out(output_jorb, &ia, is.n_type, is.n_sclass, 0, is.n_numaux, auxptr);
              }
            }
            skipping = false;
          }
          iline.l_addr.l_symndx = indx;
        }
        if (!skipping) {
          obd->_jorb_coff_swap_lineno_out(output_jorb, &iline, oeline);
          oeline += linesz;
        }
      }
      const jorb_size_type written = static_cast<jorb_size_type>(oeline - finfo->linenos);
      const file_ptr at = out_lines->line_filepos + static_cast<file_ptr>(out_lines->lineno_count * linesz);
      if (!write_at(output_jorb, at, finfo->linenos, written)) return false;
      // Only entries really kept are counted, and the next section for this output section
      // continues right behind them.
      out_lines->lineno_count += static_cast<unsigned int>(written / linesz);
    }
  }

  // The next C_FILE symbol most likely starts the next input.
  if (finfo->last_file_index != -1 && finfo->last_file_index >= syment_base) {
    // The guess is made before outsyms goes to the file. If the next file symbol does get this
    // index, the entry need not be written a second time.
    finfo->last_file.n_value = static_cast<jorb_vma>(output_index);
    obd->_jorb_coff_swap_sym_out(output_jorb, &finfo->last_file,
                                 finfo->outsyms + (finfo->last_file_index - syment_base) * osymesz);
  }

  if (outsym > finfo->outsyms) {
    const jorb_size_type amt = static_cast<jorb_size_type>(outsym - finfo->outsyms);
    if (!write_at(output_jorb, out->sym_filepos + syment_base * static_cast<file_ptr>(osymesz), finfo->outsyms, amt))
      return false;
    JORB_ASSERT(out->raw_syment_count + static_cast<long>(amt / osymesz) == output_index);
    // The new count becomes syment_base for the next input. It is left as it was until the entries
    // are written.
    out->raw_syment_count = output_index;
  }

  // The sections.
  for (asection *o = input_jorb->sections; o != nullptr; o = o->next) {
    if (!o->linker_mark) continue;
    if ((o->flags & SEC_HAS_CONTENTS) == 0 || (o->_raw_size == 0 && (o->flags & SEC_RELOC) == 0)) {
      if ((o->flags & SEC_RELOC) != 0 && o->reloc_count != 0) {
        (*_jorb_error_handler)(JORB_TEXT("%s: relocs in section `%s', but it has no contents"),
                               jorb_archive_filename(input_jorb), o->name);
        jorb_set_error(jorb_error_no_contents);
        return false;
      }
      continue;
    }

    coff_section_tdata *secdata = coff_section_data(o);
    jorb_byte *contents;
    if (secdata != nullptr && secdata->contents != nullptr) {
      // Contents that were already loaded are used, and relocated, in place. Otherwise they go
      // through the shared buffer, which holds one section only until the next is read.
      contents = secdata->contents;
    } else {
      if (!jorb_get_section_contents(input_jorb, o, finfo->contents, 0, o->_raw_size)) return false;
      contents = finfo->contents;
    }

    if ((o->flags & SEC_RELOC) != 0) {
      asection *os = o->output_section;
      internal_reloc *relocs = _jorb_coff_read_internal_relocs(input_jorb, o, false, finfo->external_relocs,
                                                               info->relocateable, reloc_destination(finfo, o));
      if (relocs == nullptr) return false;
      // Relocating comes first because it needs the input's own addresses and symbol indexes,
      // which the loop below replaces with those of the output.
      if (!ibd->_jorb_coff_relocate_section(output_jorb, info, input_jorb, o, contents, relocs, finfo->internal_syms,
                                            finfo->sec_ptrs))
        return false;

      if (info->relocateable) {
        const jorb_vma offset = os->vma + o->output_offset - o->vma;
        // Entry n of rel_hashes belongs to relocation n of the output section, so both start from
        // the same reloc_count. A non-null entry marks a relocation whose symbol index is still to
        // be filled in.
        coff_link_hash_entry **rel_hash = finfo->section_info[os->target_index].rel_hashes + os->reloc_count;
        for (unsigned int r = 0; r < o->reloc_count; r++, rel_hash++) {
          internal_reloc *irel = &relocs[r];
          *rel_hash = nullptr;
          // The address moves even for a relocation without a symbol, so this comes before the
          // test for -1.
          irel->r_vaddr += offset;
          if (irel->r_symndx == -1) continue;
          if (ibd->_jorb_coff_adjust_symndx != nullptr) {
            jorb_boolean adjusted = false;
            if (!ibd->_jorb_coff_adjust_symndx(output_jorb, info, input_jorb, o, irel, &adjusted)) return false;
            // The back end has dealt with the index itself, and it must not be translated again.
            if (adjusted) continue;
          }
          // The relocation pass has checked the index.
          coff_link_hash_entry *h = hash_of(irel->r_symndx);
          if (h != nullptr) {
            if (h->indx >= 0) {
              irel->r_symndx = static_cast<std::int32_t>(h->indx);
            } else {
              // Written at the end of the file: its index comes later, and
              // it must not be stripped.
              *rel_hash = h;
              h->indx = -2;
            }
          } else {
            const long indx = finfo->sym_indices[irel->r_symndx];
            // An index from an earlier input is as good as one from this input, so only -1 counts
            // as missing. The callback is then told the symbol's name and decides whether the link
            // goes on.
            if (indx != -1) {
              irel->r_symndx = static_cast<std::int32_t>(indx);
            } else {
              char buf[SYMNMLEN + 1];
              const char *name =
                  _jorb_coff_internal_syment_name(input_jorb, &finfo->internal_syms[irel->r_symndx], buf);
              if (name == nullptr) return false;
              if (!info->callbacks->unattached_reloc(info, name, input_jorb, o, irel->r_vaddr)) return false;
            }
          }
        }
        // The count moves on only now, as both the relocation list and rel_hashes were addressed
        // from its old value.
        os->reloc_count += o->reloc_count;
      }
    }

    if (secdata == nullptr || secdata->stab_info == nullptr) {
      const file_ptr loc = static_cast<file_ptr>(o->output_offset * jorb_octets_per_byte(output_jorb));
      // A nonzero cooked size takes the place of the raw size as the number of bytes to write.
      const jorb_size_type amt = o->_cooked_size != 0 ? o->_cooked_size : o->_raw_size;
      if (!jorb_set_section_contents(output_jorb, o->output_section, contents, loc, amt)) return false;
    } else if (!_jorb_write_section_stabs(output_jorb, &coff_hash_table(info)->stab_info, o, &secdata->stab_info,
                                          contents)) {
      return false;
    }
  }

  // This comes last, because names and raw entries of the input are read right up to the end of
  // the section loop.
  if (!info->keep_memory && !_jorb_coff_free_symbols(input_jorb)) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Relocating a section.

jorb_boolean _jorb_coff_generic_relocate_section(jorb *, jorb_link_info *info, jorb *input_jorb,
                                                 asection *input_section, jorb_byte *contents, internal_reloc *relocs,
                                                 internal_syment *syms, asection **sections) {
  // For each relocation the back end supplies the howto and may adjust the addend, the symbol's
  // output address is worked out from the hash entry or the local symbol, and the field in
  // contents is changed in place. The relocations themselves are left as they were, for the caller
  // to translate.
  const jorb_coff_backend_data *bd = coff_backend_info(input_jorb);
  coff_tdata *in = coff_data(input_jorb);
  if (bd->_jorb_coff_rtype_to_howto == nullptr) {
    jorb_set_error(jorb_error_invalid_operation);
    return false;
  }
  for (unsigned int r = 0; r < input_section->reloc_count; r++) {
    internal_reloc *rel = &relocs[r];
    const long symndx = rel->r_symndx;
    coff_link_hash_entry *h = nullptr;
    internal_syment *sym = nullptr;
    if (symndx != -1) {
      // An index of -1 stands for no symbol and is allowed. The caller uses the indexes without a
      // check of its own after this function succeeds.
      if (symndx < 0 || symndx >= in->raw_syment_count) {
        (*_jorb_error_handler)("%s: illegal symbol index %ld in relocs", jorb_archive_filename(input_jorb), symndx);
        jorb_set_error(jorb_error_bad_value);
        return false;
      }
      h = in->sym_hashes != nullptr ? in->sym_hashes[symndx] : nullptr;
      sym = syms + symndx;
    }

    // The contents are taken not to hold a common symbol's size; the
    // back end adjusts the addend where they do.
    jorb_vma addend = sym != nullptr && sym->n_scnum != 0 ? static_cast<jorb_vma>(0) - sym->n_value : 0;
    const reloc_howto_type *howto = bd->_jorb_coff_rtype_to_howto(input_jorb, input_section, rel, h, sym, &addend);
    if (howto == nullptr) return false;

    if (howto->pc_relative && howto->pcrel_offset) {
      // In a relocatable link such a field stays as it is, since its relocation is kept for a
      // later link.
      if (info->relocateable) continue;
      // This cancels the subtraction above: the field of such a relocation is taken not to include
      // the symbol's value.
      if (sym != nullptr && sym->n_scnum != 0) addend += sym->n_value;
    }

    jorb_vma val = 0;
    if (h == nullptr) {
      if (symndx != -1) {
        asection *sec = sections[symndx];
        // A symbol whose section did not go into the output (or an aux
        // entry's slot) counts from address 0.
        if (sec != nullptr && sec->output_section != nullptr)
          val = sec->output_section->vma + sec->output_offset;
        // The symbol's value is added here and was taken away in the addend, as the field already
        // contains it. Say the field holds 0x124 for a symbol at 0x120, in a section moved from
        // 0x100 to 0x1040. Then val is 0x1060, the addend is -0x120, and the field becomes 0x1064,
        // still 4 past the symbol.
        val += sym->n_value;
        if (!in->pe && sec != nullptr) val -= sec->vma;
      }
    } else if (h->root.type == jorb_link_hash_defined || h->root.type == jorb_link_hash_defweak) {
      asection *sec = h->root.u.def.section;
      val = h->root.u.def.value + sec->output_offset + (sec->output_section != nullptr ? sec->output_section->vma : 0);
    } else if (h->root.type == jorb_link_hash_undefweak) {
      // An undefined weak symbol resolves to address 0 without a report.
      val = 0;
    } else if (!info->relocateable) {
      // Only a final link reports an undefined symbol, and it goes on with the value 0 if the
      // callback allows it. In a relocatable link the symbol may still be defined later.
      if (!info->callbacks->undefined_symbol(info, h->root.root.string, input_jorb, input_section,
                                             rel->r_vaddr - input_section->vma, true))
        return false;
    }

    // Relocation addresses include the input section's address, while contents begins at 0: 0x110
    // in a section at 0x100 is byte 0x10.
    const jorb_reloc_status_type rstat = _jorb_final_link_relocate(
        howto, input_jorb, input_section, contents, rel->r_vaddr - input_section->vma, val, addend);
    switch (rstat) {
      case jorb_reloc_ok:
        break;
      case jorb_reloc_outofrange:
        (*_jorb_error_handler)(JORB_TEXT("%s: bad reloc address 0x%lx in section `%s'"),
                               jorb_archive_filename(input_jorb), static_cast<unsigned long>(rel->r_vaddr),
                               input_section->name);
        jorb_set_error(jorb_error_bad_value);
        return false;
      // Overflow alone does not end the link; the callback decides. The name given to it comes
      // from the hash entry for a global and from the symbol record for a local one.
      case jorb_reloc_overflow: {
        const char *name;
        char buf[SYMNMLEN + 1];
        if (symndx == -1) {
          name = "*ABS*";
        } else if (h != nullptr) {
          name = h->root.root.string;
        } else {
          name = _jorb_coff_internal_syment_name(input_jorb, sym, buf);
          if (name == nullptr) return false;
        }
        if (!info->callbacks->reloc_overflow(info, name, howto->name, 0, input_jorb, input_section,
                                             rel->r_vaddr - input_section->vma))
          return false;
        break;
      }
      default:
        _jorb_abort(__FILE__, __LINE__, __func__);
    }
  }
  return true;
}
