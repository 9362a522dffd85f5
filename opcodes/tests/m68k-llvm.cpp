// Cross-check against LLVM: a list of instructions in Motorola syntax is
// assembled with llvm-mc at test time; the bytes are disassembled here and,
// one instruction at a time, by llvm-mc --disassemble, and both of LLVM's
// texts, turned into MIT syntax, are compared with ours.  Where LLVM differs
// for a reason of its own, the case is listed in `divergences` with that
// reason.  Skipped without an llvm-mc that knows the m68k.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "opcodes/tests/m68k-capture.h"
#include "testing/run.h"

namespace {

// Instructions the assembler of LLVM 14 and later accepts for the 68020.
const char *const corpus[] = {
    "nop",
    "rts",
    "move.l (8,%a6), -(%sp)",
    "move.l %d0, %d1",
    "move.w %d0, (%a1)+",
    "move.b (%a0), %d1",
    "move.l (%a0)+, %d0",
    "move.l -(%a0), %d0",
    "move.l (4,%a0,%d1), %d0",
    "move.l (-4,%a0,%a1), %d0",
    "move.l #1, %d0",
    "move.l #-5, (%a0)",
    "move.w #300, %d2",
    "move.b #7, %d3",
    "move.l %a0, %d0",
    "move.l %d0, %a0",
    "lea (8,%a0), %a1",
    "lea (16,%pc), %a0",
    "lea (-2,%pc), %a0",
    "add.l %d0, %d1",
    "add.l #5, %d0",
    "add.w (%a0), %d1",
    "add.b %d0, (%a1)",
    "add.l %d0, (4,%a2)",
    "adda.l %d0, %a0",
    "addx.l %d0, %d1",
    "addx.w %d2, %d3",
    "sub.l %d0, %d1",
    "sub.w #3, %d0",
    "suba.l %d0, %a0",
    "subx.l %d0, %d1",
    "and.l %d0, %d1",
    "and.w #255, %d0",
    "or.w #3, %d0",
    "or.l %d1, %d2",
    "eor.l %d0, %d1",
    "eor.w %d0, %d3",
    "cmp.l %d0, %d1",
    "cmp.w (%a0), %d1",
    "cmpi.l #5, %d0",
    "cmpi.w #5, (%a0)",
    "cmpi.b #5, %d1",
    "eori.w #7, %d0",
    "lsl.l #2, %d0",
    "lsr.w #1, %d1",
    "asr.w #1, %d1",
    "rol.l %d0, %d1",
    "ror.b #2, %d3",
    "lsl.l %d1, %d2",
    "asr.l %d0, %d4",
    "ext.l %d0",
    "ext.w %d1",
    "neg.l %d0",
    "neg.w %d1",
    "negx.l %d0",
    "btst %d0, %d1",
    "btst #3, %d0",
    "seq %d0",
    "sne %d1",
    "scc %d2",
    "jsr (%a0)",
    "jmp (%a0)",
    "move.w %d0, %ccr",
    "move.w %sr, %d0",
    "move.w %d0, %sr",
    // Families whose ColdFire and 68000 rows are their own.
    "and.l (%a0), %d0",
    "or.l (4,%a1), %d2",
    "cmp.b (%a0), %d1",
    "sub.l (%a0), %d0",
    "add.w %d0, (%a1)",
    "move.l (%a0)+, %a1",
};

// The text is compared whole with Assembled::text, which trim has already cut at both ends, so an
// entry needs the tab after the mnemonic and the blank after the comma exactly as llvm-mc prints
// them.
struct Divergence {
  const char *text;     // LLVM's text, as it printed it
  const char *reason;
};

// Cases where LLVM's assembler encodes, or its disassembler prints, what the
// instruction is not.
const Divergence assembler_divergences[] = {
    {"move.w\t%sr, %d0", "LLVM 14 encodes the status-register move as 0x3000, movew %d0,%d0"},
    {"move.w\t%d0, %sr", "LLVM 14 encodes the status-register move as 0x3000, movew %d0,%d0"},
    {"move.l\t%d0, %a0", "LLVM 14 encodes the source as %a0 (0x2048, moveal %a0,%a0)"},
};
// These entries too are keyed by the text the assembler printed, not by what the disassembler made
// of the bytes. They are consulted only for cases not listed in assembler_divergences.
const Divergence disassembler_divergences[] = {
    {"move.l\t#1, %d0", "LLVM 14 reads the immediate's words in the wrong order"},
    {"move.l\t#-5, (%a0)", "LLVM 14 reads the immediate's words in the wrong order"},
    {"move.l\t(-4,%a0,%a1), %d0", "LLVM 14 disassembles no index on an address register"},
    {"lea\t(-2,%pc), %a0", "LLVM 14 prints the displacement unsigned, (65534,%pc)"},
    {"move.w\t%d0, %ccr", "LLVM 14 prints the condition-code register as #0"},
    {"add.l\t#5, %d0", "LLVM 14 reads the immediate's words in the wrong order"},
    {"cmpi.l\t#5, %d0", "LLVM 14 reads the immediate's words in the wrong order"},
};

// Returns the reason of the first entry that matches, or nullptr when the case is expected to
// agree; callers use the pointer as the condition as well.
const char *divergence(const Divergence *list, std::size_t n, const std::string &text) {
  for (std::size_t i = 0; i < n; ++i)
    if (text == list[i].text) return list[i].reason;
  return nullptr;
}

std::string trim(const std::string &s) {
  const auto b = s.find_first_not_of(" \t");
  // A blank string has no first character to keep, and substr at npos would throw.
  if (b == std::string::npos) return "";
  // Both positions are inclusive, hence the + 1: "\tnop\n" has its first kept character at 1 and
  // its last at 3, so three characters remain.
  return s.substr(b, s.find_last_not_of(" \t\n") - b + 1);
}

// The llvm-mc the shell would run, or "".
std::string find_llvm_mc() {
  FILE *p = popen("command -v llvm-mc", "r");
  if (!p) return "";
  char buf[512] = {};
  // Only the first line is read. When the shell finds no such command it prints nothing, fgets
  // returns null and the result is "".
  const bool got = std::fgets(buf, sizeof buf, p) != nullptr;
  pclose(p);
  // fgets keeps the newline, which must go before the path can name a program to run.
  std::string path = got ? trim(buf) : "";
  return path;
}

std::string mit_register(const std::string &r) {
  if (r == "%a6") return "%fp";
  if (r == "%a7") return "%sp";
  return r;
}

// One Motorola operand in MIT form; pc-relative operands are taken to have
// their extension word right after the operation word.
std::string mit_operand(const std::string &op) {
  // "-(%a0)" has six characters; dropping "-(" and ")" leaves the three of "%a0", giving "%a0@-".
  // The operand must not be empty, since front() is read unchecked.
  if (op.size() > 3 && op.front() == '-' && op[1] == '(')
    return mit_register(op.substr(2, op.size() - 3)) + "@-";
  // This has to come before the test for a closing parenthesis, which "(%a0)+" fails and which
  // would hand it back unchanged.
  if (op.size() > 3 && op.front() == '(' && op.back() == '+')
    return mit_register(op.substr(1, op.size() - 3)) + "@+";
  // What is left without parentheses is a register or an immediate such as "#5", which both
  // syntaxes write alike.
  if (op.front() != '(' || op.back() != ')') return op[0] == '%' ? mit_register(op) : op;
  // "(4,%a0,%d1)" becomes "4", "%a0" and "%d1". With two or more parts the first is taken as the
  // displacement and the second as the base.
  std::vector<std::string> parts;
  std::stringstream in(op.substr(1, op.size() - 2));
  for (std::string p; std::getline(in, p, ',');) parts.push_back(trim(p));
  if (parts.size() == 1) return mit_register(parts[0]) + "@";
  const long disp = std::strtol(parts[0].c_str(), nullptr, 0);
  char buf[96];
  if (parts[1] == "%pc") {
    // The displacement counts from the extension word, at 2 because the test places each
    // instruction at address 0: (16,%pc) gives 0x12 and (-2,%pc) gives 0x0.
    std::snprintf(buf, sizeof buf, "%%pc@(0x%lx", (2 + disp) & 0xFFFFFFFF);
    std::string out = buf;
    if (parts.size() == 3) out += "," + mit_register(parts[2]) + ":l";
    return out + ")";
  }
  // Without an index the displacement stays as LLVM wrote it: "(8,%a6)" becomes "%fp@(8)".
  if (parts.size() == 2) return mit_register(parts[1]) + "@(" + parts[0] + ")";
  // With an index the displacement is printed as eight hex digits, and the mask wraps a negative
  // one to 32 bits: "(-4,%a0,%a1)" becomes "%a0@(fffffffc,%a1:l)".
  std::snprintf(buf, sizeof buf, "%s@(%08lx,%s:l)", mit_register(parts[1]).c_str(),
                static_cast<unsigned long>(disp) & 0xFFFFFFFF, mit_register(parts[2]).c_str());
  return buf;
}

// LLVM's "mnemonic.size\top, op" as this printer writes it.
std::string to_mit(const std::string &motorola) {
  const std::string t = trim(motorola);
  const auto sp = t.find_first_of(" \t");
  // An instruction without operands has no blank, so sp is npos: the first substr then takes the
  // whole text and rest stays empty.
  std::string mnemonic = t.substr(0, sp), rest = sp == std::string::npos ? "" : trim(t.substr(sp));
  std::string name;
  for (char c : mnemonic)
    if (c != '.') name += c;
  std::vector<std::string> ops;
  // Commas inside parentheses belong to one operand, so only those at depth 0 split: "(8,%a6),
  // -(%sp)" is two operands, not three.
  int depth = 0;
  std::string cur;
  for (char c : rest) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) {
      ops.push_back(mit_operand(trim(cur)));
      cur.clear();
    } else {
      cur += c;
    }
  }
  // No comma follows the last operand, so it is still in cur here; for "rts" cur is empty and
  // nothing is added.
  if (!trim(cur).empty()) ops.push_back(mit_operand(trim(cur)));
  // A move to an address register is the address move.
  if ((name == "movel" || name == "movew") && !ops.empty() &&
      (ops.back() == "%fp" || ops.back() == "%sp" ||
       (ops.back().size() == 3 && ops.back().rfind("%a", 0) == 0)))
    name.insert(4, "a");
  std::string out = name;
  // A blank comes before the first operand and a bare comma before the others, so
  // "move.l\t(8,%a6), -(%sp)" ends as "movel %fp@(8),%sp@-".
  for (std::size_t i = 0; i < ops.size(); ++i) out += (i ? "," : " ") + ops[i];
  return out;
}

struct Assembled {
  std::string text;  // LLVM's printed instruction
  std::vector<std::uint16_t> words;
};

// Returns one entry for each output line that carries an encoding, in source order. A line the
// assembler rejects leaves no entry, which the caller notices by the count.
std::vector<Assembled> assemble(const std::string &llvm_mc, const std::string &source) {
  tesk_testing::ScratchDir dir;
  const std::string path = dir.write("in.s", source);
  tesk_testing::RunResult r =
      tesk_testing::run(llvm_mc, {"-triple=m68k", "-mcpu=M68020", "-show-encoding", path});
  std::vector<Assembled> out;
  std::stringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    const auto enc = line.find("; encoding: [");
    if (enc == std::string::npos) continue;
    Assembled a;
    a.text = trim(line.substr(0, enc));
    std::vector<unsigned> bytes;
    // 13 is the length of "; encoding: [", so the stream starts at the first byte. The last piece
    // still ends in "]", where stoul stops reading.
    std::stringstream in(line.substr(enc + 13));
    for (std::string b; std::getline(in, b, ',');)
      bytes.push_back(std::stoul(trim(b), nullptr, 16));
    // The high byte comes first: 0x4e, 0x71 becomes 0x4e71.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
      a.words.push_back(static_cast<std::uint16_t>(bytes[i] << 8 | bytes[i + 1]));
    out.push_back(a);
  }
  return out;
}

std::string llvm_disassemble(const std::string &llvm_mc, const std::vector<std::uint16_t> &words) {
  std::string input;
  char buf[16];
  for (std::uint16_t w : words) {
    // Each word goes back to bytes high half first, the order assemble read them in. A pair takes
    // ten characters and the terminator, which buf holds.
    std::snprintf(buf, sizeof buf, "0x%02x 0x%02x ", w >> 8, w & 0xFF);
    input += buf;
  }
  tesk_testing::RunOptions opts;
  opts.stdin_text = input + "\n";
  tesk_testing::RunResult r =
      tesk_testing::run(llvm_mc, {"-triple=m68k", "-mcpu=M68020", "--disassemble"}, opts);
  std::stringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    line = trim(line);
    // Directives and blank lines are passed over and only the first instruction is returned. An
    // empty result means that nothing was decoded.
    if (!line.empty() && line[0] != '.') return line;
  }
  return "";
}

TEST(M68kLlvm, AssembledInstructionsReadBack) {
  const std::string llvm_mc = find_llvm_mc();
  ASSERT_FALSE(llvm_mc.empty()) << "llvm-mc is missing (scripts/deps.sh installs it)";
  std::string source;
  for (const char *line : corpus) source += std::string("\t") + line + "\n";
  const std::vector<Assembled> insns = assemble(llvm_mc, source);
  ASSERT_FALSE(insns.empty()) << "llvm-mc assembled no m68k code";
  // One rejected line fails here, but the remaining instructions are still compared.
  EXPECT_EQ(insns.size(), std::size(corpus));

  int agreed = 0, disassembled = 0;
  for (const Assembled &a : insns) {
    SCOPED_TRACE(a.text);
    m68k_test::Capture cap(jorb_mach_m68020);
    const int len = cap.words(0, a.words);
    // Every word LLVM emitted must be consumed, so a wrong operand size shows even where the text
    // happens to agree.
    EXPECT_EQ(len, static_cast<int>(2 * a.words.size()));
    const std::string expected = to_mit(a.text);
    if (const char *why =
            divergence(assembler_divergences, std::size(assembler_divergences), a.text)) {
      // A listed case must really differ, so an entry that no longer applies fails until it is
      // removed. Its bytes are not the instruction meant, so the disassembler comparison is
      // skipped.
      EXPECT_NE(cap.text, expected) << "listed as diverging (" << why << ") but agrees";
      continue;
    }
    EXPECT_EQ(cap.text, expected);
    agreed += cap.text == expected;

    const std::string theirs = llvm_disassemble(llvm_mc, a.words);
    if (theirs.empty()) continue;  // not in their disassembler
    // Counted before the lookup below, so listed divergences are included in this number.
    ++disassembled;
    if (const char *why =
            divergence(disassembler_divergences, std::size(disassembler_divergences), a.text)) {
      EXPECT_NE(to_mit(theirs), cap.text) << "listed as diverging (" << why << ") but agrees";
      continue;
    }
    EXPECT_EQ(to_mit(theirs), cap.text) << "llvm-mc --disassemble: " << theirs;
  }
  // These floors keep the test from passing when most cases were skipped or listed as divergences.
  EXPECT_GT(agreed, 50);
  EXPECT_GT(disassembled, 30);
}

}  // namespace
