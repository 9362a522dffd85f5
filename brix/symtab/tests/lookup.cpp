// Symbol lookup through the scopes, partial symtab expansion, C++
// namespace scope, symtabs by file name, and the lines of code addresses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brix/arch/tests/board.h"
#include "brix/symtab/tests/fixture.h"

namespace {

using symtab_test::make_objfile;
using symtab_test::make_symbol;
using symtab_test::SymtabTest;

// Builds symbol tables by hand and then looks things up in them, with no object file read. A unit
// is begun, symbols are put on the global, static or local pending lists, function blocks are
// closed, and finishing the unit turns the lists into a symtab; lookups come after that. The
// pending lists and the context stack are shared globals, so each push needs its pop and the local
// list must be restored afterwards. Partial symtabs are made directly and get an expand callback
// that does the same building on demand.
class Lookup : public SymtabTest {
 protected:
  objfile *file_ = nullptr;
  void SetUp() override {
    SymtabTest::SetUp();
    file_ = make_objfile({{".text", {0x1000, 0x1000}}, {".data", {0x2000, 0x2000}}});
    buildsym_start_reader();
  }
  symbol *variable(const char *name, int addr_class = LOC_STATIC, int language = language_c,
                   int domain = DOMAIN_VAR) {
    // The symbol is only created here. A lookup cannot find it until the caller puts it on a
    // pending list and the unit is finished.
    return make_symbol(file_, name, domain, addr_class, builtin_type_int, 0x2000, language);
  }
  symbol *function(const char *name, int language = language_c) {
    return make_symbol(file_, name, DOMAIN_VAR, LOC_BLOCK, type_function_returning(builtin_type_int),
                       0, language);
  }
  // Does what a reader does for one function: opens a context, collects the locals, and closes
  // them into a block tied to fn. The order of locals is the order in which they are added.
  block *close_function(symbol *fn, jorb_vma start, jorb_vma end, std::initializer_list<symbol *> locals) {
    lexical_context *c = context_stack_push(0, start);
    c->function = fn;
    for (symbol *s : locals)
      pending_list_add_symbol(s, &scope_local_symbols);
    c = pop_context();
    // blocks_mark remembers which blocks existed when the context was opened, so that blocks
    // closed since then can be nested in this one.
    block *b = buildsym_close_block(fn, &scope_local_symbols, c->blocks_mark, start, end, file_);
    // Puts back the enclosing scope's list. Without this the next function would start with the
    // locals of this one.
    scope_local_symbols = c->saved_locals;
    return b;
  }
};

TEST_F(Lookup, LocalsBeforeArgumentsAndScopesOutward) {
  buildsym_begin_symtab("scope.c", nullptr, 0x1000);
  symbol *global_x = variable("x");
  pending_list_add_symbol(global_x, &unit_global_symbols);
  symbol *static_y = variable("y");
  pending_list_add_symbol(static_y, &unit_static_symbols);
  symbol *f = function("f");
  pending_list_add_symbol(f, &unit_global_symbols);
  symbol *arg = variable("v", LOC_ARG);
  symbol *local = variable("v", LOC_LOCAL);
  symbol *only_arg = variable("w", LOC_ARG);
  // The argument "v" is added before the local "v", so finding the local cannot be a matter of the
  // first match winning.
  block *body = close_function(f, 0x1000, 0x1010, {arg, local, only_arg});
  symtab *s = buildsym_finish_symtab(0x1020, file_, file_->sect_index_text);

  // An argument is returned only when no local has the name: "v" gives the local and "w" falls
  // back to its argument.
  EXPECT_EQ(block_find_symbol(body, "v", nullptr, DOMAIN_VAR), local);
  EXPECT_EQ(block_find_symbol(body, "w", nullptr, DOMAIN_VAR), only_arg);
  symtab *where = nullptr;
  EXPECT_EQ(symtab_lookup_symbol("v", body, DOMAIN_VAR, nullptr, &where), local);
  EXPECT_EQ(where, s);
  // Besides the symbol and its symtab, a lookup leaves the block of the match in this global.
  EXPECT_EQ(lookup_found_block, body);
  EXPECT_EQ(symtab_lookup_symbol("x", body, DOMAIN_VAR, nullptr, nullptr), global_x);
  EXPECT_EQ(symtab_lookup_symbol("y", body, DOMAIN_VAR, nullptr, nullptr), static_y);
  // With no block to start from, file statics are still found, but locals are not, as the check on
  // "v" below shows.
  EXPECT_EQ(symtab_lookup_symbol("y", nullptr, DOMAIN_VAR, nullptr, &where), static_y);
  EXPECT_EQ(where, s);
  EXPECT_EQ(symtab_lookup_symbol("v", nullptr, DOMAIN_VAR, nullptr, nullptr), nullptr);
  EXPECT_EQ(symtab_lookup_symbol("x", body, DOMAIN_STRUCT, nullptr, nullptr), nullptr);

  // This is a global switch, so it is set back at once; the same lookup of "F" must then fail.
  name_case_off = 1;
  EXPECT_EQ(symtab_lookup_symbol("F", nullptr, DOMAIN_VAR, nullptr, nullptr), f);
  name_case_off = 0;
  EXPECT_EQ(symtab_lookup_symbol("F", nullptr, DOMAIN_VAR, nullptr, nullptr), nullptr);
}

// Counts calls of the expand callback, so a test can tell whether a second lookup reused the
// symtab that the first one made.
int expansions;

// Stands in for a symbol reader's expansion: builds a full symtab for the partial one. For
// "ghost.c" it leaves out the symbol on purpose, so that the table promises more than the
// expansion delivers.
void expand_lazy_unit(partial_symtab *pst) {
  expansions++;
  objfile *file = pst->objfile;
  buildsym_begin_symtab(pst->filename, nullptr, 0x1100);
  if (std::string(pst->filename) != "ghost.c") {
    symbol *sym = make_symbol(file, "lazy_var", DOMAIN_VAR, LOC_STATIC, builtin_type_int, 0x2004);
    pending_list_add_symbol(sym, &unit_global_symbols);
  }
  // The partial symtab must point to its full symtab and be marked as read in, so that it is not
  // expanded again.
  pst->symtab = buildsym_finish_symtab(0x1200, file, 0);
  pst->readin = 1;
}

TEST_F(Lookup, PartialSymtabsExpandOnDemand) {
  // The current ends of the two psymbol lists are passed as this table's starting points, so its
  // symbols have to be appended right after this call.
  partial_symtab *p = psymtab_begin_common(file_, file_->section_offsets, "lazy.c", 0x1100,
                                           file_->global_psymbols.next, file_->static_psymbols.next);
  psymbol_list_add("other", 5, DOMAIN_VAR, LOC_STATIC, &file_->global_psymbols, 0, 0x2000,
                   language_c, file_);
  psymbol_list_add("lazy_var", 8, DOMAIN_VAR, LOC_STATIC, &file_->global_psymbols, 0, 0x2004,
                   language_c, file_);
  // The count is set by hand and must match the number of symbols appended above, as it tells
  // where this table's share of the list ends.
  p->global_count = 2;
  p->text_high = 0x1200;
  p->expand_fn = expand_lazy_unit;
  // "other" was added first, but sorting by name brings "lazy_var" to index 0.
  psymtab_sort_globals(p);
  EXPECT_STREQ(file_->global_psymbols.list[0]->ginfo.name, "lazy_var");
  EXPECT_NE(psymtab_lookup_symbol(p, "lazy_var", nullptr, 1, DOMAIN_VAR), nullptr);
  EXPECT_EQ(psymtab_lookup_symbol(p, "lazy_var", nullptr, 1, DOMAIN_STRUCT), nullptr);
  EXPECT_EQ(psymtab_lookup_symbol(p, "absent", nullptr, 1, DOMAIN_VAR), nullptr);

  symtab *where = nullptr;
  // No full symtab has the name yet, so the lookup goes to the partial ones and expands this one.
  // The repeat below returns the same symbol with the counter still at 1.
  symbol *sym = symtab_lookup_symbol("lazy_var", nullptr, DOMAIN_VAR, nullptr, &where);
  ASSERT_NE(sym, nullptr);
  EXPECT_EQ(where, p->symtab);
  EXPECT_EQ(expansions, 1);
  EXPECT_EQ(symtab_lookup_symbol("lazy_var", nullptr, DOMAIN_VAR, nullptr, nullptr), sym);
  EXPECT_EQ(expansions, 1);

  // A table that promises a symbol its expansion does not make.
  partial_symtab *ghost = psymtab_begin_common(file_, file_->section_offsets, "ghost.c", 0x1300,
                                               file_->global_psymbols.next,
                                               file_->static_psymbols.next);
  psymbol_list_add("ghost", 5, DOMAIN_VAR, LOC_STATIC, &file_->global_psymbols, 0, 0x2008,
                   language_c, file_);
  ghost->global_count = 1;
  ghost->expand_fn = expand_lazy_unit;
  brix_test::Console console;
  // Expanding ghost.c succeeds but makes no such symbol. The lookup must report the mismatch as an
  // error instead of answering that nothing was found.
  EXPECT_NE(brix_test::run_caught(
                [] { symtab_lookup_symbol("ghost", nullptr, DOMAIN_VAR, nullptr, nullptr); }),
            0);
  EXPECT_NE(console.err().find("Internal: global symbol `ghost' found in ghost.c psymtab but not "
                               "in symtab.\nghost may be an inlined function"),
            std::string::npos);
}

TEST_F(Lookup, NamespaceScopes) {
  language_select(language_cxx);
  buildsym_begin_symtab("ns.cc", nullptr, 0x1000);
  symbol *outer_x = variable("A::x", LOC_STATIC, language_cxx);
  symbol *plain_x = variable("x", LOC_STATIC, language_cxx);
  symbol *c_y = variable("C::y", LOC_STATIC, language_cxx);
  // This name is given mangled, and the lookups below depend on the demangled form stored with the
  // symbol, hence the assertion that follows.
  symbol *anon = variable("_ZN12_GLOBAL__N_11zE", LOC_STATIC, language_cxx);
  ASSERT_STREQ(anon->ginfo.demangled_name, "(anonymous namespace)::z");
  symbol *f = function("_ZN1A1B1fEv", language_cxx);
  ASSERT_STREQ(f->ginfo.demangled_name, "A::B::f()");
  for (symbol *s : {outer_x, plain_x, c_y, f})
    pending_list_add_symbol(s, &unit_global_symbols);
  pending_list_add_symbol(anon, &unit_static_symbols);
  // The lengths split the name into an outer scope of 0 characters and an inner one of 1, so C is
  // made visible from the global scope. The second, equal call checks that duplicates are dropped.
  cp_record_using_directive("C", 0, 1);
  cp_record_using_directive("C", 0, 1);
  block *body = close_function(f, 0x1000, 0x1010, {});
  buildsym_finish_symtab(0x1020, file_, file_->sect_index_text);

  EXPECT_STREQ(block_scope_name(body), "A::B");
  int usings = 0;
  for (cp_using *u = block_using_list(body); u != nullptr; u = u->next)
    usings++;
  EXPECT_EQ(usings, 2);  // C, and the anonymous namespace; C is kept once

  // From A::B the search moves outward, and A::x is met before the global x.
  EXPECT_EQ(symtab_lookup_symbol("x", body, DOMAIN_VAR, nullptr, nullptr), outer_x);
  // No enclosing scope of f has a y. C::y is reached only through the using directive.
  EXPECT_EQ(symtab_lookup_symbol("y", body, DOMAIN_VAR, nullptr, nullptr), c_y);
  EXPECT_EQ(symtab_lookup_symbol("z", body, DOMAIN_VAR, nullptr, nullptr), anon);
  // From the global scope A's x is not visible.
  EXPECT_EQ(symtab_lookup_symbol("x", nullptr, DOMAIN_VAR, nullptr, nullptr), plain_x);
  // A mangled name finds the symbol stored under its demangled form.
  EXPECT_EQ(symtab_lookup_symbol("_ZN1A1B1fEv", nullptr, DOMAIN_VAR, nullptr, nullptr), f);

  // A second unit: the anonymous namespace of the first is not its own.
  buildsym_begin_symtab("other.cc", nullptr, 0x1100);
  symbol *g = function("_ZN1A1gEv", language_cxx);
  pending_list_add_symbol(g, &unit_global_symbols);
  block *g_body = close_function(g, 0x1100, 0x1110, {});
  buildsym_finish_symtab(0x1120, file_, file_->sect_index_text);
  EXPECT_EQ(symtab_lookup_symbol("z", g_body, DOMAIN_VAR, nullptr, nullptr), nullptr);
  // The function g is in namespace A as well, so it sees A::x although that symbol belongs to the
  // first unit.
  EXPECT_EQ(symtab_lookup_symbol("x", g_body, DOMAIN_VAR, nullptr, nullptr), outer_x);
}

// A "::" inside template arguments or parentheses does not end a component: in "A<B::C>::d" the
// first one is "A<B::C>", 7 characters. An operator name runs to the end with its parameters, so
// "operator<<(int)" is 8 + 2 + 5 = 15.
TEST_F(Lookup, CppFirstComponent) {
  struct Case {
    const char *name;
    int length;
  } cases[] = {
      {"A::B::c", 1},
      {"A<B::C>::d", 7},
      {"A<int, B::C>::d", 12},
      {"A<B(int)>::c", 9},
      {"ns::Outer<int>::method(char) const", 2},
      {"operator<<(int)", 15},
      {"operator()(int)", 15},
      {"operator< (int)", 15},
      {"operator->()", 12},
      {"A::operator>>(int)", 1},
      {"cooperator::x", 10},  // no separator before "operator"
      {"a:b", 1},              // a single ':' ends it too
      {"operator", 8},
  };
  for (const Case &c : cases)
    EXPECT_EQ(cp_first_component_length(c.name), c.length) << c.name;
}

TEST_F(Lookup, CppMalformedNamesAreOneComponentAndAComplaint) {
  brix_test::Console console;
  // Each of the five names makes one complaint, which stays under this limit, so none is held
  // back.
  complaints_limit = 10;
  for (const char *name : {"A<int", "f(int))", "x>y", "A<int)::b", "A(b:c)"}) {
    // Unbalanced brackets leave no point at which to cut, so the length of the whole name is
    // returned. A caller that steps by this length then reaches the end of the string.
    EXPECT_EQ(cp_first_component_length(name), int(std::strlen(name))) << name;
    // The entire error text is compared on every pass, so err() has to hold only what was written
    // since the last read.
    EXPECT_EQ(console.err(),
              std::string("During symbol reading, unexpected demangled name '") + name + "'.\n");
  }
}

TEST_F(Lookup, CppScopeHelpers) {
  // The prefix is everything before the last component, without its "::". So "A::B::f(int)" gives
  // the 4 characters of "A::B", and "A<x::y>::B::operator<(int)" gives 7 + 2 + 1 = 10.
  EXPECT_EQ(cp_entire_prefix_len("A::B::f(int)"), 4);
  EXPECT_EQ(cp_entire_prefix_len("A<x::y>::B::operator<(int)"), 10);
  EXPECT_EQ(cp_entire_prefix_len("f"), 0);
  EXPECT_EQ(cp_entire_prefix_len("a:"), 1);
  EXPECT_TRUE(cp_name_has_anonymous("x::(anonymous namespace)::y"));
  brix_test::Console console;
  // The inner scope must be longer than the outer one; equal lengths of 1 and 1 break that rule
  // and trip the assertion.
  EXPECT_NE(brix_test::run_caught([] { cp_add_using("AB", 1, 1, nullptr); }), 0);
  EXPECT_NE(console.err().find("cp_add_using: Assertion `outer_len < inner_len' failed."),
            std::string::npos);
}

TEST_F(Lookup, LinesAndBlocksAtAddresses) {
  buildsym_begin_symtab("lines.c", "/src", 0x1000);
  symbol *f = function("f");
  pending_list_add_symbol(f, &unit_global_symbols);
  subfile_add_line(active_subfile, 5, 0x1004);
  subfile_add_line(active_subfile, 6, 0x1008);
  subfile_add_line(active_subfile, 6, 0x100c);
  subfile_add_line(active_subfile, 8, 0x1010);
  subfile_add_line(active_subfile, 0, 0x1018);
  lexical_context *outer = context_stack_push(0, 0x1000);
  outer->function = f;
  lexical_context *inner = context_stack_push(1, 0x1008);
  inner = pop_context();
  // Inner blocks are closed before the outer one. This one has no function of its own, so its
  // owner is found through the block around it.
  block *nested = buildsym_close_block(nullptr, &scope_local_symbols, inner->blocks_mark, 0x1008,
                                       0x100c, file_);
  scope_local_symbols = inner->saved_locals;
  outer = pop_context();
  block *body = buildsym_close_block(f, &scope_local_symbols, outer->blocks_mark, 0x1000, 0x1018,
                                     file_);
  // The unit ends at 0x1020 while f ends at 0x1018. An address between them, such as 0x101c,
  // belongs to the symtab but only to its static block.
  symtab *s = buildsym_finish_symtab(0x1020, file_, file_->sect_index_text);

  EXPECT_EQ(symtab_at_pc(0x1008), s);
  EXPECT_EQ(block_at_pc(0x1008), nested);
  EXPECT_EQ(block_at_pc(0x100c), body);  // a block's end is not in it
  EXPECT_EQ(block_at_pc(0x1000), body);
  EXPECT_EQ(block_at_pc(0x101c), s->blockvector->blocks[STATIC_BLOCK]);
  EXPECT_EQ(block_owning_function(nested), f);
  EXPECT_EQ(block_static_of(s->blockvector->blocks[STATIC_BLOCK]), s->blockvector->blocks[STATIC_BLOCK]);
  // The global block lies outside the static one, so it has no static block to give.
  EXPECT_EQ(block_static_of(s->blockvector->blocks[GLOBAL_BLOCK]), nullptr);
  EXPECT_STREQ(block_scope_name(nested), "");
  EXPECT_TRUE(block_within(nested, body));

  struct Case {
    jorb_vma pc;
    int line;
    jorb_vma start, end;
  };
  const Case cases[] = {
      {0x1004, 5, 0x1004, 0x1008},
      {0x100a, 6, 0x1008, 0x100c},
      {0x1012, 8, 0x1010, 0x1018},
      // Before the first entry: the line before the first listed line.
      {0x1000, 4, 0x1020, 0x1004},
  };
  for (const Case &c : cases) {
    source_location sal = line_at_pc(c.pc, 0);
    EXPECT_EQ(sal.symtab, s) << std::hex << c.pc;
    EXPECT_EQ(sal.line, c.line) << std::hex << c.pc;
    EXPECT_EQ(sal.pc, c.start) << std::hex << c.pc;
    EXPECT_EQ(sal.end, c.end) << std::hex << c.pc;
  }
  // A last entry of line 0 at or below the pc gives nothing.
  source_location none = line_at_pc(0x101a, 0);
  EXPECT_EQ(none.symtab, nullptr);
  EXPECT_EQ(none.line, 0);
  EXPECT_EQ(none.pc, 0x101au);
  // A return address is looked up one byte back.
  EXPECT_EQ(line_at_pc(0x1008, 1).line, 5);

  int exact;
  EXPECT_EQ(linetable_find_line(s->linetable, 6, &exact), 1);
  EXPECT_EQ(exact, 1);
  EXPECT_EQ(linetable_find_line(s->linetable, 7, &exact), 3);
  EXPECT_EQ(exact, 0);
  EXPECT_EQ(linetable_find_line(s->linetable, 0, &exact), -1);
  jorb_vma pc;
  ASSERT_TRUE(line_to_pc(s, 7, &pc));
  EXPECT_EQ(pc, 0x1010u);
  jorb_vma start, end;
  source_location want{s, nullptr, 6, 0, 0};
  ASSERT_TRUE(line_pc_range(want, &start, &end));
  EXPECT_EQ(start, 0x1008u);
  EXPECT_EQ(end, 0x100cu);
  ASSERT_TRUE(line_pc_bounds_at_pc(0x1011, &start, &end));
  EXPECT_EQ(start, 0x1010u);
}

TEST_F(Lookup, DataSymbolAtThePcHidesTheSymtab) {
  buildsym_begin_symtab("data.c", nullptr, 0x1000);
  subfile_add_line(active_subfile, 1, 0x1000);
  symtab *s = buildsym_finish_symtab(0x1020, file_, 0);
  EXPECT_EQ(symtab_at_pc(0x1004), s);
  // Minimal symbols are recorded between this call and the install, and lookups see them only
  // after the install.
  msymbol_reader_begin();
  msymbol_record_full("table", 0x1000, msym_data, nullptr, file_->sect_index_text, nullptr, file_);
  msymbol_install(file_);
  // The nearest minimal symbol at or below 0x1004 is now the data symbol "table", so the address
  // no longer counts as code of the unit that covers it.
  EXPECT_EQ(symtab_at_pc(0x1004), nullptr);
}

TEST_F(Lookup, SymtabsByFileName) {
  buildsym_begin_symtab("Dir/Name.c", nullptr, 0x1000);
  subfile_add_line(active_subfile, 1, 0x1000);
  symtab *s = buildsym_finish_symtab(0x1010, file_, 0);
  EXPECT_EQ(symtab_find_by_filename("Dir/Name.c"), s);
  // Case is ignored in file names. A bare name matches the last part of a stored path, but a name
  // with a directory must match that too, so "other/name.c" finds nothing.
  EXPECT_EQ(symtab_find_by_filename("dir/name.C"), s);
  EXPECT_EQ(symtab_find_by_filename("name.c"), s);
  EXPECT_EQ(symtab_find_by_filename("other/name.c"), nullptr);
  EXPECT_STREQ(dos_path_basename("c:\\x\\y.c"), "y.c");
  EXPECT_STREQ(dos_path_basename("d:z.c"), "z.c");
  EXPECT_TRUE(file_name_is_absolute("\\root"));
  // A drive letter alone makes a name absolute, even with no slash after the colon.
  EXPECT_TRUE(file_name_is_absolute("c:rel"));
  EXPECT_FALSE(file_name_is_absolute("rel/x.c"));

  // This table has no symbols, only a file name, and that is enough for the search by name to
  // expand it.
  partial_symtab *p = psymtab_new_for_file("lazy.c", file_);
  p->expand_fn = expand_lazy_unit;
  symtab *lazy = symtab_find_by_filename("LAZY.C");
  ASSERT_NE(lazy, nullptr);
  EXPECT_EQ(lazy, p->symtab);
}

TEST_F(Lookup, CompleteTypesAndTags) {
  buildsym_begin_symtab("types.c", nullptr, 0x1000);
  // Size 0 and no fields make this a mere declaration of the struct. The type below has the same
  // tag, a size of 4 and a field, and is the one lookups should settle on.
  type_node *opaque = type_create_basic(TYPE_CODE_STRUCT, 0, 0, "thing", file_);
  opaque->core->tagname = "thing";
  type_node *complete = type_create_basic(TYPE_CODE_STRUCT, 4, 0, "thing", file_);
  complete->core->tagname = "thing";
  type_add_composite_field(complete, "n", builtin_type_int);
  type_node *u = type_create_basic(TYPE_CODE_UNION, 4, 0, "u", file_);
  symbol *opaque_tag = make_symbol(file_, "thing", DOMAIN_STRUCT, LOC_TYPEDEF, opaque, 0);
  // The declaration goes in the static block and the full struct in the global one, so both tags
  // can be met in one unit.
  pending_list_add_symbol(opaque_tag, &unit_static_symbols);
  pending_list_add_symbol(make_symbol(file_, "thing", DOMAIN_STRUCT, LOC_TYPEDEF, complete, 0),
                          &unit_global_symbols);
  pending_list_add_symbol(make_symbol(file_, "u", DOMAIN_STRUCT, LOC_TYPEDEF, u, 0),
                          &unit_global_symbols);
  pending_list_add_symbol(make_symbol(file_, "word", DOMAIN_VAR, LOC_TYPEDEF, builtin_type_short, 0),
                          &unit_global_symbols);
  buildsym_finish_symtab(0x1010, file_, 0);

  EXPECT_EQ(symtab_find_complete_type("thing"), complete);
  // Resolving the declaration goes by its tag name, so it leads to the complete struct although no
  // pointer links the two types.
  EXPECT_EQ(type_resolve_typedef(opaque), complete);
  EXPECT_EQ(type_find_struct("thing", nullptr), complete);
  EXPECT_EQ(type_find_union("u", nullptr), u);
  EXPECT_EQ(type_find_by_name("word", nullptr, 0), builtin_type_short);
  brix_test::Console console;
  // Struct, union and enum tags share one domain, so the lookup does find "u". It is the type's
  // code that makes this an error.
  EXPECT_NE(brix_test::run_caught([] { type_find_struct("u", nullptr); }), 0);
  EXPECT_NE(console.err().find("This context has class, union or enum u, not a struct."),
            std::string::npos);
  EXPECT_NE(brix_test::run_caught([] { type_find_enum("thing", nullptr); }), 0);
  EXPECT_NE(console.err().find("This context has class, struct or union thing, not an enum."),
            std::string::npos);
}

TEST_F(Lookup, MainName) {
  EXPECT_STREQ(program_main_name(), "main");
  program_set_main_name("MAIN__");
  EXPECT_STREQ(program_main_name(), "MAIN__");
  // Null removes the name that was set and brings back the default "main".
  program_set_main_name(nullptr);
  EXPECT_STREQ(program_main_name(), "main");
  partial_symtab *p = psymtab_begin_common(file_, file_->section_offsets, "m.c", 0x1000,
                                           file_->global_psymbols.next, file_->static_psymbols.next);
  psymbol_list_add("main", 4, DOMAIN_VAR, LOC_BLOCK, &file_->global_psymbols, 0, 0x1000,
                   language_c, file_);
  p->global_count = 1;
  // The table is found from its partial symbol for "main" alone, with no expand function set.
  EXPECT_EQ(psymtab_of_main(), p);
}

}  // namespace

namespace {

using symtab_test::make_objfile;
using symtab_test::make_symbol;

// A prologue skipper that stops in the middle of the first line.
jorb_vma skip_six(jorb_vma pc) { return pc + 6; }

// Has no set-up of its own and only gives these tests their own suite name.
class FunctionStart : public symtab_test::SymtabTest {};

TEST_F(FunctionStart, PrologueEndsAtTheNextLine) {
  objfile *file = make_objfile({{".text", {0x1000, 0x1000}}});
  brixarch *arch = current_brixarch;
  // The skipper goes into the current architecture, which outlives this test's local data, so the
  // last line of the test takes it out again.
  set_brixarch_skip_prologue(arch, skip_six);
  buildsym_begin_symtab("start.c", nullptr, 0x1000);
  symbol *f = make_symbol(file, "f", DOMAIN_VAR, LOC_BLOCK, type_function_returning(builtin_type_int), 0);
  pending_list_add_symbol(f, &unit_global_symbols);
  subfile_add_line(active_subfile, 1, 0x1000);
  subfile_add_line(active_subfile, 2, 0x1008);
  subfile_add_line(active_subfile, 3, 0x1010);
  lexical_context *c = context_stack_push(0, 0x1000);
  c->function = f;
  c = pop_context();
  buildsym_close_block(f, &scope_local_symbols, c->blocks_mark, 0x1000, 0x1018, file);
  buildsym_finish_symtab(0x1018, file, file->sect_index_text);

  // The rest of the line is followed to its end only when every
  // instruction in it passes control to the next one and the last ends
  // there.
  struct Case {
    std::vector<unsigned char> code;  // at 0x1006
    jorb_vma pc;
    int line;
  };
  const Case cases[] = {
      {{0x4E, 0x71}, 0x1008, 2},                // nop
      {{0x60, 0x02}, 0x1006, 1},                // bras to the next line
      {{0x67, 0x00}, 0x1006, 1},                // beqs
      {{0x4E, 0x75}, 0x1006, 1},                // rts
      {{0x4E, 0x90}, 0x1006, 1},                // jsr %a0@
      {{0x2F, 0x2E, 0x00, 0x08}, 0x1006, 1},    // a 4-byte move runs past the line's end
      {{}, 0x1006, 1},                          // nothing to read
  };
  for (const Case &c : cases) {
    // A new board for every case keeps the code bytes of one case from being read by the next.
    brix_test::Board board;
    board.poke(0x1006, c.code);
    board.attach();
    source_location at = function_start_location(f, 1);
    SCOPED_TRACE(c.code.empty() ? 0 : c.code[0]);
    EXPECT_EQ(at.pc, c.pc);
    EXPECT_EQ(at.line, c.line);
  }
  // With 0 the prologue is not skipped, and the result is the function's entry point and its own
  // line.
  source_location raw = function_start_location(f, 0);
  EXPECT_EQ(raw.pc, 0x1000u);
  EXPECT_EQ(raw.line, 1);
  // Without a known function the prologue is assumed from the given start.
  EXPECT_TRUE(pc_in_function_prologue(0x1002, 0x1000));
  // The skipper puts the end of the prologue at 0x1006, and that address is already outside it.
  EXPECT_FALSE(pc_in_function_prologue(0x1006, 0x1000));
  EXPECT_TRUE(pc_in_function_prologue(0x1006, 0));
  set_brixarch_skip_prologue(arch, nullptr);
}

}  // namespace
