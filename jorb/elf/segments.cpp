// Segments and file positions of ELF output: the default segment map of an
// executable, the program headers, and a file position for every section,
// congruent to its address modulo the page size in demand-paged files.
#include "jorb/elf/class.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool name_starts(const char *name, const char *prefix) {
  return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

bool is_core(const jorb *ajorb) { return ajorb->format == jorb_core; }

// The division works for any multiple, not just powers of two: 0x1234 goes to 0x2000 for 0x1000,
// and a value already on a multiple stays put. A multiple of 0 or 1 returns v, which avoids
// dividing by zero.
jorb_vma align_up(jorb_vma v, jorb_vma to) { return to <= 1 ? v : (v + to - 1) / to * to; }

// (vma - off) modulo the page size: the bias that makes a file position
// congruent to an address.
jorb_vma page_bias(jorb_vma vma, jorb_vma off, jorb_vma page) { return page == 0 ? 0 : (vma - off) % page; }

// A power too large for the address type gives 0 instead of an undefined shift. Users must accept
// that 0: page_bias then adds no bias, and std::max with 1 ignores it.
jorb_vma section_alignment(const asection *s) {
  return s->alignment_power < 8 * sizeof(jorb_vma) ? static_cast<jorb_vma>(1) << s->alignment_power : 0;
}

// Callers fill in just the fields they need and rely on the rest being zero: a null next ends the
// list, and clear p_flags_valid and p_paddr_valid let the layout compute flags and addresses.
elf_segment_map *new_map(jorb *ajorb, unsigned int count) {
  return static_cast<elf_segment_map *>(jorb_zalloc(ajorb, elf_segment_map_size(count)));
}

// Covers the half-open range [from, to) of the sorted array, so neighbouring calls share a
// boundary without sharing a section. Null means the allocation failed.
elf_segment_map *make_mapping(jorb *ajorb, asection **sections, unsigned int from, unsigned int to,
                              bool phdr) {
  elf_segment_map *m = new_map(ajorb, to - from);
  if (m == nullptr) return nullptr;
  m->p_type = PT_LOAD;
  for (unsigned int i = from; i < to; i++) m->sections[i - from] = sections[i];
  m->count = to - from;
  if (from == 0 && phdr) {
    m->includes_filehdr = 1;
    m->includes_phdrs = 1;
  }
  return m;
}

// Turns the three-way comparison into the strict "less" that std::stable_sort needs. The
// comparison takes pointers to array elements, hence the addresses of the two parameters.
bool sort_before(asection *a, asection *b) { return elf_sort_sections(&a, &b) < 0; }

}  // namespace

// Orders by load address, then virtual address; the later keys matter for sections at one address.
// target_index comes last, so sections with distinct indexes have a fixed order.
int elf_sort_sections(const void *arg1, const void *arg2) {
  const asection *sec1 = *static_cast<const asection *const *>(arg1);
  const asection *sec2 = *static_cast<const asection *const *>(arg2);
  if (sec1->lma < sec2->lma) return -1;
  if (sec1->lma > sec2->lma) return 1;
  if (sec1->vma < sec2->vma) return -1;
  if (sec1->vma > sec2->vma) return 1;

  // Sections with neither load contents nor thread-local storage, such as .bss, go behind the
  // others at the same address, so that file contents are not interrupted by space that has none.
  auto to_end = [](const asection *s) { return (s->flags & (SEC_LOAD | SEC_THREAD_LOCAL)) == 0; };
  if (to_end(sec1)) {
    if (!to_end(sec2)) return 1;
    if (sec1->target_index != sec2->target_index) return sec1->target_index - sec2->target_index;
  } else if (to_end(sec2)) {
    return -1;
  }

  // An empty section must precede a non-empty one at the same address. Placed behind it, it would
  // start below the end already reached in the segment. Sections that are not loaded count as
  // empty here.
  jorb_size_type size1 = (sec1->flags & SEC_LOAD) ? sec1->_raw_size : 0;
  jorb_size_type size2 = (sec2->flags & SEC_LOAD) ? sec2->_raw_size : 0;
  if (size1 < size2) return -1;
  if (size1 > size2) return 1;
  return sec1->target_index - sec2->target_index;
}

// Returns bytes, not a number of headers. The first result is kept in program_header_size and
// becomes the room that the layout must live with, so later changes to the sections do not alter
// it here.
jorb_size_type get_program_header_size(jorb *ajorb) {
  elf_obj_tdata *t = elf_tdata(ajorb);
  const elf_backend_data *bed = get_elf_backend_data(ajorb);
  if (t->program_header_size != 0) return t->program_header_size;

  if (t->segment_map != nullptr) {
    unsigned int count = 0;
    for (elf_segment_map *m = t->segment_map; m != nullptr; m = m->next) ++count;
    t->program_header_size = static_cast<jorb_size_type>(count) * bed->s->sizeof_phdr;
    return t->program_header_size;
  }

  // Without a map the number is estimated, starting with two loadable segments. A loaded .interp
  // (2), .dynamic, an eh_frame_hdr and one loaded note make 2+2+1+1+1 = 7 headers; at the 56 bytes
  // of a 64-bit header that is 392 (0x188) bytes.
  jorb_size_type segs = 2;
  asection *s = jorb_get_section_by_name(ajorb, ".interp");
  // Two more: one for PT_INTERP and one for the PT_PHDR that map_sections_to_segments may put
  // before it.
  if (s != nullptr && (s->flags & SEC_LOAD) != 0) segs += 2;
  if (jorb_get_section_by_name(ajorb, ".dynamic") != nullptr) ++segs;
  if (t->eh_frame_hdr != nullptr) ++segs;
  for (s = ajorb->sections; s != nullptr; s = s->next)
    if ((s->flags & SEC_LOAD) != 0 && name_starts(s->name, ".note")) ++segs;
  for (s = ajorb->sections; s != nullptr; s = s->next)
    if (s->flags & SEC_THREAD_LOCAL) {
      // One PT_TLS covers the whole run of thread-local sections, so the first one found settles
      // the count.
      ++segs;
      break;
    }
  if (bed->elf_backend_additional_program_headers != nullptr) {
    int a = (*bed->elf_backend_additional_program_headers)(ajorb);
    if (a == -1) JORB_FAIL();
    segs += static_cast<jorb_size_type>(a);
  }
  t->program_header_size = segs * bed->s->sizeof_phdr;
  return t->program_header_size;
}

// Builds the list in local variables and attaches it at the end, so a failed allocation leaves
// segment_map null. An existing map is kept as it is. PT_PHDR and PT_INTERP are appended first
// because ELF wants them ahead of the loadable segments.
jorb_boolean map_sections_to_segments(jorb *ajorb) {
  elf_obj_tdata *t = elf_tdata(ajorb);
  const elf_backend_data *bed = get_elf_backend_data(ajorb);
  if (t->segment_map != nullptr) return true;
  if (ajorb->section_count == 0) return true;

  std::vector<asection *> sections;
  sections.reserve(ajorb->section_count);
  for (asection *s = ajorb->sections; s != nullptr; s = s->next)
    if ((s->flags & SEC_ALLOC) != 0) sections.push_back(s);
  JORB_ASSERT(sections.size() <= ajorb->section_count);
  // The walk below compares each section with its predecessor alone, which works because load
  // addresses rise through the array.
  std::stable_sort(sections.begin(), sections.end(), sort_before);
  unsigned int count = static_cast<unsigned int>(sections.size());

  elf_segment_map *mfirst = nullptr;
  // pm points at the link to fill next, at first mfirst itself, so append needs no special case
  // for an empty list.
  elf_segment_map **pm = &mfirst;
  auto append = [&](elf_segment_map *m) {
    *pm = m;
    pm = &m->next;
  };

  // A page size of 0 becomes 1, which keeps the remainders and the page mask below defined.
  jorb_vma maxpagesize = bed->maxpagesize ? bed->maxpagesize : 1;
  bool phdr_in_segment = count > 0;
  jorb_size_type phdr_size = t->program_header_size;
  if (phdr_size == 0) phdr_size = bed->s->sizeof_phdr;
  // The first segment can take in the headers if the file is demand paged and the first section
  // leaves room below it in its page. With 0x188 bytes of headers and 0x1000 pages, a section at
  // 0x4001c8 passes (0x1c8 >= 0x188), while one at 0x401000 fails (0 < 0x188).
  if (count > 0 && ((ajorb->flags & D_PAGED) == 0 || sections[0]->lma < phdr_size ||
                    sections[0]->lma % maxpagesize < phdr_size % maxpagesize))
    phdr_in_segment = false;

  asection *s = jorb_get_section_by_name(ajorb, ".interp");
  if (s != nullptr && (s->flags & SEC_LOAD) != 0) {
    // A loader takes PT_PHDR for where it finds the headers in memory: it
    // may name only headers that a loadable segment brings there.
    if (phdr_in_segment) {
      // This entry has no sections to take an address from; assign_file_positions_for_segments
      // fills it in after the loadable segments are placed.
      elf_segment_map *m = new_map(ajorb, 0);
      if (m == nullptr) return false;
      m->p_type = PT_PHDR;
      m->p_flags = PF_R | PF_X;
      m->p_flags_valid = 1;
      m->includes_phdrs = 1;
      append(m);
    }
    elf_segment_map *m = new_map(ajorb, 1);
    if (m == nullptr) return false;
    m->p_type = PT_INTERP;
    m->count = 1;
    m->sections[0] = s;
    append(m);
  }

  // The open segment is the range from phdr_index up to i. last_hdr is its latest section, and
  // writable tells whether it already holds a section that is not read-only.
  asection *last_hdr = nullptr;
  unsigned int phdr_index = 0;
  bool writable = false;
  unsigned int i;
  for (i = 0; i < count; i++) {
    asection *hdr = sections[i];
    // One header has a single pair of addresses, so a changed difference between lma and vma
    // forces a split. So does a page gap: with 0x1000 pages and an end at 0x1234, a section at
    // 0x1800 stays (both round up to 0x2000), but one at 0x3000 does not. Loaded contents after an
    // unloaded section also split, since file bytes fill the front of a segment and zeroes its
    // tail.
    bool new_segment;
    // The order of the tests matters: the first three splits apply to unpaged files too, the last
    // to paged ones alone. There the first writable section leaves a read-only segment unless it
    // begins in the page where that segment ends, as a shared page cannot have two protections.
    if (last_hdr == nullptr)
      new_segment = false;
    else if (last_hdr->lma - last_hdr->vma != hdr->lma - hdr->vma)
      new_segment = true;
    else if (align_up(last_hdr->lma + last_hdr->_raw_size, maxpagesize) < align_up(hdr->lma, maxpagesize))
      new_segment = true;
    else if ((last_hdr->flags & SEC_LOAD) == 0 && (hdr->flags & SEC_LOAD) != 0)
      new_segment = true;
    else if ((ajorb->flags & D_PAGED) == 0)
      new_segment = false;
    else if (!writable && (hdr->flags & SEC_READONLY) == 0 &&
             ((last_hdr->lma + last_hdr->_raw_size - 1) & ~(maxpagesize - 1)) != (hdr->lma & ~(maxpagesize - 1)))
      new_segment = true;
    else
      new_segment = false;

    if (!new_segment) {
      if ((hdr->flags & SEC_READONLY) == 0) writable = true;
      last_hdr = hdr;
      continue;
    }
    // Closes the segment before hdr, which becomes the first section of the next one; the state
    // below therefore restarts from hdr.
    elf_segment_map *m = make_mapping(ajorb, sections.data(), phdr_index, i, phdr_in_segment);
    if (m == nullptr) return false;
    append(m);
    writable = (hdr->flags & SEC_READONLY) == 0;
    last_hdr = hdr;
    phdr_index = i;
    // The headers lie at the front of the file, so no segment after the first may claim them.
    phdr_in_segment = false;
  }
  // The loop closes a segment when the next one begins, which leaves the last one open. With no
  // allocated sections both indexes are 0 and no PT_LOAD is made.
  if (i != phdr_index) {
    elf_segment_map *m = make_mapping(ajorb, sections.data(), phdr_index, i, phdr_in_segment);
    if (m == nullptr) return false;
    append(m);
  }

  asection *dynsec = jorb_get_section_by_name(ajorb, ".dynamic");
  if (dynsec != nullptr && (dynsec->flags & SEC_LOAD) != 0) {
    elf_segment_map *m = new_map(ajorb, 1);
    if (m == nullptr) return false;
    m->p_type = PT_DYNAMIC;
    m->count = 1;
    m->sections[0] = dynsec;
    append(m);
  }

  unsigned int tls_count = 0;
  asection *first_tls = nullptr;
  for (s = ajorb->sections; s != nullptr; s = s->next) {
    // Each loaded note section gets its own PT_NOTE, in step with the count in
    // get_program_header_size.
    if ((s->flags & SEC_LOAD) != 0 && name_starts(s->name, ".note")) {
      elf_segment_map *m = new_map(ajorb, 1);
      if (m == nullptr) return false;
      m->p_type = PT_NOTE;
      m->count = 1;
      m->sections[0] = s;
      append(m);
    }
    if (s->flags & SEC_THREAD_LOCAL) {
      if (tls_count == 0) first_tls = s;
      tls_count++;
    }
  }
  if (tls_count > 0) {
    // Sized for all thread-local sections, although count below is set to the number actually
    // stored, which is smaller if the run is broken.
    elf_segment_map *m = new_map(ajorb, tls_count);
    if (m == nullptr) return false;
    m->p_type = PT_TLS;
    m->p_flags = PF_R;
    m->p_flags_valid = 1;
    unsigned int n = 0;
    // The thread-local sections follow each other in the section list; a
    // stray one further on (of a damaged input) stays out of the segment.
    for (asection *tls = first_tls; n < tls_count && tls != nullptr; tls = tls->next) {
      if ((tls->flags & SEC_THREAD_LOCAL) == 0) break;
      m->sections[n++] = tls;
    }
    m->count = n;
    append(m);
  }

  if (t->eh_frame_hdr != nullptr && t->eh_frame_hdr->output_section != nullptr &&
      (t->eh_frame_hdr->output_section->flags & SEC_LOAD) != 0) {
    elf_segment_map *m = new_map(ajorb, 1);
    if (m == nullptr) return false;
    m->p_type = PT_GNU_EH_FRAME;
    m->count = 1;
    m->sections[0] = t->eh_frame_hdr->output_section;
    append(m);
  }

  t->segment_map = mfirst;
  return true;
}

// Makes a trial map, backend changes included, just to count its headers. True means the reserved
// size has grown; false covers everything else, from a failed map to enough room.
jorb_boolean jorb_elf_reserve_program_headers(jorb *ajorb) {
  if (jorb_get_flavour(ajorb) != jorb_target_elf_flavour || ajorb->tdata == nullptr) return false;
  elf_obj_tdata *t = elf_tdata(ajorb);
  const elf_backend_data *bed = get_elf_backend_data(ajorb);
  // Nothing reserved (the headers take what they need), or a map the
  // script gave: the room stays as it is.
  if (t->program_header_size == 0 || t->segment_map != nullptr) return false;
  bool ok = map_sections_to_segments(ajorb) &&
            (bed->elf_backend_modify_segment_map == nullptr || (*bed->elf_backend_modify_segment_map)(ajorb));
  jorb_size_type count = 0;
  for (elf_segment_map *m = t->segment_map; m != nullptr; m = m->next) ++count;
  // The map is made again from the final layout.
  t->segment_map = nullptr;
  // The room can grow but not shrink. With 392 bytes reserved at 56 each, 8 headers raise it to
  // 448 and return true, while 6 leave it at 392.
  if (!ok || count * bed->s->sizeof_phdr <= t->program_header_size) return false;
  t->program_header_size = count * bed->s->sizeof_phdr;
  return true;
}

// Works in two passes. The first walks the segments in map order and gives each section of a
// PT_LOAD its file position. The second completes the entries that depend on those positions, such
// as a PT_INTERP that stands before the segment holding its section. The table is then written and
// next_file_pos tells where the rest of the file may go.
jorb_boolean assign_file_positions_for_segments(jorb *ajorb) {
  elf_obj_tdata *t = elf_tdata(ajorb);
  const elf_backend_data *bed = get_elf_backend_data(ajorb);
  const elf_size_info *sz = bed->s;
  Elf_Internal_Ehdr *i_ehdrp = elf_elfheader(ajorb);
  jorb_vma maxpagesize = bed->maxpagesize ? bed->maxpagesize : 1;
  bool paged = (ajorb->flags & D_PAGED) != 0;

  if (t->segment_map == nullptr) {
    if (!map_sections_to_segments(ajorb)) return false;
  } else {
    for (elf_segment_map *m = t->segment_map; m != nullptr; m = m->next) {
      if (m->p_type != PT_LOAD) continue;
      unsigned int new_count = 0;
      // Compacts the array in place. new_count cannot pass i, so no entry is overwritten before it
      // is read.
      for (unsigned int i = 0; i < m->count; i++)
        if ((m->sections[i]->flags & SEC_ALLOC) != 0) m->sections[new_count++] = m->sections[i];
      m->count = new_count;
    }
  }
  // The backend may change the list, so it has to run before the headers are counted.
  if (bed->elf_backend_modify_segment_map != nullptr && !(*bed->elf_backend_modify_segment_map)(ajorb))
    return false;

  unsigned int count = 0;
  for (elf_segment_map *m = t->segment_map; m != nullptr; m = m->next) ++count;
  i_ehdrp->e_phoff = sz->sizeof_ehdr;
  i_ehdrp->e_phentsize = sz->sizeof_phdr;
  i_ehdrp->e_phnum = count;
  if (count == 0) {
    if (t->next_file_pos == 0) t->next_file_pos = sz->sizeof_ehdr;
    return true;
  }

  // Section addresses may already depend on the reserved room, so a larger table is an error here
  // instead of a reason to move everything.
  unsigned int alloc = static_cast<unsigned int>(t->program_header_size / sz->sizeof_phdr);
  if (alloc != 0 && count > alloc) {
    (*_jorb_error_handler)(JORB_TEXT("%s: Not enough room for program headers (allocated %u, need %u)"),
                           jorb_get_filename(ajorb), alloc, count);
    jorb_set_error(jorb_error_bad_value);
    return false;
  }
  if (alloc == 0) alloc = count;

  // The table has alloc entries and not count, so that it fills the reserved room; e_phnum still
  // gives the number in use.
  auto *phdrs = static_cast<Elf_Internal_Phdr *>(
      jorb_zalloc(ajorb, static_cast<jorb_size_type>(alloc) * sizeof(Elf_Internal_Phdr)));
  if (phdrs == nullptr) return false;

  // Contents begin behind the ELF header and the full table: 64 + 7 * 56 = 456, or 0x1c8, for
  // seven 64-bit headers.
  jorb_vma off = sz->sizeof_ehdr + static_cast<jorb_vma>(alloc) * sz->sizeof_phdr;
  jorb_vma filehdr_vaddr = 0, filehdr_paddr = 0, phdrs_vaddr = 0, phdrs_paddr = 0;

  Elf_Internal_Phdr *p = phdrs;
  for (elf_segment_map *m = t->segment_map; m != nullptr; m = m->next, p++) {
    // In a core file the first section of a note holds its data and is treated apart below, so
    // that order must not change.
    if (m->count > 1 && !(is_core(ajorb) && m->p_type == PT_NOTE))
      std::stable_sort(m->sections, m->sections + m->count, sort_before);

    p->p_type = m->p_type;
    p->p_flags = m->p_flags;
    if (p->p_type == PT_LOAD && m->count > 0 && (m->sections[0]->flags & SEC_ALLOC) != 0) {
      if (paged) {
        // Mapping by pages needs equal offsets within the page in file and memory. From off
        // 0x1234, a section at 0x402010 with 0x1000 pages adds 0xddc and starts at 0x2010.
        off += page_bias(m->sections[0]->vma, off, maxpagesize);
      } else {
        jorb_vma align = 1;
        // Without paging, the strictest section alignment takes the place of the page size.
        for (unsigned int i = 0; i < m->count; i++) align = std::max(align, section_alignment(m->sections[i]));
        off += page_bias(m->sections[0]->vma, off, align);
      }
    }

    p->p_vaddr = m->count == 0 ? 0 : m->sections[0]->vma;
    if (m->p_paddr_valid)
      p->p_paddr = m->p_paddr;
    else
      p->p_paddr = m->count == 0 ? 0 : m->sections[0]->lma;
    if (p->p_type == PT_LOAD && paged)
      p->p_align = maxpagesize;
    else if (m->count == 0)
      p->p_align = sz->file_align;
    else
      p->p_align = 0;
    p->p_offset = 0;
    p->p_filesz = 0;
    p->p_memsz = 0;

    if (m->includes_filehdr) {
      if (!m->p_flags_valid) p->p_flags |= PF_R;
      p->p_offset = 0;
      p->p_filesz = sz->sizeof_ehdr;
      p->p_memsz = sz->sizeof_ehdr;
      if (m->count > 0) {
        JORB_ASSERT(p->p_type == PT_LOAD);
        // The next step subtracts off from the address, which would wrap around below zero for a
        // section placed too low.
        if (p->p_vaddr < off) {
          (*_jorb_error_handler)(JORB_TEXT("%s: Not enough room for program headers, try linking with -N"),
                                 jorb_get_filename(ajorb));
          jorb_set_error(jorb_error_bad_value);
          return false;
        }
        // The segment starts at file offset 0, so its address moves down by the same distance:
        // 0x4001c8 with off 0x1c8 becomes 0x400000. A physical address given in the map is left
        // alone.
        p->p_vaddr -= off;
        if (!m->p_paddr_valid) p->p_paddr -= off;
      }
      if (p->p_type == PT_LOAD) {
        filehdr_vaddr = p->p_vaddr;
        filehdr_paddr = p->p_paddr;
      }
    }

    if (m->includes_phdrs) {
      if (!m->p_flags_valid) p->p_flags |= PF_R;
      if (m->includes_filehdr) {
        if (p->p_type == PT_LOAD) {
          phdrs_vaddr = p->p_vaddr + sz->sizeof_ehdr;
          phdrs_paddr = p->p_paddr + sz->sizeof_ehdr;
        }
      } else {
        p->p_offset = sz->sizeof_ehdr;
        if (m->count > 0) {
          JORB_ASSERT(p->p_type == PT_LOAD);
          // The segment begins at the program headers, just behind the ELF header, so the address
          // drops by the distance from there to the first section.
          p->p_vaddr -= off - p->p_offset;
          if (!m->p_paddr_valid) p->p_paddr -= off - p->p_offset;
        }
        if (p->p_type == PT_LOAD) {
          phdrs_vaddr = p->p_vaddr;
          phdrs_paddr = p->p_paddr;
        } else {
          // A provisional address. PT_PHDR precedes the loadable segments in the default map, and
          // a later PT_LOAD that carries the headers overwrites the value before the second pass
          // reads it.
          phdrs_vaddr = maxpagesize + sz->sizeof_ehdr;
        }
      }
      p->p_filesz += static_cast<jorb_vma>(alloc) * sz->sizeof_phdr;
      p->p_memsz += static_cast<jorb_vma>(alloc) * sz->sizeof_phdr;
    }

    if (p->p_type == PT_LOAD || (p->p_type == PT_NOTE && is_core(ajorb))) {
      if (!m->includes_filehdr && !m->includes_phdrs) {
        p->p_offset = off;
      } else {
        // Takes the padding between the headers and the first section into the segment, so that
        // its sizes reach exactly to off, where that section goes.
        jorb_vma adjust = off - (p->p_offset + p->p_filesz);
        p->p_filesz += adjust;
        p->p_memsz += adjust;
      }
    }

    // off follows the file and voff the memory image. They part at sections without contents:
    // 0x100 bytes of .data and 0x40 of .bss advance off by 0x100 and voff by 0x140.
    jorb_vma voff = off;
    for (unsigned int i = 0; i < m->count; i++) {
      asection *sec = m->sections[i];
      flagword flags = sec->flags;
      jorb_vma align = section_alignment(sec);

      // Closes the gap up to the section's load address. If the segment ends at 0x401010 and the
      // section loads at 0x401020, memory grows by 0x10, and in a PT_LOAD so does the file
      // position, which keeps the two in step.
      if (p->p_paddr + p->p_memsz < sec->lma) {
        jorb_vma adjust = sec->lma - (p->p_paddr + p->p_memsz);
        p->p_memsz += adjust;
        if (p->p_type == PT_LOAD || (p->p_type == PT_NOTE && is_core(ajorb))) {
          off += adjust;
          voff += adjust;
        }
        if ((flags & SEC_LOAD) != 0 || (flags & SEC_THREAD_LOCAL) != 0) p->p_filesz += adjust;
      }

      if (p->p_type == PT_LOAD) {
        jorb_vma adjust = 0;
        if ((flags & SEC_LOAD) != 0) {
          jorb_vma end = p->p_paddr + p->p_memsz;
          adjust = sec->lma > end ? sec->lma - end : 0;
        } else if ((flags & SEC_ALLOC) != 0) {
          // A section without load contents is checked against voff, because off stands still over
          // such sections.
          adjust = page_bias(sec->vma, voff, paged ? maxpagesize : align);
        }
        if (adjust != 0) {
          // Offset and address of the segment were fixed from its first section, so padding is
          // possible only before later ones.
          if (i == 0) {
            (*_jorb_error_handler)(JORB_TEXT("Error: First section in segment (%s) starts at 0x%lx whereas "
                                             "the segment starts at 0x%lx"),
                                   sec->name, static_cast<unsigned long>(sec->lma),
                                   static_cast<unsigned long>(p->p_paddr));
            jorb_set_error(jorb_error_bad_value);
            return false;
          }
          p->p_memsz += adjust;
          off += adjust;
          voff += adjust;
          if ((flags & SEC_LOAD) != 0) p->p_filesz += adjust;
        }
        // Sections without contents get a position too, though they do not advance off, so the
        // next section may share it.
        sec->filepos = static_cast<file_ptr>(off);
        if ((flags & SEC_LOAD) != 0 || (flags & SEC_HAS_CONTENTS) != 0) off += sec->_raw_size;
        if ((flags & SEC_ALLOC) != 0 && ((flags & SEC_LOAD) != 0 || (flags & SEC_THREAD_LOCAL) == 0))
          voff += sec->_raw_size;
      }

      if (p->p_type == PT_NOTE && is_core(ajorb)) {
        // The first section supplies the whole note and its size. A core note is not part of the
        // memory image, hence the memory size of 0.
        if (i == 0) {
          sec->filepos = static_cast<file_ptr>(off);
          p->p_filesz = sec->_raw_size;
          off += sec->_raw_size;
          voff = off;
        } else {
          // Pseudo-sections stand for parts of the note; they take no space.
          sec->filepos = 0;
          sec->_raw_size = 0;
          flags = sec->flags = 0;
        }
        p->p_memsz = 0;
        p->p_align = 1;
      } else {
        // Thread-local space without contents (.tbss) counts in PT_TLS, but takes no room in the
        // PT_LOAD around it; voff above skips it for the same reason.
        if ((sec->flags & SEC_LOAD) != 0 || (sec->flags & SEC_THREAD_LOCAL) == 0 || p->p_type == PT_TLS)
          p->p_memsz += sec->_raw_size;
        if ((flags & SEC_LOAD) != 0) p->p_filesz += sec->_raw_size;
        if (p->p_type == PT_TLS && sec->_raw_size == 0 && (sec->flags & SEC_HAS_CONTENTS) == 0) {
          jorb_vma tbss_size = 0;
          // The section has no size of its own here, so the furthest end among its pieces is used:
          // pieces at 0 of 8 bytes and at 8 of 16 give 24.
          for (jorb_link_order *o = sec->link_order_head; o != nullptr; o = o->next)
            if (tbss_size < o->offset + o->size) tbss_size = o->offset + o->size;
          p->p_memsz += tbss_size;
        }
        // A paged PT_LOAD keeps the page size as its alignment; other segments rise to that of
        // their strictest section.
        if (align > p->p_align && (p->p_type != PT_LOAD || !paged)) p->p_align = align;
      }

      if (!m->p_flags_valid) {
        // Permissions add up over the sections, so one section that is not read-only makes the
        // whole segment writable.
        p->p_flags |= PF_R;
        if ((flags & SEC_CODE) != 0) p->p_flags |= PF_X;
        if ((flags & SEC_READONLY) == 0) p->p_flags |= PF_W;
      }
    }
  }

  p = phdrs;
  for (elf_segment_map *m = t->segment_map; m != nullptr; m = m->next, p++) {
    if (m->count > 0) {
      if (p->p_type != PT_LOAD) {
        JORB_ASSERT(!m->includes_filehdr && !m->includes_phdrs);
        // The first section got its position as a member of a PT_LOAD, possibly one later in the
        // list, which is why this waits for the second pass.
        p->p_offset = static_cast<jorb_vma>(m->sections[0]->filepos);
      }
    } else if (m->includes_filehdr) {
      p->p_vaddr = filehdr_vaddr;
      if (!m->p_paddr_valid) p->p_paddr = filehdr_paddr;
    } else if (m->includes_phdrs) {
      p->p_vaddr = phdrs_vaddr;
      if (!m->p_paddr_valid) p->p_paddr = phdrs_paddr;
    }
  }

  t->phdr = phdrs;
  t->next_file_pos = static_cast<file_ptr>(off);
  if (jorb_seek(ajorb, sz->sizeof_ehdr, SEEK_SET) != 0 || sz->write_out_phdrs(ajorb, phdrs, alloc) != 0)
    return false;
  return true;
}

// Places every section except the deferred tables, then the section header table. Relocatable
// objects have no segments and are laid out in index order; for executables, shared objects and
// core files the segments decide first and the other sections follow.
jorb_boolean assign_file_positions_except_relocs(jorb *ajorb) {
  elf_obj_tdata *t = elf_tdata(ajorb);
  Elf_Internal_Ehdr *i_ehdrp = elf_elfheader(ajorb);
  Elf_Internal_Shdr **i_shdrpp = elf_elfsections(ajorb);
  const elf_backend_data *bed = get_elf_backend_data(ajorb);
  unsigned int num_sec = elf_numsections(ajorb);

  // Generated relocation tables and the symbol tables are placed after the
  // section headers, once their sizes are known.  A relocation section the
  // caller gave as a section of its own has contents to write now.
  auto deferred = [&](unsigned int i, Elf_Internal_Shdr *hdr) {
    return ((hdr->sh_type == SHT_REL || hdr->sh_type == SHT_RELA) && hdr->jorb_section == nullptr) ||
           i == t->symtab_section || i == t->symtab_shndx_section || i == t->strtab_section;
  };

  file_ptr off;
  if ((ajorb->flags & (EXEC_P | DYNAMIC)) == 0 && !is_core(ajorb)) {
    off = i_ehdrp->e_ehsize;
    for (unsigned int i = 1; i < num_sec; i = elf_next_index(i)) {
      Elf_Internal_Shdr *hdr = i_shdrpp[i];
      if (deferred(i, hdr)) {
        // -1 marks a table that has no position yet.
        hdr->sh_offset = -1;
        continue;
      }
      off = _jorb_elf_assign_file_position_for_section(hdr, off, true);
    }
  } else {
    if (!assign_file_positions_for_segments(ajorb)) return false;
    off = t->next_file_pos;
    for (unsigned int i = 1; i < num_sec; i = elf_next_index(i)) {
      Elf_Internal_Shdr *hdr = i_shdrpp[i];
      // 0 can stand for "not placed by a segment", since the ELF header occupies the start of the
      // file.
      if (hdr->jorb_section != nullptr && hdr->jorb_section->filepos != 0) {
        hdr->sh_offset = hdr->jorb_section->filepos;
      } else if ((hdr->sh_flags & SHF_ALLOC) != 0) {
        (*_jorb_error_handler)(JORB_TEXT("%s: warning: allocated section `%s' not in segment"),
                               jorb_get_filename(ajorb),
                               hdr->jorb_section == nullptr ? "*unknown*" : hdr->jorb_section->name);
        jorb_vma modulus = (ajorb->flags & D_PAGED) ? bed->maxpagesize : hdr->sh_addralign;
        // An allocated section outside the segments still gets a position congruent to its
        // address, as the segments do for theirs.
        off = elf_advance(off, page_bias(hdr->sh_addr, static_cast<jorb_vma>(off), modulus));
        off = _jorb_elf_assign_file_position_for_section(hdr, off, false);
      } else if (deferred(i, hdr)) {
        hdr->sh_offset = -1;
      } else {
        off = _jorb_elf_assign_file_position_for_section(hdr, off, true);
      }
    }
  }

  jorb_vma fa = bed->s->file_align;
  // Rounds up for the header table: with an alignment of 8, 0x1235 leaves 5, so 3 bytes are added
  // to reach 0x1238. The outer remainder turns a full 8 into 0 when off is already aligned.
  off = elf_advance(off, (fa - static_cast<jorb_vma>(off) % fa) % fa);
  i_ehdrp->e_shoff = static_cast<jorb_size_type>(off);
  off = elf_advance(off, static_cast<jorb_vma>(i_ehdrp->e_shnum) * i_ehdrp->e_shentsize);
  // Leaves room for all section headers, so the deferred tables can follow from here.
  t->next_file_pos = off;
  return true;
}
