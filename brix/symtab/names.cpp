// Names of symbols: the linkage name and the demangled name, stored once per
// objfile and shared, demangling by language, and the old-style mangled
// names of C++ methods.
#include <cstdlib>
#include <cstring>
#include <string>

#include "brix/reporting.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"
#include "brix/values/values.h"
#include "libtesk/demangle.h"

namespace {

// Gives symbols their linkage and demangled names and rebuilds old-style method names from type
// information. symbol_store_names looks the linkage name up in a per-objfile hash table and
// demangles it just on the first meeting, so equal names share one block on the objfile's obstack.
// symbol_init_demangled_form instead demangles a name already set and saves the result on an
// obstack of the caller's choice. Both go through symbol_demangle_by_language, which may also
// settle the symbol's language, and the display functions consult that language before they use a
// demangled name.
constexpr char java_prefix[] = "##JAVA$$";
constexpr int java_prefix_length = sizeof java_prefix - 1;

bool language_demangles(int language) {
  return language == language_cxx || language == language_objc || language == language_java;
}

// Each entry is one block: the key with its NUL, then the demangled name
// with its NUL (empty when the name does not demangle).
hashval_t entry_hash(const void *entry) { return htab_hash_string(entry); }
// Comparison stops at the first NUL, so an entry is matched by its key and the demangled name
// behind it plays no part. That is why a plain key string can be compared with a whole entry.
int entry_eq(const void *entry, const void *key) {
  return std::strcmp(static_cast<const char *>(entry), static_cast<const char *>(key)) == 0;
}

// The hash table takes zeroed slots to be empty, hence calloc.
void *table_alloc(std::size_t count, std::size_t size) { return checked_calloc(count, size); }
void table_free(void *p) { checked_free(p); }

// A function template's demangled name begins with its return type
// ("int geo::biggest<int>(int const*, int)"), which no user writes when
// naming the function: the name is taken from after that type.  Names
// whose return type is not a plain run of words, and operators, stay.
void drop_template_return_type(char *name) {
  std::size_t length = std::strlen(name);
  // Searching back for the last ')' steps over a trailing qualifier such as " const".
  std::size_t close = length;
  while (close > 0 && name[close - 1] != ')')
    close--;
  if (close == 0)
    return;
  // The parameter list's opening parenthesis, then the last blank before it
  // outside any brackets.
  int depth = 0;
  std::size_t open = close - 1;
  for (;;) {
    char c = name[open];
    if (c == ')' || c == '>' || c == ']')
      depth++;
    else if (c == '(' || c == '<' || c == '[')
      depth--;
    if (depth == 0 || open == 0)
      break;
    open--;
  }
  // Without a '>' right before the parameter list this is no template function, and the name stays
  // whole.
  if (depth != 0 || open == 0 || name[open - 1] != '>')
    return;
  std::size_t blank = std::string::npos;
  depth = 0;
  // Blanks inside brackets do not count. In "int geo::biggest<int>(int const*, int)" open is 21
  // and blank is 3, so the name will start at "geo".
  for (std::size_t i = 0; i < open; i++) {
    char c = name[i];
    if (c == '(' || c == '<' || c == '[')
      depth++;
    else if (c == ')' || c == '>' || c == ']')
      depth--;
    else if (c == ' ' && depth == 0)
      blank = i;
  }
  // Operator names can contain brackets or blanks of their own, as in "operator<", which would
  // mislead the depth count.
  if (blank == std::string::npos || std::strstr(name, "operator") != nullptr)
    return;
  char first = name[blank + 1];
  // Leaves "int (anonymous namespace)::f<int>(int)" whole, for example, since '(' follows the
  // blank.
  if (!(first == '_' || first == ':' || (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z')))
    return;
  // Copies length - blank bytes, which includes the NUL. Shifting in place keeps the pointer valid
  // for the later std::free.
  std::memmove(name, name + blank + 1, length - blank);
}

}  // namespace

char *cxx_symbol_name_demangle(const char *mangled) {
  char *name = libtesk::cxxdem_demangle(mangled, libtesk::DEMANGLE_PARAMS | libtesk::DEMANGLE_ANSI);
  if (name != nullptr && std::strncmp(mangled, "_Z", 2) == 0)
    drop_template_return_type(name);
  return name;
}

void symbol_language_reset(general_symbol_info *info, int language) {
  info->language = language;
  info->demangled_name = nullptr;
}

// Returns a string that the caller must release with std::free, or null. A demangler that succeeds
// under language_auto sets the language; if none does, it stays language_auto, even if it came in
// as language_unknown. Java is tried only when the language already says so.
char *symbol_demangle_by_language(general_symbol_info *info, const char *mangled) {
  if (info->language == language_unknown)
    info->language = language_auto;
  if (info->language == language_objc || info->language == language_auto) {
    if (char *name = objc_demangle_name(mangled)) {
      info->language = language_objc;
      return name;
    }
  }
  if (info->language == language_cxx || info->language == language_auto) {
    if (char *name = cxx_symbol_name_demangle(mangled)) {
      info->language = language_cxx;
      return name;
    }
  }
  if (info->language == language_java) {
    if (char *name = libtesk::cxxdem_demangle(
            mangled, libtesk::DEMANGLE_PARAMS | libtesk::DEMANGLE_ANSI | libtesk::DEMANGLE_JAVA))
      return name;
  }
  return nullptr;
}

// The name need not end in a NUL, since length bounds it. The resulting pointers lead into the
// table's entry, so they live as long as the objfile's obstack and must not be freed singly.
void symbol_store_names(general_symbol_info *info, const char *linkage_name, int length,
                        objfile *file) {
  if (file->demangled_names == nullptr)
    file->demangled_names =
        htab_create_alloc(256, entry_hash, entry_eq, nullptr, table_alloc, table_free);

  // Java names get a prefixed key, so the same linkage name read as Java and as another language
  // has two entries with their own demangled forms.
  bool java = info->language == language_java;
  std::string key;
  if (java)
    key = java_prefix;
  key.append(linkage_name, std::size_t(length));

  void **slot = htab_find_slot(file->demangled_names, key.c_str(), INSERT);
  if (*slot == nullptr) {
    char *demangled = symbol_demangle_by_language(info, key.c_str() + (java ? java_prefix_length : 0));
    std::size_t demangled_length = demangled != nullptr ? std::strlen(demangled) : 0;
    // The two extra bytes are the NULs: "_Z3foov" with "foo()" takes 7 + 5 + 2 = 14 bytes.
    auto *entry = static_cast<char *>(libtesk::obstack_alloc(
        &file->symbol_obstack, key.size() + demangled_length + 2));
    std::memcpy(entry, key.c_str(), key.size() + 1);
    if (demangled != nullptr)
      std::memcpy(entry + key.size() + 1, demangled, demangled_length + 1);
    else
      entry[key.size() + 1] = '\0';
    std::free(demangled);
    *slot = entry;
  }
  auto *entry = static_cast<const char *>(*slot);
  std::size_t key_length = std::strlen(entry);
  // Skips the prefix: for the key "##JAVA$$foo" the name starts at offset 8.
  info->name = entry + (java ? java_prefix_length : 0);
  const char *second = entry + key_length + 1;
  info->demangled_name = *second != '\0' ? second : nullptr;
}

// Requires info->name to be set. If the language does not demangle, demangled_name is left as it
// was.
void symbol_init_demangled_form(general_symbol_info *info, libtesk::obstack *obstack) {
  char *demangled = symbol_demangle_by_language(info, info->name);
  if (language_demangles(info->language))
    info->demangled_name =
        demangled != nullptr
            ? obstack_save_string(demangled, int(std::strlen(demangled)), obstack)
            : nullptr;
  std::free(demangled);
}

const char *symbol_display_name(const general_symbol_info *info) {
  if (language_demangles(info->language) && info->demangled_name != nullptr)
    return info->demangled_name;
  return info->name;
}

// Unlike symbol_display_name, gives null instead of falling back to the linkage name.
const char *symbol_demangled_form(const general_symbol_info *info) {
  return language_demangles(info->language) ? info->demangled_name : nullptr;
}

// Joins method name, "__", qualifiers, class name length, class name and physname. A const method
// "bar" of "Foo" with physname "i" becomes "bar__C3Fooi". Both indexes must be valid for the
// type's method lists.
char *mangle_method_name(type_node *type, int method_index, int overload_index) {
  fn_fieldlist &list = type_cxx(type)->fn_fieldlists[method_index];
  fn_field &method = list.methods[overload_index];
  const char *field_name = list.name;
  const char *physname = method.physname;
  const char *class_name = type_name_of(type);

  std::string qualifiers;
  if (method.flags & METHOD_IS_CONST)
    qualifiers += "C";
  if (method.flags & METHOD_IS_VOLATILE)
    qualifiers += "V";

  // In these cases physname is already the whole linkage name and is returned without additions.
  bool is_full_physname = std::strncmp(physname, "_Z", 2) == 0 || is_operator_name(field_name) ||
                          is_destructor_name(physname) || std::strncmp(physname, "__dt", 4) == 0 ||
                          is_constructor_name(physname);
  if (is_full_physname)
    return pool_copy_string(nullptr, physname);

  // A constructor's own name is left out, so "Foo" with physname "i" gives "__3Fooi".
  bool constructor = class_name != nullptr && std::strcmp(field_name, class_name) == 0;
  // With no class name, or a physname starting with 't' or 'Q', the length and class name are
  // dropped, and physname follows the qualifiers directly.
  bool omit_class = class_name == nullptr || *class_name == '\0' || physname[0] == 't' ||
                    physname[0] == 'Q';
  std::string middle = "__" + qualifiers;
  if (!omit_class)
    middle += std::to_string(std::strlen(class_name));
  std::string result;
  if (!constructor)
    result += field_name;
  result += middle;
  if (!omit_class)
    result += class_name;
  result += physname;
  return pool_copy_string(nullptr, result.c_str());
}
