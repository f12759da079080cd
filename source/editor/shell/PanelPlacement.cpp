#include "editor/shell/PanelPlacement.h"

#include <cmath>
#include <limits>

namespace varneq::layout
{
namespace
{
// Costs: a covered handle outweighs any amount of curve; the selected band's stretch of the curve
// (within kNearAnchor px of its handle across) counts four times; distance keeps the panel close.
constexpr float kCoveredHandle = 1000.0f, kCurvePoint = 1.0f, kNearAnchorPoint = 4.0f, kNearAnchor = 140.0f;
constexpr float kPerPixelAway = 0.06f, kStayBonus = 12.0f;
constexpr int kGap = 27, kGridStep = 24;

float cost (const PanelScene& scene, juce::Rectangle<int> r)
{
    float c = 0.0f;
    for (const auto& h : scene.handles)
        if (! clearOf (r, h))
            c += kCoveredHandle;
    const auto rf = r.toFloat().expanded (3.0f);
    for (const auto& p : scene.curve)
        if (rf.contains (p))
            c += std::abs (p.x - scene.anchor.x) < kNearAnchor ? kNearAnchorPoint : kCurvePoint;
    return c + kPerPixelAway * r.toFloat().getCentre().getDistanceFrom (scene.anchor);
}

juce::Rectangle<int> inside (juce::Rectangle<int> area, juce::Rectangle<int> r)
{
    return r.constrainedWithin (area);
}
} // namespace

bool clearOf (juce::Rectangle<int> rect, juce::Point<float> handle) noexcept
{
    const auto r = rect.toFloat();
    const float dx = std::max ({ r.getX() - handle.x, 0.0f, handle.x - r.getRight() });
    const float dy = std::max ({ r.getY() - handle.y, 0.0f, handle.y - r.getBottom() });
    return dx * dx + dy * dy >= kHandleClearance * kHandleClearance;
}

juce::Rectangle<int> placePanel (const PanelScene& scene, juce::Point<int> size, std::optional<juce::Rectangle<int>> current)
{
    const int w = size.x, h = size.y;
    const int ax = juce::roundToInt (scene.anchor.x), ay = juce::roundToInt (scene.anchor.y);

    // Beside the handle in eight directions, then a sweep of the whole area.
    std::vector<juce::Rectangle<int>> candidates;
    for (int x : { ax - w / 2, ax + kGap, ax - w - kGap })
        for (int y : { ay - h - kGap, ay + kGap, ay - h / 2 })
            candidates.push_back (inside (scene.area, { x, y, w, h }));
    for (int y = scene.area.getY(); y + h <= scene.area.getBottom(); y += kGridStep)
        for (int x = scene.area.getX(); x + w <= scene.area.getRight(); x += kGridStep)
            candidates.push_back ({ x, y, w, h });
    // The far edges, which the sweep's step may not reach.
    candidates.push_back (inside (scene.area, { scene.area.getRight() - w, ay - h / 2, w, h }));
    candidates.push_back (inside (scene.area, { scene.area.getX(), ay - h / 2, w, h }));

    juce::Rectangle<int> best = candidates.front();
    float bestCost = std::numeric_limits<float>::max();
    for (const auto& r : candidates)
    {
        if (! clearOf (r, scene.anchor))
            continue;
        const float c = cost (scene, r);
        if (c < bestCost)
        {
            bestCost = c;
            best = r;
        }
    }

    if (current.has_value() && current->getWidth() == w && current->getHeight() == h && scene.area.contains (*current)
        && clearOf (*current, scene.anchor) && cost (scene, *current) <= bestCost + kStayBonus)
        return *current;
    return best;
}
} // namespace varneq::layout
