// The V850 hooks of the ELF linker: relocating input sections, the area
// commons while symbols are added and written, the data-area conflict
// checks and vtable records while relocations are read, garbage
// collection, and the relaxation that shortens the long call and long jump
// sequences the assembler marks.
#include "jorb/elf/elf-link.h"
#include "jorb/elf/backend-link.h"
#include "jorb/v850/v850.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using u32 = std::uint32_t;

unsigned int r_type(const Elf_Internal_Rela *r) { return static_cast<unsigned int>(r->r_info & 0xff); }
unsigned long r_sym(const Elf_Internal_Rela *r) { return static_cast<unsigned long>(r->r_info >> 8); }
jorb_vma r_info(unsigned long sym, unsigned int type) { return (static_cast<jorb_vma>(sym) << 8) | type; }

// The symbols the table holds, by the class's record size (the header's
// entry size comes from the file).
jorb_size_type symbol_count(jorb *ajorb) {
  return elf_tdata(ajorb)->symtab_hdr.sh_size / get_elf_backend_data(ajorb)->s->sizeof_sym;
}

// The global symbol of a relocation's symbol index, through indirect and
// warning links; null for a local index or one the table does not have.
elf_link_hash_entry *global_of(jorb *ajorb, unsigned long r_symndx) {
  const Elf_Internal_Shdr *symtab_hdr = &elf_tdata(ajorb)->symtab_hdr;
  elf_link_hash_entry **hashes = elf_tdata(ajorb)->sym_hashes;
  if (r_symndx < symtab_hdr->sh_info || r_symndx >= symbol_count(ajorb) || hashes == nullptr) return nullptr;
  return elf_follow(hashes[r_symndx - symtab_hdr->sh_info]);
}

bool is_defined(const elf_link_hash_entry *h) {
  return h->root.type == jorb_link_hash_defined || h->root.type == jorb_link_hash_defweak;
}

jorb_vma output_place(const asection *s) {
  return (s->output_section != nullptr ? s->output_section->vma : 0) + s->output_offset;
}

// The section a global symbol lives in: its definition's or its common's.
asection *section_of(const elf_link_hash_entry *h) {
  if (is_defined(h)) return h->root.u.def.section;
  if (h->root.type == jorb_link_hash_common && h->root.u.c.p != nullptr) return h->root.u.c.p->section;
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Relocating a section

jorb_boolean v850_relocate_section(jorb *output, jorb_link_info *info, jorb *input, asection *input_section,
                                   jorb_byte *contents, Elf_Internal_Rela *relocs, Elf_Internal_Sym *local_syms,
                                   asection **local_sections) {
  if (info->relocateable) return true;
  const Elf_Internal_Shdr *symtab_hdr = &elf_tdata(input)->symtab_hdr;
  if (elf_tdata(input)->sym_hashes == nullptr) {
    (*info->callbacks->warning)(info, JORB_TEXT("no hash table available"), nullptr, input, nullptr, 0);
    return false;
  }
  const jorb_size_type nsyms = symbol_count(input);
  jorb_boolean ok = true;
  v850_start_hi16s_list();
  Elf_Internal_Rela *relend = relocs + input_section->reloc_count;
  for (Elf_Internal_Rela *rel = relocs; rel < relend; rel++) {
    const unsigned int type = r_type(rel);
    if (type == R_V850_GNU_VTINHERIT || type == R_V850_GNU_VTENTRY) continue;
    // A type the table does not know cannot be applied.
    if (type >= R_V850_max) {
      (*_jorb_error_handler)(JORB_TEXT("%s: unknown relocation type %u in section %s"), jorb_archive_filename(input),
                             type, input_section->name);
      jorb_set_error(jorb_error_bad_value);
      return false;
    }
    const reloc_howto_type *howto = &v850_howto_table[type];
    const unsigned long r_symndx = r_sym(rel);
    if (r_symndx >= nsyms) {
      (*_jorb_error_handler)(JORB_TEXT("%s: bad symbol index in relocations of section %s"),
                             jorb_archive_filename(input), input_section->name);
      jorb_set_error(jorb_error_bad_value);
      return false;
    }
    elf_link_hash_entry *h = nullptr;
    Elf_Internal_Sym *sym = nullptr;
    asection *sec = nullptr;
    jorb_vma relocation = 0;
    if (r_symndx < symtab_hdr->sh_info) {
      sym = local_syms + r_symndx;
      sec = local_sections[r_symndx];
      if (!elf_local_symbol_section_ok(input, input_section, r_symndx, sym, sec,
                                       jorb_elf_string_from_elf_section(input, symtab_hdr->sh_link, sym->st_name)))
        return false;
      relocation = sec != nullptr ? _jorb_elf_rela_local_sym(output, sym, sec, rel) : sym->st_value;
    } else {
      h = global_of(input, r_symndx);
      if (h != nullptr && is_defined(h)) {
        sec = h->root.u.def.section;
        relocation = h->root.u.def.value + output_place(sec);
      } else if (h != nullptr && h->root.type == jorb_link_hash_undefweak) {
        relocation = 0;
      } else {
        if (!(*info->callbacks->undefined_symbol)(info, h != nullptr ? h->root.root.string : "", input,
                                                  input_section, rel->r_offset, true))
          return false;
        relocation = 0;
      }
    }

    const unsigned int status = v850_relocate_one(howto, input, output, input_section, contents, rel->r_offset,
                                                  relocation, static_cast<jorb_vma>(rel->r_addend), info, sec,
                                                  r_symndx < symtab_hdr->sh_info);
    if (status == jorb_reloc_ok) continue;
    const char *name;
    if (h != nullptr) {
      name = h->root.root.string;
    } else {
      // A global index without an entry has neither a name nor a symbol.
      name = sym != nullptr ? jorb_elf_string_from_elf_section(input, symtab_hdr->sh_link, sym->st_name) : nullptr;
      if ((name == nullptr || *name == 0) && sec != nullptr) name = sec->name;
      if (name == nullptr) name = "";
    }
    if (!v850_report_relocation_status(info, status, name, howto, input, input_section, rel->r_offset, &ok))
      return false;
  }
  return ok;
}

// ---------------------------------------------------------------------------
// Symbols of the data areas

jorb_boolean v850_add_symbol_hook(jorb *ajorb, jorb_link_info *, const Elf_Internal_Sym *sym, const char **,
                                  flagword *, asection **secp, jorb_vma *valp) {
  const char *common = v850_area_common_name(v850_area_index(ajorb, sym->st_shndx));
  if (common == nullptr) return true;
  asection *sec = jorb_make_section_old_way(ajorb, common);
  if (sec == nullptr) return false;
  sec->flags |= SEC_IS_COMMON;
  *secp = sec;
  *valp = sym->st_size;
  return true;
}

jorb_boolean v850_output_symbol_hook(jorb *, jorb_link_info *, const char *, Elf_Internal_Sym *sym,
                                     asection *input_sec) {
  if (sym->st_shndx != SHN_COMMON || input_sec == nullptr) return true;
  if (std::strcmp(input_sec->name, ".scommon") == 0)
    sym->st_shndx = SHN_V850_SCOMMON;
  else if (std::strcmp(input_sec->name, ".tcommon") == 0)
    sym->st_shndx = SHN_V850_TCOMMON;
  else if (std::strcmp(input_sec->name, ".zcommon") == 0)
    sym->st_shndx = SHN_V850_ZCOMMON;
  return true;
}

// ---------------------------------------------------------------------------
// Reading relocations: vtables and data areas

namespace {

struct area_use {
  unsigned char mark;
  const char *common;
};

area_use area_of_relocation(unsigned int type) {
  switch (type) {
    case R_V850_SDA_16_16_OFFSET:
    case R_V850_SDA_15_16_OFFSET:
    case R_V850_SDA_16_16_SPLIT_OFFSET: return {V850_OTHER_SDA, ".scommon"};
    case R_V850_ZDA_16_16_OFFSET:
    case R_V850_ZDA_15_16_OFFSET:
    case R_V850_ZDA_16_16_SPLIT_OFFSET: return {V850_OTHER_ZDA, ".zcommon"};
    case R_V850_TDA_6_8_OFFSET:
    case R_V850_TDA_7_8_OFFSET:
    case R_V850_TDA_7_7_OFFSET:
    case R_V850_TDA_16_16_OFFSET:
    case R_V850_TDA_4_5_OFFSET:
    case R_V850_TDA_4_4_OFFSET: return {V850_OTHER_TDA, ".tcommon"};
    default: return {0, nullptr};
  }
}

const char *conflict_message(unsigned int marks) {
  switch (marks) {
    case V850_OTHER_SDA | V850_OTHER_ZDA:
      return JORB_TEXT("Variable `%s' cannot be in both small and zero data regions simultaneously");
    case V850_OTHER_SDA | V850_OTHER_TDA:
      return JORB_TEXT("Variable `%s' cannot be in both small and tiny data regions simultaneously");
    case V850_OTHER_ZDA | V850_OTHER_TDA:
      return JORB_TEXT("Variable `%s' cannot be in both zero and tiny data regions simultaneously");
    case V850_OTHER_SDA | V850_OTHER_ZDA | V850_OTHER_TDA:
      return JORB_TEXT("Variable `%s' can only be in one of the small, zero, and tiny data regions");
    default: return JORB_TEXT("Variable `%s' cannot occupy in multiple small data regions");
  }
}

}  // namespace

jorb_boolean v850_check_relocs(jorb *ajorb, jorb_link_info *info, asection *sec, const Elf_Internal_Rela *relocs) {
  if (info->relocateable) return true;
  jorb_boolean ok = true;
  const Elf_Internal_Rela *relend = relocs + sec->reloc_count;
  for (const Elf_Internal_Rela *rel = relocs; rel < relend; rel++) {
    elf_link_hash_entry *h = global_of(ajorb, r_sym(rel));
    const unsigned int type = r_type(rel);
    if (type == R_V850_GNU_VTINHERIT) {
      if (!_jorb_elf32_gc_record_vtinherit(ajorb, sec, h, rel->r_offset)) return false;
      continue;
    }
    if (type == R_V850_GNU_VTENTRY) {
      if (!_jorb_elf32_gc_record_vtentry(ajorb, sec, h, static_cast<jorb_vma>(rel->r_addend))) return false;
      continue;
    }
    const area_use use = area_of_relocation(type);
    if (use.mark == 0 || h == nullptr) continue;
    const unsigned int marks = (h->other & 7u) | use.mark;
    h->other |= use.mark;
    if (marks != use.mark && (h->other & V850_OTHER_ERROR) == 0) {
      char buf[512];
      std::snprintf(buf, sizeof buf, conflict_message(marks), h->root.root.string);
      (*info->callbacks->warning)(info, buf, h->root.root.string, ajorb, section_of(h), 0);
      jorb_set_error(jorb_error_bad_value);
      h->other |= V850_OTHER_ERROR;
      ok = false;
    }
    // A common that a data-area relocation reaches belongs in that area.
    if (h->root.type == jorb_link_hash_common && h->root.u.c.p != nullptr &&
        h->root.u.c.p->section != nullptr && std::strcmp(h->root.u.c.p->section->name, "COMMON") == 0) {
      asection *area = jorb_get_section_by_name(ajorb, use.common);
      if (area == nullptr) area = jorb_make_section(ajorb, use.common);
      if (area == nullptr) return false;
      area->flags |= SEC_IS_COMMON;
      h->root.u.c.p->section = area;
    }
  }
  return ok;
}

// ---------------------------------------------------------------------------
// Garbage collection

asection *v850_gc_mark_hook(asection *sec, jorb_link_info *, Elf_Internal_Rela *rel, elf_link_hash_entry *h,
                            Elf_Internal_Sym *sym) {
  if (h != nullptr) {
    const unsigned int type = r_type(rel);
    if (type == R_V850_GNU_VTINHERIT || type == R_V850_GNU_VTENTRY) return nullptr;
    return section_of(h);
  }
  if (sym != nullptr && sym->st_shndx < elf_numsections(sec->owner))
    return jorb_section_from_elf_index(sec->owner, sym->st_shndx);
  return nullptr;
}

jorb_boolean v850_gc_sweep_hook(jorb *, jorb_link_info *, asection *, const Elf_Internal_Rela *) { return true; }

// ---------------------------------------------------------------------------
// Relaxation
//
// The sequences of a window (the bytes up to the next alignment mark) are
// shortened in relocation order, and each removal moves what follows it in
// the window down.  Applied one at a time to every relocation and symbol,
// that costs the product of the two.  So where a window's sequences lie in
// order and apart (as the assembler writes them), its removals are only
// recorded, and applied together when a window that cannot be handled so
// comes, or at the end: each relocation and symbol is carried through the
// removals that can reach it, a run of removals it lies past taken at once,
// and ends where the removals one by one would have put it.

namespace {

constexpr u32 JR_OPCODE = 0x780, BR_OPCODE = 0x585, NOP_OPCODE = 0;

// Whether [start, end) holds `addr`.
bool within(jorb_vma addr, jorb_vma start, jorb_vma end) { return addr >= start && addr < end; }

// The value `v` rounded up to a multiple of `align`, or all ones when that
// overflows.
jorb_vma round_up(jorb_vma v, jorb_vma align) {
  const jorb_vma r = (v + align - 1) & ~(align - 1);
  return r < v ? ~jorb_vma{0} : r;
}

// Calls f on each global of the handle's table defined in the section.
template <typename F>
void for_each_global_of(jorb *ajorb, asection *sec, F &&f) {
  const jorb_size_type nsyms = symbol_count(ajorb);
  const Elf_Internal_Shdr *symtab_hdr = &elf_tdata(ajorb)->symtab_hdr;
  const jorb_size_type nglobals = nsyms > symtab_hdr->sh_info ? nsyms - symtab_hdr->sh_info : 0;
  elf_link_hash_entry **hashes = elf_tdata(ajorb)->sym_hashes;
  for (jorb_size_type i = 0; hashes != nullptr && i < nglobals; i++)
    if (hashes[i] != nullptr && is_defined(hashes[i]) && hashes[i]->root.u.def.section == sec) f(hashes[i]);
}

// Whether a relocation's symbol is defined in the section (of index
// shndx), and its value as stored.
bool symbol_in_section(jorb *ajorb, asection *sec, unsigned int shndx, const Elf_Internal_Sym *isyms,
                       const Elf_Internal_Rela *rel, jorb_vma *value) {
  const unsigned long r_symndx = r_sym(rel);
  if (r_symndx < elf_tdata(ajorb)->symtab_hdr.sh_info) {
    if (isyms == nullptr || isyms[r_symndx].st_shndx != shndx) return false;
    *value = isyms[r_symndx].st_value;
    return true;
  }
  elf_link_hash_entry *h = global_of(ajorb, r_symndx);
  if (h == nullptr || !is_defined(h) || h->root.u.def.section != sec) return false;
  *value = h->root.u.def.value;
  return true;
}

// One removal at its turn: `c` bytes at `a`, what lies in [a + c, e) moving
// down.
struct removal {
  jorb_vma a, c, e;
  bool moves(jorb_vma v) const { return v >= a + c && v < e; }
  bool takes(jorb_vma v) const { return v >= a && v < a + c; }
  // How far a symbol at v moves down.
  jorb_vma motion(jorb_vma v) const { return moves(v) ? c : takes(v) ? v - a : 0; }
};

// The removals of one window not applied yet, at the places the window's
// bytes had when it began; they are sorted and apart, so removal i happens
// at a[i] less what the earlier ones took (before[i]).
struct pending_window {
  jorb_vma end = 0;
  std::vector<jorb_vma> a, c, ends, before{0};  // ends[i] = a[i] + c[i]
  jorb_vma largest = 0;

  std::size_t size() const { return a.size(); }
  removal at(std::size_t i) const { return {a[i] - before[i], c[i], end}; }
  void add(jorb_vma addr, jorb_vma count) {
    a.push_back(addr);
    c.push_back(count);
    ends.push_back(addr + count);
    before.push_back(before.back() + count);
    largest = std::max(largest, count);
  }
};

enum class where { below, inside, past, beyond };

where where_is(const removal &r, jorb_vma v) {
  if (v >= r.e) return where::beyond;
  if (v < r.a) return where::below;
  if (v < r.a + r.c) return where::inside;
  return where::past;
}

// For a value past removal i: the first removal from i on that it is not
// past.  Its place when the window began decides, since until then each
// removal moved it by its size.
std::size_t past_until(const pending_window &w, std::size_t i, jorb_vma v) {
  return static_cast<std::size_t>(std::upper_bound(w.ends.begin() + static_cast<long>(i), w.ends.end(), v + w.before[i]) -
                                  w.ends.begin());
}

// A relocation carried through removals: its offset, whether a removal took
// its bytes, and, when its symbol is defined in the section, the symbol's
// value and the addend (the target, value + addend, follows the bytes).
struct moving_reloc {
  jorb_vma offset;
  jorb_vma addend;
  bool tracks = false;
  jorb_vma value = 0;
  bool taken = false;

  std::array<jorb_vma, 3> values() const { return {offset, tracks ? value : offset, tracks ? value + addend : offset}; }

  void step(const removal &r) {
    const jorb_vma at = offset;
    if (r.moves(at)) offset -= r.c;
    if (r.takes(at)) {
      taken = true;
    } else if (tracks) {
      addend += r.motion(value) - r.motion(value + addend);
    }
    if (tracks) {
      if (r.moves(value))
        value -= r.c;
      else if (r.takes(value))
        value = r.a;
    }
  }

  void through(const pending_window &w) {
    for (std::size_t i = 0, n = w.size(); i < n;) {
      const removal r = w.at(i);
      const where o = where_is(r, offset);
      const where s = tracks ? where_is(r, value) : where::below;
      const where t = tracks ? where_is(r, value + addend) : where::below;
      if (o == where::inside || s == where::inside || t == where::inside) {
        step(r);
        ++i;
        continue;
      }
      std::size_t j = n;
      bool any = false;
      const where places[3] = {o, s, t};
      const jorb_vma at[3] = {offset, value, value + addend};
      for (int k = 0; k < 3; ++k)
        if (places[k] == where::past) {
          j = std::min(j, past_until(w, i, at[k]));
          any = true;
        }
      if (!any) return;
      const jorb_vma sum = w.before[j] - w.before[i];
      if (o == where::past) offset -= sum;
      if (s == where::past && t != where::past)
        addend += sum;
      else if (s != where::past && t == where::past)
        addend -= sum;
      if (s == where::past) value -= sum;
      i = j;
    }
  }
};

// A symbol of the section carried through removals, with its size.
struct moving_symbol {
  jorb_vma value, size;
  bool global;

  std::array<jorb_vma, 3> values() const { return {value, value + size, value}; }

  void step(const removal &r) {
    if (r.moves(value)) {
      // A global's size is measured from its old value, a local's from its new one.
      if (global) {
        if (value + size >= r.e) size += r.c;
        value -= r.c;
      } else {
        value -= r.c;
        if (value + size >= r.e) size += r.c;
      }
    } else if (value < r.a + r.c) {
      if (r.moves(value + size)) size -= r.c;
      if (r.takes(value)) value = r.a;
    }
  }

  void through(const pending_window &w) {
    for (std::size_t i = 0, n = w.size(); i < n;) {
      const removal r = w.at(i);
      const where v = where_is(r, value), e = where_is(r, value + size);
      if (v == where::beyond) return;
      if (v == where::below && e != where::inside) {
        if (e != where::past) return;
        const std::size_t j = past_until(w, i, value + size);
        size -= w.before[j] - w.before[i];
        i = j;
      } else if (v == where::past && e == where::past) {
        const std::size_t j = std::min(past_until(w, i, value), past_until(w, i, value + size));
        value -= w.before[j] - w.before[i];
        i = j;
      } else if (v == where::past && e == where::beyond && (global || value + size - r.e >= w.largest)) {
        const std::size_t j = past_until(w, i, value);
        const jorb_vma sum = w.before[j] - w.before[i];
        value -= sum;
        size += sum;
        i = j;
      } else {
        step(r);
        ++i;
      }
    }
  }
};

// What relaxing one section works on: its relocations, contents and local
// symbols, read once and kept on the section and handle once something
// changes, so that the final link applies the changed ones.
struct relax_state {
  jorb *ajorb = nullptr;
  asection *sec = nullptr;
  jorb_link_info *info = nullptr;
  Elf_Internal_Shdr *symtab_hdr = nullptr;
  Elf_Internal_Rela *relocs = nullptr;
  bool relocs_owned = false;
  jorb_byte *contents = nullptr;
  bool contents_owned = false;
  Elf_Internal_Sym *isyms = nullptr;
  bool isyms_owned = false;
  bool loaded = false;
  unsigned int shndx = 0;

  // The relocations by offset as read (relocation order among equals),
  // which relocations are alignment marks, and the offsets the marks
  // divide the section at.
  std::vector<std::pair<jorb_vma, long>> by_offset;
  std::vector<bool> is_align;
  std::vector<jorb_vma> bounds;
  // The windows whose removals are recorded, the last one open.
  std::vector<pending_window> pending;
  std::vector<jorb_vma> pending_ends;
  bool recording = false;  // the window being relaxed records its removals
  // Whether recording is possible at all in this section: see allowed().
  int recordable = -1;

  Elf_Internal_Rela *begin() const { return relocs; }
  Elf_Internal_Rela *end() const { return relocs + sec->reloc_count; }

  // Contents and local symbols, on the first sequence that is relaxed.
  bool load() {
    if (loaded) return true;
    contents = elf_section_data(sec)->this_hdr.contents;
    if (contents == nullptr) {
      contents = static_cast<jorb_byte *>(jorb_malloc(sec->_raw_size != 0 ? sec->_raw_size : 1));
      if (contents == nullptr) return false;
      contents_owned = true;
      if (!jorb_get_section_contents(ajorb, sec, contents, 0, sec->_raw_size)) return false;
    }
    isyms = reinterpret_cast<Elf_Internal_Sym *>(symtab_hdr->contents);
    if (isyms == nullptr && symtab_hdr->sh_info != 0) {
      isyms = jorb_elf_get_elf_syms(ajorb, symtab_hdr, symtab_hdr->sh_info, 0, nullptr, nullptr, nullptr);
      if (isyms == nullptr) return false;
      isyms_owned = true;
    }
    loaded = true;
    return true;
  }

  // The buffers become the section's and handle's, allocated on the handle
  // so they live as long as it.
  bool keep() {
    if (relocs_owned) {
      const jorb_size_type size = sizeof(Elf_Internal_Rela) * sec->reloc_count;
      auto *copy = static_cast<Elf_Internal_Rela *>(jorb_alloc(ajorb, size));
      if (copy == nullptr) return false;
      std::memcpy(copy, relocs, size);
      std::free(relocs);
      relocs = copy;
      relocs_owned = false;
    }
    elf_section_data(sec)->relocs = relocs;
    if (contents_owned) {
      auto *copy = static_cast<jorb_byte *>(jorb_alloc(ajorb, sec->_raw_size != 0 ? sec->_raw_size : 1));
      if (copy == nullptr) return false;
      std::memcpy(copy, contents, sec->_raw_size);
      std::free(contents);
      contents = copy;
      contents_owned = false;
    }
    elf_section_data(sec)->this_hdr.contents = contents;
    if (isyms_owned) {
      const jorb_size_type size = sizeof(Elf_Internal_Sym) * symtab_hdr->sh_info;
      auto *copy = static_cast<Elf_Internal_Sym *>(jorb_alloc(ajorb, size));
      if (copy == nullptr) return false;
      std::memcpy(copy, isyms, size);
      std::free(isyms);
      isyms = copy;
      isyms_owned = false;
    }
    symtab_hdr->contents = reinterpret_cast<jorb_byte *>(isyms);
    return true;
  }

  void release() {
    if (relocs_owned) std::free(relocs);
    if (contents_owned) std::free(contents);
    if (isyms_owned) std::free(isyms);
  }

  void make_index() {
    const long n = static_cast<long>(sec->reloc_count);
    by_offset.reserve(static_cast<std::size_t>(n));
    is_align.assign(static_cast<std::size_t>(n), false);
    for (long i = 0; i < n; i++) {
      by_offset.emplace_back(relocs[i].r_offset, i);
      if (r_type(&relocs[i]) == R_V850_ALIGN) {
        is_align[static_cast<std::size_t>(i)] = true;
        if (relocs[i].r_offset > 0 && relocs[i].r_offset < sec->_cooked_size) bounds.push_back(relocs[i].r_offset);
      }
    }
    std::sort(by_offset.begin(), by_offset.end());
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    shndx = static_cast<unsigned int>(_jorb_elf_section_from_jorb_section(ajorb, sec));
  }

  // The relocations whose offset, as read, lies in [from, to): a range of
  // by_offset.  Offsets in windows not relaxed yet are still as read.
  std::pair<std::size_t, std::size_t> read_range(jorb_vma from, jorb_vma to) const {
    auto lo = std::lower_bound(by_offset.begin(), by_offset.end(), std::pair<jorb_vma, long>{from, -1});
    auto hi = std::lower_bound(lo, by_offset.end(), std::pair<jorb_vma, long>{to, -1});
    return {static_cast<std::size_t>(lo - by_offset.begin()), static_cast<std::size_t>(hi - by_offset.begin())};
  }

  // The first relocation, in relocation order, of a type at an offset as
  // read, or -1.
  long find_as_read(jorb_vma offset, unsigned int type) const {
    auto [lo, hi] = read_range(offset, offset + 1);
    for (std::size_t k = lo; k < hi; k++)
      if (r_type(&relocs[by_offset[k].second]) == type) return by_offset[k].second;
    return -1;
  }

  // The same at an offset now.  While a window records its removals, the
  // relocations of its sequences are where they were read.
  long find(jorb_vma offset, unsigned int type) const {
    if (recording) return find_as_read(offset, type);
    for (Elf_Internal_Rela *r = begin(); r < end(); r++)
      if (r->r_offset == offset && r_type(r) == type) return r - begin();
    return -1;
  }

  // Whether a relocation's symbol is defined in this section, and its
  // value as stored.
  bool in_section(const Elf_Internal_Rela *rel, jorb_vma *value) const {
    return symbol_in_section(ajorb, sec, shndx, isyms, rel, value);
  }

  // Carries an item through the recorded removals that can reach it: each
  // window holds the values in [its first removal, its end) when its turn
  // comes.
  template <typename Item>
  void carry(Item &item) const {
    for (std::size_t from = 0;;) {
      std::size_t next = pending.size();
      for (jorb_vma v : item.values()) {
        auto it = std::upper_bound(pending_ends.begin() + static_cast<long>(from), pending_ends.end(), v);
        const auto w = static_cast<std::size_t>(it - pending_ends.begin());
        if (w < pending.size() && pending[w].size() != 0 && v >= pending[w].a[0]) next = std::min(next, w);
      }
      if (next == pending.size()) return;
      item.through(pending[next]);
      from = next + 1;
    }
  }

  moving_reloc reloc_now(long i) const {
    moving_reloc m{relocs[i].r_offset, relocs[i].r_addend};
    if (pending.empty()) return m;
    m.tracks = in_section(&relocs[i], &m.value);
    carry(m);
    return m;
  }
  jorb_vma offset_now(long i) const { return pending.empty() ? relocs[i].r_offset : reloc_now(i).offset; }
  jorb_vma addend_now(long i) const { return pending.empty() ? relocs[i].r_addend : reloc_now(i).addend; }

  // The value now of a symbol of this section whose value was `v`.
  jorb_vma value_now(jorb_vma v) const {
    if (pending.empty()) return v;
    moving_reloc m{~jorb_vma{0}, 0};
    m.tracks = true;
    m.value = v;
    carry(m);
    return m.value;
  }

  // Whether windows may record their removals: no alignment mark's symbol
  // lies in the section (the marks are moved apart from the rest), and no
  // global of the section is named twice in the handle's table (one by one,
  // it would move twice).  Needs the local symbols.
  bool allowed() {
    if (recordable >= 0) return recordable != 0;
    recordable = 1;
    jorb_vma ignored;
    for (long i = 0; i < static_cast<long>(sec->reloc_count) && recordable; i++)
      if (is_align[static_cast<std::size_t>(i)] && in_section(&relocs[i], &ignored)) recordable = 0;
    std::vector<const elf_link_hash_entry *> seen;
    for_each_global_of(ajorb, sec, [&](const elf_link_hash_entry *h) { seen.push_back(h); });
    std::sort(seen.begin(), seen.end());
    if (std::adjacent_find(seen.begin(), seen.end()) != seen.end()) recordable = 0;
    return recordable != 0;
  }

  // Takes `count` bytes at `address` out of the window ending at `end`.
  bool remove(jorb_vma address, jorb_vma end, jorb_vma count) {
    if (!recording) return v850_delete_bytes(ajorb, sec, address, end, static_cast<int>(count));
    pending.back().add(address, count);
    return true;
  }

  void open_window(jorb_vma end) {
    recording = true;
    pending.emplace_back();
    pending.back().end = end;
    pending_ends.push_back(end);
  }
  void close_window() {
    recording = false;
    if (!pending.empty() && pending.back().size() == 0) {
      pending.pop_back();
      pending_ends.pop_back();
    }
  }

  // Applies the recorded removals to the contents, the relocations (the
  // alignment marks excepted: they are moved as they are met) and the
  // symbols of the section.
  void flush() {
    if (pending.empty()) return;
    for (const pending_window &w : pending) {
      jorb_vma to = w.a[0], from = w.a[0];
      for (std::size_t i = 0; i < w.size(); i++) {
        std::memmove(contents + to, contents + from, w.a[i] - from);
        to += w.a[i] - from;
        from = w.ends[i];
      }
      std::memmove(contents + to, contents + from, w.end - from);
      to += w.end - from;
      std::memset(contents + to, 0, w.end - to);
    }
    for (long i = 0; i < static_cast<long>(sec->reloc_count); i++) {
      if (is_align[static_cast<std::size_t>(i)]) continue;
      const moving_reloc m = reloc_now(i);
      relocs[i].r_offset = m.offset;
      relocs[i].r_addend = m.addend;
      if (m.taken) relocs[i].r_info = r_info(r_sym(&relocs[i]), R_V850_NONE);
    }
    for (unsigned int i = 0; isyms != nullptr && i < symtab_hdr->sh_info; i++) {
      Elf_Internal_Sym *isym = &isyms[i];
      if (isym->st_shndx != shndx) continue;
      moving_symbol m{isym->st_value, isym->st_size, false};
      carry(m);
      isym->st_value = m.value;
      isym->st_size = m.size;
    }
    for_each_global_of(ajorb, sec, [&](elf_link_hash_entry *h) {
      moving_symbol m{h->root.u.def.value, h->size, true};
      carry(m);
      h->root.u.def.value = m.value;
      h->size = m.size;
    });
    pending.clear();
    pending_ends.clear();
  }

  // The address a relocation's symbol stands for in the output now; false
  // (leave the sequence) for an undefined symbol.
  bool symbol_address(const Elf_Internal_Rela *rel, jorb_vma *value) const {
    const unsigned long r_symndx = r_sym(rel);
    if (r_symndx < symtab_hdr->sh_info) {
      const Elf_Internal_Sym *isym = isyms + r_symndx;
      asection *s;
      switch (isym->st_shndx) {
        case SHN_UNDEF: s = &jorb_und_section; break;
        case SHN_ABS: s = &jorb_abs_section; break;
        case SHN_COMMON: s = &jorb_com_section; break;
        default: s = jorb_section_from_elf_index(ajorb, isym->st_shndx); break;
      }
      if (s == nullptr || (s->output_section == nullptr && s != &jorb_abs_section)) return false;
      *value = (s == sec ? value_now(isym->st_value) : isym->st_value) + output_place(s);
      return true;
    }
    // A damaged table may leave a global index without an entry.
    elf_link_hash_entry *h = global_of(ajorb, r_symndx);
    if (h == nullptr || !is_defined(h) || h->root.u.def.section == nullptr) return false;
    const jorb_vma v = h->root.u.def.value;
    *value = (h->root.u.def.section == sec ? value_now(v) : v) + output_place(h->root.u.def.section);
    return true;
  }

  // The value now of a call relocation's symbol as the object gives it.
  bool symbol_value(const Elf_Internal_Rela *rel, jorb_vma *value) const {
    const unsigned long r_symndx = r_sym(rel);
    if (r_symndx < symtab_hdr->sh_info) {
      const jorb_vma v = isyms[r_symndx].st_value;
      *value = isyms[r_symndx].st_shndx == shndx ? value_now(v) : v;
      return true;
    }
    // A damaged table may leave a global index without an entry.
    elf_link_hash_entry *h = global_of(ajorb, r_symndx);
    if (h == nullptr || !is_defined(h)) return false;
    const jorb_vma v = h->root.u.def.value;
    *value = h->root.u.def.section == sec ? value_now(v) : v;
    return true;
  }

  void warn(const char *format, jorb_vma offset) const {
    (*_jorb_error_handler)(format, jorb_get_filename(ajorb), static_cast<unsigned long>(offset));
  }
  void warn_insn(const char *format, jorb_vma offset, u32 insn) const {
    (*_jorb_error_handler)(format, jorb_get_filename(ajorb), static_cast<unsigned long>(offset), insn);
  }

  u32 get16(jorb_vma off) const { return static_cast<u32>(jorb_getl16(contents + off) & 0xffff); }
  u32 get32(jorb_vma off) const { return static_cast<u32>(jorb_getl32(contents + off) & 0xffffffffu); }
  void put16(u32 v, jorb_vma off) { jorb_putl16(v, contents + off); }
  void put32(u32 v, jorb_vma off) { jorb_putl32(v, contents + off); }
};

// The fields the sequences are recognised by.
u32 reg1(u32 insn) { return insn & 0x1f; }
u32 reg2(u32 insn) { return (insn >> 11) & 0x1f; }
bool is_movhi_r0(u32 h) { return (h & 0x7ff) == 0x640; }
bool is_movea_of(u32 h, u32 movhi) { return (h & 0x7e0) == 0x620 && reg1(h) == reg2(movhi); }
bool is_jmp_through(u32 h, u32 movea) { return (h & 0xffe0) == 0x60 && reg1(h) == reg2(movea); }

// Relaxes the long call of relocation `index`; false only when a buffer
// cannot be read.  Relocations are named by index: keeping the buffers may
// move them.  `o` is where the sequence's bytes are in the contents (as
// read, while the window records its removals), `here` its offset now,
// which the messages and distances use.
bool relax_longcall(relax_state &st, long index, jorb_vma end, jorb_vma *pad) {
  const jorb_vma o = st.relocs[index].r_offset, here = st.offset_now(index);
  if (here + 16 > st.sec->_raw_size) {
    st.warn("%s: 0x%lx: warning: R_V850_LONGCALL points to unrecognized insns", here);
    return true;
  }
  if (!st.load()) return false;
  const u32 insn[5] = {st.get16(o), st.get16(o + 4), st.get32(o + 8), st.get16(o + 12), st.get16(o + 14)};
  const bool ok[5] = {is_movhi_r0(insn[0]), is_movea_of(insn[1], insn[0]), (insn[2] & 0xffff07ff) == 0x40780,
                      (insn[3] & 0x7e0) == 0x240 && reg1(insn[3]) == 4 && reg2(insn[3]) == reg2(insn[2]),
                      is_jmp_through(insn[4], insn[1])};
  for (int n = 0; n < 5; ++n)
    if (!ok[n]) {
      st.warn_insn("%s: 0x%lx: warning: R_V850_LONGCALL points to unrecognized insn 0x%x", here + n, insn[n]);
      return true;
    }
  const long hi = st.find(o + 2, R_V850_HI16_S), lo = st.find(o + 6, R_V850_LO16),
             call = st.find(o + 8, R_V850_22_PCREL);
  if (hi < 0 || lo < 0 || call < 0) {
    st.warn("%s: 0x%lx: warning: R_V850_LONGCALL points to unrecognized reloc", here);
    return true;
  }
  jorb_vma call_value;
  if (!st.symbol_value(&st.relocs[call], &call_value)) return true;
  const jorb_vma call_offset = st.offset_now(call);
  if (call_value + st.addend_now(call) != call_offset + 4) {
    (*_jorb_error_handler)("%s: 0x%lx: warning: R_V850_LONGCALL points to unrecognized reloc 0x%lx",
                           jorb_get_filename(st.ajorb), static_cast<unsigned long>(here),
                           static_cast<unsigned long>(call_offset));
    return true;
  }
  jorb_vma target;
  if (!st.symbol_address(&st.relocs[hi], &target)) return true;
  target += st.addend_now(index);
  const auto foff = static_cast<jorb_signed_vma>(target - (output_place(st.sec) + here + 4));
  if (foff < -0x100000 || foff >= 0x100000) return true;
  if (!st.keep()) return false;
  Elf_Internal_Rela *r = st.relocs;
  r[index].r_info = r_info(r_sym(&r[hi]), R_V850_22_PCREL);
  st.put32((insn[2] & 0xf800) | JR_OPCODE, o);
  for (long k : {hi, lo, call}) r[k].r_info = r_info(r_sym(&r[k]), R_V850_NONE);
  if (!st.remove(o + 4, end, 12)) return false;
  *pad += 12;
  return true;
}

bool relax_longjump(relax_state &st, long index, jorb_vma end, jorb_vma *pad) {
  const jorb_vma o = st.relocs[index].r_offset, here = st.offset_now(index);
  if (here + 10 > st.sec->_raw_size) {
    st.warn("%s: 0x%lx: warning: R_V850_LONGJUMP points to unrecognized insns", here);
    return true;
  }
  if (!st.load()) return false;
  const u32 insn[3] = {st.get16(o), st.get16(o + 4), st.get16(o + 8)};
  const bool ok[3] = {is_movhi_r0(insn[0]), is_movea_of(insn[1], insn[0]), is_jmp_through(insn[2], insn[1])};
  for (int n = 0; n < 3; ++n)
    if (!ok[n]) {
      st.warn_insn("%s: 0x%lx: warning: R_V850_LONGJUMP points to unrecognized insn 0x%x", here + n, insn[n]);
      return true;
    }
  const long hi = st.find(o + 2, R_V850_HI16_S), lo = st.find(o + 6, R_V850_LO16);
  if (hi < 0 || lo < 0) {
    st.warn("%s: 0x%lx: warning: R_V850_LONGJUMP points to unrecognized reloc", here);
    return true;
  }
  jorb_vma target;
  if (!st.symbol_address(&st.relocs[hi], &target)) return true;
  target += st.addend_now(index);
  const auto foff = static_cast<jorb_signed_vma>(target - (output_place(st.sec) + here + 4));
  if (foff < -0x100000 || foff >= 0x100000) return true;
  if (!st.keep()) return false;
  Elf_Internal_Rela *r = st.relocs;
  for (long k : {hi, lo}) r[k].r_info = r_info(r_sym(&r[k]), R_V850_NONE);
  if (foff >= -0x100 && foff < 0x100) {
    r[index].r_info = r_info(r_sym(&r[index]), R_V850_9_PCREL);
    st.put16(BR_OPCODE, o);
    if (!st.remove(o + 2, end, 8)) return false;
    *pad += 8;
  } else {
    r[index].r_info = r_info(r_sym(&r[index]), R_V850_22_PCREL);
    st.put32(JR_OPCODE, o);
    if (!st.remove(o + 4, end, 6)) return false;
    *pad += 6;
  }
  return true;
}

bool is_sequence(const Elf_Internal_Rela *r) { return r_type(r) == R_V850_LONGCALL || r_type(r) == R_V850_LONGJUMP; }

// The long calls and jumps of the window [start, end), in relocation
// order, when they can be relaxed with the removals recorded: they lie in
// order and apart, each within the window and after `first` (where an
// alignment removal ends), and a long call's high half names its symbol
// (relaxing it names that symbol).  Otherwise false.
bool recordable_sequences(const relax_state &st, jorb_vma start, jorb_vma end, jorb_vma first,
                          std::vector<long> *out) {
  auto [lo, hi] = st.read_range(start, end);
  out->clear();
  for (std::size_t k = lo; k < hi; k++)
    if (is_sequence(&st.relocs[st.by_offset[k].second])) out->push_back(st.by_offset[k].second);
  std::sort(out->begin(), out->end());
  jorb_vma next = first;
  for (long i : *out) {
    const Elf_Internal_Rela *r = &st.relocs[i];
    const jorb_vma length = r_type(r) == R_V850_LONGCALL ? 16 : 10;
    if (r->r_offset < next || r->r_offset + length > end || r->r_offset + length > st.sec->_raw_size) return false;
    next = r->r_offset + length;
    if (r_type(r) == R_V850_LONGCALL) {
      const long h = st.find_as_read(r->r_offset + 2, R_V850_HI16_S);
      if (h >= 0 && r_sym(&st.relocs[h]) != r_sym(r)) return false;
    }
  }
  return true;
}

}  // namespace

jorb_boolean v850_relax_section(jorb *ajorb, asection *sec, jorb_link_info *info, jorb_boolean *again) {
  *again = false;
  if (info->relocateable || (sec->flags & SEC_RELOC) == 0 || sec->reloc_count == 0) return true;
  if (sec->_cooked_size == 0) sec->_cooked_size = sec->_raw_size;

  relax_state st;
  st.ajorb = ajorb;
  st.sec = sec;
  st.info = info;
  st.symtab_hdr = &elf_tdata(ajorb)->symtab_hdr;
  st.relocs = _jorb_elf32_link_read_relocs(ajorb, sec, nullptr, nullptr, info->keep_memory);
  if (st.relocs == nullptr) return false;
  st.relocs_owned = elf_section_data(sec)->relocs != st.relocs;
  st.make_index();

  bool ok = true;
  jorb_vma addr = 0, pad = 0;
  // The alignment that closed the previous window, by its power, and the
  // marks there.
  bool have_align = false;
  jorb_vma align_power = 0;
  std::vector<long> marks, sequences;
  std::size_t bound = 0;
  while (ok && addr < sec->_cooked_size) {
    while (bound < st.bounds.size() && st.bounds[bound] <= addr) ++bound;
    const jorb_vma end = bound < st.bounds.size() ? st.bounds[bound] : sec->_cooked_size;
    const jorb_vma start = addr;

    jorb_vma low = addr, high = addr;
    if (have_align) {
      const jorb_vma a = jorb_vma{1} << align_power;
      low = round_up(addr - pad, a);
      high = round_up(addr, a);
    }
    const bool aligning = low < high;
    // Record this window's removals when it qualifies; otherwise apply
    // what is recorded and relax it one removal at a time.
    bool record = (!aligning || high <= end) && end <= sec->_raw_size &&
                  recordable_sequences(st, start, end, aligning ? high : start, &sequences);
    if (record && (aligning || !sequences.empty())) {
      if (!st.load()) {
        ok = false;
        break;
      }
      record = st.allowed();
    }
    if (!record) st.flush();

    if (record) st.open_window(end);
    if (aligning) {
      pad = high - low;
      if (record) {
        st.remove(low, end, pad);
        for (long i : marks)
          if (within(st.relocs[i].r_offset, low, high)) st.relocs[i].r_info = r_info(r_sym(&st.relocs[i]), R_V850_NONE);
      } else {
        if (!v850_delete_bytes(ajorb, sec, low, end, static_cast<int>(pad))) {
          ok = false;
          break;
        }
        for (jorb_vma i = end - pad; i + 1 < end; i += 2) st.put16(NOP_OPCODE, i);
      }
      addr = low;
    } else if (have_align) {
      pad = 0;
    }

    if (record) {
      for (std::size_t k = 0; ok && k < sequences.size(); k++) {
        const long i = sequences[k];
        ok = r_type(&st.relocs[i]) == R_V850_LONGCALL ? relax_longcall(st, i, end, &pad)
                                                       : relax_longjump(st, i, end, &pad);
      }
    } else {
      for (long i = 0; ok && i < static_cast<long>(sec->reloc_count); i++) {
        const Elf_Internal_Rela &r = st.relocs[i];
        if (!within(r.r_offset, addr, end)) continue;
        if (r_type(&r) == R_V850_LONGCALL)
          ok = relax_longcall(st, i, end, &pad);
        else if (r_type(&r) == R_V850_LONGJUMP)
          ok = relax_longjump(st, i, end, &pad);
      }
    }
    st.close_window();
    if (!ok) break;

    // The marks at the window's end move with it; the smallest alignment
    // among them is kept from here on.
    have_align = false;
    marks.clear();
    auto [lo, hi] = st.read_range(end, end + 1);
    for (std::size_t k = lo; k < hi; k++) {
      const long i = st.by_offset[k].second;
      Elf_Internal_Rela *r = &st.relocs[i];
      if (r_type(r) != R_V850_ALIGN || r->r_offset != end) continue;
      r->r_offset = end - pad;
      marks.push_back(i);
      const auto power = static_cast<jorb_vma>(r->r_addend);
      // An alignment beyond the address width cannot be met.
      if (power >= 32) {
        (*_jorb_error_handler)(JORB_TEXT("%s: 0x%lx: R_V850_ALIGN with an alignment of 2**%ld is refused"),
                               jorb_get_filename(ajorb), static_cast<unsigned long>(end),
                               static_cast<long>(static_cast<jorb_signed_vma>(r->r_addend)));
        jorb_set_error(jorb_error_bad_value);
        ok = false;
        break;
      }
      if (!have_align || power < align_power) align_power = power;
      have_align = true;
    }
    addr = end;
  }
  if (ok) st.flush();
  if (ok && !have_align) sec->_cooked_size -= pad;
  st.release();
  return ok;
}

jorb_boolean v850_delete_bytes(jorb *ajorb, asection *sec, jorb_vma addr, jorb_vma toaddr, int count) {
  const auto c = static_cast<jorb_vma>(count);
  jorb_byte *contents = elf_section_data(sec)->this_hdr.contents;
  if (contents == nullptr || addr + c > toaddr || toaddr > sec->_raw_size) return false;
  std::memmove(contents + addr, contents + addr + c, toaddr - addr - c);
  std::memset(contents + toaddr - c, 0, c);

  const removal r{addr, c, toaddr};
  Elf_Internal_Shdr *symtab_hdr = &elf_tdata(ajorb)->symtab_hdr;
  const unsigned int shndx = static_cast<unsigned int>(_jorb_elf_section_from_jorb_section(ajorb, sec));
  auto *isyms = reinterpret_cast<Elf_Internal_Sym *>(symtab_hdr->contents);
  Elf_Internal_Rela *rel = elf_section_data(sec)->relocs, *relend = rel + sec->reloc_count;
  for (; rel != nullptr && rel < relend; rel++) {
    moving_reloc m{rel->r_offset, rel->r_addend};
    m.tracks = r_type(rel) != R_V850_ALIGN && symbol_in_section(ajorb, sec, shndx, isyms, rel, &m.value);
    m.step(r);
    rel->r_offset = m.offset;
    rel->r_addend = m.addend;
    if (m.taken) rel->r_info = r_info(r_sym(rel), R_V850_NONE);
  }
  for (unsigned int i = 0; isyms != nullptr && i < symtab_hdr->sh_info; i++) {
    Elf_Internal_Sym *isym = &isyms[i];
    if (isym->st_shndx != shndx) continue;
    moving_symbol m{isym->st_value, isym->st_size, false};
    m.step(r);
    isym->st_value = m.value;
    isym->st_size = m.size;
  }
  for_each_global_of(ajorb, sec, [&](elf_link_hash_entry *h) {
    moving_symbol m{h->root.u.def.value, h->size, true};
    m.step(r);
    h->root.u.def.value = m.value;
    h->size = m.size;
  });
  return true;
}
