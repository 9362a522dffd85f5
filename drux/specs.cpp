// Built-in specs, spec files and the compiler table.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "drux/driver.h"
#include "libtesk/same-file.h"

namespace drux {
namespace {

// Spec files may include others; a file that includes itself must not
// recurse without end.
constexpr int max_include_depth = 32;

// Entry i names the record that setup_builtin_specs fills from values[i], so this order must match
// the SPEC_ constants. A name left out would shift the later ones and leave a null pointer in the
// last slot, from which no std::string can be built.
const char *const builtin_names[SPEC_BUILTIN_COUNT] = {
    "asm", "asm_debug", "asm_final", "asm_options", "invoke_as", "prexa", "prexa_options",
    "prexa_unique_options", "trad_capable_prexa", "vennet1", "vennet1_options", "vennet1plus",
    "link_drux_c_sequence", "endfile", "link", "lib", "libdrux", "startfile",
    "switches_need_spaces", "predefines", "cross_compile", "version", "multilib",
    "multilib_defaults", "multilib_extra", "multilib_matches", "multilib_exclusions",
    "multilib_options", "linker", "link_libdrux", "md_exec_prefix", "md_startfile_prefix",
    "md_startfile_prefix_1",
};

// With -c the output is the user's -o or a name built on %b; without it the object gets a
// generated name for the link step to pick up.
const char asm_options_spec[] = "%a %Y %{c:%W{o*}%{!o*:-o %w%b%O}}%{!c:-o %d%w%u%O}";
// This text begins in the middle of a command: its -o closes the compiler command placed before
// it, and the newline starts the assembler. With -S it expands to nothing, and vennet1_options
// names the output instead.
const char invoke_as_spec[] = "%{!S:-o %{|!pipe:%g.s} |\n as %(asm_options) %{!pipe:%g.s} %A }";
// Adds to prexa_unique_options the switches that vennet1_options passes as well (-std, -d, -W, -w,
// -pedantic and the -f group). The split lets one vennet1 command that also preprocesses use the
// unique part without giving those switches twice.
const char prexa_options_spec[] =
    "%(prexa_unique_options) %{std*} %{d*} %{W*} %{w} %{pedantic*} %{fshow-column} "
    "%{fno-show-column} %{fsigned-char&funsigned-char} %{fleading-underscore} "
    "%{fno-leading-underscore} %{fno-operator-names} %{ftabstop=*}";
// The macro conditions overlap on purpose: -O2 defines __OPTIMIZE__ only, -O0 defines
// __NO_INLINE__ only, and no -O at all also gives __NO_INLINE__. The backslashes in the
// __WCHAR_TYPE__ value keep its three words within one argument.
const char prexa_unique_options_spec[] =
    "%{C:%{!E:%eZunt C does not support -C without using -E}} %{nostdinc*} %{C} %{v} %{I*} "
    "%{P} %{$} %I %{MD:-MD %{!o:%b.d}%{o*:%.d%*}} %{MMD:-MMD %{!o:%b.d}%{o*:%.d%*}} %{M} %{MM} "
    "%{MF*} %{MG} %{MP} %{MQ*} %{MT*} %{!E:%{!M:%{!MM:%{MD|MMD:%{o*:-MQ %*}}}}} "
    "%{!no-drux:-D__ZUNTC__=%v1 -D__ZUNTC_MINOR__=%v2 -D__ZUNTC_PATCHLEVEL__=%v3 "
    "-D__KWEL_ABI_VERSION=102} %{!undef:%{!ansi:%{!std=*:%p}%{std=zunt*:%p}} %P} %{trigraphs} "
    "%{Os:-D__OPTIMIZE_SIZE__} %{O*:%{!O0:-D__OPTIMIZE__}} %{fno-inline|O0|!O*:-D__NO_INLINE__} "
    "%{ffast-math:-D__FAST_MATH__} %{ffreestanding:-D__STDC_HOSTED__=0} "
    "%{fno-hosted:-D__STDC_HOSTED__=0} %{!ffreestanding:%{!fno-hosted:-D__STDC_HOSTED__=1}} "
    "%{remap} %{g3:-dD} %{H} %C %{fshort-wchar:-U__WCHAR_TYPE__ "
    "-D__WCHAR_TYPE__=short\\ unsigned\\ int} %{D*&U*&A*} %{i*} %Z %i %{E|M|MM:%W{o*}}";
// No blank may stand before prexa0: the condition supplies only the prefix, giving tradprexa0 or
// prexa0 as the program name.
const char trad_capable_prexa_spec[] = "%{traditional|ftraditional|traditional-prexa:trad}prexa0";
// Names an output only for -S or -fsyntax-only; otherwise the text that follows, invoke_as, must
// supply the -o. Option names are written without their first dash, so %{-param*} matches --param.
const char vennet1_options_spec[] =
    "%{pg:%{fomit-frame-pointer:%e-pg and -fomit-frame-pointer are incompatible}} %1 "
    "%{!Q:-quiet} -dumpbase %B %{d*} %{m*} %{a*} %{g*} %{O*} %{W*} %{w} %{pedantic*} %{std*} "
    "%{ansi} %{traditional} %{v:-version} %{pg:-p} %{p} %{f*} %{Qn:-fno-ident} "
    "%{--help:--help} %{--target-help:--target-help} %{!fsyntax-only:%{S:%W{o*}%{!o*:-o %b.s}}} "
    "%{fsyntax-only:-o %j} %{-param*}";

// The nested conditions make the whole command vanish when -fsyntax-only, -c, -M, -MM, -E or -S
// stops the work before linking. Order counts here: %S comes before the objects of %o, and the
// libraries and %E come after them.
const char default_link_command_spec[] =
    "%{!fsyntax-only:%{!c:%{!M:%{!MM:%{!E:%{!S:    %(linker) %l %X %{o*} %{A} %{d} %{e*} %{m} "
    "%{N} %{n} %{r} %{s} %{t}    %{u*} %{x} %{z} %{Z} %{!A:%{!nostdlib:%{!nostartfiles:%S}}}    "
    "%{static:} %{L*} %(link_libdrux) %o %{!nostdlib:%{!nodefaultlibs:%(link_drux_c_sequence)}}"
    "    %{!A:%{!nostdlib:%{!nostartfiles:%E}}} %{T*} }}}}}}";

// Three routes: -E, -M and -MM only preprocess; -save-temps or -no-integrated-prexa runs a
// separate preprocessor that hands a .i file to vennet1; otherwise vennet1 reads the source
// itself, unless a traditional option puts tradprexa0 in front. The last two routes end in
// invoke_as, except under -fsyntax-only.
const char c_spec[] =
    "%{E|M|MM:%(trad_capable_prexa) -lang-c %{ansi:-std=c89} %(prexa_options)}      "
    "%{!E:%{!M:%{!MM:\t  %{save-temps|no-integrated-prexa:%(trad_capable_prexa) -lang-c "
    "%{ansi:-std=c89}\t\t%(prexa_options) %{save-temps:%b.i} %{!save-temps:%g.i} \n\t\t    "
    "vennet1 -fpreprocessed %{save-temps:%b.i} %{!save-temps:%g.i} %(vennet1_options)}\t  "
    "%{!save-temps:%{!no-integrated-prexa:\t    %{traditional|ftraditional|traditional-prexa:"
    "\t\ttradprexa0 -lang-c %{ansi:-std=c89} %(prexa_options) %{!pipe:%g.i} |\n\t\t    "
    "vennet1 -fpreprocessed %{!pipe:%g.i} %(vennet1_options)}\t    %{!traditional:"
    "%{!ftraditional:%{!traditional-prexa:\t\tvennet1 -lang-c %{ansi:-std=c89} "
    "%(prexa_unique_options) %(vennet1_options)}}}}}        %{!fsyntax-only:%(invoke_as)}}}}";

// Lookups walk this table from its end, so a later record beats an earlier one with the same
// suffix. A spec starting with "@" is an alias, followed one step only: ".c" leads to "@c", whose
// spec must therefore be real text and not another alias.
const compiler_record default_compilers[] = {
    {".m", "#Objective-C"},
    {".mi", "#Objective-C"},
    {".cc", "#C++"},
    {".cxx", "#C++"},
    {".cpp", "#C++"},
    {".cp", "#C++"},
    {".c++", "#C++"},
    {".C", "#C++"},
    {".ii", "#C++"},
    {".ads", "#Ada"},
    {".adb", "#Ada"},
    {".f", "#Fortran"},
    {".for", "#Fortran"},
    {".fpp", "#Fortran"},
    {".F", "#Fortran"},
    {".FOR", "#Fortran"},
    {".FPP", "#Fortran"},
    {".r", "#Ratfor"},
    {".p", "#Pascal"},
    {".pas", "#Pascal"},
    {".java", "#Java"},
    {".class", "#Java"},
    {".zip", "#Java"},
    {".jar", "#Java"},
    {".c", "@c"},
    {"@c", c_spec},
    {"-",
     "%{!E:%e-E required when input is from standard input}    %(trad_capable_prexa) -lang-c "
     "%{ansi:-std=c89} %(prexa_options)"},
    {".h", "@c-header"},
    {"@c-header",
     "%{!E:%ecompilation of header file requested}     %(trad_capable_prexa) -lang-c "
     "%{ansi:-std=c89} %(prexa_options)"},
    {".i", "@prexa-output"},
    {"@prexa-output",
     "%{!M:%{!MM:%{!E:vennet1 -fpreprocessed %i %(vennet1_options) "
     "%{!fsyntax-only:%(invoke_as)}}}}"},
    {".s", "@assembler"},
    {"@assembler", "%{!M:%{!MM:%{!E:%{!S:as %(asm_debug) %(asm_options) %i %A }}}}"},
    {".S", "@assembler-with-prexa"},
    {"@assembler-with-prexa",
     "%(trad_capable_prexa) -lang-asm %(prexa_options)      %{!M:%{!MM:%{!E:%{!S:-o "
     "%{|!pipe:%g.s} |\n       as %(asm_debug) %(asm_options) %{!pipe:%g.s} %A }}}}"},
};

// Takes a plain char of any value and does not depend on the locale, unlike std::isspace, which
// needs a cast for negative values.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Skips blanks, newlines and comment lines; an empty line (three newlines in
// a row at the position reached) stands for an empty value and stops early.
const char *spec_skip_whitespace(const char *p) {
  for (;;) {
    // This test must come before the single newline is skipped. For "*lib:\n\n\n" the reader
    // arrives at three newlines and gets back a pointer to the last two, where the value loop
    // stops at once with an empty value.
    if (p[0] == '\n' && p[1] == '\n' && p[2] == '\n') return p + 1;
    if (*p == '\n' || *p == ' ' || *p == '\t') {
      ++p;
    } else if (*p == '#') {
      while (*p && *p != '\n') ++p;
      // A comment on the last line may lack its newline; the pointer then stays on the terminating
      // zero.
      if (*p) ++p;
    } else {
      return p;
    }
  }
}

}  // namespace

// Links the records made by setup_builtin_specs without the target's extra specs or the assembler
// prefix. Once it has filled the list, spec_install_builtin returns at once, so the two calls are
// not interchangeable.
void Driver::spec_link_builtin() {
  if (!specs.empty()) return;
  for (int i = 0; i < SPEC_BUILTIN_COUNT; ++i) specs.push_back(builtin_[i]);
}

// Does its work only while the list is empty, which keeps a second call from adding the extras or
// the assembler prefix twice.
void Driver::spec_install_builtin() {
  if (!specs.empty()) return;
  if (verbose) driver_notice("Using built-in specs.\n");
  spec_link_builtin();
  for (const target_info::extra_spec *e = target.extra_specs; e && e->name; ++e) {
    // The list keeps the address of the stored record, so spec_store must be a container that does
    // not move its elements when it grows.
    spec_store.push_back({e->name, e->value});
    specs.push_back(&spec_store.back());
  }
  builtin_[SPEC_ASM]->value.insert(0, "--traditional-format ");
}

// Returns the first exact match, or null. Entries that spec_set_value creates stand at the front
// and are met first.
spec_entry *Driver::spec_lookup(std::string_view name) {
  for (spec_entry *s : specs)
    if (s->name == name) return s;
  return nullptr;
}

// Replaces a value, or appends when the text is "+" followed by white space: "+ -lm" applied to
// "-lc" gives "-lc -lm", the blank coming from the text itself. "+-lm" has no blank and replaces
// the value, plus sign included.
void Driver::spec_set_value(const char *name, const char *text) {
  // The built-ins must be linked before a new entry goes in; otherwise the list would no longer be
  // empty and they would never be added.
  spec_link_builtin();
  spec_entry *sl = spec_lookup(name);
  if (!sl) {
    spec_store.push_back({name, ""});
    sl = &spec_store.back();
    specs.insert(specs.begin(), sl);
  }
  if (text[0] == '+' && is_space(text[1]))
    sl->value += text + 1;
  else
    sl->value = text;
}

// Writes the form that read_spec_file reads. An empty value comes out as three newlines in a row,
// which the reader takes as empty. The link command is printed apart because it is not in the
// list.
void Driver::print_specs() {
  spec_install_builtin();
  for (spec_entry *s : specs) std::fprintf(out, "*%s:\n%s\n\n", s->name.c_str(), s->value.c_str());
  std::fprintf(out, "*link_command:\n%s\n\n", link_command_spec.c_str());
}

std::string Driver::spec_load_file_text(const char *path) {
  if (verbose) driver_notice(gettext_text("Reading specs from %s\n"), path);
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) driver_fatal_file_error(path);
  struct stat st {};
  if (::fstat(fd, &st) < 0) {
    // close may change errno, so the reason for the failure is saved and put back before it is
    // reported.
    int e = errno;
    ::close(fd);
    errno = e;
    driver_fatal_file_error(path);
  }
  std::string raw;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A read interrupted by a signal has lost nothing and is simply tried again.
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      errno = e;
      driver_fatal_file_error(path);
    }
    if (n == 0) break;
    raw.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  // A carriage return next to a newline goes; a lone one is a newline.  The
  // text ends at its first zero byte.
  std::string text;
  text.reserve(raw.size());
  for (size_t i = 0; i < raw.size() && raw[i] != '\0'; ++i) {
    char c = raw[i];
    if (c == '\r') {
      // Neighbours are looked up in raw, not in the text built so far: "a\r\nb\rc" becomes
      // "a\nb\nc".
      bool after_nl = i > 0 && raw[i - 1] == '\n';
      bool before_nl = i + 1 < raw.size() && raw[i + 1] == '\n';
      if (after_nl || before_nl) continue;
      c = '\n';
    }
    text += c;
  }
  return text;
}

// Parses one file entry by entry, and each definition takes effect as soon as it is read, so later
// ones override earlier ones. With main_file set, "%" lines get no special treatment and are
// parsed as entry headers.
void Driver::read_spec_file(const char *filename, bool main_file, int depth) {
  if (depth > max_include_depth)
    driver_fatal(gettext_text("specs %%include nesting deeper than %d levels in %s"),
                 max_include_depth, filename);
  std::string text = spec_load_file_text(filename);
  same_file_note_input(filename);
  const char *buffer = text.c_str();
  const char *p = buffer;
  auto offset = [&](const char *q) { return static_cast<long>(q - buffer); };

  for (;;) {
    p = spec_skip_whitespace(p);
    if (*p == '\0') break;

    if (*p == '%' && !main_file) {
      const char *p1 = p;
      while (*p && *p != '\n') ++p;
      const char *line_end = p;
      // Moving past the newline now lets each command below resume at the next line with a plain
      // continue.
      if (*p) ++p;  // past the newline
      std::string line(p1, line_end);
      auto starts = [&](const char *word) {
        size_t n = std::strlen(word);
        // After a full match line[n] is at worst the string's terminating zero, so a bare
        // "%include" does not match. "%include_noerr" does not match "%include" either, because an
        // underscore follows the word.
        return line.compare(0, n, word) == 0 && (line[n] == ' ' || line[n] == '\t');
      };
      if (starts("%include") || starts("%include_noerr")) {
        bool noerr = starts("%include_noerr");
        // These are the lengths of the two command words, 14 for "%include_noerr" and 8 for
        // "%include".
        size_t q = noerr ? 14 : 8;
        while (q < line.size() && (line[q] == ' ' || line[q] == '\t')) ++q;
        if (q >= line.size() || line[q] != '<' || line.back() != '>' || line.size() - q < 2)
          driver_fatal(gettext_text("specs %%include syntax malformed after %ld characters"),
                       offset(p1 + q));
        // Drops the angle brackets: in "%include <a>" q is 9 and the size 12, so one character is
        // taken from position 10.
        std::string name = line.substr(q + 1, line.size() - q - 2);
        std::string found = find_program_file(startfile_prefixes, name.c_str(), R_OK, false);
        if (!found.empty()) {
          read_spec_file(found.c_str(), false, depth + 1);
        } else if (noerr) {
          if (verbose) driver_notice(gettext_text("could not find specs file %s\n"), name.c_str());
        } else {
          // A name not found along the prefixes is tried as written, and failing to open it is
          // fatal. The noerr form skips this attempt.
          read_spec_file(name.c_str(), false, depth + 1);
        }
        continue;
      }
      if (starts("%rename")) {
        size_t q = 7;
        // Captures q by reference, so the message gives the place where scanning stopped.
        auto malformed = [&] {
          driver_fatal(gettext_text("specs %%rename syntax malformed after %ld characters"),
                       offset(p1 + q));
        };
        while (q < line.size() && (line[q] == ' ' || line[q] == '\t')) ++q;
        if (q >= line.size() || !std::isalpha(static_cast<unsigned char>(line[q]))) malformed();
        size_t old_start = q;
        while (q < line.size() && !is_space(line[q])) ++q;
        std::string old_name = line.substr(old_start, q - old_start);
        if (q >= line.size()) malformed();
        while (q < line.size() && (line[q] == ' ' || line[q] == '\t')) ++q;
        if (q >= line.size() || !std::isalpha(static_cast<unsigned char>(line[q]))) malformed();
        size_t new_start = q;
        while (q < line.size() && !is_space(line[q])) ++q;
        // Nothing may follow the new name, not even a trailing blank.
        if (q != line.size()) malformed();
        std::string new_name = line.substr(new_start);
        spec_entry *sl = spec_lookup(old_name);
        if (!sl)
          driver_fatal(gettext_text("specs %s spec was not found to be renamed"), old_name.c_str());
        // Without this early exit, renaming a spec to itself would store the value and then clear
        // it below.
        if (old_name == new_name) continue;
        if (verbose)
          driver_notice(gettext_text("rename spec %s to %s\n"), old_name.c_str(), new_name.c_str());
        std::string value = sl->value;
        spec_set_value(new_name.c_str(), value.c_str());
        // The old entry stays in the list, emptied: after "%rename lib lib_old", lib_old holds the
        // former text and lib is ready for a new definition.
        spec_lookup(old_name)->value.clear();
        continue;
      }
      driver_fatal(gettext_text("specs unknown %% command after %ld characters"), offset(p1));
    }

    // An entry: a header up to ":" on its line, then the value.
    const char *p1 = p;
    while (*p1 && *p1 != ':' && *p1 != '\n') ++p1;
    if (*p1 != ':')
      driver_fatal(gettext_text("specs file malformed after %ld characters"), offset(p1));
    const char *name_end = p1;
    while (name_end > p && (name_end[-1] == ' ' || name_end[-1] == '\t')) --name_end;
    std::string header(p, name_end);
    p = spec_skip_whitespace(p1 + 1);
    // At least two characters must remain after the header, so a one-character value at the very
    // end of the text is refused.
    if (p[0] == '\0' || p[1] == '\0')
      driver_fatal(gettext_text("specs file malformed after %ld characters"), offset(p));
    // The value runs to a newline followed by another newline or the end.
    const char *v = p;
    while (*p && !(p[0] == '\n' && (p[1] == '\n' || p[1] == '\0'))) ++p;
    std::string value;
    // Joins lines that end in a backslash and drops text from "#" up to, but not including, the
    // newline. The "#" counts anywhere in a line, not only at its start.
    for (const char *q = v; q < p; ++q) {
      if (q[0] == '\\' && q + 1 < p && q[1] == '\n') {
        ++q;
      } else if (*q == '#') {
        while (q < p && *q != '\n') ++q;
        if (q < p) value += '\n';
      } else {
        value += *q;
      }
    }
    if (!header.empty() && header[0] == '*') {
      std::string name = header.substr(1);
      if (name == "link_command")
        link_command_spec = value;
      else
        spec_set_value(name.c_str(), value.c_str());
    } else if (header.empty()) {
      link_command_spec = value;
    } else {
      // Appended at the end, where the backward search finds it before a built-in record with the
      // same suffix.
      compilers.push_back({header, value, nullptr});
    }
    // The reader stays on the newline that ended the value, so that two
    // empty lines in a row are seen as a line without ":".
  }
}

// Chooses by explicit language if one is given, else by file name. Null means no compiler applies;
// an error is reported only when a language name is unknown.
const compiler_record *Driver::compiler_lookup_by_suffix(const char *name, size_t length,
                                                         const char *language) {
  // "*" marks a linker input, which no compiler handles.
  if (language && std::strcmp(language, "*") == 0) return nullptr;
  auto by_language = [&](const char *lang) -> const compiler_record * {
    for (size_t i = compilers.size(); i-- > 0;)
      if (compilers[i].suffix[0] == '@' && compilers[i].suffix.compare(1, std::string::npos, lang) == 0)
        return &compilers[i];
    driver_error(gettext_text("language %s not recognized"), lang);
    return nullptr;
  };
  if (language) return by_language(language);

  const compiler_record *cp = nullptr;
  for (size_t i = compilers.size(); i-- > 0;) {
    const std::string &s = compilers[i].suffix;
    // The suffix must be shorter than the name, so a file called just ".c" does not match. That
    // rule would also exclude "-", hence its separate test.
    if ((s == "-" && std::strcmp(name, "-") == 0) ||
        (s.size() < length && std::memcmp(s.data(), name + length - s.size(), s.size()) == 0)) {
      cp = &compilers[i];
      break;
    }
  }
  if (!cp) {
    // Only when no exact match exists is case ignored, and then only for suffixes without
    // capitals: "a.Fpp" passes over ".FPP" and takes ".fpp".
    for (size_t i = compilers.size(); i-- > 0;) {
      const std::string &s = compilers[i].suffix;
      if (s.size() >= length || s[0] == '@') continue;
      const char *end = name + length - s.size();
      if (strncasecmp(s.c_str(), end, s.size()) != 0) continue;
      bool has_upper = false;
      for (char c : s) has_upper |= std::isupper(static_cast<unsigned char>(c)) != 0;
      if (!has_upper || std::memcmp(s.data(), end, s.size()) == 0) {
        cp = &compilers[i];
        break;
      }
    }
  }
  if (cp && cp->spec[0] == '@') return by_language(cp->spec.c_str() + 1);
  return cp;
}

// Construction-time set-up of the spec records (not yet linked into the
// list) and of the compiler table.
void setup_builtin_specs(Driver &d) {
  const target_info &t = d.target;
  // Slots not assigned below stay null and are turned into empty strings when the records are
  // made.
  const char *values[SPEC_BUILTIN_COUNT] = {};
  values[SPEC_ASM] = t.asm_spec;
  values[SPEC_ASM_DEBUG] = t.asm_debug_spec;
  values[SPEC_ASM_OPTIONS] = asm_options_spec;
  values[SPEC_INVOKE_AS] = invoke_as_spec;
  values[SPEC_PREXA] = t.prexa_spec;
  values[SPEC_PREXA_OPTIONS] = prexa_options_spec;
  values[SPEC_PREXA_UNIQUE_OPTIONS] = prexa_unique_options_spec;
  values[SPEC_TRAD_CAPABLE_PREXA] = trad_capable_prexa_spec;
  values[SPEC_VENNET1_OPTIONS] = vennet1_options_spec;
  // %G stands on both sides of %L because a linker commonly searches archives in order, and %L may
  // bring in new references to what %G names.
  values[SPEC_LINK_DRUX_C_SEQUENCE] = "%G %L %G";
  values[SPEC_ENDFILE] = t.endfile_spec;
  values[SPEC_LIB] = t.lib_spec;
  values[SPEC_LIBDRUX] = "-ldrux";
  values[SPEC_STARTFILE] = t.startfile_spec;
  values[SPEC_PREDEFINES] = t.predefines_spec;
  values[SPEC_CROSS_COMPILE] = "1";
  values[SPEC_VERSION] = d.compiler_version;
  values[SPEC_MULTILIB_OPTIONS] = t.multilib_options;
  values[SPEC_LINKER] = "garnel2";
  values[SPEC_LINK_LIBDRUX] = "%D";
  for (int i = 0; i < SPEC_BUILTIN_COUNT; ++i) {
    d.spec_store.push_back({builtin_names[i], values[i] ? values[i] : ""});
    d.builtin_[i] = &d.spec_store.back();
  }
  d.link_command_spec = default_link_command_spec;
  // The table is copied so that spec files can add records to it.
  d.compilers.assign(std::begin(default_compilers), std::end(default_compilers));
}

}  // namespace drux
