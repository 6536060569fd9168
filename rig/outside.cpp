/*
 * Carries method calls to the rig's other process as one line of JSON each way over a loopback TCP
 * connection. Outside::Call sends a request and blocks until the whole line of its answer is in,
 * so a connection carries one request at a time.
 */
#include "rig/outside.h"

#include <cstdlib>
#include <stdexcept>

namespace rig {

Connection::Connection() {
    const char* port = std::getenv("RIG_PORT");
    if (port == nullptr) throw std::runtime_error("RIG_PORT is not set: run this program through scripts/with-rig");
    static WSADATA winsock;
    // A static initialiser, so Winsock starts once per process, before the first socket call,
    // however many connections follow.
    [[maybe_unused]] static const int started = WSAStartup(MAKEWORD(2, 2), &winsock);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(std::stoi(port)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    _socket.reset(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    const BOOL on = TRUE;
    // Small requests that each wait for an answer would suffer from Nagle's delay.
    setsockopt(_socket.get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    if (connect(_socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("rig/outside does not answer");
    }
}

bool Connection::Send(std::string_view bytes) {
    return send(_socket.get(), bytes.data(), static_cast<int>(bytes.size()), 0) == std::ssize(bytes);
}

bool Connection::Receive(char* bytes, size_t count) {
    while (count > 0) {
        const int received = recv(_socket.get(), bytes, static_cast<int>(count), 0);
        // Zero means that the peer has closed, a negative result is an error; either way the
        // buffer may be partly filled.
        if (received <= 0) return false;
        bytes += received;
        count -= received;
    }
    return true;
}

// Nothing follows a line until the next request, so reading ahead loses nothing.
std::string Connection::ReceiveLine() {
    std::string line;
    while (!line.ends_with('\n')) {
        char chunk[4096];
        const int received = recv(_socket.get(), chunk, sizeof chunk, 0);
        if (received <= 0) throw std::runtime_error("rig/outside has gone");
        line.append(chunk, received);
    }
    return line;
}

void Connection::Shutdown() {
    shutdown(_socket.get(), SD_SEND);
}

Json Outside::Call(const std::string& method, const Json& arguments) {
    // dump() without an indent escapes line breaks inside strings, so the one added here ends the
    // request.
    _connection.Send(Json{{"call", method}, {"args", arguments}}.dump() + '\n');
    const Json answer = Json::parse(_connection.ReceiveLine());
    if (answer.contains("error")) throw std::runtime_error(answer["error"].get<std::string>());
    return answer["result"];
}

}  // namespace rig
