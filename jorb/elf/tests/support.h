// Shared by the ELF tests: the vector list they run with (the four generic
// vectors and two test back ends), capturing the library's messages, opening
// files, and finding the LLVM tools that make and check real inputs.
#pragma once

#include "jorb/elf/target.h"
#include "testing/run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace elf_test {

// A test back end that claims EM_MIPS, so the generic vectors must refuse
// MIPS files while it is in the list.
inline void test_info_to_howto(jorb *ajorb, arelent *cache, Elf_Internal_Rela *rel) {
  cache->howto = _jorb_elf_placeholder_howto(ajorb, static_cast<unsigned int>(rel->r_info & 0xff));
}

constexpr elf_backend_data make_test_mips_backend() {
  elf_backend_data b{};
  b.arch = jorb_arch_mips;
  b.elf_machine_code = EM_MIPS;
  b.maxpagesize = 0x1000;
  b.elf_info_to_howto = test_info_to_howto;
  b.s = &_jorb_elf32_size_info;
  b.may_use_rel_p = 1;
  return b;
}
inline constinit const elf_backend_data test_mips_backend = make_test_mips_backend();
extern const jorb_target test_mips_big_vec;
inline constinit const jorb_target test_mips_little_vec =
    jorb_elf_target<32>("elf32-tradlittlemips-test", JORB_ENDIAN_LITTLE, &test_mips_backend, &test_mips_big_vec,
                        nullptr);
inline constinit const jorb_target test_mips_big_vec =
    jorb_elf_target<32>("elf32-tradbigmips-test", JORB_ENDIAN_BIG, &test_mips_backend, &test_mips_little_vec,
                        nullptr);

// A test back end for the host's x86-64 files with a real page size, so
// copies of executables can be checked for page congruence and run.  Its
// hook makes sections of the processor-specific unwind type.
inline jorb_boolean x86_64_section_from_shdr(jorb *ajorb, Elf_Internal_Shdr *hdr, const char *name) {
  if (hdr->sh_type != 0x70000001) return true;
  return _jorb_elf_make_section_from_shdr(ajorb, hdr, name);
}
// Objects carry their unwind tables in the processor-specific type; linked
// files in plain data sections.
inline jorb_boolean x86_64_fake_sections_hook(jorb *ajorb, Elf_Internal_Shdr *hdr, asection *sec) {
  if (std::string(sec->name) == ".eh_frame" && (ajorb->flags & (EXEC_P | DYNAMIC)) == 0) hdr->sh_type = 0x70000001;
  return true;
}
constexpr elf_backend_data make_test_x86_64_backend() {
  elf_backend_data b{};
  b.arch = jorb_arch_i386;
  b.elf_machine_code = EM_X86_64;
  b.maxpagesize = 0x1000;
  b.elf_info_to_howto = elf64_generic_info_to_howto;
  b.elf_backend_section_from_shdr = x86_64_section_from_shdr;
  b.elf_backend_fake_sections = x86_64_fake_sections_hook;
  b.s = &_jorb_elf64_size_info;
  b.may_use_rela_p = 1;
  b.default_use_rela_p = 1;
  return b;
}
inline constinit const elf_backend_data test_x86_64_backend = make_test_x86_64_backend();
inline constinit const jorb_target test_x86_64_vec =
    jorb_elf_target<64>("elf64-x86-64-test", JORB_ENDIAN_LITTLE, &test_x86_64_backend, nullptr, nullptr);

inline const jorb_target *const generic_vectors[] = {
    &jorb_elf32_little_generic_vec, &jorb_elf32_big_generic_vec, &jorb_elf64_little_generic_vec,
    &jorb_elf64_big_generic_vec, nullptr};
inline const jorb_target *const with_test_backends[] = {
    &test_mips_little_vec, &test_mips_big_vec, &test_x86_64_vec, &jorb_elf32_little_generic_vec,
    &jorb_elf32_big_generic_vec, &jorb_elf64_little_generic_vec, &jorb_elf64_big_generic_vec, nullptr};
inline const jorb_arch_info *const architectures[] = {jorb_mips_arch, jorb_i386_arch, jorb_m68k_arch, nullptr};

// Only the generic vectors: every real ELF file is theirs.
inline void use_generic_vectors() {
  static const jorb_target_config config{generic_vectors, nullptr, nullptr, nullptr, architectures};
  jorb_set_target_config(&config);
  jorb_init();
}

// The generic vectors behind two back ends that claim MIPS and x86-64.
inline void use_test_backends() {
  static const jorb_target_config config{with_test_backends, nullptr, nullptr, nullptr, architectures};
  jorb_set_target_config(&config);
  jorb_init();
}

// Collects the library's messages instead of printing them.
inline std::string &messages() {
  static std::string m;
  return m;
}
inline void collect_message(const char *format, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  messages() += buf;
  messages() += '\n';
}
struct CollectMessages {
  jorb_error_handler_type saved;
  CollectMessages() : saved(jorb_set_error_handler(collect_message)) { messages().clear(); }
  ~CollectMessages() { jorb_set_error_handler(saved); }
};

// Opens a file and recognises it as an object (or core) of any vector.
inline jorb *open_as(const std::string &path, jorb_format format = jorb_object, const char *target = nullptr) {
  jorb *ajorb = jorb_openr(path.c_str(), target);
  if (ajorb == nullptr) return nullptr;
  // The handle keeps the name it was given; the tests' names are temporaries.
  auto *name = static_cast<char *>(jorb_alloc(ajorb, path.size() + 1));
  std::memcpy(name, path.c_str(), path.size() + 1);
  ajorb->filename = name;
  if (!jorb_check_format(ajorb, format)) {
    jorb_close(ajorb);
    return nullptr;
  }
  return ajorb;
}

struct Closer {
  jorb *ajorb;
  ~Closer() {
    if (ajorb != nullptr) jorb_close(ajorb);
  }
};

inline std::vector<asymbol *> symbols_of(jorb *ajorb) {
  long bound = jorb_get_symtab_upper_bound(ajorb);
  if (bound < 0) return {};
  std::vector<asymbol *> syms(static_cast<std::size_t>(bound) / sizeof(asymbol *) + 1);
  long n = jorb_canonicalize_symtab(ajorb, syms.data());
  if (n < 0) return {};
  syms.resize(static_cast<std::size_t>(n) + 1);  // keep the terminating NULL
  return syms;
}

inline std::vector<arelent *> relocs_of(jorb *ajorb, asection *sec, asymbol **syms) {
  long bound = jorb_get_reloc_upper_bound(ajorb, sec);
  if (bound < 0) return {};
  std::vector<arelent *> rel(static_cast<std::size_t>(bound) / sizeof(arelent *) + 1);
  long n = jorb_canonicalize_reloc(ajorb, sec, rel.data(), syms);
  if (n < 0) return {};
  rel.resize(static_cast<std::size_t>(n));
  return rel;
}

inline std::vector<jorb_byte> contents_of(jorb *ajorb, asection *sec) {
  std::vector<jorb_byte> buf(static_cast<std::size_t>(sec->_raw_size));
  if (!buf.empty() && !jorb_get_section_contents(ajorb, sec, buf.data(), 0, sec->_raw_size)) buf.clear();
  return buf;
}

// ---------------------------------------------------------------------------
// The LLVM tools.

inline std::string find_tool(const std::string &name) {
  const char *path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= p.size()) {
    std::size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string candidate = p.substr(start, end - start) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// Compiles SOURCE (C, or C++ by its extension) for TARGET ("" for the host)
// into OUTPUT with extra flags; false (with the reason) when this clang
// cannot make objects for the target.
inline bool compile(const std::string &target, const std::string &source_path, const std::string &output,
                    const std::vector<std::string> &flags = {}, std::string *why = nullptr) {
  std::string clang = find_tool("clang");
  if (clang.empty()) {
    if (why) *why = "no clang";
    return false;
  }
  std::vector<std::string> args;
  if (!target.empty()) args.push_back("--target=" + target);
  args.insert(args.end(), {"-c", "-o", output});
  args.insert(args.end(), flags.begin(), flags.end());
  args.push_back(source_path);
  tesk_testing::RunResult r = tesk_testing::run(clang, args);
  if (r.status != 0 && why) *why = r.err;
  return r.status == 0;
}

inline bool link_lld(const std::vector<std::string> &args, std::string *why = nullptr) {
  std::string lld = find_tool("ld.lld");
  if (lld.empty()) {
    if (why) *why = "no ld.lld";
    return false;
  }
  tesk_testing::RunResult r = tesk_testing::run(lld, args);
  if (r.status != 0 && why) *why = r.err;
  return r.status == 0;
}

}  // namespace elf_test
