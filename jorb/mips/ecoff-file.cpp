// MIPS ECOFF object files and executables, read only: the file header, the
// optional header's entry point, the section headers and the symbolic data
// the file header points at.  The debugger's ECOFF reader reads the
// symbols from that data; the library offers no symbol table of its own.
#include "jorb/mips/ecoff.h"
#include "jorb/simple-vector.h"

#include <cstring>

namespace {

constexpr unsigned MIPS_MAGIC_BIG = 0x160, MIPS_MAGIC_LITTLE = 0x162;
constexpr unsigned FILE_HEADER_SIZE = 20, SECTION_HEADER_SIZE = 40;
// More section headers than this are taken for a damaged header.
constexpr unsigned MAX_SECTIONS = 256;

enum : unsigned {
  STYP_TEXT = 0x20,
  STYP_DATA = 0x40,
  STYP_BSS = 0x80,
  STYP_RDATA = 0x100,
  STYP_SDATA = 0x200,
  STYP_SBSS = 0x400,
  STYP_LIT8 = 0x8000000,
  STYP_LIT4 = 0x10000000,
};

flagword section_flags(unsigned styp) {
  if ((styp & (STYP_BSS | STYP_SBSS)) != 0) return SEC_ALLOC;
  flagword f = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS;
  if ((styp & STYP_TEXT) != 0) return f | SEC_CODE | SEC_READONLY;
  if ((styp & (STYP_RDATA | STYP_LIT8 | STYP_LIT4)) != 0) return f | SEC_DATA | SEC_READONLY;
  if ((styp & (STYP_DATA | STYP_SDATA)) != 0) return f | SEC_DATA;
  return SEC_HAS_CONTENTS;
}

const jorb_target *ecoff_object_p(jorb *ajorb) {
  const jorb_target *xvec = ajorb->xvec;
  const bool big = xvec->header_byteorder == JORB_ENDIAN_BIG;
  jorb_byte header[FILE_HEADER_SIZE];
  if (jorb_seek(ajorb, 0, SEEK_SET) != 0 || jorb_bread(header, sizeof header, ajorb) != sizeof header) {
    jorb_set_error(jorb_error_wrong_format);
    return nullptr;
  }
  auto get16 = [&](const jorb_byte *p) { return unsigned(xvec->jorb_h_getx16(p)); };
  auto get32 = [&](const jorb_byte *p) { return std::uint32_t(xvec->jorb_h_getx32(p)); };
  if (get16(header) != (big ? MIPS_MAGIC_BIG : MIPS_MAGIC_LITTLE)) {
    jorb_set_error(jorb_error_wrong_format);
    return nullptr;
  }
  unsigned nscns = get16(header + 2);
  std::uint32_t symptr = get32(header + 8), nsyms = get32(header + 12);
  unsigned opthdr = get16(header + 16);
  if (nscns > MAX_SECTIONS) {
    jorb_set_error(jorb_error_wrong_format);
    return nullptr;
  }
  auto *tdata = static_cast<ecoff_tdata *>(jorb_zalloc(ajorb, sizeof(ecoff_tdata)));
  if (tdata == nullptr) return nullptr;
  tdata->sym_filepos = file_ptr(symptr);
  tdata->sym_size = nsyms;
  ajorb->tdata = tdata;
  // The optional header of an executable gives the entry point.
  if (opthdr >= 20) {
    jorb_byte aout[20];
    if (jorb_bread(aout, sizeof aout, ajorb) != sizeof aout) {
      jorb_set_error(jorb_error_file_truncated);
      return nullptr;
    }
    ajorb->start_address = get32(aout + 16);
    ajorb->flags |= EXEC_P;
  }
  for (unsigned i = 0; i < nscns; i++) {
    jorb_byte sh[SECTION_HEADER_SIZE];
    if (jorb_seek(ajorb, file_ptr(FILE_HEADER_SIZE + opthdr + i * SECTION_HEADER_SIZE), SEEK_SET) != 0 ||
        jorb_bread(sh, sizeof sh, ajorb) != sizeof sh) {
      jorb_set_error(jorb_error_file_truncated);
      return nullptr;
    }
    char name[9] = {};
    std::memcpy(name, sh, 8);
    auto *copy = static_cast<char *>(jorb_alloc(ajorb, std::strlen(name) + 1));
    if (copy == nullptr) return nullptr;
    std::strcpy(copy, name);
    asection *sec = jorb_make_section_anyway(ajorb, copy);
    if (sec == nullptr) return nullptr;
    sec->lma = get32(sh + 8);
    sec->vma = get32(sh + 12);
    sec->_raw_size = get32(sh + 16);
    sec->filepos = file_ptr(get32(sh + 20));
    sec->flags = section_flags(get32(sh + 36));
    if (get16(sh + 32) != 0) ajorb->flags |= HAS_RELOC;
  }
  if (nsyms != 0) ajorb->flags |= HAS_SYMS;
  jorb_default_set_arch_mach(ajorb, jorb_arch_mips, 0);
  return xvec;
}

constexpr ecoff_backend_data mips_ecoff_backend = {&mips_ecoff_debug_swap};

constexpr jorb_target make_ecoff_vector(const char *name, jorb_endian order) {
  jorb_target t = jorb_simple_vector(name, jorb_target_ecoff_flavour, HAS_RELOC | EXEC_P | HAS_SYMS,
                                     SEC_HAS_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_DATA | SEC_READONLY);
  jorb_vector_byte_order(t, order);
  t._jorb_check_format[jorb_object] = ecoff_object_p;
  // Read only: neither objects nor archives of it are written.
  t._jorb_set_format[jorb_archive] = jorb_false<jorb *>;
  t._jorb_write_contents[jorb_archive] = jorb_false<jorb *>;
  t._jorb_get_symbol_info = jorb_simple_get_symbol_info;
  t.backend_data = &mips_ecoff_backend;
  return t;
}

}  // namespace

jorb_boolean _jorb_ecoff_read_file_debug_info(jorb *ajorb, asection *, ecoff_debug_info *debug) {
  *debug = ecoff_debug_info{};
  ecoff_tdata *tdata = ecoff_data(ajorb);
  const ecoff_backend_data *backend = ecoff_backend(ajorb);
  if (tdata == nullptr || backend == nullptr) {
    jorb_set_error(jorb_error_invalid_operation);
    return false;
  }
  // A file without symbolic data has an empty header.
  if (tdata->sym_filepos == 0 && tdata->sym_size == 0) return true;
  const ecoff_debug_swap *swap = backend->debug_swap;
  jorb_byte ext_hdr[144];
  if (swap->external_hdr_size > sizeof ext_hdr) {
    jorb_set_error(jorb_error_bad_value);
    return false;
  }
  if (jorb_seek(ajorb, tdata->sym_filepos, SEEK_SET) != 0 ||
      jorb_bread(ext_hdr, swap->external_hdr_size, ajorb) != swap->external_hdr_size) {
    jorb_set_error(jorb_error_file_truncated);
    return false;
  }
  return _jorb_ecoff_read_debug_tables(ajorb, swap, ext_hdr, debug);
}

constinit const jorb_target jorb_ecoff_big_mips_vec = make_ecoff_vector("ecoff-bigmips", JORB_ENDIAN_BIG);
constinit const jorb_target jorb_ecoff_little_mips_vec =
    make_ecoff_vector("ecoff-littlemips", JORB_ENDIAN_LITTLE);
