// One tile as the logon screen holds it: what is on the screen, and what a user can do with it.
#pragma once

#include "rig/machine.h"

#include "platform/com_object.h"
#include "provider/tile/fields.h"

namespace rig {

// What a tile has told its host. Like LogonUI's, these fields change only through the events interface.
class Screen final : public ComObject<ICredentialProviderCredentialEvents2> {
    using Credential = ICredentialProviderCredential;

public:
    struct Field {
        CREDENTIAL_PROVIDER_FIELD_STATE state;
        CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE interactiveState;
        std::string text;
    };

    PerField<Field> fields{};
    DWORD submitButtonAfter = 0;
    int openUpdates = 0;
    HWND window = nullptr;  // null makes OnCreatingWindow fail

    IFACEMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    IFACEMETHODIMP SetFieldState(Credential*, DWORD field, CREDENTIAL_PROVIDER_FIELD_STATE state) override;
    IFACEMETHODIMP SetFieldInteractiveState(Credential*, DWORD field,
                                            CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE state) override;
    IFACEMETHODIMP SetFieldString(Credential*, DWORD field, PCWSTR text) override;
    IFACEMETHODIMP SetFieldSubmitButton(Credential*, DWORD field, DWORD adjacentTo) override;
    IFACEMETHODIMP OnCreatingWindow(HWND* owner) override;
    IFACEMETHODIMP BeginFieldUpdates() override;
    IFACEMETHODIMP EndFieldUpdates() override;

    // No field of this provider's needs these.
    IFACEMETHODIMP SetFieldCheckbox(Credential*, DWORD, BOOL, PCWSTR) override { return E_NOTIMPL; }
    IFACEMETHODIMP SetFieldBitmap(Credential*, DWORD, HBITMAP) override { return E_NOTIMPL; }
    IFACEMETHODIMP SetFieldComboBoxSelectedItem(Credential*, DWORD, DWORD) override { return E_NOTIMPL; }
    IFACEMETHODIMP DeleteFieldComboBoxItem(Credential*, DWORD, DWORD) override { return E_NOTIMPL; }
    IFACEMETHODIMP AppendFieldComboBoxItem(Credential*, DWORD, PCWSTR) override { return E_NOTIMPL; }
    IFACEMETHODIMP SetFieldOptions(Credential*, DWORD, CREDENTIAL_PROVIDER_CREDENTIAL_FIELD_OPTIONS) override {
        return E_NOTIMPL;
    }
};

// Texts are UTF-8 on this side.
class Tile {
public:
    // Advises the tile, reads its fields and selects it.
    Tile(ComPtr<ICredentialProviderCredential> credential, CREDENTIAL_PROVIDER_USAGE_SCENARIO scenario,
         Accounts& accounts, HWND window);
    Tile(const Tile&) = delete;
    ~Tile();

    // True when the tile asks to be submitted at once.
    bool Select();
    void Type(FieldId field, const std::string& text);

    // Asks for the credential, has the LSA judge it, and reports the verdict back. Gives one of "signed in: ACCOUNT",
    // "password changed: ACCOUNT", "Windows refused: NTSTATUS", "refused: STATUS TEXT" and "failed: HRESULT". Throws
    // when the tile's outputs contradict each other.
    std::string Submit();

    // Types what the tile asks for and submits. The name goes only into a tile that shows the field.
    std::string SignIn(const std::string& user, const std::string& passcode = "",
                       const std::string& password = kPassword);

    bool Shows(FieldId field) const;
    const std::string& Text(FieldId field) const { return screen->fields[field].text; }

    const ComPtr<ICredentialProviderCredential> credential;
    const ComPtr<Screen> screen = MakeComObject<Screen>();
    std::vector<uint8_t> lastBuffer;

private:
    std::string HandToLsa(const CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION& serialization);

    CREDENTIAL_PROVIDER_USAGE_SCENARIO _scenario;
    Accounts& _accounts;
};

}  // namespace rig
