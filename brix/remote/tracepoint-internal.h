// What the tracepoint files share among themselves: the action-list syntax
// that the encoding and the experiment read again, and the expression checks.
#pragma once

#include <functional>
#include <string>

#include "brix/remote/tracepoint.h"

struct command_element;
struct agent_expr_buf;

// --- Action-list syntax (tracepoint-commands.cpp) ---------------------------------

const char *skip_white(const char *p);
std::string address_text(jorb_vma address);
command_element *action_command(const char *line, bool warn);
bool is_collect(command_element *c);
bool is_while_stepping(command_element *c);
bool is_end(command_element *c);
bool special_item(const char *p, const char *name);
void skip_item(const char **cursor);
void walk_actions(tracepoint *t, const std::function<void(const char *items, bool stepping)> &fn);

// --- Collected expressions (tracepoint-encoding.cpp) ------------------------------

void free_expression_cleanup(void *e);
void free_agent_cleanup(void *x);
void check_agent_expression(agent_expr_buf *ax);

// --- The experiment (tracepoint-experiment.cpp) -----------------------------------

// The selected trace frame and its tracepoint (-1 for none), and whether
// the board is collecting; tracepoints_reset clears them too.
extern int traceframe_number;
extern int tracepoint_number;
extern int trace_running;
// The start, stop, status, tfind and tdump commands.
void trace_register_experiment_commands();
