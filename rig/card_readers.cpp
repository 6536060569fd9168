#include "rig/card_readers.h"

#include <winscard.h>

#include "rig/hex.h"

namespace rig {

CardReaders::CardReaders(HMODULE module, Outside& outside) : _outside(outside), _overrides(module) {
    OVERRIDE_IMPORT(_overrides, SCardEstablishContext, [this](auto, DWORD, auto, auto, SCARDCONTEXT* context) {
        *context = ++_contexts;
        return SCARD_S_SUCCESS;
    });
    OVERRIDE_IMPORT(_overrides, SCardReleaseContext, [this](auto, SCARDCONTEXT) {
        --_contexts;
        return SCARD_S_SUCCESS;
    });
    OVERRIDE_IMPORT(_overrides, SCardListReadersW, [](auto, SCARDCONTEXT, LPCWSTR, LPWSTR names, DWORD* size) {
        const std::wstring list = std::wstring(L"Empty Contact Slot 0") + L'\0' + kReaderName + L'\0' + L'\0';
        if (names != nullptr) list.copy(names, *size);
        *size = static_cast<DWORD>(list.size());
        return SCARD_S_SUCCESS;
    });
    OVERRIDE_IMPORT(_overrides, SCardGetStatusChangeW,
                    [this](auto, SCARDCONTEXT, DWORD, SCARD_READERSTATEW* state, DWORD) {
                        const bool ours = std::wstring_view(state->szReader) == kReaderName;
                        state->dwEventState = ours && !_key.empty() ? SCARD_STATE_PRESENT : SCARD_STATE_EMPTY;
                        if (ours && _key.empty()) ++_emptyPolls;
                        return SCARD_S_SUCCESS;
                    });
    OVERRIDE_IMPORT(_overrides, SCardConnectW,
                    [this](auto, SCARDCONTEXT, LPCWSTR, DWORD shareMode, DWORD, SCARDHANDLE* card, DWORD* protocol) {
                        *card = 1;
                        *protocol = SCARD_PROTOCOL_T1;
                        return Connect(shareMode);
                    });
    OVERRIDE_IMPORT(_overrides, SCardDisconnect, [this](auto, SCARDHANDLE, DWORD) {
        --_connections;
        return SCARD_S_SUCCESS;
    });
    OVERRIDE_IMPORT(_overrides, SCardTransmit,
                    [this](auto, SCARDHANDLE, auto, LPCBYTE frame, DWORD frameSize, auto, BYTE* answer, DWORD* size) {
                        return Transmit({frame, frameSize}, answer, *size);
                    });
}

LONG CardReaders::Connect(DWORD shareMode) {
    if (_key.empty()) return SCARD_E_NO_SMARTCARD;
    if (_connections > 0 && shareMode == SCARD_SHARE_EXCLUSIVE) return SCARD_E_SHARING_VIOLATION;
    _shareMode = shareMode;
    ++_connections;
    return SCARD_S_SUCCESS;
}

LONG CardReaders::Transmit(std::basic_string_view<BYTE> frame, BYTE* answer, DWORD& size) {
    if (_key.empty()) return SCARD_W_REMOVED_CARD;
    const std::vector<uint8_t> bytes = Unhex(_outside.Call("transmit", {{"key", _key}, {"frame", Hex(frame)}}));
    if (bytes.size() > size) return SCARD_E_INSUFFICIENT_BUFFER;
    std::ranges::copy(bytes, answer);
    size = static_cast<DWORD>(bytes.size());
    return SCARD_S_SUCCESS;
}

}  // namespace rig
