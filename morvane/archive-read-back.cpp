// Reading a newly written archive back before it takes the old one's place:
// whatever a damaged input led the writer to do, the archiver never puts
// an archive it cannot read again where a good one stood.
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "jorb/archive.h"
#include "morvane/archiver.h"
#include "platform/platform.h"

namespace {

// The name a member's header or the long-name table holds once written:
// the last component, cut short in the traditional format; the long-name
// table gives back a backslash as a slash.
std::string name_as_written(const char *filename, std::size_t cut) {
  std::string name(platform::path_tail(filename != nullptr ? filename : ""));
  if (name.size() > cut) name.resize(cut);
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

}  // namespace

std::vector<archiver_written_member> archiver_expected_contents(jorb *head, bool truncated,
                                                                const jorb_target *target) {
  std::size_t cut = std::string::npos;
  if (truncated) cut = std::min<std::size_t>(target->ar_max_namelen, sizeof(ar_hdr::ar_name));
  std::vector<archiver_written_member> expected;
  for (jorb *m = head; m != nullptr; m = m->next) {
    // A file not yet a member goes in whole.
    const long size = m->arelt_data != nullptr ? static_cast<long>(arelt_size(m)) : jorb_get_size(m);
    expected.push_back({name_as_written(m->filename, cut), size});
  }
  return expected;
}

bool archiver_reads_back(std::vector<archiver_written_member> expected, int fd, const char *name,
                         const char *target_vector) {
  // Only read, though FD could write: the file is then mapped, and
  // walking its members' headers costs no system call for each.
  jorb *back = jorb_fdopenr_only(name, target_vector, fd);
  if (back == nullptr) {
    close(fd);
    return false;
  }
  // The headers are walked as the chain of members would be made, with
  // no handle for each.
  std::vector<archiver_written_member> found;
  found.reserve(expected.size());
  bool ok = jorb_check_format(back, jorb_archive) && jorb_walk_member_headers(back, [&](const areltdata &m) {
              found.push_back({m.filename != nullptr ? m.filename : "", static_cast<long>(m.parsed_size)});
            });
  jorb_close(back);
  // A map the chain began with is replaced by the one the writer makes.
  while (!expected.empty() && expected.size() > found.size() && expected.front().name == "__.SYMDEF")
    expected.erase(expected.begin());
  return ok && std::equal(expected.begin(), expected.end(), found.begin(), found.end(),
                          [](const archiver_written_member &a, const archiver_written_member &b) {
                            return a.name == b.name && a.size == b.size;
                          });
}
