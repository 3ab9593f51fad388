// The extraction's printed lines: printf-style formatting into the sink.
#pragma once

#include "util/unzip_to_folder.h"

void PrintZipMessage(const ZipMessageSink& sink, const char* format, ...);
