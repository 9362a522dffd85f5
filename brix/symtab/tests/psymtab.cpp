// Partial symbol tables: shared partial symbols, list growth, reuse of
// discarded tables and expansion.
#include <gtest/gtest.h>

#include "brix/symtab/tests/fixture.h"

namespace {

using symtab_test::make_objfile;
using symtab_test::SymtabTest;

// Drives the partial symbol calls directly, with names, addresses and callbacks made up in the
// tests. Each test starts from its own make_objfile() result, since the symbol lists, the psymtabs
// chain and the counters checked here hang off the objfile. symtab_expansion_depth and the
// expansions counter are the state kept outside it.
class Psymtab : public SymtabTest {};

TEST_F(Psymtab, IdenticalPartialSymbolsShareOneRecord) {
  objfile *file = make_objfile();
  const partial_symbol *a = psymbol_list_add("alpha", 5, DOMAIN_VAR, LOC_STATIC,
                                             &file->global_psymbols, 0, 0x100, language_c, file);
  const partial_symbol *b = psymbol_list_add("alphabet", 5, DOMAIN_VAR, LOC_STATIC,
                                             &file->global_psymbols, 0, 0x100, language_c, file);
  const partial_symbol *c = psymbol_list_add("alpha", 5, DOMAIN_VAR, LOC_STATIC,
                                             &file->global_psymbols, 0, 0x104, language_c, file);
  EXPECT_EQ(a, b);  // the name is taken to its length
  EXPECT_NE(a, c);
  // Sharing applies to the record, not to the list: the list still gets a slot per call, and the
  // first two slots point at the same record. The statistic likewise counts all three calls, not
  // the two distinct records.
  EXPECT_EQ(file->global_psymbols.list[0], file->global_psymbols.list[1]);
  EXPECT_STREQ(a->ginfo.name, "alpha");
  EXPECT_EQ(file->stat_partial_syms, 3);
}

TEST_F(Psymtab, ListsGrowFrom255ByDoubling) {
  objfile *file = make_objfile();
  // A total of 9 leaves the global list without storage, while 1000 below gives it 100 slots,
  // which fits a tenth of the total in integer division.
  psymbol_lists_prepare(file, 9);
  EXPECT_EQ(file->global_psymbols.size, 0);
  EXPECT_EQ(file->global_psymbols.list, nullptr);
  // The 256th call is the one that matters: 255 entries fill the first allocation, so one more
  // doubles it to 510.
  for (int i = 0; i < 256; i++)
    psymbol_list_add("x", 1, DOMAIN_VAR, LOC_STATIC, &file->static_psymbols, 0, jorb_vma(i),
                     language_c, file);
  EXPECT_EQ(file->static_psymbols.size, 510);
  EXPECT_EQ(file->static_psymbols.next - file->static_psymbols.list, 256);
  psymbol_lists_prepare(file, 1000);
  EXPECT_EQ(file->global_psymbols.size, 100);
  EXPECT_EQ(file->global_psymbols.next, file->global_psymbols.list);
}

TEST_F(Psymtab, DiscardedTablesAreReusedZeroed) {
  objfile *file = make_objfile();
  partial_symtab *p = psymtab_new_for_file("a.c", file);
  p->text_low = 99;
  psymtab_discard(p);
  EXPECT_EQ(file->psymtabs, nullptr);
  partial_symtab *q = psymtab_new_for_file("b.c", file);
  EXPECT_EQ(q, p);
  EXPECT_EQ(q->text_low, 0u);
  EXPECT_STREQ(q->filename, "b.c");
}

TEST_F(Psymtab, DiscardWithDependents) {
  objfile *file = make_objfile();
  partial_symtab *base = psymtab_new_for_file("base.c", file);
  partial_symtab *user = psymtab_new_for_file("user.c", file);
  partial_symtab *other = psymtab_new_for_file("other.c", file);
  partial_symtab *deps[] = {base};
  user->deps = deps;
  user->dep_count = 1;
  // The discard goes from base to user, which names base in its deps, so other is left alone on
  // the chain.
  psymtab_discard_with_dependents(base);
  EXPECT_EQ(file->psymtabs, other);
  EXPECT_EQ(other->next, nullptr);
}

int expansions;

TEST_F(Psymtab, ExpansionCallsTheReaderOnce) {
  objfile *file = make_objfile();
  partial_symtab *p = psymtab_new_for_file("lazy.c", file);
  p->expand_fn = [](partial_symtab *pst) {
    expansions++;
    EXPECT_EQ(symtab_expansion_depth, 1);
    // The callback has to set both fields: the second psymtab_expand call returns this symtab
    // without running the callback again.
    pst->readin = 1;
    pst->symtab = symtab_new_for_file(pst->filename, pst->objfile);
  };
  symtab *s = psymtab_expand(p);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(psymtab_expand(p), s);
  EXPECT_EQ(expansions, 1);
  EXPECT_EQ(symtab_expansion_depth, 0);
  EXPECT_EQ(s->language, language_c);
  EXPECT_STREQ(s->debugformat, "unknown");
}

TEST_F(Psymtab, ObstackStrings) {
  objfile *file = make_objfile();
  EXPECT_STREQ(obstack_save_string("abcdef", 3, &file->symbol_obstack), "abc");
  EXPECT_STREQ(obstack_concat3(&file->symbol_obstack, "a", "::", "b"), "a::b");
}

}  // namespace
