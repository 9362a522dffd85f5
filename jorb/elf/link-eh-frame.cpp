// Exception frames in an ELF link: each input ".eh_frame" is parsed into its
// CIEs and FDEs, FDEs of discarded code and CIEs equal to the last one kept
// are removed, absolute pointers may become PC-relative in shared output,
// and ".eh_frame_hdr" gets its binary-search table of FDE start addresses.
// An input that cannot be parsed is linked as it is and drops the table.
#include "jorb/elf/elf-link.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// An encoding byte is a sum of parts: the low three bits give the width, 0x08 the sign, 0x70 what
// the value is relative to, and 0x80 an extra indirection. For example, 0x1b is PC-relative,
// signed and four bytes wide. 0xff is no sum but means that the field is absent.
constexpr unsigned char DW_EH_PE_absptr = 0x00, DW_EH_PE_udata2 = 0x02, DW_EH_PE_udata4 = 0x03,
                        DW_EH_PE_udata8 = 0x04, DW_EH_PE_signed = 0x08, DW_EH_PE_pcrel = 0x10,
                        DW_EH_PE_textrel = 0x20, DW_EH_PE_datarel = 0x30, DW_EH_PE_aligned = 0x50,
                        DW_EH_PE_indirect = 0x80, DW_EH_PE_omit = 0xff;

bool is_elf64(jorb *ajorb) { return get_elf_backend_data(ajorb)->s->arch_size == 64; }

// These six helpers go through the handle's target vector, so a value is read and written in that
// file's byte order.
jorb_vma get16(jorb *j, const void *p) { return j->xvec->jorb_getx16(p); }
jorb_vma get32(jorb *j, const void *p) { return j->xvec->jorb_getx32(p); }
jorb_vma get64(jorb *j, const void *p) { return j->xvec->jorb_getx64(p); }
void put16(jorb *j, jorb_vma v, void *p) { j->xvec->jorb_putx16(v, p); }
void put32(jorb *j, jorb_vma v, void *p) { j->xvec->jorb_putx32(v, p); }
void put64(jorb *j, jorb_vma v, void *p) { j->xvec->jorb_putx64(v, p); }

// Reads an unsigned LEB128 number at *p below end; false when it runs past.
bool read_uleb(const jorb_byte *&p, const jorb_byte *end, jorb_vma *value) {
  jorb_vma v = 0;
  unsigned int shift = 0;
  while (p < end) {
    jorb_byte b = *p++;
    // Bits beyond the 64th are dropped, but their bytes are still consumed, so the position stays
    // right. The bytes E5 8E 26 give 101 + 14 * 128 + 38 * 16384 = 624485.
    if (shift < 64) v |= static_cast<jorb_vma>(b & 0x7f) << shift;
    shift += 7;
    if ((b & 0x80) == 0) {
      *value = v;
      return true;
    }
  }
  return false;
}

// Signed counterpart of read_uleb, with the same rule for running past the end. After a false
// return the pointer has moved and the value is not set.
bool read_sleb(const jorb_byte *&p, const jorb_byte *end, jorb_signed_vma *value) {
  jorb_vma v = 0;
  unsigned int shift = 0;
  while (p < end) {
    jorb_byte b = *p++;
    if (shift < 64) v |= static_cast<jorb_vma>(b & 0x7f) << shift;
    shift += 7;
    if ((b & 0x80) == 0) {
      // Bit 0x40 of the last byte is the sign and is copied into all higher bits: the single byte
      // 7C becomes -4.
      if (shift < 64 && (b & 0x40) != 0) v |= ~jorb_vma{0} << shift;
      *value = static_cast<jorb_signed_vma>(v);
      return true;
    }
  }
  return false;
}

// Width in bytes of a pointer with this encoding, or 0 for one that cannot be handled. Callers
// must test for 0 before they step over the field. The absent marker 0xff also gives 0, through
// the first test.
int get_DW_EH_PE_width(int encoding, int ptr_size) {
  // Both bits of 0x60 together are no application this format knows.
  if ((encoding & 0x60) == 0x60) return 0;
  switch (encoding & 7) {
    case DW_EH_PE_udata2: return 2;
    case DW_EH_PE_udata4: return 4;
    case DW_EH_PE_udata8: return 8;
    case DW_EH_PE_absptr: return ptr_size;
    default: return 0;
  }
}

// Signed values are widened to the full address type, so the later additions and subtractions work
// on them: four bytes holding FFFFFFF0 come back as -16.
jorb_vma read_value(jorb *ajorb, const jorb_byte *buf, int width, bool is_signed) {
  switch (width) {
    case 2: {
      jorb_vma v = get16(ajorb, buf);
      return is_signed ? static_cast<jorb_vma>(static_cast<std::int16_t>(v)) : v;
    }
    case 4: {
      jorb_vma v = get32(ajorb, buf);
      return is_signed ? static_cast<jorb_vma>(static_cast<std::int32_t>(v)) : v;
    }
    case 8: return get64(ajorb, buf);
    default: JORB_ASSERT(false); return 0;
  }
}

// Stores only the low bytes of the value, so a negative difference comes out in two's complement
// at the given width.
void write_value(jorb *ajorb, jorb_byte *buf, jorb_vma value, int width) {
  switch (width) {
    case 2: put16(ajorb, value, buf); break;
    case 4: put32(ajorb, value, buf); break;
    case 8: put64(ajorb, value, buf); break;
    default: JORB_ASSERT(false);
  }
}

// Two CIEs are equal when every parsed field and their whole initial
// instructions are; long instructions are compared from the contents.
bool cie_equal(const cie *a, const cie *b) {
  // A CIE with the old "eh" augmentation never equals another, because its extra pointer field is
  // skipped by the parser and could not be compared.
  if (a->hdr.length != b->hdr.length || a->version != b->version ||
      std::strcmp(reinterpret_cast<const char *>(a->augmentation), reinterpret_cast<const char *>(b->augmentation)) != 0 ||
      std::strncmp(reinterpret_cast<const char *>(a->augmentation), "eh", 2) == 0 || a->code_align != b->code_align ||
      a->data_align != b->data_align || a->ra_column != b->ra_column || a->augmentation_size != b->augmentation_size ||
      a->personality != b->personality || a->per_encoding != b->per_encoding || a->lsda_encoding != b->lsda_encoding ||
      a->fde_encoding != b->fde_encoding || a->initial_insn_length != b->initial_insn_length ||
      a->full_insn_length != b->full_insn_length)
    return false;
  // If only one side has long instructions the two differ. The lengths were found equal above, so
  // one length is enough for the comparison.
  if (a->full_insns != nullptr || b->full_insns != nullptr)
    return a->full_insns != nullptr && b->full_insns != nullptr &&
           std::memcmp(a->full_insns, b->full_insns, a->full_insn_length) == 0;
  return std::memcmp(a->initial_instructions, b->initial_instructions, a->initial_insn_length) == 0;
}

// The symbol index sits in the upper 32 bits of a 64-bit info word but above the low 8 bits of a
// 32-bit one: 0x501 in a 32-bit file means symbol 5.
unsigned int r_sym(jorb *ajorb, jorb_vma info) {
  const std::uint64_t i = info;
  return static_cast<unsigned int>(is_elf64(ajorb) ? i >> 32 : i >> 8);
}

// Helpers around the relocation cursor in the cookie. The cursor moves only forward while the
// section is parsed front to back, so the relocations have to be in order of their offsets.
struct Parser {
  elf_reloc_cookie *cookie;
  // No relocation may lie before offset b.
  bool no_reloc_before(jorb_vma b) const {
    // An entry whose info word is zero does not count as a relocation here.
    return cookie->rel >= cookie->relend || cookie->rel->r_offset >= b || cookie->rel->r_info == 0;
  }
  // Passes over relocations in a part of the section that the parser does not interpret.
  void skip_relocs(jorb_vma b) const {
    while (cookie->rel < cookie->relend && cookie->rel->r_offset < b) cookie->rel++;
  }
  bool reloc_at(jorb_vma b) const { return cookie->rel < cookie->relend && cookie->rel->r_offset == b; }
};

// Makes the entry array or extends it by 100. The block may move, so pointers into it must be
// taken again afterwards. On failure the old block is still valid and remains the caller's to
// free.
eh_frame_sec_info *grow(eh_frame_sec_info *info) {
  unsigned int alloced = info == nullptr ? 100 : info->alloced + 100;
  // The structure itself already contains one entry, hence the count less one.
  std::size_t bytes = sizeof(eh_frame_sec_info) + (alloced - 1) * sizeof(eh_cie_fde);
  auto *n = static_cast<eh_frame_sec_info *>(std::realloc(info, bytes));
  if (n == nullptr) return nullptr;
  unsigned int old = info == nullptr ? 0 : n->alloced;
  if (info == nullptr) n->count = 0;
  // New entries must be zero because the parser sets flags such as removed and cie but does not
  // clear them.
  std::memset(&n->entry[old], 0, (alloced - old) * sizeof(eh_cie_fde));
  n->alloced = alloced;
  return n;
}

// The parsed state of one CIE with the index of its entry (the entry
// array moves as it grows).
struct open_cie {
  cie c;
  unsigned int index = 0;
  unsigned int usage = 0;
};

}  // namespace

// Parses one input section, decides what is dropped and assigns the new offsets. The bytes stay as
// they are until _jorb_elf_write_section_eh_frame. True means that the size changed. The last kept
// CIE lives in the hash table, so sections are compared in the order of these calls.
jorb_boolean _jorb_elf_discard_section_eh_frame(jorb *ajorb, jorb_link_info *info, asection *sec,
                                                jorb_boolean (*reloc_symbol_deleted_p)(jorb_vma, void *),
                                                elf_reloc_cookie *cookie) {
  if (sec->_raw_size == 0 || (sec->output_section != nullptr && jorb_is_abs_section(sec->output_section)))
    return false;
  elf_link_hash_table *htab = elf_hash_table(info);
  eh_frame_hdr_info *hdr_info = &htab->eh_info;
  const int ptr_size = is_elf64(ajorb) ? 8 : 4;

  // The frames are only read here: a mapped input's are read in place.
  const jorb_byte *ehbuf = _jorb_section_contents_in_place(ajorb, sec);
  // Holds the buffer only when it was allocated here; contents read in place must not be freed.
  jorb_byte *own = nullptr;
  if (ehbuf == nullptr) {
    own = static_cast<jorb_byte *>(jorb_malloc(sec->_raw_size));
    if (own != nullptr && !jorb_get_section_contents(ajorb, sec, own, 0, sec->_raw_size)) {
      std::free(own);
      own = nullptr;
    }
    ehbuf = own;
  }
  eh_frame_sec_info *sec_info = nullptr;
  // Gives up on the section: it stays unmarked and so is written as it came. The search table is
  // given up for the whole link, and the zero length keeps later CIEs from matching the remembered
  // one.
  auto fail = [&]() {
    std::free(own);
    std::free(sec_info);
    hdr_info->table = false;
    hdr_info->last_cie.hdr.length = 0;
    hdr_info->last_cie.full_insns = nullptr;
    return false;
  };
  if (ehbuf == nullptr) return fail();
  // A section that starts with a zero length and has no relocations holds no frames to edit. It is
  // left alone without giving up the search table.
  if (sec->_raw_size >= 4 && get32(ajorb, ehbuf) == 0 && cookie->rel == cookie->relend) {
    std::free(own);
    return false;
  }
  // Entry offsets and sizes are kept as 32-bit numbers.
  if (sec->_raw_size > 0xffffffffu) return fail();

  const jorb_byte *const start = ehbuf;
  const jorb_byte *const end = ehbuf + sec->_raw_size;
  Parser rp{cookie};
  open_cie cur{};
  bool have_cie = false;
  jorb_size_type new_size = sec->_raw_size;
  // Taken before parsing: if this section's first CIE is dropped for one from an earlier section,
  // the FDEs after it follow that earlier CIE's settings.
  unsigned char make_relative = hdr_info->last_cie.make_relative;
  unsigned char make_lsda_relative = hdr_info->last_cie.make_lsda_relative;
  sec_info = grow(nullptr);
  if (sec_info == nullptr) return fail();

  const jorb_byte *p = start;
  for (;;) {
    // Room is made before the pointer to the current entry is taken, because growing can move the
    // array.
    if (sec_info->count == sec_info->alloced) {
      eh_frame_sec_info *n = grow(sec_info);
      if (n == nullptr) return fail();
      sec_info = n;
    }
    eh_cie_fde *this_inf = &sec_info->entry[sec_info->count];
    const jorb_byte *last_fde = p;
    cie_header hdr{};
    const jorb_byte *entry_end = nullptr;
    if (p == end) {
      // The end of the section is handled like a special id, so the code that settles the previous
      // CIE also runs for the last one.
      hdr.id = 0xffffffffu;
    } else {
      if (end - p < 4) return fail();
      hdr.length = static_cast<unsigned int>(get32(ajorb, p));
      p += 4;
      // This length announces the 64-bit DWARF format, which is not handled.
      if (hdr.length == 0xffffffffu) return fail();
      if (static_cast<jorb_size_type>(end - p) < hdr.length) return fail();
      this_inf->offset = static_cast<unsigned int>(last_fde - start);
      // The length field does not count itself, so a length of 0x14 makes an entry of 0x18 bytes.
      this_inf->size = 4 + hdr.length;
      entry_end = p + hdr.length;
      if (hdr.length == 0) {
        // A terminator ends the section and carries no relocation.
        if (p != end) return fail();
        if (!rp.no_reloc_before(static_cast<jorb_vma>(p - start))) return fail();
        sec_info->count++;
        hdr.id = 0xffffffffu;
      } else {
        if (hdr.length < 4) return fail();
        hdr.id = static_cast<unsigned int>(get32(ajorb, p));
        p += 4;
        if (hdr.id == 0xffffffffu) return fail();
      }
    }

    if (hdr.id == 0 || hdr.id == 0xffffffffu) {
      // Settle the previous CIE of this section.
      if (have_cie) {
        eh_cie_fde *cie_entry = &sec_info->entry[cur.index];
        // A CIE is settled only when the next one or the end is reached, since its use count is
        // not known earlier. It goes if none of its FDEs was kept, or if it equals the last kept
        // CIE. As only that one is compared, a sequence A, B, A keeps all three. Equal CIEs are
        // not merged in relocatable output.
        if ((!info->relocateable && hdr_info->last_cie_sec != nullptr && cie_equal(&cur.c, &hdr_info->last_cie)) ||
            cur.usage == 0) {
          new_size -= cur.c.hdr.length + 4;
          cie_entry->removed = 1;
          // The removed entry remembers which CIE replaces it, so that the FDEs behind it can be
          // pointed there when they are written.
          cie_entry->sec = hdr_info->last_cie_sec;
          cie_entry->new_offset = hdr_info->last_cie_offset;
        } else {
          hdr_info->last_cie = cur.c;
          hdr_info->last_cie_sec = sec;
          // This is still the old offset. It is turned into the new one after the layout pass,
          // before another section can use it.
          hdr_info->last_cie_offset = cie_entry->offset;
          cie_entry->make_relative = cur.c.make_relative;
          cie_entry->make_lsda_relative = cur.c.make_lsda_relative;
          cie_entry->per_encoding_relative = (cur.c.per_encoding & 0x70) == DW_EH_PE_pcrel;
        }
      }
      if (hdr.id == 0xffffffffu) break;

      // A new CIE.
      this_inf->cie = 1;
      cur = open_cie{};
      cur.index = sec_info->count;
      have_cie = true;
      cur.c.hdr = hdr;
      if (p >= entry_end) return fail();
      cur.c.version = *p++;
      if (cur.c.version != 1) return fail();
      std::size_t aug_len = 0;
      while (p + aug_len < entry_end && p[aug_len] != 0) aug_len++;
      // The string must end inside the entry and fit into the fixed field together with its
      // terminator.
      if (p + aug_len >= entry_end || aug_len >= sizeof cur.c.augmentation) return fail();
      std::memcpy(cur.c.augmentation, p, aug_len + 1);
      p += aug_len + 1;
      const char *aug = reinterpret_cast<const char *>(cur.c.augmentation);
      if (aug[0] == 'e' && aug[1] == 'h') {
        // The old "eh" augmentation: a pointer-sized field follows the string.
        if (end - p < ptr_size) return fail();
        p += ptr_size;
        rp.skip_relocs(static_cast<jorb_vma>(p - start));
      }
      if (!rp.no_reloc_before(static_cast<jorb_vma>(p - start))) return fail();
      jorb_vma u;
      jorb_signed_vma s;
      if (!read_uleb(p, entry_end, &u)) return fail();
      cur.c.code_align = static_cast<unsigned int>(u);
      if (!read_sleb(p, entry_end, &s)) return fail();
      cur.c.data_align = static_cast<int>(s);
      if (!read_uleb(p, entry_end, &u)) return fail();
      cur.c.ra_column = static_cast<unsigned int>(u);
      if (!rp.no_reloc_before(static_cast<jorb_vma>(p - start))) return fail();
      // These values stay when the augmentation string has no letter for the field.
      cur.c.lsda_encoding = DW_EH_PE_omit;
      cur.c.fde_encoding = DW_EH_PE_omit;
      cur.c.per_encoding = DW_EH_PE_omit;
      if (!(aug[0] == 'e' && aug[1] == 'h')) {
        const char *a = aug;
        // The letter 'z' means that a length of the augmentation data comes first. The letters
        // after it tell which fields follow and in what order.
        if (*a == 'z') {
          if (!read_uleb(p, entry_end, &u)) return fail();
          cur.c.augmentation_size = static_cast<unsigned int>(u);
          if (!rp.no_reloc_before(static_cast<jorb_vma>(p - start))) return fail();
          a++;
        }
        for (; *a != 0; a++) {
          switch (*a) {
            case 'L':
              if (p >= entry_end) return fail();
              cur.c.lsda_encoding = *p++;
              if (!rp.no_reloc_before(static_cast<jorb_vma>(p - start))) return fail();
              if (get_DW_EH_PE_width(cur.c.lsda_encoding, ptr_size) == 0) return fail();
              break;
            case 'R':
              if (p >= entry_end) return fail();
              cur.c.fde_encoding = *p++;
              if (!rp.no_reloc_before(static_cast<jorb_vma>(p - start))) return fail();
              if (get_DW_EH_PE_width(cur.c.fde_encoding, ptr_size) == 0) return fail();
              break;
            case 'P': {
              if (p >= entry_end) return fail();
              cur.c.per_encoding = *p++;
              int per_width = get_DW_EH_PE_width(cur.c.per_encoding, ptr_size);
              if (per_width == 0) return fail();
              if ((cur.c.per_encoding & 0xf0) == DW_EH_PE_aligned) {
                std::size_t off = static_cast<std::size_t>(p - start);
                // The padding is rounded up from the section start: with width 8, a position of
                // 0x13 moves to 0x18.
                std::size_t aligned = (off + per_width - 1) & ~static_cast<std::size_t>(per_width - 1);
                if (aligned > static_cast<std::size_t>(entry_end - start)) return fail();
                p = start + aligned;
              }
              if (!rp.no_reloc_before(static_cast<jorb_vma>(p - start))) return fail();
              // The personality routine is identified by its relocation, as the bytes in the field
              // need not tell. For a global symbol the entry it finally leads to is kept for
              // comparison.
              if (rp.reloc_at(static_cast<jorb_vma>(p - start))) {
                unsigned int r_symndx = r_sym(ajorb, cookie->rel->r_info);
                cookie->rel++;
                if (r_symndx >= cookie->locsymcount && cookie->sym_hashes != nullptr) {
                  jorb_size_type idx = r_symndx - cookie->extsymoff;
                  elf_link_hash_entry *h = cookie->sym_hashes[idx];
                  cur.c.personality = elf_follow(h);
                }
              }
              if (entry_end - p < per_width) return fail();
              p += per_width;
              break;
            }
            default:
              // An unknown letter could stand for data of unknown size, so the rest of the entry
              // cannot be located.
              return fail();
          }
        }
      }
      // An absolute address in a shared output needs a relocation at load time, while a
      // PC-relative one of the same width does not.
      if (info->shared) {
        if (cur.c.fde_encoding != DW_EH_PE_omit && (cur.c.fde_encoding & 0xf0) == DW_EH_PE_absptr)
          cur.c.make_relative = 1;
        if (cur.c.lsda_encoding != DW_EH_PE_omit && (cur.c.lsda_encoding & 0xf0) == DW_EH_PE_absptr)
          cur.c.make_lsda_relative = 1;
      }
      // Done after the test above on purpose: without an 'R' letter the pointers are absolute, but
      // there is no encoding byte that could be changed, so they must stay absolute.
      if (cur.c.fde_encoding == DW_EH_PE_omit) cur.c.fde_encoding = DW_EH_PE_absptr;
      std::size_t insn_len = static_cast<std::size_t>(entry_end - p);
      cur.c.full_insn_length = static_cast<unsigned int>(insn_len);
      // Short instruction sequences are held in the structure itself.
      if (insn_len <= sizeof cur.c.initial_instructions) {
        cur.c.initial_insn_length = static_cast<unsigned char>(insn_len);
        std::memcpy(cur.c.initial_instructions, p, insn_len);
      } else {
        // Kept in the link's memory so the comparison with a later
        // section's CIE still sees the real bytes.
        auto *copy = static_cast<jorb_byte *>(jorb_alloc(ajorb, insn_len));
        if (copy == nullptr) return fail();
        std::memcpy(copy, p, insn_len);
        cur.c.full_insns = copy;
      }
      p = entry_end;
      if (!rp.no_reloc_before(static_cast<jorb_vma>(p - start))) return fail();
    } else {
      // An FDE: its id is the distance back to its CIE, the last one.
      if (!have_cie) return fail();
      const jorb_byte *id_field = last_fde + 4;
      const unsigned int cie_offset = sec_info->entry[cur.index].offset;
      // With a CIE at 0 that is 0x18 bytes long, the next FDE has its id field at 0x1c, so its id
      // must be 0x1c. An FDE that refers to some other CIE makes the parse fail.
      if (static_cast<jorb_size_type>(id_field - start) < cie_offset ||
          hdr.id != static_cast<unsigned int>(id_field - start) - cie_offset)
        return fail();
      jorb_vma loc = static_cast<jorb_vma>(p - start);
      if (!rp.no_reloc_before(loc)) return fail();
      // The start address must come from a relocation, as that is how the code belonging to the
      // FDE is found.
      if (!rp.reloc_at(loc)) return fail();
      // The callback tells whether the code described here was discarded. If so, the FDE goes too
      // and does not count as a use of its CIE.
      if ((*reloc_symbol_deleted_p)(loc, cookie)) {
        new_size -= hdr.length + 4;
        this_inf->removed = 1;
      } else {
        // In a shared output the table cannot be built if the start address stays absolute or uses
        // the aligned form.
        if (info->shared && (((cur.c.fde_encoding & 0xf0) == DW_EH_PE_absptr && cur.c.make_relative == 0) ||
                             (cur.c.fde_encoding & 0xf0) == DW_EH_PE_aligned))
          hdr_info->table = false;
        cur.usage++;
        hdr_info->fde_count++;
      }
      if (cur.c.lsda_encoding != DW_EH_PE_omit) {
        // The distance is counted from the end of the id field: start address and range, then the
        // length of the augmentation data if there is one. With 4-byte pointers and a one-byte
        // length this is 9.
        unsigned int dummy = 2 * get_DW_EH_PE_width(cur.c.fde_encoding, ptr_size);
        if (cur.c.augmentation[0] == 'z') {
          const jorb_byte *q = p + dummy;
          jorb_vma aug_size;
          const jorb_byte *before = q;
          if (q > entry_end || !read_uleb(q, entry_end, &aug_size)) return fail();
          dummy += static_cast<unsigned int>(q - before);
        }
        this_inf->lsda_offset = static_cast<unsigned char>(dummy);
      }
      p = entry_end;
      // The FDE's own relocations, such as the one for its start address, are passed here in one
      // step.
      rp.skip_relocs(static_cast<jorb_vma>(p - start));
    }
    this_inf->fde_encoding = cur.c.fde_encoding;
    this_inf->lsda_encoding = cur.c.lsda_encoding;
    sec_info->count++;
  }

  // The section is marked as parsed only now, so any failure before this point leaves it to be
  // copied unchanged.
  elf_section_data(sec)->sec_info = sec_info;
  sec->sec_info_type = ELF_INFO_TYPE_EH_FRAME;

  // New offsets.
  unsigned int offset = 0;
  eh_cie_fde *last_cie_inf = nullptr;
  // Second pass, with all removals known. Kept entries are packed: for sizes 0x18, 0x20 and 0x20
  // with the middle one removed, the new offsets are 0 and 0x18.
  for (unsigned int i = 0; i < sec_info->count; i++) {
    eh_cie_fde *ent = &sec_info->entry[i];
    if (!ent->removed) {
      ent->new_offset = offset;
      offset += ent->size;
      if (ent->cie) {
        last_cie_inf = ent;
        make_relative = ent->make_relative;
        make_lsda_relative = ent->make_lsda_relative;
      } else {
        // An FDE takes over the settings of the last kept CIE before it, because a removed CIE
        // always gave way to that one.
        ent->make_relative = make_relative;
        ent->make_lsda_relative = make_lsda_relative;
        ent->per_encoding_relative = 0;
      }
    } else if (ent->cie && ent->sec == sec) {
      // A CIE removed in favour of an earlier one of this same section.
      JORB_ASSERT(last_cie_inf != nullptr && ent->new_offset == last_cie_inf->offset);
      if (last_cie_inf != nullptr) ent->new_offset = last_cie_inf->new_offset;
    }
  }
  // Later sections may drop a CIE in favour of this one and need to know where it ends up, not
  // where it was.
  if (hdr_info->last_cie_sec == sec) {
    JORB_ASSERT(last_cie_inf != nullptr);
    if (last_cie_inf != nullptr) hdr_info->last_cie_offset = last_cie_inf->new_offset;
  }

  // An empty section is avoided; the writer fills these 16 bytes with a minimal CIE.
  if (new_size == 0) new_size = 16;
  sec->_cooked_size = new_size;
  std::free(own);
  return new_size != sec->_raw_size;
}

// Sizes the header section, so it must follow the parsing of all ".eh_frame" inputs, which settles
// the FDE count and whether there is a table.
jorb_boolean _jorb_elf_discard_section_eh_frame_hdr(jorb *output, jorb_link_info *info) {
  eh_frame_hdr_info *hdr_info = &elf_hash_table(info)->eh_info;
  asection *sec = hdr_info->hdr_sec;
  if (sec == nullptr) return false;
  sec->_cooked_size = 8;
  // Four bytes for the count and eight per FDE: 10 FDEs give 8 + 4 + 80 = 92 bytes.
  if (hdr_info->table) sec->_cooked_size += 4 + static_cast<jorb_size_type>(hdr_info->fde_count) * 8;
  elf_tdata(output)->program_header_size = 0;
  elf_tdata(output)->eh_frame_hdr = sec;
  return true;
}

// Decides whether the header section is kept. Dropping it is not an error, so the result is true
// on each path. A null hdr_sec afterwards makes the sizing and writing functions skip their work.
jorb_boolean _jorb_elf_maybe_strip_eh_frame_hdr(jorb_link_info *info) {
  eh_frame_hdr_info *hdr_info = &elf_hash_table(info)->eh_info;
  asection *sec = hdr_info->hdr_sec;
  if (sec == nullptr) return true;
  if (sec->output_section != nullptr && jorb_is_abs_section(sec->output_section)) {
    hdr_info->hdr_sec = nullptr;
    return true;
  }
  if (info->eh_frame_hdr)
    for (jorb *ajorb = info->input_jorbs; ajorb != nullptr; ajorb = ajorb->link_next) {
      asection *o = jorb_get_section_by_name(ajorb, ".eh_frame");
      // One input with more than 8 bytes of frames that are not discarded is enough. The table is
      // switched on here, before parsing, which can only switch it off again.
      if (o != nullptr && o->_raw_size > 8 && !elf_discarded_section(o)) {
        hdr_info->table = true;
        return true;
      }
    }
  _jorb_strip_section_from_output(info, sec);
  hdr_info->hdr_sec = nullptr;
  return true;
}

// Maps an offset in the input section to its place in the edited one. Two values at the very top
// of the range are not offsets but answers of their own.
jorb_vma _jorb_elf_eh_frame_section_offset(jorb *, asection *sec, jorb_vma offset) {
  if (sec->sec_info_type != ELF_INFO_TYPE_EH_FRAME) return offset;
  auto *sec_info = static_cast<eh_frame_sec_info *>(elf_section_data(sec)->sec_info);
  if (offset >= sec->_raw_size) return offset - (sec->_cooked_size - sec->_raw_size);
  unsigned int lo = 0, hi = sec_info->count, mid = 0;
  bool found = false;
  // The entries lie in ascending order and without gaps, as the parser recorded them, so a binary
  // search finds the one that contains the offset.
  while (lo < hi) {
    mid = (lo + hi) / 2;
    const eh_cie_fde &e = sec_info->entry[mid];
    if (offset < e.offset)
      hi = mid;
    else if (offset >= e.offset + e.size)
      lo = mid + 1;
    else {
      found = true;
      break;
    }
  }
  JORB_ASSERT(found);
  if (!found) return offset;
  const eh_cie_fde &e = sec_info->entry[mid];
  // All ones says that the entry holding this place is gone.
  if (e.removed) return ~jorb_vma{0};
  // One less than that marks a pointer that becomes PC-relative and so needs no load-time
  // relocation. The start address is at 8, behind the length and the id; the LSDA pointer is
  // lsda_offset further on.
  if (!e.cie && e.make_relative && offset == e.offset + 8) return ~jorb_vma{0} - 1;
  if (!e.cie && e.make_lsda_relative && offset == e.offset + 8 + e.lsda_offset) return ~jorb_vma{0} - 1;
  // An offset keeps its distance from the start of its entry: if the entry moved from 0x60 to
  // 0x40, then 0x68 becomes 0x48.
  return offset + (static_cast<jorb_vma>(e.new_offset) - e.offset);
}

// Carries out the decisions of the parser on the section contents, packs the kept entries towards
// the front of the same buffer and writes them. It also collects the rows of the search table, so
// the header section has to be written after the last call.
jorb_boolean _jorb_elf_write_section_eh_frame(jorb *output, jorb_link_info *info, asection *sec, jorb_byte *contents) {
  if (sec->sec_info_type != ELF_INFO_TYPE_EH_FRAME)
    return jorb_set_section_contents(output, sec->output_section, contents, static_cast<file_ptr>(sec->output_offset),
                                     sec->_raw_size);
  const int ptr_size = is_elf64(sec->owner) ? 8 : 4;
  auto *sec_info = static_cast<eh_frame_sec_info *>(elf_section_data(sec)->sec_info);
  eh_frame_hdr_info *hdr_info = &elf_hash_table(info)->eh_info;
  // The first parsed section allocates the rows for all sections together, using the count that
  // parsing has left behind.
  if (hdr_info->table && hdr_info->array == nullptr && hdr_info->fde_count != 0) {
    hdr_info->array =
        static_cast<eh_frame_array_ent *>(jorb_malloc(hdr_info->fde_count * sizeof(eh_frame_array_ent)));
    if (hdr_info->array == nullptr) return false;
  }
  const bool rows = hdr_info->array != nullptr;
  jorb *ajorb = sec->owner;
  const jorb_vma sec_out = sec->output_section->vma + sec->output_offset;
  jorb_byte *p = contents;
  jorb_byte *const limit = contents + sec->_raw_size;
  // Position of the current CIE relative to the start of this section in the output. It wraps to a
  // negative number when the CIE is in an earlier section.
  jorb_vma c = 0;
  unsigned int kept = 0;
  for (unsigned int i = 0; i < sec_info->count; i++) {
    eh_cie_fde *ent = &sec_info->entry[i];
    if (ent->removed) {
      if (ent->cie) {
        // No CIE had been kept when this one was dropped, so it was unused and no FDE that is
        // written depends on it.
        if (ent->sec == nullptr)
          c = 0;
        else
          c = ent->new_offset + (ent->sec->output_section->vma + ent->sec->output_offset) - sec_out;
      }
      continue;
    }
    jorb_byte *buf = contents + ent->offset;
    jorb_byte *buf_end = buf + ent->size;
    if (buf_end > limit) return false;
    if (ent->cie) {
      c = ent->new_offset;
      // The augmentation is walked again, since the positions of the encoding bytes were not
      // stored by the parser.
      if (ent->make_relative || ent->make_lsda_relative || ent->per_encoding_relative) {
        const jorb_byte *q = buf + 9;  // length, id, version
        const char *aug = reinterpret_cast<const char *>(q);
        std::size_t aug_len = strnlen(aug, static_cast<std::size_t>(buf_end - q));
        q += aug_len + 1;
        jorb_vma u;
        jorb_signed_vma s;
        bool ok = read_uleb(q, buf_end, &u) && read_sleb(q, buf_end, &s) && read_uleb(q, buf_end, &u);
        if (ok && *aug == 'z') {
          ok = read_uleb(q, buf_end, &u);
          aug++;
        }
        for (; ok && *aug != 0 && q < buf_end; aug++) {
          switch (*aug) {
            case 'L':
              if (ent->make_lsda_relative) {
                // The byte in the contents must still be the one that was parsed; setting the bit
                // turns, for instance, 0x00 into 0x10.
                JORB_ASSERT(*q == ent->lsda_encoding);
                *const_cast<jorb_byte *>(q) |= DW_EH_PE_pcrel;
              }
              q++;
              break;
            case 'R':
              if (ent->make_relative) {
                JORB_ASSERT(*q == ent->fde_encoding);
                *const_cast<jorb_byte *>(q) |= DW_EH_PE_pcrel;
              }
              q++;
              break;
            case 'P': {
              int per_encoding = *q++;
              int per_width = get_DW_EH_PE_width(per_encoding, ptr_size);
              JORB_ASSERT(per_width != 0);
              if (per_width == 0) {
                ok = false;
                break;
              }
              if ((per_encoding & 0xf0) == DW_EH_PE_aligned) {
                std::size_t off = static_cast<std::size_t>(q - buf);
                q = buf + ((off + per_width - 1) & ~static_cast<std::size_t>(per_width - 1));
              }
              if (buf_end - q < per_width) {
                ok = false;
                break;
              }
              if (ent->per_encoding_relative) {
                jorb_byte *w = const_cast<jorb_byte *>(q);
                jorb_vma value = read_value(ajorb, w, per_width, (per_encoding & DW_EH_PE_signed) != 0);
                // A PC-relative value was calculated for the old position, so it grows by the
                // distance that the entry moves down.
                value += static_cast<jorb_vma>(ent->offset) - ent->new_offset;
                write_value(ajorb, w, value, per_width);
              }
              q += per_width;
              break;
            }
            default:
              JORB_ASSERT(false);
              ok = false;
          }
        }
      }
    } else if (ent->size > 4) {
      // The id is the distance from the id field back to the CIE. If the CIE is 0x100 bytes before
      // this section and the FDE goes to 0x20, the id is 0x20 + 4 + 0x100 = 0x124.
      put32(ajorb, static_cast<jorb_vma>(ent->new_offset) + 4 - c, buf + 4);
      int width = get_DW_EH_PE_width(ent->fde_encoding, ptr_size);
      if (width == 0 || buf + 8 + width > buf_end) return false;
      jorb_vma value = read_value(ajorb, buf + 8, width, (ent->fde_encoding & DW_EH_PE_signed) != 0);
      // From here on two numbers are kept: value is what goes into the field, address is the
      // absolute start address for the search table.
      jorb_vma address = value;
      // A zero start address is left as it is, without any adjustment for the move.
      if (value != 0) {
        switch (ent->fde_encoding & 0xf0) {
          case DW_EH_PE_indirect:
          case DW_EH_PE_textrel:
            JORB_ASSERT(!rows);
            break;
          case DW_EH_PE_datarel: {
            asection *got = jorb_get_section_by_name(output, ".got");
            JORB_ASSERT(got != nullptr);
            if (got != nullptr) address += got->vma;
            break;
          }
          case DW_EH_PE_pcrel:
            value += static_cast<jorb_vma>(ent->offset) - ent->new_offset;
            // The old offset is right here, because the value that was read is relative to the old
            // position.
            address += sec_out + ent->offset + 8;
            break;
          default:
            break;
        }
        // With a start address of 0x5000, the section at 0x2000 and the entry at 0x18, the field
        // is at 0x2020 and gets 0x2fe0. The address for the table stays 0x5000.
        if (ent->make_relative) value -= sec_out + ent->new_offset + 8;
        write_value(ajorb, buf + 8, value, width);
      }
      // The row count may not exceed the number of FDEs for which the array was allocated.
      if (rows && hdr_info->array_count < hdr_info->fde_count) {
        hdr_info->array[hdr_info->array_count].initial_loc = address;
        hdr_info->array[hdr_info->array_count++].fde = sec_out + ent->new_offset;
      }
      if ((ent->lsda_encoding & 0xf0) == DW_EH_PE_pcrel || ent->make_lsda_relative) {
        jorb_byte *lp = buf + 8 + ent->lsda_offset;
        int lwidth = get_DW_EH_PE_width(ent->lsda_encoding, ptr_size);
        if (lwidth != 0 && lp + lwidth <= buf_end) {
          jorb_vma lv = read_value(ajorb, lp, lwidth, (ent->lsda_encoding & DW_EH_PE_signed) != 0);
          // Zero means that the function has no LSDA, and making it relative would turn it into a
          // pointer to something.
          if (lv != 0) {
            if ((ent->lsda_encoding & 0xf0) == DW_EH_PE_pcrel)
              lv += static_cast<jorb_vma>(ent->offset) - ent->new_offset;
            else if (ent->make_lsda_relative)
              lv -= sec_out + ent->new_offset + 8 + ent->lsda_offset;
            write_value(ajorb, lp, lv, lwidth);
          }
        }
      }
    } else if (ent->size == 4) {
      // An entry of four bytes is the terminator, and frames placed behind it would not be found.
      JORB_ASSERT(i == sec_info->count - 1);
    }
    JORB_ASSERT(p == contents + ent->new_offset);
    // Entries only ever move towards the front, so the move cannot overwrite one still to be
    // handled. Source and target may overlap, which rules out memcpy.
    std::memmove(p, buf, ent->size);
    p += ent->size;
    kept++;
  }
  if (kept == 0 && sec->_cooked_size == 16) {
    // A minimal CIE keeps the section valid when every entry went.
    std::memset(contents, 0, 16);
    // The length 12 covers all but its own four bytes. The id stays 0, which makes this a CIE, and
    // byte 8 holds version 1.
    put32(ajorb, 12, contents);
    contents[8] = 1;
    p = contents + 16;
  }
  JORB_ASSERT(static_cast<jorb_size_type>(p - contents) == sec->_cooked_size);
  return jorb_set_section_contents(output, sec->output_section, contents, static_cast<file_ptr>(sec->output_offset),
                                   sec->_cooked_size);
}

// Writes the header that lets an unwinder find the frames and, if there is a table, search it. It
// needs the final section addresses and the rows from the section writer.
jorb_boolean _jorb_elf_write_section_eh_frame_hdr(jorb *output, jorb_link_info *info) {
  eh_frame_hdr_info *hdr_info = &elf_hash_table(info)->eh_info;
  asection *sec = hdr_info->hdr_sec;
  if (sec == nullptr) return true;
  asection *eh_frame = jorb_get_section_by_name(output, ".eh_frame");
  if (eh_frame == nullptr) return false;
  const jorb_size_type size = sec->_cooked_size != 0 ? sec->_cooked_size : sec->_raw_size;
  auto *contents = static_cast<jorb_byte *>(jorb_zmalloc(size < 8 ? 8 : size));
  if (contents == nullptr) return false;
  const jorb_vma hdr_addr = sec->output_section->vma + sec->output_offset;
  // If some expected row is missing the table is declared absent, since a search would miss
  // functions.
  const bool table = hdr_info->array != nullptr && hdr_info->array_count == hdr_info->fde_count;
  contents[0] = 1;
  // The frame pointer is PC-relative, signed and four bytes wide. Below, 0x3b has the same width
  // and sign but is relative to the start of this header.
  contents[1] = 0x1b;
  contents[2] = table ? 0x03 : DW_EH_PE_omit;
  contents[3] = table ? 0x3b : DW_EH_PE_omit;
  // The distance is counted from the field itself, four bytes into the header: frames at 0x2000
  // and a header at 0x1f00 give 0xfc.
  put32(output, eh_frame->vma - hdr_addr - 4, contents + 4);
  if (table && size >= 12 + static_cast<jorb_size_type>(hdr_info->fde_count) * 8) {
    // A binary search needs ascending start addresses, while the rows were collected in the order
    // in which the sections were written.
    std::sort(hdr_info->array, hdr_info->array + hdr_info->fde_count,
              [](const eh_frame_array_ent &a, const eh_frame_array_ent &b) { return a.initial_loc < b.initial_loc; });
    put32(output, hdr_info->fde_count, contents + 8);
    for (unsigned int i = 0; i < hdr_info->fde_count; i++) {
      // Each row is a pair of 32-bit distances from the header: first the function's start, then
      // its FDE.
      put32(output, hdr_info->array[i].initial_loc - hdr_addr, contents + 12 + i * 8);
      put32(output, hdr_info->array[i].fde - hdr_addr, contents + 16 + i * 8);
    }
  }
  jorb_boolean ok =
      jorb_set_section_contents(output, sec->output_section, contents, static_cast<file_ptr>(sec->output_offset), size);
  std::free(contents);
  return ok;
}

// Releases the rows, which come from malloc and not from a handle's memory. The pointer is
// cleared, so a second call does no harm.
void _jorb_elf_eh_frame_free_table(elf_link_hash_table *htab) {
  std::free(htab->eh_info.array);
  htab->eh_info.array = nullptr;
}
