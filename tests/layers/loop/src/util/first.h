#pragma once
#include "util/second.h"
