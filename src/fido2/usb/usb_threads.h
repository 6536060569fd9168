// What the threads of the USB side share: how they are named, and how they are waited for.
#pragma once

#include <string_view>

#include "platform/thread.h"

void SetCurrentThreadName(std::string_view name) noexcept;

// Waits for the thread's end, however long it takes, and warns once `patience` is over. True when it was in time.
bool JoinWithWarning(Thread& thread, std::chrono::seconds patience, const char* description) noexcept;
