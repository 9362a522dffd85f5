// Version nodes: patterns with their matchers, registration with the
// duplicate checks, dependencies, and the node built from .exports sections.
#include "kelm/versions.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "kelm/emulation.h"
#include "kelm/messages.h"
#include "kelm/settings.h"
#include "kelm/statements.h"
#include "libtesk/demangle.h"
#include "libtesk/fnmatch.h"
#include "libtesk/xmalloc.h"

// Builds symbol version nodes and keeps them in one list. vers_new_pattern chains patterns, each
// with a matcher chosen by language; vers_new_node joins a global and a local chain;
// vers_register_node checks the node against those already listed, numbers it and appends it.
// Dependencies are looked up by name in the same list, so a node must be registered before another
// can depend on it. lang_do_version_exports_section takes the same path with names read from input
// files.
jorb_elf_version_tree *version_nodes;
unsigned int version_counter;
const char *vers_pattern_lang;

namespace {

bool match_text(jorb_elf_version_expr *expr, const char *text) {
  return libtesk::fnmatch(expr->pattern, text, 0) == 0;
}

bool match_demangled(jorb_elf_version_expr *expr, const char *symbol, int options) {
  // A lone star accepts any name, so the cost of demangling is spared.
  if (std::strcmp(expr->pattern, "*") == 0) return true;
  char *d = libtesk::cxxdem_demangle(symbol, options);
  // A symbol that does not demangle, such as a plain C name, is matched as it stands.
  if (d == nullptr) return match_text(expr, symbol);
  bool m = match_text(expr, d);
  std::free(d);
  return m;
}

}  // namespace

void vers_reset() {
  version_nodes = nullptr;
  version_counter = 0;
  vers_pattern_lang = nullptr;
}

bool vers_match_c(jorb_elf_version_expr *expr, const char *symbol) {
  if (std::strcmp(expr->pattern, "*") == 0) return true;
  return match_text(expr, symbol);
}
bool vers_match_cxx(jorb_elf_version_expr *expr, const char *symbol) {
  return match_demangled(expr, symbol, 0);
}
bool vers_match_java(jorb_elf_version_expr *expr, const char *symbol) {
  return match_demangled(expr, symbol, libtesk::DEMANGLE_JAVA);
}

jorb_elf_version_expr *vers_new_pattern(jorb_elf_version_expr *list, const char *text,
                                        const char *lang) {
  auto *e = static_cast<jorb_elf_version_expr *>(lang_obstack_alloc(sizeof(jorb_elf_version_expr)));
  // The new pattern goes in front, so a chain holds its patterns in reverse order. The text is
  // kept by pointer and must outlive the node.
  e->next = list;
  e->pattern = text;
  // No language means C, and case is ignored, so "c++" and "C++" choose the same matcher.
  if (lang == nullptr || strcasecmp(lang, "C") == 0) {
    e->match = vers_match_c;
  } else if (strcasecmp(lang, "C++") == 0) {
    e->match = vers_match_cxx;
  } else if (strcasecmp(lang, "Java") == 0) {
    e->match = vers_match_java;
  } else {
    link_print_error(_("%X%P: unknown language `%s' in version information\n"), lang);
    // The C matcher stands in after the message, so match is set whatever the language.
    e->match = vers_match_c;
  }
  // The emulation hook has the last word on the pattern, so callers take its result as the new
  // head of the chain.
  return emul_new_vers_pattern(e);
}

jorb_elf_version_tree *vers_new_node(jorb_elf_version_expr *globals,
                                     jorb_elf_version_expr *locals) {
  auto *t = static_cast<jorb_elf_version_tree *>(lang_obstack_alloc(sizeof(jorb_elf_version_tree)));
  t->globals = globals;
  t->locals = locals;
  t->name_indx = ~0u;
  return t;
}

void vers_register_node(const char *name, jorb_elf_version_tree *node,
                        jorb_elf_version_deps *deps) {
  if (name == nullptr) name = "";
  // Looking at the head is enough to find an anonymous node: it can enter only an empty list, and
  // once there it turns away later nodes.
  if ((*name == '\0' && version_nodes != nullptr) ||
      (version_nodes != nullptr && *version_nodes->name == '\0')) {
    link_print_error(_("%X%P: anonymous version tag cannot be combined with other version tags\n"));
    return;
  }
  for (jorb_elf_version_tree *t = version_nodes; t != nullptr; t = t->next)
    if (std::strcmp(t->name, name) == 0)
      link_print_error(_("%X%P: duplicate version tag `%s'\n"), name);
  // A pattern may not be global in one node and local in another; this loop and the next test both
  // directions. Patterns are compared as text, so "foo*" and "foo1" do not clash. Duplicates are
  // reported, yet the node is still added.
  for (jorb_elf_version_expr *e1 = node->globals; e1 != nullptr; e1 = e1->next)
    for (jorb_elf_version_tree *t = version_nodes; t != nullptr; t = t->next)
      for (jorb_elf_version_expr *e2 = t->locals; e2 != nullptr; e2 = e2->next)
        if (std::strcmp(e1->pattern, e2->pattern) == 0)
          link_print_error(_("%X%P: duplicate expression `%s' in version information\n"), e1->pattern);
  for (jorb_elf_version_expr *e1 = node->locals; e1 != nullptr; e1 = e1->next)
    for (jorb_elf_version_tree *t = version_nodes; t != nullptr; t = t->next)
      for (jorb_elf_version_expr *e2 = t->globals; e2 != nullptr; e2 = e2->next)
        if (std::strcmp(e1->pattern, e2->pattern) == 0)
          link_print_error(_("%X%P: duplicate expression `%s' in version information\n"), e1->pattern);
  node->deps = deps;
  node->name = name;
  // Named nodes are numbered 1, 2, 3 in order of registration; the anonymous node gets 0 and
  // leaves the counter alone.
  node->vernum = *name != '\0' ? ++version_counter : 0;
  // The node's own next pointer is not written here, so it must be null on entry for the list to
  // end after it.
  jorb_elf_version_tree **tail = &version_nodes;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = node;
}

jorb_elf_version_deps *vers_add_dependency(jorb_elf_version_deps *list, const char *name) {
  auto *d = static_cast<jorb_elf_version_deps *>(lang_obstack_alloc(sizeof(jorb_elf_version_deps)));
  d->next = list;
  for (jorb_elf_version_tree *t = version_nodes; t != nullptr; t = t->next) {
    if (std::strcmp(t->name, name) == 0) {
      d->version_needed = t;
      return d;
    }
  }
  link_print_error(_("%X%P: unable to find version dependency `%s'\n"), name);
  return d;
}

void lang_do_version_exports_section() {
  jorb_elf_version_expr *greg = nullptr;
  for (lang_input_file *f = loaded_files_head; f != nullptr; f = f->next_loaded) {
    asection *sec = jorb_get_section_by_name(f->the_jorb, ".exports");
    if (sec == nullptr) continue;
    jorb_size_type len = sec->_raw_size;
    // The extra byte ends a last name that lacks its own terminator. The buffer has to stay, since
    // the patterns point into it.
    auto *contents = static_cast<char *>(lang_obstack_alloc(len + 1));
    if (!jorb_get_section_contents(f->the_jorb, sec, contents, 0, len))
      link_print_error(_("%X%P: unable to read .exports section contents\n"));
    contents[len] = '\0';
    // Names lie end to end, each closed by a zero byte: with "foo" and "bar" in 8 bytes, p goes 0,
    // 4, 8 and stops.
    for (jorb_size_type p = 0; p < len;) {
      const char *name = contents + p;
      greg = vers_new_pattern(greg, name, "C");
      p += std::strlen(name) + 1;
    }
    jorb_set_section_flags(f->the_jorb, sec, sec->flags | SEC_EXCLUDE);
  }
  jorb_elf_version_expr *lreg = vers_new_pattern(nullptr, "*", "C");
  // The node is registered even when no file has an .exports section, with no global patterns. A
  // null or empty symbol makes it anonymous, which is refused if other nodes exist.
  vers_register_node(link_args.version_exports_symbol, vers_new_node(greg, lreg), nullptr);
}
