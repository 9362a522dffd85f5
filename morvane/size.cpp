// The section size lister: text, data and bss totals per file in the
// Berkeley layout, or every section with its size and address in the
// System V layout, for objects, archive members and core files.
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "libtesk/optparse.h"
#include "libtesk/xmalloc.h"
#include "morvane/object-tools.h"
#include "morvane/tools.h"

#ifndef TESK_LOCALE_DIR
// Used only when the build defines no directory of its own; main hands it to object_tool_start.
#define TESK_LOCALE_DIR "/usr/local/share/locale"
#endif

namespace {

// The choice made here decides which half of size_settings is used: the Berkeley sums or the
// System V widths.
enum class layout { berkeley, sysv };

// Options and running sums share one object because the section callbacks are passed a null data
// pointer and gather their results here. The three show_ fields are plain ints since the long
// option table stores through int pointers.
struct size_settings {
  layout format = layout::berkeley;
  int radix = 10;
  int show_totals = 0;
  int show_version = 0;
  int show_help = 0;
  const char *target = nullptr;
  // Each failure overwrites it, so the last one decides the exit status; a later file that lists
  // well does not set it back to 0. Opening or closing a file gives 1, reading an archive's
  // members 2, an unrecognized format 3.
  int exit_code = 0;
  // Berkeley sums of the current file and of the whole run.
  jorb_size_type text = 0, data = 0, bss = 0;
  // Added to by size_print_berkeley_line only when totals are asked for, and never reset between
  // files.
  jorb_size_type total_text = 0, total_data = 0, total_bss = 0;
  int files_seen = 0;
  // System V sizing of the current file.
  int name_width = 0;
  // Used twice for each file: first to find how wide the size column must be, then, from zero
  // again, for the Total row.
  jorb_size_type size_sum = 0;
  jorb_vma largest_vma = 0;
  int size_width = 0, addr_width = 0;
};

// Must have static storage, as long_options below holds the addresses of three of its fields.
size_settings size_state;

using ull = unsigned long long;

// VALUE's digits in BASE, after PREFIX, at the start of BUFFER.
std::string_view digits(char (&buffer)[32], jorb_vma value, int base, std::string_view prefix = {}) {
  // The 32 bytes hold the longest case, a 64-bit value in octal: 22 digits and a one-character
  // prefix. The result is not null-terminated and points into BUFFER, so it must be used before
  // BUFFER is filled again.
  prefix.copy(buffer, prefix.size());
  char *end = std::to_chars(buffer + prefix.size(), buffer + sizeof buffer, static_cast<ull>(value), base).ptr;
  return {buffer, static_cast<std::size_t>(end - buffer)};
}

// Values are printed whole: the MIPS family's addresses are 64 bits wide.
std::string_view radix_text(char (&buffer)[32], jorb_vma value) {
  const int radix = size_state.radix;
  // The prefix is put before zero as well: 8 prints as 010 and 0 as 00 in octal, and 0 as 0x0 in
  // hex.
  return digits(buffer, value, radix, radix == 8 ? "0" : radix == 16 ? "0x" : "");
}

// Measures the text radix_text would print, prefix included, so that a column sized with it fits
// in every radix: 255 takes 3 columns in decimal and 4 as 0xff.
int size_number_width(jorb_vma value) {
  char buffer[32];
  return static_cast<int>(radix_text(buffer, value).size());
}

// TEXT right-aligned in WIDTH columns, as printf's "%*s" puts it.
void append_padded(std::string &line, int width, std::string_view text) {
  // The length is compared before the subtraction, which is unsigned and would wrap for a text
  // wider than the column. Such a text is put whole and pushes the line to the right.
  if (text.size() < static_cast<std::size_t>(width)) line.append(static_cast<std::size_t>(width) - text.size(), ' ');
  line.append(text);
}

void size_print_number(int width, jorb_vma value) {
  char buffer[32];
  std::string line;
  append_padded(line, width, radix_text(buffer, value));
  std::fwrite(line.data(), 1, line.size(), stdout);
}

// text, data and bss, then their sum in two radixes (octal and hex when the
// radix is octal, else decimal and hex), each at least seven wide; the
// line is made whole and written at once, as the archive of thousands of
// members makes thousands of them.
void append_berkeley_numbers(std::string &line, jorb_size_type text, jorb_size_type data, jorb_size_type bss) {
  char buffer[32];
  // The start is kept so that the tab test below also works on a line that already holds text.
  const std::size_t start = line.size();
  for (jorb_size_type value : {text, data, bss}) {
    if (line.size() != start) line += '\t';
    // The digits are copied into the line before the next round writes over the buffer.
    append_padded(line, 7, radix_text(buffer, value));
  }
  // With decimal radix, 100, 20 and 8 give the sum 128, so the last two columns read 128 and 80.
  // Both sums go through digits directly and so carry no 0 or 0x prefix, unlike the three numbers
  // before them.
  const jorb_vma sum = text + data + bss;
  line += '\t';
  append_padded(line, 7, digits(buffer, sum, size_state.radix == 8 ? 8 : 10));
  line += '\t';
  append_padded(line, 7, digits(buffer, sum, 16));
  line += '\t';
}

// Serves the totals line, which belongs to no file; the file lines are built in
// size_print_berkeley_line, where the name joins the same write.
void print_berkeley_numbers(jorb_size_type text, jorb_size_type data, jorb_size_type bss) {
  std::string line;
  line.reserve(64);
  append_berkeley_numbers(line, text, data, bss);
  std::fwrite(line.data(), 1, line.size(), stdout);
}

// Shared by the section walk and the quick archive path, so both sort sections alike. The order of
// the tests matters: read-only data has contents too, but counts as text because that test comes
// first.
void size_add_berkeley(flagword flags, jorb_size_type size) {
  // Sections that take no memory at run time, such as debugging information, are in none of the
  // three sums.
  if ((flags & SEC_ALLOC) == 0) return;
  if (flags & (SEC_CODE | SEC_READONLY))
    size_state.text += size;
  else if (flags & SEC_HAS_CONTENTS)
    size_state.data += size;
  else
    size_state.bss += size;
}

// Has the shape jorb_map_over_sections calls for; the sums in size_state must be cleared before
// the walk.
void size_sum_berkeley(jorb *, asection *section, void *) { size_add_berkeley(section->flags, jorb_section_size(section)); }

// The line of the sums gathered for the file NAME, a member of the archive
// ARCHIVE_NAME when that is not NULL.
void size_print_berkeley_line(const char *name, const char *archive_name) {
  // The heading is printed with the first file that reaches this point, so a run in which no file
  // can be read prints none.
  if (size_state.files_seen++ == 0) {
    if (size_state.radix == 8)
      std::puts(tool_text("   text\t   data\t    bss\t    oct\t    hex\tfilename"));
    else
      std::puts(tool_text("   text\t   data\t    bss\t    dec\t    hex\tfilename"));
  }
  // The totals are added here, where both ways of listing an archive meet, so each printed line is
  // counted once.
  if (size_state.show_totals) {
    size_state.total_text += size_state.text;
    size_state.total_data += size_state.data;
    size_state.total_bss += size_state.bss;
  }
  // The words after a member's name are made once for each archive: all
  // its members have them.
  static std::string from_archive, from_archive_of;
  // The name is compared by its text, so moving on to another archive makes the words anew.
  if (archive_name != nullptr && (from_archive.empty() || from_archive_of != archive_name)) {
    static const char *const words = tool_text(" (ex %s)");
    // The first call only measures; the second writes into a string of that length, where the + 1
    // lets the terminating null fall on the string's own terminator.
    const int length = std::snprintf(nullptr, 0, words, archive_name);
    from_archive.assign(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) std::snprintf(from_archive.data(), from_archive.size() + 1, words, archive_name);
    from_archive_of = archive_name;
  }
  // Static so that its storage is reused from one line to the next; it is cleared first as it
  // still holds the last one.
  static std::string line;
  line.clear();
  append_berkeley_numbers(line, size_state.text, size_state.data, size_state.bss);
  line += name;
  if (archive_name != nullptr) line += from_archive;
  std::fwrite(line.data(), 1, line.size(), stdout);
}

// The sums must be zero before the walk, since size_add_berkeley only adds. The line is left
// without a newline: the caller ends it, or first adds the words for a core file.
void size_print_berkeley(jorb *handle) {
  size_state.text = size_state.data = size_state.bss = 0;
  jorb_map_over_sections(handle, size_sum_berkeley, nullptr);
  size_print_berkeley_line(jorb_get_filename(handle),
                           handle->my_archive != nullptr ? jorb_get_filename(handle->my_archive) : nullptr);
}

// Absolute, common and undefined are pseudo sections without a place of their own in the file.
// Both System V passes must use this same test, or the widths would not fit the rows.
bool sysv_counted(const asection *section) {
  return !jorb_is_abs_section(section) && !jorb_is_com_section(section) && !jorb_is_und_section(section);
}

// The first pass of size_print_sysv: prints nothing, only finds the longest name, the sum of sizes
// and the highest address.
void size_sysv_widths(jorb *, asection *section, void *) {
  if (!sysv_counted(section)) return;
  const int length = static_cast<int>(std::strlen(section->name));
  if (length > size_state.name_width) size_state.name_width = length;
  size_state.size_sum += jorb_section_size(section);
  if (section->vma > size_state.largest_vma) size_state.largest_vma = section->vma;
}

// The second pass: needs the widths of the first, and adds the sizes up again for the Total row.
void size_sysv_row(jorb *, asection *section, void *) {
  if (!sysv_counted(section)) return;
  const jorb_size_type size = jorb_section_size(section);
  size_state.size_sum += size;
  std::printf("%-*s   ", size_state.name_width, section->name);
  size_print_number(size_state.size_width, size);
  std::fputs("   ", stdout);
  size_print_number(size_state.addr_width, section->vma);
  std::putchar('\n');
}

void size_print_sysv(jorb *handle) {
  size_state.name_width = 0;
  size_state.size_sum = 0;
  size_state.largest_vma = 0;
  jorb_map_over_sections(handle, size_sysv_widths, nullptr);
  // The sum of the sizes, not the largest one, sets the width, because the Total row stands in the
  // same column. Four is the least, the length of the untranslated headings size and addr.
  size_state.size_width = std::max(4, size_number_width(size_state.size_sum));
  size_state.addr_width = std::max(4, size_number_width(size_state.largest_vma));

  std::printf("%s  ", jorb_get_filename(handle));
  if (handle->my_archive != nullptr) std::printf(tool_text(" (ex %s)"), jorb_get_filename(handle->my_archive));
  std::printf(":\n%-*s   %*s   %*s\n", size_state.name_width, tool_text("section"), size_state.size_width,
              tool_text("size"), size_state.addr_width, tool_text("addr"));
  // The first pass left the whole sum here; without clearing it the Total row would show twice the
  // size.
  size_state.size_sum = 0;
  jorb_map_over_sections(handle, size_sysv_row, nullptr);
  std::printf("%-*s   ", size_state.name_width, tool_text("Total"));
  size_print_number(size_state.size_width, size_state.size_sum);
  std::fputs("\n\n", stdout);
}

void size_print_object_sizes(jorb *handle) {
  if (size_state.format == layout::berkeley)
    size_print_berkeley(handle);
  else
    size_print_sysv(handle);
}

// Takes over MATCHING and frees it, so a caller must not use the list afterwards. The candidates
// are printed only when AMBIGUOUS says there are some to choose from.
void report_with_candidates(jorb *handle, char **matching, bool ambiguous) {
  tool_report_jorb_error(jorb_get_filename(handle));
  if (ambiguous) tool_print_format_candidates(matching);
  std::free(matching);
}

void size_show_object(jorb *handle) {
  // An archive inside an archive is passed over without a line or an error.
  if (handle->my_archive != nullptr && jorb_check_format(handle, jorb_archive)) return;

  char **matching = nullptr;
  // Object is tried before core. Only when the file is no object at all is the core format tried;
  // an ambiguous object is reported at once.
  if (jorb_check_format_matches(handle, jorb_object, &matching)) {
    size_print_object_sizes(handle);
    std::putchar('\n');
    return;
  }
  if (jorb_get_error() == jorb_error_file_ambiguously_recognized) {
    report_with_candidates(handle, matching, true);
    size_state.exit_code = 3;
    return;
  }
  // The list of the first try is released and the pointer cleared, so that the second try starts
  // afresh and report_with_candidates frees only its own list.
  std::free(matching);
  matching = nullptr;
  if (jorb_check_format_matches(handle, jorb_core, &matching)) {
    size_print_object_sizes(handle);
    std::fputs(tool_text(" (core file"), stdout);
    // The command is left out when the core file names none; the bracket opened above is closed by
    // the puts below in either case.
    if (const char *command = jorb_core_failing_command(handle)) std::printf(tool_text(" invoked as %s"), command);
    std::puts(")\n");
    return;
  }
  report_with_candidates(handle, matching, jorb_get_error() == jorb_error_file_ambiguously_recognized);
  size_state.exit_code = 3;
}

// Where a member walked to lies, and its name, kept in one pool.
struct member_place {
  // Enough to open the member later by _jorb_get_elt_at_filepos, should its headers not be
  // readable the quick way.
  file_ptr header_pos;
  // An offset and not a pointer, because the pool may move as it grows. Members a.o and bc.o get 0
  // and 4, as each name is followed by a null.
  std::size_t name_at;
  const jorb_byte *data;
  jorb_size_type size;
};

// The Berkeley lines of ARCHIVE's members, each read from its section
// headers alone where the library can (an archive of thousands of small
// objects is listed without a handle for each), any other opened as usual,
// in the archive's order.  False, with nothing printed, when the headers
// are not walked first to the end: then the members are opened one by one
// and whatever is wrong is reported where it is met.
bool size_show_archive_quickly(jorb *archive) {
  // A member's format is looked for as the default vector, tried first,
  // would find it.
  if (size_state.format != layout::berkeley || !archive->target_defaulted || archive->my_archive != nullptr ||
      jorb_target_vector[0] != jorb_default_vector[0] || !jorb_archive_walks_headers(archive))
    return false;
  static std::vector<member_place> places;
  static std::string names;
  places.clear();
  names.clear();
  // The whole walk comes before any printing. A failure in the middle can thus still return false
  // and let size_show_archive start over without a line appearing twice.
  const bool walked = jorb_walk_member_headers(archive, [archive](const areltdata &m) {
    places.push_back({m.header_pos, names.size(), jorb_view_member_data(archive, m), m.parsed_size});
    names.append(m.filename != nullptr ? m.filename : "");
    names += '\0';
  });
  if (!walked) return false;
  const char *archive_name = jorb_get_filename(archive);
  static std::vector<jorb_quick_section> sections;
  // From here on lines are printed, so the function returns true whatever happens.
  for (const member_place &place : places) {
    if (jorb_quick_allocated_sections(jorb_default_vector[0], place.data, place.size, sections)) {
      size_state.text = size_state.data = size_state.bss = 0;
      for (const jorb_quick_section &section : sections) size_add_berkeley(section.flags, section.size);
      size_print_berkeley_line(names.c_str() + place.name_at, archive_name);
      std::putchar('\n');
      continue;
    }
    // The quick reader could not do this member, so it gets a handle of its own and goes through
    // every format check.
    jorb *member = _jorb_get_elt_at_filepos(archive, place.header_pos);
    if (member == nullptr) {
      tool_report_jorb_error(archive_name);
      size_state.exit_code = 2;
      // Ends the listing but still returns true: false would make the caller list the members
      // already printed again.
      break;
    }
    size_show_object(member);
    jorb_close(member);
  }
  return true;
}

void size_show_archive(jorb *archive) {
  if (size_show_archive_quickly(archive)) return;
  jorb *last = nullptr;
  for (;;) {
    // The next member is found from the last one, which is why LAST is closed only after this
    // call.
    jorb *member = tool_next_member(archive, last);
    if (member == nullptr) {
      // The end of the archive also comes as a null member; only another error than that one is
      // reported.
      if (jorb_get_error() != jorb_error_no_more_archived_files) {
        tool_report_jorb_error(jorb_get_filename(archive));
        size_state.exit_code = 2;
      }
      break;
    }
    size_show_object(member);
    if (last != nullptr) jorb_close(last);
    last = member;
  }
  if (last != nullptr) jorb_close(last);
}

// One bad file does not end the run: the failure is reported and noted in exit_code, and main goes
// on to the next name.
void size_show_path(const char *name) {
  jorb *file = jorb_openr(name, size_state.target);
  if (file == nullptr) {
    tool_report_jorb_error(name);
    size_state.exit_code = 1;
    return;
  }
  // The archive check comes first, as size_show_object would pass over an archive in silence only
  // when it is a member.
  if (jorb_check_format(file, jorb_archive))
    size_show_archive(file);
  else
    size_show_object(file);
  if (!jorb_close(file)) {
    tool_report_jorb_error(name);
    size_state.exit_code = 1;
  }
}

// Never returns, and the option loop in main relies on that: after a bad argument no code runs
// that would use it.
[[noreturn]] void size_show_usage(std::FILE *stream, int status) {
  std::fprintf(stream, tool_text("Usage: %s [option(s)] [file(s)]\n"), tool_program_name);
  std::fputs(tool_text(" Displays the sizes of sections inside binary files\n"), stream);
  std::fputs(tool_text(" If no input file(s) are specified, a.out is assumed\n"), stream);
  std::fputs(tool_text(" The options are:\n"), stream);
  std::fprintf(stream, tool_text("  -A|-B     --format={sysv|berkeley}  Select output style (default is %s)\n"),
               "berkeley");
  std::fputs(tool_text("  -o|-d|-x  --radix={8|10|16}         Display numbers in octal, decimal or hex\n"), stream);
  std::fputs(tool_text("  -t        --totals                  Display the total sizes (Berkeley only)\n"), stream);
  std::fputs(tool_text("            --target=<jorbname>        Set the binary file format\n"), stream);
  std::fputs(tool_text("  -h        --help                    Display this information\n"), stream);
  std::fputs(tool_text("  -v        --version                 Display the program's version\n"), stream);
  std::fputs("\n", stream);
  tool_print_target_names(tool_program_name, stream);
  if (status == 0) std::fprintf(stream, tool_text("Report bugs to %s\n"), tool_bug_report_address);
  libtesk::xexit(status);
}

// Starts above the character codes of the option letters, so that both kinds can share one switch.
enum : int { OPTION_FORMAT = 200, OPTION_RADIX, OPTION_TARGET };

const long_option long_options[] = {
    {"format", OPTPARSE_REQUIRED_ARGUMENT, nullptr, OPTION_FORMAT},
    {"radix", OPTPARSE_REQUIRED_ARGUMENT, nullptr, OPTION_RADIX},
    {"target", OPTPARSE_REQUIRED_ARGUMENT, nullptr, OPTION_TARGET},
    {"totals", OPTPARSE_NO_ARGUMENT, &size_state.show_totals, 1},
    {"version", OPTPARSE_NO_ARGUMENT, &size_state.show_version, 1},
    {"help", OPTPARSE_NO_ARGUMENT, &size_state.show_help, 1},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

int main(int argc, char **argv) {
  object_tool_start(argv[0], TESK_LOCALE_DIR);

  int c;
  while ((c = optparse_long(argc, argv, "ABHhVvdfotx", long_options, nullptr)) != -1) {
    switch (c) {
      // A long option with a flag pointer has already stored its value, so nothing is left to do.
      case 0: break;
      case OPTION_FORMAT:
        // Only the first letter is looked at, so sysv, SysV and s all mean the same.
        switch (optparse_arg[0]) {
          case 'B':
          case 'b': size_state.format = layout::berkeley; break;
          case 'S':
          case 's': size_state.format = layout::sysv; break;
          default:
            tool_warn(tool_text("invalid argument to --format: %s"), optparse_arg);
            size_show_usage(stderr, 1);
        }
        break;
      case OPTION_RADIX: {
        char *end = nullptr;
        long value = std::strtol(optparse_arg, &end, 10);
        // An empty argument converts to 0 and fails the value test. The base is fixed at ten, so
        // 010 is accepted as 10, while 0x10 stops at the x and is refused.
        if (*end != '\0' || (value != 8 && value != 10 && value != 16)) {
          // The message carries its own newline.
          tool_warn(tool_text("Invalid radix: %s\n"), optparse_arg);
          size_show_usage(stderr, 1);
        }
        size_state.radix = static_cast<int>(value);
        break;
      }
      case OPTION_TARGET: size_state.target = optparse_arg; break;
      case 'A': size_state.format = layout::sysv; break;
      case 'B': size_state.format = layout::berkeley; break;
      case 'o': size_state.radix = 8; break;
      case 'd': size_state.radix = 10; break;
      case 'x': size_state.radix = 16; break;
      case 't': size_state.show_totals = 1; break;
      case 'V':
      case 'v': size_state.show_version = 1; break;
      // Accepted and without effect.
      case 'f': break;
      default: size_show_usage(stderr, 1);
    }
  }

  if (size_state.show_version) tool_show_version("size");
  if (size_state.show_help) size_show_usage(stdout, 0);

  if (optparse_ind == argc)
    size_show_path("a.out");
  else
    for (int i = optparse_ind; i < argc; i++) size_show_path(argv[i]);

  // The System V layout gathers no totals, so the option is ignored there.
  if (size_state.show_totals && size_state.format == layout::berkeley) {
    print_berkeley_numbers(size_state.total_text, size_state.total_data, size_state.total_bss);
    std::fputs(tool_text("(TOTALS)\n"), stdout);
  }
  std::fflush(stdout);
  return size_state.exit_code;
}
