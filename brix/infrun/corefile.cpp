// The memory services the rest of the debugger reads and writes target
// memory through, with the memory-access error; the executable's name and
// its change on disk; the "core-file" command; and the object format files
// are opened with ("set zunttarget", started from $ZUNTTARGET).
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "brix/catchers.h"
#include "brix/cleanups.h"
#include "brix/cli/command-table.h"
#include "brix/cli/completion.h"
#include "brix/cli/settings.h"
#include "brix/command-loop.h"
#include "brix/infrun/infrun.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/values/values.h"

const char *default_object_format;
jorb *core_jorb;

namespace {

char *object_format_setting;
std::vector<void (*)(const char *)> name_hooks;

void object_format_changed(char *, int, command_element *) {
  const char *text = object_format_setting != nullptr ? object_format_setting : "auto";
  default_object_format = std::strcmp(text, "auto") == 0 ? nullptr : object_format_setting;
}

void handle_core_file_command(char *argument, int from_terminal) {
  core_file_handler(argument, from_terminal);
}

}  // namespace

char *exec_file_name_get(int error_flag) {
  if (exec_jorb != nullptr)
    return const_cast<char *>(exec_jorb->filename);
  if (error_flag)
    report_error(_("No executable file specified.\n"
                   "Use the \"file\" or \"exec-file\" command."));
  return nullptr;
}

void exec_file_reopen_if_changed() {
  if (exec_jorb == nullptr || target_current.short_name == nullptr ||
      std::strcmp(target_current.short_name, "exec") != 0)
    return;
  std::string name = exec_jorb->filename;
  long mtime = jorb_get_mtime(exec_jorb);
  struct stat st;
  if (mtime != 0 && ::stat(name.c_str(), &st) == 0 && long(st.st_mtime) != mtime)
    execfile_attach(name.c_str(), 0);
}

void exec_core_check() {
  if (exec_jorb == nullptr || core_jorb == nullptr)
    return;
  if (!core_jorb->xvec->_core_file_matches_executable_p(core_jorb, exec_jorb))
    report_warning(_("core file may not match specified executable file."));
  else if (jorb_get_mtime(exec_jorb) > jorb_get_mtime(core_jorb))
    report_warning(_("exec file is newer than core file."));
}

void exec_name_hook_add(void (*hook)(const char *name)) { name_hooks.push_back(hook); }

void exec_name_hook_call(const char *name) {
  for (auto hook : name_hooks)
    hook(name);
}

void memory_access_error(int error, jorb_vma address) {
  ui_file_object *stream = open_memory_stream();
  push_cleanup_delete_stream(stream);
  if (error == EIO) {
    stream_puts_raw(_("Cannot access memory at address "), stream);
    stream_puts_raw(address_hex_string_unpadded(address), stream);
  } else {
    stream_puts_raw(_("Error accessing memory address "), stream);
    stream_puts_raw(address_hex_string_unpadded(address), stream);
    stream_print_raw(stream, ": %s.", errno_text(error));
  }
  report_error_from_stream(stream);
}

void memory_read_or_error(jorb_vma address, void *buffer, int length) {
  int status = target_memory_read(address, buffer, length);
  if (status != 0)
    memory_access_error(status, address);
}

void memory_write_or_error(jorb_vma address, const void *buffer, int length) {
  int status = target_memory_write(address, buffer, length);
  if (status != 0)
    memory_access_error(status, address);
}

std::int64_t memory_read_signed(jorb_vma address, int length) {
  unsigned char bytes[8];
  if (length < 0 || length > 8)
    report_error(_("That operation is not available on integers of more than %d bytes."), 8);
  memory_read_or_error(address, bytes, length);
  return bytes_to_signed(bytes, length);
}

std::uint64_t memory_read_unsigned(jorb_vma address, int length) {
  unsigned char bytes[8];
  if (length < 0 || length > 8)
    report_error(_("That operation is not available on integers of more than %d bytes."), 8);
  memory_read_or_error(address, bytes, length);
  return bytes_to_unsigned(bytes, length);
}

jorb_vma memory_read_address_of_type(jorb_vma address, type_node *type) {
  unsigned char bytes[MAX_REGISTER_SIZE];
  int length = int(type->length);
  if (length > int(sizeof bytes))
    length = int(sizeof bytes);
  memory_read_or_error(address, bytes, length);
  return brixarch_pointer_to_address(current_brixarch, type, bytes);
}

void memory_write_signed(jorb_vma address, int length, std::int64_t value) {
  unsigned char bytes[8];
  signed_to_bytes(bytes, length, value);
  memory_write_or_error(address, bytes, length);
}

void memory_write_unsigned(jorb_vma address, int length, std::uint64_t value) {
  unsigned char bytes[8];
  unsigned_to_bytes(bytes, length, value);
  memory_write_or_error(address, bytes, length);
}

int memory_read_integer_guarded(jorb_vma address, int length, std::int64_t *value) {
  struct request {
    jorb_vma address;
    int length;
    std::int64_t result;
  } r = {address, length, 0};
  auto read = [](void *argument) {
    auto *q = static_cast<request *>(argument);
    q->result = memory_read_signed(q->address, q->length);
    return 1;
  };
  if (!call_catching_errors(read, &r, nullptr, RETURN_MASK_ERROR))
    return 0;
  *value = r.result;
  return 1;
}

void memory_read_cstring(jorb_vma address, char *buffer, int max_length) {
  int done = 0;
  while (done < max_length) {
    int piece = max_length - done < 8 ? max_length - done : 8;
    memory_read_or_error(address + jorb_vma(done), buffer + done, piece);
    if (std::memchr(buffer + done, 0, std::size_t(piece)) != nullptr)
      return;
    done += piece;
  }
  if (max_length > 0)
    buffer[max_length - 1] = '\0';
}

void core_file_handler(char *argument, int from_terminal) {
  suppress_command_repeat();
  target_vector *core = target_core_kind();
  if (core == nullptr)
    report_error(_("BRIX can't read core files on this machine."));
  if (argument != nullptr)
    core->open(argument, from_terminal);
  else
    core->detach(nullptr, from_terminal);
}

void handle_core_file(char *argument, int from_terminal) { core_file_handler(argument, from_terminal); }

void corefile_register_commands() {
  command_element *c = register_top_command(
      "core-file", class_files, handle_core_file_command,
      "Use FILE as core dump for examining memory and registers.\n"
      "No arg means have no core file.  This command has been superseded by the\n"
      "`target core' and `detach' commands.");
  attach_command_completer(c, complete_filename);
  const char *start = std::getenv("ZUNTTARGET");
  object_format_setting = pool_copy_string(nullptr, start != nullptr ? start : "auto");
  register_setting_pair("zunttarget", class_files, var_raw_string, &object_format_setting,
                        "Set the current JORB target.\n"
                        "Use `set zunttarget auto' to specify automatic detection.",
                        "Show the current JORB target.\n"
                        "Use `set zunttarget auto' to specify automatic detection.",
                        object_format_changed, nullptr, &set_list, &show_list);
  object_format_changed(nullptr, 0, nullptr);
  core_target_register();
}
