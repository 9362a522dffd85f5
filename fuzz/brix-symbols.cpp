// The debugger's symbol readers: the input is an object file, loaded as
// the main symbol file (ELF with DWARF 2, DWARF 1 or stabs, ECOFF debugging
// data, COFF, a.out, NLM: whichever reader the file's format and sections
// pick), read in whole and asked what users ask, then let go; and read by
// the NLM handler.  What users ask includes the commands that print and
// search what was read (ptype and whatis of the symbols and types found,
// the info searches, list, info scope and info address of the functions),
// run as the command loop runs them, their output discarded.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "brix/infrun/infrun.h"
#include "brix/readers/readers.h"
#include "brix/symtab/symtab.h"
#include "brix/tests/harness.h"
#include "fuzz/debugger.h"
#include "fuzz/fuzz-files.h"
#include "brix/values/values.h"

namespace {

// The reader takes a file name: each input is written to a file in the
// run's own folder.
std::string input_path;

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
  symfile_handler *handler = brix_test::registered_handler(jorb_target_nlm_flavour);
  file->handler = handler;
  handler->new_init(file);
  handler->init(file);
  brix_test::run_caught([&] { handler->read(file, 1); });
  for (partial_symtab *pst = file->psymtabs; pst != nullptr; pst = pst->next)
    brix_test::run_caught([&] { psymtab_expand(pst); });
}

// Bounds on the commands of one input, so that a file with thousands of
// symbols still runs in a fraction of a second.
constexpr std::size_t max_printed = 48;
constexpr std::size_t max_functions = 12;
constexpr std::size_t max_name = 200;

// What the commands are asked about: expressions naming the symbols and
// types found, and the functions.
struct found_names {
  std::vector<std::string> printed;
  std::vector<std::string> functions;
  std::set<std::string> seen;

  void add_printed(const std::string &text) {
    if (printed.size() < max_printed && seen.insert(text).second)
      printed.push_back(text);
  }
};

void collect_names(found_names &names) {
  for (objfile *file = objfile_list; file != nullptr; file = file->next)
    for (symtab *s = file->symtabs; s != nullptr; s = s->next) {
      // The units of one compilation share their primary's blocks.
      if (!s->primary || s->blockvector == nullptr)
        continue;
      const blockvector *vector = s->blockvector;
      for (int i = 0; i < vector->count; i++) {
        const block *b = vector->blocks[i];
        if (b == nullptr || b->symbol_dict == nullptr)
          continue;
        // A local is named through its function: FUNCTION::NAME.
        const char *scope = i >= FIRST_LOCAL_BLOCK && b->function != nullptr
                                ? symbol_display_name(&b->function->ginfo)
                                : nullptr;
        dict_iterator it;
        for (symbol *sym = dict_iterator_begin(b->symbol_dict, &it); sym != nullptr;
             sym = dict_iterator_advance(&it)) {
          const char *name = symbol_display_name(&sym->ginfo);
          if (name == nullptr || *name == '\0' || std::strlen(name) > max_name)
            continue;
          if (sym->domain == DOMAIN_STRUCT) {
            const char *keyword = "struct ";
            if (sym->type != nullptr && type_code_of(sym->type) == TYPE_CODE_UNION)
              keyword = "union ";
            else if (sym->type != nullptr && type_code_of(sym->type) == TYPE_CODE_ENUM)
              keyword = "enum ";
            names.add_printed(keyword + std::string(name));
            continue;
          }
          if (sym->domain != DOMAIN_VAR)
            continue;
          if (sym->addr_class == LOC_BLOCK && names.functions.size() < max_functions &&
              names.seen.insert("function " + std::string(name)).second)
            names.functions.push_back(name);
          if (scope != nullptr && sym->addr_class != LOC_BLOCK && std::strlen(scope) <= max_name)
            names.add_printed(std::string(scope) + "::" + name);
          else
            names.add_printed(name);
        }
      }
    }
}

// An internal error is a fault however the session goes on after it.
void fail_on_internal_error(const std::string &err) {
  if (brix_test::has_internal_error(err)) {
    std::fputs("internal error reported\n", stderr);
    std::abort();
  }
}

// Runs one command line as the command loop would, with no terminal to
// ask, and drops what it printed.
void run_command(brix_test::Console &console, const std::string &line) {
  brix_test::dispatch_with_input(line.c_str(), "");
  fuzz::keep("console", console.out());
  const std::string err = console.err();
  fuzz::keep("errors", err);
  fail_on_internal_error(err);
}

void print_and_search(brix_test::Console &console) {
  found_names names;
  brix_test::run_caught([&] { collect_names(names); });
  for (const std::string &text : names.printed) {
    run_command(console, "ptype " + text);
    run_command(console, "whatis " + text);
  }
  for (const char *what : {"functions", "variables", "types"})
    for (const char *pattern : {".", "^[a-m]"})
      run_command(console, std::string("info ") + what + " " + pattern);
  for (const std::string &function : names.functions) {
    run_command(console, "list " + function);
    run_command(console, "info scope " + function);
    run_command(console, "info address " + function);
  }
}

void forget_files() {
  brix_test::run_caught([] { execfile_attach(nullptr, 0); });
  value_chain_free_all();
  while (objfile_list != nullptr)
    objfile_destroy(objfile_list);
  source_clear_current_location();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  input_path = fuzz::scratch_file("input.o");
  brix_test::initialise_debugger_once();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (!write_input(data, size))
    return 0;
  fuzz::CapturedMessages captured;
  fuzz::DebuggerConsole console;
  // As start-up loads a program: the executable first, whose sections the
  // commands read the code from, then its symbols.
  brix_test::run_caught([] { exec_file_open(input_path.c_str(), 0); });
  brix_test::run_caught([] { symbol_file_load_main(input_path.c_str(), 0); });
  for (objfile *file = objfile_list; file != nullptr; file = file->next)
    for (partial_symtab *pst = file->psymtabs; pst != nullptr; pst = pst->next) {
      brix_test::run_caught([&] { psymtab_expand(pst); });
      query_range(pst->text_low, pst->text_high);
      // Describing a scope names its symbols' locations, registers included.
      char line[48];
      std::snprintf(line, sizeof line, "info scope *0x%llx",
                    static_cast<unsigned long long>(pst->text_low));
      brix_test::dispatch_with_input(line, "");
    }
  for (const char *name : {"main", "add", "square", "origin", "table", "flags", "point", "fp"})
    brix_test::run_caught([&] { symtab_lookup_symbol(name, nullptr, DOMAIN_VAR, nullptr, nullptr); });
  brix_test::run_caught([] { checked_free(decode_location_string("main", 0).items); });
  const std::string err = console.err();
  fail_on_internal_error(err);
  fuzz::keep("console", console.out());
  fuzz::keep("errors", err);
  print_and_search(console);
  forget_files();
  read_as_nlm();
  forget_files();
  return 0;
}
