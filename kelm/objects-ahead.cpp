// Large objects read ahead on the link's threads.  The loop over the input
// statements then finds them read, and what it does with them is what it
// would have done: the files are opened in their order (so each handle has
// the number it would have), their sections are numbered when the loop
// comes to each, and the messages a reading made are given then.  A reading
// that failed leaves the file as it was opened, for the loop to read again
// on this thread, with its messages in their place.
#include "kelm/objects-ahead.h"

#include <algorithm>
#include <vector>

#include "jorb/libjorb.h"
#include "jorb/parallel.h"
#include "kelm/quiet-reading.h"
#include "kelm/search.h"
#include "kelm/settings.h"
#include "platform/platform.h"

namespace {

// Smaller files cost less to read than to hand to another thread.
constexpr jorb_size_type least_size = jorb_size_type{1} << 18;

struct object_ahead {
  lang_input_file *file = nullptr;
  quiet_reading reading;
};

std::vector<object_ahead> ahead;
std::size_t taken = 0;  // the files before this were taken by the loop

// Whether a file is a relocatable ELF object, mapped whole: the file after
// one that is not may depend on it (a script's inputs, an archive's
// members), and is not opened ahead of it.
bool elf_object(const jorb *opened) {
  const jorb *owner = jorb_mapping_of(opened);
  if (owner != opened || owner->map_size < 18) return false;
  const jorb_byte *b = owner->map;
  if (b[0] != 0x7f || b[1] != 'E' || b[2] != 'L' || b[3] != 'F') return false;
  const unsigned int type = b[5] == 2 ? (b[16] << 8 | b[17]) : (b[17] << 8 | b[16]);
  return type == 1;
}

bool large_object(const jorb *opened) { return elf_object(opened) && jorb_mapping_of(opened)->map_size >= least_size; }

// The readings on the link's threads take their memory from one heap, and
// the first touch of each fresh page comes under its lock, one after
// another.  The pages they will take are faulted in first, between the
// threads, where that costs each little.
void fault_in_growth(const std::vector<std::size_t> &large) {
  jorb_size_type bytes = 0;
  for (std::size_t k : large) bytes += jorb_reading_bytes(ahead[k].file->the_jorb);
  const platform::memory_range room = platform::heap_room_ahead(static_cast<std::size_t>(bytes));
  if (room.bytes == 0) return;
  constexpr std::size_t piece = std::size_t{2} << 20;
  const std::size_t pieces = (room.bytes + piece - 1) / piece;
  auto *from = static_cast<unsigned char *>(room.from);
  jorb_run_parts(static_cast<unsigned int>(pieces), [&](unsigned int k) {
    const std::size_t at = std::size_t{k} * piece;
    platform::fault_in_pages(from + at, std::min(piece, room.bytes - at));
  });
}

}  // namespace

void lang_read_objects_ahead(lang_statement *s) {
  if (taken < ahead.size()) return;
  ahead.clear();
  taken = 0;
  const unsigned int threads = jorb_parallel_threads();
  if (threads < 2 || trace_search) return;
  std::vector<std::size_t> large;
  for (lang_statement *t = s; t != nullptr && t->kind == stmt_input && ahead.size() < 4 * threads; t = t->next) {
    auto *f = stmt_as<lang_input_file>(t);
    if (!f->real || f->loaded || f->just_syms_flag) break;
    f->target = current_target_name;
    if (!search_open_quietly(f)) break;
    ahead.emplace_back().file = f;
    if (large_object(f->the_jorb)) large.push_back(ahead.size() - 1);
    if (!elf_object(f->the_jorb)) break;
  }
  if (large.size() < 2) return;
  fault_in_growth(large);
  jorb_run_parts(static_cast<unsigned int>(large.size()), [&](unsigned int k) {
    object_ahead &o = ahead[large[k]];
    lang_read_quietly(o.file->the_jorb, o.reading);
  });
}

void lang_take_object_ahead(lang_input_file *file) {
  for (std::size_t k = taken; k < ahead.size(); k++) {
    if (ahead[k].file != file) continue;
    for (; taken <= k; taken++) lang_take_quiet_reading(ahead[taken].file->the_jorb, ahead[taken].reading);
    return;
  }
}

void lang_forget_objects_ahead() {
  ahead.clear();
  taken = 0;
}
