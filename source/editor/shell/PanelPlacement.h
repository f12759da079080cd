#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

// Where the floating band panel goes: near the selected band's handle, never over it, over no other
// handle the user could grab where there is any room for that, and over as little of the curve as
// it can, the selected band's part of it above all. Plain geometry in the content's coordinates, so
// it can be checked on its own.
namespace varneq::layout
{
struct PanelScene
{
    juce::Rectangle<int> area;                 // where the panel may lie
    juce::Point<float> anchor;                 // the selected band's handle
    std::vector<juce::Point<float>> handles;   // every other handle in use
    std::vector<juce::Point<float>> curve;     // points along the summed curve
};

// How far the panel keeps from a handle's centre (the handle, its halo and a finger's width).
constexpr float kHandleClearance = 18.0f;

// The panel's place of `size` in the scene; `current` (where it stands now) is kept while it is
// still as good as the best, so the panel does not jump about while its band moves.
juce::Rectangle<int> placePanel (const PanelScene& scene, juce::Point<int> size,
                                 std::optional<juce::Rectangle<int>> current = std::nullopt);

// True when `rect` keeps clear of the point by kHandleClearance.
bool clearOf (juce::Rectangle<int> rect, juce::Point<float> handle) noexcept;
} // namespace varneq::layout
