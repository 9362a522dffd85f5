// An output that is one of the program's inputs.  Renaming a new file over
// it would destroy the input, so every program that writes one refuses.
#pragma once

#include <cstddef>
#include <string>

// The first of the COUNT names at INPUTS (null entries skipped) that is the
// same file as OUTPUT, under another name or through a hard or symbolic
// link.  Null when none is, or when OUTPUT is no regular file: nothing
// there yet, or a device, which is written where it is and replaces
// nothing (/dev/null as both is a common probe).
const char *output_clashing_input(const char *output, const char *const *inputs, std::size_t count);

// The words every program refuses such an output with.
std::string output_is_input_message(const char *output, const char *input);
