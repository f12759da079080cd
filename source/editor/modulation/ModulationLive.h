#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <unordered_map>

// The live values the editor draws on its controls, kept per control: how far modulation moves a
// target (its sum in the target's normalised range, which its knob's arc and its depth rings show)
// and how brightly a knob's pointer glows. The content owns one table, updates it once a frame and
// hands it to its looks (which draw the knobs), its depth rings and, through its look, the master
// section. Its controls live as long as the content, so a control is its own key.
class ModulationLive
{
public:
    // The modulation sum shown on `target`; 0 before it was given one.
    double modNorm (const juce::Component& target) const noexcept;
    // Takes a target's current modulation sum when it is finite and moved by more than 0.0001 from
    // the one shown; returns whether it did (the caller repaints).
    bool setModNorm (const juce::Component& target, double sum);

    // The pointer glow of `knob`, 0..1; before it ever moved, 1 while a button is down on the knob
    // and 0 otherwise.
    double glow (const juce::Slider& knob) const;
    // Moves the glow 45 % of the way to 1 while a mouse button is down on the knob and to 0
    // otherwise; stores it and repaints the knob only when it moved by more than 0.005. Returns
    // whether it did.
    bool stepGlow (juce::Slider& knob);

private:
    struct Values
    {
        double modNorm = 0.0;
        std::optional<double> glow;
    };
    const Values* find (const juce::Component&) const noexcept;

    std::unordered_map<const juce::Component*, Values> values;
};
