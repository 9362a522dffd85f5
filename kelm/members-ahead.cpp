// The members of an archive taken whole, opened and read ahead on the
// link's threads.  The loop over the members then finds them read, and what
// it does with them is what it would have done: the members are opened in
// order and numbered a batch at a time, their sections are numbered when
// the loop comes to each, and the messages a reading made are given then.
#include "kelm/members-ahead.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "jorb/parallel.h"
#include "jorb/records-ahead.h"
#include "kelm/quiet-reading.h"
#include "kelm/settings.h"
#include "libtesk/objalloc.h"

namespace {

// A batch of an archive's members, opened in order, read as objects in
// parts of a few members: by the link's threads, in order, and by this one
// when it comes to a part no thread has taken yet.
class member_batch {
 public:
  static constexpr std::size_t per_part = 32;

  explicit member_batch(objalloc_carving_pool &arenas) : arenas_(arenas) {}

  std::vector<jorb *> members;
  std::vector<quiet_reading> readings;

  std::size_t parts() const { return (members.size() + per_part - 1) / per_part; }
  // Before a batch's parts are read: none is taken.
  void reset() {
    readings.assign(members.size(), quiet_reading{});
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
    for (std::size_t i = p * per_part; i < to; i++) lang_read_quietly(members[i], readings[i]);
    states_[p].store(done, std::memory_order_release);
    states_[p].notify_all();
  }

  objalloc_carving_pool &arenas_;
  std::unique_ptr<std::atomic<unsigned char>[]> states_;
  std::atomic<std::size_t> next_{0};
};

// The members of the next batch, opened on a thread of the link while the
// loop takes the batch before, and numbered when the loop comes to them.
class next_opening {
 public:
  // Asks for the batch that FIRST (opened already) begins, of SIZE
  // members, or for none.
  void want(jorb *archive, jorb *first, std::size_t size) {
    archive_ = archive;
    first_ = first;
    size_ = size;
    members.clear();
    // The thread that opens them allocates nothing of its own here.
    members.reserve(size);
    after = nullptr;
    error = jorb_error_no_error;
    wanted_.store(first != nullptr, std::memory_order_relaxed);
  }
  // On a thread of the link, once: opens the batch that FIRST begins, and
  // the member after it, as the loop's opening would.
  void open() {
    if (!wanted_.exchange(false, std::memory_order_acq_rel)) return;
    const jorb_error_type outer = jorb_get_error();
    jorb_defer_handle_numbers(true);
    jorb_set_error(jorb_error_no_error);
    jorb *member = first_;
    for (; member != nullptr && members.size() < size_; member = jorb_openr_next_archived_file(archive_, member))
      members.push_back(member);
    after = member;
    error = jorb_get_error();
    jorb_defer_handle_numbers(false);
    jorb_set_error(outer);
  }
  // On the loop, once the threads are done: the members it opened are
  // numbered in their order, all but the first, which the opening before
  // numbered.
  void number() const {
    for (std::size_t k = 1; k < members.size(); k++) jorb_number_handle(members[k]);
    if (after != nullptr) jorb_number_handle(after);
  }

  std::vector<jorb *> members;
  jorb *after = nullptr;
  // The error the last opening left, or none when it left the error as it
  // found it.
  jorb_error_type error = jorb_error_no_error;

 private:
  jorb *archive_ = nullptr;
  jorb *first_ = nullptr;
  std::size_t size_ = 0;
  std::atomic<bool> wanted_{false};
};

// A batch being read and the opening of the next, the work the link's
// threads share.
struct batch_work {
  member_batch &batch;
  next_opening &next;
};

// The link's threads reading a batch while this thread takes its members.
// However this thread leaves (a fatal message exits), the threads are done
// with the batch first.
class batch_behind {
 public:
  // Starts the link's threads on WORK if they are free: one opens the next
  // batch, and they read this batch's parts; the loop reads the parts they
  // do not take.
  void start(batch_work &work, unsigned int threads) {
    static const bool waits_at_exit = exit_hook_register([] {
      if (active != nullptr) active->wait();
    }) == 0;
    (void)waits_at_exit;
    const auto helpers = static_cast<unsigned int>(std::min<std::size_t>(threads - 1, work.batch.parts()));
    running_ = helpers != 0 && jorb_run_parts_behind(
                                   helpers,
                                   [](void *w, unsigned int) {
                                     auto *both = static_cast<batch_work *>(w);
                                     both->next.open();
                                     both->batch.work();
                                   },
                                   &work);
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
  next_opening next;
  batch_work work{batch, next};
  batch_behind behind;
  jorb *member = jorb_openr_next_archived_file(archive, nullptr);
  next.want(archive, member, batch_size);
  while (member != nullptr) {
    // The error the last opening left is set again after the batch is
    // taken, as when each member is opened after the last was taken.
    const jorb_error_type before = jorb_get_error();
    // Opened by the threads while the batch before was taken, or here.
    next.open();
    next.number();
    batch.members.swap(next.members);
    member = next.after;
    const jorb_error_type opened = next.error != jorb_error_no_error ? next.error : before;
    batch.reset();
    // A batch of one part is read here, as the loop comes to each member.
    const bool read_ahead = ahead && batch.parts() > 1;
    // The threads open the next batch while this one is taken.
    next.want(archive, member, batch_size);
    if (read_ahead) behind.start(work, threads);
    // Their records were made on other threads: they are asked for a few
    // members before the loop comes to each, once those members are read.
    std::size_t parts_read = 0;
    auto read_through = [&](std::size_t k) {
      if (!read_ahead) return;
      const std::size_t last = std::min(k + jorb_records_ahead::reach, batch.members.size() - 1);
      for (; parts_read <= last / member_batch::per_part; parts_read++) batch.wait_for(parts_read);
    };
    read_through(0);
    const jorb_records_ahead records(batch.members);
    for (std::size_t k = 0; k < batch.members.size(); k++) {
      read_through(k);
      records.at(k);
      quiet_reading &r = batch.readings[k];
      lang_take_quiet_reading(batch.members[k], r);
      take(data, batch.members[k], r.read);
    }
    behind.wait();
    if (member == nullptr) jorb_set_error(opened);
  }
}
