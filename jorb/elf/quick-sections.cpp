// The allocated sections of a relocatable object read from its section
// headers alone, for a tool that wants only their sizes from thousands of
// archive members: no handle, no section table, nothing allocated.  Any
// file this reading is not sure of is left to the full one, so both say
// the same of every file this one takes.
#include "jorb/elf/class.h"

#include <cstring>

using namespace elf_class;

namespace {

// Fields in the file's byte order, read in line: a member has a dozen
// headers of a few fields each.
template <bool Big>
struct field_reader {
  static std::uint32_t g16(const jorb_byte *p) { return static_cast<std::uint32_t>(Big ? jorb_getb16(p) : jorb_getl16(p)); }
  static std::uint32_t g32(const jorb_byte *p) { return static_cast<std::uint32_t>(Big ? jorb_getb32(p) : jorb_getl32(p)); }
  static std::uint64_t get(const jorb_byte *p, unsigned width) {
    if (width == 4) return g32(p);
    const std::uint64_t high = g32(Big ? p : p + 4), low = g32(Big ? p + 4 : p);
    return high << 32 | low;
  }
};

// Whether the back end took the last header it was asked about: the
// members of one archive mostly share their machine and flags.
struct header_verdict {
  const elf_backend_data *backend = nullptr;
  unsigned int machine = 0;
  std::uint32_t flags = 0;
  bool taken = false;
};

bool header_taken(const elf_backend_data *bed, const Elf_Internal_Ehdr &e) {
  thread_local header_verdict last;
  if (last.backend == bed && last.machine == e.e_machine && last.flags == e.e_flags) return last.taken;
  const bool taken = bed->elf_machine_code != EM_NONE && elf_backend_claims(bed, e.e_machine) &&
                     jorb_lookup_arch(bed->arch, 0) != nullptr && bed->elf_backend_quick_header(&e);
  last = {bed, e.e_machine, e.e_flags, taken};
  return taken;
}

// A string table's header that the full reading takes its strings from in
// place: in the object, ending in NUL.
template <class C, class Order, class Within>
bool usable_strings(const jorb_byte *header, Within within, std::uint64_t *offset, std::uint64_t *size) {
  *offset = Order::get(header + C::sh_offset, C::a);
  *size = Order::get(header + C::sh_size, C::a);
  return Order::g32(header + C::sh_type) == SHT_STRTAB && *size != 0 && within(*offset, *size);
}

// Reads the headers of BYTES as described at jorb_quick_allocated_sections;
// with SYMBOLS, their names of the index too (jorb_quick_index_symbols).
template <class C, bool Big>
bool quick_read(const elf_backend_data *bed, const jorb_byte *bytes, jorb_size_type size,
                std::vector<jorb_quick_section> &sections, std::vector<const char *> *symbols) {
  if (size < C::ehdr_size || bytes[EI_MAG0] != ELFMAG0 || bytes[EI_MAG1] != ELFMAG1 || bytes[EI_MAG2] != ELFMAG2 ||
      bytes[EI_MAG3] != ELFMAG3 || bytes[EI_CLASS] != C::elfclass || bytes[EI_VERSION] != EV_CURRENT)
    return false;
  if (bytes[EI_DATA] != (Big ? ELFDATA2MSB : ELFDATA2LSB)) return false;
  using order = field_reader<Big>;

  Elf_Internal_Ehdr e{};
  std::memcpy(e.e_ident, bytes, EI_NIDENT);
  e.e_type = static_cast<std::uint16_t>(order::g16(bytes + C::e_type));
  e.e_machine = static_cast<std::uint16_t>(order::g16(bytes + C::e_machine));
  e.e_version = order::g32(bytes + C::e_version);
  e.e_entry = order::get(bytes + C::e_entry, C::a);
  e.e_phoff = order::get(bytes + C::e_phoff, C::a);
  e.e_shoff = order::get(bytes + C::e_shoff, C::a);
  e.e_flags = order::g32(bytes + C::e_flags);
  e.e_ehsize = order::g16(bytes + C::e_ehsize);
  e.e_phentsize = order::g16(bytes + C::e_phentsize);
  e.e_phnum = order::g16(bytes + C::e_phnum);
  e.e_shentsize = order::g16(bytes + C::e_shentsize);
  e.e_shnum = order::g16(bytes + C::e_shnum);
  e.e_shstrndx = order::g16(bytes + C::e_shstrndx);

  // Only a plain relocatable object: no program headers, no extended
  // numbering, a name table among the headers, a machine the back end
  // names as its own and an architecture the build has.
  if (e.e_type != ET_REL || e.e_phnum != 0 || e.e_shentsize != C::shdr_size || e.e_shoff == 0 || e.e_shnum == 0 ||
      e.e_shnum >= SHN_LORESERVE || e.e_shstrndx == 0 || e.e_shstrndx >= e.e_shnum)
    return false;
  // The back end's test sees only the header's machine and flags.
  if (!header_taken(bed, e)) return false;
  // Every range lies within the object itself, which the full reading
  // (bounded by the file that holds it) would take too.
  auto within = [size](std::uint64_t offset, std::uint64_t length) {
    return offset <= size && length <= size - offset;
  };
  const std::uint64_t table_size = std::uint64_t{e.e_shnum} * C::shdr_size;
  if (!within(e.e_shoff, table_size)) return false;
  const jorb_byte *table = bytes + e.e_shoff;
  auto header = [&](unsigned int i) { return table + static_cast<std::size_t>(i) * C::shdr_size; };

  std::uint64_t names_offset, names_size;
  if (!usable_strings<C, order>(header(e.e_shstrndx), within, &names_offset, &names_size) ||
      bytes[names_offset + names_size - 1] != 0)
    return false;
  unsigned int symbol_table = 0;

  sections.clear();
  for (unsigned int i = 1; i < e.e_shnum; i++) {
    const jorb_byte *h = header(i);
    const std::uint32_t name = order::g32(h + C::sh_name);
    const std::uint32_t type = order::g32(h + C::sh_type);
    const std::uint64_t flags = order::get(h + C::sh_flags, C::a);
    const std::uint64_t offset = order::get(h + C::sh_offset, C::a);
    const std::uint64_t section_size = order::get(h + C::sh_size, C::a);
    const std::uint32_t link = order::g32(h + C::sh_link);
    // A name past the table is reported; a member of a group is set up
    // with its group; contents outside the object are the full reading's
    // to judge.
    if (name >= names_size || (flags & SHF_GROUP) != 0) return false;
    if (type != SHT_NOBITS && type != SHT_NULL && section_size != 0 && !within(offset, section_size)) return false;
    const bool allocated = (flags & SHF_ALLOC) != 0;
    bool plain = false;
    switch (type) {
      case SHT_NULL:
      case SHT_SHLIB: break;
      case SHT_PROGBITS:
      case SHT_NOTE:
      case SHT_NOBITS:
      case SHT_INIT_ARRAY:
      case SHT_FINI_ARRAY:
      case SHT_PREINIT_ARRAY: plain = true; break;
      case SHT_SYMTAB:
        // A second table would be a section, and which one is the table
        // depends on the order the headers are made in.
        if (allocated || symbol_table != 0) return false;
        symbol_table = i;
        break;
      case SHT_STRTAB:
        if (allocated) return false;
        break;
      case SHT_REL:
      case SHT_RELA:
        // A link to no header is reported.
        if (allocated || link >= e.e_shnum) return false;
        break;
      case SHT_HASH:
      case SHT_DYNSYM:
      case SHT_SYMTAB_SHNDX:
      case SHT_DYNAMIC:
      case SHT_GROUP:
      case SHT_GNU_verdef:
      case SHT_GNU_versym:
      case SHT_GNU_verneed: return false;
      default:
        // Only the types the generic reading has no case of are the back
        // end's.
        switch (bed->elf_backend_quick_section_kind(type)) {
          case elf_quick_kind::unknown: return false;
          case elf_quick_kind::none: break;
          case elf_quick_kind::plain: plain = true; break;
        }
        break;
    }
    if (plain && allocated)
      sections.push_back({elf_header_section_flags(type, flags), static_cast<jorb_size_type>(section_size)});
  }
  if (symbols == nullptr || symbol_table == 0) return true;

  // The symbols an index names: defined (or common) and global or weak.
  const jorb_byte *h = header(symbol_table);
  const std::uint32_t strings_index = order::g32(h + C::sh_link);
  std::uint64_t strings_offset, strings_size;
  if (strings_index >= e.e_shnum ||
      !usable_strings<C, order>(header(strings_index), within, &strings_offset, &strings_size) ||
      bytes[strings_offset + strings_size - 1] != 0)
    return false;
  const char *strings = reinterpret_cast<const char *>(bytes + strings_offset);
  const std::uint64_t table_offset = order::get(h + C::sh_offset, C::a);
  const std::uint64_t count = order::get(h + C::sh_size, C::a) / C::sym_size;
  for (std::uint64_t i = 1; i < count; i++) {
    const jorb_byte *sym = bytes + table_offset + i * C::sym_size;
    const std::uint32_t name = order::g32(sym + C::st_name);
    const unsigned int info = sym[C::st_info];
    const unsigned int index = order::g16(sym + C::st_shndx);
    if (name >= strings_size) return false;
    elf_quick_symbol place = elf_quick_symbol::defined;
    if (index == SHN_UNDEF)
      place = elf_quick_symbol::undefined;
    else if (index == SHN_XINDEX)
      return false;
    else if (index == SHN_COMMON || (elf_index_reserved(index) && index != SHN_ABS))
      place = bed->elf_backend_quick_symbol_place(index);
    if (place == elf_quick_symbol::unknown) return false;
    const unsigned int binding = ELF_ST_BIND(info);
    if (place != elf_quick_symbol::undefined &&
        (binding == STB_GLOBAL || binding == STB_WEAK || place == elf_quick_symbol::common))
      // Name 0 is the empty name, whatever the table's first byte is.
      symbols->push_back(name == 0 ? "" : strings + name);
  }
  return true;
}

template <class Read>
jorb_boolean quick_dispatch(const jorb_target *target, const jorb_byte *bytes, Read &&read) {
  if (target == nullptr || target->flavour != jorb_target_elf_flavour || target->backend_data == nullptr ||
      bytes == nullptr)
    return false;
  const auto *bed = static_cast<const elf_backend_data *>(target->backend_data);
  if (bed->elf_backend_quick_header == nullptr || bed->elf_backend_quick_section_kind == nullptr ||
      bed->elf_backend_quick_symbol_place == nullptr || bed->elf_backend_section_flags != nullptr ||
      bed->elf_backend_symbol_table_processing != nullptr)
    return false;
  const bool big = target->header_byteorder == JORB_ENDIAN_BIG;
  const auto reader = target->_jorb_check_format[jorb_object];
  if (reader == jorb_elf32_object_p)
    return big ? read.template operator()<Elf32, true>(bed) : read.template operator()<Elf32, false>(bed);
  if (reader == jorb_elf64_object_p)
    return big ? read.template operator()<Elf64, true>(bed) : read.template operator()<Elf64, false>(bed);
  return false;
}

}  // namespace

jorb_boolean jorb_quick_allocated_sections(const jorb_target *target, const jorb_byte *bytes, jorb_size_type size,
                                           std::vector<jorb_quick_section> &sections) {
  sections.clear();
  const bool taken = quick_dispatch(target, bytes, [&]<class C, bool Big>(const elf_backend_data *bed) {
    return quick_read<C, Big>(bed, bytes, size, sections, nullptr);
  });
  if (!taken) sections.clear();
  return taken;
}

jorb_boolean jorb_quick_index_symbols(const jorb_target *target, const jorb_byte *bytes, jorb_size_type size,
                                      std::vector<const char *> &names) {
  names.clear();
  thread_local std::vector<jorb_quick_section> sections;
  const bool taken = quick_dispatch(target, bytes, [&]<class C, bool Big>(const elf_backend_data *bed) {
    return quick_read<C, Big>(bed, bytes, size, sections, &names);
  });
  if (!taken) names.clear();
  return taken;
}
