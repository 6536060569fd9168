// The module's one class factory. It chooses between provider and filter by the interface asked for, not by class id.
#pragma once

#include <windows.h>

HRESULT CClassFactory_CreateInstance(REFCLSID rclsid, REFIID riid, void** ppv) noexcept;
