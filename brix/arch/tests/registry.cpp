// Architecture registry and selection: completing requests, new, previous
// and unchanged vectors, rejection, swap areas and data slots.
#include <gtest/gtest.h>

#include <string>

#include "brix/arch/arch.h"
#include "brix/infrun/infrun.h"
#include "brix/tests/harness.h"
#include "jorb/m68k/m68k.h"
#include "testing/run.h"

namespace {

using brix_test::Console;
using brix_test::run_caught;

// Two more architectures beside m68k: "A" on the i386 records and "B" on
// the MIPS records, with their own long sizes.
const jorb_arch_info *const test_architectures[] = {jorb_m68k_arch, jorb_i386_arch, jorb_mips_arch,
                                                    jorb_v850_arch, nullptr};
// v850 is listed but gets no init function, and sparc is not listed at all; the tests use these
// two cases for their different error messages.
const jorb_target_config test_config = {jorb_m68k_brix_vectors, jorb_m68k_default_vector, nullptr,
                                        jorb_m68k_triplets, test_architectures};

// Makes test_init refuse the next requests until it is cleared. SetUp clears it so that a refusal
// does not carry over into another test.
bool reject_next;
int init_calls;

// Serves both i386 and MIPS. Its result decides what an update does: null refuses the request, a
// vector from the list is selected again, and a new one gets installed.
brixarch *test_init(arch_lookup_info info, arch_list_node *arches) {
  init_calls++;
  if (reject_next)
    return nullptr;
  // Without this search a repeated request would build a second vector, and the tests for previous
  // and unchanged vectors would see a different pointer.
  if (arch_list_node *found = arch_list_find(arches, &info))
    return found->arch;
  brixarch *a = arch_vector_new(&info, nullptr);
  // The number of registers has no usable default and its accessor raises an error while it is
  // unset, so even a zero must be stored explicitly.
  set_brixarch_num_regs(a, 0);
  set_brixarch_function_start_offset(a, 0);
  set_brixarch_frame_args_skip(a, 0);
  set_brixarch_decr_pc_after_break(a, 0);
  // The differing sizes show which architecture initialised the swapped global: 1000 + 32 = 1032
  // for i386 and 1000 + 64 = 1064 for MIPS.
  set_brixarch_long_bit(a, info.jorb_arch_info->arch == jorb_arch_mips ? 64 : 32);
  return a;
}

// A global kept per architecture; its init function sets it from the
// architecture being installed.
int swapped_global;
// Tells a restored value from a recomputed one: selecting a previous vector must leave this count
// alone.
int swap_inits;
// Relies on current_brixarch already pointing to the architecture being installed when the swap
// areas are initialised.
void init_swapped_global() {
  swap_inits++;
  swapped_global = 1000 + brixarch_long_bit(current_brixarch);
}

int architecture_events;
event_hook_table counting_hooks = {};

// Registration lasts for the whole process and a second one for the same architecture is an error,
// so the static flag lets the body run once however many tests call it. The configuration that
// lists i386 and MIPS is set before their init functions are registered.
void setup_once() {
  static bool done;
  if (done)
    return;
  done = true;
  brix_test::initialise_debugger_once();
  jorb_set_target_config(&test_config);
  register_brixarch_init(jorb_arch_i386, test_init);
  register_brixarch_init(jorb_arch_mips, test_init);
  // The address and size describe the storage whose contents are kept per architecture; the
  // function gives the first value for a new one.
  arch_swap_area_register(&swapped_global, sizeof swapped_global, init_swapped_global);
  counting_hooks.architecture_changed = [] { architecture_events++; };
}

// Fills in the architecture alone. Byte order and OS ABI keep their initial "not given" state, so
// brixarch_update_p completes them from the current vector.
arch_lookup_info request_for(jorb_architecture arch) {
  arch_lookup_info info;
  arch_lookup_info_init(&info);
  info.jorb_arch_info = jorb_lookup_arch(arch, 0);
  return info;
}

// Installs the counting hooks around a test and afterwards selects big-endian m68k again, so the
// next test starts from a known vector.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    setup_once();
    saved_ = current_brixarch;
    previous_hooks_ = event_hooks_install(&counting_hooks);
    architecture_events = 0;
    reject_next = false;
  }
  // The previous hooks go back before the switch to m68k, so that change is not counted. The byte
  // order is given explicitly because a test may have left a little-endian vector, from which an
  // open request would be completed.
  void TearDown() override {
    brixarch_debug_level = 0;
    event_hooks_install(previous_hooks_);
    arch_lookup_info info;
    arch_lookup_info_init(&info);
    info.jorb_arch_info = &jorb_m68k_arch[0];
    info.byte_order = BYTE_ORDER_BIG;
    brixarch_update_p(info);
  }
  brixarch *saved_ = nullptr;
  event_hook_table *previous_hooks_ = nullptr;
};

TEST_F(Registry, PreviousArchitectureRestoresItsSwapAreas) {
  Console console;
  ASSERT_TRUE(brixarch_update_p(request_for(jorb_arch_i386)));
  brixarch *a = current_brixarch;
  EXPECT_EQ(swapped_global, 1032);
  // Neither 1032 nor 1064, so finding 7 later can only mean that the saved contents came back.
  swapped_global = 7;  // A's value when B is selected

  ASSERT_TRUE(brixarch_update_p(request_for(jorb_arch_mips)));
  brixarch *b = current_brixarch;
  EXPECT_NE(a, b);
  EXPECT_EQ(swapped_global, 1064);
  EXPECT_EQ(brixarch_long_bit(current_brixarch), 64);

  // Taken after both vectors were created; the third switch must not add to it.
  int inits = swap_inits;
  brixarch_debug_level = 1;
  // Reading the captured text also empties it, so the log below holds just the third switch.
  console.err();
  ASSERT_TRUE(brixarch_update_p(request_for(jorb_arch_i386)));
  EXPECT_EQ(current_brixarch, a);
  EXPECT_EQ(swapped_global, 7);
  EXPECT_EQ(swap_inits, inits);
  std::string log = console.err();
  EXPECT_NE(log.find("brixarch_update: info.jorb_arch_info i386\n"), std::string::npos) << log;
  // The request gave no byte order; the logged one is what completion took from the current
  // vector.
  EXPECT_NE(log.find("brixarch_update: info.byte_order 0 (big)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("brixarch_update: info.osabi 0 (none)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("brixarch_update: info.ajorb 0x0\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Previous architecture 0x"), std::string::npos) << log;
  EXPECT_NE(log.find(" (i386) selected\n"), std::string::npos) << log;
  // A vector that is selected again is not dumped, unlike a new one at the same debug level.
  EXPECT_EQ(log.find("brixarch_dump:"), std::string::npos);
  // One event for each switch: to A, to B and back to A.
  EXPECT_EQ(architecture_events, 3);
}

TEST_F(Registry, NewVectorIsDumpedAtLevelOne) {
  Console console;
  brixarch_debug_level = 1;
  arch_lookup_info info = request_for(jorb_arch_i386);
  // A little-endian i386 vector does not exist yet at this point, so the request has to create
  // one. If another test in the same process had asked for it earlier, it would be found as a
  // previous vector and not dumped.
  info.byte_order = BYTE_ORDER_LITTLE;
  ASSERT_TRUE(brixarch_update_p(info));
  std::string log = console.err();
  EXPECT_NE(log.find("brixarch_update: New architecture 0x"), std::string::npos);
  EXPECT_NE(log.find("brixarch_dump: BRIX_MULTI_ARCH = 1\n"), std::string::npos);
  EXPECT_NE(log.find("brixarch_dump: TARGET_BYTE_ORDER = 1\n"), std::string::npos);
}

TEST_F(Registry, UnchangedVectorRaisesNoEvent) {
  Console console;
  ASSERT_TRUE(brixarch_update_p(request_for(jorb_arch_i386)));
  // The first update may itself have raised an event, so counting starts again here.
  architecture_events = 0;
  brixarch *a = current_brixarch;
  brixarch_debug_level = 1;
  console.err();
  // The update succeeds even though nothing changes: true means that the request was accepted, not
  // that a switch took place.
  EXPECT_TRUE(brixarch_update_p(request_for(jorb_arch_i386)));
  EXPECT_EQ(current_brixarch, a);
  EXPECT_NE(console.err().find(" (i386) unchanged\n"), std::string::npos);
  EXPECT_EQ(architecture_events, 0);
}

TEST_F(Registry, RejectedRequestKeepsTheCurrentVector) {
  Console console;
  ASSERT_TRUE(brixarch_update_p(request_for(jorb_arch_i386)));
  brixarch *a = current_brixarch;
  // A value no init function produces, to show that a refused request neither swaps this storage
  // out nor initialises it again.
  swapped_global = 42;
  // Set after i386 has been selected, since test_init would refuse that request too.
  reject_next = true;
  brixarch_debug_level = 1;
  EXPECT_FALSE(brixarch_update_p(request_for(jorb_arch_mips)));
  EXPECT_EQ(current_brixarch, a);
  EXPECT_EQ(swapped_global, 42);
  EXPECT_NE(console.err().find("brixarch_update: Target rejected architecture\n"), std::string::npos);

  // Cleared so that the second failure stems from v850 having no init function and not from the
  // flag.
  reject_next = false;
  EXPECT_FALSE(brixarch_update_p(request_for(jorb_arch_v850)));
  EXPECT_NE(console.err().find("No matching architecture"), std::string::npos);
  EXPECT_EQ(current_brixarch, a);
}

TEST_F(Registry, RequestsAreCompletedFromTheCurrentVector) {
  arch_lookup_info info = request_for(jorb_arch_i386);
  // Little-endian differs from the big-endian vector left by TearDown, so the check below can tell
  // a value completed from the current vector from a leftover.
  info.byte_order = BYTE_ORDER_LITTLE;
  ASSERT_TRUE(brixarch_update_p(info));
  arch_lookup_info nothing;
  arch_lookup_info_init(&nothing);
  ASSERT_TRUE(brixarch_update_p(nothing));
  EXPECT_EQ(brixarch_jorb_arch_info(current_brixarch)->arch, jorb_arch_i386);
  EXPECT_EQ(brixarch_byte_order(current_brixarch), BYTE_ORDER_LITTLE);
  EXPECT_EQ(brixarch_osabi(current_brixarch), 0);
}

TEST_F(Registry, RegistrationErrors) {
  Console console;
  // setup_once has already registered i386, so this second attempt must fail.
  EXPECT_NE(run_caught([] { register_brixarch_init(jorb_arch_i386, test_init); }), 0);
  EXPECT_NE(console.err().find("brixarch: Duplicate registraration of architecture (i386)"),
            std::string::npos);
  // sparc is missing from test_architectures, and the message identifies it by number instead of
  // by name.
  EXPECT_NE(run_caught([] { register_brixarch_init(jorb_arch_sparc, test_init); }), 0);
  EXPECT_NE(console.err().find("brixarch: Attempt to register unknown architecture (7)"),
            std::string::npos);
}

TEST_F(Registry, ArchitectureNamesListEveryMachine) {
  // The array ends with a null pointer and is released by the caller; the names are copied into
  // one string before that.
  const char **names = brixarch_architecture_names();
  std::string all;
  for (const char **n = names; *n != nullptr; n++)
    all += std::string(*n) + ",";
  checked_free(names);
  // Searching backwards from position 0 is a prefix test: the list must begin with the m68k
  // machines. The next check shows i386 following directly after the last of them, as in
  // test_architectures.
  EXPECT_EQ(all.rfind("m68k,m68k:68000,m68k:68008,", 0), 0u) << all;
  EXPECT_NE(all.find(",m68k:68060,i386"), std::string::npos) << all;
}

// --- Data slots ---------------------------------------------------------------------

int slot_inits;
// Returns an address that is not null and easy to recognise, and counts its calls, so a cached
// result can be told from a second computation.
void *count_init(brixarch *) {
  slot_inits++;
  return &slot_inits;
}

arch_data_slot *self_slot;
// Asks for the very slot being computed, which must end in an assertion and not in endless
// recursion.
void *self_init(brixarch *arch) { return brixarch_data(arch, self_slot); }

TEST_F(Registry, DataSlotsAreComputedOnceOnFirstUse) {
  Console console;
  // Both slots are registered before the vectors below are made, because a vector has room just
  // for the slots known at its creation.
  arch_data_slot *slot = arch_data_slot_register(count_init, nullptr);
  self_slot = arch_data_slot_register(self_init, nullptr);
  // A vector made now has both slots; one still being built never calls init.
  arch_lookup_info info = request_for(jorb_arch_i386);
  // arch_vector_new is called directly, without brixarch_update_p to complete the request, so byte
  // order and OS ABI are filled in by hand.
  info.byte_order = BYTE_ORDER_BIG;
  info.osabi = 0;
  brixarch *building = arch_vector_new(&info, nullptr);
  EXPECT_EQ(brixarch_data(building, slot), nullptr);
  int value = 5;
  set_brixarch_data(building, slot, &value);
  EXPECT_EQ(brixarch_data(building, slot), &value);
  // Neither the lookup that gave null nor the stored value ran count_init.
  EXPECT_EQ(slot_inits, 0);

  // Installed vectors made before the slot existed have no room for it.
  EXPECT_NE(run_caught([&] { brixarch_data(current_brixarch, slot); }), 0);
  EXPECT_NE(console.err().find("brixarch_data: Assertion `data->index < brixarch->nr_data' failed."),
            std::string::npos);

  // A new architecture gets them, computed on first use only.
  arch_lookup_info little = request_for(jorb_arch_mips);
  // Big-endian MIPS may already exist from an earlier test, without room for these slots.
  // Little-endian forces a new vector.
  little.byte_order = BYTE_ORDER_LITTLE;
  ASSERT_TRUE(brixarch_update_p(little));
  EXPECT_EQ(brixarch_data(current_brixarch, slot), &slot_inits);
  EXPECT_EQ(brixarch_data(current_brixarch, slot), &slot_inits);
  // Two lookups and one call: the second was answered from the stored result.
  EXPECT_EQ(slot_inits, 1);
  EXPECT_NE(run_caught([&] { brixarch_data(current_brixarch, self_slot); }), 0);
  EXPECT_NE(console.err().find("Assertion `data->init_p' failed."), std::string::npos);
  // This vector was never installed, so the test frees it itself.
  brixarch_free(building);
}

// --- Selection from files and user settings ----------------------------------------

TEST_F(Registry, FileArchitectureUnlessTheUserFixedOne) {
  Console console;
  tesk_testing::ScratchDir dir;
  // An S-record file has the unknown architecture: nothing changes.
  std::string srec = dir.write("t.srec", "S00600004844521B\nS1060000010203F3\nS9030000FC\n");
  jorb *handle = jorb_openr(srec.c_str(), nullptr);
  ASSERT_NE(handle, nullptr);
  ASSERT_TRUE(jorb_check_format(handle, jorb_object));
  // Starting from i386 makes an unwanted change visible, since the S-record file was opened with
  // an m68k configuration.
  ASSERT_TRUE(brixarch_update_p(request_for(jorb_arch_i386)));
  brixarch *a = current_brixarch;
  arch_select_from_object_file(handle);
  EXPECT_EQ(brixarch_jorb_arch_info(current_brixarch)->arch, jorb_arch_i386);
  EXPECT_EQ(current_brixarch, a);
  jorb_close(handle);

  // An m68k object selects m68k while the choice is automatic, and leaves
  // the user's architecture alone once one is set.
  std::string source = dir.write("t.c", "int f(void) { return 1; }\n");
  std::string object = dir.file("t.o");
  auto built =
      tesk_testing::run("/usr/bin/env", {"clang", "--target=m68k-elf", "-c", source, "-o", object});
  ASSERT_EQ(built.status, 0) << built.err;
  handle = jorb_openr(object.c_str(), nullptr);
  ASSERT_NE(handle, nullptr);
  ASSERT_TRUE(jorb_check_format(handle, jorb_object));
  arch_select_from_object_file(handle);
  EXPECT_EQ(brixarch_jorb_arch_info(current_brixarch)->arch, jorb_arch_m68k);
  // The previous selection switched to m68k, so i386 is chosen again before the user's setting is
  // simulated.
  ASSERT_TRUE(brixarch_update_p(request_for(jorb_arch_i386)));
  architecture_auto = 0;
  arch_select_from_object_file(handle);
  // Put back right after the call, ahead of the check, because the flag is global and later
  // selections depend on it.
  architecture_auto = 1;
  EXPECT_EQ(brixarch_jorb_arch_info(current_brixarch)->arch, jorb_arch_i386);
  jorb_close(handle);
}

}  // namespace
