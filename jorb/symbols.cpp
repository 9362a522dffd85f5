// Symbols: the generic operations, the one-letter symbol classes, symbol
// information for listings, compact symbol reading and stab type names.
#include "jorb/libjorb.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The flags settle the matter first: a global, weak or section symbol is not local whatever its
// name. Only a named symbol that passes is handed to the target's own naming rule.
jorb_boolean jorb_is_local_label(jorb *ajorb, asymbol *sym) {
  if ((sym->flags & (SYM_GLOBAL | SYM_WEAK | SYM_SECTION_SYM)) != 0) return false;
  if (sym->name == nullptr) return false;
  return ajorb->xvec->_jorb_is_local_label_name(ajorb, sym->name);
}

jorb_boolean jorb_generic_is_local_label_name(jorb *ajorb, const char *name) {
  // Targets that put an underscore before symbols mark locals with L, the others with a dot. On
  // the latter any name starting with a dot counts, ".text" as well as ".L12". An empty name is
  // never local.
  char locals_prefix = ajorb->xvec->symbol_leading_char == '_' ? 'L' : '.';
  return name[0] == locals_prefix;
}

jorb_boolean jorb_set_symtab(jorb *ajorb, asymbol **location, unsigned int symcount) {
  if (ajorb->format != jorb_object || ajorb->direction == read_direction ||
      ajorb->direction == both_direction) {
    jorb_set_error(jorb_error_invalid_operation);
    return false;
  }
  // Only the pointer is stored, so the caller's array must stay alive and unchanged for as long as
  // the handle uses it.
  ajorb->outsymbols = location;
  ajorb->symcount = symcount;
  return true;
}

void jorb_print_symbol_vandf(jorb *ajorb, void *arg, asymbol *symbol) {
  auto *file = static_cast<std::FILE *>(arg);
  flagword type = symbol->flags;
  // A symbol's value is relative to its section: value 0x10 in a section at 0x400000 prints as
  // address 0x400010.
  if (symbol->section != nullptr)
    jorb_fprintf_vma(ajorb, file, symbol->value + symbol->section->vma);
  else
    jorb_fprintf_vma(ajorb, file, symbol->value);

  // Each letter has a fixed column, with a blank for an absent flag, so listings line up. There is
  // no terminator, which is why the letters are printed one at a time. An exclamation mark shows a
  // symbol flagged both local and global.
  char letters[7];
  letters[0] = (type & SYM_LOCAL) ? ((type & SYM_GLOBAL) ? '!' : 'l') : (type & SYM_GLOBAL) ? 'g' : ' ';
  letters[1] = (type & SYM_WEAK) ? 'w' : ' ';
  letters[2] = (type & SYM_CONSTRUCTOR) ? 'C' : ' ';
  letters[3] = (type & SYM_WARNING) ? 'W' : ' ';
  letters[4] = (type & SYM_INDIRECT) ? 'I' : ' ';
  // Where flags share a column the first match wins, so debugging hides dynamic here, and function
  // hides file and object below.
  letters[5] = (type & SYM_DEBUGGING) ? 'd' : (type & SYM_DYNAMIC) ? 'D' : ' ';
  letters[6] = (type & SYM_FUNCTION) ? 'F' : (type & SYM_FILE) ? 'f' : (type & SYM_OBJECT) ? 'O' : ' ';
  std::fprintf(file, " %c%c%c%c%c%c%c", letters[0], letters[1], letters[2], letters[3], letters[4],
               letters[5], letters[6]);
}

asymbol *_jorb_generic_make_empty_symbol(jorb *ajorb) {
  auto *sym = static_cast<asymbol *>(jorb_zalloc(ajorb, sizeof(asymbol)));
  // Only the owner is filled in; name, section, flags and value are left for the caller to set.
  if (sym != nullptr) sym->the_jorb = ajorb;
  return sym;
}

namespace {

struct section_to_type {
  const char *section;
  char type;
};

// Prefixes of section names and the class letters they give, in order.
constexpr section_to_type stt[] = {
    {".bss", 'b'},     {"code", 't'},    {".data", 'd'},  {"*DEBUG*", 'N'}, {".debug", 'N'},
    {".drectve", 'i'}, {".edata", 'e'},  {".fini", 't'},  {".idata", 'i'},  {".init", 't'},
    {".pdata", 'p'},   {".rdata", 'r'},  {".rodata", 'r'}, {".sbss", 's'},  {".scommon", 'c'},
    {".sdata", 'g'},   {".text", 't'},   {"vars", 'd'},   {"zerovars", 'b'},
};

// Matches by prefix, so ".text.hot" gives t and ".debug_info" gives N. The first matching entry
// wins, which matters if a new entry is a prefix of another. A question mark tells the caller to
// fall back on the section flags.
char coff_section_type(const char *s) {
  for (const section_to_type &t : stt)
    if (std::strncmp(s, t.section, std::strlen(t.section)) == 0) return t.type;
  return '?';
}

// The order of tests sets the priority: code beats data, and read-only beats small data. A section
// with neither flag and no contents counts as zero-filled storage before the debugging flag is
// looked at.
char decode_section_type(const asection *section) {
  if (section->flags & SEC_CODE) return 't';
  if (section->flags & SEC_DATA) {
    if (section->flags & SEC_READONLY) return 'r';
    if (section->flags & SEC_SMALL_DATA) return 'g';
    return 'd';
  }
  if ((section->flags & SEC_HAS_CONTENTS) == 0) {
    if (section->flags & SEC_SMALL_DATA) return 's';
    return 'b';
  }
  if (section->flags & SEC_DEBUGGING) return 'N';
  return '?';
}

}  // namespace

// Returns the class letter used in symbol listings. The special sections are tested first, because
// their letters do not depend on local or global binding.
int jorb_decode_symclass(asymbol *symbol) {
  if (symbol->section != nullptr && jorb_is_com_section(symbol->section)) return 'C';
  if (symbol->section == &jorb_und_section) {
    // Lower case marks a weak symbol that is still undefined; the weak test further down gives
    // upper case once there is a definition.
    if (symbol->flags & SYM_WEAK) return (symbol->flags & SYM_OBJECT) ? 'v' : 'w';
    return 'U';
  }
  if (symbol->section == &jorb_ind_section) return 'I';
  // Weakness must be checked before the binding test below, or a weak symbol flagged neither local
  // nor global would come out as a question mark.
  if (symbol->flags & SYM_WEAK) return (symbol->flags & SYM_OBJECT) ? 'V' : 'W';
  if ((symbol->flags & (SYM_LOCAL | SYM_GLOBAL)) == 0) return '?';

  char c;
  if (symbol->section == &jorb_abs_section)
    c = 'a';
  else if (symbol->section != nullptr) {
    // The name is tried before the flags, so a section called ".data" gives d even if its flags
    // say read-only.
    c = coff_section_type(symbol->section->name);
    if (c == '?') c = decode_section_type(symbol->section);
  } else
    return '?';
  // Case carries the binding: a local symbol in ".text" is t and a global one T. Letters already
  // in upper case, such as N, look the same for both.
  if (symbol->flags & SYM_GLOBAL) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return c;
}

// The case matters: W and V are weak definitions that have an address, so they are not included.
jorb_boolean jorb_is_undefined_symclass(int symclass) {
  return symclass == 'U' || symclass == 'w' || symclass == 'v';
}

void jorb_symbol_info(asymbol *symbol, symbol_info *ret) {
  // The type must be set first, since the test below reads it to decide whether the symbol has an
  // address to report.
  ret->type = static_cast<char>(jorb_decode_symclass(symbol));
  if (jorb_is_undefined_symclass(ret->type))
    ret->value = 0;
  else
    ret->value = symbol->value + (symbol->section ? symbol->section->vma : 0);
  ret->name = symbol->name;
}

// Reads the whole symbol table into one allocated array of pointers and returns the count, or -1
// on failure. On success the caller owns the array and releases it with free.
long _jorb_generic_read_minisymbols(jorb *ajorb, jorb_boolean dynamic, void **minisymsp,
                                    unsigned int *sizep) {
  const jorb_target *x = ajorb->xvec;
  long storage = dynamic ? x->_jorb_get_dynamic_symtab_upper_bound(ajorb)
                         : x->_jorb_get_symtab_upper_bound(ajorb);
  if (storage < 0) {
    jorb_set_error(jorb_error_no_symbols);
    return -1;
  }
  // The two outputs are not written here, whereas a count of 0 further down does hand over an
  // array. A caller that frees the array should therefore set its pointer to null beforehand.
  if (storage == 0) return 0;

  // The bound is a size in bytes, not a number of symbols. With 8-byte pointers, 32 bytes are 4
  // slots, so at most 3 symbols are accepted beside the terminator.
  auto **syms = static_cast<asymbol **>(jorb_malloc(static_cast<jorb_size_type>(storage)));
  if (syms == nullptr) {
    // This replaces the out-of-memory error set by jorb_malloc, so callers see one error code for
    // each way of failing here.
    jorb_set_error(jorb_error_no_symbols);
    return -1;
  }
  long symcount = dynamic ? x->_jorb_canonicalize_dynamic_symtab(ajorb, syms)
                          : x->_jorb_canonicalize_symtab(ajorb, syms);
  // The array must hold the count and its terminating NULL.
  if (symcount < 0 ||
      static_cast<unsigned long>(symcount) >= static_cast<unsigned long>(storage) / sizeof(asymbol *)) {
    std::free(syms);
    jorb_set_error(jorb_error_no_symbols);
    return -1;
  }
  *minisymsp = syms;
  *sizep = sizeof(asymbol *);
  return symcount;
}

// Here a minisymbol is one slot of the array built above, so converting it means loading the
// pointer stored there. Callers step from slot to slot by the size reported with the array. The
// spare symbol in the last parameter is not needed.
asymbol *_jorb_generic_minisymbol_to_symbol(jorb *, jorb_boolean, const void *minisym, asymbol *) {
  return *static_cast<asymbol *const *>(minisym);
}

// Codes must match exactly; no bits are masked off, so 0x24 gives "FUN" but 0x25 gives null.
// Callers have to handle null, and must not free the names, which are string literals.
const char *jorb_stab_type_name(int type) {
  switch (type) {
    case 0x0a: return "INDR";
    case 0x14: return "SETA";
    case 0x16: return "SETT";
    case 0x18: return "SETD";
    case 0x1a: return "SETB";
    case 0x1c: return "SETV";
    case 0x1e: return "WARNING";
    case 0x20: return "GSYM";
    case 0x22: return "FNAME";
    case 0x24: return "FUN";
    case 0x26: return "STSYM";
    case 0x28: return "LCSYM";
    case 0x2a: return "MAIN";
    case 0x2c: return "ROSYM";
    case 0x30: return "PC";
    case 0x32: return "NSYMS";
    case 0x34: return "NOMAP";
    case 0x38: return "OBJ";
    case 0x3c: return "OPT";
    case 0x40: return "RSYM";
    case 0x42: return "M2C";
    case 0x44: return "SLINE";
    case 0x46: return "DSLINE";
    case 0x48: return "BSLINE";
    case 0x4a: return "DEFD";
    case 0x4c: return "FLINE";
    case 0x50: return "EHDECL";
    case 0x54: return "CATCH";
    case 0x60: return "SSYM";
    case 0x62: return "ENDM";
    case 0x64: return "SO";
    case 0x6c: return "ALIAS";
    case 0x80: return "LSYM";
    case 0x82: return "BINCL";
    case 0x84: return "SOL";
    case 0xa0: return "PSYM";
    case 0xa2: return "EINCL";
    case 0xa4: return "ENTRY";
    case 0xc0: return "LBRAC";
    case 0xc2: return "EXCL";
    case 0xc4: return "SCOPE";
    case 0xe0: return "RBRAC";
    case 0xe2: return "BCOMM";
    case 0xe4: return "ECOMM";
    case 0xe8: return "ECOML";
    case 0xea: return "WITH";
    case 0xf0: return "NBTEXT";
    case 0xf2: return "NBDATA";
    case 0xf4: return "NBBSS";
    case 0xf6: return "NBSTS";
    case 0xf8: return "NBLCS";
    case 0xfe: return "LENG";
    default: return nullptr;
  }
}

// ---------------------------------------------------------------------------
// Generic entry points dispatched through the handle's vector.

long jorb_get_symtab_upper_bound(jorb *ajorb) {
  // The result is a byte count for the pointer array. Call this first, allocate that much, and
  // then pass the array to jorb_canonicalize_symtab; a negative result means failure.
  return ajorb->xvec->_jorb_get_symtab_upper_bound(ajorb);
}

long jorb_canonicalize_symtab(jorb *ajorb, asymbol **symbols) {
  return ajorb->xvec->_jorb_canonicalize_symtab(ajorb, symbols);
}

asymbol *jorb_make_empty_symbol(jorb *ajorb) { return ajorb->xvec->_jorb_make_empty_symbol(ajorb); }

long jorb_get_dynamic_symtab_upper_bound(jorb *ajorb) {
  // Dynamic symbols have their own bound, so an array sized for the ordinary table must not be
  // used for them.
  return ajorb->xvec->_jorb_get_dynamic_symtab_upper_bound(ajorb);
}

long jorb_canonicalize_dynamic_symtab(jorb *ajorb, asymbol **symbols) {
  return ajorb->xvec->_jorb_canonicalize_dynamic_symtab(ajorb, symbols);
}

void jorb_get_symbol_info(jorb *ajorb, asymbol *symbol, symbol_info *info) {
  ajorb->xvec->_jorb_get_symbol_info(ajorb, symbol, info);
}

// The stream is untyped and passed on as it is. The printing helpers that take one cast it to
// std::FILE *, so it has to be one.
void jorb_print_symbol(jorb *ajorb, void *stream, asymbol *symbol, jorb_print_symbol_type how) {
  ajorb->xvec->_jorb_print_symbol(ajorb, stream, symbol, how);
}
