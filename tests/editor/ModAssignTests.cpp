// Assigning modulation in the editor: which targets a source may take, dragging tabs, the ball and
// macro chips onto controls (tolerance, refusals, fan-out over selected bands, undo), the
// right-click menu, and the depth rings (dragging, groups, focus, stacking, what they draw).
#include "editor/EditorHarness.h"
#include "editor/modulation/ModAssignParts.h"
#include "editor/look/ModSourceColour.h"
#include "editor/look/VarnColours.h"

#include <gtest/gtest.h>

using varneq::test::EditorHarness;

namespace
{
// Source indices as the model stores them. 0 to 4 are the LFOs, 5 to 8 the macros and 9 to 11 the
// envelope followers, twelve sources in all, matching the twelve add items counted in the
// bad-state test.
constexpr int Lfo1 = 0, Lfo2 = 1, Macro1 = 5, Macro2 = 6, Macro3 = 7, Env1 = 9, Env2 = 10, Env3 = 11;

// band() casts these to float and sets them as a band's shape, so their order gives the stored
// values.
enum Shape
{
    bell, flatBell, ripple, lowShelf, highShelf, tilt, brownian, runawayRes, lowCut, highCut, notch
};

struct AssignFixture : ::testing::Test
{
    // Members initialise top to bottom, so h, content and section are all bound through the
    // harness created first.
    std::unique_ptr<EditorHarness> harness = std::make_unique<EditorHarness>();
    EditorHarness& h = *harness;
    VarnEQContent& content = h.content();
    GrandLFOSection& section = content.getModSection();

    AssignFixture() { h.editor->setSize (1080, 705); }

    const varneq::GrandAssignList& assigns() { return h.processor.getGrandAssigns(); }
    // Each assignment becomes "source:param", for example "0:outGain", so a test can compare the
    // whole list in order with one expectation.
    juce::StringArray params()
    {
        juce::StringArray out;
        for (const auto& a : assigns())
            out.add (juce::String (a.source) + ":" + a.param);
        return out;
    }
    // Unlike the matrix fixture, this opens no undo step. It refreshes the mod rings so overlays
    // match the new list.
    void setRows (std::vector<varneq::GrandAssign> rows)
    {
        for (auto& r : rows)
            r.target = varneq::ModTarget::resolve (r.param);
        h.processor.editGrandAssigns().replaceAll (std::move (rows));
        h.processor.writeGrandToState (nullptr);
        content.refreshModRings();
    }
    static varneq::GrandAssign row (int source, const char* param, float depth)
    {
        varneq::GrandAssign a;
        a.source = source;
        a.param = param;
        a.depth = depth;
        return a;
    }
    // Turns a slot on and gives it a shape and fold mode. foldMode defaults to 1; the
    // smooth-engine test passes 0.
    void band (int slot, int shape, int foldMode = 1)
    {
        const auto set = [this, slot] (const char* name, float v) { h.setParam (VarnEQProcessor::bandParamID (slot, name).toRawUTF8(), v); };
        set ("used", 1.0f);
        set ("shape", (float) shape);
        set ("foldMode", (float) foldMode);
    }
    // Builds a selection with the first listed slot as anchor. Rings are refreshed afterwards,
    // since the band panel shows the selected band.
    void select (std::initializer_list<int> slots)
    {
        Selection s;
        for (int b : slots)
            s.selected[(size_t) b] = true;
        s.anchor = *slots.begin();
        content.getDisplay().setSelection (s);
        content.refreshModRings();
    }
    // Gives a control's bounds in content coordinates, which dragTo and the drop points expect.
    juce::Rectangle<int> boundsOf (juce::Component& c) { return content.getLocalArea (c.getParentComponent(), c.getBounds()); }

    // Presses `from`, drags it to `to` (content coordinates) in a few steps and releases there.
    void dragTo (juce::Component& from, juce::Point<float> to, bool release = true)
    {
        const auto start = from.getLocalBounds().getCentre().toFloat();
        const auto end = from.getLocalPoint (&content, to);
        h.press (from, start);
        for (int i = 1; i <= 3; ++i)
            h.drag (from, start + (end - start) * ((float) i / 3.0f));
        if (release)
            h.release (from, end, {}, true);
    }
    // Returns the first overlay on that control and, when assignment is 0 or more, with that
    // assignment index. Returns nullptr when none matches.
    ModRingOverlay* ringOn (juce::Component& target, int assignment = -1)
    {
        for (auto* r : content.getRingOverlays())
            if (&r->getTarget() == &target && (assignment < 0 || r->getAssignment() == assignment))
                return r;
        return nullptr;
    }
    // A point on a knob ring's grab band, in the ring's coordinates: straight above the centre.
    static juce::Point<float> onRing (ModRingOverlay& r)
    {
        return { (float) r.getWidth() / 2.0f, (float) r.getHeight() / 2.0f - (float) juce::jmin (r.getWidth(), r.getHeight()) / 2.0f + 10.0f };
    }
    // A single drag step straight up (negative up goes down), then a release at the same point.
    void dragRing (ModRingOverlay& r, juce::Point<float> from, float up)
    {
        h.press (r, from);
        h.drag (r, from.translated (0.0f, -up));
        h.release (r, from.translated (0.0f, -up), {}, true);
    }
};
} // namespace

TEST (AssignTargets, SourcesThatMayModulateEachKindOfTarget)
{
    // One parameter of each kind: a macro, follower 1's attack, follower 2's attack, an LFO rate
    // and a band frequency.
    const juce::String params[] { "macro2", "envatk0", "envatk1", "grate0", "b3_freq" };
    const struct
    {
        int source;
        bool valid[5];
    } cases[] = {
        { Lfo1, { true, true, true, true, true } },     { 4, { true, true, true, true, true } },
        { Macro1, { false, true, true, true, true } },  { 8, { false, true, true, true, true } },
        { Env1, { false, false, true, true, true } },   { Env2, { false, true, false, true, true } },
        { Env3, { false, true, true, true, true } },
    };
    for (const auto& c : cases)
        for (int p = 0; p < 5; ++p)
        {
            // Macros may not drive macros. Env 1 may not drive envatk0 and Env 2 may not drive
            // envatk1, their own attacks. LFOs and Env 3 may drive every kind shown.
            EXPECT_EQ (VarnEQContent::assignTargetValid (c.source, params[p]), c.valid[p]) << c.source << " " << params[p];
            // The same cases the model refuses.
            VarnEQProcessor processor;
            processor.addGrandAssign (c.source, params[p], 0.0f);
            EXPECT_EQ (processor.getGrandAssigns().size(), c.valid[p] ? 1u : 0u);
        }
}

TEST_F (AssignFixture, DraggingALfoOntoAMacroHighlightsAndAssignsAMacroIsRefused)
{
    auto& macro2 = h.find ("macroKnob2");
    const auto centre = boundsOf (macro2).getCentre().toFloat();

    // The drag is held over macro 2 to check hover, then released, assigning LFO 1 to macro2.
    dragTo (h.find ("lfoTab1"), centre, false);
    EXPECT_TRUE (content.isAssignDragging());
    EXPECT_TRUE (content.getDragOverlay().isVisible());
    EXPECT_EQ (content.getHoverTarget(), &macro2);
    h.release (h.find ("lfoTab1"), h.find ("lfoTab1").getLocalPoint (&content, centre), {}, true);
    EXPECT_FALSE (content.getDragOverlay().isVisible());
    EXPECT_EQ (params(), juce::StringArray ({ "0:macro2" }));

    dragTo (content.getMacroChip (2), centre, false);
    EXPECT_EQ (content.getHoverTarget(), nullptr);
    h.release (content.getMacroChip (2), content.getMacroChip (2).getLocalPoint (&content, centre), {}, true);
    EXPECT_EQ (params(), juce::StringArray ({ "0:macro2" }));
    // Pressing the chip gave its rings the focus.
    EXPECT_EQ (content.getRingSource(), Macro3);
}

TEST_F (AssignFixture, ADropSevenPixelsOutsideAControlHitsItNinePixelsMiss)
{
    auto& out = h.find ("masterOut");
    const auto b = boundsOf (out);
    const struct
    {
        int outside;
        bool hits;
    } cases[] = { { 7, true }, { 9, false } };
    for (const auto& c : cases)
    {
        h.processor.editGrandAssigns().clear();
        // The drop point is the control's last pixel row plus the given distance. dragChip assigns
        // source 0, and only the 7 px drop lands.
        dragTo (h.find ("dragChip"), juce::Point<float> ((float) b.getCentreX(), (float) (b.getBottom() - 1 + c.outside)));
        EXPECT_EQ (params().contains ("0:outGain"), c.hits) << c.outside;
    }
}

TEST_F (AssignFixture, AFollowerCannotModulateItsOwnTimes)
{
    // With tab 1 shown, envAttack is follower 2's own attack, so Env 2's drop is refused. On tab 0
    // the same drop lands on envatk0.
    section.selectTab (1, true); // follower 2 shown
    dragTo (h.find ("envTab2"), boundsOf (h.find ("envAttack")).getCentre().toFloat());
    EXPECT_TRUE (assigns().empty());

    section.selectTab (0, true); // follower 1 shown
    dragTo (h.find ("envTab2"), boundsOf (h.find ("envAttack")).getCentre().toFloat());
    EXPECT_EQ (params(), juce::StringArray ({ "10:envatk0" }));
    // Releasing the tab selected it.
    EXPECT_EQ (section.getEnvIndex(), 1);
}

TEST_F (AssignFixture, ADropOnABandControlFansOutOverTheSelectedBandsInOneUndoStep)
{
    // Bands 1, 4 and 6 are selected. Band 9 is in use but unselected, so it must not receive the
    // drop.
    band (1, ripple);
    band (4, bell);
    band (6, brownian);
    band (9, bell); // in use, not selected
    select ({ 1, 4, 6 });
    ASSERT_TRUE (h.find ("panelFreq").isVisible());

    // The first drop gets its own transaction, so the two undos below peel the drops off one at a
    // time.
    h.processor.beginUndoStep();
    dragTo (h.find ("lfoTab1"), boundsOf (h.find ("panelFreq")).getCentre().toFloat());
    EXPECT_EQ (params(), juce::StringArray ({ "0:b1_freq", "0:b4_freq", "0:b6_freq" }));

    // aux1 only where the shape uses it.
    ASSERT_TRUE (h.find ("panelAux1").isVisible());
    // aux1 is assigned only on bands 1 and 6, whose shapes use it. Band 4's bell does not.
    dragTo (h.find ("lfoTab2"), boundsOf (h.find ("panelAux1")).getCentre().toFloat());
    EXPECT_EQ (params(), juce::StringArray ({ "0:b1_freq", "0:b4_freq", "0:b6_freq", "1:b1_aux1", "1:b6_aux1" }));

    h.processor.getUndoManager().undo();
    EXPECT_EQ (params(), juce::StringArray ({ "0:b1_freq", "0:b4_freq", "0:b6_freq" }));
    h.processor.getUndoManager().undo();
    EXPECT_TRUE (assigns().empty());
}

TEST_F (AssignFixture, ADropOnTheFrequencyOfATimeFoldInTheKernelSwitchesItToTheSmoothEngine)
{
    // Band 2 is a bell with foldMode 0 and the smooth engine off. Readout cell 0 is its frequency,
    // and the drop there turns smoothFold on.
    band (2, bell, 0);
    h.setParam ("b2_smoothFold", 0.0f);
    select ({ 2 });
    dragTo (h.find ("dragChip"), boundsOf (content.getReadoutCell (0)).getCentre().toFloat());
    EXPECT_EQ (params(), juce::StringArray ({ "0:b2_freq" }));
    EXPECT_GT (h.param ("b2_smoothFold"), 0.5f);
}

//==================================================================================================
TEST_F (AssignFixture, TheMenuOffersAcceptedSourcesAndItsRemoveIsUndoable)
{
    setRows ({ row (Lfo1, "outGain", 0.5f), row (Macro2, "outGain", 0.3f), row (Lfo1, "mix", 0.2f) });
    h.processor.beginUndoStep();

    // Maps each item id to its enabled flag, skipping id 0 entries.
    const auto items = [this] (const juce::String& param)
    {
        std::map<int, bool> enabled;
        const auto menu = content.buildAssignMenu (param);
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID != 0)
                enabled[it.getItem().itemID] = it.getItem().isEnabled;
        return enabled;
    };
    auto out = items ("outGain");
    // Add items have id source + 1, and remove items id 100 + source + 1. Ids 1 (LFO 1) and 7
    // (Macro 2) are disabled as already on outGain, while LFO 2 (id 2) is offered. The menu has
    // removes 101 and 107, and no 102, since LFO 2 is not assigned.
    EXPECT_FALSE (out[1]);
    EXPECT_TRUE (out[2]);
    EXPECT_FALSE (out[7]);
    EXPECT_TRUE (out.count (101) && out.count (107));
    EXPECT_FALSE (out.count (102));

    // A follower's own time is not offered; a macro target lists the LFOs only.
    EXPECT_FALSE (items ("envatk0")[10]);
    EXPECT_TRUE (items ("envatk0")[11]);
    EXPECT_EQ (items ("macro1").size(), 5u);

    // 101 removes LFO 1 from outGain and keeps the rest in order. The undo puts it back in its old
    // first place.
    content.handleAssignMenuChoice ("outGain", 101);
    EXPECT_EQ (params(), juce::StringArray ({ "6:outGain", "0:mix" }));
    h.processor.getUndoManager().undo();
    EXPECT_EQ (params(), juce::StringArray ({ "0:outGain", "6:outGain", "0:mix" }));

    // A refused choice changes nothing.
    content.handleAssignMenuChoice ("envatk0", 10);
    EXPECT_EQ (assigns().size(), 3u);
}

TEST_F (AssignFixture, ARightClickOnARingAsksForTheMenuAndLeavesTheDepth)
{
    setRows ({ row (Lfo1, "outGain", 0.5f) });
    auto* ring = ringOn (h.find ("masterOut"));
    ASSERT_NE (ring, nullptr);
    int menus = 0;
    // onMenu is replaced with a counter. A right-button press, drag and release asks once, and the
    // 50 px drag leaves the depth at 0.5.
    ring->onMenu = [&] { ++menus; };
    const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);
    const auto p = onRing (*ring);
    h.press (*ring, p, right);
    h.drag (*ring, p.translated (0.0f, -50.0f), right);
    h.release (*ring, p.translated (0.0f, -50.0f), right, true);
    EXPECT_EQ (menus, 1);
    EXPECT_FLOAT_EQ (assigns()[0].depth, 0.5f);
}

TEST_F (AssignFixture, RemovingFromTheMenuOfASelectedBandRemovesItFromEverySelectedBand)
{
    band (1, bell);
    band (4, bell);
    band (6, bell);
    select ({ 1, 4 });
    setRows ({ row (Lfo1, "b1_gain", 0.5f), row (Lfo1, "b4_gain", 0.5f), row (Lfo1, "b6_gain", 0.5f), row (Lfo2, "b4_gain", 0.5f) });
    // Removing LFO 1 from band 1 with bands 1 and 4 selected also removes it from band 4. It stays
    // on the unselected band 6, and LFO 2's assignment on band 4 stays too.
    content.handleAssignMenuChoice ("b1_gain", 101);
    EXPECT_EQ (params(), juce::StringArray ({ "0:b6_gain", "1:b4_gain" }));
}

//==================================================================================================
TEST_F (AssignFixture, DraggingAKnobRingSetsTheDepthByHalfPer100Pixels)
{
    setRows ({ row (Lfo1, "outGain", 0.0f) });
    auto* ring = ringOn (h.find ("masterOut"));
    ASSERT_NE (ring, nullptr);
    // An LFO 1 ring is not dimmed without any press, unlike the macro ring in the dimmed-ring
    // test.
    EXPECT_FALSE (ring->isDimmed());
    const struct
    {
        float up, depth;
    } cases[] = { { 100.0f, 0.5f }, { 400.0f, 1.0f }, { -100.0f, -0.5f }, { -600.0f, -1.0f } };
    for (const auto& c : cases)
    {
        setRows ({ row (Lfo1, "outGain", 0.0f) });
        // The ring is looked up again after setRows, since the earlier pointer is not reused.
        ring = ringOn (h.find ("masterOut"));
        dragRing (*ring, onRing (*ring), c.up);
        EXPECT_NEAR (assigns()[0].depth, c.depth, 1e-5) << c.up;
    }
}

TEST_F (AssignFixture, AGroupDragMovesTheSameParameterOnEverySelectedBand)
{
    band (1, bell);
    band (4, bell);
    band (6, bell);
    select ({ 1, 4, 6 });
    setRows ({ row (Lfo1, "b1_gain", 0.1f), row (Lfo1, "b4_gain", 0.2f), row (Lfo1, "b6_gain", -0.3f), row (Lfo2, "b4_gain", 0.4f) });
    auto* ring = ringOn (h.find ("panelGain"), 0);
    ASSERT_NE (ring, nullptr);
    // The cell's bar lies along its bottom edge.
    const juce::Point<float> bar ((float) ring->getWidth() / 2.0f, (float) ring->getHeight() - 2.0f);
    ASSERT_TRUE (ring->hitTest ((int) bar.x, (int) bar.y));
    EXPECT_FALSE (ring->hitTest ((int) bar.x, ring->getHeight() / 2));
    // 40 px up adds 0.2 to every LFO 1 gain row on a selected band: 0.1 becomes 0.3, 0.2 becomes
    // 0.4, and -0.3 becomes -0.1.
    dragRing (*ring, bar, 40.0f);
    EXPECT_NEAR (assigns()[0].depth, 0.3f, 1e-5);
    EXPECT_NEAR (assigns()[1].depth, 0.4f, 1e-5);
    EXPECT_NEAR (assigns()[2].depth, -0.1f, 1e-5);
    EXPECT_NEAR (assigns()[3].depth, 0.4f, 1e-5); // another source
}

TEST_F (AssignFixture, ADimmedRingIsNotGrabbedUntilItsMacroChipIsPressed)
{
    setRows ({ row (Macro2, "outGain", 0.3f) });
    auto* ring = ringOn (h.find ("masterOut"));
    ASSERT_NE (ring, nullptr);
    const auto p = onRing (*ring);
    // A Macro 2 ring starts dimmed and does not take hits on its grab band.
    EXPECT_TRUE (ring->isDimmed());
    EXPECT_FALSE (ring->hitTest ((int) p.x, (int) p.y));

    // Chip 1 is Macro 2. The ring is looked up again, then found lit and grabbable.
    h.press (content.getMacroChip (1));
    h.release (content.getMacroChip (1));
    ring = ringOn (h.find ("masterOut"));
    EXPECT_FALSE (ring->isDimmed());
    EXPECT_TRUE (ring->hitTest ((int) p.x, (int) p.y));

    // A press on the background gives the focus back to the section's LFO.
    h.click (content, juce::Point<float> (12.0f, 300.0f));
    EXPECT_TRUE (ringOn (h.find ("masterOut"))->isDimmed());
}

TEST_F (AssignFixture, APressOnAFocusedKnobsFaceTurnsTheKnob)
{
    setRows ({ row (Lfo1, "outGain", 0.5f), row (Lfo2, "outGain", 0.5f) });
    auto& knob = h.find ("masterOut");
    auto* ring = ringOn (knob, 0);
    ASSERT_NE (ring, nullptr);
    // The ring covers the knob plus kMargin on every side but ignores the knob's centre. The face
    // press goes to the knob or one of its children.
    EXPECT_EQ (ring->getBounds(), boundsOf (knob).expanded (ModRingOverlay::kMargin));
    const auto centre = boundsOf (knob).getCentre();
    EXPECT_FALSE (ring->hitTest (centre.x - ring->getX(), centre.y - ring->getY()));
    auto* under = content.getComponentAt (centre);
    EXPECT_TRUE (under == &knob || knob.isParentOf (under));

    // Two rings on one control stack.
    EXPECT_EQ (ringOn (knob, 0)->getStack(), 0);
    EXPECT_EQ (ringOn (knob, 1)->getStack(), 1);
}

TEST_F (AssignFixture, RingsAreKeptWhileNothingChangedAndBoundedPerControl)
{
    setRows ({ row (Lfo1, "outGain", 0.5f), row (Lfo2, "mix", 0.5f) });
    auto* first = content.getRingOverlays()[0];
    content.refreshModRings();
    content.runFrame();
    // After a refresh and a frame with no change, the first overlay is the same object.
    EXPECT_EQ (content.getRingOverlays()[0], first);

    std::vector<varneq::GrandAssign> many;
    // 3000 rows over twelve sources give at most twelve overlays. The live value still equals the
    // processor's modulation sum for outGain.
    for (int i = 0; i < 3000; ++i)
        many.push_back (row (i % 12, i % 2 ? "outGain" : "mix", 0.01f));
    setRows (std::move (many));
    EXPECT_LE (content.getRingOverlays().size(), 12);
    content.runFrame();
    EXPECT_NEAR (content.getLiveValues().modNorm (h.find ("masterOut")), h.processor.modulationSum ("outGain"), 1e-4);
}

TEST (AssignBadState, OddStoredAssignmentsAreShownWithoutHarm)
{
    // The seeded state holds out-of-range sources (999, -5), depths of ±1e30, an aux of 77, an
    // empty param, a 10000-character param, bands below 0 and past the last, grate99, and
    // out-of-range wave, smod and envMode values.
    EditorHarness h ([] (juce::ValueTree& root)
                     {
                         juce::ValueTree grand ("GRANDMOD");
                         const auto add = [&grand] (juce::var source, const juce::String& param, double depth, juce::var aux = {})
                         {
                             juce::ValueTree a ("ASSIGN");
                             a.setProperty ("lfo", source, nullptr);
                             a.setProperty ("param", param, nullptr);
                             a.setProperty ("depth", depth, nullptr);
                             if (! aux.isVoid())
                             {
                                 a.setProperty ("auxSrc", aux, nullptr);
                                 a.setProperty ("auxAmt", 0.5, nullptr);
                             }
                             grand.appendChild (a, nullptr);
                         };
                         add (999, "outGain", 0.5);
                         add (-5, "outGain", 0.5);
                         add (0, "outGain", 1.0e30, 77);
                         add (1, "mix", -1.0e30);
                         add (0, "", 0.5);
                         add (0, juce::String::repeatedString ("x", 10000), 0.5);
                         add (0, "b-1_freq", 0.5);
                         add (0, "b123_freq", 0.5);
                         add (0, "grate99", 0.5);
                         grand.setProperty ("wave0", 99, nullptr);
                         grand.setProperty ("smod0", 7, nullptr);
                         grand.setProperty ("envMode0", 5, nullptr);
                         root.appendChild (grand, nullptr);
                     });
    h.editor->setSize (1080, 705);
    auto& content = h.content();
    // The model is loaded from the seeded state, then rings, a frame, each ring's tick and a full
    // snapshot all run over it.
    h.processor.readGrandFromState();
    content.refreshModRings();
    content.runFrame();
    for (auto* r : content.getRingOverlays())
        r->tick();
    const auto image = content.createComponentSnapshot (content.getLocalBounds());
    EXPECT_TRUE (image.isValid());
    const auto modNorm = content.getLiveValues().modNorm (h.find ("masterOut"));
    EXPECT_TRUE (std::isfinite (modNorm));
    // Out-of-range sources draw in LFO 1's colour.
    EXPECT_EQ (modSourceColour (content.getSkin(), 999), modSourceColour (content.getSkin(), 0));
    EXPECT_EQ (modSourceColour (content.getSkin(), -5), modSourceColour (content.getSkin(), 0));

    int menuItems = 0;
    const auto menu = content.buildAssignMenu ("outGain");
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        menuItems += it.getItem().itemID != 0 ? 1 : 0;
    // The twelve add items come first. The one remove is for the first valid row, LFO 1 on outGain
    // with depth 1e30.
    EXPECT_EQ (menuItems, 12 + 1); // every source, and Remove LFO 1

    auto& matrix = content.getMatrix();
    matrix.rebuildRows();
    matrix.resized();
    // All nine rows are shown. Source 999 and aux 77 match no item, so their boxes select id 0.
    // Row 2's depth of 1e30 shows as 100. The empty, overlong and out-of-range band targets in
    // rows 4 to 7 select 0.
    ASSERT_EQ (matrix.getNumRows(), 9);
    EXPECT_EQ (matrix.getRow (0).sourceBox.getSelectedId(), 0);
    EXPECT_EQ (matrix.getRow (2).auxBox.getSelectedId(), 0);
    EXPECT_EQ (matrix.getRow (2).depthCell.getValue(), 100.0);
    for (int r : { 4, 5, 6, 7 })
        EXPECT_EQ (matrix.getRow (r).targetBox.getSelectedId(), 0) << r;
}

//==================================================================================================
// A ring in the source's colour on a circle just outside the knob face, and the colour follows the skin.
TEST (AssignRendering, AnOutputGainRingIsDrawnOutsideTheFaceInTheSourceColour)
{
    std::vector<juce::Colour> seen;
    for (int skin : { 0, 1 })
    {
        // Skins 0 and 1, each in its own harness seeded before the editor is built.
        EditorHarness h ([skin] (juce::ValueTree& root) { root.setProperty ("skinIdx", skin, nullptr); });
        h.editor->setSize (1080, 705);
        auto& content = h.content();
        h.processor.addGrandAssign (Lfo1, "outGain", 0.0f);
        h.processor.getGrandLfo (0).value.store (-1.0f); // the live dot sits at the knob's own value
        content.refreshModRings();

        auto& knob = h.findAs<juce::Slider> ("masterOut");
        const auto b = content.getLocalArea (knob.getParentComponent(), knob.getBounds());
        // The snapshot is at scale 2, so every distance measured in it is doubled.
        const auto image = content.createComponentSnapshot (b.expanded (ModRingOverlay::kMargin), true, 2.0f);
        const auto rp = knob.getRotaryParameters();
        const float v = (float) knob.valueToProportionOfLength (knob.getValue());
        // A quarter of the way along the arc from the knob's value to value + depth.
        const float angle = rp.startAngleRadians + (v + 0.125f) * (rp.endAngleRadians - rp.startAngleRadians);
        const auto centre = juce::Point<float> ((float) image.getWidth(), (float) image.getHeight()) * 0.5f;
        // Half the knob's smaller side plus 1 px, times 2 for the snapshot scale.
        const float radius = 2.0f * ((float) juce::jmin (b.getWidth(), b.getHeight()) / 2.0f + 1.0f);
        const auto p = centre.getPointOnCircumference (radius, angle);
        const auto pixel = image.getPixelAt ((int) p.x, (int) p.y);
        const auto expected = modSourceColour (content.getSkin(), Lfo1);
        SCOPED_TRACE ("skin " + std::to_string (skin) + " pixel " + pixel.toDisplayString (false).toStdString() + " expected "
                      + expected.toDisplayString (false).toStdString());
        // Each channel may differ by up to 40, to allow for antialiasing at the sample point.
        EXPECT_NEAR (pixel.getRed(), expected.getRed(), 40);
        EXPECT_NEAR (pixel.getGreen(), expected.getGreen(), 40);
        EXPECT_NEAR (pixel.getBlue(), expected.getBlue(), 40);
        // The face inside is not drawn over.
        const auto face = image.getPixelAt ((int) centre.getPointOnCircumference (radius - 2.0f * 10.0f, angle).x,
                                            (int) centre.getPointOnCircumference (radius - 2.0f * 10.0f, angle).y);
        EXPECT_GT (std::abs (face.getRed() - expected.getRed()) + std::abs (face.getGreen() - expected.getGreen())
                       + std::abs (face.getBlue() - expected.getBlue()),
                   60);
        seen.push_back (pixel);
    }
    // The two skins give different ring colours at the same point.
    EXPECT_NE (seen[0], seen[1]);
}

// The floating modulation panels open inside the content, their controls do not overlap, and
// they paint in every skin. With VARNEQ_PICTURES set, the pictures are written there to look at.
TEST (ModulationPanelsRendering, MatrixCurveEditorAndEnvelopeViewFitAndPaint)
{
    for (int skin = 0; skin < 3; ++skin)
    {
        SCOPED_TRACE (skin);
        EditorHarness h ([skin] (juce::ValueTree& root) { root.setProperty ("skinIdx", skin, nullptr); });
        h.editor->setSize (1080, 705);
        auto& content = h.content();
        h.setParam ("b2_used", 1.0f);
        // The five assignments include band 3's FDBK and TIME targets, so band rows are laid out
        // as well.
        for (auto [source, param] : { std::pair { 0, "outGain" }, { 1, "mix" }, { 9, "grate0" }, { 0, "b2_fb" }, { 6, "b2_time" } })
            h.processor.addGrandAssign (source, param, 0.0f);
        content.openMatrix();
        // Pumping lets the matrix's zoom-open finish, so its bounds are final.
        h.pump (400);
        auto& matrix = content.getMatrix();
        EXPECT_TRUE (content.getLocalBounds().contains (matrix.getBounds()));
        ASSERT_EQ (matrix.getNumRows(), 5);
        for (int r = 0; r < matrix.getNumRows(); ++r)
        {
            auto& row = matrix.getRow (r);
            juce::Component* cells[] { &row.sourceBox, &row.targetBox, &row.depthCell, &row.auxBox, &row.auxCell, &row.removeButton };
            // The row's cells run left to right without overlap, and the remove button ends inside
            // the rows holder.
            for (size_t i = 1; i < std::size (cells); ++i)
                EXPECT_LE (cells[i - 1]->getRight(), cells[i]->getX());
            EXPECT_LE (row.removeButton.getRight(), matrix.getRowsHolder().getWidth());
        }
        const auto withMatrix = content.createComponentSnapshot (content.getLocalBounds());

        matrix.close();
        content.openCurveEditor (0);
        h.pump (400);
        // The curve editor is 460 by 260, centred horizontally in 1080 px, at x 310 and y 180.
        EXPECT_EQ (content.getCurveEditor().getBounds(), juce::Rectangle<int> ((1080 - 460) / 2, 180, 460, 260));
        content.getModSection().selectTab (1, true);
        const auto withCurve = content.createComponentSnapshot (content.getLocalBounds());
        EXPECT_TRUE (withMatrix.isValid() && withCurve.isValid());

        // A focused band with rings on its panel cells and bar knobs, over its panels.
        content.getCurveEditor().setVisible (false);
        content.getModSection().selectTab (0, false);
        // Two sources on band 2's frequency, alongside the b2_fb assignment added earlier.
        h.processor.addGrandAssign (0, "b2_freq", 0.0f);
        h.processor.addGrandAssign (1, "b2_freq", 0.0f);
        Selection sel;
        sel.selected[2] = true;
        sel.anchor = 2;
        content.getDisplay().setSelection (sel);
        h.pump (300);
        content.runFrame();
        int onPanels = 0;
        for (auto* ring : content.getRingOverlays())
            if (content.getBandPanel().isParentOf (&ring->getTarget()) || content.getBottomBar().isParentOf (&ring->getTarget()))
            {
                ++onPanels;
                // Rings lie above the panels they belong to.
                EXPECT_GT (content.getIndexOfChildComponent (ring), content.getIndexOfChildComponent (&content.getBandPanel()));
            }
        EXPECT_GE (onPanels, 3); // panel frequency (two sources) and fold feedback
        const auto withBand = content.createComponentSnapshot (content.getLocalBounds());

        // Pictures are written only when VARNEQ_PICTURES names a directory. setPosition and
        // truncate let a file from an earlier run be overwritten, not appended to.
        const auto dir = juce::SystemStats::getEnvironmentVariable ("VARNEQ_PICTURES", {});
        if (dir.isNotEmpty())
        {
            juce::PNGImageFormat png;
            for (auto [name, image] : { std::pair { "matrix", withMatrix }, { "curve", withCurve }, { "band", withBand } })
            {
                juce::FileOutputStream out (juce::File (dir).getChildFile (juce::String (name) + juce::String (skin) + ".png"));
                out.setPosition (0);
                out.truncate();
                png.writeImageToStream (image, out);
            }
        }
    }
}
