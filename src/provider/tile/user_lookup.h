// What the server knows about a user, reduced to what the single-factor fall-back needs.
#pragma once

#include "client/server/post_result.h"
#include "platform/ck_string.h"

// As constructed, it stands for a server that was not asked because it is known to be unreachable.
struct UserLookup {
    enum class Outcome {
        unreachable,   // only this one lets the offline option apply
        localFailure,  // no request could be made, which says nothing about the server
        answered,
    };

    Outcome outcome = Outcome::unreachable;
    int32_t errorCode = HTTP_CONNECTION_ERROR;  // 0 only when the server really said so
    bool bypassMfa = false;
    int32_t deviceCount = 0;  // the active ones
};

// `operation` is the name that the log lines carry.
UserLookup LookUpUser(const CkString& user, std::string_view operation) noexcept;
