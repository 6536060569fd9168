// A security key on an NFC reader, reached through PC/SC. It has no thread of its own: the dialog polls it.
#pragma once

#include <windows.h>

#include <winscard.h>

#include <optional>
#include <string>
#include <vector>

#include "fido2/ctap/apdu.h"
#include "fido2/ctap/get_info_response.h"
#include "platform/unique_handle.h"

// The operations that return a LONG return 0, or the code of what went wrong.
class IAuthenticator {
public:
    virtual ~IAuthenticator() = default;
    virtual LONG ConnectAuthenticator() = 0;
    virtual LONG DisconnectAuthenticator() = 0;
    virtual LONG Send(const ApduCommand& command, ApduResponse& response) = 0;
    virtual bool IsConnected() const = 0;
    virtual bool SupportsFido2() const = 0;
    virtual bool IsU2fOnly() const = 0;
    virtual const CtapAuthenticatorGetInfoResponse* GetAuthenticatorInfo() const = 0;
};

// Logs "<call> returned: <code>" as an error, and gives the code back.
#define LOG_PCSC_FAILURE(call, code) LogPcscFailure(LOG_NAME, __LINE__, call, code)
LONG LogPcscFailure(std::string_view operation, int line, const char* call, LONG code);

class NfcAuthenticator final : public IAuthenticator {
public:
    static constexpr LONG kNoCard = -1;

    // Looks for readers once; one that is attached later is not seen.
    NfcAuthenticator();

    // Connects to the first card on an allowed reader and learns what it speaks. Besides kNoCard and the PC/SC codes,
    // a failure can be the CTAP status of a FIDO2 key that refused GetInfo. No card stays connected after a failure.
    LONG ConnectAuthenticator(bool shared);
    LONG ConnectAuthenticator() override { return ConnectAuthenticator(false); }
    LONG DisconnectAuthenticator() override;
    LONG Send(const ApduCommand& command, ApduResponse& response) override;

    bool IsConnected() const override { return static_cast<bool>(card_); }
    bool SupportsFido2() const override { return info_.has_value(); }
    bool IsU2fOnly() const override { return !SupportsFido2(); }
    const CtapAuthenticatorGetInfoResponse* GetAuthenticatorInfo() const override { return info_ ? &*info_ : nullptr; }

    // True when the key has left the reader of the latest connection.
    bool AuthenticatorRemoved() const;

private:
    static LONG PowerDown(SCARDHANDLE card) { return SCardDisconnect(card, SCARD_UNPOWER_CARD); }

    LONG DiscoverAvailableReaders();
    bool HoldsCard(const std::wstring& reader, DWORD timeout_ms) const;
    LONG ConnectCard(bool shared);
    LONG IdentifyKey();
    LONG ReadInfo(bool selected_as_fido2);

    UniqueHandle<SCARDCONTEXT, SCardReleaseContext> context_;
    UniqueHandle<SCARDHANDLE, PowerDown> card_;
    std::vector<std::wstring> readers_;
    std::wstring current_reader_;
    const SCARD_IO_REQUEST* protocol_header_ = nullptr;
    std::optional<CtapAuthenticatorGetInfoResponse> info_;
};
