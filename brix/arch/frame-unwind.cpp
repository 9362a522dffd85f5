// Choosing the unwinder of a frame from the sniffers an architecture
// appends, and the two unwinders that live here: the sentinel's over the
// register cache and the legacy one over saved-register addresses.
#include <cstring>

#include "brix/infrun/infrun.h"
#include "brix/reporting.h"
#include "brix/values/values.h"

// Null until some module fills them in; dummy_sniffer_entry and frame_prev_legacy test for that
// before calling.
frame_pc_sniffer dummy_frame_pc_sniffer;
frame_frame_sniffer dummy_frame_sniffer;

namespace {

// Parallel arrays: at each index one array holds the sniffer and the other null. Index 0 is the
// dummy-frame entry, so it is asked before anything an architecture appends.
struct unwinder_list {
  frame_pc_sniffer *pc_sniffers;
  frame_frame_sniffer *frame_sniffers;
  int count;
};

arch_data_slot *unwinder_slot;

// Every list starts with the dummy-frame sniffer, whichever module supplies
// it; it is read when the list is consulted.
const frame_unwinder *dummy_sniffer_entry(frame_node *next_frame) {
  return dummy_frame_sniffer != nullptr ? dummy_frame_sniffer(next_frame) : nullptr;
}

void append(unwinder_list *list, frame_pc_sniffer pc, frame_frame_sniffer frame) {
  std::size_t n = std::size_t(list->count + 1);
  list->pc_sniffers =
      static_cast<frame_pc_sniffer *>(checked_realloc(list->pc_sniffers, n * sizeof pc));
  list->frame_sniffers =
      static_cast<frame_frame_sniffer *>(checked_realloc(list->frame_sniffers, n * sizeof frame));
  list->pc_sniffers[list->count] = pc;
  list->frame_sniffers[list->count] = frame;
  list->count++;
}

void *unwinder_list_init(brixarch *) {
  auto *list = static_cast<unwinder_list *>(checked_calloc(1, sizeof(unwinder_list)));
  append(list, nullptr, dummy_sniffer_entry);
  return list;
}

void unwinder_list_free(brixarch *, void *pointer) {
  auto *list = static_cast<unwinder_list *>(pointer);
  if (list == nullptr)
    return;
  checked_free(list->pc_sniffers);
  checked_free(list->frame_sniffers);
  checked_free(list);
}

// The list of a vector; made here when an init function asks for it
// before the vector is complete.
unwinder_list *list_of(brixarch *arch) {
  auto *list = static_cast<unwinder_list *>(brixarch_data(arch, unwinder_slot));
  if (list == nullptr) {
    list = static_cast<unwinder_list *>(unwinder_list_init(arch));
    set_brixarch_data(arch, unwinder_slot, list);
  }
  return list;
}

struct sentinel_cache {
  regcache *cache;
};

// The sentinel is created with its id already known, so get_frame_id has no reason to come here;
// arriving is an internal error.
void sentinel_frame_this_id(frame_node *, void **, frame_id *) {
  report_internal_error(__FILE_NAME__, __LINE__, "sentinel_frame_this_id called");
}

// Ends the recursion of register unwinding: the registers of the sentinel's caller, frame 0, are
// the live ones, so the value comes from the register cache and the location is the register
// itself. With a null buffer only the location is reported.
void sentinel_register_unwind(frame_node *, void **cache, int regnum, int *optimized, int *lval,
                              jorb_vma *address, int *realnum, void *buffer) {
  auto *c = static_cast<sentinel_cache *>(*cache);
  *optimized = 0;
  *lval = REG_LVAL_REGISTER;
  *address = jorb_vma(register_offset_hack(current_brixarch, regnum));
  *realnum = regnum;
  if (buffer != nullptr)
    regcache_cooked_read(c->cache, regnum, buffer);
}

void legacy_saved_regs_this_id(frame_node *, void **, frame_id *) {
  report_internal_error(__FILE_NAME__, __LINE__, "legacy_saved_regs_this_id() called");
}

// Finds a caller's register through the table of save addresses of the frame just outside
// next_frame. That frame must already be linked as next_frame's prev, and its table is filled by
// the architecture's hook on first use.
void legacy_saved_regs_prev_register(frame_node *next_frame, void **cache, int regnum,
                                     int *optimized, int *lval, jorb_vma *address, int *realnum,
                                     void *buffer) {
  brixarch *arch = current_brixarch;
  frame_node *frame = frame_prev_raw_of(next_frame);
  if (frame == nullptr)
    report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.", __func__,
                          "frame != NULL");
  if (get_frame_saved_regs(frame) == nullptr) {
    if (!brixarch_deprecated_frame_init_saved_regs_p(arch))
      report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.", __func__,
                            "DEPRECATED_FRAME_INIT_SAVED_REGS_P ()");
    brixarch_deprecated_frame_init_saved_regs(arch, frame);
    if (get_frame_saved_regs(frame) == nullptr)
      report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.", __func__,
                            "get_frame_saved_regs (frame) != NULL");
  }
  jorb_vma *saved = get_frame_saved_regs(frame);
  int count = brixarch_num_regs(arch) + brixarch_num_pseudo_regs(arch);
  // No save address means this frame left the register alone, so its value is whatever the next
  // inner frame hands out; the request moves inward, at the latest to the sentinel.
  if (saved == nullptr || regnum < 0 || regnum >= count || saved[regnum] == 0) {
    frame_register_unwind(next_frame, regnum, optimized, lval, address, realnum, buffer);
    return;
  }
  int size = brixarch_deprecated_register_raw_size(arch, regnum);
  if (size > MAX_REGISTER_SIZE)
    size = MAX_REGISTER_SIZE;
  *optimized = 0;
  *realnum = -1;
  // The stack pointer's entry is the value itself, not an address. An entry of 0x7f80 means the
  // caller's stack pointer was 0x7f80, so it is converted into the buffer and has no location that
  // could be written.
  if (regnum == brixarch_sp_regnum(arch)) {
    *lval = REG_LVAL_NONE;
    *address = 0;
    if (buffer != nullptr)
      unsigned_to_bytes(buffer, size, saved[regnum]);
    return;
  }
  *lval = REG_LVAL_MEMORY;
  *address = saved[regnum];
  // Location-only requests, such as the one from frame_register_store, end before the register's
  // memory is read.
  if (buffer == nullptr)
    return;
  // The bytes are read once per frame and register.
  auto **copies = static_cast<unsigned char **>(*cache);
  // The table has one pointer per register and lives on the frame obstack along with the copies,
  // so a flush of the frames drops both.
  if (copies == nullptr) {
    copies = static_cast<unsigned char **>(
        frame_obstack_zalloc(std::size_t(count) * sizeof(unsigned char *)));
    *cache = copies;
  }
  if (copies[regnum] == nullptr) {
    copies[regnum] = static_cast<unsigned char *>(frame_obstack_zalloc(std::size_t(size)));
    memory_read_or_error(saved[regnum], copies[regnum], size);
  }
  std::memcpy(buffer, copies[regnum], std::size_t(size));
}

}  // namespace

const frame_unwinder sentinel_frame_unwinder = {NORMAL_FRAME, sentinel_frame_this_id,
                                                sentinel_register_unwind};
// UNKNOWN_FRAME marks a frame whose type has to be worked out from the pc instead; find_unwinder
// refuses it.
const frame_unwinder legacy_saved_regs_unwinder = {UNKNOWN_FRAME, legacy_saved_regs_this_id,
                                                   legacy_saved_regs_prev_register};

// Keeps the register cache by pointer, so frame 0's registers are read from that same cache at the
// time of asking.
void *sentinel_frame_cache_new(regcache *cache) {
  auto *c = static_cast<sentinel_cache *>(frame_obstack_zalloc(sizeof(sentinel_cache)));
  c->cache = cache;
  return c;
}

void unwinder_append_pc_sniffer(brixarch *arch, frame_pc_sniffer sniffer) {
  append(list_of(arch), sniffer, nullptr);
}

void unwinder_append_frame_sniffer(brixarch *arch, frame_frame_sniffer sniffer) {
  append(list_of(arch), nullptr, sniffer);
}

// The first sniffer to claim the frame wins. An architecture without generic dummy frames skips
// the list, and a frame nobody claims gets the legacy unwinder as well.
const frame_unwinder *frame_unwinder_lookup(frame_node *next_frame) {
  brixarch *arch = current_brixarch;
  if (!brixarch_deprecated_use_generic_dummy_frames(arch))
    return &legacy_saved_regs_unwinder;
  unwinder_list *list = list_of(arch);
  for (int i = 0; i < list->count; i++) {
    const frame_unwinder *u;
    if (list->pc_sniffers[i] != nullptr)
      u = list->pc_sniffers[i](frame_pc_unwind(next_frame));
    else if (list->frame_sniffers[i] != nullptr)
      u = list->frame_sniffers[i](next_frame);
    else
      report_internal_error(__FILE_NAME__, __LINE__, "Missing sniffer? (%d)", i);
    if (u != nullptr)
      return u;
  }
  return &legacy_saved_regs_unwinder;
}

// Registers the slot that list_of reads, so it has to run before an architecture appends a
// sniffer.
void frame_unwind_module_init() {
  unwinder_slot = arch_data_slot_register(unwinder_list_init, unwinder_list_free);
}
