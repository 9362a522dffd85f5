// The V850 family's vectors as the V850 deliverables list them.
#include "jorb/simple-formats.h"
#include "jorb/v850/v850.h"

const jorb_target *const jorb_v850_family_vectors[] = {
    &jorb_elf32_v850_vec, &jorb_elf32_little_generic_vec, &jorb_elf32_big_generic_vec,
    &jorb_srec_vec,       &jorb_symbolsrec_vec,           &jorb_tekhex_vec,
    &jorb_binary_vec,     &jorb_ihex_vec,                 nullptr,
};

const jorb_target *const jorb_v850_default_vector = &jorb_elf32_v850_vec;
