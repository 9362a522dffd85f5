// The version banner, the installation directory relative to where the
// program runs, and the exit hooks run when the program ends.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/emulation.h"
#include "kelm/messages.h"
#include "kelm/settings.h"
#include "libtesk/version.h"
#include "libtesk/xmalloc.h"
#include "platform/platform.h"

// Prints the version banner, finds where a moved installation keeps its files, and runs registered
// functions at exit. Relocation splits the program, bin and target paths into directory
// components, then joins the program's own directory, a "../" for each bin component past the
// shared start, and the rest of the target. Exit hooks sit in linked blocks of 32, the oldest one
// static, and run through libtesk's cleanup pointer. In the banner, the value 2 in bits adds the
// legal text and 1 the emulation list.
void link_print_version(int bits) {
  std::printf(_("Zunt kelm version %s\n"), jorb_version_string);
  if ((bits & 2) != 0) {
    std::printf("%s\n", _(TESK_COPYRIGHT));
    std::printf(_("This program is free software; you may redistribute it under the terms of\n"
                  "its licence.  This program has absolutely no warranty.\n"));
  }
  if ((bits & 1) != 0) {
    std::printf(_("  Supported emulations:\n"));
    for (link_emulation *const *e = kelm_build_config->emulations; *e != nullptr; ++e)
      std::printf("   %s\n", (*e)->emulation_name);
  }
}

namespace {

bool is_sep(char c) { return c == '/' || c == '\\'; }

// The directory components of PATH, each with its trailing separators; a
// drive part "X:/" is a component of its own.
bool split_directories(const char *path, std::vector<std::string> &out) {
  out.clear();
  const char *p = path;
  // The tests run left to right, so a string shorter than three characters is not read past its
  // terminator.
  if (p[0] != '\0' && p[1] == ':' && is_sep(p[2])) {
    out.emplace_back(p, 3);
    p += 3;
  }
  while (*p != '\0') {
    // A leading separator forms a component of its own: "/opt//new/x" gives "/", "opt//", "new/"
    // and "x". Joined again, the pieces spell the path unchanged.
    const char *start = p;
    while (*p != '\0' && !is_sep(*p)) ++p;
    while (is_sep(*p)) ++p;
    out.emplace_back(start, static_cast<std::size_t>(p - start));
  }
  return true;
}

// The program's full name when it was started by a bare name found on PATH.
std::string find_on_path(const char *progname) {
  const char *path = std::getenv("PATH");
  if (path == nullptr) return progname;
  std::string list = path;
  std::size_t start = 0;
  // The bound includes the end of the list, so an empty entry after a final separator is tried
  // too, as the current directory.
  while (start <= list.size()) {
    std::size_t end = list.find(platform::path_list_separator, start);
    if (end == std::string::npos) end = list.size();
    std::string dir = list.substr(start, end - start);
    if (dir.empty())
      dir = "./";
    else if (!is_sep(dir.back()))
      dir += '/';
    std::string candidate = dir + progname;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (::access((candidate + ".exe").c_str(), X_OK) == 0) return candidate + ".exe";
    start = end + 1;
  }
  return progname;
}

// Components compare without their trailing separators, so a directory
// written with or without a final "/" is the same directory.
bool same_component(const std::string &a, const std::string &b) {
  auto trimmed = [](const std::string &s) {
    std::size_t n = s.size();
    while (n > 1 && is_sep(s[n - 1])) --n;
    return std::string_view(s).substr(0, n);
  };
  return trimmed(a) == trimmed(b);
}

}  // namespace

char *relative_install_prefix(const char *progname, const char *bin_prefix,
                              const char *target_prefix) {
  if (progname == nullptr || bin_prefix == nullptr || target_prefix == nullptr) return nullptr;
  std::string full = progname;
  const char *last = nullptr;
  for (const char *p = progname; *p != '\0'; ++p)
    if (is_sep(*p)) last = p;
  if (last == nullptr) full = find_on_path(progname);

  std::vector<std::string> prog_dirs, bin_dirs, target_dirs;
  split_directories(full.c_str(), prog_dirs);
  split_directories(bin_prefix, bin_dirs);
  // The last component is the program's file name, not a directory.
  if (!prog_dirs.empty()) prog_dirs.pop_back();

  if (prog_dirs.size() == bin_dirs.size()) {
    bool same = true;
    for (std::size_t i = 0; i < prog_dirs.size(); ++i)
      if (!same_component(prog_dirs[i], bin_dirs[i])) same = false;
    if (prog_dirs.empty() || same) return nullptr;
  }

  split_directories(target_prefix, target_dirs);
  std::size_t common = 0;
  while (common < bin_dirs.size() && common < target_dirs.size() &&
         same_component(bin_dirs[common], target_dirs[common]))
    ++common;
  // With not even a root in common, no number of "../" steps leads from bin to the target.
  if (common == 0) return nullptr;

  std::string result;
  for (const std::string &d : prog_dirs) result += d;
  // For a program in /opt/bin, bin /usr/bin and target /var/lib, only "/" is shared, so two steps
  // up give "/opt/bin/../../var/lib".
  for (std::size_t i = common; i < bin_dirs.size(); ++i) result += "../";
  for (std::size_t i = common; i < target_dirs.size(); ++i) result += target_dirs[i];
  // The caller owns this copy and releases it with free.
  return libtesk::xstrcopy(result.c_str());
}

// --- exit hooks ---------------------------------------------------------------

namespace {

struct hook_block {
  // Links to the next older block; count below is also the index of the next free slot.
  hook_block *next;
  int count;
  void (*hooks[32])();
};

hook_block first_block;
hook_block *newest_block = nullptr;

void run_exit_hooks() {
  // Blocks go from newest to oldest and slots from last to first, which reverses the order of
  // registration.
  for (hook_block *b = newest_block; b != nullptr; b = b->next)
    for (int i = b->count - 1; i >= 0; --i) b->hooks[i]();
}

}  // namespace

int exit_hook_register(void (*function)()) {
  if (newest_block == nullptr) {
    libtesk::_xexit_cleanup = run_exit_hooks;
    newest_block = &first_block;
  }
  if (newest_block->count == 32) {
    // The 33rd hook lands here. calloc leaves count at zero, and if it fails the new hook is
    // refused while the earlier ones stay registered.
    auto *b = static_cast<hook_block *>(std::calloc(1, sizeof(hook_block)));
    if (b == nullptr) return -1;
    b->next = newest_block;
    newest_block = b;
  }
  newest_block->hooks[newest_block->count++] = function;
  return 0;
}
