#include "download/task.h"
#include "pe/missing_generated.h"
