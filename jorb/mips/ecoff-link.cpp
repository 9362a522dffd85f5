// Combining the ".mdebug" data of a link's inputs into the output's, adding
// external symbols, and writing the finished tables.  An accumulation keeps
// only what must be rewritten (file descriptors, local symbols, relative file
// indices) in memory; the other tables are remembered as pieces of the input
// files and copied when the output is written.
#include "jorb/jorb.h"
#include "jorb/libjorb.h"
#include "jorb/link.h"
#include "jorb/mips/ecoff.h"
#include "libtesk/objalloc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// One stretch of an output table, in output order. A file piece stores only where its bytes lie in
// an input, which is read when the table is written or collected, so that input must stay readable
// until then. A memory piece points at bytes that are already in their output form.
struct ecoff_piece {
  ecoff_piece *next;
  jorb_size_type size;
  bool from_file;
  jorb *input;
  file_ptr offset;
  // Used only when from_file is false. The bytes are borrowed, not copied, so they must outlive
  // the list; the callers here take them from the accumulation's arena.
  const void *memory;
};

// The tail makes an append constant-time and lets add_file_piece look at the last piece for a
// possible merge.
struct piece_list {
  ecoff_piece *head;
  ecoff_piece *tail;
};

// Entry type shared by both hash tables. In file_merge_table the value is the output number of a
// file descriptor; in string_table it is the string's offset in the output's local strings.
struct ecoff_string_entry {
  jorb_hash_entry root;
  long value;  // -1 until the string has its place
  // Links the strings of string_table in the order they received offsets, which is also the order
  // they are written in. Entries of file_merge_table leave it null.
  ecoff_string_entry *next;
};

// Allocates the full derived entry when the table passes none, lets the base initializer fill the
// root, then marks the entry as not yet placed. Callers rely on the -1 to tell a first sighting
// from a repeat.
jorb_hash_entry *string_entry_newfunc(jorb_hash_entry *entry, jorb_hash_table *table, const char *string) {
  if (entry == nullptr) entry = static_cast<jorb_hash_entry *>(jorb_hash_allocate(table, sizeof(ecoff_string_entry)));
  if (entry == nullptr) return nullptr;
  entry = jorb_hash_newfunc(entry, table, string);
  if (entry != nullptr) {
    auto *e = reinterpret_cast<ecoff_string_entry *>(entry);
    e->value = -1;
    e->next = nullptr;
  }
  return entry;
}

ecoff_string_entry *string_lookup(jorb_hash_table *table, const char *string) {
  return reinterpret_cast<ecoff_string_entry *>(jorb_hash_lookup(table, string, true, true));
}

// Smallest step by which the external symbol buffers grow, so that adding symbols one at a time
// does not reallocate for each of them.
constexpr jorb_size_type grow_quantum = 4064;
constexpr unsigned int file_merge_buckets = 1021;

// Rounds up by division, so the alignment need not be a power of two: 13 with alignment 8 gives 20
// / 8 * 8 = 16. An alignment of 0 or 1 returns the value as it is, which also keeps the division
// away from zero when a caller's own quotient comes out as 0.
jorb_size_type align_up(jorb_size_type v, jorb_size_type a) { return a <= 1 ? v : (v + a - 1) / a * a; }

}  // namespace

// State kept from jorb_ecoff_debug_init to jorb_ecoff_debug_free. Each accumulate call appends to
// the piece lists and raises the matching counts in the output's symbolic header; the two must
// stay in step, because the header is laid out from the counts and the tables are written from the
// lists.
struct ecoff_accumulation {
  jorb_hash_table file_merge_table;
  // Initialized only for a final link, so every use and the freeing of it depend on relocatable
  // being false.
  jorb_hash_table string_table;
  bool relocatable;
  // In a relocatable link the local strings are gathered as pieces in the strings list. In a final
  // link that list stays empty and the hashed chain below takes its place.
  piece_list line, procedures, symbols, options, aux, strings, files, relative_files;
  ecoff_string_entry *hashed_head, *hashed_tail;
  // Size of the largest file piece after merging, which is the size of the one copy buffer needed
  // when writing. Memory pieces do not count, as they are written straight from where they lie.
  jorb_size_type largest_file_piece;
  // Owns the piece nodes, the rewritten records and the copied strings. They are released
  // together, so no error path has to free them one by one.
  objalloc *arena;
};

namespace {

void *arena_alloc(ecoff_accumulation *a, jorb_size_type size) {
  void *p = objalloc_alloc(a->arena, size);
  if (p == nullptr) jorb_set_error(jorb_error_no_memory);
  return p;
}

// Appends a stretch of an input file, or extends the last piece when the new stretch starts
// exactly where that one ends. With a tail at offset 100 of size 40, a request for offset 140 and
// size 8 in the same input makes one piece of 48 bytes, which later costs a single read.
bool add_file_piece(ecoff_accumulation *a, piece_list *list, jorb *input, file_ptr offset, jorb_size_type size) {
  ecoff_piece *t = list->tail;
  if (t != nullptr && t->from_file && t->input == input && t->offset + static_cast<file_ptr>(t->size) == offset) {
    t->size += size;
  } else {
    auto *p = static_cast<ecoff_piece *>(arena_alloc(a, sizeof(ecoff_piece)));
    if (p == nullptr) return false;
    *p = ecoff_piece{nullptr, size, true, input, offset, nullptr};
    if (t == nullptr)
      list->head = p;
    else
      t->next = p;
    list->tail = t = p;
  }
  // Checked after the merge as well, since an extended piece can become the largest and must still
  // fit the copy buffer in one read.
  if (t->size > a->largest_file_piece) a->largest_file_piece = t->size;
  return true;
}

// Takes the pointer without copying. Callers may therefore queue a block first and fill it
// afterwards, as long as it is complete before the list is written or collected.
bool add_memory_piece(ecoff_accumulation *a, piece_list *list, const void *memory, jorb_size_type size) {
  auto *p = static_cast<ecoff_piece *>(arena_alloc(a, sizeof(ecoff_piece)));
  if (p == nullptr) return false;
  *p = ecoff_piece{nullptr, size, false, nullptr, 0, memory};
  if (list->tail == nullptr)
    list->head = p;
  else
    list->tail->next = p;
  list->tail = p;
  return true;
}

// Grows a malloc'd buffer to hold at least NEED bytes.
bool grow_buffer(char **buf, char **end, jorb_size_type need) {
  const jorb_size_type have = static_cast<jorb_size_type>(*end - *buf);
  // Grows by the shortfall or by grow_quantum, whichever is larger. An empty buffer needing 15
  // bytes gets 4064; one of 4064 needing 10000 is short by 5936 and becomes exactly 10000.
  jorb_size_type want = have > need ? have + grow_quantum : have + (need - have > grow_quantum ? need - have : grow_quantum);
  auto *n = static_cast<char *>(jorb_realloc(*buf, want));
  // The caller's pointers are changed only after success, so on failure they still describe the
  // old buffer.
  if (n == nullptr) return false;
  *buf = n;
  *end = n + want;
  return true;
}

// A string's offset in the output's local strings, or -1.
long add_string(ecoff_accumulation *a, jorb_link_info *info, ecoff_debug_info *out, FDR *fdr, const char *string) {
  HDRR &h = out->symbolic_header;
  const jorb_size_type len = std::strlen(string);
  // A relocatable link appends each string as it comes, repeats included, and charges its bytes to
  // the file descriptor. A final link stores each distinct string once and leaves the descriptor
  // alone.
  if (info->relocateable) {
    // The string may live in a buffer that is reused; keep a copy.
    auto *copy = static_cast<char *>(arena_alloc(a, len + 1));
    if (copy == nullptr) return -1;
    std::memcpy(copy, string, len + 1);
    if (!add_memory_piece(a, &a->strings, copy, len + 1)) return -1;
    const long at = h.issMax;
    h.issMax += static_cast<std::int32_t>(len + 1);
    fdr->cbSs += len + 1;
    return at;
  }
  ecoff_string_entry *e = string_lookup(&a->string_table, string);
  if (e == nullptr) return -1;
  // First sighting: the string gets the next free offset and joins the end of the chain. With
  // issMax at 1, "main" is placed at 1 and issMax becomes 6; a later "main" just returns 1.
  // Offsets are right only because the writer emits the chain in this same order.
  if (e->value == -1) {
    e->value = h.issMax;
    h.issMax += static_cast<std::int32_t>(len + 1);
    if (a->hashed_tail == nullptr)
      a->hashed_head = e;
    else
      a->hashed_tail->next = e;
    a->hashed_tail = e;
  }
  return e->value;
}

// The tables' sizes once each is padded to the swap table's alignment.
void align_tables(HDRR *h, const ecoff_debug_swap *swap) {
  const jorb_size_type A = swap->debug_align;
  h->cbLine = align_up(h->cbLine, A);
  h->issMax = static_cast<std::int32_t>(align_up(static_cast<jorb_size_type>(h->issMax), A));
  h->issExtMax = static_cast<std::int32_t>(align_up(static_cast<jorb_size_type>(h->issExtMax), A));
  h->iauxMax = static_cast<std::int32_t>(align_up(static_cast<jorb_size_type>(h->iauxMax), A / 4));
  h->crfd = static_cast<std::int32_t>(align_up(static_cast<jorb_size_type>(h->crfd), A / swap->external_rfd_size));
}

// Writes the aligned header at WHERE and leaves it, with its offsets, in *OUT.
bool write_symbolic_header(jorb *ajorb, const ecoff_debug_info *debug, const ecoff_debug_swap *swap, file_ptr where,
                           HDRR *out) {
  HDRR h = debug->symbolic_header;
  align_tables(&h, swap);
  // The header is written at this position and the file is left just behind it, where the first
  // table begins. Callers then write the tables one after another without seeking.
  if (jorb_seek(ajorb, where, SEEK_SET) != 0) return false;
  h.magic = swap->sym_magic;
  jorb_vma pos = static_cast<jorb_vma>(where) + swap->external_hdr_size;
  // Gives a table the next free position and moves on by its size; an empty table gets offset 0
  // and takes no room. If the header starts at 1000 and is 96 bytes long, 8 bytes of line data go
  // to 1096 and the next table that is not empty to 1104.
  auto place = [&](jorb_vma *offset, jorb_vma size) {
    if (size == 0) {
      *offset = 0;
    } else {
      *offset = pos;
      pos += size;
    }
  };
  auto n = [](std::int32_t count) { return static_cast<jorb_vma>(count < 0 ? 0 : count); };
  // The order of these calls is the order of the tables in the file. Both writers must emit their
  // tables in the same order, and jorb_ecoff_debug_byte_size must add up the same sizes.
  place(&h.cbLineOffset, h.cbLine);
  place(&h.cbDnOffset, n(h.idnMax) * swap->external_dnr_size);
  place(&h.cbPdOffset, n(h.ipdMax) * swap->external_pdr_size);
  place(&h.cbSymOffset, n(h.isymMax) * swap->external_sym_size);
  place(&h.cbOptOffset, n(h.ioptMax) * swap->external_opt_size);
  place(&h.cbAuxOffset, n(h.iauxMax) * 4);
  place(&h.cbSsOffset, n(h.issMax));
  place(&h.cbSsExtOffset, n(h.issExtMax));
  place(&h.cbFdOffset, n(h.ifdMax) * swap->external_fdr_size);
  place(&h.cbRfdOffset, n(h.crfd) * swap->external_rfd_size);
  place(&h.cbExtOffset, n(h.iextMax) * swap->external_ext_size);
  std::string buf(swap->external_hdr_size, '\0');
  (*swap->swap_hdr_out)(ajorb, &h, buf.data());
  if (jorb_bwrite(buf.data(), buf.size(), ajorb) != buf.size()) return false;
  *out = h;
  return true;
}

// Writes in blocks of at most 64 bytes, so 150 zeros go out as 64, 64 and 22. A count of zero
// writes nothing and succeeds.
bool write_zeros(jorb *ajorb, jorb_size_type count) {
  static const char zeros[64] = {};
  while (count > 0) {
    const jorb_size_type n = count < sizeof zeros ? count : sizeof zeros;
    if (jorb_bwrite(zeros, n, ajorb) != n) return false;
    count -= n;
  }
  return true;
}

// Writes SIZE bytes of a table held in memory, then zeros up to PADDED.
bool write_table(jorb *ajorb, const void *data, jorb_size_type size, jorb_size_type padded) {
  // A table that has a size but no data is an error rather than a run of zeros. The error code is
  // set here for that case alone; a failed write reports through the library.
  if (size > 0 && (data == nullptr || jorb_bwrite(data, size, ajorb) != size)) {
    if (data == nullptr) jorb_set_error(jorb_error_invalid_operation);
    return false;
  }
  return padded <= size || write_zeros(ajorb, padded - size);
}

// Writes a list of pieces, then zeros up to a multiple of the alignment.
bool write_pieces(jorb *output, const piece_list &list, jorb_byte *buffer, jorb_size_type align) {
  jorb_size_type total = 0;
  for (const ecoff_piece *p = list.head; p != nullptr; p = p->next) {
    const void *from = p->memory;
    if (p->from_file) {
      if (jorb_seek(p->input, p->offset, SEEK_SET) != 0 || jorb_bread(buffer, p->size, p->input) != p->size)
        return false;
      from = buffer;
    }
    if (p->size > 0 && jorb_bwrite(from, p->size, output) != p->size) return false;
    total += p->size;
  }
  return write_zeros(output, align_up(total, align) - total);
}

// Gathers a list into one block of memory in output order, with no padding. The destination must
// have room for the sum of the piece sizes.
bool collect_pieces(const piece_list &list, jorb_byte *buff) {
  for (const ecoff_piece *p = list.head; p != nullptr; p = p->next) {
    if (p->from_file) {
      if (jorb_seek(p->input, p->offset, SEEK_SET) != 0 || jorb_bread(buff, p->size, p->input) != p->size)
        return false;
    } else {
      std::memcpy(buff, p->memory, p->size);
    }
    buff += p->size;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Checks of an input's file descriptors against its tables, so nothing is
// read outside them.

bool range_ok(std::int64_t base, std::int64_t count, std::int64_t max) {
  // Compares count with the room left after base instead of adding the two, so large values cannot
  // overflow. Base 8 with count 3 and max 10 fails, because only 2 entries remain. A negative max
  // fails for every base.
  return base >= 0 && count >= 0 && base <= max && count <= max - base;
}

// The accumulate loop indexes the input's symbol, procedure and option tables by these ranges
// without further tests, so each descriptor has to pass here first. An rss of -1 means the
// descriptor has no file name and is accepted.
bool fdr_ok(const ecoff_debug_info *d, const FDR &f) {
  const HDRR &h = d->symbolic_header;
  if (f.rss != -1 && ecoff_local_string(d, f, f.rss) == nullptr) return false;
  if (!range_ok(f.isymBase, f.csym, h.isymMax) || !range_ok(f.iauxBase, f.caux, h.iauxMax) ||
      !range_ok(f.ipdFirst, f.cpd, h.ipdMax) || !range_ok(f.ioptBase, f.copt, h.ioptMax))
    return false;
  // The offset is tested first; otherwise the unsigned subtraction could wrap and let a bad size
  // through.
  if (f.cbLineOffset > h.cbLine || f.cbLine > h.cbLine - f.cbLineOffset) return false;
  // issBase is known to lie within 0 and issMax before the difference is cast to unsigned, so the
  // cast cannot turn a negative into a huge limit.
  if (f.issBase < 0 || f.issBase > h.issMax || f.cbSs > static_cast<jorb_vma>(h.issMax - f.issBase)) return false;
  return true;
}

void report_malformed(jorb *input, long fdr_index) {
  (*_jorb_error_handler)(JORB_TEXT("%s: malformed .mdebug data (file descriptor %ld)"), jorb_archive_filename(input),
                         fdr_index);
  jorb_set_error(jorb_error_bad_value);
}

// Adds the amount of each range that contains the address. Ranges are half-open and tested against
// the original address, not the running value: a range from 0x100 to 0x200 with an adjust of 8
// moves 0x120 to 0x128 but leaves 0x200 alone. The separate address lets a value relative to
// something else be looked up by its absolute place.
jorb_vma adjusted(const ecoff_value_adjust *adjust, jorb_vma value, jorb_vma where) {
  for (const ecoff_value_adjust *a = adjust; a != nullptr; a = a->next)
    if (where >= a->start && where < a->end) value += a->adjust;
  return value;
}

}  // namespace

// ---------------------------------------------------------------------------
// Starting and ending.

ecoff_accumulation *jorb_ecoff_debug_init(jorb *, ecoff_debug_info *output_debug, const ecoff_debug_swap *,
                                          jorb_link_info *info) {
  // Zeroed memory gives empty piece lists, an empty string chain and a largest piece of 0, so only
  // the hash tables and the arena need explicit setup. Each failure below undoes just what was set
  // up before it.
  auto *a = static_cast<ecoff_accumulation *>(jorb_zmalloc(sizeof(ecoff_accumulation)));
  if (a == nullptr) return nullptr;
  a->relocatable = info->relocateable;
  if (!jorb_hash_table_init_n(&a->file_merge_table, string_entry_newfunc, file_merge_buckets)) {
    std::free(a);
    return nullptr;
  }
  if (!a->relocatable) {
    if (!jorb_hash_table_init(&a->string_table, string_entry_newfunc)) {
      jorb_hash_table_free(&a->file_merge_table);
      std::free(a);
      return nullptr;
    }
    // Offset 0 of the string table is the empty string.
    output_debug->symbolic_header.issMax = 1;
  }
  a->arena = objalloc_create();
  if (a->arena == nullptr) {
    jorb_set_error(jorb_error_no_memory);
    jorb_hash_table_free(&a->file_merge_table);
    if (!a->relocatable) jorb_hash_table_free(&a->string_table);
    std::free(a);
    return nullptr;
  }
  return a;
}

// Accepts a null accumulation or null output data. Besides the accumulation it releases the
// external symbol buffers that jorb_ecoff_debug_add_one_external grew, and clears their pointers
// so a repeated call does not free them again. No piece may be used afterwards.
void jorb_ecoff_debug_free(ecoff_accumulation *a, jorb *, ecoff_debug_info *output_debug, const ecoff_debug_swap *,
                           jorb_link_info *) {
  if (a != nullptr) {
    jorb_hash_table_free(&a->file_merge_table);
    if (!a->relocatable) jorb_hash_table_free(&a->string_table);
    objalloc_free(a->arena);
    std::free(a);
  }
  if (output_debug != nullptr) {
    std::free(output_debug->ssext);
    std::free(output_debug->external_ext);
    output_debug->ssext = output_debug->ssext_end = nullptr;
    output_debug->external_ext = nullptr;
    output_debug->external_ext_end = nullptr;
  }
}

// ---------------------------------------------------------------------------
// Accumulating one input.

jorb_boolean jorb_ecoff_debug_accumulate(ecoff_accumulation *a, jorb *output, ecoff_debug_info *output_debug,
                                         const ecoff_debug_swap *output_swap, jorb *input,
                                         ecoff_debug_info *input_debug, const ecoff_debug_swap *input_swap,
                                         jorb_link_info *info) {
  HDRR &out = output_debug->symbolic_header;
  const HDRR &in = input_debug->symbolic_header;
  const bool relocatable = info->relocateable;

  // What each storage class's values move by.
  jorb_vma section_adjust[32] = {};
  struct Named {
    const char *name;
    unsigned sc;
  } named[] = {{".text", scText},   {".data", scData},   {".bss", scBss},   {".sdata", scSData},
               {".sbss", scSBss},   {".rdata", scRData}, {".rodata", scRData}, {".init", scInit},
               {".fini", scFini},   {".rconst", scRConst}};
  for (const Named &n : named) {
    asection *s = jorb_get_section_by_name(input, n.name);
    if (s != nullptr && s->output_section != nullptr)
      section_adjust[n.sc] = s->output_section->vma + s->output_offset - s->vma;
  }

  const long nfd = in.ifdMax < 0 ? 0 : in.ifdMax;
  const long nrfd = in.crfd < 0 ? 0 : in.crfd;

  // The input's file descriptors, swapped in once and checked.
  FDR *fdrs = input_debug->fdr;
  // Descriptors the caller has already swapped in are used as they are, but they go through the
  // same check as freshly read ones.
  if (fdrs == nullptr && nfd > 0) {
    fdrs = static_cast<FDR *>(arena_alloc(a, static_cast<jorb_size_type>(nfd) * sizeof(FDR)));
    if (fdrs == nullptr) return false;
    const auto *ext = static_cast<const jorb_byte *>(input_debug->external_fdr);
    for (long i = 0; i < nfd; i++) (*input_swap->swap_fdr_in)(input, ext + i * input_swap->external_fdr_size, &fdrs[i]);
  }
  for (long i = 0; i < nfd; i++)
    if (!fdr_ok(input_debug, fdrs[i])) {
      report_malformed(input, i);
      return false;
    }

  // Maps each input descriptor number to its output number. It is allocated on the input, not in
  // the arena, so it is not released with the accumulation. The size is never zero, which keeps a
  // null result meaning failure.
  input_debug->ifdmap = static_cast<RFDT *>(jorb_alloc(input, static_cast<jorb_size_type>(nfd > 0 ? nfd : 1) * sizeof(RFDT)));
  // One block for two tables: first nfd entries that map each descriptor of this input, then its
  // own nrfd relative indices after mapping. It is queued now and filled in below.
  auto *rfd_out =
      static_cast<jorb_byte *>(arena_alloc(a, static_cast<jorb_size_type>(nrfd + nfd) * output_swap->external_rfd_size));
  if (input_debug->ifdmap == nullptr || rfd_out == nullptr) {
    jorb_set_error(jorb_error_no_memory);
    return false;
  }
  if (!add_memory_piece(a, &a->relative_files, rfd_out,
                        static_cast<jorb_size_type>(nrfd + nfd) * output_swap->external_rfd_size))
    return false;

  // Numbering: a header-file descriptor seen before (no lines, mergeable,
  // same name and counts) is not copied again.
  long copies = 0;
  for (long i = 0; i < nfd; i++) {
    const FDR &f = fdrs[i];
    ecoff_string_entry *key_entry = nullptr;
    // The check above has already proved that a name with rss other than -1 can be found, so it
    // can be used without a null test.
    if (f.cbLine == 0 && f.rss != -1 && f.fMerge) {
      const char *name = ecoff_local_string(input_debug, f, f.rss);
      char counts[40];
      std::snprintf(counts, sizeof counts, " %lx %lx", static_cast<unsigned long>(static_cast<std::uint32_t>(f.csym)),
                    static_cast<unsigned long>(static_cast<std::uint32_t>(f.caux)));
      // The counts are part of the key, so two headers of the same name but different contents
      // sizes stay apart. A file "a.h" with 16 symbols and 5 auxiliary entries gets the key "a.h
      // 10 5", in hexadecimal.
      std::string key = std::string(name) + counts;
      key_entry = string_lookup(&a->file_merge_table, key.c_str());
      if (key_entry == nullptr) return false;
      if (key_entry->value != -1) {
        input_debug->ifdmap[i] = static_cast<RFDT>(key_entry->value);
        (*output_swap->swap_rfd_out)(output, &input_debug->ifdmap[i], rfd_out + i * output_swap->external_rfd_size);
        continue;
      }
    }
    // out.ifdMax does not move during this pass, so the new number is that count plus the copies
    // already planned. The copying loop must take the descriptors in the same order for the
    // numbers to come true.
    const long mapped = out.ifdMax + copies;
    if (key_entry != nullptr) key_entry->value = mapped;
    input_debug->ifdmap[i] = static_cast<RFDT>(mapped);
    ++copies;
    (*output_swap->swap_rfd_out)(output, &input_debug->ifdmap[i], rfd_out + i * output_swap->external_rfd_size);
  }

  // The input's relative file table, mapped, after the identity block.
  const long new_base = out.crfd;
  out.crfd += static_cast<std::int32_t>(nfd);
  const long old_base = out.crfd;
  const auto *rfd_in = static_cast<const jorb_byte *>(input_debug->external_rfd);
  for (long j = 0; j < nrfd; j++) {
    RFDT r;
    (*input_swap->swap_rfd_in)(input, rfd_in + j * input_swap->external_rfd_size, &r);
    // Checked before r is used as an index into ifdmap.
    if (r < 0 || r >= nfd) {
      report_malformed(input, static_cast<long>(r));
      return false;
    }
    r = input_debug->ifdmap[r];
    (*output_swap->swap_rfd_out)(output, &r, rfd_out + (nfd + j) * output_swap->external_rfd_size);
  }
  out.crfd += static_cast<std::int32_t>(nrfd);

  jorb_byte *fdr_out = nullptr;
  if (copies > 0) {
    // Room for exactly the descriptors numbered as new. The copying loop fills one record for each
    // and steps the pointer on.
    fdr_out = static_cast<jorb_byte *>(arena_alloc(a, static_cast<jorb_size_type>(copies) * output_swap->external_fdr_size));
    if (fdr_out == nullptr ||
        !add_memory_piece(a, &a->files, fdr_out, static_cast<jorb_size_type>(copies) * output_swap->external_fdr_size))
      return false;
  }

  // Procedure and option records can be copied as raw file bytes only if nothing in them changes:
  // same byte order, same record sizes and no address adjustment. Otherwise they are swapped in
  // and out one by one.
  const bool copy_records = jorb_header_big_endian(input) == jorb_header_big_endian(output) &&
                            input_debug->adjust == nullptr &&
                            input_swap->external_pdr_size == output_swap->external_pdr_size &&
                            input_swap->external_opt_size == output_swap->external_opt_size;
  const auto *sym_in = static_cast<const jorb_byte *>(input_debug->external_sym);
  const auto *pdr_in = static_cast<const jorb_byte *>(input_debug->external_pdr);
  const auto *opt_in = static_cast<const jorb_byte *>(input_debug->external_opt);

  for (long i = 0; i < nfd; i++) {
    // A number below the current count is already in the output. This also covers a header
    // repeated within one input: if its first copy got number 7, out.ifdMax is 8 once that is
    // copied, and the second one, also mapped to 7, is skipped. A new descriptor's number equals
    // out.ifdMax at this point.
    if (input_debug->ifdmap[i] < out.ifdMax) continue;
    // Work on a copy: the entry in fdrs keeps the input's bases and rss, which the string lookups
    // below still need.
    FDR fdr = fdrs[i];
    // The address before any change, needed later to find the absolute input address of each
    // procedure.
    const jorb_vma fdr_adr = fdr.adr;

    fdr.adr = adjusted(input_debug->adjust, fdr.adr, fdr_adr) + section_adjust[scText];

    // Local symbols, moved with their sections and, in a final link, with
    // their names in the one output string table.
    const jorb_size_type sym_size = output_swap->external_sym_size;
    auto *syms_out = static_cast<jorb_byte *>(arena_alloc(a, static_cast<jorb_size_type>(fdr.csym) * sym_size));
    if (syms_out == nullptr || !add_memory_piece(a, &a->symbols, syms_out, static_cast<jorb_size_type>(fdr.csym) * sym_size))
      return false;
    bool got_file_name = false;
    for (long j = 0; j < fdr.csym; j++) {
      SYMR s;
      (*input_swap->swap_sym_in)(input, sym_in + (fdr.isymBase + j) * input_swap->external_sym_size, &s);
      // Only external symbols are common.
      if (s.sc == scCommon || s.sc == scSCommon) {
        report_malformed(input, i);
        return false;
      }
      switch (s.st) {
        case stNil:
          // A stab keeps its value here, since it is not moved with a section; an ordinary stNil
          // symbol falls through and is moved like a label.
          if (ecoff_is_stab(s)) break;
          [[fallthrough]];
        case stGlobal:
        case stStatic:
        case stLabel:
        case stProc:
        case stStaticProc:
          s.value = adjusted(input_debug->adjust, s.value, s.value) + section_adjust[s.sc];
          break;
        default:
          break;
      }
      if (!relocatable) {
        // Looked up through the input's descriptor, because iss is relative to that file's
        // strings. The result is replaced by an offset into the whole output table.
        const char *name = ecoff_local_string(input_debug, fdrs[i], s.iss);
        if (name == nullptr) {
          report_malformed(input, i);
          return false;
        }
        const std::int32_t old_iss = s.iss;
        if (*name == '\0') {
          // Offset 0 is the reserved empty string, so empty names need no entry in the hash table.
          s.iss = 0;
        } else {
          long at = add_string(a, info, output_debug, &fdr, name);
          if (at == -1) return false;
          s.iss = static_cast<std::int32_t>(at);
        }
        // The symbol that carries the file's name has the same input offset as rss, so its new
        // offset serves for the descriptor too and saves a second lookup.
        if (!got_file_name && old_iss == fdrs[i].rss) {
          fdr.rss = s.iss;
          got_file_name = true;
        }
      }
      (*output_swap->swap_sym_out)(output, &s, syms_out + j * sym_size);
    }
    // A file name no symbol carries still needs its place in the one table.
    if (!relocatable && !got_file_name && fdrs[i].rss != -1) {
      long at = add_string(a, info, output_debug, &fdr, ecoff_local_string(input_debug, fdrs[i], fdrs[i].rss));
      if (at == -1) return false;
      fdr.rss = static_cast<std::int32_t>(at);
    }
    // The base changes only after the loop, which reads the input's symbols through the old one.
    // The bases below follow the same rule: first queue or convert the data, then renumber.
    fdr.isymBase = out.isymMax;
    out.isymMax += fdr.csym;

    // Line numbers are not moved by relaxation.
    if (fdr.cbLine > 0) {
      // The table's file offset comes from the input header and the descriptor's share is added to
      // it. The bytes are not read until the output is written.
      if (!add_file_piece(a, &a->line, input, static_cast<file_ptr>(in.cbLineOffset + fdr.cbLineOffset), fdr.cbLine))
        return false;
      fdr.ilineBase = out.ilineMax;
      fdr.cbLineOffset = out.cbLine;
      out.ilineMax += fdr.cline;
      out.cbLine += fdr.cbLine;
    }

    if (fdr.caux > 0) {
      if (!add_file_piece(a, &a->aux, input, static_cast<file_ptr>(in.cbAuxOffset + 4 * static_cast<jorb_vma>(fdr.iauxBase)),
                          4 * static_cast<jorb_size_type>(fdr.caux)))
        return false;
      fdr.iauxBase = out.iauxMax;
      out.iauxMax += fdr.caux;
    }

    // In a final link every name is an offset into one shared table, so the base is 0 and the size
    // is that of the table so far. In a relocatable link the input's block of strings is carried
    // over whole, and the symbols' iss values stay valid against the new base.
    if (!relocatable) {
      fdr.issBase = 0;
      fdr.cbSs = static_cast<jorb_vma>(out.issMax);
    } else if (fdr.cbSs > 0) {
      if (!add_file_piece(a, &a->strings, input, static_cast<file_ptr>(in.cbSsOffset + static_cast<jorb_vma>(fdr.issBase)),
                          fdr.cbSs))
        return false;
      fdr.issBase = out.issMax;
      out.issMax += static_cast<std::int32_t>(fdr.cbSs);
    }

    if (copy_records) {
      const jorb_size_type psize = input_swap->external_pdr_size, osize = input_swap->external_opt_size;
      if (fdr.cpd > 0 &&
          !add_file_piece(a, &a->procedures, input, static_cast<file_ptr>(in.cbPdOffset + fdr.ipdFirst * psize),
                          static_cast<jorb_size_type>(fdr.cpd) * psize))
        return false;
      if (fdr.copt > 0 &&
          !add_file_piece(a, &a->options, input,
                          static_cast<file_ptr>(in.cbOptOffset + static_cast<jorb_vma>(fdr.ioptBase) * osize),
                          static_cast<jorb_size_type>(fdr.copt) * osize))
        return false;
    } else {
      // Another byte order or record size, or relaxed code: each record is
      // rewritten.
      const jorb_size_type psize = output_swap->external_pdr_size, osize = output_swap->external_opt_size;
      if (fdr.cpd > 0) {
        auto *p = static_cast<jorb_byte *>(arena_alloc(a, static_cast<jorb_size_type>(fdr.cpd) * psize));
        if (p == nullptr || !add_memory_piece(a, &a->procedures, p, static_cast<jorb_size_type>(fdr.cpd) * psize))
          return false;
        for (long j = 0; j < fdr.cpd; j++) {
          PDR pdr;
          (*input_swap->swap_pdr_in)(input, pdr_in + (fdr.ipdFirst + j) * input_swap->external_pdr_size, &pdr);
          // The procedure address is relative to its file, so the lookup uses the file's original
          // address plus it, while the adjustment is added to the relative value.
          pdr.adr = adjusted(input_debug->adjust, pdr.adr, fdr_adr + pdr.adr);
          (*output_swap->swap_pdr_out)(output, &pdr, p + j * psize);
        }
      }
      if (fdr.copt > 0) {
        auto *p = static_cast<jorb_byte *>(arena_alloc(a, static_cast<jorb_size_type>(fdr.copt) * osize));
        if (p == nullptr || !add_memory_piece(a, &a->options, p, static_cast<jorb_size_type>(fdr.copt) * osize))
          return false;
        for (long j = 0; j < fdr.copt; j++) {
          OPTR opt;
          (*input_swap->swap_opt_in)(input, opt_in + (fdr.ioptBase + j) * input_swap->external_opt_size, &opt);
          (*output_swap->swap_opt_out)(output, &opt, p + j * osize);
        }
      }
    }

    fdr.ipdFirst = static_cast<std::uint16_t>(out.ipdMax);
    out.ipdMax += fdr.cpd;
    fdr.ioptBase = out.ioptMax;
    out.ioptMax += fdr.copt;
    // A descriptor without a relative table of its own numbers files directly by the input's
    // order, so it is pointed at the identity block. One that has its own table only needs its
    // base shifted to where the mapped entries landed.
    if (fdr.crfd <= 0) {
      fdr.rfdBase = static_cast<std::int32_t>(new_base);
      fdr.crfd = static_cast<std::int32_t>(nfd);
    } else {
      fdr.rfdBase += static_cast<std::int32_t>(old_base);
    }
    (*output_swap->swap_fdr_out)(output, &fdr, fdr_out);
    fdr_out += output_swap->external_fdr_size;
    // Must come after the descriptor is written and exactly once per copy, as the test at the top
    // of the loop compares the mapped numbers with this count.
    ++out.ifdMax;
  }
  // Dense numbers are not carried over.
  return true;
}

// Makes a file descriptor for an input from its generic symbol table instead of from debug tables.
// The descriptor takes the input's file name and one record for each symbol not flagged global; it
// has no lines, procedures or auxiliary entries.
jorb_boolean jorb_ecoff_debug_accumulate_symbols(ecoff_accumulation *a, jorb *output, ecoff_debug_info *output_debug,
                                                 const ecoff_debug_swap *output_swap, jorb *input,
                                                 jorb_link_info *info) {
  HDRR &out = output_debug->symbolic_header;
  FDR fdr{};
  asection *text = jorb_get_section_by_name(input, ".text");
  if (text != nullptr && text->output_section != nullptr) fdr.adr = text->output_section->vma + text->output_offset;
  // The bases are taken from the current counts before any symbol is added, so the new records
  // form one continuous run behind this descriptor.
  fdr.issBase = out.issMax;
  long rss = add_string(a, info, output_debug, &fdr, jorb_archive_filename(input));
  if (rss == -1) return false;
  fdr.rss = static_cast<std::int32_t>(rss);
  fdr.isymBase = out.isymMax;

  const long bound = jorb_get_symtab_upper_bound(input);
  if (bound < 0) return false;
  // At least one byte is requested, so an empty symbol table cannot be mistaken for an allocation
  // failure.
  auto *symbols = static_cast<asymbol **>(jorb_malloc(static_cast<jorb_size_type>(bound > 0 ? bound : 1)));
  if (symbols == nullptr) return false;
  const long count = jorb_canonicalize_symtab(input, symbols);
  if (count < 0) {
    std::free(symbols);
    return false;
  }
  bool ok = true;
  for (long i = 0; i < count && ok; i++) {
    asymbol *sym = symbols[i];
    if ((sym->flags & SYM_GLOBAL) != 0) continue;
    SYMR s{};
    long at = add_string(a, info, output_debug, &fdr, sym->name != nullptr ? sym->name : "");
    if (at == -1) {
      ok = false;
      break;
    }
    s.iss = static_cast<std::int32_t>(at);
    s.value = sym->value;
    asection *sec = sym->section;
    // Common and undefined symbols, and those whose section has no place in the output, keep their
    // plain value; the rest become output addresses.
    if (sec != nullptr && !jorb_is_com_section(sec) && !jorb_is_und_section(sec) && sec->output_section != nullptr)
      s.value += sec->output_offset + sec->output_section->vma;
    s.st = stNil;
    s.sc = scUndefined;
    s.index = indexNil;
    void *ext = arena_alloc(a, output_swap->external_sym_size);
    if (ext == nullptr || !add_memory_piece(a, &a->symbols, ext, output_swap->external_sym_size)) {
      ok = false;
      break;
    }
    (*output_swap->swap_sym_out)(output, &s, ext);
    // The descriptor's own count and the output's total rise together for each queued record. The
    // descriptor itself is swapped out only after the loop, when its count is final.
    ++fdr.csym;
    ++out.isymMax;
  }
  // Freed on success and failure alike, before the result is tested. Names are not needed after
  // add_string has dealt with them.
  std::free(symbols);
  if (!ok) return false;
  void *ext = arena_alloc(a, output_swap->external_fdr_size);
  if (ext == nullptr || !add_memory_piece(a, &a->files, ext, output_swap->external_fdr_size)) return false;
  (*output_swap->swap_fdr_out)(output, &fdr, ext);
  ++out.ifdMax;
  return true;
}

// ---------------------------------------------------------------------------
// External symbols.

jorb_boolean jorb_ecoff_debug_add_one_external(jorb *ajorb, ecoff_debug_info *debug, const ecoff_debug_swap *swap,
                                               const char *name, EXTR *esym) {
  HDRR &h = debug->symbolic_header;
  const jorb_size_type namelen = std::strlen(name);
  const jorb_size_type ss_need = static_cast<jorb_size_type>(h.issExtMax) + namelen + 1;
  // Both buffers are grown before any count changes, so a failed allocation leaves the symbols
  // added earlier intact.
  if (static_cast<jorb_size_type>(debug->ssext_end - debug->ssext) < ss_need &&
      !grow_buffer(&debug->ssext, &debug->ssext_end, ss_need))
    return false;
  const jorb_size_type ext_need = (static_cast<jorb_size_type>(h.iextMax) + 1) * swap->external_ext_size;
  char *ext = static_cast<char *>(debug->external_ext);
  if (static_cast<jorb_size_type>(debug->external_ext_end - ext) < ext_need) {
    if (!grow_buffer(&ext, &debug->external_ext_end, ext_need)) return false;
    // The buffer may have moved, and the field has another pointer type than grow_buffer expects,
    // so the new address is stored back by hand.
    debug->external_ext = ext;
  }
  esym->asym.iss = h.issExtMax;
  (*swap->swap_ext_out)(ajorb, esym, ext + static_cast<jorb_size_type>(h.iextMax) * swap->external_ext_size);
  ++h.iextMax;
  std::memcpy(debug->ssext + h.issExtMax, name, namelen + 1);
  h.issExtMax += static_cast<std::int32_t>(namelen + 1);
  return true;
}

// Walks the output symbols and adds those for which get_extr supplies a record. The first failure
// stops the walk, leaving the symbols before it in place.
jorb_boolean jorb_ecoff_debug_add_externals(jorb *ajorb, ecoff_debug_info *debug, const ecoff_debug_swap *swap,
                                            jorb_boolean relocatable, jorb_boolean (*get_extr)(asymbol *, EXTR *),
                                            void (*set_index)(asymbol *, jorb_size_type)) {
  asymbol **syms = jorb_get_outsymbols(ajorb);
  const unsigned int count = jorb_get_symcount(ajorb);
  for (unsigned int i = 0; i < count; i++) {
    asymbol *sym = syms[i];
    EXTR esym{};
    if (!(*get_extr)(sym, &esym)) continue;
    // In a final link common symbols have been given space, so their class changes to the matching
    // bss class.
    if (!relocatable) {
      if (esym.asym.sc == scCommon)
        esym.asym.sc = scBss;
      else if (esym.asym.sc == scSCommon)
        esym.asym.sc = scSBss;
    }
    asection *sec = sym->section;
    if (sec == nullptr || jorb_is_com_section(sec) || jorb_is_und_section(sec) || sec->output_section == nullptr) {
      // A small undefined symbol whose record already has a nonzero value keeps it when the
      // generic symbol holds 0; in all other cases here the generic value replaces it.
      if (!(esym.asym.sc == scSUndefined && esym.asym.value != 0 && sym->value == 0)) esym.asym.value = sym->value;
    } else {
      esym.asym.value = sym->value + sec->output_offset + sec->output_section->vma;
    }
    // Told before the symbol is added, while iextMax is still the index that the record is about
    // to take.
    if (set_index != nullptr) (*set_index)(sym, static_cast<jorb_size_type>(debug->symbolic_header.iextMax));
    if (!jorb_ecoff_debug_add_one_external(ajorb, debug, swap, sym->name != nullptr ? sym->name : "", &esym))
      return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Size and writing.

jorb_size_type jorb_ecoff_debug_byte_size(jorb *, ecoff_debug_info *debug, const ecoff_debug_swap *swap) {
  HDRR h = debug->symbolic_header;
  align_tables(&h, swap);
  auto n = [](std::int32_t count) { return static_cast<jorb_size_type>(count < 0 ? 0 : count); };
  return swap->external_hdr_size + h.cbLine + n(h.idnMax) * swap->external_dnr_size +
         n(h.ipdMax) * swap->external_pdr_size + n(h.isymMax) * swap->external_sym_size +
         n(h.ioptMax) * swap->external_opt_size + n(h.iauxMax) * 4 + n(h.issMax) + n(h.issExtMax) +
         n(h.ifdMax) * swap->external_fdr_size + n(h.crfd) * swap->external_rfd_size +
         n(h.iextMax) * swap->external_ext_size;
}

// Writes tables that are held complete in memory, in contrast to
// jorb_ecoff_debug_write_accumulated, which takes most of them from the piece lists.
jorb_boolean jorb_ecoff_debug_write_to_file(jorb *ajorb, ecoff_debug_info *debug, const ecoff_debug_swap *swap,
                                            file_ptr where) {
  HDRR h;
  if (!write_symbolic_header(ajorb, debug, swap, where, &h)) return false;
  // The tables are written with their own counts and padded with zeros to
  // the header's aligned ones, so no buffer is read or written beyond its end.
  const HDRR &raw = debug->symbolic_header;
  auto n = [](std::int32_t count) { return static_cast<jorb_size_type>(count < 0 ? 0 : count); };
  struct Table {
    const void *data;
    jorb_size_type size, padded;
    jorb_vma offset;
  } tables[] = {
      {debug->line, raw.cbLine, h.cbLine, h.cbLineOffset},
      {debug->external_dnr, n(raw.idnMax) * swap->external_dnr_size, n(h.idnMax) * swap->external_dnr_size, h.cbDnOffset},
      {debug->external_pdr, n(raw.ipdMax) * swap->external_pdr_size, n(h.ipdMax) * swap->external_pdr_size, h.cbPdOffset},
      {debug->external_sym, n(raw.isymMax) * swap->external_sym_size, n(h.isymMax) * swap->external_sym_size,
       h.cbSymOffset},
      {debug->external_opt, n(raw.ioptMax) * swap->external_opt_size, n(h.ioptMax) * swap->external_opt_size,
       h.cbOptOffset},
      {debug->external_aux, n(raw.iauxMax) * 4, n(h.iauxMax) * 4, h.cbAuxOffset},
      {debug->ss, n(raw.issMax), n(h.issMax), h.cbSsOffset},
      {debug->ssext, n(raw.issExtMax), n(h.issExtMax), h.cbSsExtOffset},
      {debug->external_fdr, n(raw.ifdMax) * swap->external_fdr_size, n(h.ifdMax) * swap->external_fdr_size,
       h.cbFdOffset},
      {debug->external_rfd, n(raw.crfd) * swap->external_rfd_size, n(h.crfd) * swap->external_rfd_size, h.cbRfdOffset},
      {debug->external_ext, n(raw.iextMax) * swap->external_ext_size, n(h.iextMax) * swap->external_ext_size,
       h.cbExtOffset},
  };
  // The rows stand in the order in which the header placed the tables. Empty ones are skipped
  // because their offset is 0 and would not match the file position; for the others the assertion
  // confirms that header and data agree.
  for (const Table &t : tables) {
    if (t.padded == 0) continue;
    JORB_ASSERT(static_cast<jorb_vma>(jorb_tell(ajorb)) == t.offset);
    if (!write_table(ajorb, t.data, t.size, t.padded)) return false;
  }
  return true;
}

// Writes the header and then the accumulated tables in the order the header places them. File
// pieces are read from their inputs now; external symbols and their names come from the output's
// own buffers.
jorb_boolean jorb_ecoff_debug_write_accumulated(ecoff_accumulation *a, jorb *ajorb, ecoff_debug_info *debug,
                                                const ecoff_debug_swap *swap, jorb_link_info *info, file_ptr where) {
  HDRR h;
  if (!write_symbolic_header(ajorb, debug, swap, where, &h)) return false;
  // One buffer serves every list, sized by the largest file piece seen. The minimum of one byte
  // avoids a zero-size request.
  auto *buffer = static_cast<jorb_byte *>(jorb_malloc(a->largest_file_piece > 0 ? a->largest_file_piece : 1));
  if (buffer == nullptr) return false;
  const jorb_size_type A = swap->debug_align;
  bool ok = write_pieces(ajorb, a->line, buffer, A) && write_pieces(ajorb, a->procedures, buffer, A) &&
            write_pieces(ajorb, a->symbols, buffer, A) && write_pieces(ajorb, a->options, buffer, A) &&
            write_pieces(ajorb, a->aux, buffer, A);
  if (ok) {
    if (info->relocateable) {
      JORB_ASSERT(a->hashed_head == nullptr);
      ok = write_pieces(ajorb, a->strings, buffer, A);
    } else {
      JORB_ASSERT(a->strings.head == nullptr);
      // The chain's first string has to follow directly on the single zero byte written below, or
      // every stored offset would be wrong.
      JORB_ASSERT(a->hashed_head == nullptr || a->hashed_head->value == 1);
      // Starts at 1 for that leading zero byte. After the loop it equals the unpadded issMax, so
      // the padding matches the aligned size in the header.
      jorb_size_type total = 1;
      ok = jorb_bwrite("", 1, ajorb) == 1;
      for (const ecoff_string_entry *e = a->hashed_head; ok && e != nullptr; e = e->next) {
        const jorb_size_type len = std::strlen(e->root.string) + 1;
        ok = jorb_bwrite(e->root.string, len, ajorb) == len;
        total += len;
      }
      ok = ok && write_zeros(ajorb, align_up(total, A) - total);
    }
  }
  if (ok) {
    const jorb_size_type size = static_cast<jorb_size_type>(debug->symbolic_header.issExtMax);
    ok = write_table(ajorb, debug->ssext, size, align_up(size, A));
  }
  ok = ok && write_pieces(ajorb, a->files, buffer, A) && write_pieces(ajorb, a->relative_files, buffer, A);
  if (ok) {
    // Confirms that all tables before this one took exactly the room the header gave them. The
    // offset is 0 when there are no external symbols.
    JORB_ASSERT(h.cbExtOffset == 0 || static_cast<jorb_vma>(jorb_tell(ajorb)) == h.cbExtOffset);
    const jorb_size_type size = static_cast<jorb_size_type>(debug->symbolic_header.iextMax) * swap->external_ext_size;
    ok = write_table(ajorb, debug->external_ext, size, size);
  }
  std::free(buffer);
  return ok;
}

// The caller supplies room for all accumulated procedure records. Pieces copied from inputs are
// read from their files here, so this can fail like any read.
jorb_boolean jorb_ecoff_get_accumulated_pdr(ecoff_accumulation *a, jorb_byte *buff) {
  return collect_pieces(a->procedures, buff);
}

jorb_boolean jorb_ecoff_get_accumulated_sym(ecoff_accumulation *a, jorb_byte *buff) {
  return collect_pieces(a->symbols, buff);
}

// For a final link only, as the assertion on the strings list shows. Writes the leading zero byte
// and then the chained strings with their terminators, which fills issMax bytes without alignment
// padding; each string lands at the offset stored in its entry.
jorb_boolean jorb_ecoff_get_accumulated_ss(ecoff_accumulation *a, jorb_byte *buff) {
  JORB_ASSERT(a->strings.head == nullptr);
  JORB_ASSERT(a->hashed_head == nullptr || a->hashed_head->value == 1);
  *buff++ = 0;
  for (const ecoff_string_entry *e = a->hashed_head; e != nullptr; e = e->next) {
    const std::size_t len = std::strlen(e->root.string) + 1;
    std::memcpy(buff, e->root.string, len);
    buff += len;
  }
  return true;
}
