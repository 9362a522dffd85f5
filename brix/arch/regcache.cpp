// The register cache: the target's registers as raw bytes in target order
// with a status byte each, read from the target at most once per stop; the
// per-architecture layout; snapshots for saving and restoring registers;
// the legacy byte-block interface; the pc and sp routines; and the
// "flushregs" and "maintenance print *registers" commands.
#include <cerrno>
#include <cstring>
#include <string>

#include "brix/cleanups.h"
#include "brix/cli/command-table.h"
#include "brix/infrun/infrun.h"
#include "brix/intl.h"
#include "brix/output-file.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/values/values.h"

// Works out one register layout for each architecture and keeps caches shaped by it, each a byte
// block with a status array beside it. A read of the live cache first makes sure it belongs to
// inferior_id, asks the target for a register whose status is zero, then copies out of the block.
// A write changes the block first and then tells the target to store that register by number.
// Read-only caches are snapshots, filled by regcache_save and played back by regcache_restore. The
// deprecated_ entry points choose between the legacy routines and the cooked ones by the layout in
// use. regcache_module_init must run before any layout is looked up, because it creates the slot
// that holds them.
struct regcache_descr {
  brixarch *arch;
  int uses_legacy_layout;
  int nr_raw_registers;
  int raw_bytes_size;
  int raw_status_size;
  int nr_cooked_registers;
  int cooked_bytes_size;
  int cooked_status_size;
  int *register_offset;
  int *sizeof_register;
  type_node **register_types;
};

// One set of register values. The live cache stands in front of the target; a read-only one is a
// snapshot whose raw registers are read without consulting the target.
struct regcache {
  // Borrowed from the architecture and shared by its caches, so regcache_release leaves it alone.
  regcache_descr *descr;
  // cooked_bytes_size bytes; register N starts at descr->register_offset[N].
  unsigned char *register_bytes;
  // One entry per raw or pseudo register. Zero makes a live read fetch, any other value suppresses
  // the fetch, and exactly 1 also lets a write of identical bytes be skipped.
  signed char *register_status;
  int readonly_p;
};

// The live cache for the current architecture. It is registered as a swap area in
// regcache_module_init and built by current_regcache_build.
regcache *current_regcache;
// The thread whose values the live cache holds. {-1, 0, 0} stands for none, so the next
// thread_check under a real thread flushes and adopts that thread.
process_thread_id cached_registers_thread = {-1, 0, 0};
// Optional; called at the end of each full invalidation, including those caused by a change of
// thread.
void (*register_cache_flushed_hook)();

namespace {

arch_data_slot *descr_slot;
unsigned char *legacy_register_bytes;
signed char *legacy_register_status;

// An assertion whose message quotes TEXT, the condition in the terms of
// the layout record.
#define regcache_check(cond, text)                                                        \
  ((cond) ? (void)0                                                                       \
          : report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.", \
                                  __func__, text))

// Builds the layout for ARCH. Types are gathered first because the non-legacy branch takes its
// sizes from them; the legacy branch takes offsets and sizes from the architecture's own methods
// instead.
void *init_regcache_descr(brixarch *arch) {
  regcache_check(arch != nullptr, "brixarch != NULL");
  auto *d = static_cast<regcache_descr *>(checked_calloc(1, sizeof(regcache_descr)));
  d->arch = arch;
  int cooked = brixarch_num_regs(arch) + brixarch_num_pseudo_regs(arch);
  d->nr_cooked_registers = cooked;
  // Pseudo registers have status entries too, so that a snapshot can record which of them it
  // saved.
  d->cooked_status_size = d->raw_status_size = cooked;
  d->nr_raw_registers = brixarch_num_regs(arch);
  // With no registers at all, one element is still allocated, so no request has size zero.
  std::size_t n = cooked > 0 ? std::size_t(cooked) : 1;
  d->register_types = static_cast<type_node **>(checked_calloc(n, sizeof(type_node *)));
  d->register_offset = static_cast<int *>(checked_calloc(n, sizeof(int)));
  d->sizeof_register = static_cast<int *>(checked_calloc(n, sizeof(int)));
  for (int i = 0; i < cooked; i++) {
    if (brixarch_register_type_p(arch)) {
      // An architecture describes its types through the new method or the old one, not both;
      // otherwise the two could disagree about a register.
      regcache_check(!brixarch_deprecated_register_virtual_type_p(arch), "!REGISTER_VIRTUAL_TYPE_P ()");
      d->register_types[i] = brixarch_register_type(arch, i);
    } else {
      d->register_types[i] = brixarch_deprecated_register_virtual_type(arch, i);
    }
  }
  // The old layout applies when the architecture supplies none of the pseudo-read, pseudo-write
  // and register-type methods, or when it supplies its own byte offsets or raw sizes. One that
  // defines just the register-type method gets the packed layout below.
  bool legacy = (!brixarch_pseudo_register_read_p(arch) && !brixarch_pseudo_register_write_p(arch) &&
                 !brixarch_register_type_p(arch)) ||
                brixarch_deprecated_register_byte_p(arch) ||
                brixarch_deprecated_register_raw_size_p(arch);
  if (legacy) {
    d->uses_legacy_layout = 1;
    d->cooked_bytes_size = brixarch_deprecated_register_bytes(arch);
    for (int i = 0; i < cooked; i++) {
      d->register_offset[i] = brixarch_deprecated_register_byte(arch, i);
      d->sizeof_register[i] = brixarch_deprecated_register_raw_size(arch, i);
      // Scratch buffers throughout are MAX_REGISTER_SIZE bytes, so a register that passed this
      // limit would overrun them.
      regcache_check(brixarch_deprecated_register_raw_size(arch, i) <= MAX_REGISTER_SIZE,
                     "MAX_REGISTER_SIZE >= REGISTER_RAW_SIZE (i)");
      regcache_check(brixarch_deprecated_register_virtual_size(arch, i) <= MAX_REGISTER_SIZE,
                     "MAX_REGISTER_SIZE >= REGISTER_VIRTUAL_SIZE (i)");
      // The declared total is a minimum and grows to cover a register that ends beyond it: a total
      // of 100 with an 8-byte register at offset 96 becomes 104.
      int end = d->register_offset[i] + d->sizeof_register[i];
      if (end > d->cooked_bytes_size)
        d->cooked_bytes_size = end;
    }
    d->raw_bytes_size = d->cooked_bytes_size;
    return d;
  }
  // Registers are packed in number order with no padding, pseudo registers after raw ones. Sizes
  // 4, 4 and 8 give offsets 0, 4 and 8 and a total of 16.
  int offset = 0;
  for (int i = 0; i < cooked; i++) {
    d->sizeof_register[i] = int(d->register_types[i]->length);
    regcache_check(d->sizeof_register[i] <= MAX_REGISTER_SIZE,
                   "MAX_REGISTER_SIZE >= descr->sizeof_register[i]");
    d->register_offset[i] = offset;
    offset += d->sizeof_register[i];
  }
  d->cooked_bytes_size = d->raw_bytes_size = offset;
  return d;
}

// Frees what init_regcache_descr allocated. The type nodes and the architecture are only pointed
// to, so they stay; a null POINTER is accepted.
void regcache_descr_release(brixarch *, void *pointer) {
  auto *d = static_cast<regcache_descr *>(pointer);
  if (d == nullptr)
    return;
  checked_free(d->register_types);
  checked_free(d->register_offset);
  checked_free(d->sizeof_register);
  checked_free(d);
}

// Both arrays start zeroed, so no register counts as held until it is supplied, written or saved.
// The caller owns the result.
regcache *regcache_new(brixarch *arch, int readonly) {
  regcache_descr *d = regcache_descr_of(arch);
  auto *c = static_cast<regcache *>(checked_calloc(1, sizeof(regcache)));
  c->descr = d;
  c->register_bytes = static_cast<unsigned char *>(
      checked_calloc(std::size_t(d->cooked_bytes_size > 0 ? d->cooked_bytes_size : 1), 1));
  c->register_status = static_cast<signed char *>(
      checked_calloc(std::size_t(d->cooked_status_size > 0 ? d->cooked_status_size : 1), 1));
  c->readonly_p = readonly;
  return c;
}

// Takes the architecture from current_brixarch, which must therefore already be the one the cache
// is meant for.
void current_regcache_build() {
  current_regcache = regcache_new(current_brixarch, 0);
  legacy_register_bytes = current_regcache->register_bytes;
  legacy_register_status = current_regcache->register_status;
}

// Ties the live cache to inferior_id. Routines that may fetch or store call this before looking at
// a status, since a status left from another thread would pass off that thread's value as current.
void thread_check() {
  if (!ptid_equal(cached_registers_thread, inferior_id)) {
    // The invalidation resets cached_registers_thread, so the new thread has to be recorded after
    // it, not before.
    register_cache_invalidate_all();
    cached_registers_thread = inferior_id;
  }
}

// Limits REGNUM to the raw registers of CACHE's own layout; pseudo registers are refused.
void check_raw(regcache *cache, int regnum) {
  regcache_check(regnum >= 0 && regnum < cache->descr->nr_raw_registers,
                 "regnum >= 0 && regnum < regcache->descr->nr_raw_registers");
}

// Asks the current architecture rather than a cache's layout, so it suits code working on
// current_regcache.
int raw_size(int regnum) { return brixarch_deprecated_register_raw_size(current_brixarch, regnum); }

// Moves LENGTH bytes at OFFSET within one register, into IN, out of OUT, or both. The whole
// register passes through a scratch copy, because READ and WRITE handle complete registers.
void regcache_xfer_part(regcache *cache, int regnum, int offset, int length, void *in,
                        const void *out, void (*read)(regcache *, int, void *),
                        void (*write)(regcache *, int, const void *)) {
  regcache_descr *d = cache->descr;
  // OFFSET may equal the register size, but then the next check leaves zero as the only possible
  // LENGTH.
  regcache_check(offset >= 0 && offset <= d->sizeof_register[regnum],
                 "offset >= 0 && offset <= descr->sizeof_register[regnum]");
  regcache_check(length >= 0 && offset + length <= d->sizeof_register[regnum],
                 "len >= 0 && offset + len <= descr->sizeof_register[regnum]");
  // An empty transfer ends before READ or WRITE is called, so it causes no target traffic.
  if (length == 0)
    return;
  unsigned char scratch[MAX_REGISTER_SIZE];
  // The old contents are needed when the caller wants data back or when some bytes stay unchanged.
  // In an 8-byte register, writing 4 bytes at offset 2 reads first, since 2 + 4 < 8; writing all 8
  // at offset 0 does not.
  if (in != nullptr || offset > 0 || offset + length < d->sizeof_register[regnum]) {
    regcache_check(read != nullptr, "read != NULL");
    read(cache, regnum, scratch);
  }
  if (in != nullptr)
    std::memcpy(in, scratch + offset, std::size_t(length));
  // IN was filled above, before the new bytes go into the scratch copy, so a call with both
  // buffers returns the old value.
  if (out != nullptr) {
    std::memcpy(scratch + offset, out, std::size_t(length));
    regcache_check(write != nullptr, "write != NULL");
    write(cache, regnum, scratch);
  }
}

// The reader that regcache_cpy hands to the save and restore loops. Returning 0 means BUF was not
// filled.
int cooked_read_for_copy(void *source, int regnum, void *buf) {
  auto *src = static_cast<regcache *>(source);
  // A register the snapshot never saved is reported as absent; otherwise a restore would write the
  // snapshot's zero filler to the target.
  if (src->readonly_p && src->register_status[regnum] == 0)
    return 0;
  regcache_cooked_read(src, regnum, buf);
  return 1;
}

void release_cleanup(void *cache) { regcache_release(static_cast<regcache *>(cache)); }

void dump_to(const char *file, int what, const char *what_name) {
  if (file == nullptr) {
    regcache_dump(current_regcache, brix_stdout, what);
    return;
  }
  output_file out(file, output_file::replace, what_name);
  regcache_dump(current_regcache, out.stream(), what);
  // Reached only once the whole dump has been written; an exception from regcache_dump skips it.
  out.commit();
}

void handle_flushregs(char *, int from_terminal) {
  register_cache_invalidate_all();
  if (from_terminal)
    print_paged(_("Register cache flushed.\n"));
}
void handle_print_registers(char *file, int) {
  dump_to(file, 0, "maintenance print architecture");
}
void handle_print_raw_registers(char *file, int) {
  dump_to(file, 1, "maintenance print architecture");
}
void handle_print_cooked_registers(char *file, int) {
  dump_to(file, 2, "maintenance print architecture");
}
void handle_print_register_groups(char *file, int) {
  dump_to(file, 3, "maintenance print architecture");
}

}  // namespace

// Needs descr_slot, so regcache_module_init must have run.
regcache_descr *regcache_descr_of(brixarch *arch) {
  return static_cast<regcache_descr *>(brixarch_data(arch, descr_slot));
}

type_node *register_type(brixarch *arch, int regnum) {
  regcache_descr *d = regcache_descr_of(arch);
  regcache_check(regnum >= 0 && regnum < d->nr_cooked_registers,
                 "regnum >= 0 && regnum < descr->nr_cooked_registers");
  return d->register_types[regnum];
}

// The layout's size for a register, checked against the architecture's raw size so that callers
// relying on either see the same number.
int register_size(brixarch *arch, int regnum) {
  regcache_descr *d = regcache_descr_of(arch);
  regcache_check(regnum >= 0 && regnum < brixarch_num_regs(arch) + brixarch_num_pseudo_regs(arch),
                 "regnum >= 0 && regnum < (NUM_REGS + NUM_PSEUDO_REGS)");
  int size = d->sizeof_register[regnum];
  regcache_check(size == brixarch_deprecated_register_raw_size(arch, regnum),
                 "size == REGISTER_RAW_SIZE (regnum)");
  regcache_check(size == brixarch_deprecated_register_raw_size(arch, regnum),
                 "size == REGISTER_RAW_SIZE (regnum)");
  return size;
}

int register_offset_hack(brixarch *arch, int regnum) {
  regcache_descr *d = regcache_descr_of(arch);
  regcache_check(regnum >= 0 && regnum < d->nr_cooked_registers,
                 "regnum >= 0 && regnum < descr->nr_cooked_registers");
  return d->register_offset[regnum];
}

// Caches made here are read-only snapshots. They start empty and are filled by one of the copy
// routines.
regcache *regcache_xmalloc(brixarch *arch) {
  regcache_check(arch != nullptr, "brixarch != NULL");
  return regcache_new(arch, 1);
}

// Frees the cache and its two arrays, but not the shared layout. A null CACHE is ignored.
void regcache_release(regcache *cache) {
  if (cache == nullptr)
    return;
  checked_free(cache->register_bytes);
  checked_free(cache->register_status);
  checked_free(cache);
}

// Hands CACHE over to the cleanup chain. Once that cleanup runs the pointer is dead, so the caller
// must not release the cache as well.
cleanup_entry *regcache_release_cleanup(regcache *cache) {
  return push_cleanup(release_cleanup, cache);
}

// Gives direct access to the byte block. Nothing is fetched and no thread check is made, and
// writing through the pointer changes neither a status nor the target.
void *regcache_register_buffer(regcache *cache) { return cache->register_bytes; }

// Reports the stored status without fetching, so it can ask about the live cache without
// disturbing the target.
int regcache_valid_p(regcache *cache, int regnum) {
  regcache_check(cache != nullptr, "regcache != NULL");
  check_raw(cache, regnum);
  return cache->register_status[regnum];
}

// Copies out one whole raw register; BUF must have room for its size in the layout.
void regcache_raw_read(regcache *cache, int regnum, void *buf) {
  regcache_check(cache != nullptr && buf != nullptr, "regcache != NULL && buf != NULL");
  check_raw(cache, regnum);
  regcache_descr *d = cache->descr;
  // A snapshot answers from its own bytes whatever the status says. A register that was not saved
  // reads as zeros, because regcache_save clears the block first.
  if (cache->readonly_p) {
    std::memcpy(buf, cache->register_bytes + d->register_offset[regnum],
                std::size_t(d->sizeof_register[regnum]));
    return;
  }
  // A writable cache other than the current one is refused, since target fetches deliver into
  // current_regcache.
  regcache_check(cache == current_regcache, "regcache == current_regcache");
  if (d->uses_legacy_layout) {
    legacy_read_register_gen(regnum, buf);
    return;
  }
  // This must come before the status test, because a change of thread clears the statuses.
  thread_check();
  if (cache->register_status[regnum] == 0)
    target_current.fetch_registers(regnum);
  std::memcpy(buf, cache->register_bytes + d->register_offset[regnum],
              std::size_t(d->sizeof_register[regnum]));
}

// Writes one whole raw register through to the target. Snapshots are refused, as they have no
// target behind them.
void regcache_raw_write(regcache *cache, int regnum, const void *buf) {
  regcache_check(cache != nullptr && buf != nullptr, "regcache != NULL && buf != NULL");
  check_raw(cache, regnum);
  regcache_check(!cache->readonly_p, "!regcache->readonly_p");
  regcache_descr *d = cache->descr;
  if (d->uses_legacy_layout) {
    regcache_check(cache == current_regcache, "regcache == current_regcache");
    legacy_write_register_gen(regnum, buf);
    return;
  }
  // A register the architecture says cannot be stored is dropped silently, leaving both the cache
  // and the target as they were.
  if (brixarch_cannot_store_register(d->arch, regnum))
    return;
  regcache_check(cache == current_regcache, "regcache == current_regcache");
  thread_check();
  unsigned char *place = cache->register_bytes + d->register_offset[regnum];
  std::size_t size = std::size_t(d->sizeof_register[regnum]);
  // Equal bytes prove nothing unless the status is 1: invalidation clears statuses but leaves old
  // bytes in place, so a match could be with a value from an earlier stop.
  if (cache->register_status[regnum] == 1 && std::memcmp(place, buf, size) == 0)
    return;
  // Preparation runs before the cache changes, so registers the target fetches while preparing
  // cannot overwrite the new value.
  target_current.prepare_to_store();
  // store_registers is given only a number, so the value must already be in the cache when it is
  // called.
  std::memcpy(place, buf, size);
  cache->register_status[regnum] = 1;
  target_current.store_registers(regnum);
}

// Reads a raw or pseudo register. Raw ones go to regcache_raw_read; a pseudo register comes from
// the snapshot if it was saved there, and is otherwise computed by the architecture from CACHE.
void regcache_cooked_read(regcache *cache, int regnum, void *buf) {
  regcache_check(regnum >= 0, "regnum >= 0");
  regcache_check(regnum < cache->descr->nr_cooked_registers,
                 "regnum < regcache->descr->nr_cooked_registers");
  regcache_descr *d = cache->descr;
  if (regnum < d->nr_raw_registers) {
    regcache_raw_read(cache, regnum, buf);
  } else if (cache->readonly_p && cache->register_status[regnum] != 0) {
    std::memcpy(buf, cache->register_bytes + d->register_offset[regnum],
                std::size_t(d->sizeof_register[regnum]));
  } else {
    brixarch_pseudo_register_read(d->arch, cache, regnum, buf);
  }
}

// Pseudo registers are handed to the architecture, which gets CACHE to write to; raw ones go
// straight through regcache_raw_write.
void regcache_cooked_write(regcache *cache, int regnum, const void *buf) {
  regcache_check(regnum >= 0, "regnum >= 0");
  regcache_check(regnum < cache->descr->nr_cooked_registers,
                 "regnum < regcache->descr->nr_cooked_registers");
  if (regnum < cache->descr->nr_raw_registers)
    regcache_raw_write(cache, regnum, buf);
  else
    brixarch_pseudo_register_write(cache->descr->arch, cache, regnum, buf);
}

void regcache_cooked_read_unsigned(regcache *cache, int regnum, std::uint64_t *value) {
  unsigned char buf[MAX_REGISTER_SIZE];
  regcache_cooked_read(cache, regnum, buf);
  *value = bytes_to_unsigned(buf, cache->descr->sizeof_register[regnum]);
}

// Changes part of a raw register by reading it, patching it and writing it back whole. A write
// covering the full register skips the read.
void regcache_raw_write_part(regcache *cache, int regnum, int offset, int length,
                             const void *buf) {
  regcache_check(regnum >= 0 && regnum < cache->descr->nr_raw_registers,
                 "regnum >= 0 && regnum < descr->nr_raw_registers");
  regcache_xfer_part(cache, regnum, offset, length, nullptr, buf, regcache_raw_read,
                     regcache_raw_write);
}

// Fills the snapshot DST by calling READ for each register in the save group. READ returns nonzero
// when it has filled the buffer; a register it declines keeps status zero.
void regcache_save(regcache *dst, regcache_read_fn read, void *src) {
  regcache_check(dst->readonly_p, "dst->readonly_p");
  regcache_descr *d = dst->descr;
  // Clearing first means that nothing from an earlier use of DST survives for registers left out
  // this time.
  std::memset(dst->register_bytes, 0, std::size_t(d->cooked_bytes_size));
  std::memset(dst->register_status, 0, std::size_t(d->cooked_status_size));
  unsigned char buf[MAX_REGISTER_SIZE];
  for (int regnum = 0; regnum < d->nr_cooked_registers; regnum++) {
    if (!brixarch_register_reggroup_p(d->arch, regnum, save_reggroup))
      continue;
    if (read(src, regnum, buf)) {
      std::memcpy(dst->register_bytes + d->register_offset[regnum], buf,
                  std::size_t(d->sizeof_register[regnum]));
      dst->register_status[regnum] = 1;
    }
  }
}

// Writes a saved set back through regcache_cooked_write, so each value that differs from the live
// cache reaches the target. Registers READ reports as absent are left as they are.
void regcache_restore(regcache *dst, regcache_read_fn read, void *src) {
  regcache_check(!dst->readonly_p, "!dst->readonly_p");
  regcache_descr *d = dst->descr;
  unsigned char buf[MAX_REGISTER_SIZE];
  for (int regnum = 0; regnum < d->nr_cooked_registers; regnum++) {
    if (!brixarch_register_reggroup_p(d->arch, regnum, restore_reggroup))
      continue;
    if (read(src, regnum, buf))
      regcache_cooked_write(dst, regnum, buf);
  }
}

// Picks the kind of copy from the read-only flags: live to snapshot saves, snapshot to live
// restores, and snapshot to snapshot copies the arrays. Two live caches are refused.
void regcache_cpy(regcache *dst, regcache *src) {
  regcache_check(src != nullptr && dst != nullptr, "src != NULL && dst != NULL");
  // Offsets and sizes are taken from one side's layout and applied to both, so the architectures
  // must match.
  regcache_check(src->descr->arch == dst->descr->arch,
                 "src->descr->brixarch == dst->descr->brixarch");
  regcache_check(src != dst, "src != dst");
  regcache_check(src->readonly_p || dst->readonly_p, "src->readonly_p || dst->readonly_p");
  if (!src->readonly_p)
    regcache_save(dst, cooked_read_for_copy, src);
  else if (!dst->readonly_p)
    regcache_restore(dst, cooked_read_for_copy, src);
  else
    regcache_cpy_no_passthrough(dst, src);
}

// Copies bytes and statuses exactly as they stand, without fetching. A live SRC therefore passes
// on just what it has already cached, with the rest still marked as not held.
void regcache_cpy_no_passthrough(regcache *dst, regcache *src) {
  regcache_check(src != nullptr && dst != nullptr, "src != NULL && dst != NULL");
  regcache_check(src->descr->arch == dst->descr->arch,
                 "src->descr->brixarch == dst->descr->brixarch");
  // Overwriting the live cache this way would leave it disagreeing with the target, with nothing
  // stored.
  regcache_check(dst != current_regcache, "dst != current_regcache");
  std::memcpy(dst->register_bytes, src->register_bytes, std::size_t(dst->descr->cooked_bytes_size));
  std::memcpy(dst->register_status, src->register_status,
              std::size_t(dst->descr->cooked_status_size));
}

// Returns a new snapshot owned by the caller. A live SRC goes through the save path, which may
// fetch from the target.
regcache *regcache_dup(regcache *src) {
  regcache_check(current_regcache != nullptr, "current_regcache != NULL");
  regcache *c = regcache_xmalloc(src->descr->arch);
  regcache_cpy(c, src);
  return c;
}

// Like regcache_dup, but it keeps to what SRC already holds and causes no fetch.
regcache *regcache_dup_no_passthrough(regcache *src) {
  regcache_check(current_regcache != nullptr, "current_regcache != NULL");
  regcache *c = regcache_xmalloc(src->descr->arch);
  regcache_cpy_no_passthrough(c, src);
  return c;
}

int register_cache_state(int regnum) { return current_regcache->register_status[regnum]; }

// Sets only the status, and only for raw registers. Marking a register 1 declares its present
// bytes to be good, so they should be in place before anyone reads it.
void set_register_cached(int regnum, int state) {
  regcache_check(regnum >= 0, "regnum >= 0");
  regcache_check(regnum < current_regcache->descr->nr_raw_registers,
                 "regnum < current_regcache->descr->nr_raw_registers");
  current_regcache->register_status[regnum] = static_cast<signed char>(state);
}

// Makes the next read of each raw register fetch again. The bytes themselves stay, which is why a
// comparison with them needs a status check. The hook runs even when no cache has been built.
void register_cache_invalidate_all() {
  cached_registers_thread = {-1, 0, 0};
  if (current_regcache != nullptr)
    for (int i = 0; i < current_regcache->descr->nr_raw_registers; i++)
      current_regcache->register_status[i] = 0;
  if (register_cache_flushed_hook != nullptr)
    register_cache_flushed_hook();
}

// Declares every raw register held without fetching or checking the bytes; it belongs after code
// that has filled the whole block.
void registers_mark_all_fetched() {
  for (int i = 0; i < brixarch_num_regs(current_brixarch); i++)
    current_regcache->register_status[i] = 1;
}

int is_raw_register(int regnum) { return regnum >= 0 && regnum < brixarch_num_regs(current_brixarch); }

// Delivers a register value into the live cache, marking it held. It writes to the cache only, so
// nothing is sent to the target.
void register_supply_value(int regnum, const void *buf) {
  // The thread check comes first because its invalidation would otherwise wipe the status set on
  // the next line. That call also rejects numbers outside the raw range before they index the
  // layout.
  thread_check();
  set_register_cached(regnum, 1);
  regcache_descr *d = current_regcache->descr;
  int size = raw_size(regnum);
  // The layout bounds what a target may deliver, whatever the legacy size says.
  if (d->register_offset[regnum] + size > d->cooked_bytes_size)
    size = d->cooked_bytes_size - d->register_offset[regnum];
  unsigned char *place = current_regcache->register_bytes + d->register_offset[regnum];
  // A null BUF means no value is available; the register then reads as zeros but still counts as
  // held.
  if (buf != nullptr)
    std::memcpy(place, buf, std::size_t(size));
  else
    std::memset(place, 0, std::size_t(size));
}

// The opposite of register_supply_value: copies out what the cache holds, with no fetch and no
// thread check, so the register must already be filled in.
void register_collect_bytes(int regnum, void *buf) {
  regcache_descr *d = current_regcache->descr;
  std::memcpy(buf, current_regcache->register_bytes + d->register_offset[regnum],
              std::size_t(d->sizeof_register[regnum]));
}

std::uint64_t register_read_as_integer(int regnum) {
  unsigned char buf[MAX_REGISTER_SIZE];
  deprecated_read_register_gen(regnum, buf);
  return bytes_to_unsigned(buf, raw_size(regnum));
}

namespace {
// Makes PTID the selected thread for the length of a scope. The cache is not touched here; the
// next thread_check notices the change and flushes. After the old thread returns, another flush
// follows on the next checked access if the cache was used meanwhile.
struct thread_switch_guard {
  process_thread_id saved;
  bool switched;
  explicit thread_switch_guard(process_thread_id ptid)
      : saved(inferior_id), switched(!ptid_equal(ptid, inferior_id)) {
    if (switched)
      inferior_id = ptid;
  }
  // Being a destructor, this puts the old thread back on an early return or an exception too.
  ~thread_switch_guard() {
    if (switched)
      inferior_id = saved;
  }
};
}  // namespace

std::uint64_t thread_register_read_as_integer(int regnum, process_thread_id ptid) {
  thread_switch_guard guard(ptid);
  return register_read_as_integer(regnum);
}

// The value is laid out at the register's raw size and then written through whichever interface
// the layout calls for.
void register_write_from_integer(int regnum, std::int64_t value) {
  unsigned char buf[MAX_REGISTER_SIZE];
  int size = raw_size(regnum);
  signed_to_bytes(buf, size, value);
  deprecated_write_register_gen(regnum, buf);
}

void thread_register_write_from_integer(int regnum, std::int64_t value, process_thread_id ptid) {
  thread_switch_guard guard(ptid);
  register_write_from_integer(regnum, value);
}

// Unlike regcache_raw_read, accepts pseudo register numbers as well, fetching them from the target
// by number instead of asking the architecture to compute them.
void legacy_read_register_gen(int regnum, void *buf) {
  regcache_check(regnum >= 0 && regnum < current_regcache->descr->nr_cooked_registers,
                 "regnum >= 0 && regnum < (NUM_REGS + NUM_PSEUDO_REGS)");
  thread_check();
  if (current_regcache->register_status[regnum] == 0)
    target_current.fetch_registers(regnum);
  std::memcpy(buf, current_regcache->register_bytes + current_regcache->descr->register_offset[regnum],
              std::size_t(raw_size(regnum)));
}

// Writes a raw or pseudo register through the live cache to the target. Registers that cannot be
// stored are ignored.
void legacy_write_register_gen(int regnum, const void *buf) {
  regcache_check(regnum >= 0 && regnum < current_regcache->descr->nr_cooked_registers,
                 "regnum >= 0 && regnum < (NUM_REGS + NUM_PSEUDO_REGS)");
  if (brixarch_cannot_store_register(current_brixarch, regnum))
    return;
  thread_check();
  std::size_t size = std::size_t(raw_size(regnum));
  unsigned char *place = current_regcache->register_bytes + current_regcache->descr->register_offset[regnum];
  // Only raw registers get the unchanged-value shortcut and the prepare call; a pseudo register is
  // stored each time, even if the bytes match.
  if (is_raw_register(regnum)) {
    if (current_regcache->register_status[regnum] == 1 && std::memcmp(place, buf, size) == 0)
      return;
    target_current.prepare_to_store();
  }
  std::memcpy(place, buf, size);
  current_regcache->register_status[regnum] = 1;
  target_current.store_registers(regnum);
}

// Reads through the interface that suits the current layout. The cache must belong to
// current_brixarch, because sizes are taken from that architecture.
void deprecated_read_register_gen(int regnum, void *buf) {
  regcache_check(current_regcache != nullptr, "current_regcache != NULL");
  regcache_check(current_regcache->descr->arch == current_brixarch,
                 "current_regcache->descr->brixarch == current_brixarch");
  if (current_regcache->descr->uses_legacy_layout)
    legacy_read_register_gen(regnum, buf);
  else
    regcache_cooked_read(current_regcache, regnum, buf);
}

void deprecated_write_register_gen(int regnum, const void *buf) {
  regcache_check(current_regcache != nullptr, "current_regcache != NULL");
  regcache_check(current_regcache->descr->arch == current_brixarch,
                 "current_regcache->descr->brixarch == current_brixarch");
  if (current_regcache->descr->uses_legacy_layout)
    legacy_write_register_gen(regnum, buf);
  else
    regcache_cooked_write(current_regcache, regnum, buf);
}

// Reads LENGTH bytes at START of the register block, one overlapping register at a time. Bytes of
// BUF that no register covers are left untouched.
void register_bytes_read_range(int start, void *buf, int length) {
  brixarch *arch = current_brixarch;
  int end = start + length;
  unsigned char reg[MAX_REGISTER_SIZE];
  int count = brixarch_num_regs(arch) + brixarch_num_pseudo_regs(arch);
  for (int regnum = 0; regnum < count; regnum++) {
    int reg_start = brixarch_deprecated_register_byte(arch, regnum);
    int reg_end = reg_start + raw_size(regnum);
    // Ranges that merely touch do not overlap: a register at 4 to 8 is skipped when the request
    // starts at 8.
    if (reg_end <= start || end <= reg_start)
      continue;
    // A register with no name is not fetched; its bytes are taken from the cache as they are.
    const char *name = brixarch_register_name(arch, regnum);
    if (name != nullptr && name[0] != '\0')
      deprecated_read_register_gen(regnum, reg);
    else
      std::memcpy(reg, current_regcache->register_bytes + reg_start, std::size_t(reg_end - reg_start));
    // With a null BUF the call still brings the named registers in the range into the cache; only
    // the copy is skipped.
    if (buf == nullptr)
      continue;
    // Clips the register to the request. For bytes 6 to 10, a register at 4 to 8 gives its last
    // two bytes to BUF + 0, and one at 8 to 12 gives its first two to BUF + 2.
    int from = reg_start > start ? reg_start : start;
    int to = reg_end < end ? reg_end : end;
    std::memcpy(static_cast<unsigned char *>(buf) + (from - start), reg + (from - reg_start),
                std::size_t(to - from));
  }
}

// Writes LENGTH bytes at START of the register block. Registers wholly inside the range take the
// normal write path; those at its edges are patched in the cache and stored.
void register_bytes_write_range(int start, const void *buf, int length) {
  brixarch *arch = current_brixarch;
  int end = start + length;
  target_current.prepare_to_store();
  int count = brixarch_num_regs(arch) + brixarch_num_pseudo_regs(arch);
  const auto *bytes = static_cast<const unsigned char *>(buf);
  for (int regnum = 0; regnum < count; regnum++) {
    int reg_start = brixarch_deprecated_register_byte(arch, regnum);
    int reg_end = reg_start + raw_size(regnum);
    if (reg_end <= start || end <= reg_start)
      continue;
    if (reg_start >= start && reg_end <= end) {
      deprecated_write_register_gen(regnum, bytes + (reg_start - start));
      continue;
    }
    unsigned char reg[MAX_REGISTER_SIZE];
    // The whole register will be stored, so the bytes outside the range must hold its real value
    // first. The read is for that effect on the cache; REG itself is not used afterwards.
    deprecated_read_register_gen(regnum, reg);
    int from = reg_start > start ? reg_start : start;
    int to = reg_end < end ? reg_end : end;
    std::memcpy(current_regcache->register_bytes + from, bytes + (from - start),
                std::size_t(to - from));
    target_current.store_registers(regnum);
  }
}

// Prefers the architecture's own method, then falls back to the pc register with non-address bits
// removed. Having neither is an internal error.
jorb_vma read_pc_pid(process_thread_id ptid) {
  // Covers the architecture's method as well, so register reads it makes concern PTID. The guard
  // inside thread_register_read_as_integer then finds the thread already selected and does
  // nothing.
  thread_switch_guard guard(ptid);
  brixarch *arch = current_brixarch;
  if (brixarch_read_pc_p(arch))
    return brixarch_read_pc(arch, ptid);
  if (brixarch_pc_regnum(arch) >= 0)
    return brixarch_addr_bits_remove(
        arch, jorb_vma(thread_register_read_as_integer(brixarch_pc_regnum(arch), ptid)));
  report_internal_error(__FILE_NAME__, __LINE__, "read_pc_pid: Unable to find PC");
}

jorb_vma current_pc_read() { return read_pc_pid(inferior_id); }

void thread_pc_write(jorb_vma pc, process_thread_id ptid) {
  thread_switch_guard guard(ptid);
  brixarch_write_pc(current_brixarch, pc, ptid);
}

void current_pc_write(jorb_vma pc) { thread_pc_write(pc, inferior_id); }

// Sets the pc register and, where there is one, the next-pc register to the following 4-byte
// instruction: 0x1000 gives 0x1004. A negative register number means the architecture lacks it.
void default_write_pc(jorb_vma pc, process_thread_id ptid) {
  brixarch *arch = current_brixarch;
  if (brixarch_pc_regnum(arch) >= 0)
    thread_register_write_from_integer(brixarch_pc_regnum(arch), std::int64_t(pc), ptid);
  if (brixarch_npc_regnum(arch) >= 0)
    thread_register_write_from_integer(brixarch_npc_regnum(arch), std::int64_t(pc + 4), ptid);
}

// Tries the architecture's direct method, then unwinding from the frame inside the innermost one,
// then the sp register. The order matters when an architecture provides more than one.
jorb_vma read_sp() {
  brixarch *arch = current_brixarch;
  if (brixarch_read_sp_p(arch))
    return brixarch_read_sp(arch);
  if (brixarch_unwind_sp_p(arch))
    return brixarch_unwind_sp(arch, frame_next_raw_of(frame_current_innermost()));
  if (brixarch_sp_regnum(arch) >= 0)
    return jorb_vma(register_read_as_integer(brixarch_sp_regnum(arch)));
  report_internal_error(__FILE_NAME__, __LINE__, "read_sp: Unable to find SP");
}

jorb_vma deprecated_read_fp() {
  brixarch *arch = current_brixarch;
  if (brixarch_deprecated_target_read_fp_p(arch))
    return brixarch_deprecated_target_read_fp(arch);
  if (brixarch_deprecated_fp_regnum(arch) >= 0)
    return jorb_vma(register_read_as_integer(brixarch_deprecated_fp_regnum(arch)));
  report_internal_error(__FILE_NAME__, __LINE__, "deprecated_read_fp");
}

// Prints a table with one row per raw or pseudo register. WHAT selects the last column: 0 none, 1
// raw values, 2 cooked values, 3 groups.
void regcache_dump(regcache *cache, ui_file_object *stream, int what) {
  brixarch *arch = cache->descr->arch;
  regcache_descr *d = cache->descr;
  regcache_check(d->nr_cooked_registers == brixarch_num_regs(arch) + brixarch_num_pseudo_regs(arch),
                 "regcache->descr->nr_cooked_registers == (NUM_REGS + NUM_PSEUDO_REGS)");
  // Each kind of footnote gets its number when first needed, so the marks count up in order of
  // appearance and unused notes are not printed.
  int footnote_counter = 0;
  int footnote_register_size = 0, footnote_register_offset = 0, footnote_register_type_name_null = 0;
  // Where the next register should start if the layout has no gaps or overlaps.
  long register_offset = 0;
  unsigned char buf[MAX_REGISTER_SIZE];
  int num_regs = brixarch_num_regs(arch);
  // Row -1 prints the headings, which keeps each column's heading next to the code for its values.
  for (int regnum = -1; regnum < d->nr_cooked_registers; regnum++) {
    // Name.
    if (regnum < 0) {
      stream_print_raw(stream, " %-10s", "Name");
    } else {
      const char *p = brixarch_register_name(arch, regnum);
      if (p == nullptr)
        p = "";
      else if (p[0] == '\0')
        p = "''";
      stream_print_raw(stream, " %-10s", p);
    }
    // Number and relative number.
    if (regnum < 0) {
      stream_print_raw(stream, " %4s", "Nr");
      stream_print_raw(stream, " %4s", "Rel");
    } else {
      stream_print_raw(stream, " %4d", regnum);
      // Pseudo registers are counted from zero again: with 16 raw registers, number 18 shows as 2.
      stream_print_raw(stream, " %4d", regnum < num_regs ? regnum : regnum - num_regs);
    }
    // Offset.
    if (regnum < 0) {
      stream_print_raw(stream, " %6s  ", "Offset");
    } else {
      stream_print_raw(stream, " %6ld", long(d->register_offset[regnum]));
      // Marks an offset that does not follow on from the previous register or differs from the
      // architecture's own answer.
      if (register_offset != d->register_offset[regnum] ||
          d->register_offset[regnum] != brixarch_deprecated_register_byte(arch, regnum) ||
          (regnum > 0 && d->register_offset[regnum] !=
                             d->register_offset[regnum - 1] + d->sizeof_register[regnum - 1])) {
        if (!footnote_register_offset)
          footnote_register_offset = ++footnote_counter;
        stream_print_raw(stream, "*%d", footnote_register_offset);
      } else {
        stream_print_raw(stream, "  ");
      }
      // Restarts from where this register really ends, so one gap marks the row after it and not
      // all later rows.
      register_offset = d->register_offset[regnum] + d->sizeof_register[regnum];
    }
    // Size.
    if (regnum < 0) {
      stream_print_raw(stream, " %5s ", "Size");
    } else {
      stream_print_raw(stream, " %5ld", long(d->sizeof_register[regnum]));
      // The layout, the raw size, the virtual size and the type's length should all agree; a
      // difference in any of them earns the mark.
      if (d->sizeof_register[regnum] != brixarch_deprecated_register_raw_size(arch, regnum) ||
          d->sizeof_register[regnum] != brixarch_deprecated_register_virtual_size(arch, regnum) ||
          d->sizeof_register[regnum] != int(register_type(arch, regnum)->length)) {
        if (!footnote_register_size)
          footnote_register_size = ++footnote_counter;
        stream_print_raw(stream, "*%d", footnote_register_size);
      } else {
        stream_print_raw(stream, " ");
      }
    }
    // Type.
    if (regnum < 0) {
      stream_print_raw(stream, " %-15s", "Type");
    } else {
      const char *t = type_name_of(register_type(arch, regnum));
      if (t == nullptr) {
        if (!footnote_register_type_name_null)
          footnote_register_type_name_null = ++footnote_counter;
        std::string note = "*" + std::to_string(footnote_register_type_name_null);
        stream_print_raw(stream, " %-15s", note.c_str());
      } else {
        // Drops the 12-character prefix to save width, so builtin_type_int32 is shown as _int32.
        if (std::strncmp(t, "builtin_type", 12) == 0)
          t += 12;
        stream_print_raw(stream, " %-15s", t);
      }
    }
    stream_print_raw(stream, " ");
    // Values or groups.
    auto print_bytes = [&](int size) {
      stream_print_raw(stream, "0x");
      int byte_order = brixarch_byte_order(arch);
      if (byte_order == BYTE_ORDER_BIG) {
        for (int i = 0; i < size; i++)
          stream_print_raw(stream, "%02x", buf[i]);
      } else if (byte_order == BYTE_ORDER_LITTLE) {
        for (int i = size - 1; i >= 0; i--)
          stream_print_raw(stream, "%02x", buf[i]);
      } else {
        report_internal_error(__FILE_NAME__, __LINE__, "Bad switch");
      }
    };
    if (what == 1) {
      if (regnum < 0)
        stream_print_raw(stream, "Raw value");
      else if (regnum >= d->nr_raw_registers)
        stream_print_raw(stream, "<cooked>");
      else if (!regcache_valid_p(cache, regnum))
        stream_print_raw(stream, "<invalid>");
      else {
        // Reached only for a register already held, so the raw listing shows the cache as it
        // stands and never fetches to fill a gap.
        regcache_raw_read(cache, regnum, buf);
        print_bytes(d->sizeof_register[regnum]);
      }
    } else if (what == 2) {
      if (regnum < 0) {
        stream_print_raw(stream, "Cooked value");
      } else {
        // Unlike the raw listing, this may fetch from the target or have the architecture compute
        // a pseudo register.
        regcache_cooked_read(cache, regnum, buf);
        print_bytes(brixarch_deprecated_register_virtual_size(arch, regnum));
      }
    } else if (what == 3) {
      if (regnum < 0) {
        stream_print_raw(stream, "Groups");
      } else {
        const char *sep = "";
        // The list of groups ends with a null pointer.
        for (reggroup **g = reggroups(arch); *g != nullptr; g++)
          if (brixarch_register_reggroup_p(arch, regnum, *g)) {
            stream_print_raw(stream, "%s%s", sep, reggroup_name_of(*g));
            sep = ",";
          }
      }
    }
    stream_print_raw(stream, "\n");
  }
  if (footnote_register_size)
    stream_print_raw(stream, "*%d: Inconsistent register sizes.\n", footnote_register_size);
  if (footnote_register_offset)
    stream_print_raw(stream, "*%d: Inconsistent register offsets.\n", footnote_register_offset);
  if (footnote_register_type_name_null)
    stream_print_raw(stream, "*%d: Register type's name NULL.\n", footnote_register_type_name_null);
}

// Registers the per-architecture storage and the commands; nothing here reads a register.
void regcache_module_init() {
  descr_slot = arch_data_slot_register(init_regcache_descr, regcache_descr_release);
  // Each architecture keeps its own value of this pointer, made by current_regcache_build.
  arch_swap_area_register(&current_regcache, sizeof current_regcache, current_regcache_build);
  // These two need no initialiser of their own, as current_regcache_build sets them along with
  // current_regcache.
  arch_swap_area_register(&legacy_register_bytes, sizeof legacy_register_bytes, nullptr);
  arch_swap_area_register(&legacy_register_status, sizeof legacy_register_status, nullptr);
  cached_registers_thread = {-1, 0, 0};
  register_top_command("flushregs", class_internals, handle_flushregs,
                       "Force brix to flush its register cache (maintainer command)");
  register_command("registers", class_internals, handle_print_registers,
                   "Print the internal register configuration.Takes an optional file parameter.",
                   &maintenance_print_list);
  register_command("raw-registers", class_internals, handle_print_raw_registers,
                   "Print the internal register configuration including raw values.Takes an "
                   "optional file parameter.",
                   &maintenance_print_list);
  register_command("cooked-registers", class_internals, handle_print_cooked_registers,
                   "Print the internal register configuration including cooked values.Takes an "
                   "optional file parameter.",
                   &maintenance_print_list);
  register_command("register-groups", class_internals, handle_print_register_groups,
                   "Print the internal register configuration including each register's "
                   "group.Takes an optional file parameter.",
                   &maintenance_print_list);
}
