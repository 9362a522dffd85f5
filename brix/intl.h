// Message translation for the debugger's own sources (not for users of its
// headers, which keep the short macro names out of their way).
#pragma once

#include <libintl.h>

#define _(text) ::gettext(text)
#define N_(text) text
