// The final link's pass over many small inputs, planned on worker threads.
// Such a link spends its pass waiting on memory: each input's records were
// made on other cores and lie apart, and the pass reads a few dozen of them
// for a few bytes to write.  Workers take runs of inputs in the pass's
// order, a little ahead of it, and work out for each what the pass would do
// (the local symbols that go out, the sections' bytes relocated) without
// doing any of it; the pass then puts out those symbols and writes those
// bytes in its order, through the same calls as ever.  A worker reports
// nothing: an input whose working would say anything, or fail, or touch
// anything but its own records is left to the pass, which works it as on
// one thread, so the output and every message are those of one thread.  A
// run no worker has taken when the pass comes to it (but the first, which
// the workers start with) is the pass's own.
#include "jorb/elf/elf-link.h"
#include "jorb/elf/link-quiet.h"
#include "jorb/elf/link-threads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

std::size_t elf_link_plans_min = 1024;
// Bigger inputs are better relocated ahead (elf_link_prepare_*).
std::size_t elf_link_plans_bytes_each = 4096;
std::size_t elf_link_plans_replayed = 0;

namespace {

// Inputs a worker plans at a time, and the runs the workers may be ahead of
// the pass, for each worker: what is planned waits in memory for the pass.
constexpr std::size_t run_inputs = 32;
constexpr std::size_t runs_ahead_per_worker = 4;
// The bytes an input's plan holds at most, and a run's: an input past
// either is the pass's own.
constexpr std::size_t input_bytes_most = std::size_t{64} << 10;
constexpr std::size_t run_bytes_most = std::size_t{256} << 10;

struct planned_symbol {
  const char *name;
  asection *section;
  Elf_Internal_Sym sym;
};

// A section's bytes (at AT in the run's bytes): SIZE of them at OFFSET in
// OUTPUT when PLAIN, else written by the pass as their kind is.
struct planned_write {
  asection *section, *output;
  file_ptr offset;
  jorb_size_type size;
  std::size_t at;
  bool plain;
};

// Where an input's plan ends in its run's lists (it starts where the last
// input's ends), and whether it has one.
struct input_plan {
  std::size_t symbols_end, writes_end;
  bool planned;
};

// A run's plans, in a slot that every so many runs reuse: the memory stays
// in the cache's reach and is not taken afresh.
struct run_slot {
  std::vector<input_plan> inputs;
  std::vector<planned_symbol> symbols;
  std::vector<planned_write> writes;
  std::vector<jorb_byte> bytes;
};

// What a worker keeps from input to input.
struct scratch {
  std::vector<Elf_Internal_Sym> syms;
  std::vector<asection *> sections;
  std::vector<Elf_Internal_Rela> relocs;
};

enum run_state : unsigned char { waiting, taken, done, pass_own };

constexpr std::size_t npos = static_cast<std::size_t>(-1);

}  // namespace

struct elf_link_plans {
  elf_final_link_info *finfo;
  const std::vector<jorb *> *order_of;  // the pass's, which outlives the plans
  const std::vector<jorb *> &order() const { return *order_of; }
  std::size_t runs = 0;
  std::unique_ptr<std::atomic<unsigned char>[]> states;
  std::vector<run_slot> slots;

  std::mutex lock;
  std::condition_variable work, finished;
  std::size_t next = 0;      // the next run for a worker (under the lock)
  std::size_t released = 0;  // the runs before it the pass is done with (under the lock)
  std::size_t sleepers = 0;  // workers waiting on `work` (under the lock)
  bool stopping = false;
  std::atomic<bool> pass_waits{false};
  elf_link_quiet_workers workers;  // with the link's settings for them

  // The pass's place: the next input of the order it may take, the run
  // that input is in and whether that run is its own.
  std::size_t cursor = 0;
  std::size_t current = npos;
  bool current_own = false;
  bool lost = false;  // the pass took an input not in the order: it works the rest itself

  void run();
  void plan_run(std::size_t r, scratch &sc);
  bool plan_input(jorb *input, run_slot &slot, scratch &sc);
  void enter(std::size_t r);
  // A worker that found no room waits until half the runs ahead are free,
  // so that it is not woken for every run the pass finishes.
  bool room_for_worker() const { return stopping || next >= runs || next < released + slots.size(); }
  bool room_for_sleeper() const {
    return stopping || next >= runs || next + slots.size() / 2 < released + slots.size();
  }
};

// Works out INPUT's plan into SLOT as the pass would work the input, or
// says it cannot (leaving what it added for the caller to drop).
bool elf_link_plans::plan_input(jorb *input, run_slot &slot, scratch &sc) {
  jorb *output = finfo->output_jorb;
  const elf_backend_data *bed = get_elf_backend_data(output);
  // The pass refuses an input of the other byte order, and one it has no
  // mapping of is read through the file, which its archive shares.
  if ((input->flags & DYNAMIC) != 0 || input->xvec->byteorder != output->xvec->byteorder ||
      jorb_mapping_of(input) == nullptr || elf_symtab_shndx_header(input).sh_size != 0)
    return false;
  elf_obj_tdata *it = elf_tdata(input);
  const Elf_Internal_Shdr *symtab_hdr = &it->symtab_hdr;
  const elf_size_info *isz = get_elf_backend_data(input)->s;
  const std::size_t locsymcount = elf_local_symbol_count(input).locsymcount;

  // The local symbols, copied: the pass moves the values of symbols in
  // merged sections in the table it has in memory, which a plan cannot.
  const elf_local_syms_source from = elf_link_local_syms_source(input, locsymcount);
  if (!from.usable) return false;
  sc.syms.resize(locsymcount);
  from.copy(input, locsymcount, sc.syms.data());
  sc.sections.resize(std::max<std::size_t>(locsymcount, 1));
  elf_link_local_sections(output, input, sc.syms.data(), locsymcount, sc.sections.data());
  if (from.kept != nullptr)
    for (std::size_t i = 0; i < locsymcount; i++)
      if (sc.syms[i].st_value != from.kept[i].st_value) return false;
  // Names are read only from a string table in memory: reading one from
  // the file would use the stream its archive shares.
  if (locsymcount > 1) {
    if (symtab_hdr->sh_link >= elf_numsections(input)) return false;
    const Elf_Internal_Shdr *strtab = elf_elfsections(input)[symtab_hdr->sh_link];
    if (strtab == nullptr || strtab->contents == nullptr) return false;
  }
  for (std::size_t i = 0; i < locsymcount; i++) {
    if (it->bad_symtab && ELF_ST_BIND(sc.syms[i].st_info) != STB_LOCAL) continue;
    planned_symbol p{};
    p.section = sc.sections[i];
    const elf_local_out out = elf_link_local_output(finfo, input, i, &sc.syms[i], p.section, &p.sym, &p.name);
    if (out == elf_local_out::failed) return false;
    if (out == elf_local_out::out) slot.symbols.push_back(p);
  }

  // The sections, each relocated in a copy of its bytes.
  std::size_t bytes = 0;
  for (asection *o = input->sections; o != nullptr; o = o->next) {
    if (!elf_link_input_section_written(o)) continue;
    if (elf_section_data(o)->this_hdr.contents != nullptr || o->_raw_size == 0 ||
        elf_link_relocated_in_windows(finfo, o, false))
      return false;
    const jorb_byte *from = _jorb_section_contents_peek(input, o);
    if (from == nullptr) return false;
    const std::size_t raw = static_cast<std::size_t>(o->_raw_size);
    const std::size_t size = static_cast<std::size_t>(std::max(o->_raw_size, o->_cooked_size));
    bytes += size;
    if (bytes > input_bytes_most || slot.bytes.size() + size > run_bytes_most) return false;
    const std::size_t at = slot.bytes.size();
    slot.bytes.resize(at + size);
    jorb_byte *contents = slot.bytes.data() + at;
    std::memcpy(contents, from, raw);
    if ((o->flags & SEC_RELOC) != 0 && o->reloc_count != 0) {
      const std::size_t nrel = static_cast<std::size_t>(o->reloc_count) * isz->int_rels_per_ext_rel;
      sc.relocs.resize(nrel);
      // Kept relocations are copied: the pass changes them in place.
      if (const Elf_Internal_Rela *kept = elf_section_data(o)->relocs; kept != nullptr)
        std::copy(kept, kept + nrel, sc.relocs.begin());
      else if (elf_link_read_relocs(input, o, nullptr, sc.relocs.data(), false) == nullptr)
        return false;
      Elf_Internal_Rela *rel = sc.relocs.data(), *relend = rel + nrel;
      if (!elf_section_ignore_discarded_relocs(o) &&
          !elf_link_check_discarded_references(&workers.info, input, o, rel, relend, sc.sections.data()))
        return false;
      if (elf_link_report_wanted ||
          !(*bed->elf_backend_relocate_section)(output, &workers.info, input, o, contents, rel, sc.syms.data(),
                                                sc.sections.data()))
        return false;
    }
    // What the pass would write; an excluded section is relocated all the
    // same, for what that would report.
    switch (elf_link_input_write_kind(finfo, o)) {
      case elf_input_write::none: break;
      case elf_input_write::special: slot.writes.push_back(planned_write{o, nullptr, 0, 0, at, false}); break;
      case elf_input_write::plain:
        slot.writes.push_back(planned_write{o, o->output_section, static_cast<file_ptr>(o->output_offset),
                                            elf_link_input_written_size(o), at, true});
        break;
    }
  }
  return !elf_link_report_wanted;
}

void elf_link_plans::plan_run(std::size_t r, scratch &sc) {
  run_slot &slot = slots[r % slots.size()];
  slot.inputs.clear();
  slot.symbols.clear();
  slot.writes.clear();
  slot.bytes.clear();
  const std::size_t end = std::min(order().size(), (r + 1) * run_inputs);
  for (std::size_t k = r * run_inputs; k < end; k++) {
    const std::size_t symbols = slot.symbols.size(), writes = slot.writes.size(), bytes = slot.bytes.size();
    bool planned = false;
    elf_link_report_wanted = false;
    try {
      planned = plan_input(order()[k], slot, sc);
    } catch (...) {
      planned = false;
    }
    if (!planned) {
      slot.symbols.resize(symbols);
      slot.writes.resize(writes);
      slot.bytes.resize(bytes);
    }
    slot.inputs.push_back(input_plan{slot.symbols.size(), slot.writes.size(), planned});
  }
}

void elf_link_plans::run() {
  const elf_link_quiet_work quiet;
  scratch sc;
  for (;;) {
    std::size_t r;
    {
      std::unique_lock<std::mutex> hold(lock);
      if (!room_for_worker()) {
        ++sleepers;
        work.wait(hold, [&] { return room_for_sleeper(); });
        --sleepers;
      }
      if (stopping || next >= runs) return;
      r = next++;
    }
    unsigned char expected = waiting;
    if (!states[r].compare_exchange_strong(expected, taken, std::memory_order_acq_rel)) continue;
    plan_run(r, sc);
    states[r].store(done, std::memory_order_seq_cst);
    if (pass_waits.load(std::memory_order_seq_cst)) {
      std::lock_guard<std::mutex> hold(lock);
      finished.notify_all();
    }
  }
}

// The pass comes to run R: the runs before it are done with, and R is
// either a worker's (waited for) or, when none has taken it, the pass's
// own; but for the first, which the workers start with.
void elf_link_plans::enter(std::size_t r) {
  current = r;
  {
    std::lock_guard<std::mutex> hold(lock);
    released = r;
    if (sleepers != 0 && room_for_sleeper()) work.notify_all();
  }
  unsigned char expected = waiting;
  current_own = r != 0 && states[r].compare_exchange_strong(expected, pass_own, std::memory_order_acq_rel);
  if (current_own || states[r].load(std::memory_order_acquire) == done) return;
  std::unique_lock<std::mutex> hold(lock);
  pass_waits.store(true, std::memory_order_seq_cst);
  finished.wait(hold, [&] { return states[r].load(std::memory_order_seq_cst) == done; });
  pass_waits.store(false, std::memory_order_relaxed);
}

bool elf_link_plans_may_start(elf_final_link_info *finfo, std::size_t inputs, std::size_t relocated_bytes) {
  return elf_link_step_threads() > 1 && inputs != 0 && inputs >= elf_link_plans_min &&
         relocated_bytes / inputs <= elf_link_plans_bytes_each && elf_link_relocation_alone(finfo);
}

elf_link_plans *elf_link_plans_start(elf_final_link_info *finfo, const std::vector<jorb *> &order) {
  auto plans = std::make_unique<elf_link_plans>();
  plans->finfo = finfo;
  plans->order_of = &order;
  plans->runs = (order.size() + run_inputs - 1) / run_inputs;
  const unsigned int workers =
      static_cast<unsigned int>(std::min<std::size_t>({elf_link_step_threads() - 1, 7, plans->runs}));
  if (workers == 0) return nullptr;
  plans->states.reset(new std::atomic<unsigned char>[plans->runs]);
  for (std::size_t r = 0; r < plans->runs; r++) plans->states[r].store(waiting, std::memory_order_relaxed);
  plans->slots.resize(std::min<std::size_t>(plans->runs, workers * runs_ahead_per_worker));
  plans->workers.start(finfo->info, workers, [](void *p) { static_cast<elf_link_plans *>(p)->run(); }, plans.get());
  return plans.release();
}

bool elf_link_plans_replay(elf_final_link_info *finfo, jorb *input, jorb_boolean *ok) {
  elf_link_plans *plans = finfo->plans;
  if (plans == nullptr || plans->lost) return false;
  // The pass takes the inputs of the order in turn, but may pass over one.
  std::size_t k = plans->cursor;
  const std::vector<jorb *> &order = plans->order();
  while (k < order.size() && order[k] != input) k++;
  if (k == order.size()) {
    plans->lost = true;
    return false;
  }
  plans->cursor = k + 1;
  const std::size_t r = k / run_inputs;
  if (r != plans->current) plans->enter(r);
  if (plans->current_own) return false;
  run_slot &slot = plans->slots[r % plans->slots.size()];
  const std::size_t i = k - r * run_inputs;
  const input_plan &plan = slot.inputs[i];
  if (!plan.planned) return false;
  const std::size_t first_symbol = i == 0 ? 0 : slot.inputs[i - 1].symbols_end;
  const std::size_t first_write = i == 0 ? 0 : slot.inputs[i - 1].writes_end;
  *ok = true;
  for (std::size_t s = first_symbol; s < plan.symbols_end && *ok; s++) {
    const planned_symbol &p = slot.symbols[s];
    Elf_Internal_Sym sym = p.sym;
    *ok = elf_link_output_sym(finfo, p.name, &sym, p.section);
  }
  for (std::size_t w = first_write; w < plan.writes_end && *ok; w++) {
    const planned_write &p = slot.writes[w];
    jorb_byte *bytes = slot.bytes.data() + p.at;
    if (p.plain)
      *ok = elf_link_pass_write_of(finfo, p.section, p.output, bytes, p.offset, p.size);
    else
      *ok = elf_link_pass_flush(finfo) && elf_link_write_input_section(finfo, input, p.section, bytes, false);
  }
  ++elf_link_plans_replayed;
  return true;
}

void elf_link_plans_stop(elf_link_plans *plans) {
  if (plans == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(plans->lock);
    plans->stopping = true;
    plans->work.notify_all();
  }
  plans->workers.join();
  delete plans;
}

// --- the pass's writes, gathered --------------------------------------------------

namespace {

// Gathered bytes of one output section, from OFFSET on; a write that runs
// on from their end joins them.
struct gathered_span {
  asection *section = nullptr;
  file_ptr offset = 0;
  std::vector<jorb_byte> bytes;
};

// The most a span gathers, and the largest write gathered: a larger one
// goes out at once, after the span of its section.
constexpr std::size_t span_most = std::size_t{64} << 10, gathered_most = 256;

// A write kept for its section's walk: its bytes at AT in the kept bytes.
struct kept_write {
  asection *input_section, *output;
  file_ptr offset;
  std::uint32_t size;
  std::uint32_t at;
};

// The most writes and bytes kept for later walks: past them, a write goes
// out in its turn.
constexpr std::size_t kept_most = std::size_t{1} << 15, kept_bytes_most = std::size_t{1} << 20;

}  // namespace

struct elf_link_pass_writes {
  // The pass writes two sections by turns (an input's code and its data):
  // a span each, and a third for any other.
  gathered_span spans[3];
  unsigned int next_out = 0;  // the span to put out for a section none holds
  // Writes kept for their sections' walks, in the inputs' order, from
  // FIRST_KEPT on.
  std::vector<kept_write> kept;
  std::vector<jorb_byte> kept_bytes;
  std::size_t first_kept = 0;
};

elf_link_pass_writes *elf_link_pass_writes_start() { return new elf_link_pass_writes; }

void elf_link_pass_writes_stop(elf_link_pass_writes *writes) { delete writes; }

namespace {

jorb_boolean put_out(elf_final_link_info *finfo, gathered_span &span) {
  if (span.section == nullptr) return true;
  asection *section = span.section;
  span.section = nullptr;
  const jorb_boolean ok = span.bytes.empty() || jorb_set_section_contents(finfo->output_jorb, section, span.bytes.data(),
                                                                          span.offset, span.bytes.size());
  span.bytes.clear();
  return ok;
}

}  // namespace

jorb_boolean elf_link_pass_write(elf_final_link_info *finfo, asection *output_section, const jorb_byte *bytes,
                                 file_ptr offset, jorb_size_type size) {
  elf_link_pass_writes *writes = finfo->pass_writes;
  if (writes == nullptr || size > gathered_most || !jorb_section_takes_contents(output_section, offset, size))
    return elf_link_pass_flush(finfo) &&
           jorb_set_section_contents(finfo->output_jorb, output_section, bytes, offset, size);
  gathered_span *span = nullptr;
  for (gathered_span &s : writes->spans)
    if (s.section == output_section) span = &s;
  if (span != nullptr && (offset != span->offset + static_cast<file_ptr>(span->bytes.size()) ||
                          span->bytes.size() + size > span_most)) {
    if (!put_out(finfo, *span)) return false;
  }
  if (span == nullptr) {
    for (gathered_span &s : writes->spans)
      if (s.section == nullptr) span = &s;
    if (span == nullptr) {
      span = &writes->spans[writes->next_out];
      writes->next_out = (writes->next_out + 1) % (sizeof writes->spans / sizeof writes->spans[0]);
      if (!put_out(finfo, *span)) return false;
    }
  }
  if (span->section == nullptr) {
    span->section = output_section;
    span->offset = offset;
    span->bytes.reserve(span_most);
  }
  span->bytes.insert(span->bytes.end(), bytes, bytes + size);
  return true;
}

bool elf_link_pass_data_order(elf_final_link_info *finfo, asection *output_section, jorb_link_order *order,
                              jorb_boolean *ok) {
  if (finfo->pass_writes == nullptr || order->type != jorb_data_link_order) return false;
  const jorb_size_type size = order->size;
  if (size == 0 || size > gathered_most || (output_section->flags & SEC_HAS_CONTENTS) == 0) return false;
  jorb_byte built[gathered_most];
  _jorb_link_order_fill(order, built, static_cast<std::size_t>(size));
  const unsigned int opb = jorb_octets_per_byte(finfo->output_jorb);
  *ok = elf_link_pass_write(finfo, output_section, built, static_cast<file_ptr>(order->offset * opb), size);
  return true;
}

jorb_boolean elf_link_pass_write_of(elf_final_link_info *finfo, asection *input_section, asection *output_section,
                                    const jorb_byte *bytes, file_ptr offset, jorb_size_type size) {
  elf_link_pass_writes *writes = finfo->pass_writes;
  if (writes != nullptr && output_section != finfo->pass_section && size <= gathered_most && writes->kept.size() < kept_most &&
      writes->kept_bytes.size() + size <= kept_bytes_most && jorb_section_takes_contents(output_section, offset, size)) {
    if (writes->kept_bytes.empty()) writes->kept_bytes.reserve(std::size_t{64} << 10);
    writes->kept.push_back({input_section, output_section, offset, static_cast<std::uint32_t>(size),
                            static_cast<std::uint32_t>(writes->kept_bytes.size())});
    writes->kept_bytes.insert(writes->kept_bytes.end(), bytes, bytes + size);
    return true;
  }
  return elf_link_pass_write(finfo, output_section, bytes, offset, size);
}

jorb_boolean elf_link_pass_taken(elf_final_link_info *finfo, asection *input_section) {
  elf_link_pass_writes *writes = finfo->pass_writes;
  if (writes == nullptr || writes->first_kept == writes->kept.size()) return true;
  const kept_write &k = writes->kept[writes->first_kept];
  if (k.input_section != input_section || k.output != finfo->pass_section) return true;
  writes->first_kept++;
  // It was kept only as a write its section takes, so it is gathered and
  // leaves the kept writes as they are.
  const jorb_boolean ok = elf_link_pass_write(finfo, k.output, writes->kept_bytes.data() + k.at, k.offset, k.size);
  if (writes->first_kept == writes->kept.size()) {
    writes->kept.clear();
    writes->kept_bytes.clear();
    writes->first_kept = 0;
  }
  return ok;
}

jorb_boolean elf_link_pass_flush(elf_final_link_info *finfo) {
  elf_link_pass_writes *writes = finfo->pass_writes;
  if (writes == nullptr) return true;
  jorb_boolean ok = true;
  // The kept writes first, in their order: what follows may write where
  // their sections' walks would have.
  if (writes->first_kept != writes->kept.size()) {
    std::vector<kept_write> kept;
    std::vector<jorb_byte> kept_bytes;
    kept.swap(writes->kept);
    kept_bytes.swap(writes->kept_bytes);
    const std::size_t first = writes->first_kept;
    writes->first_kept = 0;
    for (std::size_t i = first; i < kept.size() && ok; i++)
      ok = elf_link_pass_write(finfo, kept[i].output, kept_bytes.data() + kept[i].at, kept[i].offset, kept[i].size);
  } else {
    writes->kept.clear();
    writes->kept_bytes.clear();
    writes->first_kept = 0;
  }
  // In any order: each span is of its own section, whose bytes lie apart
  // from the others'.
  for (gathered_span &s : writes->spans) ok = put_out(finfo, s) && ok;
  return ok;
}
