// "show copying", "info copying", "show warranty" and "info warranty": the
// text of the licence under which the debugger is distributed.
#pragma once

void show_licence_text(char *arguments, int from_tty);
void show_warranty_text(char *arguments, int from_tty);
void init_copying_module();
