// Stabs directives: 12-byte entries in a stab section with their strings in
// the matching string section, written by the compiler or generated for the
// assembly source itself.
#include <cstring>
#include <string>

#include "libtesk/xmalloc.h"
#include "zask/as.h"
#include "zask/config/target.h"

namespace zask {

// Turns stab directives into 12-byte entries in a stab section, appending each non-empty string to
// a paired string section. Source and generated directives share one parser: the generators build
// operand text and point the input at it for the length of one call. File-level variables remember
// the last section, file and line, so that repeats are cheap or skipped. An entry that reaches a
// section saves the section in use and returns to it, and the generators rely on that when they
// define labels there.
int stabs_generating_line = 0;

namespace {

// A section keeps the name it is made with: a new one gets a copy that
// lives as long as the run.
const char *lasting_section_name(const char *name) {
  if (asection *s = jorb_get_section_by_name(output_handle, name)) return s->name;
  return static_cast<const char *>(libtesk::obstack_copy0(&notes, name, std::strlen(name)));
}

// These two go together: the cached section is valid only for this name, and null means nothing is
// cached yet.
std::string last_stab_name;
asection *last_stab_section = nullptr;
std::string last_xstabs_name, last_xstabs_str;
std::string last_file_entry;
unsigned file_label_counter = 0, line_label_counter = 0, endfunc_counter = 0;
std::string last_line_file;
unsigned last_line = 0;
bool first_line = true;
bool function_open = false;
std::string function_start_label;
bool void_emitted = false;

// WHAT is the directive's letter: 's' carries a string, 's' and 'n' carry a value expression, and
// any other letter takes the current place as its value. Commas are checked before a section is
// switched, so a missing one leaves no half-written entry.
void stab_directive_common(int what, const char *stab_name, const char *str_name) {
  std::string string;
  if (what == 's') {
    int len;
    char *s = read_string_operand(&len);
    if (s == nullptr) return;
    string.assign(s, static_cast<std::size_t>(len));
    skip_blank();
    if (*input_pointer != ',') {
      msg_warning(".stab%c: missing comma", what);
      skip_statement_silently();
      return;
    }
    ++input_pointer;
  }
  long type, other;
  if (read_absolute_value_and_delimiter(&type) != ',') {
    // The delimiter has been consumed, so step back: it may be the end of the statement, which the
    // skip must still see.
    --input_pointer;
    msg_warning(".stab%c: missing comma", what);
    skip_statement_silently();
    return;
  }
  if (read_absolute_value_and_delimiter(&other) != ',') {
    --input_pointer;
    msg_warning(".stab%c: missing comma", what);
    skip_statement_silently();
    return;
  }
  offsetT desc = read_absolute_value();
  // Signed and unsigned 16-bit values both pass, from -0x8000 to 0xffff. Others only warn and lose
  // their high bits below: 0x12345 is stored as 0x2345.
  if (desc > 0xffff || desc < -0x8000)
    msg_warning(".stab%c: description field '%x' too big, try a different debug format", what,
                static_cast<unsigned>(desc));
  if (what == 's' || what == 'n') {
    skip_blank();
    if (*input_pointer != ',') {
      msg_warning(".stab%c: missing comma", what);
      skip_statement_silently();
      return;
    }
    ++input_pointer;
    skip_blank();
  }
  // An object format may keep stabs in its own debugging tables.
  if (!object_format->stabs_use_own_sections()) {
    object_format->process_stab(nullptr, what, string.c_str(), static_cast<int>(type), static_cast<int>(other),
                                static_cast<int>(desc));
    return;
  }
  if (listing_flags) {
    if (type == 68) listing_note_source_line(static_cast<int>(desc));
    if (type == 100 || type == 132) listing_note_source_file(string.c_str());
  }
  // The place is recorded before leaving the section: the form without a value ties its symbol to
  // it, and the switch back needs section and subsection.
  asection *saved_sec = current_section;
  int saved_sub = current_subsection;
  frag_record *saved_frag = current_frag;
  valueT saved_offset = frag_current_offset();
  if (target->flush_pending_insns) target->flush_pending_insns();
  asection *stab;
  if (last_stab_section != nullptr && last_stab_name == stab_name) {
    stab = last_stab_section;
    subseg_switch(stab, 0);
  } else {
    stab = subseg_create_named(stab_name, 0);
    last_stab_name = stab_name;
    last_stab_section = stab;
  }
  section_info *info = section_info_of(stab);
  if (!(info->bits & SECINFO_STAB_STARTED)) {
    info->bits |= SECINFO_STAB_STARTED;
    jorb_set_section_flags(output_handle, stab, SEC_READONLY | SEC_RELOC | SEC_DEBUGGING);
    object_format->init_stab_section(stab);
  }
  unsigned strx = get_stab_string_offset(string.c_str(), str_name);
  // Eight bytes hold string offset (4), type (1), other (1) and description (2); the value emitted
  // next is the last 4 of the 12.
  char *p = frag_alloc_bytes(8);
  target->number_to_chars(p, strx, 4);
  p[4] = static_cast<char>(type);
  p[5] = static_cast<char>(other);
  target->number_to_chars(p + 6, static_cast<valueT>(desc) & 0xffff, 2);
  if (what == 's' || what == 'n') {
    asm_expression e;
    expression(&e);
    emit_expression_value(&e, 4);
  } else {
    // The same name can serve many entries because symbol_new chains a symbol without entering it
    // in the name table.
    char fake[] = {'L', '0', 1, 0};
    asm_symbol *s = symbol_new(fake, saved_sec, saved_offset, saved_frag);
    asm_expression e;
    e.op = op_symbol;
    e.add_symbol = s;
    emit_expression_value(&e, 4);
  }
  subseg_switch(saved_sec, saved_sub);
  expect_end_of_statement();
}

// Runs TEXT as the operands of a stab directive.
void run_generated(int what, const std::string &text) {
  char *saved_pointer = input_pointer;
  char *saved_limit = buffer_limit;
  // The reader works on this local copy, so the old pointers must be back before it is destroyed.
  // The newline ends the statement.
  std::string buf = text;
  if (buf.empty() || buf.back() != '\n') buf.push_back('\n');
  input_pointer = buf.data();
  buffer_limit = buf.data() + buf.size();
  stab_directive_common(what, ".stab", ".stabstr");
  input_pointer = saved_pointer;
  buffer_limit = saved_limit;
}

// Kind "F" with number 3 gives L0, byte 1, F3. Byte 1 marks the name as generated, so defining it
// leaves dollar labels alone.
std::string label_name(const char *kind, unsigned n) {
  std::string s = "L0";
  s.push_back(1);
  s += kind;
  s += std::to_string(n);
  return s;
}

// A file equal to the last one entered is skipped whatever its type. The label is used before it
// is defined, and it lands at the current place because run_generated returns to the same section.
void emit_file_entry(int type, const char *file) {
  if (last_file_entry == file) return;
  std::string label = label_name("F", file_label_counter++);
  std::string text = "\"";
  for (const char *p = file; *p; ++p) {
    // Backslashes and quotes are escaped so the name cannot end the string.
    if (*p == '\\' || *p == '"') text.push_back('\\');
    text.push_back(*p);
  }
  text += "\"," + std::to_string(type) + ",0,0," + label;
  run_generated('s', text);
  symbol_define_label(label.c_str());
  last_file_entry = file;
}

}  // namespace

// Here stab_word is the string section's size so far. The first call writes a zero byte at offset
// 0, which stands for every empty string; then "ab" gets offset 1 and moves the size to 4. Equal
// strings are stored again, not shared.
unsigned get_stab_string_offset(const char *string, const char *str_name) {
  asection *saved = current_section;
  int saved_sub = current_subsection;
  asection *str = subseg_create_named(lasting_section_name(str_name), 0);
  section_info *info = section_info_of(str);
  if (info->stab_word == 0) {
    *frag_alloc_bytes(1) = 0;
    info->stab_word = 1;
    jorb_set_section_flags(output_handle, str, SEC_READONLY | SEC_DEBUGGING);
  }
  unsigned off = 0;
  std::size_t len = std::strlen(string);
  if (len > 0) {
    off = static_cast<unsigned>(info->stab_word);
    char *p = frag_alloc_bytes(len + 1);
    std::memcpy(p, string, len + 1);
    info->stab_word += len + 1;
  }
  subseg_switch(saved, saved_sub);
  return off;
}

void s_stab_directive(int what) { stab_directive_common(what, ".stab", ".stabstr"); }

void s_xstabs_directive(int what) {
  int len;
  char *name = read_string_operand(&len);
  if (name == nullptr) return;
  if (refuse_reserved_section_name(name)) {
    skip_statement_silently();
    return;
  }
  skip_blank();
  if (*input_pointer != ',') {
    msg_error("comma missing in .xstabs");
    skip_statement_silently();
    return;
  }
  ++input_pointer;
  if (last_xstabs_name != name) {
    last_xstabs_name = name;
    last_xstabs_str = std::string(name) + "str";
  }
  std::string stab = last_xstabs_name, str = last_xstabs_str;
  stab_directive_common(what, lasting_section_name(stab.c_str()), str.c_str());
}

void stabs_begin_source_file() {
  const char *file;
  unsigned line;
  input_where(&file, &line);
  if (file) emit_file_entry(100, file);
}

// Emits an entry only when the file or line changes. Inside a function the value is relative to
// its start, as in 68,0,12,LABEL-START; outside it is the label alone.
void stabs_note_source_line() {
  const char *file;
  unsigned line;
  input_where(&file, &line);
  if (file == nullptr) return;
  if (first_line) {
    first_line = false;
  } else if (last_line_file == file && last_line == line) {
    return;
  }
  last_line_file = file;
  last_line = line;
  stabs_generating_line = 1;
  emit_file_entry(132, file);
  std::string label = label_name("L", line_label_counter++);
  std::string text = "68,0," + std::to_string(line) + "," + label;
  if (function_open) text += "-" + function_start_label;
  run_generated('n', text);
  symbol_define_label(label.c_str());
  stabs_generating_line = 0;
}

void stabs_emit_function_start(const char *funcname, const char *startlabname) {
  // The function entry refers to type 1 through F1, so that type is defined first, once per run.
  if (!void_emitted) {
    void_emitted = true;
    run_generated('s', "\"void:t1=1\",128,0,0,0");
  }
  const char *file;
  unsigned line;
  input_where(&file, &line);
  run_generated('s', "\"" + std::string(funcname) + ":F1\",36,0," + std::to_string(line + 1) + "," + startlabname);
  function_start_label = startlabname;
  function_open = true;
}

// The end label marks the current place, so LABEL-START is the function's size. Later line entries
// use plain labels again.
void stabs_emit_function_end(const char *, const char *startlabname) {
  std::string label = label_name("endfunc", endfunc_counter++);
  symbol_define_label(label.c_str());
  run_generated('s', "\"\",36,0,0," + label + "-" + startlabname);
  function_open = false;
}

void stabs_reset() {
  stabs_generating_line = 0;
  last_stab_name.clear();
  last_stab_section = nullptr;
  last_xstabs_name.clear();
  last_xstabs_str.clear();
  last_file_entry.clear();
  file_label_counter = line_label_counter = endfunc_counter = 0;
  last_line_file.clear();
  last_line = 0;
  first_line = true;
  function_open = false;
  function_start_label.clear();
  void_emitted = false;
}

}  // namespace zask
