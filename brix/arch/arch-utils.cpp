// The default methods of new vectors, the default float formats, requests,
// the "architecture" and "endian" settings, and the start-up selection.
#include <cstring>

#include "brix/arch/brixarch-record.h"
#include "brix/cli/command-table.h"
#include "brix/cli/settings.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/startup.h"
#include "brix/values/values.h"

// Turns user settings, object files and built-in defaults into requests for a current architecture
// vector, and supplies the fallback methods that new vectors start with. Each request begins with
// arch_lookup_info_init, fills in just the fields its caller knows and goes to brixarch_update_p,
// where a zero result means refusal. Many of the fallback methods take no vector and read
// current_brixarch, so their answers change with the selection. The two auto flags record whether
// the user has fixed the machine or the byte order. The "architecture" setting is registered by
// the start-up selection, and "endian" by the module's own initialiser.
int architecture_auto = 1;
int byte_order_auto = 1;
int (*instruction_printer_hook)(jorb_vma address, disasm_context *info);

namespace {

bool valid_register(int regnum) {
  return regnum >= 0 && regnum < brixarch_num_regs(current_brixarch);
}

// Accepts pseudo registers as well as real ones, unlike valid_register. FUNCTION is the caller's
// name, so the report points at the method that got the bad number.
void check_register_number(int regnum, const char *function) {
  if (!(regnum >= 0 && regnum < brixarch_num_regs(current_brixarch) +
                                     brixarch_num_pseudo_regs(current_brixarch)))
    report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.", function,
                          "regnum >= 0 && regnum < NUM_REGS + NUM_PSEUDO_REGS");
}

// Each word needs its own branch in set_endian, which treats an unknown word as an internal error.
// The nullptr ends the list.
const char *const endian_words[] = {"big", "little", "auto", nullptr};
const char *endian_setting = "";
const char **architecture_words;
const char *architecture_setting = "";

void show_endian(char *, int) {
  const char *word = brixarch_byte_order(current_brixarch) != BYTE_ORDER_BIG ? "little" : "big";
  if (byte_order_auto)
    print_paged("The target endianness is set automatically (currently %s endian)\n", word);
  else
    print_paged("The target is assumed to be %s endian\n", word);
}

void select_byte_order(int order, const char *failure) {
  // Cleared before the request, so code run by the selection already finds the order marked as the
  // user's choice.
  byte_order_auto = 0;
  arch_lookup_info info;
  arch_lookup_info_init(&info);
  info.byte_order = order;
  if (!brixarch_update_p(info))
    print_paged("%s", failure);
}

void set_endian(char *, int from_tty, command_element *) {
  // Going back to "auto" only sets the flag. No request is made, so the current vector keeps its
  // byte order until a later selection.
  if (std::strcmp(endian_setting, "auto") == 0)
    byte_order_auto = 1;
  else if (std::strcmp(endian_setting, "little") == 0)
    select_byte_order(BYTE_ORDER_LITTLE, "Little endian target not supported by BRIX\n");
  else if (std::strcmp(endian_setting, "big") == 0)
    select_byte_order(BYTE_ORDER_BIG, "Big endian target not supported by BRIX\n");
  else
    report_internal_error(__FILE_NAME__, __LINE__, "set_endian: bad value");
  show_endian(nullptr, from_tty);
}

void show_architecture(char *, int) {
  const char *name = brixarch_jorb_arch_info(current_brixarch)->printable_name;
  if (architecture_auto)
    print_paged("The target architecture is set automatically (currently %s)\n", name);
  else
    print_paged("The target architecture is assumed to be %s\n", name);
}

void set_architecture(char *, int from_tty, command_element *) {
  if (std::strcmp(architecture_setting, "auto") == 0) {
    architecture_auto = 1;
  } else {
    arch_lookup_info info;
    arch_lookup_info_init(&info);
    info.jorb_arch_info = jorb_scan_arch(architecture_setting);
    // A word that does not scan is an internal error rather than a user mistake, because the
    // setting takes its words from the registered names plus "auto".
    if (info.jorb_arch_info == nullptr)
      report_internal_error(__FILE_NAME__, __LINE__, "set_architecture: jorb_scan_arch failed");
    // The flag changes only on success, so a refused machine leaves the automatic or fixed mode as
    // it was.
    if (brixarch_update_p(info))
      architecture_auto = 0;
    else
      print_paged("Architecture `%s' not recognized.\n", architecture_setting);
  }
  show_architecture(nullptr, from_tty);
}

}  // namespace

const jorb_arch_info *default_arch_record = &jorb_m68k_arch[0];
// Starts as null. While it stays null, the start-up selection takes the byte order from
// brix_target_name.
const jorb_target *default_target_vector;

// Sets each field to its "not given" value. Zero filling would not do: 0 is BYTE_ORDER_BIG and
// OSABI_UNKNOWN, both of which are real answers.
void arch_lookup_info_init(arch_lookup_info *info) {
  info->jorb_arch_info = nullptr;
  info->byte_order = BYTE_ORDER_UNKNOWN;
  info->ajorb = nullptr;
  info->tdep_info = nullptr;
  info->osabi = -1;
}

void arch_select_from_object_file(jorb *ajorb) {
  arch_lookup_info info;
  arch_lookup_info_init(&info);
  // Only the file is given; machine, byte order and OS ABI stay open in the request.
  info.ajorb = ajorb;
  if (!brixarch_update_p(info))
    report_error("Architecture of file not recognized.\n");
}

int address_less_than(jorb_vma a, jorb_vma b) { return a < b; }

const floatformat *default_float_format(brixarch *arch) {
  // Goes by the order of ARCH, not of the current vector. BYTE_ORDER_UNKNOWN has no format and
  // ends in the internal error.
  switch (arch->byte_order) {
    case BYTE_ORDER_BIG: return &libtesk::floatformat_ieee_single_big;
    case BYTE_ORDER_LITTLE: return &libtesk::floatformat_ieee_single_little;
    default:
      report_internal_error(__FILE_NAME__, __LINE__, "default_float_format: bad byte order");
  }
}

const floatformat *default_double_format(brixarch *arch) {
  switch (arch->byte_order) {
    case BYTE_ORDER_BIG: return &libtesk::floatformat_ieee_double_big;
    case BYTE_ORDER_LITTLE: return &libtesk::floatformat_ieee_double_little;
    default:
      report_internal_error(__FILE_NAME__, __LINE__, "default_double_format: bad byte order");
  }
}

int struct_return_by_size(int drux_p, type_node *type) {
  unsigned length = type_resolve_typedef(type)->length;
  // Nonzero means memory. With drux_p 1, a length of 8 gives 0 and a length of 3 gives 1; with any
  // other drux_p the result is 1 for every length.
  return !(drux_p == 1 && (length == 1 || length == 2 || length == 4 || length == 8));
}

// --- Default methods -------------------------------------------------------------

void virtual_frame_pointer_default(jorb_vma, int *frame_regnum, std::int64_t *frame_offset) {
  // The frame pointer wins over the stack pointer. A negative number or a pseudo register fails
  // valid_register and falls through to the next choice.
  if (valid_register(brixarch_deprecated_fp_regnum(current_brixarch)))
    *frame_regnum = brixarch_deprecated_fp_regnum(current_brixarch);
  else if (valid_register(brixarch_sp_regnum(current_brixarch)))
    *frame_regnum = brixarch_sp_regnum(current_brixarch);
  else
    report_internal_error(__FILE_NAME__, __LINE__, "No virtual frame pointer available");
  *frame_offset = 0;
}

int reg_to_regnum_identity(int regnum) { return regnum; }

const char *legacy_register_name(int) {
  report_internal_error(__FILE_NAME__, __LINE__, "legacy_register_name: called.");
}

int generic_register_size(int regnum) {
  check_register_number(regnum, "generic_register_size");
  // Vectors without register_type fall back to the deprecated virtual type, so one of the two
  // methods must work for every register asked about.
  type_node *type = brixarch_register_type_p(current_brixarch)
                        ? brixarch_register_type(current_brixarch, regnum)
                        : brixarch_deprecated_register_virtual_type(current_brixarch, regnum);
  return int(type->length);
}

int generic_register_byte(int regnum) {
  check_register_number(regnum, "generic_register_byte");
  int offset = 0;
  // Registers are laid out in number order without padding. If registers 0 to 2 take 4 bytes each,
  // register 3 starts at byte 12; register 0 starts at 0.
  for (int i = 0; i < regnum; i++)
    offset += generic_register_size(i);
  return offset;
}

int legacy_register_sim_regno(int regnum) {
  if (!valid_register(regnum))
    report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.",
                          "legacy_register_sim_regno", "regnum >= 0 && regnum < NUM_REGS");
  const char *name = brixarch_register_name(current_brixarch, regnum);
  // A register with a null or empty name has no simulator counterpart and yields -2; others keep
  // their own number.
  return name != nullptr && *name != '\0' ? regnum : -2;
}

int cannot_register_never(int) { return 0; }
int register_convertible_never(int) { return 0; }

int convert_register_by_legacy(int regnum, type_node *) {
  return brixarch_deprecated_register_convertible(current_brixarch, regnum);
}

void register_to_value_by_legacy(frame_node *frame, int regnum, type_node *type, void *buf) {
  // Holds the raw form between the read and the conversion, so the register may take at most 16
  // bytes, the same bound as MAX_REGISTER_SIZE.
  unsigned char raw[16];
  frame_read_register(frame, regnum, raw);
  brixarch_deprecated_register_convert_to_virtual(current_brixarch, regnum, type, raw, buf);
}

void value_to_register_by_legacy(frame_node *frame, int regnum, type_node *type, const void *buf) {
  unsigned char raw[16];
  // The type comes before the register number here, the reverse of the to-virtual call above.
  brixarch_deprecated_register_convert_to_raw(current_brixarch, type, regnum, buf, raw);
  frame_register_store(frame, regnum, raw);
}

jorb_vma unsigned_pointer_to_address(type_node *type, const void *buf) {
  // Zero-extends: a 4-byte pointer holding 0x80000000 becomes address 0x80000000, with no sign
  // bits above it.
  return jorb_vma(bytes_to_unsigned(buf, int(type->length)));
}

void unsigned_address_to_pointer(type_node *type, void *buf, jorb_vma addr) {
  unsigned_to_bytes(buf, int(type->length), addr);
}

int return_value_on_stack_never(type_node *) { return 0; }

void extract_return_value_by_legacy(type_node *type, regcache *cache, void *valbuf) {
  brixarch_deprecated_extract_return_value(current_brixarch, type, regcache_register_buffer(cache),
                                           valbuf);
}

void legacy_store_return_value(type_node *type, regcache *cache, const void *valbuf) {
  // The deprecated store method takes no cache, so a request for another cache could not be
  // honoured.
  if (cache != current_regcache)
    report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.",
                          "legacy_store_return_value", "regcache == current_regcache");
  // The deprecated method gets a writable buffer while valbuf is const, hence the copy. The
  // explicit length keeps zero bytes in the value.
  std::string copy(static_cast<const char *>(valbuf), type->length);
  brixarch_deprecated_store_return_value(current_brixarch, type, copy.data());
}

int prologue_frameless_by_skip(jorb_vma pc) {
  // If skipping the prologue does not move the pc, there is no prologue, and the function counts
  // as frameless.
  return brixarch_skip_prologue(current_brixarch, pc) == pc;
}

void remote_xfer_address_identity(brixarch *, regcache *, jorb_vma address, int length,
                                  jorb_vma *rem_addr, int *rem_len) {
  *rem_addr = address;
  *rem_len = length;
}

int frameless_invocation_never(frame_node *) { return 0; }
jorb_vma address_identity(jorb_vma address) { return address; }

int print_insn_by_hook(jorb_vma address, disasm_context *info) {
  if (instruction_printer_hook == nullptr)
    report_error("This architecture has no instruction printer.");
  return instruction_printer_hook(address, info);
}

jorb_vma skip_trampoline_none(jorb_vma) { return 0; }
int in_solib_call_trampoline_never(jorb_vma, const char *) { return 0; }
int in_solib_return_trampoline_never(jorb_vma, const char *) { return 0; }

int pc_in_sigtramp_default(jorb_vma pc, const char *name) {
  // A vector that knows its trampoline's range decides by address alone, start included and end
  // excluded. The symbol name matters only without that method.
  if (brixarch_sigtramp_start_p(current_brixarch))
    return brixarch_sigtramp_start(current_brixarch, pc) <= pc &&
           pc < brixarch_sigtramp_end(current_brixarch, pc);
  return name != nullptr && std::strcmp(name, "_sigtramp") == 0;
}

int in_function_epilogue_never(brixarch *, jorb_vma) { return 0; }
void make_elf_msymbol_special_none(asymbol *, msymbol *) {}
void make_coff_msymbol_special_none(int, msymbol *) {}
int generic_pc_in_call_dummy(jorb_vma pc, jorb_vma, jorb_vma) { return dummy_frame_contains_pc(pc); }

// --- Start-up ----------------------------------------------------------------------

void initialize_current_architecture() {
  const char **names = brixarch_architecture_names();
  arch_lookup_info info;
  arch_lookup_info_init(&info);
  if (default_arch_record != nullptr) {
    info.jorb_arch_info = default_arch_record;
  } else {
    if (names[0] == nullptr)
      report_internal_error(__FILE_NAME__, __LINE__, "initialize_current_architecture: No arch");
    // Picks the name that sorts first by strcmp, so the choice does not depend on registration
    // order.
    const char *least = names[0];
    for (const char **n = names; *n != nullptr; n++)
      if (std::strcmp(*n, least) < 0)
        least = *n;
    info.jorb_arch_info = jorb_scan_arch(least);
    if (info.jorb_arch_info == nullptr)
      report_internal_error(__FILE_NAME__, __LINE__,
                            "initialize_current_architecture: Arch not found");
  }
  // A target vector with a definite order decides; otherwise the target name does.
  int order = default_target_vector != nullptr ? default_target_vector->byteorder : JORB_ENDIAN_UNKNOWN;
  if (order == JORB_ENDIAN_BIG || order == JORB_ENDIAN_LITTLE) {
    info.byte_order = order == JORB_ENDIAN_BIG ? BYTE_ORDER_BIG : BYTE_ORDER_LITTLE;
  } else {
    const char *dash = std::strchr(brix_target_name, '-');
    // Little endian if "el" stands right before the first dash: "mipsel-elf" gives little,
    // "m68k-elf" big. The length test keeps dash[-2] inside the string.
    bool el = dash != nullptr && dash - brix_target_name >= 2 && dash[-2] == 'e' && dash[-1] == 'l';
    info.byte_order = el ? BYTE_ORDER_LITTLE : BYTE_ORDER_BIG;
  }
  if (!brixarch_update_p(info))
    report_internal_error(__FILE_NAME__, __LINE__,
                          "initialize_current_architecture: Selection of initial architecture "
                          "failed");

  // The names list gets "auto" appended for the setting.
  std::size_t count = 0;
  while (names[count] != nullptr)
    count++;
  // Two more slots hold "auto" and the terminator: 3 names need 5 slots, with "auto" at index 3.
  // The block may move, so names must not be used afterwards. This has to follow the search above,
  // which would otherwise take "auto" for a machine.
  architecture_words =
      static_cast<const char **>(checked_realloc(names, (count + 2) * sizeof(char *)));
  architecture_words[count] = "auto";
  architecture_words[count + 1] = nullptr;
  command_element *c = register_set_enum_command("architecture", class_support, architecture_words,
                                                 &architecture_setting,
                                                 "Set architecture of target.", &set_list);
  set_command_setting_function(c, set_architecture);
  register_alias("processor", "architecture", class_support, 1, &set_list);
  register_command("architecture", class_support, show_architecture,
                   "Show the current target architecture", &show_list);
}

// The endian words are a fixed table, so this registration does not depend on the architecture
// names or on the start-up selection.
void arch_utils_module_init() {
  command_element *c = register_set_enum_command("endian", class_support, endian_words,
                                                 &endian_setting, "Set endianness of target.",
                                                 &set_list);
  set_command_setting_function(c, set_endian);
  register_command("endian", class_support, show_endian, "Show the current byte-order", &show_list);
}
