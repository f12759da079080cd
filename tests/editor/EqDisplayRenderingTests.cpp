// Pictures of the curve display as the editor paints it (at 1080 x 705, the display at (24, 66)), in
// every skin: where the handle and the curve land, the plot's background, a fold's shift and a fold
// the routing blocks.
#include "PluginProcessor.h"
#include "editor/shell/EditorSnapshot.h"
#include "state/EditorState.h"
#include "editor/look/VarnColours.h"

#include <gtest/gtest.h>

namespace
{
constexpr int kDisplayX = 24, kDisplayY = 66;

struct Picture
{
    juce::Image image;
    juce::Colour at (int x, int y) const { return image.getPixelAt (kDisplayX + x, kDisplayY + y); }

    static bool close (juce::Colour a, juce::Colour b, int tolerance)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
               && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }
    // Some pixel within `radius` px of (x, y) has colour c.
    bool near (int x, int y, juce::Colour c, int radius = 2, int tolerance = 24) const
    {
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx)
                if (close (at (x + dx, y + dy), c, tolerance))
                    return true;
        return false;
    }
};

void setBand (VarnEQProcessor& p, const char* name, float value)
{
    auto* param = p.getParameterState().getParameter (VarnEQProcessor::bandParamID (0, name));
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// One Bell of +6 dB at 1 kHz, folded by `time` ms, optionally with zero latency on.
Picture render (int skin, float time = 0.0f, bool zeroLatency = false)
{
    VarnEQProcessor p;
    auto root = p.getParameterState().state;
    varneq::editorstate::write (root, varneq::editorstate::skinIdx, skin);
    setBand (p, "used", 1.0f);
    setBand (p, "freq", 1000.0f);
    setBand (p, "gain", 6.0f);
    setBand (p, "time", time);
    auto* zeroLat = p.getParameterState().getParameter ("zeroLat");
    zeroLat->setValueNotifyingHost (zeroLatency ? 1.0f : 0.0f);
    return { varneq::snapshot::renderEditor (p, 1080) };
}
} // namespace

TEST (EqDisplayRendering, HandleCurveAndFoldsLandWhereTheyShould)
{
    for (int skin = 0; skin < 3; ++skin)
    {
        SCOPED_TRACE ("skin " + std::to_string (skin));
        const auto plain = render (skin);
        const auto palette = varncolours::makeSkin (skin);
        const auto ring = palette.bandCols[0];

        // The handle's ring around (579, 133), the curve through 1.414 kHz / 3.64 dB and 2 kHz / 0.81 dB,
        // and the bare plot left of the 50 Hz line.
        EXPECT_TRUE (Picture::close (plain.at (585, 133), ring, 12));
        EXPECT_TRUE (Picture::close (plain.at (579, 133), palette.bg, 12));
        EXPECT_TRUE (plain.near (627, 162, palette.curve));
        EXPECT_TRUE (plain.near (675, 197, palette.curve));
        EXPECT_EQ (plain.at (45, 300), palette.panel);

        // +20 ms in a 20 ms range: the handle moves 122.7 px right and 14.7 px up.
        const auto folded = render (skin, 20.0f);
        EXPECT_TRUE (Picture::close (folded.at (702 + 5, 118), ring, 12));
        EXPECT_FALSE (Picture::close (folded.at (585, 133), ring, 40));

        // Zero latency cannot fold early: the handle dims and the asked-for fold is drawn dashed.
        const auto blocked = render (skin, -10.0f, true);
        const auto unfolded = render (skin, 0.0f, true);
        EXPECT_TRUE (Picture::close (blocked.at (518 + 5, 125), palette.textDim, 12));
        int differing = 0;
        for (int y = 109; y < 219; ++y)
            for (int x = 600; x < 680; ++x)
                differing += blocked.at (x, y) != unfolded.at (x, y) ? 1 : 0;
        EXPECT_GT (differing, 20);
    }
}
