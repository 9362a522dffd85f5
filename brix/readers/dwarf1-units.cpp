// The DWARF version 1 reader's entries, partial symbols and line numbers:
// ".debug" is read whole at load time and walked unit by unit; a table's
// unit is read again when its full symbols are needed, with its ".line"
// table.
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "brix/cleanups.h"
#include "brix/cli/builtins.h"
#include "brix/intl.h"
#include "brix/lang/cp-abi.h"
#include "brix/pager.h"
#include "brix/readers/dwarf1.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/modules.h"
#include "jorb/reader.h"
#include "libtesk/demangle.h"

// Reads the debug section in two stages that share the state in dwarf1. The first loads the whole
// section, makes a partial table for each unit and stores in it the position and length of the
// unit's entries and line table. The second starts at dwarf1_expand_psymtab, reads one unit's
// bytes again from those positions and walks them to build full symbols. Both stages decode
// entries with dwarf1_die_begin followed by dwarf1_die_complete, and both have to set buffer, size
// and range_offset together, since references are turned into positions through all three.
dwarf1_state dwarf1;

namespace {

void free_buffer(void *buffer) { checked_free(buffer); }

// SIZE bytes at POSITION of the file in a heap buffer freed by a cleanup;
// a size the file cannot hold, a failed seek or a short read is ERROR_TEXT.
unsigned char *read_range(objfile *file, file_ptr position, std::size_t size,
                          const char *error_text) {
  long long file_size = jorb_get_size(file->handle);
  // Tests the size first so that the subtraction cannot wrap. In a file of 1000 bytes, 200 bytes
  // at position 900 fail because 900 > 800. A negative position becomes a huge unsigned number and
  // fails too. When the file size is unknown, the short-read test below has to catch it.
  if (file_size >= 0 && (size > std::uint64_t(file_size) ||
                         std::uint64_t(position) > std::uint64_t(file_size) - size))
    report_error(error_text, file->name);
  auto *buffer = static_cast<unsigned char *>(checked_alloc(size == 0 ? 1 : size));
  if (jorb_seek(file->handle, position, SEEK_SET) != 0 ||
      jorb_bread(buffer, size, file->handle) != size) {
    // The cleanup is registered only after a full read, so on this path the buffer has to be freed
    // by hand.
    checked_free(buffer);
    report_error(error_text, file->name);
  }
  push_cleanup(free_buffer, buffer);
  return buffer;
}

// Codes without a case, including the 0 left when the entry has no language attribute, fall back
// to the unit's file name. Codes 3, 5, 6 and 9 are recognized but have no language here, so the
// name is not consulted for them.
int language_of_unit(const dwarf1_die *die) {
  switch (die->language) {
    case 1:
    case 2:
      return language_c;
    case 4:
      return language_cxx;
    case 7:
    case 8:
      return language_fortran;
    case 10:
      return language_m2;
    case 3:
    case 5:
    case 6:
    case 9:
      return language_unknown;
    default:
      return die->name != nullptr ? language_for_filename(die->name) : language_unknown;
  }
}

void add_psymbol(const dwarf1_die *die, int domain, int addr_class, bool global,
                 jorb_vma address, objfile *file) {
  psymbol_list_add(die->name, int(std::strlen(die->name)), domain, addr_class,
                   global ? &file->global_psymbols : &file->static_psymbols, 0, address,
                   dwarf1.language, file);
}

// The enumerators of an element list: a value of the target's long size,
// then a name, each bounded by the list.
void add_enumerators(const dwarf1_die *die, objfile *file) {
  if (!die->has_element_list)
    return;
  std::size_t long_size = std::size_t(brixarch_long_bit(current_brixarch) / 8);
  const unsigned char *p = die->element_list.data;
  const unsigned char *end = p + die->element_list.size;
  while (std::size_t(end - p) > long_size) {
    p += long_size;
    const void *nul = std::memchr(p, 0, std::size_t(end - p));
    if (nul == nullptr)
      break;
    const char *name = reinterpret_cast<const char *>(p);
    psymbol_list_add(name, int(std::strlen(name)), DOMAIN_VAR, LOC_CONST, &file->static_psymbols,
                     0, 0, dwarf1.language, file);
    p = static_cast<const unsigned char *>(nul) + 1;
  }
}

// Enters partial symbols for the named entries of one unit. It runs over entries in file order and
// does not recurse, so entries nested in a structure are seen as if they stood beside it.
void scan_psymbols(const unsigned char *p, const unsigned char *end, objfile *file) {
  dwarf1_current_kept kept;
  while (p < end) {
    dwarf1_die die;
    dwarf1_die_begin(&die, p, file);
    if (die.length < 4)
      return;
    const unsigned char *next = p + die.length;
    switch (die.tag) {
      case TAG_global_subroutine:
      case TAG_subroutine:
        dwarf1_die_complete(&die, file);
        if (die.name != nullptr && (die.has_low_pc || die.has_location))
          add_psymbol(&die, DOMAIN_VAR, LOC_BLOCK, die.tag == TAG_global_subroutine, die.low_pc,
                      file);
        // Jumping to the sibling skips the parameters and locals of a function, which would
        // otherwise enter the unit's partial symbols as if they stood at file level. The sibling
        // must lie ahead of p, or the loop could go back over the same entries.
        if (die.has_sibling) {
          const unsigned char *sibling = dwarf1_reference_position(die.sibling);
          if (sibling != nullptr && sibling >= p && sibling < end && sibling > p)
            next = sibling;
          else
            dwarf1_complain("reference to DIE (0x%x) outside compilation unit", die.sibling);
        }
        break;
      case TAG_global_variable:
      case TAG_local_variable:
        dwarf1_die_complete(&die, file);
        if (die.name != nullptr && (die.has_low_pc || die.has_location))
          add_psymbol(&die, DOMAIN_VAR, LOC_STATIC, die.tag == TAG_global_variable, 0, file);
        break;
      case TAG_typedef:
        dwarf1_die_complete(&die, file);
        if (die.name != nullptr)
          add_psymbol(&die, DOMAIN_VAR, LOC_TYPEDEF, false, 0, file);
        break;
      case TAG_class_type:
      case TAG_structure_type:
      case TAG_union_type:
      case TAG_enumeration_type:
        dwarf1_die_complete(&die, file);
        // A structure or enumeration without a byte size is taken as a mere declaration and gets
        // no partial symbol.
        if (die.name != nullptr && die.has_byte_size) {
          add_psymbol(&die, DOMAIN_STRUCT, LOC_TYPEDEF, false, 0, file);
          if (dwarf1.language == language_cxx)
            add_psymbol(&die, DOMAIN_VAR, LOC_TYPEDEF, false, 0, file);
        }
        if (die.tag == TAG_enumeration_type)
          add_enumerators(&die, file);
        break;
      default:
        break;
    }
    p = next;
  }
}

// Makes one partial table per unit entry and goes on from the unit's end. Entries outside a unit
// are stepped over one at a time.
void scan_units(objfile *file, file_ptr debug_position, file_ptr line_position) {
  const unsigned char *p = dwarf1.buffer;
  const unsigned char *end = dwarf1.buffer + dwarf1.size;
  dwarf1_current_kept kept;
  while (p < end) {
    dwarf1_die die;
    dwarf1_die_begin(&die, p, file);
    if (die.length < 4)
      return;
    if (die.tag != TAG_compile_unit) {
      p += die.length;
      continue;
    }
    dwarf1_die_complete(&die, file);
    dwarf1_set_language(&die);
    const unsigned char *unit_end = p + die.length;
    // The unit's sibling marks where its contents end, and this end also sets how many bytes are
    // read again at expansion.
    if (die.has_sibling) {
      const unsigned char *sibling = dwarf1_reference_position(die.sibling);
      if (sibling != nullptr && sibling > p)
        unit_end = sibling;
    }
    partial_symtab *pst = psymtab_begin_common(
        file, file->section_offsets, die.name != nullptr ? die.name : "", die.low_pc,
        file->global_psymbols.next, file->static_psymbols.next);
    pst->text_high = die.high_pc;
    auto *info = static_cast<dwarf1_unit_info *>(
        libtesk::obstack_alloc(&file->psymbol_obstack, sizeof(dwarf1_unit_info)));
    info->debug_position = debug_position;
    // Kept relative to the section, so that the unit can be read alone later while references
    // inside it keep their section-wide numbers.
    info->unit_offset = unsigned(p - dwarf1.buffer);
    info->unit_length = unsigned(unit_end - p);
    // Zero stands for a unit without line numbers, which read_unit_symbols tests before it seeks.
    info->line_position =
        die.has_stmt_list ? std::uint64_t(ufile_ptr(line_position)) + die.stmt_list : 0;
    pst->expand_data = info;
    pst->expand_fn = dwarf1_expand_psymtab;
    scan_psymbols(p + die.length, unit_end, file);
    // Counted as the list's present length less the index at which this unit began. With 120
    // symbols in the list and global_first 100, the unit owns 20.
    pst->global_count =
        int(file->global_psymbols.next - file->global_psymbols.list) - pst->global_first;
    pst->static_count =
        int(file->static_psymbols.next - file->static_psymbols.list) - pst->static_first;
    psymtab_sort_globals(pst);
    symtabs_discard_by_filename(pst->filename);
    p = unit_end;
  }
}

// Loads one unit's entries and line table, then walks them. The buffers are freed by the cleanups
// that read_range registers, which the caller runs when the read is done.
void read_unit_symbols(partial_symtab *pst) {
  objfile *file = pst->objfile;
  auto *info = static_cast<dwarf1_unit_info *>(pst->expand_data);
  dwarf1.file = file;
  dwarf1.current = nullptr;
  dwarf1.buffer = read_range(file, info->debug_position + file_ptr(info->unit_offset),
                             info->unit_length, _("can't read DWARF data"));
  dwarf1.size = info->unit_length;
  // The buffer starts at the unit, not at the section. With unit_offset 0x400, a reference of
  // 0x420 is found 0x20 bytes into the buffer.
  dwarf1.range_offset = info->unit_offset;
  dwarf1.text_offset = pst->section_offsets != nullptr ? pst->section_offsets[0] : 0;
  dwarf1.lines = nullptr;
  dwarf1.lines_size = 0;
  dwarf1.depth = 0;
  // The cache belongs to this objfile's read; entries before any unit's
  // own reset would otherwise find types of a file read earlier.
  std::memset(dwarf1.fundamentals, 0, sizeof dwarf1.fundamentals);
  if (info->line_position != 0) {
    unsigned char size_field[4];
    if (info->line_position > std::uint64_t(std::numeric_limits<file_ptr>::max()) ||
        jorb_seek(file->handle, file_ptr(info->line_position), SEEK_SET) != 0 ||
        jorb_bread(size_field, 4, file->handle) != 4)
      report_error(_("can't read DWARF line number table size"));
    // The table begins with its own size, so the size is read alone first, and then the whole
    // table is read from the same position with the size field included.
    std::size_t size = std::size_t(dwarf1_get(size_field, 4, file));
    dwarf1.lines =
        read_range(file, file_ptr(info->line_position), size, _("can't read DWARF line numbers"));
    dwarf1.lines_size = size;
  }
  dwarf1_process_dies(dwarf1.buffer, dwarf1.buffer + dwarf1.size, file);
  pst->symtab = file->symtabs;
}

}  // namespace

// Reports a problem in the data together with the reference and name of the entry in
// dwarf1.current, so that pointer must be null or point at a live entry.
void dwarf1_complain(const char *format, ...) {
  char rest[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(rest, sizeof rest, format, args);
  va_end(args);
  const dwarf1_die *die = dwarf1.current;
  report_complaint(symbol_read_complaints, "DIE @ 0x%x \"%s\", %s",
                   die != nullptr ? die->reference : 0,
                   die != nullptr && die->name != nullptr ? die->name : "", rest);
}

// Reads an unsigned value of 1, 2, 4 or 8 bytes in the file's byte order. Narrow values are
// widened with zeros, so a caller that wants a sign extends it itself. SIZE bytes must be readable
// at POSITION, since the reader is told only the size asked for.
std::uint64_t dwarf1_get(const unsigned char *position, int size, objfile *file) {
  if (size != 1 && size != 2 && size != 4 && size != 8) {
    dwarf1_complain("no jorb support for %d byte data object", size);
    return 0;
  }
  jorb_io::Reader r(position, std::size_t(size), jorb_big_endian(file->handle));
  switch (size) {
    case 1: {
      std::uint8_t v = 0;
      r.u8(v);
      return v;
    }
    case 2: {
      std::uint16_t v = 0;
      r.u16(v);
      return v;
    }
    case 4: {
      std::uint32_t v = 0;
      r.u32(v);
      return v;
    }
    default: {
      std::uint64_t v = 0;
      r.u64(v);
      return v;
    }
  }
}

// Gives the size that the form in the low four bits of an attribute implies. For a block it is the
// width of the length field alone, for a string it is 0 because the text has to be searched for
// its end, and -1 means the form is unknown.
int dwarf1_attribute_size(unsigned attribute) {
  switch (attribute & 0xf) {
    case FORM_ADDR:
      return brixarch_ptr_bit(current_brixarch) / 8;
    case FORM_REF:
    case FORM_BLOCK4:
    case FORM_DATA4:
      return 4;
    case FORM_BLOCK2:
    case FORM_DATA2:
      return 2;
    case FORM_DATA8:
      return 8;
    case FORM_STRING:
      return 0;
    default:
      return -1;
  }
}

const unsigned char *dwarf1_reference_position(unsigned reference) {
  // The end of the range itself is a valid sibling: the last entry's.
  if (reference < dwarf1.range_offset || reference - dwarf1.range_offset > dwarf1.size)
    return nullptr;
  return dwarf1.buffer + (reference - dwarf1.range_offset);
}

// Finds the entry after DIE and its children. A sibling at or before the entry would make the walk
// loop, and one past END would leave the enclosing scope, so both are complained about and the
// walk goes on directly after the entry.
const unsigned char *dwarf1_next_die(const dwarf1_die *die, const unsigned char *end) {
  const unsigned char *after = die->position + die->length;
  if (!die->has_sibling)
    return after;
  const unsigned char *sibling = dwarf1_reference_position(die->sibling);
  if (sibling == nullptr || sibling <= die->position || sibling > end) {
    dwarf1_complain("reference to DIE (0x%x) outside compilation unit", die->sibling);
    return after;
  }
  return sibling;
}

// Reads only the length and tag, which lets a walk step over entries it has no use for. A length
// of 0 tells the caller to stop, as there is no way to find the next entry.
void dwarf1_die_begin(dwarf1_die *die, const unsigned char *position, objfile *file) {
  std::memset(die, 0, sizeof *die);
  // Set before the length is checked, so that a complaint about a bad length names this entry.
  dwarf1.current = die;
  die->position = position;
  die->reference = unsigned(position - dwarf1.buffer) + dwarf1.range_offset;
  std::size_t room = std::size_t(dwarf1.buffer + dwarf1.size - position);
  if (room < 4) {
    die->length = 0;
    return;
  }
  std::uint64_t length = dwarf1_get(position, 4, file);
  if (length < 4 || length > room) {
    dwarf1_complain("malformed DIE, bad length (%ld bytes)", long(length));
    die->length = 0;
    return;
  }
  die->length = std::size_t(length);
  // The tag takes bytes 4 and 5, so an entry of 4 or 5 bytes has no room for one and counts as
  // padding.
  die->tag = die->length < 6 ? TAG_padding : unsigned(dwarf1_get(position + 4, 2, file));
}

// Decodes the attributes of an entry that dwarf1_die_begin has set up. Names and blocks are stored
// as pointers into dwarf1.buffer and last only as long as it does, so what must outlive the read
// has to be copied. Damage stops the decoding, and the attributes read before it remain set.
void dwarf1_die_complete(dwarf1_die *die, objfile *file) {
  dwarf1.die_count++;
  const unsigned char *p = die->position + 6;
  const unsigned char *end = die->position + die->length;
  jorb_vma text_offset = dwarf1.text_offset;
  // The difference is signed: for a 5-byte entry p starts one past the end, the result is -1, and
  // the loop does not run.
  while (end - p >= 2) {
    unsigned attribute = unsigned(dwarf1_get(p, 2, file));
    p += 2;
    int size = dwarf1_attribute_size(attribute);
    // Without a known size there is no telling where the next attribute starts, so the rest of the
    // entry is given up.
    if (size < 0) {
      dwarf1_complain("unknown attribute length, skipped remaining attributes");
      return;
    }
    std::size_t room = std::size_t(end - p);
    auto need = [&](std::size_t n) { return n <= room; };
    auto value = [&](int n) { return dwarf1_get(p, n, file); };
    auto block = [&](int field, dwarf1_block &out) {
      if (!need(std::size_t(field)))
        return false;
      std::size_t length = std::size_t(value(field));
      if (length > room - std::size_t(field))
        return false;
      out = {p + field, length};
      return true;
    };
    std::size_t advance = 0;
    // This pass checks that the value fits and finds how far to advance; the switch below then
    // stores it. The fixed widths read there rest on this check, since an attribute code includes
    // its form.
    switch (attribute & 0xf) {
      case FORM_STRING: {
        const void *nul = std::memchr(p, 0, room);
        if (nul == nullptr)
          return;
        advance = std::size_t(static_cast<const unsigned char *>(nul) - p) + 1;
        break;
      }
      case FORM_BLOCK2:
      case FORM_BLOCK4: {
        int field = (attribute & 0xf) == FORM_BLOCK2 ? 2 : 4;
        if (!need(std::size_t(field)))
          return;
        std::size_t length = std::size_t(value(field));
        if (length > room - std::size_t(field))
          return;
        advance = std::size_t(field) + length;
        break;
      }
      case FORM_ADDR: case FORM_REF: case FORM_DATA2: case FORM_DATA4: case FORM_DATA8:
        if (!need(std::size_t(size)))
          return;
        advance = std::size_t(size);
        break;
      default:
        dwarf1_complain("unknown attribute form (0x%x)", attribute);
        return;
    }
    const char *text = reinterpret_cast<const char *>(p);
    switch (attribute) {
      case AT_sibling:
        die->sibling = unsigned(value(4));
        die->has_sibling = true;
        break;
      case AT_location:
        die->has_location = block(2, die->location);
        break;
      case AT_name:
        die->name = text;
        break;
      case AT_fund_type:
        die->fund_type = unsigned(value(2));
        die->has_fund_type = true;
        break;
      case AT_mod_fund_type:
        die->has_mod_fund_type = block(2, die->mod_fund_type);
        break;
      case AT_user_def_type:
        die->user_def_type = unsigned(value(4));
        die->has_user_def_type = true;
        break;
      case AT_mod_u_d_type:
        die->has_mod_u_d_type = block(2, die->mod_u_d_type);
        break;
      case AT_ordering:
        die->ordering = unsigned(value(2));
        break;
      case AT_subscr_data:
        die->has_subscr_data = block(2, die->subscr_data);
        break;
      case AT_byte_size:
        die->byte_size = unsigned(value(4));
        die->has_byte_size = true;
        break;
      case AT_bit_offset:
        die->bit_offset = unsigned(value(2));
        break;
      case AT_bit_size:
        die->bit_size = unsigned(value(4));
        break;
      case AT_element_list:
        die->has_element_list = block(4, die->element_list);
        die->short_element_list = false;
        break;
      case AT_short_element_list:
        die->has_element_list = block(2, die->element_list);
        die->short_element_list = true;
        break;
      case AT_stmt_list:
        die->stmt_list = unsigned(value(4));
        die->has_stmt_list = true;
        break;
      case AT_low_pc:
        // The load offset is added at this point, so code that uses low_pc or high_pc must not add
        // it again.
        die->low_pc = jorb_vma(value(size)) + text_offset;
        die->has_low_pc = true;
        break;
      case AT_high_pc:
        die->high_pc = jorb_vma(value(size)) + text_offset;
        die->has_high_pc = true;
        break;
      case AT_language:
        die->language = unsigned(value(4));
        break;
      case AT_comp_dir: {
        // Keeps what follows the last colon, so a directory written as "host:/src" is stored as
        // "/src".
        const char *colon = std::strrchr(text, ':');
        die->comp_dir = colon != nullptr ? colon + 1 : text;
        break;
      }
      case AT_producer:
        die->producer = text;
        break;
      case AT_prototyped:
        die->prototyped = text;
        break;
      default:
        break;
    }
    p += advance;
  }
}

void dwarf1_set_language(const dwarf1_die *die) { dwarf1.language = language_of_unit(die); }

void dwarf1_producer_note(const char *producer) {
  static const char c_prefix[] = "Zunt C ";
  static const char cxx_prefix[] = "Zunt C++ ";
  // The C prefix ends in a space, so it does not match the C++ one, where a plus sign stands in
  // that place. A C producer whose next character is '2' sets compiler_flag to 2 and other
  // versions set it to 1.
  if (std::strncmp(producer, c_prefix, sizeof c_prefix - 1) == 0)
    compiler_flag = producer[sizeof c_prefix - 1] == '2' ? 2 : 1;
  else
    compiler_flag = std::strncmp(producer, cxx_prefix, sizeof cxx_prefix - 1) == 0 ? 1 : 0;
  // A style the user has chosen is left alone; only the automatic setting may change with the
  // producer.
  if (libtesk::current_demangling_style != libtesk::STYLE_AUTO)
    return;
  if (std::strncmp(producer, cxx_prefix, sizeof cxx_prefix - 1) == 0)
    return;
  // Through the setting, so that "show demangle-style" tells the style in
  // force.
  if (std::strncmp(producer, "NCR C/C++", 9) == 0)
    demangle_select_style("lucid");
}

// Records the rows of a line table in the active subfile, which buildsym_begin_symtab must have
// started. The table is a 4-byte size, a base address and then rows of 10 bytes. With 4-byte
// addresses a total of 28 leaves 28 - 8 = 20 bytes, or two rows.
void dwarf1_line_numbers(const unsigned char *table, std::size_t size) {
  if (table == nullptr || size < 4 || active_subfile == nullptr)
    return;
  std::size_t total = std::size_t(dwarf1_get(table, 4, dwarf1.file));
  // The size inside the table is data from the file, so it may shorten the walk but not carry it
  // past the bytes that were read.
  if (total > size)
    total = size;
  int pointer_size = brixarch_ptr_bit(current_brixarch) / 8;
  if (total < 4 + std::size_t(pointer_size))
    return;
  jorb_vma base = jorb_vma(dwarf1_get(table + 4, pointer_size, dwarf1.file)) + dwarf1.text_offset;
  const unsigned char *p = table + 4 + pointer_size;
  const unsigned char *end = table + total;
  while (end - p >= 10) {
    unsigned line = unsigned(dwarf1_get(p, 4, dwarf1.file));
    // The line is in bytes 0 to 3 of the row and the offset from the base in bytes 6 to 9; the two
    // bytes between are not used.
    jorb_vma offset = jorb_vma(dwarf1_get(p + 6, 4, dwarf1.file));
    // Line numbers are ints everywhere after this: a row past them is a row
    // of no line, so that its code is not taken for the line before it.
    if (line > unsigned(INT_MAX)) {
      dwarf1_complain("line number %u out of range", line);
      subfile_add_line(active_subfile, 0, base + offset);
    } else if (line != 0) {
      subfile_add_line(active_subfile, int(line), base + offset);
    }
    p += 10;
  }
}

// Builds the full symbol table of one unit: it sets the language, makes the empty slot table for
// user types, opens the symbol table, adds the lines and walks the entries. The line table has to
// follow buildsym_begin_symtab, because dwarf1_line_numbers does nothing without an active
// subfile.
void dwarf1_unit_scope(const dwarf1_die *die, const unsigned char *end, objfile *file) {
  if (file->entry_address >= die->low_pc && file->entry_address < die->high_pc) {
    file->entry_file_start = die->low_pc;
    file->entry_file_end = die->high_pc;
  }
  dwarf1_set_language(die);
  if (die->producer != nullptr)
    dwarf1_producer_note(die->producer);
  // This cleanup does nothing when run; it only marks the place down to which the ones pushed
  // after it are run at the end.
  cleanup_entry *mark = push_cleanup([](void *) {}, nullptr);
  // One slot for every 4 bytes and one more to cover a remainder: 102 bytes give 26 slots, enough
  // for offsets up to 103.
  dwarf1.user_type_count = dwarf1.size / 4 + 1;
  dwarf1.user_types =
      static_cast<type_node **>(checked_calloc(dwarf1.user_type_count, sizeof(type_node *)));
  push_cleanup(
      [](void *) {
        checked_free(dwarf1.user_types);
        dwarf1.user_types = nullptr;
        dwarf1.user_type_count = 0;
      },
      nullptr);
  // Cleared for each unit, since a fundamental type depends on the unit's language and the last
  // unit may have had another.
  std::memset(dwarf1.fundamentals, 0, sizeof dwarf1.fundamentals);
  buildsym_begin_symtab(die->name != nullptr ? die->name : "", die->comp_dir, die->low_pc);
  subfile_set_debug_format("DWARF 1");
  dwarf1_line_numbers(dwarf1.lines, dwarf1.lines_size);
  dwarf1_process_dies(die->position + die->length, end, file);
  symtab *table = buildsym_finish_symtab(die->high_pc, file, 0);
  if (table != nullptr)
    table->language = dwarf1.language;
  run_cleanups_to(mark);
}

// Loads the whole debug section, scans it for units and frees it again. Only the positions stored
// in the partial tables remain, so a later expansion goes back to the file.
void dwarf1_read_partial_symtabs(objfile *file, int mainline, file_ptr debug_position,
                                 jorb_size_type debug_size, file_ptr line_position,
                                 jorb_size_type line_size) {
  (void)line_size;
  cleanup_entry *mark = push_cleanup([](void *) { dwarf1.file = nullptr; }, nullptr);
  dwarf1.file = file;
  dwarf1.current = nullptr;
  dwarf1.buffer = read_range(file, debug_position, debug_size, _("can't read DWARF data from '%s'"));
  dwarf1.size = debug_size;
  // The buffer starts at the section's beginning, so a reference is here the same as an offset
  // into it.
  dwarf1.range_offset = 0;
  if (mainline || (file->global_psymbols.size == 0 && file->static_psymbols.size == 0))
    psymbol_lists_prepare(file, 1024);
  dwarf1.text_offset = file->section_offsets != nullptr ? file->section_offsets[0] : 0;
  scan_units(file, debug_position, line_position);
  run_cleanups_to(mark);
}

// Brings in the full symbols of a partial table, dependencies first. A table with neither entries
// nor dependencies is simply marked as read.
void dwarf1_expand_psymtab(partial_symtab *pst) {
  if (pst->readin) {
    report_warning("psymtab for %s already read in.  Shouldn't happen.", pst->filename);
    return;
  }
  auto *info = static_cast<dwarf1_unit_info *>(pst->expand_data);
  bool has_entries = info != nullptr && info->unit_length != 0;
  if (!has_entries && pst->dep_count == 0) {
    pst->readin = 1;
    return;
  }
  if (verbose_enabled) {
    print_paged("Reading in symbols for %s...", pst->filename);
    stream_flush(brix_stdout);
  }
  for (int i = 0; i < pst->dep_count; ++i) {
    if (pst->deps[i]->readin)
      continue;
    readers_announce_dependency(pst->deps[i]);
    dwarf1_expand_psymtab(pst->deps[i]);
  }
  if (has_entries) {
    buildsym_reset_state();
    // Pushed before the read, so the pending symbol lists are released with the buffers that
    // read_unit_symbols registers after it.
    cleanup_entry *mark = push_cleanup(buildsym_free_pendings, nullptr);
    dwarf1.die_count = 0;
    read_unit_symbols(pst);
    if (verbose_enabled) {
      print_paged("%d DIE's, sorting...", dwarf1.die_count);
      stream_flush(brix_stdout);
    }
    run_cleanups_to(mark);
  }
  pst->readin = 1;
  if (verbose_enabled)
    puts_paged("done.\n");
}
