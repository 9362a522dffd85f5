// Output-section statements and their sections in the output file, memory
// regions and the default region, orphan placement, overlays, program
// headers and the removal of excluded output sections.
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "kelm/emulation.h"
#include "kelm/messages.h"
#include "kelm/script.h"
#include "kelm/settings.h"
#include "kelm/statements.h"
#include "libtesk/xmalloc.h"

// Keeps the script's output sections, regions and program headers as linked lists in creation
// order, so a walk meets them as the script gave them. Parsing brackets each section with a begin
// and an end call, which share current_output_section and current_statement_list; an overlay wraps
// several such pairs and fills in addresses and load addresses when it closes. Orphans then join
// these statements or get new ones. Program headers are matched to sections by name once the
// section list is complete. State is global, so lang_reset_output_sections must run before another
// script is read.
lang_region *memory_regions;
lang_phdr *lang_phdr_list;

namespace {

// Each tail points at the link the next node goes into, so an append to an empty list needs no
// case of its own.
lang_region **memory_regions_tail = &memory_regions;
lang_phdr **phdr_tail = &lang_phdr_list;

// Output-section statements by name, so a lookup costs no walk of them all.
std::unordered_map<std::string_view, lang_output_section *> output_section_index;

}  // namespace

lang_output_section *lang_find_output_section(const char *name) {
  auto it = output_section_index.find(name);
  return it == output_section_index.end() ? nullptr : it->second;
}

lang_output_section *lang_get_output_section(const char *name) {
  if (lang_output_section *os = lang_find_output_section(name)) return os;
  // The statement joins whichever list is current, so a caller that wants it at the top level must
  // switch lists first, as lang_place_orphans does for an orphan's own name.
  auto *os = stmt_as<lang_output_section>(
      lang_new_statement(stmt_output_section, sizeof(lang_output_section), current_statement_list));
  os->name = lang_obstack_strdup(name);
  lang_statement_list_reset(&os->children);
  os->block_value = 1;
  // -1 stands for no alignment given; 0 would mean an alignment of 1.
  os->subsection_alignment = -1;
  os->section_alignment = -1;
  *output_sections_tail = os;
  output_sections_tail = &os->next_output;
  // The key is a view of os->name, the obstack copy, and not of the caller's buffer, which may not
  // live as long as the index.
  output_section_index.emplace(os->name, os);
  return os;
}

namespace {
void forget_overlay();
}  // namespace

void lang_reset_output_sections() {
  forget_overlay();
  output_section_index.clear();
  memory_regions = nullptr;
  // The tail has to go back with its head: left behind, the next append would write into an old
  // node and the new list would look empty.
  memory_regions_tail = &memory_regions;
  lang_phdr_list = nullptr;
  phdr_tail = &lang_phdr_list;
}

namespace {

// Walk callback: a name used in ADDR, LOADADDR or SIZEOF gets its section made, provided a
// statement of that name exists. Other names are passed over, not created.
void create_named_sections(exp_node *n, void *) {
  if (n->type == etree_name && (n->code == ADDR || n->code == LOADADDR || n->code == SIZEOF)) {
    lang_output_section *os = lang_find_output_section(n->name);
    if (os != nullptr && os->section == nullptr) lang_create_output_section(os);
  }
}

}  // namespace

void lang_create_expression_sections(exp_node *tree) { exp_walk(tree, create_named_sections, nullptr); }

void lang_create_output_section(lang_output_section *os) {
  if (os->section != nullptr) return;
  if (std::strcmp(os->name, "/DISCARD/") == 0)
    link_print_error(_("%P%F: Illegal use of `%s' section\n"), os->name);
  asection *s = jorb_get_section_by_name(output_file, os->name);
  if (s == nullptr) s = jorb_make_section(output_file, os->name);
  if (s == nullptr)
    link_print_error(_("%P%F: output format %s cannot represent section called %s\n"), output_file->xvec->name,
                     os->name);
  // Set before the address expressions are walked, since they can lead back here. If A is placed
  // by ADDR(B) and B by ADDR(A), the second visit to A returns at the first test.
  os->section = s;
  // An output section is its own output section at offset 0, so code that goes through
  // output_section and output_offset works on it as on an input section.
  s->output_section = s;
  s->output_offset = 0;
  lang_create_expression_sections(os->addr_tree);
  lang_create_expression_sections(os->load_base);
}

// Rounds up to a power of two and gives its exponent: 4 gives 2, 5 gives 3, and both 0 and 1 give
// 0. A negative value gives -1, which marks an unset alignment, and one above 2^31 gives 0.
int lang_log2_ceiling(std::int64_t x) {
  if (x < 0) return -1;
  for (int p = 0; p <= 31; ++p)
    if ((static_cast<std::int64_t>(1) << p) >= x) return p;
  return 0;
}

lang_output_section *lang_begin_output_section(const char *name, exp_node *address,
                                               lang_section_type sectype, int block_value,
                                               exp_node *align, exp_node *subalign,
                                               exp_node *load_base) {
  lang_output_section *os = lang_get_output_section(name);
  current_output_section = os;
  // A section may be opened more than once under one name. The first address given is kept, while
  // the type, flags, block value, alignments and load base come from the latest opening.
  if (os->addr_tree == nullptr) os->addr_tree = address;
  os->sectype = sectype;
  os->flags = sectype == noload_section ? SEC_NEVER_LOAD : 0;
  os->block_value = block_value == 0 ? 1 : block_value;
  // Statements now collect inside this section until lang_end_output_section switches back.
  current_statement_list = &os->children;
  os->subsection_alignment =
      lang_log2_ceiling(exp_eval_int(subalign, -1, "subsection alignment", lang_first_phase));
  os->section_alignment = lang_log2_ceiling(exp_eval_int(align, -1, "section alignment", lang_first_phase));
  os->load_base = load_base;
  return os;
}

void lang_end_output_section(fill_type *fill, const char *region_name, lang_phdr_name *phdrs,
                             const char *lma_region_name) {
  lang_output_section *os = current_output_section;
  lang_resolve_regions(&os->region, &os->lma_region, region_name, lma_region_name, os->load_base != nullptr);
  os->fill = fill;
  os->phdrs = phdrs;
  // Goes back to the top-level list, not to a saved one, so output sections cannot nest.
  current_statement_list = &script_statements;
}

// --- memory regions -----------------------------------------------------------------

lang_region *lang_find_region(const char *name) {
  // No name means no region, which callers use for an absent load region; it must not create one.
  if (name == nullptr) return nullptr;
  for (lang_region *r = memory_regions; r != nullptr; r = r->next)
    if (std::strcmp(r->name, name) == 0) return r;
  auto *r = static_cast<lang_region *>(lang_obstack_alloc(sizeof(lang_region)));
  r->name = lang_obstack_strdup(name);
  // A region first met by name covers the whole address range, so it sets no limit until a length
  // is stored.
  r->length = ~static_cast<jorb_vma>(0);
  *memory_regions_tail = r;
  memory_regions_tail = &r->next;
  return r;
}

lang_region *lang_default_region(asection *section) {
  flagword flags = section->flags;
  // Allocated contents that are neither read-only nor code count as data, so that a region marked
  // "w" can take them. Only the local copy of the flags changes.
  if ((flags & (SEC_ALLOC | SEC_READONLY | SEC_CODE)) == SEC_ALLOC) flags |= SEC_DATA;
  // The first region in creation order wins if it shares a flag with the section and excludes none
  // of its flags. With "rx", a code section matches but plain data does not; a region with no
  // flags matches nothing here.
  for (lang_region *r = memory_regions; r != nullptr; r = r->next)
    if ((r->flags & flags) != 0 && (r->not_flags & flags) == 0) return r;
  return lang_find_region("*default*");
}

void lang_set_region_flags(lang_region *region, const char *text, bool invert) {
  // Bits are added to what the region already has, so several calls build up one set; inverted
  // ones go to not_flags, which lang_default_region treats as a veto.
  flagword *ptr = invert ? &region->not_flags : &region->flags;
  for (const char *p = text; *p != '\0'; ++p) {
    switch (*p) {
      case 'A': case 'a': *ptr |= SEC_ALLOC; break;
      case 'R': case 'r': *ptr |= SEC_READONLY; break;
      case 'W': case 'w': *ptr |= SEC_DATA; break;
      case 'X': case 'x': *ptr |= SEC_CODE; break;
      case 'L': case 'l': case 'I': case 'i': *ptr |= SEC_LOAD; break;
      default: link_print_error(_("%P%F: invalid syntax in flags\n"));
    }
  }
}

void lang_resolve_regions(lang_region **region, lang_region **lma_region, const char *region_name,
                          const char *lma_region_name, bool have_lma) {
  *lma_region = lang_find_region(lma_region_name);
  // With a load region but no region of its own, a section takes the load region for both. The
  // comparison needs region_name to be non-null whenever a load region is named.
  if (lma_region_name != nullptr && std::strcmp(region_name, "*default*") == 0)
    *region = *lma_region;
  else
    *region = lang_find_region(region_name);
  if (have_lma && lma_region_name != nullptr)
    link_print_error(_("%X%P:%S: section has both a load address and a load region\n"));
}

// --- orphans ---------------------------------------------------------------------

void lang_place_orphans() {
  // Placing a section makes output sections, never an input's.
  lang_for_each_input_section([](asection *s, lang_input_file *f) {
    if (s->output_section != nullptr) return;
    if (f->just_syms_flag) link_internal_abort();
    if (std::strcmp(s->name, "COMMON") == 0) {
      // A relocatable link leaves common symbols unplaced, for a later link to allocate, unless
      // define_common asks otherwise.
      if (link_info.relocateable && !link_args.define_common) return;
      if (common_output_section == nullptr) common_output_section = lang_get_output_section(".bss");
      lang_place_input_section(&common_output_section->children, s, common_output_section, f);
      return;
    }
    // The emulation has first choice; true means it has dealt with the section.
    if (emul_place_orphan(f, s)) return;
    lang_statement_list *saved = current_statement_list;
    current_statement_list = &script_statements;
    // Orphans of the same name share one statement, as the second lookup finds what the first one
    // made.
    lang_output_section *os = lang_get_output_section(s->name);
    current_statement_list = saved;
    lang_place_input_section(&os->children, s, os, f);
  });
}

// --- overlays ------------------------------------------------------------------------

namespace {

// Members are pushed at the front, so the list runs from the last section to the first and next is
// the section before it in the script.
struct overlay_member {
  overlay_member *next;
  lang_output_section *os;
};

bool overlay_open = false;
exp_node *overlay_start;
exp_node *overlay_max;
overlay_member *overlay_list;

// A fatal error inside an overlay leaves it open; the next script starts
// with none.
void forget_overlay() {
  overlay_open = false;
  overlay_start = overlay_max = nullptr;
  overlay_list = nullptr;
}

// Keeps only what a C identifier may hold, for use in symbol names: ".ov-1" becomes "ov1".
std::string clean_name(const char *name) {
  std::string out;
  for (const char *p = name; *p != '\0'; ++p) {
    char c = *p;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') out += c;
  }
  return out;
}

}  // namespace

void lang_begin_overlay(exp_node *start) {
  if (overlay_open) link_internal_error();
  overlay_open = true;
  overlay_start = start;
  overlay_max = nullptr;
  overlay_list = nullptr;
}

void lang_begin_overlay_section(const char *name) {
  lang_output_section *os = lang_begin_output_section(name, overlay_start, normal_section, 0, nullptr, nullptr, nullptr);
  // The first section gets the start expression itself; later ones get ADDR of the first, so all
  // share its final address, whatever alignment did to it.
  if (overlay_list == nullptr) overlay_start = exp_new_name(ADDR, os->name);
  auto *m = static_cast<overlay_member *>(lang_obstack_alloc(sizeof(overlay_member)));
  m->os = os;
  m->next = overlay_list;
  overlay_list = m;
  exp_node *size = exp_new_name(SIZEOF, os->name);
  // Builds up the largest size as a tree, since sizes are not known yet: three sections give
  // MAX(MAX(SIZEOF a, SIZEOF b), SIZEOF c).
  overlay_max = overlay_max == nullptr ? size : exp_new_binary(MAX_K, overlay_max, size);
}

void lang_end_overlay_section(fill_type *fill, lang_phdr_name *phdrs) {
  lang_output_section *os = current_output_section;
  // The default region is provisional: lang_end_overlay sets the real one on each member.
  lang_end_output_section(fill, "*default*", phdrs, nullptr);
  std::string clean = clean_name(os->name);
  const char *start = lang_obstack_strdup(("__load_start_" + clean).c_str());
  const char *stop = lang_obstack_strdup(("__load_stop_" + clean).c_str());
  // Added after the section is closed, so the assignments stand beside it at the top level and not
  // among its contents.
  lang_add_assignment_statement(exp_new_assignment('=', start, exp_new_name(LOADADDR, os->name)));
  lang_add_assignment_statement(exp_new_assignment(
      '=', stop, exp_new_binary('+', exp_new_name(LOADADDR, os->name), exp_new_name(SIZEOF, os->name))));
}

void lang_end_overlay(exp_node *lma_expr, bool nocrossrefs, fill_type *fill, const char *region_name,
                      lang_phdr_name *phdrs, const char *lma_region_name) {
  lang_region *region = nullptr, *lma_region = nullptr;
  lang_resolve_regions(&region, &lma_region, region_name, lma_region_name, lma_expr != nullptr);
  // The list head is the last section, and after it dot moves past the largest member. With a
  // start of 0x1000 and sizes 0x200 and 0x500, dot becomes 0x1500 even if the last is the smaller.
  if (overlay_list != nullptr)
    overlay_list->os->update_dot_tree =
        exp_new_assignment('=', ".", exp_new_binary('+', overlay_start, overlay_max));
  lang_nocrossref *names = nullptr;
  for (overlay_member *m = overlay_list; m != nullptr; m = m->next) {
    lang_output_section *os = m->os;
    if (fill != nullptr && os->fill == nullptr) os->fill = fill;
    os->region = region;
    os->lma_region = lma_region;
    // Only the first section of the overlay has no next; it takes the load address given for the
    // whole overlay.
    if (m->next == nullptr) {
      os->load_base = lma_expr;
    } else if (lma_region == nullptr) {
      // The sections share an address but are loaded one after another: if the first loads at
      // 0x8000 with size 0x200, the second loads at 0x8200. A load region makes this chain
      // unnecessary.
      const char *prev = m->next->os->name;
      os->load_base = exp_new_binary('+', exp_new_name(LOADADDR, prev), exp_new_name(SIZEOF, prev));
    }
    if (os->phdrs == nullptr) os->phdrs = phdrs;
    if (nocrossrefs) {
      auto *n = static_cast<lang_nocrossref *>(lang_obstack_alloc(sizeof(lang_nocrossref)));
      n->name = os->name;
      // Pushing at the front while walking backwards puts the names in script order again.
      n->next = names;
      names = n;
    }
  }
  if (names != nullptr) lang_add_nocrossref_set(names);
  overlay_open = false;
  overlay_start = nullptr;
  overlay_max = nullptr;
  overlay_list = nullptr;
}

// --- program headers -----------------------------------------------------------------

void lang_add_phdr(const char *name, exp_node *type, bool filehdr, bool phdrs, exp_node *at,
                   exp_node *flags) {
  auto *p = static_cast<lang_phdr *>(lang_obstack_alloc(sizeof(lang_phdr)));
  p->name = name;
  // The type is evaluated at once, but at and flags stay as trees until lang_assign_phdrs, when
  // the layout they may refer to is known.
  p->type = type != nullptr ? exp_eval_int(type, 0, "program header type", lang_final_phase) : 0;
  p->filehdr = filehdr;
  p->phdrs = phdrs;
  p->at = at;
  p->flags = flags;
  *phdr_tail = p;
  phdr_tail = &p->next;
}

void lang_assign_phdrs() {
  lang_phdr_name *last = nullptr;
  for (lang_phdr *p = lang_phdr_list; p != nullptr; p = p->next) {
    std::vector<asection *> secs;
    secs.reserve(10);
    for (lang_output_section *os = output_sections_head; os != nullptr; os = os->next_output) {
      lang_phdr_name *names;
      if (os->phdrs != nullptr) {
        names = os->phdrs;
        // Remembered even when the section turns out to be missing below, so a statement without a
        // section still passes its headers on.
        last = names;
      } else {
        if (os->sectype == noload_section || os->section == nullptr || (os->section->flags & SEC_ALLOC) == 0)
          continue;
        // An allocated section that names no headers follows the last one that did: after .text
        // with "text", a plain .rodata goes into "text" too.
        names = last;
      }
      if (os->section == nullptr) continue;
      for (lang_phdr_name *n = names; n != nullptr; n = n->next) {
        if (std::strcmp(n->name, p->name) == 0) {
          secs.push_back(os->section);
          n->used = true;
        }
      }
    }
    // ELF places the headers at the start of a segment's memory only in a
    // loadable one; any other kind holding both them and sections has no
    // layout.
    constexpr unsigned long pt_load = 1;
    if (p->type != pt_load && (p->filehdr || p->phdrs) && !secs.empty() &&
        jorb_get_flavour(output_file) == jorb_target_elf_flavour)
      link_print_error(_("%F%P: program header `%s' includes %s and sections, which only a PT_LOAD segment can\n"),
                       p->name, p->filehdr ? "FILEHDR" : "PHDRS");
    jorb_vma flags = p->flags != nullptr ? exp_eval_address(p->flags, 0, "phdr flags", lang_final_phase) : 0;
    jorb_vma at = p->at != nullptr ? exp_eval_address(p->at, 0, "phdr load address", lang_final_phase) : 0;
    // Whether flags and an address were given is passed apart from their values, so an explicit 0
    // differs from none.
    if (!jorb_record_phdr(output_file, p->type, p->flags != nullptr, static_cast<flagword>(flags), p->at != nullptr,
                          at, p->filehdr, p->phdrs, static_cast<unsigned int>(secs.size()),
                          secs.empty() ? nullptr : secs.data()))
      link_print_error(_("%F%P: jorb_record_phdr failed: %E\n"));
  }
  // Runs after every header has marked its names as used; before that, an unmarked name might
  // still match. NONE is exempt, as it is how a section asks for no header.
  for (lang_output_section *os = output_sections_head; os != nullptr; os = os->next_output) {
    if (os->section == nullptr) continue;
    for (lang_phdr_name *n = os->phdrs; n != nullptr; n = n->next)
      if (!n->used && std::strcmp(n->name, "NONE") != 0)
        link_print_error(_("%X%P: section `%s' assigned to non-existent phdr `%s'\n"), os->name, n->name);
  }
}

void lang_drop_excluded_output_sections() {
  for (lang_output_section *os = output_sections_head; os != nullptr; os = os->next_output) {
    asection *s = os->section;
    if (s == nullptr || (s->flags & SEC_EXCLUDE) == 0) continue;
    // The statement stays in the list without a section, and later walks skip it on that account.
    os->section = nullptr;
    asection **link = &output_file->sections;
    while (*link != nullptr && *link != s) link = &(*link)->next;
    if (*link == nullptr) continue;
    *link = s->next;
    // The tail points into the last section's next field. When that section is dropped, the tail
    // must move to the link that led to it, or the next append would hang off a section no longer
    // listed.
    if (output_file->section_tail == &s->next) output_file->section_tail = link;
    --output_file->section_count;
  }
}
