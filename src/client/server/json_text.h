// JSON text that comes from outside: parsed within bounds, and shown in the log without its secrets.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

using Json = nlohmann::json;

// One JSON value and nothing but white space after it. Throws a Json::exception otherwise, and also for nesting far
// deeper than any message has: the library copies, compares and writes by recursion.
Json ParseJson(std::string_view text);

// `text` with the value of every member that holds a secret replaced by "********". A text that is not JSON is hidden
// whole, because nobody can tell where its secrets end.
std::string MaskSecrets(std::string_view text);
