// Reports to the Windows Application event log under the module's own source, which it registers on first use.
#pragma once

#include <cstdint>

// For the log functions only; everything else raises its events through LOG_EVENT. What goes wrong here is written
// to "EventSourceRegistration.log" and never reaches the caller.
void ReportEventMessage(const char* text, uint16_t type, uint16_t category, uint32_t eventId) noexcept;
