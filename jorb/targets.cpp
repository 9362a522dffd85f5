// The build's target vectors: the deliverable's configuration, choosing a
// vector by name, by configuration triplet or through ZUNTTARGET, and the
// list of names.
#include "jorb/libjorb.h"

#include "libtesk/fnmatch.h"

#include <cstdlib>
#include <cstring>

namespace {

// Keeps the configured target tables in globals and resolves target names against them. The
// globals start at null-terminated empty tables, so walking them before jorb_set_target_config has
// run ends at once. Both jorb_find_target and jorb_set_default_target go through find_target,
// which tries exact names before triplet patterns.
const jorb_target *const empty_vector_list[] = {nullptr};
const jorb_triplet_pattern empty_patterns[] = {{nullptr, nullptr}};
const jorb_arch_info *const empty_architectures[] = {nullptr};

const jorb_target *vector_named(const char *name) {
  for (const jorb_target *const *t = jorb_target_vector; *t != nullptr; t++)
    if (std::strcmp(name, (*t)->name) == 0) return *t;
  return nullptr;
}

}  // namespace

const jorb_target *const *jorb_target_vector = empty_vector_list;
std::size_t _jorb_target_vector_entries = 1;
const jorb_target *jorb_default_vector[2] = {nullptr, nullptr};
const jorb_target *const *jorb_associated_vector = empty_vector_list;
const jorb_triplet_pattern *target_triplet_patterns = empty_patterns;
const jorb_arch_info *const *jorb_archures_list = empty_architectures;
const jorb_target *binary_vec = nullptr;

// Keeps the config's array pointers without copying, so those arrays must stay valid while in use.
// The vector list is set first because the default, the count and binary_vec are all derived from
// it.
void jorb_set_target_config(const jorb_target_config *config) {
  jorb_target_vector = config->vectors ? config->vectors : empty_vector_list;
  std::size_t n = 0;
  while (jorb_target_vector[n] != nullptr) n++;
  // The count includes the terminator, which gives jorb_target_list room for its closing null: two
  // vectors count as 3.
  _jorb_target_vector_entries = n + 1;
  // Without a configured default the first vector of the list is the default.
  jorb_default_vector[0] = config->default_vector ? config->default_vector : jorb_target_vector[0];
  jorb_default_vector[1] = nullptr;
  jorb_associated_vector = config->associated ? config->associated : empty_vector_list;
  target_triplet_patterns = config->patterns ? config->patterns : empty_patterns;
  jorb_archures_list = config->architectures ? config->architectures : empty_architectures;
  // Raw binary is never guessed, only used when named.
  binary_vec = vector_named("binary");
}

const jorb_target *find_target(const char *name) {
  if (const jorb_target *t = vector_named(name)) return t;

  // Table order matters: the first matching pattern decides. If its vector is not in the
  // configured list, the search stops with an error instead of trying later patterns.
  for (const jorb_triplet_pattern *m = target_triplet_patterns; m->pattern != nullptr; m++) {
    if (libtesk::fnmatch(m->pattern, name, 0) != 0) continue;
    // A row without a vector takes the next row's that has one.
    while (m->vector == nullptr && m[1].pattern != nullptr) m++;
    // Still null when the last rows of the table have no vector.
    if (m->vector != nullptr)
      if (const jorb_target *t = vector_named(m->vector)) return t;
    break;
  }

  jorb_set_error(jorb_error_invalid_target);
  return nullptr;
}

// A null name falls back to ZUNTTARGET; if that is unset too, or the name is "default", the
// default vector is used. On failure xvec is left as it was, but target_defaulted has already
// changed.
const jorb_target *jorb_find_target(const char *target_name, jorb *ajorb) {
  const char *targname = target_name;
  if (targname == nullptr) targname = std::getenv("ZUNTTARGET");

  if (targname != nullptr && std::strcmp(targname, "default") != 0) {
    ajorb->target_defaulted = false;
    const jorb_target *target = find_target(targname);
    if (target == nullptr) return nullptr;
    ajorb->xvec = target;
    return target;
  }

  ajorb->target_defaulted = true;
  const jorb_target *target = jorb_default_vector[0];
  if (target == nullptr) {
    jorb_set_error(jorb_error_invalid_target);
    return nullptr;
  }
  ajorb->xvec = target;
  return target;
}

// A name that fails to resolve leaves the current default in place.
jorb_boolean jorb_set_default_target(const char *name) {
  if (jorb_default_vector[0] != nullptr && std::strcmp(name, jorb_default_vector[0]->name) == 0)
    return true;
  const jorb_target *target = find_target(name);
  if (target == nullptr) return false;
  jorb_default_vector[0] = target;
  return true;
}

// The caller frees the array but not the names, which belong to the vectors. Later repeats of the
// first vector are skipped, so A, B, A lists as A, B.
const char **jorb_target_list() {
  auto bytes = jorb_checked_mul<std::size_t>(_jorb_target_vector_entries, sizeof(char *));
  if (!bytes) return nullptr;
  auto **name_list = static_cast<const char **>(jorb_malloc(*bytes));
  if (name_list == nullptr) return nullptr;
  const char **name_ptr = name_list;
  for (const jorb_target *const *target = jorb_target_vector; *target != nullptr; target++)
    if (target == jorb_target_vector || *target != jorb_target_vector[0])
      *name_ptr++ = (*target)->name;
  *name_ptr = nullptr;
  return name_list;
}

// Stops at the first vector, in list order, for which search_func returns nonzero.
const jorb_target *jorb_search_for_target(int (*search_func)(const jorb_target *, void *),
                                          void *data) {
  for (const jorb_target *const *target = jorb_target_vector; *target != nullptr; target++)
    if ((*search_func)(*target, data)) return *target;
  return nullptr;
}
