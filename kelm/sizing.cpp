// Laying out the output: the sizing walker with its padding and region
// checks, the relaxation loop, the assignments with final addresses, common
// symbols, the .startof./.sizeof. symbols, the overlap check and the entry
// point.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kelm/emulation.h"
#include "kelm/messages.h"
#include "kelm/script.h"
#include "kelm/settings.h"
#include "kelm/statements.h"

namespace {

constexpr flagword SEC_COFF_SHARED_LIBRARY = 0x800;

// Expressions compute on 64 bits; dot has the width of an address.
exp_value fold(exp_node *tree, lang_output_section *os, lang_phase phase, jorb_vma *dot) {
  // A 64-bit copy is both the dot the expression reads and the place it writes a new one. The
  // result is cut back to the address width afterwards.
  std::uint64_t d = *dot;
  exp_value v = exp_fold(tree, os, phase, d, &d);
  *dot = static_cast<jorb_vma>(d);
  return v;
}

// Octets per addressable byte. Addresses and dot count bytes, while section sizes count octets, so
// the code below multiplies or divides by this at each crossing: with 2 octets per byte, a 6-octet
// section moves dot by 3.
unsigned int opb() { return output_file != nullptr ? jorb_octets_per_byte(output_file) : 1; }

// The cooked size is the one relaxation may have changed. Zero means that none has been set yet,
// and the raw size counts.
jorb_size_type input_size(const asection *s) { return s->_cooked_size != 0 ? s->_cooked_size : s->_raw_size; }

// Rounds V up to a multiple of 2 to the POWER: 0x1003 with power 4 gives 0x1010. A shift by the
// full width of the type is undefined, so such a power is caught first and gives 0.
jorb_vma align_power(jorb_vma v, unsigned int power) {
  if (power >= sizeof(jorb_vma) * 8) return 0;
  jorb_vma a = static_cast<jorb_vma>(1) << power;
  return (v + a - 1) & ~(a - 1);
}

// Padding made for another output section is not a match, so it is not taken over.
lang_padding_statement *as_padding(lang_statement *s, asection *output_section) {
  if (s == nullptr || s->kind != stmt_padding) return nullptr;
  auto *p = stmt_as<lang_padding_statement>(s);
  return p->output_section == output_section ? p : nullptr;
}

// Inserts (or reuses) padding at POSITION, the link field of OWNER (none at
// the head of a list); returns the padding statement.
lang_padding_statement *insert_padding(lang_statement **position, lang_statement *owner, fill_type *fill,
                                       jorb_size_type size, asection *output_section, jorb_vma dot) {
  // Sizing runs several times over the same statements. Reusing the padding just before or at
  // POSITION keeps each pass from adding another one. An alignment pad is met as the owner, and a
  // pad made for an assignment to dot as the statement that follows it.
  lang_padding_statement *pad = as_padding(owner, output_section);
  if (pad == nullptr) pad = as_padding(*position, output_section);
  if (pad == nullptr) {
    pad = static_cast<lang_padding_statement *>(lang_obstack_alloc(sizeof(lang_padding_statement)));
    pad->kind = stmt_padding;
    pad->output_section = output_section;
    pad->fill = fill != nullptr ? fill : &zero_fill;
    pad->next = *position;
    *position = pad;
  }
  pad->output_offset = dot - output_section->vma;
  pad->size = static_cast<std::uint32_t>(size);
  output_section->_raw_size += size;
  return pad;
}

// Reports a region whose next free byte has left it. Being exactly full is fine: with origin
// 0x1000 and length 0x100, current may reach 0x1100 but not 0x1101. TREE only selects the message,
// since a section with an explicit address may lie outside the region without the region being
// full.
void check_region(lang_output_section *os, lang_region *region, exp_node *tree, jorb_vma base) {
  if (!(region->current < region->origin || region->current - region->origin > region->length)) return;
  // A region that ends at the very top of the address space has its end wrap round to 0, which
  // looks as if it lay below the origin. It is still exactly full, not overrun.
  if (region->current == region->origin + region->length && base != 0) return;
  if (tree != nullptr)
    link_print_error(_("%X%P: address 0x%v of %B section %s is not within region %s\n"), region->current,
                     os->section->owner, os->section->name, region->name);
  else
    link_print_error(_("%X%P: region %s is full (%B section %s)\n"), region->name, os->section->owner,
                     os->section->name);
  // Later sections are measured from the origin again, so one overrun is not reported once more
  // for each section that follows.
  region->current = region->origin;
}

bool only_default_region() {
  return memory_regions == nullptr ||
         (memory_regions->next == nullptr && std::strcmp(memory_regions->name, "*default*") == 0);
}

// Places one input section at the next suitable address and returns the dot after it. Any gap
// needed for alignment becomes a padding statement in front of the section.
jorb_vma size_input_section(lang_statement **position, lang_statement *owner, lang_output_section *os,
                            fill_type *fill, jorb_vma dot) {
  // Read before any padding goes in: afterwards *position is the padding, not the section.
  auto *is = stmt_as<lang_input_section>(*position);
  asection *s = is->section;
  asection *out = os->section;
  // A file read for its symbols alone contributes no bytes. The offset is chosen so that adding
  // the output address gives back the section's own address, and dot stays where it is.
  if (is->ifile != nullptr && is->ifile->just_syms_flag) {
    s->output_offset = s->vma - out->vma;
    return dot;
  }
  // A subsection alignment in the script replaces the input's own alignment, even a larger one; -1
  // means none was given. The output section then takes the strictest alignment found among its
  // inputs.
  if (os->subsection_alignment != -1) s->alignment_power = static_cast<unsigned int>(os->subsection_alignment);
  if (s->alignment_power > out->alignment_power) out->alignment_power = s->alignment_power;
  jorb_vma needed = align_power(dot, s->alignment_power) - dot;
  if (needed != 0) {
    insert_padding(position, owner, fill, needed * opb(), out, dot);
    dot += needed;
  }
  s->output_offset = dot - out->vma;
  dot += input_size(s) / opb();
  // Derived from dot and not added up, so it already covers the padding in front. It replaces the
  // sum insert_padding has just made.
  out->_raw_size = (dot - out->vma) * opb();
  return dot;
}

// Size in octets of a data statement. Sizing and the final assignments both use it, so that their
// dots agree.
unsigned int data_size(int type) {
  switch (type) {
    case QUAD:
    case SQUAD: return 8;
    case LONG: return 4;
    case SHORT: return 2;
    case BYTE: return 1;
    default: link_internal_abort();
  }
}

// Declared ahead because output sections hold lists and lists hold output sections: the two
// functions call each other.
jorb_vma size_list(lang_statement **prev, lang_output_section *os, fill_type *fill, jorb_vma dot, bool *relax,
                   bool check_regions);

// The type is tested first because name is meaningful for these three kinds of node only.
bool assigns_to_dot(const exp_node *e) {
  return (e->type == etree_assign || e->type == etree_provide || e->type == etree_provided) &&
         std::strcmp(e->name, ".") == 0;
}

// Whether the statements from S on make an assignment.
bool has_assignment(const lang_statement *s) {
  // Looks at this list alone, not inside wild or group statements, which matches what
  // assign_in_dropped_section walks.
  for (; s != nullptr; s = s->next)
    if (s->kind == stmt_assignment) return true;
  return false;
}

// The output section the symbols of a section the link dropped are defined
// against: the one the output keeps in memory that begins nearest below
// ADDRESS, where the dropped one would have begun, so that they move with
// the output as it does; the absolute section when none begins there.
lang_output_section *stand_in_for(jorb_vma address) {
  lang_output_section *best = absolute_output_section;
  for (lang_output_section *o = output_sections_head; o != nullptr; o = o->next_output) {
    const asection *sec = o->section;
    // Sections that take no memory cannot stand in, nor can one that begins above ADDRESS. With
    // sections at 0x1000, 0x2000 and 0x3000, the address 0x2800 gives the one at 0x2000. On a tie
    // the earlier section in the list stays.
    if (sec == nullptr || jorb_is_abs_section(sec) || (sec->flags & SEC_ALLOC) == 0 || sec->vma > address) continue;
    if (best == absolute_output_section || sec->vma > best->section->vma) best = o;
  }
  return best;
}

// The assignments of an output section the link dropped (one it left
// without a section, having found nothing to put in it) are made where it
// would have begun, as they are in an empty section there: a board's script
// marks the bounds of its relocations so, whether there are any or not.
// With no room, an assignment to dot moves nothing.
void assign_in_dropped_section(lang_output_section *os, lang_phase phase) {
  lang_output_section *stand_in = stand_in_for(os->dropped_at);
  for (lang_statement *s = os->children.head; s != nullptr; s = s->next) {
    if (s->kind != stmt_assignment) continue;
    exp_node *e = stmt_as<lang_assignment_statement>(s)->exp;
    if (assigns_to_dot(e)) continue;
    // A fresh copy for every assignment, so that whatever the evaluation does to dot is not
    // carried to the next one.
    jorb_vma at = os->dropped_at;
    fold(e, stand_in, phase, &at);
  }
}

// The address OS's address expression gives with DOT reached.
jorb_vma section_address(lang_output_section *os, jorb_vma dot) {
  // DOT is this function's own copy, so evaluating the address does not move the caller's dot. The
  // value may be relative to a section, whose address is then added.
  exp_value r = fold(os->addr_tree, absolute_output_section, lang_allocating_phase, &dot);
  if (!r.valid) link_print_error(_("%F%S: non constant address expression for section %s\n"), os->name);
  return r.value + (r.section != nullptr && r.section->section != nullptr ? r.section->section->vma : 0);
}

// Where OS, which the link dropped, would have begun with DOT reached: at
// its address, at its region's next free byte, or at DOT, aligned as the
// script asks.
jorb_vma dropped_section_place(lang_output_section *os, jorb_vma dot) {
  // Follows the choices size_output_section makes for a section that exists, but moves no region
  // on, as nothing is placed.
  if (os->addr_tree != nullptr) {
    dot = section_address(os, dot);
  } else if (os->region != nullptr && std::strcmp(os->region->name, "*default*") != 0) {
    dot = os->region->current;
  }
  if (os->section_alignment != -1) dot = align_power(dot, static_cast<unsigned int>(os->section_alignment));
  return dot;
}

// Gives an output section its address and size and returns the dot after it. The address comes
// from the script's expression or from the region's next free byte. The contents are then sized
// from there, the end is rounded, and the region is moved past it. Dropped, shared library and
// absolute sections leave early with the caller's dot unchanged.
jorb_vma size_output_section(lang_output_section *os, jorb_vma dot, bool *relax, bool check_regions) {
  asection *sec = os->section;
  if (sec == nullptr) {
    if (has_assignment(os->children.head)) {
      // The place is stored because lang_do_assignments makes the same assignments again in the
      // final phase and needs it then.
      os->dropped_at = dropped_section_place(os, dot);
      assign_in_dropped_section(os, lang_allocating_phase);
    }
    return dot;
  }
  // Such a section must hold exactly one input section. It takes over that section's fixed address
  // and size and does not move dot.
  if ((sec->flags & SEC_COFF_SHARED_LIBRARY) != 0) {
    lang_statement *c = os->children.head;
    if (c == nullptr || c->kind != stmt_input_section || c->next != nullptr) {
      link_print_error(_("%P%X: Internal error on COFF shared library section %s\n"), os->name);
      return dot;
    }
    asection *in = stmt_as<lang_input_section>(c)->section;
    sec->vma = in->vma;
    sec->_raw_size = in->_raw_size;
    return dot;
  }
  if (jorb_is_abs_section(sec)) {
    size_list(&os->children.head, os, os->fill, dot, relax, check_regions);
    return dot;
  }
  // Without an explicit address the section goes into a region. A section that takes room but was
  // left in *default* gets a region chosen by lang_default_region.
  if (os->addr_tree == nullptr) {
    if (os->region == nullptr ||
        ((sec->flags & (SEC_ALLOC | SEC_LOAD)) != 0 && std::strcmp(os->region->name, "*default*") == 0))
      os->region = lang_default_region(sec);
    // The warning makes sense only when the script defines regions of its own and this section
    // missed them. It depends on check_regions too, so passes that skip the region checks do not
    // repeat it.
    if ((sec->flags & (SEC_ALLOC | SEC_LOAD)) != 0 && (sec->flags & SEC_NEVER_LOAD) == 0 &&
        !link_info.relocateable && check_regions && std::strcmp(os->region->name, "*default*") == 0 &&
        !only_default_region())
      link_print_error(_("%P: warning: no memory region specified for section `%s'\n"), os->name);
    // The region's position replaces the dot passed in. That is why an assignment to dot between
    // sections has to move the default region as well.
    dot = os->region->current;
    // With no alignment in the script, the section's own requirement applies. An alignment from
    // the script is applied below instead, even to an explicit address.
    if (os->section_alignment == -1) {
      jorb_vma olddot = dot;
      dot = align_power(dot, sec->alignment_power);
      if (dot != olddot && link_config.warn_section_align)
        link_print_error(_("%P: warning: changing start of section %s by %u bytes\n"), os->name,
                         static_cast<unsigned int>(dot - olddot));
    }
  } else {
    dot = section_address(os, dot);
  }
  if (os->section_alignment != -1) dot = align_power(dot, static_cast<unsigned int>(os->section_alignment));
  sec->vma = dot;
  // The load address starts out equal to the run address. lang_do_assignments replaces it when
  // load_base is set.
  sec->lma = dot;
  sec->user_set_vma = 1;
  sec->output_offset = 0;

  size_list(&os->children.head, os, os->fill, dot, relax, check_regions);

  // Rounds the end up to the block value: at address 0x1000 with 0x123 octets, one octet per byte
  // and a block of 0x100, the end becomes 0x1200 and the size 0x200.
  jorb_vma after = exp_align_up(sec->vma + sec->_raw_size / opb(), static_cast<jorb_vma>(os->block_value));
  // Thread-local data without contents takes no room in the memory image: its size becomes 0 and
  // the next section may begin at the same address. A relocatable link keeps the size, since a
  // later link still needs it.
  if ((sec->flags & SEC_THREAD_LOCAL) != 0 && (sec->flags & SEC_HAS_CONTENTS) == 0 && !link_info.relocateable)
    sec->_raw_size = 0;
  else
    sec->_raw_size = (after - sec->vma) * opb();
  dot = sec->vma + sec->_raw_size / opb();
  os->processed = true;
  // Runs after the section's end is known, so the expression sees the final dot and may move it
  // for whatever comes next.
  if (os->update_dot_tree != nullptr)
    fold(os->update_dot_tree, absolute_output_section, lang_allocating_phase, &dot);

  // Only a section that takes room in memory moves its region on: one
  // that is neither allocated nor loaded (a .comment or .pdr given address
  // 0) would otherwise send the next sections back over the first ones.
  if (os->region != nullptr && (sec->flags & (SEC_ALLOC | SEC_LOAD)) != 0) {
    os->region->current = dot;
    if (check_regions) check_region(os, os->region, os->addr_tree, sec->vma);
    // With no load placement given, the section loads where it runs.
    if (os->lma_region == nullptr && os->load_base == nullptr) os->lma_region = os->region;
    // A section that runs in one region and loads from another, such as data copied from ROM to
    // RAM, takes the next free address of the load region as its load base and uses up room there
    // too. The base is made anew in every pass, because the regions are rewound in between.
    if (os->lma_region != nullptr && os->lma_region != os->region) {
      os->load_base = exp_new_integer(os->lma_region->current);
      os->lma_region->current += sec->_raw_size / opb();
      if (check_regions) check_region(os, os->lma_region, nullptr, sec->lma);
    }
  }
  return dot;
}

// Walks a statement list and assigns offsets, returning the dot after it. PREV is the link to the
// current statement, not the statement itself, so that padding can be linked in before it.
jorb_vma size_list(lang_statement **prev, lang_output_section *os, fill_type *fill, jorb_vma dot, bool *relax,
                   bool check_regions) {
  lang_statement *owner = nullptr;
  input_section_lookahead ahead(*prev);
  while (*prev != nullptr) {
    lang_statement *s = *prev;
    ahead.step();
    switch (s->kind) {
      case stmt_output_section:
        dot = size_output_section(stmt_as<lang_output_section>(s), dot, relax, check_regions);
        break;
      case stmt_assignment: {
        // Evaluated on a copy, so that the old and new dot can be compared and the difference
        // turned into space.
        jorb_vma newdot = dot;
        fold(stmt_as<lang_assignment_statement>(s)->exp, os, lang_allocating_phase, &newdot);
        if (newdot != dot) {
          // Outside any output section there is nothing to pad. The move is recorded in the
          // default region, from which following sections take their start.
          if (os == absolute_output_section) {
            lang_find_region("*default*")->current = newdot;
          } else {
            // Inside a section the move becomes padding: with dot at 0x104, setting it to 0x110
            // adds 0xc bytes after the assignment.
            lang_padding_statement *pad =
                insert_padding(&s->next, s, fill, (newdot - dot) * opb(), os->section, dot);
            // The walk goes on after the padding.
            s = pad;
          }
          dot = newdot;
        }
        break;
      }
      case stmt_wild:
        dot = size_list(&stmt_as<lang_wild>(s)->children.head, os, fill, dot, relax, check_regions);
        break;
      case stmt_group:
        dot = size_list(&stmt_as<lang_group_statement>(s)->children.head, os, fill, dot, relax, check_regions);
        break;
      case stmt_constructors:
        dot = size_list(&constructor_statements.head, os, fill, dot, relax, check_regions);
        break;
      case stmt_input_section: {
        asection *in = stmt_as<lang_input_section>(s)->section;
        // Without relaxing, the present size is settled as the cooked one. Otherwise the input's
        // backend may shrink the section before it is placed, and it sets again when another pass
        // could gain more.
        if (relax == nullptr) {
          if (in->_cooked_size == 0) in->_cooked_size = in->_raw_size;
        } else {
          jorb_boolean again = false;
          if (!in->owner->xvec->_jorb_relax_section(in->owner, in, &link_info, &again))
            link_print_error(_("%P%F: can't relax section: %E\n"));
          // The flag is raised here but not lowered, so one section asking for another pass is
          // enough. The caller clears it before each pass.
          if (again) *relax = true;
        }
        dot = size_input_section(prev, owner, os, fill, dot);
        break;
      }
      case stmt_object_symbols:
        link_info.create_object_symbols_section = os->section;
        break;
      case stmt_fill: {
        auto *f = stmt_as<lang_fill_statement>(s);
        f->output_section = os->section;
        // FILL is a local copy: the new pattern holds for the rest of this list and the lists
        // nested in it, and ends when this list does.
        fill = f->fill;
        break;
      }
      case stmt_data: {
        auto *d = stmt_as<lang_data_statement>(s);
        d->output_vma = dot - os->section->vma;
        d->output_section = os->section;
        unsigned int size = data_size(d->type);
        // An item smaller than one addressable byte still takes a whole one. Without this, size /
        // opb() would be 0 and dot would stand still.
        if (size < opb()) size = opb();
        dot += size / opb();
        os->section->_raw_size += size;
        // Explicit data gives the section real contents, even if no input supplies any. Unless it
        // is marked as never loaded, it then has to be allocated and loaded too.
        os->section->flags |= SEC_HAS_CONTENTS;
        if ((os->flags & SEC_NEVER_LOAD) == 0) os->section->flags |= SEC_ALLOC | SEC_LOAD;
        break;
      }
      case stmt_reloc: {
        auto *r = stmt_as<lang_reloc_statement>(s);
        r->output_vma = dot - os->section->vma;
        r->output_section = os->section;
        unsigned int size = jorb_get_reloc_size(r->howto);
        dot += size / opb();
        os->section->_raw_size += size;
        break;
      }
      // Padding left by an earlier pass is emptied and adds nothing to dot here. If the next input
      // section needs a gap again, insert_padding finds this statement as the owner and fills it
      // in anew.
      case stmt_padding: {
        auto *p = stmt_as<lang_padding_statement>(s);
        p->size = 0;
        p->output_offset = dot - p->output_section->vma;
        break;
      }
      case stmt_input:
      case stmt_output:
      case stmt_target:
      case stmt_address:
        break;
      default:
        link_internal_error();
    }
    // After an assignment that made padding, S is that padding, so the walk steps over it and does
    // not reset it to zero.
    owner = s;
    prev = &s->next;
  }
  return dot;
}

}  // namespace

// Sizes the statements once, and a second time when the data segment can be placed better. The
// phase is cleared first, so that what an earlier call found does not count.
jorb_vma lang_compute_section_sizes(lang_statement **prev, lang_output_section *os, fill_type *fill,
                                    jorb_vma dot, bool *relax, bool check_regions) {
  exp_data_seg.phase = exp_dataseg_none;
  jorb_vma result = size_list(prev, os, fill, dot, relax, check_regions);
  if (exp_data_seg.phase == exp_dataseg_end_seen && exp_data_seg.pagesize != 0) {
    std::uint64_t p = exp_data_seg.pagesize;
    // The part of the first page that the segment uses, and below it the part of its last page.
    // The masks need a page size that is a power of two.
    std::uint64_t first = (0 - exp_data_seg.base) & (p - 1);
    std::uint64_t last = exp_data_seg.end & (p - 1);
    // Sizes again only if the segment spans more than one page and its two partial ends would fit
    // in one. With page size 0x1000, base 0x12f00 and end 0x14200, first is 0x100 and last is
    // 0x200; their sum is within a page, so the list is sized in the adjust phase.
    if (first != 0 && last != 0 && (exp_data_seg.base & ~(p - 1)) != (exp_data_seg.end & ~(p - 1)) &&
        first + last <= p) {
      exp_data_seg.phase = exp_dataseg_adjust;
      result = size_list(prev, os, fill, dot, relax, check_regions);
    }
  }
  return result;
}

void lang_rewind_memory_regions() {
  for (lang_region *r = memory_regions; r != nullptr; r = r->next) {
    r->last_os_length = r->current - r->origin;
    r->current = r->origin;
  }
  // Data, relocation and padding statements add to the output section's size. Without this reset a
  // new pass would count them on top of the previous one. The cooked sizes of the inputs are left
  // alone, so what relaxation gained is kept.
  for (asection *s = output_file->sections; s != nullptr; s = s->next) s->_raw_size = 0;
}

// Without relaxation one sizing pass is enough, and it checks the regions. With it, the first
// passes leave the checks out, because a section that overflows now may still shrink enough to
// fit.
void lang_size_and_relax() {
  lang_compute_section_sizes(&script_statements.head, absolute_output_section, nullptr, 0, nullptr,
                             !link_args.relax);
  if (!link_args.relax) return;
  bool again;
  do {
    lang_rewind_memory_regions();
    again = false;
    // Relaxing depends on the distance between symbols, so their values are brought up to the
    // latest layout before the sections are sized again.
    lang_do_assignments(script_statements.head, absolute_output_section, nullptr, 0);
    lang_compute_section_sizes(&script_statements.head, absolute_output_section, nullptr, 0, &again, false);
    // Once nothing changes any more, the backends get a round with relax_final_pass set. If that
    // round asks for more, the loop goes on with the flag still set.
    if (!again && !link_info.relax_final_pass) {
      link_info.relax_final_pass = 1;
      again = true;
    }
  } while (again);
  // The sizes are settled now. This last layout passes no relax flag, so no section is changed,
  // and it is the one that checks the regions.
  lang_rewind_memory_regions();
  lang_do_assignments(script_statements.head, absolute_output_section, nullptr, 0);
  lang_compute_section_sizes(&script_statements.head, absolute_output_section, nullptr, 0, nullptr, true);
}

// Evaluates assignments, data values and relocation addends with the addresses known. It moves dot
// by the same amounts as size_list, so a change to how one of them counts a statement has to be
// made in the other as well.
jorb_vma lang_do_assignments(lang_statement *s, lang_output_section *os, fill_type *fill, jorb_vma dot) {
  input_section_lookahead ahead(s);
  for (; s != nullptr; s = s->next) {
    ahead.step();
    switch (s->kind) {
      case stmt_output_section: {
        auto *o = stmt_as<lang_output_section>(s);
        if (o->section == nullptr) {
          if (has_assignment(o->children.head)) assign_in_dropped_section(o, lang_final_phase);
          break;
        }
        // Absolute contents are evaluated from the current dot, but the dot they reach is dropped,
        // as in sizing.
        if (jorb_is_abs_section(o->section)) {
          lang_do_assignments(o->children.head, o, o->fill, dot);
          break;
        }
        lang_do_assignments(o->children.head, o, o->fill, o->section->vma);
        // Taken from the section's recorded size and not from the walk, so that space added by
        // block rounding is included.
        dot = o->section->vma + o->section->_raw_size / opb();
        // The load base is evaluated here, when the symbols it may use have their addresses.
        if (o->load_base != nullptr)
          o->section->lma = exp_eval_abs_int(o->load_base, 0, "load base", lang_final_phase);
        break;
      }
      case stmt_assignment:
        fold(stmt_as<lang_assignment_statement>(s)->exp, os, lang_final_phase, &dot);
        break;
      case stmt_data: {
        auto *d = stmt_as<lang_data_statement>(s);
        exp_value v = fold(d->exp, absolute_output_section, lang_final_phase, &dot);
        if (!v.valid) link_print_error(_("%F%P: invalid data statement\n"));
        d->value = v.value;
        unsigned int size = data_size(d->type);
        if (size < opb()) size = opb();
        dot += size / opb();
        break;
      }
      case stmt_reloc: {
        auto *r = stmt_as<lang_reloc_statement>(s);
        exp_value v = fold(r->addend_exp, absolute_output_section, lang_final_phase, &dot);
        if (!v.valid) link_print_error(_("%F%P: invalid reloc statement\n"));
        r->addend_value = v.value;
        dot += jorb_get_reloc_size(r->howto) / opb();
        break;
      }
      case stmt_input_section:
        // No alignment is worked out here: gaps are already present as padding statements and
        // counted below.
        dot += input_size(stmt_as<lang_input_section>(s)->section) / opb();
        break;
      case stmt_padding:
        dot += stmt_as<lang_padding_statement>(s)->size / opb();
        break;
      case stmt_fill:
        fill = stmt_as<lang_fill_statement>(s)->fill;
        break;
      case stmt_wild:
        dot = lang_do_assignments(stmt_as<lang_wild>(s)->children.head, os, fill, dot);
        break;
      case stmt_group:
        dot = lang_do_assignments(stmt_as<lang_group_statement>(s)->children.head, os, fill, dot);
        break;
      case stmt_constructors:
        dot = lang_do_assignments(constructor_statements.head, os, fill, dot);
        break;
      case stmt_input:
      case stmt_address:
      case stmt_object_symbols:
      case stmt_output:
      case stmt_target:
        break;
      default:
        link_internal_error();
    }
  }
  return dot;
}

// Defines .startof.NAME and .sizeof.NAME for each output section. For .text at 0x8000 with 0x120
// bytes, .startof..text is 0x8000 and .sizeof..text is 0x120. A relocatable link leaves them
// undefined, since addresses and sizes are not final there.
void lang_define_startof_sizeof() {
  if (link_info.relocateable) return;
  for (asection *s = output_file->sections; s != nullptr; s = s->next) {
    std::string start = std::string(".startof.") + s->name;
    jorb_link_hash_entry *h = jorb_link_hash_lookup(link_info.hash, start.c_str(), false, false, true);
    // The lookup does not create entries, so just the names that something refers to are found.
    // Requiring the undefined type leaves alone a symbol that an input defines itself.
    if (h != nullptr && h->type == jorb_link_hash_undefined) {
      h->type = jorb_link_hash_defined;
      h->u.def.value = s->vma;
      // The value is already a complete address, so it must not be taken relative to the section.
      h->u.def.section = &jorb_abs_section;
    }
    std::string size = std::string(".sizeof.") + s->name;
    h = jorb_link_hash_lookup(link_info.hash, size.c_str(), false, false, true);
    if (h != nullptr && h->type == jorb_link_hash_undefined) {
      h->type = jorb_link_hash_defined;
      h->u.def.value = input_size(s) / opb();
      h->u.def.section = &jorb_abs_section;
    }
  }
}

namespace {

// Turns one common symbol into a defined one at the end of its section. Symbols below the minimum
// alignment in DATA are left for a later pass, and those already placed are no longer common and
// are skipped.
jorb_boolean allocate_common(jorb_link_hash_entry *h, void *data) {
  unsigned int min_power = *static_cast<unsigned int *>(data);
  if (h->type != jorb_link_hash_common) return true;
  unsigned int power = h->u.c.p->alignment_power;
  if (power < min_power) return true;
  // Section and size are read before the type changes, because u.def and u.c share storage and the
  // writes below would overwrite them.
  asection *s = h->u.c.p->section;
  jorb_size_type size = h->u.c.size;
  unsigned int o = opb();
  // Rounds the section's size up to the symbol's alignment: with 5 octets used, power 2 and one
  // octet per byte, the symbol goes to offset 8, and a size of 4 then makes the section 12.
  s->_cooked_size = align_power((s->_cooked_size + o - 1) / o, power) * o;
  if (power > s->alignment_power) s->alignment_power = power;
  h->type = jorb_link_hash_defined;
  h->u.def.section = s;
  h->u.def.value = s->_cooked_size;
  s->_cooked_size += size;
  s->flags |= SEC_ALLOC;
  s->flags &= ~SEC_IS_COMMON;
  if (link_config.map_stream != nullptr) map_note_common(h, size);
  return true;
}

}  // namespace

void lang_allocate_commons() {
  // Commons stay as they are when the options say so. In a relocatable link they also stay, unless
  // definition is asked for, so that the final link can still merge them.
  if (link_args.no_define_common) return;
  if (link_info.relocateable && !link_args.define_common) return;
  // The few common symbols are found first (on several threads for a big
  // table), then placed in the table's order as a walk would place them.
  const std::vector<jorb_hash_entry *> commons = jorb_hash_collect(
      &link_info.hash->table,
      [](const jorb_hash_entry *e, const void *) {
        return reinterpret_cast<const jorb_link_hash_entry *>(e)->type == jorb_link_hash_common;
      },
      nullptr);
  auto place = [&](unsigned int min) {
    for (jorb_hash_entry *e : commons)
      if (!allocate_common(reinterpret_cast<jorb_link_hash_entry *>(e), &min)) return;
  };
  if (!link_config.sort_common) {
    place(0);
    return;
  }
  // Sorted placement goes from strict to loose alignment: first symbols aligned to 16 or more,
  // then 8, 4, 2 and 1. This leaves fewer gaps than the table's order would. The list is not
  // shortened between passes, as allocate_common skips the symbols it has already placed.
  for (unsigned int min : {4u, 3u, 2u, 1u, 0u}) place(min);
}

void lang_check_section_addresses() {
  // Earlier loaded sections, with their load ranges; each section is
  // compared with those before it in the output's section list.
  struct range {
    asection *s;
    jorb_vma start, end;
  };
  std::vector<range> seen;
  for (asection *s = output_file->sections; s != nullptr; s = s->next) {
    // Only sections that occupy load memory can collide. Empty ones are left out because their end
    // would come before their start.
    if ((s->flags & (SEC_ALLOC | SEC_LOAD)) != (SEC_ALLOC | SEC_LOAD) || s->_raw_size == 0) continue;
    if (s->reloc_done) link_internal_abort();
    // The end is the last address in use: 0x100 bytes at 0x1000 end at 0x10ff, so a section
    // starting at 0x1100 does not overlap. Load addresses are compared, not run addresses.
    range r{s, s->lma, s->lma + s->_raw_size / opb() - 1};
    for (const range &o : seen) {
      if (!(r.end < o.start || r.start > o.end)) {
        link_print_error(_("%X%P: section %s [%V -> %V] overlaps section %s [%V -> %V]\n"), s->name, r.start, r.end,
                         o.s->name, o.start, o.end);
        // One report per section is enough. The section is still recorded, so later ones are
        // checked against it.
        break;
      }
    }
    seen.push_back(r);
  }
}

// Tries the entry name as a defined symbol, then as a number, and then falls back to the start of
// .text. If there is no .text either, no start address is set.
void lang_set_entry_point() {
  bool warn = !link_info.relocateable && !link_info.shared;
  const char *name = entry_record.name;
  if (name == nullptr) {
    name = "start";
    // The user did not ask for this default name, so failing to find it is no reason to warn.
    warn = false;
  }
  jorb_link_hash_entry *h = jorb_link_hash_lookup(link_info.hash, name, false, false, true);
  // A symbol whose section has no place in the output has no address and is not used.
  if (h != nullptr && (h->type == jorb_link_hash_defined || h->type == jorb_link_hash_defweak) &&
      h->u.def.section->output_section != nullptr) {
    // The value is relative to the input section: value 0x10 in an input at offset 0x200 of an
    // output section at 0x8000 gives 0x8210.
    jorb_vma v = h->u.def.value + h->u.def.section->output_section->vma + h->u.def.section->output_offset;
    if (!jorb_set_start_address(output_file, v)) link_print_error(_("%P%F:%s: can't set start address\n"), name);
    return;
  }
  const char *end = nullptr;
  jorb_vma v = jorb_scan_vma(name, &end, 0);
  // The whole name must have been read as a number: "0x8000" is taken, while "0x80zz" or a plain
  // word is not.
  if (end != name && end != nullptr && *end == '\0') {
    if (!jorb_set_start_address(output_file, v)) link_print_error(_("%P%F: can't set start address\n"));
    return;
  }
  asection *text = jorb_get_section_by_name(output_file, ".text");
  if (text != nullptr) {
    if (warn)
      link_print_error(_("%P: warning: cannot find entry symbol %s; defaulting to %V\n"), name, text->vma);
    if (!jorb_set_start_address(output_file, text->vma)) link_print_error(_("%P%F: can't set start address\n"));
  } else if (warn) {
    link_print_error(_("%P: warning: cannot find entry symbol %s; not setting start address\n"), name);
  }
}
