// Dumps of the symbol tables for people who debug the debugger: full and
// partial symtabs, minimal symbols, the objfile list, the symtab records,
// statistics, and the check of partial against full symtabs.
#include <cstdio>
#include <cstring>
#include <string>

#include "brix/catchers.h"
#include "brix/cleanups.h"
#include "brix/cli/command-table.h"
#include "brix/command-loop.h"
#include "brix/intl.h"
#include "brix/output-file.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"
#include "brix/values/language.h"
#include "brix/values/value.h"
#include "brix/values/values.h"
#include "libtesk/argv.h"
#include "libtesk/regex.h"

std::FILE *symmisc_stdin, *symmisc_stdout, *symmisc_stderr;

namespace {

// The quit request ends a long dump at once.
struct immediate_quit_scope {
  immediate_quit_scope() { immediate_quit_count++; }
  ~immediate_quit_scope() { immediate_quit_count--; }
  immediate_quit_scope(const immediate_quit_scope &) = delete;
  immediate_quit_scope &operator=(const immediate_quit_scope &) = delete;
};

void put_address(jorb_vma address, ui_file_object *stream) { print_address_as_hex(address, 1, stream); }

const char *section_name_of(const general_symbol_info &info) {
  return info.section_ptr != nullptr ? info.section_ptr->name : nullptr;
}

const char *const class_words[] = {
    "undefined",      "constant int",     "static",       "register",
    "pass by value",  "pass by reference", "register parameter", "register address parameter",
    "stack parameter", "type",            "label",        "function",
    "constant bytes", "shuffled arg",     nullptr,        nullptr,
    "unresolved",     nullptr,            "optimized out", "extern global",
    "computed at runtime", "computed at runtime",
};

const char *class_word(int addr_class) {
  if (addr_class < 0 || addr_class >= int(sizeof class_words / sizeof class_words[0]) ||
      class_words[addr_class] == nullptr)
    return "<invalid location>";
  return class_words[addr_class];
}

char msymbol_letter(int type) {
  static const char letters[] = "uTDBAStdb";
  return type >= 0 && type <= msym_file_bss ? letters[type] : '?';
}

// OUTFILE [NAME] from the words of ARGUMENTS; the output file is the
// terminal when the words are empty.
struct dump_arguments {
  std::string outfile = "/dev/tty";
  std::string name;
  bool has_name = false;
};

dump_arguments split_dump_arguments(const char *arguments, const char *missing) {
  if (arguments == nullptr)
    report_error("%s", missing);
  char **words = libtesk::split_into_argv(arguments);
  if (words == nullptr)
    report_out_of_memory(0);
  dump_arguments result;
  if (words[0] != nullptr && words[0][0] != '\0') {
    result.outfile = words[0];
    if (words[1] != nullptr) {
      result.name = words[1];
      result.has_name = true;
    }
  }
  libtesk::free_argv_vector(words);
  return result;
}

// --- Full symtabs --------------------------------------------------------------

int nesting_depth(const block *b) {
  int depth = 0;
  while ((b = b->superblock) != nullptr)
    depth++;
  return depth;
}

void print_symbol_line(symbol *sym, int depth, ui_file_object *out) {
  stream_put_spaces_paged(depth, out);
  if (sym->domain == DOMAIN_LABEL) {
    stream_print_paged(out, "label %s at ", sym->ginfo.name);
    put_address(sym->ginfo.value.address, out);
    if (const char *section = section_name_of(sym->ginfo))
      stream_print_paged(out, " section %s\n", section);
    else
      stream_print_paged(out, "\n");
    return;
  }
  if (sym->domain == DOMAIN_STRUCT) {
    if (sym->type->core->tagname == nullptr) {
      int code = type_code_of(sym->type);
      stream_print_paged(out, "%s %s = ",
                         code == TYPE_CODE_ENUM     ? "enum"
                         : code == TYPE_CODE_STRUCT ? "struct"
                                                    : "union",
                         sym->ginfo.name);
    }
    type_print_via_language(sym->type, "", out, 1);
    stream_print_paged(out, ";\n");
    return;
  }
  if (sym->addr_class == LOC_TYPEDEF)
    stream_print_paged(out, "typedef ");
  if (sym->type != nullptr) {
    const char *name = demangle_enabled ? symbol_display_name(&sym->ginfo) : sym->ginfo.name;
    type_print_via_language(sym->type, name, out, type_code_of(sym->type) == TYPE_CODE_ENUM ? 0 : 1);
    stream_print_paged(out, "; ");
  } else {
    stream_print_paged(out, "%s ", sym->ginfo.name);
  }
  const symbol_value &v = sym->ginfo.value;
  auto section_suffix = [&] {
    if (const char *section = section_name_of(sym->ginfo))
      stream_print_paged(out, " section %s", section);
  };
  long number = long(v.ivalue);
  switch (sym->addr_class) {
    case LOC_CONST:
      stream_print_paged(out, "const %ld (0x%lx)", number, number);
      break;
    case LOC_CONST_BYTES: {
      unsigned length = sym->type != nullptr ? sym->type->length : 0;
      stream_print_paged(out, "const %u hex bytes:", length);
      for (unsigned i = 0; i < length; i++)
        stream_print_paged(out, " %02x", unsigned(v.bytes[i]));
      break;
    }
    case LOC_STATIC:
      stream_print_paged(out, "static at ");
      put_address(v.address, out);
      section_suffix();
      break;
    case LOC_INDIRECT:
      stream_print_paged(out, "extern global at *(");
      put_address(v.address, out);
      stream_print_paged(out, "),");
      break;
    case LOC_REGISTER:
      stream_print_paged(out, "register %ld", number);
      break;
    case LOC_ARG:
      stream_print_paged(out, "arg at offset 0x%lx", number);
      break;
    case LOC_LOCAL_ARG:
      stream_print_paged(out, "arg at offset 0x%lx from fp", number);
      break;
    case LOC_REF_ARG:
      stream_print_paged(out, "reference arg at 0x%lx", number);
      break;
    case LOC_REGPARM:
      stream_print_paged(out, "parameter register %ld", number);
      break;
    case LOC_REGPARM_ADDR:
      stream_print_paged(out, "address parameter register %ld", number);
      break;
    case LOC_LOCAL:
      stream_print_paged(out, "local at offset 0x%lx", number);
      break;
    case LOC_BASEREG:
      stream_print_paged(out, "local at 0x%lx from register %d", number, sym->basereg);
      break;
    case LOC_BASEREG_ARG:
      stream_print_paged(out, "arg at 0x%lx from register %d", number, sym->basereg);
      break;
    case LOC_TYPEDEF:
      break;
    case LOC_LABEL:
      stream_print_paged(out, "label at ");
      put_address(v.address, out);
      section_suffix();
      break;
    case LOC_BLOCK:
      stream_print_paged(out, "block object ");
      print_host_pointer(v.block, out);
      stream_print_paged(out, ", ");
      put_address(v.block->start, out);
      stream_print_paged(out, "..");
      put_address(v.block->end, out);
      section_suffix();
      break;
    case LOC_COMPUTED:
    case LOC_COMPUTED_ARG:
      stream_print_paged(out, "computed at runtime");
      break;
    case LOC_UNRESOLVED:
      stream_print_paged(out, "unresolved");
      break;
    case LOC_OPTIMIZED_OUT:
      stream_print_paged(out, "optimized out");
      break;
    default:
      stream_print_paged(out, "botched symbol class %x", unsigned(sym->addr_class));
      break;
  }
  stream_print_paged(out, "\n");
}

struct symbol_print_job {
  symbol *sym;
  int depth;
  ui_file_object *out;
};

int print_symbol_caught(void *argument) {
  auto *job = static_cast<symbol_print_job *>(argument);
  print_symbol_line(job->sym, job->depth, job->out);
  return 1;
}

void dump_symtab(objfile *file, symtab *s, ui_file_object *out) {
  stream_print_paged(out, "\nSymtab for file %s\n", s->filename);
  if (s->dirname != nullptr)
    stream_print_paged(out, "Compilation directory is %s\n", s->dirname);
  stream_print_paged(out, "Read from object file %s (", file->name);
  print_host_pointer(file, out);
  stream_print_paged(out, ")\n");
  stream_print_paged(out, "Language: %s\n", language_name_of(s->language));
  if (s->linetable != nullptr) {
    stream_print_paged(out, "\nLine table:\n\n");
    for (int i = 0; i < s->linetable->count; i++) {
      stream_print_paged(out, " line %d at ", s->linetable->items[i].line);
      put_address(s->linetable->items[i].pc, out);
      stream_print_paged(out, "\n");
    }
  }
  if (!s->primary) {
    stream_print_paged(out, "\nBlockvector same as previous symtab\n\n");
    return;
  }
  stream_print_paged(out, "\nBlockvector:\n\n");
  const blockvector *bv = s->blockvector;
  for (int i = 0; i < bv->count; i++) {
    block *b = bv->blocks[i];
    int depth = nesting_depth(b) * 2;
    stream_put_spaces_paged(depth, out);
    stream_print_paged(out, "block #%03d, object at ", i);
    print_host_pointer(b, out);
    if (b->superblock != nullptr) {
      stream_print_paged(out, " under ");
      print_host_pointer(b->superblock, out);
    }
    stream_print_paged(out, ", %d syms/buckets in ", dict_entry_count(b->symbol_dict));
    put_address(b->start, out);
    stream_print_paged(out, "..");
    put_address(b->end, out);
    if (b->function != nullptr) {
      stream_print_paged(out, ", function %s", b->function->ginfo.name);
      if (const char *demangled = symbol_demangled_form(&b->function->ginfo))
        stream_print_paged(out, ", %s", demangled);
    }
    if (b->compiled_flag != 0)
      stream_print_paged(out, ", compiled with drux%d", b->compiled_flag);
    stream_print_paged(out, "\n");
    dict_iterator it;
    for (symbol *sym = dict_iterator_begin(b->symbol_dict, &it); sym != nullptr;
         sym = dict_iterator_advance(&it)) {
      symbol_print_job job{sym, depth + 1, out};
      call_catching_errors(print_symbol_caught, &job, "Error printing symbol:\n", RETURN_MASK_ALL);
    }
  }
  stream_print_paged(out, "\n");
}

void print_symbols_command(char *arguments, int) {
  suppress_command_repeat();
  dump_arguments args = split_dump_arguments(
      arguments, _("Arguments missing: an output file name and an optional symbol file name"));
  output_file file(args.outfile.c_str());
  immediate_quit_scope quit_now;
  for (objfile *o = objfile_list; o != nullptr; o = o->next)
    for (symtab *s = o->symtabs; s != nullptr; s = s->next)
      if (!args.has_name || std::strcmp(s->filename, args.name.c_str()) == 0)
        dump_symtab(o, s, file.stream());
  file.commit();
}

// --- Partial symtabs ------------------------------------------------------------

const char *domain_words(int domain) {
  switch (domain) {
    case DOMAIN_VAR:
      return "";
    case DOMAIN_UNDEFINED:
      return "undefined domain, ";
    case DOMAIN_STRUCT:
      return "struct domain, ";
    case DOMAIN_LABEL:
      return "label domain, ";
    default:
      return "<invalid domain>, ";
  }
}

void dump_psymbol_list(partial_symbol **list, int count, const char *what, ui_file_object *out) {
  stream_print_paged(out, "  %s partial symbols:\n", what);
  for (int i = 0; i < count; i++) {
    const partial_symbol *p = list[i];
    stream_print_paged(out, "    `%s'", p->ginfo.name);
    if (const char *demangled = symbol_demangled_form(&p->ginfo))
      stream_print_paged(out, "  `%s'", demangled);
    stream_print_paged(out, ", %s%s, ", domain_words(p->domain), class_word(p->addr_class));
    put_address(p->ginfo.value.address, out);
    stream_print_paged(out, "\n");
  }
}

void dump_psymtab(objfile *file, partial_symtab *pst, ui_file_object *out) {
  stream_print_paged(out, "\nPartial symtab for source file %s ", pst->filename);
  stream_print_paged(out, "(object ");
  print_host_pointer(pst, out);
  stream_print_paged(out, ")\n\n");
  stream_print_paged(out, "  Read from object file %s (", file->name);
  print_host_pointer(file, out);
  stream_print_paged(out, ")\n");
  if (pst->readin) {
    stream_print_paged(out, "  Full symtab was read (at ");
    print_host_pointer(pst->symtab, out);
    stream_print_paged(out, " by function at ");
    print_host_pointer(reinterpret_cast<const void *>(pst->expand_fn), out);
    stream_print_paged(out, ")\n");
  }
  stream_print_paged(out, "  Relocate symbols by ");
  for (int i = 0; i < file->section_offset_count; i++) {
    if (i != 0)
      stream_print_paged(out, ", ");
    mark_wrap_point("    ");
    put_address(pst->section_offsets != nullptr ? pst->section_offsets[i] : file->section_offsets[i], out);
  }
  stream_print_paged(out, "\n");
  stream_print_paged(out, "  Symbols cover text addresses ");
  put_address(pst->text_low, out);
  stream_print_paged(out, "-");
  put_address(pst->text_high, out);
  stream_print_paged(out, "\n");
  stream_print_paged(out, "  Depends on %d other partial symtabs.\n", pst->dep_count);
  for (int i = 0; i < pst->dep_count; i++) {
    stream_print_paged(out, "    %d ", i);
    print_host_pointer(pst->deps[i], out);
    stream_print_paged(out, " %s\n", pst->deps[i]->filename);
  }
  if (pst->global_count > 0)
    dump_psymbol_list(file->global_psymbols.list + pst->global_first, pst->global_count, "Global", out);
  if (pst->static_count > 0)
    dump_psymbol_list(file->static_psymbols.list + pst->static_first, pst->static_count, "Static", out);
  stream_print_paged(out, "\n");
}

void print_psymbols_command(char *arguments, int) {
  suppress_command_repeat();
  dump_arguments args = split_dump_arguments(
      arguments, _("print-psymbols takes an output file name and optional symbol file name"));
  output_file file(args.outfile.c_str());
  immediate_quit_scope quit_now;
  for (objfile *o = objfile_list; o != nullptr; o = o->next)
    for (partial_symtab *p = o->psymtabs; p != nullptr; p = p->next)
      if (!args.has_name || std::strcmp(p->filename, args.name.c_str()) == 0)
        dump_psymtab(o, p, file.stream());
  file.commit();
}

// --- Minimal symbols and objfiles --------------------------------------------------

void dump_msymbols(objfile *file, ui_file_object *out) {
  stream_print_paged(out, "\nObject file %s:\n\n", file->name);
  if (file->msymbol_count == 0 || file->msymbols == nullptr) {
    stream_print_paged(out, "No minimal symbols found.\n");
    return;
  }
  int index = 0;
  for (msymbol *m = file->msymbols; m->ginfo.name != nullptr; m++, index++) {
    stream_print_paged(out, "[%2d] %c ", index, msymbol_letter(m->type));
    put_address(m->ginfo.value.address, out);
    stream_print_paged(out, " %s", m->ginfo.name);
    if (const char *section = section_name_of(m->ginfo))
      stream_print_paged(out, " section %s", section);
    if (const char *demangled = symbol_demangled_form(&m->ginfo))
      stream_print_paged(out, "  %s", demangled);
    stream_print_paged(out, "\n");
  }
  if (index != file->msymbol_count)
    report_warning(_("internal error:  minimal symbol count %d != %d"), file->msymbol_count, index);
  stream_print_paged(out, "\n");
}

void print_msymbols_command(char *arguments, int) {
  suppress_command_repeat();
  dump_arguments args = split_dump_arguments(
      arguments, _("print-msymbols takes an output file name and optional symbol file name"));
  output_file file(args.outfile.c_str());
  immediate_quit_scope quit_now;
  for (objfile *o = objfile_list; o != nullptr; o = o->next)
    if (!args.has_name || std::strcmp(o->name, args.name.c_str()) == 0)
      dump_msymbols(o, file.stream());
  stream_print_paged(file.stream(), "\n\n");
  file.commit();
}

void print_objfiles_command(char *, int) {
  suppress_command_repeat();
  immediate_quit_scope quit_now;
  for (objfile *o = objfile_list; o != nullptr; o = o->next) {
    print_paged("\nObject file %s:  ", o->name);
    print_paged("Objfile at ");
    print_host_pointer(o, brix_stdout);
    print_paged(", jorb at ");
    print_host_pointer(o->handle, brix_stdout);
    print_paged(", %d minsyms\n\n", o->msymbol_count);
    if (o->psymtabs != nullptr) {
      print_paged("Psymtabs:\n");
      for (partial_symtab *p = o->psymtabs; p != nullptr; p = p->next) {
        print_paged("%s at ", p->filename);
        print_host_pointer(p, brix_stdout);
        print_paged(", ");
        if (p->objfile != o)
          print_paged("NOT ON CHAIN!  ");
        mark_wrap_point("  ");
      }
      print_paged("\n\n");
    }
    if (o->symtabs != nullptr) {
      print_paged("Symtabs:\n");
      for (symtab *s = o->symtabs; s != nullptr; s = s->next) {
        print_paged("%s at ", s->filename);
        print_host_pointer(s, brix_stdout);
        print_paged(", ");
        if (s->objfile != o)
          print_paged("NOT ON CHAIN!  ");
        mark_wrap_point("  ");
      }
      print_paged("\n\n");
    }
  }
}

void print_statistics_command(char *, int) {
  suppress_command_repeat();
  immediate_quit_scope quit_now;
  for (objfile *o = objfile_list; o != nullptr; o = o->next) {
    print_paged(_("Statistics for '%s':\n"), o->name);
    struct counter {
      int value;
      const char *text;
    } counters[] = {
        {o->stat_stab_syms, "  Number of \"stab\" symbols read: %d\n"},
        {o->stat_minimal_syms, "  Number of \"minimal\" symbols read: %d\n"},
        {o->stat_partial_syms, "  Number of \"partial\" symbols read: %d\n"},
        {o->stat_full_syms, "  Number of \"full\" symbols read: %d\n"},
        {o->stat_types, "  Number of \"types\" defined: %d\n"},
    };
    for (const counter &c : counters)
      if (c.value > 0)
        print_paged(_(c.text), c.value);
    int unexpanded = 0, tables = 0, with_lines = 0, primaries = 0;
    for (partial_symtab *p = o->psymtabs; p != nullptr; p = p->next)
      unexpanded += p->readin == 0;
    for (symtab *s = o->symtabs; s != nullptr; s = s->next) {
      tables++;
      with_lines += s->linetable != nullptr;
      primaries += s->primary != 0;
    }
    print_paged(_("  Number of psym tables (not yet expanded): %d\n"), unexpanded);
    print_paged(_("  Number of symbol tables: %d\n"), tables);
    print_paged(_("  Number of symbol tables with line tables: %d\n"), with_lines);
    print_paged(_("  Number of symbol tables with blockvectors: %d\n"), primaries);
    if (o->stat_string_table_bytes > 0)
      print_paged(_("  Space used by a.out string tables: %d\n"), o->stat_string_table_bytes);
    print_paged(_("  Total memory used for psymbol obstack: %d\n"),
                int(libtesk::obstack_bytes_used(&o->psymbol_obstack)));
    print_paged(_("  Total memory used for psymbol cache: %d\n"),
                o->psymbol_cache != nullptr ? int(bcache_bytes_in_use(o->psymbol_cache)) : 0);
    print_paged(_("  Total memory used for macro cache: %d\n"),
                o->macro_cache != nullptr ? int(bcache_bytes_in_use(o->macro_cache)) : 0);
    print_paged(_("  Total memory used for symbol obstack: %d\n"),
                int(libtesk::obstack_bytes_used(&o->symbol_obstack)));
    print_paged(_("  Total memory used for type obstack: %d\n"),
                int(libtesk::obstack_bytes_used(&o->type_obstack)));
  }
  for (objfile *o = objfile_list; o != nullptr; o = o->next) {
    print_paged(_("Byte cache statistics for '%s':\n"), o->name);
    if (o->psymbol_cache != nullptr)
      bcache_print_statistics(o->psymbol_cache, "partial symbol cache");
  }
}

// --- The record listings ---------------------------------------------------------------

void compile_name_filter(const char *regexp) {
  if (regexp == nullptr)
    return;
  if (const char *message = libtesk::regex_compile_static(regexp))
    report_error("%s", message);
}

bool name_selected(const char *regexp, const char *name) {
  return regexp == nullptr || (name != nullptr && libtesk::regex_match_static(name));
}

void print_objfile_frame_head(objfile *o) {
  print_paged("{ objfile %s ", o->name);
  mark_wrap_point("  ");
  print_paged("((struct objfile *) %p)\n", static_cast<void *>(o));
}

void info_symtabs_command(char *regexp, int) {
  compile_name_filter(regexp);
  immediate_quit_scope quit_now;
  for (objfile *o = objfile_list; o != nullptr; o = o->next) {
    bool printed = false;
    for (symtab *s = o->symtabs; s != nullptr; s = s->next) {
      if (!name_selected(regexp, s->filename))
        continue;
      if (!printed)
        print_objfile_frame_head(o);
      printed = true;
      print_paged("  { symtab %s ", s->filename);
      mark_wrap_point("    ");
      print_paged("((struct symtab *) %p)\n", static_cast<void *>(s));
      print_paged("    dirname %s\n", s->dirname != nullptr ? s->dirname : "(null)");
      print_paged("    fullname %s\n", s->fullname != nullptr ? s->fullname : "(null)");
      print_paged("    blockvector ((struct blockvector *) %p)%s\n", static_cast<void *>(s->blockvector),
                  s->primary ? " (primary)" : "");
      print_paged("    debugformat %s\n", s->debugformat != nullptr ? s->debugformat : "(null)");
      print_paged("  }\n");
    }
    if (printed)
      print_paged("}\n");
  }
}

void print_psymbol_slot(const char *what, partial_symbol **first, int count) {
  print_paged("    %s ", what);
  if (count > 0)
    print_paged("(* (struct partial_symbol **) %p @ %d)\n", static_cast<void *>(first), count);
  else
    print_paged("(none)\n");
}

void info_psymtabs_command(char *regexp, int) {
  compile_name_filter(regexp);
  immediate_quit_scope quit_now;
  for (objfile *o = objfile_list; o != nullptr; o = o->next) {
    bool printed = false;
    for (partial_symtab *p = o->psymtabs; p != nullptr; p = p->next) {
      if (!name_selected(regexp, p->filename))
        continue;
      if (!printed)
        print_objfile_frame_head(o);
      printed = true;
      print_paged("  { psymtab %s ", p->filename);
      mark_wrap_point("    ");
      print_paged("((struct partial_symtab *) %p)\n", static_cast<void *>(p));
      print_paged("    readin %s\n", p->readin ? "yes" : "no");
      print_paged("    fullname %s\n", p->fullname != nullptr ? p->fullname : "(null)");
      print_paged("    text addresses ");
      put_address(p->text_low, brix_stdout);
      print_paged(" -- ");
      put_address(p->text_high, brix_stdout);
      print_paged("\n");
      print_psymbol_slot("globals", o->global_psymbols.list + p->global_first, p->global_count);
      print_psymbol_slot("statics", o->static_psymbols.list + p->static_first, p->static_count);
      print_paged("    dependencies ");
      if (p->dep_count > 0) {
        print_paged("{\n");
        for (int i = 0; i < p->dep_count; i++)
          print_paged("      psymtab %s ((struct partial_symtab *) %p)\n", p->deps[i]->filename,
                      static_cast<void *>(p->deps[i]));
        print_paged("    }\n");
      } else {
        print_paged("(none)\n");
      }
      print_paged("  }\n");
    }
    if (printed)
      print_paged("}\n");
  }
}

void check_psymbols(partial_symbol **list, int count, const block *b, const char *kind,
                    const char *file) {
  for (int i = 0; i < count; i++) {
    const partial_symbol *p = list[i];
    if (block_find_symbol(b, p->ginfo.name, nullptr, p->domain) == nullptr)
      print_paged("%s symbol `%s' only found in %s psymtab\n", kind, p->ginfo.name, file);
  }
}

void check_symtabs_command(char *, int) {
  for (objfile *o = objfile_list; o != nullptr; o = o->next)
    for (partial_symtab *p = o->psymtabs; p != nullptr; p = p->next) {
      symtab *s = psymtab_expand(p);
      if (s == nullptr)
        continue;
      const blockvector *bv = s->blockvector;
      check_psymbols(o->static_psymbols.list + p->static_first, p->static_count,
                     bv->blocks[STATIC_BLOCK], "Static", p->filename);
      const block *global = bv->blocks[GLOBAL_BLOCK];
      check_psymbols(o->global_psymbols.list + p->global_first, p->global_count, global, "Global",
                     p->filename);
      if (p->text_high < p->text_low) {
        print_paged("Psymtab %s covers bad range ", p->filename);
        put_address(p->text_low, brix_stdout);
        print_paged(" - ");
        put_address(p->text_high, brix_stdout);
        print_paged("\n");
      } else if (p->text_high != 0 && (p->text_low < global->start || p->text_high > global->end)) {
        print_paged("Psymtab %s covers ", p->filename);
        put_address(p->text_low, brix_stdout);
        print_paged(" - ");
        put_address(p->text_high, brix_stdout);
        print_paged(" but symtab covers only ");
        put_address(global->start, brix_stdout);
        print_paged(" - ");
        put_address(global->end, brix_stdout);
        print_paged("\n");
      }
    }
}

}  // namespace

int block_nesting_depth(const block *b) { return nesting_depth(b); }

void symmisc_init_streams() {
  symmisc_stdin = stdin;
  symmisc_stdout = stdout;
  symmisc_stderr = stderr;
}

void symmisc_register_commands() {
  struct entry {
    const char *name;
    cmd_plain_handler handler;
    const char *doc;
    command_element **list;
  } entries[] = {
      {"symbols", print_symbols_command,
       "Print dump of current symbol definitions.\n"
       "Entries in the full symbol table are dumped to file OUTFILE.\n"
       "If a SOURCE file is specified, dump only that file's symbols.",
       &maintenance_print_list},
      {"msymbols", print_msymbols_command,
       "Print dump of current minimal symbol definitions.\n"
       "Entries in the minimal symbol table are dumped to file OUTFILE.\n"
       "If a SOURCE file is specified, dump only that file's minimal symbols.",
       &maintenance_print_list},
      {"psymbols", print_psymbols_command,
       "Print dump of current partial symbol definitions.\n"
       "Entries in the partial symbol table are dumped to file OUTFILE.\n"
       "If a SOURCE file is specified, dump only that file's partial symbols.",
       &maintenance_print_list},
      {"objfiles", print_objfiles_command, "Print dump of current object file definitions.",
       &maintenance_print_list},
      {"statistics", print_statistics_command, "Print statistics about internal brix state.",
       &maintenance_print_list},
      {"symtabs", info_symtabs_command,
       "List the full symbol tables for all object files.\n"
       "This does not include information about individual symbols, blocks, or\n"
       "linetables --- just the symbol table structures themselves.\n"
       "With an argument REGEXP, list the symbol tables whose names that match that.",
       &maintenance_info_list},
      {"psymtabs", info_psymtabs_command,
       "List the partial symbol tables for all object files.\n"
       "This does not include information about individual partial symbols,\n"
       "just the symbol table structures themselves.",
       &maintenance_info_list},
      {"check-symtabs", check_symtabs_command, "Check consistency of psymtabs and symtabs.",
       &maintenance_list},
  };
  for (const entry &e : entries)
    register_command(e.name, class_internals, e.handler, e.doc, e.list);
}
