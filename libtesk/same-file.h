// An output that is one of the program's inputs.  Renaming a new file over
// it would destroy the input, so every program that writes one refuses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The first of the COUNT names at INPUTS (null entries skipped) that is the
// same file as OUTPUT, under another name or through a hard or symbolic
// link.  Null when none is, or when OUTPUT is no regular file: nothing
// there yet, or a device, which is written where it is and replaces
// nothing (/dev/null as both is a common probe).
const char *output_clashing_input(const char *output, const char *const *inputs, std::size_t count);

// The words every program refuses such an output with.
std::string output_is_input_message(const char *output, const char *input);

// The run's record of what it reads and what it will write.  A program
// tells it each file it reads as it opens it, and each file it will put in
// place as soon as it knows the name; whichever of a pair comes second
// finds the clash.  So an output named like a file read only later (an
// included source, a script's INCLUDE) is refused as that file is opened,
// before anything is written over it, and one named like a file read
// earlier is refused before it is made.

// Reports a clash the program's way (OUTPUT and INPUT as each was named)
// and ends the run; it may throw, but never returns normally.
using same_file_refusal = void (*)(const char *output, const char *input);

// Until a program sets its own, the clash is printed after the program's
// name and the program ends with status 1.
void same_file_set_refusal(same_file_refusal refuse);

// NAME is being read.  A device or a pipe is never the file an output
// replaces.
void same_file_note_input(const char *name);

// The file of identity DEVICE and SERIAL, found as NAME was opened, is
// being read; REGULAR when it is an ordinary file.  Saves asking the system
// again what a program that opened the file has found already.
void same_file_note_identity(std::uint64_t device, std::uint64_t serial, bool regular, const char *name);

// The file open on descriptor FD is being read; NAME is the program's word
// for it in messages ("{standard input}").  A redirection of standard
// input names no file, yet the file behind it is read all the same.
void same_file_note_descriptor(int fd, const char *name);

// NAME will be written.
void same_file_note_output(const char *name);

// NAME is no longer to be written (put in place, or given up): a file read
// from now on may be it.
void same_file_forget_output(const char *name);

// Hands the inputs noted so far to the programs this one starts, through
// their environment, where each finds them as inputs of its own run: a
// pass must not replace a file its parent reads and it never opens (a
// driver's spec file named as the linker's map).  With none noted, nothing
// is handed on.
void same_file_hand_on_inputs();

// The name under which an input read so far is the same file as NAME, or
// null.  A failed run must not remove such a file as a stale output.
const char *same_file_input_at(const char *name);

// Forgets every input and output, those handed on by the parent too (a
// program run again in one process).
void same_file_reset();
