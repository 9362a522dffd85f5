// The cross-reference table behind --cref and the NOCROSSREFS check.
#pragma once

#include <cstdio>

#include "jorb/jorb.h"

void cref_add_reference(const char *name, jorb *ajorb, asection *section, jorb_vma value);
void cref_print_table(std::FILE *stream);
void cref_check_nocrossrefs();
// Whether any reference was recorded.
bool cref_initialized();
