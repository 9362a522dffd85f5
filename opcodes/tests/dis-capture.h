// Test support: a disassembler context over a byte buffer whose output and
// address callbacks write into strings.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "opcodes/disasm.h"

namespace opcodes_test {

inline int append_printf(void *stream, const char *format, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  static_cast<std::string *>(stream)->append(buf);
  return n;
}

// A context reading from `bytes` at `base`, printing to `text`.  Addresses
// print as "0x<hex>" followed by " <name>" or " <name+0xoff>" for the nearest
// symbol at or below them, like a client that knows the program's symbols.
struct Capture {
  std::string text;
  std::vector<jorb_byte> bytes;
  std::map<jorb_vma, std::string> symbols;
  std::vector<jorb_vma> targets;
  disasm_context ctx{};

  explicit Capture(jorb_endian order = JORB_ENDIAN_LITTLE, unsigned long machine = 0) {
    disasm_init_context(&ctx, &text, append_printf);
    ctx.caller_data = this;
    ctx.arch_number = jorb_arch_mips;
    ctx.machine = machine;
    ctx.byte_order = order;
    ctx.print_address_fn = print_address;
  }

  static void print_address(jorb_vma address, disasm_context *c) {
    Capture *self = static_cast<Capture *>(c->caller_data);
    self->targets.push_back(address);
    char buf[64];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(address));
    self->text += buf;
    auto it = self->symbols.upper_bound(address);
    if (it == self->symbols.begin()) return;
    --it;
    self->text += " <" + it->second;
    if (address != it->first) {
      std::snprintf(buf, sizeof buf, "+0x%llx", static_cast<unsigned long long>(address - it->first));
      self->text += buf;
    }
    self->text += ">";
  }

  void set_words(jorb_vma base, const std::vector<std::uint32_t> &words) {
    bytes.clear();
    for (std::uint32_t w : words)
      for (int i = 0; i < 4; ++i) {
        int shift = ctx.byte_order == JORB_ENDIAN_BIG ? 24 - 8 * i : 8 * i;
        bytes.push_back(static_cast<jorb_byte>(w >> shift));
      }
    attach(base);
  }

  void set_halfwords(jorb_vma base, const std::vector<std::uint16_t> &halves) {
    bytes.clear();
    for (std::uint16_t h : halves) {
      if (ctx.byte_order == JORB_ENDIAN_BIG) {
        bytes.push_back(static_cast<jorb_byte>(h >> 8));
        bytes.push_back(static_cast<jorb_byte>(h));
      } else {
        bytes.push_back(static_cast<jorb_byte>(h));
        bytes.push_back(static_cast<jorb_byte>(h >> 8));
      }
    }
    attach(base);
  }

  void attach(jorb_vma base) {
    ctx.window = bytes.data();
    ctx.window_address = base;
    ctx.window_length = static_cast<unsigned int>(bytes.size());
  }

  // Disassembles one instruction at `address`; returns its length.
  int one(jorb_vma address) {
    text.clear();
    targets.clear();
    return ctx.byte_order == JORB_ENDIAN_BIG ? mips_print_insn_big(address, &ctx)
                                             : mips_print_insn_little(address, &ctx);
  }
};

}  // namespace opcodes_test
