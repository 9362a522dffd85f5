// C++ names with a scope on the real board (qemu-m68k): functions,
// static members, types and function templates of a namespace, named in
// expressions as a user writes them, and a class's static member printed
// with its objects.  The
// class and its static member are defined in a unit of a static archive,
// so the member's declaration and its definition lie in different units.
// The answers follow from the source and from the program's exit code.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "brix/lang/tests/language-test.h"
#include "brix/tests/programs.h"
#include "brix/tests/project-build.h"
#include "testing/qemu-board.h"
#include "testing/run.h"

namespace {

const std::string geo_declarations = R"(namespace geo {
struct Point { int x, y; };
class Counter {
 public:
  explicit Counter(int start) : value_(start) { made_++; }
  int value() const;
  static int made();
  static int made_;
 private:
  int value_;
};
int scale(int v);
int scale(int v, int by);
template <typename T> T larger(T a, T b) { return a > b ? a : b; }
}  // namespace geo
)";

const std::string geo_cc = geo_declarations + R"(namespace geo {
int Counter::made_ = 0;
int Counter::value() const { return value_; }
int Counter::made() { return made_; }
int scale(int v) { return v + v; }
int scale(int v, int by) { return v + by; }
}  // namespace geo
)";

const std::string main_cc = std::string(lang_test::board_exit_source) + geo_declarations + R"(
extern "C" void _start() {
  geo::Counter one(5), two(7);
  geo::Point p = {3, 4};
  int r = geo::scale(one.value()) + geo::scale(two.value(), 1) + geo::Counter::made() +
          geo::larger(p.x, p.y);
  sys3(1, r, 0, 0);
}
)";

TEST(CxxScopes, NamespaceMembersInExpressions) {
  tesk_testing::ScratchDir dir;
  std::string message;
  std::string program = brix_test::build_project(
      dir, "proj", {{"main.cc", main_cc}, {"geo.cc", geo_cc, true}}, "-O0", &message);
  ASSERT_FALSE(program.empty()) << message;
  const std::string stop = lang_test::line_holding(main_cc, "sys3(1, r");
  int exit_status = -1;
  auto r = brix_test::board_session_from_stdin(
      program, dir.path(),
      "break " + stop + "\ncontinue\necho ==\\n\n"
      "print geo::scale(2)\nprint geo::scale(2, 5)\nprint geo::Counter::made()\n"
      "print geo::Counter::made_\nprint one\nprint sizeof(geo::Point)\nwhatis geo::Point\n"
      "print ((geo::Point *)&p)->y\nprint geo::Counter::value\nprint geo::nothing\n"
      "print geo::larger<int>(2, 9)\nwhatis geo::larger<int>\ninfo functions larger\ncontinue\n",
      &exit_status);
  std::string out = std::regex_replace(r.out, std::regex(R"(\(brix\) )"), "");
  out = std::regex_replace(out, std::regex("0x[0-9a-f]+"), "0x…");
  out = out.substr(out.find("==\n") + 3);
  EXPECT_EQ(out, "$1 = 4\n$2 = 7\n$3 = 2\n$4 = 2\n"
                 "$5 = {static made_ = 2, value_ = 5}\n"
                 "$6 = 8\ntype = Point\n$7 = 4\n"
                 "$8 = {int (const Counter *)} 0x… <geo::Counter::value() const>\n"
                 // A function template is named without its return type.
                 "$9 = 9\ntype = int (int, int)\n"
                 "All functions matching regular expression \"larger\":\n\n"
                 "File " + dir.file("proj/src/main.cc") + ":\nint geo::larger<int>(int, int);\n"
                 "Continuing.\n\nProgram exited with code 030.\n");
  EXPECT_EQ(r.err, "No symbol \"geo\" in current context.\n");
  EXPECT_EQ(exit_status, 10 + 8 + 2 + 4);
}

}  // namespace
