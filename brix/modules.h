// The interfaces of the debugger's modules in one include, for the front
// end and the modules that reach across several of them.
#pragma once
#include <cstdint>
#include "brix/arch/arch.h"
#include "brix/infrun/infrun.h"
#include "brix/remote/remote.h"
#include "brix/macro.h"  // readers and the expression lexer reach the macros here
#include "brix/symtab/symtab.h"
#include "brix/values/values.h"
#include "brix/lang/lang.h"

struct command_element;
struct ui_out_builder;
struct ui_file_object;
