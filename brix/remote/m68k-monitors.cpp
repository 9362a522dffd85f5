// The ROM monitors of the m68k boards (dBUG, ABug, ROM68K, CPU32Bug, EST):
// each one monitor_ops record, a register-name routine, a routine taking
// values out of the monitor's register dump, and its registration.
#include <cctype>
#include <cstring>
#include <string>

#include "brix/arch/arch.h"
#include "brix/infrun/infrun.h"
#include "brix/remote/monitor.h"
#include "brix/reporting.h"
#include "brix/modules.h"
#include "brix/values/values.h"

namespace {

// Describes five ROM monitors as data for one shared dialogue engine. Registration fills a target
// vector with the engine's operations and gives it an open routine that passes the matching record
// to monitor_open. From then on the engine formats the record's command templates, asks its name
// routine what a single register is called, and hands the names and values matched in a register
// dump to its supply hook. The tables number D0 to D7 as 0 to 7, A0 to A7 as 8 to 15, SR as 16 and
// PC as 17, and the supply routines have to arrive at the same numbers.
const char *const m68k_names[] = {"D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7", "A0",
                                  "A1", "A2", "A3", "A4", "A5", "A6", "A7", "SR", "PC"};
// ABug shows no status register: its program counter keeps the
// architecture's number, so a register read alone is the right one.
const char *const abug_names[] = {"D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7", "A0",
                                  "A1", "A2", "A3", "A4", "A5", "A6", "A7", nullptr, "PC"};
// This monitor calls register 15 ISP, so that name stands where the other tables have A7. It is
// sent in single register commands, and rom68k_supply_register looks for the same name in a dump.
const char *const rom68k_names[] = {"D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7", "A0",
                                    "A1", "A2", "A3", "A4", "A5", "A6", "ISP", "SR", "PC"};

// N is deduced from the table, so the bound follows its length: 18 and -1 both give null. An
// architecture with fewer registers than the table cuts it shorter still. The engine takes null as
// a register the monitor does not have, so a fetch supplies zeros and a store sends nothing.
template <std::size_t N>
const char *name_in(const char *const (&names)[N], int regnum) {
  if (regnum < 0 || std::size_t(regnum) >= N || regnum >= brixarch_num_regs(current_brixarch))
    return nullptr;
  return names[regnum];
}

const char *m68k_register_name(int regnum) { return name_in(m68k_names, regnum); }
const char *abug_register_name(int regnum) { return name_in(abug_names, regnum); }
const char *rom68k_register_name(int regnum) { return name_in(rom68k_names, regnum); }

// One value of a ROM68K register group; where the next one starts.
const char *rom68k_store_dump_value(int regnum, const char *text) {
  std::uint64_t value = 0;
  // Four bits a digit: "1F 02" gives 1, then 0x1F, and the loop stops at the space.
  for (; std::isxdigit(static_cast<unsigned char>(*text)); text++)
    value = value << 4 | std::uint64_t(monitor_hex_digit(*text));
  // Skipping the gap here leaves the returned pointer on the first digit of the next value, which
  // the loop in rom68k_supply_register relies on.
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\f' || *text == '\r')
    text++;
  unsigned char bytes[MAX_REGISTER_SIZE] = {};
  // The architecture's size is capped because the byte array holds only MAX_REGISTER_SIZE bytes.
  int size = brixarch_deprecated_register_raw_size(current_brixarch, regnum);
  unsigned_to_bytes(bytes, size > MAX_REGISTER_SIZE ? MAX_REGISTER_SIZE : size, value);
  register_supply_value(regnum, bytes);
  return text;
}

// Commands sent one by one when the target is opened, with a prompt awaited after each. The null
// entry ends the list, and the loop in monitor_open runs on until it finds one.
const char *const single_init[] = {"\r", nullptr};
const char *const rom68k_init[] = {".\r\r", nullptr};
const char *const est_init[] = {"he\r", nullptr};

// Group 1 is the register name and group 2 its value; monitor_scan_register_dump passes exactly
// these two to the supply hook, so another pattern has to keep that numbering. At least one space
// must come before the equals sign and none after it, as in "PC   =00001000".
constexpr const char *const M68K_DUMP = "\\(\\w+\\) +=\\([0-9a-fA-F]+\\b\\)";

// The fill and dump flags make the engine send an end address in place of a count. Eight zero
// bytes at 0x1000 go out as "bf.b 1000 1007 0", the last byte included, while a read of 16 bytes
// there is "md.b 1000 1010", the end excluded. A breakpoint is cleared by its address. No
// terminator is set for getmem or getreg, so replies are read up to the prompt.
monitor_ops dbug_ops = {
    .flags = MONF_CLEAR_BREAK_GIVES_ADDRESS | MONF_FILL_GIVES_END_ADDRESS |
             MONF_DUMP_GIVES_END_ADDRESS,
    .init_cmds = single_init,
    .continue_cmd = "go\r",
    .step_cmd = "trace\r",
    .stop_cmd = nullptr,
    .set_break = "br %x\r",
    .clr_break = "br -r %x\r",
    .clear_all_cmd = "br -r\r",
    .fill_cmd = "bf.b %x %x %x\r",
    .setmem = {"mm.b %x %x\r", "mm.w %x %x\r", "mm.l %x %x\r", nullptr, nullptr, nullptr, nullptr},
    .getmem = {"md.b %x %x\r", "md.w %x %x\r", "md.l %x %x\r", nullptr, ":", nullptr, nullptr},
    .setreg = {"rm %s %x\r", nullptr, nullptr, nullptr},
    .getreg = {"rd %s\r", ":", nullptr, nullptr},
    .dump_regs_cmd = "rd\r",
    .regdump_pattern = "\\(\\w+\\) +:\\([0-9a-fA-F]+\\b\\)",
    .supply_register_hook = m68k_monitor_supply_register,
    .load_cmd = "dl\r",
    .load_response = "\n",
    .prompt = "dBUG>",
    .line_end = "\r",
    .serial_stop_bits = 1,
    .register_name_hook = m68k_register_name,
    .magic = MONITOR_OPS_MAGIC,
};

// Without the end-address flags the second number is a count, in hexadecimal: a read of 16 bytes
// at 0x2000 is "md 2000:10;b". The three ms commands differ only in zero padding, so the value 5
// goes out as 05, 0005 or 00000005 according to the size written. Reading a register with rm
// leaves the monitor asking at "? ", and the ".\r" sent next brings back the prompt.
monitor_ops abug_ops = {
    .flags = MONF_CLEAR_BREAK_GIVES_ADDRESS,
    .init_cmds = single_init,
    .continue_cmd = "g\r",
    .step_cmd = "t\r",
    .stop_cmd = nullptr,
    .set_break = "br %x\r",
    .clr_break = "nobr %x\r",
    .clear_all_cmd = "nobr\r",
    .fill_cmd = "bf %x:%x %x;b\r",
    .setmem = {"ms %x %02x\r", "ms %x %04x\r", "ms %x %08x\r", nullptr, nullptr, nullptr, nullptr},
    .getmem = {"md %x:%x;b\r", "md %x:%x;b\r", "md %x:%x;b\r", nullptr, " ", nullptr, nullptr},
    .setreg = {"rm %s %x\r", "=", "? ", ".\r"},
    .getreg = {"rm %s\r", "=", "? ", ".\r"},
    .dump_regs_cmd = "rd\r",
    .regdump_pattern = M68K_DUMP,
    .supply_register_hook = m68k_monitor_supply_register,
    .load_cmd = "lo 0\r",
    .load_response = "\n",
    .prompt = "135Bug>",
    .line_end = "\r",
    .serial_stop_bits = 1,
    .register_name_hook = abug_register_name,
    .magic = MONITOR_OPS_MAGIC,
};

// No flag asks for a breakpoint's address, so cb gets the index of its slot in the engine's table,
// counted from 0. The dump pattern's second group takes in a whole row of values after one name,
// which is why this record has its own supply routine. Program output marked by the monitor is
// shown during a wait. A download starts only after the full load_response has been read, its
// trailing space included.
monitor_ops rom68k_ops = {
    .flags = MONF_SHOW_PROGRAM_OUTPUT,
    .init_cmds = rom68k_init,
    .continue_cmd = "go\r",
    .step_cmd = "st\r",
    .stop_cmd = nullptr,
    .set_break = "db %x\r",
    .clr_break = "cb %x\r",
    .clear_all_cmd = "cb *\r",
    .fill_cmd = "fm %x %x %x\r",
    .setmem = {"pm %x %x\r", "pm.w %x %x\r", "pm.l %x %x\r", nullptr, nullptr, nullptr, nullptr},
    .getmem = {"dm %x %x\r", "dm.w %x %x\r", "dm.l %x %x\r", nullptr, "  ", nullptr, nullptr},
    .setreg = {"pr %s %x\r", nullptr, nullptr, nullptr},
    .getreg = {"pr %s\r", ":  ", "= ", ".\r"},
    .dump_regs_cmd = "dr\r",
    .regdump_pattern = "\\(\\w+\\)=\\([0-9a-fA-F]+\\( +[0-9a-fA-F]+\\b\\)*\\)",
    .supply_register_hook = rom68k_supply_register,
    .load_cmd = "dc\r",
    .load_response = "Waiting for S-records from host... ",
    .prompt = "ROM68K :-> ",
    .line_end = "\r",
    .cmd_terminator = ".\r",
    .serial_stop_bits = 1,
    .register_name_hook = rom68k_register_name,
    .magic = MONITOR_OPS_MAGIC,
};

// Memory, breakpoint and step commands are those of abug_ops. Registers go through rs, which has
// no question to leave: after the value the engine waits straight for the prompt. The status
// register has a name here, so it can be read and written alone.
monitor_ops cpu32bug_ops = {
    .flags = MONF_CLEAR_BREAK_GIVES_ADDRESS,
    .init_cmds = single_init,
    .continue_cmd = "g\r",
    .step_cmd = "t\r",
    .stop_cmd = nullptr,
    .set_break = "br %x\r",
    .clr_break = "nobr %x\r",
    .clear_all_cmd = "nobr\r",
    .fill_cmd = "bf %x:%x %x;b\r",
    .setmem = {"ms %x %02x\r", "ms %x %04x\r", "ms %x %08x\r", nullptr, nullptr, nullptr, nullptr},
    .getmem = {"md %x:%x;b\r", "md %x:%x;b\r", "md %x:%x;b\r", nullptr, " ", nullptr, nullptr},
    .setreg = {"rs %s %x\r", nullptr, nullptr, nullptr},
    .getreg = {"rs %s\r", "=", nullptr, nullptr},
    .dump_regs_cmd = "rd\r",
    .regdump_pattern = M68K_DUMP,
    .supply_register_hook = m68k_monitor_supply_register,
    .load_cmd = "lo\r",
    .load_response = "\n",
    .prompt = "CPU32Bug>",
    .line_end = "\r",
    .serial_stop_bits = 1,
    .register_name_hook = m68k_register_name,
    .magic = MONITOR_OPS_MAGIC,
};

// Because stop_cmd is set, opening this target first sends that character and waits for a prompt
// before the init command. During a download the engine waits for one '+' from load_response, then
// for another after each record. The dump pattern wants exactly one space on both sides of the
// equals sign.
monitor_ops est_ops = {
    .flags = MONF_CLEAR_BREAK_GIVES_ADDRESS | MONF_FILL_GIVES_END_ADDRESS |
             MONF_REGS_AFTER_RESUME | MONF_ACK_EACH_RECORD | MONF_ACK_IS_PLUS,
    .init_cmds = est_init,
    .continue_cmd = "go\r",
    .step_cmd = "sidr\r",
    .stop_cmd = "\003",
    .set_break = "sb %x\r",
    .clr_break = "rb %x\r",
    .clear_all_cmd = "rb\r",
    .fill_cmd = "bfb %x %x %x\r",
    .setmem = {"smb %x %x\r", "smw %x %x\r", "sml %x %x\r", nullptr, nullptr, nullptr, nullptr},
    .getmem = {"dmb %x %x\r", "dmw %x %x\r", "dml %x %x\r", nullptr, ": ", nullptr, nullptr},
    .setreg = {"sr %s %x\r", nullptr, nullptr, nullptr},
    .getreg = {"dr %s\r", " = ", nullptr, nullptr},
    .dump_regs_cmd = "dr\r",
    .regdump_pattern = "\\(\\w+\\) = \\([0-9a-fA-F]+\\)",
    .supply_register_hook = m68k_monitor_supply_register,
    .load_cmd = "dl\r",
    .load_response = "+",
    .prompt = ">BKM>",
    .line_end = "\r",
    .serial_stop_bits = 1,
    .register_name_hook = m68k_register_name,
    .magic = MONITOR_OPS_MAGIC,
};

// These need static storage: each record keeps a pointer to its target, and the same pointer is
// handed to the target list and later to the target stack.
target_vector dbug_target, abug_target, rom68k_target, cpu32bug_target, est_target;

// Ties a record and its target together in both directions: the record points to the target that
// monitor_open pushes, and the target's open routine leads back to the record. Both must outlive
// the call, as only their addresses are kept.
void register_monitor(monitor_ops &ops, target_vector &target, const char *short_name,
                      const char *long_name, const char *doc, void (*open)(char *, int)) {
  ops.target = &target;
  // This overwrites the whole vector with the engine's operations, so the names, the help text and
  // open have to be set after it.
  monitor_init_target(&target);
  target.short_name = short_name;
  target.long_name = long_name;
  target.doc = doc;
  target.open = open;
  target_kind_register(&target);
}

}  // namespace

// Called for each match in a register dump. The result is 0 on every path, so a name that is not
// known here is passed over and the scan goes on with the next match.
int m68k_monitor_supply_register(const char *name, int name_length, const char *value,
                                 int value_length) {
  if (name_length != 2)
    return 0;
  int regnum;
  // The digit is the offset within the bank and address registers start at 8, so "A5" becomes 13
  // and "D5" stays 5. PC and SR take their numbers from the architecture, not from the name
  // tables.
  if ((name[0] == 'D' || name[0] == 'A') && name[1] >= '0' && name[1] <= '7')
    regnum = (name[0] == 'A' ? 8 : 0) + (name[1] - '0');
  else if (name[0] == 'P' && name[1] == 'C')
    regnum = brixarch_pc_regnum(current_brixarch);
  else if (name[0] == 'S' && name[1] == 'R')
    regnum = brixarch_ps_regnum(current_brixarch);
  else
    return 0;
  // Only the value's own characters: the dump goes on with the next name,
  // whose letters may be hexadecimal digits.
  std::string text(value, std::size_t(value_length));
  monitor_supply_register(regnum, text.c_str());
  return 0;
}

// A dump names a whole bank once and lists its values after it, so the name selects a first
// register and a count. "DR" fills 0 to 7. "AR" fills only 8 to 14, as the stack pointer comes
// under its own name, ISP. PC, SR and ISP carry one value each.
int rom68k_supply_register(const char *name, int name_length, const char *value,
                           int value_length) {
  int first = -1, count = 1;
  if (name_length == 2 && name[0] == 'D' && name[1] == 'R')
    first = 0, count = 8;
  else if (name_length == 2 && name[0] == 'A' && name[1] == 'R')
    first = 8, count = 7;
  else if (name_length == 2 && name[0] == 'P' && name[1] == 'C')
    first = brixarch_pc_regnum(current_brixarch);
  else if (name_length == 2 && name[0] == 'S' && name[1] == 'R')
    first = brixarch_ps_regnum(current_brixarch);
  else if (name_length == 3 && std::strncmp(name, "ISP", 3) == 0)
    first = brixarch_sp_regnum(current_brixarch);
  // The initial -1 is still there when no name matched, and such an entry is ignored.
  if (first < 0)
    return 0;
  std::string text(value, std::size_t(value_length));
  const char *p = text.c_str();
  // Each call returns where the next value starts, so the registers must be taken in rising order:
  // "DR=00000001 00000002" puts 1 in D0 and 2 in D1.
  for (int i = 0; i < count; i++)
    p = rom68k_store_dump_value(first + i, p);
  return 0;
}

// The target's open routine gets only the arguments and the terminal flag, so the lambda supplies
// the record. It captures nothing, which lets it turn into the plain function pointer that
// register_monitor takes; the record therefore has to be a namespace-scope object.
void dbug_monitor_register() {
  register_monitor(dbug_ops, dbug_target, "dbug", "dBUG monitor",
                   "Debug via the dBUG monitor.\nSpecify the serial device it is connected to "
                   "(e.g. /dev/ttya).",
                   [](char *arguments, int from_terminal) {
                     monitor_open(arguments, &dbug_ops, from_terminal);
                   });
}

void abug_monitor_register() {
  register_monitor(abug_ops, abug_target, "abug", "ABug monitor",
                   "Debug via the ABug monitor.\nSpecify the serial device it is connected to "
                   "(e.g. /dev/ttya).",
                   [](char *arguments, int from_terminal) {
                     monitor_open(arguments, &abug_ops, from_terminal);
                   });
}

// The short name given here is also what monitor_open prints in its usage and connection messages.
void rom68k_monitor_register() {
  register_monitor(rom68k_ops, rom68k_target, "rom68k",
                   "Rom68k debug monitor for the IDP Eval board",
                   "Debug on a Motorola IDP eval board running the ROM68K monitor.\nSpecify the "
                   "serial device it is connected to (e.g. /dev/ttya).",
                   [](char *arguments, int from_terminal) {
                     monitor_open(arguments, &rom68k_ops, from_terminal);
                   });
}

void cpu32bug_monitor_register() {
  register_monitor(cpu32bug_ops, cpu32bug_target, "cpu32bug", "CPU32Bug monitor",
                   "Debug via the CPU32Bug monitor.\nSpecify the serial device it is connected to "
                   "(e.g. /dev/ttya).",
                   [](char *arguments, int from_terminal) {
                     monitor_open(arguments, &cpu32bug_ops, from_terminal);
                   });
}

void est_monitor_register() {
  register_monitor(est_ops, est_target, "est", "EST background debug monitor",
                   "Debug via the EST BDM.\nSpecify the serial device it is connected to (e.g. "
                   "/dev/ttya).",
                   [](char *arguments, int from_terminal) {
                     monitor_open(arguments, &est_ops, from_terminal);
                   });
}
