// Takes back the SDK's macros that share a name with the seam's declarations (the SDK maps
// GetMessage to GetMessageW and makes WM_QUIT a literal, which would rename or break them).
// No include guard: it is meant to run again after each inclusion of an SDK header, in
// platform/types.h (for a file that included <windows.h> first) and in the Win32 backend's
// <windows.h> gate. Nothing on other systems.
#ifdef _WIN32

// Functions the seam declares under their Win32 names (the SDK maps each to its A/W variant).
#undef CreateDirectory
#undef CreateWindowEx
#undef DefWindowProc
#undef DeleteFile
#undef DispatchMessage
#undef FindWindow
#undef GetEnvironmentVariable
#undef GetFileVersionInfo
#undef GetFileVersionInfoSize
#undef GetMessage
#undef GetModuleFileName
#undef GetModuleHandle
#undef GetPrivateProfileString
#undef LoadLibraryEx
#undef MoveFile
#undef OutputDebugString
#undef PeekMessage
#undef PostMessage
#undef RegisterClass
#undef RegisterWindowMessage
#undef RemoveDirectory
#undef SendMessage
#undef SetupIterateCabinet
#undef WritePrivateProfileString

// Constants the seam declares as typed constants, with the SDK's values.
#undef E_FAIL
#undef E_INVALIDARG
#undef ERROR_ACCESS_DENIED
#undef ERROR_ALREADY_EXISTS
#undef ERROR_BAD_EXE_FORMAT
#undef ERROR_FILE_NOT_FOUND
#undef ERROR_FILE_TOO_LARGE
#undef ERROR_INSUFFICIENT_BUFFER
#undef ERROR_INVALID_DATA
#undef ERROR_INVALID_HANDLE
#undef ERROR_INVALID_PARAMETER
#undef ERROR_INVALID_WINDOW_HANDLE
#undef ERROR_MOD_NOT_FOUND
#undef ERROR_NOT_ENOUGH_MEMORY
#undef ERROR_OPERATION_ABORTED
#undef ERROR_PATH_NOT_FOUND
#undef ERROR_PROC_NOT_FOUND
#undef ERROR_SUCCESS
#undef HWND_MESSAGE
#undef INFINITE
#undef LOAD_WITH_ALTERED_SEARCH_PATH
#undef MAX_PATH
#undef NO_ERROR
#undef PM_NOREMOVE
#undef PM_REMOVE
#undef REGDB_E_CLASSNOTREG
#undef S_OK
#undef TLS_OUT_OF_INDEXES
#undef VARIANT_FALSE
#undef VARIANT_TRUE
#undef VS_FFI_SIGNATURE
#undef WAIT_FAILED
#undef WAIT_OBJECT_0
#undef WAIT_TIMEOUT
#undef WM_APP
#undef WM_CLOSE
#undef WM_CREATE
#undef WM_DESTROY
#undef WM_NCCREATE
#undef WM_NCDESTROY
#undef WM_NULL
#undef WM_QUIT
#undef WM_TIMER
#undef WM_USER
#undef WS_CHILD
#undef WS_CLIPCHILDREN
#undef WS_CLIPSIBLINGS
#undef WS_OVERLAPPEDWINDOW
#undef WS_VISIBLE

#endif
