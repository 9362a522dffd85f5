// Shared by the V850 back end's tests: the family's vector list, V850
// objects built byte by byte, handles on them in memory, written files in a
// private directory, and the library's messages collected.
#pragma once

#include "jorb/elf/tests/elf-builder.h"
#include "jorb/libjorb.h"
#include "jorb/v850/v850.h"
#include "testing/scratch-dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace v850_test {

using namespace elf_test;

inline const jorb_arch_info *const architectures[] = {jorb_v850_arch, nullptr};

inline void use_v850_vectors() {
  static const jorb_target_config config{jorb_v850_family_vectors, jorb_v850_default_vector, nullptr,
                                         jorb_v850_family_triplets, architectures};
  jorb_set_target_config(&config);
  jorb_init();
}

// A reading handle on a copy of `bytes`, with the named vector or the
// default one.
inline jorb *open_memory(const Bytes &bytes, const char *target = nullptr, const char *name = "v850.o") {
  jorb *ajorb = _jorb_new_jorb();
  if (ajorb == nullptr) return nullptr;
  if (jorb_find_target(target ? target : "default", ajorb) == nullptr) {
    _jorb_delete_jorb(ajorb);
    return nullptr;
  }
  auto *bim = static_cast<jorb_in_memory *>(jorb_malloc(sizeof(jorb_in_memory)));
  bim->size = bytes.size();
  bim->buffer = static_cast<jorb_byte *>(jorb_malloc(bytes.empty() ? 1 : bytes.size()));
  if (!bytes.empty()) std::memcpy(bim->buffer, bytes.data(), bytes.size());
  ajorb->iostream = bim;
  ajorb->flags |= JORB_IN_MEMORY;
  ajorb->direction = read_direction;
  ajorb->filename = name;
  return ajorb;
}

// A V850 relocatable object: .text with the given bytes at index 1, then
// whatever the caller adds.
inline ElfFile v850_object(std::uint32_t flags = 0, Bytes text = Bytes(16, 0), std::uint16_t machine = EM_V850) {
  ElfFile f;
  f.machine = machine;
  f.flags = flags;
  Sec t{".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR};
  t.data = std::move(text);
  t.align = 2;
  f.add(t);
  return f;
}

using tesk_testing::ScratchDir;

inline Bytes read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The library's messages while an instance lives.
struct CollectMessages {
  static std::vector<std::string> &list() {
    static std::vector<std::string> l;
    return l;
  }
  static void handler(const char *format, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    list().push_back(buf);
  }
  jorb_error_handler_type previous;
  CollectMessages() : previous(jorb_set_error_handler(handler)) { list().clear(); }
  ~CollectMessages() { jorb_set_error_handler(previous); }
  const std::vector<std::string> &messages() const { return list(); }
};

}  // namespace v850_test
