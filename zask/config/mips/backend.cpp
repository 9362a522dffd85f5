// The MIPS back end: its state, start-up, the per-statement entry and the
// record through which the assembler core calls it.
#include "zask/config/mips/mips.h"

#include <cstdio>
#include <cstring>

#include "jorb/mips/mips.h"

namespace zask::mips {

// Turns one source statement at a time into MIPS or MIPS16 code and sets up beforehand what that
// needs. Start-up hashes both opcode tables, enters the register names as symbols and reserves the
// register-info section. After that md_assemble parses a statement and either appends one
// instruction or hands it to a macro expander. The parsers pass operands on through the globals
// here and not through arguments, so one statement must be finished before the next begins.
// mips_target gives the core its pointers to these functions, and mips_reset returns the state to
// its initial values.
const int mips16_to_32_reg_map[8] = {16, 17, 2, 3, 4, 5, 6, 7};

mips_option_set mips_options;
mips_settings_t mips_settings;

asm_expression imm_operand, offset_operand;
// Each operand has three slots because a MIPS instruction can carry a composed relocation;
// RELOC_UNUSED marks an empty slot.
reloc_code imm_relocs[3], offset_relocs[3];
const char *insn_error_text = nullptr;
bool mips16_force_small = false, mips16_force_ext = false;
frag_record *reloc_op_frag = nullptr;

std::uint32_t gpr_used_mask = 0;
std::uint32_t cpr_used_mask[4] = {0, 0, 0, 0};
// Frag and offset together locate the zeroed register-info record reserved at start-up; the offset
// means nothing without its frag.
frag_record *regmask_frag = nullptr;
offsetT regmask_offset = 0;
asection *pdr_section = nullptr;
// Null until start-up creates the tables and null again after a reset, which is how mips_reset
// tells whether there is one to destroy.
string_hash_table *mips_opcode_hash = nullptr, *mips16_opcode_hash = nullptr;
const mips_opcode_entry no_insn_entry = {nullptr, nullptr, 0, 0, 0, 0};

// 64-bit registers come first: with gp32 set, or an ISA without such registers, the answer is
// false even for N64. Past that test, either N64 on an output architecture whose addresses are not
// 32 bits wide or embedded PIC is enough.
bool addr_64bit() {
  if (mips_options.gp32 != 0 || !isa_64bit_regs(mips_options.isa)) return false;
  return (jorb_arch_bits_per_address(output_handle) != 32 && mips_settings.abi == ABI_N64) ||
         mips_settings.pic == PIC_EMBEDDED;
}

namespace {

// The emulations of the MIPS build: the byte order of the output.
const emulation_record mips_emulations[] = {
    {"mipslelf", 0x08},
    {"mipsbelf", 0x28},
    {"mipself", 0x48},
};

// Byte order is decided first, then the ABI. Little-endian N32 gives elf32-nlittlemips; an ABI
// other than N64 and N32 falls through to the plain elf32 name.
const char *object_format_name() {
  if (mips_settings.big_endian)
    return mips_settings.abi == ABI_N64 ? "elf64-bigmips"
           : mips_settings.abi == ABI_N32 ? "elf32-nbigmips"
                                           : "elf32-bigmips";
  return mips_settings.abi == ABI_N64 ? "elf64-littlemips"
         : mips_settings.abi == ABI_N32 ? "elf32-nlittlemips"
                                         : "elf32-littlemips";
}

// A register is a symbol in reg_section whose value is the register number, so its name is found
// by ordinary symbol lookup.
void enter_register(const char *name, valueT value) {
  symbol_hash_enter(symbol_new(name, reg_section, value, &zero_address_frag));
}

// One opcode table into its hash: the first record of each name, with the
// check of every record of that name.
bool hash_table_of(const mips_opcode_entry *table, int count, string_hash_table *hash, bool mips16) {
  bool broken = false;
  for (int i = 0; i < count;) {
    const char *name = table[i].name;
    // The hash holds a pointer into the table itself, so a lookup can step from the first record
    // to the next ones of that name, as find_entry in build.cpp does. Records of one name must
    // therefore be adjacent; a name that came back later would be entered twice.
    const char *err = hash_add_unique(hash, name, const_cast<mips_opcode_entry *>(&table[i]));
    if (err != nullptr) {
      if (mips16) msg_fatal("internal: can't hash `%s': %s", name, err);
      std::fprintf(stderr, "internal error: can't hash `%s': %s\n", name, err);
      msg_fatal("Broken assembler.  No assembly attempted.");
    }
    do {
      const mips_opcode_entry &e = table[i];
      if (!mips_is_macro(e)) {
        if (mips16) {
          // Every fixed bit of match must lie inside mask. Match 0x6800 passes with mask 0xf800,
          // but with mask 0xf000 the and leaves 0x6000 and the record is reported.
          if ((e.match & e.mask) != e.match) {
            std::fprintf(stderr, "internal error: bad mips16 opcode: %s %s\n", e.name, e.operands);
            broken = true;
          }
        } else if (!mips_check_opcode_entry(&e)) {
          // A bad record only sets the flag, so the loop goes on and reports the remaining ones
          // before start-up stops.
          broken = true;
        }
      }
      ++i;
    } while (i < count && std::strcmp(table[i].name, name) == 0);
  }
  return broken;
}

// The alignment is given as a power of two, so 3 means 8 bytes. The new section becomes the
// current one, and the frag allocations that follow a call rely on that.
asection *make_section(const char *name, flagword flags, int power) {
  asection *s = subseg_create_named(name, 0);
  jorb_set_section_flags(output_handle, s, flags & elf_applicable_section_flags());
  section_raise_alignment(s, power);
  return s;
}

void mips_assembler_init() {
  if (!jorb_set_arch_mach(output_handle, jorb_arch_mips, static_cast<unsigned long>(mips_settings.arch)))
    msg_warning("Could not set architecture and machine");

  mips_opcode_hash = hash_table_create();
  bool broken = hash_table_of(mips_opcodes, mips_num_opcodes, mips_opcode_hash, false);
  mips16_opcode_hash = hash_table_create();
  // The |= keeps a failure of the first table while still letting the second be checked.
  broken |= hash_table_of(mips16_opcodes, mips16_num_opcodes, mips16_opcode_hash, true);
  if (broken) msg_fatal("Broken assembler.  No assembly attempted.");

  char name[16];
  for (int i = 0; i < 32; ++i) {
    std::snprintf(name, sizeof name, "$%d", i);
    enter_register(name, static_cast<valueT>(i));
  }
  enter_register("$ra", RA);
  enter_register("$fp", FP);
  enter_register("$sp", SP);
  enter_register("$gp", 28);
  enter_register("$at", AT);
  enter_register("$kt0", KT0);
  enter_register("$kt1", KT1);
  enter_register("$zero", 0);
  // $pc and the $fcc names get a value of all ones, which cannot be mistaken for a register number
  // from 0 to 31.
  enter_register("$pc", ~static_cast<valueT>(0));
  for (int i = 0; i < 8; ++i) {
    std::snprintf(name, sizeof name, "$fcc%i", i);
    enter_register(name, ~static_cast<valueT>(0));
  }

  forget_prev_insns(false);
  gpr_used_mask = 0;
  std::memset(cpr_used_mask, 0, sizeof cpr_used_mask);
  section_raise_alignment(text_section, 2);
  jorb_set_gp_size(output_handle, static_cast<unsigned>(mips_settings.g_size));

  // Making sections changes the current one, so the position is saved here and restored at the
  // end. Otherwise the first statements of the source would be assembled into the last section
  // made.
  asection *seg = current_section;
  int subseg = current_subsection;
  if (mips_settings.abi == ABI_N64) {
    make_section(".MIPS.options", SEC_READONLY | SEC_DATA, 3);
    char *p = frag_alloc_bytes(8);
    // The size covers header and payload: the 8 bytes written through p and the 32 zeroed below
    // make 40.
    Elf_Internal_Options opt{ODK_REGINFO, 40, 0, 0};
    jorb_mips_elf_options_out(output_handle, &opt, p);
    regmask_frag = current_frag;
    // Read before the 32 bytes are allocated, so that it names the start of the record and not its
    // end.
    regmask_offset = static_cast<offsetT>(frag_current_offset());
    std::memset(frag_alloc_bytes(32), 0, 32);
  } else {
    make_section(".reginfo", SEC_READONLY | SEC_DATA, mips_settings.abi == ABI_N32 ? 3 : 2);
    regmask_frag = current_frag;
    regmask_offset = static_cast<offsetT>(frag_current_offset());
    // The 32-bit record is six 4-byte words: the general mask, four coprocessor masks and the gp
    // value. The 64-bit one takes 32 bytes because of padding and an 8-byte gp value.
    std::memset(frag_alloc_bytes(24), 0, 24);
  }
  if (mips_settings.mdebug)
    make_section(".mdebug", SEC_HAS_CONTENTS | SEC_READONLY, 2);
  else
    pdr_section = make_section(".pdr", SEC_READONLY | SEC_RELOC | SEC_DEBUGGING, 2);
  subseg_switch(seg, subseg);
}

// Both operand globals are marked absent before parsing, since the choice further down rests on
// which of them the parser filled in. A leftover from the previous statement would be attached to
// this instruction.
void md_assemble(char *str) {
  mips_insn insn;
  imm_operand = asm_expression();
  offset_operand = asm_expression();
  imm_operand.op = offset_operand.op = op_absent;
  for (int i = 0; i < 3; ++i) imm_relocs[i] = offset_relocs[i] = RELOC_UNUSED;
  if (mips16_mode())
    mips16_ip(str, &insn);
  else
    mips_ip(str, &insn);
  if (insn_error_text != nullptr) {
    msg_error("%s `%s'", insn_error_text, str);
    return;
  }
  // A macro record has no encoding of its own to append. Its operands stay in the globals, where
  // helpers such as set_at_compare read them.
  if (mips_is_macro(*insn.entry)) {
    if (mips16_mode())
      mips16_macro(&insn);
    else
      macro(&insn);
    return;
  }
  // An instruction is appended with at most one expression, and the immediate wins over the
  // offset. The relocation array passed must be the one filled in with that expression.
  if (imm_operand.op != op_absent)
    append_insn(nullptr, &insn, &imm_operand, imm_relocs);
  else if (offset_operand.op != op_absent)
    append_insn(nullptr, &insn, &offset_operand, offset_relocs);
  else {
    reloc_code none[3] = {RELOC_UNUSED, RELOC_UNUSED, RELOC_UNUSED};
    append_insn(nullptr, &insn, nullptr, none);
  }
}

void use_builtin_opcodes() {
  // The tables in force are the built-in ones unless an instruction table
  // extended them.
}

void setup_registers() { itbl_setup_registers(); }

bool dwarf2_uses_64bit_addresses() { return mips_settings.abi == ABI_N64; }

bool embedded_pic() { return mips_settings.pic == PIC_EMBEDDED; }

}  // namespace

void mips_number_to_chars(char *buf, valueT value, int n) {
  if (mips_settings.big_endian)
    number_to_chars_bigendian(buf, value, n);
  else
    number_to_chars_littleendian(buf, value, n);
}

// Each hash pointer is cleared right after its table is destroyed, so a second reset in a row does
// not destroy it again.
void mips_reset() {
  mips_options = mips_option_set{};
  mips_settings = mips_settings_t{};
  imm_operand = offset_operand = asm_expression{};
  for (int i = 0; i < 3; ++i) imm_relocs[i] = offset_relocs[i] = reloc_code{};
  insn_error_text = nullptr;
  mips16_force_small = mips16_force_ext = false;
  reloc_op_frag = nullptr;
  gpr_used_mask = 0;
  for (std::uint32_t &m : cpr_used_mask) m = 0;
  regmask_frag = nullptr;
  regmask_offset = 0;
  pdr_section = nullptr;
  for (string_hash_table **h : {&mips_opcode_hash, &mips16_opcode_hash}) {
    if (*h != nullptr) hash_table_destroy(*h);
    *h = nullptr;
  }
  mips_emit_reset();
  mips_directives_reset();
  mips_fixups_reset();
}

}  // namespace zask::mips

namespace zask {

// The lambda runs once to fill in the record; t{} zeroes it first, so a member not assigned here
// stays null or zero.
const zask_target mips_target = [] {
  using namespace mips;
  zask_target t{};
  t.alias = "mipsel-nec-elf";
  t.canonical = "mipsel-nec-elf";
  t.cpu_type = "mipsel";
  t.arch = jorb_arch_mips;
  t.emulations = mips_emulations;
  // Must equal the number of rows in mips_emulations, because the bare pointer carries no length.
  t.emulation_count = 3;
  t.default_emulation = "mipslelf";
  t.object_format_name = object_format_name;
  t.comment_chars = "#";
  t.line_comment_chars = "#";
  t.line_separator_chars = ";";
  t.float_letters = "rRsSfFdDxXpP";
  t.address_64bit = true;
  t.short_options = "nO::g::G:";
  t.long_options = mips_long_options;
  t.parse_option = mips_parse_option;
  t.print_options_help = mips_print_options_help;
  t.finish_option_parsing = mips_finish_option_parsing;
  t.insert_directive_tables = mips_insert_directive_tables;
  t.assembler_init = mips_assembler_init;
  t.check_end_of_assembly = mips_check_end_of_assembly;
  t.use_builtin_opcodes = use_builtin_opcodes;
  t.setup_registers = setup_registers;
  t.load_insn_table = itbl_load_file;
  t.md_assemble = md_assemble;
  t.md_atof = md_atof;
  t.number_to_chars = mips_number_to_chars;
  t.note_label = mips_note_label;
  t.flush_pending_insns = mips_flush_pending_insns;
  t.set_auto_align = mips_set_auto_align;
  t.md_estimate_size_before_relax = md_estimate_size_before_relax;
  t.frag_relax_step = mips_frag_relax_step;
  t.md_convert_frag = md_convert_frag;
  t.fill_alignment_gap = mips_fill_alignment_gap;
  t.round_section_size = mips_round_section_size;
  t.md_apply_fix3 = md_apply_fix3;
  t.tc_gen_reloc = tc_gen_reloc;
  t.pcrel_origin = mips_pcrel_origin;
  t.validate_fix = mips_validate_fix;
  t.must_keep_reloc = mips_must_keep_reloc;
  t.fix_may_use_section_symbol = mips_fix_may_use_section_symbol;
  t.embedded_pic = embedded_pic;
  t.frob_file = mips_frob_file;
  t.fix_symbol_values_after_relocs = mips_fix_mips16_symbol_values;
  t.keep_locals_for_debugging = mips_keep_locals_for_debugging;
  t.write_elf_header_flags = mips_write_elf_header_flags;
  t.dwarf2_uses_64bit_addresses = dwarf2_uses_64bit_addresses;
  t.ecoff_debugging = [] { return mips_settings.mdebug > 0; };
  t.read_register_operand = mips_read_register_operand;
  t.reset = mips_reset;
  return t;
}();

}  // namespace zask
