// The m68k family's architecture vector: data sizes and formats, registers
// with their names and types, the breakpoint instruction, return values,
// calls made by the debugger, prologue analysis and the frame unwinders
// that find a caller's registers from the frame pointer.
#include <algorithm>
#include <cstring>
#include <vector>

#include "brix/arch/arch.h"
#include "brix/infrun/infrun.h"
#include "brix/reporting.h"
#include "brix/modules.h"
#include "brix/values/values.h"
#include "opcodes/m68k.h"

namespace {

// Where a signal trampoline saved the registers: the signal context and a
// table of 29 register offsets in it, -1 for a register not saved.
struct signal_context {
  jorb_vma address;
  const int *offsets;
};
using signal_context_locator_fn = signal_context (*)(frame_node *frame);

struct m68k_arch_data {
  int longjmp_pc_index;
  int longjmp_slot_size;
  signal_context_locator_fn signal_context_locator;
  int small_structs_in_regs;
};

enum : int {
  M68K_D0_REGNUM = 0,
  M68K_D1_REGNUM = 1,
  M68K_D2_REGNUM = 2,
  M68K_A1_REGNUM = 9,
  M68K_NUM_REGS = 29,
  M68K_FP_REGNUM = 14,
  M68K_SP_REGNUM = 15,
  M68K_PS_REGNUM = 16,
  M68K_PC_REGNUM = 17,
  M68K_FP0_REGNUM = 18,
  M68K_FPC_REGNUM = 26,
  M68K_FPS_REGNUM = 27,
  M68K_FPI_REGNUM = 28,
};

const char *const register_names[] = {
    "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "a0", "a1", "a2",
    "a3", "a4", "a5", "fp", "sp", "ps", "pc", "fp0", "fp1", "fp2", "fp3",
    "fp4", "fp5", "fp6", "fp7", "fpcontrol", "fpstatus", "fpiaddr", "fpcode", "fpflags",
};

const char *m68k_register_name(int regnum) {
  // Numbers come from debugging information too: a negative one is as
  // wrong as one past the table.
  if (regnum < 0 || regnum >= int(std::size(register_names)))
    report_internal_error(__FILE_NAME__, __LINE__, "m68k_register_name: illegal register number %d",
                          regnum);
  return register_names[regnum];
}

type_node *m68k_register_type(brixarch *, int regnum) {
  if (regnum >= M68K_FP0_REGNUM && regnum < M68K_FP0_REGNUM + 8)
    return builtin_type_m68881_ext;
  if (regnum == M68K_FPI_REGNUM || regnum == M68K_PC_REGNUM)
    return builtin_type_void_func_ptr;
  if (regnum == M68K_FPC_REGNUM || regnum == M68K_FPS_REGNUM || regnum == M68K_PS_REGNUM)
    return builtin_type_int32;
  if (regnum >= 8 && regnum <= M68K_SP_REGNUM)
    return builtin_type_void_data_ptr;
  return builtin_type_int32;
}

// All 29 registers (18 of 4 bytes, 8 of 12, 3 of 4) or the integer ones.
int m68k_register_bytes_ok(long bytes) { return bytes == 180 || bytes == 72; }

const unsigned char *m68k_breakpoint_bytes(jorb_vma *, int *length) {
  static const unsigned char trap15[] = {0x4e, 0x4f};
  *length = 2;
  return trap15;
}

int m68k_struct_in_memory(int, type_node *type) {
  brixarch *a = current_brixarch;
  auto *tdep = static_cast<m68k_arch_data *>(brixarch_tdep(a));
  return struct_return_by_size(tdep->small_structs_in_regs ? 1 : 0, type);
}

m68k_arch_data *tdep_of(brixarch *arch) { return static_cast<m68k_arch_data *>(brixarch_tdep(arch)); }

// --- Return values ---------------------------------------------------------------

// A structure of exactly one field is returned as that field.
type_node *return_type_of(type_node *type) {
  type = type_resolve_typedef(type);
  while (type_code_of(type) == TYPE_CODE_STRUCT && type->core->nfields == 1)
    type = type_resolve_typedef(type->core->fields[0].type);
  return type;
}

// Values of up to 12 bytes come back in d0, d1 and d2, the last bytes in
// the last register used; a value of N bytes fills the low-order N mod 4
// bytes of the first one (a whole register when that is 0).
void m68k_return_value_read(type_node *type, regcache *cache, void *buffer) {
  int length = int(return_type_of(type)->length);
  auto *out = static_cast<unsigned char *>(buffer);
  if (length > 12)
    report_internal_error(__FILE_NAME__, __LINE__, "Cannot extract return value of %d bytes long.",
                          length);
  unsigned char reg[4];
  int registers = (length + 3) / 4;
  int first = length - 4 * (registers - 1);
  for (int r = 0; r < registers; r++) {
    regcache_raw_read(cache, M68K_D0_REGNUM + r, reg);
    if (r == 0) {
      std::memcpy(out, reg + 4 - first, std::size_t(first));
      out += first;
    } else {
      std::memcpy(out, reg, 4);
      out += 4;
    }
  }
}

void m68k_return_value_write(type_node *type, regcache *cache, const void *buffer) {
  int length = int(return_type_of(type)->length);
  const auto *in = static_cast<const unsigned char *>(buffer);
  if (length > 12)
    report_internal_error(__FILE_NAME__, __LINE__, "Cannot store return value of %d bytes long.",
                          length);
  int registers = (length + 3) / 4;
  int first = length - 4 * (registers - 1);
  for (int r = 0; r < registers; r++) {
    if (r == 0) {
      regcache_raw_write_part(cache, M68K_D0_REGNUM, 4 - first, first, in);
      in += first;
    } else {
      regcache_raw_write(cache, M68K_D0_REGNUM + r, in);
      in += 4;
    }
  }
}

jorb_vma m68k_struct_result_address(regcache *cache) {
  std::uint64_t address;
  regcache_cooked_read_unsigned(cache, M68K_D0_REGNUM, &address);
  return jorb_vma(address);
}

// --- Calls made by the debugger ----------------------------------------------------

namespace {

bool made_by_clang(jorb_vma function) {
  symtab *s = symtab_at_pc(function);
  return s != nullptr && s->producer != nullptr &&
         std::strstr(s->producer, "clang version") != nullptr;
}

bool is_aggregate(type_node *type) {
  int code = type_code_of(type);
  return code == TYPE_CODE_STRUCT || code == TYPE_CODE_UNION || code == TYPE_CODE_ARRAY ||
         code == TYPE_CODE_COMPLEX;
}

// The alignment clang gives TYPE: a scalar's length up to 8, a record's
// widest member's.  A record with a member off that member's own
// alignment is packed and aligned to 1.  DEPTH bounds the walk, since
// damaged debugging data can make a type contain itself.
unsigned clang_alignment(type_node *type, int depth = 0) {
  type = type_resolve_typedef(type);
  if (depth > 32)
    return 1;
  int code = type_code_of(type);
  if (code == TYPE_CODE_ARRAY || (code == TYPE_CODE_COMPLEX && type_target_of(type) != nullptr))
    return clang_alignment(type_target_of(type), depth + 1);
  if (code != TYPE_CODE_STRUCT && code != TYPE_CODE_UNION) {
    unsigned length = code == TYPE_CODE_COMPLEX ? type->length / 2 : type->length;
    return length >= 8 ? 8 : length >= 4 ? 4 : length >= 2 ? 2 : 1;
  }
  unsigned alignment = 1;
  for (int i = 0; i < type->core->nfields; i++) {
    const type_field_entry &f = type->core->fields[i];
    if (f.static_kind != FIELD_NOT_STATIC || f.type == nullptr)
      continue;
    unsigned a = clang_alignment(f.type, depth + 1);
    if (f.bitsize == 0 && f.loc.bitpos % (8 * std::int64_t(a)) != 0)
      return 1;
    if (a > alignment)
      alignment = a;
  }
  return type->length % alignment == 0 ? alignment : 1;
}

}  // namespace

// The arguments go in 4-byte slots from the stack pointer up, a scalar in
// the low-order bytes of its slot, a structure of more than 4 bytes from
// the slot's start.  clang's code reads them otherwise: its structures
// always start their slot, of at least 4 bytes, which begins at the
// structure's alignment (when that exceeds 4) from the argument area's
// start; and it takes the address of a structure result as a hidden first
// argument on the stack, which the callee pops, rather than in a1.  A call
// laid out the standard way would have that code read shifted arguments
// and store its result through one.  A class that its type says is passed
// by reference (one that may not be copied byte for byte) clang's code
// takes as the address of a copy: the copy goes on the stack above the
// argument area, its address in the argument's slot.
jorb_vma m68k_push_call_frame(brixarch *, jorb_vma function, regcache *cache, jorb_vma bp_addr,
                              int nargs, value_record **args, jorb_vma sp, int struct_return,
                              jorb_vma struct_addr) {
  const bool clang = made_by_clang(function);
  const bool address_on_stack = struct_return && clang;
  std::vector<jorb_vma> places(std::size_t(nargs > 0 ? nargs : 0));
  std::vector<value_record *> passed(args, args + (nargs > 0 ? nargs : 0));
  for (int i = nargs - 1; clang && i >= 0; i--) {
    type_node *type = type_resolve_typedef(args[i]->type);
    if (type_code_of(type) != TYPE_CODE_STRUCT || !(type_flags_of(type) & TYPE_FLAG_PASSED_BY_REFERENCE))
      continue;
    jorb_vma alignment = std::max<jorb_vma>(4, clang_alignment(type));
    sp = (sp - type->length) & ~(alignment - 1);
    if (args[i]->lazy)
      value_fetch_contents(args[i]);
    memory_write_or_error(sp, args[i]->contents + args[i]->inner_offset, int(type->length));
    passed[std::size_t(i)] = value_from_address(type_pointer_to(type), sp);
  }
  args = passed.data();
  jorb_vma area = address_on_stack ? 4 : 0;
  for (int i = 0; i < nargs; i++) {
    type_node *type = type_resolve_typedef(args[i]->type);
    jorb_vma length = type->length;
    jorb_vma slot = (length + 3) & ~jorb_vma(3);
    if (clang && is_aggregate(type)) {
      // Even an empty structure takes a slot.
      slot = std::max<jorb_vma>(slot, 4);
      jorb_vma alignment = std::max<jorb_vma>(4, clang_alignment(type));
      area = (area + alignment - 1) & ~(alignment - 1);
      places[std::size_t(i)] = area;
    } else {
      places[std::size_t(i)] = area + (is_aggregate(type) && length > 4 ? 0 : slot - length);
    }
    area += slot;
  }
  sp -= area;
  for (int i = 0; i < nargs; i++) {
    value_record *arg = args[i];
    if (arg->lazy)
      value_fetch_contents(arg);
    int length = int(type_resolve_typedef(arg->type)->length);
    memory_write_or_error(sp + places[std::size_t(i)], arg->contents + arg->inner_offset, length);
  }
  unsigned char word[4];
  if (struct_return) {
    unsigned_to_bytes(word, 4, struct_addr);
    if (address_on_stack)
      memory_write_or_error(sp, word, 4);
    else
      regcache_cooked_write(cache, M68K_A1_REGNUM, word);
  }
  sp -= 4;
  unsigned_to_bytes(word, 4, bp_addr);
  memory_write_or_error(sp, word, 4);
  unsigned_to_bytes(word, 4, sp);
  regcache_cooked_write(cache, M68K_SP_REGNUM, word);
  regcache_cooked_write(cache, M68K_FP_REGNUM, word);
  return sp + 8;
}

frame_id m68k_call_frame_id(brixarch *, frame_node *frame) {
  unsigned char buf[4];
  frame_caller_register(frame, M68K_FP_REGNUM, buf);
  jorb_vma fp = jorb_vma(bytes_to_unsigned(buf, 4));
  return frame_id_make(fp + 8, frame_pc_unwind(frame));
}

jorb_vma m68k_caller_pc(brixarch *, frame_node *next_frame) {
  unsigned char buf[4];
  frame_caller_register(next_frame, M68K_PC_REGNUM, buf);
  return brixarch_pointer_to_address(current_brixarch, builtin_type_void_func_ptr, buf);
}

// A pointer argument of a function FRAME has just entered: the arguments
// lie above the return address the call pushed.
jorb_vma m68k_pointer_argument(frame_node *frame, int argi, type_node *) {
  unsigned char buf[4];
  frame_read_register(frame, M68K_SP_REGNUM, buf);
  jorb_vma sp = brixarch_pointer_to_address(current_brixarch, builtin_type_void_func_ptr, buf);
  return jorb_vma(frame_memory_read_unsigned(frame, jorb_vma(sp + 4 + 4 * jorb_vma(argi)), 4));
}

// --- Prologue analysis ---------------------------------------------------------------

struct m68k_frame_record {
  jorb_vma frame_base;
  int base_from_sp;
  jorb_vma func_start;
  jorb_vma save_addr[M68K_NUM_REGS];
  jorb_vma caller_sp;
  int local_size;
};

constexpr jorb_vma NOT_SAVED = jorb_vma(-1);

void frame_record_init(m68k_frame_record *r) {
  r->frame_base = 0;
  r->base_from_sp = -4;
  r->func_start = 0;
  for (jorb_vma &a : r->save_addr)
    a = NOT_SAVED;
  r->caller_sp = 0;
  r->local_size = -1;
}

unsigned read16(jorb_vma pc) { return unsigned(memory_read_unsigned(pc, 2)); }
int sread16(jorb_vma pc) { return int(memory_read_signed(pc, 2)); }
int sread32(jorb_vma pc) { return int(memory_read_signed(pc, 4)); }

bool is_subq_sp(unsigned op) { return (op & 0xF1FF) == 0x514F || (op & 0xF1FF) == 0x518F; }
int subq_count(unsigned op) {
  int q = int((op >> 9) & 7);
  return q == 0 ? 8 : q;
}

// The stack allocation after a frame pointer was set up with no locals:
// adda.l #-N, suba.l #N or suba.w #N, lea (-N,%sp),%sp or subq; the
// address after it, or PC when there is none.
jorb_vma scan_allocation(jorb_vma pc, jorb_vma limit, m68k_frame_record *r) {
  if (pc >= limit)
    return pc;
  unsigned op = read16(pc);
  switch (op) {
    case 0xDFFC: r->local_size = -sread32(pc + 2); return pc + 6;
    case 0x9FFC: r->local_size = sread32(pc + 2); return pc + 6;
    case 0x9EFC: r->local_size = sread16(pc + 2); return pc + 4;
    case 0x4FEF: r->local_size = -sread16(pc + 2); return pc + 4;
    default: break;
  }
  if (is_subq_sp(op)) {
    r->local_size = subq_count(op);
    return pc + 2;
  }
  return pc;
}

jorb_vma m68k_scan_frame_setup(jorb_vma pc, jorb_vma limit, m68k_frame_record *r) {
  if (pc >= limit)
    return limit;
  unsigned op = read16(pc);
  if (op == 0x4E56) {
    r->save_addr[M68K_FP_REGNUM] = 0;
    r->base_from_sp += 4;
    r->local_size = -sread16(pc + 2);
    if (pc + 4 < limit && r->local_size == 0 && read16(pc + 4) == 0xDFFC) {
      r->local_size = -sread32(pc + 6);
      return pc + 10;
    }
    return pc + 4;
  }
  if (op == 0x480E) {
    r->save_addr[M68K_FP_REGNUM] = 0;
    r->base_from_sp += 4;
    r->local_size = -sread32(pc + 2);
    return pc + 6;
  }
  if (op == 0x4856) {
    r->save_addr[M68K_FP_REGNUM] = 0;
    r->base_from_sp += 4;
    r->local_size = 0;
    if (pc + 2 < limit && read16(pc + 2) == 0x2C4F)
      return pc + 4;
    return pc + 2;
  }
  // The frame set-up clang writes: move.l %fp,-(%sp); movea.l %sp,%fp,
  // then one stack allocation.
  if (op == 0x2F0E) {
    r->save_addr[M68K_FP_REGNUM] = 0;
    r->base_from_sp += 4;
    if (pc + 2 >= limit || read16(pc + 2) != 0x2C4F)
      return pc + 2;
    r->local_size = 0;
    return scan_allocation(pc + 4, limit, r);
  }
  if (is_subq_sp(op)) {
    r->local_size = subq_count(op);
    if (pc + 2 < limit && is_subq_sp(read16(pc + 2))) {
      r->local_size += subq_count(read16(pc + 2));
      return pc + 4;
    }
    return pc + 2;
  }
  if (op == 0xDEFC || op == 0x4FEF) {
    r->local_size = -sread16(pc + 2);
    return pc + 4;
  }
  if (op == 0xDFFC) {
    r->local_size = -sread32(pc + 2);
    return pc + 6;
  }
  return pc;
}

jorb_vma m68k_scan_register_saves(jorb_vma pc, jorb_vma limit, m68k_frame_record *r) {
  if (r->local_size < 0)
    return pc;
  jorb_vma offset = jorb_vma(-4 - r->local_size);
  while (pc < limit) {
    // The mask is read only for a save instruction: the words after the
    // prologue may be the last readable ones.
    unsigned op = read16(pc);
    if (op != 0xF227 && op != 0x48E7 && op != 0x48EE && op != 0x48D7)
      break;
    unsigned mask = read16(pc + 2);
    if (op == 0xF227) {
      if ((mask & 0xFF00) != 0xE000)
        break;
      for (int i = 0; i < 8; i++)
        if (mask & (1u << i)) {
          r->save_addr[M68K_FP0_REGNUM + i] = offset;
          offset -= 12;
        }
      pc += 4;
    } else if (op == 0x48E7) {
      for (int i = 0; i < 16; i++)
        if (mask & (1u << i)) {
          r->save_addr[15 - i] = offset;
          offset -= 4;
        }
      pc += 4;
    } else if (op == 0x48EE || op == 0x48D7) {
      // movem.l to (d16,%fp) or to (%sp), as clang saves: the registers go
      // upward from there in register order.
      jorb_vma at = op == 0x48EE ? jorb_vma(sread16(pc + 4)) : jorb_vma(-r->local_size);
      for (int i = 0; i < 16; i++)
        if (mask & (1u << i)) {
          r->save_addr[i] = at;
          at += 4;
        }
      pc += op == 0x48EE ? 6 : 4;
    } else {
      break;
    }
  }
  return pc;
}

jorb_vma m68k_scan_prologue(jorb_vma pc, jorb_vma limit, m68k_frame_record *r) {
  pc = m68k_scan_frame_setup(pc, limit, r);
  pc = m68k_scan_register_saves(pc, limit, r);
  if (pc >= limit)
    return limit;
  if (read16(pc) == 0x4BFB && read16(pc + 2) == 0x0170)
    return pc + 6;
  return pc;
}

jorb_vma m68k_prologue_end(jorb_vma start) {
  m68k_frame_record r;
  frame_record_init(&r);
  jorb_vma end = m68k_scan_prologue(start, jorb_vma(-1), &r);
  return r.local_size < 0 ? start : end;
}

int m68k_frameless_invocation(frame_node *frame) {
  if (get_frame_type(frame) == SIGTRAMP_FRAME)
    return 0;
  return frame_is_frameless_by_prologue(frame);
}

// --- Unwinders ---------------------------------------------------------------------------

jorb_vma unwound_register(frame_node *next_frame, int regnum) {
  unsigned char buf[4];
  frame_caller_register(next_frame, regnum, buf);
  return jorb_vma(bytes_to_unsigned(buf, 4));
}

// At the closing rts the frame has been torn down: its locals are gone.
int m68k_at_return(brixarch *, jorb_vma pc) {
  unsigned char op[2];
  return target_memory_read(pc, op, 2) == 0 && op[0] == 0x4E && op[1] == 0x75;
}

m68k_frame_record *m68k_frame_record_of(frame_node *next_frame, void **cache) {
  if (*cache != nullptr)
    return static_cast<m68k_frame_record *>(*cache);
  auto *r = static_cast<m68k_frame_record *>(frame_obstack_zalloc(sizeof(m68k_frame_record)));
  frame_record_init(r);
  *cache = r;
  r->frame_base = unwound_register(next_frame, M68K_FP_REGNUM);
  if (r->frame_base == 0)
    return r;
  r->save_addr[M68K_PC_REGNUM] = 4;
  r->func_start = frame_func_unwind(next_frame);
  if (r->func_start != 0) {
    jorb_vma pc = frame_pc_unwind(next_frame);
    m68k_scan_prologue(r->func_start, pc, r);
    // At the closing rts the frame is torn down already: the return address
    // is at the stack pointer and every register is the caller's again.
    if (read16(pc) == 0x4E75) {
      frame_record_init(r);
      r->frame_base = 1;
      r->save_addr[M68K_PC_REGNUM] = 4;
      r->func_start = frame_func_unwind(next_frame);
    }
  }
  if (r->local_size < 0)
    r->frame_base = unwound_register(next_frame, M68K_SP_REGNUM) + jorb_vma(r->base_from_sp);
  r->caller_sp = r->frame_base + 8;
  for (jorb_vma &a : r->save_addr)
    if (a != NOT_SAVED)
      a += r->frame_base;
  return r;
}

void m68k_normal_frame_id(frame_node *next_frame, void **cache, frame_id *id) {
  m68k_frame_record *r = m68k_frame_record_of(next_frame, cache);
  if (r->frame_base == 0)
    return;
  *id = frame_id_make(r->frame_base + 8, r->func_start);
}

void answer_from_record(m68k_frame_record *r, frame_node *next_frame, int regnum, int *optimized,
                        int *lval, jorb_vma *address, int *realnum, void *buffer) {
  if (regnum < 0)
    report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.", __func__,
                          "regnum >= 0");
  if (regnum == M68K_SP_REGNUM && r->caller_sp != 0) {
    *optimized = 0;
    *lval = REG_LVAL_NONE;
    *address = 0;
    *realnum = -1;
    if (buffer != nullptr)
      unsigned_to_bytes(buffer, 4, r->caller_sp);
    return;
  }
  if (regnum < M68K_NUM_REGS && r->save_addr[regnum] != NOT_SAVED) {
    *optimized = 0;
    *lval = REG_LVAL_MEMORY;
    *address = r->save_addr[regnum];
    *realnum = -1;
    if (buffer != nullptr)
      memory_read_or_error(*address, buffer, register_size(current_brixarch, regnum));
    return;
  }
  frame_register_unwind(next_frame, regnum, optimized, lval, address, realnum, buffer);
}

void m68k_normal_caller_register(frame_node *next_frame, void **cache, int regnum, int *optimized,
                                 int *lval, jorb_vma *address, int *realnum, void *buffer) {
  m68k_frame_record *r = m68k_frame_record_of(next_frame, cache);
  answer_from_record(r, next_frame, regnum, optimized, lval, address, realnum, buffer);
}

const frame_unwinder m68k_normal_unwinder = {NORMAL_FRAME, m68k_normal_frame_id,
                                             m68k_normal_caller_register};

const frame_unwinder *m68k_normal_sniffer(frame_node *) { return &m68k_normal_unwinder; }

m68k_frame_record *m68k_signal_record_of(frame_node *next_frame, void **cache) {
  if (*cache != nullptr)
    return static_cast<m68k_frame_record *>(*cache);
  auto *r = static_cast<m68k_frame_record *>(frame_obstack_zalloc(sizeof(m68k_frame_record)));
  frame_record_init(r);
  *cache = r;
  r->frame_base = unwound_register(next_frame, M68K_SP_REGNUM) - 4;
  signal_context_locator_fn locate = tdep_of(current_brixarch)->signal_context_locator;
  if (locate != nullptr) {
    signal_context c = locate(frame_prev_raw_of(next_frame));
    for (int i = 0; i < M68K_NUM_REGS; i++)
      if (c.offsets != nullptr && c.offsets[i] != -1)
        r->save_addr[i] = c.address + jorb_vma(c.offsets[i]);
  }
  return r;
}

void m68k_signal_frame_id(frame_node *next_frame, void **cache, frame_id *id) {
  m68k_frame_record *r = m68k_signal_record_of(next_frame, cache);
  *id = frame_id_make(r->frame_base + 8, frame_pc_unwind(next_frame));
}

void m68k_signal_caller_register(frame_node *next_frame, void **cache, int regnum, int *optimized,
                                 int *lval, jorb_vma *address, int *realnum, void *buffer) {
  m68k_frame_record *r = m68k_signal_record_of(next_frame, cache);
  answer_from_record(r, next_frame, regnum, optimized, lval, address, realnum, buffer);
}

const frame_unwinder m68k_signal_unwinder = {SIGTRAMP_FRAME, m68k_signal_frame_id,
                                             m68k_signal_caller_register};

const frame_unwinder *m68k_signal_sniffer(frame_node *next_frame) {
  if (tdep_of(current_brixarch)->signal_context_locator == nullptr)
    return nullptr;
  jorb_vma pc = frame_pc_unwind(next_frame);
  const char *name = nullptr;
  pc_partial_function_lookup(pc, &name, nullptr, nullptr);
  if (!brixarch_pc_in_sigtramp(current_brixarch, pc, name))
    return nullptr;
  return &m68k_signal_unwinder;
}

jorb_vma m68k_frame_base_of(frame_node *next_frame, void **cache) {
  return m68k_frame_record_of(next_frame, cache)->frame_base;
}

const frame_base_record m68k_frame_base_methods = {&m68k_normal_unwinder, m68k_frame_base_of,
                                                   m68k_frame_base_of, m68k_frame_base_of};

int m68k_get_longjmp_target(jorb_vma *pc) {
  m68k_arch_data *tdep = tdep_of(current_brixarch);
  if (tdep->longjmp_pc_index < 0)
    report_internal_error(__FILE_NAME__, __LINE__, "m68k_get_longjmp_target: not implemented");
  int size = brixarch_ptr_bit(current_brixarch) / 8;
  unsigned char buf[8];
  if (target_memory_read(read_sp() + 4, buf, size) != 0)
    return 0;
  jorb_vma jb = jorb_vma(bytes_to_unsigned(buf, size));
  if (target_memory_read(jb + jorb_vma(tdep->longjmp_pc_index * tdep->longjmp_slot_size), buf,
                         size) != 0)
    return 0;
  *pc = jorb_vma(bytes_to_unsigned(buf, size));
  return 1;
}

// --- Core files ---------------------------------------------------------------------

// The registers of a Linux core: the general set is d1-d7, a0-a6, d0, the
// user stack pointer, orig_d0, the status register, the pc and the format
// word, 4 bytes each; the floating-point set the eight 12-byte registers,
// then fpcontrol, fpstatus and fpiaddr.
void m68k_linux_core_registers(const unsigned char *block, std::size_t size, int which) {
  if (which == 0) {
    static const int regnum_of_slot[] = {1, 2,  3,  4,  5,  6,  7,  8,  9,  10,
                                         11, 12, 13, 14, 0, 15, -1, 16, 17, -1};
    for (std::size_t slot = 0; slot < std::size(regnum_of_slot) && 4 * slot + 4 <= size; slot++)
      if (regnum_of_slot[slot] >= 0)
        register_supply_value(regnum_of_slot[slot], block + 4 * slot);
    return;
  }
  for (int i = 0; i < 8 && std::size_t(12 * i + 12) <= size; i++)
    register_supply_value(M68K_FP0_REGNUM + i, block + 12 * i);
  for (int i = 0; i < 3 && std::size_t(96 + 4 * i + 4) <= size; i++)
    register_supply_value(M68K_FPC_REGNUM + i, block + 96 + 4 * i);
}

brixarch *m68k_vector_init(arch_lookup_info info, arch_list_node *arches) {
  if (arch_list_node *found = arch_list_find(arches, &info))
    return found->arch;
  auto *tdep = static_cast<m68k_arch_data *>(checked_calloc(1, sizeof(m68k_arch_data)));
  brixarch *a = arch_vector_new(&info, tdep);
  set_brixarch_long_double_format(a, &libtesk::floatformat_m68881_ext);
  set_brixarch_long_double_bit(a, 96);
  set_brixarch_function_start_offset(a, 0);
  set_brixarch_skip_prologue(a, m68k_prologue_end);
  set_brixarch_in_function_epilogue_p(a, m68k_at_return);
  set_brixarch_breakpoint_from_pc(a, m68k_breakpoint_bytes);
  set_brixarch_inner_than(a, address_less_than);
  set_brixarch_parm_boundary(a, 32);
  set_brixarch_believe_pcc_promotion(a, 1);
  set_brixarch_decr_pc_after_break(a, 2);
  set_brixarch_extract_return_value(a, m68k_return_value_read);
  set_brixarch_store_return_value(a, m68k_return_value_write);
  set_brixarch_extract_struct_value_address(a, m68k_struct_result_address);
  set_brixarch_use_struct_convention(a, m68k_struct_in_memory);
  set_brixarch_frameless_function_invocation(a, m68k_frameless_invocation);
  set_brixarch_frame_args_skip(a, 8);
  set_brixarch_register_type(a, m68k_register_type);
  set_brixarch_register_name(a, m68k_register_name);
  set_brixarch_register_bytes_ok(a, m68k_register_bytes_ok);
  set_brixarch_num_regs(a, M68K_NUM_REGS);
  set_brixarch_sp_regnum(a, M68K_SP_REGNUM);
  set_brixarch_pc_regnum(a, M68K_PC_REGNUM);
  set_brixarch_ps_regnum(a, M68K_PS_REGNUM);
  set_brixarch_fp0_regnum(a, M68K_FP0_REGNUM);
  set_brixarch_push_dummy_call(a, m68k_push_call_frame);
  set_brixarch_print_insn(a, m68k_disassemble_one);
  set_brixarch_unwind_dummy_id(a, m68k_call_frame_id);
  set_brixarch_unwind_pc(a, m68k_caller_pc);
  set_brixarch_fetch_pointer_argument(a, m68k_pointer_argument);
  tdep->longjmp_pc_index = -1;
  tdep->signal_context_locator = nullptr;
  tdep->small_structs_in_regs = 0;
  frame_base_default_set(a, &m68k_frame_base_methods);
  osabi_init_vector(info, a);
  if (tdep->longjmp_pc_index >= 0)
    set_brixarch_get_longjmp_target(a, m68k_get_longjmp_target);
  unwinder_append_frame_sniffer(a, m68k_signal_sniffer);
  unwinder_append_frame_sniffer(a, m68k_normal_sniffer);
  core_registers_supplier_set(a, m68k_linux_core_registers);
  return a;
}

void m68k_arch_data_dump(brixarch *, ui_file_object *) {}

}  // namespace

void m68k_arch_module_init() {
  register_brixarch_init(jorb_arch_m68k, m68k_vector_init, m68k_arch_data_dump);
}
