// Archives: recognising "!<arch>" files, their symbol maps and long-name
// tables, opening members (each position gives one handle while it stays
// open), and writing an archive from a chain of member handles.
//
// Every count, offset and length read from an archive is checked against
// what the file holds before it is used, and every header field written is
// checked against its column: a value that does not fit is an error.
#include "jorb/archive.h"
#include "jorb/libjorb.h"
#include "jorb/position-index.h"
#include "libtesk/objalloc.h"

#include "platform/platform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>

struct ar_cache_index {
  jorb_index::Index ix;
};

namespace {

constexpr std::size_t HDR = sizeof(ar_hdr);
constexpr file_ptr ARMAP_TIME_OFFSET = 60;
// Members are copied into a new archive in pieces of this size.
constexpr jorb_size_type COPY_PIECE = 1 << 16;
constexpr unsigned int INITIAL_MAP_ENTRIES = 1024;
// Members up to this size are read whole for the symbol map.
constexpr jorb_size_type MAX_MEMBER_COPY = jorb_size_type{1} << 24;

unsigned int max_name_length(const jorb *ajorb) {
  unsigned int n = ajorb->xvec->ar_max_namelen;
  return n > sizeof(ar_hdr::ar_name) ? sizeof(ar_hdr::ar_name) : n;
}

jorb_boolean fail_with(jorb_error_type e) {
  jorb_set_error(e);
  return false;
}

// A read that came up short is a malformed archive, unless the system said why.
void note_short_read() {
  if (jorb_get_error() != jorb_error_system_call) jorb_set_error(jorb_error_malformed_archive);
}

// A decimal (or octal) number filling the start of a fixed-width field:
// optional blanks, at least one digit, then only blanks or NULs.
bool parse_field(const char *field, std::size_t width, unsigned base, std::uint64_t &out) {
  std::size_t i = 0;
  while (i < width && field[i] == ' ') i++;
  std::uint64_t v = 0;
  std::size_t digits = 0;
  for (; i < width; i++, digits++) {
    unsigned d;
    unsigned char c = static_cast<unsigned char>(field[i]);
    if (c >= '0' && c <= '9')
      d = c - '0';
    else
      break;
    if (d >= base) return false;
    if (v > (UINT64_MAX - d) / base) return false;
    v = v * base + d;
  }
  if (digits == 0) return false;
  for (; i < width; i++)
    if (field[i] != ' ' && field[i] != '\0') return false;
  out = v;
  return true;
}

// Writes TEXT into a blank-padded header field; false when it does not fit.
bool put_text(char *field, std::size_t width, const char *text) {
  std::size_t len = std::strlen(text);
  if (len > width) return false;
  std::memcpy(field, text, len);
  return true;
}

// VALUE in decimal, or in octal (as an unsigned number) for a mode: a
// header is made for each of thousands of members.
enum class radix { decimal, octal };

bool put_number(char *field, std::size_t width, radix base, long long value) {
  char text[32];
  const auto made = base == radix::octal
                        ? std::to_chars(text, text + sizeof text - 1, static_cast<unsigned long long>(value), 8)
                        : std::to_chars(text, text + sizeof text - 1, value);
  *made.ptr = '\0';
  return put_text(field, width, text);
}

void blank_header(ar_hdr *hdr) {
  std::memset(hdr, ' ', HDR);
  std::memcpy(hdr->ar_fmag, ARFMAG, 2);
}

// The name a member is stored under: the file name without its directories.
const char *normalize(const char *file) {
  if (file == nullptr) return "";
  std::string_view tail = platform::path_tail(file);
  return file + (std::strlen(file) - tail.size());
}

// Reads SIZE bytes of the current member into the handle's memory with a
// NUL after them, so strings inside can always be ended.
char *read_member_data(jorb *ajorb, jorb_size_type size) {
  file_ptr here = jorb_tell(ajorb);
  if (here < 0 || !_jorb_region_in_file(ajorb, here, size)) {
    note_short_read();
    return nullptr;
  }
  auto total = jorb_checked_add<jorb_size_type>(size, 1);
  if (!total) {
    jorb_set_error(jorb_error_no_memory);
    return nullptr;
  }
  auto *data = static_cast<char *>(jorb_alloc(ajorb, *total));
  if (data == nullptr) return nullptr;
  if (jorb_bread(data, size, ajorb) != size) {
    note_short_read();
    jorb_release(ajorb, data);
    return nullptr;
  }
  data[size] = '\0';
  return data;
}

// The header and whole data of the special member at the current position.
char *read_special_member(jorb *ajorb, jorb_size_type &size) {
  auto *hdr = static_cast<areltdata *>(_jorb_generic_read_ar_hdr(ajorb));
  if (hdr == nullptr) return nullptr;
  size = hdr->parsed_size;
  return read_member_data(ajorb, size);
}

// After a symbol map: members start at the next even position.
bool finish_map(jorb *ajorb, carsym *symdefs, symindex count) {
  artdata *ard = jorb_ardata(ajorb);
  ard->symdefs = symdefs;
  ard->symdef_count = count;
  file_ptr here = jorb_tell(ajorb);
  if (here < 0) return false;
  ard->first_file_filepos = here + (here % 2);
  ajorb->has_armap = true;
  return true;
}

jorb_vma h_get32(jorb *ajorb, const void *p) { return ajorb->xvec->jorb_h_getx32(p); }
jorb_vma h_get16(jorb *ajorb, const void *p) { return ajorb->xvec->jorb_h_getx16(p); }

[[maybe_unused]] std::uint64_t get_big(const jorb_byte *p, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; i++) v = (v << 8) | p[i];
  return v;
}

void put_big(std::uint64_t v, jorb_byte *p, int n) {
  for (int i = n - 1; i >= 0; i--, v >>= 8) p[i] = static_cast<jorb_byte>(v);
}

// "__.SYMDEF": a 4-byte size of the entry area, 8-byte entries (string
// offset, member position) and a 4-byte size before the strings.
bool do_slurp_bsd_armap(jorb *ajorb) {
  jorb_size_type parsed;
  char *raw = read_special_member(ajorb, parsed);
  if (raw == nullptr) return false;
  auto *bytes = reinterpret_cast<jorb_byte *>(raw);
  if (parsed < 4) return fail_with(jorb_error_wrong_format);
  // Written in the target's byte order, or by some writers always
  // little-endian: a size that does not fit in the target's order is read
  // in the other.
  jorb_vma (*get32)(const void *) = ajorb->xvec->jorb_h_getx32;
  std::uint64_t count = get32(bytes) / 8;
  if (4 + count * 8 > parsed) {
    get32 = get32 == jorb_getl32 ? jorb_getb32 : jorb_getl32;
    count = get32(bytes) / 8;
  }
  if (4 + count * 8 > parsed) return fail_with(jorb_error_wrong_format);
  std::uint64_t strings_at = 4 + count * 8 + 4;
  std::uint64_t string_size = parsed > strings_at ? parsed - strings_at : 0;
  const char *stringbase = raw + (parsed > strings_at ? strings_at : parsed);

  auto *symdefs = static_cast<carsym *>(jorb_zalloc(ajorb, count * sizeof(carsym) + 1));
  if (symdefs == nullptr) return false;
  const jorb_byte *rbase = bytes + 4;
  for (std::uint64_t i = 0; i < count; i++, rbase += 8) {
    std::uint64_t name_off = get32(rbase);
    if (name_off >= string_size) return fail_with(jorb_error_malformed_archive);
    symdefs[i].name = stringbase + name_off;
    symdefs[i].file_offset = static_cast<file_ptr>(get32(rbase + 4));
  }
  return finish_map(ajorb, symdefs, count);
}

// The names of a COFF-style map: COUNT NUL-terminated strings filling the
// area; a map whose names run out before COUNT is malformed.
bool take_names(carsym *symdefs, std::uint64_t count, const char *strings, std::uint64_t size) {
  std::uint64_t at = 0;
  for (std::uint64_t i = 0; i < count; i++) {
    if (at >= size) return fail_with(jorb_error_malformed_archive);
    symdefs[i].name = strings + at;
    at += std::strlen(strings + at) + 1;
  }
  return true;
}

// A second "/" member right after the map (as some writers emit) is skipped.
bool skip_second_map(jorb *ajorb) {
  artdata *ard = jorb_ardata(ajorb);
  if (jorb_seek(ajorb, ard->first_file_filepos, SEEK_SET) != 0) return true;
  auto *tmp = static_cast<areltdata *>(_jorb_generic_read_ar_hdr(ajorb));
  if (tmp == nullptr) return true;
  if (tmp->arch_header[0] == '/' && tmp->arch_header[1] == ' ') {
    auto skip = jorb_checked_add<std::uint64_t>(tmp->parsed_size, HDR + 1);
    auto next = skip ? jorb_checked_add<file_ptr>(ard->first_file_filepos,
                                                  static_cast<file_ptr>(*skip & ~std::uint64_t{1}))
                     : std::nullopt;
    if (!skip || *skip > static_cast<std::uint64_t>(INT64_MAX) || !next)
      return fail_with(jorb_error_malformed_archive);
    ard->first_file_filepos = *next;
  }
  jorb_release(ajorb, tmp);
  return true;
}

// "/": a 4-byte big-endian count, that many 4-byte big-endian member
// positions, then the names.
bool do_slurp_coff_armap(jorb *ajorb) {
  jorb_size_type parsed;
  char *raw = read_special_member(ajorb, parsed);
  if (raw == nullptr) return false;
  if (parsed < 4) return fail_with(jorb_error_malformed_archive);
  auto *bytes = reinterpret_cast<jorb_byte *>(raw);

  bool little = false;
  std::uint64_t count = jorb_getb32(bytes);
  auto string_size_of = [&](std::uint64_t n) {
    return static_cast<std::int64_t>(parsed) - static_cast<std::int64_t>(4 * n) - 4;
  };
  std::int64_t string_size = string_size_of(count);
  // One old writer put the map in little-endian order.
  if ((string_size > 0xfffff || string_size < 0) && jorb_get_arch(ajorb) == jorb_arch_i960 &&
      jorb_get_flavour(ajorb) == jorb_target_coff_flavour) {
    little = true;
    count = jorb_getl32(bytes);
    string_size = string_size_of(count);
  }
  if (string_size < 0) return fail_with(jorb_error_malformed_archive);

  auto *symdefs = static_cast<carsym *>(jorb_zalloc(ajorb, count * sizeof(carsym) + 1));
  if (symdefs == nullptr) return false;
  for (std::uint64_t i = 0; i < count; i++) {
    const jorb_byte *p = bytes + 4 + 4 * i;
    symdefs[i].file_offset = static_cast<file_ptr>(little ? jorb_getl32(p) : jorb_getb32(p));
  }
  if (!take_names(symdefs, count, raw + 4 + 4 * count, static_cast<std::uint64_t>(string_size)))
    return false;
  if (!finish_map(ajorb, symdefs, count)) return false;
  return skip_second_map(ajorb);
}

// "/SYM64/": as "/" with 8-byte count and positions.
bool do_slurp_sym64_armap(jorb *ajorb) {
#if JORB_ARCH_SIZE == 32
  (void)ajorb;
  return fail_with(jorb_error_wrong_format);
#else
  jorb_size_type parsed;
  char *raw = read_special_member(ajorb, parsed);
  if (raw == nullptr) return false;
  if (parsed < 8) return fail_with(jorb_error_malformed_archive);
  auto *bytes = reinterpret_cast<jorb_byte *>(raw);
  std::uint64_t count = get_big(bytes, 8);
  if (count > (parsed - 8) / 8) return fail_with(jorb_error_malformed_archive);
  std::uint64_t string_size = parsed - 8 - 8 * count;
  auto *symdefs = static_cast<carsym *>(jorb_zalloc(ajorb, count * sizeof(carsym) + 1));
  if (symdefs == nullptr) return false;
  for (std::uint64_t i = 0; i < count; i++) {
    std::uint64_t pos = get_big(bytes + 8 + 8 * i, 8);
    if (pos > static_cast<std::uint64_t>(INT64_MAX)) return fail_with(jorb_error_malformed_archive);
    symdefs[i].file_offset = static_cast<file_ptr>(pos);
  }
  if (!take_names(symdefs, count, raw + 8 + 8 * count, string_size)) return false;
  return finish_map(ajorb, symdefs, count);
#endif
}

// Reads the name of the next member without moving; 0 when the archive
// ends there, -1 when it ends inside the name.
int peek_name(jorb *ajorb, char (&nextname)[16]) {
  jorb_size_type got = jorb_bread(nextname, 16, ajorb);
  if (got == 0) return 0;
  if (got != 16) return -1;
  if (jorb_seek(ajorb, -16, SEEK_CUR) != 0) return -1;
  return 1;
}

bool name_is(const char (&name)[16], const char *what) { return std::memcmp(name, what, 16) == 0; }

// Whether the next member is a "__.SYMDEF" map whose name is stored after
// its header ("#1/N"), as BSD-style writers store every name; the position
// is left where it was.
bool next_is_bsd_named_map(jorb *ajorb, const char (&nextname)[16]) {
  if (std::memcmp(nextname, "#1/", 3) != 0) return false;
  std::uint64_t len;
  if (!parse_field(nextname + 3, sizeof nextname - 3, 10, len) || len < 9 || len > 32) return false;
  const file_ptr here = jorb_tell(ajorb);
  char name[HDR + 32];
  const auto want = static_cast<jorb_size_type>(HDR + len);
  const bool got = here >= 0 && jorb_bread(name, want, ajorb) == want;
  if (here < 0 || jorb_seek(ajorb, here, SEEK_SET) != 0 || !got) return false;
  // The name is padded with NULs to its stored length.
  const std::string_view stored(name + HDR, static_cast<std::size_t>(len));
  const std::string_view real = stored.substr(0, stored.find('\0'));
  return real == "__.SYMDEF" || real == "__.SYMDEF SORTED";
}

ar_cache_index *cache_index_of(jorb *archive) {
  artdata *ard = jorb_ardata(archive);
  if (ard->cache_index == nullptr)
    ard->cache_index = static_cast<ar_cache_index *>(jorb_zalloc(archive, sizeof(ar_cache_index)));
  return ard->cache_index;
}

// Turns an in-memory archive's member into a handle on its own copy of the
// bytes, since it has no stream to share with the archive.
bool give_member_memory(jorb *archive, jorb *member, const areltdata *ared) {
  auto *abim = static_cast<jorb_in_memory *>(archive->iostream);
  jorb_size_type size = 0;
  if (ared->data_pos >= 0 && static_cast<jorb_vma>(ared->data_pos) < abim->size) {
    size = abim->size - static_cast<jorb_vma>(ared->data_pos);
    if (size > ared->parsed_size) size = ared->parsed_size;
  }
  auto *bim = static_cast<jorb_in_memory *>(jorb_malloc(sizeof(jorb_in_memory)));
  if (bim == nullptr) return false;
  bim->size = size;
  bim->buffer = static_cast<jorb_byte *>(jorb_malloc(size == 0 ? 1 : size));
  if (bim->buffer == nullptr) {
    std::free(bim);
    return false;
  }
  if (size != 0) std::memcpy(bim->buffer, abim->buffer + ared->data_pos, static_cast<std::size_t>(size));
  member->iostream = bim;
  member->flags |= JORB_IN_MEMORY;
  member->origin = 0;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Member headers

void *_jorb_generic_read_ar_hdr(jorb *ajorb) { return _jorb_generic_read_ar_hdr_mag(ajorb, nullptr); }

void *_jorb_generic_read_ar_hdr_mag(jorb *ajorb, const char *mag) {
  file_ptr header_pos = jorb_tell(ajorb);
  ar_hdr hdr;
  if (jorb_bread(&hdr, HDR, ajorb) != HDR) {
    if (jorb_get_error() != jorb_error_system_call)
      jorb_set_error(jorb_error_no_more_archived_files);
    return nullptr;
  }
  std::uint64_t size;
  if ((std::memcmp(hdr.ar_fmag, ARFMAG, 2) != 0 &&
       (mag == nullptr || std::memcmp(hdr.ar_fmag, mag, 2) != 0)) ||
      !parse_field(hdr.ar_size, sizeof hdr.ar_size, 10, size) ||
      size > static_cast<std::uint64_t>(static_cast<jorb_size_type>(~jorb_size_type{0}))) {
    jorb_set_error(jorb_error_malformed_archive);
    return nullptr;
  }
  jorb_size_type parsed_size = static_cast<jorb_size_type>(size);

  artdata *ard = jorb_ardata(ajorb);
  const unsigned int maxlen = max_name_length(ajorb);
  const char *name = nullptr;
  std::size_t namelen = 0;
  std::size_t extra = 0;  // bytes of name stored after the header
  bool read_name = false;

  if ((hdr.ar_name[0] == '/' ||
       (hdr.ar_name[0] == ' ' && std::memchr(hdr.ar_name, '/', maxlen) == nullptr)) &&
      ard != nullptr && ard->extended_names != nullptr) {
    std::uint64_t index;
    if (!parse_field(hdr.ar_name + 1, sizeof hdr.ar_name - 1, 10, index) ||
        index >= ard->extended_names_size) {
      jorb_set_error(jorb_error_malformed_archive);
      return nullptr;
    }
    name = ard->extended_names + index;
    namelen = std::strlen(name);
  } else if (std::memcmp(hdr.ar_name, "#1/", 3) == 0 && std::isdigit(static_cast<unsigned char>(hdr.ar_name[3]))) {
    // The name follows the header and counts in the member's size.
    std::uint64_t len;
    if (!parse_field(hdr.ar_name + 3, sizeof hdr.ar_name - 3, 10, len) || len > parsed_size ||
        !_jorb_region_in_file(ajorb, header_pos + static_cast<file_ptr>(HDR), len)) {
      jorb_set_error(jorb_error_malformed_archive);
      return nullptr;
    }
    extra = static_cast<std::size_t>(len);
    parsed_size -= static_cast<jorb_size_type>(len);
    read_name = true;
  } else {
    const void *e = std::memchr(hdr.ar_name, '\0', maxlen);
    if (e == nullptr) {
      e = std::memchr(hdr.ar_name, '/', maxlen);
      if (e == nullptr) e = std::memchr(hdr.ar_name, ' ', maxlen);
    }
    namelen = e ? static_cast<const char *>(e) - hdr.ar_name : maxlen;
    name = hdr.ar_name;
  }

  std::size_t name_room = read_name ? extra : namelen;
  auto *ared = static_cast<areltdata *>(jorb_zalloc(ajorb, sizeof(areltdata) + HDR + name_room + 1));
  if (ared == nullptr) return nullptr;
  ared->arch_header = reinterpret_cast<char *>(ared + 1);
  std::memcpy(ared->arch_header, &hdr, HDR);
  ared->filename = ared->arch_header + HDR;
  if (read_name) {
    if (jorb_bread(ared->filename, extra, ajorb) != extra) {
      note_short_read();
      jorb_release(ajorb, ared);
      return nullptr;
    }
    ared->filename[extra] = '\0';  // names are padded with NULs; the first ends them
  } else {
    std::memcpy(ared->filename, name, namelen);
    ared->filename[namelen] = '\0';
  }
  ared->parsed_size = parsed_size;
  ared->header_pos = header_pos;
  ared->data_pos = header_pos + static_cast<file_ptr>(HDR + extra);
  return ared;
}

// ---------------------------------------------------------------------------
// Recognition

const jorb_target *jorb_generic_archive_p(jorb *ajorb) {
  char armag[SARMAG];
  if (jorb_bread(armag, SARMAG, ajorb) != SARMAG) {
    if (jorb_get_error() != jorb_error_system_call) jorb_set_error(jorb_error_wrong_format);
    return nullptr;
  }
  if (std::memcmp(armag, ARMAG, SARMAG) != 0 && std::memcmp(armag, ARMAGB, SARMAG) != 0) {
    jorb_set_error(jorb_error_wrong_format);
    return nullptr;
  }

  // A vector that gives up leaves the handle as the vectors tried before it
  // left it: one of them may have taken the archive, map and all.
  void *tdata_hold = ajorb->tdata;
  const jorb_boolean armap_hold = ajorb->has_armap;
  auto *ard = static_cast<artdata *>(jorb_zalloc(ajorb, sizeof(artdata)));
  if (ard == nullptr) return nullptr;
  ajorb->tdata = ard;
  ard->first_file_filepos = SARMAG;
  auto give_up = [&](jorb_error_type e) -> const jorb_target * {
    jorb_set_error(e);
    ajorb->has_armap = armap_hold;
    jorb_release(ajorb, ard);
    ajorb->tdata = tdata_hold;
    return nullptr;
  };

  if (!ajorb->xvec->_jorb_slurp_armap(ajorb) || !ajorb->xvec->_jorb_slurp_extended_name_table(ajorb))
    return give_up(jorb_get_error() == jorb_error_system_call ? jorb_error_system_call
                                                               : jorb_error_wrong_format);

  if (ajorb->has_armap) {
    // A map says the members are objects; when the first one is an object
    // of another format, so is the archive.  A first member that is no
    // object at all is let through.
    jorb *first = ajorb->xvec->openr_next_archived_file(ajorb, nullptr);
    if (first != nullptr) {
      first->target_defaulted = false;
      bool foreign = jorb_check_format(first, jorb_object) && first->xvec != ajorb->xvec;
      // The test handle goes: nobody else holds it, and a handle left in
      // the cache of a failed test would never be closed.
      if (!jorb_close(first)) jorb_close_all_done(first);
      ard->cache = ard->cache_tail = nullptr;
      ard->cache_index = nullptr;
      if (foreign) return give_up(jorb_error_wrong_object_format);
    }
  }
  return ajorb->xvec;
}

jorb_boolean _jorb_generic_mkarchive(jorb *ajorb) {
  auto *ard = static_cast<artdata *>(jorb_zalloc(ajorb, sizeof(artdata)));
  if (ard == nullptr) return false;
  ajorb->tdata = ard;
  return true;
}

// ---------------------------------------------------------------------------
// Symbol maps and long names as read

jorb_boolean jorb_slurp_armap(jorb *ajorb) {
  char nextname[16];
  ajorb->has_armap = false;
  int got = peek_name(ajorb, nextname);
  if (got <= 0) return got == 0;
  if (name_is(nextname, "__.SYMDEF       ") || name_is(nextname, "__.SYMDEF/      ") ||
      next_is_bsd_named_map(ajorb, nextname))
    return do_slurp_bsd_armap(ajorb);
  if (name_is(nextname, "/               ")) return do_slurp_coff_armap(ajorb);
  if (name_is(nextname, "/SYM64/         ")) return do_slurp_sym64_armap(ajorb);
  return true;
}

jorb_boolean jorb_elf64_archive_read_armap(jorb *ajorb) { return jorb_slurp_armap(ajorb); }

jorb_boolean jorb_slurp_bsd_armap_f2(jorb *ajorb) {
  char nextname[16];
  ajorb->has_armap = false;
  int got = peek_name(ajorb, nextname);
  if (got <= 0) return got == 0;
  if (name_is(nextname, "__.SYMDEF       ") || name_is(nextname, "__.SYMDEF/      ") ||
      next_is_bsd_named_map(ajorb, nextname))
    return do_slurp_bsd_armap(ajorb);
  if (!name_is(nextname, "/               ")) return true;

  // A 16-bit count, a 32-bit string-area size, the strings, then 8-byte
  // entries (string offset, member position).
  jorb_size_type parsed;
  char *raw = read_special_member(ajorb, parsed);
  if (raw == nullptr) return false;
  auto *bytes = reinterpret_cast<jorb_byte *>(raw);
  if (parsed < 6) return fail_with(jorb_error_wrong_format);
  std::uint64_t count = h_get16(ajorb, bytes);
  std::uint64_t string_size = h_get32(ajorb, bytes + 2);
  if (2 + count * 8 > parsed || 6 + string_size + count * 8 > parsed)
    return fail_with(jorb_error_wrong_format);
  const char *stringbase = raw + 6;
  const jorb_byte *rbase = bytes + 6 + string_size;
  auto *symdefs = static_cast<carsym *>(jorb_zalloc(ajorb, count * sizeof(carsym) + 1));
  if (symdefs == nullptr) return false;
  for (std::uint64_t i = 0; i < count; i++, rbase += 8) {
    std::uint64_t name_off = h_get32(ajorb, rbase);
    // The last name may end only with the NUL put after the data.
    if (name_off >= string_size) return fail_with(jorb_error_malformed_archive);
    symdefs[i].name = stringbase + name_off;
    symdefs[i].file_offset = static_cast<file_ptr>(h_get32(ajorb, rbase + 4));
  }
  return finish_map(ajorb, symdefs, count);
}

jorb_boolean _jorb_slurp_extended_name_table(jorb *ajorb) {
  artdata *ard = jorb_ardata(ajorb);
  if (jorb_seek(ajorb, ard->first_file_filepos, SEEK_SET) != 0) return false;
  char nextname[16];
  int got = peek_name(ajorb, nextname);
  if (got < 0) return jorb_get_error() == jorb_error_system_call ? false : true;
  if (got == 0 || (!name_is(nextname, "ARFILENAMES/    ") && !name_is(nextname, "//              "))) {
    ard->extended_names = nullptr;
    return true;
  }
  jorb_size_type size;
  char *names = read_special_member(ajorb, size);
  if (names == nullptr) return false;

  // Names end with a newline, or with "/" and a newline; DOS writers use
  // backslashes for slashes.
  for (jorb_size_type i = 0; i < size; i++) {
    if (names[i] == '\n') {
      if (i > 0 && names[i - 1] == '/')
        names[i - 1] = '\0';
      else
        names[i] = '\0';
    }
    if (names[i] == '\\') names[i] = '/';
  }
  ard->extended_names = names;
  ard->extended_names_size = size;
  file_ptr here = jorb_tell(ajorb);
  if (here < 0) return false;
  ard->first_file_filepos = here + (here % 2);
  return true;
}

// ---------------------------------------------------------------------------
// Members

jorb *_jorb_create_empty_archive_element_shell(jorb *archive) {
  return _jorb_new_jorb_contained_in(archive);
}

jorb *_jorb_look_for_jorb_in_cache(jorb *archive, file_ptr filepos) {
  artdata *ard = jorb_ardata(archive);
  if (ard == nullptr || ard->cache_index == nullptr) return nullptr;
  auto *node = static_cast<ar_cache *>(
      jorb_index::find(ard->cache_index->ix, static_cast<std::uint64_t>(filepos)));
  return node ? node->arelt : nullptr;
}

jorb_boolean _jorb_add_jorb_to_archive_cache(jorb *archive, file_ptr filepos, jorb *member) {
  artdata *ard = jorb_ardata(archive);
  auto *node = static_cast<ar_cache *>(jorb_zalloc(archive, sizeof(ar_cache)));
  ar_cache_index *index = cache_index_of(archive);
  if (node == nullptr || index == nullptr) return false;
  node->ptr = filepos;
  node->arelt = member;
  if (!jorb_index::put(archive, index->ix, static_cast<std::uint64_t>(filepos), node)) return false;
  if (ard->cache_tail != nullptr)
    ard->cache_tail->next = node;
  else
    ard->cache = node;
  ard->cache_tail = node;
  return true;
}

jorb *_jorb_get_elt_at_filepos(jorb *archive, file_ptr filepos) {
  if (jorb *member = _jorb_look_for_jorb_in_cache(archive, filepos)) return member;
  if (filepos < 0) {
    jorb_set_error(jorb_error_malformed_archive);
    return nullptr;
  }
  if (jorb_seek(archive, filepos, SEEK_SET) != 0) return nullptr;
  auto *ared = static_cast<areltdata *>(archive->xvec->_jorb_read_ar_hdr_fn(archive));
  if (ared == nullptr) return nullptr;

  jorb *member = _jorb_create_empty_archive_element_shell(archive);
  if (member == nullptr) return nullptr;
  member->origin = static_cast<ufile_ptr>(ared->data_pos);
  member->arelt_data = ared;
  member->filename = ared->filename;
  if ((archive->flags & JORB_IN_MEMORY) != 0 && !give_member_memory(archive, member, ared)) {
    _jorb_delete_jorb(member);
    return nullptr;
  }
  if (!_jorb_add_jorb_to_archive_cache(archive, filepos, member)) {
    if (!jorb_close(member)) jorb_close_all_done(member);
    return nullptr;
  }
  return member;
}

jorb *jorb_openr_next_archived_file(jorb *archive, jorb *previous) {
  if (archive->format != jorb_archive || archive->direction == write_direction) {
    jorb_set_error(jorb_error_invalid_operation);
    return nullptr;
  }
  return archive->xvec->openr_next_archived_file(archive, previous);
}

jorb_boolean jorb_archive_walks_headers(const jorb *archive) {
  return archive->xvec->openr_next_archived_file == jorb_generic_openr_next_archived_file &&
         archive->xvec->_jorb_stat_arch_elt == jorb_generic_stat_arch_elt;
}

namespace {

// Where the header after the member ARED describes starts, or -1 (with
// the error set) where no position can follow it.
file_ptr position_after(const areltdata *ared) {
  // A name stored after the header can leave the data at an odd position.
  auto end = jorb_checked_add<std::uint64_t>(static_cast<std::uint64_t>(ared->data_pos), ared->parsed_size);
  if (!end || *end >= static_cast<std::uint64_t>(INT64_MAX) ||
      (sizeof(file_ptr) < 8 && *end >= static_cast<std::uint64_t>(INT32_MAX))) {
    jorb_set_error(jorb_error_no_more_archived_files);
    return -1;
  }
  return static_cast<file_ptr>(*end + (*end % 2));
}

}  // namespace

jorb *jorb_generic_openr_next_archived_file(jorb *archive, jorb *previous) {
  artdata *ard = jorb_ardata(archive);
  if (ard == nullptr) {
    jorb_set_error(jorb_error_invalid_operation);
    return nullptr;
  }
  file_ptr filestart;
  if (previous == nullptr) {
    filestart = ard->first_file_filepos;
  } else {
    if (previous->my_archive != archive || previous->arelt_data == nullptr) {
      jorb_set_error(jorb_error_invalid_operation);
      return nullptr;
    }
    filestart = position_after(arch_eltdata(previous));
    if (filestart < 0) return nullptr;
  }
  return _jorb_get_elt_at_filepos(archive, filestart);
}

jorb_boolean jorb_walk_member_headers(jorb *archive, const std::function<void(const areltdata &)> &visit) {
  artdata *ard = jorb_ardata(archive);
  if (ard == nullptr || !jorb_archive_walks_headers(archive)) {
    jorb_set_error(jorb_error_invalid_operation);
    return false;
  }
  const long archive_size = jorb_get_size(archive);
  for (file_ptr pos = ard->first_file_filepos;;) {
    jorb_set_error(jorb_error_no_error);
    if (pos < 0 || jorb_seek(archive, pos, SEEK_SET) != 0) return false;
    auto *ared = static_cast<areltdata *>(archive->xvec->_jorb_read_ar_hdr_fn(archive));
    if (ared == nullptr) return jorb_get_error() == jorb_error_no_more_archived_files;
    if (archive_size >= 0 && (ared->data_pos < 0 || static_cast<std::uint64_t>(ared->data_pos) + ared->parsed_size >
                                                        static_cast<std::uint64_t>(archive_size))) {
      jorb_set_error(jorb_error_file_truncated);
      return false;
    }
    visit(*ared);
    pos = position_after(ared);
    // Each header is let go as soon as it is seen: the walk holds none.
    jorb_release(archive, ared);
    if (pos < 0) return true;
  }
}

jorb *_jorb_generic_get_elt_at_index(jorb *archive, unsigned long index) {
  artdata *ard = jorb_ardata(archive);
  if (ard == nullptr || ard->symdefs == nullptr || index >= ard->symdef_count) {
    jorb_set_error(jorb_error_invalid_operation);
    return nullptr;
  }
  return _jorb_get_elt_at_filepos(archive, ard->symdefs[index].file_offset);
}

symindex jorb_get_next_mapent(jorb *archive, symindex previous, carsym **entry) {
  if (!archive->has_armap || jorb_ardata(archive) == nullptr) {
    jorb_set_error(jorb_error_invalid_operation);
    return JORB_NO_MORE_SYMBOLS;
  }
  artdata *ard = jorb_ardata(archive);
  symindex next = previous == JORB_NO_MORE_SYMBOLS ? 0 : previous + 1;
  if (next >= ard->symdef_count) return JORB_NO_MORE_SYMBOLS;
  *entry = ard->symdefs + next;
  return next;
}

const jorb_byte *jorb_view_member(jorb *member) {
  if (member->arelt_data == nullptr || jorb_mapping_of(member) == nullptr) {
    jorb_set_error(jorb_error_invalid_operation);
    return nullptr;
  }
  const jorb_size_type size = arelt_size(member);
  // A member of no bytes has no place in the mapping to point at.
  static const jorb_byte nothing = 0;
  if (size == 0) return &nothing;
  const jorb_byte *bytes = _jorb_view_region(member, 0, size);
  if (bytes == nullptr) note_short_read();
  return bytes;
}

const jorb_byte *jorb_view_member_data(jorb *archive, const areltdata &ared) {
  if (ared.parsed_size == 0 || ared.data_pos < 0) return nullptr;
  return _jorb_peek_region(archive, ared.data_pos, ared.parsed_size);
}

jorb_boolean jorb_set_archive_head(jorb *output, jorb *first) {
  output->archive_head = first;
  return true;
}

void _jorb_archive_handle_deleted(jorb *ajorb) {
  // A member that goes leaves its archive's cache, so the position opens
  // afresh next time instead of giving a freed handle.
  if (jorb *archive = ajorb->my_archive;
      archive != nullptr && archive->format == jorb_archive && archive->tdata != nullptr &&
      ajorb->arelt_data != nullptr) {
    artdata *ard = jorb_ardata(archive);
    if (!ard->closing && ard->cache_index != nullptr) {
      auto key = static_cast<std::uint64_t>(arch_eltdata(ajorb)->header_pos);
      auto *node = static_cast<ar_cache *>(jorb_index::find(ard->cache_index->ix, key));
      if (node != nullptr && node->arelt == ajorb) {
        node->arelt = nullptr;
        jorb_index::remove(ard->cache_index->ix, key);
      }
    }
  }
  // An archive that goes closes the members still open: they read through
  // it and name themselves with its memory.
  if (ajorb->format == jorb_archive && ajorb->tdata != nullptr) {
    artdata *ard = jorb_ardata(ajorb);
    ard->closing = true;
    for (ar_cache *c = ard->cache; c != nullptr; c = c->next) {
      jorb *member = c->arelt;
      if (member == nullptr) continue;
      c->arelt = nullptr;
      if (!jorb_close(member)) jorb_close_all_done(member);
    }
    ard->cache = ard->cache_tail = nullptr;
  }
}

int jorb_generic_stat_arch_elt(jorb *member, struct stat *buf) {
  if (member->arelt_data == nullptr) {
    jorb_set_error(jorb_error_invalid_operation);
    return -1;
  }
  return jorb_stat_member_header(*arch_eltdata(member), buf);
}

int jorb_stat_member_header(const areltdata &ared, struct stat *buf) {
  const auto *hdr = reinterpret_cast<const ar_hdr *>(ared.arch_header);
  std::uint64_t date, uid, gid, mode;
  if (!parse_field(hdr->ar_date, sizeof hdr->ar_date, 10, date) ||
      !parse_field(hdr->ar_uid, sizeof hdr->ar_uid, 10, uid) ||
      !parse_field(hdr->ar_gid, sizeof hdr->ar_gid, 10, gid) ||
      !parse_field(hdr->ar_mode, sizeof hdr->ar_mode, 8, mode))
    return -1;
  std::memset(buf, 0, sizeof *buf);
  buf->st_mtime = static_cast<time_t>(date);
  buf->st_uid = static_cast<uid_t>(uid);
  buf->st_gid = static_cast<gid_t>(gid);
  buf->st_mode = static_cast<mode_t>(mode);
  buf->st_size = static_cast<off_t>(ared.parsed_size);
  return 0;
}

int jorb_stat_arch_elt(jorb *member, struct stat *buf) {
  jorb *owner = member->my_archive ? member->my_archive : member;
  return owner->xvec->_jorb_stat_arch_elt(member, buf);
}

// ---------------------------------------------------------------------------
// Member names and headers as written

namespace {

void traditional_truncate_arname(jorb *ajorb, const char *pathname, char *arhdr) {
  auto *hdr = reinterpret_cast<ar_hdr *>(arhdr);
  const std::size_t maxlen = max_name_length(ajorb);
  const char *filename = normalize(pathname);
  std::size_t length = std::strlen(filename);
  if (length > maxlen) length = maxlen;
  std::memset(hdr->ar_name, ' ', sizeof hdr->ar_name);
  std::memcpy(hdr->ar_name, filename, length);
  if (length < maxlen) hdr->ar_name[length] = ajorb->xvec->ar_pad_char;
}

// Builds the long-name table; a name that fits goes into its header.
jorb_boolean construct_extended_name_table(jorb *ajorb, bool trailing_slash, char **tabloc,
                                           jorb_size_type *tablen) {
  const std::size_t maxname = max_name_length(ajorb);
  const bool traditional = (ajorb->flags & JORB_TRADITIONAL_FORMAT) != 0;
  std::uint64_t total = 0;
  *tablen = 0;
  *tabloc = nullptr;

  const char pad = ajorb->xvec->ar_pad_char;
  // A name goes in the table when it is longer than a header holds (and
  // not cut to fit, as the traditional format does), or when it is "#1",
  // whose header form ("#1/") other readers take for the length of a name
  // stored after the header.
  auto in_table = [&](const char *normal, std::size_t length) {
    if (length > maxname) return !traditional;
    return pad == '/' && std::strcmp(normal, "#1") == 0;
  };

  for (jorb *current = ajorb->archive_head; current != nullptr; current = current->next) {
    const char *normal = normalize(current->filename);
    std::size_t thislen = std::strlen(normal);
    const bool long_name = in_table(normal, thislen);
    if (thislen > maxname && !long_name) thislen = maxname;
    // No header can hold an empty name (it would read as a map or a table
    // reference), and a newline ends a name in the long-name table.
    if (thislen == 0 || (long_name && std::strchr(normal, '\n') != nullptr)) return fail_with(jorb_error_bad_value);
    if (long_name) {
      total += thislen + 1 + (trailing_slash ? 1 : 0);
      continue;
    }
    ar_hdr *hdr = arch_hdr(current);
    if (std::strncmp(normal, hdr->ar_name, thislen) != 0 ||
        (thislen < sizeof hdr->ar_name && hdr->ar_name[thislen] != pad)) {
      std::memset(hdr->ar_name, ' ', sizeof hdr->ar_name);
      std::memcpy(hdr->ar_name, normal, thislen);
      if (thislen < maxname || (thislen == maxname && thislen < sizeof hdr->ar_name))
        hdr->ar_name[thislen] = pad;
    }
  }
  if (total == 0) return true;
  if (total > static_cast<std::uint64_t>(static_cast<jorb_size_type>(~jorb_size_type{0})))
    return fail_with(jorb_error_file_too_big);

  auto *table = static_cast<char *>(jorb_zalloc(ajorb, static_cast<jorb_size_type>(total)));
  if (table == nullptr) return false;
  *tabloc = table;
  *tablen = static_cast<jorb_size_type>(total);
  char *strptr = table;
  for (jorb *current = ajorb->archive_head; current != nullptr; current = current->next) {
    const char *normal = normalize(current->filename);
    std::size_t thislen = std::strlen(normal);
    if (!in_table(normal, thislen)) continue;
    ar_hdr *hdr = arch_hdr(current);
    std::memcpy(strptr, normal, thislen);
    if (trailing_slash) {
      strptr[thislen] = '/';
      strptr[thislen + 1] = '\n';
    } else {
      strptr[thislen] = '\n';
    }
    char ref[32];
    std::snprintf(ref, sizeof ref, "%c%llu", ajorb->xvec->ar_pad_char,
                  static_cast<unsigned long long>(strptr - table));
    std::memset(hdr->ar_name, ' ', sizeof hdr->ar_name);
    if (!put_text(hdr->ar_name, sizeof hdr->ar_name, ref)) return fail_with(jorb_error_file_too_big);
    strptr += thislen + 1 + (trailing_slash ? 1 : 0);
  }
  return true;
}

}  // namespace

jorb_boolean _jorb_archive_bsd_construct_extended_name_table(jorb *ajorb, char **tabloc,
                                                             jorb_size_type *tablen,
                                                             const char **name) {
  *name = "ARFILENAMES/";
  return construct_extended_name_table(ajorb, false, tabloc, tablen);
}

jorb_boolean _jorb_archive_coff_construct_extended_name_table(jorb *ajorb, char **tabloc,
                                                              jorb_size_type *tablen,
                                                              const char **name) {
  *name = "//";
  return construct_extended_name_table(ajorb, true, tabloc, tablen);
}

void jorb_dont_truncate_arname(jorb *ajorb, const char *pathname, char *arhdr) {
  if ((jorb_get_file_flags(ajorb) & JORB_TRADITIONAL_FORMAT) != 0) {
    traditional_truncate_arname(ajorb, pathname, arhdr);
    return;
  }
  auto *hdr = reinterpret_cast<ar_hdr *>(arhdr);
  const std::size_t maxlen = max_name_length(ajorb);
  const char *filename = normalize(pathname);
  std::size_t length = std::strlen(filename);
  if (length <= maxlen) std::memcpy(hdr->ar_name, filename, length);
  // A longer name is left for the long-name table.
  if (length < maxlen || (length == maxlen && length < sizeof hdr->ar_name))
    hdr->ar_name[length] = ajorb->xvec->ar_pad_char;
}

void jorb_zunt_truncate_arname(jorb *ajorb, const char *pathname, char *arhdr) {
  auto *hdr = reinterpret_cast<ar_hdr *>(arhdr);
  const std::size_t maxlen = max_name_length(ajorb);
  const char *filename = normalize(pathname);
  std::size_t length = std::strlen(filename);
  if (length <= maxlen) {
    std::memcpy(hdr->ar_name, filename, length);
  } else {
    std::memcpy(hdr->ar_name, filename, maxlen);
    // Keep an object's ".o" visible in the cut name.
    if (maxlen >= 2 && filename[length - 2] == '.' && filename[length - 1] == 'o') {
      hdr->ar_name[maxlen - 2] = '.';
      hdr->ar_name[maxlen - 1] = 'o';
    }
    length = maxlen;
  }
  if (length < sizeof hdr->ar_name) hdr->ar_name[length] = ajorb->xvec->ar_pad_char;
}

areltdata *jorb_ar_hdr_from_filesystem(jorb *ajorb, const char *filename, jorb *member) {
  long long date, uid, gid, mode, size;
  if (filename == nullptr && (member == nullptr || (member->flags & JORB_IN_MEMORY) == 0)) {
    jorb_set_error(jorb_error_invalid_operation);
    return nullptr;
  }
  if (member != nullptr && (member->flags & JORB_IN_MEMORY) != 0) {
    date = static_cast<long long>(std::time(nullptr));
    uid = gid = 0;
    mode = 0644;
    size = static_cast<long long>(static_cast<jorb_in_memory *>(member->iostream)->size);
  } else if (member != nullptr && member->status_known && member->my_archive == nullptr &&
             member->direction == read_direction && member->filename == filename) {
    // The file as it was when its bytes were taken: a file changed since
    // cannot give the header numbers that do not fit the bytes written.
    date = member->status_mtime;
    uid = member->status_uid;
    gid = member->status_gid;
    mode = member->status_mode;
    size = static_cast<long long>(member->map_size);
  } else {
    struct stat status;
    if (::stat(filename, &status) != 0) {
      jorb_set_error(jorb_error_system_call);
      return nullptr;
    }
    // The member's handle, a file only read, need not ask for its size again.
    if (member != nullptr && member->my_archive == nullptr && member->direction == read_direction &&
        member->filename == filename) {
      member->size_known = true;
      member->known_size = static_cast<long>(status.st_size);
    }
    date = static_cast<long long>(status.st_mtime);
    uid = static_cast<long long>(status.st_uid);
    gid = static_cast<long long>(status.st_gid);
    mode = static_cast<long long>(status.st_mode);
    size = static_cast<long long>(status.st_size);
  }
  if (size < 0 || static_cast<unsigned long long>(size) >
                      static_cast<unsigned long long>(static_cast<jorb_size_type>(~jorb_size_type{0}))) {
    jorb_set_error(jorb_error_file_too_big);
    return nullptr;
  }

  auto *ared = static_cast<areltdata *>(jorb_zalloc(ajorb, sizeof(areltdata) + HDR));
  if (ared == nullptr) return nullptr;
  ared->arch_header = reinterpret_cast<char *>(ared + 1);
  auto *hdr = reinterpret_cast<ar_hdr *>(ared->arch_header);
  blank_header(hdr);
  // A value wider than its column would run into the next field.
  if (!put_number(hdr->ar_size, sizeof hdr->ar_size, radix::decimal, size)) {
    jorb_set_error(jorb_error_file_too_big);
    return nullptr;
  }
  if (!put_number(hdr->ar_date, sizeof hdr->ar_date, radix::decimal, date) ||
      !put_number(hdr->ar_uid, sizeof hdr->ar_uid, radix::decimal, uid) ||
      !put_number(hdr->ar_gid, sizeof hdr->ar_gid, radix::decimal, gid) ||
      !put_number(hdr->ar_mode, sizeof hdr->ar_mode, radix::octal, mode)) {
    jorb_set_error(jorb_error_bad_value);
    return nullptr;
  }
  ared->parsed_size = static_cast<jorb_size_type>(size);
  ared->filename = nullptr;
  return ared;
}

ar_hdr *jorb_special_undocumented_glue(jorb *ajorb, const char *filename) {
  areltdata *ared = jorb_ar_hdr_from_filesystem(ajorb, filename, nullptr);
  return ared ? reinterpret_cast<ar_hdr *>(ared->arch_header) : nullptr;
}

// ---------------------------------------------------------------------------
// Writing

namespace {

bool write_all(jorb *ajorb, const void *data, jorb_size_type size) {
  return jorb_bwrite(data, size, ajorb) == size;
}

bool write_pad_byte(jorb *ajorb, char c) { return write_all(ajorb, &c, 1); }

enum class Ids { blank, owner, owner_and_mode };

// The header of a special member (a map or the long-name table).
bool write_special_header(jorb *archive, const char *name, std::uint64_t size, long long date,
                          Ids ids) {
  ar_hdr hdr;
  blank_header(&hdr);
  if (!put_text(hdr.ar_name, sizeof hdr.ar_name, name) ||
      !put_number(hdr.ar_size, sizeof hdr.ar_size, radix::decimal, static_cast<long long>(size)))
    return fail_with(jorb_error_file_too_big);
  if (date >= 0 && !put_number(hdr.ar_date, sizeof hdr.ar_date, radix::decimal, date))
    return fail_with(jorb_error_bad_value);
  if (ids != Ids::blank) {
    put_number(hdr.ar_uid, sizeof hdr.ar_uid, radix::decimal, 0);
    put_number(hdr.ar_gid, sizeof hdr.ar_gid, radix::decimal, 0);
  }
  if (ids == Ids::owner_and_mode) put_number(hdr.ar_mode, sizeof hdr.ar_mode, radix::octal, 0);
  return write_all(archive, &hdr, HDR);
}

// Header positions of the members, given where the first one starts.
template <class F>
bool for_member_positions(jorb *archive, std::uint64_t first, std::uint64_t limit, F &&f) {
  std::uint64_t pos = first;
  for (jorb *current = archive->archive_head; current != nullptr; current = current->next) {
    if (pos > limit) return fail_with(jorb_error_file_too_big);
    if (!f(current, pos)) return false;
    pos += arelt_size(current) + HDR;
    pos += pos % 2;
  }
  return true;
}

// Fills POSITIONS (one per map entry, in member order) with the header
// position of each entry's member.
bool map_positions(jorb *archive, std::uint64_t first, std::uint64_t limit, orl *map,
                   unsigned int count, std::uint64_t *positions) {
  unsigned int i = 0;
  if (!for_member_positions(archive, first, limit, [&](jorb *current, std::uint64_t pos) {
        for (; i < count && map[i].u.ajorb == current; i++) positions[i] = pos;
        return true;
      }))
    return false;
  // Entries of members not in the chain (or out of order) would point nowhere.
  if (i != count) return fail_with(jorb_error_invalid_operation);
  return true;
}

// Reading a member for the map, and forgetting it afterwards: a member
// whose format was not known before goes back to that state with the
// memory the reading took, so a big archive never holds all its members'
// sections and symbol tables at once.  A member known before is left as
// the reading made it.
class member_probe {
 public:
  explicit member_probe(jorb *member)
      : member_(member), fresh_(member->format == jorb_unknown), had_arena_(member->memory != nullptr) {
    if (!fresh_) return;
    saved_.marker = jorb_alloc(member, 1);
    if (saved_.marker == nullptr || !jorb_preserve_save(member, &saved_)) {
      if (saved_.marker != nullptr) jorb_release(member, saved_.marker);
      fresh_ = false;
      return;
    }
    xvec_ = member->xvec;
    start_address_ = member->start_address;
    symcount_ = member->symcount;
    outsymbols_ = member->outsymbols;
    // The member is read once, whole, and checking its format and reading
    // its symbols read that copy: scattered small reads of the file cost
    // no seeks and no system calls.  A mapped archive needs no copy.
    const jorb_size_type size = arelt_size(member);
    if (size == 0 || size > MAX_MEMBER_COPY || jorb_mapping_of(member) != nullptr) return;
    copy_ = static_cast<jorb_byte *>(std::malloc(static_cast<std::size_t>(size)));
    if (copy_ != nullptr && jorb_seek(member, 0, SEEK_SET) == 0 && jorb_bread(copy_, size, member) == size) {
      jorb_read_window_begin(member, copy_, size);
    } else {
      std::free(copy_);
      copy_ = nullptr;
      jorb_set_error(jorb_error_no_error);
    }
  }
  member_probe(const member_probe &) = delete;
  member_probe &operator=(const member_probe &) = delete;
  ~member_probe() {
    if (!fresh_) return;
    jorb_read_window_end(member_);
    std::free(copy_);
    member_->xvec->_close_and_cleanup(member_);
    jorb_preserve_restore(member_, &saved_);
    // An arena made for the reading holds nothing now: it goes too.
    if (!had_arena_ && member_->memory != nullptr) {
      objalloc_free(member_->memory);
      member_->memory = nullptr;
    }
    member_->xvec = xvec_;
    member_->format = jorb_unknown;
    member_->start_address = start_address_;
    member_->symcount = symcount_;
    member_->outsymbols = outsymbols_;
  }

 private:
  jorb *member_;
  bool fresh_;
  bool had_arena_;
  jorb_preserve saved_{};
  const jorb_target *xvec_ = nullptr;
  jorb_vma start_address_ = 0;
  unsigned int symcount_ = 0;
  asymbol **outsymbols_ = nullptr;
  jorb_byte *copy_ = nullptr;
};

// A member taken from an archive gets its header's numbers written again
// in their plain form, with the size of its data alone: a name stored
// after the header ("#1/N") was counted in the size and now goes in the
// header or the long-name table, and a field that other readers would not
// take (blanks before the digits, NULs after them) is not carried on.  A
// field that holds no number at all makes the member unwritable.
bool rewrite_header_numbers(jorb *member) {
  ar_hdr *hdr = arch_hdr(member);
  std::uint64_t date, uid, gid, mode;
  if (!parse_field(hdr->ar_date, sizeof hdr->ar_date, 10, date) ||
      !parse_field(hdr->ar_uid, sizeof hdr->ar_uid, 10, uid) ||
      !parse_field(hdr->ar_gid, sizeof hdr->ar_gid, 10, gid) ||
      !parse_field(hdr->ar_mode, sizeof hdr->ar_mode, 8, mode))
    return fail_with(jorb_error_malformed_archive);
  std::memset(hdr->ar_date, ' ', offsetof(ar_hdr, ar_fmag) - offsetof(ar_hdr, ar_date));
  std::memcpy(hdr->ar_fmag, ARFMAG, 2);
  put_number(hdr->ar_date, sizeof hdr->ar_date, radix::decimal, static_cast<long long>(date));
  put_number(hdr->ar_uid, sizeof hdr->ar_uid, radix::decimal, static_cast<long long>(uid));
  put_number(hdr->ar_gid, sizeof hdr->ar_gid, radix::decimal, static_cast<long long>(gid));
  put_number(hdr->ar_mode, sizeof hdr->ar_mode, radix::octal, static_cast<long long>(mode));
  if (!put_number(hdr->ar_size, sizeof hdr->ar_size, radix::decimal, static_cast<long long>(arelt_size(member))))
    return fail_with(jorb_error_file_too_big);
  return true;
}

bool write_names(jorb *archive, orl *map, unsigned int count) {
  for (unsigned int i = 0; i < count; i++) {
    const char *name = *map[i].name;
    if (!write_all(archive, name, std::strlen(name) + 1)) return false;
  }
  return true;
}

}  // namespace

jorb_boolean _jorb_write_archive_contents(jorb *arch) {
  const bool makemap = jorb_has_map(arch);
  bool hasobjects = false;

  for (jorb *current = arch->archive_head; current != nullptr; current = current->next) {
    // The members are read byte for byte, so none may be open for writing.
    if (current->direction == write_direction || current->direction == both_direction)
      return fail_with(jorb_error_invalid_operation);
    if (current->arelt_data == nullptr) {
      current->arelt_data = jorb_ar_hdr_from_filesystem(arch, current->filename, current);
      if (current->arelt_data == nullptr) return false;
      arch->xvec->_jorb_truncate_arname(arch, current->filename, arch_eltdata(current)->arch_header);
    } else if (!rewrite_header_numbers(current)) {
      return false;
    }
    if (makemap && !hasobjects && jorb_check_format(current, jorb_object)) hasobjects = true;
  }

  char *etable = nullptr;
  jorb_size_type elength = 0;
  const char *ename = nullptr;
  if (!arch->xvec->_jorb_construct_extended_name_table(arch, &etable, &elength, &ename)) return false;
  if (elength > 0xfffffffeU) return fail_with(jorb_error_file_too_big);

  if (jorb_seek(arch, 0, SEEK_SET) != 0) return false;
  if (!write_all(arch, ARMAG, SARMAG)) return false;

  if (makemap && hasobjects &&
      !_jorb_compute_and_write_armap(arch, static_cast<unsigned int>(elength)))
    return false;

  if (elength != 0) {
    if (!write_special_header(arch, ename, (static_cast<std::uint64_t>(elength) + 1) & ~std::uint64_t{1},
                              -1, Ids::blank) ||
        !write_all(arch, etable, elength) || ((elength % 2) == 1 && !write_pad_byte(arch, '\n')))
      return false;
  }

  char *buffer = static_cast<char *>(jorb_malloc(COPY_PIECE));
  if (buffer == nullptr) return false;
  for (jorb *current = arch->archive_head; current != nullptr; current = current->next) {
    jorb_size_type remaining = arelt_size(current);
    bool ok = write_all(arch, arch_hdr(current), HDR);
    // A member read from a mapping (or a small file's copy) goes out from
    // where it lies, without a copy of its own.
    if (ok && remaining != 0 && jorb_mapping_of(current) != nullptr) {
      const jorb_byte *bytes = _jorb_view_region(current, 0, remaining);
      if (bytes == nullptr) {
        note_short_read();
        ok = false;
      } else {
        ok = write_all(arch, bytes, remaining);
      }
      remaining = 0;
    }
    ok = ok && (remaining == 0 || jorb_seek(current, 0, SEEK_SET) == 0);
    while (ok && remaining != 0) {
      jorb_size_type amt = remaining < COPY_PIECE ? remaining : COPY_PIECE;
      if (jorb_bread(buffer, amt, current) != amt) {
        note_short_read();
        ok = false;
        break;
      }
      ok = write_all(arch, buffer, amt);
      remaining -= amt;
    }
    if (ok && (arelt_size(current) % 2) == 1) ok = write_pad_byte(arch, '\n');
    jorb_cache_release(current);
    if (!ok) {
      std::free(buffer);
      return false;
    }
  }
  std::free(buffer);

  if (makemap && hasobjects) {
    // A linker that checks the map's time stamp against the file's wants
    // it no older; rewrite it until it holds.
    for (int tries = 1; tries < 6; tries++) {
      if (arch->xvec->_jorb_update_armap_timestamp(arch)) break;
      (*_jorb_error_handler)(JORB_TEXT("Warning: writing archive was slow: rewriting timestamp\n"));
    }
  }
  return true;
}

jorb_boolean _jorb_compute_and_write_armap(jorb *arch, unsigned int elength) {
  std::uint64_t elen = elength;
  if (elen != 0) elen += HDR;
  elen += elen % 2;
  if (elen > UINT32_MAX) return fail_with(jorb_error_file_too_big);

  unsigned int orl_max = INITIAL_MAP_ENTRIES;
  unsigned int orl_count = 0;
  std::uint64_t stridx = 0;
  auto *map = static_cast<orl *>(jorb_malloc(orl_max * sizeof(orl)));
  asymbol **syms = nullptr;
  long syms_max = 0;
  // The names live in the archive's memory until the map is written.
  char *first_name = static_cast<char *>(jorb_alloc(arch, 1));
  bool ok = map != nullptr && first_name != nullptr;

  // A map the caller already has is replaced by the one made here.
  while (arch->archive_head != nullptr && arch->archive_head->filename != nullptr &&
         std::strcmp(arch->archive_head->filename, "__.SYMDEF") == 0)
    arch->archive_head = arch->archive_head->next;

  // One more name of MEMBER's in the map.
  auto add_name = [&](jorb *member, const char *symname) {
    if (orl_count == orl_max) {
      if (orl_max > UINT32_MAX / 2 / sizeof(orl)) {
        return fail_with(jorb_error_no_memory);
      }
      orl_max *= 2;
      auto *grown = static_cast<orl *>(jorb_realloc(map, orl_max * sizeof(orl)));
      if (grown == nullptr) return false;
      map = grown;
    }
    std::size_t namelen = std::strlen(symname);
    auto **namep = static_cast<char **>(jorb_alloc(arch, sizeof(char *)));
    char *copy = namep ? static_cast<char *>(jorb_alloc(arch, namelen + 1)) : nullptr;
    if (copy == nullptr) return false;
    std::memcpy(copy, symname, namelen + 1);
    *namep = copy;
    map[orl_count].name = namep;
    map[orl_count].u.ajorb = member;
    map[orl_count].namidx = static_cast<int>(stridx);
    stridx += namelen + 1;
    if (stridx > INT32_MAX) return fail_with(jorb_error_file_too_big);
    orl_count++;
    return true;
  };
  // A member's names are read from its headers alone when the library can
  // (thousands of small objects then need no handle made in full), as
  // recognising it would try the default vector first.
  std::vector<const char *> quick_names;
  const bool quick_first = jorb_target_vector[0] == jorb_default_vector[0];
  for (jorb *current = arch->archive_head; ok && current != nullptr; current = current->next) {
    if (quick_first && current->target_defaulted && current->format == jorb_unknown) {
      const jorb_size_type size = arelt_size(current);
      const jorb_byte *bytes = size != 0 ? _jorb_peek_region(current, 0, size) : nullptr;
      if (bytes != nullptr && jorb_quick_index_symbols(jorb_default_vector[0], bytes, size, quick_names)) {
        for (const char *name : quick_names)
          if (!(ok = add_name(current, name))) break;
        continue;
      }
    }
    member_probe probe(current);
    // Each pass opens a member's file once instead of fighting over the
    // cache's few open files.
    struct let_go {
      jorb *member;
      ~let_go() { jorb_cache_release(member); }
    } after{current};
    if (!jorb_check_format(current, jorb_object) || (jorb_get_file_flags(current) & HAS_SYMS) == 0)
      continue;
    long storage = jorb_get_symtab_upper_bound(current);
    if (storage < 0) {
      ok = false;
      break;
    }
    if (storage != 0) {
      if (storage > syms_max) {
        std::free(syms);
        syms_max = storage;
        syms = static_cast<asymbol **>(jorb_malloc(static_cast<jorb_size_type>(syms_max)));
        if (syms == nullptr) {
          syms_max = 0;
          ok = false;
          break;
        }
      }
      long symcount = jorb_canonicalize_symtab(current, syms);
      if (symcount < 0) {
        ok = false;
        break;
      }
      for (long src = 0; ok && src < symcount; src++) {
        flagword flags = syms[src]->flags;
        asection *sec = syms[src]->section;
        if (sec == nullptr || jorb_is_und_section(sec)) continue;
        if ((flags & (SYM_GLOBAL | SYM_WEAK | SYM_INDIRECT)) == 0 && !jorb_is_com_section(sec))
          continue;
        ok = add_name(current, syms[src]->name ? syms[src]->name : "");
      }
    }
    if (ok && !jorb_free_cached_info(current)) ok = false;
  }

  if (ok)
    ok = arch->xvec->write_armap(arch, static_cast<unsigned int>(elen), map, orl_count,
                                 static_cast<int>(stridx));
  std::free(syms);
  std::free(map);
  if (first_name != nullptr) jorb_release(arch, first_name);
  return ok;
}

namespace {

// A map of big-endian words WIDTH bytes wide: the count, one member
// position per symbol, then the names, padded to a multiple of ALIGN.
bool write_position_map(jorb *arch, const char *name, int width, unsigned int align, unsigned int elength,
                        orl *map, unsigned int symbol_count, int stridx) {
  std::uint64_t mapsize = (static_cast<std::uint64_t>(symbol_count) + 1) * width + static_cast<std::uint64_t>(stridx);
  std::uint64_t padding = (align - mapsize % align) % align;
  mapsize += padding;
  std::uint64_t first = mapsize + elength + HDR + SARMAG;
  std::uint64_t limit = width == 4 ? UINT32_MAX : static_cast<std::uint64_t>(INT64_MAX);

  auto *positions = static_cast<std::uint64_t *>(
      jorb_malloc((static_cast<jorb_size_type>(symbol_count) + 1) * sizeof(std::uint64_t)));
  if (positions == nullptr) return false;
  bool ok = map_positions(arch, first, limit, map, symbol_count, positions) &&
            write_special_header(arch, name, mapsize, static_cast<long long>(std::time(nullptr)),
                                 Ids::owner_and_mode);
  // The whole map is laid out in memory and goes out in one write.
  auto *body = ok ? static_cast<jorb_byte *>(jorb_malloc(static_cast<jorb_size_type>(mapsize))) : nullptr;
  if (body != nullptr) {
    jorb_byte *p = body;
    put_big(symbol_count, p, width);
    p += width;
    for (unsigned int i = 0; i < symbol_count; i++, p += width) put_big(positions[i], p, width);
    for (unsigned int i = 0; i < symbol_count; i++) {
      const std::size_t n = std::strlen(*map[i].name) + 1;
      std::memcpy(p, *map[i].name, n);
      p += n;
    }
    std::memset(p, 0, static_cast<std::size_t>(padding));
    ok = write_all(arch, body, static_cast<jorb_size_type>(mapsize));
  } else {
    ok = false;
  }
  std::free(body);
  std::free(positions);
  return ok;
}

}  // namespace

jorb_boolean coff_write_armap(jorb *arch, unsigned int elength, orl *map, unsigned int symbol_count,
                              int stridx) {
  return write_position_map(arch, "/", 4, 2, elength, map, symbol_count, stridx);
}

jorb_boolean bsd_write_armap(jorb *arch, unsigned int elength, orl *map, unsigned int orl_count,
                             int stridx) {
  const bool padit = (stridx & 1) != 0;
  std::uint64_t index_size = static_cast<std::uint64_t>(orl_count) * 8;
  std::uint64_t stringsize = static_cast<std::uint64_t>(stridx) + (padit ? 1 : 0);
  std::uint64_t mapsize = index_size + stringsize + 8;
  std::uint64_t first = mapsize + elength + HDR + SARMAG;
  if (index_size > UINT32_MAX || stringsize > UINT32_MAX) return fail_with(jorb_error_file_too_big);

  // The map's date is the file's time stamp, a little ahead, so that a
  // linker comparing the two accepts it.
  struct stat statbuf;
  long long stamp = static_cast<long long>(std::time(nullptr));
  if (arch->filename != nullptr && ::stat(arch->filename, &statbuf) == 0)
    stamp = static_cast<long long>(statbuf.st_mtime);
  artdata *ard = jorb_ardata(arch);
  ard->armap_timestamp = static_cast<long>(stamp + ARMAP_TIME_OFFSET);
  ard->armap_datepos = SARMAG + offsetof(ar_hdr, ar_date);

  auto *positions = static_cast<std::uint64_t *>(
      jorb_malloc((static_cast<jorb_size_type>(orl_count) + 1) * sizeof(std::uint64_t)));
  if (positions == nullptr) return false;
  bool ok = map_positions(arch, first, UINT32_MAX, map, orl_count, positions) &&
            write_special_header(arch, "__.SYMDEF", mapsize, ard->armap_timestamp, Ids::owner);
  jorb_byte temp[8];
  arch->xvec->jorb_h_putx32(static_cast<jorb_vma>(index_size), temp);
  ok = ok && write_all(arch, temp, 4);
  for (unsigned int i = 0; ok && i < orl_count; i++) {
    arch->xvec->jorb_h_putx32(static_cast<jorb_vma>(map[i].namidx), temp);
    arch->xvec->jorb_h_putx32(static_cast<jorb_vma>(positions[i]), temp + 4);
    ok = write_all(arch, temp, 8);
  }
  std::free(positions);
  arch->xvec->jorb_h_putx32(static_cast<jorb_vma>(stringsize), temp);
  ok = ok && write_all(arch, temp, 4) && write_names(arch, map, orl_count);
  if (ok && padit) ok = write_pad_byte(arch, '\0');
  return ok;
}

jorb_boolean jorb_elf64_archive_write_armap(jorb *arch, unsigned int elength, orl *map,
                                            unsigned int symbol_count, int stridx) {
  return write_position_map(arch, "/SYM64/", 8, 8, elength, map, symbol_count, stridx);
}

jorb_boolean _jorb_archive_bsd_update_armap_timestamp(jorb *arch) {
  // A buffer in memory has no time stamp to keep up with.
  if ((arch->flags & JORB_IN_MEMORY) != 0) return true;
  jorb_flush(arch);
  struct stat archstat;
  if (jorb_stat(arch, &archstat) == -1) {
    jorb_perror(JORB_TEXT("Reading archive file mod timestamp"));
    return true;
  }
  artdata *ard = jorb_ardata(arch);
  if (static_cast<long long>(archstat.st_mtime) <= ard->armap_timestamp) return true;

  ard->armap_timestamp = static_cast<long>(archstat.st_mtime + ARMAP_TIME_OFFSET);
  char date[sizeof(ar_hdr::ar_date)];
  std::memset(date, ' ', sizeof date);
  if (!put_number(date, sizeof date, radix::decimal, static_cast<long long>(ard->armap_timestamp)))
    return true;
  ard->armap_datepos = SARMAG + offsetof(ar_hdr, ar_date);
  if (jorb_seek(arch, ard->armap_datepos, SEEK_SET) != 0 || !write_all(arch, date, sizeof date)) {
    jorb_perror(JORB_TEXT("Writing updated armap timestamp"));
    return true;
  }
  return false;
}
