// The m68k hooks of the ELF linker: the link hash table, GOT and PLT
// reference counts while relocations are read, garbage-collection support,
// PLT entries, copy and dynamic relocations, dynamic-section sizing, the
// relocation of input sections and the filling of PLT entries, GOT slots
// and dynamic tags.
#include "jorb/elf/backend-link.h"
#include "jorb/m68k/m68k.h"

#include <cstdlib>
#include <cstring>

namespace {

// Tally of the PC-relative dynamic relocations that elf_m68k_check_relocs reserved in one
// relocation section. The nodes hang off a symbol, so discard_copies can hand the space back once
// it is known that the symbol binds inside the output.
struct pcrel_relocs_copied {
  pcrel_relocs_copied *next;
  asection *section;
  // Counts relocations, not bytes; discard_copies multiplies by ELF_M68K_RELA_SIZE before it
  // shrinks the section.
  jorb_size_type count;
};

// The generic entry has to stay the first member, because m68k_entry and the hash callbacks cast
// between the two types in place.
struct m68k_link_hash_entry {
  elf_link_hash_entry root;
  pcrel_relocs_copied *pcrel_relocs_copied;
};

// As with the entry type, root comes first so that a pointer to the generic table can be cast back
// to this one.
struct m68k_link_hash_table {
  elf_link_hash_table root;
  sym_sec_cache sym_sec;
};

m68k_link_hash_entry *m68k_entry(elf_link_hash_entry *h) { return reinterpret_cast<m68k_link_hash_entry *>(h); }

// SEC_LINKER_CREATED matters beyond description: elf_m68k_size_dynamic_sections passes over
// sections without it, so a relocation section lacking the flag would get no contents there.
constexpr flagword REL_FLAGS = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_IN_MEMORY | SEC_LINKER_CREATED | SEC_READONLY;

// Covers two families that share slot handling but differ in the result: the plain types yield the
// slot's address, the ones ending in O its offset in the output section.
bool is_got_type(unsigned int t) {
  return t == R_68K_GOT8 || t == R_68K_GOT16 || t == R_68K_GOT32 || t == R_68K_GOT8O || t == R_68K_GOT16O ||
         t == R_68K_GOT32O;
}
bool is_pc_type(unsigned int t) { return t == R_68K_PC8 || t == R_68K_PC16 || t == R_68K_PC32; }
bool is_abs_type(unsigned int t) { return t == R_68K_8 || t == R_68K_16 || t == R_68K_32; }
bool is_plt_type(unsigned int t) { return t == R_68K_PLT8 || t == R_68K_PLT16 || t == R_68K_PLT32; }
bool is_plto_type(unsigned int t) { return t == R_68K_PLT8O || t == R_68K_PLT16O || t == R_68K_PLT32O; }

// r_info keeps the type in the low 8 bits and the symbol index above them: 0x1204 is type 4
// against symbol 0x12.
unsigned int r_type(const Elf_Internal_Rela *r) { return static_cast<unsigned int>(r->r_info & 0xff); }
unsigned long r_sym(const Elf_Internal_Rela *r) { return static_cast<unsigned long>(r->r_info >> 8); }


// Finds .rela.got in dynobj or creates it with 4-byte alignment, so repeated calls share one
// section. Null means that creation or flag setting failed.
asection *rela_got_section(jorb *dynobj) {
  asection *s = jorb_get_section_by_name(dynobj, ".rela.got");
  if (s != nullptr) return s;
  s = jorb_make_section(dynobj, ".rela.got");
  if (s == nullptr || !jorb_set_section_flags(dynobj, s, REL_FLAGS)) return nullptr;
  s->alignment_power = 2;
  return s;
}

// Returns null for a local symbol. sh_info is the index of the first global, so with sh_info 10,
// symbol 12 is sym_hashes[2]. The index must already have been checked against symbol_count, since
// no upper bound is tested here.
elf_link_hash_entry *global_of(jorb *ajorb, unsigned long r_symndx) {
  const Elf_Internal_Shdr *symtab_hdr = &elf_tdata(ajorb)->symtab_hdr;
  if (r_symndx < symtab_hdr->sh_info) return nullptr;
  elf_link_hash_entry *h = elf_tdata(ajorb)->sym_hashes[r_symndx - symtab_hdr->sh_info];
  // Indirect and warning entries only point at another entry; counts and flags have to land on the
  // real one, or references to one symbol would be split.
  while (h != nullptr && (h->root.type == jorb_link_hash_indirect || h->root.type == jorb_link_hash_warning))
    h = elf_entry(h->root.u.i.link);
  return h;
}

// A symbol table with entry size 0 counts as empty, which avoids a division by zero and makes the
// callers' range checks reject whatever index comes along.
jorb_size_type symbol_count(jorb *ajorb) {
  const Elf_Internal_Shdr *h = &elf_tdata(ajorb)->symtab_hdr;
  return h->sh_entsize != 0 ? h->sh_size / h->sh_entsize : 0;
}

// Reports and sets the error code only; stopping the link is up to the caller, which returns
// false.
void bad_symbol_index(jorb *ajorb, asection *sec) {
  (*_jorb_error_handler)(JORB_TEXT("%s: bad symbol index in relocations of section %s"), jorb_archive_filename(ajorb),
                         sec->name);
  jorb_set_error(jorb_error_bad_value);
}

// Writes the next dynamic relocation, with reloc_count as the cursor. Space must have been
// reserved in _raw_size during the sizing passes; a relocation that would run past it trips the
// assertion and is not written.
void append_rela(jorb *output, asection *s, const Elf_Internal_Rela *rela) {
  jorb_byte *at = s->contents + s->reloc_count * ELF_M68K_RELA_SIZE;
  if ((s->reloc_count + 1) * ELF_M68K_RELA_SIZE <= s->_raw_size) {
    get_elf_backend_data(output)->s->swap_reloca_out(output, rela, at);
    ++s->reloc_count;
  } else {
    JORB_ASSERT(false);
  }
}

// Final address of an input section's start. It needs output_section to be set, so callers dealing
// with possibly discarded sections test that first.
jorb_vma out_address(const asection *s) { return s->output_section->vma + s->output_offset; }

jorb_boolean discard_copies(elf_link_hash_entry *h, void *data);

}  // namespace

namespace {
// Entry constructor handed to the hash table. A non-null entry means that the caller has already
// provided the storage; otherwise room for the larger m68k entry is allocated, so the generic
// constructor does not settle for its own smaller size.
jorb_hash_entry *elf_m68k_link_hash_newfunc(jorb_hash_entry *entry, jorb_hash_table *table, const char *string) {
  auto *ret = reinterpret_cast<m68k_link_hash_entry *>(entry);
  if (ret == nullptr) ret = static_cast<m68k_link_hash_entry *>(jorb_hash_allocate(table, sizeof(m68k_link_hash_entry)));
  if (ret == nullptr) return nullptr;
  ret = reinterpret_cast<m68k_link_hash_entry *>(
      _jorb_elf_link_hash_newfunc(reinterpret_cast<jorb_hash_entry *>(ret), table, string));
  // Set after the generic constructor has run; check_relocs and discard_copies walk this list and
  // rely on a null end.
  if (ret != nullptr) ret->pcrel_relocs_copied = nullptr;
  return reinterpret_cast<jorb_hash_entry *>(ret);
}
}  // namespace

// Builds the table with the m68k entry constructor, which is what makes the cast in m68k_entry
// valid for its entries. Returns null, with the memory released, if initialisation fails.
jorb_link_hash_table *elf_m68k_link_hash_table_create(jorb *ajorb) {
  auto *ret = static_cast<m68k_link_hash_table *>(jorb_malloc(sizeof(m68k_link_hash_table)));
  if (ret == nullptr) return nullptr;
  std::memset(ret, 0, sizeof *ret);
  if (!_jorb_elf_link_hash_table_init(&ret->root, ajorb, elf_m68k_link_hash_newfunc)) {
    std::free(ret);
    return nullptr;
  }
  return &ret->root.root;
}

// First pass over an input section's relocations. It changes no section bytes: it counts GOT and
// PLT references, reserves space for GOT slots and dynamic relocations, and records vtable data.
// elf_m68k_relocate_section later relies on the same case distinctions, so a condition changed in
// one must be matched in the other. A relocatable link keeps its relocations and needs none of
// this.
jorb_boolean elf_m68k_check_relocs(jorb *ajorb, jorb_link_info *info, asection *sec, const Elf_Internal_Rela *relocs) {
  if (info->relocateable) return true;
  elf_link_hash_table *htab = elf_hash_table(info);
  jorb *dynobj = htab->dynobj;
  const Elf_Internal_Shdr *symtab_hdr = &elf_tdata(ajorb)->symtab_hdr;
  const jorb_size_type nsyms = symbol_count(ajorb);
  asection *sgot = nullptr, *srelgot = nullptr, *sreloc = nullptr;
  const Elf_Internal_Rela *rel_end = relocs + sec->reloc_count;
  for (const Elf_Internal_Rela *rel = relocs; rel < rel_end; rel++) {
    const unsigned long r_symndx = r_sym(rel);
    if (r_symndx >= nsyms) {
      bad_symbol_index(ajorb, sec);
      return false;
    }
    elf_link_hash_entry *h = global_of(ajorb, r_symndx);
    const unsigned int type = r_type(rel);
    // A plain GOT relocation against _GLOBAL_OFFSET_TABLE_ asks for the table itself, not for a
    // slot holding its address. It matches none of the branches below and so reserves nothing.
    if (is_got_type(type) && !((type == R_68K_GOT8 || type == R_68K_GOT16 || type == R_68K_GOT32) &&
                               h != nullptr && std::strcmp(h->root.root.string, "_GLOBAL_OFFSET_TABLE_") == 0)) {
      // The first object that needs a GOT becomes dynobj, the holder of the linker-created
      // sections, if none has been chosen yet.
      if (dynobj == nullptr) {
        htab->dynobj = dynobj = ajorb;
        if (!_jorb_elf_create_got_section(dynobj, info)) return false;
      }
      if (sgot == nullptr) {
        sgot = jorb_get_section_by_name(dynobj, ".got");
        JORB_ASSERT(sgot != nullptr);
        if (sgot == nullptr) return false;
      }
      // A global's slot may need a dynamic relocation in an executable too, while a local's slot
      // needs one only in a shared object, where the load address is unknown.
      if (srelgot == nullptr && (h != nullptr || info->shared)) {
        srelgot = rela_got_section(dynobj);
        if (srelgot == nullptr) return false;
      }
      if (h != nullptr) {
        // Space is taken on the first reference only. Three references to one symbol give a count
        // of 3 but a single 4-byte slot and a single relocation.
        if (h->got.refcount == 0) {
          // A GLOB_DAT relocation names its symbol by dynamic index, so the symbol has to get one
          // now unless it was forced local.
          if (h->dynindx == -1 && (h->elf_link_hash_flags & ELF_LINK_FORCED_LOCAL) == 0 &&
              !_jorb_elf_link_record_dynamic_symbol(info, h))
            return false;
          sgot->_raw_size += 4;
          srelgot->_raw_size += ELF_M68K_RELA_SIZE;
        }
        h->got.refcount++;
      } else {
        // One counter per local symbol, allocated on the first local GOT reference. Zeroed memory
        // is required, because 0 is what marks a symbol as having no slot yet.
        auto *local = static_cast<jorb_signed_vma *>(elf_tdata(ajorb)->local_got);
        if (local == nullptr) {
          local = static_cast<jorb_signed_vma *>(jorb_zalloc(ajorb, symtab_hdr->sh_info * sizeof(jorb_signed_vma)));
          if (local == nullptr) return false;
          elf_tdata(ajorb)->local_got = local;
        }
        if (local[r_symndx] == 0) {
          sgot->_raw_size += 4;
          if (info->shared) srelgot->_raw_size += ELF_M68K_RELA_SIZE;
        }
        local[r_symndx]++;
      }
      continue;
    }
    // This only notes the wish for a PLT entry; elf_m68k_adjust_dynamic_symbol decides whether one
    // is made. A local symbol is reached directly and needs no entry.
    if (is_plt_type(type)) {
      if (h != nullptr) {
        h->elf_link_hash_flags |= ELF_LINK_HASH_NEEDS_PLT;
        h->plt.refcount++;
      }
      continue;
    }
    // The relocated value is an offset into .plt, so an entry must really exist. A local symbol
    // cannot have one and is rejected, and the global gets its dynamic index right away.
    if (is_plto_type(type)) {
      if (h == nullptr) {
        jorb_set_error(jorb_error_bad_value);
        return false;
      }
      if (h->dynindx == -1 && (h->elf_link_hash_flags & ELF_LINK_FORCED_LOCAL) == 0 &&
          !_jorb_elf_link_record_dynamic_symbol(info, h))
        return false;
      h->elf_link_hash_flags |= ELF_LINK_HASH_NEEDS_PLT;
      h->plt.refcount++;
      continue;
    }
    // These PC-relative references need no dynamic relocation: the link is not shared, the section
    // is not loaded, or the target is local or already known to bind within this output, where the
    // distance is fixed at link time. The PLT count still rises, since the target may turn out to
    // be a function in a shared library.
    if (is_pc_type(type) &&
        !(info->shared && (sec->flags & SEC_ALLOC) != 0 && h != nullptr &&
          !(info->symbolic && h->root.type != jorb_link_hash_defweak &&
            (h->elf_link_hash_flags & ELF_LINK_HASH_DEF_REGULAR) != 0))) {
      if (h != nullptr) h->plt.refcount++;
      continue;
    }
    if (is_pc_type(type) || is_abs_type(type)) {
      if (h != nullptr) h->plt.refcount++;
      if (info->shared && (sec->flags & SEC_ALLOC) != 0) {
        // Looked up once per input section. The name comes from the section's own relocation
        // header, for example .rela.text for .text, so inputs with equally named sections share
        // one output relocation section in dynobj.
        if (sreloc == nullptr) {
          const char *name = jorb_elf_string_from_elf_section(ajorb, elf_elfheader(ajorb)->e_shstrndx,
                                                              elf_rel_header(elf_section_data(sec)).sh_name);
          if (name == nullptr) return false;
          JORB_ASSERT(std::strncmp(name, ".rela", 5) == 0 && std::strcmp(sec->name, name + 5) == 0);
          sreloc = jorb_get_section_by_name(dynobj, name);
          if (sreloc == nullptr) {
            sreloc = jorb_make_section(dynobj, name);
            if (sreloc == nullptr || !jorb_set_section_flags(dynobj, sreloc, REL_FLAGS)) return false;
            sreloc->alignment_power = 2;
          }
          // elf_m68k_relocate_section picks the section up from here and aborts if it is missing.
          elf_section_data(sec)->sreloc = sreloc;
        }
        // An absolute relocation in read-only data sets the flag at once. PC-relative ones are
        // left to discard_copies, because they may still be dropped.
        if ((sec->flags & SEC_READONLY) != 0 && !is_pc_type(type)) info->flags |= DF_TEXTREL;
        sreloc->_raw_size += ELF_M68K_RELA_SIZE;
        // A regular definition may turn up in a later object, so PC-relative space is reserved now
        // and tallied per relocation section to allow it to be given back.
        if (is_pc_type(type)) {
          pcrel_relocs_copied **head;
          if (h != nullptr) {
            head = &m68k_entry(h)->pcrel_relocs_copied;
          } else {
            asection *s = jorb_section_from_r_symndx(ajorb, &reinterpret_cast<m68k_link_hash_table *>(htab)->sym_sec,
                                                     sec, r_symndx);
            if (s == nullptr) return false;
            head = reinterpret_cast<pcrel_relocs_copied **>(&elf_section_data(s)->local_dynrel);
          }
          pcrel_relocs_copied *p = *head;
          while (p != nullptr && p->section != sreloc) p = p->next;
          // One node serves a given symbol and relocation section; further references just raise
          // its count.
          if (p == nullptr) {
            p = static_cast<pcrel_relocs_copied *>(jorb_alloc(ajorb, sizeof *p));
            if (p == nullptr) return false;
            p->next = *head;
            *head = p;
            p->section = sreloc;
            p->count = 0;
          }
          ++p->count;
        }
      }
      continue;
    }
    // The two vtable types describe class hierarchy and slot use for garbage collection. They
    // patch no bytes and reserve no space.
    if (type == R_68K_GNU_VTINHERIT) {
      if (!_jorb_elf32_gc_record_vtinherit(ajorb, sec, h, rel->r_offset)) return false;
    } else if (type == R_68K_GNU_VTENTRY) {
      if (!_jorb_elf32_gc_record_vtentry(ajorb, sec, h, static_cast<jorb_vma>(rel->r_addend))) return false;
    }
  }
  return true;
}

// Finds the section that a relocation keeps alive. The last argument tells the helper that the
// relocation is a vtable record rather than an ordinary reference.
asection *elf_m68k_gc_mark_hook(asection *sec, jorb_link_info *, Elf_Internal_Rela *rel, elf_link_hash_entry *h,
                                Elf_Internal_Sym *sym) {
  return elf_gc_mark_symbol_section(sec, h, sym, r_type(rel) == R_68K_GNU_VTINHERIT || r_type(rel) == R_68K_GNU_VTENTRY);
}

// Takes back the GOT and PLT references that elf_m68k_check_relocs counted for a section being
// dropped. Its type groups and size steps must mirror that method, or GOT sizes drift from the
// slots in use.
jorb_boolean elf_m68k_gc_sweep_hook(jorb *ajorb, jorb_link_info *info, asection *sec, const Elf_Internal_Rela *relocs) {
  jorb *dynobj = elf_hash_table(info)->dynobj;
  if (dynobj == nullptr) return true;
  asection *sgot = jorb_get_section_by_name(dynobj, ".got");
  asection *srelgot = jorb_get_section_by_name(dynobj, ".rela.got");
  auto *local = static_cast<jorb_signed_vma *>(elf_tdata(ajorb)->local_got);
  const jorb_size_type nsyms = symbol_count(ajorb);
  for (const Elf_Internal_Rela *rel = relocs; rel < relocs + sec->reloc_count; rel++) {
    const unsigned long r_symndx = r_sym(rel);
    if (r_symndx >= nsyms) continue;
    elf_link_hash_entry *h = global_of(ajorb, r_symndx);
    const unsigned int type = r_type(rel);
    if (is_got_type(type)) {
      if (h != nullptr) {
        // Slot and relocation go when the last reference does: a count going from 2 to 1 changes
        // no size, from 1 to 0 frees 4 bytes of .got. The test for a positive count keeps it from
        // going below zero.
        if (h->got.refcount > 0 && --h->got.refcount == 0) {
          if (sgot != nullptr) sgot->_raw_size -= 4;
          if (srelgot != nullptr) srelgot->_raw_size -= ELF_M68K_RELA_SIZE;
        }
      } else if (local != nullptr && local[r_symndx] > 0 && --local[r_symndx] == 0) {
        if (sgot != nullptr) sgot->_raw_size -= 4;
        // A local's relocation was reserved in a shared link only, so it is returned under the
        // same condition.
        if (srelgot != nullptr && info->shared) srelgot->_raw_size -= ELF_M68K_RELA_SIZE;
      }
    } else if (is_plt_type(type) || is_plto_type(type) || is_pc_type(type) || is_abs_type(type)) {
      // PC-relative and absolute references are included because the counting pass raised the PLT
      // count for them as well.
      if (h != nullptr && h->plt.refcount > 0) --h->plt.refcount;
    }
  }
  return true;
}

// Settles how a dynamic symbol is reached. A function gets a PLT entry with its GOT slot and
// relocation, or none if nothing calls for it; a data object used by an executable gets room in
// .dynbss and, where needed, a copy relocation.
jorb_boolean elf_m68k_adjust_dynamic_symbol(jorb_link_info *info, elf_link_hash_entry *h) {
  jorb *dynobj = elf_hash_table(info)->dynobj;
  JORB_ASSERT(dynobj != nullptr && elf_adjustable_dynamic_symbol(h));
  if (dynobj == nullptr) return true;
  if (h->type == STT_FUNC || (h->elf_link_hash_flags & ELF_LINK_HASH_NEEDS_PLT) != 0) {
    if (!info->shared && (h->elf_link_hash_flags & (ELF_LINK_HASH_DEF_DYNAMIC | ELF_LINK_HASH_REF_DYNAMIC)) == 0 &&
        h->dynindx == -1) {
      // A call within the program needs no PLT entry.
      h->elf_link_hash_flags &= ~ELF_LINK_HASH_NEEDS_PLT;
      // An offset of all ones means "no PLT entry"; elf_m68k_relocate_section and
      // elf_m68k_finish_dynamic_symbol both test for it.
      h->plt.offset = ~jorb_vma{0};
      return true;
    }
    // No counted reference is left, for instance because garbage collection removed the callers,
    // so an entry would be dead space.
    if (h->plt.refcount <= 0) {
      h->elf_link_hash_flags &= ~ELF_LINK_HASH_NEEDS_PLT;
      h->plt.offset = ~jorb_vma{0};
      return true;
    }
    if (h->dynindx == -1 && (h->elf_link_hash_flags & ELF_LINK_FORCED_LOCAL) == 0 &&
        !_jorb_elf_link_record_dynamic_symbol(info, h))
      return false;
    asection *s = jorb_get_section_by_name(dynobj, ".plt");
    JORB_ASSERT(s != nullptr);
    if (s == nullptr) return false;
    const unsigned int entry = elf_m68k_plt_entry_size(elf_elfheader(dynobj)->e_flags);
    // The first symbol also pays for the reserved leading entry, which is as large as a normal
    // one. With 20-byte entries the first symbol lands at offset 20 and .plt grows to 40.
    if (s->_raw_size == 0) s->_raw_size += entry;
    // In an executable, a function defined elsewhere takes the address of its PLT entry, so that
    // function pointers compare equal between the program and the shared libraries.
    if (!info->shared && (h->elf_link_hash_flags & ELF_LINK_HASH_DEF_REGULAR) == 0) {
      h->root.u.def.section = s;
      h->root.u.def.value = s->_raw_size;
    }
    h->plt.offset = s->_raw_size;
    s->_raw_size += entry;
    // Entry, slot and relocation are reserved together, which lets elf_m68k_finish_dynamic_symbol
    // derive all three positions from the PLT offset alone.
    asection *gotplt = jorb_get_section_by_name(dynobj, ".got.plt");
    asection *relplt = jorb_get_section_by_name(dynobj, ".rela.plt");
    JORB_ASSERT(gotplt != nullptr && relplt != nullptr);
    if (gotplt != nullptr) gotplt->_raw_size += 4;
    if (relplt != nullptr) relplt->_raw_size += ELF_M68K_RELA_SIZE;
    return true;
  }
  // From here on the symbol is data. References counted towards a PLT entry do not matter, since
  // check_relocs could not tell data from functions.
  h->plt.offset = ~jorb_vma{0};
  if (elf_adjust_weak_alias(h)) return true;
  // A shared object reaches outside data through its GOT or through dynamic relocations, so it
  // needs no copy.
  if (info->shared) return true;
  asection *s = jorb_get_section_by_name(dynobj, ".dynbss");
  JORB_ASSERT(s != nullptr);
  if (s == nullptr) return true;
  // Must be tested before the symbol is moved below, as it asks about the section of the original
  // definition. The flag makes elf_m68k_finish_dynamic_symbol emit the R_68K_COPY that fills the
  // copy at load time.
  if ((h->root.u.def.section->flags & SEC_ALLOC) != 0) {
    asection *srel = jorb_get_section_by_name(dynobj, ".rela.bss");
    JORB_ASSERT(srel != nullptr);
    if (srel != nullptr) srel->_raw_size += ELF_M68K_RELA_SIZE;
    h->elf_link_hash_flags |= ELF_LINK_HASH_BACKEND_0x800;  // needs a copy relocation
  }
  // Alignment follows the object's size but stops at 8 bytes. For a 4-byte object power is 2 and
  // align is 4, so a .dynbss of 10 bytes is first padded to (10 + 3) & ~3 = 12.
  unsigned int power = jorb_log2(h->size);
  if (power > 3) power = 3;
  const jorb_vma align = jorb_vma{1} << power;
  s->_raw_size = (s->_raw_size + align - 1) & ~(align - 1);
  if (power > s->alignment_power) s->alignment_power = power;
  // The symbol now lives in the program's own copy, so later relocations resolve to an address
  // known at link time.
  h->root.u.def.section = s;
  h->root.u.def.value = s->_raw_size;
  s->_raw_size += h->size;
  return true;
}

namespace {
// Traversal callback for shared links. If a symbol is defined here and cannot be overridden, its
// PC-relative references are resolved at link time and the reserved relocations are returned: a
// count of 3 takes 3 * ELF_M68K_RELA_SIZE off that section. Returning true lets the traversal go
// on.
jorb_boolean discard_copies(elf_link_hash_entry *h, void *data) {
  auto *info = static_cast<jorb_link_info *>(data);
  if (h->root.type == jorb_link_hash_warning) h = elf_entry(h->root.u.i.link);
  if ((h->elf_link_hash_flags & ELF_LINK_HASH_DEF_REGULAR) != 0 &&
      (info->symbolic || (h->elf_link_hash_flags & ELF_LINK_FORCED_LOCAL) != 0)) {
    for (pcrel_relocs_copied *p = m68k_entry(h)->pcrel_relocs_copied; p != nullptr; p = p->next)
      p->section->_raw_size -= p->count * ELF_M68K_RELA_SIZE;
    return true;
  }
  if ((info->flags & DF_TEXTREL) == 0)
    for (pcrel_relocs_copied *p = m68k_entry(h)->pcrel_relocs_copied; p != nullptr; p = p->next)
      if (p->section->output_section != nullptr && (p->section->output_section->flags & SEC_READONLY) != 0) {
        info->flags |= DF_TEXTREL;
        break;
      }
  return true;
}
}  // namespace

// Fixes the final sizes of the linker-created sections, strips the empty ones, allocates contents
// for the rest and adds the dynamic tags. Symbols must have been adjusted beforehand, as that is
// where .plt and its companions grow.
jorb_boolean elf_m68k_size_dynamic_sections(jorb *, jorb_link_info *info) {
  elf_link_hash_table *htab = elf_hash_table(info);
  jorb *dynobj = htab->dynobj;
  JORB_ASSERT(dynobj != nullptr);
  if (dynobj == nullptr) return true;
  if (htab->dynamic_sections_created) {
    if (!info->shared) {
      asection *s = jorb_get_section_by_name(dynobj, ".interp");
      JORB_ASSERT(s != nullptr);
      if (s != nullptr) {
        s->_raw_size = sizeof ELF_M68K_DYNAMIC_INTERPRETER;
        // The contents point straight at the constant string, not at a copy, so they must not be
        // written to.
        s->contents = reinterpret_cast<jorb_byte *>(const_cast<char *>(ELF_M68K_DYNAMIC_INTERPRETER));
      }
    }
  } else {
    // Without dynamic sections nobody would process these relocations; elf_m68k_relocate_section
    // stores the final values in the slots itself. Size 0 makes the loop below strip the section.
    asection *s = jorb_get_section_by_name(dynobj, ".rela.got");
    if (s != nullptr) s->_raw_size = 0;
  }
  // Has to come before the loop, so that a relocation section emptied by it is stripped and
  // DF_TEXTREL is settled before the tags are chosen.
  if (info->shared) elf_link_hash_traverse(htab, discard_copies, info);

  bool plt = false, relocs = false;
  for (asection *s = dynobj->sections; s != nullptr; s = s->next) {
    // dynobj can be an ordinary input object, so its own sections must be left alone.
    if ((s->flags & SEC_LINKER_CREATED) == 0) continue;
    const char *name = s->name;
    if (std::strcmp(name, ".plt") == 0) {
      if (s->_raw_size == 0) {
        _jorb_strip_section_from_output(info, s);
        continue;
      }
      plt = true;
    } else if (std::strncmp(name, ".rela", 5) == 0) {
      if (s->_raw_size == 0) {
        _jorb_strip_section_from_output(info, s);
        continue;
      }
      // The prefix also matches .rela.plt, so a PLT by itself is enough to bring in the DT_RELA
      // tags.
      relocs = true;
      // append_rela uses this as its write position and has to start from the first record.
      s->reloc_count = 0;
    } else if (std::strncmp(name, ".got", 4) != 0) {
      continue;
    }
    // Zeroed memory is needed: a reserved relocation that is not written in the end then reads as
    // type 0, which the dynamic linker ignores. A null result for a zero-sized section is not an
    // error.
    s->contents = static_cast<jorb_byte *>(jorb_zalloc(dynobj, s->_raw_size));
    if (s->contents == nullptr && s->_raw_size != 0) return false;
  }
  if (htab->dynamic_sections_created) {
    // The tags have to be added now, while .dynamic can still grow. Addresses and sizes not yet
    // final go in as 0, and elf_m68k_finish_dynamic_sections passes the real values to
    // elf_m68k_rewrite_dynamic.
    auto add = [&](jorb_vma tag, jorb_vma val) { return jorb_elf32_add_dynamic_entry(info, tag, val); };
    if (!info->shared && !add(DT_DEBUG, 0)) return false;
    if (plt && (!add(DT_PLTGOT, 0) || !add(DT_PLTRELSZ, 0) || !add(DT_PLTREL, DT_RELA) || !add(DT_JMPREL, 0)))
      return false;
    if (relocs && (!add(DT_RELA, 0) || !add(DT_RELASZ, 0) || !add(DT_RELAENT, ELF_M68K_RELA_SIZE))) return false;
    if ((info->flags & DF_TEXTREL) != 0 && !add(DT_TEXTREL, 0)) return false;
  }
  return true;
}

// Second pass over the relocations: resolves each symbol to an address, redirects it to a GOT slot
// or PLT entry where the type asks for that, emits dynamic relocations into the space reserved by
// elf_m68k_check_relocs, and patches the section contents. It returns false on the first error
// that cannot be passed over.
jorb_boolean elf_m68k_relocate_section(jorb *output, jorb_link_info *info, jorb *input, asection *input_section,
                                       jorb_byte *contents, Elf_Internal_Rela *relocs, Elf_Internal_Sym *local_syms,
                                       asection **local_sections) {
  if (info->relocateable) return true;
  elf_link_hash_table *htab = elf_hash_table(info);
  jorb *dynobj = htab->dynobj;
  const Elf_Internal_Shdr *symtab_hdr = &elf_tdata(input)->symtab_hdr;
  const jorb_size_type nsyms = symbol_count(input);
  // The counting pass kept signed reference counts in this array. By now it must hold slot
  // offsets, with all ones for "no slot".
  auto *local_got = static_cast<jorb_vma *>(elf_tdata(input)->local_got);
  asection *sgot = nullptr, *sreloc = nullptr;
  Elf_Internal_Rela *relend = relocs + input_section->reloc_count;
  for (Elf_Internal_Rela *rel = relocs; rel < relend; rel++) {
    const unsigned int type = r_type(rel);
    // Guards the howto table access just below, which uses the type as its index.
    if (type >= R_68K_max) {
      jorb_set_error(jorb_error_bad_value);
      return false;
    }
    const reloc_howto_type *howto = &elf_m68k_howto_table[type];
    const unsigned long r_symndx = r_sym(rel);
    if (r_symndx >= nsyms) {
      bad_symbol_index(input, input_section);
      return false;
    }
    elf_link_hash_entry *h = nullptr;
    Elf_Internal_Sym *sym = nullptr;
    asection *sec = nullptr;
    jorb_vma relocation = 0;
    bool unresolved = false;
    if (r_symndx < symtab_hdr->sh_info) {
      sym = local_syms + r_symndx;
      sec = local_sections[r_symndx];
      if (sec == nullptr) sec = &jorb_abs_section;
      relocation = _jorb_elf_rela_local_sym(output, sym, sec, rel);
    } else {
      h = global_of(input, r_symndx);
      if (h->root.type == jorb_link_hash_defined || h->root.type == jorb_link_hash_defweak) {
        sec = h->root.u.def.section;
        // The definition's section is not in the output, so there is no address. That is no error
        // yet: a GOT slot or PLT entry chosen below may supply one and clear the mark.
        if (sec->output_section == nullptr)
          unresolved = true;
        else
          relocation = h->root.u.def.value + out_address(sec);
      } else if (h->root.type == jorb_link_hash_undefweak) {
        relocation = 0;
      } else if (info->shared && !info->no_undefined && ELF_ST_VISIBILITY(h->other) == STV_DEFAULT) {
        relocation = 0;
      } else {
        if (!(*info->callbacks->undefined_symbol)(info, h->root.root.string, input, input_section, rel->r_offset,
                                                  true))
          return false;
        relocation = 0;
      }
    }

    // The same exception as in the counting pass, which reserved no slot. The relocation goes on
    // to the final step with the symbol's own address.
    const bool got_self = (type == R_68K_GOT8 || type == R_68K_GOT16 || type == R_68K_GOT32) && h != nullptr &&
                          std::strcmp(h->root.root.string, "_GLOBAL_OFFSET_TABLE_") == 0;
    if (is_got_type(type) && !got_self) {
      if (sgot == nullptr) {
        sgot = jorb_get_section_by_name(dynobj, ".got");
        JORB_ASSERT(sgot != nullptr);
        if (sgot == nullptr) return false;
      }
      jorb_vma off;
      if (h != nullptr) {
        off = h->got.offset;
        JORB_ASSERT(off != ~jorb_vma{0});
        // True where the slot's value is known at link time: no dynamic sections, a symbol that is
        // not dynamic in an executable, or a definition in a shared object that binds locally. The
        // slot is then filled here; otherwise the dynamic linker fills it through the relocation
        // from elf_m68k_finish_dynamic_symbol.
        if (!htab->dynamic_sections_created ||
            (!info->shared && (h->dynindx == -1 || (h->elf_link_hash_flags & ELF_LINK_FORCED_LOCAL) != 0)) ||
            (info->shared && (info->symbolic || h->dynindx == -1 || (h->elf_link_hash_flags & ELF_LINK_FORCED_LOCAL) != 0) &&
             (h->elf_link_hash_flags & ELF_LINK_HASH_DEF_REGULAR) != 0)) {
          // Slots are 4 bytes apart, so bit 0 of the offset is free to mean "already filled".
          // Offset 12 becomes 13 after the first reference; the next one sees the odd value, skips
          // the store and uses 12 again.
          if ((off & 1) != 0) {
            off &= ~jorb_vma{1};
          } else {
            if (off + 4 <= sgot->_raw_size) jorb_putb32(relocation, sgot->contents + off);
            h->got.offset |= 1;
          }
        } else {
          unresolved = false;
        }
      } else {
        JORB_ASSERT(local_got != nullptr && local_got[r_symndx] != ~jorb_vma{0});
        if (local_got == nullptr) return false;
        off = local_got[r_symndx];
        if ((off & 1) != 0) {
          off &= ~jorb_vma{1};
        } else {
          if (off + 4 <= sgot->_raw_size) jorb_putb32(relocation, sgot->contents + off);
          // The stored address is right only for the linked base, so a shared object adds an
          // R_68K_RELATIVE carrying that address as its addend. The filled mark set below also
          // keeps a second reference from emitting it twice.
          if (info->shared) {
            asection *srelgot = jorb_get_section_by_name(dynobj, ".rela.got");
            JORB_ASSERT(srelgot != nullptr);
            if (srelgot != nullptr) {
              Elf_Internal_Rela outrel{};
              outrel.r_offset = out_address(sgot) + off;
              outrel.r_info = R_68K_RELATIVE;
              outrel.r_addend = static_cast<std::int64_t>(relocation);
              append_rela(output, srelgot, &outrel);
            }
          }
          local_got[r_symndx] |= 1;
        }
      }
      // With an output offset of 0x10 and a slot at 12, R_68K_GOT32O yields 0x1c. R_68K_GOT32 adds
      // the section address too, so 0x2000 gives 0x201c.
      relocation = sgot->output_offset + off;
      if (type == R_68K_GOT8 || type == R_68K_GOT16 || type == R_68K_GOT32)
        relocation += sgot->output_section->vma;
      else
        rel->r_addend = 0;
    } else if (is_plt_type(type)) {
      // If no entry was made, the relocation keeps the symbol's own address and becomes a direct
      // reference.
      if (h != nullptr && h->plt.offset != ~jorb_vma{0} && htab->dynamic_sections_created) {
        asection *splt = jorb_get_section_by_name(dynobj, ".plt");
        JORB_ASSERT(splt != nullptr);
        if (splt != nullptr) {
          relocation = out_address(splt) + h->plt.offset;
          unresolved = false;
        }
      }
    } else if (is_plto_type(type)) {
      JORB_ASSERT(h != nullptr && h->plt.offset != ~jorb_vma{0});
      asection *splt = jorb_get_section_by_name(dynobj, ".plt");
      JORB_ASSERT(splt != nullptr);
      if (h == nullptr || splt == nullptr) return false;
      relocation = h->plt.offset;
      unresolved = false;
      rel->r_addend = 0;
    } else if ((is_pc_type(type) &&
                !(h == nullptr || (info->shared && (h->elf_link_hash_flags & ELF_LINK_FORCED_LOCAL) != 0))) ||
               is_abs_type(type)) {
      // Decides whether the dynamic linker must take part. An undefined weak symbol of non-default
      // visibility stays 0, and a PC-relative reference qualifies only if its symbol is dynamic
      // and not bound by a symbolic link. Letting more cases through than were reserved would
      // overrun the room that append_rela checks.
      if (info->shared && r_symndx != 0 && (input_section->flags & SEC_ALLOC) != 0 &&
          (h == nullptr || ELF_ST_VISIBILITY(h->other) == STV_DEFAULT || h->root.type != jorb_link_hash_undefweak) &&
          (!is_pc_type(type) ||
           (h != nullptr && h->dynindx != -1 &&
            !(info->symbolic && (h->elf_link_hash_flags & ELF_LINK_HASH_DEF_REGULAR) != 0)))) {
        if (sreloc == nullptr) {
          sreloc = elf_section_data(input_section)->sreloc;
          if (sreloc == nullptr) _jorb_abort(__FILE__, __LINE__, "elf_m68k_relocate_section");
        }
        Elf_Internal_Rela outrel{};
        bool skip = false, relocate = false;
        // Two results are markers, not offsets: all ones means no relocation and no patching, one
        // less means no dynamic relocation but the field is still patched. They must be tested
        // before the section address is added.
        outrel.r_offset = _jorb_elf_section_offset(output, info, input_section, rel->r_offset);
        if (outrel.r_offset == ~jorb_vma{0})
          skip = true;
        else if (outrel.r_offset == ~jorb_vma{0} - 1)
          skip = relocate = true;
        outrel.r_offset += out_address(input_section);
        // The record is cleared, not omitted: it takes up its reserved place as a type 0 entry.
        if (skip) {
          std::memset(&outrel, 0, sizeof outrel);
        } else if (h != nullptr &&
                   (is_pc_type(type) || !info->shared || !info->symbolic ||
                    (h->elf_link_hash_flags & ELF_LINK_HASH_DEF_REGULAR) == 0)) {
          JORB_ASSERT(h->dynindx != -1);
          outrel.r_info = (static_cast<jorb_vma>(h->dynindx) << 8) | type;
          outrel.r_addend = rel->r_addend;
        } else if (type == R_68K_32) {
          relocate = true;
          outrel.r_info = R_68K_RELATIVE;
          outrel.r_addend = static_cast<std::int64_t>(relocation + static_cast<jorb_vma>(rel->r_addend));
        } else {
          long indx = 0;
          if (sec == nullptr || jorb_is_abs_section(sec)) {
            indx = 0;
          } else if (sec->owner == nullptr) {
            jorb_set_error(jorb_error_bad_value);
            return false;
          } else {
            asection *osec = sec->output_section;
            indx = osec != nullptr ? elf_section_data(osec)->dynindx : 0;
            JORB_ASSERT(indx > 0);
          }
          outrel.r_info = (static_cast<jorb_vma>(indx) << 8) | type;
          outrel.r_addend = static_cast<std::int64_t>(relocation + static_cast<jorb_vma>(rel->r_addend));
        }
        append_rela(output, sreloc, &outrel);
        // The dynamic linker computes the whole value, so the field in the contents stays as it
        // was.
        if (!relocate) continue;
      }
    } else if (type == R_68K_GNU_VTINHERIT || type == R_68K_GNU_VTENTRY) {
      continue;
    }

    // Debugging sections may refer to a symbol defined in a shared library; such a reference is
    // let through with the value 0 instead of stopping the link.
    if (unresolved && !((input_section->flags & SEC_DEBUGGING) != 0 && h != nullptr &&
                        (h->elf_link_hash_flags & ELF_LINK_HASH_DEF_DYNAMIC) != 0)) {
      (*_jorb_error_handler)(JORB_TEXT("%s(%s+0x%lx): unresolvable relocation against symbol `%s'"),
                             jorb_archive_filename(input), input_section->name, static_cast<unsigned long>(rel->r_offset),
                             h != nullptr ? h->root.root.string : "");
      return false;
    }
    jorb_reloc_status_type r = _jorb_final_link_relocate(howto, input, input_section, contents, rel->r_offset,
                                                         relocation, static_cast<jorb_vma>(rel->r_addend));
    if (r == jorb_reloc_ok) continue;
    const char *name;
    if (h != nullptr) {
      name = h->root.root.string;
    } else {
      name = jorb_elf_string_from_elf_section(input, symtab_hdr->sh_link, sym->st_name);
      if (name == nullptr) return false;
      // Section symbols usually have no name of their own, so the message uses the section's name.
      if (*name == '\0') name = sec->name;
    }
    // An overflow is left to the callback, which may let the link go on; other failures end it
    // here.
    if (r == jorb_reloc_overflow) {
      if (!(*info->callbacks->reloc_overflow)(info, name, howto->name, 0, input, input_section, rel->r_offset))
        return false;
    } else {
      (*_jorb_error_handler)(JORB_TEXT("%s(%s+0x%lx): reloc against `%s': error %d"), jorb_archive_filename(input),
                             input_section->name, static_cast<unsigned long>(rel->r_offset), name, static_cast<int>(r));
      return false;
    }
  }
  return true;
}

// Writes what the dynamic linker needs for one symbol: its PLT entry with slot and relocation, its
// GOT relocation, and its copy relocation. It must run after elf_m68k_relocate_section, whose
// stored GOT values it reads back.
jorb_boolean elf_m68k_finish_dynamic_symbol(jorb *output, jorb_link_info *info, elf_link_hash_entry *h,
                                            Elf_Internal_Sym *sym) {
  jorb *dynobj = elf_hash_table(info)->dynobj;
  if (h->plt.offset != ~jorb_vma{0}) {
    JORB_ASSERT(h->dynindx != -1);
    asection *splt = jorb_get_section_by_name(dynobj, ".plt");
    asection *sgot = jorb_get_section_by_name(dynobj, ".got.plt");
    asection *srela = jorb_get_section_by_name(dynobj, ".rela.plt");
    JORB_ASSERT(splt != nullptr && sgot != nullptr && srela != nullptr);
    if (splt == nullptr || sgot == nullptr || srela == nullptr) return false;
    const std::uint32_t flags = elf_elfheader(output)->e_flags;
    const unsigned int entry = elf_m68k_plt_entry_size(flags);
    // Undoes the layout from elf_m68k_adjust_dynamic_symbol. With 20-byte entries, offset 40 is
    // index 40 / 20 - 1 = 1, past the reserved first entry, and its slot is (1 + 3) * 4 = 16, past
    // the three header words of .got.plt.
    const jorb_vma plt_index = h->plt.offset / entry - 1;
    const jorb_vma got_offset = (plt_index + 3) * 4;
    if (h->plt.offset + entry <= splt->_raw_size && got_offset + 4 <= sgot->_raw_size) {
      const jorb_vma got_slot = out_address(sgot) + got_offset;
      elf_m68k_install_plt_entry(flags, splt->contents + h->plt.offset, splt->output_section->vma + splt->output_offset,
                                 h->plt.offset, got_slot, plt_index);
      // Until the symbol is bound, the slot points 8 bytes into its own PLT entry: an entry at
      // 0x1028 gives 0x1030.
      jorb_putb32(splt->output_section->vma + splt->output_offset + h->plt.offset + 8, sgot->contents + got_offset);
      Elf_Internal_Rela rela{};
      rela.r_offset = got_slot;
      rela.r_info = (static_cast<jorb_vma>(h->dynindx) << 8) | R_68K_JMP_SLOT;
      rela.r_addend = 0;
      // Placed by index instead of through append_rela, because the PLT entry was built with
      // plt_index and symbols need not arrive in PLT order.
      if ((plt_index + 1) * ELF_M68K_RELA_SIZE <= srela->_raw_size)
        get_elf_backend_data(output)->s->swap_reloca_out(output, &rela,
                                                         srela->contents + plt_index * ELF_M68K_RELA_SIZE);
    }
    // The symbol may have been given its PLT address as a value, yet it is defined elsewhere, so
    // the symbol table must still show it as undefined.
    if ((h->elf_link_hash_flags & ELF_LINK_HASH_DEF_REGULAR) == 0) sym->st_shndx = SHN_UNDEF;
  }
  if (h->got.offset != ~jorb_vma{0}) {
    asection *sgot = jorb_get_section_by_name(dynobj, ".got");
    asection *srela = jorb_get_section_by_name(dynobj, ".rela.got");
    JORB_ASSERT(sgot != nullptr && srela != nullptr);
    if (sgot != nullptr && srela != nullptr) {
      // Bit 0 may still hold the "already filled" mark and is not part of the offset.
      const jorb_vma off = h->got.offset & ~jorb_vma{1};
      Elf_Internal_Rela rela{};
      rela.r_offset = out_address(sgot) + off;
      // The same locally bound case in which elf_m68k_relocate_section stored the address in the
      // slot. That address is read back as the addend, and only the load base remains to be added.
      if (info->shared &&
          (info->symbolic || h->dynindx == -1 || (h->elf_link_hash_flags & ELF_LINK_FORCED_LOCAL) != 0) &&
          (h->elf_link_hash_flags & ELF_LINK_HASH_DEF_REGULAR) != 0) {
        rela.r_info = R_68K_RELATIVE;
        rela.r_addend = off + 4 <= sgot->_raw_size ? static_cast<std::int64_t>(jorb_getb32(sgot->contents + off)) : 0;
      } else {
        // The dynamic linker supplies the value through GLOB_DAT, so the slot itself starts at 0.
        if (off + 4 <= sgot->_raw_size) jorb_putb32(0, sgot->contents + off);
        rela.r_info = (static_cast<jorb_vma>(h->dynindx) << 8) | R_68K_GLOB_DAT;
        rela.r_addend = 0;
      }
      append_rela(output, srela, &rela);
    }
  }
  if ((h->elf_link_hash_flags & ELF_LINK_HASH_BACKEND_0x800) != 0) {
    JORB_ASSERT(h->dynindx != -1 &&
                (h->root.type == jorb_link_hash_defined || h->root.type == jorb_link_hash_defweak));
    asection *s = jorb_get_section_by_name(h->root.u.def.section->owner, ".rela.bss");
    JORB_ASSERT(s != nullptr);
    if (s != nullptr) {
      Elf_Internal_Rela rela{};
      // elf_m68k_adjust_dynamic_symbol moved the symbol into .dynbss, so this is the address of
      // the program's copy, where the library's initial data will be written.
      rela.r_offset = h->root.u.def.value + out_address(h->root.u.def.section);
      rela.r_info = (static_cast<jorb_vma>(h->dynindx) << 8) | R_68K_COPY;
      append_rela(output, s, &rela);
    }
  }
  if (std::strcmp(h->root.root.string, "_DYNAMIC") == 0 || std::strcmp(h->root.root.string, "_GLOBAL_OFFSET_TABLE_") == 0)
    sym->st_shndx = SHN_ABS;
  return true;
}

// Last step, once output addresses are final: completes the dynamic tags, the reserved first PLT
// entry and the .got.plt header.
jorb_boolean elf_m68k_finish_dynamic_sections(jorb *output, jorb_link_info *info) {
  jorb *dynobj = elf_hash_table(info)->dynobj;
  asection *sgot = jorb_get_section_by_name(dynobj, ".got.plt");
  JORB_ASSERT(sgot != nullptr);
  if (sgot == nullptr) return false;
  asection *sdyn = jorb_get_section_by_name(dynobj, ".dynamic");
  const std::uint32_t flags = elf_elfheader(output)->e_flags;
  if (elf_hash_table(info)->dynamic_sections_created) {
    asection *splt = jorb_get_section_by_name(dynobj, ".plt");
    JORB_ASSERT(splt != nullptr && sdyn != nullptr);
    if (splt == nullptr || sdyn == nullptr) return false;
    // These two are looked up in the output, not in dynobj, because the tags describe the merged
    // output sections.
    asection *got = jorb_get_section_by_name(output, ".got");
    asection *relplt = jorb_get_section_by_name(output, ".rela.plt");
    elf_m68k_dynamic_values v{};
    v.got_vma = got != nullptr ? got->vma : 0;
    v.have_rela_plt = relplt != nullptr;
    if (relplt != nullptr) {
      v.rela_plt_vma = relplt->vma;
      // The cooked size is preferred when it has been set; 0 means that the raw size still holds.
      v.rela_plt_size = relplt->_cooked_size != 0 ? relplt->_cooked_size : relplt->_raw_size;
    }
    if (sdyn->contents != nullptr) elf_m68k_rewrite_dynamic(output, sdyn->contents, sdyn->_raw_size, v);
    if (splt->_raw_size > 0 && splt->contents != nullptr) {
      elf_m68k_install_plt0(flags, splt->contents, splt->output_section->vma + splt->output_offset, out_address(sgot));
      elf_section_data(splt->output_section)->this_hdr.sh_entsize = elf_m68k_plt_entry_size(flags);
    }
  }
  // A static link may have no .dynamic section, in which case the header is given 0 as its
  // address.
  if (sgot->_raw_size >= ELF_M68K_GOT_HEADER_SIZE && sgot->contents != nullptr)
    elf_m68k_install_got_header(sgot->contents, sdyn != nullptr ? out_address(sdyn) : 0);
  elf_section_data(sgot->output_section)->this_hdr.sh_entsize = 4;
  return true;
}

// The garbage-collecting ELF link depends on the ELF hash table, so a link using another kind of
// table takes the generic route.
jorb_boolean elf_m68k_final_link(jorb *output, jorb_link_info *info) {
  if (!is_elf_hash_table(info)) return _jorb_generic_final_link(output, info);
  return _jorb_elf32_gc_common_final_link(output, info);
}
