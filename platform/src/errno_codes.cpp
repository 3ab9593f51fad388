/*
 * Translates errno values to system error codes and back through one table, searched from the top
 * in both directions. Positive errno values below 0x10000 that have no row are carried inside a
 * code with a marker bit, so they survive the round trip.
 */
#include "platform/errno_codes.h"

#include <cerrno>

namespace platform::errno_codes {
namespace {

struct ErrnoMapping {
  int errnoValue;
  DWORD code;
};

// The first row for a code is the errno whose text FormatSystemMessage gives for it. Values a C
// library lacks are left out.
constexpr ErrnoMapping ERRNO_TABLE[] = {
    {0, ERROR_SUCCESS},
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EMFILE, 4},    // ERROR_TOO_MANY_OPEN_FILES
    {ENFILE, 4},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},
    {EBADF, ERROR_INVALID_HANDLE},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EXDEV, 17},    // ERROR_NOT_SAME_DEVICE
    {EROFS, 19},    // ERROR_WRITE_PROTECT
#ifdef ETXTBSY
    {ETXTBSY, 32},  // ERROR_SHARING_VIOLATION
#endif
    {EAGAIN, 33},   // ERROR_LOCK_VIOLATION
    {ENOSYS, 50},   // ERROR_NOT_SUPPORTED
#ifdef ENOTSUP
    {ENOTSUP, 50},
#endif
    {EINVAL, ERROR_INVALID_PARAMETER},
    {EPIPE, 109},   // ERROR_BROKEN_PIPE
    {ENOSPC, 112},  // ERROR_DISK_FULL
    {ENOTEMPTY, 145},     // ERROR_DIR_NOT_EMPTY
    {EBUSY, 170},         // ERROR_BUSY
    {EEXIST, ERROR_ALREADY_EXISTS},
    {ENOEXEC, ERROR_BAD_EXE_FORMAT},
    {ENAMETOOLONG, 206},  // ERROR_FILENAME_EXCED_RANGE
    {EFBIG, 223},         // ERROR_FILE_TOO_LARGE
    {EIO, 1117},          // ERROR_IO_DEVICE
#ifdef ETIMEDOUT
    {ETIMEDOUT, 1460},    // ERROR_TIMEOUT
#endif
#ifdef ELOOP
    {ELOOP, 1921},        // ERROR_CANT_RESOLVE_FILENAME
#endif
#ifdef EDQUOT
    {EDQUOT, 1295},       // ERROR_DISK_QUOTA_EXCEEDED
#endif
};

// Bit 29, which Windows reserves for application-defined codes, so a carried errno cannot be
// mistaken for a system code. An errno of 200 without a row becomes 0x200000C8.
constexpr DWORD CUSTOMER_CODE_BIT = 0x20000000;
constexpr DWORD CUSTOMER_ERRNO_LIMIT = 0x10000;

}  // namespace

DWORD CodeForErrno(int errnoValue) {
  for (const ErrnoMapping& row : ERRNO_TABLE) {
    if (row.errnoValue == errnoValue) return row.code;
  }
  return errnoValue > 0 && static_cast<DWORD>(errnoValue) < CUSTOMER_ERRNO_LIMIT
             ? CUSTOMER_CODE_BIT | static_cast<DWORD>(errnoValue)
             : ERROR_INVALID_PARAMETER;
}

// Where rows share a code the first wins: EPERM becomes ERROR_ACCESS_DENIED, which comes back as
// EACCES.
int ErrnoForCode(DWORD code) {
  for (const ErrnoMapping& row : ERRNO_TABLE) {
    if (row.code == code) return row.errnoValue;
  }
  // The limit also rejects codes with other high bits set: 0x20010000 leaves 0x10000 and gives -1.
  if ((code & CUSTOMER_CODE_BIT) != 0 && (code & ~CUSTOMER_CODE_BIT) < CUSTOMER_ERRNO_LIMIT) {
    return static_cast<int>(code & ~CUSTOMER_CODE_BIT);
  }
  // Zero would mean success, so an unknown code gets -1.
  return -1;
}

}  // namespace platform::errno_codes
