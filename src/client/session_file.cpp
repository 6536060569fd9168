// The session grace period, and the file in which another program records a user's last full sign-in.
#include <ctime>

#include "client/build_settings.h"
#include "client/log/log.h"
#include "client/registry.h"
#include "client/util.h"
#include "platform/known_folders.h"

namespace {

constexpr size_t kMaxTimeLength = 58;
constexpr size_t kMaxHashLength = 258;
constexpr size_t kMaxHashInputLength = 258;

std::optional<std::wstring> SessionFilePath(const CkString& user) {
    // The name may have been typed at the logon screen, and must not lead out of the folder or into a stream.
    if (user.utf8().find_first_of("\\/:") != std::string_view::npos) return std::nullopt;

    const auto folder = ProductDataFolder();
    if (!folder) return std::nullopt;
    std::wstring path = *folder + L"\\CP Session Mgr\\" + user.wide().c_str() + L".txt";
    return path.size() < MAX_PATH ? std::optional(std::move(path)) : std::nullopt;
}

// Enough of the file for its two lines; nothing when it cannot be read.
std::string ReadStartOf(const std::wstring& path) {
    const UniqueKernelHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // A name such as COM1 opens a device, where a read may never return.
    if (!file || GetFileType(file.get()) != FILE_TYPE_DISK) return {};

    char text[kMaxTimeLength + kMaxHashLength + 4];
    DWORD size = 0;
    return ReadFile(file.get(), text, sizeof text, &size, nullptr) ? std::string(text, size) : "";
}

std::optional<std::string> TakeLine(std::string_view& text, size_t maxLength) {
    if (text.empty()) return std::nullopt;
    std::string_view line = text.substr(0, text.find('\n'));
    text.remove_prefix(std::min(line.size() + 1, text.size()));
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line.size() <= maxLength ? std::optional(std::string(line)) : std::nullopt;
}

std::optional<std::string> ReadLastLogin(const CkString& user) {
    LOG_AS("VNRegistry::ReadRegistrySessionParams");
    const auto path = SessionFilePath(user);
    if (!path) return std::nullopt;

    const std::string content = ReadStartOf(*path);
    std::string_view rest = content;
    auto lastLogin = TakeLine(rest, kMaxTimeLength);
    const auto hash = TakeLine(rest, kMaxHashLength);
    if (!lastLogin || !hash) return std::nullopt;

    const std::string input = Format(build_settings::kSessionSaltFormat, user.ansi().c_str(), lastLogin->c_str());
    if (input.size() > kMaxHashInputLength) return std::nullopt;
    if (VNUtil::Sha256(input, VNUtil::DigestEncoding::base64) != CkString(*hash)) {
        LOG_TRACE("Session file hash mismatch for user %s. Forcing MFA.", user.ansi().c_str());
        return std::nullopt;
    }
    return lastLogin;
}

}  // namespace

SessionParams VNRegistry::ReadRegistrySessionParams(const CkString& user) {
    return {ReadRegistryText("SessionSeconds").value_or("0"), ReadLastLogin(user).value_or("0")};
}

bool VNUtil::IsSessionValid(const CkString& user) {
    LOG_TRACE("START.");
    const SessionParams session = VNRegistry::ReadRegistrySessionParams(user);
    LOG_TRACE("Registry: user =%s, duration time (secs) = %s last login (secs)= %s .", user.ansi().c_str(),
              session.seconds.c_str(), session.lastLogin.c_str());
    if (session.seconds == "0") {
        LOG_TRACE("SessionTime.equals(0) - session handling disabled. Always requiring login..");
        return false;
    }

    const int32_t duration = LeadingInteger(session.seconds);
    const int32_t last = LeadingInteger(session.lastLogin);
    const long long now = std::time(nullptr);
    LOG_TRACE("session duration time (secs)=%d last login (secs)=%d current time (secs)=%lld.", duration, last, now);
    if (last != 0 && last <= now && now <= int64_t{last} + duration) {
        LOG_TRACE("SESSION is VALID.");
        return true;
    }
    LOG_EVENT(events::kSessionExpired, "SESSION is NOT VALID.");
    return false;
}
