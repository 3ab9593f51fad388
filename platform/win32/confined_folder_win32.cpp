// Folder handles held without FILE_SHARE_DELETE, so a held folder cannot be renamed, removed or
// swapped for a link while it is held. Every step opens the entry itself
// (FILE_FLAG_OPEN_REPARSE_POINT), refuses a reparse point, and checks that the final path of
// what it opened is the held folder's final path plus the name, so nothing redirected the open.
// Paths are built from the held folder's "\\?\" final path, so names are taken literally
// (a device name such as "NUL" is a file, trailing dots stay).
#include "platform/win32/windows_api.h"
#include "platform/confined_folder.h"

#include <fcntl.h>

#include <string>

#include "platform/last_error.h"
#include "platform/win32/file_handle_win32.h"
#include "platform/win32/open_for_reading_win32.h"
#include "platform/win32/stream_over_handle_win32.h"
#include "platform/win32/wide_path_win32.h"

namespace platform {
namespace {

using win32::CFileHandle;

constexpr DWORD FOLDER_ACCESS =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD FOLDER_SHARE = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD ENTRY_FLAGS = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

HANDLE AsHandle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// A single component that names an entry of this very folder: no separator, no stream (':'),
// none of the characters the system refuses in names. Our "\\?\" paths would keep a trailing
// dot or space that every ordinary path drops, making an entry nothing else can open or delete.
bool ValidName(const std::u16string& name) {
  if (name.empty() || name == u"." || name == u".." || name.back() == u'.' ||
      name.back() == u' ' || name.find_first_of(u"\\/:*?\"<>|") != std::u16string::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  for (char16_t unit : name) {
    if (unit < 0x20) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
  }
  return true;
}

std::wstring ChildPath(const std::wstring& folder, const std::u16string& name) {
  std::wstring path = folder;
  if (path.back() != L'\\') path += L'\\';
  return path + win32::ToWide(name);
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool IsReparsePoint(HANDLE entry, const std::wstring& path) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(entry, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return true;
  }
  // Wine opens the target of a link even with FILE_FLAG_OPEN_REPARSE_POINT; the attributes of
  // the name still say what it is.
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The entry was reached by its own name below folder, not through something that redirected it.
bool OpenedWhereAsked(HANDLE entry, const std::wstring& expected) {
  const std::wstring final = win32::FinalPathOf(entry);
  return !final.empty() && SamePath(final, expected);
}

bool IsFolder(HANDLE entry) {
  BY_HANDLE_FILE_INFORMATION info{};
  return ::GetFileInformationByHandle(entry, &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// What is at name in folder, links not followed.
FolderWalk OpenBelow(HANDLE folder, const std::u16string& name, FolderCreation creation,
                     CFileHandle& opened) {
  const std::wstring base = win32::FinalPathOf(folder);
  if (base.empty()) return FolderWalk::FAILED;
  const std::wstring path = ChildPath(base, name);
  for (int attempt = 0; attempt < 2; ++attempt) {
    opened.Reset(::CreateFileW(path.c_str(), FOLDER_ACCESS, FOLDER_SHARE, nullptr, OPEN_EXISTING,
                               ENTRY_FLAGS, nullptr));
    if (opened.IsOpen()) {
      if (IsReparsePoint(opened.Get(), path) || !OpenedWhereAsked(opened.Get(), path)) {
        opened.Reset();
        return FolderWalk::THROUGH_LINK;
      }
      if (IsFolder(opened.Get())) return FolderWalk::OPENED;
      opened.Reset();
      if (creation != FolderCreation::CREATE_REPLACING_FILES) {
        SetLastError(ERROR_DIRECTORY);
        return FolderWalk::FAILED;
      }
      ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (!::DeleteFileW(path.c_str())) return FolderWalk::FAILED;
    } else {
      const DWORD error = ::GetLastError();
      const DWORD attributes = ::GetFileAttributesW(path.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES &&
          (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return FolderWalk::THROUGH_LINK;
      }
      if (!IsMissing(error) || creation == FolderCreation::OPEN_ONLY) {
        SetLastError(error);
        return FolderWalk::FAILED;
      }
    }
    if (!::CreateDirectoryW(path.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
      return FolderWalk::FAILED;
    }
  }
  return FolderWalk::FAILED;
}

}  // namespace

CConfinedFolder::~CConfinedFolder() {
  if (handle >= 0) ::CloseHandle(AsHandle(handle));
}

CConfinedFolder::CConfinedFolder(CConfinedFolder&& other) noexcept : handle(other.handle) {
  other.handle = -1;
}

CConfinedFolder& CConfinedFolder::operator=(CConfinedFolder&& other) noexcept {
  if (this != &other) {
    if (handle >= 0) ::CloseHandle(AsHandle(handle));
    handle = other.handle;
    other.handle = -1;
  }
  return *this;
}

FolderWalk CConfinedFolder::OpenRoot(const std::u16string& root) {
  std::wstring wide;
  if (!win32::ToWidePath(root, wide)) return FolderWalk::FAILED;
  // "C:\" keeps its separator; "C:\client\" is the folder "C:\client".
  while (wide.size() > 3 && (wide.back() == L'\\' || wide.back() == L'/')) wide.pop_back();
  CFileHandle opened(::CreateFileW(wide.c_str(), FOLDER_ACCESS, FOLDER_SHARE, nullptr,
                                   OPEN_EXISTING, ENTRY_FLAGS, nullptr));
  if (!opened.IsOpen()) {
    const DWORD error = ::GetLastError();
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      return FolderWalk::THROUGH_LINK;
    }
    SetLastError(error);
    return FolderWalk::FAILED;
  }
  if (IsReparsePoint(opened.Get(), wide)) return FolderWalk::THROUGH_LINK;
  if (!IsFolder(opened.Get())) {
    SetLastError(ERROR_DIRECTORY);
    return FolderWalk::FAILED;
  }
  *this = CConfinedFolder();
  handle = reinterpret_cast<std::intptr_t>(opened.Release());
  return FolderWalk::OPENED;
}

FolderWalk CConfinedFolder::Enter(const std::vector<std::u16string>& components,
                                  FolderCreation creation, CConfinedFolder& result) const {
  if (handle < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FolderWalk::FAILED;
  }
  HANDLE duplicate = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), AsHandle(handle), ::GetCurrentProcess(),
                         &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return FolderWalk::FAILED;
  }
  CConfinedFolder current;
  current.handle = reinterpret_cast<std::intptr_t>(duplicate);
  for (const std::u16string& component : components) {
    if (!ValidName(component)) return FolderWalk::FAILED;
    CFileHandle next;
    const FolderWalk step = OpenBelow(AsHandle(current.handle), component, creation, next);
    if (step != FolderWalk::OPENED) return step;
    CConfinedFolder entered;
    entered.handle = reinterpret_cast<std::intptr_t>(next.Release());
    current = std::move(entered);
  }
  result = std::move(current);
  return FolderWalk::OPENED;
}

std::FILE* CConfinedFolder::CreateNewFile(const std::u16string& name) const {
  if (handle < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!ValidName(name)) return nullptr;
  const std::wstring base = win32::FinalPathOf(AsHandle(handle));
  if (base.empty()) return nullptr;
  const std::wstring path = ChildPath(base, name);
  CFileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                 nullptr));
  if (!file.IsOpen()) {
    if (::GetLastError() == ERROR_FILE_EXISTS) SetLastError(ERROR_ALREADY_EXISTS);
    return nullptr;
  }
  if (!OpenedWhereAsked(file.Get(), path)) {
    FILE_DISPOSITION_INFO dispose{TRUE};
    ::SetFileInformationByHandle(file.Get(), FileDispositionInfo, &dispose, sizeof dispose);
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return win32::StreamOverHandle(file.Release(), _O_WRONLY, "wb");
}

BOOL CConfinedFolder::RenameReplace(const std::u16string& from, const std::u16string& to) const {
  if (handle < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!ValidName(from) || !ValidName(to)) return FALSE;
  const std::wstring base = win32::FinalPathOf(AsHandle(handle));
  if (base.empty()) return FALSE;
  // A rename moves the entry itself, link or not, and replaces a link at to without following.
  return ::MoveFileExW(ChildPath(base, from).c_str(), ChildPath(base, to).c_str(),
                       MOVEFILE_REPLACE_EXISTING)
             ? TRUE
             : FALSE;
}

BOOL CConfinedFolder::RemoveFile(const std::u16string& name) const {
  if (handle < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!ValidName(name)) return FALSE;
  const std::wstring base = win32::FinalPathOf(AsHandle(handle));
  if (base.empty()) return FALSE;
  return ::DeleteFileW(ChildPath(base, name).c_str()) ? TRUE : FALSE;
}

}  // namespace platform
