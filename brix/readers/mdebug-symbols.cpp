// The ECOFF reader's second pass: a file's records become a full symbol
// table (symbols in blocks, procedure descriptors, compressed line
// numbers); stabs embedded in the records go to the stabs reader.
#include <algorithm>
#include <cstring>
#include <vector>

#include "brix/cleanups.h"
#include "brix/cli/builtins.h"
#include "brix/pager.h"
#include "brix/readers/mdebug.h"
#include "brix/readers/stabs.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/modules.h"

namespace {

// One level of nesting while symbol records are read. A level starts as a copy of the one around
// it, so a case in parse_symbol sets only what differs and inherits the rest, such as the table
// and the current block.
struct parse_context {
  symtab *table;
  block *current;
  unsigned kind;
  type_node *type;
  // Index of the next member to fill in type. The stMember case advances it and ignores members
  // when it is negative or has reached the type's field count.
  int field;
  // Relocated start address of the enclosing procedure. Block start and end records hold offsets
  // from it, so it has to survive into nested levels.
  jorb_vma procadr;
  int numargs;
};

// State shared by the whole pass. There is a single instance, so only one file can be in progress
// at a time; read_file_symtab fills it after the file's dependencies have been read.
struct second_pass {
  objfile *file;
  const FDR *fdr;
  int fd;
  bool big;
  int language;
  std::vector<parse_context> stack;
  // Set once a parameter, block, aggregate or typedef has been seen in the current file. While it
  // stays false, parse_procedure treats a void return type as a sign that there is no debug
  // information.
  bool found_ecoff_debugging;
  linetable *lines;
  // Row limit that parse_lines checks before adding to lines. It can be 0 even though new_symtab
  // allocates at least one row.
  int max_lines;
  int last_line;
  int undefined_vars, undefined_procs, undefined_labels, undefined_total;
  const jorb_vma *offsets;
};

second_pass pass;

// The stack must not be empty. The reference dies at the next push_context, which may move the
// vector's storage, so callers fetch it again after pushing.
parse_context &top() { return pass.stack.back(); }

void push_context() {
  pass.stack.push_back(pass.stack.empty() ? parse_context{} : pass.stack.back());
}

// The base level stays in place even when there are more end records than openings, so top()
// remains valid until the reader clears the stack itself.
void pop_context() {
  if (pass.stack.size() > 1)
    pass.stack.pop_back();
}

// A negative section index is reported as an internal error with the text in missing. A file
// without an offsets table is read as if its sections had not moved, with offset 0.
jorb_vma offset_of(int index, const char *missing) {
  if (index < 0)
    report_internal_error(__FILE_NAME__, __LINE__, "%s", missing);
  return pass.offsets != nullptr ? pass.offsets[index] : 0;
}
jorb_vma text_offset() { return offset_of(pass.file->sect_index_text, "sect_index_text not initialized"); }

block *new_block(bool function) {
  auto *b = static_cast<block *>(checked_calloc(1, sizeof(block)));
  b->symbol_dict = function ? dict_make_linear_expandable() : dict_make_hashed_expandable();
  return b;
}

// Appends by growing the vector by one pointer. The reallocation may move it, so a blockvector
// pointer taken before this call must not be used afterwards; the blocks themselves stay where
// they are.
void add_block(symtab *table, block *b) {
  blockvector *old = table->blockvector;
  int count = old != nullptr ? old->count : 0;
  auto *bv = static_cast<blockvector *>(
      checked_realloc(old, sizeof(blockvector) + sizeof(block *) * std::size_t(count + 1)));
  bv->blocks[count] = b;
  bv->count = count + 1;
  table->blockvector = bv;
}

// Builds a table with its two outer blocks. They must be added in this order, because other code
// finds them at GLOBAL_BLOCK and STATIC_BLOCK, and linking statics to global lets lookup_in_block
// continue from one to the other.
symtab *new_symtab(const char *name, int max_lines) {
  symtab *table = symtab_new_for_file(name, pass.file);
  std::size_t lines = std::size_t(std::max(max_lines, 1));
  table->linetable = static_cast<linetable *>(
      checked_calloc(1, sizeof(linetable) + sizeof(linetable_entry) * lines));
  table->linetable->count = 0;
  block *global = new_block(false);
  block *statics = new_block(false);
  statics->superblock = global;
  add_block(table, global);
  add_block(table, statics);
  table->release_kind = RELEASE_BLOCKS;
  table->debugformat = "ECOFF";
  table->language = pass.language;
  return table;
}

// Symbols live on the objfile's obstack and are not freed one by one. The memory is zeroed first,
// so a caller has to set only the fields its kind of symbol needs.
symbol *new_symbol(const char *name) {
  auto *sym = static_cast<symbol *>(libtesk::obstack_alloc(&pass.file->symbol_obstack, sizeof(symbol)));
  std::memset(sym, 0, sizeof *sym);
  sym->ginfo.language = pass.language;
  sym->ginfo.section = -1;
  symbol_store_names(&sym->ginfo, name, int(std::strlen(name)), pass.file);
  pass.file->stat_full_syms++;
  return sym;
}

void add_symbol(symbol *sym, block *b) { dict_add_symbol(b->symbol_dict, sym); }

// Whether a stMember record's type makes its block an enumeration.
bool member_says_enum(const SYMR &member, const SYMR &block_sym) {
  if (member.index == indexNil || (member.index == 0 && block_sym.value == 0))
    return true;
  const AUXU *a = mdebug.aux(*pass.fdr, member.index);
  // The index must also lie within this file's own caux entries; a member pointing past them says
  // nothing about the type.
  if (a == nullptr || long(member.index) >= pass.fdr->caux)
    return false;
  TIR t;
  mdebug.swap->swap_tir_in(pass.big, a, &t);
  return (t.bt == 0 || t.bt == 26 || (t.bt == 14 && block_sym.value == 0)) && t.tq0 == 0;
}

// Stores a byte record in the block under a reserved name: a 32-bit argument count followed
// directly by a PDR. parse_procedure finds it by name, domain and class and overwrites only the
// PDR part, so the two must agree on this layout.
void procedure_info(block *b, int numargs, const PDR *pdr) {
  auto *info = static_cast<unsigned char *>(
      libtesk::obstack_alloc(&pass.file->symbol_obstack, sizeof(std::int32_t) + sizeof(PDR)));
  std::memset(info, 0, sizeof(std::int32_t) + sizeof(PDR));
  std::int32_t args = numargs;
  std::memcpy(info, &args, sizeof args);
  PDR copy{};
  if (pdr != nullptr)
    copy = *pdr;
  // Set after the copy so that it holds with or without a PDR. The -1 stays in place if
  // parse_procedure later finds no descriptor for the function.
  copy.framereg = -1;
  std::memcpy(info + sizeof args, &copy, sizeof copy);
  symbol *s = new_symbol("__BRIX_EFI_INFO__");
  s->domain = DOMAIN_LABEL;
  s->addr_class = LOC_CONST;
  s->type = mdebug_type_void;
  s->ginfo.value.bytes = info;
  add_symbol(s, b);
}

// Handles the record at isym and returns how many records it used up, at least 1, which the caller
// adds to its index. A non-null ext means an external symbol, whose name comes from the external
// strings instead of the file's local ones.
int parse_symbol(const SYMR &sym, long isym, const EXTR *ext) {
  objfile *file = pass.file;
  const char *name = ext != nullptr ? mdebug.external_string(sym.iss)
                                    : mdebug.local_string(*pass.fdr, sym.iss);
  jorb_vma value = sym.value;
  // Block and end records are left out because their values are offsets from a procedure, or a
  // procedure's size. The procedure's start was already relocated, so adding the section offset
  // here would count it twice.
  if ((sym.sc == scText || sym.sc == scRConst) && sym.st != stBlock && sym.st != stEnd)
    value += text_offset();
  else if (mdebug_class_data(sym.sc))
    value += offset_of(file->sect_index_data, "sect_index_data not initialized");
  else if (sym.sc == scBss || sym.sc == scSBss)
    value += offset_of(file->sect_index_bss, "Section index is uninitialized");
  // This reference is valid only until a push_context below. The block and table pointers are
  // copied out now so that the cases can go on using them after a push.
  parse_context &c = top();
  block *b = c.current;
  symtab *table = c.table;
  auto data_type = [&]() {
    if (mdebug_class_undefined(sym.sc) || sym.sc == scNil || sym.index == indexNil)
      return mdebug_type_nodebug_variable;
    return mdebug_parse_type(pass.fd, sym.index, nullptr, pass.big, name);
  };
  switch (sym.st) {
    case stNil: case stRegReloc: case stForward: case stConstant: case stIndirect:
      return 1;
    case stGlobal: {
      symbol *s = new_symbol(name);
      s->domain = DOMAIN_VAR;
      s->addr_class = LOC_STATIC;
      s->ginfo.value.address = value;
      s->type = data_type();
      add_symbol(s, table->blockvector->blocks[GLOBAL_BLOCK]);
      return 1;
    }
    case stStatic: {
      symbol *s = new_symbol(name);
      s->domain = DOMAIN_VAR;
      s->addr_class = LOC_STATIC;
      s->type = data_type();
      // A common symbol has no address yet. Its value holds a link in the hash chain shared with
      // the stabs reader instead, and mdebug_expand_psymtab calls stabs_bind_waiting_globals once
      // the file has been read.
      if (mdebug_class_common(sym.sc)) {
        int hash = buildsym_name_hash(s->ginfo.name);
        s->ginfo.value.chain = stabs_global_sym_chain[hash];
        stabs_global_sym_chain[hash] = s;
      } else {
        s->ginfo.value.address = value;
      }
      add_symbol(s, b);
      return 1;
    }
    case stLocal: {
      symbol *s = new_symbol(name);
      s->domain = DOMAIN_VAR;
      if (sym.sc == scRegister) {
        s->addr_class = LOC_REGISTER;
        s->ginfo.value.ivalue = brixarch_ecoff_reg_to_regnum(current_brixarch, int(sym.value));
      } else {
        s->addr_class = LOC_LOCAL;
        // Going through 32 bits restores the sign of a frame offset: a value of 0xfffffff0 becomes
        // -16.
        s->ginfo.value.ivalue = std::int32_t(std::uint32_t(sym.value));
      }
      s->type = data_type();
      add_symbol(s, b);
      return 1;
    }
    case stParam: {
      // Counted on the procedure's own level. The stEnd case uses the total to decide whether to
      // build a parameter list and where to stop collecting.
      c.numargs++;
      pass.found_ecoff_debugging = true;
      const char *pname = name;
      if (stabs_is_cxx_marker(name[0]) && name[1] == 't' && name[2] == '\0')
        pname = "this";
      symbol *s = new_symbol(pname);
      s->domain = DOMAIN_VAR;
      switch (sym.sc) {
        case scRegister:
          s->addr_class = LOC_REGPARM;
          s->ginfo.value.ivalue = brixarch_ecoff_reg_to_regnum(current_brixarch, int(sym.value));
          break;
        case scVar:
          s->addr_class = LOC_REF_ARG;
          s->ginfo.value.ivalue = std::int32_t(std::uint32_t(sym.value));
          break;
        case scVarRegister:
          s->addr_class = LOC_REGPARM_ADDR;
          s->ginfo.value.ivalue = brixarch_ecoff_reg_to_regnum(current_brixarch, int(sym.value));
          break;
        default:
          s->addr_class = LOC_ARG;
          s->ginfo.value.ivalue = std::int32_t(std::uint32_t(sym.value));
          break;
      }
      s->type = mdebug_parse_type(pass.fd, sym.index, nullptr, pass.big, name);
      add_symbol(s, b);
      return 1;
    }
    case stLabel: {
      symbol *s = new_symbol(name);
      s->domain = DOMAIN_VAR;
      s->addr_class = LOC_LABEL;
      s->ginfo.value.address = value;
      s->type = mdebug_type_int32;
      add_symbol(s, b);
      return 1;
    }
    case stProc:
    case stStaticProc: {
      // A procedure record outside the text section has no code to describe, so its records are
      // skipped up to and including stEnd. With stProc, stParam, stParam, stEnd the count goes
      // from 1 to 4, and the caller resumes just after the end record.
      if (sym.st == stProc && sym.sc != scText && !mdebug_class_undefined(sym.sc) &&
          sym.sc != scNil) {
        int count = 1;
        SYMR next;
        while (mdebug.symbol(*pass.fdr, isym + count, &next)) {
          ++count;
          if (next.st == stEnd)
            break;
          if (next.st != stParam)
            report_complaint(symbol_read_complaints, "unknown symbol type 0x%x", unsigned(next.st));
        }
        return count;
      }
      symbol *s = new_symbol(name);
      s->domain = DOMAIN_VAR;
      s->addr_class = LOC_BLOCK;
      type_node *returns = mdebug_class_undefined(sym.sc) || sym.sc == scNil
                               ? mdebug_type_int32
                               : mdebug_parse_type(pass.fd, long(sym.index) + 1, nullptr, pass.big, name);
      // A malloc recorded as returning void is given a pointer to void, so that its result can be
      // used as an address.
      if (std::strcmp(name, "malloc") == 0 && type_code_of(returns) == TYPE_CODE_VOID)
        returns = type_pointer_to(returns);
      // The symbol may go to the global block while the function's block still nests in the
      // current one. A stStaticProc, or a nested stProc at a different address from its enclosing
      // procedure, stays in the current block.
      block *owner = b;
      if (sym.st == stProc &&
          (b == table->blockvector->blocks[STATIC_BLOCK] || value == c.procadr))
        owner = table->blockvector->blocks[GLOBAL_BLOCK];
      add_symbol(s, owner);
      s->type = type_function_returning(returns);
      if (s->ginfo.language == language_cxx)
        s->type->core->flags |= TYPE_FLAG_PROTOTYPED;
      block *fb = new_block(true);
      // The range is empty until the matching stEnd supplies the size.
      fb->start = fb->end = value;
      fb->superblock = b;
      fb->function = s;
      s->ginfo.value.block = fb;
      add_block(table, fb);
      // A level is opened only for a procedure with a body. An undefined one gets a symbol and an
      // empty block but no level, so the current level stays on top for the next record.
      if (!mdebug_class_undefined(sym.sc) && sym.sc != scNil) {
        push_context();
        parse_context &n = top();
        n.current = fb;
        n.kind = sym.st;
        n.type = s->type;
        n.field = -1;
        n.procadr = value;
        n.numargs = 0;
      }
      return 1;
    }
    case stBlock:
    case stStruct:
    case stUnion:
    case stEnum: {
      if (sym.st == stBlock && sym.sc != scInfo && !mdebug_class_common(sym.sc)) {
        pass.found_ecoff_debugging = true;
        // Both values are copied before the push, which may invalidate the reference they are read
        // from.
        unsigned enclosing = c.kind;
        jorb_vma procadr = c.procadr;
        push_context();
        parse_context &n = top();
        // The outermost block of a procedure gets no block of its own: its locals go straight into
        // the function's block, and kind stNil makes the end record do nothing but pop. A block
        // nested deeper gets a new block. With procadr 0x400100 and a value of 0x10 it starts at
        // 0x400110.
        if (enclosing == stProc || enclosing == stStaticProc) {
          n.kind = stNil;
        } else {
          n.kind = stBlock;
          block *nb = new_block(false);
          nb->start = value + procadr;
          nb->superblock = b;
          n.current = nb;
          add_block(table, nb);
        }
        return 1;
      }
      // An aggregate: count its fields first.
      int code = sym.st == stStruct ? TYPE_CODE_STRUCT
                 : sym.st == stUnion ? TYPE_CODE_UNION
                 : sym.st == stEnum  ? TYPE_CODE_ENUM
                                     : TYPE_CODE_UNDEF;
      pass.found_ecoff_debugging = true;
      push_context();
      top().kind = stBlock;
      int nfields = 0;
      long max_value = 0;
      // This look-ahead consumes nothing. The field array is allocated in one piece, so the member
      // count has to be known first, and the kind of aggregate may depend on the members too.
      for (long i = isym + 1;; ++i) {
        SYMR m;
        if (!mdebug.symbol(*pass.fdr, i, &m))
          break;
        if (m.st == stEnd) {
          // Only an unnamed end record, or one that repeats the aggregate's name, closes it. Other
          // end records are passed over.
          if (m.iss == 0 || std::strcmp(mdebug.local_string(*pass.fdr, m.iss), name) == 0)
            break;
          continue;
        }
        if (m.st == stMember) {
          if (nfields == 0 && code == TYPE_CODE_UNDEF && member_says_enum(m, sym))
            code = TYPE_CODE_ENUM;
          ++nfields;
          if (long(m.value) > max_value)
            max_value = long(m.value);
          continue;
        }
        if ((m.st == stBlock || m.st == stStruct || m.st == stUnion || m.st == stEnum) &&
            m.index != 0) {
          // The index of a nested aggregate is the record just past its end. For one at 12 with
          // index 18, i becomes 17 and the loop steps to 18, so inner members are not counted.
          // Jumping only forward guarantees that the scan ends.
          if (long(m.index) - 1 > i)
            i = long(m.index) - 1;
          continue;
        }
        if (m.st == stTypedef || m.st == stIndirect)
          continue;
        report_complaint(symbol_read_complaints, "declaration block contains unhandled symbol type %d",
                         int(m.st));
      }
      // Members that all sit at offset 0 overlap, which makes a union, but it takes at least two
      // to tell. Offsets 0 and 0 give a union; offsets 0 and 32, a single member, or none give a
      // struct.
      if (code == TYPE_CODE_UNDEF)
        code = nfields > 1 && max_value == 0 ? TYPE_CODE_UNION : TYPE_CODE_STRUCT;
      const void *key = mdebug_record_key(pass.fd, isym);
      type_node *t;
      // An earlier reference may already have created a node for this record. Filling in that same
      // node completes the types that point to it. A new node is registered before its members are
      // read, so that a struct holding a pointer to itself finds it.
      if (mdebug_pending_type *p = mdebug_pending_lookup(pass.fd, key)) {
        t = p->type;
      } else {
        t = mdebug_new_type(nullptr);
        mdebug_pending_add(pass.fd, key, t);
      }
      if (sym.iss == 0 || *name == '\0' || *name == '.')
        t->core->tagname = nullptr;
      else
        t->core->tagname = obstack_save_string(name, int(std::strlen(name)), &file->type_obstack);
      t->core->code = code;
      if (code != TYPE_CODE_STRUCT && code != TYPE_CODE_UNION)
        t->core->type_specific = nullptr;
      else if (t->core->type_specific == nullptr)
        t->core->type_specific = &cxx_struct_default;
      t->length = unsigned(sym.value);
      t->core->nfields = short(nfields);
      t->core->fields = static_cast<type_field_entry *>(
          type_owner_alloc(file, sizeof(type_field_entry) * std::size_t(nfields + 1)));
      int consumed = 1;
      if (code == TYPE_CODE_ENUM) {
        // A size of 0, or one that merely equals the number of constants, is replaced by the size
        // of an int. With three constants and a value of 3, a 32-bit int gives a length of 4.
        if (t->length == unsigned(nfields) || t->length == 0)
          t->length = unsigned(brixarch_int_bit(current_brixarch) / 8);
        bool negative = false;
        int k = 0;
        for (long i = isym + 1; k < nfields; ++i) {
          SYMR m;
          if (!mdebug.symbol(*pass.fdr, i, &m) || m.st != stMember)
            break;
          const char *mname = mdebug.local_string(*pass.fdr, m.iss);
          // Constants are sign-extended from 32 bits, so 0xffffffff becomes -1. A single negative
          // value keeps the unsigned flag off the type.
          std::int64_t v = std::int32_t(std::uint32_t(m.value));
          t->core->fields[k].name = obstack_save_string(mname, int(std::strlen(mname)), &file->type_obstack);
          t->core->fields[k].loc.bitpos = v;
          t->core->fields[k].type = t;
          if (v < 0)
            negative = true;
          symbol *e = new_symbol(mname);
          e->domain = DOMAIN_VAR;
          e->addr_class = LOC_CONST;
          e->ginfo.value.ivalue = v;
          e->type = t;
          add_symbol(e, b);
          ++k;
          // The constants are consumed here, so the caller does not see them again. An enum with
          // three of them returns 4 and leaves its stEnd to pop the level pushed above.
          ++consumed;
        }
        if (!negative)
          t->core->flags |= TYPE_FLAG_UNSIGNED;
      }
      top().type = t;
      // Starting an enum at nfields makes the stMember case ignore member records still to come. A
      // struct or union starts at 0, and its members are filled in as the caller reaches them.
      top().field = code == TYPE_CODE_ENUM ? nfields : 0;
      if (sym.iss == 0)
        return consumed;
      if (nfields == 0) {
        // A named aggregate without members is only a declaration. It is marked as a stub and gets
        // no tag symbol, but its node can still be found through the pending list.
        t->core->flags |= TYPE_FLAG_STUB;
        return consumed;
      }
      symbol *s = new_symbol(name);
      s->domain = DOMAIN_STRUCT;
      s->addr_class = LOC_TYPEDEF;
      s->type = t;
      add_symbol(s, b);
      return consumed;
    }
    case stMember: {
      parse_context &cur = top();
      // Covers members outside an aggregate and members beyond the number counted. A nested
      // aggregate has its own level, so the outer field index carries on where it stopped once
      // that level is popped.
      if (cur.type == nullptr || cur.field < 0 || cur.field >= cur.type->core->nfields)
        return 1;
      type_field_entry &f = cur.type->core->fields[cur.field++];
      f.name = obstack_save_string(name, int(std::strlen(name)), &file->type_obstack);
      f.loc.bitpos = std::int64_t(sym.value);
      int bits = 0;
      f.type = mdebug_parse_type(pass.fd, sym.index, &bits, pass.big, name);
      f.bitsize = unsigned(bits) & 0x1fffffff;
      return 1;
    }
    case stTypedef: {
      pass.found_ecoff_debugging = true;
      if (sym.iss == 0)
        return 1;
      const void *key = mdebug_record_key(pass.fd, isym);
      type_node *t;
      if (mdebug_pending_type *p = mdebug_pending_lookup(pass.fd, key)) {
        t = p->type;
      } else {
        t = mdebug_parse_type(pass.fd, sym.index, nullptr, pass.big, name);
        mdebug_pending_add(pass.fd, key, t);
      }
      // The type stays registered for later references, but an opaque forward declaration adds no
      // symbol.
      if (mdebug_is_opaque_forward(*pass.fdr, sym))
        return 1;
      symbol *s = new_symbol(name);
      s->domain = DOMAIN_VAR;
      s->addr_class = LOC_TYPEDEF;
      s->ginfo.value.block = b;
      s->type = t;
      add_symbol(s, b);
      int code = type_code_of(t);
      bool empty_aggregate =
          (code == TYPE_CODE_STRUCT || code == TYPE_CODE_UNION) && t->core->nfields == 0;
      // The type takes over the typedef's name only if it has none. Pointers, functions and empty
      // aggregates stay unnamed, so that one typedef does not label the type for everything else
      // that uses it.
      if (t->core->name == nullptr && !empty_aggregate && code != TYPE_CODE_PTR &&
          code != TYPE_CODE_FUNC)
        t->core->name = s->ginfo.name;
      return 1;
    }
    case stFile:
      push_context();
      top().kind = stFile;
      return 1;
    case stEnd: {
      parse_context &cur = top();
      if (sym.sc == scInfo || mdebug_class_common(sym.sc)) {
        cur.type = nullptr;
      } else if (sym.sc == scText && (cur.kind == stProc || cur.kind == stStaticProc)) {
        block *fb = cur.current;
        // For a procedure the end record's value is its size: a start of 0x400100 and a value of
        // 0x60 give an end of 0x400160. For a block it is an offset from procadr instead.
        fb->end = fb->start + sym.value;
        // Adds the record with a blank descriptor. The real one can be filled in only when
        // parse_procedure runs, after the file's symbols have been read.
        procedure_info(fb, cur.numargs, nullptr);
        blockvector *bv = table->blockvector;
        for (int i = FIRST_LOCAL_BLOCK; i < bv->count; ++i) {
          block *inner = bv->blocks[i];
          // A nested block whose start and end offsets were both 0 covers no code, so address
          // lookups would miss its locals. It is widened to the whole function, which is possible
          // only now that the function's end is known.
          if (inner->superblock == fb && inner->start == cur.procadr && inner->end == cur.procadr) {
            inner->start = fb->start;
            inner->end = fb->end;
          }
        }
        type_node *ft = cur.type;
        // Builds the parameter list from the argument symbols in the function's block, in the
        // order the dictionary yields them. Types that already have parameters are left alone.
        if (ft != nullptr && ft->core->nfields == 0 && cur.numargs > 0) {
          std::vector<type_node *> params;
          dict_iterator it;
          for (symbol *s = dict_iterator_begin(fb->symbol_dict, &it); s != nullptr;
               s = dict_iterator_advance(&it)) {
            if (int(params.size()) >= cur.numargs)
              break;
            if (s->addr_class == LOC_ARG || s->addr_class == LOC_REF_ARG ||
                s->addr_class == LOC_REGPARM || s->addr_class == LOC_REGPARM_ADDR)
              params.push_back(s->type);
          }
          ft->core->nfields = short(params.size());
          ft->core->fields = static_cast<type_field_entry *>(
              type_owner_alloc(file, sizeof(type_field_entry) * (params.size() + 1)));
          for (std::size_t i = 0; i < params.size(); ++i)
            ft->core->fields[i].type = params[i];
        }
      } else if (sym.sc == scText && cur.kind == stBlock) {
        cur.current->end = sym.value + cur.procadr;
      } else if (sym.sc == scText && (cur.kind == stNil || cur.kind == stFile)) {
      } else {
        report_complaint(symbol_read_complaints, "stEnd with storage class %d not handled",
                         int(sym.sc));
      }
      // Also reached for an unhandled storage class, so that openings and ends stay balanced after
      // a complaint.
      pop_context();
      return 1;
    }
    default:
      report_complaint(symbol_read_complaints, "unknown symbol type 0x%x", unsigned(sym.st));
      return 1;
  }
}

// Searches b and then each enclosing block, so the innermost match wins. Domain and class must
// match as well, since one name may stand for several kinds of symbol. Returns null when the
// outermost block has no match.
symbol *lookup_in_block(const char *name, block *b, int domain, int addr_class) {
  for (; b != nullptr; b = b->superblock) {
    dict_iterator it;
    for (symbol *s = dict_iterator_begin(b->symbol_dict, &it); s != nullptr;
         s = dict_iterator_advance(&it))
      if (s->ginfo.name[0] == name[0] && s->domain == domain && s->addr_class == addr_class &&
          std::strcmp(s->ginfo.name, name) == 0)
        return s;
  }
  return nullptr;
}

// Copies a descriptor into the information record of its function. The function is found by name,
// so its symbol and block must already exist. The search starts in the static block of the given
// table, or in the current block without one, and reaches global functions through superblock.
void parse_procedure(const PDR &pdr, symtab *search, bool stabs_file) {
  const FDR &f = *pass.fdr;
  const char *name;
  // Without local strings the descriptor's isym is an index into the external symbols; otherwise
  // it is relative to this file's symbols.
  if (f.rss == -1) {
    if (pdr.isym == -1) {
      report_complaint(symbol_read_complaints, "can't handle PDR for static proc at 0x%lx",
                       long(pdr.adr));
      return;
    }
    EXTR e;
    if (!mdebug.external(pdr.isym, &e))
      return;
    name = mdebug.external_string(e.asym.iss);
  } else {
    SYMR s;
    if (!mdebug.symbol(f, pdr.isym, &s))
      return;
    name = mdebug.local_string(f, s.iss);
  }
  block *where = search != nullptr ? search->blockvector->blocks[STATIC_BLOCK] : top().current;
  symbol *fn = lookup_in_block(name, where, DOMAIN_VAR, LOC_BLOCK);
  if (fn == nullptr) {
    report_complaint(symbol_read_complaints, "PDR for %s, but no symbol", name);
    return;
  }
  block *fb = fn->ginfo.value.block;
  if (symbol *info = lookup_in_block("__BRIX_EFI_INFO__", fb, DOMAIN_LABEL, LOC_CONST)) {
    auto *bytes = const_cast<unsigned char *>(info->ginfo.value.bytes);
    PDR copy = pdr;
    // The descriptor's address is replaced by the relocated start of the block. The argument count
    // in front of it is left untouched.
    copy.adr = fb->start;
    if (copy.pcreg == 0 && std::strcmp(name, "setjmp") == 0) {
      report_complaint(symbol_read_complaints, "fixing bad setjmp PDR from libc");
      copy.pcreg = 0;
      copy.regmask = 0x80000000u;
      copy.regoffset = -4;
    }
    std::memcpy(bytes + sizeof(std::int32_t), &copy, sizeof copy);
  }
  if (!stabs_file && !pass.found_ecoff_debugging && type_code_of(type_target_of(fn->type)) == TYPE_CODE_VOID)
    fn->type = mdebug_type_nodebug_function;
}

// Takes an address counted in 4-byte words. A row with the same line as the one before is dropped,
// so a run of entries for one line keeps only its lowest address. The caller must have checked
// that there is room.
void add_line(int line, jorb_vma word_address) {
  if (line == 0)
    line = 1;
  linetable *lt = pass.lines;
  if (lt->count > 0 && line == pass.last_line)
    return;
  pass.last_line = line;
  lt->items[lt->count].line = line;
  lt->items[lt->count].pc = word_address * 4;
  lt->count++;
}

// Expands the compressed line bytes of each procedure into rows. A procedure's bytes run up to the
// offset of the next descriptor, or to the end of the file's share for the last one, so the
// descriptors must be in the order of their line data.
void parse_lines(const std::vector<PDR> &pdrs, jorb_vma text_low, jorb_vma lowest) {
  const FDR &f = *pass.fdr;
  if (f.cbLine == 0 || mdebug.info->line == nullptr)
    return;
  const HDRR &h = mdebug.header();
  for (std::size_t i = 0; i < pdrs.size(); ++i) {
    const PDR &p = pdrs[i];
    if (p.iline == -1 || p.lnLow == -1 || p.lnHigh == -1)
      continue;
    std::uint64_t start = std::uint64_t(f.cbLineOffset) + p.cbLineOffset;
    std::uint64_t end = i + 1 < pdrs.size() ? std::uint64_t(f.cbLineOffset) + pdrs[i + 1].cbLineOffset
                                            : std::uint64_t(f.cbLineOffset) + f.cbLine;
    // Keeps the decoder inside the line bytes whatever the offsets in the descriptors say.
    if (end > std::uint64_t(h.cbLine))
      end = h.cbLine;
    if (start >= end)
      continue;
    // Moves the procedure so that the lowest one lands on text_low, then converts to words. With
    // text_low 0x400000, lowest 0x200 and adr 0x240 the result is 0x100010, which add_line turns
    // back into 0x400040.
    jorb_vma address = (text_low + p.adr - lowest) / 4;
    int line = p.lnLow;
    const jorb_byte *base = mdebug.info->line;
    std::uint64_t at = start;
    while (at < end) {
      ecoff_line_entry entry;
      unsigned used = ecoff_decode_line_entry(base + at, end - at, &entry);
      if (used == 0)
        break;
      at += used;
      line += entry.delta;
      // Running out of room ends the line table for the whole file, not just for this procedure.
      // Rows already added are kept.
      if (pass.lines->count >= pass.max_lines) {
        report_complaint(symbol_read_complaints, "guessed size of linetable for %s incorrectly",
                         mdebug_fdr_name(f));
        return;
      }
      add_line(line, address);
      address += entry.count;  // the decoder counts the entry itself
    }
  }
}

// Puts the local blocks in address order and gives the two outer blocks a range that covers them.
// It must run after the last add_block, which appends without regard to order.
void sort_blocks(symtab *table) {
  blockvector *bv = table->blockvector;
  // With no local blocks there is no code range to derive. An outer block that was given a start
  // but no end is reset to an empty range at 0.
  if (bv->count <= 2) {
    for (int i = 0; i < bv->count; ++i)
      if (bv->blocks[i]->end == 0)
        bv->blocks[i]->start = 0;
    return;
  }
  if (bv->count > 3)
    std::stable_sort(bv->blocks + FIRST_LOCAL_BLOCK, bv->blocks + bv->count,
                     [](const block *a, const block *b) {
                       // At equal starts the longer block comes first, so an enclosing block
                       // precedes the ones inside it: 0x100 to 0x180 sorts before 0x100 to 0x120.
                       return a->start != b->start ? a->start < b->start : a->end > b->end;
                     });
  // The block that starts last need not end last, so the highest end is searched for. The lowest
  // start is simply that of the first block after sorting.
  jorb_vma high = 0;
  for (int i = FIRST_LOCAL_BLOCK; i < bv->count; ++i)
    high = std::max(high, bv->blocks[i]->end);
  block *global = bv->blocks[GLOBAL_BLOCK];
  global->end = high;
  global->start = bv->blocks[FIRST_LOCAL_BLOCK]->start;
  bv->blocks[STATIC_BLOCK]->start = global->start;
  bv->blocks[STATIC_BLOCK]->end = global->end;
}

// Adds an external variable or label to the table, or counts an undefined symbol for the verbose
// summary. The symbol's own file becomes the current one first, because type indexes are relative
// to a file; if it cannot be found, the previous one stays.
void parse_external(const EXTR &e) {
  const FDR *f = mdebug.fdr(e.ifd);
  if (f != nullptr)
    pass.fdr = f;
  unsigned sc = e.asym.sc;
  if (mdebug_class_undefined(sc) || sc == scNil) {
    if (e.asym.st == stNil)
      return;
    const char *kind = "symbol";
    switch (e.asym.st) {
      case stProc: case stStaticProc: kind = "procedure"; pass.undefined_procs++; break;
      case stGlobal: kind = "variable"; pass.undefined_vars++; break;
      case stLabel: kind = "label"; pass.undefined_labels++; break;
      default: break;
    }
    pass.undefined_total++;
    if (verbose_enabled)
      print_paged("Warning: %s `%s' is undefined (in %s)\n", kind,
                  mdebug.external_string(e.asym.iss), f != nullptr ? mdebug_fdr_name(*f) : "");
    return;
  }
  switch (e.asym.st) {
    case stGlobal:
    case stLabel:
      if (mdebug_class_common(sc))
        return;
      parse_symbol(e.asym, 0, &e);
      return;
    default:
      return;
  }
}

// Feeds the stabs held in the symbol records to the stabs reader, then attaches the procedure
// descriptors. The first two records are skipped; the second is the marker that read_file_symtab
// tested for.
void read_stabs_file(partial_symtab *pst, mdebug_file_private *priv) {
  objfile *file = pass.file;
  const FDR &f = *pass.fdr;
  if (f.csym <= 2)
    return;
  stabs_current_objfile = file;
  if (stabs_info(file) == nullptr)
    stabs_info_create(file);
  buildsym_reset_state();
  cleanup_entry *mark = push_cleanup(buildsym_free_pendings, nullptr);
  bool ended = false;
  for (long i = 2; i < f.csym; ++i) {
    SYMR sym;
    if (!mdebug.symbol(f, i, &sym))
      break;
    const char *name = mdebug.local_string(f, sym.iss);
    if (mdebug_is_stab(sym) || name[0] == '#') {
      unsigned code = sym.index - MDEBUG_STAB_MARK;
      if ((code & N_STAB) != 0) {
        // An N_SO without a name closes the unit and gives its end address. The stabs reader does
        // not see this entry, so the previous code is set here by hand, and ended prevents the
        // unit from being finished twice.
        if (code == N_SO && *name == '\0' && unit_main_file != nullptr &&
            stabs_previous_stab_code != N_SO) {
          pst->symtab = buildsym_finish_symtab(sym.value + text_offset(), file, file->sect_index_text);
          stabs_end_file();
          stabs_previous_stab_code = N_SO;
          ended = true;
        } else {
          stabs_process_entry(code, 0, sym.value, name, pass.offsets, file);
        }
      } else if (name[0] == '#') {
        stabs_process_entry(N_SLINE, 0, sym.value, name, pass.offsets, file);
      }
      // Runs after the stabs reader has handled the N_FUN entry. The blank record joins the
      // pending local symbols, so that parse_procedure can find it from the function's block
      // later.
      if (code == N_FUN && scope_local_symbols != nullptr) {
        // The procedure's record for the frame code.
        auto *info = static_cast<unsigned char *>(
            libtesk::obstack_alloc(&file->symbol_obstack, sizeof(std::int32_t) + sizeof(PDR)));
        std::memset(info, 0, sizeof(std::int32_t) + sizeof(PDR));
        symbol *s = new_symbol("__BRIX_EFI_INFO__");
        s->domain = DOMAIN_LABEL;
        s->addr_class = LOC_CONST;
        s->type = mdebug_type_void;
        s->ginfo.value.bytes = info;
        pending_list_add_symbol(s, &scope_local_symbols);
      }
    } else if (sym.st == stLabel) {
      // In a stabs file a label record stands for a line: its index is the line number and its
      // value the unrelocated address.
      if (sym.index != indexNil && active_subfile != nullptr)
        subfile_add_line(active_subfile, int(sym.index), sym.value + text_offset());
    } else if (sym.st == stProc || sym.st == stStaticProc || sym.st == stStatic ||
               sym.st == stEnd) {
    } else {
      report_complaint(symbol_read_complaints, "unknown stabs symbol %s", name);
    }
  }
  // No closing entry was seen, so the partial table's upper text bound serves as the end.
  if (!ended && unit_main_file != nullptr) {
    pst->symtab = buildsym_finish_symtab(pst->text_high, file, file->sect_index_text);
    stabs_end_file();
  }
  run_cleanups_to(mark);
  (void)priv;
  // This has to wait for the finished symtab, because parse_procedure looks functions up in its
  // blocks.
  if (pst->symtab != nullptr && f.cpd > 0) {
    for (long p = 0; p < f.cpd; ++p) {
      PDR pdr;
      if (mdebug.procedure(f, p, &pdr))
        parse_procedure(pdr, pst->symtab, true);
    }
  }
}

void read_native_file(partial_symtab *pst, mdebug_file_private *priv) {
  const FDR *f = pass.fdr;
  // Room for twice the file's line count, but never more than the line
  // bytes can hold (one entry per byte at most).
  long long room = f != nullptr ? std::min<long long>(2LL * std::max(f->cline, 0),
                                                      (long long)(mdebug.header().cbLine) + 1)
                                : 0;
  symtab *table = f != nullptr ? new_symtab(pst->filename, int(room)) : new_symtab("unknown", 0);
  // With a line count of 40 and 500 line bytes the limit is 80; with only 30 line bytes it is 31.
  pass.max_lines = int(room);
  pass.lines = table->linetable;
  pass.last_line = 0;
  pass.stack.clear();
  parse_context base{};
  base.table = table;
  base.current = table->blockvector->blocks[STATIC_BLOCK];
  base.current->start = pst->text_low;
  base.kind = stFile;
  pass.stack.push_back(base);
  pass.found_ecoff_debugging = false;
  if (f != nullptr) {
    long isym = 0;
    while (isym < f->csym) {
      SYMR sym;
      if (!mdebug.symbol(*f, isym, &sym))
        break;
      // Every case returns at least 1, so the loop moves forward. Prototypes and enumerations
      // return more, since their inner records have already been dealt with.
      isym += parse_symbol(sym, isym, nullptr);
    }
    if (f->cpd > 0) {
      std::vector<PDR> pdrs;
      for (long p = 0; p < f->cpd; ++p) {
        PDR pdr;
        if (mdebug.procedure(*f, p, &pdr))
          pdrs.push_back(pdr);
      }
      jorb_vma lowest = pdrs.empty() ? 0 : pdrs[0].adr;
      for (const PDR &p : pdrs)
        lowest = std::min(lowest, p.adr);
      // Descriptors come after the whole symbol loop, because parse_procedure needs the functions'
      // blocks and the final found_ecoff_debugging. They come before the switch to the global
      // block below, since their lookup starts from the static one.
      parse_lines(pdrs, pst->text_low, lowest);
      for (const PDR &p : pdrs)
        parse_procedure(p, nullptr, false);
    }
  }
  // Drops levels left open by records without an end. The remaining level is pointed at the global
  // block, so that external labels are added there.
  pass.stack.resize(1);
  top().current = table->blockvector->blocks[GLOBAL_BLOCK];
  top().kind = stFile;
  for (int i = 0; i < priv->external_count; ++i)
    parse_external(priv->externals[i]);
  if (verbose_enabled && pass.undefined_total > 0) {
    print_paged("File %s contains %d unresolved references:", table->filename, pass.undefined_total);
    print_paged("\n\t%4d variables\n\t%4d procedures\n\t%4d labels\n", pass.undefined_vars,
                pass.undefined_procs, pass.undefined_labels);
  }
  pass.undefined_total = pass.undefined_vars = pass.undefined_procs = pass.undefined_labels = 0;
  pass.stack.clear();
  table->primary = 1;
  sort_blocks(table);
  pst->symtab = table;
}

// Reads a partial table's dependencies and then the table itself. Marking it as read before the
// dependencies are visited stops the recursion when two tables depend on each other.
void read_file_symtab(partial_symtab *pst) {
  if (pst->readin)
    return;
  pst->readin = 1;
  for (int i = 0; i < pst->dep_count; ++i) {
    partial_symtab *dep = pst->deps[i];
    if (dep->readin)
      continue;
    readers_announce_dependency(dep);
    if (dep->expand_fn == mdebug_expand_psymtab)
      read_file_symtab(dep);
    else if (dep->expand_fn != nullptr)
      dep->expand_fn(dep);
  }
  auto *priv = static_cast<mdebug_file_private *>(pst->expand_data);
  // An include table made by the stabs closing step has a blank record.
  if (priv == nullptr || priv->handle == nullptr)
    return;
  if (pst->global_count == 0 && pst->static_count == 0 && pst->text_low == 0 &&
      pst->text_high == 0)
    return;
  // The shared state is set only now, because reading a dependency goes through the same globals
  // and would overwrite it.
  mdebug.handle = priv->handle;
  mdebug.swap = priv->swap;
  mdebug.info = priv->info;
  mdebug_now.file = pst->objfile;
  mdebug_now.priv = priv;
  mdebug_now.fd = priv->fdr_index;
  mdebug_now.pending = priv->pending;
  mdebug_now.depth = 0;
  pass.file = pst->objfile;
  pass.fd = priv->fdr_index;
  pass.fdr = mdebug.fdr(priv->fdr_index);
  pass.big = pass.fdr != nullptr && pass.fdr->fBigendian != 0;
  pass.language = priv->language;
  pass.offsets = pst->section_offsets;
  SYMR second;
  // A file carries stabs if its second symbol record has this name. The count is checked first, so
  // a file with fewer than two records is read as native.
  bool stabs = pass.fdr != nullptr && pass.fdr->csym >= 2 && mdebug.symbol(*pass.fdr, 1, &second) &&
               std::strcmp(mdebug.local_string(*pass.fdr, second.iss), "@stabs") == 0;
  compiler_flag = stabs ? 2 : 0;
  if (stabs)
    read_stabs_file(pst, priv);
  else
    read_native_file(pst, priv);
  mdebug_now.file = nullptr;
}

}  // namespace

// Entry point for expanding one partial table. The continuation hook must be in place before
// reading starts, and waiting common symbols can be bound only afterwards, when the chains have
// been filled.
void mdebug_expand_psymtab(partial_symtab *pst) {
  if (pst == nullptr)
    return;
  if (verbose_enabled) {
    print_paged("Reading in symbols for %s...", pst->filename);
    stream_flush(brix_stdout);
  }
  stabs_next_symbol_text = mdebug_next_stab_text;
  read_file_symtab(pst);
  stabs_bind_waiting_globals(pst->objfile);
  if (verbose_enabled)
    puts_paged("done.\n");
}
