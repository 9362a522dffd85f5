// Symbol stabs: the descriptor letters and the address class, domain and
// list each gives, symbol references and their aliases, live ranges, common
// blocks, and the late binding of global variables to the addresses of
// their minimal symbols.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "brix/catchers.h"
#include "brix/readers/stabs.h"
#include "brix/reporting.h"
#include "brix/modules.h"

// Buckets of global symbols still waiting for an address, indexed by buildsym_name_hash and linked
// through ginfo.value.chain. G stabs and closed common blocks enter here, and
// stabs_bind_waiting_globals empties every bucket.
symbol *stabs_global_sym_chain[127];
// Nonzero makes stabs_symbol_from_text take the stab's desc field as a line number. It also goes
// to the architecture when that decides how structures are passed.
int stabs_compiler_kind;
// Decides where an 'r' stab goes: the current scope's locals when true, the unit's static symbols
// when false.
bool stabs_within_function;
// Set on every entry to stabs_symbol_from_text, so attach_alias can allocate from the right
// objfile without being handed it.
objfile *stabs_current_objfile;

namespace {

// One slot of the table indexed by the number after '#'. A zeroed slot means the number is
// undefined: its symbol reads as null and its value as 0.
struct reference_entry {
  const char *stabs;
  jorb_vma value;
  symbol *sym;
};

reference_entry *references;
// One past the highest number stored, while reference_allocated is the capacity. Lookups check
// against this count, and the slots below it that were never stored are zero.
int reference_count;
int reference_allocated;

// Doubles as the open flag: non-null between stabs_open_common_block and stabs_close_common_block.
const char *common_block_name;
// With common_block_index, marks how far the scope's symbols reached when the block opened.
// Whatever was added past that mark belongs to the block.
pending_list *common_block_list;
int common_block_index;

// Created at the first 'i' constant and then shared by every later one, whichever objfile is being
// read.
type_node *integer_constant_type;

// A stab value that is a frame offset or a plain number: the 32-bit field
// is signed.
std::int64_t frame_value(jorb_vma value) { return std::int32_t(std::uint32_t(value)); }

// The symbol lives on the objfile's obstack and is never freed singly. Everything starts zeroed,
// so aliases, type and reader_word are null, and section -1 says that no section is known yet.
symbol *new_symbol(objfile *file) {
  auto *sym = static_cast<symbol *>(libtesk::obstack_alloc(&file->symbol_obstack, sizeof(symbol)));
  std::memset(sym, 0, sizeof *sym);
  sym->ginfo.section = -1;
  file->stat_full_syms++;
  return sym;
}

int current_language_of_subfile() {
  return active_subfile != nullptr ? active_subfile->language : language_unknown;
}

// Turns a stab register number into the architecture's own. With 32 real and 8 pseudo registers, 0
// to 39 are accepted; anything else draws a complaint and becomes the stack pointer, so the symbol
// always holds a usable register number.
int stab_register(int stab_number, const char *name) {
  int regno = brixarch_stab_reg_to_regnum(current_brixarch, stab_number);
  int limit = brixarch_num_regs(current_brixarch) + brixarch_num_pseudo_regs(current_brixarch);
  if (regno < 0 || regno >= limit) {
    report_complaint(symbol_read_complaints, "register number %d too large (max %d) in symbol %s",
                     regno, limit, name);
    return brixarch_sp_regnum(current_brixarch);
  }
  return regno;
}

// The architecture must both have the hook and answer yes for this compiler and type. Typedefs are
// resolved first, so a typedef of a struct counts as a struct, while scalars never qualify.
bool structure_passed_by_address(type_node *type) {
  if (!brixarch_reg_struct_has_addr_p(current_brixarch))
    return false;
  if (!brixarch_reg_struct_has_addr(current_brixarch, stabs_compiler_kind, type))
    return false;
  int code = type_code_of(type_resolve_typedef(type));
  return code == TYPE_CODE_STRUCT || code == TYPE_CODE_UNION || code == TYPE_CODE_SET ||
         code == TYPE_CODE_BITSTRING;
}

// Pushes onto the front of the bucket. The link occupies ginfo.value, so a chained symbol can't
// carry its address there until stabs_bind_waiting_globals takes it off, and its name must be set
// beforehand because it picks the bucket.
void chain_global(symbol *sym) {
  int hash = buildsym_name_hash(sym->ginfo.name);
  sym->ginfo.value.chain = stabs_global_sym_chain[hash];
  stabs_global_sym_chain[hash] = sym;
}

// Parameter types after ';' (the prototype list of 'f', 'F' and 'P').
void read_prototype_list(const char **p, type_node *func, objfile *file) {
  if (**p != ';')
    return;
  // Counting every ';' left in the string gives an upper bound, since a parameter's own type text
  // may contain some. For ";1;2;0" there are 3 slots; types 1 and 2 fill two, and the closing 0
  // sets the varargs flag, leaving nfields at 2.
  int slots = 0;
  for (const char *q = *p; *q != '\0'; ++q)
    if (*q == ';')
      ++slots;
  auto *fields = static_cast<type_field_entry *>(
      type_owner_alloc(func->core->objfile, sizeof(type_field_entry) * std::size_t(slots + 1)));
  int count = 0;
  while (**p == ';' && count < slots) {
    ++*p;
    // Only a 0 that ends the string marks variable arguments; a 0 with more text after it is
    // parsed as a type.
    if ((*p)[0] == '0' && (*p)[1] == '\0') {
      func->core->flags |= TYPE_FLAG_VARARGS;
      ++*p;
      break;
    }
    type_node *param = stabs_parse_type(p, file);
    // A void parameter is recorded as int, so the field list never holds a void entry.
    if (type_code_of(param) == TYPE_CODE_VOID)
      param = builtin_type_int;
    fields[count].type = param;
    fields[count].artificial = 0;
    ++count;
  }
  func->core->fields = fields;
  func->core->nfields = short(count);
  func->core->flags |= TYPE_FLAG_PROTOTYPED;
}

// Handles a name such as "#5" with no '=': the symbol becomes another record of the one that
// defined reference 5. It shares that symbol's name pointer, and joins its alias list so that
// stabs_bind_waiting_globals can give it the same address and section.
bool attach_alias(symbol *sym, const char *string) {
  const char *p = string;
  int number = stabs_reference_number(&p);
  symbol *referenced = stabs_reference_symbol(number);
  if (referenced == nullptr) {
    report_complaint(symbol_read_complaints, "symbol for reference not found");
    return false;
  }
  auto *alias = static_cast<symbol_alias *>(
      libtesk::obstack_alloc(&stabs_current_objfile->type_obstack, sizeof(symbol_alias)));
  std::memset(alias, 0, sizeof *alias);
  alias->sym = sym;
  // Appending at the tail keeps aliases in the order their stabs were read.
  symbol_alias **tail = &referenced->aliases;
  while (*tail != nullptr)
    tail = &(*tail)->next;
  *tail = alias;
  sym->ginfo.name = referenced->ginfo.name;
  return true;
}

// "l(" #a "," #b ")": a live range between the values of two references.
bool parse_live_range(objfile *file, symbol *sym, const char **p) {
  // Parsing moves a private cursor, so *p is left where it was when a piece is missing. On success
  // *p stops on the ')' itself, which the caller checks for and steps over.
  const char *q = *p;
  // Each piece in order; the first one missing names itself.
  auto expect = [&q](char c, const char *complaint) {
    if (*q != c) {
      report_complaint(symbol_read_complaints, "%s", complaint);
      return false;
    }
    ++q;
    return true;
  };
  auto reference = [&q](jorb_vma &out, const char *complaint) {
    // A value of 0 counts as not found, because stabs_reference_value returns 0 for an undefined
    // number.
    out = stabs_reference_value(stabs_reference_number(&q));
    if (out == 0)
      report_complaint(symbol_read_complaints, "%s", complaint);
    return out != 0;
  };
  jorb_vma start, end;
  if (!expect('l', "live range string 1") || !expect('(', "live range string 2") ||
      !reference(start, "Live range symbol not found 1") || !expect(',', "live range string 3") ||
      !reference(end, "Live range symbol not found 2"))
    return false;
  if (*q != ')') {
    report_complaint(symbol_read_complaints, "live range string 4");
    return false;
  }
  *p = q;
  // An empty or reversed range is dropped with a complaint, but the text was well formed, so true
  // is returned and the symbol itself is kept.
  if (start >= end) {
    report_complaint(symbol_read_complaints, "end of live range follows start");
    return true;
  }
  auto *range = static_cast<symbol_range *>(
      libtesk::obstack_alloc(&file->type_obstack, sizeof(symbol_range)));
  range->start = start;
  range->end = end;
  range->next = nullptr;
  // A symbol keeps its own live ranges in an alias record of itself.
  symbol_alias **own = &sym->aliases;
  while (*own != nullptr && (*own)->sym != sym)
    own = &(*own)->next;
  // The record is made at the first range only; later ranges join its tail. Its sym field points
  // back at the symbol, which is how stabs_bind_waiting_globals tells it from a real alias.
  if (*own == nullptr) {
    *own = static_cast<symbol_alias *>(
        libtesk::obstack_alloc(&file->type_obstack, sizeof(symbol_alias)));
    std::memset(*own, 0, sizeof(symbol_alias));
    (*own)->sym = sym;
  }
  symbol_range **tail = &(*own)->ranges;
  while (*tail != nullptr)
    tail = &(*tail)->next;
  *tail = range;
  return true;
}

// Reads the part after 'c': "=i42" is an integer, "=r1.5" a floating value, "=e5,-2" the value -2
// of type 5. The class stays LOC_CONST except for 'r', whose value is kept as bytes.
void define_constant(symbol *sym, const char **p, objfile *file) {
  sym->addr_class = LOC_CONST;
  sym->domain = DOMAIN_VAR;
  if (**p != '=') {
    sym->type = stabs_bad_type(p, file);
    return;
  }
  ++*p;
  switch (**p) {
    case 'i': {
      ++*p;
      if (integer_constant_type == nullptr)
        integer_constant_type =
            type_create_basic(TYPE_CODE_INT, 4, 0, "integer constant", nullptr);
      sym->type = integer_constant_type;
      // The number is taken to be the last thing in the string, so the cursor moves to the
      // terminator.
      sym->ginfo.value.ivalue = std::atoi(*p);
      *p += std::strlen(*p);
      break;
    }
    case 'r': {
      ++*p;
      type_node *dbl = type_fundamental(file, 18);
      if (dbl == nullptr)
        dbl = builtin_type_double;
      double number = std::atof(*p);
      *p += std::strlen(*p);
      // The value is stored in the target's format, in as many bytes as the type has. At least one
      // byte is requested even for a type of length 0.
      auto *bytes = static_cast<unsigned char *>(
          libtesk::obstack_alloc(&file->symbol_obstack, dbl->length == 0 ? 1 : dbl->length));
      store_typed_floating(bytes, dbl, number);
      sym->type = dbl;
      sym->ginfo.value.bytes = bytes;
      sym->addr_class = LOC_CONST_BYTES;
      break;
    }
    case 'e': {
      ++*p;
      sym->type = stabs_parse_type(p, file);
      // Without the comma there is no value to read: the type becomes the error type and the value
      // stays at the zero from new_symbol.
      if (**p != ',') {
        sym->type = stabs_error_type();
        break;
      }
      ++*p;
      sym->ginfo.value.ivalue = std::atoi(*p);
      while (**p == '-' || std::isdigit(static_cast<unsigned char>(**p)))
        ++*p;
      break;
    }
    default:
      sym->type = stabs_bad_type(p, file);
      break;
  }
}

}  // namespace

// Finds the ':' that ends the name, or null if there is none. An Objective-C method name such as
// "-[Foo set:to:]:F1" has colons of its own, so the search starts after the ']'.
const char *stabs_symbol_name_end(const char *string) {
  if (string[0] != '-' && string[0] != '+')
    return std::strchr(string, ':');
  if (string[1] != '[' || std::strchr(string, ']') == nullptr)
    report_error("invalid symbol name \"%s\"", string);
  return std::strchr(std::strchr(string, ']'), ':');
}

// Reads "#12" as 12 and leaves *p after the digits; without a '#' it returns 0 and *p does not
// move.
int stabs_reference_number(const char **p) {
  if (**p != '#')
    return 0;
  ++*p;
  long number = 0;
  while (std::isdigit(static_cast<unsigned char>(**p))) {
    // Once the number reaches the bound, further digits are skipped without being added. This
    // stops the number growing, yet leaves it at or above the bound, so stabs_reference_add
    // ignores it.
    if (number < STABS_MAX_REFERENCE)
      number = number * 10 + (**p - '0');
    ++*p;
  }
  return int(number);
}

// For "#5=" returns 5 with *p past the '='. For a mere use of "#5" it returns -1, but *p has still
// moved past the digits, so pass a scratch pointer if the start is needed again.
int stabs_reference_defined(const char **p) {
  int number = stabs_reference_number(p);
  if (**p == '=') {
    ++*p;
    return number;
  }
  return -1;
}

void stabs_reference_add(int number, symbol *sym, const char *stabs, jorb_vma value) {
  // A number beyond the bound is no reference a compiler writes.
  if (number < 0 || number >= STABS_MAX_REFERENCE)
    return;
  if (number >= reference_allocated) {
    // Capacity grows in steps of 100: number 250 gives (2 + 1) * 100 = 300 slots.
    int size = (number / 100 + 1) * 100;
    references = static_cast<reference_entry *>(
        checked_realloc(references, sizeof(reference_entry) * std::size_t(size)));
    // checked_realloc leaves the new tail unset; zeroing it makes numbers that are skipped over
    // read as undefined.
    std::memset(references + reference_allocated, 0,
                sizeof(reference_entry) * std::size_t(size - reference_allocated));
    reference_allocated = size;
  }
  if (number >= reference_count)
    reference_count = number + 1;
  // Defining a number again replaces its earlier entry.
  references[number] = {stabs, value, sym};
}

symbol *stabs_reference_symbol(int number) {
  return number >= 0 && number < reference_count ? references[number].sym : nullptr;
}

jorb_vma stabs_reference_value(int number) {
  return number >= 0 && number < reference_count ? references[number].value : 0;
}

// The counts must go to zero together with the pointer: they are what keeps lookups off the freed
// table, and a zero capacity makes the next add allocate afresh.
void stabs_clear_reference_cache() {
  checked_free(references);
  references = nullptr;
  reference_count = reference_allocated = 0;
}

// Turns one stab string, "name:letter type", into a symbol and files it in the list its letter
// calls for. Null comes back for an empty string, one with no ending ':', a nameless type
// definition, an unresolved reference or a malformed live range.
symbol *stabs_symbol_from_text(jorb_vma value, const char *string, int desc, unsigned type,
                               objfile *file) {
  stabs_current_objfile = file;
  if (string == nullptr || *string == '\0')
    return nullptr;
  const char *colon = stabs_symbol_name_end(string);
  if (colon == nullptr)
    return nullptr;
  // A "::" belongs to a qualified name, not its end. In "A::b:S1" the first colon is followed by
  // another, so the search resumes after the pair and stops at the one before S.
  while (colon[1] == ':') {
    const char *next = std::strchr(colon + 2, ':');
    if (next == nullptr)
      return nullptr;
    colon = next;
  }
  bool nameless = colon == string || (string[0] == ' ' && colon == string + 1);
  const char *p = colon + 1;
  int descriptor = *p;
  // A descriptor that already looks like the start of a type, as in "x:1" or "x:(0,1)", means the
  // letter was left out; such a stab is handled as a local, 'l'.
  bool letterless = std::isdigit(static_cast<unsigned char>(descriptor)) || descriptor == '(' ||
                    descriptor == '-';
  // A nameless 't' or 'T' only defines a type. It is parsed for its effect on the type tables, and
  // no symbol is made.
  if (nameless && (descriptor == 't' || descriptor == 'T')) {
    ++p;
    if (descriptor == 'T' && *p == 't')
      ++p;
    stabs_parse_type(&p, file);
    return nullptr;
  }

  symbol *sym = new_symbol(file);
  // The mask drops the external bit and the high stab bits, leaving the section kind: N_FUN, 0x24,
  // becomes 4, which is N_TEXT. Other kinds keep section -1, as does a BSS stab in an objfile with
  // no BSS section.
  switch (type & 0x1e) {
    case N_TEXT:
      if (file->sect_index_text < 0)
        report_internal_error(__FILE_NAME__, __LINE__, "sect_index_text not initialized");
      sym->ginfo.section = short(file->sect_index_text);
      break;
    case N_DATA:
      if (file->sect_index_data < 0)
        report_internal_error(__FILE_NAME__, __LINE__, "sect_index_data not initialized");
      sym->ginfo.section = short(file->sect_index_data);
      break;
    case N_BSS:
      if (file->sect_index_bss >= 0)
        sym->ginfo.section = short(file->sect_index_bss);
      break;
    default:
      break;
  }
  sym->line = stabs_compiler_kind != 0 ? static_cast<unsigned short>(desc) : 0;

  // Compiler-made names carry a marker character. Two of them are replaced by readable names; the
  // others, unknown ones included, keep their text up to the colon.
  if (stabs_is_cxx_marker(string[0])) {
    const char *name = string;
    std::size_t length = std::size_t(colon - string);
    switch (string[1]) {
      case 't':
        name = "this";
        length = 4;
        break;
      case 'e':
        name = "eh_throw";
        length = 8;
        break;
      case 'v':
      case '_':
        break;
      default:
        report_complaint(symbol_read_complaints, "Unknown C++ symbol name `%s'", string);
        break;
    }
    sym->ginfo.language = current_language_of_subfile();
    sym->ginfo.name = obstack_save_string(name, int(length), &file->symbol_obstack);
  } else if (string[0] == '#') {
    // "#5=foo:..." defines reference 5 and names the symbol foo, the text between '=' and the
    // colon; if nothing lies there, the raw text is the name. "#5:..." uses an earlier reference
    // and takes its name from there.
    const char *q = string;
    int number = stabs_reference_defined(&q);
    if (number >= 0) {
      stabs_reference_add(number, sym, string, 0);
      const char *name = q < colon ? q : string;
      sym->ginfo.name = obstack_save_string(name, int(colon - name), &file->symbol_obstack);
    } else if (!attach_alias(sym, string)) {
      return nullptr;
    }
  } else {
    sym->ginfo.language = current_language_of_subfile();
    symbol_store_names(&sym->ginfo, string, int(colon - string), file);
  }

  // Without a letter, p already stands on the type and must not move; otherwise it steps over the
  // letter.
  if (letterless)
    descriptor = 'l';
  else
    ++p;

  pending_list **list = nullptr;
  // True when the symbol is already in a pending list, so that the common code after the switch
  // does not add it twice.
  bool merged = false;
  switch (descriptor) {
    case 'c':
      define_constant(sym, &p, file);
      pending_list_add_symbol(sym, &unit_static_symbols);
      return sym;
    case 'C':
      sym->addr_class = LOC_LABEL;
      sym->domain = DOMAIN_VAR;
      sym->ginfo.value.address = value;
      sym->type = stabs_parse_type(&p, file);
      list = &scope_local_symbols;
      break;
    case 'f':
    case 'F': {
      type_node *t = stabs_parse_type(&p, file);
      // The stab usually gives only the return type, which is wrapped into a function type here; a
      // type that is already a function is used as it is.
      if (type_code_of(t) != TYPE_CODE_FUNC)
        t = type_function_returning(t);
      t->core->flags |= TYPE_FLAG_PROTOTYPED;
      sym->type = t;
      sym->addr_class = LOC_BLOCK;
      sym->domain = DOMAIN_VAR;
      read_prototype_list(&p, t, file);
      list = descriptor == 'F' ? &unit_global_symbols : &unit_static_symbols;
      break;
    }
    case 'G':
      sym->type = stabs_parse_type(&p, file);
      sym->addr_class = LOC_STATIC;
      sym->domain = DOMAIN_VAR;
      // The address isn't taken from the stab: the symbol waits on the chain for its minimal
      // symbol. A '#' name isn't chained and takes the stab's value at once.
      if (string[0] != '#')
        chain_global(sym);
      else
        sym->ginfo.value.address = value;
      list = &unit_global_symbols;
      break;
    case 'l':
    case 's':
      sym->type = stabs_parse_type(&p, file);
      sym->addr_class = LOC_LOCAL;
      sym->domain = DOMAIN_VAR;
      // Offsets below the frame base arrive as large unsigned numbers: 0xfffffff8 becomes -8.
      sym->ginfo.value.ivalue = frame_value(value);
      list = &scope_local_symbols;
      break;
    case 'p':
      // "pF" gives the return type of a function parameter; the parameter itself is then a pointer
      // to that function.
      if (*p == 'F') {
        ++p;
        sym->type = type_pointer_to(type_function_returning(stabs_parse_type(&p, file)));
      } else {
        sym->type = stabs_parse_type(&p, file);
      }
      sym->addr_class = LOC_ARG;
      sym->domain = DOMAIN_VAR;
      sym->ginfo.value.ivalue = frame_value(value);
      list = &scope_local_symbols;
      break;
    case 'P':
      // On an N_FUN stab 'P' describes a function prototype, not a register parameter. The symbol
      // is returned but enters no list.
      if (type == N_FUN) {
        sym->type = stabs_parse_type(&p, file);
        read_prototype_list(&p, sym->type, file);
        return sym;
      }
      [[fallthrough]];
    case 'R':
      sym->type = stabs_parse_type(&p, file);
      sym->addr_class = LOC_REGPARM;
      sym->domain = DOMAIN_VAR;
      sym->ginfo.value.ivalue = stab_register(int(value), sym->ginfo.name);
      list = &scope_local_symbols;
      break;
    case 'r': {
      sym->type = stabs_parse_type(&p, file);
      sym->addr_class = LOC_REGISTER;
      sym->domain = DOMAIN_VAR;
      sym->ginfo.value.ivalue = stab_register(int(value), sym->ginfo.name);
      if (stabs_within_function) {
        list = &scope_local_symbols;
        pending_list *locals = scope_local_symbols;
        // A structure passed by address can be described twice, first as an argument and then as a
        // register of the same name. If the argument is the newest local, it is turned into a
        // register parameter in place and the new symbol is dropped, so the scope shows one
        // variable. The check after the switch then makes it LOC_REGPARM_ADDR.
        if (locals != nullptr && locals->symbol_count > 0 &&
            structure_passed_by_address(sym->type)) {
          symbol *previous = locals->items[locals->symbol_count - 1];
          if ((previous->addr_class == LOC_REF_ARG || previous->addr_class == LOC_ARG) &&
              std::strcmp(previous->ginfo.name, sym->ginfo.name) == 0) {
            previous->addr_class = LOC_REGPARM;
            previous->type = sym->type;
            previous->ginfo.value = sym->ginfo.value;
            sym = previous;
            merged = true;
          }
        }
      } else {
        list = &unit_static_symbols;
      }
      break;
    }
    case 'S':
      sym->type = stabs_parse_type(&p, file);
      sym->addr_class = LOC_STATIC;
      sym->domain = DOMAIN_VAR;
      sym->ginfo.value.address = value;
      list = &unit_static_symbols;
      break;
    case 't': {
      type_node *t = stabs_parse_type(&p, file);
      sym->type = t;
      sym->addr_class = LOC_TYPEDEF;
      sym->domain = DOMAIN_VAR;
      sym->ginfo.value.ivalue = frame_value(value);
      if (t->core->name != nullptr) {
        if ((type_code_of(t) == TYPE_CODE_STRUCT || type_code_of(t) == TYPE_CODE_UNION) &&
            type_n_baseclasses(t) > 0) {
          // The base classes are the first fields of the type; any that still lacks a name takes
          // that of its own type.
          for (int i = 0; i < type_n_baseclasses(t); ++i)
            if (t->core->fields[i].name == nullptr)
              t->core->fields[i].name = type_name_of(t->core->fields[i].type);
        }
      } else {
        int code = type_code_of(t);
        bool vtbl_pointer = std::strcmp(sym->ginfo.name, "__vtbl_ptr_type") == 0;
        // Pointer and function types do not take the typedef's name, except in Pascal.
        // __vtbl_ptr_type is exempt and is named like other types, while an error type is never
        // named.
        if ((code == TYPE_CODE_PTR && !vtbl_pointer) || code == TYPE_CODE_FUNC) {
          if (current_language_of_subfile() == language_pascal)
            t->core->name = sym->ginfo.name;
        } else if (code != TYPE_CODE_ERROR) {
          t->core->name = sym->ginfo.name;
        }
      }
      list = &unit_static_symbols;
      break;
    }
    case 'T': {
      // "Tt" declares a tag and a typedef at once, as C++ classes need: one symbol goes into the
      // struct domain and a copy into the variable domain, sharing a single type.
      bool also_typedef = *p == 't';
      if (also_typedef)
        ++p;
      type_node *t = stabs_parse_type(&p, file);
      sym->type = t;
      sym->addr_class = LOC_TYPEDEF;
      sym->domain = DOMAIN_STRUCT;
      sym->ginfo.value.ivalue = frame_value(value);
      // A tag already on the type wins, so a second stab for the same type does not rename it.
      if (t->core->tagname == nullptr && type_code_of(t) != TYPE_CODE_ERROR)
        t->core->tagname = sym->ginfo.name;
      pending_list_add_symbol(sym, &unit_static_symbols);
      stabs_note_struct_typedef(sym);
      if (also_typedef) {
        symbol *copy = new_symbol(file);
        *copy = *sym;
        copy->domain = DOMAIN_VAR;
        if (t->core->name == nullptr && type_code_of(t) != TYPE_CODE_ERROR)
          t->core->name = sym->ginfo.name;
        pending_list_add_symbol(copy, &unit_static_symbols);
      }
      merged = true;  // added already
      break;
    }
    case 'V':
      sym->type = stabs_parse_type(&p, file);
      sym->addr_class = LOC_STATIC;
      sym->domain = DOMAIN_VAR;
      sym->ginfo.value.address = value;
      // The storage is static but the name is visible only in its scope, hence the local list
      // rather than the unit's.
      list = &scope_local_symbols;
      break;
    case 'v':
      sym->type = stabs_parse_type(&p, file);
      sym->addr_class = LOC_REF_ARG;
      sym->domain = DOMAIN_VAR;
      sym->ginfo.value.ivalue = frame_value(value);
      list = &scope_local_symbols;
      break;
    case 'a':
      sym->type = stabs_parse_type(&p, file);
      sym->addr_class = LOC_REGPARM_ADDR;
      sym->domain = DOMAIN_VAR;
      sym->ginfo.value.ivalue = stab_register(int(value), sym->ginfo.name);
      list = &scope_local_symbols;
      break;
    case 'X':
      sym->type = stabs_parse_type(&p, file);
      sym->addr_class = LOC_LOCAL;
      sym->domain = DOMAIN_VAR;
      sym->ginfo.value.ivalue = frame_value(value);
      list = &scope_local_symbols;
      break;
    default:
      // An unknown letter still yields a symbol, a constant 0 of the error type, so the name can
      // be looked up.
      sym->type = stabs_error_type();
      sym->addr_class = LOC_CONST;
      sym->domain = DOMAIN_VAR;
      sym->ginfo.value.ivalue = 0;
      list = &unit_static_symbols;
      break;
  }
  if (!merged && list != nullptr)
    pending_list_add_symbol(sym, list);

  // Runs after the switch because it needs both the type and the class. The register or argument
  // slot holds the structure's address, not its contents, so the class changes to the form that is
  // dereferenced.
  if (sym->type != nullptr && structure_passed_by_address(sym->type)) {
    if (sym->addr_class == LOC_REGPARM)
      sym->addr_class = LOC_REGPARM_ADDR;
    else if (sym->addr_class == LOC_ARG)
      sym->addr_class = LOC_REF_ARG;
  }

  // Live ranges may follow, one per ';', as in ";l(#1,#2);l(#3,#4)". Any other text after a ';'
  // ends the loop and is ignored.
  while (*p == ';') {
    ++p;
    if (p[0] == 'l' && p[1] == '(') {
      if (!parse_live_range(file, sym, &p))
        return nullptr;
      if (*p != ')') {
        report_complaint(symbol_read_complaints, "live range format not recognized");
        return nullptr;
      }
      ++p;
      continue;
    }
    if (*p != ';')
      break;
  }
  return sym;
}

// Forgets the waiting symbols without freeing them; they belong to their objfile's obstack.
void stabs_reset_globals() {
  std::memset(stabs_global_sym_chain, 0, sizeof stabs_global_sym_chain);
}

void stabs_file_init() {}

// The header file array is allocated once and reused for later files, with its first entry reset
// to -1. Clearing the common block name keeps a block left open in one file from running into the
// next.
void stabs_start_file() {
  stabs_n_this_object_header_files = 1;
  if (stabs_this_object_header_files == nullptr) {
    stabs_n_allocated_this_object_header_files = 10;
    stabs_this_object_header_files = static_cast<int *>(checked_calloc(10, sizeof(int)));
  }
  stabs_this_object_header_files[0] = -1;
  stabs_types_end_file();
  common_block_name = nullptr;
}

void stabs_end_file() {
  stabs_types_end_file();
  stabs_previous_stab_code = 0;
}

void stabs_finish_globals(objfile *file) {
  // No reader of this system fills a list of pending global stabs.
  (void)file;
}

void stabs_open_common_block(const char *name, objfile *file) {
  if (common_block_name != nullptr)
    report_complaint(symbol_read_complaints,
                     "Invalid symbol data: common block within common block");
  // New symbols either extend the current link or go into links put in front of it, so remembering
  // the link and its fill count is enough to find them again. A null list means the scope was
  // still empty.
  common_block_list = scope_local_symbols;
  common_block_index = common_block_list != nullptr ? common_block_list->symbol_count : 0;
  common_block_name = obstack_save_string(name, int(std::strlen(name)), &file->symbol_obstack);
}

// Collects the block's members into a list of their own and puts one LOC_BLOCK symbol on the
// global chain to wait for the block's address. The members also stay in the scope's list.
void stabs_close_common_block(objfile *file) {
  if (common_block_name == nullptr) {
    report_complaint(symbol_read_complaints, "ECOMM symbol unmatched by BCOMM");
    return;
  }
  symbol *sym = new_symbol(file);
  sym->ginfo.name = common_block_name;
  sym->addr_class = LOC_BLOCK;
  pending_list *members = nullptr;
  // The symbols added since the block opened: the newer list links whole,
  // then the remembered link from the remembered index on.
  for (pending_list *list = scope_local_symbols; list != nullptr && list != common_block_list;
       list = list->next)
    for (int i = 0; i < list->symbol_count; ++i)
      pending_list_add_symbol(list->items[i], &members);
  if (common_block_list != nullptr)
    for (int i = common_block_index; i < common_block_list->symbol_count; ++i)
      pending_list_add_symbol(common_block_list->items[i], &members);
  // The member list goes into reader_word because chain_global uses ginfo.value for the link.
  sym->reader_word = members;
  chain_global(sym);
  common_block_name = nullptr;
}

namespace {

// The first minimal symbol of SOURCE's table named NAME that is not
// file-local, found through the objfile's name hash.
msymbol *first_global_msymbol(objfile *source, const char *name) {
  if (source == nullptr || source->msymbol_name_hash == nullptr || source->msymbol_hash_size == 0)
    return nullptr;
  msymbol *best = nullptr;
  for (msymbol *m = source->msymbol_name_hash[msym_hash_plain(name) % source->msymbol_hash_size];
       m != nullptr; m = m->name_chain) {
    if (m->type == msym_file_text || m->type == msym_file_data || m->type == msym_file_bss ||
        m->ginfo.name == nullptr || m->ginfo.name[0] != name[0] ||
        std::strcmp(m->ginfo.name + 1, name + 1) != 0)
      continue;
    // Hash chains need not follow table order, so the whole chain is walked and the lowest entry
    // kept.
    if (best == nullptr || m < best)
      best = m;
  }
  return best;
}

}  // namespace

// Each waiting symbol takes the first matching minimal symbol in table
// order, the main symbol file's before this objfile's: what a walk over
// every minimal symbol gives, found through the name hashes so that reading
// many tables in does not walk the whole table each time.
void stabs_bind_waiting_globals(objfile *file) {
  // Null when the file is itself the main one, which avoids searching the same table twice.
  objfile *main_file = main_objfile != nullptr && main_objfile != file ? main_objfile : nullptr;
  for (symbol *&head : stabs_global_sym_chain) {
    symbol **link = &head;
    while (*link != nullptr) {
      if (quit_request_flag)
        raise_quit();
      symbol *sym = *link;
      msymbol *msym = first_global_msymbol(main_file, sym->ginfo.name);
      if (msym == nullptr)
        msym = first_global_msymbol(file, sym->ginfo.name);
      if (msym == nullptr) {
        // No match: the symbol stays chained, and the loop moves on to the link inside it.
        link = &sym->ginfo.value.chain;
        continue;
      }
      *link = sym->ginfo.value.chain;
      jorb_vma address = msym->ginfo.value.address;
      if (sym->addr_class == LOC_BLOCK) {
        auto *members = static_cast<pending_list *>(sym->reader_word);
        // Until now each member's address held its offset in the block. With the block at 0x2000,
        // a member at offset 8 ends up at 0x2008. This must happen once only, which unlinking the
        // block and releasing the list ensure.
        for (pending_list *list = members; list != nullptr; list = list->next)
          for (int i = 0; i < list->symbol_count; ++i)
            list->items[i]->ginfo.value.address += address;
        pending_list_release(&members);
        sym->reader_word = nullptr;
      } else {
        sym->ginfo.value.address = address;
      }
      sym->ginfo.section = msym->ginfo.section;
      for (symbol_alias *alias = sym->aliases; alias != nullptr; alias = alias->next) {
        // The symbol's own live-range record is not another symbol, and its address is already
        // set.
        if (alias->sym == sym)
          continue;
        alias->sym->ginfo.value.address = address;
        alias->sym->ginfo.section = msym->ginfo.section;
      }
    }
  }
  // What is left found no minimal symbol. Variables become LOC_UNRESOLVED; a common block draws a
  // complaint and gives up its member list. All buckets end empty.
  for (symbol *&head : stabs_global_sym_chain) {
    for (symbol *sym = head; sym != nullptr;) {
      // The link must be read before the address is cleared, since both are kept in ginfo.value.
      symbol *next = sym->ginfo.value.chain;
      sym->ginfo.value.address = 0;
      if (sym->addr_class == LOC_STATIC) {
        sym->addr_class = LOC_UNRESOLVED;
      } else {
        report_complaint(symbol_read_complaints, "%s: common block `%s' from global_sym_chain unresolved",
                         file->name, sym->ginfo.name);
        auto *members = static_cast<pending_list *>(sym->reader_word);
        pending_list_release(&members);
        sym->reader_word = nullptr;
      }
      sym = next;
    }
    head = nullptr;
  }
}
