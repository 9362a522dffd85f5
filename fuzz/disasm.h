// The disassembler targets' common loop: the input's first byte picks the
// byte order and the machine, the rest is the code, printed instruction by
// instruction as a disassembler's client does until its bytes run out.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/run-result.h"
#include "opcodes/disasm.h"

namespace fuzz_disasm {

inline int append(void *stream, const char *format, ...) {
  char buffer[256];
  va_list ap;
  va_start(ap, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, ap);
  va_end(ap);
  static_cast<std::string *>(stream)->append(buffer);
  return n;
}

inline void ignore_read_error(int, jorb_vma, disasm_context *) {}

// Disassembles CODE at an address the choice byte also moves, so that
// targets computed from the pc wrap around in some runs.
inline void run(disasm_printer printer, jorb_architecture arch, unsigned long machine, jorb_endian order,
                const char *options, std::uint8_t choice, const std::uint8_t *code, std::size_t size) {
  std::string text;
  std::vector<jorb_byte> bytes(code, code + size);
  disasm_context context{};
  disasm_init_context(&context, &text, append);
  context.arch_number = arch;
  context.machine = machine;
  context.byte_order = order;
  context.printer_options = options;
  context.read_error_fn = ignore_read_error;
  context.window = bytes.empty() ? nullptr : bytes.data();
  context.window_length = static_cast<unsigned>(bytes.size());
  const jorb_vma base = choice & 1 ? static_cast<jorb_vma>(0) - 0x40 : 0x1000;
  context.window_address = base;
  std::size_t offset = 0;
  while (offset < size) {
    text.clear();
    const int length = printer(base + offset, &context);
    fuzz::keep("instruction", text);
    if (length <= 0)
      break;
    offset += static_cast<std::size_t>(length);
  }
}

}  // namespace fuzz_disasm
