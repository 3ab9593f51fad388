// Compiled by scripts/check-win32-headers.sh, never built here: every seam header after the
// system's <windows.h>, as a Windows backend file or a Windows caller would include them (and,
// with NUVO_SEAM_ONLY, without it: the seam then spells the SDK's types itself and
// must not pull in <windows.h>, which stays behind the Win32 backend's gate).
#ifndef NUVO_SEAM_ONLY
#include <windows.h>
#endif

#include "platform/app_module.h"
#include "platform/cabinet.h"
#include "platform/cabinet_backend.h"
#include "platform/code_page.h"
#include "platform/com.h"
#include "platform/confined_folder.h"
#include "platform/debug_output.h"
#include "platform/dynamic_library.h"
#include "platform/environment.h"
#include "platform/errno_codes.h"
#include "platform/export.h"
#include "platform/event.h"
#include "platform/file_copy.h"
#include "platform/file_entry.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "platform/file_times.h"
#include "platform/file_version_info.h"
#include "platform/firewall.h"
#include "platform/ini_backend.h"
#include "platform/ini_file.h"
#include "platform/ini_text.h"
#include "platform/known_folders.h"
#include "platform/last_error.h"
#include "platform/link_timestamp.h"
#include "platform/link_timestamp_note.h"
#include "platform/message_loop.h"
#include "platform/message_loop_frame.h"
#include "platform/named_mutex.h"
#include "platform/open_file_limit.h"
#include "platform/path.h"
#include "platform/pe_headers.h"
#include "platform/pe_version_resource.h"
#include "platform/perf_counter.h"
#include "platform/printable_text.h"
#include "platform/process.h"
#include "platform/process_heap.h"
#include "platform/process_mutex.h"
#include "platform/sdk_macro_reset.h"
#include "platform/self_protection.h"
#include "platform/thread_affinity.h"
#include "platform/thread_checker.h"
#include "platform/thread_identity.h"
#include "platform/thread_local_slot.h"
#include "platform/types.h"
#include "platform/utf_codec.h"
#include "platform/verified_image.h"
#include "platform/version_block.h"
#include "platform/version_note.h"
#include "platform/window.h"
#include "platform/window_impl.h"

// The seam's types are the system's where both exist.
static_assert(sizeof(DWORD) == sizeof(unsigned long));
static_assert(__is_same(DWORD, unsigned long));
#ifdef NUVO_SEAM_ONLY
#if defined(_WINDOWS_) || defined(_WINUSER_) || defined(_WINBASE_)
#error "a seam header pulled in <windows.h>"
#endif
#else
static_assert(__is_same(platform::HRESULT, ::HRESULT) && __is_same(platform::LONG, ::LONG));
static_assert(__is_same(platform::WORD, ::WORD) && __is_same(platform::USHORT, ::USHORT));
static_assert(__is_same(platform::WNDPROC, ::WNDPROC));
static_assert(__is_same(LPARAM, ::LONG_PTR) && __is_same(LRESULT, ::LONG_PTR));
static_assert(__is_same(WPARAM, ::UINT_PTR) && __is_same(HWND, ::HWND));
#endif
static_assert(platform::MSG{}.hwnd == nullptr);

// The seam's names stay its own: no SDK macro renames them to their A/W variants.
#if defined(GetMessage) || defined(PostMessage) || defined(CreateWindowEx) || \
    defined(CreateDirectory) || defined(LoadLibraryEx) || defined(GetPrivateProfileString)
#error "a seam function name is still an SDK macro"
#endif
