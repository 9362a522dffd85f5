// Output streams and the structured output builder with its command-line
// implementation: stream kinds, table layout, nesting and misuse.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "brix/cleanups.h"
#include "brix/cli/cli-output.h"
#include "brix/output-builder.h"
#include "brix/streams.h"
#include "brix/tests/harness.h"

namespace {

using brix_test::Console;
using brix_test::run_caught;

// Checks the output streams first and then the structured builder on top of them, by writing a
// little and comparing the exact text that arrives. The stream tests make their own streams and
// delete them; the builder tests take the builder of a Console and read what it printed. The
// string here is shared by the callbacks of one test, whose lambdas capture nothing, so it has to
// be cleared before each use. Builder calls follow a fixed order of table start, headers, body,
// fields and end, and the later tests break that order on purpose to see the error.
std::string collected;

TEST(Streams, EitherWriteOrFputsIsEnough) {
  ui_file_object *puts_only = stream_new();
  stream_set_fputs(puts_only, [](const char *text, ui_file_object *) { collected += text; });
  collected.clear();
  // With only fputs set, a write of counted bytes is passed on through it, so both calls land in
  // the same callback.
  stream_write_bytes(puts_only, "ab", 2);
  stream_puts_raw("cd", puts_only);
  EXPECT_EQ(collected, "abcd");
  stream_delete(puts_only);

  ui_file_object *write_only = stream_new();
  stream_set_write(write_only, [](ui_file_object *, const char *bytes, long length) {
    collected.append(bytes, std::size_t(length));
    // The bar marks the end of each callback call, so "xyz|" shows that the string arrived in one
    // piece.
    collected += '|';
  });
  collected.clear();
  stream_puts_raw("xyz", write_only);
  EXPECT_EQ(collected, "xyz|");
  stream_delete(write_only);
}

TEST(Streams, ReadWithoutAReadOperation) {
  ui_file_object *s = stream_new();
  char buffer[4];
  // Cleared first, so that an EBADF left by earlier code cannot satisfy the check.
  errno = 0;
  EXPECT_EQ(stream_read_bytes(s, buffer, 4), 0);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(stream_isatty(s), 0);
  // Starts at a wrong value to show that the call stores 0 even when there is nothing to copy.
  long length = 5;
  char *copy = stream_contents_copy(s, &length);
  EXPECT_STREQ(copy, "");
  EXPECT_EQ(length, 0);
  checked_free(copy);
  stream_delete(s);
}

TEST(Streams, MemoryStreamRewindsAndReusesItsBuffer) {
  ui_file_object *m = open_memory_stream();
  stream_puts_raw("hello ", m);
  stream_write_bytes(m, "world", 5);
  EXPECT_EQ(stream_contents(m), "hello world");
  stream_rewind(m);
  EXPECT_EQ(stream_contents(m), "");
  // Writing after the rewind starts from the beginning; nothing of "hello world" may show behind
  // "again".
  stream_puts_raw("again", m);
  EXPECT_EQ(stream_contents(m), "again");
  stream_delete(m);
}

TEST(Streams, TeeWritesBothAndClosesOnlyWhatItOwns) {
  ui_file_object *one = open_memory_stream();
  ui_file_object *two = open_memory_stream();
  // The flags after each stream say whether the tee owns it. With both 0, the two streams outlive
  // the tee and can still be read and reused below.
  ui_file_object *tee = tee_file_new(one, 0, two, 0);
  stream_puts_raw("both", tee);
  stream_write_bytes(tee, "!", 1);
  EXPECT_EQ(stream_isatty(tee), 0);
  stream_delete(tee);
  EXPECT_EQ(stream_contents(one), "both!");
  EXPECT_EQ(stream_contents(two), "both!");
  ui_file_object *owning = tee_file_new(one, 1, two, 1);
  stream_delete(owning);  // deletes both; the leak checker sees anything left
}

TEST(Streams, KindOperationsCheckTheTag) {
  Console console;
  ui_file_object *s = open_memory_stream();
  void *real = s->data;
  // A zeroed record stands in for the real one, so its tag cannot match. The real pointer must be
  // back before stream_delete, which has to release the true record.
  int fake_record[4] = {};
  s->data = fake_record;
  EXPECT_EQ(run_caught([&] { stream_rewind(s); }), RETURN_ERROR);
  EXPECT_NE(console.err().find("mem_file_rewind: bad magic number"), std::string::npos);
  s->data = real;
  int *tag = s->magic;
  // Here the stream's own tag is broken instead of its record's, and it too is restored before the
  // stream is deleted.
  s->magic = nullptr;
  EXPECT_EQ(run_caught([&] { ui_file_data(s); }), RETURN_ERROR);
  EXPECT_NE(console.err().find("ui_file_data: bad magic number"), std::string::npos);
  s->magic = tag;
  stream_delete(s);
}

TEST(CliBuilder, TableColumnsFollowTheHeaders) {
  Console console;
  ui_out_builder *b = console.builder();
  uiout_begin_table(b, 3, 1, "demo");
  uiout_add_table_header(b, 7, ui_center, "c", "Mid");
  uiout_add_table_header(b, 4, ui_right, "r", "R");
  uiout_add_table_header(b, 3, ui_left, "l", "L");
  uiout_start_table_body(b);
  uiout_begin(b, ui_out_type_tuple, "row");
  // Centring "ab" in 7 leaves 5 blanks, 3 before and 2 after, so the odd one goes in front. A
  // blank then separates the columns, and "42" is padded on the left to 4.
  uiout_put_string_field(b, "c", "ab");
  uiout_put_int_field(b, "r", 42);
  // Longer than its width of 3, the text is printed in full and pushes the rest of the row to the
  // right instead of being cut.
  uiout_put_string_field(b, "l", "toolong");
  uiout_put_string_field(b, "extra", "x");  // past the headers: no padding
  uiout_end(b, ui_out_type_tuple);
  uiout_end_table(b);
  EXPECT_EQ(console.out(), "  Mid      R L   \n   ab     42 toolong x");
}

TEST(CliBuilder, EmptyTableAndSkippedFields) {
  Console console;
  ui_out_builder *b = console.builder();
  // The third argument is the number of rows. With 0 rows, the header and even the field written
  // afterwards are suppressed.
  uiout_begin_table(b, 1, 0, "empty");
  uiout_add_table_header(b, 5, ui_left, "a", "Head");
  uiout_start_table_body(b);
  uiout_put_string_field(b, "a", "hidden");
  uiout_end_table(b);
  EXPECT_EQ(console.out(), "");
  uiout_begin_table(b, 2, 1, "next");
  uiout_add_table_header(b, 3, ui_left, "a", "A");
  uiout_add_table_header(b, 2, ui_right, "b", "B");
  uiout_start_table_body(b);
  uiout_begin(b, ui_out_type_tuple, nullptr);
  // A skipped field still takes its 3 columns and the separating blank, so "z" stays under "B".
  uiout_skip_field(b, "a");
  uiout_put_string_field(b, "b", "z");
  uiout_end(b, ui_out_type_tuple);
  uiout_end_table(b);
  EXPECT_EQ(console.out(), "A    B \n     z ");
}

TEST(CliBuilder, OutsideATableFieldsAreBare) {
  Console console;
  ui_out_builder *b = console.builder();
  uiout_put_string_field(b, "name", "value");
  uiout_put_text(b, "|");
  uiout_put_formatted_field(b, "f", "%d-%s", 7, "x");
  uiout_put_spaces(b, 2);
  // The address is padded to eight hex digits, so 0x1234 appears as 0x00001234.
  uiout_put_address_field(b, "addr", 0x1234);
  ui_out_buffer *buffer = uiout_buffer_new(b);
  stream_puts_raw("streamed", buffer->stream);
  uiout_put_stream_field(b, "s", buffer);
  uiout_put_stream_field(b, "s", buffer);  // now empty: skipped
  uiout_buffer_delete(buffer);
  EXPECT_EQ(console.out(), "value|7-x  0x00001234streamed");
}

TEST(CliBuilder, RedirectionsNest) {
  Console console;
  ui_out_builder *b = console.builder();
  ui_file_object *first = open_memory_stream();
  ui_file_object *second = open_memory_stream();
  EXPECT_EQ(uiout_redirect(b, first), 0);
  EXPECT_EQ(uiout_redirect(b, second), 0);
  uiout_put_text(b, "two ");
  // A null stream undoes the latest redirection only, so the next text goes to the first stream
  // and not to the console.
  uiout_redirect(b, nullptr);
  uiout_put_text(b, "one");
  EXPECT_EQ(stream_contents(second), "two ");
  EXPECT_EQ(stream_contents(first), "one");
  stream_delete(first);
  stream_delete(second);
  // The default builder does not support redirection and answers -1.
  EXPECT_EQ(uiout_redirect(&default_uiout, nullptr), -1);
  EXPECT_EQ(uiout_is_machine_mode(b), 0);
}

TEST(Builder, SixLevelsAndNoMore) {
  Console console;
  ui_out_builder *b = console.builder();
  int caught = run_caught([&] {
    // Levels count from 0, so MAX_UI_OUT_LEVELS - 1 nested groups are the most that fit.
    for (int i = 0; i < MAX_UI_OUT_LEVELS - 1; i++)
      uiout_begin(b, ui_out_type_list, "l");
  });
  EXPECT_EQ(caught, 0);
  caught = run_caught([&] { uiout_begin(b, ui_out_type_list, "seventh"); });
  EXPECT_EQ(caught, RETURN_ERROR);
  EXPECT_NE(console.err().find("push_level: Assertion `uiout->level >= 0 && uiout->level < "
                               "MAX_UI_OUT_LEVELS' failed."),
            std::string::npos);
  // The assertion holds for the old level, so it must be tested after the level was raised; the
  // count is set back by hand so that the closing calls below match the groups really opened.
  b->level = MAX_UI_OUT_LEVELS - 1;
  for (int i = 0; i < MAX_UI_OUT_LEVELS - 1; i++)
    uiout_end(b, ui_out_type_list);
  EXPECT_EQ(b->level, 0);
  // At level 0 there is no group to close, so one more end is an error too.
  caught = run_caught([&] { uiout_end(b, ui_out_type_tuple); });
  EXPECT_EQ(caught, RETURN_ERROR);
}

TEST(Builder, TableMisuseIsAnInternalError) {
  struct Case {
    // The lambdas below capture nothing and therefore convert to plain function pointers.
    void (*misuse)(ui_out_builder *);
    const char *message;
  };
  const Case cases[] = {
      {[](ui_out_builder *b) {
         // Three columns are promised and two headers given; the mismatch is noticed when the body
         // starts.
         uiout_begin_table(b, 3, 1, "t");
         uiout_add_table_header(b, 1, ui_left, "a", "A");
         uiout_add_table_header(b, 1, ui_left, "b", "B");
         uiout_start_table_body(b);
       },
       "number of headers differ from number of table columns."},
      {[](ui_out_builder *b) {
         uiout_begin_table(b, 0, 1, "t");
         uiout_put_int_field(b, "x", 1);
       },
       "table_body missing; table fields must be specified after table_body and inside a list."},
      {[](ui_out_builder *b) {
         uiout_begin_table(b, 0, 1, "t");
         uiout_begin_table(b, 0, 1, "u");
       },
       "tables cannot be nested; table_begin found before previous table_end."},
      {[](ui_out_builder *b) { uiout_end_table(b); }, "misplaced table_end or missing table_begin."},
      {[](ui_out_builder *b) {
         uiout_begin_table(b, 0, 1, "t");
         uiout_start_table_body(b);
         uiout_start_table_body(b);
       },
       "extra table_body call not allowed; there must be only one table_body after a table_begin "
       "and before a table_end."},
      {[](ui_out_builder *b) { uiout_add_table_header(b, 1, ui_left, "a", "A"); },
       "table header must be specified after table_begin and before table_body."},
  };
  for (const Case &c : cases) {
    // A fresh console for each case keeps an earlier message from satisfying the search.
    Console console;
    ui_out_builder *b = console.builder();
    EXPECT_EQ(run_caught([&] { c.misuse(b); }), RETURN_ERROR) << c.message;
    std::string err = console.err();
    EXPECT_NE(err.find(std::string("ui-out:")), std::string::npos) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    // Several cases stop with a table still open, so the flags are cleared by hand to leave no
    // half-built table in the builder.
    b->table_flag = b->table_body_flag = 0;
  }
}

TEST(Builder, TupleCleanupClosesTheGroup) {
  Console console;
  ui_out_builder *b = console.builder();
  cleanup_entry *mark = uiout_open_tuple_with_cleanup(b, "t");
  uiout_open_list_with_cleanup(b, "l");
  EXPECT_EQ(b->level, 2);
  // Running back to the first mark includes that entry, and cleanups run newest first, so the list
  // closes before the tuple that holds it.
  run_cleanups_to(mark);
  EXPECT_EQ(b->level, 0);
}

}  // namespace
