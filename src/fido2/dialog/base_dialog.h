// A modal dialog as an object.
#pragma once

#include <optional>

#include "client/log/guard.h"
#include "platform/dialog.h"

template <typename Dialog>
class VNBaseDialog {
public:
    // Runs the dialog on the calling thread. Gives what it ended with, or -1 when it could not be created.
    INT_PTR Create(HWND parent) {
        const std::string operation = Format("VNBaseDialog<class %s>::Create", Dialog::kClassName);
        LOG_SIGNED(LogTrace, operation, __LINE__, "START");
        return DialogBoxParamW(module_, MAKEINTRESOURCEW(GetDialogId()), parent, DialogProc,
                               reinterpret_cast<LPARAM>(this));
    }

protected:
    // A null module means the host's own.
    explicit VNBaseDialog(HINSTANCE module) : module_(module != nullptr ? module : GetModuleHandleW(nullptr)) {}
    ~VNBaseDialog() = default;

    virtual WORD GetDialogId() const = 0;
    virtual INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;

    HWND window_ = nullptr;
    HINSTANCE module_;

private:
    // After an exception the dialog's state is unknown, so it ends, and not with success.
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = DialogObject<VNBaseDialog>(window, message, lParam);
        if (self == nullptr) return FALSE;
        self->window_ = window;
        const auto handled =
            Guard<std::optional<INT_PTR>>(std::nullopt, [&] { return self->HandleMessage(message, wParam, lParam); });
        if (!handled) EndDialog(window, IDABORT);
        return handled.value_or(FALSE);
    }
};
