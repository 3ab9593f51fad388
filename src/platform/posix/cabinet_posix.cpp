// The cabinet iterator over libmspack's CAB decompressor. libmspack checks every data block's
// checksum and every file's bounds; a cabinet it cannot read ends the walk with
// ERROR_INVALID_DATA.
#include "platform/cabinet.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <mspack.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/last_error.h"
#include "platform/posix/native_path_posix.h"

namespace platform {
namespace {

// Larger than libmspack's default, so that a big file costs fewer reads.
constexpr int DECOMPRESSION_BUFFER = 64 * 1024;

struct DecompressorDeleter {
  void operator()(mscab_decompressor* d) const { mspack_destroy_cab_decompressor(d); }
};
using DecompressorPtr = std::unique_ptr<mscab_decompressor, DecompressorDeleter>;

// Every cabinet of a set is closed on its own; the set is closed when the walk ends.
class CCabinetSet {
 public:
  // Borrows the decompressor, which must outlive this object because the destructor closes
  // cabinets through it.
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

 private:
  mscab_decompressor* decompressor;
  std::vector<mscabd_cabinet*> cabinets;
  // Each string has its own heap block: when the vector grows only the pointers move, so the
  // character addresses libmspack holds stay valid, even for short strings stored inside the
  // string object.
  std::vector<std::unique_ptr<std::string>> paths;
};

DWORD ErrorFromMspack(int code, int savedErrno) {
  switch (code) {
    case MSPACK_ERR_OK: return ERROR_SUCCESS;
    case MSPACK_ERR_NOMEMORY: return ERROR_NOT_ENOUGH_MEMORY;
    case MSPACK_ERR_OPEN:
    case MSPACK_ERR_WRITE:
      // savedErrno is errno as it stood right after the library call. When set, it gives a more
      // exact code than the fallback below; zero means the system gave no cause.
      if (savedErrno != 0) {
        SetLastErrorFromErrno(savedErrno);
        return GetLastError();
      }
      return code == MSPACK_ERR_OPEN ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
    default: return ERROR_INVALID_DATA;  // read, seek, signature, format, checksum, decrunch
  }
}

// Names are UTF-8 when the file says so, ISO-8859-1 otherwise.
std::u16string CabinetName(const mscabd_file& file) {
  const std::string_view bytes(file.filename != nullptr ? file.filename : "");
  if ((file.attribs & MSCAB_ATTRIB_UTF_NAME) == 0) {
    std::u16string name;
    // ISO-8859-1 values equal their Unicode code points, so byte 0xE9 becomes U+00E9. The unsigned
    // type keeps bytes from 0x80 up from being sign-extended.
    for (unsigned char c : bytes) name.push_back(c);
    return name;
  }
  return posix::FromNativePath(bytes);
}

WORD DosDate(const mscabd_file& file) {
  // DOS dates count years from 1980 in the top seven bits; earlier years become 1980. 15 March
  // 2024 gives 44 << 9 | 3 << 5 | 15 = 22639.
  const int year = file.date_y < 1980 ? 0 : file.date_y - 1980;
  return static_cast<WORD>((year & 0x7F) << 9 | (file.date_m & 0x0F) << 5 | (file.date_d & 0x1F));
}

WORD DosTime(const mscabd_file& file) {
  // Seconds are kept in steps of two, so odd ones round down: 13:45:31 gives 13 << 11 | 45 << 5 |
  // 15 = 28079, which reads back as 13:45:30.
  return static_cast<WORD>((file.time_h & 0x1F) << 11 | (file.time_m & 0x3F) << 5 |
                           ((file.time_s / 2) & 0x1F));
}

std::string FolderOf(const std::string& path) {
  // "/x/a.cab" gives "/x", "/a.cab" gives "/", and a bare "a.cab" gives ".", so the result is
  // never empty.
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Asks for the neighbours of a cabinet set and joins them, before any file is extracted.
bool CompleteSet(mscab_decompressor* decompressor, CCabinetSet& set, mscabd_cabinet*& head,
                 PSP_FILE_CALLBACK callback, void* context) {
  // Each pass joins one neighbour, the following cabinets first and then the preceding ones, until
  // neither end of the chain names another.
  for (;;) {
    mscabd_cabinet* tail = head;
    while (tail->nextcab != nullptr) tail = tail->nextcab;
    // The header flag says that the set continues on this side; the null link says that the
    // neighbour is not joined yet.
    const bool needPrevious = (head->flags & MSCAB_HDR_PREVCAB) != 0 && head->prevcab == nullptr;
    const bool needNext = (tail->flags & MSCAB_HDR_NEXTCAB) != 0 && tail->nextcab == nullptr;
    if (!needPrevious && !needNext) return true;
    mscabd_cabinet* asking = needNext ? tail : head;
    const char* wantedName = needNext ? asking->nextname : asking->prevname;
    const char* wantedDisk = needNext ? asking->nextinfo : asking->previnfo;
    const std::string askingFolder = FolderOf(asking->filename);
    const std::u16string folder = posix::FromNativePath(askingFolder);
    const std::u16string file = posix::FromNativePath(wantedName != nullptr ? wantedName : "");
    const std::u16string disk = posix::FromNativePath(wantedDisk != nullptr ? wantedDisk : "");
    CABINET_INFO info;
    info.CabinetPath = folder.c_str();
    info.CabinetFile = file.c_str();
    info.DiskName = disk.c_str();
    info.SetId = asking->set_id;
    // The wanted number is one beside the asking cabinet's: from index 2, the next is 3 and the
    // previous is 1.
    info.CabinetNumber = static_cast<USHORT>(asking->set_index + (needNext ? 1 : -1));
    char16_t newPath[MAX_PATH] = {};
    // The callback answers NO_ERROR to go on and may write the neighbour's path to newPath. A
    // buffer left empty means the cabinet named in the header, in the asking cabinet's folder. Any
    // other answer ends the walk and becomes the last error.
    const UINT answer = callback(context, SPFILENOTIFY_NEEDNEWCABINET,
                                 reinterpret_cast<UINT_PTR>(&info),
                                 reinterpret_cast<UINT_PTR>(newPath));
    if (answer != NO_ERROR) {
      SetLastError(answer);
      return false;
    }
    // Ends the text even if the callback filled the whole buffer.
    newPath[MAX_PATH - 1] = u'\0';
    std::string path;
    if (newPath[0] != u'\0') {
      if (!posix::ToNativePath(newPath, path)) return false;
    } else {
      // The header's name is outside input: only a plain file name beside this cabinet.
      const std::string name = wantedName != nullptr ? wantedName : "";
      if (name.empty() || name == "." || name == ".." ||
          name.find_first_of("/\\") != std::string::npos) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
      }
      path = askingFolder + "/" + name;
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
    // The file walk starts at head, so a prepended cabinet must take its place. An appended one
    // needs nothing here, as the tail is looked up again on each pass.
    if (!needNext) head = neighbour;
  }
}

// Decompresses one file beside its target and moves it into place when complete.
DWORD ExtractFile(mscab_decompressor* decompressor, mscabd_file* file, const std::string& target) {
  // The temporary file shares the target's folder because rename cannot cross file systems. Until
  // the rename, an existing target keeps its old content, also when decompression fails. mkstemp
  // writes the unique letters over the X's in this string.
  std::string temporary = target + ".cab-XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    SetLastErrorFromErrno(errno);
    return GetLastError();
  }
  ::fchmod(fd, 0644);
  ::close(fd);
  // Cleared so that a value left by an earlier call is not taken for the cause of a failed
  // extraction.
  errno = 0;
  const int result = decompressor->extract(decompressor, file, temporary.c_str());
  // Saved before unlink, which may change errno.
  const int savedErrno = errno;
  if (result != MSPACK_ERR_OK) {
    ::unlink(temporary.c_str());
    return ErrorFromMspack(result, savedErrno);
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const int renameErrno = errno;
    ::unlink(temporary.c_str());
    SetLastErrorFromErrno(renameErrno);
    return GetLastError();
  }
  return ERROR_SUCCESS;
}

}  // namespace

// Joins the whole set first, then walks the file list, asking the callback before each file and
// reporting to it after each extraction. The DWORD argument is ignored. On FALSE the last error
// holds the reason.
BOOL SetupIterateCabinet(const std::u16string& cabinetFile, DWORD, PSP_FILE_CALLBACK callback,
                         void* context) {
  std::string native;
  if (callback == nullptr || !posix::ToNativePath(cabinetFile, native)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DecompressorPtr decompressor(mspack_create_cab_decompressor(nullptr));
  if (!decompressor) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  decompressor->set_param(decompressor.get(), MSCABD_PARAM_DECOMPBUF, DECOMPRESSION_BUFFER);
  // Declared after the decompressor, so it is destroyed first, on every return path, while the
  // decompressor still exists.
  CCabinetSet set(decompressor.get());
  errno = 0;
  mscabd_cabinet* head = set.Open(native);
  if (head == nullptr) {
    const int savedErrno = errno;
    SetLastError(ErrorFromMspack(decompressor->last_error(decompressor.get()), savedErrno));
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
    // Keeps the low seven bits; the UTF-8 name flag above them has already been used by
    // CabinetName.
    info.DosAttribs = static_cast<WORD>(file->attribs & 0x7F);
    // Cleared so that, after an abort, a code set by the callback can be told from an old one;
    // without one, ERROR_OPERATION_ABORTED is reported.
    SetLastError(ERROR_SUCCESS);
    const UINT answer = callback(context, SPFILENOTIFY_FILEINCABINET,
                                 reinterpret_cast<UINT_PTR>(&info),
                                 reinterpret_cast<UINT_PTR>(cabinetFile.c_str()));
    if (answer == FILEOP_SKIP) continue;
    if (answer != FILEOP_DOIT) {
      if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_OPERATION_ABORTED);
      return FALSE;
    }
    // With FILEOP_DOIT the callback has put the target path in FullTargetName; the terminator
    // bounds the read that follows.
    info.FullTargetName[MAX_PATH - 1] = u'\0';
    const std::u16string target(info.FullTargetName);
    std::string nativeTarget;
    // A bad path or a failed extraction does not end the walk by itself: the code goes to the
    // callback in Win32Error, and its verdict decides.
    const DWORD outcome = posix::ToNativePath(target, nativeTarget)
                              ? ExtractFile(decompressor.get(), file, nativeTarget)
                              : ERROR_INVALID_PARAMETER;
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
  // Clears codes left by callbacks or by a failed extraction that the callback accepted.
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

}  // namespace platform
