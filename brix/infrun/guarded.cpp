// Expression operations tried under the error catcher: each reports
// success as 1 (storing its result) or 0 after the caught error was
// printed, so that a caller such as a variable object carries on.
#include <functional>

#include "brix/catchers.h"
#include "brix/infrun/infrun.h"
#include "brix/modules.h"

namespace {

// Runs an operation that may raise an error inside a catcher, so that the error comes back as a
// return value. Most wrappers here pass a lambda to guarded, which hands it to run_body through a
// void pointer; the lambda stores into a local, copied to the caller's result only on success. On
// failure the caller's result is therefore left as it was.
int run_body(void *argument) {
  (*static_cast<std::function<void()> *>(argument))();
  return 1;
}

// 1 when BODY completed, 0 when an error of MASK was caught.
int guarded(const std::function<void()> &body, int mask = RETURN_MASK_ERROR) {
  // The cast only gets the reference through the void pointer. The body must live until the call
  // returns, which a temporary lambda does.
  return call_catching_errors(run_body, const_cast<std::function<void()> *>(&body), "", mask) != 0;
}

}  // namespace

// *cursor is handed straight to the parser, so unlike *result it is not protected from changes
// when parsing fails.
int guarded_parse_expression(const char **cursor, const block *b, int comma_ends,
                             expr_record **result) {
  expr_record *e = nullptr;
  if (!guarded([&] { e = expression_parse_partial(cursor, b, comma_ends); }))
    return 0;
  *result = e;
  return 1;
}

int guarded_evaluate_expression(expr_record *expression, value_record **result) {
  value_record *v = nullptr;
  if (!guarded([&] { v = expression_evaluate(expression); }))
    return 0;
  *result = v;
  return 1;
}

// A value that is not lazy already has its contents, so nothing is fetched and the result is 1.
int guarded_value_fetch_lazy(value_record *value) {
  return guarded([&] {
    if (value->lazy)
      value_fetch_contents(value);
  });
}

// The return value only says whether the comparison could be made; the answer itself is in
// *result.
int guarded_value_equal(value_record *a, value_record *b, int *result) {
  int equal = 0;
  if (!guarded([&] { equal = value_equals(a, b); }))
    return 0;
  *result = equal;
  return 1;
}

int guarded_value_assign(value_record *target, value_record *source, value_record **result) {
  value_record *v = nullptr;
  if (!guarded([&] { v = value_store(target, source); }))
    return 0;
  *result = v;
  return 1;
}

int guarded_value_subscript(value_record *array, value_record *index, value_record **result) {
  value_record *v = nullptr;
  if (!guarded([&] { v = value_index(array, index); }))
    return 0;
  *result = v;
  return 1;
}

int guarded_value_dereference(value_record *value, value_record **result) {
  value_record *v = nullptr;
  if (!guarded([&] { v = value_dereference(value); }))
    return 0;
  *result = v;
  return 1;
}

int guarded_parse_type(const char *text, int length, type_node **result) {
  type_node *t = nullptr;
  // Catches with RETURN_MASK_ALL, wider than the errors-only default of the other wrappers.
  if (!guarded([&] { t = type_from_text(text, length); }, RETURN_MASK_ALL))
    return 0;
  *result = t;
  return 1;
}

int guarded_struct_element(ui_out_builder *builder, value_record **result, value_record **object,
                           value_record **args, const char *name, int *static_flag,
                           const char *error_text) {
  // The callback is a plain function pointer and cannot capture, so the arguments travel in this
  // structure, which lives on the stack for the length of the call.
  struct request {
    value_record **result, **object, **args;
    const char *name;
    int *static_flag;
    const char *error_text;
  } r = {result, object, args, name, static_flag, error_text};
  // The outcome of catch_exceptions is returned unchanged, and the body yields 2 rather than the 1
  // of the other wrappers.
  return catch_exceptions(
      builder,
      [](ui_out_builder *, void *a) {
        auto *q = static_cast<request *>(a);
        *q->result = value_struct_elt(q->object, q->args, q->name, q->static_flag, q->error_text);
        return 2;
      },
      &r, nullptr, RETURN_MASK_ALL);
}
