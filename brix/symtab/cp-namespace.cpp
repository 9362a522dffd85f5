// C++ namespace scope: the using directives of a compilation unit, the
// scope of each function block, anonymous namespaces, and the C++ outer
// lookup that tries the innermost namespaces first.
#include <cstring>
#include <string>

#include "brix/reporting.h"
#include "brix/symtab/symtab.h"

// Resolves names through nested namespaces and using directives. While a unit is read, directives
// gather in a pending heap list; cp_namespace_begin_unit drops leftovers, and
// cp_namespace_end_unit moves the list to an obstack and attaches it to the static block. Later
// cp_outer_lookup takes the scope name of a block, recurses to the innermost namespace and works
// outwards, following the directives at each level. Both halves cut demangled names into
// components with the same bracket-aware walk.
unsigned char reader_has_namespace_info;

namespace {

cp_using *pending_usings;

constexpr char anonymous_namespace[] = "(anonymous namespace)";
constexpr int anonymous_length = sizeof anonymous_namespace - 1;

symbol *namespace_lookup(const char *scope_namespace, const char *name, const char *linkage_name,
                         const block *b, int domain, symtab **table, int depth);

// The static block of the unit, then with ANONYMOUS only the same file's
// global block, otherwise every global block and global partial symbol.
symbol *file_scope_lookup(const char *name, const char *linkage_name, const block *b, int domain,
                          symtab **table, bool anonymous) {
  if (symbol *sym = lookup_in_static_block_of(name, linkage_name, b, domain, table))
    return sym;
  if (!anonymous)
    return lookup_global_everywhere(name, linkage_name, domain, table);
  // Anonymous namespaces are spelled alike in each file, so a search of all global blocks could
  // return another file's symbol. Only the global block belonging to B is tried.
  block *global = block_global_of(b);
  if (global == nullptr)
    return nullptr;
  symbol *sym = block_find_symbol(global, name, linkage_name, domain);
  if (sym != nullptr) {
    lookup_found_block = global;
    if (table != nullptr) {
      *table = nullptr;
      // The break below leaves just the symtab loop; the test of *table in this condition then
      // ends the walk over the objfiles.
      for (objfile *file = objfile_list; file != nullptr && *table == nullptr; file = file->next)
        for (symtab *s = file->symtabs; s != nullptr; s = s->next)
          if (s->blockvector->blocks[GLOBAL_BLOCK] == global) {
            *table = s;
            break;
          }
    }
  }
  return sym;
}

// Using directives may name each other in a cycle; the depth bounds the
// search.
constexpr int max_using_depth = 64;

// Directives leaving this namespace are followed before the namespace itself is searched, so a
// symbol reached through one wins. With a directive from "A" to "A::B", a lookup of x in "A" tries
// A::B::x and then A::x. At the depth limit directives are ignored, but the direct lookup still
// takes place.
symbol *namespace_lookup(const char *scope_namespace, const char *name, const char *linkage_name,
                         const block *b, int domain, symtab **table, int depth) {
  if (depth < max_using_depth)
    for (cp_using *u = block_using_list(b); u != nullptr; u = u->next)
      if (std::strcmp(u->outer, scope_namespace) == 0)
        if (symbol *sym = namespace_lookup(u->inner, name, linkage_name, b, domain, table, depth + 1))
          return sym;
  if (*scope_namespace == '\0')
    return file_scope_lookup(name, linkage_name, b, domain, table, false);
  std::string full = std::string(scope_namespace) + "::" + name;
  return file_scope_lookup(full.c_str(), linkage_name, b, domain, table,
                           cp_name_has_anonymous(scope_namespace));
}

// Recurses before it searches, so the longest prefix is tried first. For the scope "A::B" the
// length goes 0, 1, 4, and the searches then run for "A::B", "A" and the global scope. A length
// other than 0 must end on a component boundary.
symbol *lookup_namespace_scope(const char *name, const char *linkage_name, const block *b,
                               int domain, symtab **table, const char *scope, int length) {
  if (scope[length] != '\0') {
    if (length != 0 && scope[length] != ':')
      report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.",
                            "lookup_namespace_scope", "scope[new_scope_len] == ':'");
    int next = length != 0 ? length + 2 : 0;
    next += cp_first_component_length(scope + next);
    if (symbol *sym = lookup_namespace_scope(name, linkage_name, b, domain, table, scope, next))
      return sym;
  }
  std::string prefix(scope, std::size_t(length));
  return namespace_lookup(prefix.c_str(), name, linkage_name, b, domain, table, 0);
}

char *heap_prefix(const char *text, int length) { return copy_string_n(text, std::size_t(length)); }

}  // namespace

void cp_namespace_begin_unit() {
  reader_has_namespace_info = 0;
  while (pending_usings != nullptr) {
    cp_using *next = pending_usings->next;
    checked_free(const_cast<char *>(pending_usings->inner));
    checked_free(const_cast<char *>(pending_usings->outer));
    checked_free(pending_usings);
    pending_usings = next;
  }
}

void cp_namespace_end_unit(block *static_block, libtesk::obstack *obstack) {
  if (pending_usings == nullptr)
    return;
  int count = 0;
  for (cp_using *u = pending_usings; u != nullptr; u = u->next)
    count++;
  // All copies share one array, linked in the order of the pending list. The heap nodes and their
  // strings are freed as they are copied, so nothing may keep a pointer to them past this call.
  auto *copies = static_cast<cp_using *>(libtesk::obstack_alloc(obstack, sizeof(cp_using) * std::size_t(count)));
  int i = 0;
  for (cp_using *u = pending_usings; u != nullptr; i++) {
    copies[i].inner = obstack_save_string(u->inner, int(std::strlen(u->inner)), obstack);
    copies[i].outer = obstack_save_string(u->outer, int(std::strlen(u->outer)), obstack);
    copies[i].next = i + 1 < count ? &copies[i + 1] : nullptr;
    cp_using *next = u->next;
    checked_free(const_cast<char *>(u->inner));
    checked_free(const_cast<char *>(u->outer));
    checked_free(u);
    u = next;
  }
  pending_usings = nullptr;
  block_using_set(static_block, copies, obstack);
}

// Both names are prefixes of one string: "A::B::x" with an inner length of 4 and an outer length
// of 1 gives "A::B" and "A", which makes the members of A::B visible in A. The new node owns its
// two heap strings.
cp_using *cp_add_using(const char *name, int inner_length, int outer_length, cp_using *next) {
  if (!(outer_length < inner_length))
    report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.", "cp_add_using",
                          "outer_len < inner_len");
  auto *u = static_cast<cp_using *>(checked_alloc(sizeof(cp_using)));
  u->inner = heap_prefix(name, inner_length);
  u->outer = heap_prefix(name, outer_length);
  u->next = next;
  return u;
}

void cp_record_using_directive(const char *name, int outer_length, int inner_length) {
  // Each outer name is a prefix of its inner name, so equal inner text and equal outer length
  // already mean the same directive; the outer text needs no comparison.
  for (cp_using *u = pending_usings; u != nullptr; u = u->next)
    if (int(std::strlen(u->inner)) == inner_length &&
        std::strncmp(u->inner, name, std::size_t(inner_length)) == 0 &&
        int(std::strlen(u->outer)) == outer_length)
      return;
  // The two lengths change places here: cp_add_using takes the inner one first.
  pending_usings = cp_add_using(name, inner_length, outer_length, pending_usings);
}

void cp_block_set_scope(symbol *sym, block *b, libtesk::obstack *obstack) {
  const char *name = sym->ginfo.demangled_name;
  if (name == nullptr)
    return;
  // A name without "::" has a prefix of 0, which records the empty, global scope for the block.
  int prefix = cp_entire_prefix_len(name);
  block_scope_set(b, obstack_save_string(name, prefix, obstack), obstack);
}

int cp_name_has_anonymous(const char *text) { return std::strstr(text, anonymous_namespace) != nullptr; }

void cp_scan_anonymous_namespaces(const symbol *sym) {
  if (reader_has_namespace_info)
    return;
  const char *name = sym->ginfo.demangled_name;
  if (name == nullptr || !cp_name_has_anonymous(name))
    return;
  int start = 0;
  while (name[start] != '\0') {
    int length = cp_first_component_length(name + start);
    int end = start + length;
    // A component with no ':' after it is the symbol's own name and not a namespace, so the scan
    // ends there.
    if (name[end] != ':')
      break;
    // For "A::(anonymous namespace)::x" the second component starts at 3 and ends at 24. The outer
    // length is 3 - 2 = 1, dropping the "::", and the directive leads from "A" into its anonymous
    // namespace. A first component has no "::" before it, hence the separate 0.
    if (length == anonymous_length && std::strncmp(name + start, anonymous_namespace, std::size_t(length)) == 0)
      cp_record_using_directive(name, start == 0 ? 0 : start - 2, end);
    start = end + 2;
  }
}

symbol *cp_outer_lookup(const char *name, const char *linkage_name, const block *b, int domain,
                        symtab **table) {
  return lookup_namespace_scope(name, linkage_name, b, domain, table, block_scope_name(b), 0);
}

namespace {

// One component of NAME from I on; the position where it ends, or -1 for a
// malformed name.  Inside template arguments and parameter lists
// (PERMISSIVE) a closing bracket ends the walk too.
int component_end(const char *name, int i, bool permissive) {
  // True only where a word may begin, so that the tail of an identifier such as my_operator is not
  // taken for the keyword.
  bool operator_possible = true;
  for (;;) {
    char c = name[i];
    if (c == '\0' || c == ':')
      return i;
    if (c == '<' || c == '(') {
      char closer = c == '<' ? '>' : ')';
      i++;
      for (;;) {
        // Bracketed text may hold several components. In "A<B::C>::d" the inner walk stops at the
        // "::" after B, is resumed past it, stops at '>' and lets the outer walk return 7. A
        // different closing bracket, a lone ':' or the end of the name makes the whole name
        // malformed.
        i = component_end(name, i, true);
        if (i < 0)
          return -1;
        if (name[i] == closer) {
          i++;
          break;
        }
        if (name[i] == ':' && name[i + 1] == ':') {
          i += 2;
          continue;
        }
        return -1;
      }
      operator_possible = true;
      continue;
    }
    if (c == '>' || c == ')')
      return permissive ? i : -1;
    if (operator_possible && std::strncmp(name + i, "operator", 8) == 0) {
      // The operator's own characters would upset the bracket walk:
      // operator<, operator<<, operator-> and operator() are taken whole.
      i += 8;
      while (name[i] == ' ' || name[i] == '\t' || name[i] == '\n' || name[i] == '\f' ||
             name[i] == '\r' || name[i] == '\v')
        i++;
      if (name[i] == '\0')
        return i;
      if (name[i] == '(' || (name[i] == '<' && name[i + 1] == '<') ||
          ((name[i] == '>' || name[i] == '-') && name[i + 1] == '>'))
        i++;
      i++;
      operator_possible = false;
      continue;
    }
    operator_possible = c == ' ' || c == ',' || c == '.' || c == '&' || c == '*';
    i++;
  }
}

}  // namespace

int cp_first_component_length(const char *name) {
  int end = component_end(name, 0, false);
  if (end >= 0)
    return end;
  // A malformed name counts as one component up to its terminator, so callers that step through
  // the name still come to an end.
  report_complaint(symbol_read_complaints, "unexpected demangled name '%s'", name);
  return int(std::strlen(name));
}

// Keeps the end of the component before the last one. For "A::B::f(int)" current takes the values
// 1, 4 and 12, and the result is 4.
int cp_entire_prefix_len(const char *name) {
  int current = cp_first_component_length(name);
  int previous = 0;
  while (name[current] != '\0') {
    if (name[current] != ':')
      report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.",
                            "cp_entire_prefix_len", "name[current_len] == ':'");
    previous = current;
    // A lone ':' at the end is skipped alone, not past the terminator.
    current += name[current + 1] == ':' ? 2 : 1;
    current += cp_first_component_length(name + current);
  }
  return previous;
}
