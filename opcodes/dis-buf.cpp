// The callbacks clients put into a disassembler context: reading from an
// in-memory window, reporting a failed read and printing a bare address.
#include <libintl.h>

#include "opcodes/disasm.h"

// Supplies the default callbacks of a disassembler context and the function that installs them. A
// printer gets its bytes through `read_fn`, hands a nonzero status to `read_error_fn` and prints
// operand addresses through `print_address_fn`. The context is cleared first, so a client must set
// its window, machine or own callbacks after this call, not before.
void disasm_init_context(disasm_context *context, void *stream, disasm_print_fn print_fn) {
  *context = disasm_context{};
  context->print_fn = print_fn;
  context->out_stream = stream;
  context->file_flavour = jorb_target_unknown_flavour;
  context->arch_number = jorb_arch_unknown;
  context->byte_order = JORB_ENDIAN_UNKNOWN;
  context->read_fn = dis_read_buffer_memory;
  context->read_error_fn = dis_report_memory_error;
  context->print_address_fn = dis_print_plain_address;
  context->symbol_at_fn = dis_symbol_at_address;
  context->display_byte_order = JORB_ENDIAN_UNKNOWN;
  context->unit_octets = 1;
}

int dis_read_buffer_memory(jorb_vma address, jorb_byte *out, unsigned int length,
                           disasm_context *context) {
  const jorb_vma opb = context->unit_octets ? context->unit_octets : 1;
  if (address < context->window_address) return DISASM_READ_OUT_OF_BOUNDS;
  // Compared in octets and without sums that could wrap, so no request that
  // reaches past the window's end passes.
  const jorb_vma units = address - context->window_address;
  const jorb_vma window = context->window_length;
  // Dividing the window instead of multiplying the address keeps `offset` within the window, so
  // the next subtraction cannot wrap. With 8 octets and 2 per unit, unit 3 gives offset 6: a
  // length of 2 passes and 3 is refused.
  if (units > window / opb) return DISASM_READ_OUT_OF_BOUNDS;
  const jorb_vma offset = units * opb;
  if (length > window - offset) return DISASM_READ_OUT_OF_BOUNDS;
  for (unsigned int i = 0; i < length; ++i) out[i] = context->window[offset + i];
  return 0;
}

void dis_report_memory_error(int status, jorb_vma address, disasm_context *context) {
  if (status == DISASM_READ_OUT_OF_BOUNDS)
    context->print_fn(context->out_stream, dgettext("opcodes", "Address 0x%x is out of bounds.\n"),
                      static_cast<unsigned int>(address & 0xFFFFFFFFu));
  else
    context->print_fn(context->out_stream, dgettext("opcodes", "Unknown error %d\n"), status);
}

void dis_print_plain_address(jorb_vma address, disasm_context *context) {
  // Widened first because jorb_vma may be 32 bits, where a shift by 32 would be undefined.
  const std::uint64_t a = address;
  context->print_fn(context->out_stream, "0x%08lx%08lx", static_cast<unsigned long>(a >> 32),
                    static_cast<unsigned long>(a & 0xFFFFFFFFu));
}

int dis_symbol_at_address(jorb_vma, disasm_context *) { return 1; }
