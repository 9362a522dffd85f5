// Mutated symbol files through the commands users type: real inputs (clang
// objects with DWARF 2, DWARF 2 beside relocated stabs, stabs, DWARF 1 and
// COFF fixtures) changed a few bytes at a time or cut short, with fixed
// seeds, loaded and then listed, printed and dumped.  Every input gets
// answers, complaints or errors; a crash, an overrun the sanitizers see,
// an internal error or an input that takes longer than a generous bound
// fails the test.  The same inputs go through the built program too, whose
// exit must be a status, never a signal.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "brix/readers/tests/coff-fixture.h"
#include "brix/readers/tests/dwarf1-fixture.h"
#include "brix/readers/tests/fixture.h"
#include "brix/readers/tests/relocated-stabs.h"
#include "brix/readers/tests/stabs-fixture.h"
#include "testing/mutation-campaign.h"
#include "testing/run.h"
#include "testing/time-bound.h"

namespace {

struct byte_range {
  std::size_t start, size;
};

// One real input and what to change in it.
struct corpus {
  std::string name;
  std::string bytes;
  std::vector<byte_range> ranges;  // the debugging data
  std::vector<std::string> names;  // functions, variables and types to ask about
};

std::vector<byte_range> section_ranges(const std::string &path, const std::vector<std::string> &names) {
  std::vector<byte_range> out;
  jorb *h = jorb_openr(path.c_str(), nullptr);
  EXPECT_NE(h, nullptr);
  if (h == nullptr)
    return out;
  EXPECT_TRUE(jorb_check_format(h, jorb_object));
  for (const std::string &name : names)
    if (asection *s = jorb_get_section_by_name(h, name.c_str()))
      if (jorb_section_size(s) > 0)
        out.push_back({std::size_t(s->filepos), std::size_t(jorb_section_size(s))});
  jorb_close(h);
  return out;
}

corpus object_corpus(const std::string &name, const std::string &path,
                     const std::vector<std::string> &sections, std::vector<std::string> names) {
  corpus c{name, tesk_testing::read_file(path), section_ranges(path, sections), std::move(names)};
  EXPECT_FALSE(c.ranges.empty()) << name;
  return c;
}

const char *const dwarf_sections[] = {".debug_info", ".debug_abbrev", ".debug_line",
                                      ".debug_str",  ".debug_aranges", ".debug_frame"};

// The program of the reader tests, with DWARF 2.
corpus dwarf2_corpus(const tesk_testing::ScratchDir &dir) {
  std::string object = readers_test::compile(dir, "prog.c", readers_test::program_source);
  return object_corpus("dwarf2", object, {std::begin(dwarf_sections), std::end(dwarf_sections)},
                       {"main", "add", "square", "origin", "table", "flags", "point", "fp",
                        "both", "paint"});
}

// C++ with classes, a namespace, a template and references.
corpus cxx_corpus(const tesk_testing::ScratchDir &dir) {
  const char *source =
      "namespace geo { struct shape { virtual int area() const { return 0; } int id; }; }\n"
      "struct square : geo::shape { int side; int area() const { return side * side; } };\n"
      "template <typename T> T twice(T v) { return v + v; }\n"
      "square sq;\n"
      "int &ref = sq.side;\n"
      "int use(const geo::shape &s) { return s.area() + twice(3) + twice<long>(4); }\n"
      "int main() { return use(sq); }\n";
  std::string object =
      readers_test::compile(dir, "shapes.cc", source, {"-fno-exceptions", "-fno-rtti"});
  return object_corpus("c++", object, {std::begin(dwarf_sections), std::end(dwarf_sections)},
                       {"main", "use", "sq", "ref", "square", "geo::shape", "twice<int>"});
}

// DWARF 2 beside a ".stab" whose values are relocated: both readers work
// through the relocator on one relocatable object.
corpus dwarf_and_stabs_corpus(const tesk_testing::ScratchDir &dir) {
  std::string with_stabs = readers_test::dwarf_with_relocated_stabs(dir);
  std::vector<std::string> sections(std::begin(dwarf_sections), std::end(dwarf_sections));
  sections.insert(sections.end(), {".stab", ".stabstr", ".rela.stab", ".rela.debug_info"});
  return object_corpus("dwarf2+stabs", with_stabs, sections, {"main", "add", "table", "origin"});
}

// Stabs of two files with types of every kind, C++ classes and blocks.
corpus stabs_corpus(const tesk_testing::ScratchDir &dir) {
  std::vector<readers_test::stab_row> rows = readers_test::stabs_program_rows();
  rows.insert(rows.begin() + 7,
              {{"C:T20=s4!1,020,(1,1);x:1,0,32;f::21=##1;:_ZN1C1fEv;2A.;;", 0x80, 0, 0},
               {"u:T22=u4a:1,0,32;b:23=ar1;0;3;24=r24;0;255;,0,32;;", 0x80, 0, 0},
               {"pf:t25=*26=f1", 0x80, 0, 0},
               {"cv:t27=k28=B1", 0x80, 0, 0},
               {"fl:t29=R1;4;", 0x80, 0, 0},
               {"set:t30=S3", 0x80, 0, 0},
               {"mp:t31=@20,1", 0x80, 0, 0},
               // Qualified forward references and numbers defined again.
               {"fw:t32=xsnode:", 0x80, 0, 0},
               {"cfw:t33=k32", 0x80, 0, 0},
               {"vfw:t34=B33", 0x80, 0, 0},
               {"node:T35=s4v:1,0,32;;", 0x80, 0, 0},
               {"again:t27=@s32;1", 0x80, 0, 0}});
  std::string path =
      readers_test::assemble_stabs(dir, "stabs", rows, 16, "\t.globl origin\norigin:\t.long 1,2\n");
  return object_corpus("stabs", path, {".stab", ".stabstr"},
                       {"main", "helper", "origin", "counter", "point", "color", "C", "u", "pf",
                        "cv", "fl", "set", "mp", "fw", "cfw", "vfw", "node", "again"});
}

corpus dwarf1_corpus(const tesk_testing::ScratchDir &dir) {
  std::string path = readers_test::assemble(dir, "d1", readers_test::dwarf1_unit_source);
  return object_corpus("dwarf1", path, {".debug", ".line"}, {"main", "origin", "buf", "myint", "node", "color", "opaque"});
}

corpus coff_corpus() {
  std::vector<unsigned char> image = readers_test::coff_program().image();
  // The line numbers, the symbol table and the string table follow the
  // 100 bytes of headers and the 20 of section contents; the two section
  // headers (with their line-number pointers and counts) are mutated too.
  return {"coff", std::string(image.begin(), image.end()), {{120, image.size() - 120}, {20, 80}},
          {"main", "origin_of_axes", "point", "color", "argc"}};
}

// The commands each input is put through; DUMP names a file to dump into.
std::vector<std::string> commands_for(const corpus &c, const std::string &dump) {
  std::vector<std::string> lines = {
      "info functions",         "info variables",           "info types",
      "info sources",           "maint print symbols " + dump, "maint print psymbols " + dump,
      "maint print msymbols " + dump, "maint info symtabs",  "maint info psymtabs",
      "list main",              "list",                     "info line main",
      "info scope main",        "info address main",        "info symbol 4",
      "maint check-symtabs",
  };
  for (const std::string &name : c.names)
    for (const char *command : {"ptype ", "whatis ", "print sizeof(", "print &", "print "}) {
      std::string line = command + name;
      if (line.find('(') != std::string::npos)
        line += ')';
      lines.push_back(line);
    }
  lines.push_back("list " + c.names.front() + ",+3");
  return lines;
}

// A mutation of BYTES: a few bytes of the debugging data changed, a range
// overwritten with what never ends, or the file cut short.
class mutator {
 public:
  explicit mutator(unsigned seed) : seed_(seed) {}
  std::string operator()(const corpus &c) {
    std::string bytes = c.bytes;
    switch (next() % 8) {
      case 0: {  // the file cut short somewhere in its debugging data
        const byte_range &r = c.ranges[next() % c.ranges.size()];
        bytes.resize(r.start + next() % r.size);
        return bytes;
      }
      case 1: {  // a range's tail made of bytes with the top bit set
        const byte_range &r = c.ranges[next() % c.ranges.size()];
        for (std::size_t i = r.start + next() % r.size; i < r.start + r.size; i++)
          bytes[i] = char(0x80 | (next() & 0x7f));
        return bytes;
      }
      case 2: {  // a piece of one range copied over another place
        const byte_range &from = c.ranges[next() % c.ranges.size()];
        const byte_range &to = c.ranges[next() % c.ranges.size()];
        std::size_t length = 1 + next() % 16;
        std::size_t a = from.start + next() % from.size, b = to.start + next() % to.size;
        for (std::size_t i = 0; i < length && a + i < from.start + from.size &&
                                b + i < to.start + to.size;
             i++)
          bytes[b + i] = c.bytes[a + i];
        return bytes;
      }
      default:
        break;
    }
    int changes = 1 + int(next() % 8);
    for (int k = 0; k < changes; k++) {
      const byte_range &r = c.ranges[next() % c.ranges.size()];
      std::size_t at = r.start + next() % r.size;
      switch (next() % 5) {
        case 0: bytes[at] = char(bytes[at] ^ (1 << (next() % 8))); break;
        case 1: bytes[at] = char(0xff); break;
        case 2: bytes[at] = 0; break;
        case 3: bytes[at] = char(bytes[at] + 1); break;
        default: bytes[at] = char(next()); break;
      }
    }
    return bytes;
  }

 private:
  unsigned next() {
    seed_ = seed_ * 1103515245u + 12345u;
    return seed_ >> 8;
  }
  unsigned seed_;
};

void write_bytes(const std::string &path, const std::string &bytes) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}


class MutationRunner : public readers_test::ReaderTest {
 protected:
  tesk_testing::ScratchDir dir;

  // Loads ROUNDS mutations of C (seeded by SEED) in this process and runs
  // every command on each.
  void run_in_process(const corpus &c, unsigned seed, int rounds) {
    ASSERT_FALSE(c.ranges.empty());
    const tesk_testing::MutationCampaign &settings = tesk_testing::MutationCampaign::get();
    mutator mutate(seed + settings.seed);
    rounds = settings.rounds_or(rounds);
    std::string path = dir.file(c.name + "-mutant.o");
    std::vector<std::string> commands = commands_for(c, dir.file("dump.txt"));
    tesk_testing::TimeBound bound(120);
    for (int round = 0; round < rounds; round++) {
      std::string bytes = mutate(c);
      if (round < settings.first)
        continue;
      write_bytes(path, bytes);
      std::string name = c.name + " round " + std::to_string(round) + " of seed " +
                         std::to_string(seed + settings.seed);
      if (!settings.keep.empty())
        write_bytes(settings.keep + "/" + c.name + "-" + std::to_string(round) + ".o", bytes);
      bound.start(name);
      auto began = std::chrono::steady_clock::now();
      brix_test::Console console;
      brix_test::run_caught([&] { symbol_file_load_main(path.c_str(), 0); });
      for (objfile *file = objfile_list; file != nullptr; file = file->next)
        for (partial_symtab *pst = file->psymtabs; pst != nullptr; pst = pst->next)
          if (!pst->readin)
            brix_test::run_caught([&] { psymtab_expand(pst); });
      for (const std::string &line : commands) {
        brix_test::dispatch_with_input(line.c_str(), "");
        std::string said = console.out() + console.err();
        if (brix_test::has_internal_error(said)) {
          ADD_FAILURE() << name << ": " << line << "\n" << said;
          readers_test::destroy_all();
          return;
        }
      }
      readers_test::destroy_all();
      if (settings.trace)
        std::fprintf(stderr, "%s: %lld ms\n", name.c_str(),
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::steady_clock::now() - began)
                                                .count()));
    }
  }

  // Runs the built program on COUNT mutations of C (seeded by SEED), each
  // with every command and a time bound: a status and messages, never a
  // signal, an internal error or a sanitizer's report.
  void run_program(const corpus &c, unsigned seed, int count) {
    mutator mutate(seed + tesk_testing::MutationCampaign::get().seed);
    std::string script;
    for (const std::string &line : commands_for(c, dir.file("dump.txt")))
      script += line + "\n";
    std::string script_path = dir.write("commands", script);
    for (int i = 0; i < count; i++) {
      std::string path = dir.file(c.name + "-run-" + std::to_string(i) + ".o");
      write_bytes(path, mutate(c));
      tesk_testing::RunOptions options;
      options.cwd = dir.path();
      options.timeout_seconds = 120;
      tesk_testing::RunResult r =
          tesk_testing::run("m68k-brix", {"--batch", "--nx", "-q", "--command=" + script_path, path},
                            options);
      std::string all = r.out + r.err;
      EXPECT_FALSE(r.timed_out) << path;
      EXPECT_EQ(r.signal, 0) << path << "\n" << r.err;
      EXPECT_TRUE(r.status == 0 || r.status == 1) << path << " status " << r.status;
      EXPECT_FALSE(brix_test::has_internal_error(all)) << path << "\n" << all;
      EXPECT_EQ(all.find("Sanitizer"), std::string::npos) << path << "\n" << r.err;
      EXPECT_EQ(all.find("runtime error"), std::string::npos) << path << "\n" << r.err;
      if (!HasFailure())
        std::remove(path.c_str());
    }
  }
};

// Each corpus with the seeds and counts of its inputs: in this process,
// then through the program.
struct corpus_case {
  const char *name;
  corpus (*make)(const tesk_testing::ScratchDir &dir);
  unsigned seed;
  int rounds, program_runs;
};

// Named by its corpus in the test's name.
void PrintTo(const corpus_case &k, std::ostream *out) { *out << k.name; }

corpus coff_in(const tesk_testing::ScratchDir &) { return coff_corpus(); }

const corpus_case corpus_cases[] = {
    {"Dwarf2", dwarf2_corpus, 2, 250, 6},
    {"Cxx", cxx_corpus, 5, 200, 4},
    {"DwarfBesideRelocatedStabs", dwarf_and_stabs_corpus, 7, 200, 4},
    {"Stabs", stabs_corpus, 11, 300, 6},
    {"Dwarf1", dwarf1_corpus, 13, 300, 6},
    {"Coff", coff_in, 17, 300, 6},
};

class Mutations : public MutationRunner, public ::testing::WithParamInterface<corpus_case> {};

TEST_P(Mutations, GiveAnswersOrMessages) {
  const corpus_case &k = GetParam();
  corpus c = k.make(dir);
  run_in_process(c, k.seed, k.rounds);
  run_program(c, k.seed + 1, k.program_runs);
}

INSTANTIATE_TEST_SUITE_P(Readers, Mutations, ::testing::ValuesIn(corpus_cases),
                         [](const ::testing::TestParamInfo<corpus_case> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
