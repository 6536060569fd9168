/*
 * Plays the Windows sign-in screen for one credential. Screen receives what the credential reports
 * through its events, while Tile makes the host's calls in order: advise, read the fields, select,
 * type, serialize, report the result, deselect and unadvise. Submit turns the outcome into a line
 * whose opening words tell a success from a refusal by the module, a refusal by Windows and a
 * failure.
 */
#include "rig/tile.h"

#include "platform/text.h"
#include "rig/hex.h"
#include "rig/logon_host.h"

namespace rig {
namespace {

// Positive, so SUCCEEDED holds for it and Submit has to compare for equality.
constexpr HRESULT kRefusal = 1244;

}  // namespace

HRESULT Screen::QueryInterface(REFIID riid, void** ppv) {
    return QueryAmong<ICredentialProviderCredentialEvents, ICredentialProviderCredentialEvents2>(riid, ppv);
}

HRESULT Screen::SetFieldState(Credential*, DWORD field, CREDENTIAL_PROVIDER_FIELD_STATE state) {
    fields.at(field).state = state;
    return S_OK;
}

HRESULT Screen::SetFieldInteractiveState(Credential*, DWORD field, CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE state) {
    fields.at(field).interactiveState = state;
    return S_OK;
}

HRESULT Screen::SetFieldString(Credential*, DWORD field, PCWSTR text) {
    fields.at(field).text = ToUtf8(text);
    return S_OK;
}

HRESULT Screen::SetFieldSubmitButton(Credential*, DWORD field, DWORD adjacentTo) {
    if (field != SFI_SUBMIT) return E_INVALIDARG;
    submitButtonAfter = adjacentTo;
    return S_OK;
}

// Without a window the credential gets a null owner and E_FAIL, which lets a test play a host that
// has none.
HRESULT Screen::OnCreatingWindow(HWND* owner) {
    *owner = window;
    return window != nullptr ? S_OK : E_FAIL;
}

HRESULT Screen::BeginFieldUpdates() {
    // Submit demands that this is back at 0, so each Begin needs its End by the time
    // GetSerialization returns.
    ++openUpdates;
    return S_OK;
}

HRESULT Screen::EndFieldUpdates() {
    --openUpdates;
    return S_OK;
}

Tile::Tile(ComPtr<ICredentialProviderCredential> tile, CREDENTIAL_PROVIDER_USAGE_SCENARIO scenario, Accounts& accounts,
           HWND window)
    : credential(std::move(tile)), _scenario(scenario), _accounts(accounts) {
    // Must precede Advise, after which the credential may ask for the window.
    screen->window = window;
    Require(credential->Advise(screen.Get()), "Advise");
    for (DWORD id = 0; id < SFI_NUM_FIELDS; ++id) {
        Screen::Field& field = screen->fields[id];
        Require(credential->GetFieldState(id, &field.state, &field.interactiveState), "GetFieldState");
        UniqueCoString text;
        // The result is not required to succeed, since a field such as a button need not have a
        // string.
        credential->GetStringValue(id, text.put());
        field.text = ToUtf8(ViewOf(text.get()));
    }
    Require(credential->GetSubmitButtonValue(SFI_SUBMIT, &screen->submitButtonAfter), "GetSubmitButtonValue");
    Select();
}

Tile::~Tile() {
    credential->SetDeselected();
    credential->UnAdvise();
}

bool Tile::Select() {
    BOOL autoLogon = FALSE;
    Require(credential->SetSelected(&autoLogon), "SetSelected");
    return autoLogon != FALSE;
}

void Tile::Type(FieldId field, const std::string& text) {
    screen->fields[field].text = text;
    Require(credential->SetStringValue(field, Widen(text, CP_UTF8).c_str()), "SetStringValue");
}

std::string Tile::Submit() {
    // Both this and CPSI_SUCCESS below are values that the check rejects, so a credential that
    // leaves an output unset is caught.
    auto response = CPGSR_RETURN_NO_CREDENTIAL_FINISHED;
    CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION serialization{};
    UniqueCoString text;
    auto icon = CPSI_SUCCESS;
    const HRESULT hr = credential->GetSerialization(&response, &serialization, text.put(), &icon);
    // Takes ownership before the check, so the buffer is freed even if that throws.
    const UniqueCoTaskMem<BYTE> buffer(serialization.rgbSerialization);

    const bool returned = hr == S_OK;
    const bool refused = hr == kRefusal;
    // S_OK goes with a buffer, no text and no icon; a refusal with a text, the error icon and no
    // buffer; a failure with none of them. Another success code, such as S_FALSE, fits no case and
    // throws.
    if ((!returned && !refused && SUCCEEDED(hr)) || screen->openUpdates != 0 ||
        response != (returned ? CPGSR_RETURN_CREDENTIAL_FINISHED : CPGSR_NO_CREDENTIAL_NOT_FINISHED) ||
        static_cast<bool>(buffer) != returned || static_cast<bool>(text) != refused ||
        icon != (refused ? CPSI_ERROR : CPSI_NONE)) {
        throw std::runtime_error("GetSerialization's outputs do not go with its result " + CodeText(hr));
    }
    if (returned) return HandToLsa(serialization);
    return refused ? "refused: " + ToUtf8(text.get()) : "failed: " + CodeText(hr);
}

std::string Tile::HandToLsa(const CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION& serialization) {
    if (serialization.clsidCredentialProvider != kProviderClassId) {
        throw std::runtime_error("a credential of another provider");
    }
    // A copy, because Submit frees the buffer on its return.
    lastBuffer.assign(serialization.rgbSerialization, serialization.rgbSerialization + serialization.cbSerialization);
    const LsaVerdict verdict = _accounts.Judge(serialization, _scenario);

    UniqueCoString text;
    auto icon = CPSI_NONE;
    // The credential hears the verdict whether it is good or bad, as from a real host.
    Require(credential->ReportResult(verdict.status, 0, text.put(), &icon), "ReportResult");
    if (verdict.status != 0) return "Windows refused: " + CodeText(verdict.status);
    return (verdict.passwordChange ? "password changed: " : "signed in: ") + ToUtf8(verdict.account);
}

std::string Tile::SignIn(const std::string& user, const std::string& passcode, const std::string& password) {
    // A tile without a visible name field already belongs to a user, so no name is typed.
    if (Shows(SFI_UU)) Type(SFI_UU, user);
    Type(SFI_PASSWORD, password);
    // An empty passcode is typed too and replaces what an earlier attempt left.
    Type(SFI_OTP, passcode);
    return Submit();
}

bool Tile::Shows(FieldId field) const {
    // Tests one bit, as the states combine: shown in both tiles is 3, and 3 & 1 is not 0, while
    // deselected only is 2, and 2 & 1 is 0.
    return (screen->fields[field].state & CPFS_DISPLAY_IN_SELECTED_TILE) != 0;
}

}  // namespace rig
