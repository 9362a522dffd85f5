// Compiling expressions to agent bytecode, on the variables of a real m68k
// program (clang, DWARF 2, the m68k test linker): the listings of tracing
// compilations compared with the encodings the rules give; then a table of
// expressions compiled without tracing and run by a small agent written
// here, whose results must equal the debugger's own evaluation of the same
// expressions over the same memory; the refusals; "maintenance agent".
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "brix/cleanups.h"
#include "brix/cli/builtins.h"
#include "brix/streams.h"
#include "brix/infrun/infrun.h"
#include "brix/remote/ax.h"
#include "brix/modules.h"
#include "brix/remote/tests/program.h"
#include "brix/tests/harness.h"
#include "brix/values/values.h"
#include "testing/board.h"
#include "testing/qemu-board.h"
#include "testing/run.h"

namespace {

// The initialisers cover sign and width: negative values in short, char and a 5-bit field, and
// 200, which has the top bit of its byte set. The pointers p and q lie two elements apart, so q -
// p is 2 and not the byte distance 8.
const char *const program_c = R"(
struct S { int a; short b; unsigned f : 3; int g : 5; unsigned char h; };
enum E { E0, E1, E2 };
int x = 41;
unsigned u = 7;
short sh = -3;
unsigned char uc = 200;
signed char sc = -5;
long long ll = -2;
unsigned long long ull = 5;
int arr[4] = {10, 20, 30, 40};
int *p = &arr[1];
int *q = &arr[3];
struct S s = {5, -6, 5, -7, 9};
struct S *sp = &s;
enum E e = E2;
void _start(void) { for (;;) {} }
)";

// A small agent: runs bytecode over the debugger's view of target memory
// and records what a tracing program asks to be recorded.
struct Agent {
  // The back of the vector is the top of the stack. Entries are 64 bits wide whatever the type of
  // the expression, so narrower results depend on the ext and zero_ext opcodes in the compiled
  // code.
  std::vector<std::int64_t> stack;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> recorded;  // (address, length)
  std::map<int, std::int64_t> registers;
  // Empty while all is well. Setting it does not break off the current opcode, but run tests it
  // before starting the next one.
  std::string failure;

  // Assembles the bytes big-endian, as the m68k stores them, and does not extend the sign: a short
  // holding -3 is FF FD and comes back as 65533. At most 8 bytes fit the local buffer.
  std::uint64_t fetch(std::uint64_t address, int bytes) {
    unsigned char data[8] = {};
    if (target_memory_read(jorb_vma(address), data, bytes) != 0)
      failure = "unreadable memory";
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; i++)
      v = v << 8 | data[i];
    return v;
  }
  static std::int64_t sign_extend(std::uint64_t v, int bits) {
    if (bits >= 64)
      return std::int64_t(v);
    // With m as the sign bit, (v ^ m) - m extends the sign without a branch. For 0xFB in 8 bits, m
    // is 0x80, the xor gives 0x7B and the subtraction gives -5. The width must be at least 1.
    std::uint64_t m = std::uint64_t(1) << (bits - 1);
    // Drops bits above the field first, since leftovers there would survive the xor and spoil the
    // result.
    v &= (m << 1) - 1;
    return std::int64_t((v ^ m) - m);
  }
  std::int64_t pop() {
    if (stack.empty()) {
      // Returns 0 so that the opcode in progress can finish; the loop in run then stops on the
      // recorded failure.
      failure = "stack underflow";
      return 0;
    }
    std::int64_t v = stack.back();
    stack.pop_back();
    return v;
  }
  // Executes straight-line code only: jumps have no case in the switch and end the run as an
  // unexpected opcode. The run also stops at the end opcode, at len, or after a failure.
  void run(const agent_expr_buf *ax) {
    const unsigned char *b = ax->buf.data();
    for (int pc = 0; pc < ax->len && failure.empty();) {
      int op = b[pc];
      // Reads the n bytes after the opcode, high byte first, so 01 00 gives 256. It captures pc by
      // reference and must be called before pc moves on.
      auto operand = [&](int n) {
        std::uint64_t v = 0;
        for (int i = 1; i <= n; i++)
          v = v << 8 | b[pc + i];
        return v;
      };
      // The operand length comes from the debugger's own opcode table, so decoding here and the
      // step to the next opcode follow the same sizes as that table.
      int size = agent_op_table[op].op_size;
      std::uint64_t imm = operand(size);
      std::uint64_t a, c;
      switch (op) {
        // The right operand is on top and is popped first. Arithmetic is done unsigned because
        // signed overflow is undefined in C++; 7 - 8 wraps to all ones, which a later zero_ext 32
        // cuts to 4294967295.
        case aop_add: c = std::uint64_t(pop()); a = std::uint64_t(pop()); stack.push_back(std::int64_t(a + c)); break;
        case aop_sub: c = std::uint64_t(pop()); a = std::uint64_t(pop()); stack.push_back(std::int64_t(a - c)); break;
        case aop_mul: c = std::uint64_t(pop()); a = std::uint64_t(pop()); stack.push_back(std::int64_t(a * c)); break;
        // The declarators are initialised left to right, so d takes the divisor from the top.
        // Division truncates toward zero, giving -41 / 3 = -13 and, below, -41 % 3 = -2. A zero
        // divisor yields 0 in this agent.
        case aop_div_signed: { std::int64_t d = pop(), n = pop(); stack.push_back(d ? n / d : 0); break; }
        case aop_div_unsigned: c = std::uint64_t(pop()); a = std::uint64_t(pop()); stack.push_back(std::int64_t(c ? a / c : 0)); break;
        case aop_rem_signed: { std::int64_t d = pop(), n = pop(); stack.push_back(d ? n % d : 0); break; }
        case aop_rem_unsigned: c = std::uint64_t(pop()); a = std::uint64_t(pop()); stack.push_back(std::int64_t(c ? a % c : 0)); break;
        // The count is masked to 0..63, because shifting a 64-bit value by 64 or more is
        // undefined.
        case aop_lsh: c = std::uint64_t(pop()); a = std::uint64_t(pop()); stack.push_back(std::int64_t(a << (c & 63))); break;
        case aop_rsh_unsigned: c = std::uint64_t(pop()); a = std::uint64_t(pop()); stack.push_back(std::int64_t(a >> (c & 63))); break;
        case aop_bit_and: c = std::uint64_t(pop()); a = std::uint64_t(pop()); stack.push_back(std::int64_t(a & c)); break;
        case aop_bit_or: c = std::uint64_t(pop()); a = std::uint64_t(pop()); stack.push_back(std::int64_t(a | c)); break;
        case aop_bit_xor: c = std::uint64_t(pop()); a = std::uint64_t(pop()); stack.push_back(std::int64_t(a ^ c)); break;
        case aop_bit_not: stack.push_back(~pop()); break;
        case aop_log_not: stack.push_back(pop() == 0); break;
        case aop_ext: stack.push_back(sign_extend(std::uint64_t(pop()), int(imm))); break;
        case aop_zero_ext: {
          std::uint64_t v = std::uint64_t(pop());
          // A width of 64 or more keeps the value, as the shift in the mask would be undefined
          // there. With width 8, -3 becomes 253.
          stack.push_back(std::int64_t(imm >= 64 ? v : v & ((std::uint64_t(1) << imm) - 1)));
          break;
        }
        // The fetched value is pushed zero-extended, so the compiled code has to supply an ext for
        // signed types.
        case aop_ref8: stack.push_back(std::int64_t(fetch(std::uint64_t(pop()), 1))); break;
        case aop_ref16: stack.push_back(std::int64_t(fetch(std::uint64_t(pop()), 2))); break;
        case aop_ref32: stack.push_back(std::int64_t(fetch(std::uint64_t(pop()), 4))); break;
        case aop_ref64: stack.push_back(std::int64_t(fetch(std::uint64_t(pop()), 8))); break;
        case aop_const8: case aop_const16: case aop_const32: case aop_const64:
          // Constants are pushed unsigned. A negative one arises from the ext that follows it:
          // const8 255 and ext 8 leave -1.
          stack.push_back(std::int64_t(imm));
          break;
        // A register that is not in the map reads as 0.
        case aop_reg: stack.push_back(registers[int(imm)]); break;
        case aop_dup: { std::int64_t v = pop(); stack.push_back(v); stack.push_back(v); break; }
        // t was on top and n below it; pushing t first leaves n on top.
        case aop_swap: { std::int64_t t = pop(), n = pop(); stack.push_back(t); stack.push_back(n); break; }
        case aop_pop: pop(); break;
        // The length is on top with the address below it, and both are consumed.
        case aop_trace: { std::int64_t n = pop(), at = pop(); recorded.push_back({std::uint64_t(at), std::uint64_t(n)}); break; }
        // Unlike trace, this takes the length from the operand and leaves the address on the
        // stack, where the ref opcode after it needs it.
        case aop_trace_quick:
          if (stack.empty())
            failure = "stack underflow";
          else
            recorded.push_back({std::uint64_t(stack.back()), imm});
          break;
        case aop_end: return;
        default: failure = "unexpected opcode"; return;
      }
      // Steps over the opcode byte and its operand.
      pc += 1 + size;
    }
  }
};

class AxCompile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new tesk_testing::ScratchDir;
    program_ = remote_test::load_m68k_program(*dir_, program_c);
  }
  static void TearDownTestSuite() { delete dir_; }
  // A fatal failure here keeps the test body from running, so no test works on a program that was
  // not built.
  void SetUp() override { ASSERT_FALSE(program_.empty()); }

  // The address of a variable, by the debugger's own evaluation.
  std::uint64_t address_of(const char *name) {
    // Only an "&" is put in front, so an lvalue expression such as arr[3] works as well as a name.
    // If the evaluation fails, the test is marked failed and 0 is returned.
    std::string text = std::string("&") + name;
    std::uint64_t a = 0;
    EXPECT_EQ(brix_test::run_caught([&] { a = std::uint64_t(eval_text_as_address(text.c_str())); }), 0)
        << console.err();
    return a;
  }
  // The listing of TEXT compiled for a tracepoint, or "error: " and the message.
  std::string trace_listing(const char *text) {
    // Both streams are emptied, so that a message read at the end belongs to this expression
    // alone.
    console.out();
    console.err();
    std::string listing;
    int caught = brix_test::run_caught([&] {
      expr_record *e = expression_parse_all(text);
      // A refused expression unwinds through this cleanup.
      cleanup_entry *mark =
          push_cleanup([](void *p) { expression_free(static_cast<expr_record *>(p)); }, e);
      // The scope is 0, as the listing does not show it.
      agent_expr_buf *ax = compile_trace_expression(0, e);
      ui_file_object *stream = open_memory_stream();
      ax_disassemble(stream, ax);
      listing = stream_contents(stream);
      stream_delete(stream);
      agent_expr_free(ax);
      // Frees the parsed expression on the successful path too, so it must not also be freed by
      // hand; the bytecode has no cleanup and is freed above.
      run_cleanups_to(mark);
    });
    // The message keeps its trailing newline, which callers must include in the text they expect.
    return caught == 0 ? listing : "error: " + console.err();
  }
  // The shortest constant's listing line for VALUE at position AT, as the
  // encoding rules give it.
  static std::string const_line(int at, std::uint64_t value) {
    // Only the forms up to 32 bits are needed, as the values are target addresses and those are 32
    // bits wide on the m68k. The address 0x2000 at position 0 gives "  0  const16 8192".
    const char *name = value < 0x100 ? "const8" : value < 0x10000 ? "const16" : "const32";
    char line[64];
    std::snprintf(line, sizeof line, "%3d  %s %llu\n", at, name,
                  static_cast<unsigned long long>(value));
    return line;
  }
  // Sizes include the opcode byte. The limits must stay the same as in const_line, or the
  // positions after the constant would be wrong.
  static int const_size(std::uint64_t value) { return value < 0x100 ? 2 : value < 0x10000 ? 3 : 5; }
  // Listing lines from position AT: each "name" or "name operand".
  static std::string lines(int at, const std::vector<std::pair<std::string, int>> &ops) {
    // Each size counts opcode and operand and moves the position on. From position 3, "const8 4"
    // of size 2 is followed by "trace" at 5 and "end" at 6.
    std::string text;
    for (const auto &[name, size] : ops) {
      char line[64];
      std::snprintf(line, sizeof line, "%3d  %s\n", at, name.c_str());
      text += line;
      at += size;
    }
    return text;
  }

  static tesk_testing::ScratchDir *dir_;
  static std::string program_;
  brix_test::Console console;
};

tesk_testing::ScratchDir *AxCompile::dir_;
std::string AxCompile::program_;

TEST_F(AxCompile, TracingListingsFollowTheEncodingRules) {
  struct Case {
    const char *expression;
    const char *variable;  // its address is the first constant
    std::vector<std::pair<std::string, int>> rest;
  } cases[] = {
      // A variable alone is recorded as memory, not fetched.
      {"x", "x", {{"const8 4", 2}, {"trace", 1}, {"end", 1}}},
      {"x + 1", "x", {{"trace_quick 4", 2}, {"ref32", 1}, {"ext 32", 2}, {"const8 1", 2},
                      {"add", 1}, {"ext 32", 2}, {"pop", 1}, {"end", 1}}},
      // Unsigned: no sign extension of the fetch; the int 1 converted.
      {"u + 1", "u", {{"trace_quick 4", 2}, {"ref32", 1}, {"const8 1", 2}, {"zero_ext 32", 2},
                      {"add", 1}, {"zero_ext 32", 2}, {"pop", 1}, {"end", 1}}},
      // Pointer arithmetic scales the integer by the element size.
      {"p + 1", "p", {{"trace_quick 4", 2}, {"ref32", 1}, {"const8 1", 2}, {"const8 4", 2},
                      {"mul", 1}, {"add", 1}, {"zero_ext 32", 2}, {"pop", 1}, {"end", 1}}},
      {"x @ 3", "x", {{"const8 12", 2}, {"trace", 1}, {"end", 1}}},
      // A member adds its byte offset (b lies 4 bytes in).
      {"s.b", "s", {{"const8 4", 2}, {"add", 1}, {"const8 2", 2}, {"trace", 1}, {"end", 1}}},
      // Narrowing keeps the target's bits.
      {"(unsigned char)sh", "sh", {{"trace_quick 2", 2}, {"ref16", 1}, {"ext 16", 2},
                                   {"zero_ext 8", 2}, {"pop", 1}, {"end", 1}}},
  };
  for (const Case &c : cases) {
    // The linker decides where a variable lies, and the address decides the length of the first
    // constant, so the positions of the later lines are worked out rather than written down.
    std::uint64_t a = address_of(c.variable);
    std::string expected = const_line(0, a) + lines(const_size(a), c.rest);
    EXPECT_EQ(trace_listing(c.expression), expected) << c.expression;
  }
  // sizeof emits one constant, whatever its operand would need.
  EXPECT_EQ(trace_listing("sizeof (x + sp->a)"), "  0  const8 4\n  2  pop\n  3  end\n");
  // A register is mentioned so that it shows in the register mask.
  EXPECT_EQ(trace_listing("$d1"), "  0  reg 1\n  3  pop\n  4  end\n");
  // Pointer difference divides by the element size after subtracting.
  std::string pq = trace_listing("q - p");
  EXPECT_NE(pq.find("sub\n"), std::string::npos) << pq;
  // The search begins at the sub, so a const8 4 emitted before the subtraction would not satisfy
  // it.
  EXPECT_NE(pq.find("const8 4\n", pq.find("sub\n")), std::string::npos) << pq;
  EXPECT_NE(pq.find("div_unsigned\n"), std::string::npos) << pq;
}

// Each expression compiled without tracing and run by the agent gives what
// the debugger's evaluator gives; a tracing compilation of it records the
// bytes it read.
TEST_F(AxCompile, CompiledExpressionsComputeWhatTheEvaluatorComputes) {
  // Several entries turn on C's conversions: ~uc promotes first and gives -201, u - 8 wraps at 32
  // bits, and (char)(x + 259) reduces 300 to 44.
  const char *expressions[] = {
      "x", "x + 1", "u + 1", "u - 8", "-x", "~x", "!x", "!0", "sh * 2", "uc + 1", "sc / 2",
      "x % 5", "-x / 3", "-x % 3", "u / 2", "x & 0xf", "x | 0x100", "x ^ 1", "ll + 1",
      "ull - 6", "arr[2]", "*p", "p[1]", "*(p + 1)", "q - p", "1 + p", "s.a", "s.b", "s.f",
      "s.g", "sp->g", "sp->h", "sp->b * s.f", "(char)(x + 259)", "(unsigned char)sh",
      "(short)u", "(long long)sc", "(unsigned)sc", "e + 1", "x, u", "*&x", "&arr[1]",
      "sizeof (s)", "sizeof (ll)", "~uc", "-u",
  };
  std::vector<std::string> texts(std::begin(expressions), std::end(expressions));
  // Runs tens of thousands of operators long are compiled in a loop.
  std::string sum = "x", commas = "u";
  // The sum gains 41 and loses 7 in turn, 10000 times each, and ends at 41 + 410000 - 70000 =
  // 340041. The comma run ends in x and so yields 41.
  for (int i = 0; i < 20000; i++) {
    sum += i % 2 ? " + x" : " - u";
    commas += ", x";
  }
  texts.push_back(sum);
  texts.push_back(commas);
  for (const std::string &line : texts) {
    const char *text = line.c_str();
    // Failure messages show the first 60 characters, as the long sums run to about 80000.
    std::string shown = line.substr(0, 60);
    std::int64_t expected = 0;
    ASSERT_EQ(brix_test::run_caught([&] { expected = eval_text_as_integer(text); }), 0)
        << shown << ": " << console.err();
    // A fresh agent for each expression, so that nothing left on the stack or in failure carries
    // over.
    Agent agent;
    compiled_value value{};
    ASSERT_EQ(brix_test::run_caught([&] {
      expr_record *e = expression_parse_all(text);
      agent_expr_buf *ax = compile_expression(e, &value);
      agent.run(ax);
      agent_expr_free(ax);
      expression_free(e);
    }), 0) << shown << ": " << console.err();
    ASSERT_EQ(agent.failure, "") << shown;
    // Calling back() on an empty vector is undefined; an empty stack is reported by the size check
    // below.
    std::int64_t got = agent.stack.empty() ? 0 : agent.stack.back();
    // A typedef is resolved first, because the length and signedness read below must be those of
    // the underlying type.
    type_node *type = type_resolve_typedef(value.type);
    // For an object in memory, such as plain x, the code without tracing leaves the address and
    // not the contents. The load is done here with the type's length and sign: s.b is read as FFFA
    // and becomes -6.
    if (value.kind == cv_memory_lvalue) {
      std::uint64_t raw = agent.fetch(std::uint64_t(got), int(type->length));
      got = type_is_unsigned(type) ? std::int64_t(raw) : Agent::sign_extend(raw, int(type->length) * 8);
    }
    EXPECT_EQ(got, expected) << shown;
    // Exactly one value may remain. A comma operator that failed to drop its left operand would
    // pass the value check and be caught here.
    EXPECT_EQ(agent.stack.size(), 1u) << shown;
  }
}

TEST_F(AxCompile, TracingRecordsTheBytesRead) {
  Agent agent;
  ASSERT_EQ(brix_test::run_caught([&] {
    expr_record *e = expression_parse_all("sp->a + arr[3]");
    agent_expr_buf *ax = compile_trace_expression(0, e);
    agent.run(ax);
    agent_expr_free(ax);
    expression_free(e);
  }), 0) << console.err();
  EXPECT_EQ(agent.failure, "");
  // Tracing code is run for what it records, so it pops its result before the end.
  EXPECT_TRUE(agent.stack.empty());
  using Range = std::pair<std::uint64_t, std::uint64_t>;
  // The order is that of the reads: the pointer sp, then the member a, which lies at offset 0 and
  // so shares the address of s, then the array element.
  EXPECT_EQ(agent.recorded, (std::vector<Range>{{address_of("sp"), 4}, {address_of("s"), 4},
                                                {address_of("arr[3]"), 4}}));
}

TEST_F(AxCompile, RefusedExpressions) {
  struct Case {
    const char *expression, *message;
  } cases[] = {
      {"$foo", "BRIX agent expressions cannot use convenience variables."},
      {"x == 1", "Unsupported operator in expression."},
      {"x && u", "Unsupported operator in expression."},
      {"x = 1", "Unsupported operator in expression."},
      {"x @ u", "Right operand of `@' must be a constant, in agent expressions."},
      {"x @ 0", "Right operand of `@' must be positive."},
      {"(x + 1) @ 2", "Left operand of `@' must be an object in memory."},
      {"&(x + 1)", "Operand of `&' is an rvalue, which has no address."},
      {"&$d0", "Operand of `&' is in a register, and has no address."},
      {"*x", "Argument of unary `*' is not a pointer."},
      {"s.zz", "Couldn't find member named `zz' in struct/union `S'"},
      {"x.a", "The left operand of `.' is not a structure or union."},
      {"(struct S)x", "Illegal type cast: intended type must be scalar."},
      {"!s", "Illegal type of operand to `!'."},
      {"~p", "Illegal type of operand to `~'."},
      {"p + q", "Illegal combination of types in addition."},
      {"s * 2", "Illegal combination of types in multiplication."},
      {"x - p", "Illegal combination of types in subtraction."},
      {"x[1]", "Illegal combination of types in array subscripting."},
  };
  // The whole error text is compared, so a second message or a successful listing would fail the
  // case.
  for (const Case &c : cases)
    EXPECT_EQ(trace_listing(c.expression), std::string("error: ") + c.message + "\n")
        << c.expression;
}

TEST_F(AxCompile, MaintenanceAgentCommand) {
  console.out();
  console.err();
  // A nonzero result means that the command ended in an error.
  ASSERT_NE(brix_test::dispatch_with_input("maintenance agent", ""), 0);
  EXPECT_EQ(console.err(), "Argument required (expression to translate).\n");

  // The scope is the innermost frame's pc, on a board stopped in _start.
  tesk_testing::ScriptedBoard board;
  board.set_register(tesk_testing::BOARD_PC, std::uint32_t(address_of("_start")));
  board.set_register(tesk_testing::BOARD_SP, 0x10000);
  // The mapped range 0xf000 to 0xffff ends right below the stack pointer, giving the stopped
  // program a readable stack.
  board.map_memory(0xf000, 0x1000);
  std::string line = "target remote " + board.device();
  ASSERT_EQ(brix_test::dispatch_with_input(line.c_str(), ""), 0) << console.err();
  // Discards what connecting printed, so that the listing can be compared exactly.
  console.out();
  ASSERT_EQ(brix_test::dispatch_with_input("maintenance agent x", ""), 0) << console.err();
  std::uint64_t a = address_of("x");
  // The same code as for "x" in the tracing listings: the command compiles for tracing, recording
  // x as 4 bytes of memory.
  EXPECT_EQ(console.out(), const_line(0, a) + lines(const_size(a), {{"const8 4", 2}, {"trace", 1},
                                                                    {"end", 1}}));
  // The board is a local object that goes away on return, so the target connected to it is taken
  // off the stack first.
  brix_test::run_caught([] { target_stack_remove(target_stack_top()); });
}

}  // namespace
