#include "ipc/channel.h"
#include "frame.h"
