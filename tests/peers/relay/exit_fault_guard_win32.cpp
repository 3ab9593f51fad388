// A fault nobody handles, in an exit handler too, ends the process with code 3. Under Wine a
// crash after main returned keeps exit code 0, so a handler a freed DLL left behind in the C
// runtime's exit list would crash every exit of the process unseen.
#include <windows.h>

namespace {

LONG WINAPI EndWithFaultCode(EXCEPTION_POINTERS*) {
  TerminateProcess(GetCurrentProcess(), 3);
  return EXCEPTION_EXECUTE_HANDLER;
}

const bool GUARD_INSTALLED = (SetUnhandledExceptionFilter(&EndWithFaultCode), true);

}  // namespace
