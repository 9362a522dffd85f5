// Reading a file as an object ahead of the loop that takes it, quietly.
#include "kelm/quiet-reading.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

thread_local std::vector<std::string> *said_here = nullptr;

void keep_said(const char *format, ...) {
  std::va_list ap, again;
  va_start(ap, format);
  va_copy(again, ap);
  const int n = std::vsnprintf(nullptr, 0, format, ap);
  std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  va_end(ap);
  if (said_here != nullptr) said_here->push_back(std::move(text));
}

}  // namespace

void lang_read_quietly(jorb *h, quiet_reading &r) {
  said_here = &r.said;
  const jorb_quiet_scope quiet(keep_said);
  jorb_defer_section_numbers(true);
  const jorb_target *xvec = h->xvec;
  jorb_preserve kept{};
  jorb_preserve_save(h, &kept);
  bool ok = false;
  char **matching = nullptr;
  try {
    // As the loop asks, with the vectors' names wanted: an ambiguous match
    // is then settled as it would be there.
    ok = jorb_check_format_matches(h, jorb_object, &matching);
  } catch (...) {
    ok = false;
  }
  std::free(matching);
  if (ok) {
    jorb_preserve_finish(h, &kept);
  } else {
    jorb_preserve_restore(h, &kept);
    h->format = jorb_unknown;
    h->xvec = xvec;
    r.said.clear();
  }
  jorb_defer_section_numbers(false);
  said_here = nullptr;
  r.read = ok;
}

void lang_take_quiet_reading(jorb *h, quiet_reading &r) {
  if (!r.read) return;
  jorb_number_sections(h);
  for (const std::string &text : r.said) (*jorb_get_error_handler())("%s", text.c_str());
  r.said = {};
}
