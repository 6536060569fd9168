// The ways in which a server can keep an exchange going past its time-out, for the rig's MFA server to play. The
// transport's tests and the DLL's share them.
#pragma once

#include <ostream>
#include <string>

#include "rig/outside.h"

namespace rig {

struct SlowServer {
    const char* name;
    Json mischief;
    // The step that the exchange is at when it gives up. WinHTTP under Wine reads the whole head of the reply before it
    // says that the request has gone, so a server that keeps back its head is given up on while "connecting and
    // sending".
    const char* stage;
};

inline void PrintTo(const SlowServer& server, std::ostream* out) {
    *out << server.name;
}

// What every one of these is held to: the time-out that it is given, and the second past it that the exchange may take.
inline constexpr unsigned kSlowTimeOutSeconds = 5;
inline constexpr unsigned kSlowBoundMs = kSlowTimeOutSeconds * 1000 + 1000;

namespace slow_servers {

// A path that carries the request at once and the server's bytes this many a second: the handshake ends well inside the
// time-out, and a long reply cannot come back in it.
inline constexpr int kSlowPathBytesASecond = 2000;
inline const std::string kLongReply = R"({"errorCode":0,"filler":")" + std::string(40000, 'x') + "\"}";

// A chunked reply whose first chunk is whole.
inline const std::string kFirstChunk = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\n{\r\n";

// Longer than the bound by far, so that a client that waits for the server to stop is seen to.
inline constexpr double kLasting = 3 * kSlowTimeOutSeconds;

inline Json Stream(const std::string& start, const std::string& unit, double gap) {
    return {{"how", "stream"}, {"body", start}, {"end", unit}, {"gap", gap}, {"lasting", kLasting}};
}

}  // namespace slow_servers

// A byte just inside the time-out, a byte a second, a body without end; then, a byte every 0.3 s, the next chunk's size
// line, an extension of it, or a chunk's data that no line end follows; and sent as fast as the line takes them,
// the digits of a size line or the lines of the head.
inline const SlowServer kSlowServers[] = {
    {"HeadByteJustInsideTheTimeOut",
     {{"how", "trickle_head"}, {"gap", 0.98 * kSlowTimeOutSeconds}},
     "connecting and sending"},
    {"HeadByteThenSilence",
     {{"how", "trickle_head"}, {"gap", 0.98 * kSlowTimeOutSeconds}, {"count", 1}},
     "connecting and sending"},
    {"HeadByteASecond", {{"how", "trickle_head"}, {"gap", 1.0}}, "connecting and sending"},
    {"EndlessChunks", {{"how", "chunked"}, {"body", "{"}, {"end", "never"}, {"gap", 0.3}}, "waiting for the body"},
    {"TricklingChunkSize", slow_servers::Stream(slow_servers::kFirstChunk, "0", 0.3), "waiting for the body"},
    {"TricklingChunkExtension", slow_servers::Stream(slow_servers::kFirstChunk + "1;", "x", 0.3),
     "waiting for the body"},
    {"ChunkWithoutLineEnd", slow_servers::Stream(slow_servers::kFirstChunk + "1\r\n{", "x", 0.3),
     "waiting for the body"},
    {"FloodOfSizeDigits", slow_servers::Stream(slow_servers::kFirstChunk, "0", 0), "waiting for the body"},
    {"FloodOfHeadLines", slow_servers::Stream("HTTP/1.1 200 OK\r\n", "X-Filler: 0\r\n", 0), "connecting and sending"},
};

}  // namespace rig
