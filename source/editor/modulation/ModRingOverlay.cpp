#include "editor/modulation/ModRingOverlay.h"

#include "editor/look/ModSourceColour.h"
#include "editor/look/VarnColours.h"
#include "editor/shell/ChangeKey.h"

#include <cmath>

namespace
{
// The ring is drawn just outside the knob's own edge, inside its grab band.
constexpr float kRingOffset = 1.0f;
} // namespace

ModRingOverlay::ModRingOverlay (VarnEQProcessor& p, const ModulationLive& live, const varncolours::Skin& s,
                                juce::Component& t, int index)
    : processor (p), liveValues (live), skin (s), target (&t), assignment (index)
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    setComponentID ("modRing");
}

ModRingOverlay::~ModRingOverlay() = default;

juce::Rectangle<int> ModRingOverlay::boundsFor (juce::Rectangle<int> b, bool cell)
{
    // A cell keeps its own bounds: its bars lie along its bottom edge, where they cover only the
    // bands they are grabbed by. A knob's ring lies outside the face.
    return cell ? b : b.expanded (kMargin);
}

void ModRingOverlay::place (juce::Component& parent)
{
    if (target == nullptr)
        return;
    const auto inParent = parent.getLocalArea (target->getParentComponent(), target->getBounds());
    setBounds (boundsFor (inParent, isCell()));
}

bool ModRingOverlay::isCell() const
{
    return target != nullptr && (bool) target->getProperties().getWithDefault ("cell", false);
}

float ModRingOverlay::radius() const noexcept { return (float) juce::jmin (getWidth(), getHeight()) / 2.0f - (float) kMargin; }

const varneq::GrandAssign* ModRingOverlay::assign() const
{
    const auto& list = processor.getGrandAssigns();
    return assignment >= 0 && (size_t) assignment < list.size() ? &list[(size_t) assignment] : nullptr;
}

void ModRingOverlay::setStack (int position)
{
    if (position != stack)
    {
        stack = position;
        repaint();
    }
}

void ModRingOverlay::setDimmed (bool d)
{
    if (d != dimmed)
    {
        dimmed = d;
        repaint();
    }
}

bool ModRingOverlay::targetShown() const
{
    // Until the content's next refresh a ring may outlive its control's visibility (a tab change).
    for (auto* c = target.getComponent(); c != nullptr && c != getParentComponent(); c = c->getParentComponent())
        if (! c->isVisible())
            return false;
    return target != nullptr;
}

bool ModRingOverlay::hitTest (int x, int y)
{
    if (dimmed || ! targetShown())
        return false;
    if (isCell())
    {
        const int bottom = getHeight() - kBarHeight * stack;
        return y >= bottom - kBarHeight && y < bottom;
    }
    const float r = radius();
    const float d = juce::Point<float> ((float) x + 0.5f, (float) y + 0.5f).getDistanceFrom (getLocalBounds().toFloat().getCentre());
    return d > r - 6.0f && d <= r + 6.5f;
}

void ModRingOverlay::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        if (onMenu != nullptr)
            onMenu();
        return;
    }
    pressPos = e.position;
    if (const auto* a = assign())
        depthAtPress = a->depth;
    if (onPress != nullptr)
        onPress (assignment);
}

void ModRingOverlay::mouseDrag (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() || assign() == nullptr)
        return;
    const float depth = depthAtPress + (pressPos.y - e.position.y) * 0.005f;
    if (onDepth != nullptr)
        onDepth (assignment, depth);
    else
    {
        auto row = *assign();
        row.depth = juce::jlimit (-1.0f, 1.0f, depth);
        processor.changeGrandAssign ((size_t) assignment, row);
    }
    repaint();
}

std::uint64_t ModRingOverlay::fingerprint() const
{
    const auto* a = assign();
    ChangeKey key;
    if (a == nullptr || target == nullptr)
        return key.value();
    double knob = 0.0;
    if (auto* s = dynamic_cast<juce::Slider*> (target.getComponent()))
        knob = s->valueToProportionOfLength (s->getValue());
    const double modNorm = liveValues.modNorm (*target);
    key.add (stack).add (modNorm).add (knob).add (processor.effDepth (*a)).add (a->source)
        .add (processor.grandValue (a->source)).add (a->depth).add (dimmed);
    return key.value();
}

bool ModRingOverlay::tick()
{
    const auto f = fingerprint();
    if (f == lastFingerprint)
        return false;
    lastFingerprint = f;
    repaint();
    return true;
}

void ModRingOverlay::paint (juce::Graphics& g)
{
    using namespace varncolours;
    const auto* a = assign();
    if (a == nullptr || ! targetShown())
        return;
    auto* slider = dynamic_cast<juce::Slider*> (target.getComponent());
    const auto c = modSourceColour (skin, a->source);
    const float k = dimmed ? 0.4f : 1.0f;
    const auto finite = [] (double v) { return std::isfinite (v) ? (float) v : 0.0f; };
    const float v = slider != nullptr ? finite (slider->valueToProportionOfLength (slider->getValue())) : 0.0f;
    const float eff = juce::jlimit (-1.0f, 1.0f, finite (processor.effDepth (*a)));
    const float raw = processor.grandValue (a->source);
    const float u = juce::jlimit (0.0f, 1.0f, finite (varneq::mod::isLfo (a->source) ? varneq::mod::lfoToUnipolar (raw) : raw));
    const float modNorm = finite (liveValues.modNorm (*target));

    if (isCell())
    {
        // Bars along the bottom edge: the range faint, the live position solid.
        const float w = (float) getWidth() - 9.0f, x0 = 4.5f;
        const float y = (float) (getHeight() - kBarHeight * (stack + 1)) + 1.5f;
        const float from = juce::jlimit (0.0f, 1.0f, v), to = juce::jlimit (0.0f, 1.0f, v + eff);
        const float live = juce::jlimit (0.0f, 1.0f, dimmed ? v + modNorm : v + eff * u);
        g.setColour (c.withMultipliedAlpha (0.35f * k));
        g.fillRoundedRectangle (x0 + w * juce::jmin (from, to), y, juce::jmax (2.0f, w * std::abs (to - from)), 2.5f, 1.2f);
        g.setColour (c.withMultipliedAlpha (k));
        g.fillEllipse (x0 + w * live - 2.0f, y - 0.75f, 4.0f, 4.0f);
        return;
    }

    double a0 = juce::MathConstants<double>::pi * 1.2, a1 = juce::MathConstants<double>::pi * 2.8;
    if (slider != nullptr)
    {
        const auto params = slider->getRotaryParameters();
        a0 = params.startAngleRadians;
        a1 = params.endAngleRadians;
    }
    const float A0 = (float) a0, A1 = (float) a1;
    const auto angle = [&] (float p) { return A0 + juce::jlimit (0.0f, 1.0f, p) * (A1 - A0); };
    const auto centre = getLocalBounds().toFloat().getCentre();
    const float r = radius();

    if (dimmed)
    {
        const float at = angle (v + modNorm);
        const float widths[] { 7.0f, 5.0f, 3.5f, 2.0f };
        const juce::uint8 alphas[] { 0x5c, 0x3d, 0x1f, 0xff };
        for (int i = 0; i < 4; ++i)
        {
            juce::Path stub;
            stub.addCentredArc (centre.x, centre.y, r + kRingOffset, r + kRingOffset, 0.0f, at - 0.12f, at + 0.12f, true);
            const auto col = c.withAlpha ((juce::uint8) alphas[i]);
            g.setColour (col.withMultipliedAlpha (k));
            g.strokePath (stub, juce::PathStrokeType (widths[i], juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
        return;
    }

    const float start = angle (v), end = angle (v + eff);
    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, r + kRingOffset, r + kRingOffset, 0.0f, start, std::abs (end - start) < 0.002f ? start + 0.002f : end, true);
    g.setColour (c.withMultipliedAlpha (0.28f * k));
    g.strokePath (arc, juce::PathStrokeType (8.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    const auto startPoint = centre.getPointOnCircumference (r + kRingOffset, start);
    const auto endPoint = centre.getPointOnCircumference (r + kRingOffset, end);
    g.setGradientFill (juce::ColourGradient (c.withMultipliedAlpha (0.95f * k), startPoint, lightened (c, 0.6666667f),
                                             endPoint, false));
    g.strokePath (arc, juce::PathStrokeType (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    const auto dot = centre.getPointOnCircumference (r + kRingOffset, angle (v + eff * u));
    g.setColour (juce::Colours::white.withMultipliedAlpha (k));
    g.fillEllipse (dot.x - 2.5f, dot.y - 2.5f, 5.0f, 5.0f);
}
