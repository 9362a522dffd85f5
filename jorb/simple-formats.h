// The simple object formats: Motorola S-records (plain and with a block of
// symbol lines), Tektronix extended hex, Intel hex and raw binary, with the
// library-wide settings the object copier changes before it writes.
#pragma once

#include "jorb/jorb.h"

extern const jorb_target jorb_srec_vec;
extern const jorb_target jorb_symbolsrec_vec;
extern const jorb_target jorb_tekhex_vec;
extern const jorb_target jorb_ihex_vec;
extern const jorb_target jorb_binary_vec;

// The five in the order every deliverable's vector list ends with them:
// srec, symbolsrec, tekhex, binary, ihex; NULL-terminated.
extern const jorb_target *const jorb_simple_format_vectors[];

// Data bytes per S-record written (16 unless changed), and whether every
// data record is written as S3 whatever the addresses.
extern unsigned int Chunk;
extern jorb_boolean S3Forced;

// The architecture a raw binary file read gets when its handle has none.
extern jorb_architecture jorb_external_binary_architecture;
