// The Relay library of this build, vetted by the host's own module check with the build tree
// standing in for the client folder.
#pragma once

#include "relay_service/relay_loader.h"

RelayBinder BuiltRelayBinder();
