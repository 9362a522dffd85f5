// The object copier and stripper on a large object: a MIPS object of over
// 10 MB with DWARF data, made from generated C with clang and lld.  Each
// case reports its time and the peak memory of one run (measured in a new
// process of its own, above what that process starts with), beside reading the object
// whole: every section's contents, the symbols and every relocation.  The
// copier should cost at most twice the reading and stay under twice the
// file in memory.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "morvane/copier.h"
#include "morvane/object-tools.h"
#include "morvane/tools.h"

const int strip_mode_setting = 1;

namespace {

std::string work_dir() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/tansel-bench-XXXXXX";
    const char *d = mkdtemp(tmpl);
    return std::string(d ? d : "/tmp");
  }();
  return dir;
}

// An object of PARTS parts of 750 functions each, joined by lld.
std::string make_object(int parts) {
  const std::string dir = work_dir();
  const std::string out = dir + "/big" + std::to_string(parts) + ".o";
  if (access(out.c_str(), R_OK) == 0) return out;
  std::string objects;
  for (int p = 0; p < parts; p++) {
    const std::string c = dir + "/part" + std::to_string(p) + ".c";
    std::FILE *f = std::fopen(c.c_str(), "w");
    if (f == nullptr) return "";
    std::fprintf(f, "struct cell { struct cell *next; int key; double weight; unsigned char tag[8]; };\n");
    std::fprintf(f, "extern int report(const char *, ...);\n%sint table[256];\n", p == 0 ? "" : "extern ");
    for (int j = 0; j < 750; j++) {
      const int i = p * 750 + j;
      std::fprintf(f,
                   "int work%d(struct cell *c, int k, double w) {\n  int s = %d;\n  for (; c; c = c->next) {\n"
                   "    s += c->key * %d + (c->tag[k & 7] ^ %d);\n"
                   "    if (c->weight > w) s -= table[(s + %d) & 255]; else table[k & 255] = s;\n  }\n"
                   "  if (s %% %d == 0) report(\"work%d %%d\\n\", s);\n  return s + (int)w;\n}\n",
                   i, i, i % 13 + 1, i % 251, i, i % 17 + 2, i);
    }
    std::fclose(f);
    objects += " " + c + ".o";
  }
  const std::string compile = "ls " + dir + "/part*.c | xargs -P 8 -I{} clang --target=mipsel-elf -march=mips32 -O1 "
                              "-gdwarf-2 -fno-asynchronous-unwind-tables -c {} -o {}.o";
  if (std::system(compile.c_str()) != 0) return "";
  if (std::system(("ld.lld -r" + objects + " -o " + out).c_str()) != 0) return "";
  return out;
}

long file_size(const std::string &path) {
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return 0;
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fclose(f);
  return size;
}

void setup() {
  static bool done = false;
  if (done) return;
  tool_program_name = "tansel-bench";
  jorb_set_target_config(&tool_target_config);
  jorb_init();
  done = true;
}

bool read_whole(const std::string &path) {
  jorb *a = jorb_openr(path.c_str(), nullptr);
  if (a == nullptr || !jorb_check_format(a, jorb_object)) {
    if (a != nullptr) jorb_close(a);
    return false;
  }
  std::vector<asymbol *> syms(static_cast<std::size_t>(jorb_get_symtab_upper_bound(a)) / sizeof(asymbol *) + 1);
  const long nsyms = jorb_canonicalize_symtab(a, syms.data());
  std::vector<arelent *> rel;
  std::vector<jorb_byte> contents;
  bool ok = nsyms >= 0;
  for (asection *s = a->sections; ok && s != nullptr; s = s->next) {
    rel.resize(static_cast<std::size_t>(jorb_get_reloc_upper_bound(a, s)) / sizeof(arelent *) + 1);
    ok = jorb_canonicalize_reloc(a, s, rel.data(), syms.data()) >= 0;
    if ((s->flags & SEC_HAS_CONTENTS) == 0) continue;
    contents.resize(s->_raw_size);
    ok = ok && jorb_get_section_contents(a, s, contents.data(), 0, s->_raw_size);
  }
  jorb_close(a);
  return ok;
}

enum class Mode { read, copy, strip_debug, strip_unneeded, strip_all };

bool run(Mode mode, const std::string &in) {
  if (mode == Mode::read) return read_whole(in);
  copier = copier_settings{};
  copier_status = 0;
  copier.strip_level = mode == Mode::copy           ? STRIP_NONE
                       : mode == Mode::strip_debug ? STRIP_DEBUG
                       : mode == Mode::strip_unneeded ? STRIP_UNNEEDED
                                                     : STRIP_ALL;
  copier_output output = copier_begin_output((in + ".out").c_str(), false);
  copier_copy_file(in.c_str(), output, nullptr, nullptr);
  if (copier_status != 0) {
    copier_abandon_output(output);
    return false;
  }
  return copier_finish_output(output, nullptr);
}

const char *mode_names[] = {"read", "copy", "strip-debug", "strip-unneeded", "strip-all"};

// The peak memory of one run, in a fresh process of this program that
// does nothing else (see main), above what that process holds at start.
long extra_peak_kib(Mode mode, const std::string &in) {
  const std::string command = "/proc/" + std::to_string(getpid()) + "/exe --one " +
                              mode_names[static_cast<int>(mode)] + " " + in;
  std::FILE *p = popen(command.c_str(), "r");
  if (p == nullptr) return -1;
  long kib = -1;
  if (std::fscanf(p, "%ld", &kib) != 1) kib = -1;
  pclose(p);
  return kib;
}

void bench(benchmark::State &state, Mode mode) {
  setup();
  const std::string in = make_object(static_cast<int>(state.range(0)));
  if (in.empty()) {
    state.SkipWithError("no object: clang or lld failed");
    return;
  }
  for (auto _ : state)
    if (!run(mode, in)) {
      state.SkipWithError("the run failed");
      return;
    }
  const long size = file_size(in);
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["file_MiB"] = static_cast<double>(size) / (1 << 20);
  state.counters["out_MiB"] = mode == Mode::read ? 0 : static_cast<double>(file_size(in + ".out")) / (1 << 20);
  const long peak = extra_peak_kib(mode, in);
  state.counters["peak_MiB"] = static_cast<double>(peak) / 1024;
  state.counters["peak_per_file"] = static_cast<double>(peak) * 1024 / static_cast<double>(size);
}

void BM_ReadWhole(benchmark::State &s) { bench(s, Mode::read); }
void BM_Copy(benchmark::State &s) { bench(s, Mode::copy); }
void BM_StripDebug(benchmark::State &s) { bench(s, Mode::strip_debug); }
void BM_StripUnneeded(benchmark::State &s) { bench(s, Mode::strip_unneeded); }
void BM_StripAll(benchmark::State &s) { bench(s, Mode::strip_all); }

// 4 and 16 parts: about 3 and 11 MB, to show the cost grows with the file.
BENCHMARK(BM_ReadWhole)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Copy)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StripDebug)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StripUnneeded)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StripAll)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  // --one MODE FILE: one run, then its peak memory in KiB on stdout.
  if (argc == 4 && std::string(argv[1]) == "--one") {
    setup();
    struct rusage before, after;
    getrusage(RUSAGE_SELF, &before);
    bool ok = false;
    for (int m = 0; m < 5; m++)
      if (mode_names[m] == std::string(argv[2])) ok = run(static_cast<Mode>(m), argv[3]);
    getrusage(RUSAGE_SELF, &after);
    std::printf("%ld\n", ok ? after.ru_maxrss - before.ru_maxrss : -1L);
    return ok ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
