// Shared fixtures of the symbol-table tests: an m68k object made by clang
// whose sections are placed where a test wants them, objfiles over it, and
// symbols and units built the way a symbol reader builds them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "brix/modules.h"
#include "brix/symtab/symtab.h"
#include "brix/tests/harness.h"
#include "brix/values/values.h"
#include "testing/run.h"

namespace symtab_test {

// Sections .text (24 bytes), .ovly1 and .ovly2 (16 each), .empty (0),
// .comment2 (not allocated), .data, .rodata and .bss (4 each).
inline const std::string &object_path() {
  static tesk_testing::ScratchDir dir;
  static std::string path;
  if (path.empty()) {
    std::string source = dir.write(
        "sec.c",
        "int data_var = 5;\nint bss_var;\nconst int ro_var = 7;\n"
        "int f(void) { return data_var + bss_var + ro_var; }\n"
        "__asm__(\".section .ovly1,\\\"ax\\\",@progbits\\n.long 1,2,3,4\\n"
        ".section .ovly2,\\\"ax\\\",@progbits\\n.long 5,6,7,8\\n"
        ".section .empty,\\\"ax\\\",@progbits\\n"
        ".section .comment2,\\\"\\\",@progbits\\n.long 9\\n\");\n");
    path = dir.file("sec.o");
    auto r = tesk_testing::run("/usr/bin/env", {"clang", "--target=m68k-elf", "-c", source, "-o", path});
    EXPECT_EQ(r.status, 0) << r.err;
  }
  return path;
}

struct placement {
  jorb_vma vma;
  jorb_vma lma;
};

// An objfile over the object with sections moved to PLACES (by name; the
// others keep address 0) and zero section offsets.
inline objfile *make_objfile(const std::map<std::string, placement> &places = {},
                             unsigned flags = 0) {
  jorb *handle = jorb_openr(object_path().c_str(), nullptr);
  EXPECT_NE(handle, nullptr);
  EXPECT_TRUE(jorb_check_format(handle, jorb_object));
  for (asection *s = handle->sections; s != nullptr; s = s->next) {
    auto found = places.find(s->name);
    if (found != places.end()) {
      s->vma = found->second.vma;
      s->lma = found->second.lma;
    }
  }
  objfile *file = objfile_create(handle, flags);
  file->section_offset_count = int(handle->section_count);
  file->section_offsets = static_cast<jorb_vma *>(
      libtesk::obstack_alloc(&file->psymbol_obstack, sizeof(jorb_vma) * handle->section_count));
  std::memset(file->section_offsets, 0, sizeof(jorb_vma) * handle->section_count);
  objfile_init_section_indices(file);
  return file;
}

inline asection *section_named(objfile *file, const char *name) {
  return jorb_get_section_by_name(file->handle, name);
}

inline symbol *make_symbol(objfile *file, const char *name, int domain, int addr_class,
                           type_node *type, jorb_vma address, int language = language_c) {
  auto *sym = static_cast<symbol *>(libtesk::obstack_alloc(&file->symbol_obstack, sizeof(symbol)));
  std::memset(sym, 0, sizeof *sym);
  sym->ginfo.language = language;
  symbol_store_names(&sym->ginfo, name, int(std::strlen(name)), file);
  sym->ginfo.value.address = address;
  sym->ginfo.section = -1;
  sym->domain = domain;
  sym->addr_class = addr_class;
  sym->type = type;
  return sym;
}

inline void destroy_all() {
  while (objfile_list != nullptr)
    objfile_destroy(objfile_list);
}

// An object whose .text has room for small hand-made programs.
inline const std::string &object_with_text_room() {
  static tesk_testing::ScratchDir dir;
  static std::string path;
  if (path.empty()) {
    std::string source = dir.write("room.c", "__asm__(\".text\\n.space 256\\n\");\n");
    path = dir.file("room.o");
    auto r = tesk_testing::run("/usr/bin/env",
                               {"clang", "--target=m68k-elf", "-c", source, "-o", path});
    EXPECT_EQ(r.status, 0) << r.err;
  }
  return path;
}

// An objfile over HANDLE whose sections are not moved.
inline objfile *objfile_with_zero_offsets(jorb *handle) {
  objfile *file = objfile_create(handle, 0);
  file->section_offset_count = int(handle->section_count);
  file->section_offsets = static_cast<jorb_vma *>(libtesk::obstack_alloc(
      &file->psymbol_obstack, sizeof(jorb_vma) * handle->section_count));
  std::memset(file->section_offsets, 0, sizeof(jorb_vma) * handle->section_count);
  objfile_init_section_indices(file);
  return file;
}

// The main objfile over that object, its .text placed at TEXT, with text
// minimal symbols of the given names and addresses.
inline objfile *main_objfile_with_text(jorb_vma text,
                                       const std::vector<std::pair<const char *, jorb_vma>> &symbols) {
  jorb *handle = jorb_openr(object_with_text_room().c_str(), nullptr);
  EXPECT_NE(handle, nullptr);
  EXPECT_TRUE(jorb_check_format(handle, jorb_object));
  jorb_get_section_by_name(handle, ".text")->vma = text;
  objfile *file = objfile_with_zero_offsets(handle);
  main_objfile = file;
  msymbol_reader_begin();
  for (auto [name, address] : symbols)
    msymbol_record(name, address, msym_text, file);
  msymbol_install(file);
  return file;
}

class SymtabTest : public ::testing::Test {
 protected:
  void SetUp() override { brix_test::initialise_debugger_once(); }
  void TearDown() override {
    destroy_all();
    language_select(language_c);
    overlay_mode = OVERLAY_OFF;
    complaints_limit = 0;
  }
};

}  // namespace symtab_test
