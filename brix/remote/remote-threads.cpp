// The stub's threads: selecting the thread requests apply to ("Hg") and the
// one that resumes ("Hc"), asking whether one is alive, listing them
// ("qfThreadInfo", or the older "qL"), the current one ("qC"), and their
// descriptions ("qThreadExtraInfo", or the older "qP" record).
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "brix/intl.h"
#include "brix/output-builder.h"
#include "brix/remote/remote-internal.h"
#include "brix/reporting.h"
#include "brix/modules.h"

namespace {

// Asks the stub about its threads and keeps the debugger's thread list and selected threads in
// step with the answers. The newer text queries are tried first; an empty reply clears a flag, and
// the older fixed-width records are used from then on. Those records name a thread by an
// eight-byte reference, written as sixteen hexadecimal digits and converted to and from the
// integer used elsewhere. Thread selection is remembered so that an unchanged choice costs no
// exchange, and descriptions are returned in a static buffer that the next call overwrites.
constexpr int threadref_size = 8;
constexpr int threadref_digits = 16;
constexpr int max_threads_per_request = 32;
constexpr int request_limit = 1000;

using threadref = unsigned char[threadref_size];

// The reference the last "qL" answer ended with; sent with every request.
threadref last_reference;

// Each tag is one bit, so a set of wanted or outstanding fields fits in a single mask.
enum : unsigned {
  TAG_THREADID = 1,
  TAG_EXISTS = 2,
  TAG_THREADNAME = 4,
  TAG_DISPLAY = 8,
  TAG_MOREDISPLAY = 16,
};

struct thread_record {
  threadref ref;
  int active;
  char display[256];
  char shortname[32];
  char more_display[256];
};

// Holds 99 characters and the terminator; both ways of describing a thread cut their text to fit.
char extra_text[100];

// Reads a field of fixed width. The value is stored only if all the digits are valid, and a
// terminator inside the field fails the digit test, which stops the reading there.
bool hex_field(const char *text, int digits, std::uint64_t *value) {
  std::uint64_t v = 0;
  for (int i = 0; i < digits; i++) {
    int c = static_cast<unsigned char>(text[i]);
    if (!std::isxdigit(c))
      return false;
    v = v << 4 | std::uint64_t(hex_digit_value(c));
  }
  *value = v;
  return true;
}

// On failure the bytes before the bad pair have already been written.
bool read_reference(const char *text, unsigned char *ref) {
  for (int i = 0; i < threadref_size; i++) {
    std::uint64_t b;
    if (!hex_field(text + 2 * i, 2, &b))
      return false;
    ref[i] = static_cast<unsigned char>(b);
  }
  return true;
}

void write_reference(char *text, const unsigned char *ref) {
  for (int i = 0; i < threadref_size; i++) {
    *text++ = char(hex_digit_char(ref[i] >> 4));
    *text++ = char(hex_digit_char(ref[i]));
  }
  *text = '\0';
}

// The thread number sits in the last four bytes, most significant first, so 00 00 00 00 00 00 12
// 34 is thread 0x1234. The first four bytes are ignored.
int reference_thread(const unsigned char *ref) {
  return int(std::uint32_t(ref[4]) << 24 | std::uint32_t(ref[5]) << 16 |
             std::uint32_t(ref[6]) << 8 | ref[7]);
}

void thread_reference(int thread, unsigned char *ref) {
  std::memset(ref, 0, threadref_size);
  std::uint32_t n = std::uint32_t(thread);
  for (int i = 7; i >= 4; i--, n >>= 8)
    ref[i] = static_cast<unsigned char>(n);
}

// Thread 0 is not a listable thread, and one already in the list must not be entered twice, as
// replies may repeat it. Unlike record_current_thread, this prints nothing.
void add_thread_quietly(int thread) {
  process_thread_id ptid = ptid_from_pid(thread);
  if (thread != 0 && !thread_list_contains(ptid))
    thread_list_add(ptid);
}

// One "qL" exchange; the references stored, -1 when the listing must end.
int list_request(int first, int wanted, unsigned char (*refs)[threadref_size], int *done) {
  remote_buffer buffer;
  std::snprintf(buffer.data, std::size_t(buffer.size), "qL%c%02x", first ? '1' : '0', wanted);
  // "qL", one digit and the two-digit count take five characters, and the reference follows
  // directly.
  write_reference(buffer.data + 5, last_reference);
  remote_send_text(buffer.data);
  remote_receive(buffer.data, buffer.size);
  const char *p = buffer.data;
  long length = long(std::strlen(p));
  std::uint64_t count, finished;
  // The fixed part is checked as a whole first: two characters of prefix, two digits of count, one
  // digit for the end mark and a reference, 21 in all.
  if (length < 2 + 2 + 1 + threadref_digits || !hex_field(p + 2, 2, &count) ||
      !hex_field(p + 4, 1, &finished)) {
    report_warning(_("RMT ERROR : failed to get remote thread list\n"));
    return -1;
  }
  *done = int(finished);
  p += 2 + 2 + 1 + threadref_digits;
  const char *end = buffer.data + length;
  int stored = 0;
  // Both the announced count and the text actually received limit the loop, so a count larger than
  // the reply does no harm.
  for (std::uint64_t i = 0; i < count && end - p >= threadref_digits; i++) {
    // The array has room for the number requested, so a longer reply must stop here before
    // anything more is stored.
    if (stored == wanted) {
      report_warning(_("RMT ERROR: threadlist response longer than requested\n"));
      return -1;
    }
    if (!read_reference(p, refs[stored]))
      break;
    stored++;
    p += threadref_digits;
  }
  // An answer with no threads that is not marked as the last would make the caller ask the same
  // question again.
  if (stored == 0 && *done != 1) {
    report_warning(_("RMT ERROR : failed to get remote thread list\n"));
    return -1;
  }
  if (stored > 0)
    std::memcpy(last_reference, refs[stored - 1], threadref_size);
  return stored;
}

void list_threads_old_protocol() {
  remote_state *rs = remote_state_current();
  int wanted = max_threads_per_request;
  // A reference takes 16 characters. For 32 of them the packet size must exceed 538; with a size
  // of 400 the request drops to 400 / 16 - 2, or 23 threads.
  if (16 * wanted + 26 >= rs->remote_packet_size)
    wanted = int(rs->remote_packet_size / 16 - 2);
  if (wanted < 1)
    wanted = 1;
  unsigned char refs[max_threads_per_request][threadref_size];
  int done = 0;
  for (int requests = 0, first = 1; !done; requests++, first = 0) {
    // Ends the listing when a stub never sets the end mark.
    if (requests > request_limit) {
      report_warning(_("Remote fetch threadlist -infinite loop-\n"));
      break;
    }
    int stored = list_request(first, wanted, refs, &done);
    if (stored < 0)
      break;
    for (int i = 0; i < stored; i++)
      add_thread_quietly(reference_thread(refs[i]));
  }
  // If no thread is selected yet, the stub's current one is adopted.
  if (ptid_pid_part(inferior_id) == NULL_PROCESS_ID)
    inferior_id = remote_current_thread(inferior_id);
}

// The "qP" record of THREAD; false when it could not be read.
bool thread_info_record(int thread, thread_record *info) {
  std::memset(info, 0, sizeof *info);
  remote_buffer buffer;
  threadref ref;
  thread_reference(thread, ref);
  // 31 is the sum of the five tags, so all the fields are requested. The prefix and eight digits
  // fill ten characters, where the reference then starts.
  std::snprintf(buffer.data, std::size_t(buffer.size), "qP%08x", 31u);
  write_reference(buffer.data + 10, ref);
  remote_send_text(buffer.data);
  remote_receive(buffer.data, buffer.size);
  const char *p = buffer.data;
  const char *end = p + std::strlen(p);
  std::uint64_t mask;
  if (end - p < 2 + 8 + threadref_digits || !hex_field(p + 2, 8, &mask) || mask == 0) {
    report_warning(_("Incomplete response to threadinfo request\n"));
    return false;
  }
  read_reference(p + 10, info->ref);
  p += 2 + 8 + threadref_digits;
  // Each item has an eight-digit tag, a two-digit length and its data. The loop ends when all the
  // announced fields have been read or no complete header is left, and fields that did not arrive
  // keep their zeroes.
  while (mask != 0 && end - p >= 10) {
    std::uint64_t tag, length;
    if (!hex_field(p, 8, &tag) || !hex_field(p + 8, 2, &length))
      break;
    p += 10;
    // The data may be cut short; the length is reduced to what is there.
    if (long(length) > end - p)
      length = std::uint64_t(end - p);
    // A tag that was not announced, or one that was already read and cleared from the mask, is
    // refused.
    if ((tag & mask) == 0) {
      report_warning(_("ERROR RMT: threadinfo tag mismatch\n"));
      return false;
    }
    switch (tag) {
      case TAG_THREADID:
        if (length != 16) {
          report_warning(_("ERROR RMT: length of threadid is not 16\n"));
          return false;
        }
        read_reference(p, info->ref);
        break;
      case TAG_EXISTS: {
        if (length > 8) {
          report_warning(_("ERROR RMT: 'exists' length too long\n"));
          return false;
        }
        std::uint64_t v = 0;
        if (length > 0 && !hex_field(p, int(length), &v))
          v = 0;
        info->active = int(v);
        break;
      }
      case TAG_THREADNAME:
      case TAG_DISPLAY:
      case TAG_MOREDISPLAY: {
        char *field = tag == TAG_THREADNAME ? info->shortname
                      : tag == TAG_DISPLAY  ? info->display
                                            : info->more_display;
        std::size_t room = tag == TAG_THREADNAME ? sizeof info->shortname : sizeof info->display;
        // Longer text is cut to leave room for the terminator, so a name keeps at most 31
        // characters.
        std::size_t n = std::size_t(length) < room - 1 ? std::size_t(length) : room - 1;
        std::memcpy(field, p, n);
        field[n] = '\0';
        break;
      }
      default:
        report_warning(_("ERROR RMT: unknown thread info tag\n"));
        return true;
    }
    mask &= ~tag;
    p += length;
  }
  return true;
}

}  // namespace

// Selects the thread for general requests or for resuming, and sends nothing if that thread is
// already selected. The remembered value must therefore match the stub's view, or a needed
// selection would be skipped.
void remote_set_thread(int thread, int general) {
  int &current = general ? current_general_thread : current_continue_thread;
  if (current == thread)
    return;
  remote_buffer buffer;
  char *p = buffer.data;
  *p++ = 'H';
  *p++ = general ? 'g' : 'c';
  if (thread == NULL_PROCESS_ID) {
    std::strcpy(p, "0");
  } else if (thread < 0) {
    *p++ = '-';
    // Widening before the sign change keeps the smallest int from overflowing.
    hex_number_text(p, std::uint64_t(-std::int64_t(thread)));
  } else {
    hex_number_text(p, std::uint64_t(thread));
  }
  remote_send_text(buffer.data);
  // The reply has to be taken off the line, or the next request would read it as its own.
  remote_receive(buffer.data, buffer.size);
  current = thread;
}

int remote_thread_alive(process_thread_id ptid) {
  int thread = ptid_pid_part(ptid);
  char packet[24];
  if (thread < 0)
    std::snprintf(packet, sizeof packet, "T-%08x", unsigned(-std::int64_t(thread)));
  else
    std::snprintf(packet, sizeof packet, "T%08x", unsigned(thread));
  remote_send_text(packet);
  char reply[16];
  remote_receive(reply, sizeof reply);
  return reply[0] == 'O' && reply[1] == 'K';
}

// Also updates the remembered general thread, so a following remote_set_thread for the same thread
// sends nothing. A thread not seen before is listed and announced.
void record_current_thread(int thread) {
  current_general_thread = thread;
  process_thread_id ptid = ptid_from_pid(thread);
  if (thread_list_contains(ptid))
    return;
  thread_list_add(ptid);
  uiout_put_text(uiout, "[New ");
  uiout_put_text(uiout, target_current.thread_id_to_text(ptid));
  uiout_put_text(uiout, "]\n");
}

// Returns the thread named in a reply such as "QC1f", which is 31, or the caller's own value when
// the reply has another form.
process_thread_id remote_current_thread(process_thread_id ptid) {
  remote_buffer buffer;
  remote_send_text("qC");
  remote_receive(buffer.data, buffer.size);
  if (buffer.data[0] == 'Q' && buffer.data[1] == 'C') {
    const char *p = buffer.data + 2;
    std::uint32_t n = 0;
    for (; std::isxdigit(static_cast<unsigned char>(*p)); p++)
      n = n << 4 | std::uint32_t(hex_digit_value(*p));
    return ptid_from_pid(int(n));
  }
  return ptid;
}

void remote_threads_info() {
  if (remote_descriptor == nullptr)
    report_error(_("Command can only be used when connected to the remote target."));
  if (threadinfo_query_enabled) {
    remote_buffer buffer;
    remote_send_text("qfThreadInfo");
    remote_receive(buffer.data, buffer.size);
    if (buffer.data[0] != '\0') {
      // Each reply holds a comma-separated list, so "m1,2a" adds threads 1 and 42. The follow-up
      // query is repeated until a reply no longer starts with 'm'.
      while (buffer.data[0] == 'm') {
        const char *p = buffer.data + 1;
        for (;;) {
          std::uint32_t n = 0;
          const char *start = p;
          for (; std::isxdigit(static_cast<unsigned char>(*p)); p++)
            n = n << 4 | std::uint32_t(hex_digit_value(*p));
          if (p != start)
            add_thread_quietly(int(n));
          if (*p != ',')
            break;
          p++;
        }
        remote_send_text("qsThreadInfo");
        remote_receive(buffer.data, buffer.size);
      }
      return;
    }
    // The empty reply shows that the query is unknown, so later listings go straight to the older
    // protocol.
    threadinfo_query_enabled = 0;
  }
  list_threads_old_protocol();
}

char *remote_threads_extra_info(thread_entry *thread) {
  if (remote_descriptor == nullptr)
    report_internal_error(__FILE_NAME__, __LINE__, "remote_threads_extra_info");
  int number = ptid_pid_part(thread->ptid);
  if (threadextra_query_enabled) {
    remote_buffer buffer;
    std::snprintf(buffer.data, std::size_t(buffer.size), "qThreadExtraInfo,%x", unsigned(number));
    remote_send_text(buffer.data);
    remote_receive(buffer.data, buffer.size);
    if (buffer.data[0] != '\0') {
      long length = long(std::strlen(buffer.data));
      // Two digits make a character. From 200 digits on the count stays at 99, which leaves the
      // last place for the terminator.
      int count = length >= 200 ? 99 : int(length / 2);
      int got = hex_to_bytes(buffer.data, extra_text, count);
      extra_text[got] = '\0';
      return extra_text;
    }
    threadextra_query_enabled = 0;
  }
  // An unreadable record and a thread not reported as active both give null, meaning no
  // description.
  thread_record info;
  if (!thread_info_record(number, &info) || !info.active)
    return nullptr;
  std::string text;
  if (info.shortname[0] != '\0')
    text += std::string(" Name: ") + info.shortname + ",";
  if (info.display[0] != '\0')
    text += std::string(" State: ") + info.display + ",";
  if (info.more_display[0] != '\0')
    text += std::string(" Priority: ") + info.more_display;
  if (text.empty())
    return nullptr;
  if (text.size() > sizeof extra_text - 1)
    text.resize(sizeof extra_text - 1);
  // A comma is left at the end when no later part followed. A name "io" and a state "idle" give "
  // Name: io, State: idle ".
  if (text.back() == ',')
    text.back() = ' ';
  std::memcpy(extra_text, text.c_str(), text.size() + 1);
  return extra_text;
}

// The text is static, so it must be used or copied before the next call.
char *remote_thread_id_to_text(process_thread_id ptid) {
  static char text[32];
  std::snprintf(text, sizeof text, "Thread %d", ptid_pid_part(ptid));
  return text;
}
