// Section serial numbers start after the four standard sections' range.
#include "jorb/jorb.h"
#include "test-vectors.h"

#include <gtest/gtest.h>

TEST(JorbSectionIds, FirstSectionOfAProcessIsSixteen) {
  jorb_test::use_test_vectors();
  jorb *j = jorb_test::open_memory({});
  asection *first = jorb_make_section(j, ".first");
  asection *second = jorb_make_section_anyway(j, ".first");
  EXPECT_EQ(first->id, 16);
  EXPECT_EQ(second->id, 17);
  jorb_close(j);
}
