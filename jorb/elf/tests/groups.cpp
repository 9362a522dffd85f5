// Section groups: members read into circular lists named by the group's
// signature, damaged group tables, and groups kept by a copy.
#include "jorb/elf/tests/copier.h"
#include "jorb/elf/tests/elf-builder.h"
#include "jorb/elf/tests/readobj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace elf_test;

namespace {

Bytes words(bool big, std::vector<std::uint32_t> w) {
  Out o{big, {}};
  for (std::uint32_t x : w) o.u32(x);
  return o.b;
}

// A COMDAT group at index 1 with members .text.f (2) and .data.f (3).
ElfFile comdat_file(bool big, std::vector<std::uint32_t> group_words) {
  ElfFile f;
  f.big = big;
  f.machine = EM_ARM;
  Sec group{".group", SHT_GROUP};
  group.data = words(big, std::move(group_words));
  group.link = 4;  // .symtab
  group.info = 1;  // the signature symbol
  group.align = 4;
  group.entsize = 4;
  f.add(group);
  Sec text{".text.f", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR | SHF_GROUP};
  text.data = Bytes(4, 0);
  f.add(text);
  Sec data{".data.f", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE | SHF_GROUP};
  data.data = Bytes(4, 0);
  f.add(data);
  f.add_symtab({{"f", 0, 4, STB_GLOBAL, STT_FUNC, 0, 2}}, 1);
  return f;
}

class Groups : public ::testing::Test {
 protected:
  void SetUp() override { use_generic_vectors(); }
  tesk_testing::ScratchDir dir;
};

TEST_F(Groups, ComdatMembersFormACircle) {
  for (bool big : {false, true}) {
    jorb *a = open_as(dir.write(big ? "b.o" : "l.o", as_string(comdat_file(big, {GRP_COMDAT, 2, 3}).bytes())));
    ASSERT_NE(a, nullptr);
    Closer close{a};
    asection *group = jorb_get_section_by_name(a, "f");  // named by its signature
    asection *text = jorb_get_section_by_name(a, ".text.f");
    asection *data = jorb_get_section_by_name(a, ".data.f");
    ASSERT_TRUE(group && text && data);
    EXPECT_EQ(group->flags & (SEC_GROUP | SEC_EXCLUDE | SEC_LINK_ONCE), SEC_GROUP | SEC_EXCLUDE | SEC_LINK_ONCE);
    EXPECT_STREQ(elf_group_name(text), "f");
    EXPECT_STREQ(elf_group_name(data), "f");
    EXPECT_EQ(elf_next_in_group(text), data);
    EXPECT_EQ(elf_next_in_group(data), text);
    EXPECT_EQ(elf_next_in_group(group), data);  // the member made last
    // Members of a group are not link-once on their own.
    EXPECT_EQ(text->flags & SEC_LINK_ONCE, 0u);

    jorb_elf_discard_group(a, group);
    EXPECT_EQ(text->output_section, &jorb_abs_section);
    EXPECT_EQ(data->output_section, &jorb_abs_section);
  }
}

TEST_F(Groups, DamagedGroupTables) {
  CollectMessages quiet;
  // Only the flag word: no groups at all, and the members say so.
  {
    ElfFile f = comdat_file(false, {GRP_COMDAT});
    jorb *a = open_as(dir.write("short.o", as_string(f.bytes())));
    ASSERT_NE(a, nullptr);
    Closer close{a};
    EXPECT_EQ(elf_tdata(a)->num_group, -1);
    EXPECT_EQ(elf_group_name(jorb_get_section_by_name(a, ".text.f")), nullptr);
    EXPECT_NE(messages().find("no group info for section .text.f"), std::string::npos) << messages();
  }
  // An entry past the section count is reported and taken as no section;
  // a long table on this 64-bit host stays within its own memory.
  messages().clear();
  {
    std::vector<std::uint32_t> w = {GRP_COMDAT, 2, 900, 3};
    for (int i = 0; i < 200; i++) w.push_back(0xffffffff);
    ElfFile f = comdat_file(false, w);
    jorb *a = open_as(dir.write("bad.o", as_string(f.bytes())));
    ASSERT_NE(a, nullptr);
    Closer close{a};
    EXPECT_NE(messages().find("invalid SHT_GROUP entry"), std::string::npos) << messages();
    asection *text = jorb_get_section_by_name(a, ".text.f");
    EXPECT_STREQ(elf_group_name(text), "f");
    EXPECT_EQ(elf_next_in_group(elf_next_in_group(text)), text);
  }
  // A signature symbol past the symbol table names nothing.
  {
    ElfFile f = comdat_file(false, {GRP_COMDAT, 2, 3});
    Bytes b = f.bytes();
    put_at(b, f.sh_info_at(1), 5000, 4, false);
    jorb *a = open_as(dir.write("sig.o", as_string(b)));
    ASSERT_NE(a, nullptr);
    Closer close{a};
    EXPECT_STREQ(elf_group_name(jorb_get_section_by_name(a, ".text.f")), "");
  }
}

struct RoGroup {
  std::string signature;
  unsigned type;
  std::vector<std::string> members;
};

// With `tables` false, relocation tables are left out of the lists (the
// library's own lists hold sections only).
std::vector<RoGroup> groups_of(const std::string &path, bool tables = true) {
  tesk_testing::RunResult r = tesk_testing::run(find_tool("llvm-readobj"), {"--section-groups", path});
  std::vector<RoGroup> out;
  auto root = parse_readobj(r.out);
  const Node *gs = root->child("Groups");
  if (gs == nullptr) return out;
  // Member lines carry no "Key:"; take them from the raw text per group.
  for (const Node *g : gs->all("Group")) out.push_back({g->field("Signature"), static_cast<unsigned>(paren_number(g->field("Type"))), {}});
  std::size_t k = 0;
  bool in_list = false;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    std::string t = trim(line);
    if (t.rfind("Section(s) in group", 0) == 0) {
      in_list = true;
      continue;
    }
    if (in_list && t == "]") {
      in_list = false;
      k++;
      continue;
    }
    if (in_list && k < out.size()) {
      std::string name = before_paren(t);
      if (tables || name.rfind(".rel", 0) != 0) out[k].members.push_back(name);
    }
  }
  return out;
}

// A table that lists its members but not their relocation tables, as a
// group sized by its members alone was: a copy grows it to list them.
TEST_F(Groups, ACopyListsTheRelocationTablesOfMembers) {
  ASSERT_FALSE(find_tool("llvm-readobj").empty()) << "llvm-readobj is missing (scripts/deps.sh installs it)";
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big" : "little");
    ElfFile f = comdat_file(big, {GRP_COMDAT, 2, 3});
    f.add_relocs(".rel.text.f", false, 4, 2, {{0, 1, 2}});
    std::string in = dir.write("members-only.o", as_string(f.bytes()));
    std::string out = dir.file("copy.o");
    CopyResult r = copy_through_api(in, out);
    ASSERT_TRUE(r.ok) << r.error;
    std::vector<RoGroup> g = groups_of(out);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].signature, "f");
    EXPECT_EQ(g[0].members, (std::vector<std::string>{".text.f", ".rel.text.f", ".data.f"}));
  }
}

TEST_F(Groups, RealGroupsReadAndCopied) {
  ASSERT_FALSE(find_tool("llvm-readobj").empty()) << "llvm-readobj is missing (scripts/deps.sh installs it)";
  std::string src = dir.write("g.cpp", R"(
extern int ext(int);
template <class T> T twice(T x) { return ext(x) + x; }
inline int counter() { static int n = 0; return ++n; }
struct S { virtual int f() { return 1; } };
int use(int a) { S s; return twice(a) + counter() + s.f(); }
)");
  for (const char *target : {"i386-elf", "mipsel-elf", ""}) {
    SCOPED_TRACE(*target ? target : "host");
    std::string obj = dir.file(std::string("g-") + target + ".o");
    std::string why;
    ASSERT_TRUE(compile(target, src, obj, {"-O0"}, &why)) << why;
    std::vector<RoGroup> expected = groups_of(obj, false);
    ASSERT_FALSE(expected.empty());

    jorb *a = open_as(obj);
    ASSERT_NE(a, nullptr);
    Closer close{a};
    std::size_t seen = 0;
    for (asection *s = a->sections; s; s = s->next) {
      if ((s->flags & SEC_GROUP) == 0) continue;
      const RoGroup &g = expected.at(seen++);
      EXPECT_EQ(s->name, g.signature);
      EXPECT_EQ((s->flags & SEC_LINK_ONCE) != 0, (g.type & GRP_COMDAT) != 0);
      // Walk the circle from the first member in the file's order.
      std::vector<std::string> members;
      asection *first = nullptr;
      for (asection *m = a->sections; m; m = m->next)
        if (elf_group_name(m) != nullptr && g.signature == elf_group_name(m) && (m->flags & SEC_GROUP) == 0) {
          first = m;
          break;
        }
      ASSERT_NE(first, nullptr);
      asection *m = first;
      do {
        members.push_back(m->name);
        m = elf_next_in_group(m);
      } while (m != first && members.size() < 100);
      std::sort(members.begin(), members.end());
      std::vector<std::string> want = g.members;
      std::sort(want.begin(), want.end());
      EXPECT_EQ(members, want);
    }
    EXPECT_EQ(seen, expected.size());

    // A copy keeps every group with its signature, kind and members, the
    // members' relocation tables included.
    expected = groups_of(obj);
    std::string copy = dir.file(std::string("copy-") + target + ".o");
    CopyResult r = copy_through_api(obj, copy);
    ASSERT_TRUE(r.ok) << r.error;
    std::vector<RoGroup> copied = groups_of(copy);
    ASSERT_EQ(copied.size(), expected.size());
    for (std::size_t i = 0; i < copied.size(); i++) {
      EXPECT_EQ(copied[i].signature, expected[i].signature);
      EXPECT_EQ(copied[i].type, expected[i].type);
      EXPECT_EQ(copied[i].members, expected[i].members);
    }
  }
}

}  // namespace
