// The serial reorder panel: the chain it shows from the stored order, its width, dragging a node,
// and closing when serial routing goes off.
#include "editor/EditorHarness.h"
#include "editor/bands/SerialReorderPanel.h"

#include <gtest/gtest.h>

using varneq::test::EditorHarness;

namespace
{
// Builds an editor and reaches its serial reorder panel. Slots are 0-based internally and 1-based
// in what the panel shows.
struct SerialFixture : ::testing::Test
{
    EditorHarness h;
    SerialReorderPanel& panel = h.content().getSerialPanel();

    void use (std::initializer_list<int> slots)
    {
        for (int b : slots)
            h.setParam (VarnEQProcessor::bandParamID (b, "used").toRawUTF8(), 1.0f);
    }
    // The order is written straight onto the root with no undo manager, so these writes cannot be
    // undone.
    void storeOrder (const juce::String& order) { h.root().setProperty ("serialOrder", order, nullptr); }
    juce::String storedOrder() { return h.processor.getSerialOrderStr(); }
    std::vector<int> numbers()
    {
        std::vector<int> n;
        for (int slot : panel.getOrder())
            n.push_back (slot + 1);
        return n;
    }
    // The centre of node i in panel coordinates, on the row at y = 78.
    juce::Point<float> node (int i) { return { panel.nodeX (i), 78.0f }; }
};
} // namespace

TEST_F (SerialFixture, ChainFollowsTheStoredOrderWhateverItHolds)
{
    // Slots 0, 2 and 5 are in use, shown as 1, 3 and 6.
    use ({ 0, 2, 5 });
    const struct
    {
        const char* stored;
        std::vector<int> shown;
    } cases[] = { { "5,2", { 6, 3, 1 } },           { "", { 1, 3, 6 } },        { ",,,", { 1, 3, 6 } },
                  { "-1,99,abc", { 1, 3, 6 } },     { "99999999999999,5", { 6, 1, 3 } },
                  { "2,2,5,2", { 3, 6, 1 } },       { "7,5", { 6, 1, 3 } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        storeOrder (c.stored);
        panel.rebuildFromProc();
        EXPECT_EQ (numbers(), c.shown);
    }
    // A string of a million characters, repeating "5,", must still give 6, 1, 3.
    storeOrder (juce::String::repeatedString ("5,", 500000));
    panel.rebuildFromProc();
    EXPECT_EQ (numbers(), (std::vector<int> { 6, 1, 3 }));
}

TEST_F (SerialFixture, WidthFollowsTheNodesAndStaysInsideTheContent)
{
    const struct
    {
        int bands, width;
    } cases[] = { { 2, 300 }, { 3, 300 }, { 5, 370 }, { 20, -1 } };
    h.setParam ("bandsSerial", 1.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bands);
        for (int b = 0; b < 20; ++b)
            h.setParam (VarnEQProcessor::bandParamID (b, "used").toRawUTF8(), b < c.bands ? 1.0f : 0.0f);
        panel.open();
        const auto bounds = panel.getBounds();
        if (c.width > 0)
        {
            EXPECT_EQ (bounds.getWidth(), c.width);
        }
        EXPECT_TRUE (h.content().getLocalBounds().contains (bounds));
        // The panel is centred on the content to within one unit.
        EXPECT_NEAR (bounds.getCentreX(), VarnEQContent::W / 2, 1);
        // The ends of the chain are inside the panel and apart from each other.
        EXPECT_GE (panel.nodeX (0) - 11.0f, 0.0f);
        EXPECT_LE (panel.nodeX (c.bands - 1) + 11.0f, (float) bounds.getWidth());
        if (c.bands > 1)
        {
            EXPECT_GT (panel.nodeX (1) - panel.nodeX (0), 36.0f);
        }
        // The timer does not widen it again.
        panel.followOrder();
        EXPECT_EQ (panel.getBounds(), bounds);
    }
}

TEST_F (SerialFixture, DraggingANodeWritesTheOrderUndoably)
{
    use ({ 0, 2, 5 });
    h.setParam ("bandsSerial", 1.0f);
    storeOrder ("0,2,5");
    panel.open();
    // The drag's write gets an undo step of its own, so one undo restores "0,2,5".
    h.processor.beginUndoStep();

    h.press (panel, node (0));
    h.drag (panel, node (1));
    EXPECT_EQ (storedOrder(), "0,2,5"); // live in the panel, written on release
    h.drag (panel, node (2).translated (10, 0));
    // Dropping node 0 past node 2 moves slot 0 to the end: "0,2,5" becomes "2,5,0".
    h.release (panel, node (2).translated (10, 0), {}, true);
    EXPECT_EQ (storedOrder(), "2,5,0");
    EXPECT_EQ (numbers(), (std::vector<int> { 3, 6, 1 }));

    h.processor.getUndoManager().undo();
    EXPECT_EQ (storedOrder(), "0,2,5");

    // A release where it started still writes; a press beside the nodes writes nothing.
    storeOrder ("2,0,5");
    panel.rebuildFromProc();
    storeOrder ({}); // the panel still shows 3, 1, 6 until its next tick
    h.click (panel, node (1));
    // The click on node 1 did not move it, yet the release wrote the panel's shown order back.
    EXPECT_EQ (storedOrder(), "2,0,5");
    storeOrder ({});
    // y = 20 is off the row of nodes, so the stored order stays empty.
    h.click (panel, { node (1).x, 20.0f });
    EXPECT_EQ (storedOrder(), "");
}

TEST_F (SerialFixture, ClosesWhenSerialRoutingGoesOffAndShowsAnEmptyChain)
{
    h.setParam ("bandsSerial", 1.0f);
    panel.open();
    EXPECT_TRUE (panel.isVisible());
    // No band is in use, so the chain is empty while the panel stays open.
    EXPECT_TRUE (panel.getOrder().empty());
    panel.followOrder();
    EXPECT_TRUE (panel.isVisible());
    h.setParam ("bandsSerial", 0.0f);
    // followOrder closes the panel once bandsSerial is off.
    panel.followOrder();
    EXPECT_FALSE (panel.isVisible());

    h.setParam ("bandsSerial", 1.0f);
    panel.open();
    // The close button, found by its name, closes the panel.
    h.click (h.find ("serialClose"));
    EXPECT_FALSE (panel.isVisible());
}
