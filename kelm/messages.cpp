// The message engine.  A message is built in one buffer and written with one
// call, so that a message never interleaves with another stream's text.
#include "kelm/messages.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "kelm/script.h"
#include "kelm/settings.h"
#include "kelm/statements.h"
#include "libtesk/demangle.h"
#include "libtesk/internal-error.h"
#include "libtesk/xmalloc.h"

namespace {

// The "In function" heading last printed by %C.
struct heading_memory {
  jorb *ajorb = nullptr;
  char *file = nullptr;
  char *function = nullptr;
};
// Owns the two strings, which are copies freed by forget_heading; the handle is kept just to be
// compared by address. append_location is what fills this in.
heading_memory last_heading;

// Nulling the pointers after freeing makes a second call in a row harmless, which happens when
// several locations without a heading follow one another.
void forget_heading() {
  last_heading.ajorb = nullptr;
  std::free(last_heading.file);
  std::free(last_heading.function);
  last_heading.file = nullptr;
  last_heading.function = nullptr;
}

// Writes bare digits with no 0x, so a format that wants the prefix spells it out, as "+0x%v" does.
// With PAD the value is zero-filled to ADDRESS_DIGITS.
void append_hex(std::string &out, std::uint64_t value, bool pad) {
  char buf[24];
  if (pad)
    std::snprintf(buf, sizeof buf, "%0*llx", ADDRESS_DIGITS, static_cast<unsigned long long>(value));
  else
    std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(value));
  out += buf;
}

// Pads with spaces before the prefix so that columns line up: 0x1234 has n = 4 and gets four
// spaces, ten characters in total. A value of more than eight digits gets no padding and widens
// the column.
void append_right_aligned(std::string &out, std::uint64_t value) {
  char buf[24];
  int n = std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(value));
  if (n < 8) out.append(static_cast<std::size_t>(8 - n), ' ');
  out += "0x";
  out += buf;
}

// A member of an archive comes out as archive(member), any other handle as its bare file name.
void append_jorb(std::string &out, jorb *ajorb) {
  if (ajorb == nullptr) {
    out += "(null)";
    return;
  }
  if (ajorb->my_archive != nullptr) {
    out += ajorb->my_archive->filename ? ajorb->my_archive->filename : "";
    out += '(';
    out += ajorb->filename ? ajorb->filename : "";
    out += ')';
  } else {
    out += ajorb->filename ? ajorb->filename : "";
  }
}

void append_symbol(std::string &out, const char *name) {
  if (name == nullptr || *name == '\0') {
    out += _("no symbol");
    return;
  }
  if (demangle) {
    // link_demangle_name returns an allocated string even when nothing was demangled, so it is
    // freed here in both cases.
    char *shown = link_demangle_name(name);
    out += shown;
    std::free(shown);
  } else {
    out += name;
  }
}

void format_into(std::string &out, const char *format, std::va_list *ap, bool &fatal);

// Lets a directive be written in terms of simpler ones. It appends to the same buffer and hands on
// the same FATAL, so the outer message still ends as one piece of text.
void format_sub(std::string &out, bool &fatal, const char *format, ...) {
  std::va_list ap;
  va_start(ap, format);
  format_into(out, format, &ap, fatal);
  va_end(ap);
}

// The input record's symbol table, read once and kept there; a table read
// for a handle without record is handed back to be freed by the caller.
asymbol **symbols_of(jorb *ajorb, asymbol ***to_free) {
  *to_free = nullptr;
  // The handle's usrdata is taken to be its input record or null; a handle carrying something else
  // there must not reach this.
  auto *entry = static_cast<lang_input_file *>(ajorb->usrdata);
  if (entry != nullptr && entry->asymbols != nullptr) return entry->asymbols;
  long size = jorb_get_symtab_upper_bound(ajorb);
  bool fatal = false;
  if (size < 0) {
    // The %F makes link_format_message exit once this text is out, so the null return below is not
    // a result callers have to expect.
    link_print_error(_("%B%F: could not read symbols\n"), ajorb);
    return nullptr;
  }
  // One pointer more than the bound asks for, so a bound of 0 still gives a block of nonzero size.
  auto **syms = static_cast<asymbol **>(libtesk::xmalloc(static_cast<std::size_t>(size) + sizeof(asymbol *)));
  long count = jorb_canonicalize_symtab(ajorb, syms);
  if (count < 0) {
    std::free(syms);
    link_print_error(_("%B%F: could not read symbols\n"), ajorb);
    return nullptr;
  }
  (void)fatal;
  // With a record, the table now belongs to it and later calls return it at once; the count is
  // stored with it because the table is of no use without its length.
  if (entry != nullptr) {
    entry->asymbols = syms;
    entry->symbol_count = count;
  } else {
    *to_free = syms;
  }
  return syms;
}

// The three ways to end a location: %C may print a function heading, %D gives file and line, %G
// gives the function in place of the line.
enum location_kind { loc_heading, loc_plain, loc_function };

// Section and offset are printed first and need no debug information; what the line lookup finds
// is added after them. The first %C in a function gives "a.o(.text+0x10): In function `f':", a new
// line and "a.c:12"; the next one in f gives just "a.o(.text+0x20):a.c:14".
void append_location(std::string &out, bool &fatal, location_kind kind, jorb *ajorb,
                     asection *section, jorb_vma offset) {
  asymbol **to_free = nullptr;
  asymbol **syms = symbols_of(ajorb, &to_free);
  format_sub(out, fatal, "%B(%s+0x%v)", ajorb, section ? section->name : "", offset);
  bool keep_memory = false;
  const char *filename = nullptr;
  const char *functionname = nullptr;
  unsigned int linenumber = 0;
  if (jorb_find_nearest_line(ajorb, section, syms, offset, &filename, &functionname, &linenumber)) {
    bool need_colon = true;
    if (kind == loc_heading && functionname != nullptr) {
      // A missing file name now matches whatever file was remembered, but a heading remembered
      // without a file matches nothing, so it is printed again next time.
      bool same = last_heading.ajorb == ajorb && last_heading.file != nullptr &&
                  last_heading.function != nullptr &&
                  (filename == nullptr || std::strcmp(last_heading.file, filename) == 0) &&
                  std::strcmp(last_heading.function, functionname) == 0;
      if (!same) {
        format_sub(out, fatal, _(": In function `%T':\n"), functionname);
        forget_heading();
        last_heading.ajorb = ajorb;
        last_heading.file = filename ? libtesk::xstrcopy(filename) : nullptr;
        last_heading.function = libtesk::xstrcopy(functionname);
        // The heading already ended in a colon and a new line, so the file name starts the line
        // bare.
        need_colon = false;
      }
      // Set for a repeated heading too, or the third message in the same function would print it
      // again.
      keep_memory = true;
    }
    if (filename != nullptr) {
      if (need_colon) out += ':';
      out += filename;
    }
    // Without a function name %G falls through to the line number, and a line number is printed
    // just when there is a file name before it.
    if (kind == loc_function && functionname != nullptr) {
      out += ':';
      append_symbol(out, functionname);
    } else if (filename != nullptr && linenumber != 0) {
      out += ':';
      out += std::to_string(linenumber);
    }
  }
  // A location that showed no function breaks the run, so the next %C prints its heading in full.
  if (!keep_memory) forget_heading();
  // Null when the table stays with the input record, and freeing null does nothing.
  std::free(to_free);
}

// A member prints as "(libx.a)m.o". Otherwise the name as requested comes first, with the opened
// file after it if they differ: "m.o (dir/m.o)", but plain "m.o" when both are the same.
void append_input(std::string &out, lang_input_file *entry) {
  const char *requested = entry->local_sym_name ? entry->local_sym_name : "";
  if (entry->the_jorb != nullptr && entry->the_jorb->my_archive != nullptr) {
    out += '(';
    out += entry->the_jorb->my_archive->filename ? entry->the_jorb->my_archive->filename : "";
    out += ')';
    out += requested;
    return;
  }
  out += requested;
  if (entry->filename != nullptr && std::strcmp(requested, entry->filename) != 0) {
    out += " (";
    out += entry->filename;
    out += ')';
  }
}

void append_script_position(std::string &out) {
  char buf[32];
  // Checked first, so an expression from --defsym is reported as such even while a script name is
  // set.
  if (parsing_defsym) {
    out += "--defsym ";
    out += defsym_text ? defsym_text : "";
  } else if (script_file_name != nullptr) {
    out += script_file_name;
    std::snprintf(buf, sizeof buf, ":%u", script_line);
    out += buf;
  } else {
    std::snprintf(buf, sizeof buf, _("built in linker script:%u"), script_line);
    out += buf;
  }
}

// AP is a pointer so that arguments are taken from the caller's list in the order of the
// directives. %X, %F, %S, %E, %P and %% take no argument, while %C, %D and %G take three. A
// directive that disagrees with its argument shifts those after it.
void format_into(std::string &out, const char *format, std::va_list *ap, bool &fatal) {
  for (const char *p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      // Copies plain text in one run: for "ab%v" P stops on b, two characters are appended, and
      // the loop's own step lands on the percent sign.
      const char *run = p;
      while (p[1] != '\0' && p[1] != '%') ++p;
      out.append(run, static_cast<std::size_t>(p - run + 1));
      continue;
    }
    char c = *++p;
    // A lone percent sign at the end is printed as it is; leaving the loop here keeps its step
    // from passing the terminator.
    if (c == '\0') {
      out += '%';
      break;
    }
    switch (c) {
      case '%':
        out += '%';
        break;
      case 'X':
        // Prints nothing and lets the link go on, so that further errors can be reported, but
        // marks the output as not to be made.
        link_config.make_executable = false;
        break;
      case 'F':
        // Just noted here; the exit waits until the whole message has been written, wherever the
        // directive stands in the format.
        fatal = true;
        break;
      case 'V':
        append_hex(out, va_arg(*ap, jorb_vma), true);
        break;
      case 'v':
        append_hex(out, va_arg(*ap, jorb_vma), false);
        break;
      case 'W':
        append_right_aligned(out, va_arg(*ap, jorb_vma));
        break;
      case 'T':
        append_symbol(out, va_arg(*ap, const char *));
        break;
      case 'B':
        append_jorb(out, va_arg(*ap, jorb *));
        break;
      case 'I':
        append_input(out, va_arg(*ap, lang_input_file *));
        break;
      case 'S':
        append_script_position(out);
        break;
      case 'R': {
        arelent *relent = va_arg(*ap, arelent *);
        const char *symname = relent->sym_ptr_ptr && *relent->sym_ptr_ptr ? (*relent->sym_ptr_ptr)->name : nullptr;
        format_sub(out, fatal, "%s+0x%v (type %s)", symname ? symname : "", relent->addend,
                   relent->howto && relent->howto->name ? relent->howto->name : "");
        break;
      }
      case 'C':
      case 'D':
      case 'G': {
        // Read into locals one by one, because the order in which function arguments are evaluated
        // is not fixed and the three must be taken in sequence.
        jorb *ajorb = va_arg(*ap, jorb *);
        asection *section = va_arg(*ap, asection *);
        jorb_vma offset = va_arg(*ap, jorb_vma);
        append_location(out, fatal, c == 'C' ? loc_heading : c == 'D' ? loc_plain : loc_function,
                        ajorb, section, offset);
        break;
      }
      case 'E':
        // The error is read when the directive is reached, so the caller must not let another
        // library call replace it before printing.
        out += jorb_errmsg(jorb_get_error());
        break;
      case 'P':
        out += program_name ? program_name : "";
        break;
      case 's': {
        const char *s = va_arg(*ap, const char *);
        out += s ? s : "(null)";
        break;
      }
      case 'd':
        out += std::to_string(va_arg(*ap, int));
        break;
      case 'u':
        out += std::to_string(va_arg(*ap, unsigned int));
        break;
      default:
        out += '%';
        out += c;
        break;
    }
  }
}

void print_translated(std::FILE *stream, const char *format, std::va_list ap) {
  link_format_message(stream, format, ap);
}

}  // namespace

bool messages_fatal_warnings_apply = true;

void link_format_message(std::FILE *stream, const char *format, std::va_list ap) {
  std::string out;
  bool fatal = false;
  // format_into needs a pointer to a list. A list received as a parameter may have decayed to a
  // pointer on some platforms, so its address would have the wrong type; a local copy does not.
  std::va_list copy;
  va_copy(copy, ap);
  format_into(out, format, &copy, fatal);
  va_end(copy);
  // Buffered standard output goes first, so the two streams keep their order when they end up in
  // the same place.
  if (stream == stderr) std::fflush(stdout);
  std::fwrite(out.data(), 1, out.size(), stream);
  if (stream == stderr) std::fflush(stderr);
  // Only warnings and errors fail the link under --fatal-warnings; traces,
  // listings and map text are no warnings.
  if (link_config.fatal_warnings && stream == stderr) link_config.make_executable = false;
  if (fatal) libtesk::xexit(1);
}

void link_print_info(const char *format, ...) {
  std::va_list ap;
  va_start(ap, format);
  print_translated(stdout, format, ap);
  va_end(ap);
}

void link_print_error(const char *format, ...) {
  std::va_list ap;
  va_start(ap, format);
  print_translated(stderr, format, ap);
  va_end(ap);
}

// Falls back to standard output when no map file is open.
void link_print_map(const char *format, ...) {
  std::va_list ap;
  va_start(ap, format);
  print_translated(link_config.map_stream ? link_config.map_stream : stdout, format, ap);
  va_end(ap);
}

void link_print_to(std::FILE *stream, const char *format, ...) {
  std::va_list ap;
  va_start(ap, format);
  print_translated(stream, format, ap);
  va_end(ap);
}

void link_map_space() { std::fputc(' ', link_config.map_stream ? link_config.map_stream : stdout); }
void link_map_newline() { std::fputc('\n', link_config.map_stream ? link_config.map_stream : stdout); }

// The format carries no %F, since that would exit inside link_print_error, before
// internal_error_reached is called.
void link_internal_error_at(const char *file, int line) {
  // Said as a fatal error says it, but the fault is the linker's own.
  link_print_error(_("%P: internal error %s %d\n"), file, line);
  libtesk::internal_error_reached();
  libtesk::xexit(1);
}

void link_internal_abort_at(const char *file, int line, const char *function) {
  if (function != nullptr)
    link_print_error(_("%P: internal error: aborting at %s line %d in %s\n"), file, line, function);
  else
    link_print_error(_("%P: internal error: aborting at %s line %d\n"), file, line);
  link_print_error(_("%P: please report this bug\n"));
  libtesk::internal_error_reached();
  libtesk::xexit(1);
}

jorb_boolean link_error_callback(jorb_link_info *, const char *format, ...) {
  std::va_list ap;
  va_start(ap, format);
  print_translated(stderr, format, ap);
  va_end(ap);
  return true;
}

// Takes printf's directives, not this engine's: %B or %F mean nothing special here, and the link's
// state is left alone.
void link_library_error_handler(const char *format, ...) {
  std::va_list ap;
  va_start(ap, format);
  std::fflush(stdout);
  std::fprintf(stderr, "%s: ", program_name ? program_name : "");
  std::vfprintf(stderr, format, ap);
  std::fputc('\n', stderr);
  va_end(ap);
}

// The caller frees the result. The output format's leading character is dropped and leading dots
// are set aside, as the demangler is given the name without them: "..N", where N demangles to
// "foo()", gives "..foo()".
char *link_demangle_name(const char *name) {
  const char *p = name;
  if (output_file != nullptr && output_file->xvec->symbol_leading_char != '\0' &&
      *p == output_file->xvec->symbol_leading_char)
    ++p;
  const char *dots = p;
  while (*p == '.') ++p;
  char *res = libtesk::cxxdem_demangle(p, libtesk::DEMANGLE_PARAMS | libtesk::DEMANGLE_ANSI);
  // A name that does not demangle keeps its dots but not the leading character: with '_' as that
  // character, "_main" gives "main".
  if (res == nullptr) return libtesk::xstrcopy(dots);
  if (p == dots) return res;
  std::size_t ndots = static_cast<std::size_t>(p - dots);
  std::size_t len = std::strlen(res);
  auto *full = static_cast<char *>(libtesk::xmalloc(ndots + len + 1));
  std::memcpy(full, dots, ndots);
  // Copies LEN + 1 bytes to bring the terminator along; for two dots and "foo()" the block is 2 +
  // 5 + 1 = 8 bytes.
  std::memcpy(full + ndots, res, len + 1);
  std::free(res);
  return full;
}
