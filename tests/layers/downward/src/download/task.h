#pragma once
#include "ipc/channel.h"
#include "platform/types.h"
