// What the copier's and stripper's end-to-end tests share: running
// mips-tansel (the stripper) and v850-tansel (the copier), making inputs
// with clang, llvm-mc and lld, and reading results back with llvm-readobj.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "jorb/elf/tests/readobj.h"
#include "morvane/tests/object-tools-support.h"

namespace tansel_test {

using namespace tools_test;
using elf_test::ReadObj;
using elf_test::readobj;

// mips-tansel or v850-tansel with the C locale and the built-in default
// target.
inline RunResult run_tansel(const std::string &family, const std::vector<std::string> &args, RunOptions opts = {}) {
  opts.env.emplace_back("LC_ALL", "C");
  opts.env.emplace_back("TZ", "UTC");
  opts.unset.push_back("ZUNTTARGET");
  opts.unset.push_back("COLUMNS");
  return tesk_testing::run(tesk_testing::bin(family + "-tansel"), args, opts);
}
inline RunResult strip(const std::vector<std::string> &args, RunOptions opts = {}) {
  return run_tansel("mips", args, std::move(opts));
}
inline RunResult copy(const std::vector<std::string> &args, RunOptions opts = {}) {
  return run_tansel("v850", args, std::move(opts));
}
inline std::string stripper() { return tesk_testing::bin("mips-tansel"); }
inline std::string copier() { return tesk_testing::bin("v850-tansel"); }

// A unit with globals, file-level statics, a local function, a reference to
// an undefined function and DWARF data, for the symbol rules.
inline constexpr const char *unit_source = R"(
extern int external(int);
int counter;
static int hidden = 3;
const char banner[] = "banner text";
int bump(int x) { return counter += x + hidden; }
static int helper(int y) { return y * 2; }
int use(int z) { return helper(z) + bump(z) + external(z); }
)";

// A Linux program for qemu-mipsel: its status is what main returns.
inline constexpr const char *start_source = R"(
	.text
	.globl	__start
	.set	noreorder
__start:
	jal	main
	nop
	move	$4, $2
	li	$2, 4001
	syscall
	nop
)";

inline constexpr const char *program_source = R"(
int table[4] = {1, 2, 3, 4};
static int scale = 5;
int external(int v) { return v + table[v & 3]; }
extern int use(int);
int main(void) { return use(1) * scale % 200; }
)";

inline constexpr const char *mips_flags[] = {"-march=mips32", "-gdwarf-2", "-fno-asynchronous-unwind-tables"};

inline std::string mips_object(const TempDir &dir, const std::string &name, const std::string &source) {
  return compile_c(dir, name, source, "mipsel-elf", {std::begin(mips_flags), std::end(mips_flags)});
}

// A statically linked little-endian MIPS program made with lld from the
// unit and the program above.
inline std::string mips_program(const TempDir &dir, const std::string &name = "prog") {
  std::string start = assemble(dir, name + "-start", start_source);
  std::string unit = mips_object(dir, name + "-unit", unit_source);
  std::string main = mips_object(dir, name + "-main", program_source);
  std::string out = dir.file(name);
  tool(path_of("ld.lld"), {"-m", "elf32ltsmip", "-e", "__start", start, main, unit, "-o", out});
  return out;
}

// The status qemu-mipsel reports for PROGRAM.
inline int run_program(const std::string &program) {
  RunResult r = tesk_testing::run(path_of("qemu-mipsel"), {program});
  EXPECT_EQ(r.signal, 0) << r.err;
  return r.status;
}

inline std::set<std::string> section_names(const ReadObj &ro) {
  std::set<std::string> names;
  for (const auto &s : ro.sections)
    if (s.index != 0) names.insert(s.name);
  return names;
}

// The names of the symbols other than section symbols and the null entry.
inline std::set<std::string> symbol_names(const ReadObj &ro) {
  std::set<std::string> names;
  for (std::size_t i = 1; i < ro.symbols.size(); i++)
    if (ro.symbols[i].type != 3 && !ro.symbols[i].name.empty()) names.insert(ro.symbols[i].name);
  return names;
}

inline const elf_test::RoSymbol *find_symbol(const ReadObj &ro, const std::string &name) {
  for (const auto &s : ro.symbols)
    if (s.name == name) return &s;
  return nullptr;
}

// Every relocation as "section offset type symbol", the symbol given by its
// name and value, so two files compare however their tables are numbered.
inline std::multiset<std::string> relocations_of(const ReadObj &ro) {
  std::multiset<std::string> out;
  for (const auto &table : ro.relocs) {
    std::string target = table.name;
    for (const char *prefix : {".rela", ".rel"})
      if (target.rfind(prefix, 0) == 0) {
        target = target.substr(std::string(prefix).size());
        break;
      }
    for (const auto &r : table.relocs) {
      std::string sym = r.symbol;
      if (r.symbol_index < ro.symbols.size()) {
        const auto &s = ro.symbols[r.symbol_index];
        sym += "@" + std::to_string(s.value);
      }
      out.insert(target + " " + std::to_string(r.offset) + " " + std::to_string(r.type) + " " + sym);
    }
  }
  return out;
}

// The relocations of the sections whose names pass KEEP.
template <typename Keep>
std::multiset<std::string> relocations_where(const ReadObj &ro, Keep keep) {
  std::multiset<std::string> out;
  for (const std::string &r : relocations_of(ro))
    if (keep(r.substr(0, r.find(' ')))) out.insert(r);
  return out;
}

// llvm-readobj's hex dump of SECTION in PATH, from its heading on.
inline std::string hex_dump(const std::string &path, const std::string &section) {
  RunResult r = tesk_testing::run(path_of("llvm-readobj"), {"--hex-dump=" + section, path});
  const std::size_t at = r.out.find("Hex dump");
  return at == std::string::npos ? r.out + r.err : r.out.substr(at);
}

inline bool is_debug_name(const std::string &name) { return name.rfind(".debug", 0) == 0; }

inline mode_t mode_of(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

inline std::vector<std::string> files_in(const std::string &dir) {
  std::vector<std::string> out;
  for (const auto &e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace tansel_test
