// The breakpoint chain's links, kept beside an index of its records in
// chain order and by address: appending a record, taking one off and
// finding those at one address do not walk the chain, so that setting
// many breakpoints (rbreak) does not grow with the square of their number.
// Every change of the chain and of a record's address goes through here.
#include <climits>
#include <map>
#include <utility>
#include <vector>

#include "brix/infrun/infrun.h"

namespace {

// Each record's chain_key sorts as the chain.
std::map<long, breakpoint_entry *> by_order;
std::map<std::pair<jorb_vma, long>, breakpoint_entry *> by_address;

void index_record(breakpoint_entry *b) {
  by_order[b->chain_key] = b;
  by_address[{b->location_pc, b->chain_key}] = b;
}

}  // namespace

void breakpoint_chain_append(breakpoint_entry *b) {
  if (by_order.empty()) {
    b->chain_key = 0;
    breakpoint_chain = b;
  } else {
    breakpoint_entry *last = by_order.rbegin()->second;
    b->chain_key = last->chain_key + 1;
    last->chain_next = b;
  }
  b->chain_next = nullptr;
  index_record(b);
}

void breakpoint_chain_push_front(breakpoint_entry *b) {
  b->chain_key = by_order.empty() ? 0 : by_order.begin()->first - 1;
  b->chain_next = breakpoint_chain;
  breakpoint_chain = b;
  index_record(b);
}

void breakpoint_chain_unlink(breakpoint_entry *b) {
  auto at = by_order.find(b->chain_key);
  if (at == by_order.end() || at->second != b)
    return;
  if (breakpoint_chain == b)
    breakpoint_chain = b->chain_next;
  else if (at != by_order.begin())
    std::prev(at)->second->chain_next = b->chain_next;
  by_order.erase(at);
  by_address.erase({b->location_pc, b->chain_key});
}

void breakpoint_chain_reset() {
  by_order.clear();
  by_address.clear();
  breakpoint_chain = nullptr;
}

void breakpoint_location_set(breakpoint_entry *b, jorb_vma address) {
  if (b->location_pc == address)
    return;
  auto at = by_address.find({b->location_pc, b->chain_key});
  bool chained = at != by_address.end() && at->second == b;
  if (chained)
    by_address.erase(at);
  b->location_pc = address;
  if (chained)
    by_address[{address, b->chain_key}] = b;
}

void breakpoints_at_address(jorb_vma address, std::vector<breakpoint_entry *> &found) {
  found.clear();
  for (auto at = by_address.lower_bound({address, LONG_MIN});
       at != by_address.end() && at->first.first == address; ++at)
    found.push_back(at->second);
}
