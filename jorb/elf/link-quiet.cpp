/*
 * Turns error reports and link callbacks into a flag on the current thread, and runs one work
 * function on several threads beside the caller. start() copies the link's settings and points the
 * copy at the quiet table, so work must reach callbacks through that copy to stay silent. join()
 * has to follow start() before the object goes away, since the threads read its fields.
 */
#include "jorb/elf/link-quiet.h"

#include "jorb/parallel.h"
#include "platform/platform.h"

thread_local bool elf_link_report_wanted = false;

namespace {

void note_report(const char *, ...) { elf_link_report_wanted = true; }

template <class F>
struct quiet_callback;
// Takes the signature from the callback's own pointer type, so one template fits members with
// different parameters. Returning true tells the link to go on.
template <class... A>
struct quiet_callback<jorb_boolean (*)(A...)> {
  static jorb_boolean call(A...) {
    elf_link_report_wanted = true;
    return true;
  }
};

}  // namespace

elf_link_quiet_work::elf_link_quiet_work() : jorb_quiet_scope(note_report) {}

jorb_link_callbacks elf_link_quiet_callbacks() {
  jorb_link_callbacks c{};
  c.add_archive_element = quiet_callback<decltype(c.add_archive_element)>::call;
  c.multiple_definition = quiet_callback<decltype(c.multiple_definition)>::call;
  c.multiple_common = quiet_callback<decltype(c.multiple_common)>::call;
  c.add_to_set = quiet_callback<decltype(c.add_to_set)>::call;
  c.constructor = quiet_callback<decltype(c.constructor)>::call;
  c.warning = quiet_callback<decltype(c.warning)>::call;
  c.undefined_symbol = quiet_callback<decltype(c.undefined_symbol)>::call;
  c.reloc_overflow = quiet_callback<decltype(c.reloc_overflow)>::call;
  c.reloc_dangerous = quiet_callback<decltype(c.reloc_dangerous)>::call;
  c.unattached_reloc = quiet_callback<decltype(c.unattached_reloc)>::call;
  c.notice = quiet_callback<decltype(c.notice)>::call;
  return c;
}

void elf_link_quiet_workers::start(const jorb_link_info *link, unsigned int n, void (*work)(void *), void *data) {
  callbacks = elf_link_quiet_callbacks();
  info = *link;
  info.callbacks = &callbacks;
  work_ = work;
  data_ = data;
  // The part number is ignored: the N parts run the same function on the same data, so WORK must
  // share out its own tasks.
  auto each = [](void *w, unsigned int) {
    const auto *self = static_cast<const elf_link_quiet_workers *>(w);
    self->work_(self->data_);
  };
  behind = jorb_run_parts_behind(n, each, this);
  if (!behind) {
    // Interrupts and terminations stay with the program's own thread.
    platform::outside_signals_blocked held;
    for (unsigned int k = 0; k < n; k++) threads.emplace_back([work, data] { work(data); });
  }
}

void elf_link_quiet_workers::join() {
  if (behind) jorb_parallel_wait();
  // Resetting both makes the object ready for another start().
  behind = false;
  for (std::thread &t : threads) t.join();
  threads.clear();
}
