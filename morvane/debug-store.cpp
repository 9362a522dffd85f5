// The debugging-information store: units, files, functions, blocks and
// lines, the names of each scope, the type constructors, naming and lookups,
// and the read-only queries readers and writers share.
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "libtesk/objalloc.h"
#include "libtesk/xmalloc.h"
#include "morvane/debug-private.h"
#include "morvane/debug.h"
#include "morvane/tools.h"

// Every tag entry by name with its place in the order debug_find_tag
// searches (unit, file, then the order of entries), so a lookup looks only
// at the tags of that name.
struct debug_tag_index {
  // The unit and file numbers come from the file that was current when the tag was made; sequence
  // grows across the whole store and settles ties within one file.
  struct place {
    unsigned int unit, file;
    unsigned long sequence;
    debug_name_entry *entry;
  };
  std::unordered_map<std::string, std::vector<place>> by_name;
  unsigned long sequence = 0;
};

void debug_error(const char *message) {
  std::fputs(tool_text(message), stderr);
  std::fputc('\n', stderr);
}

// Memory comes from the store's arena and lives until debug_destroy, so nothing allocated here is
// freed singly. The zero fill matters: the record constructors set only what differs from zero and
// count on links, cached pointers and flags starting out NULL or false.
void *debug_alloc(debug_store *store, std::size_t size) {
  void *p = objalloc_alloc(store->memory, size);
  if (p == nullptr) libtesk::xmalloc_failed(size);
  std::memset(p, 0, size);
  return p;
}

// Copies exactly length bytes and adds the terminator, so the text may be a slice of a longer
// string.
char *debug_save_text(debug_store *store, const char *text, std::size_t length) {
  char *copy = static_cast<char *>(debug_alloc(store, length + 1));
  if (length != 0) std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

// The store is itself placed in the arena it manages, which is why this cannot go through
// debug_alloc: that needs a store whose memory field is already set.
debug_store *debug_create() {
  objalloc *memory = objalloc_create();
  if (memory == nullptr) libtesk::xmalloc_failed(sizeof(objalloc));
  void *p = objalloc_alloc(memory, sizeof(debug_store));
  if (p == nullptr) libtesk::xmalloc_failed(sizeof(debug_store));
  auto *store = static_cast<debug_store *>(p);
  std::memset(store, 0, sizeof *store);
  store->memory = memory;
  return store;
}

void debug_destroy(debug_store *store) {
  if (store == nullptr) return;
  // The tag index comes from new and holds standard containers, so the arena would not release it.
  // It has to go first, because freeing the arena also frees the store that points to it.
  delete store->tag_index;
  objalloc_free(store->memory);
}

namespace {

template <typename T>
T *make(debug_store *store) {
  return static_cast<T *>(debug_alloc(store, sizeof(T)));
}

// The list is made on first use, so a scope without names stays NULL and lookups must allow for
// that. Its append field is the address of the link to fill next: first of the list at the start,
// then next of the last entry. Adding is thus constant time and keeps the order of arrival. The
// name is stored by pointer and must live as long as the store.
debug_name_entry *add_to_scope(debug_store *store, debug_scope_list **location, const char *name,
                               debug_object_kind kind, debug_linkage linkage) {
  if (*location == nullptr) {
    *location = make<debug_scope_list>(store);
    (*location)->append = &(*location)->first;
  }
  debug_name_entry *entry = make<debug_name_entry>(store);
  entry->name = name;
  entry->kind = kind;
  entry->linkage = linkage;
  *(*location)->append = entry;
  (*location)->append = &entry->next;
  return entry;
}

// The current block's locals when a block is open, else the current file's
// globals; NULL (after the message) without a current file.
debug_name_entry *add_to_current_namespace(debug_store *store, const char *name, debug_object_kind kind,
                                           debug_linkage linkage) {
  if (store->current_unit == nullptr || store->current_file == nullptr) {
    debug_error("debug_add_to_current_namespace: no current file");
    return nullptr;
  }
  debug_scope_list **location =
      store->current_block != nullptr ? &store->current_block->locals : &store->current_file->globals;
  return add_to_scope(store, location, name, kind, linkage);
}

// Leaves the union u zeroed, so a constructor that needs details for its kind must attach them
// afterwards.
debug_type alloc_type(debug_store *store, debug_kind_code kind, unsigned int size) {
  debug_type t = make<debug_type_record>(store);
  t->kind = kind;
  t->size = size;
  return t;
}

// Comparing the first characters spares most calls of strcmp on long lists; for two empty strings
// both tests hold.
bool names_equal(const char *a, const char *b) { return a[0] == b[0] && std::strcmp(a, b) == 0; }

}  // namespace

// Starts a new unit with NAME as its first file and makes both current. Most recording calls fail
// until this has been called once. Units are chained in the order they are started, and their
// files carry the unit's number from unit_count.
bool debug_set_filename(debug_store *store, const char *name) {
  if (name == nullptr) name = "";
  debug_file_record *file = make<debug_file_record>(store);
  file->filename = name;
  file->unit_number = store->unit_count++;
  debug_unit_record *unit = make<debug_unit_record>(store);
  unit->files = file;
  if (store->current_unit == nullptr) {
    if (store->units != nullptr) std::abort();  // no unit is current only before the first
    store->units = unit;
  } else {
    store->current_unit->next = unit;
  }
  store->current_unit = unit;
  store->current_file = file;
  // The open function and block belong to the unit before and must not receive names of this one.
  // Clearing the line chunk makes the next debug_record_line start this unit's own list; otherwise
  // its chunk would be hung on the previous unit's chain.
  store->current_function = nullptr;
  store->current_block = nullptr;
  store->current_line_chunk = nullptr;
  return true;
}

// Switches the current file within the unit, reusing the record if the name was seen before, so
// that returning from an included file goes on filling the same globals. The open function and
// block are left alone.
bool debug_start_source(debug_store *store, const char *name) {
  if (store->current_unit == nullptr) {
    debug_error("debug_start_source: no debug_set_filename call");
    return false;
  }
  if (name == nullptr) name = "";
  // Walking by the address of each link leaves link at the NULL tail when no name matches, ready
  // to take the new record, and number equal to the count of files passed. In a unit with files 0
  // and 1, a new name gets file number 2.
  debug_file_record **link = &store->current_unit->files;
  unsigned int number = 0;
  for (; *link != nullptr; link = &(*link)->next, number++)
    if (names_equal((*link)->filename, name)) {
      store->current_file = *link;
      return true;
    }
  debug_file_record *file = make<debug_file_record>(store);
  file->filename = name;
  // The first file always exists, because debug_set_filename creates it together with the unit.
  file->unit_number = store->current_unit->files->unit_number;
  file->file_number = number;
  *link = file;
  store->current_file = file;
  return true;
}

// Opens a function with its outermost block, and both stay current until debug_end_function. A
// NULL return type fails without a message, which lets a caller pass on the result of a failed
// type constructor unchecked.
bool debug_record_function(debug_store *store, const char *name, debug_type return_type, bool global,
                           jorb_vma address) {
  if (return_type == nullptr) return false;
  if (store->current_unit == nullptr) {
    debug_error("debug_record_function: no debug_set_filename call");
    return false;
  }
  debug_function_record *function = make<debug_function_record>(store);
  function->return_type = return_type;
  debug_block_record *block = make<debug_block_record>(store);
  block->start = address;
  // All ones stands for an end not yet known; closing the function or block replaces it. The
  // outermost block keeps a NULL parent, and that is how the closing calls recognize it.
  block->end = jorb_vma_all_ones;
  function->blocks = block;
  store->current_function = function;
  store->current_block = block;

  // A function's name belongs to its file's globals, never to a block.
  debug_name_entry *entry =
      add_to_scope(store, &store->current_file->globals, name != nullptr ? name : "", DEBUG_OBJECT_FUNCTION,
                   global ? DEBUG_LINKAGE_GLOBAL : DEBUG_LINKAGE_STATIC);
  entry->u.function = function;
  return true;
}

bool debug_record_parameter(debug_store *store, const char *name, debug_type type, debug_param_kind kind,
                            jorb_vma value) {
  if (name == nullptr || type == nullptr) return false;
  if (store->current_unit == nullptr || store->current_function == nullptr) {
    debug_error("debug_record_parameter: no current function");
    return false;
  }
  debug_param_record *param = make<debug_param_record>(store);
  param->name = name;
  param->type = type;
  param->kind = kind;
  param->value = value;
  // Walks to the tail so that parameters stay in the order they were recorded.
  debug_param_record **link = &store->current_function->params;
  while (*link != nullptr) link = &(*link)->next;
  *link = param;
  return true;
}

bool debug_end_function(debug_store *store, jorb_vma address) {
  if (store->current_unit == nullptr || store->current_block == nullptr || store->current_function == nullptr) {
    debug_error("debug_end_function: no current function");
    return false;
  }
  // Only the outermost block may still be open here. A block with a parent means that a
  // debug_end_block is missing, and the function is left open as it was.
  if (store->current_block->parent != nullptr) {
    debug_error("debug_end_function: some blocks were not closed");
    return false;
  }
  store->current_block->end = address;
  store->current_function = nullptr;
  store->current_block = nullptr;
  return true;
}

// Nests a block in the current one and makes it current, so the parent links work as a stack. It
// needs an open function, since debug_record_function supplies the outermost block.
bool debug_start_block(debug_store *store, jorb_vma address) {
  if (store->current_unit == nullptr || store->current_block == nullptr) {
    debug_error("debug_start_block: no current block");
    return false;
  }
  debug_block_record *block = make<debug_block_record>(store);
  block->parent = store->current_block;
  block->start = address;
  block->end = jorb_vma_all_ones;
  debug_block_record **link = &store->current_block->children;
  while (*link != nullptr) link = &(*link)->next;
  *link = block;
  store->current_block = block;
  return true;
}

bool debug_end_block(debug_store *store, jorb_vma address) {
  if (store->current_unit == nullptr || store->current_block == nullptr) {
    debug_error("debug_end_block: no current block");
    return false;
  }
  debug_block_record *parent = store->current_block->parent;
  // The outermost block belongs to the function and is closed by debug_end_function alone; closing
  // it here would leave a current function without a block.
  if (parent == nullptr) {
    debug_error("debug_end_block: attempt to close top level block");
    return false;
  }
  store->current_block->end = address;
  store->current_block = parent;
  return true;
}

// Stores line and address pairs in chunks of fixed size, each tied to one file. Going from file a
// to b and back to a gives three chunks even if the first has room, because only the newest is
// ever filled. The chain thus keeps the order in which the lines arrived.
bool debug_record_line(debug_store *store, std::uint32_t line, jorb_vma address) {
  if (store->current_unit == nullptr) {
    debug_error("debug_record_line: no current unit");
    return false;
  }
  debug_line_chunk *chunk = store->current_line_chunk;
  if (chunk != nullptr && chunk->file == store->current_file)
    for (int i = 0; i < debug_line_chunk_slots; i++)
      if (chunk->line[i] == debug_unused_line) {
        chunk->line[i] = line;
        chunk->address[i] = address;
        return true;
      }

  debug_line_chunk *fresh = make<debug_line_chunk>(store);
  fresh->file = store->current_file;
  fresh->line[0] = line;
  fresh->address[0] = address;
  // The arena's zero fill is not the mark of a free slot, so the rest must be set explicitly. The
  // loop starts at 1 because slot 0 has just been taken.
  for (int i = 1; i < debug_line_chunk_slots; i++) fresh->line[i] = debug_unused_line;
  if (chunk == nullptr)
    store->current_unit->lines = fresh;
  else
    chunk->next = fresh;
  store->current_line_chunk = fresh;
  return true;
}

bool debug_start_common_block(debug_store *, const char *) {
  debug_error("debug_start_common_block: not implemented");
  return false;
}

bool debug_end_common_block(debug_store *, const char *) {
  debug_error("debug_end_common_block: not implemented");
  return false;
}

bool debug_record_label(debug_store *, const char *, debug_type, jorb_vma) {
  debug_error("debug_record_label: not implemented");
  return false;
}

// The kind decides the scope as well as the linkage. Globals and statics go to the file's globals
// even while a function is open, whereas other kinds go to the innermost open block, or to the
// file's globals if there is none.
bool debug_record_variable(debug_store *store, const char *name, debug_type type, debug_var_kind kind,
                           jorb_vma value) {
  if (name == nullptr || type == nullptr) return false;
  if (store->current_unit == nullptr || store->current_file == nullptr) {
    debug_error("debug_record_variable: no current file");
    return false;
  }
  debug_scope_list **location;
  debug_linkage linkage;
  if (kind == DEBUG_VAR_GLOBAL || kind == DEBUG_VAR_STATIC) {
    location = &store->current_file->globals;
    linkage = kind == DEBUG_VAR_GLOBAL ? DEBUG_LINKAGE_GLOBAL : DEBUG_LINKAGE_STATIC;
  } else {
    location = store->current_block != nullptr ? &store->current_block->locals : &store->current_file->globals;
    linkage = DEBUG_LINKAGE_AUTOMATIC;
  }
  debug_name_entry *entry = add_to_scope(store, location, name, DEBUG_OBJECT_VARIABLE, linkage);
  debug_variable_record *variable = make<debug_variable_record>(store);
  variable->kind = kind;
  variable->type = type;
  variable->value = value;
  entry->u.variable = variable;
  return true;
}

bool debug_add_int_constant(debug_store *store, const char *name, jorb_vma value) {
  if (name == nullptr) return false;
  debug_name_entry *entry = add_to_current_namespace(store, name, DEBUG_OBJECT_INT_CONSTANT, DEBUG_LINKAGE_NONE);
  // The message has already been printed by add_to_current_namespace, so this only passes the
  // failure on.
  if (entry == nullptr) return false;
  entry->u.int_constant = value;
  return true;
}

bool debug_add_float_constant(debug_store *store, const char *name, double value) {
  if (name == nullptr) return false;
  debug_name_entry *entry =
      add_to_current_namespace(store, name, DEBUG_OBJECT_FLOAT_CONSTANT, DEBUG_LINKAGE_NONE);
  if (entry == nullptr) return false;
  entry->u.float_constant = value;
  return true;
}

bool debug_add_typed_constant(debug_store *store, const char *name, debug_type type, jorb_vma value) {
  if (name == nullptr || type == nullptr) return false;
  debug_name_entry *entry =
      add_to_current_namespace(store, name, DEBUG_OBJECT_TYPED_CONSTANT, DEBUG_LINKAGE_NONE);
  if (entry == nullptr) return false;
  // Type and value do not fit the entry's union as one member, so they get a record of their own,
  // unlike the plain integer and float constants.
  debug_typed_const_record *constant = make<debug_typed_const_record>(store);
  constant->type = type;
  constant->value = value;
  entry->u.typed_constant = constant;
  return true;
}

// ---------------------------------------------------------------------------
// Types.

debug_type debug_new_indirect_type(debug_store *store, debug_type *slot, const char *tag) {
  // Stands for a type that may not be defined yet. The address of the slot is kept, not its
  // content, so filling the slot later completes every type built on this one. The slot must
  // therefore stay valid as long as the store is used. The tag is the name given out while the
  // slot is empty.
  debug_type t = alloc_type(store, DEBUG_KIND_INDIRECT, 0);
  t->u.indirect = make<debug_indirect_info>(store);
  t->u.indirect->slot = slot;
  t->u.indirect->tag = tag;
  return t;
}

debug_type debug_new_void_type(debug_store *store) { return alloc_type(store, DEBUG_KIND_VOID, 0); }

debug_type debug_new_int_type(debug_store *store, unsigned int size, bool is_unsigned) {
  debug_type t = alloc_type(store, DEBUG_KIND_INT, size);
  t->u.is_unsigned = is_unsigned;
  return t;
}

debug_type debug_new_float_type(debug_store *store, unsigned int size) {
  return alloc_type(store, DEBUG_KIND_FLOAT, size);
}

debug_type debug_new_complex_type(debug_store *store, unsigned int size) {
  return alloc_type(store, DEBUG_KIND_COMPLEX, size);
}

debug_type debug_new_bool_type(debug_store *store, unsigned int size) {
  return alloc_type(store, DEBUG_KIND_BOOL, size);
}

// The fields array is stored as it is, not copied, so it has to live as long as the store;
// debug_save_array makes one that does.
debug_type debug_new_struct_type(debug_store *store, bool structp, jorb_vma size, debug_field_record **fields) {
  debug_type t =
      alloc_type(store, structp ? DEBUG_KIND_STRUCT : DEBUG_KIND_UNION, static_cast<std::uint32_t>(size));
  t->u.klass = make<debug_class_info>(store);
  t->u.klass->fields = fields;
  return t;
}

debug_type debug_new_class_type(debug_store *store, bool structp, jorb_vma size, debug_field_record **fields,
                                debug_base_record **baseclasses, debug_method_record **methods,
                                debug_type vptrbase, bool ownvptr) {
  debug_type t = alloc_type(store, structp ? DEBUG_KIND_CLASS : DEBUG_KIND_UNION_CLASS,
                            static_cast<std::uint32_t>(size));
  debug_class_info *c = make<debug_class_info>(store);
  c->fields = fields;
  c->baseclasses = baseclasses;
  c->methods = methods;
  // A class with its own virtual table pointer names itself as vptrbase, a cycle that code walking
  // the type graph must expect. The argument vptrbase is ignored in that case.
  c->vptrbase = ownvptr ? t : vptrbase;
  t->u.klass = c;
  return t;
}

debug_type debug_new_enum_type(debug_store *store, const char **names, jorb_signed_vma *values) {
  debug_type t = alloc_type(store, DEBUG_KIND_ENUM, 0);
  t->u.enumeration = make<debug_enum_info>(store);
  t->u.enumeration->names = names;
  t->u.enumeration->values = values;
  return t;
}

// A NULL target gives NULL without a message, as in the other constructors that take a type. Calls
// can therefore be nested and only the outermost result checked.
debug_type debug_new_pointer_type(debug_store *store, debug_type target) {
  if (target == nullptr) return nullptr;
  // Each target remembers its pointer type, so repeated requests return the same record and do not
  // grow the arena. Reference, const and volatile types are not cached this way and get a new
  // record on every call.
  if (target->pointer != nullptr) return target->pointer;
  debug_type t = alloc_type(store, DEBUG_KIND_POINTER, 0);
  t->u.target = target;
  target->pointer = t;
  return t;
}

// Only the return type is required; a NULL arg_types is stored as it stands and handed back by
// debug_param_types_of.
debug_type debug_new_function_type(debug_store *store, debug_type return_type, debug_type *arg_types,
                                   bool varargs) {
  if (return_type == nullptr) return nullptr;
  debug_type t = alloc_type(store, DEBUG_KIND_FUNCTION, 0);
  t->u.function = make<debug_function_info>(store);
  t->u.function->return_type = return_type;
  t->u.function->arg_types = arg_types;
  t->u.function->varargs = varargs;
  return t;
}

debug_type debug_new_reference_type(debug_store *store, debug_type target) {
  if (target == nullptr) return nullptr;
  debug_type t = alloc_type(store, DEBUG_KIND_REFERENCE, 0);
  t->u.target = target;
  return t;
}

debug_type debug_new_range_type(debug_store *store, debug_type type, jorb_signed_vma lower,
                                jorb_signed_vma upper) {
  if (type == nullptr) return nullptr;
  debug_type t = alloc_type(store, DEBUG_KIND_RANGE, 0);
  t->u.range = make<debug_range_info>(store);
  t->u.range->type = type;
  t->u.range->lower = lower;
  t->u.range->upper = upper;
  return t;
}

// Both the element and the range type are required. The bounds are kept in the array record
// itself, apart from whatever bounds the range type has.
debug_type debug_new_array_type(debug_store *store, debug_type element_type, debug_type range_type,
                                jorb_signed_vma lower, jorb_signed_vma upper, bool stringp) {
  if (element_type == nullptr || range_type == nullptr) return nullptr;
  debug_type t = alloc_type(store, DEBUG_KIND_ARRAY, 0);
  debug_array_info *a = make<debug_array_info>(store);
  a->element_type = element_type;
  a->range_type = range_type;
  a->lower = lower;
  a->upper = upper;
  a->stringp = stringp;
  t->u.array = a;
  return t;
}

debug_type debug_new_set_type(debug_store *store, debug_type type, bool bitstringp) {
  if (type == nullptr) return nullptr;
  debug_type t = alloc_type(store, DEBUG_KIND_SET, 0);
  t->u.set = make<debug_set_info>(store);
  t->u.set->type = type;
  t->u.set->bitstringp = bitstringp;
  return t;
}

debug_type debug_new_offset_type(debug_store *store, debug_type base_type, debug_type target_type) {
  if (base_type == nullptr || target_type == nullptr) return nullptr;
  debug_type t = alloc_type(store, DEBUG_KIND_OFFSET, 0);
  t->u.offset = make<debug_offset_info>(store);
  t->u.offset->base_type = base_type;
  t->u.offset->target_type = target_type;
  return t;
}

// The domain type may be NULL, unlike the return type, which is the one argument checked.
debug_type debug_new_method_type(debug_store *store, debug_type return_type, debug_type domain_type,
                                 debug_type *arg_types, bool varargs) {
  if (return_type == nullptr) return nullptr;
  debug_type t = alloc_type(store, DEBUG_KIND_METHOD, 0);
  debug_method_info *m = make<debug_method_info>(store);
  m->return_type = return_type;
  m->domain_type = domain_type;
  m->arg_types = arg_types;
  m->varargs = varargs;
  t->u.method = m;
  return t;
}

debug_type debug_new_const_type(debug_store *store, debug_type target) {
  if (target == nullptr) return nullptr;
  debug_type t = alloc_type(store, DEBUG_KIND_CONST, 0);
  t->u.target = target;
  return t;
}

debug_type debug_new_volatile_type(debug_store *store, debug_type target) {
  if (target == nullptr) return nullptr;
  debug_type t = alloc_type(store, DEBUG_KIND_VOLATILE, 0);
  t->u.target = target;
  return t;
}

// Makes a tagged type of which only the kind is known: its size is 0 and no details are attached.
// Code that reads such a type must allow for a NULL detail pointer, as debug_fields_of does. Only
// kinds that can carry a tag are accepted.
debug_type debug_make_undefined_type(debug_store *store, const char *name, debug_kind_code kind) {
  if (name == nullptr) return nullptr;
  switch (kind) {
    case DEBUG_KIND_STRUCT:
    case DEBUG_KIND_UNION:
    case DEBUG_KIND_CLASS:
    case DEBUG_KIND_UNION_CLASS:
    case DEBUG_KIND_ENUM:
      return debug_tag_type(store, name, alloc_type(store, kind, 0));
    default:
      debug_error("debug_make_undefined_type: unsupported kind");
      return nullptr;
  }
}

// Does not set static_member or physname; the zero fill leaves them false and NULL, which marks an
// ordinary field with a position.
debug_field_record *debug_new_field(debug_store *store, const char *name, debug_type type, jorb_vma bitpos,
                                    jorb_vma bitsize, debug_visibility visibility) {
  debug_field_record *f = make<debug_field_record>(store);
  f->name = name;
  f->type = type;
  f->visibility = visibility;
  f->bitpos = static_cast<std::uint32_t>(bitpos);
  f->bitsize = static_cast<std::uint32_t>(bitsize);
  return f;
}

debug_base_record *debug_new_base_class(debug_store *store, debug_type type, jorb_vma bitpos, bool is_virtual,
                                        debug_visibility visibility) {
  debug_base_record *b = make<debug_base_record>(store);
  b->type = type;
  b->bitpos = static_cast<std::uint32_t>(bitpos);
  b->is_virtual = is_virtual;
  b->visibility = visibility;
  return b;
}

// A static member has no place in the object, so no bit position or size is stored. The accessors
// test static_member and answer with all ones, not with the zeros left in the record.
debug_field_record *debug_new_static_member(debug_store *store, const char *name, debug_type type,
                                            const char *physname, debug_visibility visibility) {
  debug_field_record *f = make<debug_field_record>(store);
  f->name = name;
  f->type = type;
  f->visibility = visibility;
  f->static_member = true;
  f->physname = physname;
  return f;
}

debug_method_record *debug_new_method(debug_store *store, const char *name, debug_variant_record **variants) {
  debug_method_record *m = make<debug_method_record>(store);
  m->name = name;
  m->variants = variants;
  return m;
}

debug_variant_record *debug_new_method_variant(debug_store *store, const char *physname, debug_type type,
                                               debug_visibility visibility, bool constp, bool volatilep,
                                               jorb_vma voffset, debug_type context) {
  debug_variant_record *v = make<debug_variant_record>(store);
  v->physname = physname;
  v->type = type;
  v->visibility = visibility;
  v->constp = constp;
  v->volatilep = volatilep;
  v->voffset = voffset;
  v->context = context;
  return v;
}

// A static method has no slot in a virtual table, so the special voffset value tells it apart from
// the others, and it has no context type.
debug_variant_record *debug_new_static_method_variant(debug_store *store, const char *physname,
                                                      debug_type type, debug_visibility visibility,
                                                      bool constp, bool volatilep) {
  return debug_new_method_variant(store, physname, type, visibility, constp, volatilep, DEBUG_VOFFSET_STATIC,
                                  nullptr);
}

// ---------------------------------------------------------------------------
// Naming and lookups.

debug_type debug_name_type(debug_store *store, const char *name, debug_type type) {
  if (name == nullptr || type == nullptr) return nullptr;
  if (store->current_unit == nullptr || store->current_file == nullptr) {
    debug_error("debug_name_type: no current file");
    return nullptr;
  }
  debug_type t = alloc_type(store, DEBUG_KIND_NAMED, 0);
  t->u.named = make<debug_named_info>(store);
  t->u.named->type = type;
  // Type names belong to the file even when a function is open.
  debug_name_entry *entry =
      add_to_scope(store, &store->current_file->globals, name, DEBUG_OBJECT_TYPE, DEBUG_LINKAGE_NONE);
  entry->u.type = t;
  t->u.named->name = entry;
  return t;
}

debug_type debug_tag_type(debug_store *store, const char *name, debug_type type) {
  if (name == nullptr || type == nullptr) return nullptr;
  if (store->current_file == nullptr) {
    debug_error("debug_tag_type: no current file");
    return nullptr;
  }
  // A type carries at most one tag. Tagging it again with the same name returns it unchanged and
  // adds no second entry; another name is refused.
  if (type->kind == DEBUG_KIND_TAGGED) {
    if (std::strcmp(type->u.named->name->name, name) == 0) return type;
    debug_error("debug_tag_type: extra tag attempted");
    return nullptr;
  }
  debug_type t = alloc_type(store, DEBUG_KIND_TAGGED, 0);
  t->u.named = make<debug_named_info>(store);
  t->u.named->type = type;
  debug_name_entry *entry =
      add_to_scope(store, &store->current_file->globals, name, DEBUG_OBJECT_TAG, DEBUG_LINKAGE_NONE);
  entry->u.type = t;
  t->u.named->name = entry;
  if (store->tag_index == nullptr) store->tag_index = new debug_tag_index;
  // The index has to be extended together with the scope list, because debug_find_tag consults
  // nothing else. The key is a copy of the name, while entry points into the arena.
  store->tag_index->by_name[name].push_back({store->current_file->unit_number, store->current_file->file_number,
                                             store->tag_index->sequence++, entry});
  return t;
}

// A size of 0 means unknown, so going from 0 to 8 is silent, while 4 to 8 prints the warning. The
// new size is stored in both cases.
bool debug_set_type_size(debug_store *, debug_type type, unsigned int size) {
  if (type->size != 0 && type->size != size)
    std::fprintf(stderr, tool_text("Warning: changing type size from %d to %d\n"), static_cast<int>(type->size),
                 static_cast<int>(size));
  type->size = size;
  return true;
}

namespace {

// The earliest entry with the name wins. Tags, variables and functions of the same name are passed
// over, since they share the list but not the kind.
debug_type find_type_in(const debug_scope_list *scope, const char *name) {
  if (scope == nullptr) return nullptr;
  for (const debug_name_entry *n = scope->first; n != nullptr; n = n->next)
    if (n->kind == DEBUG_OBJECT_TYPE && names_equal(n->name, name)) return n->u.type;
  return nullptr;
}

}  // namespace

// Searches from the innermost open block outwards, then through all files of the current unit in
// order, not just the current one. Other units are not searched, which is where this differs from
// debug_find_tag.
debug_type debug_find_named_type(debug_store *store, const char *name) {
  if (store->current_unit == nullptr) {
    debug_error("debug_find_named_type: no current compilation unit");
    return nullptr;
  }
  for (const debug_block_record *b = store->current_block; b != nullptr; b = b->parent)
    if (debug_type t = find_type_in(b->locals, name)) return t;
  for (const debug_file_record *f = store->current_unit->files; f != nullptr; f = f->next)
    if (debug_type t = find_type_in(f->globals, name)) return t;
  return nullptr;
}

// Looks in all units and needs no current one. DEBUG_KIND_ILLEGAL accepts a tag of any kind;
// otherwise the kind must be that of the type directly under the tag, with no further layers
// followed.
debug_type debug_find_tag(debug_store *store, const char *name, debug_kind_code kind) {
  if (store->tag_index == nullptr) return nullptr;
  auto found = store->tag_index->by_name.find(name);
  if (found == store->tag_index->by_name.end()) return nullptr;
  const debug_tag_index::place *first = nullptr;
  for (const debug_tag_index::place &p : found->second) {
    if (kind != DEBUG_KIND_ILLEGAL && p.entry->u.type->u.named->type->kind != kind) continue;
    // Tags are indexed as they are made, which need not be the search order. If a unit makes a tag
    // in file 0, then file 1, then the same name with another kind in file 0 again, the sequences
    // are 0, 1, 2. Asking for a kind that only the last two have must give sequence 2, since file
    // 0 comes before file 1.
    if (first == nullptr || p.unit < first->unit || (p.unit == first->unit && p.file < first->file) ||
        (p.unit == first->unit && p.file == first->file && p.sequence < first->sequence))
      first = &p;
  }
  return first != nullptr ? first->entry->u.type : nullptr;
}

// ---------------------------------------------------------------------------
// Queries.

namespace {

// Kinds that only wrap another type. Const and volatile are not among them, so debug_get_real_type
// stops there and debug_target_type_of can step through.
bool is_layer(const debug_type t) {
  return t->kind == DEBUG_KIND_INDIRECT || t->kind == DEBUG_KIND_NAMED || t->kind == DEBUG_KIND_TAGGED;
}

// The type below one INDIRECT, NAMED or TAGGED layer; NULL for an INDIRECT
// type whose slot is still empty.
debug_type below(const debug_type t) {
  if (t->kind == DEBUG_KIND_INDIRECT) return *t->u.indirect->slot;
  return t->u.named->type;
}

}  // namespace

// Peels off wrapping layers until a type of another kind is reached. NULL comes back for NULL
// input and, after a message, for a cycle. If an INDIRECT slot is still empty, the INDIRECT type
// itself is returned, so callers must be ready for that kind.
debug_type debug_get_real_type(debug_store *store, debug_type type) {
  if (type == nullptr) return nullptr;
  // The layers seen so far: a short list first, a hash set for long chains,
  // so a chain of any length is followed in linear time.
  constexpr int short_chain = 32;
  debug_type seen[short_chain];
  int count = 0;
  std::unordered_set<debug_type> many;
  while (is_layer(type)) {
    bool repeated = false;
    if (count < short_chain) {
      // For a chain A, B, A the list holds A and B when A comes up again, and the match is
      // reported as a cycle.
      for (int i = 0; i < count && !repeated; i++) repeated = seen[i] == type;
      seen[count++] = type;
    } else {
      // On reaching layer 33, the 32 types in the list are moved into the set once, so that a
      // cycle leading back to an early layer is still noticed.
      if (many.empty()) many.insert(seen, seen + short_chain);
      repeated = !many.insert(type).second;
    }
    if (repeated) {
      // This runs on a type already known to lie in a cycle, so it relies on debug_type_name_of
      // limiting its own walk.
      const char *name = debug_type_name_of(store, type);
      std::fprintf(stderr, tool_text("debug_get_real_type: circular debug information for %s\n"),
                   name != nullptr ? name : "<unnamed>");
      return nullptr;
    }
    debug_type next = below(type);
    if (next == nullptr) return type;  // an INDIRECT type not yet defined
    type = next;
  }
  return type;
}

// Both a missing type and a circular one give DEBUG_KIND_ILLEGAL; a type not yet defined gives
// DEBUG_KIND_INDIRECT.
debug_kind_code debug_type_kind_of(debug_store *store, debug_type type) {
  if (type == nullptr) return DEBUG_KIND_ILLEGAL;
  type = debug_get_real_type(store, type);
  if (type == nullptr) return DEBUG_KIND_ILLEGAL;
  return type->kind;
}

// Looks through INDIRECT layers only and stops at the first name or tag, so an alias yields its
// own name and not that of the type below. An undefined type yields the tag it was created with,
// and a type without a name yields NULL.
const char *debug_type_name_of(debug_store *store, debug_type type) {
  // The walk through filled slots can meet a cycle; it stops there.
  for (long steps = 0; type != nullptr && type->kind == DEBUG_KIND_INDIRECT; steps++) {
    if (*type->u.indirect->slot == nullptr) return type->u.indirect->tag;
    if (steps > 100000) return nullptr;
    type = *type->u.indirect->slot;
  }
  (void)store;
  if (type != nullptr && (type->kind == DEBUG_KIND_NAMED || type->kind == DEBUG_KIND_TAGGED))
    return type->u.named->name->name;
  return nullptr;
}

// The first size that is not 0 on the way down wins, so a size set on a named layer by
// debug_set_type_size overrides that of the type below. The result is 0 when no size is known,
// including for an empty slot. The step limit ends the walk on circular types without a message.
jorb_vma debug_type_size_of(debug_store *, debug_type type) {
  for (long steps = 0; type != nullptr && steps < 100000; steps++) {
    if (type->size != 0) return type->size;
    if (!is_layer(type)) return 0;
    type = below(type);
  }
  return 0;
}

debug_type debug_return_type_of(debug_store *store, debug_type type) {
  type = debug_get_real_type(store, type);
  if (type == nullptr) return nullptr;
  if (type->kind == DEBUG_KIND_FUNCTION) return type->u.function->return_type;
  if (type->kind == DEBUG_KIND_METHOD) return type->u.method->return_type;
  return nullptr;
}

// NULL has two meanings: the type is not a function or method, or it is one without an argument
// list. In the first case varargs is not written, so a caller has to initialize it before the
// call.
const debug_type *debug_param_types_of(debug_store *store, debug_type type, bool *varargs) {
  type = debug_get_real_type(store, type);
  if (type == nullptr) return nullptr;
  if (type->kind == DEBUG_KIND_FUNCTION) {
    *varargs = type->u.function->varargs;
    return type->u.function->arg_types;
  }
  if (type->kind == DEBUG_KIND_METHOD) {
    *varargs = type->u.method->varargs;
    return type->u.method->arg_types;
  }
  return nullptr;
}

// Removes one pointer, reference, const or volatile level after the wrapping layers. The result
// may itself be wrapped or undefined, so a caller going deeper has to call again.
debug_type debug_target_type_of(debug_store *store, debug_type type) {
  type = debug_get_real_type(store, type);
  if (type == nullptr) return nullptr;
  switch (type->kind) {
    case DEBUG_KIND_POINTER:
    case DEBUG_KIND_REFERENCE:
    case DEBUG_KIND_CONST:
    case DEBUG_KIND_VOLATILE:
      return type->u.target;
    default:
      return nullptr;
  }
}

debug_field_record **debug_fields_of(debug_store *store, debug_type type) {
  type = debug_get_real_type(store, type);
  if (type == nullptr) return nullptr;
  switch (type->kind) {
    case DEBUG_KIND_STRUCT:
    case DEBUG_KIND_UNION:
    case DEBUG_KIND_CLASS:
    case DEBUG_KIND_UNION_CLASS:
      // The details are NULL for a type from debug_make_undefined_type, which has a kind but no
      // fields yet.
      return type->u.klass != nullptr ? type->u.klass->fields : nullptr;
    default:
      return nullptr;
  }
}

debug_type debug_field_type_of(const debug_field_record *field) {
  return field != nullptr ? field->type : nullptr;
}

const char *debug_field_name_of(const debug_field_record *field) {
  return field != nullptr ? field->name : nullptr;
}

// All ones means that there is no position, either because the field is static or because it is
// NULL. Zero could not serve for this, since it is the position of an ordinary first field.
jorb_vma debug_field_bitpos_of(const debug_field_record *field) {
  if (field == nullptr || field->static_member) return jorb_vma_all_ones;
  return field->bitpos;
}

jorb_vma debug_field_bitsize_of(const debug_field_record *field) {
  if (field == nullptr || field->static_member) return jorb_vma_all_ones;
  return field->bitsize;
}

// A NULL field reads as one to be ignored, so this accessor needs no check by the caller, like the
// others here.
debug_visibility debug_field_visibility_of(const debug_field_record *field) {
  return field != nullptr ? field->visibility : DEBUG_VIS_IGNORE;
}

// Gives a name for static members only; a NULL result means an ordinary field, no field at all, or
// a static member stored without one.
const char *debug_field_physname_of(const debug_field_record *field) {
  return field != nullptr && field->static_member ? field->physname : nullptr;
}
