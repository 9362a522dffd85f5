// ELF core files: sections for the program headers and pseudo-sections for
// the registers in the notes, NetBSD and QNX notes, and notes that are too
// short or run past their segment.
#include "jorb/elf/tests/elf-builder.h"
#include "jorb/elf/tests/support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace elf_test;

namespace {

// Builds small ELF core files in memory, opens them through the library and checks the sections,
// signal, command and thread that come out of their notes. A list of notes is encoded into segment
// bytes, wrapped in a header with three program headers, written to a scratch directory and opened
// as a core. Tests for malformed input alter the encoded notes before wrapping them, so the rest
// of the file stays well formed. The fixture selects the generic vectors before each test, and a
// Closer holds each handle that was opened successfully.
struct Note {
  std::string name;  // without the terminating NUL; empty for none
  std::uint32_t type;
  Bytes desc;
  // The value ~0u means no override. Any other value is written as the name size while the real
  // name bytes still follow, so header and data disagree.
  std::uint32_t namesz_override = ~0u;
};

// Each note is a 12-byte header (name size, descriptor size, type), then the name and the
// descriptor, each padded to 4 bytes. "CORE" with a 72-byte descriptor takes 12 + 8 + 72 = 92
// bytes. Padding is measured from the start of the buffer, which works because each note begins on
// a multiple of 4.
Bytes notes(bool big, const std::vector<Note> &list) {
  Out o{big, {}};
  for (const Note &n : list) {
    // The size counts the terminating NUL, so "CORE" gives 5; an empty name gives 0 and no NUL is
    // written.
    std::uint32_t namesz = n.name.empty() ? 0 : static_cast<std::uint32_t>(n.name.size() + 1);
    o.u32(n.namesz_override != ~0u ? n.namesz_override : namesz);
    o.u32(n.desc.size());
    o.u32(n.type);
    for (char c : n.name) o.u8(static_cast<unsigned char>(c));
    if (namesz) o.u8(0);
    while (o.b.size() % 4) o.u8(0);
    o.b.insert(o.b.end(), n.desc.begin(), n.desc.end());
    while (o.b.size() % 4) o.u8(0);
  }
  return o.b;
}

// A core file: one note segment at index 0 and two loads, the second with
// more memory than file bytes.  No section headers.
Bytes core_file(int cls, bool big, unsigned machine, const Bytes &note_data) {
  ElfFile f;
  f.cls = cls;
  f.big = big;
  f.type = ET_CORE;
  f.machine = static_cast<std::uint16_t>(machine);
  f.shstrtab = false;
  // The notes start right after the file header and three program headers: 52 + 3 * 32 = 148 in a
  // 32-bit file, 64 + 3 * 56 = 232 in a 64-bit one. A further segment needs the 3 changed.
  std::uint64_t data_at = f.ehsize() + 3 * f.phentsize();
  std::uint64_t load1 = data_at + note_data.size();
  f.phdrs.push_back({PT_NOTE, 0, data_at, 0, 0, note_data.size(), 0, 4});
  f.phdrs.push_back({PT_LOAD, PF_R | PF_X, load1, 0x10000, 0, 0x40, 0x40, 0x1000});
  // The file holds 0x20 bytes of this segment and memory 0x60, so the reader splits it into load2a
  // with the file bytes and load2b with the remaining 0x40.
  f.phdrs.push_back({PT_LOAD, PF_R | PF_W, load1 + 0x40, 0x20000, 0, 0x20, 0x60, 0x1000});
  Bytes b = f.bytes();
  // Headers only; put the segment contents after them and drop the
  // section-header table the builder always adds.
  b.resize(data_at);
  // The field sits at byte 32 or 40 by class and is as wide as an address. Left alone, it would
  // still give the offset of the table that was just cut off.
  put_at(b, cls == 32 ? 32 : 40, 0, f.a(), big);  // e_shoff
  put_at(b, f.e_shnum_at(), 0, 2, big);
  b.insert(b.end(), note_data.begin(), note_data.end());
  // The 0x60 bytes are the file parts of both loads, 0x40 + 0x20. The memory-only tail of the
  // second has no bytes here.
  b.resize(b.size() + 0x60, 0xaa);
  return b;
}

Bytes desc_of(std::size_t size, std::uint8_t fill = 0x11) { return Bytes(size, fill); }

class Cores : public ::testing::Test {
 protected:
  void SetUp() override { use_generic_vectors(); }
  jorb *open_core(const Bytes &b) {
    // The counter gives each core its own file, so a test can hold several open at once.
    path = dir.write("core" + std::to_string(n++), as_string(b));
    return open_as(path, jorb_core);
  }
  std::vector<std::string> names(jorb *a) {
    std::vector<std::string> r;
    for (asection *s = a->sections; s; s = s->next) r.push_back(s->name);
    return r;
  }
  tesk_testing::ScratchDir dir;
  std::string path;
  int n = 0;
};

TEST_F(Cores, SegmentsAndRegisterNotes) {
  for (int cls : {32, 64})
    for (bool big : {false, true}) {
      SCOPED_TRACE(testing::Message() << cls << (big ? " big" : " little"));
      // Only the second and third notes show up in the expected list; the 72-byte status note and
      // the unknown type 99 add no section and do not fail the open.
      Bytes nd = notes(big, {{"CORE", NT_PRSTATUS, desc_of(72)},
                             {"CORE", NT_FPREGSET, desc_of(108, 0x22)},
                             {"LINUX", NT_PRXFPREG, desc_of(512, 0x33)},
                             {"CORE", 99, desc_of(4)}});
      jorb *a = open_core(core_file(cls, big, EM_ARM, nd));
      ASSERT_NE(a, nullptr) << jorb_errmsg(jorb_get_error());
      Closer close{a};
      // A register note makes two sections, one named with its thread and one without. The thread
      // is 0 because no note here gives a process or thread number.
      EXPECT_EQ(names(a), (std::vector<std::string>{"note0", ".reg2/0", ".reg2", ".reg-xfp/0", ".reg-xfp", "load1",
                                                    "load2a", "load2b"}));
      asection *reg2 = jorb_get_section_by_name(a, ".reg2");
      EXPECT_EQ(reg2->_raw_size, 108u);
      EXPECT_EQ(reg2->alignment_power, 2u);
      EXPECT_EQ(contents_of(a, reg2), desc_of(108, 0x22));
      EXPECT_EQ(contents_of(a, jorb_get_section_by_name(a, ".reg-xfp")), desc_of(512, 0x33));

      asection *load2a = jorb_get_section_by_name(a, "load2a");
      asection *load2b = jorb_get_section_by_name(a, "load2b");
      EXPECT_EQ(load2a->_raw_size, 0x20u);
      EXPECT_EQ(load2a->flags, SEC_HAS_CONTENTS | SEC_ALLOC | SEC_LOAD);
      EXPECT_EQ(load2b->vma, 0x20020u);
      EXPECT_EQ(load2b->_raw_size, 0x40u);
      EXPECT_EQ(load2b->flags, SEC_ALLOC);
      EXPECT_EQ(jorb_get_section_by_name(a, "load1")->flags,
                SEC_HAS_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_READONLY);
      EXPECT_EQ(contents_of(a, load2a), Bytes(0x20, 0xaa));
    }
}

TEST_F(Cores, NetBsdProcessAndThreadNotes) {
  Bytes info(0x7c + 40, 0);
  put_at(info, 0x08, 11, 4, true);    // signal
  put_at(info, 0x50, 0x12, 4, true);  // process id
  std::string cmd = "a-command-longer-than-thirty-one-bytes";
  // The command has 38 characters, so 39 bytes take in its NUL and the last byte of the field
  // stays zero. The reader keeps the first 31 characters.
  std::memcpy(info.data() + 0x7c, cmd.data(), 40 - 1);
  Bytes nd = notes(true, {{"NetBSD-CORE", NT_NETBSDCORE_PROCINFO, info},
                          {"NetBSD-CORE@2", 33, desc_of(64)},
                          {"NetBSD-CORE@2", 35, desc_of(32)}});
  jorb *a = open_core(core_file(32, true, EM_68K, nd));
  ASSERT_NE(a, nullptr) << jorb_errmsg(jorb_get_error());
  Closer close{a};
  // The number joins the thread from the note's name with the process id shifted up 16 bits: 2 +
  // 0x12 * 65536 = 1179650.
  std::string thread = std::to_string(2 + (0x12 << 16));
  EXPECT_NE(jorb_get_section_by_name(a, (".reg/" + thread).c_str()), nullptr);
  EXPECT_NE(jorb_get_section_by_name(a, (".reg2/" + thread).c_str()), nullptr);
  EXPECT_NE(jorb_get_section_by_name(a, ".reg"), nullptr);
  EXPECT_EQ(a->xvec->_core_file_failing_signal(a), 11);
  EXPECT_STREQ(a->xvec->_core_file_failing_command(a), cmd.substr(0, 31).c_str());
  EXPECT_EQ(elf_tdata(a)->core_lwpid, 2);
}

// The thread of a section's name wraps as a 32-bit id when the file's
// process and thread numbers are large (their sum overflowed an int).
TEST_F(Cores, LargeProcessAndThreadNumbersWrap) {
  // The descriptor ends just after the process id at 0x50. The id gives 0x7fff0000, and adding
  // thread 65536 makes 0x80000000, which prints as -2147483648.
  Bytes info(0x54, 0);
  put_at(info, 0x50, 0x7fff, 4, true);
  Bytes nd = notes(true, {{"NetBSD-CORE", NT_NETBSDCORE_PROCINFO, info}, {"NetBSD-CORE@65536", 33, desc_of(64)}});
  jorb *a = open_core(core_file(32, true, EM_68K, nd));
  ASSERT_NE(a, nullptr) << jorb_errmsg(jorb_get_error());
  Closer close{a};
  EXPECT_NE(jorb_get_section_by_name(a, ".reg/-2147483648"), nullptr);
}

TEST_F(Cores, ShortDescriptorsAreReadOnlyWhereTheyHaveBytes) {
  // A process-information note of 8 bytes and a QNX status note of 6: the
  // fields past their ends are not read.
  Bytes nd = notes(false, {{"NetBSD-CORE", NT_NETBSDCORE_PROCINFO, desc_of(8)},
                           {"QNX", QNT_CORE_STATUS, desc_of(6)},
                           {"QNX", QNT_CORE_GREG, desc_of(16)}});
  jorb *a = open_core(core_file(32, false, EM_ARM, nd));
  ASSERT_NE(a, nullptr) << jorb_errmsg(jorb_get_error());
  Closer close{a};
  // The signal lies at offset 8, just past this 8-byte descriptor, so it stays 0.
  EXPECT_EQ(a->xvec->_core_file_failing_signal(a), 0);
  EXPECT_EQ(a->xvec->_core_file_failing_command(a), nullptr);
  EXPECT_NE(jorb_get_section_by_name(a, ".reg"), nullptr);
}

TEST_F(Cores, NotesRunningPastTheSegmentEndTheWalk) {
  struct Case {
    const char *what;
    Note bad;
  };
  Note long_name{"CORE", NT_FPREGSET, desc_of(8)};
  // The sound note comes first, which shows that sections made before the walk stops are kept.
  long_name.namesz_override = 0x7fffffff;
  const Case cases[] = {{"name past the end", long_name}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Bytes nd = notes(false, {{"CORE", NT_FPREGSET, desc_of(8)}, c.bad});
    jorb *a = open_core(core_file(32, false, EM_ARM, nd));
    ASSERT_NE(a, nullptr);
    Closer close{a};
    EXPECT_NE(jorb_get_section_by_name(a, ".reg2"), nullptr);
  }
  // A descriptor whose size runs past the segment, and a header cut short.
  Bytes nd = notes(false, {{"CORE", NT_FPREGSET, desc_of(8)}});
  Bytes cut = nd;
  // Offset 4 is the descriptor size of the only note, so no register section can come of it, yet
  // the core still opens.
  put_at(cut, 4, 0x1000, 4, false);
  jorb *a = open_core(core_file(32, false, EM_ARM, cut));
  ASSERT_NE(a, nullptr);
  Closer close_a{a};
  EXPECT_EQ(jorb_get_section_by_name(a, ".reg2"), nullptr);
  // Six spare bytes are fewer than the 12 of a note header; the complete note before them must
  // still be read.
  nd.resize(nd.size() + 6, 0);
  jorb *b = open_core(core_file(32, false, EM_ARM, nd));
  ASSERT_NE(b, nullptr);
  Closer close_b{b};
  EXPECT_NE(jorb_get_section_by_name(b, ".reg2"), nullptr);
}

TEST_F(Cores, SecondRegisterNoteOfOneThreadFailsTheCore) {
  // Both notes belong to thread 0 and would claim the same section name, .reg2/0.
  Bytes nd = notes(false, {{"CORE", NT_FPREGSET, desc_of(8)}, {"CORE", NT_FPREGSET, desc_of(8)}});
  EXPECT_EQ(open_core(core_file(32, false, EM_ARM, nd)), nullptr);
}

TEST_F(Cores, ObjectsAreNotCoresAndCoresAreNotObjects) {
  Bytes nd = notes(false, {{"CORE", NT_FPREGSET, desc_of(8)}});
  std::string core = dir.write("c", as_string(core_file(32, false, EM_ARM, nd)));
  EXPECT_EQ(open_as(core, jorb_object), nullptr);
  jorb *c = open_as(core, jorb_core);
  ASSERT_NE(c, nullptr);
  Closer close_c{c};
  // Without a program name recorded, any executable of the vector matches.
  ElfFile exe;
  exe.type = ET_EXEC;
  exe.machine = EM_ARM;
  std::string exe_path = dir.write("prog", as_string(exe.bytes()));
  jorb *e = open_as(exe_path);
  ASSERT_NE(e, nullptr);
  Closer close_e{e};
  EXPECT_EQ(open_as(exe_path, jorb_core), nullptr);
  EXPECT_TRUE(c->xvec->_core_file_matches_executable_p(c, e));
  // The recorded name is compared with the last part of the executable's path: the file was
  // written as "prog", so "other" fails and "prog" matches.
  elf_tdata(c)->core_program = const_cast<char *>("other");
  EXPECT_FALSE(c->xvec->_core_file_matches_executable_p(c, e));
  elf_tdata(c)->core_program = const_cast<char *>("prog");
  EXPECT_TRUE(c->xvec->_core_file_matches_executable_p(c, e));
}

}  // namespace
