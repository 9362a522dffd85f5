// Version nodes of ELF symbol versioning, as version scripts and the
// --version-exports-section option describe them.  The records are the
// ones the ELF library reads when it sizes the dynamic sections.
#pragma once

#include "jorb/jorb.h"

// The records are the ELF library's; until its linker header is part of the
// tree they are declared here with the same layout.
#if __has_include("jorb/elf/elf-link.h")
#include "jorb/elf/elf-link.h"
#else
struct jorb_elf_version_tree;

struct jorb_elf_version_expr {
  jorb_elf_version_expr *next;
  const char *pattern;
  jorb_boolean (*match)(jorb_elf_version_expr *expr, const char *symbol);
  unsigned int symver : 1;
  unsigned int script : 1;
};

struct jorb_elf_version_deps {
  jorb_elf_version_deps *next;
  jorb_elf_version_tree *version_needed;
};

struct jorb_elf_version_tree {
  jorb_elf_version_tree *next;
  const char *name;
  unsigned int vernum;
  jorb_elf_version_expr *globals;
  jorb_elf_version_expr *locals;
  jorb_elf_version_deps *deps;
  unsigned int name_indx;
  jorb_boolean used;
};
#endif

extern jorb_elf_version_tree *version_nodes;
extern unsigned int version_counter;
extern const char *vers_pattern_lang;

jorb_elf_version_expr *vers_new_pattern(jorb_elf_version_expr *list, const char *text,
                                        const char *lang);
jorb_elf_version_tree *vers_new_node(jorb_elf_version_expr *globals,
                                     jorb_elf_version_expr *locals);
void vers_register_node(const char *name, jorb_elf_version_tree *node,
                        jorb_elf_version_deps *deps);
jorb_elf_version_deps *vers_add_dependency(jorb_elf_version_deps *list, const char *name);
bool vers_match_c(jorb_elf_version_expr *expr, const char *symbol);
bool vers_match_cxx(jorb_elf_version_expr *expr, const char *symbol);
bool vers_match_java(jorb_elf_version_expr *expr, const char *symbol);
void lang_do_version_exports_section();
void vers_reset();
