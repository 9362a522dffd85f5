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

template <class C, bool Big>
bool quick_sections(const elf_backend_data *bed, const jorb_byte *bytes, jorb_size_type size,
                    std::vector<jorb_quick_section> &sections) {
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

  const jorb_byte *names_header = header(e.e_shstrndx);
  const std::uint64_t names_offset = order::get(names_header + C::sh_offset, C::a);
  const std::uint64_t names_size = order::get(names_header + C::sh_size, C::a);
  if (order::g32(names_header + C::sh_type) != SHT_STRTAB || names_size == 0 || !within(names_offset, names_size) ||
      bytes[names_offset + names_size - 1] != 0)
    return false;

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
      case SHT_STRTAB:
        if (allocated) return false;
        break;
      case SHT_REL:
      case SHT_RELA:
        // A link to no header is reported.
        if (allocated || link >= e.e_shnum) return false;
        break;
      default:
        if (type == SHT_GNU_verdef || type == SHT_GNU_versym || type == SHT_GNU_verneed) return false;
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
  return true;
}

}  // namespace

jorb_boolean jorb_quick_allocated_sections(const jorb_target *target, const jorb_byte *bytes, jorb_size_type size,
                                           std::vector<jorb_quick_section> &sections) {
  sections.clear();
  if (target == nullptr || target->flavour != jorb_target_elf_flavour || target->backend_data == nullptr ||
      bytes == nullptr)
    return false;
  const auto *bed = static_cast<const elf_backend_data *>(target->backend_data);
  if (bed->elf_backend_quick_header == nullptr || bed->elf_backend_quick_section_kind == nullptr ||
      bed->elf_backend_section_flags != nullptr)
    return false;
  const bool big = target->header_byteorder == JORB_ENDIAN_BIG;
  const auto reader = target->_jorb_check_format[jorb_object];
  bool taken = false;
  if (reader == jorb_elf32_object_p)
    taken = big ? quick_sections<Elf32, true>(bed, bytes, size, sections)
                : quick_sections<Elf32, false>(bed, bytes, size, sections);
  else if (reader == jorb_elf64_object_p)
    taken = big ? quick_sections<Elf64, true>(bed, bytes, size, sections)
                : quick_sections<Elf64, false>(bed, bytes, size, sections);
  if (!taken) sections.clear();
  return taken;
}
