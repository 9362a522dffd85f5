// Debugging data for callers outside the library: separate debugging files
// named by a ".gnu_debuglink" section, and section contents with their
// relocations applied for readers of debugging data in relocatable objects.
#pragma once

#include "jorb/jorb.h"

// The CRC-32 of IEEE 802.3, updated over `length` more bytes; a first call
// passes 0.
unsigned long jorb_debuglink_crc32(unsigned long crc, const unsigned char *buffer,
                                   jorb_size_type length);

// The path of the separate debugging file of the handle, in a block of
// jorb_malloc the caller frees, or NULL.  `directory` is the global
// debugging directory; NULL means ".".
char *jorb_follow_debuglink_file(jorb *ajorb, const char *directory);

// The contents of `section` with its relocations applied as if every
// section were placed at offset 0 of itself.  The contents go into
// `outbuf`, or into a new block of jorb_malloc (the caller frees it) when
// `outbuf` is NULL.  `symbol_table` NULL means the handle's own, read into
// its memory.  NULL on failure.
jorb_byte *jorb_simple_get_relocated_section_contents(jorb *ajorb, asection *section,
                                                      jorb_byte *outbuf, asymbol **symbol_table);
