// The language table, the language in force and how it is chosen, the
// check and case settings, the built-in pseudo-languages, and numbers in
// the notation of the language in force.
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "brix/cli/command-table.h"
#include "brix/cli/help.h"
#include "brix/cli/settings.h"
#include "brix/intl.h"
#include "brix/lang/lang.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"
#include "brix/values/values.h"
#include "libtesk/demangle.h"

namespace {

std::vector<const language_definition *> language_table;

// Modes of the check and case settings: 0 follows the language, 1 set by hand.
int range_mode, type_mode, case_mode;

char *language_text;
char *type_check_text;
char *range_check_text;
char *case_text;

void set_text(char **text, const std::string &value) {
  checked_free(*text);
  *text = pool_copy_string(nullptr, value.c_str());
}

const char *check_word(int value) {
  return value == 2 ? "on" : value == 1 ? "warn" : value == 0 ? "off" : nullptr;
}

// --- The pseudo-languages ------------------------------------------------------------------

int unknown_parse() { return 1; }

[[noreturn]] void unimplemented(const char *function) {
  report_error("internal error - unimplemented function %s called.", function);
}
void unk_lang_printchar(int, ui_file_object *) { unimplemented("unk_lang_printchar"); }
void unk_lang_printstr(ui_file_object *, const char *, unsigned, int, int) {
  unimplemented("unk_lang_printstr");
}
void unk_lang_emit_char(int, ui_file_object *, int) { unimplemented("unk_lang_emit_char"); }
type_node *unk_lang_create_fundamental_type(objfile *, int) {
  unimplemented("unk_lang_create_fundamental_type");
}
void unk_lang_print_type(type_node *, const char *, ui_file_object *, int, int) {
  unimplemented("unk_lang_print_type");
}
int unk_lang_val_print(type_node *, const char *, int, jorb_vma, ui_file_object *, int, int, int,
                       int) {
  unimplemented("unk_lang_val_print");
}
int unk_lang_value_print(value_record *, ui_file_object *, int, int) {
  unimplemented("unk_lang_value_print");
}
jorb_vma no_trampoline(jorb_vma) { return 0; }
char *demangle_any(const char *mangled, int options) {
  return libtesk::cxxdem_demangle(mangled, options);
}

type_node **const no_basic_types[] = {nullptr};
const operator_print_entry no_operators[] = {{nullptr, OP_NULL, PREC_NULL, 0}};

constexpr language_definition pseudo_language(const char *name, int number) {
  return language_definition{
      name, number, no_basic_types, 0, 0, 0, unknown_parse, unknown_language_parse_error,
      eval_subexp_generic, unk_lang_printchar, unk_lang_printstr, unk_lang_emit_char,
      unk_lang_create_fundamental_type, unk_lang_print_type, unk_lang_val_print,
      unk_lang_value_print, no_trampoline, value_this_object, lookup_outer_default, demangle_any,
      {"", "", "", ""}, {"0%lo", "0", "o", ""}, {"%ld", "", "d", ""}, {"0x%lx", "0x", "x", ""},
      no_operators, 1, 0, &builtin_type_char, LANGUAGE_MAGIC};
}

const language_definition unknown_language_defn = pseudo_language("unknown", language_unknown);
const language_definition auto_language_defn = pseudo_language("auto", language_auto);
const language_definition local_language_defn = pseudo_language("local", language_auto);

void rebuild_check_texts() {
  auto text = [](int mode, int value, const char *kind) {
    const char *word = check_word(value);
    if (word == nullptr)
      report_error(_("Unrecognized %s check setting."), kind);
    return mode == 0 ? std::string("auto; currently ") + word : std::string(word);
  };
  set_text(&type_check_text, text(type_mode, type_checking, "type"));
  set_text(&range_check_text, text(range_mode, range_checking, "range"));
  const char *case_word = name_case == 0 ? "on" : name_case == 1 ? "off" : nullptr;
  if (case_word == nullptr)
    report_error(_("Unrecognized case-sensitive setting."));
  set_text(&case_text, case_mode == 0 ? std::string("auto; currently ") + case_word
                                      : std::string(case_word));
}

void rebuild_language_text() {
  set_text(&language_text, language_choice == LANGUAGE_CHOICE_AUTO
                               ? std::string("auto; currently ") + current_language->name
                               : std::string(current_language->name));
}

void rederive_settings() {
  if (range_mode == 0)
    range_checking = current_language->default_range_checking;
  if (type_mode == 0)
    type_checking = current_language->default_type_checking;
  if (case_mode == 0)
    name_case = current_language->default_name_case;
  name_case_off = name_case;
  rebuild_check_texts();
}

void make_active(const language_definition *record) {
  current_language = record;
  rederive_settings();
  rebuild_language_text();
}

// --- Settings -------------------------------------------------------------------------------

void show_language_check() {
  if (language_choice == LANGUAGE_CHOICE_MANUAL) {
    int frame_language = selected_frame_language();
    if (frame_language != language_unknown && frame_language != current_language->lang_number)
      print_paged("%s\n", _("Warning: the current language does not match this frame."));
  }
}

void set_language_command(char *, int, command_element *) {
  std::string text = language_text != nullptr ? language_text : "";
  if (text.empty()) {
    print_paged("%s", _("The currently understood settings are:\n\n"));
    print_paged("%s", _("local or auto    Automatic setting based on source file\n"));
    for (const language_definition *record : language_table) {
      if (record->lang_number <= language_auto)
        continue;
      std::string name = record->name;
      print_paged(_("%-16s Use the %c%s language\n"), record->name,
                  std::toupper(static_cast<unsigned char>(name[0])), name.c_str() + 1);
    }
    language_select(current_language->lang_number);
    return;
  }
  for (const language_definition *record : language_table) {
    if (text != record->name)
      continue;
    if (record->lang_number == language_auto) {
      language_choice = LANGUAGE_CHOICE_AUTO;
      int frame_language = selected_frame_language();
      if (frame_language != language_unknown)
        language_select(frame_language);
      rebuild_language_text();
    } else {
      language_choice = LANGUAGE_CHOICE_MANUAL;
      make_active(record);
    }
    announced_language = current_language;
    return;
  }
  language_select(current_language->lang_number);
  report_error(_("Unknown language `%s'."), text.c_str());
}

void show_language_command(char *, int, command_element *) { show_language_check(); }

void set_check(char **text, int *value, int *mode, const char *kind, void (*show)()) {
  std::string word = *text != nullptr ? *text : "";
  if (word == "on" || word == "warn" || word == "off") {
    *value = word == "on" ? 2 : word == "warn" ? 1 : 0;
    *mode = 1;
    rebuild_check_texts();
    show();
  } else if (word == "auto") {
    *mode = 0;
    rederive_settings();
  } else {
    report_warning(_("Unrecognized %s check setting: \"%s\""), kind, word.c_str());
    rebuild_check_texts();
    show();
  }
}

void show_type_check() {
  if (type_checking != current_language->default_type_checking)
    print_paged("%s", _("Warning: the current type check setting does not match the language.\n"));
}
void show_range_check() {
  if (range_checking != current_language->default_range_checking)
    print_paged("%s", _("Warning: the current range check setting does not match the language.\n"));
}
void show_case_check() {
  if (name_case != current_language->default_name_case)
    print_paged("%s",
                _("Warning: the current case sensitivity setting does not match the language.\n"));
}

void set_type_check_command(char *, int, command_element *) {
  set_check(&type_check_text, &type_checking, &type_mode, "type", show_type_check);
}
void set_range_check_command(char *, int, command_element *) {
  set_check(&range_check_text, &range_checking, &range_mode, "range", show_range_check);
}
void show_type_check_command(char *, int, command_element *) { show_type_check(); }
void show_range_check_command(char *, int, command_element *) { show_range_check(); }

void set_case_command(char *, int, command_element *) {
  std::string word = case_text != nullptr ? case_text : "";
  if (word == "on" || word == "off") {
    name_case = word == "off";
    case_mode = 1;
    name_case_off = name_case;
    rebuild_check_texts();
    show_case_check();
  } else if (word == "auto") {
    case_mode = 0;
    rederive_settings();
  } else {
    report_warning(_("Unrecognized case-sensitive setting: \"%s\""), word.c_str());
    rebuild_check_texts();
    show_case_check();
  }
}
void show_case_command(char *, int, command_element *) { show_case_check(); }

void set_check_prefix(char *, int) {
  puts_raw(_("\"set check\" must be followed by the name of a check subcommand.\n"));
  print_command_list_help(set_check_list, "set check ", all_commands, brix_stdout);
}
void show_check_prefix(char *, int from_tty) { show_settings_list(show_check_list, from_tty, ""); }

// The three result buffers of the format builders.
char format_buffers[3][64];

const char *build_format(int which, const language_number_format &format, const char *modifiers) {
  std::snprintf(format_buffers[which], sizeof format_buffers[which], "%s%%%s%s%s", format.prefix,
                modifiers, format.conversion, format.suffix);
  return format_buffers[which];
}

}  // namespace

const language_definition *current_language = &unknown_language_defn;
const language_definition *announced_language;
int language_choice = LANGUAGE_CHOICE_AUTO;
int range_checking;
int type_checking;
int name_case;

[[noreturn]] void unknown_language_parse_error(const char *) {
  report_error(_("Attempted to parse an expression with unknown language"));
}

void language_table_add(const language_definition *record) {
  if (record->magic != LANGUAGE_MAGIC) {
    stream_print_raw(brix_stderr, "Magic number of %s language struct wrong\n", record->name);
    report_internal_error(__FILE_NAME__, __LINE__, "%s", "failed internal consistency check");
  }
  if (language_table.capacity() == 0)
    language_table.reserve(4);
  language_table.push_back(record);
}

int language_select(int number) {
  int previous = current_language->lang_number;
  if (const language_definition *record = language_by_id(number))
    make_active(record);
  else
    rebuild_language_text();
  return previous;
}

const language_definition *language_by_id(int number) {
  for (const language_definition *record : language_table)
    if (record->lang_number == number)
      return record;
  return nullptr;
}

int language_id_by_name(const char *name) {
  for (const language_definition *record : language_table)
    if (std::strcmp(record->name, name) == 0)
      return record->lang_number;
  return language_unknown;
}

const char *language_name_of(int number) {
  const language_definition *record = language_by_id(number);
  return record != nullptr ? record->name : "Unknown";
}

void language_show_status(int quiet) {
  if (quiet && current_language == announced_language)
    return;
  announced_language = current_language;
  print_paged(_("Current language:  %s\n"), language_text != nullptr ? language_text : "");
  show_language_check();
  if (!quiet) {
    print_paged(_("Type checking:     %s\n"), type_check_text);
    show_type_check();
    print_paged(_("Range checking:    %s\n"), range_check_text);
    show_range_check();
    print_paged(_("Case sensitivity:  %s\n"), case_text);
    show_case_check();
  }
}

jorb_vma language_skip_trampoline_any(jorb_vma pc) {
  for (const language_definition *record : language_table)
    if (record->trampoline_target != nullptr)
      if (jorb_vma target = record->trampoline_target(pc))
        return target;
  return 0;
}

char *language_demangle_name(const language_definition *language, const char *mangled,
                             int options) {
  if (language != nullptr && language->demangler != nullptr)
    return language->demangler(mangled, options);
  return nullptr;
}

type_node *current_language_truth_type() {
  auto named = [](const char *name, int code) -> type_node * {
    symbol *sym = symtab_lookup_symbol(name, nullptr, DOMAIN_VAR, nullptr, nullptr);
    if (sym != nullptr && sym->type != nullptr && type_code_of(sym->type) == code)
      return sym->type;
    return nullptr;
  };
  switch (current_language->lang_number) {
    case language_cxx:
      if (type_node *t = named("bool", TYPE_CODE_BOOL))
        return t;
      return builtin_type_bool;
    case language_pascal:
      if (type_node *t = named("boolean", TYPE_CODE_BOOL))
        return t;
      return builtin_type_bool;
    case language_fortran:
      if (type_node *t = named("logical", TYPE_CODE_BOOL))
        return t;
      return builtin_type_f_logical;
    default:
      return builtin_type_int;
  }
}

int value_is_true(value_record *value) { return !value_is_zero(value); }

void range_check_violation(const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  switch (range_checking) {
    case 0: {
      std::string text = format_text_va(format, args);
      va_end(args);
      stream_print_raw(brix_stderr, "%s\n", text.c_str());
      return;
    }
    case 1:
      report_warning_va(format, args);
      va_end(args);
      return;
    case 2:
      report_error_va(format, args);
    default:
      va_end(args);
      report_internal_error(__FILE_NAME__, __LINE__, "%s", "bad switch");
  }
}

const char *hex_format_with_modifiers(const char *modifiers) {
  return build_format(0, current_language->hex_format, modifiers);
}
const char *octal_format_with_modifiers(const char *modifiers) {
  return build_format(1, current_language->octal_format, modifiers);
}
const char *decimal_format_with_modifiers(const char *modifiers) {
  return build_format(2, current_language->decimal_format, modifiers);
}

const char *local_hex_string_plain(std::uint64_t number) {
  return local_hex_string_custom(number, "l");
}

const char *local_hex_string_custom(std::uint64_t number, const char *modifiers) {
  static char result[50];
  char digits[20];
  std::snprintf(digits, sizeof digits, "%llx", static_cast<unsigned long long>(number));
  int digit_count = int(std::strlen(digits));
  bool pad_left = true;
  if (*modifiers == '-') {
    pad_left = false;
    modifiers++;
  }
  char pad = ' ';
  if (*modifiers == '0') {
    modifiers++;
    pad = pad_left ? '0' : ' ';
  }
  int width = 0;
  while (std::isdigit(static_cast<unsigned char>(*modifiers)))
    width = width * 10 + (*modifiers++ - '0');
  int pad_count = width - digit_count;
  if (pad_count < 0)
    pad_count = 0;
  const char *prefix = current_language->hex_format.prefix;
  if (std::strlen(prefix) + std::size_t(digit_count) + std::size_t(pad_count) > 49)
    report_internal_error(__FILE_NAME__, __LINE__, "%s",
                          "local_hex_string_custom: insufficient space to store result");
  std::string text = prefix;
  if (pad_left)
    text.append(std::size_t(pad_count), pad);
  text += digits;
  if (!pad_left)
    text.append(std::size_t(pad_count), pad);
  std::snprintf(result, sizeof result, "%s", text.c_str());
  return result;
}

void language_module_init() {
  command_element *set_language = nullptr;
  command_element *show_language = nullptr;
  register_setting_pair_full("language", class_support, var_raw_string, &language_text,
                             _("Set the current source language."),
                             _("Show the current source language."), set_language_command,
                             show_language_command, &set_list, &show_list, &set_language,
                             &show_language);
  register_prefix_command("check", no_class, set_check_prefix,
                          _("Set the status of the type/range checker."), &set_check_list,
                          "set check ", 0, &set_list);
  register_alias("c", "check", no_class, 1, &set_list);
  register_alias("ch", "check", no_class, 1, &set_list);
  register_prefix_command("check", no_class, show_check_prefix,
                          _("Show the status of the type/range checker."), &show_check_list,
                          "show check ", 0, &show_list);
  register_alias("c", "check", no_class, 1, &show_list);
  register_alias("ch", "check", no_class, 1, &show_list);
  register_setting_pair("type", class_support, var_raw_string, &type_check_text,
                        _("Set type checking.  (on/warn/off/auto)"),
                        _("Show type checking.  (on/warn/off/auto)"), set_type_check_command,
                        show_type_check_command, &set_check_list, &show_check_list);
  register_setting_pair("range", class_support, var_raw_string, &range_check_text,
                        _("Set range checking.  (on/warn/off/auto)"),
                        _("Show range checking.  (on/warn/off/auto)"), set_range_check_command,
                        show_range_check_command, &set_check_list, &show_check_list);
  register_setting_pair("case-sensitive", class_support, var_raw_string, &case_text,
                        _("Set case sensitivity in name search.  (on/off/auto)\n"
                          "For Fortran the default is off; for other languages the default is "
                          "on."),
                        _("Show case sensitivity in name search.  (on/off/auto)\n"
                          "For Fortran the default is off; for other languages the default is "
                          "on."),
                        set_case_command, show_case_command, &set_list, &show_list);
  language_table_add(&unknown_language_defn);
  language_table_add(&local_language_defn);
  language_table_add(&auto_language_defn);
  set_text(&language_text, "auto");
  set_text(&type_check_text, "auto");
  set_text(&range_check_text, "auto");
  set_text(&case_text, "auto");
  language_select(language_auto);
}
