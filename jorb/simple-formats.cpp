// What the simple formats share: the list of their vectors, the copier's
// settings, symbol printing and message helpers, and the buffered reader.
#include "jorb/simple-vector.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

const jorb_target *const jorb_simple_format_vectors[] = {
    &jorb_srec_vec, &jorb_symbolsrec_vec, &jorb_tekhex_vec, &jorb_binary_vec, &jorb_ihex_vec, nullptr,
};

// The S-record writer clamps this variable itself, not a copy: 0 becomes 1 and a value too large
// for the count byte is cut down, so the changed setting stays in force for files written
// afterwards.
unsigned int Chunk = 16;
jorb_boolean S3Forced = false;
jorb_architecture jorb_external_binary_architecture = jorb_arch_unknown;

void jorb_simple_print_symbol_all(jorb *ajorb, void *stream, asymbol *symbol) {
  auto *file = static_cast<std::FILE *>(stream);
  jorb_print_symbol_vandf(ajorb, file, symbol);
  std::fprintf(file, " %-5s %s", symbol->section ? symbol->section->name : "",
               symbol->name ? symbol->name : "");
}

// The range test comes first because std::isprint is undefined for most values outside unsigned
// char. The mask keeps nine bits, hence at most three octal digits: newline (10) gives \012, five
// bytes with the terminator, which fits the eight of the buffer.
void jorb_printable_char(int c, char (&out)[8]) {
  if (c >= 0 && c < 256 && std::isprint(c)) {
    out[0] = static_cast<char>(c);
    out[1] = '\0';
  } else {
    std::snprintf(out, sizeof out, "\\%03o", static_cast<unsigned int>(c) & 0777);
  }
}

// The block is linked in after both allocations have succeeded, so a failure leaves the list, its
// count and its highest address as they were.
bool jorb_add_pending_block(jorb *ajorb, jorb_pending_blocks &blocks, jorb_vma where, const void *data,
                            jorb_size_type count) {
  auto *n = static_cast<jorb_pending_block *>(jorb_zalloc(ajorb, sizeof(jorb_pending_block)));
  auto *copy = n ? static_cast<jorb_byte *>(jorb_alloc(ajorb, count)) : nullptr;
  if (copy == nullptr) return false;
  std::memcpy(copy, data, static_cast<std::size_t>(count));
  n->data = copy;
  n->where = where;
  n->size = count;
  n->seq = blocks.count++;
  // This compares with the highest address before the next line raises it. Arrivals at 0x100,
  // 0x200 and 0x100 again give appended true, true and false, so the third block sorts ahead of
  // the first.
  n->appended = blocks.tail == nullptr || where >= blocks.highest;
  if (n->appended) blocks.highest = where;
  if (blocks.tail != nullptr)
    blocks.tail->next = n;
  else
    blocks.head = n;
  blocks.tail = n;
  return true;
}

std::vector<jorb_pending_block *> jorb_pending_in_order(const jorb_pending_blocks &blocks) {
  std::vector<jorb_pending_block *> out;
  out.reserve(blocks.count);
  for (jorb_pending_block *b = blocks.head; b != nullptr; b = b->next) out.push_back(b);
  // The order a sorted list gets when each block is put at the end if it
  // is not below the last one, else before the first not below it.
  std::sort(out.begin(), out.end(), [](const jorb_pending_block *a, const jorb_pending_block *b) {
    // Sequence numbers differ between blocks, so no two compare equal and the unstable std::sort
    // still gives one fixed result. At one address the blocks that were not appended come first,
    // latest arrival foremost, then the appended ones in arrival order.
    if (a->where != b->where) return a->where < b->where;
    if (a->appended != b->appended) return !a->appended;
    return a->appended ? a->seq < b->seq : a->seq > b->seq;
  });
  return out;
}

jorb_boolean jorb_cached_section_contents(jorb *ajorb, asection *section, void *location, file_ptr offset,
                                          jorb_size_type count,
                                          bool (*read)(jorb *, asection *, jorb_byte *)) {
  // An empty request succeeds before the range check, whatever its offset, and does not trigger
  // the read.
  if (count == 0) return true;
  // The sign is tested before the cast, which would turn a negative offset into a huge unsigned
  // one.
  if (offset < 0 || !jorb_range_within(static_cast<jorb_vma>(offset), count, section->_raw_size)) {
    jorb_set_error(jorb_error_bad_value);
    return false;
  }
  if (section->used_by_jorb == nullptr) {
    auto *contents = static_cast<jorb_byte *>(jorb_zalloc(ajorb, section->_raw_size));
    if (contents == nullptr) return false;
    if (!read(ajorb, section, contents)) return false;
    // The buffer is recorded after the read has succeeded; a failed read leaves the pointer null,
    // so the next call tries again instead of serving partial contents.
    section->used_by_jorb = contents;
  }
  std::memcpy(location, static_cast<jorb_byte *>(section->used_by_jorb) + offset, static_cast<std::size_t>(count));
  return true;
}

void jorb_text_bad_byte(jorb *ajorb, unsigned int lineno, int c, bool error, const char *format) {
  if (c == jorb_io::TextInput::END) {
    // When reading itself failed, the error already set is left alone so the caller sees the real
    // cause and not a truncated file.
    if (!error) jorb_set_error(jorb_error_file_truncated);
    return;
  }
  char buf[8];
  jorb_printable_char(c, buf);
  (*_jorb_error_handler)(format, jorb_archive_filename(ajorb), lineno, buf);
  jorb_set_error(jorb_error_bad_value);
}

void jorb_text_address_out_of_range(jorb *ajorb, std::uint64_t address, const char *format) {
  char text[24];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(address));
  (*_jorb_error_handler)(format, ajorb->filename ? ajorb->filename : "", text);
  jorb_set_error(jorb_error_bad_value);
}

asection *jorb_make_numbered_section(jorb *ajorb, jorb_vma vma, jorb_size_type size, file_ptr filepos) {
  char secbuf[24];
  // The count is taken before the new section exists, so the first one is named .sec1.
  std::snprintf(secbuf, sizeof secbuf, ".sec%u", jorb_count_sections(ajorb) + 1);
  // The name is moved to the handle's memory because secbuf ends with this call.
  auto *secname = static_cast<char *>(jorb_alloc(ajorb, std::strlen(secbuf) + 1));
  if (secname == nullptr) return nullptr;
  std::strcpy(secname, secbuf);
  asection *sec = jorb_make_section(ajorb, secname);
  if (sec == nullptr) return nullptr;
  sec->flags = SEC_HAS_CONTENTS | SEC_LOAD | SEC_ALLOC;
  sec->vma = sec->lma = vma;
  sec->_raw_size = size;
  sec->filepos = filepos;
  return sec;
}

namespace jorb_io {

TextInput::TextInput(jorb *ajorb) : ajorb_(ajorb) {
  // A member's data ends where the next member's header begins.
  auto *ared = static_cast<areltdata *>(ajorb->arelt_data);
  limit_ = ared != nullptr && ajorb->my_archive != nullptr ? ared->parsed_size : ~jorb_vma{0};
}

// Dropping the buffered bytes and the old error lets one reader be started again at another
// position.
bool TextInput::start(file_ptr position) {
  len_ = pos_ = 0;
  base_ = position;
  error_ = false;
  return jorb_seek(ajorb_, position, SEEK_SET) == 0;
}

// Called when the buffer is used up. Moving base_ past the old block while pos_ returns to 0 keeps
// tell() unchanged across the refill.
bool TextInput::fill() {
  base_ += static_cast<file_ptr>(len_);
  pos_ = len_ = 0;
  if (error_ || base_ < 0 || static_cast<jorb_vma>(base_) >= limit_) return false;
  jorb_vma left = limit_ - static_cast<jorb_vma>(base_);
  // The request is clipped to the member's end. A member of 20000 bytes is read as 16384, then
  // 3616, and the third call stops at the limit test.
  std::size_t want = left < sizeof buf_ ? static_cast<std::size_t>(left) : sizeof buf_;
  std::size_t got = static_cast<std::size_t>(jorb_bread(buf_, want, ajorb_));
  // A short read is the end of the file unless the system said otherwise.
  if (got < want && jorb_get_error() == jorb_error_system_call) error_ = true;
  len_ = got;
  return got != 0;
}

// On false, the bytes read before the end are already in the output.
bool TextInput::read(char *out, std::size_t count) {
  for (std::size_t i = 0; i < count; i++) {
    int c = get();
    if (c == END) return false;
    out[i] = static_cast<char>(c);
  }
  return true;
}

}  // namespace jorb_io
