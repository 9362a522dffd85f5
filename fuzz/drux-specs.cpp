// The compiler drivers' spec files: the input is a spec file, read as a
// user's "-specs=" file or as the driver's own "specs" file, and the driver
// then runs a command line over a few inputs with "-###", so that every
// command the specs make is expanded and printed and none is run.
//
// The first byte picks the driver (m68k-drux, v850-drux or v850-prexa) in
// its two low bits and the command line in the next three; the rest is the
// spec text.  The driver runs in process, exactly as its main runs it, but
// with a spawner that refuses every program: nothing starts, whatever the
// specs say.
//
// The driver exports its search paths and its prefix (COMPILER_PATH,
// LIBRARY_PATH, DRUX_EXEC_PREFIX and its own COLLECT_* variables) and
// reads them back when it starts, so each input starts with them unset.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drux/driver.h"
#include "fuzz/fuzz-files.h"
#include "fuzz/run-result.h"

namespace {

// A spawner for a driver that must not start anything.
class RefusingSpawner : public drux::Spawner {
 public:
  long spawn(const char *, char *const *, unsigned, platform::SpawnFailure *failure,
             int *error) override {
    *failure = platform::SpawnFailure::exec;
    *error = ENOENT;
    return -1;
  }
  long wait(long, int *) override { return -1; }
};

struct driver_choice {
  const char *program;
  const drux::target_info *target;
  bool preprocessor;
};

const driver_choice drivers[] = {
    {"m68k-drux", &drux::m68k_target, false},
    {"v850-drux", &drux::v850_target, false},
    {"v850-prexa", &drux::v850_target, true},
    {"m68k-drux", &drux::m68k_target, false},
};

// The command lines, after the program's name.  SPECS stands for the
// input as a user's spec file (and the run's folder as a place to search);
// MAIN for the option that makes it the driver's own specs file; the words
// "in.*", "inc" and "out" name files in the run's folder.
const std::vector<std::vector<const char *>> command_lines = {
    {"SPECS", "-###", "-c", "in.c"},
    {"SPECS", "-###", "in.c", "in.s", "-o", "out"},
    {"MAIN", "-###", "in.c", "-o", "out"},
    {"SPECS", "-###", "-S", "-O2", "-g", "-save-temps", "in.c", "in.S"},
    {"SPECS", "-###", "-E", "-DX=1", "-Iinc", "in.c"},
    {"SPECS", "-v", "-print-multi-lib", "-print-search-dirs"},
    {"MAIN", "SPECS", "-###", "-pipe", "-Wa,-x", "-Wl,-y", "-lm", "-static", "in.zz", "in.o"},
    {"SPECS", "-###", "-c", "-x", "assembler-with-cpp", "in.s", "-x", "none", "in.c"},
};

// Set while a driver runs: every removal it asks for must be of a file in
// the run's own folder.
bool driver_running = false;

bool in_scratch_dir(const char *path) {
  const std::string &dir = fuzz::scratch_dir();
  return path != nullptr && std::strncmp(path, dir.c_str(), dir.size()) == 0 &&
         path[dir.size()] == '/' && std::strstr(path + dir.size(), "/..") == nullptr;
}

// TEXT with the names of the temporary files the driver made ("cc" and six
// letters that change from run to run, in the run's folder) masked.
std::string without_temporary_names(std::string text) {
  const std::string prefix = fuzz::scratch_dir() + "/cc";
  for (std::size_t at = 0; (at = text.find(prefix, at)) != std::string::npos; at += prefix.size())
    text.replace(at + prefix.size(), std::min<std::size_t>(6, text.size() - at - prefix.size()), "XXXXXX");
  return text;
}

}  // namespace

// The language of specs can name any file for removal (%d, %W): a spec the
// engine made up must not remove what is not the run's, so the driver's
// removals are kept to the run's folder.  The engine's own removals, made
// while no driver runs, go through.
extern "C" int unlink(const char *path) {
  using unlink_fn = int (*)(const char *);
  static const auto real = reinterpret_cast<unlink_fn>(dlsym(RTLD_NEXT, "unlink"));
  if (driver_running && !in_scratch_dir(path)) {
    errno = EACCES;
    return -1;
  }
  return real(path);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The temporary files the specs make go to the run's folder, which must
  // be chosen before the first of them.
  setenv("TMPDIR", fuzz::scratch_dir().c_str(), 1);
  for (const char *name : {"in.c", "in.s", "in.S", "in.zz", "in.o"})
    fuzz::write_input(reinterpret_cast<const std::uint8_t *>("int x;\n"), 7, name);
  // A spec file for the input to include.
  const char extra[] = "*extra:\n-lextra %{v:-V}\n\n%rename extra more\n";
  fuzz::write_input(reinterpret_cast<const std::uint8_t *>(extra), sizeof extra - 1, "extra.specs");
  mkdir(fuzz::scratch_file("main").c_str(), 0700);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0)
    return 0;
  const driver_choice &choice = drivers[data[0] & 3];
  const std::vector<const char *> &words = command_lines[(data[0] >> 2) & 7];
  const std::string specs = fuzz::write_input(data + 1, size - 1, "input.specs");
  std::FILE *main_specs = std::fopen(fuzz::scratch_file("main/specs").c_str(), "wb");
  if (main_specs == nullptr || std::fwrite(data + 1, 1, size - 1, main_specs) != size - 1 ||
      std::fclose(main_specs) != 0)
    std::abort();

  std::vector<std::string> arguments{choice.program};
  for (const char *word : words) {
    if (std::strcmp(word, "SPECS") == 0) {
      // The folder is searched too, so that the specs can include the
      // files in it, themselves among them.
      arguments.push_back("-B" + fuzz::scratch_dir() + "/");
      arguments.push_back("-specs=" + specs);
    } else if (std::strcmp(word, "MAIN") == 0)
      arguments.push_back("-B" + fuzz::scratch_file("main") + "/");
    else if (std::strncmp(word, "in.", 3) == 0 || std::strcmp(word, "out") == 0 ||
             std::strcmp(word, "inc") == 0)
      arguments.push_back(fuzz::scratch_file(word));
    else
      arguments.push_back(word);
  }
  std::vector<char *> argv;
  for (std::string &a : arguments)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  for (const char *name : {"DRUX_EXEC_PREFIX", "COMPILER_PATH", "LIBRARY_PATH", "LPATH",
                           "COLLECT_DRUX", "COLLECT_DRUX_OPTIONS"})
    unsetenv(name);
  char *out_text = nullptr, *err_text = nullptr;
  std::size_t out_size = 0, err_size = 0;
  std::FILE *out = open_memstream(&out_text, &out_size);
  std::FILE *err = open_memstream(&err_text, &err_size);
  RefusingSpawner spawner;
  driver_running = true;
  {
    drux::driver_config config{choice.target, choice.preprocessor};
    drux::Driver driver(config, &spawner, out, err);
    fuzz::keep_number("status", driver.run(int(argv.size() - 1), argv.data()));
  }
  driver_running = false;
  std::fclose(out);
  std::fclose(err);
  fuzz::keep("standard output", without_temporary_names(std::string(out_text, out_size)));
  fuzz::keep("standard error", without_temporary_names(std::string(err_text, err_size)));
  std::free(out_text);
  std::free(err_text);
  return 0;
}
