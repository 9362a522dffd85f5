// Section contents with their relocations applied, for readers of debugging
// data that are not linking anything.  The call sets up the smallest link
// the relocation machinery accepts: a zeroed link info, callbacks that
// accept every report, and one link order covering the section, with every
// section of the handle its own output section at offset 0, so references
// between debugging sections come out as offsets within them.
#include "jorb/debug-read.h"

#include <cstdlib>
#include <span>
#include <vector>

namespace {

jorb_boolean simple_link_add_archive_element(jorb_link_info *, jorb *, const char *) { return true; }
jorb_boolean simple_link_multiple_definition(jorb_link_info *, const char *, jorb *, asection *,
                                             jorb_vma, jorb *, asection *, jorb_vma) {
  return true;
}
jorb_boolean simple_link_multiple_common(jorb_link_info *, const char *, jorb *, jorb_link_hash_type,
                                         jorb_vma, jorb *, jorb_link_hash_type, jorb_vma) {
  return true;
}
jorb_boolean simple_link_add_to_set(jorb_link_info *, jorb_link_hash_entry *,
                                    jorb_reloc_code_real_type, jorb *, asection *, jorb_vma) {
  return true;
}
jorb_boolean simple_link_constructor(jorb_link_info *, jorb_boolean, const char *, jorb *,
                                     asection *, jorb_vma) {
  return true;
}
jorb_boolean simple_link_warning(jorb_link_info *, const char *, const char *, jorb *, asection *,
                                 jorb_vma) {
  return true;
}
jorb_boolean simple_link_undefined_symbol(jorb_link_info *, const char *, jorb *, asection *,
                                          jorb_vma, jorb_boolean) {
  return true;
}
jorb_boolean simple_link_reloc_overflow(jorb_link_info *, const char *, const char *, jorb_vma,
                                        jorb *, asection *, jorb_vma) {
  return true;
}
jorb_boolean simple_link_reloc_dangerous(jorb_link_info *, const char *, jorb *, asection *,
                                         jorb_vma) {
  return true;
}
jorb_boolean simple_link_unattached_reloc(jorb_link_info *, const char *, jorb *, asection *,
                                          jorb_vma) {
  return true;
}
jorb_boolean simple_link_notice(jorb_link_info *, const char *, jorb *, asection *, jorb_vma) {
  return true;
}

// Every slot accepts, also those this path never reaches.
constexpr jorb_link_callbacks simple_link_callbacks = {
    simple_link_add_archive_element, simple_link_multiple_definition, simple_link_multiple_common,
    simple_link_add_to_set,          simple_link_constructor,         simple_link_warning,
    simple_link_undefined_symbol,    simple_link_reloc_overflow,      simple_link_reloc_dangerous,
    simple_link_unattached_reloc,    simple_link_notice};

struct section_output_save {
  jorb_vma offset;
  asection *section;
};

void simple_link_save_output_info(jorb *, asection *section, section_output_save *saved,
                                  std::span<const jorb_vma> bases) {
  saved[section->index] = {section->output_offset, section->output_section};
  const auto index = static_cast<std::size_t>(section->index);
  section->output_offset = index < bases.size() ? bases[index] : 0;
  section->output_section = section;
}

void simple_link_restore_output_info(jorb *, asection *section, section_output_save *saved,
                                     std::size_t slots) {
  // A section the target made during the call had nothing saved.
  if (static_cast<std::size_t>(section->index) >= slots) return;
  section->output_offset = saved[section->index].offset;
  section->output_section = saved[section->index].section;
}

}  // namespace

jorb_byte *jorb_simple_get_relocated_section_contents(jorb *ajorb, asection *sec, jorb_byte *outbuf,
                                                      asymbol **symbol_table) {
  return _jorb_simple_relocated_contents_placed(ajorb, sec, outbuf, symbol_table, {});
}

jorb_byte *_jorb_simple_relocated_contents_placed(jorb *ajorb, asection *sec, jorb_byte *outbuf,
                                                  asymbol **symbol_table, std::span<const jorb_vma> bases) {
  // The contents come from the file, so their size is the raw size even
  // while a link (one that reports a message through this reader, say) has
  // the section's relocations marked applied; that mark is the link's and
  // is given back as it was.
  const jorb_size_type size = sec->_raw_size;
  const unsigned int link_reloc_done = sec->reloc_done;
  const jorb_size_type link_cooked_size = sec->_cooked_size;
  jorb_byte *data = outbuf;
  if (data == nullptr) {
    if (!_jorb_section_size_plausible(ajorb, sec)) return nullptr;
    data = static_cast<jorb_byte *>(jorb_malloc(size == 0 ? 1 : size));
    if (data == nullptr) return nullptr;
  }

  if ((sec->flags & SEC_RELOC) == 0) {
    if (jorb_get_section_contents(ajorb, sec, data, 0, size)) return data;
    if (outbuf == nullptr) std::free(data);
    return nullptr;
  }

  jorb_link_info link_info{};
  link_info.input_jorbs = ajorb;
  link_info.callbacks = &simple_link_callbacks;
  // The caller reads the stabs as stored: merging them would renumber their
  // strings and add a merged string section to the handle mid-call.
  link_info.traditional_format = 1;
  // A link hash table when the target can make one; the relocation of one
  // section's contents looks nothing up in it, so none is also fine.
  jorb_error_type saved_error = jorb_get_error();
  link_info.hash = ajorb->xvec->_jorb_link_hash_table_create(ajorb);
  jorb_set_error(saved_error);

  jorb_link_order link_order{};
  link_order.type = jorb_indirect_link_order;
  link_order.offset = 0;
  link_order.size = size;
  link_order.u.indirect.section = sec;

  unsigned int slots = ajorb->section_count;
  for (asection *s = ajorb->sections; s != nullptr; s = s->next)
    if (static_cast<unsigned int>(s->index) >= slots) slots = s->index + 1;
  std::vector<section_output_save> saved(slots);
  for (asection *s = ajorb->sections; s != nullptr; s = s->next)
    simple_link_save_output_info(ajorb, s, saved.data(), bases);

  if (symbol_table == nullptr) {
    if (link_info.hash != nullptr) ajorb->xvec->_jorb_link_add_symbols(ajorb, &link_info);
    // Kept in the handle's memory: the section's relocations point into it.
    symbol_table = _jorb_debug_symbol_table(ajorb);
  }

  jorb_byte *contents = nullptr;
  if (symbol_table != nullptr)
    contents = jorb_get_relocated_section_contents(ajorb, &link_info, &link_order, data, false,
                                                   symbol_table);

  for (asection *s = ajorb->sections; s != nullptr; s = s->next)
    simple_link_restore_output_info(ajorb, s, saved.data(), saved.size());

  JORB_ASSERT(!sec->reloc_done || sec->_raw_size == sec->_cooked_size);
  sec->reloc_done = link_reloc_done;
  sec->_cooked_size = link_cooked_size;
  if (link_info.hash != nullptr) ajorb->xvec->_jorb_link_hash_table_free(link_info.hash);
  if (contents == nullptr && outbuf == nullptr) std::free(data);
  return contents;
}
