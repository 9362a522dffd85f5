// Intel hex.  Read, the runs of contiguous data records become sections and
// the start-address records give the start address; every record's checksum
// is checked.  Written, the loadable contents are collected and put out at
// close in address order, with the segment or linear base records their
// addresses need, the start address and the end record.
#include "jorb/simple-vector.h"

#include "libtesk/hex.h"

#include <cstdio>
#include <cstring>

namespace {

using jorb_io::TextInput;

using ihex_data_list = jorb_pending_block;

struct ihex_data_struct {
  // The written data waiting for close: ihex_set_section_contents adds blocks here and
  // ihex_write_object_contents walks them.
  jorb_pending_blocks blocks;
};

// Valid only once ihex_mkobject has stored its record in the handle.
ihex_data_struct *tdata_of(jorb *ajorb) { return static_cast<ihex_data_struct *>(ajorb->tdata); }

// The most data bytes one written record carries. Reading takes up to 255, the limit of the
// two-digit length field.
constexpr unsigned int CHUNK = 16;
const char digs[] = "0123456789ABCDEF";

// The range test comes first, so a value that is not a byte never indexes the table. The table
// must have been filled by hex_init, which ihex_object_p calls before its first test.
bool is_hex(int c) { return c >= 0 && c < 256 && libtesk::_hex_value[c] < 16; }
// Both characters must already have passed is_hex, since nothing is checked here: "1F" gives 0x1F.
unsigned int hex2(const char *p) {
  return libtesk::_hex_value[static_cast<unsigned char>(p[0])] << 4 |
         libtesk::_hex_value[static_cast<unsigned char>(p[1])];
}
unsigned int hex4(const char *p) { return hex2(p) << 8 | hex2(p + 2); }

void ihex_bad_byte(jorb *ajorb, unsigned int lineno, int c, bool error) {
  jorb_text_bad_byte(ajorb, lineno, c, error, JORB_TEXT("%s:%d: unexpected character `%s' in Intel Hex file\n"));
}

// MESSAGE must take a string and then an unsigned number, in that order, for the file name and the
// line.
void bad_record(jorb *ajorb, const char *message, unsigned int lineno) {
  (*_jorb_error_handler)(message, jorb_archive_filename(ajorb), lineno);
  jorb_set_error(jorb_error_bad_value);
}

// Reads COUNT characters that must all be hex digits.
bool read_hex(jorb *ajorb, TextInput &in, unsigned int lineno, char *out, std::size_t count) {
  for (std::size_t i = 0; i < count; i++) {
    int c = in.get();
    if (c == TextInput::END || !is_hex(c)) {
      ihex_bad_byte(ajorb, lineno, c, in.error());
      return false;
    }
    out[i] = static_cast<char>(c);
  }
  return true;
}

// Makes one pass over the whole file, creating sections but keeping no data: a section records
// only its address, its size and the file position of its first record, from which
// ihex_read_section later reads the bytes. Failure leaves sections behind, so the caller must
// restore the handle.
bool ihex_scan(jorb *ajorb) {
  TextInput in(ajorb);
  if (!in.start(0)) return false;
  ajorb->start_address = 0;
  jorb_vma segbase = 0;
  jorb_vma extbase = 0;
  // The section that the next data record may extend; null makes the next nonempty data record
  // start a new one.
  asection *sec = nullptr;
  unsigned int lineno = 1;
  char hdr[8];
  // Room for the longest record: 255 data bytes and the checksum, two digits each.
  char buf[255 * 2 + 2];

  for (;;) {
    // Taken before the colon is read, so that a section's file position points at the colon of its
    // first record.
    file_ptr pos = in.tell();
    int c = in.get();
    if (c == TextInput::END) break;
    if (c == '\r') continue;
    if (c == '\n') {
      lineno++;
      continue;
    }
    if (c != ':') {
      ihex_bad_byte(ajorb, lineno, c, false);
      return false;
    }
    if (!read_hex(ajorb, in, lineno, hdr, 8)) return false;
    // The eight header digits are two for the length, four for the address and two for the type.
    unsigned int len = hex2(hdr);
    unsigned int addr = hex4(hdr + 2);
    unsigned int type = hex2(hdr + 6);
    if (!read_hex(ajorb, in, lineno, buf, len * 2 + 2)) return false;

    // The checksum makes all the record's bytes add up to zero modulo 256. The address goes in
    // whole and again shifted, because only the low eight bits of the sum count. For :0100100041AE
    // the sum is 01 + 10 + 00 + 41 = 52 hex, and its negative is AE.
    unsigned int chksum = len + addr + (addr >> 8) + type;
    for (unsigned int i = 0; i < len; i++) chksum += hex2(buf + 2 * i);
    if (((0u - chksum) & 0xff) != hex2(buf + 2 * len)) {
      (*_jorb_error_handler)(JORB_TEXT("%s:%u: bad checksum in Intel Hex file (expected %u, found %u)"),
                             jorb_archive_filename(ajorb), lineno, (0u - chksum) & 0xff,
                             hex2(buf + 2 * len));
      jorb_set_error(jorb_error_bad_value);
      return false;
    }

    switch (type) {
      case 0: {
        // Both bases stay in force until a record of their own kind replaces them, and they add
        // up.
        jorb_vma where = extbase + segbase + addr;
        // A record that begins exactly where the section ends extends it: after 16 bytes at 0x100,
        // one at 0x110 joins and one at 0x120 starts a new section. An empty record changes
        // nothing in either case.
        if (sec != nullptr && sec->vma + sec->_raw_size == where) {
          sec->_raw_size += len;
        } else if (len > 0) {
          sec = jorb_make_numbered_section(ajorb, where, len, pos);
          if (sec == nullptr) return false;
        }
        break;
      }
      case 1:
        // The end record's own address field serves as the start address only when the records
        // before it left that at zero.
        if (ajorb->start_address == 0) ajorb->start_address = addr;
        // Nothing after the end record is read.
        return true;
      case 2:
        if (len != 2) {
          bad_record(ajorb, JORB_TEXT("%s:%u: bad extended address record length in Intel Hex file"), lineno);
          return false;
        }
        segbase = static_cast<jorb_vma>(hex4(buf)) << 4;
        // The section must end here even if the next data record's address follows on, because
        // ihex_read_section walks consecutive records and refuses any that is not data. The other
        // non-data records below do the same.
        sec = nullptr;
        break;
      case 3:
        if (len != 4) {
          bad_record(ajorb, JORB_TEXT("%s:%u: bad extended start address length in Intel Hex file"), lineno);
          return false;
        }
        // A segment and an offset: 1000 and 2345 give 0x10000 + 0x2345 = 0x12345.
        ajorb->start_address += (static_cast<jorb_vma>(hex4(buf)) << 4) + hex4(buf + 4);
        sec = nullptr;
        break;
      case 4:
        if (len != 2) {
          bad_record(ajorb, JORB_TEXT("%s:%u: bad extended linear address record length in Intel Hex file"),
                     lineno);
          return false;
        }
        extbase = static_cast<jorb_vma>(hex4(buf)) << 16;
        sec = nullptr;
        break;
      case 5:
        if (len != 2 && len != 4) {
          bad_record(ajorb, JORB_TEXT("%s:%u: bad extended linear start address length in Intel Hex file"),
                     lineno);
          return false;
        }
        // The two-byte form holds only the upper half and is added to what is there; the four-byte
        // form replaces the start address.
        if (len == 2)
          ajorb->start_address += static_cast<jorb_vma>(hex4(buf)) << 16;
        else
          ajorb->start_address = (static_cast<jorb_vma>(hex4(buf)) << 16) + hex4(buf + 4);
        sec = nullptr;
        break;
      default:
        (*_jorb_error_handler)(JORB_TEXT("%s:%u: unrecognized ihex type %u in Intel Hex file\n"),
                               jorb_archive_filename(ajorb), lineno, type);
        jorb_set_error(jorb_error_bad_value);
        return false;
    }
  }
  // Running out of input without an end record is accepted, but a read error that looks like the
  // end is not.
  if (in.error()) {
    jorb_set_error(jorb_error_system_call);
    return false;
  }
  return true;
}

jorb_boolean ihex_mkobject(jorb *ajorb) {
  auto *td = static_cast<ihex_data_struct *>(jorb_zalloc(ajorb, sizeof(ihex_data_struct)));
  if (td == nullptr) return false;
  ajorb->tdata = td;
  return true;
}

// Tests the colon and the first header cheaply before scanning the whole file. A mismatch there is
// reported as a wrong format, while damage found later keeps the error the scan set.
const jorb_target *ihex_object_p(jorb *ajorb) {
  libtesk::hex_init();
  jorb_byte b[9];
  if (jorb_bread(b, 9, ajorb) != 9) {
    // A file shorter than one colon and header is simply not this format.
    if (jorb_get_error() == jorb_error_file_truncated) jorb_set_error(jorb_error_wrong_format);
    return nullptr;
  }
  if (b[0] != ':') {
    jorb_set_error(jorb_error_wrong_format);
    return nullptr;
  }
  for (int i = 1; i < 9; i++) {
    if (!is_hex(b[i])) {
      jorb_set_error(jorb_error_wrong_format);
      return nullptr;
    }
  }
  // The last two of the nine bytes are the record type, and the scan knows types 0 to 5.
  if (hex2(reinterpret_cast<const char *>(b + 7)) > 5) {
    jorb_set_error(jorb_error_wrong_format);
    return nullptr;
  }

  jorb_preserve preserve;
  preserve.marker = jorb_alloc(ajorb, 1);
  if (preserve.marker == nullptr || !jorb_preserve_save(ajorb, &preserve)) return nullptr;
  // The preserve record has no field for the start address, which the scan changes, so it is saved
  // by hand.
  jorb_vma start = ajorb->start_address;
  if (!ihex_mkobject(ajorb) || !ihex_scan(ajorb)) {
    // Held across the restore so that the caller sees why the scan failed.
    jorb_error_type e = jorb_get_error();
    jorb_preserve_restore(ajorb, &preserve);
    ajorb->start_address = start;
    jorb_set_error(e);
    return nullptr;
  }
  jorb_preserve_finish(ajorb, &preserve);
  return ajorb->xvec;
}

// Decodes the section's records again from its file position until CONTENTS, which must have room
// for the raw size, is full. It relies on the scan having put nothing but data records within a
// section.
bool ihex_read_section(jorb *ajorb, asection *section, jorb_byte *contents) {
  TextInput in(ajorb);
  if (!in.start(section->filepos)) return false;
  jorb_size_type sofar = 0;
  char hdr[8];
  char buf[255 * 2 + 2];
  for (;;) {
    int c = in.get();
    if (c == TextInput::END) break;
    if (c == '\r' || c == '\n') continue;
    // The assertion only reports and goes on, so the next line tests the same thing again to stop.
    JORB_ASSERT(c == ':');
    if (c != ':' || !read_hex(ajorb, in, 0, hdr, 8)) return false;
    unsigned int len = hex2(hdr);
    if (hex2(hdr + 6) != 0) {
      (*_jorb_error_handler)(JORB_TEXT("%s: internal error in ihex_read_section"), jorb_archive_filename(ajorb));
      jorb_set_error(jorb_error_bad_value);
      return false;
    }
    if (!read_hex(ajorb, in, 0, buf, len * 2)) return false;
    // The second bound keeps a record longer than the rest of the section from writing past the
    // buffer.
    for (unsigned int i = 0; i < len && sofar < section->_raw_size; i++) contents[sofar++] = hex2(buf + 2 * i);
    if (sofar >= section->_raw_size) return true;
    if (!read_hex(ajorb, in, 0, buf, 2)) return false;  // the checksum, checked by the scan
  }
  if (in.error()) {
    jorb_set_error(jorb_error_system_call);
    return false;
  }
  (*_jorb_error_handler)(JORB_TEXT("%s: bad section length in ihex_read_section"), jorb_archive_filename(ajorb));
  jorb_set_error(jorb_error_bad_value);
  return false;
}

jorb_boolean ihex_get_section_contents(jorb *ajorb, asection *section, void *location, file_ptr offset,
                                       jorb_size_type count) {
  return jorb_cached_section_contents(ajorb, section, location, offset, count, ihex_read_section);
}

jorb_boolean ihex_set_section_contents(jorb *ajorb, asection *section, const void *location,
                                       file_ptr offset, jorb_size_type count) {
  // Contents that are not both allocated and loaded have no place in the file, so they are dropped
  // and the call still succeeds.
  if (count == 0 || (section->flags & SEC_ALLOC) == 0 || (section->flags & SEC_LOAD) == 0) return true;
  // Records carry load addresses, so the block is placed by lma, whereas reading sets up sections
  // by vma.
  return jorb_add_pending_block(ajorb, tdata_of(ajorb)->blocks, section->lma + static_cast<jorb_vma>(offset),
                                location, count);
}

// Writes one complete record with its checksum. ADDR must fit in 16 bits, as the field has four
// digits; DATA may be null when COUNT is zero, as for the end record, which comes out as
// :00000001FF.
bool ihex_write_record(jorb *ajorb, std::size_t count, unsigned int addr, unsigned int type,
                       const jorb_byte *data) {
  // A colon and eight header digits, the data digits, then two checksum digits, a carriage return
  // and a newline.
  char buf[9 + CHUNK * 2 + 4];
  if (count > CHUNK) {
    jorb_set_error(jorb_error_bad_value);
    return false;
  }
  auto tohex = [](char *p, unsigned int v) {
    p[0] = digs[(v >> 4) & 0xf];
    p[1] = digs[v & 0xf];
  };
  buf[0] = ':';
  tohex(buf + 1, static_cast<unsigned int>(count));
  tohex(buf + 3, (addr >> 8) & 0xff);
  tohex(buf + 5, addr & 0xff);
  tohex(buf + 7, type);
  unsigned int chksum = static_cast<unsigned int>(count) + addr + (addr >> 8) + type;
  char *p = buf + 9;
  for (std::size_t i = 0; i < count; i++, p += 2) {
    tohex(p, data[i]);
    chksum += data[i];
  }
  tohex(p, (0u - chksum) & 0xff);
  p[2] = '\r';
  p[3] = '\n';
  jorb_size_type total = 9 + count * 2 + 4;
  return jorb_bwrite(buf, total, ajorb) == total;
}

// The address the records hold.  A 32-bit address of a file whose back end
// sign-extends addresses (MIPS kseg0 and kseg1, from 0x80000000 up) comes
// with its upper 32 bits set; it is the 32-bit address all the same, and
// the blocks' order is the same in either form.
std::uint64_t record_address(jorb_vma address) {
  const auto value = static_cast<std::uint64_t>(address);
  // For example, 0xffffffff80001000 becomes 0x80001000. Where addresses are 32 bits wide the test
  // never holds and the value passes through.
  return value >= 0xffffffff80000000ULL ? value & 0xffffffffULL : value;
}

jorb_boolean ihex_write_object_contents(jorb *ajorb) {
  // Both bases start at zero, as a reader assumes, so data below 0x10000 needs no base record at
  // first.
  std::uint64_t segbase = 0;
  std::uint64_t extbase = 0;
  for (ihex_data_list *l : jorb_pending_in_order(tdata_of(ajorb)->blocks)) {
    std::uint64_t where = record_address(l->where);
    const jorb_byte *p = l->data;
    jorb_size_type count = l->size;
    while (count > 0) {
      std::size_t now = count > CHUNK ? CHUNK : static_cast<std::size_t>(count);
      // Blocks that overlap can go back below the base in force (a block
      // that crossed into the next 64 KB, then one at its own address).
      if (where < segbase + extbase || where > segbase + extbase + 0xffff) {
        jorb_byte addr[2];
        if (where <= 0xfffff) {
          // Some readers add both bases, so a linear base goes first.
          if (extbase != 0) {
            addr[0] = addr[1] = 0;
            if (!ihex_write_record(ajorb, 2, 0, 4, addr)) return false;
            extbase = 0;
          }
          // Up to 20 bits, a segment base does: 0x12345 gives base 0x10000, written as segment
          // 1000, and the record address 0x2345.
          segbase = where & 0xf0000;
          addr[0] = static_cast<jorb_byte>(segbase >> 12);
          addr[1] = 0;
          if (!ihex_write_record(ajorb, 2, 0, 2, addr)) return false;
        } else {
          // Some readers add both bases, so a segment base goes first.
          if (segbase != 0) {
            addr[0] = addr[1] = 0;
            if (!ihex_write_record(ajorb, 2, 0, 2, addr)) return false;
            segbase = 0;
          }
          extbase = where & 0xffff0000;
          // The mask keeps only 32 bits, so an address beyond them lies far above its base:
          // 0x100001234 gives base 0 and is refused.
          if (where > extbase + 0xffff) {
            jorb_text_address_out_of_range(ajorb, where, JORB_TEXT("%s: address 0x%s out of range for Intel Hex file"));
            return false;
          }
          addr[0] = static_cast<jorb_byte>(extbase >> 24);
          addr[1] = static_cast<jorb_byte>(extbase >> 16);
          if (!ihex_write_record(ajorb, 2, 0, 4, addr)) return false;
        }
      }
      // Sixteen bytes at offset 0xfff8 are cut to eight; the next turn then finds the address
      // outside the base and writes a new base record first.
      auto rec_addr = static_cast<unsigned int>(where - (extbase + segbase));
      // A record does not cross a 64 KB boundary.
      if (rec_addr + now > 0xffff) now = 0x10000 - rec_addr;
      if (!ihex_write_record(ajorb, now, rec_addr, 0, p)) return false;
      where += now;
      p += now;
      count -= now;
    }
  }

  // A zero start address gets no record, and reading the file back gives zero again.
  if (ajorb->start_address != 0) {
    std::uint64_t start = record_address(ajorb->start_address);
    jorb_byte startbuf[4];
    if (start <= 0xfffff) {
      // The top four of the 20 bits go into the segment and the rest into the offset: 0x12345 is
      // written as 10 00 23 45.
      startbuf[0] = static_cast<jorb_byte>((start & 0xf0000) >> 12);
      startbuf[1] = 0;
      startbuf[2] = static_cast<jorb_byte>(start >> 8);
      startbuf[3] = static_cast<jorb_byte>(start);
      if (!ihex_write_record(ajorb, 4, 0, 3, startbuf)) return false;
    } else {
      startbuf[0] = static_cast<jorb_byte>(start >> 24);
      startbuf[1] = static_cast<jorb_byte>(start >> 16);
      startbuf[2] = static_cast<jorb_byte>(start >> 8);
      startbuf[3] = static_cast<jorb_byte>(start);
      if (!ihex_write_record(ajorb, 4, 0, 5, startbuf)) return false;
    }
  }
  return ihex_write_record(ajorb, 0, 0, 1, nullptr);
}

jorb_boolean ihex_set_arch_mach(jorb *ajorb, jorb_architecture arch, unsigned long mach) {
  // An unknown architecture is accepted even when the default routine refuses it.
  return jorb_default_set_arch_mach(ajorb, arch, mach) || arch == jorb_arch_unknown;
}

jorb_boolean ihex_is_local_label_name(jorb *, const char *) { return false; }

// Starts from the vector shared by the simple formats and replaces only the slots this format
// handles itself. It must stay constexpr for the constinit vector below.
constexpr jorb_target make_ihex_vector() {
  jorb_target t = jorb_simple_vector("ihex", jorb_target_ihex_flavour, 0,
                                     SEC_HAS_CONTENTS | SEC_LOAD | SEC_ALLOC);
  t._jorb_check_format[jorb_object] = ihex_object_p;
  t._jorb_set_format[jorb_object] = ihex_mkobject;
  t._jorb_write_contents[jorb_object] = ihex_write_object_contents;
  t._jorb_get_section_contents = ihex_get_section_contents;
  t._jorb_is_local_label_name = ihex_is_local_label_name;
  t._jorb_set_arch_mach = ihex_set_arch_mach;
  t._jorb_set_section_contents = ihex_set_section_contents;
  return t;
}

}  // namespace

constinit const jorb_target jorb_ihex_vec = make_ihex_vector();
