// Locations of DWARF 2 symbols that are computed at run time: a single
// location expression, or a location list that picks one by code address.
// They are evaluated in a frame with the expression machine, checked for
// whether they need a frame, and described for "info address".
#include <cstring>
#include <memory>

#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/readers/dwarf2.h"
#include "brix/remote/ax.h"
#include "brix/reporting.h"
#include "brix/modules.h"

// Carries a symbol's location from the moment its attribute is read to the moment the value is
// wanted. symbol_location_attach builds a baton on the object file's obstack and stores it in the
// symbol beside the matching operation table, and the loc_ entry points dispatch through that
// table. List symbols first pass through location_list_find to obtain one expression; after that
// both kinds share dwarf2_evaluate_location and dwarf2_agent_location_ref. The same expression
// machine serves real evaluation and the frame test, with a different set of callbacks installed
// for each.
struct dwarf2_expr_location {
  const unsigned char *data;
  std::size_t size;
  objfile *file;
};

// The data runs from the start of this symbol's list to the end of the section, so the size is an
// upper bound and not the length of the list. A null data pointer means that the attribute's
// offset fell outside the section, and lookups then find nothing.
struct dwarf2_list_location {
  jorb_vma base_address;
  const unsigned char *data;
  std::size_t size;
  objfile *file;
};

namespace {

const char *display_name(symbol *sym) { return symbol_display_name(&sym->ginfo); }

struct eval_baton {
  frame_node *frame;
  objfile *file;
};

// Ties the expression machine's context to a scope, so that each return path of an evaluation
// frees it. Copying is deleted because two owners would delete the same context.
struct context_owner {
  dwarf_eval_context *ctx = dwarf_eval_context_new();
  ~context_owner() { dwarf_eval_context_delete(ctx); }
  context_owner() = default;
  context_owner(const context_owner &) = delete;
  context_owner &operator=(const context_owner &) = delete;
};

// Callback that gives the expression machine a register's contents in the frame as an integer. The
// DWARF number is first mapped to the architecture's own numbering.
jorb_vma frame_read_dwarf_register(void *baton, int dwarf_regnum) {
  auto *b = static_cast<eval_baton *>(baton);
  int regnum = brixarch_dwarf2_reg_to_regnum(current_brixarch, dwarf_regnum);
  int size = register_size(current_brixarch, regnum);
  // The upper limit matches the buffer below; a larger register would overrun it when the frame is
  // read.
  if (size <= 0 || size > 16)
    report_error(_("Bad DWARF register number %d."), dwarf_regnum);
  unsigned char buffer[16];
  frame_read_register(b->frame, regnum, buffer);
  std::uint64_t v = 0;
  bool big = brixarch_byte_order(current_brixarch) != BYTE_ORDER_LITTLE;
  // At most the eight least significant bytes are kept. On a big-endian target they are the last
  // ones, so a 16-byte register is read from buffer[8] to buffer[15]; on a little-endian target
  // they are the first ones, taken from the highest down. The little-endian bytes 78 56 34 12 thus
  // give 0x12345678.
  int n = size > 8 ? 8 : size;
  if (big) {
    for (int i = size - n; i < size; i++)
      v = (v << 8) | buffer[i];
  } else {
    for (int i = n; i-- > 0;)
      v = (v << 8) | buffer[i];
  }
  return jorb_vma(v);
}

void frame_read_memory(void *, unsigned char *buffer, jorb_vma address, std::size_t length) {
  memory_read_or_error(address, buffer, int(length));
}

// Callback that finds the expression for the frame base of the function the frame is executing.
// That location is stored on the function's symbol in the same two forms as a variable's, and the
// address of the operation table tells which baton type to cast to.
void frame_base_expression(void *baton, const unsigned char **start, std::size_t *length) {
  auto *b = static_cast<eval_baton *>(baton);
  symbol *function = frame_function_symbol(b->frame);
  if (function == nullptr)
    report_error(_("Could not find the frame base: the frame has no function."));
  const unsigned char *expression = nullptr;
  std::size_t size = 0;
  if (function->location_ops == &dwarf2_list_location_ops) {
    // A frame base held as a list can change within the function, so the entry is chosen by this
    // frame's own pc.
    expression = location_list_find(static_cast<const dwarf2_list_location *>(function->location_baton),
                                    &size, jorb_vma(get_frame_pc(b->frame)));
  } else if (function->location_ops == &dwarf2_expr_location_ops) {
    auto *loc = static_cast<const dwarf2_expr_location *>(function->location_baton);
    expression = loc->data;
    size = loc->size;
  }
  if (expression == nullptr || size == 0)
    report_error(_("Could not find the frame base for \"%s\"."), display_name(function));
  *start = expression;
  *length = size;
}

jorb_vma no_tls_address(void *, jorb_vma) {
  report_error(_("Cannot find thread-local variables on this target"));
}

// --- Whether a frame is needed ------------------------------------------------------------

struct needs_frame_baton {
  // Set by the callbacks below as soon as the expression asks for something that depends on a
  // frame or a thread.
  bool needs_frame = false;
};

jorb_vma needs_frame_read_reg(void *baton, int) {
  static_cast<needs_frame_baton *>(baton)->needs_frame = true;
  return 1;
}

// Memory reads do not by themselves call for a frame. The buffer is zeroed so that the machine
// continues with defined bytes and the target is not touched.
void needs_frame_read_mem(void *, unsigned char *buffer, jorb_vma, std::size_t length) {
  std::memset(buffer, 0, length);
}

void needs_frame_frame_base(void *baton, const unsigned char **start, std::size_t *length) {
  // Static because its address is handed back to the machine and has to outlive this call. The
  // one-byte expression pushes zero as a dummy frame base.
  static const unsigned char lit0 = DW_OP_lit0;
  static_cast<needs_frame_baton *>(baton)->needs_frame = true;
  *start = &lit0;
  *length = 1;
}

jorb_vma needs_frame_tls_address(void *baton, jorb_vma) {
  static_cast<needs_frame_baton *>(baton)->needs_frame = true;
  return 1;
}

// --- The operation tables -----------------------------------------------------------------

value_record *expr_read_value(symbol *sym, frame_node *frame) {
  auto *loc = static_cast<const dwarf2_expr_location *>(sym->location_baton);
  return dwarf2_evaluate_location(sym, frame, loc->data, loc->size, loc->file);
}

int expr_needs_frame(symbol *sym) {
  auto *loc = static_cast<const dwarf2_expr_location *>(sym->location_baton);
  return dwarf2_location_needs_frame(loc->data, loc->size);
}

int expr_describe(symbol *sym, ui_file_object *stream) {
  auto *loc = static_cast<const dwarf2_expr_location *>(sym->location_baton);
  const unsigned char *data = loc->data;
  std::size_t size = loc->size;
  // A one-byte expression in this opcode range names the register in the opcode itself, so
  // DW_OP_reg0 + 3 is DWARF register 3.
  if (size == 1 && data[0] >= DW_OP_reg0 && data[0] <= DW_OP_reg31) {
    int regnum = brixarch_dwarf2_reg_to_regnum(current_brixarch, data[0] - DW_OP_reg0);
    const char *name = brixarch_register_name(current_brixarch, regnum);
    stream_print_paged(stream, "a variable in register %s", name != nullptr ? name : "?");
    return 1;
  }
  int address_size = brixarch_addr_bit(current_brixarch) / 8;
  // Matches an address operand enclosed by two one-byte opcodes, which makes ten bytes when
  // addresses have eight. The size test makes sure that the whole operand is there before it is
  // read.
  if (size > 1 && data[0] == DW_OP_addr && data[size - 1] == DW_OP_GNU_push_tls_address &&
      size >= std::size_t(2 + address_size)) {
    int bytes;
    jorb_vma offset = dwarf2_read_address(data + 1, data + size, &bytes);
    stream_print_paged(stream,
                       "a thread-local variable at offset %s in the thread-local storage for `%s'",
                       hex_unpadded(offset, 8), loc->file != nullptr ? loc->file->name : "");
    return 1;
  }
  stream_print_paged(stream, "a variable with complex or multiple locations (DWARF2)");
  return 1;
}

// --- References for agent expressions ----------------------------------------------------

const char *print_name(symbol *sym) {
  return demangle_enabled ? symbol_display_name(&sym->ginfo) : sym->ginfo.name;
}

// The register and offset whose sum is the frame base of the function at
// PC, when its frame-base location says so plainly (a register, or a
// register plus a constant); false otherwise.
bool static_frame_base(jorb_vma pc, int *regnum, std::int64_t *offset) {
  block *b = block_at_pc(pc);
  symbol *function = b != nullptr ? block_owning_function(b) : nullptr;
  if (function == nullptr)
    return false;
  const unsigned char *data = nullptr;
  std::size_t size = 0;
  if (function->location_ops == &dwarf2_list_location_ops) {
    data = location_list_find(static_cast<const dwarf2_list_location *>(function->location_baton),
                              &size, pc);
  } else if (function->location_ops == &dwarf2_expr_location_ops) {
    auto *loc = static_cast<const dwarf2_expr_location *>(function->location_baton);
    data = loc->data;
    size = loc->size;
  }
  if (data == nullptr || size == 0)
    return false;
  const unsigned char *end = data + size;
  std::uint64_t dwarf_reg;
  *offset = 0;
  // Three shapes are accepted, and the operand has to end exactly at the end of the expression, so
  // any further operation rejects it. DW_OP_breg5 with the operand byte 0x10 gives DWARF register
  // 5 and offset 16; the two plain register forms leave the offset at zero.
  if (data[0] >= DW_OP_reg0 && data[0] <= DW_OP_reg31 && size == 1) {
    dwarf_reg = data[0] - DW_OP_reg0;
  } else if (data[0] == DW_OP_regx) {
    if (read_uleb128(data + 1, end, &dwarf_reg) != end)
      return false;
  } else if (data[0] >= DW_OP_breg0 && data[0] <= DW_OP_breg31) {
    dwarf_reg = data[0] - DW_OP_breg0;
    if (read_sleb128(data + 1, end, offset) != end)
      return false;
  } else {
    return false;
  }
  int r = brixarch_dwarf2_reg_to_regnum(current_brixarch, int(dwarf_reg));
  // The mapped number goes into agent bytecode, so one outside the architecture's raw registers is
  // refused here.
  if (r < 0 || r >= brixarch_num_regs(current_brixarch))
    return false;
  *regnum = r;
  return true;
}

}  // namespace

// Compiles a location into agent bytecode instead of evaluating it. A variable in a register emits
// no code, as the register number is recorded in the compiled value; a frame-relative one leaves
// its address on the agent's stack. Any other opcode ends in an error.
void dwarf2_agent_location_ref(symbol *sym, agent_expr_buf *ax, compiled_value *value,
                               const unsigned char *data, std::size_t size) {
  // Has to come first, because the tests below read data[0].
  if (size == 0)
    report_error(_("Symbol \"%s\" has been optimized out."), print_name(sym));
  const unsigned char *end = data + size;
  if (size == 1 && data[0] >= DW_OP_reg0 && data[0] <= DW_OP_reg31) {
    value->kind = cv_register_lvalue;
    value->reg = brixarch_dwarf2_reg_to_regnum(current_brixarch, data[0] - DW_OP_reg0);
    return;
  }
  if (data[0] == DW_OP_regx) {
    std::uint64_t reg;
    read_uleb128(data + 1, end, &reg);
    value->kind = cv_register_lvalue;
    value->reg = brixarch_dwarf2_reg_to_regnum(current_brixarch, int(reg));
    return;
  }
  if (data[0] == DW_OP_fbreg) {
    std::int64_t fb_offset;
    if (read_sleb128(data + 1, end, &fb_offset) != end)
      report_error(_("Unexpected opcode after DW_OP_fbreg for symbol \"%s\"."), print_name(sym));
    // The offset counts from the function's frame base: when that is
    // plainly a register (plus a constant) use it; otherwise the
    // architecture's stand-in for the frame pointer.
    int frame_regnum;
    std::int64_t frame_offset;
    if (!static_frame_base(ax->scope, &frame_regnum, &frame_offset))
      brixarch_virtual_frame_pointer(current_brixarch, ax->scope, &frame_regnum, &frame_offset);
    // The emitted code computes register + frame_offset + fb_offset. With a frame base of register
    // 6 plus 16 and a variable at -20, the agent ends up with register 6 minus 4.
    ax_reg(ax, frame_regnum);
    agent_emit_const(ax, frame_offset);
    agent_emit_op(ax, aop_add);
    agent_emit_const(ax, fb_offset);
    agent_emit_op(ax, aop_add);
    value->kind = cv_memory_lvalue;
    return;
  }
  report_error(_("Unsupported DWARF opcode in the location of \"%s\"."), print_name(sym));
}

namespace {

void expr_agent_ref(symbol *sym, agent_expr_buf *ax, compiled_value *value) {
  auto *loc = static_cast<const dwarf2_expr_location *>(sym->location_baton);
  dwarf2_agent_location_ref(sym, ax, value, loc->data, loc->size);
}

void list_agent_ref(symbol *sym, agent_expr_buf *ax, compiled_value *value) {
  auto *loc = static_cast<const dwarf2_list_location *>(sym->location_baton);
  std::size_t size;
  // The entry is chosen by the address the agent expression is compiled for, not by the current pc
  // of any frame.
  const unsigned char *expression = location_list_find(loc, &size, ax->scope);
  if (expression == nullptr)
    report_error(_("Variable \"%s\" is not available."), display_name(sym));
  dwarf2_agent_location_ref(sym, ax, value, expression, size);
}

value_record *list_read_value(symbol *sym, frame_node *frame) {
  auto *loc = static_cast<const dwarf2_list_location *>(sym->location_baton);
  std::size_t size;
  // Without a frame the lookup uses address 0, which normally lies in no entry and so ends in the
  // error below.
  jorb_vma pc = frame != nullptr ? jorb_vma(get_frame_pc(frame)) : 0;
  const unsigned char *expression = location_list_find(loc, &size, pc);
  // The size is set only when an entry was found, so this test has to precede its use.
  if (expression == nullptr)
    report_error(_("Variable \"%s\" is not available."), display_name(sym));
  return dwarf2_evaluate_location(sym, frame, expression, size, loc->file);
}

// The pc that selects the entry comes from a frame, so the expressions themselves need not be
// examined.
int list_needs_frame(symbol *) { return 1; }

int list_describe(symbol *, ui_file_object *stream) {
  stream_print_paged(stream, "a variable with multiple locations");
  return 1;
}

}  // namespace

// The entries are positional: read, needs-frame, describe, agent reference. The table's address
// also marks the baton type, and the frame base lookups compare against it before casting, so a
// symbol must never carry one table with the other kind's baton.
const symbol_location_ops dwarf2_expr_location_ops = {expr_read_value, expr_needs_frame,
                                                      expr_describe, expr_agent_ref};
const symbol_location_ops dwarf2_list_location_ops = {list_read_value, list_needs_frame,
                                                      list_describe, list_agent_ref};

// --- Attaching -------------------------------------------------------------------------------

void symbol_location_attach(const attribute_value *attr, symbol *sym, const unit_header *header) {
  objfile *file = dwarf2_reader.file;
  libtesk::obstack *ob = &file->symbol_obstack;
  // In DWARF 2 a constant of four or eight bytes in a location attribute is an offset into the
  // location list section; a block holds the expression itself.
  if (attr->form == DW_FORM_data4 || attr->form == DW_FORM_data8) {
    const dwarf2_unit_info &d = dwarf2_reader.data;
    auto *list = static_cast<dwarf2_list_location *>(
        libtesk::obstack_alloc(ob, sizeof(dwarf2_list_location)));
    std::memset(list, 0, sizeof *list);
    std::uint64_t offset = attr->u.unsnd;
    // An offset at or past the end leaves data null from the memset, and the symbol later reads as
    // not available.
    if (d.loc_buffer != nullptr && offset < d.loc_size) {
      list->data = d.loc_buffer + offset;
      // The whole rest of the section, not cut to 16 bits: a list may lie
      // beyond the first 64 KiB.
      list->size = std::size_t(d.loc_size - offset);
    }
    list->file = file;
    if (!header->base_known)
      report_complaint(symbol_read_complaints,
                       "Location list used without specifying the CU base address.");
    list->base_address = header->base_known ? header->base_address : 0;
    sym->location_ops = &dwarf2_list_location_ops;
    sym->location_baton = list;
    return;
  }
  auto *expr = static_cast<dwarf2_expr_location *>(
      libtesk::obstack_alloc(ob, sizeof(dwarf2_expr_location)));
  std::memset(expr, 0, sizeof *expr);
  expr->file = file;
  if (attribute_is_block(attr)) {
    expr->data = attr->u.blk->data;
    expr->size = attr->u.blk->size;
  } else {
    // The baton keeps size zero, which dwarf2_evaluate_location turns into an optimized-out value.
    report_complaint(symbol_read_complaints, "invalid attribute class or form for '%s' in '%s'",
                     "location description", symbol_display_name(&sym->ginfo));
  }
  sym->location_ops = &dwarf2_expr_location_ops;
  sym->location_baton = expr;
}

// --- Location lists ----------------------------------------------------------------------------

const unsigned char *location_list_find(const dwarf2_list_location *list, std::size_t *length,
                                        jorb_vma pc) {
  if (list == nullptr || list->data == nullptr)
    return nullptr;
  const unsigned char *p = list->data;
  const unsigned char *end = p + list->size;
  int address_size = brixarch_addr_bit(current_brixarch) / 8;
  // The marker for a base address entry is the largest address of the target's size, 0xffffffff
  // for four bytes. The eight-byte case is separate because shifting a 64-bit value by 64 is
  // undefined.
  jorb_vma all_ones =
      jorb_vma(address_size >= 8 ? ~std::uint64_t(0) : (std::uint64_t(1) << (address_size * 8)) - 1);
  jorb_vma base = list->base_address;
  for (;;) {
    int bytes;
    jorb_vma low = dwarf2_read_address(p, end, &bytes);
    p += bytes;
    jorb_vma high = dwarf2_read_address(p, end, &bytes);
    p += bytes;
    // A pair of zeros closes the list, so it has to be tested before any range check.
    if (low == 0 && high == 0)
      return nullptr;
    // The second word is the new base for the entries that follow. Such an entry has no length and
    // no expression, so the loop must go on before it reads either.
    if ((low & all_ones) == all_ones) {
      base = high;
      continue;
    }
    if (end - p < 2)
      report_error(_("DWARF location list runs past the end of its section."));
    bool big = brixarch_byte_order(current_brixarch) != BYTE_ORDER_LITTLE;
    // The two-byte expression length is in target byte order: 05 00 means 5 on a little-endian
    // target.
    std::size_t n = big ? std::size_t(p[0]) << 8 | p[1] : std::size_t(p[1]) << 8 | p[0];
    p += 2;
    if (std::size_t(end - p) < n)
      report_error(_("DWARF location list runs past the end of its section."));
    // Ranges are relative to the base and exclude their end. With base 0x1000, an entry from 0x10
    // to 0x20 covers 0x1010 up to 0x101f, and an entry whose two ends are equal matches nothing.
    if (base + low <= pc && pc < base + high) {
      *length = n;
      return p;
    }
    p += n;
  }
}

// --- Evaluating ------------------------------------------------------------------------------

namespace {

// Whether the expression is a single operation that pushes a constant.
bool is_lone_constant(const unsigned char *expression, std::size_t size) {
  const unsigned char *end = expression + size;
  unsigned op = expression[0];
  std::size_t operand;
  if (op >= DW_OP_lit0 && op <= DW_OP_lit31) {
    operand = 0;
  } else if (op >= DW_OP_const1u && op <= DW_OP_const8s) {
    // The fixed-size opcodes come in unsigned and signed pairs of 1, 2, 4 and 8 bytes.
    // DW_OP_const4s is five above DW_OP_const1u; 5 / 2 is 2, and 1 << 2 gives 4 bytes.
    operand = std::size_t(1) << ((op - DW_OP_const1u) / 2);
  } else if (op == DW_OP_constu || op == DW_OP_consts) {
    // The number's bytes run to the first without the high bit.
    const unsigned char *p = expression + 1;
    while (p < end && (*p & 0x80) != 0)
      p++;
    // If no terminating byte is found, p equals end and the operand comes out one byte too long,
    // so the final comparison fails.
    operand = std::size_t(p + 1 - (expression + 1));
  } else {
    return false;
  }
  return operand + 1 == size;
}

}  // namespace

// Produces the variable's value in one of four ways: optimized out for an empty expression, the
// constant itself for a lone constant, a register value, or a lazy value at the computed address.
value_record *dwarf2_evaluate_location(symbol *sym, frame_node *frame,
                                       const unsigned char *expression, std::size_t size,
                                       objfile *file) {
  if (size == 0) {
    value_record *v = value_allocate(sym->type);
    v->optimized_away = 1;
    return v;
  }
  // Only a constant: the variable's value, not its address.  Producers that
  // write DWARF 2 leave out the later stack-value operation that would say
  // so, and an object at a fixed address is given by DW_OP_addr.
  if (is_lone_constant(expression, size)) {
    eval_baton baton{frame, file};
    context_owner owner;
    // The callbacks can stay unset here, since pushing a constant reads no register, memory or
    // frame base.
    owner.ctx->baton = &baton;
    dwarf_expr_execute(owner.ctx, expression, size);
    // The length is taken from the type behind any typedef, while the value keeps the symbol's
    // declared type. DW_OP_lit5 for a four-byte int yields the integer 5 and not an object at
    // address 5.
    type_node *type = type_resolve_typedef(sym->type);
    if (type->length > 8)
      report_error(_("Variable \"%s\" is a constant of more than 8 bytes."), display_name(sym));
    value_record *v = value_allocate(sym->type);
    unsigned_to_bytes(value_contents_raw(v), int(type->length),
                      std::uint64_t(dwarf_expr_stack_peek(owner.ctx, 0)));
    return v;
  }
  eval_baton baton{frame, file};
  context_owner owner;
  dwarf_eval_context *ctx = owner.ctx;
  ctx->baton = &baton;
  ctx->read_reg = frame_read_dwarf_register;
  ctx->read_mem = frame_read_memory;
  ctx->get_frame_base = frame_base_expression;
  ctx->get_tls_address = no_tls_address;
  dwarf_expr_execute(ctx, expression, size);
  jorb_vma top = dwarf_expr_stack_peek(ctx, 0);
  // For a location in a register the top of the stack is a DWARF register number and not an
  // address.
  if (ctx->in_reg) {
    int regnum = brixarch_dwarf2_reg_to_regnum(current_brixarch, int(top));
    return value_from_register(sym->type, regnum, frame);
  }
  return value_lazy_at(sym->type, top, sym->ginfo.section_ptr);
}

bool dwarf2_location_needs_frame(const unsigned char *expression, std::size_t size) {
  needs_frame_baton baton;
  context_owner owner;
  dwarf_eval_context *ctx = owner.ctx;
  ctx->baton = &baton;
  ctx->read_reg = needs_frame_read_reg;
  ctx->read_mem = needs_frame_read_mem;
  ctx->get_frame_base = needs_frame_frame_base;
  ctx->get_tls_address = needs_frame_tls_address;
  dwarf_expr_execute(ctx, expression, size);
  // A location that is itself a register sets in_reg and need not go through the read callback, so
  // both signs have to be checked.
  return baton.needs_frame || ctx->in_reg;
}

// --- The symbol tables' entry points ----------------------------------------------------------

value_record *loc_read_value(symbol *sym, frame_node *frame) {
  return sym->location_ops->read_value(sym, frame);
}
int loc_needs_frame(symbol *sym) { return sym->location_ops->needs_frame(sym); }
int loc_describe(symbol *sym, ui_file_object *stream) {
  return sym->location_ops->describe(sym, stream);
}
