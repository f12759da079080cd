// The settings and help menus through their result handlers, the help and about pages, and what
// they look like.
#include "editor/EditorHarness.h"
#include "editor/shell/EditorSnapshot.h"
#include "editor/look/VarnColours.h"
#include "presets/PresetLibrary.h"
#include "presets/PresetTestFolder.h"

#include <gtest/gtest.h>

using varneq::test::EditorHarness;
namespace es = varneq::editorstate;

namespace
{
// What a search of a menu finds; left value-initialised, every flag reads false, so a missing item
// also counts as disabled and unticked.
struct MenuItemState
{
    bool found = false, enabled = false, ticked = false;
};

// Walks the menu and its sub-menus (the iterator's second argument) and returns the first item
// whose text matches exactly; sub-menu items such as "87 %" or "Bloodwood" are found this way.
MenuItemState itemState (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == text)
            return { true, it.getItem().isEnabled, it.getItem().isTicked };
    return {};
}

// Only the top level is walked, so a sub-menu shows up as its own title ("Window size", "Skin")
// without its items; separators become "---".
juce::StringArray topLevelTexts (const juce::PopupMenu& menu)
{
    juce::StringArray out;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        out.add (it.getItem().isSeparator ? "---" : it.getItem().text);
    return out;
}

// Counts only direct children of `content` that are tooltip windows; one nested deeper is not
// counted.
int tooltipWindows (juce::Component& content)
{
    int n = 0;
    for (auto* child : content.getChildren())
        n += dynamic_cast<juce::TooltipWindow*> (child) != nullptr ? 1 : 0;
    return n;
}
} // namespace

TEST (SettingsMenu, ItemsAndTheirStates)
{
    EditorHarness h;
    auto& content = h.content();
    EXPECT_EQ (topLevelTexts (content.buildSettingsMenu()),
               juce::StringArray ({ "Initialize preset", "Show user presets folder", "Reorder serial bands...",
                                    "GPU-accelerated UI (OpenGL)", "Window size", "Skin" }));

    // Reordering only makes sense with serial routing.
    EXPECT_FALSE (itemState (content.buildSettingsMenu(), "Reorder serial bands...").enabled);
    // The id goes straight to the handler, past the disabled item, so this checks that the handler
    // itself refuses to open the panel under parallel routing.
    content.handleSettingsChoice (3);
    EXPECT_FALSE (content.getSerialPanel().isVisible());
    h.setParam ("bandsSerial", 1.0f);
    EXPECT_TRUE (itemState (content.buildSettingsMenu(), "Reorder serial bands...").enabled);
    content.handleSettingsChoice (3);
    EXPECT_TRUE (content.getSerialPanel().isVisible());

    // Sizes: the current width is ticked; choosing it changes nothing; 200 % is 2160 x 1410.
    h.editor->setSize (945, es::heightForWidth (945));
    EXPECT_TRUE (itemState (content.buildSettingsMenu(), "87 %").ticked);
    EXPECT_FALSE (itemState (content.buildSettingsMenu(), "100 %").ticked);
    // Id 11 picks the size already in use, so the width stays 945; id 16 then picks 200 %, twice
    // 1080 wide, and the height follows heightForWidth.
    content.handleSettingsChoice (11);
    EXPECT_EQ (h.editor->getBounds().getWidth(), 945);
    content.handleSettingsChoice (16);
    EXPECT_EQ (h.editor->getWidth(), 2160);
    EXPECT_EQ (h.editor->getHeight(), 1410);

    // OpenGL: a missing "glUI" reads off, so the first toggle turns it on.
    int glChanges = 0;
    // The callback runs once per toggle, so two toggles leave the count at 2.
    content.onGlChange = [&] { ++glChanges; };
    EXPECT_FALSE (itemState (content.buildSettingsMenu(), "GPU-accelerated UI (OpenGL)").ticked);
    content.handleSettingsChoice (4);
    EXPECT_EQ ((int) h.root()[es::glUI], 1);
    EXPECT_TRUE (itemState (content.buildSettingsMenu(), "GPU-accelerated UI (OpenGL)").ticked);
    content.handleSettingsChoice (4);
    EXPECT_EQ ((int) h.root()[es::glUI], 0);
    EXPECT_EQ (glChanges, 2);

    // Id 0 is what a dismissed menu hands the handler; the size from before must survive it.
    content.handleSettingsChoice (0); // dismissed
    EXPECT_EQ (h.editor->getWidth(), 2160);
}

TEST (SettingsMenu, SkinItemsStoreTheSkinAndRebuildTheContent)
{
    EditorHarness h;
    EXPECT_TRUE (itemState (h.content().buildSettingsMenu(), "Brask Midnight").ticked);
    // The rebuild count is read before the choice so that exactly one rebuild can be checked for
    // afterwards.
    const int builds = h.editor->getContentBuilds();
    h.content().handleSettingsChoice (31);
    EXPECT_EQ ((int) h.root()[es::skinIdx], 1);
    // The rebuild does not happen inside the handler, so messages are pumped before counting.
    h.pump (50);
    EXPECT_EQ (h.editor->getContentBuilds(), builds + 1);
    EXPECT_TRUE (itemState (h.content().buildSettingsMenu(), "Bloodwood").ticked);
}

TEST (SettingsMenu, InitialiseAndShowUserFolder)
{
    // A temporary preset root for this test; the editor lives in the inner block so it is gone
    // before the root is reset and the folder removed.
    varneq::test::PresetTestFolder folder;
    const varneq::test::ScopedPresetRoot presetRoot (folder.root);
    {
        EditorHarness h;
        h.setParam ("b0_used", 1.0f);
        h.root().setProperty ("presetName", "Loud", nullptr);
        h.root().setProperty (es::skinIdx, 1, nullptr);
        // Choice 1 initialises the preset: band parameters and the label go back to their
        // defaults, while the skin stored in the state tree is kept.
        h.content().handleSettingsChoice (1);
        EXPECT_EQ (h.param ("b0_used"), 0.0f);
        EXPECT_EQ (h.content().getPresetBar().getPresetLabel(), "Default");
        EXPECT_EQ ((int) h.root()[es::skinIdx], 1);

        // Revealing creates the folder first (the desktop's file browser is not asked in a test
        // without a desktop; the folder is what matters here).
        EXPECT_FALSE (folder.root.getChildFile ("User").exists());
        // The library's folder call is used directly instead of the menu item, which would also
        // ask the desktop to show the folder.
        h.content().getPresetBar().getLibrary().userPresetDir();
        EXPECT_TRUE (folder.root.getChildFile ("User").isDirectory());
    }
}

TEST (HelpMenu, TooltipsToggleAndHelpPage)
{
    EditorHarness h;
    auto& content = h.content();
    EXPECT_EQ (topLevelTexts (content.buildHelpMenu()), juce::StringArray ({ "Tooltips", "---", "What everything does..." }));
    EXPECT_TRUE (itemState (content.buildHelpMenu(), "Tooltips").ticked);
    // Tooltips are on by default, so the content starts with one tooltip window.
    EXPECT_EQ (tooltipWindows (content), 1);

    // Choice 1 toggles tooltips: the window is removed and the flag stored as false; the second
    // toggle adds the window back.
    content.handleHelpChoice (1);
    EXPECT_EQ (tooltipWindows (content), 0);
    // Read with a default of true, so this passes only because a false value was actually stored.
    EXPECT_FALSE (es::readFlag (h.root(), es::tipsOn, true));
    EXPECT_FALSE (itemState (content.buildHelpMenu(), "Tooltips").ticked);
    content.handleHelpChoice (1);
    EXPECT_EQ (tooltipWindows (content), 1);

    EXPECT_FALSE (content.getHelpOverlay().isVisible());
    content.handleHelpChoice (2);
    EXPECT_TRUE (content.getHelpOverlay().isVisible());
}

// Odd stored values of the settings read as their defaults.
TEST (HelpMenu, OddStoredSettingsReadAsDefaults)
{
    // The callback fills the state tree before the test reads it with values that are no valid
    // flag or index: a word, an array and a number beyond the range of a double.
    EditorHarness h ([] (juce::ValueTree& root)
                     {
                         root.setProperty (es::tipsOn, "maybe", nullptr);
                         root.setProperty (es::glUI, juce::var (juce::Array<juce::var> { 1, 2 }), nullptr);
                         root.setProperty (es::skinIdx, "1e999", nullptr);
                     });
    EXPECT_TRUE (itemState (h.content().buildHelpMenu(), "Tooltips").ticked);
    EXPECT_FALSE (itemState (h.content().buildSettingsMenu(), "GPU-accelerated UI (OpenGL)").ticked);
    EXPECT_EQ (tooltipWindows (h.content()), 1);
}

// Both pages cover the content, lie above everything but the drag layer, and close on any press.
TEST (Overlays, OpenAboveEverythingAndHideOnAnyPress)
{
    EditorHarness h;
    auto& content = h.content();
    // The serial panel is opened first so the check below can show that each page lies above it.
    content.getSerialPanel().open();
    for (auto* overlay : { &content.getHelpOverlay(), &content.getAboutOverlay() })
    {
        // The help page opens through its method, the about page through a press on the logo and
        // title area.
        if (overlay == &content.getHelpOverlay())
            content.showHelp();
        else
            h.click (content, juce::Point<float> (100.0f, 20.0f)); // the logo and title area
        h.pump (250);
        EXPECT_TRUE (overlay->isVisible());
        EXPECT_EQ (overlay->getBounds(), content.getLocalBounds());
        // A frame runs before the stacking order is checked, so anything a frame does to the
        // children's order is included.
        content.runFrame();
        // Only the tooltip window (which shows tips over everything) may lie above it.
        for (int i = content.getIndexOfChildComponent (overlay) + 1; i < content.getNumChildComponents(); ++i)
            EXPECT_NE (dynamic_cast<juce::TooltipWindow*> (content.getChildComponent (i)), nullptr);
        EXPECT_GT (content.getIndexOfChildComponent (overlay), content.getIndexOfChildComponent (&content.getSerialPanel()));
        // The press lands well inside the page, showing that a press anywhere on it closes it.
        h.click (*overlay, juce::Point<float> (500.0f, 600.0f));
        EXPECT_FALSE (overlay->isVisible());
    }
}

TEST (Overlays, AboutShowsThisBuildsVersion)
{
    // The version macro is a string literal, joined to "Version " at compile time.
    EXPECT_TRUE (OverlayPanel::aboutSubtitle().contains ("Version " VARNEQ_TEST_VERSION));
    EXPECT_TRUE (OverlayPanel::helpBody().startsWith ("It's an EQ where bands"));
    // Splitting on each newline keeps the empty lines between paragraphs, so 8 paragraphs and 7
    // blank lines give 15 tokens.
    EXPECT_EQ (juce::StringArray::fromTokens (OverlayPanel::helpBody(), "\n", "").size(), 15); // 8 paragraphs
}

//==================================================================================================
namespace
{
// Renders the editor at `width` with the chosen page covering the content and brought to the front
// without focus; with `show` false the render is the same but without a page, which gives the
// reference for the veil.
juce::Image renderWithPage (VarnEQProcessor& processor, int width, bool about, bool show = true)
{
    return varneq::snapshot::renderEditor (processor, width, [about, show] (VarnEQContent& content)
    {
        if (! show)
            return;
        auto& page = about ? content.getAboutOverlay() : content.getHelpOverlay();
        page.setBounds (content.getLocalBounds());
        page.setVisible (true);
        page.toFront (false);
    });
}

// Compares red, green and blue within `tolerance`, ignoring alpha, to absorb rounding in blending
// and scaling.
bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}
} // namespace

// The help card keeps its logical size at every window size (the content is scaled, not laid out
// again), and its veil is the background at alpha 0x8c over what lies beneath.
TEST (Overlays, HelpCardSizeAndVeil)
{
    // Three skins at two widths: 810 gives a scale of 0.75 and 2160 a scale of 2 against the 1080
    // logical width.
    for (int skin = 0; skin < 3; ++skin)
        for (int width : { 810, 2160 })
        {
            SCOPED_TRACE ("skin " + std::to_string (skin) + ", width " + std::to_string (width));
            VarnEQProcessor processor;
            processor.getParameterState().state.setProperty (es::skinIdx, skin, nullptr);
            const auto plain = renderWithPage (processor, width, false, false);
            const auto image = renderWithPage (processor, width, false);
            const double scale = width / 1080.0;
            const auto bg = varncolours::makeSkin (skin).bg;
            // A pixel counts as veiled when it matches the plain render blended towards the
            // background by 0x8c / 255, about 0.55.
            const auto veiled = [&] (int x, int y)
            { return near (image.getPixelAt (x, y), plain.getPixelAt (x, y).interpolatedWith (bg, 0x8c / 255.0f)); };

            // The card is where a row below its text is not just veiled: 620 x 430 logical, centred.
            auto run = [&] (bool horizontal, int at)
            {
                // Scans one row or column for the first and last pixel that is not just veiled;
                // that span is the card, and a line with none gives the range -1 to 0.
                const int n = horizontal ? image.getWidth() : image.getHeight();
                int first = -1, last = -1;
                for (int i = 0; i < n; ++i)
                    if (! (horizontal ? veiled (i, at) : veiled (at, i)))
                    {
                        first = first < 0 ? i : first;
                        last = i;
                    }
                return juce::Range<int> (first, last + 1);
            };
            // A row at logical y 545 and a column at logical x 840, chosen below the card's text;
            // 620 wide starting at 230 is centred in 1080, since (1080 - 620) / 2 = 230.
            const auto across = run (true, (int) (545 * scale));
            EXPECT_NEAR (across.getLength() / scale, 620.0, 2.0);
            EXPECT_NEAR (across.getStart() / scale, 230.0, 2.0);
            // The content is 705 logical pixels high (1410 at 200 %), so a centred 430 high card
            // starts at (705 - 430) / 2 = 137.5.
            const auto down = run (false, (int) (840 * scale));
            EXPECT_NEAR (down.getLength() / scale, 430.0, 2.0);
            EXPECT_NEAR (down.getStart() / scale, 137.5, 2.0);

            // Outside the card: the background at alpha 0x8c over the editor.
            for (auto p : { juce::Point<int> (10, 300), juce::Point<int> (100, 30), juce::Point<int> (900, 650) })
            {
                // Logical points are scaled to pixels and truncated, as the scan positions above
                // are.
                const int px = (int) (p.x * scale), py = (int) (p.y * scale);
                const auto expected = plain.getPixelAt (px, py).interpolatedWith (bg, 0x8c / 255.0f);
                EXPECT_TRUE (near (image.getPixelAt (px, py), expected))
                    << image.getPixelAt (px, py).toDisplayString (false) << " vs " << expected.toDisplayString (false);
            }
        }
}

TEST (Overlays, TheAboutPageIsTheSameAtEveryOpening)
{
    VarnEQProcessor processor;
    // Two separate renders of the about page from the same processor, opened afresh each time.
    const auto first = renderWithPage (processor, 1080, true);
    const auto second = renderWithPage (processor, 1080, true);
    // Stops here if the sizes differ, so the pixel loop never reads outside the second image.
    ASSERT_EQ (first.getBounds(), second.getBounds());
    int differing = 0;
    for (int y = 0; y < first.getHeight(); ++y)
        for (int x = 0; x < first.getWidth(); ++x)
            differing += first.getPixelAt (x, y) != second.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);
}
