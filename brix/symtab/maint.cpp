// The "maintenance" command family: its prefixes and settings, the section
// listing, the demangler test, the time and space reports, forced internal
// problems, address-to-symbol translation and command deprecation.  The
// symbol-table dumps live in symmisc.cpp and register here.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "brix/arch/arch.h"
#include "brix/cleanups.h"
#include "brix/cli/command-table.h"
#include "brix/cli/help.h"
#include "brix/cli/settings.h"
#include "brix/infrun/infrun.h"
#include "brix/intl.h"
#include "brix/output-file.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/startup.h"
#include "brix/streams.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"
#include "brix/values/expression.h"
#include "brix/values/language.h"
#include "brix/values/value.h"
#include "libtesk/demangle.h"

namespace {

// Turns typed maintenance commands into calls on the symbol, section, command and architecture
// code. maint_register_commands hangs each handler on a command list, and the command interpreter
// later calls it with the rest of the line, which may be null. The handlers check that text, do
// their work through helpers and print the result; settings are plain variables that other code
// reads. The section listing shares one word matcher and one flag table for choosing and printing.
int profile_enabled;

// Reached when the prefix is typed without a subcommand; it lists what could follow. The other
// prefix handlers below do the same for their own lists.
void maintenance_command(char *, int) {
  print_raw(_("\"maintenance\" must be followed by the name of a maintenance command.\n"));
  print_command_list_help(maintenance_list, "maintenance ", -1, brix_stdout);
}

void maintenance_info_command(char *, int) {
  print_raw(_("\"maintenance info\" must be followed by the name of an info command.\n"));
  print_command_list_help(maintenance_info_list, "maintenance info ", -1, brix_stdout);
}

void maintenance_print_command(char *, int) {
  print_raw(_("\"maintenance print\" must be followed by the name of a print command.\n"));
  print_command_list_help(maintenance_print_list, "maintenance print ", -1, brix_stdout);
}

void maintenance_set_command(char *, int) {
  print_raw(_("\"maintenance set\" must be followed by the name of a set command.\n"));
  print_command_list_help(maintenance_set_list, "maintenance set ", -1, brix_stdout);
}

// Unlike the other prefixes, a bare "show" is useful in itself, so it prints the current values
// instead of a complaint.
void maintenance_show_command(char *, int from_tty) {
  show_settings_list(maintenance_show_list, from_tty, "");
}

void internal_error_command(char *arguments, int) {
  // The text goes through "%s" so that a percent sign typed by the user is printed and not read as
  // a format. A missing argument becomes an empty string, since "%s" must not be given null.
  report_internal_error(__FILE_NAME__, __LINE__, "%s", arguments != nullptr ? arguments : "");
}

void internal_warning_command(char *arguments, int) {
  // Same handling of the text as for the internal error.
  report_internal_warning(__FILE_NAME__, __LINE__, "%s", arguments != nullptr ? arguments : "");
}

void demangle_command(char *arguments, int) {
  if (arguments == nullptr || *arguments == '\0') {
    print_raw(_("\"maintenance demangle\" takes an argument to demangle.\n"));
    return;
  }
  // The current language chooses the demangler, so the same name may demangle in one language and
  // be refused in another.
  char *demangled = language_demangle_name(current_language, arguments,
                                           libtesk::DEMANGLE_PARAMS | libtesk::DEMANGLE_ANSI);
  if (demangled == nullptr) {
    print_raw(_("Can't demangle \"%s\"\n"), arguments);
    return;
  }
  print_paged("%s\n", demangled);
  // The demangler's result belongs to the caller and goes back through std::free, not
  // checked_free.
  std::free(demangled);
}

// The number is read in base 10 up to the first character that does not fit: "1x" gives 1, and a
// word such as "off" gives 0, which turns the report off. Without an argument the setting stays as
// it was.
void time_command(char *arguments, int) {
  if (arguments == nullptr)
    print_raw(_("\"maintenance time\" takes a numeric argument.\n"));
  else
    report_time_statistics = int(std::strtol(arguments, nullptr, 10));
}

// Parses its argument in the same way as time_command.
void space_command(char *arguments, int) {
  if (arguments == nullptr)
    print_raw(_("\"maintenance space\" takes a numeric argument.\n"));
  else
    report_space_statistics = int(std::strtol(arguments, nullptr, 10));
}

// --- Section listing -----------------------------------------------------------

bool is_word_blank(char c) { return c == ' ' || c == '\t'; }

// Whether WORD occurs in TEXT as a whole blank-separated word.
bool has_word(const char *text, std::string_view word) {
  // Null must leave before the string_view is built from it, and an empty word would be found at
  // every position.
  if (text == nullptr || word.empty())
    return false;
  std::string_view all = text;
  // A hit inside a longer word is passed over and the search resumes one character on. For LOAD in
  // "NEVER_LOAD LOAD" the hit at 6 fails because an underscore precedes it; the one at 11 follows
  // a blank and ends at 15, the end of the text.
  for (std::size_t at = all.find(word); at != std::string_view::npos; at = all.find(word, at + 1)) {
    bool starts = at == 0 || is_word_blank(all[at - 1]);
    std::size_t end = at + word.size();
    if (starts && (end == all.size() || is_word_blank(all[end])))
      return true;
  }
  return false;
}

// Ties a section flag to the word that both selects it on the command line and labels it in the
// listing.
struct flag_word {
  flagword flag;
  const char *word;
};
// The order here is the order in which the words are printed. A word added here works at once as a
// filter, but the help text of "maintenance info sections" lists the words separately.
const flag_word section_flag_words[] = {
    {SEC_ALLOC, "ALLOC"},         {SEC_LOAD, "LOAD"},
    {SEC_RELOC, "RELOC"},         {SEC_READONLY, "READONLY"},
    {SEC_CODE, "CODE"},           {SEC_DATA, "DATA"},
    {SEC_ROM, "ROM"},             {SEC_CONSTRUCTOR, "CONSTRUCTOR"},
    {SEC_HAS_CONTENTS, "HAS_CONTENTS"}, {SEC_NEVER_LOAD, "NEVER_LOAD"},
    {0x800, "COFF_SHARED_LIBRARY"}, {SEC_IS_COMMON, "IS_COMMON"},
};

// No argument selects every section. Otherwise one fitting word is enough: "CODE .data" takes each
// section with the code flag and also the one named .data. Words are compared with their case.
bool section_selected(const asection *section, const char *arguments) {
  if (arguments == nullptr || *arguments == '\0')
    return true;
  if (has_word(arguments, section->name))
    return true;
  for (const flag_word &f : section_flag_words)
    if ((section->flags & f.flag) != 0 && has_word(arguments, f.word))
      return true;
  return false;
}

// START and END are passed in, because the caller knows whether the section's own addresses or
// those of a loaded objfile apply.
void print_section_line(const asection *section, jorb_vma start, jorb_vma end) {
  print_paged("    0x%s", address_hex_padded(start));
  print_paged("->0x%s", address_hex_padded(end));
  print_paged(" at %s", hex_padded(std::uint64_t(section->filepos), 4));
  print_paged(": %s", section->name);
  // Prints a word for each flag that is set, so one section may show several.
  for (const flag_word &f : section_flag_words)
    if ((section->flags & f.flag) != 0)
      print_paged(" %s", f.word);
  print_paged("\n");
}

void list_handle_sections(jorb *handle, const char *arguments) {
  // The end shown is one past the last byte: a section at 0x1000 of size 0x20 prints as
  // 0x1000->0x1020.
  for (asection *s = handle->sections; s != nullptr; s = s->next)
    if (section_selected(s, arguments))
      print_section_line(s, s->vma, s->vma + s->_raw_size);
}

// Shared by the exec and the core listing, so that both begin alike.
void print_handle_header(jorb *handle) {
  print_paged("    `%s', ", jorb_get_filename(handle));
  mark_wrap_point("        ");
  print_paged(_("file type %s.\n"), handle->xvec->name);
}

// The exec file and the core file are independent; either may be absent, and with neither nothing
// is printed.
void info_sections_command(char *arguments, int) {
  if (exec_jorb != nullptr) {
    print_paged(_("Exec file:\n"));
    print_handle_header(exec_jorb);
    // has_word is false for null arguments, so the string_view below is built only from real text.
    if (has_word(arguments, "ALLOBJ")) {
      // ALLOBJ alone lists everything; beside other words it only widens
      // the listing to every objfile.
      bool everything = std::string_view(arguments) == "ALLOBJ";
      // With "ALLOBJ CODE" EVERYTHING is false, and just the code sections of each objfile are
      // listed.
      for (objfile *file = objfile_list; file != nullptr; file = file->next) {
        print_paged(_("  Object file: %s\n"), jorb_get_filename(file->handle));
        for (objfile_section *o = file->section_table; o != file->section_table_end; o++)
          if (everything || section_selected(o->section, arguments))
            print_section_line(o->section, o->start, o->end);
      }
    } else {
      list_handle_sections(exec_jorb, arguments);
    }
  }
  if (core_jorb != nullptr) {
    print_paged(_("Core file:\n"));
    print_handle_header(core_jorb);
    list_handle_sections(core_jorb, arguments);
  }
}

// --- Address translation ---------------------------------------------------------

void translate_address_command(char *arguments, int) {
  // The parsing below reads the text at once, so null has to stop here.
  if (arguments == nullptr)
    report_error(_("requires argument (address or section + address)"));
  const char *p = arguments;
  std::string section_name;
  asection *section = nullptr;
  // A leading digit means the whole text is an address. Anything else is taken as a section name
  // followed by an address: ".text 0x1000" splits into ".text" and "0x1000".
  if (!std::isdigit(static_cast<unsigned char>(*p))) {
    const char *end = p;
    while (*end != '\0' && !is_word_blank(*end))
      end++;
    const char *rest = end;
    while (is_word_blank(*rest))
      rest++;
    // Catches both a lone word, where END is already at the end of the text, and a word followed
    // only by blanks, where REST is.
    if (*end == '\0' || *rest == '\0')
      report_error(_("Need to specify <section-name> and <address>"));
    section_name.assign(p, std::size_t(end - p));
    // The first objfile with a section of that name wins and ends the loop, so for a name like
    // .text, common to many files, the order of objfile_list decides. An objfile without a handle
    // is skipped.
    for (objfile *file = objfile_list; file != nullptr && section == nullptr; file = file->next)
      if (file->handle != nullptr)
        section = jorb_get_section_by_name(file->handle, section_name.c_str());
    if (section == nullptr)
      report_error(_("Unknown section %s."), section_name.c_str());
    p = rest;
  }
  // Everything left of the text is evaluated as one expression, so blanks inside the address are
  // allowed.
  jorb_vma address = eval_text_as_address(p);
  // With a section given, the search for a minimal symbol is confined to it; otherwise the address
  // alone decides.
  msymbol *m = section != nullptr ? msymbol_at_pc_in_section(address, section) : msymbol_at_pc(address);
  if (m != nullptr) {
    // Follows the user's demangling setting; with it off, the raw linkage name is shown.
    const char *name = demangle_enabled ? symbol_display_name(&m->ginfo) : m->ginfo.name;
    // The offset is printed in decimal: address 0x1010 with the symbol at 0x1000 gives "+16".
    print_paged("%s+%llu\n", name,
                static_cast<unsigned long long>(address - m->ginfo.value.address));
  } else if (section != nullptr) {
    print_paged(_("no symbol at %s:0x%s\n"), section_name.c_str(), address_hex_unpadded(address));
  } else {
    print_paged(_("no symbol at 0x%s\n"), address_hex_unpadded(address));
  }
}

// --- Deprecation -----------------------------------------------------------------

void change_deprecation(const char *arguments, bool deprecate) {
  command_element *alias = nullptr, *prefix = nullptr, *command = nullptr;
  // An unknown command is reported and nothing is changed. On success COMMAND is set, and ALIAS
  // too when the path went through one.
  if (!resolve_command_path(arguments, &alias, &prefix, &command)) {
    print_raw(_("Can't find command '%s' to deprecate.\n"), arguments);
    return;
  }
  char *replacement = nullptr;
  if (deprecate) {
    const char *first = std::strchr(arguments, '"');
    const char *last = std::strrchr(arguments, '"');
    // The replacement is what lies between the first and the last quote. A single quote mark makes
    // both pointers equal and is taken as no replacement. For "new cmd" in quotes the pointers are
    // 8 apart, the length is 7, and one more byte is allocated for the terminator.
    if (first != nullptr && last != nullptr && last > first) {
      std::size_t length = std::size_t(last - first - 1);
      replacement = static_cast<char *>(checked_alloc(length + 1));
      std::memcpy(replacement, first + 1, length);
      replacement[length] = '\0';
    }
  }
  // When the user named an alias, only the alias is marked, and the command behind it can still be
  // used without a warning.
  command_element *target = alias != nullptr ? alias : command;
  // Frees only a replacement that an earlier call here allocated; one without the flag belongs to
  // someone else. This must come before the pointer is overwritten below.
  if ((target->flags & CMD_OWNS_REPLACEMENT) != 0)
    checked_free(const_cast<char *>(target->replacement));
  // The pending flag is set again on each deprecation, so a command deprecated a second time has
  // its warning due once more.
  if (deprecate)
    target->flags |= CMD_DEPRECATED | CMD_WARN_PENDING;
  else
    target->flags &= ~(CMD_DEPRECATED | CMD_WARN_PENDING);
  // Undeprecating stores null here, so no old advice remains on the command.
  target->replacement = replacement;
  // Set even when the replacement is null, so the next call hands that null to checked_free.
  target->flags |= CMD_OWNS_REPLACEMENT;
}

void deprecate_command(char *arguments, int) {
  // A missing argument is answered with usage text here, because change_deprecation searches the
  // string without a check.
  if (arguments == nullptr) {
    print_raw(_("\"maintenance deprecate\" takes an argument, \n"
                "the command you want to deprecate, and optionally the replacement command \n"
                "enclosed in quotes.\n"));
    return;
  }
  change_deprecation(arguments, true);
}

void undeprecate_command(char *arguments, int) {
  // The same check as for deprecating; any quoted text in the argument has no effect on this path.
  if (arguments == nullptr) {
    print_raw(_("\"maintenance undeprecate\" takes an argument, \n"
                "the command you want to undeprecate.\n"));
    return;
  }
  change_deprecation(arguments, false);
}

// --- Settings and the architecture dump --------------------------------------------

void after_set_profile(char *, int, command_element *) {
  // Runs after the new value has been stored, so it puts the setting back to 0 first: report_error
  // does not return, and "show profile" would otherwise claim that profiling is on.
  profile_enabled = 0;
  report_error(_("Profiling support is not available on this system."));
}

// Without an argument the dump goes to the terminal stream; otherwise the whole argument is the
// file name.
void print_architecture_command(char *arguments, int) {
  if (arguments == nullptr || *arguments == '\0') {
    brixarch_dump(current_brixarch, brix_stdout);
    return;
  }
  output_file file(arguments, output_file::replace, "maintenance print architecture");
  brixarch_dump(current_brixarch, file.stream());
  // Comes last, so the file is committed only once the complete dump has been written to it.
  file.commit();
}

}  // namespace

// Must run once at startup, before any maintenance command is typed. The prefixes are registered
// ahead of the commands below them, and each alias after the command it names.
void maint_register_commands() {
  // Two lists are passed: maintenance_list will hold the subcommands, while top_list is the one
  // the prefix itself joins. The prefixes below are nested in the same way, with maintenance_list
  // as their parent.
  register_prefix_command(
      "maintenance", class_internals, maintenance_command,
      "Commands for use by BRIX maintainers.\n"
      "Includes commands to dump specific internal BRIX structures in\n"
      "a human readable form, to cause BRIX to deliberately dump core,\n"
      "to test internal functions such as the C++/ObjC demangler, etc.",
      &maintenance_list, "maintenance ", 0, &top_list);
  register_top_alias("mt", "maintenance", class_internals, 1);

  register_prefix_command("info", class_internals, maintenance_info_command,
                          "Commands for showing internal info about the program being debugged.",
                          &maintenance_info_list, "maintenance info ", 0, &maintenance_list);
  register_alias("i", "info", class_internals, 1, &maintenance_list);
  register_prefix_command("print", class_internals, maintenance_print_command,
                          "Maintenance command for printing BRIX internal state.",
                          &maintenance_print_list, "maintenance print ", 0, &maintenance_list);
  register_prefix_command("set", class_internals, maintenance_set_command,
                          "Set BRIX internal variables used by the BRIX maintainer.\n"
                          "Configure variables internal to BRIX that aid in BRIX's maintenance",
                          &maintenance_set_list, "maintenance set ", 0, &maintenance_list);
  register_prefix_command("show", class_internals, maintenance_show_command,
                          "Show BRIX internal variables used by the BRIX maintainer.\n"
                          "Configure variables internal to BRIX that aid in BRIX's maintenance",
                          &maintenance_show_list, "maintenance show ", 0, &maintenance_list);

  // Goes on the "maintenance info" list, so it is typed as "maintenance info sections"; the last
  // argument of each registration decides the prefix.
  register_command(
      "sections", class_internals, info_sections_command,
      "List the JORB sections of the exec and core files. \n"
      "Arguments may be any combination of:\n"
      "\t[one or more section names]\n"
      "\tALLOC LOAD RELOC READONLY CODE DATA ROM CONSTRUCTOR\n"
      "\tHAS_CONTENTS NEVER_LOAD COFF_SHARED_LIBRARY IS_COMMON\n"
      "Sections matching any argument will be listed (no argument\n"
      "implies all sections).  In addition, the special argument\n"
      "\tALLOBJ\n"
      "lists all sections from all object files, including shared libraries.",
      &maintenance_info_list);
  register_command("internal-error", class_internals, internal_error_command,
                   "Give BRIX an internal error.\n"
                   "Cause BRIX to behave as if an internal error was detected.",
                   &maintenance_list);
  register_command("internal-warning", class_internals, internal_warning_command,
                   "Give BRIX an internal warning.\n"
                   "Cause BRIX to behave as if an internal warning was reported.",
                   &maintenance_list);
  register_command("demangle", class_internals, demangle_command,
                   "Demangle a C++/ObjC mangled name.\n"
                   "Call internal BRIX demangler routine to demangle a C++ link name\n"
                   "and prints the result.",
                   &maintenance_list);
  register_command("time", class_internals, time_command,
                   "Set the display of time usage.\n"
                   "If nonzero, will cause the execution time for each command to be\n"
                   "displayed, following the command's output.",
                   &maintenance_list);
  register_command("space", class_internals, space_command,
                   "Set the display of space usage.\n"
                   "If nonzero, will cause the execution space for each command to be\n"
                   "displayed, following the command's output.",
                   &maintenance_list);
  // The handler is not one of the functions above, but the command belongs to the "maintenance
  // print" list with the others.
  register_command("type", class_internals, maint_print_type_command,
                   "Print a type chain for a given symbol.\n"
                   "For each node in a type chain, print the raw data for each member of\n"
                   "the type structure, and the interpretation of the data.",
                   &maintenance_print_list);
  register_command("architecture", class_internals, print_architecture_command,
                   "Print the internal architecture configuration."
                   "Takes an optional file parameter.",
                   &maintenance_print_list);
  register_command("translate-address", class_internals, translate_address_command,
                   "Translate a section name and address to a symbol.", &maintenance_list);
  register_command("deprecate", class_internals, deprecate_command,
                   "Deprecate a command.  Give the command's name and, in double quotes,\n"
                   "the command to use instead; a later use of it warns.",
                   &maintenance_list);
  register_command("undeprecate", class_internals, undeprecate_command,
                   "Undeprecate a command, so that using it warns no more.", &maintenance_list);

  // One call makes both the "set" and the "show" command. No hooks are given, so setting it merely
  // stores the number in watchdog.
  register_setting_pair(
      "watchdog", class_internals, var_plain_integer, &watchdog,
      "Set watchdog timer.\n"
      "When non-zero, this timeout is used instead of waiting forever for a target to\n"
      "finish a low-level step or continue operation.  If the specified amount of time\n"
      "passes without a response from the target, an error occurs.",
      "Show watchdog timer.", nullptr, nullptr, &maintenance_set_list, &maintenance_show_list);
  // after_set_profile is called on each set, which is how a request to turn profiling on gets
  // refused.
  register_boolean_setting("profile", class_internals, &profile_enabled,
                           "Set internal profiling.\nWhen enabled BRIX is profiled.",
                           "Show internal profiling.\n", after_set_profile, nullptr,
                           &maintenance_set_list, &maintenance_show_list);

  // Adds the symbol-table dumps once the prefixes and their lists are in place.
  symmisc_register_commands();
}
