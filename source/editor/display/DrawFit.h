#pragma once

#include "editor/display/EqMapping.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

// The draw-to-fit solver: a freehand stroke on the display becomes a set of bell bands, and the loops
// in it become folded bands. Plain computation on the stroke and the plot geometry; the display
// turns the result into parameter changes.
namespace varneq::drawfit
{
constexpr int kColumns = 256;
constexpr int kMaxBands = params::kNumBands;

// One loop of the stroke: how far it ran backwards, its horizontal extent, which way it leans, its
// point farthest from the 0 dB line, and the highest and lowest y it reached.
struct LoopEp
{
    float depth = 0.0f;
    float xMin = 0.0f, xMax = 0.0f;
    float direction = 1.0f; // +1 late, -1 early
    float peakY = 0.0f;
    float top = 0.0f, bottom = 0.0f;
};

struct FittedBand
{
    double freq = 1000.0, q = 1.0, gain = 0.0;
    bool loop = false;
};

struct FitResult
{
    // False when the stroke gives nothing to fit (fewer than 3 points, or no drawn column and no
    // loop): the bands stay as they are.
    bool replacesBands = false;
    // Loop bands first (one per merged loop, at most kMaxBands), then the greedy bells.
    std::vector<FittedBand> bands;
    // The merged loops by xMin; loops[i] owns bands[i] when i < kMaxBands.
    std::vector<LoopEp> loops;
    // Whether each merged loop was drawn away from every drawn line.
    std::vector<bool> isolated;
};

// The loops of a stroke, merged (ascending xMin; within 8 px they join and the deeper one decides),
// and which stroke points belong to a loop.
std::vector<LoopEp> findLoops (const std::vector<juce::Point<float>>& stroke, float zeroY, std::vector<bool>& loopPoint);

// The whole fit of a stroke on the plot.
FitResult fitStroke (const std::vector<juce::Point<float>>& stroke, const eqmap::Plot& plot);

// The fold time in ms of a fitted loop band (fresh slots fold in Time mode with a 20 ms range).
inline float loopFoldMs (const LoopEp& loop) noexcept
{
    return std::clamp (loop.depth / eqmap::kFoldPx, 0.0f, 1.0f) * loop.direction * 20.0f;
}

// The fold range of a fresh slot, in ms, which the fold times above assume.
constexpr float kFreshRangeMs = 20.0f;

// One band a release creates: a Bell at freq with gain and q, folded by timeMs.
struct PlannedBand
{
    double freq = 1000.0, gain = 0.0, q = 1.0;
    float timeMs = 0.0f;
};

// The bands a fit leaves behind, in the order they take the free slots (at most kMaxBands): loop
// bands with their folds first, then the bells that reach 0.5 dB. A loop drawn away from every line
// whose fit is below 2 dB gets 2 dB on its side of the 0 dB line, so it still shows as a bump. The
// display creates exactly these on release and draws them while the stroke is being drawn.
std::vector<PlannedBand> planBands (const FitResult& fit, const eqmap::Plot& plot);
} // namespace varneq::drawfit
