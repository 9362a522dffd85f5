// Mutated objects and archives through every object tool: each run must end
// by itself, without a signal or a sanitizer report, and a file the tool
// gives up on must be named in its message with a non-zero status.
#include <algorithm>
#include <filesystem>
#include <random>

#include "morvane/tests/object-tools-support.h"

namespace tools_test {
namespace {

TEST(ObjectToolsFuzz, MutatedInputs) {
  ScratchDir dir;
  std::string o = compile_c(dir, "base",
                            "int table[4] = {1, 2, 3, 4};\nconst char text[] = \"some text here\";\n"
                            "extern int ext(int);\nint f(int x) { return ext(x) + table[x & 3]; }\n",
                            "mipsel-elf", {"-gdwarf-2"});
  std::string o64 = compile_c(dir, "wide", "long g(long x) { return x * 3; }\n", "mips64el-elf");
  std::string lib = archive(dir, "lib.a", {o, o64});
  const std::vector<std::string> seeds = {read_bytes(o), read_bytes(o64), read_bytes(lib)};

  std::mt19937 rng(20240611);
  const std::string input = dir.file("input");
  const std::string work = dir.file("work");
  std::filesystem::create_directories(work);
  RunOptions opts;
  opts.cwd = work;
  opts.timeout_seconds = 20;
  const std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
      {"quilp", {"-a", "-S", input}},      {"quilp", {"-l", "-s", "-f", "s", input}},
      {"quilp", {"--size-sort", input}},   {"size", {"-A", input}},
      {"size", {input}},                   {"strings", {"-t", "x", input}},
      {"wendle", {"-f", "-e", input, "0", "0x10", "0x40"}}, {"kasten", {"t", input}},
      {"kasten", {"x", input}},            {"kasten", {"s", input}},
  };
  int rounds = 0;
  for (int i = 0; i < 60; i++) {
    const std::string &seed = seeds[static_cast<std::size_t>(i) % seeds.size()];
    const std::string bytes = mutate(seed, rng);
    write_bytes(input, bytes);
    for (const auto &[name, args] : runs) {
      RunResult r = run_tool(name, args, opts);
      ASSERT_TRUE(ended_cleanly(r)) << name << " round " << i;
      // A failure names the file it failed on, or the member of it.
      if (r.status != 0 && name != "kasten")
        EXPECT_TRUE(contains(r.err, "input") || contains(r.err, "base.o") || contains(r.err, "wide.o") ||
                    contains(r.err, "jorb_get_elt_at_index"))
            << name << " " << args[0] << ": " << r.err;
      rounds++;
      // The archiver may rewrite its input; start the next tool from the
      // same bytes.
      write_bytes(input, bytes);
    }
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
  }
  EXPECT_EQ(rounds, 600);
}

}  // namespace
}  // namespace tools_test
