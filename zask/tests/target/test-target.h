// The test back end's record.
#pragma once

#include "zask/config/target.h"

namespace zask {
extern const zask_target test_target;
}
