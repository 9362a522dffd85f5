// The DWARF 2 reader's shared layer: the sections it reads, unit headers,
// abbreviation tables, attribute values by form, the DIE list of one unit,
// references between DIEs, and the texts of DWARF codes.
#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <memory>

#include "brix/cleanups.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/readers/dwarf2.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/modules.h"

// Turns the raw DWARF 2 sections of one object file into unit headers, abbreviation tables and a
// flat list of DIEs that other code walks. Almost everything passes through the global
// dwarf2_reader, which holds the section positions, the loaded buffers, the byte order, the
// current unit's DIEs and a temporary obstack. The sections must be located first;
// dwarf2_read_partial_symtabs then loads them and goes unit by unit, checking the header, reading
// the abbreviations and handing the unit to dwarf2_build_unit_psymtab. Reads go through a cursor
// with an end pointer, and running past that end is reported as an error. The code relies on
// report_error not returning to its caller.
dwarf2_reader_state dwarf2_reader;
dwarf2_frame_section_info dwarf2_frame_sections;

namespace {

// The order here must match the slots array in section_slot, because both are indexed by the same
// number. Adding a section means changing both arrays and the count 11 in the loops of
// note_section and dwarf2_locate_sections.
const char *const section_names[] = {
    ".debug_info", ".debug_abbrev", ".debug_line",   ".debug_pubnames", ".debug_aranges",
    ".debug_loc",  ".debug_macinfo", ".debug_str",   ".debug_frame",    ".eh_frame",
    ".debug_ranges",
};

// Takes an index from 0 to 10 without checking it.
dwarf2_section_info *section_slot(int i) {
  dwarf2_section_info *slots[] = {
      &dwarf2_reader.info,   &dwarf2_reader.abbrev,  &dwarf2_reader.line,
      &dwarf2_reader.pubnames, &dwarf2_reader.aranges, &dwarf2_reader.loc,
      &dwarf2_reader.macinfo, &dwarf2_reader.str,    &dwarf2_reader.frame,
      &dwarf2_reader.eh_frame, &dwarf2_reader.ranges,
  };
  return slots[i];
}

// Callback for jorb_map_over_sections. Names are compared exactly and sections with other names
// are ignored; if a name occurs twice, the later section replaces the earlier one.
void note_section(jorb *, asection *section, void *) {
  for (int i = 0; i < 11; i++) {
    if (std::strcmp(section->name, section_names[i]) != 0)
      continue;
    // Index 9 is .eh_frame. Without contents in the file its slot stays cleared, so it looks the
    // same as a missing section.
    if (i == 9 && !(section->flags & SEC_HAS_CONTENTS))
      return;
    dwarf2_section_info *slot = section_slot(i);
    slot->position = section->filepos;
    slot->size = jorb_section_size(section);
    slot->section = section;
    return;
  }
}

}  // namespace

// Falls back from the objfile's name to the handle's file name and then to an empty string, so
// that error messages can be built even before a file has been set.
const char *dwarf2_module_name() {
  if (dwarf2_reader.file != nullptr && dwarf2_reader.file->name != nullptr)
    return dwarf2_reader.file->name;
  return dwarf2_reader.handle != nullptr ? jorb_get_filename(dwarf2_reader.handle) : "";
}

// The common exit for reads past a limit. Callers carry on as if the check had passed, so this
// must not return to them.
void dwarf2_truncated() {
  report_error(_("Dwarf Error: debugging data runs past the end of its section [in module %s]"),
               dwarf2_module_name());
}

// --- Sections ------------------------------------------------------------------------

void dwarf2_locate_sections(jorb *ajorb) {
  // Slots are cleared first because note_section writes just the ones it finds; otherwise
  // positions from a previously located file would remain.
  for (int i = 0; i < 11; i++)
    *section_slot(i) = dwarf2_section_info{};
  jorb_map_over_sections(ajorb, note_section, nullptr);
  // The frame sections are copied whether or not they were found, so the values of an earlier file
  // are replaced here as well.
  dwarf2_frame_sections.eh_frame_offset = dwarf2_reader.eh_frame.position;
  dwarf2_frame_sections.eh_frame_size = dwarf2_reader.eh_frame.size;
  dwarf2_frame_sections.eh_frame_section = dwarf2_reader.eh_frame.section;
  dwarf2_frame_sections.frame_offset = dwarf2_reader.frame.position;
  dwarf2_frame_sections.frame_size = dwarf2_reader.frame.size;
  dwarf2_frame_sections.frame_section = dwarf2_reader.frame.section;
}

// This is more than a query: it resets and refills the section slots, which
// dwarf2_read_partial_symtabs later reads. A file position of 0 means the section was not found,
// and both .debug_info and .debug_abbrev are required.
bool dwarf2_info_present(jorb *ajorb) {
  dwarf2_locate_sections(ajorb);
  return dwarf2_reader.info.position != 0 && dwarf2_reader.abbrev.position != 0;
}

// Returns the section's bytes in memory taken from the objfile's psymbol_obstack, so the caller
// must not free them. An empty section gives a null pointer, which load_section turns into a size
// of 0.
const unsigned char *dwarf2_section_contents(objfile *file, file_ptr position,
                                             jorb_size_type size, asection *section) {
  if (size == 0)
    return nullptr;
  jorb *handle = file->handle;
  // A section that claims more bytes than the file holds is damaged; it
  // must not size an allocation.
  long file_size = jorb_get_size(handle);
  // The position is tested before it is subtracted from the file size, so the subtraction cannot
  // wrap. With a file of 1000 bytes and a position of 900, a size of 101 is refused. A negative
  // file size means no limit is known, and the test is skipped.
  if (section != nullptr && (section->flags & SEC_HAS_CONTENTS) && file_size >= 0 &&
      (position < 0 || jorb_size_type(position) > jorb_size_type(file_size) ||
       size > jorb_size_type(file_size) - jorb_size_type(position)))
    report_error(_("Dwarf Error: Can't read DWARF data from '%s'"), jorb_get_filename(handle));
  auto *buffer = static_cast<jorb_byte *>(libtesk::obstack_alloc(&file->psymbol_obstack, size));
  if (section != nullptr) {
    // Relocated contents are preferred to the raw bytes of the file. They come in a buffer of
    // their own, which is copied to the obstack and then freed; a null result falls through to the
    // plain read below.
    jorb_byte *relocated = symfile_relocated_debug_contents(handle, section, nullptr);
    if (relocated != nullptr) {
      std::memcpy(buffer, relocated, size);
      std::free(relocated);
      return buffer;
    }
  }
  if (jorb_seek(handle, position, SEEK_SET) != 0 || jorb_bread(buffer, size, handle) != size)
    report_error(_("Dwarf Error: Can't read DWARF data from '%s'"), jorb_get_filename(handle));
  return buffer;
}

// --- Primitive reads -------------------------------------------------------------------

namespace {

// Must come before bytes are taken from the cursor. It compares the bytes left with n instead of
// computing c.p + n, which could point beyond the buffer.
inline void need(const dwarf2_cursor &c, std::size_t n) {
  if (std::size_t(c.end - c.p) < n)
    dwarf2_truncated();
}

// Builds the value from its most significant byte down, in the byte order of the file and not of
// the host. The bytes 12 34 give 0x1234 when big-endian; otherwise the loop starts at the last
// byte and gives 0x3412. No alignment of p is needed.
inline std::uint64_t decode(const unsigned char *p, unsigned n) {
  std::uint64_t v = 0;
  if (dwarf2_reader.big_endian) {
    for (unsigned i = 0; i < n; i++)
      v = (v << 8) | p[i];
  } else {
    for (unsigned i = n; i-- > 0;)
      v = (v << 8) | p[i];
  }
  return v;
}

}  // namespace

// The cursor moves only after the bounds check has passed. n may be at most 8, since further bytes
// would push the first ones out of the 64-bit result.
std::uint64_t read_n_bytes(dwarf2_cursor &c, unsigned n) {
  need(c, n);
  std::uint64_t v = decode(c.p, n);
  c.p += n;
  return v;
}

unsigned read_1_byte(dwarf2_cursor &c) {
  need(c, 1);
  return *c.p++;
}
int read_1_signed_byte(dwarf2_cursor &c) { return static_cast<signed char>(read_1_byte(c)); }
unsigned read_2_bytes(dwarf2_cursor &c) { return unsigned(read_n_bytes(c, 2)); }
// The cast to a 16-bit type is what brings in the sign: 0xfffe becomes -2 here, while read_2_bytes
// returns 65534.
int read_2_signed_bytes(dwarf2_cursor &c) { return std::int16_t(read_n_bytes(c, 2)); }
std::uint32_t read_4_bytes(dwarf2_cursor &c) { return std::uint32_t(read_n_bytes(c, 4)); }
std::int32_t read_4_signed_bytes(dwarf2_cursor &c) { return std::int32_t(read_n_bytes(c, 4)); }
std::uint64_t read_8_bytes(dwarf2_cursor &c) { return read_n_bytes(c, 8); }

// Each byte carries seven bits, lowest group first, and its top bit says that another byte
// follows. For 80 01 the first byte adds 0 and the second adds 1 << 7, giving 128.
std::uint64_t uleb128_get(dwarf2_cursor &c) {
  std::uint64_t result = 0;
  unsigned shift = 0;
  for (;;) {
    need(c, 1);
    unsigned byte = *c.p++;
    // A shift of 64 or more is undefined in C++. Surplus bytes are still consumed, so the cursor
    // ends up behind the whole number, but their bits are dropped.
    if (shift < 64)
      result |= std::uint64_t(byte & 0x7f) << shift;
    shift += 7;
    if (!(byte & 0x80))
      return result;
  }
}

// Collects groups of seven bits as uleb128_get does, then extends the sign from the last byte.
std::int64_t sleb128_get(dwarf2_cursor &c) {
  std::uint64_t result = 0;
  unsigned shift = 0;
  unsigned byte;
  do {
    need(c, 1);
    byte = *c.p++;
    if (shift < 64)
      result |= std::uint64_t(byte & 0x7f) << shift;
    shift += 7;
  } while (byte & 0x80);
  // Bit 0x40 of the last byte is the sign. For the single byte 7f, result is 0x7f and shift is 7,
  // so setting all bits from 7 upwards gives -1. For 80 7f, result is 0x3f80 and shift is 14,
  // which gives -128. Once shift reaches 64 there is nothing left to fill.
  if (shift < 64 && (byte & 0x40))
    result |= ~std::uint64_t(0) << shift;
  return std::int64_t(result);
}

// Reads an address of the unit's own size. Another size counts as an internal error here because
// dwarf2_read_partial_symtabs has already rejected such headers as damaged.
jorb_vma read_address(dwarf2_cursor &c, const unit_header *header) {
  unsigned size = header->addr_size;
  bool sign = header->signed_addr_p > 0;
  if (size != 2 && size != 4 && size != 8)
    report_internal_error(__FILE_NAME__, __LINE__,
                          sign ? "read_address: bad switch, signed [in module %s]"
                               : "read_address: bad switch, unsigned [in module %s]",
                          dwarf2_module_name());
  std::uint64_t v = read_n_bytes(c, size);
  // Where the target sign-extends addresses, a 4-byte 0x80000000 becomes 0xffffffff80000000.
  // Eight-byte values are left out because they are already full width and a shift by 64 would be
  // undefined.
  if (sign && size < 8 && (v >> (size * 8 - 1)) & 1)
    v |= ~std::uint64_t(0) << (size * 8);
  return jorb_vma(v);
}

// The width comes from offset_size, which unit_length_read sets, so the unit's length has to be
// read before any offset in it.
std::uint64_t read_offset(dwarf2_cursor &c, const unit_header *header) {
  if (header->offset_size != 4 && header->offset_size != 8)
    report_internal_error(__FILE_NAME__, __LINE__, "read_offset: bad switch [in module %s]",
                          dwarf2_module_name());
  return read_n_bytes(c, header->offset_size);
}

// Reads a unit's initial length and finds out from it how wide the unit's offsets are. Both header
// and length_size may be null when the caller does not need them. The length returned does not
// count the length field itself.
std::uint64_t unit_length_read(dwarf2_cursor &c, unit_header *header, unsigned *length_size) {
  const unsigned char *start = c.p;
  std::uint64_t length = read_4_bytes(c);
  unsigned initial, offset;
  // The marker 0xffffffff announces an 8-byte length behind it, so the field takes 4 + 8 = 12
  // bytes and offsets take 8.
  if (length == 0xffffffffu) {
    length = read_8_bytes(c);
    initial = 12;
    offset = 8;
  } else if (length == 0) {
    // Four zero bytes are taken as the upper half of a big-endian 8-byte length that has no
    // marker. The cursor goes back to read all eight together: 00 00 00 00 00 00 01 00 gives
    // 0x100, and the field size is 8 instead of 12.
    c.p = start;
    length = read_8_bytes(c);
    initial = 8;
    offset = 8;
  } else {
    initial = 4;
    offset = 4;
  }
  if (header != nullptr) {
    header->initial_length_size = initial;
    header->offset_size = offset;
  }
  if (length_size != nullptr)
    *length_size = initial;
  return length;
}

// Returns a pointer into the section buffer, without a copy, so the string lives as long as that
// buffer. The terminating zero must lie before the cursor's end, and the cursor is left just
// behind it.
const char *read_string(dwarf2_cursor &c) {
  const void *nul = std::memchr(c.p, 0, std::size_t(c.end - c.p));
  if (nul == nullptr)
    dwarf2_truncated();
  const char *s = reinterpret_cast<const char *>(c.p);
  c.p = static_cast<const unsigned char *>(nul) + 1;
  return s;
}

// --- Unit headers and abbreviations -----------------------------------------------------

const unsigned char *read_comp_unit_head(unit_header *header, const unsigned char *p,
                                         const unsigned char *end, jorb *ajorb) {
  dwarf2_cursor c{p, end};
  // The length has to be read first: it sets offset_size, on which the width of the abbreviation
  // offset two lines below depends.
  header->length = unit_length_read(c, header, nullptr);
  header->version = read_2_bytes(c);
  header->abbrev_offset = read_offset(c, header);
  header->addr_size = static_cast<unsigned char>(read_1_byte(c));
  // A negative answer means that the file format does not say whether addresses are sign-extended.
  // Otherwise the answer is kept in the header for read_address.
  int sign = jorb_get_sign_extend_vma(ajorb);
  if (sign < 0)
    report_internal_error(__FILE_NAME__, __LINE__, "read_comp_unit_head: dwarf from non elf file");
  header->signed_addr_p = static_cast<signed char>(sign);
  return c.p;
}

namespace {

// Above this, abbreviation numbers are only found through the buckets.
constexpr unsigned DENSE_ABBREV_LIMIT = 1u << 16;

// Enters an abbreviation in its hash bucket and, if its number is below the limit, in a vector
// indexed by number as well. The limit keeps a huge number in damaged data from forcing an equally
// huge vector.
void abbrev_insert(unit_header *header, abbrev_entry *entry) {
  unsigned bucket = entry->number % ABBREV_HASH_SIZE;
  entry->next = header->abbrevs[bucket];
  header->abbrevs[bucket] = entry;
  if (entry->number < DENSE_ABBREV_LIMIT) {
    std::vector<abbrev_entry *> &dense = *header->dense_abbrevs;
    // Number 5 in an empty vector makes it six entries long. The gaps are null, which
    // abbrev_lookup returns as "not found".
    if (entry->number >= dense.size())
      dense.resize(entry->number + 1, nullptr);
    dense[entry->number] = entry;
  }
}

}  // namespace

// Numbers below the limit are answered from the vector alone, so every insertion has to go through
// abbrev_insert to be seen. Returns null for an unknown number. The header's table must have been
// set up by abbrev_table_read, as dense_abbrevs is dereferenced unchecked.
abbrev_entry *abbrev_lookup(unsigned number, const unit_header *header) {
  if (number < DENSE_ABBREV_LIMIT) {
    const std::vector<abbrev_entry *> &dense = *header->dense_abbrevs;
    return number < dense.size() ? dense[number] : nullptr;
  }
  for (abbrev_entry *e = header->abbrevs[number % ABBREV_HASH_SIZE]; e != nullptr; e = e->next)
    if (e->number == number)
      return e;
  return nullptr;
}

// Reads the abbreviation table that starts at the header's abbrev_offset, which must lie inside
// .debug_abbrev. The entries and their attribute lists are placed on the temporary obstack, so
// dwarf2_temp_obstack_begin must have run. The vector is a separate heap object, to be released
// with abbrev_table_clear.
void abbrev_table_read(unit_header *header) {
  std::fill(std::begin(header->abbrevs), std::end(header->abbrevs), nullptr);
  if (header->dense_abbrevs == nullptr)
    header->dense_abbrevs = new std::vector<abbrev_entry *>();
  header->dense_abbrevs->clear();
  const unsigned char *start = dwarf2_reader.data.abbrev_buffer;
  std::size_t size = dwarf2_reader.data.abbrev_size;
  dwarf2_cursor c{start + header->abbrev_offset, start + size};
  libtesk::obstack *ob = &dwarf2_reader.temp_obstack;
  std::vector<abbrev_attribute_spec> specs;
  unsigned number = unsigned(uleb128_get(c));
  while (number != 0) {
    auto *entry = static_cast<abbrev_entry *>(libtesk::obstack_alloc(ob, sizeof(abbrev_entry)));
    // Obstack memory comes uninitialised.
    std::memset(entry, 0, sizeof *entry);
    entry->number = number;
    entry->tag = unsigned(uleb128_get(c));
    entry->has_children = read_1_byte(c) != 0;
    specs.clear();
    for (;;) {
      unsigned name = unsigned(uleb128_get(c));
      unsigned form = unsigned(uleb128_get(c));
      // The list ends with a pair of zeros. The form is read before the name is tested so that
      // both halves of that pair are consumed.
      if (name == 0)
        break;
      specs.push_back({name, form});
    }
    // specs is reused for each abbreviation, so its contents are copied to the obstack before the
    // next round clears them.
    entry->num_attrs = unsigned(specs.size());
    entry->attrs = static_cast<abbrev_attribute_spec *>(
        libtesk::obstack_copy(ob, specs.data(), specs.size() * sizeof(abbrev_attribute_spec)));
    abbrev_insert(header, entry);
    // A table not ended by 0 runs into the next unit's table.
    if (c.p >= c.end)
      break;
    number = unsigned(uleb128_get(c));
    // A number seen before shows that reading has run on into another table, since numbers are
    // unique within one. For example, if this table holds 1 to 40 and 1 comes next, the first
    // definition stays in force.
    if (abbrev_lookup(number, header) != nullptr)
      break;
  }
}

// Deletes the vector and empties the buckets. The entries themselves belong to the temporary
// obstack and go when that is freed. Calling this twice, or on a header without a table, does no
// harm.
void abbrev_table_clear(unit_header *header) {
  std::fill(std::begin(header->abbrevs), std::end(header->abbrevs), nullptr);
  delete header->dense_abbrevs;
  header->dense_abbrevs = nullptr;
}

// --- Attribute values ------------------------------------------------------------------------

namespace {

// Makes a descriptor for the next size bytes. The descriptor lives on the temporary obstack, while
// data points straight into the section buffer.
dwarf2_block *new_block(dwarf2_cursor &c, std::uint64_t size) {
  // The comparison is done in 64 bits, before size is narrowed, so an oversized length read from
  // the file cannot wrap to a small one.
  if (size > std::uint64_t(c.end - c.p))
    dwarf2_truncated();
  auto *blk = static_cast<dwarf2_block *>(
      libtesk::obstack_alloc(&dwarf2_reader.temp_obstack, sizeof(dwarf2_block)));
  blk->size = std::size_t(size);
  blk->data = c.p;
  c.p += size;
  return blk;
}

}  // namespace

// Reads one value and leaves the cursor behind it. The form decides both how many bytes are taken
// and which member of the union is valid, so later code must check attr->form before it reads
// attr->u. Since nothing in the data gives the length of an unknown form, one cannot be skipped
// and ends in an error.
void attribute_value_read(attribute_value *attr, unsigned form, dwarf2_cursor &c,
                          const unit_header *header) {
  // An indirect form names the real one; a chain of them is damage.
  for (int hops = 0; form == DW_FORM_indirect; hops++) {
    if (hops > 4)
      report_error(_("Dwarf Error: Cannot handle %s in DWARF reader [in module %s]"),
                   form_name_text(form), dwarf2_module_name());
    form = unsigned(uleb128_get(c));
  }
  // Stores the form finally reached, so DW_FORM_indirect is never left in a value read here.
  attr->form = form;
  switch (form) {
    case DW_FORM_addr:
    // In DWARF 2 a DW_FORM_ref_addr value has the size of an address, not of an offset, so it
    // shares the address reader and is kept in u.addr.
    case DW_FORM_ref_addr:
      attr->u.addr = read_address(c, header);
      break;
    case DW_FORM_block2:
      attr->u.blk = new_block(c, read_2_bytes(c));
      break;
    case DW_FORM_block4:
      attr->u.blk = new_block(c, read_4_bytes(c));
      break;
    case DW_FORM_data2:
    case DW_FORM_ref2:
      attr->u.unsnd = read_2_bytes(c);
      break;
    case DW_FORM_data4:
    case DW_FORM_ref4:
      attr->u.unsnd = read_4_bytes(c);
      break;
    case DW_FORM_data8:
    case DW_FORM_ref8:
      // Kept whole: the constants of 64-bit types need the high half.
      attr->u.unsnd = read_8_bytes(c);
      break;
    case DW_FORM_string: {
      const char *s = read_string(c);
      // An empty string is stored as null, so users of a string attribute must expect a null
      // pointer even when the attribute is present.
      attr->u.str = *s != '\0' ? s : nullptr;
      break;
    }
    case DW_FORM_block:
      attr->u.blk = new_block(c, uleb128_get(c));
      break;
    case DW_FORM_block1:
      attr->u.blk = new_block(c, read_1_byte(c));
      break;
    case DW_FORM_data1:
    case DW_FORM_flag:
    case DW_FORM_ref1:
      attr->u.unsnd = read_1_byte(c);
      break;
    case DW_FORM_sdata:
      attr->u.snd = sleb128_get(c);
      break;
    case DW_FORM_strp: {
      std::uint64_t offset = read_offset(c, header);
      if (dwarf2_reader.data.str_buffer == nullptr)
        report_error(_("DW_FORM_strp used without .debug_str section [in module %s]"),
                     dwarf2_module_name());
      // This test must precede the memchr below: with offset less than str_size, the remaining
      // length str_size - offset cannot wrap.
      if (offset >= dwarf2_reader.data.str_size)
        report_error(_("DW_FORM_strp pointing outside of .debug_str section [in module %s]"),
                     dwarf2_module_name());
      const char *s = reinterpret_cast<const char *>(dwarf2_reader.data.str_buffer + offset);
      // The string must end inside the section.
      if (std::memchr(s, 0, dwarf2_reader.data.str_size - offset) == nullptr)
        dwarf2_truncated();
      attr->u.str = *s != '\0' ? s : nullptr;
      break;
    }
    case DW_FORM_udata:
    case DW_FORM_ref_udata:
      attr->u.unsnd = uleb128_get(c);
      break;
    default:
      report_error(_("Dwarf Error: Cannot handle %s in DWARF reader [in module %s]"),
                   form_name_text(form), dwarf2_module_name());
  }
}

bool attribute_is_block(const attribute_value *attr) {
  return attr->form == DW_FORM_block1 || attr->form == DW_FORM_block2 ||
         attr->form == DW_FORM_block4 || attr->form == DW_FORM_block;
}

// DW_FORM_flag does not count as a constant here, although attribute_constant does return its
// value.
bool attribute_is_constant(const attribute_value *attr) {
  switch (attr->form) {
    case DW_FORM_data1:
    case DW_FORM_data2:
    case DW_FORM_data4:
    case DW_FORM_data8:
    case DW_FORM_sdata:
    case DW_FORM_udata:
      return true;
    default:
      return false;
  }
}

// Gives default_value for a missing attribute and also for one whose form is not numeric, such as
// a block or a string. The fixed-size data forms are not sign-extended: a DW_FORM_data1 of 0xff
// gives 255, whereas DW_FORM_sdata can give -1.
std::int64_t attribute_constant(const attribute_value *attr, std::int64_t default_value) {
  if (attr == nullptr)
    return default_value;
  switch (attr->form) {
    case DW_FORM_sdata:
      return attr->u.snd;
    case DW_FORM_data1:
    case DW_FORM_data2:
    case DW_FORM_data4:
    case DW_FORM_data8:
    case DW_FORM_udata:
    case DW_FORM_flag:
      return std::int64_t(attr->u.unsnd);
    default:
      return default_value;
  }
}

// --- DIEs -----------------------------------------------------------------------------------

namespace {

// How far DIEs may nest before the unit counts as damaged: deep enough for
// any real program, shallow enough that walking it cannot exhaust the stack.
constexpr int MAX_DIE_NESTING = 2000;

}  // namespace

// Reads the DIE tree at first_die into one flat array in file order, including the null entries
// (tag 0) that close lists of children. The array belongs to dwarf2_reader and is reused, so the
// next call or die_list_free makes all DIE pointers invalid. Take a unit with a function that has
// one parameter: the entries are unit, function, parameter, null, null, and their parents are -1,
// 0, 1, 1, 0.
die_record *read_unit_dies(const unit_header *header) {
  std::vector<die_record> &dies = dwarf2_reader.dies;
  std::vector<attribute_value> &attrs = dwarf2_reader.die_attrs;
  dies.clear();
  attrs.clear();
  const unsigned char *info = dwarf2_reader.data.info_buffer;
  dwarf2_cursor c{header->first_die, header->end};
  std::vector<std::size_t> attr_start;
  // Holds indices instead of pointers, because dies may move in memory while it grows. The
  // innermost open parent is at the back.
  std::vector<long> open_parents;
  int level = 0;
  do {
    die_record die{};
    die.parent = open_parents.empty() ? -1 : open_parents.back();
    die.offset = std::size_t(c.p - info);
    die.abbrev = unsigned(uleb128_get(c));
    // Notes where this DIE's attributes begin, even if it has none, so that attr_start keeps one
    // entry per DIE.
    attr_start.push_back(attrs.size());
    if (die.abbrev != 0) {
      abbrev_entry *abbrev = abbrev_lookup(die.abbrev, header);
      if (abbrev == nullptr)
        report_error(_("Dwarf Error: could not find abbrev number %d [in module %s]"),
                     int(die.abbrev), dwarf2_module_name());
      die.tag = abbrev->tag;
      die.has_children = abbrev->has_children;
      die.num_attrs = abbrev->num_attrs;
      for (unsigned i = 0; i < abbrev->num_attrs; i++) {
        attribute_value a{};
        a.name = abbrev->attrs[i].name;
        attribute_value_read(&a, abbrev->attrs[i].form, c, header);
        attrs.push_back(a);
      }
    }
    dies.push_back(die);
    if (die.has_children) {
      if (++level > MAX_DIE_NESTING)
        report_error(_("Dwarf Error: DIEs nested too deeply at offset 0x%lx [in module %s]"),
                     static_cast<unsigned long>(die.offset), dwarf2_module_name());
      open_parents.push_back(long(dies.size() - 1));
    }
    // A null entry closes the innermost open DIE. When the level is back at 0 the tree is
    // complete; a first DIE without children never raises the level, so the loop ends after that
    // single entry.
    if (die.tag == 0) {
      level--;
      if (!open_parents.empty())
        open_parents.pop_back();
    }
    // A unit whose children are not closed before its end ends there.
    if (level > 0 && c.p >= c.end)
      break;
  } while (level > 0);
  // Pointers to attributes are set only now, because each push_back above could have moved the
  // array they point into.
  for (std::size_t i = 0; i < dies.size(); i++)
    dies[i].attrs = attrs.data() + attr_start[i];
  return dies.data();
}

void die_list_free() {
  dwarf2_reader.dies.clear();
  dwarf2_reader.die_attrs.clear();
}

// Finds the next DIE with the same parent, or null if this is the last. The DIE must be an element
// of dwarf2_reader.dies, since the search moves along that array. The whole subtree is stepped
// over entry by entry, so the cost grows with its size.
die_record *die_sibling(die_record *die) {
  die_record *last = dwarf2_reader.dies.data() + dwarf2_reader.dies.size();
  die_record *d = die + 1;
  if (die->has_children) {
    // Skips the children: a DIE with children opens a level and a null entry closes one. In the
    // list unit, function, parameter, null, null, starting at the function, the first null brings
    // the level to 0 and d stops at the second null, so the function has no sibling.
    int level = 1;
    while (d < last && level > 0) {
      if (d->has_children)
        level++;
      if (d->tag == 0)
        level--;
      d++;
    }
  }
  if (d >= last || d->tag == 0)
    return nullptr;
  return d;
}

die_record *die_first_child(die_record *die) {
  die_record *last = dwarf2_reader.dies.data() + dwarf2_reader.dies.size();
  // A DIE may be marked as having children and yet be followed at once by the closing null entry;
  // that counts as no children.
  if (!die->has_children || die + 1 >= last || die[1].tag == 0)
    return nullptr;
  return die + 1;
}

// Tells whether any ancestor is a function, a block or an inlined call. The DIE's own tag is not
// looked at, so a function directly in a namespace is not in a code scope.
bool die_in_code_scope(const die_record *die) {
  const die_record *dies = dwarf2_reader.dies.data();
  for (long up = die->parent; up >= 0; up = dies[up].parent) {
    switch (dies[up].tag) {
      case DW_TAG_subprogram:
      case DW_TAG_lexical_block:
      case DW_TAG_try_block:
      case DW_TAG_catch_block:
      case DW_TAG_inlined_subroutine:
        return true;
      default:
        break;
    }
  }
  return false;
}

// Builds the qualified name of the scope around a DIE, without the DIE's own name. Entities inside
// functions or blocks get an empty string, as do those at the top level.
std::string die_enclosing_scope(const die_record *die) {
  if (die_in_code_scope(die))
    return "";
  die_record *dies = dwarf2_reader.dies.data();
  std::string scope;
  for (long up = die->parent; up >= 0; up = dies[up].parent) {
    unsigned tag = dies[up].tag;
    if (tag != DW_TAG_namespace && tag != DW_TAG_class_type && tag != DW_TAG_structure_type &&
        tag != DW_TAG_union_type)
      continue;
    const char *name = die_name(&dies[up]);
    if (name == nullptr)
      name = tag == DW_TAG_namespace ? "(anonymous namespace)" : "";
    // The walk goes from the inside out, so each name is put in front. For a member of class B in
    // namespace A, scope is first "B" and then "A::B".
    scope = scope.empty() ? std::string(name) : std::string(name) + "::" + scope;
  }
  return scope;
}

// Converts a reference into an offset from the start of .debug_info, the measure die_ref_lookup
// uses. DW_FORM_ref_addr holds that already; the others count from the unit's header, so 0x2d in a
// unit at 0x100 becomes 0x12d.
std::size_t die_ref_offset(const attribute_value *attr, const unit_header *header) {
  switch (attr->form) {
    case DW_FORM_ref_addr:
      return std::size_t(attr->u.addr);
    case DW_FORM_ref1:
    case DW_FORM_ref2:
    case DW_FORM_ref4:
    case DW_FORM_ref8:
    case DW_FORM_ref_udata:
      return std::size_t(attr->u.unsnd + header->offset);
    default:
      report_complaint(symbol_read_complaints, "unsupported die ref attribute form: '%s'",
                       form_name_text(attr->form));
      // An offset of 0 matches no DIE, because a unit header always comes before the first one.
      return 0;
  }
}

// Searches just the unit now loaded. The result is null for an offset in another unit, for one
// that falls in the middle of a DIE, and for a null entry.
die_record *die_ref_lookup(std::size_t offset) {
  // The DIEs of a unit are in offset order: bisection finds one.
  std::vector<die_record> &dies = dwarf2_reader.dies;
  auto it = std::lower_bound(dies.begin(), dies.end(), offset,
                             [](const die_record &d, std::size_t o) { return d.offset < o; });
  if (it == dies.end() || it->offset != offset || it->tag == 0)
    return nullptr;
  return &*it;
}

// Looks for an attribute in the DIE itself and then in the DIE named by its abstract origin or
// specification, and so on. The whole attribute list is scanned before a reference is followed, so
// a DIE's own attribute wins wherever it stands. dwarf2_reader.data.unit_offset must belong to the
// unit whose DIEs are loaded.
attribute_value *die_attribute(die_record *die, unsigned name) {
  // Abstract origins and specifications may refer to each other in a
  // circle; a real chain is never this long.
  for (int hops = 0; die != nullptr && hops < 16; hops++) {
    attribute_value *origin = nullptr;
    for (unsigned i = 0; i < die->num_attrs; i++) {
      attribute_value *a = &die->attrs[i];
      if (a->name == name)
        return a;
      if (a->name == DW_AT_abstract_origin || a->name == DW_AT_specification)
        origin = a;
    }
    if (origin == nullptr)
      return nullptr;
    // Unit-relative references count from the unit being read.
    std::size_t offset = origin->form == DW_FORM_ref_addr
                             ? std::size_t(origin->u.addr)
                             : std::size_t(origin->u.unsnd) + dwarf2_reader.data.unit_offset;
    // A reference that cannot be resolved gives null, which ends the loop and is reported as
    // "attribute not found".
    die = die_ref_lookup(offset);
  }
  return nullptr;
}

// The form is tested before u.str is used, because any other form keeps a different member in the
// union. Null means either that there is no name or that the name is empty.
const char *die_name(die_record *die) {
  attribute_value *a = die_attribute(die, DW_AT_name);
  return a != nullptr && (a->form == DW_FORM_string || a->form == DW_FORM_strp) ? a->u.str : nullptr;
}

// Prefers the linkage name and falls back to the plain name, so the result can still be null when
// neither exists.
const char *die_linkage_name(die_record *die) {
  attribute_value *a = die_attribute(die, DW_AT_MIPS_linkage_name);
  if (a != nullptr && (a->form == DW_FORM_string || a->form == DW_FORM_strp) && a->u.str != nullptr &&
      a->u.str[0] != '\0')
    return a->u.str;
  return die_name(die);
}

// Separates two cases: without the attribute the result is null, but an attribute whose target is
// not in the loaded unit is an error.
die_record *die_extension(die_record *die, const unit_header *header) {
  attribute_value *a = die_attribute(die, DW_AT_extension);
  if (a == nullptr)
    return nullptr;
  std::size_t offset = die_ref_offset(a, header);
  die_record *target = die_ref_lookup(offset);
  if (target == nullptr)
    report_error(_("Dwarf Error: Cannot find referent at offset %d."), int(offset));
  return target;
}

// Sets the language number and its definition together so that they agree. Codes not listed select
// language_minimal rather than an error, so units in other languages can still be read.
void unit_language_set(unsigned dw_language) {
  int language;
  switch (dw_language) {
    case 1:
    case 2:
    // C99 and C11 are the codes today's compilers give C even in DWARF 2.
    case 0xc:
    case 0x1d:
      language = language_c;
      break;
    case 4:
    // C++ 03, 11 and 14 likewise.
    case 0x19:
    case 0x1a:
    case 0x21:
      language = language_cxx;
      break;
    case 7:
    case 8:
    case 14:
      language = language_fortran;
      break;
    case 11:
      language = language_java;
      break;
    // Objective-C, as today's compilers mark it in DWARF 2 units too.
    case 0x10:
      language = language_objc;
      break;
    case 0x8001:
      language = language_asm;
      break;
    default:
      language = language_minimal;
  }
  dwarf2_reader.unit_language = language;
  dwarf2_reader.unit_language_defn = language_by_id(language);
}

void dwarf2_temp_obstack_begin() {
  // An obstack still live at this point was left by a read that ended without its cleanup. It is
  // freed before obstack_init, which would otherwise lose track of its memory.
  if (dwarf2_reader.temp_obstack_live)
    libtesk::obstack_free(&dwarf2_reader.temp_obstack, nullptr);
  libtesk::obstack_init(&dwarf2_reader.temp_obstack);
  dwarf2_reader.temp_obstack_live = true;
}

// Takes an unused pointer because push_cleanup calls it. The live flag makes a second call
// harmless. Everything placed on the obstack, such as abbreviations and block descriptors, is
// invalid afterwards.
void dwarf2_temp_obstack_end(void *) {
  if (!dwarf2_reader.temp_obstack_live)
    return;
  libtesk::obstack_free(&dwarf2_reader.temp_obstack, nullptr);
  dwarf2_reader.temp_obstack_live = false;
}

// --- The DIE dump ---------------------------------------------------------------------------

void die_dump(die_record *die) {
  ui_file_object *s = brix_stdlog;
  stream_print_raw(s, "Die: %s (abbrev = %d, offset = %d)\n", tag_name_text(die->tag),
                   int(die->abbrev), int(die->offset));
  stream_print_raw(s, "\thas children: %s\n", flag_text(die->has_children));
  stream_print_raw(s, "\tattributes:\n");
  for (unsigned i = 0; i < die->num_attrs; i++) {
    const attribute_value *a = &die->attrs[i];
    stream_print_raw(s, "\t\t%s (%s) ", attribute_name_text(a->name), form_name_text(a->form));
    switch (a->form) {
      case DW_FORM_ref_addr:
      case DW_FORM_addr:
        stream_print_raw(s, "address: %s", hex_unpadded(a->u.addr, 8));
        break;
      case DW_FORM_block2:
      case DW_FORM_block4:
      case DW_FORM_block:
      case DW_FORM_block1:
        // Prints only the length of a block, not its bytes.
        stream_print_raw(s, "block: size %d", int(a->u.blk->size));
        break;
      case DW_FORM_data1:
      case DW_FORM_data2:
      case DW_FORM_data4:
      case DW_FORM_data8:
      case DW_FORM_ref1:
      case DW_FORM_ref2:
      case DW_FORM_ref4:
      case DW_FORM_udata:
      case DW_FORM_sdata:
        stream_print_raw(s, "constant: %ld", static_cast<long>(a->u.snd));
        break;
      case DW_FORM_string:
      case DW_FORM_strp:
        stream_print_raw(s, "string: \"%s\"", a->u.str != nullptr ? a->u.str : "");
        break;
      case DW_FORM_flag:
        stream_print_raw(s, "flag: %s", a->u.unsnd ? "TRUE" : "FALSE");
        break;
      // Not expected for values from attribute_value_read, which stores the form that an indirect
      // one leads to.
      case DW_FORM_indirect:
        stream_print_raw(s, "unexpected attribute form: DW_FORM_indirect");
        break;
      default:
        stream_print_raw(s, "unsupported attribute form: %d.", int(a->form));
        break;
    }
    stream_print_raw(s, "\n");
  }
}

// --- Texts of DWARF codes -------------------------------------------------------------------

namespace {

struct code_name {
  unsigned code;
  const char *name;
};

// A linear search in which the first match wins. It returns the caller's text for unknown codes,
// never null as long as that text is not null.
const char *find_name(const code_name *table, std::size_t n, unsigned code, const char *unknown) {
  for (std::size_t i = 0; i < n; i++)
    if (table[i].code == code)
      return table[i].name;
  return unknown;
}

// Makes the number and its text from the same two words, so they cannot differ: CODE(DW_TAG_,
// member) becomes {DW_TAG_member, "DW_TAG_member"}. Passing the prefix separately lets the second
// word be a C++ keyword such as typedef or friend.
#define CODE(prefix, name) {prefix##name, #prefix #name}

// Code 0 is written out by hand; it is the tag that null entries have in the DIE list.
const code_name tag_names[] = {
    {0, "DW_TAG_padding"},
    CODE(DW_TAG_, array_type), CODE(DW_TAG_, class_type), CODE(DW_TAG_, entry_point),
    CODE(DW_TAG_, enumeration_type), CODE(DW_TAG_, formal_parameter),
    CODE(DW_TAG_, imported_declaration), CODE(DW_TAG_, label), CODE(DW_TAG_, lexical_block),
    CODE(DW_TAG_, member), CODE(DW_TAG_, pointer_type), CODE(DW_TAG_, reference_type),
    CODE(DW_TAG_, compile_unit), CODE(DW_TAG_, string_type), CODE(DW_TAG_, structure_type),
    CODE(DW_TAG_, subroutine_type), CODE(DW_TAG_, typedef), CODE(DW_TAG_, union_type),
    CODE(DW_TAG_, unspecified_parameters), CODE(DW_TAG_, variant), CODE(DW_TAG_, common_block),
    CODE(DW_TAG_, common_inclusion), CODE(DW_TAG_, inheritance),
    CODE(DW_TAG_, inlined_subroutine), CODE(DW_TAG_, module), CODE(DW_TAG_, ptr_to_member_type),
    CODE(DW_TAG_, set_type), CODE(DW_TAG_, subrange_type), CODE(DW_TAG_, with_stmt),
    CODE(DW_TAG_, access_declaration), CODE(DW_TAG_, base_type), CODE(DW_TAG_, catch_block),
    CODE(DW_TAG_, const_type), CODE(DW_TAG_, constant), CODE(DW_TAG_, enumerator),
    CODE(DW_TAG_, file_type), CODE(DW_TAG_, friend), CODE(DW_TAG_, namelist),
    CODE(DW_TAG_, namelist_item), CODE(DW_TAG_, packed_type), CODE(DW_TAG_, subprogram),
    CODE(DW_TAG_, template_type_param), CODE(DW_TAG_, template_value_param),
    CODE(DW_TAG_, thrown_type), CODE(DW_TAG_, try_block), CODE(DW_TAG_, variant_part),
    CODE(DW_TAG_, variable), CODE(DW_TAG_, volatile_type), CODE(DW_TAG_, dwarf_procedure),
    CODE(DW_TAG_, restrict_type), CODE(DW_TAG_, interface_type), CODE(DW_TAG_, namespace),
    CODE(DW_TAG_, imported_module), CODE(DW_TAG_, unspecified_type), CODE(DW_TAG_, partial_unit),
    CODE(DW_TAG_, imported_unit), CODE(DW_TAG_, MIPS_loop), CODE(DW_TAG_, format_label),
    CODE(DW_TAG_, function_template), CODE(DW_TAG_, class_template),
};

const code_name attribute_names[] = {
    CODE(DW_AT_, sibling), CODE(DW_AT_, location), CODE(DW_AT_, name), CODE(DW_AT_, ordering),
    CODE(DW_AT_, subscr_data), CODE(DW_AT_, byte_size), CODE(DW_AT_, bit_offset),
    CODE(DW_AT_, bit_size), CODE(DW_AT_, element_list), CODE(DW_AT_, stmt_list),
    CODE(DW_AT_, low_pc), CODE(DW_AT_, high_pc), CODE(DW_AT_, language), CODE(DW_AT_, member),
    CODE(DW_AT_, discr), CODE(DW_AT_, discr_value), CODE(DW_AT_, visibility),
    CODE(DW_AT_, import), CODE(DW_AT_, string_length), CODE(DW_AT_, common_reference),
    CODE(DW_AT_, comp_dir), CODE(DW_AT_, const_value), CODE(DW_AT_, containing_type),
    CODE(DW_AT_, default_value), CODE(DW_AT_, inline), CODE(DW_AT_, is_optional),
    CODE(DW_AT_, lower_bound), CODE(DW_AT_, producer), CODE(DW_AT_, prototyped),
    CODE(DW_AT_, return_addr), CODE(DW_AT_, start_scope), CODE(DW_AT_, stride_size),
    CODE(DW_AT_, upper_bound), CODE(DW_AT_, abstract_origin), CODE(DW_AT_, accessibility),
    CODE(DW_AT_, address_class), CODE(DW_AT_, artificial), CODE(DW_AT_, base_types),
    CODE(DW_AT_, calling_convention), CODE(DW_AT_, count), CODE(DW_AT_, data_member_location),
    CODE(DW_AT_, decl_column), CODE(DW_AT_, decl_file), CODE(DW_AT_, decl_line),
    CODE(DW_AT_, declaration), CODE(DW_AT_, discr_list), CODE(DW_AT_, encoding),
    CODE(DW_AT_, external), CODE(DW_AT_, frame_base), CODE(DW_AT_, friend),
    CODE(DW_AT_, identifier_case), CODE(DW_AT_, macro_info), CODE(DW_AT_, namelist_items),
    CODE(DW_AT_, priority), CODE(DW_AT_, segment), CODE(DW_AT_, specification),
    CODE(DW_AT_, static_link), CODE(DW_AT_, type), CODE(DW_AT_, use_location),
    CODE(DW_AT_, variable_parameter), CODE(DW_AT_, virtuality),
    CODE(DW_AT_, vtable_elem_location), CODE(DW_AT_, allocated), CODE(DW_AT_, associated),
    CODE(DW_AT_, data_location), CODE(DW_AT_, stride), CODE(DW_AT_, entry_pc),
    CODE(DW_AT_, use_UTF8), CODE(DW_AT_, extension), CODE(DW_AT_, ranges),
    CODE(DW_AT_, trampoline), CODE(DW_AT_, call_column), CODE(DW_AT_, call_file),
    CODE(DW_AT_, call_line), CODE(DW_AT_, MIPS_fde), CODE(DW_AT_, MIPS_loop_begin),
    CODE(DW_AT_, MIPS_tail_loop_begin), CODE(DW_AT_, MIPS_epilog_begin),
    CODE(DW_AT_, MIPS_loop_unroll_factor), CODE(DW_AT_, MIPS_software_pipeline_depth),
    CODE(DW_AT_, MIPS_linkage_name), CODE(DW_AT_, MIPS_stride), CODE(DW_AT_, MIPS_abstract_name),
    CODE(DW_AT_, MIPS_clone_origin), CODE(DW_AT_, MIPS_has_inlines), CODE(DW_AT_, sf_names),
    CODE(DW_AT_, src_info), CODE(DW_AT_, mac_info), CODE(DW_AT_, src_coords),
    CODE(DW_AT_, body_begin), CODE(DW_AT_, body_end), CODE(DW_AT_, GNU_vector),
};

const code_name form_names[] = {
    CODE(DW_FORM_, addr),   CODE(DW_FORM_, block2),   CODE(DW_FORM_, block4),
    CODE(DW_FORM_, data2),  CODE(DW_FORM_, data4),    CODE(DW_FORM_, data8),
    CODE(DW_FORM_, string), CODE(DW_FORM_, block),    CODE(DW_FORM_, block1),
    CODE(DW_FORM_, data1),  CODE(DW_FORM_, flag),     CODE(DW_FORM_, sdata),
    CODE(DW_FORM_, strp),   CODE(DW_FORM_, udata),    CODE(DW_FORM_, ref_addr),
    CODE(DW_FORM_, ref1),   CODE(DW_FORM_, ref2),     CODE(DW_FORM_, ref4),
    CODE(DW_FORM_, ref8),   CODE(DW_FORM_, ref_udata), CODE(DW_FORM_, indirect),
};

// The numbered families lit, reg and breg are absent because location_op_name_text builds their
// names itself.
const code_name op_names[] = {
    CODE(DW_OP_, addr),    CODE(DW_OP_, deref),   CODE(DW_OP_, const1u), CODE(DW_OP_, const1s),
    CODE(DW_OP_, const2u), CODE(DW_OP_, const2s), CODE(DW_OP_, const4u), CODE(DW_OP_, const4s),
    CODE(DW_OP_, const8u), CODE(DW_OP_, const8s), CODE(DW_OP_, constu),  CODE(DW_OP_, consts),
    CODE(DW_OP_, dup),     CODE(DW_OP_, drop),    CODE(DW_OP_, over),    CODE(DW_OP_, pick),
    CODE(DW_OP_, swap),    CODE(DW_OP_, rot),     CODE(DW_OP_, xderef),  CODE(DW_OP_, abs),
    CODE(DW_OP_, and),     CODE(DW_OP_, div),     CODE(DW_OP_, minus),   CODE(DW_OP_, mod),
    CODE(DW_OP_, mul),     CODE(DW_OP_, neg),     CODE(DW_OP_, not),     CODE(DW_OP_, or),
    CODE(DW_OP_, plus),    CODE(DW_OP_, plus_uconst), CODE(DW_OP_, shl), CODE(DW_OP_, shr),
    CODE(DW_OP_, shra),    CODE(DW_OP_, xor),     CODE(DW_OP_, bra),     CODE(DW_OP_, eq),
    CODE(DW_OP_, ge),      CODE(DW_OP_, gt),      CODE(DW_OP_, le),      CODE(DW_OP_, lt),
    CODE(DW_OP_, ne),      CODE(DW_OP_, skip),    CODE(DW_OP_, regx),    CODE(DW_OP_, fbreg),
    CODE(DW_OP_, bregx),   CODE(DW_OP_, piece),   CODE(DW_OP_, deref_size),
    CODE(DW_OP_, xderef_size), CODE(DW_OP_, nop), CODE(DW_OP_, push_object_address),
    CODE(DW_OP_, call2),   CODE(DW_OP_, call4),   CODE(DW_OP_, call_ref),
    CODE(DW_OP_, GNU_push_tls_address),
};

const code_name encoding_names[] = {
    CODE(DW_ATE_, address),       CODE(DW_ATE_, boolean),     CODE(DW_ATE_, complex_float),
    CODE(DW_ATE_, float),         CODE(DW_ATE_, signed),      CODE(DW_ATE_, signed_char),
    CODE(DW_ATE_, unsigned),      CODE(DW_ATE_, unsigned_char), CODE(DW_ATE_, imaginary_float),
};

#undef CODE

// Takes the number of entries from the array type, so a table can grow without a count to keep in
// step.
template <std::size_t N>
const char *lookup(const code_name (&table)[N], unsigned code, const char *unknown) {
  return find_name(table, N, code, unknown);
}

}  // namespace

const char *tag_name_text(unsigned tag) { return lookup(tag_names, tag, "DW_TAG_<unknown>"); }
const char *attribute_name_text(unsigned attribute) {
  return lookup(attribute_names, attribute, "DW_AT_<unknown>");
}
const char *form_name_text(unsigned form) { return lookup(form_names, form, "DW_FORM_<unknown>"); }

// Names from the three numbered families are written into one static buffer, so such a result
// lasts only until the next call of this kind; using two in one print statement would show the
// same text twice. The longest, "DW_OP_breg31", takes 13 of the 16 bytes with its terminator.
const char *location_op_name_text(unsigned op) {
  static char buffer[16];
  if (op >= DW_OP_lit0 && op <= DW_OP_lit31) {
    std::snprintf(buffer, sizeof buffer, "DW_OP_lit%u", op - DW_OP_lit0);
    return buffer;
  }
  if (op >= DW_OP_reg0 && op <= DW_OP_reg31) {
    std::snprintf(buffer, sizeof buffer, "DW_OP_reg%u", op - DW_OP_reg0);
    return buffer;
  }
  if (op >= DW_OP_breg0 && op <= DW_OP_breg31) {
    std::snprintf(buffer, sizeof buffer, "DW_OP_breg%u", op - DW_OP_breg0);
    return buffer;
  }
  return lookup(op_names, op, "OP_<unknown>");
}

const char *encoding_name_text(unsigned encoding) {
  return lookup(encoding_names, encoding, "DW_ATE_<unknown>");
}

const char *flag_text(bool flag) { return flag ? "TRUE" : "FALSE"; }

// --- Reading the partial symbol tables ---------------------------------------------------

namespace {

// Ties a unit's abbreviation vector to a scope: it is deleted when the state is destroyed, also
// when the scope is left early by unwinding.
struct unit_walk_state {
  unit_header header{};
  ~unit_walk_state() { abbrev_table_clear(&header); }
};

// Sets the buffer and its size together, so a missing or empty section always gives a null pointer
// with size 0, and the bounds checks elsewhere can rely on the size alone.
void load_section(objfile *file, const dwarf2_section_info &info, const unsigned char **buffer,
                  std::size_t *size) {
  if (info.position == 0 && info.section == nullptr) {
    *buffer = nullptr;
    *size = 0;
    return;
  }
  *buffer = dwarf2_section_contents(file, info.position, info.size, info.section);
  *size = *buffer != nullptr ? std::size_t(info.size) : 0;
}

}  // namespace

// Needs the section slots filled by dwarf2_locate_sections for the same file. It loads the
// sections and then passes each unit in .debug_info to dwarf2_build_unit_psymtab.
void dwarf2_read_partial_symtabs(objfile *file, int mainline) {
  // The file, handle and byte order come first, because the loading and decoding below use them
  // and error messages name the module through them.
  dwarf2_reader.file = file;
  dwarf2_reader.handle = file->handle;
  dwarf2_reader.big_endian = jorb_big_endian(file->handle);
  dwarf2_unit_info &d = dwarf2_reader.data;
  // Clears the buffers and sizes of the previous file before the new ones are loaded.
  d = dwarf2_unit_info{};
  load_section(file, dwarf2_reader.info, &d.info_buffer, &d.info_size);
  load_section(file, dwarf2_reader.abbrev, &d.abbrev_buffer, &d.abbrev_size);
  load_section(file, dwarf2_reader.line, &d.line_buffer, &d.line_size);
  load_section(file, dwarf2_reader.str, &d.str_buffer, &d.str_size);
  load_section(file, dwarf2_reader.macinfo, &d.macinfo_buffer, &d.macinfo_size);
  load_section(file, dwarf2_reader.ranges, &d.ranges_buffer, &d.ranges_size);
  load_section(file, dwarf2_reader.loc, &d.loc_buffer, &d.loc_size);

  // The partial symbol lists are prepared for a main file, or when both are still empty; otherwise
  // symbols already collected for this file are kept.
  if (mainline || (file->global_psymbols.size == 0 && file->static_psymbols.size == 0))
    psymbol_lists_prepare(file, 1024);

  // Must precede the loop, as abbrev_table_read allocates from this obstack. The mark returned by
  // push_cleanup lets the end of the function run this cleanup and later ones, but none that were
  // pushed before.
  dwarf2_temp_obstack_begin();
  cleanup_entry *mark = push_cleanup(dwarf2_temp_obstack_end, nullptr);

  const unsigned char *info = d.info_buffer;
  const unsigned char *end = info + d.info_size;
  const unsigned char *p = info;
  // Without a .debug_info section p is null and no unit is read.
  while (p != nullptr && p < end) {
    // Each unit gets a fresh header, which is destroyed at the end of its pass. Nothing may keep a
    // pointer to it beyond that, although its abbreviation entries stay on the obstack until all
    // units are done.
    auto walk = std::make_unique<unit_walk_state>();
    unit_header &h = walk->header;
    // The header is bounded by the end of the section, since the unit's own end is not known until
    // its length has been read and checked.
    const unsigned char *first_die = read_comp_unit_head(&h, p, end, file->handle);
    std::size_t unit_offset = std::size_t(p - info);
    if (h.version != 2)
      report_error(_("Dwarf Error: wrong version in compilation unit header (is %d, should be "
                     "%d) [in module %s]"),
                   int(h.version), 2, dwarf2_module_name());
    // Only 2, 4 and 8-byte addresses can be read; any other size is a
    // damaged header, not a fault of the reader.
    if (h.addr_size != 2 && h.addr_size != 4 && h.addr_size != 8)
      report_error(_("Dwarf Error: bad address size (%d) in compilation unit header (offset "
                     "0x%lx + %ld) [in module %s]"),
                   int(h.addr_size), static_cast<unsigned long>(unit_offset),
                   static_cast<long>(first_die - 1 - p), dwarf2_module_name());
    if (h.abbrev_offset >= d.abbrev_size)
      report_error(_("Dwarf Error: bad offset (0x%lx) in compilation unit header (offset 0x%lx "
                     "+ 6) [in module %s]"),
                   static_cast<unsigned long>(h.abbrev_offset),
                   static_cast<unsigned long>(unit_offset), dwarf2_module_name());
    // Tests the length alone first and then subtracts it, because adding a huge 64-bit length to
    // the size of its field could wrap and pass.
    if (h.length > std::uint64_t(end - p) ||
        h.initial_length_size > std::uint64_t(end - p) - h.length)
      report_error(_("Dwarf Error: bad length (0x%lx) in compilation unit header (offset 0x%lx "
                     "+ 0) [in module %s]"),
                   static_cast<unsigned long>(h.length), static_cast<unsigned long>(unit_offset),
                   dwarf2_module_name());
    // The length must at least cover the rest of the header. With a 4-byte length field the header
    // takes 11 bytes, so a length of 3 puts the end at 7, before the first DIE, and is refused.
    if (first_die > p + h.length + h.initial_length_size)
      report_error(_("Dwarf Error: bad length (0x%lx) in compilation unit header (offset 0x%lx "
                     "+ 0) [in module %s]"),
                   static_cast<unsigned long>(h.length), static_cast<unsigned long>(unit_offset),
                   dwarf2_module_name());
    h.offset = unit_offset;
    h.first_byte = p;
    h.first_die = first_die;
    // The stored length leaves out the length field, so that is added back: a length of 0x2a with
    // a 4-byte field ends the unit 0x2e bytes after its start.
    h.end = p + h.length + h.initial_length_size;
    // die_attribute adds this to unit-relative references, so it has to change along with the
    // unit.
    d.unit_offset = unit_offset;
    // The table must be complete before any DIE of the unit is read, because read_unit_dies finds
    // the tag and attributes of each DIE through it.
    abbrev_table_read(&h);
    dwarf2_build_unit_psymtab(&h);
    // The checks above put the end at or behind the first DIE, so p moves forward in each pass and
    // the loop comes to an end.
    p = h.end;
  }
  run_cleanups_to(mark);
}
