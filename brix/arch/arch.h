// The debugger's description of the target processor: the architecture
// vector with its accessors, the registry that selects the current vector by
// machine, byte order and OS ABI, per-architecture data slots and swapped
// globals, the OS ABIs, the default methods and settings of the
// architecture utilities, and the target signals.
#pragma once

#include <cstddef>
#include <cstdint>

#include "jorb/jorb.h"
#include "libtesk/floatformat.h"

using floatformat = libtesk::floatformat;

struct type_node;
struct value_record;
struct regcache;
struct reggroup;
struct frame_node;
struct objfile;
struct msymbol;
struct disasm_context;
struct ui_file_object;

// A process, lightweight process and thread, passed by value.
struct process_thread_id {
  int pid;
  int lwp;
  int tid;
};

// The identity of a frame: its stack address (0: invalid) and the start of
// its function (0: unknown).
struct frame_id {
  jorb_vma stack;
  jorb_vma code;
};

struct brixarch;

// Byte orders of vectors and requests.
enum : int { BYTE_ORDER_BIG = 0, BYTE_ORDER_LITTLE = 1, BYTE_ORDER_UNKNOWN = 2 };

// Where an inferior call returns to.
enum : int { CALL_DUMMY_ON_STACK = 1, CALL_DUMMY_AT_ENTRY_POINT = 4 };

// --- The vector's fields ---------------------------------------------------

#define VALUE(name, type, ...)
#define METHOD(name, ret, fparams, ...) using brixarch_##name##_ftype = ret(*) fparams;
#include "brix/arch/brixarch-fields.def"
#undef VALUE
#undef METHOD

#define BRIXARCH_PRED_DECL_PRED_NONE(name)
#define BRIXARCH_PRED_DECL_PRED_SET(name) int brixarch_##name##_p(brixarch *arch);
#define BRIXARCH_PRED_DECL_PRED_DIFFERS(name) int brixarch_##name##_p(brixarch *arch);
#define VALUE(name, type, check, invalid, pred, ...) \
  type brixarch_##name(brixarch *arch);              \
  void set_brixarch_##name(brixarch *arch, type value); BRIXARCH_PRED_DECL_##pred(name)
#define METHOD(name, ret, fparams, aparams, args, pred, label) \
  ret brixarch_##name aparams;                                 \
  void set_brixarch_##name(brixarch *arch, brixarch_##name##_ftype method); BRIXARCH_PRED_DECL_##pred(name)
#include "brix/arch/brixarch-fields.def"
#undef VALUE
#undef METHOD

const jorb_arch_info *brixarch_jorb_arch_info(brixarch *arch);
int brixarch_byte_order(brixarch *arch);
int brixarch_osabi(brixarch *arch);
void *brixarch_tdep(brixarch *arch);

// The current vector; the statically built start-up vector until the first
// selection.  Changed only by the selection logic.
extern brixarch *current_brixarch;
// The "debug arch" level: 1 reports selections, 2 also traces accessors.
extern int brixarch_debug_level;

// --- Requests and the registry ---------------------------------------------

struct arch_lookup_info {
  const jorb_arch_info *jorb_arch_info;
  int byte_order;  // BYTE_ORDER_*; BYTE_ORDER_UNKNOWN: not given
  jorb *ajorb;
  void *tdep_info;
  int osabi;  // -1: not given
};

struct arch_list_node {
  brixarch *arch;
  arch_list_node *next;
};

using brixarch_init_fn = brixarch *(*)(arch_lookup_info info, arch_list_node *arches);
using brixarch_dump_tdep_fn = void (*)(brixarch *arch, ui_file_object *stream);

brixarch *arch_vector_new(const arch_lookup_info *info, void *tdep);
void brixarch_free(brixarch *arch);
void verify_brixarch(brixarch *arch);
void brixarch_dump(brixarch *arch, ui_file_object *stream);

void register_brixarch_init(int architecture, brixarch_init_fn init, brixarch_dump_tdep_fn dump);
void register_brixarch_init(int architecture, brixarch_init_fn init);
const char **brixarch_architecture_names();
arch_list_node *arch_list_find(arch_list_node *arches, const arch_lookup_info *info);
int brixarch_update_p(arch_lookup_info info);

struct arch_data_slot;
using arch_data_init_fn = void *(*)(brixarch *arch);
using arch_data_free_fn = void (*)(brixarch *arch, void *pointer);
arch_data_slot *arch_data_slot_register(arch_data_init_fn init, arch_data_free_fn free);
void *brixarch_data(brixarch *arch, arch_data_slot *slot);
void set_brixarch_data(brixarch *arch, arch_data_slot *slot, void *pointer);
void alloc_brixarch_data(brixarch *arch);
void free_brixarch_data(brixarch *arch);

using arch_swap_init_fn = void (*)();
void arch_swap_area_register(void *global, std::size_t size, arch_swap_init_fn init);

void brixarch_module_init();

// --- OS ABIs ------------------------------------------------------------------

enum : int { OSABI_UNKNOWN = 0, OSABI_INVALID = 23 };
extern const char *const brix_osabi_names[];

const char *osabi_name_of(int osabi);
using osabi_init_fn = void (*)(arch_lookup_info info, brixarch *arch);
using osabi_sniffer_fn = int (*)(jorb *ajorb);
void brixarch_register_osabi(int architecture, unsigned long machine, int osabi, osabi_init_fn init);
void osabi_sniffer_register(int architecture, int flavour, osabi_sniffer_fn sniffer);
int brixarch_lookup_osabi(jorb *ajorb);
void osabi_init_vector(arch_lookup_info info, brixarch *arch);
int elf_osabi_sniffer(jorb *ajorb);
void generic_elf_osabi_sniff_abi_tag_sections(jorb *ajorb, asection *sect, void *result);
void _initialize_brix_osabi();

// --- Architecture utilities ---------------------------------------------------

extern int architecture_auto;
extern int byte_order_auto;
// What the library of this build starts from: the m68k record of machine 0
// and the "elf32-m68k" vector.
extern const jorb_arch_info *default_arch_record;
extern const jorb_target *default_target_vector;

void arch_lookup_info_init(arch_lookup_info *info);
void arch_select_from_object_file(jorb *ajorb);
void initialize_current_architecture();
void arch_utils_module_init();

int address_less_than(jorb_vma a, jorb_vma b);
const floatformat *default_float_format(brixarch *arch);
const floatformat *default_double_format(brixarch *arch);
// Memory unless DRUX_P is 1 and the length is 1, 2, 4 or 8.
int struct_return_by_size(int drux_p, type_node *type);

// The default methods new vectors start with.
void virtual_frame_pointer_default(jorb_vma pc, int *frame_regnum, std::int64_t *frame_offset);
int reg_to_regnum_identity(int regnum);
const char *legacy_register_name(int regnum);
int generic_register_byte(int regnum);
int generic_register_size(int regnum);
int legacy_register_sim_regno(int regnum);
int cannot_register_never(int regnum);
int register_convertible_never(int regnum);
int convert_register_by_legacy(int regnum, type_node *type);
void register_to_value_by_legacy(frame_node *frame, int regnum, type_node *type, void *buf);
void value_to_register_by_legacy(frame_node *frame, int regnum, type_node *type, const void *buf);
jorb_vma unsigned_pointer_to_address(type_node *type, const void *buf);
void unsigned_address_to_pointer(type_node *type, void *buf, jorb_vma addr);
int return_value_on_stack_never(type_node *type);
void extract_return_value_by_legacy(type_node *type, regcache *cache, void *valbuf);
void legacy_store_return_value(type_node *type, regcache *cache, const void *valbuf);
int prologue_frameless_by_skip(jorb_vma pc);
void remote_xfer_address_identity(brixarch *arch, regcache *cache, jorb_vma address, int length,
                                  jorb_vma *rem_addr, int *rem_len);
int frameless_invocation_never(frame_node *frame);
jorb_vma address_identity(jorb_vma address);
int print_insn_by_hook(jorb_vma address, disasm_context *info);
jorb_vma skip_trampoline_none(jorb_vma pc);
int in_solib_call_trampoline_never(jorb_vma pc, const char *name);
int in_solib_return_trampoline_never(jorb_vma pc, const char *name);
int pc_in_sigtramp_default(jorb_vma pc, const char *name);
int in_function_epilogue_never(brixarch *arch, jorb_vma pc);
void make_elf_msymbol_special_none(asymbol *sym, msymbol *msym);
void make_coff_msymbol_special_none(int val, msymbol *msym);
int generic_pc_in_call_dummy(jorb_vma pc, jorb_vma sp, jorb_vma frame_address);
// The instruction printer print_insn_by_hook calls; nothing sets it.
extern int (*instruction_printer_hook)(jorb_vma address, disasm_context *info);

// --- Defaults owned by the register, frame, breakpoint and run-control
// modules ------------------------------------------------------------------

void default_write_pc(jorb_vma pc, process_thread_id ptid);
void default_print_registers_info(brixarch *arch, ui_file_object *file, frame_node *frame,
                                  int regnum, int all);
int default_memory_insert_breakpoint(jorb_vma addr, char *contents_cache);
int default_memory_remove_breakpoint(jorb_vma addr, char *contents_cache);
jorb_vma frame_stack_address(frame_node *frame);
char *default_construct_inferior_arguments(brixarch *arch, int argc, char **argv);
int default_register_reggroup_p(brixarch *arch, int regnum, reggroup *group);
int dummy_frame_contains_pc(jorb_vma pc);
void frame_read_register(frame_node *frame, int regnum, void *buf);
void frame_register_store(frame_node *frame, int regnum, const void *buf);
// The whole raw register block of a register cache.
const void *regcache_register_block(regcache *cache);
extern regcache *current_regcache;

// --- The m68k architecture -------------------------------------------------------

void m68k_arch_module_init();

// --- Target signals ----------------------------------------------------------------

enum target_signal : int {
  TARGET_SIGNAL_0 = 0,
  TARGET_SIGNAL_HUP = 1,
  TARGET_SIGNAL_INT = 2,
  TARGET_SIGNAL_QUIT = 3,
  TARGET_SIGNAL_ILL = 4,
  TARGET_SIGNAL_TRAP = 5,
  TARGET_SIGNAL_ABRT = 6,
  TARGET_SIGNAL_EMT = 7,
  TARGET_SIGNAL_FPE = 8,
  TARGET_SIGNAL_KILL = 9,
  TARGET_SIGNAL_BUS = 10,
  TARGET_SIGNAL_SEGV = 11,
  TARGET_SIGNAL_SYS = 12,
  TARGET_SIGNAL_PIPE = 13,
  TARGET_SIGNAL_ALRM = 14,
  TARGET_SIGNAL_TERM = 15,
  TARGET_SIGNAL_INFO = 142,
  TARGET_SIGNAL_UNKNOWN = 143,
  TARGET_SIGNAL_DEFAULT = 144,
  TARGET_EXC_BAD_ACCESS = 145,
  TARGET_EXC_BREAKPOINT = 150,
  TARGET_SIGNAL_MAGIC = 151,
};

const char *target_signal_description(int signal);
const char *target_signal_name_of(int signal);
int target_signal_lookup_by_name(const char *name);
int target_signal_from_host_number(int host_signal);
int target_signal_to_host_checked(int signal, int *mappable);
int target_signal_host_mappable(int signal);
int target_signal_to_host_number(int signal);
int target_signal_from_number_arg(int number);
void signals_module_init();
