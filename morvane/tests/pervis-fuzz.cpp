// Damaged inputs: thousands of mutated MIPS objects and archives go through
// the header, symbol, relocation, contents, stab and disassembly dumps inside
// this process (so the sanitizers watch every access), and a sample of them
// through the program itself.  None may crash, hang or leave the walk.
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <random>

#include "jorb/jorb.h"
#include "morvane/dumper.h"
#include "morvane/tests/pervis-support.h"
#include "morvane/tools.h"
#include "testing/devices.h"

namespace pervis_test {
namespace {

// A hang ends the test program: after SECONDS of processor time (which a
// loaded machine does not stretch) the profiling signal kills it; 0 disarms.
void limit_processor_time(int seconds) {
  struct itimerval limit {};
  limit.it_value.tv_sec = seconds;
  setitimer(ITIMER_PROF, &limit, nullptr);
}

const char *const fuzz_source = R"(
struct item { struct item *next; int value; };
static const char label[] = "fuzzing the dumper";
int total;
static int walk(struct item *i) { int s = 0; for (; i; i = i->next) s += i->value; return s; }
int pick(int k, struct item *i) {
  switch (k & 3) { case 0: return walk(i); case 1: return label[k & 15]; case 2: return total; default: return -k; }
}
double half(double x) { return x / 2 + total; }
)";

const char *const stab_source = R"(
	.text
f:	jr $31
	nop
	.section .stab,"",@progbits
	.4byte 1, 0x00020000, 9
	.4byte 3, 0x00000064, 0
	.4byte 5, 0x00070124, 0x10
	.section .stabstr,"",@progbits
	.asciz ""
	.asciz "a"
	.asciz "b"
	.asciz "main"
)";

std::string mutate(const std::string &input, std::mt19937 &rng) {
  std::string s = input;
  if (s.empty()) return s;
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  switch (rng() % 6) {
    case 0:  // a few random bytes
      for (int n = 1 + static_cast<int>(rng() % 8); n > 0; n--) s[pick(s.size())] = static_cast<char>(rng());
      break;
    case 1:  // cut short
      s.resize(pick(s.size()));
      break;
    case 2: {  // an extreme 32-bit field, aligned, anywhere
      static const std::uint32_t values[] = {0, 1, 0x7fffffff, 0x80000000, 0xffffffff, 0xfff0, 12, 0x10000};
      std::size_t at = pick(s.size()) & ~static_cast<std::size_t>(3);
      std::uint32_t v = values[rng() % 8];
      for (int i = 0; i < 4 && at + i < s.size(); i++) s[at + i] = static_cast<char>(v >> (8 * i));
      break;
    }
    case 3: {  // the same in the headers, where offsets and counts live
      std::size_t limit = std::min<std::size_t>(s.size(), 64);
      std::size_t at = pick(limit);
      s[at] = static_cast<char>(rng() % 2 ? 0xff : rng());
      break;
    }
    case 4: {  // a field of the section header table at the end of the file
      std::size_t tail = std::min<std::size_t>(s.size(), 640);
      std::size_t at = s.size() - 1 - pick(tail);
      s[at] = static_cast<char>(rng());
      s[at & ~static_cast<std::size_t>(1)] = static_cast<char>(0xff);
      break;
    }
    default:  // a block copied over another place
    {
      std::size_t from = pick(s.size()), to = pick(s.size());
      std::size_t n = std::min({s.size() - from, s.size() - to, static_cast<std::size_t>(1 + rng() % 64)});
      s.replace(to, n, s.substr(from, n));
      break;
    }
  }
  return s;
}

class PervisFuzz : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tool_program_name = "pervis-fuzz";
    jorb_set_target_config(&tool_target_config);
    jorb_init();
    tool_set_default_target(tool_default_target);
  }

  void SetUp() override {
    for (const char *target : {"mipsel-elf", "mips-elf", "mips64el-elf", "mips64-elf"})
      inputs_.push_back(read_bytes(compile_c(dir_, std::string("f-") + target, fuzz_source, target, {"-O1", "-g"})));
    std::string a = compile_c(dir_, "a", fuzz_source, "mipsel-elf");
    std::string b = assemble(dir_, "b", stab_source);
    inputs_.push_back(read_bytes(b));
    inputs_.push_back(read_bytes(archive(dir_, "lib.a", {a, b})));
  }

  // Every dump, in two runs: the listings, then disassembly with inline
  // relocations.
  static void dump_everything(const std::string &path) {
    dumper = dumper_settings{};
    dumper.archive_headers = dumper.file_header = dumper.private_headers = dumper.section_headers = true;
    dumper.symbols = dumper.dynamic_symbols = dumper.relocations = dumper.dynamic_relocations = true;
    dumper.contents = dumper.stabs = dumper.debugging = true;
    dumper_process_path(path.c_str(), nullptr);
    dumper = dumper_settings{};
    dumper.disassemble = dumper.disassemble_all = dumper.relocations = true;
    dumper_process_path(path.c_str(), nullptr);
  }

  ScratchDir dir_;
  std::vector<std::string> inputs_;
};

TEST_F(PervisFuzz, MutatedObjectsInProcess) {
  std::mt19937 rng(20260101);
  const std::string path = dir_.file("mutated.o");
  const std::string errors = dir_.file("errors.txt");
  const std::string null = tesk_testing::make_device(dir_.file("null"), tesk_testing::Device::null);
  ASSERT_NE(null, "");
  std::printf("diagnostics of each run go to %s\n", errors.c_str());
  int runs = 0;
  for (int round = 0; round < 500; round++) {
    for (const std::string &input : inputs_) {
      write_bytes(path, mutate(input, rng));
      {
        // Standard error keeps a sanitizer's report of the last run.
        Redirected quiet(null, errors);
        limit_processor_time(20);
        dump_everything(path);
        limit_processor_time(0);
      }
      runs++;
    }
  }
  EXPECT_EQ(runs, 500 * static_cast<int>(inputs_.size()));
}

TEST_F(PervisFuzz, MutatedObjectsThroughTheProgram) {
  std::mt19937 rng(77);
  const std::string path = dir_.file("mutated.o");
  for (int round = 0; round < 10; round++) {
    for (const std::string &input : inputs_) {
      write_bytes(path, mutate(input, rng));
      for (std::vector<std::string> args : {std::vector<std::string>{"-x", "-s", "-G", "-g", "-T", "-R", path},
                                            std::vector<std::string>{"-D", "-r", path}}) {
        RunOptions opts;
        opts.timeout_seconds = 30;
        RunResult r = pervis(args, opts);
        EXPECT_EQ(r.signal, 0) << "round " << round << ": " << r.err;
        EXPECT_FALSE(r.timed_out) << "round " << round;
        EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << " " << r.err;
        // A failure is always explained.
        if (r.status != 0) EXPECT_FALSE(r.err.empty());
      }
    }
  }
}

}  // namespace
}  // namespace pervis_test
