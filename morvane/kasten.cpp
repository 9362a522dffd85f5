// The archiver, and with TESK_INDEX_BUILDER set the archive index builder:
// the same body, its mode fixed when the deliverable is built.
#include "morvane/archiver.h"
#include "morvane/object-tools.h"
#include "morvane/tools.h"

#ifndef TESK_LOCALE_DIR
#define TESK_LOCALE_DIR "/usr/local/share/locale"
#endif

#ifndef TESK_INDEX_BUILDER
#define TESK_INDEX_BUILDER 0
#endif

int main(int argc, char **argv) {
  is_index_builder_setting = TESK_INDEX_BUILDER != 0;
  object_tool_start(argv[0], TESK_LOCALE_DIR);
  return archiver_main(argc, argv);
}
