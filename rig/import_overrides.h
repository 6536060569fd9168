// Replaces Windows functions for one loaded module, by rewriting its import address table.
#pragma once

#include <windows.h>

#include <optional>
#include <utility>
#include <vector>

namespace rig {

// The stand-in is called with the function that it replaces, and then with that function's arguments. A stand-in may
// lie over another. Each place that uses this macro can have one live override at a time.
#define OVERRIDE_IMPORT(overrides, function, ...) (overrides).Replace(#function, decltype(&function){}, __VA_ARGS__)

class ImportOverrides {
public:
    explicit ImportOverrides(HMODULE module) : _module(module) {}
    ImportOverrides(const ImportOverrides&) = delete;
    ~ImportOverrides() { RestoreAll(); }

    void RestoreAll();

    template <typename Result, typename... Arguments, typename StandIn>
    void Replace(const char* name, Result (*)(Arguments...), StandIn standIn) {
        using Function = Result (*)(Arguments...);
        static std::optional<StandIn> current;
        static Function replaced;
        const Function thunk = [](Arguments... arguments) {
            return static_cast<Result>((*current)(replaced, arguments...));
        };

        void** entry = FindEntry(name);
        current.emplace(std::move(standIn));
        replaced = reinterpret_cast<Function>(*entry);
        _replaced.emplace_back(entry, *entry);
        Write(entry, reinterpret_cast<void*>(thunk));
    }

private:
    void** FindEntry(const char* name) const;  // throws when the module does not import it
    static void Write(void** entry, void* function);

    HMODULE _module;
    std::vector<std::pair<void**, void*>> _replaced;
};

// For a stand-in that fails.
inline BOOL FailWith(DWORD error) {
    SetLastError(error);
    return FALSE;
}

}  // namespace rig
