// Objects for the linkers of targets without an assembler here, written
// through the object-file library's own writer: sections with contents,
// symbols and relocations given by generic relocation codes.
#pragma once

#include "jorb/jorb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace object_writer {

struct Section {
  std::string name;
  flagword flags;
  std::vector<unsigned char> contents;  // or only a size, for zero-filled sections
  jorb_size_type size = 0;
  unsigned int alignment_power = 2;
};

struct Symbol {
  std::string name;
  int section;  // index into the sections, -1 undefined
  jorb_vma value = 0;
  flagword flags = SYM_GLOBAL;
};

struct Reloc {
  int section;  // the section relocated
  jorb_vma address;
  jorb_reloc_code_real_type code;
  int symbol;  // index into the symbols
  jorb_vma addend = 0;
};

// Writes the object to PATH with vector TARGET and architecture ARCH;
// false (and a test failure) when the library refuses.
inline bool write(const std::string &path, const char *target, jorb_architecture arch, unsigned long mach,
                  const std::vector<Section> &sections, const std::vector<Symbol> &symbols,
                  const std::vector<Reloc> &relocs) {
  jorb *out = jorb_openw(path.c_str(), target);
  if (out == nullptr || !jorb_set_format(out, jorb_object) || !jorb_set_arch_mach(out, arch, mach)) {
    ADD_FAILURE() << path << ": " << jorb_errmsg(jorb_get_error());
    if (out != nullptr) jorb_close_all_done(out);
    return false;
  }
  std::vector<bool> relocated(sections.size(), false);
  for (const Reloc &r : relocs) relocated.at(static_cast<std::size_t>(r.section)) = true;
  std::vector<asection *> secs;
  for (std::size_t i = 0; i < sections.size(); i++) {
    const Section &s = sections[i];
    asection *sec = jorb_make_section_anyway(out, s.name.c_str());
    const jorb_size_type size = s.contents.empty() ? s.size : s.contents.size();
    const flagword flags = s.flags | (relocated[i] ? SEC_RELOC : 0);
    if (sec == nullptr || !jorb_set_section_flags(out, sec, flags) || !jorb_set_section_size(out, sec, size)) {
      ADD_FAILURE() << s.name << ": " << jorb_errmsg(jorb_get_error());
      jorb_close_all_done(out);
      return false;
    }
    sec->alignment_power = s.alignment_power;
    secs.push_back(sec);
  }
  std::vector<asymbol *> syms;
  for (const Symbol &s : symbols) {
    asymbol *sym = jorb_make_empty_symbol(out);
    sym->name = s.name.c_str();
    sym->section = s.section < 0 ? &jorb_und_section : secs[static_cast<std::size_t>(s.section)];
    sym->value = s.value;
    // An undefined symbol is weak or has no flags at all.
    sym->flags = s.section < 0 ? (s.flags & SYM_WEAK) : s.flags;
    syms.push_back(sym);
  }
  syms.push_back(nullptr);
  if (!jorb_set_symtab(out, syms.data(), static_cast<unsigned int>(symbols.size()))) {
    ADD_FAILURE() << jorb_errmsg(jorb_get_error());
    jorb_close_all_done(out);
    return false;
  }
  std::vector<std::vector<arelent *>> per_section(sections.size());
  std::vector<arelent> cache(relocs.size());
  for (std::size_t i = 0; i < relocs.size(); i++) {
    const Reloc &r = relocs[i];
    arelent &a = cache[i];
    a.address = r.address;
    a.addend = r.addend;
    a.howto = jorb_reloc_type_lookup(out, r.code);
    a.sym_ptr_ptr = &syms[static_cast<std::size_t>(r.symbol)];
    if (a.howto == nullptr) {
      ADD_FAILURE() << "no description for code " << jorb_get_reloc_code_name(r.code);
      jorb_close_all_done(out);
      return false;
    }
    per_section[static_cast<std::size_t>(r.section)].push_back(&a);
  }
  for (std::size_t i = 0; i < sections.size(); i++) {
    std::vector<arelent *> &list = per_section[i];
    if (!list.empty()) {
      list.push_back(nullptr);
      jorb_set_reloc(out, secs[i], list.data(), static_cast<unsigned int>(list.size() - 1));
    }
  }
  for (std::size_t i = 0; i < sections.size(); i++) {
    const Section &s = sections[i];
    if (!s.contents.empty() && !jorb_set_section_contents(out, secs[i], s.contents.data(), 0, s.contents.size())) {
      ADD_FAILURE() << s.name << ": " << jorb_errmsg(jorb_get_error());
      jorb_close_all_done(out);
      return false;
    }
  }
  if (!jorb_close(out)) {
    ADD_FAILURE() << path << ": " << jorb_errmsg(jorb_get_error());
    return false;
  }
  return true;
}

// A linked output as the library reads it: symbols by name (their
// addresses) and sections by name (address and bytes).
struct Image {
  bool big = false;
  std::map<std::string, jorb_vma> symbols;
  std::map<std::string, std::pair<jorb_vma, std::string>> sections;
  std::uint32_t byte(const std::string &sec, jorb_vma at) const {
    return static_cast<unsigned char>(sections.at(sec).second.at(at));
  }
  std::uint32_t half(const std::string &sec, jorb_vma at) const {
    return big ? byte(sec, at) << 8 | byte(sec, at + 1) : byte(sec, at) | byte(sec, at + 1) << 8;
  }
  std::uint32_t word(const std::string &sec, jorb_vma at) const {
    return big ? half(sec, at) << 16 | half(sec, at + 2) : half(sec, at) | half(sec, at + 2) << 16;
  }
};

inline Image read(const std::string &path, const char *target) {
  Image im;
  jorb *j = jorb_openr(path.c_str(), target);
  EXPECT_NE(j, nullptr) << path;
  if (j == nullptr) return im;
  EXPECT_TRUE(jorb_check_format(j, jorb_object));
  im.big = j->xvec->byteorder == JORB_ENDIAN_BIG;
  for (asection *s = j->sections; s != nullptr; s = s->next) {
    std::string bytes(s->_raw_size, '\0');
    if ((s->flags & SEC_HAS_CONTENTS) != 0) jorb_get_section_contents(j, s, bytes.data(), 0, s->_raw_size);
    im.sections[s->name] = {s->vma, bytes};
  }
  long n = jorb_get_symtab_upper_bound(j);
  std::vector<asymbol *> syms(n > 0 ? static_cast<std::size_t>(n) / sizeof(asymbol *) + 1 : 1);
  n = jorb_canonicalize_symtab(j, syms.data());
  for (long i = 0; i < n; i++) im.symbols[syms[static_cast<std::size_t>(i)]->name] =
      syms[static_cast<std::size_t>(i)]->value + syms[static_cast<std::size_t>(i)]->section->vma;
  jorb_close(j);
  return im;
}

}  // namespace object_writer
