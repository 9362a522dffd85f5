// MIPS dynamic linking: the dynamic sections and special symbols, the scan
// of each input section's relocations for GOT and dynamic-relocation needs
// and MIPS16 stubs, the adjustment and sizing hooks, and the finishing of
// dynamic symbols (stubs, global GOT entries) and of the dynamic sections.
#include "jorb/mips/mips-link.h"
#include "jorb/elf/link-threads.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// These are the flags of the sections made here that the loader maps but nothing writes at run
// time. The stub section adds SEC_CODE, and .rld_map clears SEC_READONLY. SEC_LINKER_CREATED
// matters later, because _jorb_mips_elf_size_dynamic_sections passes over any section without it.
constexpr flagword DYN_RO = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_IN_MEMORY | SEC_LINKER_CREATED | SEC_READONLY;

// The result is a power of two, not a byte count: 3 gives 8-byte alignment where the file format
// aligns to 8, and 2 gives 4 bytes otherwise.
unsigned int stub_align(jorb *ajorb) { return get_elf_backend_data(ajorb)->s->file_align == 8 ? 3 : 2; }

bool starts(const char *s, const char *prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// Defines a linker symbol and makes it dynamic.
elf_link_hash_entry *define_dynamic(jorb *ajorb, jorb_link_info *info, const char *name, asection *sec,
                                    unsigned char type) {
  jorb_link_hash_entry *bh = nullptr;
  if (!_jorb_generic_link_add_one_symbol(info, ajorb, name, SYM_GLOBAL, sec, 0, nullptr, false,
                                         get_elf_backend_data(ajorb)->collect, &bh))
    return nullptr;
  elf_link_hash_entry *h = elf_entry(bh);
  // The symbol comes from the linker and not from an ELF input, so the flags are set by hand.
  // Without ELF_LINK_HASH_DEF_REGULAR the later steps would treat it as a name no regular object
  // defines, for example when adjusting dynamic symbols.
  h->elf_link_hash_flags &= ~ELF_LINK_NON_ELF;
  h->elf_link_hash_flags |= ELF_LINK_HASH_DEF_REGULAR;
  h->type = type;
  if (!_jorb_elf_link_record_dynamic_symbol(info, h)) return nullptr;
  return h;
}

// Covers the types that need a GOT to exist. In check_relocs the first such relocation creates the
// section, so g is set before any case of the switch records an entry. A section holding one of
// these is also kept off the threaded path.
bool is_got_reloc(unsigned int r_type) {
  switch (r_type) {
    case R_MIPS_GOT16:
    case R_MIPS_CALL16:
    case R_MIPS_GOT_DISP:
    case R_MIPS_GOT_PAGE:
    case R_MIPS_GOT_OFST:
    case R_MIPS_GOT_HI16:
    case R_MIPS_GOT_LO16:
    case R_MIPS_CALL_HI16:
    case R_MIPS_CALL_LO16:
      return true;
    default:
      return false;
  }
}

// Whether all a relocation of this type does in check_relocs is mark its
// global as reached other than by a MIPS16 call or through a stub (and
// count IRIX compact relocations).
bool marks_only(unsigned int r_type) {
  // The default branch accepts every number that is not listed and not a GOT type, unknown ones
  // included, so a caller has to test supported_type as well. R_MIPS16_26 is left out because it
  // sets no_fn_stub but not need_fn_stub, and the vtable types because they call the garbage
  // collection recorders.
  switch (r_type) {
    case R_MIPS_32:
    case R_MIPS_REL32:
    case R_MIPS_64:
    case R_MIPS_GNU_VTINHERIT:
    case R_MIPS_GNU_VTENTRY:
    case R_MIPS16_26:
      return false;
    default:
      return !is_got_reloc(r_type);
  }
}

// These are the types that may become dynamic relocations. They do more than mark their symbol,
// but what they do in a program can be split among threads, so the threaded pass accepts them
// beside marks_only.
bool data_word(unsigned int r_type) { return r_type == R_MIPS_32 || r_type == R_MIPS_REL32 || r_type == R_MIPS_64; }

// This list has to match the cases of the switch in check_relocs that add 12 to compact_rel_bytes.
// If the two differed, the size of .compact_rel would depend on whether a section was checked by
// threads or by the plain loop.
bool counts_compact(unsigned int r_type) {
  return data_word(r_type) || r_type == R_MIPS_26 || r_type == R_MIPS_GPREL16 || r_type == R_MIPS_LITERAL ||
         r_type == R_MIPS_GPREL32;
}

// Reports and sets the error only; the caller still has to return false itself.
void malformed(jorb *ajorb, asection *sec) {
  (*_jorb_error_handler)(JORB_TEXT("%s: Malformed reloc detected for section %s"), jorb_archive_filename(ajorb),
                         sec->name);
  jorb_set_error(jorb_error_bad_value);
}

// The known numbers lie in separate ranges: those below R_MIPS_max, the two MIPS16 types, and the
// run from R_MIPS_PC32 to R_MIPS_GNU_VTENTRY. Numbers in the gaps are refused.
bool supported_type(unsigned int r_type) {
  return r_type < R_MIPS_max || r_type == R_MIPS16_26 || r_type == R_MIPS16_GPREL ||
         (r_type >= R_MIPS_PC32 && r_type <= R_MIPS_GNU_VTENTRY);
}

// A relocation type the link cannot apply is refused here, by name where it
// has one, before anything would apply it as nothing.
bool refuse_unsupported_type(jorb *ajorb, asection *sec, const Elf_Internal_Rela *rel, unsigned int r_type) {
  // A true result means that the message is out and the error is set, so the caller has only to
  // fail. False means the type may be processed.
  if (supported_type(r_type)) return false;
  const unsigned long offset = static_cast<unsigned long>(rel->r_offset);
  if (const reloc_howto_type *tls = mips_elf_tls_howto(r_type))
    (*_jorb_error_handler)(JORB_TEXT("%s: %s+0x%lx: thread-local storage relocation %s is not supported"),
                           jorb_archive_filename(ajorb), sec->name, offset, tls->name);
  else
    (*_jorb_error_handler)(JORB_TEXT("%s: %s+0x%lx: unsupported relocation type %u"), jorb_archive_filename(ajorb),
                           sec->name, offset, r_type);
  jorb_set_error(jorb_error_bad_value);
  return true;
}

// Relocations that put a symbol's address, or a part of it, into code as
// the link places it: a shared object the loader places anywhere else
// would jump or point beside its target.  The gp set-up of position-
// independent code (the high part of _gp_disp, the later parts of a
// new-ABI composite relocation) is relative to the code itself.  Code
// that is not position-independent sets up no gp of its own: its
// gp-relative references would reach the program's small data.
bool position_dependent(jorb *ajorb, const Elf_Internal_Rela *rel, const Elf_Internal_Rela *first,
                        unsigned int r_type, const elf_link_hash_entry *h) {
  // The answer rests on the relocation, its neighbour and the object's flags alone; whether the
  // output is a shared object and the section is loaded is tested by the caller.
  switch (r_type) {
    case R_MIPS_GPREL16:
    case R_MIPS_LITERAL:
    case R_MIPS16_GPREL:
      return (elf_elfheader(ajorb)->e_flags & EF_MIPS_PIC) == 0;
    case R_MIPS_HI16:
    case R_MIPS_HIGHER:
    case R_MIPS_HIGHEST:
      if (h != nullptr && std::strcmp(h->root.root.string, "_gp_disp") == 0) return false;
      // A composite is a run of relocations at one offset, each working on the result of the one
      // before. With GPREL16, SUB and HI16 all at 0x40, the HI16 follows a SUB at the same offset
      // and is accepted. A HI16 that comes first, stands at a new offset or follows R_MIPS_NONE
      // takes the symbol's own address and counts as dependent. The test against first keeps
      // rel[-1] inside the array.
      return rel == first || rel[-1].r_offset != rel->r_offset || mips_r_type(rel[-1].r_info) == R_MIPS_NONE;
    case R_MIPS_26:
    case R_MIPS16_26:
      return true;
    default:
      return false;
  }
}

// The name of a relocation's symbol for a message: a global's, a local's,
// or the section of a section symbol.
std::string symbol_name(jorb *ajorb, unsigned long r_symndx, const elf_link_hash_entry *h) {
  // A local has no hash entry, so its symbol is read from the input's symbol table. Section
  // symbols, and locals with an empty name, fall through to the section's name. Where a lookup
  // fails the result is a question mark, so that the message can still be printed.
  if (h != nullptr) return h->root.root.string;
  Elf_Internal_Shdr *symtab_hdr = &elf_tdata(ajorb)->symtab_hdr;
  Elf_Internal_Sym sym{};
  if (jorb_elf_get_elf_syms(ajorb, symtab_hdr, 1, r_symndx, &sym, nullptr, nullptr) == nullptr) return "?";
  if (ELF_ST_TYPE(sym.st_info) != STT_SECTION) {
    const char *name = jorb_elf_string_from_elf_section(ajorb, symtab_hdr->sh_link, sym.st_name);
    if (name != nullptr && *name != '\0') return name;
  }
  asection *sec = jorb_section_from_elf_index(ajorb, sym.st_shndx);
  return sec != nullptr ? sec->name : "?";
}

// A shared object is made only of code that runs wherever it is loaded.
bool refuse_position_dependent(jorb *ajorb, asection *sec, const Elf_Internal_Rela *rel,
                               const Elf_Internal_Rela *first, unsigned int r_type, unsigned long r_symndx,
                               const elf_link_hash_entry *h) {
  // To be asked only for a shared output and a section with SEC_ALLOC, as check_relocs does: in
  // sections that are not loaded, such as debugging data, these relocations do no harm. As with
  // refuse_unsupported_type, true means that the error is already set.
  if (!position_dependent(ajorb, rel, first, r_type, h)) return false;
  const reloc_howto_type *howto = (*get_elf_backend_data(ajorb)->elf_backend_mips_rtype_to_howto)(r_type, false);
  (*_jorb_error_handler)(
      JORB_TEXT("%s: %s+0x%lx: %s against `%s' cannot be used in a shared object; recompile with -fPIC"),
      jorb_archive_filename(ajorb), sec->name, static_cast<unsigned long>(rel->r_offset),
      howto != nullptr ? howto->name : "?", symbol_name(ajorb, r_symndx, h).c_str());
  jorb_set_error(jorb_error_bad_value);
  return true;
}

}  // namespace

// Existing sections are looked up by name before one is made, so those already present are kept.
// False is returned at the first step that fails. The steps depend on each other: the GOT comes
// before the dynamic relocation section, which is looked up in dynobj, and .rld_map before the
// symbol defined in it.
jorb_boolean _jorb_mips_elf_create_dynamic_sections(jorb *ajorb, jorb_link_info *info) {
  const irix_compat_t compat = mips_irix_compat(ajorb);
  asection *s = jorb_get_section_by_name(ajorb, ".dynamic");
  // .dynamic was made by general ELF code; its flags are replaced here so that the loader's view
  // of it is read-only.
  if (s != nullptr && !jorb_set_section_flags(ajorb, s, DYN_RO)) return false;
  if (!mips_elf_create_got_section(ajorb, info, false)) return false;
  if (mips_elf_rel_dyn_section(elf_hash_table(info)->dynobj, true) == nullptr) return false;
  if (compat == ict_irix6 && mips_elf_create_msym_section(ajorb) == nullptr) return false;
  if (jorb_get_section_by_name(ajorb, mips_stub_section_name(ajorb)) == nullptr) {
    s = jorb_make_section(ajorb, mips_stub_section_name(ajorb));
    if (s == nullptr || !jorb_set_section_flags(ajorb, s, DYN_RO | SEC_CODE)) return false;
    s->alignment_power = stub_align(ajorb);
  }
  if ((compat == ict_irix5 || compat == ict_none) && !info->shared &&
      jorb_get_section_by_name(ajorb, ".rld_map") == nullptr) {
    s = jorb_make_section(ajorb, ".rld_map");
    // This section must be writable, because the loader stores a pointer in it at run time.
    if (s == nullptr || !jorb_set_section_flags(ajorb, s, DYN_RO & ~SEC_READONLY)) return false;
    s->alignment_power = stub_align(ajorb);
  }
  if (compat == ict_irix5) {
    // The symbols start out undefined and dynamic. _jorb_mips_elf_finish_dynamic_symbol gives them
    // their section index and value when the dynamic symbol table is written.
    for (const char *name : {"_procedure_table", "_procedure_string_table", "_procedure_table_size"})
      if (define_dynamic(ajorb, info, name, &jorb_und_section, STT_SECTION) == nullptr) return false;
    if (!mips_elf_create_compact_rel_section(ajorb, info)) return false;
    // The power 4 aligns these sections to 16 bytes. One that does not exist is passed over.
    for (const char *name : {".hash", ".dynsym", ".dynstr", ".reginfo", ".dynamic"}) {
      asection *x = jorb_get_section_by_name(ajorb, name);
      if (x != nullptr) x->alignment_power = 4;
    }
  }
  // What follows serves the main program only: the symbol that tells start-up code it was linked
  // dynamically, and the word through which a debugger finds the loader's data.
  if (info->shared) return true;
  const char *dl = compat != ict_none ? "_DYNAMIC_LINK" : "_DYNAMIC_LINKING";
  if (define_dynamic(ajorb, info, dl, &jorb_abs_section, STT_SECTION) == nullptr) return false;
  // When rld_map_from_obj_head is set, the address comes from the program's own __rld_obj_head
  // symbol instead, which _jorb_mips_elf_finish_dynamic_symbol picks up, and no map symbol is
  // defined.
  if (!mips_elf_hash_table(info)->rld_map_from_obj_head) {
    s = jorb_get_section_by_name(ajorb, ".rld_map");
    JORB_ASSERT(s != nullptr);
    if (s != nullptr &&
        define_dynamic(ajorb, info, compat != ict_none ? "__rld_map" : "__RLD_MAP", s, STT_OBJECT) == nullptr)
      return false;
  }
  return true;
}

// Works in two stages. A MIPS16 stub section is first tied to its symbol, or dropped; then each
// relocation is checked, reserves what it needs and marks its symbol. Most results are only counts
// and flags on the hash entries, because whether a symbol ends up in a shared object is not known
// until all inputs are read. The adjusting and sizing hooks below turn them into space. False
// means that an error has been set.
jorb_boolean _jorb_mips_elf_check_relocs(jorb *ajorb, jorb_link_info *info, asection *sec,
                                         const Elf_Internal_Rela *relocs) {
  if (info->relocateable) return true;
  mips_link_hash_table *htab = mips_elf_hash_table(info);
  elf_obj_tdata *tdata = elf_tdata(ajorb);
  const Elf_Internal_Shdr *symtab_hdr = &tdata->symtab_hdr;
  // sym_hashes holds entries for globals only, and sh_info is the index of the first global: with
  // sh_info 10, symbol 13 is sym_hashes[3]. In a mixed table globals may stand anywhere, so there
  // the array is indexed by the symbol number itself.
  const unsigned long extsymoff = tdata->bad_symtab ? 0 : symtab_hdr->sh_info;
  // An entry size of 0 gives no symbols, so that every relocation fails the range check below
  // instead of the division failing here.
  const jorb_size_type nsyms = symtab_hdr->sh_entsize != 0 ? symtab_hdr->sh_size / symtab_hdr->sh_entsize : 0;
  elf_link_hash_entry **sym_hashes = tdata->sym_hashes;
  const elf_backend_data *bed = get_elf_backend_data(ajorb);
  // One relocation in the file may be read as several internal ones, as in 64-bit MIPS objects,
  // whose records hold three types. The loops run over the internal ones.
  const jorb_size_type count = static_cast<jorb_size_type>(sec->reloc_count) * bed->s->int_rels_per_ext_rel;
  const Elf_Internal_Rela *rel_end = relocs + count;
  const char *name = sec->name;

  // Gives null for a local, for an index out of range and for an empty slot, so callers can ask
  // before they have checked the index. Indirect entries are followed, so that marks land on the
  // entry the name finally stands for.
  auto hash_of = [&](unsigned long r_symndx) -> elf_link_hash_entry * {
    if (r_symndx < extsymoff || sym_hashes == nullptr || r_symndx >= nsyms) return nullptr;
    elf_link_hash_entry *h = sym_hashes[r_symndx - extsymoff];
    while (h != nullptr && h->root.type == jorb_link_hash_indirect) h = elf_entry(h->root.u.i.link);
    return h;
  };

  // MIPS16 stub sections, named for the symbol of their first relocation.
  if (starts(name, FN_STUB) && count > 0) {
    const unsigned long r_symndx = mips_r_sym(ajorb, relocs->r_info);
    if (r_symndx >= nsyms) {
      malformed(ajorb, sec);
      return false;
    }
    if (r_symndx < extsymoff || sym_hashes == nullptr || sym_hashes[r_symndx - extsymoff] == nullptr) {
      // A stub of a local function is needed only when a 32-bit call reaches it.
      bool found = false;
      for (asection *o = ajorb->sections; o != nullptr && !found; o = o->next) {
        // References from the stub itself and from other stub sections do not count; they would
        // make each stub justify itself.
        if (o == sec || (o->flags & SEC_RELOC) == 0 || o->reloc_count == 0 || mips_elf_stub_section_p(ajorb, o))
          continue;
        Elf_Internal_Rela *sec_relocs = _jorb_elf32_link_read_relocs(ajorb, o, nullptr, nullptr, info->keep_memory);
        if (sec_relocs == nullptr) return false;
        // Only the first internal relocation of each group is looked at, since it carries the
        // symbol of the file's record. A MIPS16 jump reaches the MIPS16 function directly, so any
        // other type is what makes the stub necessary.
        for (unsigned int i = 0; i < o->reloc_count; i++)
          if (mips_r_sym(ajorb, sec_relocs[i * bed->s->int_rels_per_ext_rel].r_info) == r_symndx &&
              mips_r_type(sec_relocs[i * bed->s->int_rels_per_ext_rel].r_info) != R_MIPS16_26) {
            found = true;
            break;
          }
        // The reader may have kept the array in the section's data for later use; it is freed here
        // only when it has not, or the cached pointer would dangle.
        if (elf_section_data(o)->relocs != sec_relocs) std::free(sec_relocs);
      }
      if (!found) {
        // An excluded section contributes nothing to the output, so its relocations are not
        // scanned: they would reserve GOT entries for code that is gone.
        sec->flags |= SEC_EXCLUDE;
        return true;
      }
      if (tdata->local_stubs == nullptr) {
        // The array is indexed by symbol number. Locals normally end at sh_info, but in a mixed
        // table they can have any number, so it then covers the whole table. It is zeroed, and a
        // null slot means no stub.
        const jorb_size_type n = tdata->bad_symtab ? nsyms : symtab_hdr->sh_info;
        tdata->local_stubs = static_cast<asection **>(jorb_zalloc(ajorb, n * sizeof(asection *)));
        if (tdata->local_stubs == nullptr) return false;
      }
      tdata->local_stubs[r_symndx] = sec;
      return true;
    }
    // The slot was found to be filled just above, so hash_of has an entry to start from. The stub
    // is recorded for now, and the scan goes on to the relocations of the stub itself.
    mips_link_hash_entry *h = mips_entry(hash_of(r_symndx));
    h->fn_stub = sec;
    // Tells _jorb_mips_elf_always_size_sections that it has to walk the hash table over the stubs;
    // links without any are spared the walk.
    htab->saw_mips16_stubs = true;
  } else if ((starts(name, CALL_STUB) || starts(name, CALL_FP_STUB)) && count > 0) {
    const unsigned long r_symndx = mips_r_sym(ajorb, relocs->r_info);
    elf_link_hash_entry *eh = hash_of(r_symndx);
    if (r_symndx >= nsyms) {
      malformed(ajorb, sec);
      return false;
    }
    // A call stub serves calls from MIPS16 code to a global function. With a local target it is
    // not wanted and the section is left out.
    if (eh == nullptr) {
      sec->flags |= SEC_EXCLUDE;
      return true;
    }
    mips_link_hash_entry *h = mips_entry(eh);
    // Each symbol has one slot for each kind of call stub, chosen by the section's name prefix.
    asection **loc = starts(name, CALL_FP_STUB) ? &h->call_fp_stub : &h->call_stub;
    // Several inputs may bring a stub for the same function. The first one fills the slot and
    // later ones are dropped, as is one for a function already known to be MIPS16 code, which
    // MIPS16 callers reach directly.
    if (*loc != nullptr || h->root.other == STO_MIPS16) {
      sec->flags |= SEC_EXCLUDE;
      return true;
    }
    *loc = sec;
    htab->saw_mips16_stubs = true;
  }

  jorb *dynobj = elf_hash_table(info)->dynobj;
  asection *sgot = nullptr;
  mips_got_info *g = nullptr;
  // An earlier input may have made the GOT already. Then it is reused and g is valid from the
  // start; otherwise both stay null until a relocation of this section asks for them.
  if (dynobj != nullptr && (sgot = mips_elf_got_section(dynobj, true)) != nullptr) {
    g = mips_elf_got_info(dynobj, nullptr);
    JORB_ASSERT(g != nullptr);
  }
  asection *sreloc = nullptr;
  // Set once the GOT of dynobj is made for R_MIPS_32 and sgot and g are its:
  // every later such relocation of the pass would find the same.
  bool got_ready = false;
  const bool irix = mips_irix_compat(ajorb) != ict_none;
  const bool stub_section = mips_elf_stub_section_p(ajorb, sec);

  // The symbol index lies in the upper part of r_info: above 32 bits in ELF64, above 8 bits in
  // ELF32. For example, r_info 0x0502 in a 32-bit object is symbol 5 with type 2.
  const unsigned int sym_shift = mips_elf64_p(ajorb) ? 32 : 8;
  // Runs of relocations against symbols each its own (data words, procedure
  // descriptors) miss the cache at every one: their entries are asked for
  // far enough ahead for several to be on their way at once.
  constexpr std::ptrdiff_t slot_ahead = 32, entry_ahead = 16;
  // A big section of a program whose relocations only mark their symbols
  // and count data words (the usual code and data) is checked on several
  // threads: each mark is the same whoever makes it, and the counts add up.
  // One that holds anything else, or anything to report, is checked here
  // one relocation after another.
  if (!info->shared && !stub_section && sym_hashes != nullptr && count >= elf_link_threaded_check_min &&
      elf_link_step_threads() > 1) {
    const unsigned int threads = elf_link_step_threads();
    const bool alloc = (sec->flags & SEC_ALLOC) != 0, readonly = (sec->flags & SEC_READONLY) != 0;
    // First, whether the section is such (a quick look at each type, and
    // at the symbols of data words until one is a global).
    bool plain = true, data_word_global = false;
    jorb_size_type compact = 0;
    // This look changes nothing shared: the count goes into a local and no entry is marked. If one
    // relocation turns out not to fit, the loop stops and the ordinary pass below starts afresh,
    // with nothing counted twice and with the usual error messages in their usual order.
    for (const Elf_Internal_Rela *rel = relocs; rel < rel_end && plain; rel++) {
      const unsigned long r_symndx = static_cast<unsigned long>(static_cast<std::uint64_t>(rel->r_info) >> sym_shift);
      const unsigned int r_type = mips_r_type(rel->r_info);
      plain = r_symndx < nsyms && supported_type(r_type) && (marks_only(r_type) || data_word(r_type));
      if (irix && counts_compact(r_type)) compact += 12;
      if (alloc && data_word(r_type) && !data_word_global && hash_of(r_symndx) != nullptr) data_word_global = true;
    }
    // Part k runs from bound(k) up to bound(k + 1), so parts neither overlap nor leave gaps. With
    // 10 relocations and 4 threads the bounds are 0, 2, 5, 7 and 10. The product is taken in 64
    // bits, so a large count cannot overflow it.
    auto bound = [&](unsigned int k) { return static_cast<jorb_size_type>(static_cast<std::uint64_t>(count) * k / threads); };
    // Relaxed order is enough, because a flag only goes from false to true and no other data is
    // published through it.
    auto mark = [](jorb_boolean &flag) {
      std::atomic_ref<jorb_boolean> f(flag);
      if (!f.load(std::memory_order_relaxed)) f.store(true, std::memory_order_relaxed);
    };
    if (plain) {
      // What the first data word against a global makes.
      if (data_word_global) {
        // Creating sections changes shared structures, so it is done before the parts start. The
        // threads then touch nothing but hash entries.
        if (dynobj == nullptr) elf_hash_table(info)->dynobj = dynobj = ajorb;
        if (mips_elf_rel_dyn_section(dynobj, true) == nullptr) return false;
        if (!mips_elf_create_got_section(dynobj, info, true)) return false;
      }
      elf_link_run_parts(threads, [&](unsigned int k) {
        const jorb_size_type to = bound(k + 1);
        for (jorb_size_type i = bound(k); i < to; i++) {
          // The slot is asked for twice as far ahead as the entry, since the entry's address is
          // read from the slot. The test against the end of the part keeps the look-ahead inside
          // the array.
          if (to - i > slot_ahead) elf_prefetch_reloc_slot(sym_hashes, extsymoff, nsyms, relocs + i + slot_ahead, sym_shift);
          if (to - i > entry_ahead)
            elf_prefetch_reloc_entry(sym_hashes, extsymoff, nsyms, relocs + i + entry_ahead, sym_shift,
                                     mips_link_entry_hot_bytes);
          elf_link_hash_entry *h = hash_of(static_cast<unsigned long>(static_cast<std::uint64_t>(relocs[i].r_info) >> sym_shift));
          if (h == nullptr) continue;
          mips_link_hash_entry *hm = mips_entry(h);
          if (alloc && data_word(mips_r_type(relocs[i].r_info))) {
            // This is a sum, so unlike the flags it needs an atomic addition; a plain increment on
            // two threads could lose a count and leave too little room for dynamic relocations.
            std::atomic_ref<unsigned long>(hm->possibly_dynamic_relocs).fetch_add(1, std::memory_order_relaxed);
            if (readonly) mark(hm->readonly_reloc);
            // The field keeps the first input whose data refers to the symbol. All parts belong to
            // the same input, so it does not matter which thread wins the exchange, and a value
            // left by an earlier section stays.
            std::atomic_ref<jorb *> first(hm->dyn_reloc_input);
            if (jorb *none = nullptr; first.load(std::memory_order_relaxed) == nullptr)
              first.compare_exchange_strong(none, ajorb, std::memory_order_relaxed);
          }
          // Most relocations name a few symbols: a mark already made is only
          // read, so the threads do not take the entry from one another.
          mark(hm->no_fn_stub);
          // Both marks are made without looking at the type. The types that would skip one of
          // them, the CALL types and R_MIPS16_26, made the section unfit for this path, and stub
          // sections are kept out by the condition above.
          mark(hm->need_fn_stub);
        }
      });
      // Added once, after the parts are done, so the shared total needs no atomic access.
      htab->compact_rel_bytes += compact;
      elf_link_checks_threaded++;
      return true;
    }
  }

  // The plain pass handles any section. The order inside matters: the index and the type are
  // checked first, then the GOT is made if needed, then entries are recorded, and the symbol is
  // marked last.
  for (const Elf_Internal_Rela *rel = relocs; rel < rel_end; rel++) {
    if (rel_end - rel > slot_ahead) elf_prefetch_reloc_slot(sym_hashes, extsymoff, nsyms, rel + slot_ahead, sym_shift);
    if (rel_end - rel > entry_ahead)
      elf_prefetch_reloc_entry(sym_hashes, extsymoff, nsyms, rel + entry_ahead, sym_shift, mips_link_entry_hot_bytes);
    const unsigned long r_symndx = static_cast<unsigned long>(static_cast<std::uint64_t>(rel->r_info) >> sym_shift);
    const unsigned int r_type = mips_r_type(rel->r_info);
    // Checked before anything uses the index; hash_of would quietly take such a symbol for a
    // local.
    if (r_symndx >= nsyms) {
      malformed(ajorb, sec);
      return false;
    }
    if (refuse_unsupported_type(ajorb, sec, rel, r_type)) return false;
    // With a mixed symbol table (IRIX objects) locals have no entry.
    elf_link_hash_entry *h = hash_of(r_symndx);
    // Only loaded sections have to run at any address; the same relocation in debugging data is
    // harmless and passes.
    if (info->shared && (sec->flags & SEC_ALLOC) != 0 &&
        refuse_position_dependent(ajorb, sec, rel, relocs, r_type, r_symndx, h))
      return false;

    if (dynobj == nullptr || sgot == nullptr) {
      // The first input that needs dynamic structures becomes dynobj, the holder of all
      // linker-made sections. A GOT relocation then makes the GOT at once, since the cases below
      // use g without testing it.
      if (is_got_reloc(r_type)) {
        if (dynobj == nullptr) elf_hash_table(info)->dynobj = dynobj = ajorb;
        if (!mips_elf_create_got_section(dynobj, info, false)) return false;
        sgot = mips_elf_got_section(dynobj, true);
        g = mips_elf_got_info(dynobj, nullptr);
      } else if ((r_type == R_MIPS_32 || r_type == R_MIPS_REL32 || r_type == R_MIPS_64) &&
                 dynobj == nullptr && (info->shared || h != nullptr) && (sec->flags & SEC_ALLOC) != 0) {
        // A data word needs a holder for the dynamic relocation section but not yet a GOT. Only
        // dynobj is chosen here; a word against a global makes the GOT further down.
        elf_hash_table(info)->dynobj = dynobj = ajorb;
      }
    }

    // A local's own GOT entry is recorded with its addend, because different addends need
    // different entries. For a high and low pair the low part alone does the recording, so the
    // pair is entered once.
    if (h == nullptr && (r_type == R_MIPS_GOT_DISP || r_type == R_MIPS_GOT_LO16 || r_type == R_MIPS_CALL_LO16)) {
      if (!mips_elf_record_local_got_symbol(ajorb, static_cast<long>(r_symndx), static_cast<jorb_vma>(rel->r_addend), g))
        return false;
    }

    switch (r_type) {
      case R_MIPS_CALL16:
        // CALL16 names a function's own entry in the global part of the GOT, which a local does
        // not have. The high and low CALL forms are allowed against locals, whose entry was
        // recorded just above.
        if (h == nullptr) {
          (*_jorb_error_handler)(JORB_TEXT("%s: CALL16 reloc at 0x%lx not against global symbol"),
                                 jorb_archive_filename(ajorb), static_cast<unsigned long>(rel->r_offset & 0xffffffffu));
          jorb_set_error(jorb_error_bad_value);
          return false;
        }
        [[fallthrough]];
      case R_MIPS_CALL_HI16:
      case R_MIPS_CALL_LO16:
        if (h != nullptr) {
          if (!mips_elf_record_global_got_symbol(h, ajorb, info, g)) return false;
          // These marks make the symbol a candidate for a lazy-binding stub.
          // _jorb_mips_elf_adjust_dynamic_symbol gives it one unless some other reference sets
          // no_fn_stub.
          h->elf_link_hash_flags |= ELF_LINK_HASH_NEEDS_PLT;
          h->type = STT_FUNC;
        }
        break;
      case R_MIPS_GOT_PAGE:
        if (h != nullptr) {
          // If the symbol is defined in this link, cannot be overridden at run time and has no
          // dynamic index, a local page entry is enough, so no global entry is recorded. In other
          // cases the loader has to supply the address and the relocation is treated as an
          // ordinary GOT reference.
          elf_link_hash_entry *hh = elf_follow(h);
          if ((hh->root.type == jorb_link_hash_defined || hh->root.type == jorb_link_hash_defweak) &&
              hh->root.u.def.section != nullptr &&
              (!(info->shared && !info->symbolic) || (hh->elf_link_hash_flags & ELF_LINK_FORCED_LOCAL) != 0) &&
              hh->dynindx == -1)
            break;
        }
        [[fallthrough]];
      case R_MIPS_GOT16:
      case R_MIPS_GOT_HI16:
      case R_MIPS_GOT_LO16:
      case R_MIPS_GOT_DISP:
        if (h != nullptr && !mips_elf_record_global_got_symbol(h, ajorb, info, g)) return false;
        break;
      case R_MIPS_32:
      case R_MIPS_REL32:
      case R_MIPS_64:
        // A word against a local in a program is final at link time and needs nothing. In a shared
        // object even a local's address moves with the load address, so it needs a dynamic
        // relocation too.
        if ((info->shared || h != nullptr) && (sec->flags & SEC_ALLOC) != 0) {
          if (sreloc == nullptr) {
            sreloc = mips_elf_rel_dyn_section(dynobj, true);
            if (sreloc == nullptr) return false;
          }
          if (info->shared) {
            // In a shared object each word gets its room here and now. In a program the words are
            // only counted on the symbol, and _jorb_mips_elf_adjust_dynamic_symbol reserves room
            // if the symbol needs it.
            mips_elf_allocate_dynamic_relocations(dynobj, 1);
            // The loader will have to write into a section that is mapped read-only, and
            // DT_TEXTREL must tell it so.
            if ((sec->flags & (SEC_ALLOC | SEC_LOAD | SEC_READONLY)) == (SEC_ALLOC | SEC_LOAD | SEC_READONLY))
              info->flags |= DF_TEXTREL;
          } else if (h != nullptr) {
            mips_link_hash_entry *hmips = mips_entry(h);
            ++hmips->possibly_dynamic_relocs;
            // Remembered on the symbol, since DF_TEXTREL may be set only once it is clear that the
            // relocations are really kept.
            if ((sec->flags & SEC_READONLY) != 0) hmips->readonly_reloc = true;
          }
          if (h != nullptr) {
            if (dynobj == nullptr) elf_hash_table(info)->dynobj = dynobj = ajorb;
            if (!got_ready) {
              if (!mips_elf_create_got_section(dynobj, info, true)) return false;
              sgot = mips_elf_got_section(dynobj, true);
              g = mips_elf_got_info(dynobj, nullptr);
              got_ready = true;
            }
            // In a program only a symbol a shared object defines gets a
            // dynamic relocation, which is known once every input is read
            // (record_dynamic_reloc_symbols).
            if (!info->shared) {
              mips_link_hash_entry *hmips = mips_entry(h);
              if (hmips->dyn_reloc_input == nullptr) hmips->dyn_reloc_input = ajorb;
            } else if (!mips_elf_record_global_got_symbol(h, ajorb, info, g, false)) {
              return false;
            }
          }
        }
        if (irix) htab->compact_rel_bytes += 12;
        break;
      case R_MIPS_26:
      case R_MIPS_GPREL16:
      case R_MIPS_LITERAL:
      case R_MIPS_GPREL32:
        if (irix) htab->compact_rel_bytes += 12;
        break;
      case R_MIPS_GNU_VTINHERIT:
        // The vtable relocations change no bytes. They tell garbage collection which table derives
        // from which and which of its slots are used.
        if (!_jorb_elf32_gc_record_vtinherit(ajorb, sec, h, rel->r_offset)) return false;
        break;
      case R_MIPS_GNU_VTENTRY:
        if (!_jorb_elf32_gc_record_vtentry(ajorb, sec, h, static_cast<jorb_vma>(rel->r_addend))) return false;
        break;
      default:
        break;
    }

    // Anything but a call through the GOT may use the function's address as a value, which must be
    // the same everywhere. A lazy stub would give this output an address of its own, so the mark
    // rules one out.
    if (h != nullptr && r_type != R_MIPS_CALL16 && r_type != R_MIPS_CALL_HI16 && r_type != R_MIPS_CALL_LO16)
      mips_entry(h)->no_fn_stub = true;
    // Code that is not MIPS16 refers to the symbol, so a MIPS16 function has to keep its fn_stub.
    // The stub's own references are left out, or every stub would appear to be needed.
    if (h != nullptr && r_type != R_MIPS16_26 && !stub_section) mips_entry(h)->need_fn_stub = true;
  }
  return true;
}

// Run for a symbol after all inputs are scanned, when the counts and marks from check_relocs are
// complete. It reserves the symbol's dynamic relocations and then picks one of three ends: a lazy
// stub, a plain undefined function, or the handling of a weak alias.
jorb_boolean _jorb_mips_elf_adjust_dynamic_symbol(jorb_link_info *info, elf_link_hash_entry *h) {
  jorb *dynobj = elf_hash_table(info)->dynobj;
  JORB_ASSERT(dynobj != nullptr && elf_adjustable_dynamic_symbol(h));
  mips_link_hash_entry *hmips = mips_entry(h);
  // The counted words need dynamic relocations only if no regular object defines the symbol or its
  // definition is weak. Otherwise the link fills them in and the count is dropped.
  if (!info->relocateable && hmips->possibly_dynamic_relocs != 0 &&
      (h->root.type == jorb_link_hash_defweak || (h->elf_link_hash_flags & ELF_LINK_HASH_DEF_REGULAR) == 0)) {
    mips_elf_allocate_dynamic_relocations(dynobj, static_cast<unsigned int>(hmips->possibly_dynamic_relocs));
    if (hmips->readonly_reloc) info->flags |= DF_TEXTREL;
  }
  if (!hmips->no_fn_stub && (h->elf_link_hash_flags & ELF_LINK_HASH_NEEDS_PLT) != 0) {
    if (!elf_hash_table(info)->dynamic_sections_created) return true;
    if ((h->elf_link_hash_flags & ELF_LINK_HASH_DEF_REGULAR) == 0) {
      asection *s = jorb_get_section_by_name(dynobj, mips_stub_section_name(dynobj));
      JORB_ASSERT(s != nullptr);
      if (s == nullptr) return true;
      // The symbol is moved to its stub, so this output uses the stub as the function's address.
      // Each stub takes 16 bytes: the first gets offset 0, the second 16, and the section is then
      // 32 bytes long. plt.offset keeps the place for _jorb_mips_elf_finish_dynamic_symbol, which
      // writes the code.
      h->root.u.def.section = s;
      h->root.u.def.value = s->_raw_size;
      h->plt.offset = s->_raw_size;
      s->_raw_size += 16;
      return true;
    }
  } else if (h->type == STT_FUNC && (h->elf_link_hash_flags & ELF_LINK_HASH_NEEDS_PLT) == 0) {
    // The function is not called through the GOT and gets no stub, so there is no address in this
    // output to give. A value of 0 leaves it to the loader.
    h->root.u.def.value = 0;
    return true;
  }
  // Reached by data symbols, and also by functions that had a stub ruled out or that a regular
  // object defines.
  elf_adjust_weak_alias(h);
  return true;
}

namespace {

// Carries the arguments of record_dynamic_reloc_symbol through the hash walk's void pointer. The
// failure is passed back in failed, since stopping the walk does not by itself tell the caller why
// it stopped.
struct dyn_reloc_walk {
  jorb_link_info *info;
  mips_got_info *g;
  bool failed;
};

// A symbol of a program that data words refer to gets its global GOT
// entry (the one a dynamic relocation against it needs) only when a shared
// object, and no regular object, defines it: a program's own symbols need
// no dynamic relocation, and would only fill the dynamic tables.
jorb_boolean record_dynamic_reloc_symbol(elf_link_hash_entry *eh, void *data) {
  auto *w = static_cast<dyn_reloc_walk *>(data);
  mips_link_hash_entry *h = mips_entry(eh);
  if (h->dyn_reloc_input == nullptr || (eh->elf_link_hash_flags & ELF_LINK_HASH_DEF_DYNAMIC) == 0 ||
      (eh->elf_link_hash_flags & ELF_LINK_HASH_DEF_REGULAR) != 0)
    return true;
  if (!mips_elf_record_global_got_symbol(eh, h->dyn_reloc_input, w->info, w->g, false)) {
    w->failed = true;
    return false;
  }
  return true;
}

}  // namespace

// Fixes the size of the GOT, which needs the final set of global entries. Hence the order: late
// entries for programs are recorded first, then the dynamic symbols are numbered and sorted, and
// only then are entries counted. Having no dynobj or no GOT is a normal, successful end.
jorb_boolean _jorb_mips_elf_always_size_sections(jorb *output, jorb_link_info *info) {
  asection *ri = jorb_get_section_by_name(output, ".reginfo");
  if (ri != nullptr) jorb_set_section_size(output, ri, 24);
  if (!info->relocateable && mips_elf_hash_table(info)->saw_mips16_stubs)
    elf_link_hash_traverse(elf_hash_table(info),
                           [](elf_link_hash_entry *h, void *d) {
                             return mips_elf_check_mips16_stubs(mips_entry(h), d);
                           },
                           nullptr);
  jorb *dynobj = elf_hash_table(info)->dynobj;
  if (dynobj == nullptr) return true;
  asection *s = mips_elf_got_section(dynobj, false);
  if (s == nullptr) return true;
  mips_got_info *g = mips_elf_got_info(dynobj, nullptr);
  if (g == nullptr) return false;
  if (!info->shared && !info->relocateable) {
    // Check_relocs put off these entries for programs. They must be in before the sort below,
    // which places symbols according to whether they have a GOT entry.
    dyn_reloc_walk w{info, g, false};
    elf_link_hash_traverse(elf_hash_table(info), record_dynamic_reloc_symbol, &w);
    if (w.failed) return false;
  }

  // An upper estimate of the loaded image, with every input section rounded up to 16 bytes to
  // allow for alignment: a size of 0x123 counts as 0x130. It is taken before layout, when real
  // addresses are not known yet.
  jorb_size_type loadable_size = 0;
  for (jorb *sub = info->input_jorbs; sub != nullptr; sub = sub->link_next)
    for (asection *subsection = sub->sections; subsection != nullptr; subsection = subsection->next)
      if ((subsection->flags & SEC_ALLOC) != 0) loadable_size += (subsection->_raw_size + 0xf) & ~jorb_size_type{0xf};

  // Garbage collection, which runs only without dynamic sections, counts
  // from 0 and leaves out the symbols of dropped sections, yet they keep
  // their GOT entries: count every one again above the null symbol.  No
  // dynamic symbol table is written, so the numbers are the GOT's alone.
  if (!elf_hash_table(info)->dynamic_sections_created && _jorb_elf_link_renumber_dynsyms(output, info) == 0)
    elf_hash_table(info)->dynsymcount = 1;
  // The MIPS ABI matches the global GOT entries one for one with the last dynamic symbols. The
  // sort moves symbols that have an entry to the end of the table and leaves global_gotsym at the
  // first of them.
  if (!mips_elf_sort_hash_table(info, 1)) return false;
  unsigned int i = 0;
  // All symbols from global_gotsym to the end have an entry. With 50 dynamic symbols and
  // global_gotsym at 42, i is 8. With no such symbol it stays 0.
  if (g->global_gotsym != nullptr)
    i = static_cast<unsigned int>(elf_hash_table(info)->dynsymcount - static_cast<jorb_size_type>(g->global_gotsym->root.dynindx));
  // The stubs are loaded as well but are not among the input sections: 16 bytes for each global
  // entry and 16 for the dummy stub at the end.
  loadable_size += 16 * static_cast<jorb_size_type>(i + 1);
  // One page entry serves 64 KiB of address space, so the estimate is divided by 0x10000. An image
  // of 0x35000 bytes gives 3, plus 5, so 8 entries.
  const jorb_size_type local_gotno = (loadable_size >> 16) + 5;
  const unsigned int entry = mips_got_entry_size(output);
  // Added to what check_relocs has already counted for locals with entries of their own, so the
  // field must not be overwritten here.
  g->local_gotno += static_cast<unsigned int>(local_gotno);
  s->_raw_size += static_cast<jorb_size_type>(g->local_gotno) * entry;
  g->global_gotno = i;
  s->_raw_size += static_cast<jorb_size_type>(i) * entry;
  // Entries are reached by a signed 16-bit offset from gp, which limits the size of one GOT.
  // Beyond the limit the entries are divided among several, linked through next, and the later
  // functions test that link.
  if (s->_raw_size > MIPS_ELF_GOT_MAX_SIZE && !mips_elf_multi_got(output, info, g, s, local_gotno)) return false;
  return true;
}

// Gives the linker-created sections their final sizes and zeroed contents, then enters the tags of
// .dynamic. Sizes must be complete here, because layout follows; the finishing functions only fill
// in bytes.
jorb_boolean _jorb_mips_elf_size_dynamic_sections(jorb *output, jorb_link_info *info) {
  jorb *dynobj = elf_hash_table(info)->dynobj;
  JORB_ASSERT(dynobj != nullptr);
  if (dynobj == nullptr) return true;
  const irix_compat_t compat = mips_irix_compat(output);
  mips_link_hash_table *htab = mips_elf_hash_table(info);

  if (elf_hash_table(info)->dynamic_sections_created && !info->shared) {
    asection *s = jorb_get_section_by_name(dynobj, ".interp");
    JORB_ASSERT(s != nullptr);
    if (s != nullptr) {
      const char *interp = (elf_elfheader(output)->e_flags & EF_MIPS_ABI2) != 0 ? "/usr/lib32/libc.so.1"
                           : mips_elf64_p(output)                                ? "/usr/lib64/libc.so.1"
                                                                                 : "/usr/lib/libc.so.1";
      s->_raw_size = std::strlen(interp) + 1;
      // The contents point at a string constant and not at allocated memory, so they must be
      // neither written nor freed. The size includes the terminating null.
      s->contents = reinterpret_cast<jorb_byte *>(const_cast<char *>(interp));
    }
  }

  bool reltext = false;
  for (asection *s = dynobj->sections; s != nullptr; s = s->next) {
    if ((s->flags & SEC_LINKER_CREATED) == 0) continue;
    const char *name = s->name;
    bool strip = false;
    if (starts(name, ".rel")) {
      if (s->_raw_size == 0) {
        // An empty relocation section is dropped if it would become an output section of its own.
        // If a script merged it into another one, it is left there, since it adds nothing.
        if (s->output_section != nullptr && std::strcmp(s->output_section->name, name) == 0) strip = true;
      } else {
        const char *outname = s->output_section != nullptr ? s->output_section->name : name;
        // The name of the section being relocated follows the four characters of the prefix:
        // .rel.text gives .text. A name of four characters or fewer has none. For .rel.dyn, which
        // covers many sections, text relocations are assumed.
        asection *target = std::strlen(outname) > 4 ? jorb_get_section_by_name(output, outname + 4) : nullptr;
        if ((target != nullptr && (target->flags & (SEC_ALLOC | SEC_READONLY)) == (SEC_ALLOC | SEC_READONLY)) ||
            std::strcmp(outname, ".rel.dyn") == 0)
          reltext = true;
        // The count starts again from 0, except for .rel.dyn, whose count
        // _jorb_mips_elf_finish_dynamic_sections relies on when sorting.
        if (std::strcmp(name, ".rel.dyn") != 0) s->reloc_count = 0;
        // The general sort of combined relocations is turned off, as .rel.dyn has a MIPS order of
        // its own, applied once all its records are written.
        info->combreloc = 0;
      }
    } else if (starts(name, ".got")) {
      mips_got_info *gg = mips_elf_got_info(dynobj, nullptr);
      // With a single GOT there is no next and nothing to do: its size is already set, and only
      // its contents are allocated below.
      if (gg != nullptr && gg->next != nullptr) {
        mips_elf_resolve_final_got_entries(gg);
        unsigned int needed_relocs = 0;
        for (mips_got_info *g = gg->next; g != nullptr && g->next != gg; g = g->next) {
          unsigned int save_assign = g->assigned_gotno;
          mips_elf_resolve_final_got_entries(g);
          mips_elf_set_global_got_offset_arg set{g, static_cast<int>(mips_got_entry_size(output)), 0, info};
          // assigned_gotno serves for a moment as the cursor that hands out offsets to global
          // entries, starting after the local ones. The saved value is put back afterwards, since
          // it tells how far local entries have been assigned.
          g->assigned_gotno = g->local_gotno;
          htab_traverse(g->got_entries, mips_elf_set_global_got_offset, &set);
          needed_relocs += set.needed_relocs;
          JORB_ASSERT(g->assigned_gotno - g->local_gotno <= g->global_gotno);
          g->assigned_gotno = save_assign;
          if (info->shared) {
            needed_relocs += g->local_gotno - g->assigned_gotno;
            JORB_ASSERT(g->assigned_gotno == g->next->local_gotno + g->next->global_gotno + MIPS_RESERVED_GOTNO);
          }
        }
        // The relocations of all the further GOTs are reserved in one step, after the loop has
        // added them up.
        if (needed_relocs != 0) mips_elf_allocate_dynamic_relocations(dynobj, needed_relocs);
      }
    } else if (std::strcmp(name, mips_stub_section_name(output)) == 0) {
      s->_raw_size += 16;  // the dummy stub at the end
    } else if (!info->shared && !htab->rld_map_from_obj_head && starts(name, ".rld_map")) {
      s->_raw_size += 4;
    } else if (compat != ict_none && starts(name, ".compact_rel")) {
      s->_raw_size += htab->compact_rel_bytes;
    } else if (std::strcmp(name, ".msym") == 0) {
      // One 8-byte record for each dynamic symbol, and one for each output section, since sections
      // may have dynamic symbols too.
      s->_raw_size = 8 * (elf_hash_table(info)->dynsymcount + output->section_count);
    } else if (!starts(name, ".init")) {
      // Sections not named here are sized and filled elsewhere, so they must not get new contents.
      continue;
    }
    if (strip) {
      _jorb_strip_section_from_output(info, s);
      continue;
    }
    if (s->_raw_size != 0) {
      // Zeroed, so that a slot no later step fills reads as 0. The finishing functions also take
      // null contents as a sign that there is nothing to write.
      s->contents = static_cast<jorb_byte *>(jorb_zalloc(dynobj, s->_raw_size));
      if (s->contents == nullptr) {
        jorb_set_error(jorb_error_no_memory);
        return false;
      }
    }
  }

  if (elf_hash_table(info)->dynamic_sections_created) {
    // Tags go in with the value 0, because addresses are not known yet. What counts now is that
    // .dynamic gets its full length; _jorb_mips_elf_finish_dynamic_sections puts in the values.
    auto add = [&](jorb_vma tag) { return jorb_elf32_add_dynamic_entry(info, tag, 0); };
    if (!info->shared && !add(DT_MIPS_RLD_MAP)) return false;
    if (compat == ict_none && !add(DT_DEBUG)) return false;
    // The guess made from section names counts only for IRIX. For other targets DT_TEXTREL rests
    // on DF_TEXTREL as set by the relocation scan and the symbol adjustment.
    if (reltext && compat != ict_none) info->flags |= DF_TEXTREL;
    if ((info->flags & DF_TEXTREL) != 0 && !add(DT_TEXTREL)) return false;
    if (!add(DT_PLTGOT)) return false;
    // A ".rel.dyn" the loop above stripped gets no tags: they would point
    // at nothing.
    asection *reldyn = mips_elf_rel_dyn_section(dynobj, false);
    if (reldyn != nullptr && (reldyn->flags & SEC_EXCLUDE) == 0 &&
        (!add(DT_REL) || !add(DT_RELSZ) || !add(DT_RELENT)))
      return false;
    if (compat != ict_none && (!add(DT_MIPS_CONFLICTNO) || !add(DT_MIPS_LIBLISTNO))) return false;
    if (jorb_get_section_by_name(dynobj, ".conflict") != nullptr) {
      JORB_ASSERT(jorb_get_section_by_name(dynobj, ".liblist") != nullptr);
      if (!add(DT_MIPS_CONFLICT) || !add(DT_MIPS_LIBLIST)) return false;
    }
    for (jorb_vma tag : {DT_MIPS_RLD_VERSION, DT_MIPS_FLAGS, DT_MIPS_BASE_ADDRESS, DT_MIPS_LOCAL_GOTNO,
                         DT_MIPS_SYMTABNO, DT_MIPS_UNREFEXTNO, DT_MIPS_GOTSYM})
      if (!add(tag)) return false;
    const irix_compat_t dcompat = mips_irix_compat(dynobj);
    if (dcompat == ict_irix5 && !add(DT_MIPS_HIPAGENO)) return false;
    if (dcompat == ict_irix6 &&
        jorb_get_section_by_name(dynobj, mips_elf64_p(dynobj) ? ".MIPS.options" : ".options") != nullptr &&
        !add(DT_MIPS_OPTIONS))
      return false;
    if (jorb_get_section_by_name(dynobj, ".msym") != nullptr && !add(DT_MIPS_MSYM)) return false;
  }
  return true;
}

// Called when one name turns out to stand for another: what the scan recorded on ind has to move
// to dir, or room would be reserved for the wrong symbol.
void _jorb_mips_elf_copy_indirect_symbol(const elf_backend_data *bed, elf_link_hash_entry *dir,
                                         elf_link_hash_entry *ind) {
  _jorb_elf_link_hash_copy_indirect(bed, dir, ind);
  // If ind is not an indirect entry, both symbols live on, as with a weak alias. Each then keeps
  // its own MIPS counts, which would otherwise be counted twice.
  if (ind->root.type != jorb_link_hash_indirect) return;
  mips_link_hash_entry *d = mips_entry(dir), *i = mips_entry(ind);
  d->possibly_dynamic_relocs += i->possibly_dynamic_relocs;
  if (i->readonly_reloc) d->readonly_reloc = true;
  // Keeps the smaller index, where 0 means none. From 0 and 5 comes 5, from 7 and 5 comes 5, and
  // from 3 and 0 the 3 stays.
  if (d->min_dyn_reloc_index == 0 || (i->min_dyn_reloc_index != 0 && i->min_dyn_reloc_index < d->min_dyn_reloc_index))
    d->min_dyn_reloc_index = i->min_dyn_reloc_index;
  if (i->no_fn_stub) d->no_fn_stub = true;
  // A program's data words against a name that a shared object's default
  // version later takes over belong to the version's entry.
  if (d->dyn_reloc_input == nullptr) d->dyn_reloc_input = i->dyn_reloc_input;
}

// A symbol that becomes local loses its place in the global part of the GOT but still needs an
// entry, so the counts are moved from the global part to the local part.
void _jorb_mips_elf_hide_symbol(jorb_link_info *info, elf_link_hash_entry *entry, jorb_boolean force_local) {
  mips_link_hash_entry *h = mips_entry(entry);
  // Hiding may be asked for again; without this test the counts would be moved a second time.
  if (h->forced_local) return;
  h->forced_local = force_local;
  jorb *dynobj = elf_hash_table(info)->dynobj;
  if (dynobj != nullptr && force_local && mips_elf_got_section(dynobj, true) != nullptr) {
    mips_got_info *g = mips_elf_got_info(dynobj, nullptr);
    if (g != nullptr && g->next != nullptr) {
      mips_got_entry key{};
      key.zizu = dynobj;
      key.symndx = -1;
      key.d.h = h;
      // Each further GOT may have an entry of its own for the symbol. next leads round in a ring
      // back to g, which ends the loop. The key names a global by symndx -1 and its hash entry.
      for (mips_got_info *gg = g->next; gg != g; gg = gg->next)
        if (htab_find(gg->got_entries, &key) != nullptr) {
          JORB_ASSERT(gg->global_gotno > 0);
          gg->local_gotno++;
          gg->global_gotno--;
        }
      if (entry->got.offset == 2) {
        JORB_ASSERT(g->assigned_gotno > 0);
        if (g->assigned_gotno > 0) g->assigned_gotno--;
      }
    } else if (g != nullptr && g->global_gotno == 0 && g->global_gotsym == nullptr) {
      g->local_gotno++;
    } else if (g != nullptr && entry->got.offset == 1) {
      // One entry changes sides, so the total stays the same and the section size remains right.
      JORB_ASSERT(g->global_gotno > 0);
      g->local_gotno++;
      g->global_gotno--;
    }
  }
  _jorb_elf_link_hash_hide_symbol(info, entry, force_local);
}

// ---------------------------------------------------------------------------
// Finishing.

namespace {

// Bytes are written in the order of the output, which need not be that of the machine running the
// linker.
void put32(jorb *output, jorb_byte *p, jorb_vma v) {
  jorb_header_big_endian(output) ? jorb_putb32(v, p) : jorb_putl32(v, p);
}

// An entry is 8 or 4 bytes wide according to the output's ABI. Callers have to step by
// mips_got_entry_size and check that a full entry fits.
void put_got(jorb *output, jorb_byte *p, jorb_vma v) {
  if (mips_got_entry_size(output) == 8)
    jorb_header_big_endian(output) ? jorb_putb64(v, p) : jorb_putl64(v, p);
  else
    put32(output, p, v);
}

const char *const irix6_text[] = {"_ftext", "_etext", "__dso_displacement", "__elf_header", "__program_header_table"};
const char *const irix6_data[] = {"_fdata", "_edata", "_end", "_fbss"};

// Names in the two lists become global section symbols with a special MIPS index in place of an
// ordinary section. Any other name leaves the symbol unchanged. Only the type and index are set;
// the value stays.
void mips_irix6_symbol_section(const char *name, Elf_Internal_Sym *sym) {
  for (const char *n : irix6_text)
    if (std::strcmp(n, name) == 0) {
      sym->st_info = ELF_ST_INFO(STB_GLOBAL, STT_SECTION);
      sym->st_shndx = SHN_MIPS_TEXT;
      return;
    }
  for (const char *n : irix6_data)
    if (std::strcmp(n, name) == 0) {
      sym->st_info = ELF_ST_INFO(STB_GLOBAL, STT_SECTION);
      sym->st_shndx = SHN_MIPS_DATA;
      return;
    }
}

// The address a symbol has in the output: none for one that only a shared
// object defines, which the loader resolves (its value is an offset in that
// object's own sections).
jorb_vma def_value(elf_link_hash_entry *h) {
  if (h->root.type == jorb_link_hash_undefined || h->root.type == jorb_link_hash_undefweak) return 0;
  if ((h->elf_link_hash_flags & (ELF_LINK_HASH_DEF_DYNAMIC | ELF_LINK_HASH_DEF_REGULAR)) == ELF_LINK_HASH_DEF_DYNAMIC)
    return 0;
  if (h->root.type == jorb_link_hash_defined || h->root.type == jorb_link_hash_defweak) {
    asection *s = h->root.u.def.section;
    // The value in the hash table is relative to the input section. With value 0x20 in a section
    // placed 0x100 into an output section at 0x400000, the result is 0x400120. A section without
    // an output section adds nothing.
    return h->root.u.def.value +
           (s->output_section != nullptr ? s->output_section->vma + s->output_offset : 0);
  }
  return 0;
}

}  // namespace

// Fills in what belongs to one symbol: its stub, its entries in the GOTs and its .msym record. It
// then changes sym, the copy about to be written to the symbol table. Section contents must be
// allocated and addresses fixed by now. It must run before _jorb_mips_elf_finish_dynamic_sections,
// which uses the relocations and the rld_map_value left here.
jorb_boolean _jorb_mips_elf_finish_dynamic_symbol(jorb *output, jorb_link_info *info, elf_link_hash_entry *h,
                                                  Elf_Internal_Sym *sym) {
  jorb *dynobj = elf_hash_table(info)->dynobj;
  const irix_compat_t compat = mips_irix_compat(output);
  mips_link_hash_table *htab = mips_elf_hash_table(info);
  const char *name = h->root.root.string;
  jorb_vma gval = sym->st_value;

  // A value of all ones means that no stub was reserved for the symbol.
  if (h->plt.offset != ~jorb_vma{0}) {
    JORB_ASSERT(h->dynindx != -1);
    asection *s = jorb_get_section_by_name(dynobj, mips_stub_section_name(dynobj));
    JORB_ASSERT(s != nullptr);
    // The stub passes the index in the low 16 bits of its last instruction. A larger one would
    // spill into the operation code, so the link fails instead.
    if (h->dynindx > 0xffff) return false;
    if (s != nullptr && s->contents != nullptr && h->plt.offset + 16 <= s->_raw_size) {
      jorb_byte stub[16];
      put32(output, stub, mips_elf64_p(output) ? 0xdf998010 : 0x8f998010);
      put32(output, stub + 4, compat != ict_none ? 0x03e07825 : 0x03e07821);
      put32(output, stub + 8, 0x0320f809);
      // Only this word differs between stubs: the dynamic index is added to a fixed instruction.
      // Index 0x2a with the base 0x24180000 gives 0x2418002a.
      put32(output, stub + 12, (compat != ict_none ? 0x34180000u : 0x24180000u) + static_cast<unsigned>(h->dynindx));
      std::memcpy(s->contents + h->plt.offset, stub, 16);
      // The symbol stays undefined, so that the loader looks for the real function, while its
      // value gives the stub's address, which other modules can use as the function's address.
      sym->st_shndx = SHN_UNDEF;
      sym->st_value = gval = s->output_section->vma + s->output_offset + h->plt.offset;
    }
  }

  JORB_ASSERT(h->dynindx != -1 || (h->elf_link_hash_flags & ELF_LINK_FORCED_LOCAL) != 0);
  asection *sgot = mips_elf_got_section(dynobj, false);
  mips_got_info *g = sgot != nullptr ? mips_elf_got_info(dynobj, nullptr) : nullptr;
  if (sgot != nullptr && g != nullptr) {
    // Because of the sort, a symbol has a global entry exactly when its index is not below that of
    // global_gotsym.
    if (g->global_gotsym != nullptr && h->dynindx >= g->global_gotsym->root.dynindx) {
      jorb_vma value = sym->st_value;
      if (value == 0) value = def_value(h);
      jorb_vma offset = mips_elf_global_got_index(dynobj, output, h);
      if (offset + mips_got_entry_size(output) <= sgot->_raw_size) put_got(output, sgot->contents + offset, value);
    }
    if (g->next != nullptr && h->dynindx != -1) {
      jorb_vma value = 0;
      if (!info->shared && h->root.type != jorb_link_hash_undefined && h->root.type != jorb_link_hash_undefweak)
        value = sym->st_value != 0 ? sym->st_value : def_value(h);
      // Three records are passed because a 64-bit MIPS relocation has three types. Only the first
      // has one; the others stay zero apart from the offset, which is the same in all three.
      Elf_Internal_Rela rel[3]{};
      rel[0].r_info = R_MIPS_REL32;
      mips_got_entry key{};
      key.zizu = output;
      key.symndx = -1;
      key.d.h = mips_entry(h);
      // The GOTs after the first do not follow the symbol table's order, so the symbol is searched
      // for in each one's table and skipped where it has no entry.
      for (mips_got_info *gg = g->next; gg->next != g; gg = gg->next) {
        if (gg->got_entries == nullptr) continue;
        auto *e = static_cast<mips_got_entry *>(htab_find(gg->got_entries, &key));
        if (e == nullptr) continue;
        rel[0].r_offset = rel[1].r_offset = rel[2].r_offset = static_cast<jorb_vma>(e->gotidx);
        if (static_cast<jorb_size_type>(e->gotidx) + mips_got_entry_size(output) <= sgot->_raw_size)
          put_got(output, sgot->contents + e->gotidx, value);
        // The loader fills only the first GOT's global entries on its own. In the others a
        // relocation is needed if the address can change at load time: in any shared object, and
        // in a program for a symbol that only a shared object defines.
        if (info->shared || (elf_hash_table(info)->dynamic_sections_created &&
                             (h->elf_link_hash_flags & ELF_LINK_HASH_DEF_DYNAMIC) != 0 &&
                             (h->elf_link_hash_flags & ELF_LINK_HASH_DEF_REGULAR) == 0)) {
          jorb_vma addend = 0;
          if (!mips_elf_create_dynamic_relocation(output, info, rel, mips_entry(h), nullptr, value, &addend, sgot))
            return false;
          JORB_ASSERT(addend == 0);
        }
      }
    }
  }

  asection *smsym = jorb_get_section_by_name(dynobj, ".msym");
  if (smsym != nullptr && smsym->contents != nullptr &&
      static_cast<jorb_size_type>(h->dynindx) * 8 + 8 <= smsym->_raw_size && h->dynindx >= 0) {
    Elf32_Internal_Msym msym{};
    msym.ms_hash_value = static_cast<std::uint32_t>(jorb_elf_hash(name));
    // The index of the first dynamic relocation goes above the low 8 bits, which hold the flag 1:
    // index 5 gives 0x501.
    msym.ms_info = static_cast<std::uint32_t>((mips_entry(h)->min_dyn_reloc_index << 8) | 1);
    jorb_mips_elf_msym_out(dynobj, &msym, smsym->contents + h->dynindx * 8);
  }

  if (std::strcmp(name, "_DYNAMIC") == 0 || std::strcmp(name, "_GLOBAL_OFFSET_TABLE_") == 0) {
    sym->st_shndx = SHN_ABS;
  } else if (std::strcmp(name, "_DYNAMIC_LINK") == 0 || std::strcmp(name, "_DYNAMIC_LINKING") == 0) {
    sym->st_shndx = SHN_ABS;
    sym->st_info = ELF_ST_INFO(STB_GLOBAL, STT_SECTION);
    sym->st_value = 1;
  } else if (std::strcmp(name, "_gp_disp") == 0 && !mips_newabi_p(output)) {
    sym->st_shndx = SHN_ABS;
    sym->st_info = ELF_ST_INFO(STB_GLOBAL, STT_SECTION);
    sym->st_value = _jorb_get_gp_value(output);
  } else if (compat != ict_none) {
    if (std::strcmp(name, "_procedure_table") == 0 || std::strcmp(name, "_procedure_string_table") == 0) {
      sym->st_info = ELF_ST_INFO(STB_GLOBAL, STT_SECTION);
      sym->st_other = STV_PROTECTED;
      sym->st_value = 0;
      sym->st_shndx = SHN_MIPS_DATA;
    } else if (std::strcmp(name, "_procedure_table_size") == 0) {
      sym->st_info = ELF_ST_INFO(STB_GLOBAL, STT_SECTION);
      sym->st_other = STV_PROTECTED;
      sym->st_value = htab->rtproc_count;
      sym->st_shndx = SHN_ABS;
    } else if (sym->st_shndx != SHN_UNDEF && sym->st_shndx != SHN_ABS) {
      if (h->type == STT_FUNC)
        sym->st_shndx = SHN_MIPS_TEXT;
      else if (h->type == STT_OBJECT)
        sym->st_shndx = SHN_MIPS_DATA;
    }
  }
  if (compat == ict_irix6) mips_irix6_symbol_section(name, sym);

  if (!info->shared) {
    if (!htab->rld_map_from_obj_head && (std::strcmp(name, "__rld_map") == 0 || std::strcmp(name, "__RLD_MAP") == 0)) {
      asection *s = jorb_get_section_by_name(dynobj, ".rld_map");
      JORB_ASSERT(s != nullptr);
      if (s != nullptr) {
        sym->st_value = s->output_section->vma + s->output_offset;
        if (s->contents != nullptr && s->_raw_size >= 4) put32(output, s->contents, 0);
        // Kept for DT_MIPS_RLD_MAP. An address found earlier is not replaced.
        if (htab->rld_map_value == 0) htab->rld_map_value = sym->st_value;
      }
    } else if (htab->rld_map_from_obj_head && std::strcmp(name, "__rld_obj_head") == 0) {
      if (compat == ict_irix5 || compat == ict_none) JORB_ASSERT(jorb_get_section_by_name(dynobj, ".rld_map") != nullptr);
      htab->rld_map_value = sym->st_value;
    }
  }
  // The lowest bit of a MIPS16 address marks the instruction set and is not part of the location.
  // In the symbol table st_other says the same, so 0x400101 is written as 0x400100.
  if (sym->st_other == STO_MIPS16 && (sym->st_value & 1) != 0) sym->st_value--;
  return true;
}

// Runs after the symbols are finished. It fills in the values of .dynamic, the reserved GOT
// entries and the section records of .msym, and sorts .rel.dyn last, when no more relocations will
// be added.
jorb_boolean _jorb_mips_elf_finish_dynamic_sections(jorb *output, jorb_link_info *info) {
  jorb *dynobj = elf_hash_table(info)->dynobj;
  asection *sdyn = jorb_get_section_by_name(dynobj, ".dynamic");
  asection *sgot = mips_elf_got_section(dynobj, false);
  mips_got_info *gg = nullptr, *g = nullptr;
  if (sgot != nullptr) {
    gg = mips_elf_got_info(dynobj, nullptr);
    // gg is the head of the list of GOTs, and g the one that belongs to the output as a whole. The
    // tags that count local entries describe g, while global_gotsym is read from gg.
    g = mips_elf_got_for_ijorb(gg, output);
    JORB_ASSERT(g != nullptr);
  }
  const elf_size_info *dsz = get_elf_backend_data(dynobj)->s;

  if (elf_hash_table(info)->dynamic_sections_created) {
    JORB_ASSERT(sdyn != nullptr && sgot != nullptr);
    // A script may discard .dynamic and what its tags point at: then
    // nothing of it reaches the output and it has nothing to fill in.
    if (sdyn != nullptr && sdyn->contents != nullptr && !elf_discarded_section(sdyn)) {
      auto out_sec = [&](const char *n) { return jorb_get_section_by_name(output, n); };
      auto size_of = [](asection *s) -> jorb_size_type { return s->_cooked_size != 0 ? s->_cooked_size : s->_raw_size; };
      // Each entry is read, changed and written back in place, so the order and number of tags
      // from the sizing step remain. The bound leaves out an incomplete entry at the end.
      for (jorb_size_type off = 0; off + dsz->sizeof_dyn <= sdyn->_raw_size; off += dsz->sizeof_dyn) {
        Elf_Internal_Dyn dyn;
        dsz->swap_dyn_in(dynobj, sdyn->contents + off, &dyn);
        bool swap = true;
        switch (dyn.d_tag) {
          case DT_RELENT:
            JORB_ASSERT(mips_elf_rel_dyn_section(dynobj, false) != nullptr);
            dyn.d_un = mips_elf64_p(dynobj) ? MIPS_ELF64_EXT_REL_SIZE : dsz->sizeof_rel;
            break;
          case DT_STRSZ:
            dyn.d_un = _jorb_elf_strtab_size(elf_hash_table(info)->dynstr);
            break;
          case DT_PLTGOT:
          case DT_MIPS_CONFLICT:
          case DT_MIPS_LIBLIST: {
            asection *s = elf_link_tag_output_section(output, dyn.d_tag == DT_PLTGOT          ? ".got"
                                                              : dyn.d_tag == DT_MIPS_CONFLICT ? ".conflict"
                                                                                              : ".liblist");
            // The tag would need an address that does not exist, so the link fails instead of
            // writing a wrong one.
            if (s == nullptr) return false;
            dyn.d_un = s->vma;
            break;
          }
          case DT_MIPS_RLD_VERSION: dyn.d_un = 1; break;
          case DT_MIPS_FLAGS: dyn.d_un = 2; break;
          case DT_MIPS_CONFLICTNO: {
            asection *s = out_sec(".conflict");
            // The tag holds a number of records, not bytes: 4 bytes for each conflict and, below,
            // 20 for each library, so a .liblist of 60 bytes gives 3.
            dyn.d_un = s != nullptr ? size_of(s) / 4 : 0;
            break;
          }
          case DT_MIPS_LIBLISTNO: {
            asection *s = out_sec(".liblist");
            dyn.d_un = s != nullptr ? size_of(s) / 20 : 0;
            break;
          }
          case DT_MIPS_TIME_STAMP:
            dyn.d_un = static_cast<std::uint32_t>(std::time(nullptr));
            break;
          case DT_MIPS_ICHECKSUM:
          case DT_MIPS_IVERSION:
            swap = false;
            break;
          case DT_MIPS_BASE_ADDRESS:
            JORB_ASSERT(output->sections != nullptr);
            // The address of the first output section is rounded down to a 64 KiB boundary:
            // 0x400120 gives 0x400000.
            dyn.d_un = output->sections != nullptr ? output->sections->vma & ~jorb_vma{0xffff} : 0;
            break;
          case DT_MIPS_LOCAL_GOTNO:
            dyn.d_un = g != nullptr ? g->local_gotno : 0;
            break;
          case DT_MIPS_UNREFEXTNO:
            dyn.d_un = output->section_count + 1;
            break;
          case DT_MIPS_GOTSYM:
            // Without a global entry the value falls through to the number of dynamic symbols, one
            // past the last index, which tells the loader that the global part is empty.
            if (gg != nullptr && gg->global_gotsym != nullptr) {
              dyn.d_un = static_cast<jorb_vma>(gg->global_gotsym->root.dynindx);
              break;
            }
            [[fallthrough]];
          case DT_MIPS_SYMTABNO: {
            asection *s = elf_link_tag_output_section(output, ".dynsym");
            if (s == nullptr) return false;
            dyn.d_un = size_of(s) / get_elf_backend_data(output)->s->sizeof_sym;
            break;
          }
          case DT_MIPS_HIPAGENO:
            dyn.d_un = g != nullptr ? g->local_gotno - MIPS_RESERVED_GOTNO : 0;
            break;
          case DT_MIPS_RLD_MAP:
            dyn.d_un = mips_elf_hash_table(info)->rld_map_value;
            break;
          case DT_MIPS_OPTIONS: {
            asection *s = out_sec(mips_elf64_p(output) ? ".MIPS.options" : ".options");
            dyn.d_un = s != nullptr ? s->vma : 0;
            break;
          }
          case DT_MIPS_MSYM: {
            asection *s = out_sec(".msym");
            dyn.d_un = s != nullptr ? s->vma : 0;
            break;
          }
          default:
            // Tags not handled here keep the bytes they already have, since general ELF code looks
            // after them.
            swap = false;
            break;
        }
        if (swap) dsz->swap_dyn_out(dynobj, &dyn, sdyn->contents + off);
      }
    }
  }

  if (sgot != nullptr && sgot->_raw_size > 0 && sgot->contents != nullptr) {
    const unsigned int es = mips_got_entry_size(output);
    // The first two entries are reserved. Every further GOT begins with the same pair, written in
    // the loop below.
    put_got(output, sgot->contents, 0);
    put_got(output, sgot->contents + es, 0x80000000u);
  }
  if (sgot != nullptr && sgot->output_section != nullptr && !elf_discarded_section(sgot))
    elf_section_data(sgot->output_section)->this_hdr.sh_entsize = mips_got_entry_size(output);

  if (gg != nullptr && gg->next != nullptr && sgot != nullptr && sgot->contents != nullptr) {
    const unsigned int es = mips_got_entry_size(output);
    Elf_Internal_Rela rel[3]{};
    rel[0].r_info = R_MIPS_REL32;
    for (mips_got_info *x = gg->next; x->next != gg; x = x->next) {
      // Indices run on through the whole section, so a further GOT begins where the entries of its
      // next neighbour end. With index 100 and 4-byte entries, its reserved pair takes bytes 400
      // to 407.
      jorb_vma index = x->next->local_gotno + x->next->global_gotno;
      if ((index + 2) * es <= sgot->_raw_size) {
        put_got(output, sgot->contents + index * es, 0);
        put_got(output, sgot->contents + (index + 1) * es, 0x80000000u);
      }
      // A program is loaded where it was linked, so its local entries are already right. In a
      // shared object they have to be moved by the loader.
      if (!info->shared) continue;
      while (++index < x->assigned_gotno) {
        rel[0].r_offset = rel[1].r_offset = rel[2].r_offset = index * es;
        jorb_vma addend = 0;
        if (!mips_elf_create_dynamic_relocation(output, info, rel, nullptr, &jorb_abs_section, 0, &addend, sgot))
          return false;
        JORB_ASSERT(addend == 0);
      }
    }
  }

  asection *smsym = jorb_get_section_by_name(dynobj, ".msym");
  if (smsym != nullptr && smsym->contents != nullptr) {
    // Section symbols have no name to hash, so they all get the same record, with hash 0 and the
    // flag 1. Sections without a fitting dynamic index are skipped.
    Elf32_Internal_Msym msym{0, 1};
    for (asection *s = output->sections; s != nullptr; s = s->next) {
      const int dynindx = elf_section_data(s)->dynindx;
      if (dynindx >= 0 && static_cast<jorb_size_type>(dynindx) * 8 + 8 <= smsym->_raw_size)
        jorb_mips_elf_msym_out(dynobj, &msym, smsym->contents + dynindx * 8);
    }
  }

  if (mips_irix_compat(output) != ict_none) {
    asection *s = jorb_get_section_by_name(dynobj, ".compact_rel");
    if (s != nullptr && s->contents != nullptr && s->_raw_size >= 24) {
      Elf32_compact_rel cpt{};
      cpt.id1 = 1;
      cpt.num = s->reloc_count;
      cpt.id2 = 2;
      // The records follow the 24-byte header directly, and their place is given as a position in
      // the file.
      cpt.offset = static_cast<std::uint32_t>(s->output_section->filepos + 24);
      jorb_mips_elf32_compact_rel_out(output, &cpt, s->contents);
    }
    s = jorb_get_section_by_name(dynobj, mips_stub_section_name(dynobj));
    if (s != nullptr && s->contents != nullptr) {
      JORB_ASSERT(s->_raw_size >= 16);
      // These are the 16 bytes that the sizing step added behind the last real stub; they stay
      // zero to mark the end.
      if (s->_raw_size >= 16) std::memset(s->contents + s->_raw_size - 16, 0, 16);
    }
  }

  asection *reldyn = mips_elf_rel_dyn_section(dynobj, false);
  const jorb_size_type rec = mips_elf64_p(output) ? MIPS_ELF64_EXT_REL_SIZE : get_elf_backend_data(output)->s->sizeof_rel;
  // The first record is the null relocation and has to stay in front, so sorting starts at the
  // second and covers reloc_count - 1 records. With fewer than two real records there is nothing
  // to sort.
  if (reldyn != nullptr && reldyn->contents != nullptr && reldyn->_raw_size > 2 * rec && reldyn->reloc_count > 1) {
    // qsort passes no context to its comparison function, which therefore finds the output, needed
    // to read the records in the right byte order, through this global.
    reldyn_sorting_handle = output;
    std::qsort(reldyn->contents + rec, reldyn->reloc_count - 1, rec,
               mips_elf64_p(output) ? mips_elf_sort_dynamic_relocs_64 : mips_elf_sort_dynamic_relocs);
  }
  return true;
}
