// A COM-level double of the Windows Firewall objects "HNetCfg.FwMgr" and
// "HNetCfg.FwAuthorizedApplication": real COM objects (INetFwMgr, INetFwPolicy, INetFwProfile,
// INetFwAuthorizedApplications, INetFwAuthorizedApplication) over one list of entries that the
// test arranges and reads. Put in place through the platform's COM object factory, it takes the
// system objects' part, which Wine provides only as stubs. Windows only; one test thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/win32/com_object_factory_win32.h"

#include <netfw.h>

namespace firewall_double {

struct Entry {
  std::u16string name;
  std::u16string path;
  LONG scope = 0;      // NET_FW_SCOPE_ALL
  LONG ipVersion = 2;  // NET_FW_IP_VERSION_ANY
  VARIANT_BOOL enabled = -1;
  bool scopeUnreadable = false;  // get_Scope fails
};

// What the double holds and what the step did to it.
struct State {
  std::map<std::u16string, Entry> entries;  // by path
  std::vector<std::u16string> progIdsAsked;
  // Property writes on new entries, in order ("Name", "Scope", ...).
  std::vector<std::string> puts;
  int addCalls = 0;
  // Failures to play.
  bool managerNotRegistered = false;
  bool serviceStopped = false;  // the current profile cannot be had
  HRESULT addResult = 0;
};

State& GetState();
// COM objects of the double that are still referenced.
int LiveObjects();

// The factory for platform::win32::SetComObjectFactory.
HRESULT CreateObject(const std::u16string& progId, REFIID iid, void** object);

}  // namespace firewall_double
