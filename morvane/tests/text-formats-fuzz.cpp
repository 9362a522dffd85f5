// The text formats the object tools read and write (S-records, with and
// without symbols, Intel hex and Tektronix hex), damaged line by line with
// their checksums put right again so that the damage reaches past the
// check, and run through the copier, the stripper, the dumper and size.
// Every run ends by itself with status 0 or 1 and no sanitizer report; a
// failure names a file and leaves an old output as it was and no temporary;
// a copy that succeeds reads back with the same bytes at the same
// addresses.  TANSEL_FUZZ_SEED and TANSEL_FUZZ_ROUNDS set a longer campaign;
// TANSEL_FUZZ_KEEP names a directory that gets the input (and output) of a
// failure.
#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <sstream>

#include "morvane/tests/tansel-support.h"

namespace tansel_test {
namespace {

const char *const text_formats[] = {"srec", "symbolsrec", "ihex", "tekhex"};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The byte at hex digits AT and AT + 1, or -1.
int byte_at(const std::string &line, std::size_t at) {
  if (at + 1 >= line.size()) return -1;
  const int hi = hex_digit(line[at]), lo = hex_digit(line[at + 1]);
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

void put_byte(std::string &line, std::size_t at, unsigned value) {
  static const char digits[] = "0123456789ABCDEF";
  line[at] = digits[(value >> 4) & 0xf];
  line[at + 1] = digits[value & 0xf];
}

// Each format's line checksum, by its published definition: S-records the
// ones' complement of the byte sum after the type, Intel hex the two's
// complement of the byte sum, Tektronix hex the sum of every character's
// value (digits, letters, "$%._", lower case) but the checksum's own.
void repair_checksum(std::string &line) {
  if (line.size() >= 6 && line[0] == 'S') {
    unsigned sum = 0;
    for (std::size_t i = 2; i + 2 < line.size(); i += 2) {
      const int b = byte_at(line, i);
      if (b < 0) return;
      sum += static_cast<unsigned>(b);
    }
    if ((line.size() - 2) % 2 == 0) put_byte(line, line.size() - 2, ~sum & 0xff);
  } else if (line.size() >= 11 && line[0] == ':') {
    unsigned sum = 0;
    for (std::size_t i = 1; i + 2 < line.size(); i += 2) {
      const int b = byte_at(line, i);
      if (b < 0) return;
      sum += static_cast<unsigned>(b);
    }
    if ((line.size() - 1) % 2 == 0) put_byte(line, line.size() - 2, (0x100 - (sum & 0xff)) & 0xff);
  } else if (line.size() >= 6 && line[0] == '%') {
    auto value = [](char c) -> unsigned {
      if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
      if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A' + 10);
      if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a' + 40);
      const char *extra = std::strchr("$%._", c);
      return extra != nullptr && c != '\0' ? static_cast<unsigned>(36 + (extra - "$%._")) : 0;
    };
    unsigned sum = value(line[1]) + value(line[2]) + value(line[3]);
    for (std::size_t i = 6; i < line.size(); i++) sum += value(line[i]);
    put_byte(line, 4, sum & 0xff);
  }
}

// A damaged copy of TEXT: most damage goes to one line's fields, whose
// checksum is then usually made right again; the rest moves, repeats or
// cuts whole lines, or is the generic damage of the other fuzz tests.
std::string mutate_text(const std::string &text, std::mt19937 &rng) {
  std::vector<std::string> lines = lines_of(text);
  for (std::string &l : lines)
    if (!l.empty() && l.back() == '\r') l.pop_back();
  if (lines.empty() || rng() % 8 == 0) return mutate(text, rng);
  const std::size_t at = rng() % lines.size();
  std::string &line = lines[at];
  const unsigned kind = rng() % 9;
  bool repair = kind <= 3 || kind == 7 || rng() % 4 == 0;
  switch (kind) {
    case 0:  // a digit of the line changed
    case 1:
      if (!line.empty()) line[rng() % line.size()] = "0123456789ABCDEFF"[rng() % 17];
      break;
    case 2:  // the record type or the length field
      if (line.size() > 3) line[1 + rng() % 3] = "0123456789ABCDEF$%"[rng() % 18];
      break;
    case 3:  // an address field at an extreme
      if (line.size() > 12) {
        const char *extreme[] = {"FFFFFFFF", "7FFFFFFF", "80000000", "00000000", "FFFF0000"};
        const char *e = extreme[rng() % 5];
        line.replace(2 + rng() % 4, std::strlen(e), e);
      }
      break;
    case 4:  // a line dropped
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
      repair = false;
      break;
    case 5: {  // a line repeated elsewhere
      const std::string copy = line;
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(rng() % lines.size()), copy);
      repair = false;
      break;
    }
    case 6:  // a line cut short
      line.resize(line.empty() ? 0 : rng() % line.size());
      break;
    case 7:  // a line grown long with digits
      line += std::string(rng() % 700, "0123456789ABCDEF"[rng() % 16]);
      break;
    default:  // two lines swapped
      std::swap(line, lines[rng() % lines.size()]);
  }
  if (repair && rng() % 5 != 0) repair_checksum(lines[at]);
  std::string out;
  for (const std::string &l : lines) out += l + (rng() % 16 == 0 ? "\n" : "\r\n");
  return out;
}

// What the dumper shows of a file's contents, or nothing when two sections
// give one address (overlapping data read back from another format need
// not come out in the same order).
std::optional<std::map<std::uint64_t, unsigned char>> memory_image(const std::string &dump) {
  bool overlap = false;
  auto image = contents_image(dump, &overlap);
  if (overlap) return std::nullopt;
  return image;
}

// The bytes FILE's sections hold, as size counts them; 0 when it cannot
// tell.  A small damaged file may rightly hold hundreds of megabytes (a
// sparse Tektronix hex range), too many to compare a byte at a time.
std::uint64_t contents_size(const std::string &file) {
  RunOptions opts;
  opts.timeout_seconds = 30;
  RunResult r = run_tool("size", {file}, opts);
  std::istringstream in(r.out);
  std::string header;
  std::getline(in, header);
  std::uint64_t text = 0, data = 0, bss = 0, total = 0;
  if (r.status != 0 || !(in >> text >> data >> bss >> total)) return 0;
  return total;
}

RunResult dump_contents(const std::string &file) {
  RunOptions opts;
  opts.timeout_seconds = 30;
  return pervis({"-s", file}, opts);
}

// Size says 3 of a file it does not recognise; every other tool 1.
::testing::AssertionResult clean_answer(const RunResult &r, const std::string &what) {
  ::testing::AssertionResult ended = ended_cleanly(r);
  if (!ended) return ended << " (" << what << ")";
  if (r.status != 0 && r.status != 1 && !(what == "size" && r.status == 3))
    return ::testing::AssertionFailure() << what << ": status " << r.status;
  for (const char *fault : {"runtime error", "report this bug", "internal error", "Internal error"})
    if (r.err.find(fault) != std::string::npos) return ::testing::AssertionFailure() << what << "\n" << r.err;
  return ::testing::AssertionSuccess();
}

TEST(TextFormatsFuzz, DamagedFilesThroughTheTools) {
  ScratchDir dir;
  // A linked program (text and data apart, a start address, symbols) moved
  // to straddle 0x80000000, and again with sections set across 64 KB
  // boundaries: each written in every text format by the copier itself.
  // (Only loaded sections: Tektronix hex holds nothing else.)
  const std::string program = mips_program(dir);
  const std::vector<std::vector<std::string>> placements = {
      {"--change-addresses", "0x7fbf0000"},
      {"--change-section-address", ".data=0xfff0", "--change-section-address", ".rodata=0x2fffe"},
  };
  std::vector<std::pair<std::string, std::string>> seeds;  // format, text
  for (const char *format : text_formats)
    for (const std::vector<std::string> &placement : placements) {
      const std::string out = dir.file(std::string("seed.") + format);
      std::vector<std::string> args = {"-O", format, "-j", ".text", "-j", ".data", "-j", ".rodata"};
      args.insert(args.end(), placement.begin(), placement.end());
      args.insert(args.end(), {program, out});
      RunResult r = copy(args);
      ASSERT_EQ(r.status, 0) << r.err;
      seeds.emplace_back(format, read_bytes(out));
    }

  const char *seed_text = std::getenv("TANSEL_FUZZ_SEED");
  std::mt19937 rng(seed_text != nullptr ? static_cast<unsigned>(std::stoul(seed_text)) : 46081u);
  const int rounds = std::getenv("TANSEL_FUZZ_ROUNDS") ? std::stoi(std::getenv("TANSEL_FUZZ_ROUNDS")) : 40;
  const std::string work = dir.file("work");
  std::filesystem::create_directories(work);
  const std::string input = work + "/input", output = work + "/output";
  int runs = 0, failed = 0, compared = 0;
  for (int round = 0; round < rounds; round++) {
    for (const auto &[format, text] : seeds) {
      SCOPED_TRACE("round " + std::to_string(round) + " from " + format);
      const std::string damaged = mutate_text(text, rng);
      write_bytes(input, damaged);
      // A campaign keeps the inputs that fail, to replay them by hand.
      struct keep_on_failure {
        const std::string &damaged, &output;
        ~keep_on_failure() {
          const char *keep = std::getenv("TANSEL_FUZZ_KEEP");
          if (keep == nullptr || !::testing::Test::HasFailure()) return;
          write_bytes(std::string(keep) + "/failed-input", damaged);
          if (std::filesystem::exists(output)) write_bytes(std::string(keep) + "/failed-output", read_bytes(output));
        }
      } keeper{damaged, output};
      std::filesystem::remove(output);
      const bool old_output = rng() % 2 == 0;
      if (old_output) write_bytes(output, "previous output\n");
      const std::string to = rng() % 6 == 0 ? "elf32-little" : text_formats[rng() % 4];
      RunOptions opts;
      opts.timeout_seconds = 30;
      RunResult r;
      std::string what;
      switch (rng() % 5) {
        case 0:  // the stripper, to a named output in the input's format
          what = "strip";
          r = strip({"-o", output, input}, opts);
          break;
        case 1:
          what = "dump";
          r = pervis({"-h", "-t", "-s", input}, opts);
          break;
        case 2:
          what = "size";
          r = run_tool("size", {input}, opts);
          break;
        default:
          what = "copy to " + to;
          r = copy({"-I", format, "-O", to, input, output}, opts);
      }
      runs++;
      ASSERT_TRUE(clean_answer(r, what)) << damaged.substr(0, 400);
      for (const std::string &f : files_in(work)) EXPECT_TRUE(f == "input" || f == "output") << "left: " << f;
      if (what == "dump" || what == "size") continue;
      if (r.status != 0) {
        failed++;
        // (Output files only: the dumper and size were taken care of above.)
        EXPECT_TRUE(contains(r.err, input) || contains(r.err, output)) << what << "\n" << r.err;
        if (old_output)
          EXPECT_EQ(read_bytes(output), "previous output\n") << what;
        else
          EXPECT_FALSE(std::filesystem::exists(output)) << what;
        continue;
      }
      // What was copied reads back: the same bytes at the same addresses.
      if (std::max(contents_size(input), contents_size(output)) > (std::uint64_t(1) << 20)) continue;
      RunResult before = dump_contents(input), after = dump_contents(output);
      ASSERT_TRUE(clean_answer(before, "dump of the input"));
      ASSERT_TRUE(clean_answer(after, "dump of the output"));
      ASSERT_EQ(after.status, 0) << what << ": the output does not read back\n" << after.err;
      const auto want = memory_image(before.out), got = memory_image(after.out);
      if (before.status != 0 || !want || !got) continue;
      compared++;
      EXPECT_TRUE(*want == *got) << what << ": " << want->size() << " bytes in, " << got->size() << " out\n"
                                 << damaged.substr(0, 400);
    }
  }
  // The damage both gets through and is caught.
  EXPECT_GT(failed, 0);
  EXPECT_GT(compared, runs / 10);
}

// Every format to every other and back: the bytes, the addresses and the
// start address survive.
TEST(TextFormatsFuzz, RoundTripsReadBack) {
  ScratchDir dir;
  const std::string program = mips_program(dir);
  const std::string base = dir.file("base.srec");
  ASSERT_EQ(copy({"-O", "srec", "-j", ".text", "-j", ".data", "-j", ".rodata", "--change-addresses", "0x7fbf0000",
                  program, base})
                .status,
            0);
  const auto want = memory_image(dump_contents(base).out);
  ASSERT_TRUE(want && !want->empty());
  for (const char *there : text_formats)
    for (const char *back : text_formats) {
      SCOPED_TRACE(std::string(there) + " and back as " + back);
      const std::string mid = dir.file("mid"), end = dir.file("end");
      ASSERT_EQ(copy({"-O", there, base, mid}).status, 0);
      RunResult r = copy({"-I", there, "-O", back, mid, end});
      ASSERT_EQ(r.status, 0) << r.err;
      RunResult d = dump_contents(end);
      ASSERT_EQ(d.status, 0) << d.err;
      const auto got = memory_image(d.out);
      ASSERT_TRUE(got.has_value());
      EXPECT_TRUE(*want == *got) << want->size() << " bytes in, " << got->size() << " out";
      RunResult f = pervis({"-f", end});
      EXPECT_NE(f.out.find("start address 0x"), std::string::npos) << f.out;
    }
}

// Tektronix hex leaves out blocks of zeros, so a file far smaller than its
// sections is whole: the dumper and the copier read it as it is.
TEST(TextFormatsFuzz, SparseTektronixRangesAreWhole) {
  ScratchDir dir;
  const std::string object = mips_object(dir, "big", "char big[65536] = {1, 2, 3};\n");
  const std::string tek = dir.file("big.tek"), srec = dir.file("big.srec");
  ASSERT_EQ(copy({"-O", "tekhex", "-j", ".data", object, tek}).status, 0);
  ASSERT_LT(read_bytes(tek).size(), 1000u);
  RunResult dump = pervis({"-s", tek});
  ASSERT_EQ(dump.status, 0) << dump.err;
  const auto image = contents_image(dump.out);
  ASSERT_EQ(image.size(), 65536u);
  EXPECT_EQ(image.begin()->second, 1);
  RunResult r = copy({"-I", "tekhex", "-O", "srec", tek, srec});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(contents_image(dump_contents(srec).out), image);
}

}  // namespace
}  // namespace tansel_test
