// The statement tree: its memory, lists and walks, the statement
// constructors, the settings scripts record outside the tree, and the
// opening of the output file.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kelm/emulation.h"
#include "kelm/messages.h"
#include "kelm/search.h"
#include "kelm/settings.h"
#include "kelm/script.h"
#include "kelm/statements.h"
#include "kelm/versions.h"
#include "libtesk/fnmatch.h"
#include "libtesk/obstack.h"
#include "libtesk/same-file.h"
#include "libtesk/xmalloc.h"

// Script statements are zero-filled records from one obstack, linked in script order onto the list
// current_statement_list points at and later visited by a depth-first walk that calls a function
// on each. lang_module_init has to run before statements are added, since it makes the list tails
// valid and creates the startup input. Settings such as the entry symbol, output name and format
// live in globals beside the tree, with rules for whether a script or another caller wins.
// lang_open_output then walks the tree, choosing the target, creating the output and its symbol
// hash table, which entering undefined symbols needs.
lang_statement_list script_statements;
lang_statement_list *current_statement_list = &script_statements;
lang_statement_list constructor_statements;
lang_input_file *all_inputs_head;
// Address of the pointer the next append fills: the head while the list is empty, the last
// element's link after that.
lang_input_file **all_inputs_tail = &all_inputs_head;
lang_input_file *loaded_files_head;
lang_input_file **loaded_files_tail = &loaded_files_head;
lang_output_section *output_sections_head;
lang_output_section **output_sections_tail = &output_sections_head;
lang_output_section *absolute_output_section;
lang_output_section *current_output_section;
lang_input_file *startup_input;
bool inputs_named;
// The name field is the entry symbol, while next starts the separate chain of names collected by
// lang_add_undefined.
jorb_sym_chain entry_record;
bool had_output_name;
const char *output_target_name;
const char *current_target_name;
const char *startup_file;
bool float_flag;
bool map_option_f;
lang_nocrossrefs *nocrossref_sets;
fill_type zero_fill = {1, {0}};
bool lang_sysrooted_inputs;

namespace {

libtesk::obstack stat_obstack;
// False before the first allocation and again after a release, so the next allocation sets up a
// fresh obstack.
bool obstack_ready = false;

struct unique_pattern {
  unique_pattern *next;
  const char *name;
};
unique_pattern *unique_patterns;

// Room for a body of any kind, so a marker can later be seen as any kind.
constexpr std::size_t largest_statement =
    std::max({sizeof(lang_output_section), sizeof(lang_input_file), sizeof(lang_wild),
              sizeof(lang_reloc_statement), sizeof(lang_data_statement),
              sizeof(lang_padding_statement), sizeof(lang_group_statement)});

}  // namespace

// The memory is zeroed, so fields a constructor does not set read as null or 0. Nothing is freed
// singly; it all goes in lang_obstack_release.
void *lang_obstack_alloc(std::size_t size) {
  if (!obstack_ready) {
    // A link of many inputs makes statements for each: large chunks go to
    // the heap, whose lock the link's threads share, seldom.
    constexpr std::size_t chunk = 64000;
    libtesk::obstack_setup(&stat_obstack, chunk, 0, libtesk::xmalloc, libtesk::obstack_default_free);
    obstack_ready = true;
  }
  void *p = libtesk::obstack_alloc(&stat_obstack, size);
  std::memset(p, 0, size);
  return p;
}

// Ends the life of each statement, copied name and chain node at once. Globals that point into the
// obstack dangle until lang_reset_state and lang_module_init set them again.
void lang_obstack_release() {
  if (!obstack_ready) return;
  libtesk::obstack_free(&stat_obstack, nullptr);
  obstack_ready = false;
}

// The copy lives as long as the obstack, so the caller may reuse its buffer afterwards.
char *lang_obstack_strdup(const char *text) {
  std::size_t n = std::strlen(text);
  auto *s = static_cast<char *>(lang_obstack_alloc(n + 1));
  std::memcpy(s, text, n + 1);
  return s;
}

// An empty list's tail points into the list object itself, so copying or moving the struct would
// leave the tail aimed at the old one.
void lang_statement_list_reset(lang_statement_list *list) {
  list->head = nullptr;
  list->tail = &list->head;
}

// Takes constant time and needs no case for an empty list. The field argument must be the address
// of the element's own link, and that link must already be null, because nothing here terminates
// the list.
void lang_statement_list_append(lang_statement_list *list, lang_statement *element,
                                lang_statement **field) {
  *list->tail = element;
  list->tail = field;
}

// The size is that of the whole body for the kind, not of the common header, since stmt_as later
// views the same memory as that body.
lang_statement *lang_new_statement(lang_statement_kind kind, std::size_t size,
                                   lang_statement_list *list) {
  auto *s = static_cast<lang_statement *>(lang_obstack_alloc(size));
  s->kind = kind;
  s->next = nullptr;
  lang_statement_list_append(list, s, &s->next);
  return s;
}

void lang_reset_state() {
  output_file = nullptr;
  output_target_name = nullptr;
  current_target_name = nullptr;
  had_output_name = false;
  // Drops the entry name and the whole chain of undefined names together; the nodes themselves
  // stay in the obstack.
  entry_record = jorb_sym_chain{};
  entry_from_command_line = false;
  startup_file = nullptr;
  float_flag = false;
  map_option_f = false;
  nocrossref_sets = nullptr;
  unique_patterns = nullptr;
  inputs_named = false;
  current_output_section = nullptr;
  lang_reset_inputs();
  ctor_reset();
  mri_reset();
  vers_reset();
}

void lang_module_init() {
  // A request for zero bytes is enough to set up the obstack.
  lang_obstack_alloc(0);
  lang_statement_list_reset(&script_statements);
  current_statement_list = &script_statements;
  lang_statement_list_reset(&constructor_statements);
  all_inputs_head = nullptr;
  all_inputs_tail = &all_inputs_head;
  loaded_files_head = nullptr;
  loaded_files_tail = &loaded_files_head;
  output_sections_head = nullptr;
  output_sections_tail = &output_sections_head;
  // Runs once the lists and tails above are valid. The input is a nameless marker until
  // lang_set_startup_file gives it a name.
  startup_input = lang_add_input_file(nullptr, input_marker, nullptr);
  absolute_output_section = lang_get_output_section("*ABS*");
  absolute_output_section->section = &jorb_abs_section;
}

// --- walks ---------------------------------------------------------------------

void lang_walk_statement_list(lang_statement *s, void (*function)(lang_statement *)) {
  // Most walks read the input sections' records.
  input_section_lookahead ahead(s);
  // The function sees a statement before its children do, and the links are read after it returns,
  // so children it adds, or statements it appends behind this one, are visited in the same walk.
  for (; s != nullptr; s = s->next) {
    ahead.step();
    function(s);
    switch (s->kind) {
      case stmt_constructors:
        // The marker has no children of its own: it stands for the shared constructor list, which
        // is walked at each place the marker appears.
        lang_walk_statement_list(constructor_statements.head, function);
        break;
      case stmt_output_section:
        lang_walk_statement_list(stmt_as<lang_output_section>(s)->children.head, function);
        break;
      case stmt_wild:
        lang_walk_statement_list(stmt_as<lang_wild>(s)->children.head, function);
        break;
      case stmt_group:
        lang_walk_statement_list(stmt_as<lang_group_statement>(s)->children.head, function);
        break;
      case stmt_file_section_pair:
        link_internal_error();
      default:
        // Depends on the order of lang_statement_kind: a new kind without a case here must come
        // before stmt_constructors, or the walk reports an internal error.
        if (s->kind > stmt_constructors) link_internal_error();
        break;
    }
  }
}

// Starts from the top-level list, even while current_statement_list points into a group.
void lang_walk_statements(void (*function)(lang_statement *)) {
  lang_walk_statement_list(script_statements.head, function);
}

// --- constructors ------------------------------------------------------------------

void lang_add_assignment_statement(exp_node *exp) {
  auto *s = stmt_as<lang_assignment_statement>(
      lang_new_statement(stmt_assignment, sizeof(lang_assignment_statement), current_statement_list));
  // Only the pointer is kept and nothing is evaluated yet, so the expression must outlive the
  // statement.
  s->exp = exp;
}

void lang_add_data_statement(int type, exp_node *exp) {
  auto *s = stmt_as<lang_data_statement>(
      lang_new_statement(stmt_data, sizeof(lang_data_statement), current_statement_list));
  s->type = type;
  s->exp = exp;
}

void lang_add_reloc_statement(jorb_reloc_code_real_type reloc, const reloc_howto_type *howto,
                              asection *section, const char *name, exp_node *addend) {
  auto *s = stmt_as<lang_reloc_statement>(
      lang_new_statement(stmt_reloc, sizeof(lang_reloc_statement), current_statement_list));
  s->reloc = reloc;
  s->howto = howto;
  s->section = section;
  s->name = name;
  s->addend_exp = addend;
}

void lang_add_fill_statement(fill_type *fill) {
  auto *s = stmt_as<lang_fill_statement>(
      lang_new_statement(stmt_fill, sizeof(lang_fill_statement), current_statement_list));
  s->fill = fill;
}

void lang_add_section_address(const char *name, exp_node *address) {
  auto *s = stmt_as<lang_address_statement>(
      lang_new_statement(stmt_address, sizeof(lang_address_statement), current_statement_list));
  // The name is not copied, unlike in lang_add_undefined, so it must last as long as the tree.
  s->section_name = name;
  s->address = address;
}

void lang_add_target_statement(const char *target) {
  auto *s = stmt_as<lang_target_statement>(
      lang_new_statement(stmt_target, sizeof(lang_target_statement), current_statement_list));
  s->target = target;
}

// Reads output_file_name at the time of the call; a name set later does not reach this statement.
void lang_add_output_statement() {
  auto *s = stmt_as<lang_output_statement>(
      lang_new_statement(stmt_output, sizeof(lang_output_statement), current_statement_list));
  s->name = output_file_name;
}

// A body type that a marker may turn into must be counted in largest_statement, or filling it in
// would write past the allocation.
void lang_add_marker_statement(lang_statement_kind kind) {
  lang_new_statement(kind, largest_statement, current_statement_list);
}

// The group is appended before the list is switched, so it lands in the enclosing list and what
// follows lands among its children.
void lang_begin_group() {
  auto *g = stmt_as<lang_group_statement>(
      lang_new_statement(stmt_group, sizeof(lang_group_statement), current_statement_list));
  lang_statement_list_reset(&g->children);
  current_statement_list = &g->children;
}

// Returns to the top level whichever list was current when the group began; no earlier list is
// remembered.
void lang_end_group() { current_statement_list = &script_statements; }

// --- settings ------------------------------------------------------------------------

void lang_set_entry_symbol(const char *name, bool from_command_line) {
  // A command line name replaces any other, and a script name replaces only another script's. With
  // "a" from the command line, a script's "b" is ignored; with "a" from a script, a later script's
  // "b" wins.
  if (entry_record.name == nullptr || from_command_line || !entry_from_command_line) {
    entry_record.name = name;
    entry_from_command_line = from_command_line;
  }
}

// Here the first name holds against scripts: after "a", a script's "b" is ignored, while a call
// from elsewhere still replaces it.
void lang_set_output_name(const char *name, bool from_script) {
  if (had_output_name && from_script) return;
  output_file_name = name;
  had_output_name = true;
  // A script among the inputs is read once the output is open under
  // another name, and its name is the one the output takes at the end.
  if (from_script) same_file_note_output(name);
}

void lang_set_output_format(const char *format, const char *big, const char *little,
                            bool from_script) {
  if (output_target_name != nullptr && from_script) return;
  // The endian option picks between the variants, and format stands when there is no option or the
  // matching variant is null.
  if (link_args.endian == ENDIAN_BIG && big != nullptr)
    format = big;
  else if (link_args.endian == ENDIAN_LITTLE && little != nullptr)
    format = little;
  output_target_name = format;
}

namespace {
// Needs link_info.hash, so the output must be open. A symbol already known in some other state is
// left alone, which also keeps a name given twice from being added to the undefined list twice.
void enter_undefined(const char *name) {
  jorb_link_hash_entry *h = jorb_link_hash_lookup(link_info.hash, name, true, false, true);
  if (h == nullptr) link_print_error(_("%P%F: jorb_link_hash_lookup failed: %E\n"));
  if (h->type == jorb_link_hash_new) {
    h->type = jorb_link_hash_undefined;
    h->u.undef.ajorb = nullptr;
    jorb_link_add_undef(link_info.hash, h);
  }
}
}  // namespace

void lang_add_undefined(const char *name) {
  auto *node = static_cast<jorb_sym_chain *>(lang_obstack_alloc(sizeof(jorb_sym_chain)));
  node->next = entry_record.next;
  node->name = lang_obstack_strdup(name);
  entry_record.next = node;
  // Before the output is open there is no hash table, so the name waits in the chain for
  // lang_enter_undefineds.
  if (output_file != nullptr) enter_undefined(node->name);
}

void lang_enter_undefineds() {
  for (jorb_sym_chain *p = entry_record.next; p != nullptr; p = p->next) enter_undefined(p->name);
}

// Fills in the marker made by lang_module_init, which must have run. A second startup file is a
// fatal error.
void lang_set_startup_file(const char *name) {
  if (startup_file != nullptr) link_print_error(_("%P%Fmultiple STARTUP files\n"));
  startup_input->filename = name;
  startup_input->local_sym_name = name;
  startup_input->real = true;
  startup_file = name;
}

void lang_set_float(bool flag) { float_flag = flag; }

void lang_add_map_option(const char *text) {
  for (const char *p = text; *p != '\0'; ++p)
    if (*p == 'F') map_option_f = true;
}

// A pattern already present is dropped, so the list holds no duplicates.
void lang_add_unique_pattern(const char *pattern) {
  for (unique_pattern *u = unique_patterns; u != nullptr; u = u->next)
    if (std::strcmp(u->name, pattern) == 0) return;
  auto *u = static_cast<unique_pattern *>(lang_obstack_alloc(sizeof(unique_pattern)));
  u->name = lang_obstack_strdup(pattern);
  u->next = unique_patterns;
  unique_patterns = u;
}

// Any one match is enough, so list order does not matter. For example, ".text.*" matches
// ".text.foo", while a plain ".text" matches only itself.
bool lang_section_is_unique(const char *name) {
  for (unique_pattern *u = unique_patterns; u != nullptr; u = u->next) {
    if (lang_is_wildcard(u->name) ? libtesk::fnmatch(u->name, name, 0) == 0
                                  : std::strcmp(u->name, name) == 0)
      return true;
  }
  return false;
}

void lang_add_nocrossref_set(lang_nocrossref *list) {
  auto *n = static_cast<lang_nocrossrefs *>(lang_obstack_alloc(sizeof(lang_nocrossrefs)));
  n->list = list;
  n->next = nocrossref_sets;
  nocrossref_sets = n;
  link_info.notice_all = true;
}

// --- the output file -------------------------------------------------------------------

const char *lang_output_target() {
  if (output_target_name != nullptr) return output_target_name;
  // A target equal to the default counts as no choice, so the format of the first loaded object
  // file can still win over it.
  if (current_target_name != default_target_name && current_target_name != nullptr &&
      (default_target_name == nullptr || std::strcmp(current_target_name, default_target_name) != 0))
    return current_target_name;
  for (lang_input_file *f = loaded_files_head; f != nullptr; f = f->next_loaded) {
    if (f->the_jorb != nullptr && jorb_check_format(f->the_jorb, jorb_object))
      return f->the_jorb->xvec->name;
  }
  return default_target_name;
}

namespace {

struct endian_search {
  const char *name;
  const jorb_target *found;
  jorb_endian wanted;
  jorb_flavour flavour;
  const jorb_target *winner;
  int winner_score;
};

// A nonzero result ends the search with this target; closest_match returns 0 so that the search
// goes through them all.
int same_name(const jorb_target *t, void *data) {
  return std::strcmp(t->name, static_cast<const char *>(data)) == 0;
}

// Removes the first "big" and the first "little", so names that differ only in byte order become
// equal: "elf32-bigarm" and "elf32-littlearm" both give "elf32-arm".
std::string folded(const char *name) {
  std::string s = name;
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::size_t p = s.find("big");
  if (p != std::string::npos) s.erase(p, 3);
  p = s.find("little");
  if (p != std::string::npos) s.erase(p, 6);
  return s;
}

// Scores the length of the common prefix, times ten when the folded names are equal. Against
// "elf32-arm", the same name scores 90 and "elf32-avr" scores 7. A partial match cannot exceed the
// wanted name's length, so a full match wins.
int similarity(const char *a, const char *b) {
  std::string x = folded(a), y = folded(b);
  std::size_t n = 0;
  while (n < x.size() && n < y.size() && x[n] == y[n]) ++n;
  int score = static_cast<int>(n);
  if (n == x.size() && n == y.size()) score *= 10;
  return score;
}

int closest_match(const jorb_target *t, void *data) {
  auto *s = static_cast<endian_search *>(data);
  if (t->byteorder != s->wanted || t->flavour != s->flavour) return 0;
  int score = similarity(t->name, s->found->name);
  // The first candidate is taken even with a score of 0, and on a tie the earlier one stays.
  if (s->winner == nullptr || score > s->winner_score) {
    s->winner = t;
    s->winner_score = score;
  }
  return 0;
}

jorb *open_output(const char *name) {
  // Storing the choice settles it: once it is set, lang_set_output_format turns away a script's
  // format.
  output_target_name = lang_output_target();
  if (link_args.endian != 0) {
    const jorb_target *target =
        jorb_search_for_target(same_name, const_cast<char *>(output_target_name));
    jorb_endian wanted = link_args.endian == ENDIAN_BIG ? JORB_ENDIAN_BIG : JORB_ENDIAN_LITTLE;
    // An unknown target name is passed on unchanged, for jorb_fdopenw to report.
    if (target != nullptr && target->byteorder != wanted) {
      // The target's own counterpart is preferred; the search by name is used only when it has
      // none in the wanted byte order.
      if (target->alternative_target != nullptr && target->alternative_target->byteorder == wanted) {
        output_target_name = target->alternative_target->name;
      } else {
        endian_search s{output_target_name, target, wanted, target->flavour, nullptr, 0};
        jorb_search_for_target(closest_match, &s);
        if (s.winner == nullptr)
          link_print_error(_("%P: warning: could not find any targets that match endianness requirement\n"));
        else
          output_target_name = s.winner->name;
      }
    }
  }
  // The output is written to a file made beside it and renamed over it
  // when the link succeeds, so a failed link never leaves half a file and
  // an existing link at the name is replaced, not written through.
  // The handle carries the output's name for messages and writes through
  // the descriptor of the temporary file.
  // Only a regular file (or a link, which is replaced) is put aside for
  // the output; a device, a directory or a pipe at the name is refused and
  // left as it is.
  if (!link_output_name_ok(name)) {
    // An errno of 0 means the name was refused for its file type, with no system error to print.
    // This message is fatal, so the lines after it handle real system errors.
    if (errno == 0) link_print_error(_("%P%F: cannot open output file %s: not a regular file\n"), name);
    jorb_set_error(jorb_error_system_call);
    link_print_error(_("%P%F: cannot open output file %s: %E\n"), name);
  }
  same_file_note_output(name);
  int fd = link_create_temp_beside(name, &output_temp);
  jorb *output = fd >= 0 ? jorb_fdopenw(name, output_target_name, fd) : nullptr;
  if (output == nullptr) {
    // A failed temporary file leaves its reason in errno, so the library error is pointed there
    // for %E; a failed jorb_fdopenw has set its own.
    if (fd < 0)
      jorb_set_error(jorb_error_system_call);
    else if (jorb_get_error() == jorb_error_invalid_target)
      link_print_error(_("%P%F: target %s not found\n"), output_target_name);
    link_print_error(_("%P%F: cannot open output file %s: %E\n"), name);
  }
  // Raised before the steps below, since each of them can end the link with the file already made.
  delete_output_on_failure = true;
  if (!jorb_set_format(output, jorb_object))
    link_print_error(_("%P%F:%s: can not make object file: %E\n"), name);
  if (!output->xvec->_jorb_set_arch_mach(output, output_architecture, output_machine))
    link_print_error(_("%P%F:%s: can not set architecture: %E\n"), name);
  // The table's kind depends on the output's target, so the target must be settled first.
  link_info.hash = output->xvec->_jorb_link_hash_table_create(output);
  if (link_info.hash == nullptr) link_print_error(_("%P%F: can not create link hash table: %E\n"));
  jorb_set_gp_size(output, gpsize);
  return output;
}

void open_output_statement(lang_statement *s) {
  switch (s->kind) {
    case stmt_output: {
      if (output_file != nullptr) link_internal_error();
      // Only target statements met earlier in the walk affect the format; one placed after the
      // output statement comes too late.
      output_file = open_output(stmt_as<lang_output_statement>(s)->name);
      emul_set_output_arch();
      // Each flag is either set or cleared, so no default from the new output survives. D_PAGED is
      // also cleared for relocatable output, whatever demand_paged says.
      flagword f = output_file->flags;
      if (link_config.demand_paged && !link_info.relocateable)
        f |= D_PAGED;
      else
        f &= ~D_PAGED;
      if (link_config.text_readonly)
        f |= WP_TEXT;
      else
        f &= ~WP_TEXT;
      if (link_info.traditional_format)
        f |= JORB_TRADITIONAL_FORMAT;
      else
        f &= ~JORB_TRADITIONAL_FORMAT;
      output_file->flags = f;
      break;
    }
    case stmt_target:
      current_target_name = stmt_as<lang_target_statement>(s)->target;
      break;
    default:
      break;
  }
}

}  // namespace

// The output statement must already be in the tree; without one, the walk opens nothing and
// creates no hash table.
void lang_open_output() { lang_walk_statements(open_output_statement); }
