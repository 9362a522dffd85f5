// Searching every symbol table by regular expression for "info variables",
// "info functions", "info types" and "rbreak"; "info sources"; and the
// completion lists of symbol and source-file names.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "brix/arch/arch.h"
#include "brix/catchers.h"
#include "brix/cleanups.h"
#include "brix/cli/command-table.h"
#include "brix/infrun/breakpoint.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/startup.h"
#include "brix/streams.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"
#include "brix/values/language.h"
#include "brix/values/value.h"
#include "brix/values/values.h"
#include "libtesk/regex.h"

// Matches symbol names against a regular expression or a typed prefix, then lists them, sets
// breakpoints on them or returns them to the completer. The regular-expression commands share
// symbol_regex_search, which first reads in the partial tables that could match, then collects
// hits from the full tables, and last adds minimal symbols that have no full symbol. Its hits form
// a linked list that the caller owns and guards with a cleanup while printing. Completion walks
// the same tables by its own loops and builds a malloc'd array through completion_list.
// symtab_register_commands connects the commands and also creates the type object declared here,
// which is null until then.
type_node *symtab_unknown_type;

namespace {

// Indexed by kind - SEARCH_VARIABLES, as is the table below, so the order of both must follow the
// SEARCH_ constants: variables, functions, types, methods.
const char *const kind_words[] = {"variable", "function", "type", "method"};
// A row has four slots, and msymbol_type_fits compares against all four. A kind with fewer minimal
// symbol types repeats one of them, as the function row does with msym_text, so that no slot holds
// a stray value.
const int kind_msymbol_types[4][4] = {
    {msym_data, msym_bss, msym_file_data, msym_file_bss},
    {msym_text, msym_file_text, msym_trampoline, msym_text},
    {msym_abs, msym_abs, msym_abs, msym_abs},
    {msym_unknown, msym_unknown, msym_unknown, msym_unknown},
};

// KIND must already lie between SEARCH_VARIABLES and SEARCH_METHODS, because it indexes the table
// unchecked; symbol_regex_search rejects other values before it gets here.
bool msymbol_type_fits(int kind, int type) {
  const int *types = kind_msymbol_types[kind - SEARCH_VARIABLES];
  return type == types[0] || type == types[1] || type == types[2] || type == types[3];
}

bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

// Called inside the long symbol loops so that the user can stop a search over a large program.
void check_interrupt() {
  if (quit_request_flag)
    raise_quit();
}

// Gives the name used both to order the hits and to print them, so a listing stays alphabetical in
// the form the user sees. Matching is separate: name_matches tests the display name whatever
// demangle_enabled says.
const char *sort_name(const symbol *s) {
  return demangle_enabled ? symbol_display_name(&s->ginfo) : s->ginfo.name;
}

// Decides whether a partial symbol is reason enough to read its table in. The default branch
// serves functions and methods alike: both want LOC_BLOCK.
bool psymbol_class_fits(int kind, int addr_class) {
  switch (kind) {
    case SEARCH_VARIABLES:
      return addr_class != LOC_TYPEDEF && addr_class != LOC_BLOCK;
    case SEARCH_TYPES:
      return addr_class == LOC_TYPEDEF;
    default:
      return addr_class == LOC_BLOCK;
  }
}

// Stricter than the partial test for variables, as it also drops LOC_CONST. A constant can
// therefore cause a table to be read in and still give no hit.
bool symbol_class_fits(int kind, int addr_class) {
  if (kind == SEARCH_VARIABLES)
    return addr_class != LOC_CONST && addr_class != LOC_TYPEDEF && addr_class != LOC_BLOCK;
  return psymbol_class_fits(kind, addr_class);
}

// With no file list everything passes, even a null file name. Otherwise the base name of FILENAME
// is compared with the entries as given, so they must be bare names: "/src/main.c" matches the
// entry "main.c".
bool file_matches(const char *filename, int file_count, char *const *files) {
  if (file_count == 0)
    return true;
  if (filename == nullptr)
    return false;
  const char *base = dos_path_basename(filename);
  for (int i = 0; i < file_count; i++)
    if (std::strcmp(base, files[i]) == 0)
      return true;
  return false;
}

// The match call takes no pattern; it tests the expression that regex_compile_static compiled
// last. REGEXP only tells whether there is a pattern at all, and null accepts every name.
bool name_matches(const char *regexp, const general_symbol_info &info) {
  return regexp == nullptr || libtesk::regex_match_static(symbol_display_name(&info)) != 0;
}

// The argument is the address of the list head, not the head itself, so hits linked after the
// cleanup was pushed are freed too.
void free_hits_cleanup(void *argument) { search_hits_free(*static_cast<search_hit **>(argument)); }

}  // namespace

// --- Operator names ----------------------------------------------------------------------

const char *operator_name_span(const char *text, const char **end) {
  static const char empty[] = "";
  *end = empty;
  if (std::strncmp(text, "operator", 8) != 0)
    return empty;
  const char *p = text + 8;
  // Rejects longer identifiers such as "operators" or "operator_x", and the bare word with nothing
  // after it.
  if (is_name_char(*p) || *p == '\0')
    return empty;
  while (*p == ' ' || *p == '\t')
    p++;
  // Operators spelled with letters, such as "new", "delete" or a conversion to a named type, end
  // at the first character that cannot be part of a name.
  if (std::isalpha(static_cast<unsigned char>(*p)) || *p == '_' || *p == '$') {
    const char *q = p;
    while (is_name_char(*q))
      q++;
    *end = q;
    return p;
  }
  // The loop goes round again only after a backslash; the other cases return or raise an error. It
  // relies on report_error not coming back, since nothing advances P after it.
  while (*p != '\0') {
    switch (*p) {
      case '\\':
        // The backslash stays in the returned text, because the caller uses that text as a regular
        // expression, where a bare star would be a repetition. "\*" spans two characters and "\*="
        // three.
        if (p[1] == '*') {
          *end = p + (p[2] == '=' ? 3 : 2);
          return p;
        }
        // Both brackets have to be quoted: "\[\]" is accepted as four characters, while "\[]" gets
        // the message about mismatched quoting.
        if (p[1] == '[') {
          if (p[2] == '\\' && p[3] == ']') {
            *end = p + 4;
            return p;
          }
          if (p[2] == ']')
            report_error(_("mismatched quoting on brackets, try 'operator\\[\\]'"));
          report_error(_("nothing is allowed between '[' and ']'"));
        }
        p++;  // a quote of the next character
        continue;
      // These may be followed by "=" but are not doubled by this case, apart from "==", which the
      // same test covers.
      case '!': case '=': case '*': case '/': case '%': case '^':
        *end = p + (p[1] == '=' ? 2 : 1);
        return p;
      case '<': case '>': case '+': case '-': case '&': case '|':
        // Tested before the general rule, which would take "-" alone. "->" spans two characters,
        // "->*" three, and "->\*" with its quoted star four.
        if (p[0] == '-' && p[1] == '>') {
          *end = p + (p[2] == '*' ? 3 : p[2] == '\\' ? 4 : 2);
          return p;
        }
        *end = p + (p[1] == '=' || p[1] == p[0] ? 2 : 1);
        return p;
      case '~': case ',':
        *end = p + 1;
        return p;
      case '(':
        if (p[1] != ')')
          report_error(_("`operator ()' must be specified without whitespace in `()'"));
        *end = p + 2;
        return p;
      case '?':
        if (p[1] != ':')
          report_error(_("`operator ?:' must be specified without whitespace in `?:'"));
        *end = p + 2;
        return p;
      case '[':
        if (p[1] != ']')
          report_error(_("`operator []' must be specified without whitespace in `[]'"));
        *end = p + 2;
        return p;
      default:
        report_error(_("`operator %s' not supported"), p);
    }
  }
  // Reached when only blanks or a final backslash follow the word, as in "operator "; *END still
  // has the empty string set at the top.
  return empty;
}

// --- The search --------------------------------------------------------------------------

void search_hits_free(search_hit *list) {
  // The next pointer has to be read before the node that holds it is deleted.
  while (list != nullptr) {
    search_hit *next = list->next;
    delete list;
    list = next;
  }
}

// LIST must stay valid until the cleanup is run or dropped, since only its address is kept.
cleanup_entry *push_search_hits_free_cleanup(search_hit **list) {
  return push_cleanup(free_hits_cleanup, list);
}

// Leaves in *RESULT a list the caller frees with search_hits_free. A null REGEXP matches every
// name, and a FILE_COUNT of zero means every file. *RESULT is null until the search has succeeded,
// so an error on the way leaves the caller nothing to free.
void symbol_regex_search(const char *regexp, int kind, int file_count, char *const *files,
                         search_hit **result) {
  *result = nullptr;
  if (kind < SEARCH_VARIABLES || kind > SEARCH_METHODS)
    report_error(_("must search on specific domain"));
  std::string expression;
  if (regexp != nullptr) {
    const char *end = nullptr;
    const char *op = operator_name_span(regexp, &end);
    expression = regexp;
    if (*op != '\0') {
      // Rebuilds the expression with the spacing that operator names have: "operator   new"
      // becomes "operator new" and "operator +" becomes "operator+". OP runs to the end of the
      // text, so whatever follows the operator is kept.
      bool letters = std::isalpha(static_cast<unsigned char>(*op)) || *op == '_' || *op == '$';
      expression = std::string("operator") + (letters ? " " : "") + op;
    }
    if (const char *message = libtesk::regex_compile_static(expression.c_str()))
      report_error(_("Invalid regexp (%s): %s"), message, expression.c_str());
    // Points into the local string, which outlives its uses below.
    regexp = expression.c_str();
  }

  // Read in the tables that may hold a match.
  for (objfile *o = objfile_list; o != nullptr; o = o->next)
    for (partial_symtab *p = o->psymtabs; p != nullptr; p = p->next) {
      // A table already read in has its symbols in the full tables, which are searched later.
      if (p->readin)
        continue;
      // Stops at the first partial symbol that fits, because one is enough to have the whole table
      // read in.
      auto fits = [&](partial_symbol **list, int count) {
        for (int i = 0; i < count; i++) {
          check_interrupt();
          const partial_symbol *s = list[i];
          if (file_matches(p->filename, file_count, files) && name_matches(regexp, s->ginfo) &&
              psymbol_class_fits(kind, s->addr_class))
            return true;
        }
        return false;
      };
      // Partial symbols sit in two lists for the whole objfile; a table owns the slice given by
      // its first index and count. Expanding has to come before the symtab loop below, or the new
      // symbols would be missed.
      if (fits(o->global_psymbols.list + p->global_first, p->global_count) ||
          fits(o->static_psymbols.list + p->static_first, p->static_count))
        psymtab_expand(p);
    }

  // Minimal symbols have no source file to compare, so this first look is made only when no file
  // list was given, and only for variables and functions.
  const bool minimal_kind = kind == SEARCH_VARIABLES || kind == SEARCH_FUNCTIONS;
  bool minimal_only = false;
  if (file_count == 0 && minimal_kind)
    for (objfile *o = objfile_list; o != nullptr && !minimal_only; o = o->next)
      for (int i = 0; i < o->msymbol_count && !minimal_only; i++) {
        msymbol *m = &o->msymbols[i];
        if (!msymbol_type_fits(kind, m->type) || !name_matches(regexp, m->ginfo))
          continue;
        // A function counts when no symtab covers its address; a variable must in addition have no
        // full symbol of that name. One such symbol settles the question and ends both loops.
        if (symtab_at_pc(m->ginfo.value.address) == nullptr &&
            (kind == SEARCH_FUNCTIONS ||
             symtab_lookup_symbol(m->ginfo.name, nullptr, DOMAIN_VAR, nullptr, nullptr) == nullptr))
          minimal_only = true;
      }

  // TAIL addresses the link to fill next, so appending needs no special case for an empty list.
  // The cleanup on HEAD frees the linked hits if an error or a quit interrupts the search.
  search_hit *head = nullptr, **tail = &head;
  cleanup_entry *mark = push_search_hits_free_cleanup(&head);
  const blockvector *previous = nullptr;
  for (objfile *o = objfile_list; o != nullptr; o = o->next)
    for (symtab *s = o->symtabs; s != nullptr; s = s->next) {
      const blockvector *bv = s->blockvector;
      // Symtabs that share a blockvector hold the same symbols. Neighbours in the list with the
      // same one are searched once, which avoids duplicate hits.
      if (bv == nullptr || bv == previous)
        continue;
      previous = bv;
      // Hits are sorted within one block, not over the whole result: a file's global symbols come
      // first in name order, then its static ones. Keeping a file's hits together lets the listing
      // print its heading once.
      for (int which : {GLOBAL_BLOCK, STATIC_BLOCK}) {
        std::vector<search_hit *> hits;
        dict_iterator it;
        for (symbol *sym = dict_iterator_begin(bv->blocks[which]->symbol_dict, &it); sym != nullptr;
             sym = dict_iterator_advance(&it)) {
          check_interrupt();
          if (file_matches(s->filename, file_count, files) && name_matches(regexp, sym->ginfo) &&
              symbol_class_fits(kind, sym->addr_class))
            hits.push_back(new search_hit{which, s, sym, nullptr, nullptr});
        }
        std::stable_sort(hits.begin(), hits.end(), [](const search_hit *a, const search_hit *b) {
          return std::strcmp(sort_name(a->symbol), sort_name(b->symbol)) < 0;
        });
        for (search_hit *h : hits) {
          *tail = h;
          tail = &h->next;
        }
      }
    }

  // For functions this pass is skipped unless the first look found a candidate. Other kinds come
  // here regardless of that result.
  if (minimal_only || kind != SEARCH_FUNCTIONS)
    for (objfile *o = objfile_list; o != nullptr; o = o->next)
      for (int i = 0; i < o->msymbol_count; i++) {
        msymbol *m = &o->msymbols[i];
        check_interrupt();
        if (!msymbol_type_fits(kind, m->type) || !name_matches(regexp, m->ginfo))
          continue;
        // A function inside a symtab is left to the debugging symbols, so it is not listed a
        // second time.
        if (kind == SEARCH_FUNCTIONS && symtab_at_pc(m->ginfo.value.address) != nullptr)
          continue;
        // A full symbol of the same name takes precedence. What remains becomes a hit with a null
        // symtab and symbol; listings recognise it by its msymbol being set.
        if (symtab_lookup_symbol(m->ginfo.name, nullptr, DOMAIN_VAR, nullptr, nullptr) != nullptr)
          continue;
        *tail = new search_hit{2, nullptr, nullptr, m, nullptr};
        tail = &(*tail)->next;
      }
  // Drops the cleanup without running it, because the list now passes to the caller.
  drop_cleanups_to(mark);
  *result = head;
}

// --- Listings ----------------------------------------------------------------------------

namespace {

// Prints one typedef in the syntax of the current language, not of the language the symbol came
// from.
void print_typedef_line(type_node *type, symbol *sym) {
  const char *type_name = type_name_of(type);
  // The C family adds the symbol's name after the target only if the type does not bear that name
  // itself; Modula-2 writes "<builtin>" when the two agree.
  bool same_name = type_name != nullptr && std::strcmp(type_name, sym->ginfo.name) == 0;
  switch (current_language->lang_number) {
    case language_c:
    case language_cxx:
    case language_objc:
    case language_asm:
    case language_minimal:
      print_paged("typedef ");
      type_print_via_language(type_resolve_typedef(type), "", brix_stdout, 0);
      if (!same_name)
        print_paged(" %s", symbol_display_name(&sym->ginfo));
      break;
    case language_m2:
      print_paged("TYPE ");
      if (same_name)
        print_paged("<builtin> = ");
      else
        print_paged("%s = ", symbol_display_name(&sym->ginfo));
      type_print_via_language(type, "", brix_stdout, 0);
      break;
    case language_pascal:
      print_paged("type ");
      print_paged("%s = ", symbol_display_name(&sym->ginfo));
      type_print_via_language(type, "", brix_stdout, 0);
      break;
    default:
      report_error(_("Language not supported."));
  }
  print_paged(";\n");
}

// *LAST_FILE carries the heading's state between calls: start it at null to get a heading for the
// first file. It borrows the symtab's string and does not copy it.
void print_symbol_hit(int kind, const search_hit *hit, const char **last_file) {
  symtab *s = hit->symtab;
  if (*last_file == nullptr || std::strcmp(*last_file, s->filename) != 0) {
    print_paged("\nFile ");
    puts_paged(s->filename);
    print_paged(":\n");
  }
  *last_file = s->filename;
  symbol *sym = hit->symbol;
  if (kind != SEARCH_TYPES && hit->block == STATIC_BLOCK)
    print_paged("static ");
  // Types outside the struct domain are typedefs and need their own syntax. Struct, union and enum
  // tags go on to the type printer.
  if (kind == SEARCH_TYPES && sym->domain != DOMAIN_STRUCT) {
    print_typedef_line(sym->type, sym);
    return;
  }
  // A tag symbol passes an empty name, since the printed type already shows the tag; passing it
  // would read like a variable of that type.
  const char *name = sym->addr_class == LOC_TYPEDEF ? "" : sort_name(sym);
  type_print_via_language(sym->type, name, brix_stdout, 0);
  print_paged(";\n");
}

const char *msymbol_print_name(const msymbol *m) {
  return demangle_enabled ? symbol_display_name(&m->ginfo) : m->ginfo.name;
}

// The source-file names a listing has printed or offered.
struct seen_names {
  std::unordered_set<std::string> names;
  // True the first time a name is added and false for a repeat.
  bool add(const char *name) { return names.insert(name).second; }
};

}  // namespace

// Runs the search over all files and prints hits in list order. KIND needs no check here, as the
// search raises an error for a bad one before kind_words is indexed.
void info_symbols_command(const char *regexp, int kind) {
  search_hit *hits = nullptr;
  symbol_regex_search(regexp, kind, 0, nullptr, &hits);
  cleanup_entry *mark = push_search_hits_free_cleanup(&hits);
  const char *word = kind_words[kind - SEARCH_VARIABLES];
  if (regexp != nullptr)
    print_paged(_("All %ss matching regular expression \"%s\":\n"), word, regexp);
  else
    print_paged(_("All defined %ss:\n"), word);
  const char *last_file = nullptr;
  bool minimal_heading = false;
  for (search_hit *h = hits; h != nullptr; h = h->next) {
    check_interrupt();
    if (h->msymbol != nullptr) {
      // Minimal symbols come last in the list, so a single heading in front of the first one
      // covers them all.
      if (!minimal_heading)
        print_paged(_("\nNon-debugging symbols:\n"));
      minimal_heading = true;
      // Picks eight hex digits for addresses of up to 32 bits and sixteen for wider ones, which
      // keeps the name column aligned.
      const char *digits = brixarch_addr_bit(current_brixarch) <= 32 ? "08l" : "016l";
      print_paged("%s  %s\n", local_hex_string_custom(h->msymbol->ginfo.value.address, digits),
                  msymbol_print_name(h->msymbol));
    } else {
      print_symbol_hit(kind, h, &last_file);
    }
  }
  // Frees the hits; the same cleanup does so if printing is interrupted.
  run_cleanups_to(mark);
}

void regex_break_command(const char *regexp, int from_terminal) {
  search_hit *hits = nullptr;
  symbol_regex_search(regexp, SEARCH_FUNCTIONS, 0, nullptr, &hits);
  cleanup_entry *mark = push_search_hits_free_cleanup(&hits);
  for (search_hit *h = hits; h != nullptr; h = h->next) {
    if (h->msymbol == nullptr) {
      // Naming the file picks the right one among static functions with the same name, and the
      // quotes keep a name with special characters whole, as in main.c:'run'.
      std::string location = std::string(h->symtab->filename) + ":'" + h->symbol->ginfo.name + "'";
      break_at_location_command(location.data(), from_terminal);
      // Preset to the hit's own file, so that print_symbol_hit leaves out the "File" heading.
      const char *last_file = h->symtab->filename;
      print_symbol_hit(SEARCH_FUNCTIONS, h, &last_file);
    } else {
      std::string location = h->msymbol->ginfo.name;
      break_at_location_command(location.data(), from_terminal);
      print_paged("<function, no debug info> %s;\n", msymbol_print_name(h->msymbol));
    }
  }
  run_cleanups_to(mark);
}

// Raises an error when no symbols are loaded. The two lists keep separate sets of seen names, so a
// file can appear in both when one of its tables is read in and another is not.
void source_files_command() {
  if (!objfiles_have_symtabs() && !objfiles_have_partial_symtabs())
    report_error(_("No symbol table is loaded.  Use the \"file\" command."));
  auto print_once = [](seen_names &seen, bool &first, const char *name) {
    if (!seen.add(name))
      return;
    if (!first)
      print_paged(", ");
    first = false;
    // Allows a line break before the name, so a long list wraps between names.
    mark_wrap_point("");
    puts_paged(name);
  };
  print_paged(_("Source files for which symbols have been read in:\n\n"));
  {
    seen_names seen;
    bool first = true;
    for (objfile *o = objfile_list; o != nullptr; o = o->next)
      for (symtab *s = o->symtabs; s != nullptr; s = s->next)
        print_once(seen, first, s->filename);
  }
  print_paged("\n\n");
  print_paged(_("Source files for which symbols will be read in on demand:\n\n"));
  {
    seen_names seen;
    bool first = true;
    for (objfile *o = objfile_list; o != nullptr; o = o->next)
      for (partial_symtab *p = o->psymtabs; p != nullptr; p = p->next)
        if (!p->readin)
          print_once(seen, first, p->filename);
  }
  print_paged("\n");
}

// --- Completion lists ------------------------------------------------------------------------

namespace {

// Collects completion candidates as malloc'd strings. It owns them until release() hands them
// over, and it borrows the two text pointers, which must point into the same string because add()
// compares and subtracts them.
class completion_list {
 public:
  completion_list(const char *symbol_part, const char *word)
      : part_(symbol_part), part_length_(std::strlen(symbol_part)), word_(word) {}

  // NAME when it begins with the symbol part (or, when PREFIX_CHECKED, it
  // is known to match already).
  void add(const char *name, bool prefix_checked = false) {
    if (name == nullptr || (!prefix_checked && std::strncmp(name, part_, part_length_) != 0))
      return;
    std::string offered;
    // A candidate has to replace the text from the word on, while matching was done from the
    // symbol part on. With the symbol part "a.b" and the word at "b", the name "a.bc" is offered
    // as "bc". If the word starts earlier, at a quote, the characters between are put in front:
    // "'fo" and "foo" give "'foo".
    if (word_ == part_) {
      offered = name;
    } else if (word_ > part_) {
      std::size_t skip = std::size_t(word_ - part_);
      offered = std::strlen(name) > skip ? name + skip : "";
    } else {
      offered.assign(word_, std::size_t(part_ - word_));
      offered += name;
    }
    char *copy = static_cast<char *>(std::malloc(offered.size() + 1));
    if (copy == nullptr)
      report_out_of_memory(long(offered.size() + 1));
    std::memcpy(copy, offered.c_str(), offered.size() + 1);
    names_.push_back(copy);
  }

  void add_symbol(const general_symbol_info &info) { add(symbol_display_name(&info)); }

  // The Objective-C forms of a method's name.
  void add_method_forms(const char *method) {
    if (method[0] != '-' && method[0] != '+')
      return;
    // When the user began with "[", the leading sign is dropped so that the prefix can match.
    if (part_[0] == '[')
      add(method + 1);
    const char *selector = std::strchr(method, ' ');
    if (selector != nullptr)
      selector++;
    const char *category = std::strchr(method, '(');
    if (category != nullptr && selector != nullptr) {
      std::string shortened = std::string(method, category) + " " + selector;
      add(shortened.c_str());
      if (part_[0] == '[')
        add(shortened.c_str() + 1);
    }
    if (selector != nullptr) {
      std::string alone = selector;
      // Cuts the closing bracket; without one, the whole rest is kept.
      alone = alone.substr(0, alone.find(']'));
      add(alone.c_str());
    }
  }

  void add_block(const block *b) {
    dict_iterator it;
    for (symbol *sym = dict_iterator_begin(b->symbol_dict, &it); sym != nullptr;
         sym = dict_iterator_advance(&it))
      add_symbol(sym->ginfo);
  }

  // The heap array the completer hands on, with its null terminator.
  char **release() {
    auto **list = static_cast<char **>(std::malloc((names_.size() + 1) * sizeof(char *)));
    if (list == nullptr)
      report_out_of_memory(long((names_.size() + 1) * sizeof(char *)));
    std::copy(names_.begin(), names_.end(), list);
    list[names_.size()] = nullptr;
    // Ownership of the strings moves to the caller, so the destructor must find nothing left to
    // free.
    names_.clear();
    return list;
  }

  ~completion_list() {
    for (char *n : names_)
      std::free(n);
  }
  completion_list(const completion_list &) = delete;
  completion_list &operator=(const completion_list &) = delete;

 private:
  const char *part_;
  std::size_t part_length_;
  const char *word_;
  std::vector<char *> names_;
};

// Returns an allocated array holding just the terminator rather than null, so the result is freed
// in the same way as a filled one.
char **empty_list() {
  auto **list = static_cast<char **>(std::malloc(sizeof(char *)));
  if (list == nullptr)
    report_out_of_memory(long(sizeof(char *)));
  list[0] = nullptr;
  return list;
}

// Where the symbol part of TEXT starts; null inside an unterminated double
// quote, which holds a file name.  UNQUOTED_START finds it otherwise.
const char *symbol_part_of(const char *text, const char *(*unquoted_start)(const char *, const char *)) {
  char quote = '\0';
  const char *quote_at = nullptr;
  const char *p = text;
  for (; *p != '\0'; ++p) {
    // Inside quotes only the matching quote ends the string, and one preceded by a backslash is
    // skipped. For "break 'foo::b" the result is "foo::b", since the single quote is still open.
    if (quote != '\0') {
      if (*p == quote)
        quote = '\0';
      else if (*p == '\\' && p[1] == quote)
        ++p;
    } else if (*p == '\'' || *p == '"') {
      quote = *p;
      quote_at = p;
    }
  }
  if (quote == '\'')
    return quote_at + 1;
  if (quote == '"')
    return nullptr;
  return unquoted_start(text, p);
}

// Walks back from P over letters, digits and underscores, and stops at the start of TEXT.
const char *plain_word_start(const char *text, const char *p) {
  while (p > text && (std::isalnum(static_cast<unsigned char>(p[-1])) || p[-1] == '_'))
    --p;
  return p;
}

void add_psymbols(completion_list &list, partial_symbol **symbols, int count) {
  for (int i = 0; i < count; i++) {
    check_interrupt();
    list.add_symbol(symbols[i]->ginfo);
  }
}

}  // namespace

// Like plain_word_start, but for Objective-C it also takes colons and a leading "-[" or "+[", so
// that "-[Foo" is one word.
const char *completion_word_start(const char *text, const char *p) {
  bool objc = current_language != nullptr && current_language->lang_number == language_objc;
  while (p > text) {
    char c = p[-1];
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || (objc && c == ':')) {
      --p;
      continue;
    }
    if (objc && c == '[' && p - 2 >= text && (p[-2] == '-' || p[-2] == '+'))
      p -= 2;
    break;
  }
  return p;
}

// Offers matches from unread partial tables, minimal symbols, the blocks around the selected
// location, and finally all global and static blocks. The same name may be added more than once,
// because completion_list does not remove duplicates.
char **symbol_completions(const char *text, const char *word) {
  const char *part = symbol_part_of(text, plain_word_start);
  if (part == nullptr)
    return empty_list();
  completion_list list(part, word);
  for (objfile *o = objfile_list; o != nullptr; o = o->next)
    for (partial_symtab *p = o->psymtabs; p != nullptr; p = p->next) {
      if (p->readin)
        continue;
      add_psymbols(list, o->global_psymbols.list + p->global_first, p->global_count);
      add_psymbols(list, o->static_psymbols.list + p->static_first, p->static_count);
    }
  for (objfile *o = objfile_list; o != nullptr; o = o->next)
    for (int i = 0; i < o->msymbol_count; i++) {
      check_interrupt();
      list.add_symbol(o->msymbols[i].ginfo);
      list.add_method_forms(symbol_display_name(&o->msymbols[i].ginfo));
    }
  const block *outermost = nullptr;
  for (const block *b = selected_block_lookup(nullptr); b != nullptr; b = b->superblock) {
    check_interrupt();
    // Ends up as the last block of the chain. The static pass below skips that block, as its
    // symbols were offered here.
    outermost = b;
    dict_iterator it;
    for (symbol *sym = dict_iterator_begin(b->symbol_dict, &it); sym != nullptr;
         sym = dict_iterator_advance(&it)) {
      list.add_symbol(sym->ginfo);
      if (sym->addr_class != LOC_TYPEDEF || sym->type == nullptr)
        continue;
      type_node *t = sym->type;
      if (type_code_of(t) != TYPE_CODE_STRUCT && type_code_of(t) != TYPE_CODE_UNION)
        continue;
      // Base classes occupy the first entries of the field array and are not members to complete:
      // with two bases the loop starts at index 2. Field names without a match, or null, are
      // dropped by add().
      for (int j = type_n_baseclasses(t); j < t->core->nfields; j++)
        list.add(t->core->fields[j].name);
    }
  }
  for (objfile *o = objfile_list; o != nullptr; o = o->next)
    for (symtab *s = o->symtabs; s != nullptr; s = s->next) {
      check_interrupt();
      list.add_block(s->blockvector->blocks[GLOBAL_BLOCK]);
    }
  for (objfile *o = objfile_list; o != nullptr; o = o->next)
    for (symtab *s = o->symtabs; s != nullptr; s = s->next) {
      check_interrupt();
      const block *b = s->blockvector->blocks[STATIC_BLOCK];
      if (b != outermost)
        list.add_block(b);
    }
  return list.release();
}

char **file_symbol_completions(const char *text, const char *word, const char *source_file) {
  const char *part = symbol_part_of(text, completion_word_start);
  if (part == nullptr)
    return empty_list();
  symtab *s = symtab_find_by_filename(source_file);
  if (s == nullptr) {
    // The base name is a pointer into the same string, so a differing pointer means that a
    // directory was present and a second lookup can give another result.
    const char *base = dos_path_basename(source_file);
    if (base != source_file)
      s = symtab_find_by_filename(base);
  }
  if (s == nullptr)
    return empty_list();
  completion_list list(part, word);
  list.add_block(s->blockvector->blocks[GLOBAL_BLOCK]);
  list.add_block(s->blockvector->blocks[STATIC_BLOCK]);
  return list.release();
}

// Matches file names without regard to case, so it tells add() that the prefix is already checked;
// add() itself compares exactly.
char **source_file_completions(const char *text, const char *word) {
  if (!objfiles_have_symtabs() && !objfiles_have_partial_symtabs())
    return empty_list();
  completion_list list(text, word);
  seen_names offered;
  std::size_t length = std::strlen(text);
  auto consider = [&](const char *name) {
    if (name == nullptr || std::strcmp(name, "_globals_") == 0)
      return;
    // The name as recorded is tried first, and its base name only if that fails: for "ma",
    // "/src/main.c" is offered as "main.c". The set spans both loops below, so a name is offered
    // once.
    if (offered.names.count(name) == 0 && strncasecmp(name, text, length) == 0) {
      offered.add(name);
      list.add(name, true);
      return;
    }
    const char *base = dos_path_basename(name);
    if (base != name && offered.names.count(base) == 0 && strncasecmp(base, text, length) == 0) {
      offered.add(base);
      list.add(base, true);
    }
  };
  for (objfile *o = objfile_list; o != nullptr; o = o->next)
    for (symtab *s = o->symtabs; s != nullptr; s = s->next)
      consider(s->filename);
  for (objfile *o = objfile_list; o != nullptr; o = o->next)
    for (partial_symtab *p = o->psymtabs; p != nullptr; p = p->next)
      if (!p->readin)
        consider(p->filename);
  return list.release();
}

// --- Commands ---------------------------------------------------------------------------------

namespace {

void info_variables_command(char *regexp, int) { info_symbols_command(regexp, SEARCH_VARIABLES); }
void info_functions_command(char *regexp, int) { info_symbols_command(regexp, SEARCH_FUNCTIONS); }
void info_types_command(char *regexp, int) { info_symbols_command(regexp, SEARCH_TYPES); }
void info_sources_command(char *, int) { source_files_command(); }
void rbreak_command(char *regexp, int from_tty) { regex_break_command(regexp, from_tty); }

}  // namespace

void symtab_register_commands() {
  const char *variables_doc = "All global and static variable names, or those matching REGEXP.";
  register_info_command("variables", info_variables_command, variables_doc);
  // The extra command names exist only in the compatibility modes and run the same handlers.
  if (dbx_compat_enabled)
    register_top_command("whereis", class_status, info_variables_command, variables_doc);
  register_info_command("functions", info_functions_command,
                        "All function names, or those matching REGEXP.");
  register_info_command("types", info_types_command, "All type names, or those matching REGEXP.");
  register_info_command("sources", info_sources_command, "Source files in the program.");
  register_top_command("rbreak", class_breakpoints, rbreak_command,
                       "Set a breakpoint for all functions matching REGEXP.");
  if (xdb_compat_enabled) {
    register_top_command("lf", class_status, info_sources_command, "Source files in the program");
    register_top_command("lg", class_status, info_variables_command, variables_doc);
  }
  symtab_unknown_type = type_create_basic(TYPE_CODE_ERROR, 0, 0, "<unknown type>", nullptr);
}
