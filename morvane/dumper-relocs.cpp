// One section's relocations as the listing and the disassembly walk them.
#include <algorithm>
#include <cstdlib>

#include "libtesk/xmalloc.h"
#include "morvane/dumper.h"

namespace {

// Records converted at a time where the library reads a window.
constexpr jorb_size_type window_records = 4096;

}  // namespace

dumper_section_relocs::dumper_section_relocs(const dumper_object &object, asection *section, bool address_order)
    : handle_(object.handle), symbols_(object.symbols), section_(section), address_order_(address_order) {}

dumper_section_relocs::~dumper_section_relocs() {
  std::free(buffer_);
  std::free(window_);
  // Nothing later in the run needs this section's relocations again.
  if (cached_) jorb_release_reloc_cache(handle_, section_);
}

bool dumper_section_relocs::open() {
  unsigned int per = 1;
  const long records = jorb_get_reloc_window_records(handle_, section_, &per);
  if (records < 0) {
    if (jorb_get_error() != jorb_error_invalid_operation) return false;
    jorb_set_error(jorb_error_no_error);  // the format reads them whole
  }
  if (records >= 0 && (!address_order_ || records == 0 || jorb_reloc_window_in_address_order(handle_, section_))) {
    windows_ = true;
    total_ = records;
    per_record_ = per == 0 ? 1 : per;
    if (records == 0) return true;
    const std::size_t entries = static_cast<std::size_t>(std::min<jorb_size_type>(records, window_records)) * per_record_;
    window_ = static_cast<arelent *>(libtesk::xmalloc(entries * sizeof(arelent)));
    buffer_ = static_cast<arelent **>(libtesk::xmalloc(entries * sizeof(arelent *)));
    next_ = end_ = buffer_;
    return true;
  }

  const long size = jorb_get_reloc_upper_bound(handle_, section_);
  if (size < 0) return false;
  if (size == 0) return true;
  buffer_ = static_cast<arelent **>(libtesk::xmalloc(static_cast<std::size_t>(size)));
  cached_ = true;
  const long count = jorb_canonicalize_reloc(handle_, section_, buffer_, symbols_);
  if (count < 0) return false;
  total_ = count;
  next_ = buffer_;
  end_ = buffer_ + count;
  if (address_order_)
    std::stable_sort(next_, end_, [](const arelent *a, const arelent *b) { return a->address < b->address; });
  return true;
}

bool dumper_section_relocs::fill() {
  if (!windows_) return false;
  while (first_ < static_cast<jorb_size_type>(total_)) {
    const jorb_size_type count = std::min<jorb_size_type>(window_records, total_ - first_);
    const long made = jorb_canonicalize_reloc_window(handle_, section_, first_, count, window_, symbols_);
    if (made < 0) {
      dumper_report_file_error(jorb_get_filename(handle_));
      throw dumper_object_failed{};
    }
    first_ += count;
    for (long i = 0; i < made; i++) buffer_[i] = &window_[i];
    next_ = buffer_;
    end_ = buffer_ + made;
    if (made != 0) return true;
  }
  return false;
}
