// Pictures of the editor with the floating panels open, at the smallest, the default and the largest
// width in two skins: the band-colour strips of the band panel and the bottom bar, and a serial
// chain of 20 nodes whose end nodes are inside the picture. The PNGs are left in the temporary folder
// to look at.
#include "editor/EditorHarness.h"
#include "state/EditorState.h"
#include "editor/look/VarnColours.h"

#include <gtest/gtest.h>

using varneq::test::EditorHarness;

namespace
{
float distance (juce::Colour a, juce::Colour b)
{
    return std::abs ((float) a.getRed() - b.getRed()) + std::abs ((float) a.getGreen() - b.getGreen())
           + std::abs ((float) a.getBlue() - b.getBlue());
}

struct Picture
{
    juce::Image image;
    float scale;
    juce::Colour at (juce::Point<int> contentPoint) const
    {
        return image.getPixelAt ((int) ((float) contentPoint.x * scale), (int) ((float) contentPoint.y * scale));
    }
};

Picture render (EditorHarness& h, int width, const juce::String& name)
{
    h.editor->setSize (width, juce::roundToInt (width * 705.0 / 1080.0));
    h.content().runFrame();
    juce::Image image (juce::Image::ARGB, h.editor->getWidth(), h.editor->getHeight(), true);
    {
        juce::Graphics g (image);
        h.editor->paintEntireComponent (g, true);
    }
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return { image, (float) width / 1080.0f };
}
} // namespace

TEST (FloatingPanelsRendering, BandStripsAndSerialChainInTwoSkins)
{
    for (int skin : { 0, 2 })
        for (int width : { 810, 1080, 2160 })
        {
            SCOPED_TRACE ("skin " + std::to_string (skin) + ", width " + std::to_string (width));
            EditorHarness h ([skin] (juce::ValueTree& root) { root.setProperty (varneq::editorstate::skinIdx, skin, nullptr); });
            for (int b = 0; b < 20; ++b)
            {
                h.setParam (VarnEQProcessor::bandParamID (b, "used").toRawUTF8(), 1.0f);
                h.setParam (VarnEQProcessor::bandParamID (b, "freq").toRawUTF8(), 30.0f * std::pow (600.0f, (float) b / 19.0f));
                // Every fold mode's node outline; the chain's ends are plain rings.
                h.setParam (VarnEQProcessor::bandParamID (b, "foldMode").toRawUTF8(), b == 0 || b == 19 ? 0.0f : (float) (b % 5));
            }
            h.setParam (VarnEQProcessor::bandParamID (6, "gain").toRawUTF8(), 9.0f);
            h.setParam (VarnEQProcessor::bandParamID (6, "shape").toRawUTF8(), 7.0f); // Runaway Res
            h.setParam ("bandsSerial", 1.0f);
            Selection s;
            s.selectOnly (6);
            h.content().getDisplay().setSelection (s);
            h.pump (300); // let the fade-ins finish

            const auto suffix = juce::String (skin) + "-" + juce::String (width);
            const auto pic = render (h, width, "varneq-panels-skin" + suffix);
            const auto& palette = h.content().getSkin();
            const auto band = palette.bandCols[6 % 5];

            // The strips are the band colour over the panel: nearer to it than to the panel's fill.
            auto& panel = h.content().getBandPanel();
            auto& bar = h.content().getBottomBar();
            ASSERT_TRUE (panel.isVisible() && bar.isVisible());
            for (auto strip : { juce::Point<int> { panel.getX() + 1, panel.getBounds().getCentreY() },
                                juce::Point<int> { bar.getX() + 2, bar.getBounds().getCentreY() } })
            {
                const auto c = pic.at (strip);
                EXPECT_LT (distance (c, band), distance (c, palette.header)) << c.toString();
                EXPECT_LT (distance (c, band), 160.0f) << c.toString();
            }

            h.content().getSerialPanel().open();
            const auto chain = render (h, width, "varneq-serial-skin" + suffix);

            auto& serial = h.content().getSerialPanel();
            ASSERT_EQ (serial.getOrder().size(), 20u);
            EXPECT_TRUE (h.content().getLocalBounds().contains (serial.getBounds()));
            for (int i : { 0, 19 })
            {
                const int slot = serial.getOrder()[(size_t) i];
                const auto node = serial.getPosition() + juce::Point<int> ((int) serial.nodeX (i), 78);
                // The node's dark disc inside its ring, and the ring in the band's colour.
                EXPECT_LT (distance (chain.at (node.translated (-8, 0)), juce::Colour (0xff10161f)), 40.0f) << slot;
                EXPECT_LT (distance (chain.at (node.translated (8, 0)), juce::Colour (0xff10161f)), 40.0f) << slot;
                const auto ring = chain.at (node.translated (-11, 0));
                EXPECT_LT (distance (ring, palette.bandCols[slot % 5]), 160.0f) << ring.toString();
            }
        }
}

// The panels hide what lies behind them: each, painted as it shows once faded in over two different
// backgrounds, gives the same pixels everywhere inside its rounded outline.
TEST (FloatingPanelsRendering, PanelsHideEverythingBehindThem)
{
    auto expectOpaque = [] (juce::Component& panel)
    {
        SCOPED_TRACE (panel.getComponentID() + " " + typeid (panel).name());
        ASSERT_TRUE (panel.isVisible());
        auto paintOver = [&panel] (juce::Colour behind)
        {
            juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
            juce::Graphics g (image);
            g.fillAll (behind);
            panel.paintEntireComponent (g, false);
            return image;
        };
        const auto overRed = paintOver (juce::Colours::red), overGreen = paintOver (juce::Colours::lime);
        // Inside the outline: 10 px in from every edge clears the rounded corners.
        int differing = 0;
        for (int y = 10; y < panel.getHeight() - 10; ++y)
            for (int x = 10; x < panel.getWidth() - 10; ++x)
                differing += overRed.getPixelAt (x, y) != overGreen.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0);
    };

    for (int skin = 0; skin < 3; ++skin)
    {
        SCOPED_TRACE ("skin " + std::to_string (skin));
        EditorHarness h ([skin] (juce::ValueTree& root) { root.setProperty (varneq::editorstate::skinIdx, skin, nullptr); });
        h.setBandParam (0, "used", 1.0f);
        h.setBandParam (0, "gain", 6.0f);
        h.content().bandClicked (0);
        h.pump (400);
        expectOpaque (h.content().getBandPanel());
        expectOpaque (h.content().getBottomBar());
        h.setParam ("bandsSerial", 1.0f);
        h.content().getSerialPanel().open();
        h.pump (400);
        expectOpaque (h.content().getSerialPanel());
        h.content().openMatrix();
        h.pump (400);
        expectOpaque (h.content().getMatrix());
    }
}
