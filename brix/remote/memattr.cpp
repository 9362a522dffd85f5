// Memory regions: the "mem" commands and the lookup that every target
// memory transfer makes.  Addresses outside every enabled region get a
// default region spanning the gap between the regions around them.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "brix/arch/arch.h"
#include "brix/cli/command-table.h"
#include "brix/command-loop.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/remote/memattr.h"
#include "brix/reporting.h"
#include "brix/values/expression.h"
#include "brix/values/language.h"

namespace {

// Keeps the user's memory regions in a linked list and answers which attributes apply at an
// address. The mem command parses its words into a mem_attrib and hands the bounds to
// mem_region_add, which refuses empty and overlapping ranges, so at most one region holds an
// address. Enabling, disabling and deleting share one walk over region numbers and clear the data
// cache before they touch the list. A lookup outside the enabled regions fills one shared default
// region, which the next such lookup overwrites.
memory_region *region_list;  // newest first
int region_count;            // last number given; never goes back
memory_region default_region;

// Everything is checked before mem_region_add is called, so a bad word leaves the list unchanged.
// The attributes start as read-write, no given width and no caching. Words are applied from left
// to right and a later one wins: "ro rw" ends as read-write.
void mem_define_command(char *arguments, int) {
  if (arguments == nullptr || *arguments == '\0')
    report_error(_("Argument required (%s)."), "No mem");
  std::vector<std::string> words = split_words(arguments);
  if (words.empty())
    report_error(_("no lo address"));
  // Both bounds are single words, since the line is already split at this point; an expression
  // containing spaces would be taken apart.
  jorb_vma lo = eval_text_as_address(words[0].c_str());
  if (words.size() < 2)
    report_error(_("no hi address"));
  jorb_vma hi = eval_text_as_address(words[1].c_str());
  mem_attrib attrib{};
  for (std::size_t i = 2; i < words.size(); i++) {
    const std::string &w = words[i];
    // Both bounds must be multiples of the access width: with "32", a low bound of 0x1002 is
    // refused because it leaves 2 when divided by 4. A high bound of 0, the top of memory, passes
    // for every width.
    auto aligned = [&](jorb_vma unit, const char *message) {
      if (lo % unit != 0 || hi % unit != 0)
        report_error("%s", message);
    };
    if (w == "rw") {
      attrib.mode = 0;
    } else if (w == "ro") {
      attrib.mode = 1;
    } else if (w == "wo") {
      attrib.mode = 2;
    } else if (w == "8") {
      attrib.width = 1;
    } else if (w == "16") {
      aligned(2, _("region bounds not 16 bit aligned"));
      attrib.width = 2;
    } else if (w == "32") {
      aligned(4, _("region bounds not 32 bit aligned"));
      attrib.width = 3;
    } else if (w == "64") {
      aligned(8, _("region bounds not 64 bit aligned"));
      attrib.width = 4;
    } else if (w == "cache") {
      attrib.cache = 1;
    } else if (w == "nocache") {
      attrib.cache = 0;
    } else {
      report_error(_("unknown attribute: %s"), w.c_str());
    }
  }
  mem_region_add(lo, hi, attrib);
}

void mem_show_command(char *, int) {
  if (region_list == nullptr) {
    print_paged(_("There are no memory regions defined.\n"));
    return;
  }
  // With addresses over 32 bits the columns grow to 16 digits, and the heading is padded by the
  // same eight characters.
  bool wide = current_brixarch != nullptr && brixarch_addr_bit(current_brixarch) > 32;
  const char *pad = wide ? "        " : "";
  print_paged("Num Enb Low Addr   %sHigh Addr  %sAttrs \n", pad, pad);
  const char *format = wide ? "016l" : "08l";
  for (memory_region *r = region_list; r != nullptr; r = r->next) {
    print_paged("%-3d %-3c\t", r->number, r->enabled ? 'y' : 'n');
    print_paged("%s ", local_hex_string_custom(r->lo, format));
    // A stored 0 means the end of the address space, so the value one past the highest address is
    // shown in its place.
    if (r->hi == 0)
      print_paged("%s ", wide ? "0x10000000000000000" : "0x100000000");
    else
      print_paged("%s ", local_hex_string_custom(r->hi, format));
    // Both tables are indexed directly by the attribute codes, so they must keep the order of
    // mem_attrib: modes 0 to 2 and widths 0 to 4, where width 0 prints nothing.
    static const char *const modes[] = {"rw ", "ro ", "wo "};
    static const char *const widths[] = {"", "8 ", "16 ", "32 ", "64 "};
    print_paged("%s%s%s\n", modes[r->attrib.mode], widths[r->attrib.width],
                r->attrib.cache ? "cache " : "nocache ");
  }
  std::fflush(stdout);
}

// Calls FN with each region number of ARGUMENTS, or with every region when
// there are none.
template <typename Fn>
void for_each_numbered(const char *arguments, Fn fn) {
  if (arguments == nullptr || *arguments == '\0') {
    for (memory_region *r = region_list; r != nullptr;) {
      // FN may delete the region it is given, as unlink_region does, so the link is read before
      // the call.
      memory_region *next = r->next;
      fn(r);
      r = next;
    }
    return;
  }
  for (const std::string &word : split_words(arguments)) {
    // Words are handled one at a time: for "1 x" region 1 has already been changed when the error
    // for x is raised. A minus sign is not a digit, so negative numbers stop here too.
    for (char c : word)
      if (!std::isdigit(static_cast<unsigned char>(c)))
        report_error(_("Arguments must be memory region numbers."));
    long number = std::strtol(word.c_str(), nullptr, 10);
    memory_region *r = region_list;
    while (r != nullptr && r->number != number)
      r = r->next;
    // An unknown number only prints a message, and the words after it are still handled.
    if (r == nullptr)
      print_paged(_("No memory region number %d.\n"), int(number));
    else
      fn(r);
  }
}

void enable_mem_command(char *arguments, int) {
  // Lines now in the cache were made under the old region settings, so they are cleared before a
  // region changes.
  target_data_cache_clear();
  for_each_numbered(arguments, [](memory_region *r) { r->enabled = 1; });
}

void disable_mem_command(char *arguments, int) {
  target_data_cache_clear();
  for_each_numbered(arguments, [](memory_region *r) { r->enabled = 0; });
}

// Walks the links themselves, not the nodes, so removing the first region needs no case of its
// own. The region is freed here; a pointer that is not in the list changes nothing.
void unlink_region(memory_region *victim) {
  for (memory_region **link = &region_list; *link != nullptr; link = &(*link)->next)
    if (*link == victim) {
      *link = victim->next;
      delete victim;
      return;
    }
}

void delete_mem_command(char *arguments, int) {
  target_data_cache_clear();
  if (arguments == nullptr || *arguments == '\0') {
    // Only the form without numbers asks first. The numbering is not restarted, so a region
    // defined afterwards does not reuse the number of a deleted one.
    if (ask_yes_no(_("Delete all memory regions? ")))
      mem_region_clear_all();
  } else {
    for_each_numbered(arguments, unlink_region);
  }
  suppress_command_repeat();
}

// The low bound belongs to the region and the high bound does not: 0x1000 to 0x2000 holds 0x1FFF
// but not 0x2000. With a high bound of 0 only the low bound is tested.
bool contains(const memory_region *r, jorb_vma address) {
  return r->lo <= address && (address < r->hi || r->hi == 0);
}

}  // namespace

// The list is in order of creation, not of address, so the whole of it is searched while the gap
// is narrowed from both sides. With regions 0x1000 to 0x2000 and 0x8000 to 0x9000, address 0x3000
// yields a default region from 0x2000 to 0x8000.
memory_region *mem_region_at(jorb_vma address) {
  jorb_vma gap_lo = 0, gap_hi = jorb_vma(0xFFFFFFFFu);
  for (memory_region *r = region_list; r != nullptr; r = r->next) {
    // A disabled region neither matches nor bounds the gap, so the default region may run right
    // across it.
    if (!r->enabled)
      continue;
    if (contains(r, address))
      return r;
    if (r->hi != 0 && r->hi <= address && r->hi > gap_lo)
      gap_lo = r->hi;
    if (r->lo >= address && r->lo < gap_hi)
      gap_hi = r->lo;
  }
  // Built afresh on each miss, so nothing that a caller wrote into it earlier survives. Zeroed
  // attributes mean read-write, unspecified width and no caching.
  default_region = memory_region{};
  default_region.lo = gap_lo;
  default_region.hi = gap_hi;
  return &default_region;
}

memory_region *mem_region_add(jorb_vma lo, jorb_vma hi, const mem_attrib &attrib) {
  // A high bound of 0 is let through whatever the low bound; 0 and 0 together cover all of memory.
  if (lo >= hi && hi != 0) {
    print_paged(_("invalid memory region: low >= high\n"));
    return nullptr;
  }
  // Disabled regions are compared as well, so enabling one later cannot produce an overlap.
  // Neighbours may touch: after 0x1000 to 0x2000, a region starting at 0x2000 is accepted.
  for (memory_region *r = region_list; r != nullptr; r = r->next) {
    // A high bound of 0 is the top of memory, never below another bound.
    bool overlaps = (r->hi == 0 || lo < r->hi) && (hi == 0 || r->lo < hi);
    if (overlaps) {
      print_paged(_("overlapping memory region\n"));
      return nullptr;
    }
  }
  // The number is raised only here, so refused ranges use none up, and the first region gets 1.
  // The list owns the new region until it is unlinked or the list is cleared.
  auto *r = new memory_region{region_list, lo, hi, ++region_count, 1, attrib};
  region_list = r;
  return r;
}

void mem_region_clear_all(bool restart_numbers) {
  if (restart_numbers)
    region_count = 0;
  while (region_list != nullptr) {
    // The link has to be read before the node that holds it is freed.
    memory_region *next = region_list->next;
    delete region_list;
    region_list = next;
  }
}

// Puts the same word in five places: on its own, where it defines a region, and under enable,
// disable, delete and info.
void mem_register_commands() {
  register_top_command(
      "mem", class_data, mem_define_command,
      _("Define attributes for memory region.\nUsage: mem <lo addr> <hi addr> [<mode> <width> "
        "<cache>], \nwhere <mode>  may be rw (read/write), ro (read-only) or wo (write-only), "
        "\n      <width> may be 8, 16, 32, or 64, and \n      <cache> may be cache or nocache"));
  register_command("mem", class_data, enable_mem_command,
                   _("Enable memory region.\nArguments are the code numbers of the memory regions "
                     "to enable.\nUsage: enable mem <code number>\nDo \"info mem\" to see current "
                     "list of code numbers."),
                   &enable_list);
  register_command("mem", class_data, disable_mem_command,
                   _("Disable memory region.\nArguments are the code numbers of the memory "
                     "regions to disable.\nUsage: disable mem <code number>\nDo \"info mem\" to "
                     "see current list of code numbers."),
                   &disable_list);
  register_command("mem", class_data, delete_mem_command,
                   _("Delete memory region.\nArguments are the code numbers of the memory regions "
                     "to delete.\nUsage: delete mem <code number>\nDo \"info mem\" to see current "
                     "list of code numbers."),
                   &delete_list);
  register_info_command("mem", mem_show_command, _("Memory region attributes"));
}
