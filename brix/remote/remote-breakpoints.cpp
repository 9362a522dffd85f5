// Breakpoints and watchpoints asked of the stub with the Z and z packets;
// software breakpoints fall back to memory when the stub has no Z0.
#include <cstdio>
#include <cstring>

#include "brix/arch/arch.h"
#include "brix/intl.h"
#include "brix/remote/remote-internal.h"
#include "brix/reporting.h"
#include "brix/modules.h"

namespace {

// "Z0," / "z1," ... the address and ",", then the length as FORMAT gives it.
void z_packet(char *buffer, char letter, int type, jorb_vma address, const char *length_format,
              int length) {
  char *p = buffer;
  *p++ = letter;
  *p++ = char('0' + type);
  *p++ = ',';
  p += hex_number_text(p, remote_mask_address(address));
  std::snprintf(p, 24, length_format, length);
}

int z_type_of_watchpoint(int kind) {
  switch (kind) {
    case 0:
      return 2;
    case 1:
      return 3;
    case 2:
      return 4;
    default:
      report_internal_error(__FILE_NAME__, __LINE__, "hw_bp_to_z: bad watchpoint type %d", kind);
  }
}

int exchange_z(char *packet, packet_config *config, const char *unreachable) {
  remote_buffer buffer;
  remote_send_text(packet);
  remote_receive(buffer.data, buffer.size);
  switch (packet_ok(buffer.data, config)) {
    case PACKET_RESULT_OK:
      return 0;
    case PACKET_RESULT_ERROR:
    case PACKET_RESULT_UNKNOWN:
      return -1;
    default:
      report_internal_error(__FILE_NAME__, __LINE__, "%s", unreachable);
  }
}

// Sends "Z0" or "z0" (LETTER) for ADDRESS into REPLY; ADJUSTED receives
// the masked address as the architecture places its breakpoint there.
void software_z(char letter, jorb_vma address, jorb_vma *adjusted, remote_buffer &reply) {
  jorb_vma masked = remote_mask_address(address);
  int length = 0;
  *adjusted = masked;
  brixarch_breakpoint_from_pc(current_brixarch, adjusted, &length);
  char packet[64];
  z_packet(packet, letter, 0, masked, ",%d", length);
  remote_send_text(packet);
  remote_receive(reply.data, reply.size);
}

}  // namespace

int remote_insert_breakpoint(jorb_vma address, char *shadow) {
  packet_config *z0 = &remote_protocol_Z[0];
  if (z0->support == PACKET_DISABLE)
    return memory_breakpoint_insert(address, shadow);
  jorb_vma adjusted;
  remote_buffer reply;
  software_z('Z', address, &adjusted, reply);
  switch (packet_ok(reply.data, z0)) {
    case PACKET_RESULT_OK:
      return 0;
    case PACKET_RESULT_ERROR:
      return -1;
    default:
      return memory_breakpoint_insert(adjusted, shadow);
  }
}

int remote_remove_breakpoint(jorb_vma address, char *shadow) {
  if (remote_protocol_Z[0].support == PACKET_DISABLE)
    return memory_breakpoint_remove(address, shadow);
  jorb_vma adjusted;
  remote_buffer reply;
  software_z('z', address, &adjusted, reply);
  return reply.data[0] == 'E';
}

namespace {

// A Z1-Z4 insert or remove: the setting must allow it, the stub decides.
int hardware_z(char letter, int type, jorb_vma address, int length, const char *refusal,
               const char *unreachable) {
  packet_config *z = &remote_protocol_Z[type];
  if (z->support == PACKET_DISABLE)
    report_error(refusal, z->name, z->title);
  char packet[64];
  z_packet(packet, letter, type, address, ",%x", length);
  return exchange_z(packet, z, unreachable);
}

}  // namespace

int remote_insert_hw_breakpoint(jorb_vma address, char *) {
  int length = 0;
  brixarch_breakpoint_from_pc(current_brixarch, &address, &length);
  return hardware_z('Z', 1, address, length,
                    _("Can't set hardware breakpoint without the '%s' (%s) packet\n"),
                    "remote_insert_hw_breakpoint: reached end of function");
}

int remote_remove_hw_breakpoint(jorb_vma address, char *) {
  int length = 0;
  brixarch_breakpoint_from_pc(current_brixarch, &address, &length);
  return hardware_z('z', 1, address, length,
                    _("Can't clear hardware breakpoint without the '%s' (%s) packet\n"),
                    "remote_remove_hw_breakpoint: reached end of function");
}

int remote_insert_watchpoint(jorb_vma address, int length, int kind) {
  return hardware_z('Z', z_type_of_watchpoint(kind), address, length,
                    _("Can't set hardware watchpoints without the '%s' (%s) packet\n"),
                    "remote_insert_watchpoint: reached end of function");
}

int remote_remove_watchpoint(jorb_vma address, int length, int kind) {
  return hardware_z('z', z_type_of_watchpoint(kind), address, length,
                    _("Can't clear hardware watchpoints without the '%s' (%s) packet\n"),
                    "remote_remove_watchpoint: reached end of function");
}

int remote_can_use_hw_resources(int kind, int count, int other_type) {
  // The breakpoint layer's kind for hardware breakpoints.
  constexpr int hardware_breakpoint_kind = 2;
  // A stub that answered a packet as unknown cannot give the resource.
  int packet = kind == hardware_breakpoint_kind ? 1 : kind >= 6 && kind <= 8 ? kind - 4 : 0;
  if (packet != 0 && remote_protocol_Z[packet].support == PACKET_DISABLE)
    return 0;
  if (kind == hardware_breakpoint_kind) {
    if (remote_hw_breakpoint_limit == 0)
      return 0;
    if (remote_hw_breakpoint_limit < 0)
      return 1;
    return count <= remote_hw_breakpoint_limit ? 1 : -1;
  }
  if (remote_hw_watchpoint_limit == 0)
    return 0;
  if (remote_hw_watchpoint_limit < 0)
    return 1;
  if (other_type)
    return -1;
  return count <= remote_hw_watchpoint_limit ? 1 : -1;
}

int remote_stopped_by_watchpoint() { return watchpoint_hit_flag; }

jorb_vma remote_stopped_data_address() { return watchpoint_hit_flag ? watchpoint_hit_address : 0; }
