// Frames and code addresses meet the symbol tables here: the block and
// function of a frame, the function containing an address with its range
// (behind a one-entry cache, since stepping asks the same question over and
// over), the main and entry ranges that end backtraces, and the tests of
// the legacy call-dummy places.
#include <cstring>

#include "brix/infrun/infrun.h"
#include "brix/symtab/symtab.h"
#include "brix/values/values.h"

namespace {

// The last range answered, half-open and in run addresses: low is inside, high is one past the
// end. valid tells an empty cache from a filled one, and section must match too, because overlays
// can share run addresses.
struct function_range_cache {
  jorb_vma low;
  jorb_vma high;
  const char *name;
  asection *section;
  bool valid;
};

function_range_cache range_cache;

objfile *objfile_holding_msymbol(const msymbol *m) {
  for (objfile *file = objfile_list; file != nullptr; file = file->next)
    if (file->msymbol_count > 0 && m >= file->msymbols && m < file->msymbols + file->msymbol_count)
      return file;
  return nullptr;
}

// The end of the range a minimal symbol starts: the next symbol of another
// address in the same section, or the section's end.
jorb_vma msymbol_range_end(const msymbol *m, const objfile_section *section) {
  jorb_vma end = section->end;
  objfile *file = objfile_holding_msymbol(m);
  if (file == nullptr)
    return end;
  const msymbol *last = file->msymbols + file->msymbol_count;
  // The scan relies on the array being sorted by address. For a symbol at 0x100 followed by an
  // alias at 0x100 and a symbol at 0x180 in the same section, the alias is skipped and the range
  // ends at 0x180. If no such symbol follows, the section's end stands.
  for (const msymbol *n = m + 1; n < last; n++) {
    if (n->ginfo.value.address == m->ginfo.value.address)
      continue;
    if (n->ginfo.section_ptr != m->ginfo.section_ptr)
      continue;
    if (n->ginfo.value.address < end)
      end = n->ginfo.value.address;
    break;
  }
  return end;
}

void cache_set(jorb_vma low, jorb_vma high, const char *name, asection *section) {
  range_cache = {low, high, name, section, true};
}

}  // namespace

// A call that is the last instruction of a block [0x1000, 0x1010) returns to 0x1010, outside it;
// stepping back one gives 0x100f, inside the block. For the innermost frame frame_next_of gives
// null, so its pc is kept.
jorb_vma frame_pc_in_block(frame_node *frame) {
  jorb_vma pc = get_frame_pc(frame);
  frame_node *next = frame_next_of(frame);
  // After a signal trampoline or a call made by the debugger the pc is
  // exact (where the program was stopped); otherwise it is a return
  // address, which may lie just past its block.
  if (next != nullptr && get_frame_type(next) != SIGTRAMP_FRAME && get_frame_type(next) != DUMMY_FRAME)
    pc--;
  return pc;
}

block *frame_block_lookup(frame_node *frame, jorb_vma *address) {
  jorb_vma pc = frame_pc_in_block(frame);
  if (address != nullptr)
    *address = pc;
  return block_at_pc(pc);
}

symbol *frame_function_symbol(frame_node *frame) {
  block *b = frame_block_lookup(frame, nullptr);
  return b != nullptr ? block_owning_function(b) : nullptr;
}

symbol *function_symbol_for_pc_in_section(jorb_vma pc, asection *section) {
  block *b = block_at_pc_in_section(pc, section);
  return b != nullptr ? block_owning_function(b) : nullptr;
}

symbol *function_symbol_for_pc(jorb_vma pc) {
  return function_symbol_for_pc_in_section(pc, mapped_overlay_section_at_pc(pc));
}

// Tries full symbols first, then minimal symbols, and returns 0 when neither knows the address. A
// minimal symbol counts only if its address lies in some object file's section.
jorb_vma pc_function_start(jorb_vma pc) {
  if (block *b = block_at_pc(pc)) {
    if (symbol *f = block_owning_function(b))
      return f->ginfo.value.block->start;
  }
  if (msymbol *m = msymbol_at_pc(pc)) {
    if (obj_section_at_pc(m->ginfo.value.address) != nullptr)
      return m->ginfo.value.address;
  }
  return 0;
}

// Asks the cache, then the signal trampoline test, then full or partial symbols, then minimal
// symbols. Returns 1 when found; on failure it returns 0 and clears the outputs the caller asked
// for. Any of name, start and end may be null.
int pc_partial_function_lookup_in_section(jorb_vma pc, asection *section, const char **name,
                                          jorb_vma *start, jorb_vma *end) {
  jorb_vma mapped = pc;
  if (section != nullptr && is_overlay_section(section))
    mapped = overlay_to_run_address(pc, section);
  brixarch *arch = current_brixarch;
  bool answered = range_cache.valid && mapped >= range_cache.low && mapped < range_cache.high &&
                  range_cache.section == section;
  if (!answered && brixarch_sigtramp_start_p(arch) &&
      brixarch_pc_in_sigtramp(arch, mapped, nullptr)) {
    cache_set(brixarch_sigtramp_start(arch, mapped), brixarch_sigtramp_end(arch, mapped),
              "<sigtramp>", section);
    answered = true;
  }
  if (!answered) {
    msymbol *m = msymbol_at_pc_in_section(mapped, section);
    partial_symtab *pst = psymtab_at_pc_in_section(mapped, section);
    if (pst != nullptr) {
      // A partial symbol supplies no end address, so a caller who wants one forces the full
      // symbols to be read.
      if (end != nullptr && !pst->readin) {
        target_terminal_ours_for_output();
        psymtab_expand(pst);
      }
      if (pst->readin) {
        symbol *f = function_symbol_for_pc_in_section(mapped, section);
        // A minimal symbol that starts later than the function is closer to the address, so it
        // wins: with a function at 0x100 and a minimal symbol at 0x140, a pc of 0x150 belongs to
        // the latter.
        if (f != nullptr &&
            (m == nullptr || f->ginfo.value.block->start >= m->ginfo.value.address)) {
          cache_set(f->ginfo.value.block->start, f->ginfo.value.block->end, f->ginfo.name, section);
          answered = true;
        }
      } else {
        const partial_symbol *p = psymbol_at_pc_in_section(pst, mapped, section);
        if (p != nullptr && (m == nullptr || p->ginfo.value.address >= m->ginfo.value.address)) {
          if (start != nullptr)
            *start = p->ginfo.value.address;
          if (name != nullptr)
            *name = p->ginfo.name;
          // This answer bypasses range_cache, which would need an end.
          return 1;
        }
      }
    }
    if (!answered) {
      objfile_section *holder = obj_section_at_pc_in_section(mapped, section);
      if (m == nullptr || holder == nullptr) {
        if (name != nullptr)
          *name = nullptr;
        if (start != nullptr)
          *start = 0;
        if (end != nullptr)
          *end = 0;
        return 0;
      }
      cache_set(m->ginfo.value.address, msymbol_range_end(m, holder), m->ginfo.name, section);
    }
  }
  // The cache holds run addresses, so a pc given in the overlay's load range gets its answer
  // converted back. high may lie just outside the section, so the last address inside is converted
  // and one added: for a high of 0x200, 0x1ff is converted.
  bool load_range = section != nullptr && pc_in_overlay_load_range(pc, section);
  if (start != nullptr)
    *start = load_range ? overlay_to_load_address(range_cache.low, section) : range_cache.low;
  if (name != nullptr)
    *name = range_cache.name;
  if (end != nullptr)
    *end = load_range ? overlay_to_load_address(range_cache.high - 1, section) + 1
                      : range_cache.high;
  return 1;
}

int pc_partial_function_lookup(jorb_vma pc, const char **name, jorb_vma *start, jorb_vma *end) {
  return pc_partial_function_lookup_in_section(pc, overlay_section_at_pc(pc), name, start, end);
}

// The cache points at names and sections that belong to the symbol tables, so it has to be emptied
// when those go away.
void partial_function_cache_clear() { range_cache = {}; }

int pc_in_main_function(jorb_vma pc) {
  // Zero counts as inside, which makes get_prev_frame stop there.
  if (pc == 0)
    return 1;
  objfile *file = main_objfile;
  if (file == nullptr)
    return 0;
  const char *main_name = program_main_name();
  // The debug symbol is looked up only while the range is still unset; a text minimal symbol of
  // the same name then replaces that range on every call.
  if (file->main_function_start == INVALID_ENTRY_LOWPC &&
      file->main_function_end == INVALID_ENTRY_HIGHPC) {
    symbol *s = symtab_lookup_symbol(main_name, nullptr, DOMAIN_VAR, nullptr, nullptr);
    if (s != nullptr && s->addr_class == LOC_BLOCK) {
      file->main_function_start = s->ginfo.value.block->start;
      file->main_function_end = s->ginfo.value.block->end;
    }
  }
  msymbol *m = msymbol_lookup_by_name(main_name, nullptr, file);
  if (m != nullptr && (m->type == msym_text || m->type == msym_file_text)) {
    objfile_section *holder = obj_section_at_pc(m->ginfo.value.address);
    if (holder != nullptr) {
      file->main_function_start = m->ginfo.value.address;
      file->main_function_end = msymbol_range_end(m, holder);
    }
  }
  return file->main_function_start <= pc && pc < file->main_function_end;
}

namespace {
// A call dummy can sit at the entry point itself. Without this test its frame would pass for the
// entry function and end the backtrace too early.
bool entry_dummy(jorb_vma pc) {
  brixarch *arch = current_brixarch;
  return brixarch_call_dummy_location(arch) == CALL_DUMMY_AT_ENTRY_POINT &&
         brixarch_deprecated_pc_in_call_dummy(arch, pc, 0, 0);
}
}  // namespace

int pc_in_entry_function(jorb_vma pc) {
  if (pc == 0)
    return 1;
  if (main_objfile == nullptr || entry_dummy(pc))
    return 0;
  return main_objfile->entry_function_start <= pc && pc < main_objfile->entry_function_end;
}

int pc_in_entry_file(jorb_vma pc) {
  if (pc == 0)
    return 1;
  if (main_objfile == nullptr || entry_dummy(pc))
    return 0;
  return main_objfile->entry_file_start <= pc && pc < main_objfile->entry_file_end;
}

// Walks outward from the innermost frame, so under recursion the most recent activation is
// returned. frame_pc_in_block keeps a return address just past the block's end from being missed.
frame_node *innermost_frame_in_block(const block *b) {
  if (b == nullptr)
    return nullptr;
  for (frame_node *f = get_prev_frame(nullptr); f != nullptr; f = get_prev_frame(f)) {
    jorb_vma pc = frame_pc_in_block(f);
    if (pc >= b->start && pc < b->end)
      return f;
  }
  return nullptr;
}

int frame_is_frameless_by_prologue(frame_node *frame) {
  jorb_vma start = frame_function_start(frame);
  if (start == 0)
    return get_frame_pc(frame) == 0;
  brixarch *arch = current_brixarch;
  return brixarch_prologue_frameless_p(arch, start + brixarch_function_start_offset(arch));
}

// The pc must lie between the stack pointer and the frame address in the direction the stack
// grows. On a downward stack with sp 0x7f00 and frame address 0x7f80, a pc of 0x7f40 passes; a
// zero frame address fails.
int pc_in_dummy_on_stack(jorb_vma pc, jorb_vma sp, jorb_vma frame_address) {
  brixarch *arch = current_brixarch;
  return brixarch_inner_than(arch, sp, pc) && frame_address != 0 &&
         brixarch_inner_than(arch, pc, frame_address);
}

int pc_at_dummy_address(jorb_vma pc) { return pc == brixarch_call_dummy_address(current_brixarch); }

// A generic dummy frame is accepted first, whatever its chain value. Otherwise a zero chain, or
// one inner to the frame's own stack address, is refused, since callers lie outward. Then the
// architecture's own test decides if it has one, else the entry function and entry file ranges do.
int legacy_frame_chain_valid_p(jorb_vma chain, frame_node *frame) {
  brixarch *arch = current_brixarch;
  if (brixarch_deprecated_use_generic_dummy_frames(arch) &&
      brixarch_deprecated_pc_in_call_dummy(arch, get_frame_pc(frame), 0, 0))
    return 1;
  if (chain == 0 || brixarch_inner_than(arch, chain, frame_stack_address(frame)))
    return 0;
  if (brixarch_deprecated_frame_chain_valid_p(arch))
    return brixarch_deprecated_frame_chain_valid(arch, chain, frame);
  return !pc_in_entry_function(get_frame_pc(frame)) && !pc_in_entry_file(frame_pc_unwind(frame));
}

block *selected_block_lookup(jorb_vma *address) {
  if (!target_has_stack())
    return nullptr;
  return frame_block_lookup(get_selected_frame(), address);
}
