// The framing of the remote serial protocol: frames with checksums sent
// until acknowledged, received frames checked and run-length expanded, the
// hexadecimal helpers every packet builder uses, and the per-architecture
// packet size and register map.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "brix/arch/arch.h"
#include "brix/catchers.h"
#include "brix/cli/builtins.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/remote/remote-internal.h"
#include "brix/remote/remote.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/modules.h"

// Carries packets over the serial line in both directions and keeps the per-architecture state
// that sizes them. putpkt frames and sends until a '+' arrives, and remote_receive_packet finds a
// frame, has remote_read_frame check and expand it, and answers with '+' or '-'. Both read through
// remote_readchar, where a closed or failing line turns into an error, so their own loops deal
// with timeouts and damaged data. remote_send, remote_receive and remote_exchange wrap the pair
// for callers that need an error instead of a status. remote_packets_register has to run before
// the per-architecture state is looked up.
serial_line *remote_descriptor;
// Nonzero makes remote_read_frame take run lengths as two hex digits instead of one offset
// character.
int remote_cisco_mode;
int remote_address_size;

// The timeout for waits that would otherwise go on forever; zero or less means no such limit is
// applied.
int watchdog;

namespace {

arch_data_slot *remote_state_slot;

// Builds one architecture's register map and first packet size. Real registers come first and
// pseudo registers after them, and r.in_g_packet marks the real ones alone.
void *remote_state_init(brixarch *arch) {
  auto *rs = static_cast<remote_state *>(checked_calloc(1, sizeof(remote_state)));
  int raw = brixarch_num_regs(arch);
  rs->num_regs = raw + brixarch_num_pseudo_regs(arch);
  rs->sizeof_g_packet = brixarch_deprecated_register_bytes(arch);
  // An architecture that gives no total gets the sum of its register sizes, pseudo registers
  // included.
  if (rs->sizeof_g_packet == 0)
    for (int i = 0; i < rs->num_regs; i++)
      rs->sizeof_g_packet += brixarch_deprecated_register_raw_size(arch, i);
  rs->regs = static_cast<packet_reg *>(
      checked_calloc(std::size_t(rs->num_regs > 0 ? rs->num_regs : 1), sizeof(packet_reg)));
  for (int i = 0; i < rs->num_regs; i++) {
    packet_reg &r = rs->regs[i];
    r.offset = brixarch_deprecated_register_byte(arch, i);
    r.regnum = i;
    r.pnum = i;
    r.in_g_packet = i < raw;
  }
  // The register block needs two hex digits per byte plus some overhead: 200 bytes give 432, while
  // 183 or fewer keep the floor of 399.
  rs->remote_packet_size = rs->sizeof_g_packet > 183 ? rs->sizeof_g_packet * 2 + 32 : 399;
  return rs;
}

void remote_state_free(brixarch *, void *pointer) {
  auto *rs = static_cast<remote_state *>(pointer);
  if (rs == nullptr)
    return;
  checked_free(rs->regs);
  checked_free(rs);
}

void remote_address_size_init() { remote_address_size = brixarch_addr_bit(current_brixarch); }

void log_escaped(const char *bytes, int length) {
  stream_put_escaped_bytes_raw(bytes, length, 0, brix_stdlog);
}

// Writes one bare character outside any frame, as acknowledgements carry no checksum and are not
// acknowledged themselves.
void send_ack(char c) {
  if (serial_write(remote_descriptor, &c, 1) != 0)
    raise_errno_error("putpkt: write failed");
}

}  // namespace

// The state belongs to current_brixarch, so a pointer kept across a change of architecture
// describes the old one.
remote_state *remote_state_current() {
  return static_cast<remote_state *>(brixarch_data(current_brixarch, remote_state_slot));
}

// Keeps the low remote_address_size bits: at 32, 0xffffffff80001000 becomes 0x80001000. Sizes of
// 64 and up skip the mask, since shifting a 64-bit value by 64 is undefined.
jorb_vma remote_mask_address(jorb_vma address) {
  if (remote_address_size > 0 && remote_address_size < 64)
    return jorb_vma(std::uint64_t(address) & ((std::uint64_t(1) << remote_address_size) - 1));
  return address;
}

int hex_digit_or_minus_one(int c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

int hex_digit_value(int c) {
  int value = hex_digit_or_minus_one(c);
  if (value < 0)
    report_error(_("Reply contains invalid hex digit %d"), c);
  return value;
}

// Masks its argument to four bits, which lets callers pass a whole byte or checksum for the low
// digit.
int hex_digit_char(int n) { return "0123456789abcdef"[n & 15]; }

// A COUNT of 0 means BYTES is a null-terminated string. TEXT needs two characters per byte and one
// for the null, and the result counts bytes, not characters.
int bytes_to_hex(const char *bytes, char *text, int count) {
  if (count == 0)
    count = int(std::strlen(bytes));
  for (int i = 0; i < count; i++) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    *text++ = char(hex_digit_char(b >> 4));
    *text++ = char(hex_digit_char(b));
  }
  *text = '\0';
  return count;
}

// Stops at the end of TEXT or at an unpaired digit and returns the bytes stored: "abc" yields the
// single byte 0xab. A character that is no hex digit is an error.
int hex_to_bytes(const char *text, char *bytes, int count) {
  int i = 0;
  for (; i < count; i++) {
    if (text[0] == '\0' || text[1] == '\0')
      break;
    bytes[i] = char(hex_digit_value(text[0]) * 16 + hex_digit_value(text[1]));
    text += 2;
  }
  return i;
}

int hex_number_length(std::uint64_t value) {
  int length = 1;
  while (value >>= 4)
    length++;
  return length;
}

int hex_number_text(char *buffer, std::uint64_t value) {
  int length = hex_number_length(value);
  hex_number_text_width(buffer, value, length);
  return length;
}

// Fills from the right, so short values get leading zeros (0x1f in width 4 is "001f") and digits
// beyond WIDTH are dropped. It writes WIDTH + 1 characters, counting the null.
void hex_number_text_width(char *buffer, std::uint64_t value, int width) {
  buffer[width] = '\0';
  for (int i = width - 1; i >= 0; i--, value >>= 4)
    buffer[i] = char(hex_digit_char(int(value & 15)));
}

int remote_readchar(int timeout) {
  if (remote_descriptor == nullptr)
    report_error(_("Remote connection closed"));
  int c = serial_readchar(remote_descriptor, timeout);
  // Drops the top bit, so callers see 7-bit characters and negative values remain free for
  // conditions such as a timeout.
  if (c >= 0)
    return c & 0x7f;
  switch (c) {
    case SERIAL_EOF:
      // The target is mourned first because the error does not return here.
      target_current.mourn_inferior();
      report_error(_("Remote connection closed"));
    case SERIAL_ERROR:
      raise_errno_error(_("Remote communication error"));
    default:
      return c;
  }
}

// Returns 1 once the frame is acknowledged and 0 after four sendings without success. The checksum
// is the sum of the data bytes modulo 256, so "g" travels as "$g#67".
int putpkt(const char *buffer, int length) {
  remote_state *rs = remote_state_current();
  std::string frame;
  frame.reserve(std::size_t(length) + 4);
  frame += '$';
  unsigned checksum = 0;
  for (int i = 0; i < length; i++) {
    frame += buffer[i];
    checksum += static_cast<unsigned char>(buffer[i]);
  }
  frame += '#';
  frame += char(hex_digit_char(int(checksum >> 4)));
  frame += char(hex_digit_char(int(checksum)));
  std::vector<char> junk(std::size_t(rs->remote_packet_size) + 1);

  for (int transmissions = 0; transmissions < 4;) {
    if (remote_debug) {
      stream_puts_raw("Sending packet: ", brix_stdlog);
      log_escaped(frame.data(), int(frame.size()));
      stream_puts_raw("...", brix_stdlog);
      stream_flush(brix_stdlog);
    }
    if (serial_write(remote_descriptor, frame.data(), int(frame.size())) != 0)
      raise_errno_error("putpkt: write failed");
    bool junk_run = false;
    for (;;) {
      int c = remote_readchar(remote_timeout);
      if (remote_debug && junk_run &&
          (c == '+' || c == '-' || c == '$' || c == SERIAL_TIMEOUT)) {
        put_char_raw('\n');
        junk_run = false;
      }
      if (c == '+') {
        if (remote_debug)
          stream_puts_raw("Ack\n", brix_stdlog);
        return 1;
      }
      if (c == '-' || c == SERIAL_TIMEOUT) {
        if (c == '-' && remote_debug)
          stream_puts_raw("Nak\n", brix_stdlog);
        // Only a nak or a timeout uses up a sending; junk and stray packets keep the wait going on
        // the same one.
        transmissions++;
        break;
      }
      if (c == '$') {
        if (remote_debug)
          stream_puts_raw("Packet instead of Ack, ignoring it\n", brix_stdlog);
        // Reads the stray frame to its end, so that a '+' or '-' inside its data is not taken for
        // the answer to ours.
        remote_read_frame(junk.data(), long(junk.size()));
        continue;
      }
      if (remote_debug) {
        if (!junk_run) {
          stream_puts_raw("putpkt: Junk: ", brix_stdlog);
          junk_run = true;
        }
        stream_put_char_raw(c, brix_stdlog);
      }
    }
  }
  return 0;
}

int putpkt_text(const char *text) { return putpkt(text, int(std::strlen(text))); }

// Expects the '$' to have been read already. Returns the expanded length, or -1 for a frame the
// caller should ask for again; BUFFER holds at most SIZE - 1 characters and a null.
int remote_read_frame(char *buffer, long size) {
  unsigned checksum = 0;
  long n = 0;
  for (;;) {
    int c = remote_readchar(remote_timeout);
    switch (c) {
      case SERIAL_TIMEOUT:
        if (remote_debug)
          stream_puts_raw("Timeout in mid-packet, retrying\n", brix_stdlog);
        return -1;
      case '$':
        if (remote_debug)
          stream_puts_raw("Saw new packet start in middle of old one\n", brix_stdlog);
        return -1;
      case '#': {
        buffer[n] = '\0';
        int c1 = remote_readchar(remote_timeout);
        int c2 = c1 >= 0 ? remote_readchar(remote_timeout) : c1;
        if (c1 < 0 || c2 < 0) {
          if (remote_debug)
            stream_puts_raw(c1 == SERIAL_TIMEOUT || c2 == SERIAL_TIMEOUT
                                ? "Timeout in checksum, retrying\n"
                                : "Communication error in checksum\n",
                            brix_stdlog);
          return -1;
        }
        unsigned sent = unsigned(hex_digit_value(c1) << 4 | hex_digit_value(c2));
        if (sent == (checksum & 0xff))
          return n;
        if (remote_debug) {
          stream_print_raw(brix_stdlog, "Bad checksum, sentsum=0x%x, csum=0x%x, buf=", sent,
                           checksum & 0xff);
          stream_puts_raw(buffer, brix_stdlog);
          stream_puts_raw("\n", brix_stdlog);
        }
        return -1;
      }
      case '*': {
        // The checksum covers the characters as sent, so the '*' and its count are added but the
        // expanded copies are not.
        checksum += unsigned(c);
        int count;
        if (!remote_cisco_mode) {
          int r = remote_readchar(remote_timeout);
          if (r >= 0)
            checksum += unsigned(r);
          // The count character is offset by 29: in "0* " the space (32) adds 3 more zeros, giving
          // "0000". A failed read is negative and so fails the range test below.
          count = r - 29;
        } else {
          int r1 = remote_readchar(remote_timeout);
          int r2 = r1 >= 0 ? remote_readchar(remote_timeout) : r1;
          if (r1 < 0 || r2 < 0) {
            count = -1;
          } else {
            checksum += unsigned(r1) + unsigned(r2);
            count = hex_digit_value(r1) << 4 | hex_digit_value(r2);
          }
        }
        // A run needs a character before it to repeat, and must leave one place for the closing
        // null.
        if (count >= 1 && count <= 255 && n > 0 && n + count - 1 < size - 1) {
          std::memset(buffer + n, buffer[n - 1], std::size_t(count));
          n += count;
          continue;
        }
        buffer[n] = '\0';
        print_raw(_("Repeat count %d too large for buffer: "), count);
        puts_raw(buffer);
        puts_raw("\n");
        return -1;
      }
      default:
        if (n < size - 1) {
          buffer[n++] = char(c);
          checksum += unsigned(c);
          continue;
        }
        buffer[n] = '\0';
        puts_raw(_("Remote packet too long: "));
        puts_raw(buffer);
        puts_raw("\n");
        return -1;
    }
  }
}

bool remote_packet_after_nak = false;

// Returns 0 with a packet in BUFFER, or 1 after three failed attempts. With FOREVER set, a timeout
// does not count as an attempt but ends the wait through a quit or an error.
int remote_receive_packet(char *buffer, long size, int forever) {
  remote_packet_after_nak = false;
  if (size >= 8)
    std::strcpy(buffer, "timeout");
  int timeout = forever ? (watchdog > 0 ? watchdog : -1) : remote_timeout;
  for (int attempt = 1; attempt <= 3; attempt++) {
    int c;
    do {
      // Whatever precedes a '$' is skipped, including late acknowledgements and the rest of a
      // frame given up halfway.
      c = remote_readchar(timeout);
    } while (c != '$' && c != SERIAL_TIMEOUT);
    if (c == SERIAL_TIMEOUT) {
      if (forever) {
        // A pending quit goes first, since the watchdog path would drop the target.
        if (quit_request_flag)
          raise_quit();
        target_current.mourn_inferior();
        report_error(_("Watchdog has expired.  Target detached.\n"));
      }
      if (remote_debug)
        stream_puts_raw("Timed out.\n", brix_stdlog);
    } else {
      long length = remote_read_frame(buffer, size);
      if (length >= 0) {
        if (remote_debug) {
          stream_puts_raw("Packet received: ", brix_stdlog);
          log_escaped(buffer, int(length));
          stream_puts_raw("\n", brix_stdlog);
        }
        send_ack('+');
        // Tells remote_output_repeats that this packet may be a second copy of one already
        // handled.
        remote_packet_after_nak = attempt > 1;
        return 0;
      }
    }
    send_ack('-');
  }
  puts_raw(_("Ignoring packet error, continuing...\n"));
  // The third nak has already gone out; this acknowledgement keeps the stub from sending the frame
  // yet again.
  send_ack('+');
  return 1;
}

// Equal text alone is no repeat, as a program may print the same line twice; it must also follow a
// nak. The first two such copies are hidden and the third is an error, while any other packet
// resets the count.
bool remote_output_repeats::fresh(const char *packet) {
  constexpr int most = 3;
  if (remote_packet_after_nak && last_ == packet) {
    if (++repeats_ >= most)
      report_error(_("No valid reply from the remote target."));
    return false;
  }
  repeats_ = 0;
  last_ = packet;
  return true;
}

void remote_send(const char *buffer, int length) {
  if (!putpkt(buffer, length))
    report_error(_("Remote target did not acknowledge the packet."));
}

void remote_send_text(const char *text) { remote_send(text, int(std::strlen(text))); }

void remote_receive(char *buffer, long size) {
  if (remote_receive_packet(buffer, size, 0) != 0)
    report_error(_("No valid reply from the remote target."));
}

// BUFFER holds the request on entry and the reply on return. A reply starting with 'E' is an
// error, so this does not suit requests whose data may begin with that letter.
void remote_exchange(char *buffer, long size) {
  remote_send_text(buffer);
  remote_receive(buffer, size);
  if (buffer[0] == 'E')
    report_error(_("Remote failure reply: %s"), buffer);
}

void remote_print_packet(const char *text) {
  puts_raw("\"");
  stream_put_escaped_string_raw(text, '"', brix_stdout);
  puts_raw("\"");
}

void remote_packets_register() {
  remote_state_slot = arch_data_slot_register(remote_state_init, remote_state_free);
  arch_swap_area_register(&remote_address_size, sizeof remote_address_size,
                          remote_address_size_init);
}
