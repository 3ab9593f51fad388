// Lets an ELF library carry a link time stamp the way a PE file carries one in its header:
//
//   NUVO_DEFINE_LINK_TIMESTAMP_NOTE(1560960000);   // at namespace scope, once per library
//
// ReadLinkTimeStamp and GetLoadedLibraryLinkTimeStamp then find it.
//
// The link-time note: an ELF note of name "NuvoLinkTime" and type 1 whose descriptor is the
// 32-bit time stamp. It lives in its own allocated SHT_NOTE section, so the linker puts it into
// a PT_NOTE segment where a loaded library's program headers find it.
#pragma once

#include <cstdint>

namespace platform {

struct LinkTimeStampNote {
  std::uint32_t nameSize;
  std::uint32_t descriptorSize;
  std::uint32_t type;
  char name[16];  // "NuvoLinkTime", padded to 4 bytes
  std::uint32_t stamp;
};

inline constexpr char LINK_TIMESTAMP_NOTE_NAME[] = "NuvoLinkTime";
constexpr std::uint32_t LINK_TIMESTAMP_NOTE_TYPE = 1;

constexpr LinkTimeStampNote MakeLinkTimeStampNote(std::uint32_t stamp) {
  return LinkTimeStampNote{13, 4, LINK_TIMESTAMP_NOTE_TYPE,
                           {'N', 'u', 'v', 'o', 'L', 'i', 'n', 'k', 'T', 'i', 'm', 'e', '\0'},
                           stamp};
}

}  // namespace platform

#ifdef _WIN32
// A PE file carries this in its own header or resources; nothing to add.
#define NUVO_DEFINE_LINK_TIMESTAMP_NOTE(stamp) static_assert(true)
#else
#define NUVO_DEFINE_LINK_TIMESTAMP_NOTE(stamp)                                          \
  extern "C" __attribute__((section(".note.nuvo.linktime"), used, aligned(4),           \
                            visibility("hidden")))                                      \
  const ::platform::LinkTimeStampNote nuvoLinkTimeStampNote =                           \
      ::platform::MakeLinkTimeStampNote(static_cast<std::uint32_t>(stamp))
#endif
