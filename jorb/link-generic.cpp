// The generic linker's first half: adding the symbols of each input to the
// link hash table, and pulling the needed members out of archives through
// their symbol maps.  What a symbol meeting a link symbol means is decided
// in one place, by a table of eight kinds of incoming symbol against the
// eight states of a link symbol.
#include "jorb/archive.h"
#include "jorb/libjorb.h"
#include "jorb/link.h"

#include <cstring>
#include <string>

namespace {

// The kind of the incoming symbol.
enum link_row {
  UNDEF_ROW = 0,
  UNDEFW_ROW,
  DEF_ROW,
  DEFW_ROW,
  COMMON_ROW,
  INDR_ROW,
  WARN_ROW,
  SET_ROW
};

enum link_action {
  FAIL = 0,  // impossible
  UND,       // becomes undefined
  WEAK,      // becomes weakly undefined
  DEF,       // becomes defined
  DEFW,      // becomes weakly defined
  COM,       // becomes common
  REF,       // a reference to a defined symbol
  CREF,      // a common meets a definition
  CDEF,      // a definition overrides a common
  NOACT,
  BIG,       // the larger of two commons wins
  MDEF,      // a multiple definition
  MIND,      // a multiple definition unless it is the same indirection
  IND,       // becomes indirect
  CIND,      // an indirection overrides a common
  SET,       // an element of a set
  MWARN,     // a warning entry in front of the symbol
  WARN,      // a warning now
  CWARN,     // a warning now if referenced, else a warning entry
  CYCLE,     // try again with the linked entry
  REFC,      // mark referenced, then try again with the linked entry
  WARNC      // give a pending warning, then try again with the linked entry
};

// Rows by incoming kind; columns new, undefined, undefweak, defined,
// defweak, common, indirect, warning.
constexpr link_action link_action_table[8][8] = {
    /* UNDEF_ROW  */ {UND, NOACT, UND, REF, REF, NOACT, REFC, WARNC},
    /* UNDEFW_ROW */ {WEAK, NOACT, NOACT, REF, REF, NOACT, REFC, WARNC},
    /* DEF_ROW    */ {DEF, DEF, DEF, MDEF, DEF, CDEF, MDEF, CYCLE},
    /* DEFW_ROW   */ {DEFW, DEFW, DEFW, NOACT, NOACT, NOACT, NOACT, CYCLE},
    /* COMMON_ROW */ {COM, COM, COM, CREF, COM, BIG, REFC, WARNC},
    /* INDR_ROW   */ {IND, IND, IND, MDEF, IND, CIND, MIND, CYCLE},
    /* WARN_ROW   */ {MWARN, WARN, WARN, CWARN, CWARN, WARN, CWARN, NOACT},
    /* SET_ROW    */ {SET, SET, SET, SET, SET, SET, CYCLE, CYCLE}};

// Commons are aligned to the power of two that holds them, rounded up,
// but never beyond 16 bytes.
unsigned int common_alignment_power(jorb_vma size) {
  constexpr unsigned int max_power = 4;
  unsigned int power = 0;
  while (power < max_power && (static_cast<jorb_vma>(1) << power) < size) ++power;
  return power;
}

// Where a common symbol will be allocated if it stays common: a section of
// the handle named "COMMON" for the library's common section, a section of
// the same name for another handle's common section, else the symbol's own.
asection *common_allocation_section(jorb *ajorb, asection *section) {
  asection *s;
  if (section == &jorb_com_section)
    s = jorb_make_section_old_way(ajorb, "COMMON");
  else if (section->owner != ajorb)
    s = jorb_make_section_old_way(ajorb, section->name);
  else
    return section;
  if (s != nullptr) s->flags = SEC_ALLOC;
  return s;
}

bool is_undefined_or_common(const jorb_link_hash_entry *h) {
  return h->type == jorb_link_hash_undefined || h->type == jorb_link_hash_common;
}

// Symbols that take part in a link.
bool links_symbol(const asymbol *p) {
  return (p->flags & (SYM_INDIRECT | SYM_WARNING | SYM_GLOBAL | SYM_CONSTRUCTOR | SYM_WEAK)) != 0 ||
         jorb_is_und_section(p->section) || jorb_is_com_section(p->section) ||
         jorb_is_ind_section(p->section);
}

// The referenced mark, for an entry not on the undefined list.
void mark_referenced(jorb_link_info *info, jorb_link_hash_entry *h) {
  if (h->next == nullptr && h != info->hash->undefs_tail) h->next = h;
}

}  // namespace

jorb *hash_entry_jorb(jorb_link_hash_entry *h) {
  while (h->type == jorb_link_hash_warning) {
    jorb_link_hash_entry *next = h->u.i.link;
    if (next == nullptr || next == h) return nullptr;
    h = next;
  }
  switch (h->type) {
    case jorb_link_hash_undefined:
    case jorb_link_hash_undefweak:
      return h->u.undef.ajorb;
    case jorb_link_hash_defined:
    case jorb_link_hash_defweak:
      return h->u.def.section->owner;
    case jorb_link_hash_common:
      return h->u.c.p->section->owner;
    default:
      return nullptr;
  }
}

jorb_boolean _jorb_generic_link_add_one_symbol(jorb_link_info *info, jorb *ajorb, const char *name,
                                               flagword flags, asection *section, jorb_vma value,
                                               const char *string, jorb_boolean copy,
                                               jorb_boolean collect,
                                               jorb_link_hash_entry **hashp) {
  link_row row;
  if (jorb_is_ind_section(section) || (flags & SYM_INDIRECT) != 0)
    row = INDR_ROW;
  else if ((flags & SYM_WARNING) != 0)
    row = WARN_ROW;
  else if ((flags & SYM_CONSTRUCTOR) != 0)
    row = SET_ROW;
  else if (jorb_is_und_section(section))
    row = (flags & SYM_WEAK) != 0 ? UNDEFW_ROW : UNDEF_ROW;
  else if ((flags & SYM_WEAK) != 0)
    row = DEFW_ROW;
  else if (jorb_is_com_section(section))
    row = COMMON_ROW;
  else
    row = DEF_ROW;

  jorb_link_hash_entry *h;
  if (hashp != nullptr && *hashp != nullptr)
    h = *hashp;
  else if (row == UNDEF_ROW || row == UNDEFW_ROW)
    h = jorb_wrapped_link_hash_lookup(ajorb, info, name, true, copy, false);
  else
    h = jorb_link_hash_lookup(info->hash, name, true, copy, false);
  if (h == nullptr) {
    if (hashp != nullptr) *hashp = nullptr;
    return false;
  }

  if (info->notice_all ||
      (info->notice_hash != nullptr &&
       jorb_hash_lookup(info->notice_hash, h->root.string, false, false) != nullptr)) {
    if (!info->callbacks->notice(info, h->root.string, ajorb, section, value)) return false;
  }

  if (hashp != nullptr) *hashp = h;

  // Indirect and warning entries are followed one link per round; a chain
  // longer than the table has entries can only be a loop.
  unsigned long rounds = 0;
  const unsigned long max_rounds = static_cast<unsigned long>(info->hash->table.count) + 2;

  bool cycle;
  do {
    cycle = false;
    if (++rounds > max_rounds) {
      jorb_set_error(jorb_error_invalid_operation);
      return false;
    }
    link_action action = link_action_table[row][h->type];
    switch (action) {
      case FAIL:
        JORB_FAIL();

      case NOACT:
        break;

      case UND:
        h->type = jorb_link_hash_undefined;
        h->u.undef.ajorb = ajorb;
        jorb_link_add_undef(info->hash, h);
        break;

      case WEAK:
        h->type = jorb_link_hash_undefweak;
        h->u.undef.ajorb = ajorb;
        break;

      case CDEF:
        JORB_ASSERT(h->type == jorb_link_hash_common);
        if (!info->callbacks->multiple_common(info, h->root.string, h->u.c.p->section->owner,
                                              jorb_link_hash_common, h->u.c.size, ajorb,
                                              jorb_link_hash_defined, 0))
          return false;
        [[fallthrough]];
      case DEF:
      case DEFW: {
        jorb_link_hash_type oldtype = h->type;
        h->type = action == DEFW ? jorb_link_hash_defweak : jorb_link_hash_defined;
        h->u.def.section = section;
        h->u.def.value = value;

        // In constructor-collecting mode a name of the global-constructor
        // form, after its leading underscores, is "GLOBAL" and then
        // "xIx" or "xDx" with both x the same character.
        if (collect && name[0] == '_') {
          const char *s = name + 1;
          while (*s == '_') ++s;
          if (std::strncmp(s, "GLOBAL", 6) == 0 && s[6] != '\0' && s[7] != '\0' &&
              s[8] != '\0' && s[9] != '\0' && s[7] == s[9] && (s[8] == 'I' || s[8] == 'D')) {
            if (oldtype == jorb_link_hash_defweak) JORB_FAIL();
            if (!info->callbacks->constructor(info, s[8] == 'I', h->root.string, ajorb, section,
                                              value))
              return false;
          }
        }
        break;
      }

      case COM: {
        if (h->type == jorb_link_hash_new) jorb_link_add_undef(info->hash, h);
        h->type = jorb_link_hash_common;
        auto *p = static_cast<jorb_link_hash_common_entry *>(
            jorb_hash_allocate(&info->hash->table, sizeof(jorb_link_hash_common_entry)));
        if (p == nullptr) return false;
        h->u.c.p = p;
        h->u.c.size = value;
        p->alignment_power = common_alignment_power(value);
        p->section = common_allocation_section(ajorb, section);
        if (p->section == nullptr) return false;
        break;
      }

      case REF:
        mark_referenced(info, h);
        break;

      case BIG:
        JORB_ASSERT(h->type == jorb_link_hash_common);
        if (!info->callbacks->multiple_common(info, h->root.string, h->u.c.p->section->owner,
                                              jorb_link_hash_common, h->u.c.size, ajorb,
                                              jorb_link_hash_common, value))
          return false;
        if (value > h->u.c.size) {
          h->u.c.size = value;
          h->u.c.p->alignment_power = common_alignment_power(value);
          asection *s = common_allocation_section(ajorb, section);
          if (s == nullptr) return false;
          h->u.c.p->section = s;
        }
        break;

      case CREF: {
        jorb *ojorb = nullptr;
        if (h->type == jorb_link_hash_defined || h->type == jorb_link_hash_defweak)
          ojorb = h->u.def.section->owner;
        if (!info->callbacks->multiple_common(info, h->root.string, ojorb, h->type, 0, ajorb,
                                              jorb_link_hash_common, value))
          return false;
        break;
      }

      case MIND:
        if (string != nullptr && h->u.i.link != nullptr &&
            std::strcmp(h->u.i.link->root.string, string) == 0)
          break;
        [[fallthrough]];
      case MDEF: {
        if (info->allow_multiple_definition) break;
        asection *msec;
        jorb_vma mval;
        switch (h->type) {
          case jorb_link_hash_defined:
            msec = h->u.def.section;
            mval = h->u.def.value;
            break;
          case jorb_link_hash_indirect:
            msec = &jorb_ind_section;
            mval = 0;
            break;
          default:
            JORB_FAIL();
        }
        // Two absolute definitions with one value are the same definition.
        if (jorb_is_abs_section(section) && jorb_is_abs_section(msec) && value == mval) break;
        if (!info->callbacks->multiple_definition(info, h->root.string, msec->owner, msec, mval,
                                                  ajorb, section, value))
          return false;
        break;
      }

      case CIND:
        JORB_ASSERT(h->type == jorb_link_hash_common);
        if (!info->callbacks->multiple_common(info, h->root.string, h->u.c.p->section->owner,
                                              jorb_link_hash_common, h->u.c.size, ajorb,
                                              jorb_link_hash_indirect, 0))
          return false;
        [[fallthrough]];
      case IND: {
        if (string == nullptr) {
          jorb_set_error(jorb_error_bad_value);
          return false;
        }
        jorb_link_hash_entry *inh =
            jorb_wrapped_link_hash_lookup(ajorb, info, string, true, copy, false);
        if (inh == nullptr) return false;
        // The target must not lead back here, however long the way.
        if (inh == h || jorb_link_hash_follow(inh) == h) {
          (*_jorb_error_handler)(JORB_TEXT("%s: indirect symbol `%s' to `%s' is a loop"),
                                 jorb_archive_filename(ajorb), name, string);
          jorb_set_error(jorb_error_invalid_operation);
          return false;
        }
        if (inh->type == jorb_link_hash_new) {
          inh->type = jorb_link_hash_undefined;
          inh->u.undef.ajorb = ajorb;
          jorb_link_add_undef(info->hash, inh);
        }
        // References the entry already had must reach the target.
        if (h->type != jorb_link_hash_new) {
          row = UNDEF_ROW;
          cycle = true;
        }
        h->type = jorb_link_hash_indirect;
        h->u.i.link = inh;
        h->u.i.warning = nullptr;
        break;
      }

      case SET:
        if (!info->callbacks->add_to_set(info, h, JORB_RELOC_CTOR, ajorb, section, value))
          return false;
        break;

      case WARNC:
        if (h->u.i.warning != nullptr) {
          if (!info->callbacks->warning(info, h->u.i.warning, h->root.string, ajorb, nullptr, 0))
            return false;
          // Given once only.
          h->u.i.warning = nullptr;
        }
        [[fallthrough]];
      case CYCLE:
        h = h->u.i.link;
        cycle = true;
        break;

      case REFC:
        mark_referenced(info, h);
        h = h->u.i.link;
        cycle = true;
        break;

      case CWARN:
        if (!jorb_link_hash_referenced(info->hash, h)) goto make_warning;
        [[fallthrough]];
      case WARN:
        if (string != nullptr &&
            !info->callbacks->warning(info, string, h->root.string, hash_entry_jorb(h), nullptr,
                                      0))
          return false;
        break;

      case MWARN:
      make_warning: {
        // A new entry of the same name stands in front of the old one and
        // carries the warning until the first reference.
        auto *sub = reinterpret_cast<jorb_link_hash_entry *>(
            info->hash->table.newfunc(nullptr, &info->hash->table, h->root.string));
        if (sub == nullptr) return false;
        std::memcpy(static_cast<void *>(sub), h, sizeof(jorb_link_hash_entry));
        sub->type = jorb_link_hash_warning;
        sub->next = nullptr;
        sub->u.i.link = h;
        if (!copy || string == nullptr) {
          sub->u.i.warning = string;
        } else {
          std::size_t len = std::strlen(string) + 1;
          auto *w = static_cast<char *>(
              jorb_hash_allocate(&info->hash->table, static_cast<unsigned int>(len)));
          if (w == nullptr) return false;
          std::memcpy(w, string, len);
          sub->u.i.warning = w;
        }
        jorb_hash_replace(&info->hash->table, &h->root, &sub->root);
        if (hashp != nullptr) *hashp = sub;
        break;
      }
    }
    if (cycle && h == nullptr) {
      jorb_set_error(jorb_error_invalid_operation);
      return false;
    }
  } while (cycle);

  return true;
}

namespace {

jorb_boolean generic_link_add_symbol_list(jorb *ajorb, jorb_link_info *info, jorb_size_type count,
                                          asymbol **symbols, jorb_boolean collect) {
  asymbol **pp = symbols;
  asymbol **ppend = symbols + count;
  for (; pp < ppend; pp++) {
    asymbol *p = *pp;
    if (p == nullptr || p->section == nullptr || !links_symbol(p)) continue;

    const char *name = p->name;
    const char *string = nullptr;
    const bool indirect = (p->flags & SYM_INDIRECT) != 0 || jorb_is_ind_section(p->section);
    if (indirect && pp + 1 < ppend && pp[1] != nullptr) {
      // The next symbol names the target and is used up.
      string = pp[1]->name;
      ++pp;
    } else if ((p->flags & SYM_WARNING) != 0 && pp + 1 < ppend && pp[1] != nullptr) {
      // The warning symbol's own name is the text; the next symbol names
      // what to warn about.
      string = name;
      name = pp[1]->name;
      ++pp;
    }
    if (name == nullptr) continue;

    jorb_link_hash_entry *h = nullptr;
    if (!_jorb_generic_link_add_one_symbol(info, ajorb, name, p->flags, p->section, p->value,
                                           string, false, collect, &h))
      return false;

    // A constructor the link did not take passes through to relocatable
    // output untouched.
    if ((p->flags & SYM_CONSTRUCTOR) != 0 && (h == nullptr || h->type == jorb_link_hash_new)) {
      p->udata.p = nullptr;
      continue;
    }

    // Only a table of this handle's own kind holds generic entries.
    if (info->hash->creator == ajorb->xvec && info->hash->type == jorb_link_generic_hash_table) {
      generic_link_hash_entry *g = jorb_generic_entry(h);
      if (g->sym == nullptr ||
          (!jorb_is_und_section(p->section) &&
           (!jorb_is_com_section(p->section) || jorb_is_und_section(g->sym->section)))) {
        g->sym = p;
        if (jorb_is_com_section(p->section)) p->flags |= SYM_OLD_COMMON;
      }
    }
    p->udata.p = h;
  }
  return true;
}

jorb_boolean generic_link_add_object_symbols(jorb *ajorb, jorb_link_info *info,
                                             jorb_boolean collect) {
  if (!generic_link_read_symbols(ajorb)) return false;
  return generic_link_add_symbol_list(ajorb, info, jorb_get_symcount(ajorb),
                                      jorb_get_outsymbols(ajorb), collect);
}

// Whether the member defines a symbol the link still lacks; if it does,
// the member joins the link with all its symbols.
jorb_boolean generic_link_check_archive_element(jorb *ajorb, jorb_link_info *info,
                                                jorb_boolean *pneeded, jorb_boolean collect) {
  *pneeded = false;
  if (!generic_link_read_symbols(ajorb)) return false;

  asymbol **symbols = jorb_get_outsymbols(ajorb);
  const unsigned int count = jorb_get_symcount(ajorb);
  for (unsigned int i = 0; i < count; i++) {
    asymbol *p = symbols[i];
    if (p == nullptr || p->name == nullptr || p->section == nullptr) continue;
    if (!jorb_is_com_section(p->section) &&
        (p->flags & (SYM_GLOBAL | SYM_INDIRECT | SYM_WEAK)) == 0)
      continue;
    // A reference in the member defines nothing.
    if (jorb_is_und_section(p->section)) continue;

    jorb_link_hash_entry *h = jorb_link_hash_lookup(info->hash, p->name, false, false, true);
    // An undefined weak link symbol never pulls a member in.
    if (h == nullptr || !is_undefined_or_common(h)) continue;

    if (!jorb_is_com_section(p->section)) {
      // The member defines the symbol.
      if (!info->callbacks->add_archive_element(info, ajorb, p->name)) return false;
      if (!generic_link_add_symbol_list(ajorb, info, count, symbols, collect)) return false;
      *pneeded = true;
      return true;
    }

    // The member has the symbol as a common.
    if (h->type == jorb_link_hash_undefined) {
      jorb *symjorb = h->u.undef.ajorb;
      if (symjorb == nullptr) {
        // Made undefined from outside the inputs (a required name): the
        // member is taken, and its symbols with it, or nothing would
        // define the name.
        if (!info->callbacks->add_archive_element(info, ajorb, p->name)) return false;
        if (!generic_link_add_symbol_list(ajorb, info, count, symbols, collect)) return false;
        *pneeded = true;
        return true;
      }
      // A reference meets a common: the symbol becomes common without
      // taking the member.
      auto *c = static_cast<jorb_link_hash_common_entry *>(
          jorb_hash_allocate(&info->hash->table, sizeof(jorb_link_hash_common_entry)));
      if (c == nullptr) return false;
      jorb_vma size = p->value + p->section->vma;
      h->type = jorb_link_hash_common;
      h->u.c.p = c;
      h->u.c.size = size;
      c->alignment_power = common_alignment_power(size);
      c->section = jorb_make_section_old_way(
          symjorb, p->section == &jorb_com_section ? "COMMON" : p->section->name);
      if (c->section == nullptr) return false;
      c->section->flags = SEC_ALLOC;
    } else {
      jorb_vma size = p->value + p->section->vma;
      if (size > h->u.c.size) h->u.c.size = size;
    }
  }
  return true;
}

jorb_boolean generic_link_check_archive_element_no_collect(jorb *ajorb, jorb_link_info *info,
                                                           jorb_boolean *pneeded) {
  return generic_link_check_archive_element(ajorb, info, pneeded, false);
}

jorb_boolean generic_link_check_archive_element_collect(jorb *ajorb, jorb_link_info *info,
                                                        jorb_boolean *pneeded) {
  return generic_link_check_archive_element(ajorb, info, pneeded, true);
}

jorb_boolean generic_link_add_symbols(jorb *ajorb, jorb_link_info *info, jorb_boolean collect) {
  switch (ajorb->format) {
    case jorb_object:
      return generic_link_add_object_symbols(ajorb, info, collect);
    case jorb_archive:
      return _jorb_generic_link_add_archive_symbols(
          ajorb, info,
          collect ? generic_link_check_archive_element_collect
                  : generic_link_check_archive_element_no_collect);
    default:
      jorb_set_error(jorb_error_wrong_format);
      return false;
  }
}

// ---------------------------------------------------------------------------
// The archive symbol map as a hash table of the names it defines.

struct archive_list {
  archive_list *next;
  symindex indx;
};

struct archive_hash_entry {
  jorb_hash_entry root;
  archive_list *defs;
  archive_list *defs_tail;  // appends stay constant-time
};

jorb_hash_entry *archive_hash_newfunc(jorb_hash_entry *entry, jorb_hash_table *table,
                                      const char *string) {
  if (entry == nullptr) {
    entry = static_cast<jorb_hash_entry *>(jorb_hash_allocate(table, sizeof(archive_hash_entry)));
    if (entry == nullptr) return nullptr;
  }
  entry = jorb_hash_newfunc(entry, table, string);
  if (entry == nullptr) return nullptr;
  auto *ret = reinterpret_cast<archive_hash_entry *>(entry);
  ret->defs = nullptr;
  ret->defs_tail = nullptr;
  return entry;
}

// Frees the table when the scan ends, however it ends.
struct archive_map_table {
  jorb_hash_table table{};
  bool live = false;
  ~archive_map_table() {
    if (live) jorb_hash_table_free(&table);
  }
  archive_hash_entry *lookup(const char *name, bool create) {
    return reinterpret_cast<archive_hash_entry *>(jorb_hash_lookup(&table, name, create, false));
  }
};

}  // namespace

jorb_boolean generic_link_read_symbols(jorb *ajorb) {
  if (jorb_get_outsymbols(ajorb) != nullptr) return true;
  long symsize = jorb_get_symtab_upper_bound(ajorb);
  if (symsize < 0) return false;
  auto *symbols = static_cast<asymbol **>(
      jorb_alloc(ajorb, static_cast<jorb_size_type>(symsize) + sizeof(asymbol *)));
  if (symbols == nullptr) return false;
  long count = jorb_canonicalize_symtab(ajorb, symbols);
  if (count < 0) return false;
  // The array is kept even when empty, so the table is read only once.
  ajorb->outsymbols = symbols;
  ajorb->symcount = static_cast<unsigned int>(count);
  return true;
}

jorb_boolean _jorb_generic_link_add_symbols(jorb *ajorb, jorb_link_info *info) {
  return generic_link_add_symbols(ajorb, info, false);
}

jorb_boolean _jorb_generic_link_add_symbols_collect(jorb *ajorb, jorb_link_info *info) {
  return generic_link_add_symbols(ajorb, info, true);
}

jorb_boolean _jorb_generic_link_add_archive_symbols(
    jorb *ajorb, jorb_link_info *info,
    jorb_boolean (*checkfn)(jorb *, jorb_link_info *, jorb_boolean *)) {
  if (!jorb_has_map(ajorb)) {
    // An empty archive needs no map.
    if (jorb_openr_next_archived_file(ajorb, nullptr) == nullptr &&
        jorb_get_error() == jorb_error_no_more_archived_files)
      return true;
    jorb_set_error(jorb_error_no_armap);
    return false;
  }

  artdata *ard = jorb_ardata(ajorb);
  archive_map_table map;
  if (!jorb_hash_table_init(&map.table, archive_hash_newfunc)) return false;
  map.live = true;

  for (symindex i = 0; i < ard->symdef_count; i++) {
    const char *name = ard->symdefs[i].name;
    if (name == nullptr) continue;
    archive_hash_entry *arh = map.lookup(name, true);
    if (arh == nullptr) return false;
    auto *l = static_cast<archive_list *>(jorb_hash_allocate(&map.table, sizeof(archive_list)));
    if (l == nullptr) return false;
    l->next = nullptr;
    l->indx = i;
    if (arh->defs_tail != nullptr)
      arh->defs_tail->next = l;
    else
      arh->defs = l;
    arh->defs_tail = l;
  }

  int pass = ajorb->archive_pass + 1;

  // Entries appended while the walk runs are visited too.
  jorb_link_hash_table *table = info->hash;
  jorb_link_hash_entry **pundef = &table->undefs;
  while (*pundef != nullptr) {
    jorb_link_hash_entry *h = *pundef;

    if (!is_undefined_or_common(h)) {
      // Defined meanwhile: it leaves the list, except the tail, which
      // later appends and the referenced test need.  A removed entry keeps
      // the referenced mark.
      if (h != table->undefs_tail) {
        *pundef = h->next;
        h->next = h;
      } else {
        pundef = &h->next;
      }
      continue;
    }

    archive_hash_entry *arh = map.lookup(h->root.string, false);
    if (arh == nullptr && info->pei386_auto_import) {
      std::string imp = std::string("__imp_") + h->root.string;
      arh = map.lookup(imp.c_str(), false);
    }
    if (arh == nullptr) {
      pundef = &h->next;
      continue;
    }

    for (archive_list *l = arh->defs; l != nullptr; l = l->next) {
      if (!is_undefined_or_common(h)) break;
      jorb *element = ajorb->xvec->_jorb_get_elt_at_index(ajorb, l->indx);
      if (element == nullptr) return false;
      if (element->archive_pass == -1 || element->archive_pass == pass) continue;
      if (!jorb_check_format(element, jorb_object)) {
        element->archive_pass = -1;
        continue;
      }
      jorb_boolean needed = false;
      if (!checkfn(element, info, &needed)) return false;
      if (!needed) {
        element->archive_pass = pass;
      } else {
        element->archive_pass = -1;
        // Members found not needed so far in this scan are looked at again.
        ++pass;
      }
    }
    pundef = &h->next;
  }

  ajorb->archive_pass = pass;
  return true;
}

void _jorb_generic_link_just_syms(asection *section, jorb_link_info *) {
  section->output_section = &jorb_abs_section;
  section->output_offset = section->vma;
}
