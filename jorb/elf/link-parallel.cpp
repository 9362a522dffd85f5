// Relocation ahead of the final link's pass, on worker threads.  The pass
// goes through the inputs one by one as before and writes everything
// itself; the workers take the inputs in the same order, a run of them at a
// time, ahead of it, and relocate copies of the sections that need nothing
// but their own bytes, relocations and local symbols.  A worker reports
// nothing: where its relocation would have said something (or failed), the
// result is dropped and the pass relocates that section itself, so every
// message comes in the order and with the effects of a link on one thread,
// and the output is the same whatever the number of threads.  An input no
// worker has taken when the pass comes to it is the pass's own.  A big
// section is worked in pieces by every thread that is free, the pass among
// them while it waits, so the inputs it takes first are ready soon.  The
// workers and the pass meet under a lock once for a run of inputs, not for
// each input or section, and wake one another only when one waits.
#include "jorb/elf/elf-link.h"
#include "jorb/elf/link-quiet.h"
#include "jorb/parallel.h"
#include "platform/platform.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

unsigned int elf_link_worker_threads = 0;
std::size_t elf_link_prepare_budget = 8u << 20;
std::size_t elf_link_prepared_used = 0;
std::size_t elf_link_write_behind_size = 4u << 20;
std::size_t elf_link_split_size = 1u << 20;
std::size_t elf_link_lend_size = 64u << 10;
std::size_t elf_link_batch_size = 256u << 10;
std::size_t elf_link_bytes_per_worker = 512u << 10;
std::size_t elf_link_sections_split = 0;
std::size_t elf_link_threaded_globals_min = 4096;
std::size_t elf_link_threaded_check_min = 8192;
std::size_t elf_link_checks_threaded = 0;
std::size_t elf_link_globals_threaded = 0;

namespace {

using quiet_work = elf_link_quiet_work;

// Where one relocation section's records lie in the mapped input.
struct reloc_source {
  const Elf_Internal_Shdr *hdr = nullptr;
  const jorb_byte *bytes = nullptr;
};

// A section's relocated bytes; left uninitialized when made, so the
// threads that fill a big one take its fresh pages between them.
struct byte_buffer {
  std::unique_ptr<jorb_byte[]> bytes;
  std::size_t capacity = 0;
};

struct section_job {
  asection *section;
  const jorb_byte *contents;                 // in the mapping
  const Elf_Internal_Rela *cached = nullptr;  // the input's kept relocations, if any
  reloc_source rel, rel2;
  // The relocated bytes: a buffer of the section's own (a big one, which
  // may be lent to the output's writer), or a place in the input's block.
  byte_buffer own;
  jorb_byte *bytes = nullptr;
  bool ready = false;
  // While its pieces are worked on several threads (under the pool's lock).
  std::size_t pieces_left = 0;
  bool piece_failed = false;
};

// A piece of a big section's work that any free thread may take: reading
// and checking a part of its relocations and copying a part of its bytes,
// or relocating one run of it (the back end's relocate_window).
struct piece_task {
  enum { read, relocate } kind;
  jorb *input;
  section_job *section;
  Elf_Internal_Rela *relocs;  // the section's, read in place
  std::size_t first, count;   // which of them
  std::size_t from, to;       // bytes copied by a read piece
  Elf_Internal_Sym *syms;
  asection **sections;
  std::size_t rank = 0;  // the input's place in the pass's order
};

enum job_state : unsigned char { waiting, taken, done };

struct input_job {
  jorb *input;
  elf_local_syms_source syms;
  std::size_t locsymcount = 0;
  // Its sections' records, made when a thread takes it and gone once the
  // pass is done with it, so that only the inputs in flight hold them.
  std::vector<section_job> sections;
  std::vector<std::size_t> by_index;  // section index -> place in `sections`, or npos
  std::size_t bytes = 0;
  bool may_split = false;   // a section of it is big enough to work in pieces on several threads
  std::size_t charged = 0;  // what it adds to the bytes in flight (under the lock)
  bool splits = false;      // a section of it is big enough to work in pieces
  std::size_t batch = 0;    // which batch it is in
  // The relocated bytes of its sections that have no buffer of their own.
  std::unique_ptr<jorb_byte[]> block;
  // waiting -> taken (by a worker or the pass) -> done, or waiting -> done
  // when the pass relocates the input itself.
  std::atomic<job_state> state{waiting};
};

// A run of inputs, next to each other in the pass's order, that a worker
// takes at once.
struct batch {
  std::size_t first, end;  // jobs
  std::size_t bytes = 0;
};

constexpr std::size_t npos = static_cast<std::size_t>(-1);

}  // namespace

struct elf_link_prepare_pool {
  jorb *output;
  std::deque<input_job> jobs;  // a deque: a job's atomic state never moves
  std::vector<batch> batches;
  std::unordered_map<const jorb *, std::size_t> by_input;
  // The pass's input, found once for all its sections.
  const jorb *current_input = nullptr;
  input_job *current_job = nullptr;
  std::mutex lock;
  std::condition_variable work, finished;
  std::size_t next = 0, in_flight = 0;  // the next batch to take; bytes taken and not released
  std::size_t sleepers = 0;             // workers waiting on `work`
  // Whether a worker has something to take (under the lock).
  bool work_ready() const {
    return stopping || !pieces.empty() ||
           (next < batches.size() && (in_flight == 0 || in_flight + batches[next].bytes <= elf_link_prepare_budget));
  }
  std::atomic<bool> pass_waits{false};  // the pass waits on `finished`
  bool stopping = false;
  elf_link_quiet_workers workers_run;  // with the link's settings for them
  std::size_t workers = 0;  // how many threads there will be, set before any starts
  std::deque<piece_task> pieces;
  std::condition_variable pieces_done;
  // Buffers the pass is done with, for the next big sections: fresh memory
  // costs a page fault a page.
  std::vector<byte_buffer> spare;
  // Buffers lent to the output's writer, not yet handed back.
  std::size_t loans = 0;
  std::condition_variable loans_back;

  void run();
  void work_batch(const batch &b, std::vector<Elf_Internal_Rela> &relocs);
  void prepare(input_job &job, std::vector<Elf_Internal_Rela> &relocs);
  void describe_sections(input_job &job);
  void prepare_or_drop(input_job &job, std::vector<Elf_Internal_Rela> &relocs);
  void job_done(input_job &job);
  bool split(jorb *input, section_job &s, std::vector<Elf_Internal_Rela> &relocs, std::size_t nrel,
             Elf_Internal_Sym *syms, asection **sections);
  bool share(section_job &s, const std::vector<piece_task> &tasks);
  void work_piece(const piece_task &t);
  byte_buffer buffer(std::size_t size);
  void give_back(byte_buffer &b);
  input_job *job_of(const jorb *input);
};

byte_buffer elf_link_prepare_pool::buffer(std::size_t size) {
  {
    std::lock_guard<std::mutex> hold(lock);
    std::size_t best = spare.size();
    for (std::size_t k = 0; k < spare.size(); k++)
      if (spare[k].capacity >= size && (best == spare.size() || spare[k].capacity < spare[best].capacity)) best = k;
    if (best != spare.size()) {
      byte_buffer b = std::move(spare[best]);
      spare.erase(spare.begin() + static_cast<std::ptrdiff_t>(best));
      return b;
    }
  }
  byte_buffer b;
  b.bytes.reset(new jorb_byte[std::max<std::size_t>(size, 1)]);
  b.capacity = size;
  return b;
}

// With the lock held.
void elf_link_prepare_pool::give_back(byte_buffer &b) {
  if (b.bytes != nullptr && spare.size() < 16) spare.push_back(std::move(b));
  b = byte_buffer();
}

input_job *elf_link_prepare_pool::job_of(const jorb *input) {
  if (input == current_input) return current_job;
  auto at = by_input.find(input);
  current_input = input;
  current_job = at == by_input.end() ? nullptr : &jobs[at->second];
  return current_job;
}

namespace {

bool splittable(const section_job &s, const elf_size_info *isz, const elf_backend_data *bed, std::size_t workers) {
  const asection *o = s.section;
  return s.cached == nullptr && s.rel2.hdr == nullptr && isz->int_rels_per_ext_rel == 1 && workers > 1 &&
         bed->elf_backend_relocate_run != nullptr && bed->elf_backend_relocate_window != nullptr &&
         o->_raw_size >= elf_link_split_size && (o->_cooked_size == 0 || o->_cooked_size == o->_raw_size);
}

std::size_t section_bytes(const asection *o) { return static_cast<std::size_t>(std::max(o->_raw_size, o->_cooked_size)); }

// Whether the pass would relocate section O of INPUT in the usual way from
// the file, and where its bytes and relocations lie.
bool describe_section(jorb *input, asection *o, section_job *out);

// Calls F for each section of INPUT the pass would relocate in the usual
// way, with its description.
template <class F>
void each_described_section(jorb *input, F &&f) {
  for (asection *o = input->sections; o != nullptr; o = o->next) {
    section_job s{};
    if (o->index < 0 || static_cast<unsigned int>(o->index) >= input->section_count || !describe_section(input, o, &s))
      continue;
    f(o, std::move(s));
  }
}

}  // namespace

// Makes the records of JOB's sections, by the descriptions the start made
// its counts by.
void elf_link_prepare_pool::describe_sections(input_job &job) {
  jorb *input = job.input;
  job.by_index.assign(input->section_count, npos);
  each_described_section(input, [&](asection *o, section_job &&s) {
    job.by_index[static_cast<std::size_t>(o->index)] = job.sections.size();
    job.sections.push_back(std::move(s));
  });
}

// Relocates JOB's sections (on a worker, or on the pass for a job with a
// section to work in pieces); RELOCS is the thread's to reuse.
void elf_link_prepare_pool::prepare(input_job &job, std::vector<Elf_Internal_Rela> &relocs) {
  jorb *input = job.input;
  describe_sections(job);
  const elf_backend_data *bed = get_elf_backend_data(output);
  const elf_size_info *isz = get_elf_backend_data(input)->s;
  std::vector<Elf_Internal_Sym> syms(job.locsymcount);
  job.syms.copy(input, job.locsymcount, syms.data());
  std::vector<asection *> sections(std::max<std::size_t>(job.locsymcount, 1));
  elf_link_local_sections(output, input, syms.data(), job.locsymcount, sections.data());
  // One block for the sections that are neither lent nor worked in pieces.
  std::size_t block = 0;
  for (section_job &s : job.sections)
    if (!splittable(s, isz, bed, workers) && section_bytes(s.section) < elf_link_lend_size)
      block += section_bytes(s.section);
  if (block != 0) job.block.reset(new jorb_byte[block]);
  std::size_t placed = 0;
  for (section_job &s : job.sections) {
    asection *o = s.section;
    const std::size_t nrel = static_cast<std::size_t>(o->reloc_count) * isz->int_rels_per_ext_rel;
    if (splittable(s, isz, bed, workers)) {
      s.ready = split(input, s, relocs, nrel, syms.data(), sections.data());
      if (!s.ready) {
        std::lock_guard<std::mutex> hold(lock);
        give_back(s.own);
      }
      continue;
    }
    const std::size_t size = section_bytes(o);
    if (size < elf_link_lend_size) {
      s.bytes = job.block.get() + placed;
      placed += size;
    }
    relocs.resize(nrel);
    if (s.cached != nullptr) {
      std::copy(s.cached, s.cached + nrel, relocs.begin());
    } else {
      if (!elf_link_swap_relocs_in(input, s.rel.hdr, s.rel.bytes, relocs.data(), nrel)) continue;
      if (s.rel2.hdr != nullptr) {
        const std::size_t first = static_cast<std::size_t>(s.rel.hdr->sh_size / s.rel.hdr->sh_entsize) *
                                  isz->int_rels_per_ext_rel;
        if (first > nrel || !elf_link_swap_relocs_in(input, s.rel2.hdr, s.rel2.bytes, relocs.data() + first,
                                                     nrel - first))
          continue;
      }
    }
    elf_link_report_wanted = false;
    if (!elf_section_ignore_discarded_relocs(o) &&
        !elf_link_check_discarded_references(&workers_run.info, input, o, relocs.data(), relocs.data() + nrel,
                                             sections.data()))
      continue;
    if (elf_link_report_wanted) continue;
    if (s.bytes == nullptr) {
      s.own = buffer(size);
      s.bytes = s.own.bytes.get();
    }
    const std::size_t raw = static_cast<std::size_t>(o->_raw_size);
    std::memcpy(s.bytes, s.contents, raw);
    std::memset(s.bytes + raw, 0, size - raw);
    const bool ok = (*bed->elf_backend_relocate_section)(output, &workers_run.info, input, o, s.bytes, relocs.data(),
                                                         syms.data(), sections.data());
    s.ready = ok && !elf_link_report_wanted;
    if (!s.ready && s.own.bytes != nullptr) {
      std::lock_guard<std::mutex> hold(lock);
      give_back(s.own);
    }
  }
}

// Section S of INPUT, big, worked in pieces that other threads take while
// this one does its share: its relocations are read and checked and its
// bytes copied in parts, then it is relocated in runs.  Returns only when
// every piece is done (they use this thread's relocations and symbols).
bool elf_link_prepare_pool::split(jorb *input, section_job &s, std::vector<Elf_Internal_Rela> &relocs,
                                  std::size_t nrel, Elf_Internal_Sym *syms, asection **sections) {
  asection *o = s.section;
  const elf_backend_data *bed = get_elf_backend_data(output);
  const jorb_size_type size = o->_raw_size;
  const std::size_t parts = workers + 1;
  relocs.resize(nrel);
  s.own = buffer(static_cast<std::size_t>(size));
  s.bytes = s.own.bytes.get();
  std::vector<piece_task> tasks;
  for (std::size_t k = 0; k < parts; k++) {
    piece_task t{piece_task::read, input, &s, relocs.data(), nrel * k / parts, 0, 0, 0, syms, sections};
    t.count = nrel * (k + 1) / parts - t.first;
    t.from = static_cast<std::size_t>(size * k / parts);
    t.to = static_cast<std::size_t>(size * (k + 1) / parts);
    tasks.push_back(t);
  }
  if (!share(s, tasks)) return false;
  tasks.clear();
  const jorb_size_type want = std::max<jorb_size_type>(elf_link_window_bytes / 2, size / (2 * parts));
  for (std::size_t i = 0; i < nrel;) {
    std::size_t j = (*bed->elf_backend_relocate_window)(input, o, relocs.data(), nrel, i, want);
    if (j <= i || j > nrel) j = nrel;
    tasks.push_back(piece_task{piece_task::relocate, input, &s, relocs.data(), i, j - i, 0, 0, syms, sections});
    i = j;
  }
  if (!tasks.empty() && !share(s, tasks)) return false;
  std::lock_guard<std::mutex> hold(lock);
  ++elf_link_sections_split;
  return true;
}

// Works TASKS, pieces of section S: all but the first are offered to the
// other threads; this one does the first and then whatever nobody took.
bool elf_link_prepare_pool::share(section_job &s, const std::vector<piece_task> &tasks) {
  {
    std::lock_guard<std::mutex> hold(lock);
    s.pieces_left = tasks.size();
    s.piece_failed = false;
    // The pieces of inputs the pass comes to first are taken first.
    const std::size_t rank = by_input.at(tasks.front().input);
    auto at = std::find_if(pieces.begin(), pieces.end(), [&](const piece_task &t) { return t.rank > rank; });
    std::vector<piece_task> ranked(tasks.begin() + 1, tasks.end());
    for (piece_task &t : ranked) t.rank = rank;
    pieces.insert(at, ranked.begin(), ranked.end());
    work.notify_all();
    finished.notify_all();
  }
  work_piece(tasks.front());
  std::unique_lock<std::mutex> hold(lock);
  for (;;) {
    auto mine = std::find_if(pieces.begin(), pieces.end(), [&](const piece_task &t) { return t.section == &s; });
    if (mine != pieces.end()) {
      const piece_task t = *mine;
      pieces.erase(mine);
      hold.unlock();
      work_piece(t);
      hold.lock();
      continue;
    }
    if (s.pieces_left == 0) break;
    pieces_done.wait(hold);
  }
  return !s.piece_failed;
}

// One piece, quietly: anything it would report, or a failure, makes the
// pass work the whole section again itself.
void elf_link_prepare_pool::work_piece(const piece_task &t) {
  section_job &s = *t.section;
  asection *o = s.section;
  bool failed = false;
  const bool wanted_before = elf_link_report_wanted;
  elf_link_report_wanted = false;
  try {
    if (t.kind == piece_task::read) {
      Elf_Internal_Shdr part = *s.rel.hdr;
      part.sh_size = t.count * part.sh_entsize;
      failed = !elf_link_swap_relocs_in(t.input, &part, s.rel.bytes + t.first * part.sh_entsize,
                                        t.relocs + t.first, t.count) ||
               (!elf_section_ignore_discarded_relocs(o) &&
                !elf_link_check_discarded_references(&workers_run.info, t.input, o, t.relocs + t.first,
                                                     t.relocs + t.first + t.count, t.sections));
      std::memcpy(s.bytes + t.from, s.contents + t.from, t.to - t.from);
    } else {
      const elf_backend_data *bed = get_elf_backend_data(output);
      failed = !(*bed->elf_backend_relocate_run)(output, &workers_run.info, t.input, o, s.bytes, t.relocs + t.first,
                                                 t.count, t.syms, t.sections);
    }
  } catch (...) {
    failed = true;
  }
  failed = failed || elf_link_report_wanted;
  elf_link_report_wanted = wanted_before;
  {
    std::lock_guard<std::mutex> hold(lock);
    if (failed) s.piece_failed = true;
    --s.pieces_left;
    // Under the lock: once the last piece is done its section may go.
    pieces_done.notify_all();
  }
}

// Out of memory, or a fault the library would end the program for: the
// pass relocates JOB's sections itself.
void elf_link_prepare_pool::prepare_or_drop(input_job &job, std::vector<Elf_Internal_Rela> &relocs) {
  try {
    prepare(job, relocs);
  } catch (...) {
    for (section_job &s : job.sections) {
      s.ready = false;
      s.own = byte_buffer();
    }
  }
}

// JOB is ready for the pass; woken only when it waits.
void elf_link_prepare_pool::job_done(input_job &job) {
  job.state.store(done, std::memory_order_seq_cst);
  if (pass_waits.load(std::memory_order_seq_cst)) {
    std::lock_guard<std::mutex> hold(lock);
    finished.notify_all();
  }
}

// The jobs of batch B that the pass has not taken for itself.
void elf_link_prepare_pool::work_batch(const batch &b, std::vector<Elf_Internal_Rela> &relocs) {
  for (std::size_t k = b.first; k < b.end; k++) {
    input_job &job = jobs[k];
    job_state expected = waiting;
    if (!job.state.compare_exchange_strong(expected, taken, std::memory_order_acq_rel)) continue;
    prepare_or_drop(job, relocs);
    job_done(job);
  }
}

void elf_link_prepare_pool::run() {
  const quiet_work quiet;
  // Kept from job to job: fresh memory costs a page fault a page.
  std::vector<Elf_Internal_Rela> relocs;
  for (;;) {
    const batch *b;
    {
      std::unique_lock<std::mutex> hold(lock);
      if (!work_ready()) {
        ++sleepers;
        work.wait(hold, [&] { return work_ready(); });
        --sleepers;
      }
      if (stopping) return;
      // Pieces first: they belong to the sections the pass waits for soonest.
      if (!pieces.empty()) {
        const piece_task t = pieces.front();
        pieces.pop_front();
        hold.unlock();
        work_piece(t);
        continue;
      }
      b = &batches[next++];
      // What the pass has taken for itself is charged to nobody.
      for (std::size_t k = b->first; k < b->end; k++)
        if (jobs[k].state.load(std::memory_order_acquire) == waiting) {
          jobs[k].charged = jobs[k].bytes;
          in_flight += jobs[k].bytes;
        }
    }
    work_batch(*b, relocs);
  }
}

namespace {

// Workers besides the pass: the tests' setting, or the cores' (at most
// seven) when the link has enough bytes to relocate to keep them busy.
unsigned int worker_count(std::size_t bytes) {
  if (elf_link_worker_threads != 0) return elf_link_worker_threads - 1;
  const std::size_t cores = platform::usable_cores();
  return static_cast<unsigned int>(std::min<std::size_t>({cores - 1, 7, bytes / elf_link_bytes_per_worker}));
}

// Whether the pass would relocate section O of INPUT in the usual way from
// the file, and where its bytes and relocations lie.
bool describe_section(jorb *input, asection *o, section_job *out) {
  if (!o->linker_mark || (o->flags & SEC_HAS_CONTENTS) == 0 || o->_raw_size == 0) return false;
  if ((o->flags & (SEC_LINKER_CREATED | SEC_EXCLUDE | SEC_RELOC)) != SEC_RELOC || o->reloc_count == 0) return false;
  if (o->sec_info_type != ELF_INFO_TYPE_NONE || o->output_section == nullptr ||
      jorb_is_abs_section(o->output_section))
    return false;
  jorb_elf_section_data *d = elf_section_data(o);
  if (d->this_hdr.contents != nullptr) return false;
  const jorb_byte *contents = _jorb_section_contents_peek(input, o);
  if (contents == nullptr) return false;
  *out = section_job{};
  out->section = o;
  out->contents = contents;
  if (d->relocs != nullptr) {
    out->cached = d->relocs;
    return true;
  }
  auto place = [&](const Elf_Internal_Shdr *hdr, reloc_source *src) {
    src->hdr = hdr;
    if (hdr == nullptr || hdr->sh_size == 0) return true;
    src->bytes = _jorb_peek_region(input, hdr->sh_offset, hdr->sh_size);
    return src->bytes != nullptr;
  };
  return place(&elf_rel_header(d), &out->rel) && (d->rel_hdr2 == nullptr || place(d->rel_hdr2, &out->rel2));
}

}  // namespace

bool elf_link_relocation_alone(elf_final_link_info *finfo) {
  jorb *output = finfo->output_jorb;
  jorb_link_info *info = finfo->info;
  const elf_backend_data *bed = get_elf_backend_data(output);
  return bed->elf_backend_relocate_section_alone != nullptr && bed->elf_backend_relocate_section != nullptr &&
         !info->relocateable && !info->emitrelocations && bed->elf_backend_emit_relocs == nullptr &&
         (*bed->elf_backend_relocate_section_alone)(output, info);
}

bool elf_link_prepare_may_start(elf_final_link_info *finfo, std::size_t bytes) {
  return worker_count(bytes) != 0 && elf_link_relocation_alone(finfo);
}

elf_link_prepare_pool *elf_link_prepare_start(elf_final_link_info *finfo, const std::vector<jorb *> &order) {
  jorb *output = finfo->output_jorb;
  const elf_backend_data *bed = get_elf_backend_data(output);
  if (!elf_link_prepare_may_start(finfo, static_cast<std::size_t>(-1))) return nullptr;

  auto pool = std::make_unique<elf_link_prepare_pool>();
  pool->output = output;
  std::size_t total = 0;
  for (jorb *input : order) {
    if ((input->flags & DYNAMIC) != 0 || jorb_mapping_of(input) == nullptr) continue;
    // The pass refuses an input of the other byte order; none is relocated
    // ahead of it.
    if (input->xvec->byteorder != output->xvec->byteorder) continue;
    if (elf_symtab_shndx_header(input).sh_size != 0) continue;
    input_job &job = pool->jobs.emplace_back();
    job.input = input;
    job.locsymcount = elf_local_symbol_count(input).locsymcount;
    const elf_size_info *isz = get_elf_backend_data(input)->s;
    job.syms = elf_link_local_syms_source(input, job.locsymcount);
    std::size_t described = 0;
    if (job.syms.usable)
      each_described_section(input, [&](asection *o, section_job &&s) {
        described++;
        job.bytes += section_bytes(o);
        job.may_split = job.may_split || splittable(s, isz, bed, 2);
      });
    if (described == 0) {
      pool->jobs.pop_back();
      continue;
    }
    total += job.bytes;
  }
  const unsigned int workers = worker_count(total);
  if (pool->jobs.empty() || workers == 0) return nullptr;
  pool->by_input.reserve(pool->jobs.size());
  for (std::size_t k = 0; k < pool->jobs.size(); k++) pool->by_input.emplace(pool->jobs[k].input, k);
  const unsigned int n = std::min<std::size_t>(workers, pool->jobs.size());
  pool->workers = n;
  // Runs of inputs of a batch's bytes at least, so that taking one costs
  // little beside the work; an input with a section to work in pieces
  // stands alone, for the pass may take it for itself.
  for (std::size_t k = 0; k < pool->jobs.size(); k++) {
    input_job &job = pool->jobs[k];
    job.splits = job.may_split && n > 1;
    if (pool->batches.empty() || job.splits || pool->jobs[pool->batches.back().first].splits ||
        pool->batches.back().bytes >= elf_link_batch_size)
      pool->batches.push_back(batch{k, k});
    batch &b = pool->batches.back();
    job.batch = pool->batches.size() - 1;
    b.end = k + 1;
    b.bytes += job.bytes;
  }

  pool->workers_run.start(finfo->info, n, [](void *p) { static_cast<elf_link_prepare_pool *>(p)->run(); }, pool.get());
  return pool.release();
}

void elf_link_prepare_wait(elf_link_prepare_pool *pool, jorb *input) {
  if (pool == nullptr) return;
  input_job *job = pool->job_of(input);
  if (job == nullptr) return;
  if (job->state.load(std::memory_order_acquire) == done) return;
  // An input of a run no worker has taken yet is the pass's own, but for
  // the first run, which the workers start with: one with a big section it
  // relocates as a worker would, sharing the pieces, any other as it would
  // on one thread.
  bool own;
  {
    std::lock_guard<std::mutex> hold(pool->lock);
    own = job->batch != 0 && job->batch >= pool->next;
  }
  if (own) {
    if (job->splits) {
      job_state expected = waiting;
      if (job->state.compare_exchange_strong(expected, taken, std::memory_order_acq_rel)) {
        const quiet_work quiet;
        std::vector<Elf_Internal_Rela> relocs;
        pool->prepare_or_drop(*job, relocs);
        job->state.store(done, std::memory_order_release);
        return;
      }
    } else {
      job_state expected = waiting;
      if (job->state.compare_exchange_strong(expected, done, std::memory_order_acq_rel)) return;
    }
  }
  // Meanwhile the pass takes its share of the big sections' pieces, as
  // quietly as a worker.
  std::unique_lock<std::mutex> hold(pool->lock);
  pool->pass_waits.store(true, std::memory_order_seq_cst);
  while (job->state.load(std::memory_order_seq_cst) != done) {
    if (pool->pieces.empty()) {
      pool->finished.wait(hold);
      continue;
    }
    const piece_task t = pool->pieces.front();
    pool->pieces.pop_front();
    hold.unlock();
    {
      const quiet_work quiet;
      pool->work_piece(t);
    }
    hold.lock();
  }
  pool->pass_waits.store(false, std::memory_order_relaxed);
}

namespace {

// The workers' relocated copy of section O of INPUT, with its job; NULL
// when there is none.
section_job *ready_section(elf_link_prepare_pool *pool, jorb *input, asection *o, input_job **job_of = nullptr) {
  if (pool == nullptr) return nullptr;
  input_job *job = pool->job_of(input);
  if (job == nullptr || job->state.load(std::memory_order_acquire) != done || o->index < 0 ||
      static_cast<std::size_t>(o->index) >= job->by_index.size())
    return nullptr;
  const std::size_t k = job->by_index[static_cast<std::size_t>(o->index)];
  if (k == npos || !job->sections[k].ready) return nullptr;
  if (job_of != nullptr) *job_of = job;
  return &job->sections[k];
}

}  // namespace

jorb_byte *elf_link_prepared_contents(elf_link_prepare_pool *pool, jorb *input, asection *o) {
  section_job *s = ready_section(pool, input, o);
  if (s == nullptr) return nullptr;
  ++elf_link_prepared_used;
  return s->bytes;
}

namespace {

struct buffer_loan {
  elf_link_prepare_pool *pool;
  byte_buffer buffer;
  std::size_t charge;
};

// On the writer's thread: the buffer goes back to the spares and its bytes
// out of those in flight.
void loan_returned(void *arg) {
  auto *loan = static_cast<buffer_loan *>(arg);
  elf_link_prepare_pool *pool = loan->pool;
  std::lock_guard<std::mutex> hold(pool->lock);
  pool->give_back(loan->buffer);
  pool->in_flight -= loan->charge;
  --pool->loans;
  delete loan;
  // Under the lock: once the last loan is back the pass may end the pool.
  if (pool->sleepers != 0 && pool->work_ready()) pool->work.notify_one();
  pool->loans_back.notify_all();
}

}  // namespace

bool elf_link_prepared_lend(elf_link_prepare_pool *pool, jorb *input, asection *o, jorb_size_type size) {
  jorb *output = pool != nullptr ? pool->output : nullptr;
  if (output == nullptr || output->write_behind == nullptr || !output->output_has_begun) return false;
  asection *osec = o->output_section;
  if (osec == nullptr || (osec->flags & SEC_HAS_CONTENTS) == 0 || o->output_offset > jorb_section_size(osec) ||
      size > jorb_section_size(osec) - o->output_offset)
    return false;
  input_job *job = nullptr;
  section_job *s = ready_section(pool, input, o, &job);
  // A small section is copied with the writes around it.
  if (s == nullptr || s->own.bytes == nullptr || size < elf_link_lend_size) return false;
  const Elf_Internal_Shdr *hdr = &elf_section_data(osec)->this_hdr;
  auto pos = jorb_checked_add<file_ptr>(hdr->sh_offset, static_cast<file_ptr>(o->output_offset));
  if (hdr->sh_offset < 0 || !pos || jorb_seek(output, *pos, SEEK_SET) != 0) return false;
  auto *loan = new buffer_loan{pool, byte_buffer(), section_bytes(o)};
  {
    std::lock_guard<std::mutex> hold(pool->lock);
    loan->buffer = std::move(s->own);
    s->ready = false;
    // The job's charge for these bytes passes to the loan.
    loan->charge = std::min(loan->charge, job->charged);
    job->charged -= loan->charge;
    ++pool->loans;
  }
  if (_jorb_write_behind_lend(output, loan->buffer.bytes.get(), size, loan_returned, loan)) return true;
  // Nothing was queued: the section stays as it was, for the caller to write.
  std::lock_guard<std::mutex> hold(pool->lock);
  s->own = std::move(loan->buffer);
  s->ready = true;
  job->charged += loan->charge;
  --pool->loans;
  delete loan;
  return false;
}

void elf_link_prepare_release(elf_link_prepare_pool *pool, jorb *input) {
  if (pool == nullptr) return;
  input_job *job = pool->job_of(input);
  if (job == nullptr || job->state.load(std::memory_order_acquire) != done) return;  // never waited for
  std::unique_ptr<jorb_byte[]> block = std::move(job->block);
  std::lock_guard<std::mutex> hold(pool->lock);
  for (section_job &s : job->sections) {
    s.ready = false;
    s.bytes = nullptr;
    pool->give_back(s.own);
  }
  pool->in_flight -= job->charged;
  // Only a worker that can take something is woken: once every run is
  // taken, each input released would wake one to find nothing.
  if (job->charged != 0 && pool->sleepers != 0 && pool->work_ready()) pool->work.notify_one();
  job->charged = 0;
  std::vector<section_job>().swap(job->sections);
  std::vector<std::size_t>().swap(job->by_index);
}

void elf_link_prepare_stop(elf_link_prepare_pool *pool) {
  if (pool == nullptr) return;
  {
    // The output's writer still holds lent buffers.
    std::unique_lock<std::mutex> hold(pool->lock);
    pool->loans_back.wait(hold, [&] { return pool->loans == 0; });
    pool->stopping = true;
    pool->work.notify_all();
  }
  pool->workers_run.join();
  delete pool;
}
