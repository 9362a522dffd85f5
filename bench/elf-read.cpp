// Reading an ELF object whole (recognition, every section, every symbol and
// every relocation) and writing it back, for objects compiled with clang for
// little-endian MIPS at several sizes, so that a reader can see the time grow
// with the file and no faster.  Each size also reports the peak memory of
// one read, taken in a child process of its own.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "jorb/elf/elf.h"

namespace {

// Covers 32 and 64 bits in both byte orders. The null entry ends the list.
const jorb_target *const vectors[] = {&jorb_elf32_little_generic_vec, &jorb_elf32_big_generic_vec,
                                      &jorb_elf64_little_generic_vec, &jorb_elf64_big_generic_vec, nullptr};

// Both benchmarks call this, and the flag makes repeated calls do nothing. The configuration is
// static because the library is given its address.
void setup() {
  static bool done = false;
  if (done) return;
  static const jorb_target_config config{vectors, nullptr, nullptr, nullptr, nullptr};
  jorb_set_target_config(&config);
  jorb_init();
  done = true;
}

// A C file of `functions` functions, each with its own data, string and
// calls, so symbols and relocations grow with it.
std::string make_object(int functions) {
  // One directory serves the whole run; if it cannot be created, /tmp itself is used.
  static std::string dir = [] {
    char tmpl[] = "/tmp/elf-bench-XXXXXX";
    const char *d = mkdtemp(tmpl);
    return std::string(d ? d : "/tmp");
  }();
  std::string obj = dir + "/big" + std::to_string(functions) + ".o";
  // An object already made for this size is reused, so the second benchmark does not compile it
  // again.
  if (access(obj.c_str(), R_OK) == 0) return obj;
  std::string src = dir + "/big" + std::to_string(functions) + ".c";
  std::FILE *f = std::fopen(src.c_str(), "w");
  if (f == nullptr) return "";
  std::fprintf(f, "extern int ext(int, const char *);\n");
  for (int i = 0; i < functions; i++) {
    std::fprintf(f, "int data_%d = %d;\nstatic int local_%d;\n", i, i, i);
    // Every function after the first also calls the one before it. For i = 2 the body ends in
    // ext(data_2 + local_2, "string 2") + fn_1(x). The temporary string behind c_str() lives until
    // fprintf returns.
    std::fprintf(f, "int fn_%d(int x) { local_%d += x; return ext(data_%d + local_%d, \"string %d\")%s; }\n", i,
                 i, i, i, i, i > 0 ? (" + fn_" + std::to_string(i - 1) + "(x)").c_str() : "");
  }
  std::fclose(f);
  // The two section options put each function and variable into a section of its own, so the
  // section count grows with the source as well.
  std::string cmd = "clang --target=mipsel-elf -O1 -g -ffunction-sections -fdata-sections -c -o " + obj + " " + src;
  // A missing compiler or one without this target ends here too; the empty path tells the caller
  // to skip.
  if (std::system(cmd.c_str()) != 0) return "";
  return obj;
}

struct Counts {
  long sections = 0, symbols = 0, relocs = 0;
};

// Returns false if the file cannot be opened or recognized, or if reading the symbols fails.
// `counts` may be null.
bool read_all(const std::string &path, Counts *counts) {
  jorb *a = jorb_openr(path.c_str(), nullptr);
  if (a == nullptr || !jorb_check_format(a, jorb_object)) {
    if (a) jorb_close(a);
    return false;
  }
  // The bound is in bytes and is turned into a number of pointers. The extra element keeps the
  // array from being empty when the bound is 0.
  std::vector<asymbol *> syms(static_cast<std::size_t>(jorb_get_symtab_upper_bound(a)) / sizeof(asymbol *) + 1);
  // Symbols come before relocations, because the relocation reader is handed this array to refer
  // to.
  long nsyms = jorb_canonicalize_symtab(a, syms.data());
  long nrel = 0;
  std::vector<arelent *> rel;
  for (asection *s = a->sections; s; s = s->next) {
    rel.resize(static_cast<std::size_t>(jorb_get_reloc_upper_bound(a, s)) / sizeof(arelent *) + 1);
    long n = jorb_canonicalize_reloc(a, s, rel.data(), syms.data());
    // A negative result adds nothing and does not make the whole read fail.
    if (n > 0) nrel += n;
  }
  if (counts) *counts = {static_cast<long>(jorb_count_sections(a)), nsyms, nrel};
  jorb_close(a);
  return nsyms >= 0;
}

// The peak resident memory of one read, in a child that does nothing else.
long peak_kib_of_one_read(const std::string &path) {
  pid_t pid = fork();
  // _exit leaves out the exit handlers and the flushing of stdio buffers that the child inherited
  // from the benchmark process.
  if (pid == 0) _exit(read_all(path, nullptr) ? 0 : 1);
  int status;
  struct rusage ru;
  // pid is tested first, since wait4 with -1 would wait for any child.
  if (pid < 0 || wait4(pid, &status, 0, &ru) != pid) return -1;
  return ru.ru_maxrss;
}

void BM_ReadWholeObject(benchmark::State &state) {
  setup();
  std::string obj = make_object(static_cast<int>(state.range(0)));
  if (obj.empty()) {
    state.SkipWithError("clang cannot make mipsel objects here");
    return;
  }
  long file_size = 0;
  if (std::FILE *f = std::fopen(obj.c_str(), "rb")) {
    std::fseek(f, 0, SEEK_END);
    file_size = std::ftell(f);
    std::fclose(f);
  }
  Counts c;
  for (auto _ : state) {
    if (!read_all(obj, &c)) {
      state.SkipWithError("read failed");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * file_size);
  state.counters["file_KiB"] = static_cast<double>(file_size) / 1024;
  state.counters["sections"] = static_cast<double>(c.sections);
  state.counters["symbols"] = static_cast<double>(c.symbols);
  state.counters["relocs"] = static_cast<double>(c.relocs);
  // Taken after the timed loop, so the fork and the extra read do not count towards the time.
  state.counters["peak_KiB"] = static_cast<double>(peak_kib_of_one_read(obj));
}

BENCHMARK(BM_ReadWholeObject)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

// Writing the same objects back: every section, symbol and relocation
// through the generic interface, so the layout, numbering and string
// tables show their growth too.
bool copy_all(const std::string &in, const std::string &out) {
  jorb *ib = jorb_openr(in.c_str(), nullptr);
  if (ib == nullptr || !jorb_check_format(ib, jorb_object)) return false;
  jorb *ob = jorb_openw(out.c_str(), ib->xvec->name);
  bool ok = ob != nullptr && jorb_set_format(ob, jorb_object) &&
            jorb_set_file_flags(ob, jorb_get_file_flags(ib) & ob->xvec->object_flags);
  for (asection *s = ib->sections; ok && s; s = s->next) {
    // Makes a new section even if the name exists already, so input sections that share a name
    // stay separate.
    asection *o = jorb_make_section_anyway(ob, s->name);
    ok = o != nullptr && jorb_set_section_size(ob, o, s->_raw_size) && jorb_set_section_flags(ob, o, s->flags);
    if (!ok) break;
    o->vma = s->vma;
    o->lma = s->lma;
    o->alignment_power = s->alignment_power;
    // The later passes reach the output section through this pointer.
    s->output_section = o;
    s->output_offset = 0;
    ob->xvec->_jorb_copy_private_section_data(ib, s, ob, o);
  }
  std::vector<asymbol *> syms(static_cast<std::size_t>(jorb_get_symtab_upper_bound(ib)) / sizeof(asymbol *) + 1);
  long n = jorb_canonicalize_symtab(ib, syms.data());
  ok = ok && n >= 0 && jorb_set_symtab(ob, syms.data(), static_cast<unsigned>(n));
  // Holds one pointer array per section until the function returns, so the arrays passed to
  // jorb_set_reloc are still there when the output is closed.
  std::vector<std::vector<arelent *>> rels;
  rels.reserve(ib->section_count);
  for (asection *s = ib->sections; ok && s; s = s->next) {
    rels.emplace_back(static_cast<std::size_t>(jorb_get_reloc_upper_bound(ib, s)) / sizeof(arelent *) + 1);
    long r = jorb_canonicalize_reloc(ib, s, rels.back().data(), syms.data());
    if (r > 0) {
      jorb_set_reloc(ob, s->output_section, rels.back().data(), static_cast<unsigned>(r));
    } else {
      // The flags were copied from the input, so the relocation flag has to be cleared when there
      // is nothing to write.
      s->output_section->flags &= ~SEC_RELOC;
      jorb_set_reloc(ob, s->output_section, nullptr, 0);
    }
  }
  std::vector<jorb_byte> buf;
  for (asection *s = ib->sections; ok && s; s = s->next) {
    // Sections without stored bytes, such as .bss, have nothing to copy; group sections and empty
    // ones are left out as well.
    if ((s->flags & SEC_HAS_CONTENTS) == 0 || (s->flags & SEC_GROUP) || s->_raw_size == 0) continue;
    buf.resize(s->_raw_size);
    ok = jorb_get_section_contents(ib, s, buf.data(), 0, s->_raw_size) &&
         jorb_set_section_contents(ob, s->output_section, buf.data(), 0, s->_raw_size);
  }
  ok = ok && ob->xvec->_jorb_copy_private_jorb_data(ib, ob);
  // The close stands on the left of && so that it runs even after a failure, and its own result
  // counts. The input is closed after the output, whose symbols and relocations came from it.
  if (ob != nullptr) ok = jorb_close(ob) && ok;
  jorb_close(ib);
  return ok;
}

void BM_CopyWholeObject(benchmark::State &state) {
  setup();
  std::string obj = make_object(static_cast<int>(state.range(0)));
  if (obj.empty()) {
    state.SkipWithError("clang cannot make mipsel objects here");
    return;
  }
  // Every iteration writes the same path again.
  std::string out = obj + ".copy";
  for (auto _ : state) {
    if (!copy_all(obj, out)) {
      state.SkipWithError("copy failed");
      return;
    }
  }
  long file_size = 0;
  if (std::FILE *f = std::fopen(obj.c_str(), "rb")) {
    std::fseek(f, 0, SEEK_END);
    file_size = std::ftell(f);
    std::fclose(f);
  }
  // The rate is based on the size of the input, not of the copy.
  state.SetBytesProcessed(state.iterations() * file_size);
  state.counters["file_KiB"] = static_cast<double>(file_size) / 1024;
}

BENCHMARK(BM_CopyWholeObject)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
