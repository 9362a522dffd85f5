// Output files of the configurators.  The whole text is staged in a
// temporary created exclusively beside its name and renamed over it only
// once every file of the run is ready, so a link standing at the name is
// replaced, never written through, and a failed run leaves the old file as
// it was.  A character device at the name is written where it is when the
// files are put in place; a FIFO, socket or directory is refused.
#pragma once

#include <string>

#include "libtesk/output-file.h"

namespace cfg {

struct StagedOutput {
  std::string target;
  output_temp temp;     // none for a device
  std::string text;     // what a device is given
  bool inPlace = false;
  std::string input;    // the file read by the run that TARGET is (overInput)
};

enum class StageResult { staged, cannotOpen, cannotWrite, overInput };

// Stages TEXT for TARGET.  Nothing is left behind when the name is refused,
// is a file the run has read (overInput), or the temporary could not be
// made (cannotOpen) or written (cannotWrite).
StageResult stageOutput(const std::string &target, const std::string &text, StagedOutput &staged);

// Puts a staged output in place; false with errno set when that failed.
// Nothing staged is left behind either way.
bool commitOutput(StagedOutput &staged);

// Drops a staged output; its name keeps what it held.
void discardOutput(StagedOutput &staged);

// Writes all of TEXT to FD; false on a write error.
bool writeAll(int fd, const std::string &text);

}  // namespace cfg
