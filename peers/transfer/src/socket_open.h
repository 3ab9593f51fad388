// The socket of a connection that curl asks for (CURLOPT_OPENSOCKETFUNCTION), opened here so
// that a failure keeps its system code: curl reports a socket it could not open as a refused
// connection, without the code, and "too many open files" must reach the user as such. One
// implementation per system (socket_open_posix.cpp, socket_open_win32.cpp).
#pragma once

#include <curl/curl.h>

namespace transfer {

// CURL_SOCKET_BAD when it cannot be opened; error then holds the system's code.
curl_socket_t OpenSocket(const curl_sockaddr& address, long& error);

}  // namespace transfer
