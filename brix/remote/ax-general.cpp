// Building, printing and checking agent-expression bytecode.  Operands are
// big-endian; the agent's stack holds 64-bit integers.
#include "brix/remote/ax.h"

#include <algorithm>

#include "brix/cleanups.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/reporting.h"

// The position of each row is its opcode byte, so rows cannot be reordered or dropped; a null name
// marks a byte that is not an instruction. After the name come the operand bytes that follow the
// opcode, the width in bits of the data handled, then the stack entries consumed and produced. For
// example, const16 carries 2 operand bytes, is 16 bits wide, pops nothing and pushes one value.
const agent_op_info agent_op_table[aop_last + 1] = {
    {nullptr, 0, 0, 0, 0},
    {"float", 0, 0, 0, 0},
    {"add", 0, 0, 2, 1},
    {"sub", 0, 0, 2, 1},
    {"mul", 0, 0, 2, 1},
    {"div_signed", 0, 0, 2, 1},
    {"div_unsigned", 0, 0, 2, 1},
    {"rem_signed", 0, 0, 2, 1},
    {"rem_unsigned", 0, 0, 2, 1},
    {"lsh", 0, 0, 2, 1},
    {"rsh_signed", 0, 0, 2, 1},
    {"rsh_unsigned", 0, 0, 2, 1},
    {"trace", 0, 0, 2, 0},
    {"trace_quick", 1, 0, 1, 1},
    {"log_not", 0, 0, 1, 1},
    {"bit_and", 0, 0, 2, 1},
    {"bit_or", 0, 0, 2, 1},
    {"bit_xor", 0, 0, 2, 1},
    {"bit_not", 0, 0, 1, 1},
    {"equal", 0, 0, 2, 1},
    {"less_signed", 0, 0, 2, 1},
    {"less_unsigned", 0, 0, 2, 1},
    {"ext", 1, 0, 1, 1},
    {"ref8", 0, 8, 1, 1},
    {"ref16", 0, 16, 1, 1},
    {"ref32", 0, 32, 1, 1},
    {"ref64", 0, 64, 1, 1},
    {"ref_float", 0, 0, 1, 1},
    {"ref_double", 0, 0, 1, 1},
    {"ref_long_double", 0, 0, 1, 1},
    {"l_to_d", 0, 0, 1, 1},
    {"d_to_l", 0, 0, 1, 1},
    {"if_goto", 2, 0, 1, 0},
    {"goto", 2, 0, 0, 0},
    {"const8", 1, 8, 0, 1},
    {"const16", 2, 16, 0, 1},
    {"const32", 4, 32, 0, 1},
    {"const64", 8, 64, 0, 1},
    {"reg", 2, 0, 0, 1},
    {"end", 0, 0, 0, 0},
    {"dup", 0, 0, 1, 2},
    {"pop", 0, 0, 1, 0},
    {"zero_ext", 1, 0, 1, 1},
    {"swap", 0, 0, 2, 2},
    {nullptr, 0, 0, 0, 0},
    {nullptr, 0, 0, 0, 0},
    {nullptr, 0, 0, 0, 0},
    {nullptr, 0, 0, 0, 0},
    {"trace16", 2, 0, 1, 1},
};

namespace {

// Makes room for n more bytes without changing len. Doubling keeps repeated appends cheap, and the
// fallback covers requests that doubling cannot meet: with len 1, size 1 and n 8, doubling gives
// 2, so size becomes 19.
void grow(agent_expr_buf *x, int n) {
  if (x->len + n <= x->size)
    return;
  x->size *= 2;
  if (x->len + n > x->size)
    x->size = x->len + n + 10;
  x->buf.resize(std::size_t(x->size));
}

// Writes the low bytes of value, most significant first, and drops higher bits silently, so
// callers check the range beforehand. 0x1234 in 2 bytes is stored as 12 34.
void append_const(agent_expr_buf *x, std::uint64_t value, int bytes) {
  grow(x, bytes);
  for (int i = bytes - 1; i >= 0; i--)
    x->buf[std::size_t(x->len++)] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint64_t read_const(const agent_expr_buf *x, int at, int bytes) {
  if (at + bytes > x->len)
    report_error(_("BRIX bug: ax-general (read_const): incomplete constant"));
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; i++)
    value = value << 8 | x->buf[std::size_t(at + i)];
  return value;
}

// The width travels in a one-byte operand, hence the 0 to 255 limit, which is tested before
// anything is emitted.
void generic_ext(agent_expr_buf *x, agent_op op, int bits) {
  if (bits < 0 || bits >= 256)
    report_error(_("BRIX bug: ax-general (generic_ext): bit count out of range"));
  agent_emit_op(x, op);
  append_const(x, std::uint64_t(bits), 1);
}

const agent_op_info *op_info(unsigned char code) {
  // The bound has to be tested first, since a byte can exceed the last table index.
  if (code > aop_last || agent_op_table[code].name == nullptr)
    return nullptr;
  return &agent_op_table[code];
}

}  // namespace

agent_expr_buf *agent_expr_new(jorb_vma scope) {
  auto *x = new agent_expr_buf{};
  x->size = 1;
  x->buf.resize(1);
  x->scope = scope;
  return x;
}

void agent_expr_free(agent_expr_buf *x) { delete x; }

// The entry holds a raw pointer to x, so x must not also be freed directly while the entry can
// still run.
cleanup_entry *agent_expr_free_on_unwind(agent_expr_buf *x) {
  return push_cleanup([](void *p) { agent_expr_free(static_cast<agent_expr_buf *>(p)); }, x);
}

void agent_emit_op(agent_expr_buf *x, agent_op op) { append_const(x, op, 1); }

void ax_ext(agent_expr_buf *x, int bits) { generic_ext(x, aop_ext, bits); }
void ax_zero_ext(agent_expr_buf *x, int bits) { generic_ext(x, aop_zero_ext, bits); }

void ax_trace_quick(agent_expr_buf *x, int size) {
  if (size < 0 || size >= 256)
    report_error(_("BRIX bug: ax-general (ax_trace_quick): size out of range for trace_quick"));
  agent_emit_op(x, aop_trace_quick);
  append_const(x, std::uint64_t(size), 1);
}

// Emits a jump with a placeholder operand and returns the operand's offset, not the opcode's, for
// ax_label to fill in once the destination is known. A jump emitted at offset 5 returns 6.
int ax_goto(agent_expr_buf *x, agent_op op) {
  agent_emit_op(x, op);
  int patch = x->len;
  append_const(x, 0xFFFF, 2);
  return patch;
}

// The patch argument must come from ax_goto on the same expression. The limit of 0xFFFE keeps a
// resolved jump distinct from the 0xFFFF placeholder. Target 300 is stored as 01 2C.
void ax_label(agent_expr_buf *x, int patch, int target) {
  if (target < 0 || target > 0xFFFE)
    report_error(_("BRIX bug: ax-general (ax_label): label target out of range"));
  x->buf[std::size_t(patch)] = static_cast<unsigned char>(target >> 8);
  x->buf[std::size_t(patch + 1)] = static_cast<unsigned char>(target);
}

// Picks the shortest constant that can reproduce value. Non-negative values use the full unsigned
// range, so 200 is a plain const8; negative ones must fit as signed and need a sign extension
// afterwards, so -56 becomes const8 200 followed by ext 8.
void agent_emit_const(agent_expr_buf *x, std::int64_t value) {
  static const agent_op ops[] = {aop_const8, aop_const16, aop_const32, aop_const64};
  int index = 0;
  // Stopping at index 3 leaves const64 as the untested fallback and avoids a shift by 64 bits.
  for (; index < 3; index++) {
    int bits = 8 << index;
    bool fits = value >= 0 ? value < (std::int64_t(1) << bits)
                           : value >= -(std::int64_t(1) << (bits - 1));
    if (fits)
      break;
  }
  int bits = 8 << index;
  agent_emit_op(x, ops[index]);
  append_const(x, std::uint64_t(value), bits / 8);
  if (value < 0 && bits < 64)
    ax_ext(x, bits);
}

void ax_reg(agent_expr_buf *x, int regnum) {
  if (regnum < 0 || regnum > 0xFFFF)
    report_error(_("BRIX bug: ax-general (ax_reg): register number out of range"));
  agent_emit_op(x, aop_reg);
  append_const(x, std::uint64_t(regnum), 2);
}

void ax_disassemble(ui_file_object *stream, const agent_expr_buf *x) {
  for (int at = 0; at < x->len;) {
    unsigned char code = x->buf[std::size_t(at)];
    const agent_op_info *op = op_info(code);
    if (op == nullptr) {
      stream_print_paged(stream, _("%3d  <bad opcode %02x>\n"), at, code);
      // An unknown byte has no known length, so printing resumes at the very next byte.
      at++;
      continue;
    }
    if (at + 1 + op->op_size > x->len) {
      stream_print_paged(stream, _("%3d  <incomplete opcode %s>\n"), at, op->name);
      return;
    }
    stream_print_paged(stream, "%3d  %s", at, op->name);
    if (op->op_size > 0)
      stream_print_paged(stream, " %llu",
                         static_cast<unsigned long long>(read_const(x, at + 1, op->op_size)));
    stream_print_paged(stream, "\n");
    at += 1 + op->op_size;
  }
}

// Walks the code once in address order, tracking the stack height and checking that every path
// reaching an instruction agrees on it. A failure returns at once, leaving the final height and
// register mask unset.
void ax_analyse(const agent_expr_buf *x, agent_expr_report *report) {
  *report = agent_expr_report{};
  std::size_t n = std::size_t(x->len);
  // An entry in heights means something only where targeted or started is set for the same offset.
  std::vector<char> targeted(n, 0), started(n, 0);
  std::vector<int> heights(n, 0);
  std::vector<unsigned char> mask(1, 0);
  int height = 0;
  auto fail = [&](int defect) { report->defect = defect; };
  for (int at = 0; at < x->len;) {
    const agent_op_info *op = op_info(x->buf[std::size_t(at)]);
    if (op == nullptr)
      return fail(AX_BAD_INSTRUCTION);
    if (at + 1 + op->op_size > x->len)
      return fail(AX_INCOMPLETE_INSTRUCTION);
    std::size_t here = std::size_t(at);
    if (targeted[here] && heights[here] != height)
      return fail(AX_HEIGHT_MISMATCH);
    started[here] = 1;
    heights[here] = height;
    // The minimum is taken between popping and pushing, so underflow shows up: add at height 1
    // dips to -1 before returning to 0.
    height -= op->consumed;
    report->bottom_height = std::min(report->bottom_height, height);
    height += op->produced;
    report->top_height = std::max(report->top_height, height);
    report->widest_fetch = std::max(report->widest_fetch, op->data_size);
    unsigned char code = x->buf[here];
    if (code == aop_if_goto || code == aop_goto) {
      int target = int(read_const(x, at + 1, 2));
      if (target >= x->len)
        return fail(AX_BAD_JUMP);
      std::size_t t = std::size_t(target);
      // A jump back to an instruction already seen must arrive with the
      // height that instruction started with.
      if (!targeted[t] && started[t] && heights[t] != height)
        return fail(AX_HEIGHT_MISMATCH);
      // The first jump to an offset fixes the height expected there; later jumps, and the walk on
      // arriving, must match it.
      if (!targeted[t]) {
        targeted[t] = 1;
        heights[t] = height;
      } else if (heights[t] != height) {
        return fail(AX_HEIGHT_MISMATCH);
      }
    }
    int next = at + 1 + op->op_size;
    if (code == aop_goto && next < x->len) {
      // Code after an unconditional jump is reached only by another jump.
      if (!targeted[std::size_t(next)])
        return fail(AX_HOLE);
      // Control does not fall through a goto, so the height comes from the earlier jump that
      // targeted this offset.
      height = heights[std::size_t(next)];
    }
    if (code == aop_reg) {
      int regnum = int(read_const(x, at + 1, 2));
      std::size_t byte = std::size_t(regnum / 8);
      if (byte >= mask.size())
        mask.resize(byte + 1, 0);
      // One bit per register, lowest first: register 10 sets bit 2 of byte 1.
      mask[byte] |= static_cast<unsigned char>(1 << (regnum % 8));
    }
    at = next;
  }
  // Jumps into the middle of an instruction can only be detected once all starts are known. With a
  // const16 at offset 4, a target of 5 is never marked as started.
  for (std::size_t i = 0; i < n; i++)
    if (targeted[i] && !started[i])
      return fail(AX_BAD_JUMP);
  report->end_height = height;
  // The length is read before the move, which gives away the vector's contents.
  report->register_mask_length = int(mask.size());
  report->register_mask = std::move(mask);
}
