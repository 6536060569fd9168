// Text and bytes that overwrite themselves when they are replaced or freed. Free of Windows headers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

inline void Wipe(void* memory, size_t size) noexcept {
    std::memset(memory, 0, size);
    asm volatile("" : : "r"(memory) : "memory");  // keeps the optimiser from dropping a store that nobody reads
}

template <typename T>
struct WipingAllocator {
    using value_type = T;

    WipingAllocator() = default;
    template <typename Other>
    explicit WipingAllocator(const WipingAllocator<Other>& /*other*/) noexcept {}

    T* allocate(size_t count) { return std::allocator<T>().allocate(count); }

    void deallocate(T* block, size_t count) noexcept {
        Wipe(block, count * sizeof(T));
        std::allocator<T>().deallocate(block, count);
    }

    bool operator==(const WipingAllocator&) const = default;
};

// A terminated text. It is built on a vector because a std::string keeps short texts, passcodes for one, inside the
// object, where no allocator sees them.
template <typename Char>
class Secret {
public:
    using View = std::basic_string_view<Char>;

    Secret() = default;
    Secret(size_t length, Char fill) : _units(length + 1, fill) { _units.back() = kTerminator; }
    explicit Secret(View text) : Secret(text.size(), Char{}) { std::ranges::copy(text, _units.begin()); }
    Secret(const Secret&) = default;
    Secret(Secret&&) noexcept = default;

    // By value, so that the old block is always released and no tail of a longer text stays behind.
    Secret& operator=(Secret other) noexcept {
        _units.swap(other._units);
        return *this;
    }

    Char* data() { return _units.data(); }
    const Char* c_str() const { return _units.empty() ? &kTerminator : _units.data(); }
    size_t size() const { return _units.empty() ? 0 : _units.size() - 1; }
    bool empty() const { return size() == 0; }
    View view() const { return {c_str(), size()}; }

    // Takes the same time wherever two texts of equal length differ.
    bool operator==(const Secret& other) const {
        if (size() != other.size()) return false;
        int difference = 0;
        for (size_t i = 0; i < size(); ++i) difference |= _units[i] ^ other._units[i];
        return difference == 0;
    }

private:
    static constexpr Char kTerminator{};
    std::vector<Char, WipingAllocator<Char>> _units;
};

using SecretString = Secret<char>;
using SecretWString = Secret<wchar_t>;
using SecretBytes = std::vector<uint8_t, WipingAllocator<uint8_t>>;
