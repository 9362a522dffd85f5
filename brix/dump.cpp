// "dump", "append" and "restore": target memory or an expression's value
// copied to a local file, raw or as S-records, Intel hex or Tektronix hex
// (through the object-file library's writers), and such a file, or any
// object file the library reads, copied back into target memory.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <readline/tilde.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "brix/cleanups.h"
#include "brix/cli/builtins.h"
#include "brix/cli/command-table.h"
#include "brix/cli/completion.h"
#include "brix/cli/help.h"
#include "brix/dump.h"
#include "brix/infrun/infrun.h"
#include "brix/intl.h"
#include "brix/output-file.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/modules.h"
#include "brix/values/expression.h"
#include "brix/values/value.h"
#include "jorb/jorb.h"

namespace {

using dump_fn = void (*)(const char *arguments, const char *mode);

struct dump_handler_binding {
  dump_fn handler;
  const char *mode;
};

struct restore_range {
  jorb_vma offset = 0;
  jorb_vma start = 0;
  jorb_vma end = 0;
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

const char *skip_blanks(const char *p) {
  while (is_blank(*p))
    p++;
  return p;
}

// The first word of *TEXT (advanced past it and the blanks after it).
std::string take_word(const char **text) {
  const char *p = skip_blanks(*text);
  const char *end = p;
  while (*end != '\0' && !is_blank(*end))
    end++;
  *text = skip_blanks(end);
  return std::string(p, std::size_t(end - p));
}

std::string scan_filename(const char **text, const char *fallback) {
  if (*text == nullptr || **text == '\0') {
    if (fallback == nullptr)
      report_error(_("Missing filename."));
    return fallback;
  }
  std::string word = take_word(text);
  char *expanded = tilde_expand(word.c_str());
  std::string name = expanded;
  std::free(expanded);
  return name;
}

void write_raw_file(const std::string &name, const char *mode, const void *bytes, std::size_t count) {
  output_file file(name.c_str(), mode[0] == 'a' ? output_file::append : output_file::replace);
  std::FILE *stream = stream_stdio_file(file.stream());
  if (count > 0 && std::fwrite(bytes, count, 1, stream) != 1)
    raise_errno_error(name.c_str());
  file.commit();
}

void close_handle_cleanup(void *argument) {
  jorb *&handle = *static_cast<jorb **>(argument);
  if (handle != nullptr)
    jorb_close_all_done(handle);
  handle = nullptr;
}

// Writes COUNT bytes at ADDRESS into NAME in FORMAT, through a temporary
// beside it that replaces it only when the writer finished.
void write_formatted_file(const std::string &name, const char *mode, const char *format,
                          jorb_vma address, const void *bytes, std::size_t count) {
  if (mode[0] == 'a')
    report_error(_("jorb_openw does not work with append."));
  if (mode[0] != 'w')
    report_error(_("jorb_openw_with_cleanup: unknown mode %s."), mode);
  output_file file(name.c_str());
  int fd = dup(fileno(stream_stdio_file(file.stream())));
  jorb *handle = fd >= 0 ? jorb_fdopenw(name.c_str(), format, fd) : nullptr;
  if (handle == nullptr) {
    if (fd >= 0)
      close(fd);
    report_error(_("Failed to open %s: %s."), name.c_str(), jorb_errmsg(jorb_get_error()));
  }
  cleanup_entry *mark = push_cleanup(close_handle_cleanup, &handle);
  if (!jorb_set_format(handle, jorb_object))
    report_error(_("jorb_openw_with_cleanup: %s."), jorb_errmsg(jorb_get_error()));
  asection *section = jorb_make_section_anyway(handle, ".newsec");
  if (section == nullptr || !jorb_set_section_size(handle, section, count) ||
      !jorb_set_section_flags(handle, section, SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS))
    report_error(_("Failed to open %s: %s."), name.c_str(), jorb_errmsg(jorb_get_error()));
  section->vma = section->lma = address;
  section->alignment_power = 0;
  section->entsize = 0;
  if (!jorb_set_section_contents(handle, section, bytes, 0, count))
    report_error(_("Failed to open %s: %s."), name.c_str(), jorb_errmsg(jorb_get_error()));
  jorb *writing = handle;
  handle = nullptr;
  drop_cleanups_to(mark);
  if (!jorb_close(writing))
    report_error(_("Failed to open %s: %s."), name.c_str(), jorb_errmsg(jorb_get_error()));
  file.commit();
}

void dump_memory_range(const char *arguments, const char *mode, const char *format) {
  const char *p = arguments;
  std::string name = scan_filename(&p, nullptr);
  if (p == nullptr || *p == '\0')
    report_error(_("Missing start address."));
  std::string start_text = take_word(&p);
  if (*p == '\0')
    report_error(_("Missing stop address."));
  jorb_vma start = eval_text_as_address(start_text.c_str());
  jorb_vma stop = eval_text_as_address(p);
  if (stop <= start)
    report_error(_("Invalid memory address range (start >= end)."));
  std::vector<unsigned char> bytes(std::size_t(stop - start), 0);
  // What cannot be read stays zero and is written as such.
  target_memory_read(start, bytes.data(), int(bytes.size()));
  if (std::strcmp(format, "binary") == 0)
    write_raw_file(name, mode, bytes.data(), bytes.size());
  else
    write_formatted_file(name, mode, format, start, bytes.data(), bytes.size());
}

void dump_expression_value(const char *arguments, const char *mode, const char *format) {
  const char *p = arguments;
  std::string name = scan_filename(&p, nullptr);
  if (p == nullptr || *p == '\0')
    report_error(_("No value to %s."), mode[0] == 'a' ? "append" : "dump");
  value_record *value = eval_text(p);
  if (value == nullptr)
    report_error(_("Invalid expression."));
  const unsigned char *bytes = value_contents(value);
  std::size_t count = value->type->length;
  if (std::strcmp(format, "binary") == 0) {
    write_raw_file(name, mode, bytes, count);
    return;
  }
  jorb_vma address = 0;
  if (value->lvalue_kind == lval_memory)
    address = value_lval_address(value);
  else if (value->lvalue_kind != not_lval)
    address = value->place.address;
  else
    report_warning(_("value is not an lval: address assumed to be zero"));
  write_formatted_file(name, mode, format, address, bytes, count);
}

// --- The commands of each prefix ------------------------------------------------------

void dump_memory(const char *arguments, const char *mode) { dump_memory_range(arguments, mode, "binary"); }
void dump_value(const char *arguments, const char *mode) { dump_expression_value(arguments, mode, "binary"); }

void run_dump_handler(char *arguments, int, command_element *c) {
  auto *binding = static_cast<dump_handler_binding *>(get_command_context(c));
  binding->handler(arguments, binding->mode);
}

// The same handler under "dump" (mode "wb") and "append" (mode "ab").
void register_dump_pair(const char *name, dump_fn handler, const char *dump_doc,
                        const char *append_doc);

#define FORMAT_COMMANDS(format, mode)                                                    \
  void format##_memory_command(char *arguments, int) {                                   \
    dump_memory_range(arguments, mode, #format);                                         \
  }                                                                                      \
  void format##_value_command(char *arguments, int) {                                    \
    dump_expression_value(arguments, mode, #format);                                     \
  }

FORMAT_COMMANDS(srec, "wb")
FORMAT_COMMANDS(ihex, "wb")
FORMAT_COMMANDS(tekhex, "wb")
FORMAT_COMMANDS(binary, "wb")
#undef FORMAT_COMMANDS

void binary_append_memory_command(char *arguments, int) { dump_memory_range(arguments, "ab", "binary"); }
void binary_append_value_command(char *arguments, int) { dump_expression_value(arguments, "ab", "binary"); }

command_element *dump_list, *append_list, *srec_list, *ihex_list, *tekhex_list, *binary_dump_list,
    *binary_append_list;

struct prefix_entry {
  const char *name;
  const char *prefix_text;
  const char *message;
  command_element **list;
};

const prefix_entry prefixes[] = {
    {"dump", "dump ", "\"dump\" must be followed by a subcommand.\n\n", &dump_list},
    {"append", "append ", "\"append\" must be followed by a subcommand.\n\n", &append_list},
    {"srec", "dump srec ", "\"dump srec\" must be followed by a subcommand.\n", &srec_list},
    {"ihex", "dump ihex ", "\"dump ihex\" must be followed by a subcommand.\n", &ihex_list},
    {"tekhex", "dump tekhex ", "\"dump tekhex\" must be followed by a subcommand.\n", &tekhex_list},
    {"binary", "dump binary ", "\"dump binary\" must be followed by a subcommand.\n", &binary_dump_list},
    {"binary", "append binary ", "\"append binary\" must be followed by a subcommand.\n",
     &binary_append_list},
};

template <int index>
void prefix_alone(char *, int) {
  const prefix_entry &e = prefixes[index];
  print_raw("%s", _(e.message));
  print_command_list_help(*e.list, e.prefix_text, -1, brix_stdout);
}

void register_dump_pair(const char *name, dump_fn handler, const char *dump_doc,
                        const char *append_doc) {
  static dump_handler_binding bindings[4];
  static int used;
  for (int i = 0; i < 2; i++) {
    dump_handler_binding *b = &bindings[used++];
    *b = {handler, i == 0 ? "wb" : "ab"};
    command_element *c = register_command(name, no_class, nullptr, i == 0 ? dump_doc : append_doc,
                                          i == 0 ? &dump_list : &append_list);
    set_command_setting_function(c, run_dump_handler);
    set_command_context(c, b);
    attach_command_completer(c, complete_filename);
  }
}

// --- Restore --------------------------------------------------------------------------------

void restore_one_section(jorb *handle, asection *section, void *data) {
  const restore_range &range = *static_cast<restore_range *>(data);
  if ((section->flags & SEC_LOAD) == 0)
    return;
  jorb_vma s = section->vma, n = jorb_section_size(section), e = s + n;
  if (e <= range.start || (range.end != 0 && s >= range.end)) {
    print_paged(_("skipping section %s...\n"), section->name);
    return;
  }
  jorb_vma head = s < range.start ? range.start - s : 0;
  jorb_vma count = n - head;
  if (range.end != 0 && e > range.end)
    count -= e - range.end;
  // No room is made for more than the file holds.
  if (n > 0 && !_jorb_section_size_plausible(handle, section))
    report_error(_("Failed to read jorb file %s: '%s'."), jorb_get_filename(handle),
                 jorb_errmsg(jorb_get_error()));
  std::vector<unsigned char> contents(std::size_t(n), 0);
  if (n > 0 && !jorb_get_section_contents(handle, section, contents.data(), 0, n))
    report_error(_("Failed to read jorb file %s: '%s'."), jorb_get_filename(handle),
                 jorb_errmsg(jorb_get_error()));
  print_paged(_("Restoring section %s (0x%lx to 0x%lx)"), section->name, static_cast<unsigned long>(s),
              static_cast<unsigned long>(e));
  jorb_vma at = s + head + range.offset;
  if (range.offset != 0 || range.start != 0 || range.end != 0) {
    print_paged(_(" into memory (0x%s to "), address_hex_unpadded(at));
    print_paged("0x%s)\n", address_hex_unpadded(at + count));
  } else {
    print_paged("\n");
  }
  int error = target_memory_write(at, contents.data() + head, int(count));
  if (error != 0)
    report_warning(_("restore: memory write failed (%s)."), errno_text(error));
}

void close_stdio_cleanup(void *argument) { std::fclose(static_cast<std::FILE *>(argument)); }

void restore_raw_file(const std::string &name, const restore_range &range) {
  std::FILE *file = std::fopen(name.c_str(), "rb");
  if (file == nullptr)
    raise_errno_error(name.c_str());
  cleanup_entry *mark = push_cleanup(close_stdio_cleanup, file);
  if (std::fseek(file, 0, SEEK_END) != 0)
    raise_errno_error(name.c_str());
  long length = std::ftell(file);
  if (length < 0)
    raise_errno_error(name.c_str());
  if (range.start >= jorb_vma(length))
    report_error(_("Start address is greater than length of binary file %s."), name.c_str());
  jorb_vma len = jorb_vma(length);
  if (range.end != 0 && range.end < len)
    len = range.end;
  print_paged(_("Restoring binary file %s into memory (0x%lx to 0x%lx)\n"), name.c_str(),
              static_cast<unsigned long>(range.start + range.offset),
              static_cast<unsigned long>(len + range.offset));
  len -= range.start;
  std::vector<unsigned char> bytes(std::size_t(len), 0);
  if (std::fseek(file, long(range.start), SEEK_SET) != 0)
    raise_errno_error(name.c_str());
  if (len > 0 && std::fread(bytes.data(), std::size_t(len), 1, file) != 1)
    raise_errno_error(name.c_str());
  int error = target_memory_write(range.start + range.offset, bytes.data(), int(len));
  if (error != 0)
    report_warning(_("restore: memory write failed (%s)."), errno_text(error));
  run_cleanups_to(mark);
}

void restore_command(char *arguments, int) {
  if (!target_has_execution())
    target_no_process_error();
  const char *p = arguments;
  std::string name = scan_filename(&p, nullptr);
  bool binary = false;
  restore_range range;
  if (p != nullptr && *p != '\0') {
    if (std::strncmp(p, "binary", 6) == 0) {
      binary = true;
      p = skip_blanks(p + 6);
    }
    if (*p != '\0')
      range.offset = jorb_vma(eval_text_as_integer(take_word(&p).c_str()));
    if (*p != '\0')
      range.start = jorb_vma(eval_text_as_integer(take_word(&p).c_str()));
    if (*p != '\0') {
      range.end = jorb_vma(eval_text_as_integer(p));
      if (range.end <= range.start)
        report_error(_("Start must be less than end."));
    }
  }
  if (verbose_enabled)
    print_paged("Restore file %s offset 0x%lx start 0x%lx end 0x%lx\n", name.c_str(),
                static_cast<unsigned long>(range.offset), static_cast<unsigned long>(range.start),
                static_cast<unsigned long>(range.end));
  if (binary) {
    restore_raw_file(name, range);
    return;
  }
  jorb *handle = jorb_openr(name.c_str(), nullptr);
  if (handle == nullptr)
    report_error(_("Failed to open %s: %s."), name.c_str(), jorb_errmsg(jorb_get_error()));
  cleanup_entry *mark = push_cleanup_jorb_close(handle);
  if (!jorb_check_format(handle, jorb_object))
    report_error(_("'%s' is not a recognized file format."), name.c_str());
  jorb_map_over_sections(handle, restore_one_section, &range);
  run_cleanups_to(mark);
}

}  // namespace

void init_dump_module() {
  register_prefix_command("dump", class_data, prefix_alone<0>, "Dump target code/data to a local file.",
                          &dump_list, "dump ", 0, &top_list);
  register_prefix_command("append", class_data, prefix_alone<1>,
                          "Append target code/data to a local file.", &append_list, "append ", 0,
                          &top_list);
  register_dump_pair("memory", dump_memory,
                     "Write contents of memory to a raw binary file.\n"
                     "Arguments are FILE START STOP.  Writes the contents of memory within the\n"
                     "range [START .. STOP) to the specifed FILE in raw target ordered bytes.",
                     "Append contents of memory to a raw binary file.\n"
                     "Arguments are FILE START STOP.  Writes the contents of memory within the\n"
                     "range [START .. STOP) to the specifed FILE in raw target ordered bytes.");
  register_dump_pair("value", dump_value,
                     "Write the value of an expression to a raw binary file.\n"
                     "Arguments are FILE EXPRESSION.  Writes the value of EXPRESSION to\n"
                     "the specified FILE in raw target ordered bytes.",
                     "Append the value of an expression to a raw binary file.\n"
                     "Arguments are FILE EXPRESSION.  Writes the value of EXPRESSION to\n"
                     "the specified FILE in raw target ordered bytes.");
  register_prefix_command("srec", no_class, prefix_alone<2>, "Write target code/data to an srec file.",
                          &srec_list, "dump srec ", 0, &dump_list);
  register_prefix_command("ihex", no_class, prefix_alone<3>,
                          "Write target code/data to an intel hex file.", &ihex_list, "dump ihex ", 0,
                          &dump_list);
  register_prefix_command("tekhex", no_class, prefix_alone<4>,
                          "Write target code/data to a tekhex file.", &tekhex_list, "dump tekhex ", 0,
                          &dump_list);
  register_prefix_command("binary", no_class, prefix_alone<5>,
                          "Write target code/data to a raw binary file.", &binary_dump_list,
                          "dump binary ", 0, &dump_list);
  register_prefix_command("binary", no_class, prefix_alone<6>,
                          "Append target code/data to a raw binary file.", &binary_append_list,
                          "append binary ", 0, &append_list);

  struct entry {
    const char *name;
    cmd_plain_handler handler;
    const char *doc;
    command_element **list;
  } entries[] = {
      {"memory", srec_memory_command,
       "Write contents of memory to an srec file.\n"
       "Arguments are FILE START STOP.  Writes the contents of memory\n"
       "within the range [START .. STOP) to the specifed FILE in srec format.",
       &srec_list},
      {"value", srec_value_command,
       "Write the value of an expression to an srec file.\n"
       "Arguments are FILE EXPRESSION.  Writes the value of EXPRESSION\n"
       "to the specified FILE in srec format.",
       &srec_list},
      {"memory", ihex_memory_command,
       "Write contents of memory to an ihex file.\n"
       "Arguments are FILE START STOP.  Writes the contents of memory within\n"
       "the range [START .. STOP) to the specifed FILE in intel hex format.",
       &ihex_list},
      {"value", ihex_value_command,
       "Write the value of an expression to an ihex file.\n"
       "Arguments are FILE EXPRESSION.  Writes the value of EXPRESSION\n"
       "to the specified FILE in intel hex format.",
       &ihex_list},
      {"memory", tekhex_memory_command,
       "Write contents of memory to a tekhex file.\n"
       "Arguments are FILE START STOP.  Writes the contents of memory\n"
       "within the range [START .. STOP) to the specifed FILE in tekhex format.",
       &tekhex_list},
      {"value", tekhex_value_command,
       "Write the value of an expression to a tekhex file.\n"
       "Arguments are FILE EXPRESSION.  Writes the value of EXPRESSION\n"
       "to the specified FILE in tekhex format.",
       &tekhex_list},
      {"memory", binary_memory_command,
       "Write contents of memory to a raw binary file.\n"
       "Arguments are FILE START STOP.  Writes the contents of memory\n"
       "within the range [START .. STOP) to the specifed FILE in binary format.",
       &binary_dump_list},
      {"value", binary_value_command,
       "Write the value of an expression to a raw binary file.\n"
       "Arguments are FILE EXPRESSION.  Writes the value of EXPRESSION\n"
       "to the specified FILE in raw target ordered bytes.",
       &binary_dump_list},
      {"memory", binary_append_memory_command,
       "Append contents of memory to a raw binary file.\n"
       "Arguments are FILE START STOP.  Writes the contents of memory within the\n"
       "range [START .. STOP) to the specifed FILE in raw target ordered bytes.",
       &binary_append_list},
      {"value", binary_append_value_command,
       "Append the value of an expression to a raw binary file.\n"
       "Arguments are FILE EXPRESSION.  Writes the value of EXPRESSION\n"
       "to the specified FILE in raw target ordered bytes.",
       &binary_append_list},
  };
  for (const entry &e : entries) {
    command_element *c = register_command(e.name, no_class, e.handler, e.doc, e.list);
    attach_command_completer(c, complete_filename);
  }
  command_element *c = register_top_command(
      "restore", class_data, restore_command,
      "Restore the contents of FILE to target memory.\n"
      "Arguments are FILE OFFSET START END where all except FILE are optional.\n"
      "OFFSET will be added to the base address of the file (default zero).\n"
      "If START and END are given, only the file contents within that range\n"
      "(file relative) will be restored to target memory.");
  attach_command_completer(c, complete_filename);
}
