// The table of references behind --cref and NOCROSSREFS: every symbol the
// library reports, with the files that define it, make it common or refer
// to it.
#include "kelm/cref.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kelm/messages.h"
#include "kelm/settings.h"
#include "kelm/statements.h"
#include "libtesk/xmalloc.h"

namespace {

// Records which files define, share or refer to each symbol, then prints the result or checks it
// against the NOCROSSREFS lists. cref_add_reference fills a hash table of symbols, each with a
// linked list of per-file records, and an index from symbol and file to the record.
// cref_print_table and cref_check_nocrossrefs run after the references are in, since both take a
// snapshot of the entries and look each name up in the main link table. The check then rereads
// relocations, because the records say which file refers to a symbol but not from which section.
struct cref_ref {
  cref_ref *next;
  jorb *ajorb;
  // Separate flags rather than one state, since a file may both refer to a symbol and define it.
  bool def, common, undef;
};

// The root must stay the first member: the table deals in jorb_hash_entry pointers, and the code
// casts them straight to cref_entry and back.
struct cref_entry {
  jorb_hash_entry root;
  char *demangled;
  // Newest file first, as each new record is put at the head.
  cref_ref *refs;
};

jorb_hash_table cref_table;
// Says that creation was tried, while cref_ok says that it worked. With two flags a failed setup
// is reported once and later references are dropped quietly.
bool cref_created = false;
bool cref_ok = false;
// Raised by cref_newfunc for each entry made; it sizes the snapshot and is checked against it
// before printing.
std::size_t cref_count = 0;

struct entry_file_hash {
  std::size_t operator()(const std::pair<const void *, const void *> &k) const {
    return std::hash<const void *>()(k.first) * 31 + std::hash<const void *>()(k.second);
  }
};
// Keyed by symbol entry and file handle. The records belong to the hash table's memory, and the
// map only points at them.
std::unordered_map<std::pair<const void *, const void *>, cref_ref *, entry_file_hash> cref_refs_by_file;

// Makes an entry for the hash table. A null entry asks for memory from the table itself; the extra
// fields are set here, and the base function then fills in the root.
jorb_hash_entry *cref_newfunc(jorb_hash_entry *entry, jorb_hash_table *table, const char *string) {
  auto *e = reinterpret_cast<cref_entry *>(entry);
  if (e == nullptr) e = static_cast<cref_entry *>(jorb_hash_allocate(table, sizeof(cref_entry)));
  if (e == nullptr) return nullptr;
  e->demangled = nullptr;
  e->refs = nullptr;
  ++cref_count;
  return jorb_hash_newfunc(&e->root, table, string);
}

jorb_link_hash_entry *main_entry(const char *name) {
  jorb_link_hash_entry *h = jorb_link_hash_lookup(link_info.hash, name, false, false, true);
  if (h == nullptr) link_print_error(_("%P: symbol `%T' missing from main hash table\n"), name);
  return h;
}

// Copies the entry pointers into a vector so that they can be sorted or walked with an ordinary
// loop. The entries themselves stay in the table, so changes made through the pointers, such as
// setting demangled, are lasting.
std::vector<cref_entry *> collect_entries() {
  std::vector<cref_entry *> all;
  all.reserve(cref_count);
  jorb_hash_traverse(
      &cref_table,
      [](jorb_hash_entry *e, void *data) -> jorb_boolean {
        static_cast<std::vector<cref_entry *> *>(data)->push_back(reinterpret_cast<cref_entry *>(e));
        return true;
      },
      &all);
  return all;
}

}  // namespace

bool cref_initialized() { return cref_created && cref_ok; }

void cref_add_reference(const char *name, jorb *ajorb, asection *section, jorb_vma) {
  if (!cref_created) {
    cref_created = true;
    cref_ok = jorb_hash_table_init(&cref_table, cref_newfunc);
    if (!cref_ok) link_print_error(_("%X%P: jorb_hash_table_init of cref table failed: %E\n"));
  }
  if (!cref_ok) return;
  // The key is copied: symbol names of an input may be released before the
  // table is printed.
  auto *e = reinterpret_cast<cref_entry *>(jorb_hash_lookup(&cref_table, name, true, true));
  if (e == nullptr) {
    link_print_error(_("%X%P: cref_hash_lookup failed: %E\n"));
    return;
  }
  // A file's reference is found through an index, not by walking the
  // symbol's list, so a symbol that many files use costs no scan each time.
  cref_ref *&r = cref_refs_by_file[{e, ajorb}];
  // A null slot means this is the file's first report for the symbol. The slot is a reference into
  // the map, so the assignment below also fills the index; if the allocation fails it stays null
  // and the next report tries again.
  if (r == nullptr) {
    r = static_cast<cref_ref *>(jorb_hash_allocate(&cref_table, sizeof(cref_ref)));
    if (r == nullptr) {
      link_print_error(_("%X%P: cref_hash_lookup failed: %E\n"));
      return;
    }
    r->ajorb = ajorb;
    r->def = r->common = r->undef = false;
    r->next = e->refs;
    e->refs = r;
  }
  // Flags are only ever added. A file that first refers to a symbol and later defines it ends with
  // undef and def both set, and is listed once, among the defining files.
  if (jorb_is_und_section(section))
    r->undef = true;
  else if (jorb_is_com_section(section))
    r->common = true;
  else
    r->def = true;
}

// Prints the symbols sorted by demangled name, with file names starting at column 50. "main" takes
// 5 columns with its space, so 45 blanks follow; a name of 50 characters or more gets just the one
// space.
void cref_print_table(std::FILE *stream) {
  constexpr std::size_t file_column = 50;
  std::string heading = _("Symbol");
  std::fprintf(stream, _("\nCross Reference Table\n\n"));
  std::fputs(heading.c_str(), stream);
  for (std::size_t n = heading.size(); n < file_column; ++n) std::fputc(' ', stream);
  std::fputs(_("File\n"), stream);
  if (!cref_initialized()) {
    std::fputs(_("No symbols\n"), stream);
    return;
  }
  std::vector<cref_entry *> all = collect_entries();
  for (cref_entry *e : all) {
    // The names are filled in here and not cleared afterwards, so the table can be printed only
    // once; a second run over its entries would stop at this test.
    if (e->demangled != nullptr) link_internal_error();
    e->demangled = link_demangle_name(e->root.string);
  }
  if (all.size() != cref_count) link_internal_error();
  std::sort(all.begin(), all.end(),
            [](cref_entry *a, cref_entry *b) { return std::strcmp(a->demangled, b->demangled) < 0; });
  for (cref_entry *e : all) {
    jorb_link_hash_entry *h = main_entry(e->root.string);
    if (h != nullptr) {
      // A symbol whose section went to no output section is not part of the output and is not
      // listed.
      if (h->type == jorb_link_hash_defined && h->u.def.section->output_section == nullptr) continue;
      if ((h->type == jorb_link_hash_defined || h->type == jorb_link_hash_defweak) &&
          h->u.def.section->owner != nullptr && (h->u.def.section->owner->flags & DYNAMIC) != 0) {
        // A symbol defined in a shared library is worth listing only if some ordinary file
        // mentions it, so one non-dynamic record is enough to keep it.
        bool all_dynamic = true;
        for (cref_ref *r = e->refs; r != nullptr; r = r->next)
          if ((r->ajorb->flags & DYNAMIC) == 0) all_dynamic = false;
        if (all_dynamic) continue;
      }
    }
    std::fprintf(stream, "%s ", e->demangled);
    std::size_t column = std::strlen(e->demangled) + 1;
    // The first pass lists the defining files and the second all others, so definitions come first
    // whatever the order of the reports.
    for (int pass = 0; pass < 2; ++pass) {
      for (cref_ref *r = e->refs; r != nullptr; r = r->next) {
        if (r->def != (pass == 0)) continue;
        for (; column < file_column; ++column) std::fputc(' ', stream);
        link_print_to(stream, "%B\n", r->ajorb);
        // The next file starts on a fresh line and is padded from column 0, lining up under the
        // first.
        column = 0;
      }
    }
    // Still non-zero means that no file was printed, though an entry is expected to have at least
    // one record.
    if (column != 0) link_internal_error();
  }
}

namespace {

// Uses the same cache on the input entry as the warning callback, so whichever runs first reads
// the symbols for both. Without an entry the caller frees the array through to_free.
asymbol **file_symbols(lang_input_file *f, jorb *ajorb, asymbol ***to_free) {
  *to_free = nullptr;
  if (f != nullptr && f->asymbols != nullptr) return f->asymbols;
  long size = jorb_get_symtab_upper_bound(ajorb);
  if (size < 0) link_print_error(_("%B%F: could not read symbols; %E\n"), ajorb);
  auto **syms = static_cast<asymbol **>(libtesk::xmalloc(static_cast<std::size_t>(size) + sizeof(asymbol *)));
  long count = jorb_canonicalize_symtab(ajorb, syms);
  if (count < 0) link_print_error(_("%B%F: could not read symbols: %E\n"), ajorb);
  if (f != nullptr) {
    f->asymbols = syms;
    f->symbol_count = count;
  } else {
    *to_free = syms;
  }
  return syms;
}

bool in_list(const lang_nocrossref *list, const char *name) {
  for (; list != nullptr; list = list->next)
    if (std::strcmp(list->name, name) == 0) return true;
  return false;
}

// References of AJORB to NAME (or, without a name, to section symbols of
// DEF) from sections placed in other output sections of the command.
void check_refs(const char *name, asection *def, jorb *ajorb, const lang_nocrossref *ncrs) {
  auto *f = static_cast<lang_input_file *>(ajorb->usrdata);
  asymbol **to_free = nullptr;
  asymbol **syms = file_symbols(f, ajorb, &to_free);
  // Both callers make sure that the defining section has an output section before they come here.
  const char *def_out = def->output_section->name;
  for (asection *s = ajorb->sections; s != nullptr; s = s->next) {
    if (s->output_section == nullptr) continue;
    const char *out = s->output_section->name;
    // With NOCROSSREFS(.text .data) and a definition in .data, relocations from .text are
    // examined, while those from .data itself or from .bss are skipped.
    if (std::strcmp(out, def_out) == 0 || !in_list(ncrs, out)) continue;
    long size = jorb_get_reloc_upper_bound(ajorb, s);
    if (size < 0) link_print_error(_("%B%F: could not read relocs: %E\n"), ajorb);
    if (size == 0) continue;
    auto **relocs = static_cast<arelent **>(libtesk::xmalloc(static_cast<std::size_t>(size)));
    long count = jorb_canonicalize_reloc(ajorb, s, relocs, syms);
    if (count < 0) link_print_error(_("%B%F: could not read relocs: %E\n"), ajorb);
    for (long i = 0; i < count && relocs[i] != nullptr; ++i) {
      arelent *r = relocs[i];
      if (r->sym_ptr_ptr == nullptr || *r->sym_ptr_ptr == nullptr) continue;
      asymbol *sym = *r->sym_ptr_ptr;
      // With a name the relocation's symbol is compared by name. Without one only the section
      // symbol of def counts, which is how references to local data commonly appear.
      bool hit = name != nullptr ? std::strcmp(sym->name, name) == 0
                                 : (sym->flags & SYM_SECTION_SYM) != 0 && sym->section == def;
      if (hit)
        link_print_error(_("%X%C: prohibited cross reference from %s to `%T' in %s\n"), ajorb, s, r->address, out,
                         sym->name, def_out);
    }
    std::free(relocs);
  }
  std::free(to_free);
}

}  // namespace

void cref_check_nocrossrefs() {
  if (!cref_initialized()) return;
  for (cref_entry *e : collect_entries()) {
    jorb_link_hash_entry *h = jorb_link_hash_lookup(link_info.hash, e->root.string, false, false, true);
    if (h == nullptr) {
      link_print_error(_("%P: symbol `%T' missing from main hash table\n"), e->root.string);
      continue;
    }
    // Common and undefined symbols have no defining section to compare, so they are passed over.
    if (h->type != jorb_link_hash_defined && h->type != jorb_link_hash_defweak) continue;
    asection *def = h->u.def.section;
    if (def->output_section == nullptr) continue;
    for (lang_nocrossrefs *n = nocrossref_sets; n != nullptr; n = n->next) {
      if (!in_list(n->list, def->output_section->name)) continue;
      for (cref_ref *r = e->refs; r != nullptr; r = r->next) check_refs(e->root.string, def, r->ajorb, n->list);
    }
  }
  // The first loop works from named symbols and misses references made through section symbols.
  // Those point into the same file, so each section is checked only against the relocations of its
  // own file.
  for (lang_input_file *f = loaded_files_head; f != nullptr; f = f->next_loaded) {
    jorb *ajorb = f->the_jorb;
    if (ajorb == nullptr || ajorb->format != jorb_object) continue;
    for (asection *s = ajorb->sections; s != nullptr; s = s->next) {
      if (s->output_section == nullptr) continue;
      for (lang_nocrossrefs *n = nocrossref_sets; n != nullptr; n = n->next)
        if (in_list(n->list, s->output_section->name)) check_refs(nullptr, s, ajorb, n->list);
    }
  }
}
