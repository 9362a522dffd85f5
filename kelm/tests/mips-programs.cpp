// mips-kelm on real programs: clang-built freestanding MIPS programs linked
// with the built-in scripts and with a -T script, run under QEMU and
// compared with lld; relocatable links linked again; garbage collection;
// the exception-frame header; shared objects and programs that use them;
// ECOFF debugging data carried into the program and read by mips-wendle.
#include "jorb/mips/tests/mdebug-link.h"
#include "jorb/mips/tests/programs.h"
#include "kelm/tests/support/support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <set>

namespace {

using namespace mips_programs;
using tesk_testing::ScratchDir;

// Runs the linker under test and hands back status, output and messages without judging them, so
// callers must check status themselves before they use the output file. The damaged-input test
// does not go through here because it has to pass its own run options.
tesk_testing::RunResult kelm(const std::vector<std::string> &args) {
  return tesk_testing::run(tesk_testing::bin("mips-kelm"), args);
}

// One byte order to run the parameterized tests in: the triple goes to the compiler, the emulator
// runs the result, and the last field goes to the linker.
struct Target {
  const char *triple;
  const char *emulator;
  const char *endian;  // mips-kelm's option for the byte order
};
// The emulator names must keep their five-character "qemu-" prefix, because the suite's test names
// are made by cutting it off: "qemu-mipsel" gives "mipsel" and "qemu-mips" gives "mips".
const Target targets[] = {{"mipsel-linux", "qemu-mipsel", "-EL"}, {"mips-linux", "qemu-mips", "-EB"}};

// The fixture holds no state. Each TEST_P body runs once for each entry of targets and makes its
// own scratch directory, so the two byte orders share no files.
class MipsKelm : public ::testing::TestWithParam<Target> {};

// The plainest link of the suite: no script and no entry option, just the byte order and the
// inputs. It checks the result by running it and then by reading back where .text landed, so a
// program that runs from a wrong address still fails.
TEST_P(MipsKelm, BuiltInScriptProgramRuns) {
  ScratchDir dir;
  Built b = build(dir, GetParam().triple);
  std::string out = dir.file("prog");
  std::vector<std::string> args = {GetParam().endian, "-o", out};
  std::vector<std::string> in = all_inputs(b);
  args.insert(args.end(), in.begin(), in.end());
  tesk_testing::RunResult r = kelm(args);
  ASSERT_EQ(r.status, 0) << r.err;
  // Warnings go to the same stream as errors, so an empty one is asked for even after status 0.
  EXPECT_EQ(r.err, "");
  tesk_testing::RunResult run = run_qemu(GetParam().emulator, out);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "ten\n10007\n");
  ReadObj ro = readobj(out);
  ASSERT_TRUE(ro.ok);
  EXPECT_EQ(ro.error, "");
  // The built-in script: text from 0x400000, _gp 0x7ff0 past the aligned
  // start of the small data.
  const RoSection *text = find_section(ro, ".text");
  // The pointer is read on the next lines, so a missing section has to end the test here instead
  // of merely being recorded.
  ASSERT_NE(text, nullptr);
  // The range is one page wide because the headers come ahead of the code and their size may
  // change with the number of segments. An exact address would tie the test to that size.
  EXPECT_GE(text->address, 0x400000u);
  EXPECT_LT(text->address, 0x401000u);
}

// Links the same inputs twice with one script and compares the images. Fixed section addresses
// keep layout choices out of the comparison, and the discard list drops bookkeeping sections from
// both outputs. _gp is worked out at 0x410100, already a multiple of 16, so it becomes 0x4180f0;
// .got at 0x411000 then lies 0x70f0 below it, within reach of a signed 16-bit offset.
TEST_P(MipsKelm, ScriptLinkMatchesLld) {
  ScratchDir dir;
  Built b = build(dir, GetParam().triple);
  // A script both linkers read, with every address fixed by the script.
  std::string script = dir.write("prog.ld",
                                 "ENTRY(__start)\nSECTIONS {\n"
                                 "  .text 0x400100 : { *(.text .text.*) } =0\n"
                                 "  .rodata 0x402000 : { *(.rodata .rodata.*) }\n"
                                 "  .data 0x410000 : { *(.data .data.*) }\n"
                                 "  . = 0x410100;\n  _gp = ALIGN(16) + 0x7ff0;\n"
                                 "  .sdata 0x410100 : { *(.sdata .sdata.*) }\n"
                                 "  .sbss 0x410200 : { *(.sbss .sbss.*) }\n"
                                 "  .bss 0x410300 : { *(.bss .bss.*) }\n"
                                 "  .got 0x411000 : { *(.got) }\n"
                                 "  /DISCARD/ : { *(.MIPS.abiflags) *(.comment) *(.pdr) *(.gnu.attributes) *(.reginfo) }\n"
                                 "}\n");
  std::string ours = dir.file("ours"), theirs = dir.file("theirs");
  std::vector<std::string> in = all_inputs(b);
  std::vector<std::string> args = {GetParam().endian, "-T", script, "-o", ours};
  args.insert(args.end(), in.begin(), in.end());
  tesk_testing::RunResult r = kelm(args);
  ASSERT_EQ(r.status, 0) << r.err;
  // -O0 turns off lld's string merging, and --no-rosegment lets read-only data share a segment
  // with the code. Without them lld could arrange the same contents differently and the images
  // would not be comparable.
  std::vector<std::string> largs = {"-O0", "--no-rosegment", "-T", script, "-o", theirs};
  largs.insert(largs.end(), in.begin(), in.end());
  std::string why;
  ASSERT_TRUE(tool_run("ld.lld", largs, &why)) << why;
  // Both programs are run as well as compared: if the shared script itself were unsuitable, lld's
  // output would fail here too, which tells a bad script from a bad link.
  EXPECT_EQ(run_qemu(GetParam().emulator, ours).out, "ten\n10007\n");
  EXPECT_EQ(run_qemu(GetParam().emulator, theirs).out, "ten\n10007\n");
  ReadObj ro = readobj(ours), lro = readobj(theirs);
  ASSERT_TRUE(ro.ok && lro.ok);
  // The returned count has a floor so that a comparison which found next to nothing to compare
  // cannot pass.
  EXPECT_GE(expect_same_image(ours, ro, theirs, lro), 8u);
}

// The relocation pass's plain cases and their neighbours, against lld: a
// HI16 whose LO16 carries, two HI16 sharing one LO16 (the first is not
// followed by its LO16), jumps to a local and to globals, data words with
// addends against a local, globals and a symbol of a merged string section.
TEST_P(MipsKelm, RelocationPairsMatchLld) {
  ScratchDir dir;
  // The script puts var at 0x418000 and var2 at 0x418008. The low half 0x8008 is negative as a
  // signed offset, so the high half for var2 must be 0x42, not 0x41. For var+0x8000 the target is
  // 0x420000, giving 0x42 and 0, while the addend 0x8000 is itself split into a high part of 1 and
  // a low part of -0x8000. Since .set noreorder is on, the load after jal helper stays in the
  // delay slot, with the jump between the two halves of the pair.
  std::string src = dir.write("pairs.S",
                              " .set noreorder\n .text\n .globl __start\n__start:\n"
                              " lui $2, %hi(var+0x8000)\n addiu $2, $2, %lo(var+0x8000)\n"
                              " lui $3, %hi(var2)\n jal helper\n lw $3, %lo(var2)($3)\n"
                              " lui $4, %hi(var)\n lui $5, %hi(var)\n lw $4, %lo(var)($4)\n"
                              " jal local_fn\n nop\n j __start\n nop\n"
                              "local_fn:\n jr $31\n nop\n .globl helper\nhelper:\n jr $31\n nop\n"
                              " .data\n .globl var, var2\nvar: .word 1, 2\n"
                              "var2: .word local_fn, helper + 4, var + 8, str + 1, -4\n"
                              " .section .rodata.str1.1,\"aMS\",@progbits,1\nstr: .asciz \"hello\"\n");
  std::string obj = dir.file("pairs.o");
  std::vector<std::string> cc = base_flags(GetParam().triple);
  cc.insert(cc.end(), {"-c", "-o", obj, src});
  std::string why;
  ASSERT_TRUE(tool_run("clang", cc, &why)) << why;
  std::string script = dir.write("pairs.ld",
                                 "ENTRY(__start)\nSECTIONS {\n  .text 0x400100 : { *(.text) } =0\n"
                                 "  .rodata 0x40fff0 : { *(.rodata .rodata.*) }\n  .data 0x418000 : { *(.data) }\n"
                                 "  _gp = ALIGN(16) + 0x7ff0;\n  .got : { *(.got) }\n"
                                 "  /DISCARD/ : { *(.MIPS.abiflags) *(.comment) *(.pdr) *(.gnu.attributes) *(.reginfo) }\n"
                                 "}\n");
  std::string ours = dir.file("ours"), theirs = dir.file("theirs");
  // A single object is linked, with no start-up code or archive, and the result is not run. The
  // byte comparison with lld's image is the whole verdict.
  tesk_testing::RunResult r = kelm({GetParam().endian, "-T", script, "-o", ours, obj});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(tool_run("ld.lld", {"-O0", "--no-rosegment", "-T", script, "-o", theirs, obj}, &why)) << why;
  ReadObj ro = readobj(ours), lro = readobj(theirs);
  ASSERT_TRUE(ro.ok && lro.ok);
  // Checked apart from the image comparison, so that the code section is known to be in the output
  // before the counts are looked at.
  ASSERT_NE(find_section(ro, ".text"), nullptr);
  // The script places .text, .rodata and .data for this object, hence a floor of three.
  EXPECT_GE(expect_same_image(ours, ro, theirs, lro), 3u);
}

// The first object stays out of the -r link and the archive is not given to it, so references to
// both must survive in the partial object and be resolved by the second link. That link takes the
// first object, the partial one and then the archive, which keeps the objects in their original
// order; another order would move sections and spoil the comparison with the direct link.
TEST_P(MipsKelm, PartialLinkLinkedAgainEqualsDirectLink) {
  ScratchDir dir;
  Built b = build(dir, GetParam().triple);
  std::string partial = dir.file("partial.o"), direct = dir.file("direct"), again = dir.file("again");
  std::vector<std::string> args = {GetParam().endian, "-r", "-o", partial};
  // Starting at begin() + 1 leaves out objects[0], which the final link passes on its own.
  args.insert(args.end(), b.objects.begin() + 1, b.objects.end());
  tesk_testing::RunResult r = kelm(args);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> d = {GetParam().endian, "-o", direct};
  std::vector<std::string> in = all_inputs(b);
  d.insert(d.end(), in.begin(), in.end());
  ASSERT_EQ(kelm(d).status, 0);
  ASSERT_EQ(kelm({GetParam().endian, "-o", again, b.objects[0], partial, b.archive}).status, 0);
  EXPECT_EQ(run_qemu(GetParam().emulator, again).out, "ten\n10007\n");
  // Running the program shows that the second link works. This shows more: that going through a
  // relocatable file changed nothing in the loaded sections.
  expect_same_loaded_sections(direct, again);
}

// Constructors and destructors of a static program whose own start code
// walks the arrays between their bounds: nothing refers to the arrays, and
// garbage collection keeps them, with the functions they hold.
const char *const arrays_main_c = R"(
long write(int, const void *, unsigned long);
typedef void (*fn)(void);
extern fn __preinit_array_start[], __preinit_array_end[], __init_array_start[], __init_array_end[],
    __fini_array_start[], __fini_array_end[];
static void say(const char *s) { unsigned long n = 0; while (s[n]) n++; write(1, s, n); }
static void early(void) { say("preinit\n"); }
__attribute__((used, section(".preinit_array"))) static fn early_entry = early;
__attribute__((constructor(101))) static void first(void) { say("constructor 101\n"); }
__attribute__((constructor)) static void plain(void) { say("constructor\n"); }
__attribute__((destructor(150))) static void last(void) { say("destructor 150\n"); }
__attribute__((destructor)) static void done(void) { say("destructor\n"); }
int main(void) {
  for (fn *f = __preinit_array_start; f < __preinit_array_end; f++) (*f)();
  for (fn *f = __init_array_start; f < __init_array_end; f++) (*f)();
  say("main\n");
  for (fn *f = __fini_array_end; f > __fini_array_start;) (*--f)();
  return 0;
}
)";

// The program replaces the usual main object but keeps the start-up code and write from the common
// build. The expected text encodes the sorting: priority 101 comes before the default one, while
// main walks the fini array from its end, so the destructor without a priority runs before the one
// with 150.
TEST_P(MipsKelm, GcSectionsKeepsConstructorArrays) {
  ScratchDir dir;
  const Built start = build(dir, GetParam().triple);
  const std::string in = dir.write("arrays.c", arrays_main_c), obj = dir.file("arrays.o");
  std::vector<std::string> cc = base_flags(GetParam().triple);
  // With a section for each function and data item, the collector can drop them one by one. If
  // they shared a section, a constructor could survive just because main does.
  cc.insert(cc.end(), {"-ffunction-sections", "-fdata-sections", "-c", "-o", obj, in});
  std::string why;
  ASSERT_TRUE(tool_run("clang", cc, &why)) << why;
  const std::string ours = dir.file("ours"), theirs = dir.file("theirs");
  const std::vector<std::string> inputs = {start.objects[0], start.objects[1], obj};
  std::vector<std::string> args = {GetParam().endian, "--gc-sections", "-e", "__start", "-o", ours};
  args.insert(args.end(), inputs.begin(), inputs.end());
  tesk_testing::RunResult r = kelm(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The list is assigned afresh for lld and leaves out the byte-order option; lld takes the byte
  // order from its input objects.
  args = {"--gc-sections", "-e", "__start", "-o", theirs};
  args.insert(args.end(), inputs.begin(), inputs.end());
  ASSERT_TRUE(tool_run("ld.lld", args, &why)) << why;
  const std::string expected = "preinit\nconstructor 101\nconstructor\nmain\ndestructor\ndestructor 150\n";
  // lld's program is held to the same text first, so a mistake in the expected string or in the C
  // source shows up as a failure of both.
  EXPECT_EQ(run_qemu(GetParam().emulator, theirs).out, expected);
  tesk_testing::RunResult run = run_qemu(GetParam().emulator, ours);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, expected);
}

// A section placed by an option needs a segment of its own, whose header
// moves every section of the built-in script: the bounds the script
// provides move with them, as lld's do.
TEST_P(MipsKelm, ProvidedSymbolsFollowSectionsPlacedByOptions) {
  // Two objects are added to the start-up code: one walks the array bounds at run time, the other
  // refers to the end symbols. The references matter, since a symbol a script merely provides is
  // defined when something asks for it.
  ScratchDir dir;
  const Built start = build(dir, GetParam().triple);
  std::vector<std::string> cc = base_flags(GetParam().triple);
  const std::string arrays = dir.file("arrays.o"), ends = dir.file("ends.o");
  cc.insert(cc.end(), {"-c", "-o", arrays, dir.write("arrays.c", arrays_main_c)});
  std::string why;
  ASSERT_TRUE(tool_run("clang", cc, &why)) << why;
  // The second compilation reuses the argument list by overwriting its last two places, the input
  // here and the output below, so "-o", output and input must remain the final arguments in that
  // order. The source gives .data a 16-byte table of addresses and .bss a 256-byte array, so both
  // sections have contents for the options to place.
  cc.back() = dir.write("ends.c", "extern char end[], _end[], edata[], _edata[];\n"
                                  "char *ends[] = {end, _end, edata, _edata};\nint in_bss[64];\n");
  // The output name sits just before the input. Leaving it alone would write over arrays.o and
  // link one object twice.
  cc[cc.size() - 2] = ends;
  ASSERT_TRUE(tool_run("clang", cc, &why)) << why;
  const std::vector<std::string> inputs = {start.objects[0], start.objects[1], arrays, ends};
  const std::string expected = "preinit\nconstructor 101\nconstructor\nmain\ndestructor\ndestructor 150\n";
  // Option and value are separate words here, as mips-kelm receives them; lld's form is joined
  // with "=" further down.
  const std::vector<std::vector<std::string>> options = {
      {"-Tdata", "0x500000"}, {"--section-start", ".data=0x500000"}, {"-Tbss", "0x600000"}};
  for (const std::vector<std::string> &placed : options) {
    SCOPED_TRACE(placed[0]);
    const std::string ours = dir.file("ours"), theirs = dir.file("theirs");
    std::vector<std::string> args = {GetParam().endian, "-e", "__start", "-o", ours};
    args.insert(args.end(), placed.begin(), placed.end());
    args.insert(args.end(), inputs.begin(), inputs.end());
    tesk_testing::RunResult r = kelm(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // The loop goes on to the next option after a failed link, so one failure does not hide the
    // others. It must not fall through, because the same output name serves all three passes.
    if (r.status != 0) continue;
    // Builds lld's spelling from the pair: "-Tdata" and "0x500000" become "-Tdata=0x500000", and
    // "--section-start" and ".data=0x500000" become "--section-start=.data=0x500000".
    args = {"-e", "__start", "-o", theirs, placed[0] == "--section-start" ? "--section-start=" + placed[1]
                                                                          : placed[0] + "=" + placed[1]};
    args.insert(args.end(), inputs.begin(), inputs.end());
    ASSERT_TRUE(tool_run("ld.lld", args, &why)) << why;
    EXPECT_EQ(run_qemu(GetParam().emulator, theirs).out, expected);
    tesk_testing::RunResult run = run_qemu(GetParam().emulator, ours);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, expected);
    const ReadObj ro = readobj(ours);
    std::map<std::string, std::uint64_t> value;
    // Symbols are looked up by name through operator[], which gives 0 for a name that is not
    // there, so an array bound missing from the table fails against its section's address below.
    for (const RoSymbol &s : ro.symbols) value[s.name] = s.value;
    // The name without its dot builds all three spellings: "init_array" gives the section
    // ".init_array" and the symbols "__init_array_start" and "__init_array_end".
    for (const char *array : {"preinit_array", "init_array", "fini_array"}) {
      const RoSection *s = find_section(ro, std::string(".") + array);
      ASSERT_NE(s, nullptr) << array;
      EXPECT_EQ(value["__" + std::string(array) + "_start"], s->address) << array;
      // The end bound is exclusive, one past the last entry, because the loops in main stop at f <
      // end and the fini loop begins from it.
      EXPECT_EQ(value["__" + std::string(array) + "_end"], s->address + s->size) << array;
    }
    EXPECT_EQ(value["end"], value["_end"]);
    EXPECT_EQ(value["edata"], value["_edata"]);
    // Two of the three option sets move .data and the third moves .bss. A new set that moves
    // another section needs a case here and in the address check below.
    const RoSection *placed_section = find_section(ro, placed[0] == "-Tbss" ? ".bss" : ".data");
    ASSERT_NE(placed_section, nullptr);
    EXPECT_EQ(placed_section->address, placed[0] == "-Tbss" ? 0x600000u : 0x500000u);
  }
}

// Static programs of position-independent code, collected: globals reached
// through the GOT, among them functions of dropped sections that only
// each other reach (they keep their GOT entries), and a program whose GOT
// holds local entries alone; the assembly by clang and by mips-as.  Each
// runs as lld's does.
const char *const pic_start_s = R"(
	.abicalls
	.set noreorder
	.text
	.globl __start
	.ent __start
__start:
	lui $28, %hi(_gp)
	addiu $28, $28, %lo(_gp)
	la $25, main
	jalr $25
	nop
	move $4, $2
	li $2, 4001
	syscall
	.end __start
)";
const char *const local_got_s = R"(
	.abicalls
	.set noreorder
	.text
	.globl __start
	.ent __start
__start:
	lui $28, %hi(_gp)
	addiu $28, $28, %lo(_gp)
	lw $5, %got(.Lmsg)($28)
	addiu $5, $5, %lo(.Lmsg)
	li $4, 1
	li $6, 3
	li $2, 4004
	syscall
	li $4, 0
	li $2, 4001
	syscall
	.end __start
	.data
.Lmsg:	.ascii "hi\n"
)";

// Links each start source with a GOT under --gc-sections and runs the result beside lld's. The
// hand-written start code takes the place of objects[0]. It calls main through $25 because
// position-independent MIPS functions work out their own gp from that register, so a plain jump
// with another value in it would break them.
TEST_P(MipsKelm, GcSectionsLinksPositionIndependentCode) {
  ScratchDir dir;
  const std::vector<std::string> pic = {"-fPIC", "-mabicalls", "-ffunction-sections", "-fdata-sections"};
  const Built b = build(dir, GetParam().triple, pic);
  std::string why;
  // dead_caller and dead_callee are referred to by nothing else, so their sections should go while
  // the GOT still has to be laid out correctly. noinline keeps a real call between them; inlined,
  // the reference under test would vanish.
  const std::string dead = dir.write("dead.c", "__attribute__((noinline)) int dead_callee(int x) { return x * 7; }\n"
                                               "int dead_caller(int x) { return dead_callee(x) + 1; }\n");
  std::vector<std::string> cc = base_flags(GetParam().triple);
  cc.insert(cc.end(), pic.begin(), pic.end());
  cc.insert(cc.end(), {"-c", "-o", dir.file("dead.o"), dead});
  ASSERT_TRUE(tool_run("clang", cc, &why)) << why;
  // One program to link. With program false the start source stands alone, and the GOT has no
  // globals to hold.
  struct Case {
    const char *what;
    const char *source;  // assembled by either assembler, linked first
    bool program;        // with the program's C objects and library
    const char *output;
  } cases[] = {
      {"globals", pic_start_s, true, "ten\n10007\n"},
      {"local entries only", local_got_s, false, "hi\n"},
  };
  // Two sources by two assemblers make four links for each byte order. The files keep the same
  // names throughout, so a pass replaces those of the pass before.
  for (const Case &c : cases)
    for (const bool ours_as : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (ours_as ? ", mips-as" : ", clang"));
      const std::string src = dir.write("first.s", c.source), first = dir.file("first.o");
      // The two assemblers may describe the same source with different symbols and relocations,
      // and the linker must accept both. Either way the object lands in first.
      if (ours_as) {
        tesk_testing::RunResult a =
            tesk_testing::run(tesk_testing::bin("mips-as"), {GetParam().endian, "-mips32", "-o", first, src});
        ASSERT_EQ(a.status, 0) << a.err;
      } else {
        ASSERT_TRUE(elf_test::compile(GetParam().triple, src, first, {"-march=mips32"}, &why)) << why;
      }
      std::vector<std::string> inputs = {first};
      // The start object goes first, then write and main, then the dead code, and the archive
      // last, after the objects that may need its members.
      if (c.program) inputs.insert(inputs.end(), {b.objects[1], b.objects[2], dir.file("dead.o"), b.archive});
      const std::string ours = dir.file("ours"), theirs = dir.file("theirs");
      std::vector<std::string> args = {GetParam().endian, "--gc-sections", "-e", "__start", "-o", ours};
      args.insert(args.end(), inputs.begin(), inputs.end());
      tesk_testing::RunResult r = kelm(args);
      EXPECT_EQ(r.status, 0) << r.err;
      // Running a file under this name after a failed link would say nothing about this case, so
      // the loop moves on to the next one.
      if (r.status != 0) continue;
      EXPECT_EQ(r.err, "");
      args = {"--gc-sections", "-e", "__start", "-o", theirs};
      args.insert(args.end(), inputs.begin(), inputs.end());
      ASSERT_TRUE(tool_run("ld.lld", args, &why)) << why;
      EXPECT_EQ(run_qemu(GetParam().emulator, theirs).out, c.output);
      tesk_testing::RunResult run = run_qemu(GetParam().emulator, ours);
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out, c.output);
      // The dropped functions must be gone from the symbol table too, not just from the code. The
      // temporary returned by readobj lives for the whole loop because the range is bound to one
      // of its members.
      for (const RoSymbol &s : readobj(ours).symbols)
        EXPECT_TRUE(s.name != "dead_caller" && s.name != "dead_callee" && s.name != "unused_function") << s.name;
    }
}

// The suffix comes from the emulator's name, so the tests read "Endians/MipsKelm.<test>/mipsel"
// and ".../mips". The names must be distinct and made of letters, digits or underscores for
// GoogleTest to accept them.
INSTANTIATE_TEST_SUITE_P(Endians, MipsKelm, ::testing::ValuesIn(targets),
                         [](const auto &p) { return std::string(p.param.emulator).substr(5); });

// Into another output format the inputs are relocated through the generic
// records; gp-relative references still take the gp from the script's
// "_gp", even with the symbol table stripped.
TEST_P(MipsKelm, GpRelativeCodeLinksToRawBinary) {
  // The four instructions take 0x10 bytes from 0x1000, which puts x at 0x1010 and y at 0x1014. The
  // discard statement stands last in the script, so .text and .sdata are already claimed and it
  // takes just the remaining input sections, whose bytes would otherwise lengthen the raw file.
  ScratchDir dir;
  const std::string src = dir.write("gp.s", R"(
	.set noreorder
	.text
	.globl __start
__start:
	lw $2, %gp_rel(x)($28)
	lw $3, %gp_rel(y+4)($28)
	jr $31
	nop
	.sdata
x:	.word 1
y:	.word 2, 3
)");
  const std::string obj = dir.file("gp.o");
  std::string why;
  ASSERT_TRUE(elf_test::compile(GetParam().triple, src, obj, {"-march=mips32"}, &why)) << why;
  const std::string script = dir.write(
      "gp.ld", "SECTIONS { . = 0x1000; .text : { *(.text) } .sdata : { *(.sdata) } _gp = ADDR(.sdata) + 0x7ff0; "
               "/DISCARD/ : { *(*) } }\n");
  const std::string out = dir.file("gp.bin");
  // -s removes the symbols from the output, yet the gp value has to be known while relocating. No
  // byte-order option is passed either, though the words read below are expected in the target's
  // order.
  tesk_testing::RunResult r = kelm({"-s", "-T", script, "--oformat", "binary", "-o", out, obj});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string bin = tesk_testing::read_file(out);
  // Sixteen bytes of code and twelve of data make 0x1c. A raw file begins at the lowest loaded
  // address, so the 0x1000 bytes below .text are not in it.
  ASSERT_EQ(bin.size(), 0x1cu);
  const bool big = std::string(GetParam().endian) == "-EB";
  auto word = [&](std::size_t at) {
    // The cast through unsigned char comes before widening: a byte such as 0x8f held in a signed
    // char would become 0xffffff8f and fill the upper bits of the combined word.
    auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bin[at + i])); };
    return big ? b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3) : b(3) << 24 | b(2) << 16 | b(1) << 8 | b(0);
  };
  // x at 0x1010 and y+4 at 0x1018, gp at 0x9000.
  EXPECT_EQ(word(0), 0x8f828010u);
  EXPECT_EQ(word(4), 0x8f838018u);
  // Offset 0x14 is address 0x1014, the first word of y, which shows that the data follows the code
  // without a gap.
  EXPECT_EQ(word(0x14), 2u);
}

// Compares the names that survive collection instead of bytes, since the two linkers lay out their
// default output in their own ways. The two counts at the end anchor the comparison: equal sets
// alone would also come from two linkers that had both dropped everything.
TEST(MipsKelmOptions, GcSectionsKeepsWhatLldKeeps) {
  ScratchDir dir;
  Built b = build(dir, "mipsel-linux", {"-ffunction-sections", "-fdata-sections"});
  std::string ours = dir.file("ours"), theirs = dir.file("theirs");
  std::vector<std::string> in = all_inputs(b);
  std::vector<std::string> args = {"--gc-sections", "-e", "__start", "-o", ours};
  args.insert(args.end(), in.begin(), in.end());
  tesk_testing::RunResult r = kelm(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(run_qemu("qemu-mipsel", ours).out, "ten\n10007\n");
  std::vector<std::string> largs = {"--gc-sections", "-e", "__start", "-o", theirs};
  largs.insert(largs.end(), in.begin(), in.end());
  std::string why;
  ASSERT_TRUE(tool_run("ld.lld", largs, &why)) << why;
  // Reduces a program to a set of names. Local and undefined symbols are left out, and the filter
  // on type leaves out those that stand for neither data nor functions, such as names a linker
  // defines for itself.
  auto kept = [](const std::string &file) {
    std::set<std::string> names;
    for (const RoSymbol &s : readobj(file).symbols)
      if ((s.type == 1 || s.type == 2) && s.section != 0 && s.binding != 0) names.insert(s.name);
    return names;
  };
  std::set<std::string> k = kept(ours);
  EXPECT_EQ(k, kept(theirs));
  EXPECT_EQ(k.count("unused_function"), 0u);
  EXPECT_EQ(k.count("put_num"), 1u);
}

// The frames and procedure descriptors of functions whose sections a script
// discards are dropped, those of the rest kept: a global and a static
// function each way, and with nothing discarded but sections no symbol is
// defined in; the frames' count is lld's.  The descriptors go also from an
// input without frames.
TEST(MipsKelmOptions, FramesAndDescriptorsOfDiscardedFunctionsGo) {
  // Five functions are compiled, two of them for discarding. -O0 keeps used_s a function of its
  // own instead of letting it be inlined into __start, and the used attribute keeps dead_s
  // although nothing calls it, so the starting count is five whatever the compiler might prefer.
  ScratchDir dir;
  std::string src = dir.write("f.c",
                              "int used_g(int x) { return x * 3 + 1; }\n"
                              "int dead_g(int x) { return x * 5 + 2; }\n"
                              "static int used_s(int x) { return x * 7 + 3; }\n"
                              "__attribute__((used)) static int dead_s(int x) { return x * 9 + 4; }\n"
                              "int __start(int x) { return used_g(x) + used_s(x); }\n");
  for (bool unwind : {true, false}) {
    SCOPED_TRACE(unwind ? "with frames" : "without frames");
    std::string obj = dir.file("f.o");
    std::vector<std::string> cc = base_flags("mipsel-linux");
    cc.insert(cc.end(), {unwind ? "-fasynchronous-unwind-tables" : "-fno-asynchronous-unwind-tables",
                         "-ffunction-sections", "-O0", "-c", "-o", obj, src});
    std::string why;
    ASSERT_TRUE(tool_run("clang", cc, &why)) << why;
    // Counts the frame entries by their heading in the dump. An EXPECT is used because an ASSERT
    // cannot stand in a lambda that returns a value; a failed dump marks the test and the count
    // goes on.
    auto frames = [&](const std::string &file) {
      tesk_testing::RunResult d = tesk_testing::run(find_tool("llvm-dwarfdump"), {"--eh-frame", file});
      EXPECT_EQ(d.status, 0) << d.err;
      std::size_t n = 0;
      for (std::size_t at = d.out.find(" FDE "); at != std::string::npos; at = d.out.find(" FDE ", at + 1)) n++;
      return n;
    };
    // -1 marks an output without the section, which cannot be mistaken for one that is there and
    // empty.
    auto pdr_size = [&](const std::string &file) -> long {
      for (const RoSection &s : readobj(file).sections)
        if (s.name == ".pdr") return static_cast<long>(s.size);
      return -1;
    };
    // The text is spliced into the script's discard list, so it must begin with a space and hold
    // complete patterns. That list stands before .text in the script: the first statement that
    // matches an input section takes it, and *(.text*) would otherwise claim the dead functions.
    for (const char *dead : {"", " *(.text.dead_g) *(.text.dead_s)"}) {
      SCOPED_TRACE(dead);
      const std::string script = dir.write(
          "d.ld", std::string("SECTIONS {\n  . = 0x400000;\n  /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags)") + dead +
                      " }\n  .text : { *(.text*) }\n  .eh_frame : { *(.eh_frame) }\n  .pdr 0 : { *(.pdr) }\n}\n");
      std::string ours = dir.file("ours"), theirs = dir.file("theirs");
      tesk_testing::RunResult r = kelm({"-T", script, "-e", "__start", "-o", ours, obj});
      ASSERT_EQ(r.status, 0) << r.err;
      ASSERT_TRUE(tool_run("ld.lld", {"-T", script, "-e", "__start", "-o", theirs, obj}, &why)) << why;
      // Five functions less the two discarded leave three.
      const std::size_t kept = *dead != '\0' ? 3 : 5;
      EXPECT_EQ(frames(ours), unwind ? kept : 0);
      EXPECT_EQ(frames(theirs), unwind ? kept : 0);
      // One descriptor takes 32 bytes, so .pdr must hold 160 bytes for five functions and 96 for
      // three. The check applies on both passes of the outer loop, also when no frame is expected.
      EXPECT_EQ(pdr_size(ours), static_cast<long>(32 * kept));
    }
  }
}

// Strings that several inputs share are kept once: the output's .rodata is
// as large as lld's, not the inputs' sizes added up with the merged-away
// copies left as padding, and the program prints every string.
TEST(MipsKelmOptions, MergedStringsTakeOnlyTheirMergedSize) {
  // Eight parts hold 40 shared lines and one line of their own each, 328 strings in all, of which
  // 48 differ. Padding left behind for the other 280 would show plainly in the section's size.
  ScratchDir dir;
  std::vector<std::string> flags = base_flags("mipsel-linux");
  // A small-data limit of zero keeps the compiler from putting anything in the small data
  // sections, so the strings are all to be found in the one section whose size is compared.
  flags.push_back("-G0");
  std::vector<std::string> objects;
  // Compiles one source and appends its object to the link list, so the order of the calls is the
  // link order.
  auto cc = [&](const std::string &name, const std::string &src) {
    std::string in = dir.write(name + ".c", src), out = dir.file(name + ".o");
    std::vector<std::string> args = flags;
    args.insert(args.end(), {"-c", "-o", out, in});
    std::string why;
    EXPECT_TRUE(tool_run("clang", args, &why)) << name << ": " << why;
    objects.push_back(out);
  };
  Built start = build(dir, "mipsel-linux");
  // This assignment replaces the whole list, so it has to come before the first call of cc, which
  // appends to it.
  objects = {start.objects[0], start.objects[1]};  // the start-up code and write
  std::string main_src = "void say(const char *);\n";
  std::string calls;
  for (int i = 0; i < 8; i++) {
    const std::string n = std::to_string(i);
    // Each copy repeats the shared lines; one line is its own.
    std::string src = "void say(const char *);\nvoid part" + n + "(void) {\n";
    for (int k = 0; k < 40; k++) src += "  say(\"shared line number " + std::to_string(k) + " of the text\\n\");\n";
    src += "  say(\"own line of part " + n + "\\n\");\n}\n";
    cc("part" + n, src);
    main_src += "void part" + n + "(void);\n";
    calls += "  part" + n + "();\n";
  }
  // main.c is finished after the loop because the calls were gathered there. It defines say, which
  // the parts just declare, and prints through write from the common build.
  main_src += "long write(int, const void *, unsigned long);\n"
              "void say(const char *s) { unsigned long n = 0; while (s[n]) n++; write(1, s, n); }\n"
              "int main(void) {\n" + calls + "  return 0;\n}\n";
  cc("main", main_src);

  const std::string ours = dir.file("ours"), theirs = dir.file("theirs");
  std::vector<std::string> args = {"-o", ours};
  args.insert(args.end(), objects.begin(), objects.end());
  tesk_testing::RunResult r = kelm(args);
  ASSERT_EQ(r.status, 0) << r.err;
  // lld looks for _start unless told otherwise, while this start-up code defines __start, hence
  // the entry option on this side alone.
  std::vector<std::string> largs = {"-e", "__start", "-o", theirs};
  largs.insert(largs.end(), objects.begin(), objects.end());
  std::string why;
  ASSERT_TRUE(tool_run("ld.lld", largs, &why)) << why;
  tesk_testing::RunResult run = run_qemu("qemu-mipsel", ours);
  EXPECT_EQ(run.status, 0);
  // Comparing the two outputs covers all 328 lines without spelling them out. The search that
  // follows makes sure that the last part was reached, and that two empty outputs do not count as
  // agreement.
  EXPECT_EQ(run.out, run_qemu("qemu-mipsel", theirs).out);
  EXPECT_NE(run.out.find("own line of part 7\n"), std::string::npos);
  ReadObj ro = readobj(ours), lro = readobj(theirs);
  const RoSection *a = find_section(ro, ".rodata");
  const RoSection *b = find_section(lro, ".rodata");
  ASSERT_TRUE(a != nullptr && b != nullptr);
  // Equal sizes are the point of the test: a linker that merged the strings but kept the inputs'
  // space would print the right text and still fail here.
  EXPECT_EQ(a->size, b->size);
}

// --section-start for a section no script statement names places that
// section, with its input, at the address: no empty section there and the
// code in an orphan elsewhere.
TEST(MipsKelmOptions, SectionStartOfAnUnnamedSection) {
  // noinline keeps the call into .far, so the program runs code at the chosen address: far_away(3)
  // is 9, and adding it to '0' prints "9". The distance from 0x400000 to 0x500000 is well within
  // reach of a direct jump.
  ScratchDir dir;
  Built b = build(dir, "mipsel-linux");
  std::string src = dir.write("far.c",
                              "long write(int, const void *, unsigned long);\n"
                              "__attribute__((section(\".far\"), noinline)) int far_away(int x) { return x * 3; }\n"
                              "int main(void) { char c = (char)('0' + far_away(3)); write(1, &c, 1);\n"
                              "  write(1, \"\\n\", 1); return 0; }\n");
  std::vector<std::string> cc = base_flags("mipsel-linux");
  const std::string far = dir.file("far.o");
  cc.insert(cc.end(), {"-c", "-o", far, src});
  std::string why;
  ASSERT_TRUE(tool_run("clang", cc, &why)) << why;
  const std::string ours = dir.file("ours"), theirs = dir.file("theirs");
  // The address is written without 0x and is expected to be read as hexadecimal; lld is given the
  // same number with the prefix.
  tesk_testing::RunResult r = kelm({"--section-start", ".far=500000", "-o", ours, b.objects[0], b.objects[1], far});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(tool_run("ld.lld", {"--section-start=.far=0x500000", "-e", "__start", "-o", theirs, b.objects[0],
                                  b.objects[1], far},
                       &why))
      << why;
  EXPECT_EQ(run_qemu("qemu-mipsel", ours).out, "9\n");
  ReadObj ro = readobj(ours), lro = readobj(theirs);
  const RoSection *mine = find_section(ro, ".far"), *lld = find_section(lro, ".far");
  ASSERT_TRUE(mine != nullptr && lld != nullptr);
  EXPECT_EQ(mine->address, 0x500000u);
  EXPECT_EQ(mine->size, lld->size);
  // The same bytes at the same address mean that the input itself was placed there, and not a
  // section with the right name and size but other contents.
  EXPECT_EQ(section_bytes(ours, *mine), section_bytes(theirs, *lld));
  // A second section of this kind would carry a numbered name, which is how a split between the
  // placed section and an orphan would show.
  EXPECT_EQ(find_section(ro, ".far.1"), nullptr);
  for (const RoSymbol &s : ro.symbols)
    if (s.name == "far_away") EXPECT_EQ(s.value, 0x500000u);
}

TEST(MipsKelmOptions, EhFrameHdrTableIsReadable) {
  // Reads the search table twice: the dump shows that the frames it describes are sound, and the
  // header is then decoded by hand and held against the count from the dump.
  ScratchDir dir;
  Built b = build(dir, "mipsel-linux", {"-fasynchronous-unwind-tables"});
  std::string out = dir.file("prog");
  std::vector<std::string> in = all_inputs(b);
  std::vector<std::string> args = {"--eh-frame-hdr", "-o", out};
  args.insert(args.end(), in.begin(), in.end());
  tesk_testing::RunResult r = kelm(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(run_qemu("qemu-mipsel", out).out, "ten\n10007\n");
  ReadObj ro = readobj(out);
  const RoSection *hdr = find_section(ro, ".eh_frame_hdr");
  const RoSection *eh = find_section(ro, ".eh_frame");
  ASSERT_NE(hdr, nullptr);
  ASSERT_NE(eh, nullptr);
  bool segment = false;
  // The section is of use at run time when a program header points at it, so it is not enough to
  // find it in the section table.
  for (const RoPhdr &p : ro.phdrs)
    if (p.type == 0x6474e550 && p.vaddr == hdr->address) segment = true;
  EXPECT_TRUE(segment);
  tesk_testing::RunResult d = tesk_testing::run(find_tool("llvm-dwarfdump"), {"--eh-frame", out});
  EXPECT_EQ(d.status, 0) << d.err;
  EXPECT_EQ(d.err, "");
  std::size_t cies = 0, fdes = 0;
  for (std::size_t p = d.out.find(" CIE"); p != std::string::npos; p = d.out.find(" CIE", p + 1)) cies++;
  for (std::size_t p = d.out.find(" FDE"); p != std::string::npos; p = d.out.find(" FDE", p + 1)) fdes++;
  // The inputs' identical CIEs are kept once.
  EXPECT_EQ(cies, 1u) << d.out;
  EXPECT_GE(fdes, 5u) << d.out;
  std::string bytes = section_bytes(out, *hdr);
  ASSERT_GE(bytes.size(), 12u);
  // Assembles four bytes from the highest down, which fits the little-endian program built here; a
  // big-endian one would need the opposite order.
  auto le32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; i--) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 1);
  EXPECT_EQ(static_cast<unsigned char>(bytes[2]), 0x03);
  // The count stored in the header must agree with the frames in the dump. The table has eight
  // bytes for each after twelve bytes of header, so five frames make 52 bytes.
  EXPECT_EQ(le32(8), fdes);
  EXPECT_EQ(bytes.size(), 12u + 8u * fdes);
  // The stored offset is counted from its own field, four bytes into the header, and not from the
  // start of the section, hence the extra 4.
  EXPECT_EQ(static_cast<std::uint32_t>(eh->address - hdr->address - 4), le32(4));
  // An unwinder searches the table by halving, so the entries must rise strictly. The offsets are
  // compared as signed numbers since code placed below the header gives negative ones. The loop
  // begins at 1 because it looks back one entry.
  for (std::uint32_t i = 1; i < fdes; i++)
    EXPECT_LT(static_cast<std::int32_t>(le32(12 + 8 * (i - 1))), static_cast<std::int32_t>(le32(12 + 8 * i)));
}

// Exception frames whose first entry claims more bytes than its section
// holds are linked as they are, and no search table is made.
TEST(MipsKelmOptions, EhFrameRunningPastItsSectionIsLinkedUnchanged) {
  // The damage is made in the object that holds main, so the frames come from an ordinary input
  // and the rest of the link is unchanged.
  ScratchDir dir;
  Built b = build(dir, "mipsel-linux", {"-fasynchronous-unwind-tables"});
  ReadObj ro = readobj(b.objects[2]);
  const RoSection *eh = find_section(ro, ".eh_frame");
  ASSERT_NE(eh, nullptr);
  std::string bytes = tesk_testing::read_file(b.objects[2]);
  // In little-endian order these two bytes are the low half of the first entry's length, so the
  // length becomes at least 0xfff0, or 65520 bytes, far more than the section of a small program
  // holds.
  bytes[eh->offset] = static_cast<char>(0xf0);
  bytes[eh->offset + 1] = static_cast<char>(0xff);
  std::string bad = dir.write("bad.o", bytes);
  std::string out = dir.file("prog");
  tesk_testing::RunResult r = kelm({"--eh-frame-hdr", "-o", out, b.objects[0], b.objects[1], bad, b.archive});
  ASSERT_EQ(r.status, 0) << r.err;
  ReadObj o = readobj(out);
  const RoSection *hdr = find_section(o, ".eh_frame_hdr");
  ASSERT_NE(hdr, nullptr);
  // Eight bytes are the four format bytes and the offset to the frames. The count and the table,
  // which would start at offset 8, are absent.
  EXPECT_EQ(hdr->size, 8u);
  EXPECT_EQ(run_qemu("qemu-mipsel", out).out, "ten\n10007\n");
}


// Many frames under one CIE and many CIEs in one relocatable input: the
// parse keeps its place while its tables grow.
TEST(MipsKelmOptions, ManyFramesMergeAfterAPartialLink) {
  // Two of the three objects go through a -r link first, so the final link reads frames that were
  // already combined once and merges them with those of an object that was not. The part number in
  // the function names keeps them from clashing.
  ScratchDir dir;
  std::vector<std::string> parts;
  for (int p = 0; p < 3; p++) {
    std::string src;
    for (int i = 0; i < 150; i++)
      src += "int f" + std::to_string(p) + "_" + std::to_string(i) + "(int x) { return x * " + std::to_string(i + 2) +
             " + " + std::to_string(p) + "; }\n";
    // The start function is in the first part alone and loops for good, so this program is
    // inspected and not run.
    if (p == 0) src += "void _start(void) { f0_0(1); for (;;) {} }\n";
    std::string in = dir.write("p" + std::to_string(p) + ".c", src), out = dir.file("p" + std::to_string(p) + ".o");
    std::vector<std::string> a = base_flags("mipsel-linux");
    a.insert(a.end(), {"-fasynchronous-unwind-tables", "-c", "-o", out, in});
    std::string why;
    ASSERT_TRUE(tool_run("clang", a, &why)) << why;
    parts.push_back(out);
  }
  std::string partial = dir.file("partial.o"), out = dir.file("prog");
  ASSERT_EQ(kelm({"-r", "-o", partial, parts[1], parts[2]}).status, 0);
  tesk_testing::RunResult r = kelm({"--eh-frame-hdr", "-o", out, parts[0], partial});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  tesk_testing::RunResult d = tesk_testing::run(find_tool("llvm-dwarfdump"), {"--eh-frame", out});
  EXPECT_EQ(d.err, "");
  std::size_t cies = 0, fdes = 0;
  for (std::size_t p = d.out.find(" CIE"); p != std::string::npos; p = d.out.find(" CIE", p + 1)) cies++;
  for (std::size_t p = d.out.find(" FDE"); p != std::string::npos; p = d.out.find(" FDE", p + 1)) fdes++;
  // One shared entry must be left from the three objects, whether it was met directly or through
  // the partial link.
  EXPECT_EQ(cies, 1u);
  // Three parts of 150 functions make 450, and _start is one more. A frame lost or doubled in
  // either link changes the sum.
  EXPECT_EQ(fdes, 451u);
}

// Shared objects and a program that uses one, from clang's position-
// independent code: llvm-readobj reads the dynamic section, the dynamic
// symbols, the GOT and the relocations without a warning, and the names
// both linkers make dynamic and give GOT entries agree with lld's.
TEST(MipsKelmDynamic, SharedObjectAndProgramReadCleanly) {
  ScratchDir dir;
  // Each function asks for something different: a static helper, a global defined here, one
  // defined elsewhere, a string and the address of a global. external_value is left undefined in
  // the library on purpose; the program supplies it.
  std::string lib = dir.write("lib.c",
                              "int counter = 3;\n"
                              "static int helper(int x) { return x + 1; }\n"
                              "int add(int a, int b) { return helper(a) + b + counter; }\n"
                              "extern int external_value;\n"
                              "int get_external(void) { return external_value; }\n"
                              "const char *greet(void) { return \"hello\"; }\n"
                              "int *where(void) { return &counter; }\n");
  std::string prog = dir.write("main.c",
                               "int add(int, int); extern int counter; int external_value = 9;\n"
                               "void _start(void) { counter = add(counter, 2); for (;;) {} }\n");
  std::string why;
  const std::vector<std::string> pic = {"--target=mipsel-linux", "-march=mips32", "-fPIC", "-O1", "-c"};
  // The ASSERT leaves this lambda and not the test, so after a failed compilation the test goes on
  // to the link, which then lacks its input.
  auto cc = [&](const std::string &in, const std::string &out) {
    std::vector<std::string> a = pic;
    a.insert(a.end(), {"-o", out, in});
    ASSERT_TRUE(tool_run("clang", a, &why)) << why;
  };
  cc(lib, dir.file("lib.o"));
  cc(prog, dir.file("main.o"));
  const std::string ours = dir.file("libours.so"), theirs = dir.file("libtheirs.so");
  tesk_testing::RunResult r = kelm({"-shared", "-o", ours, dir.file("lib.o")});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(tool_run("ld.lld", {"-shared", "-o", theirs, dir.file("lib.o")}, &why)) << why;

  // One dump covers the views looked at below, so a warning about any of these tables lands in the
  // same error text.
  auto read = [](const std::string &file) {
    return tesk_testing::run(find_tool("llvm-readobj"),
                             {"--dynamic-table", "--dyn-syms", "--relocations", "-A", "--program-headers",
                              "--sections", file});
  };
  // Global names in the dynamic symbol table and in the GOT's global part.
  auto names = [](const std::string &text, const char *block) {
    // Collects the words after "Name: " between the block's heading and its closing bracket,
    // cutting at the next space, so "Name: add (5)" gives "add"; 6 is the length of "Name: ".
    // Names beginning with a dot or an underscore are left out, since those may be a linker's own
    // and differ between the two. A missing heading gives an empty set.
    std::set<std::string> out;
    std::size_t at = text.find(block);
    if (at == std::string::npos) return out;
    std::size_t end = text.find("\n  ]", at);
    for (std::size_t p = text.find("Name: ", at); p != std::string::npos && p < end; p = text.find("Name: ", p + 1)) {
      std::size_t e = text.find(' ', p + 6);
      std::string n = text.substr(p + 6, e - p - 6);
      if (!n.empty() && n[0] != '.' && n != "(0)" && n[0] != '_') out.insert(n);
    }
    return out;
  };
  tesk_testing::RunResult ro = read(ours), lro = read(theirs);
  ASSERT_EQ(ro.status, 0) << ro.err;
  EXPECT_EQ(ro.err, "");
  // The sets ignore order, because the linkers may arrange the global entries differently and
  // still both be right.
  EXPECT_EQ(names(ro.out, "Global entries"), names(lro.out, "Global entries"));
  std::set<std::string> dyn = names(ro.out, "DynamicSymbols");
  // external_value belongs to the list although the library does not define it: the loader has to
  // find it by name. helper is static and must stay out.
  for (const char *n : {"add", "counter", "get_external", "greet", "where", "external_value"})
    EXPECT_EQ(dyn.count(n), 1u) << n;
  EXPECT_EQ(dyn.count("helper"), 0u);
  EXPECT_NE(ro.out.find("MIPS_GOTSYM"), std::string::npos);

  // A program that uses the shared object.
  const std::string exe = dir.file("prog");
  // The shared object just made is an ordinary input here. It was given no name of its own, and
  // the program is expected to record it as libours.so. No interpreter is named on the command
  // line either, yet the program must have one.
  r = kelm({"-o", exe, dir.file("main.o"), ours});
  ASSERT_EQ(r.status, 0) << r.err;
  tesk_testing::RunResult pe = read(exe);
  ASSERT_EQ(pe.status, 0) << pe.err;
  EXPECT_EQ(pe.err, "");
  EXPECT_NE(pe.out.find("NEEDED"), std::string::npos) << pe.out;
  EXPECT_NE(pe.out.find("libours.so"), std::string::npos);
  EXPECT_NE(pe.out.find("PT_INTERP"), std::string::npos);
  // add is defined in the library, so the program has to reach it through a global entry that is
  // filled in at load time.
  EXPECT_EQ(names(pe.out, "Global entries").count("add"), 1u) << pe.out;
}

// Damaged objects and archives through a link: every run ends with status
// 0 or 1, a failed one with a message and without an output file; neither
// the sanitizers nor the linker's own checks see a fault on the way.
TEST(MipsKelmFuzz, MutatedInputsFailCleanly) {
  ScratchDir dir;
  Built b = build(dir, "mipsel-linux", {"-fasynchronous-unwind-tables"});
  const std::string main_o = tesk_testing::read_file(b.objects[2]);
  const std::string archive = tesk_testing::read_file(b.archive);
  // A fixed seed makes the rounds repeat exactly, so a round number in a failure message is enough
  // to find the input again. It must not be zero: the shifts and exclusive-ors below would then
  // give zero for good.
  std::uint32_t seed = 0x1f2e3d4cu;
  auto next = [&]() {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  };
  int failed = 0;
  for (int round = 0; round < 60; round++) {
    // Rounds 2, 5, 8 and so on damage the archive, 20 of the 60; the others damage the object that
    // holds main.
    const bool in_archive = round % 3 == 2;
    std::string bytes = in_archive ? archive : main_o;
    const int flips = 1 + static_cast<int>(next() % 8);
    // The number for the new byte is drawn before the one for its position, as C++17 evaluates the
    // right side of an assignment first. Swapping the draws, or adding one anywhere, changes the
    // inputs of all later rounds. A write may hit the same place twice or leave the byte as it
    // was.
    for (int i = 0; i < flips; i++) bytes[next() % bytes.size()] = static_cast<char>(next());
    // Six rounds, 9 to 59, also cut the file short. The remainder is always less than the size, so
    // at least one byte goes and the file may even become empty.
    if (round % 10 == 9) bytes.resize(next() % bytes.size());
    std::string bad = dir.write(in_archive ? "bad.a" : "bad.o", bytes);
    // A name for each round, so that the check for a leftover output cannot be misled by a file an
    // earlier round produced.
    std::string out = dir.file("out" + std::to_string(round));
    std::vector<std::string> args = {"--eh-frame-hdr", "-o", out, b.objects[0], b.objects[1]};
    args.push_back(in_archive ? b.objects[2] : bad);
    args.push_back(in_archive ? bad : b.archive);
    tesk_testing::RunOptions opts;
    // A damaged length or count could make a reader loop, so the run has a limit and a timeout is
    // reported as a failure of that round.
    opts.timeout_seconds = 60;
    tesk_testing::RunResult r = tesk_testing::run(tesk_testing::bin("mips-kelm"), args, opts);
    ASSERT_FALSE(r.timed_out) << "round " << round;
    // Death by a signal is told apart from an exit status, and it ends the test at the first such
    // round.
    ASSERT_EQ(r.signal, 0) << "round " << round << ": " << r.err;
    EXPECT_EQ(tesk_testing::own_fault_in(r.err), "") << "round " << round << ": " << r.err;
    EXPECT_TRUE(r.status == 0 || r.status == 1) << "round " << round << ": status " << r.status << "\n" << r.err;
    if (r.status != 0) {
      failed++;
      EXPECT_NE(r.err, "") << "round " << round;
      EXPECT_NE(::access(out.c_str(), F_OK), 0) << "round " << round << " left " << out << ": " << r.err;
    }
  }
  // At least one input must have been refused; otherwise the checks on the message and the output
  // file would have passed without being tried.
  EXPECT_GT(failed, 0);
}

// What each built-in script makes of the link of one object: a program's
// text just past the headers at 0x400000 and its data at the same place of
// the next 256K (-n: the same places in segments that are not paged; -N:
// the data straight after the text), a shared object's text at 0x5ffe0000
// without the start code's array bounds, and relocatable output (-r, and
// -Ur, which in ELF has no constructors to gather) with nothing placed or
// defined.
TEST(MipsKelmScripts, VariantsDifferWhereTheyMust) {
  // One small object goes through each variant. Its data words refer to etext and
  // __init_array_start, so a script that provides them will define them, while a link with no such
  // definition leaves them undefined, and the counts below tell the two apart.
  kelm_test::Workdir dir;
  const std::string in = dir.assemble("in",
                                      "\t.text\n\t.globl _start\n_start:\n\tnop\n\tjr $31\n\tnop\n"
                                      "\t.data\n\t.globl d\nd:\t.word etext, __init_array_start, _start\n");
  struct Linked {
    ReadObj ro;
    std::map<std::string, std::uint64_t> defined;
  };
  // The options come by value because the common ones are appended to the copy. Undefined symbols
  // are left out of the map, so count answers whether a script defined a name, not whether the
  // name is mentioned.
  auto link_with = [&](const std::string &name, std::vector<std::string> options) {
    options.insert(options.end(), {"-EL", "-o", dir.file(name), in});
    tesk_testing::RunResult r = kelm(options);
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    Linked l{readobj(dir.file(name)), {}};
    EXPECT_TRUE(l.ro.ok) << name << ": " << l.ro.error;
    for (const RoSymbol &sym : l.ro.symbols)
      if (sym.section != 0) l.defined[sym.name] = sym.value;
    return l;
  };
  // A missing section gives the largest address, which breaks the upper bounds below instead of
  // passing for address 0.
  auto address = [](const Linked &l, const char *section) {
    const RoSection *s = find_section(l.ro, section);
    return s != nullptr ? s->address : ~std::uint64_t{0};
  };
  // True while no loadable segment has another alignment, so one segment that is not page-aligned
  // is enough to make it false.
  auto page_aligned = [](const Linked &l) {
    bool all = true;
    for (const RoPhdr &p : l.ro.phdrs)
      if (p.type == 1 /* PT_LOAD */) all = all && p.align == 0x1000;
    return all;
  };

  const Linked program = link_with("program", {});
  EXPECT_EQ(program.ro.type, 2u /* ET_EXEC */);
  const std::uint64_t text = address(program, ".text"), data = address(program, ".data");
  const std::uint64_t text_end = text + find_section(program.ro, ".text")->size;
  const std::uint64_t data_end = data + find_section(program.ro, ".data")->size;
  EXPECT_GT(text, 0x400000u);
  EXPECT_LT(text, 0x401000u);
  // The data begins 0x40000 further on at the page offset where the text ended: text ending at
  // 0x4000b0 puts it at 0x4400b0 or a little later. Keeping the offset lets both segments be
  // mapped from adjoining parts of the file.
  EXPECT_GE(data, 0x440000u + (text_end & 0xfff));
  EXPECT_LT(data, 0x441000u);
  EXPECT_EQ(program.defined.at("etext"), text_end);
  EXPECT_EQ(program.defined.count("__init_array_start"), 1u);
  // The end of the data is rounded up to 16 before the offset is added: an end of 0x44010c gives
  // 0x440110, and _gp is then 0x448100.
  EXPECT_EQ(program.defined.at("_gp"), ((data_end + 15) & ~std::uint64_t{15}) + 0x7ff0);
  EXPECT_TRUE(page_aligned(program));

  const Linked unpaged = link_with("unpaged", {"-n"});
  EXPECT_EQ(address(unpaged, ".text"), text);
  EXPECT_EQ(address(unpaged, ".data"), data);
  EXPECT_FALSE(page_aligned(unpaged));

  const Linked packed = link_with("packed", {"-N"});
  EXPECT_EQ(address(packed, ".text"), text);
  // Staying below 0x401000 means that the data shares the page with the code, where the default
  // script would have moved it past 0x440000.
  EXPECT_LT(address(packed, ".data"), 0x401000u);
  EXPECT_GE(address(packed, ".data"), text_end);

  // The second set turns off the combining of relocations, and the same expectations must hold.
  // Both links write the file "shared", which is read back before the next one.
  for (const std::vector<std::string> &options : {std::vector<std::string>{"-shared"},
                                                  std::vector<std::string>{"-shared", "-z", "nocombreloc"}}) {
    const Linked shared = link_with("shared", options);
    SCOPED_TRACE(options.size());
    EXPECT_EQ(shared.ro.type, 3u /* ET_DYN */);
    EXPECT_GT(address(shared, ".text"), 0x5ffe0000u);
    EXPECT_LT(address(shared, ".text"), 0x5ffe1000u);
    EXPECT_EQ(find_section(shared.ro, ".interp"), nullptr);
    // The reference in the data section is still there, so this shows that the shared script
    // leaves the array bounds undefined, while etext is still provided.
    EXPECT_EQ(shared.defined.count("__init_array_start"), 0u);
    EXPECT_EQ(shared.defined.count("etext"), 1u);
  }

  const Linked relocatable = link_with("relocatable", {"-r"});
  EXPECT_EQ(relocatable.ro.type, 1u /* ET_REL */);
  for (const RoSection &sec : relocatable.ro.sections) EXPECT_EQ(sec.address, 0u) << sec.name;
  EXPECT_EQ(relocatable.defined.count("etext"), 0u);
  EXPECT_EQ(relocatable.defined.count("_gp"), 0u);
  link_with("constructors", {"-Ur"});
  // Comparing whole files is stricter than repeating the checks: with nothing to gather, the two
  // options must give the same bytes.
  EXPECT_EQ(tesk_testing::read_file(dir.file("constructors")), tesk_testing::read_file(dir.file("relocatable")));
}

TEST(MipsKelmMdebug, ProgramLinesComeFromTheInputsMdebug) {
  using namespace mdebug_test;
  // Two objects with debugging data of their own are linked, so the line tables have to be joined
  // and the addresses in them moved to where the code ends up. g starts its object at offset 0 and
  // lands behind the first object's code, which shows whether the second table was moved along.
  ScratchDir dir;
  const auto [a, b] = two_source_files();
  std::string ao = mdebug_object(dir, "a.o", false, 16, {{"__start", 0}, {"f", 0x20}}, a);
  std::string bo = mdebug_object(dir, "b.o", false, 8, {{"g", 0}}, b);
  const std::string out = dir.file("prog");
  tesk_testing::RunResult r = kelm({"-EL", "-o", out, ao, bo});
  ASSERT_EQ(r.status, 0) << r.err;
  // The built-in script puts the code at 0x400000 after the headers; the
  // symbols give the addresses to ask about.
  tesk_testing::RunResult syms = tesk_testing::run(tesk_testing::bin("mips-quilp"), {out});
  ASSERT_EQ(syms.status, 0) << syms.err;
  // Takes the eight hexadecimal digits that stand before " T name" in the symbol listing. The
  // newline in the pattern keeps a name from matching the start of a longer one. A name that is
  // not found gives an empty string, on which the conversion in plus then throws.
  auto address_of = [&](const std::string &name) {
    std::size_t at = syms.out.find(" T " + name + "\n");
    EXPECT_NE(at, std::string::npos) << name;
    return at == std::string::npos ? std::string() : syms.out.substr(at - 8, 8);
  };
  const std::string f = address_of("f"), g = address_of("g");
  // Adds an offset to an address held as hexadecimal text; the result has no leading zeros, so
  // "0040008c" and 4 give "400090".
  auto plus = [](const std::string &hex, unsigned n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lx", std::stoul(hex, nullptr, 16) + n);
    return std::string(buf);
  };
  tesk_testing::RunResult w =
      tesk_testing::run(tesk_testing::bin("mips-wendle"), {"-f", "-e", out, plus(f, 4), plus(g, 4), plus(g, 8)});
  ASSERT_EQ(w.status, 0) << w.err;
  EXPECT_EQ(w.out, "f\na.c:11\ng\nb.c:40\ng\nb.c:45\n");
}

}  // namespace
