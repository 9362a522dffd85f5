// The ROM-monitor engine: a board's ROM monitor driven as a text dialogue
// over a serial line, each monitor described by one monitor_ops record.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "jorb/jorb.h"

namespace libtesk {
struct regex_pattern_buffer;
}
using libtesk::regex_pattern_buffer;
struct serial_line;
struct target_vector;

enum : int {
  MONF_CLEAR_BREAK_GIVES_ADDRESS = 0x1,
  MONF_FILL_GIVES_END_ADDRESS = 0x2,
  MONF_REGS_AFTER_RESUME = 0x4,
  MONF_DUMP_GIVES_END_ADDRESS = 0x8,
  MONF_READ_ONE_ITEM = 0x10,
  MONF_FOLD_NEWLINES = 0x20,
  MONF_OPEN_WITHOUT_ECHO = 0x40,
  MONF_BREAK_BEFORE_STOP = 0x80,
  MONF_ACK_EACH_RECORD = 0x100,
  MONF_VALUES_HEX_PREFIXED = 0x200,
  MONF_RUN_ON_FIRST_RESUME = 0x400,
  MONF_SETMEM_WITHOUT_ECHO = 0x800,
  MONF_SETREG_VALUE_BEFORE_NAME = 0x1000,
  MONF_REGISTERS_IN_PAIRS = 0x2000,
  MONF_SETREG_PROMPTS_VALUE = 0x4000,
  MONF_SETMEM_PROMPTS_VALUE = 0x8000,
  MONF_DUMP_FROM_16_BOUNDARY = 0x10000,
  MONF_CLEAR_BREAK_SLOT_FROM_1 = 0x20000,
  MONF_ACK_IS_PLUS = 0x40000,
  MONF_ACK_IS_SPINNER = 0x80000,
  MONF_MASK_ADDRESS_BITS = 0x100000,
  MONF_SHOW_PROGRAM_OUTPUT = 0x200000,
  MONF_DUMP_FROM_EXACT_ADDRESS = 0x400000,
  MONF_BLOCK_WRITES = 0x800000,
};

inline constexpr int MONITOR_OPS_MAGIC = 600925;

struct monitor_memrw_cmds {
  const char *cmd8, *cmd16, *cmd32, *cmd64;
  const char *resp_delim;
  const char *term;
  const char *leave_cmd;
};

struct monitor_regrw_cmds {
  const char *cmd;
  const char *resp_delim;
  const char *term;
  const char *leave_cmd;
};

struct monitor_ops {
  int flags;
  const char *const *init_cmds;
  const char *continue_cmd;
  const char *step_cmd;
  const char *stop_cmd;
  const char *set_break;
  const char *clr_break;
  const char *clear_all_cmd;
  const char *fill_cmd;
  monitor_memrw_cmds setmem;
  monitor_memrw_cmds getmem;
  monitor_regrw_cmds setreg;
  monitor_regrw_cmds getreg;
  const char *dump_regs_cmd;
  const char *regdump_pattern;
  int (*supply_register_hook)(const char *name, int name_length, const char *value,
                              int value_length);
  void (*load_hook)(serial_line *line, char *argument, int hashmark);
  void (*dump_regs_hook)();
  void (*continue_cmd_hook)();
  int (*wait_filter_hook)(char *buffer, int size, int *length, void *status);
  const char *load_cmd;
  const char *load_response;
  const char *prompt;
  const char *line_end;
  const char *cmd_terminator;
  target_vector *target;
  int serial_stop_bits;
  const char *const *register_names;
  const char *(*register_name_hook)(int regnum);
  int max_breakpoints;
  int magic;
};

// One argument of a command format: a number for the integer conversions
// and "%A", a text for "%s".
struct monitor_arg {
  std::uint64_t number = 0;
  const char *text = nullptr;
  monitor_arg(std::uint64_t n) : number(n) {}
  monitor_arg(const char *t) : text(t) {}
};

// The engine's dialogue state: the open monitor and its line.
extern const monitor_ops *current_monitor;
extern serial_line *monitor_line;
// Seconds a read waits for the monitor ("monitortimeout", default 30); -1
// waits for ever.
extern int monitor_timeout;
extern int monitor_debug;
extern int monitor_hashmark;

std::string monitor_format(const char *format, std::initializer_list<monitor_arg> arguments);
void monitor_command_echoed(const char *format, std::initializer_list<monitor_arg> arguments = {});
void monitor_command_no_echo(const char *format,
                             std::initializer_list<monitor_arg> arguments = {});
void monitor_line_write(const char *text, int length);
int monitor_next_char(int timeout);
int monitor_wait_for_text(const char *text, char *buffer, int size);
int monitor_wait_for_pattern(regex_pattern_buffer *pattern, char *buffer, int size);
int monitor_wait_for_prompt(char *buffer, int size);
void compile_pattern(const char *pattern, regex_pattern_buffer *buffer, char *fastmap);
[[noreturn]] void monitor_response_error(const char *function, const char *message,
                                         jorb_vma address, int length, const char *text,
                                         int final_char);
std::string monitor_escape_text(const char *text, int length);
// Forgets the newline-folding state (a new line was opened).
void monitor_reset_folding();

// --- The monitor as a target ----------------------------------------------------------

struct target_wait_status;
struct process_thread_id;
struct ui_file_object;
struct mem_attrib;

// The operations every monitor shares, copied into each monitor's own
// target vector by monitor_init_target.
extern target_vector monitor_base_ops;
void monitor_init_target(target_vector *destination);

void monitor_open(char *arguments, monitor_ops *mon, int from_terminal);
void monitor_close(int quitting);
void monitor_detach(char *arguments, int from_terminal);
void monitor_resume(process_thread_id ptid, int step, int signal);
process_thread_id monitor_wait(process_thread_id ptid, target_wait_status *status);
void monitor_fetch_registers(int regnum);
void monitor_store_registers(int regnum);
int monitor_xfer_memory(jorb_vma address, jorb_byte *buffer, int length, int write,
                        mem_attrib *attrib, target_vector *target);
void monitor_files_info(target_vector *target);
int monitor_insert_breakpoint(jorb_vma address, char *shadow);
int monitor_remove_breakpoint(jorb_vma address, char *shadow);
void monitor_load(char *arguments, int from_terminal);
void monitor_create_inferior(char *exec_file, char *arguments, char **environment);
void monitor_mourn_inferior();
void monitor_stop();
void monitor_rcmd(char *command, ui_file_object *output);

void monitor_read_all_registers();
void monitor_scan_register_dump(const char *text, int length);
// The value of a hexadecimal digit; any other character is an error.
int monitor_hex_digit(int c);
// Stores the hexadecimal value at the start of TEXT in register REGNUM;
// where the scan stopped.
const char *monitor_supply_register(int regnum, const char *text);

// The m68k board monitors' register routines.
int m68k_monitor_supply_register(const char *name, int name_length, const char *value,
                                 int value_length);
int rom68k_supply_register(const char *name, int name_length, const char *value,
                           int value_length);
