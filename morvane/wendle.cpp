// The address-to-line mapper: code addresses, from the arguments or one per
// line of standard input, turned into source file names and line numbers
// (and function names) of one executable.  Every answer is flushed, so
// another program can drive it through a pipe.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "libtesk/demangle.h"
#include "libtesk/optparse.h"
#include "libtesk/xmalloc.h"
#include "morvane/object-tools.h"
#include "morvane/tools.h"

#ifndef TESK_LOCALE_DIR
// Turns code addresses into source positions for one executable. The option loop in main fills the
// shared `locator` settings, then locator_process_file opens the executable, checks its format,
// loads its symbols and passes the addresses one at a time to translate_one. For each address the
// sections are walked with a `lookup` record that carries the address in and the answer out. The
// symbols must be loaded before the first lookup and released after the last one, because the
// lookups read through the same pointers.
#define TESK_LOCALE_DIR "/usr/local/share/locale"
#endif

namespace {

struct locator_settings {
  bool functions = false;
  bool base_names = false;
  bool demangle = false;
  char **addresses = nullptr;
  int address_count = 0;
};

locator_settings locator;

// The executable's symbols as the nearest-line lookup wants them: an array
// of symbol pointers, ended by a NULL.
struct symbol_table {
  // The buffer filled by the symbol reader, released with std::free in locator_process_file.
  // `symbols` points either into this buffer or into `expanded`, so neither may be released or
  // resized while addresses are still being translated.
  void *minisyms = nullptr;
  std::vector<asymbol *> expanded;  // when the compact form is not pointers
  asymbol **symbols = nullptr;
};

// State of one address search, passed through the section walk as its untyped data pointer.
// `found` stays false until a section yields a line, and the two strings are only borrowed:
// translate_one prints them and never frees them.
struct lookup {
  jorb_vma pc = 0;
  bool found = false;
  const char *filename = nullptr;
  const char *function = nullptr;
  unsigned int line = 0;
  asymbol **symbols = nullptr;
};

[[noreturn]] void locator_show_usage(std::FILE *stream, int status) {
  std::fprintf(stream, tool_text("Usage: %s [option(s)] [addr(s)]\n"), tool_program_name);
  std::fputs(tool_text(" Convert addresses into line number/file name pairs.\n"), stream);
  std::fputs(tool_text(" If no addresses are specified on the command line, they will be read from stdin\n"), stream);
  std::fputs(tool_text(" The options are:\n"), stream);
  struct line {
    const char *option, *help;
  };
  static const line lines[] = {
      {"-b --target=<jorbname>", "Set the binary file format"},
      {"-e --exe=<executable>", "Set the input file name (default is a.out)"},
      {"-s --basenames", "Strip directory names"},
      {"-f --functions", "Show function names"},
      {"-C --demangle[=style]", "Demangle function names"},
      {"-h --help", "Display this information"},
      {"-v --version", "Display the program's version"},
  };
  for (const line &l : lines) std::fprintf(stream, "  %-24s%s\n", l.option, tool_text(l.help));
  std::fputs("\n", stream);
  tool_print_target_names(tool_program_name, stream);
  if (status == 0) std::fprintf(stream, tool_text("Report bugs to %s\n"), tool_bug_report_address);
  libtesk::xexit(status);
}

void locator_load_symbols(jorb *handle, symbol_table &table) {
  if ((jorb_get_file_flags(handle) & HAS_SYMS) == 0) return;
  unsigned int size = 0;
  // The reader is called with false first, and with true only if that gives no symbols; the first
  // buffer is released before its pointer is reused. A negative count ends the program, while a
  // zero count leaves `symbols` null and the lookups go on without symbols.
  long count = handle->xvec->_read_minisymbols(handle, false, &table.minisyms, &size);
  if (count == 0) {
    std::free(table.minisyms);
    table.minisyms = nullptr;
    count = handle->xvec->_read_minisymbols(handle, true, &table.minisyms, &size);
  }
  if (count < 0) tool_fail_jorb_error(jorb_get_filename(handle));
  if (count == 0 || table.minisyms == nullptr) return;
  // The element size tells the two forms apart: elements as large as a pointer are taken to be
  // symbol pointers and are used in place, without a copy.
  if (size == sizeof(asymbol *)) {
    table.symbols = static_cast<asymbol **>(table.minisyms);
    return;
  }
  // A compact form of its own: each symbol is expanded into a record of
  // its own, so the lookup sees a plain pointer array.
  table.expanded.reserve(static_cast<std::size_t>(count) + 1);
  for (long i = 0; i < count; i++) {
    asymbol *store = handle->xvec->_jorb_make_empty_symbol(handle);
    if (store == nullptr) tool_fail_jorb_error(jorb_get_filename(handle));
    const void *mini = static_cast<const char *>(table.minisyms) + static_cast<std::size_t>(i) * size;
    asymbol *sym = handle->xvec->_minisymbol_to_symbol(handle, false, mini, store);
    if (sym == nullptr) tool_fail_jorb_error(jorb_get_filename(handle));
    table.expanded.push_back(sym);
  }
  table.expanded.push_back(nullptr);
  table.symbols = table.expanded.data();
}

void locator_search_section(jorb *handle, asection *section, void *data) {
  auto *l = static_cast<lookup *>(data);
  // The walk has no early stop, so once an answer is there the remaining sections are passed over
  // here. If the line lookup fails for one section, `found` stays false and a later section that
  // also covers the address gets its turn.
  if (l->found) return;
  if ((section->flags & SEC_ALLOC) == 0) return;
  const jorb_vma vma = section->vma;
  // Comparing the offset with the size avoids computing the section's end, which could wrap. With
  // a section at 0x1000 of size 0x200, address 0x11ff has offset 0x1ff and is accepted, while
  // 0x1200 has offset 0x200 and is not.
  if (l->pc < vma || l->pc - vma >= jorb_section_size(section)) return;
  l->found = jorb_find_nearest_line(handle, section, l->symbols, l->pc - vma, &l->filename, &l->function,
                                    &l->line);
}

void translate_one(jorb *handle, const char *text, asymbol **symbols) {
  lookup l;
  l.symbols = symbols;
  // Addresses are read in base 16 with or without a prefix, so the text "10" means sixteen.
  l.pc = tool_file_address(handle, jorb_scan_vma(text, nullptr, 16));
  jorb_map_over_sections(handle, locator_search_section, &l);
  // The number of output lines per address depends only on the options: one for the position,
  // preceded by one for the function under -f. Question marks stand in for what is unknown, so a
  // program reading the pipe can count lines.
  if (!l.found) {
    if (locator.functions) std::fputs("??\n", stdout);
    std::fputs("??:0\n", stdout);
  } else {
    if (locator.functions) {
      const char *name = l.function;
      if (name == nullptr || *name == '\0') {
        std::fputs("??\n", stdout);
      } else if (locator.demangle) {
        char *text_name = tool_demangle(handle, name);
        std::printf("%s\n", text_name);
        std::free(text_name);
      } else {
        std::printf("%s\n", name);
      }
    }
    const char *file = l.filename;
    if (locator.base_names && file != nullptr) {
      const char *slash = std::strrchr(file, '/');
      if (slash != nullptr) file = slash + 1;
    }
    std::printf("%s:%u\n", file != nullptr ? file : "??", l.line);
  }
  std::fflush(stdout);
}

void locator_translate_addresses(jorb *handle, asymbol **symbols) {
  if (locator.address_count == 0) {
    // Whole lines are read, however long, so one line is one address.
    char *line = nullptr;
    // getline grows and reuses one buffer across all lines, so it is released once, after the
    // loop. A blank line is passed on like any other and gets its own answer.
    std::size_t room = 0;
    while (getline(&line, &room, stdin) != -1) translate_one(handle, line, symbols);
    std::free(line);
    return;
  }
  for (int i = 0; i < locator.address_count; i++) translate_one(handle, locator.addresses[i], symbols);
}

void locator_process_file(const char *name, const char *target) {
  jorb *handle = jorb_openr(name, target);
  if (handle == nullptr) tool_fail_jorb_error(name);
  // Archives are turned away before the object check, so they get a message of their own instead
  // of a general format error.
  if (jorb_check_format(handle, jorb_archive)) tool_fail(tool_text("%s: can not get addresses from archive"), name);
  char **matching = nullptr;
  if (!jorb_check_format_matches(handle, jorb_object, &matching)) {
    tool_report_jorb_error(name);
    if (jorb_get_error() == jorb_error_file_ambiguously_recognized) tool_print_format_candidates(matching);
    std::free(matching);
    libtesk::xexit(1);
  }
  symbol_table table;
  locator_load_symbols(handle, table);
  locator_translate_addresses(handle, table.symbols);
  std::free(table.minisyms);
  jorb_close(handle);
}

const long_option long_options[] = {
    {"basenames", OPTPARSE_NO_ARGUMENT, nullptr, 's'},
    {"demangle", OPTPARSE_OPTIONAL_ARGUMENT, nullptr, 'C'},
    {"exe", OPTPARSE_REQUIRED_ARGUMENT, nullptr, 'e'},
    {"functions", OPTPARSE_NO_ARGUMENT, nullptr, 'f'},
    {"target", OPTPARSE_REQUIRED_ARGUMENT, nullptr, 'b'},
    {"help", OPTPARSE_NO_ARGUMENT, nullptr, 'H'},
    {"version", OPTPARSE_NO_ARGUMENT, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

int main(int argc, char **argv) {
  object_tool_start(argv[0], TESK_LOCALE_DIR);

  const char *file_name = "a.out";
  const char *target = nullptr;
  int c;
  // In the short options `C` has no colon, so a demangling style can only be given as
  // --demangle=style; plain -C leaves the current style alone.
  while ((c = optparse_long(argc, argv, "b:Ce:sfHhVv", long_options, nullptr)) != -1) {
    switch (c) {
      case 0: break;
      case 'b': target = optparse_arg; break;
      case 'C':
        locator.demangle = true;
        if (optparse_arg != nullptr) {
          libtesk::demangling_styles style = libtesk::cxxdem_style_from_name(optparse_arg);
          if (style == libtesk::STYLE_UNKNOWN) tool_fail(tool_text("unknown demangling style `%s'"), optparse_arg);
          libtesk::cxxdem_set_style(style);
        }
        break;
      case 'e': file_name = optparse_arg; break;
      case 's': locator.base_names = true; break;
      case 'f': locator.functions = true; break;
      case 'V':
      case 'v': tool_show_version("wendle");
      case 'H':
      case 'h': locator_show_usage(stdout, 0);
      default: locator_show_usage(stderr, 1);
    }
  }
  // What the option parser left over are the addresses, used in place in argv. A count of zero is
  // what makes locator_translate_addresses read standard input.
  locator.addresses = argv + optparse_ind;
  locator.address_count = argc - optparse_ind;
  locator_process_file(file_name, target);
  return 0;
}
