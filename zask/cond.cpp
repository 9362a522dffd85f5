// Conditional assembly: a stack of open conditionals; while the innermost
// one skips, the reader discards every statement but the conditionals.
#include <cstring>
#include <string>

#include "zask/as.h"

namespace zask {

namespace {

// Keeps a linked stack of conditional frames, with `current` as the innermost, so that nested
// conditionals know whether their statements count. The opening directives push a frame, .else and
// .elseif change its skip state, and .endif pops it. A frame marked `dead_tree` can select no
// further branch, because its parent is skipping or an .elseif found a branch already taken. The
// reader asks cond_is_skipping about a statement's name, and the macro and end-of-file checks use
// the macro depth recorded in the frame.
struct cond_frame {
  const char *if_file;
  unsigned if_line;
  // Position of the latest .else or .elseif accepted, since both directives store it here;
  // `else_seen` tells whether it was an .else.
  const char *else_file;
  unsigned else_line;
  cond_frame *previous;
  bool else_seen;
  bool ignoring;
  bool dead_tree;
  int macro_depth;
};

cond_frame *current = nullptr;

// Acts for the outermost skipping frame alone: under a parent that already skips, listing has been
// changed before.
void listing_stop_if_needed(cond_frame *f) {
  if ((listing_flags & LISTING_NOCOND) && f->ignoring && (f->previous == nullptr || !f->previous->ignoring))
    listing_list(2);
}

void push_frame(bool condition) {
  // The obstack hands out raw memory, so the fields are all set here before the frame becomes
  // `current`.
  auto *f = static_cast<cond_frame *>(libtesk::obstack_alloc(&cond_obstack, sizeof(cond_frame)));
  input_where(&f->if_file, &f->if_line);
  f->else_file = nullptr;
  f->else_line = 0;
  f->previous = current;
  f->else_seen = false;
  // Read while `current` is still the parent. A skipping parent makes this frame skip too,
  // whatever its own condition says.
  f->dead_tree = current != nullptr && current->ignoring;
  f->ignoring = f->dead_tree || !condition;
  f->macro_depth = macro_nesting_depth;
  current = f;
  listing_stop_if_needed(f);
}

// The caller must have checked that a frame is open. `previous` is read before the frame's memory
// is given back.
void pop_frame() {
  cond_frame *f = current;
  current = f->previous;
  libtesk::obstack_free(&cond_obstack, f);
}

// Tests the value against zero: with v = -3, op_lt and op_le hold and op_ge does not.
bool compare(int op, offsetT v) {
  switch (op) {
    case op_eq: return v == 0;
    case op_ne: return v != 0;
    case op_lt: return v < 0;
    case op_le: return v <= 0;
    case op_ge: return v >= 0;
    case op_gt: return v > 0;
    default: msg_internal_abort("zask/cond", 163, "s_if");
  }
}

// A non-constant operand is reported, but its add_number is still returned, so the caller goes on
// and the conditional stays balanced with its .endif.
offsetT conditional_value(const char *directive) {
  asm_expression e;
  expression(&e);
  if (e.op != op_constant) msg_error("non-constant expression in \"%s\" statement", directive);
  return e.add_number;
}

// The text of one .ifc operand, unquoted.
std::string ifc_operand(char terminator) {
  skip_blank();
  std::string s;
  if (*input_pointer == '\'') {
    // Inside quotes a doubled quote stands for one, so 'it''s' yields it's. Without a closing
    // quote the operand runs to the end of the line.
    ++input_pointer;
    while (!is_end_of_line(static_cast<unsigned char>(*input_pointer))) {
      if (*input_pointer == '\'') {
        if (input_pointer[1] == '\'') {
          s.push_back('\'');
          input_pointer += 2;
          continue;
        }
        ++input_pointer;
        break;
      }
      s.push_back(*input_pointer++);
    }
  } else {
    // An unquoted operand stops at the terminator and loses its trailing blanks; a quoted one
    // keeps them.
    while (!is_end_of_line(static_cast<unsigned char>(*input_pointer)) && *input_pointer != terminator)
      s.push_back(*input_pointer++);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  }
  skip_blank();
  return s;
}

// Run after `ignoring` has its new value. A branch inside a skipping parent leaves the listing
// state alone.
void update_listing_after_else(cond_frame *f) {
  if ((listing_flags & LISTING_NOCOND) && (f->previous == nullptr || !f->previous->ignoring))
    listing_list(f->ignoring ? 2 : 1);
}

}  // namespace

void s_if(int op) {
  if (current != nullptr && current->ignoring) {
    // The operand of a nested .if in skipped text is not evaluated, as it may name things that
    // were skipped. Stepping back one character lets the check below see the statement's end, and
    // the frame is still pushed so that its .endif finds it.
    skip_statement_silently();
    --input_pointer;
    push_frame(false);
  } else {
    offsetT v = conditional_value(".if");
    push_frame(compare(op, v));
  }
  expect_end_of_statement();
}

void s_ifdef_directive(int negate) {
  skip_blank();
  if (!is_name_beginner(static_cast<unsigned char>(*input_pointer))) {
    msg_error("invalid identifier for \".ifdef\"");
    skip_rest_of_statement();
    return;
  }
  char *name = input_pointer;
  char delim = scan_symbol_end();
  asm_symbol *s = symbol_lookup(name);
  *input_pointer = delim;
  // A symbol in the register section counts as not defined.
  bool defined = s != nullptr && symbol_is_defined(s) && symbol_section_of(s) != reg_section;
  push_frame(negate ? !defined : defined);
  expect_end_of_statement();
}

void s_ifc_directive(int negate) {
  // The operands are compared byte by byte, so case matters. A missing comma is reported, yet a
  // frame is still pushed.
  std::string a = ifc_operand(',');
  if (*input_pointer != ',')
    msg_error("bad format for ifc or ifnc");
  else
    ++input_pointer;
  std::string b = ifc_operand(';');
  bool equal = a == b;
  push_frame(negate ? !equal : equal);
  expect_end_of_statement();
}

void s_ifeqs_directive(int negate) {
  int la, lb;
  char *a = read_c_string_operand(&la);
  if (a == nullptr) return;
  // Copied before the second operand is read, and by length, so embedded null characters take part
  // in the comparison.
  std::string sa(a, static_cast<std::size_t>(la));
  skip_blank();
  if (*input_pointer != ',') {
    msg_error(".ifeqs syntax error");
    skip_rest_of_statement();
    return;
  }
  ++input_pointer;
  char *b = read_c_string_operand(&lb);
  if (b == nullptr) return;
  bool equal = sa == std::string(b, static_cast<std::size_t>(lb));
  push_frame(negate ? !equal : equal);
  expect_end_of_statement();
}

void s_elseif(int op) {
  if (current == nullptr) {
    msg_error("\".elseif\" without matching \".if\"");
    skip_statement_silently();
    return;
  }
  if (current->else_seen) {
    msg_error("\".elseif\" after \".else\"");
    msg_error_at(current->else_file, current->else_line, "here is the previous \"else\"");
    msg_error_at(current->if_file, current->if_line, "here is the previous \"if\"");
  } else {
    input_where(&current->else_file, &current->else_line);
    // Uses the old `ignoring`: false means the previous branch was assembled, so the rest of the
    // chain is dead. After .if 1 this gives dead_tree true and the operand is skipped; after .if 0
    // it stays false and the operand is evaluated.
    current->dead_tree = current->dead_tree || !current->ignoring;
    current->ignoring = current->dead_tree;
  }
  if (current->ignoring) {
    skip_statement_silently();
    --input_pointer;
  } else {
    offsetT v = conditional_value(".elseif");
    if (op < op_eq || op > op_gt) msg_internal_abort("zask/cond", 328, "s_elseif");
    current->ignoring = current->dead_tree || !compare(op, v);
  }
  update_listing_after_else(current);
  expect_end_of_statement();
}

void s_else_directive(int) {
  if (current == nullptr) {
    msg_error("\".else\" without matching \".if\"");
  } else if (current->else_seen) {
    msg_error("duplicate \"else\"");
    msg_error_at(current->else_file, current->else_line, "here is the previous \"else\"");
    msg_error_at(current->if_file, current->if_line, "here is the previous \"if\"");
  } else {
    input_where(&current->else_file, &current->else_line);
    // Flips the branch unless the tree is dead: .if 0 goes from skipping to assembling, while a
    // frame inside skipped text keeps skipping.
    current->ignoring = current->dead_tree || !current->ignoring;
    update_listing_after_else(current);
    current->else_seen = true;
  }
  if (mri_mode) {
    skip_statement_silently();
    return;
  }
  expect_end_of_statement();
}

void s_endif_directive(int) {
  if (current == nullptr) {
    msg_error("\".endif\" without \".if\"");
  } else {
    // Must precede the pop, since it needs this frame's state and its parent's.
    if ((listing_flags & LISTING_NOCOND) && current->ignoring &&
        (current->previous == nullptr || !current->previous->ignoring))
      listing_list(1);
    pop_frame();
  }
  if (mri_mode) {
    skip_statement_silently();
    return;
  }
  expect_end_of_statement();
}

bool cond_is_skipping() {
  // INPUT_POINTER stands just after the first character of the name.
  const char *p = input_pointer - 1;
  // Matches by prefix and without regard to case, so "if" also covers .ifdef and .ifc, and "else"
  // covers .elseif. These must run even in skipped text, or nesting would be lost.
  if (*p == '.') {
    const char *q = p + 1;
    if (strncasecmp(q, "if", 2) == 0 || strncasecmp(q, "else", 4) == 0 || strncasecmp(q, "endif", 5) == 0 ||
        strncasecmp(q, "endc", 4) == 0)
      return false;
  }
  return current != nullptr && current->ignoring;
}

// A negative depth means end of file and lets any open frame through. With depth 2, a conditional
// opened at depth 1 belongs to an outer level and is not reported.
void cond_check_unterminated(int depth) {
  if (current == nullptr || current->macro_depth < depth) return;
  msg_error(depth >= 0 ? "end of macro inside conditional" : "end of file inside conditional");
  msg_error_at(current->if_file, current->if_line, "here is the start of the unterminated conditional");
  if (current->else_seen)
    msg_error_at(current->else_file, current->else_line, "here is the \"else\" of the unterminated conditional");
}

// Drops the frames opened at this macro depth or deeper, stopping at the first shallower one.
void cond_discard_to_depth(int depth) {
  while (current != nullptr && current->macro_depth >= depth) pop_frame();
}

// Forgets the frames without freeing them; their memory belongs to cond_obstack.
void cond_reset() { current = nullptr; }

}  // namespace zask
