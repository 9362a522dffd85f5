// The settings of a mutation campaign longer than the suite's: the suite's
// mutation tests run a fixed few inputs with fixed seeds, and a campaign
// (bench/brix-mutations.sh) sets, through the environment, how many inputs
// to make (BRIX_MUTATION_ROUNDS), a seed of its own (BRIX_MUTATION_SEED,
// added to each test's seed a thousand times over), the first input to run
// (BRIX_MUTATION_FIRST: those before are made but not run, to repeat a
// finding), a directory that keeps every input (BRIX_MUTATION_KEEP) and
// whether each input's time is reported (BRIX_MUTATION_TRACE).
#pragma once

#include <cstdlib>
#include <string>

namespace tesk_testing {

struct MutationCampaign {
  int rounds = -1;  // -1: the test's own number
  unsigned seed = 0;
  int first = 0;
  std::string keep;
  bool trace = false;

  // The settings of this run, read once.
  static const MutationCampaign &get() {
    static const MutationCampaign settings = from_environment();
    return settings;
  }
  int rounds_or(int own) const { return rounds >= 0 ? rounds : own; }

 private:
  static MutationCampaign from_environment() {
    MutationCampaign c;
    if (const char *t = std::getenv("BRIX_MUTATION_ROUNDS"))
      c.rounds = std::atoi(t);
    if (const char *t = std::getenv("BRIX_MUTATION_SEED"))
      c.seed = 1000u * unsigned(std::atoi(t));
    if (const char *t = std::getenv("BRIX_MUTATION_FIRST"))
      c.first = std::atoi(t);
    if (const char *t = std::getenv("BRIX_MUTATION_KEEP"))
      c.keep = t;
    c.trace = std::getenv("BRIX_MUTATION_TRACE") != nullptr;
    return c;
  }
};

}  // namespace tesk_testing
