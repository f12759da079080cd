// Where the band panel goes in a made-up scene: clear of every handle it can be, and kept in place
// while its band moves a little.
#include "editor/shell/PanelPlacement.h"

#include <gtest/gtest.h>

namespace lay = varneq::layout;

namespace
{
lay::PanelScene crowdedScene (juce::Point<float> anchor)
{
    lay::PanelScene scene;
    scene.area = { 0, 0, 1000, 400 };
    scene.anchor = anchor;
    // Handles on a ring of 70 px around the anchor, where every place right beside it lies.
    for (int i = 0; i < 12; ++i)
    {
        const float a = juce::MathConstants<float>::twoPi * (float) i / 12.0f;
        scene.handles.push_back (anchor + juce::Point<float> (70.0f * std::cos (a), 70.0f * std::sin (a)));
    }
    // A flat curve through the anchor.
    for (int x = 0; x <= 1000; x += 5)
        scene.curve.push_back ({ (float) x, anchor.y });
    return scene;
}

bool clearOfAll (const lay::PanelScene& scene, juce::Rectangle<int> r)
{
    if (! lay::clearOf (r, scene.anchor))
        return false;
    for (const auto& h : scene.handles)
        if (! lay::clearOf (r, h))
            return false;
    return true;
}
} // namespace

TEST (PanelPlacement, FindsRoomClearOfEveryHandleAndOffTheCurve)
{
    for (auto anchor : { juce::Point<float> (500, 200), juce::Point<float> (80, 60), juce::Point<float> (930, 350) })
    {
        SCOPED_TRACE (anchor.toString());
        const auto scene = crowdedScene (anchor);
        const auto r = lay::placePanel (scene, { 164, 124 });
        EXPECT_TRUE (scene.area.contains (r));
        EXPECT_TRUE (clearOfAll (scene, r));
        EXPECT_FALSE (r.toFloat().expanded (3.0f).contains (juce::Point<float> (anchor.x, anchor.y)));
        EXPECT_FALSE (r.toFloat().getVerticalRange().contains (anchor.y)) << "over the curve";
    }
}

TEST (PanelPlacement, StaysPutWhileItsBandMovesALittleAndStepsAsideWhenCovered)
{
    auto scene = crowdedScene ({ 500, 200 });
    const auto first = lay::placePanel (scene, { 164, 124 });

    // The band and its neighbours move a few pixels: the panel stays.
    auto moved = crowdedScene ({ 506, 203 });
    EXPECT_EQ (lay::placePanel (moved, { 164, 124 }, first), first);

    // A handle arrives under the panel: it moves away from it.
    moved.handles.push_back (first.toFloat().getCentre());
    const auto next = lay::placePanel (moved, { 164, 124 }, first);
    EXPECT_NE (next, first);
    EXPECT_TRUE (clearOfAll (moved, next));
}
