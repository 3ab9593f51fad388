// The cabinet iterator over libmspack's CAB decompressor, on every system, rather than the Setup
// API's SetupIterateCabinetW: that one writes each file itself, by name, to the target the
// callback gives, so it could neither write under a temporary name and rename only a complete
// file nor create the file inside a folder reached without following links. libmspack checks
// every data block's checksum and every file's bounds; a cabinet it cannot read ends the walk with
// ERROR_INVALID_DATA. libmspack holds names as the UTF-8 form of wide paths; the backend opens
// cabinets by them and tells how a file call failed (platform/cabinet_backend.h).
// libmspack is built with large-file support: its seek and tell take a 64-bit off_t, which a
// 32-bit system gives only when asked before the first header.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include "platform/cabinet.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <mspack.h>

#include "platform/cabinet_backend.h"
#include "platform/code_page.h"
#include "platform/confined_folder.h"
#include "platform/file_stream.h"
#include "platform/last_error.h"
#include "platform/path.h"

namespace platform {
namespace {

// The SDK's codes, which the seam's types do not spell.
constexpr DWORD WRITE_FAULT = 29;    // ERROR_WRITE_FAULT
constexpr DWORD NOT_SUPPORTED = 50;  // ERROR_NOT_SUPPORTED

// Larger than libmspack's default, so that a big file costs fewer reads.
constexpr int DECOMPRESSION_BUFFER = 64 * 1024;

struct DecompressorDeleter {
  void operator()(mscab_decompressor* d) const { mspack_destroy_cab_decompressor(d); }
};
using DecompressorPtr = std::unique_ptr<mscab_decompressor, DecompressorDeleter>;

// The cabinets the walk opened, closed when it ends. Closing one cabinet of a joined set frees the
// whole set, so a cabinet that was joined is no longer closed on its own (closing it too would
// free the set twice); one that could not be joined still is.
class CCabinetSet {
 public:
  explicit CCabinetSet(mscab_decompressor* decompressor) : decompressor(decompressor) {}
  ~CCabinetSet() {
    for (mscabd_cabinet* cabinet : cabinets) decompressor->close(decompressor, cabinet);
  }
  CCabinetSet(const CCabinetSet&) = delete;
  CCabinetSet& operator=(const CCabinetSet&) = delete;

  mscabd_cabinet* Open(const std::string& path) {
    paths.push_back(std::make_unique<std::string>(path));  // libmspack keeps the name pointer
    mscabd_cabinet* cabinet = decompressor->open(decompressor, paths.back()->c_str());
    if (cabinet != nullptr) cabinets.push_back(cabinet);
    return cabinet;
  }

  // cabinet now belongs to the set of a cabinet opened before it.
  void Joined(mscabd_cabinet* cabinet) { std::erase(cabinets, cabinet); }

 private:
  mscab_decompressor* decompressor;
  std::vector<mscabd_cabinet*> cabinets;
  std::vector<std::unique_ptr<std::string>> paths;
};

// savedError is the failure the file calls left (ERROR_SUCCESS when none did).
DWORD ErrorFromMspack(int code, DWORD savedError) {
  switch (code) {
    case MSPACK_ERR_OK: return ERROR_SUCCESS;
    case MSPACK_ERR_NOMEMORY: return ERROR_NOT_ENOUGH_MEMORY;
    case MSPACK_ERR_OPEN:
    case MSPACK_ERR_WRITE:
      if (savedError != ERROR_SUCCESS) return savedError;
      return code == MSPACK_ERR_OPEN ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
    default: return ERROR_INVALID_DATA;  // read, seek, signature, format, checksum, decrunch
  }
}

// Names are UTF-8 when the file says so, ISO-8859-1 otherwise.
std::u16string CabinetName(const mscabd_file& file) {
  const std::string_view bytes(file.filename != nullptr ? file.filename : "");
  if ((file.attribs & MSCAB_ATTRIB_UTF_NAME) == 0) {
    std::u16string name;
    for (unsigned char c : bytes) name.push_back(c);
    return name;
  }
  return Utf8ToWide(bytes);
}

WORD DosDate(const mscabd_file& file) {
  const int year = file.date_y < 1980 ? 0 : file.date_y - 1980;
  return static_cast<WORD>((year & 0x7F) << 9 | (file.date_m & 0x0F) << 5 | (file.date_d & 0x1F));
}

WORD DosTime(const mscabd_file& file) {
  return static_cast<WORD>((file.time_h & 0x1F) << 11 | (file.time_m & 0x3F) << 5 |
                           ((file.time_s / 2) & 0x1F));
}

// The system's separator and '/', which Windows takes too (on POSIX the two are one).
const char NATIVE_SEPARATOR = static_cast<char>(PATH_SEPARATOR);
const char SEPARATORS[] = {'/', NATIVE_SEPARATOR, '\0'};

// The folder of a cabinet's name; the root is its own folder.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of(SEPARATORS);
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash == 0 ? 1 : slash);
}

// A cabinet's header names its neighbours, and it is outside input: only a plain file name,
// which can name nothing but a file beside this cabinet (no folder, drive or stream part).
bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\:") == std::string::npos;
}

std::string Beside(const std::string& folder, const std::string& name) {
  const bool separated = !folder.empty() && std::strchr(SEPARATORS, folder.back()) != nullptr;
  return separated ? folder + name : folder + NATIVE_SEPARATOR + name;
}

// Asks for the neighbours of a cabinet set and joins them, before any file is extracted.
bool CompleteSet(mscab_decompressor* decompressor, CCabinetSet& set, mscabd_cabinet*& head,
                 PSP_FILE_CALLBACK callback, void* context) {
  for (;;) {
    mscabd_cabinet* tail = head;
    while (tail->nextcab != nullptr) tail = tail->nextcab;
    const bool needPrevious = (head->flags & MSCAB_HDR_PREVCAB) != 0 && head->prevcab == nullptr;
    const bool needNext = (tail->flags & MSCAB_HDR_NEXTCAB) != 0 && tail->nextcab == nullptr;
    if (!needPrevious && !needNext) return true;
    mscabd_cabinet* asking = needNext ? tail : head;
    const char* wantedName = needNext ? asking->nextname : asking->prevname;
    const char* wantedDisk = needNext ? asking->nextinfo : asking->previnfo;
    const std::string askingFolder = FolderOf(asking->filename);
    const std::u16string folder = Utf8ToWide(askingFolder);
    const std::u16string file = Utf8ToWide(wantedName != nullptr ? wantedName : "");
    const std::u16string disk = Utf8ToWide(wantedDisk != nullptr ? wantedDisk : "");
    CABINET_INFO info;
    info.CabinetPath = folder.c_str();
    info.CabinetFile = file.c_str();
    info.DiskName = disk.c_str();
    info.SetId = asking->set_id;
    info.CabinetNumber = static_cast<USHORT>(asking->set_index + (needNext ? 1 : -1));
    char16_t newPath[MAX_PATH] = {};
    const UINT answer = callback(context, SPFILENOTIFY_NEEDNEWCABINET,
                                 reinterpret_cast<UINT_PTR>(&info),
                                 reinterpret_cast<UINT_PTR>(newPath));
    if (answer != NO_ERROR) {
      SetLastError(answer);
      return false;
    }
    newPath[MAX_PATH - 1] = u'\0';
    std::string path;
    if (newPath[0] != u'\0') {
      path = WideToUtf8(newPath);
    } else {
      const std::string name = wantedName != nullptr ? wantedName : "";
      if (!IsPlainFileName(name)) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
      }
      path = Beside(askingFolder, name);
    }
    mscabd_cabinet* neighbour = set.Open(path);
    const int joined =
        neighbour == nullptr ? MSPACK_ERR_OPEN
        : needNext           ? decompressor->append(decompressor, asking, neighbour)
                             : decompressor->prepend(decompressor, asking, neighbour);
    if (joined != MSPACK_ERR_OK) {
      SetLastError(ERROR_INVALID_DATA);
      return false;
    }
    set.Joined(neighbour);
    if (!needNext) head = neighbour;
  }
}

// libmspack's file access: cabinets are read by name; the one file being extracted is written to
// a stream that the caller opened in its folder, never by name.
struct CabinetFile {
  std::FILE* stream = nullptr;
  bool owned = false;
};

struct CabinetSystem {
  mspack_system functions;  // first, so that libmspack's pointer is this record's
  std::FILE* output = nullptr;
};

mspack_file* OpenCabinetFile(mspack_system* self, const char* filename, int mode) {
  auto* system = reinterpret_cast<CabinetSystem*>(self);
  std::FILE* stream = nullptr;
  bool owned = true;
  if (mode == MSPACK_SYS_OPEN_READ) {
    stream = cabinet::OpenForReading(filename);
  } else if (mode == MSPACK_SYS_OPEN_WRITE && system->output != nullptr) {
    stream = system->output;
    owned = false;
  }
  if (stream == nullptr) return nullptr;
  auto* file = new (std::nothrow) CabinetFile{stream, owned};
  if (file == nullptr && owned) std::fclose(stream);
  return reinterpret_cast<mspack_file*>(file);
}

void CloseCabinetFile(mspack_file* handle) {
  auto* file = reinterpret_cast<CabinetFile*>(handle);
  if (file->owned) std::fclose(file->stream);
  delete file;
}

int ReadCabinetFile(mspack_file* handle, void* buffer, int bytes) {
  auto* file = reinterpret_cast<CabinetFile*>(handle);
  if (bytes < 0) return -1;
  const std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(bytes), file->stream);
  return std::ferror(file->stream) != 0 ? -1 : static_cast<int>(got);
}

int WriteCabinetFile(mspack_file* handle, void* buffer, int bytes) {
  auto* file = reinterpret_cast<CabinetFile*>(handle);
  if (bytes < 0) return -1;
  return static_cast<int>(std::fwrite(buffer, 1, static_cast<std::size_t>(bytes), file->stream));
}

int SeekCabinetFile(mspack_file* handle, off_t offset, int mode) {
  auto* file = reinterpret_cast<CabinetFile*>(handle);
  const int origin = mode == MSPACK_SYS_SEEK_START ? SEEK_SET
                     : mode == MSPACK_SYS_SEEK_CUR ? SEEK_CUR
                                                   : SEEK_END;
  return SeekFileStream(file->stream, offset, origin) ? 0 : -1;
}

off_t TellCabinetFile(mspack_file* handle) {
  return static_cast<off_t>(TellFileStream(reinterpret_cast<CabinetFile*>(handle)->stream));
}

void CabinetMessage(mspack_file*, const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fputc('\n', stderr);
}

void* CabinetAlloc(mspack_system*, std::size_t bytes) { return std::malloc(bytes); }
void CabinetFree(void* memory) { std::free(memory); }
void CabinetCopy(void* source, void* destination, std::size_t bytes) {
  std::memcpy(destination, source, bytes);
}

std::u16string TemporaryName(const std::u16string& name) {
  thread_local std::mt19937 generator{std::random_device{}()};
  std::u16string suffix = u".cab-";
  for (int i = 0; i < 6; ++i) suffix += u"0123456789abcdefghijklmnopqrstuvwxyz"[generator() % 36];
  return name + suffix;
}

constexpr int CREATE_ATTEMPTS = 4;

// Decompresses one file beside its target in folder and renames it into place when complete.
DWORD ExtractFile(mscab_decompressor* decompressor, CabinetSystem& system, mscabd_file* file,
                  const CConfinedFolder& folder, const std::u16string& name) {
  std::u16string temporary;
  std::FILE* stream = nullptr;
  for (int attempt = 0; attempt < CREATE_ATTEMPTS && stream == nullptr; ++attempt) {
    temporary = TemporaryName(name);
    stream = folder.CreateNewFile(temporary);
    if (stream == nullptr && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  if (stream == nullptr) return GetLastError();
  system.output = stream;
  cabinet::ForgetFileFailure();
  const int result = decompressor->extract(decompressor, file, "");
  DWORD savedError = cabinet::FileFailure();
  system.output = nullptr;
  const bool flushed = std::fflush(stream) == 0 && std::ferror(stream) == 0;
  if (!flushed && savedError == ERROR_SUCCESS) savedError = cabinet::FileFailure();
  if (!flushed && savedError == ERROR_SUCCESS) savedError = WRITE_FAULT;
  const bool closed = std::fclose(stream) == 0;
  if (result != MSPACK_ERR_OK || !flushed || !closed) {
    folder.RemoveFile(temporary);
    return ErrorFromMspack(result != MSPACK_ERR_OK ? result : MSPACK_ERR_WRITE, savedError);
  }
  if (!folder.RenameReplace(temporary, name)) {
    const DWORD error = GetLastError();
    folder.RemoveFile(temporary);
    return error;
  }
  return ERROR_SUCCESS;
}

// The folder a target without a confining root lies in: its root when the target names a file
// there ("/name", "C:\name": the drive's root, not the drive's current folder "C:").
std::u16string ParentOf(const std::u16string& target, std::size_t last) {
  return last < PathRootLength(target) ? target.substr(0, last + 1) : target.substr(0, last);
}

// The folder of a target, reached from root without following links when there is a root.
DWORD OpenTargetFolder(const std::u16string* root, const std::u16string& target,
                       CConfinedFolder& folder, std::u16string& name) {
  const std::size_t last = target.rfind(PATH_SEPARATOR);
  if (last == std::u16string::npos || last + 1 == target.size()) return ERROR_INVALID_PARAMETER;
  name = target.substr(last + 1);
  if (root == nullptr) {
    const FolderWalk opened = folder.OpenRoot(ParentOf(target, last));
    if (opened == FolderWalk::THROUGH_LINK) return ERROR_ACCESS_DENIED;
    return opened == FolderWalk::OPENED ? ERROR_SUCCESS : GetLastError();
  }
  std::u16string base = *root;
  while (base.size() > 1 && base.back() == PATH_SEPARATOR) base.pop_back();
  if (target.size() <= base.size() + 1 || target.compare(0, base.size(), base) != 0 ||
      target[base.size()] != PATH_SEPARATOR) {
    return ERROR_ACCESS_DENIED;
  }
  std::vector<std::u16string> components;
  for (std::size_t at = base.size() + 1; at < last + 1;) {
    const std::size_t end = target.find(PATH_SEPARATOR, at);
    components.push_back(target.substr(at, end - at));
    at = end + 1;
  }
  CConfinedFolder top;
  FolderWalk walk = top.OpenRoot(base);
  if (walk == FolderWalk::OPENED) walk = top.Enter(components, FolderCreation::OPEN_ONLY, folder);
  if (walk == FolderWalk::THROUGH_LINK) return ERROR_ACCESS_DENIED;
  return walk == FolderWalk::OPENED ? ERROR_SUCCESS : GetLastError();
}

DWORD ExtractToTarget(mscab_decompressor* decompressor, CabinetSystem& system, mscabd_file* file,
                      const std::u16string* root, const std::u16string& target) {
  CConfinedFolder folder;
  std::u16string name;
  const DWORD opened = OpenTargetFolder(root, target, folder, name);
  if (opened != ERROR_SUCCESS) return opened;
  return ExtractFile(decompressor, system, file, folder, name);
}

// An empty path, or one with an embedded NUL, which would name a different, shorter path.
bool IsUsablePath(const std::u16string& path) {
  return !path.empty() && path.find(u'\0') == std::u16string::npos;
}

BOOL IterateCabinet(const std::u16string& cabinetFile, const std::u16string* root,
                    PSP_FILE_CALLBACK callback, void* context) {
  if (callback == nullptr || !IsUsablePath(cabinetFile)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  CabinetSystem system{{OpenCabinetFile, CloseCabinetFile, ReadCabinetFile, WriteCabinetFile,
                        SeekCabinetFile, TellCabinetFile, CabinetMessage, CabinetAlloc,
                        CabinetFree, CabinetCopy, nullptr},
                       nullptr};
  // A library built with another off_t would misread every seek.
  int selfTest = MSPACK_ERR_OK;
  MSPACK_SYS_SELFTEST(selfTest);
  if (selfTest != MSPACK_ERR_OK) {
    SetLastError(NOT_SUPPORTED);
    return FALSE;
  }
  DecompressorPtr decompressor(mspack_create_cab_decompressor(&system.functions));
  if (!decompressor) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  decompressor->set_param(decompressor.get(), MSCABD_PARAM_DECOMPBUF, DECOMPRESSION_BUFFER);
  CCabinetSet set(decompressor.get());
  cabinet::ForgetFileFailure();
  mscabd_cabinet* head = set.Open(WideToUtf8(cabinetFile));
  if (head == nullptr) {
    const DWORD savedError = cabinet::FileFailure();
    SetLastError(ErrorFromMspack(decompressor->last_error(decompressor.get()), savedError));
    return FALSE;
  }
  if (!CompleteSet(decompressor.get(), set, head, callback, context)) return FALSE;

  for (mscabd_file* file = head->files; file != nullptr; file = file->next) {
    const std::u16string name = CabinetName(*file);
    FILE_IN_CABINET_INFO info;
    info.NameInCabinet = name.c_str();
    info.FileSize = file->length;
    info.DosDate = DosDate(*file);
    info.DosTime = DosTime(*file);
    info.DosAttribs = static_cast<WORD>(file->attribs & 0x7F);
    SetLastError(ERROR_SUCCESS);
    const UINT answer = callback(context, SPFILENOTIFY_FILEINCABINET,
                                 reinterpret_cast<UINT_PTR>(&info),
                                 reinterpret_cast<UINT_PTR>(cabinetFile.c_str()));
    if (answer == FILEOP_SKIP) continue;
    if (answer != FILEOP_DOIT) {
      if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_OPERATION_ABORTED);
      return FALSE;
    }
    info.FullTargetName[MAX_PATH - 1] = u'\0';
    const std::u16string target(info.FullTargetName);
    const DWORD outcome = IsUsablePath(target)
                              ? ExtractToTarget(decompressor.get(), system, file, root, target)
                              : static_cast<DWORD>(ERROR_INVALID_PARAMETER);
    FILEPATHS paths;
    paths.Target = target.c_str();
    paths.Source = name.c_str();
    paths.Win32Error = outcome;
    const UINT verdict = callback(context, SPFILENOTIFY_FILEEXTRACTED,
                                  reinterpret_cast<UINT_PTR>(&paths), 0);
    if (verdict != NO_ERROR) {
      SetLastError(verdict);
      return FALSE;
    }
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

}  // namespace

BOOL SetupIterateCabinet(const std::u16string& cabinetFile, DWORD, PSP_FILE_CALLBACK callback,
                         void* context) {
  return IterateCabinet(cabinetFile, nullptr, callback, context);
}

BOOL SetupIterateCabinetInto(const std::u16string& cabinetFile, const std::u16string& folder,
                             PSP_FILE_CALLBACK callback, void* context) {
  return IterateCabinet(cabinetFile, &folder, callback, context);
}

}  // namespace platform
