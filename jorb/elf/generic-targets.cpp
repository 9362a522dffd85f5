// The generic ELF targets: ELF32 and ELF64 files of any machine the build has
// no back end for, in both byte orders.  They can be listed, dumped, copied
// and stripped, but not relocated: a link refuses their relocations.
#include "jorb/elf/target.h"

namespace {

// Gives a relocation entry a placeholder howto built from its type number alone, so files of an
// unknown machine can still have their relocations read and listed. The four callbacks below
// differ only in the class they pass. The symbol half of r_info, the offset and the addend are not
// looked at here.
void info_to_placeholder(jorb *ajorb, arelent *cache_ptr, Elf_Internal_Rela *dst, bool elf64) {
  // ELF32 keeps the type in the low 8 bits of r_info and ELF64 in the low 32, with the symbol
  // index above. For ELF32, 0x00000503 gives type 3 and leaves out symbol 5; reading it with the
  // ELF64 mask would give 0x503.
  unsigned int type = static_cast<unsigned int>(elf64 ? dst->r_info & 0xffffffffu : dst->r_info & 0xffu);
  cache_ptr->howto = _jorb_elf_placeholder_howto(ajorb, type);
}

// Stops at the first section flagged SEC_RELOC, so a file gets one message however many such
// sections it has. A file with no sections passes.
jorb_boolean refuse_relocations(jorb *ajorb) {
  for (asection *s = ajorb->sections; s != nullptr; s = s->next) {
    if ((s->flags & SEC_RELOC) == 0) continue;
    (*_jorb_error_handler)(JORB_TEXT("%s: Relocations in generic ELF (EM: %d)"), jorb_archive_filename(ajorb),
                           static_cast<int>(elf_elfheader(ajorb)->e_machine));
    jorb_set_error(jorb_error_wrong_format);
    return false;
  }
  return true;
}

// Being constexpr, this lets the constinit tables below be built at compile time, so nothing
// depends on the order of static initialisation.
template <int N>
constexpr elf_backend_data generic_backend(const elf_size_info *s,
                                           void (*howto)(jorb *, arelent *, Elf_Internal_Rela *),
                                           void (*howto_rel)(jorb *, arelent *, Elf_Internal_Rela *)) {
  elf_backend_data b{};
  b.arch = jorb_arch_unknown;
  b.elf_machine_code = EM_NONE;
  // Any address is a multiple of 1, so this page size asks for no alignment.
  b.maxpagesize = 1;
  b.elf_info_to_howto = howto;
  b.elf_info_to_howto_rel = howto_rel;
  b.elf_backend_sprintf_vma = _jorb_elf_sprintf_vma;
  b.elf_backend_fprintf_vma = _jorb_elf_fprintf_vma;
  b.elf_backend_reloc_type_class = _jorb_elf_reloc_type_class;
  b.s = s;
  b.may_use_rela_p = 1;
  b.default_use_rela_p = 1;
  b.plt_alignment = 2;
  b.want_got_sym = 1;
  b.want_dynbss = 1;
  return b;
}

// One table serves both byte orders of a class; the order is given by the target vectors. The size
// info and the howto callbacks must be of the same class.
constinit const elf_backend_data elf32_generic_backend =
    generic_backend<32>(&_jorb_elf32_size_info, elf_generic_info_to_howto, elf_generic_info_to_howto_rel);
constinit const elf_backend_data elf64_generic_backend =
    generic_backend<64>(&_jorb_elf64_size_info, elf64_generic_info_to_howto, elf64_generic_info_to_howto_rel);

}  // namespace

void elf_generic_info_to_howto(jorb *a, arelent *c, Elf_Internal_Rela *d) { info_to_placeholder(a, c, d, false); }
// REL and RELA entries share one path because r_info is laid out alike in both.
void elf_generic_info_to_howto_rel(jorb *a, arelent *c, Elf_Internal_Rela *d) {
  info_to_placeholder(a, c, d, false);
}
void elf64_generic_info_to_howto(jorb *a, arelent *c, Elf_Internal_Rela *d) { info_to_placeholder(a, c, d, true); }
void elf64_generic_info_to_howto_rel(jorb *a, arelent *c, Elf_Internal_Rela *d) {
  info_to_placeholder(a, c, d, true);
}

// Inputs without relocations join an ELF link through the ELF routine; a
// link on the generic table (no back end of this build relocates them)
// enters their symbols as the generic linker would.
jorb_boolean elf32_generic_link_add_symbols(jorb *ajorb, jorb_link_info *info) {
  // The check comes before any symbol is entered, so a refused file adds none to the link's table.
  if (!refuse_relocations(ajorb)) return false;
  return is_elf_hash_table(info) ? jorb_elf32_jorb_link_add_symbols(ajorb, info) : _jorb_generic_link_add_symbols(ajorb, info);
}

jorb_boolean elf64_generic_link_add_symbols(jorb *ajorb, jorb_link_info *info) {
  if (!refuse_relocations(ajorb)) return false;
  // The hash table's kind decides the routine, since the ELF one works on ELF link entries.
  return is_elf_hash_table(info) ? jorb_elf64_jorb_link_add_symbols(ajorb, info) : _jorb_generic_link_add_symbols(ajorb, info);
}

// Each vector names its twin of the opposite byte order, so the two of a class refer to each other
// and must be changed together.
constinit const jorb_target jorb_elf32_little_generic_vec =
    jorb_elf_target<32>("elf32-little", JORB_ENDIAN_LITTLE, &elf32_generic_backend, &jorb_elf32_big_generic_vec,
                        elf32_generic_link_add_symbols);
constinit const jorb_target jorb_elf32_big_generic_vec =
    jorb_elf_target<32>("elf32-big", JORB_ENDIAN_BIG, &elf32_generic_backend, &jorb_elf32_little_generic_vec,
                        elf32_generic_link_add_symbols);
constinit const jorb_target jorb_elf64_little_generic_vec =
    jorb_elf_target<64>("elf64-little", JORB_ENDIAN_LITTLE, &elf64_generic_backend, &jorb_elf64_big_generic_vec,
                        elf64_generic_link_add_symbols);
constinit const jorb_target jorb_elf64_big_generic_vec =
    jorb_elf_target<64>("elf64-big", JORB_ENDIAN_BIG, &elf64_generic_backend, &jorb_elf64_little_generic_vec,
                        elf64_generic_link_add_symbols);
