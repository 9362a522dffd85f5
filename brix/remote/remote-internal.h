// What the remote-target modules share among themselves.
#pragma once

#include <string>

#include "brix/infrun/infrun.h"
#include "brix/remote/remote.h"

struct command_element;

// putpkt and remote_receive_packet for callers that cannot go on without
// the exchange: a frame the stub never acknowledged, or three bad replies
// in a row, are errors instead of silently lost packets or a reply buffer
// holding "timeout".
void remote_send(const char *buffer, int length);
void remote_send_text(const char *text);
void remote_receive(char *buffer, long size);

// The output packets ('O') of a stub while a command waits for its reply.
// A stub that answers each negative acknowledgement by sending its last
// frame again would keep the command going for ever: the same output sent
// again after a nak is not shown, and a few of those in a row end the
// command with an error.
class remote_output_repeats {
 public:
  // Whether the output packet PACKET, just received, is to be shown.
  bool fresh(const char *packet);

 private:
  std::string last_;
  int repeats_ = 0;
};

// --- Optional packets -----------------------------------------------------------

// The user's setting and what is known of the stub.
enum : int { PACKET_DETECT_ON = 0, PACKET_DETECT_OFF = 1, PACKET_DETECT_AUTO = 2 };
enum : int { PACKET_SUPPORT_UNKNOWN = 0, PACKET_ENABLE = 1, PACKET_DISABLE = 2 };
enum : int { PACKET_RESULT_ERROR = 0, PACKET_RESULT_OK = 1, PACKET_RESULT_UNKNOWN = 2 };

struct packet_config {
  const char *name;
  const char *title;
  int detect;
  int support;
};

extern packet_config remote_protocol_binary_download;
extern packet_config remote_protocol_qsymbol;
extern packet_config remote_protocol_e;
extern packet_config remote_protocol_E;
extern packet_config remote_protocol_P;
extern packet_config remote_protocol_Z[5];

int packet_ok(const char *reply, packet_config *config);
void packet_config_update(packet_config *config);
void packet_config_show(packet_config *config);
// Every setting's support state from its user setting (each connection).
void packet_configs_reset();

// --- Module state of the remote targets -----------------------------------------

inline constexpr int NULL_PROCESS_ID = 42000;

extern int wait_forever_enabled;
extern int current_general_thread;
extern int current_continue_thread;
extern int threadinfo_query_enabled;
extern int threadextra_query_enabled;
extern int last_resume_step;
extern int last_resume_signal;
extern int exit_by_signal_seen;
extern int watchpoint_hit_flag;
extern jorb_vma watchpoint_hit_address;
extern int cisco_kernel_mode;
// "remotebreak".
extern int remote_break;
// "hardware-watchpoint-limit" and "hardware-breakpoint-limit".
extern int remote_hw_watchpoint_limit;
extern int remote_hw_breakpoint_limit;

extern target_vector remote_target;
extern target_vector extended_remote_target;
extern target_vector remote_async_target;
extern target_vector extended_async_target;
extern target_vector remote_cisco_target;

// A buffer of the current packet size (at least MINIMUM characters).
struct remote_buffer {
  explicit remote_buffer(long minimum = 0);
  ~remote_buffer();
  remote_buffer(const remote_buffer &) = delete;
  remote_buffer &operator=(const remote_buffer &) = delete;
  char *data;
  long size;
};

void remote_open_common(char *name, int from_terminal, target_vector *target, int extended,
                        int async);
// The variants' shared pieces of the connection.
void remote_line_open(const char *name);
// Speed, raw mode and the greeting of a line just opened.
void remote_line_prepare(const char *name, int from_terminal);
// Packet support, thread selections and queries as a new connection has them.
void remote_connection_reset();
void remote_close_line(int quitting);
void remote_start_connection();
void remote_files_info(target_vector *target);
void remote_print_target_output(const char *hex);
void remote_target_resume(process_thread_id ptid, int step, int signal);
process_thread_id remote_target_wait(process_thread_id ptid, target_wait_status *status);
// Decodes one stop reply; 1 when it ended the wait (STATUS filled), 0 when
// the wait goes on.  THREAD receives a thread the reply named.
int remote_stop_reply(char *reply, target_wait_status *status, int *thread);
void remote_stop();
void remote_interrupt_query();
void remote_target_detach(char *arguments, int from_terminal);
void remote_target_disconnect(char *arguments, int from_terminal);
void remote_target_kill();
void remote_target_mourn();
// The interrupt handler of a synchronous wait.
void remote_interrupt(int signal_number);
// The common slots of every remote variant, before a variant changes some.
void remote_target_fill(target_vector *t);

// Registers.
packet_reg *packet_reg_from_regnum(remote_state *rs, long regnum);
packet_reg *packet_reg_from_pnum(remote_state *rs, std::int64_t pnum);
void remote_fetch_registers(int regnum);
void remote_prepare_to_store();
void remote_store_registers(int regnum);
int remote_store_register_p(int regnum);
extern int register_bytes_found;

// Memory.
struct memory_packet_config {
  const char *name;
  long size;
  int fixed;
};
extern memory_packet_config memory_write_packet_config;
extern memory_packet_config memory_read_packet_config;
long memory_packet_size(memory_packet_config *config);
long memory_write_packet_size();
long memory_read_packet_size();
void memory_packet_size_set(char *arguments, memory_packet_config *config);
void memory_packet_size_show(memory_packet_config *config);
int remote_xfer_memory(jorb_vma address, jorb_byte *buffer, int length, int write,
                       mem_attrib *attrib, target_vector *target);
int remote_read_bytes(jorb_vma address, char *buffer, int length);
int remote_write_bytes(jorb_vma address, const char *buffer, int length);

// Breakpoints and watchpoints.
int remote_insert_breakpoint(jorb_vma address, char *shadow);
int remote_remove_breakpoint(jorb_vma address, char *shadow);
int remote_insert_hw_breakpoint(jorb_vma address, char *shadow);
int remote_remove_hw_breakpoint(jorb_vma address, char *shadow);
int remote_insert_watchpoint(jorb_vma address, int length, int kind);
int remote_remove_watchpoint(jorb_vma address, int length, int kind);
int remote_can_use_hw_resources(int kind, int count, int other_type);
int remote_stopped_by_watchpoint();
jorb_vma remote_stopped_data_address();

// Threads.
void remote_set_thread(int thread, int general);
int remote_thread_alive(process_thread_id ptid);
void record_current_thread(int thread);
process_thread_id remote_current_thread(process_thread_id ptid);
void remote_threads_info();
char *remote_threads_extra_info(thread_entry *thread);
char *remote_thread_id_to_text(process_thread_id ptid);

// Queries and commands.
void remote_get_offsets();
void remote_check_symbols(objfile *file);
void remote_rcmd(char *command, ui_file_object *output);
int remote_query(int type, char *key, char *buffer, int *size);
std::uint32_t remote_crc32(std::uint32_t crc, const unsigned char *bytes, long length);

// Host file operations for the board ("F" requests).  Both settings start
// off: "file-io-allowed" (every request but "system") and
// "system-call-allowed" ("system" alone).
extern int remote_fileio_allowed;
extern int remote_fio_system_call_allowed;
// Performs the request TEXT ("F" and the rest) and sends the reply.
void remote_fileio_request(char *text);
// Closes the files the board opened and forgets its descriptors (tests).
void remote_fileio_reset();
void remote_fileio_register_commands(command_element **set_remote, command_element **show_remote);

// A path of the board's resolved beneath the directory the debugger was
// started in: the directory that holds its last component, and that
// component's name (never a symbolic link when the last one is followed).
struct confined_path {
  int directory = -1;
  std::string name;
  confined_path() = default;
  confined_path(const confined_path &) = delete;
  confined_path &operator=(const confined_path &) = delete;
  ~confined_path();
};
// Resolves PATH into OUT: 0, or the host error number; EACCES when the path
// is absolute or a ".." or a link leads out of the directory.
// FOLLOW_LAST follows a link in the last component too.
int remote_fileio_confine(const std::string &path, bool follow_last, confined_path &out);
// Makes DIRECTORY the one requests are confined to (start-up; tests).
void remote_fileio_set_root(const char *directory);
// A descriptor of that directory, or -1.
int remote_fileio_root_descriptor();

// The variants.
void remote_async_terminal_ours_set(int ours);
// The cisco stub's "N" reply: FIELDS follow the signal digits of REPLY.
void remote_cisco_relocation(const char *reply, const char *fields);
void remote_variants_register();
void remote_settings_register();
