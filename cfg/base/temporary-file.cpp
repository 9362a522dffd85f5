// The staging of an output file beside its name, and its commit or discard.
#include "cfg/base/temporary-file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "libtesk/same-file.h"

namespace cfg {

bool writeAll(int fd, const std::string &text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

StageResult stageOutput(const std::string &target, const std::string &text, StagedOutput &staged) {
  staged = StagedOutput{};
  staged.target = target;
  // Every input has been read by the time the files are staged.
  if (const char *input = same_file_input_at(target.c_str())) {
    staged.input = input;
    return StageResult::overInput;
  }
  switch (output_name_check(target.c_str())) {
    case output_name_refused:
      return StageResult::cannotOpen;
    case output_name_in_place:
      // Written only when the run's files are put in place.
      staged.inPlace = true;
      staged.text = text;
      return StageResult::staged;
    case output_name_replace:
      break;
  }
  const int fd = output_temp_create(target.c_str(), ".cfg", &staged.temp);
  if (fd < 0) return StageResult::cannotOpen;
  bool ok = writeAll(fd, text);
  if (::close(fd) != 0) ok = false;
  if (ok) return StageResult::staged;
  output_temp_discard(&staged.temp);
  return StageResult::cannotWrite;
}

bool commitOutput(StagedOutput &staged) {
  if (!staged.inPlace) return output_temp_commit(&staged.temp, staged.target.c_str());
  staged.inPlace = false;
  const int fd = ::open(staged.target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = writeAll(fd, staged.text);
  int saved = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  errno = saved;
  return ok;
}

void discardOutput(StagedOutput &staged) {
  staged.inPlace = false;
  output_temp_discard(&staged.temp);
}

}  // namespace cfg
