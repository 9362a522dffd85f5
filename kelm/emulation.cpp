// The emulation interface: choosing the current emulation, the wrappers the
// core calls, and the default hooks.
#include "kelm/emulation.h"

#include <cstdlib>
#include <cstring>

#include "kelm/messages.h"
#include "kelm/search.h"
#include "kelm/settings.h"

const link_emulation *current_emulation = nullptr;

void emul_choose_mode(const char *name) {
  if (std::strncmp(name, "zkelm", 5) == 0) name += 5;
  for (link_emulation *const *e = kelm_build_config->emulations; *e != nullptr; ++e) {
    if (std::strcmp(name, (*e)->emulation_name) == 0) {
      current_emulation = *e;
      return;
    }
  }
  link_print_error(_("%P: unrecognised emulation mode: %s\n"), name);
  link_print_error(_("Supported emulations: "));
  emul_list_emulations(stderr);
  link_print_error("%F\n");
}

void emul_list_emulations(std::FILE *stream) {
  bool first = true;
  for (link_emulation *const *e = kelm_build_config->emulations; *e != nullptr; ++e) {
    if (!first) std::fputc(' ', stream);
    std::fputs((*e)->emulation_name, stream);
    first = false;
  }
}

void emul_list_options(std::FILE *stream) {
  bool any = false;
  for (link_emulation *const *e = kelm_build_config->emulations; *e != nullptr; ++e) {
    if ((*e)->list_options != nullptr) {
      std::fprintf(stream, "%s: \n", (*e)->emulation_name);
      (*e)->list_options(stream);
      any = true;
    }
  }
  if (!any) std::fputs(_("  no emulation specific options.\n"), stream);
}

void emul_before_parse() { current_emulation->before_parse(); }
void emul_syslib(const char *name) { current_emulation->syslib(name); }
void emul_hll(const char *name) { current_emulation->hll(name); }
void emul_after_parse() { current_emulation->after_parse(); }
void emul_after_open() { current_emulation->after_open(); }
void emul_after_allocation() { current_emulation->after_allocation(); }
void emul_set_output_arch() { current_emulation->set_output_arch(); }
const char *emul_choose_target(int argc, char **argv) {
  return current_emulation->choose_target(argc, argv);
}
void emul_before_allocation() {
  if (current_emulation->before_allocation) current_emulation->before_allocation();
}
const char *emul_get_script(int *isfile) { return current_emulation->get_script(isfile); }
const char *emul_emulation_name() { return current_emulation->emulation_name; }
void emul_finish() {
  if (current_emulation->finish) current_emulation->finish();
}
void emul_create_output_section_statements() {
  if (current_emulation->create_output_section_statements)
    current_emulation->create_output_section_statements();
}
bool emul_open_dynamic_archive(const char *arch, search_dir *dir, lang_input_file *entry) {
  return current_emulation->open_dynamic_archive &&
         current_emulation->open_dynamic_archive(arch, dir, entry);
}
bool emul_place_orphan(lang_input_file *file, asection *section) {
  return current_emulation->place_orphan && current_emulation->place_orphan(file, section);
}
void emul_set_symbols() {
  if (current_emulation->set_symbols) current_emulation->set_symbols();
}
int emul_parse_args(int argc, char **argv) {
  return current_emulation->parse_args ? current_emulation->parse_args(argc, argv) : 0;
}
void emul_add_options(int ns, char **shortopts, int nl, long_option **longopts, int nrl,
                      long_option **really_longopts) {
  if (current_emulation->add_options)
    current_emulation->add_options(ns, shortopts, nl, longopts, nrl, really_longopts);
}
bool emul_handle_option(int code) {
  return current_emulation->handle_option && current_emulation->handle_option(code);
}
bool emul_unrecognized_file(lang_input_file *entry) {
  return current_emulation->unrecognized_file && current_emulation->unrecognized_file(entry);
}
bool emul_recognized_file(lang_input_file *entry) {
  return current_emulation->recognized_file && current_emulation->recognized_file(entry);
}
int emul_find_potential_libraries(const char *arch, lang_input_file *entry) {
  return current_emulation->find_potential_libraries
             ? current_emulation->find_potential_libraries(arch, entry)
             : 0;
}
jorb_elf_version_expr *emul_new_vers_pattern(jorb_elf_version_expr *pattern) {
  return current_emulation->new_vers_pattern ? current_emulation->new_vers_pattern(pattern)
                                             : pattern;
}

// --- defaults -------------------------------------------------------------------

void emul_default_syslib(const char *) { link_print_info(_("%S SYSLIB ignored\n")); }
void emul_default_hll(const char *) { link_print_info(_("%S HLL ignored\n")); }
void emul_default_after_parse() {}
void emul_default_after_open() {}
void emul_default_after_allocation() {}
void emul_default_before_allocation() {}

void emul_default_set_output_arch() {
  output_file->xvec->_jorb_set_arch_mach(output_file, output_architecture, output_machine);
}

const char *emul_default_choose_target(int, char **) {
  const char *from_env = std::getenv("ZUNTTARGET");
  if (from_env != nullptr) return from_env;
  return current_emulation->target_name;
}
