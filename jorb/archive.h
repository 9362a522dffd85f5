// Archives of object files: "!<arch>" files of 60-byte member headers, with
// an optional symbol map and long-name table.  An archive is read through one
// handle whose members open as handles of their own, found by position or
// through the symbol map, and is written from a chain of member handles.
#pragma once

#include "jorb/jorb.h"

#include <cstdint>
#include <functional>

struct stat;

inline constexpr char ARMAG[] = "!<arch>\n";
inline constexpr char ARMAGB[] = "!<bout>\n";
inline constexpr unsigned int SARMAG = 8;
inline constexpr char ARFMAG[] = "`\n";

// A member header as it stands in the file: text fields padded with blanks.
struct ar_hdr {
  char ar_name[16];
  char ar_date[12];
  char ar_uid[6];
  char ar_gid[6];
  char ar_mode[8];
  char ar_size[10];
  char ar_fmag[2];
};
static_assert(sizeof(ar_hdr) == 60);

using symindex = unsigned long;
inline constexpr symindex JORB_NO_MORE_SYMBOLS = ~static_cast<symindex>(0);

// A symbol-map entry read from an archive.
struct carsym {
  const char *name;
  file_ptr file_offset;  // header position of the defining member
};

// A symbol-map entry being written.
struct orl {
  char **name;
  union {
    jorb *ajorb;
  } u;
  int namidx;  // offset of the name in the map's string area
};

// A member handle's private record.
struct areltdata {
  char *arch_header;         // copy of the raw 60-byte header
  jorb_size_type parsed_size;  // size of the member's data
  char *filename;
  // Where the member's header and data start in its archive; the data may
  // begin after a name stored behind the header.
  file_ptr header_pos;
  file_ptr data_pos;
};

// An opened member, kept by its archive so that a position always gives the
// same handle.
struct ar_cache {
  file_ptr ptr;
  jorb *arelt;  // NULL once the member was closed
  ar_cache *next;
};

struct ar_cache_index;

// The archive handle's private record.
struct artdata {
  file_ptr first_file_filepos;
  ar_cache *cache;  // in order of opening
  jorb *archive_head;
  carsym *symdefs;
  symindex symdef_count;
  char *extended_names;
  long armap_timestamp;
  file_ptr armap_datepos;
  void *tdata;
  ar_cache *cache_tail;
  ar_cache_index *cache_index;   // member cache by header position
  jorb_size_type extended_names_size;
  jorb_boolean closing;          // the archive is closing its members
};

inline artdata *jorb_ardata(jorb *ajorb) { return static_cast<artdata *>(ajorb->tdata); }
inline areltdata *arch_eltdata(jorb *member) { return static_cast<areltdata *>(member->arelt_data); }
inline ar_hdr *arch_hdr(jorb *member) {
  return reinterpret_cast<ar_hdr *>(arch_eltdata(member)->arch_header);
}
inline jorb_size_type arelt_size(jorb *member) { return arch_eltdata(member)->parsed_size; }
inline jorb_boolean jorb_has_map(const jorb *ajorb) { return ajorb->has_armap; }

// Recognising, creating and walking archives.
const jorb_target *jorb_generic_archive_p(jorb *ajorb);
jorb_boolean _jorb_generic_mkarchive(jorb *ajorb);
jorb *jorb_openr_next_archived_file(jorb *archive, jorb *previous);
jorb *jorb_generic_openr_next_archived_file(jorb *archive, jorb *previous);
jorb *_jorb_get_elt_at_filepos(jorb *archive, file_ptr filepos);
// Calls VISIT with each member's header in turn, as the chain of members
// would give them but without a handle for any: true at the end of the
// archive, false with the error for a header that cannot be read or a
// member whose data runs past the end of the file.
jorb_boolean jorb_walk_member_headers(jorb *archive, const std::function<void(const areltdata &)> &visit);
// Whether ARCHIVE's members are found and described by their headers alone,
// as jorb_walk_member_headers walks them (an archive of another kind is not).
jorb_boolean jorb_archive_walks_headers(const jorb *archive);
jorb *_jorb_generic_get_elt_at_index(jorb *archive, unsigned long index);
symindex jorb_get_next_mapent(jorb *archive, symindex previous, carsym **entry);
void *_jorb_generic_read_ar_hdr(jorb *ajorb);
void *_jorb_generic_read_ar_hdr_mag(jorb *ajorb, const char *mag);
jorb *_jorb_create_empty_archive_element_shell(jorb *archive);
jorb *_jorb_look_for_jorb_in_cache(jorb *archive, file_ptr filepos);
jorb_boolean _jorb_add_jorb_to_archive_cache(jorb *archive, file_ptr filepos, jorb *member);
jorb_boolean jorb_set_archive_head(jorb *output, jorb *first);
// The whole of MEMBER's data where it lies in its archive's mapping, or
// NULL when the archive is not mapped or the data is not all there (the
// library's error then says which).
const jorb_byte *jorb_view_member(jorb *member);
// The same for the member whose header ARED is, found by walking ARCHIVE's
// headers, without a handle for it; NULL also for a member of no bytes.
const jorb_byte *jorb_view_member_data(jorb *archive, const areltdata &ared);

// Symbol maps and long-name tables as read.
jorb_boolean jorb_slurp_armap(jorb *ajorb);
jorb_boolean jorb_slurp_bsd_armap_f2(jorb *ajorb);
jorb_boolean jorb_elf64_archive_read_armap(jorb *ajorb);
jorb_boolean _jorb_slurp_extended_name_table(jorb *ajorb);

// Member names and headers as written.
jorb_boolean _jorb_archive_bsd_construct_extended_name_table(jorb *ajorb, char **tabloc,
                                                             jorb_size_type *tablen,
                                                             const char **name);
jorb_boolean _jorb_archive_coff_construct_extended_name_table(jorb *ajorb, char **tabloc,
                                                              jorb_size_type *tablen,
                                                              const char **name);
void jorb_dont_truncate_arname(jorb *ajorb, const char *pathname, char *arhdr);
void jorb_zunt_truncate_arname(jorb *ajorb, const char *pathname, char *arhdr);
areltdata *jorb_ar_hdr_from_filesystem(jorb *ajorb, const char *filename, jorb *member);
ar_hdr *jorb_special_undocumented_glue(jorb *ajorb, const char *filename);
int jorb_generic_stat_arch_elt(jorb *member, struct stat *buf);
// The date, owner, mode and size a member header ARED holds, as
// jorb_generic_stat_arch_elt gives them; -1 for a field that holds no number.
int jorb_stat_member_header(const areltdata &ared, struct stat *buf);
int jorb_stat_arch_elt(jorb *member, struct stat *buf);

// Writing.
jorb_boolean _jorb_write_archive_contents(jorb *archive);
jorb_boolean _jorb_compute_and_write_armap(jorb *archive, unsigned int elength);
jorb_boolean bsd_write_armap(jorb *archive, unsigned int elength, orl *map, unsigned int orl_count,
                             int stridx);
jorb_boolean coff_write_armap(jorb *archive, unsigned int elength, orl *map,
                              unsigned int orl_count, int stridx);
jorb_boolean jorb_elf64_archive_write_armap(jorb *archive, unsigned int elength, orl *map,
                                            unsigned int orl_count, int stridx);
jorb_boolean _jorb_archive_bsd_update_armap_timestamp(jorb *archive);

// The archive slots of a vector that reads and writes archives with a COFF
// ("/") symbol map, a "//" long-name table and names kept whole, as the ELF
// vectors do.  A back end calls it while building its vector.
constexpr void jorb_set_coff_archive_slots(jorb_target &t) {
  t._jorb_check_format[jorb_archive] = jorb_generic_archive_p;
  t._jorb_set_format[jorb_archive] = _jorb_generic_mkarchive;
  t._jorb_write_contents[jorb_archive] = _jorb_write_archive_contents;
  t._jorb_slurp_armap = jorb_slurp_armap;
  t._jorb_slurp_extended_name_table = _jorb_slurp_extended_name_table;
  t._jorb_construct_extended_name_table = _jorb_archive_coff_construct_extended_name_table;
  t._jorb_truncate_arname = jorb_dont_truncate_arname;
  t.write_armap = coff_write_armap;
  t._jorb_read_ar_hdr_fn = _jorb_generic_read_ar_hdr;
  t.openr_next_archived_file = jorb_generic_openr_next_archived_file;
  t._jorb_get_elt_at_index = _jorb_generic_get_elt_at_index;
  t._jorb_stat_arch_elt = jorb_generic_stat_arch_elt;
  t._jorb_update_armap_timestamp = jorb_true;
}

// The same with a 64-bit ("/SYM64/") symbol map, for 64-bit vectors that
// want one.
constexpr void jorb_set_elf64_archive_slots(jorb_target &t) {
  jorb_set_coff_archive_slots(t);
  t._jorb_slurp_armap = jorb_elf64_archive_read_armap;
  t.write_armap = jorb_elf64_archive_write_armap;
}
