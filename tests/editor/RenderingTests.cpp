// Pictures of the editor made by the snapshot tool, checked where the look is fixed: the gutter
// beside the display is the skin's background, the header is light only in the Classic skin.
#include "editor/look/VarnColours.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#ifdef VARNEQ_SNAPSHOT_TOOL
namespace
{
// Runs the tool named by VARNEQ_SNAPSHOT_TOOL with the width and skin as arguments and a fresh
// temporary file as the PNG output. It returns an invalid image when the tool cannot start or
// exits non-zero, so callers check isValid().
juce::Image snapshot (int width, int skin)
{
    const auto png = juce::File::createTempFile ("png");
    juce::ChildProcess tool;
    const juce::StringArray args { VARNEQ_SNAPSHOT_TOOL, "--out", png.getFullPathName(), "--width", juce::String (width),
                                   "--skin", juce::String (skin) };
    if (! tool.start (args))
        return {};
    // The output is kept only so that a non-zero exit can report it in the failure message.
    const auto output = tool.readAllProcessOutput();
    // The wait is bounded at 60000 ms, so a hung tool cannot stall the test for longer than that.
    tool.waitForProcessToFinish (60000);
    if (tool.getExitCode() != 0)
    {
        ADD_FAILURE() << output;
        return {};
    }
    // The image is loaded before the temporary file is deleted; a PNG that fails to load comes
    // back as an invalid image.
    auto image = juce::ImageFileFormat::loadFrom (png);
    png.deleteFile();
    return image;
}

float luminance (juce::Colour c) { return c.getPerceivedBrightness(); }
} // namespace

TEST (Rendering, SnapshotsAtBothEndsOfTheSizeRangeInEverySkin)
{
    // Three skins, 0 to 2, each at widths 810 and 2160.
    for (int skin = 0; skin < 3; ++skin)
        for (int width : { 810, 2160 })
        {
            SCOPED_TRACE ("skin " + std::to_string (skin) + ", width " + std::to_string (width));
            const auto image = snapshot (width, skin);
            ASSERT_TRUE (image.isValid());
            EXPECT_EQ (image.getWidth(), width);
            // The height keeps the 1080 by 705 shape: 810 gives 528.75, rounded to 529, and 2160
            // gives 1410.
            EXPECT_EQ (image.getHeight(), juce::roundToInt (width * 705.0 / 1080.0));

            const auto palette = varncolours::makeSkin (skin);
            // Probe points are written for a 1080-wide picture and scaled to this one: at width
            // 810, (10, 300) reads pixel (7, 225).
            const float scale = (float) width / 1080.0f;
            auto at = [&] (float x, float y) { return image.getPixelAt ((int) (x * scale), (int) (y * scale)); };
            EXPECT_EQ (at (10.0f, 300.0f), palette.bg);
            const auto header = at (800.0f, 30.0f);
            // Skin 2 is the only one whose header must read light; the others must read dark.
            if (skin == 2)
                EXPECT_GT (luminance (header), 0.7f);
            else
                EXPECT_LT (luminance (header), 0.3f);
            // The title is drawn in the chrome text colour somewhere on its line.
            bool titleFound = false;
            // Steps of 0.5 reference units give one pixel per step at width 2160, while at 810
            // some pixels are read twice.
            for (float x = 64.0f; x < 220.0f && ! titleFound; x += 0.5f)
                titleFound = at (x, 24.0f) == palette.chromeText;
            EXPECT_TRUE (titleFound);
        }
}

TEST (Rendering, SnapshotToolRejectsBadArguments)
{
    juce::ChildProcess tool;
    // "--out" with no path after it must make the tool exit non-zero.
    ASSERT_TRUE (tool.start (juce::StringArray { VARNEQ_SNAPSHOT_TOOL, "--out" }));
    tool.readAllProcessOutput();
    tool.waitForProcessToFinish (60000);
    EXPECT_NE (tool.getExitCode(), 0u);

    juce::ChildProcess missingState;
    // A state file that does not exist must also make the tool fail.
    ASSERT_TRUE (missingState.start (juce::StringArray { VARNEQ_SNAPSHOT_TOOL, "--out", "/tmp/x.png", "--state",
                                                         "/nonexistent/state.bin" }));
    missingState.readAllProcessOutput();
    missingState.waitForProcessToFinish (60000);
    EXPECT_NE (missingState.getExitCode(), 0u);
}
#endif
