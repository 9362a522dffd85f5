// The statement reader and the directive table: splits buffers of scrubbed
// lines into statements, defines labels and hands each statement to its
// directive handler, the macro processor or the target.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "libtesk/xmalloc.h"
#include "zask/as.h"
#include "zask/config/target.h"

namespace zask {

// Drives assembly of a source file: read_source_file() fetches buffers and read_statements() walks
// each one, choosing by the first character between label, assignment, directive, macro call,
// instruction and comment. The position lives in the shared pair input_pointer and buffer_limit,
// which directive handlers advance and which is replaced whenever an include, a macro expansion or
// an #APP block switches the input. Names and statements are cut in place with a NUL and the
// hidden character is put back afterwards. read_module_init() must run first, since it builds the
// character classes and the directive table, and read_reset() tears the state down for another
// run.
unsigned char name_char_class[256];
bool statement_end_char[256];
libtesk::obstack notes;
libtesk::obstack cond_obstack;
// Spelling of the latest directive, mnemonic or macro name before lowercasing, cut to 127
// characters plus the NUL.
char as_written_name[128];
// Nonzero while an alignment is owed; apply_mri_align() settles it before the next instruction or
// non-exempt directive.
int mri_pending_align = 0;
char *input_pointer = nullptr;
char *buffer_limit = nullptr;
// Label defined earlier in the current statement, or null. It survives from "foo:" to the
// instruction after it on the same line, and is cleared when a new statement starts.
asm_symbol *statement_label = nullptr;

namespace {

string_hash_table *directive_table = nullptr;
const char *table_name_now = "md";
// True only while the target's tables go in; afterwards a name that is already present is quietly
// kept.
bool duplicates_fatal = true;
bool stop_file = false;

// Character literals are plain char, which may be signed: index by the unsigned value.
unsigned char &name_class(unsigned char c) { return name_char_class[c]; }

void set_name_classes() {
  std::memset(name_char_class, 0, sizeof name_char_class);
  for (int c = 'a'; c <= 'z'; ++c) name_char_class[c] = 3;
  for (int c = 'A'; c <= 'Z'; ++c) name_char_class[c] = 3;
  for (int c = '0'; c <= '9'; ++c) name_char_class[c] = 1;
  // Bytes from 128 up count as letters, so names in UTF-8 stay in one piece.
  for (int c = 128; c < 256; ++c) name_char_class[c] = 3;
  // The dot must be able to begin a name, because directives are recognised inside the name branch
  // of read_statements().
  name_class('$') = name_class('.') = name_class('_') = 3;
}

}  // namespace

// Adds a table that ends at an entry with a null name. The hash holds pointers to the entries
// themselves, so the table must outlive it. The first insertion of a name wins; any failure other
// than a tolerated duplicate is fatal.
void pseudo_table_insert(const directive_entry *table, const char *name) {
  for (const directive_entry *e = table; e->name != nullptr; ++e) {
    const char *err = hash_add_unique(directive_table, e->name, const_cast<directive_entry *>(e));
    if (err == nullptr) continue;
    if (!duplicates_fatal && std::strcmp(err, "exists") == 0) continue;
    msg_fatal("error constructing %s pseudo-op table: %s", name, err);
  }
}

// Expects the name in lower case and without its leading dot, as read_statements() passes it;
// gives null for an unknown directive.
const directive_entry *directive_lookup(const char *name) {
  return static_cast<const directive_entry *>(hash_lookup_value(directive_table, name));
}

void directive_table_statistics(FILE *stream) { hash_statistics_print(directive_table, stream); }

void read_module_init() {
  set_name_classes();
  if (mri_mode) name_class('?') = 3;
  std::memset(statement_end_char, 0, sizeof statement_end_char);
  // NUL ends a statement too, which is what lets a NUL written into the buffer stop the operand
  // parsers.
  statement_end_char[0] = statement_end_char[static_cast<unsigned char>('\n')] = true;
  for (const char *p = target->line_separator_chars; p && *p; ++p)
    statement_end_char[static_cast<unsigned char>(*p)] = true;
  directive_table = hash_table_create();
  duplicates_fatal = true;
  // The order of insertion sets precedence: a target directive hides one of the same name from the
  // object format, which in turn hides the generic one.
  if (target->insert_directive_tables) target->insert_directive_tables();
  duplicates_fatal = false;
  table_name_now = "obj";
  object_format->insert_directive_tables();
  pseudo_table_insert(generic_directive_table, "standard");
  object_format->input_begin();
  libtesk::obstack_init(&cond_obstack);
}

namespace {

// The cut of the open MRI comment field, if any, and the character it hides.
char *mri_field_stop = nullptr;
char mri_field_saved = 0;

}  // namespace

// Hides the rest of the line from the operand parsers by putting a NUL over the statement's
// terminator. Only one cut can be open, so a nested call returns false, as does a statement with
// no terminator before buffer_limit.
bool mri_comment_begin() {
  if (!mri_mode || mri_field_stop != nullptr) return false;
  char *stop = input_pointer;
  while (stop < buffer_limit && !is_end_of_line(static_cast<unsigned char>(*stop))) ++stop;
  if (stop >= buffer_limit) return false;
  mri_field_saved = *stop;
  *stop = '\0';
  mri_field_stop = stop;
  return true;
}

void mri_comment_finish() {
  if (mri_field_stop == nullptr) return;
  *mri_field_stop = mri_field_saved;
  // Moves forward only: text left unread before the cut is the comment and is dropped, while a
  // pointer already beyond the cut stays there.
  if (input_pointer < mri_field_stop) input_pointer = mri_field_stop;
  mri_field_stop = nullptr;
}

mri_comment_scope::~mri_comment_scope() {
  // Does nothing if this scope did not make the cut or if the handler has already closed it, for
  // instance through expect_end_of_statement().
  if (!opened_ || mri_field_stop == nullptr) return;
  char *stop = mri_field_stop;
  mri_comment_finish();
  // Steps over the restored terminator, so that the reader resumes at the next statement.
  if (input_pointer <= stop && stop < buffer_limit) input_pointer = stop + 1;
}

// Closes a directive: consumes the terminator, or warns about leftover text and skips it. The cut
// is undone first, since the terminator under it must be back before it is consumed.
void expect_end_of_statement() {
  mri_comment_finish();
  skip_blank();
  if (is_end_of_line(static_cast<unsigned char>(*input_pointer)))
    ++input_pointer;
  else
    skip_rest_of_statement();
}

void skip_rest_of_statement() {
  mri_comment_finish();
  unsigned char c = static_cast<unsigned char>(*input_pointer);
  if (!is_end_of_line(c)) {
    // Only printable ASCII is quoted as a character; a tab, say, is reported as 0x9.
    if (c >= 0x20 && c < 0x7f)
      msg_warning("rest of line ignored; first ignored character is `%c'", c);
    else
      msg_warning("rest of line ignored; first ignored character valued 0x%x", c);
    while (input_pointer < buffer_limit && !is_end_of_line(static_cast<unsigned char>(*input_pointer)))
      ++input_pointer;
  }
  if (input_pointer < buffer_limit) ++input_pointer;
}

void skip_statement_silently() {
  while (input_pointer < buffer_limit && !is_end_of_line(static_cast<unsigned char>(*input_pointer)))
    ++input_pointer;
  // Passing the terminator matters: read_statements() looks at the byte before input_pointer to
  // count lines and to clear statement_label.
  if (input_pointer < buffer_limit) ++input_pointer;
}

// Takes an unused argument so that it fits the directive handler signature.
void discard_statement_rest(int) { skip_statement_silently(); }

// Skips blanks but leaves the terminator unread, so the caller still has to consume it.
bool at_end_of_statement() {
  skip_blank();
  return is_end_of_line(static_cast<unsigned char>(*input_pointer));
}

offsetT read_absolute_value() {
  asm_expression e;
  expression(&e);
  if (e.op != op_constant) {
    // A missing operand quietly counts as 0; any other non-constant is reported and then also
    // gives 0.
    if (e.op != op_absent) msg_error("bad or irreducible absolute expression");
    e.add_number = 0;
  }
  return e.add_number;
}

char read_absolute_value_and_delimiter(long *value) {
  *value = static_cast<long>(static_cast<std::int32_t>(read_absolute_value()));
  // Returns the character after the value and leaves input_pointer one past it, even if that
  // character ended the statement. The value is narrowed to 32 signed bits, so 0xffffffff is
  // stored as -1.
  return *input_pointer++;
}

asection *read_address_expression(asm_expression *e) {
  asection *s = expression(e);
  if (e->op == op_illegal || e->op == op_absent || e->op == op_big) {
    msg_error("expected address expression");
    *e = asm_expression();
    // After the error the caller gets a valid absolute zero, so it can go on without checking for
    // failure.
    e->op = op_constant;
    s = &jorb_abs_section;
  }
  return s;
}

asection *read_known_address_expression(asm_expression *e) {
  asection *s = read_address_expression(e);
  if (s == &jorb_und_section) {
    // A symbol in expr_section stands for a whole expression rather than something named in the
    // source, so the warning then goes without a name.
    if (e->add_symbol != nullptr && symbol_section_of(e->add_symbol) != expr_section)
      msg_warning("symbol \"%s\" undefined; zero assumed", symbol_name_of(e->add_symbol));
    else
      msg_warning("some symbol undefined; zero assumed");
    *e = asm_expression();
    e->op = op_constant;
    s = &jorb_abs_section;
  }
  return s;
}

void insert_include_file(const char *name) {
  // The current position is handed over as the place to resume after the include. The line below
  // then moves both pointers to the new input, so pointers into the old buffer must not be used to
  // continue reading.
  input_include_file(name, input_pointer);
  buffer_limit = input_next_buffer(&input_pointer);
}

namespace {

void debug_note_source_file() {
  if (debug_output_kind == DEBUG_STABS) stabs_begin_source_file();
}

void debug_note_line() {
  if (debug_output_kind == DEBUG_STABS)
    stabs_note_source_line();
  else if (debug_output_kind == DEBUG_ECOFF && object_format->note_source_line)
    object_format->note_source_line();
}

// Compares handlers, not names, so directives that share a handler are treated alike. An unknown
// directive (null) is not exempt.
bool exempt_from_mri_align(const directive_entry *e) {
  if (e == nullptr) return false;
  if (e->handler == emit_constant_list && e->argument == 1) return true;
  if (e->handler == s_space_directive && e->argument == 1) return true;
  return e->handler == s_if || e->handler == s_ifdef_directive || e->handler == s_ifc_directive ||
         e->handler == s_ifeqs_directive || e->handler == s_else_directive || e->handler == s_endif_directive ||
         e->handler == s_globl_directive || e->handler == discard_statement_rest;
}

void apply_mri_align() {
  if (!mri_pending_align) return;
  align_to_power(1, nullptr, 0, 0);
  mri_pending_align = 0;
  // The label was defined before the padding, so it is moved to the aligned location where the
  // statement's output will begin.
  if (statement_label != nullptr) {
    symbol_frag_set(statement_label, current_frag);
    symbol_value_set(statement_label, frag_current_offset());
  }
}

void skip_to_statement_end() {
  while (input_pointer < buffer_limit && !is_end_of_line(static_cast<unsigned char>(*input_pointer)))
    ++input_pointer;
  if (input_pointer < buffer_limit) ++input_pointer;
}

// The text of an #APP block, up to the #NO_APP line, run through the preprocessor.
std::string app_text;
// Offset of the next unread byte of app_text. It is set to 0 whenever the text is replaced and
// never passes the end, so the subtraction in app_source() cannot wrap.
std::size_t app_pos;
// Feeds the scrubber from app_text, at most size bytes a call; 0 tells it the text is used up.
int app_source(char *block, int size) {
  std::size_t n = std::min(static_cast<std::size_t>(size), app_text.size() - app_pos);
  std::memcpy(block, app_text.data() + app_pos, n);
  app_pos += n;
  return static_cast<int>(n);
}

void read_app_block() {
  std::string raw;
  for (;;) {
    char *end = std::strstr(input_pointer, "#NO_APP\n");
    // strstr runs to the NUL, so a match at or beyond buffer_limit is not part of this buffer and
    // does not count.
    if (end != nullptr && end < buffer_limit) {
      raw.append(input_pointer, static_cast<std::size_t>(end - input_pointer));
      input_pointer = end + 8;
      break;
    }
    raw.append(input_pointer, static_cast<std::size_t>(buffer_limit - input_pointer));
    char *start;
    char *limit = input_next_buffer(&start);
    // Input that ends without the closing marker is accepted: what has been gathered is processed
    // as the block.
    if (limit == nullptr) {
      input_pointer = buffer_limit;
      break;
    }
    input_pointer = start;
    buffer_limit = limit;
  }
  // The scrubber may be in the middle of the surrounding file, so its state is set aside while the
  // block runs through it and restored by app_pop().
  scrub_state *saved = scrub_state_save();
  app_text = raw;
  app_pos = 0;
  std::string out;
  char tmp[100];
  for (;;) {
    int n = scrub_input_chars(app_source, tmp, sizeof tmp);
    out.append(tmp, static_cast<std::size_t>(n));
    // A short read marks the end: 250 bytes of output arrive as 100, 100 and 50, and exactly 200
    // take a third call that yields 0.
    if (n < static_cast<int>(sizeof tmp)) break;
  }
  app_pop(saved);
  input_include_buffer(out.data(), static_cast<int>(out.size()), input_pointer, false);
  buffer_limit = input_next_buffer(&input_pointer);
}

void read_statements() {
  while (input_pointer < buffer_limit) {
    // Reads the byte before the current position even at the start of a buffer, so each buffer
    // needs a valid byte in front of its text.
    unsigned char prev = static_cast<unsigned char>(input_pointer[-1]);
    if (is_end_of_line(prev)) {
      // Only a newline advances the line number; a target separator starts a new statement on the
      // same line.
      if (prev == '\n') input_bump_line();
      statement_label = nullptr;
    }
    unsigned char c = static_cast<unsigned char>(*input_pointer++);
    // Skips a single blank, relying on the scrubber to have collapsed runs; a second one would
    // reach the bottom of the loop and be reported as ignored text.
    if (c == '\t' || c == ' ' || c == '\f' || c == 0) c = static_cast<unsigned char>(*input_pointer++);
    if (listing_flags) {
      if ((listing_flags & LISTING_MACEXP) && macro_nesting_depth > 0) {
        char *end = input_pointer - 1;
        while (end < buffer_limit && !is_end_of_line(static_cast<unsigned char>(*end))) ++end;
        // Lines from macros are listed with one '>' per nesting level, so depth 2 shows as ">> "
        // and the statement.
        std::string text(static_cast<std::size_t>(macro_nesting_depth), '>');
        text += ' ';
        text.append(input_pointer - 1, static_cast<std::size_t>(end - (input_pointer - 1)));
        listing_begin_line(text.c_str());
      } else {
        listing_begin_line(nullptr);
      }
    }
    if (is_name_beginner(c)) {
      if (cond_is_skipping()) {
        skip_to_statement_end();
        continue;
      }
      --input_pointer;
      char *name = input_pointer;
      // Leaves name ending in a NUL written over the delimiter, with input_pointer on that spot.
      // Each branch below has to write the delimiter back before reading on.
      char delim = scan_symbol_end();
      if (delim == ':') {
        statement_label = symbol_define_label(name);
        *input_pointer = ':';
        ++input_pointer;
        if (*input_pointer == ' ') ++input_pointer;
        continue;
      }
      if (delim == '=' || ((delim == ' ' || delim == '\t') && input_pointer[1] == '=')) {
        // Putting the delimiter back removes the NUL that ends name, so the assignment works from
        // a copy.
        std::string copy = name;
        *input_pointer = delim;
        if (delim != '=') ++input_pointer;
        assign_symbol_statement(copy.data(), 1);
        expect_end_of_statement();
        continue;
      }
      std::size_t n = std::strlen(name);
      if (n > 127) n = 127;
      std::memcpy(as_written_name, name, n);
      as_written_name[n] = 0;
      // Labels and assignments have already been dealt with and keep their case; only directives,
      // mnemonics and macro names are matched in lower case.
      for (char *p = name; *p; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
      if (name[0] == '.') {
        const directive_entry *e = directive_lookup(name + 1);
        if (mri_pending_align && !exempt_from_mri_align(e)) apply_mri_align();
        if (e == nullptr) {
          msg_error("unknown pseudo-op: `%s'", name);
          *input_pointer = delim;
          skip_to_statement_end();
          continue;
        }
        *input_pointer = delim;
        if (delim == ' ' || delim == '\t') ++input_pointer;
        // The handler must leave input_pointer just past the statement's terminator, or the next
        // pass will miss the line count and treat the remains as a new statement.
        e->handler(e->argument);
        if (e->handler == s_end_directive || stop_file) {
          stop_file = false;
          input_close_current();
          // Drops what is left of this buffer; read_source_file() then asks for the next one.
          input_pointer = buffer_limit;
          return;
        }
        continue;
      }
      // An instruction or a macro call.
      *input_pointer = delim;
      char *end = input_pointer;
      while (end < buffer_limit && !is_end_of_line(static_cast<unsigned char>(*end))) ++end;
      char saved = *end;
      *end = 0;
      debug_note_line();
      string_buffer expansion;
      const char *err = nullptr;
      if (macro_defined_any() && macro_invocation_expand(name, &expansion, &err)) {
        if (err != nullptr) msg_error("%s", err);
        *end = saved;
        // Reading resumes after the macro call once the expansion has been consumed, so the
        // position is moved on before the new buffer is pushed.
        input_pointer = end + (end < buffer_limit ? 1 : 0);
        input_include_buffer(expansion.text, expansion.length, input_pointer, true);
        strbuf_release(&expansion);
        buffer_limit = input_next_buffer(&input_pointer);
        continue;
      }
      apply_mri_align();
      msg_statement_begin();
      target->md_assemble(name);
      msg_statement_end();
      *end = saved;
      // The end found beforehand decides where reading goes on, wherever the target left
      // input_pointer.
      input_pointer = end;
      if (input_pointer < buffer_limit) ++input_pointer;
      continue;
    }
    if (is_end_of_line(c)) continue;
    if (c >= '0' && c <= '9') {
      if (cond_is_skipping()) {
        skip_to_statement_end();
        continue;
      }
      char *start = input_pointer - 1;
      long n = 0;
      char *p = start;
      bool overflow = false;
      while (*p >= '0' && *p <= '9') {
        // Stops before the product can pass 31 bits: 214748363 may still take a digit, giving at
        // most 2147483639, while anything larger takes no more.
        if (n > (0x7fffffffL - 9) / 10) overflow = true;
        n = overflow ? n : n * 10 + (*p - '0');
        ++p;
      }
      if (p[0] == '$' && p[1] == ':') {
        // A "5$:" label may not be defined again while it is still in force, unlike the plain "5:"
        // form below, which can recur.
        if (dollar_label_defined(n)) msg_fatal("label \"%d$\" redefined", static_cast<int>(n));
        dollar_label_define(n);
        statement_label = symbol_define_label(dollar_label_name(n, 0));
        input_pointer = p + 2;
        continue;
      }
      if (p[0] == ':') {
        // The instance is advanced before the name is made, so every "5:" gets a symbol of its
        // own.
        fb_label_instance_inc(n);
        statement_label = symbol_define_label(fb_label_name(n, 0));
        input_pointer = p + 1;
        continue;
      }
      input_pointer = start;
      skip_rest_of_statement();
      continue;
    }
    // The test for 0 is needed because strchr also finds the string's own terminator.
    if (target->line_comment_chars && c != 0 && std::strchr(target->line_comment_chars, c)) {
      if (std::strncmp(input_pointer, "APP\n", 4) == 0) {
        // The newline after APP is counted by hand, since the input changes buffers before the
        // loop could see it.
        input_bump_line();
        input_pointer += 4;
        read_app_block();
        continue;
      }
      skip_to_statement_end();
      continue;
    }
    if (cond_is_skipping()) {
      skip_to_statement_end();
      continue;
    }
    // Backs up so that the warning quotes this character, not the one after it.
    --input_pointer;
    skip_rest_of_statement();
  }
}

}  // namespace

void read_source_file(const char *name) {
  buffer_limit = nullptr;
  input_pointer = input_open_top_file(name);
  listing_set_file_name(*name ? name : "{standard input}");
  listing_begin_line(nullptr);
  depend_note_file(name);
  debug_note_source_file();
  // Also picks up whatever follows an include or expansion that ran out; a null limit means no
  // input is left.
  while ((buffer_limit = input_next_buffer(&input_pointer)) != nullptr) {
    read_statements();
    if (input_pointer == buffer_limit && buffer_limit != nullptr && !input_reading_file()) continue;
  }
  input_close_current();
}

void read_reset() {
  // Symbols, local symbols and most records of a run live on the notes.
  if (notes.chunk != nullptr) libtesk::obstack_free(&notes, nullptr);
  // Clearing the struct leaves chunk null, so a second reset does not free it again.
  notes = libtesk::obstack{};
  if (cond_obstack.chunk != nullptr) libtesk::obstack_free(&cond_obstack, nullptr);
  cond_obstack = libtesk::obstack{};
  if (directive_table != nullptr) hash_table_destroy(directive_table);
  directive_table = nullptr;
  table_name_now = "md";
  duplicates_fatal = true;
  stop_file = false;
  mri_pending_align = 0;
  input_pointer = buffer_limit = nullptr;
  // The label lived on the notes just released, so the pointer must not outlive them.
  statement_label = nullptr;
  mri_field_stop = nullptr;
  mri_field_saved = 0;
  app_text.clear();
  app_pos = 0;
}

}  // namespace zask
