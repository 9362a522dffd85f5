// The one reader of untrusted file bytes: a span and an offset, with reads
// of 8- to 64-bit fields in a given byte order that fail cleanly at the end.
// Every back end parses headers and tables through it.
#pragma once

#include "jorb/jorb.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace jorb_io {

class Reader {
 public:
  Reader() = default;
  Reader(std::span<const jorb_byte> data, bool big_endian)
      : data_(data), big_(big_endian) {}
  Reader(const jorb_byte *data, std::size_t size, bool big_endian)
      : data_(data, size), big_(big_endian) {}

  std::size_t size() const { return data_.size(); }
  std::size_t offset() const { return pos_; }
  std::size_t remaining() const { return data_.size() - pos_; }
  bool big_endian() const { return big_; }
  void set_big_endian(bool big) { big_ = big; }
  // False once any read ran past the end; later reads keep failing.
  bool ok() const { return ok_; }

  bool seek(std::size_t offset) {
    if (!ok_ || offset > data_.size()) return fail();
    pos_ = offset;
    return true;
  }
  bool skip(std::size_t count) {
    if (!ok_ || count > remaining()) return fail();
    pos_ += count;
    return true;
  }

  bool u8(std::uint8_t &out) { return read_uint(1, out); }
  bool u16(std::uint16_t &out) { return read_uint(2, out); }
  bool u32(std::uint32_t &out) { return read_uint(4, out); }
  bool u64(std::uint64_t &out) { return read_uint(8, out); }

  // A sub-range of `count` bytes, advancing past it.
  bool bytes(std::size_t count, std::span<const jorb_byte> &out) {
    if (!ok_ || count > remaining()) return fail();
    out = data_.subspan(pos_, count);
    pos_ += count;
    return true;
  }
  // A NUL-terminated string starting here; fails when no NUL follows.
  bool cstring(std::string_view &out) {
    if (!ok_) return false;
    const void *nul = std::memchr(data_.data() + pos_, 0, remaining());
    if (!nul) return fail();
    std::size_t len = static_cast<const jorb_byte *>(nul) - (data_.data() + pos_);
    out = std::string_view(reinterpret_cast<const char *>(data_.data() + pos_), len);
    pos_ += len + 1;
    return true;
  }

  // Reads at an absolute offset without moving; false when out of range.
  template <class T>
  bool at(std::size_t offset, T &out) const {
    if (offset > data_.size() || sizeof(T) > data_.size() - offset) return false;
    out = decode<T>(data_.data() + offset, sizeof(T));
    return true;
  }

 private:
  template <class T>
  bool read_uint(std::size_t n, T &out) {
    if (!ok_ || n > remaining()) return fail();
    out = decode<T>(data_.data() + pos_, n);
    pos_ += n;
    return true;
  }
  template <class T>
  T decode(const jorb_byte *p, std::size_t n) const {
    std::uint64_t v = 0;
    if (big_) {
      for (std::size_t i = 0; i < n; i++) v = (v << 8) | p[i];
    } else {
      for (std::size_t i = n; i-- > 0;) v = (v << 8) | p[i];
    }
    return static_cast<T>(v);
  }
  bool fail() {
    ok_ = false;
    return false;
  }

  std::span<const jorb_byte> data_;
  std::size_t pos_ = 0;
  bool big_ = false;
  bool ok_ = true;
};

}  // namespace jorb_io
