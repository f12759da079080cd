// The editor's keyboard: which keys are commands, and that they work wherever the focus is in the
// editor (after a click on any control), while text fields keep their own keys; the save prompt's
// text line takes typing as soon as the prompt opens, also when it opens from a menu that held the
// focus. The window tests run the editor on the (virtual) screen.
#include "editor/EditorHarness.h"
#include "editor/OnScreenEditor.h"
#include "editor/shell/EditorKeys.h"
#include "presets/PresetTestFolder.h"

#include <gtest/gtest.h>

using varneq::test::EditorHarness;
using varneq::test::OnScreenEditor;
namespace ek = varneq::editorkeys;

namespace
{
const auto command = juce::ModifierKeys::commandModifier, shift = juce::ModifierKeys::shiftModifier,
           alt = juce::ModifierKeys::altModifier;

const juce::KeyPress deleteKey (juce::KeyPress::deleteKey), undoKey ('z', command, 0), redoKey ('z', command | shift, 0);

struct KeyboardFixture : ::testing::Test
{
    float value (int slot, const char* name) { return h.bandParam (slot, name); }
    void band (int slot, float freq)
    {
        h.setBandParam (slot, "used", 1.0f);
        h.setBandParam (slot, "freq", freq);
        h.setBandParam (slot, "gain", 4.0f);
    }
    // Band `slot` modulated by LFO 1 and selected alone, its panels shown; one undo step behind it.
    void selectModulatedBand (int slot)
    {
        h.processor.beginUndoStep();
        band (slot, 500.0f);
        h.processor.addGrandAssign (0, VarnEQProcessor::bandParamID (slot, "gain"), 0.0f);
        h.processor.beginUndoStep();
        h.content().getDisplay().onBandClicked (slot, {});
        h.content().runFrame();
    }
    bool modulated (int slot)
    {
        for (const auto& a : h.processor.getGrandAssigns())
            if (a.param == VarnEQProcessor::bandParamID (slot, "gain"))
                return true;
        return false;
    }

    varneq::test::PresetTestFolder folder;
    varneq::test::ScopedPresetRoot presetRoot { folder.root };
    EditorHarness h;
};
} // namespace

TEST (EditorKeys, WhichKeysAreCommands)
{
    const struct
    {
        juce::KeyPress key;
        ek::Command expected;
    } cases[] = {
        { deleteKey, ek::Command::deleteBands },
        { juce::KeyPress (juce::KeyPress::backspaceKey), ek::Command::deleteBands },
        { juce::KeyPress (juce::KeyPress::deleteKey, shift, 0), ek::Command::none },
        { juce::KeyPress (juce::KeyPress::backspaceKey, command, 0), ek::Command::none },
        { undoKey, ek::Command::undo },
        { juce::KeyPress ('Z', command, 0), ek::Command::undo },
        { juce::KeyPress ('z', command, 0x1a), ek::Command::undo }, // as a terminal-style control character
        { redoKey, ek::Command::redo },
        { juce::KeyPress ('y', command, 0), ek::Command::redo },
        { juce::KeyPress ('z', command | alt, 0), ek::Command::none },
        { juce::KeyPress ('z'), ek::Command::none },
        { juce::KeyPress ('y', command | shift, 0), ek::Command::none },
        { juce::KeyPress (juce::KeyPress::returnKey), ek::Command::none },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ek::commandFor (c.key), c.expected) << c.key.getTextDescription();
}

// After a click on a control of the band panel, the bottom bar or the footer, Delete removes the
// selected band with its modulation, and the undo and redo keys step through it.
TEST_F (KeyboardFixture, DeleteUndoAndRedoWorkAfterAClickOnAnyControl)
{
    OnScreenEditor screen (h);
    ASSERT_TRUE (screen.peer().isFocused());
    for (const char* id : { "panelFreq", "panelOn", "barOn", "macroKnob1", "masterOut" })
    {
        SCOPED_TRACE (id);
        selectModulatedBand (2);
        ASSERT_TRUE (h.content().getBandPanel().isVisible());
        auto& control = h.find (id);
        screen.click (control);
        EXPECT_TRUE (h.editor->hasKeyboardFocus (true));

        EXPECT_TRUE (screen.key (deleteKey));
        EXPECT_EQ (value (2, "used"), 0.0f);
        EXPECT_FALSE (modulated (2));
        EXPECT_EQ (h.content().getSelection().anchor, -1);

        EXPECT_TRUE (screen.key (undoKey));
        EXPECT_EQ (value (2, "used"), 1.0f);
        EXPECT_FLOAT_EQ (value (2, "gain"), 4.0f);
        EXPECT_TRUE (modulated (2));

        EXPECT_TRUE (screen.key (redoKey));
        EXPECT_EQ (value (2, "used"), 0.0f);
        EXPECT_FALSE (modulated (2));
    }
}

// A text field keeps Delete and the undo key for its text: the band and the plug-in's history stay.
TEST_F (KeyboardFixture, ATextFieldKeepsItsKeys)
{
    OnScreenEditor screen (h);
    selectModulatedBand (1);
    auto& label = h.findAs<juce::Label> ("macroLabel3");
    label.showEditor();
    auto* field = label.getCurrentTextEditor();
    ASSERT_NE (field, nullptr);
    ASSERT_TRUE (field->hasKeyboardFocus (false));

    field->moveCaretToEnd();
    EXPECT_TRUE (screen.key (juce::KeyPress (juce::KeyPress::backspaceKey)));
    EXPECT_EQ (field->getText(), "MACRO ");
    EXPECT_EQ (value (1, "used"), 1.0f);

    const bool couldUndo = h.processor.getUndoManager().canUndo();
    ASSERT_TRUE (couldUndo);
    EXPECT_TRUE (screen.key (undoKey));
    EXPECT_EQ (field->getText(), "MACRO 3");
    EXPECT_EQ (value (1, "used"), 1.0f);
    EXPECT_TRUE (modulated (1));
    label.hideEditor (true);
}

// The prompt opens from a menu whose window holds the focus; when the editor's window gets it back,
// the focus would return to the button that opened the menu. Typed text goes into the prompt anyway,
// and a click elsewhere afterwards is left alone.
TEST_F (KeyboardFixture, TheSavePromptTakesTypingAsSoonAsItOpens)
{
    OnScreenEditor screen (h);
    auto& bar = h.content().getPresetBar();
    auto& prompt = h.content().getNamePrompt();

    // From the keyboard focus of a window that has it.
    bar.handleSaveChoice (PresetBar::kSaveNewItem, {});
    ASSERT_TRUE (prompt.isVisible());
    screen.type ("Warm");
    EXPECT_EQ (prompt.editor.getText(), "Warm");
    prompt.cancelButton.triggerClick();
    h.pump (20);

    // From a menu: the save button had the focus when the menu's window took it, the prompt opened
    // meanwhile, and then the editor's window got the focus back and handed it to the control it
    // remembered.
    bar.saveButton.grabKeyboardFocus();
    h.pump (20);
    ASSERT_TRUE (bar.saveButton.hasKeyboardFocus (false));
    screen.windowLosesFocus();
    bar.handleSaveChoice (PresetBar::kSaveNewItem, {});
    screen.windowGetsFocusBack();
    screen.type ("Air");
    EXPECT_EQ (prompt.editor.getText(), "Air");

    // Once the user clicks somewhere, the focus goes where the click sends it.
    screen.click (h.find ("macroKnob1"));
    EXPECT_FALSE (prompt.editor.hasKeyboardFocus (false));
    EXPECT_TRUE (h.content().hasKeyboardFocus (false));
    prompt.cancelButton.triggerClick();
}

// A press on a menu item gives the menu's window the focus, which goes nowhere when the menu closes
// (on Linux); the control that had it gets it back, so the keys work right after the choice
// (initialise, then undo).
TEST_F (KeyboardFixture, TheKeysWorkRightAfterAMenuChoice)
{
    OnScreenEditor screen (h);
    h.processor.beginUndoStep();
    h.setParam ("mix", 40.0f);
    h.processor.beginUndoStep();
    auto& settings = h.find ("settings");
    settings.grabKeyboardFocus();
    h.pump (20);
    ASSERT_TRUE (settings.hasKeyboardFocus (false));

    // The menu, modal while open; the press on its item takes the window system's focus.
    juce::Component menu;
    menu.setBounds (300, 100, 150, 80);
    h.editor->addAndMakeVisible (menu);
    menu.enterModalState (false);
    screen.click (menu);
    screen.windowLosesFocus();
    h.content().runFrame(); // the editor's clock goes on while the menu is open
    menu.exitModalState (0);
    h.editor->removeChildComponent (&menu);
    h.pump (20);

    h.content().runFrame();
    EXPECT_TRUE (settings.hasKeyboardFocus (false));
    EXPECT_TRUE (screen.key (undoKey));
    EXPECT_FLOAT_EQ (h.param ("mix"), 100.0f);
}
