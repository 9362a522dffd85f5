// What the remote-target modules share among themselves.
#pragma once

#include "brix/remote/remote.h"

// putpkt and remote_receive_packet for callers that cannot go on without
// the exchange: a frame the stub never acknowledged, or three bad replies
// in a row, are errors instead of silently lost packets or a reply buffer
// holding "timeout".
void remote_send(const char *buffer, int length);
void remote_send_text(const char *text);
void remote_receive(char *buffer, long size);
