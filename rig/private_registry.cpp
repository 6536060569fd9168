/*
 * Gives the module registry roots of its own: two keys under HKEY_CURRENT_USER stand in for the
 * machine and user roots, and overrides of the module's registry imports swap them in. The setters
 * and Cache reach the same two keys directly, so a test and the module see one another's values.
 */
#include "rig/private_registry.h"

#include "platform/text.h"

namespace rig {
namespace {

constexpr wchar_t kProductKey[] = L"SOFTWARE\\VeltraneId\\CredProv";

UniqueRegKey Create(HKEY parent, const std::wstring& path) {
    UniqueRegKey key;
    RegCreateKeyExW(parent, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr);
    return key;
}

void Store(HKEY root, const std::string& name, DWORD type, const void* data, size_t size) {
    RegSetValueExW(Create(root, kProductKey).get(), Widen(name, CP_UTF8).c_str(), 0, type,
                   static_cast<const BYTE*>(data), static_cast<DWORD>(size));
}

void StoreText(HKEY root, const std::string& name, const std::string& text) {
    const std::wstring wide = Widen(text, CP_UTF8);
    // The size is in bytes and counts the terminating null, as REG_SZ wants: "abc" takes (3 + 1) *
    // 2 = 8.
    Store(root, name, REG_SZ, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
}

}  // namespace

// Members are initialised in the order of their declaration, so _path must stay ahead of the two
// keys built from it.
PrivateRegistry::PrivateRegistry(HMODULE module, const std::wstring& uniqueName)
    : _path(L"Software\\" + uniqueName),
      _machine(Create(HKEY_CURRENT_USER, _path + L"\\Machine")),
      _user(Create(HKEY_CURRENT_USER, _path + L"\\User")),
      _overrides(module) {
    OVERRIDE_IMPORT(_overrides, RegOpenKeyExA,
                    [this](auto real, HKEY key, auto... rest) { return real(Redirect(key), rest...); });
    OVERRIDE_IMPORT(_overrides, RegCreateKeyExA, [this](auto real, HKEY key, auto... rest) {
        // Tests the root that the module asked for, before Redirect replaces it. Opening keys
        // still works while creating them is refused.
        return machineIsReadOnly && key == HKEY_LOCAL_MACHINE ? ERROR_ACCESS_DENIED : real(Redirect(key), rest...);
    });
    // The key passes through as it is: a handle that came from the overrides above already lies in
    // the private tree.
    OVERRIDE_IMPORT(_overrides, RegSetValueExA, [this](auto real, HKEY key, const char* name, auto... rest) {
        return unwritableValues.contains(name) ? ERROR_ACCESS_DENIED : real(key, name, rest...);
    });
}

PrivateRegistry::~PrivateRegistry() {
    RegDeleteTreeW(HKEY_CURRENT_USER, _path.c_str());
}

void PrivateRegistry::Set(const std::string& setting, const std::string& text) {
    StoreText(_machine.get(), setting, text);
}

void PrivateRegistry::SetRaw(const std::string& setting, DWORD type, std::string_view bytes) {
    // The bytes go in untouched, with no null added, so a test can store a value that does not fit
    // its type.
    Store(_machine.get(), setting, type, bytes.data(), bytes.size());
}

void PrivateRegistry::Remove(const std::string& setting) {
    RegDeleteKeyValueW(_machine.get(), kProductKey, Widen(setting, CP_UTF8).c_str());
}

void PrivateRegistry::SetCache(const std::string& name, const std::string& text) {
    StoreText(_user.get(), name, text);
}

std::string PrivateRegistry::Cache(const std::string& name) const {
    std::vector<wchar_t> text(1 << 15);
    auto size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    // The size goes in as bytes, 32768 * 2 = 65536. A value of another type fails too, and so also
    // reads as "(absent)".
    const LSTATUS status = RegGetValueW(_user.get(), kProductKey, Widen(name, CP_UTF8).c_str(), RRF_RT_REG_SZ, nullptr,
                                        text.data(), &size);
    return status == ERROR_SUCCESS ? ToUtf8(text.data()) : "(absent)";
}

HKEY PrivateRegistry::Redirect(HKEY key) const {
    if (key == HKEY_LOCAL_MACHINE) return _machine.get();
    return key == HKEY_CURRENT_USER ? _user.get() : key;
}

}  // namespace rig
