// The V850 back end: options and processor choice, start-up, the sections
// of the small, tiny and zero data areas and of the call table with the
// directives that select them, the area commons, the long-call and
// long-jump markers, floating literals, and the record through which the
// assembler core calls the back end.
#include "zask/config/v850/v850.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "jorb/v850/v850.h"

namespace zask {
namespace v850 {

// Connects the assembler core to the V850 through the v850_target record, whose entries lead to
// functions here and elsewhere in the back end. Options and machine directives write to settings;
// v850_begin then supplies defaults, builds the opcode hash and tells the output which machine it
// is for. The section directives and the area commons share v850_area_sections, which remembers a
// section once it exists. v850_reset drops this state so that another run can start in the same
// process.
v850_settings settings;
// Leads from a mnemonic to its first row in v850_opcode_table. Null until v850_begin and again
// after v850_reset.
string_hash_table *v850_opcode_hash = nullptr;

// Indexed by the *_SECTION constants, so the order of the rows must match them. The first member
// stays null until the section is made, and the flags are read only at that moment. The .bss row
// is filled by v850_begin instead, so its flags are not applied while that entry is set.
area_section v850_area_sections[AREA_SECTION_COUNT] = {
    {nullptr, ".sdata", SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_DATA | SEC_HAS_CONTENTS | SEC_SMALL_DATA},
    {nullptr, ".tdata", SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_DATA | SEC_HAS_CONTENTS},
    {nullptr, ".zdata", SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_DATA | SEC_HAS_CONTENTS},
    {nullptr, ".sbss", SEC_ALLOC | SEC_SMALL_DATA},
    {nullptr, ".tbss", SEC_ALLOC},
    {nullptr, ".zbss", SEC_ALLOC},
    {nullptr, ".rosdata",
     SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_READONLY | SEC_DATA | SEC_HAS_CONTENTS | SEC_SMALL_DATA},
    {nullptr, ".rozdata", SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_READONLY | SEC_DATA | SEC_HAS_CONTENTS},
    {nullptr, ".scommon",
     SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_DATA | SEC_HAS_CONTENTS | SEC_IS_COMMON | SEC_SMALL_DATA},
    {nullptr, ".tcommon", SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_DATA | SEC_HAS_CONTENTS | SEC_IS_COMMON},
    {nullptr, ".zcommon", SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_DATA | SEC_HAS_CONTENTS | SEC_IS_COMMON},
    {nullptr, ".call_table_data", SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_DATA | SEC_HAS_CONTENTS},
    {nullptr, ".call_table_text", SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_READONLY | SEC_CODE | SEC_HAS_CONTENTS},
    {nullptr, ".bss", SEC_ALLOC},
};

// Makes an area section current, creating it on first use. The previous section is noted before
// either path switches, while the one being left is still current.
void v850_select_area_section(int index, int subsection) {
  area_section &row = v850_area_sections[index];
  elf_remember_previous_section();
  if (row.section != nullptr) {
    if (current_section != row.section || current_subsection != subsection) subseg_switch(row.section, subsection);
    return;
  }
  row.section = subseg_create_named(row.name, subsection);
  jorb_set_section_flags(output_handle, row.section, row.flags);
  // A section without SEC_LOAD only reserves space, so it is marked as bss; among the rows created
  // here these are .sbss, .tbss and .zbss.
  if (!(row.flags & SEC_LOAD)) section_info_of(row.section)->bits |= SECINFO_BSS;
}

namespace {

// ---------------------------------------------------------------------------
// Options

const char *const help_lines[] = {
    " V850 options:\n",
    "  -mwarn-signed-overflow    Warn if signed immediate values overflow\n",
    "  -mwarn-unsigned-overflow  Warn if unsigned immediate values overflow\n",
    "  -mv850                    The code is targeted at the v850\n",
    "  -mv850e                   The code is targeted at the v850e\n",
    "  -mv850any                 The code is generic, despite any processor specific instructions\n",
    "  -mrelax                   Enable relaxation\n",
};

// Returns 1 when the option is taken and 0 otherwise. As short_options is "m:", -mrelax arrives as
// code 'm' with "relax" in arg. Code 'a' is declined without a message, and a null arg counts as
// an empty word, which is refused. Of several processor options the last one wins, since each sets
// both machine and processor_mask.
int v850_parse_option(int code, const char *arg) {
  if (code != 'm') {
    if (code != 'a') std::fprintf(stderr, "unknown command line option: -%c%s\n", code, arg ? arg : "");
    return 0;
  }
  const std::string word = arg ? arg : "";
  if (word == "warn-signed-overflow") {
    settings.warn_signed_overflow = true;
  } else if (word == "warn-unsigned-overflow") {
    settings.warn_unsigned_overflow = true;
  } else if (word == "v850") {
    settings.machine = 0;
    settings.processor_mask = CPU_V850;
  } else if (word == "v850e") {
    settings.machine = jorb_mach_v850e;
    settings.processor_mask = CPU_V850E;
  } else if (word == "v850any") {
    // Instructions are chosen as for v850e, while the output is still labelled with the machine
    // number of the plain v850.
    settings.machine = 0;
    settings.processor_mask = CPU_V850E;
  } else if (word == "relax") {
    settings.relax = true;
  } else {
    std::fprintf(stderr, "unknown command line option: -%c%s\n", code, word.c_str());
    return 0;
  }
  return 1;
}

void v850_show_options(FILE *stream) {
  for (const char *line : help_lines) std::fputs(line, stream);
}

// ---------------------------------------------------------------------------
// Start-up

void v850_begin() {
  // The values -1 and 0 mean that nothing has been chosen yet, so a processor given by option is
  // kept.
  if (settings.machine == -1) settings.machine = 0;
  if (settings.processor_mask == 0) settings.processor_mask = CPU_V850;
  v850_opcode_hash = hash_table_create();
  // Rows of one mnemonic are adjacent: the hash points at the first.
  const char *previous = nullptr;
  // Rows of one mnemonic have to stay together in the table: were they split, the comparison with
  // the previous name would miss the repeat and hash_add_unique would get the same name twice.
  for (const v850_opcode_entry *op = v850_opcode_table; op->name != nullptr; ++op) {
    if (previous != nullptr && std::strcmp(previous, op->name) == 0) continue;
    hash_add_unique(v850_opcode_hash, op->name, const_cast<v850_opcode_entry *>(op));
    previous = op->name;
  }
  // Entering the existing bss section here keeps v850_select_area_section from creating a second
  // one for .bss.
  v850_area_sections[BSS_SECTION].section = bss_section;
  jorb_set_arch_mach(output_handle, jorb_arch_v850, static_cast<unsigned long>(settings.machine));
}

// ---------------------------------------------------------------------------
// Directives

void v850_section_directive(int index) {
  // The operand is optional: ".sdata" selects subsection 0 and ".sdata 2" subsection 2.
  int subsection = 0;
  if (!at_end_of_statement()) subsection = static_cast<int>(read_absolute_value());
  v850_select_area_section(index, subsection);
  expect_end_of_statement();
}

void v850_offset_directive(int) {
  offsetT offset = read_absolute_value();
  // The variant moves the location to the given offset when frags are laid out; the byte stored
  // next is the fill for the gap.
  char *p = frag_start_variant(frag_org, 1, 1, 0, nullptr, offset, nullptr);
  *p = 0;
  expect_end_of_statement();
}

// Overrides the processor options for the instructions that follow. The output has a single
// machine number, so the last such directive in the source decides it.
void v850_machine_directive(int machine) {
  settings.machine = machine;
  jorb_set_arch_mach(output_handle, jorb_arch_v850, static_cast<unsigned long>(machine));
  settings.processor_mask = machine == 0 ? CPU_V850 : CPU_V850E;
  expect_end_of_statement();
}

// The bss section of an area's locally allocated commons.
int local_bss_of(int area) {
  switch (area) {
    case SCOMMON_SECTION: return SBSS_SECTION;
    case TCOMMON_SECTION: return TBSS_SECTION;
    case ZCOMMON_SECTION: return ZBSS_SECTION;
    default: msg_internal_abort(__FILE__, __LINE__, "v850_comm");
  }
}

// Handles a symbol, a size and an optional alignment. A symbol already marked local gets its
// storage at once in the area's bss section, while any other is recorded as a common symbol in the
// area's common section. The error paths return before the section is switched, so the source
// carries on in the section it was in.
void v850_comm(int area) {
  const int bss_index = local_bss_of(area);
  char *name = input_pointer;
  // The scan ends the name in place and hands back the character it replaced, so the name is
  // copied before that character is restored.
  char c = scan_symbol_end();
  std::string symbol_name = name;
  *input_pointer = c;
  skip_blank();
  if (*input_pointer != ',') {
    msg_error("Expected comma after symbol-name");
    skip_statement_silently();
    return;
  }
  ++input_pointer;
  offsetT size = read_absolute_value();
  if (size < 0) {
    msg_error(".COMMon length (%d.) < 0! Ignored.", static_cast<int>(size));
    skip_statement_silently();
    return;
  }
  // A common symbol needs every attribute of a full symbol.
  asm_symbol *s = symbol_full(symbol_lookup_or_create(symbol_name.c_str()));
  // Another common declaration of the same symbol is accepted; a symbol with a real definition is
  // not.
  if (symbol_is_defined(s) && !symbol_is_common(s)) {
    msg_error("Ignoring attempt to re-define symbol");
    skip_statement_silently();
    return;
  }
  valueT old = symbol_value_get(s);
  if (old != 0 && old != static_cast<valueT>(size))
    msg_warning("Length of .comm \"%s\" is already %ld. Not changed to %d.", symbol_name.c_str(),
                static_cast<long>(old), static_cast<int>(size));

  offsetT align = 0;
  skip_blank();
  if (*input_pointer == ',') {
    ++input_pointer;
    skip_blank();
    if (*input_pointer == '"') {
      ++input_pointer;
      // The quoted form gives no alignment of its own, so the size is used as the alignment. Which
      // of the two names was written makes no further difference.
      if (std::strncmp(input_pointer, "bss\"", 4) == 0) {
        input_pointer += 4;
      } else if (std::strncmp(input_pointer, "data\"", 5) == 0) {
        input_pointer += 5;
      } else {
        char *end = input_pointer;
        while (*end != 0 && *end != '"' && !is_end_of_line(static_cast<unsigned char>(*end))) ++end;
        msg_error("bad .common segment %s", std::string(input_pointer, end).c_str());
        skip_statement_silently();
        return;
      }
      align = size;
    } else {
      align = read_absolute_value();
      if (align < 0) {
        msg_warning("Common alignment negative; 0 assumed");
        align = 0;
      }
    }
  }

  asection *old_section = current_section;
  int old_subsection = current_subsection;
  if (s->obj.marked_local) {
    int power = 0;
    // The section functions want a power, not a byte count. An alignment of 16 passes, since 16 &
    // 15 is 0, and gives power 4; 12 is refused, since 12 & 11 is 8. Zero has to be kept away from
    // __builtin_ctz, whose result for it is undefined, and leaves the power at 0.
    if (align != 0) {
      if ((align & (align - 1)) != 0) {
        msg_error("Common alignment not a power of 2");
        skip_statement_silently();
        return;
      }
      power = __builtin_ctz(static_cast<unsigned>(align));
    }
    v850_select_area_section(bss_index, 0);
    asection *bss = v850_area_sections[bss_index].section;
    section_raise_alignment(bss, power);
    // Alignment comes before the current offset is read, so that the symbol's value is the aligned
    // position.
    if (power) frag_start_alignment(power, 0, 0);
    // If the symbol already had a place in this section, its earlier frag must stop referring to
    // it before the symbol moves to the current one.
    if (symbol_section_of(s) == bss && s->frag != nullptr) s->frag->symbol = nullptr;
    s->frag = current_frag;
    symbol_value_set(s, frag_current_offset());
    // The new location is given relative to the symbol itself, as s plus size, which reserves size
    // bytes. The symbol's frag and value must therefore be set beforehand.
    char *p = frag_start_variant(frag_org, 1, 1, 0, s, size, nullptr);
    *p = 0;
    elf_symbol_size_set(s, static_cast<valueT>(size));
    S_SET_SEGMENT(s, bss);
    s->bsym->flags &= ~SYM_GLOBAL;
    symbol_make_local(s);
  } else {
    v850_select_area_section(area, 0);
    // The value of a common symbol is its size, not an address. The alignment is kept apart from
    // it, here in bytes and not as a power.
    symbol_value_set(s, static_cast<valueT>(size));
    elf_symbol_align_set(s, static_cast<valueT>(align));
    symbol_make_global(s);
    S_SET_SEGMENT(s, v850_area_sections[area].section);
  }
  // Both paths have switched sections, so the one the source was using is selected again.
  subseg_switch(old_section, old_subsection);
  s->bsym->flags |= SYM_OBJECT;
  expect_end_of_statement();
}

// A kind of 1 marks a call and anything else a jump. The mark is recorded even when relaxation is
// off; only a warning is added.
void v850_long_branch_directive(int kind) {
  const bool call = kind == 1;
  if (!settings.relax)
    msg_warning(call ? ".longcall pseudo-op seen when not relaxing" : ".longjump pseudo-op seen when not relaxing");
  asm_expression e;
  expression(&e);
  // Only a bare symbol is accepted: "foo+4" leaves 4 in add_number and is refused.
  if (e.op != op_symbol || e.add_number != 0) {
    msg_error("bad .longcall format");
    skip_rest_of_statement();
    return;
  }
  // The mark changes no bytes, and the sequence it marks may start in
  // another frag: the fixup has no size of its own.
  fixup_new_expression(current_frag, static_cast<int>(frag_current_offset()), 0, &e, 1,
                       call ? JORB_RELOC_V850_LONGCALL : JORB_RELOC_V850_LONGJUMP);
  expect_end_of_statement();
}

// The third column is the argument handed to the handler, which lets one function serve several
// directives: a section index, a machine number, a datum size or a kind of branch. The null row
// ends the table.
const directive_entry v850_directives[] = {
    {"sdata", v850_section_directive, SDATA_SECTION},
    {"tdata", v850_section_directive, TDATA_SECTION},
    {"zdata", v850_section_directive, ZDATA_SECTION},
    {"sbss", v850_section_directive, SBSS_SECTION},
    {"tbss", v850_section_directive, TBSS_SECTION},
    {"zbss", v850_section_directive, ZBSS_SECTION},
    {"rosdata", v850_section_directive, ROSDATA_SECTION},
    {"rozdata", v850_section_directive, ROZDATA_SECTION},
    {"bss", v850_section_directive, BSS_SECTION},
    {"offset", v850_offset_directive, 0},
    {"word", emit_constant_list, 4},
    {"zcomm", v850_comm, ZCOMMON_SECTION},
    {"scomm", v850_comm, SCOMMON_SECTION},
    {"tcomm", v850_comm, TCOMMON_SECTION},
    {"v850", v850_machine_directive, 0},
    {"call_table_data", v850_section_directive, CALL_TABLE_DATA_SECTION},
    {"call_table_text", v850_section_directive, CALL_TABLE_TEXT_SECTION},
    {"v850e", v850_machine_directive, static_cast<int>(jorb_mach_v850e)},
    {"file", dwarf2_handle_file_directive, 0},
    {"loc", dwarf2_handle_loc_directive, 0},
    {"longcall", v850_long_branch_directive, 1},
    {"longjump", v850_long_branch_directive, 2},
    {nullptr, nullptr, 0},
};

void v850_insert_directive_tables() { pseudo_table_insert(v850_directives, "md"); }

// ---------------------------------------------------------------------------
// Numbers

void v850_number_to_chars(char *buf, valueT value, int n) { number_to_chars_littleendian(buf, value, n); }

// Reads a literal at input_pointer, writes its bytes to buf and sets size to the byte count.
// Returns null on success, or a message for a type other than 'f' or 'd', in which case size is 0.
const char *md_atof(int type, char *buf, int *size) {
  int words;
  switch (type) {
    case 'f': words = 2; break;
    case 'd': words = 4; break;
    default:
      *size = 0;
      return "bad call to md_atof";
  }
  littlenum w[6];
  char *end = ieee_text_to_words(input_pointer, type, w);
  // A null end leaves the input where it was, though the words are still written out.
  if (end != nullptr) input_pointer = end;
  *size = words * 2;
  // The words come most significant first, so they are written from last to first, each in
  // little-endian order. The float 1.0 is 0x3f80, 0x0000 and becomes the bytes 00 00 80 3f.
  for (int i = words - 1; i >= 0; --i) {
    v850_number_to_chars(buf, w[i], 2);
    buf += 2;
  }
  return nullptr;
}

// Rounds the size up to the section's alignment, which is stored as a power of two. With power 2
// the mask is 3, so 10 becomes 13 & ~3 = 12, while 12 stays as it is.
valueT v850_section_align(asection *section, valueT size) {
  const valueT mask = (static_cast<valueT>(1) << section_alignment_of(section)) - 1;
  return (size + mask) & ~mask;
}

const char *object_format_name() { return "elf32-v850"; }

// The ELF defaults of the area sections.
constexpr std::uint64_t SHF_V850_GPREL = 0x10000000, SHF_V850_EPREL = 0x20000000, SHF_V850_R0REL = 0x40000000;
// The core reads these ELF types and attributes through section_rows, separately from the SEC_
// flags in v850_area_sections, so a section listed in both must have the same name in each. The
// null name ends the list.
const elf_section_row v850_section_rows[] = {
    {".sdata", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE | SHF_V850_GPREL},
    {".rosdata", SHT_PROGBITS, SHF_ALLOC | SHF_V850_GPREL},
    {".sbss", SHT_NOBITS, SHF_ALLOC | SHF_WRITE | SHF_V850_GPREL},
    {".scommon", SHT_V850_SCOMMON, SHF_ALLOC | SHF_WRITE | SHF_V850_GPREL},
    {".tdata", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE | SHF_V850_EPREL},
    {".tbss", SHT_NOBITS, SHF_ALLOC | SHF_WRITE | SHF_V850_EPREL},
    {".tcommon", SHT_V850_TCOMMON, SHF_ALLOC | SHF_WRITE | SHF_V850_R0REL},
    {".zdata", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE | SHF_V850_R0REL},
    {".rozdata", SHT_PROGBITS, SHF_ALLOC | SHF_V850_R0REL},
    {".zbss", SHT_NOBITS, SHF_ALLOC | SHF_WRITE | SHF_V850_R0REL},
    {".zcommon", SHT_V850_ZCOMMON, SHF_ALLOC | SHF_WRITE | SHF_V850_R0REL},
    {".call_table_data", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE},
    {".call_table_text", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE | SHF_EXECINSTR},
    {nullptr, 0, 0},
};

}  // namespace

// Restores the default settings and destroys the hash if there is one; clearing the pointer makes
// a second call harmless to it. The instruction and fixup parts then drop their own state.
void v850_reset() {
  settings = v850_settings{};
  if (v850_opcode_hash != nullptr) hash_table_destroy(v850_opcode_hash);
  v850_opcode_hash = nullptr;
  // The sections belonged to the run's output.
  for (area_section &row : v850_area_sections) row.section = nullptr;
  v850_insn_reset();
  v850_fixups_reset();
}


}  // namespace v850

const zask_target v850_target = [] {
  using namespace v850;
  // Starting from an all-zero record leaves every entry not assigned below null or false, and the
  // core then uses its neutral default. For example, a null validate_fix counts as 1 and a null
  // embedded_pic as false.
  zask_target t{};
  t.alias = "v850-nec-elf";
  t.canonical = "v850-nec-elf";
  t.cpu_type = "v850";
  t.arch = jorb_arch_v850;
  t.object_format_name = object_format_name;
  t.comment_chars = "#";
  t.line_comment_chars = ";#";
  t.line_separator_chars = ";";
  t.float_letters = "dDfF";
  t.address_64bit = false;
  t.double_dash_comments = true;
  t.short_options = "m:";
  t.parse_option = v850_parse_option;
  t.print_options_help = v850_show_options;
  t.insert_directive_tables = v850_insert_directive_tables;
  t.assembler_init = v850_begin;
  t.md_assemble = md_assemble;
  t.md_atof = md_atof;
  t.number_to_chars = v850_number_to_chars;
  t.parse_data_expression = v850_parse_data_expression;
  t.new_data_fixup = v850_new_data_fixup;
  t.md_estimate_size_before_relax = md_estimate_size_before_relax;
  t.frag_relax_step = v850_relax_frag;
  t.md_convert_frag = md_convert_frag;
  t.fill_alignment_gap = v850_note_code_alignment;
  t.round_section_size = v850_section_align;
  t.md_apply_fix3 = md_apply_fix3;
  t.tc_gen_reloc = tc_gen_reloc;
  t.pcrel_origin = v850_pcrel_base;
  t.must_keep_reloc = v850_keep_relocation;
  t.fix_may_use_section_symbol = v850_fixup_adjustable;
  t.section_rows = v850_section_rows;
  t.reset = v850_reset;
  return t;
}();

}  // namespace zask
