// Reading a stabs source file's full symbols: the entries the partial scan
// gave a table are handed, one by one, to the processing of one stab, which
// drives the symtab builder through source and include files, functions and
// lexical blocks, line numbers, common blocks and symbol definitions.
#include <cstring>

#include "brix/catchers.h"
#include "brix/cleanups.h"
#include "brix/cli/builtins.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/readers/readers.h"
#include "brix/readers/stabs.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/modules.h"

namespace {

// Per-function state; it survives from one table to the next.
jorb_vma function_start_offset;
// Set by a named N_FUN; the first line entry of the function and the line that ends it are placed
// from it.
jorb_vma last_function_start;
// Starts out true, so that lines outside a function keep their own addresses; a named N_FUN clears
// it until the first N_SLINE.
bool line_seen_in_function = true;
// Set by an N_OPT with an unfamiliar name and cleared by N_SO; while set, N_LBRAC and N_RBRAC with
// desc 1 are dropped.
bool foreign_opt_seen;
// The base of block addresses when these are not relative to the function.
jorb_vma last_source_start;
// Subfiles pushed by N_BINCL and not yet popped by N_EINCL.
int pushed_subfiles;

// The index is tested before the null table, so an uninitialized section index is an internal
// error even when no offsets are given.
jorb_vma offset_at(const jorb_vma *offsets, int index, const char *missing) {
  if (index < 0)
    report_internal_error(__FILE_NAME__, __LINE__, "%s", missing);
  return offsets != nullptr ? offsets[index] : 0;
}

void mismatch() {
  report_complaint(symbol_read_complaints, "N_LBRAC/N_RBRAC symbol mismatch at symtab pos %d",
                   stabs_symnum);
}

void finish_reader(objfile *file) {
  cleanup_undefined_types();
  stabs_finish_globals(file);
}

void define(unsigned type, int desc, jorb_vma value, const char *name, objfile *file) {
  if (name == nullptr)
    return;
  const char *colon = std::strchr(name, ':');
  int descriptor = colon != nullptr ? colon[1] : 0;
  // A descriptor 'f' or 'F', as in "main:F1", opens a function; other symbols go straight to the
  // symbol parser.
  if (descriptor == 'f' || descriptor == 'F') {
    if (stabs_block_address_function_relative)
      function_start_offset = value;
    stabs_within_function = true;
    // More than one open context means blocks left unclosed, and this function is dropped. Exactly
    // one is a previous function without an end stab; it is closed at the address where the new
    // one starts.
    if (context_stack_depth > 1) {
      report_complaint(symbol_read_complaints, "unmatched N_LBRAC before symtab pos %d",
                       stabs_symnum);
      return;
    }
    if (context_stack_depth == 1) {
      lexical_context *c = pop_context();
      buildsym_close_block(c->function, &scope_local_symbols, c->blocks_mark, c->start_address,
                           value, file);
      pending_list_release(&c->saved_locals);
    }
    lexical_context *c = context_stack_push(0, value);
    c->function = stabs_symbol_from_text(value, name, desc, type, file);
    return;
  }
  stabs_symbol_from_text(value, name, desc, type, file);
}

// Reads the table's own entries into a symbol table.
void read_file_symbols(partial_symtab *pst) {
  objfile *file = pst->objfile;
  stabs_objfile_info *info = stabs_info(file);
  auto *priv = static_cast<stabs_psymtab_private *>(pst->expand_data);
  const jorb_vma *offsets = pst->section_offsets;
  stabs_current_objfile = file;
  stabs_reading.file = file;
  int size = priv->symbol_size > 0 ? priv->symbol_size : 12;
  // The offsets are in bytes: ldsymoff 240 and ldsymlen 120 with 12-byte entries select entries 20
  // to 29. Values beyond the loaded entries are cut down, so the loop cannot index past them.
  int first = int(priv->ldsymoff / size);
  int count = int(priv->ldsymlen / size);
  int total = stab_entry_count();
  if (first < 0 || first > total)
    first = total;
  if (count < 0 || count > total - first)
    count = total - first;
  stabs_reading.end_entry = first + count;
  stabs_compiler_kind = 0;
  // The compiler's mark can stand in the N_TEXT entry just before the file's first N_SO, outside
  // this table's own range.
  if (!stabs_in_section && first > 0) {
    stabs_symnum = first - 1;
    stab_entry before = stab_entry_at(first - 1);
    if (before.type == N_TEXT) {
      const char *name = dbxread_symbol_name(before);
      if (std::strcmp(name, "drux_compiled.") == 0)
        stabs_compiler_kind = 1;
      else if (std::strcmp(name, "drux2_compiled.") == 0)
        stabs_compiler_kind = 2;
      else {
        char lead = char(symbol_leading_char(file->handle));
        if (lead != 0 && name[0] == lead)
          ++name;
        if (std::strncmp(name, "__zunt_compiled", 15) == 0)
          stabs_compiler_kind = 2;
      }
    }
  }
  stabs_symnum = first;
  if (count == 0 || stab_entry_at(first).type != N_SO)
    report_error(_("First symbol in segment of executable not a source symbol"));
  for (int i = first; i < first + count; ++i) {
    if (quit_request_flag)
      raise_quit();
    // Must be set before the entry is handled: complaints report it, and a continued stab advances
    // it from here.
    stabs_symnum = i;
    stab_entry e = stab_entry_at(i);
    file->stat_stab_syms++;
    const char *name = dbxread_symbol_name(e);
    if ((e.type & N_STAB) != 0) {
      stabs_process_entry(e.type, e.desc, e.value, name, offsets, file);
    } else if (e.type == N_TEXT) {
      if (std::strcmp(name, "drux_compiled.") == 0)
        stabs_compiler_kind = 1;
      else if (std::strcmp(name, "drux2_compiled.") == 0)
        stabs_compiler_kind = 2;
    }
    // A continued stab moved the entry counter on.
    i = stabs_symnum;
  }
  if (last_source_start == 0 || last_source_start > pst->text_low)
    last_source_start = pst->text_low;
  (void)info;
  if (file->sect_index_text < 0)
    report_internal_error(__FILE_NAME__, __LINE__, "sect_index_text not initialized");
  // A unit still open after the last entry is finished here, ending at text_high.
  if (unit_main_file != nullptr) {
    pst->symtab = buildsym_finish_symtab(pst->text_low + (pst->text_high - pst->text_low), file,
                                         file->sect_index_text);
    stabs_end_file();
  }
}

void expand_1(partial_symtab *pst) {
  if (pst->readin) {
    stream_print_raw(brix_stderr, "Psymtab for %s already read in.  Shouldn't happen.\n",
                     pst->filename);
    return;
  }
  // Dependencies are expanded first, by recursion, and before buildsym_reset_state, because the
  // expansions share the same builder state.
  for (int i = 0; i < pst->dep_count; ++i) {
    partial_symtab *dep = pst->deps[i];
    if (dep->readin)
      continue;
    readers_announce_dependency(dep);
    expand_1(dep);
  }
  auto *priv = static_cast<stabs_psymtab_private *>(pst->expand_data);
  if (priv != nullptr && priv->ldsymlen > 0) {
    stabs_file_init();
    buildsym_reset_state();
    pushed_subfiles = 0;
    // The cleanup frees pending symbols when an error leaves read_file_symbols early; on the
    // normal path run_cleanups_to runs it.
    cleanup_entry *mark = push_cleanup(buildsym_free_pendings, nullptr);
    stabs_reading.file_string_offset = unsigned(priv->file_string_offset);
    read_file_symbols(pst);
    run_cleanups_to(mark);
  }
  // Set last, so a table whose reading was broken off does not count as read.
  pst->readin = 1;
}

}  // namespace

// Continues the line begun by dbxread_expand_psymtab, as in "Reading in symbols for a.c... and
// b.h...done."
void readers_announce_dependency(const partial_symtab *dep) {
  if (!verbose_enabled)
    return;
  puts_paged(" ");
  mark_wrap_point("");
  puts_paged("and ");
  mark_wrap_point("");
  print_paged("%s...", dep->filename);
  mark_wrap_point("");
  stream_flush(brix_stdout);
}

void dbxread_expand_psymtab(partial_symtab *pst) {
  if (pst == nullptr)
    return;
  if (pst->readin) {
    stream_print_raw(brix_stderr, "Psymtab for %s already read in.  Shouldn't happen.\n",
                     pst->filename);
    return;
  }
  auto *priv = static_cast<stabs_psymtab_private *>(pst->expand_data);
  if ((priv == nullptr || priv->ldsymlen == 0) && pst->dep_count == 0) {
    pst->readin = 1;
    return;
  }
  if (verbose_enabled) {
    print_paged("Reading in symbols for %s...", pst->filename);
    stream_flush(brix_stdout);
  }
  objfile *file = pst->objfile;
  // The hook and the entries must be in place before expand_1: the class parser fetches continued
  // text through the hook, and read_file_symbols takes its entries from what is loaded.
  stabs_next_symbol_text = dbxread_continuation_text;
  stabs_reading.file = file;
  stabs_load_entries(file);
  void (*saved_hook)(objfile *) = buildsym_finish_reader_hook;
  buildsym_finish_reader_hook = finish_reader;
  struct restore {
    void (*hook)(objfile *);
    // The destructor puts the old hook back also when an exception leaves the function.
    ~restore() { buildsym_finish_reader_hook = hook; }
  } restore_hook{saved_hook};
  expand_1(pst);
  stabs_bind_waiting_globals(file);
  if (verbose_enabled)
    puts_paged("done.\n");
}

void stabs_process_entry(unsigned type, int desc, jorb_vma value, const char *name,
                         const jorb_vma *offsets, objfile *file) {
  stabs_current_objfile = file;
  // Without function-relative addresses this is just the text offset, set again for each stab, and
  // N_SLINE adds it; otherwise define stores the function's address in it.
  if (!stabs_block_address_function_relative)
    function_start_offset = offset_at(offsets, file->sect_index_text, "sect_index_text not initialized");
  // Outside a unit there is no symbol table to add to, so only N_SO, which can open one, gets
  // through.
  if (unit_main_file == nullptr && type != N_SO)
    return;
  // Lambdas, so that an uninitialized section index is an error only for a stab that needs that
  // section.
  auto text = [&] { return offset_at(offsets, file->sect_index_text, "sect_index_text not initialized"); };
  auto data = [&] { return offset_at(offsets, file->sect_index_data, "sect_index_data not initialized"); };
  auto bss = [&] { return offset_at(offsets, file->sect_index_bss, "Section index is uninitialized"); };
  auto rodata = [&] {
    return offset_at(offsets, file->sect_index_rodata, "sect_index_rodata not initialized");
  };
  bool empty_name = name == nullptr || *name == '\0';
  switch (type) {
    case N_FUN:
    case N_FNAME:
      // An N_FUN without a name ends the function, and its value is the function's size: a start
      // of 0x1000 and a value of 0x40 close the block at 0x1040, where a line number 0 marks the
      // end if lines were seen.
      if (empty_name) {
        if (context_stack_depth <= 0) {
          mismatch();
          break;
        }
        if (line_seen_in_function && active_subfile != nullptr)
          subfile_add_line(active_subfile, 0, last_function_start + value);
        stabs_within_function = false;
        lexical_context *c = pop_context();
        buildsym_close_block(c->function, &scope_local_symbols, c->blocks_mark, c->start_address,
                             c->start_address + value, file);
        // Symbols that came before the function have no block of their own.
        pending_list_release(&c->saved_locals);
        if (stabs_block_address_function_relative)
          function_start_offset = 0;
        break;
      }
      line_seen_in_function = false;
      value = brixarch_smash_text_address(current_brixarch, value + text());
      last_function_start = value;
      define(type, desc, value, name, file);
      break;
    case N_LBRAC: {
      // N_RBRAC makes the same test, and the two must stay alike so that a dropped opening is
      // matched by a dropped closing.
      if (foreign_opt_seen && desc == 1)
        break;
      value += stabs_block_address_function_relative ? function_start_offset : last_source_start;
      context_stack_push(desc, value);
      break;
    }
    case N_RBRAC: {
      if (foreign_opt_seen && desc == 1)
        break;
      value += stabs_block_address_function_relative ? function_start_offset : last_source_start;
      if (context_stack_depth <= 0) {
        mismatch();
        break;
      }
      lexical_context *c = pop_context();
      if (desc != c->level)
        mismatch();
      // A block's symbols come before its N_LBRAC and were saved by the push, so symbols pending
      // now belong to no block.
      if (scope_local_symbols != nullptr) {
        report_complaint(symbol_read_complaints,
                         "misplaced N_LBRAC entry; discarding local symbols which have no "
                         "enclosing block");
        pending_list_release(&scope_local_symbols);
      }
      scope_local_symbols = c->saved_locals;
      // The depth is taken after the pop. With a function, an outer block A and an inner block B,
      // closing B leaves 2 and makes a block; closing A leaves 1, and its symbols stay pending for
      // the function's own block.
      if (context_stack_depth > 1) {
        if (scope_local_symbols != nullptr) {
          jorb_vma start = c->start_address;
          if (start > value) {
            report_complaint(symbol_read_complaints, "block start larger than block end");
            start = value;
          }
          buildsym_close_block(nullptr, &scope_local_symbols, c->blocks_mark, start, value, file);
        }
      } else {
        stabs_within_function = false;
      }
      break;
    }
    case N_FN:
    case N_FN_SEQ:
      value += text();
      break;
    case N_SO: {
      value += text();
      foreign_opt_seen = false;
      if (unit_main_file != nullptr) {
        // Two N_SO in a row name the directory and then the file, as in "/src/" and "a.c"; the
        // second corrects the unit just begun instead of ending it.
        if (stabs_previous_stab_code == N_SO) {
          if (active_subfile != nullptr && !empty_name)
            subfile_fix_directory_name(active_subfile, name);
          break;
        }
        if (file->sect_index_text < 0)
          report_internal_error(__FILE_NAME__, __LINE__, "sect_index_text not initialized");
        buildsym_finish_symtab(value, file, file->sect_index_text);
        stabs_end_file();
      }
      if (empty_name)
        break;
      if (stabs_block_address_function_relative)
        function_start_offset = 0;
      stabs_start_file();
      last_source_start = value;
      buildsym_begin_symtab(name, nullptr, value);
      subfile_set_debug_format("stabs");
      break;
    }
    case N_SOL:
      value += text();
      if (!empty_name)
        subfile_begin(name, active_subfile != nullptr ? active_subfile->dirname : nullptr);
      break;
    case N_BINCL:
      // pushed_subfiles counts the pushes made, so that an N_EINCL whose N_BINCL pushed nothing,
      // or is missing, does not pop an empty stack.
      if (active_subfile != nullptr && active_subfile->name != nullptr) {
        subfile_stack_push();
        ++pushed_subfiles;
      }
      stabs_add_new_header_file(name, (unsigned long)value);
      subfile_begin(name, active_subfile != nullptr ? active_subfile->dirname : nullptr);
      break;
    case N_EINCL: {
      if (pushed_subfiles > 0) {
        --pushed_subfiles;
        char *previous = subfile_stack_pop();
        subfile_begin(previous, active_subfile != nullptr ? active_subfile->dirname : nullptr);
      }
      break;
    }
    case N_EXCL:
      stabs_add_old_header_file(name, (unsigned long)value);
      break;
    case N_SLINE:
      value += function_start_offset;
      if (active_subfile == nullptr)
        break;
      // The function's first line is placed at its start address: with a function at 0x1000, a
      // first line at 0x1004 is recorded at 0x1000.
      if (!line_seen_in_function) {
        subfile_add_line(active_subfile, desc, last_function_start);
        line_seen_in_function = true;
      } else {
        subfile_add_line(active_subfile, desc, value);
      }
      break;
    case N_BCOMM:
      stabs_open_common_block(name != nullptr ? name : "", file);
      break;
    case N_ECOMM:
      stabs_close_common_block(file);
      break;
    case N_STSYM:
    case N_LCSYM:
    case N_ROSYM: {
      const char *colon = name != nullptr ? std::strchr(name, ':') : nullptr;
      // In a linked file an 'S' descriptor takes the text offset whatever the stab type; otherwise
      // the type picks data, bss or read-only data.
      if (!stabs_relocatable_file && colon != nullptr && colon[1] == 'S')
        value += text();
      else
        value += type == N_STSYM ? data() : type == N_LCSYM ? bss() : rodata();
      define(type, desc, value, name, file);
      break;
    }
    case N_DSLINE:
      value += data();
      define(type, desc, value, name, file);
      break;
    case N_BSLINE:
      value += bss();
      define(type, desc, value, name, file);
      break;
    case N_ENTRY:
      value += text();
      define(type, desc, value, name, file);
      break;
    case N_GSYM: case N_NSYMS: case N_NOMAP: case N_RSYM: case N_DEFD: case N_SSYM:
    case N_LSYM: case N_PSYM: case N_LENG:
      define(type, desc, value, name, file);
      break;
    case N_OPT:
      if (!empty_name) {
        if (std::strcmp(name, "drux2_compiled.") == 0)
          stabs_compiler_kind = 2;
        else
          foreign_opt_seen = true;
      }
      break;
    case N_MAIN:
      if (!empty_name)
        program_set_main_name(name);
      break;
    case N_OBJ:
    case N_ENDM:
    case N_ALIAS:
      break;
    default: {
      char text_buffer[16];
      std::snprintf(text_buffer, sizeof text_buffer, "%x", type);
      report_complaint(symbol_read_complaints, "unknown symbol type %s", text_buffer);
      define(type, desc, value, name, file);
      break;
    }
  }
  // A name that begins with '#' may define a reference number. If the definition above produced no
  // symbol for it, the number is recorded with the text and the relocated value.
  if (name != nullptr && name[0] == '#') {
    const char *p = name;
    int number = stabs_reference_defined(&p);
    if (number >= 0 && stabs_reference_symbol(number) == nullptr)
      stabs_reference_add(number, nullptr, name, value);
  }
  // Read by N_SO to tell a directory and file pair from a new unit. The early return above leaves
  // it unchanged.
  stabs_previous_stab_code = type;
}
