// Printing ELF private data for the object dumper (program headers, the
// dynamic section, symbol versions), the detailed form of an ELF symbol,
// addresses in the width of the class, and program-header access.
#include "jorb/elf/class.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Base-2 logarithm rounded up, for alignments that may not be powers of two.
unsigned int log2_up(jorb_vma x) {
  unsigned int r = 0;
  while (r < 8 * sizeof(jorb_vma) && (static_cast<jorb_vma>(1) << r) < x) r++;
  return r;
}

const char *segment_type_name(std::uint32_t type, char *buf, std::size_t size) {
  switch (type) {
    case PT_NULL: return "NULL";
    case PT_LOAD: return "LOAD";
    case PT_DYNAMIC: return "DYNAMIC";
    case PT_INTERP: return "INTERP";
    case PT_NOTE: return "NOTE";
    case PT_SHLIB: return "SHLIB";
    case PT_PHDR: return "PHDR";
    case PT_TLS: return "TLS";
    case PT_GNU_EH_FRAME: return "EH_FRAME";
    default:
      std::snprintf(buf, size, "0x%lx", static_cast<unsigned long>(type));
      return buf;
  }
}

struct dynamic_tag {
  std::uint64_t tag;
  const char *name;
  bool string;
};

constexpr dynamic_tag dynamic_tags[] = {
    {DT_NEEDED, "NEEDED", true},          {DT_PLTRELSZ, "PLTRELSZ", false},
    {DT_PLTGOT, "PLTGOT", false},         {DT_HASH, "HASH", false},
    {DT_STRTAB, "STRTAB", false},         {DT_SYMTAB, "SYMTAB", false},
    {DT_RELA, "RELA", false},             {DT_RELASZ, "RELASZ", false},
    {DT_RELAENT, "RELAENT", false},       {DT_STRSZ, "STRSZ", false},
    {DT_SYMENT, "SYMENT", false},         {DT_INIT, "INIT", false},
    {DT_FINI, "FINI", false},             {DT_SONAME, "SONAME", true},
    {DT_RPATH, "RPATH", true},            {DT_SYMBOLIC, "SYMBOLIC", false},
    {DT_REL, "REL", false},               {DT_RELSZ, "RELSZ", false},
    {DT_RELENT, "RELENT", false},         {DT_PLTREL, "PLTREL", false},
    {DT_DEBUG, "DEBUG", false},           {DT_TEXTREL, "TEXTREL", false},
    {DT_JMPREL, "JMPREL", false},         {DT_BIND_NOW, "BIND_NOW", false},
    {DT_INIT_ARRAY, "INIT_ARRAY", false}, {DT_FINI_ARRAY, "FINI_ARRAY", false},
    {DT_INIT_ARRAYSZ, "INIT_ARRAYSZ", false}, {DT_FINI_ARRAYSZ, "FINI_ARRAYSZ", false},
    {DT_RUNPATH, "RUNPATH", true},        {DT_FLAGS, "FLAGS", false},
    {DT_PREINIT_ARRAY, "PREINIT_ARRAY", false}, {DT_PREINIT_ARRAYSZ, "PREINIT_ARRAYSZ", false},
    {DT_CHECKSUM, "CHECKSUM", false},     {DT_PLTPADSZ, "PLTPADSZ", false},
    {DT_MOVEENT, "MOVEENT", false},       {DT_MOVESZ, "MOVESZ", false},
    {DT_FEATURE, "FEATURE", false},       {DT_POSFLAG_1, "POSFLAG_1", false},
    {DT_SYMINSZ, "SYMINSZ", false},       {DT_SYMINENT, "SYMINENT", false},
    {DT_CONFIG, "CONFIG", true},          {DT_DEPAUDIT, "DEPAUDIT", true},
    {DT_AUDIT, "AUDIT", true},            {DT_PLTPAD, "PLTPAD", false},
    {DT_MOVETAB, "MOVETAB", false},       {DT_SYMINFO, "SYMINFO", false},
    {DT_VERSYM, "VERSYM", false},         {DT_RELACOUNT, "RELACOUNT", false},
    {DT_RELCOUNT, "RELCOUNT", false},     {DT_FLAGS_1, "FLAGS_1", false},
    {DT_VERDEF, "VERDEF", false},         {DT_VERDEFNUM, "VERDEFNUM", false},
    {DT_VERNEED, "VERNEED", false},       {DT_VERNEEDNUM, "VERNEEDNUM", false},
    {DT_AUXILIARY, "AUXILIARY", true},    {DT_USED, "USED", false},
    {DT_FILTER, "FILTER", true},
};

void print_vma(jorb *ajorb, std::FILE *f, jorb_vma v) { jorb_fprintf_vma(ajorb, f, v); }

bool print_dynamic(jorb *ajorb, std::FILE *f, asection *s) {
  std::fprintf(f, "%s", JORB_TEXT("\nDynamic Section:\n"));
  const elf_size_info *sz = get_elf_backend_data(ajorb)->s;
  std::size_t size = static_cast<std::size_t>(s->_raw_size);
  jorb_byte *dynbuf = elf_read_malloc(ajorb, s->filepos, s->_raw_size);
  if (dynbuf == nullptr) return false;
  auto fail = [&] {
    std::free(dynbuf);
    return false;
  };
  int elfsec = _jorb_elf_section_from_jorb_section(ajorb, s);
  if (elfsec == -1) return fail();
  unsigned int link = elf_elfsections(ajorb)[elfsec]->sh_link;

  for (std::size_t off = 0; off + sz->sizeof_dyn <= size; off += sz->sizeof_dyn) {
    Elf_Internal_Dyn dyn;
    sz->swap_dyn_in(ajorb, dynbuf + off, &dyn);
    if (dyn.d_tag == DT_NULL) break;
    const char *name = nullptr;
    bool stringp = false;
    for (const dynamic_tag &t : dynamic_tags)
      if (t.tag == static_cast<std::uint64_t>(dyn.d_tag)) {
        name = t.name;
        stringp = t.string;
        break;
      }
    char ab[32];
    if (name == nullptr) {
      std::snprintf(ab, sizeof ab, "0x%" PRIx64, static_cast<std::uint64_t>(dyn.d_tag));
      name = ab;
    }
    std::fprintf(f, "  %-11s ", name);
    if (!stringp) {
      std::fprintf(f, "0x%" PRIx64, static_cast<std::uint64_t>(dyn.d_un));
    } else {
      const char *string = jorb_elf_string_from_elf_section(ajorb, link, static_cast<unsigned int>(dyn.d_un));
      if (string == nullptr) return fail();
      std::fprintf(f, "%s", string);
    }
    std::fprintf(f, "\n");
  }
  std::free(dynbuf);
  return true;
}

}  // namespace

jorb_boolean _jorb_elf_print_private_jorb_data(jorb *ajorb, void *farg) {
  auto *f = static_cast<std::FILE *>(farg);
  if (!is_elf_handle(ajorb)) return true;
  elf_obj_tdata *t = elf_tdata(ajorb);

  if (t->phdr != nullptr) {
    std::fprintf(f, "%s", JORB_TEXT("\nProgram Header:\n"));
    unsigned int c = elf_elfheader(ajorb)->e_phnum;
    for (unsigned int i = 0; i < c; i++) {
      const Elf_Internal_Phdr *p = &t->phdr[i];
      char buf[24];
      std::fprintf(f, "%8s off    0x", segment_type_name(p->p_type, buf, sizeof buf));
      print_vma(ajorb, f, p->p_offset);
      std::fprintf(f, " vaddr 0x");
      print_vma(ajorb, f, p->p_vaddr);
      std::fprintf(f, " paddr 0x");
      print_vma(ajorb, f, p->p_paddr);
      std::fprintf(f, " align 2**%u\n", log2_up(p->p_align));
      std::fprintf(f, "         filesz 0x");
      print_vma(ajorb, f, p->p_filesz);
      std::fprintf(f, " memsz 0x");
      print_vma(ajorb, f, p->p_memsz);
      std::fprintf(f, " flags %c%c%c", (p->p_flags & PF_R) ? 'r' : '-', (p->p_flags & PF_W) ? 'w' : '-',
                   (p->p_flags & PF_X) ? 'x' : '-');
      if ((p->p_flags & ~static_cast<std::uint32_t>(PF_R | PF_W | PF_X)) != 0)
        std::fprintf(f, " %lx", static_cast<unsigned long>(p->p_flags & ~static_cast<std::uint32_t>(PF_R | PF_W | PF_X)));
      std::fprintf(f, "\n");
    }
  }

  if (asection *s = jorb_get_section_by_name(ajorb, ".dynamic"); s != nullptr && !print_dynamic(ajorb, f, s))
    return false;

  if ((t->dynverdef_section != 0 && t->verdef == nullptr) || (t->dynverref_section != 0 && t->verref == nullptr)) {
    if (!_jorb_elf_slurp_version_tables(ajorb)) return false;
  }

  if (t->dynverdef_section != 0) {
    std::fprintf(f, "%s", JORB_TEXT("\nVersion definitions:\n"));
    // By index; indices the file skips have no record and are not listed.
    for (unsigned int i = 0; i < t->cverdefs; i++) {
      Elf_Internal_Verdef *d = &t->verdef[i];
      if (d->vd_jorb == nullptr) continue;
      std::fprintf(f, "%d 0x%2.2x 0x%8.8lx %s\n", d->vd_ndx, d->vd_flags, static_cast<unsigned long>(d->vd_hash),
                   d->vd_nodename ? d->vd_nodename : "");
      if (d->vd_auxptr != nullptr && d->vd_auxptr->vda_nextptr != nullptr) {
        std::fprintf(f, "\t");
        for (Elf_Internal_Verdaux *a = d->vd_auxptr->vda_nextptr; a != nullptr; a = a->vda_nextptr)
          std::fprintf(f, "%s ", a->vda_nodename ? a->vda_nodename : "");
        std::fprintf(f, "\n");
      }
    }
  }

  if (t->dynverref_section != 0) {
    std::fprintf(f, "%s", JORB_TEXT("\nVersion References:\n"));
    for (Elf_Internal_Verneed *n = t->verref; n != nullptr; n = n->vn_nextref) {
      std::fprintf(f, JORB_TEXT("  required from %s:\n"), n->vn_filename ? n->vn_filename : "");
      for (Elf_Internal_Vernaux *a = n->vn_auxptr; a != nullptr; a = a->vna_nextptr)
        std::fprintf(f, "    0x%8.8lx 0x%2.2x %2.2d %s\n", static_cast<unsigned long>(a->vna_hash), a->vna_flags,
                     a->vna_other, a->vna_nodename ? a->vna_nodename : "");
    }
  }
  return true;
}

void jorb_elf_print_symbol(jorb *ajorb, void *filep, asymbol *symbol, jorb_print_symbol_type how) {
  auto *file = static_cast<std::FILE *>(filep);
  switch (how) {
    case jorb_print_symbol_name:
      std::fprintf(file, "%s", symbol->name ? symbol->name : "");
      break;
    case jorb_print_symbol_more:
      std::fprintf(file, "elf ");
      jorb_fprintf_vma(ajorb, file, symbol->value);
      std::fprintf(file, " %lx", static_cast<unsigned long>(symbol->flags));
      break;
    case jorb_print_symbol_all: {
      const char *section_name = symbol->section ? symbol->section->name : "(*none*)";
      const elf_backend_data *bed = get_elf_backend_data(ajorb);
      const char *name = nullptr;
      if (bed->elf_backend_print_symbol_all != nullptr) name = (*bed->elf_backend_print_symbol_all)(ajorb, filep, symbol);
      if (name == nullptr) {
        name = symbol->name;
        jorb_print_symbol_vandf(ajorb, file, symbol);
      }
      std::fprintf(file, " %s\t", section_name);

      elf_symbol_type *esym = elf_symbol_is_elf(symbol) ? reinterpret_cast<elf_symbol_type *>(symbol) : nullptr;
      jorb_vma val = 0;
      if (esym != nullptr)
        val = symbol->section && jorb_is_com_section(symbol->section) ? esym->internal_elf_sym.st_value
                                                                       : esym->internal_elf_sym.st_size;
      jorb_fprintf_vma(ajorb, file, val);

      elf_obj_tdata *t = is_elf_handle(ajorb) ? elf_tdata(ajorb) : nullptr;
      if (t != nullptr && t->dynversym_section != 0 && (t->dynverdef_section != 0 || t->dynverref_section != 0)) {
        if ((t->dynverdef_section != 0 && t->verdef == nullptr) || (t->dynverref_section != 0 && t->verref == nullptr))
          _jorb_elf_slurp_version_tables(ajorb);
        unsigned int version = esym != nullptr ? esym->version : 0;
        const char *version_string = _jorb_elf_version_name(ajorb, version & VERSYM_VERSION);
        if ((version & VERSYM_HIDDEN) == 0) {
          std::fprintf(file, "  %-11s", version_string);
        } else {
          std::fprintf(file, " (%s)", version_string);
          for (int i = 10 - static_cast<int>(std::strlen(version_string)); i > 0; --i) std::putc(' ', file);
        }
      }

      switch (esym != nullptr ? esym->internal_elf_sym.st_other : 0) {
        case 0:
          break;
        case STV_INTERNAL:
          std::fprintf(file, " .internal");
          break;
        case STV_HIDDEN:
          std::fprintf(file, " .hidden");
          break;
        case STV_PROTECTED:
          std::fprintf(file, " .protected");
          break;
        default:
          std::fprintf(file, " 0x%02x", static_cast<unsigned int>(esym->internal_elf_sym.st_other));
          break;
      }
      std::fprintf(file, " %s", name ? name : "");
      break;
    }
  }
}

void _jorb_elf_sprintf_vma(jorb *ajorb, char *buf, jorb_vma value) {
  std::uint64_t v = value;
  if (ajorb->tdata != nullptr && get_elf_backend_data(ajorb)->s->elfclass == ELFCLASS32)
    std::sprintf(buf, "%08lx", static_cast<unsigned long>(v & 0xffffffff));
  else
    std::sprintf(buf, "%08lx%08lx", static_cast<unsigned long>((v >> 32) & 0xffffffff),
                 static_cast<unsigned long>(v & 0xffffffff));
}

void _jorb_elf_fprintf_vma(jorb *ajorb, void *stream, jorb_vma value) {
  char buf[24];
  _jorb_elf_sprintf_vma(ajorb, buf, value);
  std::fputs(buf, static_cast<std::FILE *>(stream));
}

jorb_boolean _jorb_elf_set_arch_mach(jorb *ajorb, jorb_architecture arch, unsigned long machine) {
  const elf_backend_data *bed = get_elf_backend_data(ajorb);
  if (arch != bed->arch && arch != jorb_arch_unknown && bed->arch != jorb_arch_unknown) return false;
  return jorb_default_set_arch_mach(ajorb, arch, machine);
}

long jorb_get_elf_phdr_upper_bound(jorb *ajorb) {
  if (!is_elf_handle(ajorb)) {
    jorb_set_error(jorb_error_wrong_format);
    return -1;
  }
  return static_cast<long>(elf_elfheader(ajorb)->e_phnum * sizeof(Elf_Internal_Phdr));
}

int jorb_get_elf_phdrs(jorb *ajorb, void *phdrs) {
  if (!is_elf_handle(ajorb)) {
    jorb_set_error(jorb_error_wrong_format);
    return -1;
  }
  unsigned int num = elf_elfheader(ajorb)->e_phnum;
  if (num != 0 && elf_tdata(ajorb)->phdr != nullptr)
    std::memcpy(phdrs, elf_tdata(ajorb)->phdr, num * sizeof(Elf_Internal_Phdr));
  return static_cast<int>(num);
}
