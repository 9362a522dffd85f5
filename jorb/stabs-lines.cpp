// Source lines from stabs: a ".stab" section of 12-byte entries with its
// strings in ".stabstr".  The first lookup reads and relocates the stabs and
// builds an index of functions and source files sorted by address; later
// lookups binary-search it and scan the few stabs of one function, starting
// from the last line found when the address lies in the same range.
#include "jorb/debug-read.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>

namespace {

constexpr std::size_t STABSIZE = 12;
constexpr std::size_t STRDXOFF = 0;
constexpr std::size_t TYPEOFF = 4;
constexpr std::size_t DESCOFF = 6;
constexpr std::size_t VALOFF = 8;

constexpr jorb_byte N_UNDF = 0x00;
constexpr jorb_byte N_FUN = 0x24;
constexpr jorb_byte N_SLINE = 0x44;
constexpr jorb_byte N_DSLINE = 0x46;
constexpr jorb_byte N_BSLINE = 0x48;
constexpr jorb_byte N_SO = 0x64;
constexpr jorb_byte N_SOL = 0x84;

struct indexentry {
  jorb_vma val;
  const jorb_byte *stab;
  const char *str;  // base of the strings of its compilation unit
  const char *directory_name;
  const char *file_name;
  char *function_name;
  const char *joined_file_name;  // directory and file name, once asked for
};

// Strings of a table lie at regular strides, so the two addresses are mixed
// well before they choose a bucket.
struct join_key_hash {
  std::size_t operator()(const std::pair<const char *, const char *> &k) const {
    std::uint64_t h = reinterpret_cast<std::uintptr_t>(k.first) * 0x9e3779b97f4a7c15ull;
    h ^= reinterpret_cast<std::uintptr_t>(k.second);
    h ^= h >> 31;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 29;
    return static_cast<std::size_t>(h);
  }
};
using joined_names =
    std::unordered_map<std::pair<const char *, const char *>, const char *, join_key_hash,
                       std::equal_to<std::pair<const char *, const char *>>,
                       jorb_arena_allocator<std::pair<const std::pair<const char *, const char *>, const char *>>>;

struct stab_find_info {
  asection *stabsec;
  asection *strsec;
  jorb_byte *stabs;
  jorb_size_type stabsize;  // whole entries only
  char *strs;               // with a NUL after the last string
  jorb_size_type strsize;
  indexentry *indextable;
  int indextablesize;
  indexentry *cached_indexentry;
  jorb_vma cached_offset;
  const jorb_byte *cached_stab;
  const char *cached_file_name;
  // Directory and include-file names joined once each, in memory of the
  // handle (an entry keeps the join of its own file name).
  joined_names *filenames;
  bool failed;  // reading or relocating failed: every call fails the same way
  jorb_error_type failure;
};

struct stab_reader {
  jorb *ajorb;
  std::uint32_t strx(const jorb_byte *stab) const {
    return static_cast<std::uint32_t>(ajorb->xvec->jorb_getx32(stab + STRDXOFF));
  }
  jorb_vma value(const jorb_byte *stab) const {
    return static_cast<std::uint32_t>(ajorb->xvec->jorb_getx32(stab + VALOFF));
  }
  unsigned int desc(const jorb_byte *stab) const {
    return static_cast<unsigned int>(ajorb->xvec->jorb_getx16(stab + DESCOFF) & 0xffff);
  }
};

// The string `strx` bytes after `base`, or the empty string after the last
// one when the offset points outside ".stabstr".
char *string_at(const stab_find_info *info, const char *base, std::uint32_t strx) {
  std::size_t at = static_cast<std::size_t>(base - info->strs) + strx;
  return info->strs + (at <= info->strsize ? at : info->strsize);
}

bool relocate_stabs(jorb *ajorb, stab_find_info *info, asymbol **symbols) {
  asection *sec = info->stabsec;
  if (symbols == nullptr && (sec->flags & SEC_RELOC) != 0) {
    symbols = _jorb_debug_symbol_table(ajorb);
    if (symbols == nullptr) return false;
  }
  long reloc_size = jorb_get_reloc_upper_bound(ajorb, sec);
  if (reloc_size < 0) return false;
  auto **relocs = static_cast<arelent **>(jorb_malloc(static_cast<jorb_size_type>(reloc_size) + sizeof(arelent *)));
  if (relocs == nullptr) return false;
  long count = jorb_canonicalize_reloc(ajorb, sec, relocs, symbols);
  if (count < 0) {
    std::free(relocs);
    return false;
  }
  for (long i = 0; i < count; i++) {
    arelent *r = relocs[i];
    const reloc_howto_type *h = r->howto;
    if (h == nullptr || h->rightshift != 0 || h->size != 2 || h->bitsize != 32 || h->pc_relative ||
        h->bitpos != 0 || h->dst_mask != 0xffffffff) {
      (*_jorb_error_handler)(JORB_TEXT("Unsupported .stab relocation"));
      jorb_set_error(jorb_error_invalid_operation);
      std::free(relocs);
      return false;
    }
    if (!jorb_range_within(r->address, 4, sec->_raw_size)) {
      jorb_set_error(jorb_error_bad_value);
      std::free(relocs);
      return false;
    }
    const asymbol *sym = r->sym_ptr_ptr != nullptr ? *r->sym_ptr_ptr : nullptr;
    jorb_vma target = 0;
    if (sym != nullptr) {
      target = sym->value;
      if (sym->section != nullptr) target += sym->section->vma;
    }
    jorb_byte *where = info->stabs + r->address;
    jorb_vma val = ajorb->xvec->jorb_getx32(where);
    val = (val & h->src_mask) + target + r->addend;
    ajorb->xvec->jorb_putx32(val, where);
  }
  std::free(relocs);
  return true;
}

// The index of functions and of source files without functions, sorted by
// start address, with a final entry at the highest address.
bool build_index(jorb *ajorb, stab_find_info *info) {
  const stab_reader rd{ajorb};
  const jorb_byte *stabs = info->stabs;
  const jorb_byte *end = stabs + info->stabsize;

  // Count the entries first.
  std::size_t count = 0;
  bool saw_fun = true;
  for (const jorb_byte *stab = stabs; stab < end; stab += STABSIZE) {
    if (stab[TYPEOFF] == N_SO) {
      if (rd.strx(stab) == 0) continue;  // an empty N_SO ends a unit
      if (!saw_fun) count++;
      saw_fun = false;
      // Two N_SOs in a row are a directory and a file.
      if (stab + STABSIZE < end && stab[STABSIZE + TYPEOFF] == N_SO) stab += STABSIZE;
    } else if (stab[TYPEOFF] == N_FUN) {
      saw_fun = true;
      count++;
    }
  }
  if (!saw_fun) count++;
  if (count == 0) return true;

  auto *table = static_cast<indexentry *>(jorb_zalloc(ajorb, sizeof(indexentry) * (count + 1)));
  if (table == nullptr) return false;

  std::size_t i = 0;
  const char *str = info->strs;
  jorb_vma stroff = 0;
  const char *directory_name = nullptr;
  const char *file_name = nullptr;
  const jorb_byte *last_stab = nullptr;
  saw_fun = true;
  for (const jorb_byte *stab = stabs; i < count && stab < end; stab += STABSIZE) {
    switch (stab[TYPEOFF]) {
      case N_UNDF:
        // A unit header: the next unit's strings follow this one's.
        if (static_cast<jorb_vma>(info->strs + info->strsize - str) < stroff) break;
        str += stroff;
        stroff = rd.value(stab);
        break;
      case N_SO:
        if (!saw_fun) table[i++] = {rd.value(last_stab), last_stab, str, directory_name, file_name, nullptr, nullptr};
        saw_fun = false;
        file_name = string_at(info, str, rd.strx(stab));
        if (*file_name == '\0') {
          directory_name = nullptr;
          file_name = nullptr;
          saw_fun = true;
        } else {
          last_stab = stab;
          if (stab + STABSIZE >= end || stab[STABSIZE + TYPEOFF] != N_SO) {
            directory_name = nullptr;
          } else {
            stab += STABSIZE;
            directory_name = file_name;
            file_name = string_at(info, str, rd.strx(stab));
          }
        }
        break;
      case N_SOL:
        file_name = string_at(info, str, rd.strx(stab));
        break;
      case N_FUN: {
        saw_fun = true;
        char *name = string_at(info, str, rd.strx(stab));
        if (*name == '\0') break;
        table[i++] = {rd.value(stab), stab, str, directory_name, file_name, name, nullptr};
        break;
      }
      default:
        break;
    }
  }
  if (!saw_fun && i < count && last_stab != nullptr)
    table[i++] = {rd.value(last_stab), last_stab, str, directory_name, file_name, nullptr, nullptr};
  table[i++] = {jorb_vma_all_ones, end, nullptr, nullptr, nullptr, nullptr, nullptr};

  // The order among equal start addresses is the stabs' own.
  std::stable_sort(table, table + i, [](const indexentry &a, const indexentry &b) { return a.val < b.val; });
  info->indextable = table;
  info->indextablesize = static_cast<int>(i);
  return true;
}

// Reads, relocates and indexes the stabs on the first call.
bool read_stabs(jorb *ajorb, stab_find_info *info, asymbol **symbols) {
  info->stabsec = jorb_get_section_by_name(ajorb, ".stab");
  info->strsec = jorb_get_section_by_name(ajorb, ".stabstr");
  if (info->stabsec == nullptr || info->strsec == nullptr) return true;

  info->stabs = _jorb_read_section_whole(ajorb, info->stabsec);
  if (info->stabs == nullptr) return false;
  info->stabsize = info->stabsec->_raw_size - info->stabsec->_raw_size % STABSIZE;

  // One NUL more after the strings, so every string ends inside them.
  info->strsize = info->strsec->_raw_size;
  if (!_jorb_section_size_plausible(ajorb, info->strsec)) return false;
  info->strs = static_cast<char *>(jorb_zalloc(ajorb, info->strsize + 1));
  if (info->strs == nullptr || !jorb_get_section_contents(ajorb, info->strsec, info->strs, 0, info->strsize))
    return false;

  if (!relocate_stabs(ajorb, info, symbols)) return false;
  return build_index(ajorb, info);
}

bool absolute_or_drive(const char *name) {
  return name[0] == '/' || name[0] == '\\' || (name[0] != '\0' && name[1] == ':');
}

bool find_line(jorb *ajorb, asymbol **symbols, asection *section, jorb_vma offset, jorb_boolean *pfound,
               const char **pfilename, const char **pfnname, unsigned int *pline, void **pinfo) {
  *pfound = false;
  *pfilename = jorb_get_filename(ajorb);
  *pfnname = nullptr;
  *pline = 0;

  auto *info = static_cast<stab_find_info *>(*pinfo);
  if (info == nullptr) {
    info = static_cast<stab_find_info *>(jorb_zalloc(ajorb, sizeof(stab_find_info)));
    if (info == nullptr) return false;
    void *map_memory = jorb_alloc(ajorb, sizeof(joined_names));
    if (map_memory == nullptr) return false;
    info->filenames = new (map_memory) joined_names(0, join_key_hash(), {},
                                                   jorb_arena_allocator<joined_names::value_type>(ajorb));
    *pinfo = info;
    if (!read_stabs(ajorb, info, symbols)) {
      info->failed = true;
      info->failure = jorb_get_error();
    }
  }
  if (info->failed) {
    jorb_set_error(info->failure);
    return false;
  }
  if (info->indextable == nullptr) return true;

  const stab_reader rd{ajorb};
  offset += section->vma;

  const jorb_byte *stab;
  indexentry *entry = nullptr;
  const char *file_name;
  if (info->cached_indexentry != nullptr && offset >= info->cached_offset &&
      offset < (info->cached_indexentry + 1)->val) {
    stab = info->cached_stab;
    entry = info->cached_indexentry;
    file_name = info->cached_file_name;
  } else {
    int low = 0;
    int high = info->indextablesize - 1;
    while (low != high) {
      int mid = (high + low) / 2;
      if (offset >= info->indextable[mid].val && offset < info->indextable[mid + 1].val) {
        entry = &info->indextable[mid];
        break;
      }
      if (info->indextable[mid].val > offset)
        high = mid;
      else
        low = mid + 1;
    }
    if (entry == nullptr) return true;
    stab = entry->stab + STABSIZE;
    file_name = entry->file_name;
  }

  const char *directory_name = entry->directory_name;
  const char *str = entry->str;
  bool saw_line = false;
  bool saw_func = false;
  for (; stab < (entry + 1)->stab; stab += STABSIZE) {
    bool done = false;
    switch (stab[TYPEOFF]) {
      case N_SOL:
        if (rd.value(stab) <= offset) {
          file_name = string_at(info, str, rd.strx(stab));
          *pline = 0;
        }
        break;
      case N_SLINE:
      case N_DSLINE:
      case N_BSLINE: {
        // Inside a function the value is relative to its start.
        jorb_vma val = (entry->function_name != nullptr ? entry->val : 0) + rd.value(stab);
        if (!saw_line || val <= offset) {
          *pline = rd.desc(stab);
          info->cached_stab = stab;
          info->cached_offset = val;
          info->cached_file_name = file_name;
          info->cached_indexentry = entry;
        }
        if (val > offset) done = true;
        saw_line = true;
        break;
      }
      case N_FUN:
      case N_SO:
        if (saw_func || saw_line) done = true;
        saw_func = true;
        break;
      default:
        break;
    }
    if (done) break;
  }

  *pfound = true;

  if (file_name == nullptr || absolute_or_drive(file_name) || directory_name == nullptr) {
    *pfilename = file_name;
  } else {
    const char **joined =
        file_name == entry->file_name ? &entry->joined_file_name : &(*info->filenames)[{directory_name, file_name}];
    if (*joined == nullptr) {
      std::size_t dirlen = std::strlen(directory_name);
      std::size_t filelen = std::strlen(file_name);
      auto *buffer = static_cast<char *>(jorb_alloc(ajorb, dirlen + filelen + 1));
      if (buffer == nullptr) return false;
      std::memcpy(buffer, directory_name, dirlen);
      std::memcpy(buffer + dirlen, file_name, filelen + 1);
      *joined = buffer;
    }
    *pfilename = *joined;
  }

  if (entry->function_name != nullptr) {
    // A function stab reads like "main:F(0,1)": the name ends at the colon.
    if (char *colon = std::strchr(entry->function_name, ':')) *colon = '\0';
    *pfnname = entry->function_name;
  }
  return true;
}

}  // namespace

jorb_boolean _jorb_stab_section_find_nearest_line(jorb *ajorb, asymbol **symbols, asection *section,
                                                  jorb_vma offset, jorb_boolean *pfound,
                                                  const char **pfilename, const char **pfnname,
                                                  unsigned int *pline, void **pinfo) {
  try {
    return find_line(ajorb, symbols, section, offset, pfound, pfilename, pfnname, pline, pinfo);
  } catch (const std::bad_alloc &) {
    jorb_set_error(jorb_error_no_memory);
    return false;
  }
}
