// a.out files: what the readers of other programs take from an a.out
// handle's private data.  The symbol table is a run of fixed-size nlist
// entries; the string table behind it starts with its own 4-byte size.
#pragma once

#include "jorb/jorb.h"

struct jorb_aout_data {
  file_ptr sym_filepos;
  file_ptr str_filepos;
  jorb_size_type symbol_entry_size;
  unsigned magic;  // OMAGIC 0407, NMAGIC 0410
};

inline jorb_aout_data *jorb_aout_tdata(const jorb *ajorb) {
  return ajorb->xvec->flavour == jorb_target_aout_flavour ? static_cast<jorb_aout_data *>(ajorb->tdata) : nullptr;
}

// Big-endian m68k a.out (the 68010 and 68020 machine ids), objects and
// executables, read only.
extern const jorb_target jorb_aout_m68k_vec;
