/*
 * Lets minizip read and write through stdio streams opened from UTF-16 paths.
 * FillPlatformFileFunctions installs the callbacks; OpenStream returns a FILE pointer, which
 * minizip hands back to the others as the stream until CloseStream ends it. No state is kept
 * outside that stream.
 */
#include "util/zip_platform_io.h"

#include <cstdio>
#include <string>

#include "platform/file_stream.h"

namespace {

voidpf ZCALLBACK OpenStream(voidpf, const void* filename, int mode) {
  if (filename == nullptr) return nullptr;
  // The cast is valid only if the caller passed a std::u16string pointer as the path; an 8-bit
  // string here would be undefined behaviour.
  const auto& path = *static_cast<const std::u16string*>(filename);
  const char* streamMode = "rb";
  // Tested before the create flag, so a mode carrying both opens the existing file without
  // truncating it.
  if ((mode & ZLIB_FILEFUNC_MODE_EXISTING) != 0) {
    streamMode = "r+b";
  } else if ((mode & ZLIB_FILEFUNC_MODE_CREATE) != 0) {
    streamMode = "wb";
  }
  return platform::OpenFileStream(path, streamMode);
}

uLong ZCALLBACK ReadStream(voidpf, voidpf stream, void* buffer, uLong size) {
  // A short count can mean end of file or a failure; StreamError tells them apart.
  return static_cast<uLong>(std::fread(buffer, 1, size, static_cast<std::FILE*>(stream)));
}

uLong ZCALLBACK WriteStream(voidpf, voidpf stream, const void* buffer, uLong size) {
  return static_cast<uLong>(std::fwrite(buffer, 1, size, static_cast<std::FILE*>(stream)));
}

ZPOS64_T ZCALLBACK TellStream(voidpf, voidpf stream) {
  const std::int64_t position = platform::TellFileStream(static_cast<std::FILE*>(stream));
  // minizip expects an all-ones value for failure.
  return position < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(position);
}

long ZCALLBACK SeekStream(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  int whence = SEEK_SET;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_CUR: whence = SEEK_CUR; break;
    case ZLIB_FILEFUNC_SEEK_END: whence = SEEK_END; break;
    case ZLIB_FILEFUNC_SEEK_SET: whence = SEEK_SET; break;
    // An unknown origin fails without moving the stream.
    default: return -1;
  }
  return platform::SeekFileStream(static_cast<std::FILE*>(stream),
                                  static_cast<std::int64_t>(offset), whence)
             ? 0
             : -1;
}

int ZCALLBACK CloseStream(voidpf, voidpf stream) {
  return std::fclose(static_cast<std::FILE*>(stream));
}

int ZCALLBACK StreamError(voidpf, voidpf stream) {
  return std::ferror(static_cast<std::FILE*>(stream));
}

}  // namespace

void FillPlatformFileFunctions(zlib_filefunc64_def* functions) {
  functions->zopen64_file = OpenStream;
  functions->zread_file = ReadStream;
  functions->zwrite_file = WriteStream;
  functions->ztell64_file = TellStream;
  functions->zseek64_file = SeekStream;
  functions->zclose_file = CloseStream;
  functions->zerror_file = StreamError;
  functions->opaque = nullptr;
}
