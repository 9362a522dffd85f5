// Kernel-object display: the "os" setting binds the display module of the
// target's operating system, which lists kernel objects through "K"
// queries to the target and adds an info subcommand named after the
// system.  The one module here serves the Cisco kernel.
#include <cstring>
#include <string>
#include <vector>

#include "brix/cli/command-table.h"
#include "brix/cli/settings.h"
#include "brix/infrun/infrun.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/modules.h"

namespace {

using kod_display_fn = void (*)(const char *text);
using kod_query_fn = void (*)(const char *text, char *result, int *size);

struct kod_module {
  std::string (*open)(kod_display_fn display, kod_query_fn query);
  void (*request)(char *argument, int from_tty);
  void (*close)();
};

char *operating_system;
std::string info_command_os;  // the system whose info subcommand exists
const kod_module *bound;

void kod_display(const char *text) { print_paged("%s", text); }

void copy_result(char *result, int size, const char *text) {
  if (size <= 0)
    return;
  std::strncpy(result, text, std::size_t(size) - 1);
  result[size - 1] = '\0';
}

void kod_target_query(const char *text, char *result, int *size) {
  target_vector *top = target_stack_top();
  if (top == nullptr || top->query == nullptr || top->layer == DUMMY_LAYER) {
    copy_result(result, *size, "ERR: Kernel Object Display not supported by current target\n");
    return;
  }
  int target_size = 0;
  char empty[1] = "";
  top->query('K', empty, nullptr, &target_size);
  if (*size == 0) {
    *size = target_size;
    copy_result(result, 3, "OK");
    return;
  }
  int limit = *size < target_size ? *size : target_size;
  if (int(std::strlen(text)) >= limit)
    report_error(_("kod: query argument too long"));
  std::string key = text;
  if (top->query('K', key.data(), result, &limit) != 0)
    copy_result(result, *size, "ERR: remote query failed");
}

// --- The Cisco module -------------------------------------------------------------------

kod_display_fn cisco_display;
kod_query_fn cisco_query;
constexpr int CISCO_BUFFER = 400;

std::string cisco_ask(const std::string &text) {
  std::vector<char> reply(CISCO_BUFFER, '\0');
  int size = CISCO_BUFFER;
  cisco_query(text.c_str(), reply.data(), &size);
  reply.back() = '\0';
  return reply.data();
}

std::string cisco_module_open(kod_display_fn display, kod_query_fn query) {
  cisco_display = display;
  cisco_query = query;
  std::string reply = cisco_ask("oI;");
  std::size_t first = reply.find(' ');
  std::size_t second = first == std::string::npos ? first : reply.find(' ', first + 1);
  if (second == std::string::npos || second + 1 >= reply.size())
    report_error(_("Remote returned malformed packet\n"));
  std::string version = reply.substr(second + 1);
  if (version != "0.0.0")
    report_error(_("Remote returned unknown stub version: %s\n"), version.c_str());
  return "brixkodcisco v0.0.0 - Cisco Kernel Object Display";
}

bool is_hex(const std::string &text) {
  for (char c : text)
    if (std::strchr("0123456789abcdefABCDEF", c) == nullptr || c == '\0')
      return false;
  return true;
}

// Reads a list reply "KAL,NN,D,LLLLLLLL;" followed by NN identifiers of 8
// characters each ending in ";"; false when it reads otherwise.
bool parse_list_reply(const std::string &reply, std::vector<std::string> &ids, bool &done) {
  if (reply.size() < 18 || reply.compare(0, 4, "KAL,") != 0 || !is_hex(reply.substr(4, 2)) ||
      reply[6] != ',' || (reply[7] != '0' && reply[7] != '1') || reply[8] != ',' ||
      reply[17] != ';')
    return false;
  std::size_t count = std::stoul(reply.substr(4, 2), nullptr, 16);
  if (reply.size() != 18 + count * 9)
    return false;
  for (std::size_t i = 0; i < count; i++) {
    std::size_t at = 18 + i * 9;
    if (reply[at + 8] != ';')
      return false;
    ids.push_back(reply.substr(at, 8));
  }
  done = reply[7] == '1';
  return true;
}

void cisco_module_request(char *argument, int) {
  if (argument == nullptr || *argument == '\0') {
    cisco_display("List of Cisco Kernel Objects\n");
    cisco_display("Object\tDescription\n");
    cisco_display("any\tAny and all objects\n");
    return;
  }
  if (std::strcmp(argument, "any") != 0)
    return;
  std::vector<std::string> ids;
  for (bool done = false; !done;) {
    std::string request = ids.empty() ? "aL;" : "aL," + ids.back() + ";";
    std::string reply = cisco_ask(request);
    if (reply.empty()) {
      cisco_display("Remote target did not recognize kernel object query command.\n");
      return;
    }
    if (reply[0] != 'K') {
      cisco_display(reply.c_str());
      return;
    }
    std::size_t before = ids.size();
    if (!parse_list_reply(reply, ids, done)) {
      cisco_display("Remote target returned malformed packet.\n");
      return;
    }
    // A stub that keeps saying "not done" without giving anything new
    // would keep the listing asking for ever.
    if (!done && ids.size() == before) {
      cisco_display("Remote target returned malformed packet.\n");
      return;
    }
  }
  cisco_display("Object ID\tObject Pointer\tThread ID\n");
  for (const std::string &id : ids) {
    std::string reply = cisco_ask("aI," + id + ";");
    if (reply.empty()) {
      cisco_display("Remote target did not recognize KOD command.\n");
      return;
    }
    std::string head = "KAI," + id + ",";
    if (reply.size() != head.size() + 18 || reply.compare(0, head.size(), head) != 0 ||
        reply[head.size() + 8] != ',' || reply.back() != ';') {
      cisco_display("Remote target returned malformed packet.\n");
      return;
    }
    std::string line = id + "\t" + reply.substr(head.size(), 8) + "\t" +
                       reply.substr(head.size() + 9, 8) + "\n";
    cisco_display(line.c_str());
  }
}

void cisco_module_close() {}

const kod_module cisco_module = {cisco_module_open, cisco_module_request, cisco_module_close};

void kod_info_command(char *argument, int from_tty) {
  if (bound != nullptr)
    bound->request(argument, from_tty);
}

void os_setting_changed(char *, int, command_element *) {
  if (bound != nullptr)
    bound->close();
  if (!info_command_os.empty()) {
    remove_command(info_command_os.c_str(), &info_list);
    info_command_os.clear();
  }
  if (operating_system == nullptr || *operating_system == '\0') {
    bound = nullptr;
    return;
  }
  std::string os = operating_system;
  if (os != "cisco")
    report_error(_("Unknown operating system: %s\n"), os.c_str());
  bound = &cisco_module;
  std::string text = bound->open(kod_display, kod_target_query);
  info_command_os = os;
  // Only "cisco" gets here; the table keeps the name's pointer.
  register_info_command("cisco", kod_info_command,
                        "Displays information about Kernel Objects.");
  std::size_t dash = text.rfind('-');
  print_paged("%s - %s\n", os.c_str(),
              dash == std::string::npos ? "Unknown KOD library" : text.c_str() + dash + 1);
}

}  // namespace

void kod_register_commands() {
  register_setting_pair("os", no_class, var_raw_string, &operating_system,
                        "Set operating system", "Show operating system", os_setting_changed,
                        nullptr, &set_list, &show_list);
}
