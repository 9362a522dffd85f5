// Constructor and set tables: the elements the link callbacks collect,
// turned once into data (or relocation) statements labelled by the set
// symbol: a count, one word per element and a terminating zero.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kelm/messages.h"
#include "kelm/script.h"
#include "kelm/settings.h"
#include "kelm/statements.h"

// Gathers set elements during the link and lays them out as statements afterwards.
// ctor_add_set_entry groups elements by the hash entry of the set's symbol; ctor_build_sets then
// runs once, sorts by priority if asked, and appends the tables to constructor_statements.
// Elements must all be added before that run, as later ones are not turned into statements.
// ctor_reset clears the shared state, so it belongs before a new link rather than between
// collecting and building.
bool sort_constructors;

namespace {

struct set_element {
  set_element *next;
  const char *name;
  asection *section;
  jorb_vma value;
};

struct set_record {
  set_record *next;
  jorb_link_hash_entry *h;
  jorb_reloc_code_real_type reloc;
  std::size_t count;
  set_element *elements;
  // Points at the link where the next element goes, so appending keeps arrival order without
  // walking the list.
  set_element **tail;
};

set_record *ctor_sets;
bool sets_built = false;

const char *target_name_of(asection *s) {
  return s != nullptr && s->owner != nullptr ? s->owner->xvec->name : nullptr;
}

}  // namespace

// Forgets the sets without freeing them, since they were allocated from the linker's obstack.
// Clearing sets_built is what lets ctor_build_sets work again.
void ctor_reset() {
  ctor_sets = nullptr;
  sets_built = false;
  sort_constructors = false;
}

// Adds one element to the set of h, creating the set at first use. Sets are matched by entry
// pointer, not by name. An element with another relocation or object format than its set is
// reported and left out.
void ctor_add_set_entry(jorb_link_hash_entry *h, jorb_reloc_code_real_type reloc, const char *name,
                        asection *section, jorb_vma value) {
  set_record *set = ctor_sets;
  while (set != nullptr && set->h != h) set = set->next;
  if (set == nullptr) {
    // The count, the elements pointer and later each element's next link are used without being
    // set here, so this code relies on the obstack handing out zeroed memory.
    set = static_cast<set_record *>(lang_obstack_alloc(sizeof(set_record)));
    set->h = h;
    set->reloc = reloc;
    set->tail = &set->elements;
    // New sets go to the front, so tables are later laid out with the most recently created set
    // first.
    set->next = ctor_sets;
    ctor_sets = set;
  } else if (set->reloc != reloc) {
    link_print_error(_("%P%X: Different relocs used in set %s\n"), h->root.string);
    return;
  }
  // Comparing with the first element is enough, since each later one had to match it. Sections
  // without an owner have no format and pass.
  if (set->elements != nullptr) {
    const char *a = target_name_of(section), *b = target_name_of(set->elements->section);
    if (a != nullptr && b != nullptr && std::strcmp(a, b) != 0) {
      link_print_error(_("%P%X: Different object file formats composing set %s\n"), h->root.string);
      return;
    }
  }
  auto *e = static_cast<set_element *>(lang_obstack_alloc(sizeof(set_element)));
  e->name = name;
  e->section = section;
  e->value = value;
  *set->tail = e;
  set->tail = &e->next;
  ++set->count;
}

int ctor_priority(const char *name) {
  while (*name == '_') ++name;
  if (std::strncmp(name, "GLOBAL_", 7) != 0) return -1;
  // Shorter names have no character at index 10, so this must come before the indexed tests below.
  if (std::strlen(name) < 11) return -1;
  if (name[7] != name[9] || (name[8] != 'I' && name[8] != 'D') || name[10] < '0' || name[10] > '9') return -1;
  long v = 0;
  for (const char *p = name + 10; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    if (v > 0x7fffffff) return 0x7fffffff;
  }
  return static_cast<int>(v);
}

void ctor_build_sets() {
  if (sets_built) return;
  sets_built = true;
  if (sort_constructors) {
    for (set_record *set = ctor_sets; set != nullptr; set = set->next) {
      std::vector<set_element *> v;
      for (set_element *e = set->elements; e != nullptr; e = e->next) v.push_back(e);
      // Higher priorities come first and names without one (-1) last. The sort is stable, so
      // elements of equal priority keep their link order.
      std::stable_sort(v.begin(), v.end(), [](set_element *a, set_element *b) {
        return ctor_priority(a->name ? a->name : "") > ctor_priority(b->name ? b->name : "");
      });
      // The list is relinked in the new order, and the tail moves along so that it still marks the
      // end.
      set->tail = &set->elements;
      for (set_element *e : v) {
        *set->tail = e;
        set->tail = &e->next;
      }
      *set->tail = nullptr;
    }
  }
  lang_statement_list *saved = current_statement_list;
  lang_statement_list_reset(&constructor_statements);
  current_statement_list = &constructor_statements;
  for (set_record *set = ctor_sets; set != nullptr; set = set->next) {
    jorb_link_hash_entry *h = set->h;
    // A symbol that already has a definition keeps it, and no table is made.
    if (h->type == jorb_link_hash_defined || h->type == jorb_link_hash_defweak) continue;
    const reloc_howto_type *howto = jorb_reloc_type_lookup(output_file, set->reloc);
    if (howto == nullptr) {
      if (link_info.relocateable) {
        link_print_error(_("%P%X: %s does not support reloc %s for set %s\n"), output_file->xvec->name,
                         jorb_get_reloc_code_name(set->reloc), h->root.string);
        continue;
      }
      // For a final link the format of the first element's file may supply the size of the
      // relocation when the output's format cannot.
      jorb *owner = set->elements != nullptr && set->elements->section != nullptr ? set->elements->section->owner
                                                                                  : nullptr;
      if (owner != nullptr) howto = jorb_reloc_type_lookup(owner, set->reloc);
      if (howto == nullptr) {
        link_print_error(_("%P%X: %s does not support reloc %s for set %s\n"),
                         owner != nullptr ? owner->xvec->name : output_file->xvec->name,
                         jorb_get_reloc_code_name(set->reloc), h->root.string);
        continue;
      }
    }
    int size;
    unsigned int bytes = jorb_get_reloc_size(howto);
    switch (bytes) {
      case 1: size = BYTE; break;
      case 2: size = SHORT; break;
      case 4: size = LONG; break;
      case 8: size = howto->complain_on_overflow == complain_overflow_signed ? SQUAD : QUAD; break;
      default:
        link_print_error(_("%P%X: Unsupported size %d for set %s\n"), static_cast<int>(bytes), h->root.string);
        size = LONG;
        break;
    }
    // The address is aligned before the symbol is set, so the label falls on the count word. With
    // 4-byte words and three elements the table is count, three values and zero: 20 bytes.
    lang_add_assignment_statement(
        exp_new_assignment('=', ".", exp_new_unary(ALIGN_K, exp_new_integer(bytes))));
    lang_add_assignment_statement(exp_new_assignment('=', h->root.string, exp_new_name(NAME, ".")));
    lang_add_data_statement(size, exp_new_integer(set->count));
    for (set_element *e = set->elements; e != nullptr; e = e->next) {
      if (link_config.map_stream != nullptr) map_note_set_element(h->root.string, e->name, e->section, e->value);
      // References from a generated table are not seen as relocations of any input, so the flag
      // stops garbage collection from removing the section.
      if (e->section != nullptr && !jorb_is_abs_section(e->section)) e->section->flags |= SEC_KEEP;
      if (link_info.relocateable)
        lang_add_reloc_statement(set->reloc, howto, e->section, e->name, exp_new_integer(e->value));
      else
        lang_add_data_statement(size, exp_new_relative(e->section, e->value));
    }
    lang_add_data_statement(size, exp_new_integer(0));
  }
  // Statements are added to whichever list is current, so the caller's list must be put back.
  current_statement_list = saved;
}
