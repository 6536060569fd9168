// The administrator's bypass code. Neither the entered nor the stored code is ever logged, nor a digest of them.
#include "client/log/log.h"
#include "client/offline/client_lib.h"
#include "client/registry.h"
#include "client/util.h"

namespace {

constexpr size_t kMaxLengthAfterPrefix = 98;

// What follows `prefix`. A prefix that stands alone is no prefix, but a code in plain text.
std::optional<std::string_view> After(std::string_view prefix, std::string_view stored) {
    if (!stored.starts_with(prefix) || stored.size() == prefix.size()) return std::nullopt;
    return stored.substr(prefix.size());
}

}  // namespace

bool CVeltraneClientLib::Check2FABypassCode(const CkString& entered) {
    LOG_TRACE("START");
    const std::string stored = VNRegistry::ReadRegistryText("BypassCode", 255).value_or("");
    LOG_TRACE("Testing bypass code %s.", kHiddenValue);
    if (stored.empty()) {
        LOG_TRACE("bypass code empty = NOT ALLOWED.");
        return false;
    }
    if (stored.starts_with("{notallowed}")) {
        LOG_TRACE("bypasscode NOT ALLOWED.");
        return false;
    }

    if (const auto code = After("{pt}", stored)) {
        LOG_TRACE("bypasscode {pt}.");
        if (code->size() > kMaxLengthAfterPrefix || entered != CkString::FromAnsi(*code)) return false;
        LOG_EVENT(events::kBypassCodeUsed, "MFA bypass code ({pt}) was used to authenticate.");
        return true;
    }

    if (const auto digest = After("{sha256}", stored)) {
        LOG_TRACE("bypass code {sha256}1.");
        const auto enteredDigest = VNUtil::Sha256(entered.ansi().view(), VNUtil::DigestEncoding::base64);
        LOG_TRACE("bypass code {sha256}2.");
        if (enteredDigest != CkString(*digest)) return false;
        LOG_EVENT(events::kBypassCodeUsed, "MFA bypass code ({sha256}) was used to authenticate.");
        return true;
    }

    LOG_TRACE("bypass code plain text.");
    if (entered != CkString::FromAnsi(stored)) return false;
    LOG_EVENT(events::kBypassCodeUsed, "MFA bypass code was used to authenticate.");
    return true;
}
