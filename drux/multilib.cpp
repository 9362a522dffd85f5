// Multilibs: the library variant that matches the target options given.
#include <cstring>

#include "drux/driver.h"

namespace drux {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// One entry of a multilib table: its text up to ";" with newlines dropped.
struct entry_reader {
  const char *p;
  // Returns false at the end of the table.
  bool next(std::string &entry, Driver &d, const char *table) {
    while (*p == '\n') ++p;
    if (*p == '\0') return false;
    entry.clear();
    while (*p != ';') {
      if (*p == '\0') d.malformed_spec("multilib entry without \";\"", table);
      if (*p != '\n') entry += *p;
      ++p;
    }
    ++p;
    return true;
  }
};

std::vector<std::string> split_blanks(const std::string &s) {
  std::vector<std::string> words;
  std::string cur;
  for (char c : s) {
    if (is_blank(c)) {
      if (!cur.empty()) words.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) words.push_back(cur);
  return words;
}

std::string join_table(const char *const *table, const char *sep) {
  std::string s;
  for (const char *const *t = table; *t; ++t) {
    if (!s.empty()) s += sep;
    s += *t;
  }
  return s;
}

}  // namespace

void Driver::multilib_build_specs() {
  builtin_[SPEC_MULTILIB]->value = join_table(target.multilib_select, "");
  builtin_[SPEC_MULTILIB_MATCHES]->value = join_table(target.multilib_matches, "");
  builtin_[SPEC_MULTILIB_EXCLUSIONS]->value = join_table(target.multilib_exclusions, "");
  builtin_[SPEC_MULTILIB_DEFAULTS]->value = join_table(target.multilib_defaults, " ");
}

bool Driver::multilib_used_arg(const char *p, size_t len) {
  if (!mswitches_built) {
    mswitches_built = true;
    struct match {
      std::string option, replacement;
    };
    std::vector<match> matches;
    entry_reader r{builtin(SPEC_MULTILIB_MATCHES).c_str()};
    std::string entry;
    while (r.next(entry, *this, "multilib_matches")) {
      size_t blank = entry.find(' ');
      if (blank == std::string::npos || entry.find(' ', blank + 1) != std::string::npos)
        malformed_spec("multilib match without one blank", entry.c_str());
      matches.push_back({entry.substr(0, blank), entry.substr(blank + 1)});
    }
    for (const switch_entry &sw : switches)
      for (const match &m : matches)
        if (m.option == sw.name) {
          mswitches.push_back(m.replacement);
          break;
        }
    // A default counts when no option of its group was given.
    std::vector<std::string> groups = split_blanks(builtin(SPEC_MULTILIB_OPTIONS));
    for (const std::string &dflt : multilib_defaults_list) {
      for (const std::string &group : groups) {
        std::vector<std::string> options;
        size_t start = 0;
        for (;;) {
          size_t slash = group.find('/', start);
          options.push_back(group.substr(start, slash - start));
          if (slash == std::string::npos) break;
          start = slash + 1;
        }
        bool contains = false;
        for (auto &o : options) contains |= o == dflt;
        if (!contains) continue;
        bool any_in_effect = false;
        for (auto &o : options)
          for (auto &m : mswitches) any_in_effect |= m == o;
        if (!any_in_effect) mswitches.push_back(dflt);
        break;
      }
    }
  }
  for (const std::string &m : mswitches)
    if (m.size() == len && std::memcmp(m.data(), p, len) == 0) return true;
  return false;
}

bool Driver::multilib_default_arg(const char *p, size_t len) {
  for (const std::string &d : multilib_defaults_list)
    if (d.size() == len && std::memcmp(d.data(), p, len) == 0) return true;
  return false;
}

void Driver::multilib_select_directory() {
  multilib_defaults_list = split_blanks(builtin(SPEC_MULTILIB_DEFAULTS));

  auto holds = [&](const std::string &cond) {
    bool neg = !cond.empty() && cond[0] == '!';
    const char *o = cond.c_str() + (neg ? 1 : 0);
    return multilib_used_arg(o, std::strlen(o)) != neg;
  };

  std::string entry;
  entry_reader ex{builtin(SPEC_MULTILIB_EXCLUSIONS).c_str()};
  while (ex.next(entry, *this, "multilib_exclusions")) {
    bool ok = true;
    for (const std::string &cond : split_blanks(entry)) ok = ok && holds(cond);
    if (ok) {
      multilib_dir = nullptr;
      return;
    }
  }

  bool first = true;
  entry_reader sel{builtin(SPEC_MULTILIB).c_str()};
  while (sel.next(entry, *this, "multilib")) {
    size_t blank = entry.find(' ');
    if (blank == std::string::npos) malformed_spec("multilib entry without a blank", entry.c_str());
    std::string path = entry.substr(0, blank);
    bool ok = true, ndfltok = true;
    for (const std::string &cond : split_blanks(entry.substr(blank + 1))) {
      if (holds(cond)) continue;
      ndfltok = false;
      const char *o = cond.c_str() + (cond[0] == '!' ? 1 : 0);
      if (!multilib_default_arg(o, std::strlen(o))) ok = false;
    }
    if (ok && first) {
      if (path != ".") multilib_dir = keep(path.substr(0, path.find(':')));
      first = false;
    }
    if (ndfltok) {
      size_t colon = path.find(':');
      if (colon != std::string::npos) {
        multilib_os_dir = keep(path.substr(colon + 1));
        break;
      }
    }
  }

  if (!multilib_dir && multilib_os_dir && std::strcmp(multilib_os_dir, ".") == 0)
    multilib_os_dir = nullptr;
  else if (multilib_dir && !multilib_os_dir)
    multilib_os_dir = multilib_dir;
}

void Driver::multilib_print_info() {
  std::vector<std::vector<std::string>> exclusions;
  {
    std::string entry;
    entry_reader ex{builtin(SPEC_MULTILIB_EXCLUSIONS).c_str()};
    while (ex.next(entry, *this, "multilib_exclusions")) exclusions.push_back(split_blanks(entry));
  }
  std::vector<std::string> extra = split_blanks(builtin(SPEC_MULTILIB_EXTRA));
  std::string previous;
  bool have_previous = false;
  std::string entry;
  entry_reader sel{builtin(SPEC_MULTILIB).c_str()};
  while (sel.next(entry, *this, "multilib")) {
    size_t blank = entry.find(' ');
    if (blank == std::string::npos) malformed_spec("multilib entry without a blank", entry.c_str());
    std::string path = entry.substr(0, blank);
    std::vector<std::string> conds = split_blanks(entry.substr(blank + 1));
    bool skip = path.size() >= 2 && path[0] == '.' && path[1] == ':';
    for (const auto &exc : exclusions) {
      if (skip) break;
      bool all = true;
      for (const std::string &c : exc) {
        std::string o = c[0] == '!' ? c.substr(1) : c;
        bool found = multilib_default_arg(o.data(), o.size());
        for (const std::string &ec : conds) found |= ec == o;
        all = all && found;
      }
      skip = all;
    }
    if (!skip && have_previous && path == previous) skip = true;
    previous = path;
    have_previous = true;
    for (const std::string &c : conds)
      if (!skip && c[0] != '!' && multilib_default_arg(c.data(), c.size())) skip = true;
    if (skip) continue;
    std::string line = path.substr(0, path.find(':')) + ";";
    for (const std::string &c : conds)
      if (c[0] != '!') line += "@" + c;
    for (const std::string &e : extra) line += "@" + e;
    std::fprintf(out, "%s\n", line.c_str());
  }
}

}  // namespace drux
