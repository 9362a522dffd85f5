// The V850 and V850E instruction printer.
#include <libintl.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "opcodes/disasm.h"
#include "opcodes/v850.h"

namespace {

const char *text(const char *msgid) { return dgettext("opcodes", msgid); }

const char *const gpr_names[32] = {"r0",  "r1",  "r2",  "sp",  "gp",  "r5",  "r6",  "r7",
                                   "r8",  "r9",  "r10", "r11", "r12", "r13", "r14", "r15",
                                   "r16", "r17", "r18", "r19", "r20", "r21", "r22", "r23",
                                   "r24", "r25", "r26", "r27", "r28", "r29", "ep",  "lp"};

const char *const sysreg_names[32] = {"eipc", "eipsw", "fepc", "fepsw", "ecr",  "psw",  "sr6",  "sr7",
                                      "sr8",  "sr9",   "sr10", "sr11",  "sr12", "sr13", "sr14", "sr15",
                                      "ctpc", "ctpsw", "dbpc", "dbpsw", "ctbp", "sr21", "sr22", "sr23",
                                      "sr24", "sr25",  "sr26", "sr27",  "sr28", "sr29", "sr30", "sr31"};

const char *const cond_names[16] = {"v",  "c/l", "z",     "nh", "s/n", "t",  "lt",  "le",
                                    "nv", "nc/nl", "nz", "h",  "ns/p", "sa", "ge", "gt"};

// What each bit of a register-list value stands for: a register number, the
// program counter, the status register, or nothing.
constexpr int NO_REG = -1, PC_REG = 32, SR_REG = 33;

struct list_map {
  std::uint32_t mask;
  std::array<int, 32> regs;
};

constexpr list_map make_map(std::uint32_t mask, std::initializer_list<std::pair<int, int>> bits) {
  list_map m{mask, {}};
  for (int &r : m.regs) r = NO_REG;
  for (auto [bit, reg] : bits) m.regs[static_cast<std::size_t>(bit)] = reg;
  return m;
}

constexpr list_map list_maps[] = {
    make_map(V850_LIST12_MASK, {{0, 30},  {21, 31}, {22, 29}, {23, 28}, {24, 23}, {25, 22},
                                {26, 21}, {27, 20}, {28, 27}, {29, 26}, {30, 25}, {31, 24}}),
    make_map(V850_LIST_A_MASK, {{0, 19},  {1, 18},  {2, 17},  {3, 16},  {19, PC_REG}, {20, 30},
                                {21, 31}, {22, 29}, {23, 28}, {24, 23}, {25, 22},     {26, 21},
                                {27, 20}, {28, 27}, {29, 26}, {30, 25}, {31, 24}}),
    make_map(V850_LIST_B_MASK, {{0, 3},   {1, 2},   {2, 1},   {3, SR_REG}, {19, PC_REG}, {20, 14},
                                {21, 15}, {22, 13}, {23, 12}, {24, 7},     {25, 6},      {26, 5},
                                {27, 4},  {28, 11}, {29, 10}, {30, 9},     {31, 8}}),
};

void print_register_list(disasm_context *ctx, std::uint32_t mask, std::uint32_t value) {
  const list_map *map = nullptr;
  for (const list_map &m : list_maps)
    if (m.mask == mask) map = &m;
  if (map == nullptr) {
    // Only a damaged operand table gets here.
    std::fprintf(stderr, text("unknown operand shift: %x\n"), mask);
    std::exit(1);
  }
  if (mask == V850_LIST_B_MASK) value &= ~0x10u;

  std::uint32_t regs = 0;
  bool pc = false, sr = false;
  for (int bit = 0; bit < 32; ++bit) {
    if ((value & (1u << bit)) == 0) continue;
    int reg = map->regs[static_cast<std::size_t>(bit)];
    if (reg == PC_REG)
      pc = true;
    else if (reg == SR_REG)
      sr = true;
    else if (reg >= 0)
      regs |= 1u << reg;
    else {
      std::fprintf(stderr, text("unknown pop reg: %d\n"), bit);
      std::exit(1);
    }
  }

  const disasm_print_fn out = ctx->print_fn;
  void *s = ctx->out_stream;
  out(s, "{");
  bool any = false;
  for (int reg = 0; reg < 32; ++reg) {
    if ((regs & (1u << reg)) == 0) continue;
    int last = reg;
    while (last < 31 && (regs & (1u << (last + 1))) != 0) ++last;
    out(s, "%s%s", any ? ", " : "", gpr_names[reg]);
    if (last > reg) out(s, " - %s", gpr_names[last]);
    any = true;
    reg = last;
  }
  if (pc) out(s, "%sPC", any ? ", " : "");
  if (sr) out(s, "%sSR", any || pc ? ", " : "");
  out(s, "}");
}

// Candidate rows by bits 5-10 of the word, each list in table order: the
// first candidate that matches is the first row of the table that does.
struct lookup_index {
  std::vector<std::uint16_t> starts;
  std::vector<const v850_opcode_entry *> rows;
};

constexpr std::uint32_t KEY_MASK = 0x7e0;
constexpr int KEY_SHIFT = 5;

const lookup_index &row_index() {
  static const lookup_index ix = [] {
    lookup_index x;
    for (std::uint32_t key = 0; key <= (KEY_MASK >> KEY_SHIFT); ++key) {
      x.starts.push_back(static_cast<std::uint16_t>(x.rows.size()));
      const std::uint32_t bits = key << KEY_SHIFT;
      for (const v850_opcode_entry *op = v850_opcode_table; op->name != nullptr; ++op) {
        const std::uint32_t m = op->mask & KEY_MASK;
        if ((bits & m) == (op->opcode & m)) x.rows.push_back(op);
      }
    }
    x.starts.push_back(static_cast<std::uint16_t>(x.rows.size()));
    return x;
  }();
  return ix;
}

// The 48-bit mov keeps a short first halfword: its immediate is an operand.
// The breakpoint halfword stands alone, so the instruction after it decodes
// in its own right.
bool is_short(std::uint32_t word) {
  return (word & 0x600) != 0x600 || (word & 0xffe0) == 0x620 || (word & 0xffff) == 0xffff;
}

std::uint32_t little16(const jorb_byte *b) { return std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8); }
std::uint32_t little32(const jorb_byte *b) { return little16(b) | (little16(b + 2) << 16); }

void print_pcrel(disasm_context *ctx, const v850_operand_entry &operand, jorb_vma address, std::int32_t value) {
  jorb_vma target = address + static_cast<jorb_vma>(static_cast<jorb_signed_vma>(value));
  if (&operand == &v850_operand_table[v850_operand::BDISP22] && ctx->symbol_at_fn != nullptr &&
      !ctx->symbol_at_fn(target, ctx) &&
      (target & 0xff000000u) != 0) {
    // Code linked high may call through its 24-bit alias.
    const jorb_vma alias = target & 0xffffffu;
    if (ctx->symbol_at_fn(alias, ctx)) target = alias;
  }
  ctx->print_address_fn(target, ctx);
}

// Reads the immediate of `count` bytes after the `*length` bytes read so far
// and counts it in; a failed read is reported and leaves the length alone.
bool read_following(disasm_context *ctx, jorb_vma address, int *length, unsigned count, std::uint32_t *value) {
  jorb_byte b[4];
  const jorb_vma at = address + static_cast<jorb_vma>(*length);
  const int status = ctx->read_fn(at, b, count, ctx);
  if (status != 0) {
    ctx->read_error_fn(status, at, ctx);
    return false;
  }
  *length += static_cast<int>(count);
  *value = count == 2 ? little16(b) : little32(b);
  return true;
}

}  // namespace

int v850_decode_insn(jorb_vma address, disasm_context *ctx, std::uint32_t word) {
  const bool short_form = is_short(word);
  if (short_form) word &= 0xffff;
  int length = short_form ? 2 : 4;
  const std::uint32_t processor = ctx->machine == jorb_mach_v850e ? CPU_V850E : CPU_V850;
  const disasm_print_fn out = ctx->print_fn;
  void *s = ctx->out_stream;

  const lookup_index &ix = row_index();
  const std::uint32_t key = (word & KEY_MASK) >> KEY_SHIFT;
  const v850_opcode_entry *op = nullptr;
  for (std::uint16_t i = ix.starts[key]; i < ix.starts[key + 1]; ++i) {
    const v850_opcode_entry *row = ix.rows[i];
    if ((word & row->mask) == row->opcode && (row->processors & processor) != 0) {
      op = row;
      break;
    }
  }
  if (op == nullptr) {
    if (short_form)
      out(s, ".short\t0x%04x", word);
    else
      out(s, ".long\t0x%08x", word);
    return length;
  }

  out(s, "%s\t", op->name);
  const std::uint32_t memop = op->memop;
  unsigned count = 0;
  for (std::uint8_t index : op->operands) {
    if (index == 0) break;
    const unsigned number = ++count;
    const v850_operand_entry &operand = v850_operand_table[index];
    const std::int32_t value = v850_extract_operand(operand, word);
    const bool bracketed_base = memop == 1 && number == 1 && (operand.flags & OPF_GPR) != 0;

    if (memop != 0 && number == memop + 1)
      out(s, "[");
    else if (memop != 0 && number == memop + 2)
      out(s, "],");
    else if (bracketed_base)
      out(s, "[");
    else if (number > 1)
      out(s, ", ");

    const std::uint32_t kind = operand.flags & ~(OPF_SIGNED | OPF_RELAX);
    const std::uint32_t lowest = kind & (0u - kind);
    switch (lowest) {
      case OPF_EP:
        out(s, "ep");
        break;
      case OPF_GPR:
        out(s, "%s", gpr_names[value & 31]);
        break;
      case OPF_SYSREG:
        out(s, "%s", sysreg_names[value & 31]);
        break;
      case OPF_COND:
        out(s, "%s", cond_names[value & 15]);
        break;
      case OPF_PCREL:
        print_pcrel(ctx, operand, address, value);
        break;
      case OPF_REGLIST:
        print_register_list(ctx, static_cast<std::uint32_t>(operand.shift), static_cast<std::uint32_t>(value));
        break;
      case OPF_IMM16_FOLLOWS: {
        std::uint32_t imm;
        if (!read_following(ctx, address, &length, 2, &imm)) break;
        if ((word & 0x1fffc0) == 0x130780) imm <<= 16;
        out(s, "0x%x", imm);
        break;
      }
      case OPF_IMM32_FOLLOWS: {
        std::uint32_t imm;
        if (read_following(ctx, address, &length, 4, &imm)) out(s, "0x%lx", static_cast<unsigned long>(imm));
        break;
      }
      default:
        out(s, "%d", value);
        break;
    }
    if (bracketed_base) out(s, "]");
  }
  if (memop != 0 && count == memop + 1) out(s, "]");
  return length;
}

int v850_print_insn(jorb_vma address, disasm_context *ctx) {
  jorb_byte b[4];
  int status = ctx->read_fn(address, b, 2, ctx);
  if (status != 0) {
    ctx->read_error_fn(status, address, ctx);
    return -1;
  }
  std::uint32_t word = little16(b);
  if (!is_short(word)) {
    status = ctx->read_fn(address, b, 4, ctx);
    if (status != 0) {
      ctx->read_error_fn(status, address, ctx);
      return -1;
    }
    word = little32(b);
  }
  return v850_decode_insn(address, ctx, word);
}
