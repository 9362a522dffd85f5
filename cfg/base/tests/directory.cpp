// The settings tree: lookups by path, the order of children, values and their
// conversions, copying, drawing, the XML dump and the stored form.
#include <gtest/gtest.h>

#include <sstream>

#include "cfg/base/directory.h"
#include "cfg/base/exception.h"

using cfg::Directory;

namespace {

// Walks the children through the tree's own iteration, so the string shows their stored order;
// every key is followed by a comma, the last one included.
std::string keys(Directory &d) {
  std::string out;
  for (auto &[k, c] : d) out += k + ",";
  return out;
}

std::string draw(const Directory &d) {
  std::ostringstream s;
  d.drawTree(&s);
  return s.str();
}

// Counts its deletions in a variable of the test, held by reference, which must therefore outlive
// every tree that owns an Obj.
struct Obj : cfg::Garbage {
  explicit Obj(int &count) : deleted(count) {}
  ~Obj() override { ++deleted; }
  int &deleted;
};

}  // namespace

TEST(Directory, PathAndKeyListLookups) {
  Directory root;
  Directory *b = root.findNode(true, "a/b");
  ASSERT_NE(nullptr, b);
  EXPECT_EQ("b", b->getKey());
  EXPECT_EQ(b, root.findNode(true, "a/b"));
  EXPECT_EQ(1u, root.size());
  // An empty path is the node itself, "/" is the root from wherever the lookup starts, and ".." at
  // the root stays there.
  EXPECT_EQ(&root, root.findNode(false, ""));
  EXPECT_EQ(&root, b->findNode(false, "/"));
  EXPECT_EQ(&root, root.findNode(false, ".."));
  // In braces the text is a literal key rather than a path, and no child is called "..".
  EXPECT_EQ(nullptr, root.findNode(false, {".."}));
  // From b, "." stays, ".." goes up to a, and "b/" comes back down; the trailing slash adds no
  // further step.
  EXPECT_EQ(b, b->findNode(false, "./../b/"));
  EXPECT_EQ(nullptr, root.findNode(false, "a/c"));

  Directory *x = root.findChild("x/y");
  EXPECT_EQ(nullptr, x);
  // With one argument the text is a path, so this makes x and then y below it, where findChild
  // above made nothing.
  Directory *xy = root.openChild("x/y");
  EXPECT_EQ(xy, root.findChild("x/y"));
  // The two-argument form takes each text as one whole key.
  EXPECT_EQ(nullptr, root.findChild("x/y", nullptr));
  Directory *whole = root.openChild("x/y", nullptr);
  EXPECT_EQ("x/y", whole->getKey());
  EXPECT_EQ(b, root.findChild("a", "b"));
  // As the first key, "/" restarts the lookup at the root, so b can find itself from below.
  EXPECT_EQ(b, b->findChild("/", "a", "b"));
  // The second argument is how many levels below the direct children are searched: b lies under a,
  // so 1 reaches it and 0 does not.
  EXPECT_EQ(b, root.findDescandant("b", 1));
  EXPECT_EQ(nullptr, root.findDescandant("b", 0));
}

TEST(Directory, ChildrenInByteOrderAndReplacement) {
  Directory root;
  root.addChild("ab");
  root.addChild("B");
  root.addChild("a");
  // Order is by byte value, not by insertion: "B" is 0x42 and sorts before "a", 0x61, and a prefix
  // comes before the longer key.
  EXPECT_EQ("B,a,ab,", keys(root));
  Directory *first = root.findChild("B");
  EXPECT_EQ("a", first->getNext()->getKey());
  EXPECT_EQ(nullptr, first->getPrev());
  *root.findNode(true, "a/deep") = 5L;
  root.addChild("a");  // replaces the old child and its subtree
  EXPECT_EQ(nullptr, root.findChild("a/deep"));
  // Renaming moves the child to its new sorted place: "a" stood before "ab", and as "c" it follows
  // it.
  EXPECT_TRUE(root.findChild("a")->changeKey("c"));
  EXPECT_EQ("B,ab,c,", keys(root));
  // The root has no parent to hold it under another key, so the rename is refused.
  EXPECT_FALSE(root.changeKey("z"));
  root.findChild("B")->erase();
  EXPECT_EQ("ab,c,", keys(root));
  // Erasing the root empties it, but the node itself stays usable.
  root.erase();
  EXPECT_EQ(0u, root.size());
}

TEST(Directory, StackNodesAreDetachedNotDeleted) {
  Directory root;
  Directory member;
  member.addChild("inner");
  // The tree links a node it did not allocate. Erasing it must only unhook it and drop its
  // children, since deleting an object on the stack would be undefined behaviour.
  root.addChild("m", &member);
  root.findChild("m")->erase();
  EXPECT_EQ(nullptr, member.getParent());
  EXPECT_EQ(0u, member.size());
  // A node as its own child would close a cycle, and a walk of the tree would not end.
  EXPECT_THROW(root.addChild("self", &root), cfg::Exception);
}

TEST(Directory, ValuesAndConversions) {
  Directory d;
  EXPECT_EQ("dflt", d.toString("dflt"));
  // An unset node has no integer to give, so the cast throws, while toString above falls back on
  // its argument.
  EXPECT_THROW((void)static_cast<long>(d), cfg::Exception);
  d = -5;
  EXPECT_EQ("-5", d.toString());
  d = reinterpret_cast<void *>(0x1f);
  EXPECT_EQ("0000001f", d.toString());
  d = 7;
  // For an integer node toPointer gives the address of the stored long, so writing through it
  // changes the node's value.
  long *p = static_cast<long *>(const_cast<void *>(d.toPointer()));
  *p = 9;
  EXPECT_EQ(9, d.toInteger());

  // Numbers follow the C prefixes: "010" is octal 8 and "0x1A" is 26. Text that gives no number,
  // "08" included, yields the default 99, while leading blanks and trailing text are tolerated, so
  // "  42x" is 42.
  struct Case {
    const char *text;
    long expected;
  } cases[] = {{"12", 12}, {"-12", -12}, {"010", 8}, {"0x1A", 26}, {"0", 0},
               {"", 99},   {"abc", 99},  {"08", 99}, {"-", 99},    {"  42x", 42}};
  for (const auto &c : cases) {
    d = std::string(c.text);
    EXPECT_EQ(c.expected, d.toInteger(99)) << c.text;
    d = c.text;  // CSTR
    EXPECT_EQ(c.expected, d.toInteger(99)) << c.text;
  }
  d = std::string("self");
  d = d.toString() + "!";
  EXPECT_EQ("self!", d.toString());
}

TEST(Directory, ObjectsAreDeletedExactlyOnce) {
  int deleted = 0;
  {
    Directory root;
    Directory *n = root.addChild("o");
    Obj *o = new Obj(deleted);
    *n = o;
    *n = o;  // the same object again: kept
    // Assigning the object a node already owns must not release it first, or the node would keep a
    // dangling pointer.
    EXPECT_EQ(0, deleted);
    // copy and dest die before root, being declared later. If either owned the object it would be
    // deleted more than once; the count after the block must be 1.
    Directory copy(*n);  // refers to it without owning it
    Directory dest;
    root.copyTo(&dest);
    EXPECT_EQ(Directory::OBJ, dest.findChild("o")->getType());
  }
  EXPECT_EQ(1, deleted);
  {
    Directory d;
    d = new Obj(deleted);
    // Overwriting the value deletes the owned object at once, and the node's own destruction adds
    // nothing, so the count rises from 1 to 2.
    d = 1;
  }
  EXPECT_EQ(2, deleted);
}

TEST(Directory, CopyTo) {
  Directory root;
  *root.findNode(true, "a/x") = 1;
  *root.findNode(true, "a") = std::string("va");
  *root.findNode(true, "b") = 2;
  Directory dest;
  *dest.addChild("b") = 99;
  // Depth 0 copies the direct children with their values but not what lies below them: a arrives
  // without x, and the 99 already in dest's b gives way to 2.
  root.copyTo(&dest, 0);
  EXPECT_EQ("va", dest.findChild("a")->toString());
  EXPECT_EQ(nullptr, dest.findChild("a/x"));
  EXPECT_EQ(2, dest.findChild("b")->toInteger());
  Directory deep;
  root.copyTo(&deep, 1);
  EXPECT_EQ(1, deep.findChild("a/x")->toInteger());
  // Copying into a descendant would make the source grow while it is being walked, so it is
  // refused.
  EXPECT_THROW(root.copyTo(root.findChild("a")), cfg::Exception);
  // Onto an ancestor: the node being copied is replaced by its own copy.
  Directory *a = root.findChild("a");
  *a->addChild("a") = 3;
  // The children of a go to the root: x arrives with 1, and the inner a with 3 takes the place of
  // the node being copied. The copy must not depend on the source after that, and the pointer a is
  // no longer usable.
  a->copyTo(&root, 0);
  EXPECT_EQ(3, root.findChild("a")->toInteger());
  EXPECT_EQ(1, root.findChild("x")->toInteger());
}

TEST(Directory, DrawTree) {
  Directory root;
  root.findNode(true, "a/x");
  root.findNode(true, "b");
  // The bar in front of x is there because a has a later sibling, b; under the last child that
  // column is blank.
  EXPECT_EQ("[/]\n +-[a]\n |  +-[x]\n +-[b]\n", draw(root));
  *root.findChild("b") = std::string("t");
  *root.findChild("a/x") = 4;
  *root.findChild("a") = "c";
  EXPECT_EQ("[/]\n +-[a] : CSTR[c]\n |  +-[x] : INT [4]\n +-[b] : STR [t]\n", draw(root));
}

TEST(Directory, XmlDumpEscapesEverything) {
  Directory root;
  *root.addChild("a") = 5;
  *root.addChild("q\"'<&>") = std::string("x\"y'z\x01\tw\xff");
  std::ostringstream s;
  root.StoreXML(&s);
  EXPECT_EQ(
      "<?xml version='1.0' encoding='UTF-8' ?>\n<?xml-stylesheet type='text/xsl' href='basic.xsl' ?>\n"
      "<node key=\"/\" type=''>\n<child>\n"
      "<node key=\"a\" type='INT'><value>5</value>\n</node>\n"
      "<node key=\"q&quot;&apos;&lt;&amp;&gt;\" type='STR'><value>x&quot;y&apos;z\xEF\xBF\xBD&#9;w\xEF\xBF\xBD</value>\n"
      "</node>\n</child>\n</node>\n",
      s.str());
}

TEST(Directory, StoreAndLoadRoundTrip) {
  Directory empty;
  std::ostringstream e;
  empty.Store(&e);
  // An empty node is three zero words of four bytes: type, length of the value and number of
  // children.
  EXPECT_EQ(std::string(12, '\0'), e.str());

  Directory root;
  *root.findNode(true, "a/b") = 7;
  *root.findNode(true, "a") = "cstr";
  *root.findNode(true, "s") = std::string("text");
  *root.findNode(true, "p") = reinterpret_cast<void *>(0x1234);
  std::stringstream s;
  root.Store(&s);
  Directory loaded;
  loaded.Load(&s);
  // Text is loaded as an owned string, so CSTR returns as STR. Both labels with their text are ten
  // characters long, and that is the one difference allowed between the drawings.
  EXPECT_EQ(draw(root).replace(draw(root).find("CSTR[cstr]"), 10, "STR [cstr]"), draw(loaded));
  EXPECT_EQ(Directory::STR, loaded.findChild("a")->getType());
  EXPECT_EQ(Directory::PTR, loaded.findChild("p")->getType());
}

TEST(Directory, LoadRejectsDataOutsideTheForm) {
  // Builds a stored word, lowest byte first. The cast to unsigned makes the shifts well defined
  // for negative numbers: -1 gives four bytes of 0xff.
  auto le = [](int v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((static_cast<unsigned>(v) >> (8 * i)) & 0xff);
    return s;
  };
  // Each level is a node without a value, its child count 1, the key length 1 and the key "k": 17
  // bytes, repeated 300 times.
  std::string nested;
  for (int i = 0; i < 300; ++i) nested += le(0) + le(0) + le(1) + le(1) + "k";
  const std::string cases[] = {
      "",                                         // nothing
      le(0) + le(0),                              // no count
      le(9) + le(0) + le(0),                      // unknown type
      le(3) + le(-1),                             // negative length
      le(3) + le(2000) + std::string(2000, 'x'),  // text too long
      le(3) + le(10) + "short",                   // truncated text
      le(0) + le(0) + le(-3),                     // negative count
      le(0) + le(0) + le(0x7fffffff),             // count far beyond the data
      le(5) + le(0x41414141) + le(1) + le(1),     // child key missing
      nested,                                     // nesting too deep
  };
  int n = 0;
  for (const std::string &c : cases) {
    std::istringstream in(c);
    // A fresh tree for each case, so what a failed load left behind cannot affect the next one.
    Directory d;
    EXPECT_THROW(d.Load(&in), cfg::Exception) << "case " << n;
    ++n;
  }
  // A stored OBJ comes back as a foreign word, never as an object.
  std::istringstream obj(le(5) + le(0x41414141) + le(0));
  Directory d;
  d.Load(&obj);
  // A stored address means nothing in another process. As a PTR the word is merely kept; as an OBJ
  // the node would try to delete it.
  EXPECT_EQ(Directory::PTR, d.getType());
}

TEST(Directory, FormatTemplates) {
  Directory root;
  *root.findNode(true, "object/x/port") = 80;
  *root.findNode(true, "sel") = std::string("x");
  *root.findNode(true, "p") = reinterpret_cast<void *>(0x10);
  // Inner references are resolved first, so $(sel) gives x and then object/x/port gives 80. A
  // default stays in force for later references in the same text: b has none of its own and takes
  // the x given for a. An unclosed reference is left as it stands.
  struct Case {
    const char *text;
    const char *expected;
  } cases[] = {
      {"port=$(object/x/port,none)", "port=80"},
      {"port=$(object/y/port,none)", "port=none"},
      {"$(object/$(sel)/port)", "80"},
      {"$(a,x) $(b)", "x x"},
      {"$(missing)", "(null)"},
      {"$$ and $@", "$ and /"},
      {"$(p)", "00000010"},
      {"cost $5", "cost $5"},
      {"open $(object", "open $(object"},
      {"end $", "end $"},
  };
  for (const auto &c : cases) EXPECT_EQ(c.expected, root.format(c.text)) << c.text;
  // The second argument 1 adds the 0x prefix to a pointer value.
  EXPECT_EQ("0x00000010", root.format("$(p)", 1));
  // $@ is the key of the node that formats, not its path.
  EXPECT_EQ("x", root.findChild("object/x")->format("$@"));
}
