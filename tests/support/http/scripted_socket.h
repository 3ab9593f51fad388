// The few socket calls of the scripted server, one implementation per system
// (scripted_socket_posix.cpp, scripted_socket_win32.cpp). A socket is a number, NO_SOCKET when
// there is none; the interface names no system type.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace scripted_socket {

using Socket = std::intptr_t;
constexpr Socket NO_SOCKET = -1;

// A listener on 127.0.0.1 at a port the system picks, given in port; NO_SOCKET when it cannot.
Socket Listen(int& port);
// Whether the socket has something to read (a connection, for a listener) within ms.
bool WaitReadable(Socket socket, int ms);
Socket Accept(Socket listener);
// Bytes read; 0 once the peer has closed, < 0 on an error.
std::int64_t Receive(Socket socket, char* buffer, std::size_t size);
// Sends every byte, waiting for room a look at a time; false when the peer is gone or once
// stopping is set (a client that stopped reading must not keep the server from ending).
bool SendAll(Socket socket, const std::string& bytes, const std::atomic<bool>& stopping);
// Ends both directions.
void Shutdown(Socket socket);
void Close(Socket socket);

}  // namespace scripted_socket
