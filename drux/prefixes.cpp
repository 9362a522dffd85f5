// Search prefixes, program lookup, path translation and relocation to the
// driver's own location.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "drux/driver.h"
#include "platform/platform.h"

namespace drux {
namespace {

bool is_sep(char c) { return platform::is_dir_separator(c); }
bool ends_in_sep(const std::string &s) { return !s.empty() && is_sep(s.back()); }

// Absolute for prefix purposes: a separator or "$" first.
bool is_absolute_prefix(const std::string &s) { return !s.empty() && (is_sep(s[0]) || s[0] == '$'); }

// Splits a ":"-separated list; an empty element means "./".
std::vector<std::string> split_path_list(const char *list) {
  std::vector<std::string> out;
  std::string cur;
  for (const char *p = list;; ++p) {
    if (*p == platform::path_list_separator || *p == '\0') {
      if (cur.empty())
        cur = "./";
      else if (!ends_in_sep(cur))
        cur += '/';
      out.push_back(cur);
      cur.clear();
      if (*p == '\0') break;
    } else {
      cur += *p;
    }
  }
  return out;
}

// A translation can name another key; bound the chain so that a variable
// naming itself cannot loop for ever.
constexpr int max_translations = 32;

}  // namespace

std::vector<std::string> path_split_directories(const std::string &path) {
  std::vector<std::string> comps;
  size_t start = 0, i = 0;
  while (i < path.size()) {
    if (is_sep(path[i])) {
      while (i < path.size() && is_sep(path[i])) ++i;
      comps.push_back(path.substr(start, i - start));
      start = i;
    } else {
      ++i;
    }
  }
  if (start < path.size()) comps.push_back(path.substr(start));
  return comps;
}

void Driver::prefix_set_standard(const char *text, size_t length) { standard_prefix.assign(text, length); }

std::string Driver::prefix_key_value(const std::string &key) {
  std::string var = key + "_ROOT";
  if (const char *v = std::getenv(var.c_str())) return v;
  if (!standard_prefix.empty()) return standard_prefix;
  return layout.prefix;
}

std::string Driver::prefix_translate_name(std::string name) {
  for (int n = 0; n < max_translations && !name.empty() && (name[0] == '@' || name[0] == '$'); ++n) {
    size_t end = 1;
    while (end < name.size() && !is_sep(name[end])) ++end;
    std::string key = name.substr(1, end - 1);
    std::string value;
    if (name[0] == '@') {
      value = prefix_key_value(key);
    } else {
      const char *v = std::getenv(key.c_str());
      value = v ? v : layout.prefix;
    }
    name = value + name.substr(end);
  }
  return name;
}

std::string Driver::prefix_update_path(const std::string &path, const char *key) {
  if (key && !standard_prefix.empty() && path.compare(0, standard_prefix.size(), standard_prefix) == 0) {
    std::string k = key[0] == '$' ? std::string(key) : "@" + std::string(key);
    return prefix_translate_name(k + path.substr(standard_prefix.size()));
  }
  // A backslash is an ordinary file-name character on this host, so it is
  // not turned into a separator.
  return path;
}

void Driver::search_prefix_add(search_path_list &list, const char *prefix, const char *key,
                               int priority, int require_machine_suffix, int *used_flag,
                               bool os_multilib) {
  search_prefix pl;
  pl.prefix = prefix_update_path(prefix, key);
  pl.require_machine_suffix = require_machine_suffix;
  pl.used_flag = used_flag;
  pl.priority = priority;
  pl.os_multilib = os_multilib;
  if (pl.prefix.size() > list.max_len) list.max_len = pl.prefix.size();
  auto it = list.prefixes.begin();
  while (it != list.prefixes.end() && it->priority <= priority) ++it;
  list.prefixes.insert(it, std::move(pl));
  if (used_flag) *used_flag = 0;
}

bool Driver::path_access_check(const std::string &path, int mode) {
  if (mode == X_OK) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  }
  return ::access(path.c_str(), mode) == 0;
}

std::string Driver::find_program_file(const search_path_list &list, const char *name, int mode,
                                      bool multilib) {
  const std::string suffix = mode == X_OK ? platform::exe_suffix : "";
  std::string multilib_name = name, multilib_os_name = name;
  if (multilib && multilib_os_dir) {
    if (multilib_dir) multilib_name = std::string(multilib_dir) + "/" + name;
    if (std::strcmp(multilib_os_dir, ".") != 0) multilib_os_name = std::string(multilib_os_dir) + "/" + name;
  }
  if (is_absolute_prefix(name)) return path_access_check(name, mode) ? std::string(name) : "";

  // Each candidate is tried with the executable suffix, then without.
  auto try_path = [&](const std::string &base) -> std::string {
    if (!suffix.empty() && path_access_check(base + suffix, mode)) return base + suffix;
    if (path_access_check(base, mode)) return base;
    return "";
  };
  for (const search_prefix &pl : list.prefixes) {
    std::string found;
    if (machine_suffix) found = try_path(pl.prefix + machine_suffix + multilib_name);
    if (found.empty() && pl.require_machine_suffix == 2 && just_machine_suffix)
      found = try_path(pl.prefix + just_machine_suffix + multilib_name);
    if (found.empty() && pl.require_machine_suffix == 0)
      found = try_path(pl.prefix + (pl.os_multilib ? multilib_os_name : multilib_name));
    if (!found.empty()) {
      if (pl.used_flag) *pl.used_flag = 1;
      return found;
    }
  }
  return "";
}

const char *Driver::find_support_file(const char *name) {
  std::string found;
  if (multilib_os_dir) found = find_program_file(startfile_prefixes, name, R_OK, true);
  if (found.empty()) found = find_program_file(startfile_prefixes, name, R_OK, false);
  return found.empty() ? name : keep(found);
}

bool Driver::path_is_directory(const std::string &first, const std::string &second, bool linker) {
  if (!linker) return true;
  std::string path = first + second;
  if (!ends_in_sep(path)) path += '/';
  // The linker searches these itself.
  if (path == "/lib/" || path == "/usr/lib/") return false;
  path += '.';
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Driver::search_list_build(const search_path_list &list, const char *var, bool check) {
  std::string s = std::string(var) + "=";
  bool first = true;
  auto add = [&](const std::string &dir) {
    if (!first) s += platform::path_list_separator;
    s += dir;
    first = false;
  };
  for (const search_prefix &pl : list.prefixes) {
    if (machine_suffix && (!check || path_is_directory(pl.prefix, machine_suffix, false)))
      add(pl.prefix + machine_suffix);
    if (pl.require_machine_suffix == 2 && just_machine_suffix &&
        (!check || path_is_directory(pl.prefix, just_machine_suffix, false)))
      add(pl.prefix + just_machine_suffix);
    if (pl.require_machine_suffix == 0 && (!check || path_is_directory(pl.prefix, "", false)))
      add(pl.prefix);
  }
  return s;
}

void Driver::search_list_export(const search_path_list &list, const char *var) {
  std::string s = search_list_build(list, var, true);
  ::setenv(var, s.c_str() + std::strlen(var) + 1, 1);
}

std::string Driver::prefix_relocate_to_program(const std::string &program, const std::string &bin_dir,
                                               const std::string &exec) {
  std::vector<std::string> prog_dirs = path_split_directories(program);
  if (!program.empty() && !ends_in_sep(program) && !prog_dirs.empty()) prog_dirs.pop_back();
  std::vector<std::string> bin_dirs = path_split_directories(bin_dir);
  if (prog_dirs.size() == bin_dirs.size()) {
    bool same = true;
    for (size_t i = 0; i < prog_dirs.size(); ++i) same = same && prog_dirs[i] == bin_dirs[i];
    if (same) return "";
  }
  std::vector<std::string> prefix_dirs = path_split_directories(exec);
  size_t n = std::min(prefix_dirs.size(), bin_dirs.size());
  size_t common = 0;
  while (common < n && bin_dirs[common] == prefix_dirs[common]) ++common;
  if (common == 0) return "";
  std::string result;
  for (auto &d : prog_dirs) result += d;
  for (size_t i = common; i < n; ++i) result += "../";
  for (size_t i = common; i < prefix_dirs.size(); ++i) result += prefix_dirs[i];
  return result;
}

namespace {

// Where the running driver itself lives.  Taken from the host, never from
// the current directory: a driver started by its bare name must not pick
// up passes or spec files from wherever the user happens to be.
std::string driver_location(const char *argv0) {
  std::string self = platform::running_program_path();
  if (!self.empty()) return self;
  if (std::strchr(argv0, '/')) {
    if (char *real = ::realpath(argv0, nullptr)) {
      std::string r = real;
      std::free(real);
      return r;
    }
  }
  return "";
}

}  // namespace

void Driver::prefixes_from_environment() {
  const char *env = std::getenv("DRUX_EXEC_PREFIX");
  if (env) {
    exec_prefix = keep(env);
  } else {
    std::string location = driver_location(program_path);
    std::string derived = location.empty() ? std::string()
                                           : prefix_relocate_to_program(location, layout.bin_dir,
                                                                        layout.standard_exec_prefix);
    if (!derived.empty()) {
      exec_prefix = keep(derived);
      ::setenv("DRUX_EXEC_PREFIX", exec_prefix, 1);
    }
  }
  if (exec_prefix) {
    std::string ep = exec_prefix;
    const std::string tail = "/lib/drux-lib/";
    if (ep.size() > tail.size() && ep.compare(ep.size() - tail.size(), tail.size(), tail) == 0)
      prefix_set_standard(ep.c_str(), ep.size() - tail.size());
    else
      prefix_set_standard(ep.c_str(), ep.size());
    search_prefix_add(exec_prefixes, exec_prefix, "DRUX", 1, 0, nullptr, false);
    search_prefix_add(startfile_prefixes, exec_prefix, "DRUX", 1, 0, nullptr, false);
  }

  if (const char *cp = std::getenv("COMPILER_PATH")) {
    for (const std::string &dir : split_path_list(cp)) {
      search_prefix_add(exec_prefixes, dir.c_str(), nullptr, 1, 0, nullptr, false);
      search_prefix_add(include_prefixes, (dir + "include").c_str(), nullptr, 1, 0, nullptr, false);
    }
  }
  if (builtin(SPEC_CROSS_COMPILE)[0] == '0') {
    for (const char *var : {"LIBRARY_PATH", "LPATH"})
      if (const char *lp = std::getenv(var))
        for (const std::string &dir : split_path_list(lp))
          search_prefix_add(startfile_prefixes, dir.c_str(), nullptr, 1, 0, nullptr, true);
  }
}

void Driver::add_dash_b_prefix(const char *value) {
  std::string v = value;
  if (!ends_in_sep(v)) v += '/';
  // A prefix ".../stageN/" also names the include directory beside it.
  const size_t n = v.size();
  auto is_stage = [&](size_t at) {
    return v.compare(at, 5, "stage") == 0 && std::isdigit(static_cast<unsigned char>(v[at + 5])) &&
           is_sep(v[at + 6]);
  };
  if (n == 7 && is_stage(0)) {
    search_prefix_add(include_prefixes, "include", nullptr, 0, 0, nullptr, false);
  } else if (n > 7 && is_sep(v[n - 8]) && is_stage(n - 7)) {
    search_prefix_add(include_prefixes, (v.substr(0, n - 7) + "include").c_str(), nullptr, 0, 0,
                      nullptr, false);
  }
  search_prefix_add(exec_prefixes, v.c_str(), nullptr, 0, 0, nullptr, false);
  search_prefix_add(startfile_prefixes, v.c_str(), nullptr, 0, 0, nullptr, false);
  search_prefix_add(include_prefixes, (v + "include").c_str(), nullptr, 0, 0, nullptr, false);
}

void Driver::add_standard_prefixes() {
  const char *sep = layout.standard_exec_prefix.c_str();
  search_prefix_add(exec_prefixes, sep, "DRUX", 1, 1, nullptr, false);
  search_prefix_add(exec_prefixes, sep, "MORVANE", 1, 2, nullptr, false);
  search_prefix_add(exec_prefixes, "/usr/lib/drux/", "MORVANE", 1, 2, nullptr, false);
  search_prefix_add(startfile_prefixes, sep, "MORVANE", 1, 1, nullptr, false);
  search_prefix_add(startfile_prefixes, "/usr/lib/drux/", "MORVANE", 1, 1, nullptr, false);

  std::string machine_version = std::string(spec_machine) + "/" + spec_version + "/";
  std::string tooldir = "../../../../" + std::string(spec_machine) + "/";
  if (!is_absolute_prefix(tooldir)) {
    if (exec_prefix) {
      std::string base = exec_prefix + machine_version + tooldir;
      search_prefix_add(exec_prefixes, (base + "bin/").c_str(), nullptr, 1, 0, nullptr, false);
      search_prefix_add(startfile_prefixes, (base + "lib/").c_str(), nullptr, 1, 0, nullptr, true);
    }
    tooldir = layout.standard_exec_prefix + machine_version + tooldir;
  }
  search_prefix_add(exec_prefixes, (tooldir + "bin/").c_str(), "MORVANE", 1, 0, nullptr, false);
  search_prefix_add(startfile_prefixes, (tooldir + "lib/").c_str(), "MORVANE", 1, 0, nullptr, true);
}

void Driver::add_spec_dependent_prefixes() {
  const std::string standard_startfile_prefix = "../../../";
  if (builtin(SPEC_CROSS_COMPILE)[0] == '0') {
    const std::string &md_exec = builtin(SPEC_MD_EXEC_PREFIX);
    if (!md_exec.empty()) {
      search_prefix_add(exec_prefixes, md_exec.c_str(), "DRUX", 1, 0, nullptr, false);
      search_prefix_add(startfile_prefixes, md_exec.c_str(), "DRUX", 1, 0, nullptr, false);
    }
    for (builtin_spec s : {SPEC_MD_STARTFILE_PREFIX, SPEC_MD_STARTFILE_PREFIX_1}) {
      const std::string &md = builtin(s);
      if (!md.empty()) search_prefix_add(startfile_prefixes, md.c_str(), "DRUX", 1, 0, nullptr, true);
    }
    if (exec_prefix)
      search_prefix_add(startfile_prefixes,
                        (exec_prefix + std::string(machine_suffix) + standard_startfile_prefix).c_str(),
                        nullptr, 1, 0, nullptr, true);
    search_prefix_add(startfile_prefixes,
                      (layout.standard_exec_prefix + machine_suffix + standard_startfile_prefix).c_str(),
                      nullptr, 1, 0, nullptr, true);
    search_prefix_add(startfile_prefixes, "/lib/", "MORVANE", 1, 0, nullptr, true);
    search_prefix_add(startfile_prefixes, "/usr/lib/", "MORVANE", 1, 0, nullptr, true);
  } else if (exec_prefix) {
    search_prefix_add(startfile_prefixes,
                      (exec_prefix + std::string(machine_suffix) + standard_startfile_prefix).c_str(),
                      "MORVANE", 1, 0, nullptr, true);
  }
}

}  // namespace drux
