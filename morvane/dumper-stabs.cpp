// The raw stab entries of each stab section, with their strings.
#include <cstdlib>
#include <cstring>
#include <string>

#include "morvane/dumper.h"
#include "morvane/tools.h"

namespace {

constexpr std::size_t stab_entry_size = 12;

struct stab_section_pair {
  const char *stabs;
  const char *strings;
};

constexpr stab_section_pair stab_pairs[] = {
    {".stab", ".stabstr"},
    {".stab.excl", ".stab.exclstr"},
    {".stab.index", ".stab.indexstr"},
    {"$BRIX_SYMBOLS$", "$BRIX_STRINGS$"},
};

jorb_vma get32(jorb *handle, const jorb_byte *p) {
  if (handle->xvec->jorb_h_getx32 != nullptr) return handle->xvec->jorb_h_getx32(p);
  return jorb_getb32(p);
}

jorb_vma get16(jorb *handle, const jorb_byte *p) {
  if (handle->xvec->jorb_h_getx16 != nullptr) return handle->xvec->jorb_h_getx16(p);
  return jorb_getb16(p);
}

void dump_pair(jorb *handle, const char *stab_name, const char *string_name) {
  asection *stab_section = jorb_get_section_by_name(handle, stab_name);
  if (stab_section == nullptr) {
    std::printf(tool_text("No %s section present\n\n"), stab_name);
    return;
  }
  asection *string_section = jorb_get_section_by_name(handle, string_name);
  if (string_section == nullptr) {
    tool_warn(tool_text("%s has no %s section"), jorb_get_filename(handle), string_name);
    dumper.exit_status = 1;
    return;
  }

  const dumper_section_bytes stab_bytes = dumper_read_section(handle, stab_section);
  if (stab_bytes.data == nullptr) return;
  const dumper_section_bytes string_bytes = dumper_read_section(handle, string_section);
  if (string_bytes.data == nullptr) return;
  const jorb_byte *stabs = stab_bytes.data;
  const jorb_byte *strings = string_bytes.data;
  const jorb_size_type stab_size = stab_section->_raw_size;
  const jorb_size_type string_size = string_section->_raw_size;
  if (stab_size % stab_entry_size != 0) {
    tool_warn(tool_text("%s: %s: section size %lu is not a multiple of %u; the last %u bytes are left out"),
              jorb_get_filename(handle), stab_name, static_cast<unsigned long>(stab_size),
              static_cast<unsigned>(stab_entry_size),
              static_cast<unsigned>(stab_size % stab_entry_size));
    dumper.exit_status = 1;
  }

  std::printf(tool_text("Contents of %s section:\n\n"), stab_name);
  std::fputs("Symnum n_type n_othr n_desc n_value  n_strx String\n", stdout);

  jorb_vma base = 0, next_base = 0;
  long number = -1;
  char field[32];
  for (jorb_size_type at = 0; stab_size - at >= stab_entry_size; at += stab_entry_size, number++) {
    const jorb_byte *entry = stabs + at;
    const unsigned long strx = static_cast<unsigned long>(get32(handle, entry));
    const int type = entry[4];
    const int other = entry[5];
    const int desc = static_cast<int>(get16(handle, entry + 6));
    const jorb_vma value = get32(handle, entry + 8);

    std::printf("\n%-6ld ", number);
    if (const char *name = jorb_stab_type_name(type))
      std::printf("%-6s", name);
    else if (type == 0)
      std::fputs("HdrSym", stdout);
    else
      std::printf("%-6d", type);
    std::snprintf(field, sizeof field, " %-6d %-6d ", other, desc);
    std::fputs(field, stdout);
    jorb_fprintf_vma(handle, stdout, value);
    std::printf(" %-6lu", strx);

    if (type == 0) {
      base = next_base;
      next_base += value;
      continue;
    }
    // The string must start inside the string section and is shown only up
    // to its end, terminated or not.
    const jorb_vma index = base + strx;
    if (index >= base && index < string_size) {
      const char *text = reinterpret_cast<const char *>(strings + index);
      const std::size_t room = static_cast<std::size_t>(string_size - index);
      const void *nul = std::memchr(text, '\0', room);
      const std::size_t length = nul != nullptr ? static_cast<const char *>(nul) - text : room;
      std::putchar(' ');
      std::fwrite(text, 1, length, stdout);
    } else {
      std::fputs(" *", stdout);
    }
  }
  std::fputs("\n\n", stdout);
}

}  // namespace

void dumper_dump_stab_sections(jorb *handle) {
  for (const stab_section_pair &pair : stab_pairs) {
    const std::size_t prefix = std::strlen(pair.stabs);
    for (asection *s = handle->sections; s != nullptr; s = s->next) {
      if (std::strncmp(s->name, pair.stabs, prefix) != 0) continue;
      const char next = s->name[prefix];
      if (next != '\0' && !(next >= '0' && next <= '9')) continue;
      dump_pair(handle, s->name, pair.strings);
    }
  }
}
