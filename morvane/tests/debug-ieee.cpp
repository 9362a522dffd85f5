// IEEE-695 debugging records: hand-made record streams through the reader
// and the printer, the reader's messages on malformed streams, the
// writer's records for stores read from stabs, and round trips of records
// through the reader and the writer.
#include <cstring>

#include "jorb/jorb.h"
#include "morvane/tests/debug-support.h"
#include "morvane/tools.h"
#include "testing/run.h"

namespace {

using namespace debug_test;

// A record stream built from raw bytes, numbers and names.
struct Bytes {
  // The stream so far. Each method below appends to it and returns the same object, so a stream
  // reads as one chain in record order. Nothing checks that the records fit together, which lets
  // the malformed cases use the same builder.
  std::string b;
  Bytes &raw(std::initializer_list<int> bytes) {
    for (int x : bytes) b += static_cast<char>(x);
    return *this;
  }
  // Numbers up to 0x7f are a single byte. Larger ones are 0x80 plus the count of value bytes, then
  // the value with its high byte first: 0x100 becomes 82 01 00 and 0x7fffffff becomes 84 7f ff ff
  // ff. Leading zero bytes are not written, so the byte comparisons with the writer rest on this
  // shortest form.
  Bytes &num(std::uint64_t v) {
    if (v <= 0x7f) return raw({static_cast<int>(v)});
    int n = 0;
    for (std::uint64_t t = v; t != 0; t >>= 8) n++;
    raw({0x80 + n});
    for (int i = n - 1; i >= 0; i--) raw({static_cast<int>((v >> (8 * i)) & 0xff)});
    return *this;
  }
  // A length up to 0x7f is one byte, up to 0xff it is 0xde and one byte, and above that 0xdf and
  // two bytes, high one first. S must not be longer than 0xffff, as raw() would cut the upper bits
  // of the length.
  Bytes &name(const std::string &s) {
    if (s.size() <= 0x7f)
      raw({static_cast<int>(s.size())});
    else if (s.size() <= 0xff)
      raw({0xde, static_cast<int>(s.size())});
    else
      raw({0xdf, static_cast<int>(s.size() >> 8), static_cast<int>(s.size() & 0xff)});
    b += s;
    return *this;
  }
  Bytes &nn(int index, const std::string &s) { return raw({0xf0}).num(index).name(s); }
  // Opens a type record but does not finish it: the fields that belong to CODE follow as chained
  // num() and name() calls. The codes are letters below 0x80, so num() writes each as one byte.
  Bytes &ty(int index, int name_index, int code) { return raw({0xf2}).num(index).raw({0xce}).num(name_index).num(code); }
  // Some codes take more fields after this, such as the register number in code 2 or the offset in
  // code 1. The caller chains those; an address comes in a separate asn() instead.
  Bytes &atn(int name_index, int type, int code) { return raw({0xf1, 0xce}).num(name_index).num(type).num(code); }
  Bytes &asn(int name_index, std::uint64_t value) { return raw({0xe2, 0xce}).num(name_index).num(value); }
  // An attribute of type 0 and code 65 that carries a string. The C++ records use it for their
  // names and asn() for their numbers and letters.
  Bytes &atn65(int name_index, const std::string &s) { return raw({0xf1, 0xce}).num(name_index).num(0).num(65).name(s); }
  // The zero between kind and name stands in the writer's blocks too, as WriterRecords compares
  // whole streams built with this helper.
  Bytes &bb(int kind, const std::string &s) { return raw({0xf8, kind}).num(0).name(s); }
  // Ends the innermost open block. For kinds 4, 6 and 11 a number must be chained after it: the
  // address of the last byte in the first two, the length of the range in the last.
  Bytes &be() { return raw({0xf9}); }
};

// The printed store read from BYTES, or "<read failed>"; messages in ERR.
std::string ieee_text(const std::string &bytes, std::string *err = nullptr) {
  debug_store *store = debug_create();
  bool ok;
  {
    // The capture covers the reader alone and ends with this scope, before print() runs, so ERR
    // holds nothing from the printer.
    CaptureStderr capture;
    ok = ieee_parse_debug_records(store, nullptr, reinterpret_cast<const jorb_byte *>(bytes.data()), bytes.size());
    if (err != nullptr) *err = capture.finish();
  }
  // The text is copied out here because the store is destroyed on the next line, whether or not
  // the reading succeeded.
  std::string out = ok ? print(store) : "<read failed>";
  debug_destroy(store);
  return out;
}

// The records the writer makes for STORE, or "<write failed>" when it returns null. A null OUTPUT
// means that there are no sections to describe.
std::string written(debug_store *store, jorb *output = nullptr, std::string *err = nullptr) {
  jorb_size_type n;
  jorb_byte *bytes;
  {
    CaptureStderr capture;
    bytes = debug_write_ieee_bytes(output, store, &n);
    if (err != nullptr) *err = capture.finish();
  }
  if (bytes == nullptr) return "<write failed>";
  // Built from pointer and length, since the records contain zero bytes that would end a C string
  // early. The buffer belongs to the caller and came from malloc, hence the free below.
  std::string out(reinterpret_cast<const char *>(bytes), n);
  std::free(bytes);
  return out;
}

std::string hex(const std::string &s) {
  std::string out;
  char t[4];
  // Taking the bytes as unsigned char keeps 0xf0 from being sign-extended to fffffff0, which would
  // not fit the four chars of t: two digits, a space and the terminator.
  for (unsigned char c : s) {
    std::snprintf(t, sizeof t, "%02x ", c);
    out += t;
  }
  return out;
}

// Finds PIECE at any offset, not just at a record boundary. A piece therefore has to be long
// enough to be distinctive.
bool holds(const std::string &bytes, const Bytes &piece) { return bytes.find(piece.b) != std::string::npos; }

// Name indices start at 32 and type indices at 256; type numbers below that are builtins, such as
// 16 for int. A builtin needs no record: its typedef is printed where it is first used, as
// "typedef int32 int" ahead of struct pt.
TEST(DebugIeee, ReadsAHandMadeUnit) {
  Bytes b;
  // The type block. Type 257 is a 3-bit unsigned field, so the offset 4 of member "bits" counts
  // bits; for ordinary members it counts bytes. The unnamed enumerator with value 9 leaves no
  // trace in the output. "later" names type 264 before that is defined, so the reader has to hold
  // the reference open until the 'n' record fills it.
  b.bb(1, "m")
      .nn(33, "").ty(257, 33, 'g').num(0).num(3)
      .nn(32, "pt").ty(256, 32, 'S').num(8).name("x").num(16).num(0).name("bits").num(257).num(4)
      .nn(34, "col").ty(258, 34, 'N').name("A").num(0).name("").num(9).name("C").num(5)
      .nn(35, "").ty(259, 35, 'Z').num(16).num(4)
      .nn(36, "word").ty(260, 36, 'T').num(7)
      .nn(37, "f").ty(261, 37, 'x').num(0x40).num(0).num(0).num(16).num(1).num(38).num(0)
      .nn(38, "").ty(262, 38, 'P').num(19)
      .nn(39, "later").ty(263, 39, 'T').num(264)
      .nn(40, "").ty(264, 40, 'n').num(1).num(6)
      .be();
  // The scope block. Attribute code 8 gives a global, 3 a static, 2 a register and 1 a local
  // variable. Block ends hold the address of the last byte, and the printer shows the one after
  // it: 0x10f is printed as 0x110 and 0x11f as 0x120.
  b.bb(3, "m")
      .nn(41, "g").atn(41, 256, 8).asn(41, 0x1000)
      .nn(42, "s").atn(42, 259, 3).asn(42, 0x2000)
      .bb(4, "f").num(0).num(261).num(0x100)
      .nn(43, "r").atn(43, 263, 2).num(4)
      .bb(6, "").num(0).num(0).num(0x104)
      .nn(44, "l").atn(44, 260, 1).num(8)
      .nn(45, "ls").atn(45, 16, 3).asn(45, 0x3000)
      .be().num(0x10f)
      .be().num(0x11f)
      .be();
  b.bb(5, "m.c").nn(46, "").atn(46, 0, 7).num(3).num(0).asn(46, 0x100)
      .bb(5, "h.h").nn(47, "").atn(47, 0, 7).num(9).num(0).asn(47, 0x104).be()
      .nn(48, "").atn(48, 0, 7).num(4).num(0).asn(48, 0x108).be();
  // The module block with one address range. Nothing of it is printed, but it must be read to its
  // end for the stream to count as well formed.
  b.bb(10, "m").name("").num(0).name("Zunt tansel").bb(11, "").num(1).num(1).num(0x100).be().num(0x20).be();
  std::string err;
  EXPECT_EQ(ieee_text(b.b, &err),
            "m:\n"
            "typedef int32 int;\n"
            "struct pt { /* size 8 id 1 */\n"
            "  int x; /* bitpos 0x0000000000000000 */\n"
            "  uint32 bits; /* bitsize 0x0000000000000003, bitpos 0x0000000000000004 */\n"
            "};\n"
            "enum col { A, C = 0x0000000000000005 };\n"
            "typedef uint32 unsigned long;\n"
            "typedef unsigned long word;\n"
            "typedef int32 signed long;\n"
            "typedef int8 char;\n"
            "typedef signed long const later;\n"
            "struct pt /* id 1 */ g /* 0x0000000000001000 */;\n"
            "static int s[0x0000000000000004] /* 0x0000000000002000 */;\n"
            "int f ()\n"
            "{ /* 0x0000000000000100 */\n"
            "  register later r /* 0x0000000000000004 */;\n"
            "  /* file m.c line 3 addr 0x0000000000000100 */\n"
            "  { /* 0x0000000000000104 */\n"
            "    word l /* 0x0000000000000008 */;\n"
            "    static int ls /* 0x0000000000003000 */;\n"
            "    /* file h.h line 9 addr 0x0000000000000104 */\n"
            "    /* file m.c line 4 addr 0x0000000000000108 */\n"
            "  } /* 0x0000000000000110 */\n"
            "} /* 0x0000000000000120 */\n"
            " m.c:\n"
            " h.h:\n");
  EXPECT_EQ(err, "");
}

TEST(DebugIeee, NumbersNamesAndExpressions) {
  // 0x80 alone is 0; an expression can add and subtract; the variable's
  // address is 5 - 3.
  Bytes b;
  // Operands are pushed and an operator takes the top two: 5, 3 and 0xa6 leave 5 - 3 = 2. For z on
  // the next line, 0x80 is a number with no value bytes, so 0, 2 and 0xa5 leave 2 as well.
  b.bb(1, "m").be().bb(3, "m").nn(32, "a").atn(32, 16, 8).raw({0xe2, 0xce, 32, 0x05, 0x03, 0xa6, 0x90});
  b.nn(33, "z").atn(33, 16, 8).raw({0xe2, 0xce, 33, 0x80, 0x02, 0xa5, 0x90}).be();
  EXPECT_EQ(ieee_text(b.b),
            "m:\n"
            "typedef int32 int;\n"
            "int a /* 0x0000000000000002 */;\n"
            "int z /* 0x0000000000000002 */;\n");
  // An empty stream is a success with nothing to print, not a failed reading.
  EXPECT_EQ(ieee_text(""), "");
}

// A message gives the offset where the reader objected and, in brackets, the byte or value
// concerned. The offsets depend on the exact length of the records before them, so changing a name
// in a case moves its number.
TEST(DebugIeee, ReaderMessages) {
  struct Case {
    Bytes bytes;
    const char *message;
  };
  // Opens a scope block and leaves it open. It is 11 bytes long, so what follows starts at 0xb:
  // the name record for "a" fills 0xb to 0xe, its attribute 0xf to 0x13, and an expression after
  // e2 ce 20 begins at 0x17. The deduced return type is a value, so callers get a copy and not a
  // reference to the dead temporary.
  auto unit = [] { return Bytes().bb(1, "m").be().bb(3, "m"); };
  // In the overflow case the value 1 is at 0x17 and 11 at 0x21, so ten operands fit and the
  // eleventh does not. A mismatch is reported at the start of its expression instead. For the two
  // huge indices the bracketed 0x84 is the length byte of the encoded number, not the index
  // itself.
  std::vector<Case> cases = {
      {Bytes().raw({0x05}), "debugging records: 0x0: unexpected number (0x5)\n"},
      {Bytes().raw({0xf1, 0x01}), "debugging records: 0x0: unexpected record type (0xf1)\n"},
      {Bytes().raw({0xf0, 0x8a}), "debugging records: 0x1: invalid number (0x8a)\n"},
      {Bytes().raw({0xf0, 0x20, 0xe0}), "debugging records: 0x2: invalid string length (0xe0)\n"},
      {Bytes().raw({0xf0, 0x20, 0x05, 'a'}), "debugging records: unexpected end of debugging information\n"},
      {Bytes().raw({0xf0, 0x05}).name("x"), "debugging records: 0x1: illegal variable index (0x5)\n"},
      {Bytes().bb(7, ""), "debugging records: 0x1: unknown BB type (0x7)\n"},
      {Bytes().be(), "debugging records: 0x1: stack underflow (0x0)\n"},
      {Bytes().bb(3, "m"), "debugging records: blocks left on stack at end\n"},
      {unit().nn(32, "a").atn(32, 16, 8).raw({0xe2, 0xce, 32, 0x05, 0xa5, 0x90}),
       "debugging records: 0x18: expression stack underflow (0xa5)\n"},
      {unit().nn(32, "a").atn(32, 16, 8).raw({0xe2, 0xce, 32, 0x05, 0x03}).be(),
       "debugging records: 0x17: expression stack mismatch (0x5)\n"},
      {unit().nn(32, "a").atn(32, 16, 8).raw({0xe2, 0xce, 32, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}),
       "debugging records: 0x21: expression stack overflow (0xb)\n"},
      {unit().nn(32, "a").atn(32, 16, 8).raw({0xe2, 0xce, 32, 0xd2, 0x03}),
       "debugging records: 0x17: unknown section (0xd2)\n"},
      {unit().atn(40, 16, 1).num(4), "debugging records: 0xd: undefined variable in ATN (0x28)\n"},
      {unit().nn(32, "a").atn(32, 16, 99), "debugging records: 0x13: unknown ATN type (0x63)\n"},
      {unit().nn(32, "a").atn(32, 25, 1), "debugging records: 0x12: BCD float type not supported (0x19)\n"},
      {unit().nn(32, "a").atn(32, 30, 1), "debugging records: 0x12: unknown builtin type (0x1e)\n"},
      {Bytes().nn(32, "t").ty(5, 32, 'V'), "debugging records: 0x5: illegal type index (0x5)\n"},
      {Bytes().nn(32, "t").ty(256, 33, 'V'), "debugging records: 0x9: undefined variable in TY (0x21)\n"},
      {Bytes().nn(32, "t").ty(256, 32, 'q'), "debugging records: 0xa: unknown TY code (0x71)\n"},
      {Bytes().nn(32, "t").ty(256, 32, 'f'), "debugging records: 0xa: Pascal file name not supported (0x66)\n"},
      {Bytes().bb(1, "m").nn(32, "t").ty(256, 32, 'n').num(3).num(16), "debugging records: 0xf: unsupported qualifier (0x6e)\n"},
      // Indices far beyond what the part could define are refused before
      // the tables grow.
      {Bytes().nn(32, "t").ty(0x7fffffff, 32, 'V'), "debugging records: 0x5: illegal type index (0x84)\n"},
      {Bytes().raw({0xf0}).num(0x40000000).name("x"), "debugging records: 0x1: illegal variable index (0x84)\n"},
  };
  // Seventeen blocks, none of them closed. The nesting limit has to stop the reader first, or the
  // message would be the one about blocks left at the end.
  Bytes deep;
  for (int i = 0; i < 17; i++) deep.bb(3, "m");
  cases.push_back({deep, "debugging records: stack overflow\n"});
  for (const Case &c : cases) {
    std::string err;
    EXPECT_EQ(ieee_text(c.bytes.b, &err), "<read failed>") << c.message;
    // Compared whole, so a second message after the first would fail the case too. The hex dump
    // helps to count to the offset.
    EXPECT_EQ(err, c.message) << hex(c.bytes.b);
  }
  // Unsupported attributes are reported and the reading goes on.
  std::string err;
  // The unit is closed here, unlike in the failing cases, because the reading has to reach its end
  // without another complaint.
  EXPECT_EQ(ieee_text(unit().atn(0, 0, 11).be().b, &err), "m:\n");
  EXPECT_EQ(err, "debugging records: 0xf: unsupported ATN11 (0xb)\n");
}

TEST(DebugIeee, ForwardTypesAndCxxRecords) {
  // A struct used before its TY record; a C++ class record turns it into a
  // class with a base, a member, a virtual method and its own vtable
  // pointer; a reference record turns a pointer variable into a reference.
  Bytes b;
  // "use" refers to type 262 two records ahead of its definition. D is 12 bytes: the base B at
  // byte 0, d at 4 and p at 8, which print as bit positions 0x20 and 0x40. At this point the base
  // is still a plain member called "_b$B".
  b.bb(1, "m")
      .nn(32, "use").ty(256, 32, 'T').num(262)
      .nn(33, "B").ty(257, 33, 'S').num(4).name("bx").num(16).num(0)
      .nn(34, "D").ty(262, 34, 'S').num(12).name("_b$B").num(257).num(0).name("d").num(16).num(4)
      .name("p").num(48).num(8)
      .nn(35, "get").ty(263, 35, 'x').num(0x41).num(0).num(0).num(16).num(0).num(0)
      .be();
  // The number after 80 counts the asn and atn65 records that belong to the entry and must be kept
  // in step with them. For D they are 3 for the class, 5 for the base, 4 for each of the two
  // members and 6 for the method, 22 in all; the reference record for ip has 3. B has no such
  // entry and so stays a struct.
  b.bb(3, "m")
      .nn(36, "ip").atn(36, 48, 1).num(4)
      .bb(6, "__XRYCPP").num(0).num(0).num(0xff)
      .nn(37, "").atn(37, 0, 62).num(80).num(22)
      .asn(37, 'T').asn(37, 'o').atn65(37, "D")
      .asn(37, 'b').asn(37, 0).atn65(37, "B").asn(37, 0).atn65(37, "_b$B")
      .asn(37, 'd').asn(37, 1).atn65(37, "d").atn65(37, "d")
      .asn(37, 'd').asn(37, 0).atn65(37, "p").atn65(37, "p")
      .asn(37, 'v').asn(37, 0x20).atn65(37, "get").atn65(37, "get").asn(37, 2).asn(37, 0)
      .nn(38, "").atn(38, 0, 62).num(80).num(3).asn(38, 'R').asn(38, 2).atn65(38, "ip")
      .be().num(0xff)
      .be();
  std::string err;
  std::string out = ieee_text(b.b, &err);
  EXPECT_EQ(err, "");
  EXPECT_EQ(out,
            "m:\n"
            "typedef class D /* id 1 */ use;\n"
            "typedef int32 int;\n"
            "struct B { /* size 4 id 2 */\n"
            "  int bx; /* bitpos 0x0000000000000000 */\n"
            "};\n"
            "class D : public struct B /* id 2 */ { /* size 12 id 1 */\n"
            "  int d; /* bitpos 0x0000000000000020 */\n"
            " public:\n"
            "  int *p; /* bitpos 0x0000000000000040 */\n"
            "  int class D /* id 1 */::get () const /* get context class D /* id 1 */ voffset 0x0000000000000002 */;\n"
            "};\n"
            "int &ip /* 0x0000000000000004 */;\n");
}

// A store from stabs: types that all are builtins, so the records stay the
// same through the reader and the writer.
std::vector<Stab> builtin_unit() {
  // Values inside the function are offsets from its start at 0x100, so the block runs from 0x104
  // to 0x10c. The last entry, a function stab with an empty string, ends f at 0x100 + 0x20 =
  // 0x120.
  return {{0x64, 0, 0, "m.c"},
          {0x20, 0, 0x1000, "g:G(0,-1)"},
          {0x26, 0, 0x1004, "s:S(0,-2)"},
          {0x24, 0, 0x100, "f:F(0,-1)"},
          {0x44, 3, 0, ""},
          {0x44, 4, 8, ""},
          {0x44, 5, 8, ""},
          {0x80, 0, 12, "loc:(0,-3)"},
          {0xc0, 0, 4, ""},
          {0xe0, 0, 0xc, ""},
          {0x24, 0, 0x20, ""}};
}

TEST(DebugIeee, WriterRecords) {
  std::string err;
  debug_store *store = read_stabs(builtin_unit(), &err);
  ASSERT_NE(store, nullptr) << err;
  const std::string bytes = written(store);
  // int and char are the builtins 16 and 19; the function's type goes into
  // the unit's type block; two lines at one address keep the second.
  Bytes expect;
  // f has name index 35 although its record is first in the stream: g and s took 33 and 34 before
  // it, and the type block is put in front afterwards. Reordering the stabs would renumber these.
  expect.bb(1, "m").nn(35, "f").ty(256, 35, 'x').num(0x40).num(0).num(0).num(16).num(0).num(0).be();
  expect.bb(3, "m").nn(33, "g").atn(33, 16, 8).asn(33, 0x1000).nn(34, "s").atn(34, 19, 3).asn(34, 0x1004);
  expect.bb(4, "f").num(0).num(256).num(0x100);
  // The ends are written as last addresses, so 0x10c becomes 0x10b here and 0x120 becomes 0x11f
  // below.
  expect.bb(6, "").num(0).num(0).num(0x104).nn(36, "loc").atn(36, 4, 1).num(12).be().num(0x10b);
  expect.be().num(0x11f).be();
  expect.bb(5, "m.c").nn(37, "").atn(37, 0, 7).num(3).num(0).asn(37, 0x100).atn(37, 0, 7).num(5).num(0).asn(37, 0x108);
  expect.be();
  expect.bb(10, "m").name("").num(0).name("Zunt tansel").be();
  EXPECT_EQ(hex(bytes), hex(expect.b));

  // Records the writer made, read and written again, are the same bytes
  // from the second time on (the first reading names the unit by its
  // module, so its lines then lie in a file of their own).
  auto through = [](const std::string &in) {
    // A fresh store for each pass, so that nothing can carry over except the bytes themselves.
    debug_store *s = debug_create();
    EXPECT_TRUE(ieee_parse_debug_records(s, nullptr, reinterpret_cast<const jorb_byte *>(in.data()), in.size()));
    std::string out = written(s);
    debug_destroy(s);
    return out;
  };
  const std::string second = through(bytes);
  // The comparison starts at the second output, as the first one still has the unit name from the
  // stabs.
  EXPECT_EQ(hex(through(second)), hex(second));
  debug_destroy(store);

  // A store without units writes nothing.
  debug_store *empty = debug_create();
  // An empty result is different from a refusal: the writer returns a buffer of length 0 here,
  // where null would give "<write failed>".
  EXPECT_EQ(written(empty), "");
  debug_destroy(empty);
}

TEST(DebugIeee, WriterTypes) {
  std::string err;
  debug_store *store = read_stabs(
      {{0x64, 0, 0, "t.c"},
       {0x80, 0, 0, "int:t(0,1)=r(0,1);-2147483648;2147483647;"},
       {0x80, 0, 0, "myint:t(0,2)=(0,1)"},
       {0x80, 0, 0, "pt:T(0,3)=s8a:(0,1),0,3;b:(0,1),32,32;n:(0,4)=*(0,3),32,32;;"},
       {0x80, 0, 0, "e1:T(0,5)=eA:0,B:1,;"},
       {0x80, 0, 0, "e2:t(0,6)=eC:5,D:6,;"},
       {0x80, 0, 0, "e3:t(0,7)=eC:5,D:6,;"},
       {0x20, 0, 0, "pi:G(0,8)=*(0,1)"},
       {0x20, 0, 0, "pp:G(0,9)=*(0,3)"},
       {0x20, 0, 0, "pq:G(0,10)=*(0,3)"},
       {0x20, 0, 0, "arr:G(0,11)=ar(0,1);0;9;(0,1)"},
       {0x24, 0, 0x40, "r:F(0,1)"},
       {0xa0, 0, 8, "x:p(0,12)=&(0,1)"},
       {0x24, 0, 0x50, ""}},
      &err);
  ASSERT_NE(store, nullptr) << err;
  const std::string bytes = written(store);
  // A typedef named int of builtin 16 writes nothing; myint gets a 'T'.
  EXPECT_FALSE(holds(bytes, Bytes().name("int").raw({0xf2})));
  // This record fixes the numbering that the checks below rely on: myint is type 256, pt 257, the
  // 3-bit field 258 and the pointer to pt 259. A type added before these in the stabs shifts all
  // four.
  EXPECT_TRUE(holds(bytes, Bytes().name("myint").ty(256, 33, 'T').num(16)));
  // A 3-bit member gets a 'g' type and a position in bits; a 32-bit one
  // does not; the pointer member's type is defined once for both globals.
  EXPECT_TRUE(holds(bytes, Bytes().raw({'g'}).num(1).num(3).num(16)));
  // Member a has position 0 through its field type 258. Member b lies at bit 32 and is written as
  // byte 4 with the builtin int.
  EXPECT_TRUE(holds(bytes, Bytes().name("a").num(258).num(0).name("b").num(16).num(4)));
  EXPECT_TRUE(holds(bytes, Bytes().raw({'P'}).num(257)));
  // First and last occurrence at the same place means exactly one record. The check above has to
  // come with it, since two failed searches would compare equal as well.
  EXPECT_EQ(bytes.find(Bytes().raw({'P'}).num(257).b), bytes.rfind(Bytes().raw({'P'}).num(257).b));
  EXPECT_TRUE(holds(bytes, Bytes().name("pp").atn(42, 259, 8)));
  EXPECT_TRUE(holds(bytes, Bytes().name("pq").atn(43, 259, 8)));
  // A pointer to int is builtin 48 without a record of its own.
  EXPECT_TRUE(holds(bytes, Bytes().nn(41, "pi").atn(41, 48, 8)));
  // Simple and explicit enumerations; the same untagged one twice is one.
  EXPECT_TRUE(holds(bytes, Bytes().raw({'E', 4}).name("A").name("B")));
  // Values that start at 0 and rise by one allow the short 'E' form with names alone. C is 5, so
  // this enumeration needs 'N' with a value beside each name.
  EXPECT_EQ(bytes.find(Bytes().raw({'N'}).name("C").num(5).b), bytes.rfind(Bytes().raw({'N'}).name("C").num(5).b));
  // An array of 10 ints.
  EXPECT_TRUE(holds(bytes, Bytes().raw({'Z'}).num(16).num(10)));
  // A reference parameter is listed in a 'B' record.
  EXPECT_TRUE(holds(bytes, Bytes().raw({62}).num(80).num(4).asn(49, 'B').atn65(49, "r").asn(49, 0).asn(49, 1)))
      << hex(bytes);

  // Read back, the array keeps its 10 elements.
  std::string text = ieee_text(bytes);
  // The stab gives the bounds 0 and 9, the record the count 10, and the reader must turn that
  // count back into bounds without gaining or losing one.
  EXPECT_NE(text.find("int arr[0x000000000000000a]"), std::string::npos) << text;
  debug_destroy(store);
}

TEST(DebugIeee, WriterSectionAndRanges) {
  static const jorb_target_config *config = &tool_target_config;
  // The configuration is installed before the library is initialised and before the output is
  // opened by its target name.
  jorb_set_target_config(config);
  jorb_init();
  tesk_testing::ScratchDir dir;
  const std::string path = dir.file("out.o");
  jorb *output = jorb_openw(path.c_str(), "elf32-littlemips");
  ASSERT_NE(output, nullptr);
  ASSERT_TRUE(jorb_set_format(output, jorb_object));
  asection *data = jorb_make_section(output, ".data");
  ASSERT_NE(data, nullptr);
  jorb_set_section_flags(output, data, SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_DATA);
  jorb_set_section_size(output, data, 0x4000);
  // With the size set above, .data covers 0x1000 up to 0x5000. The ranges and gaps expected below
  // are computed from these two values.
  data->vma = data->lma = 0x1000;

  std::string err;
  debug_store *store = read_stabs({{0x64, 0, 0, "m.c"},
                                   {0x20, 0, 0x1000, "a:G(0,-1)"},
                                   {0x20, 0, 0x1004, "b:G(0,-1)"},
                                   {0x20, 0, 0x3000, "c:G(0,-1)"}},
                                  &err);
  ASSERT_NE(store, nullptr) << err;
  const std::string bytes = written(store, output);
  // One range for a and b, one for c 0x2000 bytes later; the parts of .data
  // no unit covers go into a last BB10 named after the output file.
  Bytes ranges;
  // a and b are 4 bytes each and adjoin, giving 8 bytes from 0x1000. The records number a section
  // one higher than its index.
  ranges.bb(11, "").num(2).num(data->index + 1).num(0x1000).be().num(8);
  ranges.bb(11, "").num(2).num(data->index + 1).num(0x3000).be().num(4);
  EXPECT_TRUE(holds(bytes, ranges)) << hex(bytes);
  Bytes gaps;
  // The module name is the output's file name without directory and extension. The gaps run from
  // 0x1008 to 0x3000, which is 0x1ff8 bytes, and from 0x3004 to the section's end at 0x5000, which
  // is 0x1ffc.
  gaps.bb(10, "out").name("").num(0).name("Zunt tansel");
  gaps.bb(11, "").num(2).num(data->index + 1).num(0x1008).be().num(0x2000 - 8);
  gaps.bb(11, "").num(2).num(data->index + 1).num(0x3004).be().num(0x1ffc).be();
  EXPECT_TRUE(holds(bytes, gaps)) << hex(bytes);

  // The same store is written a second time, now into the file. The size check below holds only if
  // the first writing left the store unchanged.
  ASSERT_TRUE(debug_write_ieee(output, store));
  asection *debug = jorb_get_section_by_name(output, ".debug");
  ASSERT_NE(debug, nullptr);
  EXPECT_EQ(debug->_raw_size, bytes.size());
  EXPECT_EQ(debug->flags & (SEC_HAS_CONTENTS | SEC_DEBUGGING), SEC_HAS_CONTENTS | SEC_DEBUGGING);
  jorb_close(output);
  debug_destroy(store);
}

TEST(DebugIeee, WriterRefusals) {
  debug_store *store = debug_create();
  debug_set_filename(store, "m.c");
  // The store accepts a 3-byte integer without complaint; the refusal comes when the writer looks
  // for a builtin of that size.
  debug_record_variable(store, "odd", debug_new_int_type(store, 3, false), DEBUG_VAR_GLOBAL, 0);
  std::string err;
  EXPECT_EQ(written(store, nullptr, &err), "<write failed>");
  EXPECT_EQ(err, "IEEE unsupported integer type size 3\n");
  debug_destroy(store);

  store = debug_create();
  debug_set_filename(store, "m.c");
  // One more than 65535, the largest length that the two bytes after 0xdf can express.
  const std::string long_name(65536, 'n');
  debug_record_variable(store, long_name.c_str(), debug_new_int_type(store, 4, false), DEBUG_VAR_GLOBAL, 0);
  EXPECT_EQ(written(store, nullptr, &err), "<write failed>");
  EXPECT_EQ(err, "IEEE string length overflow: 65536\n");
  debug_destroy(store);
}

}  // namespace
