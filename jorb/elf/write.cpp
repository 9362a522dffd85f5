// Writing ELF files: the file header, a section header for every library
// section, section numbering, the layout done once before the first
// contents are written, and the closing write of relocations, tables and
// headers.
#include "jorb/elf/class.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace elf_class;

namespace {

// Also true when the two are equal, so a caller that needs text after the prefix checks the length
// itself.
bool name_starts(const char *name, const char *prefix) {
  return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

// The length test comes first so that name + n - k stays inside the name: a two-letter name
// against "str" gives n 2 and k 3 and is refused without a compare.
bool name_ends(const char *name, const char *suffix) {
  std::size_t n = std::strlen(name), k = std::strlen(suffix);
  return n >= k && std::strcmp(name + n - k, suffix) == 0;
}

// What adding a name returns on failure. Test it before narrowing the result to the unsigned int
// of sh_name, or the failure would pass for an ordinary index.
constexpr jorb_size_type strtab_failed = static_cast<jorb_size_type>(-1);

// Whether VALUE fits a field of the class: an ELF32 file cannot say where
// anything lies past 4 GiB, so such a file is refused, never written with
// its offsets cut short.
template <class C>
bool fits_class(std::uint64_t value) {
  // For ELF32, 0xffffffff still fits and 0x100000000 does not.
  return C::bits == 64 || value <= 0xffffffffu;
}

// Whether SIZE bytes at file position OFFSET can be written and said: file
// positions past what the library counts stop at its largest one.  A
// position never given (negative) is the writer's to refuse.
template <class C>
bool fits_file(file_ptr offset, std::uint64_t size) {
  constexpr file_ptr most = std::numeric_limits<file_ptr>::max();
  if (offset < 0) return true;
  // Comparing SIZE with the room left avoids an addition that could overflow. An offset equal to
  // the largest value is refused even for SIZE 0, as a position that stopped there no longer says
  // where the data lies.
  return offset < most && size <= static_cast<std::uint64_t>(most - offset) &&
         fits_class<C>(static_cast<std::uint64_t>(offset) + size);
}

// Tests the whole table before writing, so a refusal leaves the file untouched, then writes all
// entries at the current file position; the caller seeks first. Returns 0, or -1 on failure.
template <class C>
int write_out_phdrs(jorb *ajorb, const Elf_Internal_Phdr *phdr, unsigned int count) {
  // p_memsz is held only to the class limit, since a segment may take more memory than file, and
  // the extra part has no file position.
  for (unsigned int i = 0; i < count; i++)
    if (!fits_file<C>(static_cast<file_ptr>(phdr[i].p_offset), phdr[i].p_filesz) || !fits_class<C>(phdr[i].p_memsz)) {
      jorb_set_error(jorb_error_file_too_big);
      return -1;
    }
  std::vector<jorb_byte> buf(static_cast<std::size_t>(count) * C::phdr_size);
  for (unsigned int i = 0; i < count; i++)
    (C::bits == 32 ? jorb_elf32_swap_phdr_out : jorb_elf64_swap_phdr_out)(ajorb, &phdr[i],
                                                                          buf.data() + i * C::phdr_size);
  if (jorb_bwrite(buf.data(), buf.size(), ajorb) != buf.size()) return -1;
  return 0;
}

// Needs final offsets, sizes and links in all headers. Indexes are translated on copies, so the
// headers in memory keep the library's own numbering.
template <class C>
jorb_boolean write_shdrs_and_ehdr(jorb *ajorb) {
  Elf_Internal_Ehdr *i_ehdrp = elf_elfheader(ajorb);
  Elf_Internal_Shdr **i_shdrp = elf_elfsections(ajorb);

  bool fits = i_ehdrp->e_shoff <= static_cast<jorb_size_type>(std::numeric_limits<file_ptr>::max()) &&
              fits_file<C>(static_cast<file_ptr>(i_ehdrp->e_shoff), std::uint64_t{i_ehdrp->e_shnum} * C::shdr_size);
  // COUNT counts headers as the file does, while SLOT walks the array in memory and steps over the
  // reserved gap.
  for (unsigned int count = 0, slot = 0; fits && count < i_ehdrp->e_shnum; count++, slot = elf_next_index(slot)) {
    const Elf_Internal_Shdr &h = *i_shdrp[slot];
    // A NOBITS section takes no file space, so it counts as 0 bytes there, but its sh_size must
    // still fit the header field.
    fits = fits_class<C>(h.sh_size) && fits_file<C>(h.sh_offset, h.sh_type == SHT_NOBITS ? 0 : h.sh_size);
  }
  if (!fits) {
    jorb_set_error(jorb_error_file_too_big);
    return false;
  }

  // The file counts its headers without the reserved gap (e_shnum already
  // does); the name table's index and every link are put the file's way.
  Elf_Internal_Ehdr x_header = *i_ehdrp;
  x_header.e_shstrndx = elf_index_to_file(i_ehdrp->e_shstrndx);
  jorb_byte x_ehdr[C::ehdr_size];
  (C::bits == 32 ? jorb_elf32_swap_ehdr_out : jorb_elf64_swap_ehdr_out)(ajorb, &x_header, x_ehdr);
  if (jorb_seek(ajorb, 0, SEEK_SET) != 0 || jorb_bwrite(x_ehdr, sizeof x_ehdr, ajorb) != sizeof x_ehdr)
    return false;

  // The file header has 16-bit fields for these two, so ELF keeps values from SHN_LORESERVE
  // (0xff00) up in section header 0: 70000 headers put 70000 in its sh_size. This must precede the
  // loop that swaps header 0 out.
  if (x_header.e_shnum >= SHN_LORESERVE) i_shdrp[0]->sh_size = x_header.e_shnum;
  if (x_header.e_shstrndx >= SHN_LORESERVE) i_shdrp[0]->sh_link = x_header.e_shstrndx;

  std::vector<jorb_byte> buf(static_cast<std::size_t>(i_ehdrp->e_shnum) * C::shdr_size);
  unsigned int slot = 0;
  for (unsigned int count = 0; count < i_ehdrp->e_shnum; count++, slot = elf_next_index(slot)) {
    Elf_Internal_Shdr h = *i_shdrp[slot];
    // Header 0 is passed over because an sh_link stored above is already the file's index;
    // translating it again would shift it twice.
    if (slot != 0) {
      h.sh_link = elf_index_to_file(h.sh_link);
      // For other types sh_info is no section index, such as the definition count of
      // .gnu.version_d, and must go out unchanged.
      if (elf_info_is_index(h.sh_type, h.sh_flags)) h.sh_info = elf_index_to_file(h.sh_info);
    }
    (C::bits == 32 ? jorb_elf32_swap_shdr_out : jorb_elf64_swap_shdr_out)(ajorb, &h, buf.data() + count * C::shdr_size);
  }
  // e_shoff is unsigned and file positions are signed, so the range is tested before the cast.
  if (i_ehdrp->e_shoff > static_cast<jorb_size_type>(std::numeric_limits<file_ptr>::max()) ||
      jorb_seek(ajorb, static_cast<file_ptr>(i_ehdrp->e_shoff), SEEK_SET) != 0)
    return false;
  return jorb_bwrite(buf.data(), buf.size(), ajorb) == buf.size();
}

// The index of a named section of the output, 0 when there is none.
int index_of_named(jorb *ajorb, const char *name) {
  asection *s = jorb_get_section_by_name(ajorb, name);
  return s != nullptr ? elf_section_data(s)->this_idx : 0;
}

}  // namespace

int jorb_elf32_write_out_phdrs(jorb *a, const Elf_Internal_Phdr *p, unsigned int n) {
  return write_out_phdrs<Elf32>(a, p, n);
}
int jorb_elf64_write_out_phdrs(jorb *a, const Elf_Internal_Phdr *p, unsigned int n) {
  return write_out_phdrs<Elf64>(a, p, n);
}
jorb_boolean jorb_elf32_write_shdrs_and_ehdr(jorb *a) { return write_shdrs_and_ehdr<Elf32>(a); }
jorb_boolean jorb_elf64_write_shdrs_and_ehdr(jorb *a) { return write_shdrs_and_ehdr<Elf64>(a); }

// Must run before elf_fake_sections, which adds the section names to the table created here.
// Program header fields start at zero.
jorb_boolean prep_headers(jorb *ajorb) {
  const elf_backend_data *bed = get_elf_backend_data(ajorb);
  const elf_size_info *s = bed->s;
  elf_obj_tdata *t = elf_tdata(ajorb);
  Elf_Internal_Ehdr *i_ehdrp = elf_elfheader(ajorb);

  // In the handle's arena, so the table goes with the handle however the
  // handle ends (a failed write is ended without its clean-up step).
  t->strtab_ptr = _jorb_elf_strtab_init_in(ajorb);
  if (t->strtab_ptr == nullptr) return false;

  std::memset(i_ehdrp->e_ident, 0, EI_NIDENT);
  i_ehdrp->e_ident[EI_MAG0] = ELFMAG0;
  i_ehdrp->e_ident[EI_MAG1] = ELFMAG1;
  i_ehdrp->e_ident[EI_MAG2] = ELFMAG2;
  i_ehdrp->e_ident[EI_MAG3] = ELFMAG3;
  i_ehdrp->e_ident[EI_CLASS] = s->elfclass;
  i_ehdrp->e_ident[EI_DATA] = jorb_big_endian(ajorb) ? ELFDATA2MSB : ELFDATA2LSB;
  i_ehdrp->e_ident[EI_VERSION] = s->ev_current;

  // The order decides: a handle with both DYNAMIC and EXEC_P becomes ET_DYN, and the core format
  // counts only when neither flag is set.
  if (ajorb->flags & DYNAMIC)
    i_ehdrp->e_type = ET_DYN;
  else if (ajorb->flags & EXEC_P)
    i_ehdrp->e_type = ET_EXEC;
  else if (ajorb->format == jorb_core)
    i_ehdrp->e_type = ET_CORE;
  else
    i_ehdrp->e_type = ET_REL;

  // The generic back ends keep the machine a copy carried over from its
  // input (0 otherwise); every other back end writes its own.
  if (bed->elf_machine_code != EM_NONE)
    i_ehdrp->e_machine = jorb_get_arch(ajorb) == jorb_arch_unknown
                             ? EM_NONE
                             : static_cast<std::uint16_t>(bed->elf_machine_code);
  i_ehdrp->e_version = s->ev_current;
  i_ehdrp->e_ehsize = s->sizeof_ehdr;
  i_ehdrp->e_entry = jorb_get_start_address(ajorb);
  i_ehdrp->e_shentsize = s->sizeof_shdr;
  i_ehdrp->e_phoff = 0;
  i_ehdrp->e_phentsize = 0;
  i_ehdrp->e_phnum = 0;

  // These are entry indexes, not offsets. Each sh_name holds such an index until the last loop of
  // assign_section_numbers replaces it with the offset in the finished table.
  jorb_size_type a = _jorb_elf_strtab_add(t->strtab_ptr, ".symtab", false);
  jorb_size_type b = _jorb_elf_strtab_add(t->strtab_ptr, ".strtab", false);
  jorb_size_type c = _jorb_elf_strtab_add(t->strtab_ptr, ".shstrtab", false);
  if (a == strtab_failed || b == strtab_failed || c == strtab_failed) return false;
  t->symtab_hdr.sh_name = static_cast<unsigned int>(a);
  t->strtab_hdr.sh_name = static_cast<unsigned int>(b);
  t->shstrtab_hdr.sh_name = static_cast<unsigned int>(c);
  return true;
}

// Derives a section's header, and those of its relocations, from the library's flags and name. The
// failure flag is shared by the calls for all sections, so after one failure the rest return at
// once. Links and file positions are filled in by the later passes.
void elf_fake_sections(jorb *ajorb, asection *asect, void *failedptrarg) {
  auto *failedptr = static_cast<jorb_boolean *>(failedptrarg);
  if (*failedptr) return;
  const elf_backend_data *bed = get_elf_backend_data(ajorb);
  const elf_size_info *s = bed->s;
  elf_obj_tdata *t = elf_tdata(ajorb);
  Elf_Internal_Shdr *this_hdr = &elf_section_data(asect)->this_hdr;

  jorb_size_type name = _jorb_elf_strtab_add(t->strtab_ptr, asect->name, false);
  if (name == strtab_failed) {
    *failedptr = true;
    return;
  }
  this_hdr->sh_name = static_cast<unsigned int>(name);
  this_hdr->sh_flags = 0;
  // A section that takes no memory at run time keeps its address only if the caller set it
  // explicitly.
  this_hdr->sh_addr = ((asect->flags & SEC_ALLOC) != 0 || asect->user_set_vma) ? asect->vma : 0;
  this_hdr->sh_offset = 0;
  this_hdr->sh_size = asect->_raw_size;
  this_hdr->sh_link = 0;
  // The power is a base-two logarithm, so 4 gives 16. Shifting a 32-bit value by 32 or more is
  // undefined, so such powers are held at 0x80000000.
  this_hdr->sh_addralign = asect->alignment_power < 32 ? 1u << asect->alignment_power : 0x80000000u;
  this_hdr->jorb_section = asect;
  // Section bytes normally reach the file through _jorb_elf_set_section_contents. Null keeps the
  // closing write from writing this header's contents unless something attaches them later.
  this_hdr->contents = nullptr;

  // Names decide before flags do: the group and NOBITS tests are reached only by sections whose
  // name matches nothing in this chain.
  const char *n = asect->name;
  if (std::strcmp(n, ".dynstr") == 0) {
    this_hdr->sh_type = SHT_STRTAB;
  } else if (std::strcmp(n, ".hash") == 0) {
    this_hdr->sh_type = SHT_HASH;
    this_hdr->sh_entsize = s->sizeof_hash_entry;
  } else if (std::strcmp(n, ".dynsym") == 0) {
    this_hdr->sh_type = SHT_DYNSYM;
    this_hdr->sh_entsize = s->sizeof_sym;
  } else if (std::strcmp(n, ".dynamic") == 0) {
    this_hdr->sh_type = SHT_DYNAMIC;
    this_hdr->sh_entsize = s->sizeof_dyn;
  } else if (name_starts(n, ".rela") && bed->may_use_rela_p) {
    // Tested before .rel, because .rela.text starts with both prefixes.
    this_hdr->sh_type = SHT_RELA;
    this_hdr->sh_entsize = s->sizeof_rela;
  } else if (name_starts(n, ".rel") && bed->may_use_rel_p) {
    this_hdr->sh_type = SHT_REL;
    this_hdr->sh_entsize = s->sizeof_rel;
  } else if (std::strcmp(n, ".init_array") == 0) {
    this_hdr->sh_type = SHT_INIT_ARRAY;
  } else if (std::strcmp(n, ".fini_array") == 0) {
    this_hdr->sh_type = SHT_FINI_ARRAY;
  } else if (std::strcmp(n, ".preinit_array") == 0) {
    this_hdr->sh_type = SHT_PREINIT_ARRAY;
  } else if (name_starts(n, ".note")) {
    this_hdr->sh_type = SHT_NOTE;
  } else if (name_starts(n, ".stab") && name_ends(n, "str")) {
    this_hdr->sh_type = SHT_STRTAB;
  } else if (std::strcmp(n, ".gnu.version") == 0) {
    this_hdr->sh_type = SHT_GNU_versym;
    this_hdr->sh_entsize = 2;
  } else if (std::strcmp(n, ".gnu.version_d") == 0) {
    this_hdr->sh_type = SHT_GNU_verdef;
    this_hdr->sh_entsize = 0;
    // sh_info counts the version definitions. A value already present is kept, and must agree with
    // the handle's count when that is not 0.
    if (this_hdr->sh_info == 0)
      this_hdr->sh_info = t->cverdefs;
    else
      JORB_ASSERT(t->cverdefs == 0 || this_hdr->sh_info == t->cverdefs);
  } else if (std::strcmp(n, ".gnu.version_r") == 0) {
    this_hdr->sh_type = SHT_GNU_verneed;
    this_hdr->sh_entsize = 0;
    if (this_hdr->sh_info == 0)
      this_hdr->sh_info = t->cverrefs;
    else
      JORB_ASSERT(t->cverrefs == 0 || this_hdr->sh_info == t->cverrefs);
  } else if ((asect->flags & SEC_GROUP) != 0) {
    this_hdr->sh_type = SHT_GROUP;
    // A group's contents are 32-bit words: a flag word, then the members' section indexes.
    this_hdr->sh_entsize = 4;
  } else if (((asect->flags & SEC_ALLOC) != 0 && (asect->flags & (SEC_LOAD | SEC_HAS_CONTENTS)) == 0) ||
             (asect->flags & SEC_NEVER_LOAD) != 0) {
    // Memory with no bytes in the file, such as .bss. SEC_NEVER_LOAD leads here even when the
    // section is not allocated.
    this_hdr->sh_type = SHT_NOBITS;
  } else {
    this_hdr->sh_type = SHT_PROGBITS;
  }

  if (asect->flags & SEC_ALLOC) this_hdr->sh_flags |= SHF_ALLOC;
  if ((asect->flags & SEC_READONLY) == 0) this_hdr->sh_flags |= SHF_WRITE;
  if (asect->flags & SEC_CODE) this_hdr->sh_flags |= SHF_EXECINSTR;
  // The entry size becomes that of one mergeable item and replaces a size chosen by name above.
  if (asect->flags & SEC_MERGE) {
    this_hdr->sh_flags |= SHF_MERGE;
    this_hdr->sh_entsize = asect->entsize;
    if (asect->flags & SEC_STRINGS) this_hdr->sh_flags |= SHF_STRINGS;
  }
  if ((asect->flags & SEC_GROUP) == 0 && elf_group_name(asect) != nullptr) this_hdr->sh_flags |= SHF_GROUP;
  if (asect->flags & SEC_THREAD_LOCAL) {
    this_hdr->sh_flags |= SHF_TLS;
    // An empty thread-local section without contents takes its size from the furthest end among
    // its link orders: orders at 0 of size 8 and at 16 of size 4 give 20. A size found this way
    // has no file bytes behind it, hence NOBITS.
    if (asect->_raw_size == 0 && (asect->flags & SEC_HAS_CONTENTS) == 0) {
      this_hdr->sh_size = 0;
      for (jorb_link_order *o = asect->link_order_head; o != nullptr; o = o->next)
        if (this_hdr->sh_size < o->offset + o->size) this_hdr->sh_size = o->offset + o->size;
      if (this_hdr->sh_size != 0) this_hdr->sh_type = SHT_NOBITS;
    }
  }

  // Called after the generic choices so that the back end can override them, and before the
  // relocation headers, which copy SHF_GROUP from the result.
  if (bed->elf_backend_fake_sections != nullptr &&
      !(*bed->elf_backend_fake_sections)(ajorb, this_hdr, asect))
    *failedptr = true;

  if ((asect->flags & SEC_RELOC) != 0) {
    // The first relocation header follows use_rela_p and the second takes the opposite kind, so
    // one section can have both REL and RELA companions.
    Elf_Internal_Shdr *rel_hdr = elf_rel_header_made(asect);
    if (rel_hdr == nullptr || !_jorb_elf_init_reloc_shdr(ajorb, rel_hdr, asect, asect->use_rela_p))
      *failedptr = true;
    else if ((this_hdr->sh_flags & SHF_GROUP) != 0)
      rel_hdr->sh_flags |= SHF_GROUP;  // it is listed in its section's group
    // A link that also has relocations of the other kind for the section.
    Elf_Internal_Shdr *rel_hdr2 = elf_section_data(asect)->rel_hdr2;
    if (rel_hdr2 != nullptr && !_jorb_elf_init_reloc_shdr(ajorb, rel_hdr2, asect, !asect->use_rela_p))
      *failedptr = true;
    else if (rel_hdr2 != nullptr && (this_hdr->sh_flags & SHF_GROUP) != 0)
      rel_hdr2->sh_flags |= SHF_GROUP;
  }
}

// The order of the passes matters: number everything and reference the names in use, finalize the
// name table, build the header array, set links, then turn names into offsets. Links wait for
// complete numbering because a section may refer to one later in the list.
jorb_boolean assign_section_numbers(jorb *ajorb) {
  elf_obj_tdata *t = elf_tdata(ajorb);
  elf_strtab_hash *shstrtab = t->strtab_ptr;
  // References are counted afresh, so a name that was added but belongs to no numbered header,
  // such as .symtab in a file without symbols, ends up with none.
  _jorb_elf_strtab_clear_all_refs(shstrtab);

  unsigned int section_number = 1;
  // Hands out the current index and moves on, past the reserved range, whose numbers have special
  // meanings in ELF.
  auto take = [&] {
    unsigned int n = section_number;
    section_number = elf_next_index(section_number);
    return n;
  };

  for (asection *sec = ajorb->sections; sec; sec = sec->next) {
    jorb_elf_section_data *d = elf_section_data(sec);
    d->this_idx = static_cast<int>(take());
    sec->target_index = d->this_idx;
    _jorb_elf_strtab_addref(shstrtab, d->this_hdr.sh_name);
    // Relocations are numbered right after their section: .text with one relocation header, then a
    // plain .data, gives .text 1, its relocations 2 and .data 3. Index 0 stands for none.
    if ((sec->flags & SEC_RELOC) == 0) {
      d->rel_idx = 0;
    } else {
      d->rel_idx = static_cast<int>(take());
      _jorb_elf_strtab_addref(shstrtab, elf_rel_header(d).sh_name);
    }
    if (d->rel_hdr2 != nullptr) {
      d->rel_idx2 = static_cast<int>(take());
      _jorb_elf_strtab_addref(shstrtab, d->rel_hdr2->sh_name);
    } else {
      d->rel_idx2 = 0;
    }
  }

  // The library's own tables follow all sections; in the example above .shstrtab gets 4, .symtab 5
  // and .strtab 6.
  t->shstrtab_section = take();
  elf_elfheader(ajorb)->e_shstrndx = t->shstrtab_section;
  _jorb_elf_strtab_addref(shstrtab, t->shstrtab_hdr.sh_name);

  if (jorb_get_symcount(ajorb) > 0) {
    t->symtab_section = take();
    _jorb_elf_strtab_addref(shstrtab, t->symtab_hdr.sh_name);
    // The limit is 0xfefe, and section_number is the index .strtab would take next. From 0xfeff
    // on, a .symtab_shndx table is added to carry section indexes too large for a symbol's 16-bit
    // field.
    if (section_number > ((SHN_LORESERVE - 2) & SHN_HIRESERVE)) {
      t->symtab_shndx_section = take();
      jorb_size_type n = _jorb_elf_strtab_add(shstrtab, ".symtab_shndx", false);
      if (n == strtab_failed) return false;
      Elf_Internal_Shdr *shndx_hdr = elf_symtab_shndx_header_made(ajorb);
      if (shndx_hdr == nullptr) return false;
      shndx_hdr->sh_name = static_cast<unsigned int>(n);
    }
    t->strtab_section = take();
    _jorb_elf_strtab_addref(shstrtab, t->strtab_hdr.sh_name);
  }

  // Offsets and the table's size are settled only here, so every name must be added and referenced
  // before this call.
  _jorb_elf_strtab_finalize(shstrtab);
  t->shstrtab_hdr.sh_size = _jorb_elf_strtab_size(shstrtab);

  t->num_elf_sections = section_number;
  Elf_Internal_Ehdr *ehdr = elf_elfheader(ajorb);
  ehdr->e_shnum = section_number;
  // The file's count leaves out the reserved range, while num_elf_sections keeps it because it
  // bounds the array in memory.
  if (section_number > SHN_LORESERVE) ehdr->e_shnum -= SHN_LORESERVE_SKIP;

  // Zeroed, so that slots of the reserved range stay null and the last loop can recognize them.
  auto **i_shdrp = static_cast<Elf_Internal_Shdr **>(
      jorb_zalloc(ajorb, static_cast<jorb_size_type>(section_number) * sizeof(Elf_Internal_Shdr *)));
  if (i_shdrp == nullptr) return false;
  i_shdrp[0] = static_cast<Elf_Internal_Shdr *>(jorb_zalloc(ajorb, sizeof(Elf_Internal_Shdr)));
  if (i_shdrp[0] == nullptr) {
    jorb_release(ajorb, i_shdrp);
    return false;
  }
  t->elf_sect_ptr = i_shdrp;

  i_shdrp[t->shstrtab_section] = &t->shstrtab_hdr;
  if (jorb_get_symcount(ajorb) > 0) {
    i_shdrp[t->symtab_section] = &t->symtab_hdr;
    // Must agree with the test made during numbering. There, 0xfefe ends in a count of 0xfeff and
    // no extra table, while 0xfeff takes two more indexes and ends above 0xff00.
    if (section_number > SHN_LORESERVE) {
      Elf_Internal_Shdr *shndx_hdr = elf_symtab_shndx_header_made(ajorb);
      if (shndx_hdr == nullptr) return false;
      i_shdrp[t->symtab_shndx_section] = shndx_hdr;
      shndx_hdr->sh_link = t->symtab_section;
    }
    i_shdrp[t->strtab_section] = &t->strtab_hdr;
    t->symtab_hdr.sh_link = t->strtab_section;
  }

  for (asection *sec = ajorb->sections; sec; sec = sec->next) {
    jorb_elf_section_data *d = elf_section_data(sec);
    i_shdrp[d->this_idx] = &d->this_hdr;
    if (d->rel_idx != 0) i_shdrp[d->rel_idx] = d->rel_hdr;
    if (d->rel_idx2 != 0) i_shdrp[d->rel_idx2] = d->rel_hdr2;

    // For a relocation header, sh_link names the symbol table and sh_info the section the
    // relocations apply to.
    if (d->rel_idx != 0) {
      d->rel_hdr->sh_link = t->symtab_section;
      d->rel_hdr->sh_info = static_cast<std::uint32_t>(d->this_idx);
    }
    if (d->rel_idx2 != 0) {
      d->rel_hdr2->sh_link = t->symtab_section;
      d->rel_hdr2->sh_info = static_cast<std::uint32_t>(d->this_idx);
    }

    // This is for library sections whose own type needs a link, such as .dynsym or .rela.plt, not
    // for the relocation headers handled just above.
    switch (d->this_hdr.sh_type) {
      case SHT_REL:
      case SHT_RELA: {
        d->this_hdr.sh_link = static_cast<std::uint32_t>(index_of_named(ajorb, ".dynsym"));
        // Cutting off .rel or .rela leaves the name of the target section: .rela.plt gives .plt.
        // Without such a section sh_info becomes 0.
        std::size_t skip = d->this_hdr.sh_type == SHT_REL ? 4 : 5;
        if (std::strlen(sec->name) > skip)
          d->this_hdr.sh_info = static_cast<std::uint32_t>(index_of_named(ajorb, sec->name + skip));
        break;
      }
      case SHT_STRTAB:
        // The link is set on the other section: .stabstr without its last three letters is .stab,
        // whose sh_link receives this index. A missing entry size becomes 4 bytes plus two
        // addresses, so 12 with 32-bit addresses and 20 with 64-bit ones.
        if (name_starts(sec->name, ".stab") && name_ends(sec->name, "str")) {
          std::size_t len = std::strlen(sec->name);
          std::vector<char> base(sec->name, sec->name + len - 3);
          base.push_back('\0');
          asection *s = jorb_get_section_by_name(ajorb, base.data());
          if (s != nullptr) {
            Elf_Internal_Shdr *h = &elf_section_data(s)->this_hdr;
            h->sh_link = static_cast<std::uint32_t>(d->this_idx);
            if (h->sh_entsize == 0) h->sh_entsize = 4 + 2 * jorb_arch_bits_per_address(ajorb) / 8;
          }
        }
        break;
      case SHT_DYNAMIC:
      case SHT_DYNSYM:
      case SHT_GNU_verneed:
      case SHT_GNU_verdef:
        d->this_hdr.sh_link = static_cast<std::uint32_t>(index_of_named(ajorb, ".dynstr"));
        break;
      case SHT_HASH:
      case SHT_GNU_versym:
        d->this_hdr.sh_link = static_cast<std::uint32_t>(index_of_named(ajorb, ".dynsym"));
        break;
      case SHT_GROUP:
        d->this_hdr.sh_link = t->symtab_section;
        break;
      default:
        break;
    }
  }

  // Converts each name exactly once; a second pass would take an offset for an entry index.
  // Reserved slots share header 0, which leaves no null pointer in the array.
  for (unsigned int secn = 1; secn < section_number; ++secn) {
    if (i_shdrp[secn] == nullptr)
      i_shdrp[secn] = i_shdrp[0];
    else
      i_shdrp[secn]->sh_name =
          static_cast<unsigned int>(_jorb_elf_strtab_offset(shstrtab, i_shdrp[secn]->sh_name));
  }
  return true;
}

// Places one header and returns the position after it, so callers lay out a file by passing each
// result to the next call. The library section's filepos is kept equal to sh_offset.
file_ptr _jorb_elf_assign_file_position_for_section(Elf_Internal_Shdr *i_shdrp, file_ptr offset,
                                                    jorb_boolean align) {
  if (align && i_shdrp->sh_addralign > 1 && offset >= 0) {
    jorb_vma al = i_shdrp->sh_addralign;
    jorb_vma o = static_cast<jorb_vma>(offset);
    // The outer remainder makes an aligned offset move by 0: with alignment 16, 0x105 moves by 11
    // to 0x110, and 0x110 stays.
    offset = elf_advance(offset, (al - o % al) % al);
  }
  i_shdrp->sh_offset = offset;
  if (i_shdrp->jorb_section != nullptr) i_shdrp->jorb_section->filepos = offset;
  // A NOBITS section gets a position but takes no room, so the next section may start at the same
  // place.
  if (i_shdrp->sh_type != SHT_NOBITS) offset = elf_advance(offset, i_shdrp->sh_size);
  return offset;
}

// Places the relocation headers still marked -1, starting after everything laid out so far.
// Relocation sections that already have a position keep it.
void _jorb_elf_assign_file_positions_for_relocs(jorb *ajorb) {
  elf_obj_tdata *t = elf_tdata(ajorb);
  file_ptr off = t->next_file_pos;
  for (unsigned int i = 1; i < elf_numsections(ajorb); i = elf_next_index(i)) {
    Elf_Internal_Shdr *shdrp = elf_elfsections(ajorb)[i];
    if ((shdrp->sh_type == SHT_REL || shdrp->sh_type == SHT_RELA) && shdrp->sh_offset == -1)
      off = _jorb_elf_assign_file_position_for_section(shdrp, off, true);
  }
  t->next_file_pos = off;
}

// Does its work once; after a success, repeated calls return at once. Section sizes and the list
// of sections must be settled before it runs.
jorb_boolean _jorb_elf_compute_section_file_positions(jorb *ajorb, jorb_link_info *link_info) {
  if (ajorb->output_has_begun) return true;
  const elf_backend_data *bed = get_elf_backend_data(ajorb);
  elf_obj_tdata *t = elf_tdata(ajorb);

  if (bed->elf_backend_begin_write_processing != nullptr)
    (*bed->elf_backend_begin_write_processing)(ajorb, link_info);
  if (!prep_headers(ajorb)) return false;
  if (bed->elf_backend_post_process_headers != nullptr)
    (*bed->elf_backend_post_process_headers)(ajorb, link_info);

  jorb_boolean failed = false;
  for (asection *s = ajorb->sections; s; s = s->next) elf_fake_sections(ajorb, s, &failed);
  if (failed) return false;
  if (!assign_section_numbers(ajorb)) return false;

  jorb_strtab_hash *strtab = nullptr;
  // Only a write without a linker takes symbols from the handle. It has to follow the numbering,
  // as an ELF symbol names its section by index.
  if (link_info == nullptr && jorb_get_symcount(ajorb) > 0 &&
      !swap_out_syms(ajorb, &strtab, (ajorb->flags & (EXEC_P | DYNAMIC)) == 0))
    return false;

  // Clearing the pointer lets this run again after the table is gone, as happens at the end of a
  // successful write with symbols.
  auto free_strtab = [&] {
    if (strtab != nullptr) _jorb_stringtab_free(strtab);
    strtab = nullptr;
  };
  if (link_info == nullptr) {
    for (asection *s = ajorb->sections; s; s = s->next) jorb_elf_set_group_contents(ajorb, s, &failed);
    if (failed) {
      free_strtab();
      return false;
    }
  }

  // sh_name is not touched here, because numbering has already stored its final offset. The size
  // must be known before positions are assigned.
  Elf_Internal_Shdr *shstrtab_hdr = &t->shstrtab_hdr;
  shstrtab_hdr->sh_type = SHT_STRTAB;
  shstrtab_hdr->sh_flags = 0;
  shstrtab_hdr->sh_addr = 0;
  shstrtab_hdr->sh_size = _jorb_elf_strtab_size(t->strtab_ptr);
  shstrtab_hdr->sh_entsize = 0;
  shstrtab_hdr->sh_link = 0;
  shstrtab_hdr->sh_info = 0;
  shstrtab_hdr->sh_addralign = 1;

  if (!assign_file_positions_except_relocs(ajorb)) {
    free_strtab();
    return false;
  }

  // The symbol tables go after what has been placed so far, and .symtab_shndx gets a position only
  // if it has contents. The symbol names are written at once, since STRTAB is freed before this
  // function returns.
  if (link_info == nullptr && jorb_get_symcount(ajorb) > 0) {
    file_ptr off = t->next_file_pos;
    off = _jorb_elf_assign_file_position_for_section(&t->symtab_hdr, off, true);
    if (elf_symtab_shndx_header(ajorb).sh_size != 0)
      off = _jorb_elf_assign_file_position_for_section(t->symtab_shndx_hdr, off, true);
    off = _jorb_elf_assign_file_position_for_section(&t->strtab_hdr, off, true);
    t->next_file_pos = off;
    if (jorb_seek(ajorb, t->strtab_hdr.sh_offset, SEEK_SET) != 0 || !_jorb_stringtab_emit(ajorb, strtab)) {
      free_strtab();
      return false;
    }
    free_strtab();
  }
  free_strtab();
  // Set only after every step succeeded, so a failed layout is not taken for a finished one.
  ajorb->output_has_begun = true;
  return true;
}

// The first call fixes the layout of the whole file, even when COUNT is 0.
jorb_boolean _jorb_elf_set_section_contents(jorb *ajorb, asection *section, const void *location,
                                            file_ptr offset, jorb_size_type count) {
  if (!ajorb->output_has_begun && !_jorb_elf_compute_section_file_positions(ajorb, nullptr)) return false;
  Elf_Internal_Shdr *hdr = &elf_section_data(section)->this_hdr;
  if (count == 0) return true;
  // The checked addition keeps an extreme OFFSET from wrapping to another place in the file. A
  // negative sh_offset means the section has no position, which is refused as a bad value.
  auto pos = jorb_checked_add<file_ptr>(hdr->sh_offset, offset);
  if (hdr->sh_offset < 0 || !pos) {
    jorb_set_error(jorb_error_bad_value);
    return false;
  }
  if (jorb_seek(ajorb, *pos, SEEK_SET) != 0) return false;
  return jorb_bwrite(location, count, ajorb) == count;
}

// Finishes the file. Relocations are converted first, then given positions, then written along
// with other attached contents; the headers go last because they record the results.
jorb_boolean _jorb_elf_write_object_contents(jorb *ajorb) {
  const elf_backend_data *bed = get_elf_backend_data(ajorb);
  elf_obj_tdata *t = elf_tdata(ajorb);
  // A file whose sections never had contents set reaches this point without a layout, so it is
  // made here.
  if (!ajorb->output_has_begun && !_jorb_elf_compute_section_file_positions(ajorb, nullptr)) return false;

  jorb_boolean failed = false;
  for (asection *s = ajorb->sections; s; s = s->next) {
    // Relocations a caller flagged but never gave cannot be written.
    if ((s->flags & SEC_RELOC) != 0 && s->reloc_count != 0 && s->orelocation == nullptr) {
      jorb_set_error(jorb_error_bad_value);
      return false;
    }
    bed->s->write_relocs(ajorb, s, &failed);
  }
  if (failed) return false;
  _jorb_elf_assign_file_positions_for_relocs(ajorb);

  Elf_Internal_Shdr **i_shdrp = elf_elfsections(ajorb);
  for (unsigned int count = 1; count < elf_numsections(ajorb); count = elf_next_index(count)) {
    Elf_Internal_Shdr *h = i_shdrp[count];
    // The hook runs before the contents test, so bytes it attaches to the header are written too.
    if (bed->elf_backend_section_processing != nullptr) (*bed->elf_backend_section_processing)(ajorb, h);
    if (h->contents != nullptr) {
      if (h->sh_offset < 0 || jorb_seek(ajorb, h->sh_offset, SEEK_SET) != 0 ||
          jorb_bwrite(h->contents, h->sh_size, ajorb) != h->sh_size)
        return false;
    }
  }

  // The section names live in the string table object, not in the header's contents, so the loop
  // above did not write them.
  if (jorb_seek(ajorb, t->shstrtab_hdr.sh_offset, SEEK_SET) != 0 ||
      !_jorb_elf_strtab_emit(ajorb, t->strtab_ptr))
    return false;

  // The back end's last chance to adjust headers before they are written.
  if (bed->elf_backend_final_write_processing != nullptr)
    (*bed->elf_backend_final_write_processing)(ajorb, t->linker);
  return bed->s->write_shdrs_and_ehdr(ajorb);
}

jorb_boolean _jorb_elf_write_corefile_contents(jorb *ajorb) { return _jorb_elf_write_object_contents(ajorb); }

// The room that headers take at the start of the file. A relocatable file counts no program
// headers. Otherwise a recorded size of 0 means not yet known and is computed: ELF64 with two
// program headers gives 64 + 2 * 56 = 176.
int _jorb_elf_sizeof_headers(jorb *ajorb, jorb_boolean relocatable) {
  const elf_size_info *s = get_elf_backend_data(ajorb)->s;
  int ret = s->sizeof_ehdr;
  if (!relocatable && ajorb->tdata != nullptr) {
    jorb_size_type phdr_size = elf_tdata(ajorb)->program_header_size;
    if (phdr_size == 0) phdr_size = get_program_header_size(ajorb);
    ret += static_cast<int>(phdr_size);
  }
  return ret;
}
