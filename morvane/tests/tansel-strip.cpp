// The stripper, mips-tansel, on clang objects and lld-linked programs: what
// each option leaves of sections, symbols and relocations as llvm-readobj
// reads it, and stripped programs still running under qemu-mipsel.
#include "morvane/tests/tansel-support.h"
#include "testing/cross-libc.h"

namespace tansel_test {
namespace {

struct StripCase {
  std::vector<std::string> options;
  std::set<std::string> symbols;  // named symbols left, section symbols aside
  bool debug_sections;            // whether .debug_* sections remain
  bool symtab;                    // whether a symbol table remains
  const char *removed_section;    // a section that must be gone, or null
};

TEST(TanselStrip, EachLevelKeepsWhatItShould) {
  ScratchDir dir;
  const std::string in = mips_object(dir, "unit", unit_source);
  const ReadObj before = readobj(in);
  ASSERT_TRUE(before.ok) << before.error;
  const std::set<std::string> all = symbol_names(before);
  ASSERT_TRUE(all.count("unit.c") && all.count("hidden") && all.count("helper") && all.count("external"));
  auto without = [&](std::set<std::string> names, std::initializer_list<const char *> gone) {
    for (const char *g : gone) names.erase(g);
    return names;
  };
  const std::set<std::string> globals = {"counter", "banner", "bump", "use", "external"};

  const std::vector<StripCase> cases = {
      // No option at all strips everything.
      {{}, {}, false, false, nullptr},
      {{"-s"}, {}, false, false, nullptr},
      {{"--strip-all"}, {}, false, false, nullptr},
      // The file symbol is a debugging symbol and goes with the debugging data.
      {{"-g"}, without(all, {"unit.c"}), false, true, nullptr},
      {{"-S"}, without(all, {"unit.c"}), false, true, nullptr},
      {{"-d"}, without(all, {"unit.c"}), false, true, nullptr},
      {{"--strip-debug"}, without(all, {"unit.c"}), false, true, nullptr},
      // Locals go unless a kept relocation uses them; these are reached
      // through section symbols.
      {{"--strip-unneeded"}, globals, false, true, nullptr},
      // -K keeps its symbol even when everything else goes.
      {{"-K", "hidden"}, {"hidden"}, false, true, nullptr},
      {{"-K", "hidden", "-K", "banner"}, {"hidden", "banner"}, false, true, nullptr},
      // One -N removes only that symbol; the level stays undecided.
      {{"-N", "helper"}, without(all, {"helper"}), true, true, nullptr},
      // -K wins over -N.
      {{"-N", "helper", "-K", "helper"}, all, true, true, nullptr},
      {{"-x"}, {"unit.c", "counter", "banner", "bump", "use", "external"}, false, true, nullptr},
      {{"--discard-all", "-R", ".comment"}, {"unit.c", "counter", "banner", "bump", "use", "external"}, false, true,
       ".comment"},
      {{"-R", ".comment"}, {}, false, false, ".comment"},
      {{"-g", "--remove-section=.rodata"}, without(all, {"unit.c", "banner"}), false, true, ".rodata"},
  };
  for (const StripCase &c : cases) {
    std::vector<std::string> args = c.options;
    const std::string out = dir.file("out.o");
    std::filesystem::remove(out);
    args.insert(args.end(), {"-o", out, in});
    RunResult r = strip(args);
    std::string label;
    for (const auto &o : c.options) label += o + " ";
    ASSERT_EQ(r.status, 0) << label << r.err;
    EXPECT_TRUE(ended_cleanly(r)) << label;
    EXPECT_EQ(r.err, "") << label;
    const ReadObj after = readobj(out);
    ASSERT_TRUE(after.ok) << label << after.error;
    EXPECT_EQ(symbol_names(after), c.symbols) << label;
    const std::set<std::string> sections = section_names(after);
    EXPECT_EQ(sections.count(".symtab") != 0, c.symtab) << label;
    bool debug = false;
    for (const std::string &s : sections) debug = debug || is_debug_name(s);
    EXPECT_EQ(debug, c.debug_sections) << label;
    if (c.removed_section != nullptr) EXPECT_EQ(sections.count(c.removed_section), 0u) << label;
    for (const char *kept : {".text", ".bss", ".rodata", ".reginfo"})
      if (section_names(before).count(kept) != 0 && (c.removed_section == nullptr || c.removed_section != std::string(kept)))
        EXPECT_EQ(sections.count(kept), 1u) << label << kept;

    // Relocations of the sections that stay still name the same symbols at
    // the same places, unless every symbol went, and with them every
    // relocation and every relocation section.
    if (!c.symtab) {
      EXPECT_TRUE(after.relocs.empty()) << label;
      for (const std::string &s : sections) EXPECT_NE(s.rfind(".rel", 0), 0u) << label << s;
    } else if (c.options != std::vector<std::string>{"-K", "hidden"} &&
               c.options != std::vector<std::string>{"-K", "hidden", "-K", "banner"}) {
      auto kept = [&](const std::string &name) { return sections.count(name) != 0; };
      EXPECT_EQ(relocations_where(after, kept), relocations_where(before, kept)) << label;
    }
  }
}

TEST(TanselStrip, RelocatedSymbolsSurviveStrippingUnneeded) {
  ScratchDir dir;
  // A local function reached through its own symbol, not a section symbol.
  const std::string in = assemble(dir, "local", R"(
	.text
	.globl	entry
entry:
	lw	$2, %call16(local_fn)($28)
	nop
local_fn:
	jr	$31
	nop
unused_local:
	nop
	.data
	.word	local_fn
)");
  const std::string out = dir.file("out.o");
  RunResult r = strip({"--strip-unneeded", "-o", out, in});
  ASSERT_EQ(r.status, 0) << r.err;
  const ReadObj before = readobj(in), after = readobj(out);
  const std::set<std::string> names = symbol_names(after);
  EXPECT_TRUE(names.count("entry"));
  EXPECT_EQ(names.count("unused_local"), 0u);
  EXPECT_TRUE(names.count("local_fn"));
  EXPECT_EQ(relocations_of(after), relocations_of(before));
}

TEST(TanselStrip, WhatARelocationNeedsCannotBeStripped) {
  ScratchDir dir;
  const std::string in = mips_object(dir, "unit", unit_source);
  const std::string saved = read_bytes(in);
  // A symbol, or a section a kept relocation refers to through its symbol.
  for (const std::vector<std::string> &options :
       {std::vector<std::string>{"-N", "bump"}, {"-g", "-R", ".data"}}) {
    std::vector<std::string> args = options;
    args.push_back(in);
    RunResult r = strip(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(ended_cleanly(r));
    EXPECT_TRUE(contains(r.err, options[1] == "bump" ? "symbol `bump' required but not present"
                                                      : "symbol `.data' required but not present"))
        << r.err;
    // The input is untouched and no temporary file is left beside it.
    EXPECT_EQ(read_bytes(in), saved);
    for (const std::string &f : files_in(dir.path())) EXPECT_NE(f.rfind("st", 0), 0u) << f;
  }
}

// The same failure of a member's output names the member as it stands in
// the archive (its output is known by the member's bare name).
TEST(TanselStrip, AMembersOutputFailureNamesTheArchive) {
  ScratchDir dir;
  // A symbol a relocation needs, stripped: the member's output cannot be
  // written.
  const std::string lib = archive(dir, "lib.a", {mips_object(dir, "unit", unit_source)});
  const std::string saved = read_bytes(lib);
  RunResult r = strip({"-N", "bump", lib});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, lib + "(unit.o): ")) << r.err;
  EXPECT_EQ(read_bytes(lib), saved);
}

TEST(TanselStrip, LinkedProgramsKeepTheirSegmentsAndStillRun) {
  ScratchDir dir;
  const std::string prog = mips_program(dir);
  const int expected = run_program(prog);
  ASSERT_EQ(expected, 45);
  const ReadObj before = readobj(prog);
  ASSERT_TRUE(before.ok) << before.error;

  for (const std::vector<std::string> &options :
       {std::vector<std::string>{}, {"--strip-debug"}, {"--strip-unneeded"}, {"-x"}, {"-R", ".comment"}}) {
    const std::string out = dir.file("stripped");
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-o", out, prog});
    RunResult r = strip(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // An executable stays executable.
    EXPECT_EQ(mode_of(out) & 0111, mode_of(prog) & 0111);
    EXPECT_EQ(run_program(out), expected);

    const ReadObj after = readobj(out);
    ASSERT_TRUE(after.ok) << after.error;
    EXPECT_EQ(after.entry, before.entry);
    ASSERT_EQ(after.phdrs.size(), before.phdrs.size());
    for (std::size_t i = 0; i < before.phdrs.size(); i++) {
      const auto &a = before.phdrs[i], &b = after.phdrs[i];
      EXPECT_EQ(b.type, a.type) << i;
      EXPECT_EQ(b.vaddr, a.vaddr) << i;
      EXPECT_EQ(b.paddr, a.paddr) << i;
      EXPECT_EQ(b.filesz, a.filesz) << i;
      EXPECT_EQ(b.memsz, a.memsz) << i;
      EXPECT_EQ(b.flags, a.flags) << i;
    }
    // Every loaded byte is where it was.
    for (const auto &s : before.sections) {
      if ((s.flags & 2) == 0 || s.type == 8 || s.size == 0) continue;
      EXPECT_EQ(hex_dump(out, s.name), hex_dump(prog, s.name)) << s.name;
    }
  }
}

// A dynamic program and its own shared library, linked by lld against the
// C library: every stripping keeps each PT_DYNAMIC on its .dynamic (the
// loaders read the dynamic table at the segment's start), and the program,
// with the library or with the library stripped, still runs.
TEST(TanselStrip, DynamicProgramsAndSharedObjectsStillRun) {
  ScratchDir dir;
  const std::string sysroot = tesk_testing::libc_root("mipsel");
  const std::string lib = sysroot + "/lib/";
  const std::vector<std::string> cflags = {"-march=mips32", "-O1", "-fno-asynchronous-unwind-tables", "-isystem",
                                           sysroot + "/include"};
  std::vector<std::string> pic = cflags;
  pic.push_back("-fPIC");
  const std::string shared_o = compile_c(dir, "shared",
                                         "#include <stdio.h>\nint base = 40;\n"
                                         "int twice(int x) { printf(\"twice %d\\n\", x); return 2 * x + base; }\n",
                                         "mipsel-linux", pic);
  const std::string main_o = compile_c(dir, "main",
                                       "#include <stdio.h>\nint twice(int);\n"
                                       "int main(void) { printf(\"main %d\\n\", twice(1)); return 0; }\n",
                                       "mipsel-linux", cflags);
  const std::string so = dir.file("libshared.so"), prog = dir.file("prog");
  tool(path_of("ld.lld"), {"-shared", "-soname", "libshared.so", "-o", so, shared_o, lib + "libc.so.6"});
  tool(path_of("ld.lld"), {"--dynamic-linker", "/lib/ld.so.1", "-o", prog, lib + "crt1.o", lib + "crti.o", main_o, so,
                           lib + "libc.so.6", lib + "libc_nonshared.a", lib + "crtn.o"});
  // The loader finds the shared library beside the program.
  auto run_in = [&](const std::string &program) {
    RunOptions opts;
    opts.env.emplace_back("LD_LIBRARY_PATH", dir.path());
    return tesk_testing::run(path_of("qemu-mipsel"), {"-L", sysroot, program}, opts);
  };
  RunResult expected = run_in(prog);
  ASSERT_EQ(expected.status, 0) << expected.err;
  ASSERT_EQ(expected.out, "twice 1\nmain 42\n");

  auto dynamic_at_dynamic = [](const std::string &file) {
    const ReadObj ro = readobj(file);
    EXPECT_TRUE(ro.ok) << ro.error;
    const elf_test::RoSection *dyn = nullptr;
    for (const auto &s : ro.sections)
      if (s.name == ".dynamic") dyn = &s;
    EXPECT_NE(dyn, nullptr) << file;
    for (const auto &p : ro.phdrs)
      if (p.type == 2 && dyn != nullptr) {
        EXPECT_EQ(p.vaddr, dyn->address) << file;
        EXPECT_EQ(p.offset, dyn->offset) << file;
      }
  };
  const std::string original_so = dir.file("libshared.orig");
  ASSERT_EQ(std::rename(so.c_str(), original_so.c_str()), 0);
  for (const std::vector<std::string> &options :
       {std::vector<std::string>{}, {"-s"}, {"--strip-debug"}, {"--strip-unneeded"}, {"-R", ".comment"}}) {
    const std::string out = dir.file("prog.stripped");
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-o", out, prog});
    RunResult r = strip(args);
    ASSERT_EQ(r.status, 0) << r.err;
    dynamic_at_dynamic(out);
    args = options;
    args.insert(args.end(), {"-o", so, original_so});
    r = strip(args);
    ASSERT_EQ(r.status, 0) << r.err;
    dynamic_at_dynamic(so);
    RunResult ran = run_in(out);
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, expected.out);
  }
}

TEST(TanselStrip, SeveralFilesInPlaceAndOneThatFails) {
  ScratchDir dir;
  const std::string a = mips_object(dir, "a", unit_source);
  const std::string b = mips_object(dir, "b", program_source);
  const std::string bad = dir.write("bad.o", "not an object file at all\n");
  RunResult r = strip({"--strip-debug", a, bad, b});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, stripper() + ": " + bad + ": File format not recognized\n");
  EXPECT_EQ(read_bytes(bad), "not an object file at all\n");
  for (const std::string &f : {a, b}) {
    const ReadObj ro = readobj(f);
    ASSERT_TRUE(ro.ok) << ro.error;
    for (const std::string &s : section_names(ro)) EXPECT_FALSE(is_debug_name(s)) << f << " " << s;
  }
  // -o with more than one file is a usage error.
  RunResult two = strip({"-o", dir.file("x.o"), a, b});
  EXPECT_EQ(two.status, 1);
  EXPECT_TRUE(contains(two.err, "Usage: " + stripper() + " <option(s)> in-file(s)")) << two.err;
}

// Intel hex holds 32-bit addresses, and every address of a 32-bit MIPS
// program is one, in kseg0 and kseg1 (which the library holds
// sign-extended) as below them: the records, decoded, give the bytes of the
// raw image at their addresses, and the start record the entry.
TEST(TanselStrip, IntelHexImagesAtEveryMipsAddress) {
  ScratchDir dir;
  const std::string start = assemble(dir, "start", start_source);
  const std::string main = mips_object(dir, "main", program_source);
  const std::string unit = mips_object(dir, "unit", unit_source);
  for (const char *at : {"0x00400000", "0x80001000", "0xbfc00000"}) {
    SCOPED_TRACE(at);
    const std::string prog = dir.file("prog"), hex = dir.file("prog.hex"), bin = dir.file("prog.bin");
    tool(path_of("ld.lld"), {"-m", "elf32ltsmip", "-e", "__start", std::string("-Ttext=") + at, "-o", prog, start,
                             main, unit});
    for (const auto &[format, out] : {std::pair<const char *, std::string>{"ihex", hex}, {"binary", bin}}) {
      RunResult r = strip({"-O", format, "-o", out, prog});
      ASSERT_EQ(r.status, 0) << format << ": " << r.err;
      EXPECT_EQ(r.err, "") << format;
    }

    std::map<std::uint64_t, unsigned char> image;
    std::uint64_t base = 0, entry = 0;
    bool ended = false;
    for (const std::string &line : lines_of(read_bytes(hex))) {
      ASSERT_FALSE(ended) << line;
      ASSERT_TRUE(line.size() >= 12 && line[0] == ':' && line.back() == '\r') << line;
      std::vector<unsigned> bytes;
      for (std::size_t i = 1; i + 2 < line.size(); i += 2) bytes.push_back(std::stoul(line.substr(i, 2), nullptr, 16));
      ASSERT_EQ(bytes.size(), bytes[0] + 5u) << line;
      unsigned sum = 0;
      for (unsigned b : bytes) sum += b;
      EXPECT_EQ(sum & 0xff, 0u) << line;
      const unsigned type = bytes[3], address = bytes[1] << 8 | bytes[2];
      const auto data = bytes.begin() + 4;
      if (type == 0)
        for (unsigned i = 0; i < bytes[0]; i++) image[base + address + i] = static_cast<unsigned char>(data[i]);
      else if (type == 2)
        base = static_cast<std::uint64_t>(data[0] << 8 | data[1]) << 4;
      else if (type == 4)
        base = static_cast<std::uint64_t>(data[0] << 8 | data[1]) << 16;
      else if (type == 5)
        entry = static_cast<std::uint64_t>(data[0]) << 24 | data[1] << 16 | data[2] << 8 | data[3];
      else
        ended = type == 1;
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(entry, readobj(prog).entry);
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(image.begin()->first, std::stoull(at, nullptr, 16));
    // The raw image runs from the lowest loaded byte to the highest.
    const std::string raw = read_bytes(bin);
    ASSERT_EQ(raw.size(), image.rbegin()->first + 1 - image.begin()->first);
    for (const auto &[address, byte] : image)
      ASSERT_EQ(static_cast<unsigned char>(raw[address - image.begin()->first]), byte) << std::hex << address;
  }
}

}  // namespace
}  // namespace tansel_test
