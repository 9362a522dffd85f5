// Code addresses and source lines: the partial symtab, function and symtab
// at a pc, the line at a pc, the code of a line, and where a function's
// body starts after its prologue.
#include <algorithm>
#include <cstring>
#include <vector>

#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"

// Translates code addresses into symbol tables, functions and lines, and lines back into
// addresses. A pc is narrowed to a full symtab, expanding a partial one when no full one covers
// it, and then the line tables of all symtabs sharing its blocks are bisected and their nearest
// rows compared. The way back scans tables for the exact line or the closest later one. The
// prologue functions at the end combine the address lookup with the architecture's own skipper.
// Callers that give no section have the overlay section at the pc looked up for them.
void source_location_clear(source_location *location) { *location = source_location{}; }

partial_symtab *psymtab_at_pc_in_section(jorb_vma pc, asection *section) {
  msymbol *m = msymbol_at_pc_in_section(pc, section);
  if (m != nullptr && msymbol_type_is_data(m->type))
    return nullptr;
  std::vector<partial_symtab *> holding;
  for (objfile *file = objfile_list; file != nullptr; file = file->next) {
    psymtabs_holding_pc(file, pc, holding);
    if (holding.empty())
      continue;
    partial_symtab *pst = holding.front();
    // A closer look needs a minimal symbol to compare with, and then either a file marked as
    // reordered or a requested section. Otherwise the first table holding the pc is good enough.
    if (m == nullptr || (!(file->flags & OBJFILE_REORDERED) && section == nullptr))
      return pst;
    // Functions may be out of order: prefer the table whose function at
    // the pc is the minimal symbol found there.
    for (partial_symtab *t : holding) {
      const partial_symbol *p = psymbol_at_pc_in_section(t, pc, section);
      if (p != nullptr && p->ginfo.value.address == m->ginfo.value.address)
        return t;
    }
    return pst;
  }
  return nullptr;
}

partial_symtab *psymtab_at_pc(jorb_vma pc) {
  return psymtab_at_pc_in_section(pc, mapped_overlay_section_at_pc(pc));
}

namespace {

// Builds the sorted index that psymbol_at_pc_in_section bisects. The stable sort keeps globals
// ahead of statics at equal addresses. A table without functions still gets one slot, so the
// pointer is not null and the index is not built a second time.
void index_functions(partial_symtab *pst) {
  objfile *file = pst->objfile;
  std::vector<const partial_symbol *> functions;
  auto take = [&](const partial_symbol *p) {
    if (p->domain == DOMAIN_VAR && p->addr_class == LOC_BLOCK)
      functions.push_back(p);
  };
  for (int i = 0; i < pst->global_count; i++)
    take(file->global_psymbols.list[pst->global_first + i]);
  for (int i = 0; i < pst->static_count; i++)
    take(file->static_psymbols.list[pst->static_first + i]);
  std::stable_sort(functions.begin(), functions.end(), [](const partial_symbol *a, const partial_symbol *b) {
    return a->ginfo.value.address < b->ginfo.value.address;
  });
  auto *index = static_cast<const partial_symbol **>(libtesk::obstack_alloc(
      &file->psymbol_obstack, sizeof(partial_symbol *) * (functions.empty() ? 1 : functions.size())));
  std::copy(functions.begin(), functions.end(), index);
  pst->functions_by_address = index;
  pst->function_count = int(functions.size());
}

}  // namespace

// The function with the greatest address at or below the pc (and not
// below the table's start), the first of the table's order among equals,
// found by bisection in the table's index.
const partial_symbol *psymbol_at_pc_in_section(partial_symtab *pst, jorb_vma pc,
                                               asection *section) {
  // A null table asks for the one covering the pc.
  if (pst == nullptr)
    pst = psymtab_at_pc_in_section(pc, section);
  if (pst == nullptr)
    return nullptr;
  objfile *file = pst->objfile;
  if (pst->functions_by_address == nullptr)
    index_functions(pst);
  const partial_symbol **first = pst->functions_by_address;
  const partial_symbol **last = first + pst->function_count;
  const partial_symbol **after = std::upper_bound(
      first, last, pc, [](jorb_vma p, const partial_symbol *s) { return p < s->ginfo.value.address; });
  auto matches = [&](const partial_symbol *p) {
    return section == nullptr || psymbol_fix_section(p, file)->ginfo.section_ptr == section;
  };
  const partial_symbol **best = nullptr;
  // Walks back from the first function above the pc, passing over those of other sections. Once
  // one matches, only equal addresses are still looked at, and the earliest of them wins: with
  // functions at 10, 20, 20 and 30 and a pc of 25, the result is the first of the two at 20.
  for (const partial_symbol **q = after; q > first; q--) {
    const partial_symbol *p = q[-1];
    if (best != nullptr && p->ginfo.value.address != (*best)->ginfo.value.address)
      break;
    if (matches(p))
      best = q - 1;
  }
  if (best == nullptr || (*best)->ginfo.value.address < pst->text_low)
    return nullptr;
  return *best;
}

const partial_symbol *psymbol_at_pc(partial_symtab *pst, jorb_vma pc) {
  return psymbol_at_pc_in_section(pst, pc, mapped_overlay_section_at_pc(pc));
}

namespace {

bool block_holds_symbol_of_section(const block *b, asection *section, objfile *file) {
  dict_iterator it;
  for (symbol *sym = dict_iterator_begin(b->symbol_dict, &it); sym != nullptr;
       sym = dict_iterator_advance(&it))
    if (symbol_fix_section(sym, file)->ginfo.section_ptr == section)
      return true;
  return false;
}

}  // namespace

// Several symtabs can cover one pc, so the one with the smallest global block wins, and on a tie
// the one found first. If no full symtab qualifies, the partial one is expanded, so a call may
// read in symbols.
symtab *symtab_at_pc_in_section(jorb_vma pc, asection *section) {
  msymbol *m = msymbol_at_pc_in_section(pc, section);
  if (m != nullptr && msymbol_type_is_data(m->type))
    return nullptr;
  symtab *best = nullptr;
  jorb_vma best_size = 0;
  std::vector<symtab *> holding;
  for (objfile *file = objfile_list; file != nullptr; file = file->next) {
    symtabs_holding_pc(file, pc, holding);
    for (symtab *s : holding) {
      block *global = s->blockvector->blocks[GLOBAL_BLOCK];
      jorb_vma size = global->end - global->start;
      if (best != nullptr && size >= best_size)
        continue;
      // Where functions may be out of order the extent of a block says little about what it really
      // holds, so the choice is left to the partial tables, which compare function addresses.
      if ((file->flags & OBJFILE_REORDERED) && file->psymtabs != nullptr)
        if (partial_symtab *pst = psymtab_at_pc_in_section(pc, section))
          return pst->symtab != nullptr ? pst->symtab : psymtab_expand(pst);
      // Overlay sections can share addresses, so a covering range is not enough: the global block
      // must also hold a symbol of the requested section.
      if (section != nullptr && !block_holds_symbol_of_section(global, section, file))
        continue;
      best = s;
      best_size = size;
    }
  }
  if (best != nullptr)
    return best;
  partial_symtab *pst = psymtab_at_pc_in_section(pc, section);
  if (pst == nullptr)
    return nullptr;
  if (pst->readin)
    report_warning("(Internal error: pc 0x%s in read in psymtab, but not in symtab.)\n",
                   address_hex_unpadded(pc));
  return pst->symtab != nullptr ? pst->symtab : psymtab_expand(pst);
}

symtab *symtab_at_pc(jorb_vma pc) { return symtab_at_pc_in_section(pc, mapped_overlay_section_at_pc(pc)); }

source_location line_at_pc_in_section(jorb_vma pc, asection *section, int after_call) {
  source_location answer{};
  jorb_vma original = pc;
  // A return address can already belong to the next line, or to the next function when the call
  // was the last instruction. One byte back lies within the call itself.
  if (after_call)
    pc--;

  msymbol *m = msymbol_at_pc(pc);
  if (m != nullptr && m->type == msym_trampoline) {
    msymbol *text = msymbol_lookup_text(m->ginfo.name, nullptr, nullptr);
    // The line wanted is that of the real function behind the trampoline. Comparing the addresses
    // keeps the lookup from calling itself again for the same place.
    if (text != nullptr && text->ginfo.value.address != m->ginfo.value.address)
      return line_at_pc(text->ginfo.value.address, 0);
  }

  symtab *s = symtab_at_pc_in_section(pc, section);
  if (s == nullptr) {
    answer.pc = original;
    return answer;
  }

  const linetable_entry *best = nullptr, *alternative = nullptr;
  symtab *best_symtab = nullptr, *alternative_symtab = nullptr;
  bool row_at_or_below = false;
  jorb_vma best_end = 0;
  std::vector<symtab *> sharing;
  symtabs_sharing_blocks(s, sharing);
  // A source file and its headers each have a line table of their own for the same blocks, so the
  // nearest row must be sought across all of them.
  for (symtab *t : sharing) {
    const linetable *lines = t->linetable;
    if (lines == nullptr || lines->count < 1)
      continue;
    const linetable_entry *items = lines->items;
    const linetable_entry *end = items + lines->count;
    // Remembers the lowest row above the pc among the tables that begin after it. It serves as a
    // fallback line and as a limit for the end of the range.
    if (items[0].pc > pc && (alternative == nullptr || items[0].pc < alternative->pc)) {
      alternative = &items[0];
      alternative_symtab = t;
    }
    // Items are in address order: the last one at or below the pc is found
    // by bisection.
    const linetable_entry *after = std::upper_bound(
        items, end, pc, [](jorb_vma p, const linetable_entry &e) { return p < e.pc; });
    const linetable_entry *prev = after == items ? nullptr : after - 1;
    row_at_or_below = row_at_or_below || prev != nullptr;
    if (prev != nullptr && prev->line != 0 && (best == nullptr || prev->pc > best->pc)) {
      best = prev;
      best_symtab = t;
      // An end at or before the start of the new best row belonged to an earlier stretch and is
      // forgotten.
      if (!(best->pc < best_end))
        best_end = 0;
    }
    // The range ends at the nearest following row of any table. With rows at 100 and 140 in one
    // table, 110 and 120 in the next, and a pc of 115, the best row moves from 100 to 110 and the
    // end from 140 to 120.
    if (best != nullptr && prev != nullptr && prev + 1 < end && prev[1].pc > best->pc &&
        (best_end == 0 || prev[1].pc < best_end))
      best_end = prev[1].pc;
  }

  jorb_vma global_end = s->blockvector->blocks[GLOBAL_BLOCK]->end;
  if (best_symtab == nullptr) {
    // Code before every row goes with the line before the first row after
    // it.  A pc that a row of line 0 (or a sequence's end) covers has no
    // line: the first row after it, of another file even (a header's
    // function placed after a thunk), is no line of its code.
    if (alternative != nullptr && !row_at_or_below) {
      answer.symtab = alternative_symtab;
      answer.line = alternative->line - 1 != 0 ? alternative->line - 1 : 1;
      answer.pc = global_end;
      answer.end = alternative->pc;
    } else {
      answer.pc = original;
    }
  } else {
    answer.symtab = best_symtab;
    answer.line = best->line;
    answer.pc = best->pc;
    // A table that starts after the pc also cuts the range short, so the nearer of the two limits
    // is used. Without either, the range runs to the end of the global block.
    if (best_end != 0 && (alternative == nullptr || best_end < alternative->pc))
      answer.end = best_end;
    else if (alternative != nullptr)
      answer.end = alternative->pc;
    else
      answer.end = global_end;
  }
  if (answer.symtab != nullptr)
    answer.section = section;
  return answer;
}

source_location line_at_pc(jorb_vma pc, int after_call) {
  asection *section = overlay_section_at_pc(pc);
  // Line tables are searched by run address, so a pc in the place where an overlay is loaded is
  // translated first.
  if (section != nullptr && pc_in_overlay_load_range(pc, section))
    pc = overlay_to_run_address(pc, section);
  return line_at_pc_in_section(pc, section, after_call);
}

int linetable_find_line(const linetable *table, int line, int *exact) {
  *exact = 0;
  if (line <= 0 || table == nullptr)
    return -1;
  int best = -1;
  for (int i = 0; i < table->count; i++) {
    int l = table->items[i].line;
    if (l == line) {
      *exact = 1;
      return i;
    }
    if (l > line && (best == -1 || l < table->items[best].line))
      best = i;
  }
  return best;
}

symtab *symtab_best_for_line(symtab *table, int line, int *index, int *exact) {
  int found_exact;
  int found = linetable_find_line(table->linetable, line, &found_exact);
  symtab *best = found >= 0 ? table : nullptr;
  int best_line = found >= 0 ? table->linetable->items[found].line : 0;
  // The same source file can have code in several symtabs, a header for instance. An exact row in
  // any of them beats a merely later line in the given table, and among inexact ones the smallest
  // line wins.
  if (!found_exact) {
    std::vector<symtab *> named;
    for (objfile *file = objfile_list; file != nullptr; file = file->next) {
      symtabs_named(file, table->filename, 0, named);
      for (symtab *s : named) {
        // Only symtabs whose file name is identical count, whatever else symtabs_named has
        // returned.
        if (s == table || std::strcmp(s->filename, table->filename) != 0)
          continue;
        int e;
        int i = linetable_find_line(s->linetable, line, &e);
        if (i < 0)
          continue;
        if (e) {
          *index = i;
          *exact = 1;
          return s;
        }
        if (best == nullptr || s->linetable->items[i].line < best_line) {
          best = s;
          found = i;
          best_line = s->linetable->items[i].line;
        }
      }
    }
  }
  *index = found;
  *exact = found_exact;
  return best;
}

// Succeeds for a line without code as well, giving the address of the nearest later line that has
// some. Callers needing the exact line must check it themselves, as line_pc_range does.
int line_to_pc(symtab *table, int line, jorb_vma *pc) {
  *pc = 0;
  if (table == nullptr)
    return 0;
  int index, exact;
  symtab *s = symtab_best_for_line(table, line, &index, &exact);
  if (s == nullptr)
    return 0;
  *pc = s->linetable->items[index].pc;
  return 1;
}

int line_pc_range(source_location location, jorb_vma *start, jorb_vma *end) {
  jorb_vma pc = location.pc;
  // A pc of 0 in the location means that none is known, and the line is then used to find one.
  if (pc == 0 && !line_to_pc(location.symtab, location.line, &pc))
    return 0;
  source_location found = line_at_pc_in_section(pc, location.section, 0);
  if (found.line == location.line) {
    *start = found.pc;
    *end = found.end;
  } else {
    *start = *end = found.pc;
  }
  return 1;
}

int line_pc_bounds_at_pc(jorb_vma pc, jorb_vma *start, jorb_vma *end) {
  source_location found = line_at_pc(pc, 0);
  *start = found.pc;
  *end = found.end;
  // Both bounds are written even when no symtab was found, so they mean something only if the
  // result is not 0.
  return found.symtab != nullptr;
}

source_location function_start_location(symbol *function, int skip) {
  block *body = function->ginfo.value.block;
  jorb_vma pc = body->start;
  // Must come before section_ptr is read, as it is what settles the symbol's section.
  symbol_fix_section(function, objfile_of_block(body));
  asection *section = function->ginfo.section_ptr;
  if (skip) {
    // The instructions of an unmapped overlay are to be found at its load address, so the prologue
    // is skipped there. The result is translated back, since the block bounds and line tables use
    // run addresses.
    bool unmapped = section != nullptr && is_overlay_section(section) && !overlay_section_mapped(section);
    if (unmapped)
      pc = overlay_to_load_address(pc, section);
    pc += brixarch_function_start_offset(current_brixarch);
    pc = brixarch_skip_prologue(current_brixarch, pc);
    if (unmapped)
      pc = overlay_to_run_address(pc, section);
  }
  source_location found = line_at_pc_in_section(pc, section, 0);
  // The prologue skipper may stop in mid-line: go on to the next line,
  // unless the rest of this one may jump past it, since optimised code can
  // begin the next line with a block that only a branch reaches.
  if (skip && found.pc != pc && body->start <= found.end && found.end < body->end &&
      straight_line_reaches(pc, found.end)) {
    // If the skipper stops at 108 in a line covering 100 to 116, the start moves on to 116,
    // provided that this still lies within the function's body.
    pc = found.end;
    found = line_at_pc_in_section(pc, section, 0);
  }
  // The lookup left the start of the line in pc. Callers get the chosen address instead, which may
  // lie in the middle of that line.
  found.pc = pc;
  return found;
}

int pc_in_function_prologue(jorb_vma pc, jorb_vma function_start) {
  const char *name;
  jorb_vma start, end;
  if (pc_partial_function_lookup(pc, &name, &start, &end)) {
    source_location line = line_at_pc(start, 0);
    // The code of the function's opening line counts as its prologue if it ends inside the
    // function. For a function from 100 to 200 whose first line ends at 108, a pc of 104 is in the
    // prologue and 108 is not. Otherwise the architecture's skipper decides.
    if (line.line != 0 && start < line.end && line.end < end)
      return start <= pc && pc < line.end;
    return start <= pc && pc < brixarch_skip_prologue(current_brixarch, jorb_vma(start));
  }
  // With neither a function found nor a start address given, the pc is reported as being in a
  // prologue.
  if (function_start == 0)
    return 1;
  return function_start <= pc && pc < brixarch_skip_prologue(current_brixarch, function_start);
}
