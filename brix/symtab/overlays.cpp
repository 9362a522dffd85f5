// Overlays: sections that share a run address range and are copied there
// from their own load address when needed.  Which one is mapped, address
// translation between run and load ranges, the target's overlay table and
// the "overlay" commands.
#include <cstring>
#include <vector>

#include "brix/cli/builtins.h"
#include "brix/cli/command-table.h"
#include "brix/cli/help.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/symtab/symtab.h"
#include "brix/values/values.h"

// Tracks which overlay sections are present at their shared run addresses and converts addresses
// between the run range (vma) and the load range (lma). Each objfile_section carries a mapped
// flag: 1 is mapped, 0 is not, and -1 is unknown until the target is asked. In manual mode the
// commands set the flags; in automatic mode overlay_is_mapped refreshes them through
// overlay_update_hook, by default simple_overlay_update, which reads the target's own table and
// keeps a copy. With the mode off, no section counts as an overlay, so addresses pass through
// unchanged.
int overlay_mode = OVERLAY_OFF;
// Set nonzero when the flags may no longer match the target. The next automatic query in
// overlay_is_mapped marks them unknown and clears this.
int overlay_cache_stale;
void (*overlay_update_hook)(objfile_section *section) = simple_overlay_update;
// Must return 0 on success. While it is null, reading the target's table ends in an error.
int (*overlay_memory_reader)(jorb_vma address, void *buffer, int length);
// Breakpoints in overlays follow the mode; the breakpoint module sets it.
void (*overlay_breakpoints_mode_hook)(int automatic);

namespace {

command_element *overlay_list;

// The target's table: {VMA, SIZE, LMA, MAPPED} per overlay.
struct overlay_entry {
  jorb_vma vma, size, lma, mapped;
};
// Copy of the target's table in target order, so a position here is also the entry's index in
// target memory. Used only while cache_valid is true.
std::vector<overlay_entry> cache;
bool cache_valid;
// Where the table was when it was copied. simple_overlay_update compares it with the symbol's
// present address before trusting a position in the cache.
jorb_vma cache_address;

// A count read from the board sizes the copy: more overlays than this are
// taken for a corrupt table.
constexpr jorb_vma max_overlays = 1 << 16;

// Visits every section of every objfile with no way to stop early, so callers that want the first
// match keep their own flag.
template <class F>
void for_each_section(F &&f) {
  for (objfile *file = objfile_list; file != nullptr; file = file->next)
    for (objfile_section *s = file->section_table; s < file->section_table_end; s++)
      f(s);
}

// length may be at most 8, the size of the buffer. A failed read raises an error, so callers never
// see a made-up value.
jorb_vma read_target_word(jorb_vma address, int length) {
  unsigned char bytes[8] = {};
  if (overlay_memory_reader == nullptr || overlay_memory_reader(address, bytes, length) != 0)
    report_error("Cannot access memory at address %s", address_hex_string_unpadded(address));
  return jorb_vma(bytes_to_unsigned(bytes, length));
}

int target_long_size() { return brixarch_long_bit(current_brixarch) / 8; }

// An entry is four target longs side by side. With 8-byte longs, entry 2 starts 64 bytes into the
// table and its mapped word is at byte 88. The cache must already be large enough to hold index.
void read_entry(int index) {
  int word = target_long_size();
  jorb_vma base = cache_address + jorb_vma(index) * 4 * word;
  overlay_entry &e = cache[std::size_t(index)];
  e.vma = read_target_word(base, word);
  e.size = read_target_word(base + word, word);
  e.lma = read_target_word(base + 2 * word, word);
  e.mapped = read_target_word(base + 3 * word, word);
}

// Replaces the whole copy. It is marked invalid first and valid only after the last entry is read,
// so an error on the way leaves nothing that a later update would rely on.
void read_whole_table() {
  cache.clear();
  cache_valid = false;
  msymbol *count_symbol = msymbol_lookup_by_name("_novlys", nullptr, nullptr);
  if (count_symbol == nullptr)
    report_error("Error reading inferior's overlay table: couldn't find `_novlys' variable\n"
                 "in inferior.  Use `overlay manual' mode.");
  msymbol *table_symbol = msymbol_lookup_by_name("_ovly_table", nullptr, nullptr);
  if (table_symbol == nullptr)
    report_error("Error reading inferior's overlay table: couldn't find `_ovly_table' array\n"
                 "in inferior.  Use `overlay manual' mode.");
  // The count is read as 4 bytes, whatever the size of a target long.
  jorb_vma count = read_target_word(count_symbol->ginfo.value.address, 4);
  // Tested before the resize, so a bad count cannot cause a huge allocation and a long run of
  // reads. 65536 is still accepted.
  if (count > max_overlays)
    report_error("Error reading inferior's overlay table: `_novlys' is %lu.",
                 static_cast<unsigned long>(count));
  cache_address = table_symbol->ginfo.value.address;
  cache.resize(count);
  for (jorb_vma i = 0; i < count; i++)
    read_entry(int(i));
  cache_valid = true;
}

// Both addresses are needed: overlays that share a run address differ only in where they are
// loaded.
bool entry_matches(const overlay_entry &e, asection *section) {
  return e.vma == section->vma && e.lma == section->lma;
}

[[noreturn]] void overlays_off_error() {
  report_error("Overlay debugging not enabled.  Use either the 'overlay auto' or\n"
               "the 'overlay manual' command.");
}

void require_section_name(const char *arguments) {
  if (overlay_mode == OVERLAY_OFF)
    overlays_off_error();
  if (arguments == nullptr || *arguments == '\0')
    report_error("Argument required: name of an overlay section");
}

// The argument must be the exact section name; the first overlay section with that name is taken.
// In automatic mode the setting lasts only until the flags are next read from the target.
void map_overlay(char *arguments, int) {
  require_section_name(arguments);
  objfile_section *chosen = nullptr;
  for_each_section([&](objfile_section *s) {
    if (chosen == nullptr && std::strcmp(s->section->name, arguments) == 0 &&
        is_overlay_section(s->section))
      chosen = s;
  });
  if (chosen == nullptr)
    report_error("No overlay section called %s", arguments);
  chosen->mapped = 1;
  // Two overlapping sections cannot both occupy the run range, so mapping one unmaps the others it
  // collides with. The chosen section is skipped, as it overlaps itself. Mapping 0x1000-0x1800
  // unmaps a section at 0x1400 but not one at 0x1800.
  for_each_section([&](objfile_section *s) {
    if (s->mapped != 0 && s->section != chosen->section &&
        overlay_sections_overlap(chosen->section, s->section)) {
      if (verbose_enabled)
        print_paged("Note: section %s unmapped by overlap\n", s->section->name);
      s->mapped = 0;
    }
  });
}

void unmap_overlay(char *arguments, int) {
  require_section_name(arguments);
  objfile_section *chosen = nullptr;
  for_each_section([&](objfile_section *s) {
    if (chosen == nullptr && std::strcmp(s->section->name, arguments) == 0)
      chosen = s;
  });
  if (chosen == nullptr)
    report_error("No overlay section called %s", arguments);
  if (chosen->mapped == 0)
    report_error("Section %s is not mapped", arguments);
  chosen->mapped = 0;
}

void list_overlays(char *, int) {
  bool any = false;
  if (overlay_mode != OVERLAY_OFF)
    for_each_section([&](objfile_section *s) {
      // In automatic mode this test may itself read the target, so the list shows refreshed flags.
      if (!overlay_is_mapped(s))
        return;
      asection *sec = s->section;
      jorb_vma size = jorb_section_size(sec);
      print_paged("Section %s, loaded at ", sec->name);
      puts_paged(address_hex_string_unpadded(sec->lma));
      puts_paged(" - ");
      puts_paged(address_hex_string_unpadded(sec->lma + size));
      puts_paged(", mapped at ");
      puts_paged(address_hex_string_unpadded(sec->vma));
      puts_paged(" - ");
      puts_paged(address_hex_string_unpadded(sec->vma + size));
      puts_paged("\n");
      any = true;
    });
  if (!any)
    puts_paged("No sections are mapped.\n");
}

// Changes the mode but not the mapped flags, so they keep their values if overlays are turned off
// and on again. The breakpoint hook is told only whether the mode is automatic; manual and off
// look alike to it.
void set_mode(int mode, const char *message) {
  overlay_mode = mode;
  if (overlay_breakpoints_mode_hook != nullptr)
    overlay_breakpoints_mode_hook(mode == OVERLAY_AUTO);
  if (verbose_enabled)
    print_paged("%s\n", message);
}

void load_target(char *, int) {
  if (overlay_update_hook == nullptr)
    report_error("This target does not know how to read its overlay state.");
  // A null section asks for the whole table instead of one section.
  overlay_update_hook(nullptr);
}

void overlay_prefix(char *, int) {
  puts_paged("\"overlay\" must be followed by the name of an overlay command.\n");
  print_command_list_help(overlay_list, "overlay ", all_commands, brix_stdout);
}

}  // namespace

// An overlay has a load address that is set and differs from its run address. Because the mode is
// tested here, the range checks and translations below do nothing while overlays are off.
int is_overlay_section(asection *section) {
  return overlay_mode != OVERLAY_OFF && section != nullptr && section->lma != 0 &&
         section->lma != section->vma;
}

// -1 makes the next automatic query ask the target. Ordinary sections keep their flag.
void overlay_invalidate_all() {
  for_each_section([](objfile_section *s) {
    if (is_overlay_section(s->section))
      s->mapped = -1;
  });
}

int overlay_is_mapped(objfile_section *section) {
  if (section == nullptr || !is_overlay_section(section->section))
    return 0;
  // Flags are refreshed only on demand: a stale cache marks every overlay unknown at once, but the
  // target is asked only about a section that is queried. In manual mode the flag is taken as it
  // stands.
  if (overlay_mode == OVERLAY_AUTO && overlay_update_hook != nullptr) {
    if (overlay_cache_stale) {
      overlay_invalidate_all();
      overlay_cache_stale = 0;
    }
    if (section->mapped == -1)
      overlay_update_hook(section);
  }
  // Only 1 counts, so a section that is still unknown after the update is reported as not mapped.
  return overlay_mode != OVERLAY_OFF && section->mapped == 1;
}

// The flag lives in objfile_section, so the entry that wraps this asection has to be found first.
// A section that is in no table is reported as not mapped.
int overlay_section_mapped(asection *section) {
  if (overlay_mode == OVERLAY_OFF || !is_overlay_section(section))
    return 0;
  int answer = 0;
  bool found = false;
  for_each_section([&](objfile_section *s) {
    if (!found && s->section == section) {
      found = true;
      answer = overlay_is_mapped(s);
    }
  });
  return answer;
}

int pc_in_overlay_load_range(jorb_vma pc, asection *section) {
  return is_overlay_section(section) && section->lma <= pc &&
         pc < section->lma + jorb_section_size(section);
}

int pc_in_overlay_run_range(jorb_vma pc, asection *section) {
  return is_overlay_section(section) && section->vma <= pc &&
         pc < section->vma + jorb_section_size(section);
}

// Compares run ranges as half-open intervals, so sections that merely touch do not overlap.
int overlay_sections_overlap(asection *a, asection *b) {
  return a->vma < b->vma + jorb_section_size(b) && b->vma < a->vma + jorb_section_size(a);
}

// With vma 0x1000 and lma 0x8000, pc 0x1010 becomes 0x8010. A pc outside the run range comes back
// unchanged, so an address that is already a load address is not shifted again.
jorb_vma overlay_to_load_address(jorb_vma pc, asection *section) {
  if (pc_in_overlay_run_range(pc, section))
    return pc + section->lma - section->vma;
  return pc;
}

jorb_vma overlay_to_run_address(jorb_vma pc, asection *section) {
  if (pc_in_overlay_load_range(pc, section))
    return pc + section->vma - section->lma;
  return pc;
}

// While an overlay is not mapped, its run address may hold another section's bytes, so the symbol
// is placed at its load address instead.
jorb_vma overlay_symbol_address(jorb_vma pc, asection *section) {
  if (overlay_mode != OVERLAY_OFF && is_overlay_section(section) && !overlay_section_mapped(section))
    return overlay_to_load_address(pc, section);
  return pc;
}

// A mapped section whose run range holds pc wins at once. Failing that, the last candidate seen is
// returned, either an unmapped overlay with pc in its run range or one with pc in its load range.
// Null means that no overlay covers pc.
asection *overlay_section_at_pc(jorb_vma pc) {
  if (overlay_mode == OVERLAY_OFF)
    return nullptr;
  asection *best = nullptr;
  for (objfile *file = objfile_list; file != nullptr; file = file->next)
    for (objfile_section *s = file->section_table; s < file->section_table_end; s++) {
      if (!is_overlay_section(s->section))
        continue;
      if (pc_in_overlay_run_range(pc, s->section)) {
        if (overlay_is_mapped(s))
          return s->section;
        best = s->section;
      } else if (pc_in_overlay_load_range(pc, s->section)) {
        best = s->section;
      }
    }
  return best;
}

// Stricter than overlay_section_at_pc: load addresses and unmapped overlays give null.
asection *mapped_overlay_section_at_pc(jorb_vma pc) {
  if (overlay_mode == OVERLAY_OFF)
    return nullptr;
  for (objfile *file = objfile_list; file != nullptr; file = file->next)
    for (objfile_section *s = file->section_table; s < file->section_table_end; s++)
      if (pc_in_overlay_run_range(pc, s->section) && overlay_is_mapped(s))
        return s->section;
  return nullptr;
}

// Given a section and a valid cache, tries to reread just that section's entry, which saves many
// target reads. If the table has moved, the entry is not found or it no longer matches, it falls
// back to reading everything. A null section goes straight to the full read.
void simple_overlay_update(objfile_section *section) {
  if (section != nullptr && cache_valid) {
    msymbol *table_symbol = msymbol_lookup_by_name("_ovly_table", nullptr, nullptr);
    if (table_symbol != nullptr && table_symbol->ginfo.value.address == cache_address)
      for (std::size_t i = 0; i < cache.size(); i++)
        if (entry_matches(cache[i], section->section)) {
          read_entry(int(i));
          // Checked again because the target may have rewritten the entry since it was cached; its
          // mapped word would then belong to another overlay.
          if (entry_matches(cache[i], section->section)) {
            section->mapped = int(cache[i].mapped);
            return;
          }
          break;
        }
  }
  read_whole_table();
  for_each_section([](objfile_section *s) {
    if (!is_overlay_section(s->section))
      return;
    // An overlay with no entry in the table keeps the flag it had.
    for (const overlay_entry &e : cache)
      if (entry_matches(e, s->section)) {
        s->mapped = int(e.mapped);
        break;
      }
  });
}

// The subcommands are registered on overlay_list, the same list that overlay_prefix prints when
// "overlay" is given without one.
void overlay_register_commands() {
  register_prefix_command("overlay", class_support, overlay_prefix, "Commands for debugging overlays.",
                          &overlay_list, "overlay ", 0, &top_list);
  register_top_alias("ovly", "overlay", class_support, 1);
  register_top_alias("ov", "overlay", class_support, 1);
  register_command("map-overlay", class_support, map_overlay,
                   "Assert that an overlay section is mapped.", &overlay_list);
  register_command("unmap-overlay", class_support, unmap_overlay,
                   "Assert that an overlay section is unmapped.", &overlay_list);
  register_command("list-overlays", class_support, list_overlays, "List mappings of overlay sections.",
                   &overlay_list);
  register_command("manual", class_support,
                   [](char *, int) { set_mode(OVERLAY_MANUAL, "Overlay debugging enabled."); },
                   "Enable overlay debugging.", &overlay_list);
  register_command("off", class_support,
                   [](char *, int) { set_mode(OVERLAY_OFF, "Overlay debugging disabled."); },
                   "Disable overlay debugging.", &overlay_list);
  register_command("auto", class_support,
                   [](char *, int) { set_mode(OVERLAY_AUTO, "Automatic overlay debugging enabled."); },
                   "Enable automatic overlay debugging.", &overlay_list);
  register_command("load-target", class_support, load_target,
                   "Read the overlay mapping state from the target.", &overlay_list);
}
