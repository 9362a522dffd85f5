// The current source file, disassembly and a file's line table for a
// front end.
#include <cstdlib>
#include <cstring>

#include "brix/arch/arch.h"
#include "brix/cleanups.h"
#include "brix/mi/commands.h"
#include "brix/output-builder.h"
#include "brix/reporting.h"
#include "brix/symtab/symtab.h"
#include "brix/values/values.h"

mi_command_result mi_cmd_file_list_exec_source_file(char *, char **argv, int argc) {
  mi_no_options_given("mi_cmd_file_list_exec_source_file", argc, argv);
  // Must come before current_source_location, which may otherwise have no source file to give when
  // nothing has been listed yet.
  ensure_default_source_symtab();
  source_location here = current_source_location();
  if (here.symtab == nullptr)
    report_error("mi_cmd_file_list_exec_source_file: No symtab");
  // The full path is looked up only while the symtab has none. The result is stored in the symtab
  // itself, so later requests reuse it, and symtab_full_name_changed is told of the new value.
  if (here.symtab->fullname == nullptr) {
    source_resolve_full_path(here.symtab->filename, &here.symtab->fullname);
    symtab_full_name_changed(here.symtab);
  }
  // Still null means the lookup found no file. This and the earlier check come before the first
  // field is written, so an error leaves no half-filled result.
  if (here.symtab->fullname == nullptr)
    report_error("mi_cmd_file_list_exec_source_file: File not found");
  uiout_put_int_field(uiout, "line", here.line);
  uiout_put_string_field(uiout, "file", here.symtab->filename);
  uiout_put_string_field(uiout, "fullname", here.symtab->fullname);
  return MI_CMD_DONE;
}

// Accepts two forms, a source line or an address range, and turns both into a low and high address
// for one emit call. The options are gathered first and judged together afterwards, so their order
// doesn't matter.
mi_command_result mi_cmd_disassemble(char *, char **argv, int argc) {
  // The values also index seen[], so they must run from 0 without gaps and the array must grow
  // with them.
  enum { FILE_OPT, LINE_OPT, COUNT_OPT, START_OPT, END_OPT };
  static const mi_option options[] = {{"f", FILE_OPT, 1},  {"l", LINE_OPT, 1}, {"n", COUNT_OPT, 1},
                                      {"s", START_OPT, 1}, {"e", END_OPT, 1},  {nullptr, 0, 0}};
  const char *file = nullptr;
  int line = -1, how_many = -1;
  jorb_vma low = 0, high = 0;
  bool seen[5] = {};
  int index = 0;
  char *argument = nullptr;
  for (;;) {
    int option = mi_getopt_long("mi_cmd_disassemble", argc, argv, options, &index, &argument);
    if (option < 0)
      break;
    seen[option] = true;
    switch (option) {
      case FILE_OPT: file = argument; break;
      case LINE_OPT: line = std::atoi(argument); break;
      case COUNT_OPT: how_many = std::atoi(argument); break;
      case START_OPT: low = eval_text_as_address(argument); break;
      case END_OPT: high = eval_text_as_address(argument); break;
      default: break;
    }
  }
  // The forms exclude each other: "-f" with "-l" and neither address, or "-s" with "-e" and
  // nothing else. "-n" is optional in the first and refused in the second, so "-s -e -n" fails the
  // check below.
  bool by_line = seen[FILE_OPT] && seen[LINE_OPT] && !seen[START_OPT] && !seen[END_OPT];
  bool by_range = seen[START_OPT] && seen[END_OPT] && !seen[FILE_OPT] && !seen[LINE_OPT] &&
                  !seen[COUNT_OPT];
  if (!by_line && !by_range)
    report_error("mi_cmd_disassemble: Usage: ( [-f filename -l linenum [-n howmany]] | "
                 "[-s startaddr -e endaddr]) [--] mixed_mode.");
  // index now stands after the options; exactly one operand, the mode, must remain.
  if (argc - index != 1)
    report_error("mi_cmd_disassemble: Usage: [-f filename -l linenum [-n howmany]] [-s startaddr "
                 "-e endaddr] [--] mixed_mode.");
  const char *mode = argv[index];
  if (std::strcmp(mode, "0") != 0 && std::strcmp(mode, "1") != 0)
    report_error("mi_cmd_disassemble: Mixed_mode argument must be 0 or 1.");
  // The check above leaves only "0" or "1", so subtracting '0' gives 0 or 1.
  int mixed = mode[0] - '0';
  if (by_line) {
    symtab *table = symtab_find_by_filename(file);
    if (table == nullptr)
      report_error("mi_cmd_disassemble: Invalid filename.");
    jorb_vma pc = 0;
    if (!line_to_pc(table, line, &pc))
      report_error("mi_cmd_disassemble: Invalid line number");
    // Widens the line to the whole function around it: low and high become the function's bounds,
    // not those of the line.
    if (!pc_partial_function_lookup(pc, nullptr, &low, &high))
      report_error("mi_cmd_disassemble: No function contains specified address");
  }
  // For an address range, file is null and line is -1. how_many stays -1 when "-n" wasn't given.
  disassembly_emit_range(uiout, file, by_line ? line : -1, mixed, how_many, low, high);
  return MI_CMD_DONE;
}

mi_command_result mi_cmd_symbol_list_lines(char *, char **argv, int argc) {
  if (argc != 1)
    report_error("mi_cmd_symbol_list_lines: Usage: SOURCE_FILENAME");
  symtab *table = symtab_find_by_filename(argv[0]);
  if (table == nullptr)
    report_error("mi_cmd_symbol_list_lines: Unknown source file name.");
  cleanup_entry *list = uiout_open_list_with_cleanup(uiout, "lines");
  // A known file without a line table gives an empty "lines" list, not an error.
  if (table->linetable != nullptr) {
    for (int i = 0; i < table->linetable->count; i++) {
      cleanup_entry *tuple = uiout_open_tuple_with_cleanup(uiout, nullptr);
      uiout_put_address_field(uiout, "pc", table->linetable->items[i].pc);
      uiout_put_int_field(uiout, "line", table->linetable->items[i].line);
      // Closes this entry's tuple before the next one opens; the outer list stays open until the
      // loop is done.
      run_cleanups_to(tuple);
    }
  }
  run_cleanups_to(list);
  return MI_CMD_DONE;
}
