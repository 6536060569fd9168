// The folders of the machine that the module uses.
#pragma once

#include <optional>
#include <string>

// The folder "VeltraneID" under the common application-data folder, whether or not it exists.
std::optional<std::wstring> ProductDataFolder();
