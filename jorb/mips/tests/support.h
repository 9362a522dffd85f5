// Shared by the MIPS back end's tests: the vector list they run with (the
// MIPS family's list plus the traditional vectors), MIPS objects compiled
// with clang at test time, and a hand-made MIPS64 relocation record.
#pragma once

#include "jorb/elf/tests/copier.h"
#include "jorb/elf/tests/elf-builder.h"
#include "jorb/elf/tests/readobj.h"
#include "jorb/mips/mips.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mips_test {

using namespace elf_test;
using tesk_testing::ScratchDir;

inline const jorb_arch_info *const architectures[] = {jorb_mips_arch, nullptr};

// The family's list, with its default.
inline void use_mips_vectors() {
  static const jorb_target_config config{jorb_mips_family_vectors, jorb_mips_default_vector, nullptr,
                                         jorb_mips_family_triplets, architectures};
  jorb_set_target_config(&config);
  jorb_init();
}

// Only the traditional vectors, which no deliverable lists, so a test can
// open files with them.
inline const jorb_target *const trad_vectors[] = {&jorb_elf32_tradlittlemips_vec, &jorb_elf32_tradbigmips_vec,
                                                  &jorb_elf64_tradlittlemips_vec, &jorb_elf64_tradbigmips_vec,
                                                  nullptr};
inline void use_trad_vectors() {
  static const jorb_target_config config{trad_vectors, nullptr, nullptr, nullptr, architectures};
  jorb_set_target_config(&config);
  jorb_init();
}

// A C file with data, small data, commons, externals, statics and calls,
// which gives the relocation kinds of each ABI.
inline const char *c_source = R"(
int g = 3;
int cm;
static int s;
extern int e;
static short small = 2;
long long wide = 5;
int *pg = &g;
extern void ext_fn(void);
static int helper(int x) { return x * 2; }
int f(int x) { ext_fn(); return helper(x) + g + s + e + cm + small; }
const char *msg(void) { return "message"; }
)";

struct Compiled {
  std::string label;
  std::string path;
  const jorb_target *vector;  // the MIPS vector that must take it
};

// Compiles the source for each target and flag set into `dir`; a target
// this clang cannot build for fails the test.
inline std::vector<Compiled> compile_all(const ScratchDir &dir, const std::string &source = c_source) {
  struct Want {
    const char *target;
    std::vector<std::string> flags;
    const jorb_target *vector;
  } wants[] = {
      {"mipsel-elf", {"-O1"}, &jorb_elf32_littlemips_vec},
      {"mipsel-elf", {"-O1", "-fPIC"}, &jorb_elf32_littlemips_vec},
      {"mipsel-elf", {"-O0", "-g"}, &jorb_elf32_littlemips_vec},
      {"mips-elf", {"-O1"}, &jorb_elf32_bigmips_vec},
      {"mips-elf", {"-O1", "-fPIC", "-g"}, &jorb_elf32_bigmips_vec},
      {"mips64el-elf", {"-O1"}, &jorb_elf64_littlemips_vec},
      {"mips64el-elf", {"-O1", "-fPIC", "-g"}, &jorb_elf64_littlemips_vec},
      {"mips64-elf", {"-O1", "-fPIC"}, &jorb_elf64_bigmips_vec},
  };
  std::string src = dir.write("input.c", source);
  std::vector<Compiled> out;
  int n = 0;
  for (const Want &w : wants) {
    std::string label = w.target;
    for (const std::string &f : w.flags) label += " " + f;
    std::string obj = dir.file("obj" + std::to_string(n++) + ".o");
    std::vector<std::string> flags = w.flags;
    flags.push_back("-fno-addrsig");
    std::string why;
    if (compile(w.target, src, obj, flags, &why))
      out.push_back({label, obj, w.vector});
    else
      ADD_FAILURE() << "clang could not make " << label << ": " << why;
  }
  return out;
}

// One external MIPS64 relocation record: the 32-bit symbol index in the file's
// order, then the special symbol and the three types, a byte each.
struct Rec64 {
  std::uint64_t offset;
  std::uint32_t sym;
  std::uint8_t ssym, type3, type2, type;
  std::int64_t addend = 0;
};

inline Bytes mips64_records(bool big, const std::vector<Rec64> &recs, bool rela) {
  Out o{big, {}};
  for (const Rec64 &r : recs) {
    o.u64(r.offset);
    o.u32(r.sym);
    o.b.push_back(r.ssym);
    o.b.push_back(r.type3);
    o.b.push_back(r.type2);
    o.b.push_back(r.type);
    if (rela) o.u64(static_cast<std::uint64_t>(r.addend));
  }
  return o.b;
}

inline std::string write_file(const ScratchDir &dir, const std::string &name, const Bytes &b) {
  return dir.write(name, as_string(b));
}

}  // namespace mips_test
