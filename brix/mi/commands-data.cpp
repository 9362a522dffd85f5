// Registers, expressions and memory for a front end: register names,
// changed registers against a snapshot, register values in a format,
// register and memory writes, expression values and memory read as rows.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "brix/arch/arch.h"
#include "brix/cleanups.h"
#include "brix/infrun/infrun.h"
#include "brix/mi/commands.h"
#include "brix/output-builder.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/values/values.h"

namespace {

// The register contents last reported, one area per architecture.
unsigned char *mi_saved_registers;

int all_register_count() {
  return brixarch_num_regs(current_brixarch) + brixarch_num_pseudo_regs(current_brixarch);
}

bool register_has_name(int regnum) {
  const char *name = brixarch_register_name(current_brixarch, regnum);
  return name != nullptr && name[0] != '\0';
}

mi_command_result fail(const char *message) {
  checked_free(mi_error_text);
  mi_error_text = pool_copy_string(nullptr, message);
  return MI_CMD_ERROR;
}

// -1 unreadable, 0 unchanged, 1 changed (and the snapshot updated).
int mi_register_changed(int regnum) {
  std::vector<unsigned char> bytes(64);
  if (!frame_register_to_buffer(get_selected_frame(), regnum, bytes.data()))
    return -1;
  int size = register_size(current_brixarch, regnum);
  unsigned char *saved = mi_saved_registers + register_offset_hack(current_brixarch, regnum);
  if (std::memcmp(saved, bytes.data(), std::size_t(size)) == 0)
    return 0;
  std::memcpy(saved, bytes.data(), std::size_t(size));
  return 1;
}

bool mi_register_value_field(int regnum, int format) {
  if (format == 'N')
    format = 0;
  brixarch *arch = current_brixarch;
  std::vector<unsigned char> raw_bytes(64), virtual_bytes(64);
  if (!frame_register_to_buffer(get_selected_frame(), regnum, raw_bytes.data())) {
    fail("Optimized out");
    return false;
  }
  type_node *type = register_type(arch, regnum);
  int size = register_size(arch, regnum);
  if (brixarch_deprecated_register_convertible(arch, regnum))
    brixarch_deprecated_register_convert_to_virtual(arch, regnum, type, raw_bytes.data(),
                                                    virtual_bytes.data());
  else
    virtual_bytes = raw_bytes;
  if (format == 'r') {
    std::string text = "0x";
    bool big = brixarch_byte_order(arch) == JORB_ENDIAN_BIG;
    char hex[3];
    for (int i = 0; i < size; i++) {
      std::snprintf(hex, sizeof hex, "%02x", raw_bytes[std::size_t(big ? i : size - 1 - i)]);
      text += hex;
    }
    uiout_put_string_field(uiout, "value", text.c_str());
    return true;
  }
  ui_out_buffer *buffer = uiout_buffer_new(uiout);
  cleanup_entry *mark = push_cleanup_delete_uiout_buffer(buffer);
  print_typed_contents(type, reinterpret_cast<const char *>(virtual_bytes.data()), 0, 0,
                       buffer->stream, format, 1, 0, 0);
  uiout_put_stream_field(uiout, "value", buffer);
  run_cleanups_to(mark);
  return true;
}

// Stores the low SIZE bytes of VALUE in target byte order.
void store_integer(unsigned char *bytes, int size, std::uint64_t value) {
  bool big = brixarch_byte_order(current_brixarch) == JORB_ENDIAN_BIG;
  for (int i = 0; i < size; i++) {
    unsigned char byte = i < 8 ? static_cast<unsigned char>(value >> (8 * i)) : 0;
    bytes[big ? size - 1 - i : i] = byte;
  }
}

// The value of a leading "-o" option (the last one given); ARGC and ARGV
// are moved past the options.
long scan_offset_option(const char *prefix, int *argc, char ***argv) {
  static const mi_option options[] = {{"o", 0, 1}, {nullptr, 0, 0}};
  long offset = 0;
  int index = 0;
  char *argument = nullptr;
  while (mi_getopt_long(prefix, *argc, *argv, options, &index, &argument) >= 0)
    offset = std::atol(argument);
  *argv += index;
  *argc -= index;
  return offset;
}

void snapshot_init() {
  std::size_t size = std::size_t(all_register_count()) * 16 + 1;
  mi_saved_registers = static_cast<unsigned char *>(checked_calloc(1, size));
}

}  // namespace

// The architecture's own initialiser made the area when it was selected.
void mi_register_snapshot_init() {
  if (current_brixarch != nullptr && mi_saved_registers == nullptr)
    snapshot_init();
}

void init_mi_main_module() {
  arch_swap_area_register(&mi_saved_registers, sizeof mi_saved_registers, snapshot_init);
}

mi_command_result mi_cmd_data_list_register_names(char *, char **argv, int argc) {
  int count = all_register_count();
  cleanup_entry *list = uiout_open_list_with_cleanup(uiout, "register-names");
  auto put_name = [](int regnum) {
    const char *name = brixarch_register_name(current_brixarch, regnum);
    uiout_put_string_field(uiout, nullptr, name != nullptr ? name : "");
  };
  if (argc == 0)
    for (int i = 0; i < count; i++)
      put_name(i);
  for (int i = 0; i < argc; i++) {
    int regnum = std::atoi(argv[i]);
    if (regnum < 0 || regnum >= count) {
      run_cleanups_to(list);
      return fail("bad register number");
    }
    put_name(regnum);
  }
  run_cleanups_to(list);
  return MI_CMD_DONE;
}

mi_command_result mi_cmd_data_list_changed_registers(char *, char **argv, int argc) {
  int count = brixarch_num_regs(current_brixarch);
  cleanup_entry *list = uiout_open_list_with_cleanup(uiout, "changed-registers");
  mi_command_result result = MI_CMD_DONE;
  if (argc == 0) {
    for (int i = 0; i < count && result == MI_CMD_DONE; i++) {
      if (!register_has_name(i))
        continue;
      int changed = mi_register_changed(i);
      if (changed < 0)
        result = fail("mi_cmd_data_list_changed_registers: Unable to read register contents.");
      else if (changed)
        uiout_put_int_field(uiout, nullptr, i);
    }
  }
  for (int i = 0; i < argc && result == MI_CMD_DONE; i++) {
    int regnum = std::atoi(argv[i]);
    if (regnum < 0 || regnum >= count || !register_has_name(regnum)) {
      result = fail("bad register number");
      break;
    }
    int changed = mi_register_changed(regnum);
    if (changed < 0)
      result = fail("mi_cmd_data_list_register_change: Unable to read register contents.");
    else if (changed)
      uiout_put_int_field(uiout, nullptr, regnum);
  }
  run_cleanups_to(list);
  return result;
}

mi_command_result mi_cmd_data_list_register_values(char *, char **argv, int argc) {
  if (argc == 0)
    return fail("mi_cmd_data_list_register_values: Usage: -data-list-register-values <format> "
                "[<regnum1>...<regnumN>]");
  if (!target_has_registers())
    return fail("mi_cmd_data_list_register_values: No registers.");
  int format = static_cast<unsigned char>(argv[0][0]);
  int count = brixarch_num_regs(current_brixarch);
  cleanup_entry *list = uiout_open_list_with_cleanup(uiout, "register-values");
  auto one = [format](int regnum) {
    cleanup_entry *tuple = uiout_open_tuple_with_cleanup(uiout, nullptr);
    uiout_put_int_field(uiout, "number", regnum);
    bool ok = mi_register_value_field(regnum, format);
    run_cleanups_to(tuple);
    return ok;
  };
  if (argc == 1) {
    for (int i = 0; i < count; i++)
      if (register_has_name(i) && !one(i)) {
        run_cleanups_to(list);
        return MI_CMD_ERROR;
      }
  }
  for (int i = 1; i < argc; i++) {
    int regnum = std::atoi(argv[i]);
    if (regnum < 0 || regnum >= count || !register_has_name(regnum)) {
      run_cleanups_to(list);
      return fail("bad register number");
    }
    if (!one(regnum)) {
      run_cleanups_to(list);
      return MI_CMD_ERROR;
    }
  }
  run_cleanups_to(list);
  return MI_CMD_DONE;
}

mi_command_result mi_cmd_data_write_register_values(char *, char **argv, int argc) {
  if (argc == 0)
    return fail("mi_cmd_data_write_register_values: Usage: -data-write-register-values <format> "
                "[<regnum1> <value1>...<regnumN> <valueN>]");
  if (!target_has_registers())
    return fail("mi_cmd_data_write_register_values: No registers.");
  if (argc == 1)
    return fail("mi_cmd_data_write_register_values: No regs and values specified.");
  if ((argc - 1) % 2 != 0)
    return fail("mi_cmd_data_write_register_values: Regs and vals are not in pairs.");
  brixarch *arch = current_brixarch;
  int count = brixarch_num_regs(arch);
  for (int i = 1; i < argc; i += 2) {
    int regnum = std::atoi(argv[i]);
    if (regnum < 0 || regnum >= count || !register_has_name(regnum))
      return fail("bad register number");
    std::uint64_t value = std::uint32_t(eval_text_as_address(argv[i + 1]));
    // The value is an integer of the architecture's register size, or of
    // the register's own size when the architecture gives none; it goes
    // into the raw register block whichever frame is selected.
    int raw = brixarch_deprecated_register_raw_size(arch, regnum);
    int size = brixarch_deprecated_register_size(arch);
    if (size <= 0)
      size = raw;
    std::vector<unsigned char> bytes(std::size_t(std::max({size, raw, 1})));
    store_integer(bytes.data(), size, value);
    register_bytes_write_range(brixarch_deprecated_register_byte(arch, regnum), bytes.data(), raw);
  }
  return MI_CMD_DONE;
}

mi_command_result mi_cmd_data_evaluate_expression(char *, char **argv, int argc) {
  if (argc != 1)
    return fail("mi_cmd_data_evaluate_expression: Usage: -data-evaluate-expression expression");
  expr_record *expression = expression_parse_all(argv[0]);
  cleanup_entry *mark = push_cleanup(
      [](void *e) { expression_free(static_cast<expr_record *>(e)); }, expression);
  value_record *value = expression_evaluate(expression);
  if (value->lazy)
    value_fetch_contents(value);
  ui_out_buffer *buffer = uiout_buffer_new(uiout);
  push_cleanup_delete_uiout_buffer(buffer);
  print_typed_contents(value->type, reinterpret_cast<const char *>(value->contents),
                       value->inner_offset,
                       value->lvalue_kind == lval_memory ? value_lval_address(value) : 0,
                       buffer->stream, 0, 0, 0, 0);
  uiout_put_stream_field(uiout, "value", buffer);
  run_cleanups_to(mark);
  return MI_CMD_DONE;
}

mi_command_result mi_cmd_data_read_memory(char *, char **argv, int argc) {
  long offset = scan_offset_option("mi_cmd_data_read_memory", &argc, &argv);
  if (argc < 5 || argc > 6)
    return fail("mi_cmd_data_read_memory: Usage: ADDR WORD-FORMAT WORD-SIZE NR-ROWS NR-COLS "
                "[ASCHAR].");
  jorb_vma address = eval_text_as_address(argv[0]) + jorb_vma(offset);
  int word_format = static_cast<unsigned char>(argv[1][0]);
  long word_size = std::atol(argv[2]);
  type_node *word_type;
  char size_letter;
  switch (word_size) {
    case 2: word_type = builtin_type_int16; size_letter = 'h'; break;
    case 4: word_type = builtin_type_int32; size_letter = 'w'; break;
    case 8: word_type = builtin_type_int64; size_letter = 'g'; break;
    default: word_type = builtin_type_int8; size_letter = 'b'; break;
  }
  long rows = std::atol(argv[3]);
  if (rows <= 0)
    return fail("mi_cmd_data_read_memory: invalid number of rows.");
  long columns = std::atol(argv[4]);
  if (columns <= 0)
    return fail("mi_cmd_data_read_memory: invalid number of columns.");
  // A word below one byte, or a page too big to address, lays out nothing
  // sensible: refuse it rather than size a buffer from it.
  if (word_size < 1 || word_size > 1024 || rows > (1L << 20) / word_size ||
      columns > (1L << 20) / (word_size * rows))
    return fail("mi_cmd_data_read_memory: invalid word size or page size.");
  int aschar = argc == 6 ? static_cast<unsigned char>(argv[5][0]) : 0;
  long total = word_size * rows * columns;
  std::vector<char> bytes(std::size_t(total), 0);
  long read = 0;
  while (read < total) {
    int error = 0;
    int got = target_memory_read_partial(address + jorb_vma(read), bytes.data() + read,
                                         int(total - read), &error);
    if (got <= 0)
      break;
    read += got;
  }
  ui_out_builder *b = uiout;
  long row_size = word_size * columns;
  uiout_put_address_field(b, "addr", address);
  uiout_put_int_field(b, "nr-bytes", int(read));
  uiout_put_int_field(b, "total-bytes", int(total));
  uiout_put_address_field(b, "next-row", address + jorb_vma(row_size));
  uiout_put_address_field(b, "prev-row", address - jorb_vma(row_size));
  uiout_put_address_field(b, "next-page", address + jorb_vma(total));
  uiout_put_address_field(b, "prev-page", address - jorb_vma(total));
  ui_out_buffer *buffer = uiout_buffer_new(b);
  cleanup_entry *mark = push_cleanup_delete_uiout_buffer(buffer);
  cleanup_entry *memory = uiout_open_list_with_cleanup(b, "memory");
  for (long r = 0; r < rows; r++) {
    long row_offset = r * row_size;
    cleanup_entry *tuple = uiout_open_tuple_with_cleanup(b, nullptr);
    uiout_put_address_field(b, "addr", address + jorb_vma(row_offset));
    cleanup_entry *data = uiout_open_list_with_cleanup(b, "data");
    for (long c = 0; c < columns; c++) {
      long at = row_offset + c * word_size;
      if (at + word_size > read) {
        uiout_put_string_field(b, nullptr, "N/A");
        continue;
      }
      stream_rewind(buffer->stream);
      print_scalar_with_format(bytes.data() + at, word_type, word_format, size_letter,
                               buffer->stream);
      uiout_put_stream_field(b, nullptr, buffer);
    }
    run_cleanups_to(data);
    if (aschar != 0) {
      std::string text;
      for (long i = row_offset; i < row_offset + row_size; i++) {
        unsigned char c = static_cast<unsigned char>(bytes[std::size_t(i)]);
        text += i >= read ? 'X' : (c >= 32 && c <= 126) ? char(c) : char(aschar);
      }
      uiout_put_string_field(b, "ascii", text.c_str());
    }
    run_cleanups_to(tuple);
  }
  run_cleanups_to(memory);
  run_cleanups_to(mark);
  return MI_CMD_DONE;
}

mi_command_result mi_cmd_data_write_memory(char *, char **argv, int argc) {
  long offset = scan_offset_option("mi_cmd_data_write_memory", &argc, &argv);
  if (argc != 4)
    return fail("mi_cmd_data_write_memory: Usage: [-o COLUMN_OFFSET] ADDR FORMAT WORD-SIZE "
                "VALUE.");
  long word_size = std::atol(argv[2]);
  if (word_size < 1 || word_size > 1024)
    return fail("mi_cmd_data_write_memory: invalid word size.");
  jorb_vma address = eval_text_as_address(argv[0]) + jorb_vma(offset * word_size);
  std::uint64_t value = std::uint32_t(eval_text_as_address(argv[3]));
  std::vector<unsigned char> bytes(static_cast<std::size_t>(word_size));
  store_integer(bytes.data(), int(word_size), value);
  memory_write_or_error(address, bytes.data(), int(word_size));
  return MI_CMD_DONE;
}
