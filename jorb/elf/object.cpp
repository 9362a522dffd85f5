// Recognising ELF objects, executables and shared objects, and turning the
// section headers (and, for core files, the program headers) into the
// library's sections.
#include "jorb/elf/class.h"
#include "libtesk/objalloc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace elf_class;

namespace {

// The one table a section header at a slot may stand for.
Elf_Internal_Shdr *slot_header(jorb *ajorb, unsigned int index) {
  // Reserved indexes are refused even where the table has slots for them, as install_headers
  // points those at header 0. Callers get null and need no range check of their own.
  if (index >= elf_numsections(ajorb) || elf_index_reserved(index)) return nullptr;
  return elf_elfsections(ajorb)[index];
}

// Slot 0 passes when there is a table, so a caller for whom 0 means "none" has to test for it
// first.
bool valid_slot(jorb *ajorb, unsigned int index) { return slot_header(ajorb, index) != nullptr; }

bool name_starts(const char *name, const char *prefix) {
  return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

// Counts the symbol-table headers once; the index is that of the last found.
void count_symtab_like(jorb *ajorb, unsigned int *found) {
  elf_obj_tdata *t = elf_tdata(ajorb);
  // jorb_elf_mkobject sets the count to -1, which means not counted yet; 0 is a real answer.
  if (t->symtab_like_count < 0) {
    int count = 0;
    unsigned int last = 0;
    for (unsigned int i = 1; i < elf_numsections(ajorb); i = elf_next_index(i)) {
      Elf_Internal_Shdr *h = elf_elfsections(ajorb)[i];
      if (h->sh_type == SHT_SYMTAB || h->sh_type == SHT_DYNSYM) {
        count++;
        last = i;
      }
    }
    t->symtab_like_count = count;
    t->symtab_like_last = last;
  }
  *found = t->symtab_like_last;
}

// Attaches a relocation table to the section it applies to, or makes it an ordinary section when
// it does not fit that role. False is kept for failures, which reject the file.
jorb_boolean make_reloc_section(jorb *ajorb, unsigned int shindex, Elf_Internal_Shdr *hdr,
                                const char *name) {
  const elf_backend_data *bed = get_elf_backend_data(ajorb);
  elf_obj_tdata *t = elf_tdata(ajorb);
  unsigned int num_sec = elf_numsections(ajorb);

  // Has to be tested before sh_link is used as an index just below.
  if (hdr->sh_link >= num_sec || elf_index_reserved(hdr->sh_link)) {
    (*_jorb_error_handler)(JORB_TEXT("%s: invalid link %lu for reloc section %s (index %u)"),
                           jorb_archive_filename(ajorb), static_cast<unsigned long>(hdr->sh_link),
                           name, shindex);
    return _jorb_elf_make_section_from_shdr(ajorb, hdr, name);
  }

  Elf_Internal_Shdr *link_hdr = elf_elfsections(ajorb)[hdr->sh_link];
  // A link that names no symbol table is repaired when the file has exactly one header of either
  // symbol-table type. With both a SHT_SYMTAB and a SHT_DYNSYM the choice would be a guess, so the
  // link stays as it is.
  if (link_hdr->sh_type != SHT_SYMTAB && link_hdr->sh_type != SHT_DYNSYM) {
    unsigned int found;
    count_symtab_like(ajorb, &found);
    if (t->symtab_like_count == 1) hdr->sh_link = found;
  }
  link_hdr = elf_elfsections(ajorb)[hdr->sh_link];
  // Makes the symbol table first, since symtab_section is set there and compared with sh_link
  // below.
  if (link_hdr->sh_type == SHT_SYMTAB && !jorb_section_from_shdr(ajorb, hdr->sh_link)) return false;

  // Relocations against the dynamic symbol table, a table of the wrong
  // record size, one that does not lie in the file or one whose target
  // cannot be a section stay ordinary sections, so nothing is read past
  // the table or through an index the file does not have.
  const elf_size_info *s = bed->s;
  if (hdr->sh_link != t->symtab_section || hdr->sh_info == 0 || hdr->sh_info == shindex ||
      !valid_slot(ajorb, hdr->sh_info) ||
      (hdr->sh_entsize != s->sizeof_rel && hdr->sh_entsize != s->sizeof_rela) ||
      !elf_file_range_ok(ajorb, hdr->sh_offset, hdr->sh_size))
    return _jorb_elf_make_section_from_shdr(ajorb, hdr, name);

  // The target may have a higher index than its relocations, so it is made now, before its section
  // is asked for.
  if (!jorb_section_from_shdr(ajorb, hdr->sh_info)) return false;
  asection *target_sect = jorb_section_from_elf_index(ajorb, hdr->sh_info);
  // Headers such as symbol tables make no section, so there is nothing to attach the relocations
  // to.
  if (target_sect == nullptr) return _jorb_elf_make_section_from_shdr(ajorb, hdr, name);

  jorb_elf_section_data *esdt = elf_section_data(target_sect);
  jorb_size_type count = hdr->sh_size / hdr->sh_entsize;
  // The total is kept low enough that multiplying it by int_rels_per_ext_rel still fits 32 bits;
  // with 3 internal relocations for each external one the limit is 0x55555555. A section has room
  // for two relocation headers, so a third table stays a section.
  auto total = jorb_checked_add<jorb_size_type>(target_sect->reloc_count, count);
  if (!total || *total > 0xffffffffu / s->int_rels_per_ext_rel ||
      ((target_sect->flags & SEC_RELOC) != 0 && target_sect->reloc_count != 0 &&
       esdt->rel_hdr2 != nullptr))
    return _jorb_elf_make_section_from_shdr(ajorb, hdr, name);

  Elf_Internal_Shdr *hdr2;
  // The first table goes to the section's main relocation header, the second to rel_hdr2.
  if ((target_sect->flags & SEC_RELOC) == 0 || target_sect->reloc_count == 0) {
    hdr2 = elf_rel_header_made(target_sect);
    if (hdr2 == nullptr) return false;
  } else {
    hdr2 = static_cast<Elf_Internal_Shdr *>(jorb_alloc(ajorb, sizeof(*hdr2)));
    if (hdr2 == nullptr) return false;
    esdt->rel_hdr2 = hdr2;
  }
  *hdr2 = *hdr;
  // The slot now names the lasting copy, so keep_unclaimed_headers passes over it.
  elf_elfsections(ajorb)[shindex] = hdr2;
  target_sect->reloc_count += static_cast<unsigned int>(count);
  target_sect->flags |= SEC_RELOC;
  target_sect->relocation = nullptr;
  target_sect->rel_filepos = hdr->sh_offset;
  // An empty table says nothing about the kind of relocations, so the section's present setting
  // stays.
  if (hdr->sh_size != 0) target_sect->use_rela_p = hdr->sh_type == SHT_RELA;
  ajorb->flags |= HAS_RELOC;
  return true;
}

// Entries are read at their standard size, whatever the header says, and
// the first global lies within the table, so every count made from the
// header agrees with what is there.
void clean_symbol_table_header(Elf_Internal_Shdr *hdr, const elf_backend_data *bed) {
  hdr->sh_entsize = bed->s->sizeof_sym;
  // With the 24-byte symbols of 64-bit ELF a table of 240 bytes holds 10, so an sh_info of 50 is
  // cut to 10.
  const jorb_size_type count = hdr->sh_size / bed->s->sizeof_sym;
  if (hdr->sh_info > count) hdr->sh_info = static_cast<std::uint32_t>(count);
}

// Sorts one header by type into a section, a table kept in the handle, or nothing. It is reached
// through jorb_section_from_shdr, whose guard stops the recursion between linked headers. False
// rejects the whole file.
jorb_boolean section_from_shdr(jorb *ajorb, unsigned int shindex) {
  Elf_Internal_Shdr *hdr = elf_elfsections(ajorb)[shindex];
  Elf_Internal_Ehdr *ehdr = elf_elfheader(ajorb);
  elf_obj_tdata *t = elf_tdata(ajorb);
  const elf_backend_data *bed = get_elf_backend_data(ajorb);

  // Needed for every type, so the section name table has to be usable before other headers are
  // made.
  const char *name = jorb_elf_string_from_elf_section(ajorb, ehdr->e_shstrndx, hdr->sh_name);
  if (name == nullptr) return false;

  switch (hdr->sh_type) {
    case SHT_NULL:
    case SHT_SHLIB:
      return true;

    case SHT_PROGBITS:
    case SHT_HASH:
    case SHT_NOTE:
    case SHT_NOBITS:
    case SHT_INIT_ARRAY:
    case SHT_FINI_ARRAY:
    case SHT_PREINIT_ARRAY:
      return _jorb_elf_make_section_from_shdr(ajorb, hdr, name);

    case SHT_SYMTAB:
      // Other headers ask for the symbol table again through their links; the second request has
      // nothing to do.
      if (t->symtab_section == shindex) return true;
      // Only the first table is the symbol table; another one, as a damaged
      // file may have, stays a section.
      if (t->symtab_section != 0) return _jorb_elf_make_section_from_shdr(ajorb, hdr, name);
      t->symtab_section = shindex;
      t->symtab_hdr = *hdr;
      clean_symbol_table_header(&t->symtab_hdr, bed);
      // Both the slot and hdr move to the handle's copy, so a section made below is recorded in
      // that copy and not in the table that is about to be freed.
      elf_elfsections(ajorb)[shindex] = hdr = &t->symtab_hdr;
      ajorb->flags |= HAS_SYMS;
      // Only a symbol table loaded with a shared object also gets a section.
      if ((hdr->sh_flags & SHF_ALLOC) != 0 && (ajorb->flags & DYNAMIC) != 0)
        return _jorb_elf_make_section_from_shdr(ajorb, hdr, name);
      return true;

    case SHT_DYNSYM:
      if (t->dynsymtab_section == shindex) return true;
      if (t->dynsymtab_section != 0) return _jorb_elf_make_section_from_shdr(ajorb, hdr, name);
      t->dynsymtab_section = shindex;
      elf_dynamic_headers_of(ajorb).dynsymtab_hdr = *hdr;
      clean_symbol_table_header(&elf_dynamic_headers_of(ajorb).dynsymtab_hdr, bed);
      elf_elfsections(ajorb)[shindex] = hdr = &elf_dynamic_headers_of(ajorb).dynsymtab_hdr;
      ajorb->flags |= HAS_SYMS;
      return _jorb_elf_make_section_from_shdr(ajorb, hdr, name);

    case SHT_SYMTAB_SHNDX: {
      if (t->symtab_shndx_section == shindex) return true;
      // The symbol table is made first so that symtab_section is known. An index table belonging
      // to anything else rejects the file.
      if (!valid_slot(ajorb, hdr->sh_link) || !jorb_section_from_shdr(ajorb, hdr->sh_link) ||
          hdr->sh_link != t->symtab_section)
        return false;
      Elf_Internal_Shdr *kept = elf_symtab_shndx_header_made(ajorb);
      if (kept == nullptr) return false;
      t->symtab_shndx_section = shindex;
      *kept = *hdr;
      elf_elfsections(ajorb)[shindex] = kept;
      return true;
    }

    // A string table does not say what it is for, so its role is found from the headers that link
    // to it.
    case SHT_STRTAB: {
      if (hdr->jorb_section != nullptr) return true;
      // The section name table is kept in the handle and makes no section.
      if (ehdr->e_shstrndx == shindex) {
        t->shstrtab_hdr = *hdr;
        elf_elfsections(ajorb)[shindex] = &t->shstrtab_hdr;
        return true;
      }
      for (unsigned int i = 1; i < elf_numsections(ajorb); i = elf_next_index(i)) {
        Elf_Internal_Shdr *hdr2 = elf_elfsections(ajorb)[i];
        if (hdr2->sh_link != shindex) continue;
        // Making the linking header settles whether it is the symbol table or the dynamic one,
        // which the two tests below rely on.
        if (!jorb_section_from_shdr(ajorb, i)) return false;
        if (t->symtab_section == i) {
          t->strtab_hdr = *elf_elfsections(ajorb)[shindex];
          elf_elfsections(ajorb)[shindex] = &t->strtab_hdr;
          // The symbol table's strings make no section, while the dynamic strings leave the loop
          // and get one.
          return true;
        }
        if (t->dynsymtab_section == i) {
          elf_dynamic_headers_of(ajorb).dynstrtab_hdr = *elf_elfsections(ajorb)[shindex];
          elf_elfsections(ajorb)[shindex] = &elf_dynamic_headers_of(ajorb).dynstrtab_hdr;
          break;
        }
      }
      return _jorb_elf_make_section_from_shdr(ajorb, elf_elfsections(ajorb)[shindex], name);
    }

    case SHT_DYNAMIC: {
      if (!_jorb_elf_make_section_from_shdr(ajorb, hdr, name)) return false;
      Elf_Internal_Shdr *link = slot_header(ajorb, hdr->sh_link);
      // A dynamic section whose link is no string table borrows the link of the dynamic symbol
      // table, since both use the same strings.
      if (link == nullptr || link->sh_type != SHT_STRTAB) {
        Elf_Internal_Shdr *dynsym = nullptr;
        if (t->dynsymtab_section != 0) {
          dynsym = &elf_dynamic_headers_of(ajorb).dynsymtab_hdr;
        } else {
          // The dynamic symbol table may come later in the file and not be made yet, so it is
          // looked for by type.
          for (unsigned int i = 1; i < elf_numsections(ajorb); i = elf_next_index(i))
            if (elf_elfsections(ajorb)[i]->sh_type == SHT_DYNSYM) {
              dynsym = elf_elfsections(ajorb)[i];
              break;
            }
        }
        if (dynsym != nullptr) hdr->sh_link = dynsym->sh_link;
      }
      return true;
    }

    case SHT_REL:
    case SHT_RELA:
      return make_reloc_section(ajorb, shindex, hdr, name);

    case SHT_GNU_verdef:
      t->dynverdef_section = shindex;
      elf_dynamic_headers_of(ajorb).dynverdef_hdr = *hdr;
      return _jorb_elf_make_section_from_shdr(ajorb, hdr, name);
    case SHT_GNU_versym:
      t->dynversym_section = shindex;
      elf_dynamic_headers_of(ajorb).dynversym_hdr = *hdr;
      return _jorb_elf_make_section_from_shdr(ajorb, hdr, name);
    case SHT_GNU_verneed:
      t->dynverref_section = shindex;
      elf_dynamic_headers_of(ajorb).dynverref_hdr = *hdr;
      return _jorb_elf_make_section_from_shdr(ajorb, hdr, name);

    case SHT_GROUP: {
      // A group is named by its signature, not by its own header's name.
      name = group_signature(ajorb, hdr);
      if (name == nullptr) return false;
      if (!_jorb_elf_make_section_from_shdr(ajorb, hdr, name)) return false;
      // The contents hold one pointer for each 4-byte word of the file, the first being the flag
      // word itself. An sh_size of 12 thus means the flags and two members, whatever the size of a
      // pointer.
      if (hdr->contents != nullptr) {
        auto *idx = reinterpret_cast<Elf_Internal_Shdr **>(hdr->contents);
        std::size_t n_elt = static_cast<std::size_t>(hdr->sh_size / 4);
        if (reinterpret_cast<std::uintptr_t>(idx[0]) & GRP_COMDAT)
          hdr->jorb_section->flags |= SEC_LINK_ONCE | SEC_LINK_DUPLICATES_DISCARD;
        for (std::size_t i = 1; i < n_elt; i++) {
          asection *s = idx[i]->jorb_section;
          // The group's section is tied to the first member that is already linked into a group
          // list.
          if (s != nullptr && elf_next_in_group(s) != nullptr) {
            elf_next_in_group(hdr->jorb_section) = s;
            break;
          }
        }
      }
      return true;
    }

    default:
      // The hook's result is not looked at, so a type unknown here does not reject the file.
      if (bed->elf_backend_section_from_shdr != nullptr)
        (*bed->elf_backend_section_from_shdr)(ajorb, hdr, name);
      return true;
  }
}

void install_headers(jorb *ajorb, Elf_Internal_Shdr *i_shdrp, unsigned int shnum) {
  Elf_Internal_Shdr **slots = elf_elfsections(ajorb);
  for (unsigned int i = 0; i < shnum; i++) {
    // Reserved index values cannot name headers, so header SHN_LORESERVE and those after it move
    // up by SHN_LORESERVE_SKIP.
    unsigned int slot = i < SHN_LORESERVE ? i : i + SHN_LORESERVE_SKIP;
    slots[slot] = &i_shdrp[i];
  }
  // The slots in the gap point at header 0, so a walk over all slots meets no null pointer.
  if (shnum > SHN_LORESERVE)
    for (unsigned int s = SHN_LORESERVE; s <= SHN_HIRESERVE; s++) slots[s] = &i_shdrp[0];
}

// Includes contents and jorb_section: a header whose contents were read after its section was made
// differs from the section's copy, and is then kept separately instead of losing them.
bool same_header(const Elf_Internal_Shdr &a, const Elf_Internal_Shdr &b) {
  return a.sh_name == b.sh_name && a.sh_type == b.sh_type && a.sh_flags == b.sh_flags && a.sh_addr == b.sh_addr &&
         a.sh_size == b.sh_size && a.sh_entsize == b.sh_entsize && a.sh_link == b.sh_link &&
         a.sh_info == b.sh_info && a.sh_offset == b.sh_offset && a.sh_addralign == b.sh_addralign &&
         a.jorb_section == b.jorb_section && a.contents == b.contents;
}

// Once the sections are made, each slot that still points into the table
// the headers were read into is pointed at the one copy of its header the
// handle keeps: the header of the section it made where the two agree (they
// are one header from then on), else a copy in the handle's memory.  Slots
// sharing a header keep sharing one copy.
jorb_boolean keep_unclaimed_headers(jorb *ajorb, Elf_Internal_Shdr *read, unsigned int count) {
  if (read == nullptr) return true;
  Elf_Internal_Shdr **slots = elf_elfsections(ajorb);
  const unsigned int n = elf_numsections(ajorb);
  Elf_Internal_Shdr *kept_first = nullptr;
  for (unsigned int slot = 0; slot < n; slot++) {
    Elf_Internal_Shdr *h = slots[slot];
    // A slot pointing outside the read table was already moved to a lasting copy.
    if (h < read || h >= read + count) continue;
    // Header 0 can fill slot 0 and the whole reserved range; all of these get the copy made for
    // the first.
    if (h == read && kept_first != nullptr) {
      slots[slot] = kept_first;
      continue;
    }
    asection *sec = h->jorb_section;
    Elf_Internal_Shdr *keep = nullptr;
    if (sec != nullptr && sec->owner == ajorb && elf_section_data(sec) != nullptr &&
        same_header(elf_section_data(sec)->this_hdr, *h)) {
      keep = &elf_section_data(sec)->this_hdr;
    } else {
      keep = static_cast<Elf_Internal_Shdr *>(jorb_alloc(ajorb, sizeof *h));
      if (keep == nullptr) return false;
      *keep = *h;
    }
    if (h == read) kept_first = keep;
    slots[slot] = keep;
  }
  // The member lists of groups hold header pointers as well. elf_object_p frees the read table on
  // return, so none may point into it after this.
  elf_group_headers_moved(ajorb, read, count);
  return true;
}

// What reading the headers of a file and making its sections will take:
// the sections the headers make and the bytes of the handle's memory,
// counted from the section headers when the file's bytes are at hand
// without a read; none otherwise (the arena and the table of names then
// grow as usual).  Symbol tables, string tables and relocations make no
// section of their own.  The bytes are what a link of the file keeps, as
// a block too small costs a second of the usual size, a few times what
// is left over in one sized for a link.
struct reading_needs {
  unsigned int sections = 0;
  jorb_size_type bytes = 0;
};

// A size as the arena gives it.
constexpr jorb_size_type arena_rounded(jorb_size_type size) {
  // Rounds up by adding and masking, which needs OBJALLOC_ALIGN to be a power of two. Were it 8,
  // 13 would become 16 and 16 would stay.
  return (size + OBJALLOC_ALIGN - 1) & ~jorb_size_type{OBJALLOC_ALIGN - 1};
}

// Estimates without judging the file: whatever looks odd gives an empty estimate, and the errors
// are left to the real reading.
template <class C>
reading_needs needs_of(jorb *ajorb, const jorb_byte *x_ehdr) {
  Elf_Internal_Ehdr e;
  (C::bits == 32 ? jorb_elf32_swap_ehdr_in : jorb_elf64_swap_ehdr_in)(ajorb, x_ehdr, &e);
  // An e_shnum of 0 also marks a count kept in header 0; such a file gets no estimate.
  if (e.e_shoff == 0 || e.e_shnum == 0 || e.e_shentsize != C::shdr_size ||
      e.e_shoff > static_cast<jorb_size_type>(std::numeric_limits<file_ptr>::max()))
    return {};
  const jorb_byte *table =
      _jorb_peek_region(ajorb, static_cast<file_ptr>(e.e_shoff), jorb_size_type{e.e_shnum} * C::shdr_size);
  if (table == nullptr) return {};
  const bool big = x_ehdr[EI_DATA] == ELFDATA2MSB;
  // Reads one field straight from the raw table in the file's byte order, 8 bytes wide or else 4.
  // C::a is passed for fields whose width follows the class.
  auto field = [&](unsigned int i, unsigned int offset, unsigned int bytes) -> jorb_size_type {
    const jorb_byte *p = table + static_cast<std::size_t>(i) * C::shdr_size + offset;
    if (bytes == 8) return big ? jorb_getb64(p) : jorb_getl64(p);
    return big ? jorb_getb32(p) : jorb_getl32(p);
  };
  // Counts from the file are held below a bound past which the first
  // block is as large as it gets anyway.
  constexpr jorb_size_type bound = jorb_size_type{1} << 20;
  reading_needs needs;
  unsigned int relocation_tables = 0;
  jorb_size_type symbols = 0, merged = 0;
  for (unsigned int i = 1; i < e.e_shnum; i++) {
    const auto type = static_cast<std::uint32_t>(field(i, C::sh_type, 4));
    if (type == SHT_REL || type == SHT_RELA) {
      relocation_tables++;
    } else if (type == SHT_SYMTAB) {
      // Each count is capped before it is added and the sum again after, so sizes from a damaged
      // file cannot overflow. A 240-byte table of 24-byte symbols adds 10.
      symbols = std::min(bound, symbols + std::min(bound, field(i, C::sh_size, C::a) / C::sym_size));
    } else if (type != SHT_STRTAB && type != SHT_SYMTAB_SHNDX) {
      needs.sections++;
      // The entities of a section to merge are copied, after a record.
      if ((field(i, C::sh_flags, C::a) & SHF_MERGE) != 0 && field(i, C::sh_entsize, C::a) != 0) {
        const jorb_size_type copy = std::min(bound, field(i, C::sh_size, C::a));
        merged = std::min(bound, merged + arena_rounded(5 * sizeof(void *) + copy));
      }
    }
  }
  // A header is kept in the section or table it describes; only the first
  // is copied into the handle (the slack).
  const jorb_size_type headers =
      arena_rounded(e.e_shnum * sizeof(Elf_Internal_Shdr *)) + arena_rounded(e.e_shnum);
  // The section in its table entry, with its share of the buckets, and the
  // format's record of it (a processor's is a little larger).  Its symbol
  // is made only when asked for, which a link does not.
  constexpr jorb_size_type per_section = sizeof(section_hash_entry) + sizeof(jorb_hash_entry *) / 2 +
                                         sizeof(jorb_elf_section_data) + sizeof(void *);
  constexpr jorb_size_type first_buckets = JORB_SECTION_TABLE_SIZE * sizeof(jorb_hash_entry *);
  // What a link keeps of each symbol: its record as read and its entry.
  constexpr jorb_size_type per_symbol = sizeof(Elf_Internal_Sym) + sizeof(elf_link_hash_entry *);
  // The first header, the link's note of the file, and a margin for the
  // small records of a processor and of a link.
  constexpr jorb_size_type slack = sizeof(Elf_Internal_Shdr) + 2 * sizeof(void *) + 64;
  // A relocation table's header is kept by the section it applies to.
  needs.bytes = sizeof(elf_obj_tdata) + headers + first_buckets + needs.sections * per_section +
                relocation_tables * sizeof(Elf_Internal_Shdr) + symbols * per_symbol + merged + slack;
  return needs;
}

// Reads a file as this target's ELF class: file header, section header table, name table, program
// headers, then the sections. After attempt.begin every way out goes through reject, reject_io or
// accept, and a new exit has to do the same.
template <class C>
const jorb_target *elf_object_p(jorb *ajorb) {
  const jorb_target *target = ajorb->xvec;
  const elf_backend_data *ebd = get_elf_backend_data(ajorb);

  jorb_byte x_ehdr[C::ehdr_size];
  if (!read_identified_header<C>(ajorb, x_ehdr, true)) return nullptr;

  const reading_needs needs = needs_of<C>(ajorb, x_ehdr);
  jorb_alloc_expect(ajorb, needs.bytes);
  format_attempt attempt(ajorb);
  if (!attempt.begin()) return nullptr;
  jorb_section_table_expect(ajorb, needs.sections);
  auto reject = [&](jorb_error_type error) { return attempt.reject(error); };
  auto reject_io = [&]() { return attempt.reject_io(); };

  // jorb_error_no_error is passed where the failing step has set its own error, as with the
  // truncated table further down.
  if (!jorb_elf_mkobject(ajorb)) return reject(jorb_error_no_error);
  Elf_Internal_Ehdr *i_ehdrp = elf_elfheader(ajorb);
  (C::bits == 32 ? jorb_elf32_swap_ehdr_in : jorb_elf64_swap_ehdr_in)(ajorb, x_ehdr, i_ehdrp);

  if (i_ehdrp->e_type == ET_CORE) return reject(jorb_error_wrong_format);
  // A relocatable file is useless without section headers; executables and shared objects may lack
  // them.
  if (i_ehdrp->e_shoff == 0 && i_ehdrp->e_type == ET_REL) return reject(jorb_error_wrong_format);
  if (i_ehdrp->e_shentsize != C::shdr_size && i_ehdrp->e_shnum != 0)
    return reject(jorb_error_wrong_format);
  if (i_ehdrp->e_shoff == 0 && i_ehdrp->e_shnum != 0) return reject(jorb_error_wrong_format);

  if (!elf_machine_taken(ajorb, i_ehdrp->e_machine)) return reject(jorb_error_wrong_format);

  if (i_ehdrp->e_type == ET_EXEC)
    ajorb->flags |= EXEC_P;
  else if (i_ehdrp->e_type == ET_DYN)
    ajorb->flags |= DYNAMIC;
  if (i_ehdrp->e_phnum > 0) ajorb->flags |= D_PAGED;

  // A target for no particular machine may fail to set an architecture and still go on.
  if (!jorb_default_set_arch_mach(ajorb, ebd->arch, 0) && ebd->elf_machine_code != EM_NONE)
    return reject(jorb_error_no_error);
  ajorb->start_address = i_ehdrp->e_entry;

  Elf_Internal_Shdr i_shdr{};
  // Header 0 is read ahead of the others, because it can hold the real section count and name
  // table index.
  if (i_ehdrp->e_shoff != 0) {
    jorb_byte x_shdr[C::shdr_size];
    // A larger offset would turn negative in the signed file_ptr.
    if (i_ehdrp->e_shoff > static_cast<jorb_size_type>(std::numeric_limits<file_ptr>::max()) ||
        jorb_seek(ajorb, static_cast<file_ptr>(i_ehdrp->e_shoff), SEEK_SET) != 0 ||
        jorb_bread(x_shdr, sizeof x_shdr, ajorb) != sizeof x_shdr)
      return reject_io();
    (C::bits == 32 ? jorb_elf32_swap_shdr_in : jorb_elf64_swap_shdr_in)(ajorb, x_shdr, &i_shdr);
    if (i_ehdrp->e_shnum == 0) {
      // The count of an extended table sits in header 0; it must fit the file.
      if (i_shdr.sh_size > 0xffffffffu || i_shdr.sh_size == 0) return reject(jorb_error_wrong_format);
      // For 70000 sections the file header says 0 and header 0 has 70000 in sh_size.
      i_ehdrp->e_shnum = static_cast<unsigned int>(i_shdr.sh_size);
      if (i_ehdrp->e_shentsize != C::shdr_size) return reject(jorb_error_wrong_format);
    }
    // The index did not fit the file header and sits in sh_link of header 0.
    if (i_ehdrp->e_shstrndx == SHN_XINDEX) i_ehdrp->e_shstrndx = elf_index_from_file(i_shdr.sh_link);
  }

  elf_obj_tdata *tdata = elf_tdata(ajorb);
  // Frees the read table on every return, so slots have to be moved off it before the file is
  // accepted.
  std::unique_ptr<Elf_Internal_Shdr, void (*)(void *)> read_headers(nullptr, std::free);
  unsigned int read_headers_count = 0;
  if (i_ehdrp->e_shnum != 0) {
    unsigned int shnum = i_ehdrp->e_shnum;
    // The table has to lie within the file before anything is allocated, so a damaged count cannot
    // ask for more headers than the file has bytes for.
    auto table_size = jorb_checked_mul<jorb_size_type>(shnum, C::shdr_size);
    if (!table_size || !elf_file_range_ok(ajorb, static_cast<file_ptr>(i_ehdrp->e_shoff), *table_size)) {
      jorb_set_error(jorb_error_file_truncated);
      return reject(jorb_error_no_error);
    }
    // Leaves a gap for the reserved indexes in a large table; the next line catches the sum
    // wrapping round.
    unsigned int slots = shnum > SHN_LORESERVE ? shnum + SHN_LORESERVE_SKIP : shnum;
    if (slots < shnum) return reject(jorb_error_wrong_format);
    // The headers are read into a table of their own for the reading: most
    // end up copied into the section or table they describe, and only those
    // that are not are kept in the handle (keep_unclaimed_headers).
    read_headers.reset(static_cast<Elf_Internal_Shdr *>(
        std::malloc(static_cast<std::size_t>(shnum) * sizeof(Elf_Internal_Shdr))));
    read_headers_count = shnum;
    Elf_Internal_Shdr *i_shdrp = read_headers.get();
    tdata->elf_sect_ptr = static_cast<Elf_Internal_Shdr **>(
        jorb_zalloc(ajorb, static_cast<jorb_size_type>(slots) * sizeof(Elf_Internal_Shdr *)));
    tdata->section_in_progress = static_cast<unsigned char *>(jorb_zalloc(ajorb, slots));
    // std::malloc does not set the library's error, while the arena calls are left to set theirs.
    if (i_shdrp == nullptr) jorb_set_error(jorb_error_no_memory);
    if (i_shdrp == nullptr || tdata->elf_sect_ptr == nullptr || tdata->section_in_progress == nullptr)
      return reject(jorb_error_no_error);
    tdata->num_elf_sections = slots;
    i_shdrp[0] = i_shdr;

    jorb_byte *rest = nullptr;
    if (shnum > 1) {
      rest = elf_read_malloc(ajorb, static_cast<file_ptr>(i_ehdrp->e_shoff + C::shdr_size),
                             *table_size - C::shdr_size);
      if (rest == nullptr) return reject_io();
    }
    jorb_vma page = ebd->maxpagesize ? ebd->maxpagesize : 1;
    for (unsigned int i = 1; i < shnum; i++) {
      Elf_Internal_Shdr *h = &i_shdrp[i];
      (C::bits == 32 ? jorb_elf32_swap_shdr_in : jorb_elf64_swap_shdr_in)(
          ajorb, rest + static_cast<std::size_t>(i - 1) * C::shdr_size, h);
      // Links are turned from the file's numbering into slot numbers. sh_info is converted only
      // where it is an index, since in a symbol table, for example, it is a count.
      h->sh_link = elf_index_from_file(h->sh_link);
      if (elf_info_is_index(h->sh_type, h->sh_flags)) h->sh_info = elf_index_from_file(h->sh_info);
      // Paging from the file needs address and offset to agree modulo the page size. With pages of
      // 0x1000, address 0x401200 at offset 0x1200 fits, while at offset 0x1300 it leaves a
      // remainder of 0xf00 and clears D_PAGED.
      if (h->sh_size != 0 && (h->sh_flags & SHF_ALLOC) != 0 && h->sh_type != SHT_NOBITS &&
          (h->sh_addr - static_cast<jorb_vma>(h->sh_offset)) % page != 0)
        ajorb->flags &= ~D_PAGED;
    }
    std::free(rest);
    install_headers(ajorb, i_shdrp, shnum);

    // The name table must be a real header of the file.
    if (i_ehdrp->e_shstrndx != 0 &&
        (i_ehdrp->e_shstrndx >= slots || elf_index_reserved(i_ehdrp->e_shstrndx)))
      return reject(jorb_error_wrong_format);
  } else if (i_ehdrp->e_shstrndx != 0) {
    // Without section headers the index can name nothing.
    i_ehdrp->e_shstrndx = 0;
  }

  // Comes before the other headers, which take their names from this table.
  if (i_ehdrp->e_shstrndx != 0 && i_ehdrp->e_shoff != 0 &&
      !jorb_section_from_shdr(ajorb, i_ehdrp->e_shstrndx))
    return reject(jorb_error_wrong_format);

  // Has to precede the sections: _jorb_elf_make_section_from_shdr works out load addresses from
  // the program headers.
  if (!read_program_headers<C>(ajorb)) return reject_io();

  if (i_ehdrp->e_shstrndx != 0 && i_ehdrp->e_shoff != 0) {
    if (jorb_elf_get_str_section(ajorb, i_ehdrp->e_shstrndx) == nullptr) return reject_io();
    // Headers made earlier through a link are visited again here; the repeat finds its work done.
    for (unsigned int i = 1; i < elf_numsections(ajorb); i = elf_next_index(i))
      if (!jorb_section_from_shdr(ajorb, i)) return reject(jorb_error_wrong_format);
  }

  if (ebd->elf_backend_object_p != nullptr && !(*ebd->elf_backend_object_p)(ajorb))
    return reject(jorb_error_wrong_format);

  // Relocation sections kept as sections are debugging data when their
  // target is.
  for (asection *s = ajorb->sections; s != nullptr; s = s->next) {
    Elf_Internal_Shdr *h = &elf_section_data(s)->this_hdr;
    if ((h->sh_type == SHT_REL || h->sh_type == SHT_RELA) && h->sh_info != 0) {
      asection *target = jorb_section_from_elf_index(ajorb, h->sh_info);
      if (target != nullptr && (target->flags & SEC_DEBUGGING) != 0) s->flags |= SEC_DEBUGGING;
    }
  }

  if (!keep_unclaimed_headers(ajorb, read_headers.get(), read_headers_count)) return reject(jorb_error_no_error);
  return attempt.accept(target);
}

}  // namespace

const jorb_target *jorb_elf32_object_p(jorb *ajorb) { return elf_object_p<Elf32>(ajorb); }
const jorb_target *jorb_elf64_object_p(jorb *ajorb) { return elf_object_p<Elf64>(ajorb); }

// An alternative code of 0 means there is none, so machine 0 can match the main code alone.
bool elf_backend_claims(const elf_backend_data *b, unsigned int machine) {
  return static_cast<unsigned>(b->elf_machine_code) == machine ||
         (b->elf_machine_alt1 != 0 && static_cast<unsigned>(b->elf_machine_alt1) == machine) ||
         (b->elf_machine_alt2 != 0 && static_cast<unsigned>(b->elf_machine_alt2) == machine);
}

// Says whether the handle's target accepts the machine. A target made for one accepts only its own
// codes; the generic EM_NONE target takes what no specific ELF target in the target list claims.
jorb_boolean elf_machine_taken(jorb *ajorb, unsigned int machine) {
  const elf_backend_data *ebd = get_elf_backend_data(ajorb);
  auto claims = [machine](const elf_backend_data *b) { return elf_backend_claims(b, machine); };
  if (claims(ebd)) return true;
  if (ebd->elf_machine_code != EM_NONE) return false;
  for (const jorb_target *const *tp = jorb_target_vector; *tp != nullptr; tp++) {
    const jorb_target *t = *tp;
    if (t->flavour != jorb_target_elf_flavour || t->backend_data == nullptr) continue;
    auto *back = static_cast<const elf_backend_data *>(t->backend_data);
    if (back->elf_machine_code != EM_NONE && claims(back)) return false;
  }
  return true;
}

// The entry point for making a header's section. It marks the header while it is being made, so a
// cycle such as a string table and a symbol table linking to each other ends at the second visit.
jorb_boolean jorb_section_from_shdr(jorb *ajorb, unsigned int shindex) {
  if (!valid_slot(ajorb, shindex)) return false;
  elf_obj_tdata *t = elf_tdata(ajorb);
  // Links between tables may form cycles in a damaged file; a header already
  // being made is taken as made.
  if (t->section_in_progress[shindex]) return true;
  t->section_in_progress[shindex] = 1;
  // Calls nest, so the outer index is put back afterwards: if header 5 needs header 2,
  // making_index goes from 5 to 2 and back to 5.
  unsigned int outer = t->making_index;
  t->making_index = shindex;
  jorb_boolean ok = section_from_shdr(ajorb, shindex);
  t->making_index = outer;
  t->section_in_progress[shindex] = 0;
  return ok;
}

// Loaded code (PROGBITS with ALLOC and EXECINSTR) comes out with contents, ALLOC, LOAD, READONLY
// and CODE. Writable NOBITS with ALLOC comes out as SEC_ALLOC alone.
flagword elf_header_section_flags(std::uint32_t sh_type, jorb_vma sh_flags) {
  flagword flags = SEC_NO_FLAGS;
  if (sh_type != SHT_NOBITS) flags |= SEC_HAS_CONTENTS;
  if (sh_type == SHT_GROUP) flags |= SEC_GROUP | SEC_EXCLUDE;
  if ((sh_flags & SHF_ALLOC) != 0) {
    flags |= SEC_ALLOC;
    if (sh_type != SHT_NOBITS) flags |= SEC_LOAD;
  }
  if ((sh_flags & SHF_WRITE) == 0) flags |= SEC_READONLY;
  // SEC_DATA depends on SEC_LOAD, which has to be settled above first.
  if ((sh_flags & SHF_EXECINSTR) != 0)
    flags |= SEC_CODE;
  else if ((flags & SEC_LOAD) != 0)
    flags |= SEC_DATA;
  if ((sh_flags & SHF_MERGE) != 0) {
    flags |= SEC_MERGE;
    if ((sh_flags & SHF_STRINGS) != 0) flags |= SEC_STRINGS;
  }
  if ((sh_flags & SHF_TLS) != 0) flags |= SEC_THREAD_LOCAL;
  return flags;
}

jorb_boolean _jorb_elf_make_section_from_shdr(jorb *ajorb, Elf_Internal_Shdr *hdr, const char *name) {
  // Made already (a damaged file can lead to one header twice, under
  // another name).
  if (hdr->jorb_section != nullptr) return true;
  asection *newsect = jorb_make_section_anyway(ajorb, name);
  if (newsect == nullptr) return false;
  // Set before the copy on the next line, so that the section's own header points back at it too.
  hdr->jorb_section = newsect;
  elf_section_data(newsect)->this_hdr = *hdr;

  newsect->filepos = hdr->sh_offset;
  newsect->vma = hdr->sh_addr;
  newsect->lma = hdr->sh_addr;
  newsect->user_set_vma = 1;
  newsect->_raw_size = hdr->sh_size;
  // Kept as a power of two: an sh_addralign of 16 is stored as 4.
  newsect->alignment_power = jorb_log2(hdr->sh_addralign);

  flagword flags = elf_header_section_flags(hdr->sh_type, hdr->sh_flags);
  if ((hdr->sh_flags & SHF_MERGE) != 0) newsect->entsize = static_cast<unsigned int>(hdr->sh_entsize);
  // Has to come before the ".gnu.linkonce" test below, which looks at whether the section is in a
  // group.
  if ((hdr->sh_flags & SHF_GROUP) != 0 && !setup_group(ajorb, hdr, newsect)) return false;

  // Every name below starts with a dot and one of these letters: most
  // sections' names are done with at the second character.
  const char second = name[0] == '.' ? name[1] : '\0';
  if (second == 'd' || second == 'g' || second == 'l' || second == 's') {
    if (name_starts(name, ".debug") || name_starts(name, ".gnu.linkonce.wi.") || name_starts(name, ".line") ||
        name_starts(name, ".stab"))
      flags |= SEC_DEBUGGING;
    // For a member of a group the group decides which copy is kept, so its name does not.
    if (name_starts(name, ".gnu.linkonce") && elf_next_in_group(newsect) == nullptr)
      flags |= SEC_LINK_ONCE | SEC_LINK_DUPLICATES_DISCARD;
  }

  const elf_backend_data *bed = get_elf_backend_data(ajorb);
  // The processor's hook sees the flags before they are set; it can change them or refuse the
  // section.
  if (bed->elf_backend_section_flags != nullptr && !(*bed->elf_backend_section_flags)(&flags, hdr))
    return false;
  if (!jorb_set_section_flags(ajorb, newsect, flags)) return false;

  elf_obj_tdata *t = elf_tdata(ajorb);
  if ((flags & SEC_ALLOC) != 0 && t->phdr != nullptr) {
    unsigned int phnum = elf_elfheader(ajorb)->e_phnum;
    // When every physical address is 0 they are taken as not filled in, and the load address stays
    // equal to sh_addr.
    bool any_paddr = false;
    for (unsigned int i = 0; i < phnum; i++)
      if (t->phdr[i].p_paddr != 0) any_paddr = true;
    if (any_paddr) {
      jorb_vma off = static_cast<jorb_vma>(hdr->sh_offset);
      for (unsigned int i = 0; i < phnum; i++) {
        Elf_Internal_Phdr *ph = &t->phdr[i];
        // The section has to lie in the segment's memory image, and a loaded one also in the part
        // stored in the file.
        if (ph->p_type == PT_LOAD && off >= ph->p_offset &&
            off + hdr->sh_size <= ph->p_offset + ph->p_memsz &&
            ((flags & SEC_LOAD) == 0 || off + hdr->sh_size <= ph->p_offset + ph->p_filesz)) {
          // A section without file data is placed by address, a loaded one by file offset. With
          // p_vaddr 0x1000, p_paddr 0x8000 and p_offset 0x200, loaded data at offset 0x280 gets
          // 0x8080, and an unloaded section at address 0x1400 gets 0x8400.
          if ((flags & SEC_LOAD) == 0)
            newsect->lma = ph->p_paddr + hdr->sh_addr - ph->p_vaddr;
          else
            newsect->lma = ph->p_paddr + off - ph->p_offset;
          // The search ends only when the addresses fit as well; otherwise the value stands until
          // a later segment fits better.
          if (hdr->sh_addr >= ph->p_vaddr && hdr->sh_addr + hdr->sh_size <= ph->p_vaddr + ph->p_memsz)
            break;
        }
      }
    }
  }

  // Copied again because the group and processor steps are handed hdr and may change it;
  // same_header compares the two copies later.
  elf_section_data(newsect)->this_hdr = *hdr;
  return true;
}

// Returns a string table's bytes, loading them on first use and keeping them in the header.
// Whichever way they are loaded, the table ends in NUL.
jorb_byte *jorb_elf_get_str_section(jorb *ajorb, unsigned int shindex) {
  Elf_Internal_Shdr *hdr = slot_header(ajorb, shindex);
  if (hdr == nullptr) {
    jorb_set_error(jorb_error_bad_value);
    return nullptr;
  }
  // The contents of these headers are kept in another form (member lists,
  // symbols read in); a damaged link naming one as a string table gets no
  // strings from it.
  if (hdr->sh_type == SHT_GROUP || hdr->sh_type == SHT_SYMTAB || hdr->sh_type == SHT_DYNSYM) {
    jorb_set_error(jorb_error_bad_value);
    return nullptr;
  }
  if (hdr->contents != nullptr) return hdr->contents;
  // A table that ends in NUL is used where it lies in a mapped file; no
  // string runs past it.
  if (hdr->sh_size != 0 && jorb_mapping_of(ajorb) != nullptr && elf_file_range_ok(ajorb, hdr->sh_offset, hdr->sh_size)) {
    const jorb_byte *in_place = _jorb_view_region(ajorb, hdr->sh_offset, hdr->sh_size);
    if (in_place != nullptr && in_place[hdr->sh_size - 1] == 0) {
      // These bytes belong to the file's mapping, not to the handle's memory.
      hdr->contents = const_cast<jorb_byte *>(in_place);
      return hdr->contents;
    }
  }
  // Else read with one byte more, always NUL, so no string runs past the table.
  auto size = jorb_checked_add<jorb_size_type>(hdr->sh_size, 1);
  // An sh_size of all ones would wrap to 0 when the NUL is added. The range test comes before the
  // allocation, so a false size costs no memory.
  if (!size || !elf_file_range_ok(ajorb, hdr->sh_offset, hdr->sh_size)) {
    jorb_set_error(jorb_error_file_truncated);
    return nullptr;
  }
  auto *buf = static_cast<jorb_byte *>(jorb_alloc(ajorb, *size));
  if (buf == nullptr) return nullptr;
  if (hdr->sh_size != 0 &&
      (jorb_seek(ajorb, hdr->sh_offset, SEEK_SET) != 0 ||
       jorb_bread(buf, hdr->sh_size, ajorb) != hdr->sh_size)) {
    // A read that failed in the system keeps that error; one that only came up short is reported
    // as a truncated file.
    if (jorb_get_error() != jorb_error_system_call) jorb_set_error(jorb_error_file_truncated);
    return nullptr;
  }
  buf[hdr->sh_size] = 0;
  // Stored only after a complete read, so a failure leaves the header untouched.
  hdr->contents = buf;
  return buf;
}

char *jorb_elf_string_from_elf_section(jorb *ajorb, unsigned int shindex, unsigned int strindex) {
  // Offset 0 is the empty name and is answered without a table, even when shindex is not valid.
  if (strindex == 0) return const_cast<char *>("");
  Elf_Internal_Shdr *hdr = slot_header(ajorb, shindex);
  if (hdr == nullptr) return nullptr;
  if (jorb_elf_get_str_section(ajorb, shindex) == nullptr) return nullptr;
  // A bad offset is reported but gives an empty string, not null, so one damaged name does not
  // reject the file.
  if (strindex >= hdr->sh_size) {
    unsigned int shstrndx = elf_elfheader(ajorb)->e_shstrndx;
    // Finding the name of the table calls this function again. The fixed ".shstrtab" ends that
    // recursion when the name table's own name offset is the bad one.
    const char *table_name =
        (shindex == shstrndx && strindex == hdr->sh_name)
            ? ".shstrtab"
            : jorb_elf_string_from_elf_section(ajorb, shstrndx, hdr->sh_name);
    (*_jorb_error_handler)(JORB_TEXT("%s: invalid string offset %u >= %lu for section `%s'"),
                           jorb_archive_filename(ajorb), strindex,
                           static_cast<unsigned long>(hdr->sh_size), table_name ? table_name : "");
    return const_cast<char *>("");
  }
  return reinterpret_cast<char *>(hdr->contents) + strindex;
}

// Finds a header by name without making its section. With duplicate names the lowest index wins.
Elf_Internal_Shdr *jorb_elf_find_section(jorb *ajorb, const char *name) {
  if (ajorb->tdata == nullptr || elf_elfsections(ajorb) == nullptr) return nullptr;
  unsigned int shstrndx = elf_elfheader(ajorb)->e_shstrndx;
  Elf_Internal_Shdr *strhdr = slot_header(ajorb, shstrndx);
  if (strhdr == nullptr) return nullptr;
  jorb_byte *shstrtab = jorb_elf_get_str_section(ajorb, shstrndx);
  if (shstrtab == nullptr) return nullptr;
  for (unsigned int i = 1; i < elf_numsections(ajorb); i = elf_next_index(i)) {
    Elf_Internal_Shdr *h = elf_elfsections(ajorb)[i];
    // A name offset past the table is skipped, as comparing it would read beyond the strings.
    if (h->sh_name >= strhdr->sh_size) continue;
    if (std::strcmp(reinterpret_cast<char *>(shstrtab) + h->sh_name, name) == 0) return h;
  }
  return nullptr;
}

// Null also means that the header exists but made no section, as with relocations attached to
// their target.
asection *jorb_section_from_elf_index(jorb *ajorb, unsigned int index) {
  if (index >= elf_numsections(ajorb)) return nullptr;
  return elf_elfsections(ajorb)[index]->jorb_section;
}

// Finds the section of a relocation's symbol through a cache of 32 entries chosen by r_symndx
// modulo 32, so symbols 5 and 37 push each other out.
asection *jorb_section_from_r_symndx(jorb *ajorb, sym_sec_cache *cache, asection *sec,
                                     unsigned long r_symndx) {
  unsigned int ent = r_symndx % 32;
  if (cache->ajorb != ajorb) {
    // The cache serves one handle at a time; ~0UL marks an empty entry.
    for (unsigned int i = 0; i < 32; i++) cache->indx[i] = ~0UL;
    cache->ajorb = ajorb;
  }
  if (cache->indx[ent] == r_symndx) return cache->sec[ent];

  elf_obj_tdata *t = elf_tdata(ajorb);
  Elf_Internal_Sym isym;
  if (jorb_elf_get_elf_syms(ajorb, &t->symtab_hdr, 1, r_symndx, &isym, nullptr, nullptr) == nullptr)
    return nullptr;
  // Written only once the symbol has been read, so a failed read leaves no false entry.
  cache->indx[ent] = r_symndx;
  cache->sec[ent] = sec;
  // Reserved values such as absolute or common name no header, so those symbols keep the caller's
  // section.
  if (isym.st_shndx < SHN_LORESERVE || isym.st_shndx > SHN_HIRESERVE) {
    asection *s = jorb_section_from_elf_index(ajorb, isym.st_shndx);
    if (s != nullptr) cache->sec[ent] = s;
  }
  return cache->sec[ent];
}

const Elf_Internal_Shdr elf_no_rel_hdr{};

// Made on first use in the memory of the section's owner; later calls return the same header. Null
// means out of memory.
Elf_Internal_Shdr *elf_rel_header_made(asection *sec) {
  jorb_elf_section_data *d = elf_section_data(sec);
  if (d->rel_hdr == nullptr)
    d->rel_hdr = static_cast<Elf_Internal_Shdr *>(jorb_zalloc(sec->owner, sizeof(Elf_Internal_Shdr)));
  return d->rel_hdr;
}

elf_line_lookup *elf_line_lookup_of(jorb *ajorb) {
  elf_obj_tdata *t = elf_tdata(ajorb);
  if (t->line_lookup == nullptr)
    t->line_lookup = static_cast<elf_line_lookup *>(jorb_zalloc(ajorb, sizeof(elf_line_lookup)));
  return t->line_lookup;
}

// Later calls return the header made by the first. Callers have to test for null before writing to
// it.
Elf_Internal_Shdr *elf_symtab_shndx_header_made(jorb *ajorb) {
  elf_obj_tdata *t = elf_tdata(ajorb);
  if (t->symtab_shndx_hdr == nullptr)
    t->symtab_shndx_hdr = static_cast<Elf_Internal_Shdr *>(jorb_zalloc(ajorb, sizeof(Elf_Internal_Shdr)));
  return t->symtab_shndx_hdr;
}

jorb_boolean _jorb_elf_new_section_hook(jorb *ajorb, asection *sec) {
  // A record already in place is kept, so a processor can attach a larger one of its own before
  // this runs.
  if (sec->used_by_jorb == nullptr) {
    sec->used_by_jorb = jorb_zalloc(ajorb, sizeof(jorb_elf_section_data));
    if (sec->used_by_jorb == nullptr) return false;
  }
  sec->use_rela_p = get_elf_backend_data(ajorb)->default_use_rela_p;
  return true;
}

// Makes sections from a program header. A segment larger in memory than in the file becomes two:
// index 2 of type "load" with p_filesz 0x300 and p_memsz 0x500 gives "load2a" with 0x300 bytes of
// contents and "load2b" of 0x200 bytes starting 0x300 higher.
jorb_boolean _jorb_elf_make_section_from_phdr(jorb *ajorb, Elf_Internal_Phdr *hdr, int index,
                                              const char *type_name) {
  bool split = hdr->p_memsz > 0 && hdr->p_filesz > 0 && hdr->p_memsz > hdr->p_filesz;
  char namebuf[64];
  std::snprintf(namebuf, sizeof namebuf, "%s%d%s", type_name, index, split ? "a" : "");
  std::size_t len = std::strlen(namebuf) + 1;
  // namebuf is local and reused for the second part, so the name is copied into the handle's
  // memory.
  auto *name = static_cast<char *>(jorb_alloc(ajorb, len));
  if (name == nullptr) return false;
  std::memcpy(name, namebuf, len);
  asection *newsect = jorb_make_section(ajorb, name);
  if (newsect == nullptr) return false;
  newsect->vma = hdr->p_vaddr;
  newsect->lma = hdr->p_paddr;
  newsect->_raw_size = hdr->p_filesz;
  newsect->filepos = static_cast<file_ptr>(hdr->p_offset);
  newsect->flags |= SEC_HAS_CONTENTS;
  if (hdr->p_type == PT_LOAD) {
    newsect->flags |= SEC_ALLOC | SEC_LOAD;
    if (hdr->p_flags & PF_X) newsect->flags |= SEC_CODE;
  }
  if ((hdr->p_flags & PF_W) == 0) newsect->flags |= SEC_READONLY;

  if (split) {
    std::snprintf(namebuf, sizeof namebuf, "%s%d%s", type_name, index, "b");
    len = std::strlen(namebuf) + 1;
    name = static_cast<char *>(jorb_alloc(ajorb, len));
    if (name == nullptr) return false;
    std::memcpy(name, namebuf, len);
    newsect = jorb_make_section(ajorb, name);
    if (newsect == nullptr) return false;
    newsect->vma = hdr->p_vaddr + hdr->p_filesz;
    newsect->lma = hdr->p_paddr + hdr->p_filesz;
    newsect->_raw_size = hdr->p_memsz - hdr->p_filesz;
    if (hdr->p_type == PT_LOAD) {
      // The second part takes up memory but has nothing in the file, so it gets neither SEC_LOAD
      // nor SEC_HAS_CONTENTS.
      newsect->flags |= SEC_ALLOC;
      if (hdr->p_flags & PF_X) newsect->flags |= SEC_CODE;
    }
    if ((hdr->p_flags & PF_W) == 0) newsect->flags |= SEC_READONLY;
  }
  return true;
}

jorb_boolean jorb_section_from_phdr(jorb *ajorb, Elf_Internal_Phdr *hdr, int index) {
  switch (hdr->p_type) {
    case PT_NULL:
      return _jorb_elf_make_section_from_phdr(ajorb, hdr, index, "null");
    case PT_LOAD:
      return _jorb_elf_make_section_from_phdr(ajorb, hdr, index, "load");
    case PT_DYNAMIC:
      return _jorb_elf_make_section_from_phdr(ajorb, hdr, index, "dynamic");
    case PT_INTERP:
      return _jorb_elf_make_section_from_phdr(ajorb, hdr, index, "interp");
    case PT_NOTE:
      // The section comes first, then the notes inside the segment are read; a failure in either
      // fails the segment.
      if (!_jorb_elf_make_section_from_phdr(ajorb, hdr, index, "note")) return false;
      return elfcore_read_notes(ajorb, static_cast<file_ptr>(hdr->p_offset), hdr->p_filesz);
    case PT_SHLIB:
      return _jorb_elf_make_section_from_phdr(ajorb, hdr, index, "shlib");
    case PT_PHDR:
      return _jorb_elf_make_section_from_phdr(ajorb, hdr, index, "phdr");
    case PT_GNU_EH_FRAME:
      return _jorb_elf_make_section_from_phdr(ajorb, hdr, index, "eh_frame_hdr");
    default: {
      // The processor's hook takes over types unknown here entirely; the plain "segment" name is
      // used only without one.
      const elf_backend_data *bed = get_elf_backend_data(ajorb);
      if (bed->elf_backend_section_from_phdr != nullptr)
        return (*bed->elf_backend_section_from_phdr)(ajorb, hdr, index);
      return _jorb_elf_make_section_from_phdr(ajorb, hdr, index, "segment");
    }
  }
}

// Returns the handle's dynamic headers, made on first use. As a reference it cannot report running
// out of memory.
elf_dynamic_headers &elf_dynamic_headers_of(jorb *ajorb) {
  elf_obj_tdata *t = elf_tdata(ajorb);
  if (t->dynamic_headers == nullptr)
    t->dynamic_headers = static_cast<elf_dynamic_headers *>(jorb_zalloc(ajorb, sizeof(elf_dynamic_headers)));
  if (t->dynamic_headers != nullptr) return *t->dynamic_headers;
  // Used when the allocation fails: each thread has its own, cleared on every call, so what is
  // written there is lost but touches no other handle.
  thread_local elf_dynamic_headers none;
  none = elf_dynamic_headers{};
  return none;
}

jorb_boolean jorb_elf_mkobject(jorb *ajorb) {
  auto *t = static_cast<elf_obj_tdata *>(jorb_zalloc(ajorb, sizeof(elf_obj_tdata)));
  if (t == nullptr) return false;
  // Zeroed memory would read as "counted, none found", so the count needs its own mark for not yet
  // counted.
  t->symtab_like_count = -1;
  ajorb->tdata = t;
  _jorb_elf_install_generic_hooks();
  return true;
}

jorb_boolean jorb_elf_mkcorefile(jorb *ajorb) {
  if (!jorb_elf_mkobject(ajorb)) return false;
  elf_tdata(ajorb)->core_file = true;
  return true;
}

jorb_boolean _jorb_elf_close_and_cleanup(jorb *ajorb) {
  // The format is tested before tdata is read as an object's ELF data. Clearing the pointer
  // afterwards keeps a second call from freeing the table again.
  if (ajorb->format == jorb_object && ajorb->tdata != nullptr && elf_tdata(ajorb)->strtab_ptr) {
    _jorb_elf_strtab_free(elf_tdata(ajorb)->strtab_ptr);
    elf_tdata(ajorb)->strtab_ptr = nullptr;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The library's generic per-handle queries, answered for ELF handles.

namespace {

// A handle without ELF data yet reads as 0 here, and the matching setter ignores it.
unsigned int gp_size_of(jorb *a) { return a->tdata ? elf_tdata(a)->gp_size : 0; }
void set_gp_size(jorb *a, unsigned int size) {
  if (a->tdata) elf_tdata(a)->gp_size = size;
}
jorb_vma gp_value_of(jorb *a) { return a->tdata ? elf_tdata(a)->gp : 0; }
void set_gp_value(jorb *a, jorb_vma v) {
  if (a->tdata) elf_tdata(a)->gp = v;
}
// Answered from the target's description, so no file needs to have been read.
int arch_size_of(jorb *a) { return get_elf_backend_data(a)->s->arch_size; }
int sign_extend_of(jorb *a) { return get_elf_backend_data(a)->sign_extend_vma; }

// Switches the header in memory to one of the target's machine codes: 0 is the main one, 1 and 2
// the alternatives. A code of 0 means that there is none, and the header stays as it was.
jorb_boolean alt_mach_code(jorb *a, int alternative) {
  if (a->tdata == nullptr) return false;
  const elf_backend_data *bed = get_elf_backend_data(a);
  int code;
  switch (alternative) {
    case 0:
      code = bed->elf_machine_code;
      break;
    case 1:
      code = bed->elf_machine_alt1;
      break;
    case 2:
      code = bed->elf_machine_alt2;
      break;
    default:
      return false;
  }
  if (code == 0) return false;
  elf_elfheader(a)->e_machine = static_cast<std::uint16_t>(code);
  return true;
}

jorb_boolean record_phdr(jorb *a, unsigned long type, jorb_boolean flags_valid, flagword flags,
                         jorb_boolean at_valid, jorb_vma at, jorb_boolean includes_filehdr,
                         jorb_boolean includes_phdrs, unsigned int count, asection **secs) {
  // A handle without ELF data has no segment map; the request is dropped and counts as a success.
  if (a->tdata == nullptr) return true;
  // The record ends in its section list, so its size depends on count.
  auto *m = static_cast<elf_segment_map *>(jorb_zalloc(a, elf_segment_map_size(count)));
  if (m == nullptr) return false;
  m->next = nullptr;
  m->p_type = static_cast<std::uint32_t>(type);
  m->p_flags = flags;
  m->p_paddr = at;
  m->p_flags_valid = flags_valid;
  m->p_paddr_valid = at_valid;
  m->includes_filehdr = includes_filehdr;
  m->includes_phdrs = includes_phdrs;
  m->count = count;
  if (count > 0) std::memcpy(m->sections, secs, count * sizeof(asection *));
  // Added at the end, so segments keep the order in which they were recorded.
  elf_segment_map **pm = &elf_tdata(a)->segment_map;
  while (*pm != nullptr) pm = &(*pm)->next;
  *pm = m;
  return true;
}

void sprintf_vma(jorb *a, char *buffer, jorb_vma value) {
  const elf_backend_data *bed = get_elf_backend_data(a);
  (bed->elf_backend_sprintf_vma ? bed->elf_backend_sprintf_vma : _jorb_elf_sprintf_vma)(a, buffer, value);
}
void fprintf_vma(jorb *a, void *stream, jorb_vma value) {
  const elf_backend_data *bed = get_elf_backend_data(a);
  (bed->elf_backend_fprintf_vma ? bed->elf_backend_fprintf_vma : _jorb_elf_fprintf_vma)(a, stream, value);
}

// What a reading keeps at most for each byte of the file: a section's
// records are about ten times its header's size.
constexpr jorb_size_type most_kept_per_byte = 16;

// The arena a reading of A as an object would fill, by the headers only; 0
// when A is not mapped or is no ELF file.  Nothing is recorded as an error.
jorb_size_type reading_bytes(jorb *a) {
  const jorb *owner = jorb_mapping_of(a);
  // A member of an archive starts at its origin within the mapping; any other file starts at 0.
  const ufile_ptr start = a->my_archive != nullptr ? a->origin : 0;
  // The start is compared with the map size before the subtraction, which would otherwise wrap
  // round.
  if (owner == nullptr || start > owner->map_size || owner->map_size - start < EI_NIDENT) return 0;
  const jorb_byte *ident = owner->map + start;
  if (ident[EI_MAG0] != ELFMAG0 || ident[EI_MAG1] != ELFMAG1 || ident[EI_MAG2] != ELFMAG2 || ident[EI_MAG3] != ELFMAG3)
    return 0;
  // The headers are read in the class and byte order of the handle's
  // target, which reads no file of another.
  const jorb_endian order = ident[EI_DATA] == ELFDATA2MSB ? JORB_ENDIAN_BIG : JORB_ENDIAN_LITTLE;
  if (a->xvec->header_byteorder != order || ident[EI_CLASS] != get_elf_backend_data(a)->s->elfclass) return 0;
  const ufile_ptr header = ident[EI_CLASS] == ELFCLASS32 ? Elf32::ehdr_size : Elf64::ehdr_size;
  // needs_of decodes the whole file header straight from the mapping, so all of it has to be
  // there.
  if (owner->map_size - start < header) return 0;
  // This is only an estimate, so whatever error needs_of sets on the way is replaced by the one
  // that stood before.
  const jorb_error_type kept = jorb_get_error();
  const jorb_size_type bytes =
      ident[EI_CLASS] == ELFCLASS32 ? needs_of<Elf32>(a, ident).bytes : needs_of<Elf64>(a, ident).bytes;
  jorb_set_error(kept);
  // Headers that claim more than the file holds are refused by the reading
  // itself; what it keeps is a few records for each header and symbol the
  // file really has.
  return std::min(bytes, most_kept_per_byte * static_cast<jorb_size_type>(owner->map_size - start));
}

const jorb_elf_generic_hooks elf_generic_hooks = {
    gp_size_of, set_gp_size, gp_value_of, set_gp_value, arch_size_of, sign_extend_of,
    alt_mach_code, record_phdr, sprintf_vma, fprintf_vma, reading_bytes,
};

}  // namespace

// Calling this again stores the same pointer, so each new object can do it. The release order lets
// a thread that loads the pointer with acquire see the finished table.
void _jorb_elf_install_generic_hooks() { _jorb_elf_hooks.store(&elf_generic_hooks, std::memory_order_release); }
