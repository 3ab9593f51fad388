// What a socket error code that libcurl reports (CURLINFO_OS_ERRNO) means, one implementation per
// system (socket_error_posix.cpp, socket_error_win32.cpp): errno values here, Winsock's there.
#pragma once

namespace xldl {

// NO_DESCRIPTORS: the process (or the system) has no descriptor left for another socket.
enum class SocketError { NONE, REFUSED, TIMED_OUT, UNREACHABLE, RESET, NO_DESCRIPTORS, OTHER };

SocketError ClassifySocketError(long code);

}  // namespace xldl
