// Running the passes: finding each program, printing the commands for -v
// and -###, starting a pipeline and turning the children's ends into the
// driver's result.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "drux/driver.h"

namespace drux {
namespace {

struct signal_info {
  int number;
  const char *name;
  const char *description;
};

// The host's own numbers.
const signal_info signal_table[] = {
    {SIGINT, "SIGINT", "Interrupt"},
    {SIGILL, "SIGILL", "Illegal instruction"},
    {SIGABRT, "SIGABRT", "Aborted"},
    {SIGFPE, "SIGFPE", "Arithmetic exception"},
    {SIGSEGV, "SIGSEGV", "Segmentation fault"},
    {SIGTERM, "SIGTERM", "Terminated"},
};

const signal_info *signal_entry(int number) {
  for (const signal_info &s : signal_table)
    if (s.number == number) return &s;
  return nullptr;
}

char signal_buffer[32];

}  // namespace

int signal_max() {
  int highest = 0;
  for (const signal_info &s : signal_table) highest = std::max(highest, s.number);
  return highest + 1;
}

const char *signal_description(int number) {
  if (number < 0 || number >= signal_max()) return nullptr;
  if (const signal_info *s = signal_entry(number)) return s->description;
  std::snprintf(signal_buffer, sizeof signal_buffer, "Signal %d", number);
  return signal_buffer;
}

const char *signal_name(int number) {
  if (number < 0 || number >= signal_max()) return nullptr;
  if (const signal_info *s = signal_entry(number)) return s->name;
  std::snprintf(signal_buffer, sizeof signal_buffer, "Signal %d", number);
  return signal_buffer;
}

int signal_number_of(const char *name) {
  for (const signal_info &s : signal_table)
    if (std::strcmp(s.name, name) == 0) return s.number;
  return 0;
}

const char *xstrerror(int error) {
  static char buf[48];
  const char *text = std::strerror(error);
  if (text && std::strncmp(text, "Unknown error", 13) != 0) return text;
  std::snprintf(buf, sizeof buf, "undocumented error #%d", error);
  return buf;
}

long HostSpawner::spawn(const char *program, char *const *argv, unsigned flags,
                        platform::SpawnFailure *failure, int *error) {
  long h = pipeline_.spawn(program, argv, flags);
  *failure = pipeline_.failure();
  *error = pipeline_.errno_value();
  return h;
}

long HostSpawner::wait(long handle, int *status) { return platform::process_wait(handle, status); }

long Driver::process_spawn(const char *program, char *const *argv, unsigned flags,
                           const char **errmsg_fmt, const char **errmsg_arg) {
  platform::SpawnFailure failure = platform::SpawnFailure::none;
  int error = 0;
  long h = spawner_->spawn(program, argv, flags, &failure, &error);
  if (h < 0) {
    errno = error;
    if (failure == platform::SpawnFailure::pipe) {
      *errmsg_fmt = "pipe";
      *errmsg_arg = nullptr;
    } else {
      *errmsg_fmt = "installation problem, cannot exec `%s'";
      *errmsg_arg = program;
    }
  }
  return h;
}

long Driver::process_wait(long handle, int *status) { return spawner_->wait(handle, status); }

void Driver::print_commands(const std::vector<char *> &vec, const std::vector<size_t> &starts) {
  if (help_flag) std::fputc('\n', err);
  for (size_t c = 0; c < starts.size(); ++c) {
    std::string line;
    for (size_t j = starts[c]; vec[j]; ++j) {
      if (verbose_only) {
        line += " \"";
        for (const char *q = vec[j]; *q; ++q) {
          if (*q == '"' || *q == '\\' || *q == '$') line += '\\';
          line += *q;
        }
        line += '"';
      } else {
        line += ' ';
        line += vec[j];
      }
    }
    if (c + 1 < starts.size()) line += " |";
    line += '\n';
    std::fputs(line.c_str(), err);
  }
  std::fflush(err);
}

int Driver::run_commands() {
  // One command more than there are "|" arguments; each "|" ends a command.
  std::vector<char *> vec;
  vec.reserve(argbuf.size() + 1);
  for (const char *a : argbuf) vec.push_back(const_cast<char *>(a));
  vec.push_back(nullptr);
  std::vector<size_t> starts{0};
  for (size_t i = 0; i + 1 < vec.size(); ++i)
    if (std::strcmp(vec[i], "|") == 0) {
      vec[i] = nullptr;
      starts.push_back(i + 1);
    }
  struct command {
    const char *prog;
    bool search;
    long pid = -1;
  };
  std::vector<command> commands;
  for (size_t s : starts) {
    if (!vec[s]) driver_fatal("%s", gettext_text("Internal error: empty command in a pipeline"));
    command cmd{vec[s], false};
    std::string found = find_program_file(exec_prefixes, vec[s], X_OK, false);
    if (found.empty())
      cmd.search = true;
    else
      vec[s] = const_cast<char *>(keep(found));
    commands.push_back(cmd);
  }

  if (verbose) {
    print_commands(vec, starts);
    if (verbose_only) return 0;
  }

  // What the driver printed comes before anything its passes print.
  std::fflush(out);
  std::fflush(err);
  for (size_t c = 0; c < commands.size(); ++c) {
    unsigned flags = 0;
    if (c == 0) flags |= platform::spawn_first;
    if (c + 1 == commands.size()) flags |= platform::spawn_last;
    if (commands[c].search) flags |= platform::spawn_search;
    if (verbose) flags |= platform::spawn_verbose;
    const char *errmsg_fmt = nullptr, *errmsg_arg = nullptr;
    commands[c].pid = process_spawn(vec[starts[c]], &vec[starts[c]], flags, &errmsg_fmt, &errmsg_arg);
    if (commands[c].pid < 0) driver_fatal_pexecute(errmsg_fmt, errmsg_arg);
  }
  ++execution_count;

  int ret = 0;
  for (command &cmd : commands) {
    int status = 0;
    if (process_wait(cmd.pid, &status) < 0)
      driver_fatal(gettext_text("Internal error: cannot wait for %s: %s"), cmd.prog, xstrerror(errno));
    int low = status & 0xff;
    if (low != 0 && low != 0x7f) {
      const char *desc = signal_description(status & 0x7f);
      char buf[32];
      if (!desc) {
        std::snprintf(buf, sizeof buf, "Signal %d", status & 0x7f);
        desc = buf;
      }
      driver_fatal(gettext_text("Internal error: %s (program %s)\nPlease submit a full bug report.\n"
                                "See %s for instructions."),
                   desc, cmd.prog, bug_report_url);
    }
    if (low == 0x7f) continue;
    int exit_status = (status >> 8) & 0xff;
    if (exit_status != 0) {
      if (exit_status > greatest_status) greatest_status = exit_status;
      ret = -1;
    }
  }
  return ret;
}

}  // namespace drux
