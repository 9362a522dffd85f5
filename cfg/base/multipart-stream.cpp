#include "cfg/base/multipart-stream.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "cfg/base/singleton.h"
#include "cfg/base/temporary-file.h"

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

struct StagedFile {
  std::string temporary;
  std::string target;
};

struct StagedFiles {
  std::vector<StagedFile> files;
  ~StagedFiles() {
    for (const StagedFile &f : files) std::remove(f.temporary.c_str());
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

// Writes the whole text to a temporary file beside the target and returns
// its name; nothing is left behind when that fails.
std::string MultipartStream::stage() {
  std::string text = joinParts();
  std::error_code ec;
  if (std::filesystem::is_directory(filename_, ec)) {
    output_ = false;
    cannotOpen(filename_);
  }
  int fd;
  std::string temporary = makeTemporary(filename_, fd);
  if (temporary.empty()) {
    output_ = false;
    cannotOpen(filename_);
  }
  bool ok = writeAll(fd, text);
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    std::remove(temporary.c_str());
    output_ = false;
    cannotWrite(filename_);
  }
  return temporary;
}

bool MultipartStream::serialize() {
  if (filename_.empty()) invalidObject();
  if (!dirty_ || !output_) return false;
  std::string temporary = stage();
  if (std::rename(temporary.c_str(), filename_.c_str()) != 0) {
    std::remove(temporary.c_str());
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
  std::string temporary = stage();
  Singleton<StagedFiles>::getInstance()->files.push_back(StagedFile{temporary, filename_});
  dirty_ = false;
}

void MultipartStream::commitStaged() {
  StagedFiles *staged = Singleton<StagedFiles>::existing();
  if (!staged) return;
  std::vector<StagedFile> files;
  files.swap(staged->files);
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (std::rename(files[i].temporary.c_str(), files[i].target.c_str()) != 0) {
      for (std::size_t k = i; k < files.size(); ++k) std::remove(files[k].temporary.c_str());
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
  for (const StagedFile &f : staged->files) std::remove(f.temporary.c_str());
  staged->files.clear();
}

SpecialtyFile::SpecialtyFile() : MultipartStream(std::string()) {
  Singleton<RuntimeObjectTable>::getInstance()->addInstance(this, true);
}

SpecialtyFile::~SpecialtyFile() {
  if (RuntimeObjectTable *table = Singleton<RuntimeObjectTable>::existing()) table->removeInstance(this);
}

}  // namespace cfg
