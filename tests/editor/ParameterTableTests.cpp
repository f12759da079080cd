// What the editor shows of the bands against the engine's parameter tables: the shape and fold mode
// labels of the band panel's menu and the bottom bar's boxes and what choosing them writes, the Time
// fold ranges, the knobs' and readout cells' ranges, and the number of bands a selection holds.
#include "editor/EditorHarness.h"
#include "editor/bands/BandPanel.h"
#include "editor/bands/BottomBar.h"
#include "editor/bands/FoldText.h"
#include "params/Parameters.h"

#include <gtest/gtest.h>

using varneq::test::EditorHarness;
namespace vp = varneq::params;

namespace
{
std::vector<juce::String> labels (const vp::ChoiceList& list)
{
    return { list.labels, list.labels + list.size };
}

std::vector<juce::String> itemTexts (const juce::ComboBox& box)
{
    std::vector<juce::String> texts;
    for (int i = 0; i < box.getNumItems(); ++i)
        texts.push_back (box.getItemText (i));
    return texts;
}

struct TableFixture : ::testing::Test
{
    EditorHarness h;
    BandPanel& panel = h.content().getBandPanel();
    BottomBar& bar = h.content().getBottomBar();

    // Band `slot` in use, alone in the selection, with both panels showing it.
    void showBand (int slot, int shape, int foldMode)
    {
        h.setBandParam (slot, "used", 1.0f);
        h.setBandParam (slot, "shape", (float) shape);
        h.setBandParam (slot, "foldMode", (float) foldMode);
        Selection s;
        s.selectOnly (slot);
        h.content().getDisplay().setSelection (s);
        bar.syncFromAnchor();
    }
};
} // namespace

TEST_F (TableFixture, ShapeMenusListTheShapeTableAndChooseWhatTheyShow)
{
    showBand (0, vp::bell, vp::foldTime);

    // The band panel's menu: one item per shape, in table order; each item sets the shape it names.
    const auto menu = panel.buildShapeMenu();
    std::vector<juce::String> menuTexts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        menuTexts.push_back (item.text);
        panel.handleShapeChoice (item.itemID);
        EXPECT_EQ (juce::String (vp::shapeList.labels[(int) h.bandParam (0, "shape")]), item.text);
    }
    EXPECT_EQ (menuTexts, labels (vp::shapeList));

    // The bottom bar's box: the same list; each item sets its shape (the box first shows the band's
    // shape, Notch, so every choice is a change).
    bar.syncFromAnchor();
    EXPECT_EQ (itemTexts (bar.shapeBox), labels (vp::shapeList));
    for (int i = 0; i < bar.shapeBox.getNumItems(); ++i)
    {
        bar.shapeBox.setSelectedId (bar.shapeBox.getItemId (i), juce::sendNotificationSync);
        EXPECT_EQ (juce::String (vp::shapeList.labels[(int) h.bandParam (0, "shape")]), bar.shapeBox.getItemText (i));
    }
}

TEST_F (TableFixture, TheBarShowsTheShownShapeByItsTableLabel)
{
    // The box names the band's shape; the shapes with knobs of their own title them in capitals.
    const struct
    {
        int shape;
        const char* title; // empty: no title shown
    } cases[] = { { vp::bell, "" },          { vp::flatBell, "FLAT BELL" },     { vp::ripple, "RIPPLE" },
                  { vp::lowShelf, "" },      { vp::brownian, "BROWNIAN" },      { vp::runawayRes, "RUNAWAY RES" },
                  { vp::highCut, "" },       { vp::notch, "" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shape);
        showBand (3, c.shape, vp::foldTime);
        EXPECT_EQ (bar.shapeBox.getText(), juce::String (vp::shapeList.labels[c.shape]));
        EXPECT_EQ (bar.shapeTitle.isVisible(), *c.title != '\0');
        if (*c.title != '\0')
        {
            EXPECT_EQ (bar.shapeTitle.getText(), juce::String (c.title));
            EXPECT_EQ (bar.shapeTitle.getText(), juce::String (vp::shapeList.labels[c.shape]).toUpperCase());
        }
    }
}

TEST_F (TableFixture, TheFoldModeBoxOffersEveryModeButShepByItsTableLabel)
{
    // A Shep band is named in the box, by the table's label, without an item.
    showBand (1, vp::bell, vp::foldShep);
    EXPECT_EQ (bar.modeBox.getSelectedId(), 0);
    EXPECT_EQ (bar.modeBox.getText(), juce::String (vp::foldModeList.labels[vp::foldShep]));

    showBand (0, vp::bell, vp::foldTime);
    std::vector<juce::String> offered;
    for (int mode = 0; mode < vp::foldModeList.size; ++mode)
        if (mode != vp::foldShep)
            offered.push_back (vp::foldModeList.labels[mode]);
    EXPECT_EQ (itemTexts (bar.modeBox), offered);

    // Each item writes the mode it names.
    for (int i = 0; i < bar.modeBox.getNumItems(); ++i)
    {
        bar.modeBox.setSelectedId (bar.modeBox.getItemId (i), juce::sendNotificationSync);
        const int mode = (int) h.bandParam (0, "foldMode");
        EXPECT_EQ (juce::String (vp::foldModeList.labels[mode]), bar.modeBox.getItemText (i));
    }
}

TEST_F (TableFixture, TimeFoldRangesAreTheRangeTable)
{
    std::vector<juce::String> items;
    for (const auto& item : varneq::foldtext::rangeItems (vp::foldTime))
    {
        EXPECT_EQ (item.id, (int) items.size() + 1);
        items.push_back (item.text);
    }
    EXPECT_EQ (items, labels (vp::rangeList));

    showBand (0, vp::bell, vp::foldTime);
    std::vector<juce::String> menuTexts;
    const auto menu = panel.buildFoldRangeMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        menuTexts.push_back (it.getItem().text);
    EXPECT_EQ (menuTexts, labels (vp::rangeList));
    EXPECT_EQ (itemTexts (bar.rangeBox), labels (vp::rangeList));
}

TEST_F (TableFixture, KnobsAndCellsSpanTheParameterRangesFromTheirDefaults)
{
    // The knobs before any band is shown: the parameter's ends, step and default (as floats, the
    // parameter's precision).
    const struct
    {
        const char* component;
        vp::BandParam param;
    } cases[] = { { "panelFreq", vp::freq }, { "panelGain", vp::gain }, { "panelQ", vp::q },
                  { "panelFb", vp::fb },     { "panelAux1", vp::aux1 }, { "panelAux2", vp::aux2 },
                  { "cellFreq", vp::freq },  { "cellGain", vp::gain },  { "cellQ", vp::q } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.component);
        const auto& spec = vp::bandParams[c.param];
        auto& knob = h.findAs<juce::Slider> (c.component);
        EXPECT_EQ ((float) knob.getMinimum(), spec.start);
        EXPECT_EQ ((float) knob.getMaximum(), spec.end);
        EXPECT_EQ ((float) knob.getInterval(), spec.interval);
        EXPECT_EQ ((float) knob.getValue(), spec.defaultValue);
    }

    // Frequency and Q travel with their default at the middle.
    for (const auto* component : { "panelFreq", "panelQ", "cellFreq", "cellQ" })
    {
        auto& knob = h.findAs<juce::Slider> (component);
        EXPECT_NEAR (knob.valueToProportionOfLength (knob.getValue()), 0.5, 1.0e-9) << component;
    }

    // The fold knobs step as the time parameter does.
    for (const auto* component : { "panelTime", "cellTime" })
        EXPECT_EQ ((float) h.findAs<juce::Slider> (component).getInterval(), vp::bandParams[vp::time].interval) << component;
}

TEST (SelectionTable, HoldsEveryBandAndNoMore)
{
    Selection s;
    EXPECT_EQ ((int) s.selected.size(), vp::kNumBands);
    s.selectOnly (vp::kNumBands - 1);
    EXPECT_TRUE (s.isSelected (vp::kNumBands - 1));
    EXPECT_FALSE (s.isSelected (vp::kNumBands));
    EXPECT_FALSE (s.isSelected (-1));
    EXPECT_EQ (s.count(), 1);
    EXPECT_EQ (EqDisplay::kBands, vp::kNumBands);
}
