// The header's preset strip as the user drives it: the preset and save menus through their result
// handlers, previous and next, and saving through the name prompt. Every test works in a preset
// root of its own in the temporary folder.
#include "editor/EditorHarness.h"
#include "presets/PresetLibrary.h"
#include "presets/PresetState.h"
#include "presets/PresetTestFolder.h"

#include <gtest/gtest.h>

using varneq::test::EditorHarness;
using varneq::test::minimalPreset;
using varneq::test::PresetTestFolder;
namespace pr = varneq::presets;

namespace
{
// One line per item: "name #id" with " [x]" when ticked and " (off)" when disabled, "---" for a
// separator, "name >" followed by the sub-menu's lines indented.
void describe (const juce::PopupMenu& menu, juce::StringArray& out, const juce::String& indent = {})
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            out.add (indent + "---");
        else if (item.subMenu != nullptr)
        {
            out.add (indent + item.text + " >");
            describe (*item.subMenu, out, indent + "  ");
        }
        else
            out.add (indent + item.text + " #" + juce::String (item.itemID) + (item.isTicked ? " [x]" : "")
                     + (item.isEnabled ? "" : " (off)"));
    }
}

juce::StringArray describe (const juce::PopupMenu& menu)
{
    juce::StringArray out;
    describe (menu, out);
    return out;
}

// The editor, with the preset library pointed at a temporary root.
struct PresetStrip : ::testing::Test
{
    PresetBar& bar() { return h.content().getPresetBar(); }
    juce::String label() { return bar().presetButton.getButtonText(); }

    PresetTestFolder folder;
    varneq::test::ScopedPresetRoot presetRoot { folder.root };
    EditorHarness h;
};
} // namespace

TEST_F (PresetStrip, AnEmptyFactoryFolderWithTwoUserPresets)
{
    folder.root.createDirectory(); // an existing folder gets no factory presets
    folder.root.getChildFile ("Empty/Nested").createDirectory();
    folder.write ("User/Two.xml", minimalPreset());
    folder.write ("User/One.xml", minimalPreset());

    juce::Array<juce::File> files;
    const auto menu = bar().buildPresetMenu (files);
    EXPECT_EQ (describe (menu), juce::StringArray ({ "User >", "  One #100", "  Two #101", "---", "Save as new preset... #1",
                                                     "Initialize preset #2" }));
    bar().handlePresetChoice (101, files);
    EXPECT_EQ (label(), "Two");
    EXPECT_FLOAT_EQ (h.param ("b0_gain"), 3.0f);
    bar().step (1);
    EXPECT_EQ (label(), "One");
    bar().step (1);
    EXPECT_EQ (label(), "Two");

    bar().handlePresetChoice (0, files); // dismissed
    bar().handlePresetChoice (999, files);
    EXPECT_EQ (label(), "Two");
    bar().handlePresetChoice (PresetBar::kInitialiseItem, files);
    EXPECT_EQ (label(), "Default");
    EXPECT_EQ (h.param ("b0_used"), 0.0f);
}

// The factory folder, created on first use, lists the factory presets folder by folder.
TEST_F (PresetStrip, TheFirstMenuInstallsTheFactoryPresets)
{
    juce::Array<juce::File> files;
    const auto lines = describe (bar().buildPresetMenu (files));
    EXPECT_EQ (files.size(), 15);
    EXPECT_EQ (lines[0], "Basics >");
    EXPECT_EQ (lines[1], "  Air Lift #100");
    EXPECT_TRUE (lines.contains ("Time Folds >"));
    EXPECT_FALSE (lines.contains ("User >")); // the user folder is empty
}

// A factory and a user preset both named Warm: both are ticked, and saving to the current preset
// overwrites the user file only.
TEST_F (PresetStrip, TheSameNameInBothFoldersTicksBothAndSavesToTheUserFile)
{
    folder.root.createDirectory();
    const auto factory = folder.write ("Warm.xml", minimalPreset (1.0f));
    const auto user = folder.write ("User/Warm.xml", minimalPreset (2.0f));
    const auto factoryText = factory.loadFileAsString();
    ASSERT_TRUE (bar().loadPreset (user));

    juce::Array<juce::File> files;
    EXPECT_EQ (describe (bar().buildPresetMenu (files)),
               juce::StringArray ({ "Warm #100 [x]", "User >", "  Warm #101 [x]", "---", "Save as new preset... #1",
                                    "Initialize preset #2" }));

    h.setParam ("b0_gain", 9.0f);
    juce::File target;
    EXPECT_EQ (describe (bar().buildSaveMenu (target)),
               juce::StringArray ({ "Save to current preset (Warm) #1", "Save to new preset... #2" }));
    EXPECT_EQ (target, user);
    bar().handleSaveChoice (PresetBar::kSaveCurrentItem, target);
    EXPECT_EQ (pr::readPresetFile (user).getChildWithProperty ("id", "b0_gain")["value"].toString().getFloatValue(), 9.0f);
    EXPECT_EQ (factory.loadFileAsString(), factoryText);
    EXPECT_EQ (label(), "Warm");

    // No file of the current name: "save to current" is offered but cannot be chosen.
    bar().initialise();
    EXPECT_EQ (describe (bar().buildSaveMenu (target)),
               juce::StringArray ({ "Save to current preset (Default) #1 (off)", "Save to new preset... #2" }));
}

// Previous and next wrap, start at the last or first preset when the name is unknown, and step over
// a file that does not load instead of sticking to it.
TEST_F (PresetStrip, PreviousAndNextWrapAndSkipBrokenFiles)
{
    folder.root.createDirectory();
    folder.write ("A.xml", minimalPreset (1.0f));
    folder.write ("B.xml", "<PARAMS><unclosed>");
    folder.write ("C.xml", minimalPreset (3.0f));

    struct Case
    {
        juce::String from;
        int direction;
        juce::String expected;
    };
    const Case cases[] = {
        { "A", 1, "C" },       { "C", 1, "A" },       { "A", -1, "C" },      { "C", -1, "A" },
        { "Default", -1, "C" }, { "Default", 1, "A" }, { "B", 1, "C" },       { "B", -1, "A" },
    };
    for (const auto& c : cases)
    {
        bar().setPresetLabel (c.from);
        EXPECT_TRUE (bar().step (c.direction)) << c.from << " " << c.direction;
        EXPECT_EQ (label(), c.expected) << c.from << " " << c.direction;
        EXPECT_EQ (pr::currentPresetName (h.root()), c.expected);
    }

    // Every other file broken: the step comes round to the current preset and reloads it.
    folder.root.getChildFile ("C.xml").replaceWithText ("y");
    bar().setPresetLabel ("A");
    h.setParam ("b0_gain", -8.0f);
    EXPECT_TRUE (bar().step (1));
    EXPECT_EQ (label(), "A");
    EXPECT_FLOAT_EQ (h.param ("b0_gain"), 1.0f);

    // Only broken files: nothing loads, and one pass ends the search.
    folder.root.getChildFile ("A.xml").replaceWithText ("x");
    EXPECT_FALSE (bar().step (1));
    EXPECT_EQ (label(), "A");
}

// A load through the strip brings the content along: macro names, open panels of a band that is gone.
TEST_F (PresetStrip, ALoadRefreshesWhatTheContentShows)
{
    folder.root.createDirectory();
    const auto file = folder.write ("Named.xml", "<PARAMS macroName2=\"Wobble\"><PARAM id=\"b1_used\" value=\"1\"/>"
                                                 "<GRANDMOD><ASSIGN lfo=\"6\" param=\"b1_gain\" depth=\"0.3\"/>"
                                                 "<ASSIGN lfo=\"0\" param=\"outGain\" depth=\"0.5\"/></GRANDMOD></PARAMS>");
    h.setParam ("b0_used", 1.0f);
    h.content().getDisplay().onBandClicked (0, {});
    ASSERT_EQ (h.content().getSelection().anchor, 0);

    ASSERT_TRUE (bar().loadPreset (file));
    EXPECT_EQ (h.findAs<juce::Label> ("macroLabel2").getText(), "Wobble");
    EXPECT_EQ (h.content().getSelection().anchor, -1); // band 1 is no longer there
    ASSERT_EQ (h.processor.getGrandAssigns().size(), 2u);
    EXPECT_EQ (h.processor.getGrandAssigns()[0].source, 6);
    EXPECT_EQ (label(), "Named");
    // Only the output gain knob is on screen of the two targets: one ring, and none after initialising.
    EXPECT_EQ (h.content().getRingOverlays().size(), 1);

    juce::Array<juce::File> files;
    bar().handlePresetChoice (PresetBar::kInitialiseItem, files);
    EXPECT_TRUE (h.processor.getGrandAssigns().empty());
    EXPECT_EQ (h.content().getRingOverlays().size(), 0);
}

// Saving as new: the prompt opens empty, SAVE writes a legal file into User and shows its name;
// a blank name or a folder that cannot be written leaves everything as it was.
TEST_F (PresetStrip, SaveAsNewThroughTheNamePrompt)
{
    auto& prompt = h.content().getNamePrompt();
    auto saveAs = [&] (const juce::String& typed)
    {
        bar().handleSaveChoice (PresetBar::kSaveNewItem, {});
        EXPECT_TRUE (prompt.isVisible());
        EXPECT_TRUE (prompt.editor.getText().isEmpty());
        prompt.editor.setText (typed);
        prompt.saveButton.triggerClick();
        h.pump (20);
        EXPECT_FALSE (prompt.isVisible());
    };

    saveAs ("a/b:c");
    const auto user = folder.root.getChildFile ("User");
    EXPECT_TRUE (user.getChildFile ("abc.xml").existsAsFile());
    EXPECT_EQ (label(), "abc");

    saveAs ("   ");
    EXPECT_EQ (user.findChildFiles (juce::File::findFiles, false).size(), 1);
    EXPECT_EQ (label(), "abc");

    // CANCEL closes without saving.
    bar().handleSaveChoice (PresetBar::kSaveNewItem, {});
    prompt.editor.setText ("Never");
    prompt.cancelButton.triggerClick();
    h.pump (20);
    EXPECT_FALSE (prompt.isVisible());
    EXPECT_FALSE (user.getChildFile ("Never.xml").exists());

    // A user folder that cannot take files (here a file stands where the folder should be).
    user.deleteRecursively();
    user.replaceWithText ("in the way");
    saveAs ("Lost");
    EXPECT_FALSE (folder.root.getChildFile ("User/Lost.xml").exists());
    EXPECT_EQ (label(), "abc");
}

TEST_F (PresetStrip, ControlsCarryTheirTooltipsAndTheStoredName)
{
    EXPECT_EQ (bar().previousButton.getTooltip(), "Previous preset");
    EXPECT_EQ (bar().presetButton.getTooltip(), "Preset browser");
    EXPECT_EQ (bar().nextButton.getTooltip(), "Next preset");
    EXPECT_EQ (bar().saveButton.getTooltip(), "Save preset");
    EXPECT_TRUE ((bool) bar().saveButton.getProperties()["accentPill"]);
    EXPECT_EQ (label(), "Default");
    EXPECT_EQ (bar().getBoundsInParent(), juce::Rectangle<int> (400, 12, 318, 24));

    // A host's state load changes the stored name; the strip follows on the next tick.
    h.root().setProperty ("presetName", "From Host", nullptr);
    h.content().runFrame();
    EXPECT_EQ (label(), "From Host");
}
