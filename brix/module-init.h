// The list of every module's registration function, run once at start-up.
#pragma once

void modules_initialise_all();
