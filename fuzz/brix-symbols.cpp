// The debugger's symbol readers: the input is an object file, loaded as
// the main symbol file (ELF with DWARF 2, DWARF 1 or stabs, ECOFF debugging
// data, COFF, a.out, NLM: whichever reader the file's format and sections
// pick), read in whole and asked what users ask, then let go; and read by
// the NLM handler.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "brix/readers/readers.h"
#include "brix/symtab/symtab.h"
#include "brix/tests/harness.h"
#include "fuzz/debugger.h"
#include "brix/values/values.h"

namespace {

// The reader takes a file name: each input is written to this process's
// own file, removed when the process ends.
std::string input_path;

void remove_input() { std::remove(input_path.c_str()); }

bool write_input(const std::uint8_t *data, std::size_t size) {
  std::FILE *f = std::fopen(input_path.c_str(), "wb");
  if (f == nullptr)
    return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

// A few addresses of each range, its ends and its middle among them.
void query_range(jorb_vma low, jorb_vma high) {
  const jorb_vma step = high > low ? (high - low) / 16 + 1 : 1;
  for (int i = 0; i <= 17; i++) {
    const jorb_vma pc = low + step * static_cast<jorb_vma>(i);
    brix_test::run_caught([&] {
      line_at_pc(pc, 0);
      block_at_pc(pc);
    });
  }
}

// No object format of this build yields NLM files: the NLM handler's
// reading is run over whatever object the input is, as its tests run it.
void read_as_nlm() {
  jorb *handle = jorb_openr(input_path.c_str(), nullptr);
  if (handle == nullptr)
    return;
  if (!jorb_check_format(handle, jorb_object) || handle->section_count == 0) {
    jorb_close(handle);
    return;
  }
  objfile *file = objfile_create(handle, 0);
  file->section_offset_count = int(handle->section_count);
  file->section_offsets = static_cast<jorb_vma *>(
      libtesk::obstack_alloc(&file->psymbol_obstack, sizeof(jorb_vma) * handle->section_count));
  std::memset(file->section_offsets, 0, sizeof(jorb_vma) * handle->section_count);
  objfile_init_section_indices(file);
  symfile_handler *handler = nlmread_handler();
  file->handler = handler;
  handler->new_init(file);
  handler->init(file);
  brix_test::run_caught([&] { handler->read(file, 1); });
  for (partial_symtab *pst = file->psymtabs; pst != nullptr; pst = pst->next)
    brix_test::run_caught([&] { psymtab_expand(pst); });
}

void forget_files() {
  value_chain_free_all();
  while (objfile_list != nullptr)
    objfile_destroy(objfile_list);
  source_clear_current_location();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  const char *dir = std::getenv("TMPDIR");
  input_path = std::string(dir != nullptr && *dir ? dir : "/tmp") + "/brix-symbols-" +
               std::to_string(getpid()) + ".o";
  std::atexit(remove_input);
  brix_test::initialise_debugger_once();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (!write_input(data, size))
    return 0;
  fuzz::DebuggerConsole console;
  brix_test::run_caught([] { symbol_file_load_main(input_path.c_str(), 0); });
  for (objfile *file = objfile_list; file != nullptr; file = file->next)
    for (partial_symtab *pst = file->psymtabs; pst != nullptr; pst = pst->next) {
      brix_test::run_caught([&] { psymtab_expand(pst); });
      query_range(pst->text_low, pst->text_high);
    }
  for (const char *name : {"main", "add", "square", "origin", "table", "flags", "point", "fp"})
    brix_test::run_caught([&] { symtab_lookup_symbol(name, nullptr, DOMAIN_VAR, nullptr, nullptr); });
  brix_test::run_caught([] { checked_free(decode_location_string("main", 0).items); });
  forget_files();
  read_as_nlm();
  forget_files();
  return 0;
}
