// OS ABIs: their numbers and names, the handlers through which an
// architecture adapts a vector to one, the sniffers that recognise the OS ABI
// of an object file (ELF built in), and the "osabi" setting.
#include <algorithm>
#include <cstring>

#include "brix/arch/brixarch-record.h"
#include "brix/cli/command-table.h"
#include "brix/cli/settings.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "jorb/elf/elf.h"

// Two linked lists, filled at registration time, drive the work here. brixarch_lookup_osabi
// settles a number for an object file, putting the user's choice ahead of what the matching
// sniffers report, and osabi_init_vector then runs the first handler that fits that number and the
// vector's architecture. Changing the setting stores the choice in file-level state and asks for
// an architecture update, so the new value takes effect at once. Numbers are indexes into this
// name table, so its order must agree with the literal numbers in the sniffing code.
const char *const brix_osabi_names[] = {
    "none",          "SVR4",        "Zunt/Hurd",     "Solaris",      "OSF/1",
    "Zunt/Linux",    "FreeBSD a.out", "FreeBSD ELF", "NetBSD a.out", "NetBSD ELF",
    "Windows CE",    "DJGPP",       "NetWare",       "Irix",         "LynxOS",
    "Interix",       "HP/UX ELF",   "HP/UX SOM",     "ARM EABI v1",  "ARM EABI v2",
    "ARM APCS",      "QNX Neutrino", "Cygwin",       "<invalid>",
};

namespace {

// Leaves out the closing "<invalid>" entry at index 23, so a number that passes a check against
// this count always names a real entry.
constexpr int osabi_count = 23;  // numbers 0 .. 22

struct osabi_handler {
  osabi_handler *next;
  // Compared by address, both when looking for duplicates and when choosing a handler.
  const jorb_arch_info *arch_info;
  int osabi;
  osabi_init_fn init;
};

struct osabi_sniffer {
  osabi_sniffer *next;
  // 0 matches any architecture and marks the sniffer as generic, which decides ties in
  // brixarch_lookup_osabi.
  int architecture;
  int flavour;
  osabi_sniffer_fn sniffer;
};

osabi_handler *handlers;
osabi_sniffer *sniffers;

enum { OSABI_STATE_AUTO = 0, OSABI_STATE_USER = 2 };
int user_osabi_state = OSABI_STATE_AUTO;
// Read only while the state is OSABI_STATE_USER; returning to "auto" leaves the old number here,
// unused.
int user_osabi;

// "auto", "default", "none", then the names of the OS ABIs with handlers.
const char *osabi_words[osabi_count + 4] = {"auto", "default", "none", nullptr};
const char *osabi_setting_text = "auto";

int completion_count() {
  int n = 0;
  while (osabi_words[n] != nullptr)
    n++;
  return n;
}

// Takes the choice from osabi_setting_text, not from its arguments.
void set_osabi(char *, int, command_element *) {
  if (std::strcmp(osabi_setting_text, "auto") == 0) {
    user_osabi_state = OSABI_STATE_AUTO;
  } else if (std::strcmp(osabi_setting_text, "default") == 0 ||
             std::strcmp(osabi_setting_text, "none") == 0) {
    // "default" and "none" end in the same state, so show_osabi cannot tell them apart afterwards.
    user_osabi = OSABI_UNKNOWN;
    user_osabi_state = OSABI_STATE_USER;
  } else {
    // Starts at 1 because "none" was dealt with above. "Zunt/Linux", for example, stops the search
    // at 5, while a word that is not in the table runs it to 23.
    int i = 1;
    while (i < osabi_count && std::strcmp(osabi_setting_text, brix_osabi_names[i]) != 0)
      i++;
    if (i == osabi_count)
      report_internal_error(__FILE_NAME__, __LINE__, "Invalid OS ABI \"%s\" passed to command handler.",
                            osabi_setting_text);
    user_osabi = i;
    user_osabi_state = OSABI_STATE_USER;
  }
  // The choice has to be stored before this update, so that a lookup made during it sees the new
  // value.
  arch_lookup_info info;
  arch_lookup_info_init(&info);
  if (!brixarch_update_p(info))
    report_internal_error(__FILE_NAME__, __LINE__, "Updating OS ABI failed.");
}

void show_osabi(char *, int) {
  if (user_osabi_state == OSABI_STATE_AUTO)
    print_paged("The current OS ABI is \"auto\" (currently \"%s\").\n",
                osabi_name_of(brixarch_osabi(current_brixarch)));
  else
    print_paged("The current OS ABI is \"%s\".\n", osabi_name_of(user_osabi));
}

// Notes hold a name size, a description size and a type, each four bytes
// in the file's byte order, then the name from byte 12 and the description
// from byte 16.  Only as much of a section as it holds is looked at.
struct note_view {
  const unsigned char *bytes;
  std::size_t size;
  jorb *ajorb;

  bool has(std::size_t offset, std::size_t length) const {
    // Subtracting after the first test avoids the wraparound that offset + length could suffer.
    // With 14 bytes, a request for 4 at offset 12 fails, since only 2 remain.
    return offset <= size && length <= size - offset;
  }
  unsigned word(std::size_t offset) const {
    // A word beyond the data reads as 0, which is also a valid value, so callers that must tell
    // the two apart ask has() first.
    return has(offset, 4) ? unsigned(ajorb->xvec->jorb_h_getx32(bytes + offset)) : 0;
  }
  bool header_is(unsigned name_size, unsigned desc_size, unsigned type) const {
    return has(0, 12) && word(0) == name_size && word(4) == desc_size && word(8) == type;
  }
  bool name_is(const char *name, std::size_t length) const {
    return has(12, length) && std::memcmp(bytes + 12, name, length) == 0;
  }
};

}  // namespace

const char *osabi_name_of(int osabi) {
  // Also covers the -1 that brixarch_lookup_osabi returns when there is no file, so callers can
  // print any result.
  if (osabi < 0 || osabi >= osabi_count)
    return brix_osabi_names[OSABI_INVALID];
  return brix_osabi_names[osabi];
}

void brixarch_register_osabi(int architecture, unsigned long machine, int osabi,
                             osabi_init_fn init) {
  const jorb_arch_info *info = jorb_lookup_arch(jorb_architecture(architecture), machine);
  if (osabi == OSABI_UNKNOWN)
    report_internal_error(__FILE_NAME__, __LINE__,
                          "brixarch_register_osabi: An attempt to register a handler for OS ABI "
                          "\"%s\" for architecture %s was made.  The handler will not be "
                          "registered",
                          osabi_name_of(osabi),
                          jorb_printable_arch_mach(jorb_architecture(architecture), machine));
  if (info == nullptr)
    report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.",
                          "brixarch_register_osabi", "arch_info");
  // One walk does two jobs: it looks for a duplicate pair of architecture and OS ABI, and it ends
  // at the null link where the new handler goes. Appending keeps registration order, which
  // osabi_init_vector relies on to pick the earliest fit.
  osabi_handler **tail = &handlers;
  for (; *tail != nullptr; tail = &(*tail)->next)
    if ((*tail)->arch_info == info && (*tail)->osabi == osabi)
      report_internal_error(__FILE_NAME__, __LINE__,
                            "brixarch_register_osabi: A handler for OS ABI \"%s\" has already been "
                            "registered for architecture %s",
                            osabi_name_of(osabi), info->printable_name);
  auto *h = static_cast<osabi_handler *>(checked_calloc(1, sizeof(osabi_handler)));
  h->arch_info = info;
  h->osabi = osabi;
  h->init = init;
  *tail = h;

  const char *name = osabi_name_of(osabi);
  int n = completion_count();
  // Compares pointers, not text. That works because osabi_name_of returns entries of the one name
  // table, so an OS ABI registered for several architectures is listed once. The size test leaves
  // room for both the name and the new terminator.
  if (std::find(osabi_words, osabi_words + n, name) == osabi_words + n &&
      n + 1 < int(std::size(osabi_words))) {
    osabi_words[n] = name;
    osabi_words[n + 1] = nullptr;
  }
}

void osabi_sniffer_register(int architecture, int flavour, osabi_sniffer_fn sniffer) {
  auto *s = static_cast<osabi_sniffer *>(checked_calloc(1, sizeof(osabi_sniffer)));
  s->architecture = architecture;
  s->flavour = flavour;
  s->sniffer = sniffer;
  // Newest first, unlike the handlers. The order does not affect which match wins in
  // brixarch_lookup_osabi.
  s->next = sniffers;
  sniffers = s;
}

int brixarch_lookup_osabi(jorb *ajorb) {
  // Comes before the null test, so a user's choice holds even without a file.
  if (user_osabi_state == OSABI_STATE_USER)
    return user_osabi;
  if (ajorb == nullptr)
    return -1;
  int match = OSABI_UNKNOWN;
  bool match_specific = false;
  int architecture = jorb_get_arch(ajorb);
  int flavour = ajorb->xvec->flavour;
  for (osabi_sniffer *s = sniffers; s != nullptr; s = s->next) {
    if ((s->architecture != 0 && s->architecture != architecture) || s->flavour != flavour)
      continue;
    int result = s->sniffer(ajorb);
    if (result < 0 || result >= osabi_count)
      report_internal_error(__FILE_NAME__, __LINE__,
                            "brixarch_lookup_osabi: invalid OS ABI (%d) from sniffer for "
                            "architecture %s flavour %d",
                            result, jorb_printable_arch_mach(jorb_architecture(architecture), 0),
                            flavour);
    // An unknown result counts as no opinion and cannot clash with another sniffer's match.
    if (result == OSABI_UNKNOWN)
      continue;
    bool specific = s->architecture != 0;
    // A specific match beats a generic one in either order: if a generic sniffer says 5 and a
    // specific one says 7, the answer is 7 whichever ran first. Two matches of the same kind are
    // an internal error, even when they agree on the number.
    if (match == OSABI_UNKNOWN) {
      match = result;
      match_specific = specific;
    } else if (match_specific == specific) {
      report_internal_error(__FILE_NAME__, __LINE__,
                            "brixarch_lookup_osabi: multiple %sspecific OS ABI match for "
                            "architecture %s flavour %d: first match \"%s\", second match \"%s\"",
                            specific ? "" : "non-",
                            jorb_printable_arch_mach(jorb_architecture(architecture), 0), flavour,
                            osabi_name_of(match), osabi_name_of(result));
    } else if (specific) {
      match = result;
      match_specific = true;
    }
  }
  return match;
}

void osabi_init_vector(arch_lookup_info info, brixarch *arch) {
  if (info.osabi == OSABI_UNKNOWN)
    return;
  // A handler fits only if the compatibility test gives back the handler's own architecture entry;
  // any other answer passes it over. If none fits, the vector is left as it was.
  for (osabi_handler *h = handlers; h != nullptr; h = h->next)
    if (h->osabi == info.osabi &&
        arch->jorb_arch_info->compatible(arch->jorb_arch_info, h->arch_info) == h->arch_info) {
      h->init(info, arch);
      return;
    }
}

// Called for each section in turn with a pointer to the caller's number. It writes only when it
// recognises a note, so a later recognised note replaces an earlier one.
void generic_elf_osabi_sniff_abi_tag_sections(jorb *ajorb, asection *sect, void *result) {
  int *osabi = static_cast<int *>(result);
  bool abi_tag = std::strcmp(sect->name, ".note.ABI-tag") == 0;
  bool netbsd = std::strcmp(sect->name, ".note.netbsd.ident") == 0;
  jorb_size_type size = jorb_section_size(sect);
  if ((!abi_tag && !netbsd) || size == 0)
    return;
  unsigned char bytes[128] = {};
  // The checks below look no further than byte 20, so a prefix is enough: a 300-byte section is
  // read as 128 bytes.
  std::size_t length = std::min<std::size_t>(size, sizeof bytes);
  if (!jorb_get_section_contents(ajorb, sect, bytes, 0, length))
    return;
  note_view note{bytes, length, ajorb};
  if (abi_tag) {
    // The has(16, 4) test matters because a note cut off after its name would otherwise read as OS
    // number 0 and be taken for "Zunt/Linux".
    if (note.header_is(4, 16, 1) && note.name_is("GNU", 4) && note.has(16, 4)) {
      // A crafted file may carry any OS number; an unknown one is left
      // unrecognised instead of stopping the debugger.
      static const int os_numbers[] = {5, 2, 3, 7, 9};
      // The note's number is an index into os_numbers: 1 gives 2, "Zunt/Hurd", while 5 is past the
      // end and only draws a warning.
      unsigned os = note.word(16);
      if (os < std::size(os_numbers))
        *osabi = os_numbers[os];
      else
        report_warning("generic_elf_osabi_sniff_abi_tag_sections: unknown OS number %d", int(os));
    } else if (note.header_is(8, 4, 1) && note.name_is("FreeBSD", 8)) {
      *osabi = 7;
    }
  } else if (note.header_is(7, 4, 1) && note.name_is("NetBSD", 7)) {
    *osabi = 9;
  }
}

int elf_osabi_sniffer(jorb *ajorb) {
  const unsigned char *ident = elf_elfheader(ajorb)->e_ident;
  int osabi = OSABI_UNKNOWN;
  // The identification byte decides by itself when it has a known nonzero value; the note sections
  // are searched only when it is 0.
  switch (ident[7]) {
    case 0: jorb_map_over_sections(ajorb, generic_elf_osabi_sniff_abi_tag_sections, &osabi); break;
    case 1: osabi = 16; break;
    case 2: osabi = 9; break;
    case 3: osabi = 5; break;
    case 4: osabi = 2; break;
    case 6: osabi = 3; break;
    case 9: osabi = 7; break;
    default: break;
  }
  // Last resort, for files that neither the byte nor the notes settled. Comparing 8 bytes includes
  // the terminating zero, so a longer string that merely begins with "FreeBSD" does not match.
  if (osabi == OSABI_UNKNOWN && std::memcmp(ident + 8, "FreeBSD", 8) == 0)
    osabi = 7;
  return osabi;
}

void _initialize_brix_osabi() {
  // Catches the name table and the OSABI_INVALID constant drifting apart, before any name is
  // looked up through them.
  if (std::strcmp(brix_osabi_names[OSABI_INVALID], "<invalid>") != 0)
    report_internal_error(__FILE_NAME__, __LINE__,
                          "_initialize_brix_osabi: brix_osabi_names[] is inconsistent");
  // Registered for architecture 0, so it applies to every ELF file and gives way to a sniffer for
  // a specific architecture.
  osabi_sniffer_register(0, jorb_target_elf_flavour, elf_osabi_sniffer);
  command_element *c = register_set_enum_command("osabi", class_support, osabi_words,
                                                 &osabi_setting_text, "Set OS ABI of target.",
                                                 &set_list);
  set_command_setting_function(c, set_osabi);
  register_command("osabi", class_support, show_osabi, "Show OS/ABI of target.", &show_list);
  user_osabi_state = OSABI_STATE_AUTO;
}
