// A deleted band takes its modulation with it, in the same undo step: whichever way it is deleted,
// its assignment rows (and so their depth rings) go, the other rows stay in their order, and one
// undo brings the band back with its rows. A new band in a slot never starts with a modulation it
// was not given.
#include "editor/EditorHarness.h"
#include "editor/display/EqDisplay.h"

#include <gtest/gtest.h>

#include <functional>

using varneq::test::EditorHarness;

namespace
{
struct Deletion : ::testing::Test
{
    EditorHarness h;
    VarnEQContent& content = h.content();
    EqDisplay& d = content.getDisplay();

    Deletion() { h.editor->setSize (1080, 705); }

    void band (int slot, float freq, float gain)
    {
        h.setBandParam (slot, "used", 1.0f);
        h.setBandParam (slot, "freq", freq);
        h.setBandParam (slot, "gain", gain);
    }
    juce::StringArray rows()
    {
        juce::StringArray out;
        for (const auto& a : h.processor.getGrandAssigns())
            out.add (juce::String (a.source) + ":" + a.param);
        return out;
    }
    // How many depth rings are drawn on controls of band `slot`.
    int ringsOnBand (int slot)
    {
        int n = 0;
        for (auto* ring : content.getRingOverlays())
            if (h.processor.getGrandAssigns()[(size_t) ring->getAssignment()].param.startsWith ("b" + juce::String (slot) + "_"))
                ++n;
        return n;
    }
    // Band 3 modulated twice and selected with its panels shown; band 5 and the output modulated too.
    void setUp()
    {
        h.processor.beginUndoStep();
        band (3, 800.0f, 5.0f);
        band (5, 3000.0f, -4.0f);
        h.processor.addGrandAssign (0, "b3_gain", 0.0f);
        h.processor.addGrandAssign (1, "outGain", 0.0f);
        h.processor.addGrandAssign (6, "b3_freq", 0.0f);
        h.processor.addGrandAssign (2, "b5_q", 0.0f);
        h.processor.beginUndoStep();
        d.onBandClicked (3, {});
        content.refreshModRings();
    }
};

struct Way
{
    const char* what;
    std::function<void (Deletion&)> remove;
};
} // namespace

TEST_F (Deletion, EveryWayOfDeletingTakesTheModulationAlongInOneUndoStep)
{
    const Way ways[] = {
        { "Delete on the display", [] (Deletion& t) { EXPECT_TRUE (t.d.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey))); } },
        { "Backspace anywhere in the editor",
          [] (Deletion& t) { EXPECT_TRUE (t.content.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey))); } },
        { "the band panel's delete button", [] (Deletion& t) { t.h.click (t.h.find ("panelDelete")); } },
    };
    for (const auto& way : ways)
    {
        SCOPED_TRACE (way.what);
        h.processor.getUndoManager().clearUndoHistory();
        setUp();
        const auto before = rows();
        ASSERT_EQ (before, juce::StringArray ({ "0:b3_gain", "1:outGain", "6:b3_freq", "2:b5_q" }));
        ASSERT_GT (ringsOnBand (3), 0);

        way.remove (*this);
        content.runFrame();
        EXPECT_EQ (h.bandParam (3, "used"), 0.0f);
        EXPECT_EQ (rows(), juce::StringArray ({ "1:outGain", "2:b5_q" }));
        EXPECT_EQ (ringsOnBand (3), 0);
        EXPECT_EQ (h.bandParam (5, "used"), 1.0f);

        content.undoStep();
        content.runFrame();
        EXPECT_EQ (h.bandParam (3, "used"), 1.0f);
        EXPECT_FLOAT_EQ (h.bandParam (3, "gain"), 5.0f);
        EXPECT_EQ (rows(), before);

        content.redoStep();
        EXPECT_EQ (h.bandParam (3, "used"), 0.0f);
        EXPECT_EQ (rows(), juce::StringArray ({ "1:outGain", "2:b5_q" }));

        // Back to no bands for the next way.
        content.undoStep();
        content.undoStep();
        EXPECT_EQ (h.bandParam (3, "used"), 0.0f);
        EXPECT_TRUE (rows().isEmpty());
    }
}

// A fit replaces every band: the replaced bands' modulation goes with them, and comes back with
// them on undo.
TEST_F (Deletion, AFitTakesTheReplacedBandsModulationAlong)
{
    setUp();
    const auto before = rows();
    const auto p = d.plot();
    d.setDrawMode (true);
    for (int i = 0; i <= 40; ++i)
    {
        const double u = i / 40.0;
        d.recordDraw ({ (float) (p.x0 + u * p.w), (float) p.yOfDb (8.0 * std::exp (-std::pow ((u - 0.5) / 0.08, 2.0))) });
    }
    d.fitDrawnCurve();
    h.processor.beginUndoStep();
    EXPECT_EQ (rows(), juce::StringArray ({ "1:outGain" }));

    content.undoStep();
    EXPECT_EQ (rows(), before);
    EXPECT_EQ (h.bandParam (3, "used"), 1.0f);
}

// A band taken out of use without the editor (host automation of "used") leaves its rows behind; a
// band the user then makes in that slot starts without them.
TEST_F (Deletion, ANewBandInASlotStartsWithoutItsModulation)
{
    for (int slot : { 0, 1, 2 })
        band (slot, 100.0f * (float) (slot + 1), 0.0f);
    setUp();
    h.setBandParam (3, "used", 0.0f);
    content.runFrame();
    ASSERT_EQ (rows().size(), 4);

    const juce::Point<float> onCurve (d.plot().xOfFreq (700.0), d.plot().yOfDb (0.0));
    h.click (d, onCurve);
    ASSERT_EQ (h.bandParam (3, "used"), 1.0f);
    ASSERT_EQ (d.getSelection().anchor, 3);
    content.runFrame();
    EXPECT_EQ (rows(), juce::StringArray ({ "1:outGain", "2:b5_q" }));
    EXPECT_EQ (ringsOnBand (3), 0);
}
