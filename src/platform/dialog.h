// How a dialog procedure finds the object that it works for.
#pragma once

#include <windows.h>

// The creation parameter of DialogBoxParamW, kept in the window itself so that dialogs on different threads never
// share one. Null for the messages that come before WM_INITDIALOG.
template <typename Object>
Object* DialogObject(HWND dialog, UINT message, LPARAM lParam) {
    if (message == WM_INITDIALOG) SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    return reinterpret_cast<Object*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

inline SIZE SizeOf(const RECT& rectangle) {
    return {rectangle.right - rectangle.left, rectangle.bottom - rectangle.top};
}

inline RECT WindowRect(HWND window) {
    RECT rectangle{};
    GetWindowRect(window, &rectangle);
    return rectangle;
}
