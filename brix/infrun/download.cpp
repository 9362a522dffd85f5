// The load command and the generic loader the remote targets use: every
// loadable section of an object file is written into the target's memory
// in blocks, with the start address and the transfer rate reported.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "brix/catchers.h"
#include "brix/cleanups.h"
#include "brix/cli/command-table.h"
#include "brix/cli/completion.h"
#include "brix/cli/settings.h"
#include "brix/infrun/infrun.h"
#include "brix/intl.h"
#include "brix/output-builder.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/modules.h"

int download_write_size = 512;
int (*download_cancel_hook)(const char *section, unsigned long sent);
void (*download_progress_hook)(const char *section, unsigned long sent, unsigned long size,
                               unsigned long total_sent, unsigned long total_size);

namespace {

struct download_progress {
  jorb_vma offset_added;
  int writes;
  unsigned bytes_sent;
  unsigned bytes_total;
};

void load_section(jorb *handle, asection *section, download_progress *p) {
  if ((section->flags & SEC_LOAD) == 0)
    return;
  jorb_size_type size = jorb_section_size(section);
  if (size == 0)
    return;
  jorb_vma address = section->lma + p->offset_added;
  jorb_size_type block = download_write_size < 1 || jorb_size_type(download_write_size) >= size
                             ? size
                             : jorb_size_type(download_write_size);
  uiout_put_message(uiout, 0, _("Loading section %s, size 0x%s lma 0x%s\n"), section->name,
                    hex_unpadded(size, 4), hex_unpadded(address, 4));
  // No room is made for more than the file holds.
  if (!_jorb_section_size_plausible(handle, section))
    report_error(_("\"%s\": can't read section %s: %s"), jorb_get_filename(handle), section->name,
                 jorb_errmsg(jorb_get_error()));
  std::vector<unsigned char> buffer(size);
  if (!jorb_get_section_contents(handle, section, buffer.data(), 0, size))
    report_error(_("\"%s\": can't read section %s: %s"), jorb_get_filename(handle), section->name,
                 jorb_errmsg(jorb_get_error()));
  jorb_size_type sent = 0;
  while (sent < size) {
    jorb_size_type wanted = std::min(size - sent, block);
    int error = 0;
    int written = target_memory_write_partial(address, buffer.data() + sent, int(wanted), &error);
    if (error != 0 || written <= 0)
      report_error(_("Memory access error while loading section %s."), section->name);
    p->bytes_sent += unsigned(written);
    address += jorb_vma(written);
    sent += jorb_size_type(written);
    p->writes++;
    if (quit_request_flag ||
        (download_cancel_hook != nullptr && download_cancel_hook(section->name, sent) != 0))
      report_error(_("Canceled the download"));
    if (download_progress_hook != nullptr)
      download_progress_hook(section->name, sent, size, p->bytes_sent, p->bytes_total);
  }
}

void handle_load(char *arguments, int from_terminal) {
  std::string name;
  if (arguments == nullptr) {
    char *exec = exec_file_name_get(1);
    name = exec;
  } else {
    name = arguments;
  }
  // The download may change any memory the data cache holds.
  target_load_program(name.data(), from_terminal);
  overlay_cache_stale = 1;
}

}  // namespace

void program_load_generic(char *arguments, int from_terminal) {
  (void)from_terminal;
  std::string text = arguments != nullptr ? arguments : "";
  download_progress p = {0, 0, 0, 0};
  std::size_t space = text.find(' ');
  if (space != std::string::npos) {
    std::string offset = text.substr(space + 1);
    char *end = nullptr;
    errno = 0;
    unsigned long value = std::strtoul(offset.c_str(), &end, 0);
    if (end == offset.c_str() || !std::isdigit(static_cast<unsigned char>(offset[0])))
      report_error(_("Invalid download offset:%s\n"), offset.c_str());
    p.offset_added = jorb_vma(value);
    text.resize(space);
  }
  jorb *handle = jorb_openr(text.c_str(), default_object_format);
  if (handle == nullptr)
    raise_errno_error(text.c_str());
  cleanup_entry *mark = push_cleanup_jorb_close(handle);
  if (!jorb_check_format(handle, jorb_object))
    report_error(_("\"%s\" is not an object file: %s"), text.c_str(), jorb_errmsg(jorb_get_error()));
  for (asection *s = handle->sections; s != nullptr; s = s->next)
    p.bytes_total += unsigned(jorb_section_size(s));
  std::time_t start = std::time(nullptr);
  for (asection *s = handle->sections; s != nullptr; s = s->next)
    load_section(handle, s, &p);
  std::time_t end = std::time(nullptr);
  jorb_vma entry = jorb_get_start_address(handle);
  uiout_put_text(uiout, "Start address ");
  uiout_put_formatted_field(uiout, "address", "0x%s", hex_unpadded(entry, 4));
  uiout_put_text(uiout, ", load size ");
  uiout_put_formatted_field(uiout, "load-size", "%lu", static_cast<unsigned long>(p.bytes_sent));
  uiout_put_text(uiout, "\n");
  current_pc_write(entry);
  report_transfer_performance(brix_stdout, p.bytes_sent, p.writes, unsigned(end - start));
  run_cleanups_to(mark);
}

void report_transfer_performance(ui_file_object *, unsigned long data_count, int write_count,
                                 unsigned long seconds) {
  std::uint32_t bytes = std::uint32_t(data_count);
  uiout_put_text(uiout, "Transfer rate: ");
  if (seconds > 0) {
    uiout_put_formatted_field(uiout, "transfer-rate", "%lu",
                              static_cast<unsigned long>(std::uint32_t(bytes * 8u / std::uint32_t(seconds))));
    uiout_put_text(uiout, " bits/sec");
  } else {
    uiout_put_formatted_field(uiout, "transferred-bits", "%lu",
                              static_cast<unsigned long>(std::uint32_t(bytes * 8u)));
    uiout_put_text(uiout, " bits in <1 sec");
  }
  if (write_count > 0) {
    uiout_put_text(uiout, ", ");
    uiout_put_formatted_field(uiout, "write-rate", "%lu",
                              static_cast<unsigned long>(bytes / std::uint32_t(write_count)));
    uiout_put_text(uiout, " bytes/write");
  }
  uiout_put_text(uiout, ".\n");
}

void report_download_rate(unsigned long data_count, long start, long end) {
  report_transfer_performance(brix_stdout, data_count, 0, static_cast<unsigned long>(end - start));
}

void download_register_commands() {
  command_element *c = register_top_command(
      "load", class_files, handle_load,
      "Dynamically load FILE into the running program, and record its symbols\nfor access from BRIX.");
  attach_command_completer(c, complete_filename);
  register_set_and_show("download-write-size", class_obscure, var_plain_integer, &download_write_size,
                        "Set the write size used when downloading a program.\n"
                        "Only used when downloading a program onto a remote\n"
                        "target. Specify zero, or a negative value, to disable\n"
                        "blocked writes. The actual size of each transfer is also\n"
                        "limited by the size of the target packet and the memory\n"
                        "cache.\n",
                        &set_list, &show_list);
}
