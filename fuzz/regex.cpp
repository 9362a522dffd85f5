// The regular expressions: the first four bytes are the syntax bits (and,
// for the POSIX interface, its flags), then the pattern up to a NUL, then
// the subject.  Every interface compiles the pattern and searches the
// subject forwards, backwards, split in two and anchored.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/run-result.h"
#include "libtesk/regex.h"

using namespace libtesk;

namespace {

// A backtracking matcher takes exponential time on some patterns; these
// bounds keep one input to milliseconds while leaving every path open.
constexpr long step_limit = 10000;
constexpr std::size_t subject_limit = 128;

void free_registers(regex_registers &regs) {
  std::free(regs.start);
  std::free(regs.end);
  regs = {};
}

void low_level(const std::string &pattern, const std::string &subject, regex_syntax_bits syntax,
               bool no_sub) {
  regex_pattern_buffer buffer{};
  buffer.no_sub = no_sub;
  char fastmap[256];
  buffer.fastmap = fastmap;
  const int size = static_cast<int>(subject.size());
  if (regex_compile_program(pattern.data(), pattern.size(), syntax, &buffer) == 0) {
    fuzz::keep_number("regex_build_fastmap", regex_build_fastmap(&buffer));
    regex_registers regs{};
    fuzz::keep_number("regex_search", regex_search(&buffer, subject.data(), size, 0, size, &regs));
    fuzz::keep_number("regex_search", regex_search(&buffer, subject.data(), size, size, -size, &regs));
    const int half = size / 2;
    fuzz::keep_number("regex_search_two", regex_search_two(&buffer, subject.data(), half, subject.data() + half,
                                                           size - half, 0, size, &regs, size));
    fuzz::keep_number("regex_match", regex_match(&buffer, subject.data(), size, 0, &regs));
    fuzz::keep_number("regex_match_two", regex_match_two(&buffer, subject.data(), half, subject.data() + half,
                                                         size - half, half, &regs, size - 1));
    free_registers(regs);
  }
  buffer.fastmap = nullptr;
  std::free(buffer.buffer);
  std::free(buffer.translate);
}

// The traditional and one-pattern interfaces, under the process-wide syntax.
void traditional(const std::string &pattern, const std::string &subject, regex_syntax_bits syntax) {
  regex_set_syntax(syntax);
  regex_pattern_buffer buffer{};
  if (regex_compile_buffer(pattern.data(), pattern.size(), &buffer) == nullptr) {
    // Two pairs of the caller's, which the matcher grows when the pattern
    // has more groups.
    regex_registers regs{};
    auto *starts = static_cast<std::int32_t *>(std::malloc(2 * sizeof(std::int32_t)));
    auto *ends = static_cast<std::int32_t *>(std::malloc(2 * sizeof(std::int32_t)));
    regex_set_registers(&buffer, &regs, 2, starts, ends);
    fuzz::keep_number("regex_search", regex_search(&buffer, subject.data(), static_cast<int>(subject.size()), 0,
                                                   static_cast<int>(subject.size()), &regs));
    free_registers(regs);
  }
  regex_posix_free(&buffer);
  regex_compile_static(pattern.c_str());
  fuzz::keep_number("regex_match_static", regex_match_static(subject.c_str()));
  regex_set_syntax(0);
}

void posix(const std::string &pattern, const std::string &subject, int flags, int exec_flags) {
  regex_pattern_buffer buffer{};
  const int code = regex_posix_compile(&buffer, pattern.c_str(), flags);
  char text[80];
  fuzz::keep_number("regex_error_text", regex_error_text(code, &buffer, text, sizeof text));
  if (code == 0) {
    regex_match_offsets offsets[10];
    fuzz::keep_number("regex_posix_execute", regex_posix_execute(&buffer, subject.c_str(), 10, offsets, exec_flags));
  }
  regex_posix_free(&buffer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 4) return 0;
  regex_syntax_bits syntax = 0;
  std::memcpy(&syntax, data, 4);
  const char *rest = reinterpret_cast<const char *>(data + 4);
  const std::size_t rest_size = size - 4;
  const char *nul = static_cast<const char *>(std::memchr(rest, '\0', rest_size));
  const std::size_t pattern_size = nul ? static_cast<std::size_t>(nul - rest) : rest_size;
  const std::string pattern(rest, pattern_size);
  std::string subject;
  if (nul != nullptr)
    subject.assign(nul + 1, std::min(rest_size - pattern_size - 1, subject_limit));
  // The limits are process-wide settings: each input starts from them.
  regex_step_limit = step_limit;
  regex_failure_limit = 4000;

  low_level(pattern, subject, syntax, (syntax >> 31) != 0);
  traditional(pattern, subject, syntax);
  posix(pattern, subject, static_cast<int>(syntax >> 28) & 0xf, static_cast<int>(syntax >> 26) & 3);
  return 0;
}
