// Damaged kernel images and structure-information files through the
// checker's module access and its nine checks: every run ends with a
// verdict or the checker's own exception, never a crash or a hang.
#include "kernel-image.h"

#include "cfg/chk/checker.h"

#include <gtest/gtest.h>

#include <iostream>
#include <random>
#include <sstream>

using namespace chk_test;

namespace {

// Runs the nine checks as the component's body does; false when one of
// them ended the run.
bool check_all(rinzo::Directory &container, const std::string &module, const std::string &info) {
  rinzo::ConfigurationChecker &c = rinzo::instance_of_ConfigurationChecker;
  rinzo::filecontainer *m = &rinzo::Instance_of_filecontainer_JORB;
  try {
    m->attach_module(module.c_str());
    m->attach_infofile(info.c_str());
    c.check_taskblock(container, m);
    c.check_semaphoreblock(container, m);
    c.check_eventflagblock(container, m);
    c.check_dataqueueblock(container, m);
    c.check_mailboxblock(container, m);
    c.check_fixed_memorypoolblock(container, m);
    c.check_cyclic_handlerblock(container, m);
    c.check_interrupt_handlerblock(container, m);
    c.check_exception_handlerblock(container, m);
    return true;
  } catch (const rinzo::Exception &e) {
    EXPECT_TRUE(e.isFatal());
    EXPECT_FALSE(e.str().empty());
    return false;
  }
}

TEST(CheckerFuzz, DamagedImagesAndStructureFiles) {
  tesk_testing::ScratchDir dir;
  Kernel k;
  k.tinib = "{{0x4, 0, task1, 0, 0, 0}, {0x1, 0, task1, 99, 0, 0}}";
  k.flginib = "{{0xA, 0}}";
  ASSERT_TRUE(build_kernel(dir, k, "kernel"));
  const std::string image = tesk_testing::read_file(dir.file("kernel.elf"));
  const std::string info = structure_info();
  ASSERT_GT(image.size(), 512u);

  // The checks print their findings; they are not what is tested here.
  std::ostringstream sink;
  std::streambuf *saved = std::cout.rdbuf(sink.rdbuf());
  std::mt19937 rng(20);
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  int verdicts = 0, refusals = 0;
  for (int round = 0; round < 1000; round++) {
    std::string bad_image = image, bad_info = info;
    switch (round % 4) {
      case 0:  // bytes of the image changed
        for (int i = 0; i < 8; i++) bad_image[pick(bad_image.size())] = static_cast<char>(rng());
        break;
      case 1:  // the image cut short
        bad_image.resize(pick(bad_image.size()));
        break;
      case 2:  // a number of the structure file changed
        for (int i = 0; i < 3; i++) {
          std::size_t at = bad_info.find_first_of("0123456789", pick(bad_info.size()));
          if (at != std::string::npos) bad_info.replace(at, 1, std::to_string(rng()));
        }
        break;
      default:  // characters of the structure file changed or dropped
        for (int i = 0; i < 4; i++) {
          std::size_t at = pick(bad_info.size());
          if (rng() % 2)
            bad_info[at] = static_cast<char>(rng());
          else
            bad_info.erase(at, 1 + pick(20));
        }
        break;
    }
    SCOPED_TRACE(round);
    rinzo::Directory container;
    const std::string name = "m" + std::to_string(round);
    dir.write(name + ".elf", bad_image);
    dir.write(name + ".chk", bad_info);
    if (check_all(container, dir.file(name + ".elf"), dir.file(name + ".chk")))
      verdicts++;
    else
      refusals++;
    std::remove(dir.file(name + ".elf").c_str());
    std::remove(dir.file(name + ".chk").c_str());
  }
  std::cout.rdbuf(saved);
  // Both outcomes are reached: the mutations are neither all harmless nor
  // all fatal.
  EXPECT_GT(verdicts, 0);
  EXPECT_GT(refusals, 0);
}

}  // namespace
