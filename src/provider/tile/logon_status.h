// The line on the tile that tells whether the server answers, and what works while it does not.
#pragma once

const wchar_t* GetLogonStatusText(bool reachable);
