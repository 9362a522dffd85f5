// The output's ".mdebug" in a MIPS link: the inputs' ECOFF data accumulated,
// section symbols and the link's global symbols as ECOFF externals, and the
// run-time procedure table ".rtproc" of IRIX-compatible shared objects.
#include "jorb/libjorb.h"
#include "jorb/mips/mips-link.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Carries the link's state through the single void pointer of the hash traversal. `failed` records
// that an external could not be added: mips_elf_mdebug_prepare does not look at the traversal's
// own result, so this flag is how the error gets back to it.
struct extsym_info {
  jorb *output;
  jorb_link_info *info;
  ecoff_debug_info *debug;
  const ecoff_debug_swap *swap;
  bool failed;
};

// The match is on the whole name, so ".text" gives scText while a name such as ".text.hot" falls
// through to scAbs, as does any other name without a row.
unsigned storage_class_of_section(const char *name) {
  struct Row {
    const char *name;
    unsigned sc;
  } rows[] = {{".text", scText},   {".data", scData},  {".sdata", scSData}, {".rodata", scRData},
              {".rdata", scRData}, {".bss", scBss},    {".sbss", scSBss},   {".init", scInit},
              {".fini", scFini}};
  for (const Row &r : rows)
    if (std::strcmp(name, r.name) == 0) return r.sc;
  return scAbs;
}

bool drops_symbol(const elf_link_hash_entry *h, const jorb_link_info *info) {
  // An entry with index -2 is kept before any other test, so neither the strip mode nor a purely
  // dynamic origin can drop it.
  if (h->indx == -2) return false;
  const std::uint16_t f = h->elf_link_hash_flags;
  if ((f & (ELF_LINK_HASH_DEF_DYNAMIC | ELF_LINK_HASH_REF_DYNAMIC)) != 0 &&
      (f & (ELF_LINK_HASH_DEF_REGULAR | ELF_LINK_HASH_REF_REGULAR)) == 0)
    return true;
  if (info->strip == strip_all) return true;
  return info->strip == strip_some &&
         jorb_hash_lookup(info->keep_hash, h->root.root.string, false, false) == nullptr;
}

// Gives the traversal the callback type it expects. The cast relies on the hash entry lying at the
// very start of mips_link_hash_entry.
jorb_boolean output_extsym_entry(jorb_hash_entry *entry, void *data) {
  return mips_elf_output_extsym(reinterpret_cast<mips_link_hash_entry *>(entry), data);
}

// Hands the input's external symbols' records to the link's entries, their
// file indices mapped into the output.
void take_external_records(jorb *input, const ecoff_debug_info *d, const ecoff_debug_swap *swap, jorb_link_info *info) {
  const HDRR &h = d->symbolic_header;
  const auto *ext = static_cast<const jorb_byte *>(d->external_ext);
  for (long i = 0; ext != nullptr && i < h.iextMax; i++) {
    EXTR e;
    (*swap->swap_ext_in)(input, ext + i * swap->external_ext_size, &e);
    if (e.asym.sc == scNil || e.asym.sc == scUndefined || e.asym.sc == scSUndefined) continue;
    const char *name = ecoff_table_string(d->ssext, h.issExtMax, e.asym.iss);
    if (name == nullptr) continue;
    auto *mh = reinterpret_cast<mips_link_hash_entry *>(jorb_link_hash_lookup(info->hash, name, false, false, true));
    // An `ifd` of -2 marks an entry that has no ECOFF record yet. The first input with a usable
    // record fills it, and later inputs' records for the same name are passed over.
    if (mh == nullptr || mh->esym.ifd != -2) continue;
    // A file index past the table (a damaged one) names no file.
    if (e.ifd != -1) e.ifd = e.ifd >= 0 && e.ifd < h.ifdMax ? d->ifdmap[e.ifd] : -1;
    mh->esym = e;
  }
}

}  // namespace

// Works in two stages. An entry that no input gave a record (`ifd` still -2) gets one built from
// its link type and output section; then the value of every kept entry that is common, defined or
// called through a stub is set from the link's result, replacing what the input's record said.
// Returning true for a dropped symbol lets the traversal go on.
jorb_boolean mips_elf_output_extsym(mips_link_hash_entry *h, void *data) {
  auto *einfo = static_cast<extsym_info *>(data);
  if (h->root.root.type == jorb_link_hash_warning)
    h = reinterpret_cast<mips_link_hash_entry *>(h->root.root.u.i.link);
  if (drops_symbol(&h->root, einfo->info)) return true;

  const jorb_link_hash_type type = h->root.root.type;
  if (h->esym.ifd == -2) {
    h->esym.jmptbl = 0;
    h->esym.cobol_main = 0;
    h->esym.weakext = 0;
    h->esym.reserved = 0;
    h->esym.ifd = -1;
    h->esym.asym.value = 0;
    h->esym.asym.st = stGlobal;
    if (type == jorb_link_hash_undefined || type == jorb_link_hash_undefweak) {
      const char *name = h->root.root.root.string;
      if (std::strcmp(name, "_procedure_table") == 0 || std::strcmp(name, "_procedure_string_table") == 0) {
        h->esym.asym.sc = scData;
        h->esym.asym.st = stLabel;
        h->esym.asym.value = 0;
      } else if (std::strcmp(name, "_procedure_table_size") == 0) {
        h->esym.asym.sc = scAbs;
        h->esym.asym.st = stLabel;
        // The count is set by mips_elf_create_procedure_table, so that must have run before the
        // traversal reaches this symbol; until then the count is whatever the hash table held.
        h->esym.asym.value = mips_elf_hash_table(einfo->info)->rtproc_count;
      } else if (std::strcmp(name, "_gp_disp") == 0 && !mips_newabi_p(einfo->output)) {
        h->esym.asym.sc = scAbs;
        h->esym.asym.st = stLabel;
        h->esym.asym.value = _jorb_get_gp_value(einfo->output);
      } else {
        h->esym.asym.sc = scUndefined;
      }
    } else if (type != jorb_link_hash_defined && type != jorb_link_hash_defweak) {
      h->esym.asym.sc = scAbs;
    } else {
      asection *out = h->root.root.u.def.section->output_section;
      h->esym.asym.sc = out != nullptr ? storage_class_of_section(out->name) : scUndefined;
    }
    h->esym.asym.reserved = 0;
    h->esym.asym.index = indexNil;
  }

  if (type == jorb_link_hash_common) {
    h->esym.asym.value = h->root.root.u.c.size;
  } else if (type == jorb_link_hash_defined || type == jorb_link_hash_defweak) {
    // The record came from an input where the symbol was common, but the link has since given it a
    // place, so its class becomes the matching bss one.
    if (h->esym.asym.sc == scCommon)
      h->esym.asym.sc = scBss;
    else if (h->esym.asym.sc == scSCommon)
      h->esym.asym.sc = scSBss;
    asection *sec = h->root.root.u.def.section;
    // The final address is the offset in the input section plus that section's place in the
    // output: value 0x10 at output offset 0x200 of a section at 0x400000 gives 0x400210. A section
    // left out of the output gives 0.
    h->esym.asym.value =
        sec->output_section != nullptr ? h->root.root.u.def.value + sec->output_offset + sec->output_section->vma : 0;
  } else if ((h->root.elf_link_hash_flags & ELF_LINK_HASH_NEEDS_PLT) != 0) {
    // A call through a stub: the stub is the function's address.
    mips_link_hash_entry *hd = h;
    bool no_fn_stub = h->no_fn_stub;
    // Follows indirect entries to the real symbol. One `no_fn_stub` anywhere along the chain is
    // enough to leave the record's type and value alone.
    while (hd->root.root.type == jorb_link_hash_indirect) {
      hd = reinterpret_cast<mips_link_hash_entry *>(hd->root.root.u.i.link);
      no_fn_stub = no_fn_stub || hd->no_fn_stub;
    }
    if (!no_fn_stub) {
      h->esym.asym.st = stProc;
      asection *sec = hd->root.root.u.def.section;
      h->esym.asym.value = sec != nullptr && sec->output_section != nullptr
                               ? hd->root.plt.offset + sec->output_offset + sec->output_section->vma
                               : 0;
    }
  }

  if (!jorb_ecoff_debug_add_one_external(einfo->output, einfo->debug, einfo->swap, h->root.root.root.string,
                                         &h->esym)) {
    einfo->failed = true;
    return false;
  }
  return true;
}

// Builds the table in memory from the procedures accumulated so far, so every input must be
// accumulated first. The layout is one zero record, one record per procedure, an end record, and
// then the name strings; three procedures thus make five records. The contents are allocated from
// the output's memory, which owns them from then on.
jorb_boolean mips_elf_create_procedure_table(ecoff_accumulation *handle, jorb *output, jorb_link_info *info,
                                             asection *s, ecoff_debug_info *debug) {
  const ecoff_debug_swap *swap = get_elf_backend_data(output)->elf_backend_ecoff_debug_swap;
  const HDRR &h = debug->symbolic_header;
  const long count = h.ipdMax < 0 ? 0 : h.ipdMax;
  mips_elf_hash_table(info)->rtproc_count = 0;

  std::string strings = JORB_TEXT("static procedure (no name)");
  strings.push_back('\0');
  std::vector<RPDR> procs(static_cast<std::size_t>(count));
  if (count > 0) {
    const auto nsym = static_cast<jorb_size_type>(h.isymMax < 0 ? 0 : h.isymMax);
    const auto nss = static_cast<jorb_size_type>(h.issMax < 0 ? 0 : h.issMax);
    std::vector<jorb_byte> pdrs(static_cast<std::size_t>(count) * swap->external_pdr_size);
    std::vector<jorb_byte> syms(nsym * swap->external_sym_size + 1);
    // The extra byte stays zero, which ends the last string and gives the buffer an address even
    // when nothing was accumulated.
    std::vector<jorb_byte> ss(nss + 1);
    if (!jorb_ecoff_get_accumulated_pdr(handle, pdrs.data()) || !jorb_ecoff_get_accumulated_sym(handle, syms.data()) ||
        !jorb_ecoff_get_accumulated_ss(handle, ss.data()))
      return false;
    const char *str = reinterpret_cast<const char *>(ss.data());
    for (long i = 0; i < count; i++) {
      PDR pdr;
      (*swap->swap_pdr_in)(output, pdrs.data() + i * swap->external_pdr_size, &pdr);
      RPDR &r = procs[static_cast<std::size_t>(i)];
      r = RPDR{};
      r.regmask = pdr.regmask;
      r.regoffset = pdr.regoffset;
      r.fregmask = pdr.fregmask;
      r.fregoffset = pdr.fregoffset;
      r.frameoffset = pdr.frameoffset;
      r.framereg = pdr.framereg;
      r.pcreg = pdr.pcreg;
      // The name's offset is taken before the name is appended. With the untranslated first string
      // (26 characters and its NUL) the first named procedure gets 27, and if that is "main" the
      // next one gets 32. Offset 0 is that first string, which records without a name share.
      r.irpss = static_cast<std::uint32_t>(strings.size());
      // A record naming no accumulated symbol keeps address 0 and gets the
      // name of a procedure without one.
      const char *name = nullptr;
      if (pdr.isym >= 0 && static_cast<jorb_size_type>(pdr.isym) < nsym) {
        SYMR sym;
        (*swap->swap_sym_in)(output, syms.data() + pdr.isym * swap->external_sym_size, &sym);
        r.adr = sym.value;
        name = ecoff_table_string(str, static_cast<std::int64_t>(nss), sym.iss);
      }
      if (name == nullptr) {
        r.irpss = 0;
        continue;
      }
      strings.append(name);
      strings.push_back('\0');
    }
  }

  const jorb_size_type table = static_cast<jorb_size_type>(count + 2) * MIPS_RPDR_SIZE;
  // Rounds up to a multiple of 16: 100 bytes of records and strings become 112. The padding is
  // zero because the block is allocated cleared.
  const jorb_size_type size = (table + strings.size() + 15) & ~static_cast<jorb_size_type>(15);
  auto *contents = static_cast<jorb_byte *>(jorb_zalloc(output, size));
  if (contents == nullptr) return false;
  for (long i = 0; i < count; i++)
    mips_elf_rpdr_out(output, &procs[static_cast<std::size_t>(i)], contents + (i + 1) * MIPS_RPDR_SIZE);
  RPDR last{};
  // The end record is recognised by an address of all ones; the first slot, skipped by the `i + 1`
  // above, stays all zero.
  last.adr = static_cast<jorb_vma>(-1);
  mips_elf_rpdr_out(output, &last, contents + (count + 1) * MIPS_RPDR_SIZE);
  std::memcpy(contents + table, strings.data(), strings.size());
  mips_elf_hash_table(info)->rtproc_count = static_cast<jorb_size_type>(count + 2);

  s->_raw_size = size;
  s->contents = contents;
  // With its link orders gone the section has just the contents built here, with no input pieces
  // to be placed in it.
  s->link_order_head = s->link_order_tail = nullptr;
  return true;
}

namespace {

// The section symbols each ".mdebug" output starts with.
constexpr struct {
  const char *name;
  unsigned sc;
} mdebug_sections[] = {{".text", scText},    {".init", scInit}, {".fini", scFini}, {".data", scData},
                       {".rodata", scRData}, {".sdata", scSData}, {".sbss", scSBss}, {".bss", scBss}};

}  // namespace

// The order of the steps matters. Section symbols go in first, then each input is accumulated and
// its external records handed to the link's entries, then the procedure table is built, and the
// global symbols come last because they use both those records and the table's count. The size is
// taken once nothing more will be added.
jorb_boolean mips_elf_mdebug_prepare(jorb *output, jorb_link_info *info, asection *o, mips_mdebug_state *st) {
  const ecoff_debug_swap *swap = get_elf_backend_data(output)->elf_backend_ecoff_debug_swap;
  st->swap = swap;
  st->section = o;
  st->debug = ecoff_debug_info{};
  HDRR &hdr = st->debug.symbolic_header;
  hdr.magic = swap->sym_magic;
  hdr.vstamp = 0;
  st->handle = jorb_ecoff_debug_init(output, &st->debug, swap, info);
  if (st->handle == nullptr) return false;

  jorb_vma last = 0;
  for (const auto &row : mdebug_sections) {
    EXTR esym{};
    esym.ifd = -1;
    esym.asym.iss = -1;
    esym.asym.st = stLocal;
    esym.asym.index = indexNil;
    esym.asym.sc = row.sc;
    asection *s = jorb_get_section_by_name(output, row.name);
    if (s != nullptr) {
      esym.asym.value = s->vma;
      last = s->vma + s->_raw_size;
    } else {
      // A section the output lacks takes the end of the last one found before it in the table, so
      // the rows' order matters: with ".text" at 0x400000 of size 0x1000 and no ".init", the
      // ".init" symbol gets 0x401000.
      esym.asym.value = last;
    }
    if (!jorb_ecoff_debug_add_one_external(output, &st->debug, swap, row.name, &esym)) return false;
  }

  for (jorb_link_order *p = o->link_order_head; p != nullptr; p = p->next) {
    if (p->type == jorb_data_link_order) continue;
    if (p->type != jorb_indirect_link_order) _jorb_abort(__FILE__, __LINE__, "_jorb_mips_elf_final_link");
    asection *input_section = p->u.indirect.section;
    jorb *input = input_section->owner;
    const elf_backend_data *bed = jorb_get_flavour(input) == jorb_target_elf_flavour ? get_elf_backend_data(input)
                                                                                      : nullptr;
    if (bed == nullptr || bed->elf_backend_ecoff_debug_swap == nullptr) continue;
    const ecoff_debug_swap *input_swap = bed->elf_backend_ecoff_debug_swap;
    JORB_ASSERT(p->size == input_section->_raw_size);

    // The input's tables and file map are read into its memory after this
    // mark and given back once accumulated.
    void *mark = jorb_alloc(input, 1);
    if (mark == nullptr) return false;
    ecoff_debug_info input_debug{};
    bool ok = _jorb_mips_elf_read_ecoff_info(input, input_section, &input_debug) &&
              jorb_ecoff_debug_accumulate(st->handle, output, &st->debug, swap, input, &input_debug, input_swap, info);
    if (ok) take_external_records(input, &input_debug, input_swap, info);
    // The mark is released on failure as well as success, and with it everything allocated after
    // it, so the external records have to be taken before this line.
    jorb_release(input, mark);
    if (!ok) return false;
    // The input's data is now part of the accumulation, so its section no longer counts as having
    // contents of its own to copy.
    input_section->flags &= ~SEC_HAS_CONTENTS;
  }

  if (mips_is_irix_compat(output) && info->shared) {
    asection *rtproc = jorb_get_section_by_name(output, ".rtproc");
    if (rtproc == nullptr) {
      rtproc = jorb_make_section(output, ".rtproc");
      if (rtproc == nullptr ||
          !jorb_set_section_flags(output, rtproc,
                                  SEC_HAS_CONTENTS | SEC_IN_MEMORY | SEC_LINKER_CREATED | SEC_READONLY))
        return false;
      rtproc->alignment_power = 4;
    }
    if (!mips_elf_create_procedure_table(st->handle, output, info, rtproc, &st->debug)) return false;
    st->rtproc = rtproc;
  }

  extsym_info einfo{output, info, &st->debug, swap, false};
  jorb_hash_traverse(&info->hash->table, output_extsym_entry, &einfo);
  if (einfo.failed) return false;

  o->_raw_size = jorb_ecoff_debug_byte_size(output, &st->debug, swap);
  // The inputs' pieces are already merged into the accumulated data; leaving their link orders
  // would have them placed in the section a second time.
  o->link_order_head = o->link_order_tail = nullptr;
  return true;
}

// Writes at the section's file position, so the output's layout must be settled first. The state
// is discarded whether or not the write succeeds, so it serves for one write.
jorb_boolean mips_elf_mdebug_write(jorb *output, jorb_link_info *info, mips_mdebug_state *st) {
  JORB_ASSERT(output->output_has_begun);
  const bool ok = jorb_ecoff_debug_write_accumulated(st->handle, output, &st->debug, st->swap, info,
                                                     st->section->filepos);
  mips_elf_mdebug_discard(output, info, st);
  return ok;
}

void mips_elf_mdebug_discard(jorb *output, jorb_link_info *info, mips_mdebug_state *st) {
  // A null section means there is nothing to free. It is cleared below, which makes a second call,
  // such as one after mips_elf_mdebug_write, do nothing.
  if (st->section == nullptr) return;
  jorb_ecoff_debug_free(st->handle, output, &st->debug, st->swap, info);
  st->handle = nullptr;
  st->section = nullptr;
}
