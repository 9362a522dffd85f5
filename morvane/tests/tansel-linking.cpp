// What the stripper leaves must link again: C++ objects with COMDAT groups,
// an object of data alone, and the relocatable links and programs of
// mips-kelm, stripped alone or inside an archive, linked by lld and run
// under qemu-mipsel.
#include "morvane/tests/tansel-support.h"

namespace tansel_test {
namespace {

// The strip modes that keep what a link needs.
const std::vector<std::vector<std::string>> keeping_modes = {
    {"-g"}, {"-x"}, {"-X"}, {"--strip-unneeded"}};

std::string label_of(const std::vector<std::string> &options) {
  std::string label;
  for (const std::string &o : options) label += (label.empty() ? "" : " ") + o;
  return label;
}

// Strips IN into OUT with OPTIONS.
void strip_into(const std::vector<std::string> &options, const std::string &in, const std::string &out) {
  std::vector<std::string> args = options;
  args.insert(args.end(), {"-o", out, in});
  RunResult r = strip(args);
  ASSERT_EQ(r.status, 0) << label_of(options) << ": " << r.err;
  EXPECT_EQ(r.err, "") << label_of(options);
}

// A program that lld links from OBJECTS behind the start-up code of
// START; its status under qemu-mipsel.
int linked_status(const ScratchDir &dir, const std::string &start, const std::vector<std::string> &objects,
                  const std::string &name) {
  const std::string out = dir.file(name);
  std::vector<std::string> args = {"-m", "elf32ltsmip", "-e", "__start", "-o", out, start};
  args.insert(args.end(), objects.begin(), objects.end());
  RunResult r = tesk_testing::run(path_of("ld.lld"), args);
  EXPECT_EQ(r.status, 0) << name << ": " << r.err;
  if (r.status != 0) return -1;
  return run_program(out);
}

// Each group section's signature: the name of the symbol its sh_info gives
// (empty for a section symbol, which llvm-readobj names by its section).
std::vector<std::string> group_signatures(const ReadObj &ro) {
  std::vector<std::string> names;
  for (const auto &s : ro.sections) {
    if (s.type != 17 /* SHT_GROUP */) continue;
    if (s.info >= ro.symbols.size())
      names.push_back("<none>");
    else
      names.push_back(ro.symbols[s.info].type == 3 /* STT_SECTION */ ? "" : ro.symbols[s.info].name);
  }
  return names;
}

// Inline functions, a template and a local static used from two units: each
// object holds a COMDAT group of every one, and a link keeps one copy of
// each, the counter shared.
const char *const groups_header = R"(
inline int counter() { static int n = 0; return ++n; }
template <class T> T twice(T x) { return x + x + counter(); }
struct Shape { virtual int sides() const { return 3; } };
inline int total(const Shape &s) { return s.sides() + counter(); }
int from_b();
)";
const char *const first_unit = R"(
#include "groups.h"
int from_a() { Shape s; return twice(3) + twice<long>(5) + total(s); }
extern "C" int main() { return from_a() + from_b() + counter(); }
)";
const char *const second_unit = R"(
#include "groups.h"
int from_b() { Shape s; return twice(4) + twice<long>(6) + total(s); }
)";

TEST(TanselLinking, CxxGroupsKeepTheirSignaturesInEveryMode) {
  ScratchDir dir;
  dir.write("groups.h", groups_header);
  const std::vector<std::string> flags = {"-march=mips32", "-O0", "-gdwarf-2", "-ffreestanding", "-fno-exceptions",
                                          "-fno-rtti", "-fno-threadsafe-statics", "-fno-pic",
                                          "-fno-asynchronous-unwind-tables", "-I", dir.path()};
  const std::string start = assemble(dir, "start", start_source);
  const std::vector<std::string> objects = {compile_cxx(dir, "first", first_unit, "mipsel-elf", flags),
                                            compile_cxx(dir, "second", second_unit, "mipsel-elf", flags)};
  const int expected = linked_status(dir, start, objects, "unstripped");
  ASSERT_EQ(expected, 7 + 12 + 6 + 12 + 17 + 9 + 7);  // seven calls of one counter

  for (const std::vector<std::string> &options : keeping_modes) {
    const std::string label = label_of(options);
    std::vector<std::string> stripped;
    for (const std::string &object : objects) {
      stripped.push_back(object + label + ".o");
      strip_into(options, object, stripped.back());
      const ReadObj ro = readobj(stripped.back());
      ASSERT_TRUE(ro.ok) << label << ro.error;
      // The groups are named as the input's were: each by its own symbol.
      std::vector<std::string> want, got = group_signatures(ro);
      for (const auto &s : ro.sections)
        if (s.type == 17) want.push_back(s.name);
      EXPECT_GE(got.size(), 4u) << label;
      EXPECT_EQ(got, want) << label;
    }
    EXPECT_EQ(linked_status(dir, start, stripped, "program" + label), expected) << label;
  }
}

// A group whose signature names no symbol is signed by the group section's
// own unnamed symbol; a copy signs it with a local of the group's name, or
// a linker takes every such group for one.
TEST(TanselLinking, AGroupSignedBySectionSymbolGetsANamedSignature) {
  ScratchDir dir;
  const std::string object = dir.file("groups.o");
  const std::string source = dir.write("groups.s", R"(
	.section .text.one,"axG",@progbits,one_group,comdat
	.globl one
one:	jr $31
	li $2, 1
	.section .text.two,"axG",@progbits,two_group,comdat
	.globl two
two:	jr $31
	li $2, 2
)");
  RunResult as = tesk_testing::run(tesk_testing::bin("mips-as"), {"-o", object, source});
  ASSERT_EQ(as.status, 0) << as.err;
  for (const std::vector<std::string> &options : keeping_modes) {
    const std::string out = dir.file("stripped.o");
    strip_into(options, object, out);
    const ReadObj ro = readobj(out);
    ASSERT_TRUE(ro.ok) << ro.error;
    EXPECT_EQ(group_signatures(ro), (std::vector<std::string>{"one_group", "two_group"})) << label_of(options);
  }
}

// An object of data alone has no relocations, and is relocatable all the
// same: stripping what it does not need keeps what it defines.
TEST(TanselLinking, AnObjectWithoutRelocationsKeepsItsGlobals) {
  ScratchDir dir;
  const std::string data =
      compile_c(dir, "prices", "const unsigned char prices[4] = {7, 9, 11, 13};\nint base = 5;\n", "mipsel-elf",
                {"-march=mips32", "-fno-pic"});
  const ReadObj before = readobj(data);
  ASSERT_TRUE(before.ok) << before.error;
  ASSERT_TRUE(before.relocs.empty());
  const std::string main = mips_object(dir, "main",
                                      "extern const unsigned char prices[];\nextern int base;\n"
                                      "int main(void) { return prices[2] + base; }\n");
  const std::string start = assemble(dir, "start", start_source);
  const std::string out = dir.file("stripped.o");
  strip_into({"--strip-unneeded"}, data, out);
  const std::set<std::string> names = symbol_names(readobj(out));
  EXPECT_TRUE(names.count("prices") && names.count("base")) << testing::PrintToString(names);
  EXPECT_EQ(linked_status(dir, start, {main, out}, "program"), 16);
}

// mips-kelm writes a section symbol for every section, relocation, symbol
// and string tables included.  What a strip drops renumbers the sections:
// every section symbol left must name its own section, in a relocatable
// link (alone or as an archive's member) and in a program.
TEST(TanselLinking, SectionSymbolsFollowTheirSections) {
  ScratchDir dir;
  const std::string kelm = tesk_testing::bin("mips-kelm");
  const std::string start = assemble(dir, "start", start_source);
  const std::string main = mips_object(dir, "main", program_source);
  const std::string unit = mips_object(dir, "unit", unit_source);
  const std::string partial = dir.file("partial.o"), program = dir.file("program");
  RunResult r = tesk_testing::run(kelm, {"-r", "-o", partial, unit});
  ASSERT_EQ(r.status, 0) << r.err;
  r = tesk_testing::run(kelm, {"-e", "__start", "-o", program, start, main, unit});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(run_program(program), 45);

  // A section symbol left with its old index names another section (which
  // then has two) or none.
  auto expect_own_sections = [](const std::string &file, const std::string &label) {
    const ReadObj ro = readobj(file);
    ASSERT_TRUE(ro.ok) << label << ro.error;
    EXPECT_EQ(ro.error, "") << label;
    std::map<unsigned, int> symbols_of_section;
    for (const auto &s : ro.symbols)
      if (s.type == 3 /* STT_SECTION */) {
        EXPECT_LT(s.section, ro.sections.size()) << label;
        EXPECT_EQ(++symbols_of_section[s.section], 1) << label << ": " << s.section_name;
      }
    EXPECT_GT(symbols_of_section.size(), 3u) << label;
  };

  const std::vector<std::vector<std::string>> modes = {{"-x"}, {"-X"}, {"-x", "-R", ".comment"}};
  for (const std::vector<std::string> &options : modes) {
    const std::string label = label_of(options);
    const std::string object = dir.file("stripped.o");
    strip_into(options, partial, object);
    expect_own_sections(object, label);
    EXPECT_EQ(linked_status(dir, start, {main, object}, "from-object"), 45) << label;

    const std::string lib = dir.file("lib.a");
    std::filesystem::remove(lib);
    archive(dir, "lib.a", {partial});
    std::vector<std::string> args = options;
    args.push_back(lib);
    RunResult in_place = strip(args);
    ASSERT_EQ(in_place.status, 0) << label << in_place.err;
    EXPECT_EQ(linked_status(dir, start, {main, lib}, "from-archive"), 45) << label;

    const std::string stripped_program = dir.file("stripped-program");
    strip_into(options, program, stripped_program);
    expect_own_sections(stripped_program, label + " (program)");
    EXPECT_EQ(run_program(stripped_program), 45) << label;
  }
}

}  // namespace
}  // namespace tansel_test
