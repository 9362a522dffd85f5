// The user's map of target memory ("mem" regions with their access mode,
// width and cache use) and the write-back data cache that cached regions
// go through.  The target memory layer asks for the region of every
// transfer.
#pragma once

#include "jorb/jorb.h"

// Mode 0 read-write, 1 read-only, 2 write-only; width 0 unspecified, 1..4
// for 8..64 bits.  No command sets the two middle flags.
struct mem_attrib {
  int mode;
  int width;
  int hw_breakpoints;
  int verify_writes;
  int cache;
};

struct memory_region {
  memory_region *next;
  jorb_vma lo;
  jorb_vma hi;  // 0: to the end of the address space
  int number;
  int enabled;
  mem_attrib attrib;
};

// The enabled region holding ADDRESS, or a default region spanning the gap
// around it; valid until the next call.
memory_region *mem_region_at(jorb_vma address);
// A new region, or null (with a message) when the range is empty or
// overlaps another one.
memory_region *mem_region_add(jorb_vma lo, jorb_vma hi, const mem_attrib &attrib);
// Forgets every region.  The numbers go on from the last one given unless
// RESTART_NUMBERS (for tests that need a fresh start).
void mem_region_clear_all(bool restart_numbers = false);
void mem_register_commands();

inline constexpr int DCACHE_LINE_SIZE = 32;
inline constexpr int DCACHE_DEPTH = 64;

struct dcache_line {
  dcache_line *next;
  jorb_vma addr;
  jorb_byte data[DCACHE_LINE_SIZE];
  jorb_byte state[DCACHE_LINE_SIZE];  // 0 invalid, 1 dirty, 2 valid
  int has_dirty;
  int found_count;
};

struct dcache_record;
dcache_record *dcache_new();
void dcache_clear(dcache_record *cache);
// Moves LENGTH bytes through the cache: LENGTH, or 0 when a byte or the
// write-back after a write fails.
int dcache_transfer(dcache_record *cache, jorb_vma address, jorb_byte *buffer, int length,
                    int write);
void dcache_release(dcache_record *cache);
// Clears the cache that the target layer uses, before a resume and after a
// stop or a load.
void target_data_cache_clear();
void dcache_register_commands();
// The "remotecache" setting.
extern int remote_dcache;
