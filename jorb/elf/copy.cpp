// Copying ELF private data from an input to an output handle: header flags,
// the global pointer, section entry sizes and groups, and the input's
// segments rebuilt as a segment map that follows moved sections.
#include "jorb/elf/class.h"

#include <algorithm>
#include <vector>

namespace {

// The larger of the two sizes counts, so a segment whose file image exceeds its memory size still
// spans all its bytes. With start 0x1000, p_memsz 0x300 and p_filesz 0x200 the result is 0x1300,
// the first address past the segment.
jorb_vma segment_end(const Elf_Internal_Phdr *seg, jorb_vma start) {
  return start + std::max(seg->p_memsz, seg->p_filesz);
}

// A thread-local section without contents takes room only in the PT_TLS segment; for any other
// segment it counts as zero bytes, so it cannot push the section's end past a loadable segment.
jorb_vma section_size(const asection *s, const Elf_Internal_Phdr *seg) {
  bool tls_without_contents = (s->flags & (SEC_HAS_CONTENTS | SEC_THREAD_LOCAL)) == SEC_THREAD_LOCAL;
  return !tls_without_contents || seg->p_type == PT_TLS ? s->_raw_size : 0;
}

// Both ends are inclusive: a section that ends exactly at the segment's end is inside, and so is
// an empty one placed there.
bool contained_by_vma(const asection *s, const Elf_Internal_Phdr *seg) {
  return s->vma >= seg->p_vaddr && s->vma + section_size(s, seg) <= segment_end(seg, seg->p_vaddr);
}

// The base is a parameter because the copy also tests output sections against a map's p_paddr,
// which may differ from the segment's own; the sizes still come from the segment.
bool contained_by_lma(const asection *s, const Elf_Internal_Phdr *seg, jorb_vma base) {
  return s->lma >= base && s->lma + section_size(s, seg) <= segment_end(seg, base);
}

// Note sections of a core file have no addresses, so they are matched by whether their file range
// lies within the segment's.
bool corefile_note(const jorb *ijorb, const Elf_Internal_Phdr *p, const asection *s) {
  return p->p_type == PT_NOTE && ijorb->format == jorb_core && s->vma == 0 && s->lma == 0 &&
         static_cast<jorb_vma>(s->filepos) >= p->p_offset &&
         static_cast<jorb_vma>(s->filepos) + s->_raw_size <= p->p_offset + p->p_filesz;
}

// Matches a PT_INTERP header that gives only a file range, with its addresses and memory size all
// zero, to the section whose bytes lie in that range.
bool solaris_pt_interp(const Elf_Internal_Phdr *p, const asection *s) {
  return p->p_vaddr == 0 && p->p_paddr == 0 && p->p_memsz == 0 && p->p_filesz > 0 &&
         (s->flags & SEC_HAS_CONTENTS) != 0 && s->_raw_size > 0 &&
         static_cast<jorb_vma>(s->filepos) >= p->p_offset &&
         static_cast<jorb_vma>(s->filepos) + s->_raw_size <= p->p_offset + p->p_filesz;
}

// Load addresses decide when the segment has a physical address, virtual ones otherwise. PT_TLS
// takes only thread-local sections, and those go nowhere but PT_LOAD and PT_TLS. The mark keeps
// out a section already placed while a segment was being split.
bool include_section(const jorb *ijorb, const asection *s, const Elf_Internal_Phdr *seg) {
  bool within = seg->p_paddr != 0 ? contained_by_lma(s, seg, seg->p_paddr) : contained_by_vma(s, seg);
  return ((within && (s->flags & SEC_ALLOC) != 0) || corefile_note(ijorb, seg, s)) &&
         s->output_section != nullptr && (seg->p_type != PT_TLS || (s->flags & SEC_THREAD_LOCAL)) &&
         (seg->p_type == PT_LOAD || seg->p_type == PT_TLS || (s->flags & SEC_THREAD_LOCAL) == 0) &&
         !s->segment_mark;
}

// Segments that merely touch do not overlap: one starting at 0x2000 is after one ending at 0x2000.
bool segment_after(const Elf_Internal_Phdr *a, const Elf_Internal_Phdr *b) {
  return a->p_vaddr >= segment_end(b, b->p_vaddr);
}

bool segments_overlap(const Elf_Internal_Phdr *a, const Elf_Internal_Phdr *b) {
  return !(segment_after(a, b) || segment_after(b, a));
}

// Rounds by division, so the step need not be a power of two; 0 and 1 leave the value alone. With
// a step of 0x1000, 0x1234 becomes 0x2000.
jorb_vma align_up(jorb_vma v, jorb_vma to) { return to <= 1 ? v : (v + to - 1) / to * to; }

}  // namespace

// Works in two passes over a copy of the program headers: the first merges overlapping loadable
// segments, the second makes one map per remaining segment, or several where its sections have
// moved apart. The output sections must already have their addresses, since the maps are fitted to
// them.
jorb_boolean copy_private_jorb_data(jorb *ijorb, jorb *ojorb) {
  if (!is_elf_handle(ijorb) || !is_elf_handle(ojorb)) return true;
  elf_obj_tdata *it = elf_tdata(ijorb);
  if (it->phdr == nullptr) return true;

  const elf_backend_data *bed = get_elf_backend_data(ojorb);
  Elf_Internal_Ehdr *iehdr = elf_elfheader(ijorb);
  unsigned int num_segments = iehdr->e_phnum;
  jorb_vma maxpagesize = bed->maxpagesize ? bed->maxpagesize : 1;
  jorb_vma headers_size = static_cast<jorb_vma>(iehdr->e_phnum) * iehdr->e_phentsize;

  // The merging below edits segments; the input keeps its own headers.
  std::vector<Elf_Internal_Phdr> phdrs(it->phdr, it->phdr + num_segments);

  // include_section refuses marked sections, so marks left from earlier work would drop sections
  // from the map.
  for (asection *s = ijorb->sections; s != nullptr; s = s->next) s->segment_mark = 0;

  for (unsigned int i = 0; i < num_segments; i++) {
    Elf_Internal_Phdr *segment = &phdrs[i];
    if (segment->p_type == PT_INTERP)
      for (asection *s = ijorb->sections; s != nullptr; s = s->next)
        if (solaris_pt_interp(segment, s)) {
          // With the section's address filled in, the address test in include_section accepts it;
          // p_paddr is zero here, so that test uses virtual addresses.
          segment->p_vaddr = s->vma;
          break;
        }
    if (segment->p_type != PT_LOAD) continue;

    for (unsigned int j = 0; j < i; j++) {
      Elf_Internal_Phdr *segment2 = &phdrs[j];
      if (segment2->p_type != PT_LOAD || !segments_overlap(segment, segment2)) continue;
      // The segment that starts lower survives and is stretched over the other. If segment2 is
      // 0x1000-0x3000 and segment is 0x2000-0x4000, both sizes of segment2 grow by 0x1000, which
      // moves its segment_end to 0x4000.
      if (segment2->p_vaddr < segment->p_vaddr) {
        jorb_vma e1 = segment_end(segment, segment->p_vaddr), e2 = segment_end(segment2, segment2->p_vaddr);
        if (e1 > e2) {
          segment2->p_memsz += e1 - e2;
          segment2->p_filesz += e1 - e2;
        }
        segment->p_type = PT_NULL;
        // The stretched segment may now overlap ones already compared. The unsigned value wraps to
        // 0 at the loop's increment, and the restarts end because each one follows the loss of a
        // PT_LOAD entry.
        i = static_cast<unsigned int>(-1);  // start again from the first header
        break;
      }
      jorb_vma e1 = segment_end(segment, segment->p_vaddr), e2 = segment_end(segment2, segment2->p_vaddr);
      if (e2 > e1) {
        segment->p_memsz += e2 - e1;
        segment->p_filesz += e2 - e1;
      }
      segment2->p_type = PT_NULL;
    }
  }

  elf_segment_map *map_first = nullptr;
  // Holds the address of the link to fill next, so maps are appended in program header order and
  // the first needs no special case.
  elf_segment_map **pointer_to_map = &map_first;
  bool phdr_included = false;
  elf_segment_map *phdr_adjust_seg = nullptr;
  unsigned int phdr_adjust_num = 0;

  for (unsigned int i = 0; i < num_segments; i++) {
    Elf_Internal_Phdr *segment = &phdrs[i];
    if (segment->p_type == PT_NULL) continue;

    // Counted before anything is allocated because the map's section array is part of the map's
    // own block.
    unsigned int section_count = 0;
    for (asection *s = ijorb->sections; s != nullptr; s = s->next)
      if (include_section(ijorb, s, segment)) ++section_count;

    // Split-off maps get room for the full count too, since it is not known beforehand how many
    // sections each will take. The block must come zeroed: the list ends at a next link that
    // nothing here sets.
    auto new_map = [&]() {
      return static_cast<elf_segment_map *>(jorb_zalloc(ojorb, elf_segment_map_size(section_count)));
    };
    elf_segment_map *map = new_map();
    if (map == nullptr) return false;
    map->p_type = segment->p_type;
    map->p_flags = segment->p_flags;
    map->p_flags_valid = 1;
    map->p_paddr = segment->p_paddr;
    map->p_paddr_valid = 1;
    // Only a loadable segment holds the file header, and only one without
    // sections (PT_PHDR) or a loadable one the program headers; another
    // kind that seems to (a damaged file's) is laid out like the rest.
    map->includes_filehdr =
        segment->p_type == PT_LOAD && segment->p_offset == 0 && segment->p_filesz >= iehdr->e_ehsize;
    map->includes_phdrs = 0;
    // Once a loadable segment has claimed the program headers, later loadable ones do not. The
    // whole table must lie in the segment's file range: with e_phoff 64 and three entries of 56
    // bytes, the range must reach 232.
    if (!phdr_included || segment->p_type != PT_LOAD) {
      map->includes_phdrs = segment->p_offset <= iehdr->e_phoff &&
                            segment->p_offset + segment->p_filesz >= iehdr->e_phoff + headers_size;
      if (segment->p_type != PT_LOAD && section_count != 0) map->includes_phdrs = 0;
      if (segment->p_type == PT_LOAD && map->includes_phdrs) phdr_included = true;
    }

    // A segment without sections keeps its place in the map with a count of zero; only a loadable
    // one draws the warning.
    if (section_count == 0) {
      if (segment->p_type == PT_LOAD)
        (*_jorb_error_handler)(JORB_TEXT("%s: warning: Empty loadable segment detected, is this intentional ?\n"),
                               jorb_archive_filename(ijorb));
      map->count = 0;
      *pointer_to_map = map;
      pointer_to_map = &map->next;
      continue;
    }

    // Keeps the input sections, while the map stores their output sections; the splitting below
    // needs both.
    std::vector<asection *> sections;
    sections.reserve(section_count);
    unsigned int isec = 0;
    jorb_vma matching_lma = 0, suggested_lma = 0;
    // Bytes at the segment's start taken by headers, after which its first section is expected.
    jorb_vma header_room = (map->includes_filehdr ? iehdr->e_ehsize : 0) + (map->includes_phdrs ? headers_size : 0);
    for (asection *s = ijorb->sections; s != nullptr; s = s->next) {
      if (!include_section(ijorb, s, segment)) continue;
      asection *output_section = s->output_section;
      sections.push_back(s);
      // A zero physical address beside a nonzero virtual one is replaced by the virtual address
      // when the first section sits right behind the headers, unless the back end wants the zero
      // kept.
      if (segment->p_paddr == 0 && segment->p_vaddr != 0 && !bed->want_p_paddr_set_to_zero && isec == 0 &&
          output_section->lma != 0 && output_section->vma == segment->p_vaddr + header_room)
        map->p_paddr = segment->p_vaddr;
      if (contained_by_lma(output_section, segment, map->p_paddr) || corefile_note(ijorb, segment, s) ||
          (bed->want_p_paddr_set_to_zero && contained_by_vma(output_section, segment))) {
        if (matching_lma == 0) matching_lma = output_section->lma;
        map->sections[isec++] = output_section;
      } else if (suggested_lma == 0) {
        suggested_lma = output_section->lma;
      }
    }

    // Every section still fits at its output address, so the segment stays whole. Otherwise the
    // map is filled again from the start below.
    if (isec == section_count) {
      map->count = section_count;
      *pointer_to_map = map;
      pointer_to_map = &map->next;
      continue;
    }

    // The segment is rebased on the first section that fitted, or failing that on the first that
    // did not. The headers precede that section, so their size is taken off: 0x8000 less 52 and 96
    // bytes gives 0x7f6c.
    map->p_paddr = matching_lma != 0 ? matching_lma : suggested_lma;
    if (map->includes_filehdr) map->p_paddr -= iehdr->e_ehsize;
    if (map->includes_phdrs) {
      map->p_paddr -= headers_size;
      // Remembers the input's header count, because splitting may add segments and so lengthen the
      // table in front of this one's sections.
      phdr_adjust_num = iehdr->e_phnum;
      phdr_adjust_seg = map;
    }

    isec = 0;
    // Each round fills one map with the sections that fit it and leaves the rest to a new map at
    // suggested_lma. isec now counts sections placed over all rounds.
    do {
      map->count = 0;
      suggested_lma = 0;
      jorb_vma start = map->p_paddr + (map->includes_filehdr ? iehdr->e_ehsize : 0) +
                       (map->includes_phdrs ? headers_size : 0);
      for (unsigned int j = 0; j < section_count; j++) {
        asection *section = sections[j];
        if (section == nullptr) continue;
        asection *output_section = section->output_section;
        if (contained_by_lma(output_section, segment, map->p_paddr) || corefile_note(ijorb, segment, section)) {
          if (map->count == 0) {
            // A first section off the segment's start means the sections
            // cannot be laid out as these headers say.
            if (output_section->lma != start && !corefile_note(ijorb, segment, section)) {
              jorb_set_error(jorb_error_bad_value);
              return false;
            }
          } else {
            asection *prev_sec = map->sections[map->count - 1];
            // A section overlapping the previous one, or beyond a page boundary from its end,
            // waits for another map. With 0x1000 pages and a previous end of 0x1100, a section at
            // 0x1800 stays, as both round to 0x2000, but one at 0x2100 is put off.
            if (align_up(prev_sec->lma + prev_sec->_raw_size, maxpagesize) < align_up(output_section->lma, maxpagesize) ||
                prev_sec->lma + prev_sec->_raw_size > output_section->lma) {
              if (suggested_lma == 0) suggested_lma = output_section->lma;
              continue;
            }
          }
          map->sections[map->count++] = output_section;
          ++isec;
          // The empty slot tells later rounds that the section is placed; the mark tells later
          // segments the same.
          sections[j] = nullptr;
          section->segment_mark = 1;
        } else if (suggested_lma == 0) {
          suggested_lma = output_section->lma;
        }
      }

      if (map->count == 0) {
        // A moved section larger than the segment fits nowhere; it gets a
        // segment of its own rather than a search that never ends.
        for (unsigned int j = 0; j < section_count; j++) {
          if (sections[j] == nullptr) continue;
          map->sections[map->count++] = sections[j]->output_section;
          sections[j]->segment_mark = 1;
          sections[j] = nullptr;
          ++isec;
          break;
        }
      }

      *pointer_to_map = map;
      pointer_to_map = &map->next;

      if (isec < section_count) {
        // The header flags are not set on the new map, so only the first piece of a split segment
        // carries the file and program headers.
        map = new_map();
        if (map == nullptr) return false;
        map->p_type = segment->p_type;
        map->p_flags = segment->p_flags;
        map->p_flags_valid = 1;
        map->p_paddr = suggested_lma;
        map->p_paddr_valid = 1;
        for (unsigned int j = 0; j < section_count && suggested_lma == 0; j++)
          if (sections[j] != nullptr) map->p_paddr = sections[j]->output_section->lma;
      }
    } while (isec < section_count);
  }

  elf_segment_map *map;
  // If no map has a physical address, the addresses are flagged invalid in all of them; a single
  // nonzero one keeps every zero as a real address.
  for (map = map_first; map != nullptr; map = map->next)
    if (map->p_paddr != 0) break;
  if (map == nullptr)
    for (map = map_first; map != nullptr; map = map->next) map->p_paddr_valid = 0;

  elf_tdata(ojorb)->segment_map = map_first;

  // Lowers the base by the table's growth so that the first section keeps its address. With 3
  // input headers, 5 maps and 32-byte entries it drops by 64.
  if (phdr_adjust_seg != nullptr) {
    unsigned int count = 0;
    for (map = map_first; map != nullptr; map = map->next) count++;
    if (count > phdr_adjust_num)
      phdr_adjust_seg->p_paddr -= static_cast<jorb_vma>(count - phdr_adjust_num) * iehdr->e_phentsize;
  }
  return true;
}

jorb_boolean _jorb_elf_copy_private_jorb_data(jorb *ijorb, jorb *ojorb) {
  // Success, not failure: when either side is not ELF there is no private data to carry over.
  if (!is_elf_handle(ijorb) || !is_elf_handle(ojorb)) return true;
  elf_obj_tdata *ot = elf_tdata(ojorb);
  // Flags already set on the output must agree with the input's, since they are overwritten just
  // below.
  JORB_ASSERT(!ot->flags_init || elf_elfheader(ojorb)->e_flags == elf_elfheader(ijorb)->e_flags);
  ot->gp = elf_tdata(ijorb)->gp;
  elf_elfheader(ojorb)->e_flags = elf_elfheader(ijorb)->e_flags;
  ot->flags_init = true;
  // A generic back end has no machine of its own: the copy keeps the
  // input's, so that copying a foreign file does not turn it into a file for
  // no machine at all.
  if (get_elf_backend_data(ojorb)->elf_machine_code == EM_NONE)
    elf_elfheader(ojorb)->e_machine = elf_elfheader(ijorb)->e_machine;
  return true;
}

jorb_boolean _jorb_elf_copy_private_section_data(jorb *ijorb, asection *isec, jorb *ojorb, asection *osec) {
  if (!is_elf_handle(ijorb) || !is_elf_handle(ojorb)) return true;

  // The segment map depends on the output placement of all allocated sections, so it is built only
  // when no allocated section follows isec. A map already present is not rebuilt.
  if (elf_tdata(ojorb)->segment_map == nullptr && elf_tdata(ijorb)->phdr != nullptr) {
    asection *s;
    for (s = isec->next; s != nullptr; s = s->next)
      if ((s->flags & SEC_ALLOC) != 0) break;
    if (s == nullptr && !copy_private_jorb_data(ijorb, ojorb)) return false;
  }

  Elf_Internal_Shdr *ihdr = &elf_section_data(isec)->this_hdr;
  Elf_Internal_Shdr *ohdr = &elf_section_data(osec)->this_hdr;
  ohdr->sh_entsize = ihdr->sh_entsize;
  // Only for these types is sh_info carried over, as a count or index of symbols or version
  // records. In relocation sections it is a section number, which may differ in the output.
  if (ihdr->sh_type == SHT_SYMTAB || ihdr->sh_type == SHT_DYNSYM || ihdr->sh_type == SHT_GNU_verneed ||
      ihdr->sh_type == SHT_GNU_verdef)
    ohdr->sh_info = ihdr->sh_info;
  elf_group_name(osec) = elf_group_name(isec);
  // The link is copied as it is, so it still points at a section of the input.
  elf_next_in_group(osec) = elf_next_in_group(isec);
  osec->use_rela_p = isec->use_rela_p;
  return true;
}
