#pragma once
#include "download/task.h"
