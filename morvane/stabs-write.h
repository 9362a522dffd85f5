// The stabs writer of the debugging-information layer: a store turned into
// the 12-byte entries and the string table of ".stab" and ".stabstr".
#pragma once

#include "jorb/jorb.h"

struct debug_store;

// The entries (in OUTPUT's byte order) and the strings of STORE in two new
// buffers the caller frees; false after a message.
bool debug_write_stab_sections(jorb *output, debug_store *store, jorb_byte **syms, jorb_size_type *symsize,
                               jorb_byte **strings, jorb_size_type *stringsize);

// The same, with FILE_NAME as the name the entries and messages give the
// output (the file it will be known by, when it is written under another).
bool stabw_write_sections(jorb *output, debug_store *store, const char *file_name, jorb_byte **syms,
                          jorb_size_type *symsize, jorb_byte **strings, jorb_size_type *stringsize);
