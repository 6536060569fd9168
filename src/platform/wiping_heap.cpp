// The module's own operator delete, which wipes every block before it returns to the host's heap.
//
// A passcode on its way to the server passes through the JSON library, whose copies no type of ours can reach. The C++
// runtime is linked statically, so this replacement applies to this module alone.
#include <malloc.h>

#include <cstdlib>
#include <new>

#include "platform/secret.h"

void* operator new(size_t size) {
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept {
    if (block == nullptr) return;
    Wipe(block, _msize(block));
    std::free(block);
}

void operator delete(void* block, size_t /*size*/) noexcept {
    operator delete(block);
}
