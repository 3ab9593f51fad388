// Ctrl-C for the client. The handler thread must exist before any other thread (the IPC
// library starts one), or the signal could land on a thread that does not block it and end the
// process at once; so main installs the relay first and commands set the action later.
#pragma once

#include <functional>

void InstallInterruptRelay();
// What Ctrl-C does from now on; without an action it ends the client with 130.
void SetInterruptAction(std::function<void()> action);
