// Objective-C: the language record, characters and strings, the demangler
// of method symbols, the questions asked of the program's runtime (classes,
// selectors, string objects, message dispatch), the "info selectors",
// "info classes" and "print-object" commands, method specifications for
// line specifications, and stepping through the message dispatchers.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "brix/arch/arch.h"
#include "brix/catchers.h"
#include "brix/cli/command-table.h"
#include "brix/infrun/breakpoint.h"
#include "brix/infrun/infrun.h"
#include "brix/intl.h"
#include "brix/lang/lang.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"
#include "libtesk/regex.h"

namespace {

// Reads method names such as "-[Class(Category) selector]" from the minimal symbols and asks the
// running program's runtime for the rest. To step through a message send, the trampoline hook
// finds which dispatcher holds the pc, then walks the class records in target memory as 32-bit
// words. Message expressions and string objects instead call runtime functions in the program, so
// they need a live process. Method specifications are cut up in place by parse_method, which is
// why callers hand it a copy. The dispatcher table, the name buffer and the compiled regular
// expression are static state, overwritten by each use.
[[noreturn]] void assertion_failed(const char *function, const char *text) {
  report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.", function, text);
}

char *objc_demangle(const char *mangled, int) { return objc_demangle_name(mangled); }

// Accepts null. The tests run left to right and stop at the first mismatch, so a one-character
// name is not read past its NUL.
bool is_method_name(const char *name) {
  return name != nullptr && (name[0] == '-' || name[0] == '+') && name[1] == '[';
}

// The cast matters: isalnum is undefined for negative values, which a plain char above 127 can
// have.
bool word_char(int c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool selector_char(int c) { return word_char(c) || c == ':'; }
bool blank(int c) { return c == ' ' || c == '\t' || c == '\n'; }

char *skip_blanks(char *p) {
  while (blank(*p))
    p++;
  return p;
}

// The minimal symbol of the first name that exists, or null.
const char *first_existing_msymbol(std::initializer_list<const char *> names) {
  // The order of NAMES is the order of preference, so callers put the favoured runtime function
  // first.
  for (const char *name : names)
    if (msymbol_lookup_by_name(name, nullptr, nullptr) != nullptr)
      return name;
  return nullptr;
}

// Runs FUNCTION in the program being debugged, so this has whatever side effects that function
// has.
value_record *call_named(const char *function, std::vector<value_record *> args) {
  return call_function_by_hand(inferior_function_value(function), int(args.size()), args.data());
}

// Calls whichever of the two functions the program contains with a copy of NAME, and returns its
// answer as a 32-bit word. The result is 0 without a process or without either function, so
// callers must treat 0 as "not known"; only the missing function is complained about.
std::uint32_t runtime_lookup(const char *name, const char *first, const char *second,
                             const char *complaint) {
  if (!target_has_execution())
    return 0;
  const char *function = first_existing_msymbol({first, second});
  if (function == nullptr) {
    report_complaint(symbol_read_complaints, "%s", complaint);
    return 0;
  }
  // The length includes the NUL, because text_in_inferior adds no terminator of its own.
  value_record *text = text_in_inferior(name, int(std::strlen(name)) + 1);
  return std::uint32_t(value_to_integer(call_named(function, {text})));
}

// --- The runtime's records ------------------------------------------------------------------

std::uint32_t read_word(jorb_vma address) { return std::uint32_t(memory_read_unsigned(address, 4)); }

// The method count is the second word of a method list; the entries follow it from offset 8.
std::uint32_t read_objc_methlist_nmethods(jorb_vma list) { return read_word(list + 4); }

// One 12-byte entry of a method list, held as target addresses and not as host pointers.
struct objc_method_record {
  std::uint32_t selector, types, implementation;
};

objc_method_record read_objc_methlist_method(jorb_vma list, std::uint32_t num) {
  // Reads the count again from the target for each entry, so an index past the end is caught
  // before any entry is read.
  if (!(num < read_objc_methlist_nmethods(list)))
    assertion_failed("read_objc_methlist_method", "num < read_objc_methlist_nmethods (addr)");
  // Entries are three words each: number 2 starts at list + 8 + 24 = list + 32.
  jorb_vma at = list + 8 + 12 * num;
  return {read_word(at), read_word(at + 4), read_word(at + 8)};
}

// Class records are ten words; the method lists are the eighth, the super
// class the second.  Chains longer than this are taken for loops in
// damaged memory.
constexpr int max_class_depth = 1000;

// Searches the class and then its superclasses, and returns the first match, so an override hides
// the method it replaces. Selectors are compared by address, not by text, which works because the
// runtime keeps one address per selector name. Returns 0 when the chain or the depth limit ends
// without a match.
std::uint32_t objc_find_impl_in_class(std::uint32_t cls, std::uint32_t selector) {
  for (int depth = 0; cls != 0 && depth < max_class_depth; depth++) {
    // This word is the address of an array of method list pointers, and a zero pointer ends the
    // array. A class without an array has 0 here, which the loop condition catches before anything
    // is read through it.
    std::uint32_t lists = read_word(cls + 28);
    for (jorb_vma p = lists; lists != 0; p += 4) {
      std::uint32_t list = read_word(p);
      if (list == 0)
        break;
      std::uint32_t count = read_objc_methlist_nmethods(list);
      for (std::uint32_t i = 0; i < count; i++) {
        objc_method_record m = read_objc_methlist_method(list, i);
        if (m.selector == selector)
          return m.implementation;
      }
    }
    // The root class has superclass 0, which ends the outer loop.
    cls = read_word(cls + 4);
  }
  return 0;
}

// The first word of an object is its class. A nil object or a zero class word gives 0 without a
// search.
std::uint32_t objc_find_impl_for_object(std::uint32_t object, std::uint32_t selector) {
  if (object == 0)
    return 0;
  std::uint32_t cls = read_word(object);
  return cls == 0 ? 0 : objc_find_impl_in_class(cls, selector);
}

// --- Stepping through the dispatchers ---------------------------------------------------------

struct msgsend_entry {
  const char *name;
  int (*resolver)(jorb_vma pc, jorb_vma *target);
  jorb_vma start, end;
};

// Fetches argument N, counted from 0, of the innermost frame. It takes no pc, so the answer is
// meaningful only while that frame still holds the dispatcher's arguments.
jorb_vma pointer_argument(int n) {
  brixarch *arch = current_brixarch;
  if (!brixarch_fetch_pointer_argument_p(arch))
    report_error(_("the architecture cannot fetch function arguments"));
  type_node *type = type_pointer_to(type_function_returning(builtin_type_void));
  return brixarch_fetch_pointer_argument(arch, frame_current_innermost(), n, type);
}

// The selector is the argument right after the object. Like the resolvers built on it, this
// returns 0 for success and 1 when no method was found.
int resolve_object(int object_arg, jorb_vma *target) {
  jorb_vma object = pointer_argument(object_arg);
  jorb_vma selector = pointer_argument(object_arg + 1);
  *target = objc_find_impl_for_object(std::uint32_t(object), std::uint32_t(selector));
  return *target == 0;
}

// The argument points to a two-word record, and its second word, at offset 4, is the class where
// the search starts. The receiver's own class is not consulted, as a message to super must skip
// its overrides.
int resolve_super(int super_arg, jorb_vma *target) {
  jorb_vma super_record = pointer_argument(super_arg);
  jorb_vma selector = pointer_argument(super_arg + 1);
  std::uint32_t cls = read_word(super_record + 4);
  if (cls == 0) {
    *target = 0;
    // Without a class there is nothing to search; this counts as resolved with target 0, so no
    // failure is reported.
    return 0;
  }
  *target = objc_find_impl_in_class(cls, std::uint32_t(selector));
  return *target == 0;
}

// In the plain dispatchers the receiver or super record is argument 0. The stret forms receive the
// address for the returned structure first, which moves it to argument 1 and the selector to
// argument 2.
int objc_msgsend_resolver(jorb_vma, jorb_vma *target) { return resolve_object(0, target); }
int objc_msgsend_stret_resolver(jorb_vma, jorb_vma *target) { return resolve_object(1, target); }
int objc_msgsend_super_resolver(jorb_vma, jorb_vma *target) { return resolve_super(0, target); }
int objc_msgsend_super_stret_resolver(jorb_vma, jorb_vma *target) {
  return resolve_super(1, target);
}

// Names carry a leading underscore; refresh_msgsend_table also tries them without it. The ranges
// are empty until that function fills them in.
msgsend_entry objc_msgsend_table[] = {
    {"_objc_msgSend", objc_msgsend_resolver, 0, 0},
    {"_objc_msgSend_stret", objc_msgsend_stret_resolver, 0, 0},
    {"_objc_msgSendSuper", objc_msgsend_super_resolver, 0, 0},
    {"_objc_msgSendSuper_stret", objc_msgsend_super_stret_resolver, 0, 0},
    {"_objc_getClass", nullptr, 0, 0},
    {"_objc_getMetaClass", nullptr, 0, 0},
};

// The end of the function at MSYM: the next minimal symbol of its objfile
// at another address.
jorb_vma function_end_of(msymbol *msym) {
  // The minimal symbols of an objfile lie in one array, so comparing pointers finds the owner. The
  // walk then relies on that array being in address order and skips aliases: for symbols at 0x100,
  // 0x100 and 0x140 the end of the first is 0x140.
  for (objfile *f = objfile_list; f != nullptr; f = f->next) {
    if (msym < f->msymbols || msym >= f->msymbols + f->msymbol_count)
      continue;
    jorb_vma start = msym->ginfo.value.address;
    for (msymbol *m = msym + 1; m < f->msymbols + f->msymbol_count; m++)
      if (m->ginfo.value.address != start)
        return m->ginfo.value.address;
    // No higher address follows, so the end equals the start. That empty range matches no pc.
    return start;
  }
  return msym->ginfo.value.address;
}

// Looks up the addresses again on each use, so symbols loaded since the last call are taken into
// account.
void refresh_msgsend_table() {
  for (msgsend_entry &e : objc_msgsend_table) {
    msymbol *msym = msymbol_lookup_by_name(e.name, nullptr, nullptr);
    if (msym == nullptr && e.name[0] == '_')
      msym = msymbol_lookup_by_name(e.name + 1, nullptr, nullptr);
    // Cleared first, so a dispatcher that is no longer found keeps no old range. With both ends 0
    // the test pc < end cannot succeed.
    e.start = e.end = 0;
    if (msym != nullptr) {
      e.start = msym->ginfo.value.address;
      e.end = function_end_of(msym);
    }
  }
}

// Bundles the resolver's arguments, because call_catching_errors passes a single pointer to the
// function it runs.
struct resolver_call {
  msgsend_entry *entry;
  jorb_vma pc;
  jorb_vma *target;
};

// Turns the resolver's 0 into 2 and any other result into 1. objc_dispatch_target accepts only 2
// as success, so 0 stays apart from both outcomes of a completed resolver.
int run_resolver(void *argument) {
  auto *call = static_cast<resolver_call *>(argument);
  return call->entry->resolver(call->pc, call->target) == 0 ? 2 : 1;
}

// 0 with *TARGET set (or 0) when PC is in a dispatcher whose target was
// found or that has none; 1 when the target could not be determined.
int objc_dispatch_target(jorb_vma pc, jorb_vma *target) {
  refresh_msgsend_table();
  *target = 0;
  for (msgsend_entry &e : objc_msgsend_table) {
    if (!(pc >= e.start && pc < e.end))
      continue;
    if (e.resolver == nullptr)
      return 0;
    // Resolvers read registers and target memory and can raise errors; these are caught here so
    // that a bad object does not abort the step.
    resolver_call call{&e, pc, target};
    int result = call_catching_errors(
        run_resolver, &call, "Unable to determine target of Objective-C method call (ignoring):\n",
        RETURN_MASK_ALL);
    return result == 2 ? 0 : 1;
  }
  return 0;
}

// Goes through up to three hops: an architecture stub, the message dispatcher, and a stub in front
// of the method found. Returns the last address reached, or 0 when PC is in neither a stub nor a
// resolvable dispatcher. The status of objc_dispatch_target is not needed, since an unresolved
// call leaves the target at 0.
jorb_vma objc_skip_trampoline(jorb_vma pc) {
  brixarch *arch = current_brixarch;
  jorb_vma skipped = brixarch_skip_trampoline_code(arch, pc);
  jorb_vma target = 0;
  objc_dispatch_target(skipped != 0 ? skipped : pc, &target);
  if (target == 0)
    return skipped;
  jorb_vma again = brixarch_skip_trampoline_code(arch, target);
  return again != 0 ? again : target;
}

// --- The language record -----------------------------------------------------------------------


type_node *objc_create_fundamental_type(objfile *owner, int id) {
  // The C table less bool, the complex types and template arguments.
  if (id == 1 || id > 19) {
    report_warning(_("internal error: no C/C++ fundamental type %d"), id);
    // The caller still gets a type to work with, an integer of int size.
    return type_create_basic(TYPE_CODE_INT, brixarch_int_bit(current_brixarch) / 8, 0, "<?type?>",
                             owner);
  }
  return c_create_fundamental_type(owner, id);
}

// Types, operators and value printing are the C ones; the parser, the character and string
// printers, the demangler and the trampoline hook are specific to this language. The initializers
// are positional and must follow the field order of language_definition.
const language_definition objc_language_defn = {
    "objective-c", language_objc, c_builtin_types, 0, 0, 0, objc_expression_parse,
    objc_parse_error, eval_subexp_generic, objc_printchar, objc_printstr, objc_emit_char,
    objc_create_fundamental_type, c_type_print, c_val_print, c_value_print, objc_skip_trampoline,
    value_this_object, lookup_outer_default, objc_demangle, {"", "", "", ""},
    {"0%lo", "0", "o", ""}, {"%ld", "", "d", ""}, {"0x%lx", "0x", "x", ""}, c_op_print_table, 1, 0,
    &builtin_type_char, LANGUAGE_MAGIC};

// --- "info selectors" and "info classes" ----------------------------------------------------------

// Compares up to a NUL, a blank or "]".
int objc_selector_text_compare(const char *a, const char *b) {
  auto ends = [](char c) { return c == '\0' || c == ' ' || c == ']'; };
  for (;; a++, b++) {
    // The end test comes before the characters are compared, so "init]" and "init" are equal, and
    // "init]" sorts before "initWithName:]" because it ends first.
    bool ea = ends(*a), eb = ends(*b);
    if (ea && eb)
      return 0;
    if (ea)
      return -1;
    if (eb)
      return 1;
    if (*a != *b)
      return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
  }
}

// Entries may be symbols or minimal symbols. The cast works for both because each begins with its
// general_symbol_info, and that layout must be kept.
const char *display_name_of(const void *entry) {
  return symbol_display_name(static_cast<const general_symbol_info *>(entry));
}

// Orders by the text after the first blank: "-[Foo bar:]" sorts as "bar:". A name without a blank
// is an internal error, so list_methods leaves such names out before sorting.
int compare_selectors(const void *a, const void *b) {
  const char *na = display_name_of(a), *nb = display_name_of(b);
  if (na == nullptr || nb == nullptr)
    report_internal_error(__FILE_NAME__, __LINE__, "internal: compare_selectors(1)");
  const char *sa = std::strchr(na, ' '), *sb = std::strchr(nb, ' ');
  if (sa == nullptr || sb == nullptr)
    report_internal_error(__FILE_NAME__, __LINE__, "internal: compare_selectors(2)");
  return objc_selector_text_compare(sa + 1, sb + 1);
}

// Skips the sign, so class and instance methods of one class compare equal. The "[" stays in both
// texts and makes no difference. The comparison ends at the blank, so "Foo" and "Foo(Cat)" are
// distinct.
int compare_classes(const void *a, const void *b) {
  const char *na = display_name_of(a), *nb = display_name_of(b);
  if (na == nullptr || nb == nullptr)
    report_internal_error(__FILE_NAME__, __LINE__, "internal: compare_classes(1)");
  return objc_selector_text_compare(na + 1, nb + 1);
}


// The listed part of NAME (a method name): the selector after the blank, or
// the class after "[", up to its end.
std::string listed_part(const char *name, bool selectors) {
  // The caller must have checked that a selector name contains a blank, since strchr's result is
  // used without a test.
  const char *start = selectors ? std::strchr(name, ' ') + 1 : name + 2;
  const char *end = start;
  while (*end != '\0' && *end != (selectors ? ']' : ' '))
    end++;
  return std::string(start, std::size_t(end - start));
}

// The two listings differ in what part of the method name they match,
// print and sort by.
void list_methods(char *argument, bool selectors) {
  int sign = 0;
  const char *shown = argument;
  std::string pattern;
  bool have_pattern = false;
  if (argument != nullptr) {
    // A leading "+" or "-" limits the selector listing to class or instance methods; for classes
    // it is left in the pattern.
    char *p = argument;
    if (selectors && (*p == '+' || *p == '-'))
      sign = *p++;
    while (*p == ' ' || *p == '\t')
      p++;
    if (*p != '\0') {
      pattern = p;
      // The pattern is matched against the rest of the method name, so it is extended to the
      // character that ends the listed part. For selectors "init" becomes "init.*]", while "init$"
      // becomes "init]" because the name goes on after the selector.
      const char *suffix = selectors ? "]" : " ";
      if (pattern.back() == '$')
        pattern.back() = suffix[0];
      else
        pattern += selectors ? ".*]" : ".* ";
      have_pattern = true;
    } else if (sign != 0) {
      pattern = ".*]";
      have_pattern = true;
      shown = "";
    }
    if (have_pattern) {
      // The compiled expression is kept in static storage and used by regex_match_static in the
      // loop below, so nothing in between may compile another one.
      if (const char *message = libtesk::regex_compile_static(pattern.c_str()))
        report_error(_("Invalid regexp (%s): %s"), message, argument);
    }
  }
  std::vector<msymbol *> found;
  std::size_t width = 0;
  for (objfile *f = objfile_list; f != nullptr; f = f->next)
    for (int i = 0; i < f->msymbol_count; i++) {
      if (quit_request_flag)
        raise_quit();
      msymbol *m = &f->msymbols[i];
      const char *name = symbol_display_name(&m->ginfo);
      // The blank is required here because the code below, listed_part and compare_selectors all
      // step past it.
      if (!is_method_name(name) || std::strchr(name, ' ') == nullptr)
        continue;
      if (sign != 0 && name[0] != sign)
        continue;
      const char *subject = selectors ? std::strchr(name, ' ') + 1 : name + 2;
      if (have_pattern && !libtesk::regex_match_static(subject))
        continue;
      found.push_back(m);
      width = std::max(width, listed_part(name, selectors).size());
    }
  const char *argument_text = shown != nullptr ? shown : "*";
  if (found.empty()) {
    stream_print_paged(brix_stdout,
                       selectors ? _("No selectors matching \"%s\"\n") : _("No classes matching \"%s\"\n"),
                       argument_text);
    return;
  }
  stream_print_paged(brix_stdout,
                     selectors ? _("Selectors matching \"%s\":\n\n") : _("Classes matching \"%s\":\n\n"),
                     argument_text);
  // The same comparison sorts the list and detects duplicates. Equal entries end up next to each
  // other, so a selector implemented by ten classes is printed once.
  auto less = selectors ? compare_selectors : compare_classes;
  std::stable_sort(found.begin(), found.end(),
                   [&](msymbol *a, msymbol *b) { return less(a, b) < 0; });
  const msymbol *last = nullptr;
  for (msymbol *m : found) {
    if (last != nullptr && less(last, m) == 0)
      continue;
    last = m;
    std::string part = listed_part(symbol_display_name(&m->ginfo), selectors);
    puts_filtered_tabular(part.c_str(), int(width) + 1, 0);
  }
  start_fresh_line();
}

void selectors_info(char *argument, int) {
  list_methods(argument, true);
}

void classes_info(char *argument, int) {
  list_methods(argument, false);
}

// --- "print-object" -----------------------------------------------------------------------------

void print_object_command(char *argument, int) {
  if (argument == nullptr || *argument == '\0')
    report_error(_("The 'print-object' command requires an argument (an Objective-C object)"));
  value_record *object;
  {
    // The owning pointer releases the parsed expression even when evaluation raises an error.
    std::unique_ptr<expr_record, void (*)(expr_record *)> e(expression_parse_all(argument),
                                                             expression_free);
    int position = 0;
    object = e->language->evaluate(type_pointer_to(builtin_type_void), e.get(), &position,
                                   EVAL_MODE_NORMAL);
  }
  char byte;
  // Reads one byte at the object just to see that the address is readable. A bad pointer then
  // raises an error here, before the program is made to run with it.
  memory_read_or_error(value_to_address(object), &byte, 1);
  value_record *description = call_named("_NSPrintForDebugger", {object});
  // The function's result is the address of a NUL-terminated text in the program, fetched below
  // one byte at a time.
  jorb_vma text = jorb_vma(value_to_integer(description));
  if (text == 0)
    report_error(_("object returns null description"));
  memory_read_or_error(text, &byte, 1);
  if (byte == '\0') {
    stream_puts_paged("<object returns empty description>", brix_stdout);
  } else {
    for (jorb_vma p = text; byte != '\0';) {
      stream_print_paged(brix_stdout, "%c", byte);
      // Lets the user interrupt a text that is very long or lacks its NUL.
      if (quit_request_flag)
        raise_quit();
      memory_read_or_error(++p, &byte, 1);
    }
  }
  stream_puts_paged("\n", brix_stdout);
}

// --- Method specifications --------------------------------------------------------------------

// The growable copy of a symbol name that parse_method cuts up.
std::vector<char> name_buffer;

// Returns a writable copy in the shared buffer. The next call overwrites it and may move it, so
// the pieces parse_method points into it must be used before then. The size doubles from 1024
// until it exceeds the need: 1500 bytes give 2048.
char *copy_to_name_buffer(const char *name) {
  std::size_t need = std::strlen(name) + 1;
  if (need >= name_buffer.size()) {
    std::size_t size = 1024;
    while (size <= need)
      size *= 2;
    name_buffer.resize(size);
  }
  std::memcpy(name_buffer.data(), name, need);
  return name_buffer.data();
}

// Keeps matches with full debug symbols apart from those known only by a minimal symbol. The
// pointers are untyped because the second list mixes kinds.
struct method_matches {
  std::vector<void *> debug;  // symbols
  std::vector<void *> other;  // minimal symbols (and the odd symbol)
};

// The debug symbols, then the others, into FOUND (when given); their count.
std::size_t store_matches(const method_matches &matches, symbol **found) {
  std::size_t n = 0;
  // Minimal symbols are stored through symbol pointers. A reader must use the count of debug
  // matches to know where they begin, and must not treat later entries as full symbols.
  if (found != nullptr) {
    for (void *s : matches.debug)
      found[n++] = static_cast<symbol *>(s);
    for (void *s : matches.other)
      found[n++] = static_cast<symbol *>(s);
  }
  return n;
}

// Appends to OUT the methods that fit the given parts. A zero TYPE or a null class, category or
// selector fits anything, so a specification without a category also finds methods defined in
// categories.
void find_methods_into(symtab *table, char type, const char *cls, const char *category,
                       const char *selector, method_matches *out) {
  jorb_vma low = 0, high = 0;
  bool bounded = false;
  // With a symtab given, only methods whose address lies in its static block are taken, the end
  // address excluded.
  if (table != nullptr && table->blockvector != nullptr) {
    block *b = table->blockvector->blocks[STATIC_BLOCK];
    low = b->start;
    high = b->end;
    bounded = true;
  }
  for (objfile *f = objfile_list; f != nullptr; f = f->next)
    for (int i = 0; i < f->msymbol_count; i++) {
      if (quit_request_flag)
        raise_quit();
      msymbol *m = &f->msymbols[i];
      if (m->type != msym_text && m->type != msym_file_text)
        continue;
      jorb_vma address = m->ginfo.value.address;
      if (bounded && !(address >= low && address < high))
        continue;
      const char *name = symbol_display_name(&m->ginfo);
      if (!is_method_name(name))
        continue;
      // parse_method writes NULs into its text, so it gets a copy and the symbol's own name stays
      // whole for the comparison below.
      char *copy = copy_to_name_buffer(name);
      char ntype = 0;
      char *nclass = nullptr, *ncategory = nullptr, *nselector = nullptr;
      if (parse_method(copy, &ntype, &nclass, &ncategory, &nselector) == nullptr)
        continue;
      if (type != 0 && type != ntype)
        continue;
      if (cls != nullptr && (nclass == nullptr || std::strcmp(cls, nclass) != 0))
        continue;
      if (category != nullptr && (ncategory == nullptr || std::strcmp(category, ncategory) != 0))
        continue;
      if (selector != nullptr && (nselector == nullptr || std::strcmp(selector, nselector) != 0))
        continue;
      symbol *function = function_symbol_for_pc(address);
      // A full symbol counts only if its name equals the minimal symbol's. Otherwise the address
      // belongs to some other function's debug information, and the method is kept as a minimal
      // symbol.
      if (function != nullptr) {
        const char *function_name = symbol_display_name(&function->ginfo);
        if (function_name != nullptr && std::strcmp(function_name, name) == 0) {
          out->debug.push_back(function);
          continue;
        }
        report_warning(_("debugging symbol \"%s\" does not match minimal symbol (\"%s\"); ignoring"),
                       function_name, name);
      }
      out->other.push_back(m);
    }
}

}  // namespace

// --- Characters and strings --------------------------------------------------------------------

void objc_emit_char(int c, ui_file_object *stream, int quote) {
  // Masking turns a negative char into its byte code, for example -28 into 228. That code is
  // printable unless sevenbit_strings is set, in which case everything from 128 up is escaped.
  c &= 0xff;
  emit_char_escaped(c, stream, quote,
                    c >= 32 && (c < 127 || c >= 160) && (!sevenbit_strings || c < 128));
}

void objc_printchar(int c, ui_file_object *stream) {
  stream_puts_paged("'", stream);
  objc_emit_char(c, stream, '\'');
  stream_puts_paged("'", stream);
}

void objc_printstr(ui_file_object *stream, const char *bytes, unsigned length, int width,
                   int force_ellipses) {
  (void)width;
  // Drops one trailing NUL, so the four bytes of "abc" and its terminator print as three
  // characters. With a forced ellipsis the NUL is kept.
  if (!force_ellipses && length > 0 && bytes[length - 1] == '\0')
    length--;
  if (length == 0) {
    stream_puts_paged("\"\"", stream);
    return;
  }
  print_string_quoted(stream, bytes, length, 1, force_ellipses, '"', objc_printchar);
}

// --- The runtime ---------------------------------------------------------------------------------

value_record *text_in_inferior(const char *bytes, int length) {
  jorb_vma address = inferior_allocate_address(length);
  memory_write_or_error(address, bytes, length);
  return value_from_address(type_pointer_to(builtin_type_char), address);
}

// Finds a struct by tag, looking through typedefs. With NOERR set, both an unknown name and a tag
// of another kind give null; otherwise each raises its own error.
symbol *objc_lookup_struct_type(const char *name, const block *b, int noerr) {
  symbol *sym = symtab_lookup_symbol(name, b, DOMAIN_STRUCT, nullptr, nullptr);
  if (sym == nullptr) {
    if (noerr)
      return nullptr;
    report_error(_("No struct type named %s."), name);
  }
  if (type_code_of(type_resolve_typedef(sym->type)) != TYPE_CODE_STRUCT) {
    if (noerr)
      return nullptr;
    report_error(_("This context has class, union or enum %s, not a struct."), name);
  }
  return sym;
}

// Tries the function name of the Apple runtime first, then that of the GNU runtime. The result is
// the class address, or 0 when it could not be found.
std::uint32_t objc_class_lookup(const char *name) {
  return runtime_lookup(name, "objc_lookUpClass", "objc_lookup_class",
                        "no way to lookup Objective-C classes");
}

// Works like objc_class_lookup, with the two runtimes' functions that map a name to a selector.
std::uint32_t objc_selector_lookup(const char *name) {
  return runtime_lookup(name, "sel_getUid", "sel_get_any_uid",
                        "no way to lookup Objective-C selectors");
}

value_record *objc_make_nsstring(const char *bytes, int length) {
  if (!target_has_execution())
    return nullptr;
  // The result is typed as a pointer to NSString, or to NXString if that is missing. A program
  // without debug information for either still gets a string, as a void pointer.
  symbol *sym = objc_lookup_struct_type("NSString", expression_context_block, 1);
  if (sym == nullptr)
    sym = objc_lookup_struct_type("NXString", expression_context_block, 1);
  type_node *type = type_pointer_to(sym != nullptr ? sym->type : builtin_type_void);
  value_record *text = text_in_inferior(bytes, length);
  value_record *result;
  if (const char *function = first_existing_msymbol({"_NSNewStringFromCString", "istr"})) {
    result = call_named(function, {text});
  } else if (msymbol_lookup_by_name("+[NSString stringWithCString:]", nullptr, nullptr)) {
    // A method called by its symbol bypasses the dispatcher, so the two hidden arguments, the
    // class as receiver and the selector, must be passed explicitly before the text.
    value_record *cls = value_from_integer(builtin_type_long, objc_class_lookup("NSString"));
    value_record *selector =
        value_from_integer(builtin_type_long, objc_selector_lookup("stringWithCString:"));
    result = call_named("+[NSString stringWithCString:]", {cls, selector, text});
  } else {
    report_error(_("NSString: internal error -- no way to create new NSString"));
  }
  // Both type fields are set, so that the value is not shown with the called function's own result
  // type.
  result->type = result->outer_type = type;
  return result;
}

// Turns "_i_Foo__bar_" into "-[Foo bar:]" and "_c_Foo_Cat_make" into "+[Foo(Cat) make]". Returns
// null when the text does not have this shape. The result is allocated by strdup, and the caller
// must free it.
char *objc_demangle_name(const char *mangled) {
  if (mangled[0] != '_' || (mangled[1] != 'i' && mangled[1] != 'c') || mangled[2] != '_')
    return nullptr;
  std::string out = mangled[1] == 'i' ? "-[" : "+[";
  const char *p = mangled + 3;
  const char *q = p;
  // Underscores at the start belong to the class name, so the search for the separator begins
  // after them.
  while (*q == '_')
    q++;
  const char *end = std::strchr(q, '_');
  if (end == nullptr)
    return nullptr;
  out.append(p, std::size_t(end - p));
  // Two underscores in a row mean an empty category, and the selector follows directly.
  if (end[1] == '_') {
    p = end + 2;
  } else {
    const char *category = end + 1;
    const char *category_end = std::strchr(category, '_');
    if (category_end == nullptr)
      return nullptr;
    out += '(';
    out.append(category, std::size_t(category_end - category));
    out += ')';
    p = category_end + 1;
  }
  out += ' ';
  // Leading underscores are part of the selector and are copied; each later one stands for a
  // colon.
  while (*p == '_')
    out += *p++;
  for (; *p != '\0'; p++)
    out += *p == '_' ? ':' : *p;
  out += ']';
  return strdup(out.c_str());
}

// --- Message expressions --------------------------------------------------------------------

value_record *objc_evaluate_message(expr_record *e, int *pos, int mode,
                                    value_record *(*eval)(type_node *, expr_record *, int *, int)) {
  int pc = *pos;
  std::uint32_t selector = std::uint32_t(e->elements[pc + 1].integer);
  int count = int(e->elements[pc + 2].integer);
  *pos += 4;
  value_record *receiver = eval(type_pointer_to(builtin_type_void), e, pos, mode);
  // The first two slots are for the receiver and the selector, which every method takes ahead of
  // its written arguments.
  std::vector<value_record *> args(std::size_t(count) + 2);
  for (int i = 0; i < count; i++)
    args[std::size_t(i) + 2] = eval(nullptr, e, pos, mode);
  // Skipping still evaluates the operands in skip mode, because that is what moves *POS past them.
  if (mode == EVAL_MODE_SKIP)
    return value_from_integer(builtin_type_long, 1);
  // A message to nil gives 0 without running anything in the program.
  if (value_to_integer(receiver) == 0)
    return value_from_integer(builtin_type_long, 0);

  static bool lookup_runtime = false;
  if (msymbol_lookup_by_name("objc_msg_lookup", nullptr, nullptr) != nullptr)
    lookup_runtime = true;
  std::uint32_t responds = objc_selector_lookup("respondsToSelector:");
  if (responds == 0)
    responds = objc_selector_lookup("respondsTo:");
  if (responds == 0)
    report_error(_("no 'respondsTo:' or 'respondsToSelector:' method"));
  std::uint32_t method_for = objc_selector_lookup("methodForSelector:");
  if (method_for == 0)
    method_for = objc_selector_lookup("methodFor:");
  if (method_for == 0)
    report_error(_("no 'methodFor:' or 'methodForSelector:' method"));

  // objc_msgSend delivers the message itself, while objc_msg_lookup returns the method's address,
  // so that runtime needs a second call to run the method.
  const char *send = lookup_runtime ? "objc_msg_lookup" : "objc_msgSend";
  value_record *selector_value = value_from_integer(builtin_type_long, selector);
  // Sends QUESTION to the receiver with the wanted selector as its one argument. These are real
  // calls in the program and also happen when side effects are to be avoided, since the result
  // type depends on the answer.
  auto ask = [&](std::uint32_t question) {
    std::vector<value_record *> a = {receiver, value_from_integer(builtin_type_long, question),
                                     selector_value};
    value_record *answer = call_named(send, a);
    if (lookup_runtime)
      answer = call_function_by_hand(answer, 3, a.data());
    return answer;
  };
  if (value_to_integer(ask(responds)) == 0)
    report_error(_("Target does not respond to this message selector."));
  jorb_vma method = jorb_vma(value_to_integer(ask(method_for)));

  type_node *method_type = nullptr;
  if (symbol *sym = function_symbol_for_pc(method)) {
    if (type_code_of(type_resolve_typedef(sym->type)) != TYPE_CODE_FUNC)
      report_error(_("method address has symbol information with non-function type; skipping"));
    method_type = sym->type;
  }
  // Only the type is wanted here, so a zero value of the method's result type is returned and the
  // message is not sent. Without a symbol for the method there is no type to give, hence the
  // error.
  if (mode == EVAL_MODE_NO_SIDE_EFFECTS) {
    if (method_type == nullptr)
      report_error(_("Expression of type other than \"method returning ...\" used as a method"));
    return value_zeroed(type_target_of(type_resolve_typedef(method_type)), not_lval);
  }
  value_record *dispatch = inferior_function_value(send);
  // A structure returned in memory needs the stret dispatcher, which expects the address for the
  // result as an extra first argument. The choice depends on the result type, so it is made only
  // when the method has a symbol.
  if (!lookup_runtime && method_type != nullptr) {
    type_node *result_type = type_target_of(type_resolve_typedef(method_type));
    value_record *method_value = value_from_address(type_pointer_to(method_type), method);
    if (returns_struct_in_memory(method_value, method, result_type, 0))
      dispatch = inferior_function_value("objc_msgSend_stret");
  }
  if (method_type != nullptr)
    dispatch = value_from_address(type_pointer_to(method_type), value_to_address(dispatch));
  args[0] = receiver;
  args[1] = selector_value;
  value_record *result = call_function_by_hand(dispatch, int(args.size()), args.data());
  if (lookup_runtime && method_type != nullptr) {
    value_record *function = value_from_address(type_pointer_to(method_type),
                                                jorb_vma(value_to_integer(result)));
    result = call_function_by_hand(function, int(args.size()), args.data());
  }
  return result;
}

// --- Method specifications ----------------------------------------------------------------

char *parse_selector(char *text, char **selector) {
  if (selector == nullptr)
    assertion_failed("parse_selector", "selector != NULL");
  char *p = skip_blanks(text);
  bool quoted = *p == '\'';
  if (quoted)
    p = skip_blanks(p + 1);
  char *start = p, *out = p;
  for (; *p != '\0'; p++) {
    if (selector_char(*p))
      *out++ = *p;
    else if (!blank(*p))
      break;
  }
  if (*p != '\0' && *p != '\'')
    return nullptr;
  // The character is saved first, because without blanks to remove OUT equals P and the NUL would
  // overwrite it.
  char end = *p;
  *out = '\0';
  if (end != '\0')
    p++;
  p = end == '\0' ? p : skip_blanks(p);
  if (quoted)
    while (*p == '\'' || blank(*p))
      p++;
  *selector = start;
  return p;
}

// Splits "-[Class(Category) selector]", optionally quoted, into parts that point into TEXT. The
// sign may be missing, giving type 0, and a missing category gives null. The results are stored
// only on success, but TEXT may already have been altered when null is returned.
char *parse_method(char *text, char *type, char **cls, char **category, char **selector) {
  if (type == nullptr)
    assertion_failed("parse_method", "type != NULL");
  if (cls == nullptr)
    assertion_failed("parse_method", "class != NULL");
  if (category == nullptr)
    assertion_failed("parse_method", "category != NULL");
  if (selector == nullptr)
    assertion_failed("parse_method", "selector != NULL");
  char *p = skip_blanks(text);
  bool quoted = *p == '\'';
  if (quoted)
    p = skip_blanks(p + 1);
  char ntype = 0;
  if (*p == '+' || *p == '-')
    ntype = *p++;
  p = skip_blanks(p);
  if (*p != '[')
    return nullptr;
  p++;
  char *nclass = p;
  while (word_char(*p))
    p++;
  char *class_end = p;
  p = skip_blanks(p);
  char *ncategory = nullptr;
  if (*p == '(') {
    p = skip_blanks(p + 1);
    ncategory = p;
    while (word_char(*p))
      p++;
    // The text ended inside the category: no method name.
    if (*p == '\0')
      return nullptr;
    *p++ = '\0';
    p = skip_blanks(p);
  }
  // Blanks inside the selector are squeezed out by copying characters down over them.
  char *nselector = p, *out = p;
  for (; *p != '\0'; p++) {
    if (selector_char(*p))
      *out++ = *p;
    else if (!blank(*p))
      break;
  }
  if (*p != ']')
    return nullptr;
  // The class name is terminated only now: a NUL written at its end earlier would have stopped the
  // blank skipping that starts there.
  p++;
  *out = '\0';
  *class_end = '\0';
  p = skip_blanks(p);
  if (quoted) {
    if (*p != '\'')
      return nullptr;
    p = skip_blanks(p + 1);
  }
  *type = ntype;
  *cls = nclass;
  *category = ncategory;
  *selector = nselector;
  return p;
}

// FOUND may be null to obtain the counts alone; otherwise it needs room for *TOTAL entries. The
// first *WITH_SYMBOLS of them are full symbols and the rest are minimal symbols.
void find_methods(symtab *table, char type, const char *cls, const char *category,
                  const char *selector, symbol **found, int *total, int *with_symbols) {
  if (total == nullptr)
    assertion_failed("find_methods", "nsym != NULL");
  if (with_symbols == nullptr)
    assertion_failed("find_methods", "ndebug != NULL");
  method_matches matches;
  find_methods_into(table, type, cls, category, selector, &matches);
  *with_symbols = int(matches.debug.size());
  *total = int(matches.debug.size() + matches.other.size());
  store_matches(matches, found);
}

// Accepts a full method specification or a bare selector, and returns the position in TEXT after
// it, or null if neither form fits. TEXT itself comes back when no method matches. FOUND, when
// given, needs one entry more than *TOTAL for the closing null.
const char *objc_find_method_impls(symtab *table, block *b, const char *text, symbol **found,
                                   int *total, int *with_symbols) {
  if (total == nullptr)
    assertion_failed("find_imps", "nsym != NULL");
  if (with_symbols == nullptr)
    assertion_failed("find_imps", "ndebug != NULL");
  *total = *with_symbols = 0;
  std::string copy(text);
  char type = 0;
  char *cls = nullptr, *category = nullptr, *selector = nullptr;
  method_matches matches;
  char *rest = parse_method(copy.data(), &type, &cls, &category, &selector);
  if (rest == nullptr) {
    // The failed parse may have written into the copy, so it is restored before the second
    // attempt.
    copy = text;
    rest = parse_selector(copy.data(), &selector);
    if (rest == nullptr)
      return nullptr;
    cls = category = nullptr;
    // A bare selector may also name an ordinary function or variable, so that is looked up too,
    // with a full symbol preferred to a minimal one.
    if (symbol *sym = symtab_lookup_symbol(selector, b, DOMAIN_VAR, nullptr, nullptr))
      matches.debug.push_back(sym);
    else if (msymbol *msym = msymbol_lookup_by_name(selector, nullptr, nullptr))
      matches.other.push_back(msym);
  }
  method_matches methods;
  find_methods_into(table, type, cls, category, selector, &methods);
  if (methods.debug.empty() && methods.other.empty())
    return text;
  matches.debug.insert(matches.debug.end(), methods.debug.begin(), methods.debug.end());
  matches.other.insert(matches.other.end(), methods.other.begin(), methods.other.end());
  *with_symbols = int(matches.debug.size());
  *total = int(matches.debug.size() + matches.other.size());
  if (found != nullptr) {
    auto by_class = [](void *x, void *y) { return compare_classes(x, y) < 0; };
    // The two groups are sorted separately so that the full symbols stay in front, as
    // *WITH_SYMBOLS promises.
    std::stable_sort(matches.debug.begin(), matches.debug.end(), by_class);
    std::stable_sort(matches.other.begin(), matches.other.end(), by_class);
    found[store_matches(matches, found)] = nullptr;
  }
  // Parsing changes the copy in place without moving later text, so an offset in the copy is also
  // valid in TEXT.
  return text + (rest - copy.data());
}

// Makes the language and its commands available; "po" is entered after "print-object", the command
// it refers to.
void objc_register_language() {
  language_table_add(&objc_language_defn);
  register_info_command("selectors", selectors_info,
                        "All Objective-C selectors, or those matching REGEXP.");
  register_info_command("classes", classes_info,
                        "All Objective-C classes, or those matching REGEXP.");
  register_top_command("print-object", class_data, print_object_command,
                       "Ask an Objective-C object to print itself.");
  register_top_alias("po", "print-object", class_data, 1);
}
