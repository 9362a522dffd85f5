// The object copier, and with TESK_STRIP_MODE set the stripper: the same
// body, its mode fixed when the deliverable is built.
#include "morvane/copier.h"
#include "morvane/object-tools.h"

#ifndef TESK_LOCALE_DIR
#define TESK_LOCALE_DIR "/usr/local/share/locale"
#endif

#ifndef TESK_STRIP_MODE
#define TESK_STRIP_MODE 0
#endif

const int strip_mode_setting = TESK_STRIP_MODE;

int main(int argc, char **argv) {
  object_tool_start(argv[0], TESK_LOCALE_DIR);
  return copier_main(argc, argv);
}
