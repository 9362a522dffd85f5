// The tool set's one version and copyright line, printed by every program's
// banner; change them here only.
#pragma once

#define TESK_VERSION "1.0"
#define TESK_COPYRIGHT "Copyright (C) the tesk developers."

// Where help texts send a user with a fault to report: the tool set has no
// mail address or public tracker of its own, so they point to the README.
#define TESK_BUG_INSTRUCTIONS "the section \"Reporting bugs\" of tesk's README.md"
#define TESK_BUG_REPORTS "the tesk maintainers (see " TESK_BUG_INSTRUCTIONS ")"
