#include "rig/import_overrides.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace rig {

void ImportOverrides::RestoreAll() {
    for (; !_replaced.empty(); _replaced.pop_back()) Write(_replaced.back().first, _replaced.back().second);
}

void** ImportOverrides::FindEntry(const char* name) const {
    auto* base = reinterpret_cast<BYTE*>(_module);
    const auto* headers =
        reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const DWORD imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;

    for (auto* library = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports); library->Name != 0; ++library) {
        auto** entry = reinterpret_cast<void**>(base + library->FirstThunk);
        for (auto* lookup = reinterpret_cast<ULONG_PTR*>(base + library->OriginalFirstThunk); *lookup != 0;
             ++lookup, ++entry) {
            if (IMAGE_SNAP_BY_ORDINAL(*lookup)) continue;
            const auto* import = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + *lookup);
            if (std::strcmp(reinterpret_cast<const char*>(import->Name), name) == 0) return entry;
        }
    }
    throw std::logic_error(std::string("the module does not import ") + name);
}

void ImportOverrides::Write(void** entry, void* function) {
    DWORD protection = 0;
    VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &protection);
    *entry = function;
    VirtualProtect(entry, sizeof *entry, protection, &protection);
}

}  // namespace rig
