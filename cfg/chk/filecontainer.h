// The checker's access to its two inputs: the structure-information file
// (sizes and offsets of the kernel's tables and members, constants, and
// object names) and the linked target image, read through the object-file
// library.  Addresses, sizes and values are 32 bits: the checked targets are
// 32-bit machines.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "jorb/jorb.h"

namespace rinzo {

class filecontainer {
 public:
  struct tagStructureInformation {
    std::uint32_t size;
    std::uint32_t offset;
  };

  filecontainer() = default;
  filecontainer(const filecontainer &) = delete;
  filecontainer &operator=(const filecontainer &) = delete;
  virtual ~filecontainer();
  virtual bool attach_module(const char *filename) = 0;
  virtual bool change_endian(void *buffer, unsigned size) = 0;
  virtual bool load_contents(void *buffer, std::uint32_t address, unsigned size) = 0;
  virtual std::uint32_t get_symbol_address(const char *name) = 0;
  virtual const char *get_architecture() = 0;
  // Whether a read at `address` is served by a loadable section (its end
  // included) whose bytes the module holds.
  virtual bool is_mapped(std::uint32_t address) = 0;

  bool attach_infofile(const char *filename);
  bool load_variable(void *buffer, unsigned size, const char *name);
  bool load_variable(void *buffer, unsigned size, std::uint32_t base, const char *name);
  std::pair<std::uint32_t, std::uint32_t> get_variable_information(const char *name, std::uint32_t base);
  std::string get_objectname(int id, const char *type);

  // One line of a structure-information file (without its newline).
  void parse_line(char *line);

  const std::map<std::string, tagStructureInformation> &structures() const { return structure_; }
  const std::map<std::string, std::string> &objectnames() const { return objectname_; }

  static filecontainer *instance;

 private:
  std::map<std::string, tagStructureInformation> structure_;
  std::map<std::string, std::string> objectname_;
};

// Decimal digits from `text` on, accumulated from `initial` in unsigned
// 32-bit arithmetic; the first character after them.
char *parse_uint(char *text, unsigned *value, unsigned initial);

// A read from target memory that no loadable section holds.
[[noreturn]] void unmapped_address();

class filecontainer_JORB : public filecontainer {
 public:
  filecontainer_JORB();
  ~filecontainer_JORB() override;
  bool attach_module(const char *filename) override;
  bool change_endian(void *buffer, unsigned size) override;
  bool load_contents(void *buffer, std::uint32_t address, unsigned size) override;
  std::uint32_t get_symbol_address(const char *name) override;
  const char *get_architecture() override;
  bool is_mapped(std::uint32_t address) override;

 private:
  void detach();

  jorb *handle_ = nullptr;
  std::map<std::string, asymbol *> symbols_;
  std::vector<asymbol *> symbol_table_;
};

extern filecontainer_JORB Instance_of_filecontainer_JORB;

}  // namespace rinzo
