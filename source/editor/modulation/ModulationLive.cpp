/*
 * Keeps live values per control in a map keyed by the control's address. Reads fall back to
 * defaults when a control has no entry, and a write adds or changes an entry only when the value
 * moved by more than its threshold.
 */
#include "editor/modulation/ModulationLive.h"

#include <cmath>

const ModulationLive::Values* ModulationLive::find (const juce::Component& c) const noexcept
{
    const auto it = values.find (&c);
    return it != values.end() ? &it->second : nullptr;
}

double ModulationLive::modNorm (const juce::Component& target) const noexcept
{
    const auto* v = find (target);
    return v != nullptr ? v->modNorm : 0.0;
}

bool ModulationLive::setModNorm (const juce::Component& target, double sum)
{
    if (! std::isfinite (sum) || std::abs (sum - modNorm (target)) <= 0.0001)
        return false;
    values[&target].modNorm = sum;
    return true;
}

double ModulationLive::glow (const juce::Slider& knob) const
{
    const auto* v = find (knob);
    return v != nullptr && v->glow.has_value() ? *v->glow : (knob.isMouseButtonDown() ? 1.0 : 0.0);
}

bool ModulationLive::stepGlow (juce::Slider& knob)
{
    const auto* v = find (knob);
    const double old = v != nullptr ? v->glow.value_or (0.0) : 0.0;
    const double target = knob.isMouseButtonDown() ? 1.0 : 0.0;
    // Eases 45 % of the remaining gap per step. With the button held from 0, the glow goes 0.45,
    // then 0.6975, and so on; writes stop once a step is 0.005 or less.
    const double next = old + (target - old) * 0.45;
    if (std::abs (next - old) <= 0.005)
        return false;
    values[&knob].glow = next;
    knob.repaint();
    return true;
}
