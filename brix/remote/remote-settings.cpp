// The user's control of the remote protocol: the optional packets and how
// their support is learned, the "set remote" settings, and the commands and
// target operations built on single queries (monitor, compare-sections,
// symbol lookup, section offsets, the generic query, maintenance packet,
// info remote-process); and the registration of the remote modules.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "brix/cli/builtins.h"
#include "brix/cli/command-table.h"
#include "brix/cli/settings.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/remote/remote-internal.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"

// Keeps, for each optional packet, what the user asked for and what is currently believed about
// the stub, and runs the commands and queries that depend on it. The user's choice is turned into
// a support state, and the first reply to a packet of unknown support then settles that state as
// enabled or disabled. The query functions share one pattern: send a text, receive into a buffer,
// and decide by the first characters, where an empty reply means the stub does not know the
// request. Registration hangs the settings and commands on the command lists and puts a hook in
// place for new symbol files.
packet_config remote_protocol_binary_download = {"X", "binary-download", PACKET_DETECT_AUTO, 0};
packet_config remote_protocol_qsymbol = {"qSymbol", "symbol-lookup", PACKET_DETECT_AUTO, 0};
// Unlike the others, this packet and the next start switched off, so they are not probed until the
// user turns them on or to automatic.
packet_config remote_protocol_e = {"e", "step-over-range", PACKET_DETECT_OFF, 0};
packet_config remote_protocol_E = {"E", "step-over-range-w-signal", PACKET_DETECT_OFF, 0};
packet_config remote_protocol_P = {"P", "set-register", PACKET_DETECT_AUTO, 0};
// The index into this array is the digit in the packet's name, so the order of the entries
// matters.
packet_config remote_protocol_Z[5] = {
    {"Z0", "software-breakpoint", PACKET_DETECT_AUTO, 0},
    {"Z1", "hardware-breakpoint", PACKET_DETECT_AUTO, 0},
    {"Z2", "write-watchpoint", PACKET_DETECT_AUTO, 0},
    {"Z3", "read-watchpoint", PACKET_DETECT_AUTO, 0},
    {"Z4", "access-watchpoint", PACKET_DETECT_AUTO, 0},
};

int remote_break;
// Negative means no limit, for this and the breakpoint limit below.
int remote_hw_watchpoint_limit = -1;
int remote_hw_breakpoint_limit = -1;

namespace {

// Heads of the lists of subcommands under "set remote" and "show remote". Registration fills them,
// and later settings are added through their addresses.
command_element *set_remote_list;
command_element *show_remote_list;
// "Z-packet": copied into the five Z settings when set.
int z_packet_detect = PACKET_DETECT_ON;

// The order "show remote" lists them in.
packet_config *const all_packets[] = {
    &remote_protocol_Z[0], &remote_protocol_Z[1], &remote_protocol_Z[2],
    &remote_protocol_Z[3], &remote_protocol_Z[4], &remote_protocol_e,
    &remote_protocol_E,    &remote_protocol_P,    &remote_protocol_qsymbol,
    &remote_protocol_binary_download,
};

// A value outside the three states yields a visible word instead of stopping the listing.
const char *support_word(int support) {
  switch (support) {
    case PACKET_ENABLE:
      return "enabled";
    case PACKET_DISABLE:
      return "disabled";
    case PACKET_SUPPORT_UNKNOWN:
      return "unknown";
    default:
      return "internal-error";
  }
}

// The pattern must hold exactly two %s conversions. A result longer than 199 characters is cut by
// snprintf, not overrun.
std::string format(const char *pattern, const char *a, const char *b) {
  char text[200];
  std::snprintf(text, sizeof text, pattern, a, b);
  return text;
}

// The command table has already stored the new choice in the detect field when this runs; what
// remains is to derive the support state from it. The configuration is found through the context
// attached at registration, which lets one handler serve all the packets.
void set_packet(char *, int, command_element *c) {
  packet_config_update(static_cast<packet_config *>(get_command_context(c)));
}

void show_packet(char *, int, command_element *c) {
  packet_config_show(static_cast<packet_config *>(get_command_context(c)));
}

// Registers the set and show commands for one packet under its title, such as
// "set-register-packet", and for a legacy packet a second pair under its protocol name, such as
// "P-packet". Both pairs write the same detect field, so either name shows a change made through
// the other.
void add_packet_setting(packet_config *config, bool legacy) {
  std::string name = std::string(config->title) + "-packet";
  std::string set_doc = format("Set use of remote protocol `%s' (%s) packet", config->name,
                               config->title);
  std::string show_doc = format("Show current use of remote protocol `%s' (%s) packet",
                                config->name, config->title);
  // The command table keeps these texts for the life of the process.
  auto keep = [](const std::string &s) { return copy_string_n(s.data(), s.size()); };
  // Filled in by the registration call and reused for the alias, so the words and contexts of the
  // first pair must be attached before the second call replaces these pointers.
  command_element *set = nullptr;
  command_element *show = nullptr;
  register_setting_pair_full(keep(name), class_obscure, var_auto_boolean, &config->detect,
                             keep(set_doc), keep(show_doc), set_packet, show_packet,
                             &set_remote_list, &show_remote_list, &set, &show);
  set->enum_words = auto_boolean_words;
  // Without the context, set_packet and show_packet would have no configuration to work on.
  set_command_context(set, config);
  set_command_context(show, config);
  if (legacy) {
    std::string alias = std::string(config->name) + "-packet";
    register_setting_pair_full(keep(alias), class_obscure, var_auto_boolean, &config->detect,
                               keep(set_doc), keep(show_doc), set_packet, show_packet,
                               &set_remote_list, &show_remote_list, &set, &show);
    set->enum_words = auto_boolean_words;
    set_command_context(set, config);
    set_command_context(show, config);
  }
}

// Overwrites the individual choices of the five packets. One of them can still be changed on its
// own afterwards, since the shared value is copied here and not consulted later.
void set_z_packets(char *, int, command_element *) {
  for (packet_config &z : remote_protocol_Z) {
    z.detect = z_packet_detect;
    packet_config_update(&z);
  }
}

void show_z_packets(char *, int, command_element *) {
  for (packet_config &z : remote_protocol_Z)
    packet_config_show(&z);
}

// The new-symbol-file hook found in place at start-up.
void (*previous_symbol_file_hook)(objfile *file);

// A new symbol file may name the symbols the stub asks for.
void remote_new_objfile(objfile *file) {
  if (remote_descriptor != nullptr && file != nullptr)
    remote_check_symbols(file);
  else if (previous_symbol_file_hook != nullptr)
    previous_symbol_file_hook(file);
}

// The prefix needs a handler, but "set remote" without a subcommand changes nothing.
void handle_set_remote(char *, int) {}

void handle_show_remote(char *, int) {
  for (packet_config *config : all_packets)
    packet_config_show(config);
}

// This handler and the three below differ in direction and in the configuration they pass; the
// write pair also serves the older "remotewritesize" commands.
void set_memory_write_packet_size(char *arguments, int) {
  memory_packet_size_set(arguments, &memory_write_packet_config);
}
void show_memory_write_packet_size(char *, int) {
  memory_packet_size_show(&memory_write_packet_config);
}
void set_memory_read_packet_size(char *arguments, int) {
  memory_packet_size_set(arguments, &memory_read_packet_config);
}
void show_memory_read_packet_size(char *, int) {
  memory_packet_size_show(&memory_read_packet_config);
}

// --- Queries ----------------------------------------------------------------------

std::uint32_t crc_table[256];

// Compares the loaded sections of the executable with the target's memory by checksum, so the
// contents need not be transferred. For each section the stub is asked for a CRC over the address
// range, the same CRC is computed from the file, and the two are compared. A mismatch does not end
// the loop; a fault or an unsupported request does.
void handle_compare_sections(char *arguments, int) {
  if (exec_jorb == nullptr)
    report_error(_("command cannot be used without an exec file"));
  if (std::strcmp(target_current.short_name, "remote") != 0)
    report_error(_("command can only be used with remote target"));
  // An empty argument is treated like none, and null then selects all the loaded sections.
  const char *wanted = arguments != nullptr && *arguments != '\0' ? arguments : nullptr;
  bool found = false;
  bool mismatched = false;
  remote_buffer buffer;
  for (asection *s = exec_jorb->sections; s != nullptr; s = s->next) {
    if (!(s->flags & SEC_LOAD))
      continue;
    jorb_size_type size = jorb_section_size(s);
    // Empty sections are passed over before the section counts as found, so naming one leads to
    // the "No loaded section" message at the end.
    if (size == 0 || (wanted != nullptr && std::strcmp(wanted, s->name) != 0))
      continue;
    found = true;
    // No room is made for more than the file holds.
    if (!_jorb_section_size_plausible(exec_jorb, s))
      report_error(_("Could not read section %s of the executable."), s->name);
    // Address and size go out in hexadecimal without a prefix: 0x100 bytes at 0x8000 are asked for
    // as "qCRC:8000,100".
    jorb_vma start = s->lma;
    std::snprintf(buffer.data, std::size_t(buffer.size), "qCRC:%llx,%llx",
                  static_cast<unsigned long long>(start), static_cast<unsigned long long>(size));
    remote_send_text(buffer.data);
    // The file's CRC is made while the stub works on its own.
    std::vector<unsigned char> contents(static_cast<std::size_t>(size));
    if (!jorb_get_section_contents(exec_jorb, s, contents.data(), 0, size))
      report_error(_("Could not read section %s of the executable."), s->name);
    // The starting value is all ones and the result is not inverted at the end. The stub has to
    // follow the same convention, or equal contents would appear to differ.
    std::uint32_t host = remote_crc32(0xffffffffu, contents.data(), long(size));
    remote_receive(buffer.data, buffer.size);
    std::string first = address_hex_padded(start);
    // The end of the range is exclusive: 0x100 bytes at 0x8000 are shown as 0x8000 to 0x8100.
    std::string last = address_hex_padded(start + size);
    if (buffer.data[0] == 'E')
      report_error(_("target memory fault, section %s, range 0x%s -- 0x%s"), s->name,
                   first.c_str(), last.c_str());
    // Whatever is neither an error nor a checksum, the empty reply included, means the request is
    // not supported.
    if (buffer.data[0] != 'C')
      report_error(_("remote target does not support this operation"));
    // Digits are gathered until the first character that is not hexadecimal, so "C1a2b" gives
    // 0x1a2b. With more than eight digits the upper ones would be shifted out.
    std::uint32_t target = 0;
    for (const char *p = buffer.data + 1; std::isxdigit(static_cast<unsigned char>(*p)); p++)
      target = target << 4 | std::uint32_t(hex_digit_value(*p));
    print_paged(_("Section %s, range 0x%s -- 0x%s: "), s->name, first.c_str(), last.c_str());
    if (host == target) {
      print_paged(_("matched.\n"));
    } else {
      print_paged(_("MIS-MATCHED!\n"));
      mismatched = true;
    }
  }
  // One summary after the loop, so that the result of each section is seen first.
  if (mismatched)
    report_warning(_("One or more sections of the remote executable does not match\nthe loaded "
                     "file\n"));
  if (wanted != nullptr && !found)
    print_paged(_("No loaded section named '%s'.\n"), wanted);
}

// Sends the user's text as it stands and prints the raw reply. The reply is not interpreted, so an
// error or an empty answer is simply shown, and no support state changes.
void handle_maintenance_packet(char *text, int) {
  if (remote_descriptor == nullptr)
    report_error(_("command can only be used with remote target"));
  if (text == nullptr || *text == '\0')
    report_error(_("remote-packet command requires packet text as argument"));
  puts_paged("sending: ");
  remote_print_packet(text);
  puts_paged("\n");
  remote_send_text(text);
  remote_buffer buffer;
  remote_receive(buffer.data, buffer.size);
  puts_paged("received: ");
  remote_print_packet(buffer.data);
  puts_paged("\n");
}

// Prints process information piece by piece. The first query opens the listing and each follow-up
// asks for the next piece, until a reply arrives that does not start with 'O'.
void handle_info_remote_process(char *, int) {
  if (remote_descriptor == nullptr)
    report_error(_("Command can only be used when connected to the remote target."));
  remote_buffer buffer;
  remote_send_text("qfProcessInfo");
  remote_receive(buffer.data, buffer.size);
  // The stub does not know the query; nothing is printed.
  if (buffer.data[0] == '\0')
    return;
  if (buffer.data[0] == 'E')
    report_error(_("info proc: target error."));
  while (buffer.data[0] == 'O') {
    remote_print_target_output(buffer.data + 1);
    remote_send_text("qsProcessInfo");
    remote_receive(buffer.data, buffer.size);
  }
}

}  // namespace

// Derives the support state from the user's choice. A forced choice settles it at once, while
// automatic detection goes back to unknown and drops what was learned before, so the next use of
// the packet probes the stub again.
void packet_config_update(packet_config *config) {
  switch (config->detect) {
    case PACKET_DETECT_ON:
      config->support = PACKET_ENABLE;
      break;
    case PACKET_DETECT_OFF:
      config->support = PACKET_DISABLE;
      break;
    default:
      config->support = PACKET_SUPPORT_UNKNOWN;
      break;
  }
}

// Brings all the packets back to the state their settings imply. What one stub answered says
// nothing about another, so anything learned automatically has to be forgotten before a different
// stub is used.
void packet_configs_reset() {
  for (packet_config *config : all_packets)
    packet_config_update(config);
}

// The current state is worth showing separately in automatic mode, as there it depends on the
// replies seen so far and not on the setting alone.
void packet_config_show(packet_config *config) {
  if (config->detect == PACKET_DETECT_AUTO)
    print_paged(_("Support for remote protocol `%s' (%s) packet is auto-detected, currently "
                  "%s.\n"),
                config->name, config->title, support_word(config->support));
  else
    print_paged(_("Support for remote protocol `%s' (%s) packet is currently %s.\n"),
                config->name, config->title, support_word(config->support));
}

// Classifies the reply to an optional packet and learns from it whether the stub supports the
// packet. A reply with any text proves support; an empty one proves the lack of it. The result
// separates success, a reported error and an unknown packet, so that the caller can turn to
// another method in the last case. It must be given the reply to that very packet, or the wrong
// state is learned.
int packet_ok(const char *reply, packet_config *config) {
  if (reply[0] != '\0') {
    if (config->support == PACKET_SUPPORT_UNKNOWN) {
      if (remote_debug)
        stream_print_raw(brix_stdlog, "Packet %s (%s) is supported\n", config->name,
                         config->title);
      // Even an error reply counts, since the stub had to recognize the packet in order to refuse
      // it.
      config->support = PACKET_ENABLE;
    } else if (config->support == PACKET_DISABLE) {
      // Text in reply to a packet marked as disabled means a caller sent it without checking the
      // state first.
      report_internal_error(__FILE_NAME__, __LINE__, "packet_ok: attempt to use a disabled packet");
    }
    if (std::strcmp(reply, "OK") == 0)
      return PACKET_RESULT_OK;
    // An error is 'E' with exactly two hexadecimal digits, as in "E01". A longer text such as
    // "E012" is taken as data and reported as success.
    if (reply[0] == 'E' && std::isxdigit(static_cast<unsigned char>(reply[1])) &&
        std::isxdigit(static_cast<unsigned char>(reply[2])) && reply[3] == '\0')
      return PACKET_RESULT_ERROR;
    return PACKET_RESULT_OK;
  }
  // An empty reply contradicts the enabled state. In automatic mode an earlier reply had proved
  // support, so the stub is inconsistent; otherwise the user forced a packet on that the stub does
  // not have.
  if (config->support == PACKET_ENABLE) {
    if (config->detect == PACKET_DETECT_AUTO)
      report_error(_("Protocol error: %s (%s) conflicting enabled responses."), config->name,
                   config->title);
    report_error(_("Enabled packet %s (%s) not recognized by stub"), config->name, config->title);
  }
  if (config->support == PACKET_SUPPORT_UNKNOWN) {
    if (remote_debug)
      stream_print_raw(brix_stdlog, "Packet %s (%s) is NOT supported\n", config->name,
                       config->title);
    config->support = PACKET_DISABLE;
  }
  // Reached with the packet disabled, either just now or before this call.
  return PACKET_RESULT_UNKNOWN;
}

// Computes a CRC-32 one byte at a time, most significant bit first, through a table built on first
// use. The caller supplies the starting value and gets the raw remainder back, so a long block can
// be processed in pieces by passing each result into the next call. A length of zero returns the
// starting value unchanged.
std::uint32_t remote_crc32(std::uint32_t crc, const unsigned char *bytes, long length) {
  // Entry 1 serves as the mark that the table is filled. It starts as 0x01000000, seven shifts
  // bring it to 0x80000000, and the eighth drops the top bit and leaves 0x04c11db7, which is not
  // zero.
  if (crc_table[1] == 0)
    for (std::uint32_t i = 0; i < 256; i++) {
      std::uint32_t c = i << 24;
      for (int j = 0; j < 8; j++)
        c = c & 0x80000000u ? c << 1 ^ 0x04c11db7u : c << 1;
      crc_table[i] = c;
    }
  // The top byte of the remainder, combined with the data byte, selects the entry; the other three
  // bytes move up by one place.
  for (long i = 0; i < length; i++)
    crc = crc << 8 ^ crc_table[(crc >> 24 ^ bytes[i]) & 255];
  return crc;
}

// Asks the stub where it placed the program and relocates the main object file to match. The reply
// must have the form "Text=1000;Data=2000;Bss=2000", with hexadecimal values in that order. It is
// parsed completely before anything is changed, so a malformed reply leaves the offsets as they
// were.
void remote_get_offsets() {
  remote_buffer buffer;
  remote_send_text("qOffsets");
  remote_receive(buffer.data, buffer.size);
  if (buffer.data[0] == '\0')
    return;
  if (buffer.data[0] == 'E') {
    report_warning(_("Remote failure reply: %s"), buffer.data);
    return;
  }
  jorb_vma values[3] = {};
  // The separators belong to the keys, so matching the second and third key also checks that a
  // semicolon follows the value before.
  const char *const keys[3] = {"Text=", ";Data=", ";Bss="};
  const char *p = buffer.data;
  for (int i = 0; i < 3; i++) {
    std::size_t n = std::strlen(keys[i]);
    if (std::strncmp(p, keys[i], n) != 0)
      report_error(_("Malformed response to offset query, %s"), buffer.data);
    p += n;
    const char *start = p;
    jorb_vma v = 0;
    for (; *p != '\0' && *p != ';'; p++) {
      if (!std::isxdigit(static_cast<unsigned char>(*p)))
        report_error(_("Malformed response to offset query, %s"), buffer.data);
      v = v << 4 | jorb_vma(hex_digit_value(*p));
    }
    // A key without digits, as in "Text=;Data=0", is an error and not a zero.
    if (p == start)
      report_error(_("Malformed response to offset query, %s"), buffer.data);
    values[i] = v;
  }
  if (*p != '\0')
    report_error(_("Malformed response to offset query, %s"), buffer.data);
  // Without a program there is nothing to relocate, though the reply has been checked by then.
  objfile *file = main_objfile;
  if (file == nullptr)
    return;
  if (file->sect_index_text < 0)
    report_internal_error(__FILE_NAME__, __LINE__, "sect_index_text not initialized");
  if (file->sect_index_data < 0)
    report_internal_error(__FILE_NAME__, __LINE__, "sect_index_data not initialized");
  // Starts from the present offsets, so that sections the reply does not mention keep theirs.
  std::vector<jorb_vma> offsets(file->section_offsets,
                                file->section_offsets + file->section_offset_count);
  offsets[std::size_t(file->sect_index_text)] = values[0];
  offsets[std::size_t(file->sect_index_data)] = values[1];
  // The stub's bss value is not used: bss moves with the data.
  if (file->sect_index_bss >= 0)
    offsets[std::size_t(file->sect_index_bss)] = values[1];
  objfile_apply_offsets(file, offsets.data());
}

// Offers the stub symbol lookups and then lets it lead: each reply of the form "qSymbol:" plus a
// hexadecimal name is a question, answered with the address or with an empty address field. The
// conversation ends at the first reply of any other form. The file passed in is not consulted.
void remote_check_symbols(objfile *) {
  if (remote_descriptor == nullptr || remote_protocol_qsymbol.support == PACKET_DISABLE)
    return;
  remote_buffer reply;
  remote_buffer message;
  remote_send_text("qSymbol::");
  remote_receive(reply.data, reply.size);
  // Called for its effect on the support state. An empty reply also fails the loop condition, so
  // the result needs no test.
  packet_ok(reply.data, &remote_protocol_qsymbol);
  while (std::strncmp(reply.data, "qSymbol:", 8) == 0) {
    const char *hex_name = reply.data + 8;
    // Two digits make one character, and one place is added for the terminator, which the
    // conversion is not given room to write.
    std::vector<char> name(std::strlen(hex_name) / 2 + 1);
    name[std::size_t(hex_to_bytes(hex_name, name.data(), int(name.size() - 1)))] = '\0';
    msymbol *sym = msymbol_lookup_by_name(name.data(), nullptr, nullptr);
    // An unknown name still has to be answered, or the stub would be left waiting. For "main" the
    // answer is "qSymbol::6d61696e", with nothing between the colons.
    if (sym == nullptr) {
      std::snprintf(message.data, std::size_t(message.size), "qSymbol::%s", hex_name);
    } else {
      char address[20];
      hex_number_text(address, sym->ginfo.value.address);
      std::snprintf(message.data, std::size_t(message.size), "qSymbol:%s:%s", address, hex_name);
    }
    remote_send_text(message.data);
    remote_receive(reply.data, reply.size);
  }
}

// Runs a command in the stub's own monitor. The command goes out as hexadecimal text, and replies
// are read until one finishes the exchange: "OK", an error, an empty reply, or a final text of
// hexadecimal output. Replies starting with 'O' carry output along the way and keep the loop
// going.
void remote_rcmd(char *command, ui_file_object *output) {
  if (remote_descriptor == nullptr)
    report_error(_("remote rcmd is only available after target open"));
  // No command is sent as an empty one, leaving it to the stub how to respond.
  if (command == nullptr)
    command = const_cast<char *>("");
  remote_state *rs = remote_state_current();
  long length = long(std::strlen(command));
  // Each character doubles in hexadecimal, and eight characters are kept spare. With a packet size
  // of 400, a command of 193 characters just fits, as 6 + 386 + 8 is 400, and one of 194 is
  // refused.
  if (long(std::strlen("qRcmd,")) + length * 2 + 8 > rs->remote_packet_size)
    report_error(_("\"monitor\" command ``%s'' is too long\n"), command);
  remote_buffer buffer;
  std::strcpy(buffer.data, "qRcmd,");
  bytes_to_hex(command, buffer.data + 6, int(length));
  remote_send_text(buffer.data);
  remote_output_repeats output_seen;
  for (;;) {
    remote_receive(buffer.data, buffer.size);
    const char *p = buffer.data;
    if (p[0] == '\0')
      report_error(_("Target does not support this command\n"));
    // "OK" starts with the same letter as console output. The second character tells them apart,
    // since 'K' is not a hexadecimal digit.
    if (p[0] == 'O' && p[1] != 'K') {
      if (output_seen.fresh(p))
        remote_print_target_output(p + 1);
      continue;
    }
    if (std::strcmp(p, "OK") == 0)
      return;
    if (p[0] == 'E' && std::isdigit(static_cast<unsigned char>(p[1])) &&
        std::isdigit(static_cast<unsigned char>(p[2])) && p[3] == '\0')
      report_error(_("Protocol error with Rcmd"));
    // The remaining case is output in the final reply, written to the caller's stream: "6869"
    // becomes "hi". A single digit left at the end is ignored.
    for (; p[0] != '\0' && p[1] != '\0'; p += 2) {
      char c = char(hex_digit_value(p[0]) << 4 | hex_digit_value(p[1]));
      stream_write_bytes(output, &c, 1);
    }
    return;
  }
}

// Sends a query made of 'q', the type letter and the key, and leaves the raw reply in the caller's
// buffer. The buffer must hold a whole packet; if it is too small, the needed size is stored
// through the pointer and -1 returned, so a caller can ask for the size first. This works without
// a connection, as that is tested later.
int remote_query(int type, char *key, char *buffer, int *size) {
  remote_state *rs = remote_state_current();
  if (size == nullptr)
    report_error(_("null pointer to remote bufer size specified"));
  if (*size < rs->remote_packet_size) {
    *size = int(rs->remote_packet_size);
    return -1;
  }
  if (remote_descriptor == nullptr)
    report_error(_("remote query is only available after target open"));
  if (type < 'A' || type > 'Z')
    report_error(_("invalid remote query type"));
  if (key == nullptr)
    report_error(_("null remote query specified"));
  if (buffer == nullptr)
    report_error(_("remote query requires a buffer to receive data"));
  std::string packet = "q";
  packet += char(type);
  for (const char *p = key; *p != '\0'; p++) {
    // '$' and '#' frame a packet on the line, so neither may appear inside the key.
    if (!std::isprint(static_cast<unsigned char>(*p)) || *p == '$' || *p == '#')
      report_error(_("illegal characters in query string"));
    packet += *p;
  }
  // Eight characters of the packet size are kept free, so a size of 400 allows 392, counting the
  // 'q' and the type.
  if (long(packet.size()) > rs->remote_packet_size - 8)
    report_error(_("query larger than available buffer"));
  remote_send_text(packet.c_str());
  remote_receive(buffer, *size);
  return 0;
}

// Registers all the settings and commands of this part. It must run once: a second run would save
// remote_new_objfile as its own predecessor, and with no connection the hook would then call
// itself without end.
void remote_settings_register() {
  static const char remote_doc[] =
      "Remote protocol specific variables\nConfigure various remote-protocol specific variables "
      "such as\nthe packets being used";
  register_prefix_command("remote", class_internals, handle_set_remote, remote_doc,
                          &set_remote_list, "set remote ", 0, &set_list);
  register_prefix_command("remote", class_internals, handle_show_remote, remote_doc,
                          &show_remote_list, "show remote ", 0, &show_list);

  remote_fileio_register_commands(&set_remote_list, &show_remote_list);
  // Two packets also answer to their protocol names, as "X-packet" and "P-packet".
  for (packet_config *config : all_packets)
    add_packet_setting(config, config == &remote_protocol_binary_download ||
                                   config == &remote_protocol_P);
  register_setting_pair("Z-packet", class_obscure, var_auto_boolean, &z_packet_detect,
                        "Set use of remote protocol `Z' packets",
                        "Show use of remote protocol `Z' packets ", set_z_packets, show_z_packets,
                        &set_remote_list, &show_remote_list);

  // Placed directly under "set" and "show", not under the "remote" prefix.
  register_boolean_setting("remotebreak", class_support, &remote_break,
                           "Set whether to send break if interrupted.\n",
                           "Show whether to send break if interrupted.\n", nullptr, nullptr,
                           &set_list, &show_list);
  register_command("remotewritesize", no_class, set_memory_write_packet_size,
                   "Set the maximum number of bytes per memory write packet (deprecated).\n",
                   &set_list);
  register_command("remotewritesize", no_class, show_memory_write_packet_size,
                   "Show the maximum number of bytes per memory write packet (deprecated).\n",
                   &show_list);
  register_command(
      "memory-write-packet-size", no_class, set_memory_write_packet_size,
      "Set the maximum number of bytes per memory-write packet.\nSpecify the number of bytes in "
      "a packet or 0 (zero) for the\ndefault packet size.  The actual limit is further "
      "reduced\ndependent on the target.  Specify ``fixed'' to disable the\nfurther restriction "
      "and ``limit'' to enable that restriction\n",
      &set_remote_list);
  register_command("memory-write-packet-size", no_class, show_memory_write_packet_size,
                   "Show the maximum number of bytes per memory-write packet.\n",
                   &show_remote_list);
  register_command(
      "memory-read-packet-size", no_class, set_memory_read_packet_size,
      "Set the maximum number of bytes per memory-read packet.\nSpecify the number of bytes in "
      "a packet or 0 (zero) for the\ndefault packet size.  The actual limit is further "
      "reduced\ndependent on the target.  Specify ``fixed'' to disable the\nfurther restriction "
      "and ``limit'' to enable that restriction\n",
      &set_remote_list);
  register_command("memory-read-packet-size", no_class, show_memory_read_packet_size,
                   "Show the maximum number of bytes per memory-read packet.\n",
                   &show_remote_list);
  // No handler is attached to the two limits, so a new value takes effect when the variable is
  // next read.
  register_setting_pair("hardware-watchpoint-limit", no_class, var_plain_integer,
                        &remote_hw_watchpoint_limit,
                        "Set the maximum number of target hardware watchpoints.\nSpecify a "
                        "negative limit for unlimited.",
                        "Show the maximum number of target hardware watchpoints.\n", nullptr,
                        nullptr, &set_remote_list, &show_remote_list);
  register_setting_pair("hardware-breakpoint-limit", no_class, var_plain_integer,
                        &remote_hw_breakpoint_limit,
                        "Set the maximum number of target hardware breakpoints.\nSpecify a "
                        "negative limit for unlimited.",
                        "Show the maximum number of target hardware breakpoints.\n", nullptr,
                        nullptr, &set_remote_list, &show_remote_list);
  register_set_and_show("remoteaddresssize", class_obscure, var_plain_integer,
                        &remote_address_size,
                        "Set the maximum size of the address (in bits) in a memory packet.\n",
                        &set_list, &show_list);

  register_command("compare-sections", class_obscure, handle_compare_sections,
                   "Compare section data on target to the exec file.\nArgument is a single "
                   "section name (default: all loaded sections).",
                   &top_list);
  register_command("packet", class_internals, handle_maintenance_packet,
                   "Send an arbitrary packet to a remote target.\n   maintenance packet TEXT\nIf "
                   "BRIX is talking to an inferior via the BRIX serial protocol, then\nthis "
                   "command sends the string TEXT to the inferior, and displays the\nresponse "
                   "packet.  BRIX supplies the initial `$' character, and the\nterminating `#' "
                   "character and checksum.",
                   &maintenance_list);
  register_info_command("remote-process", handle_info_remote_process,
                        "Query the remote system for process info.");
  // The hook already in place has to be saved before it is replaced, or it would be lost.
  previous_symbol_file_hook = symbol_file_added_hook;
  symbol_file_added_hook = remote_new_objfile;
}

void remote_register() {
  remote_packets_register();
  remote_settings_register();
  remote_variants_register();
}
