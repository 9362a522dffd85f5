// Motorola S-records, plain ("srec") and preceded by a block of symbol lines
// ("symbolsrec").  Read, each run of contiguous data records becomes a
// section and symbol lines become absolute symbols; every record's checksum
// is verified.  Written, the loadable contents are collected and put out at
// close as a header record, data records in address order and a terminator.
#include "jorb/simple-vector.h"

#include "libtesk/hex.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using jorb_io::TextInput;

using srec_data_list_struct = jorb_pending_block;

// One symbol as scanned, linked in file order. The name lies in the handle's memory.
struct srec_symbol {
  srec_symbol *next;
  const char *name;
  jorb_vma val;
};

// Private data of a handle for both directions: the scan fills the symbol list, the writer fills
// the blocks and the type. srec_mkobject zero-fills it, so the lists start out empty.
struct srec_data_struct {
  jorb_pending_blocks blocks;
  unsigned int type;  // data-record type to write: 1, 2 or 3
  srec_symbol *symbols;
  srec_symbol *symtail;
  asymbol *csymbols;
  unsigned int nsymbols;
};

srec_data_struct *tdata_of(jorb *ajorb) { return static_cast<srec_data_struct *>(ajorb->tdata); }

// The largest value the two-digit count field can state. It sizes the decoded record and the
// output line.
constexpr unsigned int MAXCHUNK = 0xff;
const char digs[] = "0123456789ABCDEF";

// The range test keeps END (-1) from indexing in front of the table. The table must have been set
// up by hex_init, which both recognisers call before their first test; nibble expects a character
// that passed here.
bool is_hex(int c) { return c >= 0 && c < 256 && libtesk::_hex_value[c] < 16; }
unsigned int nibble(int c) { return libtesk::_hex_value[static_cast<unsigned char>(c)]; }

// Address bytes of each record type; 0 for types without an address.
unsigned int address_bytes(char type) {
  // Data types 1, 2 and 3 pair with terminators 9, 8 and 7 of the same address width. A type that
  // yields 0 needs just its checksum byte to pass the length test in read_record.
  switch (type) {
    case '1':
    case '9':
      return 2;
    case '2':
    case '8':
      return 3;
    case '3':
    case '7':
      return 4;
    default:
      return 0;
  }
}

void srec_bad_byte(jorb *ajorb, unsigned int lineno, int c, bool error) {
  jorb_text_bad_byte(ajorb, lineno, c, error, JORB_TEXT("%s:%d: Unexpected character `%s' in S-record file\n"));
}

bool srec_new_symbol(jorb *ajorb, const char *name, jorb_vma val) {
  srec_data_struct *td = tdata_of(ajorb);
  auto *n = static_cast<srec_symbol *>(jorb_zalloc(ajorb, sizeof(srec_symbol)));
  if (n == nullptr) return false;
  n->name = name;
  n->val = val;
  // Appending at the tail keeps file order, which is the order srec_get_symtab hands the symbols
  // out in.
  if (td->symbols == nullptr)
    td->symbols = n;
  else
    td->symtail->next = n;
  td->symtail = n;
  td->nsymbols++;
  // The handle's own count is raised too; recognise zeroes it before the scan and puts the old
  // value back if the scan fails.
  ajorb->symcount++;
  return true;
}

// One record after its "S": the type, the count and the count's bytes,
// decoded.  Returns false after reporting what was wrong.
struct Record {
  char type;
  unsigned int count;
  jorb_byte bytes[MAXCHUNK];  // address, data and checksum
};

// Both the scan and the later reading of contents go through here, so the length and checksum
// tests apply each time. The line number serves the messages alone.
bool read_record(jorb *ajorb, TextInput &in, unsigned int lineno, Record &rec) {
  char hdr[3];
  for (char &h : hdr) {
    int c = in.get();
    if (c == TextInput::END) {
      srec_bad_byte(ajorb, lineno, c, in.error());
      return false;
    }
    h = static_cast<char>(c);
  }
  if (!is_hex(static_cast<unsigned char>(hdr[1])) || !is_hex(static_cast<unsigned char>(hdr[2]))) {
    // Of the two count digits, the first bad one is reported.
    srec_bad_byte(ajorb, lineno,
                  static_cast<unsigned char>(is_hex(static_cast<unsigned char>(hdr[1])) ? hdr[2] : hdr[1]),
                  false);
    return false;
  }
  rec.type = hdr[0];
  // The digits "13" give 1 << 4 | 3 = 19 bytes to follow.
  rec.count = nibble(hdr[1]) << 4 | nibble(hdr[2]);
  // Every character is a hex digit, so that the checksum means something.
  for (unsigned int i = 0; i < rec.count; i++) {
    int hi = in.get();
    // After END in the high digit no further byte is asked for. The loop below tests high before
    // low, so the message names the first character that is wrong.
    int lo = hi == TextInput::END ? hi : in.get();
    for (int c : {hi, lo}) {
      if (c == TextInput::END || !is_hex(c)) {
        srec_bad_byte(ajorb, lineno, c, in.error());
        return false;
      }
    }
    rec.bytes[i] = static_cast<jorb_byte>(nibble(hi) << 4 | nibble(lo));
  }
  // A type 1 record needs at least 3 bytes: two of address and the checksum. This test also
  // guarantees that the checksum index below is valid and that the callers' count minus address
  // minus 1 cannot wrap below zero.
  if (rec.count < address_bytes(rec.type) + 1) {
    (*_jorb_error_handler)(JORB_TEXT("%s:%u: record of %u bytes too short in S-record file"),
                           jorb_archive_filename(ajorb), lineno, rec.count);
    jorb_set_error(jorb_error_bad_value);
    return false;
  }
  // The checksum is the ones' complement of the low byte of the sum of count, address and data.
  // For S1050010ABCD72 the sum 05+00+10+AB+CD is 0x18D, its low byte 0x8D is 141, and 255 - 141 =
  // 114 = 0x72, the last byte.
  unsigned int sum = rec.count;
  for (unsigned int i = 0; i + 1 < rec.count; i++) sum += rec.bytes[i];
  unsigned int expected = 255 - (sum & 0xff);
  unsigned int found = rec.bytes[rec.count - 1];
  if (expected != found) {
    (*_jorb_error_handler)(JORB_TEXT("%s:%u: bad checksum in S-record file (expected %u, found %u)"),
                           jorb_archive_filename(ajorb), lineno, expected, found);
    jorb_set_error(jorb_error_bad_value);
    return false;
  }
  return true;
}

// The address is stored high byte first: bytes 01 23 45 of a type 2 record give 0x012345.
jorb_vma record_address(const Record &rec) {
  jorb_vma address = 0;
  for (unsigned int i = 0; i < address_bytes(rec.type); i++) address = address << 8 | rec.bytes[i];
  return address;
}

// A line of symbol definitions, after its leading blank: "name $value" pairs.
bool scan_symbol_line(jorb *ajorb, TextInput &in, unsigned int &lineno) {
  int c;
  std::string symbuf;
  do {
    while ((c = in.get()) != TextInput::END && (c == ' ' || c == '\t')) {
    }
    // Blanks after the last pair are allowed; the line end is then handled below the loop like one
    // directly after a value.
    if (c == '\n' || c == '\r') break;
    if (c == TextInput::END) {
      srec_bad_byte(ajorb, lineno, c, in.error());
      return false;
    }
    symbuf.assign(1, static_cast<char>(c));
    while ((c = in.get()) != TextInput::END && !std::isspace(c)) symbuf += static_cast<char>(c);
    if (c == TextInput::END) {
      srec_bad_byte(ajorb, lineno, c, in.error());
      return false;
    }
    // symbuf is reused for the next pair, so the name is copied with its terminator to memory that
    // lives with the handle.
    auto *symname = static_cast<char *>(jorb_alloc(ajorb, symbuf.size() + 1));
    if (symname == nullptr) return false;
    std::memcpy(symname, symbuf.c_str(), symbuf.size() + 1);

    while ((c = in.get()) != TextInput::END && (c == ' ' || c == '\t')) {
    }
    // The dollar sign is optional, and a value without any digits counts as 0.
    if (c == '$') c = in.get();
    if (c == TextInput::END) {
      srec_bad_byte(ajorb, lineno, c, in.error());
      return false;
    }
    jorb_vma symval = 0;
    // The loop stops with c holding the first character after the value, which decides between
    // another pair, the end of the line and an error.
    while (is_hex(c)) {
      symval = symval << 4 | nibble(c);
      c = in.get();
    }
    if (!srec_new_symbol(ajorb, symname, symval)) return false;
  } while (c == ' ' || c == '\t');

  // A newline is counted here; after a carriage return the newline that follows is left for
  // srec_scan to count. Anything else, such as the G in "$1G", is rejected, and so is the end of
  // the file right after a value.
  if (c == '\n') {
    lineno++;
  } else if (c != '\r') {
    srec_bad_byte(ajorb, lineno, c, in.error());
    return false;
  }
  return true;
}

// One pass over the whole file that checks it and lays out the sections. Data bytes are decoded
// for the checksum but not kept; a section remembers its size and the position of its first
// record, from which srec_read_section reads it again.
bool srec_scan(jorb *ajorb) {
  TextInput in(ajorb);
  if (!in.start(0)) return false;
  unsigned int lineno = 1;
  asection *sec = nullptr;
  Record rec;

  for (;;) {
    // Taken before the byte is consumed, so that a section's file position points at the S itself.
    file_ptr pos = in.tell();
    int c = in.get();
    if (c == TextInput::END) break;
    // Sections are made only of contiguous records.
    if (c != 'S' && c != '\r' && c != '\n') sec = nullptr;

    switch (c) {
      default:
        srec_bad_byte(ajorb, lineno, c, false);
        return false;

      case '\n':
        lineno++;
        break;

      case '\r':
        break;

      case '$':  // a module name, ignored
        while ((c = in.get()) != '\n' && c != TextInput::END) {
        }
        if (c == TextInput::END) {
          srec_bad_byte(ajorb, lineno, c, in.error());
          return false;
        }
        lineno++;
        break;

      case ' ':
        if (!scan_symbol_line(ajorb, in, lineno)) return false;
        break;

      case 'S': {
        if (!read_record(ajorb, in, lineno, rec)) return false;
        switch (rec.type) {
          // These records end the current section, so data after them opens a new one even when
          // its address follows on.
          case '0':
          case '5':
            sec = nullptr;
            break;
          case '1':
          case '2':
          case '3': {
            jorb_vma address = record_address(rec);
            // A type 1 record with count 19 carries 19 - 2 - 1 = 16 data bytes.
            jorb_size_type bytes = rec.count - address_bytes(rec.type) - 1;
            // With a section at 0x1000 of 16 bytes, a record at 0x1010 extends it; one at 0x1020
            // leaves a gap and starts another section.
            if (sec != nullptr && sec->vma + sec->_raw_size == address) {
              sec->_raw_size += bytes;
            } else {
              sec = jorb_make_numbered_section(ajorb, address, bytes, pos);
              if (sec == nullptr) return false;
            }
            break;
          }
          case '7':
          case '8':
          case '9':
            // The terminator: whatever follows it is not read.
            ajorb->start_address = record_address(rec);
            return true;
          default:
            break;
        }
        break;
      }
    }
  }
  // END also stands for a failed read, so the two are told apart here. A file that simply ends
  // without a terminator record is accepted.
  if (in.error()) {
    jorb_set_error(jorb_error_system_call);
    return false;
  }
  return true;
}

jorb_boolean srec_mkobject(jorb *ajorb) {
  auto *td = static_cast<srec_data_struct *>(jorb_zalloc(ajorb, sizeof(srec_data_struct)));
  if (td == nullptr) return false;
  // Writing starts with the narrowest addresses; srec_set_section_contents widens the type when
  // needed.
  td->type = 1;
  ajorb->tdata = td;
  return true;
}

// Runs the full scan as the format test. If it fails, the handle gets its earlier state back,
// including the symbol count and start address that the scan may have changed.
const jorb_target *recognise(jorb *ajorb) {
  jorb_preserve preserve;
  preserve.marker = jorb_alloc(ajorb, 1);
  if (preserve.marker == nullptr || !jorb_preserve_save(ajorb, &preserve)) return nullptr;
  unsigned int symcount = ajorb->symcount;
  jorb_vma start = ajorb->start_address;
  ajorb->symcount = 0;
  if (!srec_mkobject(ajorb) || !srec_scan(ajorb)) {
    // The scan's error is held across the restore and set again, so that the caller learns why the
    // file was refused.
    jorb_error_type e = jorb_get_error();
    jorb_preserve_restore(ajorb, &preserve);
    ajorb->symcount = symcount;
    ajorb->start_address = start;
    jorb_set_error(e);
    return nullptr;
  }
  jorb_preserve_finish(ajorb, &preserve);
  if (tdata_of(ajorb)->symbols != nullptr) ajorb->flags |= HAS_SYMS;
  return ajorb->xvec;
}

const jorb_target *srec_object_p(jorb *ajorb) {
  char b[4];
  // The digit table must be ready before is_hex is used, here and in the scan that follows.
  libtesk::hex_init();
  // Four bytes cover the S, the type and the two count digits. The scan seeks back to 0, so they
  // are read again as part of the first record.
  if (jorb_bread(b, 4, ajorb) != 4) return nullptr;
  if (b[0] != 'S' || !is_hex(static_cast<unsigned char>(b[1])) ||
      !is_hex(static_cast<unsigned char>(b[2])) || !is_hex(static_cast<unsigned char>(b[3]))) {
    jorb_set_error(jorb_error_wrong_format);
    return nullptr;
  }
  return recognise(ajorb);
}

const jorb_target *symbolsrec_object_p(jorb *ajorb) {
  char b[2];
  libtesk::hex_init();
  if (jorb_bread(b, 2, ajorb) != 2) return nullptr;
  // The two dollar signs are what srec_write_symbols puts first. Past this test both formats share
  // one scan, which accepts symbol lines and records alike.
  if (b[0] != '$' || b[1] != '$') {
    jorb_set_error(jorb_error_wrong_format);
    return nullptr;
  }
  return recognise(ajorb);
}

// Reads a section's records again, now that the scan has vouched for them.
bool srec_read_section(jorb *ajorb, asection *section, jorb_byte *contents) {
  TextInput in(ajorb);
  if (!in.start(section->filepos)) return false;
  jorb_size_type sofar = 0;
  // The section began at its first record's address; its vma may have
  // been moved since (a dumper's adjustment), the records have not.
  jorb_vma start = 0;
  Record rec;
  for (;;) {
    int c = in.get();
    if (c == TextInput::END) break;
    if (c == '\r' || c == '\n') continue;
    // Anything but a record ended the section when the file was scanned.
    if (c != 'S') break;
    if (!read_record(ajorb, in, 0, rec)) return false;
    unsigned int abytes = address_bytes(rec.type);
    if (rec.type < '1' || rec.type > '3') break;
    if (sofar == 0) start = record_address(rec);
    // A jump in address marks the start of the next section, the same rule by which the scan split
    // them.
    if (record_address(rec) != start + sofar) break;
    jorb_size_type n = rec.count - abytes - 1;
    // Clipping to what is left keeps the copy inside the buffer, which holds exactly the raw size.
    if (n > section->_raw_size - sofar) n = section->_raw_size - sofar;
    std::memcpy(contents + sofar, rec.bytes + abytes, static_cast<std::size_t>(n));
    sofar += n;
    if (sofar == section->_raw_size) break;
  }
  if (in.error()) {
    jorb_set_error(jorb_error_system_call);
    return false;
  }
  JORB_ASSERT(sofar == section->_raw_size);
  return true;
}

jorb_boolean srec_get_section_contents(jorb *ajorb, asection *section, void *location, file_ptr offset,
                                       jorb_size_type count) {
  return jorb_cached_section_contents(ajorb, section, location, offset, count, srec_read_section);
}

jorb_boolean srec_set_arch_mach(jorb *ajorb, jorb_architecture arch, unsigned long mach) {
  // An unknown architecture is accepted with the default description instead of being passed on to
  // the general lookup.
  if (arch == jorb_arch_unknown) {
    ajorb->arch_info = &jorb_default_arch_struct;
    return true;
  }
  return jorb_default_set_arch_mach(ajorb, arch, mach);
}

jorb_boolean srec_set_section_contents(jorb *ajorb, asection *section, const void *location,
                                       file_ptr offset, jorb_size_type bytes_to_do) {
  srec_data_struct *td = tdata_of(ajorb);
  // Contents that are not both allocated and loaded have no place in the file; they are skipped
  // and success is reported.
  if (bytes_to_do == 0 || (section->flags & SEC_ALLOC) == 0 || (section->flags & SEC_LOAD) == 0)
    return true;
  // One record type for the whole file, raised as far as the addresses need.
  jorb_vma last = section->lma + static_cast<jorb_vma>(offset) + bytes_to_do - 1;
  // The address of the last byte decides. A block of 17 bytes at 0xfff0 ends at 0x10000 and needs
  // type 2; one ending at 0x1000000 needs type 3. The type does not go back down: once it is 3, a
  // block ending at 0x12345 fails the second test and keeps 3.
  if (S3Forced)
    td->type = 3;
  else if (last <= 0xffff)
    ;
  else if (last <= 0xffffff && td->type <= 2)
    td->type = 2;
  else
    td->type = 3;
  // The data is copied and queued under its load address, because the record type and the address
  // order are not settled until all contents have arrived.
  return jorb_add_pending_block(ajorb, td->blocks, section->lma + static_cast<jorb_vma>(offset), location,
                                bytes_to_do);
}

// Callers must keep address, data and checksum within 255 bytes together; nothing here checks it.
// Null data and end write a record without data, as the terminator does.
bool srec_write_record(jorb *ajorb, unsigned int type, jorb_vma address, const jorb_byte *data,
                       const jorb_byte *end) {
  // Exactly the longest line: S and type, two count digits, 510 digits for 255 bytes, and the line
  // end, 516 in all.
  char buffer[2 * MAXCHUNK + 6];
  unsigned int check_sum = 0;
  char *dst = buffer;
  // Each byte written as hex also enters the checksum, so the count and address are covered
  // without a second pass.
  auto tohex = [&](char *d, unsigned int v) {
    v &= 0xff;
    d[0] = digs[v >> 4];
    d[1] = digs[v & 0xf];
    check_sum += v;
  };
  *dst++ = 'S';
  *dst++ = static_cast<char>('0' + type);
  // The count's place is left open until the number of bytes is known.
  char *length = dst;
  dst += 2;
  int abytes = type == 3 || type == 7 ? 4 : type == 2 || type == 8 ? 3 : 2;
  // The high byte goes first: for type 2 the shifts are 16, 8 and 0.
  for (int shift = (abytes - 1) * 8; shift >= 0; shift -= 8, dst += 2)
    tohex(dst, static_cast<unsigned int>(static_cast<std::uint64_t>(address) >> shift));
  for (const jorb_byte *src = data; src < end; src++, dst += 2) tohex(dst, *src);
  // The span includes the count's own two digits, which make up for the checksum not yet written.
  // Two address and 16 data bytes give (2 + 4 + 32) / 2 = 19, written as 13.
  tohex(length, static_cast<unsigned int>((dst - length) / 2));
  // Computed before the next call, which would add the checksum to its own sum.
  unsigned int final_sum = 255 - (check_sum & 0xff);
  tohex(dst, final_sum);
  dst += 2;
  *dst++ = '\r';
  *dst++ = '\n';
  auto wrlen = static_cast<jorb_size_type>(dst - buffer);
  return jorb_bwrite(buffer, wrlen, ajorb) == wrlen;
}

bool srec_write_header(jorb *ajorb) {
  const char *name = ajorb->filename ? ajorb->filename : "";
  std::size_t len = std::strlen(name);
  if (len > 40) len = 40;  // a header record holds at most this much of the name
  auto *p = reinterpret_cast<const jorb_byte *>(name);
  // The header has type 0 and address 0. The name "ab" comes out as S0050000616237.
  return srec_write_record(ajorb, 0, 0, p, p + len);
}

// A record of type t has t + 1 address bytes and one checksum byte, so t + 2 come off the 255: at
// most 252 data bytes for type 1 and 250 for type 3. A block longer than Chunk is split, 40 bytes
// at 16 each giving records of 16, 16 and 8.
bool srec_write_section(jorb *ajorb, srec_data_struct *td, srec_data_list_struct *list) {
  // The count byte covers address, data and checksum and cannot pass 255;
  // no data at all would never finish.
  if (Chunk == 0)
    Chunk = 1;
  else if (Chunk > MAXCHUNK - td->type - 2)
    Chunk = MAXCHUNK - td->type - 2;
  jorb_size_type octets_written = 0;
  unsigned int opb = jorb_octets_per_byte(ajorb);
  if (opb == 0) opb = 1;
  while (octets_written < list->size) {
    jorb_size_type now = list->size - octets_written;
    if (now > Chunk) now = Chunk;
    // Addresses count target bytes while the data counts octets. With two octets per byte, 16
    // octets written move the address by 8.
    jorb_vma address = list->where + octets_written / opb;
    const jorb_byte *location = list->data + octets_written;
    if (!srec_write_record(ajorb, td->type, address, location, location + now)) return false;
    octets_written += now;
  }
  return true;
}

bool srec_write_symbols(jorb *ajorb) {
  unsigned int count = jorb_get_symcount(ajorb);
  asymbol **table = jorb_get_outsymbols(ajorb);
  // Without symbols the whole block is left out. The file then starts with the header record,
  // which srec_object_p recognises and symbolsrec_object_p does not.
  if (count == 0 || table == nullptr) return true;
  std::string out = "$$ ";
  out += ajorb->filename ? ajorb->filename : "";
  out += "\r\n";
  for (unsigned int i = 0; i < count; i++) {
    asymbol *s = table[i];
    if (s == nullptr || jorb_is_local_label(ajorb, s) || (s->flags & SYM_DEBUGGING) != 0) continue;
    jorb_vma value = s->value;
    // Symbols are written with their load address. Value 0x10 in a section placed at offset 0x200
    // of an output section loaded at 0x8000 gives 0x8210; without an output section the section's
    // own load address is used and no offset is added.
    if (asection *sec = s->section) {
      asection *os = sec->output_section ? sec->output_section : sec;
      value += os->lma + (sec->output_section ? sec->output_offset : 0);
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, " $%llx\r\n", static_cast<unsigned long long>(value));
    // The leading blank is what makes srec_scan treat the line as symbol definitions.
    out += "  ";
    out += s->name ? s->name : "";
    out += buf;
  }
  out += "$$ \r\n";
  return jorb_bwrite(out.data(), out.size(), ajorb) == out.size();
}

// The order matters to readers: the symbol block has to come first to be recognised, and the scan
// stops at the terminator, so nothing may follow it.
bool internal_srec_write_object_contents(jorb *ajorb, bool symbols) {
  srec_data_struct *td = tdata_of(ajorb);
  if (symbols && !srec_write_symbols(ajorb)) return false;
  if (!srec_write_header(ajorb)) return false;
  for (srec_data_list_struct *list : jorb_pending_in_order(td->blocks))
    if (!srec_write_section(ajorb, td, list)) return false;
  // Types 1, 2 and 3 end with 9, 8 and 7, whose addresses have the same width as the data
  // records'. By now the type has been raised as far as the collected blocks required.
  return srec_write_record(ajorb, 10 - td->type, ajorb->start_address, nullptr, nullptr);
}

jorb_boolean srec_write_object_contents(jorb *ajorb) { return internal_srec_write_object_contents(ajorb, false); }

jorb_boolean symbolsrec_write_object_contents(jorb *ajorb) {
  return internal_srec_write_object_contents(ajorb, true);
}

long srec_get_symtab_upper_bound(jorb *ajorb) {
  srec_data_struct *td = tdata_of(ajorb);
  // One slot more than the symbols, for the closing null: three symbols need room for four
  // pointers.
  return static_cast<long>(((td ? td->nsymbols : 0) + 1) * sizeof(asymbol *));
}

// The symbols are built on the first call and kept, so later calls return the same pointers. The
// caller's array must have the size given by srec_get_symtab_upper_bound.
long srec_get_symtab(jorb *ajorb, asymbol **alocation) {
  srec_data_struct *td = tdata_of(ajorb);
  unsigned int symcount = td ? td->nsymbols : 0;
  if (symcount != 0 && td->csymbols == nullptr) {
    auto *csymbols = static_cast<asymbol *>(jorb_zalloc(ajorb, symcount * sizeof(asymbol)));
    if (csymbols == nullptr) return -1;
    asymbol *c = csymbols;
    for (srec_symbol *s = td->symbols; s != nullptr; s = s->next, c++) {
      c->the_jorb = ajorb;
      c->name = s->name;
      c->value = s->val;
      c->flags = SYM_GLOBAL;
      // The symbol lines name no section, so each value stands as a complete address.
      c->section = &jorb_abs_section;
      c->udata.p = nullptr;
    }
    td->csymbols = csymbols;
  }
  for (unsigned int i = 0; i < symcount; i++) alocation[i] = td->csymbols + i;
  alocation[symcount] = nullptr;
  return symcount;
}

// Any request other than the bare name prints the full form.
void srec_print_symbol(jorb *ajorb, void *stream, asymbol *symbol, jorb_print_symbol_type how) {
  if (how == jorb_print_symbol_name)
    std::fprintf(static_cast<std::FILE *>(stream), "%s", symbol->name);
  else
    jorb_simple_print_symbol_all(ajorb, stream, symbol);
}

// Starts from the shared defaults and replaces the slots where S-records differ. Name, recogniser
// and writer are parameters because the two formats differ in nothing else.
constexpr jorb_target make_srec_vector(const char *name, const jorb_target *(*object_p)(jorb *),
                                       jorb_boolean (*write)(jorb *)) {
  jorb_target t = jorb_simple_vector(name, jorb_target_srec_flavour,
                                     HAS_RELOC | EXEC_P | HAS_LINENO | HAS_DEBUG | HAS_SYMS | HAS_LOCALS |
                                         WP_TEXT | D_PAGED,
                                     SEC_HAS_CONTENTS | SEC_ROM | SEC_DATA | SEC_CODE | SEC_RELOC |
                                         SEC_LOAD | SEC_ALLOC);
  t._jorb_check_format[jorb_object] = object_p;
  // A handle opened for writing gets its private data from the same function that recognise calls
  // for reading.
  t._jorb_set_format[jorb_object] = srec_mkobject;
  t._jorb_write_contents[jorb_object] = write;
  t._jorb_get_section_contents = srec_get_section_contents;
  t._jorb_get_symtab_upper_bound = srec_get_symtab_upper_bound;
  t._jorb_canonicalize_symtab = srec_get_symtab;
  t._jorb_print_symbol = srec_print_symbol;
  t._jorb_get_symbol_info = jorb_simple_get_symbol_info;
  t._jorb_set_arch_mach = srec_set_arch_mach;
  t._jorb_set_section_contents = srec_set_section_contents;
  return t;
}

}  // namespace

// constinit makes the compiler build the table itself, so it is ready before any dynamic
// initialiser runs.
constinit const jorb_target jorb_srec_vec =
    make_srec_vector("srec", srec_object_p, srec_write_object_contents);
constinit const jorb_target jorb_symbolsrec_vec =
    make_srec_vector("symbolsrec", symbolsrec_object_p, symbolsrec_write_object_contents);
