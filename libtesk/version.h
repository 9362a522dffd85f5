// The tool set's one version and copyright line, printed by every program's
// banner; change them here only.
#pragma once

#define TESK_VERSION "1.0"
#define TESK_COPYRIGHT "Copyright (C) the tesk developers."
