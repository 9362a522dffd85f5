// Large objects named on the command line, read as objects (their headers
// and sections made) on the link's threads a few files ahead of the loop
// that adds their symbols one by one.
#pragma once

#include "kelm/statements.h"

// At input statement S, the loop's next: opens it and the input statements
// that follow it, and reads the large objects among them on the link's
// threads.  Does nothing while earlier ones wait to be taken.
void lang_read_objects_ahead(lang_statement *s);
// Before FILE is loaded: if it was read ahead, its sections are numbered
// now and what its reading said is said now, as if it were read here.
void lang_take_object_ahead(lang_input_file *file);
// Forgets the files read ahead (a new link).
void lang_forget_objects_ahead();
