// The bridge to the Adaxes credential provider, whose password-reset link the tile shows as its own. Whatever goes
// wrong with that provider only leaves the link hidden.
#include "client/log/guard.h"
#include "platform/text.h"
#include "platform/unique_handle.h"
#include "provider/tile/credential.h"
#include "provider/tile/reset_link_events.h"

namespace {

constexpr std::string_view kDiscovering = "VeltraneIdCredential::DiscoverPasswordReset";
constexpr wchar_t kAdaxesClassId[] = L"{FBB91FEC-A651-4A42-BEA4-6B78EB772FFA}";
constexpr wchar_t kResetLinkLabel[] = L"AdaxesResetPassword";

// True for a success.
bool DisplayComResult(const char* request, HRESULT hr) {
    LOG_AS("VeltraneIdCredential::DisplayComResult");
    if (SUCCEEDED(hr)) {
        LOG_TRACE("Request=%s OK.", request);
    } else {
        LOG_TRACE("FAILED HRESULT= 0x%0x.", static_cast<unsigned>(hr));
    }
    return SUCCEEDED(hr);
}

ComPtr<ICredentialProvider> CreateAdaxesProvider() {
    LOG_AS(kDiscovering);
    LOG_TRACE("Getting Adaxes CLSIDFromString({FBB91FEC-A651-4A42-BEA4-6B78EB772FFA})).");
    CLSID classId{};
    if (!DisplayComResult("Getting Adaxes CLSIDFromString()", CLSIDFromString(kAdaxesClassId, &classId))) {
        LOG_TRACE("Adaxes CLSID not found. Turning off Adaxes.");
        return nullptr;
    }
    ComPtr<ICredentialProvider> provider;
    const HRESULT hr = CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(provider.GetAddressOf()));
    if (!DisplayComResult("CoCreateInstance(CLSID_AdaxesCredProv)", hr) || !provider) {
        LOG_TRACE("Creating Adaxes CredentialProvider Object FAILED. Turning off Adaxes.");
        return nullptr;
    }
    return provider;
}

// The link is the provider's last field, and is addressed by its index.
std::optional<DWORD> FindResetLink(ICredentialProvider& provider) {
    LOG_AS(kDiscovering);
    DWORD count = 0;
    if (!DisplayComResult("SetUsageScenario()", provider.SetUsageScenario(CPUS_LOGON, 0)) ||
        !DisplayComResult("GetFieldDescriptorCount()", provider.GetFieldDescriptorCount(&count))) {
        return std::nullopt;
    }
    LOG_TRACE("GetFieldDescriptorCount() FieldCount=%d.", static_cast<int>(count));
    if (count == 0) {
        LOG_TRACE("FieldCount = 0. Turning off Adaxes.");
        return std::nullopt;
    }

    UniqueCoTaskMem<CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR> field;
    if (FAILED(provider.GetFieldDescriptorAt(count - 1, field.put())) || !field) {
        LOG_TRACE(
            "GetFieldDescriptorAt(_dwAdaxesLinkFieldId - 1) FAILED. AdaxesResetPassword disabled. Turning off Adaxes.");
        return std::nullopt;
    }
    const UniqueCoString label(field->pszLabel);
    LOG_TRACE("GetFieldDescriptorAt(_dwAdaxesLinkFieldId - 1) label=%s dwFieldId=%d type=%d.",
              ToAnsi(ViewOf(label.get())).c_str(), static_cast<int>(field->dwFieldID), field->cpft);
    if (!EqualsIgnoreCase(ViewOf(label.get()), kResetLinkLabel)) {
        LOG_TRACE("Field label is not AdaxesResetPassword disabled. Turning off Adaxes.");
        return std::nullopt;
    }
    return count - 1;
}

ComPtr<ICredentialProviderCredential> FirstCredential(ICredentialProvider& provider) {
    LOG_AS(kDiscovering);
    DWORD count = 0;
    DWORD defaultIndex = 0;
    BOOL autoLogon = FALSE;
    if (!DisplayComResult("GetCredentialCount()", provider.GetCredentialCount(&count, &defaultIndex, &autoLogon))) {
        return nullptr;
    }

    ComPtr<ICredentialProviderCredential> credential;
    if (!DisplayComResult("GetCredentialAt()", provider.GetCredentialAt(0, &credential)) || !credential) {
        LOG_TRACE("GetCredentialAt(0) Failed. Turning off Adaxes.");
        return nullptr;
    }
    LOG_TRACE("GetCredentialAt(0) OK.");
    return credential;
}

}  // namespace

void VeltraneIdCredential::DiscoverPasswordReset() {
    Guard(false, [&] {
        const ComPtr<ICredentialProvider> provider = CreateAdaxesProvider();
        const auto link = provider ? FindResetLink(*provider.Get()) : std::nullopt;
        if (!link) return false;
        _pAdaxesCredential = FirstCredential(*provider.Get());
        if (!_pAdaxesCredential) return false;
        _pAdaxesProvider = provider;
        _dwAdaxesLinkFieldId = *link;
        return true;
    });
}

// A failed wiring is tried again at the next selection.
void VeltraneIdCredential::WireResetLink() {
    LOG_AS("VeltraneIdCredential::SetSelected");
    if (_pAdaxesEvents || !_pAdaxesProvider || !_pCredProvCredentialEvents) return;

    LOG_TRACE("Creating Adaxes CredentialProviderCredentialEvents2 object.");
    const ComPtr<CAdaxesCredentialProverEvents> sink = MakeComObject<CAdaxesCredentialProverEvents>();
    if (!DisplayComResult("CreateInstance(IID_ICredentialProviderCredentialEvents)", sink ? S_OK : E_OUTOFMEMORY)) {
        LOG_TRACE("Creating Adaxes CredentialProviderCredentialEvents2 object FAILED. Adaxes turned off.");
        return;
    }

    LOG_TRACE("Getting parent HWND.");
    if (!DisplayComResult("Getting parent HWND", _pCredProvCredentialEvents->OnCreatingWindow(&sink->parentWindow))) {
        LOG_TRACE("Getting parent FAILED. Adaxes turned off.");
        return;
    }

    LOG_TRACE("Parent HWND=%p.", static_cast<void*>(sink->parentWindow));
    if (!DisplayComResult("_pAdaxesCredential->Advise()", _pAdaxesCredential->Advise(sink.Get()))) {
        LOG_TRACE("_pAdaxesCredential->Advise() FAILED . Adaxes turned off.");
        return;
    }
    _pAdaxesEvents = sink.Get();
    ShowField(SFI_PASSSWORD_RESET_LINK, true);
}

void VeltraneIdCredential::ForwardResetClick() {
    LOG_AS("VeltraneIdCredential::CommandLinkClicked");
    if (!_pAdaxesCredential) return;
    const ComPtr<ICredentialProviderCredential> keepAlive(
        this);  // the reset runs a dialog, and the host goes on meanwhile
    LOG_TRACE("Calling Adaxes CommandLinkClicked(%d).", static_cast<int>(_dwAdaxesLinkFieldId));
    if (!DisplayComResult("_pAdaxesCredential->CommandLinkClicked()",
                          _pAdaxesCredential->CommandLinkClicked(_dwAdaxesLinkFieldId))) {
        LOG_TRACE("_pAdaxesCredential->CommandLinkClicked() FAILED. .");
    }
}
