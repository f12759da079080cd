#pragma once

#include "editor/EditorHarness.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

namespace varneq::test
{
// JUCE's windows ask the X server for properties a window manager defines (WM_STATE); on a bare
// server, as under xvfb-run, such a request is an X error, and Xlib's default handler ends the
// process. JUCE ignores X errors itself only in a standalone application; the tests do the same while
// a window of theirs is on the screen.
struct IgnoredXErrors
{
    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);

    IgnoredXErrors()
    {
        if (auto* x11 = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_NOLOAD))
        {
            set = reinterpret_cast<SetHandler> (::dlsym (x11, "XSetErrorHandler"));
            ::dlclose (x11);
        }
        if (set != nullptr)
            previous = set ([] (void*, void*) { return 0; });
    }
    ~IgnoredXErrors()
    {
        if (set != nullptr)
            set (previous);
    }

    SetHandler set = nullptr;
    Handler previous = nullptr;
};

// The harness's editor as a window on the (virtual) screen that has the keyboard focus. Clicks and key
// presses go in through the window, the way the windowing system delivers them, so the keyboard focus
// moves as it does for a user: a click gives it to the control (or the nearest one that takes it), and
// a key press goes to the focused control and on up through its parents while none of them uses it.
struct OnScreenEditor
{
    explicit OnScreenEditor (EditorHarness& harness) : h (harness)
    {
        h.editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        h.editor->setVisible (true);
        focusWindow();
    }

    ~OnScreenEditor()
    {
        if (h.editor != nullptr)
            h.editor->removeFromDesktop();
        h.pump (20); // errors the server reports late still meet the tolerant handler
    }

    juce::ComponentPeer& peer() { return *h.editor->getPeer(); }

    // Brings the window to the front with the focus, and lets its focus events arrive.
    bool focusWindow()
    {
        h.editor->toFront (true);
        for (int i = 0; i < 200 && ! peer().isFocused(); ++i)
            h.pump (5);

        // The server's news that the window has the focus may still be on its way, and arriving in
        // the middle of a test it would hand the focus to whatever control the window remembered.
        // So the focus goes to another window and comes back, and the test goes on once the window
        // has heard of that: with no control focused meanwhile, the news gives one the focus.
        juce::Component elsewhere;
        elsewhere.setBounds (0, 0, 8, 8);
        elsewhere.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        elsewhere.setVisible (true);
        elsewhere.getPeer()->grabFocus();
        for (int i = 0; i < 100 && peer().isFocused(); ++i)
            drainWindowEvents();
        juce::Component::unfocusAllComponents();
        peer().grabFocus();
        for (int i = 0; i < 100 && juce::Component::getCurrentlyFocusedComponent() == nullptr; ++i)
            drainWindowEvents();
        elsewhere.removeFromDesktop();
        drainWindowEvents();
        return peer().isFocused() && juce::Component::getCurrentlyFocusedComponent() != nullptr;
    }

    // Handles the window system's events already received. Events that came along with the reply to
    // a question the toolkit asked the server (is this window focused?) wait in Xlib's queue, and
    // the message loop looks there only when the server sends something more: renaming the window
    // makes it send that, so a focus event from before cannot arrive in the middle of a test.
    void drainWindowEvents()
    {
        for (auto name : { "Varn EQ test", "Varn EQ" })
        {
            h.editor->setName (name);
            h.pump (15);
        }
    }

    // The window losing and getting back the window system's focus, as the toolkit hears of it
    // (another window, such as a popup menu's, took it for a while). The focus itself stays with this
    // window on the screen, so that what comes after does not depend on how fast the server is.
    void windowLosesFocus()
    {
        drainWindowEvents();
        peer().handleFocusLoss();
        h.pump (20);
    }
    // The news may come just before a key press, with no time for anything in between.
    void windowGetsFocusBack() { peer().handleFocusGain(); }

    // A press and release on the centre of `c`, through the window.
    void click (juce::Component& c)
    {
        const auto at = h.editor->getLocalPoint (&c, c.getLocalBounds().getCentre()).toFloat();
        const auto time = juce::Time::getMillisecondCounter();
        peer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at,
                                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, time);
        peer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys(), 0.0f, 0.0f,
                                 time + 60);
        juce::ModifierKeys::currentModifiers = {};
        h.pump (20);
    }

    // A key press as the window receives it; true when some component used it.
    bool key (const juce::KeyPress& k) { return peer().handleKeyPress (k); }
    // Text typed key by key.
    void type (const juce::String& text)
    {
        for (auto c : text)
            key (juce::KeyPress ((int) c, {}, c));
    }

    IgnoredXErrors ignoredXErrors; // before the window exists, gone after it
    EditorHarness& h;
};
} // namespace varneq::test
