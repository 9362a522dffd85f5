// mips-as against llvm-mc on the same clang output: for little- and
// big-endian MIPS, two ISA levels, absolute and position-independent code,
// with and without DWARF 2 line data, every section's bytes and every
// relocation agree, apart from the divergences listed below with their
// reasons.  Line tables are compared row by row through llvm-dwarfdump.
#include <algorithm>
#include <tuple>

#include "zask/tests/mips-support.h"

namespace mips_test {
namespace {

const char *const corpus = R"(
typedef unsigned long long u64;
struct node { struct node *next; int key; double weight; };
extern int report(const char *, ...);
static int table[64];
int counter = 3;
const char *names[] = {"zero", "one", "two", "three"};
static struct node nodes[4] = {{0, 1, 1.5}, {0, 2, 2.5}};
double scale(double x, float y) { return x * y + 1.5; }
float ratio(float a, float b) { return b != 0.0f ? a / b : -a; }
u64 mix(u64 a, u64 b) { return (a << 13) ^ (b >> 7) ^ (a * 0x9e3779b97f4a7c15ull); }
long long widen(int a, unsigned b) { return (long long)a * b - (a >> 3); }
int sum_list(struct node *n) { int s = 0; while (n) { s += n->key; n = n->next; } return s; }
double weigh(struct node *n) { double w = 0; for (; n; n = n->next) w += n->weight * 0.5; return w; }
int classify(int c) {
  switch (c) { case 0: return 10; case 1: return 22; case 2: return 31; case 3: return 47;
               case 4: return 5; case 5: return 66; default: return -1; }
}
long divide(long a, long b) { return b ? a / b + a % b : 0; }
unsigned udiv(unsigned a, unsigned b) { return b ? a / b : a; }
void fill(int n) { for (int i = 0; i < n && i < 64; i++) table[i] = i * i - 3; }
int call_through(int (*f)(int), int v) { return f(v) + f(v + 1); }
unsigned bits(unsigned v) { unsigned c = 0; while (v) { c += v & 1; v >>= 1; } return c; }
short narrow(int v) { return (short)(v ^ 0x5a5a); }
signed char tiny(int v) { return (signed char)(v * 3); }
void copy(char *d, const char *s, int n) { while (n-- > 0) *d++ = *s++; }
struct big { int a[20]; };
struct big pass(struct big b) { b.a[3] += counter; return b; }
int vsum(int n, ...) { __builtin_va_list ap; __builtin_va_start(ap, n); int s = 0;
  while (n--) s += __builtin_va_arg(ap, int); __builtin_va_end(ap); return s; }
double dconst(int i) { return i > 3 ? 3.14159 : 2.71828e10; }
float fconst(int i) { return i ? 1.1f : 0.5f; }
static int helper(int x) { return x * 7 + table[x & 63]; }
int use_helper(int x) { return helper(x) + helper(x + 1); }
int main(void) {
  fill(10);
  report("%d %d %s\n", classify(3), bits(0xf0f0), names[counter & 3]);
  return sum_list(nodes) + narrow(4) + vsum(3, 1, 2, 3) + use_helper(2);
}
)";

constexpr unsigned R_MIPS_32 = 2;
constexpr std::uint32_t SHF_EXECINSTR = 4, SHF_MERGE = 0x10;

struct Variant {
  const char *triple;
  const char *arch;
  bool pic;
  bool debug;
};

void PrintTo(const Variant &v, std::ostream *os) {
  *os << v.triple << " -march=" << v.arch << (v.pic ? " -fPIC" : "") << (v.debug ? " -gdwarf-2" : "");
}

std::string variant_name(const Variant &v) {
  std::string n = std::string(v.triple) + "_" + v.arch + (v.pic ? "_pic" : "_nopic") + (v.debug ? "_g" : "");
  std::replace(n.begin(), n.end(), '-', '_');
  return n;
}

// A relocated data word whose addend may differ: ours names the section of
// a local symbol of a mergeable section, llvm-mc the symbol (the assembler
// keeps the symbol for a non-zero offset into such a section and for the
// halves of %hi, %lo and %got, so the offset of the symbol lies in our word
// instead).
bool is_section_symbol_of(const elf_file &f, const elf_reloc &r, const std::string &section) {
  if (r.symbol_index >= f.symbols.size()) return false;
  const elf_symbol &s = f.symbols[r.symbol_index];
  return (s.info & 0xf) == 3 && s.name == section;
}

void compare_relocations(const elf_file &ours, const elf_file &llvm, const elf_section &os, const elf_section &ls,
                         std::map<std::uint32_t, std::uint32_t> *merge) {
  auto key = [](const elf_reloc &r) { return std::make_tuple(r.offset, r.type); };
  std::vector<elf_reloc> a = os.relocs, b = ls.relocs;
  std::stable_sort(a.begin(), a.end(), [&](const elf_reloc &x, const elf_reloc &y) { return key(x) < key(y); });
  std::stable_sort(b.begin(), b.end(), [&](const elf_reloc &x, const elf_reloc &y) { return key(x) < key(y); });
  ASSERT_EQ(a.size(), b.size()) << os.name;
  for (std::size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(os.name + " relocation at " + std::to_string(a[i].offset));
    EXPECT_EQ(a[i].offset, b[i].offset);
    EXPECT_EQ(a[i].type, b[i].type);
    if (a[i].symbol == b[i].symbol) continue;
    const elf_symbol &lsym = llvm.symbols[b[i].symbol_index];
    bool merge_local = a[i].type == R_MIPS_32 && (lsym.info >> 4) == 0 && lsym.shndx < llvm.sections.size() &&
                       (llvm.sections[lsym.shndx].flags & SHF_MERGE) &&
                       is_section_symbol_of(ours, a[i], llvm.sections[lsym.shndx].name);
    EXPECT_TRUE(merge_local) << "ours " << a[i].symbol << ", llvm-mc " << b[i].symbol;
    if (merge_local) (*merge)[a[i].offset] = lsym.value;
  }
}

void compare_bytes(const elf_file &ours, const elf_file &llvm, const elf_section &os, const elf_section &ls,
                   const std::map<std::uint32_t, std::uint32_t> &merge) {
  ASSERT_EQ(os.data.size(), ls.data.size()) << os.name;
  bool code = os.flags & SHF_EXECINSTR;
  std::size_t n = os.data.size();
  for (std::size_t at = 0; at < n;) {
    auto m = merge.find(static_cast<std::uint32_t>(at));
    if (m != merge.end() && at + 4 <= n) {
      std::uint32_t a = ours.word(os.data, at), b = llvm.word(ls.data, at), v = m->second;
      EXPECT_EQ(a, b + v) << os.name << " at " << at;
      at += 4;
      continue;
    }
    if (code && at % 4 == 0 && at + 4 <= n) {
      std::uint32_t a = ours.word(os.data, at), b = llvm.word(ls.data, at);
      if (a != b && !move_divergence(a, b))
        ADD_FAILURE() << os.name << " word at 0x" << std::hex << at << ": ours 0x" << a << ", llvm-mc 0x" << b;
      at += 4;
      continue;
    }
    if (os.data[at] != ls.data[at]) {
      ADD_FAILURE() << os.name << " byte at 0x" << std::hex << at;
      return;
    }
    ++at;
  }
}

// The register masks of .reginfo: the Parts clear $0 from the general mask,
// llvm-mc keeps it; llvm-mc marks both registers of a double-precision pair
// where the Parts mark the register named.
void compare_reginfo(const elf_file &ours, const elf_file &llvm, const elf_section &os, const elf_section &ls) {
  ASSERT_EQ(os.data.size(), 24u);
  ASSERT_EQ(ls.data.size(), 24u);
  std::uint32_t og = ours.word(os.data, 0), lg = llvm.word(ls.data, 0);
  EXPECT_EQ(og | 1, lg);
  EXPECT_EQ(og & 1, 0u);
  std::uint32_t of = ours.word(os.data, 8), lf = llvm.word(ls.data, 8);
  EXPECT_EQ(of & ~lf, 0u);
  EXPECT_EQ(lf & ~(of | (of << 1)), 0u);
  for (std::size_t at : {4u, 12u, 16u, 20u}) EXPECT_EQ(ours.word(os.data, at), llvm.word(ls.data, at)) << at;
}

struct line_row {
  std::uint64_t address;
  unsigned line, column, file;
  bool end;
  bool operator==(const line_row &o) const = default;
};

std::vector<line_row> line_rows(const std::string &object) {
  RunResult r = run(tool("llvm-dwarfdump"), {"--debug-line", object});
  std::vector<line_row> rows;
  std::istringstream in(r.out);
  std::string l;
  while (std::getline(in, l)) {
    if (l.rfind("0x", 0) != 0) continue;
    std::istringstream w(l);
    line_row row{};
    std::string addr;
    w >> addr >> row.line >> row.column >> row.file;
    row.address = std::stoull(addr, nullptr, 16);
    row.end = l.find("end_sequence") != std::string::npos;
    rows.push_back(row);
  }
  return rows;
}

// The Parts record no row for line 0 and one row per instruction: a .loc
// that another .loc replaces before any instruction leaves no row.
std::vector<line_row> rows_the_parts_keep(const std::vector<line_row> &rows) {
  std::vector<line_row> kept;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].end && rows[i].line == 0) continue;
    if (!rows[i].end && i + 1 < rows.size() && rows[i + 1].address == rows[i].address) continue;
    kept.push_back(rows[i]);
  }
  return kept;
}

class AgainstLlvm : public ::testing::TestWithParam<Variant> {};

TEST_P(AgainstLlvm, SameBytesAndRelocations) {
  const Variant &v = GetParam();
  ScratchDir dir;
  std::vector<std::string> cflags = {"--target=" + std::string(v.triple), "-march=" + std::string(v.arch),
                                     "-mabi=32", "-O1", v.pic ? "-fPIC" : "-fno-pic"};
  if (v.debug) cflags.push_back("-gdwarf-2");
  std::string s = clang_asm(dir, corpus, cflags);
  ASSERT_FALSE(s.empty());
  std::string input = for_the_assembler(s);

  bool big = std::string(v.triple) == "mips-elf";
  std::vector<std::string> asflags = {std::string("-march=") + v.arch, "-32", big ? "-EB" : "-EL"};
  if (v.pic) asflags.push_back("-KPIC");
  Assembled ours = assemble(dir, input, asflags);
  ASSERT_EQ(ours.result.status, 0) << ours.result.err;
  EXPECT_EQ(ours.result.err, "");
  Assembled theirs = assemble_llvm(dir, s, v.triple, v.arch);
  ASSERT_EQ(theirs.result.status, 0) << theirs.result.err;

  elf_file a = read_elf(ours.object), b = read_elf(theirs.object);
  ASSERT_TRUE(a.ok);
  ASSERT_TRUE(b.ok);
  EXPECT_EQ(a.big, big);

  // Sections only llvm-mc writes: the ABI flags record (the Parts' objects
  // carry none), the address-significance table and the call-frame data of
  // the directives taken out of the input.
  const std::set<std::string> only_llvm = {".MIPS.abiflags", ".llvm_addrsig", ".debug_frame", ".rel.debug_frame"};
  const std::set<std::string> tables = {"", ".strtab", ".symtab", ".shstrtab"};
  for (const elf_section &ls : b.sections) {
    if (tables.count(ls.name) || only_llvm.count(ls.name) || ls.type == 9) continue;
    SCOPED_TRACE(ls.name);
    const elf_section *os = a.find(ls.name);
    ASSERT_NE(os, nullptr) << "missing section " << ls.name;
    EXPECT_EQ(os->type == 8, ls.type == 8);
    std::map<std::uint32_t, std::uint32_t> merge;
    if (ls.name != ".debug_line") compare_relocations(a, b, *os, ls, &merge);
    if (ls.name == ".reginfo") {
      compare_reginfo(a, b, *os, ls);
    } else if (ls.name == ".debug_line") {
      // The Parts write a version 2 line program, llvm-mc a version 4 one:
      // the rows are compared instead of the bytes.
    } else if (ls.type != 8) {
      compare_bytes(a, b, *os, ls, merge);
    }
  }
  for (const elf_section &os : a.sections)
    if (!tables.count(os.name) && os.type != 9) EXPECT_NE(b.find(os.name), nullptr) << "extra section " << os.name;

  if (v.debug) {
    std::vector<line_row> ra = line_rows(ours.object), rb = rows_the_parts_keep(line_rows(theirs.object));
    EXPECT_GT(ra.size(), 50u);
    EXPECT_TRUE(ra == rb) << ra.size() << " rows against " << rb.size();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Clang, AgainstLlvm,
    ::testing::Values(Variant{"mipsel-elf", "mips2", false, false}, Variant{"mipsel-elf", "mips2", true, false},
                      Variant{"mipsel-elf", "mips32", false, false}, Variant{"mipsel-elf", "mips32", true, false},
                      Variant{"mipsel-elf", "mips32", false, true}, Variant{"mipsel-elf", "mips32", true, true},
                      Variant{"mips-elf", "mips2", false, false}, Variant{"mips-elf", "mips2", true, true},
                      Variant{"mips-elf", "mips32", false, true}, Variant{"mips-elf", "mips32", true, false}),
    [](const ::testing::TestParamInfo<Variant> &info) { return variant_name(info.param); });

// Each directive clang writes that the assembler does not have is reported
// once, naming it, and fails the assembly.
TEST(AgainstLlvm, DirectivesBeyondTheAssemblerAreReported) {
  struct Case {
    const char *line;
    const char *message;
    bool error;
  } cases[] = {
      {".module fp=xx", "Error: unknown pseudo-op: `.module'", true},
      {".nan legacy", "Error: unknown pseudo-op: `.nan'", true},
      {".addrsig", "Error: unknown pseudo-op: `.addrsig'", true},
      {".cfi_startproc", "Error: unknown pseudo-op: `.cfi_startproc'", true},
      {".set nomicromips", "Warning: Tried to set unrecognized symbol: nomicromips", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    ScratchDir dir;
    Assembled r = assemble(dir, std::string("\t") + c.line + "\n\tnop\n", {});
    EXPECT_NE(r.result.err.find("t.s:1: " + std::string(c.message)), std::string::npos) << r.result.err;
    EXPECT_EQ(r.result.status, c.error ? 1 : 0);
  }
  std::set<std::string> dropped;
  ScratchDir dir;
  for_the_assembler(clang_asm(dir, corpus, {"--target=mipsel-elf", "-march=mips32", "-O1", "-gdwarf-2"}), &dropped);
  EXPECT_EQ(dropped, (std::set<std::string>{".module", ".nan", ".addrsig", ".cfi_*",
                                            ".set nomicromips"}));
}

}  // namespace
}  // namespace mips_test
