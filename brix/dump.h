// The "dump", "append" and "restore" commands.
#pragma once

void init_dump_module();
