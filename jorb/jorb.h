// The object-file library: one handle for every object file, archive,
// executable and core file, with its sections, symbols and relocations, and
// the target-vector record through which each format plugs in.
//
// The library is built twice from the same sources: jorb64 (addresses 64 bits
// wide, for the MIPS-family tools) and jorb32 (32 bits, for all the others).
// The build sets JORB_ARCH_SIZE for whoever links one of them.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#if !defined(JORB_ARCH_SIZE)
#error "link jorb64 or jorb32: they define JORB_ARCH_SIZE"
#elif JORB_ARCH_SIZE != 64 && JORB_ARCH_SIZE != 32
#error "JORB_ARCH_SIZE must be 64 or 32"
#endif

struct objalloc;
struct stat;

// ---------------------------------------------------------------------------
// Basic types

using jorb_byte = unsigned char;
using jorb_boolean = bool;
using flagword = std::uint32_t;
using jorb_uint64_t = std::uint64_t;
using jorb_int64_t = std::int64_t;

#if JORB_ARCH_SIZE == 64
using jorb_vma = std::uint64_t;
using jorb_signed_vma = std::int64_t;
#else
using jorb_vma = std::uint32_t;
using jorb_signed_vma = std::int32_t;
#endif
using jorb_size_type = jorb_vma;
using symvalue = jorb_vma;
using ufile_ptr = jorb_vma;
using file_ptr = jorb_signed_vma;

inline constexpr jorb_vma jorb_vma_all_ones = ~static_cast<jorb_vma>(0);

struct jorb;
struct jorb_section;
struct jorb_update;
struct jorb_symbol;
struct jorb_target;
struct jorb_arch_info;
struct reloc_cache_entry;
struct reloc_howto_struct;
struct jorb_link_info;
struct jorb_link_order;
struct jorb_link_hash_entry;
struct jorb_link_hash_table;
struct orl;       // archive symbol-map entry being written
struct carsym;    // archive symbol-map entry read
struct areltdata; // archive member private data
struct artdata;   // archive private data

using asection = jorb_section;
using asymbol = jorb_symbol;
using arelent = reloc_cache_entry;
using reloc_howto_type = reloc_howto_struct;
using jorb_arch_info_type = jorb_arch_info;

enum jorb_format { jorb_unknown = 0, jorb_object, jorb_archive, jorb_core, jorb_type_end };

enum jorb_direction { no_direction = 0, read_direction = 1, write_direction = 2, both_direction = 3 };

enum jorb_endian { JORB_ENDIAN_BIG = 0, JORB_ENDIAN_LITTLE = 1, JORB_ENDIAN_UNKNOWN = 2 };

enum jorb_flavour {
  jorb_target_unknown_flavour = 0,
  jorb_target_aout_flavour,
  jorb_target_coff_flavour,
  jorb_target_ecoff_flavour,
  jorb_target_xcoff_flavour,
  jorb_target_elf_flavour,
  jorb_target_ieee_flavour,
  jorb_target_nlm_flavour,
  jorb_target_oasys_flavour,
  jorb_target_tekhex_flavour,
  jorb_target_srec_flavour,
  jorb_target_ihex_flavour,
  jorb_target_som_flavour,
  jorb_target_os9k_flavour,
  jorb_target_versados_flavour,
  jorb_target_msdos_flavour,
  jorb_target_ovax_flavour,
  jorb_target_evax_flavour,
  jorb_target_mmo_flavour,
  jorb_target_mach_o_flavour,
  jorb_target_pef_flavour,
  jorb_target_pef_xlib_flavour,
  jorb_target_sym_flavour
};

// ---------------------------------------------------------------------------
// Errors

enum jorb_error_type {
  jorb_error_no_error = 0,
  jorb_error_system_call,
  jorb_error_invalid_target,
  jorb_error_wrong_format,
  jorb_error_wrong_object_format,
  jorb_error_invalid_operation,
  jorb_error_no_memory,
  jorb_error_no_symbols,
  jorb_error_no_armap,
  jorb_error_no_more_archived_files,
  jorb_error_malformed_archive,
  jorb_error_file_not_recognized,
  jorb_error_file_ambiguously_recognized,
  jorb_error_no_contents,
  jorb_error_nonrepresentable_section,
  jorb_error_no_debug_section,
  jorb_error_bad_value,
  jorb_error_file_truncated,
  jorb_error_file_too_big,
  jorb_error_invalid_error_code
};

using jorb_error_handler_type = void (*)(const char *format, ...);

jorb_error_type jorb_get_error();
void jorb_set_error(jorb_error_type code);
const char *jorb_errmsg(jorb_error_type code);
void jorb_perror(const char *message);
// Each thread has its own: a worker thread of the linker installs one that
// only notes that something was to be reported.
extern thread_local jorb_error_handler_type _jorb_error_handler;
void _jorb_default_error_handler(const char *format, ...);
jorb_error_handler_type jorb_set_error_handler(jorb_error_handler_type handler);
jorb_error_handler_type jorb_get_error_handler();
void jorb_set_error_program_name(const char *name);
extern const char *_jorb_error_program_name;
// A write of the SIZE bytes at DATA failed with EFAULT: when they lie in a
// mapped input, that file was cut short since it was mapped, and this
// reports it as a read of the mapping would and ends the program.
void jorb_note_write_fault(const void *data, std::size_t size);
extern const char jorb_version_string[];

void jorb_assert(const char *file, int line);
[[noreturn]] void _jorb_abort(const char *file, int line, const char *function);
// Set on a thread whose work another thread redoes when it fails (the
// linker's relocation workers): there _jorb_abort throws
// jorb_abort_unwound instead of ending the program without a word, and the
// other thread meets the fault itself and reports it.
extern thread_local bool jorb_abort_unwinds;
struct jorb_abort_unwound {};
// While it lives, this thread's reports go to HANDLER and its failures
// unwind; the thread's handler, setting and error code come back after.
class jorb_quiet_scope {
 public:
  explicit jorb_quiet_scope(jorb_error_handler_type handler)
      : handler_(jorb_set_error_handler(handler)), unwinds_(jorb_abort_unwinds), error_(jorb_get_error()) {
    jorb_abort_unwinds = true;
  }
  ~jorb_quiet_scope() {
    jorb_abort_unwinds = unwinds_;
    jorb_set_error(error_);
    jorb_set_error_handler(handler_);
  }
  jorb_quiet_scope(const jorb_quiet_scope &) = delete;
  jorb_quiet_scope &operator=(const jorb_quiet_scope &) = delete;

 private:
  jorb_error_handler_type handler_;
  bool unwinds_;
  jorb_error_type error_;
};
void warn_deprecated(const char *what, const char *file, int line, const char *function);

// An internal check that reports and goes on, and a failure point that ends
// the program.
#define JORB_ASSERT(cond)                          \
  do {                                             \
    if (!(cond)) jorb_assert(__FILE__, __LINE__);  \
  } while (0)
#define JORB_FAIL() _jorb_abort(__FILE__, __LINE__, __func__)

// ---------------------------------------------------------------------------
// Memory and support routines

void *jorb_malloc(jorb_size_type size);
void *jorb_realloc(void *block, jorb_size_type size);
void *jorb_zmalloc(jorb_size_type size);

// The 16- and 32-bit forms are inline: relocation and symbol passes call
// them for every field.
inline jorb_vma jorb_getb16(const void *p) {
  const auto *b = static_cast<const jorb_byte *>(p);
  return static_cast<jorb_vma>(b[0] << 8 | b[1]);
}
inline jorb_vma jorb_getl16(const void *p) {
  const auto *b = static_cast<const jorb_byte *>(p);
  return static_cast<jorb_vma>(b[1] << 8 | b[0]);
}
inline jorb_signed_vma jorb_getb_signed_16(const void *p) { return static_cast<std::int16_t>(jorb_getb16(p)); }
inline jorb_signed_vma jorb_getl_signed_16(const void *p) { return static_cast<std::int16_t>(jorb_getl16(p)); }
inline jorb_vma jorb_getb32(const void *p) {
  const auto *b = static_cast<const jorb_byte *>(p);
  return static_cast<jorb_vma>(std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3]);
}
inline jorb_vma jorb_getl32(const void *p) {
  const auto *b = static_cast<const jorb_byte *>(p);
  return static_cast<jorb_vma>(std::uint32_t{b[3]} << 24 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[1]} << 8 | b[0]);
}
inline jorb_signed_vma jorb_getb_signed_32(const void *p) { return static_cast<std::int32_t>(jorb_getb32(p)); }
inline jorb_signed_vma jorb_getl_signed_32(const void *p) { return static_cast<std::int32_t>(jorb_getl32(p)); }
jorb_vma jorb_getb64(const void *p);
jorb_vma jorb_getl64(const void *p);
jorb_signed_vma jorb_getb_signed_64(const void *p);
jorb_signed_vma jorb_getl_signed_64(const void *p);
inline void jorb_putb16(jorb_vma value, void *p) {
  auto *b = static_cast<jorb_byte *>(p);
  b[0] = static_cast<jorb_byte>(value >> 8);
  b[1] = static_cast<jorb_byte>(value);
}
inline void jorb_putl16(jorb_vma value, void *p) {
  auto *b = static_cast<jorb_byte *>(p);
  b[0] = static_cast<jorb_byte>(value);
  b[1] = static_cast<jorb_byte>(value >> 8);
}
inline void jorb_putb32(jorb_vma value, void *p) {
  auto *b = static_cast<jorb_byte *>(p);
  b[0] = static_cast<jorb_byte>(value >> 24);
  b[1] = static_cast<jorb_byte>(value >> 16);
  b[2] = static_cast<jorb_byte>(value >> 8);
  b[3] = static_cast<jorb_byte>(value);
}
inline void jorb_putl32(jorb_vma value, void *p) {
  auto *b = static_cast<jorb_byte *>(p);
  b[0] = static_cast<jorb_byte>(value);
  b[1] = static_cast<jorb_byte>(value >> 8);
  b[2] = static_cast<jorb_byte>(value >> 16);
  b[3] = static_cast<jorb_byte>(value >> 24);
}
void jorb_putb64(jorb_vma value, void *p);
void jorb_putl64(jorb_vma value, void *p);
void jorb_put_bits(jorb_vma value, void *p, int bits, jorb_boolean big_p);
jorb_vma jorb_get_bits(const void *p, int bits, jorb_boolean big_p);
jorb_boolean jorb_write_bigendian_4byte_int(jorb *ajorb, unsigned int value);

unsigned int jorb_log2(jorb_vma x);

jorb_vma jorb_scan_vma(const char *string, const char **end, int base);
void jorb_sprintf_vma(jorb *ajorb, char *buffer, jorb_vma value);
void jorb_fprintf_vma(jorb *ajorb, void *stream, jorb_vma value);
jorb_boolean _jorb_generic_verify_endian_match(jorb *ijorb, jorb *ojorb);

// ---------------------------------------------------------------------------
// Library hash tables and string tables

struct jorb_hash_entry {
  jorb_hash_entry *next;
  const char *string;
  unsigned long hash;
};

struct jorb_hash_table;
using jorb_hash_newfunc_type = jorb_hash_entry *(*)(jorb_hash_entry *entry, jorb_hash_table *table,
                                                    const char *string);

struct jorb_hash_table {
  jorb_hash_entry **table;
  unsigned int size;
  jorb_hash_newfunc_type newfunc;
  objalloc *memory;
  // The memory is its owner's (a handle's arena), freed with the owner and
  // not with the table.
  bool memory_borrowed = false;
  // Entries in the table; when chains get long the bucket array doubles, so
  // lookups stay constant-time however many names a link brings.
  unsigned int count;
  // Nonzero while a traversal runs: growth waits so the walk sees every entry once.
  unsigned int traversing;
  // Where in each entry, past its first bytes, the fields lie that the
  // table's traversals read (0: none): asked for ahead with the entry.
  unsigned int traverse_fields = 0;
  // A table that asks for it (names_filter_wanted) keeps, once big, a bit
  // for each range of hash values any entry has: a name whose bit is clear
  // is not in the table, known without walking a chain whose entries lie
  // scattered.  Entries go into such a table only through
  // jorb_hash_insert_new (and lookups that create).
  bool names_filter_wanted = false;
  // A small table that asks for it (names_word_wanted) keeps one word of
  // such bits beside its buckets: a handle's table of a few sections tells
  // most names it lacks without reading its buckets, which lie elsewhere.
  // Entries go into such a table only through jorb_hash_insert_new (and
  // lookups that create).
  bool names_word_wanted = false;
  std::uint64_t *names_filter = nullptr;
  unsigned int names_filter_shift = 0;
  std::uint64_t names_word = 0;
};

inline constexpr unsigned int jorb_default_hash_table_size = 4051;

jorb_boolean jorb_hash_table_init_n(jorb_hash_table *table, jorb_hash_newfunc_type newfunc,
                                    unsigned int size);
jorb_boolean jorb_hash_table_init(jorb_hash_table *table, jorb_hash_newfunc_type newfunc);
// A table whose buckets and entries come from MEMORY, which outlives it.
jorb_boolean jorb_hash_table_init_in(jorb_hash_table *table, jorb_hash_newfunc_type newfunc, unsigned int size,
                                     objalloc *memory);
void jorb_hash_table_free(jorb_hash_table *table);
// A hint that a string of hash HASH (from jorb_hash_string) will be looked up
// soon, so its bucket can be on its way from memory: stage 0 asks for the
// bucket, a later stage 1 (once the bucket is at hand) for the first entry
// of its chain, and each later stage N (once the entries before are at hand)
// for the Nth entry, or for the name of the matching entry found last and
// for the entry's bytes FIELDS bytes in (0: none), which the caller reads next.
void jorb_hash_prefetch(const jorb_hash_table *table, unsigned long hash, int stage, std::size_t fields = 0);
jorb_hash_entry *jorb_hash_lookup(jorb_hash_table *table, const char *string, jorb_boolean create,
                                  jorb_boolean copy);
// The same with the string's hash already known: every table hashes alike,
// so another table's entry for the string, or jorb_hash_string, gives it.
jorb_hash_entry *jorb_hash_lookup_hashed(jorb_hash_table *table, const char *string, unsigned long hash,
                                         jorb_boolean create, jorb_boolean copy);
// Makes an entry for STRING, which the caller knows TABLE does not hold,
// without looking for it.
jorb_hash_entry *jorb_hash_insert_new(jorb_hash_table *table, const char *string, unsigned long hash,
                                      jorb_boolean copy);
void jorb_hash_replace(jorb_hash_table *table, jorb_hash_entry *old, jorb_hash_entry *nw);
jorb_hash_entry *jorb_hash_newfunc(jorb_hash_entry *entry, jorb_hash_table *table, const char *string);
void *jorb_hash_allocate(jorb_hash_table *table, unsigned int size);
void jorb_hash_traverse(jorb_hash_table *table, jorb_boolean (*function)(jorb_hash_entry *, void *),
                        void *info);
// The entries of TABLE that KEEP (NULL: every entry) takes, in the order a
// traversal visits them; KEEP only reads, and may run on several threads at
// once.  The number of threads is a setting for tests (0: chosen from the
// machine and the table's size).
std::vector<jorb_hash_entry *> jorb_hash_collect(jorb_hash_table *table,
                                                 bool (*keep)(const jorb_hash_entry *, const void *),
                                                 const void *data);
extern std::size_t jorb_hash_collect_threads;
unsigned long jorb_hash_string(const char *string);
// Empties every bucket; the entries' memory stays with the table.
void jorb_hash_table_clear(jorb_hash_table *table);

struct strtab_hash_entry {
  jorb_hash_entry root;
  jorb_size_type index;
  strtab_hash_entry *next;
};

struct jorb_strtab_hash {
  jorb_hash_table table;
  jorb_size_type size;
  strtab_hash_entry *first;
  strtab_hash_entry *last;
  jorb_boolean xcoff;
};

jorb_strtab_hash *_jorb_stringtab_init();
// The same for about EXPECTED strings.
jorb_strtab_hash *_jorb_stringtab_init_n(unsigned int expected);
jorb_strtab_hash *_jorb_xcoff_stringtab_init();
void _jorb_stringtab_free(jorb_strtab_hash *table);
jorb_size_type _jorb_stringtab_add(jorb_strtab_hash *table, const char *string, jorb_boolean hash,
                                   jorb_boolean copy);
// Adds (hashed) the name of another table's entry, whose hash it reuses.
jorb_size_type _jorb_stringtab_add_entry(jorb_strtab_hash *table, const jorb_hash_entry *name, jorb_boolean copy);
// The place of another table's entry's name in TABLE, or jorb_vma_all_ones
// when TABLE lacks it; only reads, so several threads may ask at once.
jorb_size_type _jorb_stringtab_find_entry(const jorb_strtab_hash *table, const jorb_hash_entry *name);
// Adds STRING (of hash HASH, LEN bytes long, lasting as long as TABLE),
// which TABLE is known to lack: _jorb_stringtab_find_entry said so, and it
// was not added since.
jorb_size_type _jorb_stringtab_add_new(jorb_strtab_hash *table, const char *string, unsigned long hash,
                                       std::size_t len);
jorb_size_type _jorb_stringtab_size(jorb_strtab_hash *table);
jorb_boolean _jorb_stringtab_emit(jorb *ajorb, jorb_strtab_hash *table);

// ---------------------------------------------------------------------------
// Architectures and machines

enum jorb_architecture {
  jorb_arch_unknown = 0,
  jorb_arch_obscure,
  jorb_arch_m68k,
  jorb_arch_vax,
  jorb_arch_i960,
  jorb_arch_or32,
  jorb_arch_a29k,
  jorb_arch_sparc,
  jorb_arch_mips,
  jorb_arch_i386,
  jorb_arch_we32k,
  jorb_arch_tahoe,
  jorb_arch_i860,
  jorb_arch_i370,
  jorb_arch_romp,
  jorb_arch_alliant,
  jorb_arch_convex,
  jorb_arch_m88k,
  jorb_arch_m98k,
  jorb_arch_pyramid,
  jorb_arch_h8300,
  jorb_arch_pdp11,
  jorb_arch_powerpc,
  jorb_arch_rs6000,
  jorb_arch_hppa,
  jorb_arch_d10v,
  jorb_arch_d30v,
  jorb_arch_dlx,
  jorb_arch_m68hc11,
  jorb_arch_m68hc12,
  jorb_arch_z8k,
  jorb_arch_h8500,
  jorb_arch_sh,
  jorb_arch_alpha,
  jorb_arch_arm,
  jorb_arch_ns32k,
  jorb_arch_w65,
  jorb_arch_tic30,
  jorb_arch_tic4x,
  jorb_arch_tic54x,
  jorb_arch_tic80,
  jorb_arch_v850,
  jorb_arch_arc,
  jorb_arch_m32r,
  jorb_arch_mn10200,
  jorb_arch_mn10300,
  jorb_arch_fr30,
  jorb_arch_frv,
  jorb_arch_mcore,
  jorb_arch_ia64,
  jorb_arch_ip2k,
  jorb_arch_iq2000,
  jorb_arch_pj,
  jorb_arch_avr,
  jorb_arch_cris,
  jorb_arch_s390,
  jorb_arch_openrisc,
  jorb_arch_mmix,
  jorb_arch_xstormy16,
  jorb_arch_msp430,
  jorb_arch_last
};
static_assert(jorb_arch_mips == 8 && jorb_arch_h8300 == 20 && jorb_arch_sh == 32 &&
              jorb_arch_v850 == 41 && jorb_arch_m32r == 43 && jorb_arch_xstormy16 == 58 &&
              jorb_arch_last == 60);

// Machine numbers of the families this system builds records for.
inline constexpr unsigned long jorb_mach_mips3000 = 3000;
inline constexpr unsigned long jorb_mach_mips3900 = 3900;
inline constexpr unsigned long jorb_mach_mips4000 = 4000;
inline constexpr unsigned long jorb_mach_mips4010 = 4010;
inline constexpr unsigned long jorb_mach_mips4100 = 4100;
inline constexpr unsigned long jorb_mach_mips4111 = 4111;
inline constexpr unsigned long jorb_mach_mips4120 = 4120;
inline constexpr unsigned long jorb_mach_mips4300 = 4300;
inline constexpr unsigned long jorb_mach_mips4400 = 4400;
inline constexpr unsigned long jorb_mach_mips4600 = 4600;
inline constexpr unsigned long jorb_mach_mips4650 = 4650;
inline constexpr unsigned long jorb_mach_mips5000 = 5000;
inline constexpr unsigned long jorb_mach_mips5400 = 5400;
inline constexpr unsigned long jorb_mach_mips5500 = 5500;
inline constexpr unsigned long jorb_mach_mips6000 = 6000;
inline constexpr unsigned long jorb_mach_mips8000 = 8000;
inline constexpr unsigned long jorb_mach_mips10000 = 10000;
inline constexpr unsigned long jorb_mach_mips12000 = 12000;
inline constexpr unsigned long jorb_mach_mips16 = 16;
inline constexpr unsigned long jorb_mach_mips5 = 5;
inline constexpr unsigned long jorb_mach_mipsisa32 = 32;
inline constexpr unsigned long jorb_mach_mipsisa32r2 = 33;
inline constexpr unsigned long jorb_mach_mipsisa64 = 64;
inline constexpr unsigned long jorb_mach_mips_sb1 = 12310201;

inline constexpr unsigned long jorb_mach_v850 = 1;
inline constexpr unsigned long jorb_mach_v850e = 'E';
inline constexpr unsigned long jorb_mach_m32r = 1;
inline constexpr unsigned long jorb_mach_m32rx = 'x';
inline constexpr unsigned long jorb_mach_xstormy16 = 1;

inline constexpr unsigned long jorb_mach_m68000 = 1;
inline constexpr unsigned long jorb_mach_m68008 = 2;
inline constexpr unsigned long jorb_mach_m68010 = 3;
inline constexpr unsigned long jorb_mach_m68020 = 4;
inline constexpr unsigned long jorb_mach_m68030 = 5;
inline constexpr unsigned long jorb_mach_m68040 = 6;
inline constexpr unsigned long jorb_mach_m68060 = 7;
inline constexpr unsigned long jorb_mach_cpu32 = 8;
inline constexpr unsigned long jorb_mach_mcf5200 = 9;
inline constexpr unsigned long jorb_mach_mcf5206e = 10;
inline constexpr unsigned long jorb_mach_mcf5307 = 11;
inline constexpr unsigned long jorb_mach_mcf5407 = 12;

inline constexpr unsigned long jorb_mach_i386_i386 = 1;
inline constexpr unsigned long jorb_mach_i386_i8086 = 2;
inline constexpr unsigned long jorb_mach_i386_i386_intel_syntax = 3;
inline constexpr unsigned long jorb_mach_x86_64 = 64;
inline constexpr unsigned long jorb_mach_x86_64_intel_syntax = 65;

struct jorb_arch_info {
  int bits_per_word;
  int bits_per_address;
  int bits_per_byte;
  jorb_architecture arch;
  unsigned long mach;
  const char *arch_name;
  const char *printable_name;
  unsigned int section_align_power;
  jorb_boolean the_default;
  const jorb_arch_info *(*compatible)(const jorb_arch_info *a, const jorb_arch_info *b);
  jorb_boolean (*scan)(const jorb_arch_info *record, const char *string);
  const jorb_arch_info *next;
};

extern const jorb_arch_info jorb_default_arch_struct;

// The family chains of each build; element 0 heads the chain and is the
// family's default record.
extern const jorb_arch_info jorb_mips_arch[];
extern const jorb_arch_info jorb_v850_arch[];
extern const jorb_arch_info jorb_m32r_arch[];
extern const jorb_arch_info jorb_xstormy16_arch[];
extern const jorb_arch_info jorb_m68k_arch[];
extern const jorb_arch_info jorb_i386_arch[];

const char *jorb_printable_name(jorb *ajorb);
const jorb_arch_info *jorb_scan_arch(const char *string);
const char **jorb_arch_list();
const jorb_arch_info *jorb_arch_get_compatible(const jorb *ajorb, const jorb *bjorb,
                                               jorb_boolean accept_unknowns);
void jorb_set_arch_info(jorb *ajorb, const jorb_arch_info *record);
const jorb_arch_info *jorb_get_arch_info(jorb *ajorb);
jorb_boolean jorb_default_set_arch_mach(jorb *ajorb, jorb_architecture arch, unsigned long machine);
jorb_architecture jorb_get_arch(jorb *ajorb);
unsigned long jorb_get_mach(jorb *ajorb);
unsigned int jorb_arch_bits_per_byte(jorb *ajorb);
unsigned int jorb_arch_bits_per_address(jorb *ajorb);
const jorb_arch_info *jorb_lookup_arch(jorb_architecture arch, unsigned long machine);
const char *jorb_printable_arch_mach(jorb_architecture arch, unsigned long machine);
unsigned int jorb_octets_per_byte(jorb *ajorb);
unsigned int jorb_arch_mach_octets_per_byte(jorb_architecture arch, unsigned long machine);
const jorb_arch_info *jorb_default_compatible(const jorb_arch_info *a, const jorb_arch_info *b);
jorb_boolean jorb_default_scan(const jorb_arch_info *record, const char *string);
// The compatibility test of the MIPS records: a when both have the same arch.
const jorb_arch_info *mips_arch_compatible(const jorb_arch_info *a, const jorb_arch_info *b);

// ---------------------------------------------------------------------------
// Sections

inline constexpr flagword SEC_NO_FLAGS = 0x000;
inline constexpr flagword SEC_ALLOC = 0x001;
inline constexpr flagword SEC_LOAD = 0x002;
inline constexpr flagword SEC_RELOC = 0x004;
inline constexpr flagword SEC_ARCH_BIT_0 = 0x008;
inline constexpr flagword SEC_READONLY = 0x010;
inline constexpr flagword SEC_CODE = 0x020;
inline constexpr flagword SEC_DATA = 0x040;
inline constexpr flagword SEC_ROM = 0x080;
inline constexpr flagword SEC_CONSTRUCTOR = 0x100;
inline constexpr flagword SEC_HAS_CONTENTS = 0x200;
inline constexpr flagword SEC_NEVER_LOAD = 0x400;
inline constexpr flagword SEC_THREAD_LOCAL = 0x1000;
inline constexpr flagword SEC_IS_COMMON = 0x8000;
inline constexpr flagword SEC_DEBUGGING = 0x10000;
inline constexpr flagword SEC_IN_MEMORY = 0x20000;
inline constexpr flagword SEC_EXCLUDE = 0x40000;
inline constexpr flagword SEC_SORT_ENTRIES = 0x80000;
inline constexpr flagword SEC_LINK_ONCE = 0x100000;
inline constexpr flagword SEC_LINK_DUPLICATES = 0x600000;
inline constexpr flagword SEC_LINK_DUPLICATES_DISCARD = 0x0;
inline constexpr flagword SEC_LINK_DUPLICATES_ONE_ONLY = 0x200000;
inline constexpr flagword SEC_LINK_DUPLICATES_SAME_SIZE = 0x400000;
inline constexpr flagword SEC_LINK_DUPLICATES_SAME_CONTENTS = 0x600000;
inline constexpr flagword SEC_LINKER_CREATED = 0x800000;
inline constexpr flagword SEC_KEEP = 0x1000000;
inline constexpr flagword SEC_SMALL_DATA = 0x2000000;
inline constexpr flagword SEC_SHARED = 0x4000000;
inline constexpr flagword SEC_BLOCK = 0x8000000;
inline constexpr flagword SEC_CLINK = 0x10000000;
inline constexpr flagword SEC_MERGE = 0x20000000;
inline constexpr flagword SEC_STRINGS = 0x40000000;
inline constexpr flagword SEC_GROUP = 0x80000000;

// What private data a section's sec_info-style record carries.
enum { ELF_INFO_TYPE_NONE = 0, ELF_INFO_TYPE_STABS = 1, ELF_INFO_TYPE_MERGE = 2,
       ELF_INFO_TYPE_EH_FRAME = 3, ELF_INFO_TYPE_JUST_SYMS = 4 };

struct lineno_cache_entry;
using alent = lineno_cache_entry;
struct relent_chain;

// What only some formats keep for a section (the COFF family's line
// numbers above all): where its line numbers lie in the file, how many
// there are, the table read from them and where the next of the output's
// is written; its COMDAT record; the relocations made for a constructor
// section.
struct jorb_section_extras {
  alent *lineno;
  unsigned int lineno_count;
  file_ptr line_filepos;
  file_ptr moving_line_filepos;
  void *comdat;
  relent_chain *constructor_chain;
};

struct jorb_section {
  const char *name;
  int id;
  int index;
  jorb_section *next;
  flagword flags;
  unsigned int user_set_vma : 1;
  unsigned int reloc_done : 1;
  unsigned int linker_mark : 1;
  unsigned int linker_has_input : 1;
  unsigned int gc_mark : 1;
  unsigned int segment_mark : 1;
  unsigned int sec_info_type : 3;
  unsigned int use_rela_p : 1;
  jorb_vma vma;
  jorb_vma lma;
  jorb_size_type _cooked_size;
  jorb_size_type _raw_size;
  jorb_vma output_offset;
  jorb_section *output_section;
  arelent *relocation;
  arelent **orelocation;
  // The small fields in pairs, so that the record has no padding: a link
  // of many inputs makes one for each of their sections.
  unsigned int alignment_power;
  unsigned int reloc_count;
  file_ptr filepos;
  file_ptr rel_filepos;
  void *userdata;
  jorb_byte *contents;
  // Made with the first of them (jorb_section_extras_of): the sections of
  // most formats have none.
  jorb_section_extras *extras;
  void *used_by_jorb;
  jorb *owner;
  // The section symbol, null until someone asks for it: jorb_section_symbol
  // makes it.  One not made yet has no flags but the section symbol's, so a
  // check for another flag may read this as it is.
  asymbol *symbol;
  jorb_link_order *link_order_head;
  jorb_link_order *link_order_tail;
  unsigned int entsize;
  int target_index;
};

// The section's record of extras, made (empty) when first asked for; NULL
// when memory runs out or the section has no owner to hold it.
jorb_section_extras *jorb_section_extras_of(asection *section);
// What the record says, as a section without one has none of it.
inline unsigned int jorb_section_lineno_count(const asection *s) { return s->extras ? s->extras->lineno_count : 0; }
inline file_ptr jorb_section_line_filepos(const asection *s) { return s->extras ? s->extras->line_filepos : 0; }
inline alent *jorb_section_lineno(const asection *s) { return s->extras ? s->extras->lineno : nullptr; }
inline void *jorb_section_comdat(const asection *s) { return s->extras ? s->extras->comdat : nullptr; }
inline relent_chain *jorb_section_constructor_chain(const asection *s) {
  return s->extras ? s->extras->constructor_chain : nullptr;
}

// The section's symbol, made by the first that asks for it: a link of many
// inputs never asks, and so keeps no symbol for each section it reads.
// NULL only when memory runs out.
asymbol *jorb_section_symbol(asection *section);
// Where the section's symbol is kept (for a standard section, the global
// that holds it), with the symbol made as above.
asymbol **jorb_section_symbol_ptr_ptr(asection *section);

// A section lives inside its entry of the handle's section table.
struct section_hash_entry {
  jorb_hash_entry root;
  asection section;
};

extern asection jorb_com_section;
extern asection jorb_und_section;
extern asection jorb_abs_section;
extern asection jorb_ind_section;
extern asymbol *jorb_com_symbol;
extern asymbol *jorb_und_symbol;
extern asymbol *jorb_abs_symbol;
extern asymbol *jorb_ind_symbol;

inline constexpr const char *JORB_COM_SECTION_NAME = "*COM*";
inline constexpr const char *JORB_UND_SECTION_NAME = "*UND*";
inline constexpr const char *JORB_ABS_SECTION_NAME = "*ABS*";
inline constexpr const char *JORB_IND_SECTION_NAME = "*IND*";

inline bool jorb_is_com_section(const asection *s) { return (s->flags & SEC_IS_COMMON) != 0; }
inline bool jorb_is_und_section(const asection *s) { return s == &jorb_und_section; }
inline bool jorb_is_abs_section(const asection *s) { return s == &jorb_abs_section; }
inline bool jorb_is_ind_section(const asection *s) { return s == &jorb_ind_section; }

// The size the section has now: cooked once relocations were applied.
inline jorb_size_type jorb_section_size(const asection *s) {
  return s->reloc_done ? s->_cooked_size : s->_raw_size;
}

// An allocated section of a relocatable object, as its header gives it.
struct jorb_quick_section {
  flagword flags;  // as the header alone gives them, before the name and the back end add theirs
  jorb_size_type size;
};
// When BYTES (SIZE of them) are an object TARGET reads as its own from the
// section headers alone, its allocated sections in order into SECTIONS
// (emptied first) and true; false whenever only opening it in full can
// say what it is: another format, a damaged file, an executable, a header
// or a section type with more to it.  Nothing is allocated but SECTIONS.
jorb_boolean jorb_quick_allocated_sections(const jorb_target *target, const jorb_byte *bytes, jorb_size_type size,
                                           std::vector<jorb_quick_section> &sections);

// The same reading of BYTES for the names an archive's index lists for it
// (its defined or common global and weak symbols, in its table's order),
// into NAMES, which point into BYTES.
jorb_boolean jorb_quick_index_symbols(const jorb_target *target, const jorb_byte *bytes, jorb_size_type size,
                                      std::vector<const char *> &names);

asection *jorb_get_section_by_name(jorb *ajorb, const char *name);
char *jorb_get_unique_section_name(jorb *ajorb, const char *templat, int *count);
asection *jorb_make_section_old_way(jorb *ajorb, const char *name);
asection *jorb_make_section_anyway(jorb *ajorb, const char *name);
asection *jorb_make_section(jorb *ajorb, const char *name);
asection *jorb_section_init(jorb *ajorb, asection *section);
// While deferred on a thread, the sections it makes take no serial number:
// a file read on another thread ahead of the program is numbered when the
// program comes to it (jorb_number_sections), as if it were read then.
void jorb_defer_section_numbers(bool deferred);
void jorb_number_sections(jorb *ajorb);
jorb_hash_entry *jorb_section_hash_newfunc(jorb_hash_entry *entry, jorb_hash_table *table,
                                           const char *string);
void jorb_section_list_clear(jorb *ajorb);
jorb_boolean jorb_set_section_flags(jorb *ajorb, asection *section, flagword flags);
void jorb_map_over_sections(jorb *ajorb, void (*function)(jorb *, asection *, void *), void *data);
jorb_boolean jorb_set_section_size(jorb *ajorb, asection *section, jorb_size_type size);
// Whether jorb_set_section_contents would take COUNT bytes at OFFSET into
// SECTION as far as the section goes (it has contents, and room for them).
bool jorb_section_takes_contents(const asection *section, file_ptr offset, jorb_size_type count);
jorb_boolean jorb_set_section_contents(jorb *ajorb, asection *section, const void *location,
                                       file_ptr offset, jorb_size_type count);
jorb_boolean jorb_get_section_contents(jorb *ajorb, asection *section, void *location,
                                       file_ptr offset, jorb_size_type count);
// Whether a buffer of the section's raw size can be allocated for its
// contents: a file-backed section must lie inside the file, so a lying
// header never asks for more memory than the file holds (a Tektronix hex
// range, whose zeros the file leaves out, up to 256 MiB).  Every reader
// that makes room for a whole section asks first.  Sets the error.
jorb_boolean _jorb_section_size_plausible(jorb *ajorb, asection *section);
// A section's whole contents where they lie in a mapped file, for reading
// only; NULL when they come from elsewhere (memory, no contents, another
// reader) or run past the file: the caller then reads them.
const jorb_byte *_jorb_section_contents_in_place(jorb *ajorb, asection *section);
// The same without moving the handle's position.
const jorb_byte *_jorb_section_contents_peek(jorb *ajorb, asection *section);
// COUNT bytes at OFFSET of SECTION's contents, as jorb_get_section_contents
// gives them, but read from the file itself where the handle maps it: for a
// reader that goes through a big section a piece at a time and keeps none
// of it, whose mapped pages would otherwise stay with the process.
jorb_boolean _jorb_get_section_piece(jorb *ajorb, asection *section, void *location, file_ptr offset,
                                     jorb_size_type count);
void _jorb_strip_section_from_output(jorb_link_info *info, asection *section);
jorb_boolean jorb_generic_discard_group(jorb *ajorb, asection *group);
jorb_boolean _jorb_generic_get_section_contents(jorb *ajorb, asection *section, void *location,
                                                file_ptr offset, jorb_size_type count);
struct jorb_window;
jorb_boolean _jorb_generic_get_section_contents_in_window(jorb *ajorb, asection *section,
                                                          jorb_window *window, file_ptr offset,
                                                          jorb_size_type count);
jorb_boolean _jorb_generic_set_section_contents(jorb *ajorb, asection *section, const void *location,
                                                file_ptr offset, jorb_size_type count);

// ---------------------------------------------------------------------------
// Symbols

inline constexpr flagword SYM_NO_FLAGS = 0x00;
inline constexpr flagword SYM_LOCAL = 0x01;
inline constexpr flagword SYM_GLOBAL = 0x02;
inline constexpr flagword SYM_EXPORT = SYM_GLOBAL;
inline constexpr flagword SYM_DEBUGGING = 0x08;
inline constexpr flagword SYM_FUNCTION = 0x10;
inline constexpr flagword SYM_WEAK = 0x80;
inline constexpr flagword SYM_SECTION_SYM = 0x100;
inline constexpr flagword SYM_OLD_COMMON = 0x200;
inline constexpr flagword SYM_NOT_AT_END = 0x400;
inline constexpr flagword SYM_CONSTRUCTOR = 0x800;
inline constexpr flagword SYM_WARNING = 0x1000;
inline constexpr flagword SYM_INDIRECT = 0x2000;
inline constexpr flagword SYM_FILE = 0x4000;
inline constexpr flagword SYM_DYNAMIC = 0x8000;
inline constexpr flagword SYM_OBJECT = 0x10000;
inline constexpr flagword SYM_THREAD_LOCAL = 0x40000;

struct jorb_symbol {
  jorb *the_jorb;
  const char *name;
  symvalue value;
  flagword flags;
  asection *section;
  union {
    void *p;
    jorb_vma i;
  } udata;
};

struct symbol_info {
  symvalue value;
  char type;
  const char *name;
  unsigned char stab_type;
  char stab_other;
  short stab_desc;
  const char *stab_name;
};

struct lineno_cache_entry {
  unsigned int line_number;
  union {
    asymbol *sym;
    jorb_vma offset;
  } u;
};

enum jorb_print_symbol_type {
  jorb_print_symbol_name = 0,
  jorb_print_symbol_more = 1,
  jorb_print_symbol_all = 2
};

// The value of a symbol as an address: its value plus its section's vma.
inline jorb_vma jorb_asymbol_value(const asymbol *s) {
  return s->section ? s->value + s->section->vma : s->value;
}

jorb_boolean jorb_is_local_label(jorb *ajorb, asymbol *symbol);
jorb_boolean jorb_generic_is_local_label_name(jorb *ajorb, const char *name);
jorb_boolean jorb_set_symtab(jorb *ajorb, asymbol **symbols, unsigned int count);
void jorb_print_symbol_vandf(jorb *ajorb, void *stream, asymbol *symbol);
asymbol *_jorb_generic_make_empty_symbol(jorb *ajorb);
int jorb_decode_symclass(asymbol *symbol);
jorb_boolean jorb_is_undefined_symclass(int symclass);
void jorb_symbol_info(asymbol *symbol, symbol_info *info);
long _jorb_generic_read_minisymbols(jorb *ajorb, jorb_boolean dynamic, void **minisyms,
                                    unsigned int *size);
asymbol *_jorb_generic_minisymbol_to_symbol(jorb *ajorb, jorb_boolean dynamic, const void *minisym,
                                            asymbol *symbol);
const char *jorb_stab_type_name(int type);

// Generic entry points dispatched through the handle's target vector.
long jorb_get_symtab_upper_bound(jorb *ajorb);
long jorb_canonicalize_symtab(jorb *ajorb, asymbol **symbols);
asymbol *jorb_make_empty_symbol(jorb *ajorb);
long jorb_get_dynamic_symtab_upper_bound(jorb *ajorb);
long jorb_canonicalize_dynamic_symtab(jorb *ajorb, asymbol **symbols);
void jorb_get_symbol_info(jorb *ajorb, asymbol *symbol, symbol_info *info);
void jorb_print_symbol(jorb *ajorb, void *stream, asymbol *symbol, jorb_print_symbol_type how);

// ---------------------------------------------------------------------------
// Relocations

enum jorb_reloc_code_real {
  JORB_RELOC_UNINITIALIZED = 0,
#define JORB_RELOC_CODE(suffix) JORB_RELOC_##suffix,
#include "jorb/reloc-codes.def"
#undef JORB_RELOC_CODE
  JORB_RELOC_UNUSED
};
using jorb_reloc_code_real_type = jorb_reloc_code_real;
static_assert(JORB_RELOC_CTOR == 334 && JORB_RELOC_UNUSED == 787);

const char *jorb_get_reloc_code_name(jorb_reloc_code_real_type code);

enum complain_overflow {
  complain_overflow_dont = 0,
  complain_overflow_bitfield = 1,
  complain_overflow_signed = 2,
  complain_overflow_unsigned = 3
};

enum jorb_reloc_status {
  jorb_reloc_ok = 0,
  jorb_reloc_overflow,
  jorb_reloc_outofrange,
  jorb_reloc_continue,
  jorb_reloc_notsupported,
  jorb_reloc_other,
  jorb_reloc_undefined,
  jorb_reloc_dangerous
};
using jorb_reloc_status_type = jorb_reloc_status;

struct reloc_cache_entry {
  asymbol **sym_ptr_ptr;
  jorb_size_type address;
  jorb_vma addend;
  const reloc_howto_type *howto;
};

struct relent_chain {
  arelent relent;
  relent_chain *next;
};

struct reloc_howto_struct {
  unsigned int type;
  unsigned int rightshift;
  int size;
  unsigned int bitsize;
  jorb_boolean pc_relative;
  unsigned int bitpos;
  complain_overflow complain_on_overflow;
  jorb_reloc_status_type (*special_function)(jorb *ajorb, arelent *reloc, asymbol *symbol, void *data,
                                             asection *input_section, jorb *output_jorb,
                                             char **error_message);
  const char *name;
  jorb_boolean partial_inplace;
  jorb_vma src_mask;
  jorb_vma dst_mask;
  jorb_boolean pcrel_offset;
};

// A howto record in field order, for the back ends' tables.
#define JORB_HOWTO(type, right, size, bits, pcrel, left, ovf, func, name, inplace, src_mask, \
                   dst_mask, pcrel_off)                                                     \
  {                                                                                          \
    (unsigned)(type), (right), (size), (bits), (pcrel), (left), (ovf), (func), (name),      \
        (inplace), (src_mask), (dst_mask), (pcrel_off)                                       \
  }

unsigned int jorb_get_reloc_size(const reloc_howto_type *howto);
jorb_reloc_status_type jorb_check_overflow(complain_overflow how, unsigned int bitsize,
                                           unsigned int rightshift, unsigned int addrsize,
                                           jorb_vma relocation);
jorb_reloc_status_type jorb_perform_relocation(jorb *ajorb, arelent *reloc, void *data,
                                               asection *input_section, jorb *output_jorb,
                                               char **error_message);
jorb_reloc_status_type jorb_install_relocation(jorb *ajorb, arelent *reloc, void *data_start,
                                               jorb_vma data_start_offset, asection *input_section,
                                               char **error_message);
jorb_reloc_status_type _jorb_final_link_relocate(const reloc_howto_type *howto, jorb *input_jorb,
                                                 asection *input_section, jorb_byte *contents,
                                                 jorb_vma address, jorb_vma value,
                                                 jorb_vma addend);
jorb_reloc_status_type _jorb_relocate_contents(const reloc_howto_type *howto, jorb *input_jorb,
                                               jorb_vma relocation, jorb_byte *location);
const reloc_howto_type *jorb_reloc_type_lookup(jorb *ajorb, jorb_reloc_code_real_type code);
const reloc_howto_type *jorb_default_reloc_type_lookup(jorb *ajorb, jorb_reloc_code_real_type code);
long jorb_get_reloc_upper_bound(jorb *ajorb, asection *section);
long jorb_canonicalize_reloc(jorb *ajorb, asection *section, arelent **relocs, asymbol **symbols);
// For a caller done with SECTION's relocations: the entries the reading
// above cached in the section are given back when they are the last thing
// allocated on the handle, in a block of their own (then nothing else goes
// with them), and read again by the next call; otherwise, a few entries
// sharing a block among others for instance, they stay.  Either way the
// entries handed out before must not be used any more.
void jorb_release_reloc_cache(jorb *ajorb, asection *section);
// Reading SECTION's relocations a window at a time, for a caller that goes
// through them once in the table's order and keeps none: the entries are
// those jorb_canonicalize_reloc gives, in the same order (the same symbols,
// descriptions, addresses and addends), made into the caller's storage, and
// nothing is cached in the section.  Only ELF reads so; for other formats
// these fail with jorb_error_invalid_operation and the caller reads the
// relocations whole.
//
// The number of records in SECTION's relocation tables (0 for a section
// without), each of which makes *ENTRIES_PER_RECORD entries (three in the
// MIPS ELF64 record, one elsewhere); -1 with the error set.
long jorb_get_reloc_window_records(jorb *ajorb, asection *section, unsigned int *entries_per_record);
// Makes the entries of records FIRST .. FIRST + COUNT - 1 in ENTRIES, which
// has room for COUNT times the entries per record; the number made, -1 with
// the error set.  Records past the last are not there to make.
long jorb_canonicalize_reloc_window(jorb *ajorb, asection *section, jorb_size_type first, jorb_size_type count,
                                    arelent *entries, asymbol **symbols);
// Whether the entries above come in order of address, never going down (a
// caller sorting them by address, stably, would leave them as they are):
// reads the records' offsets only, a piece at a time; FALSE also when the
// tables cannot be read.
jorb_boolean jorb_reloc_window_in_address_order(jorb *ajorb, asection *section);
void jorb_set_reloc(jorb *ajorb, asection *section, arelent **relocs, unsigned int count);
long jorb_get_dynamic_reloc_upper_bound(jorb *ajorb);
long jorb_canonicalize_dynamic_reloc(jorb *ajorb, arelent **relocs, asymbol **symbols);
jorb_byte *jorb_get_relocated_section_contents(jorb *ajorb, jorb_link_info *link_info,
                                               jorb_link_order *link_order, jorb_byte *data,
                                               jorb_boolean relocatable, asymbol **symbols);
jorb_byte *jorb_generic_get_relocated_section_contents(jorb *ajorb, jorb_link_info *link_info,
                                                       jorb_link_order *link_order, jorb_byte *data,
                                                       jorb_boolean relocatable, asymbol **symbols);
// The generic path with each record applied by `apply` (given `closure`, the
// input, the record, the contents, the input section, the output handle in a
// relocatable link, and where an error text goes) instead of
// jorb_perform_relocation; a back end's variant of the path.
using jorb_apply_reloc_fn = jorb_reloc_status_type (*)(void *closure, jorb *input, arelent *, jorb_byte *data,
                                                      asection *, jorb *output, char **error_message);
jorb_byte *_jorb_generic_get_relocated_section_contents_with(jorb *ajorb, jorb_link_info *link_info,
                                                             jorb_link_order *link_order, jorb_byte *data,
                                                             jorb_boolean relocatable, asymbol **symbols,
                                                             jorb_apply_reloc_fn apply, void *closure);
jorb_boolean jorb_generic_relax_section(jorb *ajorb, asection *section, jorb_link_info *link_info,
                                        jorb_boolean *again);
jorb_boolean jorb_generic_gc_sections(jorb *ajorb, jorb_link_info *link_info);
jorb_boolean jorb_generic_merge_sections(jorb *ajorb, jorb_link_info *link_info);

// ---------------------------------------------------------------------------
// Link records shared by the linker program, the generic linker and the ELF linker

enum jorb_link_strip { strip_none = 0, strip_debugger, strip_some, strip_all };
enum jorb_link_discard { discard_sec_merge = 0, discard_none, discard_l, discard_all };
enum jorb_link_common_skip_ar_aymbols {
  jorb_link_common_skip_none = 0,
  jorb_link_common_skip_text,
  jorb_link_common_skip_data,
  jorb_link_common_skip_all
};
enum jorb_link_hash_table_type { jorb_link_generic_hash_table = 0, jorb_link_elf_hash_table };
enum jorb_link_hash_type {
  jorb_link_hash_new = 0,
  jorb_link_hash_undefined,
  jorb_link_hash_undefweak,
  jorb_link_hash_defined,
  jorb_link_hash_defweak,
  jorb_link_hash_common,
  jorb_link_hash_indirect,
  jorb_link_hash_warning
};
enum jorb_link_order_type {
  jorb_undefined_link_order = 0,
  jorb_indirect_link_order,
  jorb_data_link_order,
  jorb_section_reloc_link_order,
  jorb_symbol_reloc_link_order
};

struct jorb_link_hash_common_entry {
  unsigned int alignment_power;
  asection *section;
};

struct jorb_link_hash_entry {
  jorb_hash_entry root;
  jorb_link_hash_type type;
  jorb_link_hash_entry *next;
  union {
    struct {
      jorb *ajorb;
    } undef;
    struct {
      jorb_vma value;
      asection *section;
    } def;
    struct {
      jorb_link_hash_entry *link;
      const char *warning;
    } i;
    struct {
      jorb_size_type size;
      jorb_link_hash_common_entry *p;
    } c;
  } u;
};

struct jorb_link_hash_table {
  jorb_hash_table table;
  const jorb_target *creator;
  jorb_link_hash_entry *undefs;
  jorb_link_hash_entry *undefs_tail;
  jorb_link_hash_table_type type;
};

struct jorb_link_order_reloc {
  jorb_reloc_code_real_type reloc;
  union {
    asection *section;
    const char *name;
  } u;
  jorb_vma addend;
};

struct jorb_link_order {
  jorb_link_order *next;
  jorb_link_order_type type;
  jorb_vma offset;
  jorb_size_type size;
  union {
    struct {
      asection *section;
    } indirect;
    struct {
      unsigned int size;
      jorb_byte *contents;
    } data;
    struct {
      jorb_link_order_reloc *p;
    } reloc;
  } u;
};

struct jorb_sym_chain {
  jorb_sym_chain *next;
  const char *name;
};

struct jorb_link_callbacks {
  jorb_boolean (*add_archive_element)(jorb_link_info *, jorb *, const char *name);
  jorb_boolean (*multiple_definition)(jorb_link_info *, const char *name, jorb *ojorb,
                                      asection *osec, jorb_vma oval, jorb *njorb, asection *nsec,
                                      jorb_vma nval);
  jorb_boolean (*multiple_common)(jorb_link_info *, const char *name, jorb *ojorb,
                                  jorb_link_hash_type otype, jorb_vma osize, jorb *njorb,
                                  jorb_link_hash_type ntype, jorb_vma nsize);
  jorb_boolean (*add_to_set)(jorb_link_info *, jorb_link_hash_entry *entry,
                             jorb_reloc_code_real_type reloc, jorb *, asection *, jorb_vma value);
  jorb_boolean (*constructor)(jorb_link_info *, jorb_boolean constructor, const char *name, jorb *,
                              asection *, jorb_vma value);
  jorb_boolean (*warning)(jorb_link_info *, const char *warning, const char *symbol, jorb *,
                          asection *, jorb_vma address);
  jorb_boolean (*undefined_symbol)(jorb_link_info *, const char *name, jorb *, asection *,
                                   jorb_vma address, jorb_boolean fatal);
  jorb_boolean (*reloc_overflow)(jorb_link_info *, const char *name, const char *reloc_name,
                                 jorb_vma addend, jorb *, asection *, jorb_vma address);
  jorb_boolean (*reloc_dangerous)(jorb_link_info *, const char *message, jorb *, asection *,
                                  jorb_vma address);
  jorb_boolean (*unattached_reloc)(jorb_link_info *, const char *name, jorb *, asection *,
                                   jorb_vma address);
  jorb_boolean (*notice)(jorb_link_info *, const char *name, jorb *, asection *, jorb_vma address);
};

struct jorb_link_info {
  unsigned int relocateable : 1;
  unsigned int emitrelocations : 1;
  unsigned int task_link : 1;
  unsigned int shared : 1;
  unsigned int symbolic : 1;
  unsigned int export_dynamic : 1;
  unsigned int static_link : 1;
  unsigned int traditional_format : 1;
  unsigned int optimize : 1;
  unsigned int no_undefined : 1;
  unsigned int allow_shlib_undefined : 1;
  unsigned int allow_multiple_definition : 1;
  unsigned int allow_undefined_version : 1;
  unsigned int keep_memory : 1;
  unsigned int notice_all : 1;
  unsigned int nocopyreloc : 1;
  unsigned int new_dtags : 1;
  unsigned int combreloc : 1;
  unsigned int eh_frame_hdr : 1;
  unsigned int strip_discarded : 1;
  // Set for the one extra pass after relaxation stopped changing anything.
  unsigned int relax_final_pass : 1;
  jorb_link_strip strip;
  jorb_link_discard discard;
  jorb_link_common_skip_ar_aymbols common_skip_ar_aymbols;
  const jorb_link_callbacks *callbacks;
  jorb_link_hash_table *hash;
  jorb_hash_table *keep_hash;
  jorb_hash_table *notice_hash;
  jorb_hash_table *wrap_hash;
  jorb *input_jorbs;
  asection *create_object_symbols_section;
  jorb_sym_chain *gc_sym_list;
  void *base_file;
  const char *init_function;
  const char *fini_function;
  int mpc860c0;
  int pei386_auto_import;
  int pei386_runtime_pseudo_reloc;
  unsigned int spare_dynamic_tags;
  jorb_vma flags;
  jorb_vma flags_1;
};

// ---------------------------------------------------------------------------
// The target vector

struct jorb_target {
  const char *name;                   // 1
  jorb_flavour flavour;               // 2
  jorb_endian byteorder;              // 3
  jorb_endian header_byteorder;       // 4
  flagword object_flags;              // 5
  flagword section_flags;             // 6
  char symbol_leading_char;           // 7
  char ar_pad_char;                   // 8
  unsigned short ar_max_namelen;      // 9

  // 10-18: data in `byteorder`.
  jorb_vma (*jorb_getx64)(const void *);
  jorb_signed_vma (*jorb_getx_signed_64)(const void *);
  void (*jorb_putx64)(jorb_vma, void *);
  jorb_vma (*jorb_getx32)(const void *);
  jorb_signed_vma (*jorb_getx_signed_32)(const void *);
  void (*jorb_putx32)(jorb_vma, void *);
  jorb_vma (*jorb_getx16)(const void *);
  jorb_signed_vma (*jorb_getx_signed_16)(const void *);
  void (*jorb_putx16)(jorb_vma, void *);

  // 19-27: file headers in `header_byteorder`.
  jorb_vma (*jorb_h_getx64)(const void *);
  jorb_signed_vma (*jorb_h_getx_signed_64)(const void *);
  void (*jorb_h_putx64)(jorb_vma, void *);
  jorb_vma (*jorb_h_getx32)(const void *);
  jorb_signed_vma (*jorb_h_getx_signed_32)(const void *);
  void (*jorb_h_putx32)(jorb_vma, void *);
  jorb_vma (*jorb_h_getx16)(const void *);
  jorb_signed_vma (*jorb_h_getx_signed_16)(const void *);
  void (*jorb_h_putx16)(jorb_vma, void *);

  // 28-30: indexed by jorb_format.
  const jorb_target *(*_jorb_check_format[jorb_type_end])(jorb *);
  jorb_boolean (*_jorb_set_format[jorb_type_end])(jorb *);
  jorb_boolean (*_jorb_write_contents[jorb_type_end])(jorb *);

  // 31-41: generic operations.
  jorb_boolean (*_close_and_cleanup)(jorb *);
  jorb_boolean (*_jorb_free_cached_info)(jorb *);
  jorb_boolean (*_new_section_hook)(jorb *, asection *);
  jorb_boolean (*_jorb_get_section_contents)(jorb *, asection *, void *, file_ptr, jorb_size_type);
  jorb_boolean (*_jorb_get_section_contents_in_window)(jorb *, asection *, jorb_window *, file_ptr,
                                                       jorb_size_type);
  jorb_boolean (*_jorb_copy_private_jorb_data)(jorb *, jorb *);
  jorb_boolean (*_jorb_merge_private_jorb_data)(jorb *, jorb *);
  jorb_boolean (*_jorb_copy_private_section_data)(jorb *, asection *, jorb *, asection *);
  jorb_boolean (*_jorb_copy_private_symbol_data)(jorb *, asymbol *, jorb *, asymbol *);
  jorb_boolean (*_jorb_set_private_flags)(jorb *, flagword);
  jorb_boolean (*_jorb_print_private_jorb_data)(jorb *, void *);

  // 42-44: core files.
  char *(*_core_file_failing_command)(jorb *);
  int (*_core_file_failing_signal)(jorb *);
  jorb_boolean (*_core_file_matches_executable_p)(jorb *, jorb *);

  // 45-54: archives.
  jorb_boolean (*_jorb_slurp_armap)(jorb *);
  jorb_boolean (*_jorb_slurp_extended_name_table)(jorb *);
  jorb_boolean (*_jorb_construct_extended_name_table)(jorb *, char **, jorb_size_type *,
                                                      const char **);
  void (*_jorb_truncate_arname)(jorb *, const char *, char *);
  jorb_boolean (*write_armap)(jorb *arch, unsigned int elength, orl *map, unsigned int orl_count,
                              int stridx);
  void *(*_jorb_read_ar_hdr_fn)(jorb *);
  jorb *(*openr_next_archived_file)(jorb *archive, jorb *previous);
  jorb *(*_jorb_get_elt_at_index)(jorb *, unsigned long index);
  int (*_jorb_stat_arch_elt)(jorb *, struct stat *);
  jorb_boolean (*_jorb_update_armap_timestamp)(jorb *);

  // 55-65: symbols.
  long (*_jorb_get_symtab_upper_bound)(jorb *);
  long (*_jorb_canonicalize_symtab)(jorb *, asymbol **);
  asymbol *(*_jorb_make_empty_symbol)(jorb *);
  void (*_jorb_print_symbol)(jorb *, void *, asymbol *, jorb_print_symbol_type);
  void (*_jorb_get_symbol_info)(jorb *, asymbol *, symbol_info *);
  jorb_boolean (*_jorb_is_local_label_name)(jorb *, const char *);
  alent *(*_get_lineno)(jorb *, asymbol *);
  jorb_boolean (*_jorb_find_nearest_line)(jorb *, asection *, asymbol **, jorb_vma, const char **,
                                          const char **, unsigned int *);
  asymbol *(*_jorb_make_debug_symbol)(jorb *, void *, unsigned long);
  long (*_read_minisymbols)(jorb *, jorb_boolean, void **, unsigned int *);
  asymbol *(*_minisymbol_to_symbol)(jorb *, jorb_boolean, const void *, asymbol *);

  // 66-68: relocations.
  long (*_get_reloc_upper_bound)(jorb *, asection *);
  long (*_jorb_canonicalize_reloc)(jorb *, asection *, arelent **, asymbol **);
  const reloc_howto_type *(*reloc_type_lookup)(jorb *, jorb_reloc_code_real_type);

  // 69-71: writing.
  jorb_boolean (*_jorb_set_arch_mach)(jorb *, jorb_architecture, unsigned long);
  jorb_boolean (*_jorb_set_section_contents)(jorb *, asection *, const void *, file_ptr,
                                             jorb_size_type);
  int (*_jorb_sizeof_headers)(jorb *, jorb_boolean);

  // 72-82: linking.
  jorb_byte *(*_jorb_get_relocated_section_contents)(jorb *, jorb_link_info *, jorb_link_order *,
                                                     jorb_byte *, jorb_boolean, asymbol **);
  jorb_boolean (*_jorb_relax_section)(jorb *, asection *, jorb_link_info *, jorb_boolean *);
  jorb_link_hash_table *(*_jorb_link_hash_table_create)(jorb *);
  void (*_jorb_link_hash_table_free)(jorb_link_hash_table *);
  jorb_boolean (*_jorb_link_add_symbols)(jorb *, jorb_link_info *);
  void (*_jorb_link_just_syms)(asection *, jorb_link_info *);
  jorb_boolean (*_jorb_final_link)(jorb *, jorb_link_info *);
  jorb_boolean (*_jorb_link_split_section)(jorb *, asection *);
  jorb_boolean (*_jorb_gc_sections)(jorb *, jorb_link_info *);
  jorb_boolean (*_jorb_merge_sections)(jorb *, jorb_link_info *);
  jorb_boolean (*_jorb_discard_group)(jorb *, asection *);

  // 83-86: dynamic data.
  long (*_jorb_get_dynamic_symtab_upper_bound)(jorb *);
  long (*_jorb_canonicalize_dynamic_symtab)(jorb *, asymbol **);
  long (*_jorb_get_dynamic_reloc_upper_bound)(jorb *);
  long (*_jorb_canonicalize_dynamic_reloc)(jorb *, arelent **, asymbol **);

  const jorb_target *alternative_target;  // 87
  const void *backend_data;               // 88
};

// Stub operations for the slots a format does not provide.  They are
// templates so one name fits every slot's signature.
template <class... A>
jorb_boolean jorb_false(A...) {
  jorb_set_error(jorb_error_invalid_operation);
  return false;
}
template <class... A>
jorb_boolean jorb_true(A...) {
  return true;
}
template <class R, class... A>
R *jorb_nullvoidptr(A...) {
  jorb_set_error(jorb_error_invalid_operation);
  return nullptr;
}
template <class... A>
int jorb_0(A...) {
  return 0;
}
template <class... A>
unsigned int jorb_0u(A...) {
  return 0;
}
template <class... A>
long jorb_0l(A...) {
  return 0;
}
template <class... A>
long _jorb_n1(A...) {
  jorb_set_error(jorb_error_invalid_operation);
  return -1;
}
template <class... A>
void jorb_void(A...) {}
jorb_boolean _jorb_nocore_core_file_matches_executable_p(jorb *core, jorb *exec);
char *_jorb_nocore_core_file_failing_command(jorb *ajorb);
int _jorb_nocore_core_file_failing_signal(jorb *ajorb);
const jorb_target *_jorb_dummy_target(jorb *ajorb);

// A configuration triplet pattern; `vector` names a vector of the build's
// list, or is NULL to take the next row that names one.
struct jorb_triplet_pattern {
  const char *pattern;
  const char *vector;
};

// What one deliverable is built with: its target vectors, default vector,
// configuration-triplet patterns and architecture families.
struct jorb_target_config {
  const jorb_target *const *vectors;          // NULL-terminated
  const jorb_target *default_vector;          // NULL: the first of `vectors`
  const jorb_target *const *associated;       // NULL-terminated, or NULL
  const jorb_triplet_pattern *patterns;       // ended by a NULL pattern, or NULL
  const jorb_arch_info *const *architectures; // NULL-terminated family chains
};

// Installs a deliverable's configuration; a program calls it once before
// jorb_init.
void jorb_set_target_config(const jorb_target_config *config);
extern const jorb_target *const *jorb_target_vector;
extern std::size_t _jorb_target_vector_entries;
extern const jorb_target *jorb_default_vector[2];
extern const jorb_target *const *jorb_associated_vector;
extern const jorb_triplet_pattern *target_triplet_patterns;
extern const jorb_arch_info *const *jorb_archures_list;
// The raw-binary vector; NULL until that format is linked in.
extern const jorb_target *binary_vec;

// The triplet patterns of each family, as data for the deliverables' configurations.
extern const jorb_triplet_pattern jorb_mips_family_triplets[];
extern const jorb_triplet_pattern jorb_v850_family_triplets[];
extern const jorb_triplet_pattern jorb_m32r_triplets[];
extern const jorb_triplet_pattern jorb_xstormy16_triplets[];
extern const jorb_triplet_pattern jorb_m68k_triplets[];
extern const jorb_triplet_pattern jorb_i386_checker_triplets[];

const jorb_target *jorb_find_target(const char *target_name, jorb *ajorb);
const jorb_target *find_target(const char *name);
jorb_boolean jorb_set_default_target(const char *name);
const char **jorb_target_list();
const jorb_target *jorb_search_for_target(int (*predicate)(const jorb_target *, void *), void *data);
jorb_boolean jorb_check_format(jorb *ajorb, jorb_format format);
jorb_boolean jorb_check_format_matches(jorb *ajorb, jorb_format format, char ***matching);
jorb_boolean jorb_set_format(jorb *ajorb, jorb_format format);
const char *jorb_format_string(jorb_format format);

// ---------------------------------------------------------------------------
// The handle

inline constexpr flagword NO_FLAGS = 0x00;
inline constexpr flagword HAS_RELOC = 0x001;
inline constexpr flagword EXEC_P = 0x002;
inline constexpr flagword HAS_LINENO = 0x004;
inline constexpr flagword HAS_DEBUG = 0x008;
inline constexpr flagword HAS_SYMS = 0x010;
inline constexpr flagword HAS_LOCALS = 0x020;
inline constexpr flagword DYNAMIC = 0x040;
inline constexpr flagword WP_TEXT = 0x080;
inline constexpr flagword D_PAGED = 0x100;
inline constexpr flagword JORB_IS_RELAXABLE = 0x200;
inline constexpr flagword JORB_TRADITIONAL_FORMAT = 0x400;
inline constexpr flagword JORB_IN_MEMORY = 0x800;
inline constexpr flagword HAS_LOAD_PAGE = 0x1000;

struct jorb_write_behind;

struct jorb_in_memory {
  jorb_size_type size;
  jorb_byte *buffer;
};

struct jorb {
  unsigned int id;
  int ifd;
  const char *filename;
  const jorb_target *xvec;
  void *iostream;
  jorb *lru_prev;
  jorb *lru_next;
  ufile_ptr where;
  long mtime;
  jorb_format format;
  jorb_direction direction;
  flagword flags;
  // The small fields are kept together, so that the record has no padding:
  // a link of many small inputs makes one for each.
  jorb_boolean cacheable;
  jorb_boolean target_defaulted;
  jorb_boolean opened_once;
  jorb_boolean mtime_set;
  ufile_ptr origin;
  jorb_hash_table section_htab;
  asection *sections;
  asection **section_tail;
  unsigned int section_count;
  unsigned int symcount;
  jorb_vma start_address;
  asymbol **outsymbols;
  unsigned int dynsymcount;
  int archive_pass;
  const jorb_arch_info *arch_info;
  void *arelt_data;
  jorb *my_archive;
  jorb *next;
  jorb *archive_head;
  jorb *link_next;
  void *tdata;
  void *usrdata;
  objalloc *memory;
  jorb_boolean output_has_begun;
  jorb_boolean has_armap;
  // The size of a file only read, found once (for a member: its archive's).
  jorb_boolean size_known;
  long known_size;
  // The stdio buffer of the open file, when the library gave it one.
  void *io_buffer;
  // While set, a copy of the first bytes of the file (a member's own
  // bytes) that reads within it are served from; positions count as in
  // the file, and the stream moves only for reads outside the copy.
  const jorb_byte *read_window;
  jorb_size_type read_window_size;
  // A regular file only read is mapped whole while the handle lives, and
  // read from the mapping (its members from their archive's).  A small one
  // is read whole into memory instead (map_is_copy), which costs less than
  // mapping it and is read the same way.
  jorb_byte *map;
  jorb_size_type map_size;
  jorb_boolean map_is_copy;
  // The status of a file only read, as it was when the bytes in map were
  // read: the header an archive gives the file describes those bytes.
  jorb_boolean status_known;
  unsigned int status_mode, status_uid, status_gid;
  long long status_mtime;
  // What the file open for reading is, as found when it was opened (before
  // it was mapped), so a caller need not ask the system again.
  jorb_boolean file_identified;
  jorb_boolean file_regular;
  std::uint64_t file_device;
  std::uint64_t file_serial;
  // A file opened for update: the bytes written through the handle, kept
  // until it is closed (NULL until the first write).
  jorb_update *update;
  // While set, writes go to the file from a thread of their own.
  jorb_write_behind *write_behind;
};

struct jorb_preserve {
  void *marker;
  void *tdata;
  flagword flags;
  const jorb_arch_info *arch_info;
  asection *sections;
  asection **section_tail;
  unsigned int section_count;
  jorb_hash_table section_htab;
};

jorb *_jorb_new_jorb();
// While deferred on a thread, the handles it makes take no serial number:
// one opened on another thread ahead of the program is numbered when the
// program comes to it (jorb_number_handle), as if it were opened then.
void jorb_defer_handle_numbers(bool deferred);
void jorb_number_handle(jorb *ajorb);
jorb *_jorb_new_jorb_contained_in(jorb *ojorb);
void _jorb_delete_jorb(jorb *ajorb);
jorb *jorb_openr(const char *filename, const char *target);
// As jorb_openr, for a file whose status STATUS the caller has just read by
// name: a small file still of that size is not asked for it again.
jorb *jorb_openr_status(const char *filename, const char *target, const struct stat &status);
jorb *jorb_fdopenr(const char *filename, const char *target, int fd);
// As jorb_fdopenr, for a file the caller only reads even where FD could
// write as well: the handle is one only read, and so mapped.
jorb *jorb_fdopenr_only(const char *filename, const char *target, int fd);
jorb *jorb_openstreamr(const char *filename, const char *target, void *stream);
jorb *jorb_openw(const char *filename, const char *target);
// A handle for writing through FD, an open file (empty, readable and
// writable) the caller created; the file is never reopened by name, so
// a link put at the name meanwhile changes nothing.  The handle owns FD:
// closing it closes FD, and a failure (NULL) has closed it already.
jorb *jorb_fdopenw(const char *filename, const char *target, int fd);
jorb *jorb_create(const char *filename, jorb *templ);
jorb_boolean jorb_close(jorb *ajorb);
// Closes the file under a handle opened by name until it is next used
// (then it is reopened where it was), so a caller holding many handles
// keeps few files open.  Other handles are left alone.
jorb_boolean jorb_cache_release(jorb *ajorb);
jorb_boolean jorb_close_all_done(jorb *ajorb);
jorb_boolean jorb_make_writable(jorb *ajorb);
jorb_boolean jorb_make_readable(jorb *ajorb);
void *jorb_alloc(jorb *ajorb, jorb_size_type size);
void *jorb_zalloc(jorb *ajorb, jorb_size_type size);
// The handle is about to take about SIZE bytes of its memory (a reader
// making the file's sections): a handle that has taken none yet gets its
// first block of that size, so a small file's handle holds one block that
// fits rather than blocks of the usual size.
void jorb_alloc_expect(jorb *ajorb, jorb_size_type size);
// The handle's arena, made when first asked for; NULL when memory is short.
objalloc *jorb_arena(jorb *ajorb);
void jorb_release(jorb *ajorb, void *block);
jorb_boolean jorb_preserve_save(jorb *ajorb, jorb_preserve *preserve);
void jorb_preserve_restore(jorb *ajorb, jorb_preserve *preserve);
void jorb_preserve_finish(jorb *ajorb, jorb_preserve *preserve);
const char *jorb_archive_filename(jorb *ajorb);
jorb_boolean jorb_set_file_flags(jorb *ajorb, flagword flags);
jorb_boolean jorb_set_start_address(jorb *ajorb, jorb_vma vma);
// About how much memory a reading of the opened file as an object keeps,
// by its headers alone; 0 when that is not known.
jorb_size_type jorb_reading_bytes(jorb *ajorb);
unsigned int jorb_get_gp_size(jorb *ajorb);
void jorb_set_gp_size(jorb *ajorb, unsigned int size);
jorb_vma _jorb_get_gp_value(jorb *ajorb);
void _jorb_set_gp_value(jorb *ajorb, jorb_vma value);
int jorb_get_arch_size(jorb *ajorb);
int jorb_get_sign_extend_vma(jorb *ajorb);
jorb_boolean jorb_alt_mach_code(jorb *ajorb, int alternative);
jorb_boolean jorb_record_phdr(jorb *ajorb, unsigned long type, jorb_boolean flags_valid,
                              flagword flags, jorb_boolean at_valid, jorb_vma at,
                              jorb_boolean includes_filehdr, jorb_boolean includes_phdrs,
                              unsigned int count, asection **secs);
void jorb_init();

// Generic calls dispatched through the handle's vector.
jorb_boolean jorb_set_arch_mach(jorb *ajorb, jorb_architecture arch, unsigned long machine);
jorb_boolean jorb_print_private_jorb_data(jorb *ajorb, void *stream);
jorb_boolean jorb_find_nearest_line(jorb *ajorb, asection *section, asymbol **symbols,
                                    jorb_vma offset, const char **filename, const char **function,
                                    unsigned int *line);
int jorb_sizeof_headers(jorb *ajorb, jorb_boolean relocatable);
jorb_boolean jorb_free_cached_info(jorb *ajorb);

inline jorb_boolean jorb_big_endian(const jorb *ajorb) {
  return ajorb->xvec->byteorder == JORB_ENDIAN_BIG;
}
inline jorb_boolean jorb_little_endian(const jorb *ajorb) {
  return ajorb->xvec->byteorder == JORB_ENDIAN_LITTLE;
}
inline jorb_boolean jorb_header_big_endian(const jorb *ajorb) {
  return ajorb->xvec->header_byteorder == JORB_ENDIAN_BIG;
}
inline jorb_boolean jorb_header_little_endian(const jorb *ajorb) {
  return ajorb->xvec->header_byteorder == JORB_ENDIAN_LITTLE;
}
inline const char *jorb_get_filename(const jorb *ajorb) { return ajorb->filename; }
inline unsigned int jorb_count_sections(const jorb *ajorb) { return ajorb->section_count; }
inline flagword jorb_get_file_flags(const jorb *ajorb) { return ajorb->flags; }
inline jorb_vma jorb_get_start_address(const jorb *ajorb) { return ajorb->start_address; }
inline unsigned int jorb_get_symcount(const jorb *ajorb) { return ajorb->symcount; }
inline asymbol **jorb_get_outsymbols(const jorb *ajorb) { return ajorb->outsymbols; }
inline jorb_flavour jorb_get_flavour(const jorb *ajorb) { return ajorb->xvec->flavour; }

// ---------------------------------------------------------------------------
// File I/O beneath the handle

jorb_size_type jorb_bread(void *buffer, jorb_size_type size, jorb *ajorb);
jorb_size_type jorb_bwrite(const void *buffer, jorb_size_type size, jorb *ajorb);
int jorb_seek(jorb *ajorb, file_ptr position, int direction);
file_ptr jorb_tell(jorb *ajorb);
int jorb_flush(jorb *ajorb);
int jorb_stat(jorb *ajorb, struct stat *statbuf);
long jorb_get_mtime(jorb *ajorb);
long jorb_get_size(jorb *ajorb);

// Archives and the simple object formats.
#include "jorb/archive.h"
// Generic linking.
#include "jorb/link.h"
#include "jorb/simple-formats.h"

// Separate debugging files and relocated debugging sections.
#include "jorb/debug-lines.h"
