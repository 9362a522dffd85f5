// The V850 back end of the assembler: the settings, area sections and
// operations its parts share.  backend.cpp holds the options, sections and
// directives; insn.cpp the instruction matcher and operand parsers;
// fixups.cpp relaxation, fixups and relocations.
#pragma once

#include <cstdint>

#include "opcodes/v850.h"
#include "zask/as.h"
#include "zask/config/target.h"

namespace zask {

extern const zask_target v850_target;

namespace v850 {

struct v850_settings {
  int machine = -1;                  // unset; then 0 (the v850) or 'E' (the v850e)
  std::uint32_t processor_mask = 0;  // unset; then CPU_V850 or CPU_V850E
  bool warn_signed_overflow = false;
  bool warn_unsigned_overflow = false;
  bool relax = false;
};
extern v850_settings settings;

// Rows of the area-section table.
enum area_index : int {
  SDATA_SECTION, TDATA_SECTION, ZDATA_SECTION, SBSS_SECTION, TBSS_SECTION, ZBSS_SECTION, ROSDATA_SECTION,
  ROZDATA_SECTION, SCOMMON_SECTION, TCOMMON_SECTION, ZCOMMON_SECTION, CALL_TABLE_DATA_SECTION,
  CALL_TABLE_TEXT_SECTION, BSS_SECTION, AREA_SECTION_COUNT
};

struct area_section {
  asection *section;  // made on first use
  const char *name;
  flagword flags;
};
extern area_section v850_area_sections[AREA_SECTION_COUNT];

// Makes the row's section current (creating it the first time) and notes
// the section it leaves for .previous.
void v850_select_area_section(int index, int subsection);

// Mnemonic to the first of its adjacent rows in v850_opcode_table.
extern string_hash_table *v850_opcode_hash;

// What one run leaves behind, forgotten so that the next starts afresh:
// the whole back end, and the parts kept in insn.cpp and fixups.cpp.
void v850_reset();
void v850_insn_reset();
void v850_fixups_reset();

// ---------------------------------------------------------------------------
// Instructions

void md_assemble(char *statement);

// The code of a relocation operator (hi, lo, sdaoff, ...) at the input
// position, which then stands at the operator's own parenthesis; the code
// `reloc_operator_refused` when the operator does not suit the operand (the
// error is already given); JORB_RELOC_UNUSED when there is none.  A null
// operand means a datum of a data directive.
inline constexpr jorb_reloc_code_real_type reloc_operator_refused = JORB_RELOC_64;
jorb_reloc_code_real_type v850_reloc_operator(const v850_operand_entry *operand);

// The high half, the sign-adjusted high half and the low half of a value, as
// the operators hi0, hi and lo (and zdaoff of a constant) take them.
offsetT v850_reduce_constant(jorb_reloc_code_real_type code, offsetT value);

// Inserts an operand's value into an instruction word with the range and
// alignment checks of the operand.  A message goes to the given source
// position (none: the current one), prefixed with `text` when given.
std::uint32_t v850_put_operand(std::uint32_t insn, const v850_operand_entry &operand, offsetT value,
                               const char *file, unsigned line, const char *text);

// ---------------------------------------------------------------------------
// Relaxation, fixups and relocations

// The relaxable branch of an instruction: a variant frag whose subtype
// holds the relaxation state and the displacement operand's index.
inline constexpr std::uint32_t relax_state(std::uint32_t subtype) { return subtype & 0xff; }
inline constexpr std::uint32_t relax_operand(std::uint32_t subtype) { return subtype >> 8; }
inline constexpr std::uint32_t relax_subtype(std::uint32_t state, std::uint32_t operand) {
  return state | (operand << 8);
}
// States: a conditional branch, short and long; an unconditional one,
// short and long.
enum : std::uint32_t { COND_SHORT = 0, COND_LONG = 1, UNCOND_SHORT = 2, UNCOND_LONG = 3 };

int md_estimate_size_before_relax(frag_record *frag, asection *section);
long v850_relax_frag(asection *section, frag_record *frag, long stretch);
void md_convert_frag(jorb *handle, asection *section, frag_record *frag);
void md_apply_fix3(fixup_record *fix, valueT *value, asection *section);
arelent **tc_gen_reloc(asection *section, fixup_record *fix);
long v850_pcrel_base(fixup_record *fix);
bool v850_fixup_adjustable(fixup_record *fix);
bool v850_keep_relocation(fixup_record *fix);
void v850_note_code_alignment(frag_record *frag);
void v850_parse_data_expression(asm_expression *e, int size);
fixup_record *v850_new_data_fixup(frag_record *frag, int where, int size, asm_expression *e);

// An operand fixup: resolved later by inserting its value into the operand
// of this index.
inline jorb_reloc_code_real_type operand_fixup_code(int operand_index) {
  return static_cast<jorb_reloc_code_real_type>(JORB_RELOC_UNUSED + operand_index);
}
inline bool is_operand_fixup(jorb_reloc_code_real_type code) { return code > JORB_RELOC_UNUSED; }
inline int operand_of_fixup(jorb_reloc_code_real_type code) { return static_cast<int>(code - JORB_RELOC_UNUSED); }

}  // namespace v850
}  // namespace zask
