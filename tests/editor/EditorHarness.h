#pragma once

#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "state/EditorState.h"
#include "support/MessagePump.h"

#include <functional>
#include <memory>

namespace varneq::test
{
// A processor with its editor, sized but not on the desktop, and mouse gestures delivered the way
// JUCE delivers them: to the component first, then to the editor, which listens to all of its
// descendants. Events come from the desktop's main mouse source with the given modifiers and click
// counts.
struct EditorHarness
{
    // `prepareState` runs on the state tree before the editor opens (stored sizes, odd values).
    explicit EditorHarness (std::function<void (juce::ValueTree&)> prepareState = {})
    {
        if (prepareState)
        {
            auto root = processor.getParameterState().state;
            prepareState (root);
        }
        editor = std::make_unique<VarnEQEditor> (processor);
    }

    ~EditorHarness()
    {
        editor.reset();
        juce::ModifierKeys::currentModifiers = {};
    }

    VarnEQContent& content() { return *editor->getContent(); }
    juce::ValueTree root() { return processor.getParameterState().state; }

    // The descendant of the editor with this component ID; fails the test when there is none.
    juce::Component& find (const juce::String& id)
    {
        auto* found = findIn (*editor, id);
        if (found == nullptr)
            throw std::runtime_error (("no component " + id).toStdString());
        return *found;
    }

    template <typename T>
    T& findAs (const juce::String& id)
    {
        auto* typed = dynamic_cast<T*> (&find (id));
        if (typed == nullptr)
            throw std::runtime_error (("component " + id + " has another type").toStdString());
        return *typed;
    }

    float param (const char* id) { return processor.getParameterState().getRawParameterValue (id)->load(); }
    void setParam (const char* id, float plainValue)
    {
        auto* p = processor.getParameterState().getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
    }
    // Band `slot`'s parameter `name` ("freq", "shape", ...).
    float bandParam (int slot, const char* name) { return param (VarnEQProcessor::bandParamID (slot, name).toRawUTF8()); }
    void setBandParam (int slot, const char* name, float plainValue)
    {
        setParam (VarnEQProcessor::bandParamID (slot, name).toRawUTF8(), plainValue);
    }

    // Gestures at `pos` in the component's own coordinates (its centre by default).
    void press (juce::Component& c, juce::Point<float> pos, juce::ModifierKeys mods = {}, int clicks = 1)
    {
        downPos = pos;
        downTime = juce::Time::getCurrentTime();
        clickCount = clicks;
        const auto e = event (c, pos, withButton (mods), false);
        c.mouseDown (e);
        if (clicks >= 2)
            c.mouseDoubleClick (e);
        toEditor (c, e, &juce::MouseListener::mouseDown);
    }
    void press (juce::Component& c, juce::ModifierKeys mods = {}, int clicks = 1) { press (c, centre (c), mods, clicks); }

    void drag (juce::Component& c, juce::Point<float> pos, juce::ModifierKeys mods = {})
    {
        const auto e = event (c, pos, withButton (mods), true);
        c.mouseDrag (e);
        toEditor (c, e, &juce::MouseListener::mouseDrag);
    }

    void release (juce::Component& c, juce::Point<float> pos, juce::ModifierKeys mods = {}, bool dragged = false)
    {
        const auto e = event (c, pos, mods, dragged);
        c.mouseUp (e);
        toEditor (c, e, &juce::MouseListener::mouseUp);
        juce::ModifierKeys::currentModifiers = {};
    }
    void release (juce::Component& c, juce::ModifierKeys mods = {}) { release (c, centre (c), mods); }

    void click (juce::Component& c, juce::Point<float> pos)
    {
        press (c, pos);
        release (c, pos);
    }
    void click (juce::Component& c, juce::ModifierKeys mods = {})
    {
        press (c, mods);
        release (c, mods);
    }
    void doubleClick (juce::Component& c)
    {
        click (c);
        press (c, {}, 2);
        release (c);
    }
    // A double click in the order JUCE delivers it: a click, the second press and release, and only
    // then mouseDoubleClick (press with two clicks reports it at the press).
    void doubleClickAfterRelease (juce::Component& c, juce::Point<float> pos)
    {
        click (c, pos);
        downPos = pos;
        downTime = juce::Time::getCurrentTime();
        clickCount = 2;
        const auto down = event (c, pos, withButton ({}), false);
        c.mouseDown (down);
        toEditor (c, down, &juce::MouseListener::mouseDown);
        release (c, pos);
        c.mouseDoubleClick (event (c, pos, {}, false));
        juce::ModifierKeys::currentModifiers = {};
    }

    void pump (int milliseconds) { pumpMessages (milliseconds); }

    VarnEQProcessor processor;
    std::unique_ptr<VarnEQEditor> editor;

private:
    static juce::Component* findIn (juce::Component& parent, const juce::String& id)
    {
        for (auto* child : parent.getChildren())
        {
            if (child->getComponentID() == id)
                return child;
            if (auto* found = findIn (*child, id))
                return found;
        }
        return nullptr;
    }

    static juce::Point<float> centre (juce::Component& c) { return c.getLocalBounds().getCentre().toFloat(); }

    static juce::ModifierKeys withButton (juce::ModifierKeys mods)
    {
        return mods.withFlags (mods.isPopupMenu() ? 0 : juce::ModifierKeys::leftButtonModifier);
    }

    juce::MouseEvent event (juce::Component& c, juce::Point<float> pos, juce::ModifierKeys mods, bool dragged)
    {
        juce::ModifierKeys::currentModifiers = mods;
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, &c, &c, juce::Time::getCurrentTime(), downPos, downTime, clickCount, dragged);
    }

    void toEditor (juce::Component& c, const juce::MouseEvent& e, void (juce::MouseListener::*handler) (const juce::MouseEvent&))
    {
        if (&c != editor.get() && editor->isParentOf (&c))
            (static_cast<juce::MouseListener&> (*editor).*handler) (e);
    }

    juce::Point<float> downPos;
    juce::Time downTime;
    int clickCount = 1;
};
} // namespace varneq::test
