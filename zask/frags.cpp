// Frags and subsections: emitted bytes accumulate in the current frag of the
// current (section, subsection) chain; the chains of a section are joined in
// subsection order when the object is written.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "libtesk/xmalloc.h"
#include "zask/as.h"
#include "zask/config/target.h"

namespace zask {

// Keeps one linked list of chains, one chain per (section, subsection) pair, and gives each chain
// an obstack of its own holding its frag headers and their bytes. subseg_set_rest finds or creates
// a chain and makes it current; the frag functions then grow the last frag of that chain, and
// frag_new seals it and appends an empty one. current_section, current_subsection, current_chain
// and current_frag describe one position and have to change together. frag_module_init and
// subsegs_module_init run before any of this, and again after frags_reset.
asection *current_section = nullptr;
int current_subsection = 0;
subsection_chain *current_chain = nullptr;
frag_record *current_frag = nullptr;
addressT absolute_offset = 0;
frag_record zero_address_frag;
frag_record bss_address_frag;
subsection_chain *chain_list = nullptr;
asection *reg_section = nullptr;
asection *expr_section = nullptr;
asection *text_section = nullptr, *data_section = nullptr, *bss_section = nullptr;
asm_symbol *mri_common_symbol = nullptr;

namespace {

// Stands in current_frag until a section is selected. It is recognised by address and has no
// obstack behind it, so no bytes may be added to it.
frag_record dummy_frag;
subsection_chain absolute_chain;
section_info absolute_info, undefined_info;
libtesk::obstack chain_obstack;
// Incremented before use, so the first section gets 1 and 0 is left to mean that a section has no
// order.
unsigned section_order_counter = 0;
// Lets a section whose order is above that of every section with chains be appended without
// walking the list.
subsection_chain *chain_tail = nullptr;
// The first chain of each section that has one, by section order.
std::map<unsigned, subsection_chain *> first_chains;

// The growing object is finished first, under the normal alignment, so the new record starts
// aligned. The mask is then 0 for the one allocation, so the next free byte falls directly behind
// the record with no padding, and the bytes of the frag follow its header.
frag_record *frag_allocate(libtesk::obstack *ob) {
  libtesk::obstack_finish(ob);
  std::uintptr_t saved = ob->alignment_mask;
  ob->alignment_mask = 0;
  auto *f = static_cast<frag_record *>(libtesk::obstack_alloc(ob, sizeof(frag_record)));
  ob->alignment_mask = saved;
  std::memset(static_cast<void *>(f), 0, sizeof(frag_record));
  return f;
}

}  // namespace

// Order numbers live beside the section_info records.
namespace {
// info has to stay the first member: section->userdata points at the whole record, and
// section_info_of reads the same pointer as a plain section_info.
struct info_with_order {
  section_info info;
  unsigned order;
};
}  // namespace

// Null for an ordinary section that ensure_info has not seen. The absolute and undefined sections
// use static records, and their userdata is not touched.
section_info *section_info_of(asection *section) {
  if (section == &jorb_abs_section) return &absolute_info;
  if (section == &jorb_und_section) return &undefined_info;
  return static_cast<section_info *>(section->userdata);
}

namespace {
// Never destroyed: at the exit of a program the records are still reachable.
std::vector<info_with_order *> &all_infos = *new std::vector<info_with_order *>;

unsigned order_of(asection *s) {
  if (s == &jorb_abs_section || s == &jorb_und_section || s->userdata == nullptr) return 0;
  return reinterpret_cast<info_with_order *>(s->userdata)->order;
}
// Does nothing on a second call, so a section keeps the order of its first use. The record is
// zeroed, which leaves first_chain and sym null until subseg_set_rest and section_symbol fill
// them.
void ensure_info(asection *s) {
  if (s == &jorb_abs_section || s == &jorb_und_section || s->userdata != nullptr) return;
  auto *r = static_cast<info_with_order *>(libtesk::xcalloc(1, sizeof(info_with_order)));
  // Kept here too: the records live for the run, past the output handle.
  all_infos.push_back(r);
  r->info.section = s;
  r->order = ++section_order_counter;
  s->userdata = r;
}
}  // namespace

void frag_module_init() {
  zero_address_frag.type = frag_fill;
  bss_address_frag.type = frag_fill;
}

void subsegs_module_init() {
  libtesk::obstack_setup(&chain_obstack, 0, 4, libtesk::xmalloc, libtesk::obstack_default_free);
  chain_list = chain_tail = nullptr;
  first_chains.clear();
  current_chain = nullptr;
  dummy_frag.type = frag_fill;
  current_frag = &dummy_frag;
  // The absolute chain stays out of chain_list and gets no obstack. Its only frag is
  // zero_address_frag, and positions in it are counted in absolute_offset alone.
  absolute_chain = subsection_chain();
  absolute_chain.section = &jorb_abs_section;
  absolute_chain.first = absolute_chain.last = absolute_chain.current = &zero_address_frag;
}

// Bytes already in the open frag, measured from its contents to the free end of the obstack. The
// absolute section has no bytes to measure, so its running counter is returned instead.
addressT frag_current_offset() {
  if (current_section == &jorb_abs_section) return absolute_offset;
  if (current_chain == nullptr || current_frag == &dummy_frag) return 0;
  return static_cast<addressT>(libtesk::obstack_next_free(&current_chain->frags) - current_frag->contents());
}

// Seals the current frag and opens the next. old_var_size is how many of the bytes at its end
// belong to the variable part: with 16 bytes in the frag and an old_var_size of 6, fixed_size
// becomes 10.
void frag_new(offsetT old_var_size) {
  subsection_chain *ch = current_chain;
  if (ch == nullptr || current_frag != ch->last) msg_assert_fail("zask/frags", 116, "frag_new");
  // The offset has to be taken before obstack_finish, which ends the growing object and moves the
  // free pointer that the offset is measured from.
  current_frag->fixed_size = static_cast<offsetT>(frag_current_offset()) - old_var_size;
  // The type must be set by now, which is why callers fill in a variant or call frag_close_as_fill
  // first.
  if (current_frag->type == frag_dummy) msg_assert_fail("zask/frags", 121, "frag_new");
  libtesk::obstack_finish(&ch->frags);
  frag_record *f = frag_allocate(&ch->frags);
  input_where(&f->file, &f->line);
  current_frag->next = f;
  ch->last = f;
  current_frag = f;
  f->listing = listing_current_line();
  f->next = nullptr;
}

void frag_close_as_fill(frag_record *f) {
  f->type = frag_fill;
  f->offset = 0;
  f->variable_size = 0;
}

namespace {

// Bytes can only go into a real section: in the absolute section (.struct,
// .offset) or an MRI common block the statement is an error and the bytes
// go to .text, so that every caller has a frag to write into.
void ensure_allocatable_section() {
  // subseg_set_rest also clears mri_common_symbol, so a statement that gets this error does not
  // get the next one as well.
  if (current_section == &jorb_abs_section) {
    msg_error("attempt to allocate data in absolute section");
    subseg_set_rest(text_section, 0);
  }
  if (mri_common_symbol != nullptr) {
    msg_error("attempt to allocate data in common section");
    mri_common_symbol = nullptr;
  }
  if (current_chain == nullptr || current_frag == &dummy_frag) subseg_set_rest(text_section, 0);
}

}  // namespace

// Guarantees n contiguous bytes in the current frag, which may be a different frag afterwards.
// Callers must therefore read current_frag and the free pointer after this call, not before.
void frag_ensure_room(unsigned long n) {
  ensure_allocatable_section();
  // Taken only now, since the check above may have switched to another chain.
  libtesk::obstack *ob = &current_chain->frags;
  if (libtesk::obstack_room(ob) >= n) return;
  frag_close_as_fill(current_frag);
  frag_new(0);
  std::ptrdiff_t saved = ob->chunk_size;
  // For n = 10000 a chunk of 20000 bytes plus one header is asked for. The loop adds empty fill
  // frags until a header no longer fits the old chunk and a large one is opened. Its tests on
  // chunk_size end it when the sum has overflowed, and the fatal error below then reports the
  // failure.
  ob->chunk_size = static_cast<std::ptrdiff_t>(2 * n + sizeof(frag_record));
  // Each frag that does not fit forces a new chunk of the larger size.
  while (ob->chunk_size > 0 && libtesk::obstack_room(ob) < n && static_cast<unsigned long>(ob->chunk_size) > n) {
    frag_close_as_fill(current_frag);
    frag_new(0);
  }
  ob->chunk_size = saved;
  if (libtesk::obstack_room(ob) < n) msg_fatal("can't extend frag %u chars", static_cast<unsigned>(n));
}

// The bytes are counted into the frag but not set; the caller must write all n of them. Because
// room was ensured first, growing the object does not move it, and p stays valid.
char *frag_alloc_bytes(unsigned long n) {
  frag_ensure_room(n);
  char *p = libtesk::obstack_next_free(&current_chain->frags);
  libtesk::obstack_blank(&current_chain->frags, n);
  return p;
}

char *frag_start_variant(frag_type type, int max_chars, int var, std::uint32_t subtype, asm_symbol *symbol,
                         offsetT offset, char *opcode) {
  char *p = frag_alloc_bytes(static_cast<unsigned long>(max_chars));
  // These fields are set after the allocation because it may have opened a new frag, and the
  // variant must describe the frag that holds its bytes.
  current_frag->variable_size = var;
  current_frag->type = type;
  current_frag->subtype = subtype;
  current_frag->symbol = symbol;
  current_frag->offset = offset;
  current_frag->opcode = opcode;
  input_where(&current_frag->file, &current_frag->line);
  // Takes max_chars back out of the fixed size, so p points at the start of the variable part.
  // Later bytes go to the new frag.
  frag_new(max_chars);
  return p;
}

// Adds no bytes itself, unlike frag_start_variant, yet frag_new still counts max_chars out of the
// fixed size. The caller must already have emitted them into the current frag.
char *frag_start_variant_in_place(frag_type type, int max_chars, int var, std::uint32_t subtype,
                                  asm_symbol *symbol, offsetT offset, char *opcode) {
  frag_ensure_room(static_cast<unsigned long>(max_chars));
  char *p = libtesk::obstack_next_free(&current_chain->frags);
  current_frag->variable_size = var;
  current_frag->type = type;
  current_frag->subtype = subtype;
  current_frag->symbol = symbol;
  current_frag->offset = offset;
  current_frag->opcode = opcode;
  input_where(&current_frag->file, &current_frag->line);
  frag_new(max_chars);
  return p;
}

void frag_start_alignment(int power, int fill, int max_skip) {
  if (current_section == &jorb_abs_section) {
    // With power 3 the mask is 7, so offset 13 becomes (13 + 7) & ~7 = 16, a skip of 3. A max_skip
    // of 2 would leave the offset at 13, while 0 sets no limit.
    addressT mask = (static_cast<addressT>(1) << power) - 1;
    addressT aligned = (absolute_offset + mask) & ~mask;
    if (max_skip == 0 || aligned - absolute_offset <= static_cast<addressT>(max_skip)) absolute_offset = aligned;
    return;
  }
  // An alignment frag carries the power in offset and max_skip in subtype; its one variable byte
  // is the fill.
  char *p = frag_start_variant(frag_align, 1, 1, static_cast<std::uint32_t>(max_skip), nullptr, power, nullptr);
  *p = static_cast<char>(fill);
}

// The pattern is both the reserved space and the variable size, so it is copied whole. There is no
// absolute case here: frag_alloc_bytes reports an error and moves to .text.
void frag_start_alignment_pattern(int power, const char *pattern, int length, int max_skip) {
  char *p =
      frag_start_variant(frag_align, length, length, static_cast<std::uint32_t>(max_skip), nullptr, power, nullptr);
  std::memcpy(p, pattern, static_cast<std::size_t>(length));
}

void frag_start_code_alignment(int power, int max_skip) {
  char *p =
      frag_start_variant(frag_align_code, 3, 1, static_cast<std::uint32_t>(max_skip), nullptr, power, nullptr);
  *p = 0;
}

void frag_append_byte(int c) {
  // Has to come before the room test, which dereferences current_chain.
  ensure_allocatable_section();
  if (libtesk::obstack_room(&current_chain->frags) < 2) {
    frag_close_as_fill(current_frag);
    frag_new(0);
  }
  *frag_alloc_bytes(1) = static_cast<char>(c);
}

// Leaves current_chain and current_frag on the old position; subseg_set_rest has to follow before
// bytes are emitted.
void subseg_select_raw(asection *section, int subsection) {
  current_section = section;
  current_subsection = subsection;
  ensure_info(section);
}

void subseg_set_rest(asection *section, int n) {
  mri_common_symbol = nullptr;
  // Stores the open frag in the chain being left, so that a later return to it resumes there.
  if (current_frag != nullptr && current_chain != nullptr) current_chain->current = current_frag;
  subseg_select_raw(section, n);
  if (section == &jorb_abs_section) {
    current_chain = &absolute_chain;
    current_frag = &zero_address_frag;
    return;
  }
  section_info *info = section_info_of(section);
  unsigned order = order_of(section);
  // The place of (section, n) in the list of chains, which runs in section
  // order and then subsection order: among the section's own chains, or,
  // for its first, before the first chain of the next section that has one.
  subsection_chain *ch, *prev;
  // With chains 0 and 2 present, n = 1 stops at chain 2 with prev at chain 0, and the new chain
  // goes between them. For n below the first subsection the loop does not advance, and prev is the
  // last chain of the preceding section, or null.
  if (info->first_chain != nullptr) {
    ch = info->first_chain;
    prev = ch->prev;
    while (ch != nullptr && ch->section == section && ch->subsection < n) {
      prev = ch;
      ch = ch->next;
    }
  } else {
    // If sections of order 1 and 3 have chains, order 2 finds the first chain of 3 and is linked
    // just before it. With no later section, ch is null and the new chain goes after chain_tail.
    auto next_section = first_chains.upper_bound(order);
    ch = next_section == first_chains.end() ? nullptr : next_section->second;
    prev = ch != nullptr ? ch->prev : chain_tail;
  }
  if (ch == nullptr || ch->section != section || ch->subsection != n) {
    auto *nc = static_cast<subsection_chain *>(libtesk::obstack_alloc(&chain_obstack, sizeof(subsection_chain)));
    // The obstack returns raw memory, so the chain is constructed in place. Its own obstack is set
    // up afterwards, or the constructor would wipe it.
    new (nc) subsection_chain();
    nc->section = section;
    nc->subsection = n;
    libtesk::obstack_setup(&nc->frags, 0, 8, libtesk::xmalloc, libtesk::obstack_default_free);
    frag_record *f = frag_allocate(&nc->frags);
    f->type = frag_fill;
    input_where(&f->file, &f->line);
    nc->first = nc->last = nc->current = f;
    nc->next = ch;
    nc->prev = prev;
    if (prev == nullptr)
      chain_list = nc;
    else
      prev->next = nc;
    if (ch == nullptr)
      chain_tail = nc;
    else
      ch->prev = nc;
    // The new chain heads its section when the section had none or when it was placed before the
    // old head. Both records of the head must change together, or the next search would start at
    // the wrong chain.
    if (info->first_chain == nullptr || info->first_chain == ch) {
      info->first_chain = nc;
      first_chains[order] = nc;
    }
    ch = nc;
  }
  current_chain = ch;
  current_frag = ch->current;
  // Bytes can only be added at the end of a chain, so the frag resumed must be its last.
  if (current_frag != ch->last) msg_assert_fail("zask/subsegs", 317, "subseg_set_rest");
}

void subseg_switch(asection *section, int subsection) {
  // The null test catches a section chosen by subseg_select_raw alone, where the names match but
  // no chain is selected.
  if (section != current_section || subsection != current_subsection || current_chain == nullptr)
    subseg_set_rest(section, subsection);
  mri_common_symbol = nullptr;
}

asection *subseg_get(const char *name, bool force) {
  // Avoids a library lookup when the current section is asked for again. With force it is skipped,
  // since the caller wants a separate section even if the name is in use.
  if (!force && current_section != nullptr && current_section->name != nullptr &&
      std::strcmp(current_section->name, name) == 0)
    return current_section;
  asection *s = force ? jorb_make_section_anyway(output_handle, name)
                      : jorb_make_section_old_way(output_handle, name);
  if (s == nullptr) msg_fatal("can't create section %s", name);
  ensure_info(s);
  // A section with no output section yet is made its own.
  if (s->output_section == nullptr) s->output_section = s;
  return s;
}

// The library hands these names its common, undefined, absolute and
// indirect sections, which every output shares and none writes: flags or
// contents a statement gave them would be lost, and would spoil them.
bool refuse_reserved_section_name(const char *name) {
  for (const char *reserved : {JORB_ABS_SECTION_NAME, JORB_COM_SECTION_NAME, JORB_UND_SECTION_NAME,
                               JORB_IND_SECTION_NAME})
    if (std::strcmp(name, reserved) == 0) {
      msg_error("section name `%s' is reserved", name);
      return true;
    }
  return false;
}

asection *subseg_create_named(const char *name, int subsection) {
  asection *s = subseg_get(name, false);
  subseg_set_rest(s, subsection);
  return s;
}

asection *subseg_create_forced(const char *name, int subsection) {
  asection *s = subseg_get(name, true);
  subseg_set_rest(s, subsection);
  return s;
}

asm_symbol *section_symbol(asection *section) {
  section_info *info = section_info_of(section);
  if (info == nullptr) msg_internal_abort("zask/subsegs", 521, "section_symbol");
  // Made once per section; later calls return the same symbol.
  if (info->sym != nullptr) return info->sym;
  asm_symbol *s;
  asymbol *own = jorb_section_symbol(section);
  const char *name = own != nullptr && own->name ? own->name : section->name;
  // A frozen table takes no new entries, so the symbol is made without being linked into it.
  if (symbol_table_frozen) {
    s = symbol_make_unlinked(name, section, 0, &zero_address_frag);
  } else {
    s = symbol_lookup(name);
    if (s != nullptr) s = symbol_full(s);
    if (s == nullptr || s->bsym->flags & SYM_SECTION_SYM) {
      // A section symbol of this name may belong to another section, as names can repeat after
      // subseg_create_forced. Only one for this very section is reused.
      if (s == nullptr || symbol_section_of(s) != section)
        s = symbol_new(name, section, 0, &zero_address_frag);
    } else if (!symbol_is_defined(s)) {
      // A name so far only referred to becomes the section symbol, so the earlier references
      // resolve to the section. If it is already defined as an ordinary symbol, that one is left
      // alone and a second is made.
      s->bsym->section = section;
      s->frag = &zero_address_frag;
    } else {
      s = symbol_new(name, section, 0, &zero_address_frag);
    }
  }
  symbol_make_local(s);
  if (object_format->section_symbol_relocatable(section) && own != nullptr) {
    // The symbol takes over the library's own section symbol, with a link in each direction, in
    // place of a flagged one of its own.
    own->udata.p = s;
    s->bsym = own;
    s->bsym->section = section;
  } else {
    s->bsym->flags |= SYM_SECTION_SYM;
  }
  info->sym = s;
  return s;
}

bool section_is_code(asection *section) { return section->flags & SEC_CODE; }

// Only ever raises the value: power 4 followed by power 2 leaves 4.
void section_raise_alignment(asection *section, int power) {
  if (section == &jorb_abs_section) return;
  if (section->alignment_power < static_cast<unsigned>(power)) section->alignment_power = static_cast<unsigned>(power);
}

int section_alignment_of(asection *section) {
  if (section == &jorb_abs_section) return 0;
  return static_cast<int>(section->alignment_power);
}

void subsegs_print_statistics(FILE *stream) {
  std::fprintf(stream, "frag chains:\n");
  for (subsection_chain *ch = chain_list; ch != nullptr; ch = ch->next) {
    // Only chains of subsection 0 are listed, so frags in other subsections are not counted.
    if (ch->subsection != 0 || ch->section->name[0] == '*') continue;
    int count = 0;
    for (frag_record *f = ch->first; f != nullptr; f = f->next) ++count;
    std::fprintf(stream, "\n\t%p %-10s\t%10d frags\n", static_cast<void *>(ch), ch->section->name, count);
  }
}

void frags_reset() {
  // The chains themselves lie in chain_obstack, so their frag storage has to be freed while the
  // list can still be read.
  for (subsection_chain *ch = chain_list; ch != nullptr; ch = ch->next) libtesk::obstack_free(&ch->frags, nullptr);
  // A null chunk means the obstack was never set up, and there is nothing to free.
  if (chain_obstack.chunk != nullptr) libtesk::obstack_free(&chain_obstack, nullptr);
  chain_obstack = libtesk::obstack{};
  // Sections still hold these records in userdata, so none of them may be used here after this.
  for (info_with_order *r : all_infos) std::free(r);
  all_infos.clear();
  current_section = nullptr;
  current_subsection = 0;
  current_chain = nullptr;
  current_frag = nullptr;
  absolute_offset = 0;
  // This clears the frag_fill type as well, and frag_module_init must set it again before the next
  // run.
  zero_address_frag = frag_record{};
  bss_address_frag = frag_record{};
  chain_list = chain_tail = nullptr;
  reg_section = expr_section = text_section = data_section = bss_section = nullptr;
  mri_common_symbol = nullptr;
  dummy_frag = frag_record{};
  absolute_chain = subsection_chain{};
  absolute_info = undefined_info = section_info{};
  section_order_counter = 0;
  first_chains.clear();
}

}  // namespace zask
