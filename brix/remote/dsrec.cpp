// S-record download: a header, data records for each loadable section and
// a terminator carrying the entry address, each record a line ending in a
// carriage return.
#include "brix/remote/dsrec.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "brix/cli/builtins.h"
#include "brix/cleanups.h"
#include "brix/infrun/breakpoint.h"
#include "brix/infrun/infrun.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/remote/remote.h"
#include "brix/reporting.h"
#include "brix/streams.h"

namespace {

void trace_record(const char *record, int length, const char *suffix) {
  stream_print_raw(brix_stdlog, "sent -->");
  stream_put_escaped_bytes_raw(record, length, 0, brix_stdlog);
  stream_print_raw(brix_stdlog, "%s", suffix);
}

void check_cancel(const char *section, unsigned long offset) {
  if (download_cancel_hook != nullptr && download_cancel_hook(section, offset) != 0)
    report_error(_("Canceled the download"));
}

}  // namespace

int make_srec(char *record, jorb_vma address, jorb *file, asection *section, int offset,
              int *length, int flags) {
  static const char hex_digits[] = "0123456789ABCDEF";
  const char *types;
  if (section != nullptr) {
    types = file != nullptr ? "123" : "000";
  } else {
    types = "987";
    flags >>= 3;
  }
  int address_size;
  if ((flags & SREC_ADDR16) != 0 && address <= 0xFFFF)
    address_size = 2;
  else if ((flags & SREC_ADDR24) != 0 && address <= 0xFFFFFF)
    address_size = 3;
  else if ((flags & SREC_ADDR32) != 0)
    address_size = 4;
  else
    report_internal_error(__FILE__, __LINE__,
                          _("make_srec:  Bad address (0x%s), or bad flags (0x%x)."),
                          hex_unpadded(address, 8), flags);

  int payload = 0;
  std::vector<jorb_byte> data;
  if (section != nullptr && file != nullptr) {
    payload = (*length - (2 * address_size + 6)) / 2;
    jorb_size_type left = jorb_section_size(section) - jorb_size_type(offset);
    if (payload < 0)
      payload = 0;
    if (jorb_size_type(payload) > left)
      payload = int(left);
    data.resize(std::size_t(payload));
    if (payload > 0 &&
        !jorb_get_section_contents(file, section, data.data(), file_ptr(offset),
                                   jorb_size_type(payload)))
      report_error(_("Cannot read section %s: %s"), section->name,
                   jorb_errmsg(jorb_get_error()));
  }

  static const char *const formats[] = {"S%c%02X%04X", "S%c%02X%06X", "S%c%02X%08X"};
  int count = address_size + payload + 1;
  int at = std::sprintf(record, formats[address_size - 2], types[address_size - 2], count,
                        unsigned(address));
  unsigned sum = unsigned(count);
  for (int shift = 24; shift >= 0; shift -= 8)
    sum += unsigned(address >> shift) & 0xFF;
  for (jorb_byte byte : data) {
    record[at++] = hex_digits[byte >> 4];
    record[at++] = hex_digits[byte & 0xF];
    sum += byte;
  }
  sum = ~sum & 0xFF;
  record[at++] = hex_digits[sum >> 4];
  record[at++] = hex_digits[sum & 0xF];
  record[at++] = '\r';
  record[at] = '\0';
  *length = at;
  return payload;
}

void srec_download(serial_line *line, const char *file_name, jorb_vma load_offset,
                   int max_record, int flags, int hashmark, int (*waitack)()) {
  // Room for the longest record of the largest address size, whatever the
  // caller's maximum.
  std::vector<char> record(std::size_t((max_record + 16) & ~15) + 32);
  jorb *file = jorb_openr(file_name, default_object_format);
  if (file == nullptr) {
    print_paged(_("Unable to open file %s\n"), file_name);
    return;
  }
  cleanup_entry *mark = push_cleanup_jorb_close(file);
  if (!jorb_check_format(file, jorb_object)) {
    print_paged(_("File is not an object file\n"));
    run_cleanups_to(mark);
    return;
  }
  long start = long(std::time(nullptr));
  asection header{};
  int length = max_record;
  make_srec(record.data(), 0, nullptr, &header, 0, &length, flags);
  if (remote_debug)
    trace_record(record.data(), length, "<--\n");
  serial_write(line, record.data(), length);

  unsigned long total = 0;
  for (asection *s = file->sections; s != nullptr; s = s->next) {
    if ((s->flags & SEC_LOAD) == 0)
      continue;
    jorb_vma address = s->vma + load_offset;
    jorb_size_type size = jorb_section_size(s);
    print_paged("%s\t: 0x%s .. ", s->name, address_hex_padded(address));
    print_paged("0x%s  ", address_hex_padded(address + size));
    stream_flush(brix_stdout);
    total += unsigned(size);
    for (jorb_size_type offset = 0; offset < size;) {
      length = max_record;
      int placed = make_srec(record.data(), address + offset, file, s, int(offset), &length,
                             flags);
      if (remote_debug)
        trace_record(record.data(), length, "<--\n");
      do {
        serial_write(line, record.data(), length);
        check_cancel(s->name, unsigned(offset));
      } while (waitack != nullptr && waitack() == 0);
      if (hashmark) {
        put_char_paged('#');
        stream_flush(brix_stdout);
      }
      if (placed <= 0)
        break;  // a maximum too small for any data: stop rather than spin
      offset += jorb_size_type(placed);
    }
    check_cancel(s->name, unsigned(size));
    put_char_paged('\n');
  }
  if (hashmark)
    put_char_paged('\n');
  long end = long(std::time(nullptr));

  length = max_record;
  make_srec(record.data(), jorb_get_start_address(file), nullptr, nullptr, 0, &length, flags);
  if (remote_debug)
    trace_record(record.data(), length, "<--\n");
  serial_write(line, record.data(), length);
  // Leftovers of the download are dropped before the closing returns, not
  // after: the monitor's prompt in answer to them must survive.
  serial_flush_input(line);
  serial_write(line, "\r\r", 2);
  if (remote_debug)
    trace_record("\r\r", 2, "<---\n");
  run_cleanups_to(mark);
  report_download_rate(total, start, end);
}
