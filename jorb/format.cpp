// Format recognition: the build's vectors are tried in turn on an opened
// file; a match by the default vector wins at once, otherwise exactly one
// full (or, failing that, one partial) match is required.
#include "jorb/archive.h"
#include "jorb/libjorb.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool is_default(const jorb_target *t) { return t != nullptr && t == jorb_default_vector[0]; }

// Whether the file lacks the magic the generic archive reader wants, so
// that every vector reading archives with it refuses the file alike (as
// the wrong format): a link asks each of its objects whether it is an
// archive.  False when that cannot be told (the read failed).
bool lacks_archive_magic(jorb *ajorb) {
  char armag[SARMAG];
  if (jorb_seek(ajorb, 0, SEEK_SET) != 0) return false;
  if (jorb_bread(armag, SARMAG, ajorb) != SARMAG) return jorb_get_error() != jorb_error_system_call;
  return std::memcmp(armag, ARMAG, SARMAG) != 0 && std::memcmp(armag, ARMAGB, SARMAG) != 0;
}

}  // namespace

jorb_boolean jorb_check_format_matches(jorb *ajorb, jorb_format format, char ***matching) {
  if ((ajorb->direction != read_direction && ajorb->direction != both_direction) ||
      format < jorb_unknown || format > jorb_core) {
    jorb_set_error(jorb_error_invalid_operation);
    return false;
  }
  if (ajorb->format != jorb_unknown) return ajorb->format == format;

  const jorb_target *save_targ = ajorb->xvec;
  const jorb_target **matching_vector = nullptr;
  const std::size_t entries = _jorb_target_vector_entries;
  if (matching != nullptr) {
    *matching = nullptr;
    matching_vector =
        static_cast<const jorb_target **>(jorb_malloc(2 * entries * sizeof(*matching_vector)));
    if (matching_vector == nullptr) return false;
  }
  // The second half of the work array holds the partial matches.
  const jorb_target **partial = matching_vector ? matching_vector + entries : nullptr;

  ajorb->format = format;

  auto restore = [&] {
    ajorb->xvec = save_targ;
    ajorb->format = jorb_unknown;
    std::free(matching_vector);
  };

  const jorb_target *right_targ = nullptr;
  int match_count = 0;

  if (!ajorb->target_defaulted) {
    if (jorb_seek(ajorb, 0, SEEK_SET) != 0) {
      restore();
      return false;
    }
    jorb_set_error(jorb_error_wrong_format);
    right_targ = ajorb->xvec->_jorb_check_format[format](ajorb);
    if (right_targ != nullptr) {
      ajorb->xvec = right_targ;
      std::free(matching_vector);
      return true;
    }
    if (format == jorb_archive && save_targ == binary_vec && binary_vec != nullptr) {
      restore();
      jorb_set_error(jorb_error_file_not_recognized);
      return false;
    }
    // The named vector took the file for its own and found it damaged (a
    // bad checksum, say): trying every vector would meet the same fault
    // again, end the same way and report it a second time.
    const jorb_error_type err = jorb_get_error();
    if (err != jorb_error_wrong_format && err != jorb_error_wrong_object_format &&
        err != jorb_error_file_ambiguously_recognized) {
      restore();
      return false;
    }
  }

  const jorb_target *ar_right_targ = nullptr;
  int ar_match_count = 0;
  const bool generic_refuses = format == jorb_archive && lacks_archive_magic(ajorb);
  for (const jorb_target *const *target = jorb_target_vector; *target != nullptr; target++) {
    if (*target == binary_vec) continue;
    if (generic_refuses && (*target)->_jorb_check_format[format] == jorb_generic_archive_p) continue;
    ajorb->xvec = *target;
    if (jorb_seek(ajorb, 0, SEEK_SET) != 0) {
      restore();
      return false;
    }
    jorb_set_error(jorb_error_wrong_format);
    const jorb_target *temp = (*target)->_jorb_check_format[format](ajorb);
    if (temp != nullptr) {
      if (is_default(temp)) {
        right_targ = temp;
        match_count = 1;
        break;
      }
      if (matching_vector) matching_vector[match_count] = temp;
      match_count++;
      right_targ = temp;
      continue;
    }
    jorb_error_type err = jorb_get_error();
    if (err == jorb_error_wrong_object_format || err == jorb_error_file_ambiguously_recognized) {
      // An archive of members in another format, or an ambiguous member.
      if (!is_default(ar_right_targ)) ar_right_targ = *target;
      if (partial) partial[ar_match_count] = *target;
      ar_match_count++;
    } else if (err != jorb_error_wrong_format) {
      restore();
      return false;
    }
  }

  if (match_count == 0) {
    if (is_default(ar_right_targ)) {
      right_targ = ar_right_targ;
      match_count = 1;
    } else {
      match_count = ar_match_count;
      right_targ = ar_right_targ;
      if (matching_vector)
        for (int i = 0; i < ar_match_count; i++) matching_vector[i] = partial[i];
    }
  }

  if (match_count > 1 && matching != nullptr && jorb_associated_vector[0] != nullptr) {
    for (const jorb_target *const *assoc = jorb_associated_vector; *assoc != nullptr; assoc++) {
      bool found = false;
      for (int i = 0; i < match_count; i++)
        if (matching_vector[i] == *assoc) found = true;
      if (found) {
        right_targ = *assoc;
        match_count = 1;
        break;
      }
    }
  }

  if (match_count == 1) {
    // Later vectors' tests have replaced the chosen one's private data (an
    // archive's map): test it again so the handle carries its own.
    if (ajorb->xvec != right_targ) {
      ajorb->xvec = right_targ;
      if (jorb_seek(ajorb, 0, SEEK_SET) != 0 || right_targ->_jorb_check_format[format](ajorb) == nullptr) {
        restore();
        return false;
      }
      ajorb->xvec = right_targ;
    }
    std::free(matching_vector);
    return true;
  }

  ajorb->xvec = save_targ;
  ajorb->format = jorb_unknown;
  if (match_count == 0) {
    jorb_set_error(jorb_error_file_not_recognized);
    std::free(matching_vector);
    return false;
  }

  jorb_set_error(jorb_error_file_ambiguously_recognized);
  if (matching != nullptr) {
    auto **names = static_cast<const char **>(
        jorb_malloc((static_cast<std::size_t>(match_count) + 1) * sizeof(char *)));
    if (names != nullptr) {
      for (int i = 0; i < match_count; i++) names[i] = matching_vector[i]->name;
      names[match_count] = nullptr;
      *matching = const_cast<char **>(names);
    }
    jorb_set_error(jorb_error_file_ambiguously_recognized);
  }
  std::free(matching_vector);
  return false;
}

jorb_boolean jorb_check_format(jorb *ajorb, jorb_format format) {
  return jorb_check_format_matches(ajorb, format, nullptr);
}

jorb_boolean jorb_set_format(jorb *ajorb, jorb_format format) {
  if (ajorb->direction == read_direction || ajorb->direction == both_direction ||
      format < jorb_unknown || format >= jorb_type_end) {
    jorb_set_error(jorb_error_invalid_operation);
    return false;
  }
  if (ajorb->format != jorb_unknown) return ajorb->format == format;
  ajorb->format = format;
  if (!ajorb->xvec->_jorb_set_format[format](ajorb)) {
    ajorb->format = jorb_unknown;
    return false;
  }
  return true;
}

const char *jorb_format_string(jorb_format format) {
  switch (format) {
    case jorb_unknown:
      return "unknown";
    case jorb_object:
      return "object";
    case jorb_archive:
      return "archive";
    case jorb_core:
      return "core";
    default:
      return "invalid";
  }
}
