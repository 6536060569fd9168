// The IUnknown that every COM object here shares: reference counting, table-driven QueryInterface, creation.
#pragma once

#include <windows.h>

#include <shlwapi.h>
#include <wrl/client.h>

#include <atomic>
#include <new>
#include <utility>

using Microsoft::WRL::ComPtr;

// An object begins with one reference, which belongs to whoever made it.
template <typename... Interfaces>
class ComObject : public Interfaces... {
public:
    ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    IFACEMETHODIMP_(ULONG) AddRef() override { return ++_references; }

    IFACEMETHODIMP_(ULONG) Release() override {
        const ULONG remaining = --_references;
        if (remaining == 0) delete this;
        return remaining;
    }

protected:
    // Its slots follow those of the first interface, so the host's view of the object is unchanged.
    virtual ~ComObject() = default;

    // QueryInterface over the `Offered` interfaces. The first one also answers for IUnknown.
    template <typename... Offered>
    HRESULT QueryAmong(REFIID riid, void** ppv) {
        const QITAB table[] = {{&__uuidof(Offered), OffsetOf(static_cast<Offered*>(this))}..., {}};
        return QISearch(this, table, riid, ppv);
    }

private:
    int OffsetOf(const void* part) const {
        return static_cast<int>(static_cast<const char*>(part) - reinterpret_cast<const char*>(this));
    }

    std::atomic<ULONG> _references = 1;
};

// A new object, or null when there is no memory for it.
template <typename Object>
ComPtr<Object> MakeComObject() noexcept {
    ComPtr<Object> object;
    try {
        *object.GetAddressOf() = new Object();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return object;
}

// Makes an object and hands out one of its interfaces. An object that lacks the interface is destroyed at once.
template <typename Object>
HRESULT CreateComObject(REFIID riid, void** ppv) noexcept {
    *ppv = nullptr;
    const ComPtr<Object> object = MakeComObject<Object>();
    return object ? object->QueryInterface(riid, ppv) : E_OUTOFMEMORY;
}
