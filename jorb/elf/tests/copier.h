// Copies a file through the library's generic interface the way an object
// copier does: sections with their attributes and private data, symbols,
// relocations, contents, and last the handle's private data.
#pragma once

#include "jorb/elf/tests/support.h"

#include <memory>
#include <string>
#include <vector>

namespace elf_test {

struct CopyResult {
  bool ok = false;
  std::string error;
};

// A hook run on each output section before contents are written, for tests
// that move sections.
using section_edit = void (*)(asection *osec);

inline CopyResult copy_through_api(const std::string &in_path, const std::string &out_path,
                                   section_edit edit = nullptr) {
  CopyResult r;
  auto fail = [&](const char *what) {
    r.error = std::string(what) + ": " + jorb_errmsg(jorb_get_error());
    return r;
  };
  jorb *ib = open_as(in_path);
  if (ib == nullptr) return fail("open input");
  Closer close_in{ib};
  jorb *ob = jorb_openw(out_path.c_str(), ib->xvec->name);
  if (ob == nullptr) return fail("open output");
  // A copy that fails is dropped without writing.
  struct Discard {
    jorb *ajorb;
    ~Discard() {
      if (ajorb != nullptr) jorb_close_all_done(ajorb);
    }
  } close_out{ob};
  if (!jorb_set_format(ob, jorb_object)) return fail("set format");
  jorb_set_arch_mach(ob, jorb_get_arch(ib), jorb_get_mach(ib));
  if (!jorb_set_file_flags(ob, jorb_get_file_flags(ib) & ob->xvec->object_flags)) return fail("set file flags");
  jorb_set_start_address(ob, jorb_get_start_address(ib));

  for (asection *isec = ib->sections; isec; isec = isec->next) {
    asection *osec = jorb_make_section_anyway(ob, isec->name);
    if (osec == nullptr) return fail("make section");
    if (!jorb_set_section_size(ob, osec, isec->_raw_size)) return fail("set size");
    osec->vma = isec->vma;
    osec->lma = isec->lma;
    osec->user_set_vma = 1;
    osec->alignment_power = isec->alignment_power;
    osec->entsize = isec->entsize;
    if (!jorb_set_section_flags(ob, osec, isec->flags)) return fail("set flags");
    if (edit) edit(osec);
    isec->output_section = osec;
    isec->output_offset = 0;
    if (!ob->xvec->_jorb_copy_private_section_data(ib, isec, ob, osec)) return fail("section private data");
  }

  std::vector<asymbol *> isyms = symbols_of(ib);
  std::unique_ptr<std::vector<asymbol *>> osyms(new std::vector<asymbol *>(isyms));
  unsigned count = isyms.empty() ? 0 : static_cast<unsigned>(isyms.size() - 1);
  for (unsigned i = 0; i < count; i++) ob->xvec->_jorb_copy_private_symbol_data(ib, isyms[i], ob, (*osyms)[i]);
  if (count > 0 && !jorb_set_symtab(ob, osyms->data(), count)) return fail("set symbols");

  // A group is named by its signature symbol, which the copier knows.
  for (asection *isec = ib->sections; isec; isec = isec->next) {
    if ((isec->flags & SEC_GROUP) == 0) continue;
    unsigned info = elf_section_data(isec)->this_hdr.sh_info;
    if (info != 0 && info <= count) elf_group_id(isec->output_section) = (*osyms)[info - 1];
  }

  // The relocation arrays must live until the output is closed.
  std::vector<std::vector<arelent *>> relocs;
  relocs.reserve(ib->section_count);
  for (asection *isec = ib->sections; isec; isec = isec->next) {
    asection *osec = isec->output_section;
    relocs.push_back(relocs_of(ib, isec, isyms.empty() ? nullptr : isyms.data()));
    std::vector<arelent *> &rel = relocs.back();
    if (rel.empty()) {
      osec->flags &= ~SEC_RELOC;
      jorb_set_reloc(ob, osec, nullptr, 0);
    } else {
      jorb_set_reloc(ob, osec, rel.data(), static_cast<unsigned>(rel.size()));
    }
  }

  for (asection *isec = ib->sections; isec; isec = isec->next) {
    // The writer fills group sections from their members' new numbers.
    if ((isec->flags & SEC_HAS_CONTENTS) == 0 || isec->_raw_size == 0 || (isec->flags & SEC_GROUP)) continue;
    if (!elf_file_range_ok(ib, isec->filepos, isec->_raw_size)) {
      jorb_set_error(jorb_error_file_truncated);
      return fail("read contents");
    }
    std::vector<jorb_byte> buf = contents_of(ib, isec);
    if (buf.size() != isec->_raw_size) return fail("read contents");
    if (!jorb_set_section_contents(ob, isec->output_section, buf.data(), 0, isec->_raw_size))
      return fail("write contents");
  }
  if (!ob->xvec->_jorb_copy_private_jorb_data(ib, ob)) return fail("private data");

  if (!jorb_close(ob)) return fail("close output");
  close_out.ajorb = nullptr;
  r.ok = true;
  return r;
}

}  // namespace elf_test
