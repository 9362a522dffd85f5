// The m68k program of a session against the real board: compiled by
// clang, linked by the m68k test linker into a directory of its own, and
// its symbols' addresses read back with llvm-readobj.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "brix/tests/programs.h"
#include "testing/qemu-board.h"
#include "testing/run.h"

namespace mi_test {

struct BoardProgram {
  explicit BoardProgram(const char *source) {
    std::string message;
    path = tesk_testing::link_m68k_program(TESK_M68K_KELM, dir.path(), "prog",
                                           {{"prog.c", source}}, &message);
    if (path.empty())
      ADD_FAILURE() << message;
    else
      symbols = brix_test::elf_symbol_values(path);
  }
  // The address OFFSET bytes into the symbol NAME, as the records show it.
  std::string at(const char *name, unsigned long offset) const {
    auto found = symbols.find(name);
    char text[32];
    std::snprintf(text, sizeof text, "0x%08lx", (found != symbols.end() ? found->second : 0) + offset);
    return text;
  }

  tesk_testing::TempDir dir;
  std::string path;  // "" when it could not be made
  std::map<std::string, unsigned long> symbols;
};

}  // namespace mi_test
