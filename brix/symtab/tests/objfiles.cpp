// Objfiles: creation, the section table, indices, relocation, destruction
// and data slots.
#include <gtest/gtest.h>

#include <string>

#include "brix/symtab/tests/fixture.h"

namespace {

using symtab_test::make_objfile;
using symtab_test::make_symbol;
using symtab_test::section_named;
using symtab_test::SymtabTest;

// Compares pointers only and never reads through the one it is given, so a test can ask about an
// entry that has since been deleted.
bool on_breakpoint_chain(const breakpoint_entry *wanted) {
  for (breakpoint_entry *b = breakpoint_chain; b != nullptr; b = b->chain_next)
    if (b == wanted)
      return true;
  return false;
}

class Objfiles : public SymtabTest {
 protected:
  // The breakpoint chain is global and would carry over into the next test. The next pointer is
  // read before the deletion because the entry cannot be used afterwards, and the breakpoints go
  // before the base class tears down the objfiles.
  void TearDown() override {
    for (breakpoint_entry *b = breakpoint_chain, *next; b != nullptr; b = next) {
      next = b->chain_next;
      breakpoint_delete(b);
    }
    SymtabTest::TearDown();
  }
};

TEST_F(Objfiles, AnonymousObjfile) {
  objfile *file = objfile_create(nullptr, 0);
  // With no file to name it, the objfile gets a placeholder name. Its tables are empty but usable:
  // the symbol array already has its null-named end entry.
  EXPECT_STREQ(file->name, "<<anonymous objfile>>");
  EXPECT_EQ(file->section_table, file->section_table_end);
  EXPECT_EQ(file->msymbol_count, 0);
  EXPECT_EQ(file->msymbols[0].ginfo.name, nullptr);
  EXPECT_EQ(objfile_list, file);
}

TEST_F(Objfiles, SectionTableHoldsAllocatedSectionsWithContents) {
  objfile *file = make_objfile({{".text", {0x1000, 0x1000}}, {".data", {0x2000, 0x2000}}});
  std::string names;
  for (objfile_section *s = file->section_table; s < file->section_table_end; s++)
    names += std::string(s->section->name) + " ";
  // The order is that of the sections in the file, and .bss is among them.
  EXPECT_EQ(names, ".text .ovly1 .ovly2 .data .rodata .bss ");
  objfile_section *text = obj_section_at_pc_in_section(0x1004, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text->section->name, ".text");
  // The section's end is exclusive: .text starts at 0x1000 and is 0x18 bytes long, so 0x1018 is
  // already outside.
  EXPECT_EQ(obj_section_at_pc_in_section(0x1018, nullptr), nullptr);
  // The second argument restricts the search to one section, so an address in .text is not found
  // when .data is asked for.
  EXPECT_EQ(obj_section_at_pc_in_section(0x1004, section_named(file, ".data")), nullptr);
  EXPECT_FALSE(pc_in_plt_section(0x1004));
}

TEST_F(Objfiles, IndicesFallBackToZeroWithoutOffsets) {
  objfile *file = make_objfile();
  EXPECT_EQ(file->sect_index_text, section_named(file, ".text")->index);
  EXPECT_EQ(file->sect_index_bss, section_named(file, ".bss")->index);
  EXPECT_EQ(objfile_section_index(file, ".nothing"), -1);
  // An objfile without .rodata... every one here has it; a missing name
  // becomes 0 when all offsets are zero.
  file->sect_index_rodata = -1;
  // The index was cleared by hand just above, so any value other than -1 shows that this call
  // filled it in again.
  objfile_init_section_indices(file);
  EXPECT_NE(file->sect_index_rodata, -1);
}

TEST_F(Objfiles, RelocationMovesEverything) {
  objfile *file = make_objfile({{".text", {0x1000, 0x1000}}, {".data", {0x2000, 0x2000}}});
  int text = file->sect_index_text, data = file->sect_index_data;

  // A unit with a function, a static variable and lines.
  buildsym_begin_symtab("unit.c", "/src", 0x1000);
  symbol *fn = make_symbol(file, "f", DOMAIN_VAR, LOC_BLOCK, type_function_returning(builtin_type_int), 0);
  // The section index of a symbol selects the offset that moves it. The function goes with .text
  // and the variable with .data, so the different offsets used below show whether each got its
  // own.
  fn->ginfo.section = short(text);
  symbol *var = make_symbol(file, "data_var", DOMAIN_VAR, LOC_STATIC, builtin_type_int, 0x2000);
  var->ginfo.section = short(data);
  pending_list_add_symbol(var, &unit_global_symbols);
  pending_list_add_symbol(fn, &unit_global_symbols);
  // The context remembers where the list of blocks stood on entry. That mark is handed to
  // buildsym_close_block after the pop, so that the function's block can take in those made since.
  lexical_context *c = context_stack_push(0, 0x1000);
  c->function = fn;
  subfile_add_line(active_subfile, 1, 0x1000);
  subfile_add_line(active_subfile, 2, 0x1008);
  c = pop_context();
  buildsym_close_block(fn, &scope_local_symbols, c->blocks_mark, 0x1000, 0x1018, file);
  symtab *s = buildsym_finish_symtab(0x1018, file, text);
  ASSERT_NE(s, nullptr);

  // The partial table stands for a unit already read in, linked to the full one, so relocation has
  // to move both.
  partial_symtab *p = psymtab_new_for_file("unit.c", file);
  p->text_low = 0x1000;
  p->text_high = 0x1018;
  p->readin = 1;
  p->symtab = s;
  const partial_symbol *pvar = psymbol_list_add("data_var", 8, DOMAIN_VAR, LOC_STATIC,
                                                &file->global_psymbols, 0, 0x2000, language_c, file);
  // The list hands out a const pointer, and the section has to be set afterwards so that this
  // symbol moves with .data.
  const_cast<partial_symbol *>(pvar)->ginfo.section = short(data);

  msymbol_reader_begin();
  msymbol_record("f", 0x1000, msym_text, file);
  msymbol_record("data_var", 0x2000, msym_data, file);
  msymbol_install(file);
  // The function range is set and the file range is left unknown, so that both treatments can be
  // checked after the move.
  file->entry_address = 0x1000;
  file->entry_function_start = 0x1000;
  file->entry_function_end = 0x1018;

  // Re-setting the breakpoints deletes an internal longjmp breakpoint (and
  // makes none again: there is no longjmp here), so it shows whether the
  // re-set ran.
  breakpoint_entry *marker = internal_breakpoint_make(0x1000, bp_longjmp);
  jorb_vma offsets[64] = {};
  // The array is passed without a length, so it must have an entry for every section of the
  // objfile.
  ASSERT_LT(file->section_offset_count, 64);
  // All offsets are zero, as they already were, so this call has to change nothing and must not
  // re-set the breakpoints.
  objfile_apply_offsets(file, offsets);
  EXPECT_TRUE(on_breakpoint_chain(marker));  // nothing moved

  // Two different offsets make a mix-up visible: text moves from 0x1000 to 0x1100, data from
  // 0x2000 to 0x2040.
  offsets[text] = 0x100;
  offsets[data] = 0x40;
  objfile_apply_offsets(file, offsets);
  EXPECT_FALSE(on_breakpoint_chain(marker));
  EXPECT_EQ(s->linetable->items[0].pc, 0x1100u);
  EXPECT_EQ(s->linetable->items[1].pc, 0x1108u);
  EXPECT_EQ(fn->ginfo.value.block->start, 0x1100u);
  // The enclosing global block has to grow along with the function's block: its end goes from
  // 0x1018 to 0x1118.
  EXPECT_EQ(s->blockvector->blocks[GLOBAL_BLOCK]->end, 0x1118u);
  EXPECT_EQ(var->ginfo.value.address, 0x2040u);
  EXPECT_EQ(p->text_low, 0x1100u);
  EXPECT_EQ(pvar->ginfo.value.address, 0x2040u);
  EXPECT_EQ(msymbol_lookup_by_name("f", nullptr, nullptr)->ginfo.value.address, 0x1100u);
  EXPECT_EQ(msymbol_lookup_by_name("data_var", nullptr, nullptr)->ginfo.value.address, 0x2040u);
  EXPECT_EQ(file->entry_address, 0x1100u);
  EXPECT_EQ(file->entry_function_start, 0x1100u);
  EXPECT_EQ(file->entry_file_start, INVALID_ENTRY_LOWPC);  // an unknown range stays
  // The section table moved as well. The address 0x1110 lies in .text only when that runs from
  // 0x1100 to 0x1118.
  EXPECT_EQ(obj_section_at_pc_in_section(0x1110, nullptr)->section->index, text);
  EXPECT_EQ(file->section_offsets[text], 0x100u);
}

TEST_F(Objfiles, DestroyingWithDebugObjfiles) {
  objfile *main = make_objfile();
  objfile *debug = make_objfile();
  main->debug_objfile = debug;
  debug->debug_objfile_owner = main;
  objfile *debug2 = make_objfile();
  objfile *main2 = make_objfile();
  main2->debug_objfile = debug2;
  debug2->debug_objfile_owner = main2;
  // Destroying the owner takes its debug objfile along, so the list now starts with the second
  // pair.
  objfile_destroy(main);
  EXPECT_EQ(objfile_list, debug2);
  // The other way round, the owner survives, and its pointer has to be cleared so that it does not
  // lead to a destroyed objfile.
  objfile_destroy(debug2);
  EXPECT_EQ(main2->debug_objfile, nullptr);
  EXPECT_EQ(objfile_list, main2);
}

TEST_F(Objfiles, ListOperations) {
  brix_test::Console console;
  objfile *a = make_objfile();
  objfile *b = make_objfile();
  objfile *c = make_objfile();
  // New objfiles join at the end, so the list is a, b, c; this makes it c, a, b, and the move to
  // the front below makes it b, c, a.
  put_objfile_before(c, a);
  EXPECT_EQ(objfile_list, c);
  objfile_move_to_front(b);
  EXPECT_EQ(objfile_list, b);
  EXPECT_EQ(b->next, c);
  EXPECT_EQ(c->next, a);
  unlink_objfile(a);
  EXPECT_NE(brix_test::run_caught([&] { unlink_objfile(a); }), 0);
  EXPECT_NE(console.err().find("unlink_objfile: objfile already unlinked"), std::string::npos);
  // This fails because a is no longer in the list, but only after b has been unlinked, so b is
  // lost from the list too.
  EXPECT_NE(brix_test::run_caught([&] { put_objfile_before(b, a); }), 0);
  EXPECT_NE(console.err().find("put_objfile_before: before objfile not in list"), std::string::npos);
  // Both are out of the list now; give them back so the fixture destroys them.
  a->next = objfile_list;
  objfile_list = a;
  b->next = objfile_list;
  objfile_list = b;
}

TEST_F(Objfiles, DataSlotsCountTheKeysAtCreation) {
  brix_test::Console console;
  const objfile_data_key *first = objfile_data_new_key();
  objfile *file = make_objfile();
  // A key made after the objfile has no slot in it, as the number of slots is fixed at creation.
  // Using it raises an error instead of reaching past the array.
  const objfile_data_key *later = objfile_data_new_key();
  int value = 3;
  set_objfile_data(file, first, &value);
  EXPECT_EQ(objfile_data(file, first), &value);
  EXPECT_NE(brix_test::run_caught([&] { objfile_data(file, later); }), 0);
  EXPECT_NE(console.err().find("data->index < objfile->num_data"), std::string::npos);
  // The slots were allocated when the objfile was made, and a second allocation is refused.
  EXPECT_NE(brix_test::run_caught([&] { objfile_alloc_data(file); }), 0);
  EXPECT_NE(console.err().find("objfile->data == NULL"), std::string::npos);
}

TEST_F(Objfiles, EntryInfoAndQueries) {
  objfile *file = make_objfile();
  objfile_set_entry_info(file);
  EXPECT_EQ(file->entry_address, jorb_vma(-1));  // not an executable
  EXPECT_EQ(file->main_function_start, INVALID_ENTRY_LOWPC);
  EXPECT_FALSE(objfiles_have_symtabs());
  EXPECT_FALSE(objfiles_have_partial_symtabs());
  EXPECT_FALSE(objfiles_have_msymbols());
  EXPECT_EQ(symfile_entry_address(), 0u);
  // The flag selects what objfiles_drop_shared destroys; as the only objfile has it, the list ends
  // up empty.
  file->flags |= OBJFILE_SHARED;
  objfiles_drop_shared();
  EXPECT_EQ(objfile_list, nullptr);
}

}  // namespace
