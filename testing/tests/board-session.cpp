// The showcase's debugger session, run as build.sh runs it: the m68k
// example compiled, linked by the test linker and debugged on qemu-m68k,
// through the command line and through the machine interface.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "testing/run.h"

namespace {

// The session's output with what changes between runs (the port, the
// thread's number, which is qemu's process id) and the addresses, which
// the linker's layout decides, made fixed.
std::string steady(const std::string &text) {
  std::string s = std::regex_replace(text, std::regex("remote :[0-9]+"), "remote :PORT");
  s = std::regex_replace(s, std::regex("-g [0-9]+ "), "-g PORT ");
  s = std::regex_replace(s, std::regex("\\[New Thread [0-9]+\\]"), "[New Thread N]");
  return std::regex_replace(s, std::regex("0x[0-9a-f]+"), "0xADDR");
}

const char *const expected_cli = R"($ qemu-m68k -g PORT m68k-count &
$ m68k-brix -batch -x session.brix m68k-count   # session.brix holds:
    target remote :PORT
    break add
    continue
    bt
    print sum + step
    finish
    delete
    continue
[New Thread N]
_start () at examples/m68k-count.c:27
27	{
Breakpoint 1 at 0xADDR: file examples/m68k-count.c, line 22.

Breakpoint 1, add (sum=0, step=1) at examples/m68k-count.c:22
22	    total = sum + step;
#0  add (sum=0, step=1) at examples/m68k-count.c:22
#1  0xADDR in _start () at examples/m68k-count.c:31
$1 = 1
_start () at examples/m68k-count.c:31
31	        sum = add(sum, step);
Value returned is $2 = 1

Program exited with code 012.
total 10
(the program exited with status 10)
)";

const char *const expected_mi = R"(| m68k-brix -q -i=mi m68k-count
(brix) 
^connected,thread-id="1",frame={addr="0xADDR",func="_start",args=[],file="examples/m68k-count.c",line="27"}
(brix) 
~" at 0xADDR: file examples/m68k-count.c, line 22."
^done,bkpt={number="1",type="breakpoint",disp="keep",enabled="y",addr="0xADDR",func="add",file="examples/m68k-count.c",line="22",times="0"}
(brix) 
^running
(brix) 
*stopped,reason="breakpoint-hit",bkptno="1",thread-id="1",frame={addr="0xADDR",func="add",args=[{name="sum",value="0"},{name="step",value="1"}],file="examples/m68k-count.c",line="22"}
(brix) 
^done,stack=[frame={level="0",addr="0xADDR",func="add",file="examples/m68k-count.c",line="22"},frame={level="1",addr="0xADDR",func="_start",file="examples/m68k-count.c",line="31"}]
(brix) 
^done,value="1"
(brix) 
^running
(brix) 
*stopped,reason="function-finished",thread-id="1",frame={addr="0xADDR",func="_start",args=[],file="examples/m68k-count.c",line="31"},brix-result-var="$1",return-value="1"
(brix) 
^done
(brix) 
^running
(brix) 
*stopped,reason="exited",exit-code="012"
(brix) 
^exit
total 10
(the program exited with status 10)
)";

TEST(BoardSession, TheShowcaseDebugsTheExampleOnQemu) {
  tesk_testing::RunOptions opts;
  opts.timeout_seconds = 300;
  tesk_testing::RunResult r =
      tesk_testing::run("/bin/bash", {std::string(TESK_SOURCE_DIR) + "/scripts/board-session.sh", TESK_BIN_DIR,
                                      TESK_M68K_KELM},
                        opts);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  std::string out = steady(r.out);
  // The compile and link lines, then the two sessions.
  std::size_t cli = out.find("$ qemu-m68k ");
  ASSERT_NE(cli, std::string::npos) << out;
  EXPECT_NE(out.rfind("$ clang --target=m68k-linux ", 0), std::string::npos) << out;
  std::size_t mi = out.find("$ qemu-m68k ", cli + 1);
  ASSERT_NE(mi, std::string::npos) << out;
  EXPECT_TEXT(expected_cli, out.substr(cli, mi - cli));
  std::size_t pipe = out.find("| m68k-brix -q -i=mi", mi);
  ASSERT_NE(pipe, std::string::npos) << out;
  EXPECT_TEXT(expected_mi, out.substr(pipe));
}

}  // namespace
