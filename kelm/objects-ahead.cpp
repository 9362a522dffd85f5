// Objects read ahead on the link's threads: large named objects, and the
// members of an archive taken whole.  The loop over the inputs then finds
// them read, and what it does with them is what it would have done: the
// files are opened in their order (so each handle has the number it would
// have), their sections are numbered when the loop comes to each, and the
// messages a reading made are given then.  A reading that failed leaves the
// file as it was opened, for the loop to read again on this thread, with its
// messages in their place.
#include "kelm/objects-ahead.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "jorb/libjorb.h"
#include "jorb/parallel.h"
#include "jorb/records-ahead.h"
#include "libtesk/objalloc.h"
#include "kelm/search.h"
#include "kelm/settings.h"
#include "platform/platform.h"

namespace {

// Smaller files cost less to read than to hand to another thread.
constexpr jorb_size_type least_size = jorb_size_type{1} << 18;

struct member_reading {
  bool read = false;
  std::vector<std::string> said;
};

struct object_ahead {
  lang_input_file *file = nullptr;
  bool read = false;              // read as an object on a thread
  std::vector<std::string> said;  // what that reading said, in order
};

std::vector<object_ahead> ahead;
std::size_t taken = 0;  // the files before this were taken by the loop

thread_local std::vector<std::string> *said_here = nullptr;

void keep_said(const char *format, ...) {
  std::va_list ap, again;
  va_start(ap, format);
  va_copy(again, ap);
  const int n = std::vsnprintf(nullptr, 0, format, ap);
  std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  va_end(ap);
  if (said_here != nullptr) said_here->push_back(std::move(text));
}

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

// On a thread of the link: reads O's file as an object, saying nothing and
// numbering nothing; a failure, or a fault that unwinds, leaves the handle
// as it was opened.
bool read_quietly(jorb *h, std::vector<std::string> &said) {
  said_here = &said;
  const jorb_quiet_scope quiet(keep_said);
  jorb_defer_section_numbers(true);
  const jorb_target *xvec = h->xvec;
  jorb_preserve kept{};
  jorb_preserve_save(h, &kept);
  bool ok = false;
  char **matching = nullptr;
  try {
    // As the loop asks, with the vectors' names wanted: an ambiguous match
    // is then settled as it would be there.
    ok = jorb_check_format_matches(h, jorb_object, &matching);
  } catch (...) {
    ok = false;
  }
  std::free(matching);
  if (ok) {
    jorb_preserve_finish(h, &kept);
  } else {
    jorb_preserve_restore(h, &kept);
    h->format = jorb_unknown;
    h->xvec = xvec;
    said.clear();
  }
  jorb_defer_section_numbers(false);
  said_here = nullptr;
  return ok;
}

void read_one(object_ahead &o) { o.read = read_quietly(o.file->the_jorb, o.said); }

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
  jorb_run_parts(static_cast<unsigned int>(large.size()), [&](unsigned int k) { read_one(ahead[large[k]]); });
}

void lang_take_object_ahead(lang_input_file *file) {
  for (std::size_t k = taken; k < ahead.size(); k++) {
    if (ahead[k].file != file) continue;
    for (; taken <= k; taken++) {
      object_ahead &o = ahead[taken];
      if (!o.read) continue;
      jorb_number_sections(o.file->the_jorb);
      for (const std::string &text : o.said) (*jorb_get_error_handler())("%s", text.c_str());
      o.said.clear();
    }
    return;
  }
}

void lang_forget_objects_ahead() {
  ahead.clear();
  taken = 0;
}

namespace {

// A batch of an archive's members, opened in order, read as objects in
// parts of a few members: by the link's threads, in order, and by this one
// when it comes to a part no thread has taken yet.
class member_batch {
 public:
  static constexpr std::size_t per_part = 32;

  explicit member_batch(objalloc_carving_pool &arenas) : arenas_(arenas) {}

  std::vector<jorb *> members;
  std::vector<member_reading> readings;

  std::size_t parts() const { return (members.size() + per_part - 1) / per_part; }
  // Before a batch's parts are read: none is taken.
  void reset() {
    readings.assign(members.size(), member_reading{});
    states_ = std::make_unique<std::atomic<unsigned char>[]>(parts());
    next_.store(0, std::memory_order_relaxed);
  }
  // On a thread of the link: takes parts in order until none is left.
  void work() {
    for (std::size_t p; (p = next_.fetch_add(1, std::memory_order_relaxed)) < parts();)
      if (claim(p)) read_part(p);
  }
  // On the loop, before it takes the members of part P: reads the part
  // unless a thread has it, and then waits until that thread is done.
  void wait_for(std::size_t p) {
    if (claim(p)) {
      read_part(p);
      return;
    }
    for (unsigned char now; (now = states_[p].load(std::memory_order_acquire)) != done;) states_[p].wait(now);
  }

 private:
  enum : unsigned char { waiting, taken, done };
  bool claim(std::size_t p) {
    unsigned char expected = waiting;
    return states_[p].compare_exchange_strong(expected, taken, std::memory_order_acquire);
  }
  void read_part(std::size_t p) {
    const objalloc_carving_pool::scope carving(arenas_);
    const std::size_t to = std::min(members.size(), (p + 1) * per_part);
    for (std::size_t i = p * per_part; i < to; i++) readings[i].read = read_quietly(members[i], readings[i].said);
    states_[p].store(done, std::memory_order_release);
    states_[p].notify_all();
  }

  objalloc_carving_pool &arenas_;
  std::unique_ptr<std::atomic<unsigned char>[]> states_;
  std::atomic<std::size_t> next_{0};
};

// The link's threads reading a batch while this thread takes its members.
// However this thread leaves (a fatal message exits), the threads are done
// with the batch first.
class batch_behind {
 public:
  // Starts the link's threads on BATCH if they are free; the loop reads
  // the parts they do not take.
  void start(member_batch &batch, unsigned int threads) {
    static const bool waits_at_exit = exit_hook_register([] {
      if (active != nullptr) active->wait();
    }) == 0;
    (void)waits_at_exit;
    const auto helpers = static_cast<unsigned int>(std::min<std::size_t>(threads - 1, batch.parts()));
    running_ = helpers != 0 &&
               jorb_run_parts_behind(
                   helpers, [](void *b, unsigned int) { static_cast<member_batch *>(b)->work(); }, &batch);
    if (running_) active = this;
  }
  void wait() {
    if (!running_) return;
    jorb_parallel_wait();
    running_ = false;
    active = nullptr;
  }
  batch_behind() = default;
  batch_behind(const batch_behind &) = delete;
  batch_behind &operator=(const batch_behind &) = delete;
  ~batch_behind() { wait(); }

 private:
  static inline batch_behind *active = nullptr;
  bool running_ = false;
};

}  // namespace

void lang_each_member_read_ahead_on(jorb *archive, void (*take)(void *, jorb *, bool), void *data) {
  const unsigned int threads = jorb_parallel_threads();
  const bool ahead = threads >= 2 && !trace_search && jorb_mapping_of(archive) == archive;
  // Enough members that every thread takes several parts.
  const std::size_t batch_size = ahead ? std::size_t{128} * threads : 1;
  objalloc_carving_pool arenas;
  member_batch batch(arenas);
  batch_behind behind;
  jorb *member = jorb_openr_next_archived_file(archive, nullptr);
  while (member != nullptr) {
    // The error the last opening left is set again after the batch is
    // taken, as when each member is opened after the last was taken.
    const jorb_error_type before = jorb_get_error();
    batch.members.clear();
    for (; member != nullptr && batch.members.size() < batch_size;
         member = jorb_openr_next_archived_file(archive, member))
      batch.members.push_back(member);
    const jorb_error_type opened = jorb_get_error();
    jorb_set_error(before);
    batch.reset();
    // A batch of one part is read here, as the loop comes to each member.
    const bool read_ahead = ahead && batch.parts() > 1;
    if (read_ahead) behind.start(batch, threads);
    // Their records were made on other threads: they are asked for a few
    // members before the loop comes to each, once those members are read.
    std::size_t parts_read = 0;
    auto read_through = [&](std::size_t k) {
      const std::size_t last = std::min(k + jorb_records_ahead::reach, batch.members.size() - 1);
      for (; parts_read <= last / member_batch::per_part; parts_read++)
        if (read_ahead) batch.wait_for(parts_read);
    };
    read_through(0);
    const jorb_records_ahead records(batch.members);
    for (std::size_t k = 0; k < batch.members.size(); k++) {
      read_through(k);
      records.at(k);
      member_reading &r = batch.readings[k];
      if (r.read) {
        jorb_number_sections(batch.members[k]);
        for (const std::string &text : r.said) (*jorb_get_error_handler())("%s", text.c_str());
        r.said = {};
      }
      take(data, batch.members[k], r.read);
    }
    behind.wait();
    if (member == nullptr) jorb_set_error(opened);
  }
}
