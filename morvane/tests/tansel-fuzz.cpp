// Mutated objects, programs and archives through every mode of the copier
// and the stripper: each run ends by itself with no signal and no sanitizer
// report; a failure is a non-zero status with a message naming a file, and
// leaves no output, no temporary file and, in place, the input as it was.
#include <random>

#include "morvane/tests/tansel-support.h"

namespace tansel_test {
namespace {

TEST(TanselFuzz, MutatedInputsThroughEveryMode) {
  TempDir dir;
  const std::string object = mips_object(dir, "unit", unit_source);
  const std::string program = mips_program(dir);
  const std::string lib = archive(dir, "lib.a", {object, mips_object(dir, "other", program_source)});
  const std::vector<std::string> seeds = {read_bytes(object), read_bytes(program), read_bytes(lib),
                                          read_bytes(stabs_object(dir, program_stabs))};

  struct Mode {
    bool stripper;
    std::vector<std::string> options;
  };
  const std::vector<Mode> modes = {
      {true, {"-g"}},
      {true, {"-s"}},
      {true, {"--strip-unneeded", "-K", "use"}},
      {false, {}},
      // (No gap filling: a mutated address can ask for gigabytes of it.)
      {false, {"-O", "srec", "-R", ".comment"}},
      {false, {"-O", "binary"}},
      {false, {"--debugging", "-x"}},
      {false, {"--debugging"}},
      {false, {"-O", "ihex", "-i", "2", "-b", "1", "--change-addresses", "0x100"}},
  };

  std::mt19937 rng(std::getenv("TANSEL_FUZZ_SEED") ? std::stoul(std::getenv("TANSEL_FUZZ_SEED")) : 20241227);
  const std::string work = dir.file("work");
  std::filesystem::create_directories(work);
  const std::string input = work + "/input";
  const std::string output = work + "/output";
  int failures = 0, runs = 0;
  for (int round = 0; round < (std::getenv("TANSEL_FUZZ_ROUNDS") ? std::stoi(std::getenv("TANSEL_FUZZ_ROUNDS")) : 40); round++) {
    for (const std::string &seed : seeds) {
      const std::string bytes = mutate(seed, rng);
      const Mode &mode = modes[rng() % modes.size()];
      write_bytes(input, bytes);
      std::filesystem::remove(output);
      std::vector<std::string> args = mode.options;
      // The stripper works in place; the copier writes a new file.
      if (mode.stripper)
        args.push_back(input);
      else
        args.insert(args.end(), {input, output});
      RunOptions opts;
      opts.timeout_seconds = 30;
      RunResult r = mode.stripper ? strip(args, opts) : copy(args, opts);
      runs++;
      ASSERT_TRUE(ended_cleanly(r)) << "round " << round << " " << mode.options.size();
      ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status;
      if (r.status != 0) {
        failures++;
        EXPECT_TRUE(contains(r.err, input) || contains(r.err, output)) << r.err;
        EXPECT_FALSE(std::filesystem::exists(output));
        if (mode.stripper) EXPECT_EQ(read_bytes(input), bytes);
      }
      for (const std::string &f : files_in(work)) EXPECT_TRUE(f == "input" || f == "output") << "left: " << f;
    }
  }
  // Most mutations break something; some must get through.
  EXPECT_GT(failures, 0);
  EXPECT_LT(failures, runs);
}

}  // namespace
}  // namespace tansel_test
