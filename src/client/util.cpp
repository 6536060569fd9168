#include "client/util.h"

#include "client/log/guard.h"
#include "client/registry.h"
#include "client/server/commands.h"
#include "platform/crypto.h"
#include "platform/text.h"

namespace {

std::string SystemMessage(DWORD code) {
    UniqueLocal<char> text;
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
                   code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(text.put()), 0, nullptr);
    return text ? text.get() : "";
}

UniqueCoString CopyNamePart(std::wstring_view text, const char* part) {
    LOG_AS("VNUtil::SplitDomainAndUsernameEx");
    const auto length = static_cast<int>(text.size());
    LOG_TRACE("Allocating buffer for psz_%s.  length: %d", part, length);
    UniqueCoString copy(static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t))));
    if (!copy) {
        LOG_TRACE("Allocating buffer for psz_%s.  length: %d FAILED. Returning E_OUTOFMEMORY", part, length);
        return {};
    }
    LOG_TRACE("Copying %s to psz_%s. length: %d", part, part, length);
    *std::ranges::copy(text, copy.get()).out = L'\0';
    return copy;
}

}  // namespace

bool VNUtil::AuthenticateUser(const wchar_t* domain, const wchar_t* user, const wchar_t* password, bool interactive,
                              CkString& errorText, DWORD& errorCode) {
    errorCode = ERROR_SUCCESS;
    UniqueKernelHandle token;
    if (LogonUserW(user, domain, password, interactive ? LOGON32_LOGON_INTERACTIVE : LOGON32_LOGON_NETWORK,
                   LOGON32_PROVIDER_DEFAULT, token.put())) {
        return true;
    }

    errorCode = GetLastError();
    if (errorCode != ERROR_SUCCESS) {
        const std::string message = SystemMessage(errorCode);
        errorText = CkString::FromAnsi(message + Format(".Error=%d", static_cast<int>(errorCode)));
        LOG_EVENT(events::kAuthenticationFailed, "Authentication failed. Error=%d %s", static_cast<int>(errorCode),
                  message.c_str());
    }
    return false;
}

HRESULT VNUtil::SplitDomainAndUsernameEx(std::wstring_view qualifiedUserName, AccountName& name, bool forceLocalAuth,
                                         std::wstring_view defaultDomain) {
    LOG_SCOPE();
    LOG_TRACE("pszQualifiedUserName: %s pszDefaultDomain: %s b_force_local_auth: %s", ToAnsi(qualifiedUserName).c_str(),
              ToAnsi(defaultDomain).c_str(), BoolText(forceLocalAuth));

    std::wstring_view domain = defaultDomain.empty() ? L"." : defaultDomain;
    std::wstring_view user = qualifiedUserName;
    if (const size_t backslash = qualifiedUserName.find(L'\\'); backslash != std::wstring_view::npos) {
        LOG_TRACE("Processing NetBios style user name.");
        domain = qualifiedUserName.substr(0, backslash);
        user = qualifiedUserName.substr(backslash + 1);
    } else if (const size_t at = qualifiedUserName.find(L'@'); at != std::wstring_view::npos) {
        LOG_TRACE("Processing UPN style user name.");
        user = qualifiedUserName.substr(0, at);
        domain = qualifiedUserName.substr(at + 1);
    } else {
        LOG_TRACE("No domain delimeter. pch_whack == nullptr && pch_at == nullptr");
    }

    name = {CopyNamePart(domain, "domain"), CopyNamePart(user, "username")};
    if (name.domain && name.user) return S_OK;
    name = {};
    return E_OUTOFMEMORY;
}

std::optional<CkString> VNUtil::Sha256(std::string_view text, DigestEncoding encoding) {
    Bytes digest;
    if (HashSha256(AsBytes(text), digest)) return std::nullopt;
    return CkString(encoding == DigestEncoding::hex ? ToHex(digest) : Base64Encode(digest));
}

std::optional<std::wstring> VNUtil::GetLocalComputerName() {
    wchar_t name[32] = {};
    DWORD length = std::size(name);
    if (GetComputerNameExW(ComputerNameNetBIOS, name, &length)) return name;
    LOG_ERROR("GetLocalComputerName ERROR: %d).", static_cast<int>(GetLastError()));
    return std::nullopt;
}

bool VNUtil::IsMfaServerReachable() {
    // "Unreachable" can waive the second factor, so a failure on this side must not be taken for it.
    return Guard(true, [] {
        if (VNRegistry::ReadRegistryBool("DisableMfaServerConnectivity", false)) {
            LOG_EVENT(
                events::kConnectivityCheckDisabled,
                "Disabling MFA server connectivity check via registry; forcing unreachable. Use for testing only!");
            return false;
        }
        return GetMfaServerTime().Post().ok();
    });
}
