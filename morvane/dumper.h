// The object dumper: its program-wide settings, set once from the command
// line, and the dumps it runs over each file, archive member and object.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "jorb/jorb.h"
#include "opcodes/disasm.h"

struct dumper_settings {
  int exit_status = 0;
  jorb_vma start_address = jorb_vma_all_ones;  // all ones: not set
  jorb_vma stop_address = jorb_vma_all_ones;
  jorb_vma adjust_vma = 0;
  int file_start_context = 0;
  const char *machine = nullptr;
  const char *disassembler_options = nullptr;
  jorb_endian endian = JORB_ENDIAN_UNKNOWN;  // forced byte order
  const char *only_section = nullptr;
  int show_raw_insn = 0;  // 1 "show-raw-insn", -1 "no-show-raw-insn"
  int prefix_addresses = 0;
  bool demangle = false;
  bool line_numbers = false;
  bool wide = false;
  bool disassemble_zeroes = false;

  bool archive_headers = false;  // -a
  bool file_header = false;      // -f
  bool private_headers = false;  // -p
  bool section_headers = false;  // -h
  bool symbols = false;          // -t
  bool dynamic_symbols = false;  // -T
  bool relocations = false;      // -r
  bool dynamic_relocations = false;  // -R
  bool contents = false;         // -s
  bool stabs = false;            // -G
  bool debugging = false;        // -g
  bool disassemble = false;      // -d, -D, -S
  bool disassemble_all = false;  // -D
  bool source = false;           // -S

  // Not an option: the width of the relocation listings' OFFSET column,
  // taken from the first file listed and kept for the whole run.
  int reloc_offset_width = 0;
};

extern dumper_settings dumper;

// Thrown when one object cannot be dumped further (its symbols or
// relocations could not be read); the message was printed, the walk goes on.
struct dumper_object_failed {};

// The walk: one named file (archive members included) under TARGET (NULL for
// the library's default).
void dumper_process_path(const char *name, const char *target);
void dumper_check_and_dump(jorb *handle);
void dumper_dump_object(jorb *handle);
// The library's message for NAME; exit status 1.
void dumper_report_file_error(const char *name);

// What one object's dumps share.
struct dumper_object {
  jorb *handle = nullptr;
  asymbol **symbols = nullptr;
  long symbol_count = 0;
  asymbol **dynamic_symbols = nullptr;
  long dynamic_symbol_count = 0;
};

void dumper_load_symbols(dumper_object &object);
void dumper_load_dynamic_symbols(dumper_object &object);
void dumper_free_symbols(dumper_object &object);

void dumper_print_file_header(jorb *handle);
void dumper_print_private_header(jorb *handle);
void dumper_print_section_table(jorb *handle);
void dumper_print_symbol_table(const dumper_object &object, bool dynamic);
void dumper_print_relocations(const dumper_object &object);
void dumper_print_dynamic_relocations(const dumper_object &object);
void dumper_print_section_contents(jorb *handle);
void dumper_dump_stab_sections(jorb *handle);
void dumper_disassemble_section(const dumper_object &object);

// What the family's dumper disassembles, defined beside its vector list:
// the printer for HANDLE (NULL for an architecture the family has no
// printer for) and the help for that printer's -M options.
disasm_printer dumper_choose_disassembler(jorb *handle);
void dumper_disassembler_options_help(std::FILE *stream);
void dumper_print_debugging(const dumper_object &object);

// The whole contents of one section, for reading only: where they lie in a
// mapped file, else in a buffer of their own that goes with this.
struct dumper_section_bytes {
  const jorb_byte *data = nullptr;
  std::unique_ptr<jorb_byte, void (*)(void *)> owned{nullptr, std::free};
};

// The whole contents of SECTION; no data after a report naming the file,
// exit status 1.  A section claiming more bytes than the file holds is
// refused before anything is allocated.
dumper_section_bytes dumper_read_section(jorb *handle, asection *section);

// The name of a relocation's kind for printing: the howto's name, else its
// type number, else "*unknown*" when there is no howto at all.
const char *dumper_reloc_type_text(const reloc_howto_type *howto, char *buffer,
                                   std::size_t size);

// Address arithmetic of the contents and disassembly dumps: where in SECTION
// the start and stop addresses put the first and the end offset, in units.
void dumper_offsets(jorb *handle, asection *section, jorb_vma &first, jorb_vma &end);

// Source positions beside the disassembly (-l, -S): forget the files and
// lines of the previous object, and show what belongs before the item at
// OFFSET of SECTION.
void dumper_source_reset();
void dumper_show_line_info(const dumper_object &object, asection *section, jorb_vma offset);
