/*
 * Defines one function with an empty body; calling it changes nothing.
 */
#include "xlmodule/firewall_exception.h"

void AddThunderFirewallException() {}
