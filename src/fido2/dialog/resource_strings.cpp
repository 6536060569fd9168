#include "fido2/dialog/resource_strings.h"

#include "platform/unique_handle.h"

std::optional<std::wstring> LoadResourceString(HMODULE module, UINT id) {
    // With a size of 0, LoadStringW points into the resource, where the text has no terminator.
    const wchar_t* text = nullptr;
    const int length = LoadStringW(module, id, reinterpret_cast<wchar_t*>(&text), 0);
    if (length <= 0) return std::nullopt;
    return std::wstring(text, static_cast<size_t>(length));
}

std::optional<std::wstring> FormatResourceString(HMODULE module, UINT id, const std::wstring& argument) {
    const auto pattern = LoadResourceString(module, id);
    DWORD_PTR arguments[] = {reinterpret_cast<DWORD_PTR>(argument.c_str())};
    UniqueLocal<wchar_t> text;
    if (!pattern ||
        FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                       pattern->c_str(), 0, 0, reinterpret_cast<wchar_t*>(text.put()), 0,
                       reinterpret_cast<va_list*>(arguments)) == 0) {
        return std::nullopt;
    }
    return text.get();
}
