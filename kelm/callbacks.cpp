// The link callbacks: the object-file library's reports while it adds
// symbols, searches archives and relocates, turned into the linker's
// diagnostics, archive-member records, set entries and cross references.
// Every callback returns true so the library always goes on.
#include <cstdlib>
#include <cstring>
#include <string>

#include "kelm/cref.h"
#include "kelm/messages.h"
#include "kelm/settings.h"
#include "kelm/statements.h"
#include "libtesk/xmalloc.h"

namespace {

// Turns reports from the object-file library into messages or linker state through one table of
// function pointers, link_callback_table, at the end. Archive members become input-file entries,
// set and constructor reports go to ctor_add_set_entry for ctor_build_sets to lay out later, and
// notices feed cref_add_reference. Problems are printed through link_print_error, whose format
// codes take file, section and address as arguments. Some state outlives a call: symbol tables
// cached on the input entry, the current run of undefined names, the warn-once table, and
// link_args.relax, which a clash of definitions switches off.
bool is_definition(jorb_link_hash_type t) {
  return t == jorb_link_hash_defined || t == jorb_link_hash_defweak || t == jorb_link_hash_indirect;
}

jorb_boolean add_archive_element(jorb_link_info *, jorb *member, const char *name) {
  // The member is already open, so the entry takes its handle directly. Both name fields share the
  // member's filename pointer, which must stay valid as long as the entry is used.
  auto *entry = static_cast<lang_input_file *>(lang_obstack_alloc(sizeof(lang_input_file)));
  entry->kind = stmt_input;
  entry->filename = member->filename;
  entry->local_sym_name = member->filename;
  entry->the_jorb = member;
  entry->real = true;
  lang_register_loaded_file(entry);
  // Only the map needs the reason a member was taken. The file behind the symbol is read from the
  // union member that matches the entry's type: the referrer for an undefined symbol, the
  // section's owner for a defined or common one. Other types leave cause null.
  if (link_config.map_stream != nullptr) {
    jorb_link_hash_entry *h = jorb_link_hash_lookup(link_info.hash, name, false, false, true);
    jorb *cause = nullptr;
    if (h != nullptr) {
      switch (h->type) {
        case jorb_link_hash_undefined:
        case jorb_link_hash_undefweak: cause = h->u.undef.ajorb; break;
        case jorb_link_hash_defined:
        case jorb_link_hash_defweak: cause = h->u.def.section->owner; break;
        case jorb_link_hash_common: cause = h->u.c.p->section->owner; break;
        default: break;
      }
    }
    map_note_archive_member(entry, cause, name, h);
  }
  if (trace_opens || trace_search) link_print_info("%I\n", entry);
  return true;
}

// An earlier definition in a section that was dropped (a duplicate
// link-once section) does not count.
bool discarded(asection *s) {
  // A dropped section is recognised by its output section being the absolute section while it is
  // not absolute itself. The second test matters because a truly absolute symbol would otherwise
  // look dropped, and its clashes would go unreported.
  return s != nullptr && s->output_section != nullptr && !jorb_is_abs_section(s) &&
         jorb_is_abs_section(s->output_section);
}

jorb_boolean multiple_definition(jorb_link_info *, const char *name, jorb *ojorb, asection *osec,
                                 jorb_vma oval, jorb *njorb, asection *nsec, jorb_vma nval) {
  // Either side being dropped leaves a single live definition, so there is no clash to report.
  if (discarded(osec) || discarded(nsec)) return true;
  link_print_error(_("%X%C: multiple definition of `%T'\n"), njorb, nsec, nval, name);
  if (ojorb != nullptr) link_print_error(_("%D: first defined here\n"), ojorb, osec, oval);
  // Clearing the flag also keeps this message from being repeated at the next clash.
  if (link_args.relax) {
    link_print_error(_("%P: Disabling relaxation: it will not work with multiple definitions\n"));
    link_args.relax = false;
  }
  return true;
}

// Reports clashes that involve a common symbol, and only on request. The first message names the
// new file and the second the old one, which may be absent. With an old common of 8 bytes and a
// new one of 4, the new file is told that a larger common overrides it and the old file is named
// as the place of the larger one.
jorb_boolean multiple_common(jorb_link_info *, const char *name, jorb *ojorb, jorb_link_hash_type otype,
                             jorb_vma osize, jorb *njorb, jorb_link_hash_type ntype, jorb_vma nsize) {
  if (!link_config.warn_common) return true;
  const char *first;
  const char *second;
  if (is_definition(ntype)) {
    // Two real definitions belong to multiple_definition, so a new definition can only meet an old
    // common here.
    if (otype != jorb_link_hash_common) link_internal_error();
    first = _("%B: warning: definition of `%T' overriding common\n");
    second = _("%B: warning: common is here\n");
  } else if (is_definition(otype)) {
    if (ntype != jorb_link_hash_common) link_internal_error();
    first = _("%B: warning: common of `%T' overridden by definition\n");
    second = _("%B: warning: defined here\n");
  } else if (otype == jorb_link_hash_common && ntype == jorb_link_hash_common) {
    if (osize > nsize) {
      first = _("%B: warning: common of `%T' overridden by larger common\n");
      second = _("%B: warning: larger common is here\n");
    } else if (nsize > osize) {
      first = _("%B: warning: common of `%T' overriding smaller common\n");
      second = _("%B: warning: smaller common is here\n");
    } else {
      first = _("%B: warning: multiple common of `%T'\n");
      second = _("%B: warning: previous common is here\n");
    }
  } else {
    link_internal_error();
  }
  link_print_error(first, njorb, name);
  if (ojorb != nullptr) link_print_error(second, ojorb);
  return true;
}

jorb_boolean add_to_set(jorb_link_info *, jorb_link_hash_entry *h, jorb_reloc_code_real_type reloc, jorb *ajorb,
                        asection *section, jorb_vma value) {
  if (link_config.warn_constructors)
    link_print_error(_("%P: warning: global constructor %s used\n"), h->root.string);
  if (!link_config.build_constructors) return true;
  ctor_add_set_entry(h, reloc, nullptr, section, value);
  // A symbol seen for the first time is marked undefined, with this file as its referrer.
  // ctor_build_sets passes over defined symbols, so this state lets it generate the table that
  // defines the name.
  if (h->type == jorb_link_hash_new) {
    h->type = jorb_link_hash_undefined;
    h->u.undef.ajorb = ajorb;
  }
  return true;
}

// Collects a global constructor or destructor under one of two list symbols. Unlike add_to_set it
// has to find or create the set's symbol itself, and it passes the function's name on, which
// ctor_priority later reads when the sets are sorted.
jorb_boolean constructor(jorb_link_info *, jorb_boolean is_ctor, const char *name, jorb *ajorb,
                         asection *section, jorb_vma value) {
  if (link_config.warn_constructors) link_print_error(_("%P: warning: global constructor %s used\n"), name);
  if (!link_config.build_constructors) return true;
  // The output format should know the constructor relocation. If it does not, the input's format
  // will do for a final link, where the value is written as data, but not for relocatable output,
  // which has to carry the relocation itself.
  if (jorb_reloc_type_lookup(output_file, JORB_RELOC_CTOR) == nullptr &&
      (jorb_reloc_type_lookup(ajorb, JORB_RELOC_CTOR) == nullptr || link_info.relocateable))
    link_print_error(_("%P%F: JORB backend error: JORB_RELOC_CTOR unsupported\n"));
  std::string set_name;
  // The list symbol must be spelled as the input's format spells C names: with a leading '_' it
  // becomes ___CTOR_LIST__, with three underscores.
  if (ajorb->xvec->symbol_leading_char != '\0') set_name += ajorb->xvec->symbol_leading_char;
  set_name += is_ctor ? "__CTOR_LIST__" : "__DTOR_LIST__";
  // The name is built in a local string, so the table is asked to copy it; h->root.string is read
  // again long after this call, when the sets are built.
  jorb_link_hash_entry *h = jorb_link_hash_lookup(link_info.hash, set_name.c_str(), true, true, true);
  if (h == nullptr) link_print_error(_("%P%F: jorb_link_hash_lookup failed: %E\n"));
  if (h->type == jorb_link_hash_new) {
    h->type = jorb_link_hash_undefined;
    h->u.undef.ajorb = ajorb;
  }
  ctor_add_set_entry(h, JORB_RELOC_CTOR, name, section, value);
  return true;
}

// The symbol table of the input the handle belongs to, read once.
asymbol **input_symbols(jorb *ajorb, asymbol ***to_free) {
  *to_free = nullptr;
  // The handle's user data is its input entry, or null. With an entry, the table is cached there
  // and stays with it; without one, to_free hands the array to the caller, who must free it.
  auto *entry = static_cast<lang_input_file *>(ajorb->usrdata);
  if (entry != nullptr && entry->asymbols != nullptr) return entry->asymbols;
  long size = jorb_get_symtab_upper_bound(ajorb);
  if (size < 0) link_print_error(_("%B%F: could not read symbols: %E\n"), ajorb);
  // The extra pointer keeps the request above zero bytes even when the reported size is 0.
  auto **syms = static_cast<asymbol **>(libtesk::xmalloc(static_cast<std::size_t>(size) + sizeof(asymbol *)));
  long count = jorb_canonicalize_symtab(ajorb, syms);
  if (count < 0) link_print_error(_("%B%F: could not read symbols: %E\n"), ajorb);
  if (entry != nullptr) {
    entry->asymbols = syms;
    entry->symbol_count = count;
  } else {
    *to_free = syms;
  }
  return syms;
}

// Prints a warning at the most exact place known. A section gives the address at once; a file with
// a symbol name has its relocations searched for the first use of that symbol; otherwise the file
// alone, or just the program, is named.
jorb_boolean warning(jorb_link_info *, const char *text, const char *symbol, jorb *ajorb, asection *section,
                     jorb_vma address) {
  if (!link_config.warn_multiple_gp && std::strcmp(text, "using multiple gp values") == 0) return true;
  if (section != nullptr) {
    link_print_error("%C: %s\n", ajorb, section, address, text);
    return true;
  }
  if (ajorb == nullptr) {
    link_print_error("%P: %s\n", text);
    return true;
  }
  if (symbol == nullptr) {
    link_print_error("%B: %s\n", ajorb, text);
    return true;
  }
  asymbol **to_free = nullptr;
  asymbol **syms = input_symbols(ajorb, &to_free);
  bool found = false;
  // The found flag ends the outer loop as well, so a symbol used in many places is reported once,
  // at its first relocation in section order.
  for (asection *s = ajorb->sections; s != nullptr && !found; s = s->next) {
    long size = jorb_get_reloc_upper_bound(ajorb, s);
    if (size < 0) link_print_error(_("%B%F: could not read relocs: %E\n"), ajorb);
    if (size == 0) continue;
    auto **relocs = static_cast<arelent **>(libtesk::xmalloc(static_cast<std::size_t>(size)));
    long count = jorb_canonicalize_reloc(ajorb, s, relocs, syms);
    if (count < 0) link_print_error(_("%B%F: could not read relocs: %E\n"), ajorb);
    for (long i = 0; i < count; ++i) {
      arelent *r = relocs[i];
      if (r->sym_ptr_ptr != nullptr && *r->sym_ptr_ptr != nullptr &&
          std::strcmp((*r->sym_ptr_ptr)->name, symbol) == 0) {
        link_print_error("%C: %s\n", ajorb, s, r->address, text);
        found = true;
        break;
      }
    }
    std::free(relocs);
  }
  if (!found) link_print_error("%B: %s\n", ajorb, text);
  // This frees nothing when the symbols were cached on the entry, because to_free is then null.
  std::free(to_free);
  return true;
}

// The last name reported undefined, and how often in a row.
char *last_undefined;
// Counts repeats after the first report, so 0 means the name has just been seen for the first time
// in this run.
int undefined_count;
jorb_hash_table *warn_once_table;

// Reports an undefined reference, limiting repeats in two ways. With warn_once a name is reported
// a single time; otherwise a run of the same name gives five full messages (counts 0 to 4), then
// one "more follow" line at 5, then silence. A different name in between starts a new run.
jorb_boolean undefined_symbol(jorb_link_info *, const char *name, jorb *ajorb, asection *section,
                              jorb_vma address, jorb_boolean fatal) {
  if (link_config.warn_once) {
    if (warn_once_table == nullptr) {
      warn_once_table = static_cast<jorb_hash_table *>(libtesk::xmalloc(sizeof(jorb_hash_table)));
      if (!jorb_hash_table_init(warn_once_table, jorb_hash_newfunc))
        link_print_error(_("%F%P: jorb_hash_table_init failed: %E\n"));
    }
    // The first lookup only asks whether the name was reported before; the second enters it. One
    // creating lookup could not tell an old name from a new one.
    if (jorb_hash_lookup(warn_once_table, name, false, false) != nullptr) return true;
    if (jorb_hash_lookup(warn_once_table, name, true, true) == nullptr)
      link_print_error(_("%F%P: jorb_hash_lookup failed: %E\n"));
  }
  if (last_undefined != nullptr && std::strcmp(last_undefined, name) == 0) {
    ++undefined_count;
  } else {
    undefined_count = 0;
    std::free(last_undefined);
    // The name is copied because it is compared on later calls, when the caller's string may be
    // gone.
    last_undefined = libtesk::xstrcopy(name);
  }
  if (section != nullptr) {
    if (undefined_count < 5)
      link_print_error(fatal ? _("%X%C: undefined reference to `%T'\n") : _("%C: undefined reference to `%T'\n"),
                       ajorb, section, address, name);
    else if (undefined_count == 5)
      link_print_error(_("%D: more undefined references to `%T' follow\n"), ajorb, section, address, name);
  } else {
    if (undefined_count < 5)
      link_print_error(fatal ? _("%X%B: undefined reference to `%T'\n") : _("%B: undefined reference to `%T'\n"),
                       ajorb, name);
    else if (undefined_count == 5)
      link_print_error(_("%B: more undefined references to `%T' follow\n"), ajorb, name);
  }
  return true;
}

// Starts a message line without ending it. The relocation callbacks must call it first and then
// print the rest of the text with the newline.
void reloc_prefix(jorb *ajorb, asection *section, jorb_vma address) {
  if (ajorb == nullptr)
    link_print_error(_("%P%X: generated"));
  else
    link_print_error("%X%C:", ajorb, section, address);
}

jorb_boolean reloc_overflow(jorb_link_info *, const char *name, const char *reloc_name, jorb_vma addend,
                            jorb *ajorb, asection *section, jorb_vma address) {
  reloc_prefix(ajorb, section, address);
  link_print_error(_(" relocation truncated to fit: %s %T"), reloc_name, name);
  // A zero addend is left out, so the symbol then stands without a "+" part.
  if (addend != 0) link_print_error("+%v", addend);
  link_print_error("\n");
  return true;
}

jorb_boolean reloc_dangerous(jorb_link_info *, const char *message, jorb *ajorb, asection *section,
                             jorb_vma address) {
  reloc_prefix(ajorb, section, address);
  link_print_error(_("dangerous relocation: %s\n"), message);
  return true;
}

jorb_boolean unattached_reloc(jorb_link_info *, const char *name, jorb *ajorb, asection *section,
                              jorb_vma address) {
  reloc_prefix(ajorb, section, address);
  link_print_error(_(" reloc refers to symbol `%T' which is not being output\n"), name);
  return true;
}

jorb_boolean notice(jorb_link_info *, const char *name, jorb *ajorb, asection *section, jorb_vma value) {
  // With notice_all off, each name that arrives was asked for and is printed. With it on, names
  // nobody asked for arrive too, so only those in notice_hash are printed.
  if (!link_info.notice_all ||
      (link_info.notice_hash != nullptr && jorb_hash_lookup(link_info.notice_hash, name, false, false) != nullptr)) {
    if (jorb_is_und_section(section))
      link_print_info(_("%B: reference to %s\n"), ajorb, name);
    else
      link_print_info(_("%B: definition of %s\n"), ajorb, name);
  }
  // Recording does not depend on the printing above. NOCROSSREFS needs the table even when no
  // --cref listing was requested.
  if (link_args.cref || nocrossref_sets != nullptr) cref_add_reference(name, ajorb, section, value);
  return true;
}

}  // namespace

// The initialiser is positional: the order here must follow the members of jorb_link_callbacks, so
// a callback is added or moved in both places together.
const jorb_link_callbacks link_callback_table = {
    add_archive_element, multiple_definition, multiple_common, add_to_set, constructor, warning,
    undefined_symbol,    reloc_overflow,      reloc_dangerous, unattached_reloc, notice,
};
