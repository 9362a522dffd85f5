// The structured output builder: commands describe their results as named
// fields grouped into tuples, lists and tables.  The builder checks the
// nesting and the table layout and forwards every call to an implementation
// table, so the same command gives aligned text through the command-line
// implementation or records through a machine-readable one.
#pragma once

#include <cstdarg>
#include <cstdint>

struct ui_file_object;
struct ui_out_builder;
struct cleanup_entry;

enum ui_align { ui_left = -1, ui_center = 0, ui_right = 1, ui_noalign = 2 };
enum ui_out_type { ui_out_type_tuple = 0, ui_out_type_list = 1 };
enum ui_flags { ui_from_tty = 1, ui_source_list = 2 };

inline constexpr int MAX_UI_OUT_LEVELS = 6;

// An implementation fills the slots it supports; the builder skips empty
// ones.  The last word is not an operation: 1 for a machine-interface-like
// implementation.
struct ui_out_operations {
  void (*table_begin)(ui_out_builder *, int columns, int rows, const char *table_id);
  void (*table_body)(ui_out_builder *);
  void (*table_end)(ui_out_builder *);
  void (*table_header)(ui_out_builder *, int width, ui_align alignment, const char *column_name,
                       const char *header_text);
  void (*begin)(ui_out_builder *, ui_out_type type, int level, const char *id);
  void (*end)(ui_out_builder *, ui_out_type type, int level);
  void (*field_int)(ui_out_builder *, int field_number, int width, ui_align alignment,
                    const char *field_name, int value);
  void (*field_skip)(ui_out_builder *, int field_number, int width, ui_align alignment,
                     const char *field_name);
  void (*field_string)(ui_out_builder *, int field_number, int width, ui_align alignment,
                       const char *field_name, const char *string);
  void (*field_formatted)(ui_out_builder *, int field_number, int width, ui_align alignment,
                          const char *field_name, const char *format, std::va_list args);
  void (*spaces)(ui_out_builder *, int count);
  void (*text)(ui_out_builder *, const char *string);
  void (*message)(ui_out_builder *, int verbosity, const char *format, std::va_list args);
  void (*wrap_hint)(ui_out_builder *, const char *indent);
  void (*flush)(ui_out_builder *);
  int (*redirect)(ui_out_builder *, ui_file_object *stream);
  int is_mi_like;
};

struct ui_out_header {
  int column_number;
  int width;
  ui_align alignment;
  char *column_heading;
  ui_out_header *next;
};

struct ui_out_level {
  int field_count;
  ui_out_type type;
};

struct ui_out_builder {
  int flags;
  const ui_out_operations *ops_table;
  void *data;
  int level;
  ui_out_level levels[MAX_UI_OUT_LEVELS];
  int table_flag;
  int table_body_flag;
  int table_entry_level;
  int table_columns;
  char *table_id;
  ui_out_header *first_header;
  ui_out_header *last_header;
  ui_out_header *current_header;
};

// The current builder; the default one until an interpreter installs its own.
extern ui_out_builder *uiout;
extern ui_out_builder default_uiout;

ui_out_builder *uiout_create(const ui_out_operations *ops, void *data, int flags);
// Frees the builder and its table state; its private data is the caller's.
void uiout_delete(ui_out_builder *b);

void uiout_begin_table(ui_out_builder *b, int columns, int rows, const char *table_id);
void uiout_add_table_header(ui_out_builder *b, int width, ui_align alignment,
                            const char *column_name, const char *header_text);
void uiout_start_table_body(ui_out_builder *b);
void uiout_end_table(ui_out_builder *b);
cleanup_entry *uiout_begin_table_with_cleanup(ui_out_builder *b, int columns, int rows,
                                              const char *table_id);

void uiout_begin(ui_out_builder *b, ui_out_type type, const char *id);
void uiout_end(ui_out_builder *b, ui_out_type type);
cleanup_entry *uiout_open_tuple_with_cleanup(ui_out_builder *b, const char *id);
cleanup_entry *uiout_open_list_with_cleanup(ui_out_builder *b, const char *id);

struct ui_out_buffer {
  ui_out_builder *builder;
  ui_file_object *stream;
};

void uiout_put_int_field(ui_out_builder *b, const char *name, int value);
void uiout_put_int_field_aligned(ui_out_builder *b, int width, ui_align alignment,
                                 const char *name, int value);
void uiout_put_address_field(ui_out_builder *b, const char *name, std::uint64_t address);
void uiout_put_stream_field(ui_out_builder *b, const char *name, ui_out_buffer *buffer);
void uiout_skip_field(ui_out_builder *b, const char *name);
void uiout_put_string_field(ui_out_builder *b, const char *name, const char *string);
void uiout_put_formatted_field(ui_out_builder *b, const char *name, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

void uiout_put_spaces(ui_out_builder *b, int count);
void uiout_put_text(ui_out_builder *b, const char *string);
void uiout_put_message(ui_out_builder *b, int verbosity, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void uiout_hint_wrap(ui_out_builder *b, const char *indent);
void uiout_flush_output(ui_out_builder *b);
int uiout_redirect(ui_out_builder *b, ui_file_object *stream);

int uiout_set_flags(ui_out_builder *b, int mask);
int uiout_clear_flags(ui_out_builder *b, int mask);
int uiout_has_flags(ui_out_builder *b, int mask);
int uiout_verbosity(ui_out_builder *b);
int uiout_is_machine_mode(ui_out_builder *b);
void *uiout_data(ui_out_builder *b);

ui_out_buffer *uiout_buffer_new(ui_out_builder *b);
void uiout_buffer_delete(ui_out_buffer *buffer);
cleanup_entry *push_cleanup_delete_uiout_buffer(ui_out_buffer *buffer);

// The initialiser list's entry for this module: nothing to register.
void init_uiout_module();
