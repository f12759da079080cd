#pragma once

#include "editor/modulation/AssignDragChip.h"
#include "editor/shell/VarnEQContent.h"

// The two small pieces of the content's assignment gestures: the overlay that draws a drag in
// progress, and the chips beside the macro knobs from which macros are dragged.

// Covers the whole content while a source is being dragged: outlines every control that can take
// the source, fills the one under the pointer, and draws a glowing line to a ball at the pointer.
class VarnEQContent::DragOverlay : public juce::Component
{
public:
    explicit DragOverlay (VarnEQContent& c) : content (c)
    {
        setComponentID ("dragOverlay");
        setInterceptsMouseClicks (false, false);
    }
    void paint (juce::Graphics&) override;

private:
    VarnEQContent& content;
};

// The "+" ball beside a macro knob, in the macro's own colour: a press focuses that macro's rings, a
// drag assigns it.
class VarnEQContent::MacroChip : public AssignDragChip, public juce::SettableTooltipClient
{
public:
    MacroChip (const varncolours::Skin& s, int macroIndex) : skin (s), index (macroIndex)
    {
        setComponentID ("macroChip" + juce::String (macroIndex + 1));
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
        setTooltip ("Macro: drag the + chip onto a knob to assign");
    }

    void paint (juce::Graphics&) override;

private:
    const varncolours::Skin& skin;
    const int index;
};
