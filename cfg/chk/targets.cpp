// The checker's build of the object-file library: its vectors, default
// vector, triplet patterns and architectures.
#include "cfg/chk/filecontainer.h"

#include "jorb/coff/coff.h"
#include "jorb/i386/i386.h"
#include "jorb/simple-formats.h"

namespace {

const jorb_target *const checker_vectors[] = {
    &jorb_elf32_i386_vec, &i386coff_vec, &jorb_elf32_little_generic_vec, &jorb_elf32_big_generic_vec,
    &jorb_srec_vec,       &jorb_symbolsrec_vec, &jorb_tekhex_vec, &jorb_binary_vec, &jorb_ihex_vec,
    nullptr,
};

const jorb_arch_info *const checker_architectures[] = {jorb_i386_arch, nullptr};

const jorb_target_config checker_config = {checker_vectors, &jorb_elf32_i386_vec, nullptr,
                                           jorb_i386_checker_triplets, checker_architectures};

}  // namespace

namespace rinzo {

void install_checker_targets() { jorb_set_target_config(&checker_config); }

}  // namespace rinzo
