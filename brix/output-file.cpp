// Files the commands write: a temporary beside the name, renamed over it when
// the command completes; a device, or an append, written in place.
#include "brix/output-file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <readline/tilde.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "brix/cli/user-commands.h"
#include "brix/infrun/infrun.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/symtab/symtab.h"
#include "libtesk/same-file.h"

namespace {

// tilde_expand returns allocated memory that belongs to the caller, so the text is copied and the
// original freed here.
std::string expanded(const char *name) {
  char *full = tilde_expand(name);
  std::string text = full;
  std::free(full);
  return text;
}

// "out" gives ".", "/out" gives "/" and "/tmp/out" gives "/tmp". The root case is separate because
// the cut before its slash would be empty.
std::string directory_of(const std::string &path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The mask can be read only by setting it, so it is put back at once. With a mask of 022 the
// result is 0644.
mode_t creation_mode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

// The pointers are borrowed from the loaded objects and last only as long as those do.
std::vector<const char *> loaded_file_names() {
  std::vector<const char *> loaded;
  for (jorb *file : {exec_jorb, core_jorb})
    if (file != nullptr)
      loaded.push_back(file->filename);
  for (objfile *file = objfile_list; file != nullptr; file = file->next)
    loaded.push_back(file->name);
  return loaded;
}

void output_refuse_loaded_file(const char *name) {
  std::vector<const char *> loaded = loaded_file_names();
  const char *input = output_clashing_input(name, loaded.data(), loaded.size());
  struct stat file;
  // Only an existing regular file is compared with the scripts being read; a name that does not
  // exist yet passes.
  if (input == nullptr && ::stat(name, &file) == 0 && S_ISREG(file.st_mode))
    input = script_being_read(file);
  if (input != nullptr)
    report_error("%s", output_is_input_message(name, input).c_str());
}

const char *loaded_file_with_identity(const struct stat &file) {
  if (!S_ISREG(file.st_mode))
    return nullptr;
  if (const char *script = script_being_read(file))
    return script;
  for (const char *name : loaded_file_names()) {
    struct stat info;
    // Device and inode together identify a file, so another path or a hard link to it still
    // matches.
    if (name != nullptr && ::stat(name, &info) == 0 && info.st_dev == file.st_dev && info.st_ino == file.st_ino)
      return name;
  }
  return nullptr;
}

output_file::output_file(const char *name, mode how, const char *error_text) : given_(name) {
  open(how, error_text);
}

output_file::output_file(const char *name, mode how, failure failed) : given_(name), failed_(failed) {
  open(how, nullptr);
}

void output_file::open(mode how, const char *error_text) {
  target_ = expanded(given_.c_str());
  if (how != rewrite_loaded)
    output_refuse_loaded_file(target_.c_str());
  const char *error_name = error_text != nullptr ? error_text : target_.c_str();
  struct stat info;
  // lstat sees a link itself, so a linked target takes the temporary's branch and the rename
  // replaces the link.
  bool exists = lstat(target_.c_str(), &info) == 0;
  int fd = -1;
  if (how == append) {
    fd = ::open(target_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  } else if (exists && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
    // A device or pipe has no content to keep; write it in place.
    fd = ::open(target_.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  } else {
    std::string base = target_.substr(target_.rfind('/') == std::string::npos ? 0 : target_.rfind('/') + 1);
    std::string pattern = directory_of(target_) + "/." + base + ".XXXXXX";
    // mkostemp fills in the X's within pattern itself. For /tmp/out the pattern is
    // /tmp/.out.XXXXXX, in the target's own directory so that the rename does not cross file
    // systems.
    fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) {
      temp_ = pattern;
      // mkostemp creates a private file; an existing target's permission bits are carried over,
      // and a new file gets the usual ones.
      fchmod(fd, exists && S_ISREG(info.st_mode) ? info.st_mode & 07777 : creation_mode());
    }
  }
  if (fd < 0)
    fail(error_name);
  file_ = fdopen(fd, how == append ? "a" : "w");
  if (file_ == nullptr) {
    // close and unlink may change errno, which fail still has to report.
    int saved = errno;
    close(fd);
    if (!temp_.empty())
      unlink(temp_.c_str());
    errno = saved;
    fail(error_name);
  }
  stream_ = stream_over_file(file_);
}

void output_file::commit() {
  if (file_ == nullptr)
    return;
  stream_flush(stream_);
  bool failed = std::ferror(file_) != 0;
  int saved = errno;
  if (std::fclose(file_) != 0 && !failed) {
    failed = true;
    saved = errno;
  }
  // Cleared before any failure is raised, so that neither a second commit nor the destructor
  // closes the file again.
  file_ = nullptr;
  if (!failed && !temp_.empty() && std::rename(temp_.c_str(), target_.c_str()) != 0) {
    failed = true;
    saved = errno;
  }
  if (failed) {
    if (!temp_.empty())
      unlink(temp_.c_str());
    temp_.clear();
    // A stream error can be noticed with errno at zero; EIO then stands in, so that the report
    // names an error.
    errno = saved != 0 ? saved : EIO;
    fail(target_.c_str());
  }
  // The temporary's name is gone after the rename; the destructor must not try to unlink it.
  temp_.clear();
}

void output_file::fail(const char *error_name) {
  if (failed_ != nullptr)
    failed_(given_.c_str(), errno);
  raise_errno_error(error_name);
}

// Without a successful commit the temporary is removed here and the old target stays as it was.
output_file::~output_file() {
  if (stream_ != nullptr)
    stream_delete(stream_);
  if (file_ != nullptr)
    std::fclose(file_);
  if (!temp_.empty())
    unlink(temp_.c_str());
}
