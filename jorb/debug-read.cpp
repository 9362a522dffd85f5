// Support shared by the readers of debugging data.
#include "jorb/debug-read.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <queue>

jorb_boolean _jorb_section_size_plausible(jorb *ajorb, asection *section) {
  if ((section->flags & SEC_HAS_CONTENTS) == 0) return true;
  if ((section->flags & SEC_IN_MEMORY) != 0 && section->contents != nullptr) return true;
  // Only the generic operation reads straight from the file at `filepos`;
  // other formats keep their contents their own way, but none of the formats
  // debugging data comes in holds more bytes of contents than the file has.
  if (ajorb->xvec->_jorb_get_section_contents != _jorb_generic_get_section_contents) {
    long file_size = jorb_get_size(ajorb);
    if (file_size <= 0 || section->_raw_size <= static_cast<jorb_size_type>(file_size)) return true;
    // Tektronix hex names address ranges and leaves out blocks of zeros, so
    // a small file may rightly hold a large section; only a range past what
    // such a file is ever used for is taken for damage.
    constexpr jorb_size_type sparse_limit = jorb_size_type{1} << 28;
    if (ajorb->xvec->flavour == jorb_target_tekhex_flavour && section->_raw_size <= sparse_limit) return true;
    jorb_set_error(jorb_error_file_truncated);
    return false;
  }
  return _jorb_region_in_file(ajorb, section->filepos, section->_raw_size);
}

jorb_byte *_jorb_read_section_whole(jorb *ajorb, asection *section) {
  jorb_size_type size = section->_raw_size;
  if (!_jorb_section_size_plausible(ajorb, section)) return nullptr;
  auto *buffer = static_cast<jorb_byte *>(jorb_alloc(ajorb, size == 0 ? 1 : size));
  if (buffer == nullptr) return nullptr;
  if (!jorb_get_section_contents(ajorb, section, buffer, 0, size)) {
    jorb_release(ajorb, buffer);
    return nullptr;
  }
  return buffer;
}

asymbol **_jorb_debug_symbol_table(jorb *ajorb) {
  long bound = jorb_get_symtab_upper_bound(ajorb);
  if (bound < 0) return nullptr;
  auto bytes = static_cast<jorb_size_type>(bound) + sizeof(asymbol *);
  auto **table = static_cast<asymbol **>(jorb_alloc(ajorb, bytes));
  if (table == nullptr) return nullptr;
  long count = jorb_canonicalize_symtab(ajorb, table);
  if (count < 0) return nullptr;
  table[count] = nullptr;
  return table;
}

bool _jorb_absolute_source_path(const char *name) {
  if (name == nullptr || name[0] == '\0') return false;
  if (name[0] == '/' || name[0] == '\\') return true;
  return std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':';
}

bool _jorb_build_range_index(jorb *ajorb, const std::vector<jorb_range_entry> &list,
                             jorb_range_index &out) {
  struct event {
    jorb_vma at;
    std::size_t rank;  // position in the list
    bool start;
  };
  std::vector<event> events;
  for (std::size_t i = 0; i < list.size(); i++) {
    if (list[i].low >= list[i].high) continue;
    events.push_back({list[i].low, i, true});
    events.push_back({list[i].high, i, false});
  }
  std::sort(events.begin(), events.end(), [](const event &a, const event &b) { return a.at < b.at; });

  // One sweep over the ends, with the ranges holding the current address in
  // a heap by rank; ranges that ended leave the heap when they reach its top.
  std::vector<jorb_range_entry> segments;
  std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<std::size_t>> active;
  std::vector<bool> ended(list.size(), false);
  for (std::size_t e = 0; e < events.size();) {
    jorb_vma at = events[e].at;
    for (; e < events.size() && events[e].at == at; e++) {
      if (events[e].start)
        active.push(events[e].rank);
      else
        ended[events[e].rank] = true;
    }
    while (!active.empty() && ended[active.top()]) active.pop();
    if (active.empty() || e == events.size()) continue;
    const void *winner = list[active.top()].payload;
    jorb_vma next = events[e].at;
    if (!segments.empty() && segments.back().payload == winner && segments.back().high == at)
      segments.back().high = next;
    else
      segments.push_back({at, next, winner});
  }

  out.count = segments.size();
  out.segments = nullptr;
  if (segments.empty()) return true;
  out.segments = static_cast<jorb_range_entry *>(jorb_alloc(ajorb, sizeof(jorb_range_entry) * segments.size()));
  if (out.segments == nullptr) return false;
  std::copy(segments.begin(), segments.end(), out.segments);
  return true;
}

const void *jorb_range_index::lookup(jorb_vma addr) const {
  const jorb_range_entry *end = segments + count;
  const jorb_range_entry *seg =
      std::upper_bound(static_cast<const jorb_range_entry *>(segments), end, addr,
                       [](jorb_vma a, const jorb_range_entry &s) { return a < s.low; });
  if (seg == segments) return nullptr;
  --seg;
  return addr < seg->high ? seg->payload : nullptr;
}

namespace jorb_io {

namespace {

bool leb128(Reader &r, std::uint32_t &out, bool sign) {
  std::uint32_t result = 0;
  unsigned int shift = 0;
  std::uint8_t byte;
  do {
    if (!r.u8(byte)) {
      out = result;
      return false;
    }
    if (shift < 32) result |= static_cast<std::uint32_t>(byte & 0x7f) << shift;
    shift += 7;
  } while (byte & 0x80);
  if (sign && shift < 32 && (byte & 0x40)) result |= ~static_cast<std::uint32_t>(0) << shift;
  out = result;
  return true;
}

}  // namespace

bool uleb32(Reader &r, std::uint32_t &out) { return leb128(r, out, false); }

bool sleb32(Reader &r, std::int32_t &out) {
  std::uint32_t u;
  bool ok = leb128(r, u, true);
  out = static_cast<std::int32_t>(u);
  return ok;
}

}  // namespace jorb_io
