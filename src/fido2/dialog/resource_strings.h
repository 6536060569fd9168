// Texts from the module's string table.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

std::optional<std::wstring> LoadResourceString(HMODULE module, UINT id);

// With `argument` in place of %1.
std::optional<std::wstring> FormatResourceString(HMODULE module, UINT id, const std::wstring& argument);
