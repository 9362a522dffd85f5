// Variable objects: named handles through which a front end watches an
// expression, explores its children (elements, members, pointer targets,
// C++ base classes and access groups), prints it in a display format,
// assigns to it and re-evaluates it, learning which objects changed.
#pragma once

#include "brix/arch/arch.h"

struct expr_record;
struct block;
struct type_node;
struct value_record;
struct varobj_node;
struct varobj_root_info;

struct varobj_child_link {
  varobj_node *child;
  varobj_child_link *next;
};

enum varobj_display_format : int {
  FORMAT_NATURAL = 0,
  FORMAT_BINARY = 1,
  FORMAT_DECIMAL = 2,
  FORMAT_HEXADECIMAL = 3,
  FORMAT_OCTAL = 4,
};

struct varobj_language_ops;

struct varobj_node {
  char *expression;
  char *object_name;
  int child_index;
  type_node *type;
  value_record *value;
  int has_error;
  int child_count;
  varobj_node *parent;
  varobj_child_link *children;
  varobj_root_info *root;
  int format;
  int assigned;
};

struct varobj_root_info {
  expr_record *parsed_expression;
  const block *scope_block;
  frame_id frame;
  int follows_selected_frame;
  const varobj_language_ops *language;
  varobj_node *root_object;
  varobj_root_info *next;
};

enum varobj_frame_kind : int {
  VAROBJ_FRAME_BY_ADDRESS = 0,
  VAROBJ_CURRENT_FRAME = 1,
  VAROBJ_SELECTED_FRAME = 2,
};

// The "debugvarobj" setting.
extern int varobj_debug;

varobj_node *varobj_make(const char *object_name, const char *expression, jorb_vma frame_address,
                         int frame_kind);
char *varobj_next_auto_name();
varobj_node *varobj_find(const char *object_name);
const char *varobj_object_name(varobj_node *v);
char *varobj_expression_text(varobj_node *v);
int varobj_format_of(varobj_node *v);
// The language row's name: "C", "C++" or "Java".
const char *varobj_language_of(varobj_node *v);
int varobj_store_format(varobj_node *v, int format);
const char *varobj_format_name(int format);
int varobj_child_count(varobj_node *v);
int varobj_children_vector(varobj_node *v, varobj_node ***children);
char *varobj_type_text(varobj_node *v);
int varobj_attribute_flags(varobj_node *v);
char *varobj_value_text(varobj_node *v);
int varobj_assign(varobj_node *v, const char *expression);
int varobj_list(varobj_node ***roots);
int varobj_update(varobj_node **handle, varobj_node ***changes);
int varobj_delete(varobj_node *v, char ***names, int only_children);

void init_varobj_module();
