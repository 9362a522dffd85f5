// The utility library: one header for its users.  Most names live in
// namespace libtesk, since several would otherwise clash with the C library;
// the prefixed families (htab_, objalloc_, optparse_, temp files) are global.
#pragma once

#include "libtesk/argv.h"
#include "libtesk/basename.h"
#include "libtesk/concat.h"
#include "libtesk/demangle.h"
#include "libtesk/dyn-string.h"
#include "libtesk/floatformat.h"
#include "libtesk/fnmatch.h"
#include "libtesk/hashtab.h"
#include "libtesk/hex.h"
#include "libtesk/objalloc.h"
#include "libtesk/obstack.h"
#include "libtesk/optparse.h"
#include "libtesk/print-string.h"
#include "libtesk/regex.h"
#include "libtesk/run-time.h"
#include "libtesk/splay-tree.h"
#include "libtesk/tempfile.h"
#include "libtesk/version.h"
#include "libtesk/xmalloc.h"
