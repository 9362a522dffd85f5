// A reader test that loads a damaged symbol file whole (every partial
// table read in) and runs commands on it, keeping what they said.
#pragma once

#include <string>

#include "brix/readers/tests/fixture.h"

namespace readers_test {

class DamagedFileTest : public ReaderTest {
 protected:
  tesk_testing::ScratchDir dir;
  brix_test::Console console;

  // Loads PATH as the only symbol file and reads every table in; what it
  // said.
  std::string load_all(const std::string &path) {
    destroy_all();
    brix_test::run_caught([&] { symbol_file_load_main(path.c_str(), 0); });
    for (objfile *file = objfile_list; file != nullptr; file = file->next)
      for (partial_symtab *pst = file->psymtabs; pst != nullptr; pst = pst->next)
        if (!pst->readin)
          brix_test::run_caught([&] { psymtab_expand(pst); });
    return console.out() + console.err();
  }
  // Runs LINE; its output, or that and "error: " with the error text.
  std::string run(const std::string &line) {
    console.out();
    console.err();
    int caught = brix_test::dispatch_with_input(line.c_str(), "");
    std::string out = console.out();
    return caught == 0 ? out : out + "error: " + console.err();
  }
  static bool has(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
  }
};

}  // namespace readers_test
