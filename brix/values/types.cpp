// The type system: allocation on an objfile or in the permanent store,
// derived types and their caches, qualified variants on a ring sharing one
// core, ranges, arrays, sets and strings, members and methods, resolution
// of typedefs and stubs, and the objfiles' fundamental types.
#include <cstring>

#include "brix/reporting.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"
#include "brix/values/values.h"

// Builds type nodes, derives new types from them and answers questions about them. A node holds
// what may differ between qualified variants, such as length, instance flags and the cached
// pointer and reference types; the core, shared by the variants on a ring, holds the code, target,
// fields and owner. Memory comes from the owning objfile's obstack, or from one permanent obstack
// when the owner is null, and nodes are not released singly. Most constructors take a fresh or
// reset node and then fill it in. type_resolve_typedef is the centre of the rest: bounds and
// lengths are computed through it, and it completes stubs in place, so even a query may change a
// type.
cxx_stuff cxx_struct_default;
// When this is zero, a struct or union without fields and methods is no longer looked up as
// opaque; one that is flagged as a stub still goes through the symbol lookup.
int opaque_type_resolution = 1;

namespace {

// Types without an objfile live as long as the program: one arena for all.
libtesk::obstack *permanent_store() {
  static libtesk::obstack store;
  // The comma expression ties the obstack's setup to a static initializer, so it runs once, on the
  // first call and before the store is handed out.
  static bool ready = (libtesk::obstack_init(&store), true);
  (void)ready;
  return &store;
}

// The line is a parameter because __LINE__ has to be expanded in the caller to name the failing
// check.
void check(bool condition, const char *function, const char *text, int line) {
  if (!condition)
    report_internal_error(__FILE_NAME__, line, "%s: Assertion `%s' failed.", function, text);
}

objfile *owner_of(const type_node *type) { return type->core->objfile; }

// Limits how deeply type_resolve_typedef may call itself to complete the targets of arrays and
// ranges.
constexpr int max_target_stub_depth = 64;

type_field_entry *alloc_fields(objfile *owner, int count) {
  return static_cast<type_field_entry *>(
      type_owner_alloc(owner, std::size_t(count) * sizeof(type_field_entry)));
}

// A node to turn into a new type: the storage node reset (keeping its
// objfile), or a fresh one on OWNER.
type_node *node_for(type_node *storage, objfile *owner) {
  if (storage == nullptr)
    return type_allocate(owner);
  // The reset zeroes the whole core, the owner included, so the owner is saved first and put back.
  // The owner argument counts only when a node has to be allocated.
  objfile *kept = storage->core->objfile;
  type_reset_core(storage);
  storage->core->objfile = kept;
  return storage;
}

// The storage node, reset, when the caller gave one; otherwise a new node on
// the owner of TYPE, stored into the storage pointer when there is one.
type_node *storage_or_new(type_node **storage, type_node *type) {
  // The null owner is not used here, since node_for keeps the owner of an existing node.
  if (storage != nullptr && *storage != nullptr)
    return node_for(*storage, nullptr);
  type_node *node = type_allocate(owner_of(type));
  if (storage != nullptr)
    *storage = node;
  return node;
}

}  // namespace

void *type_owner_alloc(objfile *owner, std::size_t size) {
  libtesk::obstack *store = owner != nullptr ? &owner->type_obstack : permanent_store();
  void *p = libtesk::obstack_alloc(store, size == 0 ? 1 : size);
  // The constructors rely on this zero fill: a new node starts with no target, no fields, no
  // cached types and no flags, and they set only what differs.
  std::memset(p, 0, size);
  return p;
}

type_node *type_allocate(objfile *owner) {
  auto *node = static_cast<type_node *>(type_owner_alloc(owner, sizeof(type_node)));
  auto *core = static_cast<type_core *>(type_owner_alloc(owner, sizeof(type_core)));
  if (owner != nullptr)
    owner->stat_types++;
  node->core = core;
  // A node alone is a ring of one. The loops over variants stop on getting back to their start, so
  // the chain must never be null.
  node->type_chain = node;
  core->code = TYPE_CODE_UNDEF;
  core->objfile = owner;
  // Zero is a valid field index, so the absence of a vptr field needs a value of its own after the
  // zero fill.
  core->vptr_fieldno = -1;
  return node;
}

// Gives a node that shares the core but is not yet on the type's ring. The caller has to link it
// and set its flags and length, as type_variant_with_flags does.
type_node *type_allocate_variant(type_node *type) {
  objfile *owner = owner_of(type);
  auto *node = static_cast<type_node *>(type_owner_alloc(owner, sizeof(type_node)));
  if (owner != nullptr)
    owner->stat_types++;
  node->core = type->core;
  node->type_chain = node;
  return node;
}

// Clears the core for every node that shares it, and takes this node out as a ring of one. The
// node's own length, instance flags and cached types are left alone, and callers that need the
// objfile must save it first.
void type_reset_core(type_node *type) {
  std::memset(type->core, 0, sizeof(type_core));
  type->type_chain = type;
}

namespace {

type_node *make_pointer_like(type_node *type, type_node **storage, bool reference) {
  type_node *&cache = reference ? type->reference_type : type->pointer_type;
  // The cached node serves callers that pass no storage or an empty one. A caller that supplies a
  // node wants that very node filled in, so it goes on to the code below.
  if (cache != nullptr) {
    if (storage == nullptr)
      return cache;
    if (*storage == nullptr) {
      *storage = cache;
      return cache;
    }
  }
  type_node *node = storage_or_new(storage, type);
  node->core->target_type = type;
  // A type keeps in its cache only a node that lives as long as it does: a
  // shared type must not remember a node of an objfile that may go.
  if (owner_of(node) == owner_of(type))
    cache = node;
  // The width is that of the current architecture: 64 bits give a length of 8.
  node->length = unsigned(brixarch_ptr_bit(current_brixarch) / 8);
  node->core->code = reference ? TYPE_CODE_REF : TYPE_CODE_PTR;
  // Pointers count as unsigned numbers; references do not get the flag.
  if (!reference)
    node->core->flags |= TYPE_FLAG_UNSIGNED;
  return node;
}

}  // namespace

type_node *type_make_pointer(type_node *type, type_node **storage) {
  return make_pointer_like(type, storage, false);
}
type_node *type_pointer_to(type_node *type) { return type_make_pointer(type, nullptr); }
type_node *type_make_reference(type_node *type, type_node **storage) {
  return make_pointer_like(type, storage, true);
}
type_node *type_reference_to(type_node *type) { return type_make_reference(type, nullptr); }

// Unlike pointers and references, function types are not cached, so two calls for one return type
// give two distinct nodes unless storage is passed.
type_node *type_make_function(type_node *type, type_node **storage) {
  type_node *node = storage_or_new(storage, type);
  node->core->target_type = type;
  node->length = 1;
  node->core->code = TYPE_CODE_FUNC;
  return node;
}

type_node *type_function_returning(type_node *type) { return type_make_function(type, nullptr); }

namespace {

// A variant node begins with no derived types of its own.
void start_variant(type_node *node, unsigned flags, unsigned length) {
  // The cached types must go: a pointer to the plain type is not a pointer to its const variant,
  // and a reused storage node may still hold those of its earlier life.
  node->pointer_type = nullptr;
  node->reference_type = nullptr;
  node->instance_flags = flags;
  node->length = length;
}

}  // namespace

// Finds the variant whose flags are exactly these, or adds one. The search comes first so that a
// ring holds one node per set of flags; when it succeeds, a node passed as storage is left
// untouched and the caller must use the result.
type_node *type_variant_with_flags(type_node *type, unsigned flags, type_node **storage) {
  type_node *t = type;
  do {
    if (t->instance_flags == flags)
      return t;
    t = t->type_chain;
  } while (t != type);

  type_node *node;
  if (storage != nullptr && *storage != nullptr) {
    node = *storage;
    node->core = type->core;
    node->type_chain = node;
    // Its holders now see another type: a complete one, perhaps.
    symtab_index_changed();
  } else {
    node = type_allocate_variant(type);
  }
  // The new node goes in right after the type, which keeps the ring closed: T, A and back to T
  // becomes T, N, A and back to T.
  node->type_chain = type->type_chain;
  type->type_chain = node;
  start_variant(node, flags, type->length);
  return node;
}

type_node *make_cv_type(int is_const, int is_volatile, type_node *type, type_node **storage) {
  // Only const and volatile are replaced, so a zero argument removes that qualifier, while address
  // space and other instance flags carry over.
  unsigned flags = type->instance_flags & ~unsigned(TYPE_FLAG_CONST | TYPE_FLAG_VOLATILE);
  if (is_const)
    flags |= TYPE_FLAG_CONST;
  if (is_volatile)
    flags |= TYPE_FLAG_VOLATILE;
  type_node *storage_node = storage != nullptr ? *storage : nullptr;
  if (storage_node != nullptr) {
    check(owner_of(storage_node) == owner_of(type) || type_is_stub(storage_node), "make_cv_type",
          "TYPE_OBJFILE (*typeptr) == TYPE_OBJFILE (type) || TYPE_STUB (*typeptr)", __LINE__);
    if (owner_of(storage_node) != owner_of(type)) {
      // Every other holder of the stub node must see the complete type.
      auto *core = static_cast<type_core *>(
          type_owner_alloc(owner_of(storage_node), sizeof(type_core)));
      *core = *type->core;
      // The copy brought the complete type's owner with it. The node's own owner is put back,
      // since owner_of decides where later allocations for this node go.
      core->objfile = owner_of(storage_node);
      storage_node->core = core;
      symtab_index_changed();
      // The node keeps that copy and a ring of its own: joining the type's
      // ring would leave a node of one owner among another's, behind when
      // its owner goes.
      storage_node->type_chain = storage_node;
      start_variant(storage_node, flags, type->length);
      return storage_node;
    }
  }
  // A null storage pointer makes the callee allocate; a pointer to null would do the same, but
  // here only a real node is passed on.
  type_node *result = type_variant_with_flags(type, flags, storage_node ? &storage_node : nullptr);
  // The result may be a variant already on the ring and not the node passed in, so the caller's
  // pointer is updated in either case.
  if (storage != nullptr)
    *storage = result;
  return result;
}

type_node *type_with_address_space(type_node *type, unsigned space_flags) {
  // The old address-space bits are cleared before the new ones are added, so a type does not end
  // up in two spaces; const and volatile stay.
  return type_variant_with_flags(
      type, space_flags | (type->instance_flags & ~unsigned(TYPE_ADDRESS_SPACE_ALL)), nullptr);
}

// Overwrites the contents in place, so that those who already hold new_type or a variant of it see
// the new definition without their pointers changing.
void replace_type(type_node *new_type, type_node *type) {
  type_node *chain = new_type;
  do {
    // All variants are about to get one common length, so none of them may carry an address class.
    // The whole ring is checked before anything is written.
    check((chain->instance_flags & TYPE_ADDRESS_CLASS_ALL) == 0, "replace_type",
          "TYPE_ADDRESS_CLASS_ALL (chain) == 0", __LINE__);
    chain = chain->type_chain;
  } while (chain != new_type);
  *new_type->core = *type->core;
  // The length lives in the node and not in the shared core, so copying the core is not enough and
  // each variant has to be updated.
  chain = new_type;
  do {
    chain->length = type->length;
    chain = chain->type_chain;
  } while (chain != new_type);
  check(new_type->instance_flags == type->instance_flags, "replace_type",
        "TYPE_INSTANCE_FLAGS (ntype) == TYPE_INSTANCE_FLAGS (type)", __LINE__);
}

// The node is allocated with the owner of the member's type, and type_init_as_member keeps that
// owner through its reset.
type_node *type_make_member(type_node *type, type_node *domain) {
  type_node *node = type_allocate(owner_of(type));
  type_init_as_member(node, domain, type);
  return node;
}

void type_init_as_member(type_node *node, type_node *domain, type_node *type) {
  objfile *kept = node->core->objfile;
  type_reset_core(node);
  node->core->objfile = kept;
  node->core->code = TYPE_CODE_MEMBER;
  node->core->target_type = type;
  // The class that the member belongs to is kept in vptr_basetype, while target_type holds the
  // member's own type. Methods use the two fields in the same way.
  node->core->vptr_basetype = domain;
  node->length = 1;
}

// Only the return type is known at this point. type_init_as_method can later fill the same node
// with its class and parameters, and its reset also drops the stub flag.
type_node *type_make_method_stub(type_node *type) {
  type_node *node = type_allocate(owner_of(type));
  node->core->code = TYPE_CODE_METHOD;
  node->core->target_type = type;
  node->core->flags |= TYPE_FLAG_STUB;
  node->length = 1;
  return node;
}

void type_init_as_method(type_node *node, type_node *domain, type_node *return_type,
                         type_field_entry *params, int param_count, int varargs) {
  objfile *kept = node->core->objfile;
  type_reset_core(node);
  node->core->objfile = kept;
  node->core->code = TYPE_CODE_METHOD;
  node->core->target_type = return_type;
  node->core->vptr_basetype = domain;
  // The parameter array is adopted and not copied, so it must live as long as the node, and its
  // count must fit in a short.
  node->core->fields = params;
  node->core->nfields = short(param_count);
  if (varargs)
    node->core->flags |= TYPE_FLAG_VARARGS;
  node->length = 1;
}

type_node *type_make_range(type_node *storage, type_node *index_type, std::int64_t low,
                           std::int64_t high) {
  type_node *node = node_for(storage, owner_of(index_type));
  node->core->code = TYPE_CODE_RANGE;
  node->core->target_type = index_type;
  // An incomplete index type has no dependable length yet. The flag leaves it to
  // type_resolve_typedef to copy the length once the target is complete.
  if (type_is_stub(index_type))
    node->core->flags |= TYPE_FLAG_TARGET_STUB;
  else
    node->length = type_resolve_typedef(index_type)->length;
  node->core->nfields = 2;
  node->core->fields = alloc_fields(owner_of(node), 2);
  // A range stores its bounds as two pseudo-fields, the low one first, with the number in
  // loc.bitpos. type_discrete_bounds and the array code read them from there.
  node->core->fields[0].loc.bitpos = low;
  node->core->fields[1].loc.bitpos = high;
  node->core->fields[0].type = node->core->fields[1].type = builtin_type_int;
  // The sign follows from the low bound alone: 0 to 9 is marked unsigned, -1 to 9 is not.
  if (low >= 0)
    node->core->flags |= TYPE_FLAG_UNSIGNED;
  return node;
}

namespace {

// Element length times element count, or 0 when the bounds are empty; a
// length that does not fit the 32-bit field is refused rather than wrapped.
unsigned array_length(unsigned element_length, std::int64_t low, std::int64_t high) {
  if (high < low)
    return 0;
  // The count is worked out in 128 bits because bounds spanning all 64-bit numbers give 2 to the
  // power 64, which 64 bits cannot hold. In the plain case, bounds 0 to 9 with 4-byte elements
  // give 10 times 4, or 40.
  unsigned __int128 count = (unsigned __int128)((__int128)high - low) + 1;
  unsigned __int128 total = count * element_length;
  if (total > 0xffffffffu)
    report_error("Array of %llu elements of %u bytes is too large.",
                 static_cast<unsigned long long>(count > ~0ull ? ~0ull : (unsigned long long)count),
                 element_length);
  return unsigned(total);
}

}  // namespace

type_node *type_make_array(type_node *storage, type_node *element_type, type_node *range_type) {
  // The array belongs to the owner of its range type, not to that of its elements.
  type_node *node = node_for(storage, owner_of(range_type));
  node->core->code = TYPE_CODE_ARRAY;
  node->core->target_type = element_type;
  std::int64_t low, high;
  // Bounds that cannot be found count as 0 to 0, so the array gets one element.
  if (type_discrete_bounds(range_type, &low, &high) < 0)
    low = high = 0;
  node->length = array_length(type_resolve_typedef(element_type)->length, low, high);
  node->core->nfields = 1;
  node->core->fields = alloc_fields(owner_of(node), 1);
  node->core->fields[0].type = range_type;
  // Needed for a reused storage node, whose reset left zero here; a fresh node has -1 already.
  node->core->vptr_fieldno = -1;
  // A zero length means an empty array or an element type still incomplete. The flag makes
  // type_resolve_typedef compute the length again when the type is next used.
  if (node->length == 0)
    node->core->flags |= TYPE_FLAG_TARGET_STUB;
  return node;
}

type_node *type_make_string(type_node *storage, type_node *range_type) {
  type_node *element = current_language->string_element_type != nullptr
                           ? *current_language->string_element_type
                           : builtin_type_char;
  type_node *node = type_make_array(storage, element, range_type);
  // The array is built first and then relabelled, so bounds, length and ownership follow the same
  // rules as for arrays.
  node->core->code = TYPE_CODE_STRING;
  return node;
}

type_node *type_make_set(type_node *storage, type_node *domain_type) {
  type_node *node = node_for(storage, owner_of(domain_type));
  node->core->code = TYPE_CODE_SET;
  node->core->nfields = 1;
  node->core->fields = alloc_fields(owner_of(node), 1);
  node->core->fields[0].type = domain_type;
  // With an incomplete domain the length and the sign flag are left as they are, because its
  // bounds cannot be trusted yet.
  if (!type_is_stub(domain_type)) {
    std::int64_t low, high;
    if (type_discrete_bounds(domain_type, &low, &high) < 0)
      low = high = 0;
    // A set takes one bit per possible member. Adding 8 to the difference of the bounds, and not
    // 1, rounds up to whole bytes: 0 to 9 gives 17 / 8 = 2 bytes, and 0 to 7 gives 15 / 8 = 1.
    std::uint64_t bits = high >= low ? std::uint64_t(high) - std::uint64_t(low) + 8 : 0;
    node->length = bits / 8 > 0xffffffffu ? 0 : unsigned(bits / 8);
    if (low >= 0)
      node->core->flags |= TYPE_FLAG_UNSIGNED;
  }
  return node;
}

type_node *type_make_vector(type_node *element_type, int count) {
  // A count of zero gives the bounds 0 to -1, which array_length takes as empty.
  type_node *range = type_make_range(nullptr, builtin_type_int, 0, count - 1);
  type_node *array = type_make_array(nullptr, element_type, range);
  array->core->flags |= TYPE_FLAG_VECTOR;
  return array;
}

type_node *type_make_vector_record(const char *tag, type_node *element_type,
                                   const char *field_name, int count) {
  // The record comes from the permanent store and keeps the tag and field name as pointers, so
  // both strings must last as long as the program.
  type_node *record = init_composite_type(tag, TYPE_CODE_STRUCT);
  type_node *range = type_make_range(nullptr, builtin_type_int, 0, count - 1);
  type_add_composite_field(record, field_name, type_make_array(nullptr, element_type, range));
  return record;
}

type_node *type_create_basic(int code, int length, unsigned flags, const char *name,
                             objfile *owner) {
  type_node *node = type_allocate(owner);
  node->core->code = code;
  node->length = unsigned(length);
  node->core->flags |= flags;
  // With an owner the name is copied onto its obstack and lives as long as the type. Without one
  // the caller's pointer is kept, so the string must be permanent.
  if (name != nullptr && owner != nullptr)
    name = obstack_save_string(name, int(std::strlen(name)), &owner->type_obstack);
  node->core->name = name;
  // Plain char is marked as having no stated sign, which sets it apart from types declared signed
  // or unsigned.
  if (name != nullptr && std::strcmp(name, "char") == 0)
    node->core->flags |= TYPE_FLAG_NOSIGN;
  // All new structs and unions share this one default record. It must not be written through a
  // single type; type_alloc_cxx_part gives the type a record of its own first.
  if (code == TYPE_CODE_STRUCT || code == TYPE_CODE_UNION)
    node->core->type_specific = &cxx_struct_default;
  return node;
}

type_node *init_composite_type(const char *tag, int code) {
  check(code == TYPE_CODE_STRUCT || code == TYPE_CODE_UNION, "init_composite_type",
        "code == TYPE_CODE_STRUCT || code == TYPE_CODE_UNION", __LINE__);
  type_node *node = type_create_basic(code, 0, 0, nullptr, nullptr);
  node->core->tagname = tag;
  return node;
}

// Appends a field and updates the length. The array is copied for each addition, and the old one
// stays on the obstack until its owner goes, so a reference to an earlier field does not follow
// later changes.
void type_add_composite_field(type_node *type, const char *name, type_node *field_type) {
  type_core *core = type->core;
  int n = core->nfields;
  auto *fields = static_cast<type_field_entry *>(
      type_owner_alloc(core->objfile, std::size_t(n + 1) * sizeof(type_field_entry)));
  if (n > 0)
    std::memcpy(fields, core->fields, std::size_t(n) * sizeof(type_field_entry));
  core->fields = fields;
  core->nfields = short(n + 1);
  type_field_entry &f = fields[n];
  f.type = field_type;
  f.name = name;
  if (core->code == TYPE_CODE_UNION) {
    // Union members all start at bit 0, which the zero fill provides, and the longest one sets the
    // length.
    if (field_type->length > type->length)
      type->length = field_type->length;
  } else if (core->code == TYPE_CODE_STRUCT) {
    // Fields are laid end to end with no padding: 4 bytes followed by 8 gives bit positions 0 and
    // 32 and a length of 12. A field type therefore needs its final length before it is added.
    type->length += field_type->length;
    if (n > 0)
      f.loc.bitpos = fields[n - 1].loc.bitpos + std::int64_t(fields[n - 1].type->length) * 8;
  }
}

void type_alloc_cxx_part(type_node *type) {
  // A record that is neither null nor the shared default is the type's own and is kept, so calling
  // this again loses nothing.
  if (type->core->type_specific != &cxx_struct_default && type->core->type_specific != nullptr)
    return;
  type->core->type_specific = type_owner_alloc(owner_of(type), sizeof(cxx_stuff));
}

type_node *type_fundamental(objfile *owner, int id) {
  if (id < 0 || id > 28)
    report_error("internal error - invalid fundamental type id %d", id);
  // The table is made on first use and counted as 29 types at once, although its slots are filled
  // one by one on request.
  if (owner->fundamental_types == nullptr) {
    owner->fundamental_types =
        static_cast<type_node **>(type_owner_alloc(owner, 29 * sizeof(type_node *)));
    owner->stat_types += 29;
  }
  // The slot is taken by reference so that the language's answer is remembered. If the language
  // has no such function, the slot stays null and null is returned.
  type_node *&slot = owner->fundamental_types[id];
  if (slot == nullptr && current_language->fundamental_type != nullptr)
    slot = current_language->fundamental_type(owner, id);
  return slot;
}

// --- Queries ---------------------------------------------------------------------

const char *type_tag_or_name(type_node *type) {
  return type->core->tagname != nullptr ? type->core->tagname : type->core->name;
}

// Follows typedefs to a real type, then tries to complete it if it is opaque or a stub, and last
// settles a length that waited for its target. The result may still be incomplete, or even a
// typedef, when a name is missing or symbols are being expanded. Callers must go on with the
// returned node.
type_node *type_resolve_typedef(type_node *type) {
  type_node *original = type;
  // Damaged debugging data can chain typedefs into a loop: the walk keeps a
  // second pointer at half its pace, and meeting it means a loop, which is
  // cut where it was found so that every later walk ends too.
  type_node *half_pace = type;
  for (unsigned steps = 0; type_code_of(type) == TYPE_CODE_TYPEDEF; steps++) {
    if (steps > 0 && steps % 2 == 0)
      half_pace = type_target_of(half_pace);
    // For A to B and back to A, the walk stands on B at step 3 and the slower pointer has just
    // reached B at step 2. B then gets a new undefined type as its target, which ends this walk
    // and later ones.
    if (steps > 0 && type == half_pace) {
      report_complaint(symbol_read_complaints, "typedef `%s' refers to itself",
                       type_tag_or_name(type) != nullptr ? type_tag_or_name(type) : "<unnamed>");
      type->core->target_type = type_allocate(nullptr);
    }
    if (type_target_of(type) == nullptr) {
      // No lookup is made during symbol expansion; the typedef is handed back unresolved and may
      // be tried again later.
      if (symtab_expansion_depth > 0)
        return type;
      const char *name = type_tag_or_name(type);
      if (name == nullptr) {
        report_complaint(symbol_read_complaints, "stub type has NULL name");
        return type;
      }
      symbol *sym = symtab_lookup_symbol(name, nullptr, DOMAIN_STRUCT, nullptr, nullptr);
      // The answer is stored in the typedef, so the lookup happens once. A failed one is
      // remembered too, as an undefined type.
      type->core->target_type = sym != nullptr ? sym->type : type_allocate(nullptr);
    }
    type = type_target_of(type);
  }
  // The qualifiers are noted before the node is completed, because the complete type found by name
  // has its own and these must be applied to it.
  bool is_const = (type->instance_flags & TYPE_FLAG_CONST) != 0;
  bool is_volatile = (type->instance_flags & TYPE_FLAG_VOLATILE) != 0;

  int code = type_code_of(type);
  bool opaque = (code == TYPE_CODE_STRUCT || code == TYPE_CODE_UNION) &&
                type->core->nfields == 0 && type_cxx(type) != nullptr &&
                type_cxx(type)->nfn_fields == 0;
  if (opaque && opaque_type_resolution && symtab_expansion_depth == 0) {
    const char *name = type_tag_or_name(type);
    if (name == nullptr) {
      report_complaint(symbol_read_complaints, "stub type has NULL name");
      return type;
    }
    if (type_node *complete = symtab_find_complete_type(name)) {
      // Completing in place needs a node of the same objfile or a stub;
      // otherwise the complete type is used as it is.
      if (owner_of(type) == owner_of(complete) || type_is_stub(type))
        make_cv_type(is_const, is_volatile, complete, &type);
      else
        type = make_cv_type(is_const, is_volatile, complete, nullptr);
    }
  } else if (type_is_stub(type) && symtab_expansion_depth == 0) {
    const char *name = type_tag_or_name(type);
    if (name == nullptr) {
      report_complaint(symbol_read_complaints, "stub type has NULL name");
      return type;
    }
    symbol *sym = symtab_lookup_symbol(name, nullptr, DOMAIN_STRUCT, nullptr, nullptr);
    // A lookup that finds this very node has nothing to add, so it is left as a stub.
    if (sym != nullptr && sym->type != type)
      make_cv_type(is_const, is_volatile, sym->type, &type);
  }

  // An array or range whose element is itself, however indirectly, would
  // resolve forever: past a depth no real type has, its target stays as is.
  static int target_depth;
  if ((type_flags_of(type) & TYPE_FLAG_TARGET_STUB) && type_target_of(type) != nullptr &&
      target_depth < max_target_stub_depth) {
    // The guard lowers the shared depth again however the block is left; a missed decrement would
    // in time stop all targets from being completed.
    struct depth_guard {
      depth_guard() { ++target_depth; }
      ~depth_guard() { --target_depth; }
    } guard;
    type_node *target = type_resolve_typedef(type_target_of(type));
    // If the target is still incomplete the flag stays set, and the next resolution tries again.
    if (!(type_flags_of(target) & (TYPE_FLAG_STUB | TYPE_FLAG_TARGET_STUB))) {
      if (type_code_of(type) == TYPE_CODE_ARRAY && type->core->nfields == 1 &&
          type_code_of(type->core->fields[0].type) == TYPE_CODE_RANGE) {
        // The bounds are read directly from the range's two pseudo-fields, and the length follows
        // from them and the target's length, now known.
        std::int64_t low = type->core->fields[0].type->core->fields[0].loc.bitpos;
        std::int64_t high = type->core->fields[0].type->core->fields[1].loc.bitpos;
        type->length = array_length(target->length, low, high);
        type->core->flags &= ~unsigned(TYPE_FLAG_TARGET_STUB);
      } else if (type_code_of(type) == TYPE_CODE_RANGE) {
        type->length = target->length;
        type->core->flags &= ~unsigned(TYPE_FLAG_TARGET_STUB);
      }
    }
  }
  // A typedef node has a length of its own, so the one found is copied back for code that reads it
  // without resolving.
  original->length = type->length;
  return type;
}

// Follows target types of every kind, pointers and arrays as well as typedefs. Cores are compared
// and not nodes, so a loop that returns through a differently qualified variant is still seen.
bool type_target_loops(type_node *type) {
  // A second pointer at half the pace meets the first only on a loop.
  type_core *fast = type->core, *slow = type->core;
  for (unsigned steps = 1;; steps++) {
    if (fast->target_type == nullptr)
      return false;
    fast = fast->target_type->core;
    if (steps % 2 == 0)
      slow = slow->target_type->core;
    if (fast == slow)
      return true;
  }
}

// Returns 1 for a range, whose bounds are stored, 0 for bounds worked out from the type, and -1
// when there are none. On -1 the outputs are not written, so callers supply their own defaults.
int type_discrete_bounds(type_node *type, std::int64_t *low, std::int64_t *high) {
  type = type_resolve_typedef(type);
  type_core *core = type->core;
  switch (core->code) {
    case TYPE_CODE_RANGE:
      *low = core->fields[0].loc.bitpos;
      *high = core->fields[1].loc.bitpos;
      return 1;
    case TYPE_CODE_ENUM:
      // Enumerators need not be in order, so all are compared: values 5, 2 and 9 give 2 to 9. An
      // enum with none yields 0 to -1, an empty range.
      if (core->nfields > 0) {
        *low = *high = core->fields[0].loc.bitpos;
        for (int i = 1; i < core->nfields; i++) {
          *low = std::min(*low, core->fields[i].loc.bitpos);
          *high = std::max(*high, core->fields[i].loc.bitpos);
        }
        // A query with a side effect: an enum without negative values is marked unsigned in the
        // core, and so for all its variants.
        if (*low >= 0)
          core->flags |= TYPE_FLAG_UNSIGNED;
      } else {
        *low = 0;
        *high = -1;
      }
      return 0;
    case TYPE_CODE_BOOL:
      *low = 0;
      *high = 1;
      return 0;
    case TYPE_CODE_CHAR:
    case TYPE_CODE_INT: {
      unsigned n = type->length;
      // Neither kind has bounds a 64-bit number can hold beyond 8 bytes.
      if (n > 8 || n == 0)
        return -1;
      // One byte gives 0 to 255 for a char or unsigned type and -128 to 127 for a signed one.
      // Eight bytes are handled apart because shifting a 64-bit number by 64 is undefined.
      unsigned bits = 8 * n;
      if (core->code == TYPE_CODE_CHAR || type_is_unsigned(type)) {
        *low = 0;
        *high = bits == 64 ? std::int64_t(~0ull) : std::int64_t((1ull << bits) - 1);
      } else {
        *low = bits == 64 ? INT64_MIN : -std::int64_t(1ull << (bits - 1));
        *high = bits == 64 ? INT64_MAX : std::int64_t((1ull << (bits - 1)) - 1);
      }
      return 0;
    }
    default:
      return -1;
  }
}

int type_is_dereferenceable(type_node *type) {
  type = type_resolve_typedef(type);
  return type_code_of(type) == TYPE_CODE_PTR &&
         type_code_of(type_target_of(type)) != TYPE_CODE_VOID;
}

int type_is_integral(type_node *type) {
  switch (type_code_of(type_resolve_typedef(type))) {
    case TYPE_CODE_ENUM:
    case TYPE_CODE_INT:
    case TYPE_CODE_RANGE:
    case TYPE_CODE_CHAR:
    case TYPE_CODE_BOOL:
      return 1;
    default:
      return 0;
  }
}

// The two built-in names are tried before the architecture's own, so an architecture cannot
// redefine them. An unknown name is reported as an error and not returned as zero.
unsigned address_space_name_to_flags(const char *name) {
  if (std::strcmp(name, "code") == 0)
    return TYPE_FLAG_CODE_SPACE;
  if (std::strcmp(name, "data") == 0)
    return TYPE_FLAG_DATA_SPACE;
  int flags;
  if (brixarch_address_class_name_to_type_flags_p(current_brixarch) &&
      brixarch_address_class_name_to_type_flags(current_brixarch, name, &flags))
    return unsigned(flags);
  report_error("Unknown address space specifier: \"%s\"", name);
}

// The reverse of address_space_name_to_flags. Null means that there is no name to print, and code
// wins if both built-in flags are set.
const char *address_space_flag_name(unsigned flags) {
  if (flags & TYPE_FLAG_CODE_SPACE)
    return "code";
  if (flags & TYPE_FLAG_DATA_SPACE)
    return "data";
  if ((flags & TYPE_ADDRESS_CLASS_ALL) &&
      brixarch_address_class_type_flags_to_name_p(current_brixarch))
    return brixarch_address_class_type_flags_to_name(current_brixarch, int(flags));
  return nullptr;
}
