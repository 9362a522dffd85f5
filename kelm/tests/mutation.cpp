// Mutated objects and archives through each of the four linkers with
// several option sets: real objects (clang for MIPS, v850-as for V850, and
// objects built byte by byte for M32R and Xstormy16) are damaged in the
// fields readers trust (relocations, symbols, section headers, byte order)
// or at random, alone or as an archive member (named whole, or pulled in
// through a symbol index that may itself be damaged), and linked plainly,
// relocatably, with garbage collection, a map, a script that discards
// sections, or into S-records and Intel hex.  Every run must end by itself
// with status 0 or 1 and no crash, sanitizer report (one allocation above
// 64 MB counts as one), internal error or assertion; a failed run names
// what failed, leaves no output and no temporary.  KELM_MUTATION_SEED and
// KELM_MUTATION_ROUNDS change the seed and the number of rounds for longer
// campaigns (bench/mutation-campaign.sh).
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "jorb/elf/tests/elf-builder.h"
#include "jorb/mips/tests/mdebug-link.h"
#include "kelm/tests/support/support.h"
#include "testing/elf-mutation.h"
#include "zask/tests/v850-support.h"

namespace {

using kelm_test::Workdir;
using tesk_testing::RunResult;

// One input of a link that the rounds damage, and a global it defines,
// by which it is pulled out of an archive's symbol index.
struct Input {
  std::string name;
  std::string bytes;
  std::string defines;
};

// A script that keeps text and data and discards the rest, the link's own
// sections too.
const char discarding_script[] =
    "SECTIONS {\n .text : { *(.text*) }\n .data : { *(.data*) *(.sdata*) *(.rodata*) }\n"
    " .bss : { *(.bss*) *(.sbss*) *(COMMON) }\n /DISCARD/ : { *(*) }\n}\n";

struct LinkSetup {
  std::string linker;
  std::vector<Input> objects;                  // passed in this order
  std::vector<std::vector<std::string>> modes;  // option sets, one per round
  const char *script = discarding_script;       // discard.ld of the modes
};

// The option sets besides a linker's own: that script, and the text
// formats, which take the generic link's path.
const std::vector<std::vector<std::string>> text_format_modes = {{"--oformat", "srec"}, {"--oformat", "ihex"}};
std::vector<std::vector<std::string>> with_common_modes(std::vector<std::vector<std::string>> own,
                                                        bool text_formats = true) {
  own.push_back({"-T", "discard.ld"});
  if (text_formats) own.insert(own.end(), text_format_modes.begin(), text_format_modes.end());
  return own;
}

unsigned env_number(const char *name, unsigned fallback) {
  const char *v = std::getenv(name);
  return v != nullptr && *v != '\0' ? static_cast<unsigned>(std::strtoul(v, nullptr, 0)) : fallback;
}

std::vector<std::string> entries(const std::string &dir) {
  std::vector<std::string> out;
  if (DIR *d = ::opendir(dir.c_str())) {
    while (dirent *e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
    ::closedir(d);
  }
  return out;
}

// Runs ROUNDS damaged links of SETUP in DIR; the undamaged link must
// succeed under every mode first.
void run_rounds(const Workdir &dir, const LinkSetup &setup, unsigned seed, unsigned rounds) {
  tesk_testing::RunOptions opts;
  opts.cwd = dir.path();
  opts.timeout_seconds = 60;
  opts.env.push_back(tesk_testing::allocation_bound(64));
  auto link = [&](const std::vector<std::string> &mode, const std::vector<std::string> &inputs) {
    std::vector<std::string> args = mode;
    args.insert(args.end(), {"-o", "out"});
    args.insert(args.end(), inputs.begin(), inputs.end());
    return tesk_testing::run(tesk_testing::bin(setup.linker), args, opts);
  };
  std::vector<std::string> names;
  for (const Input &in : setup.objects) names.push_back(dir.write(in.name, in.bytes));
  dir.write("discard.ld", setup.script);
  for (const auto &mode : setup.modes) {
    RunResult r = link(mode, names);
    ASSERT_EQ(r.status, 0) << setup.linker << " " << (mode.empty() ? "" : mode[0]) << "\n" << r.err;
  }
  ::unlink(dir.file("out").c_str());
  std::vector<std::string> before = entries(dir.path());

  std::mt19937 rng(seed);
  int failed = 0;
  for (unsigned round = 0; round < rounds; round++) {
    const std::vector<std::string> &mode = setup.modes[rng() % setup.modes.size()];
    const std::size_t victim = rng() % setup.objects.size();
    const bool as_member = rng() % 4 == 0;
    std::vector<std::string> inputs = names;
    std::string bad = elf_mutation::mutate(setup.objects[victim].bytes, rng);
    if (as_member && rng() % 2 == 0) {
      // Named whole.
      inputs[victim] = dir.write("bad.a", elf_mutation::archive({{"bad.o", bad}}));
      inputs.insert(inputs.begin(), {"--whole-archive"});
      inputs.push_back("--no-whole-archive");
    } else if (as_member) {
      // Pulled in by its symbol, the index itself sometimes damaged.
      const std::string &symbol = setup.objects[victim].defines;
      std::string archive = elf_mutation::archive({{"bad.o", bad}}, {{symbol, 0}});
      // A byte of the index's size, count, member offset or name.
      if (rng() % 3 == 0) archive[56 + rng() % (20 + symbol.size())] = static_cast<char>(rng());
      inputs[victim] = dir.write("bad.a", archive);
      inputs.insert(inputs.begin(), {"-u", symbol});
    } else {
      inputs[victim] = dir.write("bad.o", bad);
    }
    RunResult r = link(mode, inputs);
    const std::string what = setup.linker + " seed " + std::to_string(seed) + " round " + std::to_string(round);
    std::string fault;
    if (r.timed_out) fault = "timed out";
    else if (r.signal != 0) fault = "signal " + std::to_string(r.signal);
    else if (r.status != 0 && r.status != 1) fault = "status " + std::to_string(r.status);
    if (const std::string own = tesk_testing::own_fault_in(r.err); !own.empty()) fault = own;
    if (r.status == 1 && r.err.empty()) fault = "no message";
    if (r.status == 1 && ::access(dir.file("out").c_str(), F_OK) == 0) fault = "output left";
    if (!fault.empty()) {
      // A longer campaign keeps what failed for a replay.
      if (const char *keep = std::getenv("KELM_MUTATION_KEEP"))
        std::ofstream(std::string(keep) + "/" + setup.linker + "-" + std::to_string(seed) + "-" +
                          std::to_string(round) + (as_member ? ".a" : ".o"),
                      std::ios::binary)
            << tesk_testing::read_file(dir.file(as_member ? "bad.a" : "bad.o"));
      FAIL() << what << ": " << fault << "\n" << r.err;
    }
    if (r.status == 1) failed++;
    ::unlink(dir.file("out").c_str());
    ::unlink(dir.file("bad.o").c_str());
    ::unlink(dir.file("bad.a").c_str());
    for (const std::string &e : entries(dir.path()))
      ASSERT_NE(std::find(before.begin(), before.end(), e), before.end()) << what << ": left " << e;
  }
  EXPECT_GT(failed, 0) << setup.linker;
}

unsigned seed_for(unsigned base) { return env_number("KELM_MUTATION_SEED", base); }
unsigned rounds(unsigned base) { return env_number("KELM_MUTATION_ROUNDS", base); }

TEST(LinkMutation, Mips) {
  Workdir d;
  d.compile("main",
            "extern int helper(int);\nint table[4] = {1, 2, 3, 4};\nint *where = &table[2];\nconst char *text = \"hi\";\n"
            "static int pick(int x) { switch (x) { case 0: return 5; case 1: return 7; case 2: return 9;\n"
            "  case 3: return 11; default: return table[x & 3]; } }\n"
            "void _start(void) { helper(pick(*where) + text[0]); }\n");
  d.compile("helper", "int counter;\nint helper(int x) { return counter += x; }\n");
  // PIC code with GOT references, for a shared link.
  const std::string pic = d.file("pic.o");
  ASSERT_EQ(tesk_testing::run(kelm_test::host_tool("clang"),
                              {"--target=mipsel-elf", "-march=mips32", "-O1", "-fPIC", "-fno-asynchronous-unwind-tables",
                               "-c", d.write("pic.c", "extern int g;\nint x = 1;\nint *p = &x;\nint f(void) { return g + *p; }\n"),
                               "-o", pic})
                .status,
            0);
  LinkSetup plain{"mips-kelm",
              {{"main.o", tesk_testing::read_file(d.file("main.o")), "_start"},
               {"helper.o", tesk_testing::read_file(d.file("helper.o")), "helper"}},
              with_common_modes({{}, {"--gc-sections"}, {"-r"}, {"-Map", "m.map"}})};
  run_rounds(d, plain, seed_for(38001), rounds(70));
  LinkSetup shared{"mips-kelm", {{"pic.o", tesk_testing::read_file(pic), "f"}},
                   {{"-shared"}, {"-shared", "-T", "discard.ld"}}};
  run_rounds(d, shared, seed_for(38002), rounds(40));

  // Objects with ECOFF debugging tables, which the link merges.
  using namespace mdebug_test;
  const auto [a, b] = two_source_files();
  LinkSetup mdebug{"mips-kelm",
                   {{"a.o", tesk_testing::read_file(mdebug_object(d, "a.o", false, 16, {{"__start", 0}, {"f", 0x20}}, a)),
                     "__start"},
                    {"b.o", tesk_testing::read_file(mdebug_object(d, "b.o", false, 8, {{"g", 0}}, b)), "g"}},
                   {{"-EL"}, {"-EL", "-r"}, {"-EL", "--gc-sections"}, {"-EL", "--oformat", "srec"}}};
  run_rounds(d, mdebug, seed_for(38007), rounds(40));
}

TEST(LinkMutation, V850) {
  Workdir d;
  v850_test::ScratchDir &vt = d;
  const char *program =
      "\t.text\n\t.globl _start\n_start:\n"
      "\t.longcall f\n\tmovhi hi(f), r0, r11\n\tmovea lo(f), r11, r11\n\tjarl .+4, r31\n\tadd 4, r31\n\tjmp r11\n"
      "\tld.w sdaoff(s)[gp], r1\n\tsld.w tdaoff(t)[ep], r2\n\tld.bu zdaoff(z)[r0], r3\n\tcallt ctoff(c)\n"
      "\tbe f\n\tjarl f, lp\n\tmovhi hi0(s), r0, r4\n\t.align 2\n"
      "\t.sdata\ns:\t.word f, s - ., hilo(f)\n\t.hword lo(f), hi(f)\n"
      "\t.tdata\nt:\t.word 2\n\t.zdata\nz:\t.word 3\n\t.call_table_data\nc:\t.hword ctoff(ct)\n"
      "\t.call_table_text\nct:\tjmp [lp]\n";
  ASSERT_EQ(v850_test::assemble(vt, program, {"-mv850e", "-mrelax"}, "p").status, 0);
  ASSERT_EQ(v850_test::assemble(vt, "\t.text\n\t.globl f\nf:\tjmp [lp]\n\t.data\n\t.word f\n", {"-mv850e"}, "f").status,
            0);
  LinkSetup s{"v850-kelm",
          {{"p.o", tesk_testing::read_file(d.file("p.o")), "_start"},
           {"f.o", tesk_testing::read_file(d.file("f.o")), "f"}},
          with_common_modes({{}, {"--relax"}, {"-r"}, {"--gc-sections"}}),
          // The data areas' base symbols, which the built-in script defines.
          "SECTIONS {\n .zdata : { *(.zdata*) }\n .text : { *(.text*) __ctbp = .; *(.call_table_data) "
          "*(.call_table_text) }\n .tdata : { __ep = .; *(.tdata*) }\n"
          " .data : { *(.data*) *(.rodata*) __gp = . + 0x8000; *(.sdata*) }\n"
          " .bss : { *(.bss*) *(.sbss*) *(COMMON) }\n /DISCARD/ : { *(*) }\n}\n"};
  run_rounds(d, s, seed_for(38003), rounds(70));
}

// An object of every relocation type of a format, built byte by byte:
// .text of 4-byte slots, one relocation per slot, against _start, the
// data word `var`, the small-data word `small` or the absolute `low`, and
// a symbol the object refers to.
struct Reloc {
  unsigned type;
  unsigned symbol;  // 1 _start, 2 var, 3 small, 4 low
  std::int64_t addend = 0;
};

std::string byte_object(std::uint16_t machine, bool big, bool rela, const std::vector<Reloc> &relocs,
                        const char *undefined = nullptr) {
  using namespace elf_test;
  ElfFile f;
  f.machine = machine;
  f.big = big;
  unsigned ti = f.add_zeros(".text", 6, 4 * relocs.size() + 8, 4);
  unsigned di = f.add_zeros(".data", 3, 8, 4);
  unsigned si = f.add_zeros(".sdata", 3, 8, 4);
  std::vector<Sym> syms = {{"_start", 0, 0, 1, 2, 0, ti}, {"var", 0, 4, 1, 1, 0, di}, {"small", 4, 4, 1, 1, 0, si},
                           {"low", 0x10, 0, 1, 0, 0, 0xfff1}};
  if (undefined != nullptr) syms.push_back({undefined, 0, 0, 1, 0, 0, 0});
  unsigned st = f.add_symtab(syms, 1);
  std::vector<Rel> rels;
  for (std::size_t i = 0; i < relocs.size(); i++)
    rels.push_back({4 * i, relocs[i].symbol, relocs[i].type, relocs[i].addend});
  f.add_relocs(rela ? ".rela.text" : ".rel.text", rela, st, ti, rels);
  f.add_relocs(rela ? ".rela.data" : ".rel.data", rela, st, di, {{0, 2, relocs.front().type, 0}});
  return as_string(f.bytes());
}

TEST(LinkMutation, M32r) {
  Workdir d;
  // R_M32R_16, 32, 24, 10_PCREL, 18_PCREL, 26_PCREL, HI16_ULO, HI16_SLO,
  // LO16 and SDA16.
  const std::vector<Reloc> relocs = {{2, 2}, {1, 4}, {3, 2}, {4, 1}, {5, 1}, {6, 1},
                                     {7, 2}, {9, 2}, {8, 2}, {9, 2}, {10, 3}};
  LinkSetup s{"m32r-kelm", {{"m.o", byte_object(88, true, false, relocs, "_SDA_BASE_"), "_start"}},
              with_common_modes({{}, {"--gc-sections"}, {"-r"}}, false)};
  run_rounds(d, s, seed_for(38004), rounds(70));
  // The generic path has no small-data base for SDA16.
  const std::vector<Reloc> plain(relocs.begin(), relocs.end() - 1);
  LinkSetup text{"m32r-kelm", {{"m.o", byte_object(88, true, false, plain), "_start"}}, text_format_modes};
  run_rounds(d, text, seed_for(38006), rounds(30));
}

TEST(LinkMutation, Xstormy16) {
  Workdir d;
  // R_XSTORMY16_32, 16, 8, PC32, PC16, PC8, REL_12, 24, FPTR16, LO16,
  // HI16 and 12.
  const std::vector<Reloc> relocs = {{1, 2}, {2, 4}, {3, 4}, {4, 1},  {5, 1},  {6, 1},
                                     {7, 1}, {8, 2}, {9, 1}, {10, 2}, {11, 2}, {12, 4}};
  LinkSetup s{"xstormy16-kelm", {{"x.o", byte_object(0xad45, false, true, relocs), "_start"}},
              with_common_modes({{}, {"--gc-sections"}, {"-r"}})};
  run_rounds(d, s, seed_for(38005), rounds(70));
}

}  // namespace
