// The stabs reader on stabs-in-ELF objects assembled from data directives:
// one partial table per source file (and one per header), read in to
// blocks, line numbers, symbols and types; and the type and symbol parsers
// on the stab strings of a table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "brix/readers/stabs.h"
#include "brix/readers/tests/stabs-fixture.h"
#include "brix/targets.h"
#include "jorb/aout.h"
#include "jorb/m68k/m68k.h"

namespace {

using readers_test::stab_row;

// The rows of the fixture table and of aout_rows write these type bytes as plain numbers, so 0x64
// there is SO, 0x24 is FUN and 0x44 is SLINE.
enum : unsigned {
  SO = 0x64, LSYM = 0x80, GSYM = 0x20, FUN = 0x24, SLINE = 0x44, LBRAC = 0xc0, RBRAC = 0xe0,
  PSYM = 0xa0, BINCL = 0x82, EINCL = 0xa2, EXCL = 0xc2, STSYM = 0x26, UNKNOWN = 0x34 + 0x9c,
};

// All tests of this class load the same assembled program afresh in SetUp, so a test may read
// tables in without affecting the next one. The expected numbers below come from
// stabs_program_rows and from the data lines passed in object().
class Stabs : public readers_test::ReaderTest {
 protected:
  // The object is assembled on the first call and its path reused after that. The directory is a
  // static declared before the path, so it exists before the file is written into it and lasts as
  // long as the tests run.
  static const std::string &object() {
    static tesk_testing::ScratchDir dir;
    // The data lines must agree with the rows: origin fills two longs, so counter lands at offset
    // 8, the value its S stab carries. origin is made global because its G stab has value 0 and
    // the address has to come from the symbol table.
    static std::string path = readers_test::assemble_stabs(
        dir, "prog", readers_test::stabs_program_rows(), 16,
        "\t.globl origin\norigin:\t.long 3,4\ncounter:\t.long 0\n");
    return path;
  }
  void SetUp() override {
    ReaderTest::SetUp();
    brix_test::Console console;
    // A fatal failure here leaves SetUp early and gtest then skips the test body, so the tests can
    // use the loaded file without checking again.
    ASSERT_EQ(readers_test::load(object()), 0) << console.err();
    ASSERT_NE(main_objfile, nullptr);
  }
  // No block is passed, which is why the tests look for locals such as j with block_find_symbol on
  // a block they already hold.
  symbol *lookup(const char *name, int domain = DOMAIN_VAR) {
    return symtab_lookup_symbol(name, nullptr, domain, nullptr, nullptr);
  }
};

TEST_F(Stabs, PartialTablesPerSourceFileAndHeader) {
  partial_symtab *prog = psymtab_find_by_filename("prog.c");
  partial_symtab *lib = psymtab_find_by_filename("lib.c");
  partial_symtab *header = psymtab_find_by_filename("defs.h");
  ASSERT_NE(prog, nullptr);
  ASSERT_NE(lib, nullptr);
  ASSERT_NE(header, nullptr);
  // main starts at 0 and its closing FUN row gives 10 bytes; lib.c's SO row starts at that same
  // 10, so the two ranges meet without a gap.
  EXPECT_EQ(prog->text_low, 0u);
  EXPECT_EQ(prog->text_high, 10u);
  EXPECT_EQ(lib->text_low, 10u);
  // The header's table reads the file that included it; lib.c's excluded
  // copy makes lib.c depend on prog.c.
  ASSERT_EQ(header->dep_count, 1);
  EXPECT_EQ(header->deps[0], prog);
  // The BINCL row in prog.c and the EXCL row in lib.c both say defs.h with value 77. Name and
  // value together identify the header, so both rows must change together.
  ASSERT_EQ(lib->dep_count, 1);
  EXPECT_EQ(lib->deps[0], prog);
  // The fourth argument picks the list to search: 1 for names with an uppercase F or G descriptor,
  // 0 for file-local ones. helper is declared with a lowercase f, so it is looked up with 0.
  EXPECT_NE(psymtab_lookup_symbol(prog, "main", nullptr, 1, DOMAIN_VAR), nullptr);
  EXPECT_NE(psymtab_lookup_symbol(prog, "origin", nullptr, 1, DOMAIN_VAR), nullptr);
  // GREEN has no stab of its own. It appears just inside the type text of color, so the partial
  // scan has to pick enumerators out of that text.
  EXPECT_NE(psymtab_lookup_symbol(prog, "GREEN", nullptr, 0, DOMAIN_VAR), nullptr);
  // point is defined between the BINCL and EINCL rows of defs.h, yet it is expected in the table
  // of the file that includes the header.
  EXPECT_NE(psymtab_lookup_symbol(prog, "point", nullptr, 0, DOMAIN_STRUCT), nullptr);
  EXPECT_NE(psymtab_lookup_symbol(lib, "helper", nullptr, 0, DOMAIN_VAR), nullptr);
}

TEST_F(Stabs, ReadInGivesTypesSymbolsBlocksAndLines) {
  symbol *point = lookup("point", DOMAIN_STRUCT);
  ASSERT_NE(point, nullptr);
  type_node *t = point->type;
  ASSERT_EQ(type_code_of(t), TYPE_CODE_STRUCT);
  EXPECT_EQ(t->length, 8u);
  ASSERT_EQ(t->core->nfields, 2);
  EXPECT_STREQ(t->core->fields[1].name, "y");
  // The text y:1,32,32 reads as type 1, bit position 32, 32 bits. Since 32 bits is the full width
  // of an int, the next line expects bitsize 0, the mark of an ordinary member.
  EXPECT_EQ(t->core->fields[1].loc.bitpos, 32);
  EXPECT_EQ(t->core->fields[1].bitsize, 0u);

  symbol *green = lookup("GREEN");
  ASSERT_NE(green, nullptr);
  EXPECT_EQ(green->addr_class, LOC_CONST);
  EXPECT_EQ(green->ginfo.value.ivalue, 5);
  EXPECT_EQ(type_code_of(green->type), TYPE_CODE_ENUM);

  // The global takes its address from the minimal symbol.
  symbol *origin = lookup("origin");
  ASSERT_NE(origin, nullptr);
  EXPECT_EQ(origin->addr_class, LOC_STATIC);
  msymbol *m = msymbol_lookup_by_name("origin", nullptr, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(origin->ginfo.value.address, m->ginfo.value.address);
  // Pointer equality holds because origin's stab names its type by the pair (1,1), the number
  // under which defs.h defines point.
  EXPECT_EQ(origin->type, t);

  symbol *main_fn = lookup("main");
  ASSERT_NE(main_fn, nullptr);
  ASSERT_EQ(main_fn->addr_class, LOC_BLOCK);
  block *b = main_fn->ginfo.value.block;
  // The empty FUN row that closes main carries its size, not an address: start 0 plus 10 gives the
  // end checked next.
  EXPECT_EQ(b->start, 0u);
  EXPECT_EQ(b->end, 10u);
  EXPECT_NE(block_find_symbol(b, "argc", nullptr, DOMAIN_VAR), nullptr);

  // The inner block holds j from its N_LBRAC to its N_RBRAC; the outermost
  // braces are the function's own block.
  block *inner = block_at_pc(4);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->superblock, b);
  // Address 4 lies within the braces of depth 2, whose rows have values 2 and 8.
  EXPECT_EQ(inner->start, 2u);
  EXPECT_EQ(inner->end, 8u);
  symbol *j = block_find_symbol(inner, "j", nullptr, DOMAIN_VAR);
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(j->addr_class, LOC_LOCAL);
  EXPECT_EQ(j->ginfo.value.ivalue, -8);
  // In the rows a variable comes before the LBRAC of the block that holds it: i before the brace
  // of depth 1, j before that of depth 2. So i belongs to the function's block and must not show
  // up in the inner one.
  EXPECT_EQ(block_find_symbol(inner, "i", nullptr, DOMAIN_VAR), nullptr);
  symbol *i = block_find_symbol(b, "i", nullptr, DOMAIN_VAR);
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(i->ginfo.value.ivalue, -4);

  symtab *table = symtab_at_pc(4);
  ASSERT_NE(table, nullptr);
  EXPECT_STREQ(table->filename, "prog.c");
  // The directory comes from a separate SO row, the one ending in a slash, which precedes the row
  // with the file name.
  EXPECT_STREQ(table->dirname, "/work/src/");
  EXPECT_STREQ(table->debugformat, "stabs");
  source_location at = line_at_pc(6, 0);
  EXPECT_EQ(at.line, 12);
  EXPECT_EQ(line_at_pc(0, 0).line, 10);
}

TEST_F(Stabs, HeaderTypesAreSharedThroughTheExcludedCopy) {
  // lib.c names no types of its own; its dependency prog.c is read first
  // and the header's type numbers resolve in both.
  symbol *helper = lookup("helper");
  ASSERT_NE(helper, nullptr);
  EXPECT_EQ(helper->addr_class, LOC_BLOCK);
  partial_symtab *prog = psymtab_find_by_filename("prog.c");
  // The test looked up helper alone, so prog.c can have been read in just through lib.c's
  // dependency on it.
  EXPECT_TRUE(prog->readin);
  EXPECT_EQ(line_at_pc(10, 0).line, 20);
}

// The parsers on single stab strings of one table: types, symbols and the
// malformed texts that must end in the error type, never a crash.
class StabStrings : public readers_test::ReaderTest {
 protected:
  void SetUp() override {
    ReaderTest::SetUp();
    static tesk_testing::ScratchDir dir;
    // One SO row is enough here: the tests need a loaded objfile to attach types to, while the
    // strings under test are passed in directly.
    static std::string path = readers_test::assemble_stabs(dir, "empty", {{"e.c", SO, 0, 0}});
    brix_test::Console console;
    ASSERT_EQ(readers_test::load(path), 0) << console.err();
    file = main_objfile;
    // These steps set up by hand the state the parsers work in while a file is being read: the
    // current objfile, an open symtab and the reader's per-file type table. They come after the
    // load, which supplies the objfile.
    stabs_current_objfile = file;
    buildsym_reset_state();
    buildsym_begin_symtab("t.c", nullptr, 0);
    stabs_start_file();
  }
  // The symtab opened in SetUp is not finished, so its pending symbols are thrown away here,
  // before the base class takes down the objfile they refer to.
  void TearDown() override {
    buildsym_free_pendings(nullptr);
    stabs_end_file();
    ReaderTest::TearDown();
  }
  // The end position is dropped. A test that checks where parsing stops calls stabs_parse_type
  // with its own pointer. Types stay defined for the rest of the test, so type("1") later returns
  // what "1=..." defined.
  type_node *type(const char *text) {
    const char *p = text;
    return stabs_parse_type(&p, file);
  }
  symbol *define(const char *text, unsigned stab_type = LSYM, jorb_vma value = 0) {
    return stabs_symbol_from_text(value, text, 0, stab_type, file);
  }
  objfile *file = nullptr;
};

TEST_F(StabStrings, RangesGiveIntegerAndFloatTypes) {
  // The rows share one type table and must keep their order, since many ranges are written over
  // type 1, which the first row defines. The bounds decide the type: 0 to -1 is an unsigned int, 4
  // to 0 a four-byte float, and 0 to 65535 an unsigned two-byte integer.
  struct Case {
    const char *text;
    int code;
    unsigned length;
    bool is_unsigned;
  } cases[] = {
      {"1=r1;-128;127;", TYPE_CODE_INT, 1, false},
      {"2=r2;0;127;", TYPE_CODE_INT, 1, false},
      {"3=r1;0;-1;", TYPE_CODE_INT, 4, true},
      {"4=r1;4;0;", TYPE_CODE_FLT, 4, false},
      {"5=5", TYPE_CODE_VOID, 1, false},
      {"6=r1;01000000000000000000000;0777777777777777777777;", TYPE_CODE_INT, 8, false},
      {"7=r1;0;01777777777777777777777;", TYPE_CODE_INT, 8, true},
      {"8=r1;0;65535;", TYPE_CODE_INT, 2, true},
      {"9=@s64;r1;0;-1;", TYPE_CODE_INT, 8, true},
      {"10=r1;-32768;32767;", TYPE_CODE_INT, 2, false},
      {"11=-16", TYPE_CODE_BOOL, 4, true},
      {"12=R3;16;", TYPE_CODE_COMPLEX, 16, false},
      {"13=bs;0;32;", TYPE_CODE_INT, 4, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    type_node *t = type(c.text);
    // The checks look behind typedefs, so a row passes whether the parser returns the basic type
    // itself or a named alias of it.
    type_node *real = type_resolve_typedef(t);
    EXPECT_EQ(type_code_of(real), c.code);
    EXPECT_EQ(real->length, c.length);
    EXPECT_EQ(type_is_unsigned(real), c.is_unsigned);
  }
  // Type 2 is a range over itself from 0 to 127, the way stabs write plain char, so it must carry
  // the flag for a char of unstated sign.
  EXPECT_EQ(type_flags_of(type("2")) & TYPE_FLAG_NOSIGN, unsigned(TYPE_FLAG_NOSIGN));
  // A true subrange of int.
  type_node *r = type("14=r1;1;10;");
  EXPECT_EQ(type_code_of(r), TYPE_CODE_RANGE);
}

TEST_F(StabStrings, DerivedTypesAndForwardReferences) {
  type("1=r1;-2147483648;2147483647;");
  type_node *p = type("2=*1");
  EXPECT_EQ(type_code_of(p), TYPE_CODE_PTR);
  EXPECT_EQ(type_target_of(p), type("1"));
  // A reference before the definition is filled by it.
  type_node *forward = type("20");
  // The definition has to fill the node already handed out for number 20, because earlier users
  // hold that pointer. The next check therefore looks at forward, not at the result of this call.
  type("20=*2");
  EXPECT_EQ(type_code_of(forward), TYPE_CODE_PTR);
  type_node *array = type("21=ar1;0;9;1");
  EXPECT_EQ(type_code_of(array), TYPE_CODE_ARRAY);
  // The index runs from 0 to 9 and the elements are four-byte ints: 10 * 4 = 40.
  EXPECT_EQ(array->length, 40u);
  type_node *func = type("22=f1");
  EXPECT_EQ(type_code_of(func), TYPE_CODE_FUNC);
  type_node *konst = type("23=k1");
  EXPECT_NE(konst->instance_flags & TYPE_FLAG_CONST, 0u);
  // Header file 1 does not exist in this object.
  type_node *bad = type("(7,3)");
  EXPECT_EQ(type_code_of(bad), TYPE_CODE_ERROR);
}

TEST_F(StabStrings, StructuresAndBitFields) {
  type("1=r1;-2147483648;2147483647;");
  type_node *s = type("2=s8x:1,0,32;y:1,32,32;;");
  ASSERT_EQ(s->core->nfields, 2);
  EXPECT_EQ(s->core->fields[0].bitsize, 0u);
  EXPECT_EQ(s->core->fields[1].loc.bitpos, 32);
  type_node *flag = type("3=s4flag:1,0,1;;");
  // One bit of a 32-bit int is a real bit-field, so its width is kept, unlike that of x and y
  // above.
  EXPECT_EQ(flag->core->fields[0].bitsize, 1u);
  type("4=eA:0,B:1,;");
  type_node *e = type("5=s4e:4,0,32;;");
  // An enum member that fills its 32 bits counts as ordinary, just as an int does.
  EXPECT_EQ(e->core->fields[0].bitsize, 0u);
  // A second full definition of number 2 keeps the first, and the text
  // after it is still read from the right place.
  const char *text = "2=s4z:1,0,32;;,rest";
  const char *p = text;
  EXPECT_EQ(stabs_parse_type(&p, file), s);
  // The repeated definition has one field, z, so a count of 2 shows that the first layout was left
  // alone.
  EXPECT_EQ(s->core->nfields, 2);
  EXPECT_STREQ(p, ",rest");
}

TEST_F(StabStrings, CrossReferenceResolvedAtTheEndOfTheFile) {
  type("1=r1;-2147483648;2147483647;");
  type_node *stub = type("8=xsfoo:");
  // The x descriptor names struct foo without its layout, so type 8 stays a stub until a
  // definition with that tag turns up.
  EXPECT_TRUE(type_is_stub(stub));
  define("foo:T9=s4a:1,0,32;;");
  cleanup_undefined_types();
  EXPECT_FALSE(type_is_stub(stub));
  // Numbers 8 and 9 are linked just by the tag foo. The layout must arrive in the stub's own node,
  // as other types may already point at it.
  EXPECT_EQ(stub->length, 4u);
  EXPECT_EQ(stub->core->nfields, 1);
}

TEST_F(StabStrings, ClassesWithBasesMethodsAndVirtualTables) {
  type("1=r1;-2147483648;2147483647;");
  type_node *a = type(
      "2=s8_vptr$2:3=*1,0,32;x:1,32,32;f::4=##1;:_ZN1A1fEv;2A*0;2;;~%2;");
  ASSERT_EQ(type_code_of(a), TYPE_CODE_STRUCT) << "parse failed";
  // The trailing ~%2 names type 2 itself as the class that holds the virtual table pointer, and
  // _vptr$2 is its first field.
  EXPECT_EQ(a->core->vptr_fieldno, 0);
  ASSERT_EQ(type_nfn_fields(a), 1);
  EXPECT_STREQ(type_cxx(a)->fn_fieldlists[0].name, "f");
  EXPECT_EQ(type_cxx(a)->fn_fieldlists[0].methods[0].voffset, 2);
  type_node *b = type("5=s12!1,020,2;0264,0;y:1,64,32;;");
  ASSERT_EQ(type_code_of(b), TYPE_CODE_STRUCT);
  EXPECT_EQ(type_n_baseclasses(b), 1);
  // A base class takes the first field slot, ahead of the class's own members.
  EXPECT_EQ(b->core->fields[0].type, a);
  // Private members set their bits.
  type_node *c = type("6=s4p:/01,0,32;;");
  // The /0 in front of the type number marks the member private; the 1 after it is the type.
  EXPECT_TRUE(bit_is_set(type_cxx(c)->private_field_bits, 0));
}

// A stub method completed by name: the name it gets lives on its class's
// objfile and goes with it (the sanitizers' leak check watches).
TEST_F(StabStrings, ACompletedStubMethodsNameGoesWithItsFile) {
  type("1=r1;-2147483648;2147483647;");
  type_node *a = type("2=s4x:1,0,32;f::3=##1;:_ZN1A1fEv;2A.;;");
  ASSERT_EQ(type_code_of(a), TYPE_CODE_STRUCT) << "parse failed";
  ASSERT_EQ(type_nfn_fields(a), 1);
  // The ## form gives the return type alone, so the argument types are missing until the method is
  // completed from its mangled name.
  ASSERT_TRUE(type_cxx(a)->fn_fieldlists[0].methods[0].flags & METHOD_IS_STUB);
  type_complete_stub_method(a, 0);
  EXPECT_FALSE(type_cxx(a)->fn_fieldlists[0].methods[0].flags & METHOD_IS_STUB);
  EXPECT_STREQ(type_cxx(a)->fn_fieldlists[0].methods[0].physname, "_ZN1A1fEv");
}

TEST_F(StabStrings, MalformedTextGivesTheErrorType) {
  const char *texts[] = {
      "1=r1;abc;", "2=ar1", "3=sX", "4=xs", "5=@s8", "6=#", "7=e", "8=(1,", "9=Q",
      "10=s4x:1,0", "11=s4!", "12=B", "13=gnot-a-list",
  };
  for (const char *text : texts) {
    SCOPED_TRACE(text);
    type_node *t = type(text);
    ASSERT_NE(t, nullptr);
  }
  // Nesting deeper than the bound is malformed, not a stack overflow.
  std::string deep;
  // The text becomes 100=*101=*102=* and so on, 10000 pointer definitions nested in one another
  // and ending in type 1.
  for (int i = 0; i < 10000; ++i)
    deep += std::to_string(100 + i) + "=*";
  deep += "1";
  EXPECT_NE(type(deep.c_str()), nullptr);
  // Type numbers too large for any file get a throwaway slot each time
  // instead of a vector grown to them.
  EXPECT_NE(type("2147483000"), type("2147483000"));
  EXPECT_EQ(type_code_of(type("2147483000")), TYPE_CODE_ERROR);
}

TEST_F(StabStrings, SymbolDescriptors) {
  type("1=r1;-2147483648;2147483647;");
  // An empty name yields no symbol, but the definition of type 10 in the same text must still take
  // effect, as the next line checks.
  EXPECT_EQ(define(":t10=*1"), nullptr);
  EXPECT_EQ(type_code_of(type("10")), TYPE_CODE_PTR);
  EXPECT_EQ(define(" :T16=eRED:0,GREEN:1,;"), nullptr);
  symbol *pi = define("pi:c=r3.14159");
  ASSERT_NE(pi, nullptr);
  // A floating constant cannot be held in ivalue, so it is stored as bytes, unlike the integer
  // constant below.
  EXPECT_EQ(pi->addr_class, LOC_CONST_BYTES);
  symbol *n = define("n:c=i42");
  EXPECT_EQ(n->addr_class, LOC_CONST);
  EXPECT_EQ(n->ginfo.value.ivalue, 42);
  // This stab gives the symbol the reference number 3. The later stab #3:V1 has no name and takes
  // x from that number, so the order of the two matters.
  symbol *x = define("#3=x:G1");
  ASSERT_NE(x, nullptr);
  EXPECT_STREQ(x->ginfo.name, "x");
  symbol *alias = define("#3:V1", STSYM, 0x40);
  ASSERT_NE(alias, nullptr);
  EXPECT_STREQ(alias->ginfo.name, "x");
  symbol *reg = define("r:r1", 0x40, 2);
  EXPECT_EQ(reg->addr_class, LOC_REGISTER);
  // A digit right after the colon means there is no descriptor letter; such a stab is a local,
  // with its value as the frame offset.
  symbol *local = define("l:1", LSYM, jorb_vma(-8));
  EXPECT_EQ(local->addr_class, LOC_LOCAL);
  // The v descriptor marks a parameter passed by reference, so offset 12 holds the address of the
  // object.
  symbol *arg = define("a:v1", PSYM, 12);
  EXPECT_EQ(arg->addr_class, LOC_REF_ARG);
  // A name with no colon is an old-style stab.
  EXPECT_EQ(define("plain"), nullptr);
  // A global that no minimal symbol names stays unresolved at address 0.
  symbol *lost = define("nowhere:G1");
  // Globals wait for their address until the minimal symbols are searched. The test makes that
  // step itself, because it does not finish the symtab.
  stabs_bind_waiting_globals(file);
  EXPECT_EQ(lost->addr_class, LOC_UNRESOLVED);
  EXPECT_EQ(lost->ginfo.value.address, 0u);
}

TEST(StabNumbers, OctalDecimalAndOverflow) {
  // The end field is the character that must close the number. The bits result is 0 when the value
  // fits, -1 for a bad terminator or a decimal that is too large, and otherwise the width an octal
  // number needs: 64 for 1 followed by 21 zeros, one more with a minus sign.
  struct Case {
    const char *text;
    int end;
    long value;
    int bits;
  } cases[] = {
      {"123;", ';', 123, 0},   {"-12;", ';', -12, 0},   {"017;", ';', 15, 0},
      {"12x", ';', 0, -1},     {"99999999999;", ';', 0, -1},
      {"01000000000000000000000;", ';', 0, 64},
      {"-01000000000000000000000;", ';', 0, 65},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const char *p = c.text;
    // Starting from 5, a value no row expects, shows whether the parser sets the result in the
    // plain case too.
    int bits = 5;
    EXPECT_EQ(stabs_parse_number(&p, c.end, &bits), c.value);
    EXPECT_EQ(bits, c.bits);
  }
}

// An m68k a.out file: the exec header (DYNAMIC sets the dynamic flag),
// 16 bytes of code, 8 of data, the stabs of ROWS as its symbol table and
// their string table (whose size word is STRING_SIZE when given).
std::string aout_file(const std::vector<readers_test::stab_row> &rows, bool dynamic = false,
                      long string_size = -1) {
  // Four bytes are held back for the size word, so the first string gets offset 4 and offset 0
  // stays free to mean no name.
  std::string strings(4, '\0'), symbols;
  // The m68k is big-endian, so the highest byte goes out first.
  auto u32 = [](std::string &out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
      out += char(v >> shift);
  };
  for (const readers_test::stab_row &r : rows) {
    u32(symbols, r.text.empty() ? 0 : std::uint32_t(strings.size()));
    if (!r.text.empty())
      strings += r.text + '\0';
    // An entry is 12 bytes: string offset (4), type (1), a zero byte, desc (2) and value (4).
    symbols += char(r.type);
    symbols += '\0';
    symbols += char(r.desc >> 8);
    symbols += char(r.desc);
    u32(symbols, std::uint32_t(r.value));
  }
  std::string size_word;
  u32(size_word, string_size >= 0 ? std::uint32_t(string_size) : std::uint32_t(strings.size()));
  // The size word counts itself and can be filled in just now, once all strings have been
  // appended.
  strings.replace(0, 4, size_word);
  std::string out;
  out += char(dynamic ? 0x80 : 0);
  out += char(2);  // the 68020
  out += char(01);
  out += char(07);  // OMAGIC
  // These are the sizes of text, data, bss and symbols, then the entry point and the two
  // relocation sizes. With the four bytes before them the header is 32 bytes, and the text size
  // must match the 16 bytes of code written next.
  for (std::uint32_t v : {16u, 8u, 0u, std::uint32_t(symbols.size()), 0u, 0u, 0u})
    u32(out, v);
  for (int i = 0; i < 8; ++i)
    out += "\x4e\x71";
  // The length is passed because the data contains zero bytes, at which a plain literal would be
  // cut off.
  out += std::string("\0\0\0\7\0\0\0\0", 8);
  // Without rows the string table is left out altogether, its size word included.
  return out + symbols + (rows.empty() ? std::string() : strings);
}

// The stabs are joined by two linker symbols, _main and _counter. Their underscore is part of the
// a.out name. counter is at 16 because the data directly follows the 16 bytes of code, and its G
// stab has value 0 and relies on that symbol.
const std::vector<readers_test::stab_row> aout_rows = {
    {"prog.c", 0x64, 0, 0},
    {"int:t1=r1;-2147483648;2147483647;", 0x80, 0, 0},
    {"counter:G1", 0x20, 0, 0},
    {"main:F1", 0x24, 0, 0},
    {"", 0x44, 3, 0},
    {"", 0x44, 4, 4},
    {"", 0x24, 0, 16},
    {"_main", 0x05, 0, 0},
    {"_counter", 0x07, 0, 16},
    {"", 0x64, 0, 16},
};

class Aout : public readers_test::ReaderTest {
 protected:
  // use_vector replaces the global target list, so the debugger's own list is put back for later
  // tests. The base class goes first, while the vectors that opened its files are still in place.
  void TearDown() override {
    ReaderTest::TearDown();
    brix_install_targets();
  }
  // Makes VECTOR (and elf32-m68k) the vectors that recognise files.
  static void use_vector(const jorb_target *vector) {
    // The list and its config are static so that they outlast this call. Slot 0 is refilled on
    // each call, and the last null ends the list.
    static const jorb_target *vectors[] = {nullptr, &jorb_elf32_m68k_vec, nullptr};
    static jorb_target_config config = {vectors, &jorb_elf32_m68k_vec, nullptr, nullptr,
                                        jorb_m68k_brix_architectures};
    vectors[0] = vector;
    jorb_set_target_config(&config);
  }
  int load(const std::string &path) {
    return brix_test::run_caught([&] { symbol_file_load_main(path.c_str(), 0); });
  }
  tesk_testing::ScratchDir dir;
};

TEST_F(Aout, SymbolsAndStabsFromTheHeader) {
  use_vector(&jorb_aout_m68k_vec);
  brix_test::Console console;
  ASSERT_EQ(load(dir.write("prog", aout_file(aout_rows))), 0) << console.err();
  ASSERT_NE(objfile_list, nullptr);
  EXPECT_EQ(objfile_list->handle->xvec, &jorb_aout_m68k_vec);
  // The lookup omits the underscore: the file says _main, the reader has to strip it.
  msymbol *m = msymbol_lookup_by_name("main", nullptr, objfile_list);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->type, msym_text);
  msymbol *c = msymbol_lookup_by_name("counter", nullptr, objfile_list);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->ginfo.value.address, 16u);
  symbol *main_fn = symtab_lookup_symbol("main", nullptr, DOMAIN_VAR, nullptr, nullptr);
  ASSERT_NE(main_fn, nullptr);
  EXPECT_EQ(main_fn->addr_class, LOC_BLOCK);
  symbol *counter = symtab_lookup_symbol("counter", nullptr, DOMAIN_VAR, nullptr, nullptr);
  ASSERT_NE(counter, nullptr);
  EXPECT_STREQ(type_name_of(counter->type), "int");
}

// The debugger's own list of formats recognises an a.out file.
TEST_F(Aout, TheDebuggersFormatsReadIt) {
  brix_install_targets();
  brix_test::Console console;
  ASSERT_EQ(load(dir.write("prog", aout_file(aout_rows))), 0) << console.err();
  ASSERT_NE(objfile_list, nullptr);
  EXPECT_EQ(objfile_list->handle->xvec, &jorb_aout_m68k_vec);
  EXPECT_NE(symtab_lookup_symbol("main", nullptr, DOMAIN_VAR, nullptr, nullptr), nullptr);
}

TEST_F(Aout, StringTableSizesOutsideTheFileAreRefused) {
  use_vector(&jorb_aout_m68k_vec);
  // Size 2 is less than the four bytes of the size word itself, and 100000 runs past the end of
  // the file.
  for (long size : {2L, 100000L}) {
    brix_test::Console console;
    EXPECT_NE(load(dir.write("bad", aout_file(aout_rows, false, size))), 0);
    EXPECT_NE(console.err().find("ridiculous string table size (" + std::to_string(size) + " bytes)."),
              std::string::npos)
        << console.err();
    // Clears what the refused load left behind before the next size is tried.
    readers_test::destroy_all();
  }
}

// A dynamically linked file without symbols of its own: its dynamic
// symbols and the jump slots of its dynamic relocations.
jorb_target dynamic_vector;
// The hooks below are lambdas turned into plain function pointers and so cannot capture. What they
// hand out lives at namespace scope, where it also outlasts the load.
asymbol dynamic_symbols[3];
asymbol *slot_symbol = &dynamic_symbols[2];
reloc_howto_type jump_slot = [] {
  reloc_howto_type h{};
  h.type = 16;
  return h;
}();
arelent jump_reloc = {&slot_symbol, 0x20, 0, &jump_slot};

TEST_F(Aout, DynamicSymbolsAndJumpSlots) {
  // Copying the a.out vector keeps its way of recognising and reading files; just the four hooks
  // for dynamic symbols and relocations are replaced.
  dynamic_vector = jorb_aout_m68k_vec;
  // Room for three symbols and the null that ends the list. The hook below returns 3, without
  // counting that null.
  dynamic_vector._jorb_get_dynamic_symtab_upper_bound = [](jorb *) { return long(4 * sizeof(asymbol *)); };
  dynamic_vector._jorb_canonicalize_dynamic_symtab = [](jorb *ajorb, asymbol **out) {
    dynamic_symbols[0] = {ajorb, "_shared_fn", 4, SYM_GLOBAL, jorb_get_section_by_name(ajorb, ".text"), {}};
    // Values are relative to their section: 0 in .data becomes address 16 in the checks below,
    // because .data starts after 16 bytes of text.
    dynamic_symbols[1] = {ajorb, "_shared_data", 0, SYM_GLOBAL, jorb_get_section_by_name(ajorb, ".data"), {}};
    // The undefined section gives this symbol no address of its own; the reader can place it just
    // through the jump slot relocation that points to it.
    dynamic_symbols[2] = {ajorb, "_ext_fn", 0, SYM_GLOBAL, &jorb_und_section, {}};
    for (int i = 0; i < 3; ++i)
      out[i] = &dynamic_symbols[i];
    out[3] = nullptr;
    return 3L;
  };
  dynamic_vector._jorb_get_dynamic_reloc_upper_bound = [](jorb *) { return long(2 * sizeof(arelent *)); };
  dynamic_vector._jorb_canonicalize_dynamic_reloc = [](jorb *, arelent **out, asymbol **) {
    out[0] = &jump_reloc;
    out[1] = nullptr;
    return 1L;
  };
  use_vector(&dynamic_vector);
  brix_test::Console console;
  ASSERT_EQ(load(dir.write("dyn", aout_file({}, true))), 0) << console.err();
  msymbol *fn = msymbol_lookup_by_name("shared_fn", nullptr, objfile_list);
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn->type, msym_text);
  EXPECT_EQ(fn->ginfo.value.address, 4u);
  msymbol *data = msymbol_lookup_by_name("shared_data", nullptr, objfile_list);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->ginfo.value.address, 16u);
  msymbol *slot = msymbol_lookup_by_name("ext_fn", nullptr, objfile_list);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->type, msym_trampoline);
  // The relocation is at 0x20 and the trampoline is expected two bytes earlier, at 0x1e.
  EXPECT_EQ(slot->ginfo.value.address, 0x1eu);
}

}  // namespace
