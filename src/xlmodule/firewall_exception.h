// Registers the Thunder companion process with the firewall and records that it was done.
#pragma once

void AddThunderFirewallException();
