// The MIPS back end of the assembler: the state its parts share.  The
// record the core calls through is `mips_target`; everything else here is
// internal to the files of this folder.
#pragma once

#include <cstdint>

#include "opcodes/mips.h"
#include "zask/as.h"
#include "zask/config/target.h"

namespace zask {
extern const zask_target mips_target;
}

namespace zask::mips {

// ---------------------------------------------------------------------------
// Numbering

enum : int {
  ISA_UNKNOWN = 0, ISA_MIPS1 = 1, ISA_MIPS2 = 3, ISA_MIPS3 = 7, ISA_MIPS4 = 15, ISA_MIPS5 = 31,
  ISA_MIPS32 = 35, ISA_MIPS32R2 = 163, ISA_MIPS64 = 127
};
inline bool isa_cop_delay(int isa) { return isa == ISA_MIPS1 || isa == ISA_MIPS2 || isa == ISA_MIPS3; }
inline bool isa_64bit_regs(int isa) {
  return isa == ISA_MIPS3 || isa == ISA_MIPS4 || isa == ISA_MIPS5 || isa == ISA_MIPS64;
}

enum : int {
  CPU_R3900 = 3900, CPU_R4010 = 4010, CPU_VR4100 = 4100, CPU_VR4111 = 4111, CPU_VR4120 = 4120,
  CPU_VR4300 = 4300, CPU_R4650 = 4650, CPU_VR5400 = 5400, CPU_VR5500 = 5500, CPU_R10000 = 10000,
  CPU_R12000 = 12000, CPU_SB1 = 12310201
};

enum mips_abi_kind : int { ABI_NONE = 0, ABI_O32 = 1, ABI_O64 = 2, ABI_N32 = 3, ABI_N64 = 4, ABI_EABI = 5 };
enum mips_pic_mode : int { PIC_NONE = 0, PIC_SVR4 = 1, PIC_EMBEDDED = 2 };

using reloc_code = jorb_reloc_code_real_type;
constexpr reloc_code RELOC_UNUSED = JORB_RELOC_UNUSED;
// A MIPS16 immediate whose value is not known yet: the unused code plus the
// operand letter.
inline reloc_code pending_mips16_operand(char letter) {
  return static_cast<reloc_code>(JORB_RELOC_UNUSED + static_cast<unsigned char>(letter));
}

inline constexpr int AT = 1, TREG = 24, PIC_CALL_REG = 25, KT0 = 26, KT1 = 27, SP = 29, FP = 30, RA = 31;

extern const int mips16_to_32_reg_map[8];

// ---------------------------------------------------------------------------
// Records

struct mips_insn {
  std::uint32_t word = 0;
  const mips_opcode_entry *entry = nullptr;
  bool extended = false;
  std::uint16_t extend_bits = 0;
};

struct mips_option_set {
  int isa = 0;
  int mips3d = -1;
  int mdmx = -1;
  int mips16 = -1;
  int noreorder = 0;
  int noat = 0;
  int nomacro = 0;
  int nomove = 0;
  int nobopt = 0;
  int noautoextend = 0;
  int gp32 = 0;
  int fp32 = 0;
};
extern mips_option_set mips_options;

struct processor_entry {
  const char *name;
  bool is_isa;
  int isa;
  int cpu;
};

struct procedure_record {
  asm_symbol *symbol;
  std::uint32_t reg_mask;
  std::int32_t reg_offset;
  std::uint32_t fpreg_mask;
  std::int32_t fpreg_offset;
  std::int32_t frame_offset;
  std::int32_t frame_reg;
  std::int32_t pc_reg;
};

struct mips_settings_t {
  int abi = ABI_NONE;
  int arch = 0;
  int tune = 0;
  int file_isa = 0;
  int file_mips16 = 0;
  int file_gp32 = -1;
  int file_fp32 = -1;
  int pic = PIC_NONE;
  int g_size = 8;
  int optimize = 2;
  int debug = 0;
  int mdebug = -1;
  int big_endian = 0;
  int fix7000 = 0;
  int fix_vr4122_bugs = 0;
  int relax_branch = 0;
  int trap = 0;
  int xgot = 0;
  int no_float_construction = 0;
  int gp_register = 28;
  int warn_macro_nops = 0;
  int any_noreorder = 0;
  // The file follows the calling convention of position-independent calls
  // (.abicalls, -KPIC, .option pic2), even where .option pic0 turned PIC off.
  bool abicalls = false;
  offsetT cprestore_offset = -1;
  int cprestore_valid = 0;
  int mips_frame_register = 29;
  int mips_frame_register_valid = 0;
  // Option processing only.
  bool g_size_given = false;
  int file_mips3d = 0;
  int file_mdmx = 0;
  const processor_entry *arch_entry = nullptr;
  const processor_entry *tune_entry = nullptr;
  const char *march_text = nullptr;
  const char *mtune_text = nullptr;
  bool mode_32bit = false;
  // Procedure directives.
  int cpreturn_register = -1;
  offsetT cpreturn_offset = -1;
  offsetT gprel_offset = 0;
  bool auto_align = true;
  procedure_record *open_procedure = nullptr;
  int procedure_count = 0;
};
extern mips_settings_t mips_settings;

// Register widths of the current code (the derived tests).
inline bool gpr_64bit() { return mips_options.gp32 == 0 && isa_64bit_regs(mips_options.isa); }
inline bool fpr_64bit() { return mips_options.fp32 == 0 && isa_64bit_regs(mips_options.isa); }
bool addr_64bit();
inline bool new_abi() { return mips_settings.abi == ABI_N32 || mips_settings.abi == ABI_N64; }
inline bool mips16_mode() { return mips_options.mips16 > 0; }

// ---------------------------------------------------------------------------
// Operand results of the current statement

extern asm_expression imm_operand, offset_operand;
extern reloc_code imm_relocs[3], offset_relocs[3];
extern const char *insn_error_text;
extern bool mips16_force_small, mips16_force_ext;
extern frag_record *reloc_op_frag;

// State shared between statements.
extern std::uint32_t gpr_used_mask;
extern std::uint32_t cpr_used_mask[4];
extern frag_record *regmask_frag;
extern offsetT regmask_offset;
extern asection *pdr_section;
extern string_hash_table *mips_opcode_hash, *mips16_opcode_hash;
extern const mips_opcode_entry no_insn_entry;

struct emit_history_t {
  mips_insn last, before_last;
  frag_record *last_frag = nullptr;
  offsetT last_offset = 0;
  fixup_record *last_fixups[3] = {nullptr, nullptr, nullptr};
  reloc_code last_relocs[3] = {RELOC_UNUSED, RELOC_UNUSED, RELOC_UNUSED};
  bool last_known = false;
  bool last_in_delay_slot = false;
  bool last_unreordered = false;
  bool last_extended = false;
  bool before_last_unreordered = false;
};
extern emit_history_t emit_history;

struct nop_frag_state_t {
  frag_record *frag = nullptr;
  int holds = 0;
  int required = 0;
  int since = 0;
};
extern nop_frag_state_t nop_frag_state;

struct insn_label {
  insn_label *next;
  asm_symbol *symbol;
};
extern insn_label *pending_labels;

struct hi_fixup_link {
  hi_fixup_link *next;
  fixup_record *fixup;
  asection *section;
};
extern hi_fixup_link *hi_fixup_list;

// ---------------------------------------------------------------------------
// Emission and hazards

void append_insn(char *place, mips_insn *insn, asm_expression *expr, reloc_code *relocs);
void mips_emit_delays(bool insns);
void forget_prev_insns(bool keep);
void mark_mips16_labels();
void clear_pending_labels();
// Forgets the pending labels that an assignment since (.set, "=") made into
// other symbols: they are no labels of this place, to be moved or marked.
void drop_reassigned_labels();
void move_labels_here();
std::uint32_t nop_word();

bool insn_uses_reg(const mips_insn *insn, unsigned reg, int kind);
bool last_load_delays_reg(unsigned reg);
// Nops before an instruction; `before_last_nop` receives the flag of the
// second rule group.
int nops_before_insn(const mips_insn *insn, bool *before_last_nop);
int nops_before_other_output();
bool may_fill_delay_slot(const mips_insn *insn, bool nops_emitted);
bool unprotected_load();

// ---------------------------------------------------------------------------
// Macros

void macro_build(char *place, int *counter, asm_expression *ep, const char *name, const char *fmt, ...);
void build_pic_call_jalr(int *counter, asm_expression *ep);
void macro_build_lui(char *place, int *counter, asm_expression *ep, int reg);
void macro_build_ldst_constoffset(char *place, int *counter, asm_expression *ep, const char *op, int treg,
                                  int breg);
void set_at_compare(int *counter, int reg, bool unsigned_compare);
void require_absolute_expr(const mips_insn *ip, const asm_expression *ep);
void load_register(int *counter, int reg, asm_expression *ep, bool dbl);
void load_address(int *counter, int reg, asm_expression *ep, int *used_at);
void copy_register(int *counter, int dest, int source);
void macro(mips_insn *ip);
bool is_opcode_member(const mips_opcode_entry *e, bool for_macro);
std::uint32_t macro_variant_subtype(int old_size, int new_size, int reloc1, int reloc2, bool reloc3, bool warn);

// ---------------------------------------------------------------------------
// Operand parsing

// The label name of symbols made for the current location.
extern const char fake_label_name[];

void mips_ip(char *str, mips_insn *ip);
bool mips_check_opcode_entry(const mips_opcode_entry *e);
bool mips_read_reloc_operator(char **sp, reloc_code *code);
// Reads one expression at TEXT; mips_expr_end() is where it stopped.
void mips_read_expression(asm_expression *e, char *text);
int mips_read_small_expression(asm_expression *e, reloc_code *relocs, char *text);
char *mips_expr_end();
const char *md_atof(int type, char *buf, int *size);
void mips_number_to_chars(char *buf, valueT value, int n);
std::uint32_t mips_cpu_member_bit(int cpu);

// MIPS16
void mips16_ip(char *str, mips_insn *ip);
void mips16_immed(const char *file, unsigned line, int type, offsetT val, bool warn, bool small, bool ext,
                  std::uint32_t *insn, bool *use_extend, std::uint16_t *extend);
void mips16_macro(mips_insn *ip);
struct mips16_immed_operand {
  int type;
  int nbits;
  int extbits;
  int shift;
  int op_shift;
  bool unsp;
  bool extu;
  bool pcrel;
};
const mips16_immed_operand *mips16_immed_row(int type);

// ---------------------------------------------------------------------------
// Options

const processor_entry *mips_parse_cpu(const char *option, const char *value);
const processor_entry *mips_cpu_for_isa(int isa);
int mips_parse_option(int code, const char *arg);
void mips_finish_option_parsing();
// What one run leaves behind, forgotten so that the next starts afresh:
// the whole back end, and the parts kept in emit.cpp, directives.cpp and
// fixups.cpp.
void mips_reset();
void mips_emit_reset();
void mips_directives_reset();
void mips_fixups_reset();
void mips_print_options_help(FILE *stream);
extern const long_option mips_long_options[];

// ---------------------------------------------------------------------------
// Fixups and relaxation

long mips_pcrel_origin(fixup_record *fix);
int mips_validate_fix(fixup_record *fix, asection *section);
bool mips_must_keep_reloc(fixup_record *fix);
bool mips_fix_may_use_section_symbol(fixup_record *fix);
void md_apply_fix3(fixup_record *fix, valueT *value, asection *section);
void mips_frob_file();
arelent **tc_gen_reloc(asection *section, fixup_record *fix);
void mips_fix_mips16_symbol_values();
void mips_keep_locals_for_debugging();

bool fix_needs_addend_adjust(const fixup_record *fix);
bool nopic_need_relax(asm_symbol *sym, bool before_relaxing);
bool mips16_extended_frag(frag_record *frag, asection *section, long stretch);
bool svr4_pic_need_relax(asm_symbol *sym, asection *section);
int branch_relax_length(frag_record *frag, asection *section, int update);
int md_estimate_size_before_relax(frag_record *frag, asection *section);
long mips_frag_relax_step(asection *section, frag_record *frag, long stretch);
void md_convert_frag(jorb *handle, asection *section, frag_record *frag);

// Macro-frag subtype fields.
inline bool subtype_is_branch(std::uint32_t s) { return (s & 0xf0000000u) == 0xc0000000u; }
inline bool subtype_is_mips16(std::uint32_t s) { return (s & 0xc0000000u) == 0x80000000u; }
inline int subtype_old(std::uint32_t s) { return (s >> 23) & 0x7f; }
inline int subtype_new(std::uint32_t s) { return (s >> 16) & 0x7f; }
inline int subtype_reloc1(std::uint32_t s) { return static_cast<int>((s >> 9) & 0x7f) - 64; }
inline int subtype_reloc2(std::uint32_t s) { return static_cast<int>((s >> 2) & 0x7f) - 64; }
inline bool subtype_reloc3(std::uint32_t s) { return s & 2; }
inline bool subtype_warn(std::uint32_t s) { return s & 1; }

// The size given to a symbol by .extern, read by the small-data decision.
inline valueT ecoff_extern_size(asm_symbol *sym) { return symbol_format_data_of(sym)->ecoff_external_size; }

// ---------------------------------------------------------------------------
// Directives and end of file

void mips_insert_directive_tables();
void mips_note_label(asm_symbol *symbol);
void mips_flush_pending_insns();
void mips_set_auto_align();
void mips_fill_alignment_gap(frag_record *frag);
valueT mips_round_section_size(asection *section, valueT size);
int mips_read_register_operand(bool frame);
void mips_write_elf_header_flags();
void mips_check_end_of_assembly();

// Instruction-table extension
int itbl_load_file(const char *path);
void itbl_setup_registers();
bool itbl_register_value(const char *name, unsigned long *value);
bool itbl_have_registers();
char *itbl_next_field(char **cursor);
// The bit range of operand INDEX of an appended entry; false for the
// built-in entries, whose letters say where operands go.
bool itbl_operand_range(const mips_opcode_entry *e, int index, unsigned *start, unsigned *end);
bool itbl_entry_p(const mips_opcode_entry *e);
std::uint32_t itbl_place(std::uint32_t value, unsigned start, unsigned end);

}  // namespace zask::mips
