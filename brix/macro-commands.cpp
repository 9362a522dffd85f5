// Macro scopes (a unit's macro-table node and a line: the selected frame's
// line, else the current pc's, else the default source line) and the
// "macro" commands that expand text and show definitions in that scope.
#include <cstring>

#include "brix/arch/arch.h"
#include "brix/cleanups.h"
#include "brix/cli/command-table.h"
#include "brix/cli/help.h"
#include "brix/infrun/infrun.h"
#include "brix/intl.h"
#include "brix/macro.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/symtab/symtab.h"
#include "brix/values/expression.h"

namespace {

// The user's own table; nothing adds to it while "macro define" is not
// implemented.
macro_def_table *user_macros;
// Filled through its address as the subcommands are registered, and read by handle_macro to print
// their help.
command_element *macro_list;

// ARGUMENT is the address of the caller's pointer variable and not the pointer itself. The cleanup
// can thus be registered before the variable is set, and it frees whatever the variable holds when
// the cleanup runs.
void free_scope_cleanup(void *argument) { checked_free(*static_cast<void **>(argument)); }

// Looks past blanks at the first character: "  FOO" gives true, " 12" and an empty string give
// false. The terminating null is no blank, so the loop stops there.
bool starts_identifier(const char *p) {
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f')
    p++;
  return *p == '_' || (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z');
}

// Prints the position, then climbs the chain of inclusions to the main file, whose parent is null.
// A line in b.h may be followed by "included at a.h:7" and then "included at main.c:12". FILE must
// not be null.
void print_position(macro_source_node *file, int line) {
  print_paged("%s:%d\n", file->filename, line);
  for (; file->parent != nullptr; file = file->parent)
    print_paged("  included at %s:%d\n", file->parent->filename, file->parent_line);
}

void handle_macro(char *, int) {
  print_raw(_("\"macro\" must be followed by the name of a macro command.\n"));
  print_command_list_help(macro_list, "macro ", -1, brix_stdout);
}

// Both cleanups are in place before anything is allocated, so an error raised during expansion
// still releases the scope and whatever EXPANSION holds. MARK is the first of them, so running
// back to it takes in both.
void expand_command(char *text, const char *missing, bool once) {
  macro_scope_record *scope = nullptr;
  char *expansion = nullptr;
  cleanup_entry *mark = push_cleanup(free_scope_cleanup, &scope);
  push_cleanup(free_scope_cleanup, &expansion);
  // MISSING goes through "%s" so that its text is not read as a format.
  if (text == nullptr || *text == '\0')
    report_error("%s", missing);
  scope = macro_scope_default();
  if (scope != nullptr) {
    expansion = once ? macro_expand_text_once(text, scope_macro_lookup, scope)
                     : macro_expand_text(text, scope_macro_lookup, scope);
    print_paged("expands to: ");
    // The expansion can contain "%", as in "a % b", so it is not handed to print_paged as a
    // format.
    puts_paged(expansion);
    print_paged("\n");
  } else {
    puts_paged(_("BRIX has no preprocessor macro information for that code.\n"));
  }
  run_cleanups_to(mark);
}

void handle_macro_expand(char *text, int) {
  expand_command(text,
                 _("You must follow the `macro expand' command with the expression you\n"
                   "want to expand."),
                 false);
}

void handle_macro_expand_once(char *text, int) {
  expand_command(text,
                 _("You must follow the `macro expand-once' command with the expression\n"
                   "you want to expand."),
                 true);
}

// Looks the macro up as it stands at the scope's line, so a name defined further down or already
// undefined counts as having no definition.
void handle_info_macro(char *name, int) {
  if (name == nullptr || *name == '\0')
    report_error(_("You must follow the `info macro' command with the name of the macro\n"
                   "whose definition you want to see."));
  macro_scope_record *scope = macro_scope_default();
  cleanup_entry *mark = push_cleanup(free_scope_cleanup, &scope);
  if (scope == nullptr)
    report_error(_("BRIX has no preprocessor macro information for that code."));
  macro_def_body *def = macro_find_body(scope->file, scope->line, name);
  if (def != nullptr) {
    int line = 0;
    // The definition's place may be in another file than the scope's, such as a header, so both
    // the file node and the line come back from this call.
    macro_source_node *file = macro_find_definition_place(scope->file, scope->line, name, &line);
    print_paged(_("Defined at "));
    print_position(file, line);
    print_paged("#define %s", name);
    // The parentheses set a function-like macro without parameters, shown as "NAME()", apart from
    // an object-like one, shown as "NAME".
    if (def->kind == function_like_macro) {
      print_paged("(");
      for (int i = 0; i < def->param_count; i++)
        print_paged("%s%s", i > 0 ? ", " : "", def->params[i]);
      print_paged(")");
    }
    print_paged(" %s\n", def->body);
  } else {
    print_paged(_("The symbol `%s' has no definition as a C/C++ preprocessor macro\nat "), name);
    print_position(scope->file, scope->line);
  }
  run_cleanups_to(mark);
}

void not_implemented(char *, int) { report_error(_("Command not implemented yet.")); }

}  // namespace

// Returns a newly allocated scope that the caller must free, or null when the location has no
// symbol table or the table has no macro information.
macro_scope_record *macro_scope_of_line(const source_location &location) {
  if (location.symtab == nullptr || location.symtab->macros == nullptr)
    return nullptr;
  auto *table = static_cast<macro_def_table *>(location.symtab->macros);
  macro_source_node *main = macro_main(table);
  auto *scope = static_cast<macro_scope_record *>(checked_alloc(sizeof(macro_scope_record)));
  // The search starts from the unit's main file and gives the node through which the location's
  // file was included.
  scope->file = macro_find_inclusion(main, location.symtab->filename);
  scope->line = location.line;
  if (scope->file == nullptr) {
    // A line before every definition: nothing is in force there.
    scope->file = main;
    scope->line = -1;
    // This is a complaint and not an error, so the caller still gets a usable scope.
    report_complaint(symbol_read_complaints,
                     "symtab found for `%s', but that file\n"
                     "is not covered in the compilation unit's macro information",
                     location.symtab->filename);
  }
  return scope;
}

// The caller owns the result, as with macro_scope_of_line, and must be ready for null.
macro_scope_record *macro_scope_default() {
  source_location location{};
  if (deprecated_selected_frame != nullptr)
    location = frame_source_location(deprecated_selected_frame);
  else if (target_has_registers())
    location = line_at_pc(current_pc_read(), 0);
  else
    location = current_source_location();
  return macro_scope_of_line(location);
}

// Fits the expander's lookup callback: SCOPE is the untyped data pointer passed along with it and
// must be a macro_scope_record, not null.
macro_def_body *scope_macro_lookup(const char *name, void *scope) {
  auto *s = static_cast<macro_scope_record *>(scope);
  return macro_find_body(s->file, s->line, name);
}

// Returns the expansion, which the caller frees, or null when the next token is not to be
// expanded; *CURSOR then stays where it was.
char *macro_expand_next_token(const char **cursor) {
  // Only an identifier can start an invocation; the scope is sought only then.
  if (!starts_identifier(*cursor))
    return nullptr;
  macro_scope_record *scope = nullptr;
  // An expression parsed for a given block should see the macros in force at that block's pc,
  // which need not be where the selected frame stands.
  if (expression_context_block != nullptr)
    scope = macro_scope_of_line(line_at_pc(expression_context_pc, 0));
  else
    scope = macro_scope_default();
  if (scope == nullptr)
    return nullptr;
  // Frees the scope on an error in the expansion as well as on the normal way out. The expansion
  // has a buffer of its own, so it outlives the scope.
  cleanup_entry *mark = push_cleanup(free_scope_cleanup, &scope);
  char *expansion = macro_expand_next_token(cursor, scope_macro_lookup, scope);
  run_cleanups_to(mark);
  return expansion;
}

// The "macro" prefix is registered first, with the address of macro_list, and the subcommands then
// go into that list. Each alias follows the command it names.
void init_macro_commands() {
  user_macros = macro_table_new(nullptr, nullptr);
  register_prefix_command("macro", class_status, handle_macro,
                          "Prefix for commands dealing with C preprocessor macros.", &macro_list,
                          "macro ", 0, &top_list);
  register_command("expand", no_class, handle_macro_expand,
                   "Fully expand any C/C++ preprocessor macro invocations in EXPRESSION.\n"
                   "Show the expanded expression.",
                   &macro_list);
  register_alias("exp", "expand", no_class, 1, &macro_list);
  register_command(
      "expand-once", no_class, handle_macro_expand_once,
      "Expand C/C++ preprocessor macro invocations appearing directly in EXPRESSION.\n"
      "Show the expanded expression.\n\n"
      "This command differs from `macro expand' in that it only expands macro\n"
      "invocations that appear directly in EXPRESSION; if expanding a macro\n"
      "introduces further macro invocations, those are left unexpanded.\n\n"
      "`macro expand-once' helps you see how a particular macro expands,\n"
      "whereas `macro expand' shows you how all the macros involved in an\n"
      "expression work together to yield a pre-processed expression.",
      &macro_list);
  register_alias("exp1", "expand-once", no_class, 1, &macro_list);
  // This one belongs to "info", so it is typed "info macro" and does not appear in macro_list.
  register_info_command("macro", handle_info_macro,
                        "Show the definition of MACRO, and its source location.");
  register_command("define", no_class, not_implemented,
                   "Define a new C/C++ preprocessor macro.\n"
                   "The BRIX command `macro define DEFINITION' is equivalent to placing a\n"
                   "preprocessor directive of the form `#define DEFINITION' such that the\n"
                   "definition is visible in all the inferior's source files.\n"
                   "For example:\n"
                   "  (brix) macro define PI (3.1415926)\n"
                   "  (brix) macro define MIN(x,y) ((x) < (y) ? (x) : (y))",
                   &macro_list);
  register_command("undef", no_class, not_implemented,
                   "Remove the definition of the C/C++ preprocessor macro with the given name.",
                   &macro_list);
  register_command("list", no_class, not_implemented,
                   "List all the macros defined using the `macro define' command.", &macro_list);
}
