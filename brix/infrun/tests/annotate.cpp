// Annotations for front ends: the framing, the levels each marker is
// written at, and the deferred breakpoints-invalid after an ignore count.
#include <gtest/gtest.h>

#include <string>

#include "brix/infrun/infrun.h"
#include "brix/startup.h"
#include "brix/tests/harness.h"
#include "brix/values/values.h"

namespace {

using brix_test::Console;

class Annotations : public ::testing::Test {
 protected:
  void SetUp() override { brix_test::initialise_debugger_once(); }
  // The level is a global that outlives the test, so without this reset later tests in the same
  // process would inherit 2 or 3.
  void TearDown() override { annotation_level = 0; }
};

void emit_some() {
  annotation_emit_starting();
  annotation_emit_frame_begin(1, 0x1000);
  // The fourth argument, 1, comes out as the word "middle", giving t.c:5:40:middle:0x1004.
  annotation_emit_source("t.c", 5, 40, 1, 0x1004);
}

TEST_F(Annotations, LevelsChooseTheMarkers) {
  Console console;
  annotation_level = 0;
  annotation_emit_starting();
  annotation_emit_frame_begin(1, 0x1000);
  // Reading the console also empties it, so each comparison below covers only what was written
  // since the previous read.
  EXPECT_EQ(console.out(), "");
  annotation_level = 1;
  emit_some();
  EXPECT_EQ(console.out(), "\032\032t.c:5:40:middle:0x1004\n") << "the short source form only";
  annotation_level = 2;
  emit_some();
  EXPECT_EQ(console.out(),
            "\n\032\032starting\n\n\032\032frame-begin 1 0x1000\n"
            "\n\032\032source t.c:5:40:middle:0x1004\n");
  annotation_level = 3;
  emit_some();
  EXPECT_EQ(console.out(), "\n\032\032starting\n\n\032\032source t.c:5:40:middle:0x1004\n")
      << "markers of exactly level 2 are not written at 3";
}

TEST_F(Annotations, IgnoreCountChangesAreAnnouncedAfterTheStop) {
  Console console;
  annotation_level = 2;
  // Nothing is written at this point; the change stays pending until the next stopped marker,
  // which breakpoints-invalid must follow.
  ignore_count_change_note();
  annotation_emit_stopped();
  EXPECT_EQ(console.out(), "\n\032\032stopped\n\n\032\032breakpoints-invalid\n");
  annotation_emit_stopped();
  EXPECT_EQ(console.out(), "\n\032\032stopped\n") << "the flag was cleared";
  annotation_emit_value_begin(builtin_type_void_data_ptr);
  // An int is no pointer at all, yet it gets the same "-" flag as the void pointer.
  annotation_emit_value_begin(builtin_type_int);
  EXPECT_EQ(console.out(), "\n\032\032value-begin -\n\n\032\032value-begin -\n")
      << "a pointer to void cannot be dereferenced";
  // This marker goes to the error stream, unlike the ones above.
  annotation_emit_error_begin();
  EXPECT_EQ(console.err(), "\n\032\032error-begin\n");
}

}  // namespace
