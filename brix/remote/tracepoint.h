// Tracepoints: code addresses at which the board's agent records data
// without stopping the program; their action lists, the collection lists
// and text items an action list becomes, and the trace experiment that
// downloads them and walks the recorded frames.
#pragma once

#include <string>
#include <vector>

#include "jorb/jorb.h"

struct action_entry {
  action_entry *next;
  char *action;
};

struct tracepoint {
  tracepoint *next;
  int enabled;
  int number;
  jorb_vma address;
  int line;
  char *file_name;
  int stepping_count;
  int pass_limit;
  action_entry *actions;
  char *condition;
  char *location_text;
  int language;
  int number_radix;
  int hit_total;
  int thread;
  asection *section;
};

extern tracepoint *tracepoint_chain;

// What action_line_check makes of one line.
enum : int { ACTION_BAD = -1, ACTION_ORDINARY = 0, ACTION_END = 1, ACTION_STEPPING = 2 };
int action_line_check(const char *line, tracepoint *t);

// The text items of T's action list for the tracepoint hit and for the
// stepping frames, in the order they are sent.
void actions_encode(tracepoint *t, std::vector<std::string> *main_items,
                    std::vector<std::string> *stepping_items);

int current_target_is_remote();
int traceframe_number_get();

// Deletes every tracepoint and restarts the numbering (tests).
void tracepoints_reset();
void trace_register_commands();
