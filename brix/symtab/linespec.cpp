// Line specifications: the texts by which a user names a place in the
// program (a line, a relative line, FILE:LINE, a function, a C++ member, a
// code address, a history or convenience variable) decoded into source
// locations, with the canonical names breakpoints keep and the numbered
// menu that resolves overloaded names.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "brix/cleanups.h"
#include "brix/cli/builtins.h"
#include "brix/command-loop.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"
#include "libtesk/demangle.h"

namespace {

// The completer's word-break and quote characters.
constexpr const char word_break_characters[] = " \t\n!@#$%^&*()+=|~`}{[]\"';:?/>.<,-";
constexpr char quote_character = '\'';

bool is_quote(char c) { return c == quote_character; }

// Past a quoted or plain word, as the completer sees words.
const char *skip_quoted(const char *p) {
  // Quote state: zero outside quotes, otherwise the character that must close the quoted stretch.
  // If it is never closed, the walk ends at the terminating null, which is how decode can notice
  // an unmatched quote.
  char quote = 0;
  for (; *p != '\0'; p++) {
    if (quote != 0) {
      if (*p == quote)
        quote = 0;
      continue;
    }
    // This test must come before the break-character test, because the quote is itself in
    // word_break_characters and would otherwise end the word at once.
    if (is_quote(*p)) {
      quote = *p;
      continue;
    }
    if (std::strchr(word_break_characters, *p) != nullptr)
      break;
  }
  return p;
}

// Wraps one location in a heap array of length one. The array belongs to whoever receives the list
// and is released with checked_free on items, as decode_location_string does.
location_list one_location(const source_location &loc) {
  location_list result;
  result.items = static_cast<source_location *>(checked_alloc(sizeof(source_location)));
  result.items[0] = loc;
  result.count = 1;
  return result;
}

[[noreturn]] void no_symbol_table() {
  report_error(_("No symbol table is loaded.  Use the \"file\" command."));
}

char *canonical_text(const char *format_file, const char *symbol_name, int line) {
  std::string text = format_file;
  text += ':';
  text += symbol_name != nullptr ? std::string(symbol_name) : std::to_string(line);
  return pool_copy_string(nullptr, text.c_str());
}

bool is_function(const symbol *sym) { return sym->addr_class == LOC_BLOCK; }

// Turns a found symbol into a location. A function gives its start location. Any other symbol
// gives the line it is declared on, but only when funfirstline is zero, since there is no code to
// stop at. A canonical name is made only when the user gave no file and the name is in the static
// block of the function's own symtab.
location_list symbol_found(int funfirstline, char ***canonical, const char *copy, symbol *sym,
                           symtab *sym_symtab, symtab *file_symtab) {
  if (is_function(sym)) {
    source_location loc = function_start_location(sym, funfirstline);
    location_list result = one_location(loc);
    if (file_symtab == nullptr) {
      // A static function gets the file in its canonical name, so that
      // breakpoints find this very one again.
      symtab *s = nullptr;
      if (loc.symtab != nullptr && loc.symtab->blockvector != nullptr) {
        block *b = loc.symtab->blockvector->blocks[STATIC_BLOCK];
        if (block_find_symbol(b, copy, nullptr, DOMAIN_VAR) != nullptr)
          s = loc.symtab;
      }
      if (s != nullptr)
        linespec_canonical_name(loc, copy, canonical);
    }
    return result;
  }
  if (funfirstline)
    report_error(_("\"%s\" is not a function"), copy);
  if (sym->line != 0) {
    source_location loc{};
    loc.symtab = sym_symtab;
    loc.line = sym->line;
    return one_location(loc);
  }
  report_error(_("Line number not known for symbol \"%s\""), copy);
}

// An msymbol is located by its address alone, so the source line comes from a lookup by pc. No
// canonical name is produced on this path.
location_list msymbol_found(int funfirstline, msymbol *m) {
  source_location loc = line_at_pc_in_section(m->ginfo.value.address, nullptr, 0);
  loc.section = m->ginfo.section_ptr;
  if (funfirstline) {
    // The architecture's start offset is added first, because the prologue skipper has to begin at
    // the adjusted address.
    loc.pc += jorb_vma(brixarch_function_start_offset(current_brixarch));
    loc.pc = brixarch_skip_prologue(current_brixarch, loc.pc);
  }
  return one_location(loc);
}

// --- The overload menu --------------------------------------------------------------------

// The menu's locations and canonical names until they are handed over: a
// refused answer takes them with it.
struct menu_choices {
  location_list result{};
  char **names = nullptr;
  // Number of slots the destructor walks in names: one for each candidate, not for each choice
  // made. The array is zero-filled, so slots that were not used hold null.
  int count = 0;
  ~menu_choices() {
    checked_free(result.items);
    if (names != nullptr)
      for (int i = 0; i < count; i++)
        checked_free(names[i]);
    checked_free(names);
  }
  // Passes ownership of the locations and names to the caller and clears both members, so that the
  // destructor, which still runs afterwards, does not free what was handed over. When canonical is
  // null, choose_overload has allocated no names, so nothing is dropped here.
  location_list hand_over(char ***canonical) {
    if (canonical != nullptr)
      *canonical = names;
    names = nullptr;
    location_list chosen = result;
    result = location_list{};
    return chosen;
  }
};

// Shows the candidates numbered from 2, reads one line of choice numbers and returns the picks in
// the order typed. With three candidates, the answer "4 2" gives the third location and then the
// first. Errors leave through report_error, and menu then cleans up.
location_list choose_overload(symbol **syms, int n, int funfirstline, char ***canonical) {
  // The vector starts zeroed, so a candidate that is not a function keeps an empty location in its
  // slot and the indexes still line up with syms.
  std::vector<source_location> values(static_cast<std::size_t>(n));
  menu_choices menu;
  menu.count = n;
  // One slot more than there are candidates, zero-filled, so the name array always ends in a null
  // pointer.
  if (canonical != nullptr)
    menu.names = static_cast<char **>(checked_calloc(std::size_t(n) + 1, sizeof(char *)));
  char **names = menu.names;
  puts_paged("[0] cancel\n[1] all\n");
  for (int i = 0; i < n; i++) {
    if (syms[i] != nullptr && is_function(syms[i])) {
      values[std::size_t(i)] = function_start_location(syms[i], funfirstline);
      const source_location &v = values[std::size_t(i)];
      if (v.symtab != nullptr)
        print_paged("[%d] %s at %s:%d\n", i + 2, symbol_display_name(&syms[i]->ginfo),
                    v.symtab->filename, v.line);
      else
        print_paged("[%d] %s at ?FILE:%d [No symtab? Probably broken debug info...]\n", i + 2,
                    symbol_display_name(&syms[i]->ginfo), v.line);
    } else {
      puts_paged("?HERE\n");
    }
  }
  const char *prompt = std::getenv("PS2");
  if (prompt == nullptr)
    prompt = "> ";
  char *answer = read_command_line(prompt, 0, "overload-choice");
  if (answer == nullptr || *answer == '\0')
    raise_missing_argument(_("one or more choice numbers"));

  location_list &result = menu.result;
  // A candidate can be picked only once, so n entries are enough for whatever the user types. The
  // size is kept at one or more for the case of no candidates.
  result.items = static_cast<source_location *>(
      checked_calloc(std::size_t(n) > 0 ? std::size_t(n) : 1, sizeof(source_location)));
  std::vector<bool> chosen(std::size_t(n), false);
  const char *p = answer;
  while (*p != '\0') {
    while (*p == ' ' || *p == '\t')
      p++;
    if (*p == '\0')
      break;
    const char *start = p;
    while (*p != '\0' && *p != ' ' && *p != '\t') {
      // Only digits are let through, which also rules out a minus sign, so the number below cannot
      // be negative and the index made from it cannot fall below zero.
      if (!std::isdigit(static_cast<unsigned char>(*p)))
        report_error(_("Arguments must be choice numbers."));
      p++;
    }
    std::string word(start, std::size_t(p - start));
    long number = std::strtol(word.c_str(), nullptr, 10);
    // Zero cancels the whole request, even when earlier words of the same answer already picked
    // something.
    if (number == 0)
      report_error(_("canceled"));
    // Choice 1 takes the whole list in menu order and returns at once; later words of the answer
    // are not read.
    if (number == 1) {
      for (int i = 0; i < n; i++) {
        if (names != nullptr && names[i] == nullptr && syms[i] != nullptr)
          names[i] = pool_copy_string(nullptr, syms[i]->ginfo.name);
        result.items[i] = values[std::size_t(i)];
      }
      result.count = n;
      return menu.hand_over(canonical);
    }
    // With n candidates the valid numbers are 2 to n + 1. A larger one is only reported and the
    // rest of the answer still counts. strtol saturates on overflow, so an oversized number also
    // lands here.
    if (number >= n + 2) {
      print_paged(_("No choice number %d.\n"), int(number));
      continue;
    }
    int k = int(number) - 2;
    if (chosen[std::size_t(k)]) {
      print_paged(_("duplicate request for %d ignored.\n"), int(number));
      continue;
    }
    chosen[std::size_t(k)] = true;
    // The name is stored at result.count before the next statement increments it, so names[j] and
    // items[j] describe the same choice.
    if (names != nullptr)
      names[result.count] = pool_copy_string(nullptr, syms[k]->ginfo.name);
    result.items[result.count++] = values[std::size_t(k)];
  }
  // An answer made only of blanks or of unknown numbers gets here with a count of zero, so callers
  // can receive an empty list.
  return menu.hand_over(canonical);
}

// --- C++ members -----------------------------------------------------------------------------

int class_method_count(type_node *type) {
  // Adds up the methods of the class and, recursively, of its bases. A base reached by two paths
  // is counted twice, which does no harm because find_method uses the sum only to reserve space.
  if (type_cxx(type) == nullptr)
    return 0;
  int count = type_cxx(type)->nfn_fields_total;
  for (int i = 0; i < type_n_baseclasses(type); i++)
    count += class_method_count(type_resolve_typedef(type->core->fields[i].type));
  return count;
}

// Compares two names while skipping spaces on both sides, so "operator ==" equals "operator==".
// Tabs are not skipped. The names match only if both run out together.
bool names_equal_ignoring_blanks(const char *a, const char *b) {
  for (;;) {
    while (*a == ' ')
      a++;
    while (*b == ' ')
      b++;
    if (*a != *b)
      return false;
    if (*a == '\0')
      return true;
    a++;
    b++;
  }
}

// Appends to found the symbols of the methods that fit name, looking in the class itself first and
// in its bases only if nothing has been found. A class whose own name cannot be looked up adds
// nothing itself, but its bases are still searched.
void methods_named(type_node *type, const char *name, std::vector<symbol *> &found,
                   int depth = 0) {
  const char *class_name = type_name_of(type);
  // A nameless class ends the search on this path, bases included. The depth limit stops the
  // recursion if the type data describes an endless chain of bases.
  if (class_name == nullptr || depth > 64)
    return;
  if (symtab_lookup_symbol(class_name, nullptr, DOMAIN_STRUCT, nullptr, nullptr) != nullptr) {
    cxx_stuff *cp = type_cxx(type);
    // A type without C++ data starts at -1, so the loop is skipped and cp is not dereferenced.
    for (int i = cp != nullptr ? cp->nfn_fields - 1 : -1; i >= 0; i--) {
      const fn_fieldlist &list = cp->fn_fieldlists[i];
      const char *list_name = list.name;
      char operator_text[64];
      // These prefixes mark names that may be encoded operators, to be compared in their readable
      // form. An ordinary name such as "open" also starts this way; when neither decoding succeeds
      // it is compared as it stands.
      if (std::strncmp(list_name, "__", 2) == 0 || std::strncmp(list_name, "op", 2) == 0 ||
          std::strncmp(list_name, "type", 4) == 0) {
        if (libtesk::cxxdem_opname_to_text(list_name, operator_text, sizeof operator_text, 2) ||
            libtesk::cxxdem_opname_to_text(list_name, operator_text, sizeof operator_text, 0))
          list_name = operator_text;
      }
      if (names_equal_ignoring_blanks(name, list_name)) {
        for (int j = list.length - 1; j >= 0; j--) {
          const fn_field &f = list.methods[j];
          std::string physname;
          // A stub method does not carry its full physical name, so it is built from the class and
          // the two indexes. The returned buffer is copied and then freed here.
          if (f.flags & METHOD_IS_STUB) {
            char *mangled = mangle_method_name(type, i, j);
            physname = mangled;
            checked_free(mangled);
          } else {
            physname = f.physname != nullptr ? f.physname : "";
          }
          // Destructors are left out because find_method looks them up by a separate path when the
          // name starts with '~'.
          if (is_destructor_name(physname.c_str()))
            continue;
          if (symbol *s = symtab_lookup_physname(physname.c_str(), DOMAIN_VAR))
            found.push_back(s);
        }
      } else if (std::strncmp(class_name, name, std::strlen(name)) == 0 &&
                 (class_name[std::strlen(name)] == '\0' || class_name[std::strlen(name)] == '<')) {
        // Reached when the user gave the class's own name, whole or up to its template arguments:
        // "Box" fits "Box<int>". Only entries whose physical name is that of a constructor are
        // taken.
        for (int j = list.length - 1; j >= 0; j--) {
          const fn_field &f = list.methods[j];
          if ((f.flags & METHOD_IS_STUB) || f.physname == nullptr || !is_constructor_name(f.physname))
            continue;
          if (symbol *s = symtab_lookup_physname(f.physname, DOMAIN_VAR))
            found.push_back(s);
        }
      }
    }
  }
  // Methods in the class hide those of the same name in its bases, so the search goes no deeper
  // once something was found.
  if (!found.empty())
    return;
  for (int i = 0; i < type_n_baseclasses(type); i++)
    methods_named(type_resolve_typedef(type->core->fields[i].type), name, found, depth + 1);
}

// Resolves a method name within a class. One match is returned directly, several go through the
// menu, and none is an error whose wording depends on whether an operator, a destructor or a plain
// method was asked for.
location_list find_method(int funfirstline, char ***canonical, const char *saved_arg,
                          const char *method, type_node *type, symbol *class_sym) {
  std::vector<symbol *> found;
  found.reserve(std::size_t(class_method_count(type)) + 1);
  const char *class_name = type_name_of(type) != nullptr ? type_name_of(type) : "";
  if (method[0] == '~' && destructor_name_matches(method, type)) {
    int list_index, overload_index;
    if (type_find_destructor(type, &list_index, &overload_index)) {
      const char *physname = type_cxx(type)->fn_fieldlists[list_index].methods[overload_index].physname;
      if (physname != nullptr)
        if (symbol *s = symtab_lookup_physname(physname, DOMAIN_VAR))
          found.push_back(s);
    }
  } else {
    methods_named(type, method, found);
  }
  if (found.size() == 1) {
    if (is_function(found[0]))
      return one_location(function_start_location(found[0], funfirstline));
    // A single match that is not a function yields an empty list: null items and a count of zero.
    return location_list{};
  }
  if (found.size() > 1)
    return choose_overload(found.data(), int(found.size()), funfirstline, canonical);
  const char *display = symbol_display_name(&class_sym->ginfo);
  (void)class_name;
  if (is_operator_name(method))
    linespec_cxx_error(saved_arg, "the class %s does not have any method named operator %s\n",
                       display, method + 3);
  if (method[0] == '~')
    linespec_cxx_error(saved_arg, "the class `%s' does not have destructor defined\n", display);
  // No return follows, because linespec_cxx_error ends in report_error, which does not come back.
  linespec_cxx_error(saved_arg, "the class %s does not have any method named %s\n", display, method);
}

// Skips a template argument list starting at '<'; the position after its
// '>' (nested lists included).
const char *skip_template_args(const char *p) {
  // The text must start at '<', which raises the depth to 1 before any '>' is seen. For
  // "<a<b>>::f" the depth runs 1, 2, 1, 0 and the result points at "::f". A list that is not
  // closed is an error.
  int depth = 0;
  for (; *p != '\0'; p++) {
    if (*p == '<')
      depth++;
    else if (*p == '>' && --depth == 0)
      return p + 1;
  }
  report_error(_("malformed template specification in command"));
}

// Takes p at the "::" or '.' that ended the first part and tries longer and longer prefixes until
// one names a struct or union; what follows is the method. For "ns::Box::run" the first round
// tries "ns"; if that is no class, the second tries "ns::Box" and looks for "run" in it. If no
// prefix is a class, the name is looked up as one global symbol.
location_list decode_compound(char **cursor, int funfirstline, char ***canonical,
                              char *saved_arg, char *p) {
  char *start = *cursor;
  // A leading "::" names the global scope.
  if (p[0] == ':' && p[1] == ':' && (p == start || p[-1] == ' ' || p[-1] == '\t')) {
    *cursor = p + 2;
    // With the leading "::" dropped, p has to move on to the next separator. In "::foo" there is
    // none, so p ends at the terminating null and the loop below goes straight to whole_name.
    start = *cursor;
    p = start;
    while (*p != '\0' && !(p[0] == ':' && p[1] == ':') && *p != ' ' && *p != '\t' && *p != '.')
      p++;
  }
  // The whole name up to Q as a global symbol, when no class prefix is left.
  auto whole_name = [&](char *q) -> location_list {
    // The name is copied out first because the cursor is then moved past it and any blanks, ready
    // for the caller to read what follows.
    std::string whole(start, std::size_t(q - start));
    // A quoted name's closing quote belongs to it.
    if (is_quote(*saved_arg) && is_quote(*q))
      q++;
    *cursor = q;
    while (**cursor == ' ' || **cursor == '\t')
      (*cursor)++;
    symtab *found_in = nullptr;
    if (symbol *sym = symtab_lookup_symbol(whole.c_str(), nullptr, DOMAIN_VAR, nullptr, &found_in))
      return symbol_found(funfirstline, canonical, whole.c_str(), sym, found_in, nullptr);
    linespec_cxx_error(whole.c_str(),
                       "Can't find member of namespace, class, struct, or union named \"%s\"\n",
                       whole.c_str());
  };
  char *end = p;
  for (int rounds = 0; rounds < 64; rounds++) {
    // A global-scope name without a further "::" or '.' has no class part
    // (and nothing to step over after it).
    if (!(end[0] == ':' && end[1] == ':') && end[0] != '.')
      return whole_name(end);
    std::string class_name(start, std::size_t(end - start));
    while (!class_name.empty() && (class_name.back() == ' ' || class_name.back() == '\t'))
      class_name.pop_back();
    char *after = end;
    // Steps over two characters for "::" and one for '.', then over blanks, so a space after the
    // separator is accepted.
    after += (after[0] == ':' && after[1] == ':') ? 2 : 1;
    while (*after == ' ' || *after == '\t')
      after++;
    symbol *class_sym = symtab_lookup_symbol(class_name.c_str(), nullptr, DOMAIN_STRUCT, nullptr, nullptr);
    // Typedefs are resolved before the type code is tested, so a typedef name for a class works as
    // the prefix too.
    type_node *t = class_sym != nullptr ? type_resolve_typedef(class_sym->type) : nullptr;
    if (t != nullptr && (type_code_of(t) == TYPE_CODE_STRUCT || type_code_of(t) == TYPE_CODE_UNION)) {
      char *q = after;
      std::string method;
      if (is_quote(*q)) {
        q++;
        char *e = const_cast<char *>(skip_quoted(q));
        method.assign(q, std::size_t(e - q));
        q = e;
      } else {
        char *e = q;
        while (*e != '\0' && *e != ' ' && *e != '\t' && *e != ',' && *e != ':')
          e++;
        method.assign(q, std::size_t(e - q));
        q = e;
      }
      // When the whole specification is quoted, the closing quote is read as part of the method:
      // 'A::f' leaves "f'" here, which becomes "f".
      if (!method.empty() && is_quote(method.back()))
        method.pop_back();
      while (*q == ' ' || *q == '\t')
        q++;
      *cursor = q;
      return find_method(funfirstline, canonical, saved_arg, method.c_str(), t, class_sym);
    }
    // Not a class: extend the prefix by the next component.
    char *q = after;
    while (*q != '\0') {
      // Template arguments are skipped as a unit, so a "::" inside "<a::b>" does not split the
      // name. The helper already returns the position after '>', hence no further step.
      if (*q == '<') {
        q = const_cast<char *>(skip_template_args(q));
        continue;
      }
      if ((q[0] == ':' && q[1] == ':') || *q == ' ' || *q == '\t' || is_quote(*q))
        break;
      q++;
    }
    if (q[0] == ':' && q[1] == ':') {
      end = q;
      continue;
    }
    // The name ended without another "::". For "ns::fn", where "ns" is not a class, the full text
    // "ns::fn" is looked up.
    return whole_name(q);
  }
  report_error(_("malformed template specification in command"));
}

// --- Line numbers and variables ---------------------------------------------------------

location_list decode_line_number(char **cursor, int funfirstline, char ***canonical,
                                 symtab *file_symtab, symtab **default_symtab, int *default_line) {
  (void)funfirstline;
  // With neither a file nor a default symtab, a default is established first and then read back
  // together with its line, which relative numbers count from.
  if (file_symtab == nullptr && *default_symtab == nullptr) {
    ensure_default_source_symtab();
    source_location current = current_source_location();
    *default_symtab = current.symtab;
    *default_line = current.line;
  }
  char *p = *cursor;
  char sign = 0;
  if (*p == '+' || *p == '-')
    sign = *p++;
  const char *digits = p;
  while (std::isdigit(static_cast<unsigned char>(*p)))
    p++;
  // Digits past any line number there can be saturate instead of wrapping.
  long long line = 0;
  // The value is capped after each digit, so the next step works on at most INT_MAX * 10 + 9,
  // which fits in a long long.
  for (const char *d = digits; d < p; d++)
    line = std::min<long long>(line * 10 + (*d - '0'), INT_MAX);
  if (sign == '+') {
    if (digits == p)
      line = 5;
    if (file_symtab == nullptr)
      line = *default_line + line;
  } else if (sign == '-') {
    if (digits == p)
      line = 15;
    line = file_symtab == nullptr ? *default_line - line : 1;
  }
  while (*p == ' ' || *p == '\t')
    p++;
  *cursor = p;
  // However far back or on a relative line goes, it stays an int.
  line = std::clamp<long long>(line, -INT_MAX, INT_MAX);
  symtab *s = file_symtab != nullptr ? file_symtab : *default_symtab;
  source_location loc{};
  if (s != nullptr) {
    int index, exact;
    // A file name can stand for several symtabs, so the best one for this line is preferred, with
    // s itself as the fallback. The line asked for is kept, and pc stays zero because only symtab
    // and line are filled in.
    symtab *best = symtab_best_for_line(s, int(line), &index, &exact);
    loc.symtab = best != nullptr ? best : s;
  }
  loc.line = int(line);
  if (file_symtab == nullptr && loc.symtab != nullptr && canonical != nullptr) {
    *canonical = static_cast<char **>(checked_calloc(2, sizeof(char *)));
    (*canonical)[0] = canonical_text(loc.symtab->filename, nullptr, loc.line);
  }
  return one_location(loc);
}

// Decodes text that starts with '$'. If only digits follow, it is a history value; otherwise a
// program symbol of that name is tried, then an msymbol, and last a convenience variable. Values
// must be integers and are taken as line numbers.
location_list decode_dollar(char *copy, int funfirstline, char ***canonical, symtab *file_symtab,
                            symtab *default_symtab) {
  const char *p = copy + (copy[1] == '$' ? 2 : 1);
  bool all_digits = true;
  for (const char *q = p; *q != '\0'; q++)
    all_digits &= std::isdigit(static_cast<unsigned char>(*q)) != 0;
  std::int64_t line;
  if (all_digits) {
    // "$7" asks the history for 7 and "$$3" for -3. A lone "$" has no characters to test, so it
    // also counts as all digits and asks for 0.
    int n = std::atoi(p);
    if (copy[1] == '$')
      n = -n;
    value_record *v = value_history_get(n);
    if (type_code_of(type_resolve_typedef(v->type)) != TYPE_CODE_INT)
      report_error(_("History values used in line specs must have integer values."));
    line = value_to_integer(v);
  } else {
    symtab *found_in = nullptr;
    // Symbols are looked up with the '$' included, so a program name that starts with '$' wins
    // over a convenience variable, which is looked up without it.
    if (symbol *sym = symtab_lookup_symbol(copy, nullptr, DOMAIN_VAR, nullptr, &found_in))
      return symbol_found(funfirstline, canonical, copy, sym, found_in, nullptr);
    if (msymbol *m = msymbol_lookup_by_name(copy, nullptr, nullptr))
      return msymbol_found(funfirstline, m);
    value_record *v = convenience_var_value(convenience_var_lookup(p));
    if (v == nullptr || type_code_of(type_resolve_typedef(v->type)) != TYPE_CODE_INT)
      report_error(_("Convenience variables used in line specs must have integer values."));
    line = value_to_integer(v);
  }
  source_location loc{};
  loc.symtab = file_symtab != nullptr ? file_symtab : default_symtab;
  loc.line = int(line);
  if (loc.symtab != nullptr && canonical != nullptr) {
    *canonical = static_cast<char **>(checked_calloc(2, sizeof(char *)));
    (*canonical)[0] = canonical_text(loc.symtab->filename, nullptr, loc.line);
  }
  return one_location(loc);
}

// Looks a plain name up from the static block of the given file or, without a file, from the
// selected block. Debug symbols come before msymbols because they carry more than an address.
location_list decode_symbol(const char *copy, int funfirstline, char ***canonical,
                            symtab *file_symtab) {
  const block *b = file_symtab != nullptr && file_symtab->blockvector != nullptr
                       ? file_symtab->blockvector->blocks[STATIC_BLOCK]
                       : selected_block_lookup(nullptr);
  symtab *found_in = nullptr;
  if (symbol *sym = symtab_lookup_symbol(copy, b, DOMAIN_VAR, nullptr, &found_in))
    return symbol_found(funfirstline, canonical, copy, sym, found_in, file_symtab);
  if (msymbol *m = msymbol_lookup_by_name(copy, nullptr, nullptr))
    return msymbol_found(funfirstline, m);
  // Tells a user who has loaded no symbols at all apart from one whose function name is simply
  // unknown.
  if (!objfiles_have_symtabs() && !objfiles_have_partial_symtabs() && !objfiles_have_msymbols())
    no_symbol_table();
  report_error(_("Function \"%s\" not defined."), copy);
}

// The end of the first part of a specification: before a file name's ':',
// a compound name's "::" or '.', or the end of a plain word.
char *first_part_end(char **cursor, bool *quote_enclosed) {
  // Moves the cursor past an opening double quote, so the caller must read it again afterwards.
  // The closing quote may be overwritten in the text itself.
  char *p = *cursor;
  *quote_enclosed = false;
  if (*p == '"') {
    *quote_enclosed = true;
    (*cursor)++;
    p++;
  }
  // A single ':' separates only if it is the last one. In "C:/src/a.c:10" the first colon is
  // passed over and the split falls before "10".
  char *last_colon = std::strrchr(p, ':');
  for (; *p != '\0'; p++) {
    if (*p == '<') {
      // Backs up one character because the loop's own increment follows.
      p = const_cast<char *>(skip_template_args(p)) - 1;
      continue;
    }
    if ((p[0] == '+' || p[0] == '-') && p[1] == '[')
      break;
    if (*p == '\t' || (p[0] == ':' && p[1] == ':') || (*p == ':' && p == last_colon) ||
        (*p == ' ' && !*quote_enclosed))
      break;
    // A '.' counts as a member separator only when no ':' comes after it, so the dot in "a.c:10"
    // is passed over. The last dot is used: "a.b.f" splits before "f".
    if (*p == '.' && std::strchr(p, ':') == nullptr) {
      p = std::strrchr(p, '.');
      break;
    }
  }
  // Blanks before the separator are skipped so that "a.c :10" still ends at the ':'; decode trims
  // them from the file name.
  while (*p == ' ' || *p == '\t')
    p++;
  if (*quote_enclosed) {
    char *closing = std::strrchr(p, '"');
    if (closing != nullptr && closing[1] == '\0')
      *closing = '\0';
  }
  return p;
}

// A top-level ',' ends the location text while it is decoded.
char *top_level_comma(char *p) {
  // Finds the first comma outside quotes, parentheses and angle brackets. In "f(int, char), 3" the
  // first comma is at depth 1 and is ignored, and the second is returned. The depth does not drop
  // below zero, so the '>' of "operator>" does no damage.
  int depth = 0;
  char quote = 0;
  for (; *p != '\0'; p++) {
    if (quote != 0) {
      if (*p == '\\' && p[1] != '\0')
        p++;
      else if (*p == quote)
        quote = 0;
      continue;
    }
    if (*p == '"' || *p == '\'')
      quote = *p;
    else if (*p == '(' || *p == '<')
      depth++;
    else if ((*p == ')' || *p == '>') && depth > 0)
      depth--;
    else if (*p == ',' && depth == 0)
      return p;
  }
  return nullptr;
}

// Tries the forms in a fixed order: "*ADDRESS", Objective-C methods, compound names, FILE: prefix,
// line number, and finally a word. The text must be writable, because parts of it are cut off with
// null characters while decoding. On return the cursor stands after the location and any blanks.
location_list decode(char **cursor, int funfirstline, symtab *default_symtab, int default_line,
                     char ***canonical) {
  if (default_symtab == nullptr) {
    source_location current = current_source_location();
    default_symtab = current.symtab;
    default_line = current.line;
  }
  char *p = *cursor;
  if (*p == '*') {
    const char *q = p + 1;
    jorb_vma pc = jorb_vma(eval_text_prefix_as_address(&q));
    *cursor = const_cast<char *>(q);
    while (**cursor == ' ' || **cursor == '\t')
      (*cursor)++;
    source_location loc = line_at_pc(pc, 0);
    // The exact address the user gave replaces whatever pc the line lookup filled in.
    loc.pc = pc;
    loc.section = mapped_overlay_section_at_pc(pc);
    return one_location(loc);
  }

  // A condition after the location is not part of it.
  char *condition = nullptr;
  for (const char *mark : {" if ", "\tif ", " if\t", "\tif\t", " if(", "\tif( "})
    if ((condition = std::strstr(p, mark)) != nullptr)
      break;
  char saved_condition = 0;
  if (condition != nullptr) {
    // The condition is hidden only while parentheses are searched, so that in "f if (x)" the "(x)"
    // is not taken for a parameter list.
    saved_condition = *condition;
    *condition = '\0';
  }
  bool is_quoted = is_quote(*p);
  char *paren = std::strchr(p, '(');
  // From the first '(' to the last ')', so nested parentheses in a parameter list stay inside.
  // Without a ')' the result is null, as if there were no list.
  if (paren != nullptr)
    paren = std::strrchr(paren, ')');
  if (condition != nullptr)
    *condition = saved_condition;

  char *comma = top_level_comma(p);
  if (comma != nullptr)
    *comma = '\0';
  // Puts the comma back on every way out of decode, so the caller finds the text after the
  // location intact and the cursor can stand on the comma.
  struct comma_restore {
    char *at;
    ~comma_restore() {
      if (at != nullptr)
        *at = ',';
    }
  } restore{comma};

  bool quote_enclosed;
  char *end = first_part_end(cursor, &quote_enclosed);
  // Read again because first_part_end may have moved the cursor past a double quote.
  p = *cursor;

  if ((end[0] == '+' || end[0] == '-') && end[1] == '[')
    paren = nullptr;

  int total = 0, with_symbols = 0;
  // The first call has no array to fill and only counts; the second, made when something was
  // found, fills an array of that size.
  objc_find_method_impls(nullptr, selected_block_lookup(nullptr), p, nullptr, &total, &with_symbols);
  if (total > 0) {
    std::vector<symbol *> found(std::size_t(total) + 1);
    const char *after = objc_find_method_impls(nullptr, selected_block_lookup(nullptr), p,
                                               found.data(), &total, &with_symbols);
    *cursor = const_cast<char *>(after);
    if (total > 1)
      return choose_overload(found.data(), with_symbols, funfirstline, canonical);
    if (with_symbols > 0)
      return symbol_found(funfirstline, canonical, p, found[0], nullptr, nullptr);
    // Without a debug symbol only an address is known, so symtab and line stay zero.
    source_location loc{};
    loc.pc = found[0] != nullptr ? found[0]->ginfo.value.address : 0;
    return one_location(loc);
  }

  symtab *file_symtab = nullptr;
  // A name with a parameter list, such as "A::f(int)", skips this block and is looked up further
  // down as one word, arguments included.
  if ((*end == ':' || *end == '.') && paren == nullptr) {
    if (is_quoted)
      (*cursor)++;
    if (*end == '.' || (end[0] == ':' && end[1] == ':'))
      return decode_compound(cursor, funfirstline, canonical, p, end);
    std::string file(*cursor, std::size_t(end - *cursor));
    while (!file.empty() && (file.back() == ' ' || file.back() == '\t'))
      file.pop_back();
    // When only the file name is in double quotes, as in "a.c":10, the closing quote stands before
    // the ':' and is still attached to the name.
    if (quote_enclosed && !file.empty() && file.back() == '"')
      file.pop_back();
    file_symtab = symtab_find_by_filename(file.c_str());
    if (file_symtab == nullptr) {
      if (!objfiles_have_symtabs() && !objfiles_have_partial_symtabs())
        no_symbol_table();
      report_error(_("No source file named %s."), file.c_str());
    }
    p = end + 1;
    while (*p == ' ' || *p == '\t')
      p++;
    *cursor = p;
  }

  // A line number, possibly relative.
  const char *q = p;
  if (*q == '+' || *q == '-')
    q++;
  const char *digits_end = q;
  while (std::isdigit(static_cast<unsigned char>(*digits_end)))
    digits_end++;
  bool lone_sign = q != p && digits_end == q;
  // A number must be followed by the end, a blank or a comma, so "12abc" is treated as a word. A
  // sign alone is accepted, since decode_line_number gives it a default distance.
  if ((digits_end != q || lone_sign) &&
      (*digits_end == '\0' || *digits_end == ' ' || *digits_end == '\t' || *digits_end == ','))
    return decode_line_number(cursor, funfirstline, canonical, file_symtab, &default_symtab,
                              &default_line);

  // A word: a variable reference, a quoted name or a symbol.
  const char *word_end;
  if (*p == '$') {
    // The '$' is a word-break character, so the scan must begin after it or it would stop at once
    // with an empty word.
    word_end = skip_quoted(p + (p[1] == '$' ? 2 : 1));
  } else if (is_quoted) {
    word_end = skip_quoted(p);
    // A closed quotation leaves its quote just before word_end. For "'foo" the scan stops at the
    // terminating null after 'o', which is reported as unmatched.
    if (word_end == p + 1 || word_end[-1] != quote_character)
      report_error(_("Unmatched single quote."));
  } else if ((p[0] == '+' || p[0] == '-') && p[1] == '[') {
    // An Objective-C method text has no break characters: it runs to the
    // end of the word.
    word_end = p + std::strcspn(p, " \t");
  } else if (paren != nullptr) {
    word_end = paren + 1;
  } else {
    word_end = skip_quoted(p);
  }
  std::string copy(p, std::size_t(word_end - p));
  // The surrounding quotes only protect break characters in the name and must go before the symbol
  // lookup.
  if (copy.size() >= 2 && is_quote(copy.front()) && is_quote(copy.back()))
    copy = copy.substr(1, copy.size() - 2);
  while (*word_end == ' ' || *word_end == '\t')
    word_end++;
  *cursor = const_cast<char *>(word_end);
  // Reached, for example, when the text begins with a comma: the cut leaves nothing to read.
  if (copy.empty())
    report_error(_("Function \"%s\" not defined."), copy.c_str());
  if (copy[0] == '$')
    return decode_dollar(copy.data(), funfirstline, canonical, file_symtab, default_symtab);
  return decode_symbol(copy.c_str(), funfirstline, canonical, file_symtab);
}

}  // namespace

// The canonical array is reset before decoding, so it stays null for forms that make no such name,
// and the caller can test for that. Any array stored there belongs to the caller.
location_list linespec_decode(char **cursor, int funfirstline, symtab *default_symtab,
                              int default_line, char ***canonical) {
  if (canonical != nullptr)
    *canonical = nullptr;
  return decode(cursor, funfirstline, default_symtab, default_line, canonical);
}

location_list decode_location_string(const char *text, int funfirstline) {
  if (text == nullptr)
    report_error(_("Empty line specification."));
  // Decoding writes into its text, so a private copy is used and the caller's string stays
  // untouched.
  std::string copy = text;
  char *cursor = copy.data();
  source_location current = current_source_location();
  location_list result = linespec_decode(&cursor, funfirstline, current.symtab, current.line, nullptr);
  // The text must be used up completely. With "a.c:10 if x" the cursor stops at "if x", which is
  // refused, so conditions are not accepted here.
  if (*cursor != '\0') {
    // Freed before the report because report_error does not return.
    checked_free(result.items);
    report_error(_("Junk at end of line specification: %s"), cursor);
  }
  return result;
}

// Stores a one-name array closed by a null pointer. When there is no place to store it or no file
// name is known, *canonical is left as it was.
void linespec_canonical_name(source_location location, const char *symbol_name,
                             char ***canonical) {
  if (canonical == nullptr || location.symtab == nullptr || location.symtab->filename == nullptr)
    return;
  *canonical = static_cast<char **>(checked_calloc(2, sizeof(char *)));
  (*canonical)[0] = canonical_text(location.symtab->filename, symbol_name, location.line);
}

// Formats the message, adds a completion hint and raises the error, so it does not return.
// Messages longer than the buffer are cut short at 1023 characters.
void linespec_cxx_error(const char *name, const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  char buffer[1024];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  std::string bare = name;
  // The hint supplies its own leading quote, so quotes typed by the user are removed first:
  // "'A::f" is shown as 'A::f and not with two quotes.
  while (!bare.empty() && bare.front() == '\'')
    bare.erase(0, 1);
  report_error("%sHint: try '%s<TAB> or '%s<ESC-?>\n(Note leading single quote.)", buffer,
               bare.c_str(), bare.c_str());
}

// Prints one line for each location, with an empty file name where no symtab is known; an empty
// list prints nothing.
void print_ambiguous_locations(const location_list &locations) {
  for (int i = 0; i < locations.count; i++) {
    const source_location &loc = locations.items[i];
    print_paged("file: \"%s\", line number: %d\n",
                loc.symtab != nullptr ? loc.symtab->filename : "", loc.line);
  }
}
