// Lets an executable carry its file version the way a PE file carries its version resource:
//
//   NUVO_DEFINE_VERSION_NOTE(5, 1, 0, 1000);   // at namespace scope, once per executable
//
// GetFileVersionInfo then reads the block from the executable's file.
//
// The version note: an ELF note of name "NuvoVersion" and type 1 whose descriptor is a
// VS_VERSIONINFO block holding only its VS_FIXEDFILEINFO. It lives in its own SHT_NOTE section
// (".note.nuvo.version"; the assembler gives ".note*" sections that type) and is kept by the
// compiler even though nothing refers to it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file_version_info.h"

namespace platform {

struct VersionNote {
  std::uint32_t nameSize;
  std::uint32_t descriptorSize;
  std::uint32_t type;
  char name[12];
  // VS_VERSIONINFO
  std::uint16_t length;
  std::uint16_t valueLength;
  std::uint16_t valueType;
  char16_t key[16];
  std::uint16_t padding;
  FixedFileInfo value;
};

constexpr std::uint32_t VERSION_NOTE_HEADER_SIZE = 24;  // sizes, type and padded name
static_assert(sizeof(VersionNote) == VERSION_NOTE_HEADER_SIZE + 92);
static_assert(offsetof(VersionNote, value) % 4 == 0);

constexpr VersionNote MakeVersionNote(std::uint16_t major, std::uint16_t minor,
                                      std::uint16_t build, std::uint16_t revision) {
  const DWORD versionMS = static_cast<DWORD>(major) << 16 | minor;
  const DWORD versionLS = static_cast<DWORD>(build) << 16 | revision;
  return VersionNote{
      12,
      sizeof(VersionNote) - VERSION_NOTE_HEADER_SIZE,
      1,
      {'N', 'u', 'v', 'o', 'V', 'e', 'r', 's', 'i', 'o', 'n', '\0'},
      sizeof(VersionNote) - VERSION_NOTE_HEADER_SIZE,
      sizeof(FixedFileInfo),
      0,  // binary value
      u"VS_VERSION_INFO",
      0,
      FixedFileInfo{
          VS_FFI_SIGNATURE,
          0x00010000,  // structure version 1.0
          versionMS, versionLS, versionMS, versionLS,
          0x3F,        // VS_FFI_FILEFLAGSMASK
          0,
          0x00040004,  // VOS_NT_WINDOWS32
          1,           // VFT_APP
          0, 0, 0},
  };
}

}  // namespace platform

#ifdef _WIN32
// A PE file carries this in its own header or resources; nothing to add.
#define NUVO_DEFINE_VERSION_NOTE(major, minor, build, revision) static_assert(true)
#else
#define NUVO_DEFINE_VERSION_NOTE(major, minor, build, revision)                         \
  extern "C" __attribute__((section(".note.nuvo.version"), used, aligned(4)))          \
  const ::platform::VersionNote nuvoVersionNote =                                       \
      ::platform::MakeVersionNote((major), (minor), (build), (revision))
#endif
