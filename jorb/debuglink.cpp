// Separate debugging files: an executable's ".gnu_debuglink" section names
// a file holding its debugging information and gives that file's CRC-32; the
// file is looked for beside the object, in its ".debug" subdirectory and
// under a global debugging directory, and taken only when its CRC matches.
#include "jorb/debug-read.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char *DEBUGLINK_SECTION = ".gnu_debuglink";

constexpr std::array<std::uint32_t, 256> crc_table = [] {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t n = 0; n < 256; n++) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; k++) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
    t[n] = c;
  }
  return t;
}();

// The contents of the link section (the name at their start, in a block of
// jorb_malloc) and the CRC it gives, or NULL when there is no usable link.
char *get_debug_link_info(jorb *ajorb, unsigned long *crc_out) {
  asection *sect = jorb_get_section_by_name(ajorb, DEBUGLINK_SECTION);
  if (sect == nullptr) return nullptr;
  if (sect->reloc_done) JORB_FAIL();
  jorb_size_type size = sect->_raw_size;
  if (!_jorb_section_size_plausible(ajorb, sect)) return nullptr;
  auto *contents = static_cast<char *>(jorb_malloc(size == 0 ? 1 : size));
  if (contents == nullptr) return nullptr;
  if (!jorb_get_section_contents(ajorb, sect, contents, 0, size)) {
    std::free(contents);
    return nullptr;
  }
  const void *nul = std::memchr(contents, 0, static_cast<std::size_t>(size));
  if (nul == nullptr) {
    std::free(contents);
    return nullptr;
  }
  // The CRC follows the name's NUL and the padding to a multiple of four.
  jorb_size_type crc_offset = (static_cast<const char *>(nul) - contents + 4) & ~static_cast<jorb_size_type>(3);
  if (!jorb_range_within(crc_offset, 4, size)) {
    std::free(contents);
    return nullptr;
  }
  *crc_out = static_cast<unsigned long>(ajorb->xvec->jorb_getx32(contents + crc_offset));
  return contents;
}

// The link name comes from the file: one that could climb out of the
// directories searched, or name a subdirectory, is not followed.
bool link_name_is_plain(const char *name) {
  return std::strchr(name, '/') == nullptr && std::strchr(name, '\\') == nullptr &&
         std::strstr(name, "..") == nullptr;
}

jorb_boolean separate_debug_file_matches(const char *name, unsigned long crc) {
  std::FILE *f = std::fopen(name, "rb");
  if (f == nullptr) return false;
  unsigned long file_crc = 0;
  unsigned char buffer[8 * 1024];
  std::size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    file_crc = jorb_debuglink_crc32(file_crc, buffer, count);
  bool read_ok = std::ferror(f) == 0;
  std::fclose(f);
  return read_ok && crc == file_crc;
}

char *copy_out(const std::string &path) {
  auto *result = static_cast<char *>(jorb_malloc(path.size() + 1));
  if (result != nullptr) std::memcpy(result, path.c_str(), path.size() + 1);
  return result;
}

char *locate_separate_debug_file(jorb *ajorb, const char *debug_file_directory) {
  if (debug_file_directory == nullptr) debug_file_directory = ".";
  if (ajorb->filename == nullptr) return nullptr;

  unsigned long crc = 0;
  char *link = get_debug_link_info(ajorb, &crc);
  if (link == nullptr) return nullptr;
  std::string basename = link;
  std::free(link);
  if (basename.empty() || !link_name_is_plain(basename.c_str())) return nullptr;

  // The object's directory, with its last separator.
  std::string filename = ajorb->filename;
  std::size_t cut = filename.find_last_of("/\\");
  std::string dir = cut == std::string::npos ? std::string() : filename.substr(0, cut + 1);

  std::string candidate = dir + basename;
  if (separate_debug_file_matches(candidate.c_str(), crc)) return copy_out(candidate);

  candidate = dir + ".debug/" + basename;
  if (separate_debug_file_matches(candidate.c_str(), crc)) return copy_out(candidate);

  // A separator goes between the global directory and a relative object
  // directory whenever the global one does not end in one, "." included.
  candidate = debug_file_directory;
  if (!candidate.empty() && candidate.back() != '/' && (dir.empty() || dir[0] != '/'))
    candidate += '/';
  candidate += dir + basename;
  if (separate_debug_file_matches(candidate.c_str(), crc)) return copy_out(candidate);

  return nullptr;
}

}  // namespace

unsigned long jorb_debuglink_crc32(unsigned long crc, const unsigned char *buffer,
                                   jorb_size_type length) {
  std::uint32_t c = ~static_cast<std::uint32_t>(crc);
  for (jorb_size_type i = 0; i < length; i++) c = crc_table[(c ^ buffer[i]) & 0xff] ^ (c >> 8);
  return ~c;
}

char *jorb_follow_debuglink_file(jorb *ajorb, const char *directory) {
  return locate_separate_debug_file(ajorb, directory);
}
