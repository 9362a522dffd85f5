// Archives: written here and read back with their symbol maps and long
// names, cross-checked with LLVM's archiver both ways, and archives whose
// counts, offsets and names lie about what the file holds.
#include "archive-vectors.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace fmt_test;
using namespace ar_test;

namespace {

// The test sets name and globals; write_members fills in path and bytes from them. write_archive
// then opens path, and the tests compare what they read back with bytes, so write_members has to
// run first.
struct MemberFile {
  std::string name;
  std::vector<std::string> globals;
  std::string path = {};
  std::string bytes = {};
};

// Writes each member's object file, odd-sized.
void write_members(const ScratchDir &dir, std::vector<MemberFile> &members, bool big = false) {
  // Each object is kept in bytes exactly as it goes to disk, extra byte included, so a later
  // comparison covers the whole member and not just the part the object reader uses.
  for (MemberFile &m : members) {
    m.bytes = object_with(m.globals, 5, big);
    // An odd length forces a pad byte after the member in the archive. With an even one the
    // padding checks below would look at the next header instead.
    if (m.bytes.size() % 2 == 0) m.bytes += '\0';  // trailing bytes do not bother the reader
    m.path = dir.file(m.name);
    write_file(m.path, m.bytes);
  }
}

// Writes an archive of the members through VEC, with a symbol map.
bool write_archive(const std::string &path, const char *vec, std::vector<MemberFile> &members,
                   std::vector<jorb *> &handles) {
  // The handles are chained through next in the order of members, and the archive gets only the
  // head of that chain. The vector must come in empty, or the new handles are linked behind the
  // old ones, and members must not be empty, since front() needs an element. On an early return
  // the handles opened so far stay in the vector for the caller.
  for (MemberFile &m : members) {
    jorb *h = jorb_openr(m.path.c_str(), vec);
    if (h == nullptr) return false;
    if (!handles.empty()) handles.back()->next = h;
    handles.push_back(h);
  }
  jorb *ar = jorb_openw(path.c_str(), vec);
  if (ar == nullptr || !jorb_set_format(ar, jorb_archive)) return false;
  ar->has_armap = true;
  jorb_set_archive_head(ar, handles.front());
  // The result of the close decides success, so the member handles must stay open until it
  // returns. That is why they are closed by the caller, through close_all, and not here.
  if (!jorb_close(ar)) {
    jorb_close_all_done(ar);
    return false;
  }
  return true;
}

// Clearing the vector after the loop keeps closed handles from being used or linked again.
void close_all(std::vector<jorb *> &handles) {
  for (jorb *h : handles) jorb_close(h);
  handles.clear();
}

}  // namespace

TEST(JorbArchive, ThreeMembersWrittenAndReadBack) {
  use_vectors(coff_vectors);
  ScratchDir dir;
  std::vector<MemberFile> members = {
      {"first.o", {"alpha"}},
      {"second_member_with_a_long_name.o", {"beta", "gamma"}},
      {"fifteen_chars.o", {"delta"}},
  };
  write_members(dir, members);
  std::string path = dir.file("lib.a");
  std::vector<jorb *> handles;
  ASSERT_TRUE(write_archive(path, "test-ar", members, handles)) << jorb_errmsg(jorb_get_error());
  close_all(handles);

  std::string file = read_file(path);
  // The 8 bytes of magic are followed directly by the map's header, whose 16-byte name column is a
  // slash and 15 blanks: 24 bytes in all.
  ASSERT_EQ(file.substr(0, 24), "!<arch>\n/               ");
  // The map: four big-endian positions and the names.
  std::string::size_type map_data = 8 + 60;
  // The map's data starts at 68, after the magic and one header. Its first number is the symbol
  // count: one for the first member, two for the second and one for the third.
  EXPECT_EQ(file.substr(map_data, 4), be32(4));
  // The length is given because the literal holds zero bytes and would otherwise end after
  // "alpha". With their terminators the names take 6 + 5 + 6 + 6 = 23 bytes, in the order of the
  // members and of the symbols within each.
  EXPECT_NE(file.find(std::string("alpha\0beta\0gamma\0delta\0", 23)), std::string::npos);
  // The long name goes into "//", ended by "/\n"; a 15-character name fits.
  EXPECT_NE(file.find("//              "), std::string::npos);
  EXPECT_NE(file.find("second_member_with_a_long_name.o/\n"), std::string::npos);
  EXPECT_NE(file.find("first.o/        "), std::string::npos);
  // The header of the long-named member holds a slash and the decimal offset of its name in the
  // table. It is the only long name here, so the offset is 0.
  EXPECT_NE(file.find("/0              "), std::string::npos);
  EXPECT_NE(file.find("fifteen_chars.o/"), std::string::npos);
  // Odd sizes are padded with a newline.
  std::string::size_type first = file.find("first.o/");
  // The name table holds only the long name, so the first match of "first.o/" is the member's
  // header. Its data starts 60 bytes later, and the byte after the data is the pad.
  EXPECT_EQ(file[first + 60 + members[0].bytes.size()], '\n');

  jorb *ar = jorb_openr(path.c_str(), nullptr);
  ASSERT_NE(ar, nullptr);
  ASSERT_TRUE(jorb_check_format(ar, jorb_archive)) << jorb_errmsg(jorb_get_error());
  // No target was named on opening, so this vector was found by recognition from the list given to
  // use_vectors.
  EXPECT_EQ(ar->xvec, &coff_ar_vec);
  EXPECT_TRUE(jorb_has_map(ar));
  EXPECT_EQ(map_of(ar), (std::vector<std::string>{"alpha@first.o", "beta@second_member_with_a_long_name.o",
                                                   "gamma@second_member_with_a_long_name.o",
                                                   "delta@fifteen_chars.o"}));
  EXPECT_EQ(member_names(ar),
            (std::vector<std::string>{"first.o", "second_member_with_a_long_name.o", "fifteen_chars.o"}));

  // A member found by a symbol is the object it came from.
  jorb *m = _jorb_generic_get_elt_at_index(ar, 2);
  ASSERT_NE(m, nullptr);
  // Map indexes count from 0: 1 is beta and 2 is gamma. Both are defined in the second member, so
  // two lookups must lead to one handle.
  EXPECT_EQ(_jorb_generic_get_elt_at_index(ar, 1), m);  // the same handle again
  EXPECT_EQ(member_bytes(m), members[1].bytes);
  ASSERT_TRUE(jorb_check_format(m, jorb_object));
  auto syms = symbols_of(m);
  ASSERT_EQ(syms.size(), 2u);
  EXPECT_STREQ(syms[1]->name, "gamma");
  // A member's full name is the archive's path with the member's name in parentheses.
  EXPECT_STREQ(jorb_archive_filename(m), (path + "(second_member_with_a_long_name.o)").c_str());

  struct stat st, mst;
  // These values come from the member's header and are compared with the file the member was made
  // from. The size is that of the data alone, without the pad byte.
  ASSERT_EQ(jorb_stat_arch_elt(m, &st), 0);
  ASSERT_EQ(::stat(members[1].path.c_str(), &mst), 0);
  EXPECT_EQ(st.st_size, static_cast<off_t>(members[1].bytes.size()));
  EXPECT_EQ(st.st_mode, mst.st_mode);
  EXPECT_EQ(st.st_mtime, mst.st_mtime);

  // A member closed opens afresh; the others stay open until the archive
  // closes them.
  jorb_close(m);
  // The archive must have forgotten the handle closed above. If it still handed that one out, the
  // read below would use freed memory.
  m = _jorb_generic_get_elt_at_index(ar, 2);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(member_bytes(m), members[1].bytes);
  EXPECT_TRUE(jorb_close(ar));
}

TEST(JorbArchive, LlvmArchiverListsAndExtractsWhatIsWrittenHere) {
  std::string llvm_ar = find_tool("llvm-ar");
  ASSERT_FALSE(llvm_ar.empty()) << "llvm-ar is missing (scripts/deps.sh installs it)";
  use_vectors(coff_vectors);
  ScratchDir dir;
  // The third name has 16 characters, one more than fits beside the closing slash, so it goes to
  // the name table as well. The first entry there takes 28 characters and its "/\n", which puts
  // the second at offset 30 and tests a reference other than 0.
  std::vector<MemberFile> members = {
      {"one.o", {"f1"}}, {"a_name_longer_than_fifteen.o", {"f2"}}, {"sixteen_chars.oo", {"f3"}}};
  write_members(dir, members);
  std::string path = dir.file("lib.a");
  std::vector<jorb *> handles;
  ASSERT_TRUE(write_archive(path, "test-ar", members, handles));
  close_all(handles);

  std::string out;
  ASSERT_EQ(run(llvm_ar + " t " + path, &out), 0) << out;
  EXPECT_EQ(out, "one.o\na_name_longer_than_fifteen.o\nsixteen_chars.oo\n");
  for (const MemberFile &m : members) {
    ASSERT_EQ(run(llvm_ar + " p " + path + " " + m.name, &out), 0) << out;
    // The members have odd sizes, so an exact match also shows that the pad newline is not counted
    // as data.
    EXPECT_EQ(out, m.bytes) << m.name;
  }
}

TEST(JorbArchive, ReadsArchivesOfLlvmObjects) {
  std::string llvm_ar = find_tool("llvm-ar"), mc = find_tool("llvm-mc");
  ASSERT_FALSE(llvm_ar.empty() || mc.empty()) << "llvm-ar or llvm-mc is missing (scripts/deps.sh installs it)";
  use_vectors(elf_vectors);
  ScratchDir dir;
  // The sources cover the kinds of symbol that matter to a map: global, local, common and weak.
  struct Obj {
    std::string name, source;
  } objs[] = {
      {"start.o", ".text\n.globl _start\n_start: nop\n.data\n.globl counter\ncounter: .long 1\n"},
      {"a_member_with_a_long_name.o", ".text\n.globl helper\nhelper: ret\nlocal: ret\n"},
      {"odd.o", ".data\n.byte 1,2,3\n.comm shared,16,4\n.globl weakling\n.weak weakling\nweakling: .byte 0\n"},
  };
  std::string names;
  std::string out;
  for (const Obj &o : objs) {
    write_file(dir.file(o.name + ".s"), o.source);
    ASSERT_EQ(run(mc + " -triple=i386-elf -filetype=obj " + dir.file(o.name + ".s") + " -o " + dir.file(o.name),
                  &out),
              0)
        << out;
    // Each path brings its own leading blank, so the list can follow the archive's path directly
    // in both commands below. Its order is the member order expected later.
    names += " " + dir.file(o.name);
  }
  std::string path = dir.file("libllvm.a");
  ASSERT_EQ(run(llvm_ar + " rcs " + path + names, &out), 0) << out;

  jorb *ar = jorb_openr(path.c_str(), nullptr);
  ASSERT_TRUE(jorb_check_format(ar, jorb_archive)) << jorb_errmsg(jorb_get_error());
  EXPECT_EQ(member_names(ar), (std::vector<std::string>{"start.o", "a_member_with_a_long_name.o", "odd.o"}));
  auto map = map_of(ar);
  // Both maps are sorted before they are compared, so the test does not depend on the order in
  // which the archiver lists symbols.
  std::sort(map.begin(), map.end());
  // The common symbol "shared" and the weak "weakling" belong in the map, while "local", which is
  // not global, must be absent.
  EXPECT_EQ(map, (std::vector<std::string>{"_start@start.o", "counter@start.o",
                                           "helper@a_member_with_a_long_name.o", "shared@odd.o",
                                           "weakling@odd.o"}));
  // i walks objs in step with the members, which works because the archive keeps the order of the
  // command line. The count after the loop catches an iteration that ends early.
  int i = 0;
  for (jorb *m = jorb_openr_next_archived_file(ar, nullptr); m; m = jorb_openr_next_archived_file(ar, m), i++) {
    SCOPED_TRACE(m->filename);
    EXPECT_EQ(member_bytes(m), read_file(dir.file(objs[i].name)));
    ASSERT_TRUE(jorb_check_format(m, jorb_object)) << jorb_errmsg(jorb_get_error());
    // The member was not opened with a target of its own, yet it must end up with the same vector
    // as its archive.
    EXPECT_EQ(m->xvec, &elf_ar_vec);
  }
  EXPECT_EQ(i, 3);
  jorb_close(ar);

  // The BSD form keeps every name after its header ("#1/"), the map's
  // ("__.SYMDEF") too: it is the map, not a member.
  std::string bsd = dir.file("libbsd.a");
  ASSERT_EQ(run(llvm_ar + " --format=bsd rcs " + bsd + names, &out), 0) << out;
  ar = jorb_openr(bsd.c_str(), nullptr);
  ASSERT_TRUE(jorb_check_format(ar, jorb_archive)) << jorb_errmsg(jorb_get_error());
  EXPECT_EQ(member_names(ar), (std::vector<std::string>{"start.o", "a_member_with_a_long_name.o", "odd.o"}));
  auto bsd_map = map_of(ar);
  std::sort(bsd_map.begin(), bsd_map.end());
  EXPECT_EQ(bsd_map, map);
  jorb *m = jorb_openr_next_archived_file(ar, nullptr);
  // The name sits in front of the object's bytes here, so position 0 and the size of the handle
  // must both leave it out. Otherwise the name would show up at the start of this data.
  EXPECT_EQ(member_bytes(m), read_file(dir.file("start.o")));
  jorb_close(ar);
}

TEST(JorbArchive, BsdStyleMapAndNameTable) {
  use_vectors(bsd_vectors);
  ScratchDir dir;
  std::vector<MemberFile> members = {{"a.o", {"one"}}, {"a_long_member_name.o", {"two", "three"}}};
  // The vector is big-endian, so the objects have to be built that way too.
  write_members(dir, members, true);
  std::string path = dir.file("bsd.a");
  std::vector<jorb *> handles;
  ASSERT_TRUE(write_archive(path, "test-bsd-ar", members, handles)) << jorb_errmsg(jorb_get_error());
  close_all(handles);
  std::string file = read_file(path);
  // This style differs from the other in each piece checked here: the map and the table have names
  // of their own, table entries end in a bare newline, and the header refers to the table with a
  // blank and the offset instead of a slash.
  EXPECT_EQ(file.substr(8, 16), "__.SYMDEF       ");
  EXPECT_NE(file.find("ARFILENAMES/    "), std::string::npos);
  EXPECT_NE(file.find("a_long_member_name.o\n"), std::string::npos);
  EXPECT_NE(file.find(" 0              "), std::string::npos);

  jorb *ar = jorb_openr(path.c_str(), nullptr);
  ASSERT_TRUE(jorb_check_format(ar, jorb_archive)) << jorb_errmsg(jorb_get_error());
  EXPECT_EQ(map_of(ar), (std::vector<std::string>{"one@a.o", "two@a_long_member_name.o",
                                                   "three@a_long_member_name.o"}));
  jorb_close(ar);
}

TEST(JorbArchive, MemberNamesAsTruncated) {
  use_vectors(coff_vectors);
  // A path loses its directories first. A 15-character name still has room for the slash, while
  // one of 16 is not stored in the header. In the traditional format it is cut to 15 characters
  // with no slash after it. The other function keeps the ".o" when it cuts: 13 characters of the
  // name, then ".o", then the slash.
  struct Case {
    void (*truncate)(jorb *, const char *, char *);
    flagword flags;
    const char *path, *expected;
  } cases[] = {
      {jorb_dont_truncate_arname, 0, "dir/sub/short.o", "short.o/        "},
      {jorb_dont_truncate_arname, 0, "exactly15chars!", "exactly15chars!/"},
      {jorb_dont_truncate_arname, 0, "sixteen_chars_ab", "                "},  // left for the table
      {jorb_dont_truncate_arname, JORB_TRADITIONAL_FORMAT, "/x/a_long_traditional.o", "a_long_traditio "},
      {jorb_zunt_truncate_arname, 0, "a_very_long_file_name.o", "a_very_long_f.o/"},
      {jorb_zunt_truncate_arname, 0, "tiny.o", "tiny.o/         "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    jorb *ar = memory_output(&coff_ar_vec, "x");
    ar->flags |= c.flags;
    ar_hdr hdr;
    // The blanks stand in for a fresh header. Columns that the function does not touch keep them,
    // which is how the case left for the table is recognised: all 16 are still blank.
    std::memset(&hdr, ' ', sizeof hdr);
    c.truncate(ar, c.path, reinterpret_cast<char *>(&hdr));
    // The name column has no terminating zero, so its length must be given.
    EXPECT_EQ(std::string(hdr.ar_name, 16), c.expected);
    jorb_close_all_done(ar);
  }
}

TEST(JorbArchive, HeaderFieldsThatDoNotFitAreErrors) {
  use_vectors(coff_vectors);
  ScratchDir dir;
  std::string big = dir.file("huge.o");
  write_file(big, "");
  jorb *ar = jorb_openw(dir.file("a.a").c_str(), "test-ar");
  // Ten billion bytes: one digit more than the size column holds.
  if (::truncate(big.c_str(), 10000000000LL) == 0) {
    // The checks run only if the file could be made that large; a file system that refuses the
    // size skips them.
    EXPECT_EQ(jorb_ar_hdr_from_filesystem(ar, big.c_str(), nullptr), nullptr);
    EXPECT_EQ(jorb_get_error(), jorb_error_file_too_big);
  }

  std::string small = dir.file("small.o");
  write_file(small, "x");
  // Changing the owner usually needs privileges, so this part is skipped without them. Both
  // numbers have seven digits and the columns hold six.
  if (::chown(small.c_str(), 1234567, 7654321) == 0) {
    EXPECT_EQ(jorb_ar_hdr_from_filesystem(ar, small.c_str(), nullptr), nullptr);
    EXPECT_EQ(jorb_get_error(), jorb_error_bad_value);
    // 999999 is the largest owner number that fits six digits, so the successful call below also
    // tests the upper limit when this branch has run.
    ASSERT_EQ(::chown(small.c_str(), 999999, 0), 0);
  }
  areltdata *ok = jorb_ar_hdr_from_filesystem(ar, small.c_str(), nullptr);
  ASSERT_NE(ok, nullptr);
  // The header is 60 bytes long and its last two, at 58 and 59, are the end mark.
  EXPECT_EQ(std::string(ok->arch_header + 58, 2), "`\n");
  EXPECT_EQ(ok->parsed_size, 1u);
  jorb_close_all_done(ar);
}

TEST(JorbArchive, UnusualButValidArchives) {
  use_vectors(coff_vectors);
  // Only the magic: an archive without members or map.
  jorb *ar = archive_in_memory("!<arch>\n");
  ASSERT_NE(ar, nullptr);
  EXPECT_FALSE(jorb_has_map(ar));
  EXPECT_EQ(jorb_openr_next_archived_file(ar, nullptr), nullptr);
  // Running out of members is reported through the error code, even when there was none to begin
  // with. A null handle alone does not tell the end from a failure.
  EXPECT_EQ(jorb_get_error(), jorb_error_no_more_archived_files);
  carsym *entry;
  EXPECT_EQ(jorb_get_next_mapent(ar, JORB_NO_MORE_SYMBOLS, &entry), JORB_NO_MORE_SYMBOLS);
  // Both a missing map and the end of a map return JORB_NO_MORE_SYMBOLS; here the error code tells
  // that there was no map to walk.
  EXPECT_EQ(jorb_get_error(), jorb_error_invalid_operation);
  jorb_close(ar);

  // A second "/" member after the map is skipped; the long-name table may
  // lack its last newline; members of an archive in memory read whole.
  std::string obj = object_with({"sym"});
  // The first name has 23 characters and its "/\n" makes 25, hence the "/25" in the second
  // member's header. Changing the first name means changing that number.
  std::string names = "a_name_of_some_length.o/\nlast_name_unterminated.o";
  std::string bytes = "!<arch>\n" + member("/", be32(1) + be32(0) + "sym" + std::string(1, '\0')) +
                      member("/", "second map") + member("//", names) + member("/0", obj) +
                      member("/25", "plain data");
  // A map entry holds the position of a member's header, known only once the bytes are put
  // together. Here it is 8 + 72 + 70 + 110 = 260: the magic, the two "/" members and the padded
  // name table. The entry is at 72, behind the map's count, and is replaced by the same number of
  // bytes, so nothing moves.
  std::string::size_type pos = bytes.find("/0 ");
  bytes.replace(8 + 60 + 4, 4, be32(static_cast<unsigned long>(pos)));
  ar = archive_in_memory(bytes);
  ASSERT_NE(ar, nullptr) << jorb_errmsg(jorb_get_error());
  EXPECT_EQ(member_names(ar), (std::vector<std::string>{"a_name_of_some_length.o", "last_name_unterminated.o"}));
  EXPECT_EQ(map_of(ar), (std::vector<std::string>{"sym@a_name_of_some_length.o"}));
  jorb *m = _jorb_generic_get_elt_at_index(ar, 0);
  EXPECT_EQ(member_bytes(m), obj);
  EXPECT_TRUE(jorb_check_format(m, jorb_object));
  jorb_close(ar);
}

TEST(JorbArchive, ManyMembersOpenAndCloseInAnyOrder) {
  use_vectors(coff_vectors);
  std::string bytes = "!<arch>\n";
  // Sizes run from 1 to 7, so members with and without a pad byte follow each other.
  for (int i = 0; i < 300; i++) bytes += member("m" + std::to_string(i) + ".o", std::string(i % 7 + 1, 'x'));
  jorb *ar = archive_in_memory(bytes);
  ASSERT_NE(ar, nullptr);
  std::vector<jorb *> opened;
  for (jorb *m = jorb_openr_next_archived_file(ar, nullptr); m; m = jorb_openr_next_archived_file(ar, m))
    opened.push_back(m);
  ASSERT_EQ(opened.size(), 300u);
  // Close every other one; the rest are still the cached handles.
  for (std::size_t i = 0; i < opened.size(); i += 2) jorb_close(opened[i]);
  std::size_t k = 0;
  // The second walk meets closed and open members in turn. It must open the closed ones again and
  // still find each following header.
  for (jorb *m = jorb_openr_next_archived_file(ar, nullptr); m; m = jorb_openr_next_archived_file(ar, m), k++) {
    // Only odd positions are compared. The handles at even ones were closed, and a reopened member
    // may or may not get the old address.
    if (k % 2) EXPECT_EQ(m, opened[k]);
    EXPECT_EQ(m->filename, "m" + std::to_string(k) + ".o");
  }
  EXPECT_EQ(k, 300u);
  jorb_close(ar);
}

// Counts, offsets and lengths that do not fit what the file holds.
TEST(JorbArchive, LyingArchivesAreRefused) {
  use_vectors(coff_vectors);
  std::string obj = object_with({"s"});
  // Damage in the map or in the first header makes the whole file unrecognised. In the overflow
  // case the count times 4 is 0x100000004, which wraps to 4 in 32 bits and would then seem to fit
  // the 8 bytes of data.
  struct Case {
    const char *what;
    std::string bytes;
  } not_archives[] = {
      {"BSD map count beyond its data", "!<arch>\n" + member("__.SYMDEF", be32(800) + be32(0))},
      {"BSD string offset beyond the strings",
       "!<arch>\n" + member("__.SYMDEF", be32(8) + be32(99) + be32(8 + 68) + be32(2) + std::string("s\0", 2)) +
           member("a", obj)},
      {"COFF map count overflowing", "!<arch>\n" + member("/", be32(0x40000001) + be32(0))},
      {"COFF map with fewer names than its count", "!<arch>\n" + member("/", be32(2) + be32(8) + be32(8) + "a\0")},
      {"map longer than the file", "!<arch>\n" + header("/", 5000) + be32(1)},
      {"truncated header", "!<arch>\n/     "},
  };
  for (const Case &c : not_archives) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(archive_in_memory(c.bytes), nullptr);
    // archive_in_memory restores the error after closing the handle, so this is the one the format
    // check left.
    EXPECT_EQ(jorb_get_error(), jorb_error_file_not_recognized);
  }

  // Archives whose members cannot be opened.
  struct Member {
    const char *what;
    std::string bytes;
    // jorb_error_no_error marks the one case where the member is expected to open.
    jorb_error_type error;
  } bad_members[] = {
      {"long-name reference beyond the table", "!<arch>\n" + member("//", "abc/\n") + member("/99", "x"),
       jorb_error_malformed_archive},
      {"long-name reference without a table", "!<arch>\n" + member("/x", "x"), jorb_error_no_error},
      {"name length beyond the data", "!<arch>\n" + member("#1/20", "short"), jorb_error_malformed_archive},
      {"name length beyond the file", "!<arch>\n" + header("#1/4000", 4000) + "abc", jorb_error_malformed_archive},
      {"size not a number", "!<arch>\n" + header("a", 0).replace(48, 10, "12x       ") + "x",
       jorb_error_malformed_archive},
      {"bad header end", "!<arch>\n" + header("a", 1).replace(58, 2, "!!") + "x", jorb_error_malformed_archive},
  };
  for (const Member &c : bad_members) {
    SCOPED_TRACE(c.what);
    jorb *ar = archive_in_memory(c.bytes);
    ASSERT_NE(ar, nullptr);
    // Clearing the error keeps one left over from an earlier case from satisfying the check below.
    jorb_set_error(jorb_error_no_error);
    jorb *m = jorb_openr_next_archived_file(ar, nullptr);
    if (c.error == jorb_error_no_error) {
      // Without a table a leading "/" is an ordinary name.
      ASSERT_NE(m, nullptr);
      // The name ends at the first slash, which here is its first character, so nothing is left of
      // it.
      EXPECT_STREQ(m->filename, "");
    } else {
      EXPECT_EQ(m, nullptr);
      EXPECT_EQ(jorb_get_error(), c.error);
    }
    jorb_close(ar);
  }
}

TEST(JorbArchive, ForeignMembersMakeAForeignArchive) {
  use_vectors(coff_vectors);
  // A map whose first member is an object of another vector (big-endian
  // test objects are refused by the little-endian one, so use a member the
  // vector does not know at all: that one is let through).
  std::string bytes = "!<arch>\n" + member("/", be32(0)) + member("notes.txt", "plain text");
  // The map's count is zero: the archive has a map, but no symbol in it leads to a member.
  jorb *ar = archive_in_memory(bytes);
  ASSERT_NE(ar, nullptr);
  jorb_close(ar);

  // With the ELF vector as the default it is tried first, finds a member
  // of the test format and steps aside for the test vector.
  const jorb_target *const both[] = {&coff_ar_vec, &elf_ar_vec, nullptr};
  // The test vector comes first in the list, so the second argument is what puts the ELF vector
  // ahead of it.
  use_vectors(both, &elf_ar_vec);
  std::string with_map = "!<arch>\n" + member("/", be32(0)) + member("a.o", object_with({"x"}));
  ar = archive_in_memory(with_map);
  ASSERT_NE(ar, nullptr) << jorb_errmsg(jorb_get_error());
  EXPECT_EQ(ar->xvec, &coff_ar_vec);
  jorb_close(ar);
  jorb *m = memory_input(with_map, "lib.a", "elf32-little-ar");
  // Naming the ELF target may end in a refusal or in another vector; only acceptance as ELF fails.
  // The && order matters, as xvec is looked at only after a successful check.
  EXPECT_FALSE(jorb_check_format(m, jorb_archive) && m->xvec == &elf_ar_vec);
  jorb_close(m);
}

#if JORB_ARCH_SIZE == 64
TEST(JorbArchive, SixtyFourBitMapsRoundTrip) {
  // A changed copy leaves the shared vector alone for the other tests. Handles point at this local
  // object through xvec, so they must be closed before the test returns.
  jorb_target sym64 = coff_ar_vec;
  sym64.name = "test-ar64";
  jorb_set_elf64_archive_slots(sym64);
  const jorb_target *const list[] = {&sym64, nullptr};
  use_vectors(list);
  ScratchDir dir;
  std::vector<MemberFile> members = {{"x.o", {"xa", "xb"}}, {"y_with_a_long_name.o", {"yy"}}};
  write_members(dir, members);
  std::string path = dir.file("lib64.a");
  std::vector<jorb *> handles;
  ASSERT_TRUE(write_archive(path, "test-ar64", members, handles));
  close_all(handles);
  std::string file = read_file(path);
  EXPECT_EQ(file.substr(8, 16), "/SYM64/         ");
  std::string::size_type size = std::stoul(file.substr(8 + 48, 10));
  // The 8-byte count, three 8-byte positions and 9 bytes of names make 41 bytes, so the map has to
  // be padded to reach a multiple of 8.
  EXPECT_EQ(size % 8, 0u);
  jorb *ar = jorb_openr(path.c_str(), nullptr);
  ASSERT_TRUE(jorb_check_format(ar, jorb_archive));
  EXPECT_EQ(map_of(ar), (std::vector<std::string>{"xa@x.o", "xb@x.o", "yy@y_with_a_long_name.o"}));
  jorb_close(ar);
}
#else
TEST(JorbArchive, SixtyFourBitMapsAreRefusedInThirtyTwoBitBuilds) {
  use_vectors(coff_vectors);
  std::string bytes = "!<arch>\n" + member("/SYM64/", std::string(8, '\0'));
  // The map's data is all zeros, a count of no symbols, so it is the 64-bit form itself that is
  // refused and not a damaged entry.
  EXPECT_EQ(archive_in_memory(bytes), nullptr);
}
#endif

TEST(JorbArchive, StatOfAMemberHeader) {
  use_vectors(coff_vectors);
  std::string bytes = "!<arch>\n" + member("a", "1234567") + header("b", 1, "junk", "644") + "x";
  jorb *ar = archive_in_memory(bytes);
  jorb *a = jorb_openr_next_archived_file(ar, nullptr);
  struct stat st;
  ASSERT_EQ(jorb_stat_arch_elt(a, &st), 0);
  EXPECT_EQ(st.st_size, 7);
  // The mode column is read as octal, and "644" carries no file type bits, so none may appear
  // here.
  EXPECT_EQ(st.st_mode, 0644u);
  jorb *b = jorb_openr_next_archived_file(ar, a);
  ASSERT_NE(b, nullptr);
  // The date of this member is not a number. That does not stop the member from being opened, as
  // its size and end mark are good; the failure appears only when the header's other fields are
  // asked for.
  EXPECT_EQ(jorb_stat_arch_elt(b, &st), -1);
  jorb_close(ar);
}
