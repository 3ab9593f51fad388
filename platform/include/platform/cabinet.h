// The cabinet iterator: walks the files of a Microsoft cabinet (CAB) and asks a callback, for
// each, whether and where to extract it, with the Setup API's notifications and answers.
//
// For every file: SPFILENOTIFY_FILEINCABINET (param1 FILE_IN_CABINET_INFO*, param2 the cabinet
// path as const char16_t*). The answer FILEOP_DOIT extracts the file to the FullTargetName the
// callback filled in and then sends SPFILENOTIFY_FILEEXTRACTED (param1 FILEPATHS*, Win32Error
// the outcome); any answer but NO_ERROR to that ends the walk with that error. FILEOP_SKIP goes
// on with the next file; FILEOP_ABORT ends the walk (last error ERROR_OPERATION_ABORTED unless
// the callback set another). A file is written under a temporary name beside its target and
// renamed into place only when all of it was decompressed and checked, so a failed file never
// leaves a partial file at its target. The target's folder must exist and is not entered when
// it is a symbolic link (ERROR_ACCESS_DENIED for that file).
//
// A cabinet that belongs to a set (its header names a previous or next cabinet) first sends
// SPFILENOTIFY_NEEDNEWCABINET (param1 CABINET_INFO* of the missing cabinet, param2 a buffer of
// MAX_PATH characters for its full path); NO_ERROR goes on with the cabinet at that path (or, with
// the buffer left empty, the named file beside this one), any other answer ends the walk with it.
//
// Blocks its thread for the whole walk; the callback runs on it. Any thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/export.h"
#include "platform/types.h"

namespace platform {

#ifdef _WIN32
using WORD = unsigned short;  // the SDK's types, spelt out (platform/types.h)
using USHORT = unsigned short;
#else
using WORD = std::uint16_t;
using USHORT = std::uint16_t;
#endif

constexpr UINT SPFILENOTIFY_FILEINCABINET = 0x00000011;
constexpr UINT SPFILENOTIFY_NEEDNEWCABINET = 0x00000012;
constexpr UINT SPFILENOTIFY_FILEEXTRACTED = 0x00000013;

constexpr UINT FILEOP_ABORT = 0;
constexpr UINT FILEOP_DOIT = 1;
constexpr UINT FILEOP_SKIP = 2;

constexpr UINT NO_ERROR = 0;
constexpr DWORD ERROR_OPERATION_ABORTED = 995;

constexpr std::size_t MAX_PATH = 260;

struct FILE_IN_CABINET_INFO {
  const char16_t* NameInCabinet = nullptr;  // as the cabinet stores it, '\' between folders
  DWORD FileSize = 0;
  DWORD Win32Error = 0;
  WORD DosDate = 0;
  WORD DosTime = 0;
  WORD DosAttribs = 0;
  char16_t FullTargetName[MAX_PATH] = {};
};

struct FILEPATHS {
  const char16_t* Target = nullptr;
  const char16_t* Source = nullptr;  // the name in the cabinet
  UINT Win32Error = 0;
  DWORD Flags = 0;
};

struct CABINET_INFO {
  const char16_t* CabinetPath = nullptr;  // folder of the cabinet that asks
  const char16_t* CabinetFile = nullptr;  // file name of the cabinet wanted
  const char16_t* DiskName = nullptr;
  USHORT SetId = 0;
  USHORT CabinetNumber = 0;
};

using PSP_FILE_CALLBACK = UINT(CALLBACK*)(void* context, UINT notification, UINT_PTR param1,
                                   UINT_PTR param2);

// TRUE when every file was handled (extracted or skipped). FALSE with the last error set when
// the cabinet cannot be opened or read (ERROR_INVALID_DATA for a damaged one) or the callback
// ended the walk. Files extracted before a failure stay.
NUVO_PLATFORM_API BOOL SetupIterateCabinet(const std::u16string& cabinetFile, DWORD reserved,
                         PSP_FILE_CALLBACK callback, void* context);

// The same walk with every file confined to folder: a FullTargetName that is not below folder, or
// whose folders below it are missing or include a symbolic link, fails that file with
// ERROR_ACCESS_DENIED or the walk's error instead of being written. The folders are walked from
// folder without following links and the file is created and renamed in the folder so reached, so
// a folder swapped for a link after the callback looked cannot carry the write elsewhere.
NUVO_PLATFORM_API
BOOL SetupIterateCabinetInto(const std::u16string& cabinetFile, const std::u16string& folder,
                             PSP_FILE_CALLBACK callback, void* context);

}  // namespace platform
