// Java values: objects with their run-time class, arrays from their
// in-memory layout with runs of equal elements folded, java.lang.String
// objects as quoted strings, references as "@" and an address.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "brix/infrun/infrun.h"
#include "brix/intl.h"
#include "brix/lang/java.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/symtab/symtab.h"

namespace {

// Both 0 and UINT_MAX stand for no limit, so a limit of 0 does not mean that nothing is printed.
bool unlimited(unsigned limit) { return limit == 0 || limit == UINT_MAX; }

bool tag_is(type_node *type, const char *name) {
  const char *tag = type->core->tagname;
  return tag != nullptr && std::strcmp(tag, name) == 0;
}

// Tells an array class by its tag, as in "int[]". The length test keeps an empty tag from being
// indexed before its start.
bool tag_ends_in_bracket(type_node *type) {
  const char *tag = type->core->tagname;
  std::size_t n = tag != nullptr ? std::strlen(tag) : 0;
  return n > 0 && tag[n - 1] == ']';
}

// Labels a single element "3: " and a run of equal ones "3..7: ", with both ends included.
void print_run_label(ui_file_object *stream, long first, long last) {
  if (first == last)
    stream_print_paged(stream, "%ld: ", first);
  else
    stream_print_paged(stream, "%ld..%ld: ", first, last);
}

// "{length: N, runs...}" of the array object at ADDRESS.
void print_array(type_node *array_type, jorb_vma address, ui_file_object *stream, int format,
                 int pretty) {
  const char *tag = array_type->core->tagname;
  // Cutting the last two characters turns "int[]" into "int". A null result means the elements are
  // not primitive and are printed as references; that includes "int[][]", whose element name is
  // "int[]". The tag must end in brackets, which the caller has checked.
  type_node *element = java_primitive_by_name(tag, int(std::strlen(tag)) - 2);
  // The element count follows the object header, and the elements start four bytes after it. With
  // a header of 8 bytes, the count would be at address + 8 and the first element at address + 12.
  jorb_vma base = address + jorb_vma(java_object_header_length());
  long length = long(value_to_integer(value_read_at(java_int_type, base, nullptr)));
  stream_print_paged(stream, "{length: %ld", length);
  jorb_vma at = base + 4;
  long i = 0;
  // The element limit is applied to runs, not to elements. A thousand equal values use up one run
  // and are shown in full as "0..999: ".
  unsigned runs = 0;
  if (element == nullptr) {
    int pointer_size = brixarch_ptr_bit(current_brixarch) / 8;
    while (i < length && (unlimited(print_max_elements) || runs < print_max_elements)) {
      std::uint64_t value = memory_read_unsigned(at, 4);
      long first = i;
      // While a run grows, i and at stay on its last known element and the test looks one ahead.
      // The bound is checked first, so nothing past the last element is read. References 0, 0, 5
      // give "{length: 3, 0..1: null, 2: @5}".
      while (i + 1 < length && memory_read_unsigned(at + jorb_vma(pointer_size), 4) == value) {
        i++;
        at += jorb_vma(pointer_size);
      }
      stream_puts_paged(", ", stream);
      mark_wrap_point("  ");
      print_run_label(stream, first, i);
      if (value == 0)
        stream_puts_paged("null", stream);
      else
        stream_print_paged(stream, "@%llx", static_cast<unsigned long long>(value));
      i++;
      at += jorb_vma(pointer_size);
      runs++;
    }
  } else {
    unsigned size = element->length;
    // Each element is read once: the next one is compared with the one in hand.
    std::string current(size, '\0'), next(size, '\0');
    // An empty array has no first element to fetch, so its storage is not touched.
    if (length > 0)
      memory_read_or_error(at, current.data(), int(size));
    while (i < length && (unlimited(print_max_elements) || runs < print_max_elements)) {
      long first = i;
      for (;;) {
        if (i + 1 >= length)
          break;
        memory_read_or_error(at + size, next.data(), int(size));
        // On a mismatch, next already holds the first element of the following run, which is kept
        // for the swap below.
        if (next != current)
          break;
        i++;
        at += size;
      }
      stream_puts_paged(", ", stream);
      mark_wrap_point("  ");
      print_run_label(stream, first, i);
      current_language->val_print(element, current.data(), 0, 0, stream, format, 2, 1, pretty);
      i++;
      at += size;
      runs++;
      // If elements remain, the inner loop ended on a mismatch, so next is filled and becomes the
      // element in hand. The swap has to come after the printing, which still uses current.
      if (i < length)
        current.swap(next);
    }
  }
  // Elements are left over only when the run limit stopped the loop, and the dots show that the
  // list was cut.
  if (i < length)
    stream_puts_paged("...", stream);
  stream_puts_paged("}", stream);
}

}  // namespace

// Looks up an object's run-time class, prints that class name, and then shows arrays element by
// element and strings as text. Everything else goes to the value printer of the current language.
int java_value_print(value_record *value, ui_file_object *stream, int format, int pretty) {
  type_node *type = value->type;
  // The address is taken before value can be replaced below, because the reference is read again
  // from this same place under its new type.
  jorb_vma address = value_lval_address(value);
  if (java_is_reference_type(type)) {
    jorb_vma object = value_to_address(value);
    // A null reference has no object to ask for its class, so it keeps its declared type. The same
    // happens when no type is found for the class object.
    if (object != 0) {
      if (type_node *real = java_type_of_class_object(java_class_of_object(value))) {
        // The type becomes a pointer to the run-time class, so a variable declared as
        // java.lang.Object that holds a string is treated as a java.lang.String below.
        type = type_pointer_to(real);
        value = value_read_at(type, address, nullptr);
      }
    }
  }
  type_node *resolved = type_resolve_typedef(type);
  // Only a non-null pointer gets its class name in front. A null one goes straight on to the value
  // printer.
  if (type_code_of(resolved) == TYPE_CODE_PTR && value_to_address(value) != 0) {
    type_print_via_language(type_target_of(resolved), "", stream, -1);
  }
  if (type_code_of(resolved) == TYPE_CODE_PTR) {
    type_node *target = type_resolve_typedef(type_target_of(resolved));
    jorb_vma object = value_to_address(value);
    if (type_code_of(target) == TYPE_CODE_STRUCT && tag_ends_in_bracket(target) && object != 0) {
      print_array(target, object, stream, format, pretty);
      return 0;
    }
    // Text is shown only with no format or with 's'. Any other format, such as 'x', falls through
    // so that the reference itself is formatted.
    if (type_code_of(target) == TYPE_CODE_STRUCT && tag_is(target, "java.lang.String") &&
        (format == 0 || format == 's') && address != 0 && object != 0) {
      // Reading the fields creates temporary values. The three numbers needed are copied out
      // first, and then everything made since the mark is released.
      value_chain_mark_type mark = value_chain_mark();
      value_record *string = value_dereference(value);
      jorb_vma data = value_to_address(value_struct_elt(&string, nullptr, "data", nullptr, "structure"));
      std::int64_t offset = value_to_integer(value_struct_elt(&string, nullptr, "boffset", nullptr, "structure"));
      std::int64_t count = value_to_integer(value_struct_elt(&string, nullptr, "count", nullptr, "structure"));
      value_chain_free_to_mark(mark);
      // boffset is counted in bytes from the start of the data object, not in characters: data at
      // 0x1000 with a boffset of 16 puts the text at 0x1010.
      print_string_from_memory(data + jorb_vma(offset), int(count), 2, stream);
      return 0;
    }
  }
  return current_language->val_print(type, reinterpret_cast<const char *>(value_contents(value)), 0,
                                     address, stream, format, 1, 0, pretty);
}

// Prints one value from bytes already fetched. Pointers are never followed here, so objects that
// refer to each other cannot cause endless recursion; only structures stored in place are
// expanded.
int java_val_print(type_node *type, const char *bytes, int embedded_offset, jorb_vma address,
                   ui_file_object *stream, int format, int deref_ref, int recurse, int pretty) {
  type = type_resolve_typedef(type);
  // The offset applies to bytes only, since address already belongs to the value itself. The
  // default case passes bytes and offset on separately, so the offset is not added twice.
  const char *here = bytes + embedded_offset;
  switch (type_code_of(type)) {
    case TYPE_CODE_PTR: {
      // An explicit format other than 's' shows the raw pointer, so even null appears as a
      // formatted number rather than as "null".
      if (format != 0 && format != 's') {
        print_scalar_with_format(here, type, format, 0, stream);
        return 0;
      }
      jorb_vma pointer = unpack_address(type, here);
      if (pointer == 0) {
        stream_puts_paged("null", stream);
        return 0;
      }
      if (type_code_of(type_resolve_typedef(type_target_of(type))) == TYPE_CODE_FUNC) {
        print_address_maybe_demangled(pointer, stream, demangle_enabled);
        return 0;
      }
      // With 's', or with address printing switched off, a non-null pointer prints nothing at this
      // point.
      if (print_address_setting && format != 's') {
        stream_puts_paged("@", stream);
        print_integer_in_format(stream, 'x', 0, std::int64_t(pointer));
      }
      return 0;
    }
    case TYPE_CODE_STRUCT:
      java_print_value_fields(type, here, address, stream, format, recurse, pretty);
      return 0;
    case TYPE_CODE_INT:
    case TYPE_CODE_CHAR: {
      int f = format != 0 ? format : default_format_letter;
      if (f != 0) {
        // An explicit format comes first, then the default one. Only without both is the value
        // shown as a character or a plain integer.
        print_scalar_with_format(here, type, f, 0, stream);
      } else if (type_code_of(type) == TYPE_CODE_CHAR ||
                 (type->length == 2 && type_name_of(type) != nullptr &&
                  std::strcmp(type_name_of(type), "char") == 0)) {
        current_language->printchar(int(unpack_long(type, here)), stream);
      } else {
        print_integer_contents(type, here, stream);
      }
      return 0;
    }
    default:
      return c_val_print(type, bytes, embedded_offset, address, stream, format, deref_ref, recurse,
                         pretty);
  }
}

// Prints the base classes first, each in its own braces, and then the fields of the class itself.
// Each level of recurse adds two columns in pretty mode: at 0 the fields start in column 2 and the
// closing brace in column 0, at 1 they are in 4 and 2.
void java_print_value_fields(type_node *type, const char *bytes, jorb_vma address,
                             ui_file_object *stream, int format, int recurse, int pretty) {
  type = type_resolve_typedef(type);
  stream_puts_paged("{", stream);
  int bases = type_n_baseclasses(type);
  for (int i = 0; i < bases; i++) {
    type_node *base = type->core->fields[i].type;
    const char *name = base != nullptr ? type_tag_or_name(base) : nullptr;
    // Virtual bases are the ones the type printer lists under "implements". They are skipped here,
    // as is java.lang.Object.
    if (type_base_is_virtual(type, i) || (name != nullptr && std::strcmp(name, "java.lang.Object") == 0))
      continue;
    if (pretty) {
      stream_puts_paged("\n", stream);
      stream_put_spaces_paged(2 * (recurse + 1), stream);
    }
    stream_puts_paged("<", stream);
    stream_puts_paged(name != nullptr ? name : "", stream);
    stream_puts_paged("> = ", stream);
    // The base is given the same bytes and address as the derived object, which relies on its data
    // starting at offset 0 of the object.
    java_print_value_fields(base, bytes, address, stream, format, recurse + 1, pretty);
    stream_puts_paged(", ", stream);
  }
  int nfields = type->core->nfields;
  if (nfields == bases) {
    stream_puts_paged(_("<No data fields>"), stream);
  } else {
    // Tracks whether a field has been printed, not the index, because skipped static members would
    // otherwise leave a stray separator at the front.
    bool first = true;
    for (int i = bases; i < nfields; i++) {
      type_field_entry &f = type->core->fields[i];
      bool is_static = f.static_kind != FIELD_NOT_STATIC;
      // The static member named "class" is left out even when static members are being shown.
      if (is_static && (!print_static_members || (f.name != nullptr && std::strcmp(f.name, "class") == 0)))
        continue;
      if (!first) {
        stream_puts_paged(", ", stream);
      } else if (bases > 0 && pretty) {
        stream_puts_paged("\n", stream);
        stream_put_spaces_paged(2 + 2 * recurse, stream);
        stream_puts_paged("members of ", stream);
        stream_puts_paged(type_tag_or_name(type) != nullptr ? type_tag_or_name(type) : "", stream);
        stream_puts_paged(": ", stream);
      }
      first = false;
      if (pretty) {
        stream_puts_paged("\n", stream);
        stream_put_spaces_paged(2 + 2 * recurse, stream);
      } else {
        mark_wrap_point(spaces_string(2 + 2 * recurse));
      }
      const char *name = f.name != nullptr ? f.name : "";
      if (inspect_mode) {
        bool pointer = f.type != nullptr && type_code_of(type_resolve_typedef(f.type)) == TYPE_CODE_PTR;
        stream_puts_paged(pointer ? "\"( ptr \"" : "\"( nodef \"", stream);
        if (is_static)
          stream_puts_paged("static ", stream);
        print_symbol_name_paged(stream, name, &cxx_language_defn, 3);
        stream_puts_paged("\" \"", stream);
        print_symbol_name_paged(stream, name, &cxx_language_defn, 3);
        stream_puts_paged("\") \"", stream);
      } else {
        annotation_emit_field_begin(f.type);
        if (is_static)
          stream_puts_paged("static ", stream);
        print_symbol_name_paged(stream, name, &cxx_language_defn, 3);
        annotation_emit_field_name_end();
        stream_puts_paged(": ", stream);
        annotation_emit_field_value();
      }
      // This case comes first because an ignored field has no contents to read, whatever kind of
      // field it is.
      if (type_field_is_ignored(type, i)) {
        stream_puts_paged(_("<optimized out or zero length>"), stream);
      } else if (!is_static && f.bitsize != 0) {
        std::int64_t v = unpack_bitfield(type, bytes, i);
        value_record *field = value_from_integer(f.type, v);
        current_language->val_print(f.type, reinterpret_cast<const char *>(value_contents(field)), 0,
                                    0, stream, format, 0, recurse + 1, pretty);
      } else if (is_static) {
        // Static members are not part of the object's bytes and are looked up separately. Null
        // means that no value was found.
        value_record *v = value_of_static_member(type, i);
        if (v == nullptr) {
          stream_puts_paged(_("<optimized out>"), stream);
        } else {
          // A static structure is replaced by its address, and the pointer is then not followed.
          // Expanding it would never end for a class with a static member of its own type.
          if (type_code_of(type_resolve_typedef(v->type)) == TYPE_CODE_STRUCT)
            v = value_address_of(v);
          current_language->val_print(v->type, reinterpret_cast<const char *>(value_contents(v)), 0,
                                      value_lval_address(v), stream, format, 0, recurse + 1, pretty);
        }
      } else if (f.type == nullptr) {
        stream_puts_paged(_("<unknown type>"), stream);
      } else {
        // Offset and address move together: a bitpos of 96 gives offset 12 and address + 12. The
        // bytes pointer stays at the start of the record.
        current_language->val_print(f.type, bytes, int(f.loc.bitpos / 8),
                                    address + jorb_vma(f.loc.bitpos / 8), stream, format, 0,
                                    recurse + 1, pretty);
      }
      annotation_emit_field_end();
    }
    if (pretty) {
      stream_puts_paged("\n", stream);
      stream_put_spaces_paged(2 * recurse, stream);
    }
  }
  stream_puts_paged("}", stream);
}
