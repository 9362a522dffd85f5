// The MIPS hooks of both ELF classes: MIPS section types and names, the
// register-information and option records, small and allocated commons,
// MIPS16 symbol values in links, the machine named by the header flags, and
// reading the ".mdebug" tables.
#include "jorb/mips/mips-link.h"
#include "jorb/mips/mips.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

namespace {

bool header_big(const jorb *ajorb) { return jorb_header_big_endian(ajorb); }

// Reads N bytes, at most 8, in the given order and zero-extends them: the bytes 12 34 give 0x1234
// big-endian and 0x3412 little-endian. A caller whose field is signed must cast to the field's own
// width before widening it.
std::uint64_t get(bool big, const jorb_byte *p, unsigned n) {
  std::uint64_t v = 0;
  if (big)
    for (unsigned i = 0; i < n; i++) v = (v << 8) | p[i];
  else
    for (unsigned i = n; i-- > 0;) v = (v << 8) | p[i];
  return v;
}
// Stores the low N bytes of V, starting from the least significant one, and drops the rest. A
// 64-bit gp value can therefore be handed to a 4-byte field; no check tells the caller that high
// bits were lost.
void put(bool big, jorb_byte *p, unsigned n, std::uint64_t v) {
  if (big)
    for (unsigned i = n; i-- > 0; v >>= 8) p[i] = static_cast<jorb_byte>(v);
  else
    for (unsigned i = 0; i < n; i++, v >>= 8) p[i] = static_cast<jorb_byte>(v);
}
// AT is a byte offset into the external record, so the calls below spell out each record's layout.
// The result is unsigned.
std::uint32_t g32(bool big, const void *p, unsigned at) {
  return static_cast<std::uint32_t>(get(big, static_cast<const jorb_byte *>(p) + at, 4));
}
void p32(bool big, void *p, unsigned at, std::uint64_t v) { put(big, static_cast<jorb_byte *>(p) + at, 4, v); }

// A name equal to the prefix also matches, with nothing after it: ".MIPS.content" alone counts as
// a content section.
bool starts(const char *name, const char *prefix) { return std::strncmp(name, prefix, std::strlen(prefix)) == 0; }
bool same(const char *a, const char *b) { return std::strcmp(a, b) == 0; }

bool is_elf64(const jorb *ajorb) { return get_elf_backend_data(ajorb)->s->arch_size == 64; }
// The n32 ABI uses the 32-bit ELF class and is told apart only by this header flag, so is_elf64 is
// false for such a file.
bool is_n32(const jorb *ajorb) { return (elf_elfheader(ajorb)->e_flags & EF_MIPS_ABI2) != 0; }

const char *options_section_name(const jorb *ajorb) { return is_elf64(ajorb) ? ".MIPS.options" : ".options"; }

// Walks the records of an options section held in memory; `each` gets the
// record's offset and its header.  Stops at a record of size 0 and at a
// record that would run past the buffer.
template <class F>
void walk_options(jorb *ajorb, const jorb_byte *contents, jorb_size_type size, F each) {
  jorb_size_type at = 0;
  // AT never passes SIZE, because a record larger than the rest ends the walk; the unsigned
  // subtraction therefore cannot wrap. With 48 bytes and a first record of 40, the next turn sees
  // 8 bytes left at offset 40.
  while (size - at >= MIPS_ELF_OPTIONS_SIZE) {
    Elf_Internal_Options opt;
    jorb_mips_elf_options_in(ajorb, contents + at, &opt);
    // A size of 0 would leave AT where it is and loop for ever. A nonzero size smaller than the
    // header still reaches `each`, so a callback must check opt.size before it touches what
    // follows the header.
    if (opt.size == 0 || opt.size > size - at) break;
    each(at, opt);
    at += opt.size;
  }
}

// The register information following an ODK_REGINFO header, when the record
// holds it whole.
bool options_reginfo_gp(jorb *ajorb, const jorb_byte *record, const Elf_Internal_Options &opt, jorb_vma *gp) {
  // RECORD points at the option header, and opt.size counts that header as well as the register
  // information, hence the sums in the tests. When the record is too short the result is false and
  // *GP is not written.
  if (is_elf64(ajorb)) {
    if (opt.size < MIPS_ELF_OPTIONS_SIZE + MIPS_ELF64_REGINFO_SIZE) return false;
    Elf64_Internal_RegInfo ri;
    jorb_mips_elf64_reginfo_in(ajorb, record + MIPS_ELF_OPTIONS_SIZE, &ri);
    *gp = static_cast<jorb_vma>(ri.ri_gp_value);
  } else {
    // The 32-bit gp value is sign-extended on its way to jorb_vma, as MIPS does with 32-bit
    // addresses: 0x80001000 becomes 0xffffffff80001000 in a 64-bit jorb_vma.
    if (opt.size < MIPS_ELF_OPTIONS_SIZE + MIPS_ELF32_REGINFO_SIZE) return false;
    Elf32_RegInfo ri;
    jorb_mips_elf32_reginfo_in(ajorb, record + MIPS_ELF_OPTIONS_SIZE, &ri);
    *gp = static_cast<jorb_vma>(static_cast<jorb_signed_vma>(ri.ri_gp_value));
  }
  return true;
}

// Each of these symbols and its section point at each other. The symbols can name the sections
// before their definitions because only the addresses are needed.
asymbol scommon_symbol = {nullptr, ".scommon", 0, SYM_SECTION_SYM, &mips_elf_scommon_section, {nullptr}};
asymbol acommon_symbol = {nullptr, ".acommon", 0, SYM_SECTION_SYM, &mips_elf_acommon_section, {nullptr}};

// Being constexpr and given only addresses and constants, it lets the two sections be initialized
// statically, before any constructor that might use them runs. SELF must be the address of the
// section being defined, which becomes its own output section; fields not set here are zero.
constexpr asection static_section(const char *name, int id, flagword flags, asection *self, asymbol *sym) {
  asection s{};
  s.name = name;
  s.id = id;
  s.flags = flags;
  s.output_section = self;
  s.symbol = sym;
  return s;
}

// A section of a handle's own made up for symbols of SHN_MIPS_TEXT and the
// like: zero-filled, with no flags and no output section.
asection *private_section(jorb *ajorb, const char *name, asection **slot, asymbol **symslot) {
  // SLOT caches the section, so all symbols of one handle that ask for it share a single section
  // and symbol.
  if (*slot != nullptr) return *slot;
  auto *sec = static_cast<asection *>(jorb_zalloc(ajorb, sizeof(asection)));
  // A whole elf_symbol_type is allocated, not a bare asymbol, so that code going from a symbol of
  // an ELF handle to its ELF record finds zeroed fields there.
  auto *sym = static_cast<elf_symbol_type *>(jorb_zalloc(ajorb, sizeof(elf_symbol_type)));
  // The slots are still untouched here, so after a failure a later call starts again and never
  // meets a half-built section.
  if (sec == nullptr || sym == nullptr) return nullptr;
  sec->name = name;
  sec->owner = ajorb;
  sym->symbol.the_jorb = ajorb;
  sym->symbol.name = name;
  sym->symbol.flags = SYM_SECTION_SYM | SYM_DYNAMIC;
  sym->symbol.section = sec;
  *symslot = &sym->symbol;
  sec->symbol = *symslot;
  *slot = sec;
  return sec;
}

}  // namespace

// Ids 4 and 5, just above the four standard sections.
asection mips_elf_scommon_section =
    static_section(".scommon", 4, SEC_IS_COMMON, &mips_elf_scommon_section, &scommon_symbol);
// Flagged SEC_ALLOC and not SEC_IS_COMMON: a symbol placed here keeps the value it came with,
// while a small common has its value replaced by its size.
asection mips_elf_acommon_section =
    static_section(".acommon", 5, SEC_ALLOC, &mips_elf_acommon_section, &acommon_symbol);

// A target without the hook counts as not IRIX, so callers can ask about any ELF handle without
// testing for the hook first.
irix_compat_t mips_irix_compat(jorb *ajorb) {
  const elf_backend_data *bed = get_elf_backend_data(ajorb);
  if (bed == nullptr || bed->elf_backend_mips_irix_compat == nullptr) return ict_none;
  return static_cast<irix_compat_t>((*bed->elf_backend_mips_irix_compat)(ajorb));
}

// ---------------------------------------------------------------------------
// Record conversions.

void jorb_mips_elf32_reginfo_in(jorb *ajorb, const void *ex, Elf32_RegInfo *in) {
  bool big = header_big(ajorb);
  in->ri_gprmask = g32(big, ex, 0);
  for (unsigned i = 0; i < 4; i++) in->ri_cprmask[i] = g32(big, ex, 4 + 4 * i);
  // Narrowing to a signed 32-bit value here is what lets callers sign-extend the gp value later.
  // Offset 20 follows the general mask (4 bytes) and four coprocessor masks (16 bytes);
  // _jorb_mips_elf_section_processing patches the same offset in the file.
  in->ri_gp_value = static_cast<std::int32_t>(g32(big, ex, 20));
}

void jorb_mips_elf32_reginfo_out(jorb *ajorb, const Elf32_RegInfo *in, void *ex) {
  bool big = header_big(ajorb);
  p32(big, ex, 0, in->ri_gprmask);
  for (unsigned i = 0; i < 4; i++) p32(big, ex, 4 + 4 * i, in->ri_cprmask[i]);
  p32(big, ex, 20, static_cast<std::uint32_t>(in->ri_gp_value));
}

void jorb_mips_elf64_reginfo_in(jorb *ajorb, const void *ex, Elf64_Internal_RegInfo *in) {
  bool big = header_big(ajorb);
  in->ri_gprmask = g32(big, ex, 0);
  // The pad word puts the masks at 8 and the 8-byte gp value at 24, a multiple of 8. It is carried
  // through both conversions, so reading a record and writing it back gives the same bytes.
  in->ri_pad = g32(big, ex, 4);
  for (unsigned i = 0; i < 4; i++) in->ri_cprmask[i] = g32(big, ex, 8 + 4 * i);
  in->ri_gp_value = get(big, static_cast<const jorb_byte *>(ex) + 24, 8);
}

void jorb_mips_elf64_reginfo_out(jorb *ajorb, const Elf64_Internal_RegInfo *in, void *ex) {
  bool big = header_big(ajorb);
  p32(big, ex, 0, in->ri_gprmask);
  p32(big, ex, 4, in->ri_pad);
  for (unsigned i = 0; i < 4; i++) p32(big, ex, 8 + 4 * i, in->ri_cprmask[i]);
  put(big, static_cast<jorb_byte *>(ex) + 24, 8, in->ri_gp_value);
}

void jorb_mips_elf_options_in(jorb *ajorb, const void *ex, Elf_Internal_Options *in) {
  bool big = header_big(ajorb);
  auto *b = static_cast<const jorb_byte *>(ex);
  // Kind and size are single bytes and need no byte order. The size includes these 8 header bytes,
  // which is why walk_options can step by it, and it limits a record to 255 bytes.
  in->kind = b[0];
  in->size = b[1];
  in->section = static_cast<std::uint16_t>(get(big, b + 2, 2));
  in->info = g32(big, b, 4);
}

void jorb_mips_elf_options_out(jorb *ajorb, const Elf_Internal_Options *in, void *ex) {
  bool big = header_big(ajorb);
  auto *b = static_cast<jorb_byte *>(ex);
  b[0] = in->kind;
  b[1] = in->size;
  put(big, b + 2, 2, in->section);
  p32(big, b, 4, in->info);
}

void jorb_mips_elf32_gptab_in(jorb *ajorb, const void *ex, Elf32_gptab *in) {
  bool big = header_big(ajorb);
  in->gt_entry.gt_g_value = g32(big, ex, 0);
  in->gt_entry.gt_bytes = g32(big, ex, 4);
}

void jorb_mips_elf32_gptab_out(jorb *ajorb, const Elf32_gptab *in, void *ex) {
  bool big = header_big(ajorb);
  p32(big, ex, 0, in->gt_entry.gt_g_value);
  p32(big, ex, 4, in->gt_entry.gt_bytes);
}

void jorb_mips_elf32_compact_rel_out(jorb *ajorb, const Elf32_compact_rel *in, void *ex) {
  bool big = header_big(ajorb);
  p32(big, ex, 0, in->id1);
  p32(big, ex, 4, in->num);
  p32(big, ex, 8, in->id2);
  p32(big, ex, 12, in->offset);
  p32(big, ex, 16, in->reserved0);
  p32(big, ex, 20, in->reserved1);
}

void jorb_mips_elf32_crinfo_out(jorb *ajorb, const Elf32_crinfo *in, void *ex) {
  bool big = header_big(ajorb);
  // Packs four fields into one word: ctype in bit 31, rtype in bits 27 to 30, dist2to in bits 19
  // to 26 and relvaddr in bits 0 to 18. No field is masked, so each must already fit or it would
  // change its neighbour. For example, ctype 1, rtype 2, dist2to 0 and relvaddr 0x10 give
  // 0x90000010.
  std::uint32_t word = (static_cast<std::uint32_t>(in->ctype) << 31) | (static_cast<std::uint32_t>(in->rtype) << 27) |
                       (static_cast<std::uint32_t>(in->dist2to) << 19) | in->relvaddr;
  p32(big, ex, 0, word);
  p32(big, ex, 4, in->konst);
  p32(big, ex, 8, in->vaddr);
}

void jorb_mips_elf_msym_out(jorb *ajorb, const Elf32_Internal_Msym *in, void *ex) {
  bool big = header_big(ajorb);
  p32(big, ex, 0, in->ms_hash_value);
  p32(big, ex, 4, in->ms_info);
}

void mips_elf_rpdr_out(jorb *ajorb, const RPDR *in, void *ex) {
  bool big = header_big(ajorb);
  auto *b = static_cast<jorb_byte *>(ex);
  p32(big, b, 0, in->adr);
  p32(big, b, 4, in->regmask);
  p32(big, b, 8, static_cast<std::uint32_t>(in->regoffset));
  p32(big, b, 12, in->fregmask);
  p32(big, b, 16, static_cast<std::uint32_t>(in->fregoffset));
  p32(big, b, 20, static_cast<std::uint32_t>(in->frameoffset));
  // The two register numbers are halfwords sharing the word at 24, which keeps the following
  // fields on 4-byte boundaries; the whole record takes 40 bytes.
  put(big, b + 24, 2, static_cast<std::uint16_t>(in->framereg));
  put(big, b + 26, 2, static_cast<std::uint16_t>(in->pcreg));
  p32(big, b, 28, static_cast<std::uint32_t>(in->irpss));
  p32(big, b, 32, in->reserved);
  p32(big, b, 36, in->exception_info);
}

int mips_elf_gptab_compare(const void *p1, const void *p2) {
  auto *a = static_cast<const Elf32_gptab *>(p1);
  auto *b = static_cast<const Elf32_gptab *>(p2);
  // Gives ascending order in the form qsort expects. The 32-bit difference is read as signed, so 8
  // against 16 gives -8; the order holds for values less than 2^31 apart.
  return static_cast<int>(static_cast<std::int32_t>(a->gt_entry.gt_g_value - b->gt_entry.gt_g_value));
}

// ---------------------------------------------------------------------------
// Sections.

jorb_boolean _jorb_mips_elf_new_section_hook(jorb *ajorb, asection *sec) {
  // The larger MIPS record is put in place before the general ELF hook is called, so that the hook
  // finds used_by_jorb already set. mips_elf_section_data_of depends on the record having this
  // size. One that is already there is kept.
  if (sec->used_by_jorb == nullptr) {
    sec->used_by_jorb = jorb_zalloc(ajorb, sizeof(mips_elf_section_data));
    if (sec->used_by_jorb == nullptr) return false;
  }
  return _jorb_elf_new_section_hook(ajorb, sec);
}

jorb_boolean _jorb_mips_elf_section_from_shdr(jorb *ajorb, Elf_Internal_Shdr *hdr, const char *name) {
  flagword extra = 0;
  bool ours;
  // Type and name must agree before a section is taken as a MIPS one. _jorb_mips_elf_fake_sections
  // makes the opposite choice, from name to type, so a section kind added to one usually needs its
  // counterpart in the other.
  switch (hdr->sh_type) {
    case SHT_MIPS_LIBLIST: ours = same(name, ".liblist"); break;
    case SHT_MIPS_MSYM: ours = same(name, ".msym"); break;
    case SHT_MIPS_CONFLICT: ours = same(name, ".conflict"); break;
    case SHT_MIPS_GPTAB: ours = starts(name, ".gptab."); break;
    case SHT_MIPS_UCODE: ours = same(name, ".ucode"); break;
    case SHT_MIPS_DEBUG:
      ours = same(name, ".mdebug");
      extra = SEC_DEBUGGING;
      break;
    case SHT_MIPS_REGINFO:
      // The size is part of the test because the contents are read below into a buffer of exactly
      // this size. A ".reginfo" of another size is kept as a plain section and sets no gp value.
      ours = same(name, ".reginfo") && hdr->sh_size == MIPS_ELF32_REGINFO_SIZE;
      extra = SEC_LINK_ONCE | SEC_LINK_DUPLICATES_SAME_SIZE;
      break;
    case SHT_MIPS_IFACE: ours = same(name, ".MIPS.interfaces"); break;
    case SHT_MIPS_CONTENT: ours = starts(name, ".MIPS.content"); break;
    case SHT_MIPS_OPTIONS: ours = same(name, options_section_name(ajorb)); break;
    case SHT_MIPS_DWARF: ours = starts(name, ".debug_"); break;
    case SHT_MIPS_SYMBOL_LIB: ours = same(name, ".MIPS.symlib"); break;
    case SHT_MIPS_EVENTS: ours = starts(name, ".MIPS.events") || starts(name, ".MIPS.post_rel"); break;
    // Newer tool chains describe the ABI in a section of its own; keeping it
    // as what it is lets a copy write it back with its type.  A link merges
    // the records into one, the first standing for them all in the layout.
    case SHT_MIPS_ABIFLAGS:
      ours = same(name, ".MIPS.abiflags");
      // Unlike ".reginfo", a section of an unexpected size is still accepted with its type; it
      // only goes without the flags that let a link drop duplicates.
      if (hdr->sh_size == MIPS_ABIFLAGS_SIZE) extra = SEC_LINK_ONCE | SEC_LINK_DUPLICATES_SAME_SIZE;
      break;
    default: ours = false; break;
  }
  if (!ours) {
    // Not a MIPS section: it is kept as a plain section so that copies and
    // listings do not lose it.
    if (hdr->sh_type >= SHT_LOPROC && hdr->sh_type <= SHT_HIPROC) _jorb_elf_make_section_from_shdr(ajorb, hdr, name);
    // The result is false even when a plain section has just been made, so false alone does not
    // tell that the header has no section.
    return false;
  }

  if (!_jorb_elf_make_section_from_shdr(ajorb, hdr, name)) return false;
  asection *sec = hdr->jorb_section;
  // The section's flags come from the header first and the extra ones are added to them, so this
  // has to follow the making of the section.
  if (extra != 0 && !jorb_set_section_flags(ajorb, sec, sec->flags | extra)) return false;

  if (hdr->sh_type == SHT_MIPS_REGINFO) {
    jorb_byte ext[MIPS_ELF32_REGINFO_SIZE];
    if (!jorb_get_section_contents(ajorb, sec, ext, 0, sizeof ext)) return false;
    Elf32_RegInfo ri;
    jorb_mips_elf32_reginfo_in(ajorb, ext, &ri);
    // From here on the handle's gp is the one the input was built with, sign-extended as in
    // options_reginfo_gp.
    elf_tdata(ajorb)->gp = static_cast<jorb_vma>(static_cast<jorb_signed_vma>(ri.ri_gp_value));
  } else if (hdr->sh_type == SHT_MIPS_OPTIONS) {
    // The buffer is on the heap, not in the handle's memory, and only needed for the walk. The
    // callback cannot leave this function, so the free below is reached whatever the records hold.
    jorb_byte *contents = _jorb_malloc_and_read(ajorb, hdr->sh_offset, hdr->sh_size);
    if (contents == nullptr) return false;
    walk_options(ajorb, contents, hdr->sh_size, [&](jorb_size_type at, const Elf_Internal_Options &opt) {
      jorb_vma gp;
      // With several complete register records the last one wins; with none, the gp value stays as
      // it was.
      if (opt.kind == ODK_REGINFO && options_reginfo_gp(ajorb, contents + at, opt, &gp)) elf_tdata(ajorb)->gp = gp;
    });
    std::free(contents);
  }
  return true;
}

elf_quick_kind _jorb_mips_elf_quick_section_kind(unsigned int sh_type) {
  // As above: a processor's type always makes a section from its header
  // (the register information's gp value is read from within its
  // contents), save the options, which are walked; any other makes none.
  if (sh_type == SHT_MIPS_OPTIONS) return elf_quick_kind::unknown;
  return sh_type >= SHT_LOPROC && sh_type <= SHT_HIPROC ? elf_quick_kind::plain : elf_quick_kind::none;
}

elf_quick_symbol _jorb_mips_elf_quick_symbol_place(unsigned int st_shndx) {
  // As _jorb_mips_elf_symbol_processing places them: a common goes to the
  // common or the small common, both common sections; the other reserved
  // indices stay absolute but for the allocated common.
  switch (st_shndx) {
    case SHN_COMMON:
    case SHN_MIPS_SCOMMON: return elf_quick_symbol::common;
    case SHN_MIPS_SUNDEFINED: return elf_quick_symbol::undefined;
    default: return elf_quick_symbol::defined;
  }
}

jorb_boolean _jorb_mips_elf_fake_sections(jorb *ajorb, Elf_Internal_Shdr *hdr, asection *sec) {
  const char *name = sec->name;
  bool irix = mips_is_irix_compat(ajorb);
  bool dynamic_object = (ajorb->flags & DYNAMIC) != 0;

  if (same(name, ".liblist")) {
    hdr->sh_type = SHT_MIPS_LIBLIST;
    // The entry count, at 20 bytes an entry: a list of 60 bytes gives 3.
    hdr->sh_info = static_cast<std::uint32_t>(sec->_raw_size / 20);
  } else if (same(name, ".conflict")) {
    hdr->sh_type = SHT_MIPS_CONFLICT;
  } else if (starts(name, ".gptab.")) {
    hdr->sh_type = SHT_MIPS_GPTAB;
    hdr->sh_entsize = MIPS_ELF32_GPTAB_SIZE;
  } else if (same(name, ".ucode")) {
    hdr->sh_type = SHT_MIPS_UCODE;
  } else if (same(name, ".mdebug")) {
    hdr->sh_type = SHT_MIPS_DEBUG;
    // The entry size is 0 only in an IRIX-compatible shared object and 1 in every other case. The
    // ".reginfo" rule below turns on the opposite test: there IRIX-compatible files that are not
    // shared objects get 1, and the rest the record size.
    hdr->sh_entsize = irix && dynamic_object ? 0 : 1;
  } else if (same(name, ".reginfo")) {
    hdr->sh_type = SHT_MIPS_REGINFO;
    hdr->sh_entsize = irix && !dynamic_object ? 1 : MIPS_ELF32_REGINFO_SIZE;
  } else if (irix && same(name, ".dynstr")) {
    // ".hash" and ".dynamic" keep their entry sizes: readers that check
    // them refuse a shared object whose entries have no size.
    hdr->sh_entsize = 0;
  } else if (same(name, ".got") || same(name, ".srdata") || same(name, ".sdata") || same(name, ".sbss") ||
             same(name, ".lit4") || same(name, ".lit8")) {
    // These sections are addressed relative to the gp register, and the flag records that. Their
    // types are left alone here; _jorb_mips_elf_section_processing fixes the types of all but
    // ".got".
    hdr->sh_flags |= SHF_MIPS_GPREL;
  } else if (same(name, ".MIPS.interfaces")) {
    hdr->sh_type = SHT_MIPS_IFACE;
    hdr->sh_flags |= SHF_MIPS_NOSTRIP;
  } else if (starts(name, ".MIPS.content")) {
    hdr->sh_type = SHT_MIPS_CONTENT;
    hdr->sh_flags |= SHF_MIPS_NOSTRIP;
  } else if (same(name, options_section_name(ajorb))) {
    hdr->sh_type = SHT_MIPS_OPTIONS;
    hdr->sh_entsize = 1;
    hdr->sh_flags |= SHF_MIPS_NOSTRIP;
  } else if (starts(name, ".debug_")) {
    hdr->sh_type = SHT_MIPS_DWARF;
  } else if (same(name, ".MIPS.symlib")) {
    hdr->sh_type = SHT_MIPS_SYMBOL_LIB;
  } else if (starts(name, ".MIPS.events") || starts(name, ".MIPS.post_rel")) {
    hdr->sh_type = SHT_MIPS_EVENTS;
    hdr->sh_flags |= SHF_MIPS_NOSTRIP;
  } else if (same(name, ".msym")) {
    hdr->sh_type = SHT_MIPS_MSYM;
    hdr->sh_flags |= SHF_ALLOC;
    hdr->sh_entsize = MIPS_ELF_MSYM_SIZE;
  } else if (same(name, ".MIPS.abiflags")) {
    hdr->sh_type = SHT_MIPS_ABIFLAGS;
  }
  // Called after the chain above, so it sees the type, flags and entry size chosen from the name.
  if (!mips_elf_check_described_section(ajorb, hdr, sec)) return false;

  // Relocations of both kinds may follow a section in the traditional
  // 32-bit form; the second header stays empty unless something fills it.
  if (!irix && !is_n32(ajorb) && !is_elf64(ajorb) && (sec->flags & SEC_RELOC) != 0) {
    jorb_elf_section_data *d = elf_section_data(sec);
    if (d->rel_hdr2 != nullptr) {
      JORB_ASSERT(d->rel_hdr2 == nullptr);
    } else {
      auto *hdr2 = static_cast<Elf_Internal_Shdr *>(jorb_zalloc(ajorb, sizeof(Elf_Internal_Shdr)));
      if (hdr2 == nullptr) return false;
      d->rel_hdr2 = hdr2;
      // The second header takes the opposite kind to the section's own: where the section uses
      // RELA, this one is for REL, and the other way round.
      if (!_jorb_elf_init_reloc_shdr(ajorb, hdr2, sec, !sec->use_rela_p)) return false;
    }
  }
  return true;
}

jorb_boolean _jorb_mips_elf_section_processing(jorb *ajorb, Elf_Internal_Shdr *hdr) {
  bool big = header_big(ajorb);
  // The gp value is copied from the handle now, so it must be final before the headers are
  // processed; a later change would not reach the records patched below.
  jorb_vma gp = elf_tdata(ajorb)->gp;

  // A register-information section of another size is someone else's
  // data (a damaged input copied as it is): it gets no gp value.
  if (hdr->sh_type == SHT_MIPS_REGINFO && hdr->sh_size == MIPS_ELF32_REGINFO_SIZE) {
    // The value is written straight to the file, so a copy of the contents held in the header
    // would not have it.
    JORB_ASSERT(hdr->contents == nullptr);
    jorb_byte buf[4];
    put(big, buf, 4, static_cast<std::uint32_t>(gp));
    // Only the gp field at offset 20 is written; the masks before it stay as the file has them.
    // The seek moves the handle's file position and nothing here restores it.
    if (jorb_seek(ajorb, hdr->sh_offset + 20, SEEK_SET) != 0 || jorb_bwrite(buf, 4, ajorb) != 4) return false;
  }

  if (hdr->sh_type == SHT_MIPS_OPTIONS && hdr->jorb_section != nullptr) {
    // The records are walked in the copy kept with the section, while the patch goes to the file,
    // so the copy must match what was written at sh_offset. The copy itself keeps its old gp
    // value. Without a copy nothing is patched.
    jorb_byte *contents = mips_elf_section_data_of(hdr->jorb_section)->u.tdata;
    if (contents != nullptr) {
      bool ok = true;
      bool wide = is_elf64(ajorb);
      walk_options(ajorb, contents, hdr->sh_size, [&](jorb_size_type at, const Elf_Internal_Options &opt) {
        // The walk cannot be stopped from inside the callback, so after a failed write this test
        // skips the remaining records and the failure is returned once the walk ends.
        if (!ok || opt.kind != ODK_REGINFO) return;
        unsigned need = MIPS_ELF_OPTIONS_SIZE + (wide ? MIPS_ELF64_REGINFO_SIZE : MIPS_ELF32_REGINFO_SIZE);
        // A record too short to hold the register information has no gp field to patch; writing
        // one would run into the next record.
        if (opt.size < need) return;
        jorb_byte buf[8];
        unsigned n = wide ? 8 : 4;
        put(big, buf, n, wide ? static_cast<std::uint64_t>(gp) : static_cast<std::uint32_t>(gp));
        // The field lies 8 bytes of option header plus 24 into a 64-bit record, or plus 20 into a
        // 32-bit one. For a 64-bit record at offset 40 the write goes to sh_offset + 72.
        file_ptr where = hdr->sh_offset + static_cast<file_ptr>(at) + (wide ? 32 : 28);
        if (jorb_seek(ajorb, where, SEEK_SET) != 0 || jorb_bwrite(buf, n, ajorb) != n) ok = false;
      });
      if (!ok) return false;
    }
  }

  if (hdr->jorb_section != nullptr) {
    const char *name = hdr->jorb_section->name;
    if (same(name, ".sdata") || same(name, ".lit8") || same(name, ".lit4")) {
      // Flags are added to those already set, but the type is replaced, whatever it was before.
      hdr->sh_flags |= SHF_ALLOC | SHF_WRITE | SHF_MIPS_GPREL;
      hdr->sh_type = SHT_PROGBITS;
    } else if (same(name, ".sbss")) {
      hdr->sh_flags |= SHF_ALLOC | SHF_WRITE | SHF_MIPS_GPREL;
      // NOBITS because the section takes up memory at run time but no room in the file.
      hdr->sh_type = SHT_NOBITS;
    } else if (same(name, ".srdata")) {
      // No SHF_WRITE here: the small read-only data is reached through gp like ".sdata" but is not
      // writable.
      hdr->sh_flags |= SHF_ALLOC | SHF_MIPS_GPREL;
      hdr->sh_type = SHT_PROGBITS;
    } else if (same(name, ".compact_rel")) {
      // All flags are cleared, SHF_ALLOC among them, so the section is not part of the loaded
      // image.
      hdr->sh_flags = 0;
      hdr->sh_type = SHT_PROGBITS;
    } else if (same(name, ".rtproc")) {
      // Rounds the size up to a multiple of the alignment: 50 bytes at alignment 16 become 64, and
      // 64 stays 64. The test for 0 guards the division.
      if (hdr->sh_addralign != 0 && hdr->sh_entsize == 0) {
        jorb_size_type a = hdr->sh_addralign;
        hdr->sh_size = (hdr->sh_size + a - 1) / a * a;
      }
    }
  }
  return true;
}

// Gives the special section index for the two MIPS commons. The match is by name, so it also
// covers a ".scommon" that _jorb_mips_elf_add_symbol_hook made in an input, not just the static
// section. On false, *INDEX is not written.
jorb_boolean _jorb_mips_elf_section_from_jorb_section(jorb *, asection *sec, int *index) {
  if (same(sec->name, ".scommon")) {
    *index = static_cast<int>(SHN_MIPS_SCOMMON);
    return true;
  }
  if (same(sec->name, ".acommon")) {
    *index = static_cast<int>(SHN_MIPS_ACOMMON);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Symbols.

void _jorb_mips_elf_symbol_processing(jorb *ajorb, asymbol *asym) {
  auto *elfsym = elf_symbol_from(ajorb, asym);
  switch (elfsym->internal_elf_sym.st_shndx) {
    case SHN_MIPS_ACOMMON:
      // The symbol's value is left alone, since an allocated common already has its place.
      asym->section = &mips_elf_acommon_section;
      break;
    case SHN_COMMON:
      // Commons no larger than the gp size live in the small common.
      if (asym->value > elf_tdata(ajorb)->gp_size || mips_irix_compat(ajorb) == ict_irix6) break;
      // With a gp size of 8, a common of 4 bytes goes on to the small common, while one of 16 has
      // left the switch above. IRIX 6 compatible files never take this path.
      [[fallthrough]];
    case SHN_MIPS_SCOMMON:
      asym->section = &mips_elf_scommon_section;
      // In ELF the value of a common symbol is its alignment, but a common asymbol carries its
      // size there, so the size is put in its place.
      asym->value = elfsym->internal_elf_sym.st_size;
      break;
    case SHN_MIPS_SUNDEFINED:
      asym->section = &jorb_und_section;
      break;
    default:
      break;
  }
}

jorb_boolean _jorb_mips_elf_add_symbol_hook(jorb *ajorb, jorb_link_info *info, const Elf_Internal_Sym *sym,
                                            const char **namep, flagword *, asection **secp, jorb_vma *valp) {
  // Asked once: the answer comes through a hook of the handle's target.
  const bool irix = mips_is_irix_compat(ajorb);
  if (irix && (ajorb->flags & DYNAMIC) != 0 && *namep != nullptr && same(*namep, "_rld_new_interface")) {
    *namep = nullptr;
    return true;
  }

  elf_obj_tdata *t = elf_tdata(ajorb);
  // Chooses the section and value under which the linker enters the symbol. The size rule for
  // commons must stay the same as in _jorb_mips_elf_symbol_processing, or one symbol would be a
  // small common in one view and an ordinary one in the other.
  switch (sym->st_shndx) {
    case SHN_COMMON:
      if (sym->st_size > t->gp_size || mips_irix_compat(ajorb) == ict_irix6) break;
      [[fallthrough]];
    case SHN_MIPS_SCOMMON: {
      // In a link the input gets a ".scommon" section of its own, made at the first small common
      // and found by name afterwards. The static mips_elf_scommon_section is not used here.
      asection *s = jorb_get_section_by_name(ajorb, ".scommon");
      if (s == nullptr) {
        s = jorb_make_section_old_way(ajorb, ".scommon");
        if (s == nullptr || !jorb_set_section_flags(ajorb, s, SEC_IS_COMMON)) return false;
      }
      *secp = s;
      *valp = sym->st_size;
      break;
    }
    case SHN_MIPS_TEXT: {
      // The value is not changed; only the section is supplied, kept in the handle's private data
      // for the next such symbol.
      asection *s = private_section(ajorb, ".text", &t->elf_text_section, &t->elf_text_symbol);
      if (s == nullptr) return false;
      *secp = s;
      break;
    }
    // Allocated commons share the private ".data" section with SHN_MIPS_DATA symbols: for the
    // linker they are definitions, not commons to be allocated.
    case SHN_MIPS_ACOMMON:
    case SHN_MIPS_DATA: {
      asection *s = private_section(ajorb, ".data", &t->elf_data_section, &t->elf_data_symbol);
      if (s == nullptr) return false;
      *secp = s;
      break;
    }
    case SHN_MIPS_SUNDEFINED:
      *secp = &jorb_und_section;
      break;
    default:
      break;
  }

  // The run-time linker finds its object list through a dynamic
  // "__rld_obj_head" of the program.
  if (info != nullptr && irix && !info->shared && info->hash->creator == ajorb->xvec &&
      *namep != nullptr &&
      same(*namep, "__rld_obj_head")) {
    jorb_link_hash_entry *bh = nullptr;
    if (!_jorb_generic_link_add_one_symbol(info, ajorb, *namep, SYM_GLOBAL, *secp, *valp, nullptr, false,
                                           get_elf_backend_data(ajorb)->collect, &bh))
      return false;
    // The cast relies on the creator test above: the hash table was made by this handle's own
    // target, so its entries are ELF ones.
    auto *h = reinterpret_cast<elf_link_hash_entry *>(bh);
    // The symbol went in through the generic routine, so its ELF side is filled in by hand: an ELF
    // symbol, defined by a regular object, of object type. This comes before it is recorded as
    // dynamic.
    h->elf_link_hash_flags &= static_cast<std::uint16_t>(~ELF_LINK_NON_ELF);
    h->elf_link_hash_flags |= ELF_LINK_HASH_DEF_REGULAR;
    h->type = STT_OBJECT;
    if (!_jorb_elf_link_record_dynamic_symbol(info, h)) return false;
    // Set only once the symbol has been entered and recorded, so the flag is never true for a link
    // in which either step failed.
    mips_elf_hash_table(info)->rld_map_from_obj_head = true;
  }

  // MIPS16 code lives at odd addresses while a link runs.
  if (sym->st_other == STO_MIPS16) ++*valp;
  return true;
}

jorb_boolean _jorb_mips_elf_link_output_symbol_hook(jorb *, jorb_link_info *, const char *, Elf_Internal_Sym *sym,
                                                    asection *input_sec) {
  // Undoes the placing done on input: a symbol from an input's ".scommon" would otherwise be
  // written as an ordinary common and lose its small status. INPUT_SEC may be null.
  if (sym->st_shndx == SHN_COMMON && input_sec != nullptr && same(input_sec->name, ".scommon"))
    sym->st_shndx = SHN_MIPS_SCOMMON;
  // Takes back the 1 that _jorb_mips_elf_add_symbol_hook added: 0x400101 is written as 0x400100.
  // An even value is left as it is.
  if (sym->st_other == STO_MIPS16 && (sym->st_value & 1) != 0) --sym->st_value;
  return true;
}

// ---------------------------------------------------------------------------
// Machines.

// Any two MIPS records are compatible: machines are reconciled when the
// header flags of a link's inputs are merged.
const jorb_arch_info *mips_arch_compatible(const jorb_arch_info *a, const jorb_arch_info *b) {
  // The result is the first record, not the more capable of the two, so the order of the arguments
  // matters.
  return a->arch == b->arch ? a : nullptr;
}

unsigned long mips_elf_mach_from_flags(std::uint32_t flags, unsigned long unknown_arch) {
  // The specific machine is tried before the architecture level because it says more: flags with
  // both E_MIPS_MACH_4100 and E_MIPS_ARCH_3 give the 4100, not the 4000.
  switch (flags & EF_MIPS_MACH) {
    case E_MIPS_MACH_3900: return jorb_mach_mips3900;
    case E_MIPS_MACH_4010: return jorb_mach_mips4010;
    case E_MIPS_MACH_4100: return jorb_mach_mips4100;
    case E_MIPS_MACH_4650: return jorb_mach_mips4650;
    case E_MIPS_MACH_4120: return jorb_mach_mips4120;
    case E_MIPS_MACH_4111: return jorb_mach_mips4111;
    case E_MIPS_MACH_SB1: return jorb_mach_mips_sb1;
    case E_MIPS_MACH_5400: return jorb_mach_mips5400;
    case E_MIPS_MACH_5500: return jorb_mach_mips5500;
    default: break;
  }
  switch (flags & EF_MIPS_ARCH) {
    case E_MIPS_ARCH_2: return jorb_mach_mips6000;
    case E_MIPS_ARCH_3: return jorb_mach_mips4000;
    case E_MIPS_ARCH_4: return jorb_mach_mips8000;
    case E_MIPS_ARCH_5: return jorb_mach_mips5;
    case E_MIPS_ARCH_32: return jorb_mach_mipsisa32;
    case E_MIPS_ARCH_64: return jorb_mach_mipsisa64;
    case E_MIPS_ARCH_32R2: return jorb_mach_mipsisa32r2;
    // The caller chooses the answer for levels without a case above.
    default: return unknown_arch;
  }
}

// ---------------------------------------------------------------------------
// The ".mdebug" tables.

jorb_boolean _jorb_mips_elf_read_ecoff_info(jorb *ajorb, asection *section, ecoff_debug_info *debug) {
  const ecoff_debug_swap *swap = get_elf_backend_data(ajorb)->elf_backend_ecoff_debug_swap;
  *debug = ecoff_debug_info{};
  if (swap == nullptr) {
    jorb_set_error(jorb_error_invalid_operation);
    return false;
  }

  jorb_byte ext_hdr[144];
  // The header size comes from the swap table and the buffer is fixed, so the size is tested
  // before the read. DEBUG was cleared first and is still empty if either step fails.
  if (swap->external_hdr_size > sizeof ext_hdr ||
      !jorb_get_section_contents(ajorb, section, ext_hdr, 0, swap->external_hdr_size))
    return false;
  return _jorb_ecoff_read_debug_tables(ajorb, swap, ext_hdr, debug);
}

jorb_boolean _jorb_ecoff_read_debug_tables(jorb *ajorb, const ecoff_debug_swap *swap, const jorb_byte *ext_hdr,
                                           ecoff_debug_info *debug) {
  *debug = ecoff_debug_info{};
  (*swap->swap_hdr_in)(ajorb, ext_hdr, &debug->symbolic_header);
  // A reference into DEBUG, not a copy: once fail() has cleared DEBUG the counts and offsets are
  // gone too.
  const HDRR &h = debug->symbolic_header;

  // Everything is read into the handle's memory; on failure the first
  // block and all after it go back.
  void *first = nullptr;
  auto fail = [&]() {
    // Releasing a block also gives back whatever was allocated from the handle after it. Anything
    // else allocated between the reads would therefore go with the tables on failure. FIRST is
    // null when no table had been read yet.
    if (first != nullptr) jorb_release(ajorb, first);
    *debug = ecoff_debug_info{};
    return false;
  };
  auto read_table = [&](std::int32_t count, jorb_size_type entry_size, jorb_vma offset, auto **out) -> bool {
    *out = nullptr;
    // An empty table is a success with a null pointer, and its offset is not looked at. Users of
    // the tables must go by the count before following the pointer.
    if (count == 0) return true;
    // Counts and offsets come from the file. A negative count would become a huge size, and an
    // offset beyond the range of file_ptr would turn negative in the cast below.
    if (count < 0 || offset > static_cast<jorb_vma>(std::numeric_limits<file_ptr>::max())) {
      jorb_set_error(jorb_error_bad_value);
      return false;
    }
    // Checked because a large count times the entry size may not fit jorb_size_type, and a wrapped
    // product would give a table shorter than its count claims. Three entries of 12 bytes give 36.
    auto bytes = jorb_checked_mul<jorb_size_type>(static_cast<jorb_size_type>(count), entry_size);
    if (!bytes) {
      jorb_set_error(jorb_error_file_truncated);
      return false;
    }
    jorb_byte *b = _jorb_alloc_and_read(ajorb, static_cast<file_ptr>(offset), *bytes);
    if (b == nullptr) return false;
    if (first == nullptr) first = b;
    *out = static_cast<std::remove_pointer_t<decltype(out)>>(static_cast<void *>(b));
    return true;
  };

  // The line table is counted in bytes.
  std::int32_t line_bytes = h.cbLine > 0x7fffffff ? -1 : static_cast<std::int32_t>(h.cbLine);
  // A line table over 0x7fffffff bytes has been turned into -1 and is refused by the count test.
  // The first failing table stops the chain. Auxiliary entries use sizeof(AUXU) instead of a size
  // from the swap table, being the same in both forms, and the string tables are counted in bytes.
  if (!read_table(line_bytes, 1, h.cbLineOffset, &debug->line) ||
      !read_table(h.idnMax, swap->external_dnr_size, h.cbDnOffset, &debug->external_dnr) ||
      !read_table(h.ipdMax, swap->external_pdr_size, h.cbPdOffset, &debug->external_pdr) ||
      !read_table(h.isymMax, swap->external_sym_size, h.cbSymOffset, &debug->external_sym) ||
      !read_table(h.ioptMax, swap->external_opt_size, h.cbOptOffset, &debug->external_opt) ||
      !read_table(h.iauxMax, sizeof(AUXU), h.cbAuxOffset, &debug->external_aux) ||
      !read_table(h.issMax, 1, h.cbSsOffset, &debug->ss) ||
      !read_table(h.issExtMax, 1, h.cbSsExtOffset, &debug->ssext) ||
      !read_table(h.ifdMax, swap->external_fdr_size, h.cbFdOffset, &debug->external_fdr) ||
      !read_table(h.crfd, swap->external_rfd_size, h.cbRfdOffset, &debug->external_rfd) ||
      !read_table(h.iextMax, swap->external_ext_size, h.cbExtOffset, &debug->external_ext))
    return fail();

  // Only the external descriptors have been read. A caller that goes on to _jorb_ecoff_locate_line
  // has to swap them into `fdr` first.
  debug->fdr = nullptr;
  debug->adjust = nullptr;
  return true;
}
