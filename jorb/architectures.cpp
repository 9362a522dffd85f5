// Architectures and machines: lookup in the build's family chains, scanning
// printable names (including the older numeric forms) and compatibility.
#include "jorb/libjorb.h"

#include <cctype>
#include <cstring>
#include <strings.h>

// Finds architecture records by name or by number and answers questions from them. Scanning,
// listing and numeric lookup all walk the chains under jorb_archures_list through find_record,
// differing only in the predicate they pass. A handle keeps its record in arch_info, which the
// accessors read without a null check; a failed jorb_default_set_arch_mach therefore points it at
// this unknown record.
const jorb_arch_info jorb_default_arch_struct = {
    32, 32, 8, jorb_arch_unknown, 0, "unknown", "unknown", 2, true,
    jorb_default_compatible, jorb_default_scan, nullptr};

namespace {

// Returns the first record PRED accepts, chain by chain, so earlier records win. A predicate that
// returns false throughout turns the search into a visit to every record.
template <class F>
const jorb_arch_info *find_record(F &&pred) {
  // Both levels end at a null pointer: the list of chains and each chain's next.
  for (const jorb_arch_info *const *app = jorb_archures_list; *app != nullptr; app++)
    for (const jorb_arch_info *ap = *app; ap != nullptr; ap = ap->next)
      if (pred(ap)) return ap;
  return nullptr;
}

// NUMBER is what the name spells and MACHINE the record's own value, which can differ: 7750 means
// SH machine 64.
struct NumericForm {
  unsigned long number;
  jorb_architecture arch;
  unsigned long machine;
};

// The numbers the older forms of machine names use, and what they stand for.
constexpr NumericForm numeric_forms[] = {
    {1, jorb_arch_m68k, 1},        {3, jorb_arch_m68k, 3},
    {4, jorb_arch_m68k, 4},        {5, jorb_arch_m68k, 5},
    {6, jorb_arch_m68k, 6},        {7, jorb_arch_m68k, 7},
    {8, jorb_arch_m68k, 8},        {3000, jorb_arch_mips, 3000},
    {4000, jorb_arch_mips, 4000},  {5200, jorb_arch_m68k, jorb_mach_mcf5200},
    {5206, jorb_arch_m68k, jorb_mach_mcf5206e}, {5307, jorb_arch_m68k, jorb_mach_mcf5307},
    {5407, jorb_arch_m68k, jorb_mach_mcf5407},  {6000, jorb_arch_rs6000, 6000},
    {7410, jorb_arch_sh, 45},      {7708, jorb_arch_sh, 48},
    {7729, jorb_arch_sh, 61},      {7750, jorb_arch_sh, 64},
    {32000, jorb_arch_we32k, 32000}, {68000, jorb_arch_m68k, jorb_mach_m68000},
    {68010, jorb_arch_m68k, jorb_mach_m68010}, {68020, jorb_arch_m68k, jorb_mach_m68020},
    {68030, jorb_arch_m68k, jorb_mach_m68030}, {68040, jorb_arch_m68k, jorb_mach_m68040},
    {68060, jorb_arch_m68k, jorb_mach_m68060}, {68332, jorb_arch_m68k, jorb_mach_cpu32},
};

}  // namespace

const char *jorb_printable_name(jorb *ajorb) { return ajorb->arch_info->printable_name; }

// Each record judges the name with its own scan function; null means that none took it.
const jorb_arch_info *jorb_scan_arch(const char *string) {
  return find_record([string](const jorb_arch_info *ap) { return ap->scan(ap, string); });
}

const char **jorb_arch_list() {
  // Starts at one to leave room for the closing null.
  std::size_t n = 1;
  find_record([&n](const jorb_arch_info *) {
    n++;
    return false;
  });
  // The array is newly allocated for the caller, but the names in it still belong to the records.
  auto **name_list = static_cast<const char **>(jorb_malloc(n * sizeof(char *)));
  if (name_list == nullptr) return nullptr;
  const char **name_ptr = name_list;
  // This walk visits the same records as the counting one, so the writes stay within the array.
  find_record([&name_ptr](const jorb_arch_info *ap) {
    *name_ptr++ = ap->printable_name;
    return false;
  });
  *name_ptr = nullptr;
  return name_list;
}

const jorb_arch_info *jorb_arch_get_compatible(const jorb *ajorb, const jorb *bjorb,
                                               jorb_boolean accept_unknowns) {
  const jorb *unknown = nullptr;
  // A is tested first, so it is the one considered when both are unknown.
  if (ajorb != nullptr && ajorb->arch_info->arch == jorb_arch_unknown)
    unknown = ajorb;
  else if (bjorb != nullptr && bjorb->arch_info->arch == jorb_arch_unknown)
    unknown = bjorb;
  if (unknown != nullptr) {
    // The answer is the unknown side's own record, not the known side's.
    if (accept_unknowns || std::strcmp(unknown->xvec->name, "binary") == 0) return unknown->arch_info;
    return nullptr;
  }
  // Both handles must be non-null here, and A's family chooses the rule.
  return ajorb->arch_info->compatible(ajorb->arch_info, bjorb->arch_info);
}

void jorb_set_arch_info(jorb *ajorb, const jorb_arch_info *record) { ajorb->arch_info = record; }

const jorb_arch_info *jorb_get_arch_info(jorb *ajorb) { return ajorb->arch_info; }

// On failure the handle does not keep its former record: it becomes unknown and the error is set.
jorb_boolean jorb_default_set_arch_mach(jorb *ajorb, jorb_architecture arch,
                                        unsigned long machine) {
  ajorb->arch_info = jorb_lookup_arch(arch, machine);
  if (ajorb->arch_info != nullptr) return true;
  ajorb->arch_info = &jorb_default_arch_struct;
  jorb_set_error(jorb_error_bad_value);
  return false;
}

jorb_architecture jorb_get_arch(jorb *ajorb) { return ajorb->arch_info->arch; }

unsigned long jorb_get_mach(jorb *ajorb) { return ajorb->arch_info->mach; }

unsigned int jorb_arch_bits_per_byte(jorb *ajorb) {
  return static_cast<unsigned int>(ajorb->arch_info->bits_per_byte);
}

unsigned int jorb_arch_bits_per_address(jorb *ajorb) {
  return static_cast<unsigned int>(ajorb->arch_info->bits_per_address);
}

// Machine 0 asks for the family's default, so m68k with 0 gives the "m68k" record. Null when
// nothing matches, and that answer is remembered too.
const jorb_arch_info *jorb_lookup_arch(jorb_architecture arch, unsigned long machine) {
  // Asked for every input a link reads, and every section and relocation
  // it writes: the last answer is kept, for the table of architectures it
  // came from.
  thread_local const jorb_arch_info *const *last_list = nullptr;
  thread_local jorb_architecture last_arch;
  thread_local unsigned long last_machine;
  thread_local const jorb_arch_info *last_info;
  // The list is part of the key, so switching tables cannot return a record from the old one. Its
  // null start makes the first call on each thread search.
  if (last_list == jorb_archures_list && last_arch == arch && last_machine == machine) return last_info;
  last_info = find_record([arch, machine](const jorb_arch_info *ap) {
    return ap->arch == arch && (ap->mach == machine || (machine == 0 && ap->the_default));
  });
  last_list = jorb_archures_list;
  last_arch = arch;
  last_machine = machine;
  return last_info;
}

const char *jorb_printable_arch_mach(jorb_architecture arch, unsigned long machine) {
  const jorb_arch_info *ap = jorb_lookup_arch(arch, machine);
  return ap != nullptr ? ap->printable_name : "UNKNOWN!";
}

unsigned int jorb_octets_per_byte(jorb *ajorb) {
  return jorb_arch_mach_octets_per_byte(jorb_get_arch(ajorb), jorb_get_mach(ajorb));
}

unsigned int jorb_arch_mach_octets_per_byte(jorb_architecture arch, unsigned long machine) {
  const jorb_arch_info *ap = jorb_lookup_arch(arch, machine);
  // An 8-bit byte gives 1, as does an unknown pair; a 16-bit byte would give 2.
  return ap != nullptr ? static_cast<unsigned int>(ap->bits_per_byte / 8) : 1;
}

// Within one family and word size the higher machine number is taken to cover the lower, so
// machines 3 and 5 give the record for 5. Equal numbers give A.
const jorb_arch_info *jorb_default_compatible(const jorb_arch_info *a, const jorb_arch_info *b) {
  if (a->arch != b->arch) return nullptr;
  if (a->bits_per_word != b->bits_per_word) return nullptr;
  if (a->mach > b->mach) return a;
  if (b->mach > a->mach) return b;
  return a;
}

jorb_boolean jorb_default_scan(const jorb_arch_info *info, const char *string) {
  // The bare family name fits only a default record; the others need their machine named.
  if (strcasecmp(string, info->arch_name) == 0 && info->the_default) return true;
  if (strcasecmp(string, info->printable_name) == 0) return true;

  const char *printable_name_colon = std::strchr(info->printable_name, ':');
  if (printable_name_colon == nullptr) {
    // ARCH_NAME, an optional colon, PRINTABLE_NAME.
    std::size_t strlen_arch_name = std::strlen(info->arch_name);
    // For v850e this takes both "v850:v850e" and "v850v850e".
    if (strncasecmp(string, info->arch_name, strlen_arch_name) == 0) {
      const char *rest = string + strlen_arch_name;
      if (*rest == ':') rest++;
      if (strcasecmp(rest, info->printable_name) == 0) return true;
    }
  } else {
    // The printable name with its colon left out.
    std::size_t colon_index = static_cast<std::size_t>(printable_name_colon - info->printable_name);
    // For "m68k:68020" the colon is at 4, so "m68k68020" matches in two pieces, "m68k" and
    // "68020".
    if (strncasecmp(string, info->printable_name, colon_index) == 0 &&
        strcasecmp(string + colon_index, info->printable_name + colon_index + 1) == 0)
      return true;
  }

  // The older forms: as much of the family name as matches, an optional
  // colon, then a machine number.
  const char *ptr_src = string;
  const char *ptr_tst = info->arch_name;
  // Unlike the tests above, this one minds case. It may match nothing, which lets a bare "68332"
  // reach the number below and mean cpu32.
  while (*ptr_src != '\0' && *ptr_tst != '\0' && *ptr_src == *ptr_tst) {
    ptr_src++;
    ptr_tst++;
  }
  if (*ptr_src == ':') ptr_src++;
  // Nothing is left after the family part, as in "m68k:", so only the default record accepts.
  if (*ptr_src == '\0') return info->the_default;

  unsigned long number = 0;
  while (std::isdigit(static_cast<unsigned char>(*ptr_src))) {
    // A number too long for any machine maps to none.
    if (number > 100000000) return false;
    // The limit tested first keeps the result at or below 1000000009, which fits even a 32-bit
    // long.
    number = number * 10 + static_cast<unsigned long>(*ptr_src - '0');
    ptr_src++;
  }
  // The first entry with this number decides. Text without digits leaves 0, which has no entry and
  // so is refused.
  for (const NumericForm &form : numeric_forms)
    if (form.number == number) return form.arch == info->arch && form.machine == info->mach;
  return false;
}
