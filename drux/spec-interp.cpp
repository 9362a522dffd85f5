// The driver's spec language: text to argument words, the % escapes, conditional
// groups, switch liveness and temporary-file names.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "drux/driver.h"
#include "libtesk/tempfile.h"
#include "libtesk/xmalloc.h"

namespace drux {
namespace {

// The limit counts nested calls of spec_interpret, not only named specs: a brace body, an option
// body or a literal piece written by a helper takes a level while it runs.
constexpr int max_spec_depth = 200;

// "__x" and "_X" count as reserved, "_x" and "_" do not. An empty name is fine, since y[1] is read
// only after an underscore. The cast keeps a negative char out of isupper, which is undefined for
// such values.
bool is_reserved_macro(const char *y) {
  return y[0] == '_' && (y[1] == '_' || std::isupper(static_cast<unsigned char>(y[1])));
}

// The /dev/null of %j: usable when it exists, is no directory and can be written.
bool dev_null_usable() {
  struct stat st {};
  return ::stat("/dev/null", &st) == 0 && !S_ISDIR(st.st_mode) && ::access("/dev/null", W_OK) == 0;
}

}  // namespace

// ---- the current argument ----

const char *Driver::arg_finish() {
  // The terminator goes in before obstack_finish, which closes the growing object and fixes its
  // address. The next arg_add then starts a new object, so the returned pointer can sit in argbuf
  // while later text grows.
  obstack_1grow(&arg_arena_, '\0');
  return static_cast<const char *>(obstack_finish(&arg_arena_));
}

void Driver::arg_discard() {
  // Text still being grown belongs to no argument: drop it.
  if (obstack_object_size(&arg_arena_) != 0) obstack_free(&arg_arena_, const_cast<char *>(arg_finish()));
}

// A view has no terminator, so obstack_copy0 adds one. The copy goes to text_arena_ because
// arg_arena_ may hold a half-grown argument, and an obstack grows only one object at a time.
const char *Driver::keep(std::string_view text) {
  return static_cast<const char *>(obstack_copy0(&text_arena_, text.data(), text.size()));
}

// Only the pointers go. The characters stay in arg_arena_, which matters because outfiles may
// still point at an argument from a command that has already run.
void Driver::arg_clear() { argbuf.clear(); }

// The two flags ask for deletion in every case or only on failure. With both false, as for the
// names %o passes on, the argument is stored and nothing is recorded.
void Driver::arg_store(const char *arg, bool delete_always, bool delete_failure) {
  argbuf.push_back(arg);
  if (delete_always || delete_failure) temp_record_file(arg, delete_always, delete_failure);
}

// Turns the pending text into one argument and applies what %s, %d and %w asked of it. Without
// pending text it does nothing, so callers may use it at every separator. The three flags are left
// set here; the blank and newline cases of spec_interpret clear them.
void Driver::end_going_arg() {
  if (!arg_going) return;
  const char *string = arg_finish();
  // The lookup comes before the store, so argbuf, the deletion record and outfiles all get the
  // path that was found rather than the bare name.
  if (this_is_library_file) string = find_support_file(string);
  arg_store(string, delete_this_arg, this_is_output_file);
  // Remembers the output of the current input file so that a later %o can pass it on. An index
  // beyond the table is skipped.
  if (this_is_output_file && static_cast<size_t>(input_file_number) < outfiles.size())
    outfiles[input_file_number] = string;
  arg_going = false;
}

// ---- running a spec ----

int Driver::spec_run(const char *spec) {
  // State left by an earlier spec, such as one that stopped at %e in the middle of an argument,
  // must not leak into this one, so arguments, pending text, flags and the suffix replacement are
  // all reset first.
  arg_clear();
  arg_discard();
  arg_going = delete_this_arg = this_is_output_file = this_is_library_file = false;
  input_from_pipe = false;
  suffix_subst = nullptr;

  int value = spec_interpret(spec, false, nullptr);
  // Text still pending at the end is discarded, not made an argument.
  arg_discard();
  arg_going = false;
  // The last line of a spec needs no newline: whatever it left in argbuf is run here. A final "|"
  // has no following command to feed and is dropped. After a failure nothing more is run and the
  // value goes back to the caller.
  if (value == 0) {
    if (!argbuf.empty() && std::strcmp(argbuf.back(), "|") == 0) argbuf.pop_back();
    set_collect_drux_options();
    if (!argbuf.empty()) value = run_commands();
  }
  return value;
}

int Driver::expand_named(const std::string &value) {
  // A copy: the text must not move while it is expanded.
  std::string text = value;
  return spec_interpret(text.c_str(), false, nullptr);
}

namespace {

// Walks a list of options: blanks are copied, each option goes to KEEP,
// which appends what it wants of the option to X.
template <typename F>
std::string filter_options(const std::string &list, F keep) {
  std::string x;
  for (const char *y = list.c_str(); *y;) {
    if (*y == ' ' || *y == '\t') {
      x += *y++;
      continue;
    }
    const char *start = y;
    while (*y && *y != ' ' && *y != '\t') ++y;
    keep(std::string_view(start, static_cast<size_t>(y - start)), x);
  }
  return x;
}

bool is_option(std::string_view o, char letter) { return o.size() >= 2 && o[0] == '-' && o[1] == letter; }

}  // namespace

// %p (the -D options of "predefines") and %P (the same forced into the
// reserved name space, then once more with leading underscores, then the
// -A options).
int Driver::expand_predefines(bool reserved_form) {
  // Each form builds a filtered option list as text and then runs that text as a spec, so the
  // blanks copied from the list separate the arguments.
  const std::string &pre = builtin(SPEC_PREDEFINES);
  std::string x;
  if (!reserved_form) {
    x = filter_options(pre, [](std::string_view o, std::string &out) {
      if (is_option(o, 'D')) out += o;
    });
    return spec_interpret(x.c_str(), false, nullptr);
  }
  // Pass 1: -D with the name made reserved.
  x = filter_options(pre, [](std::string_view o, std::string &out) {
    if (!is_option(o, 'D')) return;
    std::string name(o.substr(2));
    size_t end = name.find('=');
    // The value keeps its "=", so it can be appended unchanged after the new name. For -Dunix=1
    // the name is "unix" and the value "=1", which gives -D__unix__=1.
    std::string value = end == std::string::npos ? "" : name.substr(end);
    name = name.substr(0, end);
    out += "-D";
    if (is_reserved_macro(name.c_str())) {
      out += name;
    } else {
      // Builds a name with two underscores at both ends: "unix" becomes "__unix__", and "_abc"
      // needs only one more in front and becomes "__abc__".
      std::string n = (name[0] == '_' ? "_" : "__") + name;
      if (n.back() != '_') {
        if (n[n.size() - 2] != '_') n += '_';
        n += '_';
      }
      out += n;
    }
    out += value;
  });
  // The blank keeps the last option of one pass from running into the first option of the next.
  x += ' ';
  // Pass 2: the names outside the reserved space once more, with underscores in front.
  x += filter_options(pre, [](std::string_view o, std::string &out) {
    if (!is_option(o, 'D') || is_reserved_macro(std::string(o.substr(2)).c_str())) return;
    // Here only the front changes and the value comes along untouched: -Dunix=1 gives -D__unix=1,
    // and -D_abc gives -D__abc.
    out += o[2] == '_' ? "-D_" : "-D__";
    out += o.substr(2);
  });
  x += ' ';
  // Pass 3: the -A options as they stand.
  x += filter_options(pre, [](std::string_view o, std::string &out) {
    if (is_option(o, 'A')) out += o;
  });
  return spec_interpret(x.c_str(), false, nullptr);
}

int Driver::expand_obsolete_bracket(const char *name, size_t len) {
  driver_error("%s", gettext_text("warning: use of obsolete %[ operator in specs"));
  spec_entry *sl = spec_lookup(std::string_view(name, len));
  // An unknown name expands to nothing and counts as success, as it does for %(.
  if (!sl) return 0;
  std::string x;
  for (const char *y = sl->value.c_str(); *y;) {
    // Wraps the name after each -D in double underscores, so -Dunix=1 becomes -D__unix__=1. Unlike
    // %P it does so even when the name is already reserved. All other text is copied as it stands
    // and then run as a spec.
    if (y[0] == '-' && y[1] == 'D') {
      x += "-D__";
      y += 2;
      while (*y && *y != ' ' && *y != '\t' && *y != '=' && *y != '}') x += *y++;
      x += "__";
    } else {
      x += *y++;
    }
  }
  return spec_interpret(x.c_str(), false, nullptr);
}

// Names are remembered by suffix, with those of %g kept apart from those of %u, %U and %j. %g and
// %U return the remembered name, so two %g.s in a spec mean the same file. %u and %j make a new
// file each time and overwrite the entry, so a later %U with that suffix gets the newest name. A
// missing entry is created for any kind.
std::string Driver::temp_name(char kind, std::string suffix) {
  bool unique = kind != 'g';
  temp_name_entry *t = nullptr;
  for (auto &e : temp_names)
    if (e.suffix == suffix && e.unique == unique) t = &e;
  if (!t || kind == 'u' || kind == 'j') {
    if (!t) {
      // The new entry goes to the front, and the pointer is taken after the insertion because
      // inserting moves the elements.
      temp_names.insert(temp_names.begin(), {suffix, unique, ""});
      t = &temp_names.front();
    }
    char *name = ::make_unique_temp_file(suffix.c_str());
    t->filename = name;
    std::free(name);
    // Recorded as it is made: the argument that carries it may hold more
    // than the name (a prefix, a second name glued on) or never be stored.
    temp_record_file(t->filename.c_str(), true, false);
  }
  return t->filename;
}

// Reads the spec one character at a time, growing the pending argument and ending it at blanks,
// newlines and "|". Returns 0 when the text is used up, and otherwise a nonzero value that the
// callers running nested specs pass up. The pending argument and its flags belong to the Driver,
// so a nested call carries on the same argument: "-L" from one call and a directory from the next
// form one word.
int Driver::spec_interpret(const char *spec, bool literal, const char *matched) {
  // A spec that names itself, directly or through others, would recurse
  // until the stack gives out.
  struct depth_guard {
    // Held by reference and lowered in the destructor, so that each of the many returns below
    // restores the count.
    int &depth;
    explicit depth_guard(int &d) : depth(d) { ++depth; }
    ~depth_guard() { --depth; }
  } guard(spec_depth);
  if (spec_depth > max_spec_depth)
    driver_fatal(gettext_text("specs nested more than %d deep; a spec probably names itself"), max_spec_depth);
  const char *p = spec;
  int c;
  int value;
  while ((c = static_cast<unsigned char>(*p++)) != 0) {
    // Literal text comes from switches, directories and option lists. A "%", blank or backslash in
    // it is an ordinary character, so a file name with a space in it stays one argument.
    if (literal) {
      arg_add(static_cast<char>(c));
      arg_going = true;
      continue;
    }
    switch (c) {
      case '\n': {
        // A newline ends a command. The pending argument is closed first, since the "|" tested
        // next may itself still be pending.
        end_going_arg();
        if (!argbuf.empty() && std::strcmp(argbuf.back(), "|") == 0) {
          size_t i;
          for (i = 0; i < switches.size(); ++i)
            if (std::strcmp(switches[i].name, "pipe") == 0) break;
          // With the pipe switch given, the "|" stays in argbuf and the next line's arguments are
          // added behind it, so run_commands gets the whole pipeline at once. This break leaves
          // the switch statement, skipping the run below. Without that switch the "|" is dropped
          // and the line runs alone.
          if (i < switches.size()) {
            // The next line's command reads this one's output.
            switches[i].validated = true;
            input_from_pipe = true;
            break;
          }
          argbuf.pop_back();
        }
        set_collect_drux_options();
        // A line that produced no arguments, for example because its conditions all failed, runs
        // nothing. A nonzero result stops the rest of the spec.
        if (!argbuf.empty()) {
          value = run_commands();
          if (value != 0) return value;
        }
        arg_clear();
        arg_going = delete_this_arg = this_is_output_file = this_is_library_file = false;
        input_from_pipe = false;
        break;
      }

      case '|':
        // "|" becomes an argument of its own, left pending until the following blank or newline
        // closes it. The newline case recognizes it by comparing the whole argument with "|".
        end_going_arg();
        arg_add('|');
        arg_going = true;
        break;

      case '\t':
      case ' ':
        end_going_arg();
        // The marks set by %d, %w and %s hold for one argument, so they are cleared even when no
        // text was pending.
        delete_this_arg = this_is_output_file = this_is_library_file = false;
        break;

      case '\\':
        // A backslash at the very end of the text has nothing to quote and is ignored; stepping
        // past it would read beyond the terminator.
        if (*p == '\0') break;
        arg_add(*p++);
        arg_going = true;
        break;

      case '%':
        switch (c = static_cast<unsigned char>(*p++)) {
          case 0:
            driver_fatal("%s", gettext_text("invalid specification!  Bug in cc"));

          case 'b':
            arg_add(std::string_view(input_basename, basename_length));
            arg_going = true;
            break;

          case 'B':
            arg_add(std::string_view(input_basename, suffixed_basename_length));
            arg_going = true;
            break;

          case 'd':
            delete_this_arg = true;
            break;

          case 'D': {
            // The directory is added literally between two interpreted pieces, and the closing
            // blank ends the argument, so each directory becomes one complete -L argument.
            auto emit = [&](const std::string &dir) {
              spec_interpret("-L", false, nullptr);
              spec_interpret(dir.c_str(), true, nullptr);
              spec_interpret(" ", false, nullptr);
            };
            auto drop_final_sep = [](std::string s) {
              if (!s.empty() && s.back() == '/') s.pop_back();
              return s;
            };
            // For each prefix, directories that exist are given from the most specific to the
            // least: machine suffix with multilib, multilib alone, machine suffix alone, then the
            // bare prefix. A prefix that requires the machine suffix skips the second and fourth.
            for (const search_prefix &pl : startfile_prefixes.prefixes) {
              if (multilib_dir || (pl.os_multilib && multilib_os_dir)) {
                if (machine_suffix && multilib_dir &&
                    path_is_directory(pl.prefix + machine_suffix, multilib_dir, true))
                  emit(pl.prefix + machine_suffix + multilib_dir);
                if (!pl.require_machine_suffix) {
                  const char *sub = pl.os_multilib ? multilib_os_dir : multilib_dir;
                  if (sub && path_is_directory(pl.prefix, sub, true)) emit(pl.prefix + sub);
                }
              }
              if (machine_suffix && path_is_directory(pl.prefix, machine_suffix, true))
                emit(drop_final_sep(pl.prefix + machine_suffix));
              if (!pl.require_machine_suffix && path_is_directory(pl.prefix, "", true))
                emit(drop_final_sep(pl.prefix));
            }
            break;
          }

          case 'e': {
            const char *q = p;
            while (*p && *p != '\n') ++p;
            // The rest of the line is the message. The -1 passes up through the enclosing groups
            // and named specs, so no further command of this spec is run.
            driver_error("%.*s", static_cast<int>(p - q), q);
            return -1;
          }

          case 'n': {
            const char *q = p;
            while (*p && *p != '\n') ++p;
            driver_notice("%.*s\n", static_cast<int>(p - q), q);
            // Steps over the newline as well. Left in place, it would be read as the end of a
            // command and run the arguments collected so far.
            if (*p) ++p;
            break;
          }

          case 'j':
          case 'g':
          case 'u':
          case 'U': {
            const char *start = p;
            while (*p == '.' || std::isalpha(static_cast<unsigned char>(*p))) ++p;
            // The suffix is the run of letters and dots after the code: %g.s gives ".s". A
            // following %O is folded in here, so %g%O asks for the suffix ".o" and shares its
            // entry with %g.o.
            std::string suffix(start, p);
            if (p[0] == '%' && p[1] == 'O') {
              p += 2;
              if (*p == '.' || std::isalpha(static_cast<unsigned char>(*p)))
                malformed_spec("temporary-name suffix continues after %O", spec);
              suffix += ".o";
            }
            if (c == 'j' && !save_temps && dev_null_usable()) {
              arg_add("/dev/null");
              // Clears a %d given earlier for this argument, so that /dev/null is not recorded as
              // a file to delete.
              delete_this_arg = false;
              arg_going = true;
              break;
            }
            // With save_temps the file is named after the input, such as foo.s for foo.c. That
            // name must not be the input itself: for foo.i with suffix ".i" the names are equal,
            // and a link may reach the same file under another name, hence the device and inode
            // test. In both cases control falls through to a temporary name.
            if (save_temps) {
              std::string name = std::string(input_basename, basename_length) + suffix;
              if (name != input_filename) {
                // The input is examined once and the result kept, since several temporary names
                // may be formed for the same input file.
                if (!input_stat_set) {
                  input_stat_result = ::stat(input_filename, &input_stat);
                  input_stat_set = true;
                }
                struct stat st {};
                // If either file cannot be examined, the two are taken as different and the name
                // is used; usually the output simply does not exist yet.
                if (input_stat_result < 0 || ::stat(name.c_str(), &st) < 0 ||
                    input_stat.st_ino != st.st_ino || input_stat.st_dev != st.st_dev) {
                  arg_add(name);
                  arg_going = true;
                  break;
                }
              }
            }
            arg_add(temp_name(static_cast<char>(c), suffix));
            delete_this_arg = true;
            arg_going = true;
            break;
          }

          case 'i':
            arg_add(std::string_view(input_filename, input_filename_length));
            arg_going = true;
            break;

          case 'I':
            if (exec_prefix) {
              spec_interpret("-iprefix", true, nullptr);
              spec_interpret(" ", false, nullptr);
              spec_interpret(exec_prefix, true, nullptr);
              spec_interpret(" ", false, nullptr);
            }
            for (const search_prefix &pl : include_prefixes.prefixes) {
              spec_interpret("-isystem", true, nullptr);
              spec_interpret(" ", false, nullptr);
              spec_interpret(pl.prefix.c_str(), true, nullptr);
              spec_interpret(" ", false, nullptr);
            }
            break;

          case 'o':
            // The names go straight into argbuf as whole arguments, without the deletion flags.
            // Null entries are inputs with no recorded output.
            for (const char *o : outfiles)
              if (o) arg_store(o, false, false);
            break;

          case 'O':
            arg_add(".o");
            arg_going = true;
            break;

          case 's':
            this_is_library_file = true;
            break;

          case 'w':
            this_is_output_file = true;
            break;

          case 'W': {
            // Taken before the group runs, so that the size afterwards shows whether the group
            // added an argument to mark for deletion on failure.
            size_t cur = argbuf.size();
            if (*p != '{') malformed_spec("%W not followed by {", spec);
            p = spec_braces(p + 1);
            if (!p) return -1;
            // A newline inside the group runs the line so far and empties
            // the arguments: only an argument the group added is marked.
            if (argbuf.size() > cur) temp_record_file(argbuf.back(), false, true);
            break;
          }

          case 'x': {
            if (*p != '{') malformed_spec("%x not followed by {", spec);
            const char *p1 = ++p;
            while (*p && *p != '}') ++p;
            if (!*p) malformed_spec("%x{ without }", spec);
            std::string opt(p1, p);
            ++p;
            for (const char *l : linker_options)
              if (opt == l) return 0;
            driver_add_linker_option(opt.data(), opt.size());
            break;
          }

          case 'X':
          case 'Y':
          case 'Z': {
            const auto &list = c == 'X' ? linker_options : c == 'Y' ? assembler_options
                                                                    : preprocessor_options;
            // Each option is added literally and closed by a blank, so it arrives as exactly one
            // argument whatever characters it holds.
            for (const char *o : list) {
              spec_interpret(o, true, nullptr);
              spec_interpret(" ", false, nullptr);
            }
            break;
          }

          case 'a':
          case 'A':
          case '1':
          case '2':
          case 'l':
          case 'L':
          case 'G':
          case 'S':
          case 'E': {
            builtin_spec which = c == 'a'   ? SPEC_ASM
                                 : c == 'A' ? SPEC_ASM_FINAL
                                 : c == '1' ? SPEC_VENNET1
                                 : c == '2' ? SPEC_VENNET1PLUS
                                 : c == 'l' ? SPEC_LINK
                                 : c == 'L' ? SPEC_LIB
                                 : c == 'G' ? SPEC_LIBDRUX
                                 : c == 'S' ? SPEC_STARTFILE
                                            : SPEC_ENDFILE;
            value = expand_named(builtin(which));
            if (value != 0) return value;
            break;
          }

          case 'C': {
            // A compiler record with its own prexa_spec overrides the builtin one.
            const char *spec_text = input_file_compiler && input_file_compiler->prexa_spec
                                        ? input_file_compiler->prexa_spec
                                        : builtin(SPEC_PREXA).c_str();
            value = expand_named(spec_text);
            if (value != 0) return value;
            break;
          }

          case 'p':
          case 'P':
            value = expand_predefines(c == 'P');
            if (value != 0) return value;
            break;

          case '(': {
            const char *name = p;
            while (*p && *p != ')') ++p;
            if (!*p) malformed_spec("%( without )", spec);
            spec_entry *sl = spec_lookup(std::string_view(name, static_cast<size_t>(p - name)));
            ++p;
            if (sl) {
              value = expand_named(sl->value);
              if (value != 0) return value;
            }
            break;
          }

          case '[': {
            const char *name = p;
            while (*p && *p != ']') ++p;
            if (!*p) malformed_spec("%[ without ]", spec);
            value = expand_obsolete_bracket(name, static_cast<size_t>(p - name));
            ++p;
            if (value != 0) return value;
            break;
          }

          case 'v': {
            char which = *p++;
            if (which < '1' || which > '3') malformed_spec("%v not followed by 1, 2 or 3", spec);
            // Picks the nth run of digits. For "4.12.3", %v2 skips "4" and the dot and adds "12".
            // A version with too few parts, such as %v3 on "2.7", adds "0", so the result is a
            // number in any case.
            const char *v = compiler_version;
            while (*v && !std::isdigit(static_cast<unsigned char>(*v))) ++v;
            for (char k = '1'; k < which && *v; ++k) {
              while (std::isdigit(static_cast<unsigned char>(*v))) ++v;
              if (*v) ++v;
            }
            const char *q = v;
            while (std::isdigit(static_cast<unsigned char>(*q))) ++q;
            if (q == v)
              arg_add('0');
            else
              arg_add(std::string_view(v, static_cast<size_t>(q - v)));
            arg_going = true;
            break;
          }

          case '|':
            if (input_from_pipe) spec_interpret("-", false, nullptr);
            break;

          case '{':
            // spec_braces returns the position after the closing brace, where reading goes on, or
            // null when a spec inside the group failed.
            p = spec_braces(p);
            if (!p) return -1;
            break;

          case '*':
            // matched is the part of the switch name that the "*" stood for, handed down by
            // spec_braces. It is added literally, and the blank ends the argument.
            if (matched) {
              spec_interpret(matched, true, nullptr);
              spec_interpret(" ", false, nullptr);
            } else {
              driver_error("%s", gettext_text("spec failure: '%*' has not been initialized by pattern match"));
            }
            break;

          case '.': {
            // Starts one back so that the kept suffix includes its dot. It takes effect later,
            // when spec_output_switch writes the arguments of a switch.
            const char *start = p - 1;
            while (*p && *p != ' ' && *p != '%') ++p;
            suffix_subst = keep(std::string_view(start, static_cast<size_t>(p - start)));
            break;
          }

          case '%':
            arg_add('%');
            break;

          case 'M':
            // Builds a name part from the multilib directory, with "/" turned into "_": "m64/pic"
            // adds "_m64_pic". The default directory "." adds nothing.
            if (multilib_dir && std::strcmp(multilib_dir, ".") != 0) {
              arg_add('_');
              for (const char *q = multilib_dir; *q; ++q) arg_add(*q == '/' ? '_' : *q);
            }
            break;

          default:
            driver_error(gettext_text("spec failure: unrecognized spec option '%c'"), c);
            break;
        }
        break;

      default:
        arg_add(static_cast<char>(c));
        arg_going = true;
        break;
    }
  }
  return 0;
}

// ---- conditional groups ----

const char *Driver::spec_braces(const char *p) {
  // p stands just after the "{"; this start is kept for the error messages. The loop tests one
  // member at a time. Members joined by "|" share a body, which is noted in true_once and run at
  // most once after the loop. Members joined by "&" or starred without a body only mark switches,
  // which are then written in command-line order. A suffix member or a body with %* is run inside
  // the loop.
  const char *const group = p;
  bool include_blanks = true, pipe_p = false, elide_switch = false;
  bool negate = false, suffix = false, ordered = false, true_once = false;
  const char *body = nullptr, *endbody = nullptr;
  bool after_ampersand = false;

  if (*p == '^') {
    include_blanks = false;
    ++p;
  }
  if (*p == '|') {
    pipe_p = true;
    ++p;
  }
  if (*p == '<') {
    elide_switch = true;
    ++p;
  }

  for (;;) {
    // After "&" the modifiers are not read again and the earlier negate and suffix stay in force;
    // after "|" each member has its own.
    if (!after_ampersand) {
      negate = suffix = false;
      if (*p == '!') {
        negate = true;
        ++p;
      }
      if (*p == '.') {
        suffix = true;
        ++p;
      }
      if ((suffix && pipe_p) || (elide_switch && (negate || pipe_p || suffix)))
        malformed_spec("modifiers that cannot be combined", group);
    }
    const char *filter = p;
    while (*p && *p != ':' && *p != '}' && *p != '|' && *p != '&') ++p;
    if (!*p) malformed_spec("condition without its end", group);
    if (*p == '|' && (pipe_p || ordered)) malformed_spec("\"|\" after ordered members", group);

    // The body is located at the first member and reused by the alternatives after "|". The "&"
    // case resets it to null, so that the end is found afresh for the next member.
    if (!body) {
      if (*p != '}' && *p != '&') {
        const char *q = p;
        while (*q && *q != ':' && *q != '}') ++q;
        if (*q != ':') malformed_spec("members without a body", group);
        body = ++q;
        // Starts at 1 for the group's own "{", so nested groups in the body are stepped over.
        // endbody lands one past the matching "}", which is why the body's length is endbody -
        // body - 1: for "-x}" that is 3 - 1 = 2.
        int count = 1;
        while (count > 0) {
          if (*q == '{')
            ++count;
          else if (*q == '}')
            --count;
          else if (*q == '\0')
            driver_fatal("%s", gettext_text("mismatched braces in specs"));
          ++q;
        }
        endbody = q;
      } else {
        // Without a body, body points at the "}" or "&" itself. endbody is then one past it, which
        // is the right place to resume after "}".
        body = p;
        endbody = p + 1;
      }
    }

    size_t flen = static_cast<size_t>(p - filter);
    bool starred = flen > 0 && filter[flen - 1] == '*';

    if (suffix) {
      if (*body == '}' || *body == '&') malformed_spec("suffix member without a body", group);
      // The lengths must agree too, since strncmp alone would accept "c" for an input suffix "cc".
      bool found = std::strlen(input_suffix) == flen && std::strncmp(input_suffix, filter, flen) == 0;
      if (negate != found) {
        std::string text(body, static_cast<size_t>(endbody - body - 1));
        if (spec_interpret(text.c_str(), false, nullptr) < 0) return nullptr;
      }
    } else if (starred && (*p == '}' || *p == '&')) {
      // Every matching switch, output later in command-line order.
      size_t hard = flen - 1;
      for (size_t i = 0; i < switches.size(); ++i)
        if (std::strncmp(switches[i].name, filter, hard) == 0 &&
            spec_switch_is_live(i, static_cast<int>(hard))) {
          if (elide_switch) {
            switches[i].live_cond = SWITCH_IGNORE;
            switches[i].validated = true;
          } else {
            ordered = true;
            switches[i].ordering = true;
          }
        }
    } else {
      if (starred && !negate) {
        bool substitution = false;
        // A body with %* depends on which switch matched, so it is run once for each live match
        // instead of once for the group. For %{D*:-X%*} with -Dfoo and -Dbar this gives -Xfoo and
        // -Xbar.
        for (const char *r = body; r + 1 < endbody; ++r)
          if (r[0] == '%' && r[1] == '*') substitution = true;
        if (substitution) {
          size_t hard = flen - 1;
          std::string text(body, static_cast<size_t>(endbody - body - 1));
          for (size_t i = 0; i < switches.size(); ++i)
            if (std::strncmp(switches[i].name, filter, hard) == 0 && spec_switch_is_live(i, -1)) {
              if (spec_interpret(text.c_str(), false, switches[i].name + hard) < 0) return nullptr;
              // Adds the separate arguments of the switch without its name, which the body has
              // already dealt with. The suffix replacement is then cleared so that it does not
              // carry over to the next match.
              spec_output_switch(i, true, true);
              suffix_subst = nullptr;
            }
          // Only a "|" leads on to another member. Otherwise the group is finished, and returning
          // here keeps the body from being run again below.
          if (*p++ == '|') {
            after_ampersand = false;
            continue;
          }
          return endbody;
        }
      }

      bool present = false;
      size_t i = 0;
      if (starred) {
        size_t hard = flen - 1;
        for (; i < switches.size(); ++i)
          if (std::strncmp(switches[i].name, filter, hard) == 0 &&
              spec_switch_is_live(i, static_cast<int>(hard))) {
            present = true;
            break;
          }
      } else {
        for (; i < switches.size(); ++i)
          if (std::strncmp(switches[i].name, filter, flen) == 0 && switches[i].name[flen] == '\0' &&
              spec_switch_is_live(i, -1)) {
            present = true;
            break;
          }
      }

      // A plain member succeeds when the switch is present, a negated one when it is absent.
      if (present != negate) {
        // A negated success leaves i at switches.size(), with no entry to mark or write, so it is
        // accepted only where a body follows.
        if (!present && (elide_switch || ordered || *p == '&' || *p == '}'))
          malformed_spec("negated member without a body", group);
        if (elide_switch) {
          switches[i].live_cond = SWITCH_IGNORE;
          switches[i].validated = true;
        } else if (ordered || *p == '&') {
          ordered = true;
          switches[i].ordering = true;
        } else if (*p == '}') {
          spec_output_switch(i, false, include_blanks);
        } else {
          true_once = true;
        }
      } else if (pipe_p) {
        // A failed %{|...} stands for standard input or output.
        spec_interpret("-", false, nullptr);
        return endbody;
      }
    }

    char term = *p++;
    if (term == '|') {
      after_ampersand = false;
      continue;
    }
    if (term == '&') {
      body = nullptr;
      after_ampersand = true;
      continue;
    }
    break;
  }

  if (ordered) {
    // Walking the table by index gives command-line order, whichever member marked the switch. The
    // mark is cleared for the next group.
    for (size_t i = 0; i < switches.size(); ++i)
      if (switches[i].ordering) {
        switches[i].ordering = false;
        spec_output_switch(i, false, include_blanks);
      }
  } else if (true_once) {
    std::string text(body, static_cast<size_t>(endbody - body - 1));
    if (spec_interpret(text.c_str(), false, nullptr) < 0) return nullptr;
  }
  return endbody;
}

bool Driver::spec_switch_is_live(size_t i, int prefix_length) {
  // A prefix of at most one letter, as in %{f*}, passes every match, so -ffoo and -fno-foo both go
  // through in order. This shortcut neither reads nor stores the remembered verdict.
  if (prefix_length >= 0 && prefix_length <= 1) return true;
  switch_entry &sw = switches[i];
  // A verdict reached earlier is reused; zero means not yet decided.
  if (sw.live_cond != 0) return sw.live_cond > 0;
  const char *name = sw.name;
  auto cancel = [&] {
    sw.live_cond = SWITCH_FALSE;
    // A cancelled switch is still a known one, so it counts as validated although it is not
    // written.
    sw.validated = true;
    return false;
  };
  switch (name[0]) {
    case 'O':
      // Any later switch beginning with O overrides this one: of -O1 -O2 only the second is live.
      for (size_t j = i + 1; j < switches.size(); ++j)
        if (switches[j].name[0] == 'O') return cancel();
      break;
    case 'W':
    case 'f':
    case 'm':
      // A later opposite cancels this switch. For "fno-foo" the text at name + 4 is "foo", which
      // is compared with a later "ffoo" after its first letter; the other branch does the reverse.
      // The first letters must agree, so -Wfoo does not cancel -fno-foo.
      if (std::strncmp(name + 1, "no-", 3) == 0) {
        for (size_t j = i + 1; j < switches.size(); ++j)
          if (switches[j].name[0] == name[0] && std::strcmp(switches[j].name + 1, name + 4) == 0)
            return cancel();
      } else {
        for (size_t j = i + 1; j < switches.size(); ++j)
          if (switches[j].name[0] == name[0] && std::strncmp(switches[j].name + 1, "no-", 3) == 0 &&
              std::strcmp(switches[j].name + 4, name + 1) == 0)
            return cancel();
      }
      break;
    default:
      break;
  }
  sw.live_cond = SWITCH_LIVE;
  return true;
}

void Driver::spec_output_switch(size_t i, bool omit_name, bool include_blanks) {
  switch_entry &sw = switches[i];
  // A switch removed by %{<...} is not written, even where a later group matches it.
  if (sw.live_cond == SWITCH_IGNORE) return;
  if (!omit_name) {
    spec_interpret("-", false, nullptr);
    spec_interpret(sw.name, true, nullptr);
  }
  for (const char *arg : sw.args) {
    // With blanks the arguments become separate words; without them, as asked by "^", they are
    // joined to the name: -o with "a" gives "-o a" or "-oa".
    if (include_blanks) spec_interpret(" ", false, nullptr);
    if (suffix_subst) {
      // Replace the suffix: the last "." after the last directory separator.
      const char *dot = nullptr;
      for (const char *q = arg; *q; ++q) {
        // A dot in a directory name is no suffix. With ".s" in suffix_subst, "dir.d/foo.c" becomes
        // "dir.d/foo.s", and "dir.d/foo" has no dot left and just gets ".s" added.
        if (*q == '/') dot = nullptr;
        if (*q == '.') dot = q;
      }
      std::string stem = dot ? std::string(arg, dot) : std::string(arg);
      spec_interpret(stem.c_str(), true, nullptr);
      spec_interpret(suffix_subst, true, nullptr);
    } else {
      spec_interpret(arg, true, nullptr);
    }
  }
  spec_interpret(" ", false, nullptr);
  sw.validated = true;
}

// ---- validation ----

namespace {

// Reads the condition of one group (after its "{") and marks the switches it names.
void validate_condition(std::vector<switch_entry> &switches, const char *p) {
  while (*p == '^' || *p == '|' || *p == '<') ++p;
  for (;;) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '!') ++p;
    while (*p == ' ' || *p == '\t') ++p;
    bool suffix = *p == '.';
    const char *atom = p;
    while (*p && *p != ':' && *p != '}' && *p != '|' && *p != '&') ++p;
    size_t len = static_cast<size_t>(p - atom);
    // A member starting with a dot tests the input file's suffix and names no switch.
    if (!suffix && len > 0) {
      if (atom[len - 1] == '*') {
        for (auto &sw : switches)
          if (std::strncmp(sw.name, atom, len - 1) == 0) sw.validated = true;
      } else {
        for (auto &sw : switches)
          if (std::strncmp(sw.name, atom, len) == 0 && sw.name[len] == '\0') sw.validated = true;
      }
    }
    if (*p == '|' || *p == '&') {
      ++p;
      continue;
    }
    return;
  }
}

void validate_all_in(std::vector<switch_entry> &switches, const char *text) {
  // Goes on from the next character rather than from the end of the group, so groups nested in a
  // body are found as well.
  for (const char *p = text; *p; ++p) {
    if (p[0] == '%' && p[1] == '{')
      validate_condition(switches, p + 2);
    else if (p[0] == '%' && p[1] == 'W' && p[2] == '{')
      validate_condition(switches, p + 3);
  }
}

}  // namespace

// Marks each switch that some compiler's spec, named spec or the link command mentions, whether or
// not that spec is run for this command line. It only sets marks and runs nothing.
void Driver::switches_validate_all() {
  for (const compiler_record &cp : compilers) {
    validate_all_in(switches, cp.spec.c_str());
    if (cp.prexa_spec) validate_all_in(switches, cp.prexa_spec);
  }
  for (spec_entry *s : specs) validate_all_in(switches, s->value.c_str());
  validate_all_in(switches, link_command_spec.c_str());
}

}  // namespace drux
