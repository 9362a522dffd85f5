// Releasing a symtab frees only what was taken from the heap: the builder's
// blocks, symbols and line tables stay with the objfile's obstack.
#include <gtest/gtest.h>

#include "brix/symtab/tests/fixture.h"

namespace {

using symtab_test::make_objfile;
using symtab_test::SymtabTest;

class Release : public SymtabTest {};

TEST_F(Release, BuilderSymtabsKeepTheirObstackRecords) {
  objfile *file = make_objfile();
  buildsym_begin_symtab("r.c", nullptr, 0x1000);
  subfile_add_line(active_subfile, 3, 0x1000);
  symtab *s = buildsym_finish_symtab(0x1010, file, 0);
  ASSERT_NE(s, nullptr);
  s->fullname = pool_copy_string(nullptr, "/src/r.c");
  s->line_starts = static_cast<int *>(checked_calloc(4, sizeof(int)));
  linetable *lines = s->linetable;
  // Even a symtab that claims to own its blocks and lines keeps records
  // that live on the obstack.
  s->release_kind = RELEASE_BLOCKS;
  symtab_release(s);
  EXPECT_EQ(s->linetable, lines);
  EXPECT_EQ(s->linetable->items[0].line, 3);
  EXPECT_EQ(s->fullname, nullptr);
  EXPECT_EQ(s->line_starts, nullptr);
}

TEST_F(Release, HeapLineTablesAreFreed) {
  objfile *file = make_objfile();
  symtab *s = symtab_new_for_file("heap.c", file);
  s->linetable = static_cast<linetable *>(checked_calloc(1, sizeof(linetable)));
  s->release_kind = RELEASE_LINETABLE;
  int hooks = 0;
  static int *counter;
  counter = &hooks;
  s->release_hook = [](symtab *) { (*counter)++; };
  symtab_release(s);
  EXPECT_EQ(s->linetable, nullptr);
  EXPECT_EQ(hooks, 1);
}

}  // namespace
