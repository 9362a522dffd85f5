// "info registers" and "info all-registers": each register of the selected
// frame in hexadecimal and in its natural format, or a float register in
// its natural format and its raw bytes.
#include <cstdlib>
#include <cstring>
#include <string>

#include "brix/cli/command-table.h"
#include "brix/infrun/infrun.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/startup.h"
#include "brix/streams.h"
#include "brix/modules.h"
#include "brix/values/values.h"

namespace {

// Carries out the info commands for registers, the floating point unit and the vector unit. Each
// command first gets a frame from frame_with_registers, which raises an error rather than return
// null, and then asks the architecture to print one register or, with number -1, a whole set.
// default_print_registers_info answers a request of that shape by picking registers and calling
// print_one for each. print_one fetches the bytes through the frame, converts them where the
// architecture needs it and leaves the natural format of a non-float to print_natural.
void print_natural(ui_file_object *file, type_node *type, const unsigned char *bytes, int size) {
  type = type_resolve_typedef(type);
  int code = type_code_of(type);
  if (code == TYPE_CODE_PTR) {
    jorb_vma address = brixarch_pointer_to_address(current_brixarch, type, bytes);
    type_node *target = type_target_of(type);
    // A code address is shown with its symbol, a data address alone.
    if (target != nullptr && type_code_of(type_resolve_typedef(target)) == TYPE_CODE_FUNC)
      print_address_with_symbol(address, file);
    else
      stream_puts_paged(address_hex_string_unpadded(address), file);
    return;
  }
  if (type_is_unsigned(type))
    stream_puts_paged(format_unsigned_decimal(bytes_to_unsigned(bytes, size)), file);
  else
    stream_puts_paged(format_signed_decimal(bytes_to_signed(bytes, size)), file);
}

// Prints one line for a register, or nothing when the architecture gives it no name. Values start
// at column 15: "pc" is followed by 13 spaces.
void print_one(brixarch *arch, ui_file_object *file, frame_node *frame, int regnum) {
  const char *name = brixarch_register_name(arch, regnum);
  if (name == nullptr || name[0] == '\0')
    return;
  stream_puts_paged(name, file);
  stream_put_spaces_paged(15 - int(std::strlen(name)), file);
  unsigned char raw[MAX_REGISTER_SIZE];
  // A register the frame cannot supply still gets its line, with the name and a message in place
  // of a value.
  if (!frame_register_to_buffer(frame, regnum, raw)) {
    stream_puts_paged(_("*value not available*\n"), file);
    return;
  }
  type_node *type = register_type(arch, regnum);
  int size = register_size(arch, regnum);
  unsigned char virtual_bytes[MAX_REGISTER_SIZE];
  // A convertible register has a different layout in the register than its type has in memory. The
  // value printers below need the converted bytes, while the raw dump of a float keeps using RAW.
  if (brixarch_deprecated_register_convertible(arch, regnum))
    brixarch_deprecated_register_convert_to_virtual(arch, regnum, type, raw, virtual_bytes);
  else
    std::memcpy(virtual_bytes, raw, std::size_t(size));
  bool big = brixarch_byte_order(arch) == BYTE_ORDER_BIG;
  if (type_code_of(type_resolve_typedef(type)) == TYPE_CODE_FLT) {
    // The value printer's own text, as print shows the register.
    print_typed_contents(type, reinterpret_cast<const char *>(virtual_bytes), 0, 0, file, 0, 1, 0, 2);
    stream_puts_paged("\t(raw 0x", file);
    // Writes the most significant byte first in either byte order. The little-endian bytes 00 00
    // 80 3f come out as 3f800000.
    for (int i = 0; i < size; i++)
      stream_print_paged(file, "%02x", raw[big ? i : size - 1 - i]);
    stream_puts_paged(")", file);
  } else {
    std::uint64_t value = bytes_to_unsigned(virtual_bytes, size);
    stream_print_paged(file, "0x%s", hex_unpadded(value, size));
    // A vector has no single natural number, so its line ends after the hexadecimal value.
    if ((type_flags_of(type) & TYPE_FLAG_VECTOR) == 0) {
      stream_puts_paged("\t", file);
      print_natural(file, type, virtual_bytes, size);
    }
  }
  stream_puts_paged("\n", file);
}

// Checks for registers before asking for a frame, so a program that is not running gets the
// clearer message. A frame already selected is used as it is; get_selected_frame is tried only
// when there is none.
frame_node *frame_with_registers() {
  if (!target_has_registers())
    report_error(_("The program has no registers now."));
  frame_node *frame = deprecated_selected_frame;
  if (frame == nullptr)
    frame = get_selected_frame();
  if (frame == nullptr)
    report_error(_("No selected frame."));
  return frame;
}

void registers_info_show(char *arguments, int all) {
  frame_node *frame = frame_with_registers();
  brixarch *arch = current_brixarch;
  // Without arguments the number -1 stands for the whole set, and ALL decides which set that is.
  if (arguments == nullptr) {
    brixarch_print_registers_info(arch, brix_stdout, frame, -1, all);
    return;
  }
  int count = brixarch_num_regs(arch) + brixarch_num_pseudo_regs(arch);
  for (const std::string &word : split_words(arguments, white_space)) {
    // Drops one leading dollar sign: "$pc" gives "pc" with length 2, and a lone "$" gives length 0
    // and the error below.
    const char *start = word.c_str() + (word[0] == '$');
    int length = int(word.size()) - (word[0] == '$');
    if (length == 0)
      report_error(_("Missing register name"));
    int regnum = frame_map_name_to_regnum(start, length);
    // A word is tried as a register name first, then as a number, then as a group, so a register
    // name wins over the other two. A result outside the range falls through to the next attempt.
    if (regnum >= 0 && regnum < count) {
      brixarch_print_registers_info(arch, brix_stdout, frame, regnum, all);
      continue;
    }
    char *end = nullptr;
    // Base 0 accepts "0x10" as 16 and "010" as 8. The whole word must be a number, so "3x" goes on
    // to the group names.
    long number = std::strtol(start, &end, 0);
    if (end != nullptr && *end == '\0' && number >= 0 && number < count) {
      brixarch_print_registers_info(arch, brix_stdout, frame, int(number), all);
      continue;
    }
    bool found = false;
    for (reggroup **g = reggroups(arch); *g != nullptr && !found; g++) {
      // Compares only as many characters as were typed, so the start of a group's name is enough.
      // The first group that matches is taken.
      if (std::strncmp(reggroup_name_of(*g), start, std::size_t(length)) != 0)
        continue;
      found = true;
      for (int r = 0; r < count; r++)
        if (brixarch_register_reggroup_p(arch, r, *g))
          brixarch_print_registers_info(arch, brix_stdout, frame, r, all);
    }
    // Words are handled from left to right, so the registers of earlier words have been printed by
    // the time this error is raised.
    if (!found)
      report_error(_("Invalid register `%.*s'"), length, start);
  }
}

// A unit's status: the architecture's own printer when it has one (PRINT),
// else every register of GROUP with the register printer, else NONE.
void print_unit_info(char *arguments, int (*has_printer)(brixarch *),
                     void (*print)(brixarch *, ui_file_object *, frame_node *, const char *),
                     reggroup *group, const char *none) {
  frame_node *frame = frame_with_registers();
  brixarch *arch = current_brixarch;
  // The architecture's own printer takes over completely, and it is the only one that sees
  // ARGUMENTS.
  if (has_printer(arch)) {
    print(arch, brix_stdout, frame, arguments);
    return;
  }
  bool any = false;
  int count = brixarch_num_regs(arch) + brixarch_num_pseudo_regs(arch);
  for (int r = 0; r < count; r++)
    if (brixarch_register_reggroup_p(arch, r, group)) {
      any = true;
      brixarch_print_registers_info(arch, brix_stdout, frame, r, 1);
    }
  if (!any)
    print_paged("%s", none);
}

void handle_info_float(char *arguments, int) {
  print_unit_info(arguments, brixarch_print_float_info_p, brixarch_print_float_info, float_reggroup,
                  _("No floating-point info available for this processor.\n"));
}

void handle_info_vector(char *arguments, int) {
  print_unit_info(arguments, brixarch_print_vector_info_p, brixarch_print_vector_info, vector_reggroup,
                  _("No vector information\n"));
}

void handle_info_registers(char *arguments, int) { registers_info_show(arguments, 0); }
void handle_info_all_registers(char *arguments, int) { registers_info_show(arguments, 1); }

}  // namespace

// With REGNUM -1 it prints the members of the general group, or of the all group when ALL is
// nonzero. With a register number it prints that one whatever its groups, and a number out of
// range prints nothing.
void default_print_registers_info(brixarch *arch, ui_file_object *file, frame_node *frame,
                                  int regnum, int all) {
  // An architecture with the older hook handles the complete request, including -1. The hook is
  // given neither FILE nor FRAME.
  if (brixarch_deprecated_do_registers_info_p(arch)) {
    brixarch_deprecated_do_registers_info(arch, regnum, all);
    return;
  }
  int count = brixarch_num_regs(arch) + brixarch_num_pseudo_regs(arch);
  for (int r = 0; r < count; r++) {
    if (regnum == -1) {
      if (!brixarch_register_reggroup_p(arch, r, all ? all_reggroup : general_reggroup))
        continue;
    } else if (r != regnum) {
      continue;
    }
    print_one(arch, file, frame, r);
  }
}

void registers_register_commands() {
  register_info_command("registers", handle_info_registers,
                        "List of integer registers and their contents, for selected stack frame.\n"
                        "Register name as argument means describe only that register.");
  register_info_alias("r", "registers", 1);
  // The setting is read once, here, so it must have its final value before the commands are
  // registered.
  if (xdb_compat_enabled)
    register_top_command("lr", class_status, handle_info_registers,
                         "List of integer registers and their contents, for selected stack frame.\n"
                         "  Register name as argument means describe only that register.");
  register_info_command("all-registers", handle_info_all_registers,
                        "List of all registers and their contents, for selected stack frame.\n"
                        "Register name as argument means describe only that register.");
  register_info_command("float", handle_info_float, "Print the status of the floating point unit\n");
  register_info_command("vector", handle_info_vector, "Print the status of the vector unit\n");
}
