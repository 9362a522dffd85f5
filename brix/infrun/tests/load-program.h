// What the load tests share: a small program linked by the m68k test
// linker, and the transcript "load" prints for it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "jorb/jorb.h"
#include "testing/qemu-board.h"
#include "testing/run.h"

namespace brix_test {

// SOURCE compiled and linked into DIR/p; "" (with a failure) when that fails.
inline std::string linked_load_program(tesk_testing::ScratchDir &dir, const char *source) {
  std::string message;
  std::string prog =
      tesk_testing::link_m68k_program(TESK_M68K_KELM, dir.path(), "p", {{"p.c", source}}, &message);
  EXPECT_FALSE(prog.empty()) << message;
  return prog;
}

// The lines "load" prints for HANDLE's loadable sections written in blocks
// of BLOCK bytes, within a second; *WRITES gets the number of writes.
inline std::string load_transcript(jorb *handle, unsigned long block, unsigned long *writes) {
  std::string text;
  unsigned long total = 0;
  *writes = 0;
  for (asection *s = handle->sections; s != nullptr; s = s->next) {
    if ((s->flags & SEC_LOAD) == 0 || jorb_section_size(s) == 0)
      continue;
    char line[200];
    std::snprintf(line, sizeof line, "Loading section %s, size 0x%llx lma 0x%llx\n", s->name,
                  static_cast<unsigned long long>(jorb_section_size(s)),
                  static_cast<unsigned long long>(s->lma));
    text += line;
    total += jorb_section_size(s);
    *writes += (jorb_section_size(s) + block - 1) / block;
  }
  char tail[200];
  std::snprintf(tail, sizeof tail,
                "Start address 0x%llx, load size %lu\nTransfer rate: %lu bits in <1 sec, %lu bytes/write.\n",
                static_cast<unsigned long long>(jorb_get_start_address(handle)), total, total * 8,
                *writes != 0 ? total / *writes : 0);
  return text + tail;
}

// TEXT with the measured part of its transfer-rate line made fixed: a load
// that happens to cross a second boundary reports bits per second instead.
inline std::string without_transfer_time(const std::string &text) {
  static const std::regex rate("Transfer rate: [0-9]+ bits(/sec| in <1 sec)");
  return std::regex_replace(text, rate, "Transfer rate: (time)");
}

}  // namespace brix_test
