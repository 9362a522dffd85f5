// Converting COFF records between the file's bytes and their internal forms.
// Every field goes through the vector's header byte-order accessors; the
// callers have checked that the external buffer is whole.
#include "jorb/coff/libcoff.h"

#include <cstring>

namespace {

// Offsets in the swap routines are counted in bytes, so both kinds of buffer are viewed as
// jorb_byte before anything is added to them.
const jorb_byte *in_bytes(const void *p) { return static_cast<const jorb_byte *>(p); }
jorb_byte *out_bytes(void *p) { return static_cast<jorb_byte *>(p); }

std::uint32_t get16(jorb *a, const jorb_byte *p) { return static_cast<std::uint32_t>(a->xvec->jorb_h_getx16(p)); }
// Unsigned: four bytes of 0xff give 4294967295 here, while sget32 gives -1 for the same bytes.
std::uint32_t get32(jorb *a, const jorb_byte *p) { return static_cast<std::uint32_t>(a->xvec->jorb_h_getx32(p)); }
// Used for fields where a negative value has to survive, such as the relocation symbol index,
// which coff_slurp_reloc_table compares with -1.
std::int32_t sget32(jorb *a, const jorb_byte *p) { return static_cast<std::int32_t>(a->xvec->jorb_h_getx_signed_32(p)); }
// Keeps the low 16 bits without reporting a loss, so 0x12345 is stored as 0x2345. A caller that
// cares about overflow must test first, as coff_swap_scnhdr_out does for its counts.
void put16(jorb *a, std::uint32_t v, jorb_byte *p) { a->xvec->jorb_h_putx16(v & 0xffff, p); }
// Takes a full jorb_vma and drops whatever lies above the low 32 bits, since the file's field has
// no room for it.
void put32(jorb *a, jorb_vma v, jorb_byte *p) { a->xvec->jorb_h_putx32(v & 0xffffffffu, p); }

// The section aux view: a static symbol without a type, as sections have.
bool section_aux(int sclass, int type) {
  // This must agree with is_section_aux in symbols.cpp. If the two differed, a section length read
  // here could be taken there for a symbol index and turned into a pointer.
  return (sclass == C_STAT || sclass == C_LEAFSTAT || sclass == C_HIDDEN) && type == static_cast<int>(T_NULL);
}

// Decides how bytes 8 to 15 of an auxiliary entry are laid out: a line pointer and an end index
// when true, four array dimensions when false. Reading and writing both use it, so an entry goes
// out in the layout it came in with.
bool fcn_fields(int sclass, int type) {
  return sclass == C_BLOCK || sclass == C_FCN || coff_isfcn(static_cast<unsigned>(type)) || coff_istag(sclass);
}

}  // namespace

void coff_swap_filehdr_in(jorb *a, const void *src, void *dst) {
  const jorb_byte *x = in_bytes(src);
  auto *f = static_cast<internal_filehdr *>(dst);
  f->f_magic = static_cast<std::uint16_t>(get16(a, x));
  f->f_nscns = static_cast<std::uint16_t>(get16(a, x + 2));
  f->f_timdat = sget32(a, x + 4);
  f->f_symptr = get32(a, x + 8);
  // Read as signed, so a count with its top bit set shows up as negative and not as a huge
  // positive number.
  f->f_nsyms = sget32(a, x + 12);
  f->f_opthdr = static_cast<std::uint16_t>(get16(a, x + 16));
  f->f_flags = static_cast<std::uint16_t>(get16(a, x + 18));
}

unsigned int coff_swap_filehdr_out(jorb *a, const void *src, void *dst) {
  const auto *f = static_cast<const internal_filehdr *>(src);
  jorb_byte *x = out_bytes(dst);
  put16(a, f->f_magic, x);
  put16(a, f->f_nscns, x + 2);
  put32(a, static_cast<std::uint32_t>(f->f_timdat), x + 4);
  put32(a, f->f_symptr, x + 8);
  put32(a, static_cast<std::uint32_t>(f->f_nsyms), x + 12);
  put16(a, f->f_opthdr, x + 16);
  put16(a, f->f_flags, x + 18);
  // The length comes from the backend, while the fields written above cover the first 20 bytes.
  // Bytes beyond those are left as the caller had them.
  return coff_backend_info(a)->_jorb_filhsz;
}

void coff_swap_aouthdr_in(jorb *a, const void *src, void *dst) {
  const jorb_byte *x = in_bytes(src);
  auto *o = static_cast<internal_aouthdr *>(dst);
  // Narrowing through 16 bits restores the sign: 0xffff in the file becomes -1.
  o->magic = static_cast<std::int16_t>(get16(a, x));
  o->vstamp = static_cast<std::int16_t>(get16(a, x + 2));
  o->tsize = get32(a, x + 4);
  o->dsize = get32(a, x + 8);
  o->bsize = get32(a, x + 12);
  o->entry = get32(a, x + 16);
  o->text_start = get32(a, x + 20);
  o->data_start = get32(a, x + 24);
}

unsigned int coff_swap_aouthdr_out(jorb *a, const void *src, void *dst) {
  const auto *o = static_cast<const internal_aouthdr *>(src);
  jorb_byte *x = out_bytes(dst);
  put16(a, static_cast<std::uint16_t>(o->magic), x);
  put16(a, static_cast<std::uint16_t>(o->vstamp), x + 2);
  put32(a, o->tsize, x + 4);
  put32(a, o->dsize, x + 8);
  put32(a, o->bsize, x + 12);
  put32(a, o->entry, x + 16);
  put32(a, o->text_start, x + 20);
  put32(a, o->data_start, x + 24);
  // Two 16-bit fields and six 32-bit fields: 2 * 2 + 6 * 4 = 28.
  return 28;
}

void coff_swap_scnhdr_in(jorb *a, const void *src, void *dst) {
  const jorb_byte *x = in_bytes(src);
  auto *s = static_cast<internal_scnhdr *>(dst);
  // Copied as raw bytes. A name that fills the whole field has no terminating NUL, so s_name can't
  // be used as a C string.
  std::memcpy(s->s_name, x, SCNNMLEN);
  s->s_paddr = get32(a, x + 8);
  s->s_vaddr = get32(a, x + 12);
  s->s_size = get32(a, x + 16);
  s->s_scnptr = get32(a, x + 20);
  s->s_relptr = get32(a, x + 24);
  s->s_lnnoptr = get32(a, x + 28);
  s->s_nreloc = get16(a, x + 32);
  s->s_nlnno = get16(a, x + 34);
  s->s_flags = static_cast<std::int32_t>(get32(a, x + 36));
  // The record read here has no such fields; zeroing them keeps the caller from seeing
  // indeterminate values.
  s->s_align = 0;
  s->s_page = 0;
}

// Returns the header size, or 0 when the relocation count doesn't fit. The record is filled in
// either way, so the return value is the caller's sign of failure.
unsigned int coff_swap_scnhdr_out(jorb *a, const void *src, void *dst) {
  const auto *s = static_cast<const internal_scnhdr *>(src);
  jorb_byte *x = out_bytes(dst);
  std::memcpy(x, s->s_name, SCNNMLEN);
  put32(a, s->s_paddr, x + 8);
  put32(a, s->s_vaddr, x + 12);
  put32(a, s->s_size, x + 16);
  put32(a, s->s_scnptr, x + 20);
  put32(a, s->s_relptr, x + 24);
  put32(a, s->s_lnnoptr, x + 28);
  put32(a, static_cast<std::uint32_t>(s->s_flags), x + 36);

  // The messages below need a terminated string, which s_name may not be.
  char name[SCNNMLEN + 1];
  std::memcpy(name, s->s_name, SCNNMLEN);
  name[SCNNMLEN] = '\0';
  unsigned int ret = coff_backend_info(a)->_jorb_scnhsz;
  // Too many line numbers only draws a warning. The count is pinned at 0xffff because put16 would
  // turn 0x10000 into 0.
  if (s->s_nlnno <= 0xffff) {
    put16(a, s->s_nlnno, x + 34);
  } else {
    (*_jorb_error_handler)(JORB_TEXT("%s: warning: %s: line number overflow: 0x%lx > 0xffff"),
                           jorb_get_filename(a), name, static_cast<unsigned long>(s->s_nlnno));
    put16(a, 0xffff, x + 34);
  }
  // Too many relocations is an error: a count of 70000 is reported as 0x11170, stored as 0xffff,
  // and the function returns 0.
  if (s->s_nreloc <= 0xffff) {
    put16(a, s->s_nreloc, x + 32);
  } else {
    (*_jorb_error_handler)(JORB_TEXT("%s: %s: reloc overflow: 0x%lx > 0xffff"), jorb_get_filename(a), name,
                           static_cast<unsigned long>(s->s_nreloc));
    jorb_set_error(jorb_error_file_truncated);
    put16(a, 0xffff, x + 32);
    ret = 0;
  }
  return ret;
}

void coff_swap_sym_in(jorb *a, const void *src, void *dst) {
  const jorb_byte *x = in_bytes(src);
  auto *s = static_cast<internal_syment *>(dst);
  // A zero first byte marks a long name, whose string-table offset is in bytes 4 to 7. Otherwise
  // the name itself sits in the field, and its nonzero first byte makes _n_zeroes nonzero, which
  // later code tests.
  if (x[0] == 0) {
    s->_n._n_n._n_zeroes = 0;
    s->_n._n_n._n_offset = static_cast<std::intptr_t>(get32(a, x + 4));
  } else {
    std::memcpy(s->_n._n_name, x, SYMNMLEN);
  }
  s->n_value = get32(a, x + 8);
  // Section numbers are signed, so 0xfffe becomes -2 and not 65534; the special negative numbers
  // depend on this.
  s->n_scnum = static_cast<std::int16_t>(get16(a, x + 12));
  s->n_type = static_cast<std::uint16_t>(get16(a, x + 14));
  s->n_sclass = x[16];
  s->n_numaux = x[17];
}

unsigned int coff_swap_sym_out(jorb *a, const void *src, void *dst) {
  const auto *s = static_cast<const internal_syment *>(src);
  jorb_byte *x = out_bytes(dst);
  // Here _n_offset must be a string-table offset. Entries of the normalised table hold a memory
  // address in that field, which has to be replaced before the entry is written.
  if (s->_n._n_name[0] == 0) {
    put32(a, 0, x);
    put32(a, static_cast<jorb_vma>(s->_n._n_n._n_offset), x + 4);
  } else {
    std::memcpy(x, s->_n._n_name, SYMNMLEN);
  }
  put32(a, s->n_value, x + 8);
  put16(a, static_cast<std::uint16_t>(s->n_scnum), x + 12);
  put16(a, s->n_type, x + 14);
  x[16] = s->n_sclass;
  x[17] = s->n_numaux;
  return coff_backend_info(a)->_jorb_symesz;
}

// The entry doesn't say what it contains, so the layout is chosen from the class and type of the
// symbol that owns it. That symbol must therefore be swapped in first. Only the fields of the
// chosen layout are set.
void coff_swap_aux_in(jorb *a, const void *src, int type, int sclass, int indx, int numaux, void *dst) {
  const jorb_byte *x = in_bytes(src);
  auto *in = static_cast<internal_auxent *>(dst);
  (void)numaux;

  if (sclass == C_FILE) {
    if (x[0] == 0) {
      in->x_file.x_n.x_zeroes = 0;
      in->x_file.x_n.x_offset = static_cast<std::intptr_t>(get32(a, x + 4));
    } else if (indx == 0) {
      // Only the first entry's bytes are kept: the name is at most the
      // record's 14 bytes, so a name spread over several entries can never
      // overrun the record it lands in.
      std::memcpy(in->x_file.x_fname, x, FILNMLEN);
    }
    return;
  }

  if (section_aux(sclass, type)) {
    in->x_scn.x_scnlen.l = sget32(a, x);
    in->x_scn.x_nreloc = static_cast<std::uint16_t>(get16(a, x + 4));
    in->x_scn.x_nlinno = static_cast<std::uint16_t>(get16(a, x + 6));
    in->x_scn.x_checksum = 0;
    in->x_scn.x_associated = 0;
    in->x_scn.x_comdat = 0;
    return;
  }

  in->x_sym.x_tagndx.l = sget32(a, x);
  in->x_sym.x_tvndx = static_cast<std::uint16_t>(get16(a, x + 16));
  if (fcn_fields(sclass, type)) {
    in->x_sym.x_fcnary.x_fcn.x_lnnoptr = static_cast<jorb_signed_vma>(sget32(a, x + 8));
    in->x_sym.x_fcnary.x_fcn.x_endndx.l = sget32(a, x + 12);
  } else {
    // The dimensions lie at offsets 8, 10, 12 and 14, ending just before x_tvndx at 16.
    for (int i = 0; i < 4; i++)
      in->x_sym.x_fcnary.x_ary.x_dimen[i] = static_cast<std::uint16_t>(get16(a, x + 8 + 2 * i));
  }
  // A narrower test than the one above: a C_BLOCK symbol without a function type has the function
  // layout in bytes 8 to 15 but a line number and size in bytes 4 to 7.
  if (coff_isfcn(static_cast<unsigned>(type))) {
    in->x_sym.x_misc.x_fsize = sget32(a, x + 4);
  } else {
    in->x_sym.x_misc.x_lnsz.x_lnno = static_cast<std::uint16_t>(get16(a, x + 4));
    in->x_sym.x_misc.x_lnsz.x_size = static_cast<std::uint16_t>(get16(a, x + 6));
  }
}

unsigned int coff_swap_aux_out(jorb *a, const void *src, int type, int sclass, int indx, int numaux,
                               void *dst) {
  const auto *in = static_cast<const internal_auxent *>(src);
  jorb_byte *x = out_bytes(dst);
  unsigned int size = coff_backend_info(a)->_jorb_auxesz;
  (void)indx;
  (void)numaux;
  // Clearing the record first gives fixed contents to the bytes that the chosen layout doesn't
  // write.
  std::memset(x, 0, size);

  if (sclass == C_FILE) {
    if (in->x_file.x_fname[0] == 0) {
      put32(a, 0, x);
      put32(a, static_cast<jorb_vma>(in->x_file.x_n.x_offset), x + 4);
    } else {
      std::memcpy(x, in->x_file.x_fname, FILNMLEN);
    }
    return size;
  }

  if (section_aux(sclass, type)) {
    put32(a, static_cast<std::uint32_t>(in->x_scn.x_scnlen.l), x);
    put16(a, in->x_scn.x_nreloc, x + 4);
    put16(a, in->x_scn.x_nlinno, x + 6);
    return size;
  }

  // The tag and end indexes must be numbers at this point. Where coff_pointerize_aux has set
  // fix_tag or fix_end, the field holds a pointer and must be turned back into an index first.
  put32(a, static_cast<std::uint32_t>(in->x_sym.x_tagndx.l), x);
  put16(a, in->x_sym.x_tvndx, x + 16);
  if (fcn_fields(sclass, type)) {
    put32(a, static_cast<jorb_vma>(in->x_sym.x_fcnary.x_fcn.x_lnnoptr), x + 8);
    put32(a, static_cast<std::uint32_t>(in->x_sym.x_fcnary.x_fcn.x_endndx.l), x + 12);
  } else {
    for (int i = 0; i < 4; i++) put16(a, in->x_sym.x_fcnary.x_ary.x_dimen[i], x + 8 + 2 * i);
  }
  if (coff_isfcn(static_cast<unsigned>(type))) {
    put32(a, static_cast<std::uint32_t>(in->x_sym.x_misc.x_fsize), x + 4);
  } else {
    put16(a, in->x_sym.x_misc.x_lnsz.x_lnno, x + 4);
    put16(a, in->x_sym.x_misc.x_lnsz.x_size, x + 6);
  }
  return size;
}

void coff_swap_lineno_in(jorb *a, const void *src, void *dst) {
  const jorb_byte *x = in_bytes(src);
  auto *l = static_cast<internal_lineno *>(dst);
  // In COFF, an entry whose line number is 0 has a symbol index in these four bytes. They are read
  // as an unsigned value in both cases.
  l->l_addr.l_paddr = get32(a, x);
  l->l_lnno = get16(a, x + 4);
}

unsigned int coff_swap_lineno_out(jorb *a, const void *src, void *dst) {
  const auto *l = static_cast<const internal_lineno *>(src);
  jorb_byte *x = out_bytes(dst);
  put32(a, l->l_addr.l_paddr, x);
  put16(a, l->l_lnno, x + 4);
  return coff_backend_info(a)->_jorb_linesz;
}

void coff_swap_reloc_in(jorb *a, const void *src, void *dst) {
  const jorb_byte *x = in_bytes(src);
  auto *r = static_cast<internal_reloc *>(dst);
  r->r_vaddr = get32(a, x);
  // The sign is kept so that -1, for no symbol, reaches the readers intact.
  r->r_symndx = sget32(a, x + 4);
  r->r_type = static_cast<std::uint16_t>(get16(a, x + 8));
}

unsigned int coff_swap_reloc_out(jorb *a, const void *src, void *dst) {
  const auto *r = static_cast<const internal_reloc *>(src);
  jorb_byte *x = out_bytes(dst);
  put32(a, r->r_vaddr, x);
  put32(a, static_cast<std::uint32_t>(r->r_symndx), x + 4);
  put16(a, r->r_type, x + 8);
  return coff_backend_info(a)->_jorb_relsz;
}
