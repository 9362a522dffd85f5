// The copier's two option languages, their usage texts, symbol-name files,
// and the per-invocation loops of the copy and strip modes.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>

#include "libtesk/optparse.h"
#include "libtesk/same-file.h"
#include "libtesk/xmalloc.h"
#include "morvane/copier.h"
#include "morvane/object-tools.h"
#include "morvane/tools.h"

// Reads the command lines of the copy and strip modes into one shared settings object and runs the
// copies they ask for. copier_main picks the mode; each run function first takes in all its
// options, then checks combinations that depend on more than one of them, and only then touches
// the output. Per-section requests are gathered into one rule per section name, which the copy is
// expected to mark as used so that idle address changes can be reported afterwards. Success
// travels through the global copier_status, and an output is put in place only while that is zero.
copier_settings copier;
// Zero means no failure so far. The run functions read it after copier_copy_file to choose between
// finishing and abandoning the output, and it is also the value they return.
int copier_status = 0;

namespace {

// "%08lx%08lx" of an address: sixteen digits whatever the address width.
std::string hex16(jorb_vma value) {
  // Widening first makes the shift by 32 valid even if jorb_vma is only 32 bits wide. Printing two
  // halves keeps the format right where unsigned long has 32 bits: 0x1234 gives 0000000000001234.
  const auto wide = static_cast<std::uint64_t>(value);
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%08lx%08lx", static_cast<unsigned long>(wide >> 32),
                static_cast<unsigned long>(wide & 0xffffffff));
  return buffer;
}

// One line of a usage text: the option column from the third character and
// the help text from column 36, on the next line when the column is wider.
void usage_line(std::FILE *stream, const char *option, const char *help) {
  // The option "-p --preserve-dates" has 19 characters, so the line is 21 long and is padded to
  // 35. The 40 characters of the --change-start row make 42, so its help goes to a new line.
  std::string line = "  ";
  line += option;
  // A line of exactly 35 characters already counts as too wide, because the help would then touch
  // the option with no space between them.
  if (line.size() < 35)
    line.resize(35, ' ');
  else
    line += "\n" + std::string(35, ' ');
  line += tool_text(help);
  line += '\n';
  std::fputs(line.c_str(), stream);
}

// A null option is not an end mark. It stands for a line that copier_show_usage prints by itself,
// at that place in the table.
struct usage_row {
  const char *option;
  const char *help;
};

// Rows are printed in this order. Those without a short letter start with three spaces, or two and
// a brace, so that the long names line up with rows such as "-I --input-target". Parsing does not
// use this table, so a new option also needs an entry in copy_options and a case in copier_run.
const usage_row copy_usage_rows[] = {
    {"-I --input-target <jorbname>", "Assume input file is in format <jorbname>"},
    {"-O --output-target <jorbname>", "Create an output file in format <jorbname>"},
    {"-B --binary-architecture <arch>", "Set arch of output file, when input is binary"},
    {"-F --target <jorbname>", "Set both input and output format to <jorbname>"},
    {"   --debugging", "Convert debugging information, if possible"},
    {"-p --preserve-dates", "Copy modified/access timestamps to the output"},
    {"-j --only-section <name>", "Only copy section <name> into the output"},
    {"-R --remove-section <name>", "Remove section <name> from the output"},
    {"-S --strip-all", "Remove all symbol and relocation information"},
    {"-g --strip-debug", "Remove all debugging symbols"},
    {"   --strip-unneeded", "Remove all symbols not needed by relocations"},
    {"-N --strip-symbol <name>", "Do not copy symbol <name>"},
    {"-K --keep-symbol <name>", "Only copy symbol <name>"},
    {"-L --localize-symbol <name>", "Force symbol <name> to be marked as a local"},
    {"-G --keep-global-symbol <name>", "Localize all symbols except <name>"},
    {"-W --weaken-symbol <name>", "Force symbol <name> to be marked as a weak"},
    {"   --weaken", "Force all global symbols to be marked as weak"},
    {"-x --discard-all", "Remove all non-global symbols"},
    {"-X --discard-locals", "Remove any compiler-generated symbols"},
    {"-i --interleave <number>", "Only copy one out of every <number> bytes"},
    {"-b --byte <num>", "Select byte <num> in every interleaved block"},
    {"   --gap-fill <val>", "Fill gaps between sections with <val>"},
    {"   --pad-to <addr>", "Pad the last section up to address <addr>"},
    {"   --set-start <addr>", "Set the start address to <addr>"},
    {"  {--change-start|--adjust-start} <incr>", "Add <incr> to the start address"},
    {"  {--change-addresses|--adjust-vma} <incr>", "Add <incr> to LMA, VMA and start addresses"},
    {"  {--change-section-address|--adjust-section-vma} <name>{=|+|-}<val>",
     "Change LMA and VMA of section <name> by <val>"},
    {"   --change-section-lma <name>{=|+|-}<val>", "Change the LMA of section <name> by <val>"},
    {"   --change-section-vma <name>{=|+|-}<val>", "Change the VMA of section <name> by <val>"},
    {"  {--[no-]change-warnings|--[no-]adjust-warnings}", "Warn if a named section does not exist"},
    {"   --set-section-flags <name>=<flags>", "Set section <name>'s properties to <flags>"},
    {"   --add-section <name>=<file>", "Add section <name> found in <file> to output"},
    {nullptr, nullptr},  // the rename line, laid out apart
    {"   --change-leading-char", "Force output format's leading character style"},
    {"   --remove-leading-char", "Remove leading character from global symbols"},
    {"   --redefine-sym <old>=<new>", "Redefine symbol name <old> to <new>"},
    {"   --srec-len <number>", "Restrict the length of generated Srecords"},
    {"   --srec-forceS3", "Restrict the type of generated Srecords to S3"},
    {"   --strip-symbols <file>", "-N for all symbols listed in <file>"},
    {"   --keep-symbols <file>", "-K for all symbols listed in <file>"},
    {"   --localize-symbols <file>", "-L for all symbols listed in <file>"},
    {"   --keep-global-symbols <file>", "-G for all symbols listed in <file>"},
    {"   --weaken-symbols <file>", "-W for all symbols listed in <file>"},
    {"   --alt-machine-code <index>", "Use alternate machine code for output"},
    {"   --prefix-symbols <prefix>", "Add <prefix> to start of every symbol name"},
    {"   --prefix-sections <prefix>", "Add <prefix> to start of every section name"},
    {"   --prefix-alloc-sections <prefix>", "Add <prefix> to start of every allocatable"},
    {"-v --verbose", "List all object files modified"},
    {"-V --version", "Display this program's version number"},
    {"-h --help", "Display this output"},
    {"   --info", "List object formats & architectures supported"},
};

// Every row here must have text in both columns: strip_show_usage passes each one straight to
// usage_line, which appends the option to a string and cannot take a null pointer.
const usage_row strip_usage_rows[] = {
    {"-I --input-target=<jorbname>", "Assume input file is in format <jorbname>"},
    {"-O --output-target=<jorbname>", "Create an output file in format <jorbname>"},
    {"-F --target=<jorbname>", "Set both input and output format to <jorbname>"},
    {"-p --preserve-dates", "Copy modified/access timestamps to the output"},
    {"-R --remove-section=<name>", "Remove section <name> from the output"},
    {"-s --strip-all", "Remove all symbol and relocation information"},
    {"-g -S -d --strip-debug", "Remove all debugging symbols"},
    {"   --strip-unneeded", "Remove all symbols not needed by relocations"},
    {"-N --strip-symbol=<name>", "Do not copy symbol <name>"},
    {"-K --keep-symbol=<name>", "Only copy symbol <name>"},
    {"-x --discard-all", "Remove all non-global symbols"},
    {"-X --discard-locals", "Remove any compiler-generated symbols"},
    {"-v --verbose", "List all object files modified"},
    {"-V --version", "Display this program's version number"},
    {"-h --help", "Display this output"},
    {"   --info", "List object formats & architectures supported"},
    {"-o <file>", "Place stripped output into <file>"},
};

// Shared end of both usage texts. Because it never returns, the help cases of the option switches
// need no break and cannot run on into the error case below them.
[[noreturn]] void usage_end(std::FILE *stream, int status) {
  tool_print_target_names(tool_program_name, stream);
  // The report address belongs to requested help only. Usage printed because of a bad command line
  // has a nonzero status and leaves it out.
  if (status == 0) std::fprintf(stream, tool_text("Report bugs to %s\n"), tool_bug_report_address);
  std::fflush(stream);
  libtesk::xexit(status);
}

}  // namespace

void copier_show_usage(std::FILE *stream, int status) {
  std::fprintf(stream, tool_text("Usage: %s [option(s)] in-file [out-file]\n"), tool_program_name);
  std::fputs(tool_text(" Copies a binary file, possibly transforming it in the process\n"), stream);
  std::fputs(tool_text(" The options are:\n"), stream);
  for (const usage_row &row : copy_usage_rows) {
    // The rename line does not go through usage_line: its help follows the option after a single
    // space instead of starting at column 36. The loop then carries on with the rows after the
    // placeholder.
    if (row.option == nullptr) {
      std::fprintf(stream, "  %s %s\n", "   --rename-section <old>=<new>[,<flags>]",
                   tool_text("Rename section <old> to <new>"));
      continue;
    }
    usage_line(stream, row.option, row.help);
    // The help of this row takes two lines, and the second is added here, indented by 37 spaces.
    // The row is recognised by its exact text, so changing the option string in the table without
    // changing it here would drop the continuation.
    if (std::strcmp(row.option, "   --prefix-alloc-sections <prefix>") == 0)
      std::fprintf(stream, "%*s%s\n", 37, "", tool_text("section name"));
  }
  usage_end(stream, status);
}

void strip_show_usage(std::FILE *stream, int status) {
  std::fprintf(stream, tool_text("Usage: %s <option(s)> in-file(s)\n"), tool_program_name);
  std::fputs(tool_text(" Removes symbols and sections from files\n"), stream);
  std::fputs(tool_text(" The options are:\n"), stream);
  for (const usage_row &row : strip_usage_rows) usage_line(stream, row.option, row.help);
  usage_end(stream, status);
}

// ---------------------------------------------------------------------------
// Building the settings.

flagword copier_parse_section_flags(const char *text) {
  struct flag_word {
    const char *word;
    flagword flag;
  };
  // The order of the entries matters, since a word may be shortened and the first entry it fits is
  // taken. "r" means readonly and "ro" means rom; "co" means code, while "con" is needed for
  // contents.
  static const flag_word words[] = {
      {"alloc", SEC_ALLOC},       {"load", SEC_LOAD},   {"noload", SEC_NEVER_LOAD}, {"readonly", SEC_READONLY},
      {"debug", SEC_DEBUGGING},   {"code", SEC_CODE},   {"data", SEC_DATA},         {"rom", SEC_ROM},
      {"share", SEC_SHARED},      {"contents", SEC_HAS_CONTENTS},
  };
  flagword result = 0;
  const char *word = text;
  while (true) {
    // Each round handles the text up to the next comma or the end. For "alloc,code" the first word
    // has length 5, the second starts after the comma and has length 4, and the result is
    // SEC_ALLOC | SEC_CODE.
    const char *comma = std::strchr(word, ',');
    const std::size_t length = comma != nullptr ? static_cast<std::size_t>(comma - word) : std::strlen(word);
    const flag_word *match = nullptr;
    // The comparison ignores case and covers only the length of the given word, so "ALL" finds
    // alloc. A word longer than the entry cannot match: "shared" is not accepted for share.
    for (const flag_word &w : words)
      if (strncasecmp(w.word, word, length) == 0 && std::strlen(w.word) >= length) {
        match = &w;
        break;
      }
    if (match == nullptr) {
      const std::string bad(word, length);
      tool_warn(tool_text("unrecognized section flag `%s'"), bad.c_str());
      // This list is written out by hand and has to be kept in step with the table. The code below
      // dereferences match, so it depends on tool_fail not returning.
      tool_fail(tool_text("supported flags: %s"), "alloc, load, noload, readonly, debug, code, data, rom, share, contents");
    }
    result |= match->flag;
    if (comma == nullptr) break;
    word = comma + 1;
  }
  return result;
}

// The list file reader passes a pointer into a temporary string, so the list has to hold its own
// text and not the pointer.
void copier_add_symbol_name(const char *name, copier_name_list &list) { list.names.insert(name); }

void copier_read_symbol_list_file(const char *path, copier_name_list &list) {
  struct stat st;
  if (stat(path, &st) != 0) tool_fail(tool_text("cannot stat: %s: %s"), path, std::strerror(errno));
  // Noted before the size is tested, so an empty list file is recorded as an input as well.
  same_file_note_input(path);
  // An empty file is a valid list with no names. Without this return the read below would yield 0
  // bytes and be reported as a failure.
  if (st.st_size == 0) return;
  std::FILE *f = std::fopen(path, "r");
  if (f == nullptr) tool_fail(tool_text("cannot open: %s: %s"), path, std::strerror(errno));
  const auto size = static_cast<std::size_t>(st.st_size);
  // The two extra bytes hold a closing newline and a terminator. For the 8 bytes "foo\r\nbar" the
  // buffer has 10, with the newline at index 8 and the zero at index 9, so the scans below need no
  // separate bounds check.
  std::string text(size + 2, '\0');
  const std::size_t got = std::fread(text.data(), 1, size, f);
  // The stream's error state must be read before fclose, after which f may no longer be used. A
  // short read by itself is not an error; only an empty one or a reported error is.
  const bool failed = got == 0 || std::ferror(f);
  std::fclose(f);
  if (failed) tool_fail(tool_text("%s: fread failed"), path);
  // The file may have shrunk since its size was read; what was read counts.
  text[got] = '\n';
  // The added newline ends a last line that has none. If the file already ended in one, it only
  // makes an extra blank line, which adds no name. A zero byte inside the file ends the scan
  // there.
  text[got + 1] = '\0';

  const char *p = text.c_str();
  int line_number = 1;
  while (*p != '\0') {
    const char *line = p;
    while (*p != '\0' && *p != '\n' && *p != '\r') p++;
    const char *line_end = p;
    // A line may end in \n, \r, \n\r or \r\n, and each pair counts as one ending, which keeps the
    // line numbers in warnings right. Two equal characters, as in \n\n, are two endings with an
    // empty line between them.
    if (*p == '\n') {
      p++;
      if (*p == '\r') p++;
    } else if (*p == '\r') {
      p++;
      if (*p == '\n') p++;
    }
    // A # starts a comment wherever it stands, even directly after a name: "foo#bar" gives the
    // name foo. Everything below stops at useful_end and so never looks into the comment.
    const char *useful_end = line;
    while (useful_end < line_end && *useful_end != '#') useful_end++;

    const char *name = line;
    while (name < useful_end && (*name == ' ' || *name == '\t')) name++;
    const char *name_end = name;
    while (name_end < useful_end && *name_end != ' ' && *name_end != '\t') name_end++;
    // Only one name per line is taken. For "foo bar # x" the name is foo, and bar draws one
    // warning; the loop stops at the first stray character so that a line is not reported twice.
    for (const char *rest = name_end; rest < useful_end; rest++)
      if (*rest != ' ' && *rest != '\t') {
        tool_warn(tool_text("Ignoring rubbish found on line %d of %s"), line_number, path);
        break;
      }
    // Blank lines and lines holding only a comment leave name_end equal to name and add nothing. A
    // line with rubbish after its name still adds the name.
    if (name_end > name) copier_add_symbol_name(std::string(name, name_end).c_str(), list);
    line_number++;
  }
}

// Gives the single rule for a section name, so that several options naming the same section add to
// one record. With create false an unknown name yields null; with create true the result is never
// null.
section_rule *copier_find_section_rule(const char *name, bool create) {
  auto found = copier.rules_by_name.find(name);
  if (found != copier.rules_by_name.end()) return found->second;
  if (!create) return nullptr;
  // The map keeps the address of the new element, so section_rules must be a container that does
  // not move its elements when more are appended.
  section_rule &rule = copier.section_rules.emplace_back();
  rule.name = name;
  copier.rules_by_name.emplace(rule.name, &rule);
  return &rule;
}

void copier_add_redefinition(const char *old_name, const char *new_name) {
  // The first node, in command-line order, that clashes decides the message.
  const auto old_clash = copier.redefined_old.find(old_name);
  const auto new_clash = copier.redefined_new.find(new_name);
  // The current count is larger than every stored index and so serves as "no clash". That lets the
  // two positions be compared directly below.
  const std::size_t none = copier.redefinitions.size();
  const std::size_t at_old = old_clash != copier.redefined_old.end() ? old_clash->second : none;
  const std::size_t at_new = new_clash != copier.redefined_new.end() ? new_clash->second : none;
  // With a=b and c=d already given, a=d clashes at 0 for the old name and at 1 for the new one, so
  // the old name is reported. For c=b the positions are 1 and 0, and the new name is reported
  // instead.
  if (at_old != none && at_old <= at_new)
    tool_fail(tool_text("%s: Multiple redefinition of symbol \"%s\""), "--redefine-sym", old_name);
  if (at_new != none)
    tool_fail(tool_text("%s: Symbol \"%s\" is target of more than one redefinition"), "--redefine-sym", new_name);
  // The index is taken before the append, so that both maps point at the record being added. The
  // three containers must be changed together, or later clash checks would look at the wrong
  // record.
  const std::size_t index = copier.redefinitions.size();
  copier.redefinitions.push_back({old_name, new_name});
  copier.redefined_old.emplace(old_name, index);
  copier.redefined_new.emplace(new_name, index);
}

void copier_add_section_rename(const char *old_name, const char *new_name, long long flags) {
  auto found = copier.renames.find(old_name);
  // Repeating a rename exactly is harmless and ignored. Any difference fails, including in the
  // flags: .text=.code followed by .text=.code,alloc is refused, because the first carries -1 and
  // the second real flags.
  if (found != copier.renames.end()) {
    if (found->second.new_name == new_name && found->second.flags == flags) return;
    tool_fail(tool_text("Multiple renames of section %s"), old_name);
  }
  copier.renames.emplace(old_name, section_rename{old_name, new_name, flags});
}

namespace {

[[noreturn]] void bad_format(const char *option) { tool_fail(tool_text("bad format for %s"), option); }

void add_section_option(const char *argument) {
  // The split is at the first equals sign, so the file name may contain further ones but the
  // section name may not.
  const char *equals = std::strchr(argument, '=');
  if (equals == nullptr) bad_format("--add-section");
  added_section added;
  added.name.assign(argument, equals);
  added.filename = equals + 1;
  const char *file = added.filename.c_str();
  struct stat st;
  if (stat(file, &st) != 0) tool_fail(tool_text("cannot stat: %s: %s"), file, std::strerror(errno));
  same_file_note_input(file);
  std::FILE *f = std::fopen(file, "rb");
  if (f == nullptr) tool_fail(tool_text("cannot open: %s: %s"), file, std::strerror(errno));
  added.contents.resize(static_cast<std::size_t>(st.st_size));
  // The whole file is read now, while options are still being parsed, so a missing or unreadable
  // file stops the run before any output is begun. An empty file ends in the same failure as a
  // read error, since got is then 0.
  const std::size_t got = added.contents.empty() ? 0 : std::fread(added.contents.data(), 1, added.contents.size(), f);
  const bool failed = got == 0 || std::ferror(f);
  std::fclose(f);
  if (failed) tool_fail(tool_text("%s: fread failed"), file);
  // If the file shrank after stat, the unread tail is cut off, so that contents and size describe
  // the same bytes.
  added.contents.resize(got);
  added.size = static_cast<jorb_size_type>(got);
  copier.added_sections.push_back(std::move(added));
}

// NAME{=|+|-}VALUE for the section address options.
void section_change_option(const char *argument, const char *option, bool vma, bool lma) {
  // The signs are tried in turn over the whole argument, not by position. An equals sign wins even
  // after a minus, so .note-a=0x10 names the section .note-a; in .note-a+4 the plus wins in the
  // same way.
  const char *separator = std::strchr(argument, '=');
  if (separator == nullptr) separator = std::strchr(argument, '+');
  if (separator == nullptr) separator = std::strchr(argument, '-');
  if (separator == nullptr) bad_format(option);
  const std::string name(argument, separator);
  // The rule may already exist from another option, and only its address fields are touched here.
  // A later change of the same address replaces the earlier one; the two are not added up.
  section_rule *rule = copier_find_section_rule(name.c_str(), true);
  jorb_vma value = tool_parse_address(separator + 1, option);
  copier_change_kind kind = CHANGE_MODIFY;
  if (*separator == '=')
    kind = CHANGE_SET;
  else if (*separator == '-')
    value = static_cast<jorb_vma>(0) - value;
  if (vma) {
    rule->change_vma = kind;
    rule->vma_val = value;
  }
  if (lma) {
    rule->change_lma = kind;
    rule->lma_val = value;
  }
}

void rename_section_option(const char *argument) {
  const char *equals = std::strchr(argument, '=');
  // An argument that starts with the equals sign has no old name and is refused, just as an empty
  // new name is further down.
  if (equals == nullptr || equals == argument) bad_format("--rename-section");
  const std::string old_name(argument, equals);
  const char *new_start = equals + 1;
  const char *comma = std::strchr(new_start, ',');
  // -1 stands for no flags given and is stored in the rename as it is. For .text=.code,alloc,code
  // the new name is .code and the flags become SEC_ALLOC | SEC_CODE.
  long long flags = -1;
  std::string new_name;
  if (comma != nullptr) {
    new_name.assign(new_start, comma);
    flags = copier_parse_section_flags(comma + 1);
  } else {
    new_name = new_start;
  }
  if (new_name.empty()) bad_format("--rename-section");
  copier_add_section_rename(old_name.c_str(), new_name.c_str(), flags);
}

void set_section_flags_option(const char *argument) {
  const char *equals = std::strchr(argument, '=');
  if (equals == nullptr) bad_format("--set-section-flags");
  const std::string name(argument, equals);
  section_rule *rule = copier_find_section_rule(name.c_str(), true);
  // The separate mark tells a rule with flags given from one without, whatever the flags value is.
  // Naming the section again replaces its flags and does not combine them.
  rule->set_flags = true;
  rule->flags = copier_parse_section_flags(equals + 1);
}

void redefine_option(const char *argument) {
  const char *equals = std::strchr(argument, '=');
  if (equals == nullptr) bad_format("--redefine-sym");
  const std::string old_name(argument, equals);
  copier_add_redefinition(old_name.c_str(), equals + 1);
}

void only_section_option(const char *name) {
  section_rule *rule = copier_find_section_rule(name, true);
  // Copying and removing the same section contradict each other. This test catches -R before -j,
  // and the one in remove_section_option catches the other order.
  if (rule->remove) tool_fail(tool_text("%s both copied and removed"), name);
  rule->copy = true;
  copier.sections_copied = true;
}

void remove_section_option(const char *name, bool check) {
  section_rule *rule = copier_find_section_rule(name, true);
  // Strip mode has no option that sets copy on a rule, so strip_run passes check as false.
  if (check && rule->copy) tool_fail(tool_text("%s both copied and removed"), name);
  rule->remove = true;
  copier.sections_removed = true;
}

// The gap-fill byte: the low eight bits of the value, with a warning when
// more were given.
void gap_fill_option(const char *argument) {
  const jorb_vma value = tool_parse_address(argument, "--gap-fill");
  copier.gap_fill = static_cast<jorb_byte>(value);
  copier.gap_fill_set = true;
  // Comparing the stored byte with the full value shows whether bits were lost. For 0x1ff the byte
  // is 0xff, the two differ, and the warning shows 0x00000000000001ff and 0xff.
  if (copier.gap_fill != value)
    tool_warn(tool_text("Warning: truncating gap-fill from 0x%s to 0x%x"), hex16(value).c_str(),
              static_cast<unsigned>(copier.gap_fill));
}

// Codes for options with no short letter. They start at 150, above the ASCII letters the same
// switch handles ('x' is 120), so no long option can be taken for a short one. The strip table
// uses some of them too.
enum long_only_option {
  OPTION_ADD_SECTION = 150,
  OPTION_CHANGE_ADDRESSES,
  OPTION_CHANGE_LEADING_CHAR,
  OPTION_CHANGE_START,
  OPTION_CHANGE_SECTION_ADDRESS,
  OPTION_CHANGE_SECTION_LMA,
  OPTION_CHANGE_SECTION_VMA,
  OPTION_CHANGE_WARNINGS,
  OPTION_DEBUGGING,
  OPTION_GAP_FILL,
  OPTION_NO_CHANGE_WARNINGS,
  OPTION_PAD_TO,
  OPTION_REMOVE_LEADING_CHAR,
  OPTION_SET_SECTION_FLAGS,
  OPTION_SET_START,
  OPTION_STRIP_UNNEEDED,
  OPTION_WEAKEN,
  OPTION_REDEFINE_SYM,
  OPTION_SREC_LEN,
  OPTION_SREC_FORCES3,
  OPTION_STRIP_SYMBOLS,
  OPTION_KEEP_SYMBOLS,
  OPTION_LOCALIZE_SYMBOLS,
  OPTION_KEEP_GLOBAL_SYMBOLS,
  OPTION_WEAKEN_SYMBOLS,
  OPTION_RENAME_SECTION,
  OPTION_ALT_MACH_CODE,
  OPTION_PREFIX_SYMBOLS,
  OPTION_PREFIX_SECTIONS,
  OPTION_PREFIX_ALLOC_SECTIONS,
  OPTION_FORMATS_INFO,
};

constexpr int no_arg = OPTPARSE_NO_ARGUMENT;
constexpr int req_arg = OPTPARSE_REQUIRED_ARGUMENT;

// The null third column makes the parser return the fourth value as its result. Several spellings
// share one code, such as the adjust- and change- names, and so reach the same case. The parser is
// given no length, so the all-null entry must stay last.
const long_option copy_options[] = {
    {"add-section", req_arg, nullptr, OPTION_ADD_SECTION},
    {"adjust-start", req_arg, nullptr, OPTION_CHANGE_START},
    {"adjust-vma", req_arg, nullptr, OPTION_CHANGE_ADDRESSES},
    {"adjust-section-vma", req_arg, nullptr, OPTION_CHANGE_SECTION_ADDRESS},
    {"adjust-warnings", no_arg, nullptr, OPTION_CHANGE_WARNINGS},
    {"alt-machine-code", req_arg, nullptr, OPTION_ALT_MACH_CODE},
    {"binary-architecture", req_arg, nullptr, 'B'},
    {"byte", req_arg, nullptr, 'b'},
    {"change-addresses", req_arg, nullptr, OPTION_CHANGE_ADDRESSES},
    {"change-leading-char", no_arg, nullptr, OPTION_CHANGE_LEADING_CHAR},
    {"change-section-address", req_arg, nullptr, OPTION_CHANGE_SECTION_ADDRESS},
    {"change-section-lma", req_arg, nullptr, OPTION_CHANGE_SECTION_LMA},
    {"change-section-vma", req_arg, nullptr, OPTION_CHANGE_SECTION_VMA},
    {"change-start", req_arg, nullptr, OPTION_CHANGE_START},
    {"change-warnings", no_arg, nullptr, OPTION_CHANGE_WARNINGS},
    {"debugging", no_arg, nullptr, OPTION_DEBUGGING},
    {"discard-all", no_arg, nullptr, 'x'},
    {"discard-locals", no_arg, nullptr, 'X'},
    {"format", req_arg, nullptr, 'F'},
    {"gap-fill", req_arg, nullptr, OPTION_GAP_FILL},
    {"help", no_arg, nullptr, 'h'},
    {"info", no_arg, nullptr, OPTION_FORMATS_INFO},
    {"input-format", req_arg, nullptr, 'I'},
    {"input-target", req_arg, nullptr, 'I'},
    {"interleave", req_arg, nullptr, 'i'},
    {"keep-global-symbol", req_arg, nullptr, 'G'},
    {"keep-global-symbols", req_arg, nullptr, OPTION_KEEP_GLOBAL_SYMBOLS},
    {"keep-symbol", req_arg, nullptr, 'K'},
    {"keep-symbols", req_arg, nullptr, OPTION_KEEP_SYMBOLS},
    {"localize-symbol", req_arg, nullptr, 'L'},
    {"localize-symbols", req_arg, nullptr, OPTION_LOCALIZE_SYMBOLS},
    {"no-adjust-warnings", no_arg, nullptr, OPTION_NO_CHANGE_WARNINGS},
    {"no-change-warnings", no_arg, nullptr, OPTION_NO_CHANGE_WARNINGS},
    {"only-section", req_arg, nullptr, 'j'},
    {"output-format", req_arg, nullptr, 'O'},
    {"output-target", req_arg, nullptr, 'O'},
    {"pad-to", req_arg, nullptr, OPTION_PAD_TO},
    {"prefix-symbols", req_arg, nullptr, OPTION_PREFIX_SYMBOLS},
    {"prefix-sections", req_arg, nullptr, OPTION_PREFIX_SECTIONS},
    {"prefix-alloc-sections", req_arg, nullptr, OPTION_PREFIX_ALLOC_SECTIONS},
    {"preserve-dates", no_arg, nullptr, 'p'},
    {"redefine-sym", req_arg, nullptr, OPTION_REDEFINE_SYM},
    {"remove-leading-char", no_arg, nullptr, OPTION_REMOVE_LEADING_CHAR},
    {"remove-section", req_arg, nullptr, 'R'},
    {"rename-section", req_arg, nullptr, OPTION_RENAME_SECTION},
    {"set-section-flags", req_arg, nullptr, OPTION_SET_SECTION_FLAGS},
    {"set-start", req_arg, nullptr, OPTION_SET_START},
    {"srec-len", req_arg, nullptr, OPTION_SREC_LEN},
    {"srec-forceS3", no_arg, nullptr, OPTION_SREC_FORCES3},
    {"strip-all", no_arg, nullptr, 'S'},
    {"strip-debug", no_arg, nullptr, 'g'},
    {"strip-unneeded", no_arg, nullptr, OPTION_STRIP_UNNEEDED},
    {"strip-symbol", req_arg, nullptr, 'N'},
    {"strip-symbols", req_arg, nullptr, OPTION_STRIP_SYMBOLS},
    {"target", req_arg, nullptr, 'F'},
    {"verbose", no_arg, nullptr, 'v'},
    {"version", no_arg, nullptr, 'V'},
    {"weaken", no_arg, nullptr, OPTION_WEAKEN},
    {"weaken-symbol", req_arg, nullptr, 'W'},
    {"weaken-symbols", req_arg, nullptr, OPTION_WEAKEN_SYMBOLS},
    {nullptr, 0, nullptr, 0},
};
// The count includes the closing null entry. Adding or removing an option means changing this
// number too.
static_assert(sizeof copy_options / sizeof copy_options[0] == 61);

// Letters do not mean the same in the two modes. Here 's' strips everything and 'S' only debugging
// symbols, while in copy_options 'S' strips everything and 'g' is the debugging one.
const long_option strip_options[] = {
    {"discard-all", no_arg, nullptr, 'x'},
    {"discard-locals", no_arg, nullptr, 'X'},
    {"format", req_arg, nullptr, 'F'},
    {"help", no_arg, nullptr, 'h'},
    {"info", no_arg, nullptr, OPTION_FORMATS_INFO},
    {"input-format", req_arg, nullptr, 'I'},
    {"input-target", req_arg, nullptr, 'I'},
    {"keep-symbol", req_arg, nullptr, 'K'},
    {"output-format", req_arg, nullptr, 'O'},
    {"output-target", req_arg, nullptr, 'O'},
    {"output-file", req_arg, nullptr, 'o'},
    {"preserve-dates", no_arg, nullptr, 'p'},
    {"remove-section", req_arg, nullptr, 'R'},
    {"strip-all", no_arg, nullptr, 's'},
    {"strip-debug", no_arg, nullptr, 'S'},
    {"strip-unneeded", no_arg, nullptr, OPTION_STRIP_UNNEEDED},
    {"strip-symbol", req_arg, nullptr, 'N'},
    {"target", req_arg, nullptr, 'F'},
    {"verbose", no_arg, nullptr, 'v'},
    {"version", no_arg, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};
static_assert(sizeof strip_options / sizeof strip_options[0] == 21);

// The decimal integer of an option argument, as the runtime reads it.
int decimal_argument(const char *text) { return std::atoi(text); }

// With change warnings on: each change of a rule no section used.
void warn_unused_changes() {
  // Goes from the newest rule to the oldest, so warnings come in the reverse of the order in which
  // the sections were first named.
  for (auto it = copier.section_rules.rbegin(); it != copier.section_rules.rend(); ++it) {
    const section_rule *rule = &*it;
    if (rule->used) continue;
    // An address change made for both kinds gives two warnings, one under each option name. Any
    // change that is not a plain set is shown with a plus, so a decrease appears as its wrapped
    // value.
    if (rule->change_vma != CHANGE_IGNORE)
      tool_warn(tool_text("%s %s%c0x%s never used"), "--change-section-vma", rule->name.c_str(),
                rule->change_vma == CHANGE_SET ? '=' : '+', hex16(rule->vma_val).c_str());
    if (rule->change_lma != CHANGE_IGNORE)
      tool_warn(tool_text("%s %s%c0x%s never used"), "--change-section-lma", rule->name.c_str(),
                rule->change_lma == CHANGE_SET ? '=' : '+', hex16(rule->lma_val).c_str());
  }
}

}  // namespace

int copier_run(int argc, char **argv) {
  const char *input_target = nullptr;
  const char *output_target = nullptr;
  bool show_version = false;
  bool formats_info = false;
  int c;
  // Options take effect from left to right, and for single-valued settings the last one wins. In
  // this mode the short letters s and d take an argument and name the input and output formats; in
  // strip mode they choose what to strip.
  while ((c = optparse_long(argc, argv, "b:B:i:I:j:K:N:s:O:d:F:L:G:R:SpgxXHhVvW:", copy_options, nullptr)) != -1) {
    const char *arg = optparse_arg;
    switch (c) {
      case 'b':
        copier.copy_byte = decimal_argument(arg);
        // Only the lower bound can be tested here. The upper one depends on the interleave, which
        // may be given later on the command line, so it waits until the loop is done.
        if (copier.copy_byte < 0) tool_fail(tool_text("byte number must be non-negative"));
        break;
      case 'B': copier.binary_architecture = arg; break;
      case 'i':
        copier.interleave = decimal_argument(arg);
        if (copier.interleave < 1) tool_fail(tool_text("interleave must be positive"));
        break;
      case 'I':
      case 's': input_target = arg; break;
      case 'O':
      case 'd': output_target = arg; break;
      // Sets both formats, and a later -I or -O replaces just its own half. "-F a -O b" reads a
      // and writes b, while "-O b -F a" uses a for both.
      case 'F': input_target = output_target = arg; break;
      case 'j': only_section_option(arg); break;
      case 'R': remove_section_option(arg, true); break;
      case 'S': copier.strip_level = STRIP_ALL; break;
      case 'g': copier.strip_level = STRIP_DEBUG; break;
      case OPTION_STRIP_UNNEEDED: copier.strip_level = STRIP_UNNEEDED; break;
      case 'K': copier_add_symbol_name(arg, copier.keep_names); break;
      case 'N': copier_add_symbol_name(arg, copier.strip_names); break;
      case 'L': copier_add_symbol_name(arg, copier.localize_names); break;
      case 'G': copier_add_symbol_name(arg, copier.keep_global_names); break;
      case 'W': copier_add_symbol_name(arg, copier.weaken_names); break;
      case 'p': copier.preserve_dates = true; break;
      case 'x': copier.local_discard = LOCALS_ALL; break;
      case 'X': copier.local_discard = LOCALS_START_L; break;
      case 'v': copier.verbose = true; break;
      case 'V': show_version = true; break;
      case OPTION_FORMATS_INFO: formats_info = true; break;
      case OPTION_WEAKEN: copier.weaken_all = true; break;
      case OPTION_ADD_SECTION: add_section_option(arg); break;
      case OPTION_CHANGE_START: copier.change_start = tool_parse_address(arg, "--change-start"); break;
      case OPTION_CHANGE_SECTION_ADDRESS:
        section_change_option(arg, "--change-section-address", true, true);
        break;
      case OPTION_CHANGE_SECTION_LMA: section_change_option(arg, "--change-section-lma", false, true); break;
      case OPTION_CHANGE_SECTION_VMA: section_change_option(arg, "--change-section-vma", true, false); break;
      case OPTION_CHANGE_ADDRESSES:
        copier.change_section_address = tool_parse_address(arg, "--change-addresses");
        // Assigned, not added, so order counts. After --change-addresses 0x100 --change-start 0x20
        // sections move by 0x100 but the start address by 0x20; with the options the other way
        // round both move by 0x100.
        copier.change_start = copier.change_section_address;
        break;
      case OPTION_CHANGE_WARNINGS: copier.change_warn = true; break;
      case OPTION_NO_CHANGE_WARNINGS: copier.change_warn = false; break;
      case OPTION_CHANGE_LEADING_CHAR: copier.change_leading_char = true; break;
      case OPTION_REMOVE_LEADING_CHAR: copier.remove_leading_char = true; break;
      case OPTION_DEBUGGING: copier.convert_debugging = true; break;
      case OPTION_GAP_FILL: gap_fill_option(arg); break;
      case OPTION_PAD_TO:
        copier.pad_to = tool_parse_address(arg, "--pad-to");
        copier.pad_to_set = true;
        break;
      case OPTION_REDEFINE_SYM: redefine_option(arg); break;
      case OPTION_SET_SECTION_FLAGS: set_section_flags_option(arg); break;
      case OPTION_RENAME_SECTION: rename_section_option(arg); break;
      case OPTION_SET_START:
        copier.set_start = tool_parse_address(arg, "--set-start");
        copier.set_start_set = true;
        break;
      case OPTION_SREC_LEN: Chunk = static_cast<unsigned int>(tool_parse_address(arg, "--srec-len")); break;
      case OPTION_SREC_FORCES3: S3Forced = true; break;
      case OPTION_STRIP_SYMBOLS: copier_read_symbol_list_file(arg, copier.strip_names); break;
      case OPTION_KEEP_SYMBOLS: copier_read_symbol_list_file(arg, copier.keep_names); break;
      case OPTION_LOCALIZE_SYMBOLS: copier_read_symbol_list_file(arg, copier.localize_names); break;
      case OPTION_KEEP_GLOBAL_SYMBOLS: copier_read_symbol_list_file(arg, copier.keep_global_names); break;
      case OPTION_WEAKEN_SYMBOLS: copier_read_symbol_list_file(arg, copier.weaken_names); break;
      case OPTION_ALT_MACH_CODE:
        copier.use_alt_mach_code = decimal_argument(arg);
        if (copier.use_alt_mach_code <= 0) tool_fail(tool_text("alternate machine code index must be positive"));
        break;
      case OPTION_PREFIX_SYMBOLS: copier.prefix_symbols_string = arg; break;
      case OPTION_PREFIX_SECTIONS: copier.prefix_sections_string = arg; break;
      case OPTION_PREFIX_ALLOC_SECTIONS: copier.prefix_alloc_sections_string = arg; break;
      case 'h':
      case 'H': copier_show_usage(stdout, 0);
      // Also reached for whatever the parser returns for an option it does not know, which ends
      // the run with status 1.
      default: copier_show_usage(stderr, 1);

    }
  }

  // Handled before the file names are looked at, so --info works without any. It also takes
  // precedence over --version.
  if (formats_info) {
    tool_print_format_info();
    return 0;
  }
  if (show_version) tool_show_version("tansel");
  // With an interleave of 4 the valid byte numbers are 0 to 3, so "-b 3 -i 4" passes and "-b 4 -i
  // 4" fails.
  if (copier.copy_byte >= copier.interleave) tool_fail(tool_text("byte number must be less than interleave"));
  // One or two file names are allowed. With optparse_ind at 1, an argc of 3 means two names and
  // passes, while an argc of 4 means three and shows the usage.
  if (optparse_ind == argc || optparse_ind + 2 < argc) copier_show_usage(stderr, 1);

  const char *input_filename = argv[optparse_ind];
  const char *output_filename = optparse_ind + 1 < argc ? argv[optparse_ind + 1] : nullptr;

  // The default applies only if neither a strip nor a discard option was given. With -x or -X
  // alone the level stays STRIP_UNDEF, so the copy can tell that case from a plain copy.
  if (copier.strip_level == STRIP_UNDEF && copier.local_discard == LOCALS_UNDEF) copier.strip_level = STRIP_NONE;
  // An output format that was not given follows the input format. If neither was given, both stay
  // null and the choice is left to copier_copy_file.
  if (output_target == nullptr) output_target = input_target;

  if (copier.binary_architecture != nullptr) {
    // The architecture is used only when the input format was named explicitly as binary.
    // Otherwise the option is reported as ignored and the copy still goes ahead.
    if (input_target != nullptr && std::strcmp(input_target, "binary") == 0) {
      const jorb_arch_info *arch = jorb_scan_arch(copier.binary_architecture);
      if (arch == nullptr) tool_fail(tool_text("architecture %s unknown"), copier.binary_architecture);
      jorb_external_binary_architecture = arch->arch;
    } else {
      tool_warn(tool_text("Warning: input target 'binary' required for binary architecture parameter."));
      tool_warn(tool_text(" Argument %s ignored"), copier.binary_architecture);
    }
  }

  struct stat input_status;
  // The times must be taken before the copy, because an in-place result replaces the input and its
  // old times with it. input_status is filled only when dates are kept, and it is passed on below
  // under the same condition.
  if (copier.preserve_dates && stat(input_filename, &input_status) != 0)
    tool_fail(tool_text("Cannot stat: %s: %s"), input_filename, std::strerror(errno));

  // Without an output name the result replaces the input.  Either way it is
  // written beside its destination and renamed over it only when complete,
  // so the input is never opened for writing while it is read.
  copier_output output = copier_begin_output(output_filename != nullptr ? output_filename : input_filename,
                                             output_filename == nullptr);
  try {
    copier_copy_file(input_filename, output, input_target, output_target);
  } catch (const libtesk::exit_request &) {
    copier_abandon_output(output);
    throw;
  }
  // The outcome of the copy is read from the global status. Finishing can fail as well, and that
  // must also reach the exit status.
  if (copier_status == 0) {
    if (!copier_finish_output(output, copier.preserve_dates ? &input_status : nullptr)) copier_status = 1;
  } else {
    copier_abandon_output(output);
  }

  // Has to come after the copy, since before it no rule could have been marked as used. It also
  // runs when the copy has failed.
  if (copier.change_warn) warn_unused_changes();
  return copier_status;
}

int strip_run(int argc, char **argv) {
  const char *input_target = nullptr;
  const char *output_target = nullptr;
  const char *output_file = nullptr;
  bool show_version = false;
  bool formats_info = false;
  int c;
  while ((c = optparse_long(argc, argv, "I:O:F:K:N:R:o:sSpdgxXHhVv", strip_options, nullptr)) != -1) {
    const char *arg = optparse_arg;
    switch (c) {
      case 'I': input_target = arg; break;
      case 'O': output_target = arg; break;
      case 'F': input_target = output_target = arg; break;
      case 'R': remove_section_option(arg, false); break;
      case 's': copier.strip_level = STRIP_ALL; break;
      case 'S':
      // In this mode all three letters mean debugging symbols only, and --strip-debug arrives here
      // as 'S'.
      case 'g':
      case 'd': copier.strip_level = STRIP_DEBUG; break;
      case OPTION_STRIP_UNNEEDED: copier.strip_level = STRIP_UNNEEDED; break;
      case 'K': copier_add_symbol_name(arg, copier.keep_names); break;
      case 'N': copier_add_symbol_name(arg, copier.strip_names); break;
      case 'o': output_file = arg; break;
      case 'p': copier.preserve_dates = true; break;
      case 'x': copier.local_discard = LOCALS_ALL; break;
      case 'X': copier.local_discard = LOCALS_START_L; break;
      case 'v': copier.verbose = true; break;
      case 'V': show_version = true; break;
      case OPTION_FORMATS_INFO: formats_info = true; break;
      case 'h':
      case 'H': strip_show_usage(stdout, 0);
      default: strip_show_usage(stderr, 1);
    }
  }

  if (formats_info) {
    tool_print_format_info();
    return 0;
  }
  if (show_version) tool_show_version("strip");
  // Strip removes everything unless told otherwise. Naming symbols with -N counts as telling it,
  // but -K or -R alone does not: "-R .comment file" still strips all symbols as well.
  if (copier.strip_level == STRIP_UNDEF && copier.local_discard == LOCALS_UNDEF && copier.strip_names.empty())
    copier.strip_level = STRIP_ALL;
  if (output_target == nullptr) output_target = input_target;
  const int files = argc - optparse_ind;
  // One -o name cannot serve several inputs, since each result would replace the one before it.
  if (files == 0 || (output_file != nullptr && files > 1)) strip_show_usage(stderr, 1);

  for (int i = optparse_ind; i < argc; i++) {
    const char *file = argv[i];
    struct stat status;
    // Without its old times the file could not be given them back, so it is skipped before any
    // output is begun, and the loop goes on to the next file.
    if (copier.preserve_dates && stat(file, &status) != 0) {
      tool_warn(tool_text("%s: cannot stat: %s"), file, std::strerror(errno));
      continue;
    }
    // The status is cleared so that it speaks for this file alone; otherwise one failure would
    // cause every later result to be abandoned. If the first file fails with 1 and the second
    // succeeds, the second is put in place and the saved 1 is then restored, so the run still
    // returns 1.
    const int earlier_status = copier_status;
    copier_status = 0;
    copier_output output = copier_begin_output(output_file != nullptr ? output_file : file, output_file == nullptr);
    copier_copy_file(file, output, input_target, output_target);
    if (copier_status == 0) {
      if (!copier_finish_output(output, copier.preserve_dates ? &status : nullptr)) copier_status = 1;
    } else {
      // Nothing was put in place: the file, and a -o file, stay as they were.
      copier_abandon_output(output);
    }
    // A failure of this file stays as it is; only a success gives way to the earlier status.
    if (copier_status == 0) copier_status = earlier_status;
  }
  return copier_status;
}

// Both choices are set to undefined before parsing, because the run functions pick their defaults
// by testing whether an option changed them. Only a strip_mode_setting of exactly 1 selects strip
// mode; every other value means copy.
int copier_main(int argc, char **argv) {
  copier.strip_level = STRIP_UNDEF;
  copier.local_discard = LOCALS_UNDEF;
  return strip_mode_setting == 1 ? strip_run(argc, argv) : copier_run(argc, argv);
}
