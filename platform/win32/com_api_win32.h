// The COM part of the SDK, which the lean <windows.h> leaves out. Its headers bring back some
// macros that windows_api.h took away; they are taken away again here.
#pragma once

#include "platform/win32/windows_api.h"

#include <objbase.h>
#include <oleauto.h>

#undef VARIANT_FALSE
#undef VARIANT_TRUE
