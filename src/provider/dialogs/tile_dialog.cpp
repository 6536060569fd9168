#include "provider/dialogs/tile_dialog.h"

#include "platform/dialog.h"

void PlaceOverOwner(HWND dialog, int numerator, int denominator) {
    HWND parent = GetParent(dialog);
    const RECT owner = WindowRect(parent != nullptr ? parent : GetDesktopWindow());
    const SIZE room = SizeOf(owner);
    const SIZE size = SizeOf(WindowRect(dialog));
    SetWindowPos(dialog, HWND_TOP, owner.left + (room.cx - size.cx) / 2,
                 owner.top + numerator * ((room.cy - size.cy) / denominator), 0, 0, SWP_NOSIZE);
}

INT_PTR HandleTileDialogMessage(HWND dialog, UINT message, WPARAM wParam) {
    switch (message) {
        case WM_ERASEBKGND: {
            auto* context = reinterpret_cast<HDC>(wParam);
            RECT client{};
            GetClientRect(dialog, &client);
            SelectObject(context, GetStockObject(WHITE_BRUSH));
            Rectangle(context, client.left, client.top, client.right, client.bottom);
            return TRUE;
        }
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSTATIC:
            return reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
        case WM_CLOSE:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        default:
            return FALSE;
    }
}
