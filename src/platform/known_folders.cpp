#include "platform/known_folders.h"

#include <windows.h>

#include <shlobj.h>

std::optional<std::wstring> ProductDataFolder() {
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder))) {
        return std::nullopt;
    }
    return std::wstring(folder) + L"\\VeltraneID";
}
