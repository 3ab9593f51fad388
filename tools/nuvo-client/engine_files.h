// Which engine libraries a client folder lacks: the client can see its own folder, so it can say
// why no engine took a link instead of only that none did.
#pragma once

#include <string>
#include <vector>

// Relative paths ("plugin/xunlei/xldl.dll (Thunder)", "5.1.0.1000/Nuvo/Relay.dll
// (peer-to-peer)") of the engine libraries missing from the folder; empty when both are there.
std::vector<std::string> MissingEngineFiles(const std::u16string& clientDir);
