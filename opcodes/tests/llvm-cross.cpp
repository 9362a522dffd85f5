// Cross-check against LLVM: instruction lists are assembled with llvm-mc at
// test time, the bytes disassembled both here and by llvm-mc --disassemble,
// and addresses, words, mnemonics and operand values compared.  Known
// differences in the choice of alias or in how an operand is shown are listed
// in `divergences` below, each with its reason.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "opcodes/tests/dis-capture.h"
#include "testing/run.h"

namespace {

std::string find_llvm_mc() {
  const char *path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string p = dir + "/llvm-mc";
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return "";
}

struct Insn {
  jorb_vma address;
  std::uint32_t word;
  std::string source;
};

struct Group {
  const char *name;
  std::vector<std::string> llvm_args;  // triple, cpu and features
  unsigned long machine;               // our architecture choice
  jorb_endian order;
};

// The group's instructions from the shared corpus: the lines whose tag list
// names the group.
std::string corpus_for(const std::string &group) {
  std::ifstream in(std::string(TESK_TEST_SOURCE_DIR) + "/data/llvm-corpus.txt");
  std::string line, src = "\t.set noreorder\n";
  while (std::getline(in, line)) {
    size_t hash = line.find('#');
    if (hash == 0 || hash == std::string::npos) continue;
    std::stringstream tags(line.substr(hash + 1));
    std::string tag;
    while (tags >> tag)
      if (tag == group) src += line.substr(0, hash) + "\n";
  }
  return src;
}

// One normalised operand list: registers as "$N"/"$fN"/"$fccN", numbers as
// decimal values, memory operands split into offset and base.
std::vector<std::string> tokens(const std::string &operands) {
  static const std::map<std::string, int> gpr = {
      {"zero", 0}, {"at", 1}, {"v0", 2}, {"v1", 3}, {"a0", 4}, {"a1", 5}, {"a2", 6}, {"a3", 7},
      {"t0", 8},   {"t1", 9}, {"t2", 10}, {"t3", 11}, {"t4", 12}, {"t5", 13}, {"t6", 14},
      {"t7", 15},  {"s0", 16}, {"s1", 17}, {"s2", 18}, {"s3", 19}, {"s4", 20}, {"s5", 21},
      {"s6", 22},  {"s7", 23}, {"t8", 24}, {"t9", 25}, {"k0", 26}, {"k1", 27}, {"gp", 28},
      {"sp", 29},  {"fp", 30}, {"s8", 30}, {"ra", 31}};
  std::vector<std::string> out;
  std::string cur;
  auto flush = [&] {
    if (cur.empty()) return;
    std::string t = cur;
    cur.clear();
    if (t[0] == '$') {
      auto it = gpr.find(t.substr(1));
      if (it != gpr.end()) t = "$" + std::to_string(it->second);
    } else if (t[0] == '@') {
      // our absolute branch target
    } else if (std::isdigit(static_cast<unsigned char>(t[0])) || t[0] == '-') {
      t = std::to_string(std::strtoll(t.c_str(), nullptr, 0));
    }
    out.push_back(t);
  };
  for (char c : operands) {
    if (c == ',' || c == ' ' || c == '\t' || c == '(' || c == ')') {
      flush();
      if (c == '(') out.push_back("(");
    } else {
      cur += c;
    }
  }
  flush();
  return out;
}

std::string join(const std::vector<std::string> &v) {
  std::string s;
  for (const std::string &t : v) s += (s.empty() ? "" : " ") + t;
  return s;
}

// The text of one instruction split into mnemonic and operands.
void split(const std::string &text, std::string *mnemonic, std::string *operands) {
  size_t b = text.find_first_not_of(" \t");
  size_t e = text.find_first_of(" \t", b);
  *mnemonic = text.substr(b, e == std::string::npos ? std::string::npos : e - b);
  *operands = e == std::string::npos ? "" : text.substr(e);
}

void our_address(jorb_vma address, disasm_context *c) {
  c->print_fn(c->out_stream, "@%lld", static_cast<long long>(address));
}

// Where our decoding and LLVM's differ by design, keyed by LLVM's mnemonic:
// the mnemonic we print instead, whether the operands still compare, and why.
struct Divergence {
  const char *llvm;
  const char *ours;
  bool same_operands;
  const char *why;
};
const Divergence divergences[] = {
    // Our table names the release 2 rotates ror and rorv.
    {"rotr", "ror", true, "alias name"},
    {"rotrv", "rorv", true, "alias name"},
    {"addiu", "li", true, "alias choice"},
    {"ori", "li", true, "alias choice"},
    {"not", "nor", true, "table order"},
    // The 64-bit conversions belong to MIPS III in our table, which the MIPS32
    // release 2 choice does not include; LLVM decodes them for any CPU.
    // pref came with MIPS IV and MIPS32; before them the word is lwc3.
    {"pref", "lwc3", false, "level"},
    {"cvt.l.d", "c1", false, "level"},
    {"cvt.l.s", "c1", false, "level"},
    {"cvt.d.l", "c1", false, "level"},
    {"cvt.s.l", "c1", false, "level"},
};

// Operand differences of form, not of value.
void adjust(const std::string &llvm_mnemonic, const std::string &our_mnemonic,
            std::vector<std::string> &ours, std::vector<std::string> &theirs) {
  // LLVM always shows the register select of the coprocessor moves; we show
  // it only when it is not 0.
  static const char *const moves[] = {"mfc0", "mtc0", "dmfc0", "dmtc0",
                                      "mfc2", "mtc2", "dmfc2", "dmtc2"};
  for (const char *m : moves)
    if (llvm_mnemonic == m && theirs.size() == ours.size() + 1 && theirs.back() == "0")
      theirs.pop_back();
  // sdbbp: our table splits the code into two fields (bits 16-25 and 6-15);
  // LLVM shows one 20-bit code.
  if (llvm_mnemonic == "sdbbp" && ours.size() == 2)
    ours = {std::to_string(std::stoll(ours[0]) << 10 | std::stoll(ours[1]))};
  // The aliases we prefer: li for an addiu or ori from register 0 (LLVM
  // shows the plain instruction), and nor where LLVM shows not (nor stands
  // before not in our table).
  if ((llvm_mnemonic == "addiu" || llvm_mnemonic == "ori") && our_mnemonic == "li" &&
      theirs.size() == 3 && theirs[1] == "$0")
    theirs.erase(theirs.begin() + 1);
  if (llvm_mnemonic == "not" && our_mnemonic == "nor" && ours.size() == 3 && ours[2] == "$0")
    ours.pop_back();
}

struct Result {
  int compared = 0;
  std::vector<std::string> failures;
};

Result check_group(const Group &g, const std::string &llvm_mc) {
  Result r;
  tesk_testing::ScratchDir dir;
  std::string path = dir.write("in.s", corpus_for(g.name));
  std::vector<std::string> args = g.llvm_args;
  args.push_back("-show-encoding");
  args.push_back(path);
  tesk_testing::RunResult as = tesk_testing::run(llvm_mc, args);
  EXPECT_EQ(as.status, 0) << as.err;

  // Instructions with their encodings, in order.
  std::vector<Insn> insns;
  std::vector<jorb_byte> bytes;
  std::stringstream lines(as.out);
  std::string line;
  while (std::getline(lines, line)) {
    size_t enc = line.find("# encoding: [");
    if (enc == std::string::npos) continue;
    std::string list = line.substr(enc + 13, line.find(']', enc) - enc - 13);
    std::vector<jorb_byte> b;
    std::stringstream items(list);
    std::string item;
    while (std::getline(items, item, ',')) b.push_back(static_cast<jorb_byte>(std::stoul(item, nullptr, 16)));
    EXPECT_EQ(b.size(), 4u) << line;
    if (b.size() != 4) continue;
    std::uint32_t w = g.order == JORB_ENDIAN_BIG ? (b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]
                                                 : (b[3] << 24) | (b[2] << 16) | (b[1] << 8) | b[0];
    std::string text = line.substr(0, enc);
    text.erase(text.find_last_not_of(" \t") + 1);
    insns.push_back({static_cast<jorb_vma>(bytes.size()), w, text});
    bytes.insert(bytes.end(), b.begin(), b.end());
  }

  // LLVM's reading of the same bytes, one instruction per line so that the
  // line of a warning names the instruction LLVM could not decode.
  std::string hex;
  for (size_t i = 0; i < bytes.size(); ++i) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02x%c", bytes[i], i % 4 == 3 ? '\n' : ' ');
    hex += buf;
  }
  std::vector<std::string> dargs = g.llvm_args;
  dargs.push_back("--disassemble");
  std::string bytes_path = dir.write("bytes.txt", hex);
  dargs.push_back(bytes_path);
  tesk_testing::RunResult dis = tesk_testing::run(llvm_mc, dargs);
  EXPECT_EQ(dis.status, 0) << dis.err;
  std::vector<bool> undecoded(insns.size(), false);
  std::stringstream el(dis.err);
  while (std::getline(el, line)) {
    const std::string tag = bytes_path + ":";
    if (line.rfind(tag, 0) != 0 || line.find("invalid instruction encoding") == std::string::npos)
      continue;
    size_t n = std::strtoul(line.c_str() + tag.size(), nullptr, 10);
    if (n >= 1 && n <= insns.size()) undecoded[n - 1] = true;
  }
  std::vector<std::string> theirs(insns.size());
  std::stringstream dl(dis.out);
  size_t next = 0;
  while (std::getline(dl, line)) {
    if (line.size() < 2 || line[0] != '\t' || line[1] == '.') continue;
    while (next < insns.size() && undecoded[next]) ++next;
    if (next < insns.size()) theirs[next++] = line;
  }
  while (next < insns.size() && undecoded[next]) ++next;
  EXPECT_EQ(next, insns.size()) << g.name << ": LLVM printed too few instructions";

  opcodes_test::Capture cap(g.order, g.machine);
  cap.ctx.printer_options = "reg-names=numeric";
  cap.ctx.print_address_fn = our_address;
  cap.bytes = bytes;
  cap.attach(0);
  for (size_t i = 0; i < insns.size(); ++i) {
    const Insn &in = insns[i];
    int len = cap.one(in.address);
    std::uint32_t shown = 0;
    for (int k = 0; k < 4; ++k) {
      int shift = g.order == JORB_ENDIAN_BIG ? 24 - 8 * k : 8 * k;
      shown |= static_cast<std::uint32_t>(bytes[in.address + k]) << shift;
    }
    std::string om, oo, lm, lo;
    split(cap.text, &om, &oo);
    if (undecoded[i]) {
      // LLVM decodes jalx only with its MIPS16 or microMIPS features.
      if (om != "jalx")
        r.failures.push_back(std::string(g.name) + " [" + in.source + "] LLVM cannot decode it");
      continue;
    }
    split(theirs[i], &lm, &lo);
    std::vector<std::string> ot = tokens(oo), lt = tokens(lo);
    adjust(lm, om, ot, lt);
    for (const Divergence &d : divergences)
      if (lm == d.llvm && om == d.ours) {
        lm = om;
        if (!d.same_operands) ot = lt;
      }
    // Branch targets: LLVM shows j/jal targets absolute and branch targets
    // relative to the branch; ours are absolute.
    if (!ot.empty() && ot.back()[0] == '@' && !lt.empty()) {
      long long v = std::strtoll(lt.back().c_str(), nullptr, 10);
      if (lm != "j" && lm != "jal" && lm != "jalx") v += static_cast<long long>(in.address);
      lt.back() = "@" + std::to_string(v);
    }
    ++r.compared;
    char where[96];
    std::snprintf(where, sizeof where, "%s 0x%04llx 0x%08x ", g.name,
                  static_cast<unsigned long long>(in.address), in.word);
    // Our table has sync only with stype 0 (and 16 as sync.p); LLVM shows any
    // stype, where we print the bare word.
    if (lm == "sync" && !lt.empty() && om == "0x" + std::string(cap.text).substr(2) &&
        std::strtoul(cap.text.c_str(), nullptr, 16) == in.word) {
      om = lm;
      ot = lt;
    }
    if (len != 4 || shown != in.word || om != lm || ot != lt)
      r.failures.push_back(std::string(where) + "[" + in.source + "] ours: " + om + " " +
                           join(ot) + " | llvm: " + lm + " " + join(lt));
  }
  return r;
}

// The corpus's groups, each with llvm-mc's choice of CPU and ours.  LLVM
// takes the paired-single and MIPS-3D instructions only for MIPS64 release
// 2; our MIPS64 choice has them.
const Group groups[] = {
    {"mips1", {"-triple=mips", "-mcpu=mips1"}, jorb_mach_mips3000, JORB_ENDIAN_BIG},
    {"mips3", {"-triple=mips64el", "-mcpu=mips3"}, jorb_mach_mips4000, JORB_ENDIAN_LITTLE},
    {"mips4", {"-triple=mips64el", "-mcpu=mips4"}, jorb_mach_mips8000, JORB_ENDIAN_LITTLE},
    {"mips5", {"-triple=mips64el", "-mcpu=mips5"}, jorb_mach_mips5, JORB_ENDIAN_LITTLE},
    {"mips32", {"-triple=mipsel", "-mcpu=mips32"}, jorb_mach_mipsisa32, JORB_ENDIAN_LITTLE},
    {"mips32r2", {"-triple=mipsel", "-mcpu=mips32r2"}, jorb_mach_mipsisa32r2, JORB_ENDIAN_LITTLE},
    {"mips64", {"-triple=mips64el", "-mcpu=mips64"}, jorb_mach_mipsisa64, JORB_ENDIAN_LITTLE},
    {"ps3d", {"-triple=mips64el", "-mcpu=mips64r2", "-mattr=+mips3d"}, jorb_mach_mipsisa64, JORB_ENDIAN_LITTLE},
};

void PrintTo(const Group &g, std::ostream *os) { *os << g.name; }

class LlvmCross : public ::testing::TestWithParam<Group> {};

TEST_P(LlvmCross, SameDecodingAsLlvm) {
  const std::string llvm_mc = find_llvm_mc();
  ASSERT_FALSE(llvm_mc.empty()) << "llvm-mc is missing (scripts/deps.sh installs it)";
  Result r = check_group(GetParam(), llvm_mc);
  EXPECT_GT(r.compared, 10);
  RecordProperty("compared", r.compared);
  for (const std::string &f : r.failures) ADD_FAILURE() << f;
}

INSTANTIATE_TEST_SUITE_P(Levels, LlvmCross, ::testing::ValuesIn(groups),
                         [](const auto &p) { return std::string(p.param.name); });

}  // namespace
