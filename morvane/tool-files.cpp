// Archive member lines, temporary files beside a given file, address
// arguments and the demangling of printed names.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "libtesk/demangle.h"
#include "libtesk/tempfile.h"
#include "libtesk/xmalloc.h"
#include "morvane/tools.h"
#include "platform/platform.h"

// Prints archive member lines, picks output and temporary file names, and converts addresses and
// symbol names between a file's form and the user's. A member line runs from the target's stat
// entry through the field printer to the mode text; when details are not wanted or cannot be read,
// a null status leaves just the name. The functions share no state of their own, and the strings
// they return are separate heap blocks.
void tool_print_member_line(std::FILE *stream, jorb *member, bool verbose) {
  struct stat st;
  const bool known = verbose && member->xvec->_jorb_stat_arch_elt != nullptr &&
                     member->xvec->_jorb_stat_arch_elt(member, &st) == 0;
  tool_print_member_fields(stream, jorb_get_filename(member), known ? &st : nullptr);
}

void tool_print_member_fields(std::FILE *stream, const char *name, const struct stat *status) {
  if (status != nullptr) {
    const struct stat &st = *status;
    char mode[10];
    tool_mode_text(static_cast<unsigned long>(st.st_mode), mode);
    std::time_t when = st.st_mtime;
    // ctime has no text for times far outside its calendar.
    const char *text = std::ctime(&when);
    char date[24];
    // A usual text is "Thu Jan  1 00:00:00 1970" and a newline: offset 4 gives "Jan  1 00:00" and
    // offset 20 gives "1970". The length test keeps both offsets inside the text.
    if (text != nullptr && std::strlen(text) >= 24)
      std::snprintf(date, sizeof date, "%.12s %.4s", text + 4, text + 20);
    else
      std::snprintf(date, sizeof date, "%12s %4s", "?", "?");
    // The mode array has no terminator, so the precision of nine is what stops the read at its
    // end.
    std::fprintf(stream, "%.9s %ld/%ld %6ld %s ", mode + 1,
                 static_cast<long>(static_cast<short>(st.st_uid)),
                 static_cast<long>(static_cast<short>(st.st_gid)), static_cast<long>(st.st_size),
                 date);
  }
  std::fprintf(stream, "%s\n", name);
}

char tool_mode_type_letter(unsigned long mode) {
  const unsigned long type = mode & 0xffff;
  return type >= 0x4000 && type <= 0x4fff ? 'd' : '-';
}

void tool_mode_text(unsigned long mode, char *buffer) {
  static constexpr unsigned long bits[9] = {0x100, 0x80, 0x40, 0x20, 0x10, 0x8, 0x4, 0x2, 0x1};
  static constexpr char letters[] = "rwxrwxrwx";
  buffer[0] = tool_mode_type_letter(mode);
  for (int i = 0; i < 9; i++) buffer[i + 1] = (mode & bits[i]) ? letters[i] : '-';
}

char *tool_temp_name_near(const char *path, int *fd, mode_t mode) {
  static constexpr char name_template[] = "stXXXXXX";
  *fd = -1;
  std::string_view tail = platform::path_tail(path);
  // For "out/prog" the prefix is "out/"; for a bare "prog" it is empty, which puts the file in the
  // current directory.
  std::string name(path, std::strlen(path) - tail.size());
  if (!name.empty() && !platform::is_dir_separator(name.back())) name += platform::dir_separator;
  name += name_template;

  char *result = libtesk::xstrcopy(name.c_str());
  *fd = mkstemp_with_suffix(result, 0, mode);
  if (*fd < 0) {
    std::free(result);
    return nullptr;
  }
  return result;
}

char *tool_output_target(const char *name) {
  struct stat st;
  // A name that does not exist yet fails lstat and is returned as given, so a fresh output is no
  // error.
  if (lstat(name, &st) != 0 || !S_ISLNK(st.st_mode)) return libtesk::xstrcopy(name);
  // realpath follows every link of the chain and fails on one that
  // dangles or loops.
  char *resolved = realpath(name, nullptr);
  if (resolved == nullptr) return nullptr;
  char *result = libtesk::xstrcopy(resolved);
  std::free(resolved);
  return result;
}

jorb_vma tool_parse_address(const char *text, const char *option_name) {
  const char *end = nullptr;
  jorb_vma value = jorb_scan_vma(text, &end, 0);
  if (end == nullptr || *end != '\0') tool_fail(tool_text("%s: bad number: %s"), option_name, text);
  return value;
}

jorb_vma tool_file_address(jorb *handle, jorb_vma address) {
  constexpr int width = static_cast<int>(sizeof(jorb_vma) * 8);
  const int bits = jorb_get_arch_size(handle);
  // The width tests come first because shifting by the full width is undefined. An address with
  // bits above the file's width, such as 0x180001018 for 32 bits, is left alone.
  if (bits <= 0 || bits >= width || (address >> bits) != 0) return address;
  const jorb_vma sign = jorb_vma{1} << (bits - 1);
  if ((address & sign) == 0 || jorb_get_sign_extend_vma(handle) <= 0) return address;
  // With 32 bits, the mask is the complement of 0xffffffff, so 0x80001000 gains only the upper
  // ones.
  return address | ~((sign << 1) - 1);
}

char *tool_demangle(jorb *handle, const char *name) {
  if (handle != nullptr) {
    const char leading = handle->xvec->symbol_leading_char;
    if (leading != '\0' && *name == leading) ++name;
  }
  const char *with_dots = name;
  while (*name == '.') ++name;

  char *result = libtesk::cxxdem_demangle(name, libtesk::DEMANGLE_PARAMS | libtesk::DEMANGLE_ANSI);
  // A name that does not demangle keeps its dots but not the target's leading character.
  if (result == nullptr) return libtesk::xstrcopy(with_dots);
  if (name == with_dots) return result;

  const std::size_t dots = static_cast<std::size_t>(name - with_dots);
  const std::size_t length = std::strlen(result);
  // For "._ZN2ns5scaleEi" one dot is put back before "ns::scale(int)"; the extra byte takes the
  // terminator copied with the result.
  auto *joined = static_cast<char *>(libtesk::xmalloc(dots + length + 1));
  std::memcpy(joined, with_dots, dots);
  std::memcpy(joined + dots, result, length + 1);
  std::free(result);
  return joined;
}
