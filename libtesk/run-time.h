// Processor time used by the process, for the statistics printed after
// commands.
#pragma once

#include <cstdint>

namespace libtesk {

// Microseconds of processor time used so far; never decreases.
std::int64_t run_time_microseconds();

}  // namespace libtesk
