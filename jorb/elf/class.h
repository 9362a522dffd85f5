// The two ELF classes as traits for the class code, which is written once as
// templates over them: the external record layouts, the width of addresses,
// the shift of the symbol index in a relocation's info word.  Byte order is a
// property of the handle, read at run time.
#pragma once

#include "jorb/elf/elf.h"

#include <cstdint>
#include <cstdlib>

namespace elf_class {

// Field access in the byte order of one handle.
struct byte_order {
  bool big;

  std::uint64_t get(const void *from, unsigned n) const {
    auto *p = static_cast<const jorb_byte *>(from);
    std::uint64_t v = 0;
    if (big)
      for (unsigned i = 0; i < n; i++) v = (v << 8) | p[i];
    else
      for (unsigned i = n; i-- > 0;) v = (v << 8) | p[i];
    return v;
  }
  void put(std::uint64_t v, void *to, unsigned n) const {
    auto *p = static_cast<jorb_byte *>(to);
    if (big)
      for (unsigned i = n; i-- > 0; v >>= 8) p[i] = static_cast<jorb_byte>(v);
    else
      for (unsigned i = 0; i < n; i++, v >>= 8) p[i] = static_cast<jorb_byte>(v);
  }
  std::uint32_t g16(const void *p) const { return static_cast<std::uint32_t>(get(p, 2)); }
  std::uint32_t g32(const void *p) const { return static_cast<std::uint32_t>(get(p, 4)); }
  std::uint64_t g64(const void *p) const { return get(p, 8); }
  void p16(std::uint64_t v, void *p) const { put(v, p, 2); }
  void p32(std::uint64_t v, void *p) const { put(v, p, 4); }
  void p64(std::uint64_t v, void *p) const { put(v, p, 8); }
};

inline byte_order order_of(const jorb *ajorb) { return byte_order{jorb_header_big_endian(ajorb)}; }

// Offsets of the fields of each external record; `a` is the width of an
// address, offset or size field.
struct Elf32 {
  static constexpr int bits = 32;
  static constexpr unsigned char elfclass = ELFCLASS32;
  static constexpr unsigned a = 4;
  static constexpr unsigned ehdr_size = 52, phdr_size = 32, shdr_size = 40, sym_size = 16,
                            rel_size = 8, rela_size = 12, dyn_size = 8;
  static constexpr unsigned r_sym_shift = 8;
  static constexpr std::uint64_t r_type_mask = 0xff;

  // File header.
  static constexpr unsigned e_type = 16, e_machine = 18, e_version = 20, e_entry = 24,
                            e_phoff = 28, e_shoff = 32, e_flags = 36, e_ehsize = 40,
                            e_phentsize = 42, e_phnum = 44, e_shentsize = 46, e_shnum = 48,
                            e_shstrndx = 50;
  // Section header.
  static constexpr unsigned sh_name = 0, sh_type = 4, sh_flags = 8, sh_addr = 12, sh_offset = 16,
                            sh_size = 20, sh_link = 24, sh_info = 28, sh_addralign = 32,
                            sh_entsize = 36;
  // Program header.
  static constexpr unsigned p_type = 0, p_offset = 4, p_vaddr = 8, p_paddr = 12, p_filesz = 16,
                            p_memsz = 20, p_flags = 24, p_align = 28;
  // Symbol.
  static constexpr unsigned st_name = 0, st_value = 4, st_size = 8, st_info = 12, st_other = 13,
                            st_shndx = 14;
};

struct Elf64 {
  static constexpr int bits = 64;
  static constexpr unsigned char elfclass = ELFCLASS64;
  static constexpr unsigned a = 8;
  static constexpr unsigned ehdr_size = 64, phdr_size = 56, shdr_size = 64, sym_size = 24,
                            rel_size = 16, rela_size = 24, dyn_size = 16;
  static constexpr unsigned r_sym_shift = 32;
  static constexpr std::uint64_t r_type_mask = 0xffffffff;

  static constexpr unsigned e_type = 16, e_machine = 18, e_version = 20, e_entry = 24,
                            e_phoff = 32, e_shoff = 40, e_flags = 48, e_ehsize = 52,
                            e_phentsize = 54, e_phnum = 56, e_shentsize = 58, e_shnum = 60,
                            e_shstrndx = 62;
  static constexpr unsigned sh_name = 0, sh_type = 4, sh_flags = 8, sh_addr = 16, sh_offset = 24,
                            sh_size = 32, sh_link = 40, sh_info = 44, sh_addralign = 48,
                            sh_entsize = 56;
  static constexpr unsigned p_type = 0, p_flags = 4, p_offset = 8, p_vaddr = 16, p_paddr = 24,
                            p_filesz = 32, p_memsz = 40, p_align = 48;
  static constexpr unsigned st_name = 0, st_info = 4, st_other = 5, st_shndx = 6, st_value = 8,
                            st_size = 16;
};

// A format test on a handle: the handle's state is saved when the test
// begins and put back on rejection, so a failed test leaves no trace.
class format_attempt {
 public:
  explicit format_attempt(jorb *ajorb) : ajorb_(ajorb) {}
  bool begin() {
    preserve_.marker = jorb_alloc(ajorb_, 1);
    if (preserve_.marker == nullptr) return false;
    if (!jorb_preserve_save(ajorb_, &preserve_)) {
      jorb_release(ajorb_, preserve_.marker);
      return false;
    }
    return true;
  }
  // Rejects with `error`, or with the error already recorded when it is
  // jorb_error_no_error.
  const jorb_target *reject(jorb_error_type error) {
    if (error != jorb_error_no_error) jorb_set_error(error);
    jorb_preserve_restore(ajorb_, &preserve_);
    return nullptr;
  }
  // A failed read keeps the error the I/O layer recorded.
  const jorb_target *reject_io() {
    if (jorb_get_error() != jorb_error_system_call) jorb_set_error(jorb_error_file_truncated);
    return reject(jorb_error_no_error);
  }
  const jorb_target *accept(const jorb_target *target) {
    jorb_preserve_finish(ajorb_, &preserve_);
    return target;
  }

 private:
  jorb *ajorb_;
  jorb_preserve preserve_{};
};

// Reads the file header; false ("File in wrong format", or the error of a
// failed read) unless it starts with the identification of the class and
// of the vector's byte order.
template <class C>
bool read_identified_header(jorb *ajorb, jorb_byte *x_ehdr, bool check_version) {
  if (jorb_bread(x_ehdr, C::ehdr_size, ajorb) != C::ehdr_size) {
    if (jorb_get_error() != jorb_error_system_call) jorb_set_error(jorb_error_wrong_format);
    return false;
  }
  bool big = x_ehdr[EI_DATA] == ELFDATA2MSB;
  if (x_ehdr[EI_MAG0] != ELFMAG0 || x_ehdr[EI_MAG1] != ELFMAG1 || x_ehdr[EI_MAG2] != ELFMAG2 ||
      x_ehdr[EI_MAG3] != ELFMAG3 || x_ehdr[EI_CLASS] != C::elfclass ||
      (check_version && x_ehdr[EI_VERSION] != EV_CURRENT) ||
      (x_ehdr[EI_DATA] != ELFDATA2MSB && x_ehdr[EI_DATA] != ELFDATA2LSB) || big != jorb_header_big_endian(ajorb)) {
    jorb_set_error(jorb_error_wrong_format);
    return false;
  }
  return true;
}

// Reads the program headers the file header names into the handle's phdr.
template <class C>
bool read_program_headers(jorb *ajorb) {
  Elf_Internal_Ehdr *ehdr = elf_elfheader(ajorb);
  if (ehdr->e_phnum == 0) return true;
  if (ehdr->e_phoff > static_cast<jorb_size_type>(std::numeric_limits<file_ptr>::max())) {
    jorb_set_error(jorb_error_wrong_format);
    return false;
  }
  jorb_size_type bytes = static_cast<jorb_size_type>(ehdr->e_phnum) * C::phdr_size;
  jorb_byte *x_phdr = elf_read_malloc(ajorb, static_cast<file_ptr>(ehdr->e_phoff), bytes);
  if (x_phdr == nullptr) return false;
  auto *phdr = static_cast<Elf_Internal_Phdr *>(
      jorb_alloc(ajorb, static_cast<jorb_size_type>(ehdr->e_phnum) * sizeof(Elf_Internal_Phdr)));
  if (phdr != nullptr)
    for (unsigned int i = 0; i < ehdr->e_phnum; i++)
      (C::bits == 32 ? jorb_elf32_swap_phdr_in : jorb_elf64_swap_phdr_in)(
          ajorb, x_phdr + static_cast<std::size_t>(i) * C::phdr_size, &phdr[i]);
  std::free(x_phdr);
  elf_tdata(ajorb)->phdr = phdr;
  return phdr != nullptr;
}

}  // namespace elf_class
