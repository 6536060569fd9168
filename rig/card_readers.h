// PC/SC with one NFC reader, on which one of the outside world's keys can lie.
#pragma once

#include "rig/import_overrides.h"
#include "rig/outside.h"

namespace rig {

class CardReaders {
public:
    static constexpr wchar_t kReaderName[] = L"Contoso Contactless Reader 0";

    CardReaders(HMODULE module, Outside& outside);

    void Place(const std::string& key) { _key = key; }
    void Remove() { _key.clear(); }

    // How often the reader was looked at and found empty.
    int emptyPolls() const { return _emptyPolls; }

    int openHandles() const { return _contexts + _connections; }
    DWORD lastShareMode() const { return _shareMode; }

private:
    LONG Connect(DWORD shareMode);
    LONG Transmit(std::basic_string_view<BYTE> frame, BYTE* answer, DWORD& size);

    Outside& _outside;
    std::string _key;
    int _emptyPolls = 0;
    int _contexts = 0;
    int _connections = 0;
    DWORD _shareMode = 0;
    ImportOverrides _overrides;
};

}  // namespace rig
