// The C++ ABI layer and the C++ name support, as the rest of the debugger
// calls them: questions about an object's run-time layout answered by the
// selected ABI, the ABI registry, and C++ names as text.
#pragma once

#include <cstdint>

#include "jorb/jorb.h"

struct type_node;
struct value_record;
struct fn_field;
struct symbol;

// One ABI: ten words in this order.
struct cp_abi_record {
  const char *shortname;
  const char *longname;
  const char *doc;
  // Constructor kind of a physical name, 0 when not a constructor.
  int (*is_constructor_name)(const char *name);
  // Destructor kind, 0 when not a destructor.
  int (*is_destructor_name)(const char *name);
  int (*is_vtable_name)(const char *name);
  int (*is_operator_name)(const char *name);
  // The function pointer to call for method INDEX of METHODS on *OBJECT
  // (possibly adjusted and handed back).
  value_record *(*virtual_function_value)(value_record **object, fn_field *methods, int index,
                                          type_node *class_type, int offset);
  type_node *(*runtime_type)(value_record *value, int *full, int *top, int *using_enclosing);
  // The byte offset of base INDEX within an object of TYPE, -1 when not
  // found.
  int (*baseclass_offset)(type_node *type, int index, const char *contents, jorb_vma address);
};

inline constexpr int CP_ABI_MAX = 8;

// Dispatchers to the selected ABI.
int is_constructor_name(const char *name);
int is_destructor_name(const char *name);
int is_vtable_name(const char *name);
int is_operator_name(const char *name);
int baseclass_offset(type_node *type, int index, const char *contents, jorb_vma address);
value_record *cp_virtual_fn_field_value(value_record **object, fn_field *methods, int index,
                                        type_node *class_type, int offset);
type_node *cp_value_rtti_type(value_record *value, int *full, int *top, int *using_enclosing);

// OBJECT as its part of class CLASS_TYPE (the ABIs' casts to the class
// that holds the virtual pointer).
value_record *cp_object_as_class(type_node *class_type, value_record *object);

// The registry.
int cp_abi_register(cp_abi_record *abi);
int cp_abi_switch(const char *name);
void cp_abi_set_auto_default(const char *name);
cp_abi_record *cp_abi_find(const char *name);
const cp_abi_record *cp_abi_selected();
void cp_abi_list();
void cp_abi_register_commands();
void cp_v2_abi_register();
void cp_v3_abi_register();
void hpacc_abi_register();

// C++ names as text.
int is_cxx_marker_char(int c);
char *cp_method_name_of_physname(const char *physname);
// A NULL-terminated list the caller frees.
symbol **cp_overload_candidates(symbol *function);
// The function a C++ thunk at PC (one that adjusts the object, or the
// result, and calls the method it is named after) calls; 0 when PC is in
// no thunk.
jorb_vma cp_thunk_target(jorb_vma pc);
void demangle_select_style(const char *name);
void demangle_register_settings();
void cp_support_register_commands();
