// Source positions beside the disassembly: -l names functions and lines, -S
// shows the source text, with context from a header file each time the code
// enters it and the main file going on after what was already shown; files
// that cannot be read are left out.
#include <sys/stat.h>

#include <filesystem>

#include "morvane/tests/pervis-support.h"

namespace pervis_test {
namespace {

const char *const header_text =
    "/* one */\n/* two */\n/* three */\n/* four */\n/* five */\n/* six */\n"
    "static inline __attribute__((always_inline)) int twice(int x)\n"
    "{\n"
    "  return x * 2;\n"
    "}\n";

const char *const main_text =
    "#include \"inline.h\"\n"
    "int counter;\n"
    "int main(void)\n"
    "{\n"
    "  int v = twice(counter);\n"
    "  counter = v + 1;\n"
    "  return twice(v);\n"
    "}\n";

struct Program {
  ScratchDir dir;
  std::string object;
  Program() {
    dir.write("inline.h", header_text);
    dir.write("main.c", main_text);
    object = dir.file("main.o");
    RunOptions in_dir;
    in_dir.cwd = dir.path();
    RunResult r = tesk_testing::run(path_of("clang"),
                                    {"--target=mipsel-elf", "-gdwarf-2", "-O0", "-c", "main.c", "-o", "main.o"}, in_dir);
    EXPECT_EQ(r.status, 0) << r.err;
  }
};

const char *const main_prologue =
    "   0:\t27bdffe8 \taddiu\tsp,sp,-24\n"
    "   4:\tafbf0014 \tsw\tra,20(sp)\n"
    "   8:\tafbe0010 \tsw\ts8,16(sp)\n"
    "   c:\t03a0f025 \tmove\ts8,sp\n"
    "  10:\tafc00004 \tsw\tzero,4(s8)\n";

TEST(PervisSource, LineNumbers) {
  Program p;
  RunResult r = pervis({"-d", "-l", p.object});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string c = p.dir.file("main.c"), h = p.dir.path() + "/./inline.h";
  EXPECT_TRUE(contains(r.out, "\n00000000 <main>:\nmain():\n" + c + ":4\n" + main_prologue + c + ":5\n" +
                                  "  14:\t3c020000 \tlui\tv0,0x0\n"
                                  "  18:\t8c410000 \tlw\tat,0(v0)\n"
                                  "  1c:\tafc1000c \tsw\tat,12(s8)\n" +
                                  h + ":9\n" +
                                  "  20:\t8fc1000c \tlw\tat,12(s8)\n"
                                  "  24:\t00010840 \tsll\tat,at,0x1\n" +
                                  c + ":5\n" + "  28:\tafc10000 \tsw\tat,0(s8)\n" + c + ":6\n"))
      << r.out;
}

// Moving the addresses for display keeps every line number, both in a
// relocatable object (whose line data is relocated against the moved
// sections) and in a linked file (whose line data holds its link addresses).
TEST(PervisSource, AdjustedAddressesKeepTheirLines) {
  Program p;
  const std::string linked = p.dir.file("main.elf");
  tool(path_of("ld.lld"), {"-Ttext=0x1000", "-e", "main", p.object, "-o", linked});
  for (const std::string &file : {p.object, linked}) {
    RunResult plain = pervis({"-d", "-l", file});
    RunResult moved = pervis({"-d", "-l", "--adjust-vma=0x4000", file});
    EXPECT_EQ(moved.status, 0) << moved.err;
    EXPECT_EQ(moved.err, "");
    std::vector<std::string> a = lines_of(plain.out), b = lines_of(moved.out);
    ASSERT_EQ(a.size(), b.size()) << moved.out;
    int lines = 0;
    for (std::size_t i = 0; i < a.size(); i++)
      if (a[i].find(".c:") != std::string::npos || a[i].find(".h:") != std::string::npos ||
          a[i].find("():") != std::string::npos) {
        EXPECT_EQ(a[i], b[i]);
        lines++;
      }
    EXPECT_GE(lines, 8) << file;
  }
  // The symbols move with their sections.
  EXPECT_TRUE(contains(pervis({"-d", "--adjust-vma=0x4000", p.object}).out, "\n00004000 <main>:\n"));
  EXPECT_TRUE(contains(pervis({"-d", "--adjust-vma=0x4000", linked}).out, "\n00005000 <main>:\n"));
}

TEST(PervisSource, SourceText) {
  Program p;
  RunResult r = pervis({"-S", p.object});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string header_context =
      "/* five */\n/* six */\nstatic inline __attribute__((always_inline)) int twice(int x)\n{\n  return x * 2;\n";
  EXPECT_TEXT("\n" + p.object + ":     file format elf32-littlemips\n\n"
                  "Disassembly of section .text:\n"
                  "\n00000000 <main>:\n"
                  // The first lines of the main file, up to the first one with code.
                  "#include \"inline.h\"\nint counter;\nint main(void)\n{\n" +
                  main_prologue + "  int v = twice(counter);\n" +
                  "  14:\t3c020000 \tlui\tv0,0x0\n"
                  "  18:\t8c410000 \tlw\tat,0(v0)\n"
                  "  1c:\tafc1000c \tsw\tat,12(s8)\n" +
                  // Into the header: five lines up to the wanted one.
                  header_context +
                  "  20:\t8fc1000c \tlw\tat,12(s8)\n"
                  "  24:\t00010840 \tsll\tat,at,0x1\n"
                  // Back in the main file, whose line 5 was already shown.
                  "  28:\tafc10000 \tsw\tat,0(s8)\n"
                  "  counter = v + 1;\n"
                  "  2c:\t8fc10000 \tlw\tat,0(s8)\n"
                  "  30:\t24210001 \taddiu\tat,at,1\n"
                  "  34:\tac410000 \tsw\tat,0(v0)\n"
                  "  return twice(v);\n"
                  "  38:\t8fc10000 \tlw\tat,0(s8)\n"
                  "  3c:\tafc10008 \tsw\tat,8(s8)\n" +
                  // The header again: its context again.
                  header_context +
                  "  40:\t8fc10008 \tlw\tat,8(s8)\n"
                  "  44:\t00011040 \tsll\tv0,at,0x1\n"
                  "  48:\t03c0e825 \tmove\tsp,s8\n"
                  "  4c:\t8fbe0010 \tlw\ts8,16(sp)\n"
                  "  50:\t8fbf0014 \tlw\tra,20(sp)\n"
                  "  54:\t27bd0018 \taddiu\tsp,sp,24\n"
                  "  58:\t03e00008 \tjr\tra\n"
                  "  5c:\t00000000 \tnop\n",
              r.out);
}

TEST(PervisSource, FileStartContext) {
  Program p;
  // Line 4 is the first with code; with the whole start of the file shown
  // the result is the same here, so look at a later first line instead.
  std::string deeper = std::string(12, '\n') + main_text;
  p.dir.write("main.c", deeper);
  RunOptions in_dir;
  in_dir.cwd = p.dir.path();
  tesk_testing::run(path_of("clang"), {"--target=mipsel-elf", "-gdwarf-2", "-O0", "-c", "main.c", "-o", "main.o"},
                    in_dir);
  RunResult near = pervis({"-S", p.object});
  RunResult whole = pervis({"-S", "--file-start-context", p.object});
  // Line 16 is the first with code: five lines before it, or all sixteen.
  EXPECT_TRUE(contains(near.out, "<main>:\n\n#include \"inline.h\"\nint counter;\nint main(void)\n{\n   0:"))
      << near.out;
  EXPECT_TRUE(contains(whole.out, "<main>:\n" + std::string(12, '\n') + "#include \"inline.h\"\nint counter;\n"))
      << whole.out;
}

TEST(PervisSource, UnreadableSourcesAreLeftOut) {
  Program p;
  // A source that became a pipe nobody writes to, and one replaced by a
  // directory: the code is shown without them, nothing waits and nothing fails.
  std::remove(p.dir.file("main.c").c_str());
  std::remove(p.dir.file("inline.h").c_str());
  ASSERT_EQ(mkfifo(p.dir.file("main.c").c_str(), 0600), 0);
  std::filesystem::create_directory(p.dir.file("inline.h"));
  RunOptions quick;
  quick.timeout_seconds = 20;
  RunResult r = pervis({"-S", p.object}, quick);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(contains(r.out, "\n00000000 <main>:\n" + std::string(main_prologue) +
                                  "  14:\t3c020000 \tlui\tv0,0x0\n"))
      << r.out;
}

TEST(PervisSource, LineNumbersInRelocationListings) {
  Program p;
  RunResult r = pervis({"-r", "-l", "-j", ".text", p.object});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "RELOCATION RECORDS FOR [.text]:\nOFFSET   TYPE              VALUE \nmain():\n" +
                                  p.dir.file("main.c") + ":5\n00000014 R_MIPS_HI16       counter\n"))
      << r.out;
}

// Line data the reader cannot use (DWARF 5, clang's default) leaves -l the
// function symbols; each lookup is one search of an index built once, so
// the run over thousands of functions stays as quick as -d alone.  The bound
// is some forty times what the run needs; the former scan of the whole
// symbol table per instruction took longer than that under the sanitizers.
TEST(PervisSource, UnusableLineDataFallsBackToSymbolsQuickly) {
  ScratchDir dir;
  std::string source;
  constexpr int functions = 12000;
  for (int i = 0; i < functions; i++)
    source += "int f" + std::to_string(i) + "(int a) { return a * " + std::to_string(i) + " + 3; }\n";
  const std::string object = compile_c(dir, "many", source, "mipsel-elf", {"-march=mips32", "-O0", "-gdwarf-5"});
  RunOptions bounded;
  bounded.timeout_seconds = 30;
  RunResult r = pervis({"-d", "-l", object}, bounded);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, pervis_path() + ": Dwarf Error: found dwarf version '5', this reader only handles version 2 "
                                   "information.\n");
  std::size_t headers = 0;
  for (std::size_t at = r.out.find("():\n"); at != std::string::npos; at = r.out.find("():\n", at + 1)) headers++;
  EXPECT_EQ(headers, static_cast<std::size_t>(functions));
  EXPECT_TRUE(contains(r.out, "<f11999>:\nf11999():\n")) << r.out.substr(r.out.size() - 400);
  EXPECT_TRUE(contains(r.out, "<f0>:\nf0():\n"));
}

}  // namespace
}  // namespace pervis_test
