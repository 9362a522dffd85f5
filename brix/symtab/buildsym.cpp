// The symtab builder: the symbol readers describe one compilation unit at a
// time through pending lists, a context stack and subfiles; at the end of
// the unit it becomes blocks, one blockvector and one symtab per source
// file, with the block structure checked and repaired.
#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"
#include "brix/values/values.h"

// Collects what a symbol reader reports about one compilation unit and turns it into blocks, a
// blockvector and symtabs. buildsym_begin_symtab clears the previous unit and opens its main file;
// the reader then adds symbols to pending lists, lines to subfiles, and pushes and pops contexts
// around scopes. Closing a scope turns its pending list into a block and adopts the blocks
// finished since the scope was opened. buildsym_finish_symtab closes what is still open, adds the
// static and global blocks, and copies the results to the objfile's obstack. The state is global,
// so one unit is built at a time.
pending_list *unit_static_symbols;
pending_list *unit_global_symbols;
// The symbols of the innermost open scope. context_stack_push saves and empties both lists;
// pop_context does not put them back, so its caller has to take them from the returned context.
pending_list *scope_local_symbols;
pending_list *scope_param_symbols;
// Newest blocks come first, and contained blocks come before their container. The nodes live on an
// objfile obstack, so the list is dropped by clearing the head, not freed.
finished_block_node *finished_blocks;
int context_stack_depth;
source_subfile *subfile_list;
source_subfile *active_subfile;
char *unit_main_file;
namespace {
char *unit_producer;
}
jorb_vma unit_start_address;
int unit_has_lines;
unsigned char compiler_flag;
// Attached to every symtab of the unit by buildsym_finish_symtab, then cleared so the next unit
// does not inherit it.
void *unit_macros;
void (*buildsym_finish_reader_hook)(objfile *file);

namespace {

// Used links kept for reuse by new_link, so closing many small scopes does not allocate each time.
pending_list *free_pendings;
// Grown by reallocation, so a pointer to an entry is good only until the next push.
lexical_context *context_stack;
int context_stack_size;
bool within_function;

struct subfile_name_link {
  subfile_name_link *next;
  char *name;
};
subfile_name_link *subfile_stack;

// INNER's range brought inside OUTER's; a block wholly outside becomes an
// empty one at OUTER's nearer end.
void clip_block(block *inner, const block *outer) {
  // The start is settled first because it is the lower bound for the end. With outer [100, 200],
  // inner [250, 300] becomes [200, 200]. The outer range must not be reversed, since std::clamp
  // needs ordered bounds; buildsym_close_block patches its block's end before clipping against it.
  inner->start = std::clamp(inner->start, outer->start, outer->end);
  inner->end = std::clamp(inner->end, inner->start, outer->end);
}

[[noreturn]] void inconsistent() {
  report_internal_error(__FILE_NAME__, __LINE__, "failed internal consistency check");
}

pending_list *new_link() {
  pending_list *link = free_pendings;
  if (link != nullptr)
    free_pendings = link->next;
  else
    link = static_cast<pending_list *>(checked_alloc(sizeof(pending_list)));
  link->next = nullptr;
  link->symbol_count = 0;
  return link;
}

// Recycles the links and leaves the list null, so returning the same list twice does no harm. The
// symbols themselves are untouched.
void return_links(pending_list **list) {
  while (*list != nullptr) {
    pending_list *next = (*list)->next;
    (*list)->next = free_pendings;
    free_pendings = *list;
    *list = next;
  }
}

// Unlike return_links, this gives the memory back to the heap.
void free_links(pending_list **list) {
  while (*list != nullptr) {
    pending_list *next = (*list)->next;
    checked_free(*list);
    *list = next;
  }
}

// The unit's pending symbols and those of its open contexts.  A unit begun
// inside another (damaged data) or a read that failed inside a function
// leaves them behind.
void free_unit_lists() {
  free_links(&unit_static_symbols);
  free_links(&unit_global_symbols);
  free_links(&scope_local_symbols);
  free_links(&scope_param_symbols);
  // Each open context holds the lists of the scope around it, which are reachable from nowhere
  // else once the depth is reset.
  for (int i = context_stack_depth; i-- > 0;) {
    free_links(&context_stack[i].saved_locals);
    free_links(&context_stack[i].saved_params);
  }
  context_stack_depth = 0;
}

// The file name decides; a name that tells nothing borrows the language of the subfile opened just
// before.
int language_from_subfiles(const char *name, const source_subfile *next) {
  int language = language_for_filename(name);
  if (language == language_unknown && next != nullptr)
    language = next->language;
  return language;
}

char *copy_or_null(const char *text) { return text != nullptr ? pool_copy_string(nullptr, text) : nullptr; }

const char *function_name_for_complaint(symbol *function) {
  const char *name = demangle_enabled ? symbol_display_name(&function->ginfo) : function->ginfo.name;
  return name;
}

void free_subfile(source_subfile *s) {
  checked_free(s->name);
  checked_free(s->dirname);
  // The line table is on the heap; a finished symtab has its own obstack copy, so freeing this one
  // does not affect it.
  checked_free(s->lines);
  checked_free(s->debugformat);
  checked_free(s);
}

void ensure_context_stack() {
  if (context_stack == nullptr) {
    context_stack_size = 10;
    context_stack = static_cast<lexical_context *>(
        checked_calloc(std::size_t(context_stack_size), sizeof(lexical_context)));
  }
}

}  // namespace

void buildsym_begin_symtab(const char *filename, const char *dirname, jorb_vma start) {
  checked_free(unit_main_file);
  unit_main_file = copy_or_null(filename);
  checked_free(unit_producer);
  unit_producer = nullptr;
  unit_start_address = start;
  ensure_context_stack();
  free_unit_lists();
  unit_has_lines = 0;
  within_function = false;
  // Forgotten without freeing, as the nodes belong to the obstack of the file they were built for.
  finished_blocks = nullptr;
  while (subfile_list != nullptr) {
    source_subfile *next = subfile_list->next;
    free_subfile(subfile_list);
    subfile_list = next;
  }
  active_subfile = nullptr;
  cp_namespace_begin_unit();
  // Must follow the emptying of the list: the main file then sits at the tail, and
  // buildsym_finish_symtab makes the last symtab it creates the primary one.
  subfile_begin(filename, dirname);
}

void subfile_begin(const char *name, const char *dirname) {
  // Only names are compared, so reopening a known file makes it active again and ignores the
  // directory passed this time.
  for (source_subfile *s = subfile_list; s != nullptr; s = s->next)
    if (s->name != nullptr && file_names_equal(s->name, name)) {
      active_subfile = s;
      return;
    }
  auto *s = static_cast<source_subfile *>(checked_calloc(1, sizeof(source_subfile)));
  s->next = subfile_list;
  subfile_list = s;
  active_subfile = s;
  s->name = copy_or_null(name);
  s->dirname = copy_or_null(dirname);
  s->language = language_from_subfiles(name, s->next);
  int own = language_for_filename(name);
  // One C++ or Fortran file name settles the unit: subfiles so far taken for C, such as shared
  // headers, switch to that language.
  if (own == language_cxx || own == language_fortran)
    for (source_subfile *t = subfile_list; t != nullptr; t = t->next)
      if (t->language == language_c)
        t->language = own;
  // The same rule for the other order, where a file whose name says C is opened after a C++ or
  // Fortran one.
  if (s->language == language_c && s->next != nullptr &&
      (s->next->language == language_cxx || s->next->language == language_fortran))
    s->language = s->next->language;
}

// Handles a reader that gave a directory first and the file name later. A subfile opened as
// "/src/" and fixed with "main.c" ends up with dirname "/src/" and name "main.c"; one that has a
// dirname, or no trailing slash, is left alone.
void subfile_fix_directory_name(source_subfile *subfile, const char *name) {
  if (subfile->dirname != nullptr || subfile->name == nullptr)
    return;
  std::size_t length = std::strlen(subfile->name);
  if (length == 0 || subfile->name[length - 1] != '/')
    return;
  // The string changes owner rather than being copied, so the old name must not be freed before
  // the next line replaces it.
  subfile->dirname = subfile->name;
  subfile->name = pool_copy_string(nullptr, name);
  checked_free(unit_main_file);
  unit_main_file = pool_copy_string(nullptr, name);
  subfile->language = language_from_subfiles(name, subfile->next);
}

void subfile_stack_push() {
  if (active_subfile == nullptr || active_subfile->name == nullptr)
    inconsistent();
  auto *link = static_cast<subfile_name_link *>(checked_alloc(sizeof(subfile_name_link)));
  // Borrowed from the subfile, not copied. The name that subfile_stack_pop returns therefore must
  // not be freed by the caller and lasts only as long as the subfile does.
  link->name = active_subfile->name;
  link->next = subfile_stack;
  subfile_stack = link;
}

char *subfile_stack_pop() {
  if (subfile_stack == nullptr)
    inconsistent();
  subfile_name_link *link = subfile_stack;
  subfile_stack = link->next;
  char *name = link->name;
  checked_free(link);
  return name;
}

void subfile_add_line(source_subfile *subfile, int line, jorb_vma address) {
  if (line == 0xffff)
    return;
  if (subfile->lines == nullptr) {
    subfile->lines_capacity = 1000;
    subfile->lines = static_cast<linetable *>(checked_alloc(
        sizeof(linetable) + sizeof(linetable_entry) * std::size_t(subfile->lines_capacity)));
    subfile->lines->count = 0;
    // Line numbers alone are enough to make buildsym_finish_symtab produce symtabs for the unit.
    unit_has_lines = 1;
  }
  // Grows one entry early: at count 999 of 1000 the capacity becomes 2000 before item 999 is
  // written. The table may move, so the entry reference is taken afterwards.
  if (subfile->lines->count + 1 >= subfile->lines_capacity) {
    subfile->lines_capacity *= 2;
    subfile->lines = static_cast<linetable *>(checked_realloc(
        subfile->lines,
        sizeof(linetable) + sizeof(linetable_entry) * std::size_t(subfile->lines_capacity)));
  }
  linetable_entry &e = subfile->lines->items[subfile->lines->count++];
  e.line = line;
  // Stored with the architecture's non-address bits stripped, so entries compare as plain code
  // addresses.
  e.pc = brixarch_addr_bits_remove(current_brixarch, address);
}

void buildsym_set_producer(const char *producer) {
  checked_free(unit_producer);
  unit_producer = copy_or_null(producer);
}

void subfile_set_debug_format(const char *format) {
  if (active_subfile == nullptr)
    return;
  checked_free(active_subfile->debugformat);
  active_subfile->debugformat = copy_or_null(format);
}

void pending_list_release(pending_list **list) { return_links(list); }

void pending_list_add_symbol(symbol *sym, pending_list **list) {
  // Symbols whose name starts with '#' are dropped silently; unnamed symbols are kept.
  if (sym->ginfo.name != nullptr && sym->ginfo.name[0] == '#')
    return;
  // New links go on the front, so only the head link can have free slots and all later ones are
  // full.
  if (*list == nullptr || (*list)->symbol_count == PENDING_LIST_SIZE) {
    pending_list *link = new_link();
    link->next = *list;
    *list = link;
  }
  (*list)->items[(*list)->symbol_count++] = sym;
  // Anonymous namespaces are inferred from symbol names only when the reader supplies no namespace
  // information itself.
  if (sym->ginfo.language == language_cxx && !reader_has_namespace_info)
    cp_scan_anonymous_namespaces(sym);
}

// Searches newest first, so the latest of several symbols with one name wins. NAME need not be
// terminated: the length bounds the comparison, and the terminator test keeps "foo" with length 3
// from matching "foobar".
symbol *pending_list_find_symbol(pending_list *list, const char *name, int length) {
  for (; list != nullptr; list = list->next)
    for (int i = list->symbol_count - 1; i >= 0; i--) {
      const char *n = list->items[i]->ginfo.name;
      if (std::strncmp(n, name, std::size_t(length)) == 0 && n[length] == '\0')
        return list->items[i];
    }
  return nullptr;
}

// Symbols are added one by one instead of splicing links, which keeps the target's rule that only
// its head link is partly filled. The source ends up empty, so the two lists must be different.
void pending_lists_merge(pending_list **source, pending_list **target) {
  for (pending_list *link = *source; link != nullptr; link = link->next)
    for (int i = 0; i < link->symbol_count; i++)
      pending_list_add_symbol(link->items[i], target);
  return_links(source);
}

lexical_context *context_stack_push(int depth, jorb_vma address) {
  ensure_context_stack();
  if (context_stack_depth == context_stack_size) {
    context_stack_size *= 2;
    context_stack = static_cast<lexical_context *>(
        checked_realloc(context_stack, std::size_t(context_stack_size) * sizeof(lexical_context)));
  }
  lexical_context *c = &context_stack[context_stack_depth++];
  c->saved_locals = scope_local_symbols;
  c->saved_params = scope_param_symbols;
  // Whatever is finished after this node was closed inside the new scope; buildsym_close_block
  // stops at the mark when it adopts nested blocks.
  c->blocks_mark = finished_blocks;
  c->start_address = address;
  c->level = depth;
  // Stays null for a plain lexical block; the reader fills it in when the scope is a function's.
  c->function = nullptr;
  c->reader_word = nullptr;
  scope_local_symbols = scope_param_symbols = nullptr;
  return c;
}

// The result points at the slot just vacated. It can be read until the next push, which may
// overwrite or move it.
lexical_context *pop_context() {
  if (!(context_stack_depth > 0))
    report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.", "pop_context",
                          "context_stack_depth > 0");
  return &context_stack[--context_stack_depth];
}

// Builds a block from LIST, empties the list, then nests the blocks finished since blocks_mark
// inside the new one. A null mark takes in the whole finished list, and a null function makes a
// block that belongs to no function.
block *buildsym_close_block(symbol *function, pending_list **list,
                            finished_block_node *blocks_mark, jorb_vma start, jorb_vma end,
                            objfile *file) {
  libtesk::obstack *obstack = &file->symbol_obstack;
  auto *b = static_cast<block *>(libtesk::obstack_alloc(obstack, sizeof(block)));
  std::memset(b, 0, sizeof *b);
  // Must come before return_links below, which recycles the list. The parameter fields of a
  // function type are later filled in this dictionary's iteration order.
  b->symbol_dict = function != nullptr ? dict_make_linear(obstack, *list) : dict_make_hashed(obstack, *list);
  b->start = start;
  b->end = end;
  b->compiled_flag = compiler_flag;

  if (function != nullptr) {
    b->function = function;
    // Replaces the address that the symbol's value held until now. demote_functions_without_blocks
    // looks for function symbols that never got this far.
    function->ginfo.value.block = b;
    type_node *ftype = function->type;
    // Parameter types are derived from the argument symbols only if the type has no fields yet, so
    // a type already described by the reader keeps its own.
    if (ftype != nullptr && ftype->core->nfields == 0) {
      int params = 0;
      dict_iterator it;
      for (symbol *sym = dict_iterator_begin(b->symbol_dict, &it); sym != nullptr;
           sym = dict_iterator_advance(&it))
        if (address_class_is_argument(sym->addr_class))
          params++;
      if (params > 0) {
        // Allocated with the type's owner rather than on this obstack, so the fields last as long
        // as the type that points to them.
        auto *fields = static_cast<type_field_entry *>(
            type_owner_alloc(ftype->core->objfile, std::size_t(params) * sizeof(type_field_entry)));
        int i = 0;
        for (symbol *sym = dict_iterator_begin(b->symbol_dict, &it); sym != nullptr;
             sym = dict_iterator_advance(&it))
          if (address_class_is_argument(sym->addr_class)) {
            fields[i].type = sym->type;
            fields[i].artificial = 0;
            i++;
          }
        ftype->core->fields = fields;
        ftype->core->nfields = short(params);
      }
    }
    if (function->ginfo.language == language_cxx)
      cp_block_set_scope(function, b, obstack);
  }
  return_links(list);

  // A reversed range becomes empty: start 0x200 with end 0x1f0 gives [0x200, 0x200]. This has to
  // happen before the nesting pass, which clips inner blocks against this range.
  if (end < start) {
    if (function != nullptr)
      report_complaint(symbol_read_complaints,
                       "block end address less than block start address in %s (patched it)",
                       function_name_for_complaint(function));
    else
      report_complaint(symbol_read_complaints,
                       "block end address 0x%s less than block start address 0x%s (patched it)",
                       hex_unpadded(end, 8), hex_unpadded(start, 8));
    b->end = b->start;
  }

  finished_block_node *last = nullptr;
  bool clipped = false;
  for (finished_block_node *n = finished_blocks; n != nullptr && n != blocks_mark; n = n->next) {
    block *inner = n->block;
    // A block with a superblock was already adopted by a deeper scope; only the outermost of the
    // nested blocks hang directly under the new one. An inner [0x90, 0x120] in [0x100, 0x200] is
    // cut to [0x100, 0x120].
    if (inner->superblock == nullptr) {
      inner->superblock = b;
      if (inner->start < b->start || inner->end > b->end) {
        if (function != nullptr)
          report_complaint(symbol_read_complaints, "inner block not inside outer block in %s",
                           function_name_for_complaint(function));
        else
          report_complaint(symbol_read_complaints,
                           "inner block (0x%s-0x%s) not inside outer block (0x%s-0x%s)",
                           hex_unpadded(inner->start, 8), hex_unpadded(inner->end, 8),
                           hex_unpadded(b->start, 8), hex_unpadded(b->end, 8));
        clip_block(inner, b);
        clipped = true;
      }
    }
    last = n;
  }
  if (clipped) {
    // The blocks inside one clipped just now may lie outside it now: clip
    // them too, each after the block holding it (which follows them in the
    // list).
    std::vector<block *> inside;
    for (finished_block_node *n = finished_blocks; n != nullptr && n != blocks_mark; n = n->next)
      inside.push_back(n->block);
    // Walking backwards meets each container before its contents, so every block is clipped
    // against a range that is already final. Direct children of the new block were clipped above.
    for (auto it = inside.rbegin(); it != inside.rend(); ++it)
      if ((*it)->superblock != b)
        clip_block(*it, (*it)->superblock);
  }

  auto *node = static_cast<finished_block_node *>(
      libtesk::obstack_alloc(obstack, sizeof(finished_block_node)));
  node->block = b;
  // Goes in right after the oldest nested block. If A and then B were closed inside C, with M
  // finished earlier, the list becomes B, A, C, M. Inserting at the front instead would place the
  // container after its contents in the blockvector.
  if (last != nullptr) {
    node->next = last->next;
    last->next = node;
  } else {
    node->next = finished_blocks;
    finished_blocks = node;
  }
  return b;
}

blockvector *buildsym_make_blockvector(objfile *file) {
  int count = 0;
  for (finished_block_node *n = finished_blocks; n != nullptr; n = n->next)
    count++;
  auto *bv = static_cast<blockvector *>(libtesk::obstack_alloc(
      &file->symbol_obstack, sizeof(blockvector) + sizeof(block *) * std::size_t(count)));
  bv->count = count;
  // Filling from the back reverses the list, so containers get lower indexes than their contents:
  // B, A, C, M becomes M, C, A, B.
  int i = count;
  for (finished_block_node *n = finished_blocks; n != nullptr; n = n->next)
    bv->blocks[--i] = n->block;
  finished_blocks = nullptr;
  // Only reports; the order is left as it is, although the address lookup's binary search depends
  // on ascending starts.
  for (i = 1; i < count; i++)
    if (bv->blocks[i - 1]->start > bv->blocks[i]->start)
      report_complaint(symbol_read_complaints, "block at %s out of order",
                       address_hex_string_unpadded(bv->blocks[i]->start));
  return bv;
}

namespace {

// A function's symbol gets its block when the function's scope closes.
// Damaged debugging data can name a function whose scope never closes
// (its end lost, or a type alone that says "function"): its value is then
// still its address, which everything that walks blocks would take for
// one.  Such a symbol is kept as a static object at that address.
void demote_functions_without_blocks(const blockvector *bv) {
  // Membership is tested by pointer value alone, so a symbol value that is really an address is
  // never dereferenced.
  std::unordered_set<const block *> built(bv->blocks, bv->blocks + bv->count);
  for (int i = 0; i < bv->count; i++) {
    dict_iterator it;
    for (symbol *sym = dict_iterator_begin(bv->blocks[i]->symbol_dict, &it); sym != nullptr;
         sym = dict_iterator_advance(&it))
      if (sym->addr_class == LOC_BLOCK && built.count(sym->ginfo.value.block) == 0) {
        report_complaint(symbol_read_complaints, "function `%s' has no block",
                         sym->ginfo.name != nullptr ? sym->ginfo.name : "<unnamed>");
        sym->addr_class = LOC_STATIC;
      }
  }
}

}  // namespace

symtab *buildsym_finish_symtab(jorb_vma end, objfile *file, int section) {
  // One context still open is normal here, as the unit's last function may have nothing after it
  // to close it; it is closed at the unit's end address.
  if (context_stack_depth > 0) {
    lexical_context *c = pop_context();
    buildsym_close_block(c->function, &scope_local_symbols, c->blocks_mark, c->start_address, end,
                         file);
    // What the open contexts saved has no block to go to any more.
    return_links(&c->saved_locals);
    return_links(&c->saved_params);
    if (context_stack_depth > 0) {
      report_complaint(symbol_read_complaints, "Context stack not empty in end_symtab");
      while (context_stack_depth > 0) {
        lexical_context *open = pop_context();
        return_links(&open->saved_locals);
        return_links(&open->saved_params);
      }
    }
  }

  if (file->flags & OBJFILE_REORDERED) {
    // Highest start first, so the blockvector (filled backwards) ends up in
    // address order.
    std::vector<finished_block_node *> nodes;
    for (finished_block_node *n = finished_blocks; n != nullptr; n = n->next)
      nodes.push_back(n);
    // The sort must be stable: blocks with equal starts keep their list order, contents before
    // container, which the blockvector needs.
    std::stable_sort(nodes.begin(), nodes.end(), [](const finished_block_node *a, const finished_block_node *b) {
      return a->block->start > b->block->start;
    });
    finished_blocks = nullptr;
    // Pushing from the last node to the first rebuilds the linked list in the sorted order.
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
      (*it)->next = finished_blocks;
      finished_blocks = *it;
    }
  }

  // Runs before the static and global lists become blocks, so symbols the hook adds to those lists
  // still make it into the unit.
  if (buildsym_finish_reader_hook != nullptr)
    buildsym_finish_reader_hook(file);

  blockvector *bv = nullptr;
  if (finished_blocks != nullptr || unit_main_file != nullptr || unit_global_symbols != nullptr ||
      unit_has_lines || unit_macros != nullptr) {
    // Static first, then global: each takes a null mark and lands at the tail of the list, so
    // global becomes block 0 and static block 1, with global as its superblock. This also comes
    // after the sort above, which could otherwise move them.
    buildsym_close_block(nullptr, &unit_static_symbols, nullptr, unit_start_address, end, file);
    buildsym_close_block(nullptr, &unit_global_symbols, nullptr, unit_start_address, end, file);
    bv = buildsym_make_blockvector(file);
    cp_namespace_end_unit(bv->blocks[STATIC_BLOCK], &file->symbol_obstack);
    // Needs the finished blockvector, since a function's block counts as built only if it is
    // listed there.
    demote_functions_without_blocks(bv);
  }

  symtab *last = nullptr;
  while (subfile_list != nullptr) {
    source_subfile *sub = subfile_list;
    subfile_list = sub->next;
    // Without a blockvector or a name no symtab is made, but the subfile is still freed below.
    if (bv != nullptr && sub->name != nullptr) {
      symtab *s = symtab_new_for_file(sub->name, file);
      s->blockvector = bv;
      s->macros = unit_macros;
      if (sub->lines != nullptr) {
        linetable *lines = sub->lines;
        if (file->flags & OBJFILE_REORDERED)
          std::stable_sort(lines->items, lines->items + lines->count,
                           [](const linetable_entry &a, const linetable_entry &b) {
                             return a.pc != b.pc ? a.pc < b.pc : a.line < b.line;
                           });
        // Copies only the entries in use, not the spare capacity; any sorting has to be done by
        // now.
        std::size_t bytes = sizeof(linetable) + sizeof(linetable_entry) * std::size_t(lines->count);
        s->linetable = static_cast<linetable *>(libtesk::obstack_copy(&file->symbol_obstack, lines, bytes));
      }
      s->line_section = section;
      if (sub->dirname != nullptr)
        s->dirname = obstack_save_string(sub->dirname, int(std::strlen(sub->dirname)), &file->symbol_obstack);
      // Everything here is on the objfile's obstack: nothing to free alone.
      s->release_kind = RELEASE_NOTHING;
      s->language = sub->language;
      if (sub->debugformat != nullptr)
        s->debugformat =
            obstack_save_string(sub->debugformat, int(std::strlen(sub->debugformat)), &file->symbol_obstack);
      if (unit_producer != nullptr)
        s->producer = obstack_save_string(unit_producer, int(std::strlen(unit_producer)), &file->symbol_obstack);
      s->primary = 0;
      last = s;
    }
    free_subfile(sub);
  }
  active_subfile = nullptr;
  // The main file was opened first and so is taken off the list last, which makes its symtab the
  // primary one.
  if (last != nullptr)
    last->primary = 1;
  checked_free(unit_main_file);
  unit_main_file = nullptr;
  checked_free(unit_producer);
  unit_producer = nullptr;
  unit_macros = nullptr;
  return last;
}

// Gives a bucket from 0 to 126; the remainder is taken while the value is unsigned, so it cannot
// be negative. "a" gives 97, and "ab" gives 1627429073 % 127 = 19.
int buildsym_name_hash(const char *name) {
  unsigned h = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p != '\0'; p++)
    h = (h * 16777619u) ^ *p;
  return int(h % 127);
}

// Clears pending symbols, contexts and blocks but leaves subfiles and the main file name in place;
// buildsym_free_pendings drops those as well.
void buildsym_reset_state() {
  free_links(&free_pendings);
  free_unit_lists();
  finished_blocks = nullptr;
  unit_macros = nullptr;
}

void buildsym_start_reader() { buildsym_reset_state(); }

// Ignores its argument and can run at any point of a read, since every list may already be empty.
// The context stack's array is kept for the next unit, with only its depth reset.
void buildsym_free_pendings(void *) {
  free_links(&free_pendings);
  free_unit_lists();
  finished_blocks = nullptr;
  unit_macros = nullptr;
  // And the unit it was building: left in place, the next read would take
  // it for a unit still open and skip its own.
  while (subfile_stack != nullptr) {
    subfile_name_link *link = subfile_stack;
    subfile_stack = link->next;
    // Frees just the link: the name belongs to a subfile and goes with it in the next loop.
    checked_free(link);
  }
  while (subfile_list != nullptr) {
    source_subfile *next = subfile_list->next;
    free_subfile(subfile_list);
    subfile_list = next;
  }
  active_subfile = nullptr;
  checked_free(unit_main_file);
  unit_main_file = nullptr;
  checked_free(unit_producer);
  unit_producer = nullptr;
}
