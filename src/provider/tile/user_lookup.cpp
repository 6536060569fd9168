#include "provider/tile/user_lookup.h"

#include <algorithm>

#include "client/log/guard.h"
#include "client/server/commands.h"

namespace {

// In place of the 0 that a reply without a verdict reads as.
constexpr int32_t kNoVerdict = -1;

UserLookup ReadAnswer(const FindUserResponse& reply, std::string_view operation) {
    UserLookup lookup{UserLookup::Outcome::answered, reply.error_code()};
    if (!reply.succeeded()) {
        if (lookup.errorCode == 0) lookup.errorCode = kNoVerdict;
        LOG_SIGNED(LogTrace, operation, __LINE__,
                   "User NOT found. http_result->error_code(): %d find_user_error_code: %d", 0, lookup.errorCode);
        return lookup;
    }
    lookup.bypassMfa = reply.bypass_mfa();
    lookup.deviceCount = static_cast<int32_t>(std::ranges::count_if(reply.devices(), &Token::IsActive));
    LOG_SIGNED(LogTrace, operation, __LINE__, "User FOUND. bypass_mfa: %s device_count: %d find_user_response_code: %d",
               BoolText(lookup.bypassMfa), lookup.deviceCount, lookup.errorCode);
    return lookup;
}

}  // namespace

UserLookup LookUpUser(const CkString& user, std::string_view operation) noexcept {
    constexpr UserLookup kLocalFailure{UserLookup::Outcome::localFailure};
    return Guard(kLocalFailure, [&] {
        FindUser command;
        command.request().username = std::string(user.utf8());
        if (command.Post().ok()) return ReadAnswer(*command.response(), operation);
        return command.request().IsValid() ? UserLookup{} : kLocalFailure;
    });
}
