// Java: the language record, the primitive types, class types read from
// the running program's class objects, the expression parser and the
// value and type printers.
#pragma once

#include "brix/lang/lang.h"
#include "libtesk/libtesk.h"

extern const language_definition java_language_defn;

// print_array reads the element count of every array through this type.
extern type_node *java_int_type;
extern type_node *java_short_type;
extern type_node *java_long_type;
extern type_node *java_byte_type;
extern type_node *java_boolean_type;
extern type_node *java_char_type;
extern type_node *java_float_type;
extern type_node *java_double_type;
extern type_node *java_void_type;

type_node *java_primitive_by_signature(int letter);
// length says how many characters of name count, so the name need not end there: for "int[]" the
// array printer passes 3. It takes null to mean that the element is not primitive.
type_node *java_primitive_by_name(const char *name, int length);
// Takes the class object that java_class_of_object gives for a reference. java_value_print keeps
// the declared type when this returns null.
type_node *java_type_of_class_object(value_record *class_value);
void java_fill_class_type(type_node *type, value_record *class_value);
value_record *java_class_of_object(value_record *object);
int java_class_object_is_primitive(value_record *class_value);
int java_is_reference_type(type_node *type);
type_node *java_root_object_type();
// The array printer expects the element count directly after this many bytes.
int java_object_header_length();
type_node *java_find_class_type(const char *name);
char *java_read_utf8_text(libtesk::obstack *obstack, value_record *constant);
// A printable type name on the heap, for the caller to free.
char *java_signature_to_type_name(const char *signature);
type_node *java_make_array_type(type_node *element, int dimensions);
void java_emit_char(int c, ui_file_object *stream, int quote);
type_node *java_create_fundamental_type(objfile *owner, int id);
char *java_demangle_name(const char *mangled, int options);
value_record *java_evaluate(type_node *expected, expr_record *expression, int *position, int mode);

int java_expression_parse();
[[noreturn]] void java_parse_error(const char *message);

int java_value_print(value_record *value, ui_file_object *stream, int format, int pretty);
// address must already include embedded_offset, while bytes must not.
int java_val_print(type_node *type, const char *bytes, int embedded_offset, jorb_vma address,
                   ui_file_object *stream, int format, int deref_ref, int recurse, int pretty);
// bytes and address must both refer to the start of the object, since field offsets are added to
// each.
void java_print_value_fields(type_node *type, const char *bytes, jorb_vma address,
                             ui_file_object *stream, int format, int recurse, int pretty);
void java_type_print(type_node *type, const char *name, ui_file_object *stream, int show,
                     int level);
// A positive show lists the members, 0 stops at the name if there is one, and a negative value
// also drops the word "class". level is the column of the closing brace, with members four columns
// further in.
void java_type_print_base(type_node *type, ui_file_object *stream, int show, int level);
// Prints nothing for a type without base classes; otherwise the list ends with a space.
void java_type_print_derivation(ui_file_object *stream, type_node *type);

void java_register_language();
