// The object-file library configuration of this debugger.
#pragma once

// Installs the vectors and architectures of the m68k build; start-up calls
// it before any module asks the library for an architecture.
void brix_install_targets();
