// The last component of a file name.
#pragma once

namespace libtesk {

// A pointer into NAME just after its last directory separator ("/" on this
// host; a backslash or a drive-like "X:" prefix is part of the name).  A name
// ending in a separator yields the empty string at its end.
const char *basename(const char *name);

}  // namespace libtesk
