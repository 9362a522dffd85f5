// Which symbol a name means at a place in the program: the local blocks,
// the language's outer scopes, the static and global blocks of every
// symtab, and the partial symbol tables, expanded on demand.  Also the
// complete definition of a tag, the main function's name and symtabs by
// file name.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <unordered_map>
#include <vector>

#include "brix/cleanups.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"
#include "brix/values/values.h"

// Resolves names by widening the search one step at a time and reading symbol tables in only when
// what is already in memory fails. A lookup folds or demangles the name, climbs the blocks around
// the given place, tries the members of the current object, and then goes to the language's outer
// scopes and to the statics of other tables. Full symtabs are searched before partial ones,
// because a hit in a partial table expands it. Searches by type and by file name follow the same
// pattern. They share objfile_list, and the block of a hit in a full symtab is left in
// lookup_found_block.
block *lookup_found_block;
int name_case_off;

namespace {

char *main_name;

// With a linkage name the match is exact and NAME is ignored. Without one the display name is
// compared, and names_equal_ignoring_spaces works like strcmp, where 0 means equal: "foo(int,
// char)" matches "foo(int,char)".
bool names_match(const general_symbol_info *info, const char *name, const char *linkage_name) {
  if (linkage_name != nullptr)
    return std::strcmp(info->name, linkage_name) == 0;
  return names_equal_ignoring_spaces(symbol_display_name(info), name) == 0;
}

// The symtab whose global block covers the start of B.
symtab *symtab_holding_block(const block *b) {
  std::vector<symtab *> holding;
  for (objfile *file = objfile_list; file != nullptr; file = file->next) {
    symtabs_holding_pc(file, b->start, holding);
    if (!holding.empty())
      return holding.front();
  }
  // No objfile has a symtab over the block's start; objfile_of_block passes this null on to its
  // callers.
  return nullptr;
}

// Whether "this" (or "self") of the selected frame has a member NAME.
bool this_names_a_member(const char *name) {
  // A language without a "this" has no hook here, so the test must come before the call.
  if (current_language->this_value == nullptr)
    return false;
  value_record *self = current_language->this_value(0);
  return self != nullptr && check_field(self, name);
}

// Finishes a hit in a full symtab: it records the block for callers that need the scope as well as
// the symbol, then fills in a section the symbol reader left unset.
symbol *found_in_block(symbol *sym, const block *b, objfile *file) {
  lookup_found_block = const_cast<block *>(b);
  return symbol_fix_section(sym, file);
}

// Does not return, so code after a call may rely on the pointer that was tested being non-null.
[[noreturn]] void psymtab_inconsistent(bool global, const char *name, const partial_symtab *pst) {
  report_error("Internal: %s symbol `%s' found in %s psymtab but not in symtab.\n"
               "%s may be an inlined function, or may be a template function\n"
               "(if a template, try specifying an instantiation: %s<type>).",
               global ? "global" : "static", name, pst->filename, name, name);
}

// Expands the first unexpanded partial symtab whose symbols of the kind
// hold the name and returns the symbol from its full symtab.
symbol *lookup_partial(const char *name, const char *linkage_name, int domain, bool global,
                       symtab **table) {
  std::vector<partial_symtab *> naming;
  for (objfile *file = objfile_list; file != nullptr; file = file->next) {
    psymtabs_naming(file, name, linkage_name, global, naming);
    for (partial_symtab *pst : naming) {
      // A table already read in is skipped, since its symbols are in full symtabs, which the
      // callers search first. The cheap look at the partial symbols comes before the expansion, so
      // only a table that really holds the name is read.
      if (pst->readin || psymtab_lookup_symbol(pst, name, linkage_name, global, domain) == nullptr)
        continue;
      symtab *s = psymtab_expand(pst);
      if (s == nullptr)
        psymtab_inconsistent(global, name, pst);
      blockvector *bv = s->blockvector;
      block *b = bv->blocks[global ? GLOBAL_BLOCK : STATIC_BLOCK];
      symbol *sym = block_find_symbol(b, name, linkage_name, domain);
      // The partial and the full reader may disagree on whether a symbol is global or static, so
      // the other block is tried before the tables are declared inconsistent.
      if (sym == nullptr) {
        b = bv->blocks[global ? STATIC_BLOCK : GLOBAL_BLOCK];
        sym = block_find_symbol(b, name, linkage_name, domain);
      }
      if (sym == nullptr)
        psymtab_inconsistent(global, name, pst);
      if (table != nullptr)
        *table = s;
      return symbol_fix_section(sym, file);
    }
  }
  return nullptr;
}

// symtabs_naming only narrows the choice; block_find_symbol still decides by domain and linkage
// name. WHICH is GLOBAL_BLOCK or STATIC_BLOCK and serves both as the filter and as the index into
// the blockvector. TABLE is written only on a hit.
symbol *lookup_in_all_blocks(const char *name, const char *linkage_name, int domain, int which,
                             symtab **table) {
  std::vector<symtab *> naming;
  for (objfile *file = objfile_list; file != nullptr; file = file->next) {
    symtabs_naming(file, name, which, naming);
    for (symtab *s : naming) {
      block *b = s->blockvector->blocks[which];
      if (symbol *sym = block_find_symbol(b, name, linkage_name, domain)) {
        if (table != nullptr)
          *table = s;
        return found_in_block(sym, b, file);
      }
    }
  }
  return nullptr;
}

// A struct or union counts as opaque when it has no fields and its C++ part lists no methods. A
// class with 0 fields but 2 method names is therefore complete, and so is any type of another
// code.
bool type_is_complete(type_node *t) {
  int code = type_code_of(t);
  return !((code == TYPE_CODE_STRUCT || code == TYPE_CODE_UNION) && t->core->nfields == 0 &&
           type_cxx(t) != nullptr && type_cxx(t)->nfn_fields == 0);
}

// Goes through all matches rather than stopping at the first, because an opaque declaration and
// the full definition can share a name in one block.
type_node *complete_type_in_block(const block *b, const char *name) {
  dict_iterator it;
  for (symbol *sym = dict_match_begin(b->symbol_dict, name, &it); sym != nullptr;
       sym = dict_match_advance(name, &it))
    if (sym->domain == DOMAIN_STRUCT && type_is_complete(sym->type))
      return sym->type;
  return nullptr;
}

// Like lookup_partial, but an opaque type does not end the search: the next table naming the tag
// is expanded in turn, so one call may read in several tables.
type_node *complete_type_in_partials(const char *name, bool global) {
  std::vector<partial_symtab *> naming;
  for (objfile *file = objfile_list; file != nullptr; file = file->next) {
    psymtabs_naming(file, name, nullptr, global, naming);
    for (partial_symtab *pst : naming) {
      if (pst->readin || psymtab_lookup_symbol(pst, name, nullptr, global, DOMAIN_STRUCT) == nullptr)
        continue;
      symtab *s = psymtab_expand(pst);
      if (s == nullptr)
        psymtab_inconsistent(global, name, pst);
      blockvector *bv = s->blockvector;
      block *first = bv->blocks[global ? GLOBAL_BLOCK : STATIC_BLOCK];
      block *second = bv->blocks[global ? STATIC_BLOCK : GLOBAL_BLOCK];
      symbol *sym = block_find_symbol(first, name, nullptr, DOMAIN_STRUCT);
      if (sym == nullptr)
        sym = block_find_symbol(second, name, nullptr, DOMAIN_STRUCT);
      if (sym == nullptr)
        psymtab_inconsistent(global, name, pst);
      // The symbol was found but may still be a bare declaration; in that case the loop moves on
      // to another table.
      if (type_is_complete(sym->type))
        return sym->type;
    }
  }
  return nullptr;
}

// The pc the alias of a stabs symbol is chosen by; run control supplies it.
bool alias_live_at(const symbol_alias *alias, jorb_vma pc) {
  if (alias->ranges == nullptr)
    return true;
  // Ranges include their start and exclude their end: for 0x100 to 0x120, pc 0x11f is live and
  // 0x120 is not. An alias without ranges is live everywhere.
  for (const symbol_range *r = alias->ranges; r != nullptr; r = r->next)
    if (r->start <= pc && pc < r->end)
      return true;
  return false;
}

// Picks the first alias live at the current pc and falls back on the symbol itself. The pc is read
// only when there are aliases, so plain symbols need none.
symbol *live_alias(symbol *sym) {
  if (sym->aliases == nullptr)
    return sym;
  jorb_vma pc = current_pc_read();
  for (const symbol_alias *a = sym->aliases; a != nullptr; a = a->next)
    if (alias_live_at(a, pc))
      return a->sym;
  return sym;
}

}  // namespace

objfile *objfile_of_block(const block *b) {
  symtab *s = symtab_holding_block(b);
  return s != nullptr ? s->objfile : nullptr;
}

// Lets block_find_symbol tell parameters from locals. A new argument class must be added here, or
// a parameter of that class would end the search as if it were a local.
bool address_class_is_argument(int addr_class) {
  switch (addr_class) {
    case LOC_ARG:
    case LOC_REF_ARG:
    case LOC_REGPARM:
    case LOC_REGPARM_ADDR:
    case LOC_LOCAL_ARG:
    case LOC_BASEREG_ARG:
    case LOC_COMPUTED_ARG:
      return true;
    default:
      return false;
  }
}

symbol *block_find_symbol(const block *b, const char *name, const char *linkage_name, int domain) {
  dict_iterator it;
  // Without a function there are no arguments to prefer a local over, so the first match in the
  // domain is the answer.
  if (b->function == nullptr) {
    for (symbol *sym = dict_match_begin(b->symbol_dict, name, &it); sym != nullptr;
         sym = dict_match_advance(name, &it))
      if (sym->domain == domain &&
          (linkage_name == nullptr || std::strcmp(sym->ginfo.name, linkage_name) == 0))
        return sym;
    return nullptr;
  }
  // A function's block: a local wins over an argument of the same name.
  symbol *remembered = nullptr;
  for (symbol *sym = dict_match_begin(b->symbol_dict, name, &it); sym != nullptr;
       sym = dict_match_advance(name, &it)) {
    if (sym->domain != domain ||
        (linkage_name != nullptr && std::strcmp(sym->ginfo.name, linkage_name) != 0))
      continue;
    // The alias is chosen before the class is tested, because the storage class that counts is
    // that of the symbol in use at this pc. For an argument x followed by a local x, the argument
    // is remembered, then replaced by the local, and the loop stops.
    remembered = live_alias(sym);
    if (!address_class_is_argument(remembered->addr_class))
      break;
  }
  return remembered;
}

const partial_symbol *psymtab_lookup_symbol(partial_symtab *pst, const char *name,
                                            const char *linkage_name, int global, int domain) {
  psymbol_list &list = global ? pst->objfile->global_psymbols : pst->objfile->static_psymbols;
  int first = global ? pst->global_first : pst->static_first;
  int count = global ? pst->global_count : pst->static_count;
  // The table owns COUNT entries from FIRST in a list shared by the whole objfile. An empty share
  // must leave here, since LAST would otherwise point before START.
  if (count <= 0 || list.list == nullptr)
    return nullptr;
  partial_symbol **start = list.list + first;
  partial_symbol **last = start + count - 1;
  bool saw_java = false;

  // Globals are bisected by display name, which relies on them being sorted that way. For a, b, b,
  // c, d and the name b, the centers are entries 2, 1 and 0, and the search ends on entry 1, the
  // first of the equals. LAST itself is never a center, so the loop below is what tests it.
  if (global) {
    partial_symbol **bottom = start, **top = last;
    while (bottom < top) {
      partial_symbol **center = bottom + (top - bottom) / 2;
      if (center >= top)
        report_internal_error("symtab", 1431, "failed internal consistency check");
      // Meeting a Java symbol on the way makes a failed bisection inconclusive, and the whole
      // share is then scanned one by one.
      if ((*center)->ginfo.language == language_java)
        saw_java = true;
      if (compare_names_ignoring_spaces(symbol_display_name(&(*center)->ginfo), name) < 0)
        bottom = center + 1;
      else
        top = center;
    }
    if (top != bottom)
      report_internal_error("symtab", 1447, "failed internal consistency check");
    // Several entries can share the name in different domains, so the run of matches is followed
    // until the domain fits.
    for (partial_symbol **p = top; p <= last && names_match(&(*p)->ginfo, name, linkage_name); p++)
      if ((*p)->domain == domain)
        return *p;
  }
  // Statics are scanned in full, with no reliance on their order.
  if (!global || saw_java)
    for (partial_symbol **p = start; p <= last; p++)
      if ((*p)->domain == domain && names_match(&(*p)->ginfo, name, linkage_name))
        return *p;
  return nullptr;
}

// Searches just the static block of the file that holds B. Null means either that B has no static
// block or that the name is not there; TABLE is untouched in both cases.
symbol *lookup_in_static_block_of(const char *name, const char *linkage_name, const block *b,
                                  int domain, symtab **table) {
  const block *s = block_static_of(b);
  if (s == nullptr)
    return nullptr;
  symbol *sym = block_find_symbol(s, name, linkage_name, domain);
  if (sym == nullptr)
    return nullptr;
  if (table != nullptr)
    *table = symtab_holding_block(s);
  return found_in_block(sym, s, objfile_of_block(s));
}

// Globals of tables already read in come first, so a partial table is expanded only when none of
// them has the name.
symbol *lookup_global_everywhere(const char *name, const char *linkage_name, int domain,
                                 symtab **table) {
  if (symbol *sym = lookup_in_all_blocks(name, linkage_name, domain, GLOBAL_BLOCK, table))
    return sym;
  return lookup_partial(name, linkage_name, domain, true, table);
}

// The outer scopes for a language without its own hook. The statics of B's file hide a global of
// the same name elsewhere.
symbol *lookup_outer_default(const char *name, const char *linkage_name, const block *b,
                             int domain, symtab **table) {
  if (b != nullptr)
    if (symbol *sym = lookup_in_static_block_of(name, linkage_name, b, domain, table))
      return sym;
  return lookup_global_everywhere(name, linkage_name, domain, table);
}

namespace {

symbol *lookup_symbol_demangling(const char *name, const block *b, int domain,
                                 int *is_a_field_of_this, symtab **table, bool demangle) {
  std::string search = name;
  const char *linkage_name = nullptr;
  char *demangled = nullptr;
  if (demangle) {
    demangled = cxx_symbol_name_demangle(name);
    if (demangled != nullptr) {
      // The search goes by the demangled name, while the name as given stays as the linkage name,
      // which tells overloads with the same display name apart.
      search = demangled;
      linkage_name = name;
    }
  }
  if (name_case_off) {
    search = name;
    for (char &c : search)
      c = char(std::tolower(static_cast<unsigned char>(c)));
  }
  std::free(demangled);
  // KEY points into SEARCH, so SEARCH must not change from here on. The demangled text was copied
  // and can already be freed.
  const char *key = search.c_str();

  if (is_a_field_of_this != nullptr)
    *is_a_field_of_this = 0;

  // Local scopes run from B up to, but not including, the static block, which the outer lookup
  // handles. With no static block there is nothing local to walk.
  const block *static_block = block_static_of(b);
  if (static_block != nullptr)
    for (const block *scope = b; scope != static_block; scope = scope->superblock)
      if (symbol *sym = block_find_symbol(scope, key, linkage_name, domain)) {
        if (table != nullptr)
          *table = symtab_holding_block(scope);
        return found_in_block(sym, scope, objfile_of_block(scope));
      }

  // Members rank below locals and above anything at file level. The result is null here too, so a
  // caller that passes the flag has to check it before taking null as "not found".
  if (is_a_field_of_this != nullptr && this_names_a_member(key)) {
    *is_a_field_of_this = 1;
    if (table != nullptr)
      *table = nullptr;
    return nullptr;
  }

  auto outer = current_language->outer_scope_lookup != nullptr ? current_language->outer_scope_lookup
                                                              : lookup_outer_default;
  if (symbol *sym = outer(key, linkage_name, b, domain, table))
    return sym;

  // The last resort is a static of some other file, again with full symtabs before partial ones.
  if (symbol *sym = lookup_in_all_blocks(key, linkage_name, domain, STATIC_BLOCK, table))
    return sym;
  if (symbol *sym = lookup_partial(key, linkage_name, domain, false, table))
    return sym;
  if (table != nullptr)
    *table = nullptr;
  return nullptr;
}

}  // namespace

// Demangles only when the current language is C++; in other languages the name is searched as
// typed, apart from case folding.
symbol *symtab_lookup_symbol(const char *name, const block *b, int domain, int *is_a_field_of_this,
                             symtab **table) {
  return lookup_symbol_demangling(name, b, domain, is_a_field_of_this, table,
                                  current_language->lang_number == language_cxx);
}

// Demangles whatever the current language is, and passes no block and no member flag, so locals
// and the members of "this" play no part.
symbol *symtab_lookup_physname(const char *physname, int domain) {
  return lookup_symbol_demangling(physname, nullptr, domain, nullptr, nullptr, true);
}

namespace {

type_node *complete_type_in_all_blocks(const char *name, int which) {
  std::vector<symtab *> naming;
  for (objfile *file = objfile_list; file != nullptr; file = file->next) {
    symtabs_naming(file, name, which, naming);
    for (symtab *s : naming)
      if (type_node *t = complete_type_in_block(s->blockvector->blocks[which], name))
        return t;
  }
  return nullptr;
}

// Globals come before statics, and within each kind the tables in memory come before the partial
// ones. A definition already read in as a static is thus reached only after the global partial
// tables have failed.
type_node *search_complete_type(const char *name) {
  if (type_node *t = complete_type_in_all_blocks(name, GLOBAL_BLOCK))
    return t;
  if (type_node *t = complete_type_in_partials(name, true))
    return t;
  if (type_node *t = complete_type_in_all_blocks(name, STATIC_BLOCK))
    return t;
  return complete_type_in_partials(name, false);
}

// The answers of searches that read nothing in, valid while the tables
// and types stay as they were: each opaque structure of a listing asks
// again for the same few names.
struct complete_type_answer {
  unsigned long stamp;
  type_node *type;
};
std::unordered_map<std::string, complete_type_answer> complete_type_answers;

}  // namespace

type_node *symtab_find_complete_type(const char *name) {
  // A stamp of 0 turns the memory off for this call: nothing is looked up in it and nothing is
  // stored.
  unsigned long stamp = symtab_lookup_stamp();
  if (stamp != 0) {
    auto known = complete_type_answers.find(name);
    if (known != complete_type_answers.end() && known->second.stamp == stamp)
      return known->second.type;
  }
  type_node *t = search_complete_type(name);
  // Stores the answer only if the search left the stamp alone. If it moves from 7 to 8 on the way,
  // nothing is kept, and the next call searches again under 8. A null answer is kept as well,
  // which spares repeated searches for a tag that has no definition.
  if (stamp != 0 && symtab_lookup_stamp() == stamp)
    complete_type_answers[name] = {stamp, t};
  return t;
}

// Tests partial symbols only and expands nothing. The result is null when no partial table has the
// main function as a global.
partial_symtab *psymtab_of_main() {
  const char *name = program_main_name();
  for (objfile *file = objfile_list; file != nullptr; file = file->next)
    for (partial_symtab *pst = file->psymtabs; pst != nullptr; pst = pst->next)
      if (psymtab_lookup_symbol(pst, name, nullptr, 1, DOMAIN_VAR) != nullptr)
        return pst;
  return nullptr;
}

// The old copy is freed before the new one is made, so NAME must not be the pointer
// program_main_name returned. Null drops the name, and "main" applies again.
void program_set_main_name(const char *name) {
  checked_free(main_name);
  main_name = name != nullptr ? pool_copy_string(nullptr, name) : nullptr;
}

// A set name stays valid only until the next program_set_main_name.
const char *program_main_name() { return main_name != nullptr ? main_name : "main"; }

// Borrows the section from the minimal symbol of the same linkage name in FILE. A section already
// set is kept, and a null symbol or file passes through unchanged.
symbol *symbol_fix_section(symbol *sym, objfile *file) {
  if (sym != nullptr && sym->ginfo.section_ptr == nullptr && file != nullptr)
    if (msymbol *m = msymbol_lookup_by_name(sym->ginfo.name, nullptr, file)) {
      sym->ginfo.section_ptr = m->ginfo.section_ptr;
      sym->ginfo.section = m->ginfo.section;
    }
  return sym;
}

// Updates the symbol in place despite the const, so later readers of the same partial symbol see
// the section too.
const partial_symbol *psymbol_fix_section(const partial_symbol *psym, objfile *file) {
  auto *p = const_cast<partial_symbol *>(psym);
  if (p != nullptr && p->ginfo.section_ptr == nullptr && file != nullptr)
    if (msymbol *m = msymbol_lookup_by_name(p->ginfo.name, nullptr, file)) {
      p->ginfo.section_ptr = m->ginfo.section_ptr;
      p->ginfo.section = m->ginfo.section;
    }
  return p;
}

// --- File names ---------------------------------------------------------------------

const char *dos_path_basename(const char *name) {
  // The result points into NAME. Callers compare it with NAME to learn whether there was a
  // directory or drive: "two.c" gives itself, "c:two.c" and "src\two.c" give "two.c", and "src/"
  // gives an empty string.
  const char *base = name;
  if (std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':')
    base = name + 2;
  for (const char *p = base; *p != '\0'; p++)
    if (*p == '/' || *p == '\\')
      base = p + 1;
  return base;
}

// Nonzero means equal, and case is ignored.
int file_names_equal(const char *a, const char *b) { return strcasecmp(a, b) == 0; }

int file_name_is_absolute(const char *name) {
  // A name with a drive such as "c:two.c" counts as absolute. The test for an empty name comes
  // first, so name[1] is read only when it exists.
  return name[0] == '/' || name[0] == '\\' || (name[0] != '\0' && name[1] == ':');
}

namespace {

// The two spellings of an absolute name, both null for a relative one. It owns them and frees them
// at the end of the scope, so it is passed by reference: a copy would free them twice.
struct path_forms {
  char *full = nullptr;
  char *canonical = nullptr;
  ~path_forms() {
    checked_free(full);
    checked_free(canonical);
  }
};

bool same_file(const char *candidate, const char *candidate_full, const char *name,
               const path_forms &forms) {
  // The cheapest comparison comes first; the canonical path of the candidate is built only when
  // neither the name nor the full path matched.
  if (file_names_equal(name, candidate))
    return true;
  if (forms.full != nullptr && candidate_full != nullptr) {
    if (file_names_equal(forms.full, candidate_full))
      return true;
    char *canonical = canonical_path(candidate_full);
    bool equal = file_names_equal(forms.canonical, canonical);
    checked_free(canonical);
    if (equal)
      return true;
  }
  return false;
}

}  // namespace

partial_symtab *psymtab_find_by_filename(const char *name) {
  path_forms forms;
  if (file_name_is_absolute(name)) {
    forms.full = full_path_of(name);
    forms.canonical = canonical_path(name);
  }
  std::vector<partial_symtab *> named;
  for (objfile *file = objfile_list; file != nullptr; file = file->next) {
    psymtabs_fully_named(file, name, forms.full, forms.canonical, named);
    for (partial_symtab *pst : named) {
      // For a relative name the stored fullname may be null or stale without effect, since
      // same_file looks at it only when FORMS has a full path.
      const char *full = forms.full != nullptr ? psymtab_full_name_met(file, pst) : pst->fullname;
      if (same_file(pst->filename, full, name, forms))
        return pst;
    }
    if (forms.full != nullptr)
      psymtab_full_name_met(file, nullptr);
  }
  // Only a name without a directory may match by base name, and only after no table of any objfile
  // matched it whole.
  if (dos_path_basename(name) == name)
    for (objfile *file = objfile_list; file != nullptr; file = file->next) {
      psymtabs_named(file, name, 1, named);
      for (partial_symtab *pst : named)
        if (file_names_equal(dos_path_basename(pst->filename), name))
          return pst;
    }
  return nullptr;
}

namespace {

// The symtab of NAME among those read in: a whole name that matches in any
// table first, and only then a base name, so that of a unit's tables for
// "/abs/src/two.c" and "two.c" the one named as asked is taken.
symtab *symtab_named(const char *name, const path_forms &forms) {
  std::vector<symtab *> named;
  for (objfile *file = objfile_list; file != nullptr; file = file->next) {
    // A whole path may also name a table by its full or canonical name.
    if (forms.full != nullptr) {
      symtabs_fully_named(file, name, forms.full, forms.canonical, named);
      for (symtab *s : named)
        if (same_file(s->filename, symtab_full_name_met(file, s), name, forms))
          return s;
      symtab_full_name_met(file, nullptr);
      continue;
    }
    symtabs_named(file, name, 0, named);
    for (symtab *s : named)
      if (same_file(s->filename, nullptr, name, forms))
        return s;
  }
  // "two.c" reaches "/abs/src/two.c" here, in a second walk over all objfiles, so an exact name in
  // a later objfile still wins.
  if (dos_path_basename(name) == name) {
    for (objfile *file = objfile_list; file != nullptr; file = file->next) {
      symtabs_named(file, name, 1, named);
      for (symtab *s : named)
        if (file_names_equal(dos_path_basename(s->filename), name))
          return s;
    }
  }
  return nullptr;
}

}  // namespace

symtab *symtab_find_by_filename(const char *name) {
  path_forms forms;
  if (file_name_is_absolute(name)) {
    forms.full = full_path_of(name);
    forms.canonical = canonical_path(name);
  }
  // An expansion may make the file's symtab under an include file's table,
  // so the walk starts again after each; each partial symtab expands once.
  for (;;) {
    if (symtab *s = symtab_named(name, forms))
      return s;
    // Nothing read in has the name, so a partial table is sought; null here means no table knows
    // the file at all.
    partial_symtab *pst = psymtab_find_by_filename(name);
    if (pst == nullptr)
      return nullptr;
    // A table marked as read should have been found by symtab_named, so going on would only find
    // it again.
    if (pst->readin)
      report_error("Internal: readin %s pst for `%s' found when no symtab found.", pst->filename,
                   name);
    if (pst->symtab != nullptr)
      return pst->symtab;
    if (symtab *made = psymtab_expand(pst)) {
      // The unit's main table may be only one of the tables the expansion
      // made (the line table can name the file differently): the walk
      // chooses among them as it would for any table read in.
      symtab *s = symtab_named(name, forms);
      // MADE is the fallback when none of the new tables answers to the name as the user wrote it.
      return s != nullptr ? s : made;
    }
    // A reader that made nothing and did not mark the table read would
    // have it found again for ever.
    if (!pst->readin)
      return nullptr;
  }
}
