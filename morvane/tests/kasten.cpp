// The archiver and index builder end to end: archives made by kasten read
// back by llvm-ar and the other way round, every key letter and modifier,
// the symbol index checked byte by byte, extraction that never leaves the
// current directory, archives replaced only when the new one is whole, and
// the index builder's own command line.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "libtesk/version.h"
#include "morvane/archiver.h"
#include "morvane/tests/object-tools-support.h"
#include "morvane/tools.h"
#include "testing/elf-mutation.h"

namespace tools_test {
namespace {

RunResult kasten(const std::vector<std::string> &args, RunOptions opts = {}) { return run_tool("kasten", args, opts); }
RunResult tolby(const std::vector<std::string> &args, RunOptions opts = {}) { return run_tool("tolby", args, opts); }

RunOptions in_dir(const ScratchDir &dir) {
  RunOptions o;
  o.cwd = dir.path();
  return o;
}

std::string llvm_ar(const std::vector<std::string> &args) { return tool(path_of("llvm-ar"), args); }

// An archive made by hand: each member's name goes in its header, or in
// a "//" table when it is long or holds a slash.
struct Member {
  std::string name;
  std::string data;
  std::string mode = "644";
};

std::string field(const std::string &text, std::size_t width) {
  std::string f = text.substr(0, width);
  f.resize(width, ' ');
  return f;
}

std::string member_header(const std::string &name, std::size_t size, const std::string &mode) {
  return field(name, 16) + field("0", 12) + field("0", 6) + field("0", 6) + field(mode, 8) +
         field(std::to_string(size), 10) + "`\n";
}

std::string hand_archive(const std::vector<Member> &members) {
  std::string table;
  std::vector<std::string> names;
  for (const Member &m : members) {
    if (m.name.size() > 15 || m.name.find('/') != std::string::npos) {
      names.push_back("/" + std::to_string(table.size()));
      table += m.name + "/\n";
    } else {
      names.push_back(m.name + "/");
    }
  }
  std::string out = "!<arch>\n";
  auto header = [&](const std::string &name, std::size_t size, const std::string &mode) {
    out += member_header(name, size, mode);
  };
  if (!table.empty()) {
    header("//", table.size(), "");
    out += table;
    if (out.size() % 2) out += '\n';
  }
  for (std::size_t i = 0; i < members.size(); i++) {
    header(names[i], members[i].data.size(), members[i].mode);
    out += members[i].data;
    if (out.size() % 2) out += '\n';
  }
  return out;
}

std::set<std::string> entries_of(const std::string &dir) {
  std::set<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// An archive in the BSD style: each name stored after its header, padded
// with NULs to a multiple of four, its length in the header's name field
// ("#1/N") and counted in the member's size.
std::string bsd_archive(const std::vector<Member> &members) {
  std::string out = "!<arch>\n";
  for (const Member &m : members) {
    std::string name = m.name;
    name.resize((name.size() + 4) & ~std::size_t{3}, '\0');
    out += member_header("#1/" + std::to_string(name.size()), name.size() + m.data.size(), m.mode);
    out += name + m.data;
    if (out.size() % 2) out += '\n';
  }
  return out;
}

// The symbol index of an archive: (symbol, name of the member it names).
std::multimap<std::string, std::string> read_index(const std::string &bytes) {
  std::multimap<std::string, std::string> index;
  if (bytes.compare(0, 8, "!<arch>\n") != 0 || bytes.compare(8, 2, "/ ") != 0) return index;
  const std::size_t map_at = 8 + 60;
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t(std::uint8_t(bytes[at])) << 24) | (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint32_t(std::uint8_t(bytes[at + 3]));
  };
  const std::uint32_t count = be32(map_at);
  std::size_t names_at = map_at + 4 + 4 * count;
  // Member names through the long-name table when there is one.
  std::string table;
  const std::size_t map_size = std::stoul(bytes.substr(8 + 48, 10));
  std::size_t next = map_at + map_size + (map_size % 2);
  if (bytes.compare(next, 2, "//") == 0) {
    const std::size_t tsize = std::stoul(bytes.substr(next + 48, 10));
    table = bytes.substr(next + 60, tsize);
  }
  for (std::uint32_t i = 0; i < count; i++) {
    const std::size_t end = bytes.find('\0', names_at);
    const std::string symbol = bytes.substr(names_at, end - names_at);
    names_at = end + 1;
    std::string name = bytes.substr(be32(map_at + 4 + 4 * i), 16);
    if (name[0] == '/') {
      const std::size_t off = std::stoul(name.substr(1));
      name = table.substr(off, table.find('/', off) - off);
    } else {
      name = name.substr(0, name.find('/'));
    }
    index.emplace(symbol, name);
  }
  return index;
}

struct Objects {
  ScratchDir dir;
  std::string alpha = compile_c(dir, "alpha", "int alpha_value = 1;\nint alpha(void) { return alpha_value; }\n",
                                "mipsel-elf");
  std::string beta = compile_c(dir, "beta", "int beta(void) { return 2; }\n", "mipsel-elf");
  std::string gamma = compile_c(dir, "gamma", "int gamma_(void) { return 3; }\n", "mipsel-elf");
  std::string lng = compile_c(dir, "a_rather_long_member_name", "int long_one(void) { return 4; }\n", "mipsel-elf");
};

std::vector<std::string> names_in(const std::string &listing) { return lines_of(listing); }

TEST(Kasten, ArchivesReadBackByLlvmAr) {
  Objects o;
  const std::string lib = o.dir.file("lib.a");
  RunResult made = kasten({"rcs", lib, o.alpha, o.beta, o.lng});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.out, "");
  EXPECT_EQ(made.err, "");
  const std::vector<std::string> expected = {"alpha.o", "beta.o", "a_rather_long_member_name.o"};
  EXPECT_EQ(names_in(llvm_ar({"t", lib})), expected);
  EXPECT_EQ(names_in(kasten({"t", lib}).out), expected);

  // The symbol index names each defining member.
  const std::multimap<std::string, std::string> index = {{"alpha", "alpha.o"},
                                                         {"alpha_value", "alpha.o"},
                                                         {"beta", "beta.o"},
                                                         {"long_one", "a_rather_long_member_name.o"}};
  EXPECT_EQ(read_index(read_bytes(lib)), index);

  // llvm-ar extracts what went in.
  ScratchDir out;
  tesk_testing::run(path_of("llvm-ar"), {"x", lib}, in_dir(out));
  EXPECT_EQ(read_bytes(out.file("alpha.o")), read_bytes(o.alpha));
  EXPECT_EQ(read_bytes(out.file("a_rather_long_member_name.o")), read_bytes(o.lng));

  // And kasten reads llvm-ar's archives, long names included.
  const std::string theirs = archive(o.dir, "theirs.a", {o.lng, o.gamma});
  EXPECT_EQ(names_in(kasten({"t", theirs}).out),
            (std::vector<std::string>{"a_rather_long_member_name.o", "gamma.o"}));
  ScratchDir mine;
  RunResult x = kasten({"x", theirs}, in_dir(mine));
  EXPECT_EQ(x.status, 0) << x.err;
  EXPECT_EQ(read_bytes(mine.file("a_rather_long_member_name.o")), read_bytes(o.lng));
  EXPECT_EQ(read_bytes(mine.file("gamma.o")), read_bytes(o.gamma));
  // Rewriting llvm-ar's archive keeps what llvm-ar sees.
  ASSERT_EQ(kasten({"s", theirs}).status, 0);
  EXPECT_EQ(names_in(llvm_ar({"t", theirs})), (std::vector<std::string>{"a_rather_long_member_name.o", "gamma.o"}));
  EXPECT_EQ(read_index(read_bytes(theirs)).count("gamma_"), 1u);
}

// The index names a member's symbols read from its headers alone where
// that can be: the archive is the one made when every member is opened in
// full, as it is when the default vector is named (all but the index's date).
TEST(Kasten, IndexReadQuicklyAsInFull) {
  Objects o;
  const std::vector<std::string> sources = {
      o.alpha,
      // Commons, weak and local symbols, an absolute one and undefined ones.
      compile_c(o.dir, "kinds",
                "int tentative; static int hidden = 2; extern int elsewhere;\n"
                "__attribute__((weak)) int soft(void) { return hidden + elsewhere; }\n"
                "__asm__(\".globl fixed\\n.set fixed, 0x1234\");\n",
                "mipsel-elf", {"-fcommon", "-march=mips32"}),
      compile_cxx(o.dir, "cxx", cxx_source, "mipsel-elf", {"-march=mips32"}),
      compile_c(o.dir, "big", "int big_one(void) { return 5; }\n", "mips-elf"),
  };
  std::vector<std::string> inputs = sources;
  std::mt19937 rng(11);
  for (int i = 0; i < 120; i++) {
    const std::string &from = sources[static_cast<std::size_t>(i) % 3];
    inputs.push_back(o.dir.write("d" + std::to_string(i) + ".o", elf_mutation::mutate(read_bytes(from), rng)));
  }
  // The date of the index is the time it was written.
  auto dateless = [](std::string bytes) { return bytes.size() < 36 ? bytes : bytes.replace(24, 12, 12, ' '); };
  RunOptions full;
  full.env = {{"ZUNTTARGET", "elf32-littlemips"}};
  // All the sources, then each damaged one after a sound one.
  std::vector<std::vector<std::string>> sets = {sources};
  for (std::size_t i = sources.size(); i < inputs.size(); i++) sets.push_back({o.alpha, inputs[i]});
  int indexed = 0;
  for (const std::vector<std::string> &members : sets) {
    const std::string quick_lib = o.dir.file("quick.a"), full_lib = o.dir.file("full.a");
    std::filesystem::remove(quick_lib);
    std::filesystem::remove(full_lib);
    std::vector<std::string> quick_args = {"rcs", quick_lib}, full_args = {"rcs", full_lib};
    quick_args.insert(quick_args.end(), members.begin(), members.end());
    full_args.insert(full_args.end(), members.begin(), members.end());
    RunResult q = kasten(quick_args), f = kasten(full_args, full);
    ASSERT_EQ(q.status, f.status) << members.back() << "\n" << q.err << f.err;
    if (q.status != 0) continue;
    indexed++;
    EXPECT_EQ(dateless(read_bytes(quick_lib)), dateless(read_bytes(full_lib))) << members.back();
    if (members != sources) continue;
    const auto index = read_index(read_bytes(quick_lib));
    for (const char *listed : {"alpha", "tentative", "soft", "fixed"}) EXPECT_EQ(index.count(listed), 1u) << listed;
    for (const char *unlisted : {"hidden", "elsewhere"}) EXPECT_EQ(index.count(unlisted), 0u) << unlisted;
  }
  EXPECT_GT(indexed, 40);
}

TEST(Kasten, ReplaceMoveDeleteAndPositions) {
  Objects o;
  const std::string lib = o.dir.file("lib.a");
  auto members = [&] { return names_in(kasten({"t", lib}).out); };
  ASSERT_EQ(kasten({"r", lib, o.alpha, o.beta}).status, 0);
  EXPECT_EQ(members(), (std::vector<std::string>{"alpha.o", "beta.o"}));
  // Before and after a named member; an unknown position appends.
  ASSERT_EQ(kasten({"rb", "alpha.o", lib, o.gamma}).status, 0);
  EXPECT_EQ(members(), (std::vector<std::string>{"gamma.o", "alpha.o", "beta.o"}));
  ASSERT_EQ(kasten({"ma", "beta.o", lib, "gamma.o"}).status, 0);
  EXPECT_EQ(members(), (std::vector<std::string>{"alpha.o", "beta.o", "gamma.o"}));
  ASSERT_EQ(kasten({"mi", "alpha.o", lib, "gamma.o"}).status, 0);
  EXPECT_EQ(members(), (std::vector<std::string>{"gamma.o", "alpha.o", "beta.o"}));
  ASSERT_EQ(kasten({"m", lib, "gamma.o"}).status, 0);
  EXPECT_EQ(members(), (std::vector<std::string>{"alpha.o", "beta.o", "gamma.o"}));
  ASSERT_EQ(kasten({"rb", "nosuch.o", lib, o.lng}).status, 0);
  EXPECT_EQ(members(), (std::vector<std::string>{"alpha.o", "beta.o", "gamma.o", "a_rather_long_member_name.o"}));

  // Replacing keeps the member's place and takes the new bytes.
  std::string newer = o.dir.file("sub/beta.o");
  std::filesystem::create_directories(o.dir.file("sub"));
  tool("/bin/cp", {o.gamma, newer});
  RunResult rv = kasten({"rv", lib, newer});
  EXPECT_EQ(rv.out, "r - " + newer + "\n");
  EXPECT_EQ(members(), (std::vector<std::string>{"alpha.o", "beta.o", "gamma.o", "a_rather_long_member_name.o"}));
  EXPECT_EQ(kasten({"p", lib, "beta.o"}).out, read_bytes(o.gamma));

  // Names match whatever their case.
  RunResult dv = kasten({"dv", lib, "GAMMA.O", "none.o"});
  EXPECT_EQ(dv.out, "d - gamma.o\nNo member named `none.o'\n");
  EXPECT_EQ(members(), (std::vector<std::string>{"alpha.o", "beta.o", "a_rather_long_member_name.o"}));
  // m with a name not there is fatal.
  RunResult mbad = kasten({"m", lib, "none.o"});
  EXPECT_EQ(mbad.status, 1);
  EXPECT_EQ(mbad.err, prog("kasten") + ": no entry none.o in archive " + lib + "!\n");
}

TEST(Kasten, QuickAppendCountedNamesAndNewerOnly) {
  Objects o;
  const std::string lib = o.dir.file("lib.a");
  ASSERT_EQ(kasten({"q", lib, o.alpha, o.beta}).status, 0);
  // q appends even a name already there; qs behaves as rs.
  ASSERT_EQ(kasten({"qv", lib, o.alpha}).status, 0);
  EXPECT_EQ(names_in(kasten({"t", lib}).out), (std::vector<std::string>{"alpha.o", "beta.o", "alpha.o"}));
  RunResult qs = kasten({"qsv", lib, o.beta});
  EXPECT_EQ(qs.out, "r - " + o.beta + "\n");
  EXPECT_EQ(names_in(kasten({"t", lib}).out), (std::vector<std::string>{"alpha.o", "beta.o", "alpha.o"}));

  // The second of two members of one name, alone.
  ScratchDir x;
  RunResult xn = kasten({"xNv", "2", lib, "alpha.o"}, in_dir(x));
  EXPECT_EQ(xn.status, 0) << xn.err;
  EXPECT_EQ(xn.out, "x - alpha.o\n");
  ASSERT_EQ(kasten({"dN", "2", lib, "alpha.o"}).status, 0);
  EXPECT_EQ(names_in(kasten({"t", lib}).out), (std::vector<std::string>{"alpha.o", "beta.o"}));

  // u: a file no newer than its member leaves the archive unwritten.
  struct stat before;
  ASSERT_EQ(stat(lib.c_str(), &before), 0);
  const std::string bytes = read_bytes(lib);
  struct timespec old_times[2] = {{1000, 0}, {1000, 0}};
  utimensat(AT_FDCWD, o.beta.c_str(), old_times, 0);
  RunResult ru = kasten({"ruv", lib, o.beta});
  EXPECT_EQ(ru.status, 0) << ru.err;
  EXPECT_EQ(ru.out, "");
  EXPECT_EQ(read_bytes(lib), bytes);
  // A missing file is skipped under u.
  EXPECT_EQ(kasten({"ru", lib, o.dir.file("gone/beta.o")}).status, 0);
  EXPECT_EQ(read_bytes(lib), bytes);
  // A newer file replaces its member.
  struct timespec new_times[2] = {{4000000000LL, 0}, {4000000000LL, 0}};
  utimensat(AT_FDCWD, o.gamma.c_str(), new_times, 0);
  std::string renamed = o.dir.file("beta-new");
  std::filesystem::create_directories(renamed);
  tool("/bin/cp", {o.gamma, renamed + "/beta.o"});
  utimensat(AT_FDCWD, (renamed + "/beta.o").c_str(), new_times, 0);
  RunResult newer = kasten({"ruv", lib, renamed + "/beta.o"});
  EXPECT_EQ(newer.out, "r - " + renamed + "/beta.o\n");
}

TEST(Kasten, ListingPrintingAndIndexDeletion) {
  Objects o;
  const std::string lib = o.dir.file("lib.a");
  ASSERT_EQ(kasten({"rc", lib, o.alpha, o.beta}).status, 0);
  struct stat st;
  ASSERT_EQ(stat(o.alpha.c_str(), &st), 0);
  RunResult tv = kasten({"tv", lib, "alpha.o", "none.o"});
  EXPECT_EQ(tv.status, 0);
  EXPECT_EQ(tv.err, "no entry none.o in archive\n");
  char head[80];
  std::snprintf(head, sizeof head, " %ld/%ld %6ld ", static_cast<long>(static_cast<short>(st.st_uid)),
                static_cast<long>(static_cast<short>(st.st_gid)), static_cast<long>(st.st_size));
  EXPECT_TRUE(contains(tv.out, head)) << tv.out;
  EXPECT_TRUE(tv.out.size() > 9 && tv.out.substr(tv.out.size() - 9) == " alpha.o\n") << tv.out;

  RunResult pv = kasten({"pv", lib, "beta.o"});
  EXPECT_EQ(pv.out, "\n<member beta.o>\n\n" + read_bytes(o.beta));

  // Deleting __.SYMDEF alone writes nothing; with a member the new archive
  // has no index.
  const std::string bytes = read_bytes(lib);
  ASSERT_FALSE(read_index(bytes).empty());
  ASSERT_EQ(kasten({"d", lib, "__.SYMDEF"}).status, 0);
  EXPECT_EQ(read_bytes(lib), bytes);
  ASSERT_EQ(kasten({"d", lib, "__.SYMDEF", "beta.o"}).status, 0);
  EXPECT_TRUE(read_index(read_bytes(lib)).empty());
  EXPECT_EQ(names_in(llvm_ar({"t", lib})), (std::vector<std::string>{"alpha.o"}));
  // S never writes an index; s writes one back.
  ASSERT_EQ(kasten({"rS", lib, o.beta}).status, 0);
  EXPECT_TRUE(read_index(read_bytes(lib)).empty());
  ASSERT_EQ(kasten({"s", lib}).status, 0);
  EXPECT_EQ(read_index(read_bytes(lib)).count("beta"), 1u);
  // ts builds the index too.
  ASSERT_EQ(kasten({"rS", lib, o.beta}).status, 0);
  ASSERT_EQ(kasten({"ts", lib}).status, 0);
  EXPECT_FALSE(read_index(read_bytes(lib)).empty());
}

// A listing of the whole archive gives each member's line as a listing by
// name does, of either layout of names; an archive cut short lists nothing.
TEST(Kasten, ListingsOfWholeArchives) {
  Objects o;
  const std::string lib = o.dir.file("lib.a");
  const struct timespec when[2] = {{1100000000, 0}, {1100000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, o.beta.c_str(), when, 0), 0);
  ASSERT_EQ(chmod(o.beta.c_str(), 0640), 0);
  ASSERT_EQ(kasten({"rc", lib, o.alpha, o.beta, o.lng}).status, 0);
  for (const char *key : {"t", "tv"}) {
    std::string by_name;
    for (const char *member : {"alpha.o", "beta.o", "a_rather_long_member_name.o"})
      by_name += kasten({key, lib, member}).out;
    RunResult whole = kasten({key, lib});
    EXPECT_EQ(whole.status, 0) << key << ": " << whole.err;
    EXPECT_EQ(whole.out, by_name) << key;
  }
  EXPECT_TRUE(contains(kasten({"tv", lib}).out, "rw-r----- 0/0")) << kasten({"tv", lib}).out;

  const std::string bsd = o.dir.file("bsd.a");
  tesk_testing::run(path_of("llvm-ar"), {"rc", "--format=bsd", bsd, o.lng, o.gamma});
  EXPECT_EQ(kasten({"t", bsd}).out, llvm_ar({"t", bsd}));

  const std::string bytes = read_bytes(lib);
  const std::string cut = o.dir.write("cut.a", bytes.substr(0, bytes.size() - 40));
  for (const char *key : {"t", "tv"}) {
    RunResult r = kasten({key, cut});
    EXPECT_EQ(r.status, 1) << key;
    EXPECT_EQ(r.out, "") << key;
    EXPECT_EQ(r.err, prog("kasten") + ": " + cut + ": File truncated\n") << key;
  }
}

TEST(Kasten, ModifiersForNames) {
  Objects o;
  const std::string lib = o.dir.file("lib.a");
  // f cuts inserted names to the format's 15 characters.
  ASSERT_EQ(kasten({"rf", lib, o.lng}).status, 0);
  EXPECT_EQ(names_in(llvm_ar({"t", lib})), (std::vector<std::string>{"a_rather_long_m"}));
  // P matches the name as given, directories and all.
  ASSERT_EQ(kasten({"r", lib, o.alpha}).status, 0);
  RunResult full = kasten({"tP", lib, o.alpha});
  EXPECT_EQ(full.err, "no entry " + o.alpha + " in archive\n");
  EXPECT_EQ(kasten({"t", lib, o.alpha}).out, "alpha.o\n");

  // o gives extracted files the archived time.
  ScratchDir x;
  struct timespec t[2] = {{1234567890, 0}, {1234567890, 0}};
  utimensat(AT_FDCWD, o.beta.c_str(), t, 0);
  ASSERT_EQ(kasten({"r", lib, o.beta}).status, 0);
  ASSERT_EQ(kasten({"xo", lib, "beta.o"}, in_dir(x)).status, 0);
  struct stat st;
  ASSERT_EQ(stat(x.file("beta.o").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1234567890);
}

mode_t process_umask() {
  mode_t m = umask(0);
  umask(m);
  return m;
}

TEST(Kasten, ExtractionStaysInTheCurrentDirectory) {
  ScratchDir dir;
  std::filesystem::create_directories(dir.file("work/inner"));
  const std::string abs_target = dir.file("absolute.o");
  const std::string lib = dir.write("evil.a", hand_archive({
                                                  {"good.o", "good bytes\n"},
                                                  {"../escaped.o", "escaped\n"},
                                                  {abs_target, "absolute\n"},
                                                  {"inner/nested.o", "nested\n"},
                                                  {"..", "dots\n"},
                                                  {"setid.o", "mode bits\n", "106755"},
                                                  {"readonly.o", "read only\n", "100444"},
                                              }));
  const std::string work = dir.file("work");
  RunOptions here;
  here.cwd = work;
  RunResult r = kasten({"xv", lib}, here);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(ended_cleanly(r));
  const std::string p = prog("kasten");
  EXPECT_EQ(r.err, p + ": ../escaped.o: illegal member name, not extracted\n" + p + ": " + abs_target +
                       ": illegal member name, not extracted\n" + p +
                       ": inner/nested.o: illegal member name, not extracted\n" + p +
                       ": ..: illegal member name, not extracted\n");
  EXPECT_EQ(read_bytes(work + "/good.o"), "good bytes\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("escaped.o")));
  EXPECT_FALSE(std::filesystem::exists(abs_target));
  EXPECT_FALSE(std::filesystem::exists(work + "/inner/nested.o"));
  // Set-id and sticky bits are not given to the extracted file.
  struct stat st;
  ASSERT_EQ(stat((work + "/setid.o").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755 & ~process_umask());
  // A mode without the owner's write bit still gets the whole member; the
  // same modes come when an old file of the name is replaced.
  EXPECT_EQ(read_bytes(work + "/readonly.o"), "read only\n");
  ASSERT_EQ(stat((work + "/readonly.o").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444 & ~process_umask());
  ASSERT_EQ(chmod((work + "/setid.o").c_str(), 0600), 0);
  RunResult again = kasten({"x", lib, "setid.o", "readonly.o"}, here);
  EXPECT_EQ(again.status, 0) << again.err;
  ASSERT_EQ(stat((work + "/setid.o").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755 & ~process_umask());
  ASSERT_EQ(stat((work + "/readonly.o").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444 & ~process_umask());
  EXPECT_EQ(read_bytes(work + "/readonly.o"), "read only\n");

  // A symbolic link named as a member is not followed out of the directory:
  // the extracted file takes the link's place.
  ScratchDir elsewhere;
  const std::string outside = elsewhere.write("victim", "untouched\n");
  std::filesystem::remove(work + "/good.o");
  std::filesystem::create_symlink(outside, work + "/good.o");
  RunResult link = kasten({"x", lib, "good.o"}, here);
  EXPECT_EQ(link.status, 0) << link.err;
  EXPECT_EQ(read_bytes(outside), "untouched\n");
  EXPECT_FALSE(std::filesystem::is_symlink(work + "/good.o"));
  EXPECT_EQ(read_bytes(work + "/good.o"), "good bytes\n");
}

// Members whose names follow their headers are written back with the name
// in the header or the long-name table and the size of their data alone,
// by every operation that rewrites the archive.
TEST(Kasten, RewritesOfBsdStyleArchives) {
  ScratchDir dir;
  const std::vector<Member> members = {
      {"a.o", "alpha data\n"}, {"a_rather_long_member.o", "long member, odd size\n"}, {"b.o", "b\n"}};
  const std::string bsd = bsd_archive(members);
  const std::string added = dir.write("added.o", "added\n");
  std::filesystem::create_directories(dir.file("sub"));
  const std::string replacing = dir.write("sub/b.o", "new b\n");
  struct Case {
    std::string tool;
    std::vector<std::string> args;  // after the archive
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"q", {added}, {"a.o", "a_rather_long_member.o", "b.o", "added.o"}},
      {"r", {replacing}, {"a.o", "a_rather_long_member.o", "b.o"}},
      {"d", {"a.o"}, {"a_rather_long_member.o", "b.o"}},
      {"m", {"a.o"}, {"a_rather_long_member.o", "b.o", "a.o"}},
      {"s", {}, {"a.o", "a_rather_long_member.o", "b.o"}},
      {"tolby", {}, {"a.o", "a_rather_long_member.o", "b.o"}},
  };
  for (const Case &c : cases) {
    const std::string lib = dir.write("lib.a", bsd);
    std::vector<std::string> args = {lib};
    args.insert(args.end(), c.args.begin(), c.args.end());
    if (c.tool != "tolby") args.insert(args.begin(), c.tool);
    RunResult r = c.tool == "tolby" ? tolby(args) : kasten(args);
    ASSERT_EQ(r.status, 0) << c.tool << ": " << r.err;
    EXPECT_EQ(names_in(kasten({"t", lib}).out), c.names) << c.tool;
    EXPECT_EQ(names_in(llvm_ar({"t", lib})), c.names) << c.tool;
    for (const std::string &name : c.names) {
      std::string data = name == "added.o" ? "added\n" : c.tool == "r" && name == "b.o" ? "new b\n" : "";
      for (const Member &m : members)
        if (data.empty() && m.name == name) data = m.data;
      EXPECT_EQ(kasten({"p", lib, name}).out, data) << c.tool << " " << name;
      EXPECT_EQ(llvm_ar({"p", lib, name}), data) << c.tool << " " << name;
    }
  }
}

// llvm-ar's BSD-style archives keep their index as a member named
// "__.SYMDEF" after its header, little-endian for either byte order: it is
// read as the index, not taken for a member, and a rewrite makes a new one.
TEST(Kasten, BsdStyleIndexOfEitherByteOrder) {
  ScratchDir dir;
  for (const char *target : {"mipsel-elf", "mips-elf"}) {
    const std::string one = compile_c(dir, "one", "int one(void) { return 1; }\n", target);
    const std::string two = compile_c(dir, "two_with_a_long_name", "int two(void) { return 2; }\n", target);
    const std::string lib = dir.file("lib.a");
    std::filesystem::remove(lib);
    llvm_ar({"rc", "--format=bsd", lib, one, two});
    RunResult t = kasten({"t", lib});
    EXPECT_EQ(t.status, 0) << target << ": " << t.err;
    EXPECT_EQ(names_in(t.out), (std::vector<std::string>{"one.o", "two_with_a_long_name.o"})) << target;
    ASSERT_EQ(kasten({"d", lib, "one.o"}).status, 0) << target;
    const std::multimap<std::string, std::string> index = {{"two", "two_with_a_long_name.o"}};
    EXPECT_EQ(read_index(read_bytes(lib)), index) << target;
    EXPECT_EQ(names_in(llvm_ar({"t", lib})), (std::vector<std::string>{"two_with_a_long_name.o"})) << target;
  }
}

// A rewrite writes each member's date, owner, group and mode again in the
// plain form every reader takes; a member whose fields hold no numbers is
// not written back at all.
TEST(Kasten, RewrittenHeadersHoldPlainNumbers) {
  ScratchDir dir;
  auto with_fields = [](const std::string &date, const std::string &mode) {
    return "!<arch>\n" + field("a.o/", 16) + date + field("0", 6) + field("0", 6) + mode + field("6", 10) +
           "`\n" + "a data";
  };
  const std::string lib = dir.write("lib.a", with_fields(std::string(" 1234567\0\0\0\0", 12), field(" 0644", 8)));
  ASSERT_NE(tesk_testing::run(path_of("llvm-ar"), {"tv", lib}).status, 0);
  ASSERT_EQ(kasten({"s", lib}).status, 0);
  EXPECT_EQ(read_bytes(lib), with_fields(field("1234567", 12), field("644", 8)));
  EXPECT_EQ(tesk_testing::run(path_of("llvm-ar"), {"tv", lib}).status, 0);

  for (const std::string &bytes : {with_fields(field("12x", 12), field("644", 8)),
                                   with_fields(field("0", 12), field("", 8))}) {
    write_bytes(lib, bytes);
    RunResult r = kasten({"s", lib});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, prog("kasten") + ": " + lib + ": Malformed archive\n");
    EXPECT_EQ(read_bytes(lib), bytes);
    EXPECT_EQ(entries_of(dir.path()), (std::set<std::string>{"lib.a"}));
  }
}

// A member named "#1" would head its header as "#1/", which other readers
// take for a name stored after the header: it goes in the long-name table.
TEST(Kasten, MemberNamedLikeABsdLength) {
  ScratchDir dir;
  const std::string lib = dir.write("lib.a", "!<arch>\n" + member_header("#1/", 6, "644") + "abcdef");
  EXPECT_EQ(kasten({"t", lib}).out, "#1\n");
  ASSERT_EQ(kasten({"s", lib}).status, 0);
  EXPECT_EQ(names_in(llvm_ar({"t", lib})), (std::vector<std::string>{"#1"}));
  EXPECT_EQ(llvm_ar({"p", lib}), "abcdef");
  // Also where names are cut to fit their headers.
  ASSERT_EQ(kasten({"rf", lib, dir.write("b.o", "b")}).status, 0);
  EXPECT_EQ(names_in(llvm_ar({"t", lib})), (std::vector<std::string>{"#1", "b.o"}));
  EXPECT_EQ(llvm_ar({"p", lib, "#1"}), "abcdef");
}

// A member without a name (as a damaged archive can give: a blank name,
// or a long-name table out of its place) fits no header: a rewrite is
// refused and leaves the archive and its directory as they were; deleting
// the nameless member mends the archive.
TEST(Kasten, NamelessMemberIsNeverWrittenBack) {
  ScratchDir dir;
  const std::string good = hand_archive({{"x.o", "x data\n"}});
  const std::string lng = dir.write("a_member_with_a_long_name.o", "long\n");
  for (const std::string &nameless : {member_header("", 6, "644") + "blank\n",
                                      member_header("//", 12, "") + "long_name/\n\n"}) {
    const std::string bytes = good + nameless;
    const std::string lib = dir.write("lib.a", bytes);
    EXPECT_EQ(names_in(kasten({"t", lib}).out), (std::vector<std::string>{"x.o", ""}));
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"q", lib, lng}, std::vector<std::string>{"r", lib, lng},
          std::vector<std::string>{"s", lib}}) {
      RunResult r = kasten(args);
      EXPECT_EQ(r.status, 1) << args[0];
      EXPECT_EQ(r.err, prog("kasten") + ": " + lib + ": a member has no name; the archive is left as it was\n");
      EXPECT_EQ(read_bytes(lib), bytes) << args[0];
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << args[0];
    }
    RunResult d = kasten({"d", lib, ""});
    EXPECT_EQ(d.status, 0) << d.err;
    EXPECT_EQ(names_in(llvm_ar({"t", lib})), (std::vector<std::string>{"x.o"}));
  }
}

// The check made before a rewrite takes the archive's place accepts the
// archive only when it holds exactly the members it should.
TEST(Kasten, ReadBackCheck) {
  jorb_set_target_config(&tool_target_config);
  jorb_init();
  const char *target = "elf32-littlemips";
  ScratchDir dir;
  const std::string bytes = hand_archive({{"x.o", "x data\n"}, {"a_rather_long_name.o", "long\n"}});
  const std::vector<archiver_written_member> written = {{"x.o", 7}, {"a_rather_long_name.o", 5}};
  struct Case {
    std::string what;
    std::string bytes;
    std::vector<archiver_written_member> expected;
    bool reads_back;
  };
  const std::vector<Case> cases = {
      {"as written", bytes, written, true},
      {"a size differs", bytes, {{"x.o", 7}, {"a_rather_long_name.o", 6}}, false},
      {"a name differs", bytes, {{"y.o", 7}, {"a_rather_long_name.o", 5}}, false},
      {"a member fewer", bytes, {{"x.o", 7}}, false},
      {"cut short", bytes.substr(0, bytes.size() - 2), written, false},
      {"not an archive", "not an archive\n", {}, false},
  };
  for (const Case &c : cases) {
    const std::string path = dir.write("out.a", c.bytes);
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(archiver_reads_back(c.expected, fd, path.c_str(), target), c.reads_back) << c.what;
  }
}

// Extracting over what an earlier extraction, or someone else, left at the
// members' names ends as an extraction into an empty directory does: each
// file holds its member's bytes under its mode, with new times (the
// archive's with o), the user's ownership, one link and no extended
// attributes, and nothing is written through what stood there.  An old
// file that already is the output is kept rather than made again; a FIFO
// of a member's name stays.  The archive script's extraction, which asks
// name by name, ends the same.
TEST(Kasten, ExtractionOverEarlierFiles) {
  const uid_t user = geteuid();
  struct Case {
    const char *what;
    std::string mode;  // the member's
    // Changes the member's FILE (as an earlier extraction left it), with
    // OUTSIDE a directory for what should stay untouched; false when this
    // machine cannot make the case.
    std::function<bool(const std::string &file, const std::string &outside)> prepare;
    bool kept;  // the old file stays, the same file
    bool big = false;  // a member read back in several pieces
  };
  auto set_mode = [](const std::string &f, mode_t m) { return chmod(f.c_str(), m) == 0; };
  auto flip_byte = [](const std::string &f, std::size_t from_end) {
    std::string b = read_bytes(f);
    b[b.size() - from_end] ^= 1;
    std::ofstream(f, std::ios::binary) << b;
    return true;
  };
  auto old_times = [](const std::string &f) {
    struct timespec t[2] = {{1000, 0}, {1000, 0}};
    return utimensat(AT_FDCWD, f.c_str(), t, AT_SYMLINK_NOFOLLOW) == 0;
  };
  const std::vector<Case> cases = {
      {"as extracted", "100644", [](const std::string &, const std::string &) { return true; }, true},
      {"read-only", "100644", [&](const std::string &f, const std::string &) { return set_mode(f, 0444); }, true},
      {"set-id bits", "100755", [&](const std::string &f, const std::string &) { return set_mode(f, 06755); }, true},
      {"one byte differs", "100644", [&](const std::string &f, const std::string &) { return flip_byte(f, 1500); },
       false},
      {"big, as extracted", "100644", [](const std::string &, const std::string &) { return true; }, true, true},
      {"big, its last byte differs", "100644",
       [&](const std::string &f, const std::string &) { return flip_byte(f, 1); }, false, true},
      {"another size", "100600",
       [](const std::string &f, const std::string &) {
         std::ofstream(f, std::ios::binary | std::ios::app) << "+";
         return true;
       },
       false},
      {"a second link", "100644",
       [&](const std::string &f, const std::string &outside) {
         const std::string other = outside + "/linked";
         return link(f.c_str(), other.c_str()) == 0 && set_mode(other, 0600);
       },
       false},
      {"a symbolic link", "100644",
       [&](const std::string &f, const std::string &outside) {
         const std::string target = outside + "/target";
         std::filesystem::copy_file(f, target);
         std::filesystem::remove(f);
         std::filesystem::create_symlink(target, f);
         return set_mode(target, 0600) && old_times(target);
       },
       false},
      {"an extended attribute", "100644",
       [](const std::string &f, const std::string &) { return setxattr(f.c_str(), "user.note", "x", 1, 0) == 0; },
       false},
      // Only the superuser can give a file away.
      {"another owner", "100644",
       [&](const std::string &f, const std::string &) { return user == 0 && chown(f.c_str(), 65534, getegid()) == 0; },
       false},
      {"another group", "100644",
       [&](const std::string &f, const std::string &) { return user == 0 && chown(f.c_str(), 0, 65534) == 0; },
       false},
  };
  ScratchDir dir;
  std::vector<Member> members;
  std::string names;
  for (std::size_t i = 0; i < cases.size(); i++) {
    std::string data(cases[i].big ? 700000 + i : 3000 + i * 811, '\0');
    for (std::size_t k = 0; k < data.size(); k++) data[k] = static_cast<char>('a' + (k * 7 + i) % 26);
    members.push_back({"m" + std::to_string(i) + ".o", data, cases[i].mode});
    names += " " + members.back().name;
  }
  members.push_back({"fifo.o", "not for the fifo\n"});
  const std::string lib = dir.write("lib.a", hand_archive(members));

  for (const std::string key : {"x", "xo", "script"}) {
    ScratchDir fresh, work, outside;
    auto extract = [&](const ScratchDir &in) {
      if (key != "script") return kasten({key, lib}, in_dir(in));
      RunOptions o = in_dir(in);
      o.stdin_text = "OPEN " + lib + "\nEXTRACT" + names + " fifo.o\nEND\n";
      return kasten({"-M"}, o);
    };
    ASSERT_EQ(extract(fresh).status, 0) << key;
    ASSERT_EQ(kasten({"x", lib}, in_dir(work)).status, 0);
    std::filesystem::remove(work.file("fifo.o"));
    ASSERT_EQ(mkfifo(work.file("fifo.o").c_str(), 0600), 0);
    std::vector<bool> made;
    std::vector<ino_t> before;
    for (std::size_t i = 0; i < cases.size(); i++) {
      const std::string f = work.file(members[i].name);
      made.push_back(cases[i].prepare(f, outside.path()) && old_times(f));
      struct stat st;
      ASSERT_EQ(lstat(f.c_str(), &st), 0);
      before.push_back(st.st_ino);
    }
    const std::string link_bytes = read_bytes(outside.file("linked"));
    const std::time_t start = std::time(nullptr);

    RunResult r = extract(work);
    if (key != "script") EXPECT_EQ(r.status, 1) << key;
    EXPECT_EQ(r.err, prog("kasten") + ": fifo.o: not a regular file, not extracted\n") << key;
    EXPECT_TRUE(std::filesystem::is_fifo(work.file("fifo.o")));
    std::set<std::string> expected = {"fifo.o"};
    for (std::size_t i = 0; i < cases.size(); i++) {
      const std::string what = key + ", " + cases[i].what;
      const std::string &name = members[i].name;
      expected.insert(name);
      if (!made[i]) continue;
      struct stat got, want;
      ASSERT_EQ(lstat(work.file(name).c_str(), &got), 0) << what;
      ASSERT_EQ(stat(fresh.file(name).c_str(), &want), 0) << what;
      EXPECT_EQ(read_bytes(work.file(name)), members[i].data) << what;
      EXPECT_TRUE(S_ISREG(got.st_mode)) << what;
      EXPECT_EQ(got.st_mode & 07777, want.st_mode & 07777) << what;
      EXPECT_EQ(got.st_uid, want.st_uid) << what;
      EXPECT_EQ(got.st_gid, want.st_gid) << what;
      EXPECT_EQ(got.st_nlink, 1u) << what;
      EXPECT_EQ(llistxattr(work.file(name).c_str(), nullptr, 0), 0) << what;
      if (key == "xo") {
        EXPECT_EQ(got.st_mtime, 0) << what;
        EXPECT_EQ(got.st_atime, 0) << what;
      } else {
        EXPECT_GE(got.st_mtime, start) << what;
        EXPECT_GE(got.st_atime, start) << what;
      }
      EXPECT_EQ(got.st_ino == before[i], cases[i].kept) << what;
    }
    EXPECT_EQ(entries_of(work.path()), expected) << key;
    // What stood outside behind a link is as it was.
    struct stat st;
    ASSERT_EQ(stat(outside.file("linked").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << key;
    EXPECT_EQ(st.st_mtime, 1000) << key;
    EXPECT_EQ(read_bytes(outside.file("linked")), link_bytes) << key;
    ASSERT_EQ(stat(outside.file("target").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << key;
    EXPECT_EQ(st.st_mtime, 1000) << key;
  }
}

TEST(Kasten, SafeMemberNames) {
  struct Case {
    const char *name;
    bool safe;
  };
  const Case cases[] = {{"a.o", true},     {"..a", true},   {"a..b", true}, {"", false},     {".", false},
                        {"..", false},     {"/a.o", false}, {"../a", false}, {"d/a.o", false}, {"a/", false},
                        {"\\a.o", true}};
  for (const Case &c : cases) EXPECT_EQ(archiver_safe_member_name(c.name), c.safe) << c.name;
  EXPECT_FALSE(archiver_safe_member_name(nullptr));
}

TEST(Kasten, NoHalfWrittenArchiveTakesTheOldOnesPlace) {
  Objects o;
  const std::string lib = o.dir.file("lib.a");
  ASSERT_EQ(kasten({"rc", lib, o.alpha}).status, 0);
  const std::string good = read_bytes(lib);
  auto leftovers = [&] {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(o.dir.path())) {
      std::string n = e.path().filename().string();
      if (n.rfind("st", 0) == 0) names.push_back(n);
    }
    return names;
  };
  // A directory cannot become a member; the message names it, not the
  // archive.
  const std::string adir = o.dir.file("adir");
  std::filesystem::create_directories(adir);
  RunResult r = kasten({"r", lib, o.beta, adir});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(ended_cleanly(r));
  EXPECT_EQ(r.err, prog("kasten") + ": " + adir + ": Is a directory\n");
  EXPECT_EQ(read_bytes(lib), good);
  EXPECT_TRUE(leftovers().empty());
  // A file that cannot be opened stops the run before anything is written.
  RunResult missing = kasten({"r", lib, o.dir.file("missing.o")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, prog("kasten") + ": " + o.dir.file("missing.o") + ": No such file or directory\n");
  EXPECT_EQ(read_bytes(lib), good);
  EXPECT_TRUE(leftovers().empty());
  // A new archive that fails is not left behind either.
  RunResult fresh = kasten({"rc", o.dir.file("new.a"), o.beta, adir});
  EXPECT_EQ(fresh.status, 1);
  EXPECT_EQ(fresh.err, prog("kasten") + ": " + adir + ": Is a directory\n");
  EXPECT_FALSE(std::filesystem::exists(o.dir.file("new.a")));
  EXPECT_TRUE(leftovers().empty());

  // The archive keeps its permissions when it is rewritten; a new one gets
  // the umask's.
  chmod(lib.c_str(), 0640);
  ASSERT_EQ(kasten({"r", lib, o.beta}).status, 0);
  struct stat st;
  ASSERT_EQ(stat(lib.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_EQ(kasten({"r", o.dir.file("made.a"), o.beta}).status, 0);
  ASSERT_EQ(stat(o.dir.file("made.a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~process_umask());
}

// An interrupt or termination while an output is being made removes the
// temporary, the half-extracted member or the archive just created, and
// leaves what was there before as it was.
TEST(Kasten, SignalsLeaveNoTemporaries) {
  Objects o;
  struct Case {
    std::string what;
    std::string tool;
    std::vector<std::string> args;  // "LIB" stands for the archive
    const char *at;
    int signal;
    bool old_files;  // the run's directory holds an earlier extraction
  };
  const std::vector<Case> cases = {
      {"replace", "kasten", {"r", "LIB", o.beta}, "rename", SIGTERM, false},
      {"replace, early", "kasten", {"r", "LIB", o.beta}, "create", SIGINT, false},
      {"quick append", "kasten", {"q", "LIB", o.gamma}, "rename", SIGINT, false},
      {"new archive", "kasten", {"r", "new.a", o.alpha}, "create", SIGTERM, false},
      {"index", "tolby", {"LIB"}, "rename", SIGINT, false},
      {"extract", "kasten", {"x", "LIB"}, "create", SIGTERM, false},
      {"extract over old files", "kasten", {"x", "LIB"}, "rename", SIGINT, true},
  };
  for (const Case &c : cases) {
    ScratchDir work;
    const std::string lib = work.file("lib.a");
    ASSERT_EQ(kasten({"rc", lib, o.alpha, o.lng}).status, 0);
    const std::string bytes = read_bytes(lib);
    if (c.old_files) {
      work.write("alpha.o", "old alpha\n");
      work.write("a_rather_long_member_name.o", "old long\n");
    }
    const std::set<std::string> before = entries_of(work.path());
    std::vector<std::string> args = c.args;
    for (std::string &a : args)
      if (a == "LIB") a = lib;
    RunOptions opts = in_dir(work);
    opts.env.emplace_back("LD_PRELOAD", TESK_SIGNAL_AT_OUTPUT);
    opts.env.emplace_back("TESK_SIGNAL", std::to_string(c.signal));
    opts.env.emplace_back("TESK_SIGNAL_AT", c.at);
    RunResult r = c.tool == "tolby" ? tolby(args, opts) : kasten(args, opts);
    EXPECT_EQ(r.signal, c.signal) << c.what << ": " << r.err;
    EXPECT_EQ(entries_of(work.path()), before) << c.what;
    EXPECT_EQ(read_bytes(lib), bytes) << c.what;
    if (c.old_files) EXPECT_EQ(read_bytes(work.file("alpha.o")), "old alpha\n") << c.what;
  }
}

// An archive another process cuts short while the archiver copies its
// members out of the mapping is named as cut short, whichever way the bytes
// go (through a buffer or in one write from the mapping), and no temporary
// or half-written member stays.
TEST(Kasten, AnArchiveCutShortIsNamed) {
  Objects o;
  // The large member comes last: the small one's symbols are read whole
  // before the cut, the large one's bytes after it.
  const std::string large = o.dir.write("large.bin", std::string(1000000, 'l'));
  struct Case {
    std::string tool;
    std::vector<std::string> args;  // "LIB" stands for the archive
    std::set<std::string> made;     // what the run may leave in its directory
  };
  const std::vector<Case> cases = {
      {"kasten", {"r", "LIB", o.beta}, {}},
      {"kasten", {"q", "LIB", o.beta}, {}},
      {"kasten", {"d", "LIB", "alpha.o"}, {}},
      {"kasten", {"x", "LIB"}, {"alpha.o"}},
      {"tolby", {"LIB"}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tool + " " + c.args[0]);
    ScratchDir work;
    const std::string lib = work.file("lib.a");
    ASSERT_EQ(kasten({"rc", lib, o.alpha, large}).status, 0);
    std::set<std::string> after = entries_of(work.path());
    after.insert(c.made.begin(), c.made.end());
    std::vector<std::string> args = c.args;
    for (std::string &a : args)
      if (a == "LIB") a = lib;
    RunOptions opts = in_dir(work);
    opts.env.emplace_back("LD_PRELOAD", TESK_CUT_INPUT);
    opts.env.emplace_back("TESK_CUT_FILE", lib);
    opts.env.emplace_back("TESK_CUT_SIZE", "600000");
    opts.env.emplace_back("TESK_CUT_AT", "create");
    RunResult r = c.tool == "tolby" ? tolby(args, opts) : kasten(args, opts);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, prog(c.tool) + ": " + lib + ": file truncated while it was being read\n");
    EXPECT_EQ(entries_of(work.path()), after);
  }
}

// A FIFO, as the archive or as a file to add, is refused at once rather
// than waited on; one standing at a member's name is not replaced.
TEST(Kasten, FifosAreRefused) {
  Objects o;
  const std::string lib = o.dir.file("lib.a");
  ASSERT_EQ(kasten({"rc", lib, o.alpha}).status, 0);
  const std::string bytes = read_bytes(lib);
  const std::string fifo = o.dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string p = prog("kasten");
  const std::vector<std::vector<std::string>> runs = {
      {"r", fifo, o.beta}, {"t", fifo}, {"r", lib, fifo}, {"r", o.dir.file("new.a"), fifo}};
  for (const std::vector<std::string> &args : runs) {
    RunResult r = kasten(args);
    EXPECT_TRUE(ended_cleanly(r)) << args[1];
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, p + ": " + fifo + ": not a regular file\n");
  }
  RunResult index = tolby({fifo});
  EXPECT_TRUE(ended_cleanly(index));
  EXPECT_EQ(index.err, prog("tolby") + ": " + fifo + ": not a regular file\n");
  EXPECT_EQ(read_bytes(lib), bytes);
  EXPECT_FALSE(std::filesystem::exists(o.dir.file("new.a")));

  ScratchDir work;
  ASSERT_EQ(mkfifo(work.file("alpha.o").c_str(), 0600), 0);
  RunResult x = kasten({"x", lib}, in_dir(work));
  EXPECT_EQ(x.status, 1);
  EXPECT_EQ(x.err, p + ": alpha.o: not a regular file, not extracted\n");
  EXPECT_TRUE(std::filesystem::is_fifo(work.file("alpha.o")));
  EXPECT_EQ(entries_of(work.path()), (std::set<std::string>{"alpha.o"}));
}

// The members of an archive of short names, special members left out.
struct HeaderFields {
  std::string name;
  long long date;
  unsigned mode;
  std::string data;
  bool operator==(const HeaderFields &) const = default;
};

std::vector<HeaderFields> members_of(const std::string &bytes) {
  std::vector<HeaderFields> members;
  for (std::size_t at = 8; at + 60 <= bytes.size();) {
    const std::string name = bytes.substr(at, 16);
    const std::size_t size = std::stoul(bytes.substr(at + 48, 10));
    if (name[0] != '/')
      members.push_back({name.substr(0, name.find('/')), std::stoll(bytes.substr(at + 16, 12)),
                         static_cast<unsigned>(std::stoul(bytes.substr(at + 40, 8), nullptr, 8)),
                         bytes.substr(at + 60, size)});
    at += 60 + size + size % 2;
  }
  return members;
}

// A file's header gives the date, mode and size of the bytes that went in:
// the file's own as it was read, through a link those of the file it leads
// to, one member for each time it is named.  A file cut short once it was
// read goes in as it was read.  A socket is refused as a FIFO is.
TEST(Kasten, MembersAsTheirFilesWereRead) {
  Objects o;
  const std::string lib = o.dir.file("lib.a");
  const struct timespec early[2] = {{1000000000, 0}, {1000000000, 0}};
  const struct timespec later[2] = {{1200000000, 0}, {1200000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, o.alpha.c_str(), early, 0), 0);
  ASSERT_EQ(utimensat(AT_FDCWD, o.beta.c_str(), later, 0), 0);
  ASSERT_EQ(chmod(o.alpha.c_str(), 0600), 0);
  ASSERT_EQ(chmod(o.beta.c_str(), 0751), 0);
  const std::string link = o.dir.file("link.o");
  std::filesystem::create_symlink(o.beta, link);
  RunResult made = kasten({"rc", lib, o.alpha, link, o.alpha});
  ASSERT_EQ(made.status, 0) << made.err;
  const HeaderFields alpha{"alpha.o", 1000000000, 0100600, read_bytes(o.alpha)};
  const HeaderFields linked{"link.o", 1200000000, 0100751, read_bytes(o.beta)};
  EXPECT_EQ(members_of(read_bytes(lib)), (std::vector<HeaderFields>{alpha, linked, alpha}));

  const std::string gamma = read_bytes(o.gamma);
  struct stat st;
  ASSERT_EQ(stat(o.gamma.c_str(), &st), 0);
  RunOptions cut;
  cut.env.emplace_back("LD_PRELOAD", TESK_CUT_INPUT);
  cut.env.emplace_back("TESK_CUT_FILE", o.gamma);
  cut.env.emplace_back("TESK_CUT_SIZE", "100");
  cut.env.emplace_back("TESK_CUT_AT", "create");
  RunResult r = kasten({"r", lib, o.gamma}, cut);
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(std::filesystem::file_size(o.gamma), 100u);
  const std::vector<HeaderFields> members = members_of(read_bytes(lib));
  ASSERT_EQ(members.size(), 4u);
  EXPECT_EQ(members[3], (HeaderFields{"gamma.o", static_cast<long long>(st.st_mtime), st.st_mode, gamma}));
  EXPECT_EQ(names_in(llvm_ar({"t", lib})), (std::vector<std::string>{"alpha.o", "link.o", "alpha.o", "gamma.o"}));

  const std::string bytes = read_bytes(lib);
  const std::string socket_name = o.dir.file("socket.o");
  const int s = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_name.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_name.c_str(), socket_name.size() + 1);
  ASSERT_EQ(bind(s, reinterpret_cast<const struct sockaddr *>(&address), sizeof address), 0);
  RunResult refused = kasten({"r", lib, socket_name});
  close(s);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, prog("kasten") + ": " + socket_name + ": not a regular file\n");
  EXPECT_EQ(read_bytes(lib), bytes);
}

// Every file the archiver writes goes through the descriptor of the
// temporary it created exclusively: with a link swapped in whenever such a
// file is opened again by name, nothing reaches the link's target.
TEST(Kasten, OutputsAreWrittenThroughTheirOwnDescriptors) {
  Objects o;
  const std::string victim = o.dir.write("victim", "precious\n");
  RunOptions swapping = in_dir(o.dir);
  swapping.env.emplace_back("LD_PRELOAD", TESK_REOPEN_SWAP);
  swapping.env.emplace_back("TESK_SWAP_VICTIM", victim);

  // The stand-in for the other user does act on a reopened name.
  const std::string bait = o.dir.write("stAAAAAA", "bait\n");
  EXPECT_EQ(tesk_testing::run("/bin/cat", {bait}, swapping).out, "precious\n");
  std::filesystem::remove(bait);

  const std::string lib = o.dir.file("lib.a");
  const std::string made = o.dir.file("made.a");
  struct Case {
    std::string what;
    std::vector<std::string> args;
    std::string script;
  };
  const std::vector<Case> cases = {
      {"create", {"rc", lib, o.alpha}, ""},
      {"replace", {"r", lib, o.beta}, ""},
      {"index", {"s", lib}, ""},
      {"delete", {"d", lib, "beta.o"}, ""},
      {"extract", {"x", lib, "alpha.o"}, ""},
      {"script", {"-M"}, "CREATE " + made + "\nADDMOD " + o.gamma + "\nSAVE\nDIRECTORY " + made + " listing\nEND\n"},
  };
  for (const Case &c : cases) {
    RunOptions opts = swapping;
    opts.stdin_text = c.script;
    RunResult r = kasten(c.args, opts);
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
    EXPECT_FALSE(contains(r.err, "reopen-swap")) << c.what << ": " << r.err;
    EXPECT_EQ(read_bytes(victim), "precious\n") << c.what;
  }
  RunResult index = tolby({lib}, swapping);
  EXPECT_EQ(index.status, 0) << index.err;
  EXPECT_EQ(read_bytes(victim), "precious\n");
  EXPECT_EQ(names_in(llvm_ar({"t", lib})), (std::vector<std::string>{"alpha.o"}));
  EXPECT_EQ(names_in(llvm_ar({"t", made})), (std::vector<std::string>{"gamma.o"}));
  EXPECT_EQ(read_bytes(o.dir.file("listing")), "gamma.o\n");
  EXPECT_EQ(read_bytes(o.dir.file("alpha.o")), read_bytes(o.alpha));
}

// An archive reached through a symbolic link is updated where it lies; the
// link stays a link.  A link that leads nowhere is refused.
TEST(Kasten, ArchivesBehindSymbolicLinks) {
  Objects o;
  std::filesystem::create_directories(o.dir.file("real"));
  const std::string lib = o.dir.file("real/lib.a");
  const std::string link = o.dir.file("link.a");
  ASSERT_EQ(kasten({"rc", lib, o.alpha}).status, 0);
  std::filesystem::create_symlink("real/lib.a", link);
  chmod(lib.c_str(), 0640);
  auto still_a_link = [&] {
    return std::filesystem::is_symlink(link) && std::filesystem::read_symlink(link) == "real/lib.a";
  };

  RunResult r = kasten({"r", link, o.beta});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(still_a_link());
  EXPECT_EQ(names_in(llvm_ar({"t", lib})), (std::vector<std::string>{"alpha.o", "beta.o"}));
  struct stat st;
  ASSERT_EQ(stat(lib.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_EQ(kasten({"d", link, "alpha.o"}).status, 0);
  ASSERT_EQ(tolby({link}).status, 0);
  EXPECT_TRUE(still_a_link());
  EXPECT_EQ(names_in(llvm_ar({"t", lib})), (std::vector<std::string>{"beta.o"}));
  EXPECT_EQ(read_index(read_bytes(lib)).count("beta"), 1u);

  RunOptions script;
  script.stdin_text = "OPEN " + link + "\nADDMOD " + o.gamma + "\nSAVE\nEND\n";
  RunResult saved = kasten({"-M"}, script);
  EXPECT_EQ(saved.status, 0) << saved.err;
  EXPECT_TRUE(still_a_link());
  EXPECT_EQ(names_in(llvm_ar({"t", lib})), (std::vector<std::string>{"gamma.o", "beta.o"}));
  // No temporary file is left beside the link or the archive.
  for (const std::string &d : {o.dir.path(), o.dir.file("real")})
    for (const auto &e : std::filesystem::directory_iterator(d))
      EXPECT_NE(e.path().filename().string().rfind("st", 0), 0u) << e.path();

  // A dangling link: the archive it names is not created through it.
  const std::string dangling = o.dir.file("dangling.a");
  std::filesystem::create_symlink("real/nowhere.a", dangling);
  RunResult refused = kasten({"rc", dangling, o.alpha});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(ended_cleanly(refused));
  EXPECT_EQ(refused.err, prog("kasten") + ": " + dangling +
                            ": a symbolic link to no file; the archive is not created through it\n");
  EXPECT_FALSE(std::filesystem::exists(o.dir.file("real/nowhere.a")));
  EXPECT_TRUE(std::filesystem::is_symlink(dangling));
}

// Names that are not in the archive.  Listing, printing and extracting warn
// and still succeed; deleting what is not there deletes the rest, tells of
// it only when verbose and still succeeds; a move by a position member that
// is not there changes nothing.
TEST(Kasten, MissingMembersAndPositions) {
  Objects o;
  const std::string lib = o.dir.file("lib.a");
  const std::string p = prog("kasten");
  ASSERT_EQ(kasten({"rc", lib, o.alpha, o.beta, o.gamma}).status, 0);
  ScratchDir x;
  for (const char *key : {"t", "p", "x"}) {
    RunResult r = kasten({key, lib, "none.o"}, in_dir(x));
    EXPECT_EQ(r.status, 0) << key;
    EXPECT_EQ(r.err, "no entry none.o in archive\n") << key;
  }

  RunResult d = kasten({"d", lib, "none.o", "beta.o"});
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.out + d.err, "");
  EXPECT_EQ(names_in(kasten({"t", lib}).out), (std::vector<std::string>{"alpha.o", "gamma.o"}));
  const std::string bytes = read_bytes(lib);
  RunResult dv = kasten({"dv", lib, "none.o"});
  EXPECT_EQ(dv.status, 0);
  EXPECT_EQ(dv.out, "No member named `none.o'\n");
  EXPECT_EQ(dv.err, "");
  EXPECT_EQ(read_bytes(lib), bytes);

  for (const char *key : {"ma", "mb"}) {
    RunResult m = kasten({key, "none.o", lib, "alpha.o"});
    EXPECT_EQ(m.status, 1) << key;
    EXPECT_EQ(m.err, p + ": no entry none.o in archive " + lib + "!\n") << key;
    EXPECT_EQ(read_bytes(lib), bytes) << key;
  }
  // A position member named in any case is there.
  ASSERT_EQ(kasten({"ma", "GAMMA.O", lib, "alpha.o"}).status, 0);
  EXPECT_EQ(names_in(kasten({"t", lib}).out), (std::vector<std::string>{"gamma.o", "alpha.o"}));
}

TEST(Kasten, BadArchivesAndMissingOnes) {
  Objects o;
  const std::string p = prog("kasten");
  RunResult missing = kasten({"t", o.dir.file("none.a")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, p + ": " + o.dir.file("none.a") + ": No such file or directory\n");
  RunResult not_archive = kasten({"t", o.alpha});
  EXPECT_EQ(not_archive.status, 1);
  EXPECT_EQ(not_archive.err, p + ": " + o.alpha + ": File format not recognized\n");

  const std::string lib = o.dir.file("lib.a");
  ASSERT_EQ(kasten({"rc", lib, o.alpha, o.beta}).status, 0);
  std::string bytes = read_bytes(lib);
  for (std::size_t cut : {bytes.size() - 1, bytes.size() / 2, std::size_t(70)}) {
    const std::string cutname = o.dir.file("cut.a");
    write_bytes(cutname, bytes.substr(0, cut));
    ScratchDir x;
    for (const char *key : {"t", "x", "p"}) {
      RunResult r = kasten({key, cutname}, in_dir(x));
      EXPECT_TRUE(ended_cleanly(r)) << key << " " << cut;
      EXPECT_NE(r.status, 0) << key << " " << cut;
      EXPECT_TRUE(contains(r.err, cutname)) << r.err;
    }
    // No half-extracted member is left.
    for (const auto &e : std::filesystem::directory_iterator(x.path()))
      EXPECT_EQ(read_bytes(e.path().string()), read_bytes(o.dir.file(e.path().filename().string())))
          << e.path();
  }
}

TEST(Kasten, CommandLineAndUsage) {
  const std::string p = prog("kasten");
  const std::string usage =
      "Usage: " + p + " [emulation options] [-]{dmpqrstx}[abcfilNoPsSuvV] [member-name] [count] archive-file file...\n" +
      "       " + p + " -M [<mri-script]\n" +
      " commands:\n"
      "  d            - delete file(s) from the archive\n"
      "  m[ab]        - move file(s) in the archive\n"
      "  p            - print file(s) found in the archive\n"
      "  q[f]         - quick append file(s) to the archive\n"
      "  r[ab][f][u]  - replace existing or insert new file(s) into the archive\n"
      "  t            - display contents of archive\n"
      "  x[o]         - extract file(s) from the archive\n"
      " command specific modifiers:\n"
      "  [a]          - put file(s) after [member-name]\n"
      "  [b]          - put file(s) before [member-name] (same as [i])\n"
      "  [N]          - use instance [count] of name\n"
      "  [f]          - truncate inserted file names\n"
      "  [P]          - use full path names when matching\n"
      "  [o]          - preserve original dates\n"
      "  [u]          - only replace files that are newer than current archive contents\n"
      " generic modifiers:\n"
      "  [c]          - do not warn if the library had to be created\n"
      "  [s]          - create an archive index (cf. tolby)\n"
      "  [S]          - do not build a symbol table\n"
      "  [v]          - be verbose\n"
      "  [V]          - display the version number\n"
      " emulation options: \n"
      "  No emulation specific options\n";
  RunResult help = kasten({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TEXT(usage + "Report bugs to " TESK_BUG_REPORTS "\n", help.out);
  EXPECT_EQ(help.err, target_list_line("kasten"));
  for (const std::vector<std::string> &args : {std::vector<std::string>{}, std::vector<std::string>{"t"}}) {
    RunResult r = kasten(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TEXT(usage + target_list_line("kasten"), r.err);
  }
  RunResult illegal = kasten({"tZ", "x.a"});
  EXPECT_EQ(illegal.status, 1);
  EXPECT_EQ(illegal.err.rfind(p + ": illegal option -- Z\n" + "Usage: ", 0), 0u) << illegal.err;

  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"dt", "x.a"}, p + ": two different operation options specified\n"},
      {{"v", "x.a"}, p + ": no operation specified\n"},
      {{"tu", "x.a"}, p + ": `u' is only meaningful with the `r' option.\n"},
      {{"tN", "1", "x.a"}, p + ": `N' is only meaningful with the `x' and `d' options.\n"},
      {{"xN", "0", "x.a"}, p + ": Value for `N' must be positive.\n"},
      {{"xN", "many", "x.a"}, p + ": Value for `N' must be positive.\n"},
  };
  for (const Case &c : cases) {
    RunResult r = kasten(c.args);
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.err, c.err);
  }
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"--version"}, std::vector<std::string>{"V", "x.a"},
        std::vector<std::string>{"-tV", "x.a"}}) {
    RunResult r = kasten(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Zunt kasten ", 0), 0u) << r.out;
  }
  // The key may start with a dash; l and c are accepted.
  Objects o;
  ASSERT_EQ(kasten({"-rlc", o.dir.file("lib.a"), o.alpha}).status, 0);
  EXPECT_EQ(kasten({"-t", o.dir.file("lib.a")}).out, "alpha.o\n");
}

TEST(Tolby, IndexBuilder) {
  Objects o;
  const std::string p = prog("tolby");
  const std::string usage = "Usage: " + p +
                            " [options] archive\n"
                            " Generate an index to speed access to archives\n"
                            " The options are:\n"
                            "  -h --help                    Print this help message\n"
                            "  -V --version                 Print version information\n";
  RunResult none = tolby({});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, usage + target_list_line("tolby"));
  for (const char *h : {"-h", "-H"}) EXPECT_EQ(tolby({h}).err, none.err);
  RunResult help = tolby({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, usage + "Report bugs to " TESK_BUG_REPORTS "\n");
  for (const char *v : {"-V", "-v", "--version", "--verbose"}) {
    RunResult r = tolby({v});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Zunt tolby ", 0), 0u) << v;
  }

  // Archives without an index get one; each argument in turn.
  const std::string one = o.dir.file("one.a"), two = o.dir.file("two.a");
  ASSERT_EQ(kasten({"rS", one, o.alpha}).status, 0);
  ASSERT_EQ(kasten({"rS", two, o.beta}).status, 0);
  ASSERT_TRUE(read_index(read_bytes(one)).empty());
  RunResult r = tolby({one, two});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_index(read_bytes(one)).count("alpha"), 1u);
  EXPECT_EQ(read_index(read_bytes(two)).count("beta"), 1u);
  EXPECT_EQ(names_in(llvm_ar({"t", one})), (std::vector<std::string>{"alpha.o"}));
  // llvm-ar's archives too.
  const std::string theirs = o.dir.file("theirs.a");
  llvm_ar({"rcS", theirs, o.gamma});
  ASSERT_EQ(tolby({theirs}).status, 0);
  EXPECT_EQ(read_index(read_bytes(theirs)).count("gamma_"), 1u);

  // -t refreshes an index in place and needs one.
  const std::string before = read_bytes(one);
  RunResult touched = tolby({"-t", one});
  EXPECT_EQ(touched.status, 0) << touched.err;
  EXPECT_EQ(read_bytes(one), before);
  ASSERT_EQ(kasten({"rS", two, o.beta}).status, 0);
  RunResult nomap = tolby({"-t", two});
  EXPECT_EQ(nomap.status, 1);
  EXPECT_EQ(nomap.err, p + ": " + two + ": no archive map to update\n");

  RunResult missing = tolby({o.dir.file("none.a")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, p + ": " + o.dir.file("none.a") + ": No such file or directory\n");
  RunResult object = tolby({o.alpha});
  EXPECT_EQ(object.status, 1);
  EXPECT_EQ(object.err, p + ": " + o.alpha + ": File format not recognized\n");
}

}  // namespace
}  // namespace tools_test
