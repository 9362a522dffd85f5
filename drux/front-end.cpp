// The hooks where the preprocessor driver differs from the compiler drivers.
#include <cstring>
#include <string>
#include <vector>

#include "drux/driver.h"

namespace drux {
namespace {

// Matching is case-sensitive, and ".s" is absent because the scan below gives it a language of its
// own.
const char *const prexa_known_suffixes[] = {".c", ".C", ".S", ".m", ".cc", ".cxx", ".cpp", ".cp", ".c++"};

// The length test comes first, so s + n - m cannot point before the start of a short name.
bool ends_with(const char *s, const char *suffix) {
  size_t n = std::strlen(s), m = std::strlen(suffix);
  return n >= m && std::strcmp(s + n - m, suffix) == 0;
}

}  // namespace

// Scans the words once to learn what is missing and where the files stand, then builds a new
// vector with the additions. A compiler driver gets its vector back untouched.
void Driver::front_end_adjust_arguments(int *argcp, char ***argvp, int *added) {
  *added = 0;
  if (!config.preprocessor_driver) return;
  preprocessor_driver = true;

  int argc = *argcp;
  char **argv = *argvp;
  bool read_stdin = true, insert_e = true, insert_no_drux = true, fix_language = true;
  int lang_c_pos = -1, lang_asm_pos = -1, output_pos = -1;
  int files = 0;

  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    if (!std::strcmp(a, "-")) {
      read_stdin = false;
    } else if (a[0] == '-' && a[1] != '\0' && a[2] == '\0') {
      char c = a[1];
      if (c == 'E') {
        insert_e = false;
      } else if (c == 'S' || c == 'c') {
        driver_fatal("\"%s\" is not a valid option to the preprocessor", a);
      } else if (c == 'x') {
        fix_language = false;
        // Steps over the language word, which would otherwise be counted as a file.
        ++i;
      } else if (switch_takes_arg(c)) {
        ++i;
      }
    } else if (a[0] == '-' && a[1] != '\0') {
      if (a[1] == 'x') {
        fix_language = false;
      } else if (!std::strcmp(a, "-drux")) {
        insert_no_drux = false;
      } else {
        // These options take the next word as argument. Without the skip, the "defs.h" of
        // "-include defs.h" would count as the input and the real input as the output.
        static const char *const with_arg[] = {"include",   "imacros",     "aux-info",
                                               "idirafter", "iprefix",     "iwithprefix",
                                               "iwithprefixbefore", "isystem", "specs",
                                               "MF",        "MT",          "MQ"};
        for (const char *w : with_arg)
          if (!std::strcmp(a + 1, w)) {
            ++i;
            break;
          }
      }
    } else {
      ++files;
      if (files > 2) driver_fatal("too many input files");
      if (files == 2) {
        // The second plain word names the output: "in.c out.i" becomes "-E -no-drux in.c -o
        // out.i".
        output_pos = i;
      } else {
        read_stdin = false;
        if (fix_language) {
          bool known = false;
          for (const char *s : prexa_known_suffixes) known |= ends_with(a, s);
          // "notes.txt" gets "-xc" in front of it and "boot.s" gets "-xassembler-with-prexa". A -x
          // before the file turns this guess off.
          if (!known) (ends_with(a, ".s") ? lang_asm_pos : lang_c_pos) = i;
        }
      }
    }
  }

  if (!insert_e && !insert_no_drux && !read_stdin && lang_c_pos < 0 && lang_asm_pos < 0 &&
      output_pos < 0)
    return;

  std::vector<char *> v;
  v.push_back(argv[0]);
  if (insert_e) v.push_back(const_cast<char *>("-E"));
  if (insert_no_drux) v.push_back(const_cast<char *>("-no-drux"));
  for (int i = 1; i < argc; ++i) {
    if (i == lang_c_pos) v.push_back(const_cast<char *>("-xc"));
    if (i == lang_asm_pos) v.push_back(const_cast<char *>("-xassembler-with-prexa"));
    if (i == output_pos) v.push_back(const_cast<char *>("-o"));
    v.push_back(argv[i]);
  }
  if (read_stdin) v.push_back(const_cast<char *>("-"));
  // The run's arena holds the new vector because v dies on return, while the caller goes on using
  // the words. The extra slot is for the closing null.
  auto **out_v = static_cast<char **>(obstack_alloc(&text_arena_, (v.size() + 1) * sizeof(char *)));
  for (size_t k = 0; k < v.size(); ++k) out_v[k] = v[k];
  out_v[v.size()] = nullptr;
  *argcp = static_cast<int>(v.size());
  *argvp = out_v;
}

// Zero lets link_step go on; another value is counted there as an error and stops the link.
int Driver::front_end_pre_link() { return 0; }

}  // namespace drux
