// The utility library: one header for its users.
#pragma once
