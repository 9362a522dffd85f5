// The current directory as an extraction meets it: what stands at each
// member's name, read from the directory once rather than asked name by
// name, and whether an old file there already is the very file extracting
// the member would make.  Over the files of an earlier extraction most of
// them are, and leaving such a file in place costs a read of pages the
// system holds, where writing a new one and renaming it over the old costs
// allocating pages and freeing the old file's.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

// What stands at a name, as far as is known.
enum class name_holder { unknown, nothing, regular_file, symbolic_link, other };

// What keep_if_same found.
enum class old_file_state {
  kept,         // the old file is the member's output now
  replace,      // it is not: a new file must take its place
  gone,         // nothing has the name any more
  not_regular,  // a FIFO, device, socket or directory has it
};

class extraction_directory {
 public:
  // Lists the current directory, unless it holds more than LIMIT names;
  // then what stands at each name stays unknown.
  void list(std::size_t limit);
  // As listed: a name made or replaced since may read as it was.
  name_holder at(const char *name) const;

  // Whether the file at NAME is left as the extraction of SIZE bytes at
  // BYTES with permission bits MODE.  It is when it is a regular file of
  // one link, owned by the user and group a new file would get, with no
  // extended attributes, of that size and those bytes; then its mode is
  // set to MODE under the umask and its times to now (or to *TIME), just
  // as a new file would have them.  Nothing is ever written into it.
  old_file_state keep_if_same(const char *name, const unsigned char *bytes, std::size_t size, mode_t mode,
                              const std::time_t *time);

 private:
  bool same_bytes(int fd, const unsigned char *bytes, std::size_t size);
  void learn_owner();

  std::unordered_map<std::string, name_holder> names_;
  bool listed_ = false;
  // Whose a new file here would be; no old file is kept when that is not
  // certain, or when the directory gives new files an access list.
  bool owner_known_ = false;
  bool may_keep_ = false;
  uid_t user_ = 0;
  gid_t group_ = 0;
  std::vector<unsigned char> buffer_;
};
