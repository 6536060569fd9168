// What the whole module shares: its handle, its class ids, and the count that keeps it loaded.
#pragma once

#include <windows.h>

// The module answers both alike. The first is the one that every serialization carries and the filter recognises;
// the second is there for registering the filter.
inline constexpr CLSID CLSID_CVeltraneIdCredentialProvider = {
    0xb07dbc39, 0x6e19, 0x4e60, {0x9c, 0xc3, 0x3c, 0x8a, 0x88, 0x17, 0xe0, 0xe2}};
inline constexpr CLSID CLSID_CVeltraneIdProviderFilter = {
    0x466285c7, 0xbbf8, 0x4874, {0xb9, 0xa7, 0x89, 0x8c, 0xfd, 0x27, 0x83, 0x7f}};

extern HMODULE g_hDllModule;

void DllAddRef() noexcept;
void DllRelease() noexcept;

// As a member, keeps the module loaded for as long as its object lives.
class ModuleReference {
public:
    ModuleReference() noexcept { DllAddRef(); }
    ModuleReference(const ModuleReference&) = delete;
    ~ModuleReference() { DllRelease(); }
};
