// minizip's file functions over the platform's streams, so that an archive path given in UTF-16
// reaches the system without a lossy detour through an 8-bit code page. The path handed to
// unzOpen2_64 is a pointer to a std::u16string.
#pragma once

#include <ioapi.h>

void FillPlatformFileFunctions(zlib_filefunc64_def* functions);
