// Listings: one record per source line, tied to the frags made while it was
// current, printed at the end with addresses and bytes beside the re-read
// source text, paginated, and followed by the symbol table.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "libtesk/same-file.h"
#include "libtesk/xmalloc.h"
#include "zask/as.h"
#include "zask/config/target.h"

namespace zask {

// One entry for each distinct file name, shared by all the lines that came from it. Reading only
// moves forward: linenum counts the lines read so far, and position keeps the offset at which to
// resume, because one file at a time is held open.
struct listing_file_info {
  std::string name;
  FILE *stream = nullptr;
  long position = 0;
  int linenum = 0;
  bool at_end = false;
  bool noted_as_input = false;  // a high-level file, told to the same-file guard
};

// The frag field is only a starting point: the bytes of a line are the consecutive frags, from
// there on, whose own listing field points back here. A line holds a single edict and a single
// message, so a later one replaces the earlier.
struct listing_line {
  frag_record *frag = nullptr;
  unsigned line = 0;
  listing_file_info *file = nullptr;
  std::string text;
  bool has_text = false;
  std::string message;
  int edict = 0;
  std::string edict_arg;
  bool debugging = false;
  listing_file_info *hll_file = nullptr;
  int hll_line = 0;
};

namespace {

enum { EDICT_NONE, EDICT_SBTTL, EDICT_TITLE, EDICT_NOLIST, EDICT_LIST, EDICT_NOLIST_NEXT, EDICT_EJECT };

// Allocated and not destroyed with the statics, so the records stay valid while exit handlers and
// other destructors run. The elements are owned here and deleted by listing_reset.
std::vector<listing_line *> &lines = *new std::vector<listing_line *>;
std::vector<listing_file_info *> &file_infos = *new std::vector<listing_file_info *>;
listing_line *current = nullptr;
// Compared by pointer, not by text, and used together with last_line to tell whether a statement
// still belongs to the line recorded last.
const char *last_file = nullptr;
unsigned last_line = 65535;
std::string header_name;
std::string title, subtitle;
int page = 0;
// Lines already on the current page. The header counts for three of them, and each emit adds one.
int on_page = 0;
// A request for a new page. Only page_check acts on it and only print_header clears it, so it has
// no effect while paper_height is 0.
bool eject = false;
int paper_width = 200, paper_height = 60;
FILE *out = stdout;

// Finds by name or creates. The entries are allocated one by one, so the pointers kept in lines
// stay good as the vector grows.
listing_file_info *file_info(const char *name) {
  for (listing_file_info *f : file_infos)
    if (f->name == name) return f;
  auto *f = new listing_file_info();
  f->name = name;
  file_infos.push_back(f);
  return f;
}

// The last high-level file named: debugging directives name the same one
// statement after statement.
listing_file_info *last_hll_file = nullptr;

// Matches by prefix, so ".debug_info" counts as well as ".debug".
bool in_debug_section() {
  if (current_section == nullptr || current_section->name == nullptr) return false;
  return std::strncmp(current_section->name, ".debug", 6) == 0 || std::strncmp(current_section->name, ".line", 5) == 0;
}

// Draws a boundary in the output, so that bytes made before and after it sit in different frags
// and can belong to different lines. Nothing is done in the absolute section, or when the current
// frag is not the last of its chain.
void new_frag() {
  if (current_chain == nullptr || current_section == &jorb_abs_section || current_frag == nullptr) return;
  if (current_frag != current_chain->last) return;
  frag_close_as_fill(current_frag);
  frag_new(0);
}

}  // namespace

listing_line *listing_current_line() { return current; }

// Starts a record for the source line being assembled. A null TEXT stands for a line that can
// normally be fetched from its file when the listing is printed; any other TEXT is stored and
// printed as given.
void listing_begin_line(const char *text) {
  if (!listing_flags) return;
  if (current_section == &jorb_abs_section) return;
  // The previous line may itself have switched to a debug section after its record was made, so
  // its mark is brought up to date before the next line takes over.
  if ((listing_flags & LISTING_NODEBUG) && current != nullptr && in_debug_section()) current->debugging = true;
  const char *file;
  unsigned line;
  input_where(&file, &line);
  if (file == nullptr) return;
  std::string captured;
  bool has_text = false;
  if (text == nullptr) {
    // Several statements on one line share one record. This applies only without TEXT: lines
    // passed with their text each get a record, even at the same file and line.
    if (file == last_file && line == last_line) return;
    // Text that cannot be read again (standard input, a pipe) is kept now.
    if ((std::strcmp(file, "{standard input}") == 0 || (input_reading_file() && !input_file_rereadable())) &&
        input_pointer != nullptr) {
      const char *p = input_pointer - 1;
      bool quoted = false;
      // A newline inside quotes does not end the text, and control characters, tabs included, are
      // dropped. A string begun as "a on one line and closed as b" on the next is therefore kept
      // as "ab".
      while (p < buffer_limit && *p && (*p != '\n' || quoted)) {
        if (*p == '"') quoted = !quoted;
        if (static_cast<unsigned char>(*p) >= ' ') captured.push_back(*p);
        ++p;
      }
      has_text = true;
    }
  } else {
    captured = text;
    has_text = true;
  }
  last_file = file;
  last_line = line;
  // Closes off the bytes of the previous line while current still names that line.
  new_frag();
  auto *l = new listing_line();
  l->line = line;
  l->file = file_info(file);
  l->text = captured;
  l->has_text = has_text;
  l->debugging = (listing_flags & LISTING_NODEBUG) && in_debug_section();
  lines.push_back(l);
  current = l;
  // By now current is the new line, so whatever asks listing_current_line() while this frag is
  // made gets the right answer. The frag is then tied to the line explicitly and becomes the place
  // where hex_of starts looking.
  new_frag();
  if (current_frag != nullptr) current_frag->listing = l;
  l->frag = current_frag;
}

// Hands the bytes made so far for the current line back to the line before it. Needs at least two
// records, and touches only frags in the current chain.
void listing_move_to_previous_line() {
  if (!listing_flags || current == nullptr || lines.size() < 2) return;
  listing_line *prev = lines[lines.size() - 2];
  // Must come before the loop: it gives the bytes still to come a frag of their own, which is
  // claimed back for the current line once the older frags have been moved.
  new_frag();
  for (frag_record *f = current_chain->first; f != nullptr; f = f->next)
    if (f->listing == current) f->listing = prev;
  current_frag->listing = current;
}

// The boundaries on both sides keep the code made for one high-level line apart from that of its
// neighbours.
void listing_note_source_line(int line) {
  if (!listing_flags || current == nullptr) return;
  new_frag();
  current->hll_line = line;
  new_frag();
}

void listing_note_source_file(const char *name) {
  if (!listing_flags || current == nullptr) return;
  if (last_hll_file == nullptr || last_hll_file->name != name) last_hll_file = file_info(name);
  current->hll_file = last_hll_file;
  // The listing will read it: no output of the run may replace it.
  if ((listing_flags & LISTING_LISTING) && (listing_flags & LISTING_HLL) && !last_hll_file->noted_as_input) {
    last_hll_file->noted_as_input = true;
    // Done once per file, however often directives name it, and only if the high-level source will
    // really be printed.
    same_file_note_input(name);
  }
}

void listing_note_warning(const char *text) {
  if (current != nullptr) current->message = std::string("Warning:") + text;
}
void listing_note_error(const char *text) {
  if (current != nullptr) current->message = std::string("Error:") + text;
}

void listing_list(int mode) {
  if (!listing_flags || current == nullptr) return;
  switch (mode) {
    // Opposite requests on one line cancel out: list followed by nolist leaves EDICT_NONE, so the
    // nesting count in listing_listing does not move.
    case 0: current->edict = current->edict == EDICT_LIST ? EDICT_NONE : EDICT_NOLIST; break;
    case 1:
      current->edict =
          current->edict == EDICT_NOLIST || current->edict == EDICT_NOLIST_NEXT ? EDICT_NONE : EDICT_LIST;
      break;
    case 2: current->edict = EDICT_NOLIST_NEXT; break;
    default: msg_internal_abort("zask/listing", 1000, "listing_list");
  }
}

void listing_set_file_name(const char *name) { header_name = name; }
void listing_file_ended() {}

void s_eject_directive(int) {
  if (listing_flags && current) current->edict = EDICT_EJECT;
  expect_end_of_statement();
}
void s_lflags_directive(int) { skip_statement_silently(); }
void listing_list_directive(int on) {
  listing_list(on);
  expect_end_of_statement();
}
// Height and width, or the width alone if WIDTH_ONLY is set. A height of 0 turns pagination off,
// and one outside 0 to 1000 is warned about and treated as 0. Without a comma after the height,
// the width keeps its value.
void s_psize_directive(int width_only) {
  if (!width_only) {
    offsetT h = read_absolute_value();
    if (h < 0 || h > 1000) {
      msg_warning("strange paper height, set to no form");
      h = 0;
    }
    paper_height = static_cast<int>(h);
    skip_blank();
    if (*input_pointer != ',') {
      expect_end_of_statement();
      return;
    }
    ++input_pointer;
  }
  paper_width = static_cast<int>(read_absolute_value());
  expect_end_of_statement();
}
void s_nopage_directive(int) {
  paper_height = 0;
  expect_end_of_statement();
}
// The text is parsed whether or not a listing is wanted, since the statement has to be consumed
// either way. It takes effect only when listing_listing or page_check reaches the line.
void s_title_directive(int sub) {
  skip_blank();
  std::string text;
  if (*input_pointer == '"') {
    ++input_pointer;
    while (*input_pointer != '"' && input_pointer < buffer_limit) {
      if (*input_pointer == '\n') {
        // The newline is left unread, so the end-of-statement check below finds it.
        msg_error("new line in title");
        break;
      }
      text.push_back(*input_pointer++);
    }
    if (*input_pointer == '"') ++input_pointer;
  } else {
    while (!is_end_of_line(static_cast<unsigned char>(*input_pointer))) text.push_back(*input_pointer++);
  }
  if (listing_flags && current) {
    current->edict = sub ? EDICT_SBTTL : EDICT_TITLE;
    current->edict_arg = text;
  }
  expect_end_of_statement();
}

namespace {

listing_file_info *open_file = nullptr;

// The listing reads its files a second time, and only a regular file reads
// the same again: a pipe or a terminal would wait for a writer (the open
// itself, for a named pipe), a device like the zero one never ends.
FILE *open_for_rereading(const char *name) {
  const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  // The type is tested on the open descriptor and not on the name, so the file tested is the very
  // file that will be read. On success the stream owns the descriptor; otherwise it is closed
  // here.
  FILE *stream = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::fdopen(fd, "r") : nullptr;
  if (stream == nullptr) ::close(fd);
  return stream;
}

// Returns the next line of F, cut to WIDTH - 1 characters, and advances linenum. If another file
// is open, its offset is saved and it is closed first, so alternating between a source and a
// high-level file resumes each where it stopped.
std::string read_source_line(listing_file_info *f, int width) {
  if (f->at_end) return "";
  if (open_file != f) {
    if (open_file != nullptr && open_file->stream != nullptr) {
      open_file->position = std::ftell(open_file->stream);
      std::fclose(open_file->stream);
      open_file->stream = nullptr;
    }
    // Closed: a file that cannot be opened now leaves none open.
    open_file = nullptr;
    f->stream = open_for_rereading(f->name.c_str());
    if (f->stream == nullptr) {
      // A file that cannot be opened is marked as ended, which is what stops the loops in
      // listing_listing that wait for linenum to reach a target.
      f->at_end = true;
      return "";
    }
    std::fseek(f->stream, f->position, SEEK_SET);
    open_file = f;
  }
  std::string s;
  int c;
  while ((c = std::getc(f->stream)) != EOF && c != '\n') {
    if (c == '\r') continue;
    // Characters beyond the width are read and thrown away, so the next call starts at the next
    // line and not in the middle of this one.
    if (static_cast<int>(s.size()) < width - 1) s.push_back(static_cast<char>(c));
  }
  if (c == EOF) {
    f->at_end = true;
    // The read that meets the end still counts as a line. With a width of 80, the dots are added
    // to a text of up to 76 characters and left out from 77 on.
    if (width - 1 - static_cast<int>(s.size()) >= 3) s += "...";
  }
  ++f->linenum;
  return s;
}

// A form feed comes before every page except the first.
void print_header() {
  ++page;
  if (page > 1) std::fputc('\f', out);
  std::fprintf(out, "%s %s \t\t\tpage %d\n", "ZASK LISTING", header_name.c_str(), page);
  std::fprintf(out, "%s\n", title.c_str());
  std::fprintf(out, "%s\n", subtitle.c_str());
  on_page = 3;
  eject = false;
}

// Starts a page when one was requested or the current one is full. With a height of 60, the three
// header lines and 57 emitted lines fill a page, and the next header follows at once.
void page_check(std::size_t index) {
  if (paper_height == 0) return;
  if (eject || on_page >= paper_height) {
    bool got_t = false, got_s = false;
    // Looks ahead over ten records, so a title given just after the page break already appears in
    // this page's header. The first title and the first subtitle found win.
    for (std::size_t i = index; i < lines.size() && i < index + 10; ++i) {
      if (!got_t && lines[i]->edict == EDICT_TITLE) {
        title = lines[i]->edict_arg;
        got_t = true;
      }
      if (!got_s && lines[i]->edict == EDICT_SBTTL) {
        subtitle = lines[i]->edict_arg;
        got_s = true;
      }
    }
    print_header();
  }
}

void emit(std::size_t index, const std::string &text) {
  std::fputs(text.c_str(), out);
  ++on_page;
  page_check(index);
}

// Collects the bytes of a line as hex digits. ADDRESS becomes that of the first frag holding any
// bytes, or stays all ones if there are none, which print_line takes as a line without data.
std::string hex_of(std::size_t index, addressT *address) {
  listing_line *l = lines[index];
  std::string hex;
  // Enough digits for the first row and its continuation rows, at nine columns per group of four
  // bytes. With both widths 1 and four continuation lines, the limit is (1 + 4) * 9 + 17 = 62
  // digits.
  std::size_t max = static_cast<std::size_t>((listing_lhs_width + listing_lhs_width2 * listing_cont_lines) * 9 + 17);
  *address = ~static_cast<addressT>(0);
  frag_record *f = l->frag;
  bool found = false;
  // The starting frag may belong to the previous line after listing_move_to_previous_line, so the
  // search goes forward to the first frag that is this line's own.
  for (; f != nullptr; f = f->next) {
    if (f->listing == l) {
      found = true;
      break;
    }
    if (found) break;
  }
  for (; f != nullptr && f->listing == l && hex.size() < max; f = f->next) {
    if (*address == ~static_cast<addressT>(0) && (f->fixed_size > 0 || (f->offset > 0 && f->variable_size > 0)))
      *address = f->address;
    char b[3];
    for (offsetT i = 0; i < f->fixed_size && hex.size() < max; ++i) {
      // The cast matters where char is signed: a negative value would print as eight digits and be
      // cut to fit the buffer.
      std::snprintf(b, sizeof b, "%02X", static_cast<unsigned char>(f->contents()[i]));
      hex += b;
    }
    // A repeated fill may stand for more bytes than a count can hold (the
    // frags of a run that failed before its sections were sized); only its
    // first few are shown.
    if (f->offset > 0 && f->variable_size > 0) {
      std::uint64_t repeated;
      if (__builtin_mul_overflow(static_cast<std::uint64_t>(f->offset), static_cast<std::uint64_t>(f->variable_size),
                                 &repeated))
        repeated = ~std::uint64_t(0);
      const auto pattern = static_cast<std::uint64_t>(f->variable_size);
      // The pattern lies right after the fixed bytes and is repeated offset times. A pattern of 90
      // 00 with an offset of 3 gives six bytes, 900090009000.
      for (std::uint64_t r = 0; r < repeated && hex.size() < max; ++r) {
        std::snprintf(b, sizeof b, "%02X", static_cast<unsigned char>(f->contents()[f->fixed_size + r % pattern]));
        hex += b;
      }
    }
  }
  return hex;
}

void print_line(std::size_t index, int number, const std::string &text, addressT address, const std::string &hex) {
  listing_line *l = lines[index];
  char buf[64];
  int lhs = listing_lhs_width * 9;
  if (address == ~static_cast<addressT>(0)) {
    std::snprintf(buf, sizeof buf, "% 4d     ", number);
    std::string s = buf;
    s.append(static_cast<std::size_t>(lhs), ' ');
    emit(index, s + "\t" + text + "\n");
    return;
  }
  // Once errors were counted, question marks take the place of the address; the bytes are still
  // shown.
  if (msg_error_count() > 0)
    std::snprintf(buf, sizeof buf, "% 4d ???? ", number);
  else
    std::snprintf(buf, sizeof buf, "% 4d %04lx ", number, static_cast<unsigned long>(address));
  std::string s = buf;
  std::size_t pos = 0;
  std::string data;
  int bytes = 0;
  // Takes two digits per byte, with a blank after every fourth byte. With a width of 1 there are
  // nine columns, which hold four bytes and their blank; the rest goes to the continuation rows.
  while (pos < hex.size() && static_cast<int>(data.size()) + 2 <= lhs) {
    data += hex.substr(pos, 2);
    pos += 2;
    if (++bytes % 4 == 0) data += ' ';
  }
  while (static_cast<int>(data.size()) < lhs) data += ' ';
  s += data;
  emit(index, s + "\t" + text + "\n");
  if (!l->message.empty()) emit(index, "****  " + l->message + "\n");
  for (int c = 0; c < listing_cont_lines && pos < hex.size(); ++c) {
    std::snprintf(buf, sizeof buf, "% 4d      ", number);
    std::string cont = buf;
    std::string d;
    int b = 0;
    // One column less than whole groups, since no blank follows the last group of a continuation
    // row. Bytes left after the last permitted row are not printed.
    int width = listing_lhs_width2 * 9 - 1;
    while (pos < hex.size() && static_cast<int>(d.size()) + 2 <= width) {
      d += hex.substr(pos, 2);
      pos += 2;
      if (++b % 4 == 0 && static_cast<int>(d.size()) < width) d += ' ';
    }
    emit(index, cont + d + "\n");
  }
}

// Only the start of the word is compared, so a longer directive beginning with one of these words
// matches too.
bool is_debugging_text(const std::string &t) {
  std::size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  if (i >= t.size() || t[i] != '.') return false;
  static const char *words[] = {"def", "val", "scl", "line", "endef", "ln", "type", "size", "dim", "tag", "stabs", "stabn"};
  for (const char *w : words)
    if (t.compare(i + 1, std::strlen(w), w) == 0) return true;
  return false;
}

// Walks the records in order and pulls source lines from their files to keep pace. The count in
// shown lets nolist and list nest: lines are printed only while it is above 0. Index 0 is the
// dummy head, so the walk starts at 1.
void listing_listing() {
  int width = std::min(listing_rhs_width, paper_width);
  eject = true;
  page_check(1);
  int shown = 1;
  listing_file_info *hll = nullptr;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    listing_line *l = lines[i];
    int target_line = static_cast<int>(l->line);
    switch (l->edict) {
      case EDICT_LIST: --target_line; break;
      case EDICT_NOLIST: --shown; break;
      case EDICT_NOLIST_NEXT:
        if (shown == 0) --target_line;
        break;
      case EDICT_TITLE: title = l->edict_arg; break;
      case EDICT_SBTTL: subtitle = l->edict_arg; break;
      default: break;
    }
    while (shown <= 0 && l->file->linenum < target_line && !l->file->at_end) read_source_line(l->file, width);
    if (l->edict == EDICT_LIST || (l->edict == EDICT_NOLIST_NEXT && shown == 0)) {
      ++target_line;
      ++shown;
    }
    if (shown > 0) {
      // Stays in force for later lines that give only a line number.
      if (l->hll_file != nullptr) hll = l->hll_file;
      if ((listing_flags & LISTING_HLL) && hll != nullptr && l->hll_line > 0) {
        while (hll->linenum < l->hll_line && !hll->at_end) {
          std::string text = read_source_line(hll, width);
          char number[16];
          std::snprintf(number, sizeof number, "%4u:", static_cast<unsigned>(hll->linenum));
          std::string name = hll->name;
          if (name.size() < 13) name.append(13 - name.size(), ' ');
          emit(i, number + name + " **** " + text + "\n");
        }
      }
      addressT address;
      std::string hex = hex_of(i, &address);
      bool nodebug = listing_flags & LISTING_NODEBUG;
      if (l->has_text) {
        if (!(nodebug && (l->debugging || is_debugging_text(l->text))))
          print_line(i, l->file->linenum ? l->file->linenum : static_cast<int>(l->line), l->text, address, hex);
      } else {
        // Source lines without a record of their own, such as comments, are printed on the way
        // without data. Only the target line carries the address and bytes. If the file has
        // already been read that far, nothing is printed.
        while (l->file->linenum < target_line && !l->file->at_end) {
          std::string text = read_source_line(l->file, width);
          bool last = l->file->linenum == target_line;
          if (nodebug && (l->debugging || is_debugging_text(text))) continue;
          if (last)
            print_line(i, l->file->linenum, text, address, hex);
          else
            print_line(i, l->file->linenum, text, ~static_cast<addressT>(0), "");
        }
      }
      if (l->edict == EDICT_EJECT) eject = true;
    }
    // Ends the single-line display: this line was printed, and the following ones are hidden until
    // a list edict.
    if (l->edict == EDICT_NOLIST_NEXT && shown == 1) shown = 0;
  }
}

// TEXT right-aligned in WIDTH columns, as "%*s" prints it.
std::string right_aligned(const std::string &text, std::size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

void listing_symbols() {
  eject = true;
  // An index past the last record leaves the look-ahead nothing to scan, so the titles stay as the
  // listing left them.
  page_check(lines.size());
  bool any = false;
  for (asm_symbol *s = symbol_chain_head; s != nullptr; s = s->next) {
    asection *sec = symbol_section_of(s);
    const char *name = symbol_name_of(s);
    if (name == nullptr || *name == 0 || symbol_is_section_symbol(s)) continue;
    if (!(section_is_normal(sec) || sec == &jorb_abs_section)) continue;
    if (!any) {
      emit(lines.size(), "DEFINED SYMBOLS\n");
      any = true;
    }
    char value[40];
    // A constant 8 in a frag at address 0x100 gives 0x108. For a resolved symbol, a nonzero value
    // in bsym takes precedence over this sum.
    valueT v = s->value.op == op_constant ? static_cast<valueT>(s->value.add_number) : 0;
    if (s->frag) v += s->frag->address;
    if (s->flags & SYMF_RESOLVED) v = s->bsym->value ? s->bsym->value : v;
    if (target->address_64bit)
      msg_format_value64(value, v);
    else
      std::snprintf(value, sizeof value, "%08lx", static_cast<unsigned long>(v & 0xffffffff));
    // Each entry whole, however long its file, section or symbol name.
    std::string entry;
    if (s->frag != nullptr && s->frag->listing != nullptr) {
      char line[16];
      std::snprintf(line, sizeof line, "%-5u", s->frag->listing->line);
      entry = right_aligned(s->frag->listing->file->name, 20) + ":" + line + "  " + sec->name;
    } else {
      entry = right_aligned(sec->name, 33);
    }
    emit(lines.size(), entry + ":" + value + " " + name + "\n");
  }
  if (!any) emit(lines.size(), "NO DEFINED SYMBOLS\n");
  emit(lines.size(), "\n");
  bool undefined = false;
  for (asm_symbol *s = symbol_chain_head; s != nullptr; s = s->next) {
    const char *name = symbol_name_of(s);
    if (name == nullptr || *name == 0 || symbol_section_of(s) != &jorb_und_section) continue;
    if (!undefined) {
      emit(lines.size(), "UNDEFINED SYMBOLS\n");
      undefined = true;
    }
    emit(lines.size(), std::string(name) + "\n");
  }
  if (!undefined) emit(lines.size(), "NO UNDEFINED SYMBOLS\n");
}

}  // namespace

void listing_write_file(const char *name) {
  if (!listing_flags) return;
  out = stdout;
  int slot = -1;
  if (name != nullptr) {
    out = safe_output_fopen(name, &slot);
    if (out == nullptr) {
      // The listing still appears, but the run has failed.
      msg_error("can't open list file: %s", std::strerror(errno));
      out = stdout;
    }
  }
  if (listing_flags & LISTING_NOFORM) paper_height = 0;
  // The dummy head line.
  lines.insert(lines.begin(), new listing_line());
  if (listing_flags & LISTING_LISTING) listing_listing();
  if (listing_flags & LISTING_SYMBOLS) listing_symbols();
  if (out != stdout) {
    if (!safe_output_fclose(out, slot)) msg_error("error closing list file: %s", std::strerror(errno));
  } else if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    msg_error("error closing list file: %s", std::strerror(errno));
  }
  out = stdout;
  if (open_file != nullptr && open_file->stream != nullptr) std::fclose(open_file->stream);
  std::fflush(stdout);
}

void listing_reset() {
  for (listing_line *l : lines) delete l;
  lines.clear();
  for (listing_file_info *f : file_infos) {
    if (f->stream != nullptr) std::fclose(f->stream);
    delete f;
  }
  file_infos.clear();
  // These pointed into the records just deleted, and must be null before another run compares or
  // follows them.
  open_file = nullptr;
  last_hll_file = nullptr;
  current = nullptr;
  last_file = nullptr;
  last_line = 65535;
  header_name.clear();
  title.clear();
  subtitle.clear();
  page = on_page = 0;
  eject = false;
  paper_width = 200;
  paper_height = 60;
  out = stdout;
}

}  // namespace zask
