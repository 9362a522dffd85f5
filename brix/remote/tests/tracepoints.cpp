// Tracepoints and trace experiments on a clang-built m68k program whose
// image the scripted board holds: defining tracepoints and reading their
// action lists, the refusals of bad action lines, and an experiment
// (tstart, tstatus, tstop, tfind in each form, tdump) with the exact
// packets the board received; error replies; saving the definitions.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "brix/cli/builtins.h"
#include "brix/infrun/infrun.h"
#include "brix/readers/dwarf2.h"
#include "brix/readers/readers.h"
#include "brix/remote/ax.h"
#include "brix/remote/remote-internal.h"
#include "brix/remote/tests/program.h"
#include "brix/remote/tracepoint.h"
#include "brix/modules.h"
#include "brix/tests/harness.h"
#include "brix/values/values.h"
#include "testing/board.h"
#include "testing/time-bound.h"

namespace {

const char *const program_c = R"(
enum E { E0, E1 } e = E1;
int x = 41;
int y = 7;
struct S { int a; short b; } s = {1, 2};
int add(int a, int b) {
  x += a;
  return a + b;
}
void _start(void) {
  add(2, 3);
  for (;;) {}
}
int mul(int m, int n) {
  int k = m - n;
  return k;
}
)";

class Tracepoints : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new tesk_testing::ScratchDir;
    program_ = remote_test::load_m68k_program(*dir_, program_c);
  }
  static void TearDownTestSuite() { delete dir_; }
  void SetUp() override {
    ASSERT_FALSE(program_.empty());
    remote_timeout = 2;
    tracepoints_reset();
  }
  void TearDown() override {
    if (target_stack_top()->layer == PROCESS_LAYER)
      brix_test::run_caught([] { target_stack_remove(target_stack_top()); });
    tracepoints_reset();
  }
  std::string run(const std::string &line, const char *input = "", int from_tty = 0) {
    console.out();
    console.err();
    int caught = brix_test::dispatch_with_input(line.c_str(), input, from_tty);
    std::string out = console.out();
    return caught == 0 ? out : out + "error: " + console.err();
  }
  std::int64_t value_of(const char *text) {
    std::int64_t v = 0;
    EXPECT_EQ(brix_test::run_caught([&] { v = eval_text_as_integer(text); }), 0) << console.err();
    return v;
  }
  static std::string hex8(std::uint64_t v) {
    char text[20];
    std::snprintf(text, sizeof text, "%08llx", static_cast<unsigned long long>(v));
    return text;
  }
  // A board holding the program's image, stopped in _start, connected.
  void connect(tesk_testing::ScriptedBoard &board) {
    for (asection *s = exec_jorb->sections; s != nullptr; s = s->next) {
      if ((s->flags & SEC_LOAD) == 0 || jorb_section_size(s) == 0)
        continue;
      std::string bytes(jorb_section_size(s), '\0');
      if ((s->flags & SEC_HAS_CONTENTS) != 0)
        ASSERT_TRUE(jorb_get_section_contents(exec_jorb, s, bytes.data(), 0, bytes.size()));
      board.write_memory(std::uint32_t(s->vma), bytes);
    }
    board.map_memory(0xf000, 0x1000);
    board.set_register(tesk_testing::BOARD_SP, 0xff00);
    board.set_register(tesk_testing::BOARD_PC, std::uint32_t(value_of("(int)&_start")));
    std::string line = "target remote " + board.device();
    ASSERT_EQ(brix_test::dispatch_with_input(line.c_str(), ""), 0) << console.err();
    board.wait_idle();
    board.clear_records();
    console.out();
  }
  // The packets received since the last call, without memory and register
  // traffic.
  std::vector<std::string> trace_packets(tesk_testing::ScriptedBoard &board) {
    board.wait_idle();
    std::vector<std::string> out;
    for (const std::string &p : board.packets())
      if (p[0] == 'Q' || p[0] == 'q')
        out.push_back(p);
    board.clear_records();
    return out;
  }

  static tesk_testing::ScratchDir *dir_;
  static std::string program_;
  brix_test::Console console;
};

tesk_testing::ScratchDir *Tracepoints::dir_;
std::string Tracepoints::program_;

TEST_F(Tracepoints, DefiningTracepointsAndTheirActions) {
  std::string at = run("trace add");
  EXPECT_EQ(at.substr(0, 13), "Tracepoint 1 ") << at;
  EXPECT_NE(at.find("/prog.c, line 7.\n"), std::string::npos) << at;
  EXPECT_EQ(value_of("$tpnum"), 1);
  EXPECT_EQ(run("actions", "collect $regs, x\n# a comment\nwhile-stepping 3\ncollect y\nend\nend\n"),
            "");
  tracepoint *t = tracepoint_chain;
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->stepping_count, 3);
  std::vector<std::string> lines;
  for (action_entry *a = t->actions; a != nullptr; a = a->next)
    lines.push_back(a->action);
  // The line reader drops the comment.
  EXPECT_EQ(lines, (std::vector<std::string>{"collect $regs, x", "while-stepping 3", "collect y",
                                             "end", "end"}));

  EXPECT_EQ(run("trace *0x" + hex8(t->address + 2)).substr(0, 13), "Tracepoint 2 ");
  EXPECT_EQ(run("passcount 5"), "");
  EXPECT_EQ(t->next->pass_limit, 5);
  EXPECT_EQ(run("passcount 2 all"), "");
  EXPECT_EQ(t->pass_limit, 2);
  EXPECT_EQ(run("passcount 5 all x"), "error: Junk at end of arguments.\n");
  EXPECT_EQ(run("disable tracepoints 2"), "");
  std::string info = run("info tracepoints");
  EXPECT_EQ(info.substr(0, 40), "Num Enb Address    PassC StepC What\n1   ") << info;
  EXPECT_NE(info.find("/prog.c:7\n  Actions for tracepoint 1: \n\tcollect $regs, x\n"),
            std::string::npos) << info;
  EXPECT_NE(info.find("\n2   n   "), std::string::npos) << info;
  EXPECT_EQ(run("info tracepoints 9"), "No tracepoint number 9.\n");

  // Bad action lines are dropped with a warning; the rest are kept.
  EXPECT_EQ(run("actions 2",
                "collect 1234\ncollect E1\nfrobnicate\nwhile-stepping 0\ninfo\ncollect $loc\nend\n"),
            "");
  EXPECT_EQ(console.err(),
            "constant E1 (value 1) will not be collected.\n"
            "'frobnicate' is not an action that I know, or is ambiguous.\n"
            "'while-stepping 0': bad step-count; command ignored.\n"
            "'info' is not a supported tracepoint action.\n");
  lines.clear();
  for (action_entry *a = t->next->actions; a != nullptr; a = a->next)
    lines.push_back(a->action);
  EXPECT_EQ(lines, (std::vector<std::string>{"collect 1234", "collect $loc", "end"}));

  EXPECT_EQ(run("collect x"),
            "error: This command can only be used in a tracepoint actions list.\n");
  EXPECT_EQ(run("end"), "error: This command cannot be used at the top level.\n");
  EXPECT_EQ(run("tstart"), "error: Trace can only be run on remote targets.\n");
  EXPECT_EQ(run("delete tracepoints 1"), "");
  EXPECT_EQ(tracepoint_chain->number, 2);
  EXPECT_EQ(run("trace"), "error: trace command requires an argument\n");
}

TEST_F(Tracepoints, AnExperimentOnTheBoard) {
  tesk_testing::ScriptedBoard board;
  connect(board);
  ASSERT_EQ(run("trace add").substr(0, 13), "Tracepoint 1 ");
  ASSERT_EQ(run("actions", "collect $regs, x, s.b\nwhile-stepping 3\ncollect y\nend\nend\n"), "");
  ASSERT_EQ(run("trace _start").substr(0, 13), "Tracepoint 2 ");
  ASSERT_EQ(run("disable tracepoints 2"), "");
  std::string add = hex8(tracepoint_chain->address);
  std::string start = hex8(tracepoint_chain->next->address);
  std::string x = hex8(std::uint32_t(value_of("(int)&x")));
  std::string y = hex8(std::uint32_t(value_of("(int)&y")));
  // The member expression as the agent gets it.
  std::string member;
  ASSERT_EQ(brix_test::run_caught([&] {
    expr_record *e = expression_parse_all("s.b");
    agent_expr_buf *ax = compile_trace_expression(tracepoint_chain->address, e);
    char head[16];
    std::snprintf(head, sizeof head, "X%08X,", unsigned(ax->len));
    member = head;
    for (int i = 0; i < ax->len; i++) {
      std::snprintf(head, sizeof head, "%02x", ax->buf[std::size_t(i)]);
      member += head;
    }
    agent_expr_free(ax);
    expression_free(e);
  }), 0);

  ASSERT_EQ(run("tstart"), "");
  std::vector<std::string> sent = trace_packets(board);
  ASSERT_EQ(sent.size(), 7u);
  EXPECT_EQ(sent[0], "QTinit");
  EXPECT_EQ(sent[1], "QTDP:1:" + add + ":E:3:0-");
  // Every one of the 29 registers, then x; the member as an expression.
  EXPECT_EQ(sent[2], "QTDP:-1:" + add + ":R1FFFFFFFMFFFFFFFF," + x + ",4" + member + "-");
  EXPECT_EQ(sent[3], "QTDP:-1:" + add + ":SMFFFFFFFF," + y + ",4");
  EXPECT_EQ(sent[4], "QTDP:2:" + start + ":D:0:0");
  EXPECT_EQ(sent[5].substr(0, 5), "QTro:");
  EXPECT_EQ(sent[6], "QTStart");
  EXPECT_TRUE(board.trace_running());

  EXPECT_EQ(run("tstatus"), "");
  EXPECT_EQ(run("tstop"), "");
  EXPECT_EQ(trace_packets(board), (std::vector<std::string>{"qTStatus", "QTStop"}));

  board.add_trace_frame(1, std::uint32_t(tracepoint_chain->address));
  board.add_trace_frame(1, std::uint32_t(tracepoint_chain->address + 2));
  board.add_trace_frame(2, std::uint32_t(tracepoint_chain->next->address));
  EXPECT_EQ(run("tfind -"), "error: not debugging trace buffer\n");
  EXPECT_EQ(run("tfind"), "");
  EXPECT_EQ(value_of("$trace_frame"), 0);
  EXPECT_EQ(value_of("$tracepoint"), 1);
  EXPECT_EQ(value_of("$trace_line"), 7);
  EXPECT_EQ(run("output $trace_func"), "\"add\"");
  EXPECT_NE(run("output $trace_file").find("/prog.c\""), std::string::npos);
  std::string dump = run("tdump");
  EXPECT_EQ(dump.substr(0, 47), "Data collected at tracepoint 1, trace frame 0:\n") << dump;
  EXPECT_NE(dump.find("\nx = 41\ns.b = 2\n"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("y = "), std::string::npos) << dump;
  EXPECT_EQ(run("tfind -", "", 1), "error: already at start of trace buffer\n");
  // The stepping frame shows what the stepping lines collected.
  EXPECT_EQ(run("tfind 1"), "");
  EXPECT_EQ(run("tdump"), "Data collected at tracepoint 1, trace frame 1:\ny = 7\n");
  EXPECT_EQ(run("tfind tracepoint 2"), "");
  EXPECT_EQ(value_of("$trace_frame"), 2);
  // Not found after frame 2: in a script the frame is left.
  EXPECT_EQ(run("tfind pc 0x" + add), "");
  EXPECT_EQ(value_of("$trace_frame"), -1);
  EXPECT_EQ(run("tfind range 0x1000"), "");
  EXPECT_EQ(run("tfind outside 0x1000, 0x2000"), "");
  EXPECT_EQ(run("tfind range"), "Usage: tfind range <startaddr>,<endaddr>\n");
  EXPECT_EQ(run("tfind none"), "");
  EXPECT_EQ(value_of("$trace_line"), -1);
  EXPECT_EQ(value_of("$trace_func == 0"), 1);
  EXPECT_EQ(run("tfind start"), "");
  EXPECT_EQ(run("tfind end"), "");
  EXPECT_EQ(trace_packets(board),
            (std::vector<std::string>{"QTFrame:0", "QTFrame:1", "QTFrame:tdp:2",
                                      "QTFrame:pc:" + add, "QTFrame:ffffffff",
                                      "QTFrame:range:00001000:00001001", "QTFrame:ffffffff",
                                      "QTFrame:outside:00001000:00002000",
                                      "QTFrame:ffffffff", "QTFrame:0", "QTFrame:ffffffff"}));
  // A line searches its code's range; without an argument, outside the
  // range of the frame's line.
  EXPECT_EQ(run("tfind line 7"), "");
  std::vector<std::string> line_search = trace_packets(board);
  ASSERT_FALSE(line_search.empty());
  EXPECT_EQ(line_search[0].substr(0, 23), "QTFrame:range:" + add + ":") << line_search[0];
  EXPECT_EQ(run("tfind line"), "");
  line_search = trace_packets(board);
  ASSERT_FALSE(line_search.empty());
  EXPECT_EQ(line_search[0].substr(0, 25), "QTFrame:outside:" + add + ":") << line_search[0];
  EXPECT_EQ(run("tfind none"), "");
  // From the terminal a failed search is an error and changes nothing.
  EXPECT_EQ(run("tfind 7", "", 1), "error: Target failed to find requested trace frame.\n");
  EXPECT_EQ(run("tdump"), "");
  EXPECT_EQ(console.err(), "No current trace frame.\n");
}

// A local (DW_OP_fbreg -4) and an argument (DW_OP_fbreg 8) of a function
// whose frame base is a6: the local is collected by an expression that adds
// its offset to a6 and records four bytes there.
TEST_F(Tracepoints, CollectingLocationExpressions) {
  tesk_testing::ScriptedBoard board;
  connect(board);
  ASSERT_EQ(run("trace mul").substr(0, 13), "Tracepoint 1 ");
  ASSERT_EQ(run("actions", "collect k, m\nend\n"), "");
  EXPECT_EQ(console.err(), "");
  ASSERT_EQ(run("tstart"), "");
  std::vector<std::string> sent = trace_packets(board);
  ASSERT_GE(sent.size(), 3u);
  std::string at = hex8(tracepoint_chain->address);
  // The argument's place is fixed at read time (4 bytes at a6 + 8); the
  // local's is reg 14, const8 0, add, const8 -4 (ext 8), add, const8 4,
  // trace, end.
  EXPECT_EQ(sent[2], "QTDP:-1:" + at +
                         ":R4000ME,00000008,4X0000000F,26000e22000222fc1608022204"
                         "0c27");
}

// Hand-made locations: the forms that compile and the refusals.
TEST_F(Tracepoints, AgentReferencesToLocationExpressions) {
  symbol sym{};
  sym.ginfo.name = "v";
  struct Case {
    std::vector<unsigned char> location;
    const char *result;  // the code and the value's kind, or the error
  } cases[] = {
      {{DW_OP_reg0 + 3}, "register 3"},
      {{DW_OP_regx, 0x05}, "register 5"},
      // No function at scope 0: the architecture's frame stand-in, sp.
      {{DW_OP_fbreg, 0x10}, "26000f2200022210" "02 memory"},
      {{}, "Symbol \"v\" has been optimized out."},
      {{DW_OP_fbreg, 0x10, DW_OP_deref}, "Unexpected opcode after DW_OP_fbreg for symbol \"v\"."},
      {{DW_OP_breg0 + 6, 0x08}, "Unsupported DWARF opcode in the location of \"v\"."},
      {{DW_OP_reg0 + 3, DW_OP_piece, 4}, "Unsupported DWARF opcode in the location of \"v\"."},
  };
  for (const Case &c : cases) {
    agent_expr_buf *ax = agent_expr_new(0);
    compiled_value value{};
    std::string got;
    if (brix_test::run_caught([&] {
          dwarf2_agent_location_ref(&sym, ax, &value, c.location.data(), c.location.size());
        }) != 0) {
      got = console.err();
      got.pop_back();
    } else if (value.kind == cv_register_lvalue) {
      got = "register " + std::to_string(value.reg);
    } else {
      char byte[4];
      for (int i = 0; i < ax->len; i++) {
        std::snprintf(byte, sizeof byte, "%02x", ax->buf[std::size_t(i)]);
        got += byte;
      }
      got += value.kind == cv_memory_lvalue ? " memory" : " other";
    }
    EXPECT_EQ(got, c.result);
    agent_expr_free(ax);
  }
}

TEST_F(Tracepoints, ErrorRepliesFromTheBoard) {
  tesk_testing::ScriptedBoard board;
  connect(board);
  ASSERT_EQ(run("trace add").substr(0, 13), "Tracepoint 1 ");
  struct Case {
    const char *prefix, *reply, *message;
  } cases[] = {
      {"QTinit", "", "Target does not support this command."},
      {"QTDP", "E11a", "tracepoint: error in outgoing packet at field #26."},
      {"QTDP", "E10", "tracepoint: error in outgoing packet."},
      {"QTDP", "E2fe", "trace API error 0xfe."},
      {"QTDP", "E07", "Target returns error code '07'."},
      {"QTDP", "no", "Target does not support tracepoints."},
      {"QTStart", "T1", "Bogus reply from target: T1"},
  };
  for (const Case &c : cases) {
    board.answer(c.prefix, c.reply);
    EXPECT_EQ(run("tstart"), std::string("error: ") + c.message + "\n") << c.prefix << c.reply;
  }
  board.answer("qTStatus", "T2");
  EXPECT_EQ(run("tstatus"), "error: Bogus reply from target: T2\n");
  board.answer("QTFrame", "F1Q3");
  EXPECT_EQ(run("tfind"), "error: Bogus reply from target: F1Q3\n");
  // Program output before the reply is shown and the reply still read.
  board.answer("QTStop", std::vector<std::string>{"O6869", "OK"});
  EXPECT_EQ(run("tstop"), "");
  EXPECT_EQ(console.err(), "hi");
}

// A board that sends its output again on every negative acknowledgement
// and never the reply: the output is shown once and the command ends, where
// it used to wait and show the output for ever.
TEST_F(Tracepoints, OutputSentAgainOnEveryNakEnds) {
  tesk_testing::BoardOptions options;
  options.resend_on_nak = true;
  tesk_testing::ScriptedBoard board(options);
  connect(board);
  remote_timeout = 1;
  board.answer("QTFrame", "O68690a");
  tesk_testing::TimeBound bound(120);
  bound.start("tfind with output sent again");
  EXPECT_EQ(run("tfind 0"), "error: hi\nNo valid reply from the remote target.\n");
  EXPECT_EQ(target_stack_top()->layer, PROCESS_LAYER);
}

TEST_F(Tracepoints, SavedDefinitionsReadBack) {
  ASSERT_EQ(run("trace add").substr(0, 13), "Tracepoint 1 ");
  ASSERT_EQ(run("passcount 2"), "");
  ASSERT_EQ(run("actions", "  collect $regs, x\nwhile-stepping 3\n  collect y\nend\nend\n"), "");
  std::string path = dir_->file("saved");
  EXPECT_EQ(run("save-tracepoints " + path), "");
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "trace add\n  passcount 2\n  actions\n    collect $regs, x\n    while-stepping 3\n"
            "      collect y\n      end\n    end\n");
  EXPECT_EQ(run("save-tracepoints"),
            "error: Argument required (file name in which to save tracepoints\n");
  tracepoints_reset();
  EXPECT_EQ(run("save-tracepoints " + path), "");
  EXPECT_EQ(console.err(), "save-tracepoints: no tracepoints to save.\n\n");
}

TEST_F(Tracepoints, ScopeListing) {
  std::string out = run("info scope add");
  EXPECT_EQ(out.substr(0, 27), "Scope for add:\nSymbol a is ") << out;
  EXPECT_NE(out.find("\nSymbol b is "), std::string::npos) << out;
  EXPECT_NE(out.find(", length 4.\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("bogus"), std::string::npos) << out;
  EXPECT_EQ(run("info scope _start"), "Scope for _start contains no locals or arguments.\n");
  EXPECT_EQ(run("info scope"),
            "error: requires an argument (function, line or *addr) to define a scope\n");
}

// Random replies to frame searches and definitions: each search ends with
// a frame selected or an error message, never a crash or a hang.
TEST_F(Tracepoints, RandomTraceRepliesGiveMessages) {
  tesk_testing::ScriptedBoard board;
  connect(board);
  ASSERT_EQ(run("trace add").substr(0, 13), "Tracepoint 1 ");
  // No reply starts "O" without "K": that is program output, and the board
  // would owe the reply after it.
  static const char *const pieces[] = {"F", "T",  "0",  "1",  "a", "ffffffff", "-1", "-", "OK",
                                       "K", "E",  "E1", "E2", "x", ",",        "T1", "F2"};
  std::mt19937 random(26);
  for (int i = 0; i < 150; i++) {
    std::string reply;
    for (int n = int(random() % 5); n >= 0; n--)
      reply += pieces[random() % std::size(pieces)];
    board.answer(i % 3 == 0 ? "QTDP" : "QTFrame", reply);
    std::string out = run(i % 3 == 0 ? "tstart" : "tfind 0");
    if (out.find("error: ") != std::string::npos)
      EXPECT_NE(out.back(), ' ') << reply;
    // The reply was read: the board owes nothing and takes the next packet.
    ASSERT_TRUE(board.wait_idle()) << reply;
  }
  EXPECT_EQ(run("tstatus"), "");
}

}  // namespace
