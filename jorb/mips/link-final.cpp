// The MIPS final link: the gp value, the merged ".reginfo", the ".gptab"
// tables of relocatable links, the output's ".mdebug", then the generic ELF
// final link; and the hooks that finish the output headers (flags, section
// links, the MIPS program headers) and keep a copy of the options section.
#include "jorb/mips/mips-link.h"
#include "jorb/elf/link-threads.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace {

bool starts(const char *s, const char *prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

void drop_link_orders(asection *o) {
  o->link_order_head = nullptr;
  o->link_order_tail = nullptr;
}

// The indirect link orders of an output section; a data order is skipped and
// any other kind is an internal error.
template <typename F>
bool each_indirect(asection *o, F &&f) {
  for (jorb_link_order *p = o->link_order_head; p != nullptr; p = p->next) {
    if (p->type == jorb_data_link_order) continue;
    if (p->type != jorb_indirect_link_order) _jorb_abort(__FILE__, __LINE__, "_jorb_mips_elf_final_link");
    if (!f(p->u.indirect.section)) return false;
  }
  return true;
}

void unlink_section(jorb *output, asection *o) {
  for (asection **pp = &output->sections; *pp != nullptr; pp = &(*pp)->next)
    if (*pp == o) {
      *pp = o->next;
      if (output->section_tail == &o->next) output->section_tail = pp;
      --output->section_count;
      return;
    }
}

// The link-once copies named NAME, of SIZE bytes, that the link dropped as
// duplicates of the one the output takes, each given to TAKE in the inputs'
// order with its bytes where they lie in a mapping (it has given up its
// contents then, as a merged record does), else NULL.  Nearly every input
// of a link of many small objects has one, so a big link looks at the
// inputs' sections on several threads, a block of inputs at a time.
struct dropped_copy {
  jorb *input;
  asection *section;
  bool copied;  // its bytes are the next SIZE of its part's
};

template <typename F>
bool each_dropped_copy(const std::vector<jorb *> &inputs, const char *name, jorb_size_type size, F &&take) {
  struct part {
    std::vector<dropped_copy> found;
    std::vector<jorb_byte> bytes;
  };
  // Parts small enough that a thread the machine holds up delays little:
  // the others take the rest.  Fewer inputs than fill a few parts are not
  // worth waking the threads for.
  constexpr std::size_t inputs_a_part = 256, parts_a_block = 32, fewest_inputs = 2048;
  const bool threads = elf_link_step_threads() > 1;
  std::vector<part> parts(parts_a_block);
  // Made here, not on the threads, which would take new heaps of their own.
  for (part &p : parts) {
    p.found.reserve(inputs_a_part);
    p.bytes.reserve(inputs_a_part * size);
  }
  const unsigned long hash = jorb_hash_string(name);
  for (std::size_t start = 0; start < inputs.size();) {
    const std::size_t end = std::min(inputs.size(), start + inputs_a_part * parts_a_block), count = end - start;
    const unsigned int n =
        threads && count >= fewest_inputs ? static_cast<unsigned int>((count + inputs_a_part - 1) / inputs_a_part) : 1;
    elf_link_run_parts(n, [&](unsigned int k) {
      part &p = parts[k];
      p.found.clear();
      p.bytes.clear();
      const std::size_t to = start + count * (k + 1) / n;
      for (std::size_t i = start + count * k / n; i < to; i++) {
        // The inputs' handles, then the steps of the look-up of the name in
        // their tables, a few inputs ahead.
        if (i + 12 < to) __builtin_prefetch(&inputs[i + 12]->section_htab);
        if (i + 8 < to) jorb_hash_prefetch(&inputs[i + 8]->section_htab, hash, 0);
        if (i + 4 < to) jorb_hash_prefetch(&inputs[i + 4]->section_htab, hash, 1);
        if (i + 2 < to) jorb_hash_prefetch(&inputs[i + 2]->section_htab, hash, 2, sizeof(jorb_hash_entry));
        jorb *sub = inputs[i];
        if ((sub->flags & DYNAMIC) != 0 || jorb_get_flavour(sub) != jorb_target_elf_flavour) continue;
        asection *dup = jorb_get_section_by_name(sub, name);
        if (dup == nullptr || (dup->flags & SEC_LINK_ONCE) == 0 || dup->output_section == nullptr ||
            !jorb_is_abs_section(dup->output_section) || dup->_raw_size != size)
          continue;
        const jorb_byte *in_place = _jorb_section_contents_peek(sub, dup);
        if (in_place != nullptr) {
          p.bytes.insert(p.bytes.end(), in_place, in_place + size);
          dup->flags &= ~SEC_HAS_CONTENTS;
        }
        p.found.push_back({sub, dup, in_place != nullptr});
      }
    });
    for (unsigned int k = 0; k < n; k++) {
      const jorb_byte *at = parts[k].bytes.data();
      for (const dropped_copy &d : parts[k].found) {
        if (!take(d, d.copied ? at : nullptr)) return false;
        if (d.copied) at += size;
      }
    }
    start = end;
  }
  return true;
}

// The records of an output section of one fixed-size record merged from
// its inputs (each given to MERGE with its size): those the output section
// takes, then the link-once duplicates the link dropped, since each says
// what its own code needs.  The output keeps one record, whatever its
// inputs added up to.  INPUTS are the link's, gathered by the first call.
template <typename F>
bool each_record(jorb_link_info *info, asection *o, jorb_size_type size, std::vector<jorb *> *inputs, F &&merge) {
  std::vector<jorb_byte> buf;
  auto take = [&](asection *input_section) {
    jorb *input = input_section->owner;
    if (input_section->_raw_size == 0) input_section->_raw_size = size;
    buf.resize(input_section->_raw_size);
    if (!jorb_get_section_contents(input, input_section, buf.data(), 0, input_section->_raw_size)) return false;
    if (!merge(input, static_cast<const jorb_byte *>(buf.data()), input_section->_raw_size)) return false;
    input_section->flags &= ~SEC_HAS_CONTENTS;
    return true;
  };
  if (!each_indirect(o, take)) return false;
  if (inputs->empty())
    for (jorb *sub = info->input_jorbs; sub != nullptr; sub = sub->link_next) inputs->push_back(sub);
  if (!each_dropped_copy(*inputs, o->name, size, [&](const dropped_copy &d, const jorb_byte *bytes) {
        return bytes != nullptr ? merge(d.input, bytes, size) : take(d.section);
      }))
    return false;
  o->_raw_size = size;
  drop_link_orders(o);
  return true;
}

// One relocatable gp table merged from its inputs.
bool merge_gptab(jorb *output, asection *o, std::vector<Elf32_gptab> *table) {
  table->clear();
  Elf32_gptab header{};
  header.gt_header.gt_current_g_value = elf_tdata(output)->gp_size;
  header.gt_header.gt_unused = 0;
  table->push_back(header);
  bool ok = each_indirect(o, [&](asection *input_section) {
    if (input_section->reloc_done) _jorb_abort(__FILE__, __LINE__, "_jorb_mips_elf_final_link");
    jorb *input = input_section->owner;
    std::uint32_t last = 0;
    for (jorb_size_type off = 8; off + 8 <= input_section->_raw_size; off += 8) {
      jorb_byte buf[8];
      if (!jorb_get_section_contents(input, input_section, buf, static_cast<file_ptr>(off), 8)) return false;
      Elf32_gptab in;
      jorb_mips_elf32_gptab_in(input, buf, &in);
      const std::uint32_t val = in.gt_entry.gt_g_value;
      const std::uint32_t add = in.gt_entry.gt_bytes - last;
      bool exact = false;
      for (std::size_t k = 1; k < table->size(); k++) {
        Elf32_gptab &e = (*table)[k];
        if (e.gt_entry.gt_g_value >= val) e.gt_entry.gt_bytes += add;
        if (e.gt_entry.gt_g_value == val) exact = true;
      }
      if (!exact) {
        Elf32_gptab n{};
        n.gt_entry.gt_g_value = val;
        n.gt_entry.gt_bytes = add;
        std::size_t best = 0;
        for (std::size_t k = 1; k < table->size(); k++)
          if ((*table)[k].gt_entry.gt_g_value < val &&
              (best == 0 || (*table)[k].gt_entry.gt_g_value > (*table)[best].gt_entry.gt_g_value))
            best = k;
        if (best != 0) n.gt_entry.gt_bytes += (*table)[best].gt_entry.gt_bytes;
        table->push_back(n);
      }
      last = in.gt_entry.gt_bytes;
    }
    input_section->flags &= ~SEC_HAS_CONTENTS;
    return true;
  });
  if (!ok) return false;
  if (table->size() > 2)
    std::qsort(table->data() + 1, table->size() - 1, sizeof(Elf32_gptab), mips_elf_gptab_compare);
  auto *ext = static_cast<jorb_byte *>(jorb_alloc(output, table->size() * 8));
  if (ext == nullptr) return false;
  for (std::size_t k = 0; k < table->size(); k++) jorb_mips_elf32_gptab_out(output, &(*table)[k], ext + k * 8);
  o->_raw_size = table->size() * 8;
  o->contents = ext;
  drop_link_orders(o);
  return true;
}

}  // namespace

jorb_boolean _jorb_mips_elf_final_link(jorb *output, jorb_link_info *info) {
  if (!is_elf_hash_table(info)) return _jorb_generic_final_link(output, info);
  Elf_Internal_Ehdr *ehdr = elf_elfheader(output);
  if (!info->shared && !info->relocateable && (ehdr->e_flags & EF_MIPS_PIC) != 0) {
    ehdr->e_flags &= ~EF_MIPS_PIC;
    ehdr->e_flags |= EF_MIPS_CPIC;
  }

  elf_link_hash_table *htab = elf_hash_table(info);
  if (htab->dynamic_sections_created) {
    const unsigned long lowest = info->shared ? output->section_count + 1 : 1;
    if (!mips_elf_sort_hash_table(info, lowest)) return false;
    mips_got_info *g = mips_elf_got_info(htab->dynobj, nullptr);
    if (g != nullptr && g->global_gotsym != nullptr)
      JORB_ASSERT(htab->dynsymcount - static_cast<jorb_size_type>(g->global_gotsym->root.dynindx) <= g->global_gotno);
  }

  if (_jorb_get_gp_value(output) == 0) {
    jorb_link_hash_entry *h = jorb_link_hash_lookup(info->hash, "_gp", false, false, true);
    if (h != nullptr && (h->type == jorb_link_hash_defined || h->type == jorb_link_hash_defweak)) {
      asection *sec = h->u.def.section;
      _jorb_set_gp_value(output, h->u.def.value + (sec->output_section != nullptr ? sec->output_section->vma : 0) +
                                     sec->output_offset);
    } else if (info->relocateable) {
      jorb_vma lo = ~jorb_vma{0};
      for (asection *o = output->sections; o != nullptr; o = o->next)
        if ((elf_section_data(o)->this_hdr.sh_flags & SHF_MIPS_GPREL) != 0 && o->vma < lo) lo = o->vma;
      _jorb_set_gp_value(output, lo + 0x7ff0);
    }
  }

  // The accumulated ".mdebug" is freed however the link ends.
  mips_mdebug_state mdebug;
  struct MdebugGuard {
    jorb *output;
    jorb_link_info *info;
    mips_mdebug_state *st;
    ~MdebugGuard() { mips_elf_mdebug_discard(output, info, st); }
  } mdebug_guard{output, info, &mdebug};

  asection *reginfo_sec = nullptr, *abiflags_sec = nullptr;
  Elf32_RegInfo reginfo{};
  mips_abiflags abiflags{};
  asection *gptab_data_sec = nullptr, *gptab_bss_sec = nullptr;
  std::vector<Elf32_gptab> data_table, bss_table;
  std::vector<jorb *> inputs;
  for (asection *o = output->sections; o != nullptr;) {
    asection *next = o->next;
    if (std::strcmp(o->name, ".reginfo") == 0) {
      std::memset(&reginfo, 0, sizeof reginfo);
      if (!each_record(info, o, MIPS_ELF32_REGINFO_SIZE, &inputs, [&](jorb *input, const jorb_byte *buf, jorb_size_type size) {
            // Any section of that name starts with a record.
            if (size < MIPS_ELF32_REGINFO_SIZE) {
              jorb_set_error(jorb_error_bad_value);
              return false;
            }
            Elf32_RegInfo sub;
            jorb_mips_elf32_reginfo_in(input, buf, &sub);
            reginfo.ri_gprmask |= sub.ri_gprmask;
            for (int k = 0; k < 4; k++) reginfo.ri_cprmask[k] |= sub.ri_cprmask[k];
            return true;
          }))
        return false;
      reginfo_sec = o;
    } else if (std::strcmp(o->name, ".MIPS.abiflags") == 0) {
      bool first = true;
      if (!each_record(info, o, MIPS_ABIFLAGS_SIZE, &inputs, [&](jorb *input, const jorb_byte *buf, jorb_size_type size) {
            mips_abiflags sub;
            if (mips_abiflags_in(input, buf, size, &sub))
              mips_abiflags_merge(&abiflags, &first, sub, input);
            else
              (*_jorb_error_handler)(JORB_TEXT("%s: warning: %s is not a record of version 0; it is left out"),
                                     jorb_archive_filename(input), ".MIPS.abiflags");
            return true;
          }))
        return false;
      // With no record to merge, the section stays as zeros.
      if (!first) abiflags_sec = o;
    } else if (std::strcmp(o->name, ".mdebug") == 0) {
      if (!mips_elf_mdebug_prepare(output, info, o, &mdebug)) return false;
    } else if (starts(o->name, ".gptab.")) {
      if (!info->relocateable) {
        each_indirect(o, [](asection *input_section) {
          input_section->flags &= ~SEC_HAS_CONTENTS;
          return true;
        });
        drop_link_orders(o);
        unlink_section(output, o);
      } else {
        const bool data = std::strcmp(o->name, ".gptab.sdata") == 0;
        if (!data && std::strcmp(o->name, ".gptab.sbss") != 0) {
          (*_jorb_error_handler)(JORB_TEXT("%s: illegal section name `%s'"), jorb_get_filename(output), o->name);
          jorb_set_error(jorb_error_nonrepresentable_section);
          return false;
        }
        if (jorb_get_section_by_name(output, o->name + 6) == nullptr) {
          o->name = data ? ".gptab.data" : ".gptab.bss";
          JORB_ASSERT(jorb_get_section_by_name(output, data ? ".data" : ".bss") != nullptr);
        }
        if (!merge_gptab(output, o, data ? &data_table : &bss_table)) return false;
        (data ? gptab_data_sec : gptab_bss_sec) = o;
      }
    }
    o = next;
  }

  const bool ok = mips_elf64_p(output) ? jorb_elf64_jorb_final_link(output, info) : jorb_elf32_jorb_final_link(output, info);
  if (!ok) return false;

  if (reginfo_sec != nullptr) {
    jorb_byte buf[24];
    jorb_mips_elf32_reginfo_out(output, &reginfo, buf);
    if (!jorb_set_section_contents(output, reginfo_sec, buf, 0, 24)) return false;
  }
  if (abiflags_sec != nullptr) {
    jorb_byte buf[MIPS_ABIFLAGS_SIZE];
    mips_abiflags_out(output, abiflags, buf);
    if (!jorb_set_section_contents(output, abiflags_sec, buf, 0, sizeof buf)) return false;
  }
  if (mdebug.section != nullptr && !mips_elf_mdebug_write(output, info, &mdebug)) return false;
  for (asection *g : {gptab_data_sec, gptab_bss_sec})
    if (g != nullptr && !jorb_set_section_contents(output, g, g->contents, 0, g->_raw_size)) return false;
  if (mips_is_irix_compat(output) && mdebug.rtproc != nullptr &&
      !jorb_set_section_contents(output, mdebug.rtproc, mdebug.rtproc->contents, 0, mdebug.rtproc->_raw_size))
    return false;
  return true;
}

const char *mips_elf_described_section(const char *name, unsigned int sh_type) {
  auto after = [&](const char *prefix) -> const char * {
    return starts(name, prefix) ? name + std::strlen(prefix) : nullptr;
  };
  switch (sh_type) {
    case SHT_MIPS_GPTAB: return starts(name, ".gptab.") ? name + sizeof ".gptab" - 1 : nullptr;
    case SHT_MIPS_CONTENT: return after(".MIPS.content");
    case SHT_MIPS_EVENTS: {
      const char *rest = after(".MIPS.events");
      return rest != nullptr ? rest : after(".MIPS.post_rel");
    }
    default: return nullptr;
  }
}

jorb_boolean mips_elf_check_described_section(jorb *output, const Elf_Internal_Shdr *hdr, const asection *sec) {
  if (hdr->sh_type != SHT_MIPS_GPTAB && hdr->sh_type != SHT_MIPS_CONTENT && hdr->sh_type != SHT_MIPS_EVENTS)
    return true;
  const char *rest = mips_elf_described_section(sec->name, hdr->sh_type);
  if (rest == nullptr || *rest == 0) {
    (*_jorb_error_handler)(JORB_TEXT("%s: section %s: the name does not say which section it describes"),
                           jorb_get_filename(output), sec->name);
  } else if (jorb_get_section_by_name(output, rest) == nullptr) {
    (*_jorb_error_handler)(JORB_TEXT("%s: section %s: it describes section %s, which is not in the file"),
                           jorb_get_filename(output), sec->name, rest);
  } else {
    return true;
  }
  jorb_set_error(jorb_error_nonrepresentable_section);
  return false;
}

void _jorb_mips_elf_final_write_processing(jorb *output, jorb_boolean linker) {
  // A copy keeps its input's flags; newer architecture levels than the
  // machine table knows would otherwise be lost.
  if (linker && (elf_elfheader(output)->e_flags & EF_MIPS_MACH) == 0) mips_set_arch_flags(output);
  const unsigned int n = elf_numsections(output);
  Elf_Internal_Shdr **sects = elf_elfsections(output);
  auto index_of = [&](const char *name) -> unsigned int {
    asection *s = jorb_get_section_by_name(output, name);
    return s != nullptr ? static_cast<unsigned int>(elf_section_data(s)->this_idx) : 0;
  };
  for (unsigned int i = 1; i < n; i++) {
    Elf_Internal_Shdr *hdr = sects[i];
    if (hdr == nullptr) continue;
    asection *sec = hdr->jorb_section;
    switch (hdr->sh_type) {
      case SHT_MIPS_LIBLIST:
      case SHT_MIPS_MSYM:
        if (unsigned int l = index_of(".dynstr"); l != 0) hdr->sh_link = l;
        break;
      case SHT_MIPS_GPTAB:
      case SHT_MIPS_CONTENT:
      case SHT_MIPS_EVENTS: {
        // The section headers were refused before writing unless the named
        // section is there (mips_elf_check_described_section).
        const char *rest = sec != nullptr ? mips_elf_described_section(sec->name, hdr->sh_type) : nullptr;
        JORB_ASSERT(rest != nullptr);
        if (rest != nullptr) {
          unsigned int k = index_of(rest);
          JORB_ASSERT(k != 0);
          (hdr->sh_type == SHT_MIPS_GPTAB ? hdr->sh_info : hdr->sh_link) = k;
        }
        break;
      }
      case SHT_MIPS_SYMBOL_LIB:
        if (unsigned int l = index_of(".dynsym"); l != 0) hdr->sh_link = l;
        if (unsigned int l = index_of(".liblist"); l != 0) hdr->sh_info = l;
        break;
      default:
        break;
    }
  }
}

int _jorb_mips_elf_additional_program_headers(jorb *output) {
  int ret = 0;
  asection *s = jorb_get_section_by_name(output, ".reginfo");
  if (s != nullptr && (s->flags & SEC_LOAD) != 0) ++ret;
  const irix_compat_t compat = mips_irix_compat(output);
  if (compat == ict_irix6 && jorb_get_section_by_name(output, mips_elf64_p(output) ? ".MIPS.options" : ".options"))
    ++ret;
  if (compat == ict_irix5 && jorb_get_section_by_name(output, ".dynamic") != nullptr &&
      jorb_get_section_by_name(output, ".mdebug") != nullptr)
    ++ret;
  return ret;
}

namespace {
elf_segment_map *new_map(jorb *ajorb, std::uint32_t type, unsigned int count) {
  auto *m = static_cast<elf_segment_map *>(jorb_zalloc(ajorb, elf_segment_map_size(count)));
  if (m != nullptr) m->p_type = type;
  return m;
}
constexpr std::uint32_t PT_MIPS_REGINFO = 0x70000000, PT_MIPS_RTPROC = 0x70000001, PT_MIPS_OPTIONS = 0x70000002;

// The sections of the PT_LOAD entry that holds SEC; empty when none does.
std::unordered_set<const asection *> load_segment_of(const elf_segment_map *maps, const asection *sec) {
  for (const elf_segment_map *m = maps; m != nullptr; m = m->next) {
    if (m->p_type != PT_LOAD) continue;
    std::unordered_set<const asection *> held(m->sections, m->sections + m->count);
    if (held.count(sec) != 0) return held;
  }
  return {};
}
}  // namespace

jorb_boolean _jorb_mips_elf_modify_segment_map(jorb *output) {
  elf_obj_tdata *t = elf_tdata(output);
  asection *s = jorb_get_section_by_name(output, ".reginfo");
  if (s != nullptr && (s->flags & SEC_LOAD) != 0) {
    bool have = false;
    for (elf_segment_map *m = t->segment_map; m != nullptr; m = m->next)
      if (m->p_type == PT_MIPS_REGINFO) have = true;
    if (!have) {
      elf_segment_map *m = new_map(output, PT_MIPS_REGINFO, 1);
      if (m == nullptr) return false;
      m->count = 1;
      m->sections[0] = s;
      elf_segment_map **pm = &t->segment_map;
      while (*pm != nullptr && ((*pm)->p_type == PT_PHDR || (*pm)->p_type == PT_INTERP)) pm = &(*pm)->next;
      m->next = *pm;
      *pm = m;
    }
  }
  const irix_compat_t compat = mips_irix_compat(output);
  if (mips_newabi_p(output) && compat == ict_irix6) {
    for (asection *o = output->sections; o != nullptr; o = o->next)
      if (elf_section_data(o)->this_hdr.sh_type == SHT_MIPS_OPTIONS) {
        elf_segment_map *m = new_map(output, PT_MIPS_OPTIONS, 1);
        if (m == nullptr) return false;
        m->p_flags = PF_R;
        m->p_flags_valid = 1;
        m->count = 1;
        m->sections[0] = o;
        elf_segment_map **pm = &t->segment_map;
        while (*pm != nullptr && (*pm)->p_type != PT_PHDR) pm = &(*pm)->next;
        m->next = *pm;
        *pm = m;
        break;
      }
    return true;
  }
  if (compat == ict_irix5 && jorb_get_section_by_name(output, ".interp") == nullptr &&
      jorb_get_section_by_name(output, ".dynamic") != nullptr && jorb_get_section_by_name(output, ".mdebug") != nullptr) {
    bool have = false;
    for (elf_segment_map *m = t->segment_map; m != nullptr; m = m->next)
      if (m->p_type == PT_MIPS_RTPROC) have = true;
    if (!have) {
      asection *rtproc = jorb_get_section_by_name(output, ".rtproc");
      elf_segment_map *m = new_map(output, PT_MIPS_RTPROC, 1);
      if (m == nullptr) return false;
      if (rtproc != nullptr) {
        m->count = 1;
        m->sections[0] = rtproc;
      } else {
        m->count = 0;
        m->p_flags = 0;
        m->p_flags_valid = 1;
      }
      elf_segment_map **pm = &t->segment_map;
      while (*pm != nullptr && (*pm)->p_type != PT_DYNAMIC) pm = &(*pm)->next;
      if (*pm != nullptr) pm = &(*pm)->next;
      m->next = *pm;
      *pm = m;
    }
  }
  elf_segment_map **pm = &t->segment_map;
  while (*pm != nullptr && (*pm)->p_type != PT_DYNAMIC) pm = &(*pm)->next;
  if (*pm != nullptr) {
    elf_segment_map *m = *pm;
    if (compat == ict_none && jorb_get_section_by_name(output, ".dynamic") != nullptr) {
      m->p_flags = PF_R | PF_W | PF_X;
      m->p_flags_valid = 1;
    }
    if (m->count == 1 && std::strcmp(m->sections[0]->name, ".dynamic") == 0) {
      jorb_vma low = ~jorb_vma{0}, high = 0;
      for (const char *n : {".dynamic", ".dynstr", ".dynsym", ".hash"}) {
        asection *x = jorb_get_section_by_name(output, n);
        if (x == nullptr || (x->flags & SEC_LOAD) == 0) continue;
        jorb_size_type sz = x->_cooked_size != 0 ? x->_cooked_size : x->_raw_size;
        if (x->vma < low) low = x->vma;
        if (x->vma + sz > high) high = x->vma + sz;
      }
      // Loaders take the start of PT_DYNAMIC for the dynamic table: the
      // entry grows over the other dynamic sections only when they follow
      // .dynamic, never down onto a .dynsym or .hash placed before it.
      if (low != m->sections[0]->vma) return true;
      // Nor does it grow over sections of another load segment (".dynamic"
      // among the data, as the built-in scripts put it, or moved with the
      // text away from the rest): one entry would span the distance
      // between the segments and run past the end of the file.
      const std::unordered_set<const asection *> load = load_segment_of(t->segment_map, m->sections[0]);
      unsigned int c = 0;
      for (asection *x = output->sections; x != nullptr; x = x->next) {
        jorb_size_type sz = x->_cooked_size != 0 ? x->_cooked_size : x->_raw_size;
        if ((x->flags & SEC_LOAD) == 0 || x->vma < low || x->vma + sz > high) continue;
        if (load.count(x) == 0) return true;
        ++c;
      }
      elf_segment_map *n = new_map(output, PT_DYNAMIC, c);
      if (n == nullptr) return false;
      *n = *m;
      n->count = 0;
      for (asection *x = output->sections; x != nullptr; x = x->next) {
        jorb_size_type sz = x->_cooked_size != 0 ? x->_cooked_size : x->_raw_size;
        if ((x->flags & SEC_LOAD) != 0 && x->vma >= low && x->vma + sz <= high) n->sections[n->count++] = x;
      }
      *pm = n;
    }
  }
  return true;
}

jorb_boolean _jorb_mips_elf_set_section_contents(jorb *ajorb, asection *sec, const void *location, file_ptr offset,
                                                 jorb_size_type count) {
  if (std::strcmp(sec->name, mips_elf64_p(ajorb) ? ".MIPS.options" : ".options") == 0) {
    mips_elf_section_data *d = mips_elf_section_data_of(sec);
    if (d == nullptr) {
      d = static_cast<mips_elf_section_data *>(jorb_zalloc(ajorb, sizeof(mips_elf_section_data)));
      if (d == nullptr) return false;
      sec->used_by_jorb = d;
    }
    const jorb_size_type size = sec->_cooked_size != 0 ? sec->_cooked_size : sec->_raw_size;
    if (d->u.tdata == nullptr) {
      d->u.tdata = static_cast<jorb_byte *>(jorb_zalloc(ajorb, size));
      if (d->u.tdata == nullptr) return false;
    }
    if (offset >= 0 && static_cast<jorb_size_type>(offset) <= size && count <= size - static_cast<jorb_size_type>(offset))
      std::memcpy(d->u.tdata + offset, location, count);
  }
  return _jorb_elf_set_section_contents(ajorb, sec, location, offset, count);
}
