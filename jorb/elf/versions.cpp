// ELF symbol-version tables: the version definitions and requirements of a
// dynamic object, read into linked records on first need.
#include "jorb/elf/class.h"

#include <cstdlib>

namespace {

constexpr std::size_t verdef_size = 20, verdaux_size = 8, verneed_size = 16, vernaux_size = 16;

// Whether a record of `size` bytes fits at `offset` of a `total`-byte buffer.
bool fits(std::uint64_t offset, std::size_t size, std::size_t total) {
  return offset <= total && size <= total - offset;
}

bool slurp_definitions(jorb *ajorb) {
  elf_obj_tdata *t = elf_tdata(ajorb);
  Elf_Internal_Shdr *hdr = &elf_dynamic_headers_of(ajorb).dynverdef_hdr;
  std::size_t total = static_cast<std::size_t>(hdr->sh_size);
  jorb_byte *contents = elf_read_malloc(ajorb, hdr->sh_offset, hdr->sh_size);
  if (contents == nullptr) return false;
  auto fail = [&] {
    std::free(contents);
    return false;
  };

  // First pass: the largest index sizes the array.  Offsets that lead out of
  // the section, or a chain that ends (or stands still) before the count it
  // claims, end the reading with a failure.
  if (hdr->sh_info > total / verdef_size) {
    jorb_set_error(jorb_error_bad_value);
    return fail();
  }
  unsigned int maxidx = 0;
  std::uint64_t pos = 0;
  for (unsigned int i = 0; i < hdr->sh_info; i++) {
    if (!fits(pos, verdef_size, total)) {
      jorb_set_error(jorb_error_bad_value);
      return fail();
    }
    Elf_Internal_Verdef iverdef{};
    _jorb_elf_swap_verdef_in(ajorb, contents + pos, &iverdef);
    unsigned int ndx = iverdef.vd_ndx & VERSYM_VERSION;
    if (ndx > maxidx) maxidx = ndx;
    if (iverdef.vd_next == 0 && i + 1 < hdr->sh_info) {
      jorb_set_error(jorb_error_bad_value);
      return fail();
    }
    pos += iverdef.vd_next;
  }

  Elf_Internal_Verdef *defs = nullptr;
  if (maxidx != 0) {
    defs = static_cast<Elf_Internal_Verdef *>(
        jorb_zalloc(ajorb, static_cast<jorb_size_type>(maxidx) * sizeof(Elf_Internal_Verdef)));
    if (defs == nullptr) return fail();
  }
  t->verdef = defs;
  t->cverdefs = maxidx;

  pos = 0;
  for (unsigned int i = 0; i < hdr->sh_info; i++) {
    Elf_Internal_Verdef iverdef{};
    _jorb_elf_swap_verdef_in(ajorb, contents + pos, &iverdef);
    unsigned int ndx = iverdef.vd_ndx & VERSYM_VERSION;
    // Index 0 is the local version and names no definition; writing it
    // would land before the array.
    if (ndx == 0) {
      jorb_set_error(jorb_error_bad_value);
      return fail();
    }
    Elf_Internal_Verdef *d = &defs[ndx - 1];
    *d = iverdef;
    d->vd_jorb = ajorb;
    if (d->vd_cnt != 0) {
      d->vd_auxptr = static_cast<Elf_Internal_Verdaux *>(
          jorb_zalloc(ajorb, static_cast<jorb_size_type>(d->vd_cnt) * sizeof(Elf_Internal_Verdaux)));
      if (d->vd_auxptr == nullptr) return fail();
    }
    std::uint64_t apos = pos + d->vd_aux;
    for (unsigned int j = 0; j < d->vd_cnt; j++) {
      if (!fits(apos, verdaux_size, total)) {
        jorb_set_error(jorb_error_bad_value);
        return fail();
      }
      Elf_Internal_Verdaux *a = &d->vd_auxptr[j];
      _jorb_elf_swap_verdaux_in(ajorb, contents + apos, a);
      a->vda_nodename = jorb_elf_string_from_elf_section(ajorb, hdr->sh_link, a->vda_name);
      if (a->vda_nodename == nullptr) return fail();
      a->vda_nextptr = j + 1 < d->vd_cnt ? a + 1 : nullptr;
      apos += a->vda_next;
    }
    if (d->vd_cnt != 0) d->vd_nodename = d->vd_auxptr[0].vda_nodename;
    // The next element when more definitions follow; never past the array
    // when a file lists its definitions out of index order.
    d->vd_nextdef = i + 1 < hdr->sh_info && ndx < maxidx ? d + 1 : nullptr;
    pos += d->vd_next;
  }
  std::free(contents);
  return true;
}

bool slurp_requirements(jorb *ajorb) {
  elf_obj_tdata *t = elf_tdata(ajorb);
  Elf_Internal_Shdr *hdr = &elf_dynamic_headers_of(ajorb).dynverref_hdr;
  unsigned int count = hdr->sh_info;
  // Each requirement takes at least its record in the file.
  if (count > hdr->sh_size / verneed_size) {
    jorb_set_error(jorb_error_bad_value);
    return false;
  }
  std::size_t total = static_cast<std::size_t>(hdr->sh_size);
  jorb_byte *contents = elf_read_malloc(ajorb, hdr->sh_offset, hdr->sh_size);
  if (contents == nullptr) return false;
  auto fail = [&] {
    std::free(contents);
    return false;
  };
  Elf_Internal_Verneed *refs = nullptr;
  if (count != 0) {
    refs = static_cast<Elf_Internal_Verneed *>(
        jorb_zalloc(ajorb, static_cast<jorb_size_type>(count) * sizeof(Elf_Internal_Verneed)));
    if (refs == nullptr) return fail();
  }
  t->verref = refs;
  t->cverrefs = count;
  std::uint64_t pos = 0;
  for (unsigned int i = 0; i < count; i++) {
    if (!fits(pos, verneed_size, total)) {
      jorb_set_error(jorb_error_bad_value);
      return fail();
    }
    Elf_Internal_Verneed *n = &refs[i];
    _jorb_elf_swap_verneed_in(ajorb, contents + pos, n);
    n->vn_jorb = ajorb;
    n->vn_filename = jorb_elf_string_from_elf_section(ajorb, hdr->sh_link, n->vn_file);
    if (n->vn_filename == nullptr) return fail();
    if (n->vn_cnt != 0) {
      n->vn_auxptr = static_cast<Elf_Internal_Vernaux *>(
          jorb_zalloc(ajorb, static_cast<jorb_size_type>(n->vn_cnt) * sizeof(Elf_Internal_Vernaux)));
      if (n->vn_auxptr == nullptr) return fail();
    }
    std::uint64_t apos = pos + n->vn_aux;
    for (unsigned int j = 0; j < n->vn_cnt; j++) {
      if (!fits(apos, vernaux_size, total)) {
        jorb_set_error(jorb_error_bad_value);
        return fail();
      }
      Elf_Internal_Vernaux *a = &n->vn_auxptr[j];
      _jorb_elf_swap_vernaux_in(ajorb, contents + apos, a);
      a->vna_nodename = jorb_elf_string_from_elf_section(ajorb, hdr->sh_link, a->vna_name);
      if (a->vna_nodename == nullptr) return fail();
      a->vna_nextptr = j + 1 < n->vn_cnt ? a + 1 : nullptr;
      apos += a->vna_next;
    }
    n->vn_nextref = i + 1 < count ? n + 1 : nullptr;
    pos += n->vn_next;
  }
  std::free(contents);
  return true;
}

}  // namespace

jorb_boolean _jorb_elf_slurp_version_tables(jorb *ajorb) {
  elf_obj_tdata *t = elf_tdata(ajorb);
  // A table read only in part is never used: the next reader tries again.
  if (t->dynverdef_section != 0 && t->verdef == nullptr && !slurp_definitions(ajorb)) {
    t->verdef = nullptr;
    t->cverdefs = 0;
    return false;
  }
  if (t->dynverref_section != 0 && t->verref == nullptr && !slurp_requirements(ajorb)) {
    t->verref = nullptr;
    t->cverrefs = 0;
    return false;
  }
  return true;
}

const char *_jorb_elf_version_name(jorb *ajorb, unsigned int vernum) {
  elf_obj_tdata *t = elf_tdata(ajorb);
  vernum &= VERSYM_VERSION;
  if (vernum == 0) return "";
  if (vernum == 1) return "Base";
  if (vernum <= t->cverdefs) {
    // An index with no definition of its own (a gap in the numbering)
    // prints as no name at all.
    const char *name = t->verdef[vernum - 1].vd_nodename;
    return name != nullptr ? name : "";
  }
  for (Elf_Internal_Verneed *n = t->verref; n != nullptr; n = n->vn_nextref)
    for (Elf_Internal_Vernaux *a = n->vn_auxptr; a != nullptr; a = a->vna_nextptr)
      if (a->vna_other == vernum) return a->vna_nodename ? a->vna_nodename : "";
  return "";
}
