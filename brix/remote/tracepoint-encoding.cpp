// An action list turned into what the board's agent collects: a register
// mask, memory ranges and agent expressions, and their text in the definition packets.
#include "brix/remote/tracepoint.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "brix/arch/arch.h"
#include "brix/cleanups.h"
#include "brix/cli/builtins.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/remote/ax.h"
#include "brix/remote/tracepoint-internal.h"
#include "brix/reporting.h"
#include "brix/symtab/symtab.h"
#include "brix/values/values.h"

namespace {

// Turns a tracepoint's action list into the text items that describe what to collect.
// actions_encode gets the collect lines from walk_actions and sorts their items into two plans,
// one for the tracepoint itself and one for the stepping frames; each plan is then merged and
// written as text. The plans are static and shared by the helpers through pointers, so one
// encoding must finish before another starts. check_agent_expression also serves
// action_line_check, so typed lines and encoded ones meet the same limits.
constexpr int max_agent_expr_len = 184;
constexpr int max_stack_height = 20;

// A half-open range, END being the first byte not collected. With a base register, START and END
// are offsets from its value, not addresses.
struct mem_range {
  int type;  // -1: an absolute address; else the base register's number
  jorb_vma start;
  jorb_vma end;
};

// One bit per register, for 64 registers, and the ranges and expressions gathered so far. The plan
// owns the expressions, which clear_collection_list frees.
struct collection_plan {
  unsigned char register_bits[8];
  std::vector<mem_range> memranges;
  std::vector<agent_expr_buf *> aexprs;
};

collection_plan tracepoint_list, stepping_list;

void clear_collection_list(collection_plan *list) {
  std::memset(list->register_bits, 0, sizeof list->register_bits);
  list->memranges.clear();
  // The vector holds bare pointers, so each expression is freed before the pointers are dropped.
  for (agent_expr_buf *ax : list->aexprs)
    agent_expr_free(ax);
  list->aexprs.clear();
}

void collection_add_register(collection_plan *list, int regnum) {
  if (verbose_enabled)
    print_paged("collect register %d\n", regnum);
  // The mask has eight bytes, so 63 is the highest number that fits; a larger one would write
  // behind it.
  if (regnum >= 64)
    report_error(_("Internal: register number %d too large for tracepoint"), regnum);
  // Register 9 sets bit 1 of byte 1. Adding a register twice changes nothing, so callers need not
  // check.
  list->register_bits[regnum / 8] |= static_cast<unsigned char>(1 << (regnum % 8));
}

void collection_add_range(collection_plan *list, int type, jorb_vma start, long length) {
  if (verbose_enabled)
    print_paged("(%d,%08lx,%ld)\n", type, static_cast<unsigned long>(start), length);
  // Start 0x1000 and length 4 are stored as 0x1000 to 0x1004.
  list->memranges.push_back({type, start, jorb_vma(start + jorb_vma(length))});
  // The range is relative to this register, so its value is collected too.
  if (type != -1)
    collection_add_register(list, type);
}

// Chooses by storage class how a symbol is collected: as a register, as an absolute range or as a
// range relative to a register. Classes without such a form give a message and add nothing, and
// the rest of the list goes on.
void collection_add_symbol(collection_plan *list, symbol *sym, int frame_regnum,
                           std::int64_t frame_offset) {
  long length = long(type_resolve_typedef(sym->type)->length);
  const char *name = symbol_display_name(&sym->ginfo);
  std::int64_t offset;
  switch (sym->addr_class) {
    case LOC_CONST:
      print_paged(_("constant %s (value %ld) will not be collected.\n"), name,
                  long(sym->ginfo.value.ivalue));
      break;
    case LOC_STATIC:
      if (verbose_enabled)
        print_paged("LOC_STATIC %s: collect %ld bytes at %s.\n", name, length,
                    address_hex_string_unpadded(sym->ginfo.value.address));
      collection_add_range(list, -1, sym->ginfo.value.address, length);
      break;
    case LOC_REGISTER:
    case LOC_REGPARM: {
      int regnum = int(sym->ginfo.value.ivalue);
      if (verbose_enabled)
        print_paged("LOC_REG[parm] %s: ", name);
      // An 8-byte floating value in a 4-byte register 2 therefore collects registers 2 and 3.
      collection_add_register(list, regnum);
      // A floating value longer than its register continues in the next.
      if (type_code_of(type_resolve_typedef(sym->type)) == TYPE_CODE_FLT &&
          length > register_size(current_brixarch, regnum))
        collection_add_register(list, regnum + 1);
      break;
    }
    case LOC_REF_ARG:
      print_paged("Sorry, don't know how to do LOC_REF_ARG yet.\n");
      print_paged("       (will not collect %s)\n", name);
      break;
    case LOC_ARG:
    case LOC_LOCAL:
    case LOC_LOCAL_ARG:
      // The symbol's offset counts from the frame, and the frame itself may lie off the register:
      // frame offset 8 and symbol offset -4 give 4.
      offset = frame_offset + sym->ginfo.value.ivalue;
      if (verbose_enabled)
        print_paged("LOC_LOCAL %s: Collect %ld bytes at offset %08lx from frame ptr reg %d\n",
                    name, length, static_cast<unsigned long>(offset), frame_regnum);
      collection_add_range(list, frame_regnum, jorb_vma(offset), length);
      break;
    case LOC_REGPARM_ADDR: {
      int regnum = int(sym->ginfo.value.ivalue);
      if (verbose_enabled)
        print_paged("LOC_REGPARM_ADDR %s: Collect %ld bytes at offset %08lx from reg %d\n", name,
                    length, 0ul, regnum);
      // The register holds the argument's address, so the value starts at offset 0 from it.
      collection_add_range(list, regnum, 0, length);
      break;
    }
    case LOC_BASEREG:
    case LOC_BASEREG_ARG:
      offset = sym->ginfo.value.ivalue;
      if (verbose_enabled)
        print_paged("LOC_BASEREG %s: collect %ld bytes at offset %08lx from basereg %d\n", name,
                    length, static_cast<unsigned long>(offset), sym->basereg);
      collection_add_range(list, sym->basereg, jorb_vma(offset), length);
      break;
    case LOC_UNRESOLVED:
      print_paged("Don't know LOC_UNRESOLVED %s\n", name);
      break;
    case LOC_OPTIMIZED_OUT:
      print_paged("%s has been optimized out of existence.\n", name);
      break;
    default:
      print_paged("%s: don't know symbol class %d\n", name, sym->addr_class);
      break;
  }
}

// Adds either the arguments or the other local symbols visible at PC, block by block outward to
// the enclosing function.
void collection_add_locals(collection_plan *list, jorb_vma pc, int frame_regnum,
                           std::int64_t frame_offset, bool arguments) {
  bool any = false;
  for (block *b = block_at_pc(pc); b != nullptr; b = b->superblock) {
    dict_iterator it;
    for (symbol *sym = dict_iterator_begin(b->symbol_dict, &it); sym != nullptr;
         sym = dict_iterator_advance(&it)) {
      bool is_argument;
      switch (sym->addr_class) {
        case LOC_LOCAL:
        case LOC_STATIC:
        case LOC_REGISTER:
        case LOC_BASEREG:
          is_argument = false;
          break;
        case LOC_ARG:
        case LOC_LOCAL_ARG:
        case LOC_REF_ARG:
        case LOC_REGPARM:
        case LOC_REGPARM_ADDR:
        case LOC_BASEREG_ARG:
          is_argument = true;
          break;
        default:
          report_warning(_("don't know how to trace local symbol %s"),
                         symbol_display_name(&sym->ginfo));
          is_argument = false;
          break;
      }
      if (is_argument != arguments)
        continue;
      // Means that a symbol of the wanted kind was found, even if collection_add_symbol then
      // declines to collect it.
      any = true;
      collection_add_symbol(list, sym, frame_regnum, frame_offset);
    }
    // Stops after the function's own block, so file-level symbols are not taken for locals.
    if (b->function != nullptr)
      break;
  }
  if (!any)
    report_warning(_("No %s found in scope."), arguments ? "args" : "locals");
}

// Joins ranges of the same base that overlap or lie close together. The sort has to come first,
// because each range is compared with the last one kept and no other.
void sort_and_merge(collection_plan *list) {
  std::vector<mem_range> &r = list->memranges;
  std::sort(r.begin(), r.end(), [](const mem_range &a, const mem_range &b) {
    if (a.type != b.type)
      return a.type < b.type;
    if (a.type == 0)
      return a.start < b.start;
    return std::int64_t(a.start) < std::int64_t(b.start);
  });
  std::vector<mem_range> kept;
  for (const mem_range &m : r) {
    // Gaps of up to 16 bytes are collected along: 0x1000 to 0x1004 and 0x1010 to 0x1014 become
    // 0x1000 to 0x1014, one item in place of two.
    if (!kept.empty() && kept.back().type == m.type && m.start <= kept.back().end + 16) {
      // The maximum matters when the new range lies wholly inside the kept one, whose end must not
      // shrink.
      kept.back().end = std::max(kept.back().end, m.end);
      continue;
    }
    kept.push_back(m);
  }
  r = kept;
}

// Writes the plan as items: the register mask first, then ranges, then expressions, packed
// together until the next piece calls for a new item. An empty plan gives no items.
std::vector<std::string> collection_plan_to_text(const collection_plan *list) {
  std::vector<std::string> items;
  std::string item;
  char text[64];
  // Leading zero bytes of the mask are left out. The search stops at byte 0, which is why that
  // byte is tested again below.
  int top = 7;
  while (top > 0 && list->register_bits[top] == 0)
    top--;
  if (list->register_bits[top] != 0) {
    item = "R";
    if (verbose_enabled)
      print_paged("\nCollecting registers (mask): 0x");
    // Highest byte first: registers 0 and 9 give "R0201".
    for (int i = top; i >= 0; i--) {
      std::snprintf(text, sizeof text, "%02X", list->register_bits[i]);
      item += text;
      if (verbose_enabled)
        print_paged("%s", text);
    }
    if (verbose_enabled)
      print_paged("\n");
  }
  if (!list->memranges.empty() && verbose_enabled)
    print_paged("Collecting memranges: \n");
  for (const mem_range &m : list->memranges) {
    if (verbose_enabled)
      print_paged("(%d, %s, %ld)\n", m.type, address_hex_string_unpadded(m.start), long(m.end - m.start));
    // Starts a new item once the current one is longer than 157 characters, which keeps room for a
    // range of "M", two commas and three eight-digit fields.
    if (item.size() > std::size_t(max_agent_expr_len - 27)) {
      items.push_back(item);
      item.clear();
    }
    // The cast turns -1, the absolute marker, into FFFFFFFF. The last field is the length, not the
    // end.
    std::snprintf(text, sizeof text, "M%X,%08lx,%lX", unsigned(m.type),
                  static_cast<unsigned long>(m.start), static_cast<unsigned long>(m.end - m.start));
    item += text;
  }
  for (const agent_expr_buf *ax : list->aexprs) {
    // An expression takes 10 characters for "X", eight digits and a comma, and two more for each
    // byte. The test for an empty item avoids sending an empty string.
    if (item.size() + 10 + 2 * std::size_t(ax->len) > std::size_t(max_agent_expr_len)) {
      if (!item.empty())
        items.push_back(item);
      item.clear();
    }
    // The length counts bytes, not hex digits.
    std::snprintf(text, sizeof text, "X%08X,", unsigned(ax->len));
    item += text;
    for (int i = 0; i < ax->len; i++) {
      std::snprintf(text, sizeof text, "%02x", ax->buf[std::size_t(i)]);
      item += text;
    }
  }
  if (!item.empty())
    items.push_back(item);
  return items;
}

}  // namespace

void free_expression_cleanup(void *e) { expression_free(static_cast<expr_record *>(e)); }
void free_agent_cleanup(void *x) { agent_expr_free(static_cast<agent_expr_buf *>(x)); }

// The checks every collected expression passes.
void check_agent_expression(agent_expr_buf *ax) {
  // Tested before the analysis, so overlong code is refused without being walked.
  if (ax->len > max_agent_expr_len)
    report_error(_("expression too complicated, try simplifying"));
  agent_expr_report report{};
  ax_analyse(ax, &report);
  if (report.defect != AX_NO_DEFECT)
    report_error(_("malformed expression"));
  // A negative lowest height means the code takes more from the stack than it has put there.
  if (report.bottom_height < 0)
    report_error(_("brix: Internal error: expression has min height < 0"));
  if (report.top_height > max_stack_height)
    report_error(_("expression too complicated, try simplifying"));
}

// Rebuilds both output vectors from T's actions. Errors leave through report_error, possibly with
// half-filled plans.
void actions_encode(tracepoint *t, std::vector<std::string> *main_items,
                    std::vector<std::string> *stepping_items) {
  // Also frees what an earlier call left behind if an error stopped it midway.
  clear_collection_list(&tracepoint_list);
  clear_collection_list(&stepping_list);
  main_items->clear();
  stepping_items->clear();
  int frame_regnum;
  std::int64_t frame_offset;
  // Gives the register and offset that locate the frame at the tracepoint's address; they are the
  // same for all items, so they are fetched once.
  brixarch_virtual_frame_pointer(current_brixarch, t->address, &frame_regnum, &frame_offset);
  walk_actions(t, [&](const char *cursor, bool stepping) {
    collection_plan *list = stepping ? &stepping_list : &tracepoint_list;
    while (*(cursor = skip_white(cursor)) != '\0') {
      if (special_item(cursor, "reg")) {
        for (int i = 0; i < brixarch_num_regs(current_brixarch); i++)
          collection_add_register(list, i);
        skip_item(&cursor);
        continue;
      }
      if (special_item(cursor, "arg") || special_item(cursor, "loc")) {
        // Both groups share this call, and testing the item again tells arguments from locals.
        collection_add_locals(list, t->address, frame_regnum, frame_offset,
                              special_item(cursor, "arg"));
        skip_item(&cursor);
        continue;
      }
      expr_record *e = expression_parse_partial(&cursor, block_at_pc(t->address), 1);
      cleanup_entry *mark = push_cleanup(free_expression_cleanup, e);
      int opcode = e->elements[0].opcode;
      // A symbol placed by a location expression has no fixed range: its
      // location compiles to an agent expression like any other.
      if (opcode == OP_VAR_VALUE && (e->elements[2].sym->addr_class == LOC_COMPUTED ||
                                     e->elements[2].sym->addr_class == LOC_COMPUTED_ARG))
        opcode = OP_NULL;
      // OP_NULL has no case here, so computed symbols reach the default branch with the general
      // expressions.
      switch (opcode) {
        case OP_VAR_VALUE:
          collection_add_symbol(list, e->elements[2].sym, frame_regnum, frame_offset);
          break;
        case OP_REGISTER:
          if (verbose_enabled)
            print_paged("OP_REGISTER: ");
          collection_add_register(list, int(e->elements[1].integer));
          break;
        case UNOP_MEMVAL: {
          // Evaluated at encoding time to learn the address, which then goes into the plan as a
          // fixed absolute range.
          value_record *v = expression_evaluate(e);
          collection_add_range(list, -1, jorb_vma(v->place.address + jorb_vma(v->byte_offset)),
                               long(type_resolve_typedef(v->type)->length));
          break;
        }
        default: {
          agent_expr_buf *ax = compile_trace_expression(t->address, e);
          cleanup_entry *inner = push_cleanup(free_agent_cleanup, ax);
          check_agent_expression(ax);
          agent_expr_report report{};
          ax_analyse(ax, &report);
          // From here the plan owns the expression, so its cleanup is dropped without running;
          // otherwise it would be freed twice.
          drop_cleanups_to(inner);
          list->aexprs.push_back(ax);
          // Registers the expression reads are collected as well. Bit 2 of mask byte 1, for
          // example, is register 10.
          for (int i = 0; i < int(report.register_mask.size()) * 8; i++)
            if (report.register_mask[std::size_t(i / 8)] >> (i % 8) & 1)
              collection_add_register(list, i);
          break;
        }
      }
      // Frees the parsed expression; the plan keeps the compiled form or plain numbers.
      run_cleanups_to(mark);
      cursor = skip_white(cursor);
      if (*cursor == ',')
        cursor++;
    }
  });
  sort_and_merge(&tracepoint_list);
  sort_and_merge(&stepping_list);
  *main_items = collection_plan_to_text(&tracepoint_list);
  *stepping_items = collection_plan_to_text(&stepping_list);
  // The text items are all that is sent; the expressions are done with.
  clear_collection_list(&tracepoint_list);
  clear_collection_list(&stepping_list);
}
