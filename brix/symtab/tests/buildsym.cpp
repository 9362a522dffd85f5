// The symtab builder: a synthetic reader builds units with several
// subfiles, nested blocks and line tables, and the builder repairs what
// is wrong with complaints.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "brix/symtab/tests/fixture.h"

namespace {

using symtab_test::make_objfile;
using symtab_test::make_symbol;
using symtab_test::SymtabTest;

// Plays the part of a symbol reader. The builder keeps its state in globals (the open subfile, the
// pending symbol lists, the finished blocks and the context stack), and the tests drive these
// directly in the order a reader would: begin a unit, push and pop scopes, close their blocks,
// finish the unit.
class Buildsym : public SymtabTest {
 protected:
  objfile *file_ = nullptr;
  void SetUp() override {
    SymtabTest::SetUp();
    file_ = make_objfile({{".text", {0x1000, 0x1000}}});
    buildsym_start_reader();
  }
  // The symbol's value is left at 0 here; closing a block with this symbol fills in the block it
  // stands for.
  symbol *function(const char *name) {
    return make_symbol(file_, name, DOMAIN_VAR, LOC_BLOCK, type_function_returning(builtin_type_int), 0);
  }
  // Opens a function's scope, adds its parameters and locals, closes it.
  block *function_block(symbol *fn, jorb_vma start, jorb_vma end,
                        std::initializer_list<std::pair<const char *, int>> symbols) {
    // Pushing sets aside the enclosing scope's symbols and marks how far the list of finished
    // blocks has come, so what follows belongs to this scope alone.
    lexical_context *c = context_stack_push(0, start);
    c->function = fn;
    for (auto [name, addr_class] : symbols)
      pending_list_add_symbol(make_symbol(file_, name, DOMAIN_VAR, addr_class, builtin_type_int, 0),
                              &scope_local_symbols);
    // The popped context is still read below, so no other context may be pushed before its mark
    // and saved symbols have been used.
    c = pop_context();
    // Blocks finished since the mark are the ones nested in this scope, and they get the new block
    // as their superblock.
    block *b = buildsym_close_block(fn, &scope_local_symbols, c->blocks_mark, start, end, file_);
    // Gives the enclosing scope its own symbols back; without this they would be lost to the block
    // closed next.
    scope_local_symbols = c->saved_locals;
    return b;
  }
};

TEST_F(Buildsym, UnitWithSubfilesAndNestedBlocks) {
  buildsym_begin_symtab("main.c", "/src", 0x1000);
  symbol *f = function("f");
  pending_list_add_symbol(f, &unit_global_symbols);
  subfile_add_line(active_subfile, 10, 0x1000);
  subfile_begin("inc.h", "/src");
  subfile_add_line(active_subfile, 3, 0x1004);
  subfile_begin("MAIN.C", nullptr);  // the same subfile in another case
  subfile_add_line(active_subfile, 11, 0x1008);
  subfile_add_line(active_subfile, 0xffff, 0x100a);
  subfile_begin("other.c", "/src");
  subfile_add_line(active_subfile, 1, 0x1010);

  lexical_context *outer = context_stack_push(0, 0x1000);
  outer->function = f;
  pending_list_add_symbol(make_symbol(file_, "a", DOMAIN_VAR, LOC_ARG, builtin_type_int, 8),
                          &scope_local_symbols);
  lexical_context *inner = context_stack_push(1, 0x1004);
  pending_list_add_symbol(make_symbol(file_, "i", DOMAIN_VAR, LOC_LOCAL, builtin_type_int, -4),
                          &scope_local_symbols);
  inner = pop_context();
  // Inner scopes close first. The mark taken at the inner push keeps this block from adopting
  // anything finished before it.
  block *inner_block = buildsym_close_block(nullptr, &scope_local_symbols, inner->blocks_mark,
                                            0x1004, 0x100c, file_);
  scope_local_symbols = inner->saved_locals;
  outer = pop_context();
  block *fn_block = buildsym_close_block(f, &scope_local_symbols, outer->blocks_mark, 0x1000, 0x1018, file_);
  symtab *primary = buildsym_finish_symtab(0x1020, file_, file_->sect_index_text);

  ASSERT_NE(primary, nullptr);
  EXPECT_STREQ(primary->filename, "main.c");
  EXPECT_EQ(primary->primary, 1);
  int count = 0;
  // Three subfiles were opened, as MAIN.C went back to main.c. Their symtabs share one blockvector
  // and just one of them is primary.
  for (symtab *s = file_->symtabs; s != nullptr; s = s->next) {
    count++;
    EXPECT_EQ(s->blockvector, primary->blockvector);
    EXPECT_EQ(s->primary, s == primary);
  }
  EXPECT_EQ(count, 3);

  blockvector *bv = primary->blockvector;
  // The global and static blocks come first, then the function at 0x1000 and the inner block at
  // 0x1004. The outer block precedes the inner one although it was closed later.
  ASSERT_EQ(bv->count, 4);
  EXPECT_EQ(bv->blocks[GLOBAL_BLOCK]->superblock, nullptr);
  EXPECT_EQ(bv->blocks[STATIC_BLOCK]->superblock, bv->blocks[GLOBAL_BLOCK]);
  EXPECT_EQ(bv->blocks[2], fn_block);
  EXPECT_EQ(bv->blocks[3], inner_block);
  EXPECT_EQ(inner_block->superblock, fn_block);
  EXPECT_EQ(fn_block->superblock, bv->blocks[STATIC_BLOCK]);
  EXPECT_EQ(f->ginfo.value.block, fn_block);
  // The function's type learns its parameters from the block.
  ASSERT_EQ(f->type->core->nfields, 1);
  EXPECT_EQ(f->type->core->fields[0].type, builtin_type_int);

  ASSERT_NE(primary->linetable, nullptr);
  ASSERT_EQ(primary->linetable->count, 2);  // 0xffff is never recorded
  EXPECT_EQ(primary->linetable->items[1].line, 11);
  EXPECT_STREQ(primary->dirname, "/src");
  EXPECT_EQ(primary->release_kind, RELEASE_NOTHING);
  EXPECT_EQ(primary->language, language_c);
}

TEST_F(Buildsym, BadBlocksAreRepairedWithComplaints) {
  brix_test::Console console;
  // The limit has to be above zero for complaints to be printed at all.
  complaints_limit = 10;
  buildsym_begin_symtab("bad.c", nullptr, 0x1000);
  symbol *g = function("g");
  // A nested block reaching past its function, and a block ending before
  // it starts.
  lexical_context *outer = context_stack_push(0, 0x1000);
  outer->function = g;
  lexical_context *inner = context_stack_push(1, 0x1004);
  inner = pop_context();
  // The range 0x0ff0 to 0x1020 sticks out of g's 0x1000 to 0x1010 at both ends, so both ends are
  // trimmed to g's.
  block *wide = buildsym_close_block(nullptr, &scope_local_symbols, inner->blocks_mark, 0x0ff0,
                                     0x1020, file_);
  outer = pop_context();
  block *g_block = buildsym_close_block(g, &scope_local_symbols, outer->blocks_mark, 0x1000, 0x1010, file_);
  symbol *h = function("h");
  // The end 0x1014 lies before the start 0x1018. The repair leaves an empty block, with start
  // equal to end.
  block *h_block = function_block(h, 0x1018, 0x1014, {});
  // A function wholly past the unit's end still ends up inside it, and so
  // does a block inside a function cut at the unit's end.
  block *k_block = function_block(function("k"), 0x2000, 0x2008, {});
  lexical_context *m_context = context_stack_push(0, 0x1018);
  m_context->function = function("m");
  lexical_context *m_inner = context_stack_push(1, 0x1024);
  m_inner = pop_context();
  // This block lies within m as given, 0x1018 to 0x1030. It falls outside only once finishing the
  // unit at 0x1020 cuts m short, and then it shrinks to an empty block at 0x1020.
  block *m_inner_block = buildsym_close_block(nullptr, &scope_local_symbols, m_inner->blocks_mark,
                                              0x1024, 0x1028, file_);
  m_context = pop_context();
  block *m_block = buildsym_close_block(m_context->function, &scope_local_symbols,
                                        m_context->blocks_mark, 0x1018, 0x1030, file_);
  buildsym_finish_symtab(0x1020, file_, 0);

  EXPECT_EQ(wide->superblock, g_block);
  EXPECT_EQ(wide->start, 0x1000u);
  EXPECT_EQ(wide->end, 0x1010u);
  EXPECT_EQ(h_block->start, h_block->end);
  EXPECT_EQ(k_block->start, 0x1020u);
  EXPECT_EQ(k_block->end, 0x1020u);
  EXPECT_EQ(m_block->end, 0x1020u);
  EXPECT_EQ(m_inner_block->start, 0x1020u);
  EXPECT_EQ(m_inner_block->end, 0x1020u);
  // Reading the console's error text also clears it, so it is kept here for the two searches
  // below.
  std::string said = console.err();
  EXPECT_NE(said.find("During symbol reading, inner block not inside outer block in g."),
            std::string::npos) << said;
  EXPECT_NE(said.find("block end address less than block start address in h (patched it)"),
            std::string::npos) << said;
}

TEST_F(Buildsym, BlocksWithoutFunctionsNameTheirAddresses) {
  brix_test::Console console;
  complaints_limit = 10;
  buildsym_begin_symtab("anon.c", nullptr, 0x1000);
  // No context was pushed, so the current head of the finished blocks serves as the mark: nothing
  // is nested in this block. With no function to name, the complaint gives the two addresses
  // instead.
  buildsym_close_block(nullptr, &scope_local_symbols, finished_blocks, 0x1010, 0x1008, file_);
  buildsym_finish_symtab(0x1020, file_, 0);
  EXPECT_NE(console.err().find("block end address 0x1008 less than block start address 0x1010 "
                               "(patched it)"),
            std::string::npos);
}

// A function's block lists its symbols in the order they came, so the
// parameters keep theirs; any other block hashes its symbols, and lists
// them chain by chain.
TEST_F(Buildsym, FunctionBlocksKeepTheOrderOfTheirSymbols) {
  auto names = [](const block *b) {
    std::vector<std::string> out;
    dict_iterator it;
    for (symbol *s = dict_iterator_begin(b->symbol_dict, &it); s != nullptr; s = dict_iterator_advance(&it))
      out.push_back(s->ginfo.name);
    return out;
  };
  const std::vector<std::string> order = {"a", "b", "c", "d", "e", "f", "g", "h"};
  buildsym_begin_symtab("order.c", nullptr, 0x1000);
  symbol *fn = function("fn");
  block *with_function = function_block(fn, 0x1000, 0x1008,
                                        {{"a", LOC_ARG}, {"b", LOC_ARG}, {"c", LOC_ARG}, {"d", LOC_ARG},
                                         {"e", LOC_ARG}, {"f", LOC_ARG}, {"g", LOC_ARG}, {"h", LOC_ARG}});
  block *without = function_block(nullptr, 0x1008, 0x1010,
                                  {{"a", LOC_LOCAL}, {"b", LOC_LOCAL}, {"c", LOC_LOCAL}, {"d", LOC_LOCAL},
                                   {"e", LOC_LOCAL}, {"f", LOC_LOCAL}, {"g", LOC_LOCAL}, {"h", LOC_LOCAL}});
  EXPECT_EQ(names(with_function), order);
  std::vector<std::string> hashed = names(without);
  // This holds only because these eight names happen to hash into another order; other names could
  // come out in the order given. Sorting afterwards shows that no symbol was lost or doubled.
  EXPECT_NE(hashed, order);
  std::sort(hashed.begin(), hashed.end());
  EXPECT_EQ(hashed, order);
  buildsym_finish_symtab(0x1010, file_, 0);
}

TEST_F(Buildsym, OnlyLinesStillMakeABlockvector) {
  // No symbol or block is ever added. A recorded line is enough for a symtab, whose blockvector
  // then holds just the empty global and static blocks.
  buildsym_begin_symtab("lines.c", nullptr, 0x1000);
  subfile_add_line(active_subfile, 5, 0x1000);
  symtab *s = buildsym_finish_symtab(0x1010, file_, 0);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->blockvector->count, 2);
  EXPECT_TRUE(dict_is_empty(s->blockvector->blocks[GLOBAL_BLOCK]->symbol_dict));
  EXPECT_TRUE(dict_is_empty(s->blockvector->blocks[STATIC_BLOCK]->symbol_dict));
}

TEST_F(Buildsym, ReorderedObjfilesGetSortedBlocksAndLines) {
  // The flag must be set before the unit is finished, where the blocks and lines are put in order.
  // Both are given here with the higher address first.
  file_->flags |= OBJFILE_REORDERED;
  buildsym_begin_symtab("re.c", nullptr, 0x1000);
  block *late = function_block(function("late"), 0x1010, 0x1018, {});
  block *early = function_block(function("early"), 0x1000, 0x1008, {});
  subfile_add_line(active_subfile, 20, 0x1010);
  subfile_add_line(active_subfile, 10, 0x1000);
  symtab *s = buildsym_finish_symtab(0x1020, file_, 0);
  EXPECT_EQ(s->blockvector->blocks[2], early);
  EXPECT_EQ(s->blockvector->blocks[3], late);
  EXPECT_EQ(s->linetable->items[0].line, 10);
}

// One C++ file makes the whole unit C++: first.c was opened before second.cc and third.h after it,
// and both end up with its language.
TEST_F(Buildsym, CppSubfilesPullCSubfilesAlong) {
  buildsym_begin_symtab("first.c", nullptr, 0x1000);
  subfile_begin("second.cc", nullptr);
  subfile_begin("third.h", nullptr);
  subfile_add_line(active_subfile, 1, 0x1000);
  for (source_subfile *s = subfile_list; s != nullptr; s = s->next)
    EXPECT_EQ(s->language, language_cxx) << s->name;
  buildsym_finish_symtab(0x1010, file_, 0);
}

TEST_F(Buildsym, PendingListsAndContexts) {
  brix_test::Console console;
  pending_list *list = nullptr;
  // A name starting with "#" is not recorded, so the list stays null.
  pending_list_add_symbol(make_symbol(file_, "#alias", DOMAIN_VAR, LOC_STATIC, nullptr, 0), &list);
  EXPECT_EQ(list, nullptr);
  for (const char *name : {"abc", "ab", "abcd"})
    pending_list_add_symbol(make_symbol(file_, name, DOMAIN_VAR, LOC_STATIC, nullptr, 0), &list);
  // Only the first two characters of the text count, and the whole symbol name must equal them:
  // "abc" and "abcd" begin with "ab" but do not match.
  EXPECT_STREQ(pending_list_find_symbol(list, "abcdef", 2)->ginfo.name, "ab");
  EXPECT_EQ(pending_list_find_symbol(list, "xyz", 3), nullptr);
  pending_list *target = nullptr;
  // Merging moves the symbols, leaving the source list null so that the two lists never share
  // them.
  pending_lists_merge(&list, &target);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(target->symbol_count, 3);
  // Handing the list to one of the builder's own globals lets the call below free it along with
  // the rest.
  unit_static_symbols = target;
  buildsym_free_pendings(nullptr);

  // With no context pushed, popping is an internal error, which run_caught turns into a nonzero
  // result.
  EXPECT_NE(brix_test::run_caught([] { pop_context(); }), 0);
  EXPECT_NE(console.err().find("pop_context: Assertion `context_stack_depth > 0' failed."),
            std::string::npos);
  EXPECT_NE(brix_test::run_caught([] { subfile_stack_pop(); }), 0);
  EXPECT_NE(console.err().find("failed internal consistency check"), std::string::npos);
  for (int i = 0; i < 25; i++)
    context_stack_push(i, jorb_vma(i));
  EXPECT_EQ(context_stack_depth, 25);
  // The depth is global, so it is set back by hand instead of popping 25 times.
  context_stack_depth = 0;
}

}  // namespace
