// C++ names as text: the method name of a physical name, the functions of
// one name across the program (for overload resolution), the marker
// characters of the old manglings; the demangling style setting and the
// "maintenance cplus" commands.  The component walks (first component,
// whole prefix) are the namespace support's, in brix/symtab.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "brix/arch/arch.h"
#include "brix/catchers.h"
#include "brix/cli/command-table.h"
#include "brix/cli/help.h"
#include "brix/cli/settings.h"
#include "brix/intl.h"
#include "brix/lang/lang.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/symtab/symtab.h"
#include "libtesk/demangle.h"

namespace {

// The text before the argument list of NAME's last component, blanks
// before the "(" dropped; the whole text when it has no argument list.
// The position of the "(" that opens the list the last ")" of TEXT closes
// (counting "<" and ">" with them), npos when there is none or it is
// unbalanced.
std::size_t last_list_open(const std::string &text) {
  std::size_t close = text.rfind(')');
  if (close == std::string::npos)
    return std::string::npos;
  int depth = 0;
  for (std::size_t i = close + 1; i-- > 0;) {
    char c = text[i];
    if (c == ')' || c == '>')
      depth++;
    else if (c == '(' || c == '<')
      depth--;
    if (depth == 0)
      return c == '(' ? i : std::string::npos;
  }
  return std::string::npos;
}

std::string without_parameters(const char *name) {
  std::string text = name;
  if (text.rfind(')') == std::string::npos)
    return text;
  std::size_t i = last_list_open(text);
  if (i == std::string::npos)
    report_internal_error(__FILE_NAME__, __LINE__, "bad demangled name %s\n", name);
  while (i > 0 && text[i - 1] == ' ')
    i--;
  return text.substr(0, i);
}

void add_candidate(std::vector<symbol *> &list, symbol *sym, const std::string &wanted) {
  if (sym->type == nullptr)
    return;
  for (symbol *s : list)
    if (std::strcmp(s->ginfo.name, sym->ginfo.name) == 0)
      return;
  const char *demangled = symbol_demangled_form(&sym->ginfo);
  if (demangled == nullptr)
    return;
  if (without_parameters(demangled) == wanted)
    list.push_back(sym);
}

void add_block(std::vector<symbol *> &list, const block *b, const std::string &wanted) {
  dict_iterator it;
  for (symbol *sym = dict_iterator_begin(b->symbol_dict, &it); sym != nullptr;
       sym = dict_iterator_advance(&it))
    add_candidate(list, sym, wanted);
}

// The list the callers own: NULL-terminated, with room for 100 and then
// doubled while fewer than three places are free.
symbol **to_owned_list(const std::vector<symbol *> &list) {
  std::size_t room = 100;
  while (room - list.size() < 3)
    room *= 2;
  auto **out = static_cast<symbol **>(checked_calloc(room + 1, sizeof(symbol *)));
  for (std::size_t i = 0; i < list.size(); i++)
    out[i] = list[i];
  return out;
}

const char *demangle_style_name;
const char **demangle_style_words;

// Steps over one number of a thunk's offsets (an optional "n", then
// digits) and the "_" after it; false when the text is not one.
bool skip_offset_number(std::string_view &text) {
  if (!text.empty() && text.front() == 'n')
    text.remove_prefix(1);
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
    digits++;
  if (digits == 0 || digits == text.size() || text[digits] != '_')
    return false;
  text.remove_prefix(digits + 1);
  return true;
}

// Steps over a call offset: "h" and one number, or "v" and two.
bool skip_call_offset(std::string_view &text) {
  if (text.empty() || (text.front() != 'h' && text.front() != 'v'))
    return false;
  bool two = text.front() == 'v';
  text.remove_prefix(1);
  return skip_offset_number(text) && (!two || skip_offset_number(text));
}

void set_demangling_style(const char *name) {
  for (const libtesk::demangler_engine *e = libtesk::demangler_styles; e->demangling_style != 0; e++)
    if (std::strcmp(name, e->demangling_style_name) == 0) {
      libtesk::current_demangling_style = e->demangling_style;
      demangle_style_name = e->demangling_style_name;
      return;
    }
  if (*name != '\0')
    print_raw(_("Unknown demangling style `%s'.\n"), name);
  print_raw(_("The currently understood settings are:\n\n"));
  const libtesk::demangler_engine *in_force = nullptr;
  for (const libtesk::demangler_engine *e = libtesk::demangler_styles; e->demangling_style != 0; e++) {
    print_raw("%-10s %s\n", e->demangling_style_name, e->demangling_style_doc);
    if (e->demangling_style == libtesk::current_demangling_style)
      in_force = e;
  }
  if (in_force == nullptr) {
    in_force = &libtesk::demangler_styles[0];
    libtesk::current_demangling_style = in_force->demangling_style;
    report_warning(_("`%s' style demangling chosen as the default.\n"), in_force->demangling_style_name);
  }
  demangle_style_name = in_force->demangling_style_name;
}

void after_set_demangle_style(char *, int, command_element *) { set_demangling_style(demangle_style_name); }

command_element *maint_cplus_list;

void maint_cplus_command(char *, int) {
  print_raw(_("\"maintenance cplus\" must be followed by the name of a command.\n"));
  print_command_list_help(maint_cplus_list, "maintenance cplus ", -1, brix_stdout);
}

void first_component_command(char *arguments, int) {
  if (arguments == nullptr)
    return;
  int length = cp_first_component_length(arguments);
  print_paged("%.*s\n", length, arguments);
}

}  // namespace

int is_cxx_marker_char(int c) { return c == '$' || c == '.'; }

char *cp_method_name_of_physname(const char *physname) {
  char *demangled = libtesk::cxxdem_demangle(physname, libtesk::DEMANGLE_ANSI);
  if (demangled == nullptr)
    return nullptr;
  std::string text = demangled;
  std::free(demangled);
  std::size_t open = last_list_open(text);
  if (open == std::string::npos)
    return nullptr;
  std::size_t scope = text.rfind("::", open);
  if (scope == std::string::npos)
    return nullptr;
  std::size_t end = open;
  while (end > scope + 2 && text[end - 1] == ' ')
    end--;
  return pool_copy_string(nullptr, text.substr(scope + 2, end - scope - 2).c_str());
}

symbol **cp_overload_candidates(symbol *function) {
  const char *demangled = symbol_demangled_form(&function->ginfo);
  std::string wanted = demangled != nullptr ? without_parameters(demangled) : "";
  if (wanted.empty()) {
    std::vector<symbol *> only = {function};
    return to_owned_list(only);
  }
  // Read in what holds a symbol of the name first.
  for (objfile *file = objfile_list; file != nullptr; file = file->next)
    for (partial_symtab *pst = file->psymtabs; pst != nullptr; pst = pst->next) {
      if (quit_request_flag)
      raise_quit();
      if (pst->readin)
        continue;
      if (psymtab_lookup_symbol(pst, wanted.c_str(), nullptr, 1, DOMAIN_VAR) != nullptr ||
          psymtab_lookup_symbol(pst, wanted.c_str(), nullptr, 0, DOMAIN_VAR) != nullptr)
        psymtab_expand(pst);
    }
  std::vector<symbol *> list;
  const block *outermost = nullptr;
  for (const block *b = selected_block_lookup(nullptr); b != nullptr; b = b->superblock) {
    add_block(list, b, wanted);
    outermost = b;
  }
  for (objfile *file = objfile_list; file != nullptr; file = file->next)
    for (symtab *s = file->symtabs; s != nullptr; s = s->next) {
      if (quit_request_flag)
      raise_quit();
      add_block(list, s->blockvector->blocks[GLOBAL_BLOCK], wanted);
    }
  for (objfile *file = objfile_list; file != nullptr; file = file->next)
    for (symtab *s = file->symtabs; s != nullptr; s = s->next) {
      if (quit_request_flag)
      raise_quit();
      const block *b = s->blockvector->blocks[STATIC_BLOCK];
      if (b != outermost)
        add_block(list, b, wanted);
    }
  return to_owned_list(list);
}

jorb_vma cp_thunk_target(jorb_vma pc) {
  msymbol *thunk = msymbol_at_pc(pc);
  if (thunk == nullptr || msymbol_type_is_data(thunk->type) || thunk->ginfo.name == nullptr)
    return 0;
  std::string_view name = thunk->ginfo.name;
  if (name.size() < 4 || name.substr(0, 3) != "_ZT")
    return 0;
  char kind = name[3];
  name.remove_prefix(4);
  bool parsed = false;
  if (kind == 'h')
    parsed = skip_offset_number(name);
  else if (kind == 'v')
    parsed = skip_offset_number(name) && skip_offset_number(name);
  else if (kind == 'c')
    parsed = skip_call_offset(name) && skip_call_offset(name);
  if (!parsed || name.empty())
    return 0;
  // What is left is the encoding of the function the thunk passes the
  // adjusted object to.
  std::string target = "_Z" + std::string(name);
  msymbol *function = msymbol_lookup_text(target.c_str(), nullptr, nullptr);
  return function != nullptr ? function->ginfo.value.address : 0;
}

void demangle_select_style(const char *name) { set_demangling_style(name); }

void demangle_register_settings() {
  std::size_t count = 0;
  while (libtesk::demangler_styles[count].demangling_style != 0)
    count++;
  demangle_style_words = static_cast<const char **>(checked_calloc(count + 1, sizeof(char *)));
  for (std::size_t i = 0; i < count; i++)
    demangle_style_words[i] = libtesk::demangler_styles[i].demangling_style_name;
  command_element *set = register_set_enum_command(
      "demangle-style", class_support, demangle_style_words, &demangle_style_name,
      "Set the current C++ demangling style.\n"
      "Use `set demangle-style' without arguments for a list of demangling styles.",
      &set_list);
  set_command_setting_function(set, after_set_demangle_style);
  add_show_from_set(set, &show_list);
  set_demangling_style("auto");
}

void cp_support_register_commands() {
  register_prefix_command("cplus", class_internals, maint_cplus_command, "C++ maintenance commands.",
                          &maint_cplus_list, "maintenance cplus ", 0, &maintenance_list);
  register_alias("cp", "cplus", class_internals, 1, &maintenance_list);
  register_command("first_component", class_internals, first_component_command,
                   "Print the first class/namespace component of NAME.", &maint_cplus_list);
}
