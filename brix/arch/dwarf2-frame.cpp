// Unwinding frames from DWARF call-frame information: every CIE and FDE of
// an objfile's .eh_frame and .debug_frame decoded into records kept with
// the objfile, and a frame unwinder and frame base that interpret the
// instructions up to a frame's pc.  File contents are untrusted: every read
// is bounded by its entry and section, register numbers by a limit, and
// what cannot be decoded is a complaint, never an internal error.
#include <cstring>
#include <vector>

#include "brix/cleanups.h"
#include "brix/infrun/infrun.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/readers/readers.h"
#include "brix/reporting.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"

// Allocated on the objfile's obstack rather than for the scan, because the FDEs keep pointing at
// it. The instruction pointers lead into the section contents, which must therefore stay in memory
// as long as these records are used.
struct cfi_cie {
  // The CIE's own offset in its section, the key by which find_cie matches the reference in an
  // FDE.
  std::uint64_t cie_pointer;
  std::uint64_t code_alignment_factor;
  std::int64_t data_alignment_factor;
  std::uint64_t return_address_register;
  const unsigned char *initial_instructions;
  const unsigned char *end;
  // How the addresses in this CIE's FDEs are stored: an absolute address of the target's size
  // unless an 'R' augmentation gives another encoding.
  unsigned char encoding;
  unsigned char has_augmentation_data;
  cfi_cie *next;
};

struct cfi_fde {
  cfi_cie *cie;
  // As in the file, before relocation; dwarf2_frame_find_fde adds the offset of the text section.
  jorb_vma initial_location;
  jorb_vma address_range;
  const unsigned char *instructions;
  const unsigned char *end;
  cfi_fde *next;
};

namespace {

// DWARF register numbers above this are refused: the rule array grows to
// the highest number a program names, and file contents must not size it.
constexpr std::uint64_t max_dwarf_register = 1024;

// REG_UNSPECIFIED has to stay 0: frame_cache_of takes zeroed memory for its rules and relies on
// untouched entries meaning "no rule".
enum rule_kind : int { REG_UNSPECIFIED = 0, REG_UNDEFINED = 1, REG_SAVED_OFFSET = 2,
                       REG_SAVED_REG = 3, REG_SAVED_EXP = 4, REG_SAME_VALUE = 5 };
enum cfa_kind : int { CFA_UNSET = 0, CFA_REG_OFFSET = 1, CFA_EXP = 2 };

// The meaning of loc follows from how: a byte offset from the CFA for REG_SAVED_OFFSET, a DWARF
// register number for REG_SAVED_REG. The expression fields serve REG_SAVED_EXP and point into the
// section contents.
struct cfa_register_rule {
  std::int64_t loc;
  const unsigned char *exp;
  std::uint64_t exp_len;
  int how;
};

struct rule_set {
  std::vector<cfa_register_rule> reg;
};

// The interpreter's state while it runs one frame's program: regs is the current row, remembered
// the stack of saved rows, and initial the row left by the CIE, from which the restore
// instructions copy.
struct cfa_state {
  rule_set regs;
  std::vector<rule_set> remembered;
  std::int64_t cfa_offset;
  std::uint64_t cfa_reg;
  const unsigned char *cfa_exp;
  std::uint64_t cfa_exp_len;
  int cfa_how;
  jorb_vma pc;
  rule_set initial;
  std::int64_t data_align;
  std::uint64_t code_align;
  std::uint64_t retaddr_column;
};

// What is kept per frame once the program has run. The rules are indexed by the debugger's
// register numbers, not by DWARF columns.
struct cfa_frame_cache {
  jorb_vma cfa;
  cfa_register_rule *rules;
  int count;
};

struct cfi_unit {
  jorb *handle;
  objfile *file;
  cfi_cie *cies;
  int addr_size;
  const unsigned char *start;
  jorb_size_type size;
  asection *section;
  jorb_vma dbase;
  const char *section_name;
};

const objfile_data_key *fde_list_key;

// A failed decode: the entry is corrupt.
struct corrupt {};

std::uint64_t read_unsigned(const cfi_unit *u, const unsigned char *p, int n) {
  if (p < u->start || p + n > u->start + u->size)
    throw corrupt{};
  return bytes_to_unsigned(p, n);
}

// Seven bits per byte, lowest group first, and the high bit says that more follow: 0x90 0x01 gives
// 0x10 + (1 << 7) = 144. Bits past the 64th are dropped, but their bytes are still consumed, so
// the reader stays in step.
std::uint64_t uleb(const unsigned char **p, const unsigned char *end) {
  std::uint64_t v = 0;
  int shift = 0;
  for (;;) {
    if (*p >= end)
      throw corrupt{};
    unsigned char b = *(*p)++;
    if (shift < 64)
      v |= std::uint64_t(b & 0x7f) << shift;
    shift += 7;
    if ((b & 0x80) == 0)
      return v;
  }
}

std::int64_t sleb(const unsigned char **p, const unsigned char *end) {
  std::int64_t v = 0;
  int shift = 0;
  unsigned char b;
  do {
    if (*p >= end)
      throw corrupt{};
    b = *(*p)++;
    if (shift < 64)
      v |= std::int64_t(std::uint64_t(b & 0x7f) << shift);
    shift += 7;
  } while (b & 0x80);
  // Bit 0x40 of the last byte is the sign. The single byte 0x78 is 120 with that bit set, and
  // combined with -128 it gives -8.
  if (shift < 64 && (b & 0x40))
    v |= -(std::int64_t(1) << shift);
  return v;
}

unsigned char pointer_encoding(int size) {
  switch (size) {
    case 2:
      return 0x02;
    case 4:
      return 0x03;
    case 8:
      return 0x04;
    default:
      throw corrupt{};
  }
}

int encoding_size(const cfi_unit *u, unsigned char encoding) {
  if (encoding == 0xff)
    return 0;
  // Masking with 7 drops the signed bit, so signed and unsigned forms share a size: 0x0b and 0x03
  // both take 4 bytes.
  switch (encoding & 7) {
    case 0:
      return u->addr_size;
    case 2:
      return 2;
    case 3:
      return 4;
    case 4:
      return 8;
    default:
      throw corrupt{};
  }
}

// An encoded pointer at P; *BYTES gets its size.
jorb_vma read_encoded(const cfi_unit *u, unsigned char encoding, const unsigned char *p, int *bytes) {
  if (encoding & 0x80)
    throw corrupt{};  // indirect pointers are not supported
  jorb_vma base;
  // The middle bits choose what the stored value is relative to: nothing, the address of the field
  // itself, or dbase, which is the start of .got when there is one.
  switch (encoding & 0x70) {
    case 0x00:
      base = 0;
      break;
    case 0x10:
      base = u->section->vma + jorb_vma(p - u->start);
      break;
    case 0x30:
      base = u->dbase;
      break;
    default:
      throw corrupt{};
  }
  unsigned char format = encoding & 0x0f;
  if (format == 0)
    format = pointer_encoding(u->addr_size);
  int n;
  bool is_signed = false;
  switch (format) {
    case 0x02: n = 2; break;
    case 0x03: n = 4; break;
    case 0x04: n = 8; break;
    case 0x0a: n = 2; is_signed = true; break;
    case 0x0b: n = 4; is_signed = true; break;
    case 0x0c: n = 8; is_signed = true; break;
    default: throw corrupt{};
  }
  std::uint64_t v = read_unsigned(u, p, n);
  // Widens a negative value by hand: two bytes 0xfffe have bit 15 set, so the upper 48 bits are
  // filled and adding the result to the base subtracts 2.
  if (is_signed && n < 8 && (v >> (8 * n - 1)))
    v |= ~std::uint64_t(0) << (8 * n);
  *bytes = n;
  return base + jorb_vma(v);
}

cfi_cie *find_cie(const cfi_unit *u, std::uint64_t key) {
  for (cfi_cie *c = u->cies; c != nullptr; c = c->next)
    if (c->cie_pointer == key)
      return c;
  return nullptr;
}

const unsigned char *decode_entry_realigned(cfi_unit *u, const unsigned char *start, bool eh,
                                            int depth);

// One entry at START: the end of it.  DEPTH bounds the decoding of CIEs an
// FDE names before them, so CIE pointers that form a loop cannot recurse.
const unsigned char *decode_entry(cfi_unit *u, const unsigned char *start, bool eh, int depth) {
  const unsigned char *section_end = u->start + u->size;
  const unsigned char *p = start;
  std::uint64_t length = read_unsigned(u, p, 4);
  p += 4;
  // A first word of all ones announces the 64-bit format, where the real length follows in 8 bytes
  // and the CIE field is 8 bytes wide too.
  bool dwarf64 = length == 0xffffffffu;
  if (dwarf64) {
    length = read_unsigned(u, p, 8);
    p += 8;
  }
  if (length > std::uint64_t(section_end - p))
    throw corrupt{};
  const unsigned char *end = p + length;
  // An empty entry is stepped over, so the scan goes on with whatever follows it.
  if (length == 0)
    return end;
  const unsigned char *pointer_field = p;
  int field_size = dwarf64 ? 8 : 4;
  std::uint64_t cie_field = read_unsigned(u, p, field_size);
  p += field_size;
  // The value that marks a CIE differs by section: 0 in .eh_frame, all ones at the field's width
  // in .debug_frame. Anything else there is an FDE's reference to its CIE.
  std::uint64_t marker = eh ? 0 : dwarf64 ? ~std::uint64_t(0) : 0xffffffffu;
  if (cie_field == marker) {
    std::uint64_t key = std::uint64_t(start - u->start);
    // An FDE that came earlier may already have had this CIE decoded.
    if (find_cie(u, key) != nullptr)
      return end;
    auto *cie = static_cast<cfi_cie *>(
        libtesk::obstack_alloc(&u->file->psymbol_obstack, sizeof(cfi_cie)));
    std::memset(cie, 0, sizeof *cie);
    cie->cie_pointer = key;
    cie->encoding = pointer_encoding(u->addr_size);
    if (p >= end || *p++ != 1)
      throw corrupt{};
    const unsigned char *aug = p;
    while (p < end && *p != 0)
      p++;
    if (p >= end)
      throw corrupt{};
    std::string augmentation(reinterpret_cast<const char *>(aug), std::size_t(p - aug));
    p++;
    // This older augmentation puts an address-sized field ahead of the alignment factors; it is
    // skipped and the rest of the string handled as usual.
    if (augmentation.compare(0, 2, "eh") == 0) {
      p += u->addr_size;
      augmentation.erase(0, 2);
    }
    cie->code_alignment_factor = uleb(&p, end);
    cie->data_alignment_factor = sleb(&p, end);
    if (p >= end)
      throw corrupt{};
    cie->return_address_register = *p++;
    const unsigned char *instructions = nullptr;
    // With a leading 'z' the augmentation data states its length, so the start of the instructions
    // is known before the letters are read. That is what lets an unknown letter merely end the
    // loop below; without the length, the reader could not tell where the instructions begin.
    if (!augmentation.empty() && augmentation[0] == 'z') {
      std::uint64_t aug_length = uleb(&p, end);
      if (aug_length > std::uint64_t(end - p))
        throw corrupt{};
      instructions = p + aug_length;
      cie->has_augmentation_data = 1;
      augmentation.erase(0, 1);
    }
    for (char letter : augmentation) {
      if (letter == 'L') {
        p++;
      } else if (letter == 'R') {
        if (p >= end)
          throw corrupt{};
        cie->encoding = *p++;
      } else if (letter == 'P') {
        if (p >= end)
          throw corrupt{};
        unsigned char personality = *p++;
        p += encoding_size(u, personality);
      } else if (instructions != nullptr) {
        break;
      } else {
        return end;  // an augmentation this reader does not know: skip the CIE
      }
      if (p > end)
        throw corrupt{};
    }
    cie->initial_instructions = instructions != nullptr ? instructions : p;
    cie->end = end;
    // Linked in only after everything has decoded, so an exception above leaves no half-filled CIE
    // for find_cie to return.
    cie->next = u->cies;
    u->cies = cie;
    return end;
  }
  // In .eh_frame the field counts backwards from its own position: at offset 0x24 with the value
  // 0x24 it names the CIE at 0. In .debug_frame it is the section offset itself. A backward
  // distance that is too large wraps to a huge number, which the size check refuses.
  std::uint64_t offset = eh ? std::uint64_t(pointer_field - u->start) - cie_field : cie_field;
  if (offset >= u->size)
    throw corrupt{};
  cfi_cie *cie = find_cie(u, offset);
  if (cie == nullptr) {
    // The CIE may stand later in the section, so it is decoded now, but one level deep at most.
    if (depth > 0)
      throw corrupt{};
    decode_entry_realigned(u, u->start + offset, eh, depth + 1);
    cie = find_cie(u, offset);
    if (cie == nullptr)
      throw corrupt{};
  }
  auto *fde = static_cast<cfi_fde *>(
      libtesk::obstack_alloc(&u->file->psymbol_obstack, sizeof(cfi_fde)));
  std::memset(fde, 0, sizeof *fde);
  fde->cie = cie;
  int n = 0;
  fde->initial_location = read_encoded(u, cie->encoding, p, &n);
  p += n;
  // Masked to the format bits, because a length has no base to be added to.
  fde->address_range = read_encoded(u, cie->encoding & 0x0f, p, &n);
  p += n;
  if (cie->has_augmentation_data) {
    std::uint64_t aug_length = uleb(&p, end);
    if (aug_length > std::uint64_t(end - p))
      throw corrupt{};
    p += aug_length;
  }
  if (p > end)
    throw corrupt{};
  fde->instructions = p;
  fde->end = end;
  // The list is shared by both sections and grows at its head. As .eh_frame is scanned first, a
  // .debug_frame entry for the same address is found before it.
  fde->next = static_cast<cfi_fde *>(objfile_data(u->file, fde_list_key));
  set_objfile_data(u->file, fde_list_key, fde);
  return end;
}

// Decodes the entry at start and, if it is corrupt, tries again at the next multiple of 4 and then
// of 8, in case padding was miscounted. From offset 2 it tries 4, then 8. When that fails too, the
// result is the section's end, which gives up the rest of the section.
const unsigned char *decode_entry_realigned(cfi_unit *u, const unsigned char *start, bool eh,
                                            int depth) {
  const unsigned char *section_end = u->start + u->size;
  int tried = 0;  // 0 none, 4 align 4, 8 align 8
  for (;;) {
    try {
      const unsigned char *end = decode_entry(u, start, eh, depth);
      if (tried == 4)
        report_complaint(symbol_read_complaints,
                         "Corrupt data in %s:%s; align 4 workaround apparently succeeded",
                         jorb_get_filename(u->handle), u->section_name);
      else if (tried == 8)
        report_complaint(symbol_read_complaints,
                         "Corrupt data in %s:%s; align 8 workaround apparently succeeded",
                         jorb_get_filename(u->handle), u->section_name);
      return end;
    } catch (const corrupt &) {
    }
    std::size_t offset = std::size_t(start - u->start);
    if (tried == 0 && offset % 4 != 0) {
      start = u->start + (offset + 3) / 4 * 4;
      tried = 4;
    } else if (tried <= 4 && offset % 8 != 0) {
      start = u->start + (offset + 7) / 8 * 8;
      tried = 8;
    } else {
      report_complaint(symbol_read_complaints, "Corrupt data in %s:%s",
                       jorb_get_filename(u->handle), u->section_name);
      return section_end;
    }
    if (start >= section_end)
      return section_end;
  }
}

// CIE keys are offsets within one section, so the list starts empty for each. The loop ends
// because the step is forward each time: past at least the length word, to a realigned start, or
// to the section's end.
void scan_section(cfi_unit *u, bool eh) {
  u->cies = nullptr;
  const unsigned char *p = u->start;
  const unsigned char *end = u->start + u->size;
  while (p < end)
    p = decode_entry_realigned(u, p, eh, 0);
}

// The rule of REGNUM, grown on demand.  A register beyond the register file
// gets a scratch rule nobody reads, with a complaint: the instruction is
// ignored rather than the whole frame lost.
cfa_register_rule &rule_at(rule_set &set, std::uint64_t regnum) {
  // The reference returned may point into a vector that a later call resizes, so it must be used
  // before rule_at is called again on the same set.
  static cfa_register_rule scratch;
  if (regnum > max_dwarf_register) {
    report_complaint(symbol_read_complaints,
                     "Call-frame information names register %llu, beyond the register file",
                     static_cast<unsigned long long>(regnum));
    scratch = {};
    return scratch;
  }
  if (regnum >= set.reg.size())
    set.reg.resize(std::size_t(regnum) + 1, cfa_register_rule{0, nullptr, 0, REG_UNSPECIFIED});
  return set.reg[std::size_t(regnum)];
}

// Runs instructions until the row's address passes the frame's pc. With the row at 0x1000 and a
// code factor of 4, the byte 0x42 advances to 0x1008; for a pc of 0x1006 the loop stops there, and
// rules that take effect from 0x1008 on are not applied.
void execute_cfa_program(const unsigned char *p, const unsigned char *end, frame_node *next_frame,
                         cfa_state *fs) {
  jorb_vma target_pc = frame_pc_unwind(next_frame);
  while (p < end && fs->pc <= target_pc) {
    unsigned char insn = *p++;
    if ((insn & 0xc0) == 0x40) {
      fs->pc += jorb_vma(insn & 0x3f) * jorb_vma(fs->code_align);
    } else if ((insn & 0xc0) == 0x80) {
      // The low six bits are the register and the offset is scaled by the data factor: 0x86 0x02
      // with a factor of -8 says register 6 is saved at CFA - 16.
      std::uint64_t offset = uleb(&p, end);
      cfa_register_rule &r = rule_at(fs->regs, insn & 0x3f);
      r = {std::int64_t(offset) * fs->data_align, nullptr, 0, REG_SAVED_OFFSET};
    } else if ((insn & 0xc0) == 0xc0) {
      std::uint64_t reg = insn & 0x3f;
      // During the CIE's own program initial is still empty, so a restore there yields an
      // unspecified rule.
      cfa_register_rule keep = reg < fs->initial.reg.size() ? fs->initial.reg[std::size_t(reg)]
                                                            : cfa_register_rule{0, nullptr, 0, REG_UNSPECIFIED};
      rule_at(fs->regs, reg) = keep;
    } else {
      switch (insn) {
        case 0x00:
          break;
        case 0x01: {
          int n = 0;
          fs->pc = dwarf2_read_address(p, end, &n);
          p += n;
          break;
        }
        case 0x02:
          if (p + 1 > end)
            throw corrupt{};
          fs->pc += jorb_vma(p[0]) * jorb_vma(fs->code_align);
          p += 1;
          break;
        case 0x03:
          if (p + 2 > end)
            throw corrupt{};
          fs->pc += jorb_vma(bytes_to_unsigned(p, 2)) * jorb_vma(fs->code_align);
          p += 2;
          break;
        case 0x04:
          if (p + 4 > end)
            throw corrupt{};
          fs->pc += jorb_vma(bytes_to_unsigned(p, 4)) * jorb_vma(fs->code_align);
          p += 4;
          break;
        case 0x05: {
          std::uint64_t reg = uleb(&p, end), offset = uleb(&p, end);
          rule_at(fs->regs, reg) = {std::int64_t(offset) * fs->data_align, nullptr, 0, REG_SAVED_OFFSET};
          break;
        }
        case 0x06: {
          std::uint64_t reg = uleb(&p, end);
          cfa_register_rule keep = reg < fs->initial.reg.size() ? fs->initial.reg[std::size_t(reg)]
                                                                : cfa_register_rule{0, nullptr, 0, REG_UNSPECIFIED};
          rule_at(fs->regs, reg) = keep;
          break;
        }
        case 0x07:
          rule_at(fs->regs, uleb(&p, end)).how = REG_UNDEFINED;
          break;
        case 0x08:
          rule_at(fs->regs, uleb(&p, end)).how = REG_SAME_VALUE;
          break;
        case 0x09: {
          std::uint64_t reg = uleb(&p, end), reg2 = uleb(&p, end);
          rule_at(fs->regs, reg) = {std::int64_t(reg2), nullptr, 0, REG_SAVED_REG};
          break;
        }
        case 0x0a:
          fs->remembered.push_back(fs->regs);
          break;
        case 0x0b:
          if (fs->remembered.empty())
            throw corrupt{};
          fs->regs = fs->remembered.back();
          fs->remembered.pop_back();
          break;
        case 0x0c:
          fs->cfa_reg = uleb(&p, end);
          fs->cfa_offset = std::int64_t(uleb(&p, end));
          fs->cfa_how = CFA_REG_OFFSET;
          break;
        case 0x0d:
          fs->cfa_reg = uleb(&p, end);
          // Keeps the offset set earlier; just the register changes, as when a function switches
          // to its frame pointer.
          fs->cfa_how = CFA_REG_OFFSET;
          break;
        case 0x0e:
          // Leaves cfa_how alone. If no instruction has named a register or an expression, the
          // kind stays CFA_UNSET and frame_cache_of reports an error.
          fs->cfa_offset = std::int64_t(uleb(&p, end));
          break;
        case 0x0f: {
          std::uint64_t length = uleb(&p, end);
          if (length > std::uint64_t(end - p))
            throw corrupt{};
          fs->cfa_exp = p;
          fs->cfa_exp_len = length;
          fs->cfa_how = CFA_EXP;
          p += length;
          break;
        }
        case 0x10: {
          std::uint64_t reg = uleb(&p, end), length = uleb(&p, end);
          if (length > std::uint64_t(end - p))
            throw corrupt{};
          rule_at(fs->regs, reg) = {0, p, length, REG_SAVED_EXP};
          p += length;
          break;
        }
        case 0x2e:
          // The operand has no use here but must be consumed, or its bytes would be run as
          // instructions.
          uleb(&p, end);
          break;
        default:
          throw corrupt{};
      }
    }
  }
}

int regnum_of(std::uint64_t dwarf_regnum) {
  if (dwarf_regnum > max_dwarf_register)
    return -1;
  return brixarch_dwarf2_reg_to_regnum(current_brixarch, int(dwarf_regnum));
}

jorb_vma read_register_as_address(frame_node *next_frame, int regnum) {
  unsigned char buffer[MAX_REGISTER_SIZE] = {};
  frame_caller_register(next_frame, regnum, buffer);
  return extract_typed_address(buffer, builtin_type_void_data_ptr);
}

struct expr_baton {
  frame_node *next_frame;
};

jorb_vma expr_read_reg(void *baton, int dwarf_regnum) {
  int regnum = regnum_of(std::uint64_t(dwarf_regnum));
  if (regnum < 0)
    report_error(_("Invalid register number %d in call-frame information."), dwarf_regnum);
  return read_register_as_address(static_cast<expr_baton *>(baton)->next_frame, regnum);
}

void expr_read_mem(void *, unsigned char *buffer, jorb_vma address, std::size_t length) {
  memory_read_or_error(address, buffer, int(length));
}

void expr_no_frame_base(void *, const unsigned char **, std::size_t *) {
  report_error(_("Support for DW_OP_fbreg is unimplemented"));
}

jorb_vma expr_no_tls(void *, jorb_vma) {
  report_error(_("Support for DW_OP_GNU_push_tls_address is unimplemented"));
}

// Evaluates a DWARF expression with initial already on its stack: 0 when computing the CFA, the
// CFA itself when locating a saved register. The cleanup frees the context if a read reports an
// error midway.
jorb_vma execute_stack_op(const unsigned char *exp, std::uint64_t length, frame_node *next_frame,
                          jorb_vma initial) {
  expr_baton baton = {next_frame};
  dwarf_eval_context *ctx = dwarf_eval_context_new();
  cleanup_entry *mark = push_cleanup(
      [](void *c) { dwarf_eval_context_delete(static_cast<dwarf_eval_context *>(c)); }, ctx);
  ctx->baton = &baton;
  ctx->read_reg = expr_read_reg;
  ctx->read_mem = expr_read_mem;
  ctx->get_frame_base = expr_no_frame_base;
  ctx->get_tls_address = expr_no_tls;
  dwarf_expr_stack_push(ctx, initial);
  dwarf_expr_execute(ctx, exp, std::size_t(length));
  jorb_vma result = dwarf_expr_stack_peek(ctx, 0);
  // The expression ended by naming a register instead of leaving a value, so the top of the stack
  // is a DWARF register number still to be read.
  if (ctx->in_reg)
    result = expr_read_reg(&baton, int(result));
  run_cleanups_to(mark);
  return result;
}

// Computes the frame's CFA and register rules once and keeps them in *cache. That pointer is set
// at the very end, so after an error the next call starts afresh instead of finding a partial
// result.
cfa_frame_cache *frame_cache_of(frame_node *next_frame, void **cache) {
  if (*cache != nullptr)
    return static_cast<cfa_frame_cache *>(*cache);
  brixarch *arch = current_brixarch;
  int total = brixarch_num_regs(arch) + brixarch_num_pseudo_regs(arch);
  auto *c = static_cast<cfa_frame_cache *>(frame_obstack_zalloc(sizeof(cfa_frame_cache)));
  c->rules = static_cast<cfa_register_rule *>(frame_obstack_zalloc(sizeof(cfa_register_rule) * std::size_t(total)));
  c->count = total;
  cfa_state fs{};
  jorb_vma pc = caller_address_in_block(next_frame);
  // Also moves pc to the start of the function, which is the address of the program's first row.
  // The assertion holds for frames that dwarf2_unwinder_sniffer accepted, as it makes the same
  // lookup.
  cfi_fde *fde = dwarf2_frame_find_fde(&pc);
  brix_assert(fde != nullptr);
  fs.pc = pc;
  fs.data_align = fde->cie->data_alignment_factor;
  fs.code_align = fde->cie->code_alignment_factor;
  fs.retaddr_column = fde->cie->return_address_register;
  try {
    execute_cfa_program(fde->cie->initial_instructions, fde->cie->end, next_frame, &fs);
    // Must come between the two programs: the FDE's restore instructions go back to the rules as
    // the CIE left them.
    fs.initial = fs.regs;
    execute_cfa_program(fde->instructions, fde->end, next_frame, &fs);
  } catch (const corrupt &) {
    report_error(_("Corrupt call-frame information for the function at 0x%s."), hex_padded(pc, 4));
  }
  switch (fs.cfa_how) {
    case CFA_REG_OFFSET: {
      int regnum = regnum_of(fs.cfa_reg);
      if (regnum < 0 || regnum >= total)
        report_error(_("Invalid register number %d in call-frame information."), int(fs.cfa_reg));
      // If the register holds 0x7ff0 and the offset is 16, the CFA is 0x8000.
      c->cfa = read_register_as_address(next_frame, regnum) + jorb_vma(fs.cfa_offset);
      break;
    }
    case CFA_EXP:
      c->cfa = execute_stack_op(fs.cfa_exp, fs.cfa_exp_len, next_frame, 0);
      break;
    default:
      report_error(_("Call-frame information without a rule for the frame address at 0x%s."),
                   hex_padded(pc, 4));
  }
  for (std::size_t column = 0; column < fs.regs.reg.size(); column++) {
    // The return address column describes the caller's pc, so its rule is stored under the pc
    // register below.
    if (column == fs.retaddr_column)
      continue;
    int regnum = regnum_of(column);
    if (regnum < 0 || regnum >= total)
      continue;
    if (fs.regs.reg[column].how == REG_UNSPECIFIED)
      report_complaint(symbol_read_complaints, "Incomplete CFI data; unspecified registers at 0x%s",
                       hex_padded(fde->initial_location, 4));
    c->rules[regnum] = fs.regs.reg[column];
  }
  int pc_regnum = brixarch_pc_regnum(arch);
  brix_assert(pc_regnum >= 0);
  int ra_regnum = regnum_of(fs.retaddr_column);
  if (fs.retaddr_column >= fs.regs.reg.size() ||
      fs.regs.reg[std::size_t(fs.retaddr_column)].how == REG_UNDEFINED) {
    // When the column has no entry or is marked undefined, the return address is taken from the
    // column's register itself, as on machines with a link register. If that register is the pc,
    // its rule stays unspecified.
    if (ra_regnum != pc_regnum)
      c->rules[pc_regnum] = {std::int64_t(fs.retaddr_column), nullptr, 0, REG_SAVED_REG};
  } else {
    c->rules[pc_regnum] = fs.regs.reg[std::size_t(fs.retaddr_column)];
  }
  *cache = c;
  return c;
}

// The CFA stays the same while the function runs, so together with the function's start it
// identifies the frame however far the pc moves.
void dwarf2_unwinder_this_id(frame_node *next_frame, void **cache, frame_id *id) {
  cfa_frame_cache *c = frame_cache_of(next_frame, cache);
  *id = frame_id_make(c->cfa, frame_func_unwind(next_frame));
}

// Tells where the caller's value of a register is, and the value too if buffer is not null. regnum
// indexes the rules directly, so it must be below the cache's count.
void dwarf2_unwinder_prev_register(frame_node *next_frame, void **cache, int regnum, int *optimized,
                                   int *lval, jorb_vma *address, int *realnum, void *buffer) {
  cfa_frame_cache *c = frame_cache_of(next_frame, cache);
  brixarch *arch = current_brixarch;
  int sp = brixarch_sp_regnum(arch);
  const cfa_register_rule &r = c->rules[regnum];
  // The caller's stack pointer when no rule gives it: the CFA as a computed value, with neither an
  // address nor a register behind it.
  auto cfa_value = [&] {
    *optimized = 0;
    *lval = 0;
    *address = 0;
    *realnum = -1;
    if (buffer != nullptr)
      store_typed_address(buffer, builtin_type_void_data_ptr, c->cfa);
  };
  switch (r.how) {
    case REG_UNSPECIFIED:
      if (sp >= 0 && regnum == sp) {
        cfa_value();
        return;
      }
      frame_register_unwind(next_frame, regnum, optimized, lval, address, realnum, buffer);
      return;
    case REG_UNDEFINED:
      if (sp >= 0 && regnum == sp) {
        cfa_value();
        return;
      }
      // The unwind still fills the buffer; the assignments after it then replace the location with
      // "optimized out".
      frame_register_unwind(next_frame, regnum, optimized, lval, address, realnum, buffer);
      *optimized = 1;
      *lval = 0;
      *address = 0;
      *realnum = -1;
      return;
    case REG_SAVED_OFFSET:
    case REG_SAVED_EXP:
      *optimized = 0;
      *lval = lval_memory;
      *address = r.how == REG_SAVED_OFFSET ? c->cfa + jorb_vma(r.loc)
                                           : execute_stack_op(r.exp, r.exp_len, next_frame, c->cfa);
      *realnum = -1;
      // Target memory is read just when the value is wanted, so a caller can ask for the location
      // alone.
      if (buffer != nullptr)
        memory_read_or_error(*address, buffer, register_size(arch, regnum));
      return;
    case REG_SAVED_REG: {
      // The rule holds a DWARF number, which has to be translated before the next frame is asked
      // for that register.
      int from = regnum_of(std::uint64_t(r.loc));
      if (from < 0 || from >= c->count)
        report_error(_("Invalid register number %d in call-frame information."), int(r.loc));
      frame_register_unwind(next_frame, from, optimized, lval, address, realnum, buffer);
      return;
    }
    // Unlike an unspecified rule, this passes even the stack pointer through unchanged.
    case REG_SAME_VALUE:
      frame_register_unwind(next_frame, regnum, optimized, lval, address, realnum, buffer);
      return;
    default:
      report_internal_error(__FILE_NAME__, __LINE__, "Unknown register rule.");
  }
}

const frame_unwinder dwarf2_unwinder = {NORMAL_FRAME, dwarf2_unwinder_this_id,
                                        dwarf2_unwinder_prev_register};

jorb_vma dwarf2_frame_base_cfa(frame_node *next_frame, void **cache) {
  return frame_cache_of(next_frame, cache)->cfa;
}

// The CFA serves as the base address for all three questions a frame base answers.
const frame_base_record dwarf2_base = {&dwarf2_unwinder, dwarf2_frame_base_cfa, dwarf2_frame_base_cfa,
                                       dwarf2_frame_base_cfa};

}  // namespace

// Indexes the sections that dwarf2_frame_sections currently describes, so that record must be
// filled for this objfile beforehand. One unit serves both scans, with its section fields replaced
// in between; a section whose contents cannot be had is skipped.
void cfi_build_objfile_index(objfile *file) {
  cfi_unit u{};
  u.handle = file->handle;
  u.file = file;
  u.addr_size = int(jorb_arch_bits_per_address(file->handle) / 8);
  const dwarf2_frame_section_info &info = dwarf2_frame_sections;
  if (info.eh_frame_section != nullptr) {
    asection *got = jorb_get_section_by_name(file->handle, ".got");
    if (got != nullptr)
      u.dbase = got->vma;
    u.start = dwarf2_section_contents(file, info.eh_frame_offset, info.eh_frame_size,
                                      info.eh_frame_section);
    u.size = info.eh_frame_size;
    u.section = info.eh_frame_section;
    u.section_name = ".eh_frame";
    if (u.start != nullptr)
      scan_section(&u, true);
  }
  if (info.frame_section != nullptr) {
    u.start = dwarf2_section_contents(file, info.frame_offset, info.frame_size, info.frame_section);
    u.size = info.frame_size;
    u.section = info.frame_section;
    u.section_name = ".debug_frame";
    if (u.start != nullptr)
      scan_section(&u, false);
  }
}

// Finds the FDE covering *pc and, on a match, moves *pc to the start of its range; otherwise *pc
// is left alone. With a text offset of 0x400000, an entry at 0x1130 of length 0x40 covers 0x401130
// up to but not including 0x401170.
cfi_fde *dwarf2_frame_find_fde(jorb_vma *pc) {
  for (objfile *file = objfile_list; file != nullptr; file = file->next) {
    auto *fde = static_cast<cfi_fde *>(objfile_data(file, fde_list_key));
    if (fde == nullptr)
      continue;
    brix_assert(file->section_offsets);
    if (file->sect_index_text < 0)
      report_internal_error(__FILE_NAME__, __LINE__, "sect_index_text not initialized");
    jorb_vma offset = file->section_offsets[file->sect_index_text];
    for (; fde != nullptr; fde = fde->next) {
      jorb_vma start = offset + fde->initial_location;
      if (*pc >= start && *pc < start + fde->address_range) {
        *pc = start;
        return fde;
      }
    }
  }
  return nullptr;
}

const frame_unwinder *dwarf2_unwinder_sniffer(frame_node *next_frame) {
  // A local copy, as the lookup overwrites the address it is given and just the match matters
  // here.
  jorb_vma pc = caller_address_in_block(next_frame);
  return dwarf2_frame_find_fde(&pc) != nullptr ? &dwarf2_unwinder : nullptr;
}

const frame_base_record *dwarf2_base_sniffer(jorb_vma pc) {
  return dwarf2_frame_find_fde(&pc) != nullptr ? &dwarf2_base : nullptr;
}

// Must run before an objfile is indexed or a frame looked up, since both use this key to reach the
// FDE list.
void dwarf2_frame_module_init() { fde_list_key = objfile_data_new_key(); }
