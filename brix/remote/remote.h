// Remote targets: the line layer with its TCP line, the framing of the
// remote serial protocol, and the remote targets that talk to a debugging
// stub on the board through it.
#pragma once

#include <cstdint>

#include "jorb/jorb.h"

struct ui_file_object;

// --- Lines ------------------------------------------------------------------------

// What the read operations return besides a character 0..255.
enum : int { SERIAL_ERROR = -1, SERIAL_TIMEOUT = -2, SERIAL_EOF = -3 };
// The marker the line log writes for a line break.
inline constexpr int SERIAL_BREAK = 1235;
inline constexpr int SERIAL_BUFFER_SIZE = 512;

struct serial_line;
// A snapshot of a device's settings; its contents belong to the interface.
struct serial_tty_state;
using serial_event_fn = void (*)(serial_line *line, void *context);

// One kind of line.
struct serial_interface {
  const char *name;
  serial_interface *next;
  int (*open)(serial_line *line, const char *name);
  void (*close)(serial_line *line);
  int (*readchar)(serial_line *line, int timeout);
  int (*write)(serial_line *line, const char *bytes, int length);
  int (*flush_output)(serial_line *line);
  int (*flush_input)(serial_line *line);
  int (*send_break)(serial_line *line);
  void (*go_raw)(serial_line *line);
  serial_tty_state *(*get_tty_state)(serial_line *line);
  int (*set_tty_state)(serial_line *line, serial_tty_state *state);
  void (*print_tty_state)(serial_line *line, serial_tty_state *state, ui_file_object *stream);
  int (*noflush_set_tty_state)(serial_line *line, serial_tty_state *new_state,
                               serial_tty_state *old_state);
  int (*setbaudrate)(serial_line *line, int rate);
  int (*setstopbits)(serial_line *line, int count);
  int (*drain_output)(serial_line *line);
  // NULL when the interface cannot deliver input through the event loop.
  void (*async)(serial_line *line, int on);
};

// One open device.
struct serial_line {
  int fd;
  serial_interface *interface;
  void *state;
  int tty_state_word;
  // Characters left in buf; a negative value is a sticky error code.
  int bufcnt;
  unsigned char *bufp;
  unsigned char buf[SERIAL_BUFFER_SIZE];
  int timeout_remaining;
  int timeout_step;
  char *name;
  serial_line *next;
  int refcnt;
  int debug_p;
  // -2 nothing planned, -1 a read handler registered, else a timer id.
  int async_state;
  void *async_context;
  serial_event_fn async_handler;
};

// "remotebaud": the line speed, -1 to leave the device as it is.
extern int serial_baud_rate;
// "set debug serial".
extern int serial_debug_level;
// "remotelogfile" and "remotelogbase".
extern char *serial_logfile;
extern const char *serial_logbase;

void serial_interface_register(serial_interface *interface);
serial_interface *serial_interface_lookup(const char *name);
serial_line *serial_open(const char *name);
serial_line *serial_open_descriptor(int descriptor);
void serial_close(serial_line *line);
void serial_release_descriptor(serial_line *line);
int serial_readchar(serial_line *line, int timeout);
int serial_write(serial_line *line, const char *bytes, int length);
void serial_printf(serial_line *line, const char *format, ...) __attribute__((format(printf, 2, 3)));
int serial_flush_output(serial_line *line);
int serial_flush_input(serial_line *line);
int serial_send_break(serial_line *line);
void serial_go_raw(serial_line *line);
serial_tty_state *serial_tty_state_get(serial_line *line);
int serial_tty_state_set(serial_line *line, serial_tty_state *state);
void serial_tty_state_print(serial_line *line, serial_tty_state *state, ui_file_object *stream);
int serial_tty_state_set_noflush(serial_line *line, serial_tty_state *new_state,
                                 serial_tty_state *old_state);
int serial_set_baud_rate(serial_line *line, int rate);
int serial_set_stop_bits(serial_line *line, int count);
int serial_wait_output_drained(serial_line *line);
int serial_can_async(serial_line *line);
int serial_is_async(serial_line *line);
void serial_async(serial_line *line, serial_event_fn handler, void *context);
// Calls the line's event handler; false when the handler closed the line,
// which is then gone.
bool serial_run_async_handler(serial_line *line);
int serial_fd(serial_line *line);
void serial_debug(serial_line *line, int flag);
int serial_debug_p(serial_line *line);
void serial_log_user_command(const char *text);
// Writes one character of the line log or the debug trace.
void serial_log_char(ui_file_object *stream, int record_type, int c, int timeout);
void serial_register_commands();

// The "tcp" line.
int net_open(serial_line *line, const char *name);
void net_close(serial_line *line);
void tcp_serial_register();

// --- Packets ----------------------------------------------------------------------

// Where a register lives in the "g" block and what the stub calls it.
struct packet_reg {
  std::int32_t offset;
  std::int32_t regnum;
  std::int64_t pnum;
  int in_g_packet;
};

// The protocol's per-architecture sizes and register map.
struct remote_state {
  long sizeof_g_packet;
  int num_regs;
  packet_reg *regs;
  long actual_register_packet_size;
  long remote_packet_size;
};

// The line every packet goes through; NULL while no remote target is open.
extern serial_line *remote_descriptor;
// Run-length counts in two hexadecimal digits (the cisco stub).
extern int remote_cisco_mode;

int putpkt(const char *buffer, int length);
int putpkt_text(const char *text);
int remote_receive_packet(char *buffer, long size, int forever);
// Whether the last packet remote_receive_packet took came only after a
// time-out or a bad frame, that is after a negative acknowledgement that a
// stub answers by sending its last packet again.
extern bool remote_packet_after_nak;
int remote_read_frame(char *buffer, long size);
int remote_readchar(int timeout);
void remote_exchange(char *buffer, long size);
void remote_print_packet(const char *text);

int hex_digit_value(int c);
// The digit's value, or -1 for a character that is no hexadecimal digit.
int hex_digit_or_minus_one(int c);
int hex_digit_char(int n);
int bytes_to_hex(const char *bytes, char *text, int count);
int hex_to_bytes(const char *text, char *bytes, int count);
int hex_number_length(std::uint64_t value);
int hex_number_text(char *buffer, std::uint64_t value);
void hex_number_text_width(char *buffer, std::uint64_t value, int width);
jorb_vma remote_mask_address(jorb_vma address);
remote_state *remote_state_current();
// "remoteaddresssize", swapped with the architecture.
extern int remote_address_size;
void remote_packets_register();
void remote_register();
void remote_utils_register_commands();
// The second interrupt of an asynchronous remote target, which the board
// has not answered the first: offers to give the program up.
void remote_interrupt_twice();

// The "watchdog" maintenance setting: seconds a resumed target may stay
// silent, 0 for no limit.
extern int watchdog;
void monitor_register_settings();
void est_monitor_register();
void cpu32bug_monitor_register();
void rom68k_monitor_register();
void abug_monitor_register();
void dbug_monitor_register();
void kod_register_commands();
