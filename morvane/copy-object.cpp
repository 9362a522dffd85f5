// Copying one object into one output handle: its sections with their
// addresses and flags, added sections, gap filling and padding, the chosen
// symbols, relocations and contents, interleaved bytes and rewritten
// debugging information.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "jorb/elf/elf.h"
#include "libtesk/xmalloc.h"
#include "morvane/copier.h"
#include "morvane/debug.h"
#include "morvane/stabs-write.h"
#include "morvane/tools.h"

namespace {

// The symbol flag the copier gives every symbol a kept relocation uses.
constexpr flagword symbol_keep_flag = 0x20;

// The symbols of the object being copied, and those chosen for its output
// (the same array when none was dropped).  They live until the next object.
asymbol **isympp = nullptr;
asymbol **osympp = nullptr;
long symcount = 0;

// Gap filling: the output sections by load address, and what each grew by.
std::vector<asection *> sorted_sections;
std::vector<jorb_size_type> gaps;
jorb_size_type max_gap = 0;

void report(const char *name) {
  tool_report_jorb_error(name);
  copier_status = 1;
}

// The output of an archive member is known by the member's bare name;
// messages about it name the member as it stands in the input archive.
jorb *member_output = nullptr;
std::string member_output_label;

const char *output_name(jorb *ojorb) {
  return ojorb == member_output ? member_output_label.c_str() : jorb_get_filename(ojorb);
}

// An archive member is named with its archive.
const char *input_name(jorb *ijorb) { return jorb_archive_filename(ijorb); }

bool strips_debugging() {
  return copier.strip_level == STRIP_DEBUG || copier.strip_level == STRIP_UNNEEDED ||
         copier.strip_level == STRIP_ALL || copier.local_discard == LOCALS_ALL || copier.convert_debugging;
}

bool is_stripped_section(const char *name, flagword flags) {
  if ((flags & SEC_DEBUGGING) != 0 && strips_debugging()) return true;
  if (!copier.sections_removed && !copier.sections_copied) return false;
  const section_rule *rule = copier_find_section_rule(name, false);
  if (copier.sections_removed && rule != nullptr && rule->remove) return true;
  if (copier.sections_copied && (rule == nullptr || !rule->copy)) return true;
  return false;
}

}  // namespace

bool copier_is_stripped_section(jorb *, asection *section) {
  return is_stripped_section(section->name, section->flags);
}

const char *copier_find_section_rename(jorb *, asection *section, flagword *flags) {
  *flags = section->flags;
  auto found = copier.renames.find(section->name);
  if (found == copier.renames.end()) return section->name;
  if (found->second.flags != -1) *flags = static_cast<flagword>(found->second.flags);
  return found->second.new_name.c_str();
}

const char *copier_lookup_redefinition(const char *name) {
  auto found = copier.redefined_old.find(name);
  if (found == copier.redefined_old.end()) return name;
  return copier.redefinitions[found->second].new_name.c_str();
}

bool copier_compare_sections_by_lma(const asection *a, const asection *b) {
  const bool a_loaded = (a->flags & (SEC_HAS_CONTENTS | SEC_LOAD)) == (SEC_HAS_CONTENTS | SEC_LOAD);
  const bool b_loaded = (b->flags & (SEC_HAS_CONTENTS | SEC_LOAD)) == (SEC_HAS_CONTENTS | SEC_LOAD);
  if (a_loaded != b_loaded) return !a_loaded;
  if (a->lma != b->lma) return a->lma < b->lma;
  return a->_raw_size < b->_raw_size;
}

jorb_size_type copier_interleaved_size(jorb_size_type size) {
  const auto interleave = static_cast<jorb_size_type>(copier.interleave);
  jorb_size_type kept = size / interleave;
  if (size % interleave > static_cast<jorb_size_type>(copier.copy_byte)) kept++;
  return kept;
}

void copier_filter_bytes(jorb_byte *buffer, jorb_size_type *size) {
  const auto interleave = static_cast<jorb_size_type>(copier.interleave);
  jorb_byte *to = buffer;
  for (jorb_size_type from = static_cast<jorb_size_type>(copier.copy_byte); from < *size; from += interleave)
    *to++ = buffer[from];
  *size = copier_interleaved_size(*size);
}

// ---------------------------------------------------------------------------
// Sections.

void copier_setup_section(jorb *ijorb, asection *isection, void *ojorbarg) {
  jorb *ojorb = static_cast<jorb *>(ojorbarg);
  if ((isection->flags & SEC_DEBUGGING) != 0 && strips_debugging()) return;

  section_rule *rule = copier_find_section_rule(isection->name, false);
  if (rule != nullptr) rule->used = true;
  if (copier.sections_removed && rule != nullptr && rule->remove) return;
  if (copier.sections_copied && (rule == nullptr || !rule->copy)) return;

  flagword flags;
  const char *name = copier_find_section_rename(ijorb, isection, &flags);
  std::string full_name;
  if (copier.prefix_alloc_sections_string != nullptr && (isection->flags & SEC_ALLOC) != 0)
    full_name = copier.prefix_alloc_sections_string;
  else if (copier.prefix_sections_string != nullptr)
    full_name = copier.prefix_sections_string;
  full_name += name;
  // Section names are kept by pointer; the output handle owns this copy.
  auto *saved_name = static_cast<char *>(jorb_alloc(ojorb, full_name.size() + 1));
  const char *stage = nullptr;
  asection *osection = nullptr;
  if (saved_name != nullptr) {
    std::memcpy(saved_name, full_name.c_str(), full_name.size() + 1);
    osection = jorb_make_section_anyway(ojorb, saved_name);
  }

  if (osection == nullptr) {
    stage = "making";
  } else if ((isection->flags & SEC_HAS_CONTENTS) != 0 && !_jorb_section_size_plausible(ijorb, isection)) {
    // Contents the file does not hold are never laid out in the output.
    stage = "size";
  } else {
    jorb_size_type size = isection->_raw_size;
    if (copier.copy_byte >= 0) size = copier_interleaved_size(size);
    if (!jorb_set_section_size(ojorb, osection, size)) {
      stage = "size";
    } else {
      jorb_vma vma = isection->vma;
      if (rule != nullptr && rule->change_vma == CHANGE_MODIFY)
        vma += rule->vma_val;
      else if (rule != nullptr && rule->change_vma == CHANGE_SET)
        vma = rule->vma_val;
      else
        vma += copier.change_section_address;
      osection->vma = osection->lma = vma;
      osection->user_set_vma = true;

      jorb_vma lma = isection->lma;
      if (rule != nullptr && rule->change_lma == CHANGE_MODIFY)
        lma += rule->lma_val;
      else if (rule != nullptr && rule->change_lma == CHANGE_SET)
        lma = rule->lma_val;
      else
        lma += copier.change_section_address;
      osection->lma = lma;
      osection->alignment_power = isection->alignment_power;

      if (rule != nullptr && rule->set_flags) flags = rule->flags | (flags & (SEC_HAS_CONTENTS | SEC_RELOC));
      // Stripping every symbol drops every relocation; the section must not
      // announce relocations, or the output gets empty relocation sections
      // tied to a symbol table it does not have.
      if (copier.strip_level == STRIP_ALL && copier.keep_names.empty()) flags &= ~SEC_RELOC;
      if (!jorb_set_section_flags(ojorb, osection, flags)) {
        stage = "flags";
      } else {
        isection->output_section = osection;
        isection->output_offset = 0;
        osection->entsize = isection->entsize;
        if (!ojorb->xvec->_jorb_copy_private_section_data(ijorb, isection, ojorb, osection)) stage = "private data";
      }
    }
  }
  if (stage != nullptr) {
    tool_warn(tool_text("%s: section `%s': error in %s: %s"), input_name(ijorb), isection->name,
              tool_text(stage), jorb_errmsg(jorb_get_error()));
    copier_status = 1;
  }
}

void copier_copy_section(jorb *ijorb, asection *isection, void *ojorbarg) {
  jorb *ojorb = static_cast<jorb *>(ojorbarg);
  if (copier_status != 0) return;
  const flagword iflags = isection->flags;
  if ((iflags & SEC_DEBUGGING) != 0 && strips_debugging()) return;
  if ((iflags & SEC_GROUP) != 0) return;
  const section_rule *rule = copier_find_section_rule(isection->name, false);
  if (copier.sections_removed && rule != nullptr && rule->remove) return;
  if (copier.sections_copied && (rule == nullptr || !rule->copy)) return;

  asection *osection = isection->output_section;
  jorb_size_type size = isection->_raw_size;
  if (size == 0 || osection == nullptr) return;

  if (ojorb->format == jorb_core) {
    jorb_set_reloc(ojorb, osection, nullptr, 0);
  } else {
    const long relsize = jorb_get_reloc_upper_bound(ijorb, isection);
    if (relsize < 0) {
      report(input_name(ijorb));
      return;
    }
    if (relsize == 0) {
      jorb_set_reloc(ojorb, osection, nullptr, 0);
    } else {
      // The output writes the relocations when it is closed; it owns them.
      auto **relpp = static_cast<arelent **>(jorb_alloc(ojorb, static_cast<jorb_size_type>(relsize)));
      if (relpp == nullptr) {
        report(output_name(ojorb));
        return;
      }
      long relcount = jorb_canonicalize_reloc(ijorb, isection, relpp, isympp);
      if (relcount < 0) {
        report(input_name(ijorb));
        return;
      }
      if (copier.strip_level == STRIP_ALL) {
        long kept = 0;
        for (long i = 0; i < relcount; i++) {
          asymbol **sym = relpp[i]->sym_ptr_ptr;
          if (sym != nullptr && *sym != nullptr && copier.keep_names.contains((*sym)->name)) relpp[kept++] = relpp[i];
        }
        relcount = kept;
      }
      jorb_set_reloc(ojorb, osection, relcount == 0 ? nullptr : relpp, static_cast<unsigned int>(relcount));
    }
  }

  isection->_cooked_size = isection->_raw_size;
  isection->reloc_done = true;

  if ((iflags & SEC_HAS_CONTENTS) != 0 && (osection->flags & SEC_HAS_CONTENTS) != 0) {
    // A header may claim more than the file holds: no room is made for it.
    if (!_jorb_section_size_plausible(ijorb, isection)) {
      report(input_name(ijorb));
      return;
    }
    std::vector<jorb_byte> memhunk(static_cast<std::size_t>(size));
    if (!jorb_get_section_contents(ijorb, isection, memhunk.data(), 0, size)) {
      report(input_name(ijorb));
      return;
    }
    if (copier.copy_byte >= 0) copier_filter_bytes(memhunk.data(), &size);
    if (!jorb_set_section_contents(ojorb, osection, memhunk.data(), 0, size)) {
      report(output_name(ojorb));
      return;
    }
  } else if (rule != nullptr && rule->set_flags && (rule->flags & SEC_HAS_CONTENTS) != 0) {
    const jorb_size_type osize = osection->_raw_size;
    std::vector<jorb_byte> zeros(static_cast<std::size_t>(osize));
    if (!jorb_set_section_contents(ojorb, osection, zeros.data(), 0, osize)) {
      report(output_name(ojorb));
      return;
    }
  }
}

void copier_mark_reloc_symbols(jorb *ijorb, asection *isection, void *) {
  if (isection->output_section == nullptr) return;
  const long relsize = jorb_get_reloc_upper_bound(ijorb, isection);
  if (relsize < 0) tool_fail_jorb_error(input_name(ijorb));
  if (relsize == 0) return;
  std::vector<arelent *> relpp(static_cast<std::size_t>(relsize) / sizeof(arelent *) + 1);
  const long relcount = jorb_canonicalize_reloc(ijorb, isection, relpp.data(), isympp);
  if (relcount < 0) tool_fail_jorb_error(input_name(ijorb));
  for (long i = 0; i < relcount; i++) {
    asymbol **sym = relpp[static_cast<std::size_t>(i)]->sym_ptr_ptr;
    if (sym == nullptr || *sym == nullptr) continue;
    if (*sym != jorb_com_symbol && *sym != jorb_abs_symbol && *sym != jorb_und_symbol) (*sym)->flags |= symbol_keep_flag;
  }
}

// ---------------------------------------------------------------------------
// Symbols.

unsigned int copier_filter_symbols(jorb *ijorb, jorb *ojorb, asymbol **osyms, asymbol **isyms, long count) {
  const flagword file_flags = jorb_get_file_flags(ijorb);
  // An ELF relocatable object is one whatever its relocation count: one of
  // data alone still defines what other objects link against.
  const bool elf_relocatable = is_elf_handle(ijorb) && elf_elfheader(ijorb)->e_type == ET_REL;
  const bool relocatable =
      ((file_flags & HAS_RELOC) != 0 || elf_relocatable) && (file_flags & (EXEC_P | DYNAMIC)) == 0;
  const char ilead = ijorb->xvec->symbol_leading_char;
  const char olead = ojorb->xvec->symbol_leading_char;
  unsigned int kept_count = 0;

  for (long i = 0; i < count; i++) {
    asymbol *sym = isyms[i];
    flagword flags = sym->flags;
    asection *section = sym->section;
    const bool undefined = section != nullptr && jorb_is_und_section(section);
    const bool common = section != nullptr && jorb_is_com_section(section);
    const char *name = sym->name != nullptr ? sym->name : "";

    if (!copier.redefinitions.empty()) {
      name = copier_lookup_redefinition(name);
      sym->name = name;
    }

    bool remove = name[0] != '\0' && name[0] == ilead &&
                  (copier.change_leading_char ||
                   (copier.remove_leading_char && ((flags & (SYM_GLOBAL | SYM_WEAK)) != 0 || undefined || common)));
    bool add = copier.change_leading_char && olead != '\0' && (ilead == '\0' || ilead == name[0]);
    if (remove && add && copier.prefix_symbols_string == nullptr) {
      auto *changed = static_cast<char *>(jorb_alloc(ojorb, std::strlen(name) + 1));
      if (changed == nullptr) tool_fail_jorb_error(output_name(ojorb));
      std::strcpy(changed, name);
      changed[0] = olead;
      name = changed;
      remove = add = false;
    }
    if (remove) name++;
    if (add || copier.prefix_symbols_string != nullptr) {
      std::string made;
      if (add) made += olead;
      if (copier.prefix_symbols_string != nullptr) made += copier.prefix_symbols_string;
      made += name;
      auto *joined = static_cast<char *>(jorb_alloc(ojorb, made.size() + 1));
      if (joined == nullptr) tool_fail_jorb_error(output_name(ojorb));
      std::memcpy(joined, made.c_str(), made.size() + 1);
      name = joined;
    }
    sym->name = name;

    bool keep;
    if (copier.strip_level == STRIP_ALL)
      keep = false;
    else if ((flags & symbol_keep_flag) != 0)
      keep = true;
    else if ((flags & SYM_SECTION_SYM) != 0 && section != nullptr && section->symbol != nullptr &&
             (section->symbol->flags & symbol_keep_flag) != 0)
      keep = true;
    else if (relocatable && (flags & (SYM_GLOBAL | SYM_WEAK)) != 0)
      keep = true;
    else if (jorb_decode_symclass(sym) == 'I')
      keep = true;
    else if ((flags & (SYM_GLOBAL | SYM_WEAK)) != 0 || undefined || common)
      keep = copier.strip_level != STRIP_UNNEEDED;
    else if ((flags & SYM_DEBUGGING) != 0)
      keep = copier.strip_level != STRIP_DEBUG && copier.strip_level != STRIP_UNNEEDED && !copier.convert_debugging;
    else if (section != nullptr && jorb_section_comdat(section) != nullptr)
      keep = true;
    else
      keep = copier.strip_level != STRIP_UNNEEDED && copier.local_discard != LOCALS_ALL &&
             !(copier.local_discard == LOCALS_START_L && jorb_is_local_label(ijorb, sym));

    if (keep && copier.strip_names.contains(name)) keep = false;
    if (!keep && copier.keep_names.contains(name)) keep = true;
    if (keep && section != nullptr && copier_is_stripped_section(ijorb, section)) keep = false;

    if (keep && (flags & SYM_GLOBAL) != 0 && (copier.weaken_all || copier.weaken_names.contains(name))) {
      flags &= ~SYM_GLOBAL;
      flags |= SYM_WEAK;
    }
    if (keep && !undefined && (flags & (SYM_GLOBAL | SYM_WEAK)) != 0 &&
        (copier.localize_names.contains(name) ||
         (!copier.keep_global_names.empty() && !copier.keep_global_names.contains(name)))) {
      flags &= ~(SYM_GLOBAL | SYM_WEAK);
      flags |= SYM_LOCAL;
    }
    sym->flags = flags;
    if (keep) osyms[kept_count++] = sym;
  }
  osyms[kept_count] = nullptr;
  return kept_count;
}

// ---------------------------------------------------------------------------
// Debugging information.

bool copier_write_debug_info(jorb *ojorb, debug_store *dhandle) {
  const jorb_flavour flavour = jorb_get_flavour(ojorb);
  if (flavour == jorb_target_ieee_flavour) return debug_write_ieee(ojorb, dhandle);
  if (flavour != jorb_target_coff_flavour && flavour != jorb_target_elf_flavour) {
    tool_warn(tool_text("%s: don't know how to write debugging information for %s"), output_name(ojorb),
              ojorb->xvec->name);
    return false;
  }

  jorb_byte *syms = nullptr, *strings = nullptr;
  jorb_size_type symsize = 0, stringsize = 0;
  if (!debug_write_stab_sections(ojorb, dhandle, &syms, &symsize, &strings, &stringsize)) {
    // The writer said what it could not write; this says where.
    tool_warn(tool_text("%s: cannot write the converted debugging information"), output_name(ojorb));
    return false;
  }
  struct buffers {
    jorb_byte *a, *b;
    ~buffers() {
      std::free(a);
      std::free(b);
    }
  } owned{syms, strings};

  asection *stabsec = jorb_make_section(ojorb, ".stab");
  asection *stabstrsec = jorb_make_section(ojorb, ".stabstr");
  const flagword flags = SEC_HAS_CONTENTS | SEC_READONLY | SEC_DEBUGGING;
  if (stabsec == nullptr || stabstrsec == nullptr || !jorb_set_section_size(ojorb, stabsec, symsize) ||
      !jorb_set_section_size(ojorb, stabstrsec, stringsize) || !jorb_set_section_flags(ojorb, stabsec, flags) ||
      !jorb_set_section_flags(ojorb, stabstrsec, flags)) {
    tool_warn(tool_text("%s: can't create debugging section: %s"), output_name(ojorb), jorb_errmsg(jorb_get_error()));
    return false;
  }
  stabsec->alignment_power = 2;
  stabstrsec->alignment_power = 0;
  if (!jorb_set_section_contents(ojorb, stabsec, syms, 0, symsize) ||
      !jorb_set_section_contents(ojorb, stabstrsec, strings, 0, stringsize)) {
    tool_warn(tool_text("%s: can't set debugging section contents: %s"), output_name(ojorb),
              jorb_errmsg(jorb_get_error()));
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// One object.

void copier_free_symbols() {
  if (osympp != isympp) std::free(osympp);
  std::free(isympp);
  isympp = osympp = nullptr;
  symcount = 0;
}

namespace {

bool selects_symbols() {
  return copier.strip_level == STRIP_DEBUG || copier.strip_level == STRIP_UNNEEDED ||
         copier.strip_level == STRIP_ALL || copier.local_discard != LOCALS_UNDEF || !copier.strip_names.empty() ||
         !copier.keep_names.empty() || !copier.localize_names.empty() || !copier.keep_global_names.empty() ||
         !copier.weaken_names.empty() || copier.prefix_symbols_string != nullptr || copier.sections_removed ||
         copier.sections_copied || copier.convert_debugging || copier.change_leading_char ||
         copier.remove_leading_char || !copier.redefinitions.empty() || copier.weaken_all;
}

// Makes the added sections, last given first; false after a failure.
bool make_added_sections(jorb *ojorb) {
  for (auto it = copier.added_sections.rbegin(); it != copier.added_sections.rend(); ++it) {
    added_section &added = *it;
    added.section = jorb_make_section(ojorb, added.name.c_str());
    if (added.section == nullptr) {
      tool_warn(tool_text("can't create section `%s': %s"), added.name.c_str(), jorb_errmsg(jorb_get_error()));
      copier_status = 1;
      return false;
    }
    if (!jorb_set_section_size(ojorb, added.section, added.size)) {
      report(output_name(ojorb));
      return false;
    }
    section_rule *rule = copier_find_section_rule(added.name.c_str(), false);
    if (rule != nullptr) rule->used = true;
    const flagword flags =
        rule != nullptr && rule->set_flags ? rule->flags | SEC_HAS_CONTENTS : SEC_HAS_CONTENTS | SEC_READONLY | SEC_DATA;
    if (!jorb_set_section_flags(ojorb, added.section, flags)) {
      report(output_name(ojorb));
      return false;
    }
    if (rule != nullptr) {
      // The values name addresses here: the new section had none before.
      if (rule->change_vma != CHANGE_IGNORE) {
        added.section->vma = added.section->lma = rule->vma_val;
        added.section->user_set_vma = true;
      }
      if (rule->change_lma != CHANGE_IGNORE) added.section->lma = rule->lma_val;
    }
  }
  return true;
}

// Whether a section of SIZE bytes may grow by EXTRA: its contents must stay
// addressable by a file offset.
bool can_grow(jorb_size_type size, jorb_size_type extra) {
  const auto most = static_cast<jorb_size_type>(std::numeric_limits<file_ptr>::max());
  if (size <= most && extra <= most - size) return true;
  jorb_set_error(jorb_error_file_too_big);
  return false;
}

// Grows sections over the gaps between them and pads the last one; false
// after a failure.
bool plan_gaps(jorb *ojorb) {
  sorted_sections.clear();
  for (asection *s = ojorb->sections; s != nullptr; s = s->next) sorted_sections.push_back(s);
  std::stable_sort(sorted_sections.begin(), sorted_sections.end(), copier_compare_sections_by_lma);
  gaps.assign(sorted_sections.size(), 0);
  max_gap = 0;
  const std::size_t count = sorted_sections.size();

  if (copier.gap_fill_set)
    for (std::size_t i = 0; i + 1 < count; i++) {
      asection *s = sorted_sections[i];
      if ((s->flags & (SEC_HAS_CONTENTS | SEC_LOAD)) != (SEC_HAS_CONTENTS | SEC_LOAD)) continue;
      const jorb_size_type size = s->_raw_size;
      // A section reaching past the end of the address space ends no gap.
      if (size > jorb_vma_all_ones - s->lma) continue;
      const jorb_vma gap_start = s->lma + size;
      const jorb_vma gap_stop = sorted_sections[i + 1]->lma;
      if (gap_start >= gap_stop) continue;
      const jorb_size_type gap = gap_stop - gap_start;
      if (!can_grow(size, gap) || !jorb_set_section_size(ojorb, s, size + gap)) {
        tool_warn(tool_text("Can't fill gap after %s: %s"), s->name, jorb_errmsg(jorb_get_error()));
        copier_status = 1;
        break;
      }
      gaps[i] = gap;
      max_gap = std::max(max_gap, gaps[i]);
    }

  if (copier.pad_to_set && count > 0) {
    asection *last = sorted_sections[count - 1];
    const jorb_size_type size = last->_raw_size;
    if (size <= jorb_vma_all_ones - last->lma && last->lma + size < copier.pad_to) {
      const jorb_size_type padding = copier.pad_to - last->lma - size;
      if (!can_grow(size, padding) || !jorb_set_section_size(ojorb, last, size + padding)) {
        tool_warn(tool_text("Can't add padding to %s: %s"), last->name, jorb_errmsg(jorb_get_error()));
        copier_status = 1;
      } else {
        gaps[count - 1] = padding;
        max_gap = std::max(max_gap, gaps[count - 1]);
      }
    }
  }
  return true;
}

bool write_gaps(jorb *ojorb) {
  constexpr jorb_size_type piece = 8192;
  std::vector<jorb_byte> buffer(static_cast<std::size_t>(std::min(max_gap, piece)),
                                copier.gap_fill_set ? copier.gap_fill : 0);
  for (std::size_t i = 0; i < sorted_sections.size(); i++) {
    if (gaps[i] == 0) continue;
    asection *s = sorted_sections[i];
    jorb_size_type left = gaps[i];
    file_ptr offset = static_cast<file_ptr>(s->_raw_size - left);
    while (left > 0) {
      const jorb_size_type now = std::min(left, piece);
      if (!jorb_set_section_contents(ojorb, s, buffer.data(), offset, now)) {
        report(output_name(ojorb));
        return false;
      }
      left -= now;
      offset += static_cast<file_ptr>(now);
    }
  }
  return true;
}

// Drops the output symbols of the input's relocation, symbol and string
// tables: the output makes those tables anew, and a symbol's index of the
// input would name another section of the output, or none.  Returns the
// output symbol count.
unsigned int drop_symbols_of_tables(unsigned int out_count) {
  if (std::none_of(osympp, osympp + out_count, jorb_elf_symbol_of_unpresented_section)) return out_count;
  if (osympp == isympp) {
    osympp = static_cast<asymbol **>(libtesk::xmalloc((static_cast<std::size_t>(out_count) + 1) * sizeof(asymbol *)));
    std::copy(isympp, isympp + out_count + 1, osympp);
  }
  asymbol **end = std::remove_if(osympp, osympp + out_count, jorb_elf_symbol_of_unpresented_section);
  *end = nullptr;
  return static_cast<unsigned int>(end - osympp);
}

// A group section of the input that goes to the output, and the symbol that
// signs it in the input (null when its table names none).
struct signed_group {
  asection *isection;
  asymbol *signature;
};

bool names_a_symbol(const asymbol *sym) {
  return sym != nullptr && (sym->flags & SYM_SECTION_SYM) == 0 && sym->name != nullptr && sym->name[0] != '\0';
}

// The input's groups that an ELF output writes.  A named signature is marked
// kept, so that no strip mode drops it.
std::vector<signed_group> find_groups(jorb *ijorb, jorb *ojorb) {
  std::vector<signed_group> groups;
  if (!is_elf_handle(ijorb) || !is_elf_handle(ojorb) || copier.strip_level == STRIP_ALL) return groups;
  for (asection *s = ijorb->sections; s != nullptr; s = s->next) {
    if ((s->flags & SEC_GROUP) == 0 || s->output_section == nullptr || s->output_section->used_by_jorb == nullptr)
      continue;
    asymbol *sig = jorb_elf_group_signature_symbol(ijorb, s, isympp, symcount);
    if (names_a_symbol(sig)) sig->flags |= symbol_keep_flag;
    groups.push_back({s, sig});
  }
  return groups;
}

// Gives each output group its signature: the input's when the copy keeps it,
// else a kept global or weak symbol of the group's name, else a local of that
// name made in the group section.  A linker knows a group by its signature's
// name; one signed by an unnamed section symbol would be taken for every
// other such group and dropped.  Returns the output symbol count.
unsigned int sign_groups(jorb *ojorb, const std::vector<signed_group> &groups, unsigned int out_count) {
  if (groups.empty()) return out_count;
  std::unordered_set<const asymbol *> kept(osympp, osympp + out_count);
  std::unordered_map<std::string_view, asymbol *> globals;
  bool globals_known = false;
  std::vector<asymbol *> made;
  for (const signed_group &g : groups) {
    asymbol *id = names_a_symbol(g.signature) && kept.contains(g.signature) ? g.signature : nullptr;
    if (id == nullptr) {
      if (!globals_known) {
        for (unsigned int i = 0; i < out_count; i++) {
          asymbol *sym = osympp[i];
          if (names_a_symbol(sym) && (sym->flags & (SYM_GLOBAL | SYM_WEAK)) != 0) globals.try_emplace(sym->name, sym);
        }
        globals_known = true;
      }
      auto found = globals.find(g.isection->name);
      if (found != globals.end()) id = found->second;
    }
    if (id == nullptr) {
      id = jorb_elf_make_group_signature(ojorb, g.isection->output_section, g.isection->name);
      if (id == nullptr) tool_fail_jorb_error(output_name(ojorb));
      made.push_back(id);
    }
    elf_group_id(g.isection->output_section) = id;
  }
  if (made.empty()) return out_count;
  auto **grown =
      static_cast<asymbol **>(libtesk::xmalloc((out_count + made.size() + 1) * sizeof(asymbol *)));
  std::copy(osympp, osympp + out_count, grown);
  std::copy(made.begin(), made.end(), grown + out_count);
  grown[out_count + made.size()] = nullptr;
  if (osympp != isympp) std::free(osympp);
  osympp = grown;
  return out_count + static_cast<unsigned int>(made.size());
}

}  // namespace

void copier_copy_object(jorb *ijorb, jorb *ojorb) {
  if (ijorb->xvec->byteorder != ojorb->xvec->byteorder && ijorb->xvec->byteorder != JORB_ENDIAN_UNKNOWN &&
      ojorb->xvec->byteorder != JORB_ENDIAN_UNKNOWN)
    tool_fail(tool_text("Unable to change endianness of input file(s)"));

  if (!jorb_set_format(ojorb, ijorb->format)) {
    report(output_name(ojorb));
    return;
  }
  if (copier.verbose)
    std::printf(tool_text("copy from %s(%s) to %s(%s)\n"), input_name(ijorb), ijorb->xvec->name,
                output_name(ojorb), ojorb->xvec->name);

  jorb_vma start = copier.set_start_set ? copier.set_start : jorb_get_start_address(ijorb);
  start += copier.change_start;
  if (ojorb->format != jorb_core) {
    if (!jorb_set_start_address(ojorb, start) ||
        !jorb_set_file_flags(ojorb, jorb_get_file_flags(ijorb) & ojorb->xvec->object_flags)) {
      report(input_name(ijorb));
      return;
    }
  }

  if (!ojorb->xvec->_jorb_set_arch_mach(ojorb, jorb_get_arch(ijorb), jorb_get_mach(ijorb)) &&
      (ijorb->target_defaulted || jorb_get_arch(ijorb) != jorb_get_arch(ojorb)))
    tool_warn(tool_text("Warning: Output file cannot represent architecture %s"),
              jorb_printable_arch_mach(jorb_get_arch(ijorb), jorb_get_mach(ijorb)));

  if (!jorb_set_format(ojorb, ijorb->format)) {
    report(input_name(ijorb));
    return;
  }

  copier_free_symbols();
  jorb_map_over_sections(ijorb, copier_setup_section, ojorb);
  if (!make_added_sections(ojorb)) return;
  const bool filling = copier.gap_fill_set || copier.pad_to_set;
  if (filling && !plan_gaps(ojorb)) return;

  const long symsize = jorb_get_symtab_upper_bound(ijorb);
  if (symsize < 0) {
    report(input_name(ijorb));
    return;
  }
  isympp = static_cast<asymbol **>(libtesk::xmalloc(static_cast<std::size_t>(symsize) + sizeof(asymbol *)));
  symcount = jorb_canonicalize_symtab(ijorb, isympp);
  if (symcount < 0) {
    report(input_name(ijorb));
    return;
  }
  // A format without symbols fills in nothing, not even the final null.
  isympp[symcount] = nullptr;
  osympp = isympp;

  debug_store *dhandle = nullptr;
  if (copier.convert_debugging) dhandle = debug_read_from_file(ijorb, isympp, symcount);
  struct store_guard {
    debug_store *&store;
    ~store_guard() {
      if (store != nullptr) debug_destroy(store);
    }
  } owned_store{dhandle};

  const std::vector<signed_group> groups = find_groups(ijorb, ojorb);
  unsigned int out_count = static_cast<unsigned int>(symcount);
  if (selects_symbols()) {
    if (copier.strip_level != STRIP_ALL) jorb_map_over_sections(ijorb, copier_mark_reloc_symbols, nullptr);
    osympp = static_cast<asymbol **>(
        libtesk::xmalloc((static_cast<std::size_t>(symcount) + 1) * sizeof(asymbol *)));
    out_count = copier_filter_symbols(ijorb, ojorb, osympp, isympp, symcount);
  }
  out_count = drop_symbols_of_tables(out_count);
  out_count = sign_groups(ojorb, groups, out_count);

  if (copier.convert_debugging && dhandle != nullptr && !copier_write_debug_info(ojorb, dhandle)) {
    copier_status = 1;
    return;
  }

  jorb_set_symtab(ojorb, osympp, out_count);
  jorb_map_over_sections(ijorb, copier_copy_section, ojorb);

  for (auto it = copier.added_sections.rbegin(); it != copier.added_sections.rend(); ++it)
    if (!jorb_set_section_contents(ojorb, it->section, it->contents.data(), 0, it->size)) {
      report(output_name(ojorb));
      return;
    }

  if (filling && !write_gaps(ojorb)) return;

  if (!ojorb->xvec->_jorb_copy_private_jorb_data(ijorb, ojorb)) {
    tool_warn(tool_text("%s: error copying private JORB data: %s"), output_name(ojorb), jorb_errmsg(jorb_get_error()));
    copier_status = 1;
    return;
  }

  if (copier.use_alt_mach_code != 0 && !jorb_alt_mach_code(ojorb, copier.use_alt_mach_code))
    tool_warn(tool_text("unknown alternate machine code, ignored"));
}

void copier_name_member_output(jorb *ojorb, const std::string &label) {
  member_output = ojorb;
  member_output_label = label;
}
