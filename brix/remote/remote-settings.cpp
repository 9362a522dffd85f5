// The user's control of the remote protocol, and the registration of the
// remote targets' modules.
#include "brix/remote/remote.h"

void remote_register() { remote_packets_register(); }
