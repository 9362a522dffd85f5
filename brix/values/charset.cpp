// Character sets of the host and the target: four known sets, translation
// tables between every ordered pair, escapes, and the charset settings.
#include <cstring>

#include "brix/cli/command-table.h"
#include "brix/cli/settings.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/values/values.h"

namespace {

// The code pages' positions of each ISO-8859-1 character, -1 where the set
// lacks it (EBCDIC-US has no square brackets, circumflex and most of the
// upper half).
const short iso_to_ebcdic_us[256] = {
    0x00, 0x01, 0x02, 0x03, 0x37, 0x2d, 0x2e, 0x2f, 0x16, 0x05, 0x25, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x10, 0x11, 0x12, 0x13, 0x3c, 0x3d, 0x32, 0x26, 0x18, 0x19, 0x3f, 0x27, 0x1c, 0x1d, 0x1e, 0x1f,
    0x40, 0x5a, 0x7f, 0x7b, 0x5b, 0x6c, 0x50, 0x7d, 0x4d, 0x5d, 0x5c, 0x4e, 0x6b, 0x60, 0x4b, 0x61,
    0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0x7a, 0x5e, 0x4c, 0x7e, 0x6e, 0x6f,
    0x7c, 0xc1, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xd1, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6,
    0xd7, 0xd8, 0xd9, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, -1, 0xe0, -1, -1, 0x6d,
    0x79, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96,
    0x97, 0x98, 0x99, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xc0, 0x4f, 0xd0, 0xa1, 0x07,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x15, 0x06, 0x17, 0x28, 0x29, 0x2a, 0x2b, 0x2c, 0x09, 0x0a, 0x1b,
    0x30, 0x31, 0x1a, 0x33, 0x34, 0x35, 0x36, 0x08, 0x38, 0x39, 0x3a, 0x3b, 0x04, 0x14, 0x3e, 0xff,
    -1, -1, 0x4a, -1, -1, -1, 0x6a, -1, -1, -1, -1, -1, 0x5f, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
};
// This table has no -1 entries, so every ISO-8859-1 character has a position in IBM1047 and
// from_iso cannot fail for that set. Being one-to-one matters as well, because to_iso reads it
// backwards and returns the first index that matches.
const short iso_to_ibm1047[256] = {
    0x00, 0x01, 0x02, 0x03, 0x37, 0x2d, 0x2e, 0x2f, 0x16, 0x05, 0x25, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x10, 0x11, 0x12, 0x13, 0x3c, 0x3d, 0x32, 0x26, 0x18, 0x19, 0x3f, 0x27, 0x1c, 0x1d, 0x1e, 0x1f,
    0x40, 0x5a, 0x7f, 0x7b, 0x5b, 0x6c, 0x50, 0x7d, 0x4d, 0x5d, 0x5c, 0x4e, 0x6b, 0x60, 0x4b, 0x61,
    0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0x7a, 0x5e, 0x4c, 0x7e, 0x6e, 0x6f,
    0x7c, 0xc1, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xd1, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6,
    0xd7, 0xd8, 0xd9, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xad, 0xe0, 0xbd, 0x5f, 0x6d,
    0x79, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96,
    0x97, 0x98, 0x99, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xc0, 0x4f, 0xd0, 0xa1, 0x07,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x15, 0x06, 0x17, 0x28, 0x29, 0x2a, 0x2b, 0x2c, 0x09, 0x0a, 0x1b,
    0x30, 0x31, 0x1a, 0x33, 0x34, 0x35, 0x36, 0x08, 0x38, 0x39, 0x3a, 0x3b, 0x04, 0x14, 0x3e, 0xff,
    0x41, 0xaa, 0x4a, 0xb1, 0x9f, 0xb2, 0x6a, 0xb5, 0xbb, 0xb4, 0x9a, 0x8a, 0xb0, 0xca, 0xaf, 0xbc,
    0x90, 0x8f, 0xea, 0xfa, 0xbe, 0xa0, 0xb6, 0xb3, 0x9d, 0xda, 0x9b, 0x8b, 0xb7, 0xb8, 0xb9, 0xab,
    0x64, 0x65, 0x62, 0x66, 0x63, 0x67, 0x9e, 0x68, 0x74, 0x71, 0x72, 0x73, 0x78, 0x75, 0x76, 0x77,
    0xac, 0x69, 0xed, 0xee, 0xeb, 0xef, 0xec, 0xbf, 0x80, 0xfd, 0xfe, 0xfb, 0xfc, 0xba, 0xae, 0x59,
    0x44, 0x45, 0x42, 0x46, 0x43, 0x47, 0x9c, 0x48, 0x54, 0x51, 0x52, 0x53, 0x58, 0x55, 0x56, 0x57,
    0x8c, 0x49, 0xcd, 0xce, 0xcb, 0xcf, 0xcc, 0xe1, 0x70, 0xdd, 0xde, 0xdb, 0xdc, 0x8d, 0x8e, 0xdf,
};

}  // namespace

// One character set and its own behaviour, given as callbacks that each receive the baton stored
// beside them. Entries are compared by address when host and target are tested for equality, so a
// set must have just one entry.
struct charset_entry {
  charset_entry *next;
  const char *name;
  // Zero makes charset_check_host_usable refuse the set as a host; it can still be a target.
  int host_capable;
  int (*prints_literally)(void *baton, int c);
  void *literal_baton;
  // Returns zero, leaving *control untouched, when the set defines no control form for a
  // character.
  int (*to_control)(void *baton, int c, int *control);
  void *control_baton;
};

namespace {

// One direction of conversion between two sets, found by comparing both names. A working pair
// needs two of these, since each direction has its own table.
struct charset_translation {
  charset_translation *next;
  const char *from;
  const char *to;
  // May be null, as may escape_meaning below; the escape functions then fall back to converting
  // through the host set and using the common list of letters.
  const char *(*escape_letter_of)(void *baton, int c);
  void *escape_baton;
  int (*escape_meaning)(void *baton, int letter, int *result);
  void *meaning_baton;
  // Returns 1 with *result stored, or 0 when the target set has no such character.
  // charset_set_pair refuses a translation in which this is null.
  int (*convert)(void *baton, int c, int *result);
  void *convert_baton;
};

// These values index set_names, sets and both dimensions of tables, so the order must be the same
// in all of them. Any index that to_iso and from_iso do not name is handled as IBM1047, so a
// further set needs its own case in both.
enum set_index { SET_ASCII, SET_ISO, SET_EBCDIC_US, SET_IBM1047, SET_COUNT };
const char *const set_names[SET_COUNT] = {"ASCII", "ISO-8859-1", "EBCDIC-US", "IBM1047"};

// The mask lets a sign-extended char be passed in: -1 becomes 255 and is judged as that byte.
int literal_ascii(void *, int c) {
  c &= 0xff;
  return c >= 32 && c <= 126;
}

// Bytes 160 to 255 count as literal only while sevenbit_strings is off; 127 to 159 never do.
int literal_iso(void *, int c) {
  c &= 0xff;
  return (c >= 32 && c <= 126) || (c >= 160 && !sevenbit_strings);
}

// Judges by range alone, starting at 64, where both EBCDIC tables place the space.
int literal_ebcdic(void *, int c) {
  c &= 0xff;
  return c >= 64 && c <= 254;
}

// Keeps the low five bits, so 'A' (0x41) and 'a' (0x61) both give 1.
int control_ascii(void *, int c, int *control) {
  *control = c & 0x1f;
  return 1;
}

// Unlike the ASCII version this keeps bit 0x80, so a character of the upper half gives an upper
// control: 0xc1 becomes 0x81, and 'A' still becomes 1.
int control_iso(void *, int c, int *control) {
  *control = c & 0x9f;
  return 1;
}

int control_none(void *, int, int *) { return 0; }

// The next links stay null until charset_module_init chains the entries, so charset_lookup_checked
// finds nothing before that.
charset_entry sets[SET_COUNT] = {
    {nullptr, "ASCII", 1, literal_ascii, nullptr, control_ascii, nullptr},
    {nullptr, "ISO-8859-1", 1, literal_iso, nullptr, control_iso, nullptr},
    {nullptr, "EBCDIC-US", 0, literal_ebcdic, nullptr, control_none, nullptr},
    {nullptr, "IBM1047", 0, literal_ebcdic, nullptr, control_none, nullptr},
};
charset_entry *set_list_head;

// A character's position in ISO-8859-1 and back, per set.
int to_iso(int set, int c) {
  // ISO-8859-1 is the pivot: a conversion goes from the source set to it and on to the
  // destination, so each set needs only one table.
  switch (set) {
    case SET_ASCII: return c <= 127 ? c : -1;
    case SET_ISO: return c;
    default: {
      const short *table = set == SET_EBCDIC_US ? iso_to_ebcdic_us : iso_to_ibm1047;
      // The table runs from ISO to EBCDIC, so the reverse is a search for the index holding c. c
      // must be 0 to 255; a negative c could match a -1 entry and pass for a real character.
      for (int i = 0; i < 256; i++)
        if (table[i] == c)
          return i;
      return -1;
    }
  }
}

int from_iso(int set, int c) {
  // Carries a failed to_iso through as a failure and keeps the table lookups below from being
  // indexed with -1.
  if (c < 0)
    return -1;
  switch (set) {
    case SET_ASCII: return c <= 127 ? c : -1;
    case SET_ISO: return c;
    case SET_EBCDIC_US: return iso_to_ebcdic_us[c];
    default: return iso_to_ibm1047[c];
  }
}

// Indexed by a source character; -1 marks one with no counterpart in the destination set.
struct table_baton {
  int table[256];
};

int convert_by_table(void *baton, int c, int *result) {
  // Characters outside a byte fail here, before they can index the table. On either failure
  // *result keeps its old value.
  if (c < 0 || c > 255)
    return 0;
  int r = static_cast<table_baton *>(baton)->table[c];
  if (r < 0)
    return 0;
  *result = r;
  return 1;
}

// The diagonal is not filled, because a set is never translated to itself.
table_baton tables[SET_COUNT][SET_COUNT];
// One slot for each ordered pair of different sets: 4 * 3 = 12.
charset_translation translations[SET_COUNT * (SET_COUNT - 1)];
charset_translation *translation_list;

// Gives null when both names are the same set, since no such pair is registered; charset_set_pair
// relies on that being harmless.
charset_translation *find_translation(const char *from, const char *to) {
  for (charset_translation *t = translation_list; t != nullptr; t = t->next)
    if (std::strcmp(t->from, from) == 0 && std::strcmp(t->to, to) == 0)
      return t;
  return nullptr;
}

// ISO-8859-1 for both until start-up applies the settings.
charset_entry *current_host = &sets[SET_ISO];
charset_entry *current_target = &sets[SET_ISO];
// Both are null while host and target are the same set. They change only in charset_set_pair,
// together with the current sets, so that the four stay consistent.
charset_translation *host_to_target;
charset_translation *target_to_host;

// The set commands are registered with the addresses of these two strings. The setting functions
// below read the chosen name from here and look up its entry, so the strings must name known sets
// at start-up too.
const char *host_set_setting = "ISO-8859-1";
const char *target_set_setting = "ISO-8859-1";
// Lists just the sets whose host_capable is nonzero; target_words offers all four.
const char *const host_words[] = {"ASCII", "ISO-8859-1", nullptr};
const char *const target_words[] = {"ASCII", "ISO-8859-1", "EBCDIC-US", "IBM1047", nullptr};

// The control characters the escape letters "abefnrtv" stand for.
const char escape_letters[] = "abefnrtv";
// Runs parallel to escape_letters: 'e' is at index 2 there and 27 is at index 2 here. The codes
// are those of the host set.
const int escape_controls[] = {7, 8, 27, 12, 10, 13, 9, 11};

int convert_with(charset_translation *t, int c, int *result) {
  // No translation means that the sets are equal: the character is passed through unchanged, with
  // no range check, and the conversion succeeds.
  if (t == nullptr) {
    *result = c;
    return 1;
  }
  return t->convert(t->convert_baton, c, result);
}

void show_charset(char *, int) {
  if (current_host == current_target) {
    print_paged("The current host and target character set is `%s'.\n", current_host->name);
  } else {
    print_paged("The current host character set is `%s'.\n", current_host->name);
    print_paged("The current target character set is `%s'.\n", current_target->name);
  }
}

// Serves "set charset", which chooses one set for both sides. The target setting is copied from
// the host's so that the name shown for it matches the pair put in force.
void set_charset(char *, int, command_element *) {
  charset_entry *set = charset_lookup_checked(host_set_setting);
  charset_check_host_usable(set);
  target_set_setting = host_set_setting;
  charset_set_pair(set, set);
}

void set_host_charset(char *, int, command_element *) {
  charset_entry *set = charset_lookup_checked(host_set_setting);
  charset_check_host_usable(set);
  charset_set_pair(set, current_target);
}

// Needs no host check: the host stays as it is and any known set may be a target.
void set_target_charset(char *, int, command_element *) {
  charset_set_pair(current_host, charset_lookup_checked(target_set_setting));
}

}  // namespace

const char *charset_host_name() { return current_host->name; }
const char *charset_target_name() { return current_target->name; }

int charset_host_prints_literally(int c) {
  return current_host->prints_literally(current_host->literal_baton, c);
}

int charset_target_control_char(int c, int *control) {
  return current_target->to_control(current_target->control_baton, c, control);
}

// Returns a constant one-letter string, or null if the character has no escape letter or cannot be
// converted to the host set. The caller must not free it.
const char *charset_target_escape_letter(int c) {
  if (current_host != current_target && target_to_host != nullptr &&
      target_to_host->escape_letter_of != nullptr)
    return target_to_host->escape_letter_of(target_to_host->escape_baton, c);
  // The general path compares in host codes. With an IBM1047 target, 0x25 converts to 10, which
  // stands at index 4, so the result is "n".
  int host;
  if (!charset_target_to_host(c, &host))
    return nullptr;
  static const char *const letters[] = {"a", "b", "e", "f", "n", "r", "t", "v"};
  for (int i = 0; i < 8; i++)
    if (escape_controls[i] == host)
      return letters[i];
  return nullptr;
}

int charset_parse_backslash(int letter, int *target_char) {
  if (current_host != current_target && host_to_target != nullptr &&
      host_to_target->escape_meaning != nullptr)
    return host_to_target->escape_meaning(host_to_target->meaning_baton, letter, target_char);
  // strchr also finds the terminating zero, so letter 0 must be excluded; it would give index 8,
  // one past the end of escape_controls.
  const char *p = letter != 0 ? std::strchr(escape_letters, letter) : nullptr;
  if (p == nullptr)
    return 0;
  // The escape becomes a host control first and then a target character: 'n' gives 10, which is
  // 0x25 for an IBM1047 target. The result is 0 if the target set lacks it.
  return charset_host_to_target(escape_controls[p - escape_letters], target_char);
}

int charset_host_to_target(int c, int *target_char) {
  // Equal sets are passed as null explicitly, which selects the plain copy in convert_with.
  return convert_with(current_host == current_target ? nullptr : host_to_target, c, target_char);
}

int charset_target_to_host(int c, int *host_char) {
  return convert_with(current_host == current_target ? nullptr : target_to_host, c, host_char);
}

// Never returns null; an unknown name ends in report_error, which does not return to the caller.
charset_entry *charset_lookup_checked(const char *name) {
  for (charset_entry *s = set_list_head; s != nullptr; s = s->next)
    if (std::strcmp(s->name, name) == 0)
      return s;
  report_error("BRIX doesn't know of any character set named `%s'.", name);
}

void charset_check_host_usable(charset_entry *set) {
  if (!set->host_capable)
    report_error("BRIX can't use `%s' as its host character set.", set->name);
}

// Looks up and checks both directions before it stores anything, so a pair that is refused leaves
// the previous sets and translations in force.
void charset_set_pair(charset_entry *host, charset_entry *target) {
  if (host == nullptr || target == nullptr) {
    current_host = host;
    current_target = target;
    return;
  }
  charset_translation *h2t = find_translation(host->name, target->name);
  charset_translation *t2h = find_translation(target->name, host->name);
  // Equal sets have no translations and need none, so only a differing pair is checked.
  if (host != target) {
    if (h2t == nullptr || h2t->convert == nullptr)
      report_error("BRIX can't convert from the `%s' character set to `%s'.", host->name,
                   target->name);
    if (t2h == nullptr || t2h->convert == nullptr)
      report_error("BRIX can't convert from the `%s' character set to `%s'.", target->name,
                   host->name);
  }
  host_to_target = h2t;
  target_to_host = t2h;
  current_host = host;
  current_target = target;
}

// The order matters: the set list must exist before a name is looked up, and the translations
// before a pair of different sets can be accepted.
void charset_module_init() {
  set_list_head = nullptr;
  // tail points at the link to fill next, so the sets are appended in the order of the array.
  charset_entry **tail = &set_list_head;
  for (charset_entry &s : sets) {
    s.next = nullptr;
    *tail = &s;
    tail = &s.next;
  }
  // Registered newest first, so the list is searched from the last pair.
  int n = 0;
  translation_list = nullptr;
  for (int from = 0; from < SET_COUNT; from++)
    for (int to = 0; to < SET_COUNT; to++) {
      if (from == to)
        continue;
      // Every byte goes through ISO-8859-1, and a miss at either step leaves -1. From ASCII to
      // IBM1047, 0x41 gives 0xc1; from ASCII to EBCDIC-US, 0x5b gives -1.
      for (int c = 0; c < 256; c++)
        tables[from][to].table[c] = from_iso(to, to_iso(from, c));
      charset_translation &t = translations[n++];
      // Clears the slot first, which leaves the optional escape callbacks null and so selects the
      // general path for escapes.
      t = {};
      t.from = set_names[from];
      t.to = set_names[to];
      t.convert = convert_by_table;
      t.convert_baton = &tables[from][to];
      t.next = translation_list;
      translation_list = &t;
    }

  charset_entry *host = charset_lookup_checked(host_set_setting);
  charset_check_host_usable(host);
  // Puts the host in force against the present target, then the line below moves the target, so
  // each setting is applied as its own step.
  charset_set_pair(host, current_target);
  charset_set_pair(host, charset_lookup_checked(target_set_setting));

  command_element *c = register_set_enum_command(
      "charset", class_support, host_words, &host_set_setting,
      "Set the host and target character sets.\n"
      "The `host character set' is the one used by the system BRIX is running on.\n"
      "The `target character set' is the one used by the program being debugged.\n"
      "You may only use supersets of ASCII for your host character set; BRIX does\n"
      "not support any others.\n"
      "To see a list of the character sets BRIX supports, type `set charset <TAB>'.",
      &set_list);
  set_command_setting_function(c, set_charset);
  // "charset" covers two settings, so it gets its own show function, while the two single settings
  // below derive theirs from the set command.
  register_command("charset", class_support, show_charset,
                   "Show the host and target character sets.\n"
                   "The `host character set' is the one used by the system BRIX is running on.\n"
                   "The `target character set' is the one used by the program being debugged.\n"
                   "You may only use supersets of ASCII for your host character set; BRIX does\n"
                   "not support any others.\n"
                   "To see a list of the character sets BRIX supports, type `set charset <TAB>'.",
                   &show_list);
  c = register_set_enum_command(
      "host-charset", class_support, host_words, &host_set_setting,
      "Set the host character set.\n"
      "The `host character set' is the one used by the system BRIX is running on.\n"
      "You may only use supersets of ASCII for your host character set; BRIX does\n"
      "not support any others.\n"
      "To see a list of the character sets BRIX supports, type `set host-charset <TAB>'.",
      &set_list);
  set_command_setting_function(c, set_host_charset);
  add_show_from_set(c, &show_list);
  c = register_set_enum_command(
      "target-charset", class_support, target_words, &target_set_setting,
      "Set the target character set.\n"
      "The `target character set' is the one used by the program being debugged.\n"
      "BRIX translates characters and strings between the host and target\n"
      "character sets as needed.\n"
      "To see a list of the character sets BRIX supports, type `set target-charset'<TAB>",
      &set_list);
  set_command_setting_function(c, set_target_charset);
  add_show_from_set(c, &show_list);
}
