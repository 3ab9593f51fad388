// Whether the Thunder module folder beside the client can be trusted: signer identities and
// digests of its files.
#pragma once

#include <string>

bool CheckThunderModule(const std::u16string& versionFolder);
