// MIPS command-line options and the choice of ISA, processor, ABI and
// register widths that follows them.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "zask/config/mips/mips.h"

namespace zask::mips {

namespace {

// Rows are searched from the top and the first match wins, so order matters wherever two names
// could fit the same loose spelling. The flag marks rows that name an ISA rather than a chip;
// mips_cpu_for_isa accepts only those. Several names may share one processor number: "orion" and
// "r4600" both give 4600, and code that looks at the number alone can't tell them apart. The row
// with a null name ends every loop over the table, so it must stay last.
const processor_entry processor_table[] = {
    {"mips1", true, ISA_MIPS1, 3000},     {"mips2", true, ISA_MIPS2, 6000},
    {"mips3", true, ISA_MIPS3, 4000},     {"mips4", true, ISA_MIPS4, 8000},
    {"mips5", true, ISA_MIPS5, 5},        {"mips32", true, ISA_MIPS32, 32},
    {"mips32r2", true, ISA_MIPS32R2, 33}, {"mips64", true, ISA_MIPS64, 64},
    {"r3000", false, ISA_MIPS1, 3000},    {"r2000", false, ISA_MIPS1, 3000},
    {"r3900", false, ISA_MIPS1, 3900},    {"r6000", false, ISA_MIPS2, 6000},
    {"r4000", false, ISA_MIPS3, 4000},    {"r4010", false, ISA_MIPS2, 4010},
    {"vr4100", false, ISA_MIPS3, 4100},   {"vr4111", false, ISA_MIPS3, 4111},
    {"vr4120", false, ISA_MIPS3, 4120},   {"vr4130", false, ISA_MIPS3, 4120},
    {"vr4181", false, ISA_MIPS3, 4111},   {"vr4300", false, ISA_MIPS3, 4300},
    {"r4400", false, ISA_MIPS3, 4400},    {"r4600", false, ISA_MIPS3, 4600},
    {"orion", false, ISA_MIPS3, 4600},    {"r4650", false, ISA_MIPS3, 4650},
    {"r8000", false, ISA_MIPS4, 8000},    {"r10000", false, ISA_MIPS4, 10000},
    {"r12000", false, ISA_MIPS4, 12000},  {"vr5000", false, ISA_MIPS4, 5000},
    {"vr5400", false, ISA_MIPS4, 5400},   {"vr5500", false, ISA_MIPS4, 5500},
    {"rm5200", false, ISA_MIPS4, 5000},   {"rm5230", false, ISA_MIPS4, 5000},
    {"rm5231", false, ISA_MIPS4, 5000},   {"rm5261", false, ISA_MIPS4, 5000},
    {"rm5721", false, ISA_MIPS4, 5000},   {"r7000", false, ISA_MIPS4, 5000},
    {"4kc", false, ISA_MIPS32, 32},       {"4km", false, ISA_MIPS32, 32},
    {"4kp", false, ISA_MIPS32, 32},       {"5kc", false, ISA_MIPS64, 64},
    {"20kc", false, ISA_MIPS64, 64},      {"sb1", false, ISA_MIPS64, CPU_SB1},
    {nullptr, false, 0, 0},
};

// Codes start at 300, above any single-character value, so mips_parse_option can switch on these
// and on letters such as 'G' or 'O' without a clash.
enum {
  OPT_MIPS0 = 300, OPT_MIPS1, OPT_MIPS2, OPT_MIPS3, OPT_MIPS4, OPT_MIPS5, OPT_MIPS32, OPT_MIPS32R2, OPT_MIPS64,
  OPT_EMBEDDED_PIC, OPT_TRAP, OPT_BREAK, OPT_EB, OPT_EL, OPT_MIPS16, OPT_NO_MIPS16, OPT_FIX7000,
  OPT_NO_FIX7000, OPT_FP32, OPT_FP64, OPT_GP32, OPT_GP64, OPT_CONSTRUCT_FLOATS, OPT_NO_CONSTRUCT_FLOATS,
  OPT_MARCH, OPT_MTUNE, OPT_M4650, OPT_M4010, OPT_M4100, OPT_M3900, OPT_NO_MCPU, OPT_MIPS3D, OPT_NO_MIPS3D,
  OPT_MDMX, OPT_NO_MDMX, OPT_FIX_VR4122, OPT_NO_FIX_VR4122, OPT_RELAX_BRANCH, OPT_NO_RELAX_BRANCH, OPT_KPIC,
  OPT_NON_SHARED, OPT_XGOT, OPT_MABI, OPT_32, OPT_N32, OPT_64, OPT_MDEBUG, OPT_NO_MDEBUG
};

constexpr int no_arg = OPTPARSE_NO_ARGUMENT, req_arg = OPTPARSE_REQUIRED_ARGUMENT;

// Either byte order counts as support, since the output's endianness may still be changed by a
// later option. The array that comes back is released here, after the scan; the strings it points
// to are not freed. A null list simply gives false.
bool have_64bit_format() {
  const char **list = jorb_target_list();
  bool found = false;
  for (const char **p = list; p != nullptr && *p != nullptr; ++p)
    if (std::strcmp(*p, "elf64-bigmips") == 0 || std::strcmp(*p, "elf64-littlemips") == 0) found = true;
  std::free(list);
  return found;
}

// The final comparison is true only when both strings ended together, so a mere prefix such as
// "from" against "from-abi" is not equal. The casts keep characters with the high bit set from
// reaching tolower as negative values, which would be undefined.
bool same_text_nocase(const char *a, const char *b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

// The last value wins, and the warning appears only if it differs from the earlier one by more
// than letter case. The slot keeps the pointer itself, so the text must stay alive until
// mips_finish_option_parsing reads it.
void note_cpu_text(const char **slot, const char *option, const char *text) {
  if (*slot != nullptr && !same_text_nocase(*slot, text))
    msg_warning("A different %s was already specified, is now %s", option, text);
  *slot = text;
}

// Besides a case-insensitive match, a final "k" may stand for "000". For "r10k" against "r10000"
// the loop stops at 'k' versus '0', with "000" left in the table name, and the result is true. The
// 'k' must be the last character given, so "4kc" is never taken for an abbreviated 4000.
bool cpu_name_match(const char *given, const char *table) {
  for (; *given && *table; ++given, ++table)
    if (std::tolower(static_cast<unsigned char>(*given)) != std::tolower(static_cast<unsigned char>(*table)))
      break;
  if (*given == 0 && *table == 0) return true;
  return std::strcmp(table, "000") == 0 && (given[0] == 'k' || given[0] == 'K') && given[1] == 0;
}

// Lets the user leave out or simplify the letter prefix. "r4100" loses its 'r', "vr4100" loses its
// "vr", and the remaining "4100" matches on both sides; "5231" finds "rm5231" the same way.
bool cpu_name_match_loose(const char *given, const char *table) {
  if (cpu_name_match(given, table)) return true;
  if (*given == 'r' || *given == 'R') ++given;
  // Only a spelling that is now a number goes on to the prefix stripping, so names such as "orion"
  // or "mips3" must match in full.
  if (!std::isdigit(static_cast<unsigned char>(*given))) return false;
  if ((std::tolower(static_cast<unsigned char>(table[0])) == 'v' &&
       std::tolower(static_cast<unsigned char>(table[1])) == 'r') ||
      (std::tolower(static_cast<unsigned char>(table[0])) == 'r' &&
       std::tolower(static_cast<unsigned char>(table[1])) == 'm'))
    table += 2;
  else if (std::tolower(static_cast<unsigned char>(table[0])) == 'r')
    ++table;
  return cpu_name_match(given, table);
}

// A null entry leaves the current choice alone. That matters because mips_parse_cpu returns null
// both for "default" and for a bad name, and the later fallbacks then still find arch_entry unset.
// The entry, processor number and ISA are written together so that they stay consistent.
void set_arch(const processor_entry *p) {
  if (p == nullptr) return;
  mips_settings.arch_entry = p;
  mips_settings.arch = p->cpu;
  mips_options.isa = p->isa;
}

void set_tune(const processor_entry *p) {
  if (p == nullptr) return;
  mips_settings.tune_entry = p;
  mips_settings.tune = p->cpu;
}

// An explicit "-G 0" given earlier is accepted, because SVR4 PIC uses a size of zero anyway; any
// other earlier -G is refused before a setting changes. The flag is only ever cleared here, so the
// caller must start it as true.
void set_pic_svr4_checked(bool *ok) {
  if (mips_settings.g_size_given && mips_settings.g_size != 0) {
    msg_error("-G may not be used with SVR4 PIC code");
    *ok = false;
    return;
  }
  mips_settings.pic = PIC_SVR4;
  mips_settings.abicalls = true;
  mips_settings.g_size = 0;
}

int help_column = 0;
bool help_first = true;

// Prints one name of a comma-separated list, indented by 24 columns and wrapped at 72. The
// processor list shows the arithmetic: "mips1" to "mips32" bring the column to 65, the separator
// makes it 67, and "mips32r2" would reach 75, so it starts a new line and leaves the column at 32.
void help_list_item(FILE *stream, const char *name) {
  int len = static_cast<int>(std::strlen(name));
  if (help_first) {
    std::fputs("                        ", stream);
    help_column = 24;
    help_first = false;
  } else {
    // The separator goes out before the width test, so a wrapped line ends in a comma and the next
    // one starts directly with a name.
    std::fputs(", ", stream);
    help_column += 2;
  }
  if (help_column + len > 72) {
    std::fputs("\n                        ", stream);
    help_column = 24;
  }
  std::fputs(name, stream);
  help_column += len;
}

// Must close each list: it re-arms help_first, without which the next list would begin with a
// comma instead of the indent. The column needs no reset here, as the first item sets it.
void help_list_end(FILE *stream) {
  std::fputs("\n", stream);
  help_first = true;
}

}  // namespace

// Each code leads to a case in mips_parse_option, and synonyms simply share one: "trap" and
// "no-break" both arrive as OPT_TRAP. Entries marked req_arg are the ones whose case uses its
// argument without a null test, so a new option that reads its argument needs that mark too. The
// all-null entry ends the table.
const long_option mips_long_options[] = {
    {"mips0", no_arg, nullptr, OPT_MIPS0},
    {"mips1", no_arg, nullptr, OPT_MIPS1},
    {"mips2", no_arg, nullptr, OPT_MIPS2},
    {"mips3", no_arg, nullptr, OPT_MIPS3},
    {"mips4", no_arg, nullptr, OPT_MIPS4},
    {"mips5", no_arg, nullptr, OPT_MIPS5},
    {"mips32", no_arg, nullptr, OPT_MIPS32},
    {"mips32r2", no_arg, nullptr, OPT_MIPS32R2},
    {"mips64", no_arg, nullptr, OPT_MIPS64},
    {"membedded-pic", no_arg, nullptr, OPT_EMBEDDED_PIC},
    {"trap", no_arg, nullptr, OPT_TRAP},
    {"no-break", no_arg, nullptr, OPT_TRAP},
    {"break", no_arg, nullptr, OPT_BREAK},
    {"no-trap", no_arg, nullptr, OPT_BREAK},
    {"EB", no_arg, nullptr, OPT_EB},
    {"EL", no_arg, nullptr, OPT_EL},
    {"mips16", no_arg, nullptr, OPT_MIPS16},
    {"no-mips16", no_arg, nullptr, OPT_NO_MIPS16},
    {"mfix7000", no_arg, nullptr, OPT_FIX7000},
    {"no-fix-7000", no_arg, nullptr, OPT_NO_FIX7000},
    {"mno-fix7000", no_arg, nullptr, OPT_NO_FIX7000},
    {"mfp32", no_arg, nullptr, OPT_FP32},
    {"mfp64", no_arg, nullptr, OPT_FP64},
    {"mgp32", no_arg, nullptr, OPT_GP32},
    {"mgp64", no_arg, nullptr, OPT_GP64},
    {"construct-floats", no_arg, nullptr, OPT_CONSTRUCT_FLOATS},
    {"no-construct-floats", no_arg, nullptr, OPT_NO_CONSTRUCT_FLOATS},
    {"march", req_arg, nullptr, OPT_MARCH},
    {"mtune", req_arg, nullptr, OPT_MTUNE},
    {"m4650", no_arg, nullptr, OPT_M4650},
    {"m4010", no_arg, nullptr, OPT_M4010},
    {"m4100", no_arg, nullptr, OPT_M4100},
    {"m3900", no_arg, nullptr, OPT_M3900},
    {"no-m4650", no_arg, nullptr, OPT_NO_MCPU},
    {"no-m4010", no_arg, nullptr, OPT_NO_MCPU},
    {"no-m4100", no_arg, nullptr, OPT_NO_MCPU},
    {"no-m3900", no_arg, nullptr, OPT_NO_MCPU},
    {"mips3d", no_arg, nullptr, OPT_MIPS3D},
    {"no-mips3d", no_arg, nullptr, OPT_NO_MIPS3D},
    {"mdmx", no_arg, nullptr, OPT_MDMX},
    {"no-mdmx", no_arg, nullptr, OPT_NO_MDMX},
    {"mfix-vr4122-bugs", no_arg, nullptr, OPT_FIX_VR4122},
    {"no-mfix-vr4122-bugs", no_arg, nullptr, OPT_NO_FIX_VR4122},
    {"relax-branch", no_arg, nullptr, OPT_RELAX_BRANCH},
    {"no-relax-branch", no_arg, nullptr, OPT_NO_RELAX_BRANCH},
    {"KPIC", no_arg, nullptr, OPT_KPIC},
    {"call_shared", no_arg, nullptr, OPT_KPIC},
    {"non_shared", no_arg, nullptr, OPT_NON_SHARED},
    {"xgot", no_arg, nullptr, OPT_XGOT},
    {"mabi", req_arg, nullptr, OPT_MABI},
    {"32", no_arg, nullptr, OPT_32},
    {"n32", no_arg, nullptr, OPT_N32},
    {"64", no_arg, nullptr, OPT_64},
    {"mdebug", no_arg, nullptr, OPT_MDEBUG},
    {"no-mdebug", no_arg, nullptr, OPT_NO_MDEBUG},
    {nullptr, 0, nullptr, 0},
};

// The flag test matters because chips carry an ISA as well: ISA_MIPS3 has to give the "mips3" row
// and not "r4000". An ISA without a row of its own gives null.
const processor_entry *mips_cpu_for_isa(int isa) {
  for (const processor_entry *p = processor_table; p->name != nullptr; ++p)
    if (p->is_isa && p->isa == isa) return p;
  return nullptr;
}

// Null has two meanings here: "default" returns it silently, while an unknown name returns it
// after an error message. The result of "from-abi" depends on the ABI and the -mgp setting, so it
// should be asked for only once all options have been read.
const processor_entry *mips_parse_cpu(const char *option, const char *value) {
  if (same_text_nocase(value, "from-abi")) {
    int isa;
    switch (mips_settings.abi) {
      case ABI_O32: isa = ISA_MIPS1; break;
      case ABI_O64:
      case ABI_N32:
      case ABI_N64: isa = ISA_MIPS3; break;
      // With no ABI that fixes the register width, an explicit -mgp64 (value 0) selects MIPS III
      // so that the registers can hold 64 bits. Both -mgp32 and an unset, negative value select
      // MIPS I.
      default: isa = mips_settings.file_gp32 == 0 ? ISA_MIPS3 : ISA_MIPS1; break;
    }
    return mips_cpu_for_isa(isa);
  }
  if (same_text_nocase(value, "default")) return nullptr;
  for (const processor_entry *p = processor_table; p->name != nullptr; ++p)
    if (cpu_name_match_loose(value, p->name)) return p;
  msg_error("Bad value (%s) for %s", value, option);
  return nullptr;
}

// Returns 1 when the option was taken and 0 when it is unknown or was refused with a message. Most
// cases only record a wish; whether ISA, ABI and register widths fit together is checked in
// mips_finish_option_parsing, so those options may come in any order. The -G and PIC options are
// checked against each other right here instead.
int mips_parse_option(int code, const char *arg) {
  bool ok = true;
  switch (code) {
    case OPT_MIPS0:
    case OPT_MIPS1: mips_settings.file_isa = ISA_MIPS1; break;
    case OPT_MIPS2: mips_settings.file_isa = ISA_MIPS2; break;
    case OPT_MIPS3: mips_settings.file_isa = ISA_MIPS3; break;
    case OPT_MIPS4: mips_settings.file_isa = ISA_MIPS4; break;
    case OPT_MIPS5: mips_settings.file_isa = ISA_MIPS5; break;
    case OPT_MIPS32: mips_settings.file_isa = ISA_MIPS32; break;
    case OPT_MIPS32R2: mips_settings.file_isa = ISA_MIPS32R2; break;
    case OPT_MIPS64: mips_settings.file_isa = ISA_MIPS64; break;
    case OPT_EMBEDDED_PIC:
      mips_settings.pic = PIC_EMBEDDED;
      // Unlike the SVR4 case, this refuses every earlier -G, even "-G 0", because the embedded
      // model sets its own limit below.
      if (mips_settings.g_size_given) {
        msg_error("-G may not be used with embedded PIC code");
        return 0;
      }
      mips_settings.g_size = 0x7fffffff;
      break;
    case OPT_TRAP: mips_settings.trap = 1; break;
    case OPT_BREAK: mips_settings.trap = 0; break;
    case OPT_EB: big_endian_target = 1; break;
    case OPT_EL: big_endian_target = 0; break;
    case OPT_MIPS16:
      mips_options.mips16 = 1;
      forget_prev_insns(false);
      break;
    case OPT_NO_MIPS16:
      mips_options.mips16 = 0;
      forget_prev_insns(false);
      break;
    case OPT_FIX7000: mips_settings.fix7000 = 1; break;
    case OPT_NO_FIX7000: mips_settings.fix7000 = 0; break;
    case OPT_FP32: mips_settings.file_fp32 = 1; break;
    case OPT_FP64: mips_settings.file_fp32 = 0; break;
    case OPT_GP32: mips_settings.file_gp32 = 1; break;
    case OPT_GP64: mips_settings.file_gp32 = 0; break;
    case OPT_CONSTRUCT_FLOATS: mips_settings.no_float_construction = 0; break;
    case OPT_NO_CONSTRUCT_FLOATS: mips_settings.no_float_construction = 1; break;
    case OPT_MARCH: note_cpu_text(&mips_settings.march_text, "-march", arg); break;
    case OPT_MTUNE: note_cpu_text(&mips_settings.mtune_text, "-mtune", arg); break;
    case OPT_M4650:
    case OPT_M4010:
    case OPT_M4100:
    case OPT_M3900: {
      // The text goes through the same slots as -march and -mtune, so -m4650 after -march=r4000
      // warns and replaces it. The bare digits are resolved later by the loose name match, "4100"
      // becoming "vr4100".
      const char *text = code == OPT_M4650 ? "4650" : code == OPT_M4010 ? "4010" : code == OPT_M4100 ? "4100" : "3900";
      note_cpu_text(&mips_settings.march_text, "-march", text);
      note_cpu_text(&mips_settings.mtune_text, "-mtune", text);
      break;
    }
    // Accepted without changing any setting; a processor chosen by another option stays chosen.
    case OPT_NO_MCPU: break;
    case OPT_MIPS3D: mips_options.mips3d = 1; break;
    case OPT_NO_MIPS3D: mips_options.mips3d = 0; break;
    case OPT_MDMX: mips_options.mdmx = 1; break;
    case OPT_NO_MDMX: mips_options.mdmx = 0; break;
    case OPT_FIX_VR4122: mips_settings.fix_vr4122_bugs = 1; break;
    case OPT_NO_FIX_VR4122: mips_settings.fix_vr4122_bugs = 0; break;
    case OPT_RELAX_BRANCH: mips_settings.relax_branch = 1; break;
    case OPT_NO_RELAX_BRANCH: mips_settings.relax_branch = 0; break;
    case OPT_KPIC: set_pic_svr4_checked(&ok); break;
    case OPT_NON_SHARED: mips_settings.pic = PIC_NONE; break;
    case OPT_XGOT: mips_settings.xgot = 1; break;
    case OPT_MABI:
      if (std::strcmp(arg, "32") == 0)
        mips_settings.abi = ABI_O32;
      else if (std::strcmp(arg, "o64") == 0)
        mips_settings.abi = ABI_O64;
      else if (std::strcmp(arg, "n32") == 0)
        mips_settings.abi = ABI_N32;
      else if (std::strcmp(arg, "64") == 0) {
        mips_settings.abi = ABI_N64;
        // Checked at once, as the 64 ABI depends on an object format that the build may lack. The
        // n32 and o64 choices make no such test.
        if (!have_64bit_format()) msg_fatal("No compiled in support for 64 bit object file format");
      } else if (std::strcmp(arg, "eabi") == 0)
        mips_settings.abi = ABI_EABI;
      else
        msg_fatal("invalid abi -mabi=%s", arg);
      break;
    case OPT_32: mips_settings.abi = ABI_O32; break;
    case OPT_N32: mips_settings.abi = ABI_N32; break;
    case OPT_64:
      mips_settings.abi = ABI_N64;
      if (!have_64bit_format()) msg_fatal("No compiled in support for 64 bit object file format");
      break;
    case OPT_MDEBUG:
      mips_settings.mdebug = 1;
      break;
    case OPT_NO_MDEBUG: mips_settings.mdebug = 0; break;
    case 'G':
      // Once either PIC model is active, any -G is refused, zero included. This mirrors the checks
      // made when -G comes first, so the conflict is caught in both orders.
      if (mips_settings.pic == PIC_SVR4 || mips_settings.pic == PIC_EMBEDDED) {
        msg_error("-G may not be used with SVR4 or embedded PIC code");
        return 0;
      }
      mips_settings.g_size = static_cast<int>(std::strtol(arg, nullptr, 10));
      mips_settings.g_size_given = true;
      break;
    case 'O':
      // "-O0" asks for no branch swapping, as the help text says: level 1
      // removes only the nops that are not needed.
      mips_settings.optimize = arg != nullptr && arg[0] == '0' ? 1 : 2;
      break;
    case 'g':
      // A plain -g counts as level 2, which lowers optimization to 1 as -O0 does; -g1 leaves it
      // alone. The later option wins: "-O -g" ends at 1, "-g -O" at 2.
      mips_settings.debug = arg == nullptr ? 2 : static_cast<int>(std::strtol(arg, nullptr, 10));
      if (mips_settings.debug == 2) mips_settings.optimize = 1;
      break;
    case 'n': mips_settings.warn_macro_nops = 1; break;
    default: return 0;
  }
  return ok ? 1 : 0;
}

// Run once after the last option. The steps depend on each other: the architecture must be settled
// before tuning, which falls back to it, and before the general register width, which the
// floating-point width then copies. Conflicts are reported with msg_error and the remaining checks
// carry on.
void mips_finish_option_parsing() {
  if (mips_settings.march_text != nullptr) set_arch(mips_parse_cpu("-march", mips_settings.march_text));
  if (mips_settings.mtune_text != nullptr) set_tune(mips_parse_cpu("-mtune", mips_settings.mtune_text));
  if (mips_settings.file_isa != 0) {
    if (mips_settings.arch_entry != nullptr) {
      // Naming both a processor and an ISA is fine if they agree: -march=r4000 with -mips3 keeps
      // the r4000. With -mips2 the message says that -mips2 conflicts with options implying
      // -mips3.
      if (mips_settings.arch_entry->isa != mips_settings.file_isa) {
        const processor_entry *a = mips_cpu_for_isa(mips_settings.file_isa);
        const processor_entry *b = mips_cpu_for_isa(mips_settings.arch_entry->isa);
        msg_error("-%s conflicts with the other architecture options, which imply -%s", a ? a->name : "?",
                  b ? b->name : "?");
      }
    } else {
      set_arch(mips_cpu_for_isa(mips_settings.file_isa));
    }
  }
  if (mips_settings.arch_entry == nullptr) set_arch(mips_parse_cpu("default CPU", "from-abi"));
  int abi = mips_settings.abi;
  if ((abi == ABI_O64 || abi == ABI_N32 || abi == ABI_N64) && !isa_64bit_regs(mips_options.isa))
    msg_error("-march=%s is not compatible with the selected ABI", mips_settings.arch_entry->name);
  if (mips_settings.tune_entry == nullptr) set_tune(mips_settings.arch_entry);

  // A negative value means that no -mgp option was given. Then o32 forces 32-bit registers and any
  // other ABI follows the ISA. The remaining branches test only explicit choices and report at
  // most one conflict: -mgp64 with o32 on a 32-bit processor yields just the processor message.
  if (mips_settings.file_gp32 < 0) {
    mips_settings.file_gp32 = abi == ABI_O32 ? 1 : isa_64bit_regs(mips_options.isa) ? 0 : 1;
  } else if (mips_settings.file_gp32 == 0 && !isa_64bit_regs(mips_options.isa)) {
    msg_error("-mgp64 used with a 32-bit processor");
  } else if (mips_settings.file_gp32 == 1 && (abi == ABI_O64 || abi == ABI_N32 || abi == ABI_N64)) {
    msg_error("-mgp32 used with a 64-bit ABI");
  } else if (mips_settings.file_gp32 == 0 && abi == ABI_O32) {
    msg_error("-mgp64 used with a 32-bit ABI");
  }
  if (mips_settings.file_fp32 < 0) mips_settings.file_fp32 = mips_settings.file_gp32;
  // Since an unset width has just become 0 for a 64-bit ISA without an ABI, this holds only when
  // -mgp32 was given explicitly.
  if (mips_settings.file_gp32 == 1 && abi == ABI_NONE && isa_64bit_regs(mips_options.isa))
    mips_settings.mode_32bit = true;
  if (mips_options.isa == ISA_MIPS1 && mips_settings.trap) msg_error("trap exception not supported at ISA 1");
  // Negative again stands for "not given", so an explicit -no-mips3d stays off even on the sb1,
  // where the extension is otherwise turned on. That default reads the processor number, hence its
  // place after set_arch.
  if (mips_options.mips16 < 0) mips_options.mips16 = 0;
  if (mips_options.mdmx < 0) mips_options.mdmx = 0;
  if (mips_options.mips3d < 0) mips_options.mips3d = mips_settings.arch == CPU_SB1 ? 1 : 0;
  // The resolved values are copied so that the file-wide settings and the current options start
  // out equal. Overwriting file_isa must wait until here, because the conflict check above needs
  // the ISA exactly as the user gave it, with 0 for none.
  mips_settings.file_mips3d = mips_options.mips3d;
  mips_settings.file_mips16 = mips_options.mips16;
  mips_settings.file_mdmx = mips_options.mdmx;
  mips_settings.file_isa = mips_options.isa;
  mips_options.gp32 = mips_settings.file_gp32;
  mips_options.fp32 = mips_settings.file_fp32;
  if (mips_settings.mdebug < 0) mips_settings.mdebug = 0;
  // The emulation and -EB/-EL have both spoken by now.
  mips_settings.big_endian = big_endian_target;
}

void mips_print_options_help(FILE *stream) {
  std::fputs(
      "MIPS options:\n-membedded-pic\t\tgenerate embedded position independent code\n-EB\t\t\tgenerate big endian "
      "output\n-EL\t\t\tgenerate little endian output\n-g, -g2\t\t\tdo not remove unneeded NOPs or swap branches\n-G "
      "NUM\t\t\tallow referencing objects up to NUM bytes\n\t\t\timplicitly with the gp register [default 8]\n",
      stream);
  std::fputs(
      "-mips1\t\t\tgenerate MIPS ISA I instructions\n-mips2\t\t\tgenerate MIPS ISA II instructions\n-mips3\t\t\tgenerate "
      "MIPS ISA III instructions\n-mips4\t\t\tgenerate MIPS ISA IV instructions\n-mips5                  generate MIPS "
      "ISA V instructions\n-mips32                 generate MIPS32 ISA instructions\n-mips32r2               generate "
      "MIPS32 release 2 ISA instructions\n-mips64                 generate MIPS64 ISA "
      "instructions\n-march=CPU/-mtune=CPU\tgenerate code/schedule for CPU, where CPU is one of:\n",
      stream);
  // Names come straight from the table, so a new processor row shows up in the help by itself.
  // "from-abi" is added by hand because mips_parse_cpu handles it outside the table.
  for (const processor_entry *p = processor_table; p->name != nullptr; ++p) help_list_item(stream, p->name);
  help_list_item(stream, "from-abi");
  help_list_end(stream);
  std::fputs(
      "-mCPU\t\t\tequivalent to -march=CPU -mtune=CPU. Deprecated.\n-no-mCPU\t\tdon't generate code specific to "
      "CPU.\n\t\t\tFor -mCPU and -no-mCPU, CPU must be one of:\n",
      stream);
  // This list and the ABI list further down are written out by hand and must be kept in step with
  // the cases in mips_parse_option.
  for (const char *n : {"3900", "4010", "4100", "4650"}) help_list_item(stream, n);
  help_list_end(stream);
  std::fputs("-mips16\t\t\tgenerate mips16 instructions\n-no-mips16\t\tdo not generate mips16 instructions\n", stream);
  std::fputs(
      "-mgp32\t\t\tuse 32-bit GPRs, regardless of the chosen ISA\n-mfp32\t\t\tuse 32-bit FPRs, regardless of the "
      "chosen ISA\n-O0\t\t\tremove unneeded NOPs, do not swap branches\n-O\t\t\tremove unneeded NOPs and swap "
      "branches\n-n\t\t\twarn about NOPs generated from macros\n--[no-]construct-floats [dis]allow floating point "
      "values to be constructed\n--trap, --no-break\ttrap exception on div by 0 and mult overflow\n--break, "
      "--no-trap\tbreak exception on div by 0 and mult overflow\n",
      stream);
  std::fputs(
      "-KPIC, -call_shared\tgenerate SVR4 position independent code\n-non_shared\t\tdo not generate position "
      "independent code\n-xgot\t\t\tassume a 32 bit GOT\n-mabi=ABI\t\tcreate ABI conformant object file for:\n",
      stream);
  for (const char *n : {"32", "o64", "n32", "64", "eabi"}) help_list_item(stream, n);
  help_list_end(stream);
  std::fputs(
      "-32\t\t\tcreate o32 ABI object file (default)\n-n32\t\t\tcreate n32 ABI object file\n-64\t\t\tcreate 64 ABI "
      "object file\n",
      stream);
  std::fputs(
      "-mdebug\t\t\tgenerate ECOFF debugging information (.mdebug)\n-no-mdebug\t\tdo not generate ECOFF debugging "
      "information (default)\n",
      stream);
}

}  // namespace zask::mips

namespace zask::mips {

// Maps a processor number to its bit in a membership mask. Zero means that the processor has no
// bit of its own, so testing the result against any mask gives no match.
std::uint32_t mips_cpu_member_bit(int cpu) {
  using namespace mips_member;
  switch (cpu) {
    case CPU_R4650: return r4650;
    case CPU_R4010: return r4010;
    case CPU_VR4100: return vr4100;
    case CPU_R3900: return r3900;
    // The two processors share one bit, so an instruction marked for one is marked for the other
    // as well.
    case CPU_R10000:
    case CPU_R12000: return r10000;
    case CPU_SB1: return sb1;
    case CPU_VR4111: return vr4111;
    case CPU_VR4120: return vr4120;
    case CPU_VR5400: return vr5400;
    case CPU_VR5500: return vr5500;
    default: return 0;
  }
}

}  // namespace zask::mips
