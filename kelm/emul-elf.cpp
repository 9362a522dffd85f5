// The ELF emulation template: the output architecture before the command
// line is read, shared libraries that linked shared objects need, script
// assignments and dynamic sizing handed to the ELF library, link warnings
// from ".gnu.warning" sections, shared objects for -l, orphan sections
// placed next to similar output sections, re-sizing after discarded
// unwind and debugging information, the built-in script, and the -z
// keywords and dynamic-tag options of emulations that build shared objects.
#include "kelm/emul-elf.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "jorb/elf/elf-link.h"
#include "libtesk/libtesk.h"
#include "libtesk/same-file.h"
#include "kelm/versions.h"
#include "kelm/script.h"
#include "kelm/emulation.h"
#include "kelm/expressions.h"
#include "kelm/messages.h"
#include "kelm/search.h"
#include "kelm/settings.h"
#include "kelm/statements.h"

namespace {

// Set by make_elf_emulation and read by elf_before_parse and elf_get_script, so it must be in
// place before either hook runs. The pointer is kept rather than a copy, so the caller's
// description has to outlive the link.
const elf_emulation_params *params;

// --- before_parse ------------------------------------------------------------------

void elf_before_parse() {
  // When the library does not know the architecture string, arch_code is the fallback, and
  // output_machine and output_printable_name keep the values they had.
  const jorb_arch_info *arch = jorb_scan_arch(params->architecture);
  if (arch != nullptr) {
    output_architecture = arch->arch;
    output_machine = arch->mach;
    output_printable_name = arch->printable_name;
  } else {
    output_architecture = params->arch_code;
  }
  link_config.dynamic_link = true;
  link_config.shared_supported = params->shared_supported;
}

// --- DT_NEEDED resolution -------------------------------------------------------------

const char *base_of(const char *path) {
  // Backslash and colon count as separators as well as the slash. "/usr/lib/libc.so.6" gives
  // "libc.so.6", and a path ending in a separator gives the empty string. The result points into
  // PATH and lives no longer than it does.
  const char *b = path;
  for (const char *p = path; *p != '\0'; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') b = p + 1;
  return b;
}

// The name up to and including ".so.", or empty when NAME has none or has a "/".
std::string so_stem(const char *name) {
  if (std::strchr(name, '/') != nullptr) return {};
  // For "libc.so.6" the match is at offset 4 and the stem is the first 8 characters, "libc.so.".
  // Plain "libc.so" has no dot after "so", so it yields an empty stem and takes no part in the
  // version checks.
  const char *so = std::strstr(name, ".so.");
  if (so == nullptr) return {};
  return std::string(name, static_cast<std::size_t>(so + 4 - name));
}

// The name a linked dynamic object goes by: its DT_SONAME, else its base name.
const char *dynamic_name(jorb *j) {
  const char *soname = jorb_elf_get_dt_soname(j);
  return soname != nullptr ? soname : base_of(jorb_get_filename(j));
}

// The request being resolved. elf_emul_after_open sets entry and clears found before it tries any
// path; try_needed reads entry for its messages and sets found once the need is met.
struct needed_state {
  jorb_link_needed_list *entry;
  bool found;
};
needed_state needed;

// True ends the search: the file at PATH is already part of the link, or its symbols have just
// been added. False sends the caller on to the next candidate. With FORCE false, a candidate whose
// own needs clash with a loaded library is also refused.
bool try_needed(const char *path, bool force) {
  jorb *j = jorb_openr(path, output_file->xvec->name);
  if (j == nullptr) return false;
  same_file_note_input(path);
  // The handle goes on using the name it was opened by (the file cache
  // reopens by it, messages and tables print it), and the caller's is
  // gone after this call.
  j->filename = lang_obstack_strdup(path);
  // A file that is not a dynamic object of exactly the output's target is passed over, so a
  // library for another machine in an early directory does not hide the right one further along.
  if (!jorb_check_format(j, jorb_object) || (j->flags & DYNAMIC) == 0 || j->xvec != output_file->xvec) {
    jorb_close(j);
    return false;
  }
  if (!force) {
    jorb_link_needed_list *list = nullptr;
    if (!jorb_elf_get_jorb_needed_list(j, &list))
      link_print_error(_("%F%P:%B: jorb_elf_get_jorb_needed_list failed: %E\n"), j);
    // A candidate that needs another version of a library already linked
    // is passed over in the first pass.
    for (jorb_link_needed_list *l = list; l != nullptr; l = l->next) {
      std::string stem = so_stem(l->name);
      if (stem.empty()) continue;
      for (lang_input_file *f = loaded_files_head; f != nullptr; f = f->next_loaded) {
        if (f->the_jorb == nullptr || (f->the_jorb->flags & DYNAMIC) == 0) continue;
        const char *name = dynamic_name(f->the_jorb);
        // With libc.so.5 loaded, a candidate that needs libc.so.6 is refused: the names differ but
        // both begin with "libc.so.". If libc.so.6 itself is loaded the names are equal and there
        // is no clash.
        if (std::strcmp(name, l->name) != 0 && std::strncmp(name, stem.c_str(), stem.size()) == 0) {
          jorb_close(j);
          return false;
        }
      }
    }
  }
  struct stat st;
  if (jorb_stat(j, &st) != 0) link_print_error(_("%F%P:%B: jorb_stat failed: %E\n"), j);
  const char *soname = base_of(path);
  if (trace_search) std::printf(_("found %s at %s\n"), soname, path);
  std::string stem = so_stem(needed.entry->name);
  for (lang_input_file *f = loaded_files_head; f != nullptr; f = f->next_loaded) {
    if (f->the_jorb == nullptr) continue;
    struct stat other;
    if (jorb_stat(f->the_jorb, &other) != 0) {
      link_print_error(_("%P:%B: jorb_stat failed: %E\n"), f->the_jorb);
      continue;
    }
    // Device and inode identify the file, so a library already linked is recognised even through a
    // symbolic link or another directory. The new handle is then dropped, as the need is met
    // without adding the symbols a second time.
    if (other.st_dev == st.st_dev && other.st_ino == st.st_ino) {
      jorb_close(j);
      needed.found = true;
      return true;
    }
    // Here a clash on the stem is reported but does not stop the load. If libm.so.6 is needed and
    // libm.so.5 is loaded, both begin with "libm.so." and the warning names the two.
    if (!stem.empty() && (f->the_jorb->flags & DYNAMIC) != 0 &&
        std::strncmp(dynamic_name(f->the_jorb), stem.c_str(), stem.size()) == 0)
      link_print_error(_("%P: warning: %s, needed by %B, may conflict with %s\n"), needed.entry->name,
                       needed.entry->by, dynamic_name(f->the_jorb));
  }
  // No DT_NEEDED entry of its own unless a regular object uses it.
  jorb_elf_set_dt_needed_name(j, "");
  // The base name of the path stands in as the name of this library. Both names are given to the
  // handle before link_add_symbols takes the file into the link.
  jorb_elf_set_dt_needed_soname(j, lang_obstack_strdup(soname));
  if (!link_add_symbols(j)) link_print_error(_("%F%B: could not read symbols: %E\n"), j);
  needed.found = true;
  return true;
}

bool search_needed(const char *list, const char *name, bool force) {
  // An absolute name is tried as it stands and LIST is ignored.
  if (name[0] == '/') return try_needed(name, force);
  if (list == nullptr || *list == '\0') return false;
  for (const char *p = list;;) {
    const char *colon = std::strchr(p, ':');
    std::string dir = colon != nullptr ? std::string(p, static_cast<std::size_t>(colon - p)) : std::string(p);
    // An empty element means the current directory: for the list "a::b" the paths tried are
    // a/NAME, NAME and b/NAME, in that order.
    std::string path = dir.empty() ? std::string(name) : dir + "/" + name;
    if (try_needed(path.c_str(), force)) return true;
    if (colon == nullptr) return false;
    p = colon + 1;
  }
}

bool covered_by_input(const char *name) {
  for (lang_input_file *f = loaded_files_head; f != nullptr; f = f->next_loaded) {
    if (f->filename != nullptr && std::strcmp(f->filename, name) == 0) return true;
    // Files found by a directory search carry a full path, since elf_open_dynamic_archive stores
    // the path it opened. The base name is therefore compared too, so "/usr/lib/libfoo.so" covers
    // a need for "libfoo.so".
    if (f->search_dirs_flag && f->filename != nullptr && std::strcmp(base_of(f->filename), name) == 0) return true;
    if (f->the_jorb != nullptr && f->the_jorb->format == jorb_object) {
      const char *soname = jorb_elf_get_dt_soname(f->the_jorb);
      if (soname != nullptr && std::strcmp(soname, name) == 0) return true;
    }
  }
  return false;
}

}  // namespace

namespace {

// A static link asked for --eh-frame-hdr gets the header section the
// dynamic sections would have brought, in the first input with frames.
void make_static_eh_frame_hdr() {
  if (!link_info.eh_frame_hdr || link_info.relocateable || link_info.traditional_format || !is_elf_hash_table(&link_info))
    return;
  elf_link_hash_table *htab = elf_hash_table(&link_info);
  // A header section made along with the dynamic sections is kept; a second one would be a
  // duplicate.
  if (htab->eh_info.hdr_sec != nullptr) return;
  for (jorb *j = link_info.input_jorbs; j != nullptr; j = j->link_next) {
    asection *eh = jorb_get_section_by_name(j, ".eh_frame");
    // The length and id words of a frame record take 8 bytes by themselves, so a section of that
    // size or less holds no usable record. Inputs that are not ELF are passed over as well.
    if (eh == nullptr || eh->_raw_size <= 8 || jorb_get_flavour(j) != jorb_target_elf_flavour) continue;
    asection *s = jorb_make_section(j, ".eh_frame_hdr");
    if (s == nullptr ||
        !jorb_set_section_flags(j, s, SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_IN_MEMORY | SEC_LINKER_CREATED |
                                          SEC_READONLY))
      link_print_error(_("%F%B: cannot create .eh_frame_hdr section: %E\n"), j);
    // The alignment is a power of two: 2 means 4 bytes.
    s->alignment_power = 2;
    htab->eh_info.hdr_sec = s;
    // The handle that owns the linker-made sections is filled in only if nothing has claimed that
    // role yet.
    if (htab->dynobj == nullptr) htab->dynobj = j;
    return;
  }
}

}  // namespace

// The header section is made for shared objects and executables alike, so it comes before the
// early return. The search for needed libraries that follows is for executables alone.
void elf_emul_after_open() {
  make_static_eh_frame_hdr();
  if (link_info.relocateable || link_info.shared) return;
  for (jorb_link_needed_list *l = jorb_elf_get_needed_list(output_file, &link_info); l != nullptr; l = l->next) {
    bool earlier = false;
    // A library needed by several inputs is handled at its first entry, and a failure is reported
    // once. The walk stops on reaching L itself, so it relies on the list call still returning a
    // list that contains that node.
    for (jorb_link_needed_list *e = jorb_elf_get_needed_list(output_file, &link_info); e != l; e = e->next)
      if (std::strcmp(e->name, l->name) == 0) earlier = true;
    if (earlier || covered_by_input(l->name)) continue;
    if (trace_search) std::printf(_("%s needed by %s\n"), l->name, jorb_get_filename(l->by));
    needed.entry = l;
    needed.found = false;
    // The first round goes through all the places and refuses candidates with version clashes; the
    // second accepts them. A clean match in a late directory therefore wins over a clashing one in
    // an early directory. Within a round the -rpath-link directories come before the search
    // directories.
    for (int force = 0; force < 2 && !needed.found; ++force) {
      if (search_needed(link_args.rpath_link, l->name, force != 0)) break;
      for (search_dir *d = search_head; d != nullptr && !needed.found; d = d->next) {
        // Directories marked cmdline take no part, so a library present only in one of them ends
        // in the warning below.
        if (d->cmdline) continue;
        std::string path = std::string(d->name) + "/" + l->name;
        if (try_needed(path.c_str(), force != 0)) break;
      }
    }
    if (!needed.found)
      link_print_error(_("%P: warning: %s, needed by %B, not found (try using -rpath or -rpath-link)\n"), l->name,
                       l->by);
  }
}

// --- before_allocation ------------------------------------------------------------------

namespace {

// Assignments can be nested inside other expressions, so operands are walked recursively. Node
// types not listed in the switch end the walk.
void record_assignments_in(exp_node *exp) {
  if (exp == nullptr) return;
  switch (exp->type) {
    case etree_binary:
      record_assignments_in(exp->lhs);
      record_assignments_in(exp->rhs);
      break;
    case etree_trinary:
      record_assignments_in(exp->lhs);
      record_assignments_in(exp->rhs);
      record_assignments_in(exp->third);
      break;
    case etree_unary:
      record_assignments_in(exp->lhs);
      break;
    case etree_assign:
    case etree_provide:
    case etree_provided: {
      // The dot is the location counter and not a symbol, so it is not recorded, but its
      // right-hand side is still walked for assignments inside it.
      if (std::strcmp(exp->name, ".") != 0) {
        const bool provide = exp->type != etree_assign;
        // A PROVIDE of a name nothing refers to is left alone.
        if (provide && jorb_link_hash_lookup(link_info.hash, exp->name, false, false, false) == nullptr) break;
        // The last argument tells the ELF library whether the symbol is merely provided or
        // assigned outright. For an unreferenced PROVIDE the break above has left the case
        // already, so its right-hand side is not walked either.
        if (!jorb_elf32_record_link_assignment(output_file, &link_info, exp->name, provide))
          link_print_error(_("%P%F: failed to record assignment to %s: %E\n"), exp->name);
      }
      record_assignments_in(exp->lhs);
      break;
    }
    default:
      break;
  }
}

void record_assignment_statement(lang_statement *s) {
  if (s->kind == stmt_assignment) record_assignments_in(stmt_as<lang_assignment_statement>(s)->exp);
}

}  // namespace

// The symbols the script defines and __dso_handle are made known to the ELF library before it
// sizes the dynamic sections, because the sizes depend on which symbols exist.
void elf_emul_before_allocation() {
  lang_walk_statements(record_assignment_statement);
  // The handle the C library's atexit registers its handlers under, which
  // a compiler's start file would define; without one it is the object's
  // own header.
  if (!jorb_elf_define_header_symbol(output_file, &link_info, "__dso_handle"))
    link_print_error(_("%P%F: failed to define __dso_handle: %E\n"));
  const char *rpath = link_args.rpath;
  // An -rpath on the command line wins even when it is empty; the environment variable is
  // consulted only if the option was not given.
  if (rpath == nullptr) rpath = std::getenv("KELM_RUN_PATH");
  asection *sinterp = nullptr;
  if (!jorb_elf32_size_dynamic_sections(output_file, link_args.soname, rpath, link_args.filter,
                                        link_args.auxiliary_filters, &link_info, &sinterp, version_nodes))
    link_print_error(_("%P%F: failed to set dynamic section sizes: %E\n"));
  // SINTERP stays null when the sizing made no interpreter section, and then the option has no
  // effect here. The section points straight at the argument's text, which must stay alive until
  // the output is written. The size counts the closing NUL: "/lib/ld.so.1" has 12 characters and
  // takes 13 bytes.
  if (link_args.dynamic_linker != nullptr && sinterp != nullptr) {
    sinterp->contents = reinterpret_cast<jorb_byte *>(const_cast<char *>(link_args.dynamic_linker));
    sinterp->_raw_size = std::strlen(link_args.dynamic_linker) + 1;
  }
  for (lang_input_file *f = loaded_files_head; f != nullptr; f = f->next_loaded) {
    if (f->just_syms_flag || f->the_jorb == nullptr) continue;
    asection *s = jorb_get_section_by_name(f->the_jorb, ".gnu.warning");
    if (s == nullptr) continue;
    const jorb_size_type size = s->_raw_size;
    // The section's text need not end in a NUL, so one more byte is allocated and set to zero
    // before the text is used as a string. An empty section still gets a valid one-byte buffer.
    char *msg = static_cast<char *>(std::malloc(size + 1));
    if (msg == nullptr || !jorb_get_section_contents(f->the_jorb, s, msg, 0, size))
      link_print_error(_("%F%B: Can't read contents of section .gnu.warning: %E\n"), f->the_jorb);
    msg[size] = '\0';
    if (!(*link_info.callbacks->warning)(&link_info, msg, nullptr, f->the_jorb, nullptr, 0)) link_internal_abort();
    std::free(msg);
    // Nothing of the section reaches the output.
    s->_raw_size = 0;
  }
}

namespace {

// --- get_script ---------------------------------------------------------------------------

const char *elf_get_script(int *isfile) {
  *isfile = 0;
  // The order of the tests is the precedence: a relocatable link overrides writable text, which
  // overrides the lack of demand paging, which overrides the shared and combreloc choices. The
  // result is script text and not a file name, hence the zero in *isfile.
  const elf_emulation_scripts *s = params->scripts;
  // A variant the emulation does not supply falls back to the normal script.
  auto pick = [&](const char *v) { return v != nullptr ? v : s->normal; };
  if (link_info.relocateable && link_config.build_constructors) return pick(s->ur);
  if (link_info.relocateable) return pick(s->r);
  if (!link_config.text_readonly) return pick(s->n_upper);
  if (!link_config.demand_paged) return pick(s->n);
  // These tests fall through when a variant is null. A shared link with combreloc set, for an
  // emulation that supplies just normal and combreloc, passes the two shared tests and gets the
  // combreloc script.
  if (link_info.shared && link_info.combreloc && s->shared_combreloc != nullptr) return s->shared_combreloc;
  if (link_info.shared && s->shared != nullptr) return s->shared;
  if (link_info.combreloc && s->combreloc != nullptr) return s->combreloc;
  return s->normal;
}

// --- finish -----------------------------------------------------------------------------

// The symbols bounding orphans named like identifiers (__start_NAME and
// __stop_NAME), set up by place_orphan.
struct orphan_bounds {
  // The statement is kept and not its section; the section is looked up through it at the end of
  // the link, when the address is settled.
  lang_output_section *os;
  const char *start;
  const char *stop;
};
std::vector<orphan_bounds> bounded_orphans;

// The bounds are assigned outside any output section, which makes them
// absolute; in a shared object they must move with the section when the
// loader places the object elsewhere, so they become relative to it.
void make_orphan_bounds_relative() {
  if (!link_info.shared || link_info.relocateable) return;
  for (const orphan_bounds &b : bounded_orphans) {
    asection *sec = b.os->section;
    // Bounds of a section that takes no memory at run time, or that was excluded from the output,
    // stay absolute.
    if (sec == nullptr || (sec->flags & (SEC_ALLOC | SEC_EXCLUDE)) != SEC_ALLOC) continue;
    for (const char *name : {b.start, b.stop}) {
      jorb_link_hash_entry *h = jorb_link_hash_lookup(link_info.hash, name, false, false, false);
      // A name that is defined against some section already, for instance by an input object, is
      // left as it is.
      if (h == nullptr || (h->type != jorb_link_hash_defined && h->type != jorb_link_hash_defweak) ||
          h->u.def.section != &jorb_abs_section)
        continue;
      // The address stays the same and only its base changes: with the section at 0x2000, a stop
      // symbol of 0x2040 becomes offset 0x40 in that section.
      h->u.def.value -= sec->vma;
      h->u.def.section = sec;
    }
  }
}

// A true result from the discard step means section sizes changed, so the first pass lays
// everything out again. If nothing was discarded, the first pass goes straight to the question
// about program headers.
void elf_finish() {
  bool again = jorb_elf32_discard_info(output_file, &link_info);
  // SIZEOF_HEADERS reserves room for the program headers a link usually
  // needs; sections placed apart (-Ttext, --section-start) can make more
  // segments, and the layout is made again with room for their headers.
  for (int pass = 0; pass < 4; pass++) {
    if (again) {
      // Sizing hands out space from the memory regions anew, so they are rewound first; otherwise
      // the space of the previous layout would be counted again.
      lang_rewind_memory_regions();
      lang_compute_section_sizes(&script_statements.head, absolute_output_section, nullptr, 0, nullptr, true);
      emul_after_allocation();
      lang_do_assignments(script_statements.head, absolute_output_section, nullptr, 0);
    }
    again = !link_info.relocateable && jorb_elf_reserve_program_headers(output_file);
    if (!again) break;
  }
  // This subtracts section addresses, so it has to wait until the last layout and the assignments
  // that go with it are done.
  make_orphan_bounds_relative();
}

// --- open_dynamic_archive -------------------------------------------------------------------

bool elf_open_dynamic_archive(const char *arch, search_dir *dir, lang_input_file *entry) {
  if (!entry->is_archive) return false;
  // With directory "/usr/lib", entry "m" and an empty ARCH the path is "/usr/lib/libm.so".
  std::string path = std::string(dir->name) + "/lib" + entry->filename + arch + ".so";
  // The entry keeps this name after the function returns, so it is copied to storage that outlasts
  // the local string. On failure the entry's own name is untouched and the caller can go on with
  // it.
  char *copy = lang_obstack_strdup(path.c_str());
  if (!search_open_candidate(copy, entry)) return false;
  entry->filename = copy;
  if (entry->the_jorb != nullptr && entry->the_jorb->format == jorb_object &&
      (entry->the_jorb->flags & DYNAMIC) != 0) {
    if (!entry->is_archive || !entry->search_dirs_flag) link_internal_error();
    // The name handed over for DT_NEEDED is the bare file name, without the directory the library
    // was found in at link time.
    jorb_elf_set_dt_needed_name(entry->the_jorb, lang_obstack_strdup(base_of(copy)));
  }
  return true;
}

// --- place_orphan -------------------------------------------------------------------------

struct orphan_place {
  // Name of the output section that similar orphans follow. The three pointers below are null
  // until the first orphan lands here, and move past each one placed, so that orphans sharing an
  // anchor keep the order they came in.
  const char *name;
  lang_output_section *os = nullptr;
  asection **section = nullptr;             // where the next orphan goes in the output's section list
  lang_statement **stmt = nullptr;          // where the next statements go in the statement list
  lang_output_section **os_tail = nullptr;  // where the next output-section statement goes
};

// The anchors are looked up by name through found, except hold_rel, whose section is chosen by
// reloc_statement.
orphan_place hold_text{".text"}, hold_rodata{".rodata"}, hold_data{".data"}, hold_bss{".bss"}, hold_rel{".rel"},
    hold_interp{".interp"}, hold_sdata{".sdata"};
int orphan_counter = 1;

lang_output_section *found(orphan_place *p) {
  // Only a successful lookup is remembered; a section the script does not have is looked for again
  // on the next call.
  if (p->os == nullptr) p->os = lang_find_output_section(p->name);
  return p->os;
}

lang_output_section *reloc_statement(bool rela) {
  lang_output_section *last = nullptr, *last_alloc = nullptr, *last_kind = nullptr;
  for (lang_output_section *os = output_sections_head; os != nullptr; os = os->next_output) {
    if (std::strncmp(os->name, ".rel", 4) != 0) continue;
    // The walk ends at the PLT relocations or at a relocation section that is not allocated, so
    // what is chosen lies before them.
    if (std::strcmp(os->name, ".rel.plt") == 0 || std::strcmp(os->name, ".rela.plt") == 0 ||
        (os->section != nullptr && (os->section->flags & SEC_ALLOC) == 0))
      break;
    last = os;
    if (os->section != nullptr && (os->section->flags & SEC_ALLOC) != 0) last_alloc = os;
    // The fifth character tells the kinds apart: 'a' in ".rela.dyn" and '.' in ".rel.dyn".
    if ((os->name[4] == 'a') == rela) last_kind = os;
  }
  // The last allocated section is preferred, then the last of the wanted kind, then the last one
  // seen. Null means the script has no suitable relocation section.
  return last_alloc != nullptr ? last_alloc : last_kind != nullptr ? last_kind : last;
}

bool only_identifier_chars(const char *s) {
  // A leading digit is accepted because the name is put after "__start_" or "__stop_". A dot is
  // not, so ".foo" gets no bounding symbols.
  for (; *s != '\0'; ++s)
    if (!((*s >= 'a' && *s <= 'z') || (*s >= 'A' && *s <= 'Z') || (*s >= '0' && *s <= '9') || *s == '_'))
      return false;
  return true;
}

// HINT is where S was linked when it was made (the list's tail then), so
// the common case costs no walk.
void unlink_output_section(asection *s, asection **hint) {
  if (*hint == s) {
    *hint = s->next;
    // section_tail is the address of the last section's next field. When S was last, the tail must
    // go back to the link that pointed to S, or the next section appended would hang from one no
    // longer in the list.
    if (output_file->section_tail == &s->next) output_file->section_tail = hint;
    return;
  }
  for (asection **pp = &output_file->sections; *pp != nullptr; pp = &(*pp)->next)
    if (*pp == s) {
      *pp = s->next;
      if (output_file->section_tail == &s->next) output_file->section_tail = pp;
      return;
    }
}

void insert_output_section_after(asection *after, asection *s) {
  s->next = after->next;
  after->next = s;
  if (output_file->section_tail == &after->next) output_file->section_tail = &s->next;
}

// Tries first to add S to an existing output section of the same name, then deals with warning and
// excluded sections. What is left gets a new output section, made at the end of the lists and then
// moved behind a similar one.
bool elf_place_orphan(lang_input_file *file, asection *s) {
  const char *secname = s->name;
  if (!link_info.relocateable && link_info.combreloc && (s->flags & SEC_ALLOC) != 0 &&
      std::strncmp(secname, ".rel", 4) == 0)
    secname = secname[4] == 'a' ? ".rela.dyn" : ".rel.dyn";
  // Comparing the pointers tells whether the name was replaced just above. Combined relocation
  // sections are joined even when unique orphans were asked for, so ".rela.data" and ".rela.text"
  // both end up in ".rela.dyn".
  if ((!link_config.unique_orphans && !lang_section_is_unique(secname)) || secname != s->name) {
    lang_output_section *os = lang_find_output_section(secname);
    // An output section made only to carry an address (--section-start)
    // has no input yet, so no flags of its own to disagree with.
    if (os != nullptr && (os->section == nullptr || !os->section->linker_has_input ||
                          ((s->flags ^ os->section->flags) & (SEC_LOAD | SEC_ALLOC)) == 0)) {
      lang_place_input_section(&os->children, s, os, file);
      return true;
    }
  }
  // Called for its effect on hold_text.os, which the warning test here and the code case further
  // down read directly.
  found(&hold_text);
  if (!link_info.relocateable && !link_info.shared && std::strncmp(secname, ".gnu.warning.", 13) == 0 &&
      hold_text.os != nullptr) {
    lang_place_input_section(&hold_text.os->children, s, hold_text.os, file);
    return true;
  }
  if (!link_info.relocateable && (s->flags & SEC_EXCLUDE) != 0) {
    // Assigning the absolute section marks S as handled while keeping its contents out of the
    // output. A relocatable link does not come this way and keeps the section.
    if (s->output_section == nullptr) s->output_section = &jorb_abs_section;
    return true;
  }
  const flagword f = s->flags;
  // The order of the tests matters. Notes are read-only data too and must be caught before
  // .rodata, and so must relocations. Allocated read-only data named ".rodata.x" fails the earlier
  // tests and lands after .rodata. If an anchor is absent from the script, the later tests still
  // get their turn; a null result leaves the new section at the end.
  orphan_place *place = nullptr;
  if ((f & SEC_ALLOC) == 0)
    place = nullptr;
  else if ((f & SEC_LOAD) != 0 && std::strncmp(secname, ".note", 5) == 0 && found(&hold_interp))
    place = &hold_interp;
  else if ((f & SEC_HAS_CONTENTS) == 0 && found(&hold_bss))
    place = &hold_bss;
  else if ((f & SEC_SMALL_DATA) != 0 && found(&hold_sdata))
    place = &hold_sdata;
  else if ((f & SEC_READONLY) == 0 && found(&hold_data))
    place = &hold_data;
  else if (std::strncmp(secname, ".rel", 4) == 0 && (f & SEC_LOAD) != 0 &&
           (hold_rel.os != nullptr || (hold_rel.os = reloc_statement(secname[4] == 'a')) != nullptr))
    place = &hold_rel;
  else if ((f & (SEC_CODE | SEC_READONLY)) == SEC_READONLY && found(&hold_rodata))
    place = &hold_rodata;
  else if ((f & (SEC_CODE | SEC_READONLY)) == (SEC_CODE | SEC_READONLY) && hold_text.os != nullptr)
    place = &hold_text;

  // Reached with a name already in the output when the flags disagreed or unique orphans were
  // asked for. The new name is copied because the statements go on using it after the allocated
  // string is freed.
  if (jorb_get_section_by_name(output_file, secname) != nullptr) {
    char *unique = jorb_get_unique_section_name(output_file, secname, &orphan_counter);
    if (unique == nullptr) link_print_error(_("%F%P: place_orphan failed: %E\n"));
    secname = lang_obstack_strdup(unique);
    std::free(unique);
  }

  lang_statement_list add;
  // With a place chosen, new statements are collected in a private list, so the start symbol, the
  // section and the stop symbol can be spliced into the script as one chain. Without one they go
  // straight onto the current list.
  lang_statement_list *old = current_statement_list;
  if (place != nullptr) {
    lang_statement_list_reset(&add);
    current_statement_list = &add;
  }
  const bool ctor_symbols = link_config.build_constructors && only_identifier_chars(secname);
  const char *start_name = nullptr;
  if (ctor_symbols) {
    std::string start = std::string("__start_") + secname;
    // The start symbol is assigned before the section begins, so the dot is aligned the way the
    // section will be; otherwise the symbol could name the padding in front. An alignment power of
    // 4 gives ALIGN(16).
    exp_node *aligned = exp_new_unary(ALIGN_K, exp_new_integer(jorb_vma{1} << s->alignment_power));
    start_name = lang_obstack_strdup(start.c_str());
    lang_add_assignment_statement(exp_new_assignment('=', start_name, aligned));
  }
  exp_node *address = nullptr;
  // Sections of a relocatable output, and those neither loaded nor allocated, start at address 0
  // instead of following the location counter.
  if (link_info.relocateable || (f & (SEC_LOAD | SEC_ALLOC)) == 0) address = exp_new_integer(0);
  exp_node *load_base = nullptr;
  // Keeps the anchor's distance between load and run address. With the anchor loaded at 0x1000 and
  // running at 0x8000, an orphan running at 0x8400 is loaded at 0x1000 - 0x8000 + 0x8400 = 0x1400.
  if (place != nullptr && place->os->load_base != nullptr)
    load_base = exp_new_binary('+', exp_new_binary('-', place->os->load_base, exp_new_name(ADDR, place->os->name)),
                               exp_new_name(ADDR, secname));
  // The new output section and its statement are appended at these tails.
  asection **new_section_at = output_file->section_tail;
  // Both tails are read before the section is begun, since afterwards they point past it. They let
  // the moves below find the new entries without a walk.
  lang_output_section **new_statement_at = output_sections_tail;
  lang_output_section *os = lang_begin_output_section(secname, address, normal_section, 0, nullptr, nullptr, load_base);
  lang_place_input_section(&os->children, s, os, file);
  lang_end_output_section(nullptr, "*default*", nullptr, nullptr);
  // Ending the section went back to the script's own list; the stop
  // symbol belongs beside the section it bounds.
  if (place != nullptr) current_statement_list = &add;
  if (ctor_symbols) {
    std::string stop = std::string("__stop_") + secname;
    const char *stop_name = lang_obstack_strdup(stop.c_str());
    // Right after the section ends the dot is its end address, so the stop symbol is one past the
    // last byte.
    lang_add_assignment_statement(exp_new_assignment('=', stop_name, exp_new_name(NAME, ".")));
    bounded_orphans.push_back({os, start_name, stop_name});
  }
  current_statement_list = old;

  if (place != nullptr && os->section != nullptr) {
    asection *snew = os->section;
    if (place->section == nullptr) {
      // The anchor may be a script statement with no section made for it. The nearest earlier
      // statement that has one is then used, so the orphan still lands where the anchor would have
      // been.
      asection *after = place->os->section;
      if (after == nullptr)
        for (lang_output_section *o = output_sections_head; o != nullptr && o != place->os; o = o->next_output)
          if (o->section != nullptr && o->section->owner != nullptr) after = o->section;
      if (after != nullptr && after != snew) place->section = &after->next;
    }
    if (place->section != nullptr) {
      // place->section is the address of a next field inside a section, so subtracting that
      // field's offset gives back the section itself.
      asection *after = reinterpret_cast<asection *>(reinterpret_cast<char *>(place->section) - offsetof(asection, next));
      unlink_output_section(snew, new_section_at);
      insert_output_section_after(after, snew);
      place->section = &snew->next;
    }
    // Statements: after the place's last added ones, else right after it.
    lang_statement **where = place->stmt != nullptr ? place->stmt : &place->os->next;
    // The tail of ADD is the address of its last statement's next field. The chain is linked in at
    // WHERE, and if nothing followed there, the script's own tail must move to the end of the
    // chain, or later statements would cut it off.
    if (add.head != nullptr) {
      *add.tail = *where;
      if (*where == nullptr) script_statements.tail = add.tail;
      *where = add.head;
      place->stmt = add.tail;
    }
    // The output-section statement list: move OS after the place's last one.
    lang_output_section **prev = *new_statement_at == os ? new_statement_at : &output_sections_head;
    while (*prev != nullptr && *prev != os) prev = &(*prev)->next_output;
    // Moves OS in the list of output sections in the same way. The list's tail is corrected once
    // if removing OS took away the last entry and again if the new position is the end.
    if (*prev == os) {
      *prev = os->next_output;
      if (output_sections_tail == &os->next_output) output_sections_tail = prev;
      lang_output_section **at = place->os_tail != nullptr ? place->os_tail : &place->os->next_output;
      os->next_output = *at;
      *at = os;
      if (output_sections_tail == at) output_sections_tail = &os->next_output;
      place->os_tail = &os->next_output;
    }
  }
  return true;
}

// --- options --------------------------------------------------------------------------------

constexpr int OPTION_DISABLE_NEW_DTAGS = 400, OPTION_ENABLE_NEW_DTAGS = 401, OPTION_GROUP = 402,
              OPTION_EH_FRAME_HDR = 403;
// Bits of the DT_FLAGS_1 entry. The values belong to the ELF format that the run-time loader
// reads, so unlike the option codes above they cannot be renumbered.
constexpr jorb_vma DF_1_NOW = 1, DF_1_GROUP = 4, DF_1_NODELETE = 8, DF_1_LOADFLTR = 0x10, DF_1_INITFIRST = 0x20,
                   DF_1_NOOPEN = 0x40, DF_1_ORIGIN = 0x80, DF_1_INTERPOSE = 0x400, DF_1_NODEFLIB = 0x800,
                   DF_1_NODUMP = 0x1000;

void elf_add_options(int ns, char **shortopts, int nl, long_option **longopts, int, long_option **) {
  static const char extra_short[] = "z:";
  // NS is the length of the existing string without its NUL, and sizeof counts the NUL of the
  // addition, so the result is terminated. Both arrays are reallocated and must therefore come
  // from the heap.
  char *s = static_cast<char *>(libtesk::xrealloc(*shortopts, static_cast<std::size_t>(ns) + sizeof extra_short));
  std::memcpy(s + ns, extra_short, sizeof extra_short);
  *shortopts = s;
  static const long_option extra_long[] = {
      {"disable-new-dtags", OPTPARSE_NO_ARGUMENT, nullptr, OPTION_DISABLE_NEW_DTAGS},
      {"enable-new-dtags", OPTPARSE_NO_ARGUMENT, nullptr, OPTION_ENABLE_NEW_DTAGS},
      {"eh-frame-hdr", OPTPARSE_NO_ARGUMENT, nullptr, OPTION_EH_FRAME_HDR},
      {"Bgroup", OPTPARSE_NO_ARGUMENT, nullptr, OPTION_GROUP},
      {nullptr, OPTPARSE_NO_ARGUMENT, nullptr, 0},
  };
  auto *l = static_cast<long_option *>(
      libtesk::xrealloc(*longopts, static_cast<std::size_t>(nl) * sizeof(long_option) + sizeof extra_long));
  // Copying starts at entry NL, and the all-null entry at the end of the addition closes the
  // enlarged table.
  std::memcpy(l + nl, extra_long, sizeof extra_long);
  *longopts = l;
}

// True means the option was consumed; false leaves the code to the caller.
bool elf_handle_option(int code) {
  switch (code) {
    case OPTION_DISABLE_NEW_DTAGS: link_info.new_dtags = false; return true;
    case OPTION_ENABLE_NEW_DTAGS: link_info.new_dtags = true; return true;
    case OPTION_EH_FRAME_HDR: link_info.eh_frame_hdr = true; return true;
    case OPTION_GROUP:
      link_info.flags_1 |= DF_1_GROUP;
      link_info.no_undefined = true;
      return true;
    case 'z': {
      const char *k = optparse_arg;
      struct keyword {
        const char *name;
        jorb_vma flags, flags_1;
      };
      static const keyword simple[] = {
          {"initfirst", 0, DF_1_INITFIRST}, {"interpose", 0, DF_1_INTERPOSE}, {"loadfltr", 0, DF_1_LOADFLTR},
          {"nodefaultlib", 0, DF_1_NODEFLIB}, {"nodelete", 0, DF_1_NODELETE}, {"nodlopen", 0, DF_1_NOOPEN},
          {"nodump", 0, DF_1_NODUMP}, {"now", DF_BIND_NOW, DF_1_NOW}, {"origin", DF_ORIGIN, DF_1_ORIGIN},
      };
      for (const keyword &w : simple)
        if (std::strcmp(k, w.name) == 0) {
          // Flags are added to those already set, so several -z options accumulate. "now" sets a
          // bit in both words, DF_BIND_NOW and DF_1_NOW, while "nodelete" touches flags_1 alone.
          link_info.flags |= w.flags;
          link_info.flags_1 |= w.flags_1;
          return true;
        }
      if (std::strcmp(k, "defs") == 0)
        link_info.no_undefined = true;
      else if (std::strcmp(k, "muldefs") == 0)
        link_info.allow_multiple_definition = true;
      else if (std::strcmp(k, "combreloc") == 0)
        link_info.combreloc = true;
      else if (std::strcmp(k, "nocombreloc") == 0)
        link_info.combreloc = false;
      else if (std::strcmp(k, "nocopyreloc") == 0)
        link_info.nocopyreloc = true;
      else
        // Accepted and ignored, but said: a keyword such as relro asks for
        // something the output will not have.
        link_print_error(_("%P: warning: -z %s ignored\n"), k);
      return true;
    }
    default:
      return false;
  }
}

void elf_list_options(std::FILE *f) {
  static const char *const lines[] = {
      "  -Bgroup\t\tSelects group name lookup rules for DSO\n",
      "  --disable-new-dtags\tDisable new dynamic tags\n",
      "  --enable-new-dtags\tEnable new dynamic tags\n",
      "  --eh-frame-hdr\tCreate .eh_frame_hdr section\n",
      "  -z combreloc\t\tMerge dynamic relocs into one section and sort\n",
      "  -z defs\t\tDisallows undefined symbols\n",
      "  -z initfirst\t\tMark DSO to be initialized first at runtime\n",
      "  -z interpose\t\tMark object to interpose all DSOs but executable\n",
      "  -z loadfltr\t\tMark object requiring immediate process\n",
      "  -z muldefs\t\tAllow multiple definitions\n",
      "  -z nocombreloc\tDon't merge dynamic relocs into one section\n",
      "  -z nocopyreloc\tDon't create copy relocs\n",
      "  -z nodefaultlib\tMark object not to use default search paths\n",
      "  -z nodelete\t\tMark DSO non-deletable at runtime\n",
      "  -z nodlopen\t\tMark DSO not available to dlopen\n",
      "  -z nodump\t\tMark DSO not available to dldump\n",
      "  -z now\t\tMark object non-lazy runtime binding\n",
      "  -z origin\t\tMark object requiring immediate $ORIGIN processing\n\t\t\t  at runtime\n",
      "  -z KEYWORD\t\tIgnored for Solaris compatibility\n",
  };
  // Translation happens here and not in the table, which is built once, so the text follows the
  // language in force when help is printed.
  for (const char *l : lines) std::fputs(_(l), f);
}

}  // namespace

link_emulation make_elf_emulation(const elf_emulation_params *p) {
  params = p;
  // Value initialisation leaves hooks that are not assigned below null. That includes the three
  // option hooks when the emulation cannot build shared objects, so such an emulation has no -z or
  // dynamic-tag options.
  link_emulation e{};
  e.before_parse = elf_before_parse;
  e.syslib = emul_default_syslib;
  e.hll = emul_default_hll;
  e.after_parse = emul_default_after_parse;
  e.after_open = elf_emul_after_open;
  e.after_allocation = emul_default_after_allocation;
  e.set_output_arch = emul_default_set_output_arch;
  e.choose_target = emul_default_choose_target;
  e.before_allocation = elf_emul_before_allocation;
  e.get_script = elf_get_script;
  e.emulation_name = p->emulation_name;
  e.target_name = p->target_name;
  e.finish = elf_finish;
  e.open_dynamic_archive = elf_open_dynamic_archive;
  e.place_orphan = elf_place_orphan;
  if (p->shared_supported) {
    e.add_options = elf_add_options;
    e.handle_option = elf_handle_option;
    e.list_options = elf_list_options;
  }
  return e;
}

void elf_emul_reset() {
  // Rebuilding each place from its name drops the cached pointers into the finished link's lists,
  // which a later link in the same process must not follow.
  for (orphan_place *p : {&hold_text, &hold_rodata, &hold_data, &hold_bss, &hold_rel, &hold_interp, &hold_sdata})
    *p = orphan_place{p->name};
  orphan_counter = 1;
  bounded_orphans.clear();
  needed = needed_state{};
}
