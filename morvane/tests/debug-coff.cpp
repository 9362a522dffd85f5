// The COFF reader of the debugging-information layer on hand-made i386
// COFF files: file units, a struct tag with its members, a function with
// its .bf/.ef, parameters, a block and line numbers, globals after the
// last file, nested arrays, forward tag references and the reader's
// messages.
#include "jorb/tests/coff-support.h"
#include "morvane/tests/debug-support.h"

namespace {

using namespace coff_test;

// The low 4 bits of a COFF type word hold the base type, and 2-bit groups above them hold
// derivations: 1 pointer, 2 function, 3 array. So ptr(t_struct) is 0x18 and fcn(t_int) is 0x24.
// Both helpers fill only the first group and need a bare base type.
constexpr std::uint16_t t_int = 4, t_struct = 8;
constexpr std::uint16_t ptr(std::uint16_t base) { return static_cast<std::uint16_t>(0x10 | base); }
constexpr std::uint16_t fcn(std::uint16_t base) { return static_cast<std::uint16_t>(0x20 | base); }

// Serves a tag, its .eos and symbols that use the tag. ENDNDX, at byte 12, is the slot just past
// the tag's last entry; entries that only refer to a tag leave it 0.
Entry aux_tag(std::uint32_t tagndx, std::uint16_t size = 0, std::uint32_t endndx = 0) {
  Entry e = Image::aux_lnno(0, size, tagndx);
  Image::put32(e, 12, endndx);
  return e;
}

// Dimensions are 16-bit fields from byte 8 on; those left at 0 are unused, so 2 and 3 give exactly
// two.
Entry aux_dims(std::uint16_t d0, std::uint16_t d1) {
  Entry e{};
  Image::put16(e, 8, d0);
  Image::put16(e, 10, d1);
  return e;
}

// The printed store of the COFF file BYTES, or "<none>"; messages in ERR.
std::string coff_text(const std::string &bytes, std::string *err = nullptr) {
  use_coff();
  jorb *j = open_image(bytes);
  if (j == nullptr) return "<not COFF>";
  Closer close{j};
  long bound = jorb_get_symtab_upper_bound(j);
  // The bound is in bytes; the extra slot keeps the vector from being empty when the bound is
  // below one pointer.
  std::vector<asymbol *> syms(static_cast<std::size_t>(bound) / sizeof(asymbol *) + 1);
  long count = jorb_canonicalize_symtab(j, syms.data());
  debug_store *store;
  {
    // Only the read is captured, and the result replaces ERR's old text, so one string can serve
    // several calls.
    debug_test::CaptureStderr capture;
    store = debug_read_from_file(j, syms.data(), count);
    if (err != nullptr) *err = capture.finish();
  }
  if (store == nullptr) return "<none>";
  std::string out = debug_test::print(store);
  debug_destroy(store);
  return out;
}

// References go by table slot, and an auxiliary entry takes a slot of its own. Adding or removing
// an entry shifts the tag indices 2 and 27, the end indices 8, 22 and 32, and the 8 in the line
// table.
Image program() {
  Image im;
  Section text(".text", STYP_TEXT, 0, std::string(0x20, '\0'));
  text.lines = {{8, 0}, {4, 1}, {8, 2}};
  im.sections.push_back(text);
  im.sections.push_back(Section(".data", STYP_DATA, 0x100, std::string(0x20, '\0')));
  // The value 22 is the slot where this file's symbols stop, so _g and what follows print under
  // the globals heading.
  im.sym(".file", 22, N_DEBUG, 0, C_FILE, 1);  // 0
  im.aux(Image::aux_name("a.c"));
  im.sym("_pt", 0, N_DEBUG, t_struct, C_STRTAG, 1);  // 2
  im.aux(aux_tag(0, 8, 8));
  im.sym("x", 0, N_ABS, t_int, C_MOS);                       // 4
  im.sym("y", 4, N_ABS, t_int, C_MOS);                       // 5
  im.sym(".eos", 8, N_ABS, 0, C_EOS, 1);                     // 6
  im.aux(aux_tag(2, 8));
  im.sym("_f", 0, 1, fcn(t_int), C_EXT, 1);                  // 8
  im.aux(Image::aux_fcn(0, 0x10, 0, 22));
  im.sym(".bf", 0, 1, 0, C_FCN, 1);                          // 10
  im.aux(Image::aux_lnno(10));
  im.sym("a", 8, N_ABS, t_int, C_ARG);                       // 12
  im.sym("p", static_cast<std::uint32_t>(-8), N_ABS, ptr(t_struct), C_AUTO, 1);  // 13
  im.aux(aux_tag(2));
  im.sym(".bb", 4, 1, 0, C_BLOCK, 1);                        // 15
  im.aux(Image::aux_lnno(11));
  im.sym("i", static_cast<std::uint32_t>(-4), N_ABS, t_int, C_AUTO);  // 17
  im.sym(".eb", 8, 1, 0, C_BLOCK, 1);                        // 18
  im.aux(Image::aux_lnno(12));
  im.sym(".ef", 0x18, 1, 0, C_FCN, 1);                       // 20
  im.aux(Image::aux_lnno(13));
  im.sym("_g", 0x100, 2, t_int, C_EXT);                      // 22
  // 0xf0 is two array groups over int. The 24 bytes from 0x104 end at 0x11c, where _q starts.
  im.sym("_arr", 0x104, 2, static_cast<std::uint16_t>(0xf0 | t_int), C_EXT, 1);  // 23: int[2][3]
  im.aux(aux_dims(2, 3));
  // Slot 27 comes later in the table, so the pointer needs its target before the tag is read; the
  // expected text shows both with id 2.
  im.sym("_q", 0x11c, 2, ptr(t_struct), C_EXT, 1);          // 25: forward tag
  im.aux(aux_tag(27));
  im.sym("_later", 0, N_DEBUG, t_struct, C_STRTAG, 1);       // 27
  im.aux(aux_tag(0, 4, 32));
  im.sym("z", 0, N_ABS, t_int, C_MOS);                       // 29
  im.sym(".eos", 4, N_ABS, 0, C_EOS, 1);                     // 30
  im.aux(aux_tag(27, 4));
  return im;
}

TEST(DebugCoff, ReadsSymbolsIntoUnits) {
  std::string err;
  EXPECT_EQ(coff_text(program().build(), &err),
            "a.c:\n"
            "typedef int32 int;\n"
            "struct _pt { /* size 8 id 1 */\n"
            "  int x; /* bitpos 0x0000000000000000 */\n"
            "  int y; /* bitpos 0x0000000000000020 */\n"
            "};\n"
            "int _f (int a /* 0x0000000000000008 */)\n"
            "{ /* 0x0000000000000000 */\n"
            // Frame offsets are the file's 32-bit values.
            "  struct _pt /* id 1 */ *p /* 0x00000000fffffff8 */;\n"
            "  { /* 0x0000000000000004 */\n"
            "    int i /* 0x00000000fffffffc */;\n"
            "    /* file a.c line 10 addr 0x0000000000000004 */\n"
            "  } /* 0x0000000000000008 */\n"
            "  /* file a.c line 11 addr 0x0000000000000008 */\n"
            "} /* 0x0000000000000018 */\n"
            "*globals*:\n"
            "int _g /* 0x0000000000000100 */;\n"
            "int _arr[0x0000000000000002][0x0000000000000003] /* 0x0000000000000104 */;\n"
            "struct _later /* id 2 */ *_q /* 0x000000000000011c */;\n"
            "struct _later { /* size 4 id 2 */\n"
            "  int z; /* bitpos 0x0000000000000000 */\n"
            "};\n");
  EXPECT_EQ(err, "");
}

TEST(DebugCoff, Messages) {
  // A .bf with no function before it, and a stray .ef.
  Image im;
  im.sections.push_back(Section(".text", STYP_TEXT, 0, std::string(16, '\0')));
  im.sym(".file", 0, N_DEBUG, 0, C_FILE, 1);
  im.aux(Image::aux_name("a.c"));
  // The .file symbol and its auxiliary entry fill slots 0 and 1, so this is symbol 2, the number
  // in the message.
  im.sym(".bf", 0, 1, 0, C_FCN);
  std::string err;
  EXPECT_EQ(coff_text(im.build(), &err), "<none>");
  EXPECT_NE(err.find(": 2: .bf without preceding function\n"), std::string::npos) << err;

  Image ef;
  ef.sections.push_back(Section(".text", STYP_TEXT, 0, std::string(16, '\0')));
  ef.sym(".file", 0, N_DEBUG, 0, C_FILE, 1);
  ef.aux(Image::aux_name("a.c"));
  ef.sym(".ef", 0, 1, 0, C_FCN);
  EXPECT_EQ(coff_text(ef.build(), &err), "<none>");
  EXPECT_NE(err.find(": 2: unexpected .ef\n"), std::string::npos) << err;

  // A file with sections only has no debugging information.
  Image bare;
  bare.sections.push_back(Section(".text", STYP_TEXT, 0, std::string(16, '\0')));
  EXPECT_EQ(coff_text(bare.build(), &err), "<none>");
  EXPECT_NE(err.find("test.o: no recognized debugging information\n"), std::string::npos) << err;
}

}  // namespace
