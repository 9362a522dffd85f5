// The remote targets' memory: "m" reads, "M" and "X" writes in packets of
// the size in effect, the first write's probe of "X", and the settings that
// bound the packet size.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "brix/arch/arch.h"
#include "brix/cli/builtins.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/remote/remote-internal.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/modules.h"

namespace {

// Moves target memory over the packet layer, with remote_xfer_memory as the entry that picks a
// read or a write once the architecture has translated the address. A read loops over as many "m"
// requests as the length needs, while a write sends a single "X" or "M" packet and reports how
// many bytes went out. Both take their chunk size from memory_packet_size, which weighs the user's
// settings against the current architecture's packet state. The first write also settles whether
// "X" is used, and later writes rely on that stored answer.
constexpr long max_memory_packet = 16384;
constexpr long min_memory_packet = 16;

// Sends a write of no bytes, such as "X1000,0:" for address 0x1000, so memory stays untouched
// whatever the stub answers. If the exchange itself fails, the error leaves the support state
// unknown and the next write probes again.
void probe_binary_download(jorb_vma address) {
  char probe[40];
  char *p = probe;
  *p++ = 'X';
  p += hex_number_text(p, address);
  std::strcpy(p, ",0:");
  remote_send(probe, int(std::strlen(probe)));
  remote_buffer reply;
  remote_receive(reply.data, reply.size);
  // An empty reply is how a stub rejects a packet it does not know; an error reply still shows
  // that "X" was understood.
  if (reply.data[0] != '\0') {
    if (remote_debug)
      stream_puts_raw("binary downloading suppported by target\n", brix_stdlog);
    remote_protocol_binary_download.support = PACKET_ENABLE;
  } else {
    if (remote_debug)
      stream_puts_raw("binary downloading NOT suppported by target\n", brix_stdlog);
    remote_protocol_binary_download.support = PACKET_DISABLE;
  }
}

}  // namespace

memory_packet_config memory_write_packet_config = {"memory-write-packet-size", 0, 0};
memory_packet_config memory_read_packet_config = {"memory-read-packet-size", 0, 0};

// A fixed setting ignores what is known of the stub and uses its own size, or 16384 when none was
// given. Otherwise the smallest known bound wins: with a packet size of 399, a limit of 200 gives
// 200 and a limit of 1000 gives 399. Either result is then held between 16 and 16384.
long memory_packet_size(memory_packet_config *config) {
  long size;
  if (config->fixed) {
    size = config->size > 0 ? config->size : max_memory_packet;
  } else {
    remote_state *rs = remote_state_current();
    size = rs->remote_packet_size;
    if (config->size > 0 && config->size < size)
      size = config->size;
    if (rs->actual_register_packet_size > 0 && rs->actual_register_packet_size < size)
      size = rs->actual_register_packet_size;
  }
  if (size > max_memory_packet)
    size = max_memory_packet;
  if (size < min_memory_packet)
    size = min_memory_packet;
  return size;
}

long memory_write_packet_size() { return memory_packet_size(&memory_write_packet_config); }

// Unlike writes, reads stay within remote_packet_size even when the setting is fixed.
long memory_read_packet_size() {
  long size = memory_packet_size(&memory_read_packet_config);
  long limit = remote_state_current()->remote_packet_size;
  return size > limit ? limit : size;
}

// A word changes just the fixed flag and a number just the size. Both are stored at the very end,
// so bad syntax or a refused question leaves the setting as it was.
void memory_packet_size_set(char *arguments, memory_packet_config *config) {
  if (arguments == nullptr || *arguments == '\0')
    report_error(_("Argument required (integer, `fixed' or `limited')."));
  int fixed = config->fixed;
  long size = config->size;
  if (std::strcmp(arguments, "hard") == 0 || std::strcmp(arguments, "fixed") == 0) {
    fixed = 1;
  } else if (std::strcmp(arguments, "soft") == 0 || std::strcmp(arguments, "limit") == 0) {
    fixed = 0;
  } else {
    char *end;
    // strtoul leaves errno alone on success, so an old ERANGE would pass for an overflow here.
    errno = 0;
    unsigned long value = std::strtoul(arguments, &end, 0);
    // strtoul accepts a minus sign and wraps the value to a huge one, hence the separate test.
    if (end == arguments || *arguments == '-')
      report_error(_("Invalid %s (bad syntax)."), config->name);
    // A size past what any packet can hold means the largest packet.
    size = errno == ERANGE || value > 0x7fffffffUL ? 0x7fffffffL : long(value);
  }
  if (fixed && !config->fixed &&
      !ask_yes_no(_("The target may not be able to correctly handle a %s\nof %ld bytes. Change "
                    "the packet size? "),
                  config->name, size))
    report_error(_("Packet size not changed."));
  config->fixed = fixed;
  config->size = size;
}

void memory_packet_size_show(memory_packet_config *config) {
  print_paged(_("The %s is %ld. "), config->name, config->size);
  if (config->fixed)
    print_paged(_("Packets are fixed at %ld bytes.\n"), memory_packet_size(config));
  else
    print_paged(_("Packets are limited to %ld bytes.\n"), memory_packet_size(config));
}

// Returns the number of bytes stored, which is less than LENGTH when a reply comes up short. An
// error reply returns 0 with errno set, even if earlier chunks were already copied.
int remote_read_bytes(jorb_vma address, char *buffer, int length) {
  long max_buf = memory_read_packet_size();
  std::vector<char> reply(std::size_t(max_buf) + 1);
  int done = 0;
  while (done < length) {
    int todo = length - done;
    // A byte travels as two hex digits, so a limit of 399 asks for at most 199 bytes at a time.
    if (todo > max_buf / 2)
      todo = int(max_buf / 2);
    char packet[48];
    char *p = packet;
    *p++ = 'm';
    p += hex_number_text(p, remote_mask_address(address + jorb_vma(done)));
    *p++ = ',';
    hex_number_text(p, std::uint64_t(todo));
    remote_send_text(packet);
    remote_receive(reply.data(), long(reply.size()));
    // Data has an even number of digits, so exactly three characters cannot be memory: "E012" is
    // the bytes e0 and 12, "E01" an error.
    if (reply[0] == 'E' && std::isxdigit(static_cast<unsigned char>(reply[1])) &&
        std::isxdigit(static_cast<unsigned char>(reply[2])) && reply[3] == '\0') {
      errno = EIO;
      return 0;
    }
    int got = hex_to_bytes(reply.data(), buffer + done, todo);
    done += got;
    if (got < todo)
      return done;
  }
  return length;
}

// Sends one packet at most and returns the bytes it carried, possibly fewer than LENGTH; the
// caller has to come back for the rest.
int remote_write_bytes(jorb_vma address, const char *buffer, int length) {
  if (remote_protocol_binary_download.support == PACKET_SUPPORT_UNKNOWN)
    probe_binary_download(address);
  long packet_size = memory_write_packet_size();
  std::vector<char> packet(std::size_t(packet_size) + 1);
  // With a packet size of 399, address 0x1000 and length 0x100, room is 399 - (4 + 3 + 7) = 385:
  // all 256 bytes may go as "X", but 192 as "M".
  long room = packet_size - (hex_number_length(address) + hex_number_length(std::uint64_t(length)) + 7);
  if (room < 2)
    room = 2;
  char letter;
  int count;
  switch (remote_protocol_binary_download.support) {
    case PACKET_ENABLE:
      letter = 'X';
      count = length < room ? length : int(room);
      break;
    case PACKET_DISABLE:
      letter = 'M';
      count = length < room / 2 ? length : int(room / 2);
      break;
    case PACKET_SUPPORT_UNKNOWN:
      report_internal_error(__FILE_NAME__, __LINE__, "remote_write_bytes: bad internal state");
    default:
      report_internal_error(__FILE_NAME__, __LINE__, "bad switch");
  }
  char *p = packet.data();
  *p++ = letter;
  p += hex_number_text(p, remote_mask_address(address));
  *p++ = ',';
  char *count_field = p;
  int count_width = hex_number_text(p, std::uint64_t(count));
  p += count_width;
  *p++ = ':';
  char *data = p;
  int placed = count;
  if (letter == 'X') {
    int i = 0;
    for (; i < count && p - data < room; i++) {
      unsigned char b = static_cast<unsigned char>(buffer[i]);
      // These characters have a meaning in the framing, so '#' (0x23) goes out as '}' and 0x03.
      // Each escape uses two characters of room, which can end the loop before COUNT bytes are
      // placed.
      if (b == '#' || b == '$' || b == '}') {
        *p++ = '}';
        *p++ = char(b ^ 0x20);
      } else {
        *p++ = char(b);
      }
    }
    placed = i;
    if (placed < count) {
      // Keep the frame consistent: the count field says what was copied.
      char saved = *(count_field + count_width);
      // The width must stay the same because the data already follows: 0xf0 in three digits
      // becomes "0f0". The call ends its text with a null on top of the ':', which is why that
      // character is saved and put back.
      hex_number_text_width(count_field, std::uint64_t(placed), count_width);
      count_field[count_width] = saved;
    }
  } else {
    bytes_to_hex(buffer, p, count);
    p += 2 * count;
  }
  // The length is passed explicitly since "X" data may contain null bytes.
  remote_send(packet.data(), int(p - packet.data()));
  remote_receive(packet.data(), long(packet.size()));
  if (packet[0] == 'E') {
    errno = EIO;
    return 0;
  }
  return placed;
}

int remote_xfer_memory(jorb_vma address, jorb_byte *buffer, int length, int write, mem_attrib *,
                       target_vector *) {
  jorb_vma target_address = address;
  int target_length = length;
  brixarch_remote_translate_xfer_address(current_brixarch, current_regcache, address, length,
                                         &target_address, &target_length);
  // Nothing to transfer; a count of 0 would also make bytes_to_hex measure the buffer as a string.
  if (target_length <= 0)
    return 0;
  char *bytes = reinterpret_cast<char *>(buffer);
  if (write)
    return remote_write_bytes(target_address, bytes, target_length);
  return remote_read_bytes(target_address, bytes, target_length);
}
