// Output files of named parts: parts created, chosen and written to, then
// joined and staged beside the file's name at shutdown.
#include "cfg/base/multipart-stream.h"

#include <vector>

#include "cfg/base/singleton.h"
#include "cfg/base/temporary-file.h"
#include "libtesk/same-file.h"

namespace cfg {

namespace {

[[noreturn]] void invalidObject() {
  ExceptionMessage("Invalid object can not perform the request.", "無効なオブジェクトに対する要求は実行できない")
      << ExceptionMessage::throwException;
}

[[noreturn]] void invalidStream() {
  ExceptionMessage("Operation was performed against an invalid stream.", "無効なストリームに対して操作が行われました")
      << ExceptionMessage::throwException;
}

[[noreturn]] void cannotOpen(const std::string &name) {
  ExceptionMessage("File could not open [%]", "ファイルが開けない [%]") << name << ExceptionMessage::throwException;
}

[[noreturn]] void cannotWrite(const std::string &name) {
  ExceptionMessage("File could not be written [%]", "ファイルに書き込めない [%]") << name
                                                                            << ExceptionMessage::throwException;
}

struct StagedFiles {
  std::vector<StagedOutput> files;
  ~StagedFiles() {
    for (StagedOutput &f : files) discardOutput(f);
  }
};

}  // namespace

std::string MultipartStream::Part::str() const {
  if (!isValid()) invalidStream();
  return stream_.str();
}

void MultipartStream::Part::write(const std::string &text) {
  stream_.clear();
  if (!isValid()) invalidStream();
  stream_ << text;
}

MultipartStream::MultipartStream(const std::string &filename) : filename_(filename), dirty_(!filename.empty()) {}

MultipartStream::~MultipartStream() {
  if (!filename_.empty() && dirty_) {
    try {
      serialize();
    } catch (...) {
    }
  }
}

std::string MultipartStream::setFilename(const std::string &name) {
  if (name.empty())
    ExceptionMessage("Empty filename should not be allowed.", "空のファイル名は使用できない")
        << ExceptionMessage::throwException;
  std::string previous = filename_;
  filename_ = name;
  dirty_ = true;
  return previous;
}

MultipartStream &MultipartStream::createPart(const std::string &name, bool before) {
  for (Part &p : parts_) {
    if (!p.isValid()) invalidStream();
    if (p.getName() == name)
      ExceptionMessage("The part \"%\" is already created.", "部位名[%]はすでに利用されている")
          << name << ExceptionMessage::throwException;
  }
  auto where = parts_.end();
  if (current_) {
    for (auto it = parts_.begin(); it != parts_.end(); ++it) {
      if (&*it == current_) {
        where = before ? it : std::next(it);
        break;
      }
    }
  }
  current_ = &*parts_.emplace(where, name);
  return *this;
}

MultipartStream &MultipartStream::movePart(const std::string &name) {
  if (name.empty())
    ExceptionMessage("Empty identifier was passed as a name of part.", "空文字が渡された")
        << ExceptionMessage::throwException;
  for (Part &p : parts_) {
    if (!p.isValid()) invalidStream();
    if (p.getName() == name) {
      current_ = &p;
      return *this;
    }
  }
  ExceptionMessage("Unknown part [%] specified.", "無効な識別名 [%]") << name << ExceptionMessage::throwException;
}

void MultipartStream::checkInsertion() {
  if (!current_)
    ExceptionMessage("Invalid operation against an invalid object", "無効なオブジェクトに対する要求")
        << ExceptionMessage::throwException;
  dirty_ = true;
  if (!current_->isValid()) invalidStream();
}

std::string MultipartStream::joinParts() const {
  std::string text;
  for (const Part &p : parts_) text += p.str();
  return text;
}

// Stages the whole text for the target (a temporary beside it, or the text
// itself for a device); nothing is left behind when that fails.
StagedOutput MultipartStream::stage() {
  StagedOutput staged;
  const StageResult result = stageOutput(filename_, joinParts(), staged);
  if (result != StageResult::staged) {
    output_ = false;
    if (result == StageResult::overInput)
      Exception::throwException(
          Exception("MultipartStream", output_is_input_message(filename_.c_str(), staged.input.c_str())));
    if (result == StageResult::cannotWrite) cannotWrite(filename_);
    cannotOpen(filename_);
  }
  return staged;
}

bool MultipartStream::serialize() {
  if (filename_.empty()) invalidObject();
  if (!dirty_ || !output_) return false;
  StagedOutput staged = stage();
  if (!commitOutput(staged)) {
    output_ = false;
    cannotWrite(filename_);
  }
  dirty_ = false;
  return true;
}

void MultipartStream::handler(ShutdownEvent &event) {
  if (filename_.empty()) invalidObject();
  if (event.exitcode != 0) {
    output_ = false;
    return;
  }
  if (!dirty_ || !output_) return;
  Singleton<StagedFiles>::getInstance()->files.push_back(stage());
  dirty_ = false;
}

void MultipartStream::commitStaged() {
  StagedFiles *staged = Singleton<StagedFiles>::existing();
  if (!staged) return;
  std::vector<StagedOutput> files;
  files.swap(staged->files);
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!commitOutput(files[i])) {
      for (std::size_t k = i + 1; k < files.size(); ++k) discardOutput(files[k]);
      cannotWrite(files[i].target);
    }
  }
}

void MultipartStream::discardStaged() {
  // The streams not yet prepared when the run failed must not write their
  // files later either, when they are destroyed at exit.
  for (Event<ShutdownEvent>::Handler *h : Event<ShutdownEvent>::getHandlerList())
    if (auto *stream = dynamic_cast<MultipartStream *>(h)) stream->disableOutput();
  StagedFiles *staged = Singleton<StagedFiles>::existing();
  if (!staged) return;
  for (StagedOutput &f : staged->files) discardOutput(f);
  staged->files.clear();
}

SpecialtyFile::SpecialtyFile() : MultipartStream(std::string()) {
  Singleton<RuntimeObjectTable>::getInstance()->addInstance(this, true);
}

SpecialtyFile::~SpecialtyFile() {
  if (RuntimeObjectTable *table = Singleton<RuntimeObjectTable>::existing()) table->removeInstance(this);
}

}  // namespace cfg
