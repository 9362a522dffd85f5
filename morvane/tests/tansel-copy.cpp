// The copier, v850-tansel: conversions to S-records, Intel hex, Tektronix
// hex and raw binary read back through the project's readers to the bytes
// llvm-readobj shows in the input; addresses, start, gaps, padding and
// interleaving; section and symbol options checked with llvm-readobj.  The
// inputs are i386 objects and lld programs, which the family's generic ELF
// vectors read.
#include <cctype>

#include "morvane/tests/tansel-support.h"

namespace tansel_test {
namespace {

using Image = std::map<std::uint64_t, unsigned char>;

std::uint64_t hex_value(const std::string &text) { return std::stoull(text, nullptr, 16); }

struct Loaded {
  std::string name;
  std::uint64_t address, size;
};

// The allocated sections with contents of PATH, by address.
std::vector<Loaded> loaded_sections(const ReadObj &ro) {
  std::vector<Loaded> out;
  for (const auto &s : ro.sections)
    if (s.type == 1 && (s.flags & 2) != 0 && s.size != 0) out.push_back({s.name, s.address, s.size});
  std::sort(out.begin(), out.end(), [](const Loaded &a, const Loaded &b) { return a.address < b.address; });
  return out;
}

// Their bytes by address, as llvm-readobj dumps them.
Image readobj_image(const std::string &path) {
  Image image;
  const ReadObj ro = readobj(path);
  EXPECT_TRUE(ro.ok) << ro.error;
  for (const Loaded &s : loaded_sections(ro)) {
    for (const std::string &line : lines_of(hex_dump(path, s.name))) {
      if (line.rfind("0x", 0) != 0) continue;
      std::uint64_t address = hex_value(line.substr(2, line.find(' ') - 2));
      std::size_t at = line.find(' ') + 1;
      for (int bytes = 0; bytes < 16 && at < line.size() && line[at] != ' ';) {
        const std::size_t end = line.find(' ', at);
        const std::string group = line.substr(at, end - at);
        for (std::size_t i = 0; i + 1 < group.size(); i += 2, bytes++)
          image[address++] = static_cast<unsigned char>(hex_value(group.substr(i, 2)));
        at = end == std::string::npos ? line.size() : end + 1;
      }
    }
  }
  return image;
}

// The bytes v850-pervis -s shows of every section of PATH, by address.
Image dumper_image(const std::string &path) {
  RunResult r = tesk_testing::run(tesk_testing::bin("v850-pervis"), {"-s", path});
  EXPECT_EQ(r.status, 0) << r.err;
  return contents_image(r.out);
}

std::string start_text(std::uint64_t address) {
  char text[40];
  std::snprintf(text, sizeof text, "start address 0x%08llx", static_cast<unsigned long long>(address));
  return text;
}

struct Program {
  ScratchDir dir;
  std::string path = i386_program(dir);
  ReadObj ro = readobj(path);
  std::vector<Loaded> loaded = loaded_sections(ro);
  Image image = readobj_image(path);
  std::string out(const std::string &name) const { return dir.file(name); }
  const Loaded &section(const std::string &name) const {
    for (const Loaded &l : loaded)
      if (l.name == name) return l;
    static const Loaded none{"", 0, 0};
    ADD_FAILURE() << "no " << name;
    return none;
  }
};

TEST(TanselCopy, ConversionsReadBackToTheSameBytes) {
  Program p;
  ASSERT_GE(p.loaded.size(), 3u);
  // Tektronix hex holds loaded sections only, and gives every section it
  // names contents (zeros for .bss).
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"srec", {}}, {"symbolsrec", {}}, {"ihex", {}}, {"tekhex", {"-R", ".comment", "-R", ".bss"}}};
  for (const auto &[target, options] : cases) {
    const std::string out = p.out("image." + target);
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-O", target, p.path, out});
    RunResult r = copy(args);
    ASSERT_EQ(r.status, 0) << target << r.err;
    EXPECT_TRUE(ended_cleanly(r)) << target;
    EXPECT_EQ(dumper_image(out), p.image) << target;
  }
}

// A section that takes no memory has no place in a Tektronix Hex file: the
// refusal names it and why, and leaves no output.
TEST(TanselCopy, TektronixHexNamesASectionItCannotHold) {
  ScratchDir dir;
  // Every object of the MIPS assembler has a .reginfo that takes no memory.
  const std::string mips = dir.file("unit.o");
  const std::string source = dir.write("unit.s", "\t.data\n\t.word 1\n");
  RunResult as = tesk_testing::run(tesk_testing::bin("mips-as"), {"-o", mips, source});
  ASSERT_EQ(as.status, 0) << as.err;
  const std::string out = dir.file("image.tekhex");
  const struct {
    std::string program;
    std::vector<std::string> names;  // the input and the output
    std::string section;
  } cases[] = {
      {"v850-tansel", {i386_program(dir), out}, ".comment"},
      {"mips-tansel", {mips, "-o", out}, ".reginfo"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> args = {"-O", "tekhex"};
    args.insert(args.end(), c.names.begin(), c.names.end());
    RunResult r = tesk_testing::run(tesk_testing::bin(c.program), args);
    EXPECT_EQ(r.status, 1) << c.program;
    EXPECT_TRUE(ended_cleanly(r)) << c.program;
    EXPECT_NE(r.err.find(out + ": section " + c.section +
                         " is neither allocated nor loaded: no place for it in a Tektronix Hex file\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("No such file"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.program;
  }
}

TEST(TanselCopy, SRecordLengthTypeAndStart) {
  Program p;
  const std::string out = p.out("image.srec");
  RunResult r = copy({"-O", "srec", "--srec-len", "8", "--srec-forceS3", "--set-start", "0x401150", p.path, out});
  ASSERT_EQ(r.status, 0) << r.err;
  std::size_t data_records = 0;
  for (const std::string &line : lines_of(read_bytes(out))) {
    ASSERT_GE(line.size(), 4u);
    const char type = line[1];
    EXPECT_TRUE(type == '0' || type == '3' || type == '7') << line;
    if (type != '3') continue;
    data_records++;
    // Four address bytes, at most 8 data bytes and the checksum.
    EXPECT_LE(hex_value(line.substr(2, 2)), 4u + 8u + 1u) << line;
  }
  EXPECT_GE(data_records, p.image.size() / 8);
  RunResult f = tesk_testing::run(tesk_testing::bin("v850-pervis"), {"-f", out});
  EXPECT_TRUE(contains(f.out, start_text(0x401150))) << f.out;
  EXPECT_EQ(dumper_image(out), p.image);
}

TEST(TanselCopy, StartAndAddressChanges) {
  Program p;
  struct Case {
    std::vector<std::string> options;
    std::uint64_t shift;  // of every byte
    std::uint64_t start;
  };
  const std::vector<Case> cases = {
      {{"--adjust-start", "4"}, 0, p.ro.entry + 4},
      {{"--change-start", "4"}, 0, p.ro.entry + 4},
      {{"--set-start", "0x1000"}, 0, 0x1000},
      {{"--change-addresses", "0x100000"}, 0x100000, p.ro.entry + 0x100000},
      {{"--adjust-vma", "0x100000"}, 0x100000, p.ro.entry + 0x100000},
  };
  for (const Case &c : cases) {
    const std::string out = p.out("moved.srec");
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-O", "srec", p.path, out});
    RunResult r = copy(args);
    ASSERT_EQ(r.status, 0) << c.options[0] << r.err;
    Image expected;
    for (const auto &[address, byte] : p.image) expected[address + c.shift] = byte;
    EXPECT_EQ(dumper_image(out), expected) << c.options[0];
    RunResult f = tesk_testing::run(tesk_testing::bin("v850-pervis"), {"-f", out});
    EXPECT_TRUE(contains(f.out, start_text(c.start))) << c.options[0] << f.out;
  }

  // One section moved by its load address, one to a new address: only
  // their bytes move (the S-record writer places by load address).
  const Loaded data = p.section(".data"), rodata = p.section(".rodata");
  const std::string out = p.out("data.srec");
  RunResult r = copy({"--change-section-lma", ".data+0x1000", "--change-section-address", ".rodata=0x50000", "-O",
                      "srec", p.path, out});
  ASSERT_EQ(r.status, 0) << r.err;
  Image expected;
  for (const auto &[address, byte] : p.image) {
    std::uint64_t at = address;
    if (address >= data.address && address < data.address + data.size) at += 0x1000;
    if (address >= rodata.address && address < rodata.address + rodata.size) at = address - rodata.address + 0x50000;
    expected[at] = byte;
  }
  EXPECT_EQ(dumper_image(out), expected);
}

TEST(TanselCopy, MovingASectionSplitsItsSegment) {
  Program p;
  const Loaded data = p.section(".data");
  const std::string out = p.out("moved");
  RunResult r = copy({"--change-section-lma", ".data+0x10000", p.path, out});
  ASSERT_EQ(r.status, 0) << r.err;
  const ReadObj after = readobj(out);
  ASSERT_TRUE(after.ok) << after.error;
  // The loaded segments of the input keep their addresses, except that the
  // moved section leaves its segment for one of its own at the new load
  // address.
  std::vector<elf_test::RoPhdr> before_loads, after_loads;
  for (const auto &ph : p.ro.phdrs)
    if (ph.type == 1) before_loads.push_back(ph);
  for (const auto &ph : after.phdrs)
    if (ph.type == 1) after_loads.push_back(ph);
  ASSERT_EQ(after_loads.size(), before_loads.size() + 1);
  bool moved = false, text_kept = false;
  const Loaded text = p.section(".text");
  for (const auto &ph : after_loads) {
    if (ph.vaddr == data.address && ph.paddr == data.address + 0x10000 && ph.filesz == data.size) moved = true;
    if (ph.vaddr <= text.address && text.address + text.size <= ph.vaddr + ph.filesz && ph.paddr == ph.vaddr)
      text_kept = true;
  }
  EXPECT_TRUE(moved);
  EXPECT_TRUE(text_kept);
}

TEST(TanselCopy, RawBinaryGapsPaddingAndInterleaving) {
  Program p;
  const Loaded text = p.section(".text"), data = p.section(".data");
  ASSERT_GT(data.address, text.address + text.size);
  const std::string plain = p.out("plain.bin");
  RunResult r = copy({"-O", "binary", "-j", ".text", "-j", ".data", p.path, plain});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string bytes = read_bytes(plain);
  ASSERT_EQ(bytes.size(), data.address + data.size - text.address);
  for (std::uint64_t a = text.address; a < data.address + data.size; a++) {
    const auto it = p.image.find(a);
    const unsigned char expected = it != p.image.end() && (a < text.address + text.size || a >= data.address) ? it->second : 0;
    EXPECT_EQ(static_cast<unsigned char>(bytes[a - text.address]), expected) << a;
  }

  // With --gap-fill the gap is 0xff; --pad-to grows the last section with
  // the same byte; below the end it changes nothing.
  const std::uint64_t pad = data.address + data.size + 0x20;
  const std::string filled = p.out("filled.bin");
  r = copy({"-O", "binary", "-j", ".text", "-j", ".data", "--gap-fill", "0xff", "--pad-to", std::to_string(pad), p.path,
            filled});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string f = read_bytes(filled);
  ASSERT_EQ(f.size(), pad - text.address);
  for (std::uint64_t a = text.address; a < pad; a++) {
    const bool inside = a < text.address + text.size || (a >= data.address && a < data.address + data.size);
    EXPECT_EQ(static_cast<unsigned char>(f[a - text.address]), inside ? p.image.at(a) : 0xff) << a;
  }
  const std::string unpadded = p.out("unpadded.bin");
  r = copy({"-O", "binary", "-j", ".text", "-j", ".data", "--pad-to", std::to_string(text.address), p.path, unpadded});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_bytes(unpadded), bytes);

  // A gap no file offset can reach is refused, and nothing is written.
  const std::string huge = p.out("huge.bin");
  r = copy({"-O", "binary", "--gap-fill", "0", "--change-section-lma", ".data=0x90000000", p.path, huge});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, copier() + ": Can't fill gap after .text: File too big\n")) << r.err;
  EXPECT_FALSE(std::filesystem::exists(huge));

  // -i 4 -b 1 keeps bytes 1, 5, 9, ... of the text.
  const std::string odd = p.out("odd.bin");
  r = copy({"-O", "binary", "-j", ".text", "-i", "4", "-b", "1", p.path, odd});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string o = read_bytes(odd);
  ASSERT_EQ(o.size(), text.size / 4 + (text.size % 4 > 1 ? 1 : 0));
  for (std::size_t i = 0; i < o.size(); i++)
    EXPECT_EQ(static_cast<unsigned char>(o[i]), p.image.at(text.address + 1 + 4 * i)) << i;
}

TEST(TanselCopy, InterleavingKeepsEverySizedByte) {
  ScratchDir dir;
  // 10 bytes: -b 3 -i 4 keeps bytes 3 and 7, and the section is 2 bytes,
  // not the 3 a rounded-up division would leave with one unwritten.
  std::string raw = dir.write("ten.bin", std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09", 10));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"3", std::string("\x03\x07", 2)}, {"1", std::string("\x01\x05\x09", 3)}, {"0", std::string("\x00\x04\x08", 3)}};
  for (const auto &[byte, expected] : cases) {
    const std::string out = dir.file("out.bin");
    RunResult r = copy({"-I", "binary", "-O", "binary", "-i", "4", "-b", byte, raw, out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_bytes(out), expected) << byte;
  }
}

TEST(TanselCopy, BinaryInputWithAnArchitecture) {
  ScratchDir dir;
  std::string raw = dir.write("code.bin", std::string("\x00\x00\x1f\x00\x7f\x00\x00\x00", 8));
  const std::string out = dir.file("code.o");
  RunResult r = copy({"-I", "binary", "-B", "v850", "-O", "elf32-v850", raw, out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const ReadObj ro = readobj(out);
  ASSERT_TRUE(ro.ok) << ro.error;
  EXPECT_EQ(ro.machine, 87u);
  EXPECT_TRUE(section_names(ro).count(".data"));
  RunResult d = tesk_testing::run(tesk_testing::bin("v850-pervis"), {"-D", out});
  EXPECT_TRUE(contains(d.out, "\tjmp\t[lp]")) << d.out;

  // -v names both files; the V850 back end has an alternative machine code.
  const std::string alt = dir.file("alt.o");
  RunResult v = copy({"-v", "--alt-machine-code", "1", out, alt});
  ASSERT_EQ(v.status, 0) << v.err;
  EXPECT_EQ(v.out, "copy from " + out + "(elf32-v850) to " + alt + "(elf32-v850)\n");
  const std::string header = read_bytes(alt);
  ASSERT_GT(header.size(), 20u);
  EXPECT_EQ(static_cast<unsigned char>(header[18]) | static_cast<unsigned char>(header[19]) << 8, 0x9080);
  RunResult two = copy({"--alt-machine-code", "2", out, alt});
  EXPECT_EQ(two.status, 0);
  EXPECT_EQ(two.err, copier() + ": unknown alternate machine code, ignored\n");

  RunResult unknown = copy({"-I", "binary", "-B", "pdp11", raw, out});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, copier() + ": architecture pdp11 unknown\n");
  RunResult ignored = copy({"-B", "v850", "-I", "srec", raw, out});
  EXPECT_TRUE(contains(ignored.err, copier() + ": Warning: input target 'binary' required for binary architecture "
                                                  "parameter.\n" +
                                        copier() + ":  Argument v850 ignored\n"))
      << ignored.err;
}

TEST(TanselCopy, SectionOptions) {
  ScratchDir dir;
  const std::string in = i386_object(dir, "unit");
  const std::string note = dir.write("note.bin", "added bytes");
  const std::string other = dir.write("other.bin", "more");
  const std::string out = dir.file("out.o");
  RunResult r = copy({"--add-section", ".note.one=" + note, "--add-section", ".note.two=" + other,
                      "--rename-section", ".rodata=.consts", "--set-section-flags", ".note.two=alloc,load,contents",
                      "--change-section-vma", ".note.two=0x100", "-R", ".comment", "--prefix-alloc-sections", ".p",
                      in, out});
  ASSERT_EQ(r.status, 0) << r.err;
  const ReadObj ro = readobj(out);
  ASSERT_TRUE(ro.ok) << ro.error;
  const std::set<std::string> names = section_names(ro);
  EXPECT_TRUE(names.count(".p.text")) << ::testing::PrintToString(names);
  EXPECT_TRUE(names.count(".p.consts"));
  EXPECT_FALSE(names.count(".comment"));
  // The added sections are made last first, after the copied ones.
  std::vector<std::string> order;
  for (const auto &s : ro.sections)
    if (s.name.rfind(".note.", 0) == 0 && s.name != ".note.GNU-stack") order.push_back(s.name);
  EXPECT_EQ(order, (std::vector<std::string>{".note.two", ".note.one"}));
  EXPECT_TRUE(contains(hex_dump(out, ".note.one"), "added bytes")) << hex_dump(out, ".note.one");
  for (const auto &s : ro.sections) {
    if (s.name == ".note.two") {
      // The VMA change of an added section is an address, not an offset.
      EXPECT_EQ(s.address, 0x100u);
      EXPECT_EQ(s.flags & 2, 2u);
    }
    if (s.name == ".note.one") EXPECT_EQ(s.flags & 2, 0u);
  }
  // The relocations of the renamed and prefixed text still apply to it.
  EXPECT_EQ(relocations_of(ro).size(), relocations_of(readobj(in)).size());
}

TEST(TanselCopy, SymbolOptions) {
  ScratchDir dir;
  const std::string in = i386_object(dir, "unit");
  const std::string list = dir.write("weak.txt", "# weaken these\nbump\n  banner  # and this\n");
  const std::string out = dir.file("out.o");
  auto binding_in = [](const ReadObj &ro, const std::string &name) {
    const elf_test::RoSymbol *s = find_symbol(ro, name);
    return s == nullptr ? -1 : static_cast<int>(s->binding);
  };
  RunResult r = copy({"--redefine-sym", "bump=bump2", "--redefine-sym", "table=vector", "-L", "counter",
                      "--weaken-symbols", list, in, out});
  ASSERT_EQ(r.status, 0) << r.err;
  ReadObj ro = readobj(out);
  ASSERT_TRUE(ro.ok) << ro.error;
  // The lists see the names after the renaming.
  EXPECT_EQ(binding_in(ro, "bump2"), 1);
  EXPECT_EQ(binding_in(ro, "bump"), -1);
  EXPECT_EQ(binding_in(ro, "counter"), 0);
  EXPECT_EQ(binding_in(ro, "banner"), 2);
  EXPECT_EQ(binding_in(ro, "_start"), 1);
  // The relocations follow their renamed symbols.
  std::multiset<std::string> expected;
  for (std::string rel : relocations_of(readobj(in))) {
    for (const auto &[from, to] : {std::pair<std::string, std::string>{" bump@", " bump2@"}, {" table@", " vector@"}})
      if (const std::size_t at = rel.find(from); at != std::string::npos) rel.replace(at, from.size(), to);
    expected.insert(rel);
  }
  EXPECT_EQ(relocations_of(ro), expected);

  r = copy({"--prefix-symbols", "p_", "-N", "p_helper", "-W", "p_counter", in, out});
  ASSERT_EQ(r.status, 0) << r.err;
  ro = readobj(out);
  EXPECT_EQ(binding_in(ro, "p_bump"), 1);
  EXPECT_EQ(binding_in(ro, "p_counter"), 2);
  EXPECT_EQ(binding_in(ro, "p_helper"), -1);

  // -G keeps the named global; every other defined global becomes local,
  // undefined ones stay; --weaken touches only defined globals.
  r = copy({"-G", "bump", "--weaken", in, out});
  ASSERT_EQ(r.status, 0) << r.err;
  ro = readobj(out);
  EXPECT_EQ(binding_in(ro, "bump"), 2);
  EXPECT_EQ(binding_in(ro, "_start"), 0);
  EXPECT_EQ(binding_in(ro, "external"), 1);
  EXPECT_EQ(binding_in(ro, "helper"), 0);
}

TEST(TanselCopy, ChangeWarnings) {
  ScratchDir dir;
  const std::string in = i386_object(dir, "unit");
  const std::string out = dir.file("out.o");
  RunResult r = copy({"--change-section-vma", ".nothing-0x10", "--change-section-lma", ".none=0x20", in, out});
  ASSERT_EQ(r.status, 0);
  // Newest rule first; a negative change is shown in the address width.
  EXPECT_EQ(without_arch_warning(r.err), copier() + ": --change-section-lma .none=0x0000000000000020 never used\n" +
                                             copier() + ": --change-section-vma .nothing+0x00000000fffffff0 never used\n");
  RunResult quiet = copy({"--no-change-warnings", "--change-section-vma", ".nothing-0x10", in, out});
  EXPECT_EQ(without_arch_warning(quiet.err), "");
}

TEST(TanselCopy, CopiesUnchangedAndAgain) {
  ScratchDir dir;
  for (const std::string &in : {i386_object(dir, "unit"), i386_program(dir)}) {
    const std::string once = dir.file("once"), twice = dir.file("twice");
    RunResult r = copy({in, once});
    ASSERT_EQ(r.status, 0) << r.err;
    r = copy({once, twice});
    ASSERT_EQ(r.status, 0) << r.err;
    // A copy of a copy is the same file, byte for byte.
    EXPECT_EQ(read_bytes(twice), read_bytes(once)) << in;
    const ReadObj a = readobj(in), b = readobj(once);
    std::set<std::string> expected = section_names(a);
    expected.erase(".llvm_addrsig");  // a type the generic vectors do not keep
    expected.insert(".shstrtab");     // clang names sections from .strtab
    EXPECT_EQ(section_names(b), expected) << in;
    EXPECT_EQ(symbol_names(b), symbol_names(a)) << in;
    EXPECT_EQ(relocations_of(b), relocations_of(a)) << in;
    EXPECT_EQ(b.entry, a.entry);
    for (const auto &s : a.sections)
      if (s.type == 1 && s.size != 0) EXPECT_EQ(hex_dump(once, s.name), hex_dump(in, s.name)) << s.name;
  }
}

}  // namespace
}  // namespace tansel_test
