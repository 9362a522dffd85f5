// "set debug target": wrappers that call the traced copy of each operation
// of target_current and then write one line about it to the log stream.  An
// operation that raises writes nothing.
#include <cstdarg>
#include <cstdint>

#include "brix/infrun/infrun.h"
#include "brix/pager.h"
#include "brix/streams.h"
#include "brix/values/values.h"

// Logs calls to the target operations by standing between the callers and the real functions.
// target_debug_wrappers_install keeps a copy of target_current and then replaces slots in
// target_current with the wrappers below. A caller that goes through target_current reaches a
// wrapper, which calls the same slot in the copy, logs the arguments and hands the result back
// unchanged. Since the real operation runs first, values that it stores through pointers can be
// logged too.
target_vector target_traced;
// Zero at program start and set to 1 at the end of the installation.
int target_debug_wrappers_active;

namespace {

// A short name for the copy. The wrappers must call through it: a call through target_current
// would come back to the same wrapper and never end.
target_vector &t = target_traced;

// The attribute lets the compiler check the arguments against the format, as for printf. The text
// gets no line end of its own, so a wrapper can build one line from several calls.
__attribute__((format(printf, 1, 2))) void log(const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  stream_vprint_raw(brix_stdlog, format, args);
  va_end(args);
}

// Passing a null pointer for %s is undefined, so null strings are shown as "(null)".
const char *text(const char *s) { return s != nullptr ? s : "(null)"; }

// The other wrappers follow this pattern. The string is read after the operation has returned, so
// the log shows it as the operation left it.
void debug_open(char *a, int f) {
  t.open(a, f);
  log("target_open (%s, %d)\n", text(a), f);
}
void debug_close(int q) {
  t.close(q);
  log("target_close (%d)\n", q);
}
void debug_attach(char *a, int f) {
  t.attach(a, f);
  log("target_attach (%s, %d)\n", text(a), f);
}
void debug_post_attach(int pid) {
  t.post_attach(pid);
  log("target_post_attach (%d)\n", pid);
}
void debug_detach(char *a, int f) {
  t.detach(a, f);
  log("target_detach (%s, %d)\n", text(a), f);
}
void debug_disconnect(char *a, int f) {
  t.disconnect(a, f);
  log("target_disconnect (%s, %d)\n", text(a), f);
}
// Of the thread id just the process part is logged here and in the other wrappers, so two threads
// of one process look alike in the log.
void debug_resume(process_thread_id p, int step, int signal) {
  t.resume(p, step, signal);
  log("target_resume (%d, %s, %s)\n", p.pid, step ? "step" : "continue",
      target_signal_name_of(signal));
}
process_thread_id debug_wait(process_thread_id p, target_wait_status *status) {
  // The result is kept in a variable because the log lines have to come between the call and the
  // return.
  process_thread_id result = t.wait(p, status);
  log("target_wait (%d, status) = %d,   ", p.pid, result.pid);
  log("status->kind = ");
  // The status is read after the wait has filled it in. Its value is an exit status for one kind
  // and a signal number for two others, and the remaining kinds are logged by name alone.
  switch (status->kind) {
    case TARGET_WAITKIND_EXITED: log("exited, status = %d\n", status->value); break;
    case TARGET_WAITKIND_STOPPED:
      log("stopped, signal = %s\n", target_signal_name_of(status->value));
      break;
    case TARGET_WAITKIND_SIGNALLED:
      log("signalled, signal = %s\n", target_signal_name_of(status->value));
      break;
    case TARGET_WAITKIND_LOADED: log("loaded\n"); break;
    case TARGET_WAITKIND_FORKED: log("forked\n"); break;
    case TARGET_WAITKIND_VFORKED: log("vforked\n"); break;
    case TARGET_WAITKIND_EXECD: log("execd\n"); break;
    case TARGET_WAITKIND_SPURIOUS: log("spurious\n"); break;
    default: log("unknown???\n"); break;
  }
  return result;
}
void debug_post_wait(process_thread_id p, int status) {
  t.post_wait(p, status);
  log("target_post_wait (%d, %d)\n", p.pid, status);
}

// Writes the register's name or number and, for a raw register, its contents. It ends the line
// itself.
void register_line(const char *operation, int regnum) {
  log("%s ", operation);
  brixarch *arch = current_brixarch;
  const char *name = nullptr;
  // The name is asked for only when the number is in range, counting the pseudo registers behind
  // the raw ones. A number such as -1 is printed as "(-1)" and gets no bytes.
  if (regnum >= 0 && regnum < brixarch_num_regs(arch) + brixarch_num_pseudo_regs(arch))
    name = brixarch_register_name(arch, regnum);
  // A register can have an empty name, and the number is shown in that case too.
  if (name != nullptr && name[0] != '\0')
    log("(%s)", name);
  else
    log("(%d)", regnum);
  // Pseudo registers are left out here, so their line ends after the name.
  if (regnum >= 0 && regnum < brixarch_num_regs(arch)) {
    unsigned char bytes[MAX_REGISTER_SIZE];
    int size = brixarch_deprecated_register_raw_size(arch, regnum);
    // Keeps the loop below inside the bytes array.
    if (size > MAX_REGISTER_SIZE)
      size = MAX_REGISTER_SIZE;
    // Runs after the traced operation, so for a fetch it collects the contents as they are once
    // the fetch is done.
    register_collect_bytes(regnum, bytes);
    log(" = ");
    for (int i = 0; i < size; i++)
      log("%02x", bytes[i]);
    // Up to 8 bytes fit a 64-bit integer, so the value is also given in hex and as a signed
    // number. Four bytes of ff, for example, give -1 as the signed number. A wider register is
    // shown as bytes alone.
    if (size <= 8)
      log(" 0x%s %s", hex_unpadded(bytes_to_unsigned(bytes, size), 8),
          format_signed_decimal(bytes_to_signed(bytes, size)));
  }
  log("\n");
}

void debug_fetch_registers(int regnum) {
  t.fetch_registers(regnum);
  register_line("target_fetch_registers", regnum);
}
// The contents are logged once the store has returned.
void debug_store_registers(int regnum) {
  t.store_registers(regnum);
  register_line("target_store_registers", regnum);
  log("\n");
}
void debug_prepare_to_store() {
  t.prepare_to_store();
  log("target_prepare_to_store ()\n");
}
int debug_xfer_memory(jorb_vma address, jorb_byte *buffer, int length, int write,
                      mem_attrib *attrib, target_vector *target) {
  // The target argument is handed on as received, so the operation works with the vector its
  // caller chose.
  int result = t.xfer_memory(address, buffer, length, write, attrib, target);
  log("target_xfer_memory (0x%x, xxx, %d, %s, xxx) = %d", unsigned(address), length,
      write ? "write" : "read", result);
  // The result is the number of bytes to show, and it may be less than length. With zero or a
  // negative result, the buffer is not read.
  if (result > 0) {
    log(", bytes =");
    for (int i = 0; i < result; i++) {
      // Starts a new line where the address of the debugger's own buffer is a multiple of 16, and
      // not the address in the program. With a buffer that begins 8 bytes past such a boundary, 12
      // bytes are shown as 8 and then 4.
      if ((reinterpret_cast<std::uintptr_t>(buffer + i) & 0xf) == 0)
        log("\n");
      log(" %02x", buffer[i]);
    }
  }
  log("\n");
  return result;
}
void debug_files_info(target_vector *target) {
  t.files_info(target);
  log("target_files_info (xxx)\n");
}
// The shadow buffer is written as xxx, since it is memory and not text that could be printed with
// %s. The casts make the arguments match the long formats.
int debug_insert_breakpoint(jorb_vma a, char *shadow) {
  int r = t.insert_breakpoint(a, shadow);
  log("target_insert_breakpoint (0x%lx, xxx) = %ld\n", (unsigned long)a, (long)r);
  return r;
}
int debug_remove_breakpoint(jorb_vma a, char *shadow) {
  int r = t.remove_breakpoint(a, shadow);
  log("target_remove_breakpoint (0x%lx, xxx) = %ld\n", (unsigned long)a, (long)r);
  return r;
}
int debug_can_use_hw_breakpoint(int type, int count, int other) {
  int r = t.can_use_hw_breakpoint(type, count, other);
  log("target_can_use_hw_breakpoint (%ld, %ld, %ld) = %ld\n", (long)type, (long)count,
      (long)other, (long)r);
  return r;
}
int debug_region_size_ok(int length) {
  int r = t.region_size_ok_for_hw_watchpoint(length);
  // This line and the next wrapper's are written in capitals and without the target_ prefix, so a
  // search of the log for "target_" does not find them. The result is in hex here.
  log("TARGET_REGION_SIZE_OK_FOR_HW_WATCHPOINT (%ld) = 0x%lx\n", (long)length, (unsigned long)r);
  return r;
}
int debug_stopped_by_watchpoint() {
  int r = t.stopped_by_watchpoint();
  log("STOPPED_BY_WATCHPOINT () = %ld\n", (long)r);
  return r;
}
// The log shows the address that the caller receives.
jorb_vma debug_stopped_data_address() {
  jorb_vma r = t.stopped_data_address();
  log("target_stopped_data_address () = 0x%lx\n", (unsigned long)r);
  return r;
}
int debug_insert_hw_breakpoint(jorb_vma a, char *shadow) {
  int r = t.insert_hw_breakpoint(a, shadow);
  log("target_insert_hw_breakpoint (0x%lx, xxx) = %ld\n", (unsigned long)a, (long)r);
  return r;
}
int debug_remove_hw_breakpoint(jorb_vma a, char *shadow) {
  int r = t.remove_hw_breakpoint(a, shadow);
  log("target_remove_hw_breakpoint (0x%lx, xxx) = %ld\n", (unsigned long)a, (long)r);
  return r;
}
int debug_insert_watchpoint(jorb_vma a, int length, int type) {
  int r = t.insert_watchpoint(a, length, type);
  log("target_insert_watchpoint (0x%lx, %d, %d) = %ld\n", (unsigned long)a, length, type,
      (long)r);
  return r;
}
int debug_remove_watchpoint(jorb_vma a, int length, int type) {
  int r = t.remove_watchpoint(a, length, type);
  log("target_remove_watchpoint (0x%lx, %d, %d) = %ld\n", (unsigned long)a, length, type,
      (long)r);
  return r;
}
void debug_terminal_init() {
  t.terminal_init();
  log("target_terminal_init ()\n");
}
// The terminal wrappers write after the switch has been made, so this line is logged when the
// program already has the terminal.
void debug_terminal_inferior() {
  t.terminal_inferior();
  log("target_terminal_inferior ()\n");
}
void debug_terminal_ours_for_output() {
  t.terminal_ours_for_output();
  log("target_terminal_ours_for_output ()\n");
}
void debug_terminal_ours() {
  t.terminal_ours();
  log("target_terminal_ours ()\n");
}
void debug_terminal_save_ours() {
  t.terminal_save_ours();
  log("target_terminal_save_ours ()\n");
}
void debug_terminal_info(char *a, int f) {
  t.terminal_info(a, f);
  log("target_terminal_info (%s, %d)\n", text(a), f);
}
void debug_kill() {
  t.kill();
  log("target_kill ()\n");
}
void debug_load(char *a, int f) {
  t.load(a, f);
  log("target_load (%s, %d)\n", text(a), f);
}
// Neither the result nor the address found is logged, just the name that was asked for.
int debug_lookup_symbol(char *name, jorb_vma *address) {
  int r = t.lookup_symbol(name, address);
  log("target_lookup_symbol (%s, xxx)\n", text(name));
  return r;
}
// The environment is an array of strings and is written as xxx to keep the line short.
void debug_create_inferior(char *exec_file, char *arguments, char **environment) {
  t.create_inferior(exec_file, arguments, environment);
  log("target_create_inferior (%s, %s, xxx)\n", text(exec_file), text(arguments));
}
void debug_post_startup_inferior(process_thread_id p) {
  t.post_startup_inferior(p);
  log("target_post_startup_inferior (%d)\n", p.pid);
}
void debug_acknowledge_created_inferior(int pid) {
  t.acknowledge_created_inferior(pid);
  log("target_acknowledge_created_inferior (%d)\n", pid);
}
int debug_insert_fork_catchpoint(int pid) {
  int r = t.insert_fork_catchpoint(pid);
  log("target_insert_fork_catchpoint (%d) = %d\n", pid, r);
  return r;
}
int debug_remove_fork_catchpoint(int pid) {
  int r = t.remove_fork_catchpoint(pid);
  log("target_remove_fork_catchpoint (%d) = %d\n", pid, r);
  return r;
}
int debug_insert_vfork_catchpoint(int pid) {
  int r = t.insert_vfork_catchpoint(pid);
  log("target_insert_vfork_catchpoint (%d)= %d\n", pid, r);
  return r;
}
int debug_remove_vfork_catchpoint(int pid) {
  int r = t.remove_vfork_catchpoint(pid);
  log("target_remove_vfork_catchpoint (%d) = %d\n", pid, r);
  return r;
}
// The child argument is logged as the number received, followed by the result that goes back to
// the caller.
int debug_follow_fork(int child) {
  int r = t.follow_fork(child);
  log("target_follow_fork (%d) = %d\n", child, r);
  return r;
}
int debug_insert_exec_catchpoint(int pid) {
  int r = t.insert_exec_catchpoint(pid);
  log("target_insert_exec_catchpoint (%d) = %d\n", pid, r);
  return r;
}
int debug_remove_exec_catchpoint(int pid) {
  int r = t.remove_exec_catchpoint(pid);
  log("target_remove_exec_catchpoint (%d) = %d\n", pid, r);
  return r;
}
int debug_reported_exec_events() {
  int r = t.reported_exec_events_per_exec_call();
  log("target_reported_exec_events_per_exec_call () = %d\n", r);
  return r;
}
// exit_status is read after the call and whatever the result is, so it must point to an int.
int debug_has_exited(int pid, int status, int *exit_status) {
  int r = t.has_exited(pid, status, exit_status);
  log("target_has_exited (%d, %d, %d) = %d\n", pid, status, *exit_status, r);
  return r;
}
void debug_mourn_inferior() {
  t.mourn_inferior();
  log("target_mourn_inferior ()\n");
}
int debug_can_run() {
  int r = t.can_run();
  log("target_can_run () = %d\n", r);
  return r;
}
// The "handle" command ends up here through target_current.notice_signals, so a change to the
// signal tables leaves a line in the log.
void debug_notice_signals(process_thread_id p) {
  t.notice_signals(p);
  log("target_notice_signals (%d)\n", p.pid);
}
int debug_thread_alive(process_thread_id p) {
  int r = t.thread_alive(p);
  log("target_thread_alive (%d) = %d\n", p.pid, r);
  return r;
}
void debug_find_new_threads() {
  t.find_new_threads();
  log("target_find_new_threads ()\n");
}
void debug_stop() {
  t.stop();
  log("target_stop ()\n");
}
// The type is printed as a character. The size is read after the call, so the log shows what the
// operation left there, and the pointer must not be null.
int debug_query(int type, char *key, char *buffer, int *size) {
  int r = t.query(type, key, buffer, size);
  log("target_query (%c, %s, %s,  %d) = %d\n", type, text(key), text(buffer), *size, r);
  return r;
}
// The reply goes to the output stream and is not copied into the log.
void debug_rcmd(char *command, ui_file_object *output) {
  t.rcmd(command, output);
  log("target_rcmd (%s, ...)\n", text(command));
}
// The log line gives the two arguments but not the pointer returned. Its text begins with "target
// " and a blank instead of an underscore, which matters when searching the log.
source_location *debug_exception_event_enable(int kind, int enable) {
  source_location *r = t.exception_event_enable(kind, enable);
  log("target get_exception_callback_sal (%d, %d)\n", kind, enable);
  return r;
}
exception_event_record *debug_get_current_exception_event() {
  exception_event_record *r = t.get_current_exception_event();
  log("target get_current_exception_event ()\n");
  return r;
}
// The returned string is logged and passed on as the same pointer, without a copy.
char *debug_pid_to_exec_file(int pid) {
  char *r = t.pid_to_exec_file(pid);
  log("target_pid_to_exec_file (%d) = %s\n", pid, text(r));
  return r;
}

}  // namespace

// Must run while target_current still holds the real operations. On a second run in a row the
// wrappers themselves would be copied into target_traced, and debug_open, for one, would then call
// itself without end.
void target_debug_wrappers_install() {
  // The copy has to be taken before the first slot is replaced. It is a copy by value, so a later
  // change to a slot of target_current does not reach the wrappers.
  target_traced = target_current;
  target_vector &c = target_current;
  // A member that is not assigned below keeps its function and is not logged. One example is
  // thread_id_to_text, which the stop report calls. To trace another operation, add a wrapper and
  // an assignment here.
  c.open = debug_open;
  c.close = debug_close;
  c.attach = debug_attach;
  c.post_attach = debug_post_attach;
  c.detach = debug_detach;
  c.disconnect = debug_disconnect;
  c.resume = debug_resume;
  c.wait = debug_wait;
  c.post_wait = debug_post_wait;
  c.fetch_registers = debug_fetch_registers;
  c.store_registers = debug_store_registers;
  c.prepare_to_store = debug_prepare_to_store;
  c.xfer_memory = debug_xfer_memory;
  c.files_info = debug_files_info;
  c.insert_breakpoint = debug_insert_breakpoint;
  c.remove_breakpoint = debug_remove_breakpoint;
  c.can_use_hw_breakpoint = debug_can_use_hw_breakpoint;
  c.insert_hw_breakpoint = debug_insert_hw_breakpoint;
  c.remove_hw_breakpoint = debug_remove_hw_breakpoint;
  c.remove_watchpoint = debug_remove_watchpoint;
  c.insert_watchpoint = debug_insert_watchpoint;
  c.stopped_by_watchpoint = debug_stopped_by_watchpoint;
  c.stopped_data_address = debug_stopped_data_address;
  // The slot and the wrapper have different names here, and likewise for
  // reported_exec_events_per_exec_call below.
  c.region_size_ok_for_hw_watchpoint = debug_region_size_ok;
  c.terminal_init = debug_terminal_init;
  c.terminal_inferior = debug_terminal_inferior;
  c.terminal_ours_for_output = debug_terminal_ours_for_output;
  c.terminal_ours = debug_terminal_ours;
  c.terminal_save_ours = debug_terminal_save_ours;
  c.terminal_info = debug_terminal_info;
  c.kill = debug_kill;
  c.load = debug_load;
  c.lookup_symbol = debug_lookup_symbol;
  c.create_inferior = debug_create_inferior;
  c.post_startup_inferior = debug_post_startup_inferior;
  c.acknowledge_created_inferior = debug_acknowledge_created_inferior;
  c.insert_fork_catchpoint = debug_insert_fork_catchpoint;
  c.remove_fork_catchpoint = debug_remove_fork_catchpoint;
  c.insert_vfork_catchpoint = debug_insert_vfork_catchpoint;
  c.remove_vfork_catchpoint = debug_remove_vfork_catchpoint;
  c.follow_fork = debug_follow_fork;
  c.insert_exec_catchpoint = debug_insert_exec_catchpoint;
  c.remove_exec_catchpoint = debug_remove_exec_catchpoint;
  c.reported_exec_events_per_exec_call = debug_reported_exec_events;
  c.has_exited = debug_has_exited;
  c.mourn_inferior = debug_mourn_inferior;
  c.can_run = debug_can_run;
  c.notice_signals = debug_notice_signals;
  c.thread_alive = debug_thread_alive;
  c.find_new_threads = debug_find_new_threads;
  c.stop = debug_stop;
  c.query = debug_query;
  c.rcmd = debug_rcmd;
  c.exception_event_enable = debug_exception_event_enable;
  c.get_current_exception_event = debug_get_current_exception_event;
  c.pid_to_exec_file = debug_pid_to_exec_file;
  target_debug_wrappers_active = 1;
}
