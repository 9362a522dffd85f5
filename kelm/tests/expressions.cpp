// Expressions: folding at parse time, the location counter inside and
// outside output sections, ALIGN and DATA_SEGMENT_ALIGN, fill patterns,
// arithmetic edge cases and the map-file form of trees.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "kelm/tests/support/support.h"

namespace {

using kelm_test::capture;

class Expressions : public ::testing::Test {
 protected:
  void SetUp() override { kelm_test::reset_linker(); }

  // The expression of an assignment, as the parser builds it.
  exp_node *parse(const char *text) {
    std::string script = std::string("x = ") + text + ";";
    std::size_t before = count();
    kelm_test::parse_text(script.c_str(), 1);
    EXPECT_EQ(count(), before + 1);
    lang_statement *s = script_statements.head;
    while (s->next != nullptr) s = s->next;
    return stmt_as<lang_assignment_statement>(s)->exp->lhs;
  }

  static std::size_t count() {
    std::size_t n = 0;
    for (lang_statement *s = script_statements.head; s != nullptr; s = s->next) ++n;
    return n;
  }

  static std::string tree(exp_node *e) {
    return capture([&](std::FILE *f) {
      link_config.map_stream = f;
      exp_write_tree(e);
      link_config.map_stream = nullptr;
    });
  }

  // An output-section statement whose section starts at VMA.
  lang_output_section *section_at(const char *name, jorb_vma vma) {
    lang_output_section *os = lang_get_output_section(name);
    sections_[n_].vma = vma;
    sections_[n_].name = name;
    os->section = &sections_[n_++];
    os->processed = true;
    return os;
  }

  asection sections_[4]{};
  int n_ = 0;
};

TEST_F(Expressions, ConstantsFoldWhileParsing) {
  struct Case {
    const char *text;
    std::uint64_t value;
  } cases[] = {
      {"0x10 + 4 * 2", 0x18},
      {"(1 << 4) | 3", 19},
      {"-1 / 2", 0},
      {"-7 % 3", static_cast<std::uint64_t>(-1)},
      {"-1 > 1", 1},
      {"1 ? 2 : 3", 2},
      {"0 ? 2 : 0 ? 4 : 5", 5},
      {"!0 + ~ 0", 0},
      {"MAX(3, 9) + MIN(3, 9)", 12},
      {"10K / 1024", 10},
      {"1 << 65", 2},
      {"2 && 0 || 3", 1},
  };
  for (const auto &c : cases) {
    exp_node *e = parse(c.text);
    ASSERT_EQ(e->type, etree_value) << c.text;
    EXPECT_EQ(e->value, c.value) << c.text;
  }
}

TEST_F(Expressions, NamesAndLayoutTermsWaitForLaterPhases) {
  EXPECT_EQ(tree(parse("sym + 4")), "(sym + 0x4)");
  EXPECT_EQ(tree(parse("ALIGN(8)")), "ALIGN (0x8)");
  EXPECT_EQ(tree(parse("DEFINED(foo) ? 1 : 2")), "DEFINED (foo)?0x1:0x2");
  EXPECT_EQ(tree(parse("SIZEOF(.data) + ADDR(.text)")), "(SIZEOF (.data) + ADDR (.text))");
  EXPECT_EQ(tree(parse("MAX(a , b)")), "(a MAX_K b)");
  // MIN has no word in the operator table.
  EXPECT_EQ(tree(parse("MIN(a , b)")), "(a <code 314> b)");
  EXPECT_EQ(tree(parse("-a")), "- (a)");
  EXPECT_EQ(tree(parse("SIZEOF_HEADERS")), "SIZEOF_HEADERS");
  EXPECT_EQ(tree(parse("BLOCK(4)")), "ALIGN (0x4)");
}

TEST_F(Expressions, DotInsideAndOutsideSections) {
  lang_output_section *text = section_at(".text", 0x1000);
  std::uint64_t dot = 0x1010;
  // . = 0x100 inside a section at 0x1000 moves dot to 0x1100.
  exp_node *set = exp_new_assignment('=', ".", exp_new_integer(0x100));
  exp_fold(set, text, lang_allocating_phase, dot, &dot);
  EXPECT_EQ(dot, 0x1100u);
  // ALIGN(8) with dot 0x1001 is 0x1008, relative to the section.
  exp_value v = exp_fold(parse("ALIGN(8)"), text, lang_allocating_phase, 0x1001, nullptr);
  EXPECT_TRUE(v.valid);
  EXPECT_EQ(v.value, 8u);
  EXPECT_EQ(v.section, text);
  // A constant inside a section is relative to it; . + 0x10 stays relative.
  v = exp_fold(parse(". + 0x10"), text, lang_allocating_phase, 0x1004, nullptr);
  EXPECT_EQ(v.value, 0x14u);
  EXPECT_EQ(v.section, text);
  // At top level dot may go backwards.
  dot = 0x5000;
  exp_fold(set, absolute_output_section, lang_allocating_phase, dot, &dot);
  EXPECT_EQ(dot, 0x100u);
  // Nothing depends on layout in the first phase.
  EXPECT_FALSE(exp_fold(parse("."), text, lang_first_phase, 0x1000, nullptr).valid);
  EXPECT_FALSE(exp_fold(parse("NEXT(4)"), text, lang_final_phase, 0x1000, nullptr).valid);
  EXPECT_TRUE(exp_fold(parse("NEXT(4)"), text, lang_allocating_phase, 0x1001, nullptr).valid);
}

TEST_F(Expressions, SectionTermsAfterSizing) {
  lang_output_section *data = section_at(".data", 0x2000);
  data->section->_raw_size = 0x30;
  exp_value v = exp_fold(parse("ADDR(.data) + SIZEOF(.data)"), absolute_output_section, lang_final_phase, 0, nullptr);
  EXPECT_TRUE(v.valid);
  EXPECT_EQ(v.value + (v.section->section ? v.section->section->vma : 0), 0x2030u);
  v = exp_fold(parse("LOADADDR(.data)"), absolute_output_section, lang_final_phase, 0, nullptr);
  EXPECT_EQ(v.section, data);
  EXPECT_EQ(v.value, 0u);
}

TEST_F(Expressions, DataSegmentAlignRecordsTheSegment) {
  exp_data_seg.phase = exp_dataseg_none;
  exp_value v = exp_fold(parse("DATA_SEGMENT_ALIGN(0x10000, 0x1000)"), absolute_output_section,
                         lang_allocating_phase, 0x12345, nullptr);
  ASSERT_TRUE(v.valid);
  EXPECT_EQ(v.value, 0x20000u + 0x2345u);
  EXPECT_EQ(exp_data_seg.phase, exp_dataseg_align_seen);
  EXPECT_EQ(exp_data_seg.base, 0x22345u);
  EXPECT_EQ(exp_data_seg.pagesize, 0x1000u);
  v = exp_fold(parse("DATA_SEGMENT_END(0x23000)"), absolute_output_section, lang_allocating_phase, 0x23000, nullptr);
  EXPECT_EQ(exp_data_seg.phase, exp_dataseg_end_seen);
  EXPECT_EQ(exp_data_seg.end, 0x23000u);
  // Inside a section neither is valid while allocating.
  lang_output_section *text = section_at(".text", 0);
  exp_data_seg.phase = exp_dataseg_none;
  EXPECT_FALSE(exp_fold(parse("DATA_SEGMENT_ALIGN(0x10000, 0x1000)"), text, lang_allocating_phase, 0, nullptr).valid);
}

TEST_F(Expressions, FillPatterns) {
  struct Case {
    const char *text;
    const char *bytes;
  } cases[] = {
      {"0x90", "90"}, {"0x9090", "9090"}, {"144", "00000090"}, {"0x90 + 0", "00000090"},
      {"0x123", "0123"}, {"0xDeadBeef", "deadbeef"}, {"0x10K", "00004000"},
  };
  for (const auto &c : cases) {
    fill_type *f = exp_eval_fill(parse(c.text), nullptr, "fill value", lang_first_phase);
    std::string hex;
    char b[4];
    for (std::uint32_t i = 0; i < f->size; ++i) {
      std::snprintf(b, sizeof b, "%02x", f->data[i]);
      hex += b;
    }
    EXPECT_EQ(hex, c.bytes) << c.text;
  }
}

TEST_F(Expressions, AlignUpAndLogCeiling) {
  EXPECT_EQ(exp_align_up(0x1001, 8), 0x1008u);
  EXPECT_EQ(exp_align_up(0x1000, 8), 0x1000u);
  EXPECT_EQ(exp_align_up(7, 0), 7u);
  EXPECT_EQ(lang_log2_ceiling(-5), -1);
  EXPECT_EQ(lang_log2_ceiling(0), 0);
  EXPECT_EQ(lang_log2_ceiling(1), 0);
  EXPECT_EQ(lang_log2_ceiling(3), 2);
  EXPECT_EQ(lang_log2_ceiling(16), 4);
}

using ExpressionsDeath = Expressions;

TEST_F(ExpressionsDeath, FatalEvaluations) {
  struct Case {
    const char *text;
    const char *message;
  } cases[] = {
      {"5 / 0", "/ by zero"},
      {"5 % 0", "% by zero"},
      // The quotient that does not fit in 64 bits is an error, not a trap.
      {"(-0x7fffffffffffffff - 1) / -1", "/ overflow"},
      {"(-0x7fffffffffffffff - 1) % -1", "% overflow"},
  };
  for (const auto &c : cases) EXPECT_EXIT(parse(c.text), ::testing::ExitedWithCode(1), c.message) << c.text;
}

TEST_F(ExpressionsDeath, LocationCounterRules) {
  lang_output_section *text = section_at(".text", 0x1000);
  exp_node *back = exp_new_assignment('=', ".", exp_new_integer(0));
  EXPECT_EXIT(
      {
        std::uint64_t dot = 0x1010;
        exp_fold(back, text, lang_allocating_phase, dot, &dot);
      },
      ::testing::ExitedWithCode(1), "cannot move location counter backwards \\(from 0*1010 to 0*1000\\)");
  EXPECT_EXIT(exp_fold(exp_new_provide(".", exp_new_integer(0)), text, lang_allocating_phase, 0, nullptr),
              ::testing::ExitedWithCode(1), "can not PROVIDE assignment to location counter");
  EXPECT_EXIT(exp_fold(parse("SIZEOF(.nosuch)"), absolute_output_section, lang_final_phase, 0, nullptr),
              ::testing::ExitedWithCode(1), "SIZEOF uses undefined section .nosuch");
  lang_get_output_section(".later");
  EXPECT_EXIT(exp_fold(parse("ADDR(.later)"), absolute_output_section, lang_final_phase, 0, nullptr),
              ::testing::ExitedWithCode(1), "ADDR forward reference of section .later");
}

}  // namespace
