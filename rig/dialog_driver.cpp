#include "rig/dialog_driver.h"

#include "platform/text.h"

namespace rig {
namespace {

constexpr UINT kTickMs = 20;
constexpr ULONGLONG kPatienceMs = 30000;

DialogDriver* g_driver = nullptr;

bool HasText(HWND window, const std::string& text) {
    wchar_t shown[512] = {};
    GetWindowTextW(window, shown, std::size(shown));
    return ToUtf8(shown).find(text) != std::string::npos;
}

// A dialog with another one over it is disabled.
HWND TopDialog() {
    HWND top = nullptr;
    const WNDENUMPROC visit = [](HWND window, LPARAM result) -> BOOL {
        if (IsWindowVisible(window) && IsWindowEnabled(window) &&
            GetClassLongPtrW(window, GCW_ATOM) == reinterpret_cast<ULONG_PTR>(WC_DIALOG)) {
            *reinterpret_cast<HWND*>(result) = window;
        }
        return TRUE;
    };
    EnumThreadWindows(GetCurrentThreadId(), visit, reinterpret_cast<LPARAM>(&top));
    return top;
}

}  // namespace

HWND Dialog::Button(const std::string& caption) const {
    return FindWindowExW(window, nullptr, L"Button", Widen(caption, CP_UTF8).c_str());
}

void Dialog::Click(const std::string& caption) const {
    HWND button = Button(caption);
    if (IsWindowEnabled(button)) {
        PostMessageW(window, WM_COMMAND, GetDlgCtrlID(button), reinterpret_cast<LPARAM>(button));
    }
}

HWND Dialog::Find(const std::string& text) const {
    if (HasText(window, text)) return window;
    HWND control = GetWindow(window, GW_CHILD);
    while (control != nullptr && !HasText(control, text)) control = GetWindow(control, GW_HWNDNEXT);
    return control;
}

DialogDriver::DialogDriver() : _timer(SetTimer(nullptr, 0, kTickMs, OnTimer)) {
    g_driver = this;
}

DialogDriver::~DialogDriver() {
    KillTimer(nullptr, _timer);
    g_driver = nullptr;
}

DialogDriver& DialogDriver::When(std::string text, std::function<bool()> condition, Action action) {
    _steps.push_back({std::move(text), std::move(condition), std::move(action)});
    _lastProgress = GetTickCount64();
    return *this;
}

DialogDriver& DialogDriver::Click(std::string text, const std::string& button) {
    return When(std::move(text), [button](const Dialog& dialog) { dialog.Click(button); });
}

DialogDriver& DialogDriver::Await(std::string text, std::function<bool()> condition) {
    return When(std::move(text), std::move(condition), [](const Dialog&) {});
}

DialogDriver& DialogDriver::Wait(DWORD milliseconds) {
    return Await("", [this, milliseconds] { return GetTickCount64() - _lastProgress >= milliseconds; });
}

void CALLBACK DialogDriver::OnTimer(HWND, UINT, UINT_PTR, DWORD) {
    if (g_driver != nullptr) g_driver->Tick();
}

void DialogDriver::Tick() {
    const Dialog dialog{TopDialog()};
    if (dialog.window == nullptr) return;

    if (!_steps.empty() && dialog.Find(_steps.front().text) != nullptr && _steps.front().condition()) {
        const Action action = std::move(_steps.front().action);
        _steps.pop_front();
        action(dialog);
        _lastProgress = GetTickCount64();
    } else if (GetTickCount64() - _lastProgress > kPatienceMs) {
        _gaveUp = true;
        PostMessageW(dialog.window, WM_CLOSE, 0, 0);
    }
}

}  // namespace rig
