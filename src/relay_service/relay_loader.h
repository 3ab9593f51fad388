// Finding, vetting and loading the Relay library.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "relay_service/relay_binding.h"

// The host executable's module check (its export number 1): nonzero approves the file.
using HostModuleCheckProc = std::int32_t (*)(const char16_t* path);

// Yields a bound library, or null when there is none to be had.
using RelayBinder = std::function<std::unique_ptr<RelayBinding>()>;

// The library in nuvoFolder, or when there is none, the one beside that folder (not tested for
// existence: the host check and the load decide). Loaded only when hostCheck approves the path.
// Null when the folder is missing, there is no host check, the check refuses or the load fails.
std::unique_ptr<RelayBinding> FindAndBindRelay(const std::u16string& nuvoFolder,
                                               HostModuleCheckProc hostCheck);

// The process's own: the client's "Nuvo" folder and the host executable's check.
RelayBinder DefaultRelayBinder();
