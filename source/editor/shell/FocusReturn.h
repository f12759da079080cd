#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Gives the keyboard focus back to the editor after a choice from one of its popup menus. On Linux a
// press on a menu item hands the window system's focus to the menu's window, and when the menu
// closes the focus goes to no window at all: the editor's keys (Delete, undo, redo) would do nothing
// until the next click. This remembers the control inside the editor that had the focus; when the
// editor's window loses it to a press on an open menu and, once the menu has closed, nothing else
// has taken it, the control (or the editor's content) gets it back. Focus the user takes elsewhere
// (a press in another window, another application) is left there. Message thread only.
class FocusReturn : private juce::FocusChangeListener, private juce::MouseListener
{
public:
    explicit FocusReturn (juce::Component& editorContent);
    ~FocusReturn() override;

    // Called once a frame: gives the focus back when it was lost to a menu that has closed.
    void giveBackIfLost();

private:
    void globalFocusChanged (juce::Component* focused) override;
    void mouseDown (const juce::MouseEvent&) override;
    // Follows where the focus is now (the listener hears of it late, and not of every change).
    void follow (juce::Component* focused);
    static bool menuOpen();

    juce::Component& content;
    juce::Component::SafePointer<juce::Component> lastFocused; // the control inside the editor that had it
    bool pressOnMenu = false; // the last press was on an open menu
    bool lost = false;
};
