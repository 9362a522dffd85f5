// What the copier's and stripper's end-to-end tests share: running
// mips-tansel (the stripper) and v850-tansel (the copier), making inputs
// with clang, llvm-mc and lld, and reading results back with llvm-readobj.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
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

inline std::string mips_object(const ScratchDir &dir, const std::string &name, const std::string &source) {
  return compile_c(dir, name, source, "mipsel-elf", {std::begin(mips_flags), std::end(mips_flags)});
}

// A statically linked little-endian MIPS program made with lld from the
// unit and the program above.
inline std::string mips_program(const ScratchDir &dir, const std::string &name = "prog") {
  std::string start = assemble(dir, name + "-start", start_source);
  std::string unit = mips_object(dir, name + "-unit", unit_source);
  std::string main = mips_object(dir, name + "-main", program_source);
  std::string out = dir.file(name);
  tool(path_of("ld.lld"), {"-m", "elf32ltsmip", "-e", "__start", start, main, unit, "-o", out});
  return out;
}

// The copier reads objects of other machines through the generic ELF
// vectors: i386 objects hold only standard sections, which those keep.
inline constexpr const char *i386_source = R"(
int table[4] = {1, 2, 3, 4};
static int scale = 5;
const char banner[] = "banner text";
int counter;
extern int external(int);
static int helper(int v) { return v * scale; }
int bump(int v) { return counter += helper(v) + table[v & 3]; }
void _start(void) { counter = bump(external(2)); }
)";

inline std::string i386_object(const ScratchDir &dir, const std::string &name, const std::string &source = i386_source) {
  return compile_c(dir, name, source, "i386-elf", {"-fno-asynchronous-unwind-tables"});
}

// A static i386 program made with lld: loaded sections at distinct
// addresses with a gap between the text and the data.
inline std::string i386_program(const ScratchDir &dir, const std::string &name = "iprog") {
  std::string main = i386_object(dir, name + "-main");
  std::string ext = i386_object(dir, name + "-ext", "int external(int v) { return v + 1; }\n");
  std::string out = dir.file(name);
  tool(path_of("ld.lld"), {"-m", "elf_i386", "-e", "_start", main, ext, "-o", out});
  return out;
}

struct StabEntry {
  int type, desc;
  std::uint32_t value;
  std::string string;
};

// An object assembled from code and the stab entries given, in sections
// ".stab" and ".stabstr" as compilers lay them out (a header entry first).
inline std::string stabs_object(const ScratchDir &dir, const std::vector<StabEntry> &entries) {
  std::string stab, strings = std::string(1, '\0');
  auto entry = [&](std::uint32_t strx, int type, int desc, std::uint32_t value) {
    stab += "\t.4byte " + std::to_string(strx) + "\n\t.byte " + std::to_string(type) + ", 0\n\t.2byte " +
            std::to_string(desc) + "\n\t.4byte " + std::to_string(value) + "\n";
  };
  std::string body;
  for (const StabEntry &e : entries) {
    std::uint32_t strx = 0;
    if (!e.string.empty()) {
      strx = static_cast<std::uint32_t>(strings.size());
      strings += e.string + '\0';
    }
    std::string one;
    std::swap(one, stab);
    entry(strx, e.type, e.desc, e.value);
    body += stab;
    stab = one;
  }
  entry(0, 0, static_cast<int>(entries.size()), static_cast<std::uint32_t>(strings.size()));
  std::string text = "\t.text\n\t.globl main\nmain:\n\tret\n\t.section .stab,\"\",@progbits\n" + stab + body +
                     "\t.section .stabstr,\"\",@progbits\n";
  for (char c : strings) text += "\t.byte " + std::to_string(static_cast<unsigned char>(c)) + "\n";
  return assemble(dir, "stabs", text, "i386");
}

inline const std::vector<StabEntry> program_stabs = {
    {0x64, 0, 0, "prog.c"},
    {0x80, 0, 0, "int:t(0,1)=r(0,1);-2147483648;2147483647;"},
    {0x80, 0, 0, "char:t(0,2)=r(0,2);0;127;"},
    {0x80, 0, 0, "point:T(0,3)=s8x:(0,1),0,32;y:(0,1),32,32;;"},
    {0x80, 0, 0, "name:t(0,4)=*(0,2)"},
    {0x20, 0, 0, "origin:G(0,3)"},
    {0x24, 0, 0, "main:F(0,1)"},
    {0xa0, 0, 8, "argc:p(0,1)"},
    {0x44, 3, 0, ""},
    {0x80, 0, 0xfff8, "local:(0,4)"},
    {0xc0, 0, 0, ""},
    {0x44, 4, 4, ""},
    {0xe0, 0, 8, ""},
    {0x64, 0, 8, ""},
};

// Standard error without the warning every copy of a file of a machine
// the V850 family does not know gives.
inline std::string without_arch_warning(const std::string &err) {
  const std::string warning = tesk_testing::bin("v850-tansel") + ": Warning: Output file cannot represent architecture UNKNOWN!\n";
  std::string out = err;
  for (std::size_t at; (at = out.find(warning)) != std::string::npos;) out.erase(at, warning.size());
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

// The bytes a dumper's "-s" output DUMP shows of every section, by address;
// OVERLAP, when given, tells whether two sections showed one address.
inline std::map<std::uint64_t, unsigned char> contents_image(const std::string &dump, bool *overlap = nullptr) {
  std::map<std::uint64_t, unsigned char> image;
  if (overlap != nullptr) *overlap = false;
  for (const std::string &line : lines_of(dump)) {
    if (line.size() < 2 || line[0] != ' ' || !std::isxdigit(static_cast<unsigned char>(line[1]))) continue;
    const std::size_t address_end = line.find(' ', 1);
    std::uint64_t address = std::stoull(line.substr(1, address_end - 1), nullptr, 16);
    const std::size_t ascii = line.find("  ", address_end);
    std::istringstream groups(line.substr(address_end, ascii - address_end));
    std::string group;
    while (groups >> group)
      for (std::size_t i = 0; i + 1 < group.size(); i += 2) {
        const auto byte = static_cast<unsigned char>(std::stoul(group.substr(i, 2), nullptr, 16));
        if (!image.insert_or_assign(address++, byte).second && overlap != nullptr) *overlap = true;
      }
  }
  return image;
}

inline std::vector<std::string> files_in(const std::string &dir) {
  std::vector<std::string> out;
  for (const auto &e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace tansel_test
