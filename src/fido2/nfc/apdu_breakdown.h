// Trace lines that take a frame apart. They read it under each of three layouts, whatever it really is.
#pragma once

#include "platform/bytes.h"

// The APDU, CTAPHID and U2F lines, in that order; a layout that the frame is too short for gives none.
void LogFrameBreakdowns(ByteView frame, int line);
