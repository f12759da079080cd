#pragma once

#include <juce_core/juce_core.h>

// Modulation source numbers, fixed everywhere (assignments, the state tree, the editor):
// 0..4 LFO 1..5 (bipolar -1..1), 5..8 macro 1..4 (0..1), 9..11 envelope follower 1..3 (0..1).
// Any other number is no source and evaluates to 0.
namespace varneq::mod
{
constexpr int kNumLfos = 5;
constexpr int kNumMacros = 4;
constexpr int kNumFollowers = 3;
constexpr int kFirstMacro = kNumLfos;                     // 5
constexpr int kFirstFollower = kFirstMacro + kNumMacros;  // 9
constexpr int kNumSources = kFirstFollower + kNumFollowers; // 12

constexpr bool isLfo (int source) noexcept { return source >= 0 && source < kFirstMacro; }
constexpr bool isMacro (int source) noexcept { return source >= kFirstMacro && source < kFirstFollower; }
constexpr bool isFollower (int source) noexcept { return source >= kFirstFollower && source < kNumSources; }

// An LFO drives its targets with 0..1, never symmetrically around the knob.
constexpr float lfoToUnipolar (float bipolar) noexcept { return bipolar * 0.5f + 0.5f; }

// The decimal number at the end of a target string ("grate3" -> 3, "macro12" -> 12), or -1 when
// the string does not end in a digit. Saturates instead of overflowing on absurdly long numbers.
inline int trailingNumber (const juce::String& text) noexcept
{
    auto end = text.getCharPointer().findTerminatingNull();
    auto start = text.getCharPointer();
    auto p = end;
    while (p != start)
    {
        auto previous = p;
        --previous;
        if (! juce::CharacterFunctions::isDigit (*previous))
            break;
        p = previous;
    }
    if (p == end)
        return -1;

    int value = 0;
    for (; p != end; ++p)
        value = value > 100000000 ? 1000000000 : value * 10 + (int) (*p - '0');
    return value;
}
} // namespace varneq::mod
