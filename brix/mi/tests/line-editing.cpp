// The machine interface reads whole lines: turning the console's line
// editor on, directly or through the console interpreter, leaves it off
// and every later record still gets its answer.
#include <gtest/gtest.h>

#include <string>

#include "brix/mi/tests/session-support.h"

namespace {

TEST(MiLineEditing, TheEditorStaysOffAndEveryRecordIsAnswered) {
  auto r = mi_test::run_mi(
      "1-brix-set editing on\n2-data-evaluate-expression 1+1\n"
      "3-interpreter-exec console \"set editing on\"\n4-data-evaluate-expression 2+1\n"
      "5-brix-show editing\n6-interpreter-exec console \"show editing\"\n7-brix-exit\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(mi_test::malformed_lines(r.out), "");
  EXPECT_EQ(r.out,
            "(brix) \n1^done\n(brix) \n2^done,value=\"2\"\n(brix) \n3^done\n(brix) \n"
            "4^done,value=\"3\"\n(brix) \n5^done,value=\"off\"\n(brix) \n"
            "~\"Editing of command lines as they are typed is off.\\n\"\n6^done\n(brix) \n"
            "7^exit\n");
}

}  // namespace
