// mips-as against llvm-mc on the same large sources: C files of growing
// size compiled to assembly by clang (about 1, 3 and 10 MB), assembled by
// both in the same run, and by mips-as once more with ECOFF debugging
// (-mdebug) to show what its bookkeeping costs.  Each run reports its time, the input's megabytes
// per second and the assembler's peak memory, taken from the child
// process, so the two assemblers and the sizes can be compared.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string work_dir() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/mips-as-bench-XXXXXX";
    const char *d = mkdtemp(tmpl);
    return std::string(d ? d : "/tmp");
  }();
  return dir;
}

std::string mips_as() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "mips-as";
  self[n] = 0;
  std::string dir(self);
  dir = dir.substr(0, dir.rfind('/'));
  return dir + "/../bin/mips-as";
}

// A C file of `functions` functions with data, strings, branches, loops,
// switches and calls; the lines clang writes that the assembler does not
// have are taken out of its output, as the tests do.
std::string make_source(int functions) {
  std::string base = work_dir() + "/big" + std::to_string(functions);
  std::string s = base + ".s";
  if (access(s.c_str(), R_OK) == 0) return s;
  std::string c = base + ".c";
  std::FILE *f = std::fopen(c.c_str(), "w");
  if (f == nullptr) return "";
  std::fprintf(f, "extern int ext(int, const char *);\nstruct pt { int x, y; double w; };\n");
  for (int i = 0; i < functions; i++) {
    std::fprintf(f, "int data_%d[4] = {%d, %d, 3, 4};\nstatic struct pt pts_%d[8];\n", i, i, i * 3, i);
    std::fprintf(f,
                 "int fn_%d(int x, int y) {\n"
                 "  int s = 0;\n"
                 "  for (int k = 0; k < y; k++) { s += data_%d[k & 3] * x; pts_%d[k & 7].x += s; }\n"
                 "  switch (x & 7) { case 0: s += 3; break; case 1: s -= 7; break; case 2: s ^= 11; break;\n"
                 "    case 3: s *= 5; break; case 4: s += ext(s, \"four %d\"); break; default: s = -s; }\n"
                 "  pts_%d[y & 7].w = pts_%d[x & 7].w * 1.5 + s;\n"
                 "  return s + ext(x, \"string %d\");\n"
                 "}\n",
                 i, i, i, i, i, i, i);
  }
  std::fclose(f);
  std::string raw = base + ".raw.s";
  std::string cmd = "clang --target=mipsel-elf -march=mips32 -O2 -fno-asynchronous-unwind-tables -S -o " + raw +
                    " " + c + " && sed -e '/^\\s*\\.module/d;/^\\s*\\.nan/d;/\\.addrsig/d;/\\.set\\s*nomicromips/d' " +
                    raw + " > " + s;
  if (std::system(cmd.c_str()) != 0) return "";
  return s;
}

struct child_run {
  bool ok = false;
  double seconds = 0;
  long peak_kb = 0;
};

child_run run_child(const std::vector<std::string> &args) {
  child_run r;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) return r;
  if (pid == 0) {
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage ru {};
  if (wait4(pid, &status, 0, &ru) != pid) return r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peak_kb = ru.ru_maxrss;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

enum assembler { llvm_mc, ours, ours_mdebug };

void assemble(benchmark::State &state, assembler who) {
  std::string src = make_source(static_cast<int>(state.range(0)));
  if (src.empty()) {
    state.SkipWithError("clang could not make the source");
    return;
  }
  struct stat st {};
  stat(src.c_str(), &st);
  std::string out = work_dir() + (who != llvm_mc ? "/ours.o" : "/llvm.o");
  std::vector<std::string> args =
      who != llvm_mc ? std::vector<std::string>{mips_as(), "-march=mips32", "-32", "-o", out, src}
                     : std::vector<std::string>{"/usr/bin/llvm-mc", "-triple=mipsel-elf", "-mcpu=mips32",
                                                "-filetype=obj", "-o", out, src};
  if (who == ours_mdebug) args.insert(args.begin() + 1, "-mdebug");
  long peak = 0;
  for (auto _ : state) {
    child_run r = run_child(args);
    if (!r.ok) {
      state.SkipWithError("the assembler failed");
      return;
    }
    state.SetIterationTime(r.seconds);
    if (r.peak_kb > peak) peak = r.peak_kb;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * st.st_size);
  state.counters["input_MB"] = static_cast<double>(st.st_size) / 1e6;
  state.counters["peak_MB"] = static_cast<double>(peak) / 1024.0;
}

void BM_mips_as(benchmark::State &state) { assemble(state, ours); }
void BM_mips_as_mdebug(benchmark::State &state) { assemble(state, ours_mdebug); }
void BM_llvm_mc(benchmark::State &state) { assemble(state, llvm_mc); }

BENCHMARK(BM_mips_as)->Arg(300)->Arg(900)->Arg(2800)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mips_as_mdebug)->Arg(300)->Arg(900)->Arg(2800)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_llvm_mc)->Arg(300)->Arg(900)->Arg(2800)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
