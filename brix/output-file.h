// Files the debugger's commands write.  A new content goes to a temporary
// created exclusively beside the target and is renamed over it only when
// the command finished, so that a failed command leaves the old file and a
// link at the target's name is replaced, never written through.  A target
// that is a device (the terminal) is written in place.  Appending opens the
// file itself, without following a link.
#pragma once

#include <string>

struct ui_file_object;

// An error when NAME is a file the debugger has loaded (the program, a
// symbol file, the core): a command writing it would destroy what is
// being debugged.
void output_refuse_loaded_file(const char *name);

class output_file {
 public:
  // rewrite_loaded replaces a file the debugger has loaded, which only
  // writing into the program itself ("set write on") means to do; the others
  // refuse such a file.
  enum mode { replace, append, rewrite_loaded };
  // Opens NAME (its leading tilde expanded); a failure is the system error
  // for ERROR_TEXT, or for the name when ERROR_TEXT is null.
  output_file(const char *name, mode how = replace, const char *error_text = nullptr);
  ~output_file();
  output_file(const output_file &) = delete;
  output_file &operator=(const output_file &) = delete;

  ui_file_object *stream() const { return stream_; }
  const std::string &name() const { return target_; }
  // Flushes and, for a replacement, renames the temporary over the target;
  // a write or rename failure is the system error for the file's name.
  void commit();

 private:
  std::string target_, temp_;
  std::FILE *file_ = nullptr;
  ui_file_object *stream_ = nullptr;
};
