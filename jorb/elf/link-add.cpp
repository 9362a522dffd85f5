// Adding the symbols of one ELF input to a link: archives searched in
// passes, relocatable objects and shared objects with their versioned
// names, the rules by which a symbol seen again keeps or loses its old
// definition, the indirect names of default versions, script assignments
// and the reading of an input's relocations.
#include "jorb/elf/class.h"
#include "jorb/elf/elf-link.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "libtesk/basename.h"

namespace {

bool is_defined_state(jorb_link_hash_type t) { return t == jorb_link_hash_defined || t == jorb_link_hash_defweak; }

const elf_size_info *size_info(jorb *ajorb) { return get_elf_backend_data(ajorb)->s; }

// These two tests differ in strictness. creator_is wants the link table to be made by the very
// same target vector as the input, and guards work that needs this back end. creator_is_elf
// accepts a table made by any ELF target, and guards the versioning, size, type and visibility
// rules.
bool creator_is(jorb_link_info *info, jorb *ajorb) { return info->hash->creator == ajorb->xvec; }
bool creator_is_elf(jorb_link_info *info) { return info->hash->creator->flavour == jorb_target_elf_flavour; }

// A copy of a name on the handle.
char *copy_on(jorb *ajorb, const char *s, std::size_t len) {
  // LEN bytes are copied and the terminator is written separately, so S may be a piece of a longer
  // string.
  auto *p = static_cast<char *>(jorb_alloc(ajorb, len + 1));
  if (p == nullptr) return nullptr;
  std::memcpy(p, s, len);
  p[len] = '\0';
  return p;
}

// Makes the table's kept buffers hold COUNT symbols (with room to spare, so
// inputs of about the same size share them).  False: read into new memory.
bool elf_link_add_buffers(elf_link_hash_table *htab, std::size_t count, std::size_t ext_size) {
  // Both buffers must be large enough, since the symbols and their external form are sized apart.
  // A caller with a mapped file passes an EXT_SIZE of 0, and then the symbol count alone decides.
  if (count <= htab->add_syms_count && count * ext_size <= htab->add_ext_size) return true;
  // A quarter is added on growth: a request for 1000 symbols makes room for 1250, so a following
  // input with 1200 reuses the buffers. The overflow checks come before the frees, so a refused
  // count leaves the old buffers and their sizes as they were.
  const std::size_t want = count + count / 4;
  std::size_t syms_bytes, ext_bytes;
  if (__builtin_mul_overflow(want, sizeof(Elf_Internal_Sym), &syms_bytes) ||
      __builtin_mul_overflow(want, ext_size, &ext_bytes))
    return false;
  // The old contents are dropped, not moved, so nobody may still be reading symbols from these
  // buffers here. The caller ensures that by testing add_bufs_busy before it asks.
  std::free(htab->add_syms);
  std::free(htab->add_ext);
  htab->add_syms = static_cast<Elf_Internal_Sym *>(std::malloc(syms_bytes));
  htab->add_ext = static_cast<jorb_byte *>(std::malloc(ext_bytes));
  if (htab->add_syms == nullptr || htab->add_ext == nullptr) {
    // If one allocation fails the other is given up too, and both sizes go to zero. Pointers and
    // sizes thus stay in step, and the next call starts from nothing instead of trusting a size
    // with no memory behind it.
    std::free(htab->add_syms);
    std::free(htab->add_ext);
    htab->add_syms = nullptr;
    htab->add_ext = nullptr;
    htab->add_syms_count = htab->add_ext_size = 0;
    return false;
  }
  htab->add_syms_count = want;
  htab->add_ext_size = ext_bytes;
  return true;
}

}  // namespace

// Lends out the table's single relocation buffer, grown when COUNT exceeds what it holds. A later
// call may free it or hand the same memory out again, so the result is good only until the next
// request and must not be freed by the borrower. Null comes back on overflow or lack of memory.
Elf_Internal_Rela *elf_link_reloc_buffer(elf_link_hash_table *htab, std::size_t count) {
  if (count <= htab->reloc_buf_count) return htab->reloc_buf;
  std::size_t bytes;
  if (__builtin_mul_overflow(count, sizeof(Elf_Internal_Rela), &bytes)) return nullptr;
  std::free(htab->reloc_buf);
  htab->reloc_buf = static_cast<Elf_Internal_Rela *>(std::malloc(bytes));
  htab->reloc_buf_count = htab->reloc_buf != nullptr ? count : 0;
  return htab->reloc_buf;
}

// Picks where a pass gets its relocations from. With keep_memory and an unmapped file they are
// read into the input's own memory and cached on the section; otherwise the table's shared buffer
// is used. If that buffer can't be had, INTO stays null and elf_link_read_relocs allocates memory
// of its own. Pair each call with elf_link_release_relocs.
Elf_Internal_Rela *elf_link_relocs_for_pass(jorb *input, asection *o, jorb_link_info *info) {
  const bool keep = info->keep_memory && jorb_mapping_of(input) == nullptr;
  Elf_Internal_Rela *into =
      keep || elf_section_data(o)->relocs != nullptr || !is_elf_hash_table(info)
          ? nullptr
          : elf_link_reloc_buffer(elf_hash_table(info),
                                  static_cast<std::size_t>(o->reloc_count) * size_info(input)->int_rels_per_ext_rel);
  return elf_link_read_relocs(input, o, nullptr, into, keep);
}

// Tells the three possible owners apart by comparing pointers: relocations cached on the section
// and the table's shared buffer are left alone, and anything else was allocated for this one pass
// and is freed here. It must therefore run before the section's cache or the shared buffer
// changes.
void elf_link_release_relocs(jorb_link_info *info, asection *o, Elf_Internal_Rela *relocs) {
  if (relocs == nullptr || elf_section_data(o)->relocs == relocs) return;
  if (is_elf_hash_table(info) && relocs == elf_hash_table(info)->reloc_buf) return;
  std::free(relocs);
}

namespace {

// ---------------------------------------------------------------------------
// D. Merging one symbol with the table.

struct merge_result {
  // The entry found under the looked-up name. It may be an indirect or warning entry, so callers
  // go through elf_follow before reading its definition.
  elf_link_hash_entry *h = nullptr;
  // Set when the new symbol must not be entered at all; the caller goes on to its next symbol.
  bool skip = false;
  // Set when what the table already has wins over a shared object's definition. The section handed
  // back is then the undefined or the common one, so the caller must stop treating the symbol as a
  // definition.
  bool override = false;
};

// Decides how a symbol meets an entry of the same name before the generic linker enters it. The
// decision is passed on in two ways: by rewriting *psec and *pvalue, which turns the new symbol
// into a reference or a common, and by resetting the old entry to undefined, so that the new
// definition is accepted. Callers must then enter the symbol with the rewritten section and value.
// False means a failed lookup, callback or recording, not a lost merge.
bool elf_merge_symbol(jorb *ajorb, jorb_link_info *info, const char *name, const Elf_Internal_Sym *sym,
                      asection **psec, jorb_vma *pvalue, merge_result *out, bool *type_change_ok,
                      bool *size_change_ok, bool dt_needed, const unsigned long *name_hash = nullptr) {
  out->skip = false;
  out->override = false;
  asection *sec = *psec;
  const unsigned int bind = ELF_ST_BIND(sym->st_info);

  elf_link_hash_entry *h;
  // A hash computed earlier can be used only if the name is looked up as it stands. An undefined
  // symbol in a link with wrapped names may have to be looked up under another name, so it takes
  // the wrapping lookup below.
  if (name_hash != nullptr && (!jorb_is_und_section(sec) || info->wrap_hash == nullptr))
    h = elf_entry(reinterpret_cast<jorb_link_hash_entry *>(
        jorb_hash_lookup_hashed(&elf_hash_table(info)->root.table, name, *name_hash, true, false)));
  else if (!jorb_is_und_section(sec))
    h = elf_link_hash_lookup(elf_hash_table(info), name, true, false, false);
  else
    h = elf_entry(jorb_wrapped_link_hash_lookup(ajorb, info, name, true, false, false));
  if (h == nullptr) return false;
  out->h = h;
  // The rules below read ELF fields of the entry and this back end's data, so with a table made by
  // another target the plain entry is returned and the generic linker decides alone.
  if (!creator_is(info, ajorb)) return true;

  // Both entries are kept: LOOKED is what the name itself leads to, H is where its chain of links
  // ends. They differ when, say, foo is an indirect name for foo@@V1, and the flip further down
  // needs to know that.
  elf_link_hash_entry *looked = h;
  h = elf_follow(h);
  // A name seen for the first time has nothing to merge with. Clearing the flag records that an
  // ELF input has now mentioned it.
  if (h->root.type == jorb_link_hash_new) {
    h->elf_link_hash_flags &= static_cast<std::uint16_t>(~ELF_LINK_NON_ELF);
    return true;
  }

  jorb *oldjorb = nullptr;
  switch (h->root.type) {
    case jorb_link_hash_undefined:
    case jorb_link_hash_undefweak:
      oldjorb = h->root.u.undef.ajorb;
      break;
    case jorb_link_hash_defined:
    case jorb_link_hash_defweak:
      oldjorb = h->root.u.def.section->owner;
      break;
    case jorb_link_hash_common:
      oldjorb = h->root.u.c.p->section->owner;
      break;
    default:
      break;
  }
  // The same input naming a symbol twice is no conflict. A shared object goes on to the full rules
  // if the entry also carries a regular definition.
  if (oldjorb == ajorb && ((ajorb->flags & DYNAMIC) == 0 || (h->elf_link_hash_flags & ELF_LINK_HASH_DEF_REGULAR) == 0))
    return true;

  const bool newdyn = (ajorb->flags & DYNAMIC) != 0;
  bool olddyn;
  if (oldjorb != nullptr) {
    olddyn = (oldjorb->flags & DYNAMIC) != 0;
  } else {
    // The owner is unknown when the definition lies in a section that belongs to no input, such as
    // the absolute one. The section's own symbol then tells whether it stands for a shared object.
    asection *hsec = nullptr;
    if (is_defined_state(h->root.type))
      hsec = h->root.u.def.section;
    else if (h->root.type == jorb_link_hash_common)
      hsec = h->root.u.c.p->section;
    olddyn = hsec != nullptr && hsec->symbol != nullptr && (hsec->symbol->flags & SYM_DYNAMIC) != 0;
  }
  bool newdef = !jorb_is_und_section(sec) && !jorb_is_com_section(sec);
  // An old definition is whatever is not undefined, weakly undefined or common; a new one is
  // judged by its section instead. Commons count as neither on both sides and have their own cases
  // below.
  bool olddef = h->root.type != jorb_link_hash_undefined && h->root.type != jorb_link_hash_undefweak &&
                h->root.type != jorb_link_hash_common;

  // ELF_LINK_DYNAMIC_WEAK is to mean that the shared objects' references have all been weak. The
  // caller sets the REF_DYNAMIC flag after this merge, so its absence marks the first such
  // reference. A weak first reference sets the bit, a later strong one clears it, and a weak one
  // after a strong one cannot set it again.
  if (newdyn && (h->elf_link_hash_flags & ELF_LINK_DYNAMIC_DEF) == 0) {
    if (!jorb_is_und_section(sec)) {
      h->elf_link_hash_flags |= ELF_LINK_DYNAMIC_DEF;
    } else {
      if ((h->elf_link_hash_flags & ELF_LINK_HASH_REF_DYNAMIC) == 0) {
        if (bind == STB_WEAK) h->elf_link_hash_flags |= ELF_LINK_DYNAMIC_WEAK;
      } else if (bind != STB_WEAK) {
        h->elf_link_hash_flags &= static_cast<std::uint16_t>(~ELF_LINK_DYNAMIC_WEAK);
      }
    }
  }

  // Visibility.
  if (newdyn && !jorb_is_und_section(sec) && ELF_ST_VISIBILITY(h->other) != STV_DEFAULT) {
    out->skip = true;
    h->elf_link_hash_flags |= ELF_LINK_HASH_REF_DYNAMIC;
    if (ELF_ST_VISIBILITY(h->other) == STV_PROTECTED) return _jorb_elf_link_record_dynamic_symbol(info, h);
    return true;
  }
  // The reverse order: a regular object gives non-default visibility to a name that a shared
  // object has defined. The name may no longer bind to that definition, so the entry returns to
  // the new state and the caller enters the regular symbol as if first seen. The former definition
  // survives as flags, and its size and type are cleared so that they raise no mismatch warning.
  if (!newdyn && ELF_ST_VISIBILITY(sym->st_other) != STV_DEFAULT &&
      (h->elf_link_hash_flags & ELF_LINK_HASH_DEF_DYNAMIC) != 0) {
    elf_link_hash_entry *hi = looked->root.type == jorb_link_hash_indirect ? looked : h;
    hi->root.type = jorb_link_hash_new;
    hi->root.u.undef.ajorb = nullptr;
    if ((hi->elf_link_hash_flags & ELF_LINK_HASH_DEF_DYNAMIC) != 0) {
      hi->elf_link_hash_flags &= static_cast<std::uint16_t>(~ELF_LINK_HASH_DEF_DYNAMIC);
      hi->elf_link_hash_flags |= ELF_LINK_HASH_REF_DYNAMIC | ELF_LINK_DYNAMIC_DEF;
    }
    hi->size = 0;
    hi->type = 0;
    return true;
  }

  // Weak terms.
  bool new_is_weak_def = false, new_is_weak_undef = false;
  // Which of the two weak flags is set depends on the old entry, not on the new symbol: a weak
  // symbol meeting a definition sets the first, and one meeting an undefined or common entry sets
  // the second.
  if (bind == STB_WEAK) {
    if (olddef)
      new_is_weak_def = true;
    else
      new_is_weak_undef = true;
  }
  // Across the border between regular and shared inputs weakness stops counting for the regular
  // side: a weak definition in an object file is treated as strong against a shared object's. The
  // same is done for the old definition two steps on.
  if (new_is_weak_def && !newdyn && olddyn) new_is_weak_def = false;
  bool old_is_weak_def = h->root.type == jorb_link_hash_defweak;
  bool old_is_weak_undef = h->root.type == jorb_link_hash_undefweak;
  if (old_is_weak_def && !olddyn && newdyn) old_is_weak_def = false;

  // Uninitialized data in a shared object (allocated, not loaded, with a size, neither weak nor a
  // function) may have been a common in its sources. It is therefore allowed to merge with commons
  // by size, as a common would, instead of clashing as a definition.
  bool newdyncommon = newdyn && newdef && (sec->flags & SEC_ALLOC) != 0 && (sec->flags & SEC_LOAD) == 0 &&
                      sym->st_size > 0 && bind != STB_WEAK && ELF_ST_TYPE(sym->st_info) != STT_FUNC;
  bool olddyncommon = olddyn && olddef && h->root.type == jorb_link_hash_defined &&
                      (h->elf_link_hash_flags & ELF_LINK_HASH_DEF_DYNAMIC) != 0 &&
                      (h->root.u.def.section->flags & SEC_ALLOC) != 0 &&
                      (h->root.u.def.section->flags & SEC_LOAD) == 0 && h->size > 0 && h->type != STT_FUNC;

  // These two flags silence the caller's warnings about changed type or size. They are widened
  // where a change is expected, as when a weak symbol is replaced, and whatever permits a new type
  // permits a new size as well.
  if ((old_is_weak_def && !dt_needed) || old_is_weak_undef || new_is_weak_def || new_is_weak_undef)
    *type_change_ok = true;
  if (*type_change_ok || h->root.type == jorb_link_hash_undefined) *size_change_ok = true;

  // Two shared objects hold the same uninitialized datum with different sizes: the larger size is
  // kept. With 16 bytes recorded and 24 arriving, the entry grows to 24.
  if (olddyncommon && newdyncommon && sym->st_size != h->size) {
    if (!(*info->callbacks->multiple_common)(info, h->root.root.string, oldjorb, jorb_link_hash_common, h->size,
                                             ajorb, jorb_link_hash_common, sym->st_size))
      return false;
    if (sym->st_size > h->size) h->size = sym->st_size;
    *size_change_ok = true;
  }

  // A shared object's definition comes second to what is there already: it is turned into a
  // reference by handing back the undefined section. An existing common gives way to it unless the
  // newcomer is weak or a function. The last condition is the exception: an old weak definition,
  // itself from a shared object after the adjustment above, yields to a strong one unless the
  // object is linked in on use.
  if (newdyn && newdef &&
      (olddef || (h->root.type == jorb_link_hash_common &&
                  (new_is_weak_def || new_is_weak_undef || ELF_ST_TYPE(sym->st_info) == STT_FUNC))) &&
      !(old_is_weak_def && !dt_needed && !new_is_weak_def && !new_is_weak_undef)) {
    out->override = true;
    newdef = false;
    newdyncommon = false;
    *psec = sec = &jorb_und_section;
    *size_change_ok = true;
    if (h->root.type == jorb_link_hash_common) *type_change_ok = true;
  }

  // A shared object's uninitialized datum meets a regular common. It is handed on as a common
  // whose value is its size, since that is where the generic linker expects a common's size, so
  // the two sizes can be compared there.
  if (newdyncommon && h->root.type == jorb_link_hash_common) {
    out->override = true;
    newdef = false;
    *pvalue = sym->st_size;
    *psec = sec = &jorb_com_section;
    *size_change_ok = true;
  }

  bool flip = false;
  // Takes the old definition out of the way by making its entry undefined, in the name of the file
  // that had defined it. The new symbol then enters without counting as a second definition. If
  // the name was reached through an indirect entry the reversal of that link is left to the flip
  // below; otherwise the old version information is dropped, since it described the definition
  // just removed.
  auto make_undefined = [&](asection *oldsec) {
    h->root.type = jorb_link_hash_undefined;
    h->root.u.undef.ajorb = oldsec->owner;
    *size_change_ok = true;
    olddef = false;
    olddyncommon = false;
    if (looked->root.type == jorb_link_hash_indirect)
      flip = true;
    else
      h->verinfo.vertree = nullptr;
  };

  // A regular definition replaces one from a shared object whatever the order of the inputs. A
  // regular common does so only if the shared definition was weak or is a function, because a
  // plain data definition goes on to the size rule below or stays as it is.
  if (!newdyn && (newdef || (jorb_is_com_section(sec) && (old_is_weak_def || h->type == STT_FUNC))) && olddyn &&
      olddef && (h->elf_link_hash_flags & ELF_LINK_HASH_DEF_DYNAMIC) != 0 &&
      ((!new_is_weak_def && !new_is_weak_undef) || old_is_weak_def)) {
    make_undefined(h->root.u.def.section);
    if (jorb_is_com_section(sec)) *type_change_ok = true;
  }

  // A regular common meets a shared object's uninitialized datum: the common wins but takes the
  // larger size. If the shared object has 16 bytes and the common asks for 8, *pvalue becomes 16,
  // so that the shared object's code still finds all of its data. After the previous block has
  // undone the definition, olddyncommon is false and this one is passed over.
  if (olddyncommon && jorb_is_com_section(sec)) {
    if (!(*info->callbacks->multiple_common)(info, h->root.root.string, oldjorb, jorb_link_hash_common, h->size,
                                             ajorb, jorb_link_hash_common, *pvalue))
      return false;
    if (h->size > *pvalue) *pvalue = h->size;
    make_undefined(h->root.u.def.section);
    *type_change_ok = true;
  }

  // Turns an indirect name round. Say foo pointed to foo@@V1 of a shared object and a regular
  // object now defines foo: foo takes over the undefined state and becomes the real entry, and
  // foo@@V1 points to foo. The flags are copied after the link is reversed, and the shared
  // definition remains as a mere reference on foo.
  if (flip) {
    looked->root.type = h->root.type;
    looked->root.u.undef.ajorb = h->root.u.undef.ajorb;
    h->root.type = jorb_link_hash_indirect;
    h->root.u.i.link = &looked->root;
    elf_copy_indirect(get_elf_backend_data(ajorb), info, looked, h);
    if ((h->elf_link_hash_flags & ELF_LINK_HASH_DEF_DYNAMIC) != 0) {
      h->elf_link_hash_flags &= static_cast<std::uint16_t>(~ELF_LINK_HASH_DEF_DYNAMIC);
      looked->elf_link_hash_flags |= ELF_LINK_HASH_REF_DYNAMIC;
    }
    h = looked;
  }

  // A strong definition in a later shared object replaces a weak one from an earlier one. The old
  // definition flags become reference flags, since the caller will set the flag for the new
  // definition itself.
  if (old_is_weak_def && !dt_needed && olddef && newdef && newdyn && !new_is_weak_def && !new_is_weak_undef) {
    if ((h->elf_link_hash_flags & ELF_LINK_HASH_DEF_REGULAR) != 0)
      h->elf_link_hash_flags |= ELF_LINK_HASH_REF_REGULAR;
    else
      h->elf_link_hash_flags |= ELF_LINK_HASH_REF_DYNAMIC;
    h->elf_link_hash_flags &= static_cast<std::uint16_t>(~(ELF_LINK_HASH_DEF_REGULAR | ELF_LINK_HASH_DEF_DYNAMIC));
    out->h = h;
  }
  return true;
}

// ---------------------------------------------------------------------------
// E. The indirect names of a default version.

bool defined_by_dynamic_only(const elf_link_hash_entry *h) {
  return (h->elf_link_hash_flags & ELF_LINK_HASH_DEF_DYNAMIC) != 0 &&
         (h->elf_link_hash_flags & ELF_LINK_HASH_DEF_REGULAR) == 0;
}

// For a default version such as foo@@V1 this makes foo and foo@V1 indirect names of the same
// entry, so that references with or without the version reach it. Names without "@@" return at
// once. DYNSYM is only ever raised here, when flags gathered under the shorter names show that the
// symbol is needed in the dynamic table.
bool elf_add_default_symbol(jorb *ajorb, jorb_link_info *info, elf_link_hash_entry *h, const char *name,
                            const Elf_Internal_Sym *sym, asection **psec, jorb_vma *value, bool *dynsym,
                            bool override, bool dt_needed) {
  const char *p = std::strchr(name, '@');
  if (p == nullptr || p[1] != '@') return true;
  const elf_backend_data *bed = get_elf_backend_data(ajorb);
  const bool dynamic = (ajorb->flags & DYNAMIC) != 0;

  // When the merge was overridden the full name may already lead to H through a chain of indirect
  // and warning entries. If the walk arrives at H the shorter names need no work; it ends at the
  // first entry that isn't a link.
  if (override) {
    elf_link_hash_entry *hi = elf_link_hash_lookup(elf_hash_table(info), name, true, false, false);
    JORB_ASSERT(hi != nullptr);
    if (hi == nullptr) return true;
    for (elf_link_hash_entry *x = hi;; x = elf_entry(x->root.u.i.link)) {
      if (x == h) return true;
      if (x->root.type != jorb_link_hash_indirect && x->root.type != jorb_link_hash_warning) break;
    }
  }

  const std::size_t shortlen = static_cast<std::size_t>(p - name);
  // The name comes from the table's own memory because an entry made under it may go on pointing
  // to it after this input is done.
  auto *shortname = static_cast<char *>(jorb_hash_allocate(&info->hash->table, static_cast<unsigned int>(shortlen + 1)));
  if (shortname == nullptr) return false;
  std::memcpy(shortname, name, shortlen);
  shortname[shortlen] = '\0';

  bool type_change_ok = bed->type_change_ok, size_change_ok = false;
  // The merge may change the section to the undefined or common one, so it gets a copy. The second
  // name below starts again from the caller's section.
  asection *sec = *psec;
  merge_result mr;
  if (!elf_merge_symbol(ajorb, info, shortname, sym, &sec, value, &mr, &type_change_ok, &size_change_ok, dt_needed))
    return false;

  // Run once a name has become indirect: what was recorded under it, such as references, is
  // carried to the entry it points to. References already made under that name can also mean that
  // the symbol must be dynamic: a shared object's reference to a regular definition, or a regular
  // reference to a shared one.
  auto after_indirect = [&](elf_link_hash_entry *ind) {
    if (ind->root.type != jorb_link_hash_indirect) return;
    JORB_ASSERT((ind->elf_link_hash_flags & (ELF_LINK_HASH_DEF_DYNAMIC | ELF_LINK_HASH_DEF_REGULAR)) == 0);
    elf_copy_indirect(bed, info, elf_entry(ind->root.u.i.link), ind);
    if (!*dynsym) {
      if (!dynamic) {
        if (info->shared || (ind->elf_link_hash_flags & ELF_LINK_HASH_REF_DYNAMIC) != 0) *dynsym = true;
      } else if ((ind->elf_link_hash_flags & ELF_LINK_HASH_REF_REGULAR) != 0) {
        *dynsym = true;
      }
    }
  };

  // The short name's own merge decides: a definition it already has
  // overrides the indirect name this version would make.
  if (!mr.skip) {
    elf_link_hash_entry *hi = mr.h;
    if (!mr.override) {
      jorb_link_hash_entry *bh = &hi->root;
      if (!_jorb_generic_link_add_one_symbol(info, ajorb, shortname, SYM_INDIRECT, &jorb_ind_section, 0, name, false,
                                             bed->collect, &bh))
        return false;
      hi = elf_entry(bh);
      after_indirect(hi);
    } else if (!defined_by_dynamic_only(elf_follow(hi))) {
      // A regular definition of the short name exists: the full name
      // stands for it.
      hi = elf_follow(hi);
      h->root.type = jorb_link_hash_indirect;
      h->root.u.i.link = &hi->root;
      if ((h->elf_link_hash_flags & ELF_LINK_HASH_DEF_DYNAMIC) != 0) {
        h->elf_link_hash_flags &= static_cast<std::uint16_t>(~ELF_LINK_HASH_DEF_DYNAMIC);
        hi->elf_link_hash_flags |= ELF_LINK_HASH_REF_DYNAMIC;
        if ((hi->elf_link_hash_flags & (ELF_LINK_HASH_REF_REGULAR | ELF_LINK_HASH_DEF_REGULAR)) != 0 &&
            !_jorb_elf_link_record_dynamic_symbol(info, hi))
          return false;
      }
      after_indirect(h);
    }
    // Otherwise an earlier shared object defines the short name under its
    // own version: it keeps the name, and this version keeps its own.
  }

  // name@version as well.
  const std::size_t len = std::strlen(name);
  // Dropping one '@' makes the name exactly one byte shorter, so LEN bytes hold it with its
  // terminator. For foo@@V1, LEN is 7 and SHORTLEN 3: four bytes give "foo@", then three more give
  // "V1" and the zero.
  auto *onename = static_cast<char *>(jorb_hash_allocate(&info->hash->table, static_cast<unsigned int>(len)));
  if (onename == nullptr) return false;
  std::memcpy(onename, name, shortlen + 1);
  std::memcpy(onename + shortlen + 1, p + 2, len - shortlen - 1);  // with the terminator

  // The first merge may have widened both permissions for the short name, and they must not carry
  // over to this one.
  type_change_ok = bed->type_change_ok;
  size_change_ok = false;
  sec = *psec;
  merge_result mr2;
  if (!elf_merge_symbol(ajorb, info, onename, sym, &sec, value, &mr2, &type_change_ok, &size_change_ok, dt_needed))
    return false;
  if (mr2.skip) return true;
  elf_link_hash_entry *hi = mr2.h;
  if (mr2.override) {
    // The single-'@' name should be a link or be defined by something that won the merge. Another
    // state is reported, but the link goes on and the name stays as it is.
    if (hi->root.type != jorb_link_hash_defined && hi->root.type != jorb_link_hash_defweak)
      (*_jorb_error_handler)(JORB_TEXT("%s: warning: unexpected redefinition of indirect versioned symbol `%s'"),
                             jorb_archive_filename(ajorb), onename);
    return true;
  }
  jorb_link_hash_entry *bh = &hi->root;
  if (!_jorb_generic_link_add_one_symbol(info, ajorb, onename, SYM_INDIRECT, &jorb_ind_section, 0, name, false,
                                         bed->collect, &bh))
    return false;
  after_indirect(elf_entry(bh));
  return true;
}

// ---------------------------------------------------------------------------
// Reading the global symbols of a handle.

struct read_syms {
  // The chosen table's header, then how many of its symbols are to be treated as global and the
  // index of the first of them.
  Elf_Internal_Shdr *hdr = nullptr;
  std::size_t extsymcount = 0, extsymoff = 0;
};

read_syms choose_symtab(jorb *ajorb) {
  elf_obj_tdata *t = elf_tdata(ajorb);
  read_syms r;
  const elf_size_info *s = size_info(ajorb);
  if ((ajorb->flags & DYNAMIC) != 0 && t->dynsymtab_section != 0)
    r.hdr = &elf_dynamic_headers_of(ajorb).dynsymtab_hdr;
  else
    r.hdr = &t->symtab_hdr;
  std::size_t symcount = static_cast<std::size_t>(r.hdr->sh_size / s->sizeof_sym);
  // In a well-formed table sh_info is the index of the first global symbol: 40 symbols with an
  // sh_info of 30 give offset 30 and count 10. An sh_info past the end gives a count of 0 instead
  // of wrapping round. A table marked bad mixes locals and globals, so it is taken from the start
  // and locals are passed over by their binding.
  if (t->bad_symtab) {
    r.extsymcount = symcount;
    r.extsymoff = 0;
  } else {
    r.extsymoff = r.hdr->sh_info;
    r.extsymcount = symcount > r.extsymoff ? symcount - r.extsymoff : 0;
  }
  return r;
}

// Tells whether a symbol is real data that could replace a common. Weak and local bindings fail,
// as do functions, undefined symbols and commons. Of the reserved section indexes, those below
// SHN_ABS are refused, while an absolute symbol passes.
bool is_global_data_symbol_definition(const Elf_Internal_Sym *sym) {
  unsigned int bind = ELF_ST_BIND(sym->st_info);
  if (bind != STB_GLOBAL && bind < 10 /* the first OS-specific binding */) return false;
  if (ELF_ST_TYPE(sym->st_info) == STT_FUNC) return false;
  if (sym->st_shndx == SHN_UNDEF || sym->st_shndx == SHN_COMMON) return false;
  if (sym->st_shndx >= SHN_LORESERVE && sym->st_shndx < SHN_ABS) return false;
  return true;
}

// Looks into an archive member without linking it, to see whether it truly defines the symbol or
// merely has a common of that name. The first symbol with that name settles it. Failures along the
// way answer false, which leaves the member where it is, as does a member that was pulled in
// already.
bool elf_link_is_defined_archive_symbol(jorb *archive, carsym *symdef) {
  jorb *member = _jorb_get_elt_at_filepos(archive, symdef->file_offset);
  if (member == nullptr) return false;
  if (!jorb_check_format(member, jorb_object)) return false;
  if (member->archive_pass != 0) return false;
  if (!is_elf_handle(member)) return false;
  read_syms r = choose_symtab(member);
  if (r.extsymcount == 0) return false;
  Elf_Internal_Sym *isymbuf = jorb_elf_get_elf_syms(member, r.hdr, r.extsymcount, r.extsymoff, nullptr, nullptr, nullptr);
  if (isymbuf == nullptr) return false;
  bool result = false;
  for (std::size_t i = 0; i < r.extsymcount; i++) {
    const char *name = jorb_elf_string_from_elf_section(member, r.hdr->sh_link, isymbuf[i].st_name);
    if (name == nullptr) break;
    if (std::strcmp(name, symdef->name) == 0) {
      result = is_global_data_symbol_definition(&isymbuf[i]);
      break;
    }
  }
  std::free(isymbuf);
  return result;
}

bool elf_link_add_object_symbols(jorb *ajorb, jorb_link_info *info);

// ---------------------------------------------------------------------------
// B. Archives.

bool elf_link_add_archive_symbols(jorb *ajorb, jorb_link_info *info) {
  // Without a symbol map members can't be picked by name. An archive with no members is accepted
  // as having nothing to add; one with members is an error.
  if (!jorb_has_map(ajorb)) {
    if (jorb_openr_next_archived_file(ajorb, nullptr) == nullptr) return true;
    jorb_set_error(jorb_error_no_armap);
    return false;
  }
  artdata *ad = jorb_ardata(ajorb);
  const std::size_t c = ad->symdef_count;
  if (c == 0) return true;
  // One mark for each map entry, kept across the passes. DEFINED means that the name no longer
  // needs a member, INCLUDED that its member is in the link; either one takes the entry out of
  // later passes.
  std::vector<char> defined(c, 0), included(c, 0);
  carsym *symdefs = ad->symdefs;
  bool loop;
  // A member can refer to symbols of members that stand earlier in the map, so the map is walked
  // again whenever a pass has added undefined symbols.
  do {
    file_ptr last = -1;
    loop = false;
    for (std::size_t i = 0; i < c; i++) {
      carsym *symdef = &symdefs[i];
      if (defined[i] || included[i]) continue;
      // Map entries of one member that follow each other are settled together: after a member is
      // taken, the next entries with the same offset are marked without a lookup.
      if (symdef->file_offset == last) {
        included[i] = true;
        continue;
      }
      elf_link_hash_entry *h = elf_link_hash_lookup(elf_hash_table(info), symdef->name, false, false, false);
      if (h == nullptr) {
        const char *p = std::strchr(symdef->name, '@');
        if (p == nullptr || p[1] != '@') continue;
        // foo@@V1 in the map answers a reference to foo@V1 or foo.
        std::size_t first = static_cast<std::size_t>(p - symdef->name);
        std::string copy(symdef->name, first + 1);
        copy += p + 2;
        h = elf_link_hash_lookup(elf_hash_table(info), copy.c_str(), false, false, false);
        if (h == nullptr) {
          copy.resize(first);
          h = elf_link_hash_lookup(elf_hash_table(info), copy.c_str(), false, false, false);
        }
      }
      if (h == nullptr) continue;
      // A common is a definition of a sort, so a member is taken for it only if it holds a real
      // data definition, not another common.
      if (h->root.type == jorb_link_hash_common) {
        if (!elf_link_is_defined_archive_symbol(ajorb, symdef)) continue;
      } else if (h->root.type != jorb_link_hash_undefined) {
        // A weak reference doesn't pull in a member, but the entry stays open because a strong
        // reference may turn up in a later pass. In the other states left here the name needs
        // nothing from this archive.
        if (h->root.type != jorb_link_hash_undefweak) defined[i] = true;
        continue;
      }
      jorb *element = _jorb_get_elt_at_filepos(ajorb, symdef->file_offset);
      if (element == nullptr) return false;
      if (!jorb_check_format(element, jorb_object)) return false;
      // A member goes into the link once. Meeting it again here means that it was taken and yet
      // left the symbol undefined, as when the map promises a name that the member doesn't define.
      if (element->archive_pass != 0) {
        jorb_set_error(jorb_error_bad_value);
        return false;
      }
      element->archive_pass = 1;
      // The tail of the list of undefined symbols is noted before the member is added. If it has
      // moved afterwards, the member brought new undefined names and another pass is needed.
      jorb_link_hash_entry *undefs_tail = info->hash->undefs_tail;
      if (!(*info->callbacks->add_archive_element)(info, element, symdef->name)) return false;
      // Through the member's own vector, as for an object named on the
      // command line: a foreign member (a generic ELF one that refuses its
      // relocations, or no ELF file at all) never meets this back end's hooks.
      if (!(*element->xvec->_jorb_link_add_symbols)(element, info)) return false;
      if (undefs_tail != info->hash->undefs_tail) loop = true;
      included[i] = true;
      // Marks the entries of this member that come before the one that pulled it in. If entries 4,
      // 5 and 6 share a member and 5 is the undefined one, 5 is marked directly, 4 by this loop,
      // and 6 by the offset test at the top.
      for (std::size_t j = i; j-- > 0;) {
        if (symdefs[j].file_offset != symdef->file_offset) break;
        included[j] = true;
      }
      last = symdef->file_offset;
    }
  } while (loop);
  return true;
}

// ---------------------------------------------------------------------------
// C. Objects and shared objects.

// Reads the whole ".dynamic" section of a shared object and walks it.
bool read_dynamic_section(jorb *ajorb, jorb_link_info *info, const char **pname, jorb_link_needed_list **rpath,
                          jorb_link_needed_list **runpath) {
  asection *s = jorb_get_section_by_name(ajorb, ".dynamic");
  if (s == nullptr || s->_raw_size == 0) return true;
  auto *dynbuf = static_cast<jorb_byte *>(jorb_malloc(s->_raw_size));
  if (dynbuf == nullptr) return false;
  auto fail = [&] {
    std::free(dynbuf);
    return false;
  };
  if (!jorb_get_section_contents(ajorb, s, dynbuf, 0, s->_raw_size)) return fail();
  int elfsec = _jorb_elf_section_from_jorb_section(ajorb, s);
  if (elfsec == -1) return fail();
  unsigned int shlink = elf_elfsections(ajorb)[elfsec]->sh_link;
  const elf_size_info *sz = size_info(ajorb);
  elf_link_hash_table *htab = elf_hash_table(info);
  jorb_link_needed_list **rpath_tail = rpath, **runpath_tail = runpath;
  bool seen_runpath = false;
  // The bound counts a whole entry, so a partial one at the end is not read. DT_NULL ends the walk
  // earlier.
  for (jorb_size_type off = 0; off + sz->sizeof_dyn <= s->_raw_size; off += sz->sizeof_dyn) {
    Elf_Internal_Dyn dyn;
    sz->swap_dyn_in(ajorb, dynbuf + off, &dyn);
    if (dyn.d_tag == DT_NULL) break;
    if (dyn.d_tag != DT_SONAME && dyn.d_tag != DT_NEEDED && dyn.d_tag != DT_RUNPATH && dyn.d_tag != DT_RPATH)
      continue;
    const char *string = jorb_elf_string_from_elf_section(ajorb, shlink, static_cast<unsigned int>(dyn.d_un));
    if (string == nullptr) return fail();
    if (dyn.d_tag == DT_SONAME) {
      *pname = string;
      continue;
    }
    // An old-style path that follows a DT_RUNPATH is dropped at once. One that comes before it is
    // still collected, and the caller then ignores that list because the other isn't empty.
    if (dyn.d_tag == DT_RPATH && seen_runpath) continue;
    auto *n = static_cast<jorb_link_needed_list *>(jorb_alloc(ajorb, sizeof(jorb_link_needed_list)));
    if (n == nullptr) return fail();
    n->by = ajorb;
    n->next = nullptr;
    n->name = copy_on(ajorb, string, std::strlen(string));
    if (n->name == nullptr) return fail();
    if (dyn.d_tag == DT_NEEDED) {
      jorb_link_needed_list **pn = &htab->needed;
      while (*pn != nullptr) pn = &(*pn)->next;
      *pn = n;
    } else if (dyn.d_tag == DT_RUNPATH) {
      seen_runpath = true;
      *runpath_tail = n;
      runpath_tail = &n->next;
    } else {
      *rpath_tail = n;
      rpath_tail = &n->next;
    }
  }
  std::free(dynbuf);
  return true;
}

// Whether ".dynamic" of dynobj holds a DT_NEEDED entry with this string index.
bool has_needed_entry(jorb *dynobj, jorb_size_type strindex) {
  asection *sdyn = jorb_get_section_by_name(dynobj, ".dynamic");
  if (sdyn == nullptr || sdyn->contents == nullptr) return false;
  const elf_size_info *sz = size_info(dynobj);
  for (jorb_size_type off = 0; off + sz->sizeof_dyn <= sdyn->_raw_size; off += sz->sizeof_dyn) {
    Elf_Internal_Dyn dyn;
    sz->swap_dyn_in(dynobj, sdyn->contents + off, &dyn);
    if (dyn.d_tag == DT_NEEDED && dyn.d_un == strindex) return true;
  }
  return false;
}

// The order of the stages matters. A shared object's name is settled before its symbols, since a
// library already in the link returns early. Aliases are matched after all symbols are entered,
// when the strong ones are known. The back end sees relocations only once sym_hashes is filled.
// Until the symbols are released failures go through cleanup; later ones return directly.
bool elf_link_add_object_symbols(jorb *ajorb, jorb_link_info *info) {
  const elf_backend_data *bed = get_elf_backend_data(ajorb);
  auto add_symbol_hook = bed->elf_add_symbol_hook;
  const bool collect = bed->collect;
  const bool dynamic = (ajorb->flags & DYNAMIC) != 0;
  elf_obj_tdata *t = elf_tdata(ajorb);

  // A shared object can't be combined into relocatable output, and its symbols can't be entered in
  // a table made by a different target.
  if (dynamic && (info->relocateable || !creator_is(info, ajorb))) {
    jorb_set_error(jorb_error_invalid_operation);
    return false;
  }

  // The link reads whole sections (warnings, relocation, merging, frames)
  // into buffers sized by their headers: a header the file cannot back is
  // refused before anything is made for it.
  for (asection *s = ajorb->sections; s != nullptr; s = s->next)
    if (!_jorb_link_section_in_file(ajorb, s)) return false;

  // 2. Warning sections.
  if (!info->shared) {
    for (asection *s = ajorb->sections; s != nullptr; s = s->next) {
      // The symbol's name is what follows the 13-character prefix: ".gnu.warning.gets" warns about
      // gets, and the section's contents are the text.
      if (std::strncmp(s->name, ".gnu.warning.", 13) != 0) continue;
      const char *name = s->name + 13;
      if (dynamic && creator_is(info, ajorb)) {
        jorb_link_hash_entry *h = jorb_link_hash_lookup(info->hash, name, false, false, true);
        // If the link already has a definition of the name, a shared object's warning about its
        // own one would be misplaced. The section is emptied and no warning entry made.
        if (h != nullptr && is_defined_state(h->type)) {
          s->_raw_size = 0;
          continue;
        }
      }
      jorb_size_type sz_ = s->_raw_size;
      auto *msg = static_cast<char *>(jorb_alloc(ajorb, sz_ + 1));
      if (msg == nullptr) return false;
      if (!jorb_get_section_contents(ajorb, s, msg, 0, sz_)) return false;
      // The section need not end in a zero byte, so one is added before the text is used as a
      // string.
      msg[sz_] = '\0';
      if (!_jorb_generic_link_add_one_symbol(info, ajorb, name, SYM_WARNING, s, 0, msg, false, collect, nullptr))
        return false;
      // The text now lives in the link table, so the section is given no room in the final output.
      // A relocatable link keeps it for the link that follows.
      if (!info->relocateable) s->_raw_size = 0;
    }
  }

  bool dt_needed = false;
  const char *name = nullptr;
  bool add_needed = true;
  const bool table_elf = is_elf_hash_table(info);

  if (!dynamic) {
    if (info->shared && table_elf && !elf_hash_table(info)->dynamic_sections_created && creator_is(info, ajorb) &&
        !elf_link_create_dynamic_sections(ajorb, info))
      return false;
  } else {
    if (!table_elf) return false;
    if (ajorb->sections != nullptr && ajorb->sections->sec_info_type == ELF_INFO_TYPE_JUST_SYMS) {
      jorb_set_error(jorb_error_invalid_operation);
      return false;
    }
    // The name to record is the file name, unless dt_name was set beforehand; a DT_SONAME read
    // below replaces either. An empty dt_name asks for no entry up front: with a known soname the
    // library is then recorded at the first regular reference that one of its definitions meets.
    name = jorb_get_filename(ajorb);
    if (t->dt_name != nullptr) {
      name = t->dt_name;
      if (*name == '\0') {
        add_needed = false;
        if (t->dt_soname != nullptr) dt_needed = true;
      }
    }
    jorb_link_needed_list *rpath = nullptr, *runpath = nullptr;
    if (!read_dynamic_section(ajorb, info, &name, &rpath, &runpath)) return false;
    jorb_link_needed_list *use = runpath != nullptr ? runpath : rpath;
    if (use != nullptr) {
      jorb_link_needed_list **pn = &elf_hash_table(info)->runpath;
      while (*pn != nullptr) pn = &(*pn)->next;
      *pn = use;
    }
    // No section of a shared object goes into the output.
    jorb_section_list_clear(ajorb);
    if (!elf_hash_table(info)->dynamic_sections_created && !elf_link_create_dynamic_sections(ajorb, info))
      return false;
    if (add_needed) {
      elf_strtab_hash *dynstr = elf_hash_table(info)->dynstr;
      jorb_size_type oldsize = _jorb_elf_strtab_size(dynstr);
      // An unchanged size shows that the string was in the table before, though perhaps for
      // another use, so the existing DT_NEEDED entries are checked as well. If one has it, the
      // reference just added is given back and the object is left before any of its symbols are
      // entered twice.
      jorb_size_type strindex = _jorb_elf_strtab_add(dynstr, name, false);
      if (strindex == static_cast<jorb_size_type>(-1)) return false;
      if (oldsize == _jorb_elf_strtab_size(dynstr) && has_needed_entry(elf_hash_table(info)->dynobj, strindex)) {
        // This object is part of the link already.
        _jorb_elf_strtab_delref(dynstr, strindex);
        return true;
      }
      if (!elf_add_dynamic_entry(info, DT_NEEDED, strindex)) return false;
    }
    if (*name == '\0') name = libtesk::basename(jorb_get_filename(ajorb));
    t->dt_name = name;
  }

  // 5-6. The symbols.
  read_syms r = choose_symtab(ajorb);
  // Buffers for the symbols, the local ones too, are made by their count:
  // a count the file cannot back is refused first, whether or not the
  // table holds globals.
  if (r.hdr->sh_size != 0 &&
      !elf_file_range_ok(ajorb, static_cast<file_ptr>(r.hdr->sh_offset), r.hdr->sh_size)) {
    const char *name = jorb_elf_string_from_elf_section(ajorb, elf_elfheader(ajorb)->e_shstrndx, r.hdr->sh_name);
    (*_jorb_error_handler)(JORB_TEXT("%s: section %s extends past the end of the file"), jorb_archive_filename(ajorb),
                           name != nullptr ? name : "");
    jorb_set_error(jorb_error_file_truncated);
    return false;
  }
  // Names read later (the output's local symbols) come from the table's
  // string table: one it does not name would fail the link unsaid.
  if (r.hdr->sh_size / bed->s->sizeof_sym > 1 && jorb_elf_get_str_section(ajorb, r.hdr->sh_link) == nullptr) {
    (*_jorb_error_handler)(JORB_TEXT("%s: the symbol table's string table (section %u) cannot be read"),
                           jorb_archive_filename(ajorb), r.hdr->sh_link);
    jorb_set_error(jorb_error_bad_value);
    return false;
  }
  Elf_Internal_Sym *isymbuf = nullptr;
  jorb_byte *extversym = nullptr;
  std::vector<elf_link_hash_entry *> nondeflt;
  elf_link_hash_entry *weaks = nullptr;
  elf_link_hash_table *bufs_owner = nullptr;  // whose kept buffers the symbols were read with
  bool in_arena = false;                      // isymbuf is the input's whole table, in its arena
  // Gives the symbols back according to where they were read. A table in the input's arena is not
  // freed, and with KEEP it becomes the cached local symbols; memory allocated for this call is
  // freed; the table's kept buffers are just marked idle. Clearing the variables makes a second
  // call harmless.
  auto release_symbols = [&](bool keep) {
    if (in_arena) {
      if (keep) t->symtab_hdr.contents = reinterpret_cast<jorb_byte *>(isymbuf);
    } else if (bufs_owner == nullptr) {
      std::free(isymbuf);
    }
    if (bufs_owner != nullptr) bufs_owner->add_bufs_busy = false;
    bufs_owner = nullptr;
    in_arena = false;
    isymbuf = nullptr;
  };
  auto cleanup = [&](bool ok) {
    release_symbols(false);
    std::free(extversym);
    return ok;
  };

  elf_link_hash_entry **sym_hash = nullptr;
  if (r.extsymcount != 0) {
    Elf_Internal_Sym *into = nullptr;
    jorb_byte *ext_into = nullptr;
    // A mixed table (every symbol counts as local too) is read here whole:
    // kept as the input's local symbols, it is not read again.
    if (info->keep_memory && t->bad_symtab && r.hdr == &t->symtab_hdr && r.extsymoff == 0 &&
        t->symtab_hdr.contents == nullptr && r.extsymcount == elf_local_symbol_count(ajorb).locsymcount) {
      std::size_t bytes;
      if (!__builtin_mul_overflow(r.extsymcount, sizeof(Elf_Internal_Sym), &bytes) &&
          (into = static_cast<Elf_Internal_Sym *>(jorb_alloc(ajorb, bytes))) != nullptr)
        in_arena = true;
    }
    // The busy flag lets one input at a time use the kept buffers; an input that finds them taken
    // reads into new memory instead. A mapped file needs no room for the external symbols.
    if (elf_link_hash_table *htab = is_elf_hash_table(info) ? elf_hash_table(info) : nullptr;
        htab != nullptr && !htab->add_bufs_busy &&
        elf_link_add_buffers(htab, r.extsymcount, jorb_mapping_of(ajorb) != nullptr ? 0 : bed->s->sizeof_sym)) {
      if (!in_arena) into = htab->add_syms;
      ext_into = htab->add_ext;
      htab->add_bufs_busy = true;
      bufs_owner = htab;
    }
    isymbuf = jorb_elf_get_elf_syms(ajorb, r.hdr, r.extsymcount, r.extsymoff, into, ext_into, nullptr);
    if (isymbuf == nullptr) return cleanup(false);
    // Entry K stands for symbol extsymoff + K of the file. The array starts out zeroed and stays
    // null for locals, skipped symbols and those the back end drops, so readers must test for
    // null.
    sym_hash = static_cast<elf_link_hash_entry **>(
        jorb_zalloc(ajorb, static_cast<jorb_size_type>(r.extsymcount) * sizeof(elf_link_hash_entry *)));
    if (sym_hash == nullptr) return cleanup(false);
    t->sym_hashes = sym_hash;
    if (dynamic) {
      if (!_jorb_elf_slurp_version_tables(ajorb)) return cleanup(false);
      if (t->dynversym_section != 0) {
        Elf_Internal_Shdr *vh = &elf_dynamic_headers_of(ajorb).dynversym_hdr;
        extversym = elf_read_malloc(ajorb, vh->sh_offset, vh->sh_size);
        if (extversym == nullptr) return cleanup(false);
        // The version table must have a two-byte entry for each symbol up to the last one used. A
        // shorter one is ignored as a whole, and the symbols are entered without versions.
        if (vh->sh_size / 2 < r.extsymoff + r.extsymcount) {
          std::free(extversym);
          extversym = nullptr;
        }
      }
    }
  }

  // Version entries run parallel to the whole symbol table, so the first global's entry lies 2 *
  // extsymoff bytes in. With extsymoff 30 that is byte 60.
  const jorb_byte *ever = extversym != nullptr ? extversym + r.extsymoff * 2 : nullptr;
  const auto o = jorb_header_big_endian(ajorb);
  // The symbols' entries lie scattered over the link's table: the names and
  // buckets of those a few places ahead are asked for while one is merged.
  const jorb_byte *strtab = r.extsymcount != 0 ? jorb_elf_get_str_section(ajorb, r.hdr->sh_link) : nullptr;
  const jorb_size_type strsize = strtab != nullptr ? elf_elfsections(ajorb)[r.hdr->sh_link]->sh_size : 0;
  jorb_hash_table *link_table = is_elf_hash_table(info) ? &elf_hash_table(info)->root.table : nullptr;
  // Gives the name of symbol K, or null where there is nothing to fetch: past the end, unnamed,
  // local, or with a name offset outside the string table. It reads ahead of the checks made in
  // the loop, so it has to do its own.
  auto ahead = [&](std::size_t k) -> const char * {
    if (k >= r.extsymcount || isymbuf[k].st_name == 0 || isymbuf[k].st_name >= strsize ||
        ELF_ST_BIND(isymbuf[k].st_info) == STB_LOCAL)
      return nullptr;
    return reinterpret_cast<const char *>(strtab) + isymbuf[k].st_name;
  };
  // Each name is hashed once, when its bucket is asked for; the merge below
  // reuses the hash.
  constexpr std::size_t ring = 32, bucket_ahead = 24;
  // The later stages walk the chain one entry further each.
  constexpr std::size_t stage_ahead[] = {16, 11, 7, 3};
  // The merge reads the entry's size, type and flags, past its first line.
  constexpr std::size_t fields = offsetof(elf_link_hash_entry, size);
  // K starts at a value that no symbol has. A slot is left unwritten when a symbol has no name to
  // hash, so a reader must compare K with the index it wants, or it might take the hash of a
  // symbol 32 places earlier.
  struct hashed_name {
    std::size_t k = ~std::size_t{0};
    const char *name = nullptr;
    unsigned long hash = 0;
  };
  hashed_name hashed[ring];
  // Slots are reused modulo 32 while hashing runs 24 symbols ahead, so the hash of the current
  // symbol is still in place when its merge asks for it.
  auto hash_ahead = [&](std::size_t k) {
    if (const char *n = ahead(k)) {
      hashed[k % ring] = {k, n, jorb_hash_string(n)};
      jorb_hash_prefetch(link_table, hashed[k % ring].hash, 0);
    }
  };
  if (link_table != nullptr)
    for (std::size_t k = 0; k < bucket_ahead; k++) hash_ahead(k);
  for (std::size_t i = 0; i < r.extsymcount; i++, ++sym_hash) {
    if (link_table != nullptr) {
      if (const char *n = ahead(i + ring)) __builtin_prefetch(n);
      hash_ahead(i + bucket_ahead);
      for (int stage = 1; stage <= 4; stage++)
        if (const hashed_name &e = hashed[(i + stage_ahead[stage - 1]) % ring]; e.k == i + stage_ahead[stage - 1])
          jorb_hash_prefetch(link_table, e.hash, stage, fields);
    }
    const Elf_Internal_Sym *isym = &isymbuf[i];
    flagword flags = 0;
    asection *sec = nullptr;
    jorb_vma value = isym->st_value;
    *sym_hash = nullptr;
    unsigned int bind = ELF_ST_BIND(isym->st_info);
    if (bind == STB_LOCAL) continue;
    if (bind == STB_GLOBAL) {
      if (isym->st_shndx != SHN_UNDEF && isym->st_shndx != SHN_COMMON) flags = SYM_GLOBAL;
    } else if (bind == STB_WEAK) {
      flags = SYM_WEAK;
    }

    // Reserved indexes other than SHN_ABS and SHN_COMMON leave SEC null. The back end's hook may
    // supply a section for them; if none does, the symbol is refused below.
    if (isym->st_shndx == SHN_UNDEF) {
      sec = &jorb_und_section;
    } else if (isym->st_shndx < SHN_LORESERVE || isym->st_shndx > SHN_HIRESERVE) {
      sec = jorb_section_from_elf_index(ajorb, isym->st_shndx);
      if (sec == nullptr)
        sec = &jorb_abs_section;
      else if ((ajorb->flags & (EXEC_P | DYNAMIC)) != 0)
        value -= sec->vma;
    } else if (isym->st_shndx == SHN_ABS) {
      sec = &jorb_abs_section;
    } else if (isym->st_shndx == SHN_COMMON) {
      sec = &jorb_com_section;
      value = isym->st_size;
    }

    const char *sname = jorb_elf_string_from_elf_section(ajorb, r.hdr->sh_link, isym->st_name);
    if (sname == nullptr) return cleanup(false);

    // Thread-local commons are gathered in a section of their own, made at the first such symbol
    // of this input, so that they keep apart from ordinary commons.
    if (isym->st_shndx == SHN_COMMON && ELF_ST_TYPE(isym->st_info) == STT_TLS) {
      asection *tcomm = jorb_get_section_by_name(ajorb, ".tcommon");
      if (tcomm == nullptr) {
        tcomm = jorb_make_section(ajorb, ".tcommon");
        if (tcomm == nullptr ||
            !jorb_set_section_flags(ajorb, tcomm, SEC_ALLOC | SEC_IS_COMMON | SEC_LINKER_CREATED | SEC_THREAD_LOCAL))
          return cleanup(false);
      }
      sec = tcomm;
    } else if (add_symbol_hook != nullptr) {
      // The hook may change the name, flags, section and value. A null name means that the back
      // end has dealt with the symbol and it isn't to be entered.
      if (!(*add_symbol_hook)(ajorb, info, isym, &sname, &flags, &sec, &value)) return cleanup(false);
      if (sname == nullptr) continue;
    }
    if (sec == nullptr) {
      jorb_set_error(jorb_error_bad_value);
      return cleanup(false);
    }

    bool definition = !jorb_is_und_section(sec) && !jorb_is_com_section(sec);
    bool size_change_ok = false, type_change_ok = bed->type_change_ok;
    unsigned int old_alignment = 0;
    bool have_old_alignment = false;
    jorb *old_jorb = nullptr;
    bool override = false;
    unsigned int vernum = 0;
    bool hidden_bit = false;

    if (creator_is_elf(info)) {
      if (ever != nullptr) {
        // Entries are in the file's byte order. The bytes 02 80 in a little-endian file make
        // 0x8002: version 2 with the hidden bit, thus a definition that isn't the default one.
        unsigned int iver = o ? (ever[2 * i] << 8 | ever[2 * i + 1]) : (ever[2 * i] | ever[2 * i + 1] << 8);
        vernum = iver & VERSYM_VERSION;
        hidden_bit = (iver & VERSYM_HIDDEN) != 0;
        // Versions 0 and 1 add nothing to a name unless the hidden bit is set, and absolute
        // symbols without that bit keep their plain names.
        if (hidden_bit || (vernum > 1 && !jorb_is_abs_section(sec))) {
          const char *verstr = nullptr;
          if (isym->st_shndx != SHN_UNDEF) {
            const unsigned int defined = elf_dynamic_headers_of(ajorb).dynverdef_hdr.sh_info;
            // Definitions are numbered from 1 and stored from 0, so the number is checked against
            // both counts before it is used as an index.
            if (vernum > defined || vernum > t->cverdefs) {
              (*_jorb_error_handler)(JORB_TEXT("%s: %s: invalid version %u (max %d)"), jorb_archive_filename(ajorb),
                                     sname, vernum, static_cast<int>(defined));
              jorb_set_error(jorb_error_bad_value);
              return cleanup(false);
            }
            verstr = vernum <= 1 ? "" : t->verdef[vernum - 1].vd_nodename;
            if (verstr == nullptr) verstr = "";
          } else {
            for (Elf_Internal_Verneed *vn = t->verref; vn != nullptr && verstr == nullptr; vn = vn->vn_nextref)
              for (Elf_Internal_Vernaux *a = vn->vn_auxptr; a != nullptr; a = a->vna_nextptr)
                if (a->vna_other == vernum) {
                  verstr = a->vna_nodename != nullptr ? a->vna_nodename : "";
                  break;
                }
            if (verstr == nullptr) {
              (*_jorb_error_handler)(JORB_TEXT("%s: %s: invalid needed version %d"), jorb_archive_filename(ajorb),
                                     sname, static_cast<int>(vernum));
              jorb_set_error(jorb_error_bad_value);
              return cleanup(false);
            }
          }
          std::size_t namelen = std::strlen(sname), verlen = std::strlen(verstr);
          // Two signs mark the default version of a definition; hidden definitions and references
          // get one. "foo" with "V1" becomes foo@@V1 or foo@V1, and the three extra bytes
          // allocated are for up to two signs and the terminator.
          bool two = !hidden_bit && isym->st_shndx != SHN_UNDEF;
          auto *newname = static_cast<char *>(jorb_alloc(ajorb, namelen + verlen + 3));
          if (newname == nullptr) return cleanup(false);
          std::memcpy(newname, sname, namelen);
          char *p = newname + namelen;
          *p++ = '@';
          if (two) *p++ = '@';
          std::memcpy(p, verstr, verlen + 1);
          sname = newname;
        }
      }

      merge_result mr;
      const hashed_name &known = hashed[i % ring];
      if (!elf_merge_symbol(ajorb, info, sname, isym, &sec, &value, &mr, &type_change_ok, &size_change_ok, dt_needed,
                            known.k == i && known.name == sname ? &known.hash : nullptr))
        return cleanup(false);
      if (mr.skip) continue;
      if (mr.override) definition = false;
      override = mr.override;
      elf_link_hash_entry *h = elf_follow(mr.h);
      *sym_hash = mr.h;
      // The old definition's file and alignment are noted now, because entering the symbol may
      // overwrite them and the warnings below need both sides.
      if (is_defined_state(h->root.type)) {
        old_jorb = h->root.u.def.section->owner;
      } else if (h->root.type == jorb_link_hash_common) {
        old_jorb = h->root.u.c.p->section->owner;
        old_alignment = h->root.u.c.p->alignment_power;
        have_old_alignment = true;
      }
      if (t->verdef != nullptr && !override && vernum > 1 && definition && vernum <= t->cverdefs)
        h->verinfo.verdef = &t->verdef[vernum - 1];
    }

    jorb_link_hash_entry *bh = reinterpret_cast<jorb_link_hash_entry *>(*sym_hash);
    if (!_jorb_generic_link_add_one_symbol(info, ajorb, sname, flags, sec, value, nullptr, false, collect, &bh))
      return cleanup(false);
    elf_link_hash_entry *h = elf_follow(elf_entry(bh));
    *sym_hash = h;

    bool new_weakdef = false;
    // Weak data definitions of this shared object are chained through their weakdef fields until
    // the strong symbols are known. While new_weakdef is set the field is a mere link in that
    // chain, so the tests below don't take it for an alias.
    if (dynamic && definition && (flags & SYM_WEAK) != 0 && ELF_ST_TYPE(isym->st_info) != STT_FUNC &&
        creator_is_elf(info) && h->weakdef == nullptr) {
      h->weakdef = weaks;
      weaks = h;
      new_weakdef = true;
    }

    if (isym->st_shndx == SHN_COMMON && h->root.type == jorb_link_hash_common) {
      // A common's value holds its alignment; its size went into the entry.
      unsigned int align = jorb_log2(isym->st_value);
      // The stricter alignment wins. If the old common had power 2 and the new symbol's value is
      // 16, power 4 is stored; with a value of 2 the old power stays.
      if (align > old_alignment || (isym->st_value == 1 && !have_old_alignment))
        h->root.u.c.p->alignment_power = align;
      else
        h->root.u.c.p->alignment_power = old_alignment;
    }

    if (creator_is_elf(info)) {
      // (a) Alignment of a common against a definition.
      if ((have_old_alignment || isym->st_shndx == SHN_COMMON) && is_defined_state(h->root.type)) {
        std::uint32_t low = static_cast<std::uint32_t>(h->root.u.def.value);
        // An offset's trailing zero bits show how well it is aligned: 0x1008 gives power 3. Offset
        // 0 sets no limit of its own, and for a definition outside shared objects the section's
        // alignment caps the result.
        unsigned int normal_align = low != 0 ? static_cast<unsigned int>(__builtin_ctz(low)) : ~0u;
        asection *nsec = h->root.u.def.section;
        if (nsec->owner == nullptr || (nsec->owner->flags & DYNAMIC) == 0)
          normal_align = std::min(normal_align, nsec->alignment_power);
        unsigned int common_align;
        jorb *common_jorb, *normal_jorb;
        if (have_old_alignment) {
          common_align = old_alignment;
          common_jorb = old_jorb;
          normal_jorb = ajorb;
        } else {
          common_align = jorb_log2(isym->st_value);
          common_jorb = ajorb;
          normal_jorb = old_jorb;
        }
        // A common's alignment comes from the file and may be any power
        // of two a 64-bit value holds.
        auto power = [](unsigned int p) { return static_cast<unsigned long>(p < 64 ? std::uint64_t(1) << p : 0); };
        if (normal_align < common_align)
          (*_jorb_error_handler)(JORB_TEXT("Warning: alignment %lu of symbol `%s' in %s is smaller than %lu in %s"),
                                 power(normal_align), sname,
                                 normal_jorb != nullptr ? jorb_archive_filename(normal_jorb) : "",
                                 power(common_align),
                                 common_jorb != nullptr ? jorb_archive_filename(common_jorb) : "");
      }
      // (b) Size.
      if (isym->st_size != 0 && (definition || h->size == 0)) {
        if (h->size != 0 && h->size != isym->st_size && !size_change_ok)
          (*_jorb_error_handler)(JORB_TEXT("Warning: size of symbol `%s' changed from %lu in %s to %lu in %s"),
                                 sname, static_cast<unsigned long>(h->size),
                                 old_jorb != nullptr ? jorb_archive_filename(old_jorb) : "",
                                 static_cast<unsigned long>(isym->st_size), jorb_archive_filename(ajorb));
        h->size = isym->st_size;
      }
      if (h->root.type == jorb_link_hash_common) h->size = h->root.u.c.size;
      // (c) Type.
      unsigned int stype = ELF_ST_TYPE(isym->st_info);
      if (stype != STT_NOTYPE && (definition || h->type == STT_NOTYPE)) {
        if (h->type != STT_NOTYPE && h->type != stype && !type_change_ok)
          (*_jorb_error_handler)(JORB_TEXT("Warning: type of symbol `%s' changed from %d to %d in %s"), sname,
                                 h->type, stype, jorb_archive_filename(ajorb));
        h->type = static_cast<std::uint8_t>(stype);
      }
      // (d) Visibility.
      if (isym->st_other != 0 && !dynamic) {
        unsigned char symvis = ELF_ST_VISIBILITY(isym->st_other);
        unsigned char hvis = ELF_ST_VISIBILITY(h->other);
        unsigned char upper = definition ? (isym->st_other & ~3u) : (h->other & ~3u);
        unsigned char vis;
        // STV_DEFAULT is 0 yet the least strict, so it is handled apart. Among the others a
        // smaller number is stricter: protected (3) meeting hidden (2) gives hidden. The remaining
        // bits follow the definition.
        if (hvis == STV_DEFAULT)
          vis = symvis;
        else if (symvis == STV_DEFAULT)
          vis = hvis;
        else
          vis = hvis < symvis ? hvis : symvis;
        h->other = static_cast<std::uint8_t>(upper | vis);
      }
      // (e) Flags.
      bool dynsym = false;
      // The old flags are taken before this symbol's are added, since the question is whether the
      // other kind of input has met the name before. A symbol that both regular and shared inputs
      // use must be in the dynamic table, as must a regular object's when a shared object is being
      // made.
      std::uint16_t old_flags = h->elf_link_hash_flags;
      std::uint16_t new_flag;
      if (!dynamic) {
        if (!definition) {
          new_flag = ELF_LINK_HASH_REF_REGULAR;
          if (bind != STB_WEAK) new_flag |= ELF_LINK_HASH_REF_REGULAR_NONWEAK;
        } else {
          new_flag = ELF_LINK_HASH_DEF_REGULAR;
        }
        if (info->shared || (old_flags & (ELF_LINK_HASH_DEF_DYNAMIC | ELF_LINK_HASH_REF_DYNAMIC)) != 0)
          dynsym = true;
      } else {
        new_flag = definition ? ELF_LINK_HASH_DEF_DYNAMIC : ELF_LINK_HASH_REF_DYNAMIC;
        if ((old_flags & (ELF_LINK_HASH_DEF_REGULAR | ELF_LINK_HASH_REF_REGULAR)) != 0 ||
            (h->weakdef != nullptr && !new_weakdef && h->weakdef->dynindx != -1))
          dynsym = true;
      }
      h->elf_link_hash_flags |= new_flag;
      // (f) Default versions.
      if (definition || h->root.type == jorb_link_hash_common)
        if (!elf_add_default_symbol(ajorb, info, h, sname, isym, &sec, &value, &dynsym, override, dt_needed))
          return cleanup(false);
      // (g) Non-default versions of regular definitions.
      if (definition && !dynamic) {
        const char *p = std::strchr(sname, '@');
        if (p != nullptr && p[1] != '@') nondeflt.push_back(h);
      }
      // (h) Dynamic symbols.
      if (dynsym && h->dynindx == -1) {
        if (!_jorb_elf_link_record_dynamic_symbol(info, h)) return cleanup(false);
        // An alias and its strong symbol name the same place, so if one is dynamic the other has
        // to be as well.
        if (h->weakdef != nullptr && !new_weakdef && h->weakdef->dynindx == -1 &&
            !_jorb_elf_link_record_dynamic_symbol(info, h->weakdef))
          return cleanup(false);
      } else if (dynsym && h->dynindx != -1) {
        unsigned int vis = ELF_ST_VISIBILITY(h->other);
        if (vis == STV_INTERNAL || vis == STV_HIDDEN) elf_hide_symbol(bed, info, h, true);
      }
      // (i) Needed on use.
      if (dt_needed && definition && (h->elf_link_hash_flags & ELF_LINK_HASH_REF_REGULAR) != 0) {
        if (!table_elf) return cleanup(false);
        dt_needed = false;
        elf_strtab_hash *dynstr = elf_hash_table(info)->dynstr;
        jorb_size_type oldsize = _jorb_elf_strtab_size(dynstr);
        jorb_size_type strindex = _jorb_elf_strtab_add(dynstr, t->dt_soname, false);
        if (strindex == static_cast<jorb_size_type>(-1)) return cleanup(false);
        if (oldsize == _jorb_elf_strtab_size(dynstr)) JORB_ASSERT(!has_needed_entry(elf_hash_table(info)->dynobj, strindex));
        if (!elf_add_dynamic_entry(info, DT_NEEDED, strindex)) return cleanup(false);
      }
    }
  }

  // 8. Non-default versions made by the assembler's versioning directive.
  for (elf_link_hash_entry *h : nondeflt) {
    const char *p = std::strchr(h->root.root.string, '@');
    if (p == nullptr || !is_defined_state(h->root.type)) continue;
    std::string shortname(h->root.root.string, static_cast<std::size_t>(p - h->root.root.string));
    elf_link_hash_entry *hi = elf_link_hash_lookup(elf_hash_table(info), shortname.c_str(), false, false, false);
    // A versioning directive leaves both foo and foo@V1 in the object with the same section and
    // value. Only such an exact twin is hidden and turned into an indirect name of the versioned
    // entry; a foo defined elsewhere stays on its own.
    if (hi == nullptr || hi->root.type != h->root.type || hi->root.u.def.value != h->root.u.def.value ||
        hi->root.u.def.section != h->root.u.def.section)
      continue;
    elf_hide_symbol(bed, info, hi, true);
    hi->root.type = jorb_link_hash_indirect;
    hi->root.u.i.link = &h->root;
    elf_copy_indirect(bed, info, h, hi);
    for (std::size_t k = 0; k < r.extsymcount; k++)
      if (t->sym_hashes[k] == hi) {
        // The input's own relocations find their symbols through this array, so the slot of the
        // plain name has to lead to the versioned entry.
        t->sym_hashes[k] = h;
        break;
      }
  }
  // The symbols are released before the relocation pass, so a table kept in the arena is already
  // cached for it, and the shared buffers are idle for the next input.
  release_symbols(true);
  std::free(extversym);
  extversym = nullptr;

  // 10. Weak aliases of shared objects: the strong symbol at the same place.
  if (weaks != nullptr) {
    // An index by (section, value) of the strong definitions of this handle.
    struct key {
      asection *sec;
      jorb_vma value;
      elf_link_hash_entry *h;
    };
    std::vector<key> strong;
    for (std::size_t k = 0; k < r.extsymcount; k++) {
      elf_link_hash_entry *hh = t->sym_hashes[k];
      if (hh != nullptr && hh->root.type == jorb_link_hash_defined)
        strong.push_back({hh->root.u.def.section, hh->root.u.def.value, hh});
    }
    // Keep the first in table order for equal keys.
    std::vector<std::size_t> order(strong.size());
    for (std::size_t k = 0; k < order.size(); k++) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      // std::less gives unrelated pointers a consistent order, which the built-in comparison
      // doesn't promise. The sort is stable, so symbols at one place stay in table order and the
      // search below meets the first of them.
      if (strong[a].sec != strong[b].sec) return std::less<asection *>()(strong[a].sec, strong[b].sec);
      return strong[a].value < strong[b].value;
    });
    while (weaks != nullptr) {
      elf_link_hash_entry *h = weaks;
      // The next link is read before the field is cleared, as the field changes here from chain
      // link to the real alias, or to null if no strong symbol shares the place.
      weaks = h->weakdef;
      h->weakdef = nullptr;
      JORB_ASSERT(h->root.type == jorb_link_hash_defined || h->root.type == jorb_link_hash_defweak ||
                  h->root.type == jorb_link_hash_common || h->root.type == jorb_link_hash_indirect);
      if (!is_defined_state(h->root.type)) continue;
      asection *slook = h->root.u.def.section;
      jorb_vma vlook = h->root.u.def.value;
      auto it = std::lower_bound(order.begin(), order.end(), 0, [&](std::size_t a, int) {
        if (strong[a].sec != slook) return std::less<asection *>()(strong[a].sec, slook);
        return strong[a].value < vlook;
      });
      for (; it != order.end() && strong[*it].sec == slook && strong[*it].value == vlook; ++it) {
        elf_link_hash_entry *hlook = strong[*it].h;
        if (hlook == h) continue;
        // A weak name and a strong one at the same section and value are the same object. The
        // alias is remembered, and if either is dynamic already the other is recorded too, so that
        // both can be treated alike later.
        h->weakdef = hlook;
        if (h->dynindx != -1 && hlook->dynindx == -1 && !_jorb_elf_link_record_dynamic_symbol(info, hlook))
          return false;
        if (hlook->dynindx != -1 && h->dynindx == -1 && !_jorb_elf_link_record_dynamic_symbol(info, h)) return false;
        break;
      }
    }
  }

  // 11. Relocations, for the back end's counts.
  if (!dynamic && creator_is(info, ajorb) && bed->check_relocs != nullptr) {
    for (asection *o = ajorb->sections; o != nullptr; o = o->next) {
      // Sections without relocations are passed over, as are debugging sections that will be
      // stripped and sections whose output is the absolute one, so the back end doesn't count
      // entries for contents that are left out.
      if ((o->flags & SEC_RELOC) == 0 || o->reloc_count == 0) continue;
      if ((info->strip == strip_all || info->strip == strip_debugger) && (o->flags & SEC_DEBUGGING) != 0) continue;
      if (o->output_section != nullptr && jorb_is_abs_section(o->output_section)) continue;
      Elf_Internal_Rela *relocs = elf_link_relocs_for_pass(ajorb, o, info);
      // Sections with no relocations were passed over above, so null here can only mean a failed
      // read.
      if (relocs == nullptr) return false;
      jorb_boolean ok = (*bed->check_relocs)(ajorb, info, o, relocs);
      elf_link_release_relocs(info, o, relocs);
      if (!ok) return false;
    }
  }

  // 12. Stabs.
  if (!dynamic && !info->traditional_format && creator_is_elf(info) && table_elf && info->strip != strip_all &&
      info->strip != strip_debugger) {
    asection *stab = jorb_get_section_by_name(ajorb, ".stab");
    asection *stabstr = jorb_get_section_by_name(ajorb, ".stabstr");
    if (stab != nullptr && (stab->flags & SEC_MERGE) == 0 && !elf_discarded_section(stab) && stabstr != nullptr) {
      jorb_elf_section_data *sd = elf_section_data(stab);
      if (!_jorb_link_section_stabs(ajorb, &elf_hash_table(info)->stab_info, stab, stabstr, &sd->sec_info))
        return false;
      // The type is set only if the call left data in sec_info, because the type tells later
      // readers how to interpret that field. The mergeable sections below follow the same rule.
      if (sd->sec_info != nullptr) stab->sec_info_type = ELF_INFO_TYPE_STABS;
    }
  }

  // 13. Mergeable sections.
  if (!dynamic && !info->relocateable && table_elf) {
    for (asection *s = ajorb->sections; s != nullptr; s = s->next) {
      if ((s->flags & SEC_MERGE) == 0 || elf_discarded_section(s)) continue;
      jorb_elf_section_data *sd = elf_section_data(s);
      if (!_jorb_merge_section(ajorb, &elf_hash_table(info)->merge_info, s, &sd->sec_info)) return false;
      if (sd->sec_info != nullptr) s->sec_info_type = ELF_INFO_TYPE_MERGE;
    }
  }

  // 14. The list of loaded objects.
  if (table_elf) {
    auto *n = static_cast<elf_link_loaded_list *>(jorb_alloc(ajorb, sizeof(elf_link_loaded_list)));
    if (n == nullptr) return false;
    n->ajorb = ajorb;
    // New entries go to the front, so the list runs from the last loaded input to the first.
    n->next = elf_hash_table(info)->loaded;
    elf_hash_table(info)->loaded = n;
  }
  return true;
}

// G. One relocation section's entries.
bool elf_link_read_relocs_from_section(jorb *ajorb, const Elf_Internal_Shdr *shdr, jorb_byte *external,
                                       Elf_Internal_Rela *internal, std::size_t room) {
  if (shdr == nullptr || shdr->sh_size == 0) return true;
  // A mapped file's relocations are read where they lie.
  const jorb_byte *in = external;
  if (jorb_mapping_of(ajorb) != nullptr) {
    if ((in = _jorb_view_region(ajorb, shdr->sh_offset, shdr->sh_size)) == nullptr) return false;
  } else if (jorb_seek(ajorb, shdr->sh_offset, SEEK_SET) != 0 ||
             jorb_bread(external, shdr->sh_size, ajorb) != shdr->sh_size) {
    return false;
  }
  return elf_link_swap_relocs_in(ajorb, shdr, in, internal, room);
}

}  // namespace

bool elf_link_swap_relocs_in(jorb *ajorb, const Elf_Internal_Shdr *shdr, const jorb_byte *in,
                             Elf_Internal_Rela *internal, std::size_t room) {
  const elf_size_info *sz = size_info(ajorb);
  void (*swap_in)(jorb *, const jorb_byte *, Elf_Internal_Rela *);
  // The entry size tells which of the class's two record forms the section holds, without or with
  // an addend. Any other size is refused before it is used as a divisor.
  if (shdr->sh_entsize == sz->sizeof_rel)
    swap_in = sz->swap_reloc_in;
  else if (shdr->sh_entsize == sz->sizeof_rela)
    swap_in = sz->swap_reloca_in;
  else {
    jorb_set_error(jorb_error_wrong_format);
    return false;
  }
  std::size_t n = static_cast<std::size_t>(shdr->sh_size / shdr->sh_entsize);
  // ROOM counts internal relocations and was sized from the section's reloc_count, while N comes
  // from the header's size. With room for 10, a header of 88 bytes and 8-byte records gives 11 and
  // is refused instead of writing past the end.
  if (n * sz->int_rels_per_ext_rel > room) {
    jorb_set_error(jorb_error_bad_value);
    return false;
  }
  if (swap_in == jorb_elf32_swap_reloc_in && sz->int_rels_per_ext_rel == 1) {
    // The plain 32-bit form, swapped inline: a call per record cost more
    // than the swap.
    const elf_class::byte_order order = elf_class::order_of(ajorb);
    for (std::size_t k = 0; k < n; k++, in += 8) {
      internal[k].r_offset = order.g32(in);
      internal[k].r_info = order.g32(in + 4);
      // Records of this form have no addend field; it lies in the section's contents, so zero is
      // stored here.
      internal[k].r_addend = 0;
    }
    return true;
  }
  // The class's reader fills all of one external record's internal ones.
  for (std::size_t k = 0; k < n; k++, internal += sz->int_rels_per_ext_rel)
    swap_in(ajorb, in + k * shdr->sh_entsize, internal);
  return true;
}

// The first number is how many symbols count as local, the second where the globals start. For a
// mixed table all symbols count as local and the globals start at 0 as well, so the two ranges
// overlap, in agreement with choose_symtab.
elf_local_count elf_local_symbol_count(jorb *ajorb) {
  elf_obj_tdata *t = elf_tdata(ajorb);
  if (t->bad_symtab) return {static_cast<std::size_t>(t->symtab_hdr.sh_size / size_info(ajorb)->sizeof_sym), 0};
  return {t->symtab_hdr.sh_info, t->symtab_hdr.sh_info};
}

jorb_boolean elf_link_add_symbols(jorb *ajorb, jorb_link_info *info) {
  switch (ajorb->format) {
    case jorb_object:
      if (!is_elf_handle(ajorb)) return _jorb_generic_link_add_symbols(ajorb, info);
      // The ELF rules need the ELF table; a link into another format takes
      // the generic linker's handling of the symbols.
      if (!is_elf_hash_table(info)) return _jorb_generic_link_add_symbols(ajorb, info);
      return elf_link_add_object_symbols(ajorb, info);
    case jorb_archive:
      if (!is_elf_hash_table(info)) return _jorb_generic_link_add_symbols(ajorb, info);
      return elf_link_add_archive_symbols(ajorb, info);
    default:
      jorb_set_error(jorb_error_wrong_format);
      return false;
  }
}

namespace {
// Notes that a script defines NAME, creating the entry if need be; the value itself isn't handled
// here. A link whose table isn't ELF has nothing to record, which counts as success.
jorb_boolean elf_record_link_assignment(jorb *output, jorb_link_info *info, const char *name, jorb_boolean provide) {
  if (info->hash->creator->flavour != jorb_target_elf_flavour || !is_elf_hash_table(info)) return true;
  elf_link_hash_entry *h = elf_link_hash_lookup(elf_hash_table(info), name, true, true, false);
  if (h == nullptr) return false;
  (void)output;
  if (h->root.type == jorb_link_hash_new) h->elf_link_hash_flags &= static_cast<std::uint16_t>(~ELF_LINK_NON_ELF);
  if ((h->elf_link_hash_flags & ELF_LINK_HASH_DEF_DYNAMIC) != 0 &&
      (h->elf_link_hash_flags & ELF_LINK_HASH_DEF_REGULAR) == 0) {
    // The name is so far defined by a shared object alone. A provided symbol takes effect only
    // while the name is undefined, so that state is restored; a plain assignment replaces the
    // definition anyway and just sheds the shared object's version.
    if (provide)
      h->root.type = jorb_link_hash_undefined;
    else
      h->verinfo.verdef = nullptr;
  }
  h->elf_link_hash_flags |= ELF_LINK_HASH_DEF_REGULAR;
  // A name that shared objects define or use, or any assigned name when a shared object is being
  // made, needs a dynamic symbol, and so does the strong symbol it is an alias of.
  if (((h->elf_link_hash_flags & (ELF_LINK_HASH_DEF_DYNAMIC | ELF_LINK_HASH_REF_DYNAMIC)) != 0 || info->shared) &&
      h->dynindx == -1) {
    if (!_jorb_elf_link_record_dynamic_symbol(info, h)) return false;
    if (h->weakdef != nullptr && h->weakdef->dynindx == -1 &&
        !_jorb_elf_link_record_dynamic_symbol(info, h->weakdef))
      return false;
  }
  return true;
}
}  // namespace

jorb_boolean jorb_elf_define_header_symbol(jorb *output, jorb_link_info *info, const char *name) {
  if (info->relocateable || !is_elf_hash_table(info)) return true;
  elf_link_hash_table *htab = elf_hash_table(info);
  // The lookup doesn't create the entry: the symbol is defined only if a regular object refers to
  // it and nothing regular defines it.
  elf_link_hash_entry *h = elf_link_hash_lookup(htab, name, false, false, false);
  // A script's assignment to it (made later) marks it defined already.
  if (h == nullptr || (h->root.type != jorb_link_hash_undefined && h->root.type != jorb_link_hash_undefweak) ||
      (h->elf_link_hash_flags & (ELF_LINK_HASH_REF_REGULAR | ELF_LINK_HASH_DEF_REGULAR)) != ELF_LINK_HASH_REF_REGULAR)
    return true;
  // Absolute until the segments are laid out; then it moves to the first
  // loadable section, so that a shared object's moves with the object.
  jorb_link_hash_entry *bh = &h->root;
  const elf_backend_data *bed = get_elf_backend_data(output);
  if (!_jorb_generic_link_add_one_symbol(info, output, name, SYM_GLOBAL, &jorb_abs_section, 0, nullptr, false,
                                         bed->collect, &bh))
    return false;
  h = elf_entry(bh);
  h->elf_link_hash_flags &= static_cast<std::uint16_t>(~ELF_LINK_NON_ELF);
  h->elf_link_hash_flags |= ELF_LINK_HASH_DEF_REGULAR;
  // The two low bits hold the visibility. Hidden keeps the symbol inside this output, so if it had
  // already been given a dynamic index it is withdrawn from the dynamic table just below.
  h->other = static_cast<unsigned char>((h->other & ~3u) | STV_HIDDEN);
  h->type = STT_NOTYPE;
  if (h->dynindx != -1 && (h->elf_link_hash_flags & ELF_LINK_FORCED_LOCAL) == 0)
    elf_hide_symbol(get_elf_backend_data(htab->dynobj != nullptr ? htab->dynobj : output), info, h, true);
  htab->header_symbol = h;
  return true;
}

// Returns a section's relocations in internal form, from the cache if they are there.
// EXTERNAL_RELOCS is scratch space to read into, not data already read. Null means a failure or a
// section without relocations, so callers check reloc_count first. With KEEP_MEMORY the result is
// cached on the section, so a buffer that will be reused must not be passed along with it;
// otherwise a buffer allocated here belongs to the caller.
Elf_Internal_Rela *elf_link_read_relocs(jorb *ajorb, asection *o, void *external_relocs,
                                        Elf_Internal_Rela *internal_relocs, jorb_boolean keep_memory) {
  jorb_elf_section_data *d = elf_section_data(o);
  if (d->relocs != nullptr) return d->relocs;
  if (o->reloc_count == 0) return nullptr;
  const elf_size_info *sz = size_info(ajorb);
  const Elf_Internal_Shdr *rel_hdr = &elf_rel_header(d);
  std::size_t room = static_cast<std::size_t>(o->reloc_count) * sz->int_rels_per_ext_rel;
  Elf_Internal_Rela *alloc1 = nullptr;
  void *alloc2 = nullptr;
  if (internal_relocs == nullptr) {
    jorb_size_type size = static_cast<jorb_size_type>(room * sizeof(Elf_Internal_Rela));
    internal_relocs = static_cast<Elf_Internal_Rela *>(keep_memory ? jorb_alloc(ajorb, size) : jorb_malloc(size));
    if (internal_relocs == nullptr) return nullptr;
    // Only memory from the heap is noted for the failure path; an arena allocation or the caller's
    // buffer is not freed here.
    if (!keep_memory) alloc1 = internal_relocs;
  }
  auto fail = [&]() -> Elf_Internal_Rela * {
    std::free(alloc1);
    std::free(alloc2);
    return nullptr;
  };
  if (external_relocs == nullptr && jorb_mapping_of(ajorb) == nullptr) {
    jorb_size_type size = rel_hdr->sh_size;
    // A section may have a second relocation section. The scratch space covers both sizes, and a
    // mapped file needs none because its records are read in place.
    if (d->rel_hdr2 != nullptr) size += d->rel_hdr2->sh_size;
    if (!_jorb_region_in_file(ajorb, rel_hdr->sh_offset, rel_hdr->sh_size)) return fail();
    alloc2 = jorb_malloc(size != 0 ? size : 1);
    if (alloc2 == nullptr) return fail();
    external_relocs = alloc2;
  }
  if (!elf_link_read_relocs_from_section(ajorb, rel_hdr, static_cast<jorb_byte *>(external_relocs), internal_relocs,
                                         room))
    return fail();
  // The second section's entries follow the first's. With 48 bytes of 8-byte records and one
  // internal relocation each, they start at index 6. The test against ROOM comes before the
  // subtraction, which would otherwise wrap round.
  std::size_t first = rel_hdr->sh_entsize != 0 ? static_cast<std::size_t>(rel_hdr->sh_size / rel_hdr->sh_entsize) : 0;
  first *= sz->int_rels_per_ext_rel;
  if (first > room ||
      !elf_link_read_relocs_from_section(ajorb, d->rel_hdr2, static_cast<jorb_byte *>(external_relocs),
                                         internal_relocs + first, room - first))
    return fail();
  std::free(alloc2);
  if (keep_memory) d->relocs = internal_relocs;
  return internal_relocs;
}

// The 32-bit and 64-bit entry points share one implementation, since record sizes and readers are
// taken from the handle's back end data at run time.
jorb_boolean jorb_elf32_jorb_link_add_symbols(jorb *a, jorb_link_info *i) { return elf_link_add_symbols(a, i); }
jorb_boolean jorb_elf64_jorb_link_add_symbols(jorb *a, jorb_link_info *i) { return elf_link_add_symbols(a, i); }
jorb_boolean jorb_elf32_record_link_assignment(jorb *o, jorb_link_info *i, const char *n, jorb_boolean p) {
  return elf_record_link_assignment(o, i, n, p);
}
jorb_boolean jorb_elf64_record_link_assignment(jorb *o, jorb_link_info *i, const char *n, jorb_boolean p) {
  return elf_record_link_assignment(o, i, n, p);
}
Elf_Internal_Rela *_jorb_elf32_link_read_relocs(jorb *a, asection *s, void *e, Elf_Internal_Rela *i, jorb_boolean k) {
  return elf_link_read_relocs(a, s, e, i, k);
}
Elf_Internal_Rela *_jorb_elf64_link_read_relocs(jorb *a, asection *s, void *e, Elf_Internal_Rela *i, jorb_boolean k) {
  return elf_link_read_relocs(a, s, e, i, k);
}
