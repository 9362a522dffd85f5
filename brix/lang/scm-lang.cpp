// Scheme: the language record for programs that carry a Scheme
// interpreter whose objects are tagged words of the C type "SCM", the
// Scheme value type, the tagged values as integers, and the evaluator's
// one opcode of its own: a name looked up by the interpreter in the
// program.
#include <cstring>
#include <string>

#include "brix/infrun/breakpoint.h"
#include "brix/infrun/infrun.h"
#include "brix/intl.h"
#include "brix/lang/lang.h"
#include "brix/reporting.h"
#include "brix/symtab/symtab.h"

type_node *scheme_scm_type;

namespace {

const language_definition scheme_language_defn = {
    "scheme", language_scheme, c_builtin_types, 0, 0, 1, scheme_expression_parse, c_parse_error,
    scheme_evaluate, scheme_printchar, scheme_printstr,
    // Scheme has no character escaper, fundamental types or operator table
    // of its own; the generic code reaches C's through these slots.
    c_emit_char, c_create_fundamental_type, c_type_print, scheme_val_print, scheme_value_print,
    nullptr, value_this_object, lookup_outer_default, nullptr, {"", "", "", ""},
    {"#o%lo", "#o", "o", ""}, {"%ld", "", "d", ""}, {"#x%lX", "#X", "X", ""}, c_op_print_table, 1,
    0, &builtin_type_char, LANGUAGE_MAGIC};

}  // namespace

int scm_is_value_type(type_node *type) {
  if (type == nullptr || type_name_of(type) == nullptr || std::strcmp(type_name_of(type), "SCM") != 0)
    return 0;
  if (type_code_of(type) == TYPE_CODE_INT)
    return 1;
  // DWARF gives the interpreter's SCM as a typedef of an integer type.
  type_node *target = type_resolve_typedef(type);
  return type_code_of(type) == TYPE_CODE_TYPEDEF && type_code_of(target) == TYPE_CODE_INT;
}

std::int64_t scm_cell_word(std::int64_t x, int index) {
  int length = int(scheme_scm_type->length);
  unsigned char bytes[8];
  jorb_vma address = jorb_vma(std::uint32_t(x) + std::uint32_t(index * length));
  memory_read_or_error(address, bytes, length);
  return bytes_to_signed(bytes, length);
}

std::int64_t scm_value_as_long(type_node *type, const void *bytes) {
  std::int64_t x = bytes_to_signed(bytes, int(type_resolve_typedef(type)->length));
  if ((x & 7) == 2 || (x & 7) == 6)
    return x >> 2;
  if ((x & 7) == 4) {
    if ((x & 0xff) == 0xf4)
      return (x >> 8) & 0xff;
    if (x == SCM_BOOL_F)
      return 0;
    if (x == SCM_BOOL_T)
      return 1;
    report_error(_("Value can't be converted to integer."));
  }
  return x;
}

int scm_in_eval_source() {
  source_location here = current_source_location();
  if (here.symtab == nullptr || here.symtab->filename == nullptr)
    return 0;
  std::size_t n = std::strlen(here.symtab->filename);
  return n > 5 && std::strcmp(here.symtab->filename + n - 6, "eval.c") == 0;
}

value_record *scm_lookup_in_inferior(const char *name) {
  int length = int(std::strlen(name));
  value_record *text = inferior_allocate_memory(length);
  memory_write_or_error(jorb_vma(value_to_integer(text)), name, length);
  value_record *environment = nullptr;
  if (scm_in_eval_source())
    if (symbol *env = symtab_lookup_symbol("env", expression_context_block, DOMAIN_VAR, nullptr,
                                           nullptr))
      environment = value_of_symbol_in_block(env, expression_context_block);
  if (environment == nullptr)
    environment = value_from_integer(scheme_scm_type, SCM_BOOL_F);
  value_record *args[] = {text, value_from_integer(builtin_type_int, length), environment};
  value_record *cell =
      call_function_by_hand(inferior_function_value("scm_lookup_cstr"), 3, args);
  if (!value_is_zero(cell))
    return value_dereference(cell);
  if (symbol *sym = symtab_lookup_symbol(name, expression_context_block, DOMAIN_VAR, nullptr,
                                         nullptr))
    return value_of_symbol_in_block(sym, nullptr);
  report_error(_("No symbol \"%s\" in current context."), name);
}

value_record *scm_evaluate_text(const char *text, int length) {
  value_record *copy = inferior_allocate_memory(length + 1);
  jorb_vma address = jorb_vma(value_to_integer(copy));
  memory_write_or_error(address, text, length);
  memory_write_or_error(jorb_vma(address + jorb_vma(length)), "", 1);
  value_record *function = inferior_function_value("scm_evstr");
  value_record *result = call_function_by_hand(function, 1, &copy);
  // The call's value has the resolved return type; the function's own
  // says whether it is an SCM.
  type_node *function_type = type_resolve_typedef(function->type);
  if (type_code_of(function_type) == TYPE_CODE_PTR)
    function_type = type_resolve_typedef(type_target_of(function_type));
  type_node *declared = type_target_of(function_type);
  if (declared != nullptr && scm_is_value_type(declared) &&
      type_resolve_typedef(declared)->length == type_resolve_typedef(result->type)->length)
    result->type = declared;
  return result;
}

value_record *scheme_evaluate(type_node *expected, expr_record *e, int *pos, int mode) {
  if (e->elements[*pos].opcode != OP_BARE_NAME)
    return eval_subexp_generic(expected, e, pos, mode);
  int length;
  const char *text = expr_string_at(e, *pos + 1, &length);
  *pos += 4 + (length + 16) / 16;
  if (mode == EVAL_MODE_SKIP)
    return value_from_integer(builtin_type_long, 1);
  // Even for its type only: the interpreter is the one that knows it.
  return scm_lookup_in_inferior(std::string(text, std::size_t(length)).c_str());
}

void scheme_register_language() {
  language_table_add(&scheme_language_defn);
  scheme_scm_type = type_create_basic(TYPE_CODE_INT, brixarch_long_bit(current_brixarch) / 8, 0,
                                      "SCM", nullptr);
}
