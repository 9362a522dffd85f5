// Agent expressions: the bytecode that the debugger compiles for an agent
// on the target to run at a tracepoint, with the routines that build it,
// print it and check it.  The debugger never runs the bytecode itself.
#pragma once

#include <cstdint>
#include <vector>

#include "jorb/jorb.h"

struct cleanup_entry;
struct expr_record;
struct type_node;
struct ui_file_object;

enum agent_op : unsigned char {
  aop_float = 0x01,
  aop_add = 0x02,
  aop_sub = 0x03,
  aop_mul = 0x04,
  aop_div_signed = 0x05,
  aop_div_unsigned = 0x06,
  aop_rem_signed = 0x07,
  aop_rem_unsigned = 0x08,
  aop_lsh = 0x09,
  aop_rsh_signed = 0x0A,
  aop_rsh_unsigned = 0x0B,
  aop_trace = 0x0C,
  aop_trace_quick = 0x0D,
  aop_log_not = 0x0E,
  aop_bit_and = 0x0F,
  aop_bit_or = 0x10,
  aop_bit_xor = 0x11,
  aop_bit_not = 0x12,
  aop_equal = 0x13,
  aop_less_signed = 0x14,
  aop_less_unsigned = 0x15,
  aop_ext = 0x16,
  aop_ref8 = 0x17,
  aop_ref16 = 0x18,
  aop_ref32 = 0x19,
  aop_ref64 = 0x1A,
  aop_ref_float = 0x1B,
  aop_ref_double = 0x1C,
  aop_ref_long_double = 0x1D,
  aop_l_to_d = 0x1E,
  aop_d_to_l = 0x1F,
  aop_if_goto = 0x20,
  aop_goto = 0x21,
  aop_const8 = 0x22,
  aop_const16 = 0x23,
  aop_const32 = 0x24,
  aop_const64 = 0x25,
  aop_reg = 0x26,
  aop_end = 0x27,
  aop_dup = 0x28,
  aop_pop = 0x29,
  aop_zero_ext = 0x2A,
  aop_swap = 0x2B,
  aop_trace16 = 0x30,
  aop_last = 0x30,
};

struct agent_expr_buf {
  std::vector<unsigned char> buf;  // SIZE bytes allocated, the first LEN used
  int len;
  int size;
  jorb_vma scope;  // where the expression is evaluated; 0 when nowhere
};

// One row of the opcode table; a null name is an unassigned code.
struct agent_op_info {
  const char *name;
  int op_size;     // operand bytes
  int data_size;   // bits fetched or pushed as a constant
  int consumed;
  int produced;
};
extern const agent_op_info agent_op_table[aop_last + 1];

enum agent_defect : int {
  AX_NO_DEFECT = 0,
  AX_BAD_INSTRUCTION = 1,
  AX_INCOMPLETE_INSTRUCTION = 2,
  AX_BAD_JUMP = 3,
  AX_HEIGHT_MISMATCH = 4,
  AX_HOLE = 5,
};

struct agent_expr_report {
  int defect;
  int end_height;
  int top_height;
  int bottom_height;
  int widest_fetch;
  int register_mask_length;
  std::vector<unsigned char> register_mask;  // bit n: register n is read
};

agent_expr_buf *agent_expr_new(jorb_vma scope);
void agent_expr_free(agent_expr_buf *x);
cleanup_entry *agent_expr_free_on_unwind(agent_expr_buf *x);

void agent_emit_op(agent_expr_buf *x, agent_op op);
void ax_ext(agent_expr_buf *x, int bits);
void ax_zero_ext(agent_expr_buf *x, int bits);
void ax_trace_quick(agent_expr_buf *x, int size);
int ax_goto(agent_expr_buf *x, agent_op op);
void ax_label(agent_expr_buf *x, int patch, int target);
void agent_emit_const(agent_expr_buf *x, std::int64_t value);
void ax_reg(agent_expr_buf *x, int regnum);

void ax_disassemble(ui_file_object *stream, const agent_expr_buf *x);
void ax_analyse(const agent_expr_buf *x, agent_expr_report *report);

// --- Compiling expressions ---------------------------------------------------------

// What the code compiled so far has produced.
enum : int { cv_rvalue = 0, cv_memory_lvalue = 1, cv_register_lvalue = 2 };
struct compiled_value {
  int kind;
  type_node *type;  // typedefs resolved
  int reg;          // for cv_register_lvalue
};

// EXPRESSION (prefix form) compiled for a tracepoint at SCOPE: everything it
// reads is recorded, its value is disposed of, and "end" closes it.
agent_expr_buf *compile_trace_expression(jorb_vma scope, expr_record *expression);
// EXPRESSION compiled without recording, leaving the value VALUE describes.
agent_expr_buf *compile_expression(expr_record *expression, compiled_value *value);
// "maintenance agent".
void agent_register_commands();
