// Files the debugger's commands write.  A new content goes to a temporary
// created exclusively beside the target and is renamed over it only when
// the command finished, so that a failed command leaves the old file and a
// link at the target's name is replaced, never written through.  A target
// that is a device (the terminal) is written in place.  Appending opens the
// file itself, without following a link.
#pragma once

#include <string>
#include <vector>

struct stat;
struct ui_file_object;

// The names of the files the debugger has loaded (the program, the core,
// every symbol file).
std::vector<const char *> loaded_file_names();

// An error when NAME is a file the debugger has loaded (the program, a
// symbol file, the core) or a command file it is reading: a command
// writing it would destroy what is being debugged or run.
void output_refuse_loaded_file(const char *name);

// The loaded file or command file being read that FILE (its status, a link
// not followed) is, under any name or hard link, or null.  For writers that
// reach a file by descriptor rather than by name.
const char *loaded_file_with_identity(const struct stat &file);

class output_file {
 public:
  // rewrite_loaded replaces a file the debugger has loaded, which only
  // writing into the program itself ("set write on") means to do; the others
  // refuse such a file.
  enum mode { replace, append, rewrite_loaded };
  // Reports that NAME (as given) could not be opened or written, the
  // system's error number being ERROR, in the command's own words; it
  // raises an error.
  using failure = void (*)(const char *name, int error);
  // Opens NAME (its leading tilde expanded); a failure is the system error
  // for ERROR_TEXT, or for the name when ERROR_TEXT is null.
  output_file(const char *name, mode how = replace, const char *error_text = nullptr);
  // As above, a failure to open, write or put the file in place being
  // reported by FAILED.
  output_file(const char *name, mode how, failure failed);
  ~output_file();
  output_file(const output_file &) = delete;
  output_file &operator=(const output_file &) = delete;

  ui_file_object *stream() const { return stream_; }
  const std::string &name() const { return target_; }
  // Flushes and, for a replacement, renames the temporary over the target;
  // a write or rename failure is the system error for the file's name (or
  // the command's report of it).
  void commit();

 private:
  std::string given_, target_, temp_;
  std::FILE *file_ = nullptr;
  ui_file_object *stream_ = nullptr;
  failure failed_ = nullptr;

  void open(mode how, const char *error_text);
  [[noreturn]] void fail(const char *error_name);
};
