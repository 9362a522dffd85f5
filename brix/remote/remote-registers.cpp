// The remote targets' registers: the whole block read with "g", one
// register written with "P" or the block with "G", through the register
// map of the protocol state.
#include <cctype>
#include <cstring>
#include <vector>

#include "brix/arch/arch.h"
#include "brix/cli/builtins.h"
#include "brix/intl.h"
#include "brix/remote/remote-internal.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/modules.h"

// Moves register values between the debugger's register cache and the stub. A fetch decodes one
// hexadecimal text into a byte block and supplies the mapped registers from their offsets in it. A
// store tries the packet for a single register first and otherwise sends the block collected from
// the cache. The count kept here links the two directions: the size of the last block read limits
// how many bytes a block write sends.
int register_bytes_found;

namespace {

constexpr int max_stale_register_replies = 3;

// The letters accepted are lower case, so replies such as "OK" or "E01" are not taken for register
// contents.
bool starts_register_text(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f') || c == 'x';
}

// The block with room for the last register however the map is laid out.
std::vector<unsigned char> zeroed_block(const remote_state *rs) {
  return std::vector<unsigned char>(std::size_t(rs->sizeof_g_packet) + MAX_REGISTER_SIZE, 0);
}

int raw_size(int regnum) {
  int size = brixarch_deprecated_register_raw_size(current_brixarch, regnum);
  return size > MAX_REGISTER_SIZE ? MAX_REGISTER_SIZE : size;
}

}  // namespace

packet_reg *packet_reg_from_regnum(remote_state *rs, long regnum) {
  // The range test has to come before the indexing. The check after it holds the map to its rule
  // that entry n describes register n.
  if (regnum < 0 || regnum >= rs->num_regs)
    return nullptr;
  packet_reg *r = &rs->regs[regnum];
  if (r->regnum != regnum)
    report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.",
                          "packet_reg_from_regnum", "r->regnum == regnum");
  return r;
}

packet_reg *packet_reg_from_pnum(remote_state *rs, std::int64_t pnum) {
  for (int i = 0; i < rs->num_regs; i++)
    if (rs->regs[i].pnum == pnum)
      return &rs->regs[i];
  return nullptr;
}

void remote_fetch_registers(int regnum) {
  remote_state *rs = remote_state_current();
  remote_set_thread(ptid_pid_part(inferior_id), 1);
  if (regnum >= 0) {
    packet_reg *reg = packet_reg_from_regnum(rs, regnum);
    if (reg == nullptr)
      report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.",
                            "remote_fetch_registers", "reg != NULL");
    if (!reg->in_g_packet)
      report_internal_error(__FILE_NAME__, __LINE__,
                            "Attempt to fetch a non G-packet register when this remote.c does "
                            "not support the p-packet.");
  }
  remote_buffer buffer;
  std::strcpy(buffer.data, "g");
  remote_exchange(buffer.data, buffer.size);
  // Set while it is still zero, and counted in characters of text, two to a register byte.
  if (rs->actual_register_packet_size == 0)
    rs->actual_register_packet_size = long(std::strlen(buffer.data));
  // A reply out of step is followed by the real one; a stub that keeps
  // sending something else gets a few more chances, and then its reply is
  // decoded as it is, which names the character that is not hexadecimal.
  for (int stale = 0; stale < max_stale_register_replies && !starts_register_text(buffer.data[0]);
       stale++) {
    if (remote_debug)
      stream_puts_raw("Bad register packet; fetching a new packet\n", brix_stdlog);
    remote_receive(buffer.data, buffer.size);
  }

  std::vector<unsigned char> block = zeroed_block(rs);
  const char *p = buffer.data;
  long i = 0;
  bool odd = false;
  // Each byte takes two characters, so "0a1f" gives 0x0a and 0x1f. Bytes the reply does not reach
  // stay zero.
  for (; i < rs->sizeof_g_packet && p[0] != '\0'; i++, p += 2) {
    if (p[1] == '\0') {
      report_warning(_("Remote reply is of odd length: %s"), buffer.data);
      odd = true;
      break;
    }
    if (p[0] == 'x' && p[1] == 'x')
      block[std::size_t(i)] = 0;
    else
      block[std::size_t(i)] =
          static_cast<unsigned char>(hex_digit_value(p[0]) << 4 | hex_digit_value(p[1]));
  }
  // The length is judged just when the count changes, so a stub that keeps sending the same short
  // block is not warned about at every fetch.
  if (!odd && i != register_bytes_found) {
    register_bytes_found = int(i);
    if (brixarch_register_bytes_ok_p(current_brixarch) &&
        !brixarch_register_bytes_ok(current_brixarch, i))
      report_warning(_("Remote reply is too short: %s"), buffer.data);
  }

  long text_length = long(std::strlen(buffer.data));
  for (int r = 0; r < rs->num_regs; r++) {
    packet_reg &reg = rs->regs[r];
    if (!reg.in_g_packet || reg.offset < 0 || reg.offset >= rs->sizeof_g_packet)
      continue;
    register_supply_value(reg.regnum, block.data() + reg.offset);
    // Byte offset 4 is character 8 of the text. An 'x' there marks the register as unavailable,
    // although a zero was supplied for it above.
    if (long(reg.offset) * 2 < text_length && buffer.data[reg.offset * 2] == 'x')
      set_register_cached(reg.regnum, -1);
  }
}

// A "G" packet carries the whole block, so the other registers must be in the cache before one is
// changed, or wrong contents would go out with it. Once "P" is known to work this reading is
// needless.
void remote_prepare_to_store() {
  if (remote_protocol_P.support == PACKET_ENABLE)
    return;
  remote_state *rs = remote_state_current();
  unsigned char scratch[MAX_REGISTER_SIZE];
  for (int r = 0; r < rs->num_regs; r++)
    if (rs->regs[r].in_g_packet)
      regcache_raw_read(current_regcache, rs->regs[r].regnum, scratch);
}

int remote_store_register_p(int regnum) {
  remote_state *rs = remote_state_current();
  packet_reg *reg = packet_reg_from_regnum(rs, regnum);
  remote_buffer buffer(80);
  char *p = buffer.data;
  *p++ = 'P';
  p += hex_number_text(p, std::uint64_t(reg->pnum));
  *p++ = '=';
  unsigned char value[MAX_REGISTER_SIZE];
  register_collect_bytes(reg->regnum, value);
  bytes_to_hex(reinterpret_cast<const char *>(value), p, raw_size(reg->regnum));
  remote_exchange(buffer.data, buffer.size);
  // An empty reply is how a stub declines a packet it does not know; any other reply counts as
  // recognition.
  return buffer.data[0] != '\0';
}

void remote_store_registers(int regnum) {
  remote_state *rs = remote_state_current();
  remote_set_thread(ptid_pid_part(inferior_id), 1);
  if (regnum >= 0) {
    switch (remote_protocol_P.support) {
      case PACKET_ENABLE:
        if (remote_store_register_p(regnum))
          return;
        // This call is relied on not to return, as the next case follows without a break.
        report_error(_("Protocol error: P packet not recognized by stub"));
      case PACKET_SUPPORT_UNKNOWN:
        if (remote_store_register_p(regnum)) {
          remote_protocol_P.support = PACKET_ENABLE;
          return;
        }
        // Later stores skip the attempt, and this one goes on to the block write below.
        remote_protocol_P.support = PACKET_DISABLE;
        break;
      default:
        break;
    }
  }
  std::vector<unsigned char> block = zeroed_block(rs);
  for (int r = 0; r < rs->num_regs; r++) {
    packet_reg &reg = rs->regs[r];
    if (reg.in_g_packet && reg.offset >= 0 && reg.offset < rs->sizeof_g_packet)
      register_collect_bytes(reg.regnum, block.data() + reg.offset);
  }
  // Before any "g" reply the stub's block size is unknown: send the whole
  // block rather than a text cut at its first zero byte.
  long count = register_bytes_found > 0 ? register_bytes_found : rs->sizeof_g_packet;
  if (count > rs->sizeof_g_packet)
    count = rs->sizeof_g_packet;
  // One character for 'G', two for each byte and one for the terminator: 100 bytes need 202.
  remote_buffer buffer(count * 2 + 2);
  buffer.data[0] = 'G';
  bytes_to_hex(reinterpret_cast<const char *>(block.data()), buffer.data + 1, int(count));
  remote_exchange(buffer.data, buffer.size);
}
