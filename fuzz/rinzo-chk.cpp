// The configuration checker's inputs: the first two bytes (little-endian)
// give the length of the structure-information file that follows them; the
// rest is the load module.  Both are read as the checker reads them, and
// the nine checks run over an empty settings tree.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "cfg/chk/checker.h"
#include "fuzz/fuzz-files.h"
#include "fuzz/run-result.h"

namespace {

// The checker takes file names: each input is written to files in the
// run's own folder.
std::string script_path, module_path;

bool write_file(const std::string &path, const std::uint8_t *data, std::size_t size) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr)
    return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

void run_checks(rinzo::filecontainer &module) {
  rinzo::ConfigurationChecker &c = rinzo::instance_of_ConfigurationChecker;
  rinzo::Directory container;
  module.attach_module(module_path.c_str());
  module.attach_infofile(script_path.c_str());
  c.check_taskblock(container, &module);
  c.check_semaphoreblock(container, &module);
  c.check_eventflagblock(container, &module);
  c.check_dataqueueblock(container, &module);
  c.check_mailboxblock(container, &module);
  c.check_fixed_memorypoolblock(container, &module);
  c.check_cyclic_handlerblock(container, &module);
  c.check_interrupt_handlerblock(container, &module);
  c.check_exception_handlerblock(container, &module);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  script_path = fuzz::scratch_file("input.chk");
  module_path = fuzz::scratch_file("input.elf");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2)
    return 0;
  std::size_t script_size = data[0] | static_cast<std::size_t>(data[1]) << 8;
  if (script_size > size - 2)
    script_size = size - 2;
  if (!write_file(script_path, data + 2, script_size) ||
      !write_file(module_path, data + 2 + script_size, size - 2 - script_size))
    return 0;
  std::ostringstream sink;
  std::streambuf *saved = std::cout.rdbuf(sink.rdbuf());
  // The structure information of one run must not reach the next: each
  // run reads into a container of its own.
  rinzo::filecontainer_JORB module;
  rinzo::filecontainer *saved_instance = rinzo::filecontainer::instance;
  rinzo::filecontainer::instance = &module;
  try {
    run_checks(module);
  } catch (const rinzo::Exception &) {
    // A refused module or structure file ends in the checker's exception.
    fuzz::keep("refused", "");
  }
  rinzo::filecontainer::instance = saved_instance;
  std::cout.rdbuf(saved);
  fuzz::keep("messages", sink.str());
  return 0;
}
