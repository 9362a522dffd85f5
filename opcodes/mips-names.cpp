// Register names the MIPS disassembler prints, and the choices its options
// and the file's machine select among.
#include "opcodes/mips-names.h"

#include "jorb/jorb.h"

// Holds constant tables that turn register numbers into printed names, and two choice tables that
// bundle them. Each name array is indexed directly by register number, so the position of a string
// is its meaning. A choice entry points at the arrays for one ABI or architecture, and the arrays
// in the unnamed namespace leave this file only through those pointers. The header must stay
// included: its extern declarations give these const objects external linkage, which a
// namespace-scope const otherwise lacks.
const char *const mips_gpr_names_numeric[32] = {
    "$0",  "$1",  "$2",  "$3",  "$4",  "$5",  "$6",  "$7",  "$8",  "$9",  "$10",
    "$11", "$12", "$13", "$14", "$15", "$16", "$17", "$18", "$19", "$20", "$21",
    "$22", "$23", "$24", "$25", "$26", "$27", "$28", "$29", "$30", "$31"};

// Registers 8 to 15 are t0 to t7 here, whereas the newabi table spends 8 to 11 on further
// arguments. Register 12 is therefore "t4" in this table and "t0" in that one.
const char *const mips_gpr_names_oldabi[32] = {
    "zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
    "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
    "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "s8", "ra"};

const char *const mips_gpr_names_newabi[32] = {
    "zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "a4", "a5", "a6",
    "a7",   "t0", "t1", "t2", "t3", "s0", "s1", "s2", "s3", "s4", "s5",
    "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "s8", "ra"};

const char *const mips_fpr_names_numeric[32] = {
    "$f0",  "$f1",  "$f2",  "$f3",  "$f4",  "$f5",  "$f6",  "$f7",  "$f8",  "$f9",  "$f10",
    "$f11", "$f12", "$f13", "$f14", "$f15", "$f16", "$f17", "$f18", "$f19", "$f20", "$f21",
    "$f22", "$f23", "$f24", "$f25", "$f26", "$f27", "$f28", "$f29", "$f30", "$f31"};

namespace {

// Registers go in even-odd pairs: the odd one repeats the name of the even one before it with an
// "f" added, so $f12 is "fa0" and $f13 is "fa0f".
const char *const fpr_names_32[32] = {
    "fv0", "fv0f", "fv1", "fv1f", "ft0", "ft0f", "ft1", "ft1f", "ft2", "ft2f", "ft3",
    "ft3f", "fa0", "fa0f", "fa1", "fa1f", "ft4", "ft4f", "ft5", "ft5f", "fs0", "fs0f",
    "fs1", "fs1f", "fs2", "fs2f", "fs3", "fs3f", "fs4", "fs4f", "fs5", "fs5f"};

// From 20 up, saved and temporary registers alternate: even numbers are fs0 to fs5, odd ones ft8
// to ft13. $f24 is "fs2" here but "fs0" in fpr_names_64, so the two tables can't be merged.
const char *const fpr_names_n32[32] = {
    "fv0", "ft14", "fv1", "ft15", "ft0", "ft1", "ft2", "ft3", "ft4", "ft5", "ft6",
    "ft7", "fa0",  "fa1", "fa2",  "fa3", "fa4", "fa5", "fa6", "fa7", "fs0", "ft8",
    "fs1", "ft9",  "fs2", "ft10", "fs3", "ft11", "fs4", "ft12", "fs5", "ft13"};

// Unlike the n32 set, the saved registers form one block, 24 to 31, after the temporaries ft8 to
// ft11 at 20 to 23.
const char *const fpr_names_64[32] = {
    "fv0", "ft12", "fv1", "ft13", "ft0", "ft1", "ft2", "ft3", "ft4", "ft5", "ft6",
    "ft7", "fa0",  "fa1", "fa2",  "fa3", "fa4", "fa5", "fa6", "fa7", "ft8", "ft9",
    "ft10", "ft11", "fs0", "fs1", "fs2", "fs3", "fs4", "fs5", "fs6", "fs7"};

// Numbers without a name keep their "$N" text, so every slot holds a printable string. The mips64
// choice uses this array too, so an edit here changes both.
const char *const cp0_names_mips32[32] = {
    "c0_index",    "c0_random",   "c0_entrylo0", "c0_entrylo1", "c0_context",  "c0_pagemask",
    "c0_wired",    "$7",          "c0_badvaddr", "c0_count",    "c0_entryhi",  "c0_compare",
    "c0_status",   "c0_cause",    "c0_epc",      "c0_prid",     "c0_config",   "c0_lladdr",
    "c0_watchlo",  "c0_watchhi",  "c0_xcontext", "$21",         "$22",         "c0_debug",
    "c0_depc",     "c0_perfcnt",  "c0_errctl",   "c0_cacheerr", "c0_taglo",    "c0_taghi",
    "c0_errorepc", "c0_desave"};

// Differs from cp0_names_mips32 in slot 7 alone, which is "c0_hwrena" instead of "$7".
const char *const cp0_names_mips32r2[32] = {
    "c0_index",    "c0_random",   "c0_entrylo0", "c0_entrylo1", "c0_context",  "c0_pagemask",
    "c0_wired",    "c0_hwrena",   "c0_badvaddr", "c0_count",    "c0_entryhi",  "c0_compare",
    "c0_status",   "c0_cause",    "c0_epc",      "c0_prid",     "c0_config",   "c0_lladdr",
    "c0_watchlo",  "c0_watchhi",  "c0_xcontext", "$21",         "$22",         "c0_debug",
    "c0_depc",     "c0_perfcnt",  "c0_errctl",   "c0_cacheerr", "c0_taglo",    "c0_taghi",
    "c0_errorepc", "c0_desave"};

// Differs from cp0_names_mips32 in slots 27 to 29, whose names end in "_i"; the "_d" counterparts
// are in cp0sel_sb1 under nonzero selects.
const char *const cp0_names_sb1[32] = {
    "c0_index",    "c0_random",     "c0_entrylo0", "c0_entrylo1", "c0_context",  "c0_pagemask",
    "c0_wired",    "$7",            "c0_badvaddr", "c0_count",    "c0_entryhi",  "c0_compare",
    "c0_status",   "c0_cause",      "c0_epc",      "c0_prid",     "c0_config",   "c0_lladdr",
    "c0_watchlo",  "c0_watchhi",    "c0_xcontext", "$21",         "$22",         "c0_debug",
    "c0_depc",     "c0_perfcnt",    "c0_errctl",   "c0_cacheerr_i", "c0_taglo_i", "c0_taghi_i",
    "c0_errorepc", "c0_desave"};

const char *const hwr_names_mips32r2[32] = {
    "hwr_cpunum", "hwr_synci_step", "hwr_cc", "hwr_ccres", "$4",  "$5",  "$6",  "$7",
    "$8",         "$9",             "$10",    "$11",       "$12", "$13", "$14", "$15",
    "$16",        "$17",            "$18",    "$19",       "$20", "$21", "$22", "$23",
    "$24",        "$25",            "$26",    "$27",       "$28", "$29", "$30", "$31"};

// Names for a register and select pair, as one register number can stand for several registers.
// Select 0 is absent because cp0_names_mips32 already names it: 16 alone is "c0_config", 16 with
// select 1 "c0_config1".
const mips_cp0sel_name cp0sel_mips32[] = {
    {16, 1, "c0_config1"},   {16, 2, "c0_config2"},   {16, 3, "c0_config3"},
    {18, 1, "c0_watchlo,1"}, {18, 2, "c0_watchlo,2"}, {18, 3, "c0_watchlo,3"},
    {18, 4, "c0_watchlo,4"}, {18, 5, "c0_watchlo,5"}, {18, 6, "c0_watchlo,6"},
    {18, 7, "c0_watchlo,7"}, {19, 1, "c0_watchhi,1"}, {19, 2, "c0_watchhi,2"},
    {19, 3, "c0_watchhi,3"}, {19, 4, "c0_watchhi,4"}, {19, 5, "c0_watchhi,5"},
    {19, 6, "c0_watchhi,6"}, {19, 7, "c0_watchhi,7"}, {25, 1, "c0_perfcnt,1"},
    {25, 2, "c0_perfcnt,2"}, {25, 3, "c0_perfcnt,3"}, {25, 4, "c0_perfcnt,4"},
    {25, 5, "c0_perfcnt,5"}, {25, 6, "c0_perfcnt,6"}, {25, 7, "c0_perfcnt,7"},
    {27, 1, "c0_cacheerr,1"}, {27, 2, "c0_cacheerr,2"}, {27, 3, "c0_cacheerr,3"},
    {28, 1, "c0_datalo"},    {29, 1, "c0_datahi"}};

// Repeats every cp0sel_mips32 entry and adds more. For registers 28 and 29, even selects are tag
// registers and odd ones data: 28 with select 6 is "c0_taglo3", with select 7 "c0_datalo3".
const mips_cp0sel_name cp0sel_mips32r2[] = {
    {4, 1, "c0_contextconfig"}, {5, 1, "c0_pagegrain"},  {12, 1, "c0_intctl"},
    {12, 2, "c0_srsctl"},       {12, 3, "c0_srsmap"},    {15, 1, "c0_ebase"},
    {16, 1, "c0_config1"},      {16, 2, "c0_config2"},   {16, 3, "c0_config3"},
    {18, 1, "c0_watchlo,1"},    {18, 2, "c0_watchlo,2"}, {18, 3, "c0_watchlo,3"},
    {18, 4, "c0_watchlo,4"},    {18, 5, "c0_watchlo,5"}, {18, 6, "c0_watchlo,6"},
    {18, 7, "c0_watchlo,7"},    {19, 1, "c0_watchhi,1"}, {19, 2, "c0_watchhi,2"},
    {19, 3, "c0_watchhi,3"},    {19, 4, "c0_watchhi,4"}, {19, 5, "c0_watchhi,5"},
    {19, 6, "c0_watchhi,6"},    {19, 7, "c0_watchhi,7"}, {23, 1, "c0_tracecontrol"},
    {23, 2, "c0_tracecontrol2"}, {23, 3, "c0_usertracedata"}, {23, 4, "c0_tracebpc"},
    {25, 1, "c0_perfcnt,1"},    {25, 2, "c0_perfcnt,2"}, {25, 3, "c0_perfcnt,3"},
    {25, 4, "c0_perfcnt,4"},    {25, 5, "c0_perfcnt,5"}, {25, 6, "c0_perfcnt,6"},
    {25, 7, "c0_perfcnt,7"},    {27, 1, "c0_cacheerr,1"}, {27, 2, "c0_cacheerr,2"},
    {27, 3, "c0_cacheerr,3"},   {28, 1, "c0_datalo"},    {28, 2, "c0_taglo1"},
    {28, 3, "c0_datalo1"},      {28, 4, "c0_taglo2"},    {28, 5, "c0_datalo2"},
    {28, 6, "c0_taglo3"},       {28, 7, "c0_datalo3"},   {29, 1, "c0_datahi"},
    {29, 2, "c0_taghi1"},       {29, 3, "c0_datahi1"},   {29, 4, "c0_taghi2"},
    {29, 5, "c0_datahi2"},      {29, 6, "c0_taghi3"},    {29, 7, "c0_datahi3"}};

// Has a select 0 entry, {22, 0}, whose slot in cp0_names_sb1 is just "$22".
const mips_cp0sel_name cp0sel_sb1[] = {
    {16, 1, "c0_config1"},   {18, 1, "c0_watchlo,1"}, {19, 1, "c0_watchhi,1"},
    {22, 0, "c0_perftrace"}, {23, 3, "c0_edebug"},    {25, 1, "c0_perfcnt,1"},
    {25, 2, "c0_perfcnt,2"}, {25, 3, "c0_perfcnt,3"}, {25, 4, "c0_perfcnt,4"},
    {25, 5, "c0_perfcnt,5"}, {25, 6, "c0_perfcnt,6"}, {25, 7, "c0_perfcnt,7"},
    {26, 1, "c0_buserr_pa"}, {27, 1, "c0_cacheerr_d"}, {27, 3, "c0_cacheerr_d_pa"},
    {28, 1, "c0_datalo_i"},  {28, 2, "c0_taglo_d"},   {28, 3, "c0_datalo_d"},
    {29, 1, "c0_datahi_i"},  {29, 2, "c0_taghi_d"},   {29, 3, "c0_datahi_d"}};

// Takes the array by reference so that N is deduced from its type. A plain pointer fails to
// compile instead of giving a wrong length, and entries added to a select table are counted
// without further edits.
template <unsigned N>
constexpr unsigned count(const mips_cp0sel_name (&)[N]) {
  return N;
}

}  // namespace

// Coprocessor 0 and hardware registers print as plain numbers like the GPRs.
const char *const (&mips_cp0_names_numeric)[32] = mips_gpr_names_numeric;
const char *const (&mips_hwr_names_numeric)[32] = mips_gpr_names_numeric;

// Indexed by a three-bit MIPS16 register number, not by the full one: 0 and 1 mean registers 16
// and 17, and 2 to 7 mean themselves.
const char *const mips16_reg_names[8] = {"s0", "s1", "v0", "v1", "a0", "a1", "a2", "a3"};

// The n32 and 64 choices share their general register names and differ only in the floating-point
// set.
const mips_abi_choice mips_abi_choices[] = {
    {"numeric", mips_gpr_names_numeric, mips_fpr_names_numeric},
    {"32", mips_gpr_names_oldabi, fpr_names_32},
    {"n32", mips_gpr_names_newabi, fpr_names_n32},
    {"64", mips_gpr_names_newabi, fpr_names_64},
};
// The header declares the array without a bound, so other files can't apply sizeof to it. There is
// no end marker either; readers need this count to stop.
const int mips_abi_choice_count = sizeof mips_abi_choices / sizeof mips_abi_choices[0];

// Fills the last four members of mips_arch_choice, in declaration order: CP0 names, select table,
// its length, hardware register names. Reordering those members means changing this macro and the
// entries that spell them out.
#define NUMERIC_CP0 mips_cp0_names_numeric, nullptr, 0, mips_hwr_names_numeric

// The isa column adds up mips_member bits from opcodes/mips.h. For mips32, 0x2023 is mips16
// (0x2000), isa32 (0x20), isa2 and isa1; isa3 is left out, so instructions belonging only to that
// level don't match. For sb1, 0x20407F is the sb1 bit, mips3d, and levels 1 to 5, 32 and 64.
const mips_arch_choice mips_arch_choices[] = {
    {"numeric", false, 0, 0, 0, NUMERIC_CP0},
    {"r3000", true, jorb_mach_mips3000, 3000, 0x1, NUMERIC_CP0},
    {"r3900", true, jorb_mach_mips3900, 3900, 0x1, NUMERIC_CP0},
    {"r4000", true, jorb_mach_mips4000, 4000, 0x7, NUMERIC_CP0},
    {"r4010", true, jorb_mach_mips4010, 4010, 0x3, NUMERIC_CP0},
    {"vr4100", true, jorb_mach_mips4100, 4100, 0x7, NUMERIC_CP0},
    {"vr4111", true, jorb_mach_mips4111, 4111, 0x7, NUMERIC_CP0},
    {"vr4120", true, jorb_mach_mips4120, 4120, 0x7, NUMERIC_CP0},
    {"r4300", true, jorb_mach_mips4300, 4300, 0x7, NUMERIC_CP0},
    {"r4400", true, jorb_mach_mips4400, 4400, 0x7, NUMERIC_CP0},
    {"r4600", true, jorb_mach_mips4600, 4600, 0x7, NUMERIC_CP0},
    {"r4650", true, jorb_mach_mips4650, 4650, 0x7, NUMERIC_CP0},
    {"r5000", true, jorb_mach_mips5000, 5000, 0xF, NUMERIC_CP0},
    {"vr5400", true, jorb_mach_mips5400, 5400, 0xF, NUMERIC_CP0},
    {"vr5500", true, jorb_mach_mips5500, 5500, 0xF, NUMERIC_CP0},
    {"r6000", true, jorb_mach_mips6000, 6000, 0x3, NUMERIC_CP0},
    {"r8000", true, jorb_mach_mips8000, 8000, 0xF, NUMERIC_CP0},
    {"r10000", true, jorb_mach_mips10000, 10000, 0xF, NUMERIC_CP0},
    {"r12000", true, jorb_mach_mips12000, 12000, 0xF, NUMERIC_CP0},
    {"mips5", true, jorb_mach_mips5, 5, 0x1F, NUMERIC_CP0},
    {"mips32", true, jorb_mach_mipsisa32, 32, 0x2023, cp0_names_mips32, cp0sel_mips32,
     count(cp0sel_mips32), mips_hwr_names_numeric},
    {"mips32r2", true, jorb_mach_mipsisa32r2, 33, 0x20A3, cp0_names_mips32r2, cp0sel_mips32r2,
     count(cp0sel_mips32r2), hwr_names_mips32r2},
    {"mips64", true, jorb_mach_mipsisa64, 64, 0xE07F, cp0_names_mips32, cp0sel_mips32,
     count(cp0sel_mips32), mips_hwr_names_numeric},
    {"sb1", true, jorb_mach_mips_sb1, MIPS_CPU_SB1, 0x20407F, cp0_names_sb1, cp0sel_sb1,
     count(cp0sel_sb1), mips_hwr_names_numeric},
    // The choice for MIPS16 code: selected by machine only, never by name.
    {"", true, jorb_mach_mips16, 16, 0x2007, NUMERIC_CP0},
};
const int mips_arch_choice_count = sizeof mips_arch_choices / sizeof mips_arch_choices[0];
