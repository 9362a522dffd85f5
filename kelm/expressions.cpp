// Expression trees: constructors that fold constants, the three-phase
// evaluator with its section rules, assignments, fill patterns and the
// map-file writer.
#include "kelm/expressions.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "kelm/messages.h"
#include "kelm/script.h"
#include "kelm/settings.h"
#include "kelm/statements.h"

// Builds expression trees and folds them to a number plus the output section that number is
// relative to. The constructors fold in the first phase and keep a node only when that gives no
// valid result. Later phases call exp_fold, which dispatches on the node type and recurses through
// the fold_ helpers, passing the location counter in as dot and letting assignments move it
// through dotp. A result with valid unset means "not known yet" and travels up to the caller,
// which decides whether that is an error. exp_data_seg is state shared across folds:
// DATA_SEGMENT_ALIGN and DATA_SEGMENT_END advance it, so the order in which they are folded
// matters.
exp_data_segment_type exp_data_seg;

namespace {

// The node is zeroed, so operands and names a constructor does not set are null, and the map
// writer's null tests depend on that. Nodes live on the obstack and nothing here frees them.
exp_node *new_node(int code, exp_node_class type) {
  auto *n = static_cast<exp_node *>(lang_obstack_alloc(sizeof(exp_node)));
  std::memset(n, 0, sizeof *n);
  n->code = code;
  n->type = type;
  return n;
}

// Value 0 goes with the cleared flag, so a caller that ignores valid reads 0.
exp_value invalid() { return {0, nullptr, absolute_output_section, false}; }
exp_value new_abs(std::uint64_t v) { return {v, nullptr, absolute_output_section, true}; }
exp_value new_rel(std::uint64_t v, const char *str, lang_output_section *s) { return {v, str, s, true}; }

// A null statement, or one whose section has not been created yet, counts as address 0.
std::uint64_t section_vma(const lang_output_section *os) {
  return os != nullptr && os->section != nullptr ? os->section->vma : 0;
}

// A value relative to OS for the absolute address V.
exp_value new_rel_from_section(std::uint64_t v, lang_output_section *os) {
  return new_rel(v - section_vma(os), nullptr, os);
}

bool is_abs(const exp_value &v) { return v.section == absolute_output_section; }

// Turns an offset into an address: 0x10 in a section at 0x1000 becomes 0x1010 in the absolute
// section.
void make_abs(exp_value &v) {
  v.value += section_vma(v.section);
  v.section = absolute_output_section;
}

// Null stands both for a name not in the table and for a call made before the hash table or output
// file exists. The lookup does not create an entry.
jorb_link_hash_entry *lookup(const char *name) {
  if (link_info.hash == nullptr || output_file == nullptr) return nullptr;
  return jorb_wrapped_link_hash_lookup(output_file, &link_info, name, false, false, true);
}

exp_value fold_name(exp_node *tree, lang_output_section *current, lang_phase phase,
                    std::uint64_t dot) {
  // No name-like node has a value while the script is parsed, not even "." or SIZEOF. This is what
  // makes the constructors keep such nodes for the later phases.
  if (phase == lang_first_phase) return invalid();
  switch (tree->code) {
    case SIZEOF_HEADERS:
      return new_abs(static_cast<std::uint64_t>(
          output_file != nullptr ? jorb_sizeof_headers(output_file, link_info.relocateable) : 0));
    case DEFINED: {
      jorb_link_hash_entry *h = lookup(tree->name);
      // A common symbol counts as defined here, while the NAME case below gives a value only for
      // defined and weakly defined ones.
      bool def = h != nullptr && (h->type == jorb_link_hash_defined ||
                                  h->type == jorb_link_hash_defweak ||
                                  h->type == jorb_link_hash_common);
      return new_abs(def ? 1 : 0);
    }
    case NAME: {
      // With dot at 0x1010 inside a section at 0x1000 the result is 0x10 relative to that section,
      // so it follows the section if its address changes.
      if (std::strcmp(tree->name, ".") == 0) return new_rel_from_section(dot, current);
      jorb_link_hash_entry *h = lookup(tree->name);
      if (h != nullptr && (h->type == jorb_link_hash_defined || h->type == jorb_link_hash_defweak)) {
        asection *s = h->u.def.section;
        if (jorb_is_abs_section(s)) return new_abs(h->u.def.value);
        asection *out = s->output_section;
        // The symbol's input section has no place in the output, so there is no address to give.
        if (out == nullptr) {
          link_print_error(_("%X%S: unresolvable symbol `%s' referenced in expression\n"), tree->name);
          return invalid();
        }
        lang_output_section *os = lang_find_output_section(out->name);
        if (os == nullptr) os = lang_get_output_section(out->name);
        // The symbol's offset in its input section plus that section's offset in the output
        // section: 8 and 0x20 give 0x28, relative to the output section.
        return new_rel(h->u.def.value + s->output_offset, nullptr, os);
      }
      // In the allocating phase an unknown name just yields an invalid value, since an assignment
      // folded later may still define it. In the final phase nothing can, so it is an error.
      if (phase == lang_final_phase)
        link_print_error(_("%F%S: undefined symbol `%s' referenced in expression\n"), tree->name);
      return invalid();
    }
    case ADDR:
    case LOADADDR:
    case SIZEOF: {
      const char *word = tree->code == ADDR ? "ADDR" : tree->code == LOADADDR ? "LOADADDR" : "SIZEOF";
      lang_output_section *os = lang_find_output_section(tree->name);
      if (os == nullptr)
        link_print_error(_("%F%P: %s uses undefined section %s\n"), word, tree->name);
      // Address and size are usable only once the section is marked processed, so these three
      // words cannot look ahead in the script.
      if (!os->processed)
        link_print_error(_("%F%P: %s forward reference of section %s\n"), word, tree->name);
      // Offset 0 in the section rather than its present address, so the value moves with the
      // section.
      if (tree->code == ADDR) return new_rel(0, nullptr, os);
      if (tree->code == LOADADDR) {
        if (os->load_base == nullptr) return new_rel(0, nullptr, os);
        // The load address is folded in the absolute section and with a null dotp, so nothing in
        // that expression can move the caller's location counter.
        return exp_fold(os->load_base, absolute_output_section, phase, dot, nullptr);
      }
      // The raw size is counted in octets and is divided down to the target's bytes. A statement
      // without a section has size 0.
      unsigned int opb = output_file ? jorb_octets_per_byte(output_file) : 1;
      return new_abs(os->section ? os->section->_raw_size / opb : 0);
    }
    default:
      link_internal_error();
  }
}

// The operand is folded first and an invalid one is returned at once, so the cases below can rely
// on a known value. The arithmetic operators work on the absolute address, not on the offset in a
// section.
exp_value fold_unary(exp_node *tree, lang_output_section *current, lang_phase phase,
                     std::uint64_t dot, std::uint64_t *dotp) {
  exp_value v = exp_fold(tree->lhs, current, phase, dot, dotp);
  if (!v.valid) return v;
  switch (tree->code) {
    case '!':
      make_abs(v);
      v.value = v.value == 0;
      return v;
    case '-':
      make_abs(v);
      v.value = -v.value;
      return v;
    case '~':
      make_abs(v);
      v.value = ~v.value;
      return v;
    case ALIGN_K:
      // The alignment is taken as written, not moved by its section.
      if (phase == lang_first_phase) return invalid();
      // With dot 0x1234, ALIGN(0x10) in a section at 0x1000 gives address 0x1240, returned as
      // 0x240 relative to the section.
      return new_rel_from_section(exp_align_up(dot, v.value), current);
    case NEXT:
      // Valid in the allocating phase alone; even the final phase gets an invalid value.
      if (phase != lang_allocating_phase) return invalid();
      make_abs(v);
      return new_abs(exp_align_up(dot, v.value));
    case ABSOLUTE:
      if (phase == lang_first_phase) return invalid();
      make_abs(v);
      return v;
    case DATA_SEGMENT_END:
      if (phase == lang_first_phase) return invalid();
      // Accepted only outside output sections, and then after DATA_SEGMENT_ALIGN was seen, during
      // the adjusting pass, or in the final phase.
      if (!(current == absolute_output_section &&
            (exp_data_seg.phase == exp_dataseg_align_seen || exp_data_seg.phase == exp_dataseg_adjust ||
             phase == lang_final_phase)))
        return invalid();
      // The end is recorded once. The state then moves on, so a second DATA_SEGMENT_END in the
      // same allocating pass fails the test above and is invalid.
      if (exp_data_seg.phase == exp_dataseg_align_seen) {
        exp_data_seg.phase = exp_dataseg_end_seen;
        exp_data_seg.end = v.value;
      }
      return v;
    default:
      link_internal_error();
  }
}

// Both operands are folded before the operator is looked at, also for && and ||. There is no short
// circuit: an error or an invalid value on the right counts even when the left decides the answer.
exp_value fold_binary(exp_node *tree, lang_output_section *current, lang_phase phase,
                      std::uint64_t dot, std::uint64_t *dotp) {
  exp_value lhs = exp_fold(tree->lhs, current, phase, dot, dotp);
  exp_value rhs = exp_fold(tree->rhs, current, phase, dot, dotp);
  if (!lhs.valid || !rhs.valid) return invalid();
  int code = tree->code;

  if (code == DATA_SEGMENT_ALIGN) {
    if (phase == lang_first_phase) return invalid();
    // In the allocating phase this is accepted when no data segment has been started or when the
    // adjusting pass runs, so a second DATA_SEGMENT_ALIGN in one pass is invalid.
    bool ok = current == absolute_output_section &&
              (exp_data_seg.phase == exp_dataseg_none || exp_data_seg.phase == exp_dataseg_adjust ||
               phase != lang_allocating_phase);
    if (!ok) return invalid();
    std::uint64_t maxpage = lhs.value, commonpage = rhs.value;
    std::uint64_t result = exp_align_up(dot, maxpage);
    if (exp_data_seg.phase != exp_dataseg_adjust) {
      // Moves to the next maximum page but keeps the offset within the page: dot 0x401234 with
      // maxpage 0x1000 gives 0x402000 + 0x234 = 0x402234. The mask works only for a power of two.
      result += dot & (maxpage - 1);
      if (phase == lang_allocating_phase) {
        exp_data_seg.phase = exp_dataseg_align_seen;
        exp_data_seg.base = result;
        exp_data_seg.pagesize = commonpage;
      }
    } else if (commonpage < maxpage) {
      // In the adjusting pass dot is rounded up to a common page and keeps that page's place
      // within the maximum page. Dot 0x11800 with pages 0x10000 and 0x1000 gives 0x20000 + 0x2000
      // = 0x22000. Both sizes must be powers of two.
      result += (dot + commonpage - 1) & (maxpage - commonpage);
    }
    return new_abs(result);
  }

  exp_value other = lhs;
  bool done_section = false;
  // Inside an output section, adding an absolute number to an offset, in either order, or
  // subtracting one from it, leaves the result relative to the offset's section: 0x10 there plus
  // absolute 4 is 0x14 there.
  if (current != absolute_output_section && (code == '+' || code == '-')) {
    if (is_abs(rhs)) {
      done_section = true;
    } else if (is_abs(lhs) && code == '+') {
      exp_value r = rhs;
      r.value = lhs.value + rhs.value;
      r.str = nullptr;
      return r;
    }
  }
  // Offsets from different sections cannot be combined directly, so both become addresses first.
  // Outside output sections this is done for each pair, and the result is absolute. Two offsets in
  // the same section are otherwise used as they are.
  if (!done_section && (lhs.section != rhs.section || current == absolute_output_section)) {
    make_abs(lhs);
    make_abs(rhs);
    other = lhs;
  }
  exp_value result = other;
  // The literal text belonged to one operand and does not describe the result; left in place,
  // exp_eval_fill would use it instead of the value.
  result.str = nullptr;
  std::uint64_t a = lhs.value, b = rhs.value;
  switch (code) {
    case '+': result.value = a + b; break;
    case '-': result.value = a - b; break;
    case '*': result.value = a * b; break;
    case '/':
    case '%': {
      // The division below must not be reached with a zero divisor, so this relies on the %F
      // message ending the run.
      if (b == 0) {
        if (code == '/') link_print_error(_("%F%S / by zero\n"));
        link_print_error(_("%F%S %% by zero\n"));
      }
      // Division and remainder are signed, unlike the comparisons and the right shift below: -8 /
      // 2 is -4.
      auto sa = static_cast<std::int64_t>(a), sb = static_cast<std::int64_t>(b);
      // The one quotient that does not fit in 64 bits is a script error,
      // never a trap.
      if (sa == INT64_MIN && sb == -1) {
        if (code == '/') link_print_error(_("%F%S / overflow\n"));
        link_print_error(_("%F%S %% overflow\n"));
      }
      result.value = static_cast<std::uint64_t>(code == '/' ? sa / sb : sa % sb);
      break;
    }
    // The count is taken modulo 64, because shifting a 64-bit value by 64 or more is undefined in
    // C++. A count of 64 therefore shifts by 0.
    case LSHIFT: result.value = a << (b & 63); break;
    case RSHIFT: result.value = a >> (b & 63); break;
    case '&': result.value = a & b; break;
    case '|': result.value = a | b; break;
    case EQ: result.value = a == b; break;
    case NE: result.value = a != b; break;
    // The ordering tests are unsigned, so -1 compares greater than 1.
    case '<': result.value = a < b; break;
    case '>': result.value = a > b; break;
    case LE: result.value = a <= b; break;
    case GE: result.value = a >= b; break;
    case ANDAND: result.value = a && b; break;
    case OROR: result.value = a || b; break;
    // MAX and MIN hand back the chosen operand whole, with its section and literal text, instead
    // of a rebuilt result.
    case MAX_K: return a < b ? rhs : lhs;
    case MIN_K: return a > b ? rhs : lhs;
    default: link_internal_error();
  }
  return result;
}

// Handles two targets. An assignment to "." moves the location counter through dotp; one to
// another name defines that symbol in the link hash table. Either way the assigned value is
// returned.
exp_value fold_assignment(exp_node *tree, lang_output_section *current, lang_phase phase,
                          std::uint64_t dot, std::uint64_t *dotp) {
  if (std::strcmp(tree->name, ".") == 0) {
    if (tree->type == etree_provide || tree->type == etree_provided)
      link_print_error(_("%F%S can not PROVIDE assignment to location counter\n"));
    // The counter moves in the allocating phase, and in the final phase only between output
    // sections. In other cases the source is not even folded.
    if (!(phase == lang_allocating_phase ||
          (phase == lang_final_phase && current == absolute_output_section)))
      return invalid();
    exp_value v = exp_fold(tree->lhs, current, phase, dot, dotp);
    if (!v.valid) link_print_error(_("%F%S invalid assignment to location counter\n"));
    if (current == nullptr)
      link_print_error(_("%F%S assignment to location counter invalid outside of SECTION\n"));
    // Dot is an absolute address while the value may be an offset, so the section's address is
    // added: offset 0x100 in a section at 0x1000 makes dot 0x1100.
    std::uint64_t nextdot = v.value + section_vma(v.section);
    // Moving backwards is refused only inside an output section; between sections the script may
    // set a lower address.
    if (nextdot < dot && current != absolute_output_section)
      link_print_error(_("%F%S cannot move location counter backwards (from %V to %V)\n"),
                       static_cast<jorb_vma>(dot), static_cast<jorb_vma>(nextdot));
    if (dotp != nullptr) *dotp = nextdot;
    return v;
  }
  exp_value v = exp_fold(tree->lhs, current, phase, dot, dotp);
  if (!v.valid) return v;
  // True for a provided node as well as a provide one. Its negation is the lookup's create
  // argument, so PROVIDE never adds a name to the table; if nothing mentions the name, the value
  // is returned and no symbol is defined.
  bool provide = tree->type != etree_assign;
  jorb_link_hash_entry *h = nullptr;
  if (link_info.hash != nullptr)
    h = jorb_link_hash_lookup(link_info.hash, tree->name, !provide, true, false);
  if (h == nullptr) {
    if (!provide) link_print_error(_("%P%F:%s: hash creation failed\n"), tree->name);
    return v;
  }
  // A provided symbol is the script's own: every later pass moves it with
  // the layout, as it moves an assigned one.
  if (tree->type == etree_provide && h->type != jorb_link_hash_undefined && h->type != jorb_link_hash_common)
    return v;
  h->type = jorb_link_hash_defined;
  h->u.def.value = v.value;
  // A value whose section has not been created is defined against the absolute section.
  h->u.def.section = v.section && v.section->section ? v.section->section : &jorb_abs_section;
  // Once defined here, the symbol would look like someone else's definition on the next pass. The
  // changed node type is what gets it past the test above.
  if (tree->type == etree_provide) tree->type = etree_provided;
  return v;
}

}  // namespace

exp_node *exp_new_integer(std::uint64_t value) {
  exp_node *n = new_node(INT, etree_value);
  n->value = value;
  return n;
}

exp_node *exp_new_bigint(std::uint64_t value, const char *str) {
  exp_node *n = exp_new_integer(value);
  n->str = str;
  return n;
}

// Stays invalid until the final phase, when exp_fold adds the section's output address and offset
// to this one.
exp_node *exp_new_relative(asection *section, std::uint64_t offset) {
  exp_node *n = new_node(REL, etree_rel);
  n->section = section;
  n->value = offset;
  return n;
}

namespace {
// A tree that folds with no layout known is replaced by a plain integer, which loses any literal
// text. Errors in constant parts, such as 1 / 0, are thus reported while the script is parsed.
exp_node *fold_or_keep(exp_node *n) {
  exp_value v = exp_fold_without_dot(n, absolute_output_section, lang_first_phase);
  if (v.valid) return exp_new_integer(v.value);
  return n;
}
}  // namespace

exp_node *exp_new_binary(int code, exp_node *lhs, exp_node *rhs) {
  exp_node *n = new_node(code, etree_binary);
  n->lhs = lhs;
  n->rhs = rhs;
  return fold_or_keep(n);
}

// The condition sits in lhs, the then-tree in rhs and the else-tree in third. Only the chosen
// branch has to be constant: 1 ? 2 : x becomes 2 even though x has no value yet.
exp_node *exp_new_trinary(int code, exp_node *cond, exp_node *lhs, exp_node *rhs) {
  exp_node *n = new_node(code, etree_trinary);
  n->lhs = cond;
  n->rhs = lhs;
  n->third = rhs;
  return fold_or_keep(n);
}

exp_node *exp_new_unary(int code, exp_node *child) {
  exp_node *n = new_node(code, etree_unary);
  n->lhs = child;
  return fold_or_keep(n);
}

// The name pointer is stored as given, so the text must outlive the tree; the same holds for
// assignment targets and assert messages.
exp_node *exp_new_name(int code, const char *name) {
  exp_node *n = new_node(code, etree_name);
  n->name = name;
  return fold_or_keep(n);
}

// Not folded here, because folding an assignment has the side effect of defining the symbol or
// moving dot.
exp_node *exp_new_assignment(int code, const char *dst, exp_node *src) {
  exp_node *n = new_node(code, etree_assign);
  n->name = dst;
  n->lhs = src;
  return n;
}

exp_node *exp_new_provide(const char *dst, exp_node *src) {
  exp_node *n = new_node('=', etree_provide);
  n->name = dst;
  n->lhs = src;
  return n;
}

exp_node *exp_new_assert(exp_node *exp, const char *message) {
  exp_node *n = new_node('!', etree_assert);
  n->lhs = exp;
  n->name = message;
  return n;
}

// Folding can be repeated for the same tree in each pass. It may define symbols, change a provide
// node and write dotp, so it is not a pure calculation. A null tree is invalid, not zero.
exp_value exp_fold(exp_node *tree, lang_output_section *current, lang_phase phase,
                   std::uint64_t dot, std::uint64_t *dotp) {
  if (tree == nullptr) return invalid();
  switch (tree->type) {
    case etree_value:
      // A literal is relative to the section it stands in. This is why ". = 0x100" inside a
      // section means 0x100 from its start.
      return new_rel(tree->value, tree->str, current);
    case etree_rel:
      if (phase != lang_final_phase) return invalid();
      return new_rel(tree->value + (tree->section->output_section ? tree->section->output_section->vma : 0) +
                         tree->section->output_offset,
                     nullptr, current);
    case etree_assert: {
      exp_value v = exp_fold(tree->lhs, current, phase, dot, dotp);
      // An assertion whose operand has no value yet passes silently and is tested again at the
      // next fold.
      if (v.valid && v.value == 0) link_print_error(_("%F%P: %s\n"), tree->name);
      return v;
    }
    case etree_unary:
      return fold_unary(tree, current, phase, dot, dotp);
    case etree_binary:
      return fold_binary(tree, current, phase, dot, dotp);
    case etree_trinary: {
      exp_value c = exp_fold(tree->lhs, current, phase, dot, dotp);
      if (!c.valid) return c;
      // Only the chosen branch is folded, so errors and assignments in the other one have no
      // effect.
      return exp_fold(c.value != 0 ? tree->rhs : tree->third, current, phase, dot, dotp);
    }
    case etree_name:
      return fold_name(tree, current, phase, dot);
    case etree_assign:
    case etree_provide:
    case etree_provided:
      return fold_assignment(tree, current, phase, dot, dotp);
    default:
      link_internal_error();
  }
}

// Dot is 0 here, so after the first phase a tree that mentions "." sees address 0. With no dotp,
// an assignment to "." is not passed back.
exp_value exp_fold_without_dot(exp_node *tree, lang_output_section *current, lang_phase phase) {
  return exp_fold(tree, current, phase, 0, nullptr);
}

// The default is used only for a null tree. A tree that does not fold is reported when a name is
// given; with a null name the call quietly returns 0, not the default.
std::uint64_t exp_eval_address(exp_node *tree, std::uint64_t def, const char *name,
                               lang_phase phase) {
  if (tree == nullptr) return def;
  exp_value v = exp_fold_without_dot(tree, absolute_output_section, phase);
  if (!v.valid && name != nullptr) link_print_error(_("%F%S nonconstant expression for %s\n"), name);
  return v.value;
}

int exp_eval_int(exp_node *tree, int def, const char *name, lang_phase phase) {
  // The default is widened and cut back to int, which keeps negative ones: -1 comes back as -1.
  return static_cast<int>(exp_eval_address(tree, static_cast<std::uint64_t>(def), name, phase));
}

// A literal that still has its text gives a pattern as long as its digits, leading zeros included.
// Other values give four bytes.
fill_type *exp_eval_fill(exp_node *tree, fill_type *def, const char *name, lang_phase phase) {
  if (tree == nullptr) return def;
  exp_value v = exp_fold_without_dot(tree, absolute_output_section, phase);
  if (!v.valid && name != nullptr) link_print_error(_("%F%S nonconstant expression for %s\n"), name);
  fill_type *fill;
  if (v.str != nullptr && *v.str != '\0') {
    std::size_t len = std::strlen(v.str);
    std::uint32_t bytes = static_cast<std::uint32_t>((len + 1) / 2);
    fill = static_cast<fill_type *>(lang_obstack_alloc(sizeof(fill_type) + bytes));
    fill->size = bytes;
    const char *s = v.str;
    for (std::uint32_t i = 0; i < bytes; ++i) {
      // An odd count of digits gives the first byte one digit.
      int ndigits = (i == 0 && (len & 1) != 0) ? 1 : 2;
      unsigned val = 0;
      for (int k = 0; k < ndigits; ++k) {
        char c = *s++;
        unsigned d = (c >= '0' && c <= '9')   ? static_cast<unsigned>(c - '0')
                     : (c >= 'a' && c <= 'f') ? static_cast<unsigned>(c - 'a' + 10)
                     : (c >= 'A' && c <= 'F') ? static_cast<unsigned>(c - 'A' + 10)
                                              : 0u;
        val = val * 16 + d;
      }
      fill->data[i] = static_cast<unsigned char>(val);
    }
  } else {
    fill = static_cast<fill_type *>(lang_obstack_alloc(sizeof(fill_type) + 4));
    fill->size = 4;
    // The low 32 bits are stored highest byte first on any host: 0x90 becomes 00 00 00 90. Higher
    // bits are dropped.
    std::uint32_t x = static_cast<std::uint32_t>(v.value);
    fill->data[0] = static_cast<unsigned char>(x >> 24);
    fill->data[1] = static_cast<unsigned char>(x >> 16);
    fill->data[2] = static_cast<unsigned char>(x >> 8);
    fill->data[3] = static_cast<unsigned char>(x);
  }
  return fill;
}

// The default is not used: a null tree is reported like any other that does not fold. Unlike
// exp_eval_address, this adds the section's address to the result.
std::uint64_t exp_eval_abs_int(exp_node *tree, int, const char *name, lang_phase phase) {
  exp_value v = exp_fold_without_dot(tree, absolute_output_section, phase);
  if (!v.valid) link_print_error(_("%F%S non constant expression for %s\n"), name);
  return v.value + section_vma(v.section);
}

// Uses a remainder, not a mask, so the alignment need not be a power of two: 13 aligned to 6 is
// 18. Alignment 0 leaves the value alone, and a sum past 64 bits wraps.
std::uint64_t exp_align_up(std::uint64_t value, std::uint64_t align) {
  if (align == 0) return value;
  std::uint64_t rem = value % align;
  return rem == 0 ? value : value + (align - rem);
}

// --- map-file output ----------------------------------------------------------------

namespace {

struct operator_word {
  int code;
  const char *text;
};

const operator_word operator_words[] = {
    {INT, "int"}, {NAME, "NAME"}, {PLUSEQ, "+="}, {MINUSEQ, "-="}, {MULTEQ, "*="},
    {DIVEQ, "/="}, {LSHIFTEQ, "<<="}, {RSHIFTEQ, ">>="}, {ANDEQ, "&="}, {OREQ, "|="},
    {OROR, "||"}, {ANDAND, "&&"}, {EQ, "=="}, {NE, "!="}, {LE, "<="}, {GE, ">="},
    {LSHIFT, "<<"}, {RSHIFT, ">>"}, {ALIGN_K, "ALIGN"}, {BLOCK, "BLOCK"}, {QUAD, "QUAD"},
    {SQUAD, "SQUAD"}, {LONG, "LONG"}, {SHORT, "SHORT"}, {BYTE, "BYTE"},
    {SECTIONS, "SECTIONS"}, {SIZEOF_HEADERS, "SIZEOF_HEADERS"}, {MEMORY, "MEMORY"},
    {DEFINED, "DEFINED"}, {TARGET_K, "TARGET"}, {SEARCH_DIR, "SEARCH_DIR"}, {MAP, "MAP"},
    {ENTRY, "ENTRY"}, {NEXT, "NEXT"}, {SIZEOF, "SIZEOF"}, {ADDR, "ADDR"},
    {LOADADDR, "LOADADDR"}, {MAX_K, "MAX_K"}, {REL, "relocateable"},
    {DATA_SEGMENT_ALIGN, "DATA_SEGMENT_ALIGN"}, {DATA_SEGMENT_END, "DATA_SEGMENT_END"}};
// Ties the table to its expected size, so adding or dropping a word means changing this number
// too.
static_assert(sizeof operator_words / sizeof operator_words[0] == 41);

void write_operator_word(int code) {
  for (const operator_word &w : operator_words) {
    if (w.code == code) {
      link_print_map("%s", w.text);
      return;
    }
  }
  // Codes up to 126 that are not in the table are taken as the operator's own character, such as
  // '+'. Larger ones are shown by number.
  if (code > 126)
    link_print_map("<code %d>", code);
  else
    link_print_map("%s", std::string(1, static_cast<char>(code)).c_str());
}

}  // namespace

void exp_write_operator(int code) {
  link_print_map(" ");
  write_operator_word(code);
  link_print_map(" ");
}

// Prints recursively in script form. Binary nodes get parentheses, so the grouping stays visible
// without knowing operator precedence.
void exp_write_tree(exp_node *tree) {
  if (tree == nullptr) {
    link_print_map("NULL TREE\n");
    return;
  }
  switch (tree->type) {
    case etree_value:
      // Shows the number in hex; the literal's original text is not used.
      link_print_map("0x%v", static_cast<jorb_vma>(tree->value));
      return;
    case etree_rel:
      if (tree->section->owner != nullptr) link_print_map("%B:", tree->section->owner);
      link_print_map("%s+0x%v", tree->section->name, static_cast<jorb_vma>(tree->value));
      return;
    case etree_assign:
      link_print_map("%s", tree->name);
      exp_write_operator(tree->code);
      exp_write_tree(tree->lhs);
      return;
    case etree_provide:
    // A provide node that has taken effect prints the same as one that has not.
    case etree_provided:
      link_print_map("PROVIDE (%s, ", tree->name);
      exp_write_tree(tree->lhs);
      link_print_map(")");
      return;
    case etree_binary:
      link_print_map("(");
      exp_write_tree(tree->lhs);
      exp_write_operator(tree->code);
      exp_write_tree(tree->rhs);
      link_print_map(")");
      return;
    case etree_trinary:
      exp_write_tree(tree->lhs);
      link_print_map("?");
      exp_write_tree(tree->rhs);
      link_print_map(":");
      exp_write_tree(tree->third);
      return;
    case etree_unary:
      write_operator_word(tree->code);
      if (tree->lhs != nullptr) {
        link_print_map(" (");
        exp_write_tree(tree->lhs);
        link_print_map(")");
      }
      return;
    case etree_assert:
      link_print_map("ASSERT (");
      exp_write_tree(tree->lhs);
      link_print_map(", %s)", tree->name);
      return;
    case etree_name:
      if (tree->code == NAME) {
        link_print_map("%s", tree->name);
      } else {
        write_operator_word(tree->code);
        // A word without an argument, such as SIZEOF_HEADERS, has a null name and prints without
        // parentheses.
        if (tree->name != nullptr) link_print_map(" (%s)", tree->name);
      }
      return;
    default:
      link_internal_error();
  }
}

void exp_walk(exp_node *tree, void (*func)(exp_node *, void *), void *data) {
  if (tree == nullptr) return;
  // The node is visited before its operands are read, so a callback that replaces an operand has
  // the new one walked.
  func(tree, data);
  switch (tree->type) {
    case etree_binary:
      exp_walk(tree->lhs, func, data);
      exp_walk(tree->rhs, func, data);
      break;
    case etree_trinary:
      exp_walk(tree->lhs, func, data);
      exp_walk(tree->rhs, func, data);
      exp_walk(tree->third, func, data);
      break;
    case etree_unary:
    case etree_assign:
    case etree_provide:
    case etree_provided:
      exp_walk(tree->lhs, func, data);
      break;
    default:
      break;
  }
}
