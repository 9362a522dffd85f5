// The commands that load and discard symbol files, the symbol-file
// module's settings, and the table that maps a source file's extension to
// its language.
#include <cstdlib>
#include <cstring>
#include <readline/tilde.h>
#include <string>
#include <vector>

#include "brix/cleanups.h"
#include "brix/cli/command-table.h"
#include "brix/cli/completion.h"
#include "brix/cli/settings.h"
#include "brix/command-loop.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"
#include "libtesk/argv.h"

namespace {

// One row of the extension table. The extension is stored with its leading dot and compared as an
// exact, case-sensitive string, which is how ".c" can mean C while ".C" means C++.
struct filename_language {
  std::string ext;
  int language;
};

// Builds the table on the first call and hands out a reference to that single instance, so rows
// added or changed through it are seen by later lookups. Adding a row may move the storage, so
// don't hold a reference or iterator to a row across an addition.
std::vector<filename_language> &extension_table() {
  static std::vector<filename_language> table = [] {
    std::vector<filename_language> t;
    // The 17 built-in rows leave room for three more before filename_language_add has to enlarge
    // the storage.
    t.reserve(20);
    const struct {
      const char *ext;
      int language;
    } initial[] = {
        {".c", language_c},        {".C", language_cxx},     {".cc", language_cxx},
        {".cp", language_cxx},   {".cpp", language_cxx},   {".cxx", language_cxx},
        {".c++", language_cxx},  {".java", language_java},   {".class", language_java},
        {".m", language_objc},     {".f", language_fortran},   {".F", language_fortran},
        {".s", language_asm},      {".S", language_asm},       {".pas", language_pascal},
        {".p", language_pascal},   {".pp", language_pascal},
    };
    for (const auto &row : initial)
      t.push_back({row.ext, row.language});
    return t;
  }();
  return table;
}

// Backing variable of the extension-language setting. It holds the raw text of the last value set,
// which the handler below splits up, and it is null until something is set.
char *extension_language_text;

// Parses the setting's text as an extension, blanks, then a language name. For ".foo bar", blank
// stops at index 4, so the extension is ".foo" and the language name is "bar". Both checks rely on
// report_error not returning, and they come before the table is touched, so malformed text leaves
// the mappings as they were.
void handle_set_extension_language(char *, int, command_element *) {
  const char *value = extension_language_text != nullptr ? extension_language_text : "";
  if (value[0] != '.')
    report_error(_("'%s': Filename extension must begin with '.'"), value);
  const char *blank = value;
  while (*blank != '\0' && *blank != ' ' && *blank != '\t')
    blank++;
  const char *language_name = blank;
  while (*language_name == ' ' || *language_name == '\t')
    language_name++;
  // Catches both ".foo" alone, where no blank was found, and ".foo" followed only by blanks, where
  // the language name is empty.
  if (*blank == '\0' || *language_name == '\0')
    report_error(_("'%s': two arguments required -- filename extension and language"), value);
  std::string ext(value, std::size_t(blank - value));
  int language = language_id_by_name(language_name);
  // An existing extension is updated in place, because lookups stop at the first match and a
  // second row appended for it would never be reached.
  for (filename_language &entry : extension_table())
    if (entry.ext == ext) {
      entry.ext = ext;
      entry.language = language;
      return;
    }
  filename_language_add(ext.c_str(), language);
}

void handle_info_extensions(char *, int) {
  puts_paged(_("Filename extensions and the languages they represent:"));
  puts_paged("\n\n");
  for (const filename_language &entry : extension_table())
    print_paged("\t%s\t- %s\n", entry.ext.c_str(), language_name_of(entry.language));
}

}  // namespace

// With no arguments this discards the current symbols. Otherwise words are handled strictly left
// to right, so an option affects only the file names after it, and a file named before a bad
// option has already been loaded when the error is raised.
void symbol_file_command(char *arguments, int from_tty) {
  suppress_command_repeat();
  if (arguments == nullptr) {
    symbol_file_discard(from_tty);
    return;
  }
  char **words = libtesk::split_into_argv(arguments);
  // Registered before the loop because report_error can leave the function early. On the normal
  // path run_cleanups_to releases the words.
  cleanup_entry *mark = push_cleanup_free_argv(words);
  unsigned flags = OBJFILE_USER_LOADED;
  bool loaded = false;
  for (char **w = words; w != nullptr && *w != nullptr; w++) {
    if (std::strcmp(*w, "-mapped") == 0)
      flags |= OBJFILE_MAPPED;
    else if (std::strcmp(*w, "-readnow") == 0)
      flags |= OBJFILE_READNOW;
    else if ((*w)[0] == '-')
      report_error(_("unknown option `%s'"), *w);
    else {
      symbol_file_load_main_flags(*w, from_tty, flags);
      loaded = true;
    }
  }
  // Reached without a load when the words were options only, such as "-readnow" alone.
  if (!loaded)
    report_error(_("no symbol file name was specified"));
  run_cleanups_to(mark);
}

namespace {

// Parses the words, builds a section address table, shows it for confirmation and then loads. The
// first two words are positional: "foo.o 0x1000 -s .data 0x2000" gives file foo.o, .text at 0x1000
// and .data at 0x2000, so two table entries.
void handle_add_symbol_file(char *arguments, int from_tty) {
  suppress_command_repeat();
  if (arguments == nullptr)
    report_error(_("add-symbol-file takes a file name and an address"));
  char **words = libtesk::split_into_argv(arguments);
  cleanup_entry *mark = push_cleanup_free_argv(words);
  struct entry {
    std::string name;
    std::string address;
  };
  std::vector<entry> entries;
  entries.reserve(16);
  std::string filename;
  unsigned flags = OBJFILE_USER_LOADED;
  // These carry the state of a "-s" group from word to word: the option awaits a name, the name
  // opens an entry and awaits an address, and the address completes that entry.
  bool expect_name = false, expect_address = false;
  int position = 0;
  for (char **w = words; w != nullptr && *w != nullptr; w++, position++) {
    const char *word = *w;
    if (position == 0) {
      char *expanded = tilde_expand(word);
      filename = expanded;
      // tilde_expand returns malloc'd memory, so it is released once the string has its own copy.
      std::free(expanded);
      continue;
    }
    if (position == 1) {
      entries.push_back({".text", word});
      continue;
    }
    if (std::strcmp(word, "-mapped") == 0) {
      flags |= OBJFILE_MAPPED;
    } else if (std::strcmp(word, "-readnow") == 0) {
      flags |= OBJFILE_READNOW;
    } else if (std::strcmp(word, "-s") == 0) {
      expect_name = true;
    } else if (word[0] == '-') {
      continue;
    } else if (expect_name) {
      entries.push_back({word, ""});
      expect_name = false;
      expect_address = true;
    } else if (expect_address) {
      entries.back().address = word;
      expect_address = false;
    } else {
      report_error(_("USAGE: add-symbol-file <filename> <textaddress> [-mapped] [-readnow] [-s "
                     "<secname> <addr>]*"));
    }
  }
  print_paged(_("add symbol table from file \"%s\" at\n"), filename.c_str());
  section_address_table *table = section_table_new(unsigned(entries.size()));
  // Pushed after the mark, so the closing run_cleanups_to(mark) frees the table as well as the
  // words. The table must stay valid until symbol_file_load has returned.
  push_cleanup([](void *t) { section_table_free(static_cast<section_address_table *>(t)); }, table);
  for (std::size_t i = 0; i < entries.size(); i++) {
    // Addresses are evaluated only after every word has been parsed, so a usage error appears
    // before any expression is evaluated. An entry left without an address gets 0.
    jorb_vma address = entries[i].address.empty()
                           ? 0
                           : jorb_vma(eval_text_as_address(entries[i].address.c_str()));
    table->entries[i].name = pool_copy_string(nullptr, entries[i].name.c_str());
    table->entries[i].address = address;
    print_paged("\t%s_addr = %s\n", entries[i].name.c_str(), local_hex_string_plain(address));
  }
  // The resolved addresses have been printed by now, so the user can check them before agreeing.
  // Nothing is asked when from_tty is zero.
  if (from_tty && !ask_yes_no("%s", ""))
    report_error(_("Not confirmed."));
  symbol_file_load(filename.c_str(), from_tty, table, 0, flags);
  // New symbols can change how frames are interpreted, so the frame cache is reset after the load.
  frame_cache_reinitialise();
  run_cleanups_to(mark);
}

void handle_add_shared_symbol_files(char *, int) {
  report_error(_("This command is not available in this configuration of BRIX."));
}

}  // namespace

// Matches from the last dot onward, so "a.tar.c" is looked up as ".c". A dot in a directory name
// with none in the file name, as in "dir.d/file", yields ".d/file" and normally finds nothing.
int language_for_filename(const char *name) {
  if (name == nullptr)
    return language_unknown;
  const char *dot = std::strrchr(name, '.');
  if (dot == nullptr)
    return language_unknown;
  for (const filename_language &entry : extension_table())
    if (entry.ext == dot)
      return entry.language;
  return language_unknown;
}

// Appends without looking for duplicates. A row for an extension already present is shadowed by
// the earlier one, so use the extension-language setting to change a mapping.
void filename_language_add(const char *ext, int language) {
  std::vector<filename_language> &table = extension_table();
  // Grows ten entries at a time, as the table always has.
  if (table.size() == table.capacity())
    table.reserve(table.capacity() + 10);
  table.push_back({ext, language});
}

void symfile_register_commands() {
  command_element *c = register_top_command(
      "symbol-file", class_files, symbol_file_command,
      "Load symbol table from executable file FILE.\nThe `file' command can also load symbol "
      "tables, as well as setting the file\nto execute.");
  // The variable c is reused for later commands, so each completer or handler must be attached
  // before the next assignment.
  attach_command_completer(c, complete_filename);
  c = register_top_command(
      "add-symbol-file", class_files, handle_add_symbol_file,
      "Usage: add-symbol-file FILE ADDR [-s <SECT> <SECT_ADDR> -s <SECT> <SECT_ADDR> ...]\nLoad "
      "the symbols from FILE, assuming FILE has been dynamically loaded.\nADDR is the starting "
      "address of the file's text.\nThe optional arguments are section-name section-address "
      "pairs and\nshould be specified if the data and bss segments are not contiguous\nwith the "
      "text.  SECT is a section name to be loaded at SECT_ADDR.");
  attach_command_completer(c, complete_filename);
  register_top_command("add-shared-symbol-files", class_files, handle_add_shared_symbol_files,
                       "Load the symbols from shared objects in the dynamic linker's link map.");
  register_top_alias("assf", "add-shared-symbol-files", class_files, 1);

  overlay_register_commands();

  register_set_and_show("symbol-reloading", class_support, var_on_off, &symbol_reloading_flag,
                        "Set dynamic symbol table reloading multiple times in one run.", &set_list,
                        &show_list);
  c = register_set_and_show("extension-language", class_files, var_raw_string,
                            &extension_language_text,
                            "Set mapping between filename extension and source language.\nUsage: "
                            "set extension-language .foo bar",
                            &set_list, &show_list);
  // Without this hook, setting the value would only store the text and leave the extension table
  // unchanged.
  set_command_setting_function(c, handle_set_extension_language);
  register_info_command("extensions", handle_info_extensions,
                        "All filename extensions associated with a source language.");

  // The default is a pool copy, not the literal itself, so the setting's variable starts out
  // pointing at allocated storage.
  debug_file_dir = pool_copy_string(nullptr, "/florp/lib/debug");
  c = register_set_and_show(
      "debug-file-directory", class_support, var_file_name, &debug_file_dir,
      "Set the directory where separate debug symbols are searched for.\nSeparate debug symbols "
      "are first searched for in the same\ndirectory as the binary, then in the `.debug' "
      "subdirectory,\nand lastly at the path of the directory of the binary with\nthe global "
      "debug-file directory prepended\n",
      &set_list, &show_list);
  attach_command_completer(c, complete_filename);
}
