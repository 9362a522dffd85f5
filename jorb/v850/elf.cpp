// The V850 ELF back end apart from relocation arithmetic: the machine and
// header flags, the three data-area common sections and the symbols in them,
// local labels, and the elf32-v850 vector.
#include "jorb/elf/arch-field.h"
#include "jorb/elf/target.h"
#include "jorb/v850/v850.h"

#include <cstdio>
#include <cstring>

namespace {

bool same(const char *a, const char *b) { return std::strcmp(a, b) == 0; }

std::uint32_t &flags_of(jorb *ajorb) { return elf_elfheader(ajorb)->e_flags; }

// The three areas: their section index, section type and common section.
struct area {
  unsigned int index;
  unsigned int type;
  const char *name;
  asection *pseudo;
};

// Declared ahead of its definition so the lookups below can loop over it; the bound of 3 must be
// stated here, since a range-for needs the array's size.
extern const area areas[3];

// Compares the whole name, so ".scommon" matches and ".scommon.x" gives null. Null means an
// ordinary section to the callers, not a failure.
const area *area_by_name(const char *name) {
  for (const area &a : areas)
    if (same(name, a.name)) return &a;
  return nullptr;
}

const area *area_by_index(unsigned int index) {
  for (const area &a : areas)
    if (index == a.index) return &a;
  return nullptr;
}

const area *area_by_type(unsigned int type) {
  for (const area &a : areas)
    if (type == a.type) return &a;
  return nullptr;
}

// Symbol and section point at each other: each symbol names its section here, and pseudo_section
// stores the symbol's address back in the section.
asymbol scommon_symbol = {nullptr, ".scommon", 0, SYM_SECTION_SYM, &v850_scommon_section, {nullptr}};
asymbol tcommon_symbol = {nullptr, ".tcommon", 0, SYM_SECTION_SYM, &v850_tcommon_section, {nullptr}};
asymbol zcommon_symbol = {nullptr, ".zcommon", 0, SYM_SECTION_SYM, &v850_zcommon_section, {nullptr}};

// The section comes back by value, so its final address has to be passed in as `self`; the address
// of the local `s` would dangle. Fields not set here stay zero.
constexpr asection pseudo_section(const char *name, int id, flagword flags, asection *self, asymbol *sym) {
  asection s{};
  s.name = name;
  s.id = id;
  s.flags = flags;
  // Being its own output section keeps output_section non-null for code that follows it.
  s.output_section = self;
  s.symbol = sym;
  return s;
}

// Each row ties together the keys the three lookups search by, so no index, type or name may
// appear twice. v850_output_symbol_hook spells out the same names and indices itself and must
// change along with this table.
const area areas[3] = {
    {SHN_V850_SCOMMON, SHT_V850_SCOMMON, ".scommon", &v850_scommon_section},
    {SHN_V850_TCOMMON, SHT_V850_TCOMMON, ".tcommon", &v850_tcommon_section},
    {SHN_V850_ZCOMMON, SHT_V850_ZCOMMON, ".zcommon", &v850_zcommon_section},
};

}  // namespace

// Ids 6 to 8, in the range below the first section a handle makes.
asection v850_scommon_section = pseudo_section(".scommon", 6, SEC_IS_COMMON | SEC_ALLOC | SEC_DATA,
                                               &v850_scommon_section, &scommon_symbol);
asection v850_tcommon_section = pseudo_section(".tcommon", 7, SEC_IS_COMMON, &v850_tcommon_section, &tcommon_symbol);
asection v850_zcommon_section = pseudo_section(".zcommon", 8, SEC_IS_COMMON, &v850_zcommon_section, &zcommon_symbol);

// ---------------------------------------------------------------------------
// Machine and header flags.

namespace {

constexpr elf_arch_field v850_field = {jorb_arch_v850, EF_V850_ARCH, E_V850E_ARCH, jorb_mach_v850, jorb_mach_v850e};

}  // namespace

jorb_boolean v850_object_p(jorb *ajorb) {
  elf_arch_field_read(ajorb, v850_field);
  return true;
}

void v850_final_write(jorb *ajorb, jorb_boolean) { elf_arch_field_write(ajorb, v850_field); }

jorb_boolean v850_set_private_flags(jorb *ajorb, flagword flags) { return elf_arch_field_set_flags(ajorb, flags); }

// A mismatch is only reported here, naming the input; whether the merge fails is decided by what
// elf_arch_field_merge returns.
jorb_boolean v850_merge_private_flags(jorb *input, jorb *output) {
  bool mismatch = false;
  const jorb_boolean ok = elf_arch_field_merge(input, output, v850_field, &mismatch);
  if (mismatch)
    (*_jorb_error_handler)(JORB_TEXT("%s: Architecture mismatch with previous modules"),
                           jorb_archive_filename(input));
  return ok;
}

jorb_boolean v850_print_private_flags(jorb *ajorb, void *stream) {
  auto *file = static_cast<std::FILE *>(stream);
  _jorb_elf_print_private_jorb_data(ajorb, stream);
  const std::uint32_t flags = flags_of(ajorb);
  std::fprintf(file, JORB_TEXT("private flags = %lx: "), static_cast<unsigned long>(flags));
  // Only the exact v850e value is told apart; whatever else the field holds prints as plain v850.
  std::fputs((flags & EF_V850_ARCH) == E_V850E_ARCH ? JORB_TEXT("v850e architecture") : JORB_TEXT("v850 architecture"),
             file);
  std::fputc('\n', file);
  return true;
}

// ".L12", "..x" and "_.L_3" are local, ".text" is not. Reading name[1] is within bounds even for
// ".", because it is then the terminating zero.
jorb_boolean v850_is_local_label(jorb *, const char *name) {
  return (name[0] == '.' && (name[1] == 'L' || name[1] == '.')) || std::strncmp(name, "_.L_", 4) == 0;
}

// ---------------------------------------------------------------------------
// Sections and symbols of the data areas.

jorb_boolean v850_section_index(jorb *, asection *sec, int *index) {
  const area *a = area_by_name(sec->name);
  // On false, *index is left untouched.
  if (a == nullptr) return false;
  *index = static_cast<int>(a->index);
  return true;
}

jorb_boolean v850_fake_sections(jorb *, Elf_Internal_Shdr *hdr, asection *sec) {
  if (const area *a = area_by_name(sec->name)) hdr->sh_type = a->type;
  return true;
}

// The section has to be made first, because hdr->jorb_section is read afterwards. The header's
// type decides whether it is a common, not its name.
jorb_boolean v850_section_from_header(jorb *ajorb, Elf_Internal_Shdr *hdr, const char *name) {
  if (!_jorb_elf_make_section_from_shdr(ajorb, hdr, name)) return false;
  if (area_by_type(hdr->sh_type) != nullptr) {
    asection *sec = hdr->jorb_section;
    if (sec == nullptr || !jorb_set_section_flags(ajorb, sec, sec->flags | SEC_IS_COMMON)) return false;
  }
  return true;
}

// The V850 has no thread-local storage: .tdata and .tbss are its tiny data
// area, even where an assembler marked them thread-local by their names.
jorb_boolean v850_section_flags(flagword *flags, Elf_Internal_Shdr *) {
  *flags &= ~SEC_THREAD_LOCAL;
  return true;
}

// With section 5 of type SHT_V850_TCOMMON, shndx 5 becomes SHN_V850_TCOMMON; with an ordinary type
// it stays 5. An index at or past the section count, as a special one normally is, skips the table
// and comes back unchanged.
unsigned int v850_area_index(jorb *ajorb, unsigned int shndx) {
  // A symbol of a section of one of the special types counts as one of
  // the special indices.
  if (shndx < elf_numsections(ajorb)) {
    const Elf_Internal_Shdr *hdr = elf_elfsections(ajorb)[shndx];
    if (hdr != nullptr)
      if (const area *a = area_by_type(hdr->sh_type)) return a->index;
  }
  return shndx;
}

// Null tells v850_add_symbol_hook to leave the symbol as it is.
const char *v850_area_common_name(unsigned int shndx) {
  const area *a = area_by_index(shndx);
  return a != nullptr ? a->name : nullptr;
}

// A common symbol has no address yet, so its value carries its size: an st_size of 8 gives a value
// of 8. Symbols outside the three areas are not changed.
void v850_symbol_processing(jorb *ajorb, asymbol *asym) {
  const Elf_Internal_Sym &isym = elf_symbol_from(ajorb, asym)->internal_elf_sym;
  if (const area *a = area_by_index(v850_area_index(ajorb, isym.st_shndx))) {
    asym->section = a->pseudo;
    asym->value = isym.st_size;
  }
}

// ---------------------------------------------------------------------------
// The back end and the vector.

namespace {

// Hooks and options not assigned below stay null or zero from the value initialization.
constexpr elf_backend_data make_backend() {
  elf_backend_data b{};
  b.arch = jorb_arch_v850;
  b.elf_machine_code = EM_V850;
  b.elf_machine_alt1 = EM_V850_ALT;
  b.maxpagesize = 0x1000;
  b.elf_info_to_howto = v850_set_howto_rela;
  b.elf_info_to_howto_rel = v850_set_howto_rel;
  b.elf_backend_object_p = v850_object_p;
  b.elf_backend_symbol_processing = v850_symbol_processing;
  b.elf_backend_section_from_shdr = v850_section_from_header;
  b.elf_backend_fake_sections = v850_fake_sections;
  b.elf_backend_section_flags = v850_section_flags;
  b.elf_backend_section_from_jorb_section = v850_section_index;
  b.elf_backend_final_write_processing = v850_final_write;
  // These two hooks are a pair: the first puts a symbol in its area's common section as it is
  // read, the second turns SHN_COMMON back into the area's own index on output.
  b.elf_add_symbol_hook = v850_add_symbol_hook;
  b.elf_backend_link_output_symbol_hook = v850_output_symbol_hook;
  b.check_relocs = v850_check_relocs;
  b.elf_backend_relocate_section = v850_relocate_section;
  b.gc_mark_hook = v850_gc_mark_hook;
  b.gc_sweep_hook = v850_gc_sweep_hook;
  b.elf_backend_sprintf_vma = _jorb_elf_sprintf_vma;
  b.elf_backend_fprintf_vma = _jorb_elf_fprintf_vma;
  b.elf_backend_reloc_type_class = _jorb_elf_reloc_type_class;
  b.s = &_jorb_elf32_size_info;
  // Addends are kept in the relocation entries, where v850_relocate_section and the relaxation
  // read them.
  b.may_use_rela_p = 1;
  b.default_use_rela_p = 1;
  b.rela_normal = 1;
  b.can_gc_sections = 1;
  b.want_got_sym = 1;
  b.want_dynbss = 1;
  return b;
}

// Starts from the generic 32-bit little-endian vector and then replaces the entries that differ,
// so the assignments must follow that call.
constexpr jorb_target make_vector() {
  jorb_target t = jorb_elf_target<32>("elf32-v850", JORB_ENDIAN_LITTLE, &v850_elf_backend, nullptr, nullptr);
  t.symbol_leading_char = '_';
  t.reloc_type_lookup = v850_lookup_howto;
  t._jorb_is_local_label_name = v850_is_local_label;
  t._jorb_set_private_flags = v850_set_private_flags;
  t._jorb_merge_private_jorb_data = v850_merge_private_flags;
  t._jorb_print_private_jorb_data = v850_print_private_flags;
  t._jorb_relax_section = v850_relax_section;
  return t;
}

}  // namespace

// constinit makes the build fail unless both tables are constant-initialized, so neither depends
// on the order in which files initialize at startup. The vector needs only this object's address.
constinit const elf_backend_data v850_elf_backend = make_backend();
constinit const jorb_target jorb_elf32_v850_vec = make_vector();
