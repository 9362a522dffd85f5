// Choosing a frame's base, locals and arguments addresses: the sniffers an
// architecture or reader appends, else the architecture's default record.
#include "brix/arch/arch.h"
#include "brix/reporting.h"

namespace {

// Two parallel arrays: at each index one array holds the sniffer and the other holds null. Entries
// keep the order in which they were appended, which is the order frame_base_lookup asks them.
struct frame_base_list {
  frame_base_pc_sniffer *pc_sniffers;
  frame_base_frame_sniffer *frame_sniffers;
  int count;
  const frame_base_record *default_record;
};

arch_data_slot *frame_base_slot;

// Receives the inner neighbour of the frame in question, so get_prev_frame steps back out to that
// frame; the two functions below do the same.
jorb_vma default_base(frame_node *next_frame, void **) {
  return frame_stack_address(get_prev_frame(next_frame));
}
jorb_vma default_locals(frame_node *next_frame, void **) {
  return brixarch_frame_locals_address(current_brixarch, get_prev_frame(next_frame));
}
jorb_vma default_args(frame_node *next_frame, void **) {
  return brixarch_frame_args_address(current_brixarch, get_prev_frame(next_frame));
}

void *list_init(brixarch *) {
  auto *list = static_cast<frame_base_list *>(checked_calloc(1, sizeof(frame_base_list)));
  list->default_record = &frame_base_default;
  return list;
}

void list_free(brixarch *, void *pointer) {
  auto *list = static_cast<frame_base_list *>(pointer);
  if (list == nullptr)
    return;
  checked_free(list->pc_sniffers);
  checked_free(list->frame_sniffers);
  checked_free(list);
}

// The list of a vector; made here when an init function asks for it
// before the vector is complete.
frame_base_list *list_of(brixarch *arch) {
  auto *list = static_cast<frame_base_list *>(brixarch_data(arch, frame_base_slot));
  if (list == nullptr) {
    list = static_cast<frame_base_list *>(list_init(arch));
    set_brixarch_data(arch, frame_base_slot, list);
  }
  return list;
}

// Both arrays grow together, so one count serves for both. With count 2, each is resized to 3
// entries, the sniffer and a null go in at index 2, and count becomes 3.
void append(frame_base_list *list, frame_base_pc_sniffer pc, frame_base_frame_sniffer frame) {
  std::size_t n = std::size_t(list->count + 1);
  list->pc_sniffers =
      static_cast<frame_base_pc_sniffer *>(checked_realloc(list->pc_sniffers, n * sizeof pc));
  list->frame_sniffers = static_cast<frame_base_frame_sniffer *>(
      checked_realloc(list->frame_sniffers, n * sizeof frame));
  list->pc_sniffers[list->count] = pc;
  list->frame_sniffers[list->count] = frame;
  list->count++;
}

}  // namespace

// The null unwinder matches no frame's unwinder, so frame_base_part hands these functions the
// separate base cache, which they ignore.
const frame_base_record frame_base_default = {nullptr, default_base, default_locals, default_args};

void frame_base_append_pc_sniffer(brixarch *arch, frame_base_pc_sniffer sniffer) {
  append(list_of(arch), sniffer, nullptr);
}

void frame_base_append_frame_sniffer(brixarch *arch, frame_base_frame_sniffer sniffer) {
  append(list_of(arch), nullptr, sniffer);
}

void frame_base_default_set(brixarch *arch, const frame_base_record *record) {
  list_of(arch)->default_record = record;
}

// The first sniffer to return a record wins, so an earlier append outranks a later one. A pc
// sniffer is given the frame's own pc, unwound from next_frame; a frame sniffer gets next_frame
// itself.
const frame_base_record *frame_base_lookup(frame_node *next_frame) {
  frame_base_list *list = list_of(current_brixarch);
  for (int i = 0; i < list->count; i++) {
    const frame_base_record *r = nullptr;
    if (list->pc_sniffers[i] != nullptr)
      r = list->pc_sniffers[i](frame_pc_unwind(next_frame));
    else if (list->frame_sniffers[i] != nullptr)
      r = list->frame_sniffers[i](next_frame);
    if (r != nullptr)
      return r;
  }
  return list->default_record;
}

// list_of finds the list through this slot, so registration has to come before an append or a
// lookup.
void frame_base_module_init() {
  frame_base_slot = arch_data_slot_register(list_init, list_free);
}
