// Input files: the records, loading (objects, archives, whole archives and
// files that turn out to be scripts), registration with the library and the
// link-once rule, input-section descriptions and their matching, the
// placement of one input section, the mapping walk, garbage-collection roots
// and the compatibility check.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "jorb/parallel.h"
#include "kelm/emulation.h"
#include "kelm/messages.h"
#include "kelm/members-ahead.h"
#include "kelm/objects-ahead.h"
#include "kelm/script.h"
#include "kelm/search.h"
#include "kelm/settings.h"
#include "kelm/statements.h"
#include "libtesk/fnmatch.h"

bool placed_commons;
lang_output_section *common_output_section;

namespace {

jorb **input_jorbs_tail = nullptr;
// Files loaded so far in this run.
std::size_t loaded_count = 0;

void forget_section_index();

}  // namespace

void lang_reset_inputs() {
  input_jorbs_tail = nullptr;
  loaded_count = 0;
  placed_commons = false;
  common_output_section = nullptr;
  forget_section_index();
  lang_forget_objects_ahead();
}

// --- records -----------------------------------------------------------------------

lang_input_file *lang_new_input(const char *name, lang_input_kind kind, const char *target,
                                bool add_to_list) {
  lang_input_file *p;
  if (add_to_list) {
    p = stmt_as<lang_input_file>(
        lang_new_statement(stmt_input, sizeof(lang_input_file), current_statement_list));
  } else {
    p = static_cast<lang_input_file *>(lang_obstack_alloc(sizeof(lang_input_file)));
    p->kind = stmt_input;
  }
  p->filename = name;
  p->local_sym_name = name;
  switch (kind) {
    case input_library: {
      std::string l = std::string("-l") + name;
      p->local_sym_name = lang_obstack_strdup(l.c_str());
      p->is_archive = true;
      p->search_dirs_flag = true;
      p->real = true;
      break;
    }
    case input_symbols_only:
      p->just_syms_flag = true;
      p->real = true;
      break;
    case input_marker:
      p->search_dirs_flag = true;
      break;
    case input_fake:
      break;
    case input_search_file:
      p->search_dirs_flag = true;
      p->real = true;
      break;
    case input_plain_file:
      p->real = true;
      break;
  }
  p->dynamic = link_config.dynamic_link;
  p->whole_archive = whole_archive;
  p->target = target;
  *all_inputs_tail = p;
  all_inputs_tail = &p->next_input;
  inputs_named = true;
  return p;
}

lang_input_file *lang_add_input_file(const char *name, lang_input_kind kind, const char *target) {
  return lang_new_input(name, kind, target, true);
}

// --- link-once sections ---------------------------------------------------------------

namespace {

struct already_linked {
  already_linked *next;
  asection *section;
};

struct already_linked_entry {
  jorb_hash_entry root;
  already_linked *list;
};

jorb_hash_table link_once_table;
bool link_once_table_ready = false;

jorb_hash_entry *already_linked_newfunc(jorb_hash_entry *entry, jorb_hash_table *table,
                                        const char *string) {
  auto *e = reinterpret_cast<already_linked_entry *>(entry);
  if (e == nullptr)
    e = static_cast<already_linked_entry *>(jorb_hash_allocate(table, sizeof(already_linked_entry)));
  if (e == nullptr) return nullptr;
  e->list = nullptr;
  return jorb_hash_newfunc(&e->root, table, string);
}

const char *comdat_name(asection *s) { return static_cast<const char *>(jorb_section_comdat(s)); }

void section_already_linked(jorb *ajorb, asection *sec, lang_input_file *entry) {
  if (entry->just_syms_flag) {
    ajorb->xvec->_jorb_link_just_syms(sec, &link_info);
    return;
  }
  if ((sec->flags & SEC_LINK_ONCE) == 0 || !link_once_table_ready) return;
  auto *e = reinterpret_cast<already_linked_entry *>(
      jorb_hash_lookup(&link_once_table, sec->name, true, false));
  if (e == nullptr) link_print_error(_("%P%F: Failed to create hash table\n"));
  for (already_linked *l = e->list; l != nullptr; l = l->next) {
    const char *g1 = comdat_name(sec), *g2 = comdat_name(l->section);
    if (!(g1 == nullptr || g2 == nullptr || std::strcmp(g1, g2) == 0)) continue;
    switch (sec->flags & SEC_LINK_DUPLICATES) {
      case SEC_LINK_DUPLICATES_DISCARD:
        break;
      case SEC_LINK_DUPLICATES_ONE_ONLY:
        if (g1 == nullptr)
          link_print_error(_("%P: %B: warning: ignoring duplicate section `%s'\n"), ajorb, sec->name);
        else
          link_print_error(_("%P: %B: warning: ignoring duplicate `%s' section symbol `%s'\n"), ajorb,
                           sec->name, g1);
        break;
      default:
        if (sec->_raw_size != l->section->_raw_size)
          link_print_error(_("%P: %B: warning: duplicate section `%s' has different size\n"), ajorb,
                           sec->name);
        break;
    }
    sec->output_section = &jorb_abs_section;
    if ((sec->flags & SEC_GROUP) != 0) ajorb->xvec->_jorb_discard_group(ajorb, sec);
    return;
  }
  auto *l = static_cast<already_linked *>(jorb_hash_allocate(&link_once_table, sizeof(already_linked)));
  l->section = sec;
  l->next = e->list;
  e->list = l;
}

}  // namespace

void lang_create_link_once_table() {
  if (!jorb_hash_table_init_n(&link_once_table, already_linked_newfunc, 42))
    link_print_error(_("%P%F: Failed to create hash table\n"));
  link_once_table_ready = true;
}

void lang_free_link_once_table() {
  if (link_once_table_ready) jorb_hash_table_free(&link_once_table);
  link_once_table_ready = false;
}

// --- registering and loading -------------------------------------------------------------

void lang_register_loaded_file(lang_input_file *entry) {
  *loaded_files_tail = entry;
  loaded_files_tail = &entry->next_loaded;
  loaded_count++;
  jorb *ajorb = entry->the_jorb;
  // A handle carries its record from the moment it joins the link.
  if (ajorb->usrdata != nullptr || ajorb == output_file) link_internal_error();
  if (input_jorbs_tail == nullptr) input_jorbs_tail = &link_info.input_jorbs;
  ajorb->link_next = nullptr;
  *input_jorbs_tail = ajorb;
  input_jorbs_tail = &ajorb->link_next;
  ajorb->usrdata = entry;
  jorb_set_gp_size(ajorb, gpsize);
  for (asection *s = ajorb->sections; s != nullptr; s = s->next) section_already_linked(ajorb, s, entry);
}

namespace {

// An input whose symbols the library would not read: one of the other byte
// order (a shared object the output cannot use) is named as such, with the
// option that makes output of its order when the output format has a twin
// in that order.
[[noreturn]] void unreadable_symbols(jorb *ajorb) {
  const jorb_target *in = ajorb->xvec, *out = output_file != nullptr ? output_file->xvec : nullptr;
  const auto known = [](jorb_endian e) { return e == JORB_ENDIAN_BIG || e == JORB_ENDIAN_LITTLE; };
  if (out != nullptr && known(in->byteorder) && known(out->byteorder) && in->byteorder != out->byteorder) {
    const bool big = in->byteorder == JORB_ENDIAN_BIG;
    const char *mine = big ? "big" : "little", *theirs = big ? "little" : "big";
    if (out->alternative_target != nullptr && out->alternative_target->byteorder == in->byteorder)
      link_print_error(_("%F%B: is %s-endian, the output %s-endian; %s selects %s-endian output\n"), ajorb, mine,
                       theirs, big ? "-EB" : "-EL", mine);
    link_print_error(_("%F%B: is %s-endian, the output %s-endian\n"), ajorb, mine, theirs);
  }
  link_print_error(_("%F%B: could not read symbols: %E\n"), ajorb);
  link_internal_abort();
}

}  // namespace

bool load_symbols(lang_input_file *entry, lang_statement_list *place) {
  if (entry->loaded) return true;
  lang_take_object_ahead(entry);
  search_open_input(entry);
  jorb *ajorb = entry->the_jorb;
  char **matching = nullptr;
  if (!jorb_check_format(ajorb, jorb_archive) && !jorb_check_format_matches(ajorb, jorb_object, &matching)) {
    jorb_error_type err = jorb_get_error();
    if (emul_unrecognized_file(entry)) {
      std::free(matching);
      return true;
    }
    if (err == jorb_error_file_ambiguously_recognized) {
      link_print_error(_("%B: file not recognized: %E\n"), ajorb);
      link_print_error(_("%B: matching formats:"), ajorb);
      for (char **p = matching; p != nullptr && *p != nullptr; ++p) link_print_error(" %s", *p);
      link_print_error("%F\n");
    }
    std::free(matching);
    if (err != jorb_error_file_not_recognized || place == nullptr)
      link_print_error(_("%F%B: file not recognized: %E\n"), ajorb);
    // Not an object: read it as a linker script.
    jorb_close(ajorb);
    entry->the_jorb = nullptr;
    search_open_script(entry->filename);
    lang_statement_list *saved_list = current_statement_list;
    bool saved_sysrooted = lang_sysrooted_inputs;
    current_statement_list = place;
    lang_sysrooted_inputs = entry->sysrooted;
    assumed_script = true;
    parse_mode = 1;
    script_parse();
    assumed_script = false;
    current_statement_list = saved_list;
    lang_sysrooted_inputs = saved_sysrooted;
    return true;
  }
  std::free(matching);
  if (emul_recognized_file(entry)) return true;
  if (ajorb->format == jorb_object) {
    lang_register_loaded_file(entry);
    if (trace_opens || trace_search) link_print_info("%I\n", entry);
  }
  if (ajorb->format == jorb_archive && entry->whole_archive) {
    lang_each_member_read_ahead(ajorb, [&](jorb *member, bool read) {
      if (!read && !jorb_check_format(member, jorb_object))
        link_print_error(_("%F%B: member %B in archive is not an object\n"), ajorb, member);
      if (!link_info.callbacks->add_archive_element(&link_info, member, "--whole-archive"))
        link_internal_abort();
      if (!link_add_symbols(member)) unreadable_symbols(member);
    });
    // The members end where the archive does, not at a header that is none.
    if (const jorb_error_type left = jorb_get_error();
        left != jorb_error_no_more_archived_files && left != jorb_error_no_error)
      link_print_error(_("%F%B: could not read symbols: %E\n"), ajorb);
    entry->loaded = true;
    return true;
  }
  if (!link_add_symbols(ajorb)) unreadable_symbols(ajorb);
  entry->loaded = true;
  return true;
}

lang_input_file *lang_find_or_load_input(const char *name) {
  lang_input_file *search = nullptr;
  for (lang_input_file *f = all_inputs_head; f != nullptr; f = f->next_input) {
    if (f->filename == nullptr ? name == nullptr
                               : name != nullptr && std::strcmp(f->filename, name) == 0) {
      search = f;
      break;
    }
  }
  if (search == nullptr) search = lang_new_input(name, input_plain_file, default_target_name, false);
  if (search->loaded || !search->real || search->filename == nullptr) return search;
  if (!load_symbols(search, nullptr)) return nullptr;
  return search;
}

void lang_named_inputs(lang_statement *s, std::vector<std::string> *names) {
  for (; s != nullptr; s = s->next) {
    switch (s->kind) {
      case stmt_output_section:
        lang_named_inputs(stmt_as<lang_output_section>(s)->children.head, names);
        break;
      case stmt_wild: {
        auto *w = stmt_as<lang_wild>(s);
        if (w->filename != nullptr && !lang_is_wildcard(w->filename)) names->emplace_back(w->filename);
        lang_named_inputs(w->children.head, names);
        break;
      }
      case stmt_group:
        lang_named_inputs(stmt_as<lang_group_statement>(s)->children.head, names);
        break;
      case stmt_constructors:
        lang_named_inputs(constructor_statements.head, names);
        break;
      case stmt_input: {
        auto *f = stmt_as<lang_input_file>(s);
        if (f->real && !f->loaded && f->the_jorb == nullptr && !f->search_dirs_flag && f->filename != nullptr)
          names->emplace_back(f->filename);
        break;
      }
      default:
        break;
    }
  }
}

void lang_load_inputs(lang_statement *s, bool force) {
  for (; s != nullptr; s = s->next) {
    switch (s->kind) {
      case stmt_output_section:
        lang_load_inputs(stmt_as<lang_output_section>(s)->children.head, force);
        break;
      case stmt_wild: {
        auto *w = stmt_as<lang_wild>(s);
        if (w->filename != nullptr && !lang_is_wildcard(w->filename))
          lang_find_or_load_input(w->filename);
        lang_load_inputs(w->children.head, force);
        break;
      }
      case stmt_group: {
        auto *g = stmt_as<lang_group_statement>(s);
        jorb_link_hash_entry *undefs;
        do {
          undefs = link_info.hash->undefs_tail;
          lang_load_inputs(g->children.head, true);
        } while (undefs != link_info.hash->undefs_tail);
        break;
      }
      case stmt_target:
        current_target_name = stmt_as<lang_target_statement>(s)->target;
        break;
      case stmt_constructors:
        lang_load_inputs(constructor_statements.head, force);
        break;
      case stmt_input: {
        auto *f = stmt_as<lang_input_file>(s);
        if (!f->real) break;
        f->target = current_target_name;
        // An archive of a group is searched again in each pass.
        if (force && !f->whole_archive && f->loaded && f->the_jorb != nullptr &&
            jorb_check_format(f->the_jorb, jorb_archive))
          f->loaded = false;
        if (!force) lang_read_objects_ahead(s);
        lang_statement_list add;
        lang_statement_list_reset(&add);
        if (!load_symbols(f, &add)) link_config.make_executable = false;
        if (add.head != nullptr) {
          *add.tail = s->next;
          s->next = add.head;
        }
        break;
      }
      default:
        break;
    }
  }
}

// --- input-section descriptions ----------------------------------------------------------

bool lang_is_wildcard(const char *name) { return std::strpbrk(name, "?*[") != nullptr; }

void lang_add_wildcard_statement(wildcard_spec *filespec, section_pattern_list *section_list,
                                 bool keep_sections) {
  section_pattern_list *rev = nullptr;
  while (section_list != nullptr) {
    section_pattern_list *n = section_list->next;
    section_list->next = rev;
    rev = section_list;
    section_list = n;
  }
  for (section_pattern_list *p = rev; p != nullptr; p = p->next)
    if (p->spec.name != nullptr && std::strcmp(p->spec.name, "COMMON") == 0) placed_commons = true;
  const char *filename = filespec ? filespec->name : nullptr;
  if (filename != nullptr) {
    if (std::strcmp(filename, "*") == 0)
      filename = nullptr;
    else if (!lang_is_wildcard(filename))
      inputs_named = true;
  }
  auto *w = stmt_as<lang_wild>(lang_new_statement(stmt_wild, sizeof(lang_wild), current_statement_list));
  w->filename = filename;
  w->filenames_sorted = filespec != nullptr && filespec->sorted;
  w->section_list = rev;
  w->keep_sections = keep_sections;
  lang_statement_list_reset(&w->children);
}

namespace {

// The sections of the loaded files, indexed by the texts the descriptions'
// patterns start with, so that a description costs time for what it
// matches rather than for every section of the link.  Each section has an
// ordinal, its place in the files' order and then in its file's list, and a
// description takes what it matches in that order.
struct text_runs {
  std::vector<std::uint32_t> starting;  // ordinals of the names that start with the text
  std::vector<std::uint32_t> named;     // of those that are the text
};

struct section_index {
  std::vector<lang_input_file *> files;
  std::vector<asection *> sections;    // by ordinal
  std::vector<std::uint32_t> file_of;  // the file of each ordinal
  std::unordered_map<std::string, text_runs> texts;
  std::size_t total = 0;
  std::size_t loaded = 0;  // the files loaded when it was made
};

section_index the_index;

// While inputs are mapped to outputs no input gains a section: the index
// holds until a file is loaded, and the descriptions need not count the
// sections of every file again.
int index_holds = 0;
struct index_hold {
  index_hold() { ++index_holds; }
  ~index_hold() { --index_holds; }
  index_hold(const index_hold &) = delete;
  index_hold &operator=(const index_hold &) = delete;
};

// The index is kept while the count of sections stays the same; the next
// link may well have the same count in files the last one freed.
void forget_section_index() { the_index = section_index{}; }

}  // namespace

void lang_forget_input_index() { forget_section_index(); }

namespace {

// How far ahead of the record at hand the walks over every input ask for
// the next records: the records of thousands of small inputs lie scattered,
// and each would otherwise be waited for in turn.
constexpr std::size_t ahead = 8;

std::size_t count_sections() {
  std::size_t n = 0;
  // The files are those the index holds while none has been loaded since
  // (the list only grows).
  if (!the_index.files.empty() && the_index.loaded == loaded_count) {
    const std::vector<lang_input_file *> &files = the_index.files;
    for (std::size_t k = 0; k < files.size(); k++) {
      if (k + ahead < files.size()) __builtin_prefetch(&files[k + ahead]->the_jorb->section_count);
      n += files[k]->the_jorb->section_count + 1;
    }
    return n;
  }
  for (lang_input_file *f = loaded_files_head; f != nullptr; f = f->next_loaded)
    n += f->the_jorb->section_count + 1;
  return n;
}


// The literal text before the first wildcard character of a pattern.
std::string_view literal_prefix(const char *pattern) {
  std::size_t n = std::strcspn(pattern, "?*[\\");
  return std::string_view(pattern, n);
}

// The texts the index holds runs for: what every description's patterns
// start with.
void gather_texts(lang_statement *s, std::vector<std::string_view> &out) {
  for (; s != nullptr; s = s->next) {
    switch (s->kind) {
      case stmt_wild:
        for (section_pattern_list *p = stmt_as<lang_wild>(s)->section_list; p != nullptr; p = p->next)
          if (p->spec.name != nullptr && !literal_prefix(p->spec.name).empty())
            out.push_back(literal_prefix(p->spec.name));
        break;
      case stmt_constructors:
        gather_texts(constructor_statements.head, out);
        break;
      case stmt_output_section:
        gather_texts(stmt_as<lang_output_section>(s)->children.head, out);
        break;
      case stmt_group:
        gather_texts(stmt_as<lang_group_statement>(s)->children.head, out);
        break;
      default:
        break;
    }
  }
}

// The texts in a tree, walked along each name once: the runs of every text
// come out in the ordinals' order, with no sort and no comparison of names.
struct text_tree {
  struct node {
    std::vector<std::pair<unsigned char, std::uint32_t>> next;
    std::uint32_t text = 0;  // one past the text's number, 0 for none
  };
  std::vector<node> nodes{1};

  void add(std::string_view text, std::uint32_t number) {
    std::uint32_t at = 0;
    for (unsigned char c : text) {
      std::uint32_t to = 0;
      for (const auto &e : nodes[at].next)
        if (e.first == c) to = e.second;
      if (to == 0) {
        to = static_cast<std::uint32_t>(nodes.size());
        nodes[at].next.emplace_back(c, to);
        nodes.emplace_back();
      }
      at = to;
    }
    nodes[at].text = number + 1;
  }
  // Calls EACH with the number of every text NAME starts with, and whether
  // NAME is that text.
  template <class F>
  void place(const char *name, F &&each) const {
    std::uint32_t at = 0;
    for (std::size_t i = 0;; i++) {
      const node &n = nodes[at];
      if (n.text != 0) each(n.text - 1, name[i] == '\0');
      if (name[i] == '\0') return;
      std::uint32_t to = 0;
      for (const auto &e : n.next)
        if (e.first == static_cast<unsigned char>(name[i])) to = e.second;
      if (to == 0) return;
      at = to;
    }
  }
};

section_index &index_sections() {
  if (index_holds > 0 && !the_index.files.empty() && the_index.loaded == loaded_count) return the_index;
  std::size_t total = count_sections();
  if (total == the_index.total && !the_index.files.empty()) {
    the_index.loaded = loaded_count;
    return the_index;
  }
  the_index = section_index{};
  the_index.total = total;
  the_index.loaded = loaded_count;
  for (lang_input_file *f = loaded_files_head; f != nullptr; f = f->next_loaded) the_index.files.push_back(f);
  std::vector<std::string_view> texts;
  gather_texts(script_statements.head, texts);
  text_tree tree;
  std::vector<text_runs *> by_number;
  for (std::string_view t : texts) {
    auto at = the_index.texts.try_emplace(std::string(t));
    if (!at.second) continue;
    tree.add(t, static_cast<std::uint32_t>(by_number.size()));
    by_number.push_back(&at.first->second);
  }
  // Each file's sections and runs on the link's threads (reading every
  // section's record and name is most of the work), then put together in
  // the files' order.  The workers share the one heap, so they allocate
  // nothing per file: the ordinals come from the counts the files keep, and
  // each part gathers its hits in one list.
  const std::size_t nfiles = the_index.files.size();
  struct file_hit {
    std::uint32_t text : 31;
    std::uint32_t named : 1;
    std::uint32_t ord;
  };
  const unsigned int parts = the_index.total >= 4096 ? std::max(jorb_parallel_threads(), 1u) : 1;
  // The ordinals are first laid out by the counts the files keep; a file
  // whose list is not that long (a section taken out) has it done again
  // from the lists, on one thread.
  std::vector<std::size_t> base(nfiles + 1);
  for (std::size_t fi = 0; fi < nfiles; fi++) base[fi + 1] = base[fi] + the_index.files[fi]->the_jorb->section_count;
  std::vector<std::vector<file_hit>> part_hits;
  std::atomic<bool> counted{true};
  auto fill = [&](unsigned int nparts) {
    the_index.sections.assign(base[nfiles], nullptr);
    the_index.file_of.assign(base[nfiles], 0);
    part_hits.assign(nparts, {});
    for (auto &hits : part_hits) hits.reserve(base[nfiles] / nparts + 16);
    jorb_run_parts(nparts, [&](unsigned int part) {
      std::vector<file_hit> &hits = part_hits[part];
      for (std::size_t fi = nfiles * part / nparts; fi < nfiles * (part + 1) / nparts; fi++) {
        std::size_t ord = base[fi];
        asection *sec = the_index.files[fi]->the_jorb->sections;
        for (; sec != nullptr && ord < base[fi + 1]; sec = sec->next, ord++) {
          the_index.sections[ord] = sec;
          the_index.file_of[ord] = static_cast<std::uint32_t>(fi);
          const auto o = static_cast<std::uint32_t>(ord);
          tree.place(sec->name, [&](std::uint32_t text, bool named) { hits.push_back({text, named, o}); });
        }
        if (sec != nullptr || ord != base[fi + 1]) counted.store(false, std::memory_order_relaxed);
      }
    });
  };
  fill(parts);
  if (!counted.load()) {
    for (std::size_t fi = 0; fi < nfiles; fi++) {
      std::size_t n = 0;
      for (asection *sec = the_index.files[fi]->the_jorb->sections; sec != nullptr; sec = sec->next) n++;
      base[fi + 1] = base[fi] + n;
    }
    fill(1);
  }
  // The parts in order, each in its ordinals' order: every run comes out
  // in the ordinals' order.
  std::vector<std::size_t> starting(by_number.size()), named(by_number.size());
  for (const auto &hits : part_hits)
    for (const file_hit &h : hits) {
      starting[h.text]++;
      if (h.named) named[h.text]++;
    }
  for (std::size_t t = 0; t < by_number.size(); t++) {
    by_number[t]->starting.reserve(starting[t]);
    by_number[t]->named.reserve(named[t]);
  }
  for (auto &hits : part_hits) {
    for (const file_hit &h : hits) {
      by_number[h.text]->starting.push_back(h.ord);
      if (h.named) by_number[h.text]->named.push_back(h.ord);
    }
    std::vector<file_hit>().swap(hits);
  }
  return the_index;
}

bool excluded_by(const wildcard_spec &spec, lang_input_file *file) {
  for (excluded_name_list *e = spec.exclude_name_list; e != nullptr; e = e->next) {
    if (libtesk::fnmatch(e->name, file->filename, 0) == 0) return true;
    jorb *arch = file->the_jorb ? file->the_jorb->my_archive : nullptr;
    if (arch != nullptr && libtesk::fnmatch(e->name, arch->filename, 0) == 0) return true;
  }
  return false;
}

using wild_callback = void (*)(lang_wild *, wildcard_spec *, asection *, lang_input_file *, void *);

// How one section pattern of a description matches a name, worked out once
// for the description: any name, exactly one, the names that start with a
// text (".text.*"), or as the pattern says.
struct name_matcher {
  enum { any, exact, prefix, pattern } kind;
  const char *text;
  std::size_t length;
  section_pattern_list *p;

  explicit name_matcher(section_pattern_list *list) : p(list) {
    text = list->spec.name;
    length = 0;
    if (text == nullptr) {
      kind = any;
      return;
    }
    const std::string_view literal = literal_prefix(text);
    length = literal.size();
    if (!lang_is_wildcard(text))
      kind = exact;
    else if (text[length] == '*' && text[length + 1] == '\0')
      kind = length == 0 ? any : prefix;
    else
      kind = pattern;
  }
  bool matches(const char *name) const {
    switch (kind) {
      case any:
        return true;
      case exact:
        return std::strcmp(text, name) == 0;
      case prefix:
        return std::strncmp(text, name, length) == 0;
      default:
        return libtesk::fnmatch(text, name, 0) == 0;
    }
  }
};

// A description's section patterns, in their order.
struct statement_matchers {
  std::vector<name_matcher> patterns;
  explicit statement_matchers(lang_wild *ptr) {
    for (section_pattern_list *p = ptr->section_list; p != nullptr; p = p->next) patterns.emplace_back(p);
  }
};

// KNOWN: the patterns (a bit each) whose match of S's name is known
// already, MATCHED those of them that match it.
void walk_one_section(lang_wild *ptr, const statement_matchers &m, asection *s, lang_input_file *file,
                      wild_callback callback, void *data, std::uint64_t known = 0, std::uint64_t matched = 0) {
  if (ptr->section_list == nullptr) {
    callback(ptr, nullptr, s, file, data);
    return;
  }
  std::uint64_t bit = 1;
  for (const name_matcher &n : m.patterns) {
    const std::uint64_t at = bit;
    bit <<= 1;
    if (excluded_by(n.p->spec, file)) continue;
    if ((known & at) != 0 ? (matched & at) == 0 : !n.matches(s->name)) continue;
    callback(ptr, &n.p->spec, s, file, data);
  }
}

void walk_one_file(lang_wild *ptr, const statement_matchers &m, lang_input_file *file, wild_callback callback,
                   void *data) {
  if (file->just_syms_flag) return;
  for (asection *s = file->the_jorb->sections; s != nullptr; s = s->next)
    walk_one_section(ptr, m, s, file, callback, data);
}

// The member records of an archive that were pulled in, in archive order.
std::vector<lang_input_file *> members_of(jorb *archive) {
  std::vector<lang_input_file *> out;
  for (lang_input_file *f = loaded_files_head; f != nullptr; f = f->next_loaded)
    if (f->the_jorb->my_archive == archive) out.push_back(f);
  std::stable_sort(out.begin(), out.end(), [](lang_input_file *a, lang_input_file *b) {
    return a->the_jorb->origin < b->the_jorb->origin;
  });
  return out;
}

void walk_file_or_members(lang_wild *ptr, const statement_matchers &m, lang_input_file *file,
                          wild_callback callback, void *data) {
  if (file->the_jorb != nullptr && file->the_jorb->format == jorb_archive) {
    for (lang_input_file *member : members_of(file->the_jorb)) walk_one_file(ptr, m, member, callback, data);
    return;
  }
  if (file->the_jorb != nullptr) walk_one_file(ptr, m, file, callback, data);
}

// The ordinals of the sections whose names start with PREFIX, or are
// PREFIX exactly, in order.  A text no description gave when the index was
// made has its runs made now.
std::pair<const std::uint32_t *, const std::uint32_t *> names_from(section_index &ix, std::string_view prefix,
                                                                   bool exact) {
  auto at = ix.texts.find(std::string(prefix));
  if (at == ix.texts.end()) {
    at = ix.texts.try_emplace(std::string(prefix)).first;
    text_tree tree;
    tree.add(prefix, 0);
    text_runs &runs = at->second;
    for (std::size_t k = 0; k < ix.sections.size(); k++)
      tree.place(ix.sections[k]->name, [&](std::uint32_t, bool named) {
        runs.starting.push_back(static_cast<std::uint32_t>(k));
        if (named) runs.named.push_back(static_cast<std::uint32_t>(k));
      });
  }
  const std::vector<std::uint32_t> &run = exact ? at->second.named : at->second.starting;
  return {run.data(), run.data() + run.size()};
}

}  // namespace

void lang_walk_wildcard(lang_wild *ptr, wild_callback callback, void *data) {
  const statement_matchers m(ptr);
  if (ptr->filename != nullptr && !lang_is_wildcard(ptr->filename)) {
    lang_input_file *f = lang_find_or_load_input(ptr->filename);
    if (f != nullptr) walk_file_or_members(ptr, m, f, callback, data);
    return;
  }
  section_index &ix = index_sections();
  // Without section patterns, or with one that starts with a wildcard,
  // every section of the files is a candidate.
  bool scan_all = ptr->section_list == nullptr;
  for (const name_matcher &n : m.patterns)
    if (n.kind == name_matcher::any || n.length == 0) scan_all = true;
  auto file_ok = [&](lang_input_file *f) {
    return ptr->filename == nullptr || libtesk::fnmatch(ptr->filename, f->filename, libtesk::FNM_PATHNAME) == 0;
  };
  if (scan_all) {
    for (lang_input_file *f : ix.files)
      if (file_ok(f)) walk_one_file(ptr, m, f, callback, data);
    return;
  }
  // The runs of names the patterns can match; one run of one name is in
  // the order the sections are taken already.
  std::vector<std::pair<const std::uint32_t *, const std::uint32_t *>> runs;
  std::size_t count = 0;
  // The patterns (a bit each, for the first 64) whose run holds just the
  // names they match: one name, or the names that start with a text.
  std::uint64_t known = 0;
  for (std::size_t j = 0; j < m.patterns.size(); j++) {
    const name_matcher &n = m.patterns[j];
    const bool exact = n.kind == name_matcher::exact && std::strchr(n.text, '\\') == nullptr;
    runs.push_back(names_from(ix, exact ? std::string_view(n.text) : std::string_view(n.text, n.length), exact));
    count += static_cast<std::size_t>(runs.back().second - runs.back().first);
    if (j < 64 && (exact || n.kind == name_matcher::prefix)) known |= std::uint64_t{1} << j;
  }
  if (count == 0) return;
  // Which of those runs hold each ordinal, where there are several.
  std::vector<std::vector<std::uint64_t>> in_run(runs.size());
  if (runs.size() > 1)
    for (std::size_t j = 0; j < runs.size() && j < 64; j++) {
      if ((known >> j & 1) == 0 || runs[j].first == runs[j].second) continue;
      in_run[j].assign((ix.sections.size() + 63) / 64, 0);
      for (const std::uint32_t *o = runs[j].first; o != runs[j].second; ++o)
        in_run[j][*o / 64] |= std::uint64_t{1} << (*o % 64);
    }
  auto matched_of = [&](std::uint32_t ord) {
    if (runs.size() == 1) return known;
    std::uint64_t bits = 0;
    for (std::size_t j = 0; j < runs.size() && j < 64; j++)
      if (!in_run[j].empty() && (in_run[j][ord / 64] >> (ord % 64) & 1) != 0) bits |= std::uint64_t{1} << j;
    return bits;
  };
  std::vector<std::uint32_t> candidates;
  // One exact name: its run is what the description takes, in order.
  const bool one_name = runs.size() == 1 && known == 1 && m.patterns[0].kind == name_matcher::exact;
  if (one_name) {
    candidates.assign(runs[0].first, runs[0].second);
  } else if (count * 16 < ix.sections.size()) {
    candidates.reserve(count);
    for (const auto &r : runs) candidates.insert(candidates.end(), r.first, r.second);
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  } else {
    // Many: marked in a bitmap of the ordinals, read back in order.
    std::vector<std::uint64_t> marks((ix.sections.size() + 63) / 64);
    for (const auto &r : runs)
      for (const std::uint32_t *o = r.first; o != r.second; ++o) marks[*o / 64] |= std::uint64_t{1} << (*o % 64);
    candidates.reserve(count);
    for (std::size_t w = 0; w < marks.size(); w++)
      for (std::uint64_t bits = marks[w]; bits != 0; bits &= bits - 1)
        candidates.push_back(static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits))));
  }
  std::uint32_t last_file = ~0u;
  bool last_ok = false;
  // The sections' records and names lie all over the inputs' memory: those
  // a few places on are asked for now.
  constexpr std::size_t record_ahead = 16, name_ahead = 8;
  for (std::size_t k = 0; k < candidates.size(); k++) {
    if (k + record_ahead < candidates.size()) prefetch_section_record(ix.sections[candidates[k + record_ahead]]);
    if (k + name_ahead < candidates.size()) __builtin_prefetch(ix.sections[candidates[k + name_ahead]]->name);
    const std::uint32_t ord = candidates[k];
    const std::uint32_t fi = ix.file_of[ord];
    lang_input_file *f = ix.files[fi];
    if (fi != last_file) {
      last_file = fi;
      last_ok = file_ok(f) && !f->just_syms_flag;
    }
    if (last_ok) walk_one_section(ptr, m, ix.sections[ord], f, callback, data, known, matched_of(ord));
  }
}

void lang_for_each_input_section(void (*fn)(asection *, lang_input_file *)) {
  const index_hold hold;
  section_index &ix = index_sections();
  const std::size_t n = ix.sections.size();
  for (std::size_t k = 0; k < n; k++) {
    if (k + ahead < n && ix.sections[k + ahead] != nullptr) prefetch_section_record(ix.sections[k + ahead]);
    fn(ix.sections[k], ix.files[ix.file_of[k]]);
  }
}

// --- placing input sections ----------------------------------------------------------------

void lang_place_input_section(lang_statement_list *list, asection *section,
                              lang_output_section *output, lang_input_file *file) {
  flagword flags = section->flags;
  bool discard = ((flags & SEC_EXCLUDE) != 0 &&
                  ((flags & SEC_DEBUGGING) != 0 || !link_info.relocateable)) ||
                 std::strcmp(output->name, "/DISCARD/") == 0 ||
                 ((link_info.strip == strip_debugger || link_info.strip == strip_all) &&
                  (flags & SEC_DEBUGGING) != 0);
  if (discard) {
    if (section->output_section == nullptr) section->output_section = &jorb_abs_section;
    return;
  }
  if (section->output_section != nullptr) return;
  lang_create_output_section(output);
  asection *out = output->section;
  bool first = !out->linker_has_input;
  out->linker_has_input = 1;

  auto *stmt = stmt_as<lang_input_section>(
      lang_new_statement(stmt_input_section, sizeof(lang_input_section), list));
  stmt->section = section;
  stmt->ifile = file;
  section->output_section = out;

  flags &= ~SEC_NEVER_LOAD;
  if (!link_info.relocateable) flags &= ~(SEC_LINK_ONCE | SEC_LINK_DUPLICATES);
  if (!first && (out->flags & SEC_READONLY) == 0) flags &= ~SEC_READONLY;
  if (!first && (((out->flags ^ flags) & (SEC_MERGE | SEC_STRINGS)) != 0 ||
                 ((flags & SEC_MERGE) != 0 && out->entsize != section->entsize))) {
    out->flags &= ~(SEC_MERGE | SEC_STRINGS);
    flags &= ~(SEC_MERGE | SEC_STRINGS);
  }
  if ((flags & SEC_THREAD_LOCAL) != 0 && !link_info.relocateable) flags |= SEC_LOAD;
  out->flags |= flags;
  if ((flags & SEC_MERGE) != 0) out->entsize = section->entsize;
  if ((flags & SEC_READONLY) == 0) out->flags &= ~SEC_READONLY;

  switch (output->sectype) {
    case dsect_section:
    case copy_section:
    case info_section:
    case overlay_section:
      out->flags &= ~SEC_ALLOC;
      break;
    case noload_section:
      out->flags &= ~SEC_LOAD;
      out->flags |= SEC_NEVER_LOAD;
      break;
    default:
      break;
  }
  if ((section->flags & SEC_SMALL_DATA) != 0) out->flags |= SEC_SMALL_DATA;
  if (section->alignment_power > out->alignment_power) out->alignment_power = section->alignment_power;
  if (output->section_alignment != -1)
    out->alignment_power = static_cast<unsigned int>(output->section_alignment);
  if ((section->flags & SEC_BLOCK) != 0) {
    out->flags |= SEC_BLOCK;
    output->block_value = 128;
  }
}

namespace {

const char *file_key(lang_input_file *f) {
  jorb *arch = f->the_jorb ? f->the_jorb->my_archive : nullptr;
  return arch != nullptr ? arch->filename : f->filename;
}

// The priority a section's name gives it: the number after its last dot
// (".init_array.101"), or one past the largest for a name without one.
unsigned long init_priority(const char *name) {
  constexpr unsigned long none = 65536;
  const char *dot = std::strrchr(name, '.');
  if (dot == nullptr || dot[1] == '\0') return none;
  unsigned long n = 0;
  for (const char *p = dot + 1; *p != '\0'; p++) {
    if (*p < '0' || *p > '9' || n > none) return none;
    n = n * 10 + static_cast<unsigned long>(*p - '0');
  }
  return std::min(n, none);
}

void output_section_callback(lang_wild *ptr, wildcard_spec *sec, asection *section,
                             lang_input_file *file, void *data) {
  auto *os = static_cast<lang_output_section *>(data);
  if (lang_section_is_unique(section->name)) return;
  if (ptr->keep_sections) section->flags |= SEC_KEEP;
  bool sort_sections = sec != nullptr && sec->sorted;
  lang_statement **before = nullptr;
  if (ptr->filenames_sorted || sort_sections) {
    lang_statement **link = &ptr->children.head;
    for (; *link != nullptr; link = &(*link)->next) {
      if ((*link)->kind != stmt_input_section) continue;
      auto *child = stmt_as<lang_input_section>(*link);
      if (ptr->filenames_sorted) {
        int cmp = std::strcmp(file_key(file), file_key(child->ifile));
        bool member = (file->the_jorb && file->the_jorb->my_archive) ||
                      (child->ifile->the_jorb && child->ifile->the_jorb->my_archive);
        if (cmp == 0 && member) {
          const char *a = file->the_jorb && file->the_jorb->my_archive ? file->filename : file_key(file);
          const char *b = child->ifile->the_jorb && child->ifile->the_jorb->my_archive
                              ? child->ifile->filename
                              : file_key(child->ifile);
          cmp = std::strcmp(a, b);
        }
        if (cmp > 0) continue;
        if (cmp < 0) break;
      }
      if (sort_sections && (sec->by_init_priority
                                ? init_priority(section->name) < init_priority(child->section->name)
                                : std::strcmp(section->name, child->section->name) < 0))
        break;
    }
    if (*link != nullptr) before = link;
  }
  if (before == nullptr) {
    lang_place_input_section(&ptr->children, section, os, file);
    return;
  }
  lang_statement_list tmp;
  lang_statement_list_reset(&tmp);
  lang_place_input_section(&tmp, section, os, file);
  if (tmp.head != nullptr) {
    tmp.head->next = *before;
    *before = tmp.head;
  }
}

bool has_common_pattern(lang_wild *w) {
  for (section_pattern_list *p = w->section_list; p != nullptr; p = p->next)
    if (p->spec.name != nullptr && std::strcmp(p->spec.name, "COMMON") == 0) return true;
  return false;
}

}  // namespace

void lang_map_inputs_to_outputs(lang_statement *s, const char *target, lang_output_section *output) {
  const index_hold hold;
  for (; s != nullptr; s = s->next) {
    switch (s->kind) {
      case stmt_wild: {
        auto *w = stmt_as<lang_wild>(s);
        lang_walk_wildcard(w, output_section_callback, output);
        if (common_output_section == nullptr && has_common_pattern(w)) common_output_section = output;
        break;
      }
      case stmt_constructors:
        lang_map_inputs_to_outputs(constructor_statements.head, target, output);
        break;
      case stmt_output_section: {
        auto *os = stmt_as<lang_output_section>(s);
        lang_map_inputs_to_outputs(os->children.head, target, os);
        break;
      }
      case stmt_group:
        lang_map_inputs_to_outputs(stmt_as<lang_group_statement>(s)->children.head, target, output);
        break;
      case stmt_target:
        target = stmt_as<lang_target_statement>(s)->target;
        break;
      case stmt_output:
        break;
      case stmt_fill:
      case stmt_input_section:
      case stmt_object_symbols:
      case stmt_data:
      case stmt_reloc:
      case stmt_padding:
      case stmt_input:
        if (output != nullptr && output != absolute_output_section) lang_create_output_section(output);
        break;
      case stmt_assignment:
        if (output != nullptr && output != absolute_output_section) lang_create_output_section(output);
        lang_create_expression_sections(stmt_as<lang_assignment_statement>(s)->exp);
        break;
      case stmt_address: {
        auto *a = stmt_as<lang_address_statement>(s);
        lang_output_section *os = lang_get_output_section(a->section_name);
        lang_create_output_section(os);
        os->addr_tree = a->address;
        break;
      }
      case stmt_file_section_pair:
        link_internal_error();
      default:
        break;
    }
  }
}

// --- garbage collection, compatibility ------------------------------------------------------

namespace {

void keep_callback(lang_wild *, wildcard_spec *, asection *section, lang_input_file *, void *) {
  section->flags |= SEC_KEEP;
}

void mark_keep(lang_statement *s) {
  for (; s != nullptr; s = s->next) {
    switch (s->kind) {
      case stmt_wild:
        if (stmt_as<lang_wild>(s)->keep_sections)
          lang_walk_wildcard(stmt_as<lang_wild>(s), keep_callback, nullptr);
        break;
      case stmt_constructors:
        mark_keep(constructor_statements.head);
        break;
      case stmt_output_section:
        mark_keep(stmt_as<lang_output_section>(s)->children.head);
        break;
      case stmt_group:
        mark_keep(stmt_as<lang_group_statement>(s)->children.head);
        break;
      default:
        break;
    }
  }
}

void silent_error_handler(const char *, ...) {}

}  // namespace

void lang_collect_garbage() {
  mark_keep(script_statements.head);
  for (jorb_sym_chain *sym = link_info.gc_sym_list; sym != nullptr; sym = sym->next) {
    if (sym->name == nullptr) continue;
    jorb_link_hash_entry *h = jorb_link_hash_lookup(link_info.hash, sym->name, false, false, false);
    if (h != nullptr && (h->type == jorb_link_hash_defined || h->type == jorb_link_hash_defweak) &&
        !jorb_is_abs_section(h->u.def.section))
      h->u.def.section->flags |= SEC_KEEP;
  }
  output_file->xvec->_jorb_gc_sections(output_file, &link_info);
}

void lang_check_input_compatibility() {
  for (lang_input_file *f = loaded_files_head; f != nullptr; f = f->next_loaded) {
    jorb *input = f->the_jorb;
    const jorb_arch_info *compatible =
        jorb_arch_get_compatible(input, output_file, link_args.accept_unknown_input_arch);
    if ((link_info.relocateable || link_info.emitrelocations) &&
        (compatible == nullptr || input->xvec->flavour != output_file->xvec->flavour) &&
        (input->flags & HAS_RELOC) != 0)
      link_print_error(_("%P%F: Relocatable linking with relocations from format %s (%B) to format %s (%B) is not supported\n"),
                       input->xvec->name, input, output_file->xvec->name, output_file);
    if (compatible == nullptr) {
      if (link_args.warn_mismatch)
        link_print_error(_("%P: warning: %s architecture of input file `%B' is incompatible with %s output\n"),
                         jorb_printable_name(input), input, jorb_printable_name(output_file));
    } else if (input->sections != nullptr) {
      jorb_error_handler_type previous = nullptr;
      if (!link_args.warn_mismatch) previous = jorb_set_error_handler(silent_error_handler);
      bool ok = input->xvec->_jorb_merge_private_jorb_data(input, output_file);
      if (!link_args.warn_mismatch) jorb_set_error_handler(previous);
      if (!ok && link_args.warn_mismatch)
        link_print_error(_("%E%X: failed to merge target specific data of file %B\n"), input);
    }
  }
}
