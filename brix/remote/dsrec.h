// Downloading a program to a board monitor as Motorola S-records.
#pragma once

#include "jorb/jorb.h"

struct serial_line;

// Address sizes a record may use; the same bits shifted left by 3 apply to
// the terminator record.
enum : int {
  SREC_ADDR16 = 0x1,
  SREC_ADDR24 = 0x2,
  SREC_ADDR32 = 0x4,
  SREC_ANY_SIZE = 0x3F,
};

// Builds one record in RECORD: data from SECTION of FILE at OFFSET, the
// header when FILE is null, the terminator when SECTION is null.  On entry
// *LENGTH is the most characters a record may have, on return the length
// of the record built; the result is the number of data bytes in it.
int make_srec(char *record, jorb_vma address, jorb *file, asection *section, int offset,
              int *length, int flags);

// Sends every loadable section of FILE_NAME over LINE, then the terminator
// with the entry address.  WAITACK, when given, is asked after each record
// and the record is sent again until it returns non-zero.
void srec_download(serial_line *line, const char *file_name, jorb_vma load_offset,
                   int max_record, int flags, int hashmark, int (*waitack)());
