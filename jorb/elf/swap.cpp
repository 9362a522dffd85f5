// Converting ELF records between their external byte layout, in the file's
// byte order, and the internal forms; the class records; the ELF symbol
// hash; reading blocks of the file.
#include "jorb/elf/class.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace elf_class;

namespace {

// Address-like fields of ELF32 files sign-extend when the back end asks.
template <class C>
jorb_vma get_address(jorb *ajorb, const byte_order &o, const jorb_byte *p) {
  if constexpr (C::a == 4) {
    std::uint32_t v = o.g32(p);
    if (get_elf_backend_data(ajorb)->sign_extend_vma)
      return static_cast<jorb_vma>(static_cast<std::int64_t>(static_cast<std::int32_t>(v)));
    return v;
  } else {
    return static_cast<jorb_vma>(o.g64(p));
  }
}

template <class C>
jorb_vma get_word(const byte_order &o, const jorb_byte *p) {
  return static_cast<jorb_vma>(o.get(p, C::a));
}

template <class C>
void swap_symbol_in(jorb *ajorb, const void *psrc, const void *pshn, Elf_Internal_Sym *dst) {
  auto *src = static_cast<const jorb_byte *>(psrc);
  byte_order o = order_of(ajorb);
  dst->st_name = o.g32(src + C::st_name);
  dst->st_value = get_address<C>(ajorb, o, src + C::st_value);
  dst->st_size = get_word<C>(o, src + C::st_size);
  dst->st_info = src[C::st_info];
  dst->st_other = src[C::st_other];
  dst->st_shndx = o.g16(src + C::st_shndx);
  if (dst->st_shndx == SHN_XINDEX) {
    // Without an extended-index table the index stays SHN_XINDEX, which
    // readers treat as a reserved index rather than trust.
    if (pshn != nullptr) dst->st_shndx = elf_index_from_file(o.g32(pshn));
  }
}

template <class C>
void swap_symbol_out(jorb *ajorb, const Elf_Internal_Sym *src, void *cdst, void *shndx) {
  auto *dst = static_cast<jorb_byte *>(cdst);
  byte_order o = order_of(ajorb);
  o.p32(src->st_name, dst + C::st_name);
  o.put(src->st_value, dst + C::st_value, C::a);
  o.put(src->st_size, dst + C::st_size, C::a);
  dst[C::st_info] = src->st_info;
  dst[C::st_other] = src->st_other;
  unsigned int tmp = src->st_shndx;
  if (tmp > 0xffff) {
    // Past the reserved range: the file's index, which may itself fall in
    // that range, goes to the extended word.
    if (shndx == nullptr) JORB_FAIL();
    o.p32(elf_index_to_file(tmp), shndx);
    tmp = SHN_XINDEX;
  }
  o.p16(tmp, dst + C::st_shndx);
}

template <class C>
void swap_ehdr_in(jorb *ajorb, const void *psrc, Elf_Internal_Ehdr *dst) {
  auto *src = static_cast<const jorb_byte *>(psrc);
  byte_order o = order_of(ajorb);
  std::memcpy(dst->e_ident, src, EI_NIDENT);
  dst->e_type = static_cast<std::uint16_t>(o.g16(src + C::e_type));
  dst->e_machine = static_cast<std::uint16_t>(o.g16(src + C::e_machine));
  dst->e_version = o.g32(src + C::e_version);
  dst->e_entry = get_address<C>(ajorb, o, src + C::e_entry);
  dst->e_phoff = get_word<C>(o, src + C::e_phoff);
  dst->e_shoff = get_word<C>(o, src + C::e_shoff);
  dst->e_flags = o.g32(src + C::e_flags);
  dst->e_ehsize = o.g16(src + C::e_ehsize);
  dst->e_phentsize = o.g16(src + C::e_phentsize);
  dst->e_phnum = o.g16(src + C::e_phnum);
  dst->e_shentsize = o.g16(src + C::e_shentsize);
  dst->e_shnum = o.g16(src + C::e_shnum);
  dst->e_shstrndx = o.g16(src + C::e_shstrndx);
}

template <class C>
void swap_ehdr_out(jorb *ajorb, const Elf_Internal_Ehdr *src, void *pdst) {
  auto *dst = static_cast<jorb_byte *>(pdst);
  byte_order o = order_of(ajorb);
  std::memcpy(dst, src->e_ident, EI_NIDENT);
  o.p16(src->e_type, dst + C::e_type);
  o.p16(src->e_machine, dst + C::e_machine);
  o.p32(src->e_version, dst + C::e_version);
  o.put(src->e_entry, dst + C::e_entry, C::a);
  o.put(src->e_phoff, dst + C::e_phoff, C::a);
  o.put(src->e_shoff, dst + C::e_shoff, C::a);
  o.p32(src->e_flags, dst + C::e_flags);
  o.p16(src->e_ehsize, dst + C::e_ehsize);
  o.p16(src->e_phentsize, dst + C::e_phentsize);
  o.p16(src->e_phnum, dst + C::e_phnum);
  o.p16(src->e_shentsize, dst + C::e_shentsize);
  // Counts past the reserved range live in section header 0.
  o.p16(src->e_shnum >= SHN_LORESERVE ? 0 : src->e_shnum, dst + C::e_shnum);
  o.p16(src->e_shstrndx >= SHN_LORESERVE ? SHN_XINDEX : src->e_shstrndx, dst + C::e_shstrndx);
}

template <class C>
void swap_shdr_in(jorb *ajorb, const void *psrc, Elf_Internal_Shdr *dst) {
  auto *src = static_cast<const jorb_byte *>(psrc);
  byte_order o = order_of(ajorb);
  dst->sh_name = o.g32(src + C::sh_name);
  dst->sh_type = o.g32(src + C::sh_type);
  dst->sh_flags = get_word<C>(o, src + C::sh_flags);
  dst->sh_addr = get_address<C>(ajorb, o, src + C::sh_addr);
  std::uint64_t offset = o.get(src + C::sh_offset, C::a);
  // An offset beyond what a file position can hold cannot name file data.
  dst->sh_offset = offset > static_cast<std::uint64_t>(std::numeric_limits<file_ptr>::max())
                       ? -1
                       : static_cast<file_ptr>(offset);
  dst->sh_size = get_word<C>(o, src + C::sh_size);
  dst->sh_link = o.g32(src + C::sh_link);
  dst->sh_info = o.g32(src + C::sh_info);
  std::uint64_t align = o.get(src + C::sh_addralign, C::a);
  dst->sh_addralign = align > 0xffffffffu ? 0x80000000u : static_cast<unsigned int>(align);
  dst->sh_entsize = get_word<C>(o, src + C::sh_entsize);
  dst->jorb_section = nullptr;
  dst->contents = nullptr;
}

template <class C>
void swap_shdr_out(jorb *ajorb, const Elf_Internal_Shdr *src, void *pdst) {
  auto *dst = static_cast<jorb_byte *>(pdst);
  byte_order o = order_of(ajorb);
  o.p32(src->sh_name, dst + C::sh_name);
  o.p32(src->sh_type, dst + C::sh_type);
  o.put(src->sh_flags, dst + C::sh_flags, C::a);
  o.put(src->sh_addr, dst + C::sh_addr, C::a);
  o.put(static_cast<std::uint64_t>(src->sh_offset), dst + C::sh_offset, C::a);
  o.put(src->sh_size, dst + C::sh_size, C::a);
  o.p32(src->sh_link, dst + C::sh_link);
  o.p32(src->sh_info, dst + C::sh_info);
  o.put(src->sh_addralign, dst + C::sh_addralign, C::a);
  o.put(src->sh_entsize, dst + C::sh_entsize, C::a);
}

template <class C>
void swap_phdr_in(jorb *ajorb, const void *psrc, Elf_Internal_Phdr *dst) {
  auto *src = static_cast<const jorb_byte *>(psrc);
  byte_order o = order_of(ajorb);
  dst->p_type = o.g32(src + C::p_type);
  dst->p_flags = o.g32(src + C::p_flags);
  dst->p_offset = get_word<C>(o, src + C::p_offset);
  dst->p_vaddr = get_address<C>(ajorb, o, src + C::p_vaddr);
  dst->p_paddr = get_address<C>(ajorb, o, src + C::p_paddr);
  dst->p_filesz = get_word<C>(o, src + C::p_filesz);
  dst->p_memsz = get_word<C>(o, src + C::p_memsz);
  dst->p_align = get_word<C>(o, src + C::p_align);
}

template <class C>
void swap_phdr_out(jorb *ajorb, const Elf_Internal_Phdr *src, void *pdst) {
  auto *dst = static_cast<jorb_byte *>(pdst);
  byte_order o = order_of(ajorb);
  o.p32(src->p_type, dst + C::p_type);
  o.p32(src->p_flags, dst + C::p_flags);
  o.put(src->p_offset, dst + C::p_offset, C::a);
  o.put(src->p_vaddr, dst + C::p_vaddr, C::a);
  o.put(src->p_paddr, dst + C::p_paddr, C::a);
  o.put(src->p_filesz, dst + C::p_filesz, C::a);
  o.put(src->p_memsz, dst + C::p_memsz, C::a);
  o.put(src->p_align, dst + C::p_align, C::a);
}

template <class C>
void swap_reloc_in(jorb *ajorb, const jorb_byte *src, Elf_Internal_Rela *dst) {
  byte_order o = order_of(ajorb);
  dst->r_offset = get_word<C>(o, src);
  dst->r_info = o.get(src + C::a, C::a);
  dst->r_addend = 0;
}

template <class C>
void swap_reloca_in(jorb *ajorb, const jorb_byte *src, Elf_Internal_Rela *dst) {
  byte_order o = order_of(ajorb);
  dst->r_offset = get_word<C>(o, src);
  dst->r_info = o.get(src + C::a, C::a);
  std::uint64_t addend = o.get(src + 2 * C::a, C::a);
  if constexpr (C::a == 4)
    dst->r_addend = static_cast<jorb_vma>(static_cast<std::int64_t>(static_cast<std::int32_t>(addend)));
  else
    dst->r_addend = static_cast<jorb_vma>(addend);
}

template <class C>
void swap_reloc_out(jorb *ajorb, const Elf_Internal_Rela *src, jorb_byte *dst) {
  byte_order o = order_of(ajorb);
  o.put(src->r_offset, dst, C::a);
  o.put(src->r_info, dst + C::a, C::a);
}

template <class C>
void swap_reloca_out(jorb *ajorb, const Elf_Internal_Rela *src, jorb_byte *dst) {
  byte_order o = order_of(ajorb);
  o.put(src->r_offset, dst, C::a);
  o.put(src->r_info, dst + C::a, C::a);
  o.put(src->r_addend, dst + 2 * C::a, C::a);
}

template <class C>
void swap_dyn_in(jorb *ajorb, const void *psrc, Elf_Internal_Dyn *dst) {
  auto *src = static_cast<const jorb_byte *>(psrc);
  byte_order o = order_of(ajorb);
  dst->d_tag = get_word<C>(o, src);
  dst->d_un = get_word<C>(o, src + C::a);
}

template <class C>
void swap_dyn_out(jorb *ajorb, const Elf_Internal_Dyn *src, void *pdst) {
  auto *dst = static_cast<jorb_byte *>(pdst);
  byte_order o = order_of(ajorb);
  o.put(src->d_tag, dst, C::a);
  o.put(src->d_un, dst + C::a, C::a);
}

}  // namespace

#define JORB_ELF_SWAP_INSTANCES(N)                                                                \
  void jorb_elf##N##_swap_symbol_in(jorb *a, const void *s, const void *x, Elf_Internal_Sym *d) { \
    swap_symbol_in<Elf##N>(a, s, x, d);                                                           \
  }                                                                                               \
  void jorb_elf##N##_swap_symbol_out(jorb *a, const Elf_Internal_Sym *s, void *d, void *x) {      \
    swap_symbol_out<Elf##N>(a, s, d, x);                                                          \
  }                                                                                               \
  void jorb_elf##N##_swap_phdr_in(jorb *a, const void *s, Elf_Internal_Phdr *d) {                 \
    swap_phdr_in<Elf##N>(a, s, d);                                                                \
  }                                                                                               \
  void jorb_elf##N##_swap_phdr_out(jorb *a, const Elf_Internal_Phdr *s, void *d) {                \
    swap_phdr_out<Elf##N>(a, s, d);                                                               \
  }                                                                                               \
  void jorb_elf##N##_swap_reloc_in(jorb *a, const jorb_byte *s, Elf_Internal_Rela *d) {           \
    swap_reloc_in<Elf##N>(a, s, d);                                                               \
  }                                                                                               \
  void jorb_elf##N##_swap_reloc_out(jorb *a, const Elf_Internal_Rela *s, jorb_byte *d) {          \
    swap_reloc_out<Elf##N>(a, s, d);                                                              \
  }                                                                                               \
  void jorb_elf##N##_swap_reloca_in(jorb *a, const jorb_byte *s, Elf_Internal_Rela *d) {          \
    swap_reloca_in<Elf##N>(a, s, d);                                                              \
  }                                                                                               \
  void jorb_elf##N##_swap_reloca_out(jorb *a, const Elf_Internal_Rela *s, jorb_byte *d) {         \
    swap_reloca_out<Elf##N>(a, s, d);                                                             \
  }                                                                                               \
  void jorb_elf##N##_swap_dyn_in(jorb *a, const void *s, Elf_Internal_Dyn *d) {                   \
    swap_dyn_in<Elf##N>(a, s, d);                                                                 \
  }                                                                                               \
  void jorb_elf##N##_swap_dyn_out(jorb *a, const Elf_Internal_Dyn *s, void *d) {                  \
    swap_dyn_out<Elf##N>(a, s, d);                                                                \
  }                                                                                               \
  void jorb_elf##N##_swap_ehdr_in(jorb *a, const void *s, Elf_Internal_Ehdr *d) {                 \
    swap_ehdr_in<Elf##N>(a, s, d);                                                                \
  }                                                                                               \
  void jorb_elf##N##_swap_ehdr_out(jorb *a, const Elf_Internal_Ehdr *s, void *d) {                \
    swap_ehdr_out<Elf##N>(a, s, d);                                                               \
  }                                                                                               \
  void jorb_elf##N##_swap_shdr_in(jorb *a, const void *s, Elf_Internal_Shdr *d) {                 \
    swap_shdr_in<Elf##N>(a, s, d);                                                                \
  }                                                                                               \
  void jorb_elf##N##_swap_shdr_out(jorb *a, const Elf_Internal_Shdr *s, void *d) {                \
    swap_shdr_out<Elf##N>(a, s, d);                                                               \
  }
JORB_ELF_SWAP_INSTANCES(32)
JORB_ELF_SWAP_INSTANCES(64)
#undef JORB_ELF_SWAP_INSTANCES

const elf_size_info _jorb_elf32_size_info = {
    52, 32, 40, 8, 12, 16, 8, 13, 4, 1, 32, 4, ELFCLASS32, EV_CURRENT,
    jorb_elf32_write_out_phdrs, jorb_elf32_write_shdrs_and_ehdr, jorb_elf32_write_relocs,
    jorb_elf32_swap_symbol_in, jorb_elf32_swap_symbol_out, jorb_elf32_slurp_reloc_table,
    jorb_elf32_slurp_symbol_table, jorb_elf32_swap_dyn_in, jorb_elf32_swap_dyn_out,
    jorb_elf32_swap_reloc_in, jorb_elf32_swap_reloc_out, jorb_elf32_swap_reloca_in,
    jorb_elf32_swap_reloca_out, _jorb_elf_slurp_reloc_records,
};

const elf_size_info _jorb_elf64_size_info = {
    64, 56, 64, 16, 24, 24, 16, 13, 4, 1, 64, 8, ELFCLASS64, EV_CURRENT,
    jorb_elf64_write_out_phdrs, jorb_elf64_write_shdrs_and_ehdr, jorb_elf64_write_relocs,
    jorb_elf64_swap_symbol_in, jorb_elf64_swap_symbol_out, jorb_elf64_slurp_reloc_table,
    jorb_elf64_slurp_symbol_table, jorb_elf64_swap_dyn_in, jorb_elf64_swap_dyn_out,
    jorb_elf64_swap_reloc_in, jorb_elf64_swap_reloc_out, jorb_elf64_swap_reloca_in,
    jorb_elf64_swap_reloca_out, _jorb_elf_slurp_reloc_records,
};

// ---------------------------------------------------------------------------
// Symbol versioning records: the same in both classes.

void _jorb_elf_swap_verdef_in(jorb *ajorb, const void *psrc, Elf_Internal_Verdef *dst) {
  auto *src = static_cast<const jorb_byte *>(psrc);
  byte_order o = order_of(ajorb);
  dst->vd_version = static_cast<std::uint16_t>(o.g16(src));
  dst->vd_flags = static_cast<std::uint16_t>(o.g16(src + 2));
  dst->vd_ndx = static_cast<std::uint16_t>(o.g16(src + 4));
  dst->vd_cnt = static_cast<std::uint16_t>(o.g16(src + 6));
  dst->vd_hash = o.g32(src + 8);
  dst->vd_aux = o.g32(src + 12);
  dst->vd_next = o.g32(src + 16);
}

void _jorb_elf_swap_verdef_out(jorb *ajorb, const Elf_Internal_Verdef *src, void *pdst) {
  auto *dst = static_cast<jorb_byte *>(pdst);
  byte_order o = order_of(ajorb);
  o.p16(src->vd_version, dst);
  o.p16(src->vd_flags, dst + 2);
  o.p16(src->vd_ndx, dst + 4);
  o.p16(src->vd_cnt, dst + 6);
  o.p32(src->vd_hash, dst + 8);
  o.p32(src->vd_aux, dst + 12);
  o.p32(src->vd_next, dst + 16);
}

void _jorb_elf_swap_verdaux_in(jorb *ajorb, const void *psrc, Elf_Internal_Verdaux *dst) {
  auto *src = static_cast<const jorb_byte *>(psrc);
  byte_order o = order_of(ajorb);
  dst->vda_name = o.g32(src);
  dst->vda_next = o.g32(src + 4);
}

void _jorb_elf_swap_verdaux_out(jorb *ajorb, const Elf_Internal_Verdaux *src, void *pdst) {
  auto *dst = static_cast<jorb_byte *>(pdst);
  byte_order o = order_of(ajorb);
  o.p32(src->vda_name, dst);
  o.p32(src->vda_next, dst + 4);
}

void _jorb_elf_swap_verneed_in(jorb *ajorb, const void *psrc, Elf_Internal_Verneed *dst) {
  auto *src = static_cast<const jorb_byte *>(psrc);
  byte_order o = order_of(ajorb);
  dst->vn_version = static_cast<std::uint16_t>(o.g16(src));
  dst->vn_cnt = static_cast<std::uint16_t>(o.g16(src + 2));
  dst->vn_file = o.g32(src + 4);
  dst->vn_aux = o.g32(src + 8);
  dst->vn_next = o.g32(src + 12);
}

void _jorb_elf_swap_verneed_out(jorb *ajorb, const Elf_Internal_Verneed *src, void *pdst) {
  auto *dst = static_cast<jorb_byte *>(pdst);
  byte_order o = order_of(ajorb);
  o.p16(src->vn_version, dst);
  o.p16(src->vn_cnt, dst + 2);
  o.p32(src->vn_file, dst + 4);
  o.p32(src->vn_aux, dst + 8);
  o.p32(src->vn_next, dst + 12);
}

void _jorb_elf_swap_vernaux_in(jorb *ajorb, const void *psrc, Elf_Internal_Vernaux *dst) {
  auto *src = static_cast<const jorb_byte *>(psrc);
  byte_order o = order_of(ajorb);
  dst->vna_hash = o.g32(src);
  dst->vna_flags = static_cast<std::uint16_t>(o.g16(src + 4));
  dst->vna_other = static_cast<std::uint16_t>(o.g16(src + 6));
  dst->vna_name = o.g32(src + 8);
  dst->vna_next = o.g32(src + 12);
}

void _jorb_elf_swap_vernaux_out(jorb *ajorb, const Elf_Internal_Vernaux *src, void *pdst) {
  auto *dst = static_cast<jorb_byte *>(pdst);
  byte_order o = order_of(ajorb);
  o.p32(src->vna_hash, dst);
  o.p16(src->vna_flags, dst + 4);
  o.p16(src->vna_other, dst + 6);
  o.p32(src->vna_name, dst + 8);
  o.p32(src->vna_next, dst + 12);
}

void _jorb_elf_swap_versym_in(jorb *ajorb, const void *src, Elf_Internal_Versym *dst) {
  dst->vs_vers = static_cast<std::uint16_t>(order_of(ajorb).g16(src));
}

void _jorb_elf_swap_versym_out(jorb *ajorb, const Elf_Internal_Versym *src, void *dst) {
  order_of(ajorb).p16(src->vs_vers, dst);
}

unsigned long jorb_elf_hash(const char *namearg) {
  auto *name = reinterpret_cast<const unsigned char *>(namearg);
  unsigned long h = 0;
  unsigned char ch;
  while ((ch = *name++) != '\0') {
    h = (h << 4) + ch;
    unsigned long g = h & 0xf0000000;
    if (g != 0) {
      h ^= g >> 24;
      h &= ~g;
    }
  }
  return h & 0xffffffff;
}

jorb_byte *elf_read(jorb *ajorb, file_ptr offset, jorb_size_type size) {
  return _jorb_alloc_and_read(ajorb, offset, size);
}

bool elf_file_range_ok(jorb *ajorb, file_ptr offset, jorb_size_type size) {
  if (offset < 0) return false;
  long file_size = jorb_get_size(ajorb);
  jorb_vma start = static_cast<jorb_vma>(offset);
  if (ajorb->my_archive != nullptr) {
    auto s = jorb_checked_add<jorb_vma>(start, ajorb->origin);
    if (!s) return false;
    start = *s;
  }
  return file_size >= 0 && jorb_range_within(start, size, static_cast<jorb_vma>(file_size));
}

jorb_byte *elf_read_malloc(jorb *ajorb, file_ptr offset, jorb_size_type size) {
  if (!elf_file_range_ok(ajorb, offset, size)) {
    jorb_set_error(jorb_error_file_truncated);
    return nullptr;
  }
  auto *buf = static_cast<jorb_byte *>(jorb_malloc(size == 0 ? 1 : size));
  if (buf == nullptr) return nullptr;
  if (size != 0 && (jorb_seek(ajorb, offset, SEEK_SET) != 0 || jorb_bread(buf, size, ajorb) != size)) {
    if (jorb_get_error() != jorb_error_system_call) jorb_set_error(jorb_error_file_truncated);
    std::free(buf);
    return nullptr;
  }
  return buf;
}

namespace {
// Bytes of a table read at a time from a mapped file.
constexpr jorb_size_type table_piece = jorb_size_type{1} << 16;
}  // namespace

elf_table_reader::elf_table_reader(jorb *ajorb, file_ptr offset, jorb_size_type size, bool part)
    : ajorb_(ajorb), offset_(offset), size_(size) {
  const jorb *owner = jorb_mapping_of(ajorb);
  if (owner == nullptr) {
    whole_ = allocated_ = elf_read_malloc(ajorb, offset, size);
    return;
  }
  if (!elf_file_range_ok(ajorb, offset, size)) {
    jorb_set_error(jorb_error_file_truncated);
    return;
  }
  if (owner->map_is_copy || (size <= table_piece && !part)) {
    whole_ = _jorb_view_region(ajorb, offset, size);
    return;
  }
  allocated_ = static_cast<jorb_byte *>(jorb_malloc(std::clamp<jorb_size_type>(size, 1, table_piece)));
  pieces_ = allocated_ != nullptr;
}

const jorb_byte *elf_table_reader::at(jorb_size_type at, jorb_size_type length) {
  if (at > size_ || length > size_ - at) {
    jorb_set_error(jorb_error_bad_value);
    return nullptr;
  }
  if (!pieces_) return whole_ != nullptr ? whole_ + at : nullptr;
  if (at < start_ || at + length > end_) {
    if (length > table_piece) {
      jorb_set_error(jorb_error_bad_value);
      return nullptr;
    }
    const jorb_size_type n = std::min(table_piece, size_ - at);
    if (!_jorb_read_unmapped(ajorb_, offset_ + static_cast<file_ptr>(at), n, allocated_)) {
      start_ = end_ = 0;
      return nullptr;
    }
    start_ = at;
    end_ = at + n;
  }
  return allocated_ + (at - start_);
}
