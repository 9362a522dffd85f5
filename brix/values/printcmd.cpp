// The commands for looking at data: print, inspect, call, output, set
// variable, x, info symbol and info address; and the services they share
// with displays and breakpoints: the /FMT decoder, one value in a format
// and size, and addresses as numbers and as symbols.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "brix/catchers.h"
#include "brix/cli/builtins.h"
#include "brix/cli/command-table.h"
#include "brix/cli/settings.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/startup.h"
#include "brix/streams.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"
#include "brix/values/values.h"

unsigned max_symbolic_offset = UINT_MAX;
int print_symbol_filename;

namespace {

char last_format = 'x';
char last_size = 'w';
jorb_vma next_address;
asection *next_section;
value_record *last_examine_value;
jorb_vma last_examine_address;

type_node *examine_i_type, *examine_b_type, *examine_h_type, *examine_w_type, *examine_g_type;

bool unlimited(unsigned limit) { return limit == 0 || limit == UINT_MAX; }

struct expression_owner {
  expr_record *e = nullptr;
  ~expression_owner() {
    if (e != nullptr)
      expression_free(e);
  }
};

void check_quit() {
  if (quit_request_flag)
    raise_quit();
}

type_node *examine_type_of(char size) {
  switch (size) {
    case 'b': return examine_b_type;
    case 'h': return examine_h_type;
    case 'g': return examine_g_type;
    default: return examine_w_type;
  }
}

}  // namespace

// --- /FMT --------------------------------------------------------------------------------

print_format_spec fmt_spec_parse(const char **cursor, int default_format, int default_size) {
  const char *p = *cursor;
  print_format_spec spec{1, 0, 0};
  if (*p >= '0' && *p <= '9') {
    spec.repeat_count = std::atoi(p);
    while (*p >= '0' && *p <= '9')
      p++;
  }
  for (;; p++) {
    if (*p == 'b' || *p == 'h' || *p == 'w' || *p == 'g')
      spec.size_letter = *p;
    else if (*p >= 'a' && *p <= 'z')
      spec.format_letter = *p;
    else
      break;
  }
  while (*p == ' ' || *p == '\t')
    p++;
  *cursor = p;
  if (spec.format_letter == 0 && spec.size_letter == 0) {
    spec.format_letter = char(default_format);
    spec.size_letter = char(default_size);
    return spec;
  }
  if (spec.format_letter == 0) {
    spec.format_letter = char(default_format == 'i' ? 'x' : default_format);
    return spec;
  }
  if (spec.size_letter == 0) {
    switch (spec.format_letter) {
      case 'a':
      case 's':
        if (default_size == 0)
          break;
        switch (brixarch_ptr_bit(current_brixarch)) {
          case 64: spec.size_letter = 'g'; break;
          case 32: spec.size_letter = 'w'; break;
          case 16: spec.size_letter = 'h'; break;
          default:
            report_internal_error(__FILE_NAME__, __LINE__, "%s", "failed internal consistency check");
        }
        break;
      case 'f':
        if (default_size == 'w' || default_size == 'g')
          spec.size_letter = char(default_size);
        else if (default_size != 0)
          spec.size_letter = 'g';
        break;
      case 'c':
        if (default_size != 0)
          spec.size_letter = 'b';
        break;
      default:
        spec.size_letter = char(default_size);
        break;
    }
  }
  return spec;
}

void fmt_spec_check(print_format_spec spec, const char *command) {
  if (spec.size_letter != 0)
    report_error(_("Size letters are meaningless in \"%s\" command."), command);
  if (spec.repeat_count != 1)
    report_error(_("Item count other than 1 is meaningless in \"%s\" command."), command);
  if (spec.format_letter == 'i' || spec.format_letter == 's')
    report_error(_("Format letter \"%c\" is meaningless in \"%s\" command."), spec.format_letter,
                 command);
}

// --- One value in a format --------------------------------------------------------------

void print_value_formatted(value_record *value, int format, int size, ui_file_object *stream) {
  type_node *t = type_resolve_typedef(value->type);
  if (value->lvalue_kind == lval_memory) {
    next_address = jorb_vma(value_lval_address(value) + jorb_vma(value->inner_offset) + t->length);
    next_section = value->obj_section;
  }
  jorb_vma address = jorb_vma(value_lval_address(value) + jorb_vma(value->inner_offset));
  if (format == 's') {
    int fetched = print_string_from_memory(address, -1, 1, stream);
    next_address = jorb_vma(address + jorb_vma(fetched));
    return;
  }
  if (format == 'i') {
    mark_wrap_point("    ");
    int length = disassemble_one_insn(address, stream);
    next_address = jorb_vma(address + jorb_vma(length));
    return;
  }
  int code = type_code_of(t);
  if (format == 0 || code == TYPE_CODE_ARRAY || code == TYPE_CODE_STRING ||
      code == TYPE_CODE_STRUCT || code == TYPE_CODE_UNION) {
    print_value_via_language(value, stream, format, 2);
    return;
  }
  print_scalar_with_format(reinterpret_cast<const char *>(value_contents(value) + value->inner_offset),
                           value->type, format, size, stream);
}

void print_scalar_with_format(const char *bytes, type_node *type, int format, int size,
                              ui_file_object *stream) {
  type_node *t = type_resolve_typedef(type);
  unsigned length = t->length;
  std::int64_t number = 0;
  if (length > 8 && (format == 't' || format == 'c' || format == 'o' || format == 'u' ||
                     format == 'd' || format == 'x')) {
    std::uint64_t wide = 0;
    if (type_is_unsigned(t) && bytes_to_unsigned_wide(bytes, int(length), &wide)) {
      number = std::int64_t(wide);
    } else {
      const auto *u = reinterpret_cast<const unsigned char *>(bytes);
      switch (format) {
        case 'o': print_octal_bytes(stream, u, int(length)); return;
        case 'd': print_decimal_bytes(stream, u, int(length)); return;
        case 't': print_binary_bytes(stream, u, int(length)); return;
        default: print_integer_contents(type, bytes, stream); return;
      }
    }
  } else if (format != 'f') {
    number = unpack_long(type, bytes);
  }
  unsigned n = type_code_of(t) == TYPE_CODE_PTR ? unsigned(brixarch_addr_bit(current_brixarch)) / 8
                                                : length;
  if (format != 'd' && n < 8)
    number = std::int64_t(std::uint64_t(number) & ((std::uint64_t(1) << (8 * n)) - 1));
  switch (format) {
    case 'x':
      if (size == 0)
        print_integer_in_format(stream, 'x', 1, number);
      else if (size == 'b' || size == 'h' || size == 'w' || size == 'g')
        print_integer_in_format(stream, size, 1, number);
      else
        report_error(_("Undefined output size \"%c\"."), size);
      break;
    case 'd':
      print_integer_in_format(stream, 'd', 1, number);
      break;
    case 'u':
      print_integer_in_format(stream, 'u', 0, number);
      break;
    case 'o':
      if (number == 0)
        stream_puts_paged("0", stream);
      else
        print_integer_in_format(stream, 'o', 1, number);
      break;
    case 'a':
      print_address_with_symbol(unpack_address(type, bytes), stream);
      break;
    case 'c':
      print_value_via_language(value_from_integer(builtin_type_true_char, number), stream, 0, 2);
      break;
    case 'f': {
      type_node *float_type = type;
      for (type_node *candidate : {builtin_type_float, builtin_type_double, builtin_type_long_double})
        if (candidate != nullptr && candidate->length == length) {
          float_type = candidate;
          break;
        }
      print_float_contents(bytes, float_type, stream);
      break;
    }
    case 't': {
      int width;
      switch (size) {
        case 'b': width = 8; break;
        case 'h': width = 16; break;
        case 'w': width = 32; break;
        case 'g': width = 64; break;
        case 0: width = 64; break;
        default: report_error(_("Undefined output size \"%c\"."), size);
      }
      std::string bits;
      for (int i = width - 1; i >= 0; i--)
        bits += char('0' + ((std::uint64_t(number) >> i) & 1));
      if (size == 0) {
        std::size_t first = bits.find('1');
        bits = first == std::string::npos ? "0" : bits.substr(first);
      }
      stream_print_paged(stream, "%s%s%s", current_language->binary_format.prefix, bits.c_str(),
                         current_language->binary_format.suffix);
      break;
    }
    case 0:
      report_internal_error(__FILE_NAME__, __LINE__, "%s", "failed internal consistency check");
    default:
      report_error(_("Undefined output format \"%c\"."), format);
  }
}

void set_next_examine_address(jorb_vma address) {
  next_address = address;
  convenience_var_set(convenience_var_lookup("_"),
                      value_from_address(type_pointer_to(builtin_type_void), address));
}

// --- Addresses ----------------------------------------------------------------------------

void print_address_as_hex(jorb_vma address, int c_syntax, ui_file_object *stream) {
  int bits = brixarch_addr_bit(current_brixarch);
  std::uint64_t a = address;
  if (bits < 32)
    a &= (std::uint64_t(1) << bits) - 1;
  print_integer_in_format(stream, 'x', c_syntax, std::int64_t(a));
}

int address_symbolic_parts(jorb_vma address, int demangle, char **name, int *offset,
                           char **file_name, int *line, int *unmapped) {
  *name = nullptr;
  *file_name = nullptr;
  *line = -1;
  *unmapped = 0;
  asection *section = nullptr;
  if (overlay_mode != OVERLAY_OFF) {
    section = overlay_section_at_pc(address);
    if (section != nullptr && pc_in_overlay_load_range(address, section)) {
      *unmapped = 1;
      address = overlay_to_run_address(address, section);
    }
  }
  msymbol *msym = msymbol_at_pc_in_section(address, section);
  block *b = block_at_pc_in_section(address, section);
  symbol *function = b != nullptr ? block_owning_function(b) : nullptr;
  jorb_vma start = 0;
  const char *found = nullptr;
  if (function != nullptr) {
    start = function->ginfo.value.block->start;
    found = demangle || asm_demangle ? symbol_display_name(&function->ginfo) : function->ginfo.name;
  }
  if (msym != nullptr && (function == nullptr || msym->ginfo.value.address > start)) {
    start = msym->ginfo.value.address;
    found = demangle || asm_demangle ? symbol_display_name(&msym->ginfo) : msym->ginfo.name;
  }
  if (found == nullptr)
    return 1;
  if (!unlimited(max_symbolic_offset) && std::uint64_t(start) + max_symbolic_offset > start &&
      address > start + max_symbolic_offset)
    return 1;
  *offset = int(address - start);
  *name = pool_copy_string(nullptr, found);
  if (print_symbol_filename) {
    source_location location = line_at_pc_in_section(address, section, 0);
    if (location.symtab != nullptr) {
      *file_name = pool_copy_string(nullptr, location.symtab->filename);
      *line = location.line != 0 ? location.line : -1;
    }
  }
  return 0;
}

void print_symbolic_address(jorb_vma address, ui_file_object *stream, int demangle,
                            const char *lead_in) {
  char *name = nullptr, *file_name = nullptr;
  int offset = 0, line = -1, unmapped = 0;
  if (address_symbolic_parts(address, demangle, &name, &offset, &file_name, &line, &unmapped))
    return;
  stream_puts_paged(lead_in, stream);
  stream_puts_paged(unmapped ? "<*" : "<", stream);
  stream_puts_paged(name, stream);
  if (offset != 0)
    stream_print_paged(stream, "+%u", unsigned(offset));
  if (print_symbol_filename && file_name != nullptr) {
    if (line == -1)
      stream_print_paged(stream, _(" in %s"), file_name);
    else
      stream_print_paged(stream, _(" at %s:%d"), file_name, line);
  }
  stream_puts_paged(unmapped ? "*>" : ">", stream);
  checked_free(name);
  checked_free(file_name);
}

void print_address_with_symbol(jorb_vma address, ui_file_object *stream) {
  print_address_as_hex(address, 1, stream);
  print_symbolic_address(address, stream, asm_demangle, " ");
}

void print_address_maybe_demangled(jorb_vma address, ui_file_object *stream, int demangle) {
  if (address == 0) {
    stream_puts_paged("0", stream);
    return;
  }
  if (print_address_setting) {
    print_address_as_hex(address, 1, stream);
    print_symbolic_address(address, stream, demangle, " ");
  } else {
    print_symbolic_address(address, stream, demangle, "");
  }
}

// --- Examining memory ------------------------------------------------------------------------

void examine_memory(print_format_spec spec, jorb_vma address, asection *section) {
  char format = spec.format_letter;
  char size = spec.size_letter;
  int count = spec.repeat_count;
  next_address = address;
  next_section = section;
  if (format == 's' || format == 'i')
    size = 'b';
  type_node *type = format == 'i' ? examine_i_type : examine_type_of(size);
  int per_line = format == 's' || format == 'i' ? 1 : size == 'w' ? 4 : size == 'g' ? 2 : 8;
  while (count > 0) {
    check_quit();
    print_address_with_symbol(next_address, brix_stdout);
    puts_paged(":");
    for (int i = per_line; i > 0 && count > 0; i--, count--) {
      puts_paged("\t");
      last_examine_address = next_address;
      value_record *v = value_lazy_at(type, next_address, next_section);
      value_chain_unlink(v);
      value_free(last_examine_value);
      last_examine_value = v;
      print_value_formatted(v, format, size, brix_stdout);
    }
    puts_paged("\n");
    stream_flush(brix_stdout);
  }
}

// --- Commands ------------------------------------------------------------------------------

namespace {

void print_command_common(char *argument, int voidprint, bool inspect) {
  print_format_spec spec{1, 0, 0};
  const char *text = argument;
  if (text != nullptr && *text == '/') {
    text++;
    spec = fmt_spec_parse(&text, last_format, 0);
    fmt_spec_check(spec, "print");
    last_format = spec.format_letter;
  }
  expression_owner owner;
  value_record *value;
  if (text != nullptr && *text != '\0') {
    owner.e = expression_parse_all(text);
    value = expression_evaluate(owner.e);
  } else {
    value = value_history_get(0);
  }
  if (!voidprint && type_code_of(value->type) == TYPE_CODE_VOID)
    return;
  int number = value_history_record(value);
  annotation_emit_value_history_begin(number, value->type);
  print_paged("$%d = ", number);
  annotation_emit_value_history_value();
  int saved = inspect_mode;
  inspect_mode = inspect;
  try {
    print_value_formatted(value, spec.format_letter, spec.size_letter, brix_stdout);
  } catch (...) {
    inspect_mode = saved;
    throw;
  }
  inspect_mode = saved;
  print_paged("\n");
  annotation_emit_value_history_end();
}

void print_command(char *argument, int) { print_command_common(argument, 1, false); }
void inspect_command(char *argument, int) { print_command_common(argument, 1, true); }
void call_command(char *argument, int) { print_command_common(argument, 0, false); }

void output_command(char *argument, int from_tty) { cmd_output_value(argument, from_tty); }

void set_expression_command(char *argument, int) {
  expression_owner owner;
  owner.e = expression_parse_all(argument != nullptr ? argument : "");
  expression_evaluate(owner.e);
}

void x_command(char *argument, int from_tty) {
  print_format_spec spec{1, last_format, last_size};
  const char *text = argument;
  if (text != nullptr && *text == '/') {
    text++;
    spec = fmt_spec_parse(&text, last_format, last_size);
  }
  if (text != nullptr && *text != '\0') {
    expression_owner owner;
    owner.e = expression_parse_all(text);
    if (from_tty)
      argument[0] = '\0';
    value_record *v = expression_evaluate(owner.e);
    v = value_coerce_ref(v);
    if (type_code_of(type_resolve_typedef(v->type)) == TYPE_CODE_FUNC && v->lvalue_kind == lval_memory)
      next_address = value_lval_address(v);
    else
      next_address = value_to_address(v);
    if (v->obj_section != nullptr)
      next_section = v->obj_section;
  }
  examine_memory(spec, next_address, next_section);
  last_format = spec.format_letter;
  last_size = spec.size_letter;
  if (last_examine_value != nullptr) {
    value_record *pointer =
        value_from_address(type_pointer_to(last_examine_value->type), last_examine_address);
    convenience_var_set(convenience_var_lookup("_"), pointer);
    if (last_examine_value->lazy)
      convenience_var_set(convenience_var_lookup("__"), value_allocate(builtin_type_void));
    else
      convenience_var_set(convenience_var_lookup("__"), last_examine_value);
  }
}

void info_symbol_command(char *argument, int) {
  if (argument == nullptr)
    raise_missing_argument(_("address"));
  jorb_vma address = eval_text_as_address(argument);
  bool matched = false;
  for (objfile *file = objfile_list; file != nullptr; file = file->next) {
    for (objfile_section *s = file->section_table; s != nullptr && s < file->section_table_end; s++) {
      jorb_vma at = overlay_mode != OVERLAY_OFF ? overlay_symbol_address(address, s->section) : address;
      if (at < s->start || at >= s->end)
        continue;
      msymbol *msym = msymbol_at_pc_in_section(at, s->section);
      if (msym == nullptr)
        continue;
      matched = true;
      unsigned offset = unsigned(at - msym->ginfo.value.address);
      const char *name = demangle_enabled ? symbol_display_name(&msym->ginfo) : msym->ginfo.name;
      if (offset != 0)
        print_paged(_("%s + %u in "), name, offset);
      else
        print_paged(_("%s in "), name);
      if (pc_in_overlay_load_range(address, s->section))
        print_paged("%s", _("load address range of "));
      if (is_overlay_section(s->section))
        print_paged(_("%s overlay "), overlay_is_mapped(s) ? "mapped" : "unmapped");
      print_paged(_("section %s"), s->section->name);
      print_paged("\n");
    }
  }
  if (!matched)
    print_paged(_("No symbol matches %s.\n"), argument);
}

void print_section_overlay(asection *section) {
  if (section != nullptr && is_overlay_section(section)) {
    print_paged(",\n -- loaded at ");
    print_address_as_hex(overlay_to_load_address(0, section), 1, brix_stdout);
    print_paged(_(" in overlay section %s"), section->name);
  }
}

void print_hex_address(jorb_vma address) { print_address_as_hex(address, 1, brix_stdout); }

void info_address_command(char *argument, int) {
  if (argument == nullptr)
    report_error(_("Argument required."));
  int is_a_field_of_this = 0;
  block *scope = selected_block_lookup(nullptr);
  symbol *sym = symtab_lookup_symbol(argument, scope, DOMAIN_VAR, &is_a_field_of_this, nullptr);
  if (sym == nullptr) {
    if (is_a_field_of_this) {
      print_paged("Symbol \"");
      print_symbol_name_paged(brix_stdout, argument, current_language, 0);
      print_paged("\" is a field of the local class variable ");
      print_paged(current_language->lang_number == language_objc ? "`self'\n" : "`this'\n");
      return;
    }
    msymbol *msym = msymbol_lookup_by_name(argument, nullptr, nullptr);
    if (msym == nullptr)
      report_error(_("No symbol \"%s\" in current context."), argument);
    print_paged("Symbol \"");
    print_symbol_name_paged(brix_stdout, argument, current_language, 0);
    print_paged("\" is at ");
    print_hex_address(msym->ginfo.value.address);
    print_paged(" in a file compiled without debugging");
    print_section_overlay(msym->ginfo.section_ptr);
    print_paged(".\n");
    return;
  }
  print_paged("Symbol \"");
  print_symbol_name_paged(brix_stdout, sym->ginfo.name, current_language, 0);
  print_paged("\" is ");
  long value = long(sym->ginfo.value.ivalue);
  asection *section = sym->ginfo.section_ptr;
  auto register_name = [](int regnum) {
    const char *name = brixarch_register_name(current_brixarch, regnum);
    return name != nullptr ? name : "";
  };
  switch (sym->addr_class) {
    case LOC_CONST:
    case LOC_CONST_BYTES:
      print_paged("constant");
      break;
    case LOC_LABEL:
      print_paged("a label at address ");
      print_hex_address(sym->ginfo.value.address);
      print_section_overlay(section);
      break;
    case LOC_REGISTER:
      print_paged("a variable in register %s", register_name(sym->basereg));
      break;
    case LOC_STATIC:
      print_paged("static storage at address ");
      print_hex_address(sym->ginfo.value.address);
      print_section_overlay(section);
      break;
    case LOC_INDIRECT:
      print_paged("external global (indirect addressing), at address *(");
      print_hex_address(sym->ginfo.value.address);
      print_paged(")");
      print_section_overlay(section);
      break;
    case LOC_REGPARM:
      print_paged("an argument in register %s", register_name(sym->basereg));
      break;
    case LOC_REGPARM_ADDR:
      print_paged("address of an argument in register %s", register_name(sym->basereg));
      break;
    case LOC_ARG:
      print_paged("an argument at offset %ld", value);
      break;
    case LOC_LOCAL_ARG:
      print_paged("an argument at frame offset %ld", value);
      break;
    case LOC_LOCAL:
      print_paged("a local variable at frame offset %ld", value);
      break;
    case LOC_REF_ARG:
      print_paged("a reference argument at offset %ld", value);
      break;
    case LOC_BASEREG:
      print_paged("a variable at offset %ld from register %s", value, register_name(sym->basereg));
      break;
    case LOC_BASEREG_ARG:
      print_paged("an argument at offset %ld from register %s", value, register_name(sym->basereg));
      break;
    case 17:
      print_paged("a thread-local variable at offset %ld from the thread base register %s", value,
                  register_name(sym->basereg));
      break;
    case LOC_TYPEDEF:
      print_paged("a typedef");
      break;
    case LOC_BLOCK:
      print_paged("a function at address ");
      print_hex_address(sym->ginfo.value.block->start);
      print_section_overlay(section);
      break;
    case LOC_UNRESOLVED: {
      msymbol *msym = msymbol_lookup_by_name(sym->ginfo.name, nullptr, nullptr);
      if (msym == nullptr) {
        print_paged("unresolved");
      } else {
        print_paged("static storage at address ");
        print_hex_address(msym->ginfo.value.address);
        print_section_overlay(msym->ginfo.section_ptr);
      }
      break;
    }
    case LOC_OPTIMIZED_OUT:
      print_paged("optimized out");
      break;
    case LOC_COMPUTED:
    case LOC_COMPUTED_ARG: {
      if (sym->location_ops != nullptr)
        sym->location_ops->describe(sym, brix_stdout);
      break;
    }
    default:
      print_paged("of unknown (botched) type");
      break;
  }
  print_paged(".\n");
}

}  // namespace

void cmd_output_value(const char *text, int) {
  print_format_spec spec{1, 0, 0};
  if (text != nullptr && *text == '/') {
    text++;
    spec = fmt_spec_parse(&text, 0, 0);
    fmt_spec_check(spec, "output");
  }
  expression_owner owner;
  owner.e = expression_parse_all(text != nullptr ? text : "");
  value_record *value = expression_evaluate(owner.e);
  annotation_emit_value_begin(value->type);
  print_value_formatted(value, spec.format_letter, spec.size_letter, brix_stdout);
  annotation_emit_value_end();
  mark_wrap_point("");
  stream_flush(brix_stdout);
}

void printcmd_module_init() {
  display_register_commands();
  examine_i_type = type_create_basic(TYPE_CODE_INT, 1, 0, "examine_i_type", nullptr);
  examine_b_type = type_create_basic(TYPE_CODE_INT, 1, 0, "examine_b_type", nullptr);
  examine_h_type = type_create_basic(TYPE_CODE_INT, 2, 0, "examine_h_type", nullptr);
  examine_w_type = type_create_basic(TYPE_CODE_INT, 4, 0, "examine_w_type", nullptr);
  examine_g_type = type_create_basic(TYPE_CODE_INT, 8, 0, "examine_g_type", nullptr);

  static const char print_doc[] =
      "Print value of expression EXP.\n"
      "Variables accessible are those of the lexical environment of the selected\n"
      "stack frame, plus all those whose scope is global or an entire file.\n\n"
      "$NUM gets previous value number NUM.  $ and $$ are the last two values.\n"
      "$$NUM refers to NUM'th value back from the last one.\n"
      "Names starting with $ refer to registers (with the values they would have\n"
      "if the program were to return to the stack frame now selected, restoring\n"
      "all registers saved by frames farther in) or else to debugger\n"
      "\"convenience\" variables (any such name not a known register).\n"
      "Use assignment expressions to give values to convenience variables.\n"
      "\n{TYPE}ADREXP refers to a datum of data type TYPE, located at address ADREXP.\n"
      "@ is a binary operator for treating consecutive data objects\n"
      "anywhere in memory as an array.  FOO@NUM gives an array whose first\n"
      "element is FOO, whose second element is stored in the space following\n"
      "where FOO is stored, etc.  FOO must be an expression whose value\n"
      "resides in memory.\n"
      "\nEXP may be preceded with /FMT, where FMT is a format letter\n"
      "but no count or size letter (see \"x\" command).";
  register_top_command("print", class_data, print_command, print_doc);
  register_top_alias("p", "print", class_data, 1);
  register_top_command("inspect", class_data, inspect_command,
                       _("Same as \"print\" command, except that if you are running in the epoch\n"
                         "environment, the value is printed in its own window."));
  register_top_command("call", class_data, call_command,
                       _("Call a function in the program.\n"
                         "The argument is the function name and arguments, in the notation of the\n"
                         "current working language.  The result is printed and saved in the value\n"
                         "history, if it is not void."));
  register_top_command("output", class_data, output_command,
                       _("Like \"print\" but don't put in value history and don't print newline.\n"
                         "This is useful in user-defined commands."));
  static const char set_doc[] =
      "Evaluate expression EXP and assign result to variable VAR, using assignment\n"
      "syntax appropriate for the current language (VAR = EXP or VAR := EXP for\n"
      "example).  VAR may be a debugger \"convenience\" variable (names starting\n"
      "with $), a register (a few standard names starting with $), or an actual\n"
      "variable in the program being debugged.  EXP is any valid expression.\n";
  std::string set_full = std::string(set_doc) +
                         "Use \"set variable\" for variables with names identical to set subcommands.\n\n"
                         "With a subcommand, this command modifies parts of the brix environment.\n"
                         "You can see these environment settings with the \"show\" command.";
  register_prefix_command("set", class_data, set_expression_command,
                          pool_copy_string(nullptr, set_full.c_str()), &set_list, "set ", 1,
                          &top_list);
  if (dbx_compat_enabled)
    register_top_command("assign", class_data, set_expression_command,
                         pool_copy_string(nullptr, set_full.c_str()));
  std::string variable_doc = std::string(set_doc) + "This may usually be abbreviated to simply \"set\".";
  register_command("variable", class_data, set_expression_command,
                   pool_copy_string(nullptr, variable_doc.c_str()), &set_list);
  register_alias("var", "variable", class_data, 0, &set_list);
  register_top_command("x", class_data, x_command,
                       _("Examine memory: x/FMT ADDRESS.\n"
                         "ADDRESS is an expression for the memory address to examine.\n"
                         "FMT is a repeat count followed by a format letter and a size letter.\n"
                         "Format letters are o(octal), x(hex), d(decimal), u(unsigned decimal),\n"
                         "  t(binary), f(float), a(address), i(instruction), c(char) and s(string).\n"
                         "Size letters are b(byte), h(halfword), w(word), g(giant, 8 bytes).\n"
                         "The specified number of objects of the specified size are printed\n"
                         "according to the format.\n\n"
                         "Defaults for format and size letters are those previously used.\n"
                         "Default count is 1.  Default address is following last thing printed\n"
                         "with this command or \"print\"."));
  register_info_command("address", info_address_command, _("Describe where symbol SYM is stored."));
  register_info_command("symbol", info_symbol_command,
                        _("Describe what symbol is at location ADDR.\n"
                          "Only for symbols with fixed locations (global or static scope)."));
  register_set_and_show("max-symbolic-offset", no_class, var_unsigned_limit, &max_symbolic_offset,
                        _("Set the largest offset that will be printed in <symbol+1234> form."),
                        &set_print_list, &show_print_list);
  register_boolean_setting("symbol-filename", no_class, &print_symbol_filename,
                           _("Set printing of source filename and line number with <symbol>."),
                           _("Show printing of source filename and line number with <symbol>."),
                           nullptr, nullptr, &set_print_list, &show_print_list);
}
