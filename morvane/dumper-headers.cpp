// The dumps of one object that need no disassembler: the file header, the
// target's private headers, the section table, the symbol tables, the
// relocation listings and the section contents.
#include <cstdlib>
#include <cstring>
#include <string>

#include "libtesk/xmalloc.h"
#include "morvane/dumper.h"
#include "morvane/tools.h"

namespace {

struct flag_name {
  flagword bit;
  const char *name;
};

constexpr flag_name file_flag_names[] = {
    {HAS_RELOC, "HAS_RELOC"},   {EXEC_P, "EXEC_P"},       {HAS_LINENO, "HAS_LINENO"},
    {HAS_DEBUG, "HAS_DEBUG"},   {HAS_SYMS, "HAS_SYMS"},   {HAS_LOCALS, "HAS_LOCALS"},
    {DYNAMIC, "DYNAMIC"},       {WP_TEXT, "WP_TEXT"},     {D_PAGED, "D_PAGED"},
    {JORB_IS_RELAXABLE, "JORB_IS_RELAXABLE"},             {HAS_LOAD_PAGE, "HAS_LOAD_PAGE"},
};

constexpr flag_name section_flag_names[] = {
    {SEC_HAS_CONTENTS, "CONTENTS"},   {SEC_ALLOC, "ALLOC"},         {SEC_CONSTRUCTOR, "CONSTRUCTOR"},
    {SEC_LOAD, "LOAD"},               {SEC_RELOC, "RELOC"},         {SEC_READONLY, "READONLY"},
    {SEC_CODE, "CODE"},               {SEC_DATA, "DATA"},           {SEC_ROM, "ROM"},
    {SEC_DEBUGGING, "DEBUGGING"},     {SEC_NEVER_LOAD, "NEVER_LOAD"}, {SEC_EXCLUDE, "EXCLUDE"},
    {SEC_SORT_ENTRIES, "SORT_ENTRIES"}, {SEC_BLOCK, "BLOCK"},       {SEC_CLINK, "CLINK"},
    {SEC_SMALL_DATA, "SMALL_DATA"},   {SEC_SHARED, "SHARED"},       {SEC_ARCH_BIT_0, "ARCH_BIT_0"},
    {SEC_THREAD_LOCAL, "THREAD_LOCAL"},
};

// A section's link-once group as the formats that have one record it.
struct comdat_record {
  const char *name;
  long symbol;
};

unsigned int octets_per_unit(jorb *handle) {
  unsigned int opb = jorb_octets_per_byte(handle);
  return opb == 0 ? 1 : opb;
}

void print_section_row(jorb *handle, asection *section) {
  std::printf("%3d %-13s %08lx  ", section->index, section->name,
              static_cast<unsigned long>(section->_raw_size / octets_per_unit(handle)));
  jorb_fprintf_vma(handle, stdout, section->vma);
  std::fputs("  ", stdout);
  jorb_fprintf_vma(handle, stdout, section->lma);
  std::printf("  %08lx  2**%u", static_cast<unsigned long>(section->filepos), section->alignment_power);
  if (!dumper.wide) std::fputs("\n                ", stdout);
  std::fputs("  ", stdout);

  const char *comma = "";
  for (const flag_name &f : section_flag_names)
    if (section->flags & f.bit) {
      std::printf("%s%s", comma, f.name);
      comma = ", ";
    }
  if (section->flags & SEC_LINK_ONCE) {
    const char *word;
    switch (section->flags & SEC_LINK_DUPLICATES) {
      case SEC_LINK_DUPLICATES_ONE_ONLY: word = "LINK_ONCE_ONE_ONLY"; break;
      case SEC_LINK_DUPLICATES_SAME_SIZE: word = "LINK_ONCE_SAME_SIZE"; break;
      case SEC_LINK_DUPLICATES_SAME_CONTENTS: word = "LINK_ONCE_SAME_CONTENTS"; break;
      default: word = "LINK_ONCE_DISCARD"; break;
    }
    std::printf("%s%s", comma, word);
    if (const auto *group = static_cast<const comdat_record *>(jorb_section_comdat(section))) {
      std::printf(" (COMDAT %s %ld)", group->name != nullptr ? group->name : "", group->symbol);
    }
  }
  std::putchar('\n');
}

[[noreturn]] void object_failed(jorb *handle) {
  dumper_report_file_error(jorb_get_filename(handle));
  throw dumper_object_failed{};
}

// The relocation lines of one listing, NEXT() giving each relocation in
// turn and NULL after the last.  SECTION is NULL for the dynamic ones.
template <class Next>
void print_reloc_list(const dumper_object &object, asection *section, Next next) {
  jorb *handle = object.handle;
  int &width = dumper.reloc_offset_width;
  if (width == 0) {
    char buf[64];
    jorb_sprintf_vma(handle, buf, jorb_vma_all_ones);
    width = static_cast<int>(std::strlen(buf)) - 7;
  }
  std::printf("OFFSET %*s TYPE %*s VALUE \n", width, "", 12, "");

  std::string last_function, last_file;
  bool have_function = false, have_file = false;
  unsigned int last_line = 0;
  char type_buf[24];

  for (arelent *q; (q = next()) != nullptr;) {
    if (dumper.start_address != jorb_vma_all_ones && q->address < dumper.start_address) continue;
    if (dumper.stop_address != jorb_vma_all_ones && q->address > dumper.stop_address) continue;

    const char *filename = nullptr, *function = nullptr;
    unsigned int line = 0;
    if (dumper.line_numbers && section != nullptr &&
        jorb_find_nearest_line(handle, section, object.symbols, q->address, &filename, &function,
                               &line)) {
      if (function != nullptr && (!have_function || last_function != function)) {
        std::printf("%s():\n", function);
        last_function = function;
        have_function = true;
      }
      if (line > 0 && (line != last_line ||
                       (filename != nullptr && have_file && last_file != filename))) {
        std::printf("%s:%u\n", filename == nullptr ? "???" : filename, line);
        last_line = line;
        have_file = filename != nullptr;
        if (have_file) last_file = filename;
      }
    }

    asymbol *sym = q->sym_ptr_ptr != nullptr ? *q->sym_ptr_ptr : nullptr;
    const char *type = dumper_reloc_type_text(q->howto, type_buf, sizeof type_buf);
    jorb_fprintf_vma(handle, stdout, q->address);
    if (sym != nullptr && sym->name != nullptr) {
      std::printf(" %-16s  ", type);
      char *shown = dumper.demangle && *sym->name != '\0' ? tool_demangle(handle, sym->name) : nullptr;
      std::fputs(shown != nullptr ? shown : sym->name, stdout);
      std::free(shown);
    } else {
      const char *section_name = "*unknown*";
      if (sym != nullptr && sym->section != nullptr && sym->section->name != nullptr)
        section_name = sym->section->name;
      std::printf(" %-16s  [%s]", type, section_name);
    }
    if (q->addend != 0) {
      std::fputs("+0x", stdout);
      jorb_fprintf_vma(handle, stdout, q->addend);
    }
    std::putchar('\n');
  }
}

template <class Next>
void print_reloc_block(const dumper_object &object, asection *section, bool none, Next next) {
  if (none) {
    std::fputs(" (none)\n\n", stdout);
    return;
  }
  std::putchar('\n');
  print_reloc_list(object, section, next);
  std::fputs("\n\n", stdout);
}

}  // namespace

const char *dumper_reloc_type_text(const reloc_howto_type *howto, char *buffer, std::size_t size) {
  if (howto == nullptr) return "*unknown*";
  if (howto->name != nullptr) return howto->name;
  std::snprintf(buffer, size, "%u", howto->type);
  return buffer;
}

void dumper_offsets(jorb *handle, asection *section, jorb_vma &first, jorb_vma &end) {
  const jorb_vma units = section->_raw_size / octets_per_unit(handle);
  const jorb_vma vma = section->vma;
  first = dumper.start_address == jorb_vma_all_ones || dumper.start_address < vma
              ? 0
              : dumper.start_address - vma;
  if (dumper.stop_address == jorb_vma_all_ones) {
    end = units;
  } else {
    end = dumper.stop_address < vma ? 0 : dumper.stop_address - vma;
    if (end > units) end = units;
  }
}

dumper_section_bytes dumper_read_section(jorb *handle, asection *section) {
  dumper_section_bytes bytes;
  const jorb_size_type size = section->_raw_size;
  // No room is made for more than the file can hold (the library knows
  // the formats whose sections may rightly be larger).
  if ((section->flags & SEC_CONSTRUCTOR) == 0 && !_jorb_section_size_plausible(handle, section)) {
    dumper_report_file_error(jorb_get_filename(handle));
    return bytes;
  }
  // A copy of a big section would double what its dump holds.
  if ((bytes.data = _jorb_section_contents_in_place(handle, section)) != nullptr) return bytes;
  bytes.owned.reset(static_cast<jorb_byte *>(libtesk::xmalloc(size == 0 ? 1 : static_cast<std::size_t>(size))));
  if (!jorb_get_section_contents(handle, section, bytes.owned.get(), 0, size)) {
    dumper_report_file_error(jorb_get_filename(handle));
    bytes.owned.reset();
    return bytes;
  }
  bytes.data = bytes.owned.get();
  return bytes;
}

void dumper_load_symbols(dumper_object &object) {
  jorb *handle = object.handle;
  object.symbol_count = 0;
  if ((jorb_get_file_flags(handle) & HAS_SYMS) == 0) return;
  long storage = jorb_get_symtab_upper_bound(handle);
  if (storage < 0) object_failed(handle);
  if (storage == 0) return;
  object.symbols = static_cast<asymbol **>(libtesk::xmalloc(static_cast<std::size_t>(storage)));
  long count = jorb_canonicalize_symtab(handle, object.symbols);
  if (count < 0) object_failed(handle);
  object.symbol_count = count;
}

void dumper_load_dynamic_symbols(dumper_object &object) {
  jorb *handle = object.handle;
  object.dynamic_symbol_count = 0;
  long storage = jorb_get_dynamic_symtab_upper_bound(handle);
  if (storage < 0) {
    if ((jorb_get_file_flags(handle) & DYNAMIC) == 0) {
      tool_warn(tool_text("%s: not a dynamic object"), jorb_get_filename(handle));
      return;
    }
    object_failed(handle);
  }
  if (storage == 0) return;
  object.dynamic_symbols = static_cast<asymbol **>(libtesk::xmalloc(static_cast<std::size_t>(storage)));
  long count = jorb_canonicalize_dynamic_symtab(handle, object.dynamic_symbols);
  if (count < 0) object_failed(handle);
  object.dynamic_symbol_count = count;
}

void dumper_free_symbols(dumper_object &object) {
  std::free(object.symbols);
  std::free(object.dynamic_symbols);
  object.symbols = object.dynamic_symbols = nullptr;
  object.symbol_count = object.dynamic_symbol_count = 0;
}

void dumper_print_file_header(jorb *handle) {
  std::printf(tool_text("architecture: %s, "),
              jorb_printable_arch_mach(jorb_get_arch(handle), jorb_get_mach(handle)));
  std::printf(tool_text("flags 0x%08x:\n"), static_cast<unsigned int>(handle->flags));
  const char *comma = "";
  for (const flag_name &f : file_flag_names)
    if (handle->flags & f.bit) {
      std::printf("%s%s", comma, f.name);
      comma = ", ";
    }
  std::fputs(tool_text("\nstart address 0x"), stdout);
  jorb_fprintf_vma(handle, stdout, handle->start_address);
  std::putchar('\n');
}

void dumper_print_private_header(jorb *handle) { jorb_print_private_jorb_data(handle, stdout); }

void dumper_print_section_table(jorb *handle) {
  std::fputs(tool_text("Sections:\n"), stdout);
  if (jorb_get_arch_size(handle) == 32)
    std::fputs(tool_text("Idx Name          Size      VMA       LMA       File off  Algn"), stdout);
  else
    std::fputs(tool_text("Idx Name          Size      VMA               LMA               File off  Algn"),
               stdout);
  if (dumper.wide) std::fputs(tool_text("  Flags"), stdout);
  if (handle->flags & HAS_LOAD_PAGE) std::fputs(tool_text("  Pg"), stdout);
  std::putchar('\n');
  for (asection *s = handle->sections; s != nullptr; s = s->next) print_section_row(handle, s);
}

void dumper_print_symbol_table(const dumper_object &object, bool dynamic) {
  asymbol **symbols = dynamic ? object.dynamic_symbols : object.symbols;
  const long count = dynamic ? object.dynamic_symbol_count : object.symbol_count;
  std::fputs(dynamic ? "DYNAMIC SYMBOL TABLE:\n" : "SYMBOL TABLE:\n", stdout);
  if (count == 0) std::fputs(tool_text("no symbols\n"), stdout);
  for (long i = 0; i < count; i++) {
    asymbol *sym = symbols[i];
    if (sym == nullptr || sym->the_jorb == nullptr) continue;
    jorb *owner = sym->the_jorb;
    const char *name = sym->name;
    char *shown = nullptr;
    if (dumper.demangle && name != nullptr && *name != '\0') {
      shown = tool_demangle(owner, name);
      sym->name = shown;
    }
    jorb_print_symbol(owner, stdout, sym, jorb_print_symbol_all);
    if (shown != nullptr) {
      sym->name = name;
      std::free(shown);
    }
    std::putchar('\n');
  }
  std::fputs("\n\n", stdout);
}

void dumper_print_relocations(const dumper_object &object) {
  jorb *handle = object.handle;
  for (asection *s = handle->sections; s != nullptr; s = s->next) {
    if (jorb_is_abs_section(s) || jorb_is_und_section(s) || jorb_is_com_section(s)) continue;
    if (dumper.only_section != nullptr) {
      if (std::strcmp(dumper.only_section, s->name) != 0) continue;
    } else if ((s->flags & SEC_RELOC) == 0) {
      continue;
    }

    long size = jorb_get_reloc_upper_bound(handle, s);
    if (size < 0) object_failed(handle);
    std::printf("RELOCATION RECORDS FOR [%s]:", s->name);
    if (size == 0) {
      std::fputs(" (none)\n\n", stdout);
      continue;
    }
    dumper_section_relocs relocs(object, s, false);
    if (!relocs.open()) {
      std::putchar('\n');
      object_failed(handle);
    }
    print_reloc_block(object, s, relocs.empty(), [&relocs] {
      arelent *q = relocs.peek();
      if (q != nullptr) relocs.advance();
      return q;
    });
  }
}

void dumper_print_dynamic_relocations(const dumper_object &object) {
  jorb *handle = object.handle;
  long size = jorb_get_dynamic_reloc_upper_bound(handle);
  if (size < 0) object_failed(handle);
  std::fputs("DYNAMIC RELOCATION RECORDS", stdout);
  if (size == 0) {
    std::fputs(" (none)\n\n", stdout);
    return;
  }
  auto **relocs = static_cast<arelent **>(libtesk::xmalloc(static_cast<std::size_t>(size)));
  long count = jorb_canonicalize_dynamic_reloc(handle, relocs, object.dynamic_symbols);
  if (count < 0) {
    std::free(relocs);
    std::putchar('\n');
    object_failed(handle);
  }
  long left = count;
  arelent **p = relocs;
  print_reloc_block(object, nullptr, count == 0, [&] { return left-- > 0 ? *p++ : nullptr; });
  std::free(relocs);
}

void dumper_print_section_contents(jorb *handle) {
  const unsigned int opb = octets_per_unit(handle);
  constexpr jorb_vma per_line = 16;
  const jorb_vma units_per_line = per_line / opb != 0 ? per_line / opb : 1;
  for (asection *s = handle->sections; s != nullptr; s = s->next) {
    if ((s->flags & SEC_HAS_CONTENTS) == 0) continue;
    if (dumper.only_section != nullptr && std::strcmp(dumper.only_section, s->name) != 0) continue;
    std::printf(tool_text("Contents of section %s:\n"), s->name);
    if (s->_raw_size == 0) continue;
    const dumper_section_bytes bytes = dumper_read_section(handle, s);
    if (bytes.data == nullptr) continue;
    const jorb_byte *data = bytes.data;

    jorb_vma first, end;
    dumper_offsets(handle, s, first, end);

    // Wide enough for the first and the last address, never under 4.
    char buf[64];
    std::size_t width = 4;
    for (jorb_vma a : {first + s->vma, end + s->vma - 1}) {
      jorb_sprintf_vma(handle, buf, a);
      std::size_t len = std::strlen(buf), zeros = 0;
      if (len >= sizeof buf) std::abort();
      while (buf[zeros] == '0' && buf[zeros + 1] != '\0') zeros++;
      if (len - zeros > width) width = len - zeros;
    }

    const jorb_vma stop_octet = end * opb;
    std::string line;
    for (jorb_vma offset = first; offset < end; offset += units_per_line) {
      jorb_sprintf_vma(handle, buf, offset + s->vma);
      std::size_t len = std::strlen(buf);
      line.assign(1, ' ');
      if (len < width) line.append(width - len, '0');
      line.append(len > width ? buf + len - width : buf);
      line += ' ';
      const jorb_vma base = offset * opb;
      for (jorb_vma j = base; j < base + per_line; j++) {
        if (j < stop_octet) {
          static constexpr char hex[] = "0123456789abcdef";
          line += hex[data[j] >> 4];
          line += hex[data[j] & 15];
        } else {
          line += "  ";
        }
        if ((j & 3) == 3) line += ' ';
      }
      line += ' ';
      for (jorb_vma j = base; j < base + per_line; j++) {
        if (j >= stop_octet)
          line += ' ';
        else
          line += data[j] >= 0x20 && data[j] <= 0x7e ? static_cast<char>(data[j]) : '.';
      }
      line += '\n';
      std::fwrite(line.data(), 1, line.size(), stdout);
    }
  }
}
