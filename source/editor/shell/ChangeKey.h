#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Exact change detection for what a panel draws: a 64-bit FNV-1a hash over the bytes of every value
// it shows. Two changes cannot cancel out as in a weighted sum, and nothing is allocated as for a
// string key. Only for plain values (numbers, flags, arrays of them): a struct's padding would count.
class ChangeKey
{
public:
    template <typename T>
    ChangeKey& add (const T& value) noexcept
    {
        static_assert (std::is_arithmetic_v<T> || std::is_enum_v<T>
                           || (std::is_array_v<T> && std::is_arithmetic_v<std::remove_all_extents_t<T>>),
                       "only plain values: padding bytes would count");
        mix (&value, sizeof (T));
        return *this;
    }

    ChangeKey& add (const juce::String& text) noexcept
    {
        const auto bytes = text.getNumBytesAsUTF8();
        add (bytes);
        mix (text.toRawUTF8(), bytes);
        return *this;
    }

    std::uint64_t value() const noexcept { return hash; }

private:
    void mix (const void* data, std::size_t size) noexcept
    {
        const auto* bytes = static_cast<const unsigned char*> (data);
        for (std::size_t i = 0; i < size; ++i)
            hash = (hash ^ bytes[i]) * 1099511628211ull;
    }

    std::uint64_t hash = 1469598103934665603ull;
};
