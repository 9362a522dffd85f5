// The MIPS header flags: the architecture bits of a machine, merging the
// flags of every input of a link into the output with a message for each
// incompatibility, setting them directly, and printing them.
#include "jorb/mips/mips.h"

#include <cstdio>
#include <cstring>

namespace {

// This hands back a reference into the ELF header, so assigning through it or using |= on it
// changes e_flags in place. The handle must be an ELF one, which is why the merge tests the
// flavour before its first use.
std::uint32_t &flags_of(jorb *ajorb) { return elf_elfheader(ajorb)->e_flags; }

// Both fields come back already positioned for e_flags, ready to be ORed in. Several machines
// share a result because they have no E_MIPS_MACH value here: 4000, 4300, 4400 and 4600 all give
// plain E_MIPS_ARCH_3, so the flags alone cannot tell them apart. A machine not listed yields 0,
// with no error.
std::uint32_t arch_bits_of_machine(unsigned long mach) {
  switch (mach) {
    case jorb_mach_mips3000: return E_MIPS_ARCH_1;
    case jorb_mach_mips3900: return E_MIPS_ARCH_1 | E_MIPS_MACH_3900;
    case jorb_mach_mips6000: return E_MIPS_ARCH_2;
    case jorb_mach_mips4000:
    case jorb_mach_mips4300:
    case jorb_mach_mips4400:
    case jorb_mach_mips4600: return E_MIPS_ARCH_3;
    case jorb_mach_mips4010: return E_MIPS_ARCH_3 | E_MIPS_MACH_4010;
    case jorb_mach_mips4100: return E_MIPS_ARCH_3 | E_MIPS_MACH_4100;
    case jorb_mach_mips4111: return E_MIPS_ARCH_3 | E_MIPS_MACH_4111;
    case jorb_mach_mips4120: return E_MIPS_ARCH_3 | E_MIPS_MACH_4120;
    case jorb_mach_mips4650: return E_MIPS_ARCH_3 | E_MIPS_MACH_4650;
    case jorb_mach_mips5000:
    case jorb_mach_mips8000:
    case jorb_mach_mips10000:
    case jorb_mach_mips12000: return E_MIPS_ARCH_4;
    case jorb_mach_mips5400: return E_MIPS_ARCH_4 | E_MIPS_MACH_5400;
    case jorb_mach_mips5500: return E_MIPS_ARCH_4 | E_MIPS_MACH_5500;
    case jorb_mach_mips5: return E_MIPS_ARCH_5;
    case jorb_mach_mipsisa32: return E_MIPS_ARCH_32;
    case jorb_mach_mipsisa64: return E_MIPS_ARCH_64;
    case jorb_mach_mipsisa32r2: return E_MIPS_ARCH_32R2;
    case jorb_mach_mips_sb1: return E_MIPS_ARCH_64 | E_MIPS_MACH_SB1;
    default: return 0;
  }
}

// {extension, base}: every chain lies in table order, so one pass suffices.
struct extension_pair {
  unsigned long extension;
  unsigned long base;
};
// A row must stand above the row that continues its chain. Were 8000 to 4000 placed before 10000
// to 8000, a walk starting at 10000 would end at 8000 and never be seen to extend 4000.
constexpr extension_pair mips_mach_extensions[] = {
    {jorb_mach_mips_sb1, jorb_mach_mipsisa64}, {jorb_mach_mipsisa64, jorb_mach_mips5},
    {jorb_mach_mips12000, jorb_mach_mips10000}, {jorb_mach_mips5500, jorb_mach_mips5400},
    {jorb_mach_mips5400, jorb_mach_mips5000},   {jorb_mach_mips5, jorb_mach_mips8000},
    {jorb_mach_mips10000, jorb_mach_mips8000},  {jorb_mach_mips5000, jorb_mach_mips8000},
    {jorb_mach_mips4120, jorb_mach_mips4100},   {jorb_mach_mips4111, jorb_mach_mips4100},
    {jorb_mach_mips8000, jorb_mach_mips4000},   {jorb_mach_mips4650, jorb_mach_mips4000},
    {jorb_mach_mips4600, jorb_mach_mips4000},   {jorb_mach_mips4400, jorb_mach_mips4000},
    {jorb_mach_mips4300, jorb_mach_mips4000},   {jorb_mach_mips4100, jorb_mach_mips4000},
    {jorb_mach_mips4010, jorb_mach_mips4000},   {jorb_mach_mipsisa32r2, jorb_mach_mipsisa32},
    {jorb_mach_mips4000, jorb_mach_mips6000},   {jorb_mach_mipsisa32, jorb_mach_mips6000},
    {jorb_mach_mips6000, jorb_mach_mips3000},   {jorb_mach_mips3900, jorb_mach_mips3000},
};
// The count is pinned, so adding or dropping a row fails to compile until this number is changed
// too.
static_assert(sizeof mips_mach_extensions / sizeof mips_mach_extensions[0] == 22);

bool is_elf64(jorb *ajorb) { return get_elf_backend_data(ajorb)->s->arch_size == 64; }

// The name serves the ABI mismatch message. A zero ABI field is not yet an answer: EF_MIPS_ABI2
// then marks N32, and otherwise the ELF class of the target decides between "64" and "none".
const char *abi_name(jorb *ajorb) {
  std::uint32_t flags = flags_of(ajorb);
  switch (flags & EF_MIPS_ABI) {
    case 0:
      if (flags & EF_MIPS_ABI2) return "N32";
      return is_elf64(ajorb) ? "64" : "none";
    case E_MIPS_ABI_O32: return "O32";
    case E_MIPS_ABI_O64: return "O64";
    case E_MIPS_ABI_EABI32: return "EABI32";
    case E_MIPS_ABI_EABI64: return "EABI64";
    default: return "unknown abi";
  }
}

// An input with no code or data of its own cannot clash with the others.
bool contributes_nothing(jorb *ajorb) {
  for (asection *s = ajorb->sections; s != nullptr; s = s->next) {
    if (std::strcmp(s->name, ".reginfo") == 0 || std::strcmp(s->name, ".mdebug") == 0) continue;
    if ((std::strcmp(s->name, ".text") == 0 || std::strcmp(s->name, ".data") == 0 ||
         std::strcmp(s->name, ".bss") == 0) &&
        s->_raw_size != 0)
      return false;
  }
  return true;
}

}  // namespace

// Only the architecture and machine fields are replaced; ABI, PIC and the other bits survive.
// Clearing both fields first matters, since ORing a new value over an old one would blend two
// codes into a third.
void mips_set_arch_flags(jorb *ajorb) {
  std::uint32_t &f = flags_of(ajorb);
  f = (f & ~(EF_MIPS_ARCH | EF_MIPS_MACH)) | arch_bits_of_machine(jorb_get_mach(ajorb));
}

// The extension is walked down towards its base in a single pass. For base 4000 and extension 5400
// it becomes 5000, then 8000, then 4000, and the answer is true. For base 5000 and extension 10000
// it goes through 8000, 4000 and 6000 to 3000 without a match, so the two are siblings and the
// answer is false. A machine extends itself, even one absent from the table.
jorb_boolean mips_mach_extends(unsigned long base, unsigned long extension) {
  for (const extension_pair &p : mips_mach_extensions) {
    if (extension == base) break;
    if (extension == p.extension) extension = p.base;
  }
  return extension == base;
}

// Any one sign is enough: the explicit mode bit, a 32-bit ABI, or an architecture that has only
// 32-bit registers. So E_MIPS_ARCH_3 with E_MIPS_ABI_O32 counts as 32-bit, while E_MIPS_ARCH_3
// with neither ABI nor mode bit does not.
jorb_boolean mips_flags_are_32bit(std::uint32_t flags) {
  if (flags & EF_MIPS_32BITMODE) return true;
  std::uint32_t abi = flags & EF_MIPS_ABI;
  if (abi == E_MIPS_ABI_O32 || abi == E_MIPS_ABI_EABI32) return true;
  std::uint32_t arch = flags & EF_MIPS_ARCH;
  return arch == E_MIPS_ARCH_1 || arch == E_MIPS_ARCH_2 || arch == E_MIPS_ARCH_32 || arch == E_MIPS_ARCH_32R2;
}

jorb_boolean _jorb_mips_elf_merge_private_jorb_data(jorb *ijorb, jorb *ojorb) {
  if (!_jorb_generic_verify_endian_match(ijorb, ojorb)) {
    (*_jorb_error_handler)(JORB_TEXT("%s: endianness incompatible with that of the selected emulation"),
                           jorb_archive_filename(ijorb));
    return false;
  }
  // Files of another format carry no MIPS e_flags to compare, so they are accepted here, before
  // flags_of touches either header.
  if (jorb_get_flavour(ijorb) != jorb_target_elf_flavour || jorb_get_flavour(ojorb) != jorb_target_elf_flavour)
    return true;
  if (std::strcmp(ijorb->xvec->name, ojorb->xvec->name) != 0) {
    (*_jorb_error_handler)(JORB_TEXT("%s: ABI is incompatible with that of the selected emulation"),
                           jorb_archive_filename(ijorb));
    return false;
  }

  std::uint32_t new_flags = flags_of(ijorb);
  // This bit is sticky: one input that has it is enough to set it in the output. It is merged
  // before the early returns below, so an input that is otherwise identical still passes it on.
  flags_of(ojorb) |= new_flags & EF_MIPS_NOREORDER;
  std::uint32_t old_flags = flags_of(ojorb);

  // The first input defines the output: its flags and ELF class are copied whole with nothing to
  // compare against. Later inputs skip this block and are checked against what has accumulated.
  if (!elf_tdata(ojorb)->flags_init) {
    elf_tdata(ojorb)->flags_init = true;
    flags_of(ojorb) = new_flags;
    elf_elfheader(ojorb)->e_ident[EI_CLASS] = elf_elfheader(ijorb)->e_ident[EI_CLASS];
    // The machine is taken over only while the output still has the default one for the same
    // architecture; a machine chosen earlier is kept.
    if (jorb_get_arch(ojorb) == jorb_get_arch(ijorb) && jorb_get_arch_info(ojorb)->the_default &&
        !jorb_set_arch_mach(ojorb, jorb_get_arch(ijorb), jorb_get_mach(ijorb)))
      return false;
    return true;
  }

  // These two bits never count as a difference. The first was merged above, and the second stays
  // as the first input left it.
  new_flags &= ~(EF_MIPS_NOREORDER | EF_MIPS_XGOT);
  old_flags &= ~(EF_MIPS_NOREORDER | EF_MIPS_XGOT);
  if (new_flags == old_flags) return true;
  if (contributes_nothing(ijorb)) return true;

  const char *name = jorb_archive_filename(ijorb);
  bool ok = true;

  // PIC and non-PIC code of the abicalls convention call each other
  // through $25 alike: the C library's PIC start files go with a program's
  // non-PIC objects.  The output is PIC only when all of it is, abicalls
  // when any of it is; code outside the convention beside code in it only
  // draws a warning, since such code is called but does not call through it.
  const bool new_abicalls = (new_flags & (EF_MIPS_PIC | EF_MIPS_CPIC)) != 0;
  const bool old_abicalls = (old_flags & (EF_MIPS_PIC | EF_MIPS_CPIC)) != 0;
  // This is a warning only, so ok stays true and the link can still succeed.
  if (new_abicalls != old_abicalls)
    (*_jorb_error_handler)(JORB_TEXT("%s: warning: linking abicalls files with non-abicalls files"), name);
  if (new_abicalls) flags_of(ojorb) |= EF_MIPS_CPIC;
  // Once cleared, PIC does not come back, because no later step of the merge sets it. A PIC input
  // followed by a CPIC-only one leaves the output with CPIC alone.
  if (!(new_flags & EF_MIPS_PIC)) flags_of(ojorb) &= ~EF_MIPS_PIC;
  new_flags &= ~(EF_MIPS_PIC | EF_MIPS_CPIC);
  old_flags &= ~(EF_MIPS_PIC | EF_MIPS_CPIC);

  // Register width is settled before the machines are compared, since one machine may extend
  // another and yet the two files use different widths. The ABI, architecture and mode fields must
  // still be present in both copies at this point.
  if (mips_flags_are_32bit(new_flags) != mips_flags_are_32bit(old_flags)) {
    (*_jorb_error_handler)(JORB_TEXT("%s: linking 32-bit code with 64-bit code"), name);
    ok = false;
  } else if (!mips_mach_extends(jorb_get_mach(ijorb), jorb_get_mach(ojorb))) {
    // The first test asked whether the output already covers the input, in which case nothing
    // changes. This one asks the reverse: with an output at 4000 and an input at 5400 the output
    // moves up to 5400. If neither holds, as with 5000 and 10000, the modules are refused.
    if (mips_mach_extends(jorb_get_mach(ojorb), jorb_get_mach(ijorb))) {
      // The input needs more than the output had so far: the output takes
      // its architecture, and its 32-bit mode so it stays 32-bit.
      jorb_set_arch_info(ojorb, jorb_get_arch_info(ijorb));
      flags_of(ojorb) &= ~(EF_MIPS_ARCH | EF_MIPS_MACH);
      flags_of(ojorb) |= new_flags & (EF_MIPS_ARCH | EF_MIPS_MACH | EF_MIPS_32BITMODE);
      // An input may be 32-bit solely through its ABI field, for example E_MIPS_ARCH_3 with
      // E_MIPS_ABI_EABI32 and no mode bit. Taking just its architecture would make an output
      // without an ABI look 64-bit to the next input, so the ABI is taken as well.
      if ((old_flags & EF_MIPS_ABI) == 0 && mips_flags_are_32bit(new_flags) &&
          !mips_flags_are_32bit(new_flags & ~EF_MIPS_ABI))
        flags_of(ojorb) |= new_flags & EF_MIPS_ABI;
    } else {
      (*_jorb_error_handler)(JORB_TEXT("%s: linking %s module with previous %s modules"), name,
                             jorb_printable_name(ijorb), jorb_printable_name(ojorb));
      ok = false;
    }
  }
  // Each group of bits is removed from both copies once it has been dealt with, so that the last
  // comparison sees only what no earlier step handled.
  new_flags &= ~(EF_MIPS_ARCH | EF_MIPS_MACH | EF_MIPS_32BITMODE);
  old_flags &= ~(EF_MIPS_ARCH | EF_MIPS_MACH | EF_MIPS_32BITMODE);

  bool class_differs = elf_elfheader(ijorb)->e_ident[EI_CLASS] != elf_elfheader(ojorb)->e_ident[EI_CLASS];
  if ((new_flags & EF_MIPS_ABI) != (old_flags & EF_MIPS_ABI) || class_differs) {
    // An ABI field set on one side alone is tolerated; two different non-zero values are not. A
    // differing ELF class is refused even where the ABI fields agree.
    if (((new_flags & EF_MIPS_ABI) != 0 && (old_flags & EF_MIPS_ABI) != 0) || class_differs) {
      (*_jorb_error_handler)(JORB_TEXT("%s: ABI mismatch: linking %s module with previous %s modules"), name,
                             abi_name(ijorb), abi_name(ojorb));
      ok = false;
    }
    new_flags &= ~EF_MIPS_ABI;
    old_flags &= ~EF_MIPS_ABI;
  }

  if ((new_flags ^ old_flags) & EF_MIPS_ARCH_ASE) {
    // Instruction set additions accumulate rather than clash: an input with MIPS16 and an output
    // with MDMX leave the output marked with both.
    flags_of(ojorb) |= new_flags & EF_MIPS_ARCH_ASE;
    new_flags &= ~EF_MIPS_ARCH_ASE;
    old_flags &= ~EF_MIPS_ARCH_ASE;
  }

  // EF_MIPS_ABI2 lies outside the EF_MIPS_ABI field, so an N32 input that meets an output without
  // that bit is reported here. The message prints the leftover bits, not the full e_flags.
  if (new_flags != old_flags) {
    (*_jorb_error_handler)(JORB_TEXT("%s: uses different e_flags (0x%lx) fields than previous modules (0x%lx)"),
                           name, static_cast<unsigned long>(new_flags), static_cast<unsigned long>(old_flags));
    ok = false;
  }

  // Failures are gathered up to this point instead of returning at the first, so one input can
  // draw several messages.
  if (!ok) {
    jorb_set_error(jorb_error_bad_value);
    return false;
  }
  return true;
}

// Setting flags_init makes the next merge compare against these flags instead of overwriting them
// with the first input's. Flags that are already initialised may only be set again to the same
// value.
jorb_boolean _jorb_mips_elf_set_private_flags(jorb *ajorb, flagword flags) {
  JORB_ASSERT(!elf_tdata(ajorb)->flags_init || flags_of(ajorb) == flags);
  flags_of(ajorb) = flags;
  elf_tdata(ajorb)->flags_init = true;
  return true;
}

jorb_boolean _jorb_mips_elf_print_private_jorb_data(jorb *ajorb, void *ptr) {
  JORB_ASSERT(ajorb != nullptr && ptr != nullptr);
  // The condition is tested again so that a null argument returns before it is used, even if the
  // assertion lets execution go on.
  if (ajorb == nullptr || ptr == nullptr) return true;
  auto *file = static_cast<std::FILE *>(ptr);
  _jorb_elf_print_private_jorb_data(ajorb, ptr);

  std::uint32_t flags = flags_of(ajorb);
  std::fprintf(file, JORB_TEXT("private flags = %lx:"), static_cast<unsigned long>(flags));

  const char *abi;
  switch (flags & EF_MIPS_ABI) {
    case E_MIPS_ABI_O32: abi = " [abi=O32]"; break;
    case E_MIPS_ABI_O64: abi = " [abi=O64]"; break;
    case E_MIPS_ABI_EABI32: abi = " [abi=EABI32]"; break;
    case E_MIPS_ABI_EABI64: abi = " [abi=EABI64]"; break;
    // As in abi_name, a zero field needs the ABI2 bit and then the ELF class to be told apart.
    case 0:
      if (flags & EF_MIPS_ABI2)
        abi = " [abi=N32]";
      else if (is_elf64(ajorb))
        abi = " [abi=64]";
      else
        abi = " [no abi set]";
      break;
    default: abi = " [abi unknown]"; break;
  }
  std::fputs(JORB_TEXT(abi), file);

  const char *isa;
  switch (flags & EF_MIPS_ARCH) {
    case E_MIPS_ARCH_1: isa = " [mips1]"; break;
    case E_MIPS_ARCH_2: isa = " [mips2]"; break;
    case E_MIPS_ARCH_3: isa = " [mips3]"; break;
    case E_MIPS_ARCH_4: isa = " [mips4]"; break;
    case E_MIPS_ARCH_5: isa = " [mips5]"; break;
    case E_MIPS_ARCH_32: isa = " [mips32]"; break;
    case E_MIPS_ARCH_64: isa = " [mips64]"; break;
    case E_MIPS_ARCH_32R2: isa = " [mips32r2]"; break;
    default: isa = " [unknown ISA]"; break;
  }
  std::fputs(JORB_TEXT(isa), file);

  // The additions are independent bits, not values of one field, so both tags can appear on the
  // same line.
  if (flags & EF_MIPS_ARCH_ASE_MDMX) std::fputs(JORB_TEXT(" [mdmx]"), file);
  if (flags & EF_MIPS_ARCH_ASE_M16) std::fputs(JORB_TEXT(" [mips16]"), file);
  std::fputs(JORB_TEXT((flags & EF_MIPS_32BITMODE) ? " [32bitmode]" : " [not 32bitmode]"), file);
  std::fputc('\n', file);
  return true;
}
