// MRI-compatible script commands: some act at once, the section commands
// fill lists that become output-section statements when the script ends.
#include <cstdio>
#include <cstring>

#include "kelm/messages.h"
#include "kelm/script.h"
#include "kelm/settings.h"
#include "kelm/statements.h"

namespace {

// One entry type serves all six lists. list_add fills the field its command is about and leaves
// the other pointers null, and mri_build_sections joins the lists by comparing names.
struct mri_section_entry {
  mri_section_entry *next;
  const char *name;
  const char *alias;
  exp_node *vma;
  exp_node *align;
  exp_node *subalign;
  bool ok_to_load;
};

mri_section_entry *address_list, *load_list, *order_list, *alias_list, *align_list, *alignmod_list;
exp_node *mri_base;
bool sections_built;

// Each name is in a list at most once, at the place of its latest mention.
void list_add(mri_section_entry **list, const char *name, exp_node *vma, const char *alias,
              exp_node *align, exp_node *subalign) {
  // After an unlink p stays where it is, so the entry that moved up is compared too. Working on
  // the links themselves means the head needs no case of its own.
  for (mri_section_entry **p = list; *p != nullptr;) {
    if (std::strcmp((*p)->name, name) == 0)
      *p = (*p)->next;
    else
      p = &(*p)->next;
  }
  auto *e = static_cast<mri_section_entry *>(lang_obstack_alloc(sizeof(mri_section_entry)));
  e->name = name;
  e->vma = vma;
  e->alias = alias;
  e->align = align;
  e->subalign = subalign;
  mri_section_entry **tail = list;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = e;
}

void add_pattern(const char *section_name) {
  auto *pat = static_cast<section_pattern_list *>(lang_obstack_alloc(sizeof(section_pattern_list)));
  pat->spec.name = section_name;
  lang_add_wildcard_statement(nullptr, pat, false);
}

}  // namespace

// The entries are obstack memory, so the lists are dropped here and not freed one by one.
void mri_reset() {
  address_list = load_list = order_list = alias_list = align_list = alignmod_list = nullptr;
  mri_base = nullptr;
  sections_built = false;
}

void mri_cmd_sect(const char *name, exp_node *exp) { list_add(&address_list, name, exp, nullptr, nullptr, nullptr); }
void mri_cmd_absolute(const char *name) { list_add(&load_list, name, nullptr, nullptr, nullptr, nullptr); }
void mri_cmd_order(const char *name) { list_add(&order_list, name, nullptr, nullptr, nullptr, nullptr); }

// The input name is the key and the output section goes in alias: want "text" with number 5 stores
// name "5", alias "text". One output section can so gather several names, while a name aliased
// twice goes to the later one.
void mri_alias(const char *want, const char *is, int isn) {
  if (is == nullptr) {
    // The list keeps the pointer it is given, so the number's text is copied out of this stack
    // buffer.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d", isn);
    is = lang_obstack_strdup(buf);
  }
  list_add(&alias_list, is, nullptr, want, nullptr, nullptr);
}

void mri_cmd_align(const char *name, exp_node *exp) { list_add(&align_list, name, nullptr, nullptr, exp, nullptr); }
void mri_cmd_alignmod(const char *name, exp_node *exp) { list_add(&alignmod_list, name, nullptr, nullptr, nullptr, exp); }
void mri_cmd_base(exp_node *exp) { mri_base = exp; }

// Loading a file drops a base set before it; a base has to follow the last load to reach
// mri_build_sections.
void mri_cmd_load(const char *file) {
  mri_base = nullptr;
  lang_add_input_file(file, input_plain_file, nullptr);
}

void mri_cmd_name(const char *file) { lang_set_output_name(file, true); }

void mri_cmd_public(const char *name, exp_node *exp) {
  lang_add_assignment_statement(exp_new_assignment('=', name, exp));
}

void mri_set_format(const char *word) {
  if (std::strcmp(word, "S") == 0)
    lang_set_output_format("srec", nullptr, nullptr, true);
  else if (std::strcmp(word, "IEEE") == 0)
    lang_set_output_format("ieee", nullptr, nullptr, true);
  else if (std::strcmp(word, "COFF") == 0)
    lang_set_output_format("coff-m68k", nullptr, nullptr, true);
  else
    link_print_error(_("%P%F: unknown format type %s\n"), word);
}

void mri_cmd_truncate(unsigned int) {}

// Turns the lists into output-section statements once; later calls do nothing until mri_reset.
void mri_build_sections() {
  if (sections_built) return;
  if (address_list != nullptr) {
    if (order_list == nullptr) order_list = address_list;
    else {
      // Addresses are merged into the given order, and sections the order lacks go to its end:
      // order a, b with addresses b=100, c=200 gives a, b at 100, c at 200.
      for (mri_section_entry *a = address_list; a != nullptr; a = a->next) {
        mri_section_entry *o = order_list;
        while (o != nullptr && std::strcmp(o->name, a->name) != 0) o = o->next;
        if (o != nullptr)
          o->vma = a->vma;
        else
          list_add(&order_list, a->name, a->vma, nullptr, nullptr, nullptr);
      }
    }
  }
  // With a load list, the sections it names are marked for loading; without one, every section is.
  if (load_list != nullptr) {
    if (order_list == nullptr) order_list = load_list;
    for (mri_section_entry *o = order_list; o != nullptr; o = o->next)
      for (mri_section_entry *l = load_list; l != nullptr; l = l->next)
        if (std::strcmp(o->name, l->name) == 0) o->ok_to_load = true;
  } else {
    for (mri_section_entry *o = order_list; o != nullptr; o = o->next) o->ok_to_load = true;
  }
  lang_statement_list *saved = current_statement_list;
  for (mri_section_entry *o = order_list; o != nullptr; o = o->next) {
    exp_node *align = nullptr, *subalign = nullptr;
    for (mri_section_entry *a = align_list; a != nullptr; a = a->next)
      if (std::strcmp(a->name, o->name) == 0) align = a->align;
    for (mri_section_entry *a = alignmod_list; a != nullptr; a = a->next)
      if (std::strcmp(a->name, o->name) == 0) subalign = a->subalign;
    // The base beats the section's own address but serves the first section alone, as it is
    // cleared below. With neither, the section starts at the current location, ".".
    exp_node *address = mri_base ? mri_base : o->vma ? o->vma : exp_new_name(NAME, ".");
    lang_begin_output_section(o->name, address, o->ok_to_load ? normal_section : noload_section,
                              1, align, subalign, nullptr);
    mri_base = nullptr;
    add_pattern(o->name);
    for (mri_section_entry *al = alias_list; al != nullptr; al = al->next)
      if (al->alias != nullptr && std::strcmp(al->alias, o->name) == 0) add_pattern(al->name);
    lang_end_output_section(nullptr, "*default*", nullptr, nullptr);
    // The next output section has to be added beside this one, not to whatever list the calls
    // above left current.
    current_statement_list = saved;
  }
  sections_built = true;
}
