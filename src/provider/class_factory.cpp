#include "provider/class_factory.h"

#include "client/log/log.h"
#include "provider/filter.h"
#include "provider/provider.h"

namespace {

HRESULT TraceEnd(std::string_view operation, int line, HRESULT hr) {
    LOG_SIGNED(LogTrace, operation, line, "END: hr: 0x%08x (%lu)", static_cast<unsigned>(hr), hr);
    return hr;
}

class CClassFactory final : public ComObject<IClassFactory> {
public:
    IFACEMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return QueryAmong<IClassFactory>(riid, ppv); }

    IFACEMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        LOG_AS("CClassFactory::CreateInstance");
        LOG_TRACE("START");
        *ppv = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;

        if (riid == __uuidof(ICredentialProviderFilter)) {
            LOG_TRACE("calling: VeltraneIdFilter_CreateInstance");
            return TraceEnd(LOG_NAME, __LINE__, CreateComObject<VeltraneIdProviderFilter>(riid, ppv));
        }
        LOG_TRACE("calling: VeltraneId_CreateInstance");
        return TraceEnd(LOG_NAME, __LINE__, CreateComObject<VeltraneIdProvider>(riid, ppv));
    }

    IFACEMETHODIMP LockServer(BOOL lock) override {
        if (lock) {
            DllAddRef();
        } else {
            DllRelease();
        }
        return S_OK;
    }
};

}  // namespace

HRESULT CClassFactory_CreateInstance(REFCLSID rclsid, REFIID riid, void** ppv) noexcept {
    *ppv = nullptr;
    const bool ours = rclsid == CLSID_CVeltraneIdCredentialProvider || rclsid == CLSID_CVeltraneIdProviderFilter;
    return TraceEnd(LOG_NAME, __LINE__, ours ? CreateComObject<CClassFactory>(riid, ppv) : CLASS_E_CLASSNOTAVAILABLE);
}
