// A program told to write its output over one of its inputs, whether by
// the same name, another name for it, a hard link or a symbolic link,
// refuses with status 1, naming both, and leaves the input as it was with
// nothing beside it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "testing/devices.h"
#include "testing/run.h"

namespace {

namespace fs = std::filesystem;
using tesk_testing::RunResult;
using tesk_testing::ScratchDir;

// The names in DIR, sorted, one per line.
std::string listing_of(const ScratchDir &dir) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string &n : names) out += n + "\n";
  return out;
}

// Every file a program writes (its output, map, listing, dependency file,
// generated files) against every kind of file it reads: the command line's
// inputs and the files named by options, scripts or sources, some of them
// read only once the output is under way.
TEST(OutputIsInput, EveryWritingProgramRefuses) {
  const std::string source = "\t.data\n\t.byte 1\n";
  const std::string api = "TCP_CRE_REP(TCP_ECHO_REP, { 0, { IPV4_ADDRANY, 7 } });\n";
  const std::string specs = "*unused:\nnothing\n\n";
  using Files = std::vector<std::pair<std::string, std::string>>;
  using Commands = std::vector<std::vector<std::string>>;
  const struct Program {
    const char *name;
    const char *input;  // the file read whose name the output is given
    Files files;        // made first: name and content
    Commands prepare;   // then these are run, program first ("mv" renames a file)
    // "IN" and "OUT" (also within a word) stand for the names, as "{IN}"
    // and "{OUT}" do in the files' contents.
    std::vector<std::string> args;
    bool fixed_output = false;  // the program's own output name is the input's
    // The file given on standard input ("IN" is the input), and the name
    // the program gives the input in its message when that is standard
    // input.
    const char *standard_input = nullptr;
    const char *input_word = nullptr;
  } programs[] = {
      {"mips-as", "in.s", {{"in.s", source}}, {}, {"-o", "OUT", "IN"}},
      {"v850-as", "in.s", {{"in.s", source}}, {}, {"-o", "OUT", "IN"}},
      {"v850-as", "in.s", {{"in.s", source}}, {}, {"-o", "t.o", "-al=OUT", "IN"}},
      {"mips-as", "in.s", {{"in.s", source}}, {}, {"-o", "t.o", "--MD", "OUT", "IN"}},
      {"mips-as", "in.itbl", {{"in.itbl", ""}, {"a.s", source}}, {}, {"--itbl", "IN", "-o", "OUT", "a.s"}},
      // Sources read by the source, once the object is under way.
      {"mips-as", "inc.s", {{"a.s", "\t.include \"{IN}\"\n"}, {"inc.s", source}}, {}, {"-o", "OUT", "a.s"}},
      {"v850-as", "inc.s", {{"a.s", "\t.include \"{IN}\"\n"}, {"inc.s", source}}, {}, {"-o", "OUT", "a.s"}},
      {"v850-as", "inc.s", {{"a.s", "\t.include \"{IN}\"\n"}, {"inc.s", source}}, {}, {"-o", "t.o", "-al=OUT", "a.s"}},
      {"mips-as", "blob", {{"a.s", "\t.data\n\t.incbin \"{IN}\"\n"}, {"blob", "bytes"}}, {}, {"-o", "OUT", "a.s"}},
      {"v850-as", "blob", {{"a.s", "\t.data\n\t.incbin \"{IN}\"\n"}, {"blob", "bytes"}}, {}, {"-o", "t.o", "-al=OUT", "a.s"}},
      {"mips-as", "blob", {{"a.s", "\t.data\n\t.incbin \"{IN}\"\n"}, {"blob", "bytes"}}, {}, {"-o", "t.o", "--MD", "OUT", "a.s"}},
      {"v850-drux", "inc.s", {{"a.s", "\t.include \"{IN}\"\n"}, {"inc.s", source}}, {}, {"-c", "a.s", "-o", "OUT"}},
      // The high-level sources a listing interleaves, named by debugging
      // directives.
      {"mips-as", "in.c", {{"a.s", "\t.file 1 \"{IN}\"\n\t.loc 1 1 0\n\tnop\n"}, {"in.c", "int x;\n"}}, {},
       {"-ahl=t.lst", "-o", "OUT", "a.s"}},
      {"mips-as", "in.c", {{"a.s", "\t.file 1 \"{IN}\"\n\t.loc 1 1 0\n\tnop\n"}, {"in.c", "int x;\n"}}, {},
       {"-a", "-o", "t.o", "--MD", "OUT", "a.s"}},
      {"v850-as", "in.c", {{"a.s", "\t.stabs \"{IN}\",100,0,0,0\n\t.stabn 68,0,1,0\n\tnop\n"}, {"in.c", "int x;\n"}}, {},
       {"-o", "t.o", "-a=OUT", "a.s"}},
      // Standard input redirected from a file: the assemblers' source
      // (a bad one must not be removed as a stale output either).
      {"mips-as", "src.s", {{"src.s", source}}, {}, {"-o", "OUT"}, false, "IN", "{standard input}"},
      {"v850-as", "bad.s", {{"bad.s", "\tbad\n"}}, {}, {"-o", "OUT"}, false, "IN", "{standard input}"},
      {"mips-as", "src.s", {{"src.s", source}}, {}, {"-o", "t.o", "-al=OUT"}, false, "IN", "{standard input}"},
      {"mips-as", "src.s", {{"src.s", source}}, {}, {"-o", "t.o", "--MD", "OUT", "-"}, false, "IN", "{standard input}"},
      {"v850-drux", "src.s", {{"src.s", source}}, {}, {"-x", "assembler", "-c", "-", "-o", "OUT"}, false, "IN", "-"},
      // The linkers: objects, archives, scripts and symbol lists.
      {"mips-kelm", "in.bin", {{"in.bin", "data"}}, {}, {"-r", "-b", "binary", "-o", "OUT", "IN"}},
      {"v850-kelm", "in.bin", {{"in.bin", "data"}}, {}, {"-r", "-b", "binary", "-o", "OUT", "IN"}},
      {"m32r-kelm", "in.bin", {{"in.bin", "data"}}, {}, {"-r", "-b", "binary", "-o", "OUT", "IN"}},
      {"xstormy16-kelm", "in.bin", {{"in.bin", "data"}}, {}, {"-r", "-b", "binary", "-o", "OUT", "IN"}},
      {"mips-kelm", "in.bin", {{"in.bin", "data"}}, {}, {"-r", "-b", "binary", "-Map", "OUT", "-o", "t.o", "IN"}},
      {"v850-kelm", "in.bin", {{"in.bin", "data"}}, {}, {"-r", "-b", "binary", "-o", "t.o", "IN", "-Map", "OUT"}},
      {"mips-kelm", "lib.a", {{"a.s", source}}, {{"mips-as", "-o", "a.o", "a.s"}, {"mips-kasten", "rc", "lib.a", "a.o"}},
       {"-r", "-Map", "OUT", "-o", "t.o", "a.o", "IN"}},
      {"v850-kelm", "lib.a", {{"a.s", source}}, {{"v850-as", "-o", "a.o", "a.s"}, {"v850-kasten", "rc", "lib.a", "a.o"}},
       {"-r", "-o", "OUT", "a.o", "IN"}},
      {"mips-kelm", "t.ld", {{"in.bin", "data"}, {"t.ld", "SECTIONS { .data : { *(.data) } }\n"}}, {},
       {"-r", "-b", "binary", "-T", "IN", "-o", "OUT", "in.bin"}},
      {"v850-kelm", "t.ld", {{"in.bin", "data"}, {"t.ld", "SECTIONS { .data : { *(.data) } }\n"}}, {},
       {"-r", "-b", "binary", "-T", "IN", "-o", "t.o", "-Map", "OUT", "in.bin"}},
      {"mips-kelm", "inc.ld",
       {{"in.bin", "data"}, {"t.ld", "INCLUDE {IN}\nSECTIONS { .data : { *(.data) } }\n"}, {"inc.ld", "/* */\n"}}, {},
       {"-r", "-b", "binary", "-T", "t.ld", "-o", "OUT", "in.bin"}},
      {"v850-kelm", "inc.ld",
       {{"in.bin", "data"}, {"t.ld", "INCLUDE {IN}\nSECTIONS { .data : { *(.data) } }\n"}, {"inc.ld", "/* */\n"}}, {},
       {"-r", "-b", "binary", "-T", "t.ld", "-Map", "OUT", "-o", "t.o", "in.bin"}},
      {"mips-kelm", "ver.map", {{"in.bin", "data"}, {"ver.map", "{ global: *; };\n"}}, {},
       {"-r", "-b", "binary", "--version-script", "IN", "-o", "OUT", "in.bin"}},
      {"v850-kelm", "keep.txt", {{"in.bin", "data"}, {"keep.txt", "x\n"}}, {},
       {"-r", "-b", "binary", "--retain-symbols-file", "IN", "-o", "OUT", "in.bin"}},
      // A script among the inputs names the output once it is open.
      {"mips-kelm", "a.o", {{"a.s", source}, {"s.ld", "INPUT({IN} b.o) OUTPUT({OUT})\n"}},
       {{"mips-as", "-o", "a.o", "a.s"}, {"mips-as", "-o", "b.o", "a.s"}}, {"-r", "s.ld"}},
      // The copier: the section contents and symbol lists it is given.
      {"v850-tansel", "blob", {{"a.s", source}, {"blob", "bytes"}}, {{"v850-as", "-o", "a.o", "a.s"}},
       {"--add-section", ".extra=IN", "a.o", "OUT"}},
      {"v850-tansel", "syms.txt", {{"a.s", source}, {"syms.txt", "x\n"}}, {{"v850-as", "-o", "a.o", "a.s"}},
       {"--keep-symbols", "IN", "a.o", "OUT"}},
      {"v850-tansel", "syms.txt", {{"a.s", source}, {"syms.txt", "x\n"}}, {{"v850-as", "-o", "a.o", "a.s"}},
       {"--strip-symbols", "IN", "a.o", "OUT"}},
      // The drivers' own check, before any pass runs.
      {"m68k-drux", "in.s", {{"in.s", source}}, {}, {"-c", "IN", "-o", "OUT"}},
      {"v850-drux", "in.s", {{"in.s", source}}, {}, {"-c", "IN", "-o", "OUT"}},
      {"v850-prexa", "in.c", {{"in.c", "int x;\n"}}, {}, {"IN", "-o", "OUT"}},
      // A driver's spec file, under its own output or under one a pass is
      // told of.
      {"v850-drux", "my.specs", {{"my.specs", specs}, {"a.s", source}}, {}, {"-specs=IN", "-c", "a.s", "-o", "OUT"}},
      {"v850-drux", "my.specs", {{"my.specs", specs}, {"a.s", source}}, {{"v850-as", "-o", "a.o", "a.s"}},
       {"-specs=IN", "a.o", "-o", "OUT"}},
      {"v850-drux", "my.specs", {{"my.specs", specs}, {"a.s", source}}, {{"v850-as", "-o", "a.o", "a.s"}},
       {"-specs=IN", "-nostdlib", "a.o", "-o", "t.out", "-Wl,-Map,OUT"}},
      // The stack configurator's generated files, named by options or by
      // their fixed names.
      {"fuwari_cfg", "in.cfg", {{"in.cfg", api}}, {}, {"IN", "-cfg=OUT"}},
      {"fuwari_cfg", "in.cfg", {{"in.cfg", api}}, {}, {"-s", "IN", "-id=OUT"}},
      {"fuwari_cfg", "in.cfg", {{"in.cfg", api}}, {}, {"IN", "-kern=OUT"}},
      {"fuwari_cfg", "in.cfg", {{"in.cfg", api}}, {}, {"IN", "-obj=OUT"}},
      {"fuwari_cfg", "fuwari_cfg.c", {{"fuwari_cfg.c", api}}, {}, {"IN"}, true},
      {"fuwari_cfg", "fuwari_id.h", {{"fuwari_id.h", api}}, {}, {"IN"}, true},
      {"fuwari_cfg", "fuwari_kern.cfg", {{"fuwari_kern.cfg", api}}, {}, {"IN"}, true},
      // The archiver extracting a member named like its archive.
      {"mips-kasten", "lib.a", {{"a.s", source}},
       {{"mips-as", "-o", "lib.a", "a.s"}, {"mips-kasten", "rc", "x.a", "lib.a"}, {"mv", "x.a", "lib.a"}},
       {"x", "IN"}, true},
      // Archiver scripts: the script itself on standard input, and a
      // module added to the archive being created.
      {"mips-kasten", "s.mri", {{"s.mri", "CREATE {OUT}\n"}}, {}, {"-M"}, false, "IN", "{standard input}"},
      {"mips-kasten", "a.o", {{"a.s", source}, {"s.mri", "CREATE {OUT}\nADDMOD {IN}\nSAVE\n"}},
       {{"mips-as", "-o", "a.o", "a.s"}}, {"-M"}, false, "s.mri"},
  };
  // How the output names the input: the names given and the links made.
  const struct Naming {
    const char *how;
    const char *out, *in;  // "IN" is the input's own name
    const char *hard_link, *symbolic_link;
  } namings[] = {
      {"the same name", "IN", "IN", nullptr, nullptr},
      {"another name", "./IN", "IN", nullptr, nullptr},
      {"a hard link", "hard", "IN", "hard", nullptr},
      {"a symbolic link", "soft", "IN", nullptr, "soft"},
      {"an input through a link", "IN", "soft", nullptr, "soft"},
      {"an input through a hard link", "IN", "hard", "hard", nullptr},
  };
  for (const Program &p : programs) {
    for (const Naming &n : namings) {
      if (p.fixed_output && std::string(n.out) != "IN") continue;
      std::string what = p.name;
      for (const std::string &a : p.args) what += " " + a;
      if (p.standard_input != nullptr) what += std::string(" < ") + p.standard_input;
      SCOPED_TRACE(what + ", " + n.how);
      ScratchDir dir;
      auto name = [&](const std::string &pattern) {
        const std::size_t at = pattern.find("IN");
        return at == std::string::npos ? pattern : pattern.substr(0, at) + p.input + pattern.substr(at + 2);
      };
      const std::string out = name(n.out), in = name(n.in);
      auto substitute = [&](const std::string &text) {
        std::string s = text;
        if (const std::size_t at = s.find("OUT"); at != std::string::npos) return s.replace(at, 3, out);
        if (const std::size_t at = s.find("IN"); at != std::string::npos) return s.replace(at, 2, in);
        return s;
      };
      for (auto [file, content] : p.files) {
        if (const std::size_t at = content.find("{IN}"); at != std::string::npos) content.replace(at, 4, in);
        if (const std::size_t at = content.find("{OUT}"); at != std::string::npos) content.replace(at, 5, out);
        dir.write(file, content);
      }
      tesk_testing::RunOptions opts;
      opts.cwd = dir.path();
      for (const std::vector<std::string> &command : p.prepare) {
        if (command[0] == "mv") {
          fs::rename(dir.file(command[1]), dir.file(command[2]));
          continue;
        }
        RunResult made = tesk_testing::run(tesk_testing::bin(command[0]), {command.begin() + 1, command.end()}, opts);
        ASSERT_EQ(made.status, 0) << command[0] << ": " << made.err;
      }
      if (n.hard_link) fs::create_hard_link(dir.file(p.input), dir.file(n.hard_link));
      if (n.symbolic_link) fs::create_symlink(p.input, dir.file(n.symbolic_link));
      const std::string before = listing_of(dir);
      const std::string content = tesk_testing::read_file(dir.file(p.input));
      std::vector<std::string> args;
      for (const std::string &a : p.args) args.push_back(substitute(a));
      if (p.standard_input != nullptr) opts.stdin_file = std::string(p.standard_input) == "IN" ? in : p.standard_input;
      RunResult r = tesk_testing::run(tesk_testing::bin(p.name), args, opts);
      EXPECT_EQ(r.status, 1) << r.err;
      const std::string named = p.input_word != nullptr ? p.input_word : in;
      EXPECT_NE(r.err.find("output " + out + " is the same file as input " + named + "\n"), std::string::npos)
          << r.err;
      EXPECT_EQ(tesk_testing::read_file(dir.file(p.input)), content);
      EXPECT_EQ(listing_of(dir), before);
      if (n.symbolic_link) EXPECT_TRUE(fs::is_symlink(dir.file(n.symbolic_link)));
    }
  }
}

// A device is written where it is and replaces nothing: probing an
// assembler with a null device as its input and its output still works.
TEST(OutputIsInput, ADeviceAsBothIsNoClash) {
  ScratchDir dir;
  const std::string null = tesk_testing::make_device(dir.file("null"), tesk_testing::Device::null);
  ASSERT_NE(null, "");
  for (const char *name : {"mips-as", "v850-as"}) {
    RunResult r = tesk_testing::run(tesk_testing::bin(name), {"-o", null, null});
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    struct stat st;
    EXPECT_TRUE(::stat(null.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) << name;
  }
}

}  // namespace
