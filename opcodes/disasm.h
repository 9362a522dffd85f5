// The disassembler context every instruction printer receives, the generic
// callbacks clients put into it, and the printers of this library.
//
// Addresses are jorb_vma wide: 64 bits in the library built against jorb64
// (`opcodes`), 32 bits in the one built against jorb32 (`opcodes32`).  The
// record is defined once here for every program.
#pragma once

#include <cstdint>
#include <cstdio>

#include "jorb/jorb.h"

struct disasm_context;

// Class of the decoded instruction, reported in `insn_kind`.
enum disasm_insn_kind {
  disasm_noninsn = 0,      // not an instruction
  disasm_nonbranch = 1,    // not a branch
  disasm_branch = 2,       // unconditional branch
  disasm_condbranch = 3,   // conditional branch
  disasm_jsr = 4,          // jump to subroutine
  disasm_condjsr = 5,      // conditional jump to subroutine
  disasm_dref = 6          // data reference
};

using disasm_print_fn = int (*)(void *stream, const char *format, ...);
using disasm_read_fn = int (*)(jorb_vma address, jorb_byte *out, unsigned int length,
                               disasm_context *context);
using disasm_read_error_fn = void (*)(int status, jorb_vma address, disasm_context *context);
using disasm_print_address_fn = void (*)(jorb_vma address, disasm_context *context);
using disasm_symbol_at_fn = int (*)(jorb_vma address, disasm_context *context);

// One instruction printer: prints the instruction at `address` and returns the
// number of bytes it takes, or -1 when its bytes could not be read.
using disasm_printer = int (*)(jorb_vma address, disasm_context *context);

struct disasm_context {
  disasm_print_fn print_fn;   // where all text goes
  void *out_stream;           // first argument of print_fn
  void *caller_data;          // free for the program that fills the record
  jorb_flavour file_flavour;  // object-file flavour of the code, 0 unknown
  jorb_architecture arch_number;
  unsigned long machine;      // machine number within the architecture
  jorb_endian byte_order;
  void *insn_set_table;       // reserved for printers with instruction-set data
  asection *current_section;
  asymbol **symbol_table;     // symbols of the current position, for the printer
  int symbol_count;
  unsigned long printer_flags;
  void *printer_state;        // set by the printer during one call
  disasm_read_fn read_fn;
  disasm_read_error_fn read_error_fn;
  disasm_print_address_fn print_address_fn;
  disasm_symbol_at_fn symbol_at_fn;
  jorb_byte *window;          // in-memory bytes served by dis_read_buffer_memory
  jorb_vma window_address;    // target address of window[0]
  unsigned int window_length;
  int line_bytes;             // set by the printer: bytes per hex-dump line, 0 default
  int chunk_bytes;            // set by the printer: bytes per group of the hex dump
  jorb_endian display_byte_order;  // set by the printer: order of the groups
  unsigned int unit_octets;   // octets per addressable unit
  std::uint8_t insn_info_set; // 1 when the five fields below were filled
  std::uint8_t delay_slots;
  std::uint8_t operand_size;  // size of a data reference
  disasm_insn_kind insn_kind;
  jorb_vma target_address;
  jorb_vma target_address2;
  const char *printer_options;  // architecture-specific options, or null
};

// Fills a context for printing to `stream` through `print_fn`, with the
// buffer reader, the memory-error report and the plain address printer of
// this library, unknown flavour, architecture and byte order, and one octet
// per unit.
void disasm_init_context(disasm_context *context, void *stream, disasm_print_fn print_fn);

// Status of a read outside the context's window.
inline constexpr int DISASM_READ_OUT_OF_BOUNDS = 5;

// Copies `length` bytes at `address` from the context's window; 0, or
// DISASM_READ_OUT_OF_BOUNDS when any of them lies outside it.
int dis_read_buffer_memory(jorb_vma address, jorb_byte *out, unsigned int length,
                           disasm_context *context);
void dis_report_memory_error(int status, jorb_vma address, disasm_context *context);
void dis_print_plain_address(jorb_vma address, disasm_context *context);
// The default symbol-at-address test: yes for every address.
int dis_symbol_at_address(jorb_vma address, disasm_context *context);

// The printer for a handle's architecture and data byte order, or null.
disasm_printer choose_disassembler(jorb *ajorb);
// Help for the printers' options (-M).
void disassembler_options_help(FILE *stream);

// MIPS and MIPS16.  The printer's byte order is that of 32-bit words; MIPS16
// halfwords follow the context's byte order.
int mips_print_insn_big(jorb_vma address, disasm_context *context);
int mips_print_insn_little(jorb_vma address, disasm_context *context);
void mips_dis_print_options_help(FILE *stream);

// V850 and V850E: instructions are little-endian whatever the context's byte
// order; the machine number picks the processor (jorb_mach_v850e or else the
// v850).  The second form prints a word already read and returns its length.
int v850_print_insn(jorb_vma address, disasm_context *context);
int v850_decode_insn(jorb_vma address, disasm_context *context, std::uint32_t word);
