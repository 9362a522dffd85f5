// The map file: archive members pulled in and why, the constructor sets and
// the common symbols (written while the link runs), then the memory
// configuration and the statement tree with final addresses.
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "kelm/messages.h"
#include "kelm/script.h"
#include "kelm/settings.h"
#include "kelm/statements.h"

namespace {

// Writes the map to link_config.map_stream in two stages. During the link the note functions add a
// line per event, each kind under a heading that is printed with its first entry. Once addresses
// are final, lang_print_map lists the memory regions, gathers the defined symbols by section and
// walks the statement tree recursively. The walk carries the current address in map_dot, which the
// printers of sections, data and padding advance and the printer of assignments reads, so
// statements must be visited in script order.
bool archive_heading_done = false;
bool set_heading_done = false;
bool common_heading_done = false;

std::FILE *map() { return link_config.map_stream; }

// Writes nothing if len has already reached the column, so callers with long names break the line
// first and pass zero.
void pad_to(std::size_t len, std::size_t column) {
  for (; len < column; ++len) link_map_space();
}

// Data written in the map with the digits of this build's addresses.
std::string vma_digits(jorb_vma v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%0*llx", ADDRESS_DIGITS, static_cast<unsigned long long>(v));
  return buf;
}

}  // namespace

// The left column names the member, the right one the file and symbol that pulled it in. cause may
// be null, and then the symbol stands alone; name is used when there is no hash entry.
void map_note_archive_member(lang_input_file *entry, jorb *cause, const char *name, jorb_link_hash_entry *h) {
  if (!archive_heading_done) {
    archive_heading_done = true;
    link_print_map(_("Archive member included because of file (symbol)\n\n"));
  }
  jorb *member = entry->the_jorb;
  std::size_t len;
  if (member->my_archive == nullptr) {
    link_print_map("%s", member->filename);
    len = std::strlen(member->filename);
  } else {
    link_print_map("%s(%s)", member->my_archive->filename, member->filename);
    // The two extra characters are the parentheses: libc.a(printf.o) has 6 + 8 + 2 = 16, so 14
    // spaces follow to reach column 30.
    len = std::strlen(member->my_archive->filename) + std::strlen(member->filename) + 2;
  }
  // A text of 28 characters still leaves two spaces before the column; from 29 on the rest moves
  // to a new line.
  if (len >= 29) {
    link_map_newline();
    len = 0;
  }
  pad_to(len, 30);
  if (cause != nullptr) link_print_map("%B ", cause);
  if (h != nullptr)
    link_print_map("(%T)\n", h->root.string);
  else
    link_print_map("(%s)\n", name);
}

// An element without a name is shown by its place in the input, so section must be set whenever
// name is null.
void map_note_set_element(const char *set_name, const char *name, asection *section, jorb_vma value) {
  if (!set_heading_done) {
    set_heading_done = true;
    link_print_map(_("\nSet                 Symbol\n\n"));
  }
  link_print_map("%s", set_name);
  std::size_t len = std::strlen(set_name);
  if (len >= 19) {
    link_map_newline();
    len = 0;
  }
  pad_to(len, 20);
  if (name != nullptr)
    link_print_map("%T\n", name);
  else
    link_print_map("%G\n", section->owner, section, value);
}

// Must be called after the symbol has been given its place, because the file is read from the
// section of its definition. The size is passed separately.
void map_note_common(jorb_link_hash_entry *h, jorb_size_type size) {
  if (!common_heading_done) {
    common_heading_done = true;
    link_print_map(_("\nAllocating common symbols\n"));
    link_print_map(_("Common symbol       size              file\n\n"));
  }
  // The demangled name is a heap string owned by this function, so its length is taken before it
  // is freed.
  char *shown = link_demangle_name(h->root.string);
  link_print_map("%s", shown);
  std::size_t len = std::strlen(shown);
  std::free(shown);
  if (len >= 19) {
    link_map_newline();
    len = 0;
  }
  pad_to(len, 20);
  char buf[40];
  std::uint64_t sz = size;
  // Larger sizes are printed in two halves because unsigned long may have only 32 bits:
  // 0x123456789 comes out as 0x0000000123456789.
  if (sz <= 0xffffffffu)
    std::snprintf(buf, sizeof buf, "0x%lx", static_cast<unsigned long>(sz));
  else
    std::snprintf(buf, sizeof buf, "0x%08lx%08lx", static_cast<unsigned long>(sz >> 32),
                  static_cast<unsigned long>(sz & 0xffffffffu));
  link_print_map("%s", buf);
  // Pads by digits without counting the 0x prefix: "0x40" has two digits and gets 14 spaces, which
  // puts the file name at column 38.
  pad_to(std::strlen(buf) - 2, 16);
  link_print_map("%B\n", h->u.def.section->owner);
}

namespace {

// The defined symbols of each input section, in the table's traversal
// order, gathered once for the listing.
std::unordered_map<const asection *, std::vector<jorb_link_hash_entry *>> section_symbols;

// Only defined and weakly defined symbols have a valid u.def to file them under. Returning true
// keeps the traversal going.
jorb_boolean gather_symbol(jorb_link_hash_entry *h, void *) {
  if (h->type == jorb_link_hash_defined || h->type == jorb_link_hash_defweak)
    section_symbols[h->u.def.section].push_back(h);
  return true;
}

// The address the listing has reached, in address units of the target. It serves as the value of
// "." when assignments are evaluated.
jorb_vma map_dot;
// Octets per address unit. Section sizes are counted in octets, so with 2 here a section of 8
// octets moves map_dot by 4.
unsigned int octets = 1;

void print_list(lang_statement *s, lang_output_section *os);

// Prints the heading line and then the children. The absolute section is a mere container for
// top-level statements and gets no heading. One without a section was dropped from the output, and
// its assignments are still shown.
void print_output_section(lang_output_section *os) {
  if (os == absolute_output_section) {
    print_list(os->children.head, os);
    return;
  }
  link_print_map("\n%s", os->name);
  asection *sec = os->section;
  if (sec != nullptr) {
    map_dot = sec->vma;
    std::size_t len = std::strlen(os->name);
    // The name has 16 columns: .text takes 5 and gets 11 spaces, while 15 or more characters push
    // the address to the next line.
    if (len >= 15) {
      link_map_newline();
      len = 0;
    }
    pad_to(len, 16);
    link_print_map("0x%V %W", sec->vma, static_cast<jorb_vma>(sec->_raw_size));
    if (os->load_base != nullptr)
      link_print_map(_(" load address 0x%V"),
                     static_cast<jorb_vma>(exp_eval_abs_int(os->load_base, 0, "load base", lang_final_phase)));
  }
  link_map_newline();
  if (sec != nullptr) {
    print_list(os->children.head, os);
    return;
  }
  // The assignments of a section the link dropped were made where it would
  // have begun; the dot of what follows is not moved by them.
  const jorb_vma dot = map_dot;
  map_dot = os->dropped_at;
  print_list(os->children.head, os);
  map_dot = dot;
}

// Evaluates the expression again with the final addresses, at the point the listing has reached,
// and prints the value before the source text.
void print_assignment(lang_assignment_statement *a, lang_output_section *os) {
  pad_to(0, 16);
  exp_node *tree = a->exp;
  // In the assigning node kinds lhs holds the value expression and name the target. Other
  // expressions are folded whole.
  exp_node *source = tree->type == etree_assign || tree->type == etree_provide || tree->type == etree_provided
                         ? tree->lhs
                         : tree;
  exp_value v = exp_fold(source, os, lang_final_phase, map_dot, nullptr);
  if (v.valid) {
    // A value may be relative to an output section: 0x10 in a section at 0x1000 is shown as
    // 0x1010. Without a section it is already absolute.
    jorb_vma value = v.value + (v.section != nullptr && v.section->section != nullptr ? v.section->section->vma : 0);
    link_print_map("0x%V", value);
    // Only an assignment to "." moves the current address; other symbols leave it alone.
    if (tree->name != nullptr && std::strcmp(tree->name, ".") == 0) map_dot = value;
  } else {
    // Ten characters, as wide as 0x and eight digits. Targets with sixteen digits need eight more
    // spaces to keep the columns aligned.
    link_print_map("*undef*   ");
    if (ADDRESS_DIGITS == 16) link_print_map("        ");
  }
  pad_to(0, 16);
  exp_write_tree(tree);
  link_map_newline();
}

// Rebuilds the input pattern in script syntax, then lists the sections it matched, which are its
// children. A null file or section name stands for a match of everything and is shown as "*".
void print_wild(lang_wild *w, lang_output_section *os) {
  link_map_space();
  if (w->filenames_sorted) link_print_map("SORT(");
  link_print_map("%s", w->filename != nullptr ? w->filename : "*");
  if (w->filenames_sorted) link_print_map(")");
  link_print_map("(");
  for (section_pattern_list *p = w->section_list; p != nullptr; p = p->next) {
    if (p->spec.sorted) link_print_map(p->spec.by_init_priority ? "SORT_BY_INIT_PRIORITY(" : "SORT(");
    if (p->spec.exclude_name_list != nullptr) {
      excluded_name_list *e = p->spec.exclude_name_list;
      link_print_map("EXCLUDE_FILE(%s", e->name);
      for (e = e->next; e != nullptr; e = e->next) link_print_map(" %s", e->name);
      link_print_map(") ");
    }
    link_print_map("%s", p->spec.name != nullptr ? p->spec.name : "*");
    if (p->spec.sorted) link_print_map(")");
    if (p->next != nullptr) link_map_space();
  }
  link_print_map(")");
  link_map_newline();
  print_list(w->children.head, os);
}

void print_input_section(lang_input_section *is) {
  asection *in = is->section;
  // The cooked size, when set, is the size after relaxing; otherwise the raw size still holds.
  // Empty sections are left out together with their symbols.
  jorb_size_type size = in->_cooked_size != 0 ? in->_cooked_size : in->_raw_size;
  if (size == 0) return;
  link_print_map(" %s", in->name);
  if (in->output_section != nullptr) {
    // Counts the blank printed before the name.
    std::size_t len = 1 + std::strlen(in->name);
    if (len >= 15) {
      link_map_newline();
      len = 0;
    }
    pad_to(len, 16);
    link_print_map("0x%V %W %B\n", static_cast<jorb_vma>(in->output_section->vma + in->output_offset),
                   static_cast<jorb_vma>(size / octets), in->owner);
    if (in->_cooked_size != 0 && in->_cooked_size != in->_raw_size) {
      // The width is 16 columns of name, 2 for 0x, the address digits and one blank, so the old
      // size stands right under the new one.
      pad_to(0, 19 + ADDRESS_DIGITS);
      link_print_map(_("%W (size before relaxing)\n"), static_cast<jorb_vma>(in->_raw_size));
    }
    auto it = section_symbols.find(in);
    if (it != section_symbols.end()) {
      for (jorb_link_hash_entry *h : it->second) {
        pad_to(0, 16);
        // Symbol values are relative to their input section: value 4 at offset 0x20 in an output
        // section at 0x8000 gives 0x8024.
        link_print_map("0x%V   ", static_cast<jorb_vma>(h->u.def.value + in->output_offset + in->output_section->vma));
        link_print_map("             %T\n", h->root.string);
      }
    }
    map_dot = in->output_section->vma + in->output_offset + size / octets;
  }
}

const char *data_word(int type) {
  switch (type) {
    case QUAD: return "QUAD";
    case SQUAD: return "SQUAD";
    case LONG: return "LONG";
    case SHORT: return "SHORT";
    case BYTE: return "BYTE";
    default: link_internal_abort();
  }
}

// Sizes are in octets. The default covers BYTE; a type that is unknown altogether is stopped by
// data_word when the line is printed.
unsigned int data_bytes(int type) {
  switch (type) {
    case QUAD:
    case SQUAD: return 8;
    case LONG: return 4;
    case SHORT: return 2;
    default: return 1;
  }
}

void print_data(lang_data_statement *d) {
  pad_to(0, 16);
  // Without an output section the recorded position is taken as the full address.
  jorb_vma addr = (d->output_section != nullptr ? d->output_section->vma : 0) + d->output_vma;
  unsigned int size = data_bytes(d->type);
  link_print_map("0x%V %W %s 0x%v", addr, static_cast<jorb_vma>(size), data_word(d->type), d->value);
  // The expression is added when it is more than a plain number, since the number itself has just
  // been printed.
  if (d->exp->type != etree_value) {
    link_map_space();
    exp_write_tree(d->exp);
  }
  link_map_newline();
  map_dot = addr + size / octets;
}

void print_reloc(lang_reloc_statement *r) {
  pad_to(0, 16);
  jorb_vma addr = (r->output_section != nullptr ? r->output_section->vma : 0) + r->output_vma;
  unsigned int size = jorb_get_reloc_size(r->howto);
  link_print_map("0x%V %W RELOC %s ", addr, static_cast<jorb_vma>(size), r->howto->name);
  // A relocation refers to a symbol or to a section, so section must be set when name is null.
  if (r->name != nullptr)
    link_print_map("%s+", r->name);
  else
    link_print_map("%s+", r->section->name);
  exp_write_tree(r->addend_exp);
  link_map_newline();
  map_dot = addr + size / octets;
}

void print_padding(lang_padding_statement *p) {
  link_print_map(" *fill*");
  // " *fill*" is seven characters long.
  pad_to(7, 16);
  jorb_vma addr = p->output_section->vma + p->output_offset;
  link_print_map("0x%V %W ", addr, static_cast<jorb_vma>(p->size));
  for (std::uint32_t i = 0; i < p->fill->size; ++i) std::fprintf(map(), "%02x", p->fill->data[i]);
  link_map_newline();
  map_dot = addr + p->size / octets;
}

// Chooses the printer by statement kind; groups, wildcards and output sections come back here
// through print_list. A new kind of statement needs a case, because the default ends in an
// internal error.
void print_statement(lang_statement *s, lang_output_section *os) {
  switch (s->kind) {
    case stmt_output_section: print_output_section(stmt_as<lang_output_section>(s)); break;
    case stmt_assignment: print_assignment(stmt_as<lang_assignment_statement>(s), os); break;
    case stmt_input: {
      auto *f = stmt_as<lang_input_file>(s);
      if (f->filename != nullptr) std::fprintf(map(), "LOAD %s\n", f->filename);
      break;
    }
    case stmt_address: {
      auto *a = stmt_as<lang_address_statement>(s);
      link_print_map(_("Address of section %s set to "), a->section_name);
      exp_write_tree(a->address);
      link_map_newline();
      break;
    }
    case stmt_wild: print_wild(stmt_as<lang_wild>(s), os); break;
    case stmt_input_section: print_input_section(stmt_as<lang_input_section>(s)); break;
    case stmt_object_symbols: link_print_map(" CREATE_OBJECT_SYMBOLS\n"); break;
    case stmt_fill: {
      fill_type *f = stmt_as<lang_fill_statement>(s)->fill;
      std::fputs(" FILL mask 0x", map());
      for (std::uint32_t i = 0; i < f->size; ++i) std::fprintf(map(), "%02x", f->data[i]);
      std::fputc('\n', map());
      break;
    }
    case stmt_data: print_data(stmt_as<lang_data_statement>(s)); break;
    case stmt_reloc: print_reloc(stmt_as<lang_reloc_statement>(s)); break;
    case stmt_padding: print_padding(stmt_as<lang_padding_statement>(s)); break;
    case stmt_target: std::fprintf(map(), "TARGET(%s)\n", stmt_as<lang_target_statement>(s)->target); break;
    case stmt_output:
      link_print_map("OUTPUT(%s", stmt_as<lang_output_statement>(s)->name);
      if (output_target_name != nullptr) link_print_map(" %s", output_target_name);
      link_print_map(")\n");
      break;
    case stmt_group:
      std::fputs("START GROUP\n", map());
      print_list(stmt_as<lang_group_statement>(s)->children.head, os);
      std::fputs("END GROUP\n", map());
      break;
    case stmt_constructors:
      // The constructors live in one list shared by the whole link and not in this statement. An
      // empty list prints nothing, not even the keyword.
      if (constructor_statements.head == nullptr) break;
      link_print_map(sort_constructors ? " SORT (CONSTRUCTORS)\n" : " CONSTRUCTORS\n");
      print_list(constructor_statements.head, os);
      break;
    default:
      std::fprintf(map(), "Fail with %d\n", static_cast<int>(s->kind));
      link_internal_error();
  }
}

void print_list(lang_statement *s, lang_output_section *os) {
  for (; s != nullptr; s = s->next) print_statement(s, os);
}

void print_region_flags(flagword flags) {
  if (flags & SEC_ALLOC) std::fputc('a', map());
  if (flags & SEC_CODE) std::fputc('x', map());
  if (flags & SEC_READONLY) std::fputc('r', map());
  if (flags & SEC_DATA) std::fputc('w', map());
  if (flags & SEC_LOAD) std::fputc('l', map());
}

}  // namespace

// Needs final addresses, so kelm_main calls it after the output has been written. Regions come
// first, then the script statements with the addresses they led to.
void lang_print_map() {
  octets = output_file != nullptr ? jorb_octets_per_byte(output_file) : 1;
  link_print_map(_("\nMemory Configuration\n\n"));
  std::fprintf(map(), "%-16s %-18s %-18s %s\n", _("Name"), _("Origin"), _("Length"), _("Attributes"));
  for (lang_region *r = memory_regions; r != nullptr; r = r->next) {
    std::fprintf(map(), "%-16s ", r->name);
    std::fprintf(map(), "0x%s ", vma_digits(r->origin).c_str());
    // Fills the origin column up to sixteen digits: eight-digit addresses get eight extra spaces,
    // sixteen-digit ones none.
    for (int i = ADDRESS_DIGITS; i < 16; ++i) std::fputc(' ', map());
    link_print_map("0x%V", r->length);
    if (r->flags != 0 || r->not_flags != 0) {
      if (ADDRESS_DIGITS == 8) std::fputs("        ", map());
      if (r->flags != 0) {
        std::fputc(' ', map());
        print_region_flags(r->flags);
      }
      // Flags after the exclamation mark are those a section must not have to go in the region.
      if (r->not_flags != 0) {
        std::fputs(" !", map());
        print_region_flags(r->not_flags);
      }
    }
    std::fputc('\n', map());
  }
  std::fputs(_("\nLinker script and memory map\n\n"), map());
  // The index is keyed by section pointers, which are good for one link only, so it is emptied
  // before it is filled and again after the walk.
  section_symbols.clear();
  if (link_info.hash != nullptr) jorb_link_hash_traverse(link_info.hash, gather_symbol, nullptr);
  map_dot = 0;
  print_list(script_statements.head, absolute_output_section);
  section_symbols.clear();
}
