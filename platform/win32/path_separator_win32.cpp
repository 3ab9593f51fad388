#include "platform/path.h"

namespace platform {

const char16_t PATH_SEPARATOR = u'\\';

}  // namespace platform
