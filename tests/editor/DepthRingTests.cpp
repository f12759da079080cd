// The depth rings as the user sees them: several sources on one control each keep a visible ring,
// no ring covers a control's caption, the depth being set is shown while a ring is dragged, and the
// macro chips wear their macros' colours.
#include "editor/EditorHarness.h"
#include "editor/modulation/ModAssignParts.h"
#include "editor/look/ModSourceColour.h"
#include "editor/look/VarnColours.h"
#include "modulation/ModSources.h"

#include <gtest/gtest.h>

using varneq::test::EditorHarness;

namespace
{
constexpr int Lfo1 = 0, Lfo2 = 1, Lfo3 = 2;

int rgbDistance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
}

struct RingFixture : ::testing::Test
{
    EditorHarness h;
    VarnEQContent& content = h.content();

    RingFixture() { h.editor->setSize (1080, 705); }

    static varneq::GrandAssign row (int source, const char* param, float depth)
    {
        varneq::GrandAssign a;
        a.source = source;
        a.param = param;
        a.depth = depth;
        a.target = varneq::ModTarget::resolve (a.param);
        return a;
    }
    void setRows (std::vector<varneq::GrandAssign> rows)
    {
        h.processor.editGrandAssigns().replaceAll (std::move (rows));
        h.processor.writeGrandToState (nullptr);
        content.refreshModRings();
    }
    // Every LFO at the bottom of its swing: the live positions sit at the knobs' own values.
    void lfosAtRest()
    {
        for (int i = 0; i < 5; ++i)
            h.processor.getGrandLfo (i).value.store (-1.0f);
    }
    ModRingOverlay* ringOn (juce::Component& target, int assignment)
    {
        for (auto* r : content.getRingOverlays())
            if (&r->getTarget() == &target && r->getAssignment() == assignment)
                return r;
        return nullptr;
    }
    juce::Rectangle<int> boundsOf (juce::Component& c) { return content.getLocalArea (c.getParentComponent(), c.getBounds()); }
    juce::Image picture (juce::Rectangle<int> area) { return content.createComponentSnapshot (area, true, 2.0f); }
    // Pixels of `image` within `tolerance` (summed RGB) of `colour`.
    static int pixelsOf (const juce::Image& image, juce::Colour colour, int tolerance = 60)
    {
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                n += rgbDistance (image.getPixelAt (x, y), colour) < tolerance ? 1 : 0;
        return n;
    }
};
} // namespace

//==================================================================================================
// Two sources whose ranges start at the same place on one knob: each shows in its own colour,
// whichever of them is the one being edited.
TEST_F (RingFixture, EveryRingOnAControlStaysVisible)
{
    lfosAtRest();
    auto& knob = h.find ("masterOut");
    const auto area = boundsOf (knob).expanded (ModRingOverlay::kMargin);
    const auto& skin = content.getSkin();
    const struct
    {
        const char* what;
        std::vector<int> sources;
        int focus;
    } cases[] = {
        { "two rings, the first edited", { Lfo1, Lfo2 }, Lfo1 },
        { "two rings, the second edited", { Lfo1, Lfo2 }, Lfo2 },
        { "three rings, the middle one edited", { Lfo1, Lfo2, Lfo3 }, Lfo2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<varneq::GrandAssign> rows;
        for (int s : c.sources)
            rows.push_back (row (s, "outGain", 0.5f));
        setRows (rows);
        content.setRingSource (c.focus);
        ASSERT_EQ (content.getRingOverlays().size(), (int) c.sources.size());

        // Each ring has its own lane, all within the band around the knob.
        std::vector<float> lanes;
        for (int i = 0; i < (int) c.sources.size(); ++i)
        {
            auto* ring = ringOn (knob, i);
            ASSERT_NE (ring, nullptr);
            EXPECT_EQ (ring->getStackCount(), (int) c.sources.size());
            lanes.push_back (ring->laneRadius());
        }
        for (size_t i = 1; i < lanes.size(); ++i)
            EXPECT_GE (lanes[i - 1] - lanes[i], ringOn (knob, 0)->laneWidth() - 0.01f);

        const auto image = picture (area);
        for (int s : c.sources)
            EXPECT_GT (pixelsOf (image, modSourceColour (skin, s)), 12) << "source " << s;
    }
}

// The bottom bar's small FREQ knob has its caption just above it: no ring, however many are
// stacked, draws over the caption's letters.
TEST_F (RingFixture, NoRingCoversItsControlsCaption)
{
    lfosAtRest();
    h.setParam ("b0_used", 1.0f);
    Selection s;
    s.selected[0] = true;
    s.anchor = 0;
    content.getDisplay().setSelection (s);
    content.showPanels();
    auto& bar = content.getBottomBar();
    bar.setAlpha (1.0f);
    content.runFrame();
    auto& freq = bar.getReadoutCell (0);
    ASSERT_TRUE (freq.isShowing() || freq.isVisible());
    const auto knob = boundsOf (freq);
    ASSERT_FALSE ((bool) freq.getProperties().getWithDefault ("cell", false));

    // The caption "FREQ", centred over the knob in the 12 px above it (but 2 px).
    const auto captionArea = juce::Rectangle<int> (knob.getX() - 14, knob.getY() - 14, knob.getWidth() + 28, 12);
    const auto area = captionArea.getUnion (knob.expanded (ModRingOverlay::kMargin));
    setRows ({});
    const auto bare = picture (area);
    const auto& skin = content.getSkin();
    std::vector<juce::Point<int>> letters;
    const auto captionIn = (captionArea - area.getPosition()) * 2;
    for (int y = captionIn.getY(); y < captionIn.getBottom(); ++y)
        for (int x = captionIn.getX(); x < captionIn.getRight(); ++x)
            if (rgbDistance (bare.getPixelAt (x, y), skin.textDim) < 90)
                letters.push_back ({ x, y });
    ASSERT_GT (letters.size(), 20u);

    for (int count = 1; count <= 3; ++count)
    {
        SCOPED_TRACE (std::to_string (count) + " rings");
        std::vector<varneq::GrandAssign> rows;
        for (int i = 0; i < count; ++i)
            rows.push_back (row (Lfo1 + i, "b0_freq", 1.0f)); // the whole sweep, over the top
        setRows (rows);
        const auto ringed = picture (area);
        int drawn = 0, onLetters = 0;
        for (int y = 0; y < ringed.getHeight(); ++y)
            for (int x = 0; x < ringed.getWidth(); ++x)
                drawn += rgbDistance (ringed.getPixelAt (x, y), bare.getPixelAt (x, y)) > 24 ? 1 : 0;
        for (const auto& p : letters)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    onLetters += rgbDistance (ringed.getPixelAt (p.x + dx, p.y + dy), bare.getPixelAt (p.x + dx, p.y + dy)) > 24 ? 1 : 0;
        EXPECT_GT (drawn, 100);
        EXPECT_EQ (onLetters, 0);
    }
}

// A value cell's rings are bars along its bottom edge: several of them leave its value readable.
TEST_F (RingFixture, ACellsRingsLeaveItsValueReadable)
{
    lfosAtRest();
    h.setParam ("b0_used", 1.0f);
    Selection s;
    s.selected[0] = true;
    s.anchor = 0;
    content.getDisplay().setSelection (s);
    content.showPanels();
    content.getBandPanel().setAlpha (1.0f);
    content.runFrame();
    auto& cell = h.find ("panelFreq");
    ASSERT_TRUE ((bool) cell.getProperties().getWithDefault ("cell", false));
    const auto area = boundsOf (cell);
    const auto& skin = content.getSkin();

    setRows ({});
    const auto bare = picture (area);
    std::vector<juce::Point<int>> text;
    for (int y = 0; y < bare.getHeight(); ++y)
        for (int x = 0; x < bare.getWidth(); ++x)
            if (rgbDistance (bare.getPixelAt (x, y), skin.textBright) < 60)
                text.push_back ({ x, y });
    ASSERT_GT (text.size(), 40u);

    for (int count = 1; count <= 3; ++count)
    {
        SCOPED_TRACE (std::to_string (count) + " rings");
        std::vector<varneq::GrandAssign> rows;
        for (int i = 0; i < count; ++i)
            rows.push_back (row (Lfo1 + i, "b0_freq", 0.8f));
        setRows (rows);
        content.setRingSource (Lfo1);
        const auto ringed = picture (area);
        int covered = 0;
        for (const auto& p : text)
            covered += rgbDistance (ringed.getPixelAt (p.x, p.y), bare.getPixelAt (p.x, p.y)) > 24 ? 1 : 0;
        EXPECT_EQ (covered, 0);
        for (int i = 0; i < count; ++i)
            EXPECT_GT (pixelsOf (ringed, modSourceColour (skin, Lfo1 + i), 90), 4) << "source " << i;
    }
}

//==================================================================================================
TEST_F (RingFixture, TheDepthBeingSetIsShownWhileARingIsDragged)
{
    lfosAtRest();
    const struct
    {
        const char* what;
        const char* target; // component ID
        varneq::GrandAssign assignment;
        float up;
        const char *atPress, *whileDragged;
    } cases[] = {
        { "a knob's ring dragged up", "masterOut", row (Lfo1, "outGain", 0.0f), 70.0f, "LFO 1  0 %", "LFO 1  35 %" },
        { "a knob's ring dragged down past the end", "masterMix", row (Lfo2, "mix", 0.5f), -400.0f, "LFO 2  50 %", "LFO 2  -100 %" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setRows ({ c.assignment });
        content.setRingSource (c.assignment.source);
        auto* ring = ringOn (h.find (c.target), 0);
        ASSERT_NE (ring, nullptr);
        auto& readout = ring->getDepthReadout();
        EXPECT_FALSE (readout.isVisible());
        EXPECT_EQ (ring->getShownDepth(), "");

        // The top of the ring.
        const juce::Point<float> on ((float) ring->getWidth() / 2.0f, (float) ring->getHeight() / 2.0f - ring->laneRadius());
        ASSERT_TRUE (ring->hitTest ((int) on.x, (int) on.y));
        h.press (*ring, on);
        ASSERT_TRUE (readout.isVisible());
        EXPECT_EQ (readout.getParentComponent(), &content);
        EXPECT_EQ (ring->getShownDepth(), c.atPress);
        h.drag (*ring, on.translated (0.0f, -c.up));
        EXPECT_EQ (ring->getShownDepth(), c.whileDragged);
        // Beside the control, clear of its ring, inside the editor, framed in the source's colour.
        EXPECT_FALSE (readout.getBounds().intersects (ring->getBounds()));
        EXPECT_TRUE (content.getLocalBounds().contains (readout.getBounds()));
        const auto image = readout.createComponentSnapshot (readout.getLocalBounds(), true, 2.0f);
        EXPECT_GT (pixelsOf (image, modSourceColour (content.getSkin(), c.assignment.source), 80), 20);
        h.release (*ring, on.translated (0.0f, -c.up), {}, true);
        EXPECT_FALSE (readout.isVisible());
        EXPECT_EQ (ring->getShownDepth(), "");
    }
}

TEST_F (RingFixture, MacroChipsWearTheirMacrosColours)
{
    std::vector<juce::Colour> seen;
    for (int m = 0; m < 4; ++m)
    {
        auto& chip = content.getMacroChip (m);
        const auto image = chip.createComponentSnapshot (chip.getLocalBounds(), true, 2.0f);
        // Low on the ball, below its "+", where the gradient ends in the colour itself.
        const auto pixel = image.getPixelAt (image.getWidth() / 2, image.getHeight() - 7);
        EXPECT_LT (rgbDistance (pixel, modSourceColour (content.getSkin(), 5 + m)), 60) << "macro " << m + 1;
        seen.push_back (pixel);
    }
    for (size_t i = 0; i < seen.size(); ++i)
        for (size_t k = i + 1; k < seen.size(); ++k)
            EXPECT_GT (rgbDistance (seen[i], seen[k]), 60);
}

// A ring on the header or footer stands out from the chrome behind it in every skin, for every
// source: the pale source colours of the light skin are moved just far enough, and the live dot is
// dark there. Rings over the display keep their source's own colour.
TEST (DepthRingColours, RingsOnTheChromeStandOutFromItInEverySkin)
{
    using varncolours::contrastRatio;
    for (int skin = 0; skin < varncolours::kNumSkins; ++skin)
    {
        EditorHarness h ([skin] (juce::ValueTree& root) { root.setProperty (varneq::editorstate::skinIdx, skin, nullptr); });
        const auto& palette = h.content().getSkin();
        auto& out = h.find ("masterOut");
        for (int source = 0; source < varneq::mod::kNumSources; ++source)
        {
            SCOPED_TRACE ("skin " + std::to_string (skin) + ", source " + std::to_string (source));
            h.processor.editGrandAssigns().replaceAll ({ RingFixture::row (source, "outGain", 0.5f) });
            h.processor.writeGrandToState (nullptr);
            h.content().refreshModRings();
            const ModRingOverlay* ring = nullptr;
            for (auto* r : h.content().getRingOverlays())
                if (&r->getTarget() == &out)
                    ring = r;
            ASSERT_NE (ring, nullptr);
            const auto c = ring->colours();
            for (auto behind : { palette.chromeBgHi, palette.chromeBgLo })
            {
                EXPECT_GE (contrastRatio (c.ring, behind), 3.0f);
                EXPECT_GE (contrastRatio (c.arcEnd, behind), 3.0f);
                EXPECT_GE (contrastRatio (c.liveDot, behind), 3.0f);
            }
        }

        h.setBandParam (0, "used", 1.0f);
        h.content().bandClicked (0);
        h.processor.editGrandAssigns().replaceAll ({ RingFixture::row (10, "b0_gain", 0.5f) });
        h.processor.writeGrandToState (nullptr);
        h.content().refreshModRings();
        ASSERT_FALSE (h.content().getRingOverlays().isEmpty());
        for (auto* r : h.content().getRingOverlays())
            EXPECT_EQ (r->colours().ring, modSourceColour (palette, 10));
    }
}
