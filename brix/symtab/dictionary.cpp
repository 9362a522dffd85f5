// Dictionaries: the symbols of one block, hashed or linear, fixed (built
// once on an obstack from the builder's pending lists) or expandable (on
// the heap, one symbol at a time), behind one table of operations.
#include <cstring>

#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/symtab/symtab.h"

namespace {

// Stores the symbols of a block in one of four layouts behind a table of functions chosen when the
// dictionary is made. The public calls at the end mostly dispatch through that table, and an
// iterator remembers its dictionary so that advancing finds the same table again. Hashed layouts
// link symbols through their own dict_next field, so a symbol can be in only one hashed dictionary
// at a time; linear ones keep an array in order of addition. Fixed layouts live on the caller's
// obstack and refuse insertion, while expandable ones own heap memory that dict_release frees.
enum dict_kind_number { DICT_HASHED, DICT_HASHED_EXPANDABLE, DICT_LINEAR, DICT_LINEAR_EXPANDABLE };

// A walk must stay with the pair that began it: first with next_symbol, or first_match with
// next_match. The starting call fills in the iterator that the other relies on.
struct dict_ops {
  int kind;
  void (*free)(dictionary *d);
  void (*insert)(dictionary *d, symbol *sym);
  symbol *(*first)(const dictionary *d, dict_iterator *it);
  symbol *(*next_symbol)(dict_iterator *it);
  symbol *(*first_match)(const dictionary *d, const char *name, dict_iterator *it);
  symbol *(*next_match)(const char *name, dict_iterator *it);
  int (*size)(const dictionary *d);
};

}  // namespace

// Members that a layout does not use stay zero, since each constructor starts from cleared memory.
struct dictionary {
  const dict_ops *kind_ops;
  int chain_count;    // hashed kinds
  symbol **chains;    // hashed kinds
  int symbol_count;   // all but fixed hashed
  symbol **symbol_array;  // linear kinds
  int capacity;           // linear expandable
};

namespace {

const char *search_name(const symbol *sym) { return symbol_display_name(&sym->ginfo); }

// The comparison returns 0 for equal names, in the manner of strcmp.
bool matches(const symbol *sym, const char *name) {
  return names_equal_ignoring_spaces(search_name(sym), name) == 0;
}

// The hash must agree with matches(): names that compare equal have to fall in the same chain, or
// hashed_first_match would search the wrong one. The chain count must not be zero.
int chain_of(const char *name, int chain_count) {
  return int(msym_hash_no_spaces(name) % unsigned(chain_count));
}

void insert_hashed(dictionary *d, symbol *sym) {
  int chain = chain_of(search_name(sym), d->chain_count);
  sym->dict_next = d->chains[chain];
  d->chains[chain] = sym;
}

[[noreturn]] void insert_fixed(dictionary *, symbol *) {
  report_internal_error(__FILE_NAME__, __LINE__, "dict_add_symbol: non-expandable dictionary");
}

void free_nothing(dictionary *) {}

// The position is the index of the chain being walked, -1 before the first. When the current chain
// is used up, empty chains are skipped; at the end the position becomes chain_count, so further
// calls keep returning null.
symbol *hashed_next(dict_iterator *it) {
  const dictionary *d = it->source;
  if (it->current != nullptr && it->current->dict_next != nullptr)
    return it->current = it->current->dict_next;
  for (int i = it->position + 1; i < d->chain_count; i++)
    if (d->chains[i] != nullptr) {
      it->position = i;
      return it->current = d->chains[i];
    }
  it->position = d->chain_count;
  return it->current = nullptr;
}

symbol *hashed_first(const dictionary *d, dict_iterator *it) {
  it->source = d;
  it->position = -1;
  it->current = nullptr;
  return hashed_next(it);
}

symbol *hashed_match_from(symbol *sym, const char *name, dict_iterator *it) {
  for (; sym != nullptr; sym = sym->dict_next)
    if (matches(sym, name))
      break;
  return it->current = sym;
}

// The position stays at -1 because matching does not leave its one chain. Going on with
// hashed_next from here would start over at chain 0.
symbol *hashed_first_match(const dictionary *d, const char *name, dict_iterator *it) {
  it->source = d;
  it->position = -1;
  return hashed_match_from(d->chains[chain_of(name, d->chain_count)], name, it);
}

symbol *hashed_next_match(const char *name, dict_iterator *it) {
  return hashed_match_from(it->current != nullptr ? it->current->dict_next : nullptr, name, it);
}

symbol *linear_next(dict_iterator *it) {
  const dictionary *d = it->source;
  if (++it->position < d->symbol_count)
    return it->current = d->symbol_array[it->position];
  it->position = d->symbol_count;
  return it->current = nullptr;
}

symbol *linear_first(const dictionary *d, dict_iterator *it) {
  it->source = d;
  it->position = -1;
  it->current = nullptr;
  return linear_next(it);
}

// Resumes after the last position, so matches come out in the order of the array and several
// symbols of one name can be visited in turn.
symbol *linear_next_match(const char *name, dict_iterator *it) {
  const dictionary *d = it->source;
  for (int i = it->position + 1; i < d->symbol_count; i++)
    if (matches(d->symbol_array[i], name)) {
      it->position = i;
      return it->current = d->symbol_array[i];
    }
  it->position = d->symbol_count;
  return it->current = nullptr;
}

symbol *linear_first_match(const dictionary *d, const char *name, dict_iterator *it) {
  it->source = d;
  it->position = -1;
  return linear_next_match(name, it);
}

void hashed_expandable_free(dictionary *d) {
  checked_free(d->chains);
  checked_free(d);
}

void hashed_expandable_insert(dictionary *d, symbol *sym) {
  d->symbol_count++;
  // Keeps the average at about five symbols a chain. With the initial 10 chains the 50th insertion
  // makes 50 / 5 + 1 = 11, and the table grows to 21 chains.
  if (d->chain_count < d->symbol_count / 5 + 1) {
    int count = 2 * d->chain_count + 1;
    auto **chains = static_cast<symbol **>(checked_calloc(std::size_t(count), sizeof(symbol *)));
    for (int i = 0; i < d->chain_count; i++)
      for (symbol *s = d->chains[i]; s != nullptr;) {
        // Saved first, because pushing the symbol on its new chain overwrites dict_next.
        symbol *following = s->dict_next;
        int chain = chain_of(search_name(s), count);
        s->dict_next = chains[chain];
        chains[chain] = s;
        s = following;
      }
    checked_free(d->chains);
    d->chains = chains;
    d->chain_count = count;
  }
  // Must follow the growth, since the chain number depends on the new chain_count.
  insert_hashed(d, sym);
}

void linear_expandable_free(dictionary *d) {
  checked_free(d->symbol_array);
  checked_free(d);
}

void linear_expandable_insert(dictionary *d, symbol *sym) {
  d->symbol_count++;
  // The count is raised first, so the new symbol's slot is count - 1. The 11th symbol finds a
  // capacity of 10 and doubles it to 20; doubling relies on a capacity that starts above zero.
  if (d->capacity < d->symbol_count) {
    d->capacity *= 2;
    d->symbol_array = static_cast<symbol **>(
        checked_realloc(d->symbol_array, std::size_t(d->capacity) * sizeof(symbol *)));
  }
  d->symbol_array[d->symbol_count - 1] = sym;
}

// This layout keeps no symbol count, so its size function gives the number of chains.
// dict_entry_count must not be read as a number of symbols here.
const dict_ops hashed_ops = {DICT_HASHED,       free_nothing,        insert_fixed,
                             hashed_first,      hashed_next,         hashed_first_match,
                             hashed_next_match, [](const dictionary *d) { return d->chain_count; }};
const dict_ops hashed_expandable_ops = {
    DICT_HASHED_EXPANDABLE, hashed_expandable_free, hashed_expandable_insert,
    hashed_first,           hashed_next,            hashed_first_match,
    hashed_next_match,      [](const dictionary *d) { return d->symbol_count; }};
const dict_ops linear_ops = {DICT_LINEAR,       free_nothing,        insert_fixed,
                             linear_first,      linear_next,         linear_first_match,
                             linear_next_match, [](const dictionary *d) { return d->symbol_count; }};
const dict_ops linear_expandable_ops = {
    DICT_LINEAR_EXPANDABLE, linear_expandable_free, linear_expandable_insert,
    linear_first,           linear_next,            linear_first_match,
    linear_next_match,      [](const dictionary *d) { return d->symbol_count; }};

int count_pending(const pending_list *list) {
  int n = 0;
  for (; list != nullptr; list = list->next)
    n += list->symbol_count;
  return n;
}

dictionary *new_on(libtesk::obstack *obstack, const dict_ops *ops) {
  auto *d = static_cast<dictionary *>(libtesk::obstack_alloc(obstack, sizeof(dictionary)));
  std::memset(d, 0, sizeof *d);
  d->kind_ops = ops;
  return d;
}

}  // namespace

dictionary *dict_make_hashed(libtesk::obstack *obstack, const pending_list *symbols) {
  dictionary *d = new_on(obstack, &hashed_ops);
  // The added 1 keeps the count above zero even without symbols, as chain_of divides by it. Twelve
  // symbols get 12 / 5 + 1 = 3 chains.
  d->chain_count = count_pending(symbols) / 5 + 1;
  d->chains = static_cast<symbol **>(
      libtesk::obstack_alloc(obstack, std::size_t(d->chain_count) * sizeof(symbol *)));
  std::memset(d->chains, 0, std::size_t(d->chain_count) * sizeof(symbol *));
  // Newest link first and each link backwards, each pushed at the front of
  // its chain: every chain lists its symbols in the order they were added.
  for (const pending_list *link = symbols; link != nullptr; link = link->next)
    for (int i = link->symbol_count - 1; i >= 0; i--)
      insert_hashed(d, link->items[i]);
  return d;
}

dictionary *dict_make_hashed_expandable() {
  auto *d = static_cast<dictionary *>(checked_calloc(1, sizeof(dictionary)));
  d->kind_ops = &hashed_expandable_ops;
  d->chain_count = 10;
  d->chains = static_cast<symbol **>(checked_calloc(10, sizeof(symbol *)));
  return d;
}

dictionary *dict_make_linear(libtesk::obstack *obstack, const pending_list *symbols) {
  dictionary *d = new_on(obstack, &linear_ops);
  d->symbol_count = count_pending(symbols);
  d->symbol_array = static_cast<symbol **>(
      libtesk::obstack_alloc(obstack, std::size_t(d->symbol_count) * sizeof(symbol *)));
  // Filled from the back, because the list runs from the newest link to the oldest. With a newer
  // link of 2 symbols and an older one of 3, the newer go to slots 4 and 3 and the older to 2, 1
  // and 0, which restores the order of addition.
  int slot = d->symbol_count;
  for (const pending_list *link = symbols; link != nullptr; link = link->next)
    for (int i = link->symbol_count - 1; i >= 0; i--)
      d->symbol_array[--slot] = link->items[i];
  return d;
}

dictionary *dict_make_linear_expandable() {
  auto *d = static_cast<dictionary *>(checked_calloc(1, sizeof(dictionary)));
  d->kind_ops = &linear_expandable_ops;
  d->capacity = 10;
  d->symbol_array = static_cast<symbol **>(checked_calloc(10, sizeof(symbol *)));
  return d;
}

// Does nothing for the fixed kinds, whose memory goes with their obstack. For the expandable kinds
// the symbols themselves are not freed, only the chains or the array and the dictionary.
void dict_release(dictionary *dict) { dict->kind_ops->free(dict); }
void dict_add_symbol(dictionary *dict, symbol *sym) { dict->kind_ops->insert(dict, sym); }
symbol *dict_iterator_begin(const dictionary *dict, dict_iterator *iterator) {
  return dict->kind_ops->first(dict, iterator);
}
symbol *dict_iterator_advance(dict_iterator *iterator) {
  return iterator->source->kind_ops->next_symbol(iterator);
}
symbol *dict_match_begin(const dictionary *dict, const char *name, dict_iterator *iterator) {
  return dict->kind_ops->first_match(dict, name, iterator);
}
symbol *dict_match_advance(const char *name, dict_iterator *iterator) {
  return iterator->source->kind_ops->next_match(name, iterator);
}
int dict_entry_count(const dictionary *dict) { return dict->kind_ops->size(dict); }
// Asks for a first symbol instead of calling dict_entry_count, which is at least 1 for a fixed
// hashed dictionary even when that holds nothing.
int dict_is_empty(const dictionary *dict) {
  dict_iterator it;
  return dict_iterator_begin(dict, &it) == nullptr;
}
int dict_kind(const dictionary *dict) { return dict->kind_ops->kind; }
