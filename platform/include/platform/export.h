// Marks the seam's API: the only symbols libNuvoPlatform exports (it is built with hidden
// visibility, so its helpers stay inside it).
#pragma once

#if defined(_WIN32)
#ifdef NUVO_PLATFORM_BUILDING
#define NUVO_PLATFORM_API __declspec(dllexport)
#else
#define NUVO_PLATFORM_API __declspec(dllimport)
#endif
#else
#define NUVO_PLATFORM_API __attribute__((visibility("default")))
#endif
