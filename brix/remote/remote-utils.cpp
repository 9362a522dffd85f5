// Line-oriented operations for targets that talk to a board monitor over a
// line of their own: the remembered device and the "remote" command that
// passes text to that monitor.  No target of this system opens the line, so
// the command always finds it closed.
#include "brix/cli/command-table.h"
#include "brix/cli/settings.h"
#include "brix/intl.h"
#include "brix/remote/remote.h"
#include "brix/reporting.h"

namespace {

struct remote_utils_settings {
  int timeout;
  int retries;
  char *device;
  serial_line *line;
  void *monitor;
};

remote_utils_settings sr_settings = {4, 10, nullptr, nullptr, nullptr};

void handle_remote(char *, int) {
  if (sr_settings.line == nullptr)
    report_error(_("Remote device not open"));
}

}  // namespace

void remote_utils_register_commands() {
  register_setting_pair("remotedevice", no_class, var_file_name, &sr_settings.device,
                        "Set device for remote serial I/O.\nThis device is used as the serial "
                        "port when debugging using remote\ntargets.",
                        "Show device for remote serial I/O.\nThis device is used as the serial "
                        "port when debugging using remote\ntargets.",
                        nullptr, nullptr, &set_list, &show_list);
  register_top_command("remote", class_obscure, handle_remote,
                       "Send a command to the remote monitor.");
}
