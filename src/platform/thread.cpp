#include "platform/thread.h"

#include <memory>
#include <system_error>

namespace {

DWORD WINAPI RunBody(void* parameter) {
    const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(parameter));
    (*body)();
    return 0;
}

}  // namespace

Thread::Thread(std::function<void()> body) {
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    _handle.reset(CreateThread(nullptr, 0, RunBody, owned.get(), 0, nullptr));
    if (!_handle) throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreateThread");
    static_cast<void>(owned.release());  // the thread owns it now
}

bool Thread::EndsWithin(std::chrono::milliseconds limit) const {
    return WaitForSingleObject(_handle.get(), static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
}

void Thread::Join() {
    if (joinable()) WaitForSingleObject(_handle.get(), INFINITE);
    _handle.reset();
}

HRESULT DescribeCurrentThread(const wchar_t* description) {
    // Looked up, not imported: a missing import would keep the whole module from loading.
    const FARPROC address = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription");
    if (address == nullptr) return E_NOTIMPL;
    const auto describe = reinterpret_cast<HRESULT(WINAPI*)(HANDLE, PCWSTR)>(reinterpret_cast<void*>(address));
    return describe(GetCurrentThread(), description);
}
