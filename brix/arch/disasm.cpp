// The debugger's side of the instruction printers: the record it fills for
// them (instruction bytes from target memory, symbolic addresses), one
// instruction for "x/i", and the plain and source-mixed listings of
// "disassemble", written as fields so that the console and the machine
// interface get the same content.
#include <algorithm>
#include <cstdarg>
#include <vector>

#include "brix/catchers.h"
#include "brix/cleanups.h"
#include "brix/infrun/infrun.h"
#include "brix/output-builder.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"
#include "opcodes/disasm.h"

namespace {

// The hook through which the printers' text reaches out_stream, so that pointer must be a
// ui_file_object. The declaration stands apart because GCC refuses an attribute after the
// declarator of a definition; with it, the compiler checks the format string against the
// arguments. The result is a constant 0, not a character count.
int print_to_stream(void *stream, const char *format, ...) __attribute__((format(printf, 2, 3)));
int print_to_stream(void *stream, const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  stream_vprint_paged(static_cast<ui_file_object *>(stream), format, args);
  va_end(args);
  return 0;
}

int disasm_read_target_memory(jorb_vma address, jorb_byte *out, unsigned int length,
                              disasm_context *) {
  return target_memory_read(address, out, int(length));
}

void disasm_report_read_error(int status, jorb_vma address, disasm_context *) {
  memory_access_error(status, address);
}

void disasm_print_address(jorb_vma address, disasm_context *context) {
  print_address_with_symbol(address, static_cast<ui_file_object *>(context->out_stream));
}

// The half-open address range [start, end) that one line table row covers. One source line may own
// several of these.
struct line_range {
  int line;
  jorb_vma start;
  jorb_vma end;
};

void quit_check() {
  if (quit_request_flag)
    raise_quit();
}

// Prints the instructions that begin in [low, high); one that begins below high is printed whole
// even if it ends past it. The context's out_stream must be the stream of this same buffer,
// because the printer's text is gathered there and then moved into the "inst" field. The count
// returned lets mixed_listing spread one limit over many ranges.
int emit_instructions(ui_out_builder *builder, disasm_context *context, ui_out_buffer *buffer,
                      jorb_vma low, jorb_vma high, int how_many) {
  int count = 0;
  ui_file_object *stream = static_cast<ui_file_object *>(context->out_stream);
  for (jorb_vma pc = low; pc < high;) {
    quit_check();
    // A negative how_many means no limit, while 0 prints nothing.
    if (how_many >= 0) {
      if (count >= how_many)
        break;
    }
    count++;
    cleanup_entry *tuple = uiout_open_tuple_with_cleanup(builder, nullptr);
    uiout_put_address_field(builder, "address", pc);
    // Null from the start, so that the frees below get a definite value when the lookup fails.
    char *name = nullptr, *file = nullptr;
    int offset = 0, line = 0, unmapped = 0;
    if (address_symbolic_parts(pc, 0, &name, &offset, &file, &line, &unmapped) == 0) {
      uiout_put_text(builder, " <");
      uiout_put_string_field(builder, "func-name", name);
      uiout_put_text(builder, "+");
      uiout_put_int_field(builder, "offset", offset);
      uiout_put_text(builder, ">:\t");
    } else {
      uiout_put_text(builder, ":\t");
    }
    checked_free(name);
    checked_free(file);
    // Text left from the previous instruction would otherwise end up in this one's field.
    stream_rewind(stream);
    int length = brixarch_print_insn(current_brixarch, pc, context);
    // A printer that consumed nothing would never end the range.
    pc += jorb_vma(length > 0 ? length : 1);
    uiout_put_stream_field(builder, "inst", buffer);
    stream_rewind(stream);
    run_cleanups_to(tuple);
    uiout_put_text(builder, "\n");
  }
  return count;
}

// Turns the line table rows of [low, high) into address ranges, orders them by source line, then
// nests the output: a tuple per source line, holding the source text and a list of its
// instructions.
void mixed_listing(ui_out_builder *builder, disasm_context *context, ui_out_buffer *buffer,
                   symtab *table, jorb_vma low, jorb_vma high, int how_many) {
  const linetable *lines = table->linetable;
  int n = lines->count;
  std::vector<line_range> entries;
  entries.reserve(std::size_t(n));
  int i = 0;
  while (i < n - 1 && lines->items[i].pc < low)
    i++;
  bool out_of_order = false;
  // A row ends where the next one starts, so the last row of the table has no end here and is
  // handled after the loop.
  for (; i < n - 1 && lines->items[i].pc < high; i++) {
    const linetable_entry &e = lines->items[i];
    const linetable_entry &next = lines->items[i + 1];
    if ((e.line == next.line && e.pc == next.pc) || e.line == 0)
      continue;
    entries.push_back({e.line, e.pc, next.pc});
    if (e.line > next.line)
      out_of_order = true;
  }
  if (i == n - 1 && lines->items[i].pc < high) {
    source_location end = line_at_pc(lines->items[i].pc, 0);
    entries.push_back({lines->items[i].line, lines->items[i].pc, end.end});
  }
  if (out_of_order)
    std::stable_sort(entries.begin(), entries.end(), [](const line_range &a, const line_range &b) {
      return a.line != b.line ? a.line < b.line : a.start < b.start;
    });
  cleanup_entry *list = uiout_open_list_with_cleanup(builder, "asm_insns");
  int next_line = 0, count = 0;
  cleanup_entry *open_tuple = nullptr;
  for (std::size_t k = 0; k < entries.size(); k++) {
    const line_range &entry = entries[k];
    // The rows go by line, so a line's tuple stays open while the next row
    // is of the same line: all of its instructions go in its one list.
    const bool close = !(k + 1 < entries.size() && entries[k + 1].line <= entry.line);
    // next_line is one past the last source line printed, and 0 before the first. A further row of
    // a line already printed fails this test and adds its instructions to the list still open.
    if (entry.line >= next_line) {
      if (next_line == 0) {
        open_tuple = uiout_open_tuple_with_cleanup(builder, "src_and_asm_line");
        source_print_lines(table, entry.line, entry.line + 1, 0);
      } else {
        for (; next_line < entry.line; next_line++) {
          cleanup_entry *t = uiout_open_tuple_with_cleanup(builder, "src_and_asm_line");
          source_print_lines(table, next_line, next_line + 1, 0);
          cleanup_entry *l = uiout_open_list_with_cleanup(builder, "line_asm_insn");
          run_cleanups_to(l);
          run_cleanups_to(t);
        }
        open_tuple = uiout_open_tuple_with_cleanup(builder, "src_and_asm_line");
        source_print_lines(table, next_line, entry.line + 1, 0);
      }
      next_line = entry.line + 1;
      // The returned cleanup is not kept: the list was opened after open_tuple, so running the
      // cleanups back to that tuple closes it too.
      uiout_open_list_with_cleanup(builder, "line_asm_insn");
    }
    // Passes on what is left of the limit: with 10 wanted and 4 printed, the next range may print
    // 6. The break below stops before this could turn negative, which would mean no limit.
    count += emit_instructions(builder, context, buffer, entry.start, entry.end,
                               how_many >= 0 ? how_many - count : -1);
    if (close && open_tuple != nullptr) {
      run_cleanups_to(open_tuple);
      open_tuple = nullptr;
      uiout_put_text(builder, "\n");
    }
    if (how_many >= 0 && count >= how_many)
      break;
  }
  // The limit can stop the loop between two rows of one line, with that line's tuple still open.
  if (open_tuple != nullptr)
    run_cleanups_to(open_tuple);
  run_cleanups_to(list);
}

}  // namespace

disasm_context disasm_context_for_stream(brixarch *arch, ui_file_object *stream) {
  disasm_context c{};
  c.print_fn = print_to_stream;
  c.out_stream = stream;
  c.file_flavour = jorb_target_unknown_flavour;
  const jorb_arch_info *info = brixarch_jorb_arch_info(arch);
  c.arch_number = info->arch;
  c.machine = info->mach;
  c.byte_order = brixarch_byte_order(arch) == BYTE_ORDER_BIG      ? JORB_ENDIAN_BIG
                 : brixarch_byte_order(arch) == BYTE_ORDER_LITTLE ? JORB_ENDIAN_LITTLE
                                                                  : JORB_ENDIAN_UNKNOWN;
  c.read_fn = disasm_read_target_memory;
  c.read_error_fn = disasm_report_read_error;
  c.print_address_fn = disasm_print_address;
  c.symbol_at_fn = dis_symbol_at_address;
  c.display_byte_order = JORB_ENDIAN_UNKNOWN;
  return c;
}

namespace {

int print_nothing(void *, const char *, ...) { return 0; }
void print_no_address(jorb_vma, disasm_context *) {}
void ignore_read_error(int, jorb_vma, disasm_context *) {}

}  // namespace

// Decodes from one address and tells whether plain instructions lead exactly to the other. A
// branch, an unclassified instruction, a failed read or a step past the end gives 0; equal
// addresses give 1.
int straight_line_reaches(jorb_vma from, jorb_vma to) {
  // Rows are short; a long one is left alone rather than read.
  if (to < from || to - from > 4096)
    return 0;
  std::vector<jorb_byte> bytes(std::size_t(to - from));
  if (!bytes.empty() && target_memory_read(from, bytes.data(), int(bytes.size())) != 0)
    return 0;
  // There is no stream here, so the hooks that would write to it are replaced right away.
  disasm_context c = disasm_context_for_stream(current_brixarch, nullptr);
  c.print_fn = print_nothing;
  c.print_address_fn = print_no_address;
  c.read_fn = dis_read_buffer_memory;
  c.read_error_fn = ignore_read_error;
  c.window = bytes.data();
  c.window_address = from;
  c.window_length = unsigned(bytes.size());
  jorb_vma pc = from;
  while (pc < to) {
    // Cleared for each instruction, or the kind left by the previous one would pass for a printer
    // that sets none.
    c.insn_info_set = 0;
    int length = brixarch_print_insn(current_brixarch, pc, &c);
    if (length <= 0 || !c.insn_info_set ||
        (c.insn_kind != disasm_nonbranch && c.insn_kind != disasm_dref))
      return 0;
    pc += jorb_vma(length);
  }
  return pc == to;
}

// Returns the printer's length unadjusted, whereas emit_instructions advances by at least 1.
int disassemble_one_insn(jorb_vma address, ui_file_object *stream) {
  disasm_context c = disasm_context_for_stream(current_brixarch, stream);
  return brixarch_print_insn(current_brixarch, address, &c);
}

void disassembly_emit_range(ui_out_builder *builder, const char *, int, int mixed, int how_many,
                            jorb_vma low, jorb_vma high) {
  ui_out_buffer *buffer = uiout_buffer_new(builder);
  cleanup_entry *mark = push_cleanup_delete_uiout_buffer(buffer);
  ui_file_object *stream = buffer->stream;
  disasm_context c = disasm_context_for_stream(current_brixarch, stream);
  symtab *table = symtab_at_pc(low);
  // Without a symbol table or line rows for low, a mixed request falls back to the plain listing.
  if (mixed && table != nullptr && table->linetable != nullptr && table->linetable->count > 0) {
    mixed_listing(builder, &c, buffer, table, low, high, how_many);
  } else {
    cleanup_entry *list = uiout_open_list_with_cleanup(builder, "asm_insns");
    emit_instructions(builder, &c, buffer, low, high, how_many);
    run_cleanups_to(list);
  }
  run_cleanups_to(mark);
  stream_flush(brix_stdout);
}

void disasm_module_init() {}
