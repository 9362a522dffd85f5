// The e_flags architecture field of the V850 and M32R back ends: read into
// the machine, written from it, and merged from the inputs into the output.
#include "jorb/elf/arch-field.h"

namespace {

std::uint32_t &flags_of(jorb *ajorb) { return elf_elfheader(ajorb)->e_flags; }

}  // namespace

void elf_arch_field_read(jorb *ajorb, const elf_arch_field &f) {
  const unsigned long mach = (flags_of(ajorb) & f.mask) == f.extended ? f.extended_mach : f.base_mach;
  jorb_default_set_arch_mach(ajorb, f.arch, mach);
}

void elf_arch_field_write(jorb *ajorb, const elf_arch_field &f) {
  const std::uint32_t field = jorb_get_mach(ajorb) == f.extended_mach ? f.extended : 0;
  flags_of(ajorb) = (flags_of(ajorb) & ~f.mask) | field;
}

jorb_boolean elf_arch_field_set_flags(jorb *ajorb, flagword flags) {
  JORB_ASSERT(!elf_tdata(ajorb)->flags_init || flags_of(ajorb) == flags);
  flags_of(ajorb) = flags;
  elf_tdata(ajorb)->flags_init = true;
  return true;
}

jorb_boolean elf_arch_field_merge(jorb *input, jorb *output, const elf_arch_field &f, bool *mismatch) {
  *mismatch = false;
  if (jorb_get_flavour(input) != jorb_target_elf_flavour || jorb_get_flavour(output) != jorb_target_elf_flavour)
    return true;
  const std::uint32_t in_flags = flags_of(input);
  if (!elf_tdata(output)->flags_init) {
    // Only an input of the extended processor sets the output's flags;
    // base inputs leave them to the next one.
    if (input->arch_info->the_default) return true;
    elf_tdata(output)->flags_init = true;
    flags_of(output) = in_flags;
    if (jorb_get_arch(output) == jorb_get_arch(input) && output->arch_info->the_default)
      return jorb_set_arch_mach(output, jorb_get_arch(input), jorb_get_mach(input));
    return true;
  }
  const std::uint32_t out_flags = flags_of(output);
  *mismatch = in_flags != out_flags && (in_flags & f.mask) != (out_flags & f.mask) && (in_flags & f.mask) != 0;
  return true;
}
