// Constructor and set tables: the priority read from an element's name, and
// the tables an input's global constructors and destructors make, read by
// the collecting form of the generic linker from a real object.
#include <gtest/gtest.h>

#include <string>

#include "jorb/link.h"
#include "jorb/mips/mips.h"
#include "kelm/tests/support/support.h"

namespace {

TEST(Sets, PriorityFromTheName) {
  struct Case {
    const char *name;
    int priority;
  } cases[] = {
      {"_GLOBAL_.I.00100_main", 100}, {"GLOBAL_$D$5x", 5},  {"__GLOBAL_.D.7", 7},  {"_GLOBAL_.I.00200_a", 200},
      {"plain_c", -1},                {"_GLOBAL_.X.1", -1}, {"_GLOBAL_.I$1", -1},  {"_GLOBAL_.I.x", -1},
      {"GLOBAL_", -1},                {"", -1},
  };
  for (const Case &c : cases) EXPECT_EQ(ctor_priority(c.name), c.priority) << c.name;
}

const jorb_target *const mips_vectors[] = {&jorb_elf32_littlemips_vec, nullptr};
const jorb_arch_info *const mips_architectures[] = {jorb_mips_arch, nullptr};
const jorb_target_config mips_targets = {mips_vectors, nullptr, nullptr, nullptr, mips_architectures};

// A MIPS output and one assembled input whose globals have the
// global-constructor form, added the way a collecting format adds them.
class SetTables : public ::testing::Test {
 protected:
  void SetUp() override {
    kelm_test::reset_linker();
    link_info.callbacks = &link_callback_table;
    kelm_test::open_test_output(&mips_targets, "elf32-littlemips");
    // Three constructors, the last without a priority, and a destructor.
    path_ = dir_.assemble("ctors", " .text\n"
                                   " .globl _GLOBAL_.I.00100_b\n_GLOBAL_.I.00100_b: nop\n"
                                   " .globl _GLOBAL_.I.c\n_GLOBAL_.I.c: nop\n"
                                   " .globl _GLOBAL_.I.00200_a\n_GLOBAL_.I.00200_a: nop\n"
                                   " .globl _GLOBAL_.D.00005_x\n_GLOBAL_.D.00005_x: nop\n");
    // The handle keeps the name it is opened with.
    input_ = jorb_openr(path_.c_str(), "elf32-littlemips");
    ASSERT_NE(input_, nullptr);
    ASSERT_TRUE(jorb_check_format(input_, jorb_object)) << jorb_errmsg(jorb_get_error());
  }
  void TearDown() override {
    if (input_ != nullptr) jorb_close(input_);
    kelm_test::close_test_output();
  }

  std::string built() {
    EXPECT_TRUE(_jorb_generic_link_add_symbols_collect(input_, &link_info));
    ctor_build_sets();
    // Element values are relative to their sections, named with their files.
    std::string tree = kelm_test::dump_statements(constructor_statements.head);
    for (std::size_t at; (at = tree.find(path_ + ":")) != std::string::npos;) tree.erase(at, path_.size() + 1);
    return tree;
  }

  kelm_test::Workdir dir_;
  std::string path_;
  jorb *input_ = nullptr;
};

TEST_F(SetTables, ConstructorsAndDestructorsInPriorityOrder) {
  sort_constructors = true;
  // The newest set first; each: aligned label, count, elements, zero.
  EXPECT_EQ(built(),
            "assign . = ALIGN (0x4)\n"
            "assign __DTOR_LIST__ = .\n"
            "data LONG 0x1\n"
            "data LONG .text+0xc\n"
            "data LONG 0x0\n"
            "assign . = ALIGN (0x4)\n"
            "assign __CTOR_LIST__ = .\n"
            "data LONG 0x3\n"
            "data LONG .text+0x8\n"
            "data LONG .text+0x0\n"
            "data LONG .text+0x4\n"
            "data LONG 0x0\n");
  EXPECT_NE(input_->sections->flags & SEC_KEEP, 0u);
}

TEST_F(SetTables, RelocatableLinksKeepRelocations) {
  link_info.relocateable = true;
  std::string tree = built();
  EXPECT_NE(tree.find("reloc R_MIPS_32 _GLOBAL_.I.00100_b .text 0x0\n"
                      "reloc R_MIPS_32 _GLOBAL_.I.c .text 0x4\n"
                      "reloc R_MIPS_32 _GLOBAL_.I.00200_a .text 0x8\n"),
            std::string::npos)
      << tree;
}

}  // namespace
