// What the Modula-2, Fortran and Pascal parsers write the same way:
// constants, variables, names without a symbol, and the innermost block.
#include <string>

#include "brix/intl.h"
#include "brix/lang/lang.h"
#include "brix/reporting.h"
#include "brix/symtab/symtab.h"

void parse_write_long(type_node *type, std::int64_t value) {
  expr_write_opcode(OP_LONG);
  expr_write_type(type);
  expr_write_integer(value);
  expr_write_opcode(OP_LONG);
}

void parse_write_variable(const block *b, symbol *sym) {
  expr_write_opcode(OP_VAR_VALUE);
  expr_write_block(b);
  expr_write_symbol(sym);
  expr_write_opcode(OP_VAR_VALUE);
}

void parse_widen_innermost(const block *found) {
  if (found != nullptr && (innermost_block == nullptr || block_within(found, innermost_block)))
    innermost_block = found;
}

void parse_no_symbol(const std::string &name, const char *load_command) {
  if (!objfiles_have_symtabs() && !objfiles_have_partial_symtabs())
    report_error(_("No symbol table is loaded.  Use the \"%s\" command."), load_command);
  report_error(_("No symbol \"%s\" in current context."), name.c_str());
}

void parse_write_name(const std::string &name, symbol *sym, const block *found,
                      const char *load_command) {
  if (sym != nullptr) {
    if (symbol_needs_frame(sym))
      parse_widen_innermost(found);
    parse_write_variable(nullptr, sym);
  } else if (msymbol *msym = msymbol_lookup_by_name(name.c_str(), nullptr, nullptr)) {
    expr_write_minsym(msym);
  } else {
    parse_no_symbol(name, load_command);
  }
}

void parse_write_global(const std::string &name, const char *load_command) {
  parse_write_name(name, symtab_lookup_symbol(name.c_str(), nullptr, DOMAIN_VAR, nullptr, nullptr),
                   nullptr, load_command);
}
