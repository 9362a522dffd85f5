// The archiver and archive index builder: one program body whose mode is
// fixed when each deliverable is built, and the archive scripts it runs.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "jorb/jorb.h"
#include "morvane/object-tools.h"

// True in the index builder's deliverable, false in the archiver's: its
// main sets it before anything reads it.
extern bool is_index_builder_setting;

enum archiver_operation_kind {
  archiver_none = 0,
  archiver_delete,
  archiver_replace,
  archiver_print_table,
  archiver_print_files,
  archiver_extract,
  archiver_move,
  archiver_quick_append,
};

enum archiver_position_type { position_default, position_before, position_after, position_end };

struct archiver_settings {
  archiver_operation_kind operation = archiver_none;
  bool operation_alters = false;
  archiver_position_type position = position_default;
  const char *position_name = nullptr;
  int write_index = 0;  // -1 never, 0 default, 1 asked for
  bool newer_only = false;
  bool verbose = false;
  bool preserve_dates = false;
  bool truncate_names = false;
  bool full_path_names = false;
  bool counted_names = false;
  int count = 0;
  bool script_mode = false;
  bool silent_create = false;
  // Set when a member could not be extracted; the run ends with it.
  int exit_status = 0;
};

extern archiver_settings archiver;

// The five hooks an emulation gives the archiver.
struct archiver_emulation {
  void (*usage)(std::FILE *stream);
  bool (*append)(jorb **position, const char *file_name, bool verbose);
  bool (*replace)(jorb **position, const char *file_name, bool verbose);
  bool (*create)(jorb **handle, const char *archive_name, const char *first_file);
  bool (*parse_argument)(const char *text);
};

extern const archiver_emulation *archiver_current_emulation;

int archiver_main(int argc, char **argv);

// The archive with all its members opened and chained through their `next`
// links from the archive's `archive_head` (without CHAIN, no member opened
// yet); NULL only in script mode.
jorb *archiver_open_archive(const char *name, const char *first_file, bool chain = true);
void archiver_close_archive(jorb *archive);
// Opens every member of ARCHIVE and chains them from *HEAD in archive order;
// false with the library's error set when the walk fails or a member's data
// runs past the end of the file.
bool archiver_chain_members(jorb *archive, jorb **head);

// The name as an archive stores it: the last component unless full path
// names are asked for, cut to the format's length with truncated names.
// A new string the caller frees.
char *archiver_member_name(const char *name, jorb *archive);

void archiver_extract_member(jorb *member);

// Opens a file to become a member, or NULL with the library's error set.
// A directory is refused here: it would open, and fail only when the
// archive is written, in a message naming the archive.
jorb *archiver_open_member_file(const char *name);

// Names the file removed when the program ends before finishing it (NULL: none).
void archiver_set_output_file(const char *name);

// A handle writing a new archive of TARGET_VECTOR (NULL: the default) into
// a temporary file made exclusively beside the file that replacing NAME must
// update: NAME, or the file a link at NAME leads to.  The file has that
// file's permissions when it exists.  *TEMPORARY and *TARGET get the two
// names; NULL with errno or the library's error set on failure (*TARGET
// empty: the link leads nowhere; *TEMPORARY empty: no temporary file).
// With READER, *READER gets a second descriptor of the file, for reading
// it back.
jorb *archiver_open_output(const char *name, const char *target_vector, std::string *temporary,
                           std::string *target, int *reader = nullptr);

// A member as a written archive must hold it.
struct archiver_written_member {
  std::string name;
  long size;
};

// What writing the chain from HEAD puts in an archive of TARGET, in order:
// the names as stored (cut short when TRUNCATED) and the sizes.  Taken
// before the archive is written.
std::vector<archiver_written_member> archiver_expected_contents(jorb *head, bool truncated,
                                                                const jorb_target *target);

// Whether the archive written through FD (a descriptor of its own, which
// this closes) reads back as EXPECTED through TARGET_VECTOR; NAME names
// the file in messages.
bool archiver_reads_back(std::vector<archiver_written_member> expected, int fd, const char *name,
                         const char *target_vector);

// Puts a finished temporary archive in place of TARGET; false when the
// rename failed.
bool archiver_install(const char *temporary, const char *target);

// Script mode: librarian commands from standard input.
void archiver_run_script();
