// Damaged MIPS objects: clang objects of both classes with random bytes and
// words changed, read the way the tools read them (symbols, relocations,
// relocated contents through the special functions, flags, ".mdebug"), must
// give clean answers, never a crash or a read past a buffer.
#include "jorb/mips/tests/support.h"
#include "testing/devices.h"

#include <random>

namespace {

using namespace mips_test;

jorb_boolean accept_undefined(jorb_link_info *, const char *, jorb *, asection *, jorb_vma, jorb_boolean) {
  return true;
}
jorb_boolean accept_dangerous(jorb_link_info *, const char *message, jorb *, asection *, jorb_vma) {
  EXPECT_NE(message, nullptr);
  return true;
}
jorb_boolean accept_overflow(jorb_link_info *, const char *, const char *, jorb_vma, jorb *, asection *, jorb_vma) {
  return true;
}

void exercise(const std::string &path) {
  jorb *a = jorb_openr(path.c_str(), nullptr);
  ASSERT_NE(a, nullptr);
  Closer close{a};
  if (!jorb_check_format(a, jorb_object)) return;

  std::FILE *devnull = tesk_testing::discarding_stream();
  jorb_print_private_jorb_data(a, devnull);
  std::fclose(devnull);

  std::vector<asymbol *> syms = symbols_of(a);
  jorb_link_callbacks callbacks{};
  callbacks.undefined_symbol = accept_undefined;
  callbacks.reloc_dangerous = accept_dangerous;
  callbacks.reloc_overflow = accept_overflow;
  jorb_link_info info{};
  info.callbacks = &callbacks;

  for (asection *s = a->sections; s != nullptr; s = s->next) {
    std::vector<arelent *> rel = relocs_of(a, s, syms.empty() ? nullptr : syms.data());
    for (arelent *r : rel) {
      ASSERT_NE(r, nullptr);
      ASSERT_NE(r->howto, nullptr);
      ASSERT_NE(r->sym_ptr_ptr, nullptr);
      ASSERT_NE(*r->sym_ptr_ptr, nullptr);
    }
    if ((s->flags & SEC_HAS_CONTENTS) == 0 || s->_raw_size > (1u << 20)) continue;
    std::vector<jorb_byte> data(static_cast<std::size_t>(s->_raw_size));
    jorb_link_order order{};
    order.type = jorb_indirect_link_order;
    order.u.indirect.section = s;
    jorb_get_relocated_section_contents(a, &info, &order, data.data(), false, syms.empty() ? nullptr : syms.data());
    // Every relocation on its own too: the path above stops at the first
    // one it cannot apply.
    s->_cooked_size = s->_raw_size;
    for (arelent *r : rel) {
      arelent copy = *r;
      char *message = nullptr;
      jorb_reloc_status_type st = jorb_perform_relocation(a, &copy, data.data(), s, nullptr, &message);
      if (st == jorb_reloc_dangerous) EXPECT_NE(message, nullptr);
    }
  }
  if (asection *md = jorb_get_section_by_name(a, ".mdebug")) {
    ecoff_debug_info d;
    _jorb_mips_elf_read_ecoff_info(a, md, &d);
  }
}

TEST(MipsFuzz, DamagedObjectsReadCleanly) {
  use_mips_vectors();
  ScratchDir dir;
  std::vector<Compiled> inputs = compile_all(dir);
  ASSERT_FALSE(inputs.empty());
  CollectMessages quiet;
  std::mt19937 rng(20240611);
  const std::uint32_t words[] = {0, 1, 0x7f, 0x80, 0xff, 0xffff, 0x7fffffff, 0x80000000, 0xffffffff, 0x10, 0x18};
  int n = 0;
  for (const Compiled &c : inputs) {
    SCOPED_TRACE(c.label);
    std::string original = tesk_testing::read_file(c.path);
    exercise(c.path);
    for (int iter = 0; iter < 300; iter++) {
      std::string b = original;
      int edits = 1 + static_cast<int>(rng() % 6);
      for (int e = 0; e < edits; e++) {
        std::size_t at = rng() % b.size();
        if (rng() % 2) {
          b[at] = static_cast<char>(rng());
        } else {
          std::uint32_t w = words[rng() % (sizeof words / sizeof words[0])];
          for (int k = 0; k < 4 && at + k < b.size(); k++) b[at + k] = static_cast<char>(w >> (8 * k));
        }
      }
      std::string path = dir.write("m" + std::to_string(n++) + ".o", b);
      exercise(path);
    }
  }
}

// Hand-made relocation tables whose addresses and symbols lie outside their
// section and symbol table.
TEST(MipsFuzz, RelocationsOutsideTheirSection) {
  use_mips_vectors();
  ScratchDir dir;
  CollectMessages quiet;
  for (int cls : {32, 64}) {
    for (bool big : {false, true}) {
      ElfFile f;
      f.cls = cls;
      f.big = big;
      f.machine = EM_MIPS;
      f.flags = cls == 32 ? 0x1000 : 0x60000000;
      Sec t{".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR};
      t.data.assign(6, 0);
      unsigned text = f.add(t);
      unsigned symtab = f.add_symtab({{"x", 0, 0, STB_GLOBAL, STT_NOTYPE, 0, text}}, 1);
      std::vector<unsigned> types = {R_MIPS_HI16, R_MIPS_LO16, R_MIPS_GPREL16, R_MIPS_GPREL32, R_MIPS_64,
                                     R_MIPS_32,   R_MIPS16_GPREL, R_MIPS_GOT16, R_MIPS_SHIFT6, R_MIPS_26};
      if (cls == 32) {
        std::vector<Rel> rels;
        for (unsigned ty : types)
          for (std::uint64_t off : {0ull, 2ull, 3ull, 4ull, 6ull, 0xfffffffcull}) rels.push_back({off, 1, ty});
        rels.push_back({0, 77, R_MIPS_32});
        f.add_relocs(".rel.text", false, symtab, text, rels);
      } else {
        std::vector<Rec64> recs;
        for (unsigned ty : types)
          for (std::uint64_t off : {0ull, 2ull, 4ull, 6ull, ~0ull - 3})
            recs.push_back({off, 1, RSS_UNDEF, R_MIPS_HI16, R_MIPS_SUB, static_cast<std::uint8_t>(ty), 0x8000});
        recs.push_back({0, 77, 9, 0, 0, R_MIPS_32});
        Sec r{".rela.text", SHT_RELA};
        r.data = mips64_records(big, recs, true);
        r.link = symtab;
        r.info = text;
        r.align = 8;
        r.entsize = 24;
        f.add(r);
      }
      std::string path = write_file(dir, "r" + std::to_string(cls) + (big ? "b" : "l") + ".o", f.bytes());
      exercise(path);
    }
  }
}

}  // namespace
