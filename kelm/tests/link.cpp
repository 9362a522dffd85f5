// mips-kelm end to end on assembled and compiled objects: traces, archive
// pulls and group rescans, undefined references, the map file and the
// cross-reference table, exit statuses and the output's fate on errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kelm/tests/support/support.h"

namespace {

using kelm_test::link;
using kelm_test::Workdir;
using tesk_testing::read_file;

using kelm_test::file_exists;

// Three nops make 0xc bytes of .text and var takes 8 bytes of .data; the map test depends on both
// sizes. The common cbuf asks for 32 bytes at alignment 8, less than use_s asks for the same name,
// so linking the two shows how common requests are merged.
const char start_s[] =
    " .text\n .globl _start\n_start:\n nop\n nop\n nop\n"
    " .data\n .globl var\nvar: .word 1, 2\n .comm cbuf, 32, 8\n";
// The .text comes to 0x14 bytes, not 0x10: in its default reorder mode the assembler puts a nop of
// its own in the delay slot of jal, ahead of the one written here. The code names _start and var,
// which start_s defines, so both symbols have two files in a cross-reference table.
const char use_s[] =
    " .text\n .globl use\nuse:\n jal _start\n nop\n lui $2, %hi(var)\n lw $2, %lo(var)($2)\n"
    " .comm cbuf, 64, 16\n";
// Linking start_s and use_s, .text ends at 0x1024, so ALIGN(16) starts .data at 0x1030. .data ends
// at 0x1044, and .bss, raised to cbuf's alignment of 16, starts at 0x1050. The discards keep the
// assembler's bookkeeping sections out of the map's addresses.
const char map_ld[] =
    "SECTIONS\n{\n  . = 0x1000;\n  .text : { *(.text) } =0x90\n"
    "  .data ALIGN(16) : { *(.data) LONG(0x12345678) }\n"
    "  .bss : { *(.bss) *(COMMON) }\n"
    "  /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) }\n}\n";

TEST(Link, NoInputsAndVersion) {
  Workdir d;
  auto r = link(d, {});
  EXPECT_EQ(r.status, 1);
  // All of stderr is compared, so any extra diagnostic fails this too.
  EXPECT_EQ(r.err, tesk_testing::bin("mips-kelm") + ": no input files\n");
  r = link(d, {"-v"});
  EXPECT_EQ(r.status, 0);
  // rfind with position 0 matches only at the start of the text, so this is a prefix test that
  // leaves the version number itself open.
  EXPECT_EQ(r.out.rfind("Zunt kelm version ", 0), 0u) << r.out;
  // The first newline is also the last character: -v prints exactly one line.
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);
  r = link(d, {"-V"});
  EXPECT_NE(r.out.find("  Supported emulations:\n   elf32elmip\n"), std::string::npos) << r.out;
}

TEST(Link, MapFileAndCrossReferences) {
  Workdir d;
  d.assemble("s", start_s);
  d.assemble("u", use_s);
  d.write("m.ld", map_ld);
  // -M and --cref without a file name both write to standard output, the map first, so one string
  // can hold them both.
  auto r = link(d, {"-T", "m.ld", "s.o", "u.o", "-o", "m.out", "-M", "--cref"});
  ASSERT_EQ(r.status, 0) << r.err;
  // cbuf is listed under u.o with 0x40 bytes because its 64 wins over the 32 of s.o. The code of
  // s.o ends at 0x100c, so 4 bytes of 90 carry that of u.o to 0x1010, and .text is 0xc + 4 + 0x14
  // = 0x24. After var, 8 zero bytes bring the LONG to 0x1040, so .data is 8 + 8 + 4 = 0x14. In the
  // table the file that supplies the symbol comes first, then the one that refers to it.
  EXPECT_TEXT(
      "\nAllocating common symbols\n"
      "Common symbol       size              file\n\n"
      "cbuf                0x40              u.o\n"
      "\nMemory Configuration\n\n"
      "Name             Origin             Length             Attributes\n"
      "*default*        0x0000000000000000 0xffffffffffffffff\n"
      "\nLinker script and memory map\n\n"
      "                0x0000000000001000                . = 0x1000\n"
      "\n.text           0x0000000000001000       0x24\n"
      " *(.text)\n"
      " .text          0x0000000000001000        0xc s.o\n"
      "                0x0000000000001000                _start\n"
      " *fill*         0x000000000000100c        0x4 90\n"
      " .text          0x0000000000001010       0x14 u.o\n"
      "                0x0000000000001010                use\n"
      "\n.data           0x0000000000001030       0x14\n"
      " *(.data)\n"
      " .data          0x0000000000001030        0x8 s.o\n"
      "                0x0000000000001030                var\n"
      " *fill*         0x0000000000001038        0x8 00\n"
      "                0x0000000000001040        0x4 LONG 0x12345678\n"
      "\n.bss            0x0000000000001050       0x40\n"
      " *(.bss)\n"
      " *(COMMON)\n"
      " COMMON         0x0000000000001050       0x40 u.o\n"
      "                                          0x0 (size before relaxing)\n"
      "                0x0000000000001050                cbuf\n"
      "\n/DISCARD/\n"
      " *(.reginfo)\n"
      " *(.MIPS.abiflags)\n"
      "LOAD s.o\n"
      "LOAD u.o\n"
      "OUTPUT(m.out elf32-littlemips)\n"
      "\nCross Reference Table\n\n"
      "Symbol                                            File\n"
      "_start                                            s.o\n"
      "                                                  u.o\n"
      "cbuf                                              u.o\n"
      "                                                  s.o\n"
      "use                                               u.o\n"
      "var                                               s.o\n"
      "                                                  u.o\n",
      r.out);
  // -Map writes the same text to the file; --cref goes after it.
  r = link(d, {"-T", "m.ld", "s.o", "u.o", "-o", "m2.out", "-Map", "m.map"});
  ASSERT_EQ(r.status, 0) << r.err;
  // With the map in a file and no --cref, nothing may be left on standard output.
  EXPECT_EQ(r.out, "");
  EXPECT_NE(read_file(d.file("m.map")).find("OUTPUT(m2.out elf32-littlemips)\n"), std::string::npos);
}

TEST(Link, CrossReferencesWithoutSymbols) {
  Workdir d;
  d.assemble("e", " .text\n nop\n");
  // The object defines no global symbol, so the entry is given as the number 0; a name would
  // itself be a symbol to look up. The table's heading must be printed even so.
  auto r = link(d, {"--cref", "-e", "0", "e.o", "-o", "e.out"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\nCross Reference Table\n\nSymbol"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("File\n"), std::string::npos);
}

// An archive member is taken only when it defines something undefined at the moment its archive is
// scanned, so the same three objects link or fail by the order of the archives. Each link below
// changes only that order or the grouping.
TEST(Link, TraceArchivePullsAndGroups) {
  Workdir d;
  d.assemble("main", " .text\n .globl _start\n_start:\n jal fx\n nop\n");
  // fx and fx2 share one member, so pulling x.o for fx defines fx2 as well. That is why the first
  // link, with libx before liby, needs no second scan of libx: fx2 is already there when y.o calls
  // it.
  d.assemble("x", " .text\n .globl fx\nfx:\n jal fy\n nop\n .globl fx2\nfx2:\n nop\n");
  d.assemble("y", " .text\n .globl fy\nfy:\n jal fx2\n nop\n");
  d.assemble("x3", " .text\n .globl fx3\nfx3:\n nop\n");
  d.archive("libx.a", {d.file("x.o")});
  d.archive("liby.a", {d.file("y.o")});
  // libx's member needs liby's, which needs libx again: only a group does it.
  auto r = link(d, {"-t", "main.o", "-L.", "-lx", "-ly", "-o", "p"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The trace gives plain objects by name and pulled members as (archive)member, in the order they
  // were taken. The archives read ./libx.a and ./liby.a because the directory from -L. is joined
  // to the name found.
  EXPECT_EQ(r.out, tesk_testing::bin("mips-kelm") + ": mode elf32elmip\nmain.o\n(./libx.a)x.o\n(./liby.a)y.o\n");
  // Scanned first, liby.a offers only fy while just fx is undefined, so nothing is taken from it.
  // x.o then brings in the call to fy, when liby.a has already been passed.
  r = link(d, {"-t", "main.o", "liby.a", "libx.a", "-o", "p"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("undefined reference to `fy'"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("link errors found, deleting executable `p'"), std::string::npos) << r.err;
  // The earlier link left a good p under this same name, so its absence shows that the failed link
  // deleted the file.
  EXPECT_FALSE(file_exists(d.file("p")));
  // The same order succeeds inside a group: the first pass takes x.o, and scanning the group again
  // finds y.o for fy.
  r = link(d, {"main.o", "-(", "liby.a", "libx.a", "-)", "-o", "p"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(file_exists(d.file("p")));
  // The map lists each pulled member with the file and symbol that caused it.
  r = link(d, {"main.o", "-(", "liby.a", "libx.a", "-)", "-o", "p", "-M"});
  // The members are listed in the order they were pulled, not the order of the archives on the
  // command line: liby.a is named first but gives nothing until x.o has asked for fy. Position 0
  // makes this the very start of the map.
  EXPECT_EQ(r.out.rfind("Archive member included because of file (symbol)\n\n"
                        "libx.a(x.o)                   main.o (fx)\n"
                        "liby.a(y.o)                   libx.a(x.o) (fy)\n",
                        0),
            0u)
      << r.out;
}

TEST(Link, UndefinedReferencesFiveThenASummary) {
  Workdir d;
  d.compile("c",
            "extern int missing(void);\n"
            "int f1(void) {\n"
            "  return missing() + missing() + missing()\n"
            "       + missing() + missing() + missing() + missing();\n"
            "}\n"
            "int _start(void) { return f1(); }\n");
  // A file already standing under the output's name must not survive the failed link, or a stale
  // program could pass for a new one.
  d.write("old.out", "stale");
  auto r = link(d, {"c.o", "-o", "old.out"});
  EXPECT_EQ(r.status, 1);
  // The heading for f1 once, then five references and the summary line.
  std::size_t lines = 0, pos = 0;
  while ((pos = r.err.find("undefined reference to `missing'", pos)) != std::string::npos) ++lines, ++pos;
  // The summary line says "references", so the search for "undefined reference to" does not count
  // it, and the total stays at the limit of five.
  EXPECT_EQ(lines, 5u) << r.err;
  EXPECT_NE(r.err.find("c.o(.text+0x"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(": In function `f1':\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("c.c:3: undefined reference to `missing'"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("more undefined references to `missing' follow\n"), std::string::npos) << r.err;
  EXPECT_FALSE(file_exists(d.file("old.out")));
  // --noinhibit-exec keeps the output and succeeds.
  r = link(d, {"c.o", "-o", "kept.out", "--noinhibit-exec"});
  // The references are still undefined here; the option alters what becomes of the output and the
  // exit status.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(file_exists(d.file("kept.out")));
}

TEST(Link, ScriptErrorsNameFileAndLine) {
  Workdir d;
  d.assemble("s", start_s);
  // The message is a part of stderr, not the whole, so a case can leave out the program's name and
  // whatever else is printed. Where a line number is given it is part of what is tested.
  struct Case {
    const char *script;
    const char *message;
  } cases[] = {
      {"SECTIONS {\n  .text : { *(.text) }\n  .data : { *(.data) \n}\n", "bad.ld:5: parse error\n"},
      {"SECTIONS {\n /* never closed\n", "EOF in comment\n"},
      {"SECTIONS { .text : { *(.text) } }\nASSERT_FAIL = 1 / 0;\n", "bad.ld:2 / by zero\n"},
      {"SECTIONS { .text : { *(.text) } }\nx = (-0x7fffffffffffffff - 1) % -1;\n", "bad.ld:2 % overflow\n"},
      {"SECTIONS { .text : { *(.text) } x = ASSERT(0, text_too_big); }\n", "text_too_big\n"},
      {"SECTIONS { .text : { *(.text) } x = undefined_thing + 1; }\n",
       ": undefined symbol `undefined_thing' referenced in expression\n"},
      {"INCLUDE nosuch.ld\n", "cannot open linker script file nosuch.ld: No such file or directory\n"},
      // The data-segment terms stand between output sections, not in one.
      {"SECTIONS {\n  .text : { *(.text) }\n  .data : {\n    x = DATA_SEGMENT_ALIGN(0x1000, 0x1000);\n"
       "    *(.data)\n  }\n}\n",
       "bad.ld:4: DATA_SEGMENT_ALIGN inside output section `.data'; it may stand only between output sections\n"},
      {"SECTIONS {\n  .text : { *(.text) }\n  .data : { *(.data)\n    . = DATA_SEGMENT_END(.); }\n}\n",
       "bad.ld:4: DATA_SEGMENT_END inside output section `.data'; it may stand only between output sections\n"},
      {"SECTIONS {\n  OVERLAY : { .a { y = 1 + DATA_SEGMENT_END(2); } }\n}\n",
       "bad.ld:2: DATA_SEGMENT_END inside output section `.a'"},
      // Only a loadable segment holds the headers and sections at once.
      {"PHDRS { hdr PT_PHDR PHDRS; } SECTIONS { .text : { *(.text) } :hdr }\n",
       ": program header `hdr' includes PHDRS and sections, which only a PT_LOAD segment can\n"},
      {"PHDRS { n PT_NOTE FILEHDR; t PT_LOAD; } SECTIONS { .text : { *(.text) } :n :t }\n",
       ": program header `n' includes FILEHDR and sections, which only a PT_LOAD segment can\n"},
  };
  for (const Case &c : cases) {
    d.write("bad.ld", c.script);
    auto r = link(d, {"-T", "bad.ld", "s.o", "-o", "bad.out"});
    // The script is printed with a failure, since the cases share one loop and a line number alone
    // would not tell them apart.
    EXPECT_EQ(r.status, 1) << c.script;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.script << "\n" << r.err;
    // The output is never left behind after a fatal error.
    EXPECT_FALSE(file_exists(d.file("bad.out"))) << c.script;
  }
}

// Between output sections the data-segment terms place the data a page on,
// keeping its offset within the page.
TEST(Link, DataSegmentTermsBetweenOutputSections) {
  Workdir d;
  // Four nops make .text exactly 0x10 bytes, so the location counter stands at 0x1010 after it.
  // That offset is a multiple of 16, and aligning .data does not move it further.
  d.assemble("s", " .text\n .globl _start\n_start:\n nop\n nop\n nop\n nop\n .data\n .word 1, 2\n");
  d.write("ds.ld",
          "SECTIONS {\n  . = 0x1000;\n  .text : { *(.text) }\n  . = DATA_SEGMENT_ALIGN(0x1000, 0x1000);\n"
          "  .data : { *(.data) }\n  . = DATA_SEGMENT_END(.);\n"
          "  /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) }\n}\n");
  auto r = link(d, {"-T", "ds.ld", "s.o", "-o", "ds.out"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto l = kelm_test::read_layout(d.file("ds.out"));
  EXPECT_EQ(l.sections[".text"], (std::pair<unsigned long, unsigned long>(0x1000, 0x10)));
  // From 0x1010, rounding up to the next 0x1000 gives 0x2000, and adding back the offset 0x10
  // within the page gives 0x2010. The two words make the size 8.
  EXPECT_EQ(l.sections[".data"], (std::pair<unsigned long, unsigned long>(0x2010, 8)));
}

TEST(Link, ProhibitedCrossReferences) {
  Workdir d;
  // Each lui and lw pair carries two relocations, one for %hi and one for %lo. var is global and
  // is referred to by its own name; hidden is local, so its relocations go through the section
  // symbol instead.
  d.assemble("x",
             " .text\n .globl _start\n_start:\n lui $2, %hi(var)\n lw $2, %lo(var)($2)\n"
             " lui $3, %hi(hidden)\n lw $3, %lo(hidden)($3)\n"
             " .data\n .globl var\nvar: .word 1\nhidden: .word 2\n");
  // NOCROSSREFS speaks of output sections, so what counts is where the script puts the code and
  // the data, not the names the sections had in the object.
  d.write("n.ld",
          "NOCROSSREFS(.text .data)\nSECTIONS { .text 0x1000 : { *(.text) } .data : { *(.data) }\n"
          "  /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) } }\n");
  auto r = link(d, {"-T", "n.ld", "x.o", "-o", "n.out"});
  EXPECT_EQ(r.status, 1);
  std::size_t count = 0, pos = 0;
  while ((pos = r.err.find("prohibited cross reference from .text to", pos)) != std::string::npos) ++count, ++pos;
  // Two references through var, two through the section symbol of .data.
  EXPECT_EQ(count, 4u) << r.err;
  EXPECT_NE(r.err.find("prohibited cross reference from .text to `var' in .data"), std::string::npos) << r.err;
  EXPECT_FALSE(file_exists(d.file("n.out")));
  // References inside one output section are allowed.
  d.write("ok.ld", "NOCROSSREFS(.text .rodata)\nSECTIONS { .text 0x1000 : { *(.text) *(.data) }\n"
                   "  /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) } }\n");
  r = link(d, {"-T", "ok.ld", "x.o", "-o", "ok.out"});
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(Link, LinkOnceSectionsAreKeptOnce) {
  Workdir d;
  d.assemble("s", start_s);
  // Both objects define the global f in a section of the same .gnu.linkonce name. The second copy
  // has to be dropped together with its symbol, or f would be defined twice.
  for (const char *name : {"lo1", "lo2"})
    d.assemble(name, " .section .gnu.linkonce.t.f,\"ax\"\n .globl f\nf:\n nop\n nop\n");
  d.write("o.ld", "SECTIONS { .text 0x1000 : { *(.text) *(.gnu.linkonce.t.*) }\n"
                  "  /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) } }\n");
  auto r = link(d, {"-T", "o.ld", "s.o", "lo1.o", "lo2.o", "-o", "lo.out", "-M"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("multiple definition"), std::string::npos) << r.err;
  // The code of s.o ends at 0x100c and the kept copy starts at the next multiple of 16, 0x1010.
  // The section's name is too long for the map's name column, so its address goes on a line of its
  // own, and the two nops give 0x8.
  EXPECT_NE(r.out.find(" .gnu.linkonce.t.f\n                0x0000000000001010        0x8 lo1.o\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("0x8 lo2.o"), std::string::npos) << r.out;
}

TEST(Link, UnterminatedStringEndsWithAMessage) {
  Workdir d;
  d.assemble("s", start_s);
  d.write("q.ld", "SECTIONS { .text : { *(\"abc) } }\n");
  auto r = link(d, {"-T", "q.ld", "s.o", "-o", "q.out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("q.ld:1: unterminated string"), std::string::npos) << r.err;
}

TEST(Link, LibrarySearch) {
  Workdir d;
  d.assemble("s", " .text\n .globl _start\n_start:\n jal fz\n nop\n");
  d.assemble("z", " .text\n .globl fz\nfz:\n nop\n");
  // The directories must exist before the files below are written into them, so a failure here
  // ends the test.
  ASSERT_EQ(::mkdir(d.file("one").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(d.file("two").c_str(), 0755), 0);
  // A text file whose OUTPUT_FORMAT names another format is skipped; the
  // next directory's archive is taken.
  d.write("one/libz.a", "OUTPUT_FORMAT(srec)\n");
  d.archive("two/libz.a", {d.file("z.o")});
  auto r = link(d, {"-t", "s.o", "-Lone", "-Ltwo", "-lz", "-o", "ls.out"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Skipping a candidate is reported on stderr, yet the link succeeds once a later directory
  // supplies the library.
  EXPECT_NE(r.err.find("skipping incompatible one/libz.a when searching for -lz"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("(two/libz.a)z.o\n"), std::string::npos) << r.out;
  // One that asks for this output's own format is read as a script.
  d.write("one/libz.a", "OUTPUT_FORMAT(elf32-littlemips)\nINPUT(z.o)\n");
  r = link(d, {"-t", "s.o", "-Lone", "-Ltwo", "-lz", "-o", "ls.out"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The newline before the name matters: the archive's member would be traced as (two/libz.a)z.o,
  // which does not match.
  EXPECT_NE(r.out.find("\nz.o\n"), std::string::npos) << r.out;
  // --verbose tells each attempt.
  r = link(d, {"--verbose", "s.o", "-Ltwo", "-lz", "-o", "ls.out"});
  EXPECT_NE(r.out.find("attempt to open two/libz.a succeeded\n"), std::string::npos) << r.out;
  // An absolute name is never looked for along the directories.
  r = link(d, {"s.o", "-Ltwo", "/nonexistent/libz.a"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot open /nonexistent/libz.a"), std::string::npos) << r.err;
}

TEST(Link, EmulationChoice) {
  Workdir d;
  d.assemble("s", start_s);
  // Architecture words and long options written with one dash are no emulations.
  for (const char *arg : {"-mips3", "-mpc860c0", "-mpc860c0=4"}) {
    auto r = link(d, {arg, "s.o", "-o", "e.out"});
    EXPECT_EQ(r.status, 0) << arg << ": " << r.err;
  }
  // The name may be a separate word or joined to -m, and both forms appear here. The valid first
  // choice does not hide the bad second one.
  auto r = link(d, {"-m", "elf32elmip", "-mfoo", "s.o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, tesk_testing::bin("mips-kelm") + ": unrecognised emulation mode: foo\nSupported emulations: elf32elmip\n");
  // As the last word on the line, -m has nothing after it to take as its name.
  r = link(d, {"s.o", "-m"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("missing argument to -m"), std::string::npos);
  // This longer spelling is accepted as well as elf32elmip.
  r = link(d, {"-m", "zkelmelf32elmip", "s.o", "-o", "z.out"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The option is known, as the loop above shows with the value 4; here only its value is refused.
  r = link(d, {"-mpc860c0=11", "s.o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("invalid argument to option \"mpc860c0\""), std::string::npos) << r.err;
}

TEST(Link, OptionErrorsAndCombinations) {
  Workdir d;
  d.assemble("s", start_s);
  // Each case is a whole command line with a part of the message it must give. In the first, three
  // options meet and the clash of --gc-sections with -r has to be reported even though --relax
  // clashes with -r too. For --section-start, .foo lacks the equals sign and =10 lacks the
  // section's name, and the two give different messages.
  struct Case {
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {{"-r", "--gc-sections", "--relax", "s.o"}, "--gc-sections and -r may not be used together"},
      {{"-r", "--mpc860c0", "s.o"}, "-r and --mpc860c0 may not be used together"},
      {{"-r", "--relax", "s.o"}, "--relax and -r may not be used together"},
      {{"-F", "x", "s.o"}, "-F may not be used without -shared"},
      {{"--bogus-option", "s.o"}, "unrecognized option '--bogus-option'"},
      {{"-(", "-(", "s.o"}, "may not nest groups"},
      {{"-)", "s.o"}, "group ended before it began"},
      {{"-G", "8x", "s.o"}, "invalid number `8x'"},
      {{"--section-start", ".foo", "s.o"}, "invalid argument to option \"--section-start\""},
      {{"--section-start", "=10", "s.o"}, "missing argument(s) to option \"--section-start\""},
      {{"-Ttext", "10g", "s.o"}, "invalid hex number `10g'"},
      {{"-a", "weird", "s.o"}, "unrecognized -a option `weird'"},
      {{"nosuch.o"}, "cannot open nosuch.o: No such file or directory"},
      {{"-lnosuch"}, "cannot find -lnosuch"},
  };
  // All the cases must end with status 1; the first word of the command line identifies the
  // failing one.
  for (const Case &c : cases) {
    auto r = link(d, c.args);
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args[0] << ": " << r.err;
  }
}

// Only warnings and errors fail a link under --fatal-warnings: the map text
// and the -t trace do not.
TEST(Link, FatalWarnings) {
  Workdir d;
  d.assemble("s", start_s);
  d.write("m.ld", map_ld);
  // -t and -M both produce text during the link, so this run would fail if such text were counted
  // as warnings.
  auto r = link(d, {"--fatal-warnings", "-t", "-M", "-T", "m.ld", "s.o", "-o", "fw.out"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(file_exists(d.file("fw.out")));
  // A missing entry symbol is a warning, so it fails the link.
  r = link(d, {"--fatal-warnings", "-e", "nosuch", "-T", "m.ld", "s.o", "-o", "fw2.out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("warning: cannot find entry symbol nosuch; defaulting to"), std::string::npos) << r.err;
  EXPECT_FALSE(file_exists(d.file("fw2.out")));
}

TEST(Link, InputsThatAreScripts) {
  Workdir d;
  d.assemble("s", start_s);
  d.assemble("t", " .text\n .globl other\nother:\n nop\n");
  // A text file among the inputs is a script; it may name more inputs.
  d.write("more.txt", "INPUT(t.o)\nsym_from_script = 0x1234;\n");
  auto r = link(d, {"-t", "s.o", "more.txt", "-o", "sc.out", "-M"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The trace names t.o though the command line does not, which shows that INPUT was followed.
  EXPECT_NE(r.out.find("\nt.o\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("0x0000000000001234                sym_from_script = 0x1234"), std::string::npos)
      << r.out;
}

TEST(Link, DefsymAndEntryAddresses) {
  Workdir d;
  // Nothing in the object defines target, so the link can succeed only through --defsym.
  d.assemble("s", " .text\n .globl _start\n_start:\n la $2, target\n");
  auto r = link(d, {"--defsym", "target=0x2000+4", "s.o", "-o", "ds.out", "-M"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The value is an expression, worked out before it is listed: 0x2000+4 appears in the map as
  // 0x2004 on both sides.
  EXPECT_NE(r.out.find("0x0000000000002004                target = 0x2004"), std::string::npos) << r.out;
  // With nothing after the equals sign there is no expression to parse, and the message quotes the
  // option as it was written.
  r = link(d, {"--defsym", "bad=", "s.o", "-o", "ds.out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("--defsym bad=: parse error"), std::string::npos) << r.err;
}

// A board that relocates itself marks its relocations in its script; a
// weak reference in a data word makes the link its own .rel.dyn, which it
// drops when nothing fills it.  The marks are still made, where the section
// would have begun, as in an empty section there: after .data, or in ROM
// after the image of .data the region holds.
TEST(Link, AssignmentsOfADroppedSectionAreMade) {
  Workdir d;
  d.compile("weak", "extern int board_hook(void) __attribute__((weak));\n"
                    "int (*const hook)(void) = board_hook;\nint counter = 3;\n");
  // This object refers to the marks, so the links that include it check that they can also be used
  // by code when .rel.dyn itself is gone.
  d.compile("relocate", "extern const unsigned __rel_dyn_start[], __rel_dyn_end[];\n"
                        "unsigned relocations(void) { return __rel_dyn_end - __rel_dyn_start; }\n");
  // The two scripts share this text and differ in what they put after the closing brace: nothing,
  // or a region.
  const char *const marks = "  .rel.dyn : { __rel_dyn_start = .; *(.rel.dyn) __rel_dyn_end = .; }";
  d.write("plain.ld", std::string("SECTIONS {\n  . = 0x80000000;\n  .text : { *(.text) }\n"
                                  "  .data : { *(.data) *(.rodata*) }\n") +
                          marks + "\n  .bss : { *(.bss) }\n}\n");
  // .data runs in ram but its image is loaded in rom through AT>, so rom holds .text and then that
  // image. The next section placed in rom starts after both.
  d.write("regions.ld",
          std::string("MEMORY { rom (rx) : ORIGIN = 0x1000, LENGTH = 64K ram (w) : ORIGIN = 0x100000, LENGTH = 16K }\n"
                      "SECTIONS {\n  .text : { *(.text) } > rom\n  .data : { *(.data) *(.rodata*) } > ram AT> rom\n") +
              marks + " > rom\n  .bss : { *(.bss) } > ram\n}\n");
  // Two scripts with two sets of inputs make four links, and the trace below names the one that
  // fails.
  for (const char *script : {"plain.ld", "regions.ld"})
    for (const std::vector<std::string> &inputs : {std::vector<std::string>{"weak.o"}, {"weak.o", "relocate.o"}}) {
      std::vector<std::string> args = {"-e", "0", "-T", script, "-M", "-o", "board.out"};
      args.insert(args.end(), inputs.begin(), inputs.end());
      SCOPED_TRACE(std::string(script) + " with " + std::to_string(inputs.size()) + " inputs");
      auto r = link(d, args);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      auto l = kelm_test::read_layout(d.file("board.out"));
      const auto text = l.sections[".text"], data = l.sections[".data"];
      // In plain.ld the place is simply the end of .data. In regions.ld it is the end of .text
      // plus the size of .data: with .text at 0x1000 and 0x20 bytes long, and 0x10 bytes of .data,
      // it would be 0x1030, though .data itself has an address in ram.
      const unsigned long place =
          std::string(script) == "plain.ld" ? data.first + data.second : text.first + text.second + data.second;
      // The presence of the symbol is checked first because operator[] on a map adds a missing key
      // with the value zero.
      ASSERT_EQ(l.symbols.count("__rel_dyn_start"), 1u);
      EXPECT_EQ(l.symbols["__rel_dyn_start"], place);
      // Both marks have the same value, since nothing lies between them, and code that walks from
      // one to the other does no work.
      EXPECT_EQ(l.symbols["__rel_dyn_end"], place);
      EXPECT_EQ(l.sections.count(".rel.dyn"), 0u);
      // The map lists them with those values.
      char listed[64];
      std::snprintf(listed, sizeof listed, "\n                0x%016lx                __rel_dyn_start = .\n", place);
      EXPECT_NE(r.out.find(listed), std::string::npos) << r.out;
    }
}

}  // namespace
