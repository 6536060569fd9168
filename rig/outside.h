// The line to rig/outside, the Python process that plays the MFA server and the security keys.
#pragma once

#include <winsock2.h>

#include <nlohmann/json.hpp>
#include <string>

#include "platform/unique_handle.h"

namespace rig {

using Json = nlohmann::json;

// A connection to the port that scripts/with-rig leaves in RIG_PORT.
class Connection {
public:
    Connection();

    bool Send(std::string_view bytes);
    bool Receive(char* bytes, size_t count);  // all of them
    std::string ReceiveLine();
    void Shutdown();

private:
    UniqueHandle<SOCKET, closesocket> _socket;
};

// One world out there, which nobody else sees. It ends with this object.
class Outside {
public:
    // Calls a method of the Python World, such as "server.oath.add_user". Throws what it raises.
    Json Call(const std::string& method, const Json& arguments = Json::object());

private:
    Connection _connection;
};

}  // namespace rig
