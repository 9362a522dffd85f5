// Output files of the configurators reach the disk through a temporary
// created exclusively beside them and renamed over them, so a link standing
// at the name is replaced, never written through, and a failed run leaves
// the old file as it was.
#pragma once

#include <string>

namespace cfg {

// A new file beside TARGET, made with the permissions an ordinary new file
// gets; FD receives its descriptor.  Empty (and FD -1) when none could be
// made.
std::string makeTemporary(const std::string &target, int &fd);

// Writes all of TEXT to FD; false on a write error.
bool writeAll(int fd, const std::string &text);

// The whole of TEXT in a new temporary beside TARGET, closed; its name, or
// empty (with nothing left behind) when it could not be made or written.
std::string stageFile(const std::string &target, const std::string &text);

}  // namespace cfg
