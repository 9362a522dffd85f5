// The run helper: outputs, status and input, signals and time-outs, large
// outputs, and the text diff.
#include "testing/run.h"

#include <gtest/gtest.h>

using tesk_testing::run;

TEST(RunHelper, CapturesOutputsStatusAndInput) {
  tesk_testing::RunOptions o;
  // cat ends only at end of input, so the child has to see its input close after this text.
  o.stdin_text = "hello\n";
  o.env = {{"TESK_PROBE", "42"}};
  auto r = run("/bin/sh", {"-c", "cat; echo $TESK_PROBE; echo oops >&2; exit 3"}, o);
  EXPECT_EQ(r.out, "hello\n42\n");
  EXPECT_EQ(r.err, "oops\n");
  EXPECT_EQ(r.status, 3);
}

TEST(RunHelper, ReportsSignalAndTimeout) {
  auto r = run("/bin/sh", {"-c", "kill -SEGV $$"});
  EXPECT_EQ(r.signal, 11);
  tesk_testing::RunOptions o;
  o.timeout_seconds = 1;
  // exec puts sleep in the shell's own process, so ending that one process on the time-out leaves
  // no sleep behind.
  auto t = run("/bin/sh", {"-c", "exec sleep 30"}, o);
  EXPECT_TRUE(t.timed_out);
}

TEST(RunHelper, LargeOutputDoesNotDeadlock) {
  // Both amounts exceed what a pipe holds by default, so a helper that drained one stream to its
  // end before the other could leave the child blocked in a write.
  auto r = run("/bin/sh", {"-c", "head -c 1000000 /dev/zero; head -c 1000000 /dev/zero >&2"});
  EXPECT_EQ(r.out.size(), 1000000u);
  EXPECT_EQ(r.err.size(), 1000000u);
}

TEST(RunHelper, DiffNamesFirstDifferingLine) {
  auto res = tesk_testing::same_text("a\nb\nc\n", "a\nB\nc\n");
  ASSERT_FALSE(res);
  EXPECT_NE(std::string(res.message()).find("line 2"), std::string::npos);
  EXPECT_NE(std::string(res.message()).find("- b"), std::string::npos);
  EXPECT_NE(std::string(res.message()).find("+ B"), std::string::npos);
}
