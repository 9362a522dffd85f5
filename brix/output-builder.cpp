// The output builder's checks of nesting and table layout, and its calls into
// the operations of the implementation in use.
#include "brix/output-builder.h"

#include <cstdio>
#include <cstring>

#include "brix/cleanups.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/modules.h"

namespace {

// Misuse of the builder names this module in its internal errors.
constexpr const char *module_file = "ui-out";

// Callers put no return after this call: it never comes back, so the code below a failed check can
// take the checked state for granted.
[[noreturn]] void misuse(int line, const char *text) {
  report_internal_error(module_file, line, "%s", text);
}

[[noreturn]] void failed_assertion(int line, const char *function, const char *condition) {
  report_internal_error(module_file, line, "%s: Assertion `%s' failed.", function, condition);
}

// With no slot filled, a builder using this table prints nothing and reports 0 for machine mode,
// yet the nesting and table checks still run on it.
const ui_out_operations default_operations = {};

// Level 0 is the outermost one. It exists without a push and counts the fields written outside any
// group.
ui_out_level *current_level(ui_out_builder *b) { return &b->levels[b->level]; }

// Levels run from 0 to 5, so five groups can be open inside one another and a sixth stops here,
// before levels[] is touched. The count restarts at 0, which makes the first field of the new
// group number 1.
void push_level(ui_out_builder *b, ui_out_type type) {
  b->level++;
  if (!(b->level >= 0 && b->level < MAX_UI_OUT_LEVELS))
    failed_assertion(__LINE__, "push_level", "uiout->level >= 0 && uiout->level < MAX_UI_OUT_LEVELS");
  current_level(b)->field_count = 0;
  current_level(b)->type = type;
}

// Returns the level just closed, so the end operation sees the number that begin was given:
// closing at level 2 leaves level 1 and returns 2. Level 0 cannot be popped, and groups must close
// in the reverse order of opening, each with its own type.
int pop_level(ui_out_builder *b, ui_out_type type) {
  if (!(b->level > 0 && b->level < MAX_UI_OUT_LEVELS))
    failed_assertion(__LINE__, "pop_level", "uiout->level > 0 && uiout->level < MAX_UI_OUT_LEVELS");
  if (current_level(b)->type != type)
    failed_assertion(__LINE__, "pop_level", "current_level (uiout)->type == type");
  b->level--;
  return b->level + 1;
}

// Every field and every group begin takes the next number of its level; in
// a table row it also takes the next header's width and alignment.
void number_field(ui_out_builder *b, int *field_number, int *width, ui_align *alignment) {
  if (b->table_flag && !b->table_body_flag)
    misuse(__LINE__,
           "table_body missing; table fields must be specified after table_body and inside a list.");
  ui_out_level *level = current_level(b);
  level->field_count++;
  // Headers apply only to fields directly in a row; those in a group nested deeper get width 0 and
  // no alignment. After the last column current_header is null, so in a three-column table a
  // fourth field is simply number 4 without layout.
  if (b->table_body_flag && b->table_entry_level == b->level && b->current_header != nullptr) {
    ui_out_header *h = b->current_header;
    b->current_header = h->next;
    // Both numbers start at 1 in each row and advance together, so a difference means the header
    // walk and the level's count have come apart.
    if (h->column_number != level->field_count)
      misuse(__LINE__, "ui-out internal error in handling headers.");
    *field_number = h->column_number;
    *width = h->width;
    *alignment = h->alignment;
    return;
  }
  *width = 0;
  *alignment = ui_noalign;
  *field_number = level->field_count;
}

// Resetting last_header as well matters, since the next table's column numbers continue from it
// when it is set.
void clear_headers(ui_out_builder *b) {
  ui_out_header *h = b->first_header;
  while (h != nullptr) {
    ui_out_header *next = h->next;
    checked_free(h->column_heading);
    checked_free(h);
    h = next;
  }
  b->first_header = b->last_header = b->current_header = nullptr;
}

void end_table_cleanup(void *builder) { uiout_end_table(static_cast<ui_out_builder *>(builder)); }

// A cleanup receives a single pointer, so the two values uiout_end needs travel in a heap record
// that outlives the function pushing it.
struct group_cleanup_record {
  ui_out_builder *builder;
  ui_out_type type;
};

// The record is copied out and freed first, because uiout_end may stop at a failed check and not
// return.
void end_group_cleanup(void *argument) {
  auto *r = static_cast<group_cleanup_record *>(argument);
  ui_out_builder *b = r->builder;
  ui_out_type type = r->type;
  checked_free(r);
  uiout_end(b, type);
}

void delete_buffer_cleanup(void *buffer) { uiout_buffer_delete(static_cast<ui_out_buffer *>(buffer)); }

void field_string_with_number(ui_out_builder *b, const char *name, const char *string) {
  int number, width;
  ui_align alignment;
  // Numbering comes before the slot test, so misuse is caught and columns advance even if the
  // implementation ignores strings.
  number_field(b, &number, &width, &alignment);
  if (b->ops_table->field_string)
    b->ops_table->field_string(b, number, width, alignment, name, string);
}

}  // namespace

ui_out_builder default_uiout = {0, &default_operations, nullptr, 0, {}, 0, 0, 0, 0,
                                nullptr, nullptr, nullptr, nullptr};
ui_out_builder *uiout = &default_uiout;

// Zeroed memory is the valid starting state: level 0, no table, no headers. The operations table
// is kept by pointer and must outlive the builder.
ui_out_builder *uiout_create(const ui_out_operations *ops, void *data, int flags) {
  auto *b = static_cast<ui_out_builder *>(checked_calloc(1, sizeof(ui_out_builder)));
  b->flags = flags;
  b->ops_table = ops;
  b->data = data;
  return b;
}

// Fits only builders from uiout_create, as default_uiout is a static object and not heap memory.
void uiout_delete(ui_out_builder *b) {
  clear_headers(b);
  checked_free(b->table_id);
  checked_free(b);
}

void uiout_begin_table(ui_out_builder *b, int columns, int rows, const char *table_id) {
  if (b->table_flag)
    misuse(__LINE__, "tables cannot be nested; table_begin found before previous table_end.");
  b->table_flag = 1;
  b->table_body_flag = 0;
  // Rows are the groups opened directly inside the table: a table begun at level 0 has its rows at
  // level 1.
  b->table_entry_level = b->level + 1;
  b->table_columns = columns;
  checked_free(b->table_id);
  b->table_id = table_id ? pool_copy_string(nullptr, table_id) : nullptr;
  clear_headers(b);
  if (b->ops_table->table_begin)
    b->ops_table->table_begin(b, columns, rows, b->table_id);
}

void uiout_add_table_header(ui_out_builder *b, int width, ui_align alignment,
                            const char *column_name, const char *header_text) {
  if (!b->table_flag || b->table_body_flag)
    misuse(__LINE__, "table header must be specified after table_begin and before table_body.");
  auto *h = static_cast<ui_out_header *>(checked_alloc(sizeof(ui_out_header)));
  // Columns are numbered from 1 in the order added, so the last header's number is also the header
  // count.
  h->column_number = b->last_header ? b->last_header->column_number + 1 : 1;
  h->width = width;
  h->alignment = alignment;
  h->column_heading = header_text ? pool_copy_string(nullptr, header_text) : nullptr;
  h->next = nullptr;
  if (b->last_header)
    b->last_header->next = h;
  else
    b->first_header = h;
  b->last_header = h;
  if (b->ops_table->table_header)
    b->ops_table->table_header(b, width, alignment, column_name, header_text);
}

void uiout_start_table_body(ui_out_builder *b) {
  if (!b->table_flag)
    misuse(__LINE__,
           "table_body outside a table is not valid; it must be after a table_begin and before a "
           "table_end.");
  if (b->table_body_flag)
    misuse(__LINE__,
           "extra table_body call not allowed; there must be only one table_body after a "
           "table_begin and before a table_end.");
  // With no headers the count is 0, which suits only a table declared with 0 columns.
  int last = b->last_header ? b->last_header->column_number : 0;
  if (last != b->table_columns)
    misuse(__LINE__, "number of headers differ from number of table columns.");
  b->table_body_flag = 1;
  b->current_header = b->first_header;
  if (b->ops_table->table_body)
    b->ops_table->table_body(b);
}

// A table still in its header phase may be ended too, which lets a cleanup close one abandoned
// before its body. The flags are cleared before the operation runs, but the headers and table_id
// stay readable until it returns.
void uiout_end_table(ui_out_builder *b) {
  if (!b->table_flag)
    misuse(__LINE__, "misplaced table_end or missing table_begin.");
  b->table_entry_level = 0;
  b->table_body_flag = 0;
  b->table_flag = 0;
  if (b->ops_table->table_end)
    b->ops_table->table_end(b);
  checked_free(b->table_id);
  b->table_id = nullptr;
  clear_headers(b);
}

// The cleanup is pushed only once the table is open. Running it ends the table, so calling
// uiout_end_table by hand as well would fail the misplaced table_end check.
cleanup_entry *uiout_begin_table_with_cleanup(ui_out_builder *b, int columns, int rows,
                                              const char *table_id) {
  uiout_begin_table(b, columns, rows, table_id);
  return push_cleanup(end_table_cleanup, b);
}

void uiout_begin(ui_out_builder *b, ui_out_type type, const char *id) {
  if (b->table_flag && !b->table_body_flag)
    misuse(__LINE__,
           "table header or table_body expected; lists must be specified after table_body.");
  int number, width;
  ui_align alignment;
  // The group takes its number in the enclosing level, so this must precede push_level. A group
  // nested in a row thereby uses up one column.
  number_field(b, &number, &width, &alignment);
  push_level(b, type);
  // True just for a row itself: each new row starts again at the first column's header.
  if (b->table_body_flag && b->level == b->table_entry_level)
    b->current_header = b->first_header;
  if (b->ops_table->begin)
    b->ops_table->begin(b, type, b->level, id);
}

void uiout_end(ui_out_builder *b, ui_out_type type) {
  int closed = pop_level(b, type);
  if (b->ops_table->end)
    b->ops_table->end(b, type, closed);
}

cleanup_entry *uiout_open_tuple_with_cleanup(ui_out_builder *b, const char *id) {
  uiout_begin(b, ui_out_type_tuple, id);
  auto *r = static_cast<group_cleanup_record *>(checked_alloc(sizeof(group_cleanup_record)));
  *r = group_cleanup_record{b, ui_out_type_tuple};
  return push_cleanup(end_group_cleanup, r);
}

cleanup_entry *uiout_open_list_with_cleanup(ui_out_builder *b, const char *id) {
  uiout_begin(b, ui_out_type_list, id);
  auto *r = static_cast<group_cleanup_record *>(checked_alloc(sizeof(group_cleanup_record)));
  *r = group_cleanup_record{b, ui_out_type_list};
  return push_cleanup(end_group_cleanup, r);
}

void uiout_put_int_field(ui_out_builder *b, const char *name, int value) {
  int number, width;
  ui_align alignment;
  number_field(b, &number, &width, &alignment);
  if (b->ops_table->field_int)
    b->ops_table->field_int(b, number, width, alignment, name, value);
}

// The caller's width and alignment replace the header's, but the header is still consumed, so
// later fields in the row keep their own columns.
void uiout_put_int_field_aligned(ui_out_builder *b, int width, ui_align alignment,
                                 const char *name, int value) {
  int number, ignored_width;
  ui_align ignored_alignment;
  number_field(b, &number, &ignored_width, &ignored_alignment);
  if (b->ops_table->field_int)
    b->ops_table->field_int(b, number, width, alignment, name, value);
}

// Addresses go out as strings, zero-padded to 16 digits above 32 bits and to 8 otherwise. The mask
// drops the upper half, so a sign-extended 0xffffffff80001000 prints as 0x80001000.
void uiout_put_address_field(ui_out_builder *b, const char *name, std::uint64_t address) {
  char text[24];
  if (brixarch_addr_bit(current_brixarch) > 32)
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(address));
  else
    std::snprintf(text, sizeof text, "0x%08llx",
                  static_cast<unsigned long long>(address & 0xffffffffu));
  uiout_put_string_field(b, name, text);
}

// An empty buffer becomes a skipped field, which still takes its number. The copy is freed on
// return, so an implementation that needs the text later must keep its own.
void uiout_put_stream_field(ui_out_builder *b, const char *name, ui_out_buffer *buffer) {
  long length = 0;
  char *copy = stream_contents_copy(buffer->stream, &length);
  if (length > 0)
    uiout_put_string_field(b, name, copy);
  else
    uiout_skip_field(b, name);
  stream_rewind(buffer->stream);
  checked_free(copy);
}

void uiout_skip_field(ui_out_builder *b, const char *name) {
  int number, width;
  ui_align alignment;
  number_field(b, &number, &width, &alignment);
  if (b->ops_table->field_skip)
    b->ops_table->field_skip(b, number, width, alignment, name);
}

void uiout_put_string_field(ui_out_builder *b, const char *name, const char *string) {
  field_string_with_number(b, name, string);
}

void uiout_put_formatted_field(ui_out_builder *b, const char *name, const char *format, ...) {
  int number, width;
  ui_align alignment;
  number_field(b, &number, &width, &alignment);
  if (b->ops_table->field_formatted) {
    std::va_list args;
    va_start(args, format);
    b->ops_table->field_formatted(b, number, width, alignment, name, format, args);
    va_end(args);
  }
}

// Spaces, text, messages and wrap hints take no field number and pass no nesting check, so they
// are accepted even between a table's begin and its body.
void uiout_put_spaces(ui_out_builder *b, int count) {
  if (b->ops_table->spaces)
    b->ops_table->spaces(b, count);
}

void uiout_put_text(ui_out_builder *b, const char *string) {
  if (b->ops_table->text)
    b->ops_table->text(b, string);
}

void uiout_put_message(ui_out_builder *b, int verbosity, const char *format, ...) {
  if (b->ops_table->message) {
    std::va_list args;
    va_start(args, format);
    b->ops_table->message(b, verbosity, format, args);
    va_end(args);
  }
}

void uiout_hint_wrap(ui_out_builder *b, const char *indent) {
  if (b->ops_table->wrap_hint)
    b->ops_table->wrap_hint(b, indent);
}

void uiout_flush_output(ui_out_builder *b) {
  if (b->ops_table->flush)
    b->ops_table->flush(b);
}

// Returns -1 if the implementation has no redirect slot, 0 once the slot has been called.
int uiout_redirect(ui_out_builder *b, ui_file_object *stream) {
  if (b->ops_table->redirect == nullptr)
    return -1;
  b->ops_table->redirect(b, stream);
  return 0;
}

// Returns the whole previous word. Flags 1 with mask 2 become 3 and give back 1; handing that 1
// back here would not remove the 2, as this function only adds bits.
int uiout_set_flags(ui_out_builder *b, int mask) {
  int old = b->flags;
  b->flags |= mask;
  return old;
}

int uiout_clear_flags(ui_out_builder *b, int mask) {
  int old = b->flags;
  b->flags &= ~mask;
  return old;
}

// The result is the matching bits, not 0 or 1: a set flag of 2 yields 2, so test it against zero.
int uiout_has_flags(ui_out_builder *b, int mask) { return b->flags & mask; }
int uiout_verbosity(ui_out_builder *) { return 0; }
int uiout_is_machine_mode(ui_out_builder *b) { return b->ops_table->is_mi_like; }
void *uiout_data(ui_out_builder *b) { return b->data; }

// Text written to the buffer's stream reaches the builder only when uiout_put_stream_field is
// called.
ui_out_buffer *uiout_buffer_new(ui_out_builder *b) {
  auto *buffer = static_cast<ui_out_buffer *>(checked_alloc(sizeof(ui_out_buffer)));
  buffer->builder = b;
  buffer->stream = open_memory_stream();
  return buffer;
}

void uiout_buffer_delete(ui_out_buffer *buffer) {
  stream_delete(buffer->stream);
  checked_free(buffer);
}

// Once pushed, the cleanup frees the buffer when it runs, so the caller must not also delete it by
// hand.
cleanup_entry *push_cleanup_delete_uiout_buffer(ui_out_buffer *buffer) {
  return push_cleanup(delete_buffer_cleanup, buffer);
}

void init_uiout_module() {}
