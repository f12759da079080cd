#include "editor/look/ScrollCombo.h"

#include <gtest/gtest.h>

namespace
{
// A combo box of four items on a clock the test sets.
struct ScrollComboFixture : ::testing::Test
{
    ScrollCombo combo;
    juce::uint32 now = 1000;
    int changes = 0;

    ScrollComboFixture()
    {
        combo.addItemList ({ "One", "Two", "Three", "Four" }, 1);
        combo.setSelectedItemIndex (1, juce::dontSendNotification);
        combo.clock = [this] { return now; };
        combo.onChange = [this] { ++changes; };
    }

    void wheel (float deltaY, bool reversed = false, juce::uint32 afterMs = 200)
    {
        now += afterMs;
        juce::MouseWheelDetails details { 0.0f, deltaY, reversed, false, false };
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f,
                                  0.0f, &combo, &combo, juce::Time(), {}, juce::Time(), 0, false);
        combo.mouseWheelMove (e, details);
    }
};
} // namespace

TEST_F (ScrollComboFixture, WheelDownStepsToTheNextItemAndNotifiesAtOnce)
{
    wheel (-0.2f);
    EXPECT_EQ (combo.getSelectedItemIndex(), 2);
    EXPECT_EQ (changes, 1); // synchronous notification
    wheel (0.2f);
    EXPECT_EQ (combo.getSelectedItemIndex(), 1);
}

TEST_F (ScrollComboFixture, EventsWithin90MsOfAStepAreIgnored)
{
    const struct
    {
        juce::uint32 gapMs;
        bool steps;
    } cases[] = { { 50, false }, { 89, false }, { 90, true }, { 400, true } };
    for (const auto& c : cases)
    {
        combo.setSelectedItemIndex (1, juce::dontSendNotification);
        wheel (-0.2f, false, 1000);
        ASSERT_EQ (combo.getSelectedItemIndex(), 2);
        wheel (-0.2f, false, c.gapMs);
        EXPECT_EQ (combo.getSelectedItemIndex(), c.steps ? 3 : 2) << c.gapMs;
    }
    // A gated event does not restart the gate: the next one 50 ms later (100 after the step) counts.
    combo.setSelectedItemIndex (1, juce::dontSendNotification);
    wheel (-0.2f, false, 1000);
    wheel (-0.2f, false, 50);
    wheel (-0.2f, false, 50);
    EXPECT_EQ (combo.getSelectedItemIndex(), 3);
}

TEST_F (ScrollComboFixture, EndsOfTheListTinyDeltasAndReversedWheels)
{
    combo.setSelectedItemIndex (0, juce::dontSendNotification);
    wheel (0.3f); // up on the first item
    EXPECT_EQ (combo.getSelectedItemIndex(), 0);
    EXPECT_EQ (changes, 0);

    wheel (-0.005f); // below the threshold
    EXPECT_EQ (combo.getSelectedItemIndex(), 0);

    wheel (0.3f, true); // a reversed wheel moving up goes down the list
    EXPECT_EQ (combo.getSelectedItemIndex(), 1);
}

TEST_F (ScrollComboFixture, TheGateSurvivesTheMillisecondCounterWrapping)
{
    now = 0xffffffffu - 40;
    wheel (-0.2f, false, 0);
    ASSERT_EQ (combo.getSelectedItemIndex(), 2);
    wheel (-0.2f, false, 60); // 60 ms later, across the wrap: still gated
    EXPECT_EQ (combo.getSelectedItemIndex(), 2);
    wheel (-0.2f, false, 40); // 100 ms after the step
    EXPECT_EQ (combo.getSelectedItemIndex(), 3);

    combo.menuHoldUntilMs = 20; // a hold that ends just after the wrap
    EXPECT_TRUE (combo.isHeld (0xfffffff0u));
    EXPECT_FALSE (combo.isHeld (25));
}
