// Complaints: small defects of debugging information, counted per message
// and printed a limited number of times, compactly while a file is read.
#include <cstring>
#include <string>

#include "brix/cli/builtins.h"
#include "brix/cli/command-table.h"
#include "brix/cli/settings.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/symtab/symtab.h"

// Counts each distinct defect message and prints it only until its count passes a limit.
// vcomplaint looks up the record for a message in the book's list, creating it at need, then
// chooses between an internal warning, a plain warning and the book's own formats. The book's
// state carries a series of messages from one call to the next, so a reader calls complaints_reset
// before reading to open a series and again afterwards to close it.
struct complaint {
  const char *file;
  int line;
  const char *format;
  unsigned times;
  complaint *next;
};

int complaints_limit;

namespace {

// The list ends at this zeroed record and not at null: its null format is what stops the search in
// find_complaint.
complaint symbol_read_sentinel;
const char *const symbol_read_explanations[] = {
    "During symbol reading, %s.",
    "During symbol reading...%s...",
    "%s...",
    "%s...",
};
complaint_book symbol_read_book = {&symbol_read_sentinel, MSG_ALONE, symbol_read_explanations};

// Formats are compared by address, file names by content too. A new record keeps the caller's
// pointers without copying the text, so both strings must outlive the book.
complaint *find_complaint(complaint_book *book, const char *file, int line, const char *format) {
  for (complaint *c = book->head; c != nullptr && c->format != nullptr; c = c->next)
    if (c->format == format && c->line == line &&
        (c->file == file || (c->file != nullptr && file != nullptr && std::strcmp(c->file, file) == 0)))
      return c;
  auto *c = static_cast<complaint *>(checked_calloc(1, sizeof(complaint)));
  c->file = file;
  c->line = line;
  c->format = format;
  c->next = book->head;
  book->head = c;
  return c;
}

}  // namespace

complaint_book *symbol_read_complaints = &symbol_read_book;

void vcomplaint(complaint_book *book, const char *file, int line, const char *format,
                std::va_list args) {
  if (book == nullptr)
    report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.", "vcomplaint",
                          "complaints != NULL");
  complaint *c = find_complaint(book, file, line, format);
  c->times++;
  // The count grows even when nothing is printed. With a limit of 2 the first two calls print and
  // the third returns here; with the initial limit of 0 nothing is printed at all.
  if (c->times > unsigned(complaints_limit))
    return;
  int series = verbose_enabled ? MSG_GROUP_NEXT : book->state;
  if (file != nullptr) {
    report_internal_warning_va(file, line, format, args);
  } else if (book->formats == nullptr) {
    report_warning_va(format, args);
  } else {
    std::string message = format_text_va(format, args);
    mark_wrap_point("");
    if (series != MSG_GROUP_NEXT)
      start_fresh_line();
    stream_print_paged(brix_stderr, book->formats[series], message.c_str());
    if (series == MSG_ALONE)
      stream_puts_paged("\n", brix_stderr);
    else
      mark_wrap_point("");
  }
  // After one message of a series the next takes the continuation form, and the state tells
  // complaints_reset that a line is still open and needs its newline.
  if (series >= MSG_GROUP_FIRST && series <= MSG_GROUP_NEXT)
    book->state = MSG_GROUP_NEXT;
  stream_flush(brix_stderr);
}

void report_complaint(complaint_book *book, const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  vcomplaint(book, nullptr, 0, format, args);
  va_end(args);
}

void report_internal_complaint(complaint_book *book, const char *file, int line,
                               const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  vcomplaint(book, file, line, format, args);
  va_end(args);
}

void complaints_reset(complaint_book *book, int less_verbose, int noisy) {
  for (complaint *c = book->head; c != nullptr; c = c->next)
    c->times = 0;
  if (book->state < MSG_ALONE || book->state > MSG_GROUP_NEXT)
    report_internal_error(__FILE_NAME__, __LINE__, "bad switch");
  if (book->state == MSG_GROUP_NEXT)
    stream_puts_paged("\n", brix_stderr);
  book->state = !less_verbose ? MSG_ALONE : noisy ? MSG_GROUP_FIRST_SHORT : MSG_GROUP_FIRST;
}

void complaints_register_commands() {
  register_set_and_show("complaints", class_support, var_plain_integer, &complaints_limit,
                        "Set max number of complaints about incorrect symbols.", &set_list,
                        &show_list);
}
