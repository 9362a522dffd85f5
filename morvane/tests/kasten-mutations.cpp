// Damaged archives through every operation of the archiver and the index
// builder.  Each run ends by itself, without a signal or a sanitizer
// report; one that fails leaves the archive as it was and nothing beside
// it; a rewrite that succeeds reads back, by the archiver and by llvm-ar,
// with the same members and the same bytes in them.
//
// KASTEN_MUTATION_SEED and KASTEN_MUTATION_ROUNDS give a campaign its own
// seed and length; with KASTEN_MUTATION_KEEP naming a directory, the first
// archive whose rewrite does not read back is kept there with its input.
#include <algorithm>
#include <filesystem>
#include <random>
#include <set>

#include "morvane/tests/object-tools-support.h"

namespace tools_test {
namespace {

RunResult kasten(const std::vector<std::string> &args, RunOptions opts) { return run_tool("kasten", args, opts); }
RunResult tolby(const std::vector<std::string> &args, RunOptions opts) { return run_tool("tolby", args, opts); }
RunResult llvm_ar(const std::vector<std::string> &args) { return tesk_testing::run(path_of("llvm-ar"), args); }

std::set<std::string> entries_of(const std::string &dir) {
  std::set<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Where each member header of a well-formed archive starts.
std::vector<std::size_t> header_positions(const std::string &bytes) {
  std::vector<std::size_t> at;
  for (std::size_t p = 8; p + 60 <= bytes.size();) {
    at.push_back(p);
    const std::size_t size = std::stoul(bytes.substr(p + 48, 10));
    p += 60 + size + (size & 1);
  }
  return at;
}

void put_field(std::string &bytes, std::size_t at, std::size_t width, const std::string &text) {
  std::string f = text.substr(0, width);
  f.resize(width, ' ');
  bytes.replace(at, width, f);
}

// A damaged copy of BYTES: the generic damage of the other tools' tests, or
// a member header's name, size or end marker made into something a reader
// has to doubt.
std::string damage(const std::string &bytes, std::mt19937 &rng) {
  const std::vector<std::size_t> headers = header_positions(bytes);
  if (headers.empty() || rng() % 3 == 0) return mutate(bytes, rng);
  std::string m = bytes;
  const std::size_t h = headers[rng() % headers.size()];
  auto number = [&](unsigned limit) { return std::to_string(rng() % limit); };
  switch (rng() % 4) {
    case 0: {
      const std::string names[] = {"#1/" + number(40), "/" + number(200), "", "__.SYMDEF", "//",
                                   "/",                "ARFILENAMES/",    "#1/", "/SYM64/", "a\\b/"};
      put_field(m, h, 16, names[rng() % std::size(names)]);
      break;
    }
    case 1:
      put_field(m, h + 48, 10, number(static_cast<unsigned>(2 * bytes.size() + 2)));
      break;
    case 2:
      put_field(m, h + 48, 10, rng() % 2 ? "-1" : "9999999999");
      break;
    default:
      m[h + 58 + rng() % 2] = static_cast<char>(rng());
  }
  return m;
}

struct Operation {
  std::string tool;
  std::vector<std::string> args;  // "LIB" is the archive, "FILE" a file to add
  bool rewrites;
  bool twice = false;  // run again, over what the first run made
};

// A listing of member names as both readers can agree on it: ours gives
// back a backslash in the long-name table as a slash (archives of DOS
// writers), and llvm-ar drops blanks that end a short name.
std::string names_as_compared(std::string listing) {
  std::replace(listing.begin(), listing.end(), '\\', '/');
  std::string out;
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size();
    std::string line = listing.substr(start, end - start);
    line.erase(line.find_last_not_of(' ') + 1);
    out += line + "\n";
    start = end + 1;
  }
  return out;
}

TEST(KastenMutations, EveryOperationOnDamagedArchives) {
  ScratchDir dir;
  const std::string alpha = compile_c(dir, "alpha", "int alpha_value = 1;\nint alpha(void) { return alpha_value; }\n",
                                      "mipsel-elf");
  const std::string wide = compile_c(dir, "a_member_with_a_long_name", "long wide(long x) { return x * 3; }\n",
                                     "mips64el-elf");
  const std::string text = dir.write("notes.txt", "not an object, odd size\n");
  const std::string added = compile_c(dir, "added_member_long_name", "int added(void) { return 5; }\n", "mipsel-elf");
  std::filesystem::create_directories(dir.file("seeds"));
  std::vector<std::string> seeds;
  const std::vector<std::string> members = {alpha, wide, text};
  auto seed_from = [&](const std::string &name, std::vector<std::string> args) {
    const std::string a = dir.file("seeds/" + name);
    args.push_back(a);
    args.insert(args.end(), members.begin(), members.end());
    tesk_testing::RunResult r = args[0] == "kasten" ? run_tool("kasten", {args.begin() + 1, args.end()})
                                                    : tesk_testing::run(path_of("llvm-ar"), {args.begin() + 1, args.end()});
    ASSERT_EQ(r.status, 0) << name << ": " << r.err;
    seeds.push_back(read_bytes(a));
  };
  seed_from("kasten.a", {"kasten", "rcs"});
  seed_from("kasten-plain.a", {"kasten", "rcS"});
  seed_from("llvm.a", {"llvm-ar", "rcs"});
  seed_from("llvm-bsd.a", {"llvm-ar", "rcs", "--format=bsd"});

  const std::vector<Operation> operations = {
      {"kasten", {"t", "LIB"}, false},
      {"kasten", {"tv", "LIB"}, false},
      {"kasten", {"p", "LIB"}, false},
      {"kasten", {"x", "LIB"}, false},
      {"kasten", {"x", "LIB"}, false, true},
      {"kasten", {"d", "LIB", "alpha.o"}, true},
      {"kasten", {"m", "LIB", "alpha.o"}, true},
      {"kasten", {"q", "LIB", "FILE"}, true},
      {"kasten", {"r", "LIB", "FILE"}, true},
      {"kasten", {"rb", "notes.txt", "LIB", "FILE"}, true},
      {"kasten", {"s", "LIB"}, true},
      {"kasten", {"rSf", "LIB", "FILE"}, true},
      {"tolby", {"LIB"}, true},
      {"tolby", {"-t", "LIB"}, false},
  };

  const char *seed_text = std::getenv("KASTEN_MUTATION_SEED");
  const char *rounds_text = std::getenv("KASTEN_MUTATION_ROUNDS");
  std::mt19937 rng(seed_text != nullptr ? std::stoul(seed_text) : 20250107u);
  const int rounds = rounds_text != nullptr ? std::stoi(rounds_text) : 24;

  const std::string work = dir.file("work");
  const std::string out = dir.file("out");
  const std::string lib = work + "/lib.a";
  RunOptions opts;
  opts.cwd = out;
  opts.timeout_seconds = 30;
  int failed = 0, rewritten = 0;
  for (int round = 0; round < rounds; round++) {
    const std::string bytes = damage(seeds[static_cast<std::size_t>(round) % seeds.size()], rng);
    for (const Operation &op : operations) {
      std::filesystem::remove_all(work);
      std::filesystem::remove_all(out);
      std::filesystem::create_directories(work);
      std::filesystem::create_directories(out);
      write_bytes(lib, bytes);
      std::vector<std::string> args = op.args;
      for (std::string &a : args) a = a == "LIB" ? lib : a == "FILE" ? added : a;
      RunResult r = op.tool == "tolby" ? tolby(args, opts) : kasten(args, opts);
      if (op.twice) r = kasten(args, opts);
      const std::string what = "round " + std::to_string(round) + ": " + op.tool + " " + op.args[0] +
                               (op.twice ? " again" : "");
      ASSERT_TRUE(ended_cleanly(r)) << what << "\n" << r.err;
      ASSERT_TRUE(r.status == 0 || r.status == 1) << what << ": status " << r.status;
      EXPECT_EQ(entries_of(work), (std::set<std::string>{"lib.a"})) << what;
      for (const std::string &name : entries_of(out))
        EXPECT_FALSE(name.size() == 8 && name.rfind("st", 0) == 0) << what << ": left " << name;
      const std::string after = read_bytes(lib);
      if (r.status != 0) {
        failed++;
        EXPECT_EQ(after, bytes) << what << ": changed by a failed run\n" << r.err;
        continue;
      }
      if (!op.rewrites || after == bytes) continue;
      // The new archive: both readers see the same members, whole.
      rewritten++;
      RunResult ours = kasten({"t", lib}, opts);
      RunResult theirs = llvm_ar({"t", lib});
      EXPECT_EQ(ours.status, 0) << what << ": " << ours.err;
      EXPECT_EQ(theirs.status, 0) << what << ": " << theirs.err;
      EXPECT_EQ(names_as_compared(ours.out), names_as_compared(theirs.out)) << what;
      // Every header field, as llvm-ar reads them.
      RunResult fields = llvm_ar({"tv", lib});
      EXPECT_EQ(fields.status, 0) << what << ": " << fields.err;
      const std::string our_bytes = kasten({"p", lib}, opts).out, their_bytes = llvm_ar({"p", lib}).out;
      EXPECT_TRUE(our_bytes == their_bytes)
          << what << ": the members' bytes differ (" << our_bytes.size() << " and " << their_bytes.size() << ")";
      if (const char *keep = std::getenv("KASTEN_MUTATION_KEEP"); keep != nullptr && ::testing::Test::HasFailure()) {
        write_bytes(std::string(keep) + "/input.a", bytes);
        write_bytes(std::string(keep) + "/output.a", after);
        FAIL() << what << ": input and output kept in " << keep;
      }
    }
  }
  // Most damage is found; some gets through to a rewrite.
  EXPECT_GT(failed, 0);
  EXPECT_GT(rewritten, 0);
}

}  // namespace
}  // namespace tools_test
