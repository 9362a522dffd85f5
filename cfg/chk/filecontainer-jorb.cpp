// The load module read through the object-file library.
#include "cfg/chk/filecontainer.h"

#include "cfg/chk/framework.h"
#include "jorb/jorb.h"
#include "libtesk/same-file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace rinzo {

void install_checker_targets();

filecontainer_JORB Instance_of_filecontainer_JORB;

filecontainer_JORB::filecontainer_JORB() {
  install_checker_targets();
  jorb_init();
  instance = this;
}

filecontainer_JORB::~filecontainer_JORB() {
  detach();
  if (instance == this) instance = nullptr;
}

void filecontainer_JORB::detach() {
  if (handle_ != nullptr) jorb_close(handle_);
  handle_ = nullptr;
  symbols_.clear();
  symbol_table_.clear();
}

bool filecontainer_JORB::attach_module(const char *filename) {
  detach();
  jorb *j = jorb_openr(filename, "default");
  if (j == nullptr)
    throw Exception("Load module file(%s) could not be opened.", "ロードモジュールファイル(%s)が開けません")
        .format(filename);
  same_file_note_input(filename);
  char **matching = nullptr;
  const bool recognised = jorb_check_format_matches(j, jorb_object, &matching);
  std::free(matching);
  if (!recognised) {
    jorb_close(j);
    throw Exception("Internel error: JORB could not recognize the target file format.",
                    "内部エラー: JORBはファイルの読み出しに失敗しました");
  }
  handle_ = j;

  const long bound = j->xvec->_jorb_get_symtab_upper_bound(j);
  if (bound > 0) {
    symbol_table_.assign(static_cast<std::size_t>(bound) / sizeof(asymbol *) + 1, nullptr);
    const long count = j->xvec->_jorb_canonicalize_symtab(j, symbol_table_.data());
    // The last of several symbols of one name wins.
    for (long i = 0; i < count && static_cast<std::size_t>(i) < symbol_table_.size(); i++) {
      asymbol *s = symbol_table_[static_cast<std::size_t>(i)];
      if (s != nullptr && s->name != nullptr && s->name[0] != '\0') symbols_[s->name] = s;
    }
  }
  return true;
}

bool filecontainer_JORB::change_endian(void *buffer, unsigned size) {
  if (handle_ == nullptr) return false;
  switch (handle_->xvec->byteorder) {
    case JORB_ENDIAN_LITTLE: return true;
    case JORB_ENDIAN_BIG: {
      auto *b = static_cast<unsigned char *>(buffer);
      std::reverse(b, b + size);
      return true;
    }
    default: return false;
  }
}

namespace {

// The loadable section that serves a read at `address`: allocated, with
// contents in the file, and the address inside it.  An address just at a
// section's end is served by that section (the read then fails in the
// library) only when no section starts there, as the next one often does.
asection *section_holding(jorb *j, std::uint32_t address) {
  asection *at_end = nullptr;
  for (asection *s = j->sections; s != nullptr; s = s->next) {
    if ((s->flags & (SEC_ALLOC | SEC_HAS_CONTENTS)) != (SEC_ALLOC | SEC_HAS_CONTENTS)) continue;
    const std::uint64_t vma = static_cast<std::uint64_t>(s->vma);
    if (address < vma) continue;
    const std::uint64_t size = static_cast<std::uint64_t>(s->_raw_size);
    if (address - vma < size) return s;
    if (address - vma == size && at_end == nullptr) at_end = s;
  }
  return at_end;
}

// How many of a section's bytes the file holds.  A damaged image may claim
// a section far larger than its file: the blocks past the file's end cannot
// be read, and a table counted into them would be walked block by block.
std::uint64_t bytes_in_file(jorb *j, const asection *s) {
  const std::uint64_t size = static_cast<std::uint64_t>(s->_raw_size);
  if ((s->flags & SEC_IN_MEMORY) != 0 && s->contents != nullptr) return size;
  // Other readers (the record formats) do not read the file at filepos.
  if (j->xvec->_jorb_get_section_contents != _jorb_generic_get_section_contents) return size;
  const long file_size = jorb_get_size(j);
  if (s->filepos < 0 || file_size <= s->filepos) return 0;
  return std::min(size, static_cast<std::uint64_t>(file_size - s->filepos));
}

}  // namespace

bool filecontainer_JORB::is_mapped(std::uint32_t address) {
  if (handle_ == nullptr) return false;
  const asection *s = section_holding(handle_, address);
  return s != nullptr && address - static_cast<std::uint64_t>(s->vma) <= bytes_in_file(handle_, s);
}

bool filecontainer_JORB::load_contents(void *buffer, std::uint32_t address, unsigned size) {
  if (handle_ == nullptr) return false;
  asection *s = section_holding(handle_, address);
  if (s == nullptr) unmapped_address();
  // A read reaching past the section's end fails here and is no error.
  return jorb_get_section_contents(handle_, s, buffer, static_cast<file_ptr>(address - s->vma), size);
}

std::uint32_t filecontainer_JORB::get_symbol_address(const char *name) {
  if (handle_ == nullptr) throw Exception("Not initialized", "初期化されてません");
  std::string key;
  if (handle_->xvec->symbol_leading_char != 0) key += handle_->xvec->symbol_leading_char;
  key += name;
  auto it = symbols_.find(key);
  if (it == symbols_.end()) return 0;
  const asymbol *s = it->second;
  const jorb_vma vma = s->section != nullptr ? s->section->vma : 0;
  return static_cast<std::uint32_t>(s->value + vma);
}

const char *filecontainer_JORB::get_architecture() {
  return handle_ != nullptr ? handle_->xvec->name : "Unknown";
}

}  // namespace rinzo
