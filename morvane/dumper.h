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

// One section's relocations, handed out one at a time: in the order of the
// tables, or with ADDRESS_ORDER sorted by address (stably, ties in the
// tables' order).  Where the library reads them a window at a time, and the
// tables are already in that order when it is asked for, only a window is
// held; otherwise they are read whole, and given back to the library with
// this.
class dumper_section_relocs {
 public:
  dumper_section_relocs(const dumper_object &object, asection *section, bool address_order);
  ~dumper_section_relocs();
  dumper_section_relocs(const dumper_section_relocs &) = delete;
  dumper_section_relocs &operator=(const dumper_section_relocs &) = delete;

  // Reads the first of them; FALSE, with the library's error set, when they
  // cannot be read.
  bool open();
  // Whether there are none at all.
  bool empty() const { return total_ == 0; }
  // The next one, NULL after the last; the one before is not used again.
  // A window that cannot be read ends the object after a report.
  arelent *peek() {
    if (next_ == end_ && !fill()) return nullptr;
    return *next_;
  }
  void advance() { ++next_; }

 private:
  bool fill();

  jorb *handle_;
  asymbol **symbols_;
  asection *section_;
  bool address_order_;
  bool windows_ = false;
  bool cached_ = false;  // the library holds a whole copy
  long total_ = 0;        // entries (whole) or records (windows)
  jorb_size_type first_ = 0;  // the next window's first record
  unsigned int per_record_ = 1;
  arelent **buffer_ = nullptr;
  arelent *window_ = nullptr;
  arelent **next_ = nullptr, **end_ = nullptr;
};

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
