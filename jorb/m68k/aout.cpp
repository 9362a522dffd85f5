// m68k a.out files, read only: the 32-byte exec header (a dynamic flag, the
// machine id and the magic number, then the segment, symbol-table and
// relocation sizes and the entry point) and the .text, .data and .bss
// sections it describes.  The debugger reads the stabs of the symbol table
// itself through the private data; the library offers no symbol table.
#include "jorb/aout.h"
#include "jorb/simple-vector.h"

namespace {

constexpr unsigned OMAGIC = 0407, NMAGIC = 0410;
constexpr unsigned M_68010 = 1, M_68020 = 2;
constexpr jorb_size_type EXEC_HEADER_SIZE = 32, NLIST_SIZE = 12;
// Shared-text segments start on this boundary.
constexpr jorb_vma SEGMENT_SIZE = 0x20000;

const jorb_target *aout_object_p(jorb *ajorb) {
  jorb_byte h[EXEC_HEADER_SIZE];
  if (jorb_seek(ajorb, 0, SEEK_SET) != 0 || jorb_bread(h, sizeof h, ajorb) != sizeof h) {
    jorb_set_error(jorb_error_wrong_format);
    return nullptr;
  }
  const unsigned magic = unsigned(jorb_getb16(h + 2)), machine = h[1];
  if ((magic != OMAGIC && magic != NMAGIC) || (machine != M_68010 && machine != M_68020)) {
    jorb_set_error(jorb_error_wrong_format);
    return nullptr;
  }
  const jorb_size_type text = jorb_getb32(h + 4), data = jorb_getb32(h + 8), bss = jorb_getb32(h + 12),
                       syms = jorb_getb32(h + 16), trsize = jorb_getb32(h + 24), drsize = jorb_getb32(h + 28);
  // The parts must lie in the file, one after another.
  jorb_size_type end = EXEC_HEADER_SIZE;
  for (jorb_size_type part : {text, data, trsize, drsize, syms}) {
    auto next = jorb_checked_add<jorb_size_type>(end, part);
    if (!next) {
      jorb_set_error(jorb_error_wrong_format);
      return nullptr;
    }
    end = *next;
  }
  long long size = jorb_get_size(ajorb);
  if (size >= 0 && end > jorb_size_type(size)) {
    jorb_set_error(jorb_error_file_truncated);
    return nullptr;
  }
  auto *tdata = static_cast<jorb_aout_data *>(jorb_zalloc(ajorb, sizeof(jorb_aout_data)));
  if (tdata == nullptr) return nullptr;
  tdata->magic = magic;
  tdata->symbol_entry_size = NLIST_SIZE;
  tdata->sym_filepos = file_ptr(EXEC_HEADER_SIZE + text + data + trsize + drsize);
  tdata->str_filepos = file_ptr(jorb_size_type(tdata->sym_filepos) + syms);
  ajorb->tdata = tdata;

  const jorb_vma data_vma = magic == NMAGIC ? (text + SEGMENT_SIZE - 1) / SEGMENT_SIZE * SEGMENT_SIZE : text;
  struct part {
    const char *name;
    jorb_vma vma;
    jorb_size_type size;
    file_ptr filepos;
    flagword flags;
  } parts[] = {
      {".text", 0, text, file_ptr(EXEC_HEADER_SIZE),
       SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_CODE | SEC_READONLY},
      {".data", data_vma, data, file_ptr(EXEC_HEADER_SIZE + text), SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_DATA},
      {".bss", data_vma + data, bss, 0, SEC_ALLOC},
  };
  for (const part &p : parts) {
    asection *sec = jorb_make_section(ajorb, p.name);
    if (sec == nullptr) return nullptr;
    sec->vma = sec->lma = p.vma;
    sec->_raw_size = p.size;
    sec->filepos = p.filepos;
    sec->flags = p.flags;
  }
  ajorb->start_address = jorb_getb32(h + 20);
  ajorb->symcount = unsigned(syms / NLIST_SIZE);
  if (syms != 0) ajorb->flags |= HAS_SYMS;
  if (magic == OMAGIC && (trsize != 0 || drsize != 0)) ajorb->flags |= HAS_RELOC;
  if (magic != OMAGIC) ajorb->flags |= EXEC_P;
  if ((h[0] & 0x80) != 0) ajorb->flags |= DYNAMIC;
  jorb_default_set_arch_mach(ajorb, jorb_arch_m68k, machine == M_68010 ? jorb_mach_m68010 : jorb_mach_m68020);
  return ajorb->xvec;
}

constexpr jorb_target make_aout_vector() {
  jorb_target t = jorb_simple_vector("a.out-m68k", jorb_target_aout_flavour, HAS_RELOC | EXEC_P | HAS_SYMS | DYNAMIC,
                                     SEC_HAS_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_DATA | SEC_READONLY);
  jorb_vector_byte_order(t, JORB_ENDIAN_BIG);
  t.symbol_leading_char = '_';
  t._jorb_check_format[jorb_object] = aout_object_p;
  t._jorb_set_format[jorb_archive] = jorb_false<jorb *>;
  t._jorb_write_contents[jorb_archive] = jorb_false<jorb *>;
  t._jorb_get_symbol_info = jorb_simple_get_symbol_info;
  return t;
}

}  // namespace

constinit const jorb_target jorb_aout_m68k_vec = make_aout_vector();
