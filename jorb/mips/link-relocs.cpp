// The MIPS relocation pass of a link: the value of each relocation (symbol,
// stubs, GOT offsets, gp), reading and storing the field with the MIPS16
// orders and the JALX conversion, HI16/LO16 pairing, chains of relocations
// at one offset, relocatable-link addends, and the hooks for sections that
// garbage collection or ".pdr" compaction remove.
#include "jorb/mips/mips-link.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace {

// Despite its name this is also asked about the output, when compute_relocation stores GOT
// entries.
bool big_input(const jorb *ajorb) { return jorb_header_big_endian(ajorb); }

// `size` is the howto's size code and not a byte count: 0, 1, 2 and 4 stand for 1, 2, 4 and 8
// bytes, and 3 is not a valid code. No bounds are checked here, so the caller must know that the
// field lies inside the contents.
jorb_vma get_field(const jorb *ajorb, const jorb_byte *p, int size) {
  const bool big = big_input(ajorb);
  switch (size) {
    case 0: return p[0];
    case 1: return big ? jorb_getb16(p) : jorb_getl16(p);
    case 2: return big ? jorb_getb32(p) : jorb_getl32(p);
    case 4: return big ? jorb_getb64(p) : jorb_getl64(p);
    default: JORB_FAIL();
  }
}

void put_field(const jorb *ajorb, jorb_byte *p, int size, jorb_vma v) {
  const bool big = big_input(ajorb);
  switch (size) {
    case 0: p[0] = static_cast<jorb_byte>(v); break;
    case 1: big ? jorb_putb16(v, p) : jorb_putl16(v, p); break;
    case 2: big ? jorb_putb32(v, p) : jorb_putl32(v, p); break;
    case 4: big ? jorb_putb64(v, p) : jorb_putl64(v, p); break;
    default: JORB_FAIL();
  }
}

// Bytes of a howto's field (its size code is log2 of the bytes).
unsigned int field_bytes(const reloc_howto_type *howto) {
  switch (howto->size) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 4;
    case 4: return 8;
    // A result of 0 means the code names no field; _jorb_mips_elf_relocate_run reports such a
    // relocation before anything is read.
    default: return 0;
  }
}

// Exchanges the two halves of a 32-bit value and drops anything above it: 0x12345678 becomes
// 0x56781234.
jorb_vma swap_halves(jorb_vma x) { return ((x & 0xffff) << 16) | ((x & 0xffff0000) >> 16); }

// These fields span two 16-bit halfwords, the first holding the upper part. A little-endian 32-bit
// load puts that first halfword in the low half, so such values are swapped after reading and
// swapped back before storing.
bool mips16_halfword_order(unsigned int r_type) { return r_type == R_MIPS16_26 || r_type == R_MIPS16_GPREL; }

unsigned long first_global(jorb *input) {
  const elf_obj_tdata *t = elf_tdata(input);
  // In a mixed symbol table locals and globals are not separated, so the link's entries are
  // indexed from symbol 0; otherwise sh_info is the index of the first global.
  return t->bad_symtab ? 0 : t->symtab_hdr.sh_info;
}

const reloc_howto_type *howto_of(jorb *ajorb, unsigned int r_type, bool rela) {
  const reloc_howto_type *h = (*get_elf_backend_data(ajorb)->elf_backend_mips_rtype_to_howto)(r_type, rela);
  // Falls back to a stand-by howto for a type the backend does not know, so callers use the result
  // without testing it.
  return h != nullptr ? h : mips_elf_unnamed_howto(r_type);
}

const char *input_name(jorb *ajorb) { return jorb_archive_filename(ajorb); }

}  // namespace

jorb_vma mips_elf_sign_extend_bits(jorb_vma value, int bits) {
  // Copies bit `bits - 1` into all higher bits: for 16 bits 0x8000 becomes 0xffffffffffff8000 and
  // 0x7fff stays. Bits above the width are not cleared when the sign bit is 0, so callers mask the
  // value first where that matters. A width outside 1 to 63 returns the value unchanged.
  if (bits <= 0 || bits >= 64) return value;
  if ((value & (jorb_vma{1} << (bits - 1))) != 0) value |= ~jorb_vma{0} << bits;
  return value;
}

// Tests whether the value, read as signed, fits in `bits` bits: -32768 to 32767 for 16 and -131072
// to 131071 for 18.
jorb_boolean mips_elf_overflow_p(jorb_vma value, int bits) {
  const std::int64_t svalue = static_cast<std::int64_t>(value);
  // The bounds are worked out in 32 bits, as the relocation fields are.
  const std::int32_t hi = static_cast<std::int32_t>((std::uint32_t{1} << (bits - 1)) - 1);
  const std::int32_t lo = static_cast<std::int32_t>(-(static_cast<std::int64_t>(1) << (bits - 1)));
  return svalue > hi || svalue < lo;
}

// An index below the first global is local. In a mixed table an entry in `local_sections` is what
// marks a local. With `check_forced`, a global that the link made local counts too. The index
// itself is not checked against the symbol table here.
jorb_boolean mips_elf_reloc_is_local(jorb *input, const Elf_Internal_Rela *rel, asection **local_sections,
                                     jorb_boolean check_forced) {
  const unsigned long r_symndx = mips_r_sym(input, rel->r_info);
  const elf_obj_tdata *t = elf_tdata(input);
  const unsigned long extsymoff = first_global(input);
  if (r_symndx < extsymoff) return true;
  if (t->bad_symtab && local_sections != nullptr && local_sections[r_symndx] != nullptr) return true;
  if (check_forced && t->sym_hashes != nullptr) {
    elf_link_hash_entry *h = elf_follow(t->sym_hashes[r_symndx - extsymoff]);
    if (h != nullptr && (h->elf_link_hash_flags & ELF_LINK_FORCED_LOCAL) != 0) return true;
  }
  return false;
}

// Returns the whole field, opcode bits included, with MIPS16 halfwords in their logical order;
// callers apply the howto's source mask to get the addend. perform_relocation makes the reverse
// swap when it stores.
jorb_vma mips_elf_obtain_contents(const reloc_howto_type *howto, const Elf_Internal_Rela *rel, jorb *input,
                                  const jorb_byte *contents) {
  jorb_vma x = get_field(input, contents + rel->r_offset, howto->size);
  if (mips16_halfword_order(mips_r_type(rel->r_info)) && !big_input(input)) x = swap_halves(x);
  return x;
}

namespace {

// Takes the first relocation of the wanted type from `rel` onward, without comparing symbols. When
// the run holds none it sets the error, so a caller can simply return false.
const Elf_Internal_Rela *find_paired_reloc(unsigned int r_type, const Elf_Internal_Rela *rel,
                                           const Elf_Internal_Rela *end) {
  for (; rel < end; rel++)
    if (mips_r_type(rel->r_info) == r_type) return rel;
  jorb_set_error(jorb_error_bad_value);
  return nullptr;
}

// Replaces the bits under the destination mask and keeps the rest of the instruction. The value
// must already be in the field's unit; for the MIPS16 types it is first rearranged into the order
// in which the instruction holds its bits.
bool perform_relocation(jorb_link_info *info, const reloc_howto_type *howto, const Elf_Internal_Rela *rel,
                        jorb_vma value, jorb *input, asection *input_section, jorb_byte *contents, bool require_jalx) {
  const unsigned int r_type = mips_r_type(rel->r_info);
  jorb_vma x = mips_elf_obtain_contents(howto, rel, input, contents);
  x &= ~howto->dst_mask;
  // The MIPS16 jump holds target bits 16-20 above bits 21-25, so the two groups trade places:
  // 0x10003 becomes 0x200003. A relocatable link leaves the value in its plain order.
  if (r_type == R_MIPS16_26 && !info->relocateable)
    value = ((value & 0x1f0000) << 5) | ((value & 0x3e00000) >> 5) | (value & 0xffff);
  else if (r_type == R_MIPS16_GPREL)
    value = ((value & 0x7e0) << 16) | ((value & 0xf800) << 5) | (value & 0x1f);
  x |= value & howto->dst_mask;
  // The target runs in the other instruction set, so the call has to switch modes. A jal or an
  // existing jalx can become jalx by changing the top six bits; a plain jump has no mode-switching
  // form with this field, so it is reported instead.
  if (require_jalx) {
    const unsigned int opcode = static_cast<unsigned int>((x >> 26) & 0x3f);
    bool ok;
    unsigned int jalx;
    if (r_type == R_MIPS16_26) {
      ok = opcode == 6 || opcode == 7;
      jalx = 7;
    } else {
      ok = opcode == 3 || opcode == 0x1d;
      jalx = 0x1d;
    }
    if (!ok) {
      (*_jorb_error_handler)(JORB_TEXT("%s: %s+0x%lx: jump to stub routine which is not jal"), input_name(input),
                             input_section->name, static_cast<unsigned long>(rel->r_offset));
      jorb_set_error(jorb_error_bad_value);
      return false;
    }
    x = (x & 0x3ffffff) | (static_cast<jorb_vma>(jalx) << 26);
  }
  if (mips16_halfword_order(r_type) && !big_input(input)) x = swap_halves(x);
  put_field(input, contents + rel->r_offset, howto->size, x);
  return true;
}

// What compute_relocation hands back. `value` is filled in on its ok and overflow results, while
// the symbol's details are set as soon as they are known, so that messages can name it after a
// failure.
struct computed {
  jorb_vma value = 0;
  const char *name = nullptr;  // a global's; a local's is found when a message needs it
  const Elf_Internal_Sym *local_sym = nullptr;
  const asection *local_sec = nullptr;
  bool require_jalx = false;
};

// The name of a relocation's symbol, for messages.
const char *symbol_name(jorb *input, const computed &c) {
  if (c.name != nullptr || c.local_sym == nullptr) return c.name;
  const char *name = jorb_elf_string_from_elf_section(input, elf_tdata(input)->symtab_hdr.sh_link, c.local_sym->st_name);
  // Section symbols usually have no name of their own, so a message shows the section's name
  // instead.
  return name == nullptr || *name == '\0' ? c.local_sec->name : name;
}

// The relocations of code that is not position-independent: they put the
// symbol's own address, or a part of it, into the code.
bool takes_link_time_address(unsigned int r_type) {
  switch (r_type) {
    case R_MIPS_26:
    case R_MIPS16_26:
    case R_MIPS_HI16:
    case R_MIPS_LO16:
    case R_MIPS_GPREL16:
    case R_MIPS16_GPREL:
    case R_MIPS_GPREL32:
    case R_MIPS_LITERAL:
    case R_MIPS_HIGHER:
    case R_MIPS_HIGHEST:
      return true;
    default:
      return false;
  }
}

// A section that is not part of the output counts as being at address 0.
jorb_vma output_address(const asection *sec) {
  return sec->output_section != nullptr ? sec->output_section->vma + sec->output_offset : 0;
}

// What stays the same for every relocation of one section's pass, worked
// out once: whether it is a MIPS16 stub, the entry of "_gp_disp", the gp
// values of the input and the output (with the input's GOT's offset), and
// the input's symbol-table facts.
struct pass_context {
  bool stub_section = false;
  elf_link_hash_entry *gp_disp = nullptr;
  bool have_gp = false;
  jorb_vma gp0 = 0, gp = 0;
  // ELF32 keeps the symbol index above an 8-bit type, so r_info 0x504 means symbol 5 and type 4;
  // ELF64 keeps it in the upper 32 bits.
  unsigned int sym_shift = 8;
  unsigned long extsymoff = 0;
  bool bad_symtab = false;

  pass_context(jorb *input)
      : sym_shift(mips_elf64_p(input) ? 32 : 8),
        extsymoff(first_global(input)),
        bad_symtab(elf_tdata(input)->bad_symtab) {}
  unsigned long symndx(const Elf_Internal_Rela *rel) const {
    return static_cast<unsigned long>(static_cast<std::uint64_t>(rel->r_info) >> sym_shift);
  }
  // As mips_elf_reloc_is_local without the forced-local test.
  bool local(unsigned long r_symndx, asection *const *local_sections) const {
    return r_symndx < extsymoff || (bad_symtab && local_sections != nullptr && local_sections[r_symndx] != nullptr);
  }
};

// Works out both gp values when the first relocation that needs them comes up and keeps them for
// the rest of the pass. With several GOTs an input may use one other than the first, and the
// adjustment moves the output's gp to the one this input uses.
void pass_gp(pass_context &ctx, jorb *output, jorb *input, jorb *dynobj) {
  if (ctx.have_gp) return;
  ctx.gp0 = _jorb_get_gp_value(input);
  ctx.gp = _jorb_get_gp_value(output);
  if (dynobj != nullptr) {
    asection *sgot = nullptr;
    if (mips_elf_got_section(dynobj, true) != nullptr)
      ctx.gp += mips_elf_adjust_gp(output, mips_elf_got_info(dynobj, &sgot), input);
  }
  ctx.have_gp = true;
}

// Finds the symbol's address, redirects it to a stub where one is needed, gets the GOT offset or
// gp the type calls for, and then applies the type's formula. `addend` arrives already shifted
// right by the howto's rightshift, which is why the jump types shift it left again. Nothing is
// stored in the section here, but GOT entries and dynamic relocations may be made on the way.
jorb_reloc_status_type compute_relocation(jorb *output, jorb *input, asection *input_section, jorb_link_info *info,
                                          const Elf_Internal_Rela *rel, jorb_vma addend,
                                          const reloc_howto_type *howto, Elf_Internal_Sym *local_syms,
                                          asection **local_sections, computed *out, bool save_addend,
                                          pass_context &ctx) {
  const unsigned int r_type = mips_r_type(rel->r_info);
  const unsigned long r_symndx = ctx.symndx(rel);
  const jorb_vma p = input_section->output_section->vma + input_section->output_offset + rel->r_offset;
  const bool was_local = ctx.local(r_symndx, local_sections);
  const unsigned long extsymoff = ctx.extsymoff;
  elf_obj_tdata *tdata = elf_tdata(input);
  jorb *dynobj = elf_hash_table(info)->dynobj;

  jorb_vma symbol = 0;
  jorb_vma gp = ~jorb_vma{0}, gp0 = ~jorb_vma{0};
  mips_link_hash_entry *h = nullptr;
  asection *sec = nullptr;
  bool gp_disp_p = false;
  bool target_is_16_bit_code_p = false;
  bool overflowed = false;
  // All ones means that no GOT entry has been found yet; the GOT helpers use the same value to
  // report that there is none.
  jorb_vma g = ~jorb_vma{0};
  jorb_vma value = 0;

  if (was_local) {
    Elf_Internal_Sym *sym = local_syms + r_symndx;
    sec = local_sections[r_symndx] != nullptr ? local_sections[r_symndx] : &jorb_abs_section;
    symbol = output_address(sec);
    // For a section symbol the section's address is already the answer. Other symbols add their
    // own offset, and so do those in merged sections.
    if (ELF_ST_TYPE(sym->st_info) != STT_SECTION || (sec->flags & SEC_MERGE) != 0) symbol += sym->st_value;
    if ((sec->flags & SEC_MERGE) != 0 && ELF_ST_TYPE(sym->st_info) == STT_SECTION) {
      asection *msec = sec;
      // The merge maps the offset to its new place and may switch `msec` to another section.
      // Taking `symbol` off here cancels its addition in the formulas below, so that symbol +
      // addend comes out as the mapped offset within `msec`.
      addend = _jorb_elf_rel_local_sym(output, sym, &msec, addend);
      addend -= symbol;
      addend += output_address(msec);
    }
    // An odd address tells a register jump that its target is MIPS16 code.
    if (sym->st_other == STO_MIPS16) symbol++;
    out->local_sym = sym;
    out->local_sec = sec;
    target_is_16_bit_code_p = sym->st_other == STO_MIPS16;
  } else {
    h = mips_entry(elf_follow(tdata->sym_hashes[r_symndx - extsymoff]));
    out->name = h->root.root.root.string;
    if (&h->root == ctx.gp_disp && !mips_newabi_p(input)) {
      // "_gp_disp" stands for the distance from the instruction to gp, which only a HI16/LO16 pair
      // can load, so other types against it are refused.
      if (r_type != R_MIPS_HI16 && r_type != R_MIPS_LO16) return jorb_reloc_notsupported;
      gp_disp_p = true;
    } else if ((h->root.root.type == jorb_link_hash_defined || h->root.root.type == jorb_link_hash_defweak) &&
               h->root.root.u.def.section != nullptr) {
      sec = h->root.root.u.def.section;
      symbol = h->root.root.u.def.value + (sec->output_section != nullptr ? output_address(sec) : 0);
    } else if (h->root.root.type == jorb_link_hash_undefweak) {
      symbol = 0;
    } else if (info->shared && !info->no_undefined && ELF_ST_VISIBILITY(h->root.other) == STV_DEFAULT) {
      // A shared object may leave a default-visibility symbol undefined for the run-time linker to
      // resolve; until then it counts as 0.
      symbol = 0;
    } else if (std::strcmp(out->name, "_DYNAMIC_LINK") == 0 || std::strcmp(out->name, "_DYNAMIC_LINKING") == 0) {
      JORB_ASSERT(!info->shared);
      JORB_ASSERT(jorb_get_section_by_name(output, ".dynamic") == nullptr);
      symbol = 0;
    } else {
      // The last argument tells the callback whether this is an error or just a warning: in a
      // shared object that allows undefined symbols, it is an error for symbols without default
      // visibility. If the callback returns true the link goes on with address 0.
      if (!(*info->callbacks->undefined_symbol)(
              info, out->name, input, input_section, rel->r_offset,
              !info->shared || info->no_undefined || ELF_ST_VISIBILITY(h->root.other) != STV_DEFAULT))
        return jorb_reloc_undefined;
      symbol = 0;
    }
    target_is_16_bit_code_p = h->root.other == STO_MIPS16;
  }

  // Calls into MIPS16 code and out of it go through their stubs.
  if (!info->relocateable) {
    // Any reference other than a MIPS16 jump goes to the function's stub when there is one. Stub
    // sections are exempt: a stub has to reach the real function, and redirecting it would make it
    // refer to itself.
    if (r_type != R_MIPS16_26 && !ctx.stub_section) {
      if (h != nullptr && h->fn_stub != nullptr) {
        JORB_ASSERT(h->need_fn_stub);
        symbol = output_address(h->fn_stub);
      } else if (h == nullptr && was_local && tdata->local_stubs != nullptr && tdata->local_stubs[r_symndx] != nullptr) {
        symbol = output_address(tdata->local_stubs[r_symndx]);
      }
    } else if (r_type == R_MIPS16_26 && h != nullptr && (h->call_stub != nullptr || h->call_fp_stub != nullptr) &&
               !target_is_16_bit_code_p) {
      asection *stub = nullptr;
      // With both kinds of call stub present, the floating-point one is chosen if this input has a
      // section whose name starts with CALL_FP_STUB. The comparison leaves out the terminating
      // NUL, so the function name that follows the prefix does not matter.
      if (h->call_stub != nullptr && h->call_fp_stub != nullptr) {
        stub = h->call_stub;
        for (asection *o = input->sections; o != nullptr; o = o->next)
          if (std::strncmp(o->name, CALL_FP_STUB, sizeof CALL_FP_STUB - 1) == 0) {
            stub = h->call_fp_stub;
            break;
          }
      } else {
        stub = h->call_stub != nullptr ? h->call_stub : h->call_fp_stub;
      }
      JORB_ASSERT(stub->_raw_size > 0);
      symbol = output_address(stub);
    }
  }
  out->require_jalx = !info->relocateable && ((r_type == R_MIPS16_26 && !target_is_16_bit_code_p) ||
                                              (r_type == R_MIPS_26 && target_is_16_bit_code_p));

  // `local_p` also covers globals that the link forced local, which use the GOT's local entries.
  // `was_local` keeps what the input's own symbol table said, and the gp-relative formulas depend
  // on that.
  bool local_p = was_local || (h != nullptr && (h->root.elf_link_hash_flags & ELF_LINK_FORCED_LOCAL) != 0);

  // Code that is not position-independent reaches a symbol through its
  // address at link time, and one that only a shared object defines has
  // none: the jump or the address would be garbage at run time.
  if (h != nullptr && !gp_disp_p && !info->relocateable && !local_p && takes_link_time_address(r_type) &&
      (h->root.elf_link_hash_flags & (ELF_LINK_HASH_DEF_DYNAMIC | ELF_LINK_HASH_DEF_REGULAR)) ==
          ELF_LINK_HASH_DEF_DYNAMIC) {
    (*_jorb_error_handler)(
        JORB_TEXT("%s: %s+0x%lx: %s against `%s', which only a shared object defines, needs position-independent code"),
        input_name(input), input_section->name, static_cast<unsigned long>(rel->r_offset), howto->name, out->name);
    jorb_set_error(jorb_error_bad_value);
    return jorb_reloc_other;
  }

  switch (r_type) {
    case R_MIPS_GOT_PAGE:
    case R_MIPS_GOT_OFST:
      // Globals whose dynamic index lies below the first one with a global GOT entry have no entry
      // of their own, so they are reached through page entries as locals are. That includes
      // symbols with index -1.
      local_p = local_p || h == nullptr || h->root.dynindx < static_cast<long>(mips_elf_get_global_gotsym_index(dynobj));
      if (local_p || r_type == R_MIPS_GOT_OFST) break;
      [[fallthrough]];
    case R_MIPS_CALL16:
    case R_MIPS_GOT16:
    case R_MIPS_GOT_DISP:
    case R_MIPS_GOT_HI16:
    case R_MIPS_CALL_HI16:
    case R_MIPS_GOT_LO16:
    case R_MIPS_CALL_LO16:
      if (!local_p) {
        // A global's entry holds the symbol alone: an addend in place (a
        // damaged file's) has no effect.
        g = mips_elf_global_got_index(dynobj, input, &h->root);
        asection *sgot = mips_elf_got_section(dynobj, false);
        // The entry is filled in here for a link without dynamic sections, or for a symbol that a
        // shared object defines and binds to itself. The size test keeps an index past the GOT
        // from being written.
        if (sgot != nullptr &&
            (!elf_hash_table(info)->dynamic_sections_created ||
             (info->shared && (info->symbolic || h->root.dynindx == -1) &&
              (h->root.elf_link_hash_flags & ELF_LINK_HASH_DEF_REGULAR) != 0)) &&
            g + mips_got_entry_size(output) <= sgot->_raw_size) {
          if (mips_got_entry_size(output) == 8)
            (big_input(output) ? jorb_putb64 : jorb_putl64)(symbol + addend, sgot->contents + g);
          else
            (big_input(output) ? jorb_putb32 : jorb_putl32)(symbol + addend, sgot->contents + g);
        }
      } else if (r_type == R_MIPS_GOT16 || r_type == R_MIPS_CALL16) {
        // A local GOT16 shares an entry that covers a whole stretch of addresses; the second
        // switch looks it up through mips_elf_got16_entry.
        break;
      } else {
        g = mips_elf_local_got_index(output, input, info, symbol + addend);
        if (g == ~jorb_vma{0}) return jorb_reloc_outofrange;
      }
      // From here on `g` is no longer an offset into the GOT but the entry's distance from gp,
      // which is what the instruction holds.
      g = mips_elf_got_offset_from_index(dynobj, output, input, g);
      break;
    case R_MIPS_HI16:
    case R_MIPS_LO16:
    case R_MIPS_GPREL16:
    case R_MIPS_GPREL32:
    case R_MIPS_LITERAL:
    case R_MIPS16_GPREL:
      pass_gp(ctx, output, input, dynobj);
      gp0 = ctx.gp0;
      gp = ctx.gp;
      break;
    default:
      break;
  }

  const jorb_vma mask = howto->dst_mask;
  switch (r_type) {
    case R_MIPS_NONE:
    case 35:  // R_MIPS_PJUMP
    case R_MIPS_JALR:
    case R_MIPS_GNU_VTINHERIT:
    case R_MIPS_GNU_VTENTRY:
      // These types put nothing into the section, so the caller moves on without storing.
      return jorb_reloc_continue;
    case R_MIPS_16:
      value = symbol + mips_elf_sign_extend_bits(addend, 16);
      overflowed = mips_elf_overflow_p(value, 16);
      break;
    case R_MIPS_32:
    case R_MIPS_REL32:
    case R_MIPS_64:
      // An address that is not final until load time needs a dynamic relocation. `value` starts as
      // the bare addend, and the call may change it into what the field should hold meanwhile.
      // Symbol 0 and sections that are not loaded are excluded, because the run-time linker has
      // nothing to do for them.
      if ((info->shared ||
           (elf_hash_table(info)->dynamic_sections_created && h != nullptr &&
            (h->root.elf_link_hash_flags & ELF_LINK_HASH_DEF_DYNAMIC) != 0 &&
            (h->root.elf_link_hash_flags & ELF_LINK_HASH_DEF_REGULAR) == 0)) &&
          r_symndx != 0 && (input_section->flags & SEC_ALLOC) != 0) {
        value = addend;
        if (!mips_elf_create_dynamic_relocation(output, info, rel, h, sec, symbol, &value, input_section))
          return jorb_reloc_undefined;
      } else {
        value = r_type != R_MIPS_REL32 ? symbol + addend : addend;
      }
      value &= mask;
      break;
    case R_MIPS_26:
    case R_MIPS16_26:
      // For a local symbol the addend is an offset inside the 256 MB region of the instruction
      // after the jump, so that region's top four bits are added. For a global it is a signed
      // 28-bit offset: symbol 0x400100 with addend 0 gives the field 0x100040.
      if (local_p)
        value = (((addend << 2) | ((p + 4) & 0xf0000000)) + symbol) >> 2;
      else
        value = (mips_elf_sign_extend_bits(addend << 2, 28) + symbol) >> 2;
      value &= mask;
      break;
    case R_MIPS_HI16:
      if (!gp_disp_p) {
        // The high part is rounded up when the low half will be read as negative: 0x12348000
        // splits into 0x1235 and 0x8000, and 0x12350000 - 0x8000 is the address again.
        value = mips_elf_high_part(symbol + addend) & mask;
      } else {
        value = mips_elf_high_part(addend + gp - p);
        overflowed = mips_elf_overflow_p(value, 16);
      }
      break;
    case R_MIPS_LO16:
      if (!gp_disp_p)
        value = (symbol + addend) & mask;
      else
        value = addend + gp - p + 4;
      break;
    case R_MIPS_LITERAL:
    case R_MIPS_GPREL16:
    case R_MIPS16_GPREL:
      // An addend read from the field has just 16 bits and needs its sign restored; one from a
      // RELA record already has its full width.
      if (howto->partial_inplace) addend = mips_elf_sign_extend_bits(addend, 16);
      value = symbol + addend - gp;
      // For a local symbol the input's addend was taken relative to the input's own gp, so that is
      // added back before the new gp counts. With symbol 0x10010000, addend -0x7ff0, gp0 0x7ff0
      // and gp 0x10017ff0 the result is -0x7ff0, which still fits in 16 bits.
      if (was_local) value += gp0;
      overflowed = mips_elf_overflow_p(value, 16);
      break;
    case R_MIPS_GOT16:
    case R_MIPS_CALL16:
      if (local_p) {
        jorb_vma idx = mips_elf_got16_entry(output, input, info, symbol + addend, !was_local);
        if (idx == ~jorb_vma{0}) return jorb_reloc_outofrange;
        value = mips_elf_got_offset_from_index(dynobj, output, input, idx);
        overflowed = mips_elf_overflow_p(value, 16);
        break;
      }
      [[fallthrough]];
    case R_MIPS_GOT_DISP:
      value = g;
      overflowed = mips_elf_overflow_p(value, 16);
      break;
    case R_MIPS_GPREL32:
      value = addend + symbol + gp0 - gp;
      // When another relocation follows at the same offset the full value is handed on to it;
      // cutting it to the field here would lose the upper bits.
      if (!save_addend) value &= mask;
      break;
    case R_MIPS_PC16:
      value = mips_elf_sign_extend_bits(addend, 16) + symbol - p;
      overflowed = mips_elf_overflow_p(value, 16);
      break;
    case R_MIPS_GOT_HI16:
    case R_MIPS_CALL_HI16:
      value = mips_elf_high_part(g) & mask;
      break;
    case R_MIPS_GOT_LO16:
    case R_MIPS_CALL_LO16:
      value = g & mask;
      break;
    case R_MIPS_GOT_PAGE:
      if (local_p) {
        // The page entry holds a nearby address and the matching R_MIPS_GOT_OFST supplies the
        // rest; both ask mips_elf_got_page about the same symbol and addend so that the two parts
        // add up.
        value = mips_elf_got_page(output, input, info, symbol + addend, nullptr);
        if (value == ~jorb_vma{0}) return jorb_reloc_outofrange;
        value = mips_elf_got_offset_from_index(dynobj, output, input, value);
      } else {
        value = g;
      }
      overflowed = mips_elf_overflow_p(value, 16);
      break;
    case R_MIPS_GOT_OFST:
      if (local_p)
        mips_elf_got_page(output, input, info, symbol + addend, &value);
      else
        value = addend;
      overflowed = mips_elf_overflow_p(value, 16);
      break;
    case R_MIPS_SUB:
      value = (symbol - addend) & mask;
      break;
    case R_MIPS_HIGHER:
      value = mips_elf_higher_part(symbol + addend) & mask;
      break;
    case R_MIPS_HIGHEST:
      value = mips_elf_highest_part(symbol + addend) & mask;
      break;
    case R_MIPS_SCN_DISP:
      value = (symbol + addend - (sec != nullptr ? sec->output_offset : 0)) & mask;
      break;
    case R_MIPS_PC32:
    case R_MIPS_PC64:
    case R_MIPS_GNU_REL_LO16:
      value = (symbol + addend - p) & mask;
      break;
    case R_MIPS_GNU_REL16_S2:
      // The field counts instructions while the distance is in bytes, so the range is tested on 18
      // bits before the shift. With symbol 0x400100, place 0x400000 and a field of 0xffff (-1, or
      // -4 bytes) the distance is 0xfc and 0x3f is stored.
      value = symbol + mips_elf_sign_extend_bits(addend << 2, 18) - p;
      overflowed = mips_elf_overflow_p(value, 18);
      value = (value >> 2) & mask;
      break;
    case R_MIPS_GNU_REL_HI16:
      value = mips_elf_high_part(symbol + addend - p) & mask;
      break;
    default:
      return jorb_reloc_notsupported;
  }
  // The value is handed back even on overflow, because the link goes on and stores it when the
  // overflow callback returns true.
  out->value = value;
  return overflowed ? jorb_reloc_overflow : jorb_reloc_ok;
}

// The short path of a static link's pass: the four kinds of o32 REL
// relocation that make up most programs (R_MIPS_32, R_MIPS_26 and HI16/LO16
// pairs), against symbols with a plain address (no MIPS16 code or stub, no
// merged section, not _gp_disp), each alone at its offset.  It computes and
// stores what the full path would; it returns false, having changed nothing,
// for anything else, which the full path then takes (and reports).
struct short_path {
  bool usable = false;
  bool big = false;
  // Indexed by relocation type. A null entry, for a type not covered or one without a four-byte
  // field, sends the relocation to the full path.
  const reloc_howto_type *howto[R_MIPS_LO16 + 1] = {};
  jorb_vma section_address = 0;

  short_path(jorb *output, jorb_link_info *info, jorb *input, asection *input_section, const pass_context &ctx) {
    const elf_obj_tdata *tdata = elf_tdata(input);
    const jorb_elf_section_data *esd = elf_section_data(input_section);
    const elf_size_info *isz = get_elf_backend_data(input)->s;
    // These conditions hold for a whole section, so they are tested once here. They leave a plain
    // static o32 link with a single REL table, which lets relocate() skip dynamic relocations,
    // local stubs and addends kept in records.
    usable = !info->relocateable && !info->shared && !elf_hash_table(info)->dynamic_sections_created &&
             !mips_newabi_p(input) && !mips_newabi_p(output) && !ctx.stub_section && tdata->local_stubs == nullptr &&
             esd->rel_hdr2 == nullptr && elf_rel_header(esd).sh_entsize == isz->sizeof_rel && isz->int_rels_per_ext_rel == 1 &&
             input_section->output_section != nullptr;
    if (!usable) return;
    big = big_input(input);
    for (unsigned int t : {R_MIPS_32, R_MIPS_26, R_MIPS_HI16, R_MIPS_LO16}) {
      const reloc_howto_type *h = howto_of(input, t, false);
      howto[t] = h->size == 2 ? h : nullptr;  // four-byte fields only
    }
    section_address = input_section->output_section->vma + input_section->output_offset;
  }

  jorb_vma get(const jorb_byte *p) const { return big ? jorb_getb32(p) : jorb_getl32(p); }
  void put(jorb_byte *p, jorb_vma v) const { big ? jorb_putb32(v, p) : jorb_putl32(v, p); }

  // The field's addend, as the full path reads it.
  jorb_vma addend(const reloc_howto_type *h, const jorb_byte *field) const {
    return (get(field) & h->src_mask) << h->rightshift;
  }

  bool relocate(jorb *output, jorb *input, jorb_link_info *info, pass_context &ctx, Elf_Internal_Rela *rel,
                const Elf_Internal_Rela *relend, unsigned long r_symndx, jorb_size_type section_size,
                bool local_p, Elf_Internal_Sym *local_syms, asection **local_sections, jorb_byte *contents) const {
    const unsigned int r_type = mips_r_type(rel->r_info);
    // The range test has to come first, since it is what keeps the type from indexing past the
    // array.
    if (r_type > R_MIPS_LO16 || howto[r_type] == nullptr) return false;
    const reloc_howto_type *h = howto[r_type];
    // Written as a subtraction so that a huge offset cannot wrap round: with 8 bytes of contents,
    // offset 6 leaves 2 and is refused.
    if (rel->r_offset > section_size || section_size - rel->r_offset < 4) return false;
    // A second relocation at this offset needs the unstored result of the first, which this path
    // does not carry.
    if (rel + 1 < relend && rel[1].r_offset == rel->r_offset && mips_r_type(rel[1].r_info) != R_MIPS_NONE) return false;

    jorb_vma symbol;
    if (local_p) {
      const Elf_Internal_Sym *sym = local_syms + r_symndx;
      const asection *sec = local_sections[r_symndx] != nullptr ? local_sections[r_symndx] : &jorb_abs_section;
      if ((sec->flags & SEC_MERGE) != 0 || sym->st_other == STO_MIPS16) return false;
      symbol = output_address(sec);
      if (ELF_ST_TYPE(sym->st_info) != STT_SECTION) symbol += sym->st_value;
    } else {
      const mips_link_hash_entry *e = mips_entry(elf_follow(elf_tdata(input)->sym_hashes[r_symndx - ctx.extsymoff]));
      if (&e->root == ctx.gp_disp ||
          (e->root.root.type != jorb_link_hash_defined && e->root.root.type != jorb_link_hash_defweak) ||
          e->root.root.u.def.section == nullptr || e->root.other == STO_MIPS16 || e->fn_stub != nullptr)
        return false;
      const asection *sec = e->root.root.u.def.section;
      symbol = e->root.root.u.def.value + (sec->output_section != nullptr ? output_address(sec) : 0);
      // For a global the flag now means forced local, the same rule the full path uses to choose
      // between the two R_MIPS_26 formulas.
      local_p = (e->root.elf_link_hash_flags & ELF_LINK_FORCED_LOCAL) != 0;
    }

    jorb_byte *field = contents + rel->r_offset;
    jorb_vma addend = this->addend(h, field);
    if (r_type == R_MIPS_HI16) {
      // Its LO16 follows it (else the full path looks further).
      if (rel + 1 >= relend || mips_r_type(rel[1].r_info) != R_MIPS_LO16) return false;
      const Elf_Internal_Rela *lo = rel + 1;
      const reloc_howto_type *lo_howto = howto[R_MIPS_LO16];
      if (lo_howto == nullptr || lo->r_offset > section_size || section_size - lo->r_offset < 4) return false;
      // The pair's addend is the high half moved up plus the signed low half: 1 and 0x8000 give
      // 0x10000 - 0x8000 = 0x8000. The LO16 field is still untouched here because relocations are
      // handled in order.
      addend = (addend << 16) + mips_elf_sign_extend_bits(this->addend(lo_howto, contents + lo->r_offset), 16);
    }
    addend >>= h->rightshift;

    jorb_vma value;
    switch (r_type) {
      case R_MIPS_32:
        value = symbol + addend;
        break;
      case R_MIPS_26: {
        const jorb_vma p = section_address + rel->r_offset;
        value = local_p ? (((addend << 2) | ((p + 4) & 0xf0000000)) + symbol) >> 2
                        : (mips_elf_sign_extend_bits(addend << 2, 28) + symbol) >> 2;
        break;
      }
      case R_MIPS_HI16:
        pass_gp(ctx, output, input, elf_hash_table(info)->dynobj);
        value = mips_elf_high_part(symbol + addend);
        break;
      default:  // R_MIPS_LO16
        pass_gp(ctx, output, input, elf_hash_table(info)->dynobj);
        value = symbol + addend;
        break;
    }
    // The first write to the section. Every return of false lies above it, so the full path can
    // start afresh on the same relocation.
    put(field, (get(field) & ~h->dst_mask) | (value & h->dst_mask));
    return true;
  }
};

// Whether local symbol R_SYMNDX is the section symbol of a mergeable
// section, whose references are mapped through the merge by their offset.
bool merged_section_symbol(const Elf_Internal_Sym *local_syms, asection *const *local_sections,
                           unsigned long r_symndx) {
  const asection *sec = local_sections[r_symndx];
  return sec != nullptr && (sec->flags & SEC_MERGE) != 0 && ELF_ST_TYPE(local_syms[r_symndx].st_info) == STT_SECTION;
}

// The relocatable link's rewrite of one relocation against a local symbol.
bool relocatable_rewrite(jorb_link_info *info, jorb *output, jorb *input, asection *input_section,
                         Elf_Internal_Rela *rel, const reloc_howto_type *howto, jorb_vma addend,
                         Elf_Internal_Sym *local_syms, asection **local_sections, jorb_byte *contents, bool rela_p) {
  const unsigned int r_type = mips_r_type(rel->r_info);
  // The caller moved the offset to the low word of the big-endian 64-bit field; this moves it
  // back, since the relocation is kept in the output.
  if (r_type == R_MIPS_64 && !mips_newabi_p(output) && big_input(input)) rel->r_offset -= 4;
  // A relocation against a global keeps its symbol in the output, so its addend stays right as it
  // is.
  if (!mips_elf_reloc_is_local(input, rel, local_sections, false)) return true;
  if (r_type == R_MIPS16_GPREL || r_type == R_MIPS_GPREL16 || r_type == R_MIPS_GPREL32 || r_type == R_MIPS_LITERAL)
    addend -= _jorb_get_gp_value(output) - _jorb_get_gp_value(input);
  const unsigned long r_symndx = mips_r_sym(output, rel->r_info);
  Elf_Internal_Sym *sym = local_syms + r_symndx;
  // The symbol will mean the start of the output section, so the addend takes over the input
  // section's place in it: 0x10 in a section placed at 0x200 becomes 0x210.
  if (ELF_ST_TYPE(sym->st_info) == STT_SECTION) addend += local_sections[r_symndx]->output_offset;
  if (howto->partial_inplace) {
    // A field of these types holds just one 16-bit part of the addend, so that part is cut out of
    // the full sum. This is done after the additions above so that a carry from the lower bits is
    // not lost.
    if (r_type == R_MIPS_HI16 || r_type == R_MIPS_GOT16 || r_type == R_MIPS_GNU_REL_HI16)
      addend = mips_elf_high_part(addend);
    else if (r_type == R_MIPS_HIGHER)
      addend = mips_elf_higher_part(addend);
    else if (r_type == R_MIPS_HIGHEST)
      addend = mips_elf_highest_part(addend);
  }
  if (rela_p) {
    // A RELA addend stays in the record, in the howto's unit.
    rel->r_addend = static_cast<std::int64_t>(addend);
    return true;
  }
  if (r_type == R_MIPS_NONE) return true;
  // The field holds the addend a later link reads: the source mask applies.
  addend >>= howto->rightshift;
  addend &= howto->src_mask;
  if (r_type == R_MIPS_64 && !mips_newabi_p(output)) {
    // An old-ABI 64-bit field holds the 32-bit addend, sign-extended.
    const bool big = big_input(input);
    // An addend of 0x80000000 or more gets a high word of all ones and others get zero. The words
    // are stored apart because their order follows the byte order.
    jorb_vma sign = (addend & 0x80000000u) != 0 ? 0xffffffffu : 0;
    jorb_byte *f = contents + rel->r_offset;
    if (big) {
      jorb_putb32(sign, f);
      jorb_putb32(addend, f + 4);
    } else {
      jorb_putl32(addend, f);
      jorb_putl32(sign, f + 4);
    }
    return true;
  }
  return perform_relocation(info, howto, rel, addend, input, input_section, contents, false);
}

}  // namespace

jorb_boolean _jorb_mips_elf_relocate_section(jorb *output, jorb_link_info *info, jorb *input, asection *input_section,
                                             jorb_byte *contents, Elf_Internal_Rela *relocs,
                                             Elf_Internal_Sym *local_syms, asection **local_sections) {
  // Some formats expand one record of the file into several internal relocations, so the section's
  // count is multiplied to cover them all.
  const jorb_size_type per = get_elf_backend_data(output)->s->int_rels_per_ext_rel;
  return _jorb_mips_elf_relocate_run(output, info, input, input_section, contents, relocs,
                                     static_cast<jorb_size_type>(input_section->reloc_count) * per, local_syms,
                                     local_sections);
}

// Each relocation has its symbol index checked, is offered to the short path, and otherwise gets
// its howto, field bounds and addend before compute_relocation and the store. A run must hold each
// high part together with its LO16 and each chain at one offset as a whole, since nothing is
// carried from one call to the next; _jorb_mips_elf_relocate_window picks ends that respect this.
jorb_boolean _jorb_mips_elf_relocate_run(jorb *output, jorb_link_info *info, jorb *input, asection *input_section,
                                         jorb_byte *contents, Elf_Internal_Rela *relocs, jorb_size_type count,
                                         Elf_Internal_Sym *local_syms, asection **local_sections) {
  const elf_size_info *isz = get_elf_backend_data(input)->s;
  jorb_elf_section_data *esd = elf_section_data(input_section);
  const Elf_Internal_Shdr *rel_hdr = &elf_rel_header(esd);
  Elf_Internal_Rela *const relend = relocs + count;
  // A section may have two relocation tables, one REL and one RELA. Relocations up to this count
  // come from the first header and later ones from `rel_hdr2`, which decides where the addend is
  // read.
  const jorb_size_type first_count =
      rel_hdr->sh_entsize != 0 ? static_cast<jorb_size_type>(rel_hdr->sh_size / rel_hdr->sh_entsize) : 0;
  pass_context ctx(input);
  ctx.stub_section = mips_elf_stub_section_p(input, input_section);
  if (!info->relocateable)
    ctx.gp_disp = elf_link_hash_lookup(elf_hash_table(info), "_gp_disp", false, false, false);
  const elf_obj_tdata *tdata = elf_tdata(input);
  // A symbol table header without an entry size gives 0 symbols, so that every index is then
  // reported as malformed instead of being divided by zero.
  const jorb_size_type nsyms =
      tdata->symtab_hdr.sh_entsize != 0 ? tdata->symtab_hdr.sh_size / tdata->symtab_hdr.sh_entsize : 0;
  const unsigned long extsymoff = ctx.extsymoff;
  const jorb_size_type section_size = input_section->_raw_size;

  jorb_vma addend = 0;
  bool use_saved_addend_p = false;
  // The high half of the last HI16 or GOT16 against each merged section's
  // symbol: a LO16's own 16 bits cannot say which string it reaches once
  // the section is 64 KiB or more, so every LO16 after it (the one that
  // follows it, and others sharing its register) takes the pair's whole
  // offset through the merge.
  std::unordered_map<unsigned long, jorb_vma> merged_high;
  const short_path quick(output, info, input, input_section, ctx);
  const jorb_size_type quick_count = first_count * isz->int_rels_per_ext_rel;
  for (Elf_Internal_Rela *rel = relocs; rel < relend; rel++) {
    // Prefetching is done in two steps: the slot that points to a symbol's entry is fetched 16
    // relocations ahead, so that it is at hand when the entry itself is fetched 8 ahead.
    if (rel + 16 < relend) {
      elf_prefetch_reloc_slot(tdata->sym_hashes, extsymoff, nsyms, rel + 16, ctx.sym_shift);
      // A mixed symbol table asks local_sections about every index.
      if (const unsigned long ahead = ctx.symndx(rel + 16); ctx.bad_symtab && local_sections != nullptr && ahead < nsyms)
        __builtin_prefetch(&local_sections[ahead]);
    }
    if (rel + 8 < relend) {
      elf_prefetch_reloc_entry(tdata->sym_hashes, extsymoff, nsyms, rel + 8, ctx.sym_shift, mips_link_entry_hot_bytes);
      if (const unsigned long ahead = ctx.symndx(rel + 8);
          local_syms != nullptr && ahead < nsyms && ctx.local(ahead, local_sections))
        __builtin_prefetch(&local_syms[ahead]);
    }
    const unsigned int r_type = mips_r_type(rel->r_info);
    const jorb_size_type index = static_cast<jorb_size_type>(rel - relocs);
    const unsigned long r_symndx = ctx.symndx(rel);
    // A symbol index from the file is checked before it picks a symbol.
    bool bad_index = r_symndx >= nsyms;
    const bool local = !bad_index && ctx.local(r_symndx, local_sections);
    if (!bad_index) {
      if (local)
        bad_index = local_syms == nullptr || local_sections == nullptr ||
                    (local_sections[r_symndx] == nullptr && r_symndx != 0);
      else
        bad_index = tdata->sym_hashes == nullptr || tdata->sym_hashes[r_symndx - extsymoff] == nullptr;
    }
    if (bad_index) {
      (*_jorb_error_handler)(JORB_TEXT("%s: Malformed reloc detected for section %s"), input_name(input),
                             input_section->name);
      jorb_set_error(jorb_error_bad_value);
      return false;
    }
    // The short path reads its addend from the field, so it is left out while a value is being
    // carried from an earlier relocation at the same offset.
    if (quick.usable && !use_saved_addend_p && index < quick_count &&
        quick.relocate(output, input, info, ctx, rel, relend, r_symndx, section_size, local, local_syms, local_sections,
                       contents))
      continue;

    const reloc_howto_type *howto;
    bool rela_relocation_p = true;
    // Old-ABI code treats a 64-bit field as a 32-bit one with its sign extended. In big-endian
    // data the low word is the second one, so an offset of 0x10 becomes 0x14 for the work below
    // and is moved back when the result is stored.
    if (r_type == R_MIPS_64 && !mips_newabi_p(input)) {
      howto = howto_of(input, R_MIPS_32, false);
      if (big_input(input)) rel->r_offset += 4;
    } else if (mips_newabi_p(input)) {
      const bool in_first = index < first_count * isz->int_rels_per_ext_rel;
      // The comparison gives the kind of the table this relocation came from. If the first is
      // RELA, its relocations yield true and the second's false; if the first is REL, it is the
      // other way round.
      howto = howto_of(input, r_type, in_first == (rel_hdr->sh_entsize == isz->sizeof_rela));
    } else {
      howto = howto_of(input, r_type, false);
    }

    // Every field lies wholly inside its section.
    const unsigned int bytes = r_type == R_MIPS_64 && !mips_newabi_p(output) ? 8 : field_bytes(howto);
    // Takes back the shift by 4 made above, so that the bounds cover the field from its real
    // start.
    const jorb_vma field_start = r_type == R_MIPS_64 && !mips_newabi_p(input) && big_input(input) ? rel->r_offset - 4
                                                                                                  : rel->r_offset;
    if (r_type != R_MIPS_NONE &&
        (bytes == 0 || field_start > section_size || section_size - field_start < bytes)) {
      (*_jorb_error_handler)(JORB_TEXT("%s: %s+0x%lx: relocation %s lies outside its section"), input_name(input),
                             input_section->name, static_cast<unsigned long>(field_start), howto->name);
      jorb_set_error(jorb_error_bad_value);
      return false;
    }

    // With a carried value the addend is already in place: it is the result of the previous
    // relocation at this offset.
    if (!use_saved_addend_p) {
      const Elf_Internal_Shdr *hdr = index < first_count * isz->int_rels_per_ext_rel ? rel_hdr : esd->rel_hdr2;
      // REL records have no addend of their own; it lies in the section's bytes, which is why it
      // has to be read before anything is stored there.
      if (hdr != nullptr && hdr->sh_entsize == isz->sizeof_rel) {
        rela_relocation_p = false;
        // R_MIPS_NONE has no field (its offset may lie anywhere) and so no
        // addend in place.
        addend = r_type == R_MIPS_NONE ? 0 : mips_elf_obtain_contents(howto, rel, input, contents);
        addend &= howto->src_mask;
        addend <<= howto->rightshift;
        const bool local = ctx.local(r_symndx, local_sections);
        // A high part alone does not give the addend, since the low half may be negative and
        // borrow from it. A GOT16 against a global has no LO16 partner, so just the local kind is
        // paired.
        if (r_type == R_MIPS_HI16 || r_type == R_MIPS_GNU_REL_HI16 || (r_type == R_MIPS_GOT16 && local)) {
          if (r_type != R_MIPS_GNU_REL_HI16 && local && merged_section_symbol(local_syms, local_sections, r_symndx))
            merged_high[r_symndx] = addend;
          const unsigned int lo_type = r_type == R_MIPS_GNU_REL_HI16 ? R_MIPS_GNU_REL_LO16 : R_MIPS_LO16;
          const Elf_Internal_Rela *lo = find_paired_reloc(lo_type, rel, relend);
          if (lo == nullptr) return false;
          const reloc_howto_type *lo_howto = howto_of(input, lo_type, false);
          if (lo->r_offset > section_size || section_size - lo->r_offset < field_bytes(lo_howto)) {
            (*_jorb_error_handler)(JORB_TEXT("%s: %s+0x%lx: relocation %s lies outside its section"),
                                   input_name(input), input_section->name, static_cast<unsigned long>(lo->r_offset),
                                   lo_howto->name);
            jorb_set_error(jorb_error_bad_value);
            return false;
          }
          jorb_vma l = mips_elf_obtain_contents(lo_howto, lo, input, contents);
          l &= lo_howto->src_mask;
          l <<= lo_howto->rightshift;
          l = mips_elf_sign_extend_bits(l, 16);
          // High 0x1235 with low 0x8000 gives 0x12350000 - 0x8000 = 0x12348000.
          addend = (addend << 16) + l;
          // Both parts are relative to their own place. Taking off the distance between them makes
          // the high part split the same number as its LO16, the symbol plus the addend less the
          // LO16's address.
          if (r_type == R_MIPS_GNU_REL_HI16) addend -= lo->r_offset - rel->r_offset;
        } else if (r_type == R_MIPS_LO16 && local && !merged_high.empty()) {
          if (const auto high = merged_high.find(r_symndx); high != merged_high.end())
            addend = (high->second << 16) + mips_elf_sign_extend_bits(addend, 16);
        } else if (r_type == R_MIPS16_GPREL) {
          // Gathers the scattered bits of the extended instruction into a plain 16-bit offset, the
          // reverse of perform_relocation: 0x2220014 gives 0x1234.
          addend = ((addend & 0x1f0000) >> 5) | ((addend & 0x7e00000) >> 16) | (addend & 0x1f);
        }
      } else {
        addend = static_cast<jorb_vma>(rel->r_addend);
      }
    }

    if (info->relocateable) {
      if (!relocatable_rewrite(info, output, input, input_section, rel, howto, addend, local_syms, local_sections,
                               contents, rela_relocation_p))
        return false;
      continue;
    }

    // Relocations at one offset form a chain in which each result is the next one's addend, and
    // just the last is stored. R_MIPS_NONE ends a chain, as it fills the unused places of a record
    // that holds several types.
    use_saved_addend_p = rel + 1 < relend && rel[1].r_offset == rel->r_offset && mips_r_type(rel[1].r_info) != R_MIPS_NONE;
    addend >>= howto->rightshift;

    computed c;
    jorb_reloc_status_type r = compute_relocation(output, input, input_section, info, rel, addend, howto, local_syms,
                                                  local_sections, &c, use_saved_addend_p, ctx);
    switch (r) {
      case jorb_reloc_continue:
      // The field is left as it was: the type stores nothing, or the symbol could not be resolved
      // and the callbacks have been told.
      case jorb_reloc_undefined:
        continue;
      case jorb_reloc_notsupported:
        (*info->callbacks->warning)(info, JORB_TEXT("internal error: unsupported relocation error"),
                                    symbol_name(input, c), input,
                                    input_section, rel->r_offset);
        return false;
      case jorb_reloc_overflow:
        // An intermediate result of a chain may go beyond the field's range, since it is not what
        // gets stored, so overflow is reported for the last one alone.
        if (!use_saved_addend_p) {
          const char *name = symbol_name(input, c);
          JORB_ASSERT(name != nullptr);
          if (!(*info->callbacks->reloc_overflow)(info, name != nullptr ? name : "", howto->name, 0, input,
                                                  input_section, rel->r_offset))
            return false;
        }
        break;
      case jorb_reloc_ok:
        break;
      case jorb_reloc_other:
        return false;  // reported where it was found
      case jorb_reloc_outofrange:
        // The GOT has no entry for it: the scan of a damaged input made none.
        (*info->callbacks->warning)(info, JORB_TEXT("no GOT entry was made for this relocation"),
                                    symbol_name(input, c), input, input_section, rel->r_offset);
        return false;
      default:
        (*info->callbacks->warning)(info, JORB_TEXT("internal error: dangerous error"), symbol_name(input, c), input,
                                    input_section, rel->r_offset);
        return false;
    }
    if (use_saved_addend_p) {
      addend = c.value;
      continue;
    }
    // Stores both words of an old-ABI 64-bit field: 0x80001000 is written with a high word of
    // 0xffffffff and 0x00001000 with one of zero. perform_relocation would have filled just the
    // four bytes of the 32-bit howto.
    if (r_type == R_MIPS_64 && !mips_newabi_p(output)) {
      const jorb_vma sign = (c.value & 0x80000000u) != 0 ? 0xffffffffu : 0;
      if (big_input(input)) {
        rel->r_offset -= 4;
        jorb_putb32(sign, contents + rel->r_offset);
        jorb_putb32(c.value, contents + rel->r_offset + 4);
      } else {
        jorb_putl32(c.value, contents + rel->r_offset);
        jorb_putl32(sign, contents + rel->r_offset + 4);
      }
      continue;
    }
    if (!perform_relocation(info, howto, rel, c.value, input, input_section, contents, c.require_jalx)) return false;
  }
  return true;
}

namespace {

// The address a JALR relocation's symbol ends up at, or false when the jump
// must stay as it is (undefined, preemptible, or an index from nowhere).  A
// mixed symbol table (every ELF64 object) gives its locals no link entry:
// they are read as locals.  `failed` is set when the symbols cannot be read.
bool jalr_target(jorb *ajorb, jorb_link_info *info, unsigned long r_symndx, const elf_local_count &lc,
                 Elf_Internal_Sym *&isym, bool &isym_read, bool &failed, jorb_vma *value) {
  const Elf_Internal_Shdr *symtab_hdr = &elf_tdata(ajorb)->symtab_hdr;
  const jorb_size_type nsyms = symtab_hdr->sh_entsize != 0 ? symtab_hdr->sh_size / symtab_hdr->sh_entsize : 0;
  if (r_symndx >= nsyms) return false;
  elf_link_hash_entry *h = nullptr;
  // In a mixed table the globals start at 0, so a local's index also reaches this lookup and finds
  // a null entry, which sends it to the local branch below.
  if (r_symndx >= lc.extsymoff && elf_tdata(ajorb)->sym_hashes != nullptr)
    h = elf_tdata(ajorb)->sym_hashes[r_symndx - lc.extsymoff];
  if (h == nullptr) {
    if (r_symndx >= lc.locsymcount) return false;
    if (isym == nullptr) {
      // The symbols are read when the first local target needs them and stay in the caller's
      // `isym` for later calls; _jorb_mips_elf_relax_section releases them at its end.
      isym = elf_link_local_symbols(ajorb, lc.locsymcount, &isym_read);
      if (isym == nullptr) {
        failed = true;
        return false;
      }
    }
    const Elf_Internal_Sym &sym = isym[r_symndx];
    asection *sec;
    switch (sym.st_shndx) {
      case SHN_UNDEF: return false;
      case SHN_ABS: sec = &jorb_abs_section; break;
      case SHN_COMMON: sec = &jorb_com_section; break;
      default: sec = jorb_section_from_elf_index(ajorb, sym.st_shndx); break;
    }
    if (sec == nullptr || sec->output_section == nullptr) return false;
    *value = sym.st_value + sec->output_section->vma + sec->output_offset;
    return true;
  }
  h = elf_follow(h);
  if ((h->root.type != jorb_link_hash_defined && h->root.type != jorb_link_hash_defweak) ||
      h->root.u.def.section == nullptr)
    return false;
  // Another module may take the call in a shared object.
  if (info->shared && !info->symbolic && (h->elf_link_hash_flags & ELF_LINK_FORCED_LOCAL) == 0) return false;
  asection *sec = h->root.u.def.section;
  *value = h->root.u.def.value;
  if (sec->output_section != nullptr) *value += sec->output_section->vma + sec->output_offset;
  return true;
}

}  // namespace

// A register jump to a target within a branch's reach becomes that branch:
// jalr becomes bal, jr becomes b.  The jump's source register no longer
// matters, so the sequence that loaded it stays as it was.
jorb_boolean _jorb_mips_elf_relax_section(jorb *ajorb, asection *sec, jorb_link_info *info, jorb_boolean *again) {
  *again = false;
  // Each replacement is as long as the instruction it replaces, so no code moves and `again` stays
  // false: one pass is enough.
  if (info->relocateable || (sec->flags & SEC_RELOC) == 0 || sec->reloc_count == 0) return true;
  if (sec->output_section == nullptr) return true;
  Elf_Internal_Rela *relocs = _jorb_elf32_link_read_relocs(ajorb, sec, nullptr, nullptr, info->keep_memory);
  // Relocations that cannot be read mean that nothing is shortened; the section stays valid as it
  // is, so this is not treated as a failure.
  if (relocs == nullptr) return true;
  const jorb_size_type nrel = static_cast<jorb_size_type>(sec->reloc_count) * get_elf_backend_data(ajorb)->s->int_rels_per_ext_rel;
  const jorb_vma sec_start = sec->output_section->vma + sec->output_offset;
  const elf_local_count lc = elf_local_symbol_count(ajorb);
  const bool big = big_input(ajorb);

  Elf_Internal_Sym *isym = nullptr;
  bool isym_read = false;
  jorb_byte *contents = elf_section_data(sec)->this_hdr.contents;
  jorb_byte *own = nullptr;
  bool changed = false;
  bool ok = true;
  for (const Elf_Internal_Rela *rel = relocs; rel < relocs + nrel; rel++) {
    if (mips_r_type(rel->r_info) != R_MIPS_JALR) continue;
    if (rel->r_offset > sec->_raw_size || sec->_raw_size - rel->r_offset < 4) continue;
    const unsigned long r_symndx = mips_r_sym(ajorb, rel->r_info);
    jorb_vma value;
    bool failed = false;
    if (!jalr_target(ajorb, info, r_symndx, lc, isym, isym_read, failed, &value)) {
      if (!failed) continue;
      ok = false;
      break;
    }
    // A branch counts from the instruction after it, hence the 4. A target at 0x400100 and a jump
    // at 0x400000 give 0xfc bytes, or 0x3f instructions.
    auto offset = static_cast<jorb_signed_vma>(value + static_cast<jorb_vma>(rel->r_addend) -
                                               (sec_start + rel->r_offset + 4));
    if ((offset & 3) != 0) continue;
    offset >>= 2;
    // The branch has a signed 16-bit count of instructions, which reaches from 0x20000 bytes back
    // to 0x1fffc bytes ahead. Farther targets keep their register jump.
    if (offset < -0x8000 || offset >= 0x8000) continue;
    // The contents are read when the first jump within reach turns up, so sections without one
    // cost no read. Contents already held by the section are changed in place.
    if (contents == nullptr) {
      own = static_cast<jorb_byte *>(jorb_malloc(sec->_raw_size != 0 ? sec->_raw_size : 1));
      if (own == nullptr || !jorb_get_section_contents(ajorb, sec, own, 0, sec->_raw_size)) {
        ok = false;
        break;
      }
      contents = own;
    }
    jorb_byte *p = contents + rel->r_offset;
    // The mask clears the source register, so that any register matches: jalr through $25 is
    // 0x0320f809 and becomes 0x0000f809. Other forms, such as a jalr that links to another
    // register, fail both comparisons and are left alone.
    const jorb_vma insn = (big ? jorb_getb32(p) : jorb_getl32(p)) & 0xfc1fffff;
    jorb_vma to;
    if (insn == 0x0000f809)
      to = 0x04110000;  // jalr $31,rs -> bal
    else if (insn == 0x00000008)
      to = 0x10000000;  // jr rs -> b
    else
      continue;
    to |= static_cast<jorb_vma>(offset) & 0xffff;
    big ? jorb_putb32(to, p) : jorb_putl32(to, p);
    changed = true;
  }

  if (own != nullptr) {
    // Changed bytes must outlive this call, or the link would read the old ones from the file
    // again. They are copied into memory owned by the input, so the working buffer can be freed on
    // every path.
    if (ok && (changed || info->keep_memory)) {
      // The section's contents now live in its handle until it is closed.
      auto *kept = static_cast<jorb_byte *>(jorb_alloc(ajorb, sec->_raw_size != 0 ? sec->_raw_size : 1));
      if (kept == nullptr) {
        ok = false;
      } else {
        std::memcpy(kept, own, sec->_raw_size);
        elf_section_data(sec)->this_hdr.contents = kept;
      }
    }
    std::free(own);
  }
  elf_link_release_local_symbols(info, ajorb, isym, isym_read, lc.locsymcount);
  // The relocations belong to the section if it caches them; otherwise they were read for this
  // call and are freed here.
  if (elf_section_data(sec)->relocs != relocs) std::free(relocs);
  return ok;
}

// The generic-record path, taken when the output is not a MIPS ELF link
// (another output format, or debugging sections read through the generic
// relocations): gp-relative relocations take the gp from the link's "_gp"
// when the output's own gp cannot be the input's.
namespace {

// The "_gp" found by _jorb_elf_mips_get_relocated_section_contents, passed to each apply_with_gp
// call through the closure pointer. `gp` counts only when `found` is set, because 0 is a possible
// address.
struct known_gp {
  bool found;
  jorb_vma gp;
};

jorb_reloc_status_type apply_with_gp(void *closure, jorb *input, arelent *rel, jorb_byte *data, asection *sec,
                                     jorb *output, char **error_message) {
  const auto *k = static_cast<const known_gp *>(closure);
  asymbol *sym = *rel->sym_ptr_ptr;
  const bool abs_sym = sym->section != nullptr && jorb_is_abs_section(sym->section);
  // The link's gp serves just the howtos that use the gp-relative special function. Without a
  // known gp, or for an absolute symbol in a relocatable link, the generic routine handles the
  // relocation as usual.
  if ((!abs_sym || output == nullptr) && k->found && mips_elf_gprel16_special_p(rel->howto))
    return mips_elf_gprel16_apply(input, sym, rel, sec, output != nullptr, data, k->gp);
  return jorb_perform_relocation(input, rel, data, sec, output, error_message);
}

}  // namespace

jorb_byte *_jorb_elf_mips_get_relocated_section_contents(jorb *output, jorb_link_info *link_info,
                                                         jorb_link_order *link_order, jorb_byte *data,
                                                         jorb_boolean relocatable, asymbol **symbols) {
  jorb *input = link_order->u.indirect.section->owner;
  known_gp k{false, 0};
  // When both formats are the same the output's own gp serves, so the lookup is limited to a link
  // whose output format differs from the input's.
  if (output != nullptr && input != nullptr && output->xvec != input->xvec && link_info != nullptr &&
      link_info->hash != nullptr) {
    jorb_link_hash_entry *h = jorb_link_hash_lookup(link_info->hash, "_gp", false, false, true);
    if (h != nullptr) {
      switch (h->type) {
        case jorb_link_hash_defined:
        case jorb_link_hash_defweak:
          k = {true, h->u.def.value};
          break;
        default:
          break;  // undefined, common or never settled: the gp stays unknown
      }
    }
  }
  return _jorb_generic_get_relocated_section_contents_with(output, link_info, link_order, data, relocatable,
                                                           symbols, apply_with_gp, &k);
}

asection *_jorb_mips_elf_gc_mark_hook(asection *sec, jorb_link_info *, Elf_Internal_Rela *rel, elf_link_hash_entry *h,
                                      Elf_Internal_Sym *sym) {
  const unsigned int t = mips_r_type(rel->r_info);
  // The two vtable types record class relations and are not references to code or data, so the
  // helper is told when it has one of them.
  return elf_gc_mark_symbol_section(sec, h, sym, t == R_MIPS_GNU_VTINHERIT || t == R_MIPS_GNU_VTENTRY);
}

// Sweeping a section undoes nothing here; the hook just reports success.
jorb_boolean _jorb_mips_elf_gc_sweep_hook(jorb *, jorb_link_info *, asection *, const Elf_Internal_Rela *) {
  return true;
}

// ".pdr" holds one 32-byte descriptor per function, each with one relocation
// to the function; those whose function went are dropped.
namespace {
constexpr jorb_size_type PDR_SIZE = 32;
}

// Marks the descriptors whose function is gone and shrinks the section's final size, leaving the
// bytes themselves for _jorb_mips_elf_write_section to compact. It returns true just when
// something was dropped, and leaves a section alone if its size is not a whole number of
// descriptors.
jorb_boolean _jorb_mips_elf_discard_info(jorb *input, elf_reloc_cookie *cookie, jorb_link_info *info) {
  asection *o = jorb_get_section_by_name(input, ".pdr");
  if (o == nullptr || o->_raw_size == 0 || o->_raw_size % PDR_SIZE != 0 ||
      (o->output_section != nullptr && jorb_is_abs_section(o->output_section)))
    return false;
  const jorb_size_type count = o->_raw_size / PDR_SIZE;
  Elf_Internal_Rela *relocs = elf_link_relocs_for_pass(input, o, info);
  if (relocs == nullptr) return false;
  // The input's memory: the table lasts as long as the section it marks.
  auto *tdata = static_cast<jorb_byte *>(jorb_zalloc(input, count));
  if (tdata == nullptr) {
    elf_link_release_relocs(info, o, relocs);
    return false;
  }
  cookie->rels = cookie->rel = relocs;
  cookie->relend = relocs + static_cast<jorb_size_type>(o->reloc_count) * get_elf_backend_data(input)->s->int_rels_per_ext_rel;
  jorb_size_type skip = 0;
  // Descriptors are asked about in ascending offset order, with the cookie holding the position in
  // the relocations between the calls.
  for (jorb_size_type i = 0; i < count; i++)
    if (_jorb_elf32_reloc_symbol_deleted_p(i * PDR_SIZE, cookie)) {
      tdata[i] = 1;
      skip++;
    }
  bool ret = false;
  if (skip != 0) {
    // This table is what later tells _jorb_mips_elf_writes_section that the section needs
    // compacting, so it is attached just when a descriptor goes. Dropping two of five takes the
    // size from 160 to 96, while the raw size still describes the input.
    elf_section_data(o)->sec_info = tdata;
    o->_cooked_size = o->_raw_size - skip * PDR_SIZE;
    ret = true;
  } else {
    jorb_release(input, tdata);
  }
  elf_link_release_relocs(info, o, relocs);
  return ret;
}

// Descriptors of discarded functions still have relocations against them; those descriptors are
// dropped on writing, so their relocations need no report.
jorb_boolean _jorb_mips_elf_ignore_discarded_relocs(asection *sec) { return std::strcmp(sec->name, ".pdr") == 0; }

// Runs of an o32 REL section's relocations for the final link's windows.
// The pass reads and writes only each relocation's field (at most 8 bytes
// from its offset) and a HI16's (or GOT16's, or the PC-relative HI16's) LO16
// partner, the first such relocation after it; it carries an addend only to
// a relocation at the same offset.  So a run may end before relocation K
// when the offsets so far are in order, K's is at least 8 beyond the last
// and within the section, and no high part waits for its partner.  Unsorted
// relocations, or none of that, give the rest as one run.
jorb_size_type _jorb_mips_elf_relocate_window(jorb *input, asection *sec, const Elf_Internal_Rela *rel,
                                              jorb_size_type count, jorb_size_type start, jorb_size_type want) {
  const jorb_elf_section_data *esd = elf_section_data(sec);
  const elf_size_info *isz = get_elf_backend_data(input)->s;
  // These sections are relocated as one run: two tables or expanded records need positions counted
  // from the start, and MIPS16 stubs and the later compacted ".pdr" are kept whole.
  if (mips_newabi_p(input) || esd->rel_hdr2 != nullptr || isz->int_rels_per_ext_rel != 1 ||
      elf_rel_header(esd).sh_entsize != isz->sizeof_rel || std::strcmp(sec->name, ".pdr") == 0 ||
      elf_tdata(input)->local_stubs != nullptr || mips_elf_stub_section_p(input, sec))
    return count;
  const jorb_vma lo = start == 0 ? 0 : rel[start].r_offset;
  const jorb_size_type size = sec->_raw_size;
  bool high = false, pc_high = false;
  // Starting one past `start` means that a run holds at least one relocation, so the caller moves
  // forward with every call.
  for (jorb_size_type k = start + 1; k < count; k++) {
    const Elf_Internal_Rela &prev = rel[k - 1];
    switch (mips_r_type(prev.r_info)) {
      case R_MIPS_HI16:
      case R_MIPS_GOT16:
        high = true;
        break;
      // One LO16 completes every HI16 and GOT16 before it, since the pass pairs each with the
      // first LO16 that follows. The PC-relative types pair among themselves and so have a flag of
      // their own.
      case R_MIPS_LO16:
        high = false;
        break;
      case R_MIPS_GNU_REL_HI16:
        pc_high = true;
        break;
      case R_MIPS_GNU_REL_LO16:
        pc_high = false;
        break;
      default:
        break;
    }
    const jorb_vma at = rel[k].r_offset;
    if (at < prev.r_offset) return count;
    // With `want` 0x1000 and a run starting at 0x20, a relocation at 0x1024 can begin the next run
    // if the one before it is at 0x101c or lower and no high part is waiting.
    if (!high && !pc_high && at - lo >= want && at - prev.r_offset >= 8 && at <= size) return k;
  }
  return count;
}

jorb_boolean _jorb_mips_elf_relocate_section_alone(jorb *, jorb_link_info *info) {
  // The GOT's entries are made and filled as relocations meet them, and
  // dynamic relocations are counted as they are written.
  const elf_link_hash_table *htab = elf_hash_table(info);
  // Each condition rules out something that sections would share while being relocated: the
  // addends of a relocatable link, dynamic relocations, and the GOT.
  return !info->relocateable && !info->shared && !htab->dynamic_sections_created &&
         mips_elf_got_section(htab->dynobj, false) == nullptr;
}

jorb_boolean _jorb_mips_elf_writes_section(const asection *sec) {
  // The table first: most sections have none, and their names lie apart.
  return elf_section_data(sec)->sec_info != nullptr && std::strcmp(sec->name, ".pdr") == 0;
}

// Closes the gaps in place, after the relocation pass has used the original offsets. With the
// second of four descriptors dropped, the third moves to offset 32 and the fourth to 64. It
// returns false, with nothing written, for a section that needs no compacting.
jorb_boolean _jorb_mips_elf_write_section(jorb *output, asection *sec, jorb_byte *contents) {
  if (!_jorb_mips_elf_writes_section(sec)) return false;
  auto *skip = static_cast<const jorb_byte *>(elf_section_data(sec)->sec_info);
  jorb_byte *to = contents;
  for (jorb_size_type i = 0; i * PDR_SIZE + PDR_SIZE <= sec->_raw_size; i++) {
    if (skip[i]) continue;
    const jorb_byte *from = contents + i * PDR_SIZE;
    // The destination never runs ahead of the source, so going upward no descriptor is overwritten
    // before it has been moved.
    if (to != from) std::memmove(to, from, PDR_SIZE);
    to += PDR_SIZE;
  }
  // Writes the shortened size; the bytes after the last kept descriptor are leftovers and stay out
  // of the output.
  jorb_set_section_contents(output, sec->output_section, contents, static_cast<file_ptr>(sec->output_offset),
                            sec->_cooked_size);
  return true;
}
