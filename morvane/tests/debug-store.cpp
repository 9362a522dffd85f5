// The store's building operations and queries, the write pass as a
// sequence of writer callbacks (references and definitions, class ids,
// blocks and interleaved lines), and structural type comparison.
#include <cinttypes>

#include "morvane/debug-private.h"
#include "morvane/tests/debug-support.h"

namespace {

using namespace debug_test;

// A writer that records each callback as one line.
struct trace {
  std::vector<std::string> lines;
  void add(const char *format, ...) __attribute__((format(printf, 2, 3))) {
    char buf[256];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    lines.push_back(buf);
  }
};

trace &tr(void *p) { return *static_cast<trace *>(p); }
const char *s(const char *t) { return t != nullptr ? t : "(none)"; }

const debug_writer_ops tracing_ops = {
    [](void *p, const char *f) { return tr(p).add("begin_unit %s", f), true; },
    [](void *p, const char *f) { return tr(p).add("begin_source %s", f), true; },
    [](void *p) { return tr(p).add("empty"), true; },
    [](void *p) { return tr(p).add("void"), true; },
    [](void *p, unsigned size, bool u) { return tr(p).add("int %u%s", size, u ? " unsigned" : ""), true; },
    [](void *p, unsigned size) { return tr(p).add("float %u", size), true; },
    [](void *p, unsigned size) { return tr(p).add("complex %u", size), true; },
    [](void *p, unsigned size) { return tr(p).add("bool %u", size), true; },
    [](void *p, const char *tag, const char **, jorb_signed_vma *) { return tr(p).add("enum %s", s(tag)), true; },
    [](void *p) { return tr(p).add("pointer"), true; },
    [](void *p, int n, bool v) { return tr(p).add("function %d%s", n, v ? " varargs" : ""), true; },
    [](void *p) { return tr(p).add("reference"), true; },
    [](void *p, jorb_signed_vma l, jorb_signed_vma u) {
      return tr(p).add("range %" PRId64 " %" PRId64, static_cast<std::int64_t>(l), static_cast<std::int64_t>(u)), true;
    },
    [](void *p, jorb_signed_vma l, jorb_signed_vma u, bool) {
      return tr(p).add("array %" PRId64 " %" PRId64, static_cast<std::int64_t>(l), static_cast<std::int64_t>(u)), true;
    },
    [](void *p, bool) { return tr(p).add("set"), true; },
    [](void *p) { return tr(p).add("offset"), true; },
    [](void *p, bool d, int n, bool) { return tr(p).add("method %d %d", d, n), true; },
    [](void *p) { return tr(p).add("const"), true; },
    [](void *p) { return tr(p).add("volatile"), true; },
    [](void *p, const char *tag, unsigned id, bool st, unsigned size) {
      return tr(p).add("struct_begin %s %u %s %u", s(tag), id, st ? "struct" : "union", size), true;
    },
    [](void *p, const char *n, jorb_vma, jorb_vma, debug_visibility) { return tr(p).add("field %s", n), true; },
    [](void *p) { return tr(p).add("struct_end"), true; },
    [](void *p, const char *tag, unsigned id, bool, unsigned, bool, bool) {
      return tr(p).add("class_begin %s %u", s(tag), id), true;
    },
    [](void *p, const char *n, const char *, debug_visibility) { return tr(p).add("static_member %s", n), true; },
    [](void *p, jorb_vma, bool, debug_visibility) { return tr(p).add("base"), true; },
    [](void *p, const char *n) { return tr(p).add("method_begin %s", n), true; },
    [](void *p, const char *n, debug_visibility, bool, bool, jorb_vma, bool) { return tr(p).add("variant %s", n), true; },
    [](void *p, const char *n, debug_visibility, bool, bool) { return tr(p).add("static_variant %s", n), true; },
    [](void *p) { return tr(p).add("method_end"), true; },
    [](void *p) { return tr(p).add("class_end"), true; },
    [](void *p, const char *n) { return tr(p).add("typedef_ref %s", n), true; },
    [](void *p, const char *n, unsigned id, debug_kind_code k) { return tr(p).add("tag_ref %s %u %d", s(n), id, k), true; },
    [](void *p, const char *n) { return tr(p).add("define_typedef %s", n), true; },
    [](void *p, const char *n) { return tr(p).add("define_tag %s", n), true; },
    [](void *p, const char *n, jorb_vma) { return tr(p).add("const_int %s", n), true; },
    [](void *p, const char *n, double) { return tr(p).add("const_float %s", n), true; },
    [](void *p, const char *n, jorb_vma) { return tr(p).add("const_typed %s", n), true; },
    [](void *p, const char *n, debug_var_kind, jorb_vma) { return tr(p).add("variable %s", n), true; },
    [](void *p, const char *n, bool) { return tr(p).add("function_begin %s", n), true; },
    [](void *p, const char *n, debug_param_kind, jorb_vma) { return tr(p).add("param %s", n), true; },
    [](void *p, jorb_vma a) { return tr(p).add("block_begin %#" PRIx64, static_cast<std::uint64_t>(a)), true; },
    [](void *p, jorb_vma a) { return tr(p).add("block_end %#" PRIx64, static_cast<std::uint64_t>(a)), true; },
    [](void *p) { return tr(p).add("function_end"), true; },
    [](void *p, const char *f, std::uint32_t l, jorb_vma a) {
      return tr(p).add("line %s %u %#" PRIx64, f, l, static_cast<std::uint64_t>(a)), true;
    },
};

std::vector<std::string> pass(debug_store *store) {
  trace t;
  EXPECT_TRUE(debug_write_units(store, &tracing_ops, &t));
  return t.lines;
}

using lines = std::vector<std::string>;

debug_field_record **fields(debug_store *st, std::initializer_list<std::pair<const char *, debug_type>> list) {
  std::vector<debug_field_record *> out;
  std::uint32_t pos = 0;
  for (auto &[name, type] : list) {
    out.push_back(debug_new_field(st, name, type, pos, 0, DEBUG_VIS_PUBLIC));
    pos += 32;
  }
  return debug_save_array(st, out);
}

TEST(DebugStore, TypedefsAndTagsAreDefinedOnceAndReferredToAfter) {
  debug_store *st = debug_create();
  ASSERT_TRUE(debug_set_filename(st, "a.c"));
  debug_type i32 = debug_new_int_type(st, 4, false);
  // A variable of the typedef before the typedef's own entry: written in
  // full there, referred to after it.
  debug_type slot = nullptr;
  debug_type forward = debug_new_indirect_type(st, &slot, nullptr);
  ASSERT_TRUE(debug_record_variable(st, "early", forward, DEBUG_VAR_GLOBAL, 0));
  debug_type word = debug_name_type(st, "word", i32);
  slot = word;
  ASSERT_TRUE(debug_record_variable(st, "late", word, DEBUG_VAR_GLOBAL, 4));
  // A struct whose field points to itself, used before its tag entry.
  debug_type sslot = nullptr;
  debug_type sfwd = debug_new_indirect_type(st, &sslot, "node");
  ASSERT_TRUE(debug_record_variable(st, "head", debug_new_pointer_type(st, sfwd), DEBUG_VAR_GLOBAL, 8));
  debug_type node =
      debug_tag_type(st, "node", debug_new_struct_type(st, true, 8, fields(st, {{"next", debug_new_pointer_type(st, sfwd)}})));
  sslot = node;
  EXPECT_EQ(pass(st), (lines{"begin_unit a.c",
                             "int 4", "variable early",
                             "int 4", "define_typedef word",
                             "typedef_ref word", "variable late",
                             "tag_ref node 1 7", "pointer", "variable head",
                             "struct_begin node 1 struct 8", "tag_ref node 1 7", "pointer", "field next", "struct_end",
                             "define_tag node"}));
  // A second pass gives the classes new ids.
  EXPECT_EQ(pass(st)[7], "tag_ref node 2 7");
  debug_destroy(st);
}

TEST(DebugStore, ClassIdsFollowStructure) {
  debug_store *st = debug_create();
  debug_set_filename(st, "a.c");
  debug_type i32 = debug_new_int_type(st, 4, false);
  auto anon = [&] { return debug_new_struct_type(st, true, 4, fields(st, {{"v", i32}})); };
  debug_record_variable(st, "a1", anon(), DEBUG_VAR_GLOBAL, 0);
  debug_record_variable(st, "a2", anon(), DEBUG_VAR_GLOBAL, 4);
  debug_tag_type(st, "t1", anon());
  debug_tag_type(st, "t2", anon());
  lines begins;
  for (const std::string &l : pass(st))
    if (l.compare(0, 12, "struct_begin") == 0) begins.push_back(l);
  // Equal anonymous structs share an id; equal structs of different tags
  // do not.
  EXPECT_EQ(begins, (lines{"struct_begin (none) 1 struct 4", "struct_begin (none) 1 struct 4",
                           "struct_begin t1 2 struct 4", "struct_begin t2 3 struct 4"}));
  debug_destroy(st);
}

TEST(DebugStore, BlocksAndLines) {
  debug_store *st = debug_create();
  debug_set_filename(st, "a.c");
  debug_type i32 = debug_new_int_type(st, 4, false);
  debug_record_line(st, 1, 0x10);
  ASSERT_TRUE(debug_record_function(st, "f", i32, true, 0x20));
  debug_record_parameter(st, "x", i32, DEBUG_PARAM_STACK, 8);
  debug_record_line(st, 2, 0x20);
  ASSERT_TRUE(debug_start_block(st, 0x24));
  debug_record_line(st, 3, 0x28);
  ASSERT_TRUE(debug_start_block(st, 0x2c));
  debug_record_variable(st, "v", i32, DEBUG_VAR_LOCAL, 4);
  ASSERT_TRUE(debug_end_block(st, 0x30));
  ASSERT_TRUE(debug_end_block(st, 0x38));
  ASSERT_TRUE(debug_end_function(st, 0x40));
  debug_record_line(st, 9, 0x1000);
  EXPECT_EQ(pass(st), (lines{"begin_unit a.c", "line a.c 1 0x10", "int 4", "function_begin f", "int 4", "param x",
                             "block_begin 0x20", "line a.c 2 0x20", "line a.c 3 0x28", "block_begin 0x2c", "int 4",
                             "variable v", "block_end 0x30", "block_end 0x40", "function_end", "line a.c 9 0x1000"}));
  debug_destroy(st);
}

TEST(DebugStore, BuildingRules) {
  debug_store *st = debug_create();
  std::string err;
  {
    CaptureStderr c;
    EXPECT_FALSE(debug_start_source(st, "x.h"));
    EXPECT_FALSE(debug_record_line(st, 1, 0));
    err = c.finish();
  }
  EXPECT_EQ(err, "debug_start_source: no debug_set_filename call\ndebug_record_line: no current unit\n");
  debug_set_filename(st, "a.c");
  debug_type i32 = debug_new_int_type(st, 4, false);
  ASSERT_TRUE(debug_start_source(st, "h.h"));
  ASSERT_TRUE(debug_start_source(st, "a.c"));  // back to the main file, no second record
  EXPECT_EQ(st->current_unit->files->next->next, nullptr);
  // A local outside any block lands in the file's globals.
  debug_record_variable(st, "loose", i32, DEBUG_VAR_LOCAL, 0);
  EXPECT_EQ(st->current_file->globals->first->linkage, DEBUG_LINKAGE_AUTOMATIC);
  // Eleven lines of one file fill a chunk and start another; a line of
  // another file starts one too.
  for (std::uint32_t l = 1; l <= 11; l++) debug_record_line(st, l, l);
  debug_start_source(st, "h.h");
  debug_record_line(st, 20, 20);
  int chunks = 0;
  for (debug_line_chunk *c = st->current_unit->lines; c != nullptr; c = c->next) chunks++;
  EXPECT_EQ(chunks, 3);
  // Pointers are cached, const types are not.
  EXPECT_EQ(debug_new_pointer_type(st, i32), debug_new_pointer_type(st, i32));
  EXPECT_NE(debug_new_const_type(st, i32), debug_new_const_type(st, i32));
  debug_type tagged = debug_tag_type(st, "s", debug_new_struct_type(st, true, 0, nullptr));
  EXPECT_EQ(debug_tag_type(st, "s", tagged), tagged);
  {
    CaptureStderr c;
    EXPECT_EQ(debug_tag_type(st, "other", tagged), nullptr);
    EXPECT_EQ(debug_make_undefined_type(st, "p", DEBUG_KIND_POINTER), nullptr);
    err = c.finish();
  }
  EXPECT_EQ(err, "debug_tag_type: extra tag attempted\ndebug_make_undefined_type: unsupported kind\n");
  EXPECT_EQ(debug_find_tag(st, "s", DEBUG_KIND_STRUCT), tagged);
  EXPECT_EQ(debug_find_tag(st, "s", DEBUG_KIND_UNION), nullptr);

  // Functions: the name goes to the file even inside a block; blocks must
  // close in order.
  debug_record_function(st, "f", i32, false, 0x10);
  debug_start_block(st, 0x14);
  debug_type inner = debug_name_type(st, "word", i32);
  {
    CaptureStderr c;
    EXPECT_FALSE(debug_end_function(st, 0x20));
    err = c.finish();
  }
  EXPECT_EQ(err, "debug_end_function: some blocks were not closed\n");
  debug_scope_list *locals = st->current_block->locals;
  debug_add_int_constant(st, "k", 3);
  EXPECT_NE(st->current_block->locals, locals);
  EXPECT_EQ(debug_find_named_type(st, "word"), inner);
  debug_end_block(st, 0x18);
  {
    CaptureStderr c;
    EXPECT_FALSE(debug_end_block(st, 0x1c));
    err = c.finish();
  }
  EXPECT_EQ(err, "debug_end_block: attempt to close top level block\n");
  EXPECT_TRUE(debug_end_function(st, 0x20));
  // Typedefs of earlier units are not seen.
  debug_set_filename(st, "b.c");
  EXPECT_EQ(debug_find_named_type(st, "word"), nullptr);
  debug_destroy(st);
}

TEST(DebugStore, RealTypes) {
  debug_store *st = debug_create();
  debug_set_filename(st, "a.c");
  debug_type empty = nullptr;
  debug_type pending = debug_new_indirect_type(st, &empty, "later");
  EXPECT_EQ(debug_get_real_type(st, pending), pending);
  EXPECT_EQ(debug_type_kind_of(st, pending), DEBUG_KIND_INDIRECT);
  EXPECT_STREQ(debug_type_name_of(st, pending), "later");
  // A NAMED type whose target chain leads back to it.
  debug_type slot = nullptr;
  debug_type named = debug_name_type(st, "loop", debug_new_indirect_type(st, &slot, nullptr));
  slot = named;
  std::string err;
  {
    CaptureStderr c;
    EXPECT_EQ(debug_get_real_type(st, named), nullptr);
    err = c.finish();
  }
  EXPECT_EQ(err, "debug_get_real_type: circular debug information for loop\n");
  // A long chain of layers is followed to its end.
  std::vector<debug_type> slots(100000);
  slots.back() = debug_new_int_type(st, 2, true);
  for (std::size_t i = 0; i + 1 < slots.size(); i++) slots[i] = debug_new_indirect_type(st, &slots[i + 1], nullptr);
  EXPECT_EQ(debug_type_kind_of(st, slots[0]), DEBUG_KIND_INT);
  EXPECT_EQ(debug_type_size_of(st, slots[0]), 2u);
  debug_destroy(st);
}

TEST(DebugStore, TypeComparison) {
  debug_store *st = debug_create();
  debug_set_filename(st, "a.c");
  debug_type i32 = debug_new_int_type(st, 4, false), u32 = debug_new_int_type(st, 4, true);
  EXPECT_TRUE(debug_types_same(st, i32, debug_new_int_type(st, 4, false)));
  EXPECT_FALSE(debug_types_same(st, i32, u32));
  EXPECT_FALSE(debug_types_same(st, debug_new_range_type(st, i32, 0, 9), debug_new_range_type(st, u32, 0, 9)));
  EXPECT_TRUE(debug_types_same(st, debug_new_range_type(st, i32, 0, 9), debug_new_range_type(st, i32, 0, 9)));

  auto klass = [&](jorb_vma voffset, bool variants) {
    debug_type method = debug_new_method_type(st, i32, nullptr, nullptr, false);
    std::vector<debug_variant_record *> v;
    if (variants) v.push_back(debug_new_method_variant(st, "f__1A", method, DEBUG_VIS_PUBLIC, false, false, voffset, nullptr));
    std::vector<debug_method_record *> m = {debug_new_method(st, "f", variants ? debug_save_array(st, v) : nullptr)};
    return debug_new_class_type(st, true, 4, fields(st, {{"a", i32}}), nullptr, debug_save_array(st, m), nullptr, false);
  };
  EXPECT_FALSE(debug_types_same(st, klass(1, true), klass(2, true)));
  EXPECT_TRUE(debug_types_same(st, klass(1, true), klass(1, true)));
  EXPECT_TRUE(debug_types_same(st, klass(0, false), klass(0, false)));

  // Self-referring structs compare without end.
  auto list = [&] {
    debug_type *slot = static_cast<debug_type *>(debug_alloc(st, sizeof(debug_type)));
    debug_type self = debug_new_indirect_type(st, slot, nullptr);
    *slot = debug_new_struct_type(st, true, 8, fields(st, {{"next", debug_new_pointer_type(st, self)}}));
    return *slot;
  };
  EXPECT_TRUE(debug_types_same(st, list(), list()));
  debug_destroy(st);
}

}  // namespace
