// The modulation sources section (tabs, stored tab, sync and feel, odd stored settings) and the
// curve editor (point drags with snap, deletion, insertion, rendering into the LFO table, the
// stored point text).
#include "editor/modulation/CurveEditor.h"
#include "editor/EditorHarness.h"
#include "editor/modulation/GrandLFOSection.h"

#include <gtest/gtest.h>

using varneq::test::EditorHarness;

namespace
{
struct SectionFixture : ::testing::Test
{
    EditorHarness h;
    GrandLFOSection& section = h.content().getModSection();

    // The fixed size gives the section a real layout, so presses and finds below land on laid-out
    // child components.
    SectionFixture() { h.editor->setSize (1080, 705); }
    varneq::GrandLfo& lfo (int i) { return h.processor.getGrandLfo (i); }
};

// Builds a harness whose root tree gets "grandTab" set before the editor reads it; a void value
// leaves the property absent, so that case covers a missing setting rather than a stored empty
// one.
std::unique_ptr<EditorHarness> harnessWithTab (const juce::var& stored)
{
    return std::make_unique<EditorHarness> ([stored] (juce::ValueTree& root)
                                            {
                                                if (! stored.isVoid())
                                                    root.setProperty ("grandTab", stored, nullptr);
                                            });
}
} // namespace

// Both cases end on the pressed tab: a 5 px move is a plain click and a 7 px move also fires the
// assignment drag, yet either way LFO 3 (index 2) is selected and stored.
TEST_F (SectionFixture, ATabPressMovedUpToSixPixelsIsAClickFurtherIsAnAssignmentDrag)
{
    const struct
    {
        float moved;
        bool assignDrag;
    } cases[] = { { 5.0f, false }, { 7.0f, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.moved);
        // Going back to tab 0 first makes sure that the later index of 2 comes from this press and
        // not from the previous case.
        section.selectTab (0, false);
        int steps = 0, releases = 0;
        // Each callback call counts either as a drag step or as the single release, depending on
        // its flag.
        section.onAssignDrag = [&] (juce::Point<int>, bool released) { ++(released ? releases : steps); };
        auto& tab = h.find ("lfoTab3");
        const auto start = tab.getLocalBounds().getCentre().toFloat();
        h.press (tab, start);
        h.drag (tab, start.translated (c.moved, 0.0f));
        h.release (tab, start.translated (c.moved, 0.0f), {}, true);

        EXPECT_EQ (steps > 0, c.assignDrag);
        EXPECT_EQ (releases, c.assignDrag ? 1 : 0);
        EXPECT_EQ (section.getLfoIndex(), 2);
        EXPECT_EQ ((int) h.root()["grandTab"], 2);
        // After the release no tab is still marked as the drag source.
        EXPECT_EQ (section.draggedTabSource(), -1);
    }
}

// Values of 100 and up open the envelope view: 102 gives envelope 2 and 100 gives envelope 0, and
// both 250 and 1e300 also give envelope 2. Values below that pick an LFO: 3 gives 3, 7 gives 4,
// and -4, a missing value and text all fall back to LFO 1.
TEST (SectionTab, TheStoredTabOpensItsViewAndOddValuesOpenLfo1)
{
    const struct
    {
        juce::var stored;
        bool envelope;
        int index;
    } cases[] = { { 102, true, 2 }, { 100, true, 0 }, { 250, true, 2 }, { 7, false, 4 }, { 3, false, 3 },
                  { -4, false, 0 }, { juce::var(), false, 0 }, { "junk", false, 0 }, { 1.0e300, true, 2 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored.toString().toStdString());
        auto h = harnessWithTab (c.stored);
        auto& section = h->content().getModSection();
        EXPECT_EQ (section.isEnvView(), c.envelope);
        EXPECT_EQ (c.envelope ? section.getEnvIndex() : section.getLfoIndex(), c.index);
        // Only the controls of the open view are visible, so checking one control from each view
        // shows which view is up.
        EXPECT_EQ (h->find ("envAttack").isVisible(), c.envelope);
        EXPECT_EQ (h->find ("lfoRate").isVisible(), ! c.envelope);
    }
}

TEST_F (SectionFixture, SyncPicksAnEighthAndReturnsToTheFreeRateTripCyclesOnlyWhileSynced)
{
    auto& sync = h.findAs<juce::TextButton> ("lfoSync");
    auto& trip = h.findAs<juce::TextButton> ("lfoTrip");
    auto& rate = h.findAs<juce::Slider> ("lfoRate");
    // The free rate is set straight on the model, and refresh copies it into the knob; while sync
    // is off the feel button stays disabled.
    lfo (0).rate.store (0.25f);
    section.refresh();
    EXPECT_FALSE (trip.isEnabled());
    EXPECT_NEAR (rate.getValue(), 0.25, 1e-6);

    sync.triggerClick();
    h.pump (20);
    // Switching sync on stores division 7, and the knob, which now counts divisions, shows
    // position 6.
    EXPECT_EQ (lfo (0).sync.load(), 7);
    EXPECT_EQ (rate.getValue(), 6.0);
    EXPECT_TRUE (trip.isEnabled());

    // The feel cycles straight, triplet, dotted and back; the label shows TRIP after straight or
    // triplet and DOT after dotted.
    const char* texts[] { "TRIP", "DOT", "TRIP" };
    const int feels[] { 1, 2, 0 };
    for (int i = 0; i < 3; ++i)
    {
        trip.triggerClick();
        h.pump (20);
        EXPECT_EQ (lfo (0).smod.load(), feels[i]);
        EXPECT_EQ (trip.getButtonText(), texts[i]);
    }

    // The synced knob writes divisions: position 3 is 1/1 (sync 4).
    rate.setValue (3.0, juce::sendNotificationSync);
    EXPECT_EQ (lfo (0).sync.load(), 4);

    sync.triggerClick();
    h.pump (20);
    EXPECT_EQ (lfo (0).sync.load(), 0);
    // Leaving sync restores the free rate stored before sync was switched on, not anything written
    // through the synced knob.
    EXPECT_FLOAT_EQ (lfo (0).rate.load(), 0.25f);
    EXPECT_NEAR (rate.getValue(), 0.25, 1e-6);
    EXPECT_FALSE (trip.isEnabled());
    // Only the model changed; none of it is an undo step.
    EXPECT_FALSE (h.processor.getUndoManager().canUndo());
}

// Out-of-range stored values must neither show a wrong selection nor play something odd.
TEST_F (SectionFixture, OddStoredSettingsShowNothingBrokenAndStepBackIntoRange)
{
    lfo (0).wave.store (99);
    lfo (0).smod.store (7);
    h.processor.getEnvFollower (0).mode.store (5);
    section.refresh();
    // A wave of 99 matches no combo item, so nothing is selected (id 0).
    EXPECT_EQ (h.findAs<juce::ComboBox> ("lfoWave").getSelectedId(), 0);
    for (int i = 0; i < 64; ++i)
        EXPECT_FLOAT_EQ (GrandLFOSection::waveSample (lfo (0), i), GrandLFOSection::waveSample (lfo (1), i));

    // Sync has to be on before the feel button takes clicks.
    lfo (0).sync.store (3);
    section.refresh();
    EXPECT_EQ (h.findAs<juce::TextButton> ("lfoTrip").getButtonText(), "TRIP");
    h.findAs<juce::TextButton> ("lfoTrip").triggerClick();
    h.pump (20);
    EXPECT_EQ (lfo (0).smod.load(), 1); // 7 plays straight, so the next step is triplet

    // The true flag opens the envelope side, where the follower's mode button lives; a stored mode
    // of 5 steps to 1 on its next click.
    section.selectTab (0, true);
    h.findAs<juce::TextButton> ("envMode").triggerClick();
    h.pump (20);
    EXPECT_EQ (h.processor.getEnvFollower (0).mode.load(), 1);
}

//==================================================================================================
namespace
{
// Opens the curve editor for LFO 1 (index 0) at a known size, so that unit point coordinates map
// to known pixels.
struct CurveFixture : SectionFixture
{
    CurveEditor& editor = h.content().getCurveEditor();

    CurveFixture()
    {
        h.content().openCurveEditor (0);
        editor.setBounds (0, 0, 460, 260);
    }
    // Maps a point in unit space (x and y from 0 to 1) to editor pixels, so tests can press
    // exactly on a point.
    juce::Point<float> at (float x, float y) { return editor.toScreen ({ x, y, 0.0f }); }
    // Presses on the point at its current place, drags to the target and releases there.
    void dragPoint (CurveEditor::Pt from, float x, float y)
    {
        h.press (editor, at (from.x, from.y));
        h.drag (editor, at (x, y));
        h.release (editor, at (x, y), {}, true);
    }
    using Pts = std::vector<CurveEditor::Pt>;
};
} // namespace

// The point is dragged towards (0.49, 0.74) and y snaps to 0.75. In x it snaps to 0.5 when the
// neighbour sits at 0.75, but with the neighbour at 0.5 it stays at 0.49, because landing on the
// grid would reach the neighbour.
TEST_F (CurveFixture, ASnappedDragLandsOnTheGridOrStopsShortOfItsNeighbour)
{
    const struct
    {
        float neighbourX, expectedX;
    } cases[] = { { 0.75f, 0.5f }, { 0.5f, 0.49f } };
    for (const auto& c : cases)
    {
        editor.setPoints ({ { 0.0f, 0.5f, 0.0f }, { 0.25f, 1.0f, 0.0f }, { c.neighbourX, 0.0f, 0.0f }, { 1.0f, 0.5f, 0.0f } });
        dragPoint ({ 0.25f, 1.0f }, 0.49f, 0.74f);
        EXPECT_NEAR (editor.getPoints()[1].x, c.expectedX, 1e-5);
        EXPECT_NEAR (editor.getPoints()[1].y, 0.75f, 1e-5);
    }
    // The ends keep their x.
    dragPoint ({ 0.0f, 0.5f }, 0.3f, 0.25f);
    EXPECT_EQ (editor.getPoints().front().x, 0.0f);
    EXPECT_NEAR (editor.getPoints().front().y, 0.25f, 1e-5);

    // SNAP off: the point goes where the pointer is; "x" closes the editor.
    h.findAs<juce::TextButton> ("curveSnap").triggerClick();
    h.pump (20);
    EXPECT_FALSE (editor.isSnapOn());
    editor.setPoints ({ { 0.0f, 0.5f, 0.0f }, { 0.25f, 1.0f, 0.0f }, { 1.0f, 0.5f, 0.0f } });
    // With snap off the 0.005 tolerance covers only the rounding from pixels back to unit space.
    dragPoint ({ 0.25f, 1.0f }, 0.43f, 0.3f);
    EXPECT_NEAR (editor.getPoints()[1].x, 0.43f, 0.005f);
    EXPECT_NEAR (editor.getPoints()[1].y, 0.3f, 0.005f);
    h.findAs<juce::TextButton> ("curveClose").triggerClick();
    h.pump (20);
    EXPECT_FALSE (editor.isVisible());
}

// A right click does not remove either end point; a ctrl click removes the inner point, and with
// only the two ends left, right clicks still change nothing.
TEST_F (CurveFixture, OnlyInnerPointsCanBeDeleted)
{
    editor.setPoints ({ { 0.0f, 0.5f, 0.0f }, { 0.5f, 1.0f, 0.0f }, { 1.0f, 0.5f, 0.0f } });
    const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);
    for (auto p : { at (0.0f, 0.5f), at (1.0f, 0.5f) })
    {
        h.press (editor, p, right);
        h.release (editor, p, right);
    }
    EXPECT_EQ (editor.getPoints().size(), 3u);
    h.press (editor, at (0.5f, 1.0f), juce::ModifierKeys::ctrlModifier);
    h.release (editor, at (0.5f, 1.0f));
    ASSERT_EQ (editor.getPoints().size(), 2u);
    for (auto p : { at (0.0f, 0.5f), at (1.0f, 0.5f) })
    {
        h.press (editor, p, right);
        h.release (editor, p, right);
    }
    EXPECT_EQ (editor.getPoints().size(), 2u);
}

TEST_F (CurveFixture, EveryEditMakesTheLfoPlayTheCurveAndStoresItsPoints)
{
    editor.setPoints ({ { 0.0f, 0.0f, 0.0f }, { 1.0f, 1.0f, 0.0f } });
    lfo (0).wave.store (varneq::GrandLfo::sine);
    // Bend the line: 50 px up makes the curve 0.6, the exponent 2^-1.8.
    const auto mid = at (0.5f, 0.5f);
    h.press (editor, mid);
    h.drag (editor, mid.translated (0.0f, -50.0f));
    h.release (editor, mid.translated (0.0f, -50.0f), {}, true);

    EXPECT_EQ (lfo (0).wave.load(), varneq::GrandLfo::custom);
    EXPECT_NEAR (editor.getPoints()[0].curve, 0.6f, 1e-5);
    for (int i : { 0, 16, 32, 48, 63 })
        EXPECT_NEAR (lfo (0).table[(size_t) i].load(), std::pow (i / 64.0f, std::pow (2.0f, 1.8f)), 1e-5) << i;
    // Points are stored as x,y,curve with x and y at four decimals and curve at three, separated
    // by semicolons.
    EXPECT_EQ (lfo (0).pts, "0.0000,0.0000,0.600;1.0000,1.0000,0.000");
    // The same text is kept in the parameter state as "pts0" under GRANDMOD, so it goes wherever
    // the state goes.
    EXPECT_EQ (h.processor.getParameterState().state.getChildWithName ("GRANDMOD")["pts0"].toString(), lfo (0).pts);

    // The stored text reads back into the same points.
    const auto back = CurveEditor::parsePoints (lfo (0).pts);
    EXPECT_EQ (CurveEditor::pointsToText (back), lfo (0).pts);
}

TEST_F (CurveFixture, ASeededSineSitsOnTheBuiltInSine)
{
    lfo (1).wave.store (varneq::GrandLfo::sine);
    // Opening the editor on a built-in wave seeds points from that wave and switches the LFO to
    // the custom table.
    h.content().openCurveEditor (1);
    ASSERT_EQ (editor.getPoints().size(), 9u);
    EXPECT_EQ (lfo (1).wave.load(), varneq::GrandLfo::custom);
    double sum = 0.0;
    for (int i = 0; i < 64; ++i)
    {
        const float built = varneq::GrandLfo::defaultTableValue (i), drawn = lfo (1).table[(size_t) i].load();
        // Straight segments between nine points: exact at the points, within 0.04 between them.
        EXPECT_NEAR (drawn, built, i % 8 == 0 ? 1e-4 : 0.04) << i;
        sum += std::abs (drawn - built);
    }
    EXPECT_LT (sum / 64.0, 0.02);

    // A Square seeds its four points.
    lfo (2).wave.store (varneq::GrandLfo::square);
    h.content().openCurveEditor (2);
    // The square's jump is drawn as a steep edge between x 0.495 and 0.505, because two points
    // with the same x do not survive.
    EXPECT_EQ (CurveEditor::pointsToText (editor.getPoints()), "0.0000,1.0000,0.000;0.4950,1.0000,0.000;0.5050,0.0000,0.000;1.0000,0.0000,0.000");
}

TEST_F (CurveFixture, PointsInsertedAboveAndBelowAnotherCanStillBeDragged)
{
    editor.setPoints ({ { 0.0f, 0.5f, 0.0f }, { 0.5f, 0.5f, 0.0f }, { 1.0f, 0.5f, 0.0f } });
    for (float y : { 0.875f, 0.125f })
        h.press (editor, at (0.5f, y), {}, 2);
    ASSERT_EQ (editor.getPoints().size(), 5u);
    // Three points now share x 0.5; the middle one has no room and stays between its neighbours.
    const auto middle = editor.getPoints()[2];
    // Dragging the middle of three points that share x 0.5 to x 0.7 still leaves it at 0.5, and
    // the points stay in x order.
    dragPoint (middle, 0.7f, middle.y);
    EXPECT_EQ (editor.getPoints()[2].x, 0.5f);
    for (size_t i = 1; i < editor.getPoints().size(); ++i)
        EXPECT_LE (editor.getPoints()[i - 1].x, editor.getPoints()[i].x);
}

// Text with fewer than two readable points gives the defaults. Points are sorted by x, and a point
// with an x already used is dropped, so the first one is kept. x and y are clamped to 0 to 1 and
// the curve to -1 to 1, so "-3,9,-7" becomes 0, 1, -1. A curve that cannot be read becomes 0.
TEST (CurvePoints, StoredTextIsSortedLimitedOrReplacedByTheDefaults)
{
    const auto defaults = CurveEditor::pointsToText (CurveEditor::defaultPoints());
    juce::StringArray many;
    // 100000 readable points, far more than the limit allows, each at a different x.
    for (int i = 0; i < 100000; ++i)
        many.add (juce::String (i / 100000.0, 5) + ",0.5");
    const struct
    {
        juce::String text, expected;
    } cases[] = {
        { "", defaults },
        { ";;;", defaults },
        { "a,b;c,d", defaults },
        { "0.5,0.5", defaults },
        { "1,0;0,1;0.5,0.5,2", "0.0000,1.0000,0.000;0.5000,0.5000,1.000;1.0000,0.0000,0.000" },
        { "0,0;0.5,1;0.5,0;1,1", "0.0000,0.0000,0.000;0.5000,1.0000,0.000;1.0000,1.0000,0.000" },
        { "-3,9,-7;4,-1,x", "0.0000,1.0000,-1.000;1.0000,0.0000,0.000" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (CurveEditor::pointsToText (CurveEditor::parsePoints (c.text)), c.expected) << c.text;

    const auto limited = CurveEditor::parsePoints (many.joinIntoString (";"));
    // Parsing stops at kMaxPoints points instead of failing or giving the defaults.
    EXPECT_EQ ((int) limited.size(), CurveEditor::kMaxPoints);
}

// Each switch is checked in all three skins, by comparing a snapshot taken off with one taken on
// against the skin's accent colour.
TEST_F (SectionFixture, OnSwitchesReadAsOnInEverySkin)
{
    // Each switch painted off and on: on, a good part of it takes the accent, so it reads as lit
    // rather than dimmed. The follower's SC lives on the ENV tab, the curve editor's SNAP on its page.
    for (int skin = 0; skin < 3; ++skin)
    {
        EditorHarness hs ([skin] (juce::ValueTree& root) { root.setProperty ("skinIdx", skin, nullptr); });
        hs.editor->setSize (1080, 705);
        const auto accent = hs.content().getSkin().accentA;
        for (const char* id : { "lfoSync", "envSC", "lfoTrip", "curveSnap" })
        {
            SCOPED_TRACE (std::string (id) + " skin " + std::to_string (skin));
            auto& button = hs.findAs<juce::Button> (id);
            button.setToggleState (false, juce::dontSendNotification);
            const auto off = button.createComponentSnapshot (button.getLocalBounds());
            button.setToggleState (true, juce::dontSendNotification);
            const auto on = button.createComponentSnapshot (button.getLocalBounds());
            auto distance = [] (juce::Colour a, juce::Colour b)
            {
                // The distance is the sum of absolute red, green and blue differences, from 0 to
                // 765.
                return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
            };
            // Pixels that moved well towards the accent when the switch came on.
            int lit = 0;
            for (int y = 0; y < on.getHeight(); ++y)
                for (int x = 0; x < on.getWidth(); ++x)
                    lit += distance (on.getPixelAt (x, y), accent) + 60 < distance (off.getPixelAt (x, y), accent) ? 1 : 0;
            // More than a third of the button's pixels must light up for it to read as on.
            EXPECT_GT (lit, on.getWidth() * on.getHeight() / 3);
        }
    }
}
