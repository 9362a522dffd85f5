// The target data cache: 64 lines of 32 bytes, written back at the end of
// each cached write.  Lines are replaced first in, first out: lookups do
// not reorder the in-use list.
#include <cstdio>
#include <string>

#include "brix/cli/command-table.h"
#include "brix/cli/settings.h"
#include "brix/infrun/infrun.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/remote/memattr.h"
#include "brix/values/language.h"

struct dcache_record {
  dcache_line *free_first;
  dcache_line *free_last;
  dcache_line *used_first;
  dcache_line *used_last;
  dcache_line *lines;
};

int remote_dcache;

namespace {

enum : jorb_byte { BYTE_INVALID = 0, BYTE_DIRTY = 1, BYTE_VALID = 2 };

constexpr jorb_vma LINE_MASK = DCACHE_LINE_SIZE - 1;

dcache_record *last_cache;

dcache_line *find_line(dcache_record *cache, jorb_vma address) {
  jorb_vma base = address & ~LINE_MASK;
  for (dcache_line *line = cache->used_first; line != nullptr; line = line->next)
    if (line->addr == base) {
      line->found_count++;
      return line;
    }
  return nullptr;
}

// How many of the LEFT bytes from ADDRESS lie in REGION.
int part_in_region(const memory_region *region, jorb_vma address, int left) {
  if (region->hi == 0 || jorb_vma(address + jorb_vma(left)) <= region->hi ||
      region->hi <= address)
    return left;
  return int(region->hi - address);
}

// Moves LENGTH bytes with the plain target transfer until done; false when
// a step moves nothing.
bool transfer_all(jorb_vma address, jorb_byte *bytes, int length, int write, mem_attrib *attrib) {
  while (length > 0) {
    int moved = target_memory_transfer_once(address, bytes, length, write, attrib);
    if (moved <= 0)
      return false;
    address += jorb_vma(moved);
    bytes += moved;
    length -= moved;
  }
  return true;
}

// Writes the dirty runs of LINE that lie in cached, writable regions.
bool flush_line(dcache_line *line) {
  if (!line->has_dirty)
    return true;
  int index = 0;
  while (index < DCACHE_LINE_SIZE) {
    jorb_vma address = line->addr + jorb_vma(index);
    memory_region *region = mem_region_at(address);
    int part = part_in_region(region, address, DCACHE_LINE_SIZE - index);
    int end = index + part;
    if (region->attrib.cache && region->attrib.mode != 1) {
      mem_attrib attrib = region->attrib;
      while (index < end) {
        if (line->state[index] != BYTE_DIRTY) {
          index++;
          continue;
        }
        int run = index;
        while (run < end && line->state[run] == BYTE_DIRTY)
          run++;
        if (!transfer_all(line->addr + jorb_vma(index), line->data + index, run - index, 1,
                          &attrib))
          return false;
        for (; index < run; index++)
          line->state[index] = BYTE_VALID;
      }
    }
    index = end;
  }
  line->has_dirty = 0;
  return true;
}

bool fill_line(dcache_line *line) {
  if (line->has_dirty && !flush_line(line))
    return false;
  int index = 0;
  while (index < DCACHE_LINE_SIZE) {
    jorb_vma address = line->addr + jorb_vma(index);
    memory_region *region = mem_region_at(address);
    int part = part_in_region(region, address, DCACHE_LINE_SIZE - index);
    if (region->attrib.cache && region->attrib.mode != 2) {
      mem_attrib attrib = region->attrib;
      if (!transfer_all(address, line->data + index, part, 0, &attrib))
        return false;
    }
    index += part;
  }
  for (jorb_byte &state : line->state)
    state = BYTE_VALID;
  line->has_dirty = 0;
  return true;
}

dcache_line *take_line(dcache_record *cache, jorb_vma address) {
  dcache_line *line = cache->free_first;
  if (line != nullptr) {
    cache->free_first = line->next;
    if (cache->free_first == nullptr)
      cache->free_last = nullptr;
  } else {
    line = cache->used_first;
    if (!flush_line(line))
      return nullptr;
    cache->used_first = line->next;
    if (cache->used_first == nullptr)
      cache->used_last = nullptr;
  }
  for (jorb_byte &state : line->state)
    state = BYTE_INVALID;
  line->addr = address & ~LINE_MASK;
  line->found_count = 0;
  line->has_dirty = 0;
  line->next = nullptr;
  if (cache->used_last != nullptr)
    cache->used_last->next = line;
  else
    cache->used_first = line;
  cache->used_last = line;
  return line;
}

bool read_byte(dcache_record *cache, jorb_vma address, jorb_byte *out) {
  dcache_line *line = find_line(cache, address);
  if (line == nullptr && (line = take_line(cache, address)) == nullptr)
    return false;
  int index = int(address & LINE_MASK);
  if (line->state[index] == BYTE_INVALID && !fill_line(line))
    return false;
  *out = line->data[index];
  return true;
}

bool write_byte(dcache_record *cache, jorb_vma address, jorb_byte byte) {
  dcache_line *line = find_line(cache, address);
  if (line == nullptr && (line = take_line(cache, address)) == nullptr)
    return false;
  int index = int(address & LINE_MASK);
  line->data[index] = byte;
  line->state[index] = BYTE_DIRTY;
  line->has_dirty = 1;
  return true;
}

bool flush_all(dcache_record *cache) {
  for (dcache_line *line = cache->used_first; line != nullptr; line = line->next)
    if (!flush_line(line))
      return false;
  return true;
}

void drop_dirty(dcache_record *cache) {
  for (dcache_line *line = cache->used_first; line != nullptr; line = line->next) {
    if (!line->has_dirty)
      continue;
    for (jorb_byte &state : line->state)
      if (state == BYTE_DIRTY)
        state = BYTE_INVALID;
    line->has_dirty = 0;
  }
}

void dcache_show(char *, int) {
  print_paged(_("Dcache line width %d, depth %d\n"), DCACHE_LINE_SIZE, DCACHE_DEPTH);
  if (last_cache == nullptr)
    return;
  print_paged(_("Cache state:\n"));
  for (dcache_line *line = last_cache->used_first; line != nullptr; line = line->next) {
    print_paged(_("Line at %s, referenced %d times\n"),
                local_hex_string_custom(line->addr, "08l"), line->found_count);
    char text[DCACHE_LINE_SIZE * 3 + 2];
    int at = 0;
    for (jorb_byte byte : line->data)
      at += std::snprintf(text + at, sizeof text - std::size_t(at), "%02x", byte);
    print_paged("%s\n", text);
    at = 0;
    for (jorb_byte state : line->state)
      at += std::snprintf(text + at, sizeof text - std::size_t(at), "%2x", state);
    print_paged("%s\n", text);
  }
}

}  // namespace

dcache_record *dcache_new() {
  auto *cache = new dcache_record{};
  cache->lines = new dcache_line[DCACHE_DEPTH];
  dcache_clear(cache);
  last_cache = cache;
  return cache;
}

void dcache_clear(dcache_record *cache) {
  if (cache == nullptr)
    return;
  cache->used_first = cache->used_last = nullptr;
  for (int i = 0; i < DCACHE_DEPTH; i++)
    cache->lines[i].next = i + 1 < DCACHE_DEPTH ? &cache->lines[i + 1] : nullptr;
  cache->free_first = &cache->lines[0];
  cache->free_last = &cache->lines[DCACHE_DEPTH - 1];
}

int dcache_transfer(dcache_record *cache, jorb_vma address, jorb_byte *buffer, int length,
                    int write) {
  for (int i = 0; i < length; i++) {
    jorb_vma at = address + jorb_vma(i);
    if (!(write ? write_byte(cache, at, buffer[i]) : read_byte(cache, at, &buffer[i])))
      return 0;
  }
  // A write that did not reach the target is a failed write: the caller
  // reports it, and the cache forgets the bytes instead of showing them to
  // later reads or retrying them on every later write.
  if (write && !flush_all(cache)) {
    drop_dirty(cache);
    return 0;
  }
  return length;
}

void dcache_release(dcache_record *cache) {
  if (cache == nullptr)
    return;
  if (cache == last_cache)
    last_cache = nullptr;
  delete[] cache->lines;
  delete cache;
}

void target_data_cache_clear() { dcache_clear(last_cache); }

void dcache_register_commands() {
  register_info_command("dcache", dcache_show, "Print information on the dcache performance.");
  static const std::string tail =
      " cache use for remote targets.\nWhen on, use data caching for remote targets.  For many "
      "remote targets\nthis option can offer better throughput for reading target "
      "memory.\nUnfortunately, brix does not currently know anything about volatile\nregisters "
      "and thus data caching will produce incorrect results with\nvolatile registers are in "
      "use.  By default, this option is off.";
  static const std::string set_doc = "Set" + tail, show_doc = "Show" + tail;
  register_boolean_setting("remotecache", class_support, &remote_dcache, set_doc.c_str(),
                           show_doc.c_str(), nullptr, nullptr, &set_list, &show_list);
}
