// ECOFF type descriptions: the reader's fundamental types, the map from
// basic types to them, type information records with their qualifiers,
// and the cross references between files with the pending types that let
// a struct, union, enum or typedef referred to from one file and defined in
// another become one shared type.
//
// Every auxiliary entry is read through a cursor bounded by its file's
// auxiliary count, and cross references through other files count toward a
// depth bound, so no record can read past the table or recurse without end.
#include <cstring>

#include "brix/readers/mdebug.h"
#include "brix/reporting.h"
#include "brix/modules.h"

// Turns the auxiliary records of ECOFF debug data into type nodes. A caller gives
// mdebug_parse_type a file and an auxiliary index; it reads the base type, follows references into
// other files through cross_reference, then wraps the result in the record's qualifiers. The two
// call each other by way of parse_in_file, and mdebug_now holds the depth count, the object file
// and the pending chains they share. The chains make repeated references to one symbol record
// yield one node. mdebug_init_builtin_types has to run first, since both the basic type table and
// the int fallback come from it.
mdebug_reading mdebug_now;
type_node *mdebug_type_int32;
type_node *mdebug_type_void;
type_node *mdebug_type_nodebug_function;
type_node *mdebug_type_nodebug_variable;

namespace {

enum : unsigned {
  btNil = 0, btAdr = 1, btChar = 2, btUChar = 3, btShort = 4, btUShort = 5, btInt = 6, btUInt = 7,
  btLong = 8, btULong = 9, btFloat = 10, btDouble = 11, btStruct = 12, btUnion = 13, btEnum = 14,
  btTypedef = 15, btRange = 16, btSet = 17, btComplex = 18, btDComplex = 19, btIndirect = 20,
  btFixedDec = 21, btFloatDec = 22, btString = 23, btBit = 24, btPicture = 25, btVoid = 26,
  btLong64 = 30, btULong64 = 31, btLongLong64 = 32, btULongLong64 = 33, btAdr64 = 34,
  btInt64 = 35, btUInt64 = 36, btMax = 37,
};
enum : unsigned { tqNil = 0, tqPtr = 1, tqProc = 2, tqArray = 3, tqFar = 4, tqVol = 5, tqConst = 6 };

// Indexed by the bt value of a record. A null entry means the value has no fundamental type here,
// which mdebug_parse_type reports before falling back to int.
type_node *map_bt[btMax];

// Reads the auxiliary entries of one file in order, never past its count.
struct aux_cursor {
  const FDR *fdr;
  long index;
  // Byte order of this file's auxiliary entries. It is kept per cursor because a reference can
  // lead into a file with the other order.
  bool big;
  // Sticky: once a read fails it stays false, so a caller may do several reads and test it once at
  // the end.
  bool ok = true;

  // Steps to the next entry and returns its raw bytes. A failed read leaves the index where it was
  // and returns null, so later reads at the end of the table fail too.
  const unsigned char *next() {
    if (fdr == nullptr || index < 0 || index >= fdr->caux) {
      ok = false;
      return nullptr;
    }
    const AUXU *a = mdebug.aux(*fdr, index);
    if (a == nullptr) {
      ok = false;
      return nullptr;
    }
    ++index;
    return reinterpret_cast<const unsigned char *>(a);
  }
  // A failed read gives an all-zero record, which looks like a valid btNil with no qualifiers.
  // Callers have to test ok to tell the two apart.
  TIR tir() {
    TIR t{};
    if (const unsigned char *p = next())
      mdebug.swap->swap_tir_in(big, p, &t);
    return t;
  }
  RNDXR rndx() {
    RNDXR r{};
    if (const unsigned char *p = next())
      mdebug.swap->swap_rndx_in(big, p, &r);
    return r;
  }
  // Assembles the value byte by byte, so the host's own order does not matter. Bytes 00 00 01 02
  // give 258 when big is set and 0x02010000 when it is not. A failed read gives 0, which is never
  // mistaken for the -1 that marks an undefined reference.
  std::int32_t word() {
    const unsigned char *p = next();
    if (p == nullptr)
      return 0;
    // Each byte is widened to unsigned 32 bits before shifting, so a top byte of 0x80 or more does
    // not shift into a sign bit.
    std::uint32_t v = big ? std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 |
                                std::uint32_t(p[2]) << 8 | p[3]
                          : std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 |
                                std::uint32_t(p[1]) << 8 | p[0];
    return std::int32_t(v);
  }
};

// mdebug_new_type attaches the default C++ struct data to each node; it is taken off again here
// unless the code is a struct or union.
type_node *with_code(int code, const char *name) {
  type_node *t = mdebug_new_type(name);
  t->core->code = code;
  if (code != TYPE_CODE_STRUCT && code != TYPE_CODE_UNION)
    t->core->type_specific = nullptr;
  return t;
}

int cross_reference(int fd, aux_cursor &c, type_node **out, int code, const char **name,
                    const char *sym_name);

// Nested parsing goes through here so that each level is counted. A typedef that leads back to
// itself stops at the bound and becomes int. The count is raised and lowered around the call, so
// it returns to its old value once the nested parse is done.
type_node *parse_in_file(int fd, long aux_index, int *bit_size, bool big, const char *name) {
  if (mdebug_now.depth >= MDEBUG_MAX_TYPE_DEPTH) {
    report_complaint(symbol_read_complaints, "bad aux index at symbol %s", name);
    return mdebug_type_int32;
  }
  ++mdebug_now.depth;
  type_node *t = mdebug_parse_type(fd, aux_index, bit_size, big, name);
  --mdebug_now.depth;
  return t;
}

// Resolves the reference at the cursor to a type and a name. The return value is the number of
// entries read, 1 or 2, though the cursor has already moved past them. A null *out means nothing
// was found and the caller must supply a node; *name is then a placeholder in angle brackets or
// whatever the last symbol reached was called.
int cross_reference(int fd, aux_cursor &c, type_node **out, int code, const char **name,
                    const char *sym_name) {
  *out = nullptr;
  RNDXR rn = c.rndx();
  long rf = rn.rfd;
  int consumed = 1;
  // The file number 0xfff is an escape: the real one is in the following word. A plain file number
  // such as 3 is used as it stands and no second entry is read.
  if (rn.rfd == 0xfff) {
    rf = c.word();
    consumed = 2;
  }
  // File -1 says the type is defined nowhere the compiler could see, so the node is marked as a
  // stub. It is not put on a pending chain, and each such reference gets a node of its own.
  if (rf == -1) {
    *name = "<undefined>";
    *out = with_code(code, nullptr);
    (*out)->core->flags |= TYPE_FLAG_STUB;
    return consumed;
  }
  if (rn.rfd == 0xfff && rn.index == 0) {
    *name = "<undefined>";
    return consumed;
  }
  // File numbers in a reference are relative to the file that holds it, so they are mapped to an
  // index in the whole table before use.
  int xfd = mdebug_relative_fdr(fd, rf);
  const FDR *xf = mdebug.fdr(xfd);
  SYMR sh{};
  // The order of the tests matters: the descriptor must exist before its symbol count is read, and
  // sh is filled only if the last call succeeds.
  bool legal = xf != nullptr && long(rn.index) < xf->csym && mdebug.symbol(*xf, rn.index, &sh);
  if (legal) {
    bool info_kind = sh.sc == scInfo && (sh.st == stBlock || sh.st == stTypedef ||
                                         sh.st == stIndirect || sh.st == stStruct ||
                                         sh.st == stUnion || sh.st == stEnum);
    legal = info_kind || (sh.st == stBlock && mdebug_class_common(sh.sc));
  }
  if (!legal) {
    *name = "<illegal>";
    report_complaint(symbol_read_complaints, "bad rfd entry for %s: file %d, index %d", sym_name,
                     xfd, int(rn.index));
    return consumed;
  }
  *name = mdebug.local_string(*xf, sh.iss);
  // Keyed by the symbol record and not by the tag name, so two files that each define a struct of
  // the same name keep separate types.
  const void *key = mdebug_record_key(xfd, rn.index);
  if (mdebug_pending_type *p = mdebug_pending_lookup(xfd, key)) {
    *out = p->type;
    return consumed;
  }
  // A nameless typedef or an indirect symbol is only a link: its index points to another type
  // record in its own file. That record is read here to find what the link leads to.
  if ((sh.st == stTypedef && sh.iss == 0) || sh.st == stIndirect) {
    aux_cursor fc{xf, long(sh.index), xf->fBigendian != 0};
    TIR tir = fc.tir();
    if (!fc.ok) {
      *out = with_code(code, nullptr);
      return consumed;
    }
    if (tir.tq0 != tqNil)
      report_complaint(symbol_read_complaints, "illegal tq0 in forward typedef for %s", sym_name);
    switch (tir.bt) {
      case btVoid:
        *out = with_code(code, nullptr);
        *name = "<undefined>";
        break;
      // The cursor now stands just after the type record, on the reference that belongs to it, so
      // the nested call can go on reading from there. That call files the node under the final
      // symbol's key, which is why nothing is added for this link.
      case btStruct:
      case btUnion:
      case btEnum:
        // This recursion does not pass through parse_in_file, so it has to test and raise the
        // depth itself.
        if (mdebug_now.depth >= MDEBUG_MAX_TYPE_DEPTH) {
          *out = with_code(code, nullptr);
          break;
        }
        ++mdebug_now.depth;
        cross_reference(xfd, fc, out, code, name, sym_name);
        --mdebug_now.depth;
        break;
      // Parses again from sh.index, not from the cursor, because mdebug_parse_type reads the type
      // record itself.
      case btTypedef:
        *out = parse_in_file(xfd, long(sh.index), nullptr, xf->fBigendian != 0, sym_name);
        mdebug_pending_add(xfd, key, *out);
        break;
      default:
        report_complaint(symbol_read_complaints, "illegal bt %d in forward typedef for %s",
                         int(tir.bt), sym_name);
        *out = with_code(code, nullptr);
        break;
    }
    return consumed;
  }
  if (sh.st == stTypedef)
    *out = parse_in_file(xfd, long(sh.index), nullptr, xf->fBigendian != 0, sym_name);
  else
    *out = with_code(code, nullptr);
  // Filed even when the node is still a bare one with only its code set. A later reference, or the
  // definition when it is read, can then find this same node and fill it in.
  mdebug_pending_add(xfd, key, *out);
  return consumed;
}

// Wraps *t in one qualifier. Calls must follow record order, as each wraps the result of the one
// before: int with tqPtr and then tqProc is a function returning a pointer to int. Volatile, const
// and far leave the type as it is and read no entries.
void apply_qualifier(int fd, type_node **t, unsigned tq, aux_cursor &c, const char *name) {
  switch (tq) {
    case tqPtr:
      *t = type_pointer_to(*t);
      return;
    case tqProc:
      *t = type_function_returning(*t);
      return;
    case tqVol:
    case tqConst:
    case tqFar:
      return;
    // An array takes four entries, or five with an escaped file number: the index type reference,
    // the low bound, the high bound and the element width. Bounds 0 and 9 describe ten elements.
    case tqArray: {
      RNDXR rn = c.rndx();
      long rf = rn.rfd;
      if (rn.rfd == 0xfff)
        rf = c.word();
      int xfd = mdebug_relative_fdr(fd, rf);
      type_node *index = xfd >= 0 ? parse_in_file(xfd, long(rn.index), nullptr, c.big, name)
                                  : mdebug_type_int32;
      if (type_code_of(index) != TYPE_CODE_INT) {
        report_complaint(symbol_read_complaints, "illegal array index type for %s, assuming int",
                         name);
        index = mdebug_type_int32;
      }
      std::int32_t low = c.word();
      std::int32_t high = c.word();
      // Still has to be read, or the next qualifier or continuation record would start one entry
      // too early.
      c.word();  // the element width, not used
      type_node *range = type_make_range(nullptr, index, low, high);
      type_node *element = *t;
      *t = type_make_array(nullptr, element, range);
      // A length of 0 means the element may not be complete yet, so the array's own length cannot
      // be relied on; the flag records that.
      if (element->length == 0)
        (*t)->core->flags |= TYPE_FLAG_TARGET_STUB;
      return;
    }
    default:
      report_complaint(symbol_read_complaints, "unknown type qualifier 0x%x", tq);
      return;
  }
}

type_node *basic(const char *name, int code, int length, unsigned flags) {
  return type_create_basic(code, length, flags, name, nullptr);
}

}  // namespace

// The node belongs to mdebug_now.file, which must be set. The name pointer is stored without a
// copy, so the string has to live as long as the type.
type_node *mdebug_new_type(const char *name) {
  type_node *t = type_allocate(mdebug_now.file);
  t->core->name = name;
  t->core->type_specific = &cxx_struct_default;
  return t;
}

const void *mdebug_record_key(int fd, long isym) {
  const FDR *f = mdebug.fdr(fd);
  if (f == nullptr || mdebug.info->external_sym == nullptr)
    return nullptr;
  // The address serves as an identity and is not read through. With isymBase 100, isym 5 and
  // 12-byte records the key lies 1260 bytes into the table, the same from whichever file the
  // reference came.
  return static_cast<const char *>(mdebug.info->external_sym) +
         std::size_t(f->isymBase + isym) * mdebug.swap->external_sym_size;
}

mdebug_pending_type *mdebug_pending_lookup(int fd, const void *record) {
  if (mdebug_now.pending == nullptr || fd < 0 || fd >= mdebug.fdr_count())
    return nullptr;
  for (mdebug_pending_type *p = mdebug_now.pending[fd]; p != nullptr; p = p->next)
    if (p->record == record)
      return p;
  return nullptr;
}

// The first type filed for a record stays: a second add for the same key does nothing, so types
// already built on the first remain shared. Entries live on the file's partial symbol obstack and
// are not freed one by one.
void mdebug_pending_add(int fd, const void *record, type_node *type) {
  if (mdebug_now.pending == nullptr || fd < 0 || fd >= mdebug.fdr_count() ||
      mdebug_pending_lookup(fd, record) != nullptr)
    return;
  auto *p = static_cast<mdebug_pending_type *>(
      libtesk::obstack_alloc(&mdebug_now.file->psymbol_obstack, sizeof(mdebug_pending_type)));
  p->next = mdebug_now.pending[fd];
  p->record = record;
  p->type = type;
  mdebug_now.pending[fd] = p;
}

// Bad input leads to a complaint or the int type, not to a null result. *bit_size is written only
// for a bitfield record, so the caller has to set it beforehand. The entries after the record have
// a fixed order: bitfield width, cross reference, range bounds, then what the qualifiers need;
// reading them in another order would misread all that follow.
type_node *mdebug_parse_type(int fd, long aux_index, int *bit_size, bool big, const char *name) {
  const FDR *f = mdebug.fdr(fd);
  if (aux_index == long(indexNil) || f == nullptr)
    return mdebug_type_int32;
  if (aux_index < 0 || aux_index >= f->caux) {
    report_complaint(symbol_read_complaints, "bad aux index at symbol %s", name);
    return mdebug_type_int32;
  }
  aux_cursor c{f, aux_index, big};
  TIR t = c.tir();
  if (!c.ok) {
    report_complaint(symbol_read_complaints, "bad aux index at symbol %s", name);
    return mdebug_type_int32;
  }
  type_node *tp = nullptr;
  int code = TYPE_CODE_UNDEF;
  if (t.bt >= btMax) {
    report_complaint(symbol_read_complaints, "cannot map ECOFF basic type 0x%x for %s", t.bt, name);
    return mdebug_type_int32;
  }
  switch (t.bt) {
    case btStruct: code = TYPE_CODE_STRUCT; break;
    case btUnion: code = TYPE_CODE_UNION; break;
    case btEnum: code = TYPE_CODE_ENUM; break;
    case btRange: code = TYPE_CODE_RANGE; break;
    case btSet: code = TYPE_CODE_SET; break;
    case btIndirect:
    case btTypedef: code = TYPE_CODE_ERROR; break;
    default:
      // Ordinary basic types are shared nodes from the table, not fresh copies, so code using the
      // result must not alter it in place.
      tp = map_bt[t.bt];
      if (tp == nullptr) {
        report_complaint(symbol_read_complaints, "cannot map ECOFF basic type 0x%x for %s", t.bt,
                         name);
        return mdebug_type_int32;
      }
      break;
  }
  // The width is read even if the caller passed no bit_size, to keep the cursor in step. Without
  // bit_size, a short of width 8 becomes char and an unsigned short of width 8 becomes unsigned
  // char; an enum keeps its type without complaint.
  if (t.fBitfield) {
    int width = c.word();
    if (bit_size != nullptr)
      *bit_size = width;
    else if (t.bt == btShort && width == 8)
      tp = map_bt[btChar];
    else if (t.bt == btUShort && width == 8)
      tp = map_bt[btUChar];
    else if (t.bt != btEnum)
      report_complaint(symbol_read_complaints, "can't handle TIR fBitfield for %s", name);
  }
  const char *xname = nullptr;
  if (t.bt == btIndirect) {
    RNDXR rn = c.rndx();
    long rf = rn.rfd;
    if (rn.rfd == 0xfff)
      rf = c.word();
    if (rf == -1) {
      report_complaint(symbol_read_complaints, "unable to cross ref btIndirect for %s", name);
      return mdebug_type_int32;
    }
    int xfd = mdebug_relative_fdr(fd, rf);
    const FDR *xf = mdebug.fdr(xfd);
    if (xf == nullptr)
      return mdebug_type_int32;
    return parse_in_file(xfd, long(rn.index), bit_size, xf->fBigendian != 0, name);
  }
  if (t.bt == btStruct || t.bt == btUnion || t.bt == btEnum || t.bt == btSet) {
    cross_reference(fd, c, &tp, code, &xname, name);
    if (tp == nullptr)
      tp = with_code(code, nullptr);
    type_node *inner = tp;
    // A reference through a typedef can come back as a pointer or array, so the loop goes down to
    // the tagged type itself. Code and tag belong on that node, while tp keeps the wrappers.
    while (type_code_of(inner) == TYPE_CODE_PTR || type_code_of(inner) == TYPE_CODE_ARRAY)
      inner = type_target_of(inner);
    int have = type_code_of(inner);
    if (have != TYPE_CODE_STRUCT && have != TYPE_CODE_UNION && have != TYPE_CODE_ENUM &&
        have != TYPE_CODE_UNDEF && have != TYPE_CODE_SET) {
      report_complaint(symbol_read_complaints, "unexpected type code for %s", name);
    } else {
      // Only a mix-up between enum and the other kinds is reported. A struct taken for a union is
      // changed silently on the next line, and since the node may be shared, every user of it sees
      // the change.
      if ((have == TYPE_CODE_ENUM) != (code == TYPE_CODE_ENUM) && have != TYPE_CODE_UNDEF)
        report_complaint(symbol_read_complaints, "guessed tag type of %s incorrectly", name);
      inner->core->code = code;
      // An empty name or one that starts with a dot counts as no tag. Other names are copied to
      // the type obstack, but only if they differ from the tag already there, so repeated
      // references do not use more memory.
      if (xname == nullptr || *xname == '\0' || *xname == '.')
        inner->core->tagname = nullptr;
      else if (inner->core->tagname == nullptr || std::strcmp(inner->core->tagname, xname) != 0)
        inner->core->tagname = obstack_save_string(xname, int(std::strlen(xname)),
                                                   &mdebug_now.file->type_obstack);
    }
  }
  if (t.bt == btRange) {
    cross_reference(fd, c, &tp, code, &xname, name);
    if (tp == nullptr)
      tp = with_code(TYPE_CODE_RANGE, nullptr);
    if (type_code_of(tp) != TYPE_CODE_RANGE && type_code_of(tp) != TYPE_CODE_UNDEF) {
      report_complaint(symbol_read_complaints, "unexpected type code for %s", name);
    } else {
      tp->core->code = TYPE_CODE_RANGE;
      if (xname != nullptr && (tp->core->name == nullptr || std::strcmp(tp->core->name, xname) != 0))
        tp->core->name = obstack_save_string(xname, int(std::strlen(xname)),
                                             &mdebug_now.file->type_obstack);
      // A range keeps its bounds in the bitpos of two fields, the low one first. They follow the
      // cross reference in the table, so they can be read only after it.
      tp->core->nfields = 2;
      tp->core->fields = static_cast<type_field_entry *>(
          type_owner_alloc(mdebug_now.file, 2 * sizeof(type_field_entry)));
      tp->core->fields[0].name = "Low";
      tp->core->fields[0].loc.bitpos = c.word();
      tp->core->fields[1].name = "High";
      tp->core->fields[1].loc.bitpos = c.word();
    }
  }
  if (t.bt == btTypedef) {
    cross_reference(fd, c, &tp, code, &xname, name);
    if (tp == nullptr) {
      report_complaint(symbol_read_complaints, "unable to cross ref btTypedef for %s", name);
      tp = mdebug_type_int32;
    }
  }
  // The qualifiers, tq0 first; a record continued past six goes on in the
  // next entry.
  for (;;) {
    // Six nonzero qualifiers and the continued flag lead to another record, which lies after any
    // array entries the first six used. A zero qualifier ends the list, and the flag is then
    // reported as illegal.
    unsigned tqs[6] = {t.tq0, t.tq1, t.tq2, t.tq3, t.tq4, t.tq5};
    int applied = 0;
    for (unsigned tq : tqs) {
      if (tq == tqNil)
        break;
      apply_qualifier(fd, &tp, tq, c, name);
      ++applied;
    }
    if (applied == 6 && t.continued) {
      t = c.tir();
      if (!c.ok)
        break;
      continue;
    }
    if (t.continued)
      report_complaint(symbol_read_complaints, "illegal TIR continued for %s", name);
    break;
  }
  // One check covers every read since the start. The type built so far is still returned.
  if (!c.ok)
    report_complaint(symbol_read_complaints, "bad aux index at symbol %s", name);
  return tp;
}

// True when the symbol's type is a struct, union or enum whose reference has the 0xfff escape
// followed by file -1, the same mark cross_reference turns into a stub. Nothing is allocated or
// reported, so it can be asked before any type is built.
bool mdebug_is_opaque_forward(const FDR &f, const SYMR &sym) {
  if (sym.index == indexNil)
    return false;
  aux_cursor c{&f, long(sym.index), f.fBigendian != 0};
  TIR t = c.tir();
  if (!c.ok || (t.bt != btStruct && t.bt != btUnion && t.bt != btEnum))
    return false;
  RNDXR rn = c.rndx();
  if (rn.rfd != 0xfff)
    return false;
  return c.word() == -1 && c.ok;
}

void mdebug_init_builtin_types() {
  // Sized from the architecture current now; 32-bit ints and IEEE floats
  // before there is one.
  brixarch *arch = current_brixarch;
  // Bits become bytes, so a 16-bit int gives 2. This size serves the types that follow the target;
  // the ECOFF int itself stays at 4 bytes whatever the architecture.
  int int_bytes = arch != nullptr && brixarch_int_bit(arch) > 0 ? brixarch_int_bit(arch) / 8 : 4;
  int float_bytes = arch != nullptr && brixarch_float_bit(arch) > 0 ? brixarch_float_bit(arch) / 8 : 4;
  int double_bytes =
      arch != nullptr && brixarch_double_bit(arch) > 0 ? brixarch_double_bit(arch) / 8 : 8;
  mdebug_type_void = basic("void", TYPE_CODE_VOID, 1, 0);
  mdebug_type_int32 = basic("int", TYPE_CODE_INT, 4, 0);
  type_node *flt = basic("float", TYPE_CODE_FLT, float_bytes, 0);
  type_node *dbl = basic("double", TYPE_CODE_FLT, double_bytes, 0);
  // A complex number is two floats side by side: 8 bytes with 4-byte floats, 16 for the double
  // form.
  type_node *complex = basic("complex", TYPE_CODE_COMPLEX, 2 * float_bytes, 0);
  complex->core->target_type = flt;
  type_node *dcomplex = basic("double complex", TYPE_CODE_COMPLEX, 2 * double_bytes, 0);
  dcomplex->core->target_type = dbl;
  type_node *adr32 = basic("adr_32", TYPE_CODE_PTR, 4, TYPE_FLAG_UNSIGNED);
  adr32->core->target_type = mdebug_type_void;
  type_node *adr64 = basic("adr_64", TYPE_CODE_PTR, 8, TYPE_FLAG_UNSIGNED);
  adr64->core->target_type = mdebug_type_void;
  mdebug_type_nodebug_function = basic("<function, no debug info>", TYPE_CODE_FUNC, 1, 0);
  mdebug_type_nodebug_function->core->target_type = mdebug_type_int32;
  mdebug_type_nodebug_variable = basic("<variable, no debug info>", TYPE_CODE_INT, int_bytes, 0);
  // Clearing first leaves null in the entries not set below, such as btBit, btPicture and the
  // unused values 27 to 29, and mdebug_parse_type depends on that to spot them.
  std::memset(map_bt, 0, sizeof map_bt);
  map_bt[btNil] = mdebug_type_void;
  map_bt[btAdr] = adr32;
  map_bt[btChar] = basic("char", TYPE_CODE_INT, 1, 0);
  map_bt[btUChar] = basic("unsigned char", TYPE_CODE_INT, 1, TYPE_FLAG_UNSIGNED);
  map_bt[btShort] = basic("short", TYPE_CODE_INT, 2, 0);
  map_bt[btUShort] = basic("unsigned short", TYPE_CODE_INT, 2, TYPE_FLAG_UNSIGNED);
  map_bt[btInt] = mdebug_type_int32;
  map_bt[btUInt] = basic("unsigned int", TYPE_CODE_INT, 4, TYPE_FLAG_UNSIGNED);
  map_bt[btLong] = basic("long", TYPE_CODE_INT, 4, 0);
  map_bt[btULong] = basic("unsigned long", TYPE_CODE_INT, 4, TYPE_FLAG_UNSIGNED);
  map_bt[btFloat] = flt;
  map_bt[btDouble] = dbl;
  map_bt[btComplex] = complex;
  map_bt[btDComplex] = dcomplex;
  map_bt[btFixedDec] = basic("fixed decimal", TYPE_CODE_INT, int_bytes, 0);
  map_bt[btFloatDec] = basic("floating decimal", TYPE_CODE_ERROR, double_bytes, 0);
  map_bt[btString] = basic("string", TYPE_CODE_STRING, 1, 0);
  map_bt[btVoid] = mdebug_type_void;
  map_bt[btLong64] = basic("long", TYPE_CODE_INT, 8, 0);
  map_bt[btULong64] = basic("unsigned long", TYPE_CODE_INT, 8, TYPE_FLAG_UNSIGNED);
  map_bt[btLongLong64] = basic("long long", TYPE_CODE_INT, 8, 0);
  map_bt[btULongLong64] = basic("unsigned long long", TYPE_CODE_INT, 8, TYPE_FLAG_UNSIGNED);
  map_bt[btAdr64] = adr64;
  map_bt[btInt64] = basic("int", TYPE_CODE_INT, 8, 0);
  map_bt[btUInt64] = basic("unsigned int", TYPE_CODE_INT, 8, TYPE_FLAG_UNSIGNED);
}
