// The structure-information file parsed line by line, and the target image's
// variables read by symbol name through the object-file library.
#include "cfg/chk/filecontainer.h"

#include "cfg/chk/framework.h"
#include "libtesk/same-file.h"

#include <cstdio>
#include <cstring>

namespace rinzo {

filecontainer *filecontainer::instance = nullptr;

filecontainer::~filecontainer() = default;

void unmapped_address() {
  throw Exception("Internel error: Memory read with unmapped address",
                  "内部エラー; マップされてないアドレスを使ってメモリリードが行われました");
}

char *parse_uint(char *text, unsigned *value, unsigned initial) {
  unsigned v = initial;
  while (*text >= '0' && *text <= '9') {
    v = v * 10u + static_cast<unsigned>(*text - '0');
    text++;
  }
  *value = v;
  return text;
}

void filecontainer::parse_line(char *line) {
  switch (line[0]) {
    case 'd': {
      char *comma = std::strchr(line + 1, ',');
      if (comma == nullptr) return;
      *comma = '\0';
      objectname_[line + 1] = comma + 1;
      return;
    }
    case 's': {
      char *comma = std::strchr(line + 1, ',');
      if (comma == nullptr) return;
      *comma = '\0';
      tagStructureInformation info{0, 0};
      char *end = parse_uint(comma + 1, &info.size, 0);
      // A line that ends right after its size has no offset: 0.
      if (*end != '\0') parse_uint(end + 1, &info.offset, 0);
      structure_[line + 1] = info;
      return;
    }
    default: {
      const char type[2] = {line[0], '\0'};
      throw Exception("Unknown information type identifier found - [%s]", "未知の型識別子 - [%s]").format(type);
    }
  }
}

bool filecontainer::attach_infofile(const char *filename) {
  std::FILE *f = std::fopen(filename, "r");
  if (f == nullptr)
    throw Exception("Structure information file(%s) was not found. ", "構造体情報ファイル(%s)が見つかりません ")
        .format(filename);
  same_file_note_input(filename);
  // Lines are read in pieces of at most 254 characters; each piece is
  // parsed as a line of its own.  The newline (with its carriage return)
  // that ends a line which just filled the buffer belongs to that line: on
  // its own it would read as an empty line, which is an error.
  char buffer[255];
  bool piece_of_longer_line = false;
  try {
    while (std::fgets(buffer, sizeof buffer, f) != nullptr) {
      std::size_t n = std::strlen(buffer);
      bool ended = n > 0 && buffer[n - 1] == '\n';
      if (ended) {
        buffer[--n] = '\0';
      } else if (n == sizeof buffer - 1) {
        const int next = std::getc(f);
        if (next == '\n')
          ended = true;
        else if (next != EOF)
          std::ungetc(next, f);
      }
      if (ended && n > 0 && buffer[n - 1] == '\r') buffer[--n] = '\0';
      const bool rest_of_full_line = piece_of_longer_line && ended && n == 0;
      piece_of_longer_line = !ended;
      if (rest_of_full_line) continue;
      parse_line(buffer);
    }
  } catch (...) {
    std::fclose(f);
    throw;
  }
  std::fclose(f);
  return true;
}

bool filecontainer::load_variable(void *buffer, unsigned size, const char *name) {
  auto it = structure_.find(name);
  if (it == structure_.end()) return false;
  unsigned read = it->second.size;
  if (read > size) return false;
  if (read < size) std::memset(buffer, 0, size);
  const std::uint32_t address = get_symbol_address(name);
  if (address == 0) return false;
  if (!load_contents(buffer, address + it->second.offset, read)) return false;
  return change_endian(buffer, read);
}

bool filecontainer::load_variable(void *buffer, unsigned size, std::uint32_t base, const char *name) {
  auto it = structure_.find(name);
  if (it == structure_.end()) return false;
  unsigned read = it->second.size;
  if (read > size) return false;
  if (!load_contents(buffer, base + it->second.offset, read)) return false;
  return change_endian(buffer, read);
}

std::pair<std::uint32_t, std::uint32_t> filecontainer::get_variable_information(const char *name,
                                                                                 std::uint32_t base) {
  auto it = structure_.find(name);
  if (it == structure_.end()) return {0, 0};
  if (std::strchr(name, ':') != nullptr) return {base + it->second.offset, it->second.size};
  const std::uint32_t address = get_symbol_address(name);
  if (address != 0) return {address, it->second.size};
  // Not a symbol: a constant, whose value is the record's first number.
  return {it->second.size, 0};
}

std::string filecontainer::get_objectname(int id, const char *type) {
  char key[32];
  std::snprintf(key, sizeof key, "_%d", id);
  auto it = objectname_.find(std::string(type) + key);
  return it == objectname_.end() ? std::string() : it->second;
}

}  // namespace rinzo
