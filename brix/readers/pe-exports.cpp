// The exported names of a PE image without COFF symbols, as minimal
// symbols: each once qualified by the module name ("util!start") and once
// plain.  The PE headers are read from the file (little-endian); every
// address taken from the export directory is checked to lie inside the
// directory before it is followed, and a field beyond the end of a short
// file reads as 0.
#include <cstring>
#include <string>
#include <vector>

#include "brix/pager.h"
#include "brix/readers/readers.h"
#include "brix/reporting.h"
#include "brix/modules.h"

namespace {

// Turns the export directory of an i386 PE image into minimal symbols. Control starts in
// coffread_read_pe_exports, which finds the section holding the directory, loads the directory
// into one buffer and follows its tables through two bounds-checked lambdas. Three pe_section
// records, indexed by pe_section_index, join two views of a section: its address range from the
// file's section table and its load address from the jorb's section list. The ranges must be
// filled in first, since a load offset is computed from rva_start.
struct pe_section {
  jorb_vma load_offset;
  std::uint32_t rva_start;
  std::uint32_t rva_end;
  int type;
};

// The buffer is cleared first, so a failed seek or a short read leaves zeros in what was not read.
// The callers rely on that and ignore the result.
bool read_at(jorb *h, file_ptr position, void *buffer, std::size_t size) {
  std::memset(buffer, 0, size);
  return jorb_seek(h, position, SEEK_SET) == 0 && jorb_bread(buffer, size, h) == size;
}

}  // namespace

// The result indexes the sections array of coffread_read_pe_exports, so the two must keep the same
// order; -1 means the section is ignored.
int pe_section_index(const char *name) {
  if (std::strcmp(name, ".text") == 0)
    return 0;
  if (std::strcmp(name, ".data") == 0)
    return 1;
  if (std::strcmp(name, ".bss") == 0)
    return 2;
  return -1;
}

std::uint32_t pe_word32(const unsigned char *p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

unsigned pe_read16(jorb *h, file_ptr position) {
  unsigned char b[2];
  read_at(h, position, b, 2);
  return unsigned(b[0]) | unsigned(b[1]) << 8;
}

std::uint32_t pe_read32(jorb *h, file_ptr position) {
  unsigned char b[4];
  read_at(h, position, b, 4);
  return pe_word32(b);
}

void coffread_read_pe_exports(objfile *file) {
  jorb *h = file->handle;
  const char *target = h->xvec->name;
  if (std::strcmp(target, "pe-i386") != 0 && std::strcmp(target, "pei-i386") != 0)
    return;
  // The range starts out empty (from 1 up to 0), so a section the file lacks can match no exported
  // address.
  pe_section sections[3] = {
      {0, 1, 0, msym_text}, {0, 1, 0, msym_data}, {0, 1, 0, msym_bss}};
  file_ptr pe = pe_read32(h, 0x3c);
  file_ptr opt = pe + 24;
  std::uint32_t directories = pe_read32(h, opt + 92);
  if (directories == 0)
    return;
  std::uint32_t export_rva = pe_read32(h, opt + 96);
  std::uint32_t export_size = pe_read32(h, opt + 100);
  unsigned section_count = pe_read16(h, pe + 6);
  unsigned optional_size = pe_read16(h, pe + 20);
  file_ptr table = opt + file_ptr(optional_size);

  file_ptr export_position = 0;
  std::uint32_t size = 0;
  for (unsigned i = 0; i < section_count; ++i) {
    file_ptr entry = table + file_ptr(i) * 40;
    std::uint32_t start = pe_read32(h, entry + 12);
    std::uint32_t raw_size = pe_read32(h, entry + 16);
    std::uint32_t raw_position = pe_read32(h, entry + 20);
    // Example: a section at 0x5000 with 0x200 raw bytes at file position 0x2400 and a directory at
    // 0x5100 give position 0x2500. A directory size of 0x300 would pass the section's raw end, so
    // it is cut to 0x5200 - 0x5100 = 0x100.
    if (export_rva >= start && export_rva < start + raw_size) {
      export_position = file_ptr(raw_position) + file_ptr(export_rva - start);
      size = export_size;
      if (export_rva + size > start + raw_size)
        size = start + raw_size - export_rva;
      break;
    }
  }
  if (size == 0)
    return;
  for (unsigned i = 0; i < section_count; ++i) {
    file_ptr entry = table + file_ptr(i) * 40;
    char name[9];
    read_at(h, entry, name, 8);
    name[8] = '\0';
    int index = pe_section_index(name);
    if (index < 0)
      continue;
    std::uint32_t start = pe_read32(h, entry + 12);
    sections[index].rva_start = start;
    sections[index].rva_end = start + pe_read32(h, entry + 8);
  }
  // A size larger than the file is refused before memory is allocated for it; a negative file size
  // skips the test.
  long long file_size = jorb_get_size(h);
  if (file_size >= 0 && std::uint64_t(size) > std::uint64_t(file_size))
    return;
  std::vector<unsigned char> dir(size);
  read_at(h, export_position, dir.data(), size);
  // An address relative to the image, as an offset into the directory; -1
  // when it points outside.
  auto in_dir = [&](std::uint32_t rva, std::uint32_t need) -> long {
    if (rva < export_rva)
      return -1;
    std::uint64_t at = std::uint64_t(rva) - export_rva;
    // The length is compared with what remains, so that no sum can overflow: in a 0x100-byte
    // directory, offset 0xfe with 4 bytes needed fails because 2 remain.
    if (at > size || need > size - at)
      return -1;
    return long(at);
  };
  auto dir_string = [&](std::uint32_t rva) -> const char * {
    long at = in_dir(rva, 1);
    // A string counts only when its terminating NUL also lies in the directory, so the callers may
    // use it as a C string.
    if (at < 0 || std::memchr(dir.data() + at, 0, size - std::size_t(at)) == nullptr)
      return nullptr;
    return reinterpret_cast<const char *>(dir.data() + at);
  };
  if (size < 40)
    return;
  const char *module = dir_string(pe_word32(dir.data() + 12));
  if (module == nullptr)
    return;
  std::uint32_t name_count = pe_word32(dir.data() + 24);
  std::uint32_t address_table = pe_word32(dir.data() + 28);
  std::uint32_t name_table = pe_word32(dir.data() + 32);
  std::uint32_t ordinal_table = pe_word32(dir.data() + 36);

  // With .text loaded at 0x401000 and starting at 0x1000 in the image, load_offset becomes
  // 0x400000, and an export at 0x1234 is recorded at 0x401234.
  for (asection *s = h->sections; s != nullptr; s = s->next) {
    int index = pe_section_index(s->name);
    if (index >= 0)
      sections[index].load_offset = s->vma - sections[index].rva_start;
  }
  if (file->sect_index_text < 0)
    report_internal_error(__FILE_NAME__, __LINE__, "sect_index_text not initialized");
  jorb_vma text_offset =
      file->section_offsets != nullptr ? file->section_offsets[file->sect_index_text] : 0;
  for (pe_section &s : sections)
    s.load_offset += text_offset;

  print_paged("Minimal symbols from %s...", module);
  mark_wrap_point("");
  std::string module_name = module;
  // The qualifier ends at the first dot: "util.dll" gives "util".
  std::size_t dot = module_name.find('.');
  if (dot != std::string::npos)
    module_name.resize(dot);

  // Entry i of the name table pairs with entry i of the ordinal table; the ordinal, not i, indexes
  // the address table. A bad entry is skipped without ending the loop.
  for (std::uint32_t i = 0; i < name_count; ++i) {
    long name_entry = in_dir(name_table + 4 * i, 4);
    long ordinal_entry = in_dir(ordinal_table + 2 * i, 2);
    if (name_entry < 0 || ordinal_entry < 0)
      continue;
    const char *name = dir_string(pe_word32(dir.data() + name_entry));
    unsigned ordinal = unsigned(dir[std::size_t(ordinal_entry)]) |
                       unsigned(dir[std::size_t(ordinal_entry) + 1]) << 8;
    long function_entry = in_dir(address_table + 4 * ordinal, 4);
    if (name == nullptr || function_entry < 0)
      continue;
    std::uint32_t function = pe_word32(dir.data() + function_entry);
    for (const pe_section &s : sections) {
      if (function >= s.rva_start && function < s.rva_end) {
        std::string qualified = module_name + "!" + name;
        msymbol_record(qualified.c_str(), function + s.load_offset, s.type, file);
        msymbol_record(name, function + s.load_offset, s.type, file);
        break;
      }
    }
  }
}
