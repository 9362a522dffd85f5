// The operations a target back end gives the assembler core.  A back end
// fills one `zask_target` record; the core calls nothing of the target
// except through it, and a null entry takes the neutral default named beside
// it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "jorb/jorb.h"
#include "libtesk/optparse.h"
#include "zask/as.h"

namespace zask {

// One row of the emulation table.
struct emulation_record {
  const char *name;
  // bits 0-1: numeric and dollar local labels; 2-3: leading underscore
  // (2 = the format's default); 4: strip underscore; 5-6: byte order
  // (0 little, 1 big, 2 keep the configured default).
  unsigned char flags;
};

// One row of the ELF section defaults a target adds to the generic ones:
// the type and attributes a section of that name gets.
struct elf_section_row {
  const char *name;
  unsigned type;
  std::uint64_t flags;
};

struct zask_target {
  // Identity.
  const char *alias;          // configured target, for --dump-config and the version line
  const char *canonical;
  const char *cpu_type;
  jorb_architecture arch;
  const emulation_record *emulations;  // null: the build has no emulation choice
  int emulation_count;
  const char *default_emulation;
  const char *(*object_format_name)();  // the library target name of the output

  // Lexical conventions.
  const char *comment_chars;
  const char *line_comment_chars;
  const char *line_separator_chars;
  const char *float_letters;  // letters after "0" that start a floating literal
  bool address_64bit;         // 64-bit values in the listing and expressions
  bool double_dash_comments;  // "--" starts a comment to the end of the line

  // Options.
  const char *short_options;
  const long_option *long_options;  // ended by a null row
  int (*parse_option)(int code, const char *arg);  // non-zero when taken
  void (*print_options_help)(FILE *stream);
  void (*finish_option_parsing)();

  // Start and end.
  void (*insert_directive_tables)();
  void (*assembler_init)();
  void (*check_end_of_assembly)();
  void (*use_builtin_opcodes)();
  void (*setup_registers)();
  int (*load_insn_table)(const char *file);  // 0 when read
  // Forgets what a run left in the back end, so that another can follow in
  // the same process (null: nothing kept).
  void (*reset)();

  // Instructions and data.
  void (*md_assemble)(char *statement);
  const char *(*md_atof)(int type, char *buf, int *size);
  void (*number_to_chars)(char *buf, valueT value, int n);
  void (*note_label)(asm_symbol *symbol);
  void (*flush_pending_insns)();
  void (*set_auto_align)();
  // Data directives: the reader of one datum (null: expr) and the maker of
  // its fixup (null: the relocation code of its size).
  void (*parse_data_expression)(asm_expression *e, int size);
  fixup_record *(*new_data_fixup)(frag_record *frag, int where, int size, asm_expression *e);

  // Relaxation.
  int (*md_estimate_size_before_relax)(frag_record *frag, asection *section);
  long (*frag_relax_step)(asection *section, frag_record *frag, long stretch);
  void (*md_convert_frag)(jorb *handle, asection *section, frag_record *frag);
  void (*fill_alignment_gap)(frag_record *frag);
  valueT (*round_section_size)(asection *section, valueT size);  // null: unchanged

  // Fixups and relocations.
  void (*md_apply_fix3)(fixup_record *fix, valueT *value, asection *section);
  arelent **(*tc_gen_reloc)(asection *section, fixup_record *fix);
  long (*pcrel_origin)(fixup_record *fix);        // null: the address after the field
  int (*validate_fix)(fixup_record *fix, asection *section);  // null: 1
  bool (*must_keep_reloc)(fixup_record *fix);     // null: fixup_force_reloc_default
  bool (*fix_may_use_section_symbol)(fixup_record *fix);  // null: true
  bool (*embedded_pic)();                         // null: false
  void (*frob_file)();
  void (*fix_symbol_values_after_relocs)();
  void (*keep_locals_for_debugging)();
  void (*write_elf_header_flags)();

  // Object format: the target's ELF section defaults (ended by a null name;
  // null: the MIPS small-data and debugging rows).
  const elf_section_row *section_rows;

  // Debugging.
  bool (*dwarf2_uses_64bit_addresses)();  // null: false
  bool (*ecoff_debugging)();              // null: no ECOFF debugging (.mdebug)
  int (*read_register_operand)(bool frame);  // the registers of .frame
};

}  // namespace zask
