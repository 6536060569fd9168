// What the tile's two dialogs share: their place over the logon window, their white background, and how they close.
#pragma once

#include <windows.h>

// Centred, with `numerator` / `denominator` of the owner's free height above it.
void PlaceOverOwner(HWND dialog, int numerator, int denominator);

// The dialog procedure for every message that a dialog does not handle itself.
INT_PTR HandleTileDialogMessage(HWND dialog, UINT message, WPARAM wParam);
