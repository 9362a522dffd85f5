// The first pass of the DWARF 2 reader: one partial symbol table per
// compilation unit, with the unit's code range and the partial symbols of
// its file-scope functions, variables, types and enumerators.  DIEs are read
// one at a time into a small record; no DIE list is built.
#include <cstring>

#include "brix/cleanups.h"
#include "brix/intl.h"
#include "brix/readers/dwarf2.h"
#include "brix/reporting.h"
#include "brix/modules.h"

namespace {

// Builds a unit's partial symbol table by streaming over its DIEs. dwarf2_build_unit_psymtab reads
// the unit DIE, sets the language and load offset that the later steps take from the shared
// dwarf2_reader, and lets scan_partial_symbols walk the rest. For each DIE partial_die_read
// refills this one record and returns the position after it, and partial_die_to_psymbol decides
// whether it becomes a global or static partial symbol. A tag of zero marks the null entry that
// closes a list of children. Addresses in the record are as written in the file; the load offset
// is added later.
struct partial_die {
  unsigned tag;
  bool has_children;
  bool is_external;
  bool is_declaration;
  bool has_type;
  std::size_t offset;
  unsigned abbrev;
  const char *name;
  bool has_pc_info;
  jorb_vma lowpc;
  jorb_vma highpc;
  dwarf2_block *locdesc;
  unsigned language;
  const unsigned char *sibling;
};

const unsigned char *partial_die_read(partial_die *part, const unsigned char *p,
                                      const unsigned char *end, const unit_header *header);

// Reads the DIE that an abstract origin or specification names, for its
// name and external flag.
void partial_die_from_origin(partial_die *part, const attribute_value *origin,
                             const unit_header *header) {
  const dwarf2_unit_info &d = dwarf2_reader.data;
  std::size_t offset = die_ref_offset(origin, header);
  // The offset comes from the file, so it is checked against the section before a pointer is
  // formed from it.
  if (offset >= d.info_size)
    return;
  // A unit-relative reference stays in its unit; an absolute one may go
  // anywhere in the section.
  const unsigned char *limit =
      origin->form == DW_FORM_ref_addr ? d.info_buffer + d.info_size : header->end;
  const unsigned char *at = d.info_buffer + offset;
  if (at >= limit)
    return;
  partial_die spec{};
  unit_header copy = *header;
  // The referenced DIE is read without following its own origin, so a
  // circle of references ends here.
  partial_die_read(&spec, at, limit, &copy);
  // Without a name nothing is copied, not even the external flag. That flag is only ever turned on
  // here, so one the DIE carries itself is kept.
  if (spec.name != nullptr) {
    part->name = spec.name;
    if (spec.is_external)
      part->is_external = true;
  }
}

const unsigned char *partial_die_read(partial_die *part, const unsigned char *p,
                                      const unsigned char *end, const unit_header *header) {
  // The caller reuses one record for the whole walk, so each field has to be cleared or a DIE
  // would inherit the name or sibling of the one before.
  static const partial_die zero{};
  *part = zero;
  const dwarf2_unit_info &d = dwarf2_reader.data;
  dwarf2_cursor c{p, end};
  part->offset = std::size_t(p - d.info_buffer);
  part->abbrev = unsigned(uleb128_get(c));
  // Abbreviation number 0 is a null entry with no attributes. The tag stays 0, which the scan
  // takes as the end of a list of children.
  if (part->abbrev == 0)
    return c.p;
  abbrev_entry *abbrev = abbrev_lookup(part->abbrev, header);
  if (abbrev == nullptr)
    report_error(_("Dwarf Error: Could not find abbrev number %d [in module %s]"),
                 int(part->abbrev), dwarf2_module_name());
  part->tag = abbrev->tag;
  part->has_children = abbrev->has_children;
  bool has_low = false, has_high = false;
  attribute_value origin{};
  bool has_origin = false;
  for (unsigned i = 0; i < abbrev->num_attrs; i++) {
    attribute_value attr{};
    attr.name = abbrev->attrs[i].name;
    // Each attribute has to be read even when it is not used, because reading is what moves the
    // cursor to the next one.
    attribute_value_read(&attr, abbrev->attrs[i].form, c, header);
    switch (attr.name) {
      case DW_AT_name:
        // The linkage name wins whatever the order: it overwrites a plain name already stored, and
        // a plain name that comes later finds the field taken.
        if (part->name == nullptr && (attr.form == DW_FORM_string || attr.form == DW_FORM_strp))
          part->name = attr.u.str;
        break;
      case DW_AT_MIPS_linkage_name:
        if (attr.form == DW_FORM_string || attr.form == DW_FORM_strp)
          part->name = attr.u.str;
        break;
      case DW_AT_low_pc:
        has_low = true;
        part->lowpc = attr.u.addr;
        break;
      case DW_AT_high_pc:
        has_high = true;
        part->highpc = attr.u.addr;
        break;
      case DW_AT_location:
        // A location list cannot be reduced to one static address, so it draws a complaint and
        // locdesc stays null.
        if (attribute_is_block(&attr))
          part->locdesc = attr.u.blk;
        else if (attr.form == DW_FORM_data4 || attr.form == DW_FORM_data8)
          report_complaint(symbol_read_complaints, "location expression too complex");
        else
          report_complaint(symbol_read_complaints, "invalid attribute class or form for '%s' in '%s'",
                           "DW_AT_location", "partial symbol information");
        break;
      case DW_AT_language:
        part->language = unsigned(attr.u.unsnd);
        break;
      case DW_AT_external:
        part->is_external = attr.u.unsnd != 0;
        break;
      case DW_AT_declaration:
        part->is_declaration = attr.u.unsnd != 0;
        break;
      case DW_AT_type:
        part->has_type = true;
        break;
      case DW_AT_abstract_origin:
      case DW_AT_specification:
        // Kept until all attributes are read, since a name of the DIE's own may still follow and
        // would make the lookup needless.
        origin = attr;
        has_origin = true;
        break;
      case DW_AT_sibling:
        if (attr.form == DW_FORM_ref_addr) {
          report_complaint(symbol_read_complaints, "ignoring absolute DW_AT_sibling");
        } else {
          std::size_t offset = die_ref_offset(&attr, header);
          // Only a sibling further on in the same unit can be followed; one
          // that points back would walk in a circle.
          if (offset < d.info_size && d.info_buffer + offset > p &&
              d.info_buffer + offset <= header->end)
            part->sibling = d.info_buffer + offset;
          else
            report_complaint(symbol_read_complaints,
                             "ignoring DW_AT_sibling outside its unit at offset 0x%lx",
                             static_cast<unsigned long>(part->offset));
        }
        break;
      default:
        break;
    }
  }
  if (has_origin && part->name == nullptr)
    partial_die_from_origin(part, &origin, header);
  // A range has to be non-empty. A start of 0 is accepted only in a relocatable file, where
  // sections begin at 0; in a linked file it does not count as real code.
  if (has_low && has_high && part->lowpc < part->highpc &&
      (part->lowpc != 0 || (jorb_get_file_flags(dwarf2_reader.handle) & HAS_RELOC)))
    part->has_pc_info = true;
  // The sibling must not lie inside what this DIE's own attributes used.
  if (part->sibling != nullptr && part->sibling < c.p)
    part->sibling = nullptr;
  return c.p;
}

// Sorts one DIE into the partial symbol lists. The name must not be null, because its length is
// taken at once. The two flags describe the DIE's depth relative to file scope, which the caller
// tracks.
void partial_die_to_psymbol(const partial_die *part, objfile *file, const unit_header *header,
                            bool at_file_scope, bool one_below) {
  jorb_vma baseaddr = dwarf2_reader.baseaddr;
  int language = dwarf2_reader.unit_language;
  int length = int(std::strlen(part->name));
  auto add = [&](int domain, int addr_class, psymbol_list *list, jorb_vma address) {
    psymbol_list_add(part->name, length, domain, addr_class, list, 0, address, language, file);
  };
  switch (part->tag) {
    case DW_TAG_subprogram:
      // Requiring a code range leaves out functions with no body of their own, such as abstract
      // inline ones. External functions count at any depth, others just at file scope.
      if (part->has_pc_info && (part->is_external || at_file_scope) && !part->is_declaration)
        add(DOMAIN_VAR, LOC_BLOCK,
            part->is_external ? &file->global_psymbols : &file->static_psymbols,
            part->lowpc + baseaddr);
      break;
    case DW_TAG_variable:
      if (part->is_declaration)
        break;
      if (part->is_external) {
        if ((part->locdesc != nullptr || part->has_type) && (at_file_scope || part->is_external)) {
          // An external variable with a type but no location is still listed, at the bare load
          // offset, so that lookup by name can find it.
          jorb_vma address =
              part->locdesc != nullptr ? jorb_vma(location_block_decode(part->locdesc, header)) : 0;
          add(DOMAIN_VAR, LOC_STATIC, &file->global_psymbols, address + baseaddr);
        }
      } else if (part->locdesc != nullptr && at_file_scope) {
        jorb_vma address = jorb_vma(location_block_decode(part->locdesc, header));
        add(DOMAIN_VAR, LOC_STATIC, &file->static_psymbols, address + baseaddr);
      }
      break;
    case DW_TAG_typedef:
      if ((at_file_scope || part->is_external) && !part->is_declaration)
        add(DOMAIN_VAR, LOC_TYPEDEF, &file->static_psymbols, 0);
      break;
    case DW_TAG_base_type:
      if (at_file_scope)
        add(DOMAIN_VAR, LOC_TYPEDEF, &file->static_psymbols, 0);
      break;
    case DW_TAG_class_type:
    case DW_TAG_structure_type:
    case DW_TAG_union_type:
    case DW_TAG_enumeration_type:
      // Aggregates without children only refer to a definition elsewhere.
      if (!part->has_children || part->is_declaration || !(at_file_scope || part->is_external))
        break;
      add(DOMAIN_STRUCT, LOC_TYPEDEF, &file->static_psymbols, 0);
      // In C++ a class, union or enumeration name can be used without its keyword, so the same
      // name is also entered among ordinary identifiers.
      if (language == language_cxx)
        add(DOMAIN_VAR, LOC_TYPEDEF, &file->static_psymbols, 0);
      break;
    case DW_TAG_enumerator:
      // Enumerators are children of their enumeration type, so those of a file-scope enumeration
      // sit exactly one level deeper.
      if (one_below)
        add(DOMAIN_VAR, LOC_CONST, &file->static_psymbols, 0);
      break;
    default:
      break;
  }
}

// Walks the children of the unit DIE, adds their symbols and gathers the lowest start and highest
// end among named functions with code. These bounds do not include the load offset.
const unsigned char *scan_partial_symbols(const unsigned char *p, objfile *file, jorb_vma *lowpc,
                                          jorb_vma *highpc, const unit_header *header) {
  // The unit DIE has already been read and p stands at its first child, so the walk starts one
  // level deep, and that level is file scope.
  int nesting_level = 1;
  int file_scope_level = 1;
  *lowpc = ~jorb_vma(0);
  *highpc = 0;
  partial_die part;
  while (nesting_level > 0) {
    // A unit whose children are not closed before its end ends there.
    if (p >= header->end)
      break;
    const unsigned char *next = partial_die_read(&part, p, header->end, header);
    // Namespaces are let through without a name so that the members of an anonymous one are still
    // treated as file scope.
    if (part.name != nullptr || part.tag == DW_TAG_namespace) {
      if (part.tag == DW_TAG_subprogram && part.has_pc_info) {
        if (part.lowpc < *lowpc)
          *lowpc = part.lowpc;
        if (part.highpc > *highpc)
          *highpc = part.highpc;
      }
      if (part.name != nullptr)
        partial_die_to_psymbol(&part, file, header, nesting_level == file_scope_level,
                               nesting_level == file_scope_level + 1);
      if (part.tag == DW_TAG_namespace && part.has_children)
        file_scope_level++;
    }
    // Following the sibling skips everything inside a function or structure. Enumerations and
    // namespaces are exempt because their children yield symbols, and skipping a namespace after
    // raising the file-scope level would leave the two counters out of step.
    if (part.sibling != nullptr && part.tag != DW_TAG_enumeration_type &&
        part.tag != DW_TAG_namespace) {
      next = part.sibling;
    } else if (part.has_children) {
      // Without a usable sibling the children are walked one by one, and the deeper level keeps
      // them from passing as file-scope symbols.
      nesting_level++;
    }
    // The null entry that closes the unit's own children takes nesting from 1 to 0 and so ends the
    // loop.
    if (part.tag == 0) {
      nesting_level--;
      if (nesting_level < file_scope_level) {
        file_scope_level--;
        if (nesting_level != file_scope_level)
          report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.",
                                "scan_partial_symbols", "nesting_level == file_scope_level");
      }
    }
    p = next;
  }
  // No function with code was seen, so both bounds become 0 and the range is empty.
  if (*lowpc == ~jorb_vma(0))
    *lowpc = *highpc;
  return p;
}

}  // namespace

void dwarf2_build_unit_psymtab(unit_header *header) {
  objfile *file = dwarf2_reader.file;
  partial_die unit;
  const unsigned char *p = partial_die_read(&unit, header->first_die, header->end, header);
  // Has to precede the scan, which files each symbol under the language set here.
  unit_language_set(unit.language);

  // The table remembers where its symbols begin in the file-wide lists, so this has to run before
  // the scan adds any. A list without a next pointer passes its start instead.
  partial_symtab *pst = psymtab_begin_common(
      file, file->section_offsets, unit.name != nullptr ? unit.name : "", unit.lowpc,
      file->global_psymbols.next != nullptr ? file->global_psymbols.next : file->global_psymbols.list,
      file->static_psymbols.next != nullptr ? file->static_psymbols.next : file->static_psymbols.list);
  // A unit that fails half way leaves no table behind.
  cleanup_entry *unfinished = push_cleanup(
      [](void *table) { psymtab_discard(static_cast<partial_symtab *>(table)); }, pst);
  auto *info = static_cast<dwarf2_unit_info *>(
      libtesk::obstack_alloc(&file->psymbol_obstack, sizeof(dwarf2_unit_info)));
  *info = dwarf2_reader.data;
  info->unit_offset = header->offset;
  pst->expand_data = info;

  // The index is used as a subscript just below, so a negative one is stopped here.
  if (file->sect_index_text < 0)
    report_internal_error(__FILE_NAME__, __LINE__, "sect_index_text not initialized");
  pst->expand_fn = dwarf2_expand_psymtab;
  // The scan adds this offset to each address it records, so it has to be set first.
  dwarf2_reader.baseaddr = file->section_offsets != nullptr
                               ? file->section_offsets[file->sect_index_text]
                               : 0;

  jorb_vma lowpc = unit.lowpc, highpc = unit.highpc;
  if (unit.has_children) {
    jorb_vma scanned_low, scanned_high;
    scan_partial_symbols(p, file, &scanned_low, &scanned_high, header);
    // A range given on the unit DIE itself takes precedence; the bounds from the scan fill in when
    // it has none.
    if (!unit.has_pc_info) {
      lowpc = scanned_low;
      highpc = scanned_high;
    }
  }
  pst->text_low = lowpc + dwarf2_reader.baseaddr;
  pst->text_high = highpc + dwarf2_reader.baseaddr;
  int global_now = file->global_psymbols.list != nullptr
                       ? int(file->global_psymbols.next - file->global_psymbols.list)
                       : 0;
  int static_now = file->static_psymbols.list != nullptr
                       ? int(file->static_psymbols.next - file->static_psymbols.list)
                       : 0;
  // The lists are shared by all units of the file, so this unit's part is the difference from its
  // start: if its globals began at 100 and the list now holds 130, the count is 30. Sorting has to
  // wait for this number, since it marks the end of the unit's part.
  pst->global_count = global_now - pst->global_first;
  pst->static_count = static_now - pst->static_first;
  psymtab_sort_globals(pst);
  // The table is complete, so the cleanup is dropped without being run; otherwise it would discard
  // the finished table.
  drop_cleanups_to(unfinished);
  symtabs_discard_by_filename(pst->filename);
}
