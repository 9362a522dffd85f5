// The generic final link: the output symbol table built from the inputs and
// the link hash table, output relocations for a relocatable link, and the
// link orders that fill each output section with relocated input contents,
// fill patterns and relocations.
#include "jorb/libjorb.h"
#include "jorb/link.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Only tables of the generic linker's own kind hold generic entries.
bool generic_table(const jorb_link_info *info) {
  // Callers test this before jorb_generic_entry, because the sym and written fields it gives
  // access to exist only in that kind of entry. A link without a hash table counts as not generic.
  return info->hash != nullptr && info->hash->type == jorb_link_generic_hash_table;
}

// With strip_some, a symbol without a name, or a link without a keep_hash, counts as not kept.
// Other modes pass here, and debugging symbols are judged later in output_decision.
bool kept_by_strip(const jorb_link_info *info, const char *name) {
  if (info->strip == strip_all) return false;
  if (info->strip == strip_some)
    return name != nullptr && info->keep_hash != nullptr &&
           jorb_hash_lookup(info->keep_hash, name, false, false) != nullptr;
  return true;
}

// Symbols that took part in the link, as the generic linker added them.
bool linked_symbol(const asymbol *sym) {
  // Undefined, common and indirect symbols are recognised by their section, so they count even
  // when none of these flags is set.
  return (sym->flags & (SYM_INDIRECT | SYM_WARNING | SYM_GLOBAL | SYM_CONSTRUCTOR | SYM_WEAK)) != 0 ||
         jorb_is_und_section(sym->section) || jorb_is_com_section(sym->section) ||
         jorb_is_ind_section(sym->section);
}

// The output array grows 124, 248, 496, ... entries.  It lives in the
// output handle's memory, so it goes when the handle is closed.
jorb_boolean generic_add_output_symbol(jorb *output_jorb, jorb_size_type *psymalloc, asymbol *sym) {
  // The closing null needs a slot too. With 124 symbols in an array of 124, adding the null grows
  // it to 248 entries.
  if (output_jorb->symcount >= *psymalloc) {
    jorb_size_type amt = *psymalloc == 0 ? 124 : *psymalloc * 2;
    auto bytes = jorb_checked_mul<jorb_size_type>(amt, sizeof(asymbol *));
    // Two overflows are caught: the byte count may not fit, and the doubling itself may wrap round
    // to a number no larger than before.
    if (!bytes || amt <= *psymalloc) {
      jorb_set_error(jorb_error_no_memory);
      return false;
    }
    auto *newsyms = static_cast<asymbol **>(jorb_alloc(output_jorb, *bytes));
    if (newsyms == nullptr) return false;
    // On the first call outsymbols is still null, so nothing may be copied from it.
    if (output_jorb->symcount != 0)
      std::memcpy(newsyms, output_jorb->outsymbols, output_jorb->symcount * sizeof(asymbol *));
    output_jorb->outsymbols = newsyms;
    *psymalloc = amt;
  }
  output_jorb->outsymbols[output_jorb->symcount] = sym;
  // A null closes the array without counting.
  if (sym != nullptr) ++output_jorb->symcount;
  return true;
}

// Copies the state of a link entry into a symbol. Flags are only added, never cleared, and the
// name is not touched. Indirect and warning entries change nothing, so a fresh symbol can come
// back with a null section, which the caller must deal with.
void set_symbol_from_hash(asymbol *sym, jorb_link_hash_entry *h) {
  switch (h->type) {
    default:
      JORB_FAIL();
    case jorb_link_hash_new:
      // A constructor symbol the link ignored.
      if (sym->section != nullptr) {
        JORB_ASSERT((sym->flags & SYM_CONSTRUCTOR) != 0);
      } else {
        // A fresh symbol has no section yet. It becomes an absolute constructor symbol of value 0,
        // so that later code can read its section.
        sym->flags |= SYM_CONSTRUCTOR;
        sym->section = &jorb_abs_section;
        sym->value = 0;
      }
      break;
    case jorb_link_hash_undefined:
      sym->section = &jorb_und_section;
      sym->value = 0;
      break;
    case jorb_link_hash_undefweak:
      sym->section = &jorb_und_section;
      sym->value = 0;
      sym->flags |= SYM_WEAK;
      break;
    case jorb_link_hash_defined:
      sym->section = h->u.def.section;
      sym->value = h->u.def.value;
      break;
    case jorb_link_hash_defweak:
      sym->flags |= SYM_WEAK;
      sym->section = h->u.def.section;
      sym->value = h->u.def.value;
      break;
    case jorb_link_hash_common:
      // The value of a common symbol is its size, not an address. A common section the symbol
      // already has is kept, since it may be another one than jorb_com_section.
      sym->value = h->u.c.size;
      if (sym->section == nullptr || !jorb_is_com_section(sym->section)) {
        JORB_ASSERT(sym->section == nullptr || jorb_is_und_section(sym->section));
        sym->section = &jorb_com_section;
      }
      // The allocation section is not used: the symbol stays common.
      break;
    case jorb_link_hash_indirect:
    case jorb_link_hash_warning:
      break;
  }
}

// The link entry of an input symbol that took part in the link, or null.
jorb_link_hash_entry *entry_of(jorb *output_jorb, jorb_link_info *info, asymbol *sym) {
  // The pass that added the symbols left the entry here, which saves a second lookup by name.
  if (sym->udata.p != nullptr) return static_cast<jorb_link_hash_entry *>(sym->udata.p);
  // A constructor without an entry is one the link did not take. A lookup by name could tie it to
  // an entry it has nothing to do with.
  if ((sym->flags & SYM_CONSTRUCTOR) != 0) return nullptr;
  // References use the wrapped lookup and definitions the plain one, the same split
  // _jorb_generic_link_add_one_symbol makes. With a different split, a wrapped name would lead to
  // another entry here than it did when it was added.
  if (jorb_is_und_section(sym->section))
    return jorb_wrapped_link_hash_lookup(output_jorb, info, sym->name, false, false, true);
  return jorb_link_hash_lookup(info->hash, sym->name, false, false, true);
}

// Whether a symbol of INPUT goes into the output symbol table.
bool output_decision(const jorb_link_info *info, jorb *input_jorb, asymbol *sym) {
  if (!kept_by_strip(info, sym->name)) return false;
  if ((sym->flags & (SYM_GLOBAL | SYM_WEAK)) != 0)
    // Global symbols come from the hash table, unless the input wants its
    // own in place.
    return sym->the_jorb == input_jorb && (sym->flags & SYM_NOT_AT_END) != 0;
  if (jorb_is_ind_section(sym->section)) return false;
  // Tested before the local case, so the discard setting has no say over debugging symbols; they
  // stay only when nothing is stripped.
  if ((sym->flags & SYM_DEBUGGING) != 0) return info->strip == strip_none;
  if (jorb_is_und_section(sym->section) || jorb_is_com_section(sym->section)) return false;
  if ((sym->flags & SYM_LOCAL) != 0) {
    if ((sym->flags & SYM_WARNING) != 0) return false;
    switch (info->discard) {
      case discard_none:
        return true;
      case discard_sec_merge:
        // In a final link, a local symbol of a SEC_MERGE section goes on to the label test below:
        // a local label is dropped, another local name stays. In a relocatable link, or in other
        // sections, both stay.
        if (info->relocateable || (sym->section->flags & SEC_MERGE) == 0) return true;
        [[fallthrough]];
      case discard_l:
        return !jorb_is_local_label(input_jorb, sym);
      default:
        return false;
    }
  }
  if ((sym->flags & SYM_CONSTRUCTOR) != 0) return info->strip != strip_all;
  // A symbol that is neither local, global, debugging nor a constructor
  // says nothing a symbol table could keep.
  return false;
}

// The traversal hands over plain link entries. The conversion holds because
// _jorb_generic_final_link starts the walk only when generic_table is true.
jorb_boolean write_global_symbol_trampoline(jorb_link_hash_entry *h, void *data) {
  return _jorb_generic_link_write_global_symbol(jorb_generic_entry(h), data);
}

}  // namespace

// Brings the symbols of one input up to date with the hash table, then adds those that
// output_decision accepts to the output. It relies on linker_mark being set beforehand, and must
// run before the global symbols are written, because the written marks it leaves keep a symbol
// from being output twice.
jorb_boolean _jorb_generic_link_output_symbols(jorb *output_jorb, jorb *input_jorb,
                                               jorb_link_info *info, jorb_size_type *psymalloc) {
  if (!generic_link_read_symbols(input_jorb)) return false;

  // Looks for the first section of the input that lands in the chosen output section. An input
  // with none gets no file symbol.
  if (info->create_object_symbols_section != nullptr) {
    asection *sec = input_jorb->sections;
    while (sec != nullptr && sec->output_section != info->create_object_symbols_section)
      sec = sec->next;
    if (sec != nullptr) {
      asymbol *newsym = jorb_make_empty_symbol(input_jorb);
      if (newsym == nullptr) return false;
      // The string is not copied, so the input's file name must stay valid until the output symbol
      // table has been written.
      newsym->name = input_jorb->filename;
      newsym->value = 0;
      newsym->flags = SYM_LOCAL | SYM_FILE;
      newsym->section = sec;
      // Added without asking output_decision, so the strip and discard settings do not affect the
      // file symbol.
      if (!generic_add_output_symbol(output_jorb, psymalloc, newsym)) return false;
    }
  }

  const bool generic = generic_table(info);
  asymbol **sym_ptr = jorb_get_outsymbols(input_jorb);
  asymbol **sym_end = sym_ptr + jorb_get_symcount(input_jorb);
  for (; sym_ptr < sym_end; sym_ptr++) {
    asymbol *sym = *sym_ptr;
    if (sym == nullptr || sym->section == nullptr) continue;
    jorb_link_hash_entry *h = nullptr;

    if (linked_symbol(sym)) {
      h = sym->name != nullptr ? entry_of(output_jorb, info, sym) : nullptr;
      if (h != nullptr) {
        // Puts the one symbol chosen for the entry into the input's own array. Relocations are
        // read against this array, so those of several inputs then refer to the same symbol and
        // see the same final value. The creator must match, because the chosen symbol has to be of
        // the input's own kind.
        if (generic && info->hash->creator == input_jorb->xvec &&
            jorb_generic_entry(h)->sym != nullptr)
          *sym_ptr = sym = jorb_generic_entry(h)->sym;

        // The state that counts is the one of the entry finally stood for.
        jorb_link_hash_entry *target = h;
        if (target->type == jorb_link_hash_warning || target->type == jorb_link_hash_indirect)
          target = jorb_link_hash_follow(target);
        switch (target->type) {
          case jorb_link_hash_new:
            break;
          case jorb_link_hash_undefined:
            break;
          case jorb_link_hash_undefweak:
            sym->flags |= SYM_WEAK;
            break;
          case jorb_link_hash_defined:
            // The flags set here steer output_decision below. A reference defined by another
            // input, for example, moves from the undefined section to the defining one and becomes
            // global, which leaves it to the pass over the hash table.
            sym->flags |= SYM_GLOBAL;
            sym->flags &= ~SYM_CONSTRUCTOR;
            sym->value = target->u.def.value;
            sym->section = target->u.def.section;
            break;
          case jorb_link_hash_defweak:
            sym->flags |= SYM_WEAK;
            sym->flags &= ~SYM_CONSTRUCTOR;
            sym->value = target->u.def.value;
            sym->section = target->u.def.section;
            break;
          case jorb_link_hash_common:
            sym->value = target->u.c.size;
            sym->flags |= SYM_GLOBAL;
            // A symbol already in a common section keeps it; only an undefined reference is moved
            // to the general one.
            if (!jorb_is_com_section(sym->section)) {
              JORB_ASSERT(jorb_is_und_section(sym->section));
              sym->section = &jorb_com_section;
            }
            break;
          case jorb_link_hash_indirect:
          case jorb_link_hash_warning:
            // A chain that loops: the symbol is left as it came.
            break;
          default:
            JORB_FAIL();
        }
      }
    }

    // Must come after the update above, since the decision reads the flags and section just set.
    // The section test that follows concerns only sections with contents, so symbols of a
    // zero-filled section without contents are not dropped by it.
    bool output = output_decision(info, input_jorb, sym);
    // A symbol in a section the link left out is not written.
    if ((sym->section->flags & SEC_HAS_CONTENTS) != 0 && !sym->section->linker_mark) output = false;

    if (output) {
      if (!generic_add_output_symbol(output_jorb, psymalloc, sym)) return false;
      // Keeps _jorb_generic_link_write_global_symbol from adding the same entry again.
      if (h != nullptr && generic) jorb_generic_entry(h)->written = true;
    }
  }
  return true;
}

// Called for each entry of the hash table once the inputs are done. It adds the global symbols
// that no input has placed, using the symbol remembered in the entry or making a new one.
jorb_boolean _jorb_generic_link_write_global_symbol(generic_link_hash_entry *h, void *data) {
  auto *wginfo = static_cast<generic_write_global_symbol_info *>(data);

  // A warning entry has taken the place of the real entry of the same name in the table, so the
  // walk gets to the real one through this link.
  if (h->root.type == jorb_link_hash_warning) {
    if (h->root.u.i.link == nullptr) return true;
    h = jorb_generic_entry(h->root.u.i.link);
  }
  if (h->written) return true;
  // Set before the strip test, so a stripped entry is not looked at a second time either.
  h->written = true;

  jorb_link_info *info = wginfo->info;
  if (!kept_by_strip(info, h->root.root.string)) return true;

  asymbol *sym = h->sym;
  // No symbol was remembered, as happens when the inputs are of another kind than the hash table
  // or the name came from the linker itself.
  if (sym == nullptr) {
    sym = jorb_make_empty_symbol(wginfo->output_jorb);
    if (sym == nullptr) return false;
    sym->name = h->root.root.string;
    sym->flags = 0;
  }

  set_symbol_from_hash(sym, &h->root);
  if (sym->section == nullptr) {
    // A fresh symbol for an indirect entry: it takes what its target is.
    jorb_link_hash_entry *target = jorb_link_hash_follow(&h->root);
    // The target helps only if the chain ends in a real state. If it does not, the symbol falls
    // back to undefined, so its section is never null in the output.
    if (target != &h->root && target->type != jorb_link_hash_indirect &&
        target->type != jorb_link_hash_warning)
      set_symbol_from_hash(sym, target);
    if (sym->section == nullptr) sym->section = &jorb_und_section;
  }
  // A weak entry ends up with both SYM_WEAK and SYM_GLOBAL set.
  sym->flags |= SYM_GLOBAL;

  if (!generic_add_output_symbol(wginfo->output_jorb, wginfo->psymalloc, sym)) JORB_FAIL();
  // Relocation orders against the symbol refer to this slot.
  h->sym = sym;
  return true;
}

// Runs the whole link in a fixed order: mark the used sections, write the symbols, size the
// relocation arrays, then carry out the link orders. Symbols come before orders because a
// relocation order against a symbol needs its entry written and its sym field filled in.
jorb_boolean _jorb_generic_final_link(jorb *ajorb, jorb_link_info *info) {
  // The array, the count and outsymalloc belong together: generic_add_output_symbol trusts the
  // capacity, so all three start from nothing.
  ajorb->outsymbols = nullptr;
  ajorb->symcount = 0;
  jorb_size_type outsymalloc = 0;

  // Must precede the symbol pass, which drops symbols of sections with contents that lack this
  // mark.
  for (asection *o = ajorb->sections; o != nullptr; o = o->next)
    for (jorb_link_order *p = o->link_order_head; p != nullptr; p = p->next)
      if (p->type == jorb_indirect_link_order) p->u.indirect.section->linker_mark = 1;

  for (jorb *sub = info->input_jorbs; sub != nullptr; sub = sub->link_next)
    if (!_jorb_generic_link_output_symbols(ajorb, sub, info, &outsymalloc)) return false;

  if (generic_table(info)) {
    // Passing the address of outsymalloc lets both symbol passes grow the same array.
    generic_write_global_symbol_info wginfo{info, ajorb, &outsymalloc};
    jorb_link_hash_traverse(info->hash, write_global_symbol_trampoline, &wginfo);
  }

  // Must follow the last real symbol: the null is not counted, so a symbol added later would take
  // its slot.
  if (!generic_add_output_symbol(ajorb, &outsymalloc, nullptr)) return false;

  if (info->relocateable) {
    for (asection *o = ajorb->sections; o != nullptr; o = o->next) {
      // Counts the slots the section needs: one for each relocation order plus the relocations of
      // the input sections. Two orders and inputs with 3 and 5 relocations give 10.
      jorb_size_type count = 0;
      for (jorb_link_order *p = o->link_order_head; p != nullptr; p = p->next) {
        if (p->type == jorb_section_reloc_link_order || p->type == jorb_symbol_reloc_link_order) {
          ++count;
        } else if (p->type == jorb_indirect_link_order) {
          asection *input_section = p->u.indirect.section;
          jorb *input_jorb = input_section->owner;
          if (!generic_link_read_symbols(input_jorb)) return false;
          long relsize = jorb_get_reloc_upper_bound(input_jorb, input_section);
          if (relsize < 0) return false;
          // The extra pointer keeps the request above zero bytes, so a null result can only mean
          // that memory ran out.
          auto *relocs = static_cast<arelent **>(
              jorb_malloc(static_cast<jorb_size_type>(relsize) + sizeof(arelent *)));
          if (relocs == nullptr) return false;
          long reloc_count = jorb_canonicalize_reloc(input_jorb, input_section, relocs,
                                                     jorb_get_outsymbols(input_jorb));
          // Only the count is needed here. Freeing before the error test covers both outcomes.
          std::free(relocs);
          if (reloc_count < 0) return false;
          JORB_ASSERT(static_cast<unsigned long>(reloc_count) == input_section->reloc_count);
          count += static_cast<jorb_size_type>(reloc_count);
        }
      }
      if (count != 0) {
        auto bytes = jorb_checked_mul<jorb_size_type>(count, sizeof(arelent *));
        if (!bytes) {
          jorb_set_error(jorb_error_no_memory);
          return false;
        }
        o->orelocation = static_cast<arelent **>(jorb_alloc(ajorb, *bytes));
        if (o->orelocation == nullptr) return false;
        o->flags |= SEC_RELOC;
        // The count is the fill index from now on.
        o->reloc_count = 0;
      }
    }
  }

  for (asection *o = ajorb->sections; o != nullptr; o = o->next) {
    for (jorb_link_order *p = o->link_order_head; p != nullptr; p = p->next) {
      jorb_boolean ok;
      switch (p->type) {
        case jorb_section_reloc_link_order:
        case jorb_symbol_reloc_link_order:
          ok = _jorb_generic_reloc_link_order(ajorb, info, o, p);
          break;
        case jorb_indirect_link_order:
          // The symbol pass above has already updated the input symbols, so true skips doing it
          // again for each section.
          ok = default_indirect_link_order(ajorb, info, o, p, true);
          break;
        default:
          ok = _jorb_default_link_order(ajorb, info, o, p);
          break;
      }
      if (!ok) return false;
    }
  }
  return true;
}

// Appends a zeroed order to the section's list, so orders stay in the sequence they were made. The
// caller must set a type: _jorb_default_link_order does not accept the undefined one.
jorb_link_order *jorb_new_link_order(jorb *ajorb, asection *section) {
  auto *order = static_cast<jorb_link_order *>(jorb_zalloc(ajorb, sizeof(jorb_link_order)));
  if (order == nullptr) return nullptr;
  order->type = jorb_undefined_link_order;
  if (section->link_order_tail != nullptr)
    section->link_order_tail->next = order;
  else
    section->link_order_head = order;
  section->link_order_tail = order;
  return order;
}

// Writes n bytes, starting at the beginning of the pattern. A 3-byte pattern and n = 8 give two
// whole copies and then its first 2 bytes.
void _jorb_link_order_fill(const jorb_link_order *order, jorb_byte *out, std::size_t n) {
  const jorb_byte *fill = order->u.data.contents;
  const std::size_t fill_size = fill != nullptr ? order->u.data.size : 0;
  if (fill_size <= 1) {
    // No pattern: zeros, never bytes from beyond it.
    std::memset(out, fill_size == 0 ? 0 : fill[0], n);
    return;
  }
  std::size_t at = 0;
  // The position never passes n, so the subtraction cannot wrap.
  while (n - at >= fill_size) {
    std::memcpy(out + at, fill, fill_size);
    at += fill_size;
  }
  if (at < n) std::memcpy(out + at, fill, n - at);
}

namespace {

jorb_boolean default_data_link_order(jorb *ajorb, jorb_link_info *, asection *sec,
                                     jorb_link_order *link_order) {
  JORB_ASSERT((sec->flags & SEC_HAS_CONTENTS) != 0);
  jorb_size_type size = link_order->size;
  if (size == 0) return true;
  // A section without contents has nothing to fill.
  if ((sec->flags & SEC_HAS_CONTENTS) == 0) return true;

  const jorb_byte *fill = link_order->u.data.contents;
  const unsigned int fill_size = fill != nullptr ? link_order->u.data.size : 0;
  // Offsets count target bytes while the file counts octets: offset 10 with 2 octets per byte is
  // written at 20.
  const unsigned int opb = jorb_octets_per_byte(ajorb);
  // A pattern at least as long as the gap is written directly, cut off at size.
  if (fill_size >= size)
    return jorb_set_section_contents(ajorb, sec, fill, static_cast<file_ptr>(link_order->offset * opb), size);

  // The pattern repeated (zeros without one) goes out a block at a time: a
  // gap as large as a damaged alignment makes costs no memory of its size.
  // Each block holds whole patterns, so the next goes on where it ended.
  constexpr jorb_size_type block_bytes = 64 * 1024;
  const jorb_size_type unit = fill_size == 0 ? 1 : fill_size;
  // A 3-byte pattern gives blocks of 65535 bytes, so a gap of 100000 goes out as 65535 and then
  // 34465. For a pattern above 64 KiB the division yields 0, and the maximum makes the block one
  // whole pattern.
  jorb_size_type block = std::min<jorb_size_type>(size, std::max<jorb_size_type>(unit, block_bytes / unit * unit));
  // An input's padding (a few bytes, thousands of times over) is built here.
  jorb_byte small[256];
  auto *built = block <= sizeof small ? small : static_cast<jorb_byte *>(jorb_malloc(block));
  if (built == nullptr) return false;
  _jorb_link_order_fill(link_order, built, static_cast<std::size_t>(block));
  jorb_boolean result = true;
  // Stops at the first failed write. The last step may carry done past size, which ends the loop.
  for (jorb_size_type done = 0; result && done < size; done += block) {
    const jorb_size_type n = std::min(block, size - done);
    result = jorb_set_section_contents(ajorb, sec, built, static_cast<file_ptr>(link_order->offset * opb + done), n);
  }
  if (built != small) std::free(built);
  return result;
}

}  // namespace

// Lets default_indirect_link_order refuse an implausible size before it allocates a buffer that
// large. Sections that are empty or have no contents pass, as nothing is read for them.
jorb_boolean _jorb_link_section_in_file(jorb *input, asection *section) {
  if ((section->flags & SEC_HAS_CONTENTS) == 0 || section->_raw_size == 0 ||
      _jorb_section_size_plausible(input, section))
    return true;
  (*_jorb_error_handler)(JORB_TEXT("%s: section %s extends past the end of the file"), jorb_archive_filename(input),
                         section->name);
  return false;
}

// Handles indirect and data orders only; relocation orders belong to
// _jorb_generic_reloc_link_order. Passing false makes the indirect case update the input's symbols
// first, since no earlier symbol pass is assumed.
jorb_boolean _jorb_default_link_order(jorb *ajorb, jorb_link_info *info, asection *sec,
                                      jorb_link_order *link_order) {
  switch (link_order->type) {
    case jorb_indirect_link_order:
      return default_indirect_link_order(ajorb, info, sec, link_order, false);
    case jorb_data_link_order:
      return default_data_link_order(ajorb, info, sec, link_order);
    default:
      JORB_FAIL();
  }
}

// Reads one input section, has it relocated and writes it at the order's offset in the output
// section.
jorb_boolean default_indirect_link_order(jorb *output_jorb, jorb_link_info *info,
                                         asection *output_section, jorb_link_order *link_order,
                                         jorb_boolean generic_linker) {
  // An output section without contents (thread-local zeros, which a
  // linker still orders, or a damaged input's) has nothing to write into.
  if (link_order->size == 0 || (output_section->flags & SEC_HAS_CONTENTS) == 0) return true;

  asection *input_section = link_order->u.indirect.section;
  jorb *input_jorb = input_section->owner;

  // The order and the input section both record place and size, and they must agree, because the
  // write below goes by the order.
  JORB_ASSERT(input_section->output_section == output_section);
  JORB_ASSERT(input_section->output_offset == link_order->offset);
  JORB_ASSERT(input_section->_cooked_size == link_order->size);

  if (info->relocateable && input_section->reloc_count > 0 &&
      output_section->orelocation == nullptr) {
    // Relocations of one kind of back end cannot go into another's output.
    (*_jorb_error_handler)(JORB_TEXT("Attempt to do relocateable link with %s input and %s output"),
                           input_jorb->xvec->name, output_jorb->xvec->name);
    jorb_set_error(jorb_error_wrong_format);
    return false;
  }

  if (!generic_linker) {
    // The generic linker never fixed these symbols up.
    if (!generic_link_read_symbols(input_jorb)) return false;
    asymbol **sympp = jorb_get_outsymbols(input_jorb);
    asymbol **symppend = sympp + jorb_get_symcount(input_jorb);
    for (; sympp < symppend; sympp++) {
      asymbol *sym = *sympp;
      if (sym == nullptr || sym->section == nullptr || sym->name == nullptr ||
          !linked_symbol(sym))
        continue;
      jorb_link_hash_entry *h = entry_of(output_jorb, info, sym);
      if (h != nullptr) set_symbol_from_hash(sym, h);
    }
  }

  // Contents marked as relocated must not go through here again, or the relocations would be
  // applied twice.
  if (input_section->reloc_done) JORB_FAIL();
  if (!_jorb_link_section_in_file(input_jorb, input_section)) return false;

  // Room for the order's size too, so a size the input cannot fill reads
  // zeros rather than past the buffer.
  jorb_size_type buffer_size = input_section->_raw_size;
  // With a raw size of 100 and an order of 120, the buffer has 120 bytes and the last 20 start as
  // zeros. With an order of 96, it keeps the 100 that the input holds.
  if (link_order->size > buffer_size) buffer_size = link_order->size;
  auto *contents = static_cast<jorb_byte *>(jorb_zmalloc(buffer_size));
  if (contents == nullptr && buffer_size != 0) return false;
  jorb_byte *new_contents = jorb_get_relocated_section_contents(
      output_jorb, info, link_order, contents, info->relocateable, jorb_get_outsymbols(input_jorb));
  jorb_boolean ok = false;
  if (new_contents != nullptr) {
    if ((output_section->flags & SEC_HAS_CONTENTS) == 0) {
      ok = true;  // nothing to write into
    } else {
      unsigned int opb = jorb_octets_per_byte(output_jorb);
      ok = jorb_set_section_contents(output_jorb, output_section, new_contents,
                                     static_cast<file_ptr>(link_order->offset * opb),
                                     link_order->size);
    }
  }
  // Freed only after the write, because new_contents may point into this buffer.
  std::free(contents);
  return ok;
}

// Turns one relocation order into an output relocation. The array and its fill index must have
// been set up by the sizing pass of _jorb_generic_final_link.
jorb_boolean _jorb_generic_reloc_link_order(jorb *ajorb, jorb_link_info *info, asection *sec,
                                            jorb_link_order *link_order) {
  if (!info->relocateable || sec->orelocation == nullptr) JORB_FAIL();
  jorb_link_order_reloc *lr = link_order->u.reloc.p;

  // Taken from the output handle's memory, because orelocation goes on pointing to it after the
  // return.
  auto *r = static_cast<arelent *>(jorb_alloc(ajorb, sizeof(arelent)));
  if (r == nullptr) return false;
  r->address = link_order->offset;
  r->howto = jorb_reloc_type_lookup(ajorb, lr->reloc);
  // The output target has no relocation for this code.
  if (r->howto == nullptr) {
    jorb_set_error(jorb_error_bad_value);
    return false;
  }

  if (link_order->type == jorb_section_reloc_link_order) {
    r->sym_ptr_ptr = jorb_section_symbol_ptr_ptr(lr->u.section);
    if (r->sym_ptr_ptr == nullptr) return false;
  } else {
    jorb_link_hash_entry *h =
        jorb_wrapped_link_hash_lookup(ajorb, info, lr->u.name, false, false, true);
    // The entry must have gone through the symbol pass, or its sym field could not be relied on.
    // The table kind is tested before the cast to a generic entry.
    if (h == nullptr || !generic_table(info) || !jorb_generic_entry(h)->written) {
      info->callbacks->unattached_reloc(info, lr->u.name, nullptr, nullptr, 0);
      jorb_set_error(jorb_error_bad_value);
      return false;
    }
    // Points at the field inside the hash entry, so the hash table must outlive the use of the
    // output relocations.
    r->sym_ptr_ptr = &jorb_generic_entry(h)->sym;
  }

  // Such a relocation type keeps its addend in the section contents; the others carry it in the
  // relocation itself.
  if (!r->howto->partial_inplace) {
    r->addend = lr->addend;
  } else {
    unsigned int size = jorb_get_reloc_size(r->howto);
    // Starts from zeros, so the field ends up holding just the addend. At least one byte is
    // requested, which leaves null to mean a failed allocation.
    auto *buf = static_cast<jorb_byte *>(jorb_zmalloc(size == 0 ? 1 : size));
    if (buf == nullptr) return false;
    jorb_reloc_status_type rstat = _jorb_relocate_contents(r->howto, ajorb, lr->addend, buf);
    switch (rstat) {
      case jorb_reloc_ok:
        break;
      case jorb_reloc_overflow: {
        const char *name = link_order->type == jorb_section_reloc_link_order
                               ? lr->u.section->name
                               : lr->u.name;
        // The callback decides: false ends the link, true goes on and writes the field as it is.
        if (!info->callbacks->reloc_overflow(info, name, r->howto->name, lr->addend, nullptr,
                                             nullptr, 0)) {
          std::free(buf);
          return false;
        }
        break;
      }
      default:
        JORB_FAIL();
    }
    unsigned int opb = jorb_octets_per_byte(ajorb);
    jorb_boolean ok = jorb_set_section_contents(
        ajorb, sec, buf, static_cast<file_ptr>(link_order->offset * opb), size);
    std::free(buf);
    if (!ok) return false;
    // The addend now sits in the contents, and repeating it here would count it twice.
    r->addend = 0;
  }

  // The sizing pass counted one slot for this order, so the index stays within the array. It moves
  // on only after everything else has succeeded.
  sec->orelocation[sec->reloc_count] = r;
  ++sec->reloc_count;
  return true;
}

// Counts from the given order to the end of the list, so the head must be passed to cover a whole
// section; null gives 0.
unsigned int _jorb_count_link_order_relocs(jorb_link_order *link_order) {
  unsigned int c = 0;
  for (jorb_link_order *l = link_order; l != nullptr; l = l->next)
    if (l->type == jorb_section_reloc_link_order || l->type == jorb_symbol_reloc_link_order) ++c;
  return c;
}

// Answers false for every section, so the generic linker never splits one.
jorb_boolean _jorb_generic_link_split_section(jorb *, asection *) { return false; }
