// Links of many small inputs named one by one, which the linker opens and
// reads ahead on a thread of its own: the output is the one their archive
// gives, and a refused output, a missing input or a script among them is
// met as a link opening them one after another meets it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kelm/tests/support/support.h"

namespace {

using kelm_test::link;
using kelm_test::Workdir;

constexpr int inputs = 100;

// Object K defines f_K and d_K and calls f_(K+1); the last call is met by
// the start object.
class ManyInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    start = dir.assemble("start", " .text\n .globl _start\n_start:\n jal f_0\n nop\n .globl f_" +
                                      std::to_string(inputs) + "\nf_" + std::to_string(inputs) + ":\n jr $31\n nop\n");
    for (int k = 0; k < inputs; k++) {
      const std::string n = std::to_string(k);
      objects.push_back(dir.assemble("o" + n, " .text\n .globl f_" + n + "\nf_" + n + ":\n jal f_" +
                                                   std::to_string(k + 1) + "\n nop\n .data\n .globl d_" + n + "\nd_" +
                                                   n + ": .word " + n + "\n"));
    }
  }
  std::vector<std::string> command_line(const std::string &output) const {
    std::vector<std::string> args{"-o", output, start};
    args.insert(args.end(), objects.begin(), objects.end());
    return args;
  }

  Workdir dir;
  std::string start;
  std::vector<std::string> objects;
};

TEST_F(ManyInputs, CommandLineLinksAsTheirArchive) {
  const std::string archive = dir.archive("all.a", objects);
  const auto named = link(dir, command_line(dir.file("named")));
  ASSERT_EQ(named.status, 0) << named.err;
  const auto whole = link(dir, {"-o", dir.file("whole"), start, "--whole-archive", archive});
  ASSERT_EQ(whole.status, 0) << whole.err;
  const std::string bytes = tesk_testing::read_file(dir.file("named"));
  EXPECT_FALSE(bytes.empty());
  EXPECT_EQ(bytes, tesk_testing::read_file(dir.file("whole")));
  // The objects' data lie in the order they were named.
  const kelm_test::Layout layout = kelm_test::read_layout(dir.file("named"));
  for (int k = 0; k + 1 < inputs; k++) {
    const std::string d = "d_" + std::to_string(k), next = "d_" + std::to_string(k + 1);
    ASSERT_TRUE(layout.symbols.count(d) && layout.symbols.count(next)) << d;
    EXPECT_LT(layout.symbols.at(d), layout.symbols.at(next)) << d;
  }
}

// The members of an archive taken whole are read on the link's threads a
// batch at a time.  What their reading says comes in the members' order and
// in the words of a link on one core; a member that is no object stops the
// link where it lies, with nothing said of the members after it.
TEST_F(ManyInputs, WholeArchiveReadOnThreadsAsOnOneCore) {
  for (int k : {3, 40, 41, 77}) kelm_test::break_relocations_link(objects[k]);
  const std::string notes = dir.write("notes.txt", "not an object\n");
  std::vector<std::string> with_notes(objects.begin(), objects.begin() + 60);
  with_notes.push_back(notes);
  with_notes.insert(with_notes.end(), objects.begin() + 60, objects.end());
  const std::string objects_only = dir.archive("all.a", objects), mixed = dir.archive("mixed.a", with_notes);
  auto said_of = [](int k) { return "(o" + std::to_string(k) + ".o): invalid link 60000 for reloc section"; };

  for (const std::string &archive : {objects_only, mixed}) {
    SCOPED_TRACE(archive);
    const auto [all, one] = kelm_test::link_on_all_and_one(
        dir, {start, "--noinhibit-exec", "--whole-archive", archive}, dir.file("all"), dir.file("one"));
    EXPECT_EQ(all.status, one.status);
    EXPECT_EQ(all.err, one.err);
    const bool stops = archive == mixed;
    const std::size_t stop = all.err.find("(notes.txt) in archive is not an object");
    EXPECT_EQ(all.status != 0, stops) << all.err;
    EXPECT_EQ(stop != std::string::npos, stops) << all.err;
    std::size_t last = 0;
    for (int k : {3, 40, 41, 77}) {
      const std::size_t at = all.err.find(said_of(k));
      if (stops && k > 60) {
        EXPECT_EQ(at, std::string::npos) << k << "\n" << all.err;
        continue;
      }
      ASSERT_NE(at, std::string::npos) << k << "\n" << all.err;
      EXPECT_GE(at, last) << k << "\n" << all.err;
      last = at;
    }
    if (stops) {
      EXPECT_GT(stop, last) << all.err;
      EXPECT_FALSE(kelm_test::file_exists(dir.file("all")));
    } else {
      EXPECT_TRUE(tesk_testing::read_file(dir.file("all")) == tesk_testing::read_file(dir.file("one")));
    }
  }
}

// START linked with ARCHIVE taken whole, on all cores and on one, which
// end alike and say the same.
kelm_test::OnAllAndOne link_whole_on_all_and_one(const Workdir &dir, const std::string &start,
                                                 const std::string &archive) {
  kelm_test::OnAllAndOne r = kelm_test::link_on_all_and_one(
      dir, {start, "--noinhibit-exec", "--whole-archive", archive}, dir.file("all"), dir.file("one"));
  EXPECT_EQ(r.all.status, r.one.status);
  EXPECT_EQ(r.all.err, r.one.err);
  return r;
}

// Each of SAID is in ERR, in their order.
void expect_said_in_order(const std::string &err, const std::vector<std::string> &said) {
  std::size_t last = 0;
  for (const std::string &words : said) {
    const std::size_t at = err.find(words);
    ASSERT_NE(at, std::string::npos) << words << "\n" << err;
    EXPECT_GE(at, last) << words;
    last = at;
  }
}

// Enough members for several batches on any number of threads: what is said
// of members in later batches comes after the earlier ones', and the
// output is the one-core link's.
TEST(ManyMembers, WholeArchiveInBatchesAsOnOneCore) {
  Workdir dir;
  const std::string start = dir.assemble("start", " .text\n .globl _start\n_start:\n jr $31\n nop\n");
  const std::string member = dir.assemble("member", " .text\nhere:\n jal here\n nop\n .data\n .word 1\n");
  const std::string bytes = tesk_testing::read_file(member);
  constexpr int members = 2600;
  const std::vector<int> broken = {7, 1500, 2590};
  std::vector<std::string> paths;
  for (int k = 0; k < members; k++) {
    paths.push_back(dir.write("m" + std::to_string(k) + ".o", bytes));
    if (std::find(broken.begin(), broken.end(), k) != broken.end()) kelm_test::break_relocations_link(paths.back());
  }
  const std::string archive = dir.archive("many.a", paths);
  const auto [all, one] = link_whole_on_all_and_one(dir, start, archive);
  std::vector<std::string> said;
  for (int k : broken) said.push_back("(m" + std::to_string(k) + ".o): invalid link 60000 for reloc section");
  expect_said_in_order(all.err, said);
  EXPECT_TRUE(tesk_testing::read_file(dir.file("all")) == tesk_testing::read_file(dir.file("one")));
  // Every member's word is in, each at its alignment.
  EXPECT_GE(kelm_test::read_layout(dir.file("all")).sections.at(".data").second, 4u * members);
}

// A member that is no object, or a member header that is none, in a later
// batch, which the link's threads open while the members before are taken:
// the link stops there as on one core, after what was said of the members
// before and with nothing of those after, and leaves no output.
TEST(ManyMembers, WholeArchiveStopsInALaterBatchAsOnOneCore) {
  Workdir dir;
  const std::string start = dir.assemble("start", " .text\n .globl _start\n_start:\n jr $31\n nop\n");
  const std::string bytes =
      tesk_testing::read_file(dir.assemble("member", " .text\nhere:\n jal here\n nop\n .data\n .word 1\n"));
  constexpr int members = 2600, stop = 1800;
  std::vector<std::string> paths;
  for (int k = 0; k < members; k++) {
    paths.push_back(dir.write("m" + std::to_string(k) + ".o", bytes));
    if (k == 1500 || k == 2590) kelm_test::break_relocations_link(paths.back());
  }
  std::vector<std::string> with_notes = paths;
  with_notes.insert(with_notes.begin() + stop, dir.write("notes.txt", "not an object\n"));
  const std::string mixed = dir.archive("mixed.a", with_notes);
  // The terminator of member STOP's header spoilt.
  std::string archive_bytes = tesk_testing::read_file(dir.archive("whole.a", paths));
  std::size_t at = 8;
  for (int k = 0; at + 60 <= archive_bytes.size(); k++) {
    const bool special = archive_bytes[at] == '/';
    if (!special && k == stop) {
      archive_bytes.replace(at + 58, 2, "XX");
      break;
    }
    if (special) k--;
    const std::size_t size = std::stoul(archive_bytes.substr(at + 48, 10));
    at += 60 + size + size % 2;
  }
  const std::string spoilt = dir.write("spoilt.a", archive_bytes);

  const std::pair<std::string, std::string> cases[] = {
      {mixed, "(notes.txt) in archive is not an object"},
      {spoilt, "spoilt.a: could not read symbols: Malformed archive"},
  };
  for (const auto &[archive, said] : cases) {
    SCOPED_TRACE(archive);
    const auto [all, one] = kelm_test::link_on_all_and_one(
        dir, {start, "--noinhibit-exec", "--whole-archive", archive}, dir.file("all"), dir.file("one"));
    EXPECT_NE(all.status, 0) << all.err;
    EXPECT_EQ(all.status, one.status);
    EXPECT_EQ(all.err, one.err);
    const std::size_t stopped = all.err.find(said);
    ASSERT_NE(stopped, std::string::npos) << all.err;
    const std::size_t before = all.err.find("(m1500.o): invalid link 60000 for reloc section");
    ASSERT_NE(before, std::string::npos) << all.err;
    EXPECT_LT(before, stopped);
    EXPECT_EQ(all.err.find("(m2590.o)"), std::string::npos) << all.err;
    EXPECT_FALSE(kelm_test::file_exists(dir.file("all")));
  }
}

// The final link of many members, each with local symbols (one in merged
// strings) that go out, and a few with calls nothing defines: the calls
// are reported in the members' order and in the words of a link on one
// core, and the output is the one-core link's.
TEST(ManyMembers, FinalLinkAsOnOneCore) {
  Workdir dir;
  const std::string start = dir.assemble("start", " .text\n .globl _start\n_start:\n jr $31\n nop\n");
  const std::string body =
      " .text\nhere:\n jal here\n nop\n lui $2, %hi(greeting)\n addiu $2, $2, %lo(greeting)\n"
      " .section .rodata.str1.1,\"aMS\",@progbits,1\ngreeting: .asciz \"hello\"\n .data\nword: .word 1\n";
  const std::string bytes = tesk_testing::read_file(dir.assemble("member", body));
  constexpr int members = 2600;
  const std::vector<int> calling = {7, 1500, 2590};
  std::vector<std::string> paths;
  for (int k = 0; k < members; k++) {
    const bool calls = std::find(calling.begin(), calling.end(), k) != calling.end();
    const std::string name = "m" + std::to_string(k);
    paths.push_back(calls ? dir.assemble(name, body + " .text\n jal missing_" + std::to_string(k) + "\n nop\n")
                          : dir.write(name + ".o", bytes));
  }
  const std::string archive = dir.archive("many.a", paths);
  const auto [all, one] = link_whole_on_all_and_one(dir, start, archive);
  std::vector<std::string> said;
  for (int k : calling) said.push_back("undefined reference to `missing_" + std::to_string(k) + "'");
  expect_said_in_order(all.err, said);
  const std::string out = tesk_testing::read_file(dir.file("all"));
  EXPECT_FALSE(out.empty());
  EXPECT_TRUE(out == tesk_testing::read_file(dir.file("one")));
  // Every member's locals are in the output's symbols.
  const std::string names = tesk_testing::run(tesk_testing::bin("mips-quilp"), {dir.file("all")}).out;
  std::size_t heres = 0;
  for (std::size_t at = names.find(" here\n"); at != std::string::npos; at = names.find(" here\n", at + 1)) heres++;
  EXPECT_EQ(heres, static_cast<std::size_t>(members));
}

TEST_F(ManyInputs, RefusalsAndErrorsAmongThem) {
  const std::string middle = objects[inputs / 2 + 20];
  const std::string before = tesk_testing::read_file(middle);

  // The output named as one of the inputs is refused; the input stays.
  const auto refused = link(dir, command_line(middle));
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find(middle), std::string::npos) << refused.err;
  EXPECT_EQ(tesk_testing::read_file(middle), before);

  // A missing input is named, and no output is left.
  std::vector<std::string> args = command_line(dir.file("missing.out"));
  args[3 + inputs / 2] = dir.file("gone.o");
  const auto missing = link(dir, args);
  EXPECT_NE(missing.status, 0);
  EXPECT_NE(missing.err.find("cannot open " + dir.file("gone.o")), std::string::npos) << missing.err;
  EXPECT_FALSE(kelm_test::file_exists(dir.file("missing.out")));

  // A script among them is read as one.
  args = command_line(dir.file("script.out"));
  args.insert(args.begin() + 3 + inputs / 2, dir.write("extra.ld", "extra = 0x1234;\n"));
  const auto script = link(dir, args);
  ASSERT_EQ(script.status, 0) << script.err;
  const kelm_test::Layout layout = kelm_test::read_layout(dir.file("script.out"));
  ASSERT_TRUE(layout.symbols.count("extra"));
  EXPECT_EQ(layout.symbols.at("extra"), 0x1234u);
}

// A description takes the sections it names in the inputs' order, each
// name after the names it follows in the description: a name every input
// has, and beside it names of a few kinds or names of each input's own
// (most of the link's names then, which the index sorts another way).
TEST(ManyInputSections, EachDescriptionTakesItsSectionsInTheInputsOrder) {
  for (bool own_names : {false, true}) {
    SCOPED_TRACE(own_names ? "a name of each input's own" : "names of a few kinds");
    Workdir dir;
    const std::string script = dir.write("order.ld",
                                         "SECTIONS {\n . = 0x10000;\n"
                                         " .text : { *(.text.late) *(.text.k*) *(.text.own*) *(.text) }\n"
                                         " .data : { *(.data) }\n}\n");
    std::vector<std::string> args{"-e", "f_0", "-T", script, "-o", dir.file("out")};
    for (int k = 0; k < inputs; k++) {
      const std::string n = std::to_string(k);
      const std::string own = own_names ? ".text.own" + n : ".text.own";
      args.push_back(dir.assemble(
          "o" + n, " .section .text.late,\"ax\"\n .globl l_" + n + "\nl_" + n + ": nop\n .section .text.k" +
                       std::to_string(k % 3) + ",\"ax\"\n .globl k_" + n + "\nk_" + n + ": nop\n .section " + own +
                       ",\"ax\"\n .globl o_" + n + "\no_" + n + ": nop\n .section " + own + ".2,\"ax\"\n nop\n" +
                       " .text\n .globl f_" + n + "\nf_" + n +
                       ": nop\n .data\n .globl d_" + n + "\nd_" + n + ": .word " + n + "\n"));
    }
    const auto linked = link(dir, args);
    ASSERT_EQ(linked.status, 0) << linked.err;
    const kelm_test::Layout layout = kelm_test::read_layout(dir.file("out"));
    std::vector<unsigned long> order;
    for (const char *prefix : {"l_", "k_", "o_", "f_"})
      for (int k = 0; k < inputs; k++) {
        const std::string name = prefix + std::to_string(k);
        ASSERT_TRUE(layout.symbols.count(name)) << name;
        order.push_back(layout.symbols.at(name));
      }
    // The kinds of .text.k* are one description: by input, not by name.
    for (std::size_t i = 0; i + 1 < order.size(); i++) ASSERT_LT(order[i], order[i + 1]) << i;
    for (int k = 0; k + 1 < inputs; k++)
      ASSERT_LT(layout.symbols.at("d_" + std::to_string(k)), layout.symbols.at("d_" + std::to_string(k + 1))) << k;
  }
}

}  // namespace
