// End-to-end support: a per-test directory with the stand-in passes
// installed under the passes' names, an empty PATH, a private temporary
// directory and the log the stand-ins write.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testing/run.h"

namespace drux_test {

// One logged run of a pass. In env, nullopt means the variable was unset, as distinct from set but
// empty. Two runs joined by a pipe show the same inode, one in stdout_kind and the other in
// stdin_kind.
struct PassRun {
  std::string name;
  std::vector<std::string> args;
  std::string cwd;
  std::map<std::string, std::optional<std::string>> env;
  std::string stdin_kind, stdout_kind;  // "pipe:<inode>" or "other"
  std::map<std::string, unsigned> files;  // arguments naming regular files, with their modes
  std::vector<std::pair<int, std::string>> fds;
  // Nothing is quoted, so one argument "a b" looks like two. Compare args where that matters.
  std::string joined() const {
    std::string s = name;
    for (auto &a : args) s += " " + a;
    return s;
  }
};

// Each record starts with a key. Free text is stored as a length, a colon and that many bytes, so
// it may hold blanks and newlines: "arg 3:a b" gives the single argument "a b".
inline std::vector<PassRun> read_pass_log(const std::string &path) {
  std::string log = tesk_testing::read_file(path);
  std::vector<PassRun> runs;
  size_t p = 0;
  auto counted = [&]() {
    size_t colon = log.find(':', p);
    size_t n = std::stoul(log.substr(p, colon - p));
    std::string s = log.substr(colon + 1, n);
    p = colon + 1 + n;
    return s;
  };
  // Leaves p on the blank or newline that ends the word, so the caller has to step over a blank
  // before the next field.
  auto word = [&]() {
    size_t end = log.find_first_of(" \n", p);
    std::string s = log.substr(p, end - p);
    p = end;
    return s;
  };
  while (p < log.size()) {
    std::string key = word();
    if (p < log.size() && log[p] == ' ') ++p;
    if (key == "run") {
      // The other records add to the newest run, so a "run" record must come before them.
      runs.emplace_back();
      runs.back().name = counted();
    } else if (key == "arg") {
      runs.back().args.push_back(counted());
    } else if (key == "cwd") {
      runs.back().cwd = counted();
    } else if (key == "env") {
      std::string name = word();
      ++p;
      // A bare "-" marks an unset variable. A value that begins with "-" cannot be mistaken for
      // it, because its length comes first.
      if (log[p] == '-') {
        runs.back().env[name] = std::nullopt;
        ++p;
      } else {
        runs.back().env[name] = counted();
      }
    } else if (key == "stdin") {
      runs.back().stdin_kind = word();
    } else if (key == "stdout") {
      runs.back().stdout_kind = word();
    } else if (key == "file") {
      std::string f = counted();
      ++p;
      // Modes are logged in octal, so "600" is read as 0600.
      runs.back().files[f] = static_cast<unsigned>(std::stoul(word(), nullptr, 8));
    } else if (key == "fd") {
      int fd = std::stoi(word());
      ++p;
      runs.back().fds.emplace_back(fd, counted());
    }
    // "end" and every field leave p on its newline.
    while (p < log.size() && log[p] != '\n') ++p;
    ++p;
  }
  return runs;
}

// Descriptors this test process hands on to every child (no close-on-exec).
inline std::vector<int> inherited_descriptors() {
  std::vector<int> fds;
  for (auto &e : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(e.path().filename().string());
    int flags = fcntl(fd, F_GETFD);
    // The flags are negative if the descriptor is no longer open. Standard input, output and error
    // are left out.
    if (fd > 2 && flags >= 0 && !(flags & FD_CLOEXEC)) fds.push_back(fd);
  }
  return fds;
}

class Bench {
 public:
  Bench() {
    for (const char *d : {"stand", "work", "tmp", "emptybin"})
      std::filesystem::create_directory(dir_.file(d));
    for (const char *pass : {"prexa0", "tradprexa0", "vennet1", "as", "kelm"}) install(pass);
  }

  // Installs the stand-in as NAME below the -B directory (SUB is a
  // subdirectory such as "m68k-unknown-elf/1.0").
  void install(const std::string &name, const std::string &sub = "") {
    std::string d = stand() + (sub.empty() ? "" : "/" + sub);
    std::filesystem::create_directories(d);
    // create_symlink throws if the name is taken, so call remove() before installing the same name
    // again.
    std::filesystem::create_symlink(TESK_FAKE_PASS, d + "/" + name);
  }
  // Deletes only the link, not the program it points to. A missing name is no error.
  void remove(const std::string &name) { std::filesystem::remove(stand() + "/" + name); }

  std::string stand() const { return dir_.file("stand"); }
  std::string work() const { return dir_.file("work"); }
  std::string tmp() const { return dir_.file("tmp"); }
  std::string root() const { return dir_.path(); }
  std::string log() const { return dir_.file("log"); }

  std::string source(const std::string &name, const std::string &text) const {
    return dir_.write("work/" + name, text);
  }

  // Runs a driver in the work directory with -B naming the stand-ins.
  tesk_testing::RunResult drux(const std::string &program, std::vector<std::string> args,
                               std::vector<std::pair<std::string, std::string>> env = {},
                               std::string stdin_text = "", bool with_b = true) {
    tesk_testing::RunOptions o;
    o.clear_env = true;
    o.cwd = work();
    o.stdin_text = stdin_text;
    // PATH names an empty directory, so a real assembler or linker on the host cannot be picked up
    // through it.
    o.env = {{"PATH", dir_.file("emptybin")}, {"TMPDIR", tmp()}, {"FAKE_PASS_LOG", log()}};
    for (auto &e : env) o.env.push_back(e);
    // Goes in front of the caller's arguments, so any -B among them comes later on the command
    // line.
    if (with_b) args.insert(args.begin(), "-B" + stand() + "/");
    // A name without a slash is resolved by tesk_testing::bin; anything else is used as a path.
    return tesk_testing::run(program.find('/') == std::string::npos ? tesk_testing::bin(program) : program,
                             args, o);
  }

  std::vector<PassRun> runs() const {
    // No log yet counts as no runs, which lets a test check that no pass was started.
    return std::filesystem::exists(log()) ? read_pass_log(log()) : std::vector<PassRun>{};
  }

  std::vector<std::string> tmp_files() const {
    // Directory order is unspecified, so sort the names before comparing more than one.
    std::vector<std::string> names;
    for (auto &e : std::filesystem::directory_iterator(tmp())) names.push_back(e.path().string());
    return names;
  }

  std::string read(const std::string &name) const { return tesk_testing::read_file(work() + "/" + name); }
  bool exists(const std::string &name) const { return std::filesystem::exists(work() + "/" + name); }

 private:
  tesk_testing::ScratchDir dir_;
};

}  // namespace drux_test
