// ECOFF debugging output: while the source is read, one record per source
// file with its procedures, local symbols (labels, COFF-style .def blocks,
// stabs), auxiliary type entries, line numbers and strings; at the end the
// tables are laid out in one buffer (ecoff-tables.cpp) that the ELF layer
// writes as ".mdebug".  .extern stays in use without ECOFF debugging.
#include "zask/ecoff.h"

#include <cstring>
#include <string>

#include "zask/config/target.h"

namespace zask {

int ecoff_debugging_seen = 0;

// Both the target pointer and its hook may be missing, and either case counts as ECOFF debugging
// being off.
bool ecoff_debugging_on() { return target != nullptr && target->ecoff_debugging && target->ecoff_debugging(); }

namespace ecoff {

// A deque keeps existing records at fixed addresses while more are appended. cur_file and the file
// pointers held by symbols, line entries and forward references depend on that.
std::deque<ecoff_file_record> files;
ecoff_file_record *cur_file = nullptr;
procedure *cur_proc = nullptr;
procedure *first_proc = nullptr;
long proc_count = 0;
std::deque<line_entry> lines;
// Line entries seen while no procedure is open. s_ent gives them to the procedure it starts, moves
// them to the lines table and empties this list.
std::vector<line_entry> noproc_lines;
// Stack of open tag scopes, innermost last. Each block lists the tags created while it was on top,
// so close_tag_block knows which names to drop from tag_hash.
std::vector<tag_block> tag_blocks;
std::unordered_map<std::string, tag *> tag_hash;
std::deque<tag> tags;
// Each entry names the two auxiliary words that refer to a struct, union or enum, by file and
// index. Entries are chained through their next pointers from a tag or a block symbol, so their
// addresses must not change; a deque guarantees that when appending.
std::deque<forward_ref> forward_refs;
bool stabs_seen = false;

namespace {

// Set once a source file has been named explicitly. From then on, asking ecoff_add_file for an
// unnamed file is fatal.
bool real_file_made = false;
// Keeps ecoff_new_symbol from creating a file record for symbols made before ecoff_input_begin has
// run.
bool input_started = false;

// The .def block being read.
struct def_state {
  // Set by .def and cleared by .endef. The directives in between check it through check_inside_def
  // and drop their statement when it is false.
  bool open = false;
  std::string name;
  type_info type;
  unsigned st = stNil, sc = scNil;
  bool is_function = false;
  std::string tag_name;
  bool has_tag = false;
  offsetT value = 0;
  asm_symbol *value_symbol = nullptr;
  offsetT addend = 0;
} def;
// True from an enumeration's block .def until the next .def whose class is stEnd. Meanwhile
// members take the file's void_type as their index and their values are not scaled to bits.
bool inside_enumeration = false;
// Type from the latest function .def, with the function qualifier removed. It is written out when
// a procedure scope ends, so the function's .def has to come before its .end.
type_info last_function_type;

struct coff_class {
  unsigned st, sc;
};
// Indexed directly by the .scl operand, 0 to 18, so the order of the entries matters. Operands 10,
// 12 and 15 give stBlock with scInfo, which opens a symbol scope but no tag block.
constexpr coff_class coff_classes[] = {
    {stNil, scNil},       {stLocal, scAbs},      {stGlobal, scUndefined}, {stStatic, scData},
    {stLocal, scRegister}, {stGlobal, scUndefined}, {stLabel, scText},    {stLabel, scText},
    {stMember, scInfo},   {stParam, scAbs},      {stBlock, scInfo},       {stMember, scInfo},
    {stBlock, scInfo},    {stTypedef, scInfo},   {stStatic, scData},      {stBlock, scInfo},
    {stMember, scInfo},   {stParam, scRegister}, {stMember, scBits},
};
// Indexed by the low four bits of the .etype operand. Both 10 and 11 give btEnum, so s_etype also
// keeps the raw number in orig_type, and s_endef uses that to tell the enumeration itself (10)
// apart.
constexpr unsigned coff_basic_types[16] = {btNil, btNil,    btChar,   btShort,  btInt,   btLong,  btFloat, btDouble,
                                           btStruct, btUnion, btEnum, btEnum, btUChar, btUShort, btUInt, btULong};

// Numbers past the table are handled one by one, and whatever is left gives stNil and scNil. An
// operand of 50, for instance, passes the range check in s_scl and ends up here with the nil pair.
coff_class coff_class_of(long scl) {
  if (scl >= 0 && scl < static_cast<long>(sizeof coff_classes / sizeof coff_classes[0])) return coff_classes[scl];
  switch (scl) {
    case 100: return {stBlock, scText};
    case 101: return {stProc, scText};
    case 102: return {stEnd, scInfo};
    case 103: return {stFile, scNil};
    default: return {stNil, scNil};
  }
}

bool is_tagged(unsigned bt) { return bt == btStruct || bt == btUnion || bt == btEnum; }

// Returns the index of the new entry within the file's auxiliary table. Callers store that index
// rather than a pointer, since the table may move as it grows.
long add_aux(ecoff_file_record *f, aux_kind kind, std::uint32_t word, unsigned rfd = 0) {
  f->aux.push_back({kind, word, rfd});
  return static_cast<long>(f->aux.size() - 1);
}

void open_tag_block() { tag_blocks.push_back(tag_block{}); }

void make_unknown_tag(tag *t);

// Closes the innermost tag block. A tag that still has references waiting gets an empty block
// symbol first, so that those references have something to point to. The name is then removed from
// tag_hash, but only if it still maps to this very tag.
void close_tag_block() {
  if (tag_blocks.empty()) return;
  tag_block block = tag_blocks.back();
  tag_blocks.pop_back();
  for (tag *t : block.tags) {
    if (t->forward != nullptr) make_unknown_tag(t);
    auto it = tag_hash.find(t->name);
    if (it != tag_hash.end() && it->second == t) {
      if (t->hidden != nullptr)
        it->second = t->hidden;
      else
        tag_hash.erase(it);
    }
  }
}

// Adds an empty block and end pair to cur_file for a tag that was used but not defined, and hands
// the tag's waiting references to that block. Both symbols use scInfo, so this opens and closes no
// tag block, which matters because close_tag_block calls it.
void make_unknown_tag(tag *t) {
  ecoff_symbol_record *block = ecoff_add_symbol(t->name.c_str(), stBlock, scInfo, nullptr, 0, 0, 0);
  ecoff_add_symbol(nullptr, stEnd, scInfo, nullptr, 0, 0, 0);
  // Append at the tail, so references already on the block are kept. Clearing the tag's list
  // afterwards stops the same chain from being handed over twice.
  forward_ref **end = &block->forward;
  while (*end != nullptr) end = &(*end)->next;
  *end = t->forward;
  t->forward = nullptr;
}

// Packs a type into one word: bit 0 is the bitfield flag, bits 2 to 7 the basic type, then four
// bits per qualifier. Qualifiers 4 and 5 sit below 0 to 3, at bits 8 and 12, while 0 starts at bit
// 16. A bt of 6 with all qualifiers zero and no bitfield gives 6 << 2 = 0x18.
std::uint32_t tir_word(const type_info &t) {
  return (t.bitfield ? 1u : 0u) | (t.bt & 0x3f) << 2 | (t.tq[4] & 0xf) << 8 | (t.tq[5] & 0xf) << 12 |
         (t.tq[0] & 0xf) << 16 | (t.tq[1] & 0xf) << 20 | (t.tq[2] & 0xf) << 24 | (t.tq[3] & 0xfu) << 28;
}

// A symbol at the current location, for line and block records.
asm_symbol *symbol_here() {
  static const char name[] = {'L', '0', 1, 0};
  return symbol_new(name, current_section, frag_current_offset(), current_frag);
}

// A name up to the end of the symbol, or empty.
std::string read_name() {
  skip_blank();
  char *start = input_pointer;
  char c = scan_symbol_end();
  // The name must be copied before the character that scan_symbol_end replaced is put back,
  // because until then it ends inside the input buffer.
  std::string name = start;
  *input_pointer = c;
  skip_blank();
  return name;
}

// A directive that has no effect: its warning, and the statement is dropped.
void ignore_statement(const char *message) {
  msg_warning("%s", message);
  skip_statement_silently();
}

// Needs a current file. Clearing fMerge marks the file as having line numbers, so ecoff_add_file
// will no longer reuse this record when the same name comes up again.
void add_line(long line) {
  line_entry e{cur_file, cur_proc, current_frag, frag_current_offset(), line};
  cur_file->fdr.fMerge = 0;
  if (cur_proc != nullptr)
    lines.push_back(e);
  else
    noproc_lines.push_back(e);
}

}  // namespace

// Returns the offset of the text in the file's string table, adding it only the first time. With
// page size P and the table ending at offset P-6, a text of length 5 still fits, its terminator in
// the last byte of the page; one of length 6 gives P-6+6 >= P, so the table is padded and the text
// starts on the next page.
long ecoff_add_string(ecoff_file_record *f, const char *text) {
  std::size_t len = std::strlen(text);
  if (len >= page_size) msg_fatal("string too big (%lu bytes)", static_cast<unsigned long>(len));
  auto found = f->string_index.find(text);
  if (found != f->string_index.end()) return found->second;
  // A string never crosses a page boundary.
  if (f->strings.size() % page_size + len >= page_size)
    f->strings.resize((f->strings.size() / page_size + 1) * page_size, '\0');
  long index = static_cast<long>(f->strings.size());
  // The extra byte stores the terminating null, which the length check above has already counted.
  f->strings.append(text, len + 1);
  f->string_index.emplace(text, index);
  return index;
}

// Writes the type word and the entries that must follow it, and returns the index of the type
// word. hash_reuse may return an earlier equal entry, hash_record appends a new one but remembers
// only the first, and hash_none neither looks up nor records.
long ecoff_add_aux_type(const type_info &t, int mode) {
  ecoff_file_record *f = cur_file;
  std::uint32_t word = tir_word(t);
  // Only a type that is complete in its single word may be shared. Bitfields, tagged types and
  // arrays need further entries after the word, and equal words could be followed by different
  // ones.
  bool hashable = mode != hash_none && !is_tagged(t.bt) && !t.bitfield && t.num_dims == 0;
  for (int i = 0; i < t.num_tq && hashable; ++i)
    if (t.tq[i] == tqArray) hashable = false;
  long index = -1;
  bool seen = false;
  if (hashable) {
    auto it = f->type_hash.find(word);
    if (it != f->type_hash.end()) {
      seen = true;
      if (mode == hash_reuse) return it->second;
    }
  }
  index = add_aux(f, aux_tir, word);
  if (hashable && !seen) f->type_hash.emplace(word, index);
  // A bitfield's width follows the type word directly, taken from the last size given, or 0
  // without one.
  if (t.bitfield) add_aux(f, aux_int, static_cast<std::uint32_t>(t.num_sizes > 0 ? t.sizes[t.num_sizes - 1] : 0));
  if (is_tagged(t.bt)) {
    // Two placeholder entries, for the symbol index and the file index of the struct, union or
    // enum. The forward reference keeps both positions so that they can be filled in once the
    // block symbol has a final index.
    long rndx = add_aux(f, aux_rndx, indexNil, 0xfff);
    long ifd = add_aux(f, aux_int, 0xffffffffu);
    if (t.tag_ptr != nullptr) {
      forward_refs.push_back({nullptr, f, rndx, ifd});
      forward_ref *ref = &forward_refs.back();
      // Once the tag has a block symbol, the reference goes straight onto that symbol. Otherwise
      // it waits on the tag until s_endef defines it or close_tag_block makes an empty one.
      forward_ref **list = t.tag_ptr->sym != nullptr ? &t.tag_ptr->sym->forward : &t.tag_ptr->forward;
      ref->next = *list;
      *list = ref;
    }
  }
  // Five entries per dimension: index type, its file, low bound 0, high bound and stride in bits.
  // For dims {3, 2} and sizes {12, 24}, the high bounds are 2 and 1 and the strides 12*8/3 = 32
  // and 24*8/2 = 96. A zero dimension gets stride 0 to avoid dividing by it.
  for (int i = 0; i < t.num_dims; ++i) {
    add_aux(f, aux_rndx, static_cast<std::uint32_t>(f->void_type), 0xfff);
    add_aux(f, aux_int, static_cast<std::uint32_t>(f->index));
    add_aux(f, aux_int, 0);
    add_aux(f, aux_int, static_cast<std::uint32_t>(t.dims[i] - 1));
    long stride = t.dims[i] == 0 ? 0 : t.sizes[i] * 8 / t.dims[i];
    add_aux(f, aux_int, static_cast<std::uint32_t>(stride));
  }
  return index;
}

// Appends a symbol to cur_file and keeps the scope stack in step: file, procedure and block
// symbols push a scope and stEnd pops one. Having no current file, or an stEnd with no scope open,
// is fatal. Indexes carrying the stab marker return early and leave the scopes alone.
ecoff_symbol_record *ecoff_add_symbol(const char *name, unsigned st, unsigned sc, asm_symbol *sym, offsetT addend,
                                      valueT value, unsigned index) {
  if (cur_file == nullptr) msg_fatal("no current file pointer");
  ecoff_file_record *f = cur_file;
  f->symbols.emplace_back();
  ecoff_symbol_record *e = &f->symbols.back();
  e->name = name != nullptr ? name : (sym != nullptr ? symbol_name_of(sym) : nullptr);
  e->sym = sym;
  e->addend = addend;
  e->file = f;
  e->proc = cur_proc;
  e->ext.ifd = -1;
  e->ext.asym.value = value;
  e->ext.asym.st = st & 0x3f;
  e->ext.asym.sc = sc & 0x1f;
  e->ext.asym.index = index & 0xfffff;
  // Stabs are left out so that they don't replace the record already linked to the assembler
  // symbol.
  if (sym != nullptr && !((index & 0xfff00) == ecoff_stab_marker))
    symbol_format_data_of(sym)->ecoff_symbol = e;
  // Only symbols without an assembler symbol get their name into the file's local strings here. A
  // caller that passes one and still needs a local string must set iss itself, as ecoff_add_file
  // does.
  if (sym == nullptr && e->name != nullptr) e->ext.asym.iss = static_cast<std::int32_t>(ecoff_add_string(f, e->name));
  if ((index & 0xfff00) == ecoff_stab_marker) return e;

  switch (st) {
    case stFile:
    case stProc:
    case stStaticProc:
    case stBlock:
      f->scopes.push_back({e, st});
      if (st != stFile) {
        ++f->nested_scopes;
        // scInfo blocks are type definitions and don't limit where a tag is visible. The matching
        // test under stEnd must stay the same, or the tag block stack gets out of step.
        if (sc != scInfo) open_tag_block();
      }
      break;
    case stEnd: {
      if (f->scopes.empty()) msg_fatal("too many st_End's");
      scope s = f->scopes.back();
      f->scopes.pop_back();
      e->begin = s.sym;
      if (s.st != stFile) {
        --f->nested_scopes;
        if (sc != scInfo) close_tag_block();
      }
      // A procedure's end adds an auxiliary word, 0 for now, directly followed by the return type.
      // The word's index goes into the procedure symbol and into end_aux, so its value can be
      // filled in later.
      if (s.st != stFile && s.st != stBlock) {
        long end_index = add_aux(f, aux_int, 0);
        s.sym->end_aux = end_index;
        s.sym->ext.asym.index = static_cast<unsigned>(end_index) & 0xfffff;
        ecoff_add_aux_type(last_function_type, hash_none);
      }
      break;
    }
    default: break;
  }
  return e;
}

// Makes the named file current, reusing a record or creating one. A null name stands for the input
// being read and is allowed only while no real file has been named. The first call also settles an
// unspecified debug_output_kind: ECOFF for a null name, provided the symbol table isn't frozen,
// and none for a given name.
void ecoff_add_file(const char *name, bool fake) {
  std::string file_name;
  if (name == nullptr) {
    if (real_file_made) msg_fatal("fake .file after real one");
    const char *input;
    unsigned line;
    input_where(&input, &line);
    file_name = input != nullptr ? input : "";
    if (!symbol_table_frozen && debug_output_kind == DEBUG_UNSPECIFIED) debug_output_kind = DEBUG_ECOFF;
  } else {
    file_name = name;
    if (debug_output_kind == DEBUG_UNSPECIFIED) debug_output_kind = DEBUG_NONE;
  }
  if (listing_flags) listing_note_source_file(file_name.c_str());

  // Once stabs are in use, a change of file is recorded as a stab symbol in the current file and
  // no new record is made.
  if (stabs_seen) {
    ecoff_symbol_record *e =
        ecoff_add_symbol(nullptr, stNil, scNil, symbol_here(), 0, 0, ecoff_stab_marker + ecoff_N_SOL);
    // file_name is local to this call, so the symbol needs a copy that outlives it. The string is
    // added by hand because ecoff_add_symbol skips it when given an assembler symbol.
    e->name = static_cast<char *>(libtesk::obstack_copy0(&notes, file_name.c_str(), file_name.size()));
    e->ext.asym.iss = static_cast<std::int32_t>(ecoff_add_string(cur_file, e->name));
    return;
  }
  for (ecoff_file_record &f : files) {
    // A record can be reused only while it has no line entries, since add_line clears fMerge.
    // Coming back to a name whose record already has lines creates a second record.
    if (f.fdr.fMerge && f.name == file_name) {
      cur_file = &f;
      if (!fake) f.fake = false;
      return;
    }
  }
  if (file_name.size() > page_size - 2) msg_fatal("filename goes over one page boundary");
  files.emplace_back();
  ecoff_file_record *f = &files.back();
  f->index = static_cast<int>(files.size() - 1);
  f->fake = fake;
  f->name = file_name;
  f->fdr.fMerge = 1;
  // rss is fixed at 1 in advance, so the next additions must keep their order: the string added
  // here takes index 0, and the name, added with the stFile symbol below, comes right after it.
  f->fdr.rss = 1;
  ecoff_add_string(f, "");
  cur_file = f;
  if (!fake) real_file_made = true;
  ecoff_add_symbol(f->name.c_str(), stFile, scText, nullptr, 0, 0, 0);
  // The default type (btNil, no qualifiers) serves enumeration members and
  // array indexes; both requests share one hashed entry.
  type_info none;
  // Both calls append an entry, because hash_record doesn't reuse one, but the hash keeps the
  // first. void_type is therefore the index that later hash_reuse requests for the same type also
  // get.
  f->void_type = ecoff_add_aux_type(none, hash_record);
  ecoff_add_aux_type(none, hash_record);
}

// Finds or creates the tag for a name. With a null sym it is a mere reference and an existing tag
// is returned unchanged. With a block symbol it is the definition, which sets the type, file and
// symbol even on a tag that earlier references created.
tag *ecoff_get_tag(const char *name, ecoff_symbol_record *sym, unsigned bt) {
  auto it = tag_hash.find(name);
  if (it != tag_hash.end() && it->second != nullptr) {
    tag *t = it->second;
    if (sym != nullptr) {
      t->bt = bt;
      t->ifd = cur_file != nullptr ? cur_file->index : -1;
      t->sym = sym;
    }
    return t;
  }
  tags.emplace_back();
  tag *t = &tags.back();
  t->name = name;
  t->hidden = it != tag_hash.end() ? it->second : nullptr;
  if (sym != nullptr) {
    t->bt = bt;
    t->ifd = cur_file != nullptr ? cur_file->index : -1;
    t->sym = sym;
  }
  // Each new tag needs an owning block, or close_tag_block would not find it to settle its
  // references and remove its name.
  if (tag_blocks.empty()) open_tag_block();
  tag_blocks.back().tags.push_back(t);
  tag_hash[t->name] = t;
  return t;
}

// Closing a block can add symbols to cur_file for undefined tags, so this has to run before
// symbols are counted or numbered.
void ecoff_close_outer_tag_blocks() {
  while (!tag_blocks.empty()) close_tag_block();
}

}  // namespace ecoff

using namespace ecoff;

// ---------------------------------------------------------------------------
// Hooks

void ecoff_switch_file(const char *name) {
  if (cur_file != nullptr && cur_file->name == name) return;
  ecoff_add_file(name, false);
  if (debug_output_kind == DEBUG_UNSPECIFIED) debug_output_kind = DEBUG_ECOFF;
}

// Opens the outermost tag block, so tags defined outside procedures belong to it and not to the
// first procedure.
void ecoff_input_begin() {
  input_started = true;
  if (tag_blocks.empty()) open_tag_block();
}

// The file record is created first, so that the symbol is tied to it and not to a null file.
void ecoff_new_symbol(asm_symbol *s) {
  if (cur_file == nullptr && input_started && input_seen_any_file()) ecoff_add_file(nullptr, true);
  elf_symbol_data &d = s->obj;
  d.ecoff_file = cur_file;
  d.ecoff_symbol = nullptr;
  d.ecoff_external_size = 0;
}

void ecoff_note_source_line() {
  // Once a .file names the real source, the assembler's own lines are not
  // its lines (and switching files would split its open procedure).
  if (cur_file != nullptr && !cur_file->fake) return;
  const char *input;
  unsigned line;
  input_where(&input, &line);
  if (input == nullptr) return;
  if (cur_file == nullptr || cur_file->name != input) ecoff_add_file(input, true);
  // With stabs in use, line numbers come from the stabs, so the assembler's own lines are not
  // added as well.
  if (stabs_seen) return;
  add_line(static_cast<long>(line));
}

// Moves the newest line entry to the current location if it still lies at the given frag and
// offset. An entry recorded elsewhere is left alone.
void ecoff_move_line_entry(frag_record *frag, valueT offset) {
  line_entry *last = nullptr;
  if (!lines.empty()) last = &lines.back();
  // If this list has entries, they are newer than those in lines, because s_ent empties it and
  // only lines outside a procedure go into it.
  if (!noproc_lines.empty()) last = &noproc_lines.back();
  if (last != nullptr && last->frag == frag && last->offset == offset) {
    last->frag = current_frag;
    last->offset = frag_current_offset();
  }
}

// The prologue size must fit in 0 to 255. Anything else is replaced by 0 with a warning, and
// gp_used is set in either case.
void ecoff_set_gp_prologue_size(int size) {
  if (cur_proc == nullptr) return;
  if (size < 0 || size > 255) {
    msg_warning("GP prologue size exceeds field size, using 0 instead");
    size = 0;
  }
  cur_proc->pdr.gp_prologue = static_cast<unsigned>(size);
  cur_proc->pdr.gp_used = 1;
}

asm_symbol *ecoff_current_proc_symbol() { return cur_proc != nullptr && cur_proc->sym ? cur_proc->sym->sym : nullptr; }
bool ecoff_no_current_file() { return cur_file == nullptr; }

// ---------------------------------------------------------------------------
// Directives

namespace {

// .begin may create the symbol it names, but .bend accepts only one that exists. The scText class
// makes ecoff_add_symbol open or close a tag block too, so tags defined inside the block go out of
// use at its end.
void s_begin_or_bend(bool begin) {
  const char *what = begin ? ".begin" : ".bend";
  if (cur_file == nullptr) {
    msg_warning("%s directive without a preceding .file directive", what);
    skip_statement_silently();
    return;
  }
  if (cur_proc == nullptr) {
    msg_warning("%s directive without a preceding .ent directive", what);
    skip_statement_silently();
    return;
  }
  std::string name = read_name();
  asm_symbol *sym;
  if (begin) {
    sym = symbol_full(symbol_lookup_or_create(name.c_str()));
  } else {
    sym = symbol_lookup(name.c_str());
    if (sym == nullptr) {
      return ignore_statement(".bend directive names unknown symbol");
    }
    sym = symbol_full(sym);
  }
  ecoff_add_symbol(nullptr, begin ? stBlock : stEnd, scText, sym, 0, 0, 0);
  // The line number that follows is read and ignored.
  skip_statement_silently();
}

void s_begin(int) { s_begin_or_bend(true); }
void s_bend(int) { s_begin_or_bend(false); }

bool check_inside_def(const char *directive) {
  if (def.open) return true;
  msg_warning("%s pseudo-op used outside of .def/.endef; ignored", directive);
  skip_statement_silently();
  return false;
}

void s_def(int) {
  ecoff_debugging_seen = 1;
  if (def.open) {
    return ignore_statement(".def pseudo-op used inside of .def/.endef; ignored");
  }
  std::string name = read_name();
  if (name.empty()) {
    return ignore_statement("empty symbol name in .def; ignored");
  }
  // Starts from a blank state, so that nothing from the previous block, such as its tag, sizes or
  // function flag, carries over into this one.
  def = def_state();
  def.open = true;
  def.name = name;
  expect_end_of_statement();
}

// .dim and .esize: up to six numbers, kept in reverse order.
void read_number_list(long *out, int *count, const char *bad, const char *too_many) {
  long values[6];
  int n = 0;
  for (;;) {
    if (n == 6) {
      msg_warning("%s", too_many);
      skip_statement_silently();
      return;
    }
    values[n++] = static_cast<long>(read_absolute_value());
    skip_blank();
    if (*input_pointer != ',') break;
    ++input_pointer;
  }
  if (!at_end_of_statement() && *input_pointer != ';') {
    msg_warning("%s", bad);
    skip_statement_silently();
    return;
  }
  for (int i = n - 1; i >= 0; --i) {
    if (*count >= 6) {
      msg_warning("%s", too_many);
      break;
    }
    out[(*count)++] = values[i];
  }
  expect_end_of_statement();
}

void s_dim(int) {
  if (!check_inside_def(".dim")) return;
  read_number_list(def.type.dims, &def.type.num_dims, "badly formed .dim directive", "too many .dim entries");
}

void s_esize(int) {
  if (!check_inside_def(".size")) return;
  read_number_list(def.type.sizes, &def.type.num_sizes, "badly formed .size directive", "too many .size entries");
}

void s_scl(int) {
  if (!check_inside_def(".scl")) return;
  long scl = static_cast<long>(read_absolute_value());
  if (scl < 0 || scl > 106) {
    // The storage-class table ends at 106.
    msg_warning("unknown storage class %ld; ignored", scl);
  } else {
    coff_class c = coff_class_of(scl);
    def.st = c.st;
    def.sc = c.sc;
  }
  expect_end_of_statement();
}

// Splits the operand into a basic type and derived types. For 0x64, the low four bits, 4, give
// btInt; the remaining 6 is read as 2 (tqProc), then 1 (tqPtr). Reversed, this is {tqPtr, tqProc};
// the trailing tqProc is removed and sets is_function, which leaves a pointer to int as the return
// type.
void s_etype(int) {
  if (!check_inside_def(".type")) return;
  unsigned long val = static_cast<unsigned long>(read_absolute_value()) & 0xffffffffu;
  def.type.orig_type = static_cast<unsigned>(val & 0xf);
  def.type.bt = coff_basic_types[val & 0xf];
  // Derived types two bits at a time from bit 4; the first read is nearest
  // the name and ends up last.
  unsigned read[6];
  int n = 0;
  for (val >>= 4; val != 0; val >>= 2) {
    unsigned d = val & 3;
    // A zero pair below higher set bits would leave a gap in the chain of derived types, and that
    // is fatal.
    if (d == 0) msg_fatal("Unrecognized .type argument");
    if (n == 6) {
      msg_warning("the type of %s is too complex; it will be simplified", def.name.c_str());
      break;
    }
    read[n++] = d == 1 ? tqPtr : d == 2 ? tqProc : tqArray;
  }
  def.type.num_tq = n;
  for (int i = 0; i < n; ++i) def.type.tq[i] = read[n - 1 - i];
  if (n > 0 && def.type.tq[n - 1] == tqProc) {
    def.is_function = true;
    def.type.tq[n - 1] = tqNil;
    def.type.num_tq = n - 1;
  }
  expect_end_of_statement();
}

void s_tag(int) {
  if (!check_inside_def(".tag")) return;
  def.tag_name = read_name();
  def.has_tag = true;
  expect_end_of_statement();
}

// A constant goes into value. A symbol, with or without an offset, goes into value_symbol and
// addend, and makes s_endef override the storage class.
void s_val(int) {
  if (!check_inside_def(".val")) return;
  asm_expression e;
  expression(&e);
  if (e.op == op_constant) {
    def.value = e.add_number;
  } else if (e.op == op_symbol && e.add_symbol != nullptr) {
    def.value_symbol = symbol_full(e.add_symbol);
    def.addend = e.add_number;
  } else {
    msg_error(".val expression is too copmlex");
  }
  expect_end_of_statement();
}

// Turns the collected fields into a symbol. The steps are: complete the array sizes, choose the
// type index, adjust the value by class, add the symbol, and for a block link it to its tag. A
// function .def adds no symbol here; s_ent creates that one.
void s_endef(int) {
  expect_end_of_statement();
  if (!def.open) {
    msg_warning(".endef pseudo-op used before .def; ignored");
    return;
  }
  // Cleared before the checks, so an early return on bad input still lets the next .def start.
  def.open = false;
  type_info &t = def.type;
  if (def.value_symbol != nullptr) {
    def.st = stNil;
    def.sc = scNil;
  }
  // A tag comes with one size of its own, which must not be counted as an array size or bitfield
  // width below.
  t.extra_sizes = def.has_tag ? 1 : 0;
  if (t.num_dims > 0) {
    if (t.num_sizes - t.extra_sizes != 1 || t.num_sizes > t.num_dims) {
      msg_error("bad COFF debugging information");
      return;
    }
    t.extra_sizes = 0;
    // Only the total size was given, so the others are found by dividing inwards. With dims {3, 2}
    // and a total of 24, sizes[1] is 24 and sizes[0] is 24/2 = 12. Going from the last index down
    // matters, since each step uses the one before.
    if (t.num_sizes < t.num_dims) {
      long total = t.sizes[t.num_sizes - 1];
      t.sizes[t.num_dims - 1] = total;
      for (int i = t.num_dims - 2; i >= 0; --i)
        t.sizes[i] = t.dims[i + 1] == 0 ? 0 : t.sizes[i + 1] / t.dims[i + 1];
      t.num_sizes = t.num_dims;
    }
  } else if (def.st == stMember && t.num_sizes - t.extra_sizes == 1) {
    t.bitfield = true;
  }
  unsigned index = 0;
  if (def.st == stBlock || def.st == stEnd) {
    index = 0;
  } else if (inside_enumeration) {
    index = static_cast<unsigned>(cur_file != nullptr ? cur_file->void_type : 0);
  } else {
    if (is_tagged(t.bt)) {
      if (!def.has_tag) {
        msg_error("no tag specified for %s", def.name.c_str());
        return;
      }
      t.tag_ptr = ecoff_get_tag(def.tag_name.c_str(), nullptr, t.bt);
    }
    if (def.is_function) {
      // The type is kept for the end of the procedure, where ecoff_add_symbol writes it after the
      // end index.
      last_function_type = t;
      return;
    }
    // A file must exist before the type is added, because auxiliary entries go into cur_file.
    if (cur_file == nullptr) ecoff_add_file(nullptr, true);
    index = static_cast<unsigned>(ecoff_add_aux_type(t, hash_reuse));
  }
  const char *name = static_cast<char *>(libtesk::obstack_copy0(&notes, def.name.c_str(), def.name.size()));
  valueT value = static_cast<valueT>(def.value);
  if (def.st == stBlock) {
    if (t.num_sizes - t.num_dims - t.extra_sizes != 1) {
      msg_error("bad COFF debugging information");
      return;
    }
    value = static_cast<valueT>(t.sizes[0]);
    if (t.orig_type == 10) inside_enumeration = true;
  } else if (def.st == stEnd) {
    name = nullptr;
    value = 0;
    inside_enumeration = false;
  } else if (def.st == stMember && !t.bitfield && !inside_enumeration) {
    // Member offsets arrive in bytes and are stored in bits, so 4 becomes 32. Bitfields and
    // enumeration members keep their value as given.
    value *= 8;
  }
  if (cur_file == nullptr) ecoff_add_file(nullptr, true);
  ecoff_symbol_record *e = ecoff_add_symbol(name, def.st, def.sc, def.value_symbol, def.addend, value, index);
  if (def.st == stBlock) {
    // Passing the new symbol defines the tag, so later uses attach to the symbol directly.
    // References that were waiting on the tag move to the symbol below, and the emptied list tells
    // close_tag_block that no placeholder is needed.
    tag *tg = ecoff_get_tag(def.name.c_str(), e, t.bt);
    forward_ref **end = &e->forward;
    while (*end != nullptr) end = &(*end)->next;
    *end = tg->forward;
    tg->forward = nullptr;
  }
}

// Opens a procedure in the current file, making a file record from the input name if there is
// none. Procedures don't nest: a second .ent before .end is dropped with a warning.
void s_ent(int) {
  if (cur_file == nullptr) ecoff_add_file(nullptr, true);
  if (cur_proc != nullptr) {
    return ignore_statement("second .ent directive found before .end directive");
  }
  std::string name = read_name();
  if (name.empty()) {
    return ignore_statement(".ent directive has no name");
  }
  cur_file->procs.emplace_back();
  procedure *p = &cur_file->procs.back();
  p->pdr.isym = p->pdr.iline = -1;
  p->pdr.lnLow = p->pdr.lnHigh = -1;
  if (first_proc == nullptr) first_proc = p;
  asm_symbol *sym = symbol_full(symbol_lookup_or_create(name.c_str()));
  symbol_object_symbol_of(sym)->flags |= SYM_FUNCTION;
  // Set before the symbol is added, because ecoff_add_symbol copies cur_proc into the new record.
  cur_proc = p;
  p->sym = ecoff_add_symbol(nullptr, stProc, scText, sym, 0, 0, 0);
  ++proc_count;
  // Lines seen while no procedure was open belong to this one.
  for (line_entry &l : noproc_lines) {
    l.proc = p;
    lines.push_back(l);
  }
  noproc_lines.clear();
  skip_statement_silently();
}

void s_end(int) {
  std::string name;
  if (!at_end_of_statement()) name = read_name();
  if (cur_file == nullptr) {
    msg_warning(".end directive without a preceding .file directive");
  } else if (cur_proc == nullptr) {
    msg_warning(".end directive without a preceding .ent directive");
  } else if (name.empty()) {
    msg_warning(".end directive has no name");
  } else if (symbol_lookup(name.c_str()) == nullptr) {
    msg_warning(".end directive names unknown symbol");
  } else {
    ecoff_add_symbol(nullptr, stEnd, scText, symbol_here(), 0, 0, 0);
  }
  // Cleared even after a warning, so a faulty .end doesn't make the next .ent look nested.
  cur_proc = nullptr;
  expect_end_of_statement();
}

void s_file(int) {
  if (cur_proc != nullptr) {
    return ignore_statement("no way to handle .file within .ent/.end section");
  }
  skip_blank();
  // A leading file number is read past and not used; files are told apart by name.
  if (*input_pointer >= '0' && *input_pointer <= '9') (void)read_absolute_value();
  skip_blank();
  int length;
  char *name = read_string_operand(&length);
  if (name == nullptr) return;
  std::string copy(name, static_cast<std::size_t>(length));
  expect_end_of_statement();
  ecoff_add_file(static_cast<char *>(libtesk::obstack_copy0(&notes, copy.c_str(), copy.size())), false);
}

void s_frame(int) {
  if (cur_proc == nullptr) {
    return ignore_statement(".frame outside of .ent");
  }
  int frame_reg = target->read_register_operand ? target->read_register_operand(true) : 0;
  skip_blank();
  if (*input_pointer != ',') {
    return ignore_statement("bad .frame directive");
  }
  ++input_pointer;
  offsetT size = read_absolute_value();
  skip_blank();
  if (*input_pointer != ',') {
    return ignore_statement("bad .frame directive");
  }
  ++input_pointer;
  int pc_reg = target->read_register_operand ? target->read_register_operand(false) : 0;
  // Stored only after both commas were found, so a badly formed directive leaves the procedure
  // record as it was.
  cur_proc->pdr.framereg = static_cast<std::int16_t>(frame_reg);
  cur_proc->pdr.frameoffset = static_cast<std::int32_t>(size);
  cur_proc->pdr.pcreg = static_cast<std::int16_t>(pc_reg);
  skip_statement_silently();
}

// Serves .mask and .fmask; the argument from the directive table is 1 for the floating-point
// registers and picks the pair of fields to set.
void s_mask(int floating) {
  if (cur_proc == nullptr) {
    msg_warning(floating ? ".fmask outside of .ent" : ".mask outside of .ent");
    skip_statement_silently();
    return;
  }
  std::uint32_t mask = static_cast<std::uint32_t>(read_absolute_value());
  skip_blank();
  if (*input_pointer != ',') {
    msg_warning(floating ? "bad .fmask directive" : "bad .mask directive");
    skip_statement_silently();
    return;
  }
  ++input_pointer;
  std::int32_t offset = static_cast<std::int32_t>(read_absolute_value());
  if (floating) {
    cur_proc->pdr.fregmask = mask;
    cur_proc->pdr.fregoffset = offset;
  } else {
    cur_proc->pdr.regmask = mask;
    cur_proc->pdr.regoffset = offset;
  }
  expect_end_of_statement();
}

// Accepted only with a current file and in the text section. The first number is read and dropped,
// and the second is the line. It becomes a line entry, or, once stabs are in use, a label symbol
// that carries the line in its index field.
void s_loc(int) {
  if (cur_file == nullptr) {
    return ignore_statement(".loc before .file");
  }
  if (current_section != text_section) {
    return ignore_statement(".loc outside of .text");
  }
  (void)read_absolute_value();
  long line = static_cast<long>(read_absolute_value());
  if (listing_flags) listing_note_source_line(static_cast<int>(line));
  if (stabs_seen)
    ecoff_add_symbol(nullptr, stLabel, scText, symbol_here(), 0, 0, static_cast<unsigned>(line));
  else
    add_line(line);
  skip_statement_silently();
}

const directive_entry ecoff_directive_table[] = {
    {"def", s_def, 0},       {"dim", s_dim, 0},          {"endef", s_endef, 0},
    {"file", s_file, 0},     {"scl", s_scl, 0},          {"tag", s_tag, 0},
    {"val", s_val, 0},       {"esize", s_esize, 0},      {"etype", s_etype, 0},
    {"begin", s_begin, 0},   {"bend", s_bend, 0},        {"end", s_end, 0},
    {"ent", s_ent, 0},       {"fmask", s_mask, 1},       {"frame", s_frame, 0},
    {"loc", s_loc, 0},       {"mask", s_mask, 0},        {"extern", ecoff_s_extern, 0},
    {"alias", discard_statement_rest, 0}, {"bgnb", discard_statement_rest, 0},
    {"endb", discard_statement_rest, 0},  {"lab", discard_statement_rest, 0},
    {"noalias", discard_statement_rest, 0}, {"verstamp", discard_statement_rest, 0},
    {"vreg", discard_statement_rest, 0},  {nullptr, nullptr, 0},
};

}  // namespace

void ecoff_insert_directive_table() { pseudo_table_insert(ecoff_directive_table, "ecoff"); }

// ---------------------------------------------------------------------------
// Stabs kept as ECOFF symbols

void ecoff_process_stab(asection *, int what, const char *string, int type, int other, int desc) {
  ecoff_debugging_seen = 1;
  if (what != 's' && what != 'n') {
    msg_error(".stab%c is not supported", what);
    skip_statement_silently();
    return;
  }
  if (other != 0) msg_warning(".stab%c: ignoring non-zero other field", what);
  ecoff_file_record *saved_file = cur_file;
  if (cur_file == nullptr) ecoff_add_file(nullptr, true);
  // The first stab adds one "@stabs" symbol ahead of the others. Setting stabs_seen also changes
  // how ecoff_add_file, s_loc and ecoff_note_source_line behave from here on.
  if (!stabs_seen) {
    stabs_seen = true;
    ecoff_add_symbol("@stabs", stNil, scInfo, nullptr, 0, static_cast<valueT>(-1), ecoff_stab_marker);
  }
  const char *name = what == 's' && string != nullptr ? string : nullptr;
  if (name != nullptr) name = static_cast<char *>(libtesk::obstack_copy0(&notes, name, std::strlen(name)));
  skip_blank();
  if (type == 68) {
    if (listing_flags) listing_note_source_line(desc);
    // The index field has 20 bits, so 0xfffff (1048575) is the highest line that fits; a larger
    // one would lose its upper bits.
    if (desc < 0 || desc > 0xfffff) {
      msg_warning("line number (%d) for .stab%c directive cannot fit in index field (20 bits)", desc, what);
      skip_statement_silently();
      return;
    }
    std::string label = read_name();
    asm_symbol *sym = symbol_full(symbol_lookup_or_create(label.c_str()));
    // The label is attached afterwards. Passing it in would tie the label to this line record and,
    // for a stab without a string, give the record the label's name.
    ecoff_symbol_record *e = ecoff_add_symbol(name, stLabel, scText, nullptr, 0, 0, static_cast<unsigned>(desc));
    e->sym = sym;
  } else {
    if (listing_flags && (type == 100 || type == 132) && string != nullptr) listing_note_source_file(string);
    asm_symbol *sym = nullptr;
    offsetT addend = 0;
    valueT value = 0;
    char c = *input_pointer;
    if ((c >= '0' && c <= '9') || c == '-' || c == '+') {
      value = static_cast<valueT>(read_absolute_value());
    } else if (!is_name_beginner(static_cast<unsigned char>(c))) {
      msg_warning("illegal .stab%c directive, bad character", what);
      skip_statement_silently();
      return;
    } else {
      asm_expression e;
      expression(&e);
      if (e.op == op_constant) {
        value = static_cast<valueT>(e.add_number);
      } else if (e.op == op_symbol && e.add_symbol != nullptr) {
        sym = symbol_full(e.add_symbol);
        addend = e.add_number;
      } else {
        sym = symbol_full(expr_to_symbol(&e));
      }
    }
    ecoff_symbol_record *e = ecoff_add_symbol(name, stNil, scNil, nullptr, addend, value,
                                              ecoff_stab_marker + static_cast<unsigned>(type & 0xff));
    e->sym = sym;
  }
  if (saved_file != nullptr) cur_file = saved_file;
  expect_end_of_statement();
}

// Small common symbols go into ".scommon", whose symbols the library gives
// the small-common section index.
void ecoff_adjust_symbol(asm_symbol *s) {
  if (!symbol_is_common(s)) return;
  valueT size = s->value.op == op_constant ? static_cast<valueT>(s->value.add_number) : 0;
  unsigned gp = jorb_get_gp_size(output_handle);
  if (size == 0 || size > gp) return;
  static asection scommon;
  static asymbol scommon_symbol;
  // Built on first use as a copy of the common section with its own name and symbol. The section
  // and its symbol must point at each other, so both links are set again after copying.
  if (scommon.name == nullptr) {
    asection *common = symbol_section_of(s);
    scommon = *common;
    scommon.name = ".scommon";
    scommon_symbol = *jorb_section_symbol(common);
    scommon_symbol.name = ".scommon";
    scommon_symbol.section = &scommon;
    scommon.symbol = &scommon_symbol;
  }
  s->bsym->section = &scommon;
}

// Makes the symbol global and records its size. The comma is optional, so ".extern x 4" and
// ".extern x, 4" mean the same, and a missing size is stored as 0.
void ecoff_s_extern(int) {
  char *name = input_pointer;
  char c = scan_symbol_end();
  // Looked up before the replaced character is restored, since the name is read in place from the
  // input buffer.
  asm_symbol *sym = symbol_lookup_or_create(name);
  *input_pointer = c;
  skip_blank();
  valueT size = 0;
  if (!at_end_of_statement()) {
    if (*input_pointer == ',') {
      ++input_pointer;
      skip_blank();
    }
    size = static_cast<valueT>(read_absolute_value());
  }
  symbol_format_data_of(sym)->ecoff_external_size = size;
  symbol_make_global(sym);
  expect_end_of_statement();
}

// Returns the debugging state to its starting values for another run. The containers own the
// records that cur_file, cur_proc and first_proc point to, so those pointers have to be cleared
// along with them.
void ecoff_reset() {
  ecoff_debugging_seen = 0;
  files.clear();
  cur_file = nullptr;
  cur_proc = first_proc = nullptr;
  proc_count = 0;
  lines.clear();
  noproc_lines.clear();
  tag_blocks.clear();
  tag_hash.clear();
  tags.clear();
  forward_refs.clear();
  stabs_seen = false;
  real_file_made = input_started = false;
  def = def_state{};
  inside_enumeration = false;
  last_function_type = type_info{};
}

}  // namespace zask
