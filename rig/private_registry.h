// An HKEY_LOCAL_MACHINE and an HKEY_CURRENT_USER that only the module under test sees.
#pragma once

#include <set>
#include <string>

#include "platform/unique_handle.h"
#include "rig/import_overrides.h"

namespace rig {

// Texts are UTF-8 on this side.
class PrivateRegistry {
public:
    PrivateRegistry(HMODULE module, const std::wstring& uniqueName);
    ~PrivateRegistry();

    void Set(const std::string& setting, const std::string& text);
    void SetRaw(const std::string& setting, DWORD type, std::string_view bytes);
    void Remove(const std::string& setting);

    // The values that the module writes itself.
    void SetCache(const std::string& name, const std::string& text);
    std::string Cache(const std::string& name) const;

    HKEY machine() const { return _machine.get(); }

    std::set<std::string> unwritableValues;
    bool machineIsReadOnly = false;

private:
    HKEY Redirect(HKEY key) const;

    std::wstring _path;
    UniqueRegKey _machine;
    UniqueRegKey _user;
    ImportOverrides _overrides;
};

}  // namespace rig
