// The generic machinery of linking: operations on the link hash table, the
// generic linker that adds symbols and searches archives, and the generic
// final link that writes the output symbol table and carries out the link
// orders.  Targets without a linker of their own put these entry points in
// their vectors' link slots; other linkers borrow single pieces (the
// one-symbol routine, the data link order).
#pragma once

#include "jorb/jorb.h"

// ---------------------------------------------------------------------------
// The link hash table

// The generic linker's entry: the link entry, whether the symbol is already
// in the output symbol table, and the input symbol that best describes it.
struct generic_link_hash_entry {
  jorb_link_hash_entry root;
  jorb_boolean written;
  asymbol *sym;
};

struct generic_link_hash_table {
  jorb_link_hash_table root;
};

inline generic_link_hash_entry *jorb_generic_entry(jorb_link_hash_entry *h) {
  return reinterpret_cast<generic_link_hash_entry *>(h);
}

jorb_hash_entry *_jorb_link_hash_newfunc(jorb_hash_entry *entry, jorb_hash_table *table,
                                         const char *string);
jorb_boolean _jorb_link_hash_table_init(jorb_link_hash_table *table, jorb *ajorb,
                                        jorb_hash_newfunc_type newfunc);
jorb_link_hash_entry *jorb_link_hash_lookup(jorb_link_hash_table *table, const char *string,
                                            jorb_boolean create, jorb_boolean copy,
                                            jorb_boolean follow);
// The entry an indirect or warning entry finally stands for.
jorb_link_hash_entry *jorb_link_hash_follow(jorb_link_hash_entry *h);
// The lookup of a reference: "__wrap_" in front of a wrapped name, a
// "__real_" prefix taken off one.
jorb_link_hash_entry *jorb_wrapped_link_hash_lookup(jorb *ajorb, jorb_link_info *info,
                                                    const char *string, jorb_boolean create,
                                                    jorb_boolean copy, jorb_boolean follow);
void jorb_link_hash_traverse(jorb_link_hash_table *table,
                             jorb_boolean (*function)(jorb_link_hash_entry *, void *), void *info);
void jorb_link_add_undef(jorb_link_hash_table *table, jorb_link_hash_entry *h);

jorb_hash_entry *_jorb_generic_link_hash_newfunc(jorb_hash_entry *entry, jorb_hash_table *table,
                                                 const char *string);
jorb_link_hash_table *_jorb_generic_link_hash_table_create(jorb *ajorb);
void _jorb_generic_link_hash_table_free(jorb_link_hash_table *table);

// Whether the symbol has been referenced: it is on the undefined list or
// carries the referenced mark.
inline bool jorb_link_hash_referenced(const jorb_link_hash_table *table,
                                      const jorb_link_hash_entry *h) {
  return h->next != nullptr || h == table->undefs_tail;
}

// ---------------------------------------------------------------------------
// Adding symbols (the generic linker)

jorb_boolean _jorb_generic_link_add_symbols(jorb *ajorb, jorb_link_info *info);
jorb_boolean _jorb_generic_link_add_symbols_collect(jorb *ajorb, jorb_link_info *info);
// Pulls in the archive members that define undefined symbols; CHECK says
// whether one member is needed and adds its symbols when it is.
jorb_boolean _jorb_generic_link_add_archive_symbols(
    jorb *ajorb, jorb_link_info *info,
    jorb_boolean (*check)(jorb *member, jorb_link_info *info, jorb_boolean *pneeded));
// The one place where a symbol meeting a link symbol is decided.  STRING is
// the target of an indirect symbol or the text of a warning.  *HASHP, when
// given and set, is the entry to use; it is left holding the entry the
// symbol was added as.
jorb_boolean _jorb_generic_link_add_one_symbol(jorb_link_info *info, jorb *ajorb, const char *name,
                                               flagword flags, asection *section, jorb_vma value,
                                               const char *string, jorb_boolean copy,
                                               jorb_boolean collect,
                                               jorb_link_hash_entry **hashp);
void _jorb_generic_link_just_syms(asection *section, jorb_link_info *info);
// The handle a link symbol comes from, or NULL.
jorb *hash_entry_jorb(jorb_link_hash_entry *h);
// Reads the handle's symbol table once into its output-symbol array.
jorb_boolean generic_link_read_symbols(jorb *ajorb);

// ---------------------------------------------------------------------------
// The generic final link and the link orders

struct generic_write_global_symbol_info {
  jorb_link_info *info;
  jorb *output_jorb;
  jorb_size_type *psymalloc;
};

// Whether a link may read the contents of SECTION of INPUT whole: one
// whose header asks for more than the file holds gets the message "%s:
// section %s extends past the end of the file" and false, before any
// buffer of its size is made.
jorb_boolean _jorb_link_section_in_file(jorb *input, asection *section);
jorb_boolean _jorb_generic_final_link(jorb *ajorb, jorb_link_info *info);
jorb_boolean _jorb_generic_link_output_symbols(jorb *output_jorb, jorb *input_jorb,
                                               jorb_link_info *info, jorb_size_type *psymalloc);
jorb_boolean _jorb_generic_link_write_global_symbol(generic_link_hash_entry *h, void *data);
jorb_link_order *jorb_new_link_order(jorb *ajorb, asection *section);
// The first N bytes a data link order writes: its fill, repeated as often
// as they take (zeros without one).
void _jorb_link_order_fill(const jorb_link_order *order, jorb_byte *out, std::size_t n);
jorb_boolean _jorb_default_link_order(jorb *ajorb, jorb_link_info *info, asection *section,
                                      jorb_link_order *link_order);
// Copies an input section's relocated contents into its place; the generic
// linker has fixed up the input's symbols already, other callers have not.
jorb_boolean default_indirect_link_order(jorb *output_jorb, jorb_link_info *info,
                                         asection *output_section, jorb_link_order *link_order,
                                         jorb_boolean generic_linker);
jorb_boolean _jorb_generic_reloc_link_order(jorb *ajorb, jorb_link_info *info, asection *section,
                                            jorb_link_order *link_order);
unsigned int _jorb_count_link_order_relocs(jorb_link_order *link_order);
jorb_boolean _jorb_generic_link_split_section(jorb *ajorb, asection *section);

// The link slots of a target vector that uses the generic linker.
constexpr void jorb_generic_link_slots(jorb_target &t) {
  t._jorb_link_hash_table_create = _jorb_generic_link_hash_table_create;
  t._jorb_link_hash_table_free = _jorb_generic_link_hash_table_free;
  t._jorb_link_add_symbols = _jorb_generic_link_add_symbols;
  t._jorb_link_just_syms = _jorb_generic_link_just_syms;
  t._jorb_final_link = _jorb_generic_final_link;
  t._jorb_link_split_section = _jorb_generic_link_split_section;
}
