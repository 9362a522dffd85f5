// The write pass over a store: units, files and their names in order,
// functions with their blocks, line records interleaved by address, and
// every type bottom-up through the writer's callbacks; class ids for struct
// definitions and the structural comparison that shares them.
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "morvane/debug-private.h"
#include "morvane/debug.h"
#include "morvane/tools.h"

// The class-id list of one pass, by kind and tag: the entries a new class
// can share an id with are those of its own kind and tag, newest first.
struct debug_id_index {
  // Each list is in order of id assignment, oldest first, so a search that wants the newest match
  // walks it backwards.
  std::unordered_map<std::string, std::vector<debug_type>> by_key;
};

namespace {

// A null tag gives just the kind letter, while an empty tag still adds the colon, so untagged
// classes don't share a list with classes whose tag is "".
std::string id_key(debug_kind_code kind, const char *tag) {
  std::string key(1, static_cast<char>('A' + kind));
  if (tag != nullptr) {
    key += ':';
    key += tag;
  }
  return key;
}

// One of these lives for a single debug_write_units call and is passed by reference through the
// whole recursion. Progress that isn't kept here (marks, ids, depth, the line cursor) sits in the
// store.
struct pass {
  debug_store *store;
  const debug_writer_ops *ops;
  // Handed unchanged to every writer callback; nothing here looks inside it.
  void *state;
  // The types being written, outermost first, each with whether meeting it
  // again ends the walk there (a struct definition's mark, a name entry's
  // mark).
  std::vector<std::pair<debug_type, bool>> path;
  // Types written for the current file-level name: shared parts of a type
  // graph are written at every use, so a small graph can expand without
  // end; past this many the pass stops.
  long steps = 0;
};

// Counted per file-level entry, so a function shares one budget among its parameters, locals and
// nested blocks.
constexpr long write_budget = 2000000;

bool write_type(pass &p, debug_type type, debug_name_entry *name);

// Gives TYPE an id valid for this pass, reusing that of a structurally equal class of the same
// kind and tag. Ids at or below base_id are left over from earlier passes and count as unassigned:
// with base_id 7, a class still holding 5 is looked up again, and the first new class gets 8.
bool assign_class_id(debug_store *store, const char *tag, debug_type type) {
  debug_class_info *c = type->u.klass;
  if (c->id > store->base_id) return true;
  std::vector<debug_type> &same_key = store->id_index->by_key[id_key(type->kind, tag)];
  for (auto it = same_key.rbegin(); it != same_key.rend(); ++it)
    if (debug_types_same(store, *it, type)) {
      // The class isn't added to the list when it shares an id, since the equal one already there
      // will match whatever this one would.
      c->id = (*it)->u.klass->id;
      return true;
    }
  // The id is set only after the search, so during the comparisons this class still looks
  // unassigned and is compared by its structure.
  c->id = ++store->class_id;
  same_key.push_back(type);
  auto *entry = static_cast<debug_class_id_entry *>(debug_alloc(store, sizeof(debug_class_id_entry)));
  entry->type = type;
  entry->tag = tag;
  entry->next = store->id_list;
  store->id_list = entry;
  return true;
}

bool is_class_kind(debug_kind_code kind) {
  return kind == DEBUG_KIND_STRUCT || kind == DEBUG_KIND_UNION || kind == DEBUG_KIND_CLASS ||
         kind == DEBUG_KIND_UNION_CLASS;
}

// Writes the pending line records below ADDRESS and leaves the cursor on the first one that isn't.
// The cursor only moves forward within a unit, so each record goes out at most once. With records
// at 0x10, 0x14 and 0x20, a call for 0x14 writes just the first, and a later call for 0x20 writes
// the second.
bool write_lines_before(pass &p, jorb_vma address) {
  debug_store *store = p.store;
  while (store->write_line_chunk != nullptr) {
    debug_line_chunk *chunk = store->write_line_chunk;
    // A reference into the store, so that both the increment and the reset to 0 are still there at
    // the next call.
    int &i = store->write_line_index;
    // An unused slot ends the filled part of a chunk; whatever follows it in that chunk is
    // skipped.
    if (i >= debug_line_chunk_slots || chunk->line[i] == debug_unused_line) {
      store->write_line_chunk = chunk->next;
      i = 0;
      continue;
    }
    // Records are taken in stored order, not sorted: one with a lower address behind this one
    // waits until this one has been written.
    if (chunk->address[i] >= address) break;
    if (!p.ops->line(p.state, chunk->file->filename, chunk->line[i], chunk->address[i])) return false;
    i++;
  }
  return true;
}

// Writes a definition's members between its begin and end callbacks. Each member's type is written
// just before the callback that names the member, so the writer must hold on to the last type it
// received. The caller has already marked the class, which turns a use of it among its own members
// into a reference.
bool write_class_body(pass &p, debug_type type, const char *tag) {
  const debug_writer_ops *ops = p.ops;
  debug_class_info *c = type->u.klass;
  const bool is_class = type->kind == DEBUG_KIND_CLASS || type->kind == DEBUG_KIND_UNION_CLASS;
  // A type without class details goes out with id 0 and no members.
  const unsigned int id = c != nullptr ? c->id : 0;
  if (!is_class) {
    if (!ops->struct_begin(p.state, tag, id, type->kind == DEBUG_KIND_STRUCT, type->size)) return false;
    if (c != nullptr && c->fields != nullptr)
      for (debug_field_record **f = c->fields; *f != nullptr; f++) {
        if (!write_type(p, (*f)->type, nullptr)) return false;
        if (!ops->struct_field(p.state, (*f)->name, (*f)->bitpos, (*f)->bitsize, (*f)->visibility)) return false;
      }
    return ops->struct_end(p.state);
  }

  debug_type vptrbase = c != nullptr ? c->vptrbase : nullptr;
  // A class that is its own vptrbase isn't written here, as that would start on the class again
  // before its begin callback. The last argument of class_begin reports that case instead; any
  // other vptrbase type is written ahead of class_begin.
  if (vptrbase != nullptr && vptrbase != type && !write_type(p, vptrbase, nullptr)) return false;
  if (!ops->class_begin(p.state, tag, id, type->kind == DEBUG_KIND_CLASS, type->size, vptrbase != nullptr,
                        vptrbase == type))
    return false;
  if (c != nullptr) {
    if (c->fields != nullptr)
      for (debug_field_record **f = c->fields; *f != nullptr; f++) {
        if (!write_type(p, (*f)->type, nullptr)) return false;
        bool ok = (*f)->static_member
                      ? ops->class_static_member(p.state, (*f)->name, (*f)->physname, (*f)->visibility)
                      : ops->struct_field(p.state, (*f)->name, (*f)->bitpos, (*f)->bitsize, (*f)->visibility);
        if (!ok) return false;
      }
    if (c->baseclasses != nullptr)
      for (debug_base_record **b = c->baseclasses; *b != nullptr; b++) {
        if (!write_type(p, (*b)->type, nullptr)) return false;
        if (!ops->class_base(p.state, (*b)->bitpos, (*b)->is_virtual, (*b)->visibility)) return false;
      }
    if (c->methods != nullptr)
      for (debug_method_record **m = c->methods; *m != nullptr; m++) {
        if (!ops->class_method_begin(p.state, (*m)->name)) return false;
        if ((*m)->variants != nullptr)
          for (debug_variant_record **v = (*m)->variants; *v != nullptr; v++) {
            // The context type, when there is one, comes before the variant's own type.
            // class_method_variant is told whether it was written, so the writer knows how many
            // types to take.
            if ((*v)->context != nullptr && !write_type(p, (*v)->context, nullptr)) return false;
            if (!write_type(p, (*v)->type, nullptr)) return false;
            // Static methods are recognised by this reserved voffset value, and their callback
            // gets no offset.
            bool ok = (*v)->voffset == DEBUG_VOFFSET_STATIC
                          ? ops->class_static_method_variant(p.state, (*v)->physname, (*v)->visibility,
                                                             (*v)->constp, (*v)->volatilep)
                          : ops->class_method_variant(p.state, (*v)->physname, (*v)->visibility, (*v)->constp,
                                                      (*v)->volatilep, (*v)->voffset, (*v)->context != nullptr);
            if (!ok) return false;
          }
        if (!ops->class_method_end(p.state)) return false;
      }
  }
  return ops->class_end(p.state);
}

// The argument types of ARGS (NULL: unknown) and their count, -1 when
// unknown.
bool write_args(pass &p, debug_type *args, int *count) {
  *count = -1;
  // NULL leaves the count at -1, whereas an array holding only its terminator gives 0: a known,
  // empty list. Callers don't use the count when this fails.
  if (args == nullptr) return true;
  *count = 0;
  for (debug_type *a = args; *a != nullptr; a++, ++*count)
    if (!write_type(p, *a, nullptr)) return false;
  return true;
}

// Writes the parts of a type first and then calls the callback that combines them. A pointer to a
// const int therefore reaches the writer as type_int, type_const, type_pointer. NAME is the entry
// being defined, or NULL when the type is merely used.
bool write_type_body(pass &p, debug_type type, debug_name_entry *name) {
  debug_store *store = p.store;
  const debug_writer_ops *ops = p.ops;
  void *state = p.state;
  // Only a tag entry supplies a tag; a struct written directly under a typedef entry goes out with
  // none.
  const char *tag = name != nullptr && name->kind == DEBUG_OBJECT_TAG ? name->name : nullptr;

  switch (type->kind) {
    case DEBUG_KIND_ILLEGAL:
      debug_error("debug_write_type: illegal type encountered");
      return false;
    case DEBUG_KIND_INDIRECT:
      // A slot that is still empty stands for a type that was not filled in, and is written as
      // undefined. Otherwise NAME is passed on, so a definition reached through the slot keeps its
      // tag.
      if (*type->u.indirect->slot == nullptr) return ops->type_empty(state);
      return write_type(p, *type->u.indirect->slot, name);
    case DEBUG_KIND_VOID:
      return ops->type_void(state);
    case DEBUG_KIND_INT:
      return ops->type_int(state, type->size, type->u.is_unsigned);
    case DEBUG_KIND_FLOAT:
      return ops->type_float(state, type->size);
    case DEBUG_KIND_COMPLEX:
      return ops->type_complex(state, type->size);
    case DEBUG_KIND_BOOL:
      return ops->type_bool(state, type->size);
    case DEBUG_KIND_STRUCT:
    case DEBUG_KIND_UNION:
    case DEBUG_KIND_CLASS:
    case DEBUG_KIND_UNION_CLASS:
      if (debug_class_info *c = type->u.klass) {
        if (c->id <= store->base_id && !assign_class_id(store, tag, type)) return false;
        // The second meeting in a pass gives a reference by id, even when the tag is null.
        if (c->write_mark == store->write_mark) return ops->type_tag_ref(state, tag, c->id, type->kind);
        // Must be set before the body is written. A struct with a field pointing to itself then
        // meets its own mark and ends in a reference instead of recursing.
        c->write_mark = store->write_mark;
      }
      return write_class_body(p, type, tag);
    case DEBUG_KIND_ENUM:
      if (type->u.enumeration == nullptr) return ops->type_enum(state, tag, nullptr, nullptr);
      return ops->type_enum(state, tag, type->u.enumeration->names, type->u.enumeration->values);
    case DEBUG_KIND_POINTER:
      return write_type(p, type->u.target, nullptr) && ops->type_pointer(state);
    case DEBUG_KIND_REFERENCE:
      return write_type(p, type->u.target, nullptr) && ops->type_reference(state);
    case DEBUG_KIND_CONST:
      return write_type(p, type->u.target, nullptr) && ops->type_const(state);
    case DEBUG_KIND_VOLATILE:
      return write_type(p, type->u.target, nullptr) && ops->type_volatile(state);
    case DEBUG_KIND_FUNCTION: {
      int count;
      // The order is fixed: return type, then arguments, then the function callback, which uses
      // the count to tell how many argument types came before it.
      return write_type(p, type->u.function->return_type, nullptr) &&
             write_args(p, type->u.function->arg_types, &count) &&
             ops->type_function(state, count, type->u.function->varargs);
    }
    case DEBUG_KIND_RANGE:
      return write_type(p, type->u.range->type, nullptr) &&
             ops->type_range(state, type->u.range->lower, type->u.range->upper);
    case DEBUG_KIND_ARRAY: {
      const debug_array_info *a = type->u.array;
      return write_type(p, a->element_type, nullptr) && write_type(p, a->range_type, nullptr) &&
             ops->type_array(state, a->lower, a->upper, a->stringp);
    }
    case DEBUG_KIND_SET:
      return write_type(p, type->u.set->type, nullptr) && ops->type_set(state, type->u.set->bitstringp);
    case DEBUG_KIND_OFFSET:
      return write_type(p, type->u.offset->base_type, nullptr) &&
             write_type(p, type->u.offset->target_type, nullptr) && ops->type_offset(state);
    case DEBUG_KIND_METHOD: {
      const debug_method_info *m = type->u.method;
      int count;
      if (!write_type(p, m->return_type, nullptr) || !write_args(p, m->arg_types, &count)) return false;
      // The domain type comes last, after the arguments, and type_method is told whether it was
      // written at all.
      if (m->domain_type != nullptr && !write_type(p, m->domain_type, nullptr)) return false;
      return ops->type_method(state, m->domain_type != nullptr, count, m->varargs);
    }
    case DEBUG_KIND_NAMED:
      // A typedef passes no entry down, so a struct beneath it gets no tag from it. The tagged
      // case below passes its own entry, which is how a struct picks up its tag.
      return write_type(p, type->u.named->type, nullptr);
    case DEBUG_KIND_TAGGED:
      return write_type(p, type->u.named->type, type->u.named->name);
  }
  std::abort();  // no other kind is ever made
}

// The one way into the type walk: it settles references, cycles and limits before write_type_body
// does the work. NAME is the entry whose definition this is, or NULL for a plain use. A false
// result means the pass has failed, and callers hand it straight up.
bool write_type(pass &p, debug_type type, debug_name_entry *name) {
  debug_store *store = p.store;
  const debug_writer_ops *ops = p.ops;
  if (type == nullptr) {
    debug_error("debug_write_type: illegal type encountered");
    return false;
  }

  // A typedef becomes a reference only once its entry has been started in this pass. Used earlier
  // than that, it is expanded in place to the type it names.
  if (type->kind == DEBUG_KIND_NAMED && type->u.named->name->write_mark == store->write_mark)
    return ops->type_typedef_ref(p.state, type->u.named->name->name);
  // A tagged type is written in full only under its own entry, and only the first time; everywhere
  // else it becomes a reference by tag, even ahead of the definition.
  if (type->kind == DEBUG_KIND_TAGGED &&
      (type->u.named->name->write_mark == store->write_mark || type->u.named->name != name)) {
    debug_type real = debug_get_real_type(store, type);
    // Only a struct-like or enumeration type can be referred to by its tag;
    // anything else a file tags is written as undefined.
    if (real == nullptr || (!is_class_kind(real->kind) && real->kind != DEBUG_KIND_ENUM))
      return ops->type_empty(p.state);
    // Enumerations have no class id, so references to them carry 0.
    unsigned int id = 0;
    if (is_class_kind(real->kind) && real->u.klass != nullptr) {
      // A reference may come before the definition, so the id is settled here. The definition
      // later finds an id above base_id and keeps it, which makes the two agree.
      if (real->u.klass->id <= store->base_id && !assign_class_id(store, type->u.named->name->name, real))
        return false;
      id = real->u.klass->id;
    }
    return ops->type_tag_ref(p.state, type->u.named->name->name, id, real->kind);
  }

  // Marked before the body is written, so a use of the name inside its own definition already
  // becomes a reference.
  if (name != nullptr) name->write_mark = store->write_mark;

  // A type met again while it is still being written comes back through a
  // cycle.  When nothing on that cycle ends the walk (no struct definition,
  // no tag or typedef written under its own entry), following it would
  // never stop: the type is written as undefined there.
  const bool has_class_info = is_class_kind(type->kind) && type->u.klass != nullptr;
  // Class definitions are let through because their own write mark ends the walk in
  // write_type_body.
  if (type->being_written && !has_class_info) {
    // Only the types entered since the latest meeting with this one form the cycle. With A then B
    // on the path and A met again, i stops at 1 and only B is checked. If B is a stopper, A is
    // written once more and the walk ends at B's mark; if not, A goes out as undefined.
    std::size_t i = p.path.size();
    while (i > 0 && p.path[i - 1].first != type) i--;
    bool stopped = false;
    for (std::size_t j = i; j < p.path.size() && !stopped; j++) stopped = p.path[j].second;
    if (!stopped) return ops->type_empty(p.state);
  }
  // The depth is shared with write_block_entry, so types inside nested blocks start from the depth
  // of their block.
  if (store->write_depth >= debug_max_nesting) {
    debug_error("debug_write_type: types nested too deeply");
    return false;
  }
  // References and undefined types have returned by now and cost nothing. When both parts of a
  // type are the type one level below, twenty such levels over a leaf take 2,097,151 steps and
  // exceed the budget.
  if (++p.steps > write_budget) {
    debug_error("debug_write_type: types too large to write");
    return false;
  }
  const bool stopper = has_class_info || type->kind == DEBUG_KIND_TAGGED ||
                       (type->kind == DEBUG_KIND_NAMED && type->u.named->name == name);
  // The old value is restored afterwards, not cleared: a type can be entered a second time through
  // a stopper, and the inner visit must not wipe the flag of the outer one.
  const bool was_written = type->being_written;
  type->being_written = true;
  p.path.emplace_back(type, stopper);
  store->write_depth++;
  bool ok = write_type_body(p, type, name);
  // Depth, path and flag are undone whether or not the body succeeded, so a failure leaves no type
  // flagged as being written.
  store->write_depth--;
  p.path.pop_back();
  type->being_written = was_written;
  return ok;
}

// Declared early because functions contain blocks, and blocks contain name entries again.
bool write_function_entry(pass &p, const char *name, debug_linkage linkage, debug_function_record *function);

// Where an entry has a type, that is written first and the callback then attaches the name to it.
// Only typedefs and tags pass themselves as the entry being defined.
bool write_name_entry(pass &p, debug_name_entry *n) {
  const debug_writer_ops *ops = p.ops;
  switch (n->kind) {
    case DEBUG_OBJECT_TYPE:
      return write_type(p, n->u.type, n) && ops->define_typedef(p.state, n->name);
    case DEBUG_OBJECT_TAG:
      return write_type(p, n->u.type, n) && ops->define_tag(p.state, n->name);
    case DEBUG_OBJECT_VARIABLE:
      return write_type(p, n->u.variable->type, nullptr) &&
             ops->variable(p.state, n->name, n->u.variable->kind, n->u.variable->value);
    case DEBUG_OBJECT_FUNCTION:
      return write_function_entry(p, n->name, n->linkage, n->u.function);
    case DEBUG_OBJECT_INT_CONSTANT:
      return ops->const_int(p.state, n->name, n->u.int_constant);
    case DEBUG_OBJECT_FLOAT_CONSTANT:
      return ops->const_float(p.state, n->name, n->u.float_constant);
    case DEBUG_OBJECT_TYPED_CONSTANT:
      return write_type(p, n->u.typed_constant->type, nullptr) &&
             ops->const_typed(p.state, n->name, n->u.typed_constant->value);
  }
  std::abort();
}

// Line records are flushed up to the block's start before it opens and up to its end before it
// closes, so they land among the blocks by address. The block's locals come before its child
// blocks.
bool write_block_entry(pass &p, debug_block_record *block) {
  debug_store *store = p.store;
  if (!write_lines_before(p, block->start)) return false;
  // A nested block without locals gets no begin or end, but its children and line records are
  // still written. An outermost block is always framed.
  const bool framed = block->locals != nullptr || block->parent == nullptr;
  if (framed && !p.ops->block_begin(p.state, block->start)) return false;
  if (block->locals != nullptr)
    for (debug_name_entry *n = block->locals->first; n != nullptr; n = n->next)
      if (!write_name_entry(p, n)) return false;
  if (store->write_depth >= debug_max_nesting) {
    debug_error("debug_write_type: blocks nested too deeply");
    return false;
  }
  // Child blocks recurse on the same depth counter as types, which bounds the stack for both
  // together.
  store->write_depth++;
  for (debug_block_record *child = block->children; child != nullptr; child = child->next)
    if (!write_block_entry(p, child)) {
      store->write_depth--;
      return false;
    }
  store->write_depth--;
  if (!write_lines_before(p, block->end)) return false;
  return !framed || p.ops->block_end(p.state, block->end);
}

// The function needs at least one block, since the first one's start address decides which line
// records go out ahead of it. The return type has to precede function_begin, and each parameter's
// type its own callback.
bool write_function_entry(pass &p, const char *name, debug_linkage linkage, debug_function_record *function) {
  if (!write_lines_before(p, function->blocks->start)) return false;
  if (!write_type(p, function->return_type, nullptr)) return false;
  if (!p.ops->function_begin(p.state, name, linkage == DEBUG_LINKAGE_GLOBAL)) return false;
  for (debug_param_record *param = function->params; param != nullptr; param = param->next)
    if (!write_type(p, param->type, nullptr) ||
        !p.ops->function_param(p.state, param->name, param->kind, param->value))
      return false;
  for (debug_block_record *b = function->blocks; b != nullptr; b = b->next)
    if (!write_block_entry(p, b)) return false;
  return p.ops->function_end(p.state);
}

}  // namespace

// Runs one complete pass and stops at the first callback or type that fails. The store keeps its
// class counter and marks between calls, so a store can be written again.
bool debug_write_units(debug_store *store, const debug_writer_ops *ops, void *state) {
  // Raising the mark makes every mark from earlier passes stale at once, without visiting the
  // types and names that hold them.
  store->write_mark++;
  // Ids handed out from here on are larger than this value, which is how ids of this pass are told
  // from older ones.
  store->base_id = store->class_id;
  store->id_list = nullptr;
  debug_id_index index;
  // The index lives in this stack frame, so the pointer to it must be cleared before returning.
  // The loops below end through ok and not by an early return, which brings failures to that
  // cleanup too.
  store->id_index = &index;
  store->write_depth = 0;
  pass p{store, ops, state, {}};

  bool ok = true;
  for (debug_unit_record *u = store->units; u != nullptr && ok; u = u->next) {
    store->write_line_chunk = u->lines;
    store->write_line_index = 0;
    // The first file gives the unit its name, so begin_source is called only for the files after
    // it. A unit must have at least one file.
    ok = ops->begin_unit(state, u->files->filename);
    for (debug_file_record *f = u->files; f != nullptr && ok; f = f->next) {
      if (f != u->files) ok = ops->begin_source(state, f->filename);
      if (ok && f->globals != nullptr)
        for (debug_name_entry *n = f->globals->first; n != nullptr && ok; n = n->next) {
          p.steps = 0;
          ok = write_name_entry(p, n);
        }
    }
    // Flushes the records that lie beyond the unit's last function; the next unit then starts with
    // its own list.
    if (ok) ok = write_lines_before(p, jorb_vma_all_ones);
  }
  store->id_index = nullptr;
  store->id_list = nullptr;
  return ok;
}

// ---------------------------------------------------------------------------
// Type comparison.

namespace {

// The type an INDIRECT chain leads to; NULL when a slot is empty or the
// chain loops.
debug_type through_indirect(debug_type t) {
  for (long steps = 0; t != nullptr && t->kind == DEBUG_KIND_INDIRECT; steps++) {
    // The count stands in for loop detection: a chain that goes round gives NULL after about
    // 100,000 hops.
    if (steps > 100000) return nullptr;
    t = *t->u.indirect->slot;
  }
  return t;
}

bool same_names(const char *a, const char *b) {
  // Two missing names are equal, but a missing name differs from an empty one.
  if (a == nullptr || b == nullptr) return a == b;
  return a[0] == b[0] && std::strcmp(a, b) == 0;
}

bool same_arg_lists(debug_store *store, debug_type *a, debug_type *b) {
  // An unknown argument list differs from a known empty one.
  if ((a == nullptr) != (b == nullptr)) return false;
  if (a == nullptr) return true;
  for (; *a != nullptr && *b != nullptr; a++, b++)
    if (!debug_types_same(store, *a, *b)) return false;
  return *a == nullptr && *b == nullptr;
}

// The caller has already matched kind and size, followed indirections and answered the simple
// kinds itself.
bool compare_kinds(debug_store *store, debug_type t1, debug_type t2) {
  switch (t1->kind) {
    case DEBUG_KIND_STRUCT:
    case DEBUG_KIND_UNION:
    case DEBUG_KIND_CLASS:
    case DEBUG_KIND_UNION_CLASS:
      if (t1->u.klass == nullptr) return t2->u.klass == nullptr;
      if (t2->u.klass == nullptr) return false;
      // Equal ids from this pass mean the two were found equal earlier, so the members needn't be
      // walked again. Different or older ids prove nothing, and the full comparison decides.
      if (t1->u.klass->id > store->base_id && t1->u.klass->id == t2->u.klass->id) return true;
      return debug_classes_same(store, t1, t2);
    case DEBUG_KIND_ENUM: {
      const debug_enum_info *e1 = t1->u.enumeration, *e2 = t2->u.enumeration;
      if (e1 == nullptr) return e2 == nullptr;
      if (e2 == nullptr) return false;
      const char **n1 = e1->names, **n2 = e2->names;
      if (n1 == nullptr || n2 == nullptr) return n1 == n2;
      const jorb_signed_vma *v1 = e1->values, *v2 = e2->values;
      // Names and values run in parallel and order counts: the same enumerators listed in another
      // order are a different type. The first letters and the values are compared first to avoid
      // most strcmp calls.
      for (; *n1 != nullptr && *n2 != nullptr; n1++, n2++, v1++, v2++)
        if ((*n1)[0] != (*n2)[0] || *v1 != *v2 || std::strcmp(*n1, *n2) != 0) return false;
      return *n1 == nullptr && *n2 == nullptr;
    }
    case DEBUG_KIND_POINTER:
    case DEBUG_KIND_REFERENCE:
    case DEBUG_KIND_CONST:
    case DEBUG_KIND_VOLATILE:
      return debug_types_same(store, t1->u.target, t2->u.target);
    case DEBUG_KIND_FUNCTION:
      return t1->u.function->varargs == t2->u.function->varargs &&
             debug_types_same(store, t1->u.function->return_type, t2->u.function->return_type) &&
             same_arg_lists(store, t1->u.function->arg_types, t2->u.function->arg_types);
    case DEBUG_KIND_RANGE:
      return t1->u.range->lower == t2->u.range->lower && t1->u.range->upper == t2->u.range->upper &&
             debug_types_same(store, t1->u.range->type, t2->u.range->type);
    case DEBUG_KIND_ARRAY:
      return t1->u.array->lower == t2->u.array->lower && t1->u.array->upper == t2->u.array->upper &&
             t1->u.array->stringp == t2->u.array->stringp &&
             debug_types_same(store, t1->u.array->element_type, t2->u.array->element_type);
    case DEBUG_KIND_SET:
      return t1->u.set->bitstringp == t2->u.set->bitstringp &&
             debug_types_same(store, t1->u.set->type, t2->u.set->type);
    case DEBUG_KIND_OFFSET:
      return debug_types_same(store, t1->u.offset->base_type, t2->u.offset->base_type) &&
             debug_types_same(store, t1->u.offset->target_type, t2->u.offset->target_type);
    case DEBUG_KIND_METHOD:
      return t1->u.method->varargs == t2->u.method->varargs &&
             debug_types_same(store, t1->u.method->return_type, t2->u.method->return_type) &&
             debug_types_same(store, t1->u.method->domain_type, t2->u.method->domain_type) &&
             same_arg_lists(store, t1->u.method->arg_types, t2->u.method->arg_types);
    case DEBUG_KIND_NAMED:
    case DEBUG_KIND_TAGGED:
      // Two typedefs or two tags must agree in name as well as in what they stand for.
      return std::strcmp(t1->u.named->name->name, t2->u.named->name->name) == 0 &&
             debug_types_same(store, t1->u.named->type, t2->u.named->type);
    default:
      std::abort();
  }
}

}  // namespace

// Compares by structure, not identity, and may re-enter itself through compare_kinds and
// debug_classes_same. Two null types are equal.
bool debug_types_same(debug_store *store, debug_type t1, debug_type t2) {
  if (t1 == nullptr) return t2 == nullptr;
  if (t2 == nullptr) return false;
  t1 = through_indirect(t1);
  t2 = through_indirect(t2);
  // An unresolved or looping indirection equals nothing, not even itself.
  if (t1 == nullptr || t2 == nullptr) return false;
  if (t1 == t2) return true;
  // A comparison nested this deep is taken as unequal rather than followed
  // until the stack runs out.
  if (store->compare_depth >= debug_max_nesting) return false;

  // The destructor lowers the depth on every way out, including the many early returns below.
  struct depth_guard {
    debug_store *s;
    explicit depth_guard(debug_store *store_) : s(store_) { s->compare_depth++; }
    ~depth_guard() { s->compare_depth--; }
  } guard(store);

  // A typedef set against a tag is looked through, so only the type beneath it has to match the
  // tagged one.
  if (t1->kind == DEBUG_KIND_NAMED && t2->kind == DEBUG_KIND_TAGGED)
    return debug_types_same(store, t1->u.named->type, t2);
  if (t1->kind == DEBUG_KIND_TAGGED && t2->kind == DEBUG_KIND_NAMED)
    return debug_types_same(store, t1, t2->u.named->type);
  if (t1->kind != t2->kind || t1->size != t2->size) return false;
  switch (t1->kind) {
    case DEBUG_KIND_VOID:
    case DEBUG_KIND_FLOAT:
    case DEBUG_KIND_COMPLEX:
    case DEBUG_KIND_BOOL:
      return true;
    case DEBUG_KIND_INT:
      return t1->u.is_unsigned == t2->u.is_unsigned;
    default:
      break;
  }

  // A pair already being compared further up is assumed equal, which is what ends the walk on
  // recursive types. For two list nodes that point to their own kind, the next fields lead back to
  // the same pair, and the remaining members decide the outcome.
  for (debug_compare_pair *c = store->compare_list; c != nullptr; c = c->next)
    if (c->t1 == t1 && c->t2 == t2) return true;
  // The pair lives in this stack frame, so it has to be unlinked before the function returns;
  // there must be no return between linking and unlinking.
  debug_compare_pair top{store->compare_list, t1, t2};
  store->compare_list = &top;
  bool same = compare_kinds(store, t1, t2);
  store->compare_list = top.next;
  return same;
}

// Both types must have class details, as compare_kinds checks beforehand. Members are matched by
// position, so the same fields in another order make a different class.
bool debug_classes_same(debug_store *store, debug_type t1, debug_type t2) {
  const debug_class_info *c1 = t1->u.klass, *c2 = t2->u.klass;
  // Once both sides are known to have the same lists, the sections below need to test only the
  // first class for null.
  if ((c1->fields == nullptr) != (c2->fields == nullptr) ||
      (c1->baseclasses == nullptr) != (c2->baseclasses == nullptr) ||
      (c1->methods == nullptr) != (c2->methods == nullptr) || (c1->vptrbase == nullptr) != (c2->vptrbase == nullptr))
    return false;

  if (c1->fields != nullptr) {
    debug_field_record **f1 = c1->fields, **f2 = c2->fields;
    for (; *f1 != nullptr && *f2 != nullptr; f1++, f2++) {
      const debug_field_record *a = *f1, *b = *f2;
      if (!same_names(a->name, b->name) || a->visibility != b->visibility || a->static_member != b->static_member)
        return false;
      // A static member has no place in the object, so its physical name is compared instead of
      // position and size.
      if (a->static_member) {
        if (!same_names(a->physname, b->physname)) return false;
      } else if (a->bitpos != b->bitpos || a->bitsize != b->bitsize) {
        return false;
      }
      // The field types' own names do not matter, only what they are.
      if (!debug_types_same(store, debug_get_real_type(store, a->type), debug_get_real_type(store, b->type)))
        return false;
    }
    // Something left on either side means the counts differ: with two fields against three, the
    // loop ends after two and the third is found here.
    if (*f1 != nullptr || *f2 != nullptr) return false;
  }

  // When each class is its own vptrbase, this meets the pair already under comparison and counts
  // as equal.
  if (c1->vptrbase != nullptr && !debug_types_same(store, c1->vptrbase, c2->vptrbase)) return false;

  if (c1->baseclasses != nullptr) {
    debug_base_record **b1 = c1->baseclasses, **b2 = c2->baseclasses;
    for (; *b1 != nullptr && *b2 != nullptr; b1++, b2++)
      if ((*b1)->bitpos != (*b2)->bitpos || (*b1)->is_virtual != (*b2)->is_virtual ||
          (*b1)->visibility != (*b2)->visibility || !debug_types_same(store, (*b1)->type, (*b2)->type))
        return false;
    if (*b1 != nullptr || *b2 != nullptr) return false;
  }

  if (c1->methods != nullptr) {
    debug_method_record **m1 = c1->methods, **m2 = c2->methods;
    for (; *m1 != nullptr && *m2 != nullptr; m1++, m2++) {
      if (!same_names((*m1)->name, (*m2)->name)) return false;
      debug_variant_record **v1 = (*m1)->variants, **v2 = (*m2)->variants;
      if ((v1 == nullptr) != (v2 == nullptr)) return false;
      // Both methods lack variants here, so the matching name is enough.
      if (v1 == nullptr) continue;
      for (; *v1 != nullptr && *v2 != nullptr; v1++, v2++) {
        const debug_variant_record *a = *v1, *b = *v2;
        // Comparing voffset also separates static from other variants, as static is one of its
        // values.
        if (!same_names(a->physname, b->physname) || a->visibility != b->visibility || a->constp != b->constp ||
            a->volatilep != b->volatilep || a->voffset != b->voffset ||
            (a->context == nullptr) != (b->context == nullptr) ||
            !debug_types_same(store, a->type, b->type))
          return false;
        if (a->context != nullptr && !debug_types_same(store, a->context, b->context)) return false;
      }
      if (*v1 != nullptr || *v2 != nullptr) return false;
    }
    if (*m1 != nullptr || *m2 != nullptr) return false;
  }
  return true;
}
