/*
 * Maps a key press to one of the editor's commands, or to none.
 */
#include "editor/shell/EditorKeys.h"

namespace varneq::editorkeys
{
Command commandFor (const juce::KeyPress& key)
{
    using juce::KeyPress;
    using juce::ModifierKeys;
    const int code = key.getKeyCode();
    // Mouse buttons held during the press are dropped so they don't spoil the exact-modifier
    // comparisons below.
    const auto mods = key.getModifiers().withoutMouseButtons();

    // With any modifier held, Delete and Backspace give no command.
    if ((code == KeyPress::deleteKey || code == KeyPress::backspaceKey) && ! mods.isAnyModifierKeyDown())
        return Command::deleteBands;

    // Letters compare without their case; the modifiers must be exactly these.
    const KeyPress plain (code, mods, key.getTextCharacter());
    if (plain == KeyPress ('z', ModifierKeys::commandModifier, 0))
        return Command::undo;
    if (plain == KeyPress ('z', ModifierKeys::commandModifier | ModifierKeys::shiftModifier, 0)
        || plain == KeyPress ('y', ModifierKeys::commandModifier, 0))
        return Command::redo;
    return Command::none;
}
} // namespace varneq::editorkeys
