// Expression trees of linker scripts: built by the script parser with
// constructors that fold constant parts at once, evaluated again and again in
// three phases with the location counter and the output section they stand
// in.  Values are relative to an output-section statement, so a symbol
// defined inside an output section moves with it.
#pragma once

#include <cstdint>

#include "jorb/jorb.h"

struct lang_output_section;

enum exp_node_class {
  etree_binary = 0,
  etree_trinary = 1,
  etree_unary = 2,
  etree_name = 3,
  etree_assign = 4,
  etree_provide = 5,
  etree_provided = 6,
  etree_value = 9,
  etree_assert = 10,
  etree_rel = 11,
};

struct exp_node {
  int code;  // a token code of the script grammar
  exp_node_class type;
  exp_node *lhs;    // binary left, trinary condition, unary/assert operand, assignment source
  exp_node *rhs;    // binary right, trinary then-tree
  exp_node *third;  // trinary else-tree
  const char *name; // name node; assignment/provide target; assert message
  std::uint64_t value;
  const char *str;       // literal text of a value
  asection *section;     // relative node
};

enum lang_phase { lang_first_phase = 0, lang_allocating_phase = 1, lang_final_phase = 2 };

struct exp_value {
  std::uint64_t value;
  const char *str;
  lang_output_section *section;
  bool valid;
};

// The data-segment record.
struct exp_data_segment_type {
  int phase;  // exp_dataseg_*
  std::uint64_t base, end, pagesize;
};
enum { exp_dataseg_none = 0, exp_dataseg_align_seen = 1, exp_dataseg_end_seen = 2,
       exp_dataseg_adjust = 3 };
extern exp_data_segment_type exp_data_seg;

struct fill_type {
  std::uint32_t size;
  unsigned char data[1];  // size bytes
};

exp_node *exp_new_integer(std::uint64_t value);
exp_node *exp_new_bigint(std::uint64_t value, const char *str);
exp_node *exp_new_relative(asection *section, std::uint64_t offset);
exp_node *exp_new_binary(int code, exp_node *lhs, exp_node *rhs);
exp_node *exp_new_trinary(int code, exp_node *cond, exp_node *lhs, exp_node *rhs);
exp_node *exp_new_unary(int code, exp_node *child);
exp_node *exp_new_name(int code, const char *name);
exp_node *exp_new_assignment(int code, const char *dst, exp_node *src);
exp_node *exp_new_provide(const char *dst, exp_node *src);
exp_node *exp_new_assert(exp_node *exp, const char *message);

exp_value exp_fold(exp_node *tree, lang_output_section *current_section, lang_phase phase,
                   std::uint64_t dot, std::uint64_t *dotp);
exp_value exp_fold_without_dot(exp_node *tree, lang_output_section *current_section,
                               lang_phase phase);
std::uint64_t exp_eval_address(exp_node *tree, std::uint64_t def, const char *name,
                               lang_phase phase);
int exp_eval_int(exp_node *tree, int def, const char *name, lang_phase phase);
fill_type *exp_eval_fill(exp_node *tree, fill_type *def, const char *name, lang_phase phase);
std::uint64_t exp_eval_abs_int(exp_node *tree, int def, const char *name, lang_phase phase);
void exp_write_tree(exp_node *tree);
void exp_write_operator(int code);
std::uint64_t exp_align_up(std::uint64_t value, std::uint64_t align);
// Calls FUNC on every node of the tree, operands before nothing, in the
// order operands are written.
void exp_walk(exp_node *tree, void (*func)(exp_node *, void *), void *data);
