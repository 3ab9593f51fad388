// Parsing the PE headers into a PeLayout, with the resource signature. Internal to KvImageHlp.
#pragma once

#include "sigcheck/image_file.h"
#include "sigcheck/kv_image_hlp.h"

bool ParsePeLayout(IImageFile& file, PeLayout& layout);
