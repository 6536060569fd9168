#include "fido2/nfc/nfc_authenticator.h"

#include <algorithm>

#include "client/log/log.h"
#include "client/registry.h"
#include "fido2/ctap/status_code.h"
#include "fido2/nfc/apdu_exchange.h"
#include "platform/text.h"

namespace {

constexpr std::string_view kConnecting = "NfcAuthenticator::ConnectAuthenticator";
constexpr uint8_t kFidoAid[] = {0xA0, 0x00, 0x00, 0x06, 0x47, 0x2F, 0x00, 0x01};
constexpr DWORD kPollTimeoutMs = 100;
constexpr DWORD kRemovalTimeoutMs = 333;
constexpr DWORD kSettleMs = 333;  // for the key to come to rest on the reader

// The "NfcAllowedReaders" setting: texts of which a reader's name must contain one, or nothing to allow every reader.
class ReaderFilter {
public:
    ReaderFilter() {
        LOG_AS("NfcAuthenticator::DiscoverAvailableReaders");
        const std::string list = VNRegistry::ReadRegistryValueOfAnyType("NfcAllowedReaders", 1024).value_or("");
        allow_all_ = list.empty();
        entries_ = CkString::FromAnsi(list).SplitAtCommas();
        LOG_TRACE("Allow all readers: %s, Array count: %d", BoolText(allow_all_), static_cast<int>(entries_.size()));
    }

    bool operator()(const std::wstring& reader) const {
        return allow_all_ || std::ranges::any_of(entries_, [&](const CkString& entry) {
                   return reader.find(entry.wide().view()) != std::wstring::npos;
               });
    }

private:
    bool allow_all_;
    std::vector<CkString> entries_;
};

std::vector<std::wstring> SplitMultiString(const std::wstring& list) {
    std::vector<std::wstring> names;
    for (size_t at = 0; at < list.size() && list[at] != L'\0'; at += names.back().size() + 1) {
        names.emplace_back(&list[at]);
    }
    return names;
}

struct Protocol {
    const char* name;
    const SCARD_IO_REQUEST* header;
};

Protocol ProtocolOf(DWORD active_protocol) {
    if (active_protocol == SCARD_PROTOCOL_T0) return {"SCARD_PROTOCOL_T0", &g_rgSCardT0Pci};
    if (active_protocol == SCARD_PROTOCOL_T1) return {"SCARD_PROTOCOL_T1", &g_rgSCardT1Pci};
    return {"SCARD_PROTOCOL_UNDEFINED", &g_rgSCardRawPci};
}

}  // namespace

LONG LogPcscFailure(std::string_view operation, int line, const char* call, LONG code) {
    LOG_SIGNED(LogError, operation, line, "%s returned: 0x%08X (%ld)", call, static_cast<unsigned>(code), code);
    return code;
}

NfcAuthenticator::NfcAuthenticator() {
    DiscoverAvailableReaders();  // without readers no key is ever found, and USB keys still work
}

LONG NfcAuthenticator::DiscoverAvailableReaders() {
    LOG_TRACE("START");
    const ReaderFilter is_allowed;
    SCARDCONTEXT context = 0;
    if (const LONG code = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context)) {
        return LOG_PCSC_FAILURE("SCardEstablishContext", code);
    }
    context_.reset(context);

    DWORD size = 0;
    if (const LONG code = SCardListReadersW(context, nullptr, nullptr, &size)) {
        return LOG_PCSC_FAILURE("SCardListReadersW to obtain readers_size", code);
    }
    LOG_TRACE("readers_size: %lu", size);
    std::wstring list(size, L'\0');
    if (const LONG code = SCardListReadersW(context, nullptr, list.data(), &size)) {
        return LOG_PCSC_FAILURE("SCardListReaders", code);
    }

    const std::vector<std::wstring> names = SplitMultiString(list);
    LOG_TRACE("filtered reader_name_count: %lu", static_cast<ULONG>(std::ranges::count_if(names, is_allowed)));
    for (const std::wstring& name : names) {
        if (is_allowed(name)) {
            LOG_TRACE("NfcAuthenticator Reader: %s", ToAnsi(name).c_str());
            readers_.push_back(name);
        } else {
            LOG_TRACE("Skipping reader: %s", ToAnsi(name).c_str());
        }
    }
    return 0;
}

LONG NfcAuthenticator::ConnectAuthenticator(bool shared) {
    info_.reset();
    const auto reader =
        std::ranges::find_if(readers_, [&](const auto& name) { return HoldsCard(name, kPollTimeoutMs); });
    if (reader == readers_.end()) return kNoCard;
    current_reader_ = *reader;
    LOG_TRACE("Found card on NFC Reader: %s", ToAnsi(current_reader_).c_str());
    Sleep(kSettleMs);

    if (const LONG code = ConnectCard(shared)) return code;
    const LONG code = IdentifyKey();
    if (code != 0) DisconnectAuthenticator();  // under exclusive access it would block every later poll
    return code;
}

LONG NfcAuthenticator::ConnectCard(bool shared) {
    LOG_AS(kConnecting);
    card_.reset();
    SCARDHANDLE card = 0;
    DWORD active_protocol = 0;
    if (const LONG code =
            SCardConnectW(context_.get(), current_reader_.c_str(), shared ? SCARD_SHARE_SHARED : SCARD_SHARE_EXCLUSIVE,
                          SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &active_protocol)) {
        return LOG_PCSC_FAILURE(Format("SCardConnect shared mode: %d", shared).c_str(), code);
    }
    card_.reset(card);

    const Protocol protocol = ProtocolOf(active_protocol);
    LOG_TRACE("SHARED - active_protocol: %s", protocol.name);
    protocol_header_ = protocol.header;
    return 0;
}

// A card that answers, but not as a FIDO2 key, counts as connected: the U2F exchange will find out what it is.
LONG NfcAuthenticator::IdentifyKey() {
    LOG_AS(kConnecting);
    ApduResponse selected;
    if (const LONG code = Send({kSelectByName, ToBytes(kFidoAid), false}, selected)) {
        return LOG_PCSC_FAILURE("SCardTransmit fido2_select_aid", code);
    }
    if (selected.sw != SW_NO_ERROR) {
        LOG_ERROR("fido2_select_aid returned SW: 0x%04X", selected.sw);
        return 0;
    }

    const std::string_view version = AsText(selected.data);
    if (version != kVersionFido20 && version != kVersionU2f) return 0;
    LOG_TRACE("fido aid select response: %.*s", static_cast<int>(version.size()), version.data());
    return ReadInfo(version == kVersionFido20);
}

LONG NfcAuthenticator::ReadInfo(bool selected_as_fido2) {
    LOG_AS(kConnecting);
    ApduResponse reply;
    if (const LONG code = Send({kNfcCtapMessage, {kAuthenticatorGetInfo}}, reply)) {
        return LOG_PCSC_FAILURE("SCardTransmit authenticatorGetInfo", code);
    }
    if (reply.sw != SW_NO_ERROR || reply.data.empty()) {
        LOG_TRACE("The FIDO authenticator does not support authenticatorGetInfo: SW: 0x%04X", reply.sw);
        return 0;
    }

    const uint8_t status = reply.data[0];
    if (status != CTAP2_OK) return selected_as_fido2 ? status : 0;
    info_.emplace().decode(ToBytes(ByteView(reply.data).subspan(1)));
    return 0;
}

LONG NfcAuthenticator::Send(const ApduCommand& command, ApduResponse& response) {
    LOG_TRACE("START");
    Bytes buffer(kMaxApduAnswerSize);
    const auto transmit = [&](ByteView frame, Bytes& answer) {
        auto size = static_cast<DWORD>(buffer.size());
        const LONG code = SCardTransmit(card_.get(), protocol_header_, frame.data(), static_cast<DWORD>(frame.size()),
                                        nullptr, buffer.data(), &size);
        if (code == 0) answer = ToBytes(ByteView(buffer).first(std::min<size_t>(size, buffer.size())));
        return static_cast<uint32_t>(code);
    };
    return static_cast<LONG>(ExchangeApdu(command, transmit, response));
}

LONG NfcAuthenticator::DisconnectAuthenticator() {
    LOG_TRACE("START");
    const LONG code = IsConnected() ? PowerDown(card_.release()) : 0;
    return code != 0 ? LOG_PCSC_FAILURE("SCardDisconnect", code) : 0;
}

bool NfcAuthenticator::AuthenticatorRemoved() const {
    LOG_TRACE("START");
    return !HoldsCard(current_reader_, kRemovalTimeoutMs);
}

// Asked as "unaware", PC/SC answers at once.
bool NfcAuthenticator::HoldsCard(const std::wstring& reader, DWORD timeout_ms) const {
    SCARD_READERSTATEW state{};
    state.szReader = reader.c_str();
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    return SCardGetStatusChangeW(context_.get(), timeout_ms, &state, 1) == SCARD_S_SUCCESS &&
           (state.dwEventState & SCARD_STATE_PRESENT) != 0;
}
