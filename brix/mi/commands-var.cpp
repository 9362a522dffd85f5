// The variable-object commands: create, delete, list children, show
// types, expressions, attributes and values, set the display format,
// assign and update.
#include <cctype>
#include <cstring>
#include <string>

#include "brix/cleanups.h"
#include "brix/mi/commands.h"
#include "brix/mi/varobj.h"
#include "brix/output-builder.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"

namespace {

// Takes ownership of text: the block is freed as soon as the field is written, so callers must
// pass an allocated string and not touch it afterwards. A null text still yields the field, with
// an empty value.
void put_owned(const char *name, char *text) {
  uiout_put_string_field(uiout, name, text != nullptr ? text : "");
  checked_free(text);
}

// The one object a command names.
varobj_node *named_object(int argc, char **argv, int expected, const char *usage) {
  // The count is checked before argv[0] is read. report_error has to leave the function here, as
  // it does throughout these handlers, since nothing after it guards the bad case.
  if (argc != expected)
    report_error("%s", usage);
  return varobj_find(argv[0]);
}

// The commands that name one object and answer with one text field.
mi_command_result answer_one_field(int argc, char **argv, const char *usage, const char *field,
                                   char *(*text)(varobj_node *v)) {
  // The text callback must return a block the caller owns, because put_owned frees it.
  varobj_node *v = named_object(argc, argv, 1, usage);
  put_owned(field, text(v));
  return MI_CMD_DONE;
}

// The format name is not ours to free, so a copy is made for put_owned to release.
char *format_text(varobj_node *v) { return pool_copy_string(nullptr, varobj_format_name(varobj_format_of(v))); }

// Bit 0 of the flags is the editable bit, the same one mi_cmd_var_assign tests before it writes.
char *attribute_text(varobj_node *v) {
  return pool_copy_string(nullptr, varobj_attribute_flags(v) & 1 ? "editable" : "noneditable");
}

// One object's answer to "var-update"; each answer is its own tuple from
// version 2 on.
void update_one(varobj_node **handle) {
  varobj_node **changes = nullptr;
  const char *name = varobj_object_name(*handle);
  // Copied before the update because the out-of-scope answer below must not read the name through
  // the handle any more.
  std::string saved_name = name != nullptr ? name : "";
  // The handle goes in by address, so the update can put another object in its place. The result
  // is -1 for out of scope, -2 for a changed type, a positive number when changes holds a list,
  // and 0 writes nothing.
  int result = varobj_update(handle, &changes);
  bool tuples = mi_builder_version(uiout) > 1;
  // Under version 1 no tuple is opened and the mark is null; close tests the same flag, so that
  // null never reaches run_cleanups_to.
  auto open = [&] { return tuples ? uiout_open_tuple_with_cleanup(uiout, nullptr) : nullptr; };
  auto close = [&](cleanup_entry *mark) {
    if (tuples)
      run_cleanups_to(mark);
  };
  if (result == -1) {
    cleanup_entry *mark = open();
    uiout_put_string_field(uiout, "name", saved_name.c_str());
    uiout_put_string_field(uiout, "in_scope", "false");
    close(mark);
  } else if (result == -2) {
    cleanup_entry *mark = open();
    // Name, type and child count are read through the handle after the update, so they describe
    // the object as it is now.
    uiout_put_string_field(uiout, "name", varobj_object_name(*handle));
    uiout_put_string_field(uiout, "in_scope", "true");
    put_owned("new_type", varobj_type_text(*handle));
    uiout_put_int_field(uiout, "new_num_children", varobj_child_count(*handle));
    close(mark);
  } else if (result > 0) {
    // The list ends at a null entry; result only tells that there is one.
    for (varobj_node **c = changes; *c != nullptr; c++) {
      cleanup_entry *mark = open();
      uiout_put_string_field(uiout, "name", varobj_object_name(*c));
      uiout_put_string_field(uiout, "in_scope", "true");
      uiout_put_string_field(uiout, "type_changed", "false");
      close(mark);
    }
  }
  // Frees the vector alone, not the objects it points to; it is still null if the update filled in
  // nothing.
  checked_free(changes);
}

}  // namespace

mi_command_result mi_cmd_var_create(char *, char **argv, int argc) {
  if (argc != 3)
    report_error("mi_cmd_var_create: Usage: NAME FRAME EXPRESSION.");
  char *name;
  // "-" asks for a generated name and must be tested before the letter check, which would reject
  // it. An empty name fails that check too, as its first character is the terminator.
  if (std::strcmp(argv[0], "-") == 0)
    name = varobj_next_auto_name();
  else if (!std::isalpha(static_cast<unsigned char>(argv[0][0])))
    report_error("mi_cmd_var_create: name of object must begin with a letter");
  else
    name = pool_copy_string(nullptr, argv[0]);
  // From here an error in the frame, the creation or the output still releases the name; the
  // normal path does so through run_cleanups_to at the end.
  cleanup_entry *mark = push_cleanup(free_block_cleanup, name);
  const char *frame = argv[1];
  int kind = VAROBJ_FRAME_BY_ADDRESS;
  // Stays 0 for "*" and "@", where kind alone tells varobj_make which frame is meant.
  jorb_vma address = 0;
  if (std::strcmp(frame, "*") == 0) {
    kind = VAROBJ_CURRENT_FRAME;
  } else if (std::strcmp(frame, "@") == 0) {
    kind = VAROBJ_SELECTED_FRAME;
  } else {
    // Only "0x" and hexadecimal digits, or decimal digits, name a frame.
    bool hex = frame[0] == '0' && (frame[1] == 'x' || frame[1] == 'X');
    const char *digits = hex ? frame + 2 : frame;
    // A bare "0x" or an empty frame leaves no digits and is refused. "0x1f" passes as hexadecimal,
    // while "1f" fails because without the prefix only decimal digits count.
    bool ok = *digits != '\0';
    for (const char *p = digits; *p; p++)
      ok = ok && (hex ? std::isxdigit(static_cast<unsigned char>(*p)) : std::isdigit(static_cast<unsigned char>(*p)));
    if (!ok)
      report_error("mi_cmd_var_create: frame must be \"*\", \"@\" or an address");
    address = text_to_address(frame);
  }
  if (varobj_debug)
    stream_print_raw(brix_stdlog, "Name=\"%s\", Frame=\"%s\" (0x%s), Expression=\"%s\"\n", name,
                     frame, address_hex_padded(address), argv[2]);
  // Reached only with a well-formed frame, so a bad one never creates an object.
  varobj_node *v = varobj_make(name, argv[2], address, kind);
  if (v == nullptr)
    report_error("mi_cmd_var_create: unable to create variable object");
  uiout_put_string_field(uiout, "name", name);
  uiout_put_int_field(uiout, "numchild", varobj_child_count(v));
  put_owned("type", varobj_type_text(v));
  run_cleanups_to(mark);
  return MI_CMD_DONE;
}

mi_command_result mi_cmd_var_delete(char *, char **argv, int argc) {
  if (argc < 1 || argc > 2)
    report_error("mi_cmd_var_delete: Usage: [-c] EXPRESSION.");
  const char *name = argv[0];
  int only_children = 0;
  // With one argument, "-c" is tested ahead of the general dash check so that it gets the more
  // precise message about the missing name.
  if (argc == 1) {
    if (std::strcmp(name, "-c") == 0)
      report_error("mi_cmd_var_delete: Missing required argument after '-c': variable object "
                   "name");
    if (name[0] == '-')
      report_error("mi_cmd_var_delete: Illegal variable object name");
  } else {
    if (std::strcmp(name, "-c") != 0)
      report_error("mi_cmd_var_delete: Invalid option.");
    // "-c NAME" passes 1 to varobj_delete to limit the deletion to the children; a plain NAME
    // passes 0.
    only_children = 1;
    name = argv[1];
  }
  varobj_node *v = varobj_find(name);
  uiout_put_int_field(uiout, "ndeleted", varobj_delete(v, nullptr, only_children));
  return MI_CMD_DONE;
}

mi_command_result mi_cmd_var_set_format(char *, char **argv, int argc) {
  if (argc != 2)
    report_error("mi_cmd_var_set_format: Usage: NAME FORMAT.");
  varobj_node *v = varobj_find(argv[0]);
  const char *word = argv[1];
  std::size_t length = std::strlen(word);
  int format = -1;
  // Any non-empty prefix of a format name selects it, and the first match ends the loop: "hex"
  // gives hexadecimal, "d" gives decimal, and "octals" matches nothing because it is longer than
  // the name. The loop needs the format constants to be consecutive from FORMAT_NATURAL to
  // FORMAT_OCTAL.
  for (int f = FORMAT_NATURAL; f <= FORMAT_OCTAL && format < 0; f++) {
    const char *name = varobj_format_name(f);
    if (length > 0 && length <= std::strlen(name) && std::strncmp(word, name, length) == 0)
      format = f;
  }
  if (format < 0)
    report_error("mi_cmd_var_set_format: Unknown display format: must be: \"natural\", "
                 "\"binary\", \"decimal\", \"hexadecimal\", or \"octal\"");
  varobj_store_format(v, format);
  // Answers with the format read back from the object rather than the word typed, so an
  // abbreviation comes back as the full name.
  uiout_put_string_field(uiout, "format", varobj_format_name(varobj_format_of(v)));
  return MI_CMD_DONE;
}

mi_command_result mi_cmd_var_show_format(char *, char **argv, int argc) {
  return answer_one_field(argc, argv, "mi_cmd_var_show_format: Usage: NAME.", "format", format_text);
}

mi_command_result mi_cmd_var_info_num_children(char *, char **argv, int argc) {
  varobj_node *v = named_object(argc, argv, 1, "mi_cmd_var_info_num_children: Usage: NAME.");
  uiout_put_int_field(uiout, "numchild", varobj_child_count(v));
  return MI_CMD_DONE;
}

mi_command_result mi_cmd_var_list_children(char *, char **argv, int argc) {
  varobj_node *v = named_object(argc, argv, 1, "mi_cmd_var_list_children: Usage: NAME.");
  varobj_node **children = nullptr;
  int count = varobj_children_vector(v, &children);
  // Pushed only after the call has filled in children, since the cleanup receives the pointer's
  // value at this moment.
  cleanup_entry *mark = push_cleanup(free_block_cleanup, children);
  uiout_put_int_field(uiout, "numchild", count);
  // An object without children answers numchild 0 and has no "children" field at all.
  if (count > 0) {
    // Version 1 wraps the children in a tuple, later versions in a list; either is closed by
    // running the cleanups back to group.
    cleanup_entry *group = mi_builder_version(uiout) == 1
                               ? uiout_open_tuple_with_cleanup(uiout, "children")
                               : uiout_open_list_with_cleanup(uiout, "children");
    for (varobj_node **c = children; *c != nullptr; c++) {
      cleanup_entry *tuple = uiout_open_tuple_with_cleanup(uiout, "child");
      uiout_put_string_field(uiout, "name", varobj_object_name(*c));
      put_owned("exp", varobj_expression_text(*c));
      uiout_put_int_field(uiout, "numchild", varobj_child_count(*c));
      // A child without a type has the field left out; handing the null to put_owned would write
      // an empty one.
      char *type = varobj_type_text(*c);
      if (type != nullptr)
        put_owned("type", type);
      run_cleanups_to(tuple);
    }
    // Marks are unwound innermost first: each child's tuple, then the group, then the vector.
    run_cleanups_to(group);
  }
  run_cleanups_to(mark);
  return MI_CMD_DONE;
}

mi_command_result mi_cmd_var_info_type(char *, char **argv, int argc) {
  return answer_one_field(argc, argv, "mi_cmd_var_info_type: Usage: NAME.", "type",
                          varobj_type_text);
}

mi_command_result mi_cmd_var_info_expression(char *, char **argv, int argc) {
  varobj_node *v = named_object(argc, argv, 1, "mi_cmd_var_info_expression: Usage: NAME.");
  uiout_put_string_field(uiout, "lang", varobj_language_of(v));
  put_owned("exp", varobj_expression_text(v));
  return MI_CMD_DONE;
}

mi_command_result mi_cmd_var_show_attributes(char *, char **argv, int argc) {
  return answer_one_field(argc, argv, "mi_cmd_var_show_attributes: Usage: NAME.", "attr",
                          attribute_text);
}

mi_command_result mi_cmd_var_evaluate_expression(char *, char **argv, int argc) {
  return answer_one_field(argc, argv, "mi_cmd_var_evaluate_expression: Usage: NAME.", "value",
                          varobj_value_text);
}

mi_command_result mi_cmd_var_assign(char *, char **argv, int argc) {
  varobj_node *v = named_object(argc, argv, 2, "mi_cmd_var_assign: Usage: NAME EXPRESSION.");
  // Refused before varobj_assign is called, so a read-only object is left untouched.
  if (!(varobj_attribute_flags(v) & 1))
    report_error("mi_cmd_var_assign: Variable object is not editable");
  std::string expression = argv[1];
  if (!varobj_assign(v, expression.c_str()))
    report_error("mi_cmd_var_assign: Could not assign expression to varible object");
  // The value is fetched again after the assignment, so the answer shows what the object now
  // holds, not the expression text.
  put_owned("value", varobj_value_text(v));
  return MI_CMD_DONE;
}

mi_command_result mi_cmd_var_update(char *, char **argv, int argc) {
  if (argc != 1)
    report_error("mi_cmd_var_update: Usage: NAME.");
  varobj_node **roots = nullptr;
  varobj_node *named = nullptr;
  // "*" collects the root objects into a vector; anything else is looked up as a single name.
  // Later, a non-null roots is what tells the two cases apart.
  if (std::strcmp(argv[0], "*") == 0)
    varobj_list(&roots);
  else
    named = varobj_find(argv[0]);
  // Pushed before the group is opened, so that the group closes first and the vector outlives the
  // loop.
  cleanup_entry *mark = push_cleanup(free_block_cleanup, roots);
  cleanup_entry *group = mi_builder_version(uiout) == 1
                             ? uiout_open_tuple_with_cleanup(uiout, "changelist")
                             : uiout_open_list_with_cleanup(uiout, "changelist");
  if (roots != nullptr) {
    // Passes the address of the vector's slot, which update_one needs because the update may
    // replace the object.
    for (varobj_node **r = roots; *r != nullptr; r++)
      update_one(r);
  } else {
    update_one(&named);
  }
  run_cleanups_to(group);
  run_cleanups_to(mark);
  return MI_CMD_DONE;
}
