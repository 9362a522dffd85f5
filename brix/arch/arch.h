// The debugger's description of the target processor: the architecture
// vector with its accessors, the registry that selects the current vector
// by machine, byte order and OS ABI, per-architecture data slots and
// swapped globals, the OS ABIs, the default methods and settings of the
// architecture utilities, the register cache, frames with their unwinders
// and frame bases, builtin registers, register groups, the function ranges
// of frames, disassembly, and the target signals.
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
struct source_location;
struct cleanup_entry;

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

// --- Defaults owned by the breakpoint and run-control modules -------------

void default_print_registers_info(brixarch *arch, ui_file_object *file, frame_node *frame,
                                  int regnum, int all);
int default_memory_insert_breakpoint(jorb_vma addr, char *contents_cache);
int default_memory_remove_breakpoint(jorb_vma addr, char *contents_cache);
char *default_construct_inferior_arguments(brixarch *arch, int argc, char **argv);
int dummy_frame_contains_pc(jorb_vma pc);

// --- The register cache ----------------------------------------------------------

// The largest register any caller holds.
inline constexpr int MAX_REGISTER_SIZE = 16;

struct regcache_descr;
struct regcache;

// The cache of the current thread's registers.
extern regcache *current_regcache;
// The thread whose registers current_regcache holds ({-1, 0, 0}: none).
extern process_thread_id cached_registers_thread;
extern void (*register_cache_flushed_hook)();

type_node *register_type(brixarch *arch, int regnum);
int register_size(brixarch *arch, int regnum);
int register_offset_hack(brixarch *arch, int regnum);
regcache_descr *regcache_descr_of(brixarch *arch);

regcache *regcache_xmalloc(brixarch *arch);
void regcache_release(regcache *cache);
// Pushes a clean-up that releases CACHE; the mark to run clean-ups to.
cleanup_entry *regcache_release_cleanup(regcache *cache);
void *regcache_register_buffer(regcache *cache);
int regcache_valid_p(regcache *cache, int regnum);
void regcache_raw_read(regcache *cache, int regnum, void *buf);
void regcache_raw_write(regcache *cache, int regnum, const void *buf);
void regcache_cooked_read(regcache *cache, int regnum, void *buf);
void regcache_cooked_write(regcache *cache, int regnum, const void *buf);
void regcache_cooked_read_unsigned(regcache *cache, int regnum, std::uint64_t *value);
void regcache_raw_write_part(regcache *cache, int regnum, int offset, int length,
                             const void *buf);
using regcache_read_fn = int (*)(void *src, int regnum, void *buf);
void regcache_save(regcache *dst, regcache_read_fn read, void *src);
void regcache_restore(regcache *dst, regcache_read_fn read, void *src);
void regcache_cpy(regcache *dst, regcache *src);
void regcache_cpy_no_passthrough(regcache *dst, regcache *src);
regcache *regcache_dup(regcache *src);
regcache *regcache_dup_no_passthrough(regcache *src);
void regcache_dump(regcache *cache, ui_file_object *stream, int what);

int register_cache_state(int regnum);
void set_register_cached(int regnum, int state);
void register_cache_invalidate_all();
void registers_mark_all_fetched();
int is_raw_register(int regnum);
void register_supply_value(int regnum, const void *buf);
void register_collect_bytes(int regnum, void *buf);
std::uint64_t register_read_as_integer(int regnum);
std::uint64_t thread_register_read_as_integer(int regnum, process_thread_id ptid);
void register_write_from_integer(int regnum, std::int64_t value);
void thread_register_write_from_integer(int regnum, std::int64_t value, process_thread_id ptid);
void legacy_read_register_gen(int regnum, void *buf);
void legacy_write_register_gen(int regnum, const void *buf);
void deprecated_read_register_gen(int regnum, void *buf);
void deprecated_write_register_gen(int regnum, const void *buf);
void register_bytes_read_range(int start, void *buf, int length);
void register_bytes_write_range(int start, const void *buf, int length);

jorb_vma read_pc_pid(process_thread_id ptid);
jorb_vma current_pc_read();
void thread_pc_write(jorb_vma pc, process_thread_id ptid);
void current_pc_write(jorb_vma pc);
void default_write_pc(jorb_vma pc, process_thread_id ptid);
jorb_vma read_sp();
jorb_vma deprecated_read_fp();

void regcache_module_init();

// --- Frames -------------------------------------------------------------------------------

enum frame_type : int { UNKNOWN_FRAME = 0, NORMAL_FRAME = 1, DUMMY_FRAME = 2, SIGTRAMP_FRAME = 3 };

// Where a register of a frame lives (the value location kinds).
enum : int { REG_LVAL_NONE = 0, REG_LVAL_MEMORY = 1, REG_LVAL_REGISTER = 2 };

struct frame_unwinder {
  int type;
  void (*this_id)(frame_node *next_frame, void **cache, frame_id *id);
  void (*prev_register)(frame_node *next_frame, void **cache, int regnum, int *optimized,
                        int *lval, jorb_vma *address, int *realnum, void *buffer);
};

struct frame_base_record {
  const frame_unwinder *unwind;
  jorb_vma (*this_base)(frame_node *next_frame, void **cache);
  jorb_vma (*this_locals)(frame_node *next_frame, void **cache);
  jorb_vma (*this_args)(frame_node *next_frame, void **cache);
};

// The selected frame, or NULL; the innermost one when first asked for.
extern frame_node *deprecated_selected_frame;
extern int frame_debug;
extern int backtrace_past_main;
extern unsigned backtrace_limit;
extern void (*selected_frame_changed_hook)(int level);

frame_id frame_id_make(jorb_vma stack, jorb_vma code);
extern const frame_id null_frame_id;
int frame_id_p(frame_id id);
int frame_id_eq(frame_id l, frame_id r);
int frame_id_inner(frame_id l, frame_id r);
void frame_id_fprint(ui_file_object *stream, frame_id id);
frame_node *frame_lookup_by_id(frame_id id);

frame_node *create_sentinel_frame(regcache *cache);
frame_node *frame_current_innermost();
frame_node *get_prev_frame(frame_node *frame);
frame_node *frame_next_of(frame_node *frame);
frame_node *create_new_frame(jorb_vma stack, jorb_vma pc);
void flush_cached_frames();
void frame_cache_reinitialise();
// How many times the frame cache was flushed.  A target lost in the middle
// of a command flushes it while it mourns: code that caught an error and
// still holds frames calls frames_kept_or_error with the count it took
// before, which ends the command with that error (reported already) when
// the frames are gone.
unsigned frame_cache_generation();
void frames_kept_or_error(unsigned generation);
// Frame records and unwinder caches live on this obstack until the flush.
void *frame_obstack_zalloc(std::size_t size);

frame_node *get_selected_frame();
frame_node *selected_frame_if_live();
void selected_frame_set(frame_node *frame);

frame_id get_frame_id(frame_node *frame);
int get_frame_type(frame_node *frame);
jorb_vma get_frame_pc(frame_node *frame);
jorb_vma frame_pc_unwind(frame_node *frame);
jorb_vma frame_func_unwind(frame_node *frame);
jorb_vma frame_function_start(frame_node *frame);
jorb_vma caller_address_in_block(frame_node *frame);
jorb_vma frame_address_in_block_of(frame_node *frame);
int frame_pc_is_return_address(frame_node *frame);
source_location frame_source_location(frame_node *frame);
jorb_vma frame_stack_address(frame_node *frame);
jorb_vma frame_base_address_of(frame_node *frame);
jorb_vma frame_locals_address_of(frame_node *frame);
jorb_vma frame_args_address_of(frame_node *frame);
int frame_level_of(frame_node *frame);
brixarch *frame_architecture_of(frame_node *frame);
jorb_vma frame_stack_pointer_unwind(frame_node *frame);

void frame_register_unwind(frame_node *frame, int regnum, int *optimized, int *lval,
                           jorb_vma *address, int *realnum, void *buffer);
void frame_register(frame_node *frame, int regnum, int *optimized, int *lval, jorb_vma *address,
                    int *realnum, void *buffer);
void frame_caller_register(frame_node *frame, int regnum, void *buffer);
void frame_own_register(frame_node *frame, int regnum, void *buffer);
void frame_read_register(frame_node *frame, int regnum, void *buffer);
std::int64_t frame_caller_register_signed(frame_node *frame, int regnum);
std::uint64_t frame_caller_register_unsigned(frame_node *frame, int regnum);
std::int64_t frame_own_register_signed(frame_node *frame, int regnum);
std::uint64_t frame_own_register_unsigned(frame_node *frame, int regnum);
void frame_caller_register_unsigned_to(frame_node *frame, int regnum, std::uint64_t *value);
void frame_own_register_unsigned_to(frame_node *frame, int regnum, std::uint64_t *value);
void frame_register_store(frame_node *frame, int regnum, const void *buffer);
int frame_register_to_buffer(frame_node *frame, int regnum, void *buffer);
int frame_map_name_to_regnum(const char *name, int length);
const char *frame_regnum_to_name(int regnum);
void frame_pop_to_caller(frame_node *frame);

// The legacy frame interface of architectures with deprecated frame methods.
jorb_vma *get_frame_saved_regs(frame_node *frame);
void frame_saved_regs_alloc(frame_node *frame);
void frame_saved_regs_set(frame_node *frame, jorb_vma *saved_regs);
void *frame_arch_extra_of(frame_node *frame);
void *frame_arch_extra_alloc(frame_node *frame, std::size_t size);
void frame_arch_extra_set(frame_node *frame, void *extra);
void *frame_arch_context_of(frame_node *frame);
void frame_arch_context_set(frame_node *frame, void *context);
void frame_type_set(frame_node *frame, int type);
void frame_next_set(frame_node *frame, frame_node *next);
void frame_prev_set(frame_node *frame, frame_node *prev);
frame_node *frame_next_raw_of(frame_node *frame);
// The previous frame as linked, without computing it.
frame_node *frame_prev_raw_of(frame_node *frame);
void deprecated_update_frame_pc_hack(frame_node *frame, jorb_vma pc);
void deprecated_update_frame_base_hack(frame_node *frame, jorb_vma base);
frame_node *frame_node_alloc_detached();
frame_node *frame_node_alloc_with_cleanups(int saved_regs_size, int extra_size);
void frame_memory_read(frame_node *frame, jorb_vma address, void *buffer, int length);
std::int64_t frame_memory_read_signed(frame_node *frame, jorb_vma address, int length);
std::uint64_t frame_memory_read_unsigned(frame_node *frame, jorb_vma address, int length);
int legacy_frame_type_from_pc(jorb_vma pc);

void frame_module_init();

// --- Unwinders, frame bases, builtin registers and register groups --------------

using frame_pc_sniffer = const frame_unwinder *(*)(jorb_vma pc);
using frame_frame_sniffer = const frame_unwinder *(*)(frame_node *next_frame);
using frame_base_pc_sniffer = const frame_base_record *(*)(jorb_vma pc);
using frame_base_frame_sniffer = const frame_base_record *(*)(frame_node *next_frame);

extern const frame_unwinder sentinel_frame_unwinder;
extern const frame_unwinder legacy_saved_regs_unwinder;
extern const frame_base_record frame_base_default;
// Which frames are in the inferior-call dummy frames; NULL until the dummy
// frames register theirs.  The pc sniffer tells only whether a pc lies in
// a call's code range; the frame sniffer also asks that a call's record
// matches the frame.
extern frame_pc_sniffer dummy_frame_pc_sniffer;
extern frame_frame_sniffer dummy_frame_sniffer;

void unwinder_append_pc_sniffer(brixarch *arch, frame_pc_sniffer sniffer);
void unwinder_append_frame_sniffer(brixarch *arch, frame_frame_sniffer sniffer);
const frame_unwinder *frame_unwinder_lookup(frame_node *next_frame);
void *sentinel_frame_cache_new(regcache *cache);
void frame_base_append_pc_sniffer(brixarch *arch, frame_base_pc_sniffer sniffer);
void frame_base_append_frame_sniffer(brixarch *arch, frame_base_frame_sniffer sniffer);
void frame_base_default_set(brixarch *arch, const frame_base_record *record);
const frame_base_record *frame_base_lookup(frame_node *next_frame);

using builtin_register_value_fn = value_record *(*)(frame_node *frame);
void builtin_register_add(const char *name, builtin_register_value_fn value);
int builtin_register_lookup(const char *name, int length);
value_record *value_of_builtin_reg(int regnum, frame_node *frame);
// The builtin register's name of a register number, NULL when none.
const char *builtin_register_name(int regnum);

reggroup *reggroup_create(const char *name, int type);
const char *reggroup_name_of(reggroup *group);
int reggroup_type_of(reggroup *group);
void reggroup_add_to_arch(brixarch *arch, reggroup *group);
reggroup **reggroups(brixarch *arch);
int register_group_membership_default(brixarch *arch, int regnum, reggroup *group);
void reggroup_table_print(brixarch *arch, ui_file_object *stream);
enum : int { USER_REGGROUP = 0, INTERNAL_REGGROUP = 1 };
extern reggroup *const general_reggroup;
extern reggroup *const float_reggroup;
extern reggroup *const system_reggroup;
extern reggroup *const vector_reggroup;
extern reggroup *const all_reggroup;
extern reggroup *const save_reggroup;
extern reggroup *const restore_reggroup;

void frame_unwind_module_init();
void frame_base_module_init();
void std_regs_module_init();
void reggroups_module_init();
void dwarf2_frame_module_init();

// --- Frame blocks and function ranges ---------------------------------------------------

struct block;
struct symbol;

jorb_vma frame_pc_in_block(frame_node *frame);
block *frame_block_lookup(frame_node *frame, jorb_vma *address);
symbol *frame_function_symbol(frame_node *frame);
symbol *function_symbol_for_pc_in_section(jorb_vma pc, asection *section);
symbol *function_symbol_for_pc(jorb_vma pc);
jorb_vma pc_function_start(jorb_vma pc);
int pc_partial_function_lookup_in_section(jorb_vma pc, asection *section, const char **name,
                                          jorb_vma *start, jorb_vma *end);
int pc_partial_function_lookup(jorb_vma pc, const char **name, jorb_vma *start, jorb_vma *end);
void partial_function_cache_clear();
int pc_in_main_function(jorb_vma pc);
int pc_in_entry_function(jorb_vma pc);
int pc_in_entry_file(jorb_vma pc);
frame_node *innermost_frame_in_block(const block *b);
int frame_is_frameless_by_prologue(frame_node *frame);
int pc_in_dummy_on_stack(jorb_vma pc, jorb_vma sp, jorb_vma frame_address);
int pc_at_dummy_address(jorb_vma pc);
int legacy_frame_chain_valid_p(jorb_vma chain, frame_node *frame);
// The innermost block of the selected frame, NULL without a stack.
block *selected_block_lookup(jorb_vma *address);

// --- Frame printing and backtrace --------------------------------------------------------

enum frame_print_what : int {
  PRINT_SOURCE_LINE = -1,
  PRINT_LOCATION = 0,
  PRINT_SOURCE_AND_LOCATION = 1,
  PRINT_LOCATION_AND_ADDRESS = 2,
};

void stack_frame_print_guarded(frame_node *frame, int level, int what);
void frame_info_print(frame_node *frame, int level, int what, int print_args);
void frame_line_print(frame_node *frame, int level, int what, int print_args,
                      source_location sal);
void frame_args_print(symbol *function, frame_node *frame, int count, ui_file_object *stream);
void frame_select_and_print(frame_node *frame);
void stack_frame_show_hook(frame_node *frame);
void backtrace_print(const char *count_text, int with_locals, int from_terminal);
void backtrace_command_parse(const char *arguments, int from_terminal);
void stack_module_init();

// --- Disassembly --------------------------------------------------------------------------

struct ui_out_builder;

disasm_context disasm_context_for_stream(brixarch *arch, ui_file_object *stream);
int disassemble_one_insn(jorb_vma address, ui_file_object *stream);
// Whether the instructions from FROM on each pass control to the next one
// until one ends at TO, so that execution from FROM reaches TO; 0 when
// that cannot be told.
int straight_line_reaches(jorb_vma from, jorb_vma to);
void disassembly_emit_range(ui_out_builder *builder, const char *file_name, int line, int mixed,
                            int how_many, jorb_vma low, jorb_vma high);
void disasm_module_init();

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

#include "brix/arch/stack.h"
