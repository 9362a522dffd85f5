// The architecture vector: creation with its defaults, the start-up vector,
// verification, the accessor, predicate and setter families generated from
// the field table, and the maintenance dump.
#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstring>
#include <string>
#include <vector>

#include "brix/arch/brixarch-record.h"
#include "brix/cleanups.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/symtab/symtab.h"

int brixarch_debug_level;
std::int64_t default_call_dummy_words[1];

namespace {

[[noreturn]] void null_vector(const char *function) {
  report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.", function,
                        "brixarch != NULL");
}

[[noreturn]] void invalid_field(const char *accessor) {
  report_internal_error(__FILE_NAME__, __LINE__, "brixarch: %s invalid", accessor);
}

void trace_call(const char *accessor) {
  if (brixarch_debug_level >= 2)
    stream_print_raw(brix_stdlog, "%s called\n", accessor);
}

// The methods every new vector and the start-up vector share.
void fill_common_defaults(brixarch *a) {
  a->deprecated_register_byte = generic_register_byte;
  a->deprecated_register_raw_size = generic_register_size;
  a->deprecated_register_virtual_size = generic_register_size;
  a->print_registers_info = default_print_registers_info;
  a->deprecated_pc_in_call_dummy = generic_pc_in_call_dummy;
  a->remote_translate_xfer_address = remote_xfer_address_identity;
  a->in_function_epilogue_p = in_function_epilogue_never;
  a->construct_inferior_arguments = default_construct_inferior_arguments;
  a->name_of_malloc = "malloc";
  a->register_reggroup_p = register_group_membership_default;
}

brixarch make_startup_vector() {
  brixarch a{};
  a.initialised = 1;
  a.jorb_arch_info = &jorb_default_arch_struct;
  a.byte_order = BYTE_ORDER_BIG;
  a.osabi = OSABI_UNKNOWN;
  a.short_bit = 16;
  a.int_bit = 32;
  a.long_bit = 32;
  a.long_long_bit = 64;
  a.float_bit = 32;
  a.double_bit = 64;
  a.long_double_bit = 96;
  a.ptr_bit = 32;
  a.addr_bit = 32;
  a.jorb_vma_bit = 32;
  a.char_signed = 1;
  a.sp_regnum = a.pc_regnum = a.ps_regnum = a.deprecated_fp_regnum = -1;
  fill_common_defaults(&a);
  return a;
}

brixarch startup_vector = make_startup_vector();

}  // namespace

brixarch *current_brixarch = &startup_vector;

// --- Accessors, predicates and setters -----------------------------------------

#define CHECK_UNCHECKED(name, invalid)
#define CHECK_CHECKED(name, invalid) \
  if (arch->name == (invalid))       \
    invalid_field("brixarch_" #name);
#define PRED_PRED_NONE(name)
#define PRED_PRED_SET(name)                 \
  int brixarch_##name##_p(brixarch *arch) { \
    if (arch == nullptr)                    \
      null_vector(__func__);                \
    return arch->name != 0;                 \
  }
#define VALUE(name, type, check, invalid, pred, label, format) \
  type brixarch_##name(brixarch *arch) {                       \
    if (arch == nullptr)                                       \
      null_vector(__func__);                                   \
    CHECK_##check(name, invalid) trace_call(__func__);         \
    return arch->name;                                         \
  }                                                            \
  void set_brixarch_##name(brixarch *arch, type value) { arch->name = value; } PRED_##pred(name)
#define METHOD(name, ret, fparams, aparams, args, pred, label)                          \
  ret brixarch_##name aparams {                                                         \
    if (arch == nullptr)                                                                \
      null_vector(__func__);                                                            \
    if (arch->name == nullptr)                                                          \
      invalid_field(__func__);                                                          \
    trace_call(__func__);                                                               \
    return arch->name args;                                                             \
  }                                                                                     \
  void set_brixarch_##name(brixarch *arch, brixarch_##name##_ftype method) {            \
    arch->name = method;                                                                \
  } PRED_##pred(name)
#define PRED_PRED_DIFFERS(name)
#include "brix/arch/brixarch-fields.def"
#undef VALUE
#undef METHOD

// The four predicates that compare with the default stored at creation.
int brixarch_deprecated_register_byte_p(brixarch *arch) {
  if (arch == nullptr)
    null_vector(__func__);
  return arch->deprecated_register_byte != generic_register_byte;
}
int brixarch_deprecated_register_raw_size_p(brixarch *arch) {
  if (arch == nullptr)
    null_vector(__func__);
  return arch->deprecated_register_raw_size != generic_register_size;
}
int brixarch_deprecated_register_virtual_size_p(brixarch *arch) {
  if (arch == nullptr)
    null_vector(__func__);
  return arch->deprecated_register_virtual_size != generic_register_size;
}
int brixarch_deprecated_pc_in_call_dummy_p(brixarch *arch) {
  if (arch == nullptr)
    null_vector(__func__);
  return arch->deprecated_pc_in_call_dummy != generic_pc_in_call_dummy;
}

const jorb_arch_info *brixarch_jorb_arch_info(brixarch *arch) {
  if (arch == nullptr)
    null_vector(__func__);
  trace_call(__func__);
  return arch->jorb_arch_info;
}

int brixarch_byte_order(brixarch *arch) {
  if (arch == nullptr)
    null_vector(__func__);
  trace_call(__func__);
  return arch->byte_order;
}

int brixarch_osabi(brixarch *arch) {
  if (arch == nullptr)
    null_vector(__func__);
  trace_call(__func__);
  return arch->osabi;
}

void *brixarch_tdep(brixarch *arch) {
  trace_call(__func__);
  return arch->tdep;
}

// --- Creation, verification, release -------------------------------------------

brixarch *arch_vector_new(const arch_lookup_info *info, void *tdep) {
  auto *a = static_cast<brixarch *>(checked_calloc(1, sizeof(brixarch)));
  alloc_brixarch_data(a);
  a->tdep = tdep;
  a->jorb_arch_info = info->jorb_arch_info;
  a->byte_order = info->byte_order;
  a->osabi = info->osabi;

  a->short_bit = 16;
  a->int_bit = 32;
  a->long_bit = 32;
  a->long_long_bit = 2 * brixarch_long_bit(a);
  a->float_bit = 32;
  a->double_bit = 64;
  a->long_double_bit = 64;
  a->ptr_bit = brixarch_int_bit(a);
  a->jorb_vma_bit = brixarch_jorb_arch_info(a)->bits_per_address;
  a->char_signed = -1;
  a->write_pc = default_write_pc;
  a->virtual_frame_pointer = virtual_frame_pointer_default;
  a->num_regs = -1;
  a->sp_regnum = a->pc_regnum = a->ps_regnum = a->fp0_regnum = a->npc_regnum = -1;
  a->stab_reg_to_regnum = a->ecoff_reg_to_regnum = a->dwarf_reg_to_regnum =
      a->sdb_reg_to_regnum = a->dwarf2_reg_to_regnum = reg_to_regnum_identity;
  a->register_name = legacy_register_name;
  a->deprecated_fp_regnum = -1;
  a->deprecated_use_generic_dummy_frames = 1;
  a->call_dummy_location = CALL_DUMMY_AT_ENTRY_POINT;
  a->call_dummy_address = symfile_entry_address;
  a->deprecated_call_dummy_words = default_call_dummy_words;
  a->deprecated_sizeof_call_dummy_words = sizeof default_call_dummy_words;
  a->register_sim_regno = legacy_register_sim_regno;
  a->cannot_fetch_register = a->cannot_store_register = cannot_register_never;
  a->deprecated_register_convertible = register_convertible_never;
  a->convert_register_p = convert_register_by_legacy;
  a->register_to_value = register_to_value_by_legacy;
  a->value_to_register = value_to_register_by_legacy;
  a->pointer_to_address = unsigned_pointer_to_address;
  a->address_to_pointer = unsigned_address_to_pointer;
  a->return_value_on_stack = return_value_on_stack_never;
  a->extract_return_value = extract_return_value_by_legacy;
  a->store_return_value = legacy_store_return_value;
  a->use_struct_convention = struct_return_by_size;
  a->prologue_frameless_p = prologue_frameless_by_skip;
  a->memory_insert_breakpoint = default_memory_insert_breakpoint;
  a->memory_remove_breakpoint = default_memory_remove_breakpoint;
  a->decr_pc_after_break = jorb_vma(-1);
  a->function_start_offset = jorb_vma(-1);
  a->frame_args_skip = jorb_vma(-1);
  a->frameless_function_invocation = frameless_invocation_never;
  a->frame_args_address = a->frame_locals_address = frame_stack_address;
  a->convert_from_func_ptr_addr = a->addr_bits_remove = a->smash_text_address = address_identity;
  a->print_insn = print_insn_by_hook;
  a->skip_trampoline_code = skip_trampoline_none;
  a->in_solib_call_trampoline = in_solib_call_trampoline_never;
  a->in_solib_return_trampoline = in_solib_return_trampoline_never;
  a->pc_in_sigtramp = pc_in_sigtramp_default;
  a->elf_make_msymbol_special = make_elf_msymbol_special_none;
  a->coff_make_msymbol_special = make_coff_msymbol_special_none;
  fill_common_defaults(a);
  return a;
}

void brixarch_free(brixarch *arch) {
  if (arch == nullptr)
    report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.", __func__,
                          "arch != NULL");
  free_brixarch_data(arch);
  checked_free(arch);
}

void verify_brixarch(brixarch *arch) {
  std::string problems;
  if (arch->byte_order == BYTE_ORDER_UNKNOWN)
    problems += "\n\tbyte-order";
  if (arch->jorb_arch_info == nullptr)
    problems += "\n\tjorb_arch_info";
  if (arch->addr_bit == 0)
    arch->addr_bit = brixarch_ptr_bit(current_brixarch);
  if (arch->char_signed == -1)
    arch->char_signed = 1;
  if (!problems.empty())
    report_internal_error(__FILE_NAME__, __LINE__, "verify_brixarch: the following are invalid ...%s",
                          problems.c_str());
  if (arch->float_format == nullptr)
    arch->float_format = default_float_format(arch);
  if (arch->double_format == nullptr)
    arch->double_format = default_double_format(arch);
  if (arch->long_double_format == nullptr)
    arch->long_double_format = default_double_format(arch);
}

// --- The dump ----------------------------------------------------------------------

namespace {

enum dump_format { DUMP_INT, DUMP_LONG, DUMP_HEX, DUMP_STRING, DUMP_FORMAT, DUMP_FIXED };

struct dump_entry {
  const char *label;
  void (*print)(ui_file_object *stream);
};

unsigned long host_address(const void *p) {
  return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(p));
}

template <class F>
unsigned long method_address(F method) {
  return host_address(reinterpret_cast<const void *>(method));
}

void print_predicate(ui_file_object *s, const char *label, const char *accessor, int value) {
  std::string name(label, std::strcspn(label, "("));
  stream_print_raw(s, "brixarch_dump: %s_P() # (%s_p (current_brixarch))\n", name.c_str(), accessor);
  stream_print_raw(s, "brixarch_dump: %s_P() = %d\n", name.c_str(), value);
}

// A method shown by its call form, "TARGET_READ_PC(ptid)", or by its own
// name, "frame_align".
void print_method(ui_file_object *s, const char *label, const char *accessor, const char *field,
                  unsigned long address) {
  const char *open = std::strchr(label, '(');
  if (open == nullptr) {
    stream_print_raw(s, "brixarch_dump: %s = 0x%08lx\n", field, address);
    return;
  }
  std::string name(label, open - label);
  std::string arguments(open + 1, std::strlen(open + 1) - 1);
  std::string call;
  if (arguments == "-")
    call = std::string("(") + accessor + " (current_brixarch)) (-)";
  else if (arguments.empty())
    call = std::string("(") + accessor + " (current_brixarch))";
  else
    call = std::string("(") + accessor + " (current_brixarch, " + arguments + "))";
  stream_print_raw(s, "brixarch_dump: %s # %s\n", label, call.c_str());
  stream_print_raw(s, "brixarch_dump: %s = <0x%08lx>\n", name.c_str(), address);
}

template <class T>
void print_value(ui_file_object *s, const char *label, const char *accessor, T value,
                 dump_format format) {
  stream_print_raw(s, "brixarch_dump: %s # (%s (current_brixarch))\n", label, accessor);
  switch (format) {
    case DUMP_INT:
      stream_print_raw(s, "brixarch_dump: %s = %d\n", label, int(std::intptr_t(value)));
      break;
    case DUMP_LONG:
      stream_print_raw(s, "brixarch_dump: %s = %ld\n", label, long(std::intptr_t(value)));
      break;
    default:
      break;
  }
}

void print_value(ui_file_object *s, const char *label, const char *accessor, std::int64_t *value,
                 dump_format) {
  stream_print_raw(s, "brixarch_dump: %s # (%s (current_brixarch))\n", label, accessor);
  stream_print_raw(s, "brixarch_dump: %s = 0x%08lx\n", label, host_address(value));
}

void print_value(ui_file_object *s, const char *label, const char *accessor, const char *value,
                 dump_format) {
  stream_print_raw(s, "brixarch_dump: %s # (%s (current_brixarch))\n", label, accessor);
  stream_print_raw(s, "brixarch_dump: %s = %s\n", label, value);
}

void print_value(ui_file_object *s, const char *label, const char *accessor,
                 const floatformat *value, dump_format) {
  stream_print_raw(s, "brixarch_dump: %s # (%s (current_brixarch))\n", label, accessor);
  stream_print_raw(s, "brixarch_dump: %s = %s\n", label, value ? value->name : "(null)");
}

// The two fields whose code uses constants of the build instead.
void print_fixed(ui_file_object *s, const char *label) {
  if (std::strcmp(label, "DECR_PC_AFTER_BREAK") == 0) {
    stream_print_raw(s, "brixarch_dump: DECR_PC_AFTER_BREAK # %s\n", "0");
    stream_print_raw(s, "brixarch_dump: DECR_PC_AFTER_BREAK = %ld\n", 0L);
  } else {
    stream_print_raw(s, "brixarch_dump: BELIEVE_PCC_PROMOTION # %s\n", "1");
    stream_print_raw(s, "brixarch_dump: BELIEVE_PCC_PROMOTION = %d\n", 1);
  }
}

#define DUMP_PRED_PRED_NONE(name, label)
#define DUMP_PRED_PRED_SET(name, label)                                                         \
  if (std::strchr(label, '(') == nullptr && std::islower((unsigned char)label[0]))               \
    stream_print_raw(s, "brixarch_dump: brixarch_%s_p() = %d\n", #name,                          \
                     brixarch_##name##_p(current_brixarch));                                     \
  else                                                                                           \
    print_predicate(s, label, "brixarch_" #name, brixarch_##name##_p(current_brixarch));
#define DUMP_PRED_PRED_DIFFERS(name, label) DUMP_PRED_PRED_SET(name, label)
#define VALUE(name, type, check, invalid, pred, label, format)                                  \
  {label, [](ui_file_object *s) {                                                              \
     DUMP_PRED_##pred(name, label) if (format == DUMP_FIXED) print_fixed(s, label);             \
     else print_value(s, label, "brixarch_" #name, brixarch_##name(current_brixarch), format); \
   }},
#define METHOD(name, ret, fparams, aparams, args, pred, label)                                  \
  {label, [](ui_file_object *s) {                                                              \
     DUMP_PRED_##pred(name, label)                                                              \
         print_method(s, label, "brixarch_" #name, #name, method_address(current_brixarch->name)); \
   }},

const dump_entry field_entries[] = {
#include "brix/arch/brixarch-fields.def"
    {"TARGET_ARCHITECTURE",
     [](ui_file_object *s) {
       stream_print_raw(s, "brixarch_dump: TARGET_ARCHITECTURE # %s\n",
                        "(brixarch_jorb_arch_info (current_brixarch))");
       if (const jorb_arch_info *info = brixarch_jorb_arch_info(current_brixarch))
         stream_print_raw(s, "brixarch_dump: TARGET_ARCHITECTURE = %s\n", info->printable_name);
     }},
    {"TARGET_BYTE_ORDER",
     [](ui_file_object *s) {
       print_value(s, "TARGET_BYTE_ORDER", "brixarch_byte_order",
                   brixarch_byte_order(current_brixarch), DUMP_LONG);
     }},
    {"TARGET_OSABI",
     [](ui_file_object *s) {
       print_value(s, "TARGET_OSABI", "brixarch_osabi", brixarch_osabi(current_brixarch), DUMP_LONG);
     }},
};
#undef VALUE
#undef METHOD

// Printed first, in this order; the others follow by label.
const char *const leading_labels[] = {
    "frame_align",           "in_function_epilogue_p", "register_reggroup_p",
    "pseudo_register_read",  "pseudo_register_write",  "address_class_name_to_type_flags",
};

std::string upper(const char *text) {
  std::string s(text);
  for (char &c : s)
    c = char(std::toupper((unsigned char)c));
  return s;
}

}  // namespace

void brixarch_dump(brixarch *, ui_file_object *stream) {
  stream_print_raw(stream, "brixarch_dump: BRIX_MULTI_ARCH = %d\n", 1);
  std::vector<const dump_entry *> rest;
  for (const dump_entry &e : field_entries)
    if (std::find_if(std::begin(leading_labels), std::end(leading_labels), [&](const char *l) {
          return std::strcmp(l, e.label) == 0;
        }) == std::end(leading_labels))
      rest.push_back(&e);
  for (const char *label : leading_labels)
    for (const dump_entry &e : field_entries)
      if (std::strcmp(e.label, label) == 0)
        e.print(stream);
  std::sort(rest.begin(), rest.end(), [](const dump_entry *a, const dump_entry *b) {
    return upper(a->label) < upper(b->label);
  });
  for (const dump_entry *e : rest)
    e->print(stream);
  if (current_brixarch->tdep_dump != nullptr)
    current_brixarch->tdep_dump(current_brixarch, stream);
}
