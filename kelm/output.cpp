// Writing the output: link orders built from the statement tree, output
// sections split by relocation count or size, and the output target's final
// link, which relocates and writes everything.
#include <cstdlib>
#include <cstring>

#include "kelm/messages.h"
#include "kelm/script.h"
#include "kelm/settings.h"
#include "kelm/statements.h"
#include "libtesk/xmalloc.h"

namespace {

// The %F in the message makes the failure fatal, so callers fill in the returned order without
// testing it for null.
jorb_link_order *new_order(asection *section) {
  jorb_link_order *o = jorb_new_link_order(output_file, section);
  if (o == nullptr) link_print_error(_("%P%F: jorb_new_link_order failed\n"));
  return o;
}

// Runs before an order is attached to a section. A section that is missing or owned by something
// other than the output means the layout went wrong earlier, so it ends as an internal error and
// not as a message about the user's input.
void check_output_section(asection *s) {
  if (s == nullptr || s->owner != output_file) link_internal_error();
}

// A value written with the big-endian routine of a target whose byte order
// is unknown, in the byte order the link asks for.
jorb_vma swap_for(jorb_vma value, unsigned int size) {
  // When the link asks for no byte order, the first loaded file that has an open jorb decides. If
  // there is none, the value stays big-endian.
  bool little;
  if (link_args.endian == ENDIAN_BIG)
    little = false;
  else if (link_args.endian == ENDIAN_LITTLE)
    little = true;
  else {
    little = false;
    for (lang_input_file *f = loaded_files_head; f != nullptr; f = f->next_loaded)
      if (f->the_jorb != nullptr) {
        little = jorb_little_endian(f->the_jorb);
        break;
      }
  }
  // A single byte has no order to change. Otherwise the bytes are laid out little-endian and read
  // back big-endian, so that the caller's big-endian store leaves them little-endian: with size 2,
  // 0x1234 becomes the bytes 34 12, is returned as 0x3412, and data_order then stores 34 12.
  if (!little || size == 1) return value;
  unsigned char buf[8];
  switch (size) {
    case 2: jorb_putl16(value, buf); return jorb_getb16(buf);
    case 4: jorb_putl32(value, buf); return jorb_getb32(buf);
    default: jorb_putl64(value, buf); return jorb_getb64(buf);
  }
}

void data_order(lang_data_statement *d) {
  check_output_section(d->output_section);
  jorb_link_order *o = new_order(d->output_section);
  o->type = jorb_data_link_order;
  o->offset = d->output_vma;
  // Eight bytes hold the widest case, QUAD or SQUAD. The buffer is allocated on the output because
  // the order keeps pointing at it after this function returns.
  auto *buf = static_cast<jorb_byte *>(jorb_zalloc(output_file, 8));
  if (buf == nullptr) link_print_error(_("%P%F: jorb_new_link_order failed\n"));
  o->u.data.contents = buf;
  const jorb_target *t = output_file->xvec;
  // A target with a known byte order writes through its own routines. For any other, swap_for and
  // the big-endian routines below work as a pair, and using one without the other would reverse
  // the bytes of a little-endian link.
  bool unknown = t->byteorder != JORB_ENDIAN_BIG && t->byteorder != JORB_ENDIAN_LITTLE;
  jorb_vma value = d->value;
  unsigned int size;
  switch (d->type) {
    case QUAD:
    case SQUAD: size = 8; break;
    case LONG: size = 4; break;
    case SHORT: size = 2; break;
    case BYTE: size = 1; break;
    default: link_internal_abort();
  }
  if (unknown) value = swap_for(value, size);
  switch (size) {
    case 8:
      if (unknown) jorb_putb64(value, buf); else t->jorb_putx64(value, buf);
      break;
    case 4:
      if (unknown) jorb_putb32(value, buf); else t->jorb_putx32(value, buf);
      break;
    case 2:
      if (unknown) jorb_putb16(value, buf); else t->jorb_putx16(value, buf);
      break;
    default: buf[0] = static_cast<jorb_byte>(value); break;
  }
  // The order and its data have the same length, so the value fills the order exactly once.
  o->size = size;
  o->u.data.size = size;
}

void reloc_order(lang_reloc_statement *r) {
  check_output_section(r->output_section);
  jorb_link_order *o = new_order(r->output_section);
  o->offset = r->output_vma;
  o->size = jorb_get_reloc_size(r->howto);
  auto *rec = static_cast<jorb_link_order_reloc *>(jorb_zalloc(output_file, sizeof(jorb_link_order_reloc)));
  if (rec == nullptr) link_print_error(_("%P%F: jorb_new_link_order failed\n"));
  o->u.reloc.p = rec;
  rec->reloc = r->reloc;
  rec->addend = r->addend_value;
  if (r->name != nullptr) {
    o->type = jorb_symbol_reloc_link_order;
    rec->u.name = r->name;
  } else {
    o->type = jorb_section_reloc_link_order;
    // The order must name a section of the output. An input section is therefore replaced by the
    // output section that holds it, and its place there moves into the addend: an addend of 4
    // against an input section at offset 0x20 becomes 0x24.
    if (r->section->owner == output_file) {
      rec->u.section = r->section;
    } else {
      rec->u.section = r->section->output_section;
      rec->addend += r->section->output_offset;
    }
  }
}

const jorb_byte zero_byte[1] = {0};

void input_section_order(lang_input_section *is) {
  if (is->ifile != nullptr && is->ifile->just_syms_flag) return;
  asection *in = is->section;
  asection *out = in->output_section;
  // An input section with no output section is left out here, before check_output_section, which
  // would take the null for an internal error.
  if (out == nullptr || jorb_is_abs_section(out)) return;
  check_output_section(out);
  // An output section without contents needs no orders, except a loaded thread-local one, which
  // gets them all the same.
  if ((out->flags & SEC_HAS_CONTENTS) == 0 &&
      !((out->flags & SEC_LOAD) != 0 && (out->flags & SEC_THREAD_LOCAL) != 0))
    return;
  if (in->reloc_done) link_internal_abort();
  jorb_link_order *o = new_order(out);
  o->offset = in->output_offset;
  // A cooked size of zero means none was set, and the raw size counts. split_sections measures the
  // section by the same rule.
  o->size = in->_cooked_size != 0 ? in->_cooked_size : in->_raw_size;
  if ((in->flags & SEC_NEVER_LOAD) != 0) {
    // A never-loaded section inside a loaded output section is written as zeros.
    o->type = jorb_data_link_order;
    // The pattern is one byte long while o->size keeps the section's full length, so the zero is
    // repeated over all of it.
    o->u.data.contents = const_cast<jorb_byte *>(zero_byte);
    o->u.data.size = 1;
  } else {
    o->type = jorb_indirect_link_order;
    o->u.indirect.section = in;
  }
}

void padding_order(lang_padding_statement *p) {
  asection *out = p->output_section;
  // This test comes before the check because padding may have no output section at all, and
  // padding of size zero would only add an empty order.
  if (out == nullptr || (out->flags & SEC_HAS_CONTENTS) == 0 || p->size == 0) return;
  check_output_section(out);
  jorb_link_order *o = new_order(out);
  o->type = jorb_data_link_order;
  o->offset = p->output_offset;
  o->size = p->size;
  o->u.data.contents = p->fill->data;
  o->u.data.size = p->fill->size;
}

void build_link_order(lang_statement *s) {
  switch (s->kind) {
    case stmt_data: data_order(stmt_as<lang_data_statement>(s)); break;
    case stmt_reloc: reloc_order(stmt_as<lang_reloc_statement>(s)); break;
    case stmt_input_section: input_section_order(stmt_as<lang_input_section>(s)); break;
    case stmt_padding: padding_order(stmt_as<lang_padding_statement>(s)); break;
    default: break;
  }
}

// Makes an empty output section with the flags, alignment and addresses of s; split_sections then
// gives it its orders, size and final address. The counter is shared by all the clones of one run.
asection *clone_section(asection *s, const char *base, int *count) {
  char templ[6];
  // strncpy writes no terminator when the base has five or more characters, so the sixth byte is
  // set by hand. The base ".rodata" is cut to ".roda" before the unique name is made from it.
  std::strncpy(templ, base, 5);
  templ[5] = '\0';
  // The section keeps its name, so the name lives in the output's memory.
  char *unique = jorb_get_unique_section_name(output_file, templ, count);
  char *name = nullptr;
  if (unique != nullptr) {
    std::size_t len = std::strlen(unique) + 1;
    name = static_cast<char *>(jorb_alloc(output_file, len));
    if (name != nullptr) std::memcpy(name, unique, len);
    std::free(unique);
  }
  asection *n = name != nullptr ? jorb_make_section_anyway(output_file, name) : nullptr;
  // A null entry stands for a failure at any of the steps above, since a missing name leaves n
  // null and a missing n leaves h null; one test covers them all.
  jorb_link_hash_entry *h =
      n != nullptr ? jorb_link_hash_lookup(link_info.hash, name, true, true, false) : nullptr;
  if (h == nullptr) link_print_error(_("%F%P: clone section failed: %E\n"));
  h->type = jorb_link_hash_defined;
  h->u.def.value = 0;
  h->u.def.section = n;
  n->flags = s->flags;
  n->vma = s->vma;
  n->user_set_vma = s->user_set_vma;
  n->lma = s->lma;
  n->output_offset = s->output_offset;
  n->alignment_power = s->alignment_power;
  // The clone is an output section itself, so it maps to itself.
  n->output_section = n;
  n->_raw_size = n->_cooked_size = 0;
  n->orelocation = nullptr;
  n->reloc_count = 0;
  return n;
}

// Cuts output sections between link orders, never inside one. The variable piece is the section
// now being measured: first the original, then each clone in turn, so one section can be cut many
// times.
void split_sections() {
  // Taken before any clone is made. Clones add to the output's sections, and the fixed bound keeps
  // the walk to the original number of them.
  unsigned int original = output_file->section_count;
  asection *s = output_file->sections;
  int count = 1;
  for (unsigned int k = 0; k < original && s != nullptr; ++k, s = s->next) {
    asection *piece = s;
    std::uint64_t lines = 0, relocs = 0, size = 0;
    jorb_vma vma = s->vma;
    jorb_link_order *prev = nullptr;
    for (jorb_link_order *o = piece->link_order_head; o != nullptr; prev = o, o = o->next) {
      std::uint64_t o_lines = 0, o_relocs = 0, o_size = 0;
      if (o->type == jorb_indirect_link_order) {
        asection *in = o->u.indirect.section;
        if (link_info.strip == strip_none || link_info.strip == strip_some) o_lines = jorb_section_lineno_count(in);
        if (link_info.relocateable) o_relocs = in->reloc_count;
        o_size = in->_cooked_size != 0 ? in->_cooked_size : in->_raw_size;
      } else if (link_info.relocateable &&
                 (o->type == jorb_section_reloc_link_order || o->type == jorb_symbol_reloc_link_order)) {
        o_relocs = 1;
      }
      // The first order of a piece is never cut off, so an order over the limit by itself still
      // gets a place. With split_by_file at 0x1000 and orders of 0x800 bytes, the second brings
      // the sum to 0x1000, which reaches the limit, and starts a new piece.
      bool split = prev != nullptr && (relocs + o_relocs >= link_config.split_by_reloc ||
                                       lines + o_lines >= link_config.split_by_reloc ||
                                       size + o_size >= link_config.split_by_file);
      if (!split) {
        lines += o_lines;
        relocs += o_relocs;
        size += o_size;
        continue;
      }
      asection *n = clone_section(piece, s->name, &count);
      n->link_order_head = o;
      n->link_order_tail = piece->link_order_tail;
      prev->next = nullptr;
      piece->link_order_tail = prev;
      // Offsets count from the start of the current piece, so the offset of the order at the cut
      // is also the length that piece keeps.
      jorb_vma shift = o->offset;
      if (piece->_cooked_size != 0) {
        n->_cooked_size = piece->_cooked_size - shift;
        piece->_cooked_size = shift;
      }
      n->_raw_size = piece->_raw_size - shift;
      piece->_raw_size = shift;
      // Each shift is relative to the piece before, so they add up: a section at 0x1000 cut twice
      // after 0x800 bytes gives clones at 0x1800 and 0x2000.
      vma += shift;
      n->vma = vma;
      n->lma = vma;
      // The moved orders are rebased to the clone, and their input sections are pointed at it too.
      // Otherwise an address worked out from output_section and output_offset would still lead to
      // the old piece.
      for (jorb_link_order *m = o; m != nullptr; m = m->next) {
        m->offset -= shift;
        if (m->type == jorb_indirect_link_order) {
          m->u.indirect.section->output_section = n;
          m->u.indirect.section->output_offset = m->offset;
        }
      }
      piece = n;
      // The order at the cut is the first of the new piece, so the sums restart from its counts
      // and not from zero.
      lines = o_lines;
      relocs = o_relocs;
      size = o_size;
    }
  }
}

}  // namespace

// The steps depend on their order: the statement walk hangs the link orders on the output
// sections, splitting regroups those orders, and the final link consumes them.
void link_write_output() {
  // Cleared so that an error found after a failed final link belongs to this stage and is not left
  // over from reading the inputs.
  jorb_set_error(jorb_error_no_error);
  // Every input is open by now: the old output can go while the new one is
  // written.
  if (delete_output_on_failure) link_set_aside_old_output(output_file_name);
  lang_walk_statements(build_link_order);
  // A limit of all ones means no limit; the pass runs when at least one of the two is set.
  if (link_config.split_by_reloc != ~static_cast<std::uint32_t>(0) ||
      link_config.split_by_file != ~static_cast<std::uint64_t>(0))
    split_sections();
  if (!output_file->xvec->_jorb_final_link(output_file, &link_info)) {
    // With no error recorded there is no reason to print, so the link just ends with status 1.
    if (jorb_get_error() != jorb_error_no_error) link_print_error(_("%F%P: final link failed: %E\n"));
    libtesk::xexit(1);
  }
}
