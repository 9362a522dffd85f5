// Writing a COFF file from a handle opened for writing: the layout of
// headers, contents, relocations, line numbers and tables, the order and
// numbers of the symbols, and every record through the back end's swaps.
#include "jorb/coff/libcoff.h"

#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

constexpr jorb_vma COFF_PAGE_SIZE = 0x1000;

// Rounds up to a power of two; all ones when the sum would wrap.
jorb_vma align_up(jorb_vma value, unsigned int power) {
  if (power >= sizeof(jorb_vma) * 8) return value == 0 ? 0 : jorb_vma_all_ones;
  jorb_vma mask = (static_cast<jorb_vma>(1) << power) - 1;
  if (value > jorb_vma_all_ones - mask) return jorb_vma_all_ones;
  return (value + mask) & ~mask;
}

bool is_const_section(const asection *s) {
  return s == &jorb_abs_section || s == &jorb_und_section || s == &jorb_com_section || s == &jorb_ind_section;
}

// The output section of a symbol's section; a section made on the output
// handle itself is its own.
asection *output_of(asection *s) { return s->output_section != nullptr ? s->output_section : s; }

jorb_boolean write_buffer(jorb *ajorb, const std::vector<jorb_byte> &buf, std::size_t size) {
  return jorb_bwrite(buf.data(), size, ajorb) == size;
}

struct write_state {
  jorb_size_type string_size = 0;
  asection *debug_section = nullptr;
  jorb_size_type debug_string_size = 0;
};

void coff_fix_symbol_name(jorb *ajorb, asymbol *symbol, combined_entry_type *native, write_state &st) {
  const jorb_coff_backend_data *bd = coff_backend_info(ajorb);
  if (symbol->name == nullptr) symbol->name = "strange";
  std::size_t name_length = std::strlen(symbol->name);
  const unsigned int filnmlen = bd->_jorb_filnmlen;

  if (native->u.syment.n_sclass == C_FILE && native->u.syment.n_numaux > 0) {
    internal_auxent &aux = native[1].u.auxent;
    if (bd->_jorb_coff_long_filenames && name_length > filnmlen) {
      aux.x_file.x_n.x_zeroes = 0;
      aux.x_file.x_n.x_offset = static_cast<std::intptr_t>(st.string_size + 4);
      st.string_size += name_length + 1;
    } else {
      std::memset(aux.x_file.x_fname, 0, FILNMLEN);
      std::memcpy(aux.x_file.x_fname, symbol->name, name_length < filnmlen ? name_length : filnmlen);
      if (name_length > filnmlen) {
        // Cut in the symbol itself, so the name is not also a long name.
        char *cut = copy_name(ajorb, symbol->name, filnmlen);
        if (cut != nullptr) symbol->name = cut;
      }
    }
    std::memset(native->u.syment._n._n_name, 0, SYMNMLEN);
    std::memcpy(native->u.syment._n._n_name, ".file", 5);
    return;
  }

  if (name_length <= SYMNMLEN && !bd->_jorb_coff_force_symnames_in_strings) {
    std::memset(&native->u.syment._n, 0, sizeof native->u.syment._n);
    std::memcpy(native->u.syment._n._n_name, symbol->name, name_length);
    return;
  }
  native->u.syment._n._n_n._n_zeroes = 0;
  native->u.syment._n._n_n._n_offset = static_cast<std::intptr_t>(st.string_size + 4);
  st.string_size += name_length + 1;
}

jorb_boolean coff_write_symbol(jorb *ajorb, asymbol *symbol, combined_entry_type *native, unsigned int &written,
                               write_state &st) {
  const jorb_coff_backend_data *bd = coff_backend_info(ajorb);
  const int numaux = native->u.syment.n_numaux;
  const int type = native->u.syment.n_type;
  const int sclass = native->u.syment.n_sclass;

  if (sclass == C_FILE) symbol->flags |= SYM_DEBUGGING;
  if (symbol->section == nullptr || jorb_is_abs_section(symbol->section))
    native->u.syment.n_scnum = (symbol->flags & SYM_DEBUGGING) ? N_DEBUG : N_ABS;
  else if (jorb_is_und_section(symbol->section))
    native->u.syment.n_scnum = N_UNDEF;
  else
    native->u.syment.n_scnum = static_cast<std::int16_t>(output_of(symbol->section)->target_index);

  coff_fix_symbol_name(ajorb, symbol, native, st);

  std::vector<jorb_byte> buf(bd->_jorb_symesz > bd->_jorb_auxesz ? bd->_jorb_symesz : bd->_jorb_auxesz);
  bd->_jorb_coff_swap_sym_out(ajorb, &native->u.syment, buf.data());
  if (!write_buffer(ajorb, buf, bd->_jorb_symesz)) return false;
  for (int j = 0; j < numaux; j++) {
    bd->_jorb_coff_swap_aux_out(ajorb, &native[j + 1].u.auxent, type, sclass, j, numaux, buf.data());
    if (!write_buffer(ajorb, buf, bd->_jorb_auxesz)) return false;
  }
  symbol->udata.i = written;
  written += static_cast<unsigned int>(numaux) + 1;
  return true;
}

jorb_boolean coff_write_alien_symbol(jorb *ajorb, asymbol *symbol, unsigned int &written, write_state &st) {
  combined_entry_type dummy{};
  combined_entry_type *native = &dummy;
  asection *sec = symbol->section;
  if (sec == nullptr || jorb_is_und_section(sec) || jorb_is_com_section(sec)) {
    native->u.syment.n_scnum = N_UNDEF;
    native->u.syment.n_value = symbol->value;
  } else if (symbol->flags & SYM_DEBUGGING) {
    // Debugging symbols of another format have no COFF form; an empty name
    // keeps them out of the string table.
    symbol->name = "";
    return true;
  } else {
    asection *out = output_of(sec);
    native->u.syment.n_scnum = static_cast<std::int16_t>(out->target_index);
    native->u.syment.n_value = symbol->value + sec->output_offset + out->vma;
    if (coff_symbol_from(ajorb, symbol) != nullptr)
      native->u.syment.n_flags = static_cast<std::uint16_t>(symbol->the_jorb->flags);
  }
  native->u.syment.n_type = 0;
  if (symbol->flags & SYM_LOCAL)
    native->u.syment.n_sclass = C_STAT;
  else if (symbol->flags & SYM_WEAK)
    native->u.syment.n_sclass = C_WEAKEXT;
  else
    native->u.syment.n_sclass = C_EXT;
  native->u.syment.n_numaux = 0;
  return coff_write_symbol(ajorb, symbol, native, written, st);
}

jorb_boolean coff_write_native_symbol(jorb *ajorb, coff_symbol_type *symbol, unsigned int &written,
                                      write_state &st) {
  combined_entry_type *native = symbol->native;
  alent *lineno = symbol->lineno;
  if (lineno != nullptr && !symbol->done_lineno && symbol->symbol.section != nullptr &&
      symbol->symbol.section->owner != nullptr) {
    asection *out = output_of(symbol->symbol.section);
    unsigned int count = 0;
    lineno[count].u.offset = written;
    if (native->u.syment.n_numaux != 0)
      native[1].u.auxent.x_sym.x_fcnary.x_fcn.x_lnnoptr =
          static_cast<jorb_signed_vma>(out->extras != nullptr ? out->extras->moving_line_filepos : 0);
    count++;
    while (lineno[count].line_number != 0) {
      lineno[count].u.offset += out->vma + symbol->symbol.section->output_offset;
      count++;
    }
    symbol->done_lineno = true;
    if (!is_const_section(out)) {
      jorb_section_extras *lines = jorb_section_extras_of(out);
      if (lines == nullptr) return false;
      lines->moving_line_filepos += static_cast<file_ptr>(count * coff_backend_info(ajorb)->_jorb_linesz);
    }
  }
  return coff_write_symbol(ajorb, &symbol->symbol, native, written, st);
}

// Every section of the handle, in list order, as an array.
std::vector<asection *> section_list(jorb *ajorb) {
  std::vector<asection *> v;
  v.reserve(ajorb->section_count);
  for (asection *s = ajorb->sections; s != nullptr; s = s->next) v.push_back(s);
  return v;
}

}  // namespace

long sec_to_styp_flags(const char *sec_name, flagword sec_flags) {
  long styp_flags = 0;
  auto begins = [&](const char *p) { return std::strncmp(sec_name, p, std::strlen(p)) == 0; };
  if (std::strcmp(sec_name, ".text") == 0)
    styp_flags = STYP_TEXT;
  else if (std::strcmp(sec_name, ".data") == 0)
    styp_flags = STYP_DATA;
  else if (std::strcmp(sec_name, ".bss") == 0)
    styp_flags = STYP_BSS;
  else if (std::strcmp(sec_name, ".comment") == 0)
    styp_flags = STYP_INFO;
  else if (std::strcmp(sec_name, ".lib") == 0)
    styp_flags = STYP_LIB;
  else if (begins(".debug") || begins(".stab"))
    styp_flags = STYP_INFO;
  else if (sec_flags & SEC_CODE)
    styp_flags = STYP_TEXT;
  else if (sec_flags & SEC_DATA)
    styp_flags = STYP_DATA;
  else if (sec_flags & SEC_READONLY)
    styp_flags = STYP_LIT;
  else if (sec_flags & SEC_LOAD)
    styp_flags = STYP_TEXT;
  else if (sec_flags & SEC_ALLOC)
    styp_flags = STYP_BSS;
  if (sec_flags & (SEC_NEVER_LOAD | SEC_COFF_SHARED_LIBRARY)) styp_flags |= STYP_NOLOAD;
  return styp_flags;
}

jorb_boolean coff_set_arch_mach(jorb *ajorb, jorb_architecture arch, unsigned long machine) {
  if (!jorb_default_set_arch_mach(ajorb, arch, machine)) return false;
  if (arch != jorb_arch_unknown) {
    unsigned int magic, flags;
    const jorb_coff_backend_data *bd = coff_backend_info(ajorb);
    if (!bd->_jorb_coff_set_flags(ajorb, &magic, &flags)) return false;
  }
  return true;
}

jorb_boolean coff_compute_section_file_positions(jorb *ajorb) {
  const jorb_coff_backend_data *bd = coff_backend_info(ajorb);
  jorb_vma sofar = bd->_jorb_filhsz;

  if (jorb_get_start_address(ajorb) != 0) ajorb->flags |= EXEC_P;
  if (ajorb->flags & EXEC_P) sofar += bd->_jorb_aoutsz;
  sofar += static_cast<jorb_vma>(ajorb->section_count) * bd->_jorb_scnhsz;

  unsigned int target_index = 1;
  for (asection *current = ajorb->sections; current != nullptr; current = current->next)
    current->target_index = static_cast<int>(target_index++);

  bool align_adjust = false;
  asection *previous = nullptr;
  for (asection *current = ajorb->sections; current != nullptr; current = current->next) {
    if ((current->flags & SEC_HAS_CONTENTS) == 0) continue;
    if (ajorb->flags & EXEC_P) {
      jorb_vma old_sofar = sofar;
      sofar = align_up(sofar, current->alignment_power);
      if (previous != nullptr) previous->_raw_size += sofar - old_sofar;
    }
    if ((ajorb->flags & D_PAGED) && (current->flags & SEC_ALLOC))
      sofar += (current->vma - sofar) % COFF_PAGE_SIZE;
    current->filepos = static_cast<file_ptr>(sofar);
    sofar += current->_raw_size;

    if ((ajorb->flags & EXEC_P) == 0) {
      jorb_size_type old_size = current->_raw_size;
      current->_raw_size = align_up(current->_raw_size, current->alignment_power);
      align_adjust = current->_raw_size != old_size;
      sofar += current->_raw_size - old_size;
    } else {
      jorb_vma old_sofar = sofar;
      sofar = align_up(sofar, current->alignment_power);
      align_adjust = sofar != old_sofar;
      current->_raw_size += sofar - old_sofar;
    }

    if (std::strcmp(current->name, ".lib") == 0) {
      current->vma = current->lma = 0;
      current->user_set_vma = 1;
    }
    previous = current;
  }

  // Nothing follows the last section: its padding must reach the file.
  if (align_adjust) {
    jorb_byte b = 0;
    if (jorb_seek(ajorb, static_cast<file_ptr>(sofar - 1), SEEK_SET) != 0 || jorb_bwrite(&b, 1, ajorb) != 1)
      return false;
  }

  coff_data(ajorb)->relocbase = static_cast<file_ptr>(align_up(sofar, 2));
  ajorb->output_has_begun = true;
  return true;
}

jorb_boolean coff_set_section_contents(jorb *ajorb, asection *section, const void *location, file_ptr offset,
                                       jorb_size_type count) {
  if (!ajorb->output_has_begun && !coff_backend_info(ajorb)->_jorb_coff_compute_section_file_positions(ajorb))
    return false;

  if (std::strcmp(section->name, ".lib") == 0) {
    // Each record starts with its length in words; the count goes in lma.
    const auto *rec = static_cast<const jorb_byte *>(location);
    jorb_size_type pos = 0;
    while (pos < count) {
      ++section->lma;
      if (count - pos < 4) {
        pos = count + 1;
        break;
      }
      jorb_vma words = ajorb->xvec->jorb_getx32(rec + pos);
      // A record of no length would never end the walk.
      if (words == 0) {
        pos = count + 1;
        break;
      }
      if (words > (count - pos) / 4) {
        pos = count + 1;
        break;
      }
      pos += words * 4;
    }
    JORB_ASSERT(pos == count);
  }

  if (section->filepos == 0) return true;
  if (jorb_seek(ajorb, section->filepos + offset, SEEK_SET) != 0) return false;
  if (count == 0) return true;
  return jorb_bwrite(location, count, ajorb) == count;
}

unsigned int coff_count_linenumbers(jorb *ajorb) {
  unsigned int limit = jorb_get_symcount(ajorb);
  unsigned int total = 0;
  if (limit == 0) {
    for (asection *s = ajorb->sections; s != nullptr; s = s->next) total += jorb_section_lineno_count(s);
    return total;
  }
  for (asection *s = ajorb->sections; s != nullptr; s = s->next) JORB_ASSERT(jorb_section_lineno_count(s) == 0);

  for (unsigned int i = 0; i < limit; i++) {
    asymbol *q_maybe = ajorb->outsymbols[i];
    if (q_maybe == nullptr || q_maybe->the_jorb == nullptr || !jorb_family_coff(q_maybe->the_jorb)) continue;
    coff_symbol_type *q = coffsymbol(q_maybe);
    if (q->lineno == nullptr || q->symbol.section == nullptr || q->symbol.section->owner == nullptr) continue;
    const alent *l = q->lineno;
    do {
      asection *sec = output_of(q->symbol.section);
      if (!is_const_section(sec)) {
        jorb_section_extras *lines = jorb_section_extras_of(sec);
        if (lines == nullptr) JORB_FAIL();
        lines->lineno_count++;
      }
      ++total;
      ++l;
    } while (l->line_number != 0);
  }
  return total;
}

void fixup_symbol_value(jorb *, coff_symbol_type *coff_symbol_ptr, internal_syment *syment) {
  asection *sec = coff_symbol_ptr->symbol.section;
  if (sec != nullptr && jorb_is_com_section(sec)) {
    syment->n_scnum = N_UNDEF;
    syment->n_value = coff_symbol_ptr->symbol.value;
  } else if ((coff_symbol_ptr->symbol.flags & SYM_DEBUGGING) != 0 &&
             (coff_symbol_ptr->symbol.flags & SYM_DEBUGGING_RELOC) == 0) {
    syment->n_value = coff_symbol_ptr->symbol.value;
  } else if (sec != nullptr && jorb_is_und_section(sec)) {
    syment->n_scnum = N_UNDEF;
    syment->n_value = 0;
  } else if (sec != nullptr) {
    asection *out = output_of(sec);
    syment->n_scnum = static_cast<std::int16_t>(out->target_index);
    syment->n_value = coff_symbol_ptr->symbol.value + sec->output_offset +
                      (syment->n_sclass == C_STATLAB ? out->lma : out->vma);
  } else {
    JORB_ASSERT(sec != nullptr);
    syment->n_scnum = N_ABS;
    syment->n_value = coff_symbol_ptr->symbol.value;
  }
}

jorb_boolean coff_renumber_symbols(jorb *ajorb, int *first_undef) {
  const unsigned int symbol_count = jorb_get_symcount(ajorb);
  asymbol **symbol_ptr_ptr = ajorb->outsymbols;

  auto **newsyms = static_cast<asymbol **>(
      jorb_alloc(ajorb, (static_cast<jorb_size_type>(symbol_count) + 1) * sizeof(asymbol *)));
  if (newsyms == nullptr) return false;
  ajorb->outsymbols = newsyms;

  auto und = [](const asymbol *s) { return s->section != nullptr && jorb_is_und_section(s->section); };
  auto com = [](const asymbol *s) { return s->section != nullptr && jorb_is_com_section(s->section); };
  for (unsigned int i = 0; i < symbol_count; i++) {
    asymbol *s = symbol_ptr_ptr[i];
    if ((s->flags & SYM_NOT_AT_END) != 0 ||
        (!und(s) && !com(s) && ((s->flags & SYM_FUNCTION) != 0 || (s->flags & (SYM_GLOBAL | SYM_WEAK)) == 0)))
      *newsyms++ = s;
  }
  for (unsigned int i = 0; i < symbol_count; i++) {
    asymbol *s = symbol_ptr_ptr[i];
    if ((s->flags & SYM_NOT_AT_END) == 0 && !und(s) &&
        (com(s) || ((s->flags & SYM_FUNCTION) == 0 && (s->flags & (SYM_GLOBAL | SYM_WEAK)) != 0)))
      *newsyms++ = s;
  }
  *first_undef = static_cast<int>(newsyms - ajorb->outsymbols);
  for (unsigned int i = 0; i < symbol_count; i++) {
    asymbol *s = symbol_ptr_ptr[i];
    if ((s->flags & SYM_NOT_AT_END) == 0 && und(s)) *newsyms++ = s;
  }
  *newsyms = nullptr;
  symbol_ptr_ptr = ajorb->outsymbols;

  unsigned int native_index = 0;
  internal_syment *last_file = nullptr;
  for (unsigned int i = 0; i < symbol_count; i++) {
    coff_symbol_type *coff_symbol_ptr = coff_symbol_from(ajorb, symbol_ptr_ptr[i]);
    symbol_ptr_ptr[i]->udata.i = i;
    if (coff_symbol_ptr != nullptr && coff_symbol_ptr->native != nullptr) {
      combined_entry_type *s = coff_symbol_ptr->native;
      if (s->u.syment.n_sclass == C_FILE) {
        // File symbols form a chain: each holds the index of the next.
        if (last_file != nullptr) last_file->n_value = native_index;
        last_file = &s->u.syment;
      } else {
        fixup_symbol_value(ajorb, coff_symbol_ptr, &s->u.syment);
      }
      for (int j = 0; j <= s->u.syment.n_numaux; j++) s[j].offset = native_index++;
    } else {
      native_index++;
    }
  }
  coff_data(ajorb)->conv_table_size = static_cast<int>(native_index);
  return true;
}

void coff_mangle_symbols(jorb *ajorb) {
  const unsigned int symbol_count = jorb_get_symcount(ajorb);
  asymbol **symbol_ptr_ptr = ajorb->outsymbols;
  const unsigned int linesz = coff_backend_info(ajorb)->_jorb_linesz;
  for (unsigned int i = 0; i < symbol_count; i++) {
    coff_symbol_type *coff_symbol_ptr = coff_symbol_from(ajorb, symbol_ptr_ptr[i]);
    if (coff_symbol_ptr == nullptr || coff_symbol_ptr->native == nullptr) continue;
    combined_entry_type *s = coff_symbol_ptr->native;
    if (s->fix_value) {
      s->u.syment.n_value = s->value_target != nullptr ? s->value_target->offset : 0;
      s->fix_value = 0;
    }
    if (s->fix_line) {
      asection *sec = coff_symbol_ptr->symbol.section;
      asection *out = sec != nullptr ? output_of(sec) : nullptr;
      s->u.syment.n_value = static_cast<jorb_vma>((out != nullptr ? jorb_section_line_filepos(out) : 0) + s->u.syment.n_value * linesz);
      coff_symbol_ptr->symbol.section = &jorb_abs_section;
      JORB_ASSERT(coff_symbol_ptr->symbol.flags & SYM_DEBUGGING);
      s->fix_line = 0;
    }
    for (int j = 1; j <= s->u.syment.n_numaux; j++) {
      combined_entry_type *a = s + j;
      if (a->fix_tag) {
        a->u.auxent.x_sym.x_tagndx.l = static_cast<std::int32_t>(a->u.auxent.x_sym.x_tagndx.p->offset);
        a->fix_tag = 0;
      }
      if (a->fix_end) {
        a->u.auxent.x_sym.x_fcnary.x_fcn.x_endndx.l =
            static_cast<std::int32_t>(a->u.auxent.x_sym.x_fcnary.x_fcn.x_endndx.p->offset);
        a->fix_end = 0;
      }
      if (a->fix_scnlen) {
        a->u.auxent.x_scn.x_scnlen.l = static_cast<std::int32_t>(a->u.auxent.x_scn.x_scnlen.p->offset);
        a->fix_scnlen = 0;
      }
    }
  }
}

jorb_boolean coff_write_symbols(jorb *ajorb) {
  const unsigned int limit = jorb_get_symcount(ajorb);
  asymbol **p = ajorb->outsymbols;
  coff_tdata *coff = coff_data(ajorb);
  write_state st;

  if (jorb_seek(ajorb, coff->sym_filepos, SEEK_SET) != 0) return false;
  unsigned int written = 0;
  for (unsigned int i = 0; i < limit; i++) {
    asymbol *symbol = p[i];
    coff_symbol_type *c_symbol = coff_symbol_from(ajorb, symbol);
    jorb_boolean ok = (c_symbol == nullptr || c_symbol->native == nullptr)
                          ? coff_write_alien_symbol(ajorb, symbol, written, st)
                          : coff_write_native_symbol(ajorb, c_symbol, written, st);
    if (!ok) return false;
  }
  coff->raw_syment_count = written;

  jorb_byte buffer[4];
  if (st.string_size != 0) {
    ajorb->xvec->jorb_h_putx32(static_cast<jorb_vma>(st.string_size + 4), buffer);
    if (jorb_bwrite(buffer, 4, ajorb) != 4) return false;
    // The names go out in the order their offsets were handed out.
    const unsigned int filnmlen = coff_backend_info(ajorb)->_jorb_filnmlen;
    for (unsigned int i = 0; i < limit; i++) {
      asymbol *q = p[i];
      std::size_t name_length = std::strlen(q->name);
      coff_symbol_type *c_symbol = coff_symbol_from(ajorb, q);
      std::size_t maxlen = (c_symbol != nullptr && c_symbol->native != nullptr &&
                            c_symbol->native->u.syment.n_sclass == C_FILE && c_symbol->native->u.syment.n_numaux > 0)
                               ? filnmlen
                               : SYMNMLEN;
      if (name_length > maxlen && jorb_bwrite(q->name, name_length + 1, ajorb) != name_length + 1) return false;
    }
  } else {
    ajorb->xvec->jorb_h_putx32(4, buffer);
    if (jorb_bwrite(buffer, 4, ajorb) != 4) return false;
  }
  return true;
}

jorb_boolean coff_write_linenumbers(jorb *ajorb) {
  const jorb_coff_backend_data *bd = coff_backend_info(ajorb);
  const unsigned int limit = jorb_get_symcount(ajorb);
  std::vector<jorb_byte> buff(bd->_jorb_linesz);

  // The symbols of each output section, in table order, found in one walk.
  std::unordered_map<asection *, std::vector<asymbol *>> by_section;
  for (unsigned int i = 0; i < limit; i++) {
    asymbol *q = ajorb->outsymbols[i];
    if (q->section == nullptr) continue;
    by_section[output_of(q->section)].push_back(q);
  }

  for (asection *s = ajorb->sections; s != nullptr; s = s->next) {
    if (jorb_section_lineno_count(s) == 0) continue;
    if (jorb_seek(ajorb, s->extras->line_filepos, SEEK_SET) != 0) return false;
    auto it = by_section.find(s);
    if (it == by_section.end()) continue;
    for (asymbol *q : it->second) {
      if (q->the_jorb == nullptr) continue;
      const alent *l = q->the_jorb->xvec->_get_lineno(q->the_jorb, q);
      if (l == nullptr) continue;
      internal_lineno out{};
      out.l_lnno = 0;
      out.l_addr.l_symndx = static_cast<jorb_signed_vma>(l->u.offset);
      bd->_jorb_coff_swap_lineno_out(ajorb, &out, buff.data());
      if (!write_buffer(ajorb, buff, bd->_jorb_linesz)) return false;
      l++;
      while (l->line_number != 0) {
        out.l_lnno = l->line_number;
        out.l_addr.l_symndx = static_cast<jorb_signed_vma>(l->u.offset);
        bd->_jorb_coff_swap_lineno_out(ajorb, &out, buff.data());
        if (!write_buffer(ajorb, buff, bd->_jorb_linesz)) return false;
        l++;
      }
    }
  }
  return true;
}

jorb_boolean coff_write_relocs(jorb *ajorb, int first_undef) {
  const jorb_coff_backend_data *bd = coff_backend_info(ajorb);
  coff_tdata *coff = coff_data(ajorb);
  std::vector<jorb_byte> buf(bd->_jorb_relsz);

  // Undefined output symbols by name: the first of each name wins, as a
  // search from the first undefined one would find.
  std::unordered_map<std::string_view, unsigned int> undefined;
  bool have_index = false;
  auto build_index = [&] {
    have_index = true;
    if (ajorb->outsymbols == nullptr || first_undef < 0) return;
    for (unsigned int j = static_cast<unsigned int>(first_undef); ajorb->outsymbols[j] != nullptr; j++) {
      const char *n = ajorb->outsymbols[j]->name;
      if (n != nullptr) undefined.emplace(std::string_view(n), j);
    }
  };

  for (asection *s = ajorb->sections; s != nullptr; s = s->next) {
    if (s->reloc_count == 0) continue;
    if (jorb_seek(ajorb, s->rel_filepos, SEEK_SET) != 0) return false;
    for (unsigned int i = 0; i < s->reloc_count; i++) {
      arelent *q = s->orelocation[i];
      internal_reloc n{};
      if (q->sym_ptr_ptr != nullptr && *q->sym_ptr_ptr != nullptr && (*q->sym_ptr_ptr)->the_jorb != ajorb &&
          (*q->sym_ptr_ptr)->name != nullptr) {
        // A symbol of another handle stands for the output's symbol of that name.
        if (!have_index) build_index();
        auto it = undefined.find(std::string_view((*q->sym_ptr_ptr)->name));
        if (it != undefined.end()) q->sym_ptr_ptr = ajorb->outsymbols + it->second;
      }
      n.r_vaddr = q->address + s->vma;
      if (q->sym_ptr_ptr == nullptr || *q->sym_ptr_ptr == nullptr ||
          q->sym_ptr_ptr == &jorb_abs_symbol || *q->sym_ptr_ptr == jorb_abs_section.symbol) {
        n.r_symndx = -1;
      } else {
        jorb_vma index = (*q->sym_ptr_ptr)->udata.i;
        if (index >= static_cast<jorb_vma>(coff->conv_table_size)) _jorb_abort(__FILE__, __LINE__, __func__);
        n.r_symndx = static_cast<std::int32_t>(index);
      }
      if (q->howto == nullptr) {
        jorb_set_error(jorb_error_bad_value);
        return false;
      }
      n.r_type = static_cast<std::uint16_t>(bd->_jorb_coff_reloc_type_out(ajorb, q->howto));
      bd->_jorb_coff_swap_reloc_out(ajorb, &n, buf.data());
      if (!write_buffer(ajorb, buf, bd->_jorb_relsz)) return false;
    }
  }
  return true;
}

jorb_boolean coff_write_object_contents(jorb *ajorb) {
  const jorb_coff_backend_data *bd = coff_backend_info(ajorb);
  coff_tdata *coff = coff_data(ajorb);
  jorb_set_error(jorb_error_system_call);

  // Symbols name their section in a signed 16-bit field.
  if (ajorb->section_count > 0x7fff) {
    jorb_set_error(jorb_error_file_too_big);
    return false;
  }

  const unsigned int lnno_size = coff_count_linenumbers(ajorb) * bd->_jorb_linesz;
  if (!ajorb->output_has_begun && !bd->_jorb_coff_compute_section_file_positions(ajorb)) return false;

  std::vector<asection *> sections = section_list(ajorb);
  file_ptr reloc_base = coff->relocbase;
  jorb_vma reloc_size = 0;
  for (asection *current : sections) reloc_size += static_cast<jorb_vma>(current->reloc_count) * bd->_jorb_relsz;
  file_ptr lineno_base = reloc_base + static_cast<file_ptr>(reloc_size);
  file_ptr sym_base = lineno_base + static_cast<file_ptr>(lnno_size);

  // The COFF linker has placed and written the relocations, line numbers
  // and symbols itself; lines it dropped leave its places unchanged.
  const bool linked = coff->link_info != nullptr;
  if (linked) sym_base = coff->sym_filepos;
  for (asection *current : linked ? std::vector<asection *>() : sections) {
    if (jorb_section_lineno_count(current) != 0) {
      current->extras->line_filepos = lineno_base;
      current->extras->moving_line_filepos = lineno_base;
      lineno_base += static_cast<file_ptr>(current->extras->lineno_count * bd->_jorb_linesz);
    } else if (current->extras != nullptr) {
      current->extras->line_filepos = 0;
    }
    if (current->reloc_count != 0) {
      current->rel_filepos = reloc_base;
      reloc_base += static_cast<file_ptr>(current->reloc_count * bd->_jorb_relsz);
    } else {
      current->rel_filepos = 0;
    }
  }

  // The section headers follow the file header (and the optional header).
  file_ptr scn_base = bd->_jorb_filhsz;
  if (ajorb->flags & EXEC_P) scn_base += bd->_jorb_aoutsz;
  if (jorb_seek(ajorb, scn_base, SEEK_SET) != 0) return false;

  asection *text_sec = nullptr, *data_sec = nullptr, *bss_sec = nullptr;
  bool hasrelocs = false, haslinno = false;
  std::vector<jorb_byte> buff(bd->_jorb_scnhsz);
  for (asection *current : sections) {
    internal_scnhdr section{};
    std::strncpy(section.s_name, current->name, SCNNMLEN);
    const bool is_lib = std::strcmp(current->name, ".lib") == 0;
    section.s_vaddr = is_lib ? 0 : current->vma;
    section.s_paddr = current->lma;
    if (current->reloc_done) _jorb_abort(__FILE__, __LINE__, __func__);
    section.s_size = current->_raw_size;
    section.s_scnptr = (current->_raw_size == 0 || (current->flags & (SEC_LOAD | SEC_HAS_CONTENTS)) == 0)
                           ? 0
                           : static_cast<jorb_vma>(current->filepos);
    section.s_relptr = static_cast<jorb_vma>(current->rel_filepos);
    section.s_lnnoptr = static_cast<jorb_vma>(jorb_section_line_filepos(current));
    section.s_nreloc = current->reloc_count;
    section.s_nlnno = jorb_section_lineno_count(current);
    if (current->reloc_count != 0) hasrelocs = true;
    if (section.s_nlnno != 0) haslinno = true;
    section.s_flags = static_cast<std::int32_t>(sec_to_styp_flags(current->name, current->flags));

    if (std::strcmp(current->name, ".text") == 0)
      text_sec = current;
    else if (std::strcmp(current->name, ".data") == 0)
      data_sec = current;
    else if (std::strcmp(current->name, ".bss") == 0)
      bss_sec = current;

    if (bd->_jorb_coff_swap_scnhdr_out(ajorb, &section, buff.data()) == 0 ||
        !write_buffer(ajorb, buff, bd->_jorb_scnhsz))
      return false;
  }

  internal_filehdr internal_f{};
  internal_aouthdr internal_a{};
  internal_f.f_timdat = 0;
  internal_f.f_opthdr = (ajorb->flags & EXEC_P) ? static_cast<std::uint16_t>(bd->_jorb_aoutsz) : 0;
  if (!hasrelocs) internal_f.f_flags |= F_RELFLG;
  if (!haslinno) internal_f.f_flags |= F_LNNO;
  if (ajorb->flags & EXEC_P) internal_f.f_flags |= F_EXEC;
  internal_f.f_flags |= jorb_little_endian(ajorb) ? F_AR32WR : F_AR32W;

  unsigned int magic = 0, flags = 0;
  bd->_jorb_coff_set_flags(ajorb, &magic, &flags);
  internal_f.f_magic = static_cast<std::uint16_t>(magic);
  internal_f.f_flags |= static_cast<std::uint16_t>(flags);
  internal_f.f_nscns = static_cast<std::uint16_t>(ajorb->section_count);

  internal_a.magic = static_cast<std::int16_t>(ZMAGIC);
  internal_a.vstamp = 0;

  coff->sym_filepos = sym_base;
  // Written even without symbols: the relocations (of the absolute section)
  // and the string table's size word still belong in the file.
  if (!linked) {
    int firstundef = 0;
    if (!coff_renumber_symbols(ajorb, &firstundef)) return false;
    coff_mangle_symbols(ajorb);
    if (!coff_write_symbols(ajorb)) return false;
    if (!coff_write_linenumbers(ajorb)) return false;
    if (!coff_write_relocs(ajorb, firstundef)) return false;
  }

  if (coff->raw_syment_count != 0) {
    internal_f.f_symptr = static_cast<jorb_vma>(sym_base);
  } else {
    internal_f.f_symptr = 0;
    internal_f.f_flags |= F_LSYMS;
  }

  if (text_sec != nullptr) {
    internal_a.tsize = text_sec->_raw_size;
    internal_a.text_start = internal_a.tsize ? text_sec->vma : 0;
  }
  if (data_sec != nullptr) {
    internal_a.dsize = data_sec->_raw_size;
    internal_a.data_start = internal_a.dsize ? data_sec->vma : 0;
  }
  if (bss_sec != nullptr) {
    internal_a.bsize = bss_sec->_raw_size;
    if (internal_a.bsize != 0 && bss_sec->vma < internal_a.data_start) internal_a.data_start = bss_sec->vma;
  }
  internal_a.entry = jorb_get_start_address(ajorb);
  internal_f.f_nsyms = static_cast<std::int32_t>(coff->raw_syment_count);

  if (jorb_seek(ajorb, 0, SEEK_SET) != 0) return false;
  std::vector<jorb_byte> header(bd->_jorb_filhsz);
  bd->_jorb_coff_swap_filehdr_out(ajorb, &internal_f, header.data());
  if (!write_buffer(ajorb, header, bd->_jorb_filhsz)) return false;
  if (ajorb->flags & EXEC_P) {
    std::vector<jorb_byte> opthdr(bd->_jorb_aoutsz);
    bd->_jorb_coff_swap_aouthdr_out(ajorb, &internal_a, opthdr.data());
    if (!write_buffer(ajorb, opthdr, bd->_jorb_aoutsz)) return false;
  }
  return true;
}
