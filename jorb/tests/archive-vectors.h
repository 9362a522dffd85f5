// Vectors for the archive tests: the small test object format with the
// archive slots of the ELF vectors (a "/" map and a "//" name table), the
// same in the BSD style ("__.SYMDEF" and "ARFILENAMES/", big-endian), and
// the generic little-endian ELF vector with archives, for LLVM's files.
// Also builders of archive bytes for damaged and unusual archives.
#pragma once

#include "format-support.h"
#include "jorb/archive.h"
#include "jorb/elf/elf.h"
#include "test-vectors.h"

#include <cstdio>
#include <string>
#include <vector>

namespace ar_test {

inline const jorb_target coff_ar_vec = [] {
  jorb_target t = jorb_test::make_vector("test-ar", JORB_ENDIAN_LITTLE, jorb_test::tobj_object_p);
  jorb_set_coff_archive_slots(t);
  t.ar_pad_char = '/';
  t.ar_max_namelen = 15;
  return t;
}();

inline const jorb_target bsd_ar_vec = [] {
  jorb_target t = jorb_test::make_vector("test-bsd-ar", JORB_ENDIAN_BIG, jorb_test::tobj_object_p);
  jorb_set_coff_archive_slots(t);
  t._jorb_construct_extended_name_table = _jorb_archive_bsd_construct_extended_name_table;
  t._jorb_truncate_arname = jorb_zunt_truncate_arname;
  t.write_armap = bsd_write_armap;
  t._jorb_update_armap_timestamp = _jorb_archive_bsd_update_armap_timestamp;
  return t;
}();

inline const jorb_target elf_ar_vec = [] {
  jorb_target t = jorb_elf32_little_generic_vec;
  t.name = "elf32-little-ar";
  jorb_set_coff_archive_slots(t);
  return t;
}();

inline const jorb_target *const coff_vectors[] = {&coff_ar_vec, nullptr};
inline const jorb_target *const bsd_vectors[] = {&bsd_ar_vec, nullptr};
inline const jorb_target *const elf_vectors[] = {&elf_ar_vec, nullptr};

// A 60-byte member header.
inline std::string header(const std::string &name, unsigned long long size, const char *date = "0",
                          const char *mode = "644") {
  char buf[61];
  std::snprintf(buf, sizeof buf, "%-16.16s%-12.12s%-6.6s%-6.6s%-8.8s%-10llu`\n", name.c_str(), date, "0", "0",
                mode, size);
  return std::string(buf, 60);
}

// A member: its header, its data and the pad to an even position.
inline std::string member(const std::string &name, const std::string &data) {
  std::string m = header(name, data.size()) + data;
  if (data.size() % 2) m += '\n';
  return m;
}

inline std::string be32(unsigned long v) {
  std::string s(4, '\0');
  for (int i = 3; i >= 0; i--, v >>= 8) s[i] = static_cast<char>(v & 0xff);
  return s;
}

// A test object with one section and global symbols NAMES.
inline std::string object_with(const std::vector<std::string> &names, std::size_t data_size = 5, bool big = false) {
  std::vector<jorb_test::Symbol> syms;
  for (const std::string &n : names) syms.push_back({n, 0, 0, SYM_GLOBAL});
  std::vector<jorb_byte> img =
      jorb_test::build_image(big, {{".text", SEC_HAS_CONTENTS | SEC_LOAD | SEC_ALLOC, 0,
                                      std::vector<jorb_byte>(data_size, 0x5a)}},
                             syms);
  return std::string(img.begin(), img.end());
}

// The bytes of a member handle's data.
inline std::string member_bytes(jorb *m) {
  std::string out(static_cast<std::size_t>(arelt_size(m)), '\0');
  if (jorb_seek(m, 0, SEEK_SET) != 0 || jorb_bread(out.data(), out.size(), m) != out.size()) return "<unreadable>";
  return out;
}

inline std::vector<std::string> member_names(jorb *archive) {
  std::vector<std::string> names;
  for (jorb *m = jorb_openr_next_archived_file(archive, nullptr); m != nullptr;
       m = jorb_openr_next_archived_file(archive, m))
    names.push_back(m->filename);
  return names;
}

// Map entries as "name@member".
inline std::vector<std::string> map_of(jorb *archive) {
  std::vector<std::string> out;
  carsym *entry;
  for (symindex i = jorb_get_next_mapent(archive, JORB_NO_MORE_SYMBOLS, &entry); i != JORB_NO_MORE_SYMBOLS;
       i = jorb_get_next_mapent(archive, i, &entry)) {
    jorb *m = _jorb_generic_get_elt_at_index(archive, i);
    out.push_back(std::string(entry->name) + "@" + (m ? m->filename : "?"));
  }
  return out;
}

// An archive in memory, recognised; NULL with the error left set.
inline jorb *archive_in_memory(const std::string &bytes, const char *target = nullptr) {
  jorb *j = fmt_test::memory_input(bytes, "lib.a", target);
  if (j == nullptr) return nullptr;
  if (!jorb_check_format(j, jorb_archive)) {
    jorb_error_type e = jorb_get_error();
    jorb_close(j);
    jorb_set_error(e);
    return nullptr;
  }
  return j;
}

}  // namespace ar_test
