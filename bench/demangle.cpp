// Demangling throughput on real names: the dynamic symbols of the C++
// libraries on this machine, listed with llvm-readobj at start-up.  Reports
// names per second and the fraction each entry demangled.
//
// The libraries are found below /usr/lib (the LLVM and clang libraries and
// the C++ runtime); TESK_BENCH_LIBS, a ':'-separated list, replaces them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "libtesk/demangle.h"

namespace {

namespace fs = std::filesystem;

// Used twice: reading stops after the library that reaches this count, and a benchmark refuses to
// run with fewer names.
constexpr std::size_t kWanted = 100000;

// The first two tests match only at the start of the name, since rfind is given position 0. A
// static archive can pass too, so the caller also looks for ".so".
bool is_cxx_library(const std::string &file) {
  return file.rfind("libLLVM", 0) == 0 || file.rfind("libclang-cpp.so", 0) == 0 ||
         file == "libstdc++.so.6";
}

// When the variable is set, even to an empty string, its list is final and /usr/lib is not
// searched.
std::vector<std::string> find_libraries() {
  std::vector<std::string> libs;
  if (const char *env = std::getenv("TESK_BENCH_LIBS")) {
    std::string list(env);
    // Empty pieces are skipped, so "a::b" gives a and b. After the last piece `at` becomes size +
    // 1, which ends the loop.
    for (std::size_t at = 0; at <= list.size();) {
      std::size_t colon = list.find(':', at);
      if (colon == std::string::npos)
        colon = list.size();
      if (colon > at)
        libs.push_back(list.substr(at, colon - at));
      at = colon + 1;
    }
    return libs;
  }
  // Holds resolved paths, so a library reached through several symbolic links is read once.
  std::set<fs::path> seen;
  std::error_code ec;
  fs::recursive_directory_iterator it("/usr/lib", fs::directory_options::skip_permission_denied,
                                      ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Direct entries of /usr/lib have depth 0. Deeper than 2, entries are neither looked at nor
    // descended into, which bounds the walk.
    if (it.depth() > 2) {
      it.disable_recursion_pending();
      continue;
    }
    std::string file = it->path().filename().string();
    if (!is_cxx_library(file) || file.find(".so") == std::string::npos)
      continue;
    // A dangling link, a target that is not a regular file and a repeated target are all passed
    // over, and the walk goes on.
    fs::path real = fs::canonical(it->path(), ec);
    if (ec || !fs::is_regular_file(real) || !seen.insert(real).second) {
      ec.clear();
      continue;
    }
    libs.push_back(real.string());
  }
  return libs;
}

// The "_Z" names of one library's dynamic symbols, version suffixes removed.
void read_names(const std::string &lib, std::vector<std::string> *names) {
  // If the tool is missing, the shell's message is discarded and the pipe is simply empty, so the
  // library adds no names.
  std::string command = "llvm-readobj --dyn-symbols '" + lib + "' 2>/dev/null";
  FILE *p = popen(command.c_str(), "r");
  if (!p)
    return;
  char line[65536];
  while (std::fgets(line, sizeof line, p)) {
    const char *name = std::strstr(line, "Name: ");
    if (!name)
      continue;
    name += 6;
    // The name ends at a space, an '@' or the newline, so "_Zfoo@@V1" is kept as "_Zfoo". A bare
    // "_Z" is dropped by n > 2.
    std::size_t n = std::strcspn(name, " @\n");
    if (n > 2 && name[0] == '_' && name[1] == 'Z')
      names->emplace_back(name, n);
  }
  pclose(p);
}

// Built on the first call and then shared by the benchmarks, so the slow listing happens once and
// outside their timed loops. Names exported by several libraries stay in the list as often as they
// occur.
const std::vector<std::string> &corpus() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const std::string &lib : find_libraries()) {
      read_names(lib, &all);
      std::fprintf(stderr, "read %zu names so far (%s)\n", all.size(), lib.c_str());
      // Tested after a whole library, so the list can end up longer than the limit.
      if (all.size() >= kWanted)
        break;
    }
    return all;
  }();
  return names;
}

// `decode` returns a malloc'ed string, which is freed here, or null for a name it cannot demangle.
// The strlen and free are part of the measured time.
template <typename Decode>
void run(benchmark::State &state, Decode decode) {
  const std::vector<std::string> &names = corpus();
  if (names.size() < kWanted) {
    state.SkipWithError("fewer than 100000 mangled names found; set TESK_BENCH_LIBS");
    return;
  }
  // These sums run over all iterations, so the ratios below do not depend on how many iterations
  // there were.
  std::size_t demangled = 0, total = 0, bytes = 0;
  for (auto _ : state) {
    for (const std::string &name : names) {
      char *text = decode(name.c_str());
      if (text) {
        ++demangled;
        bytes += std::strlen(text);
        std::free(text);
      }
    }
    total += names.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(total));
  state.counters["names"] = static_cast<double>(names.size());
  state.counters["demangled"] = total ? static_cast<double>(demangled) / total : 0;
  state.counters["out_bytes_per_name"] = demangled ? static_cast<double>(bytes) / demangled : 0;
}

// The style is global state in the library and has to be set before the first name is decoded.
void BM_DemangleAuto(benchmark::State &state) {
  libtesk::cxxdem_set_style(libtesk::STYLE_AUTO);
  run(state, [](const char *name) {
    return libtesk::cxxdem_demangle(name, libtesk::DEMANGLE_PARAMS | libtesk::DEMANGLE_ANSI);
  });
}
BENCHMARK(BM_DemangleAuto)->Unit(benchmark::kMillisecond);

// Calls the v3 entry point directly, with the same flags as the auto benchmark, so the difference
// between the two is what the general entry adds.
void BM_DemangleNewAbiOnly(benchmark::State &state) {
  run(state, [](const char *name) {
    return libtesk::v3_demangle_symbol(name, libtesk::DEMANGLE_PARAMS | libtesk::DEMANGLE_ANSI);
  });
}
BENCHMARK(BM_DemangleNewAbiOnly)->Unit(benchmark::kMillisecond);

// Adds only DEMANGLE_VERBOSE to the previous case; compare out_bytes_per_name to see how the
// length of the output changes.
void BM_DemangleVerbose(benchmark::State &state) {
  run(state, [](const char *name) {
    return libtesk::v3_demangle_symbol(
        name, libtesk::DEMANGLE_PARAMS | libtesk::DEMANGLE_ANSI | libtesk::DEMANGLE_VERBOSE);
  });
}
BENCHMARK(BM_DemangleVerbose)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
