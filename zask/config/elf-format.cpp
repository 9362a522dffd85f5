// The ELF object-format layer: section directives and the section stack,
// symbol binding, visibility, type, size and versions, commons,
// identification strings, and the hooks the writer calls.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "jorb/elf/elf.h"
#include "jorb/mips/ecoff.h"
#include "zask/as.h"
#include "zask/config/target.h"

namespace zask {

namespace {

// Turns section and symbol directives into library sections, symbol flags and ELF symbol fields,
// and offers the assembler the format's hooks through one table. The handlers parse at
// input_pointer; those that change section flush the target while the old section is current, and
// most also record it in `previous_section`, with `section_stack` holding the pushed ones. Size
// expressions and version names wait on the symbol until elf_adjust_symbol resolves them. Group
// sections and stab headers are completed in elf_finish_sections, and ECOFF debugging data is
// written after the relocations. elf_format_reset clears the shared state.
constexpr std::uint64_t SHF_MIPS_GPREL_FLAG = 0x10000000;
// Default type and flags by exact section name, so .text.foo matches no row. The null name ends
// the table, as the lookup has no count to go by.
const elf_section_row generic_section_rows[] = {
    {".bss", SHT_NOBITS, SHF_ALLOC | SHF_WRITE},
    {".comment", SHT_PROGBITS, 0},
    {".data", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE},
    {".data1", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE},
    {".debug", SHT_PROGBITS, 0},
    {".fini", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR},
    {".init", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR},
    {".line", SHT_PROGBITS, 0},
    {".note", SHT_NOTE, 0},
    {".rodata", SHT_PROGBITS, SHF_ALLOC},
    {".rodata1", SHT_PROGBITS, SHF_ALLOC},
    {".tbss", SHT_NOBITS, SHF_ALLOC | SHF_WRITE | SHF_TLS},
    {".tdata", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE | SHF_TLS},
    {".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR},
    {".init_array", SHT_INIT_ARRAY, SHF_ALLOC | SHF_WRITE},
    {".fini_array", SHT_FINI_ARRAY, SHF_ALLOC | SHF_WRITE},
    {".preinit_array", SHT_PREINIT_ARRAY, SHF_ALLOC | SHF_WRITE},
    {nullptr, 0, 0},
};
// Used when the target supplies no rows of its own.
const elf_section_row mips_section_rows[] = {
    {".sdata", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE | SHF_MIPS_GPREL_FLAG},
    {".sbss", SHT_NOBITS, SHF_ALLOC | SHF_WRITE | SHF_MIPS_GPREL_FLAG},
    {".lit4", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE | SHF_MIPS_GPREL_FLAG},
    {".lit8", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE | SHF_MIPS_GPREL_FLAG},
    {".ucode", 0x70000004, 0},
    {".mdebug", 0x70000005, 0},
    {nullptr, 0, 0},
};

// The defaults of a section name: the target's rows first, since a target
// may give a generic name its own meaning (the V850's .tdata and .tbss are
// its tiny data area, not thread-local storage), then the generic rows.
const elf_section_row *section_defaults_of(const char *name) {
  for (const elf_section_row *r = target->section_rows ? target->section_rows : mips_section_rows; r->name != nullptr;
       ++r)
    if (std::strcmp(r->name, name) == 0) return r;
  for (const elf_section_row *r = generic_section_rows; r->name != nullptr; ++r)
    if (std::strcmp(r->name, name) == 0) return r;
  // Null tells elf_switch_section to take the type and attributes exactly as the directive gave
  // them.
  return nullptr;
}

// Holds two positions: the section that was current at the push and the one .previous would have
// gone back to. Restoring both makes .previous after a .popsection behave as it did before the
// push.
struct section_stack_entry {
  section_stack_entry *next;
  asection *section, *prev_section;
  int subsection, prev_subsection;
};

section_stack_entry *section_stack = nullptr;
// Null until a first section change is recorded, which is how .previous knows it has nowhere to
// go.
asection *previous_section = nullptr;
int previous_subsection = 0;
// Set by the first .ident; null also tells elf_s_ident that the section still needs its leading
// null byte.
asection *comment_section = nullptr;

// Null when the symbol has no library symbol, or one attached to no file. The getters then answer
// 0 and the setters do nothing.
elf_symbol_type *elf_sym(asm_symbol *s) {
  asymbol *b = symbol_object_symbol_of(s);
  if (b == nullptr || b->the_jorb == nullptr) return nullptr;
  return elf_symbol_from(b->the_jorb, b);
}

// Called once the new section is current, for targets that adjust their alignment state on a
// change.
void section_change_hook() {
  if (target->set_auto_align) target->set_auto_align();
}

// SEC_READONLY comes from the absence of SHF_WRITE, and a NOBITS section is allocated but not
// loaded. So .bss becomes SEC_RELOC | SEC_ALLOC, while .text gets SEC_RELOC, SEC_READONLY,
// SEC_ALLOC, SEC_LOAD and SEC_CODE.
flagword library_flags(std::uint64_t attr, unsigned type) {
  flagword f = SEC_RELOC;
  if (!(attr & SHF_WRITE)) f |= SEC_READONLY;
  if (attr & SHF_ALLOC) f |= SEC_ALLOC;
  if ((attr & SHF_ALLOC) && type != SHT_NOBITS) f |= SEC_LOAD;
  if (attr & SHF_EXECINSTR) f |= SEC_CODE;
  if (attr & SHF_MERGE) f |= SEC_MERGE;
  if (attr & SHF_STRINGS) f |= SEC_STRINGS;
  if (attr & SHF_TLS) f |= SEC_THREAD_LOCAL;
  return f;
}

// A section name: a quoted string or the text up to a delimiter.
char *read_section_name() {
  skip_blank();
  if (*input_pointer == '"') {
    int len;
    char *s = read_string_operand(&len);
    if (s == nullptr) return nullptr;
    return s;
  }
  // An unquoted name ends at a blank, comma, semicolon or line end. The comma stays in the input,
  // and callers rely on it to find the next operand.
  char *start = input_pointer;
  while (!is_end_of_line(static_cast<unsigned char>(*input_pointer)) && *input_pointer != '\t' &&
         *input_pointer != ',' && *input_pointer != ';' && *input_pointer != ' ')
    ++input_pointer;
  if (input_pointer == start) {
    msg_warning("missing name");
    skip_statement_silently();
    return nullptr;
  }
  // The name in the input line has no terminating null, so a terminated copy goes on the notes.
  char *name = static_cast<char *>(libtesk::obstack_copy0(&notes, start, static_cast<std::size_t>(input_pointer - start)));
  skip_blank();
  return name;
}

// Returns the SHF_ bits, or -1 for an unknown letter. As -1 has all its bits set, callers must
// test the sign before testing a flag.
std::int64_t parse_flag_letters(const char *s) {
  std::int64_t attr = 0;
  for (; *s; ++s) {
    switch (*s) {
      case 'a':
        attr |= SHF_ALLOC;
        // Directly after 'a', an 'm' means merge and a following 's' means strings: "ams" gives
        // SHF_ALLOC | SHF_MERGE | SHF_STRINGS. Looking one character ahead meets the terminating
        // null at the latest.
        if (s[1] == 'm') {
          attr |= SHF_MERGE;
          ++s;
          if (s[1] == 's') {
            attr |= SHF_STRINGS;
            ++s;
          }
        }
        break;
      case 'w': attr |= SHF_WRITE; break;
      case 'x': attr |= SHF_EXECINSTR; break;
      case 'M': attr |= SHF_MERGE; break;
      case 'S': attr |= SHF_STRINGS; break;
      case 'G': attr |= SHF_GROUP; break;
      case 'T': attr |= SHF_TLS; break;
      default:
        msg_warning("unrecognized .section attribute: want a,w,x,M,S,G,T");
        return -1;
    }
  }
  return attr;
}

// The 0 returned for an unknown word is the same as giving no type, so elf_switch_section falls
// back to the default for the name.
unsigned parse_section_type(const char *s) {
  if (std::strcmp(s, "progbits") == 0) return SHT_PROGBITS;
  if (std::strcmp(s, "nobits") == 0) return SHT_NOBITS;
  msg_warning("unrecognized section type");
  return 0;
}

}  // namespace

// Reading an ELF attribute of a local record finds none; setting one converts it.
int elf_symbol_other_of(asm_symbol *s) {
  elf_symbol_type *e = symbol_is_local_record(s) ? nullptr : elf_sym(s);
  return e ? e->internal_elf_sym.st_other : 0;
}
// Without an ELF symbol record the value is dropped silently. The field is one byte, so higher
// bits of `other` are lost.
void elf_symbol_other_set(asm_symbol *s, int other) {
  if (elf_symbol_type *e = elf_sym(s)) e->internal_elf_sym.st_other = static_cast<unsigned char>(other);
}
valueT elf_symbol_size_of(asm_symbol *s) {
  elf_symbol_type *e = symbol_is_local_record(s) ? nullptr : elf_sym(s);
  return e ? e->internal_elf_sym.st_size : 0;
}
void elf_symbol_size_set(asm_symbol *s, valueT size) {
  if (elf_symbol_type *e = elf_sym(s)) e->internal_elf_sym.st_size = size;
}
// The alignment shares st_value, which for an ELF common symbol holds the alignment instead of an
// address.
valueT elf_symbol_align_of(asm_symbol *s) {
  elf_symbol_type *e = symbol_is_local_record(s) ? nullptr : elf_sym(s);
  return e ? e->internal_elf_sym.st_value : 0;
}
void elf_symbol_align_set(asm_symbol *s, valueT align) {
  if (elf_symbol_type *e = elf_sym(s)) e->internal_elf_sym.st_value = align;
}

flagword elf_applicable_section_flags() {
  return SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_READONLY | SEC_CODE | SEC_DATA | SEC_HAS_CONTENTS |
         SEC_THREAD_LOCAL | SEC_MERGE | SEC_STRINGS | SEC_LINK_ONCE | SEC_LINK_DUPLICATES | SEC_DEBUGGING;
}

// Must run before the current section changes, or .previous would lead back to the new section.
void elf_remember_previous_section() {
  previous_section = current_section;
  previous_subsection = current_subsection;
}

void elf_switch_section(const char *name, unsigned type, std::uint64_t attr, int entsize, const char *group,
                        int linkonce, int push) {
  // A refused name returns here, before the stack or the previous section has been touched.
  if (refuse_reserved_section_name(name)) return;
  flush_target();
  if (push) {
    // Saves the old `previous_section` as well, so it has to come before
    // elf_remember_previous_section overwrites that.
    auto *e = new section_stack_entry{section_stack, current_section, previous_section, current_subsection,
                                      previous_subsection};
    section_stack = e;
  }
  elf_remember_previous_section();
  // Looked up before the section is created; afterwards the name would be found in any case and
  // `is_new` could not be told.
  asection *existing = jorb_get_section_by_name(output_handle, name);
  asection *sec = subseg_create_named(name, 0);
  bool is_new = existing == nullptr;
  if (const elf_section_row *d = section_defaults_of(name)) {
    // Type 0 means the directive named none, so the default applies.
    if (type == 0) {
      type = d->type;
    } else if (type != d->type) {
      // A contradicting type loses if the section exists already or is one of the three array
      // kinds, and wins with a warning otherwise. A new .data given as nobits becomes NOBITS,
      // while .init_array given as progbits stays SHT_INIT_ARRAY.
      if (!is_new || d->type == SHT_INIT_ARRAY || d->type == SHT_FINI_ARRAY || d->type == SHT_PREINIT_ARRAY) {
        msg_warning("ignoring incorrect section type for %s", name);
        type = d->type;
      } else {
        msg_warning("setting incorrect section type for %s", name);
      }
    }
    // Warns about flags beyond the defaults; .note with exactly SHF_ALLOC is accepted quietly.
    if (is_new && (attr & ~d->flags) != 0 && !(std::strcmp(name, ".note") == 0 && attr == SHF_ALLOC))
      msg_warning("setting incorrect section attributes for %s", name);
    // The defaults are added even if the directive left them out, so .text declared with "a" alone
    // is still executable.
    attr |= d->flags;
  }
  flagword flags = library_flags(attr, type);
  if (is_new) {
    if (type == SHT_NOBITS) section_info_of(sec)->bits |= SECINFO_BSS;
    if (linkonce) flags |= SEC_LINK_ONCE | SEC_LINK_DUPLICATES_DISCARD;
    jorb_set_section_flags(output_handle, sec, flags);
    if (flags & SEC_MERGE) sec->entsize = static_cast<unsigned>(entsize);
    // Kept on the notes, since the section goes on using the name after the directive's text is
    // gone.
    if (group != nullptr)
      elf_group_name(sec) =
          static_cast<const char *>(libtesk::obstack_copy0(&notes, group, std::strlen(group)));
    // The section symbol enters the hash table only if no defined symbol has that name, so a
    // definition in the source is not hidden.
    if (asm_symbol *s = symbol_lookup(name); s == nullptr || !symbol_is_defined(s)) symbol_hash_enter(section_symbol(sec));
  } else if (attr != 0) {
    // An existing section keeps its flags. The exclusive-or finds the differing bits and the mask
    // limits the warning to those that matter here. With attr 0, as when an unlisted section is
    // named again without attributes, nothing is compared.
    flagword mask = SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_CODE | SEC_EXCLUDE | SEC_SORT_ENTRIES | SEC_MERGE |
                    SEC_STRINGS | SEC_LINK_ONCE | SEC_THREAD_LOCAL;
    if (((flags ^ sec->flags) & mask) != 0) msg_warning("ignoring changed section attributes for %s", name);
    if ((flags & SEC_MERGE) && static_cast<unsigned>(entsize) != sec->entsize)
      msg_warning("ignoring changed section entity size for %s", name);
    // Group membership is fixed at creation: a different group, or one given to a section that had
    // none, is reported and ignored.
    if ((attr & SHF_GROUP) && (elf_group_name(sec) == nullptr || group == nullptr ||
                               std::strcmp(elf_group_name(sec), group) != 0))
      msg_warning("ignoring new section group for %s", name);
  }
  section_change_hook();
}

void elf_s_section(int push) {
  if (mri_mode) {
    flush_target();
    elf_remember_previous_section();
    s_mri_section_unsupported(0);
    section_change_hook();
    return;
  }
  char *name = read_section_name();
  if (name == nullptr) return;
  // Zero in `type` and `attr` means not specified, and is what a plain section name passes on.
  unsigned type = 0;
  std::int64_t attr = 0;
  int entsize = 0;
  const char *group = nullptr;
  int linkonce = 0;
  if (*input_pointer == ',') {
    ++input_pointer;
    skip_blank();
    // Two syntaxes follow the name: a quoted string of flag letters, with optional type, entity
    // size and group after it, or a comma-separated list of words such as #alloc,#write.
    if (*input_pointer == '"') {
      int len;
      char *letters = read_string_operand(&len);
      if (letters == nullptr) return;
      attr = parse_flag_letters(letters);
      skip_blank();
      if (*input_pointer == ',') {
        // The type is optional. If what follows the comma is neither a quote nor '@' or '%', the
        // comma is put back for the entity size or group name, as in "aM",4.
        char *save = input_pointer;
        ++input_pointer;
        skip_blank();
        if (*input_pointer == '"') {
          char *t = read_string_operand(&len);
          if (t != nullptr) type = parse_section_type(t);
        } else if (*input_pointer == '@' || *input_pointer == '%') {
          ++input_pointer;
          char *t = input_pointer;
          char delim = scan_symbol_end();
          type = parse_section_type(t);
          *input_pointer = delim;
        } else {
          input_pointer = save;
        }
      }
      skip_blank();
      // The sign test keeps the -1 of an unknown letter from looking like a request for merging.
      if (attr > 0 && (attr & SHF_MERGE)) {
        if (*input_pointer == ',') {
          ++input_pointer;
          offsetT size = read_absolute_value();
          if (size < 0) {
            msg_warning("invalid merge entity size");
            // Merging needs a usable entity size, so without one the flag is dropped and the
            // section stays ordinary.
            attr &= ~static_cast<std::int64_t>(SHF_MERGE);
            entsize = 0;
          } else {
            entsize = static_cast<int>(size);
          }
        } else {
          msg_warning("entity size for SHF_MERGE not specified");
          attr &= ~static_cast<std::int64_t>(SHF_MERGE);
        }
      }
      skip_blank();
      if (attr > 0 && (attr & SHF_GROUP)) {
        if (*input_pointer == ',') {
          ++input_pointer;
          group = read_section_name();
          if (group == nullptr) {
            attr &= ~static_cast<std::int64_t>(SHF_GROUP);
          } else if (std::strncmp(input_pointer, ",comdat", 7) == 0) {
            input_pointer += 7;
            linkonce = 1;
          } else if (std::strncmp(name, ".gnu.linkonce", 13) == 0) {
            linkonce = 1;
          }
        } else {
          msg_warning("group name for SHF_GROUP not specified");
          attr &= ~static_cast<std::int64_t>(SHF_GROUP);
        }
      }
    } else {
      // One '#word' per round. An unknown word is reported and passed over, but a missing '#'
      // abandons the directive before any section change.
      for (;;) {
        skip_blank();
        if (*input_pointer != '#') {
          msg_warning("character following name is not '#'");
          skip_statement_silently();
          return;
        }
        ++input_pointer;
        char *w = input_pointer;
        char delim = scan_symbol_end();
        if (std::strcmp(w, "write") == 0) attr |= SHF_WRITE;
        else if (std::strcmp(w, "alloc") == 0) attr |= SHF_ALLOC;
        else if (std::strcmp(w, "execinstr") == 0) attr |= SHF_EXECINSTR;
        else if (std::strcmp(w, "tls") == 0) attr |= SHF_TLS;
        else msg_warning("unrecognized section attribute");
        *input_pointer = delim;
        skip_blank();
        if (*input_pointer != ',') break;
        ++input_pointer;
      }
    }
  }
  // An unknown flag letter leaves the section with the default attributes of its name instead of a
  // mask of all ones.
  if (attr < 0) attr = 0;
  expect_end_of_statement();
  elf_switch_section(name, type, static_cast<std::uint64_t>(attr), entsize, group, linkonce, push);
}

namespace {

void elf_s_previous(int) {
  if (previous_section == nullptr) {
    msg_warning(".previous without corresponding .section; ignored");
    expect_end_of_statement();
    return;
  }
  flush_target();
  // Both values are taken before the current position replaces them. This makes the directive a
  // swap: two .previous in a row end where they began.
  asection *s = previous_section;
  int n = previous_subsection;
  elf_remember_previous_section();
  subseg_switch(s, n);
  section_change_hook();
  expect_end_of_statement();
}

void elf_s_popsection(int) {
  if (section_stack == nullptr) {
    msg_warning(".popsection without corresponding .pushsection; ignored");
    expect_end_of_statement();
    return;
  }
  flush_target();
  section_stack_entry *e = section_stack;
  // Unlinked first and deleted last, because the switch below still reads the entry. The popped
  // position is not itself recorded as the previous one.
  section_stack = e->next;
  previous_section = e->prev_section;
  previous_subsection = e->prev_subsection;
  subseg_switch(e->section, e->subsection);
  delete e;
  section_change_hook();
  expect_end_of_statement();
}

void elf_s_subsection(int) {
  flush_target();
  // .subsection counts as a section change, so .previous returns to the old subsection of the same
  // section.
  elf_remember_previous_section();
  offsetT n = read_absolute_value();
  subseg_switch(current_section, static_cast<int>(n));
  expect_end_of_statement();
  section_change_hook();
}

void elf_s_data(int) {
  flush_target();
  elf_remember_previous_section();
  s_data_directive(0);
}

void elf_s_text(int) {
  flush_target();
  elf_remember_previous_section();
  s_text_directive(0);
}

void elf_s_line(int) {
  offsetT n = read_absolute_value();
  input_set_logical_line(nullptr, static_cast<int>(n) - 1);
  expect_end_of_statement();
}

void elf_s_ident(int) {
  flush_target();
  // The position is put back at the end without touching `previous_section`, so .ident is
  // invisible to .previous.
  asection *old = current_section;
  int old_sub = current_subsection;
  if (comment_section == nullptr) {
    // The first .ident creates the section and writes one null byte, so the first string starts at
    // offset 1. Later ones append to subsection 0.
    comment_section = subseg_create_named(".comment", 0);
    jorb_set_section_flags(output_handle, comment_section, SEC_READONLY | SEC_HAS_CONTENTS);
    *frag_alloc_bytes(1) = 0;
  } else {
    subseg_switch(comment_section, 0);
  }
  s_string_directive(1);
  subseg_switch(old, old_sub);
}

void elf_s_version(int) {
  skip_blank();
  if (*input_pointer != '"') {
    msg_error("expected quoted string");
    skip_rest_of_statement();
    return;
  }
  int len;
  // The string is read before the section changes, so a malformed one returns with the section
  // untouched.
  char *text = read_string_operand(&len);
  if (text == nullptr) return;
  flush_target();
  asection *old = current_section;
  int old_sub = current_subsection;
  asection *note = subseg_create_named(".note", 0);
  jorb_set_section_flags(output_handle, note, SEC_READONLY | SEC_HAS_CONTENTS);
  // A power of two, as an exponent: 2 means four bytes, which suits the note's words.
  section_raise_alignment(note, 2);
  // The name's length with its null, rounded up to a multiple of four: five characters give (5 + 1
  // + 3) & ~3 = 8. The alignment after the name supplies the padding this counts.
  valueT namesz = static_cast<valueT>((len + 1 + 3) & ~3);
  // The note header is three four-byte words: the name size, a zero descriptor size, and type 1.
  // They are written in the target's byte order.
  char *p = frag_alloc_bytes(12);
  target->number_to_chars(p, namesz, 4);
  target->number_to_chars(p + 4, 0, 4);
  target->number_to_chars(p + 8, 1, 4);
  for (int i = 0; i < len; ++i) frag_append_byte(text[i]);
  frag_append_byte(0);
  frag_start_alignment(2, 0, 0);
  subseg_switch(old, old_sub);
  expect_end_of_statement();
}

// Symbol directives.

asm_symbol *read_symbol_name(std::string *name_out) {
  skip_blank();
  char *name = input_pointer;
  char delim = scan_symbol_end();
  // An empty name yields null without a message, so the caller decides whether that is an error.
  // The delimiter is put back on this path too, or the line would stay cut.
  if (*name == 0) {
    *input_pointer = delim;
    return nullptr;
  }
  // Copied while the name is still terminated in the buffer.
  if (name_out) *name_out = name;
  // Every directive that names a symbol here sets an attribute of a full symbol.
  asm_symbol *s = symbol_full(symbol_lookup_or_create(name));
  *input_pointer = delim;
  return s;
}

// Applies the action to one symbol before reading the next, so the names ahead of a bad one still
// take effect. An empty name or a comma just before the newline ends the list.
template <typename F>
void symbol_list(F apply) {
  for (;;) {
    asm_symbol *s = read_symbol_name(nullptr);
    if (s == nullptr) break;
    apply(s);
    skip_blank();
    if (*input_pointer != ',') break;
    ++input_pointer;
    skip_blank();
    if (*input_pointer == '\n') break;
  }
  expect_end_of_statement();
}

void elf_s_local(int) {
  symbol_list([](asm_symbol *s) {
    s->bsym->flags &= ~SYM_GLOBAL;
    symbol_make_local(s);
    // Also read by elf_common_parse: a later .comm of this symbol then gets space in .bss instead
    // of becoming a common symbol.
    s->obj.marked_local = 1;
  });
}

void elf_s_weak(int) {
  symbol_list([](asm_symbol *s) {
    symbol_make_weak(s);
    // The same mark as .local sets, so a .comm after .weak allocates in .bss, too. A symbol that
    // is both weak and common is refused in elf_adjust_symbol.
    s->obj.marked_local = 1;
  });
}

void obj_elf_visibility(int visibility) {
  symbol_list([visibility](asm_symbol *s) {
    // Visibility is the low two bits of st_other. They are cleared first so that a second
    // directive replaces the first, while the other bits are kept.
    elf_symbol_other_set(s, (elf_symbol_other_of(s) & ~3) | visibility);
  });
}

// Shared by the common directives. On null an error has been reported and the statement skipped,
// so the callers check for the statement's end on success alone. Which of two results is produced,
// real space in .bss or a common symbol, depends on `marked_local`.
asm_symbol *elf_common_parse() {
  std::string name;
  asm_symbol *s = read_symbol_name(&name);
  skip_blank();
  if (s == nullptr || *input_pointer != ',') {
    msg_error("expected comma after symbol-name");
    skip_statement_silently();
    return nullptr;
  }
  ++input_pointer;
  offsetT size = read_absolute_value();
  // With 32-bit addresses a size of 0x100000000 leaves 1 after the shift and is refused; with
  // 64-bit ones just the sign is checked.
  int bits = jorb_arch_bits_per_address(output_handle);
  // A shift by the value's full width is undefined: only narrower addresses limit the size.
  if (size < 0 || (bits < static_cast<int>(sizeof(valueT) * 8) && static_cast<valueT>(size) >> bits != 0)) {
    msg_error(".COMMon length (%ld) out of range, ignored.", static_cast<long>(size));
    skip_statement_silently();
    return nullptr;
  }
  if (symbol_is_defined(s) && !symbol_is_common(s)) {
    msg_error("symbol `%s' is already defined", name.c_str());
    skip_statement_silently();
    return nullptr;
  }
  // A common or still undefined symbol may already carry a constant size. Zero means none was
  // given and silences the comparison below.
  valueT old = symbol_is_common(s) || !symbol_is_defined(s) ? (s->value.op == op_constant ? static_cast<valueT>(s->value.add_number) : 0) : 0;
  if (old != 0 && old != static_cast<valueT>(size))
    msg_warning("length of .comm \"%s\" is already %ld; not changed to %ld", name.c_str(), static_cast<long>(old),
                static_cast<long>(size));
  offsetT align = 0;
  skip_blank();
  if (*input_pointer == ',') {
    ++input_pointer;
    skip_blank();
    if (*input_pointer == '"') {
      // The segment word and the message stay within this line.
      char *line_end = input_pointer;
      while (line_end < buffer_limit && !is_end_of_line(static_cast<unsigned char>(*line_end))) ++line_end;
      // Finding no closing quote before the line's end leaves `end` at `line_end`, which is
      // refused below.
      char *q = input_pointer + 1;
      char *end = std::find(q, line_end, '"');
      const std::string seg(q, end);
      if (end != line_end && (seg == "bss" || seg == ".bss" || seg == "data" || seg == ".data")) {
        // A segment word stands in for an alignment, and the size serves as one: 8 bytes in "bss"
        // are aligned to 8.
        align = size;
        input_pointer = end + 1;
      } else {
        msg_error("bad .common segment %s", std::string(input_pointer, line_end).c_str());
        skip_statement_silently();
        return nullptr;
      }
    } else {
      align = read_absolute_value();
      if (align < 0) {
        msg_warning("common alignment negative; 0 assumed");
        align = 0;
      }
    }
  }
  if (s->obj.marked_local) {
    // Alignment of real space is given as an exponent, so it must be an exact power of two. A
    // common symbol's is rounded up instead.
    if (align != 0 && (align & (align - 1)) != 0) {
      msg_error("common alignment not a power of 2");
      skip_statement_silently();
      return nullptr;
    }
    // Turns the alignment into its exponent, 16 into 4. Zero is handled apart because counting the
    // trailing zeros of 0 is undefined.
    int power = align ? __builtin_ctzll(static_cast<valueT>(align)) : 0;
    section_raise_alignment(bss_section, power);
    asection *old_sec = current_section;
    int old_sub = current_subsection;
    subseg_switch(bss_section, 0);
    if (power) frag_start_alignment(power, 0, 0);
    // If the symbol already lies in .bss, its earlier fragment is detached from it before the new
    // one takes over.
    if (symbol_section_of(s) == bss_section && s->frag) s->frag->symbol = nullptr;
    // The fragment and offset are recorded after the alignment and before the space is reserved,
    // so the symbol marks the first aligned byte.
    s->frag = current_frag;
    symbol_value_set(s, frag_current_offset());
    char *p = frag_start_variant(frag_org, 1, 1, 0, s, size, nullptr);
    *p = 0;
    elf_symbol_size_set(s, static_cast<valueT>(size));
    S_SET_SEGMENT(s, bss_section);
    s->bsym->flags &= ~SYM_GLOBAL;
    subseg_switch(old_sec, old_sub);
  } else {
    // An ELF common symbol's value field holds its alignment, which must be
    // a power of two; anything else is rounded up to one.
    valueT a = static_cast<valueT>(align);
    if (a != 0 && (a & (a - 1)) != 0) {
      // The smallest power of two not below the alignment: 12 passes through 1, 2, 4 and 8 and
      // ends at 16.
      valueT p2 = 1;
      while (p2 < a) p2 <<= 1;
      msg_warning("common alignment %ld is not a power of 2; %lu used", static_cast<long>(a),
                  static_cast<unsigned long>(p2));
      a = p2;
    }
    // The symbol's own value holds the size of a common symbol, while its ELF record takes the
    // alignment.
    symbol_value_set(s, static_cast<valueT>(size));
    elf_symbol_align_set(s, a);
    symbol_make_global(s);
    s->bsym->section = &jorb_com_section;
  }
  s->bsym->flags |= SYM_OBJECT;
  return s;
}

void elf_s_common(int is_common) {
  // MRI mode treats .common differently; .comm, entered with 0, keeps its ELF meaning there.
  if (mri_mode && is_common) {
    s_mri_section_unsupported(0);
    return;
  }
  if (elf_common_parse() != nullptr) expect_end_of_statement();
}

void elf_s_tls_common(int) {
  if (asm_symbol *s = elf_common_parse()) {
    // A common symbol is thread-local by declaration: there is no section
    // of its own to check against.
    s->bsym->flags |= SYM_THREAD_LOCAL;
    expect_end_of_statement();
  }
}

// A symbol's size expression lives on the notes with the symbol: a run in
// process lets both go at once, however it ended.
asm_expression *new_size_expression(const asm_expression &e) {
  // A copy is needed because the callers' expression may be a local variable or belong to another
  // symbol.
  return new (libtesk::obstack_alloc(&notes, sizeof(asm_expression))) asm_expression(e);
}

void elf_s_size(int) {
  std::string name;
  asm_symbol *s = read_symbol_name(&name);
  skip_blank();
  if (s == nullptr || *input_pointer != ',') {
    msg_error("expected comma after name `%s' in .size directive", name.c_str());
    skip_rest_of_statement();
    return;
  }
  ++input_pointer;
  asm_expression e;
  expression(&e);
  if (e.op == op_absent) {
    msg_error("missing expression in .size directive");
    // After the error a missing expression is treated as size 0, so the rest of the handler needs
    // no special case.
    e.op = op_constant;
    e.add_number = 0;
  }
  if (e.op == op_constant) {
    elf_symbol_size_set(s, static_cast<valueT>(e.add_number));
    // A constant replaces an earlier expression, which would otherwise overwrite it in
    // elf_adjust_symbol.
    s->obj.size_expression = nullptr;
  } else {
    // Kept unevaluated, since in `. - f` the addresses may still move while fragments are being
    // sized.
    s->obj.size_expression = new_size_expression(e);
  }
  expect_end_of_statement();
}

void elf_s_type(int) {
  std::string name;
  asm_symbol *s = read_symbol_name(&name);
  skip_blank();
  if (*input_pointer == ',') ++input_pointer;
  skip_blank();
  // The type word may follow '#', '@', '%', a quote or nothing, and the comma before it is
  // optional as well.
  if (*input_pointer == '#' || *input_pointer == '@' || *input_pointer == '%' || *input_pointer == '"')
    ++input_pointer;
  char *w = input_pointer;
  char delim = scan_symbol_end();
  // Copied before the delimiter goes back over the terminating null.
  std::string word = w;
  *input_pointer = delim;
  if (*input_pointer == '"') ++input_pointer;
  if (s == nullptr) {
    skip_rest_of_statement();
    return;
  }
  // Flags are added to what the symbol has; an earlier type is not cleared.
  if (word == "function" || word == "STT_FUNC")
    s->bsym->flags |= SYM_FUNCTION;
  else if (word == "object" || word == "STT_OBJECT")
    s->bsym->flags |= SYM_OBJECT;
  else if (word == "tls_object" || word == "STT_TLS")
    s->bsym->flags |= SYM_THREAD_LOCAL | SYM_OBJECT;
  else
    msg_error("unrecognized symbol type \"%s\"", word.c_str());
  expect_end_of_statement();
}

void elf_s_symver(int) {
  std::string name;
  asm_symbol *s = read_symbol_name(&name);
  skip_blank();
  if (s == nullptr || *input_pointer != ',') {
    msg_error("expected comma after name in .symver");
    skip_rest_of_statement();
    return;
  }
  ++input_pointer;
  skip_blank();
  // The loop takes '@' besides name characters, so a name such as foo@@V1 is read whole.
  char *start = input_pointer;
  while (is_part_of_name(static_cast<unsigned char>(*input_pointer)) || *input_pointer == '@') ++input_pointer;
  std::string versioned(start, static_cast<std::size_t>(input_pointer - start));
  // The first version name stays. Repeating the same one is harmless, and a different one is an
  // error.
  if (s->obj.version_name == nullptr) {
    // On the notes, like the symbol it renames: a run in process lets both go at once.
    s->obj.version_name = static_cast<char *>(libtesk::obstack_copy0(&notes, versioned.data(), versioned.size()));
    if (versioned.find('@') == std::string::npos)
      msg_error("missing version name in `%s' for symbol `%s'", versioned.c_str(), name.c_str());
  } else if (versioned != s->obj.version_name) {
    msg_error("multiple versions [`%s'|`%s'] for symbol `%s'", s->obj.version_name, versioned.c_str(),
              name.c_str());
  }
  expect_end_of_statement();
}

void obj_elf_vtable_inherit(int) {
  skip_blank();
  if (*input_pointer == '#') ++input_pointer;
  char *cname = input_pointer;
  char delim = scan_symbol_end();
  std::string child = cname;
  *input_pointer = delim;
  asm_symbol *cs = symbol_lookup(child.c_str());
  // An unsuitable child is remembered instead of returning, so the rest of the statement is still
  // parsed and checked, but no fixup is made.
  bool bad = false;
  if (cs == nullptr || symbol_frag_of(cs) == nullptr || !symbol_is_defined(cs)) {
    msg_error("expected `%s' to have already been set for .vtable_inherit", child.c_str());
    bad = true;
  }
  skip_blank();
  if (*input_pointer != ',') {
    msg_error("expected comma after name in .vtable_inherit");
    skip_rest_of_statement();
    return;
  }
  ++input_pointer;
  skip_blank();
  if (*input_pointer == '#') ++input_pointer;
  asm_symbol *parent;
  // A lone 0 in place of the parent means there is none, and the absolute section's symbol stands
  // for that.
  if (input_pointer[0] == '0' && (is_end_of_line(static_cast<unsigned char>(input_pointer[1])) || input_pointer[1] == ' ')) {
    parent = section_symbol(&jorb_abs_section);
    ++input_pointer;
  } else {
    parent = read_symbol_name(nullptr);
  }
  if (!bad && parent != nullptr) {
    frag_record *f = symbol_frag_of(cs);
    // Size 0 means the fixup covers no bytes: it carries the relation between the two tables to
    // the linker at the child's own position.
    fix_new_internal(f, static_cast<int>(symbol_value_get(cs)), 0, parent, nullptr, 0, 0, JORB_RELOC_VTABLE_INHERIT);
  }
  expect_end_of_statement();
}

void elf_s_vtable_entry(int) {
  asm_symbol *s = read_symbol_name(nullptr);
  skip_blank();
  if (s == nullptr || *input_pointer != ',') {
    msg_error("expected comma after name in .vtable_entry");
    skip_rest_of_statement();
    return;
  }
  ++input_pointer;
  skip_blank();
  if (*input_pointer == '#') ++input_pointer;
  offsetT off = read_absolute_value();
  // Asking for no bytes gives the current position without adding data. It comes first so that
  // `current_frag` and the pointer belong together in the offset below.
  char *p = frag_alloc_bytes(0);
  fix_new_internal(current_frag, static_cast<int>(p - current_frag->contents()), 0, s, nullptr, off, 0,
                   JORB_RELOC_VTABLE_ENTRY);
  expect_end_of_statement();
}

// The last column is the argument passed to the handler, which lets section and pushsection share
// one function, and the visibility directives another. The null row ends the table.
const directive_entry elf_directive_table[] = {
    {"comm", elf_s_common, 0},
    {"common", elf_s_common, 1},
    {"ident", elf_s_ident, 0},
    {"local", elf_s_local, 0},
    {"previous", elf_s_previous, 0},
    {"section", elf_s_section, 0},
    {"section.s", elf_s_section, 0},
    {"sect", elf_s_section, 0},
    {"sect.s", elf_s_section, 0},
    {"pushsection", elf_s_section, 1},
    {"popsection", elf_s_popsection, 0},
    {"size", elf_s_size, 0},
    {"type", elf_s_type, 0},
    {"version", elf_s_version, 0},
    {"weak", elf_s_weak, 0},
    {"internal", obj_elf_visibility, STV_INTERNAL},
    {"hidden", obj_elf_visibility, STV_HIDDEN},
    {"protected", obj_elf_visibility, STV_PROTECTED},
    {"line", elf_s_line, 0},
    {"symver", elf_s_symver, 0},
    {"subsection", elf_s_subsection, 0},
    {"vtable_inherit", obj_elf_vtable_inherit, 0},
    {"vtable_entry", elf_s_vtable_entry, 0},
    {"2byte", emit_constant_list, 2},
    {"4byte", emit_constant_list, 4},
    {"8byte", emit_constant_list, 8},
    {"data", elf_s_data, 0},
    {"text", elf_s_text, 0},
    {"tls_common", elf_s_tls_common, 0},
    {nullptr, nullptr, 0},
};

}  // namespace

void elf_insert_directive_tables() {
  // The ECOFF directives are added on top only when that kind of debugging is on.
  pseudo_table_insert(elf_directive_table, "obj");
  if (ecoff_debugging_on()) ecoff_insert_directive_table();
}

void elf_format_begin() {
  // Makes the three standard sections findable by name; other sections get their symbols entered
  // by elf_switch_section as they are created.
  symbol_hash_enter(section_symbol(text_section));
  symbol_hash_enter(section_symbol(data_section));
  symbol_hash_enter(section_symbol(bss_section));
}

void elf_make_file_symbol(const char *name) {
  asm_symbol *s = symbol_new(name, &jorb_abs_section, 0, &zero_address_frag);
  s->bsym->flags |= SYM_FILE;
  // ELF wants the file symbol ahead of the other local ones, so it is moved from where it was
  // created to the head of the chain. If it is there already, nothing is moved.
  if (symbol_chain_head != s) {
    symbol_remove(s, &symbol_chain_head, &symbol_chain_tail);
    symbol_insert(s, symbol_chain_head, &symbol_chain_head, &symbol_chain_tail);
  }
  if (ecoff_debugging_on()) ecoff_switch_file(name);
}

void elf_new_symbol_hook(asm_symbol *s) {
  // Both pointers must start null: later steps take a non-null one as a pending size or version.
  s->obj.size_expression = nullptr;
  s->obj.version_name = nullptr;
  if (ecoff_debugging_on()) ecoff_new_symbol(s);
}

void elf_input_begin_hook() {
  if (ecoff_debugging_on()) ecoff_input_begin();
}

void elf_copy_symbol_traits(asm_symbol *dest, asm_symbol *src) {
  if (src->obj.size_expression != nullptr) {
    // The destination gets an expression of its own rather than sharing the source's, so changing
    // one later cannot affect the other.
    if (dest->obj.size_expression == nullptr) dest->obj.size_expression = new_size_expression(*src->obj.size_expression);
    *dest->obj.size_expression = *src->obj.size_expression;
  } else {
    dest->obj.size_expression = nullptr;
  }
  elf_symbol_size_set(dest, elf_symbol_size_of(src));
  // The destination keeps its visibility bits and takes the rest from the source: 2 and 0x61 give
  // 2 | 0x60 = 0x62.
  elf_symbol_other_set(dest, (elf_symbol_other_of(dest) & 3) | (elf_symbol_other_of(src) & ~3));
}

bool elf_section_symbol_relocatable(asection *section) { return section->owner != nullptr; }

// Expects symbol values to be final, since it turns the stored expression into a number and
// applies the version name. Setting `*drop` asks the caller to leave the symbol out.
void elf_adjust_symbol(asm_symbol *s, int *drop) {
  if (asm_expression *e = s->obj.size_expression) {
    if ((e->op == op_subtract || e->op == op_symbol) && e->add_symbol != nullptr) {
      // For `.size f, . - f` with f at 0x10 and the end at 0x34, this takes 0x34 and subtracts
      // 0x10, storing 0x24.
      valueT v = symbol_value_get(e->add_symbol) + static_cast<valueT>(e->add_number);
      if (e->op == op_subtract) v -= symbol_value_get(e->op_symbol);
      elf_symbol_size_set(s, v);
      if (e->op == op_symbol && e->add_number == 0) {
        // A bare symbol is no size.
        msg_error(".size expression too complicated to fix up");
      }
    } else {
      msg_error(".size expression too complicated to fix up");
    }
    // Cleared so that the size counts as settled.
    s->obj.size_expression = nullptr;
  }
  if (char *v = s->obj.version_name) {
    if (!symbol_is_defined(s)) {
      // A default version, marked "@@", needs a definition in this file, so an undefined symbol is
      // refused; "@@@" is exempt from that test.
      if (std::strstr(v, "@@") != nullptr && std::strstr(v, "@@@") == nullptr) {
        msg_error("invalid attempt to declare external version name as default in symbol `%s'", v);
        *drop = 1;
      }
      symbol_name_set(s, v);
    } else if (char *t = std::strstr(v, "@@@")) {
      // The symbol is defined, so "@@@" becomes "@@": foo@@@V1 turns into foo@@V1. The ranges
      // overlap, hence memmove, and the extra byte carries the terminating null.
      std::memmove(t + 2, t + 3, std::strlen(t + 3) + 1);
      symbol_name_set(s, v);
    } else if (!s->chained || symbol_table_frozen) {
      symbol_name_set(s, v);
    } else {
      // Otherwise the symbol keeps its plain name, and a second one with the versioned name is
      // given the same value, section and fragment.
      asm_symbol *alias = symbol_lookup(v);
      if (alias == nullptr) {
        alias = symbol_new(v, symbol_section_of(s), 0, s->frag);
        symbol_hash_enter(alias);
      }
      alias->value = s->value;
      alias->bsym->section = symbol_section_of(s);
      alias->frag = s->frag;
      // The copied value is taken as final and must not be resolved again.
      alias->flags |= SYMF_RESOLVED;
      alias->bsym->flags |= s->bsym->flags & (SYM_FUNCTION | SYM_OBJECT | SYM_WEAK | SYM_GLOBAL);
      elf_symbol_other_set(alias, elf_symbol_other_of(s));
      elf_symbol_size_set(alias, elf_symbol_size_of(s));
      // The alias already bears the versioned name, so it must not be versioned in its turn.
      alias->obj.version_name = nullptr;
    }
  }
  if (symbol_is_weak(s) && symbol_is_common(s))
    msg_error("symbol `%s' can not be both weak and common", symbol_name_of(s));
  if (symbol_is_common(s)) s->bsym->flags |= SYM_OBJECT;
  if (ecoff_debugging_on()) ecoff_adjust_symbol(s);
}

void elf_prune_undefined_symbols() {
  for (asm_symbol *s = symbol_chain_head; s != nullptr;) {
    // Taken before the symbol may be unlinked.
    asm_symbol *next = s->next;
    if (!symbol_is_defined(s)) {
      if (char *v = s->obj.version_name) {
        // For an undefined symbol "@@@" shrinks to a single "@": foo@@@V1 becomes foo@V1.
        if (char *t = std::strstr(v, "@@@")) std::memmove(t + 1, t + 3, std::strlen(t + 3) + 1);
      }
      // A versioned or weak undefined symbol that nothing uses is left out of the symbol table;
      // ordinary undefined ones stay.
      if ((s->obj.version_name != nullptr || symbol_is_weak(s)) && !(s->flags & (SYMF_USED | SYMF_USED_IN_RELOC)))
        symbol_remove(s, &symbol_chain_head, &symbol_chain_tail);
    }
    s = next;
  }
}

namespace {

// One section group: its members chained through the ELF section data,
// the first one in `head`.
struct group_list {
  std::vector<asection *> head;
  // Members per group, parallel to `head`. The group section holds a flag word and a word per
  // member, so three members make 4 * (3 + 1) = 16 bytes.
  std::vector<int> count;
};

// Chains the sections by group name first and creates the group sections afterwards, when member
// counts and link-once state are known.
void build_group_sections() {
  group_list groups;
  std::vector<asymbol *> made;  // signatures no symbol of the source gave
  std::vector<asection *> sections;
  for (asection *s = output_handle->sections; s != nullptr; s = s->next) sections.push_back(s);
  for (asection *s : sections) {
    const char *name = elf_group_name(s);
    if (name == nullptr || (s->flags & SEC_GROUP)) continue;
    std::size_t i = 0;
    for (; i < groups.head.size(); ++i)
      if (std::strcmp(name, elf_group_name(groups.head[i])) == 0) break;
    if (i < groups.head.size()) {
      // Members are put in front, so sections a, b, c are chained as c, b, a.
      elf_next_in_group(s) = groups.head[i];
      groups.head[i] = s;
      ++groups.count[i];
    } else {
      elf_next_in_group(s) = nullptr;
      groups.head.push_back(s);
      groups.count.push_back(1);
    }
  }
  for (std::size_t i = 0; i < groups.head.size(); ++i) {
    const char *group_name = elf_group_name(groups.head[i]);
    flagword flags = SEC_READONLY | SEC_HAS_CONTENTS | SEC_IN_MEMORY | SEC_GROUP;
    for (asection *s = groups.head[i]; s != nullptr; s = elf_next_in_group(s)) {
      // One link-once member makes the whole group link-once. The exclusive-or spots a member that
      // differs from the state so far; if that is not the head, the members disagree and a warning
      // says how the group is treated.
      if (((s->flags ^ flags) & SEC_LINK_ONCE) == 0) continue;
      flags |= SEC_LINK_ONCE | SEC_LINK_DUPLICATES_DISCARD;
      if (s != groups.head[i]) {
        msg_warning("assuming all members of group `%s' are COMDAT", group_name);
        break;
      }
    }
    // A symbol of the group's name in the chain is the group's signature.
    asm_symbol *sig = symbol_lookup(group_name);
    // A symbol merely looked up may never reach the symbol table; one in the chain does and can
    // sign the group.
    bool named_by_symbol = sig != nullptr && !symbol_is_local_record(sig) && symbol_full(sig)->chained;
    asection *g = jorb_make_section_anyway(output_handle, named_by_symbol ? ".group" : group_name);
    if (g == nullptr || !jorb_set_section_flags(output_handle, g, flags))
      msg_fatal("can't create group: %s", jorb_errmsg(jorb_get_error()));
    g->alignment_power = 2;
    elf_next_in_group(g) = groups.head[i];
    if (named_by_symbol) {
      elf_group_id(g) = symbol_object_symbol_of(sig);
    } else {
      // Signed by a local of the group's name, not by the group section's
      // own unnamed symbol, which a linker would take for every such group.
      asymbol *id = jorb_elf_make_group_signature(output_handle, g, group_name);
      if (id == nullptr) msg_fatal("can't create group: %s", jorb_errmsg(jorb_get_error()));
      made.push_back(id);
    }
    // The library fills the group's words when it writes the file.
    jorb_set_section_size(output_handle, g, 4 * static_cast<jorb_size_type>(groups.count[i] + 1));
  }
  if (made.empty()) return;
  // The symbol table is set by now: it grows by the signatures made.
  const unsigned count = jorb_get_symcount(output_handle);
  asymbol **old = jorb_get_outsymbols(output_handle);
  // One slot more than the symbols, for the closing null. The array is allocated with the output
  // file because the file goes on using it.
  auto **grown = static_cast<asymbol **>(jorb_alloc(output_handle, sizeof(asymbol *) * (count + made.size() + 1)));
  if (grown == nullptr) msg_fatal("can't create group: %s", jorb_errmsg(jorb_get_error()));
  std::copy(old, old + count, grown);
  std::copy(made.begin(), made.end(), grown + count);
  grown[count + made.size()] = nullptr;
  if (!jorb_set_symtab(output_handle, grown, count + static_cast<unsigned>(made.size())))
    msg_assert_fail("zask/config/elf-format", __LINE__, "build_group_sections");
}

}  // namespace

void elf_finish_sections() {
  // Stab section headers.
  for (asection *s = output_handle->sections; s != nullptr; s = s->next) {
    std::size_t n = std::strlen(s->name);
    // Takes the stab sections and leaves out their string sections: .stab passes, .stabstr does
    // not.
    if (std::strncmp(s->name, ".stab", 5) != 0 || (n >= 3 && std::strcmp(s->name + n - 3, "str") == 0)) continue;
    section_info *info = section_info_of(s);
    // A stab section that only data directives filled has no header entry
    // of ours to complete: its bytes are the source's own.
    if (info == nullptr || info->stab_first_entry == nullptr) continue;
    std::string strname = std::string(s->name) + "str";
    asection *str = jorb_get_section_by_name(output_handle, strname.c_str());
    valueT strsize = str ? jorb_section_size(str) : 0;
    // Entries are 12 bytes long and the header is not counted: 60 bytes give 60 / 12 - 1 = 4.
    valueT count = jorb_section_size(s) / 12 - 1;
    // Completes the header begun by elf_stab_section_start: the entry count in two bytes at offset
    // 6, and the string section's size in four at offset 8, or 0 if there is no such section.
    target->number_to_chars(info->stab_first_entry + 6, count, 2);
    target->number_to_chars(info->stab_first_entry + 8, strsize, 4);
  }
  build_group_sections();
  if (target->write_elf_header_flags) target->write_elf_header_flags();
}

namespace {

jorb_boolean fetch_ecoff_external(asymbol *sym, EXTR *out) { return ecoff_external_of(sym, out); }
// The library's call needs a function to report indexes to, and nothing here uses them.
void ignore_external_index(asymbol *, jorb_size_type) {}

[[noreturn]] void mdebug_failure(const char *format) {
  msg_fatal(format, jorb_errmsg(jorb_get_error()));
}

}  // namespace

// Follows a fixed order: build the tables, add the external symbols, size the section, have the
// file laid out, then write at the section's position. Each step needs the result of the one
// before.
void elf_frob_file_after_relocs() {
  if (!ecoff_debugging_on()) return;
  const ecoff_debug_swap *swap = get_elf_backend_data(output_handle)->elf_backend_ecoff_debug_swap;
  if (swap == nullptr) msg_assert_fail("zask/config/obj-elf", 2058, "elf_frob_file_after_relocs");
  ecoff_debug_info debug{};
  char *buffer = nullptr;
  // A failure below ends the run with a fatal error: the tables go either way.
  struct tables_guard {
    ecoff_debug_info *debug;
    char **buffer;
    const ecoff_debug_swap *swap;
    ~tables_guard() {
      jorb_ecoff_debug_free(nullptr, output_handle, debug, swap, nullptr);
      std::free(*buffer);
    }
  } guard{&debug, &buffer, swap};
  ecoff_build_tables(&debug.symbolic_header, &buffer, swap);
  // The tables sit at their offsets in the buffer; the library places them in the file.
  const HDRR &h = debug.symbolic_header;
  // Captures the buffer pointer by value, so it must be made after ecoff_build_tables has filled
  // it in.
  auto at = [buffer](jorb_vma offset) { return buffer + offset; };
  debug.line = reinterpret_cast<jorb_byte *>(at(h.cbLineOffset));
  debug.external_pdr = at(h.cbPdOffset);
  debug.external_sym = at(h.cbSymOffset);
  debug.external_aux = reinterpret_cast<AUXU *>(at(h.cbAuxOffset));
  debug.ss = at(h.cbSsOffset);
  debug.external_fdr = at(h.cbFdOffset);
  // The external symbols add to the debugging data, so they come before its size is computed.
  if (!jorb_ecoff_debug_add_externals(output_handle, &debug, swap, true, fetch_ecoff_external, ignore_external_index))
    mdebug_failure("failed to set up debugging information: %s");
  asection *sec = jorb_get_section_by_name(output_handle, ".mdebug");
  if (sec == nullptr) msg_assert_fail("zask/config/obj-elf", 2083, "elf_frob_file_after_relocs");
  jorb_set_section_size(output_handle, sec, jorb_ecoff_debug_byte_size(output_handle, &debug, swap));
  // Writes no bytes: the call makes the library settle the file layout, which gives the section
  // the position used below.
  if (!jorb_set_section_contents(output_handle, sec, buffer, 0, 0))
    mdebug_failure("can't start writing .mdebug section: %s");
  if (sec->filepos == 0) msg_assert_fail("zask/config/obj-elf", 2094, "elf_frob_file_after_relocs");
  if (!jorb_ecoff_debug_write_to_file(output_handle, &debug, swap, sec->filepos))
    mdebug_failure("could not write .mdebug section: %s");
}

// Writes the 12-byte header entry that opens a stab section. The bytes go to the current fragment,
// so `section` has to be the current one. The count and string size stay zero until
// elf_finish_sections knows them.
void elf_stab_section_start(asection *section) {
  section_raise_alignment(section, 2);
  char *p = frag_alloc_bytes(12);
  std::memset(p, 0, 12);
  const char *file;
  unsigned line;
  input_where(&file, &line);
  std::string strname = std::string(section->name) + "str";
  // The header's first word is the offset of the source file's name in the matching string
  // section, with an empty name if there is no file.
  unsigned off = get_stab_string_offset(file ? file : "", strname.c_str());
  target->number_to_chars(p, off, 4);
  // Kept so that the header can be completed at the end; a null here marks a stab section without
  // a header of this kind.
  section_info_of(section)->stab_first_entry = p;
}

namespace {

// With ECOFF debugging on, stabs go into its tables instead of sections of their own.
bool elf_stabs_use_own_sections() { return !ecoff_debugging_on(); }
void elf_stab_section_hook(asection *section) { elf_stab_section_start(section); }

}  // namespace

const object_format_hooks *object_format = &elf_format_hooks;

// Filled by position, so the entries must follow the order of the structure's fields. A null marks
// a hook this format does not provide.
const object_format_hooks elf_format_hooks = {
    jorb_target_elf_flavour,
    2,
    elf_format_begin,
    elf_make_file_symbol,
    elf_adjust_symbol,
    elf_finish_sections,
    elf_prune_undefined_symbols,
    nullptr,
    elf_frob_file_after_relocs,
    elf_symbol_size_of,
    elf_symbol_size_set,
    elf_symbol_align_of,
    elf_symbol_align_set,
    elf_symbol_other_of,
    elf_symbol_other_set,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    elf_copy_symbol_traits,
    ecoff_note_source_line,
    ecoff_process_stab,
    elf_stabs_use_own_sections,
    elf_stab_section_hook,
    elf_section_symbol_relocatable,
    elf_insert_directive_tables,
    nullptr,
    elf_input_begin_hook,
    elf_new_symbol_hook,
};

// Frees the entries a source pushed and did not pop, and clears pointers to sections of the
// finished output. A stale `comment_section` would make the next run's first .ident switch to a
// section of the old file.
void elf_format_reset() {
  while (section_stack_entry *e = section_stack) {
    section_stack = e->next;
    delete e;
  }
  previous_section = nullptr;
  previous_subsection = 0;
  comment_section = nullptr;
}

}  // namespace zask
