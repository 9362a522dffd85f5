// Indexes of an objfile's tables, so that the lookups by address and by
// name that walk every table in list order meet only the tables that can
// answer: the code ranges of the symtabs' global blocks and of the partial
// symtabs, and the names their blocks and partial symbols hold.  Each
// index answers with the tables in list order, the order the walks take.
//
// Expansion puts new symtabs at the front of the list; an index takes them
// in at the next look-up made outside an expansion (until then they are
// looked at one by one).  Whatever frees, moves or rereads an objfile's
// tables forgets its index, which is built again on demand.
//
// The full file names a look-up by an absolute name compares are resolved
// once per table (a walk would open each table's file again at every
// look-up while it cannot be found) and forgotten when the source path or
// the directory changes.  A walk stores each name it resolves in the table
// as it passes it; the index stores what it resolved as far as a look-up
// would have walked, so that the tables show the same full names.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/symtab/symtab.h"

namespace {

// Code ranges found by address: a sorted level is a balanced tree in an
// array (the middle of each range is its root), each node knowing the
// greatest end below it, so that only subtrees reaching past the pc are
// entered.  Ranges come in batches; levels of like size are merged, so
// that each range is sorted again only a logarithmic number of times.
struct code_range {
  jorb_vma start;
  jorb_vma end;
  int id;
};

struct range_level {
  std::vector<code_range> ranges;
  std::vector<jorb_vma> reach;
};

jorb_vma build_reach(range_level &level, std::size_t low, std::size_t high) {
  if (low >= high)
    return 0;
  std::size_t mid = low + (high - low) / 2;
  jorb_vma reach = std::max({level.ranges[mid].end, build_reach(level, low, mid),
                             build_reach(level, mid + 1, high)});
  level.reach[mid] = reach;
  return reach;
}

void stab(const range_level &level, jorb_vma pc, std::size_t low, std::size_t high,
          std::vector<int> &ids) {
  if (low >= high)
    return;
  std::size_t mid = low + (high - low) / 2;
  if (level.reach[mid] <= pc)
    return;
  stab(level, pc, low, mid, ids);
  const code_range &r = level.ranges[mid];
  if (r.start > pc)
    return;
  if (pc < r.end)
    ids.push_back(r.id);
  stab(level, pc, mid + 1, high, ids);
}

struct range_index {
  std::vector<range_level> levels;

  void add(std::vector<code_range> batch) {
    levels.push_back({std::move(batch), {}});
    while (levels.size() >= 2 &&
           levels[levels.size() - 2].ranges.size() <= 2 * levels.back().ranges.size()) {
      range_level &below = levels[levels.size() - 2];
      below.ranges.insert(below.ranges.end(), levels.back().ranges.begin(),
                          levels.back().ranges.end());
      levels.pop_back();
    }
    range_level &top = levels.back();
    std::sort(top.ranges.begin(), top.ranges.end(),
              [](const code_range &a, const code_range &b) { return a.start < b.start; });
    top.reach.assign(top.ranges.size(), 0);
    build_reach(top, 0, top.ranges.size());
  }

  void find(jorb_vma pc, std::vector<int> &ids) const {
    for (const range_level &level : levels)
      stab(level, pc, 0, level.ranges.size(), ids);
  }
};

// The tables of one list (symtabs or partial symtabs) that an index holds:
// each has an id (its place in TABLES) and a key that sorts as the list.
template <typename Table>
struct table_list_index {
  Table *known_head = nullptr;
  std::vector<Table *> tables;
  std::vector<long> keys;
  long lowest_key = 0;
  range_index ranges;
  bool names_built = false;
  // Per block kind (global, static): the ids of the tables whose symbols
  // of that kind have a name of the hash, and those that may gain symbols
  // later and so are always candidates.
  std::unordered_map<unsigned, std::vector<int>> names[2];
  std::vector<int> any_name[2];
  std::unordered_map<const Table *, int> id_of;
  // Symtabs only: the ids of the tables of each blockvector.
  std::unordered_map<const blockvector *, std::vector<int>> sharing;
  // The ids of each file name and base name folded to lower case.
  bool files_built = false;
  std::unordered_map<std::string, std::vector<int>> file_names[2];
  // By id, the full name a look-up by an absolute name compares (for a
  // partial symtab, "" when the source path does not give one), and the
  // ids of each full name and of its canonical form, folded.  The names
  // resolved here and not yet stored in their tables wait by key.
  bool fulls_built = false;
  unsigned long fulls_epoch = 0;
  std::vector<std::string> full_of;
  std::unordered_map<std::string, std::vector<int>> full_names[2];
  std::map<long, int> unstored;

  void clear() { *this = table_list_index(); }

  // Ids of TABLES ordered as the list.
  void in_list_order(std::vector<int> &ids) const {
    std::sort(ids.begin(), ids.end(),
              [this](int a, int b) { return keys[std::size_t(a)] < keys[std::size_t(b)]; });
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  }
};

}  // namespace

struct symtab_index {
  table_list_index<symtab> symtabs;
  table_list_index<partial_symtab> psymtabs;
};

namespace {

// Counts the changes that may alter what a look-up finds; never 0.
unsigned long change_count = 1;
// Counts the changes of the source path and the directory.
unsigned long full_names_epoch = 1;

symtab_index &index_of(objfile *file) {
  if (file->index == nullptr) {
    file->index = new symtab_index;
    change_count++;
  }
  return *file->index;
}

unsigned name_hash(const char *name) { return msym_hash_no_spaces(name); }

// --- What each kind of table gives the index ------------------------------------

block *global_block_of(const symtab *s) { return s->blockvector->blocks[GLOBAL_BLOCK]; }

bool usable(const symtab *s) { return s->blockvector != nullptr; }
bool usable(const partial_symtab *) { return true; }

code_range range_of(const symtab *s, int id) {
  const block *b = global_block_of(s);
  return {b->start, b->end, id};
}
code_range range_of(const partial_symtab *p, int id) { return {p->text_low, p->text_high, id}; }

bool holds(const symtab *s, jorb_vma pc) {
  const block *b = global_block_of(s);
  return b->start <= pc && pc < b->end;
}
bool holds(const partial_symtab *p, jorb_vma pc) { return p->text_low <= pc && pc < p->text_high; }

void add_name(std::unordered_map<unsigned, std::vector<int>> &names, unsigned hash, int id) {
  std::vector<int> &ids = names[hash];
  if (ids.empty() || ids.back() != id)
    ids.push_back(id);
}

void index_names(table_list_index<symtab> &x, int id) {
  const blockvector *bv = x.tables[std::size_t(id)]->blockvector;
  for (int which : {GLOBAL_BLOCK, STATIC_BLOCK}) {
    const dictionary *dict = bv->blocks[which]->symbol_dict;
    int kind = dict_kind(dict);
    if (kind == 1 || kind == 3) {
      x.any_name[which].push_back(id);
      continue;
    }
    dict_iterator it;
    for (symbol *sym = dict_iterator_begin(dict, &it); sym != nullptr;
         sym = dict_iterator_advance(&it))
      add_name(x.names[which], name_hash(symbol_display_name(&sym->ginfo)), id);
  }
}

std::string folded(const char *name) {
  std::string text = name;
  for (char &c : text)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

template <typename Table>
void index_file_names(table_list_index<Table> &x, int id) {
  const char *name = x.tables[std::size_t(id)]->filename;
  if (name == nullptr)
    return;
  x.file_names[0][folded(name)].push_back(id);
  x.file_names[1][folded(dos_path_basename(name))].push_back(id);
}

// The full name of a table that a look-up by an absolute name compares:
// one stored in the table, else the one its search finds now (RESOLVED),
// else, for a symtab, its file name (symtab_full_filename's answer) and,
// for a partial symtab, none ("").
std::string resolved_full_name(const symtab *s, bool &resolved) {
  resolved = false;
  if (s->fullname != nullptr)
    return s->fullname;
  std::string name = s->filename != nullptr ? s->filename : "";
  char *full = nullptr;
  int fd = symtab_source_search(s, &full);
  if (fd >= 0) {
    ::close(fd);
    if (full != nullptr) {
      name = full;
      resolved = true;
    }
  }
  checked_free(full);
  return name;
}

std::string resolved_full_name(const partial_symtab *p, bool &resolved) {
  resolved = false;
  if (p->fullname != nullptr)
    return p->fullname;
  char *full = nullptr;
  std::string name;
  if (source_resolve_full_path(p->filename, &full) && full != nullptr) {
    name = full;
    resolved = true;
  }
  checked_free(full);
  return name;
}

void store_full_name(symtab *s, const std::string &full) {
  if (s->fullname == nullptr)
    symtab_full_name_store(s, full.c_str());
}
void store_full_name(partial_symtab *p, const std::string &full) {
  if (p->fullname == nullptr)
    p->fullname = pool_copy_string(nullptr, full.c_str());
}

// What a walk by full name compares at a table the index does not hold,
// resolved (and stored) as the walk does.
const char *full_name_met(symtab *s) { return symtab_full_filename(s); }
const char *full_name_met(partial_symtab *p) {
  if (p->fullname == nullptr)
    source_resolve_full_path(p->filename, &p->fullname);
  return p->fullname;
}

template <typename Table>
void index_full_name(table_list_index<Table> &x, int id) {
  bool resolved = false;
  std::string full = resolved_full_name(x.tables[std::size_t(id)], resolved);
  if (!full.empty()) {
    x.full_names[0][folded(full.c_str())].push_back(id);
    char *canonical = canonical_path(full.c_str());
    x.full_names[1][folded(canonical)].push_back(id);
    checked_free(canonical);
  }
  if (resolved)
    x.unstored[x.keys[std::size_t(id)]] = id;
  x.full_of[std::size_t(id)] = std::move(full);
}

template <typename Table>
void unindex_full_name(table_list_index<Table> &x, int id) {
  const std::string &full = x.full_of[std::size_t(id)];
  if (!full.empty()) {
    std::erase(x.full_names[0][folded(full.c_str())], id);
    char *canonical = canonical_path(full.c_str());
    std::erase(x.full_names[1][folded(canonical)], id);
    checked_free(canonical);
  }
  x.unstored.erase(x.keys[std::size_t(id)]);
}

template <typename Table>
bool fulls_current(const table_list_index<Table> &x) {
  return x.fulls_built && x.fulls_epoch == full_names_epoch;
}

template <typename Table>
void index_tables_taken_in(table_list_index<Table> &x, int id) {
  if constexpr (std::is_same_v<Table, symtab>)
    x.sharing[x.tables[std::size_t(id)]->blockvector].push_back(id);
  x.id_of[x.tables[std::size_t(id)]] = id;
  if (x.files_built)
    index_file_names(x, id);
  if (fulls_current(x)) {
    x.full_of.resize(x.tables.size());
    index_full_name(x, id);
  } else {
    x.fulls_built = false;
  }
}

// A partial symbol is found by its display name, or by its linkage name
// when the look-up gives one.
void index_names(table_list_index<partial_symtab> &x, int id) {
  const partial_symtab *p = x.tables[std::size_t(id)];
  const objfile *file = p->objfile;
  for (int global : {1, 0}) {
    const psymbol_list &list = global ? file->global_psymbols : file->static_psymbols;
    int first = global ? p->global_first : p->static_first;
    int count = global ? p->global_count : p->static_count;
    if (list.list == nullptr)
      continue;
    auto &names = x.names[global ? 0 : 1];
    for (int i = 0; i < count; i++) {
      const general_symbol_info &info = list.list[first + i]->ginfo;
      const char *display = symbol_display_name(&info);
      add_name(names, name_hash(display), id);
      if (std::strcmp(display, info.name) != 0)
        add_name(names, name_hash(info.name), id);
    }
  }
}

// Takes in the tables put at the front of the list since the last look-up
// and returns how many tables at the front it does not hold (they are to
// be looked at one by one): during an expansion, or while a table has no
// blocks yet, new tables wait.  -1: the objfile is still being read, and
// every table is to be looked at.
template <typename Table>
int refresh(objfile *file, table_list_index<Table> &x, Table *head) {
  if (!(file->flags & OBJFILE_SYMS_READ))
    return -1;
  int fresh = 0;
  bool met = false;
  for (Table *t = head; t != nullptr; t = t->next, fresh++)
    if (t == x.known_head) {
      met = true;
      break;
    }
  if (!met && x.known_head != nullptr) {
    // The list was changed other than at its front: start again.
    x.clear();
    change_count++;
  }
  if (fresh == 0)
    return 0;
  if (symtab_expansion_depth > 0)
    return fresh;
  int i = 0;
  for (Table *t = head; i < fresh; t = t->next, i++)
    if (!usable(t))
      return fresh;
  long key = x.tables.empty() ? 0 : x.lowest_key - fresh;
  x.lowest_key = key;
  std::vector<code_range> batch;
  i = 0;
  for (Table *t = head; i < fresh; t = t->next, i++) {
    int id = int(x.tables.size());
    x.tables.push_back(t);
    x.keys.push_back(key + i);
    batch.push_back(range_of(t, id));
    if (x.names_built)
      index_names(x, id);
    index_tables_taken_in(x, id);
  }
  x.ranges.add(std::move(batch));
  x.known_head = head;
  change_count++;
  return 0;
}

// Refreshes the index and puts in FOUND the tables at the list's front
// that it does not hold; returns their count, or -1 when the index cannot
// be used and FOUND has every table.
template <typename Table>
int front_tables(objfile *file, table_list_index<Table> &x, Table *head,
                 std::vector<Table *> &found) {
  found.clear();
  int fresh = refresh(file, x, head);
  int i = 0;
  for (Table *t = head; t != nullptr && (fresh < 0 || i < fresh); t = t->next, i++)
    found.push_back(t);
  return fresh;
}

template <typename Table>
void tables_holding_pc(objfile *file, table_list_index<Table> &x, Table *head, jorb_vma pc,
                       std::vector<Table *> &found) {
  int fresh = front_tables(file, x, head, found);
  std::erase_if(found, [pc](Table *t) { return !usable(t) || !holds(t, pc); });
  if (fresh < 0)
    return;
  std::vector<int> ids;
  x.ranges.find(pc, ids);
  x.in_list_order(ids);
  for (int id : ids) {
    Table *t = x.tables[std::size_t(id)];
    if (holds(t, pc))
      found.push_back(t);
  }
}

template <typename Table>
void tables_naming(objfile *file, table_list_index<Table> &x, Table *head, const char *name,
                   int which, std::vector<Table *> &found) {
  if (front_tables(file, x, head, found) < 0)
    return;
  if (!x.names_built) {
    for (std::size_t id = 0; id < x.tables.size(); id++)
      index_names(x, int(id));
    x.names_built = true;
  }
  std::vector<int> ids = x.any_name[which];
  auto hit = x.names[which].find(name_hash(name));
  if (hit != x.names[which].end())
    ids.insert(ids.end(), hit->second.begin(), hit->second.end());
  x.in_list_order(ids);
  for (int id : ids)
    found.push_back(x.tables[std::size_t(id)]);
}

template <typename Table>
void ensure_file_names(table_list_index<Table> &x) {
  if (x.files_built)
    return;
  for (std::size_t id = 0; id < x.tables.size(); id++)
    index_file_names(x, int(id));
  x.files_built = true;
}

template <typename Table>
void ensure_full_names(table_list_index<Table> &x) {
  if (fulls_current(x))
    return;
  x.full_of.assign(x.tables.size(), std::string());
  x.full_names[0].clear();
  x.full_names[1].clear();
  x.unstored.clear();
  for (std::size_t id = 0; id < x.tables.size(); id++)
    index_full_name(x, int(id));
  x.fulls_built = true;
  x.fulls_epoch = full_names_epoch;
}

void add_ids(const std::unordered_map<std::string, std::vector<int>> &names, const char *name,
             std::vector<int> &ids) {
  auto hit = names.find(folded(name));
  if (hit != names.end())
    ids.insert(ids.end(), hit->second.begin(), hit->second.end());
}

// The tables the front of the list and the index give for a file name,
// base name (BASE) or, with FULL, full name and canonical full name.
template <typename Table>
void tables_named(objfile *file, table_list_index<Table> &x, Table *head, const char *name,
                  int base, const char *full, const char *canonical, std::vector<Table *> &found) {
  if (front_tables(file, x, head, found) < 0)
    return;
  ensure_file_names(x);
  std::vector<int> ids;
  add_ids(x.file_names[base ? 1 : 0], name, ids);
  if (full != nullptr) {
    ensure_full_names(x);
    add_ids(x.full_names[0], full, ids);
    add_ids(x.full_names[1], canonical, ids);
  }
  x.in_list_order(ids);
  for (int id : ids)
    found.push_back(x.tables[std::size_t(id)]);
}

// A walk by full name met T (passed them all: null): the names resolved
// for the tables up to it are stored; T's full name.
template <typename Table>
const char *tables_full_name_met(objfile *file, table_list_index<Table> &x, Table *t) {
  if (!fulls_current(x))
    return t != nullptr ? full_name_met(t) : nullptr;
  long last = 0;
  int id = -1;
  if (t != nullptr) {
    auto hit = x.id_of.find(t);
    if (hit == x.id_of.end())
      return full_name_met(t);
    if (!(file->flags & OBJFILE_SYMS_READ)) {
      // The objfile is being read: every table is walked as it stands.
      const char *full = full_name_met(t);
      unindex_full_name(x, hit->second);
      index_full_name(x, hit->second);
      return full;
    }
    id = hit->second;
    last = x.keys[std::size_t(id)];
  }
  while (!x.unstored.empty() && (t == nullptr || x.unstored.begin()->first <= last)) {
    int passed = x.unstored.begin()->second;
    store_full_name(x.tables[std::size_t(passed)], x.full_of[std::size_t(passed)]);
    x.unstored.erase(x.unstored.begin());
  }
  if (t == nullptr || x.full_of[std::size_t(id)].empty())
    return nullptr;
  return x.full_of[std::size_t(id)].c_str();
}

}  // namespace

void symtabs_named(objfile *file, const char *name, int base, std::vector<symtab *> &found) {
  tables_named(file, index_of(file).symtabs, file->symtabs, name, base, nullptr, nullptr, found);
}

void psymtabs_named(objfile *file, const char *name, int base,
                    std::vector<partial_symtab *> &found) {
  tables_named(file, index_of(file).psymtabs, file->psymtabs, name, base, nullptr, nullptr, found);
}

void symtabs_fully_named(objfile *file, const char *name, const char *full, const char *canonical,
                         std::vector<symtab *> &found) {
  tables_named(file, index_of(file).symtabs, file->symtabs, name, 0, full, canonical, found);
}

void psymtabs_fully_named(objfile *file, const char *name, const char *full,
                          const char *canonical, std::vector<partial_symtab *> &found) {
  tables_named(file, index_of(file).psymtabs, file->psymtabs, name, 0, full, canonical, found);
}

const char *symtab_full_name_met(objfile *file, symtab *s) {
  return tables_full_name_met(file, index_of(file).symtabs, s);
}

const char *psymtab_full_name_met(objfile *file, partial_symtab *p) {
  return tables_full_name_met(file, index_of(file).psymtabs, p);
}

void symtab_full_name_changed(symtab *s) {
  objfile *file = s->objfile;
  if (file == nullptr || file->index == nullptr)
    return;
  table_list_index<symtab> &x = file->index->symtabs;
  if (!fulls_current(x))
    return;
  auto hit = x.id_of.find(s);
  if (hit == x.id_of.end())
    return;
  unindex_full_name(x, hit->second);
  index_full_name(x, hit->second);
}

void symtab_full_names_forgotten() { full_names_epoch++; }

void symtab_index_forget(objfile *file) {
  delete file->index;
  file->index = nullptr;
  change_count++;
}

void symtab_index_changed() { change_count++; }

void symtabs_holding_pc(objfile *file, jorb_vma pc, std::vector<symtab *> &found) {
  tables_holding_pc(file, index_of(file).symtabs, file->symtabs, pc, found);
}

void psymtabs_holding_pc(objfile *file, jorb_vma pc, std::vector<partial_symtab *> &found) {
  tables_holding_pc(file, index_of(file).psymtabs, file->psymtabs, pc, found);
}

void symtabs_naming(objfile *file, const char *name, int which, std::vector<symtab *> &found) {
  tables_naming(file, index_of(file).symtabs, file->symtabs, name, which, found);
}

void psymtabs_naming(objfile *file, const char *name, const char *linkage_name, int global,
                     std::vector<partial_symtab *> &found) {
  tables_naming(file, index_of(file).psymtabs, file->psymtabs,
                linkage_name != nullptr ? linkage_name : name, global ? 0 : 1, found);
}

void symtabs_sharing_blocks(symtab *s, std::vector<symtab *> &found) {
  found.clear();
  objfile *file = s->objfile;
  int fresh = file != nullptr ? refresh(file, index_of(file).symtabs, file->symtabs) : -1;
  symtab *t = fresh < 0 ? s : file->symtabs;
  bool met = false;
  for (int i = 0; t != nullptr && (fresh < 0 || i < fresh); t = t->next, i++) {
    met = met || t == s;
    if (met && t->blockvector == s->blockvector)
      found.push_back(t);
  }
  if (fresh < 0)
    return;
  table_list_index<symtab> &x = file->index->symtabs;
  auto hit = x.sharing.find(s->blockvector);
  if (hit == x.sharing.end())
    return;
  std::vector<int> ids = hit->second;
  x.in_list_order(ids);
  for (int id : ids) {
    symtab *u = x.tables[std::size_t(id)];
    met = met || u == s;
    if (met && u->blockvector == s->blockvector)
      found.push_back(u);
  }
}

unsigned long symtab_lookup_stamp() {
  for (objfile *file = objfile_list; file != nullptr; file = file->next) {
    symtab_index &x = index_of(file);
    if (refresh(file, x.symtabs, file->symtabs) != 0 ||
        refresh(file, x.psymtabs, file->psymtabs) != 0)
      return 0;
  }
  return change_count;
}
