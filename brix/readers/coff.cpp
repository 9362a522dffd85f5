// The COFF symbol-file handler: the file's own COFF symbol table read into
// minimal symbols and full symbol tables (functions between ".bf" and
// ".ef", blocks between ".bb" and ".eb", line numbers, COFF types), then the
// stabs of ".stab" sections and DWARF 2; a PE image without symbols gives
// its exported names.
//
// The symbol table, the string table and the line numbers are read whole
// into memory, sized from the file; each entry is decoded by the library's
// COFF swap routines from those buffers, and every index taken from the
// file (auxiliary counts, tag indexes, end indexes, string offsets, line
// pointers) is checked against them before it is used.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "brix/catchers.h"
#include "brix/cleanups.h"
#include "brix/intl.h"
#include "brix/readers/readers.h"
#include "brix/reporting.h"
#include "brix/modules.h"
#include "jorb/coff/coff.h"
#include "jorb/coff/libcoff.h"

namespace {

// Turns the COFF symbol table of one object file into minimal symbols, full symbols, types, blocks
// and line entries. coffread_read fills the shared state cr through load_tables, then symtab_read
// walks the table with next_symbol, which moves the cursor cr.symnum; struct_members and
// enum_members move the same cursor while a type is being decoded. Functions are noted when their
// symbol is met and entered when ".bf" follows, with the context stack holding the open scopes
// until ".ef" and ".eb". Because cr is global, one file is read at a time, and names and buffers
// in it do not outlive the read.
enum : unsigned {
  T_VOID = 1, T_CHAR = 2, T_SHORT = 3, T_INT = 4, T_LONG = 5, T_FLOAT = 6, T_DOUBLE = 7,
  T_STRUCT = 8, T_UNION = 9, T_ENUM = 10, T_MOE = 11, T_UCHAR = 12, T_USHORT = 13, T_UINT = 14,
  T_ULONG = 15, T_LNGDBL = 16,
};
// Storage classes for Thumb symbols; the switches below handle them together with the plain
// external, static and label classes.
enum : int {
  C_THUMBEXT = 130, C_THUMBSTAT = 131, C_THUMBLABEL = 134, C_THUMBEXTFUNC = 150,
  C_THUMBSTATFUNC = 151,
};

// Hangs from objfile::reader_data. It is made with checked_calloc and released with checked_free,
// so no constructor or destructor runs and each member must be valid as zero bytes.
struct coff_objfile_info {
  // File positions, taken unsigned: they are 32-bit fields of the file.
  std::uint64_t min_lineno_offset;
  // One past the last byte of the line numbers, so the difference from the minimum is the size to
  // read.
  std::uint64_t max_lineno_offset;
  jorb_vma textaddr;
  // Sum of the sizes of all sections whose names begin with ".text"; the stabs reader gets it with
  // textaddr.
  jorb_size_type textsize;
  std::vector<asection *> *stab_sections;
  asection *stabstr_section;
  void *unused;
};

struct coff_symbol_record {
  // May point into cr.name_buffer, which the next name read overwrites; copy it before calling
  // next_symbol or decode_type if it is needed afterwards.
  const char *name;
  int symnum;
  int numaux;
  jorb_vma value;
  int sclass;
  int secnum;
  // Zero when the symbol carries no debugging type, which the callers test for.
  unsigned type;
};

struct reader_state {
  objfile *file;
  jorb *handle;
  std::vector<jorb_byte> symbols;
  int count;
  unsigned symesz, auxesz, linesz;
  std::vector<char> strings;
  std::vector<jorb_byte> lines;
  // File position of the first byte in lines; positions taken from the file are reduced by it
  // before use.
  std::uint64_t line_offset;
  // Types by the number of the symbol that defines them, so a reference and its definition meet in
  // one object whichever comes first.
  std::vector<type_node *> types;
  // Typedefs of pointers to types of length zero, hashed by name and linked through reader_word,
  // waiting for fill_opaque_types.
  symbol *opaque_chain[127];
  bool pe;
  // Layout of a type word, taken from the library for this target: the basic type in the low bits,
  // then one small field for each derivation, outermost first.
  unsigned btmask, btshft, tmask, tshift;
  int symnum;
  const char *last_source_file;
  jorb_vma file_start, file_size;
  std::string name_buffer;
};

reader_state cr;

// Amount by which the text section was moved when loaded. Without a table of offsets it is zero,
// but a missing text index is an internal error.
jorb_vma text_offset() {
  if (cr.file->sect_index_text < 0)
    report_internal_error(__FILE_NAME__, __LINE__, "sect_index_text not initialized");
  return cr.file->section_offsets != nullptr ? cr.file->section_offsets[cr.file->sect_index_text]
                                             : 0;
}

coff_objfile_info *coff_info(objfile *file) {
  return static_cast<coff_objfile_info *>(file->reader_data);
}

// Offsets count from the length word at the head of the table, which load_tables keeps in the
// buffer for this reason. The buffer ends in a zero byte, so a string found at any accepted offset
// ends inside it.
const char *string_at(std::uint64_t offset) {
  if (offset >= cr.strings.size())
    return "<bad string table offset>";
  return cr.strings.data() + offset;
}

const char *symbol_name(const internal_syment &s) {
  // Four zero bytes in front mean that the name is in the string table. Otherwise it lies in the
  // entry itself, without a final zero when it fills the field, so it is copied to get one.
  if (s._n._n_n._n_zeroes == 0)
    return string_at(std::uint64_t(s._n._n_n._n_offset));
  cr.name_buffer.assign(s._n._n_name, strnlen(s._n._n_name, SYMNMLEN));
  return cr.name_buffer.c_str();
}

const char *file_name(const internal_auxent &aux) {
  const char *name;
  std::string inline_name;
  if (aux.x_file.x_n.x_zeroes == 0) {
    name = string_at(std::uint64_t(aux.x_file.x_n.x_offset));
  } else {
    inline_name.assign(aux.x_file.x_fname, strnlen(aux.x_file.x_fname, FILNMLEN));
    cr.name_buffer = inline_name;
    name = cr.name_buffer.c_str();
  }
  // Directories are dropped: "src/a.c" gives "a.c". The result can point into cr.name_buffer, like
  // that of symbol_name.
  const char *slash = std::strrchr(name, '/');
  return slash != nullptr ? slash + 1 : name;
}

bool is_debug_type(unsigned type) { return (type & (cr.btmask | cr.tmask)) != 0; }
// Gives the outermost derivation. With four basic bits and a mask of 0x30, the type 0x24 gives 2,
// DT_FCN, and its basic type is 4: a function returning int.
unsigned derived(unsigned type) { return (type & cr.tmask) >> cr.btshft; }
bool is_function_type(unsigned type) { return derived(type) == DT_FCN; }

// Reads the symbol at the cursor and its first auxiliary entry.
void next_symbol(coff_symbol_record &cs, internal_syment &sym, internal_auxent &aux) {
  const jorb_coff_backend_data *back = coff_backend_info(cr.handle);
  cs.symnum = cr.symnum;
  back->_jorb_coff_swap_sym_in(cr.handle, cr.symbols.data() + std::size_t(cr.symnum) * cr.symesz,
                               &sym);
  int numaux = sym.n_numaux;
  // An auxiliary count that runs past the table is cut to it.
  if (numaux > cr.count - cr.symnum - 1)
    numaux = cr.count - cr.symnum - 1;
  // Cleared even when there is no auxiliary entry, so callers may read its fields and find zeros.
  std::memset(&aux, 0, sizeof aux);
  if (numaux > 0)
    back->_jorb_coff_swap_aux_in(cr.handle,
                                 cr.symbols.data() + std::size_t(cr.symnum + 1) * cr.symesz,
                                 sym.n_type, sym.n_sclass, 0, numaux, &aux);
  cs.numaux = numaux;
  cs.value = sym.n_value;
  cs.sclass = sym.n_sclass;
  cs.secnum = sym.n_scnum;
  cs.type = is_debug_type(sym.n_type) ? sym.n_type : 0;
  // Moves past all auxiliary entries, though just the first was decoded: symbol 10 with two of
  // them leaves the cursor at 12 + 1. After the cut above it cannot pass cr.count.
  cr.symnum += 1 + numaux;
  cs.name = symbol_name(sym);
  // Symbol values in a PE file count from the start of their section. Adding the section's address
  // makes them like those of other COFF files, but for these classes alone: for a structure
  // member, say, the value is an offset and must stay as it is.
  if (cr.pe && cs.secnum > 0) {
    switch (cs.sclass) {
      case C_EXT: case C_STAT: case C_LABEL: case C_BLOCK: case C_FCN: case C_LINE:
      case C_ALIAS: case C_THUMBEXT: case C_THUMBSTAT: case C_THUMBLABEL: case C_THUMBEXTFUNC:
      case C_THUMBSTATFUNC: case C_EFCN:
        for (asection *s = cr.handle->sections; s != nullptr; s = s->next)
          if (s->target_index == cs.secnum) {
            cs.value += s->vma;
            break;
          }
        break;
      default:
        break;
    }
  }
}

int section_index(int secnum, asection **found) {
  *found = nullptr;
  for (asection *s = cr.handle->sections; s != nullptr; s = s->next)
    if (s->target_index == secnum) {
      *found = s;
      break;
    }
  // Code, and any number that matches no section, absolute symbols included, counts as text; other
  // loaded sections count as data, and the rest keep their own index.
  if (*found == nullptr || ((*found)->flags & SEC_CODE) != 0)
    return cr.file->sect_index_text;
  if (((*found)->flags & SEC_LOAD) != 0)
    return cr.file->sect_index_data;
  return (*found)->index;
}

type_node **type_slot(int index) {
  if (index < 0 || index >= cr.count)
    return nullptr;
  if (std::size_t(index) >= cr.types.size()) {
    // Grows to twice the larger of the present size and the index, and to no less than 160: index
    // 1000 in a table of 160 gives 2000. Growing moves the elements, so a slot pointer is good
    // until the next call.
    std::size_t size = std::max(cr.types.size() * 2, std::size_t(index) * 2);
    cr.types.resize(std::max<std::size_t>(size, 160), nullptr);
  }
  return &cr.types[std::size_t(index)];
}

type_node *alloc_type(int index) {
  type_node **slot = type_slot(index);
  // A number outside the symbol table still gets a type, but one that is not recorded, so two such
  // calls return different types.
  if (slot == nullptr)
    return type_allocate(cr.file);
  if (*slot == nullptr)
    *slot = type_allocate(cr.file);
  return *slot;
}

type_node *fundamental(int id) {
  // Falls back to int when there is no fundamental type for the number, so callers need no null
  // test.
  type_node *t = type_fundamental(cr.file, id);
  return t != nullptr ? t : builtin_type_int;
}

// Declared ahead because struct_members calls it for its members, and it calls struct_members in
// turn.
type_node *decode_type(const coff_symbol_record &cs, unsigned type, internal_auxent *aux);

void record_msymbol(const char *name, jorb_vma address, int type, int section, asection *sec) {
  if (name[0] == '@')
    return;
  msymbol_record_full(name, address, type, nullptr, section, sec, cr.file);
}

type_node *struct_members(int index, unsigned length, int end) {
  // The type takes its slot before the members are read, so a member that points back to the
  // structure finds this same object by its tag index.
  type_node *type = alloc_type(index);
  type->core->code = TYPE_CODE_STRUCT;
  type->length = length;
  type->core->type_specific = &cxx_struct_default;
  std::vector<type_field_entry> fields;
  int lead = symbol_leading_char(cr.handle);
  // Stops at the C_EOS entry, which is consumed, at END, or at the end of the table, whichever
  // comes first. The caller's walk then goes on behind the members.
  while (cr.symnum < end && cr.symnum < cr.count) {
    coff_symbol_record ms;
    internal_syment sym;
    internal_auxent aux;
    next_symbol(ms, sym, aux);
    if (ms.sclass == C_EOS)
      break;
    if (ms.sclass != C_MOS && ms.sclass != C_MOU && ms.sclass != C_FIELD)
      continue;
    const char *name = ms.name;
    if (lead != 0 && name[0] == lead)
      ++name;
    type_field_entry f{};
    // The name is saved before the type is decoded, because a nested definition reads further
    // symbols and overwrites the buffer the name may be in.
    f.name = obstack_save_string(name, int(std::strlen(name)), &cr.file->symbol_obstack);
    f.type = decode_type(ms, ms.type, &aux);
    if (ms.sclass == C_FIELD) {
      // For a bit field the value is already a position in bits and the size comes from the
      // auxiliary entry. For other members it is in bytes: offset 12 becomes bit 96.
      f.loc.bitpos = ms.value;
      f.bitsize = aux.x_sym.x_misc.x_lnsz.x_size & 0x1fffffff;
    } else {
      f.loc.bitpos = std::int64_t(ms.value) * 8;
    }
    fields.push_back(f);
  }
  type->core->nfields = short(fields.size());
  // One entry more than needed is allocated, so that an empty structure does not ask for zero
  // bytes.
  type->core->fields = static_cast<type_field_entry *>(
      type_owner_alloc(cr.file, sizeof(type_field_entry) * (fields.size() + 1)));
  if (!fields.empty())
    std::memcpy(type->core->fields, fields.data(), sizeof(type_field_entry) * fields.size());
  return type;
}

type_node *enum_members(int index, int length, int end) {
  type_node *type = alloc_type(index);
  std::vector<symbol *> constants;
  bool negative = false;
  while (cr.symnum < end && cr.symnum < cr.count) {
    coff_symbol_record ms;
    internal_syment sym;
    internal_auxent aux;
    next_symbol(ms, sym, aux);
    if (ms.sclass == C_EOS)
      break;
    if (ms.sclass != C_MOE)
      continue;
    auto *s = static_cast<symbol *>(libtesk::obstack_alloc(&cr.file->symbol_obstack, sizeof(symbol)));
    std::memset(s, 0, sizeof *s);
    s->ginfo.name = obstack_save_string(ms.name, int(std::strlen(ms.name)), &cr.file->symbol_obstack);
    s->ginfo.section = -1;
    s->addr_class = LOC_CONST;
    s->domain = DOMAIN_VAR;
    // The value is read as a signed 32-bit number, so 0xffffffff becomes -1 and clears the way for
    // a signed type.
    s->ginfo.value.ivalue = std::int32_t(std::uint32_t(ms.value));
    if (s->ginfo.value.ivalue < 0)
      negative = true;
    // Constants are symbols of their own: local to the function being read, or static to the file
    // when no context is open. Their type is filled in below, once the enumeration is complete.
    pending_list_add_symbol(s, context_stack_depth > 0 ? &scope_local_symbols : &unit_static_symbols);
    constants.push_back(s);
  }
  // Without a size in the auxiliary entry the enumeration is as wide as the architecture's int.
  type->length = length > 0 ? unsigned(length) : unsigned(brixarch_int_bit(current_brixarch) / 8);
  type->core->code = TYPE_CODE_ENUM;
  type->core->nfields = short(constants.size());
  type->core->fields = static_cast<type_field_entry *>(
      type_owner_alloc(cr.file, sizeof(type_field_entry) * (constants.size() + 1)));
  for (std::size_t i = 0; i < constants.size(); ++i) {
    type->core->fields[i].name = constants[i]->ginfo.name;
    type->core->fields[i].loc.bitpos = constants[i]->ginfo.value.ivalue;
    constants[i]->type = type;
  }
  if (!negative)
    type->core->flags |= TYPE_FLAG_UNSIGNED;
  return type;
}

type_node *decode_type(const coff_symbol_record &cs, unsigned type, internal_auxent *aux) {
  if (derived(type) != DT_NON) {
    // Takes the outermost derivation away and moves the next one into its place, keeping the basic
    // bits. With four basic bits and a shift of two, 0x94, a pointer to a function returning int,
    // becomes 0x24, the function.
    unsigned inner = ((type & ~cr.btmask) >> cr.tshift & ~cr.btmask) | (type & cr.btmask);
    switch (derived(type)) {
      case DT_PTR:
        return type_pointer_to(decode_type(cs, inner, aux));
      case DT_FCN:
        return type_function_returning(decode_type(cs, inner, aux));
      case DT_ARY: {
        // Without a tag index the entry describes the array alone. Clearing the count, in the
        // caller's record too, keeps the steps below from taking it for the definition of the
        // element type.
        if (aux->x_sym.x_tagndx.l == 0)
          const_cast<coff_symbol_record &>(cs).numaux = 0;
        // The first dimension is used up here and the others move down for the inner array: for
        // [2][3] this level takes 2 and the next finds 3. AUX is changed by this, so the same
        // entry cannot be decoded twice.
        int n = aux->x_sym.x_fcnary.x_ary.x_dimen[0];
        for (int i = 0; i < 3; ++i)
          aux->x_sym.x_fcnary.x_ary.x_dimen[i] = aux->x_sym.x_fcnary.x_ary.x_dimen[i + 1];
        aux->x_sym.x_fcnary.x_ary.x_dimen[3] = 0;
        type_node *element = decode_type(cs, inner, aux);
        return type_make_array(nullptr, element,
                               type_make_range(nullptr, fundamental(8), 0, std::int64_t(n) - 1));
      }
      default:
        break;
    }
  }
  // A symbol that is not itself a tag refers to a type by the tag's symbol number, which may lie
  // ahead. A number outside the table is reported, and decoding goes on with the basic type.
  if (cs.numaux > 0 && aux->x_sym.x_tagndx.l != 0) {
    if (!coff_istag(cs.sclass) && aux->x_sym.x_tagndx.l > 0 && aux->x_sym.x_tagndx.l < cr.count)
      return alloc_type(aux->x_sym.x_tagndx.l);
    report_complaint(symbol_read_complaints, "Symbol table entry for %s has bad tagndx value",
                     cs.name);
  }
  unsigned basic = type & cr.btmask;
  // The fundamental type of each simple basic type (-1: not simple); a
  // long bit field wider than a long is a long long.
  static const int fundamental_of[] = {0, 0, 2, 5, 8, 11, 17, 18, -1, -1, -1, -1, 4, 7, 10, 13, 19};
  if ((basic == T_LONG || basic == T_ULONG) && cs.sclass == C_FIELD &&
      int(aux->x_sym.x_misc.x_lnsz.x_size) > brixarch_long_bit(current_brixarch))
    return fundamental(basic == T_LONG ? 14 : 16);
  if (basic < sizeof fundamental_of / sizeof fundamental_of[0] && fundamental_of[basic] >= 0)
    return fundamental(fundamental_of[basic]);
  switch (basic) {
    case T_STRUCT:
    case T_UNION:
    case T_ENUM: {
      // One auxiliary entry marks a definition whose members follow. The end index is the symbol
      // after them; if it does not lie ahead and within the table, the table's end is used and
      // C_EOS stops the reading.
      if (cs.numaux == 1) {
        int end = aux->x_sym.x_fcnary.x_fcn.x_endndx.l;
        if (end <= cs.symnum || end > cr.count)
          end = cr.count;
        if (basic == T_ENUM)
          return enum_members(cs.symnum, aux->x_sym.x_misc.x_lnsz.x_size, end);
        type_node *t = struct_members(cs.symnum, aux->x_sym.x_misc.x_lnsz.x_size, end);
        // struct_members marks the type as a structure, so a union has to be corrected after the
        // call.
        if (basic == T_UNION)
          t->core->code = TYPE_CODE_UNION;
        return t;
      }
      // No members are given, so the type stays incomplete, with just its code set, in the slot of
      // this symbol.
      type_node *t = alloc_type(cs.symnum);
      t->core->code = basic == T_STRUCT ? TYPE_CODE_STRUCT
                      : basic == T_UNION ? TYPE_CODE_UNION
                                         : TYPE_CODE_ENUM;
      if (basic != T_ENUM)
        t->core->type_specific = &cxx_struct_default;
      return t;
    }
    default:
      report_complaint(symbol_read_complaints, "Unexpected type for symbol %s", cs.name);
      return fundamental(0);
  }
}

// Builds a symbol on the file's obstack and adds it to the pending list its storage class calls
// for. The symbol is returned even when it fits no list, and the caller may still correct its
// address and section.
symbol *full_symbol(const coff_symbol_record &cs, internal_auxent *aux) {
  objfile *file = cr.file;
  auto *sym = static_cast<symbol *>(libtesk::obstack_alloc(&file->symbol_obstack, sizeof(symbol)));
  std::memset(sym, 0, sizeof *sym);
  file->stat_full_syms++;
  const char *name = cs.name;
  int lead = symbol_leading_char(cr.handle);
  if (lead != 0 && name[0] == lead)
    ++name;
  sym->ginfo.language = language_auto;
  symbol_store_names(&sym->ginfo, name, int(std::strlen(name)), file);
  sym->ginfo.value.address = cs.value;
  sym->domain = DOMAIN_VAR;
  asection *sec;
  sym->ginfo.section = short(section_index(cs.secnum, &sec));
  // A function is entered with the address of its text; its block is attached later, when ".ef"
  // closes the context.
  if (is_function_type(cs.type)) {
    sym->ginfo.value.address += text_offset();
    sym->type = decode_type(cs, cs.type, aux);
    sym->addr_class = LOC_BLOCK;
    if (cs.sclass == C_STAT || cs.sclass == C_THUMBSTAT || cs.sclass == C_THUMBSTATFUNC)
      pending_list_add_symbol(sym, &unit_static_symbols);
    else if (cs.sclass == C_EXT || cs.sclass == C_THUMBEXT || cs.sclass == C_THUMBEXTFUNC)
      pending_list_add_symbol(sym, &unit_global_symbols);
    return sym;
  }
  sym->type = decode_type(cs, cs.type, aux);
  switch (cs.sclass) {
    case C_AUTO:
      sym->addr_class = LOC_LOCAL;
      // Stack offsets are signed 32-bit numbers: 0xfffffff8 becomes -8. This overwrites the
      // address stored above, which shares the value's storage.
      sym->ginfo.value.ivalue = std::int32_t(std::uint32_t(cs.value));
      pending_list_add_symbol(sym, &scope_local_symbols);
      break;
    case C_EXT: case C_THUMBEXT: case C_THUMBEXTFUNC:
      sym->addr_class = LOC_STATIC;
      sym->ginfo.value.address += text_offset();
      pending_list_add_symbol(sym, &unit_global_symbols);
      break;
    case C_STAT: case C_THUMBSTAT: case C_THUMBSTATFUNC:
      sym->addr_class = LOC_STATIC;
      sym->ginfo.value.address += text_offset();
      // A static variable met inside a function is visible in its block, not in the whole file.
      pending_list_add_symbol(sym, context_stack_depth > 0 ? &scope_local_symbols
                                                           : &unit_static_symbols);
      break;
    case C_REG:
      sym->addr_class = LOC_REGISTER;
      // The file uses its own register numbering, so the architecture translates it into the
      // debugger's.
      sym->ginfo.value.ivalue = brixarch_sdb_reg_to_regnum(current_brixarch, int(cs.value));
      pending_list_add_symbol(sym, &scope_local_symbols);
      break;
    case C_ARG:
      sym->addr_class = LOC_ARG;
      sym->ginfo.value.ivalue = std::int32_t(std::uint32_t(cs.value));
      pending_list_add_symbol(sym, &scope_local_symbols);
      break;
    case C_REGPARM:
      sym->addr_class = LOC_REGPARM;
      sym->ginfo.value.ivalue = brixarch_sdb_reg_to_regnum(current_brixarch, int(cs.value));
      pending_list_add_symbol(sym, &scope_local_symbols);
      break;
    case C_TPDEF: {
      sym->addr_class = LOC_TYPEDEF;
      type_node *t = sym->type;
      int code = type_code_of(t);
      // A type without a name takes that of the typedef. Pointers and functions are left out,
      // since the name belongs to the typedef symbol and not to every such derived type.
      if (t->core->name == nullptr && code != TYPE_CODE_PTR && code != TYPE_CODE_FUNC)
        t->core->name = sym->ginfo.name;
      // The type pointed to has no size yet, so the typedef is chained until another file's
      // definition under the same name can complete it.
      if (code == TYPE_CODE_PTR && type_target_of(t)->length == 0 &&
          type_code_of(type_target_of(t)) != TYPE_CODE_UNDEF) {
        int hash = buildsym_name_hash(sym->ginfo.name);
        sym->reader_word = cr.opaque_chain[hash];
        cr.opaque_chain[hash] = sym;
      }
      pending_list_add_symbol(sym, &unit_static_symbols);
      break;
    }
    case C_STRTAG: case C_UNTAG: case C_ENTAG: {
      sym->addr_class = LOC_TYPEDEF;
      sym->domain = DOMAIN_STRUCT;
      type_node *t = sym->type;
      // Names that begin with "~" or "." are kept for the symbol but not shown as the tag of the
      // type.
      if (t->core->tagname == nullptr && sym->ginfo.name[0] != '~' && sym->ginfo.name[0] != '.')
        t->core->tagname = sym->ginfo.name;
      pending_list_add_symbol(sym, &unit_static_symbols);
      break;
    }
    default:
      break;
  }
  return sym;
}

void note_file_range(const char *name, jorb_vma start, jorb_vma size) {
  cr.last_source_file = name;
  cr.file_start = start;
  cr.file_size = size;
  objfile *file = cr.file;
  // When the program's entry address lies in this range, the file is recorded as the one that
  // holds the entry point. The end is exclusive, so an empty range never matches.
  if (file->entry_address >= start && file->entry_address < start + size) {
    file->entry_file_start = start;
    file->entry_file_end = start + size;
  }
}

void begin_file(const char *name) {
  buildsym_begin_symtab(name, nullptr, 0);
  subfile_set_debug_format("COFF");
  cr.last_source_file = nullptr;
}

void finish_file() {
  // Nothing is open before the first begin_file, so closing is harmless then.
  if (unit_main_file == nullptr)
    return;
  symtab *table = buildsym_finish_symtab(cr.file_start + cr.file_size, cr.file,
                                         cr.file->sect_index_text);
  // An older table with the same file name is dropped, so the new one takes its place.
  if (table != nullptr)
    symtabs_discard_by_filename(table->filename);
  cr.last_source_file = nullptr;
}

void record_function_lines(std::uint64_t offset, int first_line, int last_line) {
  if (cr.lines.empty())
    return;
  if (offset < cr.line_offset) {
    report_complaint(symbol_read_complaints, "Line number pointer %ld lower than start of line numbers",
                     long(offset));
    return;
  }
  offset -= cr.line_offset;
  if (offset >= cr.lines.size())
    return;
  const jorb_coff_backend_data *back = coff_backend_info(cr.handle);
  // The first entry names the function instead of giving a line, so reading starts one entry
  // later.
  std::size_t at = std::size_t(offset) + cr.linesz;  // the function's own entry
  while (at + cr.linesz <= cr.lines.size()) {
    internal_lineno l;
    back->_jorb_coff_swap_lineno_in(cr.handle, cr.lines.data() + at, &l);
    // Line number zero opens the entries of the next function. The zeroed entry that load_tables
    // puts after the table stops the last function the same way.
    if (l.l_lnno == 0 || int(l.l_lnno) > last_line)
      break;
    if (active_subfile != nullptr)
      subfile_add_line(active_subfile, first_line - 1 + int(l.l_lnno),
                       l.l_addr.l_paddr + text_offset());
    at += cr.linesz;
  }
}

void fill_opaque_types(symtab *table) {
  block *statics = table->blockvector->blocks[STATIC_BLOCK];
  dict_iterator it;
  for (symbol *sym = dict_iterator_begin(statics->symbol_dict, &it); sym != nullptr;
       sym = dict_iterator_advance(&it)) {
    // Looks for typedefs of pointers to complete types; these supply the contents for the chained
    // ones.
    if (sym->domain != DOMAIN_VAR || sym->addr_class != LOC_TYPEDEF || sym->type == nullptr ||
        type_code_of(sym->type) != TYPE_CODE_PTR || type_target_of(sym->type)->length == 0)
      continue;
    type_node *real = type_target_of(sym->type);
    int hash = buildsym_name_hash(sym->ginfo.name);
    symbol **link = &cr.opaque_chain[hash];
    // LINK is the address of the pointer that leads to the entry, so a match can be taken out
    // without keeping its predecessor. An entry leaves the chain once it is completed.
    while (*link != nullptr) {
      symbol *o = *link;
      if (std::strcmp(o->ginfo.name, sym->ginfo.name) != 0 || o == sym) {
        link = reinterpret_cast<symbol **>(&o->reader_word);
        continue;
      }
      *link = static_cast<symbol *>(o->reader_word);
      type_node *target = type_target_of(o->type);
      // The target is filled in place, because other types already point to it; the list of fields
      // is shared with the complete type, not copied.
      target->length = real->length;
      target->core->nfields = real->core->nfields;
      target->core->fields = real->core->fields;
      target->core->name = real->core->name;
    }
  }
}

void symtab_read(objfile *file) {
  std::memset(cr.opaque_chain, 0, sizeof cr.opaque_chain);
  cr.types.assign(160, nullptr);
  cr.last_source_file = nullptr;
  cr.file_start = cr.file_size = 0;
  // A table with an empty name is opened first, so symbols that come before any C_FILE entry have
  // somewhere to go.
  begin_file("");
  // Number of the next C_FILE symbol, taken from the value of the last one. When the walk gets
  // there and finds another class, the remaining symbols belong to no source file and go to
  // "_globals_".
  int next_file = -1;
  bool in_function = false;
  bool source_open = false;
  coff_symbol_record function{};
  internal_auxent function_aux{};
  std::uint64_t function_line_pointer = 0;
  jorb_vma function_start = 0;
  int first_line = 0;
  jorb_vma bf_address = 0;
  int depth = 0;
  cr.symnum = 0;
  while (cr.symnum < cr.count) {
    if (quit_request_flag)
      raise_quit();
    coff_symbol_record cs;
    internal_syment sym;
    internal_auxent aux;
    next_symbol(cs, sym, aux);
    if (cs.symnum == next_file && cs.sclass != C_FILE) {
      finish_file();
      begin_file("_globals_");
      note_file_range("_globals_", 0, 0);
      source_open = true;
    }
    // A debugging symbol with the flag clear sets it again with an empty range, so that a
    // following ".text" symbol can supply the real one.
    if (!source_open && cs.type != 0 && cs.secnum == N_DEBUG) {
      note_file_range(unit_main_file != nullptr ? unit_main_file : "", 0, 0);
      source_open = true;
    }
    // Just the minimal symbol is made here. The rest is remembered until ".bf" shows that the
    // function has a body to describe.
    if (is_function_type(cs.type) && cs.sclass != C_TPDEF) {
      asection *sec;
      int index = section_index(cs.secnum, &sec);
      record_msymbol(cs.name, cs.value + text_offset(), msym_text, index, sec);
      function_line_pointer =
          cs.numaux > 0 ? std::uint32_t(aux.x_sym.x_fcnary.x_fcn.x_lnnoptr) : 0;
      function_start = cs.value;
      function = cs;
      cr.name_buffer = cs.name;
      // The name needs its own copy, since it has to last over the symbols read before ".bf" and
      // ".ef".
      function.name = obstack_save_string(cs.name, int(std::strlen(cs.name)), &file->symbol_obstack);
      function_aux = aux;
      continue;
    }
    switch (cs.sclass) {
      case C_EFCN: case C_EXTDEF: case C_ULABEL: case C_USTATIC: case C_LINE: case C_ALIAS:
      case C_HIDDEN:
        report_complaint(symbol_read_complaints, "Bad n_sclass for symbol %s", cs.name);
        break;
      case C_FILE: {
        next_file = int(cs.value);
        const char *name = cs.numaux > 0 ? file_name(aux) : "";
        // file_name can return a pointer into the shared name buffer, so the name is copied before
        // the previous file is finished.
        std::string kept = name;
        finish_file();
        begin_file(kept.c_str());
        source_open = true;
        break;
      }
      case C_LABEL:
        // Labels inside a function are ignored; outside one they are treated like static symbols.
        if (in_function)
          break;
        [[fallthrough]];
      case C_STAT: case C_THUMBLABEL: case C_THUMBSTAT: case C_THUMBSTATFUNC:
        if (cs.name[0] == '.') {
          // The first ".text" symbol after a C_FILE gives the address and length of that file's
          // code. Clearing the flag keeps later ones from changing it; other names that begin with
          // a dot are passed over.
          if (std::strcmp(cs.name, ".text") == 0 && source_open) {
            note_file_range(unit_main_file != nullptr ? unit_main_file : "",
                            cs.value + text_offset(), jorb_vma(aux.x_scn.x_scnlen.l));
            source_open = false;
          }
          break;
        }
        if (cs.type == 0) {
          static const char *const labels[] = {"LI%", "LF%", "LC%", "LP%", "LPB%", "LBB%", "LBE%", "LPBX%"};
          bool label = false;
          // The match is on the beginning of the name, so "LC%12" is dropped because of "LC%". It
          // applies to symbols without a type alone.
          for (const char *prefix : labels)
            if (std::strncmp(cs.name, prefix, std::strlen(prefix)) == 0)
              label = true;
          if (label)
            break;
        }
        [[fallthrough]];
      case C_EXT: case C_THUMBEXT: case C_THUMBEXTFUNC: {
        if (cs.name[0] == '@' && cs.type == 0)
          break;
        asection *sec = nullptr;
        jorb_vma address = cs.value;
        int index = -1;
        int mtype = msym_unknown;
        bool global = cs.sclass == C_EXT || cs.sclass == C_THUMBEXT || cs.sclass == C_THUMBEXTFUNC;
        // An undefined symbol with value zero is a mere reference. With another value it is a
        // common symbol, whose value is its size, so it is recorded without moving it by a section
        // offset.
        if (cs.secnum == N_UNDEF) {
          if (cs.value == 0)
            break;
          index = -2;
          mtype = cs.sclass == C_EXT || cs.sclass == C_THUMBEXT ? msym_bss : msym_file_bss;
        } else if (cs.secnum == N_ABS) {
          mtype = msym_abs;
          index = section_index(cs.secnum, &sec);
        } else {
          index = section_index(cs.secnum, &sec);
          if (global || (cr.pe && cs.sclass == C_STAT)) {
            if (index < 0)
              report_internal_error(__FILE_NAME__, __LINE__, "Section index is uninitialized");
            address += file->section_offsets != nullptr ? file->section_offsets[index] : 0;
          }
          if (sec != nullptr && (sec->flags & SEC_CODE) != 0) {
            mtype = global ? msym_text : msym_file_text;
            // Gives the architecture the chance to adjust a code address before it is recorded.
            address = brixarch_smash_text_address(current_brixarch, address);
          } else if (sec != nullptr && (sec->flags & (SEC_DATA | SEC_ALLOC)) != 0) {
            mtype = cs.sclass == C_EXT || cs.sclass == C_THUMBEXT ? msym_data : msym_file_data;
          }
        }
        if (cs.name[0] != '@') {
          msymbol *m = msymbol_record_full(cs.name, address, mtype, nullptr, index, sec, file);
          if (m != nullptr)
            brixarch_coff_make_msymbol_special(current_brixarch, cs.sclass, m);
        }
        if (cs.type != 0) {
          symbol *s = full_symbol(cs, &aux);
          // full_symbol moved the value by the text offset; the address worked out above for the
          // symbol's own section replaces it.
          s->ginfo.value.address = address;
          s->ginfo.section = short(index);
        }
        break;
      }
      case C_FCN:
        if (std::strcmp(cs.name, ".bf") == 0) {
          // A ".bf" that no function symbol precedes has nothing to enter.
          if (function.name == nullptr) {
            report_complaint(symbol_read_complaints, "`.bf' symbol %d follows no function symbol",
                             cs.symnum);
            break;
          }
          in_function = true;
          if (cs.numaux == 0)
            report_complaint(symbol_read_complaints, "`.bf' symbol %d has no aux entry", cs.symnum);
          // Source line on which the function's body starts; the relative numbers in the line
          // table are added to it.
          first_line = aux.x_sym.x_misc.x_lnsz.x_lnno;
          bf_address = cs.value;
          // Opens the function's scope at level 0 with the address from the function symbol, not
          // that of ".bf". Blocks inside count from 1.
          lexical_context *c = context_stack_push(0, function_start + text_offset());
          depth = 0;
          c->function = full_symbol(function, &function_aux);
        } else if (std::strcmp(cs.name, ".ef") == 0) {
          if (!in_function)
            report_error(_("Bad coff function information\n"));
          if (context_stack_depth <= 0) {
            report_complaint(symbol_read_complaints,
                             "`.ef' symbol without matching `.bf' symbol ignored starting at symnum %d",
                             cs.symnum);
            in_function = false;
            break;
          }
          lexical_context *c = pop_context();
          // After the function's own context is popped the stack must be empty. If it is not, a
          // ".bb" was left open, and the saved locals are released instead of being put into a
          // wrong block.
          if (context_stack_depth > 0) {
            report_complaint(symbol_read_complaints,
                             "Unmatched .ef symbol(s) ignored starting at symnum %d", cs.symnum);
            pending_list_release(&c->saved_locals);
            in_function = false;
            break;
          }
          // With no auxiliary entry there is no upper bound, and the line table ends at the next
          // zero entry.
          int last_line = 0x7fffffff;
          if (cs.numaux == 0)
            report_complaint(symbol_read_complaints, "`.ef' symbol %d has no aux entry", cs.symnum);
          else
            last_line = aux.x_sym.x_misc.x_lnsz.x_lnno;
          // A function that ends on its first line gets one entry, placed at the address of ".bf",
          // without a look at the line table.
          if (last_line == 1) {
            if (active_subfile != nullptr)
              subfile_add_line(active_subfile, first_line, bf_address + text_offset());
          } else {
            record_function_lines(function_line_pointer, first_line, last_line);
          }
          // The block ends at the function's start plus the size in its auxiliary entry, not at
          // the address of ".ef". The outer locals saved at ".bf" are put back afterwards.
          buildsym_close_block(c->function, &scope_local_symbols, c->blocks_mark, c->start_address,
                               function.value + jorb_vma(function_aux.x_sym.x_misc.x_fsize) +
                                   text_offset(),
                               file);
          scope_local_symbols = c->saved_locals;
          in_function = false;
        }
        break;
      case C_BLOCK:
        if (std::strcmp(cs.name, ".bb") == 0) {
          context_stack_push(++depth, cs.value + text_offset());
        } else if (std::strcmp(cs.name, ".eb") == 0) {
          if (context_stack_depth <= 0) {
            report_complaint(symbol_read_complaints,
                             "`.eb' symbol without matching `.bb' symbol ignored starting at symnum %d",
                             cs.symnum);
            break;
          }
          lexical_context *c = pop_context();
          // The level stored at ".bb" must be the current depth: two nested blocks have levels 1
          // and 2, and the first ".eb" must meet 2. The depth goes down even on a mismatch.
          if (depth-- != c->level) {
            report_complaint(symbol_read_complaints,
                             "Mismatched .eb symbol ignored starting at symnum %d", cs.symnum);
            pending_list_release(&c->saved_locals);
            break;
          }
          // A block without locals is not recorded, as it would add nothing to a lookup.
          if (scope_local_symbols != nullptr && context_stack_depth > 0)
            buildsym_close_block(nullptr, &scope_local_symbols, c->blocks_mark, c->start_address,
                                 cs.value + text_offset(), file);
          // Locals of a block outside any function have no block to go to.
          pending_list_release(&scope_local_symbols);
          scope_local_symbols = c->saved_locals;
        }
        break;
      default:
        // Locals, arguments, registers, typedefs and tags come here. The result is not needed,
        // since the symbol is already on its list.
        full_symbol(cs, &aux);
        break;
    }
  }
  if (cr.count == 0 && cr.pe)
    coffread_read_pe_exports(file);
  finish_file();
  // Runs after the last file is finished, so a definition can complete a type whichever file came
  // first.
  for (symtab *s = file->symtabs; s != nullptr; s = s->next)
    if (s->blockvector != nullptr)
      fill_opaque_types(s);
}

void load_tables(objfile *file) {
  jorb *h = file->handle;
  coff_tdata *coff = coff_data(h);
  // Entry sizes and type masks differ between COFF targets, so they are taken from the open file
  // and not from constants.
  cr.symesz = coff->local_symesz;
  cr.auxesz = coff->local_auxesz;
  cr.linesz = coff->local_linesz;
  cr.btmask = coff->local_n_btmask;
  cr.btshft = coff->local_n_btshft;
  cr.tmask = coff->local_n_tmask;
  cr.tshift = coff->local_n_tshift;
  long long file_size = jorb_get_size(h);
  std::uint64_t count = coff->raw_syment_count > 0 ? std::uint64_t(coff->raw_syment_count) : 0;
  std::uint64_t bytes = count * cr.symesz;
  file_ptr symtab_position = coff->sym_filepos;
  // The subtraction avoids an overflow in position plus size, and the first test keeps it from
  // going below zero. With 1000 bytes in the file and a table of 180 at 900, 900 exceeds 820 and
  // the table counts as empty. A negative file size means unknown and skips the test.
  if (file_size >= 0 && (bytes > std::uint64_t(file_size) ||
                         std::uint64_t(symtab_position) > std::uint64_t(file_size) - bytes))
    count = 0, bytes = 0;
  cr.count = int(count);
  // The extra entry keeps the buffer from being empty when there are no symbols.
  cr.symbols.assign(bytes + cr.symesz, 0);
  if (bytes > 0 && (jorb_seek(h, symtab_position, SEEK_SET) != 0 ||
                    jorb_bread(cr.symbols.data(), bytes, h) != bytes))
    raise_errno_error(file->name);

  // Line numbers of every section that has them.
  coff_objfile_info *info = coff_info(file);
  info->min_lineno_offset = 0;
  info->max_lineno_offset = 0;
  bool any = false;
  for (asection *s = h->sections; s != nullptr; s = s->next) {
    if (jorb_section_lineno_count(s) == 0)
      continue;
    // The cast keeps a position of 2 GiB or more from turning negative.
    std::uint64_t low = std::uint32_t(s->extras->line_filepos);
    std::uint64_t high = low + std::uint64_t(s->extras->lineno_count) * cr.linesz;
    // Finds the one range that covers the line numbers of all sections, so a single read gets
    // them. Ten entries of 6 bytes at 1000 end at 1060.
    if (!any || low < info->min_lineno_offset)
      info->min_lineno_offset = low;
    if (!any || high > info->max_lineno_offset)
      info->max_lineno_offset = high;
    any = true;
  }
  cr.lines.clear();
  cr.line_offset = info->min_lineno_offset;
  if (any && info->max_lineno_offset > info->min_lineno_offset) {
    std::uint64_t size = info->max_lineno_offset - info->min_lineno_offset;
    if ((file_size >= 0 && (size > std::uint64_t(file_size) ||
                            cr.line_offset > std::uint64_t(file_size) - size)))
      report_error(_("\"%s\": error reading line numbers\n"), file->name);
    cr.lines.assign(size + cr.linesz, 0);  // a zeroed sentinel entry after the table
    if (jorb_seek(h, file_ptr(cr.line_offset), SEEK_SET) != 0 ||
        jorb_bread(cr.lines.data(), size, h) != size)
      report_error(_("\"%s\": error reading line numbers\n"), file->name);
  }

  // The string table: its length word, then the strings.
  cr.strings.assign(1, '\0');
  if (symtab_position != 0 && count > 0) {
    // The string table follows the symbols directly. If its length word cannot be read, the file
    // is taken to have none.
    std::uint64_t at = std::uint64_t(symtab_position) + bytes;
    unsigned char length_field[4];
    if (jorb_seek(h, file_ptr(at), SEEK_SET) == 0 && jorb_bread(length_field, 4, h) == 4) {
      // The word is put together by hand in the file's byte order: little-endian bytes 10 01 00
      // 00, in hexadecimal, give 0x110, which is 272.
      std::uint64_t length = jorb_big_endian(h)
                                 ? (std::uint64_t(length_field[0]) << 24 | length_field[1] << 16 |
                                    length_field[2] << 8 | length_field[3])
                                 : (std::uint64_t(length_field[3]) << 24 | length_field[2] << 16 |
                                    length_field[1] << 8 | length_field[0]);
      // The length includes its own four bytes, so a smaller number cannot describe a table and is
      // ignored.
      if (length >= 4) {
        if (file_size >= 0 && (length > std::uint64_t(file_size) || at > std::uint64_t(file_size) - length))
          report_error(_("\"%s\": can't get string table"), file->name);
        cr.strings.assign(length + 1, '\0');
        // The length word goes back in front of the strings, so offsets from the file index the
        // buffer without correction.
        std::memcpy(cr.strings.data(), length_field, 4);
        if (length > 4 && jorb_bread(cr.strings.data() + 4, length - 4, h) != length - 4)
          report_error(_("\"%s\": can't get string table"), file->name);
        if (cr.strings[length - 1] != '\0' && length > 4)
          report_error(_("\"%s\": can't get string table"), file->name);
      }
    }
  }
}

void coffread_new_init(objfile *) {}

// Prepares the private data before any reading; coffread_finish releases both this block and the
// stabs data.
void coffread_init(objfile *file) {
  stabs_info_create(file);
  auto *info = static_cast<coff_objfile_info *>(checked_calloc(1, sizeof(coff_objfile_info)));
  file->reader_data = info;
  file->flags |= OBJFILE_REORDERED;
  objfile_set_entry_info(file);
}

void coffread_read(objfile *file, int mainline) {
  // The helpers reach the file through cr, so these two must be set before load_tables.
  cr.file = file;
  cr.handle = file->handle;
  const char *target = file->handle->xvec->name;
  cr.pe = std::strncmp(target, "pe", 2) == 0 || std::strncmp(target, "epoc-pe", 7) == 0;
  load_tables(file);
  msymbol_reader_begin();
  // Marks the cleanups that drop unfinished work. Installing comes before they run, as the minimal
  // symbols gathered so far would otherwise be discarded; an error on the way runs them too.
  cleanup_entry *mark = msymbol_discard_cleanup();
  buildsym_reset_state();
  push_cleanup(buildsym_free_pendings, nullptr);
  symtab_read(file);
  msymbol_install(file);
  run_cleanups_to(mark);

  coff_objfile_info *info = coff_info(file);
  std::vector<asection *> stabs;
  asection *stabstr = nullptr;
  info->textaddr = 0;
  info->textsize = 0;
  for (asection *s = file->handle->sections; s != nullptr; s = s->next) {
    const char *name = s->name;
    if (std::strcmp(name, ".text") == 0) {
      info->textaddr = s->vma;
      info->textsize += jorb_section_size(s);
    } else if (std::strncmp(name, ".text", 5) == 0) {
      info->textsize += jorb_section_size(s);
    } else if (std::strcmp(name, ".stabstr") == 0) {
      stabstr = s;
    } else if (std::strncmp(name, ".stab", 5) == 0 &&
               std::strspn(name + 5, "0123456789") == std::strlen(name + 5)) {
      stabs.push_back(s);
    }
  }
  if (!stabs.empty()) {
    if (stabstr == nullptr)
      report_error(_("The debugging information in `%s' is corrupted.\nThe file has a `.stabs' "
                     "section, but no `.stabstr' section."),
                   file->name);
    dbxread_build_psymtabs_coff(file, mainline, info->textaddr, info->textsize, stabs.data(),
                                int(stabs.size()), stabstr->filepos, jorb_section_size(stabstr));
  }
  // DWARF is read in addition to the stabs and not in place of them.
  if (dwarf2_info_present(file->handle))
    dwarf2_read_partial_symtabs(file, mainline);
  // Pointers into the string table end here, which is why names that must last were saved on the
  // obstack.
  cr.symbols.clear();
  cr.strings.clear();
  cr.lines.clear();
  cr.types.clear();
}

void coffread_finish(objfile *file) {
  // Releases what coffread_init made; the pointer is cleared so that a later use cannot reach
  // freed memory.
  checked_free(file->reader_data);
  file->reader_data = nullptr;
  stabs_release_objfile_info(file);
  stabs_clear_reference_cache();
}

// The functions are listed in the order of the handler's fields: first preparation, setup,
// reading, release. The object is static because the registry is given its address.
symfile_handler coff_handler = {
    jorb_target_coff_flavour, coffread_new_init, coffread_init, coffread_read, coffread_finish,
    symfile_default_offsets, nullptr,
};

}  // namespace

void coffread_register_handler() { symfile_register_handler(&coff_handler); }
