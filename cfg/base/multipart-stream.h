// Output files made of named parts, written in one go at shutdown.
#pragma once

#include <list>
#include <sstream>
#include <string>

#include "cfg/base/collection.h"
#include "cfg/base/event.h"
#include "cfg/base/message.h"

namespace cfg {

struct StagedOutput;

class MultipartStream : public Event<ShutdownEvent>::Handler {
 public:
  class Part {
   public:
    explicit Part(const std::string &name) : name_(name) {}
    const std::string &getName() const { return name_; }
    bool isValid() const { return !name_.empty() && stream_.good(); }
    std::ostream &stream() { return stream_; }
    std::string str() const;
    void write(const std::string &text);

   private:
    std::string name_;
    std::stringstream stream_;
  };

  explicit MultipartStream(const std::string &filename = std::string());
  MultipartStream(const MultipartStream &) = delete;
  MultipartStream &operator=(const MultipartStream &) = delete;
  ~MultipartStream() override;

  std::string setFilename(const std::string &name);
  const std::string &getFilename() const { return filename_; }
  MultipartStream &createPart(const std::string &name, bool before = false);
  MultipartStream &movePart(const std::string &name);

  template <class T>
  MultipartStream &operator<<(const T &value) {
    checkInsertion();
    current_->stream() << value;
    return *this;
  }

  void enableOutput() { output_ = true; }
  void disableOutput() { output_ = false; }
  bool isOutputEnabled() const { return output_; }
  bool isDirty() const { return dirty_; }
  bool isValid() const { return !filename_.empty(); }

  // Writes the file now: the text goes to a temporary file beside it, which
  // is renamed into place once it is complete.  False when nothing was
  // pending or the output is off.
  bool serialize();

  // The shutdown handler: after a successful run the file is prepared
  // beside its target and waits for commitStaged; after a failed run it is
  // not written and its output is switched off.
  void handler(ShutdownEvent &event) override;

  // Renames every prepared file into place (the run succeeded), or removes
  // them all and switches every stream's output off (it failed): the
  // generated files change together or not at all.
  static void commitStaged();
  static void discardStaged();

 private:
  void checkInsertion();
  std::string joinParts() const;
  StagedOutput stage();

  std::string filename_;
  std::list<Part> parts_;
  Part *current_ = nullptr;
  bool dirty_;
  bool output_ = true;
};

// A multipart stream that is also a runtime object, owned by the runtime
// object table.
class SpecialtyFile : public MultipartStream, public RuntimeObject {
 public:
  SpecialtyFile();
  ~SpecialtyFile() override;
};

}  // namespace cfg
