// The script grammar over every statement kind: commands, output sections
// with their headers and trailers, input-section descriptions, MEMORY,
// PHDRS, overlays, version nodes, MRI scripts and --defsym texts.
#include <gtest/gtest.h>

#include <string>

#include "kelm/tests/support/support.h"
#include "kelm/versions.h"
#include "libtesk/xmalloc.h"

namespace {

class Grammar : public ::testing::Test {
 protected:
  void SetUp() override { kelm_test::reset_linker(); }
  std::string parse(const char *text, int mode = 1) {
    kelm_test::parse_text(text, mode);
    return kelm_test::dump_tree();
  }
};

TEST_F(Grammar, OutputSectionsAndDescriptions) {
  EXPECT_EQ(parse("SECTIONS {\n"
                  "  .text 0x1000 : { *(.text) *(.text.*) KEEP(*(.init)) crt0.o }\n"
                  "  .data : AT(0x8000) { *(.data .data.*) SORT(*)(.x) *(SORT(.ctors.*)) } =0x90\n"
                  "  .bss (NOLOAD) : { *(EXCLUDE_FILE(*crtend.o a.o) .bss) [ .sbss ] }\n"
                  "  .empty : { }\n"
                  "}\n"),
            "section .text addr=0x1000 region=*default*\n"
            "  wild *(.text)\n"
            "  wild *(.text.*)\n"
            "  wild KEEP *(.init)\n"
            "  wild crt0.o()\n"
            "section .data at=0x8000 region=*default* fill=90\n"
            "  wild *(.data .data.*)\n"
            "  wild SORT *(.x)\n"
            "  wild *(SORT .ctors.*)\n"
            "section .bss type=3 region=*default*\n"
            "  wild *(!a.o !*crtend.o .bss)\n"
            "  wild *(.sbss)\n"
            "section .empty region=*default*\n");
}

TEST_F(Grammar, SectionStatementsAndTrailers) {
  EXPECT_EQ(parse("MEMORY { rom (rx) : ORIGIN = 0, LENGTH = 64K ram (!x) : o = 0x100000, l = 16K }\n"
                  "SECTIONS {\n"
                  "  . = 0x400000;\n"
                  "  x += 4; y <<= 2;\n"
                  "  .text BIND(0x100) BLOCK(4) : {\n"
                  "    _ftext = . ; CREATE_OBJECT_SYMBOLS CONSTRUCTORS FILL(0x1234) LONG(1) BYTE(x + 1) ;\n"
                  "    PROVIDE(etext = .);\n"
                  "  } > rom AT > ram :text :data = 0x0102\n"
                  "  GROUP 0x2000 : { .a : { *(.a) } }\n"
                  "  ENTRY(go)\n"
                  "}\n"),
            "assign . = 0x400000\n"
            "assign x = (x + 0x4)\n"
            "assign y = (y << 0x2)\n"
            "section .text addr=0x100 region=rom lma_region=ram fill=0102 :data :text\n"
            "  assign _ftext = .\n"
            "  object-symbols\n"
            "  constructors\n"
            "  fill 1234\n"
            "  data LONG 0x1\n"
            "  data BYTE (x + 0x1)\n"
            "  assign PROVIDE (etext, .)\n"
            "assign . = 0x2000\n"
            "section .a region=*default*\n"
            "  wild *(.a)\n");
  lang_region *rom = lang_find_region("rom");
  EXPECT_EQ(rom->origin, 0u);
  EXPECT_EQ(rom->length, 0x10000u);
  EXPECT_EQ(rom->flags, SEC_READONLY | SEC_CODE);
  lang_region *ram = lang_find_region("ram");
  EXPECT_EQ(ram->origin, 0x100000u);
  EXPECT_EQ(ram->current, 0x100000u);
  EXPECT_EQ(ram->length, 0x4000u);
  EXPECT_EQ(ram->not_flags, SEC_CODE);
  EXPECT_STREQ(entry_record.name, "go");
}

TEST_F(Grammar, TopLevelCommands) {
  EXPECT_EQ(parse("OUTPUT_FORMAT(\"a\", \"b\", \"c\") OUTPUT(out.x) ENTRY(_start) TARGET(srec)\n"
                  "INPUT(a.o -lm b.o) GROUP(-lc libx.a) EXTERN(u1 u2) FORCE_COMMON_ALLOCATION\n"
                  "SEARCH_DIR(/opt/lib) STARTUP(crt0.o) FLOAT NOCROSSREFS(.text .data) sym = 3;\n"),
            "target srec\n"
            "input a.o search\n"
            "input -lm search\n"
            "input b.o search\n"
            "group\n"
            "  input -lc search\n"
            "  input libx.a search\n"
            "assign sym = 0x3\n");
  EXPECT_STREQ(output_target_name, "a");
  EXPECT_STREQ(output_file_name, "out.x");
  EXPECT_STREQ(entry_record.name, "_start");
  EXPECT_TRUE(link_args.define_common);
  EXPECT_STREQ(search_head->name, "/opt/lib");
  EXPECT_STREQ(startup_input->filename, "crt0.o");
  EXPECT_TRUE(float_flag);
  ASSERT_NE(nocrossref_sets, nullptr);
  EXPECT_STREQ(nocrossref_sets->list->name, ".text");
  EXPECT_STREQ(nocrossref_sets->list->next->name, ".data");
  EXPECT_TRUE(link_info.notice_all);
  EXPECT_STREQ(entry_record.next->name, "u2");
  EXPECT_STREQ(entry_record.next->next->name, "u1");
}

TEST_F(Grammar, OutputFormatFollowsTheByteOrderOption) {
  link_args.endian = ENDIAN_LITTLE;
  parse("OUTPUT_FORMAT(a , b , c)");
  EXPECT_STREQ(output_target_name, "c");
  kelm_test::reset_linker();
  link_args.endian = ENDIAN_BIG;
  parse("OUTPUT_FORMAT(a , b , c)");
  EXPECT_STREQ(output_target_name, "b");
  // A format set on the command line stays.
  kelm_test::reset_linker();
  lang_set_output_format("srec", nullptr, nullptr, false);
  parse("OUTPUT_FORMAT(a)");
  EXPECT_STREQ(output_target_name, "srec");
}

TEST_F(Grammar, OverlaysDefineLoadSymbols) {
  EXPECT_EQ(parse("SECTIONS { OVERLAY 0x1000 : NOCROSSREFS AT (0x4000) {\n"
                  "  .ov1 { *(.ov1) } .ov2 { *(.ov2) } } }\n"),
            "section .ov1 addr=0x1000 at=0x4000 region=*default*\n"
            "  wild *(.ov1)\n"
            "assign __load_start_ov1 = LOADADDR (.ov1)\n"
            "assign __load_stop_ov1 = (LOADADDR (.ov1) + SIZEOF (.ov1))\n"
            "section .ov2 addr=ADDR (.ov1) at=(LOADADDR (.ov1) + SIZEOF (.ov1)) region=*default*\n"
            "  wild *(.ov2)\n"
            "assign __load_start_ov2 = LOADADDR (.ov2)\n"
            "assign __load_stop_ov2 = (LOADADDR (.ov2) + SIZEOF (.ov2))\n");
  ASSERT_NE(nocrossref_sets, nullptr);
  EXPECT_STREQ(nocrossref_sets->list->name, ".ov1");
  EXPECT_STREQ(nocrossref_sets->list->next->name, ".ov2");
  lang_output_section *ov2 = lang_find_output_section(".ov2");
  ASSERT_NE(ov2->update_dot_tree, nullptr);
}

TEST_F(Grammar, ProgramHeaders) {
  testing::internal::CaptureStderr();
  parse("PHDRS { text PT_LOAD FILEHDR PHDRS ; data PT_LOAD FLAGS(6) AT(0x100) ; odd PT_FOO ; n 7 ; }");
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_NE(lang_phdr_list, nullptr);
  EXPECT_STREQ(lang_phdr_list->name, "text");
  EXPECT_EQ(lang_phdr_list->type, 1u);
  EXPECT_TRUE(lang_phdr_list->filehdr);
  EXPECT_TRUE(lang_phdr_list->phdrs);
  lang_phdr *data = lang_phdr_list->next;
  EXPECT_FALSE(data->filehdr);
  EXPECT_NE(data->flags, nullptr);
  EXPECT_NE(data->at, nullptr);
  EXPECT_EQ(data->next->type, 0u);
  EXPECT_EQ(data->next->next->type, 7u);
  EXPECT_NE(err.find("unknown phdr type `PT_FOO' (try integer literal)"), std::string::npos) << err;
  EXPECT_FALSE(link_config.make_executable);
}

TEST_F(Grammar, VersionNodes) {
  testing::internal::CaptureStderr();
  parse("VERS_1 { global: foo; extern \"C++\" { ns::f*; }; local: *; };\n"
        "VERS_2 { global: foo; } VERS_1;\n"
        "VERS_3 { local: bar; };\n"
        "VERS_4 { global: bar; };\n",
        3);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_NE(version_nodes, nullptr);
  jorb_elf_version_tree *v1 = version_nodes;
  EXPECT_STREQ(v1->name, "VERS_1");
  EXPECT_EQ(v1->vernum, 1u);
  // Newest pattern first: the C++ one, then foo.
  ASSERT_NE(v1->globals, nullptr);
  EXPECT_STREQ(v1->globals->pattern, "ns::f*");
  EXPECT_TRUE(v1->globals->match(v1->globals, "_ZN2ns2f1Ev"));
  EXPECT_FALSE(v1->globals->match(v1->globals, "_ZN2ns2g1Ev"));
  EXPECT_STREQ(v1->globals->next->pattern, "foo");
  EXPECT_STREQ(v1->locals->pattern, "*");
  jorb_elf_version_tree *v2 = v1->next;
  EXPECT_EQ(v2->vernum, 2u);
  ASSERT_NE(v2->deps, nullptr);
  EXPECT_EQ(v2->deps->version_needed, v1);
  // bar global after bar local: one duplicate; foo twice global: none.
  EXPECT_EQ(err, "kelm-test: duplicate expression `bar' in version information\n");
}

TEST_F(Grammar, AnonymousVersionNodeStandsAlone) {
  testing::internal::CaptureStderr();
  parse("V1 { x; }; { global: y; };", 3);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("anonymous version tag cannot be combined with other version tags"), std::string::npos);
  EXPECT_EQ(version_nodes->next, nullptr);
}

// Run in process with fatal errors thrown, a failed read of an included
// script leaves nothing allocated behind (the leak check fails it).
TEST_F(Grammar, FatalErrorReadingAnIncludeLeavesNothingBehind) {
  libtesk::xexit_throws(true);
  testing::internal::CaptureStderr();
  EXPECT_THROW(parse("INCLUDE .\n"), libtesk::exit_request);
  const std::string err = testing::internal::GetCapturedStderr();
  libtesk::xexit_throws(false);
  EXPECT_NE(err.find("read in flex scanner failed"), std::string::npos) << err;
  kelm_test::reset_linker();
}

// A fatal error inside an overlay leaves no overlay open for the next
// script of the process, which would take its own for a nested one.
TEST_F(Grammar, FatalErrorInsideAnOverlayLeavesItClosed) {
  libtesk::xexit_throws(true);
  testing::internal::CaptureStderr();
  EXPECT_THROW(parse("SECTIONS { OVERLAY 0x2000 : { .o1 { + } } }\n"), libtesk::exit_request);
  const std::string err = testing::internal::GetCapturedStderr();
  libtesk::xexit_throws(false);
  EXPECT_NE(err.find("parse error"), std::string::npos) << err;
  kelm_test::reset_linker();
  EXPECT_NE(parse("SECTIONS { OVERLAY 0x2000 : { .o1 { *(.o1) } } }\n").find(".o1"), std::string::npos);
}

TEST_F(Grammar, MriScripts) {
  EXPECT_EQ(parse("* an MRI script\n"
                  "sect .text $1000\n"
                  "ORDER .data .text\n"
                  "ALIAS .text, 4\n"
                  "ALIGN .data = 8\n"
                  "PUBLIC go = $400\n"
                  "LOAD a.o, b.o\n"
                  "END\n",
                  2),
            "assign go = 0x400\n"
            "input a.o\n"
            "input b.o\n"
            "section .data addr=. region=*default* align=3\n"
            "  wild *(.data)\n"
            "section .text addr=0x1000 region=*default*\n"
            "  wild *(.text)\n"
            "  wild *(4)\n");
}

TEST_F(Grammar, MriAbsoluteMakesOtherSectionsNoload) {
  EXPECT_EQ(parse("ORDER .text .data\nABSOLUTE .text\nFORMAT S\n", 2),
            "section .text addr=. region=*default*\n"
            "  wild *(.text)\n"
            "section .data addr=. type=3 region=*default*\n"
            "  wild *(.data)\n");
  EXPECT_STREQ(output_target_name, "srec");
}

TEST_F(Grammar, MriSectionLists) {
  struct Case {
    const char *script;
    const char *tree;
  } cases[] = {
      // A name is in a list once, with its latest value.
      {"SECT .text 0\nSECT .text $100\n", "section .text addr=0x100 region=*default*\n  wild *(.text)\n"},
      // LOAD clears the base, so the SECT address stands.
      {"BASE $400\nLOAD a.o\nSECT .text $10\n",
       "input a.o\nsection .text addr=0x10 region=*default*\n  wild *(.text)\n"},
      // The base goes to the first section built only.
      {"BASE $400\nORDER .text, .data\n",
       "section .text addr=0x400 region=*default*\n  wild *(.text)\n"
       "section .data addr=. region=*default*\n  wild *(.data)\n"},
      {"ALIGNMOD .bss , 16\nORDER .bss\n", "section .bss addr=. region=*default* subalign=4\n  wild *(.bss)\n"},
      // Without SECT, ORDER or ABSOLUTE nothing is built.
      {"PUBLIC x = 1\nEXTERN a b\nCHIP 68000\nCASE\nTRUNCATE 8\n", "assign x = 0x1\n"},
  };
  for (const Case &c : cases) {
    kelm_test::reset_linker();
    EXPECT_EQ(parse(c.script, 2), c.tree) << c.script;
  }
}

// The constructs of the MIPS built-in scripts: quoted formats, SEARCH_DIR,
// relocation sections with several patterns, KEEP with file patterns and
// EXCLUDE_FILE, SORT, fills, PROVIDE, the data segment expression,
// SIZEOF_HEADERS and sections at address 0.
TEST_F(Grammar, BuiltInScriptConstructs) {
  EXPECT_EQ(parse("/* default */\n"
                  "OUTPUT_FORMAT(\"elf32-littlemips\", \"elf32-bigmips\", \"elf32-littlemips\")\n"
                  "ENTRY(_start)\nSEARCH_DIR(\"/florp/mipsel-nec-elf/lib\");\n"
                  "SECTIONS\n{\n"
                  "  . = 0x5ffe0000 + SIZEOF_HEADERS;\n"
                  "  .rel.text : { *(.rel.text) *(.rel.text.*) *(.rel.gnu.linkonce.t.*) }\n"
                  "  .init : { KEEP (*(.init)) } =0\n"
                  "  .text : { _ftext = . ; *(.text .stub .text.* .gnu.linkonce.t.*) *(.gnu.warning)\n"
                  "    *(.mips16.fn.*) *(.mips16.call.*) } =0\n"
                  "  PROVIDE (__etext = .);\n"
                  "  . = ALIGN(0x40000) + (. & (0x40000 - 1));\n"
                  "  . = ALIGN(32 / 8);\n"
                  "  .preinit_array : { PROVIDE (__preinit_array_start = .); *(.preinit_array) "
                  "PROVIDE (__preinit_array_end = .); }\n"
                  "  .data : { _fdata = . ; *(.data .data.* .gnu.linkonce.d.*) SORT(CONSTRUCTORS) }\n"
                  "  .ctors : { KEEP (*crtbegin*.o(.ctors)) KEEP (*(EXCLUDE_FILE (*crtend*.o ) .ctors))\n"
                  "    KEEP (*(SORT(.ctors.*))) KEEP (*(.ctors)) }\n"
                  "  _gp = ALIGN(16) + 0x7ff0;\n"
                  "  .sbss : { PROVIDE (__sbss_start = .); *(.dynsbss) *(.sbss .sbss.* .gnu.linkonce.sb.*) "
                  "*(.scommon) PROVIDE (__sbss_end = .); }\n"
                  "  .bss : { *(.dynbss) *(.bss .bss.* .gnu.linkonce.b.*) *(COMMON) . = ALIGN(32 / 8); }\n"
                  "  .stab 0 : { *(.stab) }\n"
                  "  .debug_info 0 : { *(.debug_info .gnu.linkonce.wi.*) }\n"
                  "  .gptab.sdata : { *(.gptab.data) *(.gptab.sdata) }\n"
                  "}\n"),
            "assign . = (0x5ffe0000 + SIZEOF_HEADERS)\n"
            "section .rel.text region=*default*\n"
            "  wild *(.rel.text)\n  wild *(.rel.text.*)\n  wild *(.rel.gnu.linkonce.t.*)\n"
            "section .init region=*default* fill=00000000\n"
            "  wild KEEP *(.init)\n"
            "section .text region=*default* fill=00000000\n"
            "  assign _ftext = .\n"
            "  wild *(.text .stub .text.* .gnu.linkonce.t.*)\n  wild *(.gnu.warning)\n"
            "  wild *(.mips16.fn.*)\n  wild *(.mips16.call.*)\n"
            "assign PROVIDE (__etext, .)\n"
            "assign . = (ALIGN (0x40000) + (. & 0x3ffff))\n"
            "assign . = ALIGN (0x4)\n"
            "section .preinit_array region=*default*\n"
            "  assign PROVIDE (__preinit_array_start, .)\n  wild *(.preinit_array)\n"
            "  assign PROVIDE (__preinit_array_end, .)\n"
            "section .data region=*default*\n"
            "  assign _fdata = .\n  wild *(.data .data.* .gnu.linkonce.d.*)\n  constructors\n"
            "section .ctors region=*default*\n"
            "  wild KEEP *crtbegin*.o(.ctors)\n  wild KEEP *(!*crtend*.o .ctors)\n"
            "  wild KEEP *(SORT .ctors.*)\n  wild KEEP *(.ctors)\n"
            "assign _gp = (ALIGN (0x10) + 0x7ff0)\n"
            "section .sbss region=*default*\n"
            "  assign PROVIDE (__sbss_start, .)\n  wild *(.dynsbss)\n  wild *(.sbss .sbss.* .gnu.linkonce.sb.*)\n"
            "  wild *(.scommon)\n  assign PROVIDE (__sbss_end, .)\n"
            "section .bss region=*default*\n"
            "  wild *(.dynbss)\n  wild *(.bss .bss.* .gnu.linkonce.b.*)\n  wild *(COMMON)\n"
            "  assign . = ALIGN (0x4)\n"
            "section .stab addr=0x0 region=*default*\n  wild *(.stab)\n"
            "section .debug_info addr=0x0 region=*default*\n  wild *(.debug_info .gnu.linkonce.wi.*)\n"
            "section .gptab.sdata region=*default*\n  wild *(.gptab.data)\n  wild *(.gptab.sdata)\n");
  EXPECT_STREQ(output_target_name, "elf32-littlemips");
  EXPECT_TRUE(sort_constructors);
  EXPECT_STREQ(entry_record.name, "_start");
  EXPECT_STREQ(search_head->name, "/florp/mipsel-nec-elf/lib");
}

TEST_F(Grammar, DefsymTexts) {
  EXPECT_EQ(parse("sym=0x10+4", 4), "assign sym = 0x14\n");
}

using GrammarDeath = Grammar;

TEST_F(GrammarDeath, DeepNestingIsAnErrorNotACrash) {
  std::string deep = "x = " + std::string(3000, '(') + "1" + std::string(3000, ')') + ";";
  EXPECT_EXIT(parse(deep.c_str()), ::testing::ExitedWithCode(1), "parser stack overflow");
  std::string minus = "x = " + std::string(20000, '-') + "1;";
  EXPECT_EXIT(parse(minus.c_str()), ::testing::ExitedWithCode(1), "parser stack overflow");
}

TEST_F(GrammarDeath, ErrorsNameTheirContext) {
  struct Case {
    const char *text;
    int mode;
    const char *message;
  } cases[] = {
      {"SECTIONS { .text : { *(.text) }", 1, "built in linker script:1: parse error\n"},
      {"SECTIONS {\n\n .text : { ( }\n}", 1, "built in linker script:3: parse error\n"},
      {"SECT .text 0\nBOGUS x\n", 2, "unrecognised keyword in MRI style script 'BOGUS'"},
      {"SECT .text\n(\n", 2, "parse error in MRI style script"},
      {"V1 { global: ; };", 3, "parse error in VERSION script"},
      {"FORMAT s\n", 2, "unknown format type s"},
      {"STARTUP(a) STARTUP(b)", 1, "multiple STARTUP files"},
      {"MEMORY { r (z) : ORIGIN = 0, LENGTH = 1 }", 1, "invalid syntax in flags"},
  };
  for (const Case &c : cases)
    EXPECT_EXIT(parse(c.text, c.mode), ::testing::ExitedWithCode(1), c.message) << c.text;
}

}  // namespace
