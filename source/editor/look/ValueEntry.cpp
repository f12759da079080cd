/*
 * Draws the typed-value popup and the drag readout. Each attaches itself as an always-on-top child
 * of the component that hostOf finds for its target, then places itself over or below that target.
 * openEntry tracks the one open entry, and opening another commits the previous one first. While
 * open, an entry hears every desktop mouse press and every change to the target and its ancestors
 * up to the host. A press elsewhere commits it, and a hidden or deleted target closes it.
 */
#include "editor/look/ValueEntry.h"

#include "editor/look/VarnFonts.h"
#include "editor/look/VarnLNF.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
constexpr int kBoxHeight = 22, kHintHeight = 15, kMinWidth = 78;

// The entry open in this process (message thread only).
ValueEntry* openEntry = nullptr;

// Where entries and bubbles lie: the child of the plug-in's editor that holds `c` (the content,
// drawn at the editor's scale), else the topmost component above `c`.
juce::Component* hostOf (juce::Component& c)
{
    juce::Component* host = nullptr;
    for (auto* p = c.getParentComponent(); p != nullptr; p = p->getParentComponent())
    {
        host = p;
        // The test looks at p's parent, so the loop stops with host set to the editor's direct
        // child, not the editor itself.
        if (dynamic_cast<juce::AudioProcessorEditor*> (p->getParentComponent()) != nullptr)
            break;
    }
    return host;
}

VarnLNF* varnLookOf (juce::Component& c) { return dynamic_cast<VarnLNF*> (&c.getLookAndFeel()); }
} // namespace

ValueEntry::ValueEntry (juce::Component& t) : target (t)
{
    setComponentID ("valueEntry");
    setWantsKeyboardFocus (false);
    editor.setComponentID ("valueEntryText");
    editor.setMultiLine (false);
    editor.setJustification (juce::Justification::centred);
    editor.setPopupMenuEnabled (false);
    editor.setSelectAllWhenFocused (true);
    editor.setScrollbarsShown (false);
    editor.setInputRestrictions (24);
    editor.setIndents (2, 0);
    editor.setBorder ({});
    editor.onReturnKey = [this] { pressReturn(); };
    editor.onEscapeKey = [this] { pressEscape(); };
    // Losing focus commits or drops the text, just as a press elsewhere does.
    editor.onFocusLost = [this] { commitOrDrop(); };
    editor.onTextChange = [this]
    {
        // Any edit after a refused Return clears the invalid marking.
        if (invalid)
            setInvalid (false);
    };
    addAndMakeVisible (editor);
    setVisible (false);
}

ValueEntry::~ValueEntry()
{
    // Only an open entry has the global mouse listener registered; watch (false) drops the
    // component listeners in either case.
    if (opened)
        juce::Desktop::getInstance().removeGlobalMouseListener (&presses);
    if (openEntry == this)
        openEntry = nullptr;
    watch (false);
    setLookAndFeel (nullptr);
}

ValueEntry* ValueEntry::current() noexcept { return openEntry; }

void ValueEntry::open (Request r)
{
    auto* host = hostOf (target);
    if (host == nullptr)
        return;
    // The previous entry's commit runs before this entry takes over openEntry.
    if (openEntry != nullptr && openEntry != this)
        openEntry->commitOrDrop();

    request = std::move (r);
    setLookAndFeel (&target.getLookAndFeel());
    if (getParentComponent() != host)
        host->addChildComponent (this);
    // Above the floating panels and the depth rings, which the content keeps bringing forward.
    setAlwaysOnTop (true);
    // Reopening an entry that is already open only refreshes its request, text and place; the
    // listeners are added just once.
    if (! opened)
    {
        opened = true;
        juce::Desktop::getInstance().addGlobalMouseListener (&presses);
        watch (true);
    }
    openEntry = this;
    invalid = true; // setInvalid styles the text whenever it changes
    setInvalid (false);
    editor.setText (request.text, false);
    place();
    setVisible (true);
    toFront (false);
    editor.grabKeyboardFocus();
    editor.selectAll();
}

void ValueEntry::pressReturn()
{
    if (! opened)
        return;
    // The commit may delete this entry along with its owner; the SafePointer catches that before
    // any member is touched.
    const juce::Component::SafePointer<ValueEntry> safe (this);
    const bool written = request.commit != nullptr && request.commit (editor.getText());
    if (safe == nullptr)
        return;
    if (written)
        close();
    else
    {
        // A refused text stays in place, marked and selected, so the next typing replaces it.
        setInvalid (true);
        editor.selectAll();
    }
}

void ValueEntry::pressEscape() { close(); }

void ValueEntry::clickedElsewhere() { commitOrDrop(); }

void ValueEntry::commitOrDrop()
{
    if (! opened)
        return;
    // Closed first: what the commit writes may move focus or panels, which must not come back here.
    const auto text = editor.getText();
    const auto commit = request.commit;
    close();
    // The commit's result is ignored here, so a text that does not parse is dropped without a
    // mark.
    if (commit != nullptr)
        commit (text);
}

void ValueEntry::close()
{
    if (! opened)
        return;
    // Cleared first, so a re-entrant close or commitOrDrop returns at once.
    opened = false;
    if (openEntry == this)
        openEntry = nullptr;
    juce::Desktop::getInstance().removeGlobalMouseListener (&presses);
    watch (false);
    setVisible (false);
}

void ValueEntry::setInvalid (bool isInvalid)
{
    if (invalid == isInvalid)
        return;
    invalid = isInvalid;
    if (auto* look = varnLookOf (*this))
        look->styleValueEntryText (editor, invalid);
    else
        editor.applyColourToAllText (invalid ? juce::Colours::red : findColour (juce::TextEditor::textColourId));
    repaint();
}

//==================================================================================================
juce::Rectangle<int> ValueEntry::boxBounds() const noexcept { return { 0, 0, getWidth(), kBoxHeight }; }

void ValueEntry::place()
{
    auto* host = getParentComponent();
    if (host == nullptr)
        return;
    const auto area = host->getLocalArea (&target, target.getLocalBounds());
    const int textWidth = juce::roundToInt (varnfonts::medium (14.0f).getStringWidthFloat (request.text));
    // Example: a 40 px wide target with a 30 px text gives max (40, 58, 78) = 78 px.
    const int width = juce::jmax (area.getWidth(), textWidth + 28, kMinWidth);
    const int height = kBoxHeight + (request.hint.isEmpty() ? 0 : kHintHeight);
    // Only the box row is centred on the target, so the hint hangs below it; constrainedWithin
    // then shifts the whole entry back inside the host.
    juce::Rectangle<int> bounds (area.getCentreX() - width / 2, area.getCentreY() - kBoxHeight / 2, width, height);
    setBounds (bounds.constrainedWithin (host->getLocalBounds()));
}

// The text editor fills only the box row, inset 5 px at the sides and 1 px at top and bottom; the
// hint row is painted, not edited.
void ValueEntry::resized() { editor.setBounds (boxBounds().reduced (5, 1)); }

void ValueEntry::paint (juce::Graphics& g)
{
    const auto box = boxBounds().toFloat();
    const auto hintArea = getLocalBounds().withTrimmedTop (kBoxHeight + 1).toFloat();
    if (auto* look = varnLookOf (*this))
    {
        look->drawValueEntry (g, box, hintArea, request.hint, invalid);
        return;
    }
    g.setColour (findColour (juce::TextEditor::backgroundColourId));
    g.fillRect (box);
    g.setColour (invalid ? juce::Colours::red : findColour (juce::TextEditor::focusedOutlineColourId));
    g.drawRect (box);
}

//==================================================================================================
void ValueEntry::watch (bool on)
{
    // Always drops the earlier listeners first, so calling it twice never registers a listener
    // twice.
    for (auto* c : watched)
        c->removeComponentListener (this);
    watched.clear();
    if (! on)
        return;
    auto* host = getParentComponent();
    // Listens to the target and to each ancestor below the host, because moving or hiding any of
    // them moves or hides the target.
    for (auto* c = &target; c != nullptr && c != host; c = c->getParentComponent())
    {
        c->addComponentListener (this);
        watched.add (c);
    }
}

bool ValueEntry::targetShown() const
{
    auto* host = getParentComponent();
    for (auto* c = &target; c != nullptr && c != host; c = c->getParentComponent())
        if (! c->isVisible())
            return false;
    return true;
}

void ValueEntry::componentMovedOrResized (juce::Component&, bool, bool)
{
    if (opened)
        place();
}

void ValueEntry::componentVisibilityChanged (juce::Component&)
{
    // The control went away (its panel closed): nothing it could take is left to type for.
    if (opened && ! targetShown())
        close();
}

void ValueEntry::componentBeingDeleted (juce::Component& c)
{
    // Removed from the list before close, so watch (false) never touches the component being
    // deleted.
    watched.removeFirstMatchingValue (&c);
    close();
}

void ValueEntry::Presses::mouseDown (const juce::MouseEvent& e)
{
    auto* c = e.eventComponent;
    // A press inside the entry, including on its text editor, leaves it open.
    if (c == &entry || entry.isParentOf (c))
        return;
    entry.clickedElsewhere();
}

//==================================================================================================
ValueBubble::ValueBubble (juce::Component& t) : target (t)
{
    setComponentID ("valueBubble");
    // Transparent to the mouse, so the drag on the knob beneath it goes on.
    setInterceptsMouseClicks (false, false);
    setAlwaysOnTop (true);
}

void ValueBubble::show (const juce::String& newText)
{
    auto* host = hostOf (target);
    if (host == nullptr)
        return;
    if (getParentComponent() != host)
        host->addChildComponent (this);
    setLookAndFeel (&target.getLookAndFeel());
    text = newText;
    const auto area = host->getLocalArea (&target, target.getLocalBounds());
    // As wide as the control and a margin either side, so it hides the caption under a knob (whose
    // name it stands in for while the knob moves).
    const int width = juce::jmax (area.getWidth() + 48, juce::roundToInt (varnfonts::medium (12.0f).getStringWidthFloat (text)) + 18);
    const int height = 17;
    juce::Rectangle<int> r (area.getCentreX() - width / 2, area.getBottom() + 1, width, height);
    // Flips above the target when there is no room below; e.g. a 50 px wide target gives a 98 px
    // wide bubble unless the text needs more.
    if (r.getBottom() > host->getHeight())
        r.setY (area.getY() - height - 1);
    setBounds (r.constrainedWithin (host->getLocalBounds()));
    setVisible (true);
    toFront (false);
    repaint();
}

void ValueBubble::paint (juce::Graphics& g)
{
    if (auto* look = varnLookOf (*this))
        look->drawValueBubble (g, getLocalBounds().toFloat(), text);
}
