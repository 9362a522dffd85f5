// A small target back end for testing the assembler core: a few made-up
// instructions that cover plain bytes, absolute and pc-relative fixups and a
// relaxable branch, written into little- or big-endian MIPS ELF objects.
#include "zask/tests/target/test-target.h"

#include <cstring>
#include <string>

#include "jorb/mips/mips.h"
#include "zask/as.h"
#include "zask/config/target.h"

namespace zask {

namespace {

const emulation_record test_emulations[] = {
    {"mipslelf", 0x08},
    {"mipsbelf", 0x28},
    {"mipself", 0x48},
};

// Chosen at each call, since the byte order is a run-time setting.
const char *format_name() { return big_endian_target ? "elf32-bigmips" : "elf32-littlemips"; }

void number_to_chars(char *buf, valueT v, int n) {
  if (big_endian_target)
    number_to_chars_bigendian(buf, v, n);
  else
    number_to_chars_littleendian(buf, v, n);
}

// Returns nullptr on success or a message for an unsupported type, with *size in bytes: 4 for 'f',
// 8 for 'd'.
const char *md_atof(int type, char *buf, int *size) {
  littlenum words[6];
  int prec;
  switch (type) {
    case 'f': prec = 2; break;
    case 'd': prec = 4; break;
    default:
      *size = 0;
      return "bad call to md_atof";
  }
  char *end = ieee_text_to_words(input_pointer, type, words);
  // A null end means nothing was parsed, and the input position then stays put.
  if (end != nullptr) input_pointer = end;
  *size = prec * 2;
  for (int i = 0; i < prec; ++i) {
    // The parser yields the most significant 16-bit word first, so little-endian output walks the
    // words backwards. For 1.0f the words 0x3f80, 0x0000 come out as 00 00 80 3f.
    int w = big_endian_target ? i : prec - 1 - i;
    number_to_chars(buf + 2 * i, words[w], 2);
  }
  return nullptr;
}

// Short branch: 0xb0 and a signed byte; long branch: 0xb1 and a 4-byte
// pc-relative word.
enum { BR_SHORT = 0, BR_LONG = 1 };

void emit_word(asm_expression *e, int pcrel) {
  char *p = frag_alloc_bytes(4);
  std::memset(p, 0, 4);
  // A plain constant is final now. A pc-relative one still depends on where the word ends up, so
  // it takes the fixup path with symbols.
  if (e->op == op_constant && !pcrel) {
    number_to_chars(p, static_cast<valueT>(e->add_number), 4);
  } else {
    fixup_new_expression(current_frag, static_cast<int>(p - current_frag->contents()), 4, e, pcrel,
                         pcrel ? JORB_RELOC_32_PCREL : JORB_RELOC_32);
  }
}

void md_assemble(char *statement) {
  std::string text = statement;
  std::size_t sp = text.find(' ');
  std::string op = text.substr(0, sp);
  // expression() reads from the global input_pointer, so it is aimed at the operands here. It must
  // be restored before returning, and only after the trailing junk check has used it.
  char *saved = input_pointer;
  input_pointer = statement + (sp == std::string::npos ? text.size() : sp + 1);
  if (op == "nop") {
    std::memset(frag_alloc_bytes(4), 0, 4);
    dwarf2_note_insn_line(4);
  } else if (op == "insn" || op == "pcrel") {
    asm_expression e;
    expression(&e);
    emit_word(&e, op == "pcrel");
    dwarf2_note_insn_line(4);
  } else if (op == "br") {
    asm_expression e;
    expression(&e);
    // Anything other than symbol plus offset is wrapped in a symbol of its own, because the
    // variant frag holds just one symbol and one offset.
    asm_symbol *s = e.op == op_symbol ? e.add_symbol : expr_to_symbol(&e);
    offsetT off = e.op == op_symbol ? e.add_number : 0;
    frag_ensure_room(6);
    // Reserves the 6 bytes of the long form up front. Relaxation picks the final form, and
    // convert_frag fills it in.
    char *p = frag_start_variant(frag_machine_dependent, 6, 6, BR_SHORT, s, off, nullptr);
    current_frag->opcode = p;
    dwarf2_note_insn_line(0);
  } else {
    msg_error("unknown opcode `%s'", as_written_name);
  }
  if (*input_pointer != 0 && *input_pointer != ' ') msg_error("junk at end of line: `%s'", input_pointer);
  input_pointer = saved;
}

bool branch_in_range(asection *sec, frag_record *f, long stretch) {
  asm_symbol *s = f->symbol;
  // An undefined symbol or one in another section has no distance known here, so the branch must
  // take the long form, which carries a fixup.
  if (symbol_section_of(s) != sec || !symbol_is_defined(s)) return false;
  offsetT target = static_cast<offsetT>(resolve_symbol_value(s)) + f->offset;
  // A target after this frag moves with the stretch of this pass.
  frag_record *at = symbol_frag_of(s);
  if (at != nullptr && at->address > f->address) target += stretch;
  // Displacements count from the end of the 2-byte short form. For a branch at address 0, a target
  // at 129 gives 127 and fits, while 130 does not. convert_frag must use the same origin.
  offsetT from = static_cast<offsetT>(f->address + static_cast<addressT>(f->fixed_size) + 2);
  offsetT d = target - from;
  return d >= -128 && d <= 127;
}

// Gives the first size guess, 2 or 6 bytes. A branch made long here stays long, as relax_step
// never shortens one.
int estimate(frag_record *f, asection *sec) {
  if (!branch_in_range(sec, f, 0)) f->subtype = BR_LONG;
  return f->subtype == BR_SHORT ? 2 : 6;
}

long relax_step(asection *sec, frag_record *f, long stretch) {
  // Branches only grow, so relaxation always settles.
  if (f->subtype == BR_SHORT && !branch_in_range(sec, f, stretch)) {
    f->subtype = BR_LONG;
    // The growth from the 2-byte to the 6-byte form.
    return 4;
  }
  return 0;
}

// Writes the chosen form just after the frag's fixed part, then adds its length to fixed_size.
// Both displacement and fixup position are computed from the old fixed_size, so that update must
// come last.
void convert_frag(jorb *, asection *sec, frag_record *f) {
  char *p = f->contents() + f->fixed_size;
  if (f->subtype == BR_SHORT) {
    offsetT target = static_cast<offsetT>(resolve_symbol_value(f->symbol)) + f->offset;
    offsetT d = target - static_cast<offsetT>(f->address + static_cast<addressT>(f->fixed_size) + 2);
    p[0] = static_cast<char>(0xb0);
    // Relaxation has kept d within a signed byte, so the cast loses nothing: a branch at 0 to 0x10
    // stores 0x0e.
    p[1] = static_cast<char>(d);
    f->fixed_size += 2;
  } else {
    p[0] = static_cast<char>(0xb1);
    std::memset(p + 1, 0, 4);
    p[5] = 0;
    // The word starts one byte in, after the 0xb1 opcode.
    fix_new_internal(f, static_cast<int>(f->fixed_size + 1), 4, f->symbol, nullptr, f->offset, 1,
                     JORB_RELOC_32_PCREL);
    f->fixed_size += 6;
  }
  (void)sec;
}

void apply_fix(fixup_record *fix, valueT *value, asection *) {
  char *where = fix->frag->contents() + fix->where;
  // With no symbol left the value is final and is patched in place. Otherwise the bytes stay as
  // they are and gen_reloc passes the offset on as the addend.
  if (fix->add_symbol == nullptr && fix->subtract_symbol == nullptr) {
    number_to_chars(where, *value, fix->size);
    fix->flags |= FIX_DONE;
  }
}

arelent **gen_reloc(asection *, fixup_record *fix) {
  // The returned array is static and overwritten by the next call, so a caller must use the result
  // before asking for another. It holds at most one relocation and a null terminator; on error the
  // first entry is null.
  static arelent *relocs[4];
  auto *r = static_cast<arelent *>(jorb_zalloc(output_handle, sizeof(arelent)));
  r->sym_ptr_ptr = static_cast<asymbol **>(jorb_alloc(output_handle, sizeof(asymbol *)));
  *r->sym_ptr_ptr = symbol_object_symbol_of(fix->add_symbol);
  r->address = fix->frag->address + static_cast<valueT>(fix->where);
  r->addend = fix->offset;
  r->howto = jorb_reloc_type_lookup(output_handle, fix->code);
  relocs[1] = nullptr;
  if (r->howto == nullptr || fix->subtract_symbol != nullptr) {
    msg_error_at(fix->file, fix->line, "cannot represent %s relocation in this object file format",
                 jorb_get_reloc_code_name(fix->code));
    relocs[0] = nullptr;
    return relocs;
  }
  relocs[0] = r;
  return relocs;
}

// Pc-relative values count from the end of the field: address 0x100, where 4 and size 4 give
// 0x108.
long pcrel_origin(fixup_record *fix) {
  return static_cast<long>(fix->frag->address + static_cast<addressT>(fix->where) + fix->size);
}

const directive_entry test_directives[] = {
    {"file", dwarf2_handle_file_directive, 0},
    {"loc", dwarf2_handle_loc_directive, 0},
    {nullptr, nullptr, 0},
};

void insert_tables() { pseudo_table_insert(test_directives, "md"); }

// Nonzero means the option was accepted. G's argument is dropped, and "G:" in short_options must
// stay in step with this test.
int parse_option(int code, const char *) { return code == 'G'; }

void print_help(FILE *stream) { std::fputs("Test target options:\n  -G NUM                  ignored\n", stream); }

}  // namespace

// Fills the table of hooks through which the core reaches the functions above. Value-initialising
// it first keeps members not assigned here from holding indeterminate values.
const zask_target test_target = [] {
  zask_target t{};
  t.alias = "mipsel-nec-elf";
  t.canonical = "mipsel-nec-elf";
  t.cpu_type = "mipsel";
  t.arch = jorb_arch_mips;
  t.emulations = test_emulations;
  // Must match the number of entries in test_emulations, one of which default_emulation names.
  t.emulation_count = 3;
  t.default_emulation = "mipslelf";
  t.object_format_name = format_name;
  t.comment_chars = "#";
  t.line_comment_chars = "#";
  t.line_separator_chars = ";";
  t.float_letters = "rRsSfFdDxXpP";
  t.address_64bit = true;
  t.short_options = "G:";
  t.parse_option = parse_option;
  t.print_options_help = print_help;
  t.insert_directive_tables = insert_tables;
  t.md_assemble = md_assemble;
  t.md_atof = md_atof;
  t.number_to_chars = number_to_chars;
  t.md_estimate_size_before_relax = estimate;
  t.frag_relax_step = relax_step;
  t.md_convert_frag = convert_frag;
  t.md_apply_fix3 = apply_fix;
  t.tc_gen_reloc = gen_reloc;
  t.pcrel_origin = pcrel_origin;
  return t;
}();

}  // namespace zask
