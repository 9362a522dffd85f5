// The dependency file: one make rule naming the object and every source
// file read.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "libtesk/xmalloc.h"
#include "zask/as.h"

namespace zask {

namespace {

const char *depend_file = nullptr;
std::vector<std::string> depend_list;  // in order of first use
int column = 0;
constexpr int line_limit = 72;

// Quotes NAME for a make rule.  Blanks, backslashes before them and '$' get
// make's own quoting.  Characters make would read as rule syntax (newlines,
// ':', '#', ';', '=' and the like) cannot be quoted safely in a prerequisite
// list, so a name holding one is left out rather than written.
bool quote(const std::string &name, std::string *out) {
  out->clear();
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7f || std::strchr(":#;=|%", c) != nullptr) return false;
  }
  std::size_t backslashes = 0;
  for (char c : name) {
    if (c == '\\') {
      ++backslashes;
      out->push_back(c);
      continue;
    }
    if (c == ' ' || c == '\t') {
      out->append(backslashes, '\\');
      out->push_back('\\');
    } else if (c == '$') {
      out->push_back('$');
    }
    backslashes = 0;
    out->push_back(c);
  }
  out->append(backslashes, '\\');
  return true;
}

void write_item(FILE *f, const std::string &name, char separator) {
  std::string q;
  if (name.empty()) return;
  if (!quote(name, &q)) {
    msg_warning("file name `%s' left out of the dependency file: make would read it as rule text",
                name.c_str());
    return;
  }
  int len = static_cast<int>(q.size());
  if (column != 0 && column + len > line_limit - 3) {
    std::fputs(" \\\n ", f);
    column = 0;
    if (separator == ' ') separator = 0;
  }
  if (separator == ' ') {
    std::fputc(' ', f);
    ++column;
  }
  std::fputs(q.c_str(), f);
  column += len;
  if (separator == ':') {
    std::fputc(':', f);
    ++column;
  }
}

}  // namespace

void depend_set_file(const char *name) { depend_file = name; }

const char *depend_get_file() { return depend_file; }

void depend_note_file(const char *name) {
  if (depend_file == nullptr || name == nullptr) return;
  for (const std::string &s : depend_list)
    if (s == name) return;
  depend_list.push_back(name);
}

void depend_write_file() {
  if (depend_file == nullptr) return;
  // A rule that could not be written whole is a failure of the run: make
  // would otherwise trust a stale or missing one.
  int slot;
  FILE *f = safe_output_fopen(depend_file, &slot);
  if (f == nullptr) {
    msg_error("can't open `%s' for writing", depend_file);
    return;
  }
  column = 0;
  write_item(f, output_file_name, ':');
  for (auto it = depend_list.rbegin(); it != depend_list.rend(); ++it) write_item(f, *it, ' ');
  std::fputc('\n', f);
  if (!safe_output_fclose(f, slot)) msg_error("can't close `%s'", depend_file);
}

void depend_reset() {
  depend_file = nullptr;
  depend_list.clear();
  column = 0;
}

}  // namespace zask
