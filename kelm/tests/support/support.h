// In-process test support: a linker with its global state set back to the
// start of a run, and the text a formatter call writes.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "kelm/emulation.h"
#include "kelm/messages.h"
#include "kelm/script.h"
#include "kelm/search.h"
#include "kelm/settings.h"
#include "kelm/statements.h"

namespace kelm_test {

// The defaults of a run with no emulation hooks beyond the core's.
void reset_linker();

// What FN writes to the stream it is given.
template <class Fn>
std::string capture(Fn fn) {
  std::FILE *f = std::tmpfile();
  fn(f);
  std::fflush(f);
  std::rewind(f);
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  std::fclose(f);
  return out;
}

// Parses TEXT as a script of the given mode (1 script, 2 MRI, 3 version,
// 4 --defsym) into the statement tree.
void parse_text(const char *text, int mode = 1);

// The statement tree in a compact form: one line per statement, nested
// statements indented by two blanks.
std::string dump_tree();
// The same for any statement list, from its first statement.
std::string dump_statements(lang_statement *first);

}  // namespace kelm_test

#include "testing/run.h"

namespace kelm_test {

// Whether PATH names an existing file.
bool file_exists(const std::string &path);

// The path of a host tool found along PATH (clang, llvm-mc, llvm-ar, ...).
std::string host_tool(const std::string &name);

// Files made for one test: assembled, compiled and archived in a fresh
// directory; each maker fails the current test when the tool does.
class Workdir : public tesk_testing::ScratchDir {
 public:
  // NAME.o from MIPS assembly TEXT.
  std::string assemble(const std::string &name, const std::string &text) const;
  // NAME.o from C TEXT, with DWARF 2 line information.
  std::string compile(const std::string &name, const std::string &text) const;
  // NAME (an archive) holding MEMBERS (paths).
  std::string archive(const std::string &name, const std::vector<std::string> &members) const;
};

// Points the link of the file's first relocation section (the first SHT_REL
// header of a little-endian ELF32 file) past its section headers: a reading
// says so and goes on.
void break_relocations_link(const std::string &path);

// mips-kelm run in DIR with ARGS.
tesk_testing::RunResult link(const Workdir &dir, const std::vector<std::string> &args,
                             tesk_testing::RunOptions opts = {});

// The same link on every core, writing ALL, and on one core (taskset -c 0),
// writing ONE.
struct OnAllAndOne {
  tesk_testing::RunResult all, one;
};
OnAllAndOne link_on_all_and_one(const Workdir &dir, const std::vector<std::string> &args, const std::string &all,
                                const std::string &one);

}  // namespace kelm_test

namespace kelm_test {

// Section addresses and sizes and symbol values of an ELF file, as
// llvm-readobj lists them.
struct Layout {
  std::map<std::string, std::pair<unsigned long, unsigned long>> sections;  // address, size
  std::map<std::string, unsigned long> symbols;
};
Layout read_layout(const std::string &file);

}  // namespace kelm_test

namespace kelm_test {

// Opens an ELF output (generic little-endian ELF32) in a fresh temporary
// file as the link's output, with its link hash table.  The file is removed
// by close_test_output.
// CONFIG and TARGET choose another set of vectors and output target.
void open_test_output(const jorb_target_config *config = nullptr, const char *target = "elf32-little");
void close_test_output();

}  // namespace kelm_test
