// The MIPS directives: .set and .option, section switches and data that keep
// the delay-slot state and pending labels right, the PIC set-up directives,
// the procedure directives that fill .pdr, and the end-of-file register
// information and header flags.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "jorb/mips/mips.h"
#include "zask/config/mips/mips.h"

namespace zask::mips {

namespace {

// Passed as the file name to msg_assert_fail, so each internal check in this file reports the same
// path.
const char here[] = "zask/config/mips/directives.cpp";

// Copies of the whole option set, innermost .set push last. mips_s_set pushes and pops, and
// mips_directives_reset empties it.
std::vector<mips_option_set> mips_set_stack;
// Set by the first .file, whether or not it yields a name; from then on mips_s_file no longer
// changes the logical file name.
bool seen_file_directive = false;

void clear_labels() { clear_pending_labels(); }

// Gives the label that a following alignment has to carry along, or null when none is pending.
// Callers must take it before clear_labels, which ends the pending state.
asm_symbol *first_pending_label() {
  drop_reassigned_labels();
  return pending_labels != nullptr ? pending_labels->symbol : nullptr;
}

// Drops the nops of a pending nop frag that reordering no longer needs.
void drop_owed_nops() {
  if (nop_frag_state.frag == nullptr) return;
  // Shrinks the frag by the nops still held. With holds at 2, that is 8 bytes in normal mode and 4
  // in MIPS16 mode. The size of a nop comes from the mode in force now, so this has to run before
  // the mode can change.
  nop_frag_state.frag->fixed_size -= nop_frag_state.holds * (mips16_mode() ? 2 : 4);
  // The state is cleared so that the same nops can't be taken off the frag twice.
  nop_frag_state = nop_frag_state_t();
}

// Aligns the current section to 2 to the given power and moves the pending label past the padding.
// For example, a label at offset 5 in front of a .word goes to offset 8 (power 2), where the word
// itself lands. The label may be null, and otherwise must lie in the current section.
void mips_align(int power, int fill, asm_symbol *label) {
  mips_emit_delays(false);
  frag_start_alignment(power, fill, 0);
  // The section needs at least the same alignment, or the padding worked out inside it would mean
  // nothing once the section is placed at its final address.
  section_raise_alignment(current_section, power);
  if (label != nullptr) {
    if (symbol_section_of(label) != current_section) msg_assert_fail(here, __LINE__, "mips_align");
    symbol_frag_set(label, current_frag);
    symbol_value_set(label, frag_current_offset());
  }
}

// Shared by .abicalls and .option pic2. SVR4 PIC code reaches its globals through the GOT, so the
// small-data limit is forced to 0 both here and in the output handle. A nonzero -G from the user
// is overridden with a warning.
void set_pic_svr4_from_directive() {
  mips_settings.pic = PIC_SVR4;
  mips_settings.abicalls = true;
  if (mips_settings.g_size_given && mips_settings.g_size != 0) msg_warning("-G may not be used with SVR4 PIC code");
  mips_settings.g_size = 0;
  jorb_set_gp_size(output_handle, 0);
}

bool addresses_64bit() { return addr_64bit(); }

// A number in the simple syntax of .ent and the ECOFF .file.
long read_simple_number() {
  // Parses an optional minus sign, then hexadecimal, octal or decimal by the usual C prefixes:
  // "0x1f" gives 31, "017" gives 15 and "-12" gives -12. The pointer is left after the last digit
  // taken. Without a leading digit it reports an error and returns 0.
  bool neg = false;
  if (*input_pointer == '-') {
    neg = true;
    ++input_pointer;
  }
  if (!std::isdigit(static_cast<unsigned char>(*input_pointer))) {
    msg_error("expected simple number");
    return 0;
  }
  // Digits beyond the width wrap around, as they would in the target's word.
  unsigned long val = 0;
  if (input_pointer[0] == '0') {
    if (input_pointer[1] == 'x' || input_pointer[1] == 'X') {
      input_pointer += 2;
      while (std::isxdigit(static_cast<unsigned char>(*input_pointer))) {
        int c = std::tolower(static_cast<unsigned char>(*input_pointer++));
        val = val * 16 + static_cast<unsigned long>(std::isdigit(c) ? c - '0' : c - 'a' + 10);
      }
      // The negation is done on the unsigned value, where wrapping is defined; negating a signed
      // long could overflow.
      return static_cast<long>(neg ? 0 - val : val);
    }
    ++input_pointer;
    while (*input_pointer >= '0' && *input_pointer <= '7') val = val * 8 + static_cast<unsigned long>(*input_pointer++ - '0');
    return static_cast<long>(neg ? 0 - val : val);
  }
  while (std::isdigit(static_cast<unsigned char>(*input_pointer))) val = val * 10 + static_cast<unsigned long>(*input_pointer++ - '0');
  // Reached for decimal numbers only: a name character right behind the digits, as in "12ab",
  // makes the result -1 with a warning.
  if (is_part_of_name(static_cast<unsigned char>(*input_pointer))) {
    std::printf(" *input_line_pointer == '%c' 0x%02x\n", *input_pointer,
                static_cast<unsigned>(static_cast<unsigned char>(*input_pointer)));
    msg_warning("invalid number");
    return -1;
  }
  return static_cast<long>(neg ? 0 - val : val);
}

// ---------------------------------------------------------------------------
// Directive handlers

void mips_s_option(int) {
  char *opt = input_pointer;
  char c = scan_symbol_end();
  if (*opt == 'O') {
    // Optimisation levels are not handled here.
  } else if (std::strncmp(opt, "pic", 3) == 0) {
    // For "pic2" the digits after the prefix give level 2. A level other than 0 or 2 is an error
    // and leaves the PIC mode as it was.
    int level = std::atoi(opt + 3);
    if (level == 0)
      mips_settings.pic = PIC_NONE;
    else if (level == 2)
      mips_settings.pic = PIC_SVR4;
    else
      msg_error(".option pic%d not supported", level);
    if (mips_settings.pic == PIC_SVR4) set_pic_svr4_from_directive();
  } else {
    msg_warning("Unrecognized option \"%s\"", opt);
  }
  *input_pointer = c;
  expect_end_of_statement();
}

// Selects an ISA and resets both register sizes to that ISA's natural width: 32-bit for MIPS1,
// MIPS2, MIPS32 and MIPS32R2, 64-bit for the rest. Overrides of gp32 or fp32 must therefore be
// applied after this call, as .set mips0 does.
void set_isa(int isa) {
  mips_options.isa = isa;
  switch (isa) {
    case ISA_MIPS1: case ISA_MIPS2: case ISA_MIPS32: case ISA_MIPS32R2:
      mips_options.gp32 = mips_options.fp32 = 1;
      break;
    default:
      mips_options.gp32 = mips_options.fp32 = 0;
      break;
  }
}

// Options take effect for the statements that follow and are kept in mips_options, apart from
// any_noreorder, which is a property of the whole file. A statement with a comma anywhere in it
// goes to the generic assignment before its text is touched.
void mips_s_set(int) {
  // "SYMBOL, EXPRESSION" is the generic symbol assignment: no option
  // keyword holds a comma.
  for (char *p = input_pointer; !is_end_of_line(static_cast<unsigned char>(*p)); ++p)
    if (*p == ',') {
      s_set_directive(0);
      return;
    }
  char *name = input_pointer;
  while (!is_end_of_line(static_cast<unsigned char>(*input_pointer))) ++input_pointer;
  // The end-of-statement character is replaced by a null so the name can be compared as a string.
  // It goes back at the end, because expect_end_of_statement has to see it.
  char ch = *input_pointer;
  *input_pointer = 0;
  // Trailing blanks are not part of the name.
  for (char *e = input_pointer; e > name && (e[-1] == ' ' || e[-1] == '\t');) *--e = 0;

  auto is = [&](const char *n) { return std::strcmp(name, n) == 0; };
  if (is("reorder")) {
    // Only a real change from noreorder to reorder gives back the held nops; a repeated .set
    // reorder leaves the frag alone.
    if (mips_options.noreorder) drop_owed_nops();
    mips_options.noreorder = 0;
  } else if (is("noreorder")) {
    // Pending delays must be settled while the assembler is still in reorder mode, since after the
    // switch the programmer is responsible for the delay slots.
    mips_emit_delays(true);
    mips_options.noreorder = 1;
    // Never cleared by .set reorder: one noreorder stretch is enough to put EF_MIPS_NOREORDER in
    // the header.
    mips_settings.any_noreorder = 1;
  } else if (is("at")) {
    mips_options.noat = 0;
  } else if (is("noat")) {
    mips_options.noat = 1;
  } else if (is("macro")) {
    mips_options.nomacro = 0;
  } else if (is("nomacro")) {
    if (mips_options.noreorder == 0) msg_error("`noreorder' must be set before `nomacro'");
    mips_options.nomacro = 1;
  } else if (is("move") || is("novolatile")) {
    mips_options.nomove = 0;
  } else if (is("nomove") || is("volatile")) {
    mips_options.nomove = 1;
  } else if (is("bopt")) {
    mips_options.nobopt = 0;
  } else if (is("nobopt")) {
    mips_options.nobopt = 1;
  } else if (is("mips16") || is("MIPS-16")) {
    mips_options.mips16 = 1;
  } else if (is("nomips16") || is("noMIPS-16")) {
    mips_options.mips16 = 0;
  } else if (is("mips3d")) {
    mips_options.mips3d = 1;
  } else if (is("nomips3d")) {
    mips_options.mips3d = 0;
  } else if (is("mdmx")) {
    mips_options.mdmx = 1;
  } else if (is("nomdmx")) {
    mips_options.mdmx = 0;
  } else if (is("mips0")) {
    // Goes back to the ISA of the file as a whole. The file's register sizes are applied after
    // set_isa, which would overwrite them; a negative value means none was given, and the ISA's
    // own width stands.
    set_isa(mips_settings.file_isa);
    if (mips_settings.file_gp32 >= 0) mips_options.gp32 = mips_settings.file_gp32;
    // The bare "mips" prefix is tested last of the mips names. Earlier, it would catch "mips16",
    // "mips3d" and "mips0" and look up "16", "3d" or "0" as ISA levels, which the table doesn't
    // hold.
    if (mips_settings.file_fp32 >= 0) mips_options.fp32 = mips_settings.file_fp32;
  } else if (std::strncmp(name, "mips", 4) == 0) {
    static const struct {
      const char *name;
      int isa;
    } levels[] = {{"1", ISA_MIPS1},   {"2", ISA_MIPS2},         {"3", ISA_MIPS3},   {"4", ISA_MIPS4},
                  {"5", ISA_MIPS5},   {"32", ISA_MIPS32},       {"32r2", ISA_MIPS32R2}, {"64", ISA_MIPS64}};
    bool found = false;
    // The text after "mips" must match in full, so "mips32r2" compares "32r2" and doesn't stop at
    // the "32" entry.
    for (const auto &l : levels)
      if (std::strcmp(name + 4, l.name) == 0) {
        set_isa(l.isa);
        found = true;
        break;
      }
    if (!found) msg_error("unknown ISA level %s", name + 4);
  } else if (is("autoextend")) {
    mips_options.noautoextend = 0;
  } else if (is("noautoextend")) {
    mips_options.noautoextend = 1;
  } else if (is("push")) {
    mips_set_stack.push_back(mips_options);
  } else if (is("pop")) {
    if (mips_set_stack.empty()) {
      msg_error(".set pop with no .set push");
    } else {
      const mips_option_set &saved = mips_set_stack.back();
      // A pop can switch reordering just as .set noreorder and .set reorder do, so it needs the
      // same work on delays and nops. This happens before the assignment, while mips_options still
      // holds the old mode.
      if (saved.noreorder && !mips_options.noreorder)
        mips_emit_delays(true);
      else if (!saved.noreorder && mips_options.noreorder)
        drop_owed_nops();
      // The copy must come before pop_back, because saved refers to the element that pop_back
      // destroys.
      mips_options = saved;
      mips_set_stack.pop_back();
    }
  } else {
    msg_warning("Tried to set unrecognized symbol: %s\n", name);
  }
  *input_pointer = ch;
  expect_end_of_statement();
}

// The kind letter comes from the directive table. Delays are settled before the switch, so that
// any nops land in the section of the instructions that need them and not in the new one.
void mips_s_section_switch(int kind) {
  // Embedded PIC has its data addressed through the global pointer, so .data and .rdata are both
  // sent to .sdata.
  if (mips_settings.pic == PIC_EMBEDDED && (kind == 'd' || kind == 'r')) kind = 's';
  elf_remember_previous_section();
  mips_emit_delays(false);
  switch (kind) {
    case 't': s_text_directive(0); break;
    case 'd': s_data_directive(0); break;
    case 'b': subseg_switch(bss_section, static_cast<int>(read_absolute_value())); expect_end_of_statement(); break;
    case 'r':
    case 's': {
      asection *sec = subseg_create_named(kind == 'r' ? ".rodata" : ".sdata", static_cast<int>(read_absolute_value()));
      flagword flags = kind == 'r' ? SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_READONLY | SEC_DATA
                                   : SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_DATA;
      // The mask keeps only flags the output format can express.
      jorb_set_section_flags(output_handle, sec, flags & elf_applicable_section_flags());
      expect_end_of_statement();
      break;
    }
    default: break;
  }
  // A .align 0 is in force only up to the next section switch made here.
  mips_settings.auto_align = true;
}

void mips_s_section(int arg) {
  char *save = input_pointer;
  // Only the numeric form is handled here; everything else is ELF's.
  char *name = input_pointer;
  char c = scan_symbol_end();
  char *after = input_pointer;
  *after = c;
  char *p = after;
  if (*p == ' ') ++p;
  if (*p != ',' || p[1] == '"' || (p[1] == ' ' && p[2] == '"')) {
    input_pointer = save;
    elf_s_section(arg);
    return;
  }
  std::string section_name(name, static_cast<std::size_t>(after - name));
  input_pointer = p + 1;
  skip_blank();
  unsigned type = static_cast<unsigned>(read_absolute_value());
  std::uint64_t flags = 0;
  int entsize = 0;
  if (*input_pointer == ',') {
    ++input_pointer;
    skip_blank();
    flags = static_cast<std::uint64_t>(read_absolute_value());
    if (*input_pointer == ',') {
      ++input_pointer;
      skip_blank();
      entsize = static_cast<int>(read_absolute_value());
      if (*input_pointer == ',') {
        ++input_pointer;
        skip_blank();
        (void)read_absolute_value();
      }
    }
  }
  expect_end_of_statement();
  // The name is copied with a terminating null onto the notes obstack, since section_name is gone
  // when this handler returns while the section may keep pointing to its name.
  elf_switch_section(static_cast<const char *>(libtesk::obstack_copy0(&notes, section_name.data(), section_name.size())),
                     type, flags, entsize, nullptr, 0, 0);
}

// The operand is a power of two, limited to 0 through 15, so 3 aligns to 8 bytes and 15 to 32768.
// Zero pads nothing; it turns off the automatic alignment of data directives until a nonzero
// .align or a section switch turns it on again.
void mips_s_align(int) {
  long power = read_absolute_value();
  if (power > 15) {
    msg_error("Alignment too large: %d. assumed.", 15);
    power = 15;
  } else if (power < 0) {
    msg_warning("Alignment negative: 0 assumed.");
    power = 0;
  }
  long fill = 0;
  if (*input_pointer == ',') {
    ++input_pointer;
    fill = read_absolute_value();
  }
  if (power != 0) {
    mips_settings.auto_align = true;
    mips_align(static_cast<int>(power), static_cast<int>(fill), first_pending_label());
  } else {
    mips_settings.auto_align = false;
  }
  expect_end_of_statement();
}

// Takes the log2 of the element size: 0 for .byte, 2 for .word (4 bytes), 4 for .octa (16 bytes).
// The order matters: fetch the label, align and move it with the data, then clear it, so that it
// names the first element and no longer counts as a pending code label.
void mips_s_cons(int log_size) {
  asm_symbol *label = first_pending_label();
  mips_emit_delays(false);
  if (log_size > 0 && mips_settings.auto_align) mips_align(log_size, 0, label);
  clear_labels();
  emit_constant_list(1 << log_size);
}

void mips_s_float(int type) {
  asm_symbol *label = first_pending_label();
  mips_emit_delays(false);
  // Doubles align to 8 bytes (power 3), the single-precision forms to 4 (power 2).
  if (mips_settings.auto_align) mips_align(type == 'd' ? 3 : 2, 0, label);
  clear_labels();
  emit_float_list(type);
}

void mips_s_globl(int) {
  char *name = input_pointer;
  char c = scan_symbol_end();
  asm_symbol *sym = symbol_lookup_or_create(name);
  *input_pointer = c;
  skip_blank();
  // The symbol counts as an object unless the optional section operand names an existing section
  // that holds code. An unknown section is reported, but the symbol still becomes global.
  flagword flag = SYM_OBJECT;
  if (!is_end_of_line(static_cast<unsigned char>(*input_pointer)) && *input_pointer != '#') {
    char *sec_name = input_pointer;
    char c2 = scan_symbol_end();
    asection *sec = jorb_get_section_by_name(output_handle, sec_name);
    if (sec == nullptr && *sec_name != 0) msg_error("%s: no such section", sec_name);
    *input_pointer = c2;
    if (sec != nullptr && (sec->flags & SEC_CODE)) flag = SYM_FUNCTION;
  }
  symbol_object_symbol_of(sym)->flags |= flag;
  symbol_make_global(sym);
  expect_end_of_statement();
}

// Accepts a bare name, which only becomes weak, or a name with a value. The value must reduce to a
// plain symbol expression. The weak mark is set first, so it stays even when the value is refused.
void mips_s_weakext(int) {
  char *name = input_pointer;
  char c = scan_symbol_end();
  asm_symbol *sym = symbol_lookup_or_create(name);
  symbol_make_weak(sym);
  *input_pointer = c;
  skip_blank();
  if (!is_end_of_line(static_cast<unsigned char>(*input_pointer))) {
    // A symbol that already has a definition keeps it; only the second value is dropped.
    if (symbol_is_defined(sym)) {
      msg_error("ignoring attempt to redefine symbol %s", symbol_name_of(sym));
      skip_rest_of_statement();
      return;
    }
    if (*input_pointer == ',') {
      ++input_pointer;
      skip_blank();
    }
    asm_expression e;
    expression(&e);
    if (e.op != op_symbol) {
      msg_error("bad .weakext directive");
      skip_rest_of_statement();
      return;
    }
    symbol_expression_set(sym, &e);
  }
  expect_end_of_statement();
}

void mips_s_abicalls(int) {
  set_pic_svr4_from_directive();
  expect_end_of_statement();
}

// A global-pointer directive of another code model is dropped without a
// word, so one source serves PIC and non-PIC builds.
bool old_abi_svr4() { return mips_settings.pic == PIC_SVR4 && !new_abi(); }
bool new_abi_svr4() { return mips_settings.pic == PIC_SVR4 && new_abi(); }

// The global-pointer sequences are 32-bit instructions, which have no place
// in MIPS16 code; the statement is refused rather than half built.
bool refused_in_mips16(const char *directive) {
  if (!mips16_mode()) return false;
  msg_error("%s not supported in MIPS16 mode", directive);
  skip_statement_silently();
  return true;
}

// Builds the three-instruction o32 prologue: lui and addiu load the two halves of _gp_disp into
// the global pointer, then addu adds the operand register, which holds the function's own address.
// _gp_disp is a reserved name that the linker resolves to the distance from this sequence to the
// GP value.
void mips_s_cpload(int) {
  if (!old_abi_svr4()) {
    skip_statement_silently();
    return;
  }
  if (refused_in_mips16(".cpload")) return;
  // Outside noreorder the assembler may move or pad instructions, while the linker's value for
  // _gp_disp depends on where this sequence sits.
  if (mips_options.noreorder == 0) msg_warning(".cpload not in noreorder section");
  asm_symbol *gp_disp = symbol_lookup_or_create("_gp_disp");
  symbol_object_symbol_of(gp_disp)->flags |= SYM_OBJECT;
  asm_expression e;
  e.op = op_symbol;
  e.add_symbol = gp_disp;
  e.add_number = 0;
  int icnt = 0;
  int gp = mips_settings.gp_register;
  macro_build_lui(nullptr, &icnt, &e, gp);
  macro_build(nullptr, &icnt, &e, "addiu", "t,r,j", gp, gp, JORB_RELOC_LO16);
  int reg = mips_read_register_operand(false);
  macro_build(nullptr, &icnt, nullptr, "addu", "d,v,t", gp, gp, reg);
  expect_end_of_statement();
}

// The new-ABI prologue: saves the old global pointer, then computes the new one from reg1 and the
// GP-relative displacement of a symbol. The second operand says where to save: a register such as
// $2, or a constant stack offset. The choice is remembered for the matching .cpreturn.
void mips_s_cpsetup(int) {
  if (!new_abi_svr4()) {
    skip_statement_silently();
    return;
  }
  if (refused_in_mips16(".cpsetup")) return;
  int reg1 = mips_read_register_operand(false);
  skip_blank();
  if (*input_pointer != ',') {
    msg_error("missing argument separator ',' for .cpsetup");
    return;
  }
  ++input_pointer;
  skip_blank();
  if (*input_pointer == '$') {
    mips_settings.cpreturn_register = mips_read_register_operand(false);
    // An offset of -1 marks the register form; .cpreturn tests the same value to choose between a
    // load and a move.
    mips_settings.cpreturn_offset = -1;
  } else {
    mips_settings.cpreturn_offset = read_absolute_value();
    mips_settings.cpreturn_register = -1;
  }
  skip_blank();
  if (*input_pointer != ',') {
    msg_error("missing argument separator ',' for .cpsetup");
    return;
  }
  ++input_pointer;
  skip_blank();
  asm_expression e;
  expression(&e);
  int icnt = 0;
  int gp = mips_settings.gp_register;
  if (mips_settings.cpreturn_offset != -1) {
    asm_expression off;
    off.op = op_constant;
    off.add_number = mips_settings.cpreturn_offset;
    macro_build(nullptr, &icnt, &off, "sd", "t,o(b)", gp, JORB_RELOC_LO16, SP);
  } else {
    // Adding register 0 makes daddu a 64-bit move of the old global pointer into the save
    // register.
    macro_build(nullptr, &icnt, nullptr, "daddu", "d,v,t", mips_settings.cpreturn_register, gp, 0);
  }
  // The %hi/%lo of the gp-relative displacement, each with its two
  // companion relocations at the same instruction.
  frag_ensure_room(8);
  asm_expression empty;
  empty.op = op_absent;
  // Allocating zero bytes takes no space and yields the address at which the next instruction will
  // be placed.
  char *p = frag_alloc_bytes(0);
  int where = static_cast<int>(p - current_frag->contents());
  macro_build(nullptr, &icnt, &e, "lui", "t,u", gp, JORB_RELOC_GPREL16);
  // The new ABIs compose relocations at the same offset in order: the GP-relative value is formed,
  // MIPS_SUB negates it, and the last type picks the high or low half. The order of the fixups
  // must therefore stay as it is; the empty expressions show that the companions add no symbol.
  fixup_new_expression(current_frag, where, 0, &empty, 0, JORB_RELOC_MIPS_SUB);
  fixup_new_expression(current_frag, where, 0, &empty, 0, JORB_RELOC_HI16_S);
  p = frag_alloc_bytes(0);
  where = static_cast<int>(p - current_frag->contents());
  macro_build(nullptr, &icnt, &e, "addiu", "t,r,j", gp, gp, JORB_RELOC_GPREL16);
  fixup_new_expression(current_frag, where, 0, &empty, 0, JORB_RELOC_MIPS_SUB);
  fixup_new_expression(current_frag, where, 0, &empty, 0, JORB_RELOC_LO16);
  macro_build(nullptr, &icnt, nullptr, addresses_64bit() ? "daddu" : "add", "d,v,t", gp, gp, reg1);
  expect_end_of_statement();
}

void mips_s_cplocal(int) {
  if (!new_abi_svr4()) {
    skip_statement_silently();
    return;
  }
  // Replaces the register used as global pointer from here on, so later .cpsetup, .cpreturn and
  // .cpadd statements build their instructions with it.
  mips_settings.gp_register = mips_read_register_operand(false);
  expect_end_of_statement();
}

void mips_s_cprestore(int) {
  if (!old_abi_svr4()) {
    skip_statement_silently();
    return;
  }
  if (refused_in_mips16(".cprestore")) return;
  mips_settings.cprestore_offset = read_absolute_value();
  // Marks the saved slot as usable. .ent, .end and .frame clear this again, so each procedure has
  // to state its own offset after its .frame.
  mips_settings.cprestore_valid = 1;
  asm_expression e;
  e.op = op_constant;
  e.add_number = mips_settings.cprestore_offset;
  int icnt = 0;
  // Stores the global pointer at that offset from the stack pointer, as a doubleword when
  // addresses are 64-bit.
  macro_build_ldst_constoffset(nullptr, &icnt, &e, addresses_64bit() ? "sd" : "sw", mips_settings.gp_register, SP);
  expect_end_of_statement();
}

// Undoes .cpsetup by restoring the global pointer from wherever that directive saved it, so it
// relies on the cpreturn fields of the most recent .cpsetup.
void mips_s_cpreturn(int) {
  if (!new_abi_svr4()) {
    skip_statement_silently();
    return;
  }
  if (refused_in_mips16(".cpreturn")) return;
  int icnt = 0;
  int gp = mips_settings.gp_register;
  if (mips_settings.cpreturn_offset != -1) {
    asm_expression off;
    off.op = op_constant;
    off.add_number = mips_settings.cpreturn_offset;
    macro_build(nullptr, &icnt, &off, "ld", "t,o(b)", gp, JORB_RELOC_LO16, SP);
  } else {
    macro_build(nullptr, &icnt, nullptr, "daddu", "d,v,t", gp, mips_settings.cpreturn_register, 0);
  }
  expect_end_of_statement();
}

void mips_s_gpvalue(int) {
  if (!new_abi_svr4()) {
    skip_statement_silently();
    return;
  }
  mips_settings.gprel_offset = read_absolute_value();
  expect_end_of_statement();
}

// Without SVR4 PIC this is an ordinary .word or .dword. With it, the value is emitted as zeros
// plus a GP-relative relocation, the form used for position-independent jump tables. Only a plain
// symbol with no added number is accepted.
void mips_s_gpword(int dword) {
  if (mips_settings.pic != PIC_SVR4) {
    mips_s_cons(dword ? 3 : 2);
    return;
  }
  asm_symbol *label = first_pending_label();
  mips_emit_delays(true);
  if (mips_settings.auto_align) mips_align(dword ? 3 : 2, 0, label);
  clear_labels();
  asm_expression e;
  expression(&e);
  if (e.op != op_symbol || e.add_number != 0) {
    msg_error(dword ? "Unsupported use of .gpdword" : "Unsupported use of .gpword");
    skip_rest_of_statement();
    return;
  }
  int size = dword ? 8 : 4;
  char *p = frag_alloc_bytes(static_cast<unsigned long>(size));
  std::memset(p, 0, static_cast<std::size_t>(size));
  int where = static_cast<int>(p - current_frag->contents());
  fixup_new_expression(current_frag, where, 4, &e, 0, JORB_RELOC_GPREL32);
  if (dword) {
    asm_expression empty;
    empty.op = op_absent;
    // For .gpdword a second relocation at the same offset widens the 32-bit GP-relative result to
    // the full 8 bytes.
    fixup_new_expression(current_frag, where, 8, &empty, 0, JORB_RELOC_64);
  }
  expect_end_of_statement();
}

void mips_s_cpadd(int) {
  if (mips_settings.pic != PIC_SVR4) {
    skip_statement_silently();
    return;
  }
  if (refused_in_mips16(".cpadd")) return;
  int reg = mips_read_register_operand(false);
  int icnt = 0;
  const char *op = addresses_64bit() ? "daddu" : new_abi() ? "add" : "addu";
  macro_build(nullptr, &icnt, nullptr, op, "d,v,t", reg, reg, mips_settings.gp_register);
  expect_end_of_statement();
}

void mips_s_insn(int) {
  mark_mips16_labels();
  expect_end_of_statement();
}

void mips_s_stabn(int) {
  mark_mips16_labels();
  s_stab_directive('n');
}

// Serves both .ent and .aent. Only .ent opens a procedure; .aent names a further entry point and
// leaves the open record untouched. A number after the name is accepted and ignored.
void mips_s_ent(int aent) {
  char *name = input_pointer;
  char c = scan_symbol_end();
  asm_symbol *sym = symbol_lookup_or_create(name);
  *input_pointer = c;
  skip_blank();
  if (*input_pointer == ',') {
    ++input_pointer;
    skip_blank();
  }
  if (std::isdigit(static_cast<unsigned char>(*input_pointer)) || *input_pointer == '-') (void)read_simple_number();
  if (!(current_section->flags & SEC_CODE)) msg_warning(".ent or .aent not in text section.");
  if (!aent) {
    if (mips_settings.open_procedure != nullptr) msg_warning("missing .end");
    // One procedure is open at a time.
    static procedure_record current;
    // The record lives in static storage, so open_procedure stays valid after this call. It is
    // reset here so that masks and frame data from the previous procedure don't leak into a new
    // one.
    current = procedure_record();
    current.symbol = sym;
    mips_settings.open_procedure = &current;
    mips_settings.mips_frame_register_valid = 0;
    mips_settings.cprestore_valid = 0;
    symbol_object_symbol_of(sym)->flags |= SYM_FUNCTION;
    ++mips_settings.procedure_count;
    if (debug_output_kind == DEBUG_STABS) stabs_emit_function_start(symbol_name_of(sym), symbol_name_of(sym));
  }
  expect_end_of_statement();
}

// Closes the open procedure and writes its .pdr record of 32 bytes: the 4-byte procedure address
// at 0, then seven words for the register mask and offset (4, 8), the FP mask and offset (12, 16),
// the frame offset (20), the frame register (24) and the return register (28). A missing or
// different name only draws a warning; the record always uses the .ent symbol.
void s_mips_end(int) {
  mips_settings.mips_frame_register_valid = 0;
  mips_settings.cprestore_valid = 0;
  asm_symbol *sym = nullptr;
  if (!is_end_of_line(static_cast<unsigned char>(*input_pointer))) {
    char *name = input_pointer;
    char c = scan_symbol_end();
    if (*name != 0) sym = symbol_lookup_or_create(name);
    *input_pointer = c;
  }
  if (!(current_section->flags & SEC_CODE)) msg_warning(".end not in text section");
  procedure_record *proc = mips_settings.open_procedure;
  if (proc == nullptr) {
    msg_warning(".end directive without a preceding .ent directive.");
    expect_end_of_statement();
    return;
  }
  if (sym != nullptr) {
    if (std::strcmp(symbol_name_of(sym), symbol_name_of(proc->symbol)) != 0)
      msg_warning(".end symbol does not match .ent symbol.");
    if (debug_output_kind == DEBUG_STABS) stabs_emit_function_end(symbol_name_of(sym), symbol_name_of(sym));
  } else {
    msg_warning(".end directive missing or unknown symbol");
  }
  if (mips_settings.mdebug <= 0) {
    // Settles delays and labels while the code section is still current; after the switch they
    // would end up in .pdr.
    mips_flush_pending_insns();
    asection *saved_sec = current_section;
    int saved_sub = current_subsection;
    if (pdr_section == nullptr) msg_assert_fail(here, __LINE__, "s_mips_end");
    subseg_switch(pdr_section, 0);
    asm_expression e;
    e.op = op_symbol;
    e.add_symbol = proc->symbol;
    e.add_number = 0;
    emit_expression_value(&e, 4);
    const std::int32_t words[7] = {static_cast<std::int32_t>(proc->reg_mask), proc->reg_offset,
                                   static_cast<std::int32_t>(proc->fpreg_mask), proc->fpreg_offset,
                                   proc->frame_offset, proc->frame_reg, proc->pc_reg};
    char *p = frag_alloc_bytes(28);
    // Each word passes through an unsigned 32-bit type, so that a negative offset isn't
    // sign-extended into a wider valueT; -8 is passed as 0xfffffff8.
    for (int i = 0; i < 7; ++i) mips_number_to_chars(p + 4 * i, static_cast<valueT>(static_cast<std::uint32_t>(words[i])), 4);
    // Puts back section and subsection, so that the source carries on where .end was written.
    subseg_switch(saved_sec, saved_sub);
  }
  mips_settings.open_procedure = nullptr;
  expect_end_of_statement();
}

// Records frame register, frame size and return register, in that order, for the .pdr entry that
// .end writes. Values stored before a syntax error stay in the record.
void mips_s_frame(int) {
  if (mips_settings.mdebug > 0) {
    skip_rest_of_statement();
    return;
  }
  procedure_record *proc = mips_settings.open_procedure;
  if (proc == nullptr) {
    msg_warning(".frame outside of .ent");
    skip_rest_of_statement();
    return;
  }
  // The true argument also makes this the current frame register and invalidates an earlier
  // .cprestore.
  proc->frame_reg = mips_read_register_operand(true);
  skip_blank();
  if (*input_pointer++ != ',') {
    msg_warning("Bad .frame directive");
    // The test has already stepped past the character. Stepping back keeps an end of line from
    // being skipped, which would swallow the next statement.
    --input_pointer;
    skip_rest_of_statement();
    return;
  }
  proc->frame_offset = static_cast<std::int32_t>(read_absolute_value());
  skip_blank();
  if (*input_pointer++ != ',') {
    msg_warning("Bad .frame directive");
    --input_pointer;
    skip_rest_of_statement();
    return;
  }
  proc->pc_reg = mips_read_register_operand(false);
  expect_end_of_statement();
}

void mips_s_mask(int kind) {
  if (mips_settings.mdebug > 0) {
    skip_rest_of_statement();
    return;
  }
  procedure_record *proc = mips_settings.open_procedure;
  if (proc == nullptr) {
    msg_warning(".mask/.fmask outside of .ent");
    skip_rest_of_statement();
    return;
  }
  // The mask is kept as 32 unsigned bits, one per register, so that a value with the top bit set,
  // such as 0x80000000 for $31, survives.
  std::uint32_t mask = static_cast<std::uint32_t>(read_absolute_value());
  skip_blank();
  if (*input_pointer++ != ',') {
    msg_warning("Bad .mask/.fmask directive");
    --input_pointer;
    skip_rest_of_statement();
    return;
  }
  std::int32_t off = static_cast<std::int32_t>(read_absolute_value());
  if (kind == 'R') {
    proc->reg_mask = mask;
    proc->reg_offset = off;
  } else {
    proc->fpreg_mask = mask;
    proc->fpreg_offset = off;
  }
  expect_end_of_statement();
}

void mips_s_file(int) {
  if (mips_settings.mdebug > 0) {
    (void)read_simple_number();
    s_file_directive(0);
    return;
  }
  char *name = dwarf2_file_directive_name();
  // Only the first .file with a name sets the logical file and the file symbol. The name is null
  // when the directive gave none to use here.
  if (!seen_file_directive && name != nullptr) {
    input_set_logical_line(name, -1);
    make_file_symbol(name);
  }
  seen_file_directive = true;
}

void mips_s_loc(int) {
  if (mips_settings.mdebug > 0) {
    skip_rest_of_statement();
    return;
  }
  dwarf2_handle_loc_directive(0);
}

// The third column is passed to the handler, and its meaning depends on the handler: a log2 size
// for mips_s_cons, a type letter for mips_s_float and a section kind for mips_s_section_switch.
// The null entry ends the table and must stay last.
const directive_entry mips_directive_table[] = {
    {"option", mips_s_option, 0},
    {"set", mips_s_set, 0},
    {"rdata", mips_s_section_switch, 'r'},
    {"sdata", mips_s_section_switch, 's'},
    {"livereg", discard_statement_rest, 0},
    {"abicalls", mips_s_abicalls, 0},
    {"cpload", mips_s_cpload, 0},
    {"cpsetup", mips_s_cpsetup, 0},
    {"cplocal", mips_s_cplocal, 0},
    {"cprestore", mips_s_cprestore, 0},
    {"cpreturn", mips_s_cpreturn, 0},
    {"gpvalue", mips_s_gpvalue, 0},
    {"gpword", mips_s_gpword, 0},
    {"gpdword", mips_s_gpword, 1},
    {"cpadd", mips_s_cpadd, 0},
    {"insn", mips_s_insn, 0},
    {"asciiz", s_string_directive, 1},
    {"bss", mips_s_section_switch, 'b'},
    {"err", s_err_directive, 0},
    {"half", mips_s_cons, 1},
    {"dword", mips_s_cons, 3},
    {"weakext", mips_s_weakext, 0},
    {"align", mips_s_align, 0},
    {"byte", mips_s_cons, 0},
    {"data", mips_s_section_switch, 'd'},
    {"double", mips_s_float, 'd'},
    {"float", mips_s_float, 'f'},
    {"globl", mips_s_globl, 0},
    {"global", mips_s_globl, 0},
    {"hword", mips_s_cons, 1},
    {"int", mips_s_cons, 2},
    {"long", mips_s_cons, 2},
    {"octa", mips_s_cons, 4},
    {"quad", mips_s_cons, 3},
    {"section", mips_s_section, 0},
    {"short", mips_s_cons, 1},
    {"single", mips_s_float, 'f'},
    {"stabn", mips_s_stabn, 'n'},
    {"text", mips_s_section_switch, 't'},
    {"word", mips_s_cons, 2},
    {"extern", ecoff_s_extern, 0},
    {nullptr, nullptr, 0},
};

// Procedure and line directives, kept apart because they are registered only when no ECOFF
// debugging information is being produced.
const directive_entry mips_nonecoff_directive_table[] = {
    {"aent", mips_s_ent, 1},
    {"bgnb", discard_statement_rest, 0},
    {"end", s_mips_end, 0},
    {"endb", discard_statement_rest, 0},
    {"ent", mips_s_ent, 0},
    {"file", mips_s_file, 0},
    {"fmask", mips_s_mask, 'F'},
    {"frame", mips_s_frame, 0},
    {"loc", mips_s_loc, 0},
    {"mask", mips_s_mask, 'R'},
    {"verstamp", discard_statement_rest, 0},
    {nullptr, nullptr, 0},
};

}  // namespace

void mips_insert_directive_tables() {
  pseudo_table_insert(mips_directive_table, "mips");
  if (mips_settings.mdebug <= 0) pseudo_table_insert(mips_nonecoff_directive_table, "mips");
}

// Ends the reach of everything before this point: delays are settled first, then labels stop being
// pending, so that neither affects what is emitted next.
void mips_flush_pending_insns() {
  mips_emit_delays(false);
  clear_labels();
}

void mips_set_auto_align() { mips_settings.auto_align = true; }

// Returns the size unchanged, so no padding is added at the end of a section.
valueT mips_round_section_size(asection *, valueT size) { return size; }

// Fills the gap behind a MIPS16 code alignment with a repeated two-byte pattern; other frags are
// left alone. With 10 fixed bytes at address 0 and the next frag at 16, the gap is 6 and the
// pattern is repeated three times.
void mips_fill_alignment_gap(frag_record *frag) {
  if (frag->type != frag_align_code || !mips16_mode()) return;
  addressT next = frag->next != nullptr ? frag->next->address : frag->address;
  offsetT gap = static_cast<offsetT>(next - frag->address) - frag->fixed_size;
  char *p = frag->contents() + frag->fixed_size;
  // An odd gap can't be filled in pairs, so one zero byte joins the fixed part first: a gap of 7
  // becomes one zero byte and three patterns.
  if (gap & 1) {
    *p++ = 0;
    ++frag->fixed_size;
  }
  mips_number_to_chars(p, 0x6500, 2);
  frag->variable_size = 2;
}

// Reads one register operand, either a number from $0 to $31 or one of the names below. Faulty
// input gives a warning and register 0, so callers always get a number they can encode.
int mips_read_register_operand(bool frame) {
  skip_blank();
  int reg = 0;
  if (*input_pointer != '$') {
    msg_warning("expected `$'");
  } else {
    ++input_pointer;
    if (std::isdigit(static_cast<unsigned char>(*input_pointer))) {
      reg = static_cast<int>(read_absolute_value());
      if (reg < 0 || reg >= 32) {
        msg_warning("Bad register number");
        reg = 0;
      }
    } else {
      static const struct {
        const char *name;
        int reg;
      } names[] = {{"ra", 31}, {"fp", 30}, {"sp", 29}, {"gp", 28}, {"at", 1}, {"kt0", 26}, {"kt1", 27}, {"zero", 0}};
      bool found = false;
      for (const auto &n : names) {
        std::size_t len = std::strlen(n.name);
        if (std::strncmp(input_pointer, n.name, len) == 0) {
          input_pointer += len;
          reg = n.reg;
          found = true;
          break;
        }
      }
      if (!found) {
        msg_warning("Unrecognized register name");
        while (is_part_of_name(static_cast<unsigned char>(*input_pointer))) ++input_pointer;
      }
    }
  }
  if (frame) {
    // Register 0 can't serve as a frame base, so it stands for the stack pointer here. The return
    // value stays 0, and that is what .frame stores in the record.
    mips_settings.mips_frame_register = reg != 0 ? reg : SP;
    mips_settings.mips_frame_register_valid = 1;
    mips_settings.cprestore_valid = 0;
  }
  return reg;
}

// Meant for the end of assembly, when the masks of used registers are complete. They are written
// into space reserved earlier at regmask_offset, in the 64-bit layout for N64 and the 32-bit one
// otherwise. The header flags are then gathered from the file-wide settings.
void mips_write_elf_header_flags() {
  if (regmask_frag != nullptr) {
    char *p = regmask_frag->contents() + regmask_offset;
    if (mips_settings.abi == ABI_N64) {
      Elf64_Internal_RegInfo ri{};
      ri.ri_gprmask = gpr_used_mask;
      for (int i = 0; i < 4; ++i) ri.ri_cprmask[i] = cpr_used_mask[i];
      jorb_mips_elf64_reginfo_out(output_handle, &ri, p);
    } else {
      Elf32_RegInfo ri{};
      ri.ri_gprmask = gpr_used_mask;
      for (int i = 0; i < 4; ++i) ri.ri_cprmask[i] = cpr_used_mask[i];
      jorb_mips_elf32_reginfo_out(output_handle, &ri, p);
    }
  }
  std::uint32_t bits = 0;
  if (mips_settings.any_noreorder) bits |= EF_MIPS_NOREORDER;
  if (mips_settings.pic != PIC_NONE) bits |= EF_MIPS_PIC;
  // Code that follows the PIC calling convention says so: the C library's
  // objects carry the bit, and a linker refuses to mix them with files
  // that lack it.
  if (mips_settings.abicalls) bits |= EF_MIPS_CPIC;
  if (mips_settings.file_mips16) bits |= EF_MIPS_ARCH_ASE_M16;
  if (mips_settings.file_mdmx) bits |= EF_MIPS_ARCH_ASE_MDMX;
  switch (mips_settings.abi) {
    case ABI_NONE:
      // With 32-bit registers and no ABI named, the code is o32 code, and
      // other tools take a file without the bit for a 64-bit one.
      if (mips_settings.file_gp32 == 1 && !mips_settings.mode_32bit) bits |= E_MIPS_ABI_O32;
      break;
    case ABI_O32: bits |= E_MIPS_ABI_O32; break;
    case ABI_O64: bits |= E_MIPS_ABI_O64; break;
    // EABI has one flag for each register width; file_gp32 equal to 0 selects the 64-bit one.
    case ABI_EABI: bits |= mips_settings.file_gp32 == 0 ? E_MIPS_ABI_EABI64 : E_MIPS_ABI_EABI32; break;
    case ABI_N32: bits |= EF_MIPS_ABI2; break;
    default: break;
  }
  if (mips_settings.mode_32bit) bits |= EF_MIPS_32BITMODE;
  // The ISA and machine bits follow the machine set at start-up.
  mips_set_arch_flags(output_handle);
  // Combined with OR, so that the ISA and machine bits already in e_flags are kept.
  elf_elfheader(output_handle)->e_flags |= bits;
}

// A procedure still open here has no .pdr record, since only .end writes one.
void mips_check_end_of_assembly() {
  if (mips_settings.mdebug <= 0 && mips_settings.open_procedure != nullptr)
    msg_warning("missing .end at end of assembly");
}

// Clears the state held in this file's own variables, so that a second assembly in the same
// process doesn't inherit unpopped options or a .file already seen.
void mips_directives_reset() {
  mips_set_stack.clear();
  seen_file_directive = false;
}

}  // namespace zask::mips
