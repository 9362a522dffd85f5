// ELF section groups: reading SHT_GROUP sections into circular lists of
// member sections, naming groups by their signature symbol, filling group
// sections on output, and discarding a whole group.
#include "jorb/elf/class.h"

#include <cstdlib>
#include <cstring>

using namespace elf_class;

namespace {

// Entry 0 of a group table is the flag word, the others member headers; the
// table is an array of its own, one pointer-sized entry per 32-bit word.
Elf_Internal_Shdr **group_members(Elf_Internal_Shdr *group) {
  return reinterpret_cast<Elf_Internal_Shdr **>(group->contents);
}

std::size_t group_entries(Elf_Internal_Shdr *group) { return static_cast<std::size_t>(group->sh_size / 4); }

// Reads every group section of the file once.
jorb_boolean read_groups(jorb *ajorb) {
  elf_obj_tdata *t = elf_tdata(ajorb);
  unsigned int num_sec = elf_numsections(ajorb);
  int num_group = 0;
  for (unsigned int i = 1; i < num_sec; i = elf_next_index(i)) {
    Elf_Internal_Shdr *h = elf_elfsections(ajorb)[i];
    if (h->sh_type == SHT_GROUP && h->sh_size >= 8) num_group++;
  }
  if (num_group == 0) {
    t->num_group = -1;
    return true;
  }
  t->group_sect_ptr = static_cast<Elf_Internal_Shdr **>(
      jorb_alloc(ajorb, static_cast<jorb_size_type>(num_group) * sizeof(Elf_Internal_Shdr *)));
  t->group_of_slot =
      static_cast<unsigned int *>(jorb_zalloc(ajorb, static_cast<jorb_size_type>(num_sec) * sizeof(unsigned int)));
  if (t->group_sect_ptr == nullptr || t->group_of_slot == nullptr) return false;
  t->num_group = num_group;
  // Tables that cannot all be read leave the file without groups: every
  // later member fails as the first did, none walks a table not read.
  auto unreadable = [t] {
    t->group_sect_ptr = nullptr;
    return false;
  };

  byte_order o = order_of(ajorb);
  int g = 0;
  for (unsigned int i = 1; i < num_sec; i = elf_next_index(i)) {
    Elf_Internal_Shdr *shdr = elf_elfsections(ajorb)[i];
    if (shdr->sh_type != SHT_GROUP || shdr->sh_size < 8) continue;
    t->group_sect_ptr[g++] = shdr;
    std::size_t n_elt = group_entries(shdr);
    jorb_byte *raw = elf_read_malloc(ajorb, shdr->sh_offset, shdr->sh_size);
    if (raw == nullptr) return unreadable();
    auto *table = static_cast<Elf_Internal_Shdr **>(
        jorb_alloc(ajorb, static_cast<jorb_size_type>(n_elt) * sizeof(Elf_Internal_Shdr *)));
    if (table == nullptr) {
      std::free(raw);
      return unreadable();
    }
    shdr->contents = reinterpret_cast<jorb_byte *>(table);
    for (std::size_t j = n_elt; j-- > 0;) {
      std::uint32_t word = o.g32(raw + j * 4);
      if (j == 0) {
        table[0] = reinterpret_cast<Elf_Internal_Shdr *>(static_cast<std::uintptr_t>(word));
        if (shdr->jorb_section != nullptr && (word & GRP_COMDAT) != 0)
          shdr->jorb_section->flags |= SEC_LINK_ONCE | SEC_LINK_DUPLICATES_DISCARD;
        break;
      }
      word = elf_index_from_file(word);
      if (word >= num_sec || elf_index_reserved(word)) {
        (*_jorb_error_handler)(JORB_TEXT("%s: invalid SHT_GROUP entry"), jorb_archive_filename(ajorb));
        word = 0;
      }
      table[j] = elf_elfsections(ajorb)[word];
      if (word != 0 && t->group_of_slot[word] == 0) t->group_of_slot[word] = static_cast<unsigned int>(g);
    }
    std::free(raw);
  }
  return true;
}

// The group (1-based) whose member list holds the header, or 0.
unsigned int group_holding(jorb *ajorb, Elf_Internal_Shdr *hdr) {
  elf_obj_tdata *t = elf_tdata(ajorb);
  unsigned int k = t->making_index;
  if (k != 0 && k < elf_numsections(ajorb) && elf_elfsections(ajorb)[k] == hdr) return t->group_of_slot[k];
  for (int i = 0; i < t->num_group; i++) {
    Elf_Internal_Shdr *shdr = t->group_sect_ptr[i];
    Elf_Internal_Shdr **idx = group_members(shdr);
    for (std::size_t j = 1; j < group_entries(shdr); j++)
      if (idx[j] == hdr) return static_cast<unsigned int>(i + 1);
  }
  return 0;
}

}  // namespace

jorb_boolean setup_group(jorb *ajorb, Elf_Internal_Shdr *hdr, asection *newsect) {
  elf_obj_tdata *t = elf_tdata(ajorb);
  if (t->num_group == 0 && !read_groups(ajorb)) return false;
  if (t->num_group > 0 && t->group_sect_ptr == nullptr) return false;

  if (t->num_group > 0) {
    unsigned int g = group_holding(ajorb, hdr);
    if (g != 0) {
      Elf_Internal_Shdr *shdr = t->group_sect_ptr[g - 1];
      Elf_Internal_Shdr **idx = group_members(shdr);
      asection *joined = nullptr;
      for (std::size_t j = 1; j < group_entries(shdr); j++) {
        asection *s = idx[j]->jorb_section;
        if (s != nullptr && s != newsect && elf_next_in_group(s) != nullptr) {
          joined = s;
          break;
        }
      }
      if (joined != nullptr) {
        elf_group_name(newsect) = elf_group_name(joined);
        elf_next_in_group(newsect) = elf_next_in_group(joined);
        elf_next_in_group(joined) = newsect;
      } else {
        const char *gname = group_signature(ajorb, shdr);
        if (gname == nullptr) return false;
        elf_group_name(newsect) = gname;
        elf_next_in_group(newsect) = newsect;
      }
      if (shdr->jorb_section != nullptr) elf_next_in_group(shdr->jorb_section) = newsect;
    }
  }

  if (elf_group_name(newsect) == nullptr)
    (*_jorb_error_handler)(JORB_TEXT("%s: no group info for section %s"), jorb_archive_filename(ajorb),
                           newsect->name);
  return true;
}

const char *elf_symbol_name_or_section_name(jorb *ajorb, Elf_Internal_Sym *isym) {
  elf_obj_tdata *t = elf_tdata(ajorb);
  const char *name = jorb_elf_string_from_elf_section(ajorb, t->symtab_hdr.sh_link, isym->st_name);
  if (name != nullptr && *name == '\0' && ELF_ST_TYPE(isym->st_info) == STT_SECTION &&
      isym->st_shndx < elf_numsections(ajorb) && !elf_index_reserved(isym->st_shndx)) {
    Elf_Internal_Shdr *h = elf_elfsections(ajorb)[isym->st_shndx];
    name = jorb_elf_string_from_elf_section(ajorb, elf_elfheader(ajorb)->e_shstrndx, h->sh_name);
  }
  return name;
}

void elf_group_headers_moved(jorb *ajorb, const Elf_Internal_Shdr *from, unsigned int count) {
  elf_obj_tdata *t = elf_tdata(ajorb);
  if (t->group_sect_ptr == nullptr) return;
  auto follow = [&](Elf_Internal_Shdr *&h) {
    if (h < from || h >= from + count) return;
    h = elf_elfsections(ajorb)[elf_index_from_file(static_cast<unsigned int>(h - from))];
  };
  for (int g = 0; g < t->num_group; g++) {
    follow(t->group_sect_ptr[g]);
    Elf_Internal_Shdr *group = t->group_sect_ptr[g];
    Elf_Internal_Shdr **members = group_members(group);
    for (std::size_t j = 1; members != nullptr && j < group_entries(group); j++) follow(members[j]);
  }
}

const char *group_signature(jorb *ajorb, Elf_Internal_Shdr *hdr) {
  if (hdr->sh_link >= elf_numsections(ajorb) || elf_index_reserved(hdr->sh_link) ||
      !jorb_section_from_shdr(ajorb, hdr->sh_link))
    return nullptr;
  elf_obj_tdata *t = elf_tdata(ajorb);
  // A signature outside the symbol table names nothing.
  const elf_size_info *s = get_elf_backend_data(ajorb)->s;
  if (hdr->sh_link != t->symtab_section || hdr->sh_info == 0 ||
      hdr->sh_info >= t->symtab_hdr.sh_size / s->sizeof_sym)
    return "";
  Elf_Internal_Sym isym;
  if (jorb_elf_get_elf_syms(ajorb, &t->symtab_hdr, 1, hdr->sh_info, &isym, nullptr, nullptr) == nullptr)
    return nullptr;
  return elf_symbol_name_or_section_name(ajorb, &isym);
}

asymbol *jorb_elf_group_signature_symbol(jorb *ajorb, asection *group, asymbol **symbols, long count) {
  if (!is_elf_handle(ajorb) || (group->flags & SEC_GROUP) == 0 || group->used_by_jorb == nullptr) return nullptr;
  const Elf_Internal_Shdr &hdr = elf_section_data(group)->this_hdr;
  if (hdr.sh_type != SHT_GROUP || hdr.sh_link != elf_tdata(ajorb)->symtab_section || hdr.sh_info == 0 ||
      static_cast<long>(hdr.sh_info) > count)
    return nullptr;
  // The table is read from index 1 on, one symbol for each entry.
  asymbol *sym = symbols[hdr.sh_info - 1];
  return sym != nullptr && sym->the_jorb == ajorb ? sym : nullptr;
}

asymbol *jorb_elf_make_group_signature(jorb *output, asection *group, const char *name) {
  asymbol *id = jorb_make_empty_symbol(output);
  if (id == nullptr) return nullptr;
  id->name = name;
  id->section = group;
  id->value = 0;
  id->flags = SYM_LOCAL;
  elf_group_id(group) = id;
  return id;
}

void jorb_elf_set_group_contents(jorb *ajorb, asection *sec, void *failedptr) {
  auto *failedp = static_cast<jorb_boolean *>(failedptr);
  if (elf_section_data(sec)->this_hdr.sh_type != SHT_GROUP || *failedp) return;

  unsigned long symindx = 0;
  asymbol *id = elf_group_id(sec);
  if (id != nullptr) symindx = static_cast<unsigned long>(id->udata.i);
  if (symindx == 0) {
    elf_obj_tdata *t = elf_tdata(ajorb);
    if (t->section_syms != nullptr && sec->index < t->num_section_syms &&
        t->section_syms[sec->index] != nullptr)
      symindx = static_cast<unsigned long>(t->section_syms[sec->index]->udata.i);
    else
      symindx = static_cast<unsigned long>(sec->target_index);
  }
  elf_section_data(sec)->this_hdr.sh_info = static_cast<std::uint32_t>(symindx);

  const bool members_are_inputs = sec->contents == nullptr;
  // Every member of the group's lists in order, the output sections when
  // the members are inputs; a missing one is null.
  auto for_each_member = [&](auto &&visit) {
    asection *first = elf_next_in_group(sec);
    if (first != nullptr) {
      asection *elt = first;
      do {
        if (!visit(members_are_inputs ? elt->output_section : elt)) return false;
        elt = elf_next_in_group(elt);
      } while (elt != nullptr && elt != first);
    }
    for (jorb_link_order *l = sec->link_order_head; l != nullptr; l = l->next) {
      if (l->type != jorb_indirect_link_order) continue;
      asection *isec = l->u.indirect.section;
      if (isec == nullptr || isec->used_by_jorb == nullptr || elf_next_in_group(isec) == nullptr) continue;
      asection *ifirst = elf_next_in_group(isec);
      asection *elt = ifirst;
      do {
        if (!visit(elt->output_section)) return false;
        elt = elf_next_in_group(elt);
      } while (elt != nullptr && elt != ifirst);
    }
    return true;
  };

  // A member's relocation tables are only known once the sections are
  // numbered, so a group sized by its members alone (the assembler's) grows
  // here to hold them, while file positions are still to be placed.
  jorb_size_type needed = 4;
  for_each_member([&](asection *s) {
    needed += 4;
    if (s != nullptr && s->used_by_jorb != nullptr)
      needed += 4 * ((elf_section_data(s)->rel_idx != 0) + (elf_section_data(s)->rel_idx2 != 0));
    return true;
  });
  if (needed > sec->_raw_size && members_are_inputs && !ajorb->output_has_begun) {
    sec->_raw_size = needed;
    elf_section_data(sec)->this_hdr.sh_size = needed;
  }

  jorb_size_type size = sec->_raw_size;
  // Every member and its two relocation tables take one word each: a group
  // larger than that is not a group of this file.
  if (size / 4 > static_cast<jorb_size_type>(elf_numsections(ajorb)) * 3 + 1) {
    jorb_set_error(jorb_error_bad_value);
    *failedp = true;
    return;
  }
  if (members_are_inputs) {
    sec->contents = static_cast<jorb_byte *>(jorb_zalloc(ajorb, size ? size : 1));
    elf_section_data(sec)->this_hdr.contents = sec->contents;
    if (sec->contents == nullptr) {
      *failedp = true;
      return;
    }
  }

  byte_order o = order_of(ajorb);
  jorb_byte *start = sec->contents;
  jorb_byte *loc = start + size;
  auto put_word = [&](unsigned int value) {
    // A group with more members than room is a caller's inconsistency; the
    // write fails instead of running before the buffer.
    if (loc - start < 8) {
      jorb_set_error(jorb_error_bad_value);
      *failedp = true;
      return false;
    }
    loc -= 4;
    o.p32(value, loc);
    return true;
  };
  // A member and, after it, the relocation tables that belong to it: a
  // group kept or dropped as a whole must take them along.
  auto put_member = [&](asection *s) {
    if (s == nullptr || s->used_by_jorb == nullptr) return put_word(0);
    jorb_elf_section_data *d = elf_section_data(s);
    auto put_index = [&](int idx) { return put_word(elf_index_to_file(static_cast<unsigned int>(idx))); };
    if (d->rel_idx2 != 0 && !put_index(d->rel_idx2)) return false;
    if (d->rel_idx != 0 && !put_index(d->rel_idx)) return false;
    return put_index(d->this_idx);
  };
  if (!for_each_member(put_member)) return;

  if (loc - start < 4) {
    jorb_set_error(jorb_error_bad_value);
    *failedp = true;
    return;
  }
  while (loc - start > 4) {
    loc -= 4;
    o.p32(0, loc);
  }
  o.p32((sec->flags & SEC_LINK_ONCE) ? GRP_COMDAT : 0, start);
}

jorb_boolean jorb_elf_discard_group(jorb *, asection *group) {
  asection *first = elf_next_in_group(group);
  asection *s = first;
  while (s != nullptr) {
    s->output_section = &jorb_abs_section;
    s = elf_next_in_group(s);
    if (s == first) break;
  }
  return true;
}
