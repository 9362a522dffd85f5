// The type printing commands "whatis" and "ptype", the maintenance type
// dump, and printing a scalar symbolically by its type.
#include <cstring>

#include "brix/catchers.h"
#include "brix/cli/command-table.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/modules.h"
#include "brix/values/values.h"

namespace {

// Implements the commands that show the type of an expression or of a named type, and prints a
// number the way its type would write it. The text is parsed into an expression held by an owner
// object that frees it on leaving the scope, and evaluation asks for the type alone. The type text
// itself comes from the current language, which type_print_via_language calls for both commands
// and for the message hook. typeprint_module_init registers the commands and sets the hooks, so it
// has to run before either is used.
struct expression_owner {
  expr_record *e = nullptr;
  ~expression_owner() {
    if (e != nullptr)
      expression_free(e);
  }
};

void whatis_command(char *argument, int) { whatis_ptype_common(argument, -1); }

// A bare type name is printed straight from the parsed elements, with no value and so no search
// for a run-time type. Other text goes on to whatis_ptype_common, which parses it again.
void ptype_command(char *argument, int) {
  if (argument == nullptr) {
    whatis_ptype_common(nullptr, 1);
    return;
  }
  expression_owner owner;
  owner.e = expression_parse_all(argument);
  if (owner.e->element_count > 0 && owner.e->elements[0].opcode == OP_TYPE) {
    print_paged("type = ");
    type_print_via_language(owner.e->elements[1].type, "", brix_stdout, 1);
    print_paged("\n");
    return;
  }
  // The owner is emptied after this early release, or its destructor would free the same tree a
  // second time.
  expression_free(owner.e);
  owner.e = nullptr;
  whatis_ptype_common(argument, 1);
}

}  // namespace

void type_print_via_language(type_node *type, const char *variable_name, ui_file_object *stream,
                             int show) {
  current_language->print_type(type, variable_name, stream, show, 0);
}

void whatis_ptype_common(const char *text, int show) {
  expression_owner owner;
  value_record *value;
  if (text != nullptr) {
    owner.e = expression_parse_all(text);
    value = expression_evaluate_type(owner.e);
  } else {
    // Without text the type comes from entry 0 of the value history, so no expression is owned
    // here.
    value = value_history_get(0);
  }
  type_node *type = value->type;
  type_node *real = nullptr;
  int full = 0;
  if (print_object_setting) {
    // The callback captures nothing: its input and its results travel through this record. If an
    // error cuts it short, real stays null and only the static type is printed.
    struct request {
      value_record *value;
      type_node *real;
      int full, top, using_enclosing;
    } r{value, nullptr, 0, 0, 0};
    // Only the type was evaluated: the object behind a subscript or a
    // member may not be known (the value is then zero).  An object that
    // cannot be read has no run-time type to show.
    call_catching_errors_quietly(
        [](void *argument) {
          auto *q = static_cast<request *>(argument);
          type_node *t = type_resolve_typedef(q->value->type);
          int code = type_code_of(t);
          if ((code == TYPE_CODE_PTR || code == TYPE_CODE_REF) &&
              type_code_of(type_resolve_typedef(type_target_of(t))) == TYPE_CODE_STRUCT) {
            // The run-time type found is that of the object pointed to, so it is wrapped again to
            // match the static type. A Base * that points to a Derived shows "Derived *" as its
            // real type.
            if (type_node *rtti = value_rtti_of_target(q->value, &q->full, &q->top, &q->using_enclosing))
              q->real = code == TYPE_CODE_PTR ? type_pointer_to(rtti) : type_reference_to(rtti);
          } else if (code == TYPE_CODE_STRUCT) {
            q->real = cp_value_rtti_type(q->value, &q->full, &q->top, &q->using_enclosing);
          }
          return 1;
        },
        &r);
    real = r.real;
    full = r.full;
  }
  print_paged("type = ");
  if (real != nullptr) {
    print_paged("/* real type = ");
    type_print_via_language(real, "", brix_stdout, -1);
    if (!full)
      print_paged(" (incomplete object)");
    print_paged(" */\n");
  }
  type_print_via_language(type, "", brix_stdout, show);
  print_paged("\n");
}

void print_type_scalar(type_node *type, std::int64_t number, ui_file_object *stream) {
  type_node *t = type_resolve_typedef(type);
  switch (type_code_of(t)) {
    case TYPE_CODE_ENUM:
      // An enumerator's value is kept in loc.bitpos. The first match wins when two names share a
      // value, and a number without a name is printed in decimal.
      for (int i = 0; i < t->core->nfields; i++)
        if (t->core->fields[i].loc.bitpos == number) {
          stream_puts_paged(t->core->fields[i].name, stream);
          // This return skips the flush at the end of the function, so it needs its own.
          stream_flush(stream);
          return;
        }
      print_integer_in_format(stream, 'd', 0, number);
      break;
    case TYPE_CODE_INT:
      print_integer_in_format(stream, type_is_unsigned(t) ? 'u' : 'd', 0, number);
      break;
    case TYPE_CODE_RANGE:
      // The recursive call prints by the range's base type and does the flushing.
      print_type_scalar(type_target_of(t), number, stream);
      return;
    case TYPE_CODE_CHAR:
      // Only the low eight bits are printed: 321 comes out as character 65.
      current_language->printchar(int(number & 0xff), stream);
      break;
    case TYPE_CODE_BOOL:
      stream_puts_paged(number != 0 ? "TRUE" : "FALSE", stream);
      break;
    default:
      if (type_code_of(t) > 19 || type_code_of(t) == TYPE_CODE_BITSTRING)
        report_error(_("Invalid type code in symbol table."));
      report_error(_("internal error: unhandled type in print_type_scalar"));
  }
  stream_flush(stream);
}

void maint_print_type_command(char *argument, int) {
  if (argument == nullptr)
    return;
  expression_owner owner;
  owner.e = expression_parse_all(argument);
  type_node *type;
  // As in ptype, a parsed type name is taken directly from element 1; anything else is evaluated
  // for its type only.
  if (owner.e->element_count > 0 && owner.e->elements[0].opcode == OP_TYPE)
    type = owner.e->elements[1].type;
  else
    type = expression_evaluate_type(owner.e)->type;
  if (type != nullptr)
    type_dump(type, 0);
}

namespace {

void print_type_for_messages(type_node *type, const char *varstring, ui_file_object *stream,
                             int show) {
  type_print_via_language(type, varstring, stream, show);
}

}  // namespace

void typeprint_module_init() {
  register_top_command("ptype", class_data, ptype_command,
                       _("Print definition of type TYPE.\n"
                         "Argument may be a type name defined by typedef, or \"struct STRUCT-TAG\"\n"
                         "or \"class CLASS-NAME\" or \"union UNION-TAG\" or \"enum ENUM-TAG\".\n"
                         "The selected stack frame's lexical context is used to look up the name."));
  register_top_command("whatis", class_data, whatis_command, _("Print data type of expression EXP."));
  type_print_hook = print_type_for_messages;
  type_name_parser = [](const char *text, int length) -> type_node * {
    return type_from_text(text, length);
  };
}
