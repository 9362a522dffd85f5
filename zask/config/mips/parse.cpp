// The operand parser of 32-bit MIPS statements: the mnemonic's table
// alternatives tried in order against the text, relocation operators,
// floating-point literals, and the start-up check of the opcode table.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "zask/config/mips/mips.h"

namespace zask::mips {

namespace {

const char here[] = "zask/config/mips/parse.cpp";

// Where the last expression read stopped.
char *expr_end = nullptr;

struct reloc_operator {
  // Spelled in lower case, because starts_nocase folds the source text but not this string.
  const char *text;
  reloc_code code;
};

// Order matters: the first entry that is a prefix of the text wins. "%got_disp" and its relatives
// must stand before "%got", and "%highest" and "%higher" before "%hi". Otherwise "%got_disp(x)"
// would be taken as "%got" with "_disp(x)" left over.
const reloc_operator reloc_operators[] = {
    {"%lo", JORB_RELOC_LO16},
    {"%call_hi", JORB_RELOC_MIPS_CALL_HI16},
    {"%call_lo", JORB_RELOC_MIPS_CALL_LO16},
    {"%call16", JORB_RELOC_MIPS_CALL16},
    {"%got_disp", JORB_RELOC_MIPS_GOT_DISP},
    {"%got_page", JORB_RELOC_MIPS_GOT_PAGE},
    {"%got_ofst", JORB_RELOC_MIPS_GOT_OFST},
    {"%got_hi", JORB_RELOC_MIPS_GOT_HI16},
    {"%got_lo", JORB_RELOC_MIPS_GOT_LO16},
    {"%got", JORB_RELOC_MIPS_GOT16},
    {"%gp_rel", JORB_RELOC_GPREL16},
    {"%half", JORB_RELOC_16},
    {"%highest", JORB_RELOC_MIPS_HIGHEST},
    {"%higher", JORB_RELOC_MIPS_HIGHER},
    {"%neg", JORB_RELOC_MIPS_SUB},
    {"%hi", JORB_RELOC_HI16_S},
};

// Only the text is folded, so the prefix must be lower case already. A text shorter than the
// prefix fails at its terminating zero, which keeps the loop from running past the end.
bool starts_nocase(const char *text, const char *prefix) {
  for (; *prefix; ++prefix, ++text)
    if (std::tolower(static_cast<unsigned char>(*text)) != *prefix) return false;
  return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Names of the ISA levels for the "not supported" messages.
const char *isa_name(int isa) {
  const processor_entry *p = mips_cpu_for_isa(isa);
  return p != nullptr ? p->name : "unknown";
}

// A general register name after "$": the fixed names, by leading characters.
bool register_name(char **sp, unsigned *reg) {
  static const struct {
    const char *name;
    unsigned reg;
  } names[] = {{"ra", 31}, {"fp", 30}, {"sp", 29}, {"gp", 28}, {"at", 1}, {"kt0", 26}, {"kt1", 27}, {"zero", 0}};
  // The match is by prefix and is case-sensitive. Whatever follows the name stays in the text for
  // the caller to deal with, and the cursor moves only on a match.
  for (const auto &n : names) {
    std::size_t len = std::strlen(n.name);
    if (std::strncmp(*sp, n.name, len) == 0) {
      *sp += len;
      *reg = n.reg;
      return true;
    }
  }
  return false;
}

// The general register at S ("$" already checked): returns false when the
// text is not a register of this letter's kind.
bool read_general_register(char **sp, char letter, unsigned *reg) {
  // Works on a copy, so the caller's cursor still stands on the "$" when false is returned.
  // mips_ip relies on that to treat the same text as an omitted register or as a mismatch.
  char *s = *sp + 1;
  if (std::isdigit(static_cast<unsigned char>(*s))) {
    unsigned long v = 0;
    while (std::isdigit(static_cast<unsigned char>(*s))) {
      v = v * 10 + static_cast<unsigned>(*s - '0');
      // The cap stops a long run of digits from overflowing, while staying far enough above 31 for
      // the range check below to notice it.
      if (v > 1000000) v = 1000000;
      ++s;
    }
    // A number out of range is reported but still counts as a register, so the alternative goes on
    // matching with the low five bits: $33 is encoded as 1.
    if (v > 31) msg_error("Invalid register number (%d)", static_cast<int>(v));
    *reg = static_cast<unsigned>(v & 31);
    *sp = s;
    return true;
  }
  // These letters take a number after the "$" and no symbolic name.
  if (letter == 'E' || letter == 'G' || letter == 'K') return false;
  if (register_name(&s, reg)) {
    *sp = s;
    return true;
  }
  // Names from the extension table are tried last, so a built-in name such as "sp" takes
  // precedence over one defined there.
  if (itbl_have_registers()) {
    // itbl_next_field gets its own cursor. s has to stay at the start of the name, since the new
    // position is computed below from s and the length of the name.
    char *cursor = s;
    char *name = itbl_next_field(&cursor);
    unsigned long value = 0;
    if (name != nullptr && itbl_register_value(name, &value)) {
      // Parsing resumes at the delimiter that ended the name.
      *reg = static_cast<unsigned>(value & 31);
      *sp = s + std::strlen(name);
      return true;
    }
  }
  return false;
}

// The digit test is what separates "$f12" from "$fp" and "$fcc0", which begin with the same two
// characters. Evaluation stops at the first mismatch, so a short text is not read beyond its end.
bool float_register_text(const char *s, bool allow_v) {
  return s[0] == '$' && (s[1] == 'f' || (allow_v && s[1] == 'v')) && std::isdigit(static_cast<unsigned char>(s[2]));
}

// Mnemonics for which an odd register number draws no warning when the floating-point registers
// are 32 bits wide.
bool even_float_exempt(const char *mnemonic) {
  static const char *const names[] = {"mtc1", "mfc1", "lwc1", "swc1", "l.s", "s.s"};
  for (const char *n : names)
    if (std::strcmp(mnemonic, n) == 0) return true;
  return false;
}

// Yields 0 without moving when there is no digit, and caps huge numbers at 1000000. Callers must
// do their own range check, and the cap is high enough for those checks to fail as they should.
unsigned read_decimal(char **sp) {
  unsigned long v = 0;
  char *s = *sp;
  while (std::isdigit(static_cast<unsigned char>(*s))) {
    v = v * 10 + static_cast<unsigned>(*s - '0');
    if (v > 1000000) v = 1000000;
    ++s;
  }
  *sp = s;
  return static_cast<unsigned>(v);
}

// Reads a constant operand into imm_operand and returns its low word.
unsigned long read_constant_operand(mips_insn *ip, char **sp) {
  mips_read_expression(&imm_operand, *sp);
  require_absolute_expr(ip, &imm_operand);
  // Cutting to 32 bits makes a negative constant a large unsigned one: -1 becomes 0xffffffff. A
  // test such as "v > 31" in the caller therefore rejects negative values too.
  unsigned long v = static_cast<unsigned long>(imm_operand.add_number) & 0xffffffffUL;
  // The value travels back as the return value and the caller puts it into the instruction word,
  // so imm_operand is marked absent and does not linger as a pending immediate.
  imm_operand.op = op_absent;
  *sp = expr_end;
  return v;
}

bool target_big_endian() { return mips_settings.big_endian != 0; }

// Rebuilds the value from bytes stored in target order, independent of the host's byte order. For
// 1.0 in single precision the result is 0x3f800000 on either kind of target.
std::uint32_t image_word(const unsigned char *p) {
  return target_big_endian() ? (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3]
                             : (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
}

// A floating-point literal operand (letters F, L, f, l).
void float_operand(mips_insn *ip, char c, char **sp) {
  // Lower-case letters are single precision, upper-case ones double. The result is either a
  // constant in imm_operand (with offset_operand for a second word) or a symbol in offset_operand
  // that names a copy in a literal section.
  bool single = c == 'f' || c == 'l';
  int length = single ? 4 : 8;
  unsigned char bytes[8] = {};
  int size = 0;
  char *saved = input_pointer;
  // md_atof reads from the global input_pointer, so that is aimed at the operand for the call. Its
  // final position becomes the new operand cursor before the old value is put back.
  input_pointer = *sp;
  const char *err = md_atof(single ? 'f' : 'd', reinterpret_cast<char *>(bytes), &size);
  *sp = input_pointer;
  input_pointer = saved;
  if (err != nullptr) {
    msg_error("Bad floating point constant: %s", err);
    // After a bad literal the statement carries on with 0.0, which gives the code below defined
    // bytes to work with.
    std::memset(bytes, 0, sizeof bytes);
  } else if (size != length) {
    msg_assert_fail(here, __LINE__, "mips_ip");
  }

  // The bit pattern is handed over as an integer constant whatever its value; this letter does not
  // use the literal pool.
  if (c == 'f') {
    imm_operand = asm_expression();
    imm_operand.op = op_constant;
    imm_operand.add_number = static_cast<offsetT>(image_word(bytes));
    return;
  }
  if (c == 'l') {
    std::uint32_t w = image_word(bytes);
    // A word with one zero half can be built by a single lui or ori. 1.0 is 0x3f800000 and stays a
    // constant; 0.1 is 0x3dcccccd and goes to .lit4, unless embedded PIC or a small-data limit
    // below 4 rules that section out.
    if (mips_settings.pic == PIC_EMBEDDED || mips_settings.g_size < 4 || (w & 0xffff) == 0 || (w >> 16) == 0) {
      imm_operand = asm_expression();
      imm_operand.op = op_constant;
      imm_operand.add_number = static_cast<offsetT>(w);
      return;
    }
  } else {
    // The two words in value order: most significant first.
    std::uint32_t hi = target_big_endian() ? image_word(bytes) : image_word(bytes + 4);
    std::uint32_t lo = target_big_endian() ? image_word(bytes + 4) : image_word(bytes);
    // Each of the two words must have a zero half. 1.0 is 0x3ff00000 and 0x00000000 and qualifies;
    // 0.1 is 0x3fb99999 and 0x9999999a and does not.
    bool halves_zero = ((hi & 0xffff) == 0 || (hi >> 16) == 0) && ((lo & 0xffff) == 0 || (lo >> 16) == 0);
    // Which register width counts depends on the destination: general registers for F,
    // floating-point registers for L.
    bool regs32 = c == 'F' ? !gpr_64bit() : !fpr_64bit();
    if (!mips_settings.no_float_construction && !(c == 'L' && fpr_64bit() && !gpr_64bit()) && halves_zero) {
      imm_operand = asm_expression();
      imm_operand.op = op_constant;
      // With 32-bit registers the value is split: the high word goes to imm_operand and the low
      // word to offset_operand, which is marked absent if the word is zero. With 64-bit registers
      // imm_operand holds all 64 bits, so 1.0 is 0x3ff0000000000000.
      if (regs32) {
        imm_operand.add_number = static_cast<offsetT>(hi);
        offset_operand = asm_expression();
        offset_operand.op = lo == 0 ? op_absent : op_constant;
        offset_operand.add_number = static_cast<offsetT>(lo);
      } else {
        imm_operand.add_number = static_cast<offsetT>((std::uint64_t(hi) << 32) | lo);
      }
      return;
    }
  }

  // The literal pool.
  const char *section_name;
  if (c == 'l') {
    // The constant case above has already taken every single-precision literal with a limit below
    // 4, so this cannot be reached with one.
    if (mips_settings.g_size < 4) msg_assert_fail(here, __LINE__, "mips_ip");
    section_name = ".lit4";
  } else if (c == 'L') {
    section_name = mips_settings.g_size >= 8 || mips_settings.pic == PIC_EMBEDDED ? ".lit8" : ".rodata";
  } else {
    section_name = mips_settings.pic == PIC_EMBEDDED ? ".lit8" : ".rodata";
  }
  // Creating the pool section makes it current, so the place of the instruction is remembered here
  // and restored by subseg_switch at the end.
  asection *old_section = current_section;
  int old_subsection = current_subsection;
  asection *pool = subseg_create_named(section_name, 0);
  jorb_set_section_flags(output_handle, pool,
                         (SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_DATA) & elf_applicable_section_flags());
  // A power of two: 2 aligns to 4 bytes, 3 to 8 bytes. The alignment is applied to the current
  // position and also to the section, since an aligned offset is worth nothing in a less aligned
  // section.
  int power = single ? 2 : 3;
  frag_start_alignment(power, 0, 0);
  section_raise_alignment(pool, power);
  // Here the statement itself stands in the section chosen for the pool, so the literal would land
  // in the middle of its own code.
  if (pool == old_section) msg_error("Can't use floating point insn in this section");
  offset_operand = asm_expression();
  offset_operand.op = op_symbol;
  // The symbol must be created after the alignment and before the bytes are allocated. It takes
  // the current offset, which is the start of the literal only at this point.
  offset_operand.add_symbol = symbol_new(fake_label_name, pool, frag_current_offset(), current_frag);
  offset_operand.add_number = 0;
  std::memcpy(frag_alloc_bytes(static_cast<unsigned long>(length)), bytes, static_cast<std::size_t>(length));
  subseg_switch(old_section, old_subsection);
  (void)ip;
}

}  // namespace

// Both the literal pool symbols and the comparison in mips_read_expression use this name. The
// comparison is by text, so a change here affects both.
const char fake_label_name[] = {'.', 'L', '0', 1, 0};

// Holds until the next expression is read; callers copy it before they parse anything else.
char *mips_expr_end() { return expr_end; }

bool mips_read_reloc_operator(char **sp, reloc_code *code) {
  for (const reloc_operator &op : reloc_operators) {
    if (!starts_nocase(*sp, op.text)) continue;
    *sp += std::strlen(op.text);
    *code = op.code;
    // An operator unknown to the output format is reported, but its text stays consumed and true
    // is returned. The low-half relocation stands in for it, so that parsing can go on with a
    // valid code.
    if (jorb_reloc_type_lookup(output_handle, op.code) == nullptr) {
      msg_error("relocation %s isn't supported by the current ABI", op.text);
      *code = JORB_RELOC_LO16;
    }
    return true;
  }
  // Nothing matched, and both the cursor and the code are as the caller left them.
  return false;
}

void mips_read_expression(asm_expression *e, char *text) {
  char *saved = input_pointer;
  // expression() works on the global input_pointer, so it is redirected for the call. The stopping
  // point is saved in expr_end before the statement's own pointer is restored.
  input_pointer = text;
  expression(e);
  expr_end = input_pointer;
  input_pointer = saved;
  // In MIPS16 mode an address of code carries a set low bit. The tests on name, section, frag and
  // offset pick out a label that stands for the current location, and only that one is raised by
  // 1; another symbol in the expression keeps its value.
  if (mips16_mode() && e->op == op_symbol && e->add_symbol != nullptr &&
      std::strcmp(symbol_name_of(e->add_symbol), fake_label_name) == 0 &&
      symbol_section_of(e->add_symbol) == current_section && symbol_frag_of(e->add_symbol) == current_frag &&
      symbol_is_constant(e->add_symbol) && symbol_value_get(e->add_symbol) == frag_current_offset())
    symbol_value_set(e->add_symbol, symbol_value_get(e->add_symbol) + 1);
}

// Reads an expression that may be wrapped in relocation operators and returns how many there were.
// With none, relocs[0] is still set to the low-half relocation and the return value is 0. Entries
// beyond those are not written, and expr_end is left after the closing brackets.
int mips_read_small_expression(asm_expression *e, reloc_code *relocs, char *text) {
  reloc_code found[3];
  int count = 0;
  // The N32 and N64 ABIs can apply up to three relocations at one place, so operators may nest
  // there; otherwise a single one is accepted.
  int limit = (mips_settings.abi == ABI_N32 || mips_settings.abi == ABI_N64) ? 3 : 1;
  char *start;
  int start_brackets;
  int brackets = 0;
  for (;;) {
    // Remembers the position and bracket depth before the brackets are skipped. If no operator
    // follows, those brackets belong to the expression, which is then read from here and closes
    // them itself.
    start = text;
    start_brackets = brackets;
    while (is_blank(*text) || *text == '(') {
      if (*text == '(') ++brackets;
      ++text;
    }
    reloc_code code;
    if (*text == '%' && count < limit && mips_read_reloc_operator(&text, &code)) {
      found[count++] = code;
      continue;
    }
    break;
  }
  // For "%hi(%neg(%gp_rel(x)))" the expression is read from "(x)))". It uses up "(x)",
  // start_brackets is 2, and the loop below removes the two brackets that are left.
  mips_read_expression(e, start);
  char *s = expr_end;
  int open = start_brackets;
  // Stops as soon as the operators' own brackets are closed, so a base register such as "($4)"
  // after "%lo(x)" remains for the caller.
  while (open > 0 && (is_blank(*s) || *s == ')')) {
    if (*s == ')') --open;
    ++s;
  }
  if (open > 0) msg_error("unclosed '('");
  expr_end = s;
  if (count == 0) {
    relocs[0] = JORB_RELOC_LO16;
    return 0;
  }
  // The operators were collected from the outside in, but relocations are applied from the inside
  // out. "%hi(%neg(%gp_rel(x)))" therefore gives GPREL16, SUB, HI16_S.
  for (int i = 0; i < count; ++i) relocs[i] = found[count - 1 - i];
  reloc_op_frag = current_frag;
  return count;
}

// Converts the literal at input_pointer into target bytes. Returns null on success or a message on
// failure, and sets the size in both cases; prec counts 16-bit units.
const char *md_atof(int type, char *buf, int *size) {
  int prec;
  switch (type) {
    case 'f': prec = 2; break;
    case 'd': prec = 4; break;
    default:
      *size = 0;
      return "bad call to md_atof";
  }
  // Invalid literals come back as six words.
  littlenum words[6];
  char *end = ieee_text_to_words(input_pointer, type, words);
  if (end != nullptr) input_pointer = end;
  *size = prec * 2;
  for (int i = 0; i < prec; ++i) {
    // The words come most significant first. A little-endian target needs them reversed: for 1.0
    // as a double, words[0] is 0x3ff0 and goes to bytes 6 and 7. The order inside each word is
    // left to mips_number_to_chars.
    int w = mips_settings.big_endian ? i : prec - 1 - i;
    mips_number_to_chars(buf + 2 * i, words[w], 2);
  }
  return nullptr;
}

// Checks that the fixed bits lie inside the mask, and that each of the 32 bits is either fixed by
// the mask or set by some operand. It reports the first problem and returns false.
bool mips_check_opcode_entry(const mips_opcode_entry *e) {
  if ((e->match & e->mask) != e->match) {
    msg_error("internal: bad mips opcode (mask error): %s %s", e->name, e->operands);
    return false;
  }
  std::uint32_t used = e->mask;
  if (itbl_entry_p(e)) {
    // An appended entry's operands lie where its fields say.
    unsigned start, end;
    // Placing all ones in a field yields the mask of that field. The loop ends when
    // itbl_operand_range finds no further operand.
    for (int i = 0; itbl_operand_range(e, i, &start, &end); ++i) used |= itbl_place(0xffffffffu, start, end);
    if (used != 0xffffffffu) {
      msg_error("internal: bad mips opcode (bits 0x%lx undefined): %s %s",
                static_cast<unsigned long>(~used & 0xffffffffu), e->name, e->operands);
      return false;
    }
    return true;
  }
  // Each mask must agree with the field that mips_ip fills for the same letter. For "d,v,t" with
  // mask 0xfc0007ff, the operands add 0xf800, 0x3e00000 and 0x1f0000, and the sum is 0xffffffff.
  for (const char *p = e->operands; *p; ++p) {
    switch (*p) {
      case '%': case 'O': used |= 0xe00000; break;
      case '+':
        // If the string ends right after "+", the zero falls into the default case and the
        // function returns before the loop could step past the end.
        ++p;
        switch (*p) {
          case 'A': used |= 0x7c0; break;
          case 'B': case 'C': used |= 0xf800; break;
          case 'D': used |= 0xf807; break;
          default:
            msg_error("internal: bad mips opcode (unknown extension operand type `+%c'): %s %s", *p, e->name,
                      e->operands);
            return false;
        }
        break;
      case 'G': case 'K': case 'S': case 'V': case 'Y': case 'd': case 'h': used |= 0xf800; break;
      case '<': case '>': case 'D': case 'X': used |= 0x7c0; break;
      case 'B': used |= 0x3ffffc0; break;
      case 'C': used |= 0x1ffffff; break;
      case 'E': case 'T': case 'W': case 'Z': case 'k': case 't': case 'w': used |= 0x1f0000; break;
      case 'H': used |= 0x7; break;
      case 'J': used |= 0x1ffffc0; break;
      case 'M': used |= 0x700; break;
      case 'N': used |= 0x1c0000; break;
      case 'P': used |= 0x3e; break;
      case 'Q': case 'c': used |= 0x3ff0000; break;
      case 'R': case 'b': case 'r': case 's': case 'v': used |= 0x3e00000; break;
      case 'U': used |= 0x1ff800; break;
      case 'a': used |= 0x3ffffff; break;
      case 'e': used |= 0x1c00000; break;
      case 'i': case 'j': case 'o': case 'p': case 'u': used |= 0xffff; break;
      case 'q': used |= 0xffc0; break;
      // Punctuation and letters that put no bits of their own into the word. They are listed so
      // that the default case can reject unknown letters.
      case '(': case ')': case ',': case '[': case ']': case 'A': case 'F': case 'I': case 'L': case 'f':
      case 'l': case 'x': case 'z': break;
      default:
        msg_error("internal: bad mips opcode (unknown operand type `%c'): %s %s", *p, e->name, e->operands);
        return false;
    }
  }
  if (used != 0xffffffffu) {
    msg_error("internal: bad mips opcode (bits 0x%lx undefined): %s %s",
              static_cast<unsigned long>(~used & 0xffffffffu), e->name, e->operands);
    return false;
  }
  return true;
}

// Matches one statement against the alternatives of its mnemonic. The result is in ip, the global
// operands and their relocations; failure is reported through insn_error_text, which is null on
// success. str is cut in place while matching and restored before each return.
void mips_ip(char *str, mips_insn *ip) {
  insn_error_text = nullptr;
  char *s = str;
  while (*s != 0 && !is_blank(*s)) ++s;
  char save_c = 0;
  char *cut = s;
  if (*s != 0) {
    save_c = *s;
    *s++ = 0;
  }
  auto *insn = static_cast<const mips_opcode_entry *>(hash_lookup_value(mips_opcode_hash, str));
  if (insn == nullptr) {
    // The full word is not in the table, so the cut is undone and the word is cut at its first "."
    // instead. For "name.rest $2" the lookup then uses "name", and "rest $2" becomes the operand
    // text.
    if (save_c != 0) *cut = save_c;
    save_c = 0;
    s = str;
    while (*s != 0 && *s != '.' && !is_blank(*s)) ++s;
    if (*s != '.') {
      insn_error_text = "unrecognized opcode";
      return;
    }
    cut = s;
    save_c = '.';
    *s++ = 0;
    insn = static_cast<const mips_opcode_entry *>(hash_lookup_value(mips_opcode_hash, str));
    if (insn == nullptr) {
      *cut = save_c;
      insn_error_text = "unrecognized opcode";
      return;
    }
  }
  // str has to stay cut throughout the loop, because each round compares it with the table name.
  // save_c is zero when the mnemonic ended the text and nothing was cut.
  auto restore = [&] {
    if (save_c != 0) *cut = save_c;
  };
  char *argsStart = s;
  const mips_opcode_entry *end_of_table = mips_opcodes + mips_num_opcodes;

  for (;;) {
    if (std::strcmp(insn->name, str) != 0) msg_assert_fail(here, __LINE__, "mips_ip");
    // Looks just at the following entry, so the alternatives of a mnemonic must be adjacent in the
    // table. Many operand cases below use has_next to choose between trying another alternative
    // and reporting an error.
    bool has_next = insn + 1 < end_of_table && std::strcmp(insn[1].name, insn->name) == 0;
    if (!is_opcode_member(insn, false)) {
      if (has_next) {
        ++insn;
        continue;
      }
      // If an earlier alternative was tried and failed, "illegal operands" is already set and is
      // kept. The message about the processor is for a mnemonic with no usable alternative at all.
      if (insn_error_text == nullptr) {
        // Static because insn_error_text still points at it after the return.
        static char buf[100];
        const processor_entry *arch = mips_settings.arch_entry;
        if (arch != nullptr && arch->is_isa)
          std::snprintf(buf, sizeof buf, "opcode not supported at this ISA level (%s)", isa_name(mips_options.isa));
        else
          std::snprintf(buf, sizeof buf, "opcode not supported on this processor: %s (%s)",
                        arch != nullptr ? arch->name : "unknown", isa_name(mips_options.isa));
        insn_error_text = buf;
      }
      restore();
      return;
    }

    insn_error_text = nullptr;
    ip->entry = insn;
    // Starts from the fixed bits; operands are then ORed in. The word is reset for each
    // alternative, so bits set by a failed attempt do not survive.
    ip->word = insn->match;
    ip->extended = false;
    ip->extend_bits = 0;
    // The last register read, used when a source register is omitted. lastpos below is the bit
    // position from "+A", which "+B" and "+C" need, so "+A" must come first in the format.
    unsigned lastregno = 0;
    unsigned lastpos = 0;
    int operand_index = 0;
    unsigned range_start = 0, range_end = 0;
    s = argsStart;
    bool ok = false;
    const char *args = insn->operands;
    for (;; ++args) {
      while (is_blank(*s)) ++s;
      char c = *args;
      if (c == 0) {
        // Running out of letters is a match only if the text is used up as well.
        ok = *s == 0;
        break;
      }
      if (c == ',') {
        if (*s == ',') {
          ++s;
          continue;
        }
        // A missing comma may mean an omitted source register, which then repeats the last one.
        // "neg $4" against "d,w" stops after d, so $4 is also put into the w field. The extra step
        // of args passes over the register letter.
        char next = args[1];
        if (next == 'r' || next == 'v') {
          ip->word |= lastregno << 21;
          ++args;
          continue;
        }
        if (next == 'w' || next == 'W') {
          ip->word |= lastregno << 16;
          ++args;
          continue;
        }
        if (next == 'V') {
          ip->word |= lastregno << 11;
          ++args;
          continue;
        }
        break;
      }
      if (c == '(') {
        // The base register may be left out: "lw $4,100" against "t,o(b)" ends here as a match,
        // with the base field still zero.
        if (*s == 0) {
          ok = true;
          break;
        }
        if (*s++ == '(') continue;
        break;
      }
      if (c == ')' || c == '[' || c == ']') {
        if (*s++ == c) continue;
        break;
      }
      bool matched = true;
      switch (c) {
        case '+': {
          ++args;
          unsigned long v;
          switch (*args) {
            case 'A':
              v = read_constant_operand(ip, &s);
              if (v > 31) {
                msg_error("Improper position (%lu)", v);
                v = 0;
              }
              ip->word |= static_cast<std::uint32_t>(v) << 6;
              lastpos = static_cast<unsigned>(v);
              break;
            case 'B':
              v = read_constant_operand(ip, &s);
              // Position plus size must lie in 1..32. A negative size has become a huge unsigned
              // value and fails here too.
              if (static_cast<long>(v) < 0 || v + lastpos == 0 || v + lastpos > 32) {
                msg_error("Improper insert size (%lu, position %lu)", v, static_cast<unsigned long>(lastpos));
                v = 1;
              }
              // An insert encodes the highest bit, an extract below the size less one. Position 3
              // and size 8 give 10 here and 7 for "+C".
              ip->word |= static_cast<std::uint32_t>((lastpos + v - 1) & 31) << 11;
              break;
            case 'C':
              v = read_constant_operand(ip, &s);
              if (static_cast<long>(v) < 0 || v + lastpos == 0 || v + lastpos > 32) {
                msg_error("Improper extract size (%lu, position %lu)", v, static_cast<unsigned long>(lastpos));
                v = 1;
              }
              ip->word |= static_cast<std::uint32_t>((v - 1) & 31) << 11;
              break;
            case 'D': matched = false; break;
            default:
              msg_error("internal: bad mips opcode (unknown extension operand type `+%c'): %s %s", *args,
                        insn->name, insn->operands);
              restore();
              return;
          }
          break;
        }
        case '<':
        case '>': {
          unsigned long v = read_constant_operand(ip, &s);
          // "<" takes 0..31 and trims anything larger with a warning. ">" takes 32..63 and stores
          // the amount less 32, so 40 is encoded as 8; any other amount is a mismatch, which lets
          // the next alternative try.
          if (c == '<') {
            if (v > 31) {
              msg_warning("Improper shift amount (%lu)", v);
              v &= 31;
            }
            ip->word |= static_cast<std::uint32_t>(v) << 6;
          } else {
            if (v < 32 || v > 63) {
              matched = false;
              break;
            }
            ip->word |= static_cast<std::uint32_t>(v - 32) << 6;
          }
          break;
        }
        case 'B': {
          unsigned long v = read_constant_operand(ip, &s);
          // As in most of the code fields below, an oversized value is trimmed to the field with a
          // warning, so it cannot spill into neighbouring bits.
          if (v > 0xfffff) {
            msg_warning("Illegal 20-bit code (%lu)", v);
            v &= 0xfffff;
          }
          ip->word |= static_cast<std::uint32_t>(v) << 6;
          break;
        }
        case 'J': {
          unsigned long v = read_constant_operand(ip, &s);
          if (v > 0x7ffff) {
            msg_warning("Illegal 19-bit code (%lu)", v);
            v &= 0x7ffff;
          }
          ip->word |= static_cast<std::uint32_t>(v) << 6;
          break;
        }
        case 'C': {
          unsigned long v = read_constant_operand(ip, &s);
          if (v > 0x1ffffff) {
            msg_warning("Coproccesor code > 25 bits (%lu)", v);
            v &= 0x1ffffff;
          }
          ip->word |= static_cast<std::uint32_t>(v);
          break;
        }
        case 'c': {
          unsigned long v = read_constant_operand(ip, &s);
          if (v > 1023) {
            msg_warning("Illegal break code (%lu)", v);
            v &= 1023;
          }
          ip->word |= static_cast<std::uint32_t>(v) << 16;
          break;
        }
        case 'q': {
          unsigned long v = read_constant_operand(ip, &s);
          if (v > 1023) {
            msg_warning("Illegal lower break code (%lu)", v);
            v &= 1023;
          }
          ip->word |= static_cast<std::uint32_t>(v) << 6;
          break;
        }
        case 'k':
        case 'h': {
          unsigned long v = read_constant_operand(ip, &s);
          if (v > 31) {
            msg_warning("Invalid value for `%s' (%lu)", insn->name, v);
            v &= 31;
          }
          ip->word |= static_cast<std::uint32_t>(v) << (c == 'k' ? 16 : 11);
          break;
        }
        case 'H': {
          // The digits are read as decimal even after "0x". This makes no difference, because
          // valid values are 0..7, and "0x10" is out of range in either base.
          if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s += 2;
          if (!std::isdigit(static_cast<unsigned char>(*s))) {
            msg_error("invalid coprocessor sub-selection value (0-7)");
            break;
          }
          unsigned v = read_decimal(&s);
          if (v > 7)
            msg_error("invalid coprocessor sub-selection value (0-7)");
          else
            ip->word |= v;
          break;
        }
        case 'O': {
          unsigned long v = read_constant_operand(ip, &s);
          if (v > 7) {
            msg_warning("Improper align amount (%ld), using low bits", static_cast<long>(v));
            v &= 7;
          }
          ip->word |= static_cast<std::uint32_t>(v) << 21;
          break;
        }
        case '%':
        case 'e': {
          unsigned long v = read_constant_operand(ip, &s);
          if (v > 7) {
            msg_error("bad byte vector index (%ld)", static_cast<long>(v));
            // After the error, "e" encodes index 0, while "%" leaves its field as it is.
            if (c == 'e') v = 0;
            else break;
          }
          ip->word |= static_cast<std::uint32_t>(v) << (c == '%' ? 21 : 22);
          break;
        }
        case 'P': {
          unsigned long v = read_constant_operand(ip, &s);
          if (v > 1) {
            msg_warning("Invalid performance register (%lu)", v);
            v &= 31;
          }
          ip->word |= static_cast<std::uint32_t>(v) << 1;
          break;
        }
        case 'b': case 'd': case 'r': case 's': case 't': case 'v': case 'w': case 'U': case 'x': case 'z':
        case 'E': case 'G': case 'K': {
          char *start = s;
          unsigned regno = 0;
          if (*s != '$' || !read_general_register(&s, c, &regno)) {
            s = start;
            if (c == 'r' || c == 'v' || c == 'w') {
              // An omitted source register repeats the last one (andi $8,3 is
              // andi $8,$8,3); the comma the format has after it goes too.
              ip->word |= lastregno << (c == 'w' ? 16 : 21);
              if (args[1] == ',') ++args;
              break;
            }
            matched = false;
            break;
          }
          if (regno == AT && !mips_options.noat && c != 'E' && c != 'G' && c != 'K')
            msg_warning("Used $at without \".set noat\"");
          if (*s == ' ') ++s;
          // The letter after is consumed too; at the end of the letters
          // there is none, and the text left over is the mismatch.
          if (args[1] != 0 && args[1] != *s && (c == 'r' || c == 'v' || c == 'w')) {
            regno = lastregno;
            s = start;
            ++args;
          }
          // Entries from the extension table state where each operand goes, and that overrides the
          // letter. operand_index advances for every operand of this kind, so it must be counted
          // even when the call finds no range.
          if (itbl_operand_range(insn, operand_index++, &range_start, &range_end)) {
            ip->word |= itbl_place(regno, range_start, range_end);
            lastregno = regno;
            break;
          }
          switch (c) {
            case 'r': case 's': case 'v': case 'b': ip->word |= regno << 21; break;
            case 'd': case 'G': case 'K': ip->word |= regno << 11; break;
            case 'U': ip->word |= (regno << 16) | (regno << 11); break;
            case 'w': case 't': case 'E': ip->word |= regno << 16; break;
            case 'x': break;
            // A register has to be written here but must be number 0, as nothing is encoded for
            // it.
            case 'z': if (regno != 0) matched = false; break;
            default: break;
          }
          lastregno = regno;
          break;
        }
        case 'D': case 'R': case 'S': case 'T': case 'V': case 'W': case 'X': case 'Y': case 'Z': {
          bool allow_v = c == 'X' || c == 'Y' || c == 'Z';
          char *start = s;
          if (!float_register_text(s, allow_v)) {
            // As with general registers, an omitted source repeats the last register. The cursor
            // has not moved, so the text is still there for the next letter.
            if (c == 'V') {
              ip->word |= lastregno << 11;
              break;
            }
            if (c == 'W') {
              ip->word |= lastregno << 16;
              break;
            }
            matched = false;
            break;
          }
          s += 2;
          unsigned regno = read_decimal(&s);
          if (regno > 31) {
            msg_error("Invalid float register number (%d)", static_cast<int>(regno));
            regno &= 31;
          }
          // With 32-bit floating-point registers a double occupies an even/odd pair, so an odd
          // number is suspicious except for the single-word moves, loads and stores in
          // even_float_exempt.
          if ((regno & 1) != 0 && !fpr_64bit() && !even_float_exempt(insn->name))
            msg_warning("Float register should be even, was %d", static_cast<int>(regno));
          if (*s == ' ') ++s;
          // Same step back as for general registers: "add.d $f2,$f4" against "D,V,T" becomes add.d
          // $f2,$f2,$f4.
          if (args[1] != 0 && args[1] != *s && (c == 'V' || c == 'W')) {
            regno = lastregno;
            s = start;
            ++args;
          }
          switch (c) {
            case 'D': case 'X': ip->word |= regno << 6; break;
            case 'S': case 'V': case 'Y': ip->word |= regno << 11; break;
            case 'T': case 'W': case 'Z': ip->word |= regno << 16; break;
            case 'R': ip->word |= regno << 21; break;
            default: break;
          }
          lastregno = regno;
          break;
        }
        case 'Q': {
          if (float_register_text(s, true)) {
            s += 2;
            unsigned regno = read_decimal(&s);
            if (regno > 31) {
              msg_error("Invalid float register number (%d)", static_cast<int>(regno));
              regno &= 31;
            }
            if (*s == ' ') ++s;
            if (*s == '[') {
              ++s;
              mips_read_expression(&imm_operand, s);
              require_absolute_expr(ip, &imm_operand);
              s = expr_end;
              // Bit 21 of the fixed bits tells the element size and so the range, 0..3 or 0..7.
              // Selector 2 ends up as 2 << 23 if the bit is set and as 2 << 22 if not.
              long max = (ip->word & (1u << 21)) ? 3 : 7;
              long v = static_cast<long>(imm_operand.add_number);
              if (v < 0 || v > max) {
                msg_error("Bad element selector %ld", v);
                v &= max;
              }
              v <<= 1;
              ip->word |= static_cast<std::uint32_t>(v) << ((ip->word & (1u << 21)) ? 22 : 21);
              imm_operand.op = op_absent;
              if (*s != ']')
                msg_warning("Expecting ']' found '%s'", s);
              else
                ++s;
            } else {
              // Without a selector the five bits at 21 are replaced by a code for a whole
              // register. The old value must be read before it is cleared, since it decides
              // between the two codes; the constant form below does the same with its own pair.
              std::uint32_t fmt = (ip->word >> 21) & 0x1f;
              ip->word &= ~(0x1fu << 21);
              ip->word |= (fmt != 0 ? 0x15u : 0x16u) << 21;
            }
            ip->word |= regno << 16;
            lastregno = regno;
          } else {
            long v = static_cast<long>(read_constant_operand(ip, &s));
            if (v < 0 || v > 31) {
              msg_warning("Invalid MDMX Immediate (%ld)", v);
              v &= 31;
            }
            ip->word |= static_cast<std::uint32_t>(v) << 16;
            std::uint32_t fmt = (ip->word >> 21) & 0x1f;
            ip->word &= ~(0x1fu << 21);
            ip->word |= (fmt != 0 ? 0x1du : 0x1eu) << 21;
          }
          break;
        }
        case 'M':
        case 'N': {
          if (std::strncmp(s, "$fcc", 4) != 0) {
            matched = false;
            break;
          }
          s += 4;
          unsigned regno = static_cast<unsigned>(*s++ - '0');
          while (std::isdigit(static_cast<unsigned char>(*s))) regno = regno * 10 + static_cast<unsigned>(*s++ - '0');
          if (regno > 7) {
            msg_error("invalid condition code register $fcc%d", static_cast<int>(regno));
            regno &= 7;
          }
          // The condition code sits at bit 8 for M and at bit 18 for N, so $fcc2 as N adds
          // 0x80000.
          ip->word |= regno << (c == 'M' ? 8 : 18);
          break;
        }
        case 'F': case 'L': case 'f': case 'l': float_operand(ip, c, &s); break;
        case 'i':
        case 'j': {
          int ops = mips_read_small_expression(&imm_operand, imm_relocs, s);
          s = expr_end;
          // A plain constant for an extension entry goes straight into its field. The operand and
          // relocation are then marked unused, so it is not applied a second time.
          if (itbl_operand_range(insn, operand_index++, &range_start, &range_end) && ops == 0 &&
              imm_operand.op == op_constant) {
            ip->word |= itbl_place(static_cast<std::uint32_t>(imm_operand.add_number), range_start, range_end);
            imm_operand.op = op_absent;
            imm_relocs[0] = RELOC_UNUSED;
            break;
          }
          // Under a relocation operator the relocation picks the bits that are stored, so the
          // 16-bit range does not apply.
          if (ops != 0) break;
          offsetT lo = c == 'i' ? 0 : -0x8000;
          // "i" is unsigned, 0..0xffff. "j" is signed, but its last alternative also takes up to
          // 0xffff: 0x9000 moves on to the next alternative if there is one and is accepted
          // otherwise.
          offsetT hi = c == 'i' ? 0xffff : (has_next ? 0x7fff : 0xffff);
          bool is_const = imm_operand.op == op_constant;
          bool in_range = is_const && imm_operand.add_number >= lo && imm_operand.add_number <= hi;
          // With another alternative left, a symbol or a large constant is a mismatch, leaving it
          // to that alternative. In the last one a symbol is accepted with the low-half
          // relocation, and only numbers out of range are errors.
          if (has_next) {
            if (!in_range) matched = false;
          } else if (!in_range && (is_const || imm_operand.op == op_big)) {
            msg_error("expression out of range");
          }
          break;
        }
        case 'u': {
          int ops = mips_read_small_expression(&imm_operand, imm_relocs, s);
          s = expr_end;
          if (ops == 0 && imm_operand.op == op_constant &&
              (imm_operand.add_number < 0 || imm_operand.add_number > 0xffff))
            msg_error("lui expression not in range 0..65535");
          break;
        }
        case 'o': {
          // "($5)" with no offset means offset 0. A second "(" further on shows that the first one
          // opens an expression, as in "(4+4)($5)". The cursor stays put, because the "(" letter
          // of the format still has to read the bracket.
          if (*s == '(' && std::strchr(s + 1, '(') == nullptr) {
            offset_operand = asm_expression();
            offset_operand.op = op_constant;
            offset_operand.add_number = 0;
            offset_relocs[0] = JORB_RELOC_LO16;
            break;
          }
          int ops = mips_read_small_expression(&offset_operand, offset_relocs, s);
          // Without an operator, just a signed 16-bit constant fits. Symbols and larger offsets
          // are a mismatch and fall to a later alternative, if there is one.
          if (ops == 0 && (offset_operand.op != op_constant || offset_operand.add_number < -0x8000 ||
                           offset_operand.add_number > 0x7fff)) {
            matched = false;
            break;
          }
          s = expr_end;
          break;
        }
        case 'I': {
          mips_read_expression(&imm_operand, s);
          s = expr_end;
          // This ends the whole match at once: later alternatives are not tried, so str must be
          // restored here.
          if (imm_operand.op != op_constant && imm_operand.op != op_big) {
            insn_error_text = "absolute expression required";
            restore();
            return;
          }
          break;
        }
        case 'A': {
          mips_read_expression(&offset_operand, s);
          s = expr_end;
          imm_relocs[0] = JORB_RELOC_32;
          break;
        }
        case 'a': {
          mips_read_expression(&offset_operand, s);
          s = expr_end;
          offset_relocs[0] = JORB_RELOC_MIPS_JMP;
          // In an extension entry a constant target is stored directly and needs no relocation;
          // otherwise the jump relocation set above remains.
          if (itbl_operand_range(insn, operand_index++, &range_start, &range_end) &&
              offset_operand.op == op_constant) {
            ip->word |= itbl_place(static_cast<std::uint32_t>(offset_operand.add_number), range_start, range_end);
            offset_operand.op = op_absent;
            offset_relocs[0] = RELOC_UNUSED;
          }
          break;
        }
        case 'p': {
          mips_read_expression(&offset_operand, s);
          s = expr_end;
          // A branch target: the relocation holds the distance in words, relative to the program
          // counter.
          offset_relocs[0] = JORB_RELOC_16_PCREL_S2;
          break;
        }
        default:
          msg_error("bad char = '%c'\n", c);
          msg_fatal("internal Error, line %d, %s", __LINE__, here);
      }
      // The break statements in the switch leave just the switch, so a mismatch is carried out in
      // this flag. ok is still false here, which sends control to the next alternative.
      if (!matched) break;
    }
    if (ok) {
      restore();
      return;
    }
    if (has_next) {
      ++insn;
      // A later alternative starts from clean operands.
      imm_operand = asm_expression();
      imm_operand.op = op_absent;
      offset_operand = asm_expression();
      offset_operand.op = op_absent;
      for (int i = 0; i < 3; ++i) imm_relocs[i] = offset_relocs[i] = RELOC_UNUSED;
      // Set in advance for the case that no remaining alternative suits the processor. If one
      // does, the message is cleared again before its operands are read.
      insn_error_text = "illegal operands";
      continue;
    }
    restore();
    insn_error_text = "illegal operands";
    return;
  }
}

}  // namespace zask::mips
