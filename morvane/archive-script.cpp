// Archive scripts: librarian commands read from standard input, one per
// line, that build a new archive from existing archives and object files.
// The scanner takes the longest match of its token rules; the grammar is
// small enough to read one command line at a time.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

#include "libtesk/same-file.h"
#include "libtesk/xmalloc.h"
#include "morvane/archiver.h"
#include "morvane/object-tools.h"
#include "morvane/tools.h"

namespace {

// ---------------------------------------------------------------------------
// Scanner

enum token_kind {
  T_END,
  T_NEWLINE,
  T_LPAREN,
  T_RPAREN,
  T_COMMA,
  T_FILENAME,
  T_ADDLIB,
  T_ADDMOD,
  T_CLEAR,
  T_CREATE,
  T_DELETE,
  T_DIRECTORY,
  T_ENDKW,
  T_EXTRACT,
  T_FULLDIR,
  T_HELP,
  T_LIST,
  T_OPEN,
  T_REPLACE,
  T_VERBOSE,
  T_SAVE,
};

struct keyword {
  const char *upper;
  const char *lower;
  token_kind kind;
};

const keyword keywords[] = {
    {"ADDLIB", "addlib", T_ADDLIB},       {"ADDMOD", "addmod", T_ADDMOD},   {"CLEAR", "clear", T_CLEAR},
    {"CREATE", "create", T_CREATE},       {"DELETE", "delete", T_DELETE},   {"DIRECTORY", "directory", T_DIRECTORY},
    {"END", "end", T_ENDKW},              {"EXTRACT", "extract", T_EXTRACT}, {"FULLDIR", "fulldir", T_FULLDIR},
    {"HELP", "help", T_HELP},             {"LIST", "list", T_LIST},         {"OPEN", "open", T_OPEN},
    {"REPLACE", "replace", T_REPLACE},   {"VERBOSE", "verbose", T_VERBOSE}, {"SAVE", "save", T_SAVE},
};

struct token {
  token_kind kind = T_END;
  std::string text;
};

int line_number = 0;

bool is_name_char(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '\\' ||
         c == '$' || c == ':' || c == '.' || c == '-' || c == '_';
}

int read_char() {
  int c = std::getchar();
  if (c == EOF && std::ferror(stdin)) {
    std::fflush(stdout);
    std::fprintf(stderr, tool_text("%s: error reading the archive script: %s\n"), tool_program_name,
                 std::strerror(errno));
    libtesk::xexit(2);
  }
  return c;
}

token mri_scan_token() {
  for (;;) {
    int c = read_char();
    switch (c) {
      case EOF: return {T_END, {}};
      case '\n': line_number++; return {T_NEWLINE, {}};
      case '(': return {T_LPAREN, {}};
      case ')': return {T_RPAREN, {}};
      case ',': return {T_COMMA, {}};
      case ' ': continue;
      case '+': {
        int next = read_char();
        if (next == '\n') {
          line_number++;
          continue;
        }
        if (next != EOF) std::ungetc(next, stdin);
        std::putchar(c);
        continue;
      }
      case '*':
      case ';': {
        int next;
        while ((next = read_char()) != EOF && next != '\n') {
        }
        if (next == '\n') std::ungetc(next, stdin);
        continue;
      }
      default: break;
    }
    if (!is_name_char(c)) {
      std::putchar(c);
      continue;
    }
    token t{T_FILENAME, {}};
    do {
      t.text.push_back(static_cast<char>(c));
      c = read_char();
    } while (c != EOF && is_name_char(c));
    if (c != EOF) std::ungetc(c, stdin);
    for (const keyword &k : keywords) {
      if (t.text == k.upper || t.text == k.lower) {
        t.kind = k.kind;
        break;
      }
    }
    return t;
  }
}

// ---------------------------------------------------------------------------
// Librarian state

struct librarian_state {
  bool interactive = false;
  jorb *output = nullptr;  // opened for writing under the temporary name
  std::string temporary;
  std::string final_name;
  std::string install_target;  // the final name, or the file a link there leads to
  // The archive CREATE makes while it is not yet saved: no file the script
  // reads (its modules, standard input) may be it.
  std::string created;
  // Archives and files whose handles the output's chain may hold; they stay
  // open until the output is written or given up.
  std::vector<jorb *> inputs;
  std::FILE *listing = stdout;
};

librarian_state librarian;

// A handle keeps the name it was opened under, so every name a handle may
// outlive the command with is copied here for the rest of the run.
const char *keep_name(const std::string &name) {
  // Never destroyed: handles may still name themselves with these at exit.
  static auto *names = new std::vector<std::unique_ptr<char[]>>;
  auto copy = std::make_unique<char[]>(name.size() + 1);
  std::memcpy(copy.get(), name.c_str(), name.size() + 1);
  names->push_back(std::move(copy));
  return names->back().get();
}

void report(const char *format, const char *argument = nullptr) {
  std::fflush(stdout);
  std::fprintf(stderr, format, tool_program_name, argument);
}

void librarian_prompt() {
  if (!librarian.interactive) return;
  std::fputs("KASTEN >", stdout);
  std::fflush(stdout);
}

void librarian_maybe_quit() {
  if (!librarian.interactive) libtesk::xexit(9);
}

void close_inputs() {
  for (jorb *in : librarian.inputs) jorb_close(in);
  librarian.inputs.clear();
}

void forget_created() {
  if (librarian.created.empty()) return;
  same_file_forget_output(librarian.created.c_str());
  librarian.created.clear();
}

// Drops an output archive that was never saved, and its temporary file.
void discard_output() {
  forget_created();
  if (librarian.output != nullptr) {
    jorb_close_all_done(librarian.output);
    librarian.output = nullptr;
  }
  if (!librarian.temporary.empty()) unlink(librarian.temporary.c_str());
  librarian.temporary.clear();
  archiver_set_output_file(nullptr);
  close_inputs();
}

const char *name_of(jorb *member) {
  const char *name = jorb_get_filename(member);
  return name != nullptr ? name : "";
}

void push_output(jorb *member) {
  member->next = librarian.output->archive_head;
  librarian.output->archive_head = member;
}

using list_action = void (*)(jorb **slot);

// Runs ACTION on each listed member of ARCHIVE (all of them without a
// list); the action gets the chain slot that holds the member.
void librarian_for_each_listed(jorb *archive, list_action action, const std::vector<std::string> &list) {
  if (list.empty()) {
    for (jorb **slot = &archive->archive_head; *slot != nullptr;) {
      jorb *member = *slot;
      action(slot);
      if (*slot == member) slot = &member->next;
    }
    return;
  }
  for (const std::string &name : list) {
    bool found = false;
    for (jorb **slot = &archive->archive_head; *slot != nullptr;) {
      jorb *member = *slot;
      if (strcasecmp(name_of(member), name.c_str()) == 0) {
        found = true;
        action(slot);
      }
      if (*slot == member) slot = &member->next;
    }
    if (!found) {
      std::fflush(stdout);
      std::fprintf(stderr, tool_text("No entry %s in archive.\n"), name.c_str());
    }
  }
}

void librarian_add_library_member(jorb **slot) {
  jorb *member = *slot;
  *slot = member->next;
  push_output(member);
}

void librarian_directory_entry(jorb **slot) { tool_print_member_line(librarian.listing, *slot, archiver.verbose); }

bool need_output(const char *message) {
  if (librarian.output != nullptr) return true;
  report(message);
  librarian_maybe_quit();
  return false;
}

// ---------------------------------------------------------------------------
// Librarian commands

void librarian_open(const std::string &name, bool create) {
  // A second OPEN or CREATE gives up the archive not yet saved.
  discard_output();
  // An opened archive is rewritten from itself; a created one replaces
  // whatever has the name.
  if (create) {
    same_file_note_output(name.c_str());
    librarian.created = name;
  }

  std::string target;
  librarian.output = archiver_open_output(name.c_str(), nullptr, &librarian.temporary, &target);
  if (librarian.output == nullptr) {
    report(tool_text("%s: Can't open output archive %s\n"),
           librarian.temporary.empty() ? name.c_str() : librarian.temporary.c_str());
    discard_output();
    librarian_maybe_quit();
    return;
  }
  archiver_set_output_file(librarian.temporary.c_str());

  if (!create) {
    jorb *in = jorb_openr(keep_name(name), nullptr);
    if (in == nullptr) {
      report(tool_text("%s: Can't open input archive %s\n"), name.c_str());
      discard_output();
      librarian_maybe_quit();
      return;
    }
    librarian.inputs.push_back(in);
    if (!jorb_check_format(in, jorb_archive)) {
      report(tool_text("%s: file %s is not an archive\n"), name.c_str());
      discard_output();
      librarian_maybe_quit();
      return;
    }
    if (!archiver_chain_members(in, &librarian.output->archive_head)) {
      tool_report_jorb_error(name.c_str());
      discard_output();
      librarian_maybe_quit();
      return;
    }
  }

  if (!jorb_set_format(librarian.output, jorb_archive)) {
    tool_report_jorb_error(librarian.temporary.c_str());
    discard_output();
    librarian_maybe_quit();
    return;
  }
  librarian.output->has_armap = true;
  librarian.final_name = name;
  // SAVE replaces the file a link at the name leads to, not the link.
  librarian.install_target = target;
}

void librarian_add_library(const std::string &name, const std::vector<std::string> &list) {
  if (!need_output(tool_text("%s: no output archive specified yet\n"))) return;
  jorb *in = archiver_open_archive(keep_name(name), nullptr);
  if (in == nullptr) return;
  librarian.inputs.push_back(in);
  librarian_for_each_listed(in, librarian_add_library_member, list);
}

jorb *open_module(const std::string &name) {
  jorb *file = archiver_open_member_file(keep_name(name));
  if (file == nullptr) {
    report(tool_text("%s: can't open file %s\n"), name.c_str());
    librarian_maybe_quit();
    return nullptr;
  }
  same_file_note_input(name.c_str());
  librarian.inputs.push_back(file);
  return file;
}

void librarian_add_module(const std::vector<std::string> &list) {
  if (!need_output(tool_text("%s: no open output archive\n"))) return;
  for (const std::string &name : list) {
    jorb *file = open_module(name);
    if (file == nullptr) return;
    push_output(file);
  }
}

void librarian_clear() {
  if (librarian.output != nullptr) librarian.output->archive_head = nullptr;
}

void librarian_delete(const std::vector<std::string> &list) {
  if (!need_output(tool_text("%s: no open output archive\n"))) return;
  for (const std::string &name : list) {
    bool found = false;
    for (jorb **slot = &librarian.output->archive_head; *slot != nullptr;) {
      if (strcasecmp(name_of(*slot), name.c_str()) == 0) {
        *slot = (*slot)->next;
        found = true;
      } else {
        slot = &(*slot)->next;
      }
    }
    if (!found) {
      report(tool_text("%s: can't find module file %s\n"), name.c_str());
      librarian_maybe_quit();
      return;
    }
  }
}

void librarian_replace(const std::vector<std::string> &list) {
  if (!need_output(tool_text("%s: no open output archive\n"))) return;
  for (const std::string &name : list) {
    bool found = false;
    for (jorb **slot = &librarian.output->archive_head; *slot != nullptr; slot = &(*slot)->next) {
      if (strcasecmp(name_of(*slot), name.c_str()) != 0) continue;
      found = true;
      jorb *file = open_module(name);
      if (file == nullptr) return;
      file->next = (*slot)->next;
      *slot = file;
    }
    if (!found) {
      report(tool_text("%s: can't find module file %s\n"), name.c_str());
      jorb *file = open_module(name);
      if (file == nullptr) return;
      jorb **slot = &librarian.output->archive_head;
      while (*slot != nullptr) slot = &(*slot)->next;
      file->next = nullptr;
      *slot = file;
    }
  }
}

void librarian_list() {
  if (!need_output(tool_text("%s: no open output archive\n"))) return;
  librarian.listing = stdout;
  archiver.verbose = true;
  std::printf(tool_text("Current open archive is %s\n"), librarian.temporary.c_str());
  for (jorb *m = librarian.output->archive_head; m != nullptr; m = m->next) librarian_directory_entry(&m);
}

void librarian_extract(const std::vector<std::string> &list) {
  if (!need_output(tool_text("%s: no open archive\n"))) return;
  for (const std::string &name : list) {
    jorb *m = librarian.output->archive_head;
    for (; m != nullptr; m = m->next)
      if (strcasecmp(name_of(m), name.c_str()) == 0) break;
    if (m == nullptr) {
      report(tool_text("%s: can't find module file %s\n"), name.c_str());
      continue;
    }
    archiver_extract_member(m);
  }
}

void librarian_directory(const std::string &name, const std::vector<std::string> &list, const std::string *outfile) {
  jorb *in = archiver_open_archive(name.c_str(), nullptr);
  if (in == nullptr) return;
  // The listing goes to a temporary file beside the one named, which takes
  // its place when complete; a link at that name is replaced, not followed.
  std::FILE *stream = nullptr;
  std::string temporary;
  if (outfile != nullptr) {
    int fd = -1;
    if (char *made = tool_temp_name_near(outfile->c_str(), &fd)) {
      temporary = made;
      std::free(made);
      struct stat st;
      const bool exists = lstat(outfile->c_str(), &st) == 0 && S_ISREG(st.st_mode);
      fchmod(fd, exists ? (st.st_mode & 0777) : tool_default_file_mode());
      stream = fdopen(fd, "w");
      if (stream == nullptr) {
        close(fd);
        unlink(temporary.c_str());
      }
    }
    if (stream == nullptr) {
      std::fflush(stdout);
      std::fprintf(stderr, tool_text("Can't open file %s\n"), outfile->c_str());
    }
  }
  librarian.listing = stream != nullptr ? stream : stdout;
  librarian_for_each_listed(in, librarian_directory_entry, list);
  jorb_close(in);
  librarian.listing = stdout;
  if (stream != nullptr) {
    if (std::fclose(stream) == 0) {
      replace_output_file(temporary.c_str(), outfile->c_str(), false);
    } else {
      tool_warn(tool_text("%s: %s"), outfile->c_str(), std::strerror(errno));
      unlink(temporary.c_str());
    }
  }
}

void librarian_save() {
  if (!need_output(tool_text("%s: no open output archive\n"))) return;
  jorb *out = librarian.output;
  librarian.output = nullptr;
  const bool written = jorb_close(out);
  if (!written) tool_report_jorb_error(librarian.final_name.c_str());
  close_inputs();
  // The rename is checked: a save that did not happen must not pass for one.
  const bool installed = written && archiver_install(librarian.temporary.c_str(), librarian.install_target.c_str());
  if (!written) unlink(librarian.temporary.c_str());
  librarian.temporary.clear();
  archiver_set_output_file(nullptr);
  forget_created();
  if (!installed) librarian_maybe_quit();
}

void librarian_end() { discard_output(); }

// ---------------------------------------------------------------------------
// Grammar

void mri_syntax_error() {
  std::fflush(stderr);
  std::printf(tool_text("Syntax error in archive script, line %d\n"), line_number + 1);
}

struct parser {
  token current;

  void advance() { current = mri_scan_token(); }
  bool at_line_end() const { return current.kind == T_NEWLINE || current.kind == T_END; }

  // A module list: names, optionally separated by commas; kept in reverse
  // order of appearance, as each name is pushed in front.
  bool modules(std::vector<std::string> &list) {
    for (;;) {
      if (current.kind == T_COMMA) {
        advance();
        if (current.kind != T_FILENAME) return false;
      }
      if (current.kind != T_FILENAME) break;
      list.insert(list.begin(), current.text);
      advance();
    }
    return true;
  }

  bool optional_module_group(std::vector<std::string> &list) {
    if (current.kind != T_LPAREN) return true;
    advance();
    if (!modules(list) || current.kind != T_RPAREN) return false;
    advance();
    return true;
  }

  // One command line; false on a syntax error, with CURRENT at the token
  // that did not fit.  Sets DONE after END.
  bool command(bool &done) {
    const token_kind kind = current.kind;
    advance();
    std::vector<std::string> list;
    switch (kind) {
      case T_OPEN:
      case T_CREATE: {
        if (current.kind != T_FILENAME) return false;
        std::string name = current.text;
        advance();
        if (!at_line_end()) return false;
        librarian_open(name, kind == T_CREATE);
        return true;
      }
      case T_VERBOSE:
        if (!at_line_end()) return false;
        archiver.verbose = !archiver.verbose;
        return true;
      case T_DIRECTORY: {
        if (current.kind != T_FILENAME) return false;
        std::string name = current.text;
        advance();
        if (!optional_module_group(list)) return false;
        std::string outfile;
        bool has_outfile = false;
        if (current.kind == T_FILENAME) {
          outfile = current.text;
          has_outfile = true;
          advance();
        }
        if (!at_line_end()) return false;
        librarian_directory(name, list, has_outfile ? &outfile : nullptr);
        return true;
      }
      case T_ADDLIB: {
        if (current.kind != T_FILENAME) return false;
        std::string name = current.text;
        advance();
        if (!optional_module_group(list) || !at_line_end()) return false;
        librarian_add_library(name, list);
        return true;
      }
      case T_CLEAR:
      case T_SAVE:
      case T_LIST:
      case T_ENDKW:
        if (!at_line_end()) return false;
        if (kind == T_CLEAR) librarian_clear();
        if (kind == T_SAVE) librarian_save();
        if (kind == T_LIST) librarian_list();
        if (kind == T_ENDKW) {
          librarian_end();
          done = true;
        }
        return true;
      case T_ADDMOD:
      case T_EXTRACT:
      case T_REPLACE:
      case T_DELETE:
        if (!modules(list) || !at_line_end()) return false;
        if (kind == T_ADDMOD) librarian_add_module(list);
        if (kind == T_EXTRACT) librarian_extract(list);
        if (kind == T_REPLACE) librarian_replace(list);
        if (kind == T_DELETE) librarian_delete(list);
        return true;
      default:
        return false;
    }
  }

  void run() {
    librarian_prompt();
    advance();
    for (;;) {
      if (current.kind == T_END) return;
      if (current.kind == T_NEWLINE) {
        librarian_prompt();
        advance();
        continue;
      }
      bool done = false;
      // A line that starts with no command is wrong at its first token.
      if (!command_start(current.kind)) {
        mri_syntax_error();
        skip_line();
        continue;
      }
      if (!command(done)) {
        mri_syntax_error();
        skip_line();
        continue;
      }
      if (done) return;
      if (current.kind == T_END) return;
      librarian_prompt();
      advance();
    }
  }

  static bool command_start(token_kind kind) {
    switch (kind) {
      case T_OPEN:
      case T_CREATE:
      case T_VERBOSE:
      case T_DIRECTORY:
      case T_ADDLIB:
      case T_CLEAR:
      case T_ADDMOD:
      case T_SAVE:
      case T_EXTRACT:
      case T_REPLACE:
      case T_DELETE:
      case T_LIST:
      case T_ENDKW:
        return true;
      default:
        return false;
    }
  }

  // Skips to the end of the line that went wrong and reads on after it.
  void skip_line() {
    while (!at_line_end()) advance();
    if (current.kind == T_NEWLINE) {
      librarian_prompt();
      advance();
    }
  }
};

}  // namespace

void archiver_run_script() {
  librarian.interactive = isatty(0) != 0;
  same_file_note_descriptor(0, "{standard input}");
  parser p;
  p.run();
  // Input that ends without END or SAVE leaves nothing behind: the exit
  // routine removes the temporary output.
  std::fflush(stdout);
}
