// What the fuzz targets share.
#pragma once

#include <cstdlib>

#include "platform/bytes.h"

// Each target defines this.
void Fuzz(ByteView input);

inline void Check(bool holds) {
    if (!holds) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz({data, size});
    return 0;
}
