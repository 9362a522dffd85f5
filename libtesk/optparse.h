// Command-line option parsing: short options from an option string, long
// options from a table, with the argument vector permuted so that options
// come before the other arguments.  One scan at a time: the position lives in
// the process-wide variables below.
#pragma once

// The argument of the option just returned, or NULL.
extern char *optparse_arg;
// Index of the next element to scan; 0 makes the next call start over.
extern int optparse_ind;
// Nonzero to print messages on the standard error stream.
extern int optparse_err;
// The option character (or long option value) of the last error.
extern int optparse_opt;
// Where in the current element the next short option is, or NULL.
extern char *optparse_next_char;
// One of the orderings below, set when the parser initialises.
extern int optparse_ordering;
// The value of POSIXLY_CORRECT when the parser initialised, or NULL.
extern const char *optparse_posixly_correct;
// The block of non-option elements skipped and not yet moved.
extern int optparse_first_nonopt;
extern int optparse_last_nonopt;
extern int optparse_initialized;

enum {
  OPTPARSE_REQUIRE_ORDER = 0,    // stop at the first non-option
  OPTPARSE_PERMUTE = 1,          // options first, non-options moved to the end
  OPTPARSE_RETURN_IN_ORDER = 2,  // each non-option returned as the argument of code 1
};

// Values of long_option::arg_mode.
enum {
  OPTPARSE_NO_ARGUMENT = 0,
  OPTPARSE_REQUIRED_ARGUMENT = 1,
  OPTPARSE_OPTIONAL_ARGUMENT = 2,
};

// A row of a long-option table; the table ends with a row whose name is NULL.
struct long_option {
  const char *name;  // without dashes
  int arg_mode;
  int *flag_out;  // if set, a match stores value here and the parser returns 0
  int value;
};

// The next option: its character, or for a long option its value (0 when the
// row has flag_out); 1 for a non-option in return-in-order mode; '?' for an
// error; ':' or '?' for a missing argument; -1 when the options are done,
// with optparse_ind at the first non-option.
int optparse(int argc, char **argv, const char *optstring);
// Long options need two dashes.
int optparse_long(int argc, char **argv, const char *optstring, const long_option *longopts,
                  int *longind);
// A single dash may also introduce a long option.
int optparse_long_only(int argc, char **argv, const char *optstring,
                       const long_option *longopts, int *longind);
int optparse_internal(int argc, char **argv, const char *optstring, const long_option *longopts,
                      int *longind, int long_only);

// Sets up a scan; returns OPTSTRING past a leading '-' or '+'.
const char *optparse_initialize(int argc, char **argv, const char *optstring);
// Moves the skipped non-options behind the options processed since.
void optparse_exchange(char **argv);
// The position of CHR in STR, or NULL; the terminator never matches.
const char *optparse_index(const char *str, int chr);
