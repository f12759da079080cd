#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's keyboard commands. They act wherever the focus is inside the editor: a key press goes
// to the focused control first and, when that control has no use for it, up through its parents to
// the content, which runs the command. Text fields keep their own keys (Delete edits the text,
// COMMAND-Z undoes typing).
namespace varneq::editorkeys
{
enum class Command
{
    none,
    deleteBands, // Delete or Backspace without modifiers: the selected bands go
    undo,        // COMMAND-Z (CTRL-Z on Linux and Windows)
    redo         // COMMAND-SHIFT-Z or COMMAND-Y
};

Command commandFor (const juce::KeyPress& key);
} // namespace varneq::editorkeys
