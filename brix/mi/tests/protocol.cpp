// The protocol's building blocks in-process: the builder's rendering and
// quoting, console-stream records, the command table, the line parser and
// the option scanner.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brix/catchers.h"
#include "brix/mi/mi.h"
#include "brix/mi/tests/record-parser.h"
#include "brix/output-builder.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/tests/harness.h"

namespace {

// Points the global mi_raw_stream at a memory stream, so records that the parser writes on its own
// can be read back with raw_text(). Fields put into the builder stay there until take() collects
// them. Both globals changed here are put back after each test, since the debugger is initialised
// once and shared.
class Protocol : public ::testing::Test {
 protected:
  void SetUp() override {
    brix_test::initialise_debugger_once();
    raw_ = open_memory_stream();
    saved_raw_ = mi_raw_stream;
    mi_raw_stream = raw_;
    builder_ = mi_builder_new(2);
    saved_sevenbit_ = sevenbit_strings;
    // Makes bytes above 127 come out as octal escapes; the escaping test switches this per case.
    sevenbit_strings = 1;
  }
  void TearDown() override {
    sevenbit_strings = saved_sevenbit_;
    // Goes before the deletion of raw_, so the global never points at a deleted stream.
    mi_raw_stream = saved_raw_;
    mi_builder_delete(builder_);
    stream_delete(raw_);
  }
  // What the builder holds, taken out of it.
  std::string take() {
    ui_file_object *s = open_memory_stream();
    // Putting the builder also empties it, so each take() returns only the fields added since the
    // last one.
    mi_builder_put(builder_, s);
    std::string text = stream_contents(s);
    stream_delete(s);
    return text;
  }
  std::string raw_text() {
    std::string text = stream_contents(raw_);
    // Without the rewind the next call would return the earlier records again.
    stream_rewind(raw_);
    return text;
  }

  brix_test::Console console_;
  ui_file_object *raw_ = nullptr;
  ui_file_object *saved_raw_ = nullptr;
  ui_out_builder *builder_ = nullptr;
  int saved_sevenbit_ = 0;
};

TEST_F(Protocol, BuilderRendersFieldsGroupsAndTables) {
  ui_out_builder *b = builder_;
  EXPECT_EQ(take(), "");
  // Each top-level field starts with a comma, the first one included, because the text is meant to
  // follow a result class such as "^done".
  uiout_put_string_field(b, "a", "x");
  uiout_put_int_field(b, "n", -5);
  uiout_begin(b, ui_out_type_tuple, "t");
  // A skipped field still appears, with an empty value, so the tuple keeps its name.
  uiout_skip_field(b, "s");
  uiout_end(b, ui_out_type_tuple);
  uiout_begin(b, ui_out_type_tuple, "u");
  uiout_end(b, ui_out_type_tuple);
  uiout_begin(b, ui_out_type_list, "l");
  uiout_end(b, ui_out_type_list);
  uiout_begin(b, ui_out_type_list, "v");
  // A null name gives a bare value, as list items need; a null value is written as "".
  uiout_put_string_field(b, nullptr, "1");
  uiout_put_string_field(b, nullptr, nullptr);
  uiout_end(b, ui_out_type_list);
  uiout_put_text(b, "plain text never shows");
  // Formatted fields go out without escaping, unlike string fields: the inner quote stays bare in
  // the expected text.
  uiout_put_formatted_field(b, "f", "%s", "q\"q");
  EXPECT_EQ(take(), ",a=\"x\",n=\"-5\",t={s=\"\"},u={},l=[],v=[\"1\",\"\"],f=\"q\"q\"");
  // The separator state survives a put on an empty buffer.
  EXPECT_EQ(take(), "");
  uiout_put_int_field(b, "k", 1);
  EXPECT_EQ(take(), ",k=\"1\"");

  // Two columns and one row are declared up front and reported as nr_cols and nr_rows. The headers
  // come before the body is started, and left and right alignment show as -1 and 1.
  uiout_begin_table(b, 2, 1, "tab");
  uiout_add_table_header(b, 3, ui_left, "num", "Num");
  uiout_add_table_header(b, 4, ui_right, "what", "What");
  uiout_start_table_body(b);
  uiout_begin(b, ui_out_type_tuple, "row");
  uiout_put_int_field(b, "num", 1);
  uiout_put_string_field(b, "what", "main");
  uiout_end(b, ui_out_type_tuple);
  uiout_end_table(b);
  EXPECT_EQ(take(),
            ",tab={nr_rows=\"1\",nr_cols=\"2\",hdr=[{width=\"3\",alignment=\"-1\",col_name=\"num\","
            "column_heading=\"Num\"},{width=\"4\",alignment=\"1\",col_name=\"what\","
            "column_heading=\"What\"}],body=[row={num=\"1\",what=\"main\"}]}");
  EXPECT_EQ(mi_builder_version(b), 2);
  // A rewind throws away what has been built, so this field never reaches take().
  uiout_put_int_field(b, "dropped", 1);
  mi_builder_rewind(b);
  EXPECT_EQ(take(), "");
}

TEST_F(Protocol, StringsAreEscaped) {
  // The same byte 0xc8 is tried both ways: with sevenbit set it becomes \310 (200 in octal),
  // without it the byte passes through unchanged. Control characters with a short name use it,
  // such as \t and \e; the others take three octal digits, so 0x9f becomes \237.
  struct Case {
    int sevenbit;
    std::string text;
    std::string expected;
  } cases[] = {
      {1, "q\"b\\n\n\xc8", ",s=\"q\\\"b\\\\n\\n\\310\""},
      {0, "\xc8", ",s=\"\xc8\""},
      {1, std::string("\a\b\t\f\r\033\001\177\x9f", 9), ",s=\"\\a\\b\\t\\f\\r\\e\\001\\177\\237\""},
  };
  for (const Case &c : cases) {
    sevenbit_strings = c.sevenbit;
    uiout_put_string_field(builder_, "s", c.text.c_str());
    EXPECT_EQ(take(), c.expected) << c.text;
  }
}

TEST_F(Protocol, ConsoleStreamsWriteOneRecordPerFlush) {
  // The last argument is the quote character. With '"' the text is wrapped and inner quotes are
  // escaped; with 0 it is not wrapped and quotes stay bare, though backslashes and newlines are
  // still escaped.
  ui_file_object *out = mi_console_stream_new(raw_, "~", '"');
  ui_file_object *event = mi_console_stream_new(raw_, "=", 0);
  stream_puts_raw("abc", out);
  // Text without a line end waits in the buffer until a flush.
  EXPECT_EQ(raw_text(), "");
  stream_flush(out);
  EXPECT_EQ(raw_text(), "~\"abc\"\n");
  // Flushing an empty buffer writes no record, not an empty one.
  stream_flush(out);
  EXPECT_EQ(raw_text(), "");
  // The closing newline flushes by itself, and the newline in the middle does not split the text
  // into two records.
  stream_puts_raw("one\ntwo \"\\\n", out);
  EXPECT_EQ(raw_text(), "~\"one\\ntwo \\\"\\\\\\n\"\n");
  stream_write_bytes(out, "x\ny", 3);
  stream_flush(out);
  EXPECT_EQ(raw_text(), "~\"x\\ny\"\n");
  stream_puts_raw("say \"hi\"\\\n", event);
  EXPECT_EQ(raw_text(), "=say \"hi\"\\\\\\n\n");
  stream_delete(out);
  stream_delete(event);
}

TEST_F(Protocol, CommandTableFindsEveryRowExactly) {
  // Being found does not mean being implemented: "trace-stop" has a row, yet running it answers
  // with a missing implementation error.
  for (const char *name : {"break-after", "var-update", "data-read-memory", "brix-exit",
                           "interpreter-exec", "trace-stop", "exec-continue"})
    ASSERT_NE(mi_command_lookup(name), nullptr) << name;
  // A row says how its command runs: through a console command format, a handler that takes the
  // rest of the line as one string, or one that takes split words.
  EXPECT_STREQ(mi_command_lookup("break-delete")->cli_format, "delete breakpoint %s");
  EXPECT_NE(mi_command_lookup("exec-next")->args_handler, nullptr);
  EXPECT_NE(mi_command_lookup("stack-list-frames")->argv_handler, nullptr);
  // Prefixes, longer names and other letter case must all miss.
  for (const char *name : {"", "break", "var-updat", "VAR-UPDATE", "var-update-x"})
    EXPECT_EQ(mi_command_lookup(name), nullptr) << name;
}

TEST_F(Protocol, LinesParseIntoRecords) {
  // The command's row decides where its arguments go. "exec-next" gets the rest of the line in
  // args, trailing blank included, while "var-update" gets split words in argv and a null args.
  // "trace-stop" gets neither, so its "now" is dropped. Escapes are decoded only inside quotes:
  // "c\"d\n" yields a quote and a real newline, while x\y keeps its backslash.
  struct Case {
    const char *line;
    int kind;
    const char *token;
    const char *command;
    const char *args;  // NULL: none
    std::vector<std::string> argv;
  } cases[] = {
      {"123-var-update *", MI_INPUT_COMMAND, "123", "var-update", nullptr, {"*"}},
      {"-brix-version", MI_INPUT_COMMAND, "", "brix-version", "", {}},
      {"  7-exec-next  3 ", MI_INPUT_COMMAND, "7", "exec-next", "3 ", {}},
      {"print 1", MI_INPUT_CLI, "", "print 1", nullptr, {}},
      {"42 info frame", MI_INPUT_CLI, "42", "info frame", nullptr, {}},
      {"", MI_INPUT_CLI, "", "", nullptr, {}},
      {"-data-evaluate-expression \"a b\" \"c\\\"d\\n\" x\\y \"\"", MI_INPUT_COMMAND, "",
       "data-evaluate-expression", nullptr, {"a b", "c\"d\n", "x\\y", ""}},
      {"-trace-stop now", MI_INPUT_COMMAND, "", "trace-stop", nullptr, {}},
  };
  for (const Case &c : cases) {
    mi_parse_record *r = mi_parse_line(c.line);
    ASSERT_NE(r, nullptr) << c.line;
    EXPECT_EQ(r->kind, c.kind) << c.line;
    EXPECT_STREQ(r->token, c.token) << c.line;
    EXPECT_STREQ(r->command, c.command) << c.line;
    if (c.args == nullptr)
      EXPECT_EQ(r->args, nullptr) << c.line;
    else
      EXPECT_STREQ(r->args, c.args) << c.line;
    std::vector<std::string> words;
    for (int i = 0; i < r->argc; i++)
      words.push_back(r->argv[i]);
    EXPECT_EQ(words, c.argv) << c.line;
    // The record is freed only after its strings have been compared or copied.
    mi_parse_record_free(r);
  }
  // Lines that parse write nothing; the answer is left to whoever runs the command.
  EXPECT_EQ(raw_text(), "");
}

TEST_F(Protocol, ParseErrorsWriteOneWellFormedRecord) {
  // A null result means the error record is already written, with the line's token in front. The
  // message repeats the arguments as typed, escaped again so that an unbalanced quote cannot break
  // the record.
  struct Case {
    const char *line;
    const char *record;
  } cases[] = {
      {"-nonsense", "^error,msg=\"Undefined MI command: nonsense\"\n"},
      {"9-a\"b", "9^error,msg=\"Undefined MI command: a\\\"b\"\n"},
      {"-data-evaluate-expression \"a\"b", "^error,msg=\"Problem parsing arguments: data-evaluate-expression \\\"a\\\"b\"\n"},
      {"5-data-evaluate-expression \"abc", "5^error,msg=\"Problem parsing arguments: data-evaluate-expression \\\"abc\"\n"},
      {"-data-evaluate-expression \"a\\", "^error,msg=\"Problem parsing arguments: data-evaluate-expression \\\"a\\\\\"\n"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(mi_parse_line(c.line), nullptr) << c.line;
    std::string text = raw_text();
    EXPECT_EQ(text, c.record) << c.line;
    // The checker gets the record without its final newline.
    EXPECT_EQ(mi_test::RecordParser::check(text.substr(0, text.size() - 1)), "") << text;
  }
}

TEST_F(Protocol, OptionScannerStopsAtOperands) {
  // The third member tells whether the option takes an argument, and the null name ends the table.
  static const mi_option options[] = {{"o", 'o', 1}, {"r", 'r', 0}, {nullptr, 0, 0}};
  auto scan = [](std::vector<std::string> words, std::string *seen) {
    std::vector<char *> argv;
    for (std::string &w : words)
      argv.push_back(w.data());
    int index = 0;
    char *argument = nullptr;
    int code;
    // A negative code ends the options and leaves index at the first operand. Results go through
    // the seen pointer, so options read before an error are still there when the scan is cut off.
    while ((code = mi_getopt_long("pfx", int(argv.size()), argv.data(), options, &index,
                                  &argument)) >= 0)
      *seen += std::string(1, char(code)) + (argument ? argument : "") + ";";
    for (std::size_t i = std::size_t(index); i < argv.size(); i++)
      *seen += std::string("[") + argv[i] + "]";
  };
  struct Case {
    std::vector<std::string> words;
    std::string seen;
    std::string error;
  } cases[] = {
      {{"-o", "4", "x"}, "o4;[x]", ""},
      {{"-r", "--", "-5"}, "r;[-5]", ""},
      {{"a", "-r"}, "[a][-r]", ""},
      {{"-o", "-r"}, "o-r;", ""},
      {{"-x"}, "", "pfx: Unknown option ``x''"},
      {{"-r", "-o"}, "r;", "pfx: Option -o requires an argument"},
  };
  for (const Case &c : cases) {
    std::string seen;
    int caught = brix_test::run_caught([&] { scan(c.words, &seen); });
    EXPECT_EQ(seen, c.seen);
    if (c.error.empty()) {
      EXPECT_EQ(caught, 0);
    } else {
      // The caller owns this text, so it is released after the comparison.
      char *text = report_last_error_text();
      EXPECT_EQ(text, c.error);
      checked_free(text);
    }
  }
}

}  // namespace
