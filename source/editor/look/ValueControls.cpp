/*
 * Gives ValueSlider its fine drag, typed entry and drag readout, and ValueField its click-to-type
 * behaviour. Both hand typed text to a ValueEntry that is created on first use, and its commit
 * callback writes through commitTypedText or onCommit. During a drag, juce::Slider is fed a
 * synthetic position built from scaled steps, and valueChanged keeps the bubble's text current
 * until mouseUp hides it.
 */
#include "editor/look/ValueControls.h"

#include "PluginProcessor.h"
#include "editor/look/VarnLNF.h"

namespace vt = varneq::valuetext;

namespace varneq::valueedit
{
void asOneUndoStep (juce::Component& c, const std::function<void()>& write)
{
    VarnEQProcessor* processor = nullptr;
    // With no enclosing editor, or an editor whose processor is another class, processor stays
    // null and write runs without undo steps.
    if (auto* editor = c.findParentComponentOfClass<juce::AudioProcessorEditor>())
        processor = dynamic_cast<VarnEQProcessor*> (editor->getAudioProcessor());
    // The step before closes whatever was open (the press that opened the entry); the one after
    // writes the typed value into the state (the parameter tree follows on a timer) and closes it.
    if (processor != nullptr)
        processor->beginUndoStep();
    write();
    if (processor != nullptr)
        processor->beginUndoStep();
}
} // namespace varneq::valueedit

//==================================================================================================
ValueSlider::ValueSlider() = default;

ValueSlider::~ValueSlider() = default;

void ValueSlider::setValueFormat (const vt::Format& format)
{
    // The format is captured by value, so later changes to the caller's object do not reach the
    // slider.
    valueFormat = [format] { return format; };
}

vt::Format ValueSlider::getValueFormat() const
{
    return valueFormat != nullptr ? valueFormat() : vt::plain (vt::Unit::number);
}

juce::String ValueSlider::entryText()
{
    // A text function set by an attachment or by showValuesInFormat takes precedence over the bare
    // format.
    if (textFromValueFunction != nullptr)
        return getTextFromValue (getValue());
    return vt::show (getValue(), getValueFormat());
}

void ValueSlider::showValuesInFormat()
{
    textFromValueFunction = [this] (double v) { return vt::show (v, getValueFormat()); };
}

double ValueSlider::getValueFromText (const juce::String& text)
{
    // Text that does not parse returns the current value, so the slider stays where it is.
    return vt::parse (text, getValueFormat()).value_or (getValue());
}

juce::String ValueSlider::getTooltip()
{
    const juce::String how = isDoubleClickReturnEnabled() ? "SHIFT: fine, SHIFT + double-click: type"
                                                               : "SHIFT: fine, double-click: type";
    const auto tip = juce::Slider::getTooltip();
    return tip.isEmpty() ? how : tip + juce::String::fromUTF8 ("  \xc2\xb7  ") + how;
}

//==================================================================================================
void ValueSlider::openEntry()
{
    if (! isEnabled())
        return;
    // Created on the first open and kept, so one entry serves the slider for its whole lifetime.
    if (entry == nullptr)
        entry = std::make_unique<ValueEntry> (*this);
    const auto format = getValueFormat();
    // The SafePointer makes a commit that arrives after the slider is gone a refusal, not a call
    // on a dead object.
    entry->open ({ entryText(), vt::unitHint (format),
                   [safe = juce::Component::SafePointer<ValueSlider> (this)] (const juce::String& typed)
                   { return safe != nullptr && safe->commitTypedText (typed); } });
}

bool ValueSlider::commitTypedText (const juce::String& typed)
{
    const auto parsed = vt::parse (typed, getValueFormat());
    if (! parsed.has_value())
        return false;
    // Example: on a 0..10 slider a typed 12 becomes 10; text that does not parse returns false
    // before any undo step begins.
    const double value = juce::jlimit (getMinimum(), getMaximum(), *parsed);
    varneq::valueedit::asOneUndoStep (*this,
                                      [this, value]
                                      {
                                          // What a drag does: its start and end around the change.
                                          const ScopedDragNotification drag (*this);
                                          // The synchronous notification lets listeners and the
                                          // attachment see the change while the drag notification
                                          // is still open.
                                          setValue (value, juce::sendNotificationSync);
                                      });
    return true;
}

bool ValueSlider::doubleClickTypes (const juce::MouseEvent& e) const
{
    // SHIFT always types; without SHIFT, only a slider whose double-click returns to no default
    // types.
    return e.mods.isShiftDown() || ! isDoubleClickReturnEnabled();
}

//==================================================================================================
void ValueSlider::mouseDown (const juce::MouseEvent& e)
{
    // The second press of a double-click that types moves nothing; the double-click opens the entry.
    typingGesture = isEnabled() && e.getNumberOfClicks() >= 2 && ! e.mods.isPopupMenu() && doubleClickTypes (e);
    // The press is swallowed so juce::Slider starts no drag; mouseDrag, mouseUp and
    // mouseDoubleClick test the same flag.
    if (typingGesture)
        return;
    lastMouse = dragPosition = e.position;
    juce::Slider::mouseDown (e);
    if (showsValueWhileDragged && isEnabled() && ! e.mods.isPopupMenu())
        showBubble();
}

void ValueSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (typingGesture)
        return;
    // The slider is handed a mouse that moved the scaled distance, step by step, so pressing or
    // releasing SHIFT mid-drag changes the rate from there on without a jump.
    const auto step = e.position - lastMouse;
    lastMouse = e.position;
    // Example: a 20 px mouse move with SHIFT adds 2 px to dragPosition, and a plain move adds all
    // 20.
    dragPosition += step * (isFine (e.mods) ? (float) kFineRatio : 1.0f);
    juce::Slider::mouseDrag (e.withNewPosition (dragPosition));
}

void ValueSlider::mouseUp (const juce::MouseEvent& e)
{
    if (typingGesture)
        return;
    juce::Slider::mouseUp (e);
    if (bubble != nullptr)
        bubble->setVisible (false);
    bubbleShown = false;
}

void ValueSlider::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (typingGesture)
    {
        openEntry();
        return;
    }
    juce::Slider::mouseDoubleClick (e);
}

void ValueSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! isFine (e.mods))
    {
        juce::Slider::mouseWheelMove (e, wheel);
        return;
    }
    // Scales a copy, so the caller's wheel details stay untouched; both axes shrink by kFineRatio.
    auto fine = wheel;
    fine.deltaX *= (float) kFineRatio;
    fine.deltaY *= (float) kFineRatio;
    juce::Slider::mouseWheelMove (e, fine);
}

void ValueSlider::valueChanged()
{
    // Runs only while a drag that showed the bubble is under way; other value changes leave it
    // hidden.
    if (bubbleShown && bubble != nullptr)
        bubble->show (entryText());
}

void ValueSlider::showBubble()
{
    if (bubble == nullptr)
        bubble = std::make_unique<ValueBubble> (*this);
    bubbleShown = true;
    bubble->show (entryText());
}

//==================================================================================================
ValueField::ValueField()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setRepaintsOnMouseActivity (true);
}

ValueField::~ValueField() = default;

void ValueField::setText (const juce::String& newText)
{
    if (text == newText)
        return;
    text = newText;
    repaint();
}

void ValueField::openEntry()
{
    if (! isEnabled())
        return;
    if (entry == nullptr)
        entry = std::make_unique<ValueEntry> (*this);
    // Without onCommit every commit is refused, so Return leaves the entry open and marked
    // invalid.
    entry->open ({ text, hint,
                   [safe = juce::Component::SafePointer<ValueField> (this)] (const juce::String& typed)
                   { return safe != nullptr && safe->onCommit != nullptr && safe->onCommit (typed); } });
}

void ValueField::paint (juce::Graphics& g)
{
    // Only VarnLNF draws the field; with any other look and feel nothing is painted.
    if (auto* look = dynamic_cast<VarnLNF*> (&getLookAndFeel()))
        look->drawValueField (g, getLocalBounds().toFloat(), text, isMouseOver (true));
}

void ValueField::mouseUp (const juce::MouseEvent& e)
{
    // Only a click that did not become a drag, and is not a popup-menu click, opens the entry.
    if (e.mouseWasClicked() && ! e.mods.isPopupMenu())
        openEntry();
}
