// The module's entry point and its three exports.
#include "provider/module.h"

#include <atomic>

#include "client/log/log.h"
#include "provider/class_factory.h"
#include "provider/tile/credential.h"

HMODULE g_hDllModule = nullptr;

namespace {

std::atomic<LONG> g_lDllRefCount = 0;

}  // namespace

void DllAddRef() noexcept {
    LOG_TRACE("START");
    ++g_lDllRefCount;
}

void DllRelease() noexcept {
    LOG_TRACE("START");
    --g_lDllRefCount;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void* reserved) {
    // The log's mutex is safe to take only when no other thread of ours can hold it. That is not so for a thread
    // notification, which a module with thread-local data gets regardless, nor when the process is being torn down.
    const bool loading = reason == DLL_PROCESS_ATTACH;
    const bool unloading = reason == DLL_PROCESS_DETACH && reserved == nullptr;
    if (loading || unloading) LOG_HERE(LogTraceUnderLoaderLock, "START: ");

    if (loading) {
        DisableThreadLibraryCalls(instance);
        g_hDllModule = instance;
    }
    return TRUE;
}

STDAPI DllCanUnloadNow() {
    LOG_TRACE("START");
    return g_lDllRefCount > 0 ? S_FALSE : S_OK;
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    LOG_TRACE("START");
    return CClassFactory_CreateInstance(rclsid, riid, ppv);
}

// The tile that it hands out has not been initialised.
STDAPI VeltraneIdCredential_CreateInstance(REFIID riid, void** ppv) {
    return CreateComObject<VeltraneIdCredential>(riid, ppv);
}
