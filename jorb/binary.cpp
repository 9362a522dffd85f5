// Raw binary: any file read as one ".data" section holding all its bytes,
// with symbols for its start, end and size so that an image can be linked
// into a program; written, each loadable section lands at its load address
// less the lowest one.  Recognition never tries this format: it is used only
// when named.
#include "jorb/simple-vector.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

constexpr unsigned int BIN_SYMS = 3;

asection *data_section(jorb *ajorb) { return static_cast<asection *>(ajorb->tdata); }

const jorb_target *binary_object_p(jorb *ajorb) {
  if (ajorb->target_defaulted) {
    jorb_set_error(jorb_error_wrong_format);
    return nullptr;
  }
  // An archive member's own size, a buffer's size, or the file's.
  jorb_size_type size;
  if (ajorb->my_archive != nullptr && ajorb->arelt_data != nullptr) {
    size = arch_eltdata(ajorb)->parsed_size;
  } else if ((ajorb->flags & JORB_IN_MEMORY) != 0) {
    size = static_cast<jorb_in_memory *>(ajorb->iostream)->size;
  } else {
    struct stat statbuf;
    if (jorb_stat(ajorb, &statbuf) < 0) {
      jorb_set_error(jorb_error_system_call);
      return nullptr;
    }
    size = static_cast<jorb_size_type>(statbuf.st_size);
  }
  asection *sec = jorb_make_section(ajorb, ".data");
  if (sec == nullptr) return nullptr;
  ajorb->symcount = BIN_SYMS;
  sec->flags = SEC_ALLOC | SEC_LOAD | SEC_DATA | SEC_HAS_CONTENTS;
  sec->vma = 0;
  sec->_raw_size = size;
  sec->filepos = 0;
  ajorb->tdata = sec;
  if (jorb_get_arch_info(ajorb)->arch == jorb_arch_unknown &&
      jorb_external_binary_architecture != jorb_arch_unknown)
    jorb_default_set_arch_mach(ajorb, jorb_external_binary_architecture, 0);
  return ajorb->xvec;
}

jorb_boolean binary_get_section_contents(jorb *ajorb, asection *section, void *location, file_ptr offset,
                                         jorb_size_type count) {
  auto where = jorb_checked_add<file_ptr>(section->filepos, offset);
  return where && jorb_seek(ajorb, *where, SEEK_SET) == 0 && jorb_bread(location, count, ajorb) == count;
}

long binary_get_symtab_upper_bound(jorb *) { return (BIN_SYMS + 1) * sizeof(asymbol *); }

// "_binary_" and the file name and suffix, with every character that is not
// a letter or digit made "_".
const char *mangle_name(jorb *ajorb, const char *suffix) {
  const char *filename = jorb_get_filename(ajorb) ? jorb_get_filename(ajorb) : "";
  std::size_t size = std::strlen(filename) + std::strlen(suffix) + sizeof "_binary__";
  auto *buf = static_cast<char *>(jorb_alloc(ajorb, size));
  if (buf == nullptr) return "";
  std::snprintf(buf, size, "_binary_%s_%s", filename, suffix);
  for (char *p = buf; *p; p++)
    if (!std::isalnum(static_cast<unsigned char>(*p))) *p = '_';
  return buf;
}

long binary_get_symtab(jorb *ajorb, asymbol **alocation) {
  asection *sec = data_section(ajorb);
  // A handle being written has no section of its own to name.
  if (sec == nullptr) {
    alocation[0] = nullptr;
    return 0;
  }
  auto *syms = static_cast<asymbol *>(jorb_zalloc(ajorb, BIN_SYMS * sizeof(asymbol)));
  if (syms == nullptr) return 0;
  const char *suffixes[BIN_SYMS] = {"start", "end", "size"};
  for (unsigned int i = 0; i < BIN_SYMS; i++) {
    syms[i].the_jorb = ajorb;
    syms[i].name = mangle_name(ajorb, suffixes[i]);
    syms[i].flags = SYM_GLOBAL;
    syms[i].udata.p = nullptr;
  }
  syms[0].value = 0;
  syms[0].section = sec;
  syms[1].value = sec->_raw_size;
  syms[1].section = sec;
  syms[2].value = sec->_raw_size;
  syms[2].section = &jorb_abs_section;
  for (unsigned int i = 0; i < BIN_SYMS; i++) alocation[i] = &syms[i];
  alocation[BIN_SYMS] = nullptr;
  return BIN_SYMS;
}

jorb_boolean binary_set_section_contents(jorb *ajorb, asection *section, const void *location,
                                         file_ptr offset, jorb_size_type size) {
  if (size == 0) return true;
  if (!ajorb->output_has_begun) {
    // The lowest load address of the sections that take file space is the
    // start of the file.
    constexpr flagword want = SEC_HAS_CONTENTS | SEC_LOAD | SEC_ALLOC;
    bool found_low = false;
    jorb_vma low = 0;
    for (asection *s = ajorb->sections; s != nullptr; s = s->next)
      if ((s->flags & (want | SEC_NEVER_LOAD)) == want && s->_raw_size > 0 && (!found_low || s->lma < low)) {
        low = s->lma;
        found_low = true;
      }
    for (asection *s = ajorb->sections; s != nullptr; s = s->next) {
      s->filepos = static_cast<file_ptr>(s->lma - low);
      if ((s->flags & (SEC_HAS_CONTENTS | SEC_ALLOC | SEC_NEVER_LOAD)) != (SEC_HAS_CONTENTS | SEC_ALLOC) ||
          s->_raw_size == 0)
        continue;
      // Load addresses all over the place would make a huge, mostly empty file.
      if (s->filepos < 0)
        (*_jorb_error_handler)(JORB_TEXT("Warning: Writing section `%s' to huge (ie negative) file offset 0x%lx."),
                               s->name, static_cast<unsigned long>(s->filepos));
    }
    ajorb->output_has_begun = true;
  }
  // Contents of a section that is not loaded mean nothing in an image.
  if ((section->flags & (SEC_LOAD | SEC_ALLOC)) != (SEC_LOAD | SEC_ALLOC)) return true;
  if ((section->flags & SEC_NEVER_LOAD) != 0) return true;
  return _jorb_generic_set_section_contents(ajorb, section, location, offset, size);
}

constexpr jorb_target make_binary_vector() {
  jorb_target t = jorb_simple_vector("binary", jorb_target_unknown_flavour, EXEC_P,
                                     SEC_HAS_CONTENTS | SEC_ROM | SEC_DATA | SEC_CODE | SEC_READONLY |
                                         SEC_LOAD | SEC_ALLOC);
  t._jorb_check_format[jorb_object] = binary_object_p;
  t._jorb_set_format[jorb_object] = jorb_true<jorb *>;
  t._jorb_write_contents[jorb_object] = jorb_true<jorb *>;
  // Raw binary cannot form archives.
  t._jorb_set_format[jorb_archive] = jorb_false<jorb *>;
  t._jorb_write_contents[jorb_archive] = jorb_false<jorb *>;
  t._jorb_get_section_contents = binary_get_section_contents;
  t._jorb_get_symtab_upper_bound = binary_get_symtab_upper_bound;
  t._jorb_canonicalize_symtab = binary_get_symtab;
  t._jorb_get_symbol_info = jorb_simple_get_symbol_info;
  t._jorb_set_section_contents = binary_set_section_contents;
  return t;
}

}  // namespace

constinit const jorb_target jorb_binary_vec = make_binary_vector();
