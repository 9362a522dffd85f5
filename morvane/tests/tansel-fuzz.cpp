// Mutated objects, programs and archives through every mode of the copier
// and the stripper: each run ends by itself with no signal and no sanitizer
// report; a failure is a non-zero status with a message naming a file, and
// leaves no output, no temporary file and, in place, the input as it was.
#include <random>

#include "morvane/tests/tansel-support.h"
#include "testing/elf-mutation.h"

namespace tansel_test {
namespace {

struct Mode {
  bool stripper;
  std::vector<std::string> options;
};

// ROUNDS rounds over SEEDS, each damaged by MUTATE and run through one of
// MODES picked at random.
template <class Mutate>
void run_rounds(ScratchDir &dir, const std::vector<std::string> &seeds, const std::vector<Mode> &modes, unsigned seed,
                int rounds, Mutate mutate_bytes) {
  std::mt19937 rng(std::getenv("TANSEL_FUZZ_SEED") ? std::stoul(std::getenv("TANSEL_FUZZ_SEED")) : seed);
  if (std::getenv("TANSEL_FUZZ_ROUNDS")) rounds = std::stoi(std::getenv("TANSEL_FUZZ_ROUNDS"));
  const std::string work = dir.file("work");
  std::filesystem::create_directories(work);
  const std::string input = work + "/input";
  const std::string output = work + "/output";
  int failures = 0, runs = 0;
  for (int round = 0; round < rounds; round++) {
    for (const std::string &original : seeds) {
      const std::string bytes = mutate_bytes(original, rng);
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
      for (const char *fault : {"runtime error", "report this bug", "assertion fail"})
        ASSERT_FALSE(contains(r.err, fault)) << "round " << round << "\n" << r.err;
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

TEST(TanselFuzz, MutatedInputsThroughEveryMode) {
  ScratchDir dir;
  const std::string object = mips_object(dir, "unit", unit_source);
  const std::string program = mips_program(dir);
  const std::string lib = archive(dir, "lib.a", {object, mips_object(dir, "other", program_source)});
  const std::vector<std::string> seeds = {read_bytes(object), read_bytes(program), read_bytes(lib),
                                          read_bytes(stabs_object(dir, program_stabs))};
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
  run_rounds(dir, seeds, modes, 20241227, 40,
             [](const std::string &bytes, std::mt19937 &rng) { return mutate(bytes, rng); });
}

// The fields readers trust (relocations, symbols, section headers, byte
// order) damaged in objects and in an archive's member, through more of
// the option sets.
TEST(TanselFuzz, StructuredMutationsThroughMoreModes) {
  ScratchDir dir;
  const std::string object = mips_object(dir, "unit", unit_source);
  const std::string program = mips_program(dir);
  const std::string lib = archive(dir, "lib.a", {object});
  const std::string lib_bytes = read_bytes(lib);
  const std::string member = read_bytes(object);
  const std::size_t member_at = lib_bytes.find(member.substr(0, 64));
  ASSERT_NE(member_at, std::string::npos);
  const std::vector<std::string> seeds = {member, read_bytes(program), lib_bytes,
                                          read_bytes(stabs_object(dir, program_stabs))};
  const std::vector<Mode> modes = {
      {true, {"-g"}},
      {true, {"-s"}},
      {true, {"-x", "-N", "use"}},
      {false, {}},
      {false, {"-j", ".text", "-j", ".data"}},
      {false, {"-R", ".data", "--change-section-address", ".text=0x1000"}},
      {false, {"--strip-unneeded", "--prefix-alloc-sections", ".p"}},
      {false, {"--debugging", "-g"}},
      {false, {"-O", "srec", "--srec-len", "16"}},
      {false, {"-O", "elf32-little"}},
  };
  run_rounds(dir, seeds, modes, 38006, 30, [&](const std::string &bytes, std::mt19937 &rng) {
    // An archive keeps its index and headers; the member in it is damaged
    // in place.
    if (bytes.compare(0, 8, "!<arch>\n") != 0) return elf_mutation::mutate(bytes, rng);
    std::string damaged = elf_mutation::mutate(member, rng);
    damaged.resize(member.size(), '\0');
    std::string out = bytes;
    out.replace(member_at, member.size(), damaged);
    return out;
  });
}

}  // namespace
}  // namespace tansel_test
