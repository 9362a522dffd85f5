// Recognising a COFF file and making its sections from the section headers,
// the private data of a COFF handle, and the hooks every COFF section gets.
#include "jorb/coff/libcoff.h"

#include <cstring>
#include <vector>

namespace {

struct coff_section_alignment_entry {
  const char *name;
  unsigned int comparison_length;  // all ones: the whole name
  unsigned int default_alignment_min;
  unsigned int default_alignment_max;
  unsigned int alignment_power;
};

constexpr unsigned int COFF_WHOLE_NAME = ~0u;
constexpr unsigned int COFF_ALIGNMENT_FIELD_EMPTY = ~0u;

constexpr coff_section_alignment_entry coff_section_alignment_table[] = {
    {".stabstr", 8, 1, COFF_ALIGNMENT_FIELD_EMPTY, 0},
    {".stab", 5, 3, COFF_ALIGNMENT_FIELD_EMPTY, 2},
    {".ctors", COFF_WHOLE_NAME, 3, COFF_ALIGNMENT_FIELD_EMPTY, 2},
    {".dtors", COFF_WHOLE_NAME, 3, COFF_ALIGNMENT_FIELD_EMPTY, 2},
};

void coff_set_custom_section_alignment(jorb *ajorb, asection *section,
                                       const coff_section_alignment_entry *table, unsigned int table_size) {
  unsigned int default_alignment = coff_backend_info(ajorb)->_jorb_coff_default_section_alignment_power;
  unsigned int i = 0;
  for (; i < table_size; i++) {
    const char *secname = section->name;
    if (table[i].comparison_length == COFF_WHOLE_NAME ? std::strcmp(table[i].name, secname) == 0
                                                      : std::strncmp(table[i].name, secname,
                                                                     table[i].comparison_length) == 0)
      break;
  }
  if (i >= table_size) return;
  if (table[i].default_alignment_min != COFF_ALIGNMENT_FIELD_EMPTY &&
      default_alignment < table[i].default_alignment_min)
    return;
  if (table[i].default_alignment_max != COFF_ALIGNMENT_FIELD_EMPTY &&
      default_alignment > table[i].default_alignment_max)
    return;
  section->alignment_power = table[i].alignment_power;
}

bool name_is(const char *name, const char *what) { return std::strcmp(name, what) == 0; }
bool name_begins(const char *name, const char *prefix) {
  return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

jorb_boolean make_a_section_from_file(jorb *ajorb, internal_scnhdr *hdr, unsigned int target_index) {
  const jorb_coff_backend_data *bd = coff_backend_info(ajorb);
  char *name = static_cast<char *>(jorb_alloc(ajorb, SCNNMLEN + 1));
  if (name == nullptr) return false;
  std::memcpy(name, hdr->s_name, SCNNMLEN);
  name[SCNNMLEN] = '\0';

  asection *sec = jorb_make_section_anyway(ajorb, name);
  if (sec == nullptr) return false;
  sec->vma = hdr->s_vaddr;
  sec->lma = hdr->s_paddr;
  sec->_raw_size = hdr->s_size;
  sec->filepos = static_cast<file_ptr>(hdr->s_scnptr);
  sec->rel_filepos = static_cast<file_ptr>(hdr->s_relptr);
  sec->reloc_count = hdr->s_nreloc;
  sec->userdata = nullptr;
  sec->target_index = static_cast<int>(target_index);
  bd->_jorb_set_alignment_hook(ajorb, sec, hdr);

  flagword flags;
  jorb_boolean result = bd->_jorb_styp_to_sec_flags_hook(ajorb, hdr, name, sec, &flags);
  sec->flags = flags;
  if (hdr->s_nlnno != 0 && (flags & SEC_COFF_SHARED_LIBRARY) == 0) {
    jorb_section_extras *lines = jorb_section_extras_of(sec);
    if (lines == nullptr) return false;
    lines->line_filepos = static_cast<file_ptr>(hdr->s_lnnoptr);
    lines->lineno_count = hdr->s_nlnno;
  }
  if (hdr->s_nreloc != 0) sec->flags |= SEC_RELOC;
  if (hdr->s_scnptr != 0) sec->flags |= SEC_HAS_CONTENTS;
  return result;
}

}  // namespace

jorb_boolean styp_to_sec_flags(jorb *, const void *hdr_in, const char *name, asection *, flagword *flags_ptr) {
  const auto *hdr = static_cast<const internal_scnhdr *>(hdr_in);
  long styp_flags = hdr->s_flags;
  flagword sec_flags = 0;

  if (styp_flags & STYP_NOLOAD) sec_flags |= SEC_NEVER_LOAD;
  const bool shared = (styp_flags & STYP_NOLOAD) != 0;

  if (styp_flags & STYP_TEXT) {
    sec_flags |= shared ? SEC_CODE | SEC_COFF_SHARED_LIBRARY : SEC_CODE | SEC_LOAD | SEC_ALLOC;
  } else if (styp_flags & STYP_DATA) {
    sec_flags |= shared ? SEC_DATA | SEC_COFF_SHARED_LIBRARY : SEC_DATA | SEC_LOAD | SEC_ALLOC;
  } else if (styp_flags & STYP_BSS) {
    sec_flags |= shared ? SEC_ALLOC | SEC_COFF_SHARED_LIBRARY : SEC_ALLOC;
  } else if (styp_flags & STYP_INFO) {
    sec_flags |= SEC_DEBUGGING;
  } else if (styp_flags & STYP_PAD) {
    sec_flags = 0;
  } else if (name_is(name, ".text")) {
    sec_flags |= shared ? SEC_CODE | SEC_COFF_SHARED_LIBRARY : SEC_CODE | SEC_LOAD | SEC_ALLOC;
  } else if (name_is(name, ".data")) {
    sec_flags |= shared ? SEC_DATA | SEC_COFF_SHARED_LIBRARY : SEC_DATA | SEC_LOAD | SEC_ALLOC;
  } else if (name_is(name, ".bss")) {
    sec_flags |= shared ? SEC_ALLOC | SEC_COFF_SHARED_LIBRARY : SEC_ALLOC;
  } else if (name_begins(name, ".debug") || name_is(name, ".comment") || name_begins(name, ".stab")) {
    sec_flags |= SEC_DEBUGGING;
  } else if (name_is(name, ".lib")) {
    // A shared library's list: no flags of its own.
  } else {
    sec_flags |= SEC_ALLOC | SEC_LOAD;
  }

  if ((styp_flags & STYP_LIT) == STYP_LIT) sec_flags = SEC_LOAD | SEC_ALLOC | SEC_READONLY;

  if (flags_ptr == nullptr) return false;
  *flags_ptr = sec_flags;
  return true;
}

void coff_set_alignment_hook_none(jorb *, asection *, const void *) {}

jorb_boolean coff_symname_in_debug_none(jorb *, const internal_syment *) { return false; }

unsigned int coff_reloc_type_from_howto(jorb *, const reloc_howto_type *howto) { return howto->type; }

jorb_boolean coff_mkobject(jorb *ajorb) {
  auto *coff = static_cast<coff_tdata *>(jorb_zalloc(ajorb, sizeof(coff_tdata)));
  if (coff == nullptr) return false;
  ajorb->tdata = coff;
  coff->relocbase = 0;
  return true;
}

void *coff_mkobject_hook(jorb *ajorb, const void *filehdr, const void *) {
  const auto *f = static_cast<const internal_filehdr *>(filehdr);
  const jorb_coff_backend_data *bd = coff_backend_info(ajorb);
  if (!coff_mkobject(ajorb)) return nullptr;
  coff_tdata *coff = coff_data(ajorb);
  coff->sym_filepos = static_cast<file_ptr>(f->f_symptr);
  coff->local_n_btmask = N_BTMASK;
  coff->local_n_btshft = N_BTSHFT;
  coff->local_n_tmask = N_TMASK;
  coff->local_n_tshift = N_TSHIFT;
  coff->local_symesz = bd->_jorb_symesz;
  coff->local_auxesz = bd->_jorb_auxesz;
  coff->local_linesz = bd->_jorb_linesz;
  coff->timestamp = f->f_timdat;
  coff->raw_syment_count = f->f_nsyms;
  coff->conv_table_size = f->f_nsyms;
  return coff;
}

jorb_boolean coff_new_section_hook(jorb *ajorb, asection *section) {
  const jorb_coff_backend_data *bd = coff_backend_info(ajorb);
  section->alignment_power = bd->_jorb_coff_default_section_alignment_power;

  // Room for the section symbol's aux entries when it is written.
  asymbol *symbol = jorb_section_symbol(section);
  if (symbol == nullptr) return false;
  auto *native = static_cast<combined_entry_type *>(jorb_zalloc(ajorb, 10 * sizeof(combined_entry_type)));
  if (native == nullptr) return false;
  native->u.syment.n_type = T_NULL;
  native->u.syment.n_sclass = C_STAT;
  coffsymbol(symbol)->native = native;

  coff_set_custom_section_alignment(ajorb, section, coff_section_alignment_table,
                                    sizeof coff_section_alignment_table / sizeof coff_section_alignment_table[0]);
  return true;
}

const jorb_target *coff_real_object_p(jorb *ajorb, unsigned int nscns, internal_filehdr *internal_f,
                                      internal_aouthdr *internal_a) {
  const jorb_coff_backend_data *bd = coff_backend_info(ajorb);
  jorb_preserve preserve;
  preserve.marker = jorb_alloc(ajorb, 1);
  if (preserve.marker == nullptr || !jorb_preserve_save(ajorb, &preserve)) return nullptr;
  const jorb_vma ostart = ajorb->start_address;
  const unsigned int osymcount = ajorb->symcount;

  auto fail = [&]() -> const jorb_target * {
    jorb_preserve_restore(ajorb, &preserve);
    ajorb->start_address = ostart;
    ajorb->symcount = osymcount;
    return nullptr;
  };

  if ((internal_f->f_flags & F_RELFLG) == 0) ajorb->flags |= HAS_RELOC;
  if (internal_f->f_flags & F_EXEC) ajorb->flags |= EXEC_P | D_PAGED;
  if ((internal_f->f_flags & F_LNNO) == 0) ajorb->flags |= HAS_LINENO;
  if ((internal_f->f_flags & F_LSYMS) == 0) ajorb->flags |= HAS_LOCALS;
  // A negative count is no count; reading the table reports it.
  ajorb->symcount = internal_f->f_nsyms > 0 ? static_cast<unsigned int>(internal_f->f_nsyms) : 0;
  if (internal_f->f_nsyms != 0) ajorb->flags |= HAS_SYMS;
  ajorb->start_address = internal_a != nullptr ? internal_a->entry : 0;

  void *tdata = bd->_jorb_coff_mkobject_hook(ajorb, internal_f, internal_a);
  if (tdata == nullptr) return fail();
  ajorb->tdata = tdata;

  jorb_size_type readsize = static_cast<jorb_size_type>(nscns) * bd->_jorb_scnhsz;
  jorb_byte *external_sections = nullptr;
  if (readsize != 0) {
    external_sections = _jorb_alloc_and_read(
        ajorb, static_cast<file_ptr>(bd->_jorb_filhsz + internal_f->f_opthdr), readsize);
    if (external_sections == nullptr) return fail();
  }

  if (!bd->_jorb_coff_set_arch_mach_hook(ajorb, internal_f)) return fail();

  for (unsigned int i = 0; i < nscns; i++) {
    internal_scnhdr tmp{};
    bd->_jorb_coff_swap_scnhdr_in(ajorb, external_sections + static_cast<std::size_t>(i) * bd->_jorb_scnhsz, &tmp);
    if (!make_a_section_from_file(ajorb, &tmp, i + 1)) return fail();
  }

  jorb_preserve_finish(ajorb, &preserve);
  return ajorb->xvec;
}

const jorb_target *coff_object_p(jorb *ajorb) {
  const jorb_coff_backend_data *bd = coff_backend_info(ajorb);
  const unsigned int filhsz = bd->_jorb_filhsz;
  const unsigned int aoutsz = bd->_jorb_aoutsz;

  std::vector<jorb_byte> filehdr(filhsz);
  if (jorb_bread(filehdr.data(), filhsz, ajorb) != filhsz) {
    if (jorb_get_error() != jorb_error_system_call) jorb_set_error(jorb_error_wrong_format);
    return nullptr;
  }
  internal_filehdr internal_f{};
  bd->_jorb_coff_swap_filehdr_in(ajorb, filehdr.data(), &internal_f);

  if (!bd->_jorb_coff_bad_format_hook(ajorb, &internal_f) || internal_f.f_opthdr > aoutsz) {
    jorb_set_error(jorb_error_wrong_format);
    return nullptr;
  }

  internal_aouthdr internal_a{};
  if (internal_f.f_opthdr != 0) {
    // The record is read whole even when the file's header is shorter.
    std::vector<jorb_byte> opthdr(aoutsz, 0);
    if (jorb_bread(opthdr.data(), internal_f.f_opthdr, ajorb) != internal_f.f_opthdr) return nullptr;
    bd->_jorb_coff_swap_aouthdr_in(ajorb, opthdr.data(), &internal_a);
  }

  return coff_real_object_p(ajorb, internal_f.f_nscns, &internal_f, internal_f.f_opthdr != 0 ? &internal_a : nullptr);
}

asection *coff_section_from_jorb_index(jorb *ajorb, int index) {
  if (index == N_ABS || index == N_DEBUG) return &jorb_abs_section;
  if (index == N_UNDEF) return &jorb_und_section;

  // One table by section number instead of a walk of the list per symbol.
  coff_tdata *coff = coff_data(ajorb);
  if (coff != nullptr &&
      (coff->sections_by_index == nullptr || coff->sections_by_index_count != ajorb->section_count)) {
    unsigned int n = ajorb->section_count;
    auto **table =
        static_cast<asection **>(jorb_zalloc(ajorb, (static_cast<jorb_size_type>(n) + 1) * sizeof(asection *)));
    if (table != nullptr) {
      for (asection *s = ajorb->sections; s != nullptr; s = s->next)
        if (s->target_index > 0 && static_cast<unsigned int>(s->target_index) <= n &&
            table[s->target_index] == nullptr)
          table[s->target_index] = s;
      coff->sections_by_index = table;
      coff->sections_by_index_count = n;
    }
  }
  if (coff != nullptr && coff->sections_by_index != nullptr &&
      coff->sections_by_index_count == ajorb->section_count) {
    if (index > 0 && static_cast<unsigned int>(index) <= coff->sections_by_index_count &&
        coff->sections_by_index[index] != nullptr)
      return coff->sections_by_index[index];
  } else {
    for (asection *s = ajorb->sections; s != nullptr; s = s->next)
      if (s->target_index == index) return s;
  }
  // A bad section number in a symbol: the symbol is taken as undefined.
  return &jorb_und_section;
}

int coff_sizeof_headers(jorb *ajorb, jorb_boolean relocatable) {
  const jorb_coff_backend_data *bd = coff_backend_info(ajorb);
  unsigned int size = bd->_jorb_filhsz;
  if (!relocatable) size += bd->_jorb_aoutsz;
  size += ajorb->section_count * bd->_jorb_scnhsz;
  return static_cast<int>(size);
}
