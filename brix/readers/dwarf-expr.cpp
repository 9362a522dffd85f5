// The DWARF expression machine: a stack of address-sized numbers driven by
// the bytes of a location expression, with callbacks for registers, memory,
// the frame base and thread-local storage.  Numbers are kept to the
// architecture's address width; arithmetic wraps as the target's would.
#include <cstdlib>
#include <cstring>

#include "brix/intl.h"
#include "brix/readers/dwarf2.h"
#include "brix/reporting.h"
#include "brix/modules.h"

namespace {

// How deeply a frame base may use DW_OP_fbreg itself: one level is normal,
// a handful is generous, more is a loop.
constexpr int MAX_FRAME_BASE_DEPTH = 8;

// The width is read from current_brixarch on each call, so masking and operand sizes follow
// whichever architecture is current. Accepting only 2, 4 or 8 bytes is also what lets callers use
// fixed 8-byte buffers.
int address_bytes() {
  int bits = brixarch_addr_bit(current_brixarch);
  if (bits != 16 && bits != 32 && bits != 64)
    report_internal_error(__FILE_NAME__, __LINE__, "Unsupported address size.\n");
  return bits / 8;
}

// The 8-byte case is split off because shifting a 64-bit value by 64 is undefined in C++. For 4
// bytes the result is (1 << 32) - 1, which is 0xffffffff.
jorb_vma address_mask() {
  int bytes = address_bytes();
  return jorb_vma(bytes >= 8 ? ~std::uint64_t(0) : (std::uint64_t(1) << (bytes * 8)) - 1);
}

// Reinterprets an address-wide number as two's complement by copying its top bit into all the
// higher bits. With 32-bit addresses 0xfffffffc becomes -4, while 0x7fffffff stays positive.
std::int64_t as_signed(jorb_vma v) {
  int bits = address_bytes() * 8;
  std::uint64_t x = std::uint64_t(v);
  if (bits >= 64)
    return std::int64_t(x);
  std::uint64_t mask = (std::uint64_t(1) << bits) - 1;
  std::uint64_t sign = std::uint64_t(1) << (bits - 1);
  x &= mask;
  return (x & sign) ? std::int64_t(x | ~mask) : std::int64_t(x);
}

// Assembles bytes in the target's order, independent of the host's, and zero-extends the result.
// The bytes 12 34 give 0x1234 on a big-endian target and 0x3412 on a little-endian one. At most 8
// bytes fit; with more, the earliest ones folded in would be shifted out.
std::uint64_t unsigned_from_bytes(const unsigned char *bytes, int length) {
  std::uint64_t v = 0;
  bool big = brixarch_byte_order(current_brixarch) != BYTE_ORDER_LITTLE;
  if (big) {
    for (int i = 0; i < length; i++)
      v = (v << 8) | bytes[i];
  } else {
    for (int i = length; i-- > 0;)
      v = (v << 8) | bytes[i];
  }
  return v;
}

[[noreturn]] void corrupted(const char *what) {
  report_error(_("%s: Corrupted DWARF expression."), what);
}

// Reads an n-byte operand and moves the caller's pointer past it. The check compares the bytes
// remaining with n before anything is read, so p moves only on success.
std::uint64_t fixed(const unsigned char *&p, const unsigned char *end, int n) {
  if (end - p < n)
    report_error(_("DWARF expression operand runs past its end."));
  std::uint64_t v = unsigned_from_bytes(p, n);
  p += n;
  return v;
}

std::int64_t fixed_signed(const unsigned char *&p, const unsigned char *end, int n) {
  std::uint64_t v = fixed(p, end, n);
  // Sign extension is needed only below 8 bytes, and the n < 8 test also keeps the shift under 64.
  // The single byte 0x80 has bit 7 set, so the bits from 8 up are filled and the result is -128.
  if (n < 8 && (v >> (n * 8 - 1)) & 1)
    v |= ~std::uint64_t(0) << (n * 8);
  return std::int64_t(v);
}

// Declared early because dwarf_expr_execute calls it before its definition further down.
void execute(dwarf_eval_context *ctx, const unsigned char *op_ptr, const unsigned char *op_end);

}  // namespace

// Decodes seven payload bits per byte, lowest group first, until a byte without the 0x80 flag. The
// bytes 80 01 give 0 + (1 << 7) = 128. The return value is the position after the number, which
// the caller must carry on from.
const unsigned char *read_uleb128(const unsigned char *p, const unsigned char *end,
                                  std::uint64_t *value) {
  std::uint64_t result = 0;
  unsigned shift = 0;
  for (;;) {
    if (p >= end)
      corrupted("read_uleb128");
    unsigned byte = *p++;
    // Groups beyond bit 63 are still consumed, so the pointer ends up in the right place, but
    // their bits are dropped because a shift of 64 or more is undefined.
    if (shift < 64)
      result |= std::uint64_t(byte & 0x7f) << shift;
    shift += 7;
    if (!(byte & 0x80))
      break;
  }
  *value = result;
  return p;
}

const unsigned char *read_sleb128(const unsigned char *p, const unsigned char *end,
                                  std::int64_t *value) {
  std::uint64_t result = 0;
  unsigned shift = 0;
  unsigned byte;
  for (;;) {
    if (p >= end)
      corrupted("read_sleb128");
    byte = *p++;
    if (shift < 64)
      result |= std::uint64_t(byte & 0x7f) << shift;
    shift += 7;
    if (!(byte & 0x80))
      break;
  }
  // Bit 0x40 of the last byte is the sign, and it is spread over the bits not yet filled. For the
  // bytes 80 7f the payload is 0x3f80 with shift 14; filling from bit 14 up gives -128. Once shift
  // reaches 64 there is nothing left to fill.
  if (shift < 64 && (byte & 0x40))
    result |= ~std::uint64_t(0) << shift;
  *value = std::int64_t(result);
  return p;
}

// Unlike fixed, this leaves p alone and reports the size through bytes_read, so the caller has to
// advance by that amount.
jorb_vma dwarf2_read_address(const unsigned char *p, const unsigned char *end, int *bytes_read) {
  int n = address_bytes();
  if (end - p < n)
    report_error(_("DWARF expression operand runs past its end."));
  *bytes_read = n;
  return jorb_vma(unsigned_from_bytes(p, n));
}

// Zeroed memory gives an empty stack, in_reg clear and recursion depth 0. The callbacks and baton
// are not set here, so the caller must fill them in before running an expression that uses them.
// Release the context with dwarf_eval_context_delete.
dwarf_eval_context *dwarf_eval_context_new() {
  auto *ctx = static_cast<dwarf_eval_context *>(std::calloc(1, sizeof(dwarf_eval_context)));
  if (ctx == nullptr)
    report_error(_("virtual memory exhausted"));
  // This must match the element count allocated on the next line, since the push relies on it to
  // decide when to grow.
  ctx->stack_allocated = 10;
  ctx->stack = static_cast<jorb_vma *>(std::calloc(10, sizeof(jorb_vma)));
  if (ctx->stack == nullptr)
    report_error(_("virtual memory exhausted"));
  return ctx;
}

// Accepts null. It frees the stack and the context but leaves whatever baton refers to alone.
void dwarf_eval_context_delete(dwarf_eval_context *ctx) {
  if (ctx == nullptr)
    return;
  std::free(ctx->stack);
  std::free(ctx);
}

void dwarf_expr_stack_push(dwarf_eval_context *ctx, jorb_vma value) {
  if (ctx->stack_len >= ctx->stack_allocated) {
    // Growth leaves room for the new value and ten more: a full stack of 10 goes to 21. The
    // context's pointer is replaced only after realloc succeeds, since the block may move.
    int size = ctx->stack_len + 1 + 10;
    auto *grown = static_cast<jorb_vma *>(std::realloc(ctx->stack, std::size_t(size) * sizeof(jorb_vma)));
    if (grown == nullptr)
      report_error(_("virtual memory exhausted"));
    ctx->stack = grown;
    ctx->stack_allocated = size;
  }
  // Masking here keeps each stored value within the address width, which is why the operators may
  // hand over results with stray high bits. With 32-bit addresses, 0 - 1 is stored as 0xffffffff.
  ctx->stack[ctx->stack_len++] = value & address_mask();
}

void dwarf_expr_stack_pop(dwarf_eval_context *ctx) {
  if (ctx->stack_len <= 0)
    report_error(_("dwarf expression stack underflow"));
  ctx->stack_len--;
}

// Position 0 is the top. With three values on the stack, n = 2 reads stack[0] and n = 3 is an
// error. Nothing is removed.
jorb_vma dwarf_expr_stack_peek(dwarf_eval_context *ctx, int n) {
  if (n < 0 || ctx->stack_len <= n)
    report_error(_("Asked for position %d of stack, stack only has %d elements on it\n"), n,
                 ctx->stack_len);
  return ctx->stack[ctx->stack_len - 1 - n];
}

// Only in_reg is reset; the stack is kept, so values pushed beforehand serve as inputs and the
// result is left on top. If in_reg is set afterwards, that top value is a register number and not
// an address.
void dwarf_expr_execute(dwarf_eval_context *ctx, const unsigned char *start, std::size_t length) {
  ctx->in_reg = 0;
  execute(ctx, start, start + length);
}

namespace {

// Operands are cut to the address width first, but some results, such as those of minus and mul,
// may exceed it and rely on the push to be masked. Comparisons yield 1 or 0.
jorb_vma binary_op(unsigned op, jorb_vma first, jorb_vma second) {
  jorb_vma mask = address_mask();
  first &= mask;
  second &= mask;
  switch (op) {
    case DW_OP_and:
      return first & second;
    case DW_OP_div:
      if (second == 0)
        report_error(_("Division by zero"));
      return first / second;
    case DW_OP_minus:
      return first - second;
    case DW_OP_mod:
      if (second == 0)
        report_error(_("Division by zero"));
      return first % second;
    case DW_OP_mul:
      return first * second;
    case DW_OP_or:
      return first | second;
    case DW_OP_plus:
      return first + second;
    case DW_OP_shl:
      // C++ leaves shifts by 64 or more undefined, so such counts give 0 explicitly.
      return second >= 64 ? 0 : jorb_vma((std::uint64_t(first) << second) & mask);
    case DW_OP_shr:
      return second >= 64 ? 0 : jorb_vma(std::uint64_t(first) >> second);
    case DW_OP_shra: {
      // The operand is sign-extended to 64 bits first, so the sign bits shift in even for narrow
      // addresses. With 32 bits, 0x80000000 shifted by 4 gives 0xf8000000 after masking. Large
      // counts leave just the sign: all ones or 0.
      std::int64_t s = as_signed(first);
      return jorb_vma(std::uint64_t(second >= 63 ? (s < 0 ? -1 : 0) : s >> second) & mask);
    }
    case DW_OP_xor:
      return first ^ second;
    case DW_OP_eq:
      return first == second;
    case DW_OP_ge:
      return first >= second;
    case DW_OP_gt:
      return first > second;
    case DW_OP_le:
      return first <= second;
    case DW_OP_lt:
      return first < second;
    case DW_OP_ne:
      return first != second;
    default:
      // Reached only if the case list in execute passes an operator that this switch lacks.
      report_internal_error(__FILE_NAME__, __LINE__, "Can't be reached.");
  }
}

// Each pass handles one opcode. Those that produce a value leave it in result and fall through to
// the single push at the bottom; drop, rot, skip, bra and nop use continue to bypass that push.
void execute(dwarf_eval_context *ctx, const unsigned char *op_ptr, const unsigned char *op_end) {
  const unsigned char *const op_start = op_ptr;
  while (op_ptr < op_end) {
    unsigned op = *op_ptr++;
    jorb_vma result;
    std::uint64_t uoffset;
    std::int64_t offset;

    if (op >= DW_OP_lit0 && op <= DW_OP_lit31) {
      result = op - DW_OP_lit0;
    } else if (op >= DW_OP_reg0 && op <= DW_OP_reg31) {
      if (op_ptr != op_end && *op_ptr != DW_OP_piece)
        report_error(_("DWARF-2 expression error: DW_OP_reg operations must be used either alone "
                       "or in conjuction with DW_OP_piece."));
      result = op - DW_OP_reg0;
      // What gets pushed is the register's number, not its contents; this flag is how the consumer
      // tells the two apart.
      ctx->in_reg = 1;
    } else if (op >= DW_OP_breg0 && op <= DW_OP_breg31) {
      op_ptr = read_sleb128(op_ptr, op_end, &offset);
      // The offset may be negative; adding it as an unsigned number wraps correctly. A register
      // holding 0x1000 with offset -16 gives 0xff0.
      result = ctx->read_reg(ctx->baton, int(op - DW_OP_breg0)) + jorb_vma(offset);
    } else {
      switch (op) {
        case DW_OP_addr: {
          int bytes;
          result = dwarf2_read_address(op_ptr, op_end, &bytes);
          op_ptr += bytes;
          break;
        }
        case DW_OP_const1u:
          // The u forms zero-extend and the s forms sign-extend: the byte 0xff is 255 here, but
          // all ones at address width under DW_OP_const1s.
          result = fixed(op_ptr, op_end, 1);
          break;
        case DW_OP_const1s:
          result = jorb_vma(fixed_signed(op_ptr, op_end, 1));
          break;
        case DW_OP_const2u:
          result = fixed(op_ptr, op_end, 2);
          break;
        case DW_OP_const2s:
          result = jorb_vma(fixed_signed(op_ptr, op_end, 2));
          break;
        case DW_OP_const4u:
          result = fixed(op_ptr, op_end, 4);
          break;
        case DW_OP_const4s:
          result = jorb_vma(fixed_signed(op_ptr, op_end, 4));
          break;
        case DW_OP_const8u:
          result = fixed(op_ptr, op_end, 8);
          break;
        case DW_OP_const8s:
          result = jorb_vma(fixed_signed(op_ptr, op_end, 8));
          break;
        case DW_OP_constu:
          op_ptr = read_uleb128(op_ptr, op_end, &uoffset);
          result = uoffset;
          break;
        case DW_OP_consts:
          op_ptr = read_sleb128(op_ptr, op_end, &offset);
          result = jorb_vma(offset);
          break;
        case DW_OP_regx:
          op_ptr = read_uleb128(op_ptr, op_end, &uoffset);
          if (op_ptr != op_end && *op_ptr != DW_OP_piece)
            report_error(_("DWARF-2 expression error: DW_OP_reg operations must be used either "
                           "alone or in conjuction with DW_OP_piece."));
          result = uoffset;
          ctx->in_reg = 1;
          break;
        case DW_OP_bregx:
          op_ptr = read_uleb128(op_ptr, op_end, &uoffset);
          op_ptr = read_sleb128(op_ptr, op_end, &offset);
          result = ctx->read_reg(ctx->baton, int(uoffset)) + jorb_vma(offset);
          break;
        case DW_OP_fbreg: {
          op_ptr = read_sleb128(op_ptr, op_end, &offset);
          if (ctx->recursion_depth >= MAX_FRAME_BASE_DEPTH)
            report_error(_("DWARF expression error: frame base uses DW_OP_fbreg too deeply."));
          const unsigned char *base_start = nullptr;
          std::size_t base_length = 0;
          ctx->get_frame_base(ctx->baton, &base_start, &base_length);
          // The frame base expression runs on this same stack, so the current depth is noted to
          // discard what it leaves behind.
          int before = ctx->stack_len;
          ctx->recursion_depth++;
          execute(ctx, base_start, base_start + base_length);
          ctx->recursion_depth--;
          // Fetched before the stack is cut back below, while the nested result is still on it.
          jorb_vma base = dwarf_expr_stack_peek(ctx, 0);
          if (ctx->in_reg) {
            base = ctx->read_reg(ctx->baton, int(base));
          } else {
            unsigned char buffer[8];
            int n = address_bytes();
            ctx->read_mem(ctx->baton, buffer, base, std::size_t(n));
            base = jorb_vma(unsigned_from_bytes(buffer, n));
          }
          // Drops everything the nested run added. With two values before and three after, the
          // length returns to 2, and the final push then adds only the fbreg result.
          if (ctx->stack_len > before)
            ctx->stack_len = before;
          // A frame base such as a lone DW_OP_reg sets the flag in the shared context. Left set,
          // it would make the computed address look like a register number.
          ctx->in_reg = 0;
          result = base + jorb_vma(offset);
          break;
        }
        case DW_OP_dup:
          result = dwarf_expr_stack_peek(ctx, 0);
          break;
        case DW_OP_drop:
          dwarf_expr_stack_pop(ctx);
          continue;
        case DW_OP_pick: {
          if (op_ptr >= op_end)
            report_error(_("DWARF expression operand runs past its end."));
          int index = *op_ptr++;
          // Index 0 acts like DW_OP_dup and index 1 like DW_OP_over.
          result = dwarf_expr_stack_peek(ctx, index);
          break;
        }
        case DW_OP_over:
          result = dwarf_expr_stack_peek(ctx, 1);
          break;
        case DW_OP_rot: {
          if (ctx->stack_len < 3)
            report_error(_("Not enough elements for DW_OP_rot. Need 3, have %d\n"), ctx->stack_len);
          // s points one past the top, so s[-1] is the top. The old top moves to third place and
          // the other two move up: 1 2 3, with 3 on top, becomes 3 1 2.
          jorb_vma *s = ctx->stack + ctx->stack_len;
          jorb_vma t = s[-1];
          s[-1] = s[-2];
          s[-2] = s[-3];
          s[-3] = t;
          continue;
        }
        case DW_OP_deref:
        case DW_OP_deref_size:
        case DW_OP_abs:
        case DW_OP_neg:
        case DW_OP_not:
        case DW_OP_plus_uconst: {
          // All of these replace the top value: it is taken off here and the new one is pushed at
          // the end, so the depth does not change.
          result = dwarf_expr_stack_peek(ctx, 0);
          dwarf_expr_stack_pop(ctx);
          switch (op) {
            case DW_OP_deref: {
              unsigned char buffer[8];
              int n = address_bytes();
              ctx->read_mem(ctx->baton, buffer, result, std::size_t(n));
              result = jorb_vma(unsigned_from_bytes(buffer, n));
              break;
            }
            case DW_OP_deref_size: {
              if (op_ptr >= op_end)
                report_error(_("DWARF expression operand runs past its end."));
              int n = *op_ptr++;
              // More bytes than an address holds cannot be pushed.
              if (n < 1 || n > address_bytes())
                report_error(_("DWARF expression error: DW_OP_deref_size of %d bytes."), n);
              unsigned char buffer[8];
              ctx->read_mem(ctx->baton, buffer, result, std::size_t(n));
              // A read narrower than an address is zero-extended.
              result = jorb_vma(unsigned_from_bytes(buffer, n));
              break;
            }
            case DW_OP_abs: {
              // Stack values are unsigned, so the sign has to be recovered at address width. With
              // 32-bit addresses 0xfffffffc counts as -4 and becomes 4 once the push masks it.
              std::int64_t s = as_signed(result);
              if (s < 0)
                result = jorb_vma(0) - result;
              break;
            }
            case DW_OP_neg:
              result = jorb_vma(0) - result;
              break;
            case DW_OP_not:
              result = ~result;
              break;
            case DW_OP_plus_uconst:
              op_ptr = read_uleb128(op_ptr, op_end, &uoffset);
              result += uoffset;
              break;
            default:
              break;
          }
          break;
        }
        case DW_OP_and:
        case DW_OP_div:
        case DW_OP_minus:
        case DW_OP_mod:
        case DW_OP_mul:
        case DW_OP_or:
        case DW_OP_plus:
        case DW_OP_shl:
        case DW_OP_shr:
        case DW_OP_shra:
        case DW_OP_xor:
        case DW_OP_le:
        case DW_OP_ge:
        case DW_OP_eq:
        case DW_OP_lt:
        case DW_OP_gt:
        case DW_OP_ne: {
          // The top of the stack is the right-hand operand: pushing 10, then 3, then DW_OP_minus
          // gives 7.
          jorb_vma second = dwarf_expr_stack_peek(ctx, 0);
          dwarf_expr_stack_pop(ctx);
          jorb_vma first = dwarf_expr_stack_peek(ctx, 0);
          dwarf_expr_stack_pop(ctx);
          result = binary_op(op, first, second);
          break;
        }
        case DW_OP_GNU_push_tls_address: {
          jorb_vma tls_offset = dwarf_expr_stack_peek(ctx, 0);
          dwarf_expr_stack_pop(ctx);
          result = ctx->get_tls_address(ctx->baton, tls_offset);
          break;
        }
        case DW_OP_skip:
        case DW_OP_bra: {
          // Reading the operand first leaves op_ptr just after it, and the offset counts from
          // there. For a skip at byte 0, op_ptr is at 3, so -3 returns to the start and -4 is
          // refused.
          std::int64_t target = fixed_signed(op_ptr, op_end, 2);
          bool taken = true;
          if (op == DW_OP_bra) {
            // The condition is popped whether or not the branch is taken, so both paths continue
            // with the same stack depth.
            jorb_vma top = dwarf_expr_stack_peek(ctx, 0);
            dwarf_expr_stack_pop(ctx);
            taken = top != 0;
          }
          if (taken) {
            // A branch back before the expression's start is refused.
            if (target < 0 && -target > op_ptr - op_start)
              report_error(_("DWARF expression error: branch before the start of the expression."));
            op_ptr += target;
          }
          continue;
        }
        case DW_OP_nop:
          continue;
        default:
          report_error(_("Unhandled dwarf expression opcode"));
      }
    }
    dwarf_expr_stack_push(ctx, result);
  }
}

}  // namespace
